// What links for VxWorks do differently: the run-time loader's GOTT
// symbols, an unloaded copy of the PLT relocations, relocations against
// shared-library definitions made section-relative, and the dynamic
// entries describing the thread-local sections.
#ifndef OBX_ELF_VXWORKS_H
#define OBX_ELF_VXWORKS_H

#include "elf-obx.h"

namespace obxlib {

// The dynamic tags of the thread-local sections' address, size and alignment.
inline constexpr obx_vma DT_VX_WRS_TLS_DATA_START = 0x60000010;
inline constexpr obx_vma DT_VX_WRS_TLS_DATA_SIZE = 0x60000011;
inline constexpr obx_vma DT_VX_WRS_TLS_VARS_START = 0x60000012;
inline constexpr obx_vma DT_VX_WRS_TLS_VARS_SIZE = 0x60000013;
inline constexpr obx_vma DT_VX_WRS_TLS_DATA_ALIGN = 0x60000015;

// Whether name, after the target's leading character, is "__GOTT_BASE__"
// or "__GOTT_INDEX__".
obx_boolean elf_vxworks_gott_symbol_p(obx *abx, const char *name);
// Makes the GOTT symbols weak in a shared output or from a shared input.
obx_boolean elf_vxworks_add_symbol_hook(obx *abx, obx_link_info *info, Elf_Internal_Sym *sym, const char **namep,
                                        flagword *flagsp, asection **secp, obx_vma *valp);
// Writes an undefined weak GOTT symbol global.
int elf_vxworks_link_output_symbol_hook(obx_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                        asection *input_sec, elf_link_hash_entry *h);
// After the generic dynamic sections: the unloaded PLT relocation section
// of an executable (in *srelplt2), and the GOT and PLT symbols kept out.
obx_boolean elf_vxworks_create_dynamic_sections(obx *dynobj, obx_link_info *info, asection **srelplt2);
obx_boolean elf_vxworks_emit_relocs(obx *output_obx, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash);
// Links the unloaded PLT relocation section to the symbol table and .plt.
void elf_vxworks_final_write_processing(obx *abx, obx_boolean linker);
obx_boolean elf_vxworks_add_dynamic_entries(obx *output_obx, obx_link_info *info);
// Fills one of the thread-local tags; false for any other tag.
obx_boolean elf_vxworks_finish_dynamic_entry(obx *output_obx, Elf_Internal_Dyn *dyn);

}  // namespace obxlib

#endif
