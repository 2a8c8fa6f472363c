// Reading a section with its relocations applied outside a link, for the
// debugging-information readers: a forged link of the one descriptor in
// which every section is its own output, with callbacks accepting everything.
#include "genlink.h"

#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

obx_boolean simple_dummy_warning(obx_link_info *, const char *, const char *, obx *, asection *, obx_vma) {
  return TRUE;
}
obx_boolean simple_dummy_undefined_symbol(obx_link_info *, const char *, obx *, asection *, obx_vma, obx_boolean) {
  return TRUE;
}
obx_boolean simple_dummy_reloc_overflow(obx_link_info *, obx_link_hash_entry *, const char *, const char *, obx_vma,
                                        obx *, asection *, obx_vma) {
  return TRUE;
}
obx_boolean simple_dummy_reloc_dangerous(obx_link_info *, const char *, obx *, asection *, obx_vma) { return TRUE; }
obx_boolean simple_dummy_unattached_reloc(obx_link_info *, const char *, obx *, asection *, obx_vma) { return TRUE; }
obx_boolean simple_dummy_multiple_definition(obx_link_info *, const char *, obx *, asection *, obx_vma, obx *,
                                             asection *, obx_vma) {
  return TRUE;
}
// Symbol input reaches these two for a common and a definition of one name
// and for set elements.
obx_boolean simple_dummy_multiple_common(obx_link_info *, const char *, obx *, obx_link_hash_type, obx_vma, obx *,
                                         obx_link_hash_type, obx_vma) {
  return TRUE;
}
obx_boolean simple_dummy_add_to_set(obx_link_info *, obx_link_hash_entry *, obx_reloc_code_real_type, obx *,
                                    asection *, obx_vma) {
  return TRUE;
}
void simple_dummy_einfo(const char *, ...) {}

constexpr obx_link_callbacks simple_callbacks = [] {
  obx_link_callbacks c{};
  c.multiple_definition = simple_dummy_multiple_definition;
  c.multiple_common = simple_dummy_multiple_common;
  c.add_to_set = simple_dummy_add_to_set;
  c.warning = simple_dummy_warning;
  c.undefined_symbol = simple_dummy_undefined_symbol;
  c.reloc_overflow = simple_dummy_reloc_overflow;
  c.reloc_dangerous = simple_dummy_reloc_dangerous;
  c.unattached_reloc = simple_dummy_unattached_reloc;
  c.einfo = simple_dummy_einfo;
  return c;
}();

struct saved_output_info {
  obx_vma offset;
  asection *section;
};

// The placements of the sections a descriptor had when the read began;
// symbol input may add sections (for commons) after them.
struct saved_placements {
  saved_output_info *info;
  unsigned int count;
};

obx_size_type buffer_size(const asection *section) {
  return section->rawsize > section->size ? section->rawsize : section->size;
}

// The caller's buffer, or a new heap one for the whole section once its
// contents are known to lie inside the file.
obx_byte *contents_buffer(obx *abx, asection *section, obx_byte *outbuf) {
  if (outbuf != nullptr)
    return outbuf;
  if (!_obx_section_contents_within_file(abx, section))
    return nullptr;
  obx_size_type size = buffer_size(section);
  return static_cast<obx_byte *>(obx_malloc(size != 0 ? size : 1));
}

obx_byte *plain_read(obx *abx, asection *section, obx_byte *outbuf) {
  obx_byte *data = contents_buffer(abx, section, outbuf);
  if (data == nullptr)
    return nullptr;
  obx_size_type size = section->rawsize != 0 ? section->rawsize : section->size;
  if (!obx_get_section_contents(abx, section, data, 0, size)) {
    if (outbuf == nullptr)
      std::free(data);
    return nullptr;
  }
  return data;
}

// Every debugging section, and every section that goes nowhere, becomes its
// own output at offset 0; the array remembers what they were.
bool place_sections_alone(obx *abx, saved_placements *saved) {
  saved->count = abx->section_count;
  saved->info = static_cast<saved_output_info *>(
      obx_malloc2(saved->count != 0 ? saved->count : 1, sizeof(saved_output_info)));
  if (saved->info == nullptr)
    return false;
  unsigned int i = 0;
  for (asection *s = abx->sections; s != nullptr && i < saved->count; s = s->next, ++i) {
    saved->info[i] = {s->output_offset, s->output_section};
    if ((s->flags & OBX_SECT_DEBUGGING) != 0 || s->output_section == nullptr) {
      s->output_offset = 0;
      s->output_section = s;
    }
  }
  return true;
}

void restore_sections(obx *abx, const saved_placements &saved) {
  unsigned int i = 0;
  for (asection *s = abx->sections; s != nullptr && i < saved.count; s = s->next, ++i) {
    s->output_offset = saved.info[i].offset;
    s->output_section = saved.info[i].section;
  }
}

// The descriptor's symbols entered in the forged link and canonicalized into
// a heap table; null on failure.
asymbol **own_symbol_table(obx *abx, obx_link_info *info) {
  if (!_obx_generic_link_add_symbols(abx, info))
    return nullptr;
  long storage = obx_get_symtab_upper_bound(abx);
  if (storage < 0)
    return nullptr;
  if (static_cast<unsigned long>(storage) > 0xFFFFFFFFul) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  // An empty table still holds its closing null.
  auto *symbols = static_cast<asymbol **>(
      obx_malloc(storage != 0 ? static_cast<obx_size_type>(storage) : sizeof(asymbol *)));
  if (symbols == nullptr)
    return nullptr;
  long count = storage != 0 ? obx_canonicalize_symtab(abx, symbols) : 0;
  if (count < 0) {
    std::free(symbols);
    return nullptr;
  }
  if (storage == 0)
    symbols[0] = nullptr;
  return symbols;
}

}  // namespace

obx_byte *obx_simple_get_relocated_section_contents(obx *abx, asection *section, obx_byte *outbuf,
                                                    asymbol **symbol_table) {
  if ((abx->flags & (OBX_FILE_HAS_RELOCS | OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != OBX_FILE_HAS_RELOCS ||
      (section->flags & OBX_SECT_HAS_RELOCS) == 0)
    return plain_read(abx, section, outbuf);

  obx_link_info link_info;
  std::memset(&link_info, 0, sizeof link_info);
  link_info.input_obxs = abx;
  link_info.input_obxs_tail = &abx->link_next;
  link_info.hash = _obx_generic_link_hash_table_create(abx);
  link_info.callbacks = &simple_callbacks;
  if (link_info.hash == nullptr)
    return nullptr;

  obx_link_order link_order{};
  link_order.next = nullptr;
  link_order.type = obx_indirect_link_order;
  link_order.offset = 0;
  link_order.size = section->size;
  link_order.u.indirect.section = section;

  obx_byte *data = contents_buffer(abx, section, outbuf);
  saved_placements saved{};
  obx_byte *contents = nullptr;
  if (data != nullptr && place_sections_alone(abx, &saved)) {
    asymbol **own_symbols = nullptr;
    if (symbol_table == nullptr)
      symbol_table = own_symbols = own_symbol_table(abx, &link_info);
    if (symbol_table != nullptr)
      contents = obx_get_relocated_section_contents(abx, &link_info, &link_order, data, FALSE, symbol_table);
    std::free(own_symbols);
    restore_sections(abx, saved);
    std::free(saved.info);
  }
  if (contents == nullptr && outbuf == nullptr)
    std::free(data);
  _obx_generic_link_hash_table_free(link_info.hash);
  return contents;
}

}  // namespace obxlib
