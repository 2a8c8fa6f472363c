// Link-time editing of stabs sections: every input's strings go into one
// merged string table, unit headers after the link's first are dropped, a
// header file whose stabs were already seen becomes one exclusion entry,
// and the stabs of discarded functions and statics are removed.  Each input
// stab section keeps a record of what was removed, for writing it and for
// translating offsets into it.
#include "aout/stab_zyx.h"
#include "libobx.h"

#include <safe-ctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace obxlib {

namespace {

struct stab_link_includes_totals {
  stab_link_includes_totals *next;
  obx_vma sum_chars;
  obx_size_type num_chars;
  char *symb;
};

struct stab_link_includes_entry {
  obx_hash_entry root;
  stab_link_includes_totals *totals;
};
static_assert(offsetof(stab_link_includes_entry, root) == 0);

struct stab_excl_list {
  stab_excl_list *next;
  obx_size_type offset;
  obx_vma val;
  unsigned type;
};

struct stab_section_info {
  stab_excl_list *excls;
  // For each entry, the bytes removed before it; null while nothing is.
  obx_size_type *cumulative_skips;
  // For each entry its index in the merged table, removed for a dropped one.
  obx_size_type *stridxs;
};

constexpr obx_size_type removed = static_cast<obx_size_type>(-1);
constexpr flagword stabstr_flags = OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY | OBX_SECT_DEBUGGING | OBX_SECT_LINKER_MADE;
constexpr obx_size_type include_chars_step = 32 * 1024;

enum stab_link_type : unsigned {
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_BINCL = 0x82,
  N_EINCL = 0xa2,
  N_EXCL = 0xc2,
};

obx_hash_entry *stab_link_includes_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(stab_link_includes_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = obx_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    reinterpret_cast<stab_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

struct heap_free {
  void operator()(void *block) const { std::free(block); }
};
using heap_bytes = std::unique_ptr<obx_byte[], heap_free>;

// A section's bytes (its raw size) in a new heap block; null on failure.
heap_bytes read_section(obx *abx, asection *sec) {
  obx_size_type size = readable_size(sec);
  if (!_obx_section_contents_within_file(abx, sec))
    return nullptr;
  heap_bytes bytes(static_cast<obx_byte *>(obx_malloc(size)));
  if (bytes == nullptr || !obx_get_section_contents(abx, sec, bytes.get(), 0, size))
    return nullptr;
  return bytes;
}

void exclude(asection *sec) { sec->flags |= OBX_SECT_EXCLUDE | OBX_SECT_KEEP; }

// One input's stab and string sections while they are linked.
struct stab_input {
  obx *abx;
  asection *stabsec;
  const obx_byte *stabs;
  const obx_byte *strs;
  obx_size_type strsize;
  obx_size_type count;
  obx_size_type *stridxs;
  obx_size_type skip = 0;

  const obx_byte *entry(obx_size_type i) const { return stabs + std::size_t{i} * STABSIZE; }
  unsigned type(obx_size_type i) const { return entry(i)[TYPEOFF]; }

  void remove(obx_size_type i) {
    stridxs[i] = removed;
    ++skip;
  }

  // The entry's string in the unit at unit_offset: it must start inside
  // the string section and end with a NUL inside it.
  const char *string(obx_size_type i, obx_vma unit_offset) const {
    std::uint64_t start = std::uint64_t{unit_offset} + obx_get_32(abx, entry(i) + STRDXOFF);
    if (start >= strsize || std::memchr(strs + start, 0, strsize - start) == nullptr) {
      (*_obx_error_handler)(_("%B(%A+0x%lx): Stabs entry has invalid string index."), abx, stabsec,
                            static_cast<unsigned long>(std::size_t{i} * STABSIZE));
      obx_set_error(obx_error_bad_value);
      return nullptr;
    }
    return reinterpret_cast<const char *>(strs + start);
  }
};

// The characters an included file's stabs contribute, with the type numbers
// after each "(" left out so that renumbered copies compare equal.  They are
// stored only while their count stays within the string section's size
// (entries may share a string); past it only the sum and count go on.
struct include_chars {
  obx_vma sum = 0;
  obx_size_type num = 0;
  obx_size_type limit;
  bool overflow = false;
  heap_bytes symb;
  obx_size_type room = 0;

  bool add(unsigned char c) {
    sum += c;
    if (!overflow && num >= limit)
      overflow = true;
    if (!overflow) {
      if (num == room) {
        obx_size_type grown = room + std::min(include_chars_step, limit - room);
        auto *block = static_cast<obx_byte *>(std::realloc(symb.get(), grown));
        if (block == nullptr) {
          obx_set_error(obx_error_no_memory);
          return false;
        }
        symb.release();
        symb.reset(block);
        room = grown;
      }
      symb[num] = c;
    }
    ++num;
    return true;
  }
};

// Gathers the characters of the stabs after the N_BINCL at i, up to its
// N_EINCL, at nesting depth 0.
bool gather_include(const stab_input &in, obx_size_type i, obx_vma unit_offset, include_chars *chars) {
  unsigned nest = 0;
  for (obx_size_type j = i + 1; j < in.count; ++j) {
    unsigned type = in.type(j);
    if (type == 0)
      break;
    if (type == N_EXCL)
      continue;
    if (type == N_EINCL) {
      if (nest == 0)
        break;
      --nest;
      continue;
    }
    if (type == N_BINCL) {
      ++nest;
      continue;
    }
    if (nest != 0)
      continue;
    const char *str = in.string(j, unit_offset);
    if (str == nullptr)
      return false;
    for (; *str != '\0'; ++str) {
      if (!chars->add(static_cast<unsigned char>(*str)))
        return false;
      if (*str == '(')
        while (kest::ISDIGIT(str[1]))
          ++str;
    }
  }
  return true;
}

// Removes the stabs of an include already present, up to and including its
// N_EINCL at depth 0; nested includes and exclusions stay, to be judged on
// their own.  A unit header ends the include, as it ends the gathering.
void remove_include(stab_input &in, obx_size_type i) {
  unsigned nest = 0;
  for (obx_size_type j = i + 1; j < in.count; ++j) {
    unsigned type = in.type(j);
    if (type == 0)
      break;
    if (type == N_EINCL) {
      if (nest == 0) {
        in.remove(j);
        break;
      }
      --nest;
    } else if (type == N_BINCL) {
      ++nest;
    } else if (type != N_EXCL && nest == 0) {
      in.remove(j);
    }
  }
}

// Decides whether the include whose N_BINCL is entry i was seen before.
bool link_include(stab_info *sinfo, stab_section_info *secinfo, stab_input &in, obx_size_type i,
                  obx_vma unit_offset, const char *name) {
  include_chars chars;
  chars.limit = in.strsize;
  if (!gather_include(in, i, unit_offset, &chars))
    return false;
  auto *incl = reinterpret_cast<stab_link_includes_entry *>(obx_hash_lookup(&sinfo->includes, name, TRUE, TRUE));
  auto *ne = static_cast<stab_excl_list *>(obx_alloc(in.abx, sizeof(stab_excl_list)));
  if (incl == nullptr || ne == nullptr)
    return false;
  ne->offset = i * STABSIZE;
  ne->val = chars.sum;
  ne->next = secinfo->excls;
  secinfo->excls = ne;

  stab_link_includes_totals *t = incl->totals;
  if (!chars.overflow)
    for (; t != nullptr; t = t->next)
      if (t->sum_chars == chars.sum && t->num_chars == chars.num &&
          (chars.num == 0 || std::memcmp(t->symb, chars.symb.get(), chars.num) == 0))
        break;
  if (t != nullptr && !chars.overflow) {
    ne->type = N_EXCL;
    remove_include(in, i);
    return true;
  }
  ne->type = N_BINCL;
  if (chars.overflow)
    return true;
  t = static_cast<stab_link_includes_totals *>(obx_hash_allocate(&sinfo->includes, sizeof *t));
  if (t == nullptr)
    return false;
  t->sum_chars = chars.sum;
  t->num_chars = chars.num;
  t->symb = reinterpret_cast<char *>(chars.symb.release());
  if (t->symb != nullptr && chars.num < chars.room)
    if (void *trimmed = std::realloc(t->symb, chars.num != 0 ? chars.num : 1))
      t->symb = static_cast<char *>(trimmed);
  t->next = incl->totals;
  incl->totals = t;
  return true;
}

// The merged table with the empty string first, the include table and the
// output string section, on the link's first input.
bool start_link(obx *abx, stab_info *sinfo) {
  sinfo->strings = _obx_stringtab_init();
  if (sinfo->strings != nullptr && _obx_stringtab_add(sinfo->strings, "", TRUE, TRUE) != removed &&
      obx_hash_table_init(&sinfo->includes, stab_link_includes_newfunc, sizeof(stab_link_includes_entry))) {
    sinfo->stabstr = obx_make_section_anyway_with_flags(abx, ".stabstr", stabstr_flags);
    if (sinfo->stabstr != nullptr)
      return true;
  }
  _obx_stab_info_free(sinfo);
  return false;
}

bool link_entries(stab_info *sinfo, stab_section_info *secinfo, stab_input &in, bool first,
                  obx_size_type *pstring_offset) {
  obx_vma unit_offset = 0;
  obx_vma next_unit_offset = pstring_offset != nullptr ? *pstring_offset : 0;
  for (obx_size_type i = 0; i < in.count; ++i) {
    if (in.stridxs[i] != 0)
      continue;
    unsigned type = in.type(i);
    if (type == 0) {
      unit_offset = next_unit_offset;
      next_unit_offset += obx_get_32(in.abx, in.entry(i) + VALOFF);
      if (pstring_offset != nullptr)
        *pstring_offset = next_unit_offset;
      if (!first) {
        in.remove(i);
        continue;
      }
      first = false;
    }
    const char *str = in.string(i, unit_offset);
    if (str == nullptr)
      return false;
    obx_size_type index = _obx_stringtab_add(sinfo->strings, str, TRUE, TRUE);
    if (index == removed)
      return false;
    in.stridxs[i] = index;
    if (type == N_BINCL && !link_include(sinfo, secinfo, in, i, unit_offset, str))
      return false;
  }
  return true;
}

// Each entry's count of bytes removed before it.
void fill_cumulative_skips(stab_section_info *secinfo, obx_size_type count) {
  obx_size_type offset = 0;
  for (obx_size_type i = 0; i < count; ++i) {
    secinfo->cumulative_skips[i] = offset;
    if (secinfo->stridxs[i] == removed)
      offset += STABSIZE;
  }
}

bool left_alone(const asection *stabsec, const asection *stabstrsec) {
  return stabsec->size == 0 || stabstrsec->size == 0 || stabsec->size % STABSIZE != 0 ||
         (stabsec->flags & OBX_SECT_HAS_CONTENTS) == 0 || (stabstrsec->flags & OBX_SECT_HAS_CONTENTS) == 0 ||
         (stabstrsec->flags & OBX_SECT_HAS_RELOCS) != 0 || obx_is_abs_section(stabsec->output_section) ||
         obx_is_abs_section(stabstrsec->output_section);
}

}  // namespace

obx_boolean _obx_link_section_stabs(obx *abx, stab_info *sinfo, asection *stabsec, asection *stabstrsec,
                                    void **psecinfo, obx_size_type *pstring_offset) {
  if (left_alone(stabsec, stabstrsec))
    return TRUE;
  bool first = sinfo->stabstr == nullptr;
  if (first && !start_link(abx, sinfo))
    return FALSE;

  // The sections are read first: their sizes, checked against the file,
  // then bound the record's.
  stabsec->rawsize = stabsec->size;
  heap_bytes stabs = read_section(abx, stabsec);
  heap_bytes strs = stabs != nullptr ? read_section(abx, stabstrsec) : nullptr;
  if (strs == nullptr)
    return FALSE;
  obx_size_type count = stabsec->size / STABSIZE;
  auto *secinfo = static_cast<stab_section_info *>(obx_zalloc(abx, sizeof(stab_section_info)));
  if (secinfo == nullptr)
    return FALSE;
  secinfo->stridxs = static_cast<obx_size_type *>(obx_zalloc2(abx, count, sizeof(obx_size_type)));
  if (secinfo->stridxs == nullptr)
    return FALSE;

  stab_input in{abx, stabsec, stabs.get(), strs.get(), readable_size(stabstrsec), count, secinfo->stridxs};
  if (!link_entries(sinfo, secinfo, in, first, pstring_offset))
    return FALSE;

  stabsec->size = (count - in.skip) * STABSIZE;
  if (stabsec->size == 0)
    exclude(stabsec);
  exclude(stabstrsec);
  sinfo->stabstr->size = _obx_stringtab_size(sinfo->strings);
  if (in.skip != 0) {
    secinfo->cumulative_skips = static_cast<obx_size_type *>(obx_alloc2(abx, count, sizeof(obx_size_type)));
    if (secinfo->cumulative_skips == nullptr)
      return FALSE;
    fill_cumulative_skips(secinfo, count);
  }
  *psecinfo = secinfo;
  return TRUE;
}

obx_boolean _obx_discard_section_stabs(obx *abx, asection *stabsec, void *psecinfo,
                                       obx_boolean (*reloc_symbol_deleted_p)(obx_vma, void *), void *cookie) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (stabsec->size == 0 || stabsec->size % STABSIZE != 0 || obx_is_abs_section(stabsec->output_section) ||
      secinfo == nullptr)
    return FALSE;
  heap_bytes stabs = read_section(abx, stabsec);
  if (stabs == nullptr)
    return FALSE;

