// The generic ELF layer: symbol hashes, the per-descriptor and per-section
// ELF data, and the default types and flags of sections by name.
#include "elf-obx.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace obxlib {

// ---------------------------------------------------------------- hashes

unsigned long obx_elf_hash(const char *name) {
  std::uint32_t h = 0;
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
    h = (h << 4) + *p;
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

unsigned long obx_elf_zyx_hash(const char *name) {
  std::uint32_t h = 5381;
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
    h = h * 33 + *p;
  return h;
}

// ---------------------------------------------------------------- private data

// A record smaller than the generic one is reported, and still made large
// enough for every generic field.
obx_boolean obx_elf_allocate_object(obx *abfd, std::size_t object_size, elf_object_id object_id) {
  if (object_size < sizeof(elf_obj_tdata))
    obx_assert("elf", 236);
  std::size_t size = std::max(object_size, sizeof(elf_obj_tdata));
  auto *tdata = static_cast<elf_obj_tdata *>(obx_zalloc(abfd, static_cast<obx_size_type>(size)));
  if (tdata == nullptr)
    return FALSE;
  abfd->tdata.elf_obj_data = tdata;
  tdata->object_id = object_id;
  tdata->program_header_size = static_cast<obx_size_type>(-1);
  return TRUE;
}

obx_boolean obx_elf_make_generic_object(obx *abfd) {
  return obx_elf_allocate_object(abfd, sizeof(elf_obj_tdata), GENERIC_ELF_TDATA);
}

obx_boolean obx_elf_mkcorefile(obx *abfd) { return obx_elf_make_generic_object(abfd); }

// Sections made for output take their default type and flags from their
// name; sections read from a file take their header's later.
obx_boolean _obx_elf_new_section_hook(obx *abfd, asection *section) {
  if (section->used_by_obx == nullptr) {
    void *data = obx_zalloc(abfd, sizeof(obx_elf_section_data));
    if (data == nullptr)
      return FALSE;
    section->used_by_obx = data;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  section->use_rela_p = bed->default_use_rela_p;
  if ((section->flags == OBX_SECT_NO_FLAGS && abfd->direction != read_direction) ||
      (section->flags & OBX_SECT_LINKER_MADE) != 0) {
    const obx_elf_special_section *entry = bed->get_sec_type_attr(abfd, section);
    if (entry != nullptr) {
      elf_section_data(section)->this_hdr.sh_type = entry->type;
      elf_section_data(section)->this_hdr.sh_flags = entry->attr;
    }
  }
  return _obx_generic_new_section_hook(abfd, section);
}

const char *_obx_elf_group_name(const asection *section) {
  return section->used_by_obx != nullptr ? elf_group_name(section) : nullptr;
}

// ---------------------------------------------------------------- special sections

namespace {

constexpr obx_vma WA = SHF_WRITE | SHF_ALLOC;
constexpr obx_vma AX = SHF_ALLOC | SHF_EXECINSTR;

constexpr obx_elf_special_section special_sections_b[] = {
    {".bss", 4, -2, SHT_NOBITS, WA},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_c[] = {
    {".comment", 8, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_d[] = {
    {".data", 5, -2, SHT_PROGBITS, WA},
    {".data1", 6, 0, SHT_PROGBITS, WA},
    {".debug", 6, 0, SHT_PROGBITS, 0},
    {".debug_line", 11, 0, SHT_PROGBITS, 0},
    {".debug_info", 11, 0, SHT_PROGBITS, 0},
    {".debug_abbrev", 13, 0, SHT_PROGBITS, 0},
    {".debug_aranges", 14, 0, SHT_PROGBITS, 0},
    {".dynamic", 8, 0, SHT_DYNAMIC, SHF_ALLOC},
    {".dynstr", 7, 0, SHT_STRTAB, SHF_ALLOC},
    {".dynsym", 7, 0, SHT_DYNSYM, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_f[] = {
    {".fini", 5, 0, SHT_PROGBITS, AX},
    {".fini_array", 11, 0, SHT_FINI_ARRAY, WA},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_g[] = {
    {".zyx.linkonce.b", 15, -2, SHT_NOBITS, WA},
    {".got", 4, 0, SHT_PROGBITS, WA},
    {".zyx.version", 12, 0, SHT_ZYX_versym, 0},
    {".zyx.version_d", 14, 0, SHT_ZYX_verdef, 0},
    {".zyx.version_r", 14, 0, SHT_ZYX_verneed, 0},
    {".zyx.liblist", 12, 0, SHT_ZYX_LIBLIST, SHF_ALLOC},
    {".zyx.conflict", 13, 0, SHT_RELA, SHF_ALLOC},
    {".zyx.hash", 9, 0, SHT_ZYX_HASH, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_h[] = {
    {".hash", 5, 0, SHT_HASH, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_i[] = {
    {".init", 5, 0, SHT_PROGBITS, AX},
    {".init_array", 11, 0, SHT_INIT_ARRAY, WA},
    {".interp", 7, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_l[] = {
    {".line", 5, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_n[] = {
    {".note.ZYX-stack", 15, 0, SHT_PROGBITS, 0},
    {".note", 5, -1, SHT_NOTE, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_p[] = {
    {".preinit_array", 14, 0, SHT_PREINIT_ARRAY, WA},
    {".plt", 4, 0, SHT_PROGBITS, AX},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_r[] = {
    {".rodata", 7, -2, SHT_PROGBITS, SHF_ALLOC},
    {".rodata1", 8, 0, SHT_PROGBITS, SHF_ALLOC},
    {".rela", 5, -1, SHT_RELA, 0},
    {".rel", 4, -1, SHT_REL, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_s[] = {
    {".shstrtab", 9, 0, SHT_STRTAB, 0},
    {".strtab", 7, 0, SHT_STRTAB, 0},
    {".symtab", 7, 0, SHT_SYMTAB, 0},
    {".stabstr", 5, 3, SHT_STRTAB, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_t[] = {
    {".text", 5, -2, SHT_PROGBITS, AX},
    {".tbss", 5, -2, SHT_NOBITS, WA | SHF_TLS},
    {".tdata", 6, -2, SHT_PROGBITS, WA | SHF_TLS},
    {nullptr, 0, 0, 0, 0},
};

// The shared tables by the second character of a name, 'b' to 't'.
constexpr const obx_elf_special_section *special_sections[] = {
    special_sections_b, special_sections_c, special_sections_d, nullptr, special_sections_f, special_sections_g,
    special_sections_h, special_sections_i, nullptr, nullptr, special_sections_l, nullptr, special_sections_n,
    nullptr, special_sections_p, nullptr, special_sections_r, special_sections_s, special_sections_t,
};
static_assert(std::size(special_sections) == 't' - 'b' + 1);

// What may follow a row's prefix in a name.  A RELA section's name matches
// the ".rel" row only when a "." follows the prefix.
bool rest_matches(const char *name, std::size_t length, const obx_elf_special_section &row, unsigned int rela) {
  auto prefix_length = static_cast<std::size_t>(row.prefix_length);
  if (row.suffix_length > 0) {
    auto suffix_length = static_cast<std::size_t>(row.suffix_length);
    return length >= prefix_length + suffix_length &&
           std::memcmp(name + length - suffix_length, row.prefix + prefix_length, suffix_length) == 0;
  }
  char next = name[prefix_length];
  if (next == '\0')
    return true;
  if (row.suffix_length == 0)
    return false;
  if (next == '.')
    return true;
  return row.suffix_length == -1 && !(rela != 0 && row.type == SHT_REL);
}

}  // namespace

const obx_elf_special_section *_obx_elf_get_special_section(const char *name,
                                                            const obx_elf_special_section *table,
                                                            unsigned int rela) {
  std::size_t length = std::strlen(name);
  for (const obx_elf_special_section *row = table; row->prefix != nullptr; ++row) {
    auto prefix_length = static_cast<std::size_t>(row->prefix_length);
    if (length < prefix_length || std::memcmp(name, row->prefix, prefix_length) != 0)
      continue;
    if (rest_matches(name, length, *row, rela))
      return row;
  }
  return nullptr;
}

const obx_elf_special_section *_obx_elf_get_sec_type_attr(obx *abfd, asection *section) {
  const char *name = section->name;
  if (name == nullptr)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->special_sections != nullptr) {
    const obx_elf_special_section *row = _obx_elf_get_special_section(name, bed->special_sections, section->use_rela_p);
    if (row != nullptr)
      return row;
  }
  if (name[0] != '.')
    return nullptr;
  // The rows of the ".zyx" sections stand in the 'g' table; without this
  // they could never match.
  char letter = name[1] == 'z' ? 'g' : name[1];
  if (letter < 'b' || letter > 't')
    return nullptr;
  const obx_elf_special_section *table = special_sections[letter - 'b'];
  return table != nullptr ? _obx_elf_get_special_section(name, table, section->use_rela_p) : nullptr;
}

obx_reloc_status_type obx_elf_generic_reloc(obx *, arelent *reloc_entry, asymbol *symbol, void *,
                                            asection *input_section, obx *output_bfd, char **) {
  if (output_bfd != nullptr && (symbol->flags & OBX_SYM_SECTION) == 0 &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return obx_reloc_ok;
  }
  return obx_reloc_continue;
}

obx_reloc_status_type _obx_elf_rel_vtable_reloc_fn(obx *, arelent *, asymbol *, void *, asection *, obx *, char **) {
  return obx_reloc_ok;
}

}  // namespace obxlib
