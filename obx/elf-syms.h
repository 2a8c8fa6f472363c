// ELF symbols read: runs of symbols in host form, a symbol's name, library
// sections of section indices, and the canonical symbol tables.
#ifndef OBX_ELF_SYMS_H
#define OBX_ELF_SYMS_H

#include "elf-obx.h"

namespace obxlib {

// Section indices of recently asked local symbols of one descriptor,
// at symbol index modulo 32; an index of all ones is an empty entry.
struct sym_sec_cache {
  obx *aobx;
  unsigned long indx[32];
  unsigned int shndx[32];
};

Elf_Internal_Sym *obx_elf_get_elf_syms(obx *abx, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf);
const char *obx_elf_sym_name(obx *abx, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym, asection *sym_sec);
asection *obx_section_from_elf_index(obx *abx, unsigned int index);
asection *obx_section_from_r_symndx(obx *abx, sym_sec_cache *cache, asection *sec, unsigned long r_symndx);

}  // namespace obxlib

#endif
