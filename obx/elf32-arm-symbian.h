// The Symbian ARM back end's own steps: its link table (a relocatable
// executable of two-word ARM PLT entries, always with BLX), its PLT
// entries, the dynamic symbol its RELATIVE records name, the dynamic
// entries it writes as file offsets, its begin write and segment map.
#ifndef OBX_ELF32_ARM_SYMBIAN_H
#define OBX_ELF32_ARM_SYMBIAN_H

#include "elf32-arm-link.h"

namespace obxlib {

obx_link_hash_table *elf32_arm_symbian_link_hash_table_create(obx *abx);
void elf32_arm_symbian_begin_write_processing(obx *abx, obx_link_info *info);
obx_boolean elf32_arm_symbian_modify_segment_map(obx *abx, obx_link_info *info);

// The entry of h at its PLT offset and the R_ARM_GLOB_DAT that fills its
// data word.
bool elf32_arm_symbian_write_plt_entry(obx *output, elf32_arm_link_hash_table *htab, elf_link_hash_entry *h);

// The dynamic symbol of the index section a RELATIVE record in section
// names.
unsigned long elf32_arm_symbian_relative_symbol(obx_link_info *info, const asection *section);

// Rewrites one dynamic entry Symbian writes its own way (file offsets and
// sums over all relocation sections); false when the tag is not one.
bool elf32_arm_symbian_finish_dynamic_entry(obx *output, const elf32_arm_link_hash_table *htab, Elf_Internal_Dyn *dyn);

}  // namespace obxlib

#endif
