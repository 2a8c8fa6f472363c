// Lower-level ELF symbol readers: a run of symbols in host form, a
// symbol's name, and the library section of a section index.
#ifndef OBX_ELF_SYMS_H
#define OBX_ELF_SYMS_H

#include "elf-obx.h"

namespace obxlib {

Elf_Internal_Sym *obx_elf_get_elf_syms(obx *abfd, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf);
const char *obx_elf_sym_name(obx *abfd, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym, asection *sym_sec);
asection *obx_section_from_elf_index(obx *abfd, unsigned int index);

}  // namespace obxlib

#endif