  enum { outside, in_kept_function, in_removed_function } state = outside;
  obx_size_type count = readable_size(stabsec) / STABSIZE;
  obx_size_type skip = 0;
  auto deleted = [&](obx_size_type i) { return reloc_symbol_deleted_p(i * STABSIZE + VALOFF, cookie) != 0; };
  auto drop = [&](obx_size_type i) {
    secinfo->stridxs[i] = removed;
    ++skip;
  };
  for (obx_size_type i = 0; i < count; ++i) {
    if (secinfo->stridxs[i] == removed)
      continue;
    const obx_byte *sym = stabs.get() + std::size_t{i} * STABSIZE;
    unsigned type = sym[TYPEOFF];
    if (type == N_FUN && obx_get_32(abx, sym + STRDXOFF) == 0) {
      if (state != in_kept_function)
        drop(i);
      state = outside;
    } else if (type == N_FUN) {
      state = deleted(i) ? in_removed_function : in_kept_function;
      if (state == in_removed_function)
        drop(i);
    } else if (state == in_removed_function) {
      drop(i);
    } else if (state == outside && (type == N_STSYM || type == N_LCSYM) && deleted(i)) {
      drop(i);
    }
  }
  if (skip == 0)
    return FALSE;
  stabsec->size -= skip * STABSIZE;
  if (stabsec->size == 0)
    exclude(stabsec);
  if (secinfo->cumulative_skips == nullptr) {
    secinfo->cumulative_skips = static_cast<obx_size_type *>(obx_alloc2(abx, count, sizeof(obx_size_type)));
    if (secinfo->cumulative_skips == nullptr)
      return FALSE;
  }
  fill_cumulative_skips(secinfo, count);
  return TRUE;
}

