// ARM symbol types: Thumb functions carried in bit 0 of the value on disk
// and as a type of their own inside the library; and the extra program
// header that a loadable exception index asks for and gets.
#include "elf-obx.h"

namespace obxlib {

obx_boolean elf32_arm_swap_symbol_in(obx *abx, const void *external, const void *external_shndx,
                                     Elf_Internal_Sym *sym) {
  if (!obx_elf32_swap_symbol_in(abx, external, external_shndx, sym))
    return FALSE;
  if (ELF_ST_TYPE(sym->st_info) == STT_FUNC && (sym->st_value & 1) != 0) {
    sym->st_info = static_cast<unsigned char>(ELF_ST_INFO(ELF_ST_BIND(sym->st_info), STT_ARM_TFUNC));
    sym->st_value &= ~obx_vma{1};
  }
  return TRUE;
}

// An undefined Thumb function has no address to mark.
void elf32_arm_swap_symbol_out(obx *abx, const Elf_Internal_Sym *sym, void *external, void *external_shndx) {
  if (ELF_ST_TYPE(sym->st_info) != STT_ARM_TFUNC || sym->st_shndx == SHN_UNDEF) {
    obx_elf32_swap_symbol_out(abx, sym, external, external_shndx);
    return;
  }
  Elf_Internal_Sym marked = *sym;
  marked.st_info = static_cast<unsigned char>(ELF_ST_INFO(ELF_ST_BIND(sym->st_info), STT_FUNC));
  marked.st_value |= 1;
  obx_elf32_swap_symbol_out(abx, &marked, external, external_shndx);
}

void elf32_arm_symbol_processing(obx *, asymbol *symbol) {
  auto *elf_symbol = reinterpret_cast<elf_symbol_type *>(symbol);
  if (ELF_ST_TYPE(elf_symbol->internal_elf_sym.st_info) == STT_ARM_TFUNC)
    symbol->flags |= OBX_SYM_FUNCTION;
}

int elf32_arm_get_symbol_type(Elf_Internal_Sym *sym, int type) {
  switch (ELF_ST_TYPE(sym->st_info)) {
  case STT_ARM_TFUNC:
    return STT_ARM_TFUNC;
  case STT_ARM_16BIT:
    // A 16-bit label that is also data or thread-local keeps that type.
    if (type != STT_OBJECT && type != STT_TLS)
      return STT_ARM_16BIT;
    return type;
  default:
    return type;
  }
}

obx_boolean elf32_arm_is_function_type(unsigned int type) { return type == STT_FUNC || type == STT_ARM_TFUNC; }

namespace {

asection *loadable_exception_index(obx *abx) {
  asection *exidx = obx_get_section_by_name(abx, ".ARM.exidx");
  return exidx != nullptr && (exidx->flags & OBX_SECT_LOADABLE) != 0 ? exidx : nullptr;
}

}  // namespace

int elf32_arm_additional_program_headers(obx *abx, obx_link_info *) {
  return loadable_exception_index(abx) != nullptr ? 1 : 0;
}

obx_boolean elf32_arm_modify_segment_map(obx *abx, obx_link_info *) {
  asection *exidx = loadable_exception_index(abx);
  if (exidx == nullptr)
    return TRUE;
  elf_obj_tdata *tdata = elf_tdata(abx);
  for (const elf_segment_map *m = tdata->segment_map; m != nullptr; m = m->next)
    if (m->p_type == PT_ARM_EXIDX)
      return TRUE;
  elf_segment_map *m = _obx_elf_new_segment_map(abx, 1);
  if (m == nullptr)
    return FALSE;
  m->p_type = PT_ARM_EXIDX;
  m->sections[0] = exidx;
  m->next = tdata->segment_map;
  tdata->segment_map = m;
  return TRUE;
}

}  // namespace obxlib
