// The state of one ELF final link, shared by the routines that write the
// output's symbols, relocate its inputs and evaluate complex relocations.
#ifndef OBX_ELFLINK_FINAL_H
#define OBX_ELFLINK_FINAL_H

#include "elflink.h"

#include <cstddef>

namespace obxlib {

struct elf_final_link_info {
  obx_link_info *info;
  obx *output_obx;
  // The output symbol names.
  obx_strtab_hash *symstrtab;
  // The dynamic object's .dynsym, .hash and .zyx.version, or none.
  asection *dynsym_sec;
  asection *hash_sec;
  asection *symver_sec;
  // Scratch buffers sized once for the largest input.
  obx_byte *contents;
  void *external_relocs;
  Elf_Internal_Rela *internal_relocs;
  obx_byte *external_syms;
  Elf_External_Sym_Shndx *locsym_shndx;
  Elf_Internal_Sym *internal_syms;
  // Per local symbol of the input being relocated: its output index (-1 when
  // not written) and its input section (or none).
  long *indices;
  asection **sections;
  // Swapped-out output symbols waiting to be written.
  obx_byte *symbuf;
  std::size_t symbuf_count;
  std::size_t symbuf_size;
  Elf_External_Sym_Shndx *symshndxbuf;
  std::size_t shndxbuf_size;
};

// The input section a local symbol's section index names: the undefined,
// absolute or common section for those indices, none for another reserved
// one or an index past the input's sections.
asection *elf_local_symbol_section(obx *input, unsigned int shndx);

// Appends one symbol to the output symbol table (0 on failure); the name
// must outlive the link.
int elf_link_output_sym(elf_final_link_info *finfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_sec, elf_link_hash_entry *h);
obx_boolean elf_link_flush_output_syms(elf_final_link_info *finfo, const elf_backend_data *bed);
// Puts the output indices of the hash slots' entries into the relocations
// written against them; an entry without an index fails.
obx_boolean elf_link_adjust_relocs(obx *output, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                                   elf_link_hash_entry **rel_hash);
// Whether a loaded shared library other than the symbol's own offers a
// defined global of its name under a hidden base or first version.
obx_boolean elf_link_check_versioned_symbol(obx_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h);
// Sorts the output's dynamic relocations (relative ones first, then by
// symbol, the first of a symbol's runs leading); answers how many are
// relative and, in *psec, the section sorted.
std::size_t elf_link_sort_relocs(obx *output, obx_link_info *info, asection **psec);
// Writes one input's local symbols and relocated sections.
obx_boolean elf_link_relocate_input(elf_final_link_info *finfo, obx *input);

}  // namespace obxlib

#endif
