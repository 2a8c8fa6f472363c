// Complex relocations: symbols whose names are expressions in prefix
// notation, evaluated at final-link time, and the patch of the bit field a
// complex relocation's addend describes.
#ifndef OBX_ELFLINK_RELOC_H
#define OBX_ELFLINK_RELOC_H

#include "elflink-final.h"

namespace obxlib {

inline constexpr unsigned STT_COMPLEX_RELOC = STT_RELC;
inline constexpr unsigned STT_SIGNED_COMPLEX_RELOC = STT_SRELC;

// Evaluates the expression at *cursor; on success *result holds its value and
// *cursor points past it.  dot is the address of the relocated field.
obx_boolean eval_symbol(obx_vma *result, const char **cursor, obx *input, elf_final_link_info *finfo, obx_vma dot,
                        Elf_Internal_Sym *isymbuf, std::size_t locsymcount, int signed_p);
obx_boolean resolve_symbol(const char *name, obx *input, elf_final_link_info *finfo, obx_vma *result,
                           Elf_Internal_Sym *isymbuf, std::size_t locsymcount);
obx_boolean resolve_section(const char *name, asection *sections, obx_vma *result);
void undefined_reference(const char *reftype, const char *name);

// Patches the field the relocation's addend describes with value.
obx_reloc_status_type obx_elf_perform_complex_relocation(obx *input, asection *input_section, obx_byte *contents,
                                                         Elf_Internal_Rela *rel, obx_vma value);

// Stores an evaluated complex symbol's value: a local symbol becomes
// absolute, a global one is defined in the absolute section.
void elf_complex_symbol_set_value(obx *input, Elf_Internal_Sym *isymbuf, std::size_t locsymcount,
                                  std::size_t symndx, obx_vma value);

}  // namespace obxlib

#endif
