// The generic ELF32 back end: files of any machine, relocations kept with an
// unknown kind, links only of files without relocations.
#include "elf-obx.h"

namespace obxlib {

constinit const reloc_howto_type elf32_generic_unknown_howto = {
    0, 0, 0, 0, FALSE, 0, complain_overflow_dont, nullptr, "UNKNOWN", FALSE, 0, 0, FALSE,
};

namespace {

// A reference and not a copy, so the address handed out below stays the one the writer compares
// with.
constexpr const reloc_howto_type &dummy = elf32_generic_unknown_howto;

constexpr elf_backend_data generic_backend() {
  elf_backend_data b = elf32_backend_defaults();
  b.arch = obx_arch_unknown;
  // Page sizes of 1 put no alignment demand on segments, as the machine is unknown.
  b.maxpagesize = 1;
  b.minpagesize = 1;
  b.commonpagesize = 1;
  b.elf_info_to_howto = elf_generic_info_to_howto;
  b.elf_info_to_howto_rel = elf_generic_info_to_howto_rel;
  b.elf_backend_init_index_section = obx_void;
  b.s = &_obx_elf32_size_info;
  b.obj_attrs_section_type = SHT_ZYX_ATTRIBUTES;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  return b;
}

// A generic ELF file cannot have its relocations applied.
void check_for_relocs(obx *abx, asection *section, void *failed) {
  // Called once per section. It sets the flag but never clears it, so one section with relocations
  // is enough to fail the file.
  if ((section->flags & OBX_SECT_HAS_RELOCS) == 0)
    return;
  _obx_error_handler(_("%B: Relocations in generic ELF (EM: %d)"), abx, elf_elfheader(abx)->e_machine);
  obx_set_error(obx_error_wrong_format);
  *static_cast<bool *>(failed) = true;
}

constexpr obx_target generic_vector(const char *name, obx_endian order, const obx_target *alternative) {
  // Takes the address of elf32_generic_bed, which is defined further down; only the address is
  // needed here.
  obx_target t = elf32_vector(name, order, alternative, &elf32_generic_bed, obx_elf_make_generic_object);
  t._close_and_cleanup = _obx_elf_close_and_cleanup;
  t._obx_print_private_obx_data = _obx_elf_print_private_obx_data;
  t._obx_link_add_symbols = elf32_generic_link_add_symbols;
  obx_target_generic_link_table(t);
  t.reloc_type_lookup = obx_default_reloc_type_lookup;
  return t;
}

}  // namespace

// The type in the record is ignored, so it cannot be recovered from the howto later.
void elf_generic_info_to_howto(obx *, arelent *cache, Elf_Internal_Rela *) { cache->howto = &dummy; }

void elf_generic_info_to_howto_rel(obx *, arelent *cache, Elf_Internal_Rela *) { cache->howto = &dummy; }

// Every section with relocations is reported before the addition fails.
obx_boolean elf32_generic_link_add_symbols(obx *abx, obx_link_info *info) {
  // The flag is a bool, the type that check_for_relocs casts its argument back to. No symbols are
  // added from a file that fails.
  bool failed = false;
  obx_map_over_sections(abx, check_for_relocs, &failed);
  return failed ? FALSE : obx_elf_link_add_symbols(abx, info);
}

constinit const elf_backend_data elf32_generic_bed = generic_backend();

constinit const obx_target obx_elf32_little_generic_vec =
    generic_vector("elf32-little", OBX_ENDIAN_LITTLE, &obx_elf32_big_generic_vec);
constinit const obx_target obx_elf32_big_generic_vec =
    generic_vector("elf32-big", OBX_ENDIAN_BIG, &obx_elf32_little_generic_vec);

}  // namespace obxlib
