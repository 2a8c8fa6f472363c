// What the ELF layout and the ELF writer share between themselves: the
// symbol table built during the layout, and the 32-bit bound on file
// positions.
#ifndef OBX_ELF_LAYOUT_H
#define OBX_ELF_LAYOUT_H

#include "elf-obx.h"

namespace obxlib {

// Maps the symbols (locals first) and converts them into the symbol table's
// contents; *string_table receives the symbol-name table, which the caller
// writes and frees.
obx_boolean _obx_elf_swap_out_syms(obx *abx, obx_strtab_hash **string_table, obx_boolean relocatable);

// A file position or size beyond what 32-bit fields hold fails with
// obx_error_file_too_big.
bool obx_elf_file_size_fits(std::uint64_t value);

// A non-empty section lies inside the segment: by file extent when it has
// contents, by address when it is allocated.
bool obx_elf_section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *segment);

// Owns a symbol-name table until it is written.
struct stringtab_owner {
  obx_strtab_hash *table = nullptr;
  stringtab_owner() = default;
  stringtab_owner(const stringtab_owner &) = delete;
  stringtab_owner &operator=(const stringtab_owner &) = delete;
  ~stringtab_owner() {
    if (table != nullptr)
      _obx_stringtab_free(table);
  }
};

// Calls visit(index, header) for every section header from 1 up, past the
// reserved block of numbers.
template <class Visit>
void for_each_section_header(obx *abx, Visit visit) {
  Elf_Internal_Shdr **headers = elf_elfsections(abx);
  for (unsigned int i = 1; i < elf_numsections(abx); ++i) {
    if (i == SHN_LORESERVE)
      i += SHN_BAD_GAP;
    if (i < elf_numsections(abx))
      visit(i, headers[i]);
  }
}

}  // namespace obxlib

#endif