obx_boolean _obx_write_section_stabs(obx *output, stab_info *sinfo, asection *stabsec, void **psecinfo,
                                     obx_byte *contents) {
  auto *secinfo = static_cast<stab_section_info *>(*psecinfo);
  if (secinfo == nullptr)
    return obx_set_section_contents(output, stabsec->output_section, contents, stabsec->output_offset,
                                    stabsec->size);
  // The entries keep their input's byte order, which the output of a link shares.
  obx_size_type rawsize = readable_size(stabsec);
  for (const stab_excl_list *e = secinfo->excls; e != nullptr; e = e->next) {
    if (e->offset >= rawsize) {
      obx_assert("stabs", 1197);
      continue;
    }
    obx_put_32(stabsec->owner, e->val, contents + e->offset + VALOFF);
    contents[e->offset + TYPEOFF] = static_cast<obx_byte>(e->type);
  }

  obx_byte *to = contents;
  obx_size_type count = rawsize / STABSIZE;
  for (obx_size_type i = 0; i < count; ++i) {
    if (secinfo->stridxs[i] == removed)
      continue;
    const obx_byte *from = contents + std::size_t{i} * STABSIZE;
    if (to != from)
      std::memmove(to, from, STABSIZE);
    obx_put_32(stabsec->owner, secinfo->stridxs[i], to + STRDXOFF);
    if (to[TYPEOFF] == 0) {
      if (to != contents)
        obx_assert("stabs", 1232);
      obx_put_32(stabsec->owner, _obx_stringtab_size(sinfo->strings), to + VALOFF);
      obx_put_16(stabsec->owner, stabsec->output_section->size / STABSIZE - 1, to + DESCOFF);
    }
    to += STABSIZE;
  }
  if (static_cast<obx_size_type>(to - contents) != stabsec->size)
    obx_assert("stabs", 1247);
  return obx_set_section_contents(output, stabsec->output_section, contents, stabsec->output_offset,
                                  stabsec->size);
}

