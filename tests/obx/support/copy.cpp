// The test-only object copy: the steps run in the order the library needs
// them.  Sections come first (each input section learns its output section),
// then the program headers, which are judged against those sections, then
// the symbol table and relocations, which the first contents written lay out
// with the file, then the contents, and last the descriptor's format data.
#include "copy.h"

#include <algorithm>
#include <vector>

namespace obx_test {

using namespace obxlib;

namespace {

// The change of that section's name among the changes, or null.
template <typename Change>
const Change *change_of(const std::vector<Change> &changes, const char *name) {
  for (const Change &c : changes)
    if (c.name == name)
      return &c;
  return nullptr;
}

bool dropped(const copy_options &options, const char *name) {
  return std::find(options.drop.begin(), options.drop.end(), name) != options.drop.end();
}

// An array of count pointers on the arena of out, which keeps it until out
// is closed; a count of 0 still gives a block.
template <typename T>
T **arena_array(obx *out, std::size_t count) {
  return static_cast<T **>(obx_alloc2(out, static_cast<obx_size_type>(std::max<std::size_t>(count, 1)), sizeof(T *)));
}

bool copy_header(obx *in, obx *out) {
  obx_set_start_address(out, obx_get_start_address(in));
  // The in-memory mark is the output's own, not one of the file's flags.
  flagword in_memory = out->flags & OBX_FILE_IN_MEMORY;
  if (!obx_set_file_flags(out, obx_get_file_flags(in) & out->xvec->object_flags))
    return false;
  out->flags |= in_memory;
  // An input of no known architecture leaves the output's as it is.
  return obx_set_arch_mach(out, obx_get_arch(in), obx_get_mach(in)) || obx_get_arch(in) == obx_arch_unknown;
}

bool setup_section(obx *in, asection *isec, obx *out, const copy_options &options) {
  isec->output_section = nullptr;
  isec->output_offset = 0;
  if (dropped(options, isec->name))
    return true;
  asection *osec = obx_make_section_anyway_with_flags(out, isec->name, isec->flags);
  if (osec == nullptr)
    return false;
  const section_resize *resize = change_of(options.resize, isec->name);
  if (!obx_set_section_size(out, osec, resize != nullptr ? resize->size : isec->size))
    return false;
  obx_vma by = 0;
  if (const section_move *move = change_of(options.move, isec->name))
    by = static_cast<obx_vma>(move->by);
  osec->vma = isec->vma + by;
  osec->lma = isec->lma + by;
  osec->user_set_vma = 1;
  osec->alignment_power = isec->alignment_power;
  osec->entsize = isec->entsize;
  isec->output_section = osec;
  return OBX_SEND(out, _obx_copy_private_section_data, (in, isec, out, osec));
}

// A symbol stays unless it lies in a section left out.
bool kept(const asymbol *symbol) {
  const asection *s = symbol->section;
  return s == nullptr || obx_is_const_section(s) || s->output_section != nullptr;
}

// Reads the input's symbols into a table on out's arena (relocations point
// into it) and gives out the kept ones with their format data.
bool copy_symbols(obx *in, obx *out, asymbol **&table, long &count) {
  table = nullptr;
  count = 0;
  if ((obx_get_file_flags(in) & OBX_FILE_HAS_SYMBOLS) == 0)
    return obx_set_symtab(out, nullptr, 0);
  long bound = obx_get_symtab_upper_bound(in);
  if (bound < 0)
    return false;
  table = arena_array<asymbol>(out, static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  if (table == nullptr)
    return false;
  count = obx_canonicalize_symtab(in, table);
  if (count < 0)
    return false;
  asymbol **kept_table = arena_array<asymbol>(out, static_cast<std::size_t>(count) + 1);
  if (kept_table == nullptr)
    return false;
  unsigned int kept_count = 0;
  for (long i = 0; i < count; ++i) {
    asymbol *symbol = table[i];
    if (!kept(symbol))
      continue;
    if (!OBX_SEND(out, _obx_copy_private_symbol_data, (in, symbol, out, symbol)))
      return false;
    kept_table[kept_count++] = symbol;
  }
  kept_table[kept_count] = nullptr;
  return obx_set_symtab(out, kept_table, kept_count);
}

bool copy_relocations(obx *in, asection *isec, obx *out, asymbol **symbols) {
  asection *osec = isec->output_section;
  if (osec == nullptr)
    return true;
  long bound = obx_get_reloc_upper_bound(in, isec);
  if (bound < 0) {
    // A format without relocations refuses the question.
    if (obx_get_error() != obx_error_invalid_operation)
      return false;
    bound = 0;
  }
  if (bound == 0) {
    obx_set_reloc(out, osec, nullptr, 0);
    return true;
  }
  arelent **relocations = arena_array<arelent>(out, static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
  if (relocations == nullptr)
    return false;
  long count = obx_canonicalize_reloc(in, isec, relocations, symbols);
  if (count < 0)
    return false;
  for (long i = 0; i < count; ++i) {
    const arelent *r = relocations[i];
    if (r->sym_ptr_ptr != nullptr && *r->sym_ptr_ptr != nullptr && !kept(*r->sym_ptr_ptr)) {
      // The relocation would name a symbol the copy no longer has.
      obx_set_error(obx_error_bad_value);
      return false;
    }
  }
  obx_set_reloc(out, osec, count == 0 ? nullptr : relocations, static_cast<unsigned int>(count));
  if (count == 0)
    osec->flags &= ~OBX_SECT_HAS_RELOCS;
  return true;
}

// Moves the contents across in pieces, so that a section no larger than its
// file needs no buffer of its own size; a longer output is padded with zeros.
// Group sections are left to the writer, which numbers their members anew.
bool copy_contents(obx *in, asection *isec, obx *out) {
  asection *osec = isec->output_section;
  if (osec == nullptr || (isec->flags & OBX_SECT_HAS_CONTENTS) == 0 || (osec->flags & OBX_SECT_HAS_CONTENTS) == 0 ||
      (isec->flags & OBX_SECT_GROUP) != 0 || osec->size == 0)
    return true;
  constexpr obx_size_type piece = 1u << 16;
  std::vector<obx_byte> buffer(std::min(piece, osec->size));
  obx_size_type readable = std::min(isec->size, osec->size);
  for (obx_size_type at = 0; at < osec->size;) {
    obx_size_type n = std::min<obx_size_type>(piece, osec->size - at);
    std::fill(buffer.begin(), buffer.end(), obx_byte{0});
    if (at < readable && !obx_get_section_contents(in, isec, buffer.data(), at, std::min(n, readable - at)))
      return false;
    if (!obx_set_section_contents(out, osec, buffer.data(), at, n))
      return false;
    at += n;
  }
  return true;
}

}  // namespace

bool copy_object(obx *in, obx *out, const copy_options &options) {
  if (out->format != obx_object && !obx_set_format(out, obx_object))
    return false;
  if (!copy_header(in, out))
    return false;
  for (asection *s = in->sections; s != nullptr; s = s->next)
    if (!setup_section(in, s, out, options))
      return false;
  if (!OBX_SEND(out, _obx_copy_private_header_data, (in, out)))
    return false;
  asymbol **symbols = nullptr;
  long symbol_count = 0;
  if (!copy_symbols(in, out, symbols, symbol_count))
    return false;
  for (asection *s = in->sections; s != nullptr; s = s->next)
    if (!copy_relocations(in, s, out, symbols))
      return false;
  for (asection *s = in->sections; s != nullptr; s = s->next)
    if (!copy_contents(in, s, out))
      return false;
  return OBX_SEND(out, _obx_copy_private_obx_data, (in, out));
}

namespace {

// Deletes an output without writing it; the format's clean-up still frees
// what the layout allocated outside the arena.
void discard(obx *out) {
  OBX_SEND(out, _close_and_cleanup, (out));
  obx_close_all_done(out);
}

// Closes a written copy; a copy that failed is discarded without writing.
// A failed close keeps the descriptor when writing failed, and has deleted
// it when the host close failed (the system-call error), which is the only
// way a write that the stream buffered can fail.
bool close_copy(obx *out, bool copied) {
  if (copied && obx_close(out))
    return true;
  obx_error_type error = obx_get_error();
  if (!copied || error != obx_error_system_call)
    discard(out);
  obx_set_error(error);
  return false;
}

}  // namespace

bool copy_file(const std::string &from, const std::string &to, const copy_options &options, const char *target) {
  obx *in = obx_openr(from.c_str(), target);
  if (in == nullptr)
    return false;
  bool ok = false;
  if (obx_check_format(in, obx_object)) {
    obx *out = obx_openw(to.c_str(), in->xvec->name);
    ok = out != nullptr && close_copy(out, copy_object(in, out, options));
  }
  obx_error_type error = obx_get_error();
  obx_close(in);
  obx_set_error(error);
  return ok;
}

obx *copy_to_memory(obx *in, const copy_options &options) {
  obx *out = obx_create("copy", in);
  if (out == nullptr)
    return nullptr;
  if (!obx_make_writable(out) || !copy_object(in, out, options) || !obx_make_readable(out)) {
    obx_error_type error = obx_get_error();
    discard(out);
    obx_set_error(error);
    return nullptr;
  }
  // Readable now: a copy that recognition refuses is closed as a read one.
  if (out->format != obx_object) {
    obx_error_type error = obx_get_error();
    obx_close(out);
    obx_set_error(error);
    return nullptr;
  }
  return out;
}

}  // namespace obx_test
