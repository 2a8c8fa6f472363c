// The generic ELF32 back end: files of any machine, relocations kept with an
// unknown kind, links only of files without relocations.
#include "elf-obx.h"

namespace obxlib {

namespace {

constexpr reloc_howto_type dummy = {
    0, 0, 0, 0, FALSE, 0, complain_overflow_dont, nullptr, "UNKNOWN", FALSE, 0, 0, FALSE,
};

constexpr elf_backend_data generic_backend() {
  elf_backend_data b{};
  b.arch = obx_arch_unknown;
  b.maxpagesize = 1;
  b.minpagesize = 1;
  b.commonpagesize = 1;
  b.dynamic_sec_flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY |
                        OBX_SECT_LINKER_MADE;
  b.elf_info_to_howto = elf_generic_info_to_howto;
  b.elf_info_to_howto_rel = elf_generic_info_to_howto_rel;
  b.elf_backend_section_from_shdr = _obx_elf_make_section_from_shdr;
  b.get_sec_type_attr = _obx_elf_get_sec_type_attr;
  b.elf_backend_section_from_phdr = _obx_elf_make_section_from_phdr;
  b.elf_backend_init_index_section = obx_void;
  b.link_order_error_handler = _obx_default_error_handler;
  b.s = &_obx_elf32_size_info;
  b.obj_attrs_section_type = SHT_ZYX_ATTRIBUTES;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.plt_alignment = 2;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  b.default_execstack = 1;
  return b;
}

constexpr obx_target generic_vector(const char *name, bool big, const obx_target *alternative) {
  obx_target t = elf32_target_defaults();
  t.name = name;
  obx_target_byte_order(t, big ? OBX_ENDIAN_BIG : OBX_ENDIAN_LITTLE);
  t._obx_set_format[obx_object] = obx_elf_make_generic_object;
  t._new_section_hook = _obx_elf_new_section_hook;
  t._obx_link_add_symbols = elf32_generic_link_add_symbols;
  t.alternative_target = alternative;
  t.backend_data = const_cast<elf_backend_data *>(&elf32_generic_bed);
  return t;
}

}  // namespace

void elf_generic_info_to_howto(obx *, arelent *cache, Elf_Internal_Rela *) { cache->howto = &dummy; }

void elf_generic_info_to_howto_rel(obx *, arelent *cache, Elf_Internal_Rela *) { cache->howto = &dummy; }

// Every section with relocations is reported before the addition fails.
obx_boolean elf32_generic_link_add_symbols(obx *abfd, obx_link_info *info) {
  bool failed = false;
  for (asection *section = abfd->sections; section != nullptr; section = section->next) {
    if ((section->flags & OBX_SECT_HAS_RELOCS) == 0)
      continue;
    _obx_error_handler(_("%B: Relocations in generic ELF (EM: %d)"), abfd, elf_elfheader(abfd)->e_machine);
    obx_set_error(obx_error_wrong_format);
    failed = true;
  }
  return failed ? FALSE : obx_elf_link_add_symbols(abfd, info);
}

constinit const elf_backend_data elf32_generic_bed = generic_backend();

constinit const obx_target obx_elf32_little_generic_vec =
    generic_vector("elf32-little", false, &obx_elf32_big_generic_vec);
constinit const obx_target obx_elf32_big_generic_vec =
    generic_vector("elf32-big", true, &obx_elf32_little_generic_vec);

}  // namespace obxlib