obx_boolean _obx_write_stab_strings(obx *output, stab_info *sinfo) {
  if (sinfo->stabstr == nullptr || sinfo->strings == nullptr)
    return TRUE;
  asection *out = sinfo->stabstr->output_section;
  if (obx_is_abs_section(out))
    return TRUE;
  if (std::uint64_t{_obx_stringtab_size(sinfo->strings)} + sinfo->stabstr->output_offset > out->size)
    obx_assert("stabs", 1279);
  if (obx_seek(output, out->filepos + sinfo->stabstr->output_offset, SEEK_SET) != 0 ||
      !_obx_stringtab_emit(output, sinfo->strings))
    return FALSE;
  _obx_stab_info_free(sinfo);
  return TRUE;
}

obx_vma _obx_stab_section_offset(asection *stabsec, void *psecinfo, obx_vma offset) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (secinfo == nullptr)
    return offset;
  if (offset >= stabsec->rawsize)
    return offset - stabsec->rawsize + stabsec->size;
  if (secinfo->cumulative_skips == nullptr)
    return offset;
  obx_size_type i = offset / STABSIZE;
  if (secinfo->stridxs[i] == removed)
    return static_cast<obx_vma>(-1);
  return offset - secinfo->cumulative_skips[i];
}

void _obx_stab_info_free(stab_info *sinfo) {
  if (sinfo->includes.memory != nullptr) {
    obx_hash_traverse(
        &sinfo->includes,
        [](obx_hash_entry *h, void *) -> obx_boolean {
          for (auto *t = reinterpret_cast<stab_link_includes_entry *>(h)->totals; t != nullptr; t = t->next)
            std::free(t->symb);
          return TRUE;
        },
        nullptr);
    obx_hash_table_free(&sinfo->includes);
  }
  if (sinfo->strings != nullptr)
    _obx_stringtab_free(sinfo->strings);
  sinfo->strings = nullptr;
  sinfo->includes = obx_hash_table{};
}

}  // namespace obxlib
