// Format recognition: offering a file to the target vectors in list order,
// with the named target first, full and partial matches and the ambiguity
// rules; and setting the format of a descriptor being written.
#include "libobx.h"

#include <cstdio>
#include <cstdlib>

namespace obxlib {

namespace {

bool read_p(const obx *abx) { return abx->direction == read_direction || abx->direction == both_direction; }

bool format_valid(obx_format format) { return static_cast<unsigned>(format) < obx_type_end; }

const obx_target *default_target() {
  return obx_default_vector[0] != nullptr ? obx_default_vector[0] : _obx_target_vector[0];
}

// Full matches fill a probe's buffer from 0, partial matches from here.
constexpr int PARTIAL_BASE = 10;

// What one pass over the target list found.
struct matches {
  const obx_target **buffer;  // null when nobody asked for the list
  int full;
  int partial;
  const obx_target *right;    // the last full match
  const obx_target *candidate;  // the partial match that wins alone
  // Whether the candidate's archive probe refused: the probe then gave its
  // archive data back, so the descriptor has none of that target's.
  bool candidate_without_data;
};

void record_full(matches &m, const obx_target *target) {
  if (m.buffer != nullptr && m.full < PARTIAL_BASE)
    m.buffer[m.full] = target;
  ++m.full;
  m.right = target;
}

void record_partial(matches &m, const obx_target *target, bool without_data) {
  if (m.candidate != default_target()) {
    m.candidate = target;
    m.candidate_without_data = without_data;
  }
  if (m.buffer != nullptr && m.partial < PARTIAL_BASE)
    m.buffer[PARTIAL_BASE + m.partial] = target;
  ++m.partial;
}

enum class probe { next, done, failed };

// Offers the file to one listed target; done when the default target takes
// it, failed on an error that ends recognition.
probe try_target(obx *abx, const obx_target *target, matches &m, const obx_target **chosen) {
  abx->xvec = target;
  if (obx_seek(abx, 0, SEEK_SET) != 0)
    return probe::failed;
  obx_set_error(obx_error_wrong_format);
  const obx_target *accepted = OBX_SEND_FMT(abx, _obx_check_format, (abx));
  if (accepted != nullptr) {
    if (abx->format == obx_archive && !abx->has_armap) {
      record_partial(m, accepted, false);
    } else if (accepted == default_target()) {
      *chosen = accepted;
      return probe::done;
    } else {
      record_full(m, accepted);
    }
    return probe::next;
  }
  switch (obx_get_error()) {
  case obx_error_wrong_object_format:
  case obx_error_file_ambiguously_recognized:
    record_partial(m, target, abx->format == obx_archive);
    return probe::next;
  case obx_error_wrong_format:
    return probe::next;
  default:
    return probe::failed;
  }
}

// The names of the matching targets as a null-terminated heap list.
const char **match_names(const obx_target *const *buffer, int count) {
  auto *names = static_cast<const char **>(obx_malloc2(static_cast<obx_size_type>(count) + 1, sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  for (int i = 0; i < count; ++i)
    names[i] = buffer[i]->name;
  names[count] = nullptr;
  return names;
}

// The first associated target among the matches, searched from the last match back.
const obx_target *associated_match(const obx_target *const *buffer, int count) {
  for (const obx_target *const *assoc = obx_associated_vector; *assoc != nullptr; ++assoc)
    for (int i = count - 1; i >= 0; --i)
      if (buffer[i] == *assoc)
        return *assoc;
  return nullptr;
}

}  // namespace

obx_boolean _obx_check_format_in(obx *abx, obx_format format, const char ***matching,
                                 const obx_target *const *list) {
  if (matching != nullptr)
    *matching = nullptr;
  if (!read_p(abx) || !format_valid(abx->format) || !format_valid(format)) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  if (abx->format != obx_unknown)
    return abx->format == format;

  const obx_target *saved = abx->xvec;
  matches m{nullptr, 0, 0, nullptr, nullptr, false};
  if (matching != nullptr || obx_associated_vector[0] != nullptr) {
    m.buffer = static_cast<const obx_target **>(obx_malloc2(2 * PARTIAL_BASE, sizeof(const obx_target *)));
    if (m.buffer == nullptr)
      return FALSE;
  }
  abx->format = format;

  const obx_target *chosen = nullptr;
  bool ok = false;
  bool failed = false;
  if (!abx->target_defaulted) {
    if (obx_seek(abx, 0, SEEK_SET) != 0) {
      failed = true;
    } else if ((chosen = OBX_SEND_FMT(abx, _obx_check_format, (abx))) != nullptr) {
      ok = true;
    } else if (format == obx_archive && saved == &binary_vec) {
      // A named raw binary target keeps other targets from taking the file as an archive.
      obx_set_error(obx_error_file_not_recognized);
      failed = true;
    }
  }
  for (const obx_target *const *target = list; !ok && !failed && *target != nullptr; ++target) {
    if (*target == &binary_vec || (!abx->target_defaulted && *target == saved))
      continue;
    probe result = try_target(abx, *target, m, &chosen);
    ok = result == probe::done;
    failed = result == probe::failed;
  }

  int count = m.full < PARTIAL_BASE ? m.full : PARTIAL_BASE;
  if (!ok && !failed) {
    chosen = m.right;
    if (m.full == 0) {
      chosen = m.candidate;
      count = m.partial < PARTIAL_BASE ? m.partial : PARTIAL_BASE;
      if (m.buffer != nullptr)
        for (int i = 0; i < count; ++i)
          m.buffer[i] = m.buffer[PARTIAL_BASE + i];
      ok = chosen != nullptr && chosen == default_target();
      // An archive is taken only with its data: a refused probe left none.
      if (chosen != nullptr && m.candidate_without_data && (ok || count == 1)) {
        obx_set_error(obx_error_wrong_object_format);
        ok = false;
        failed = true;
      }
    }
  }
  if (!ok && !failed && count > 1 && m.buffer != nullptr && obx_associated_vector[0] != nullptr) {
    if (const obx_target *assoc = associated_match(m.buffer, count)) {
      chosen = assoc;
      ok = true;
    }
  }
  if (!ok && !failed) {
    if (count == 1) {
      ok = true;
    } else if (count == 0) {
      obx_set_error(obx_error_file_not_recognized);
    } else {
      if (matching != nullptr)
        *matching = match_names(m.buffer, count);
      obx_set_error(obx_error_file_ambiguously_recognized);
    }
  }

  std::free(m.buffer);
  if (!ok) {
    abx->format = obx_unknown;
    abx->xvec = saved;
    return FALSE;
  }
  abx->xvec = chosen;
  if (abx->direction == both_direction)
    abx->output_has_begun = TRUE;
  return TRUE;
}

obx_boolean obx_check_format_matches(obx *abx, obx_format format, const char ***matching) {
  return _obx_check_format_in(abx, format, matching, _obx_target_vector);
}

obx_boolean obx_check_format(obx *abx, obx_format format) { return obx_check_format_matches(abx, format, nullptr); }

obx_boolean obx_set_format(obx *abx, obx_format format) {
  if (read_p(abx) || !format_valid(abx->format) || !format_valid(format)) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  if (abx->format != obx_unknown)
    return abx->format == format;
  abx->format = format;
  if (!OBX_SEND_FMT(abx, _obx_set_format, (abx))) {
    abx->format = obx_unknown;
    return FALSE;
  }
  return TRUE;
}

}  // namespace obxlib
