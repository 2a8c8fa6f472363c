// The VxWorks ARM back end's own steps: its link table (RELA), its PLT of
// 24-byte entries (with a 16-byte header in executables, r9-relative in
// shared objects), the second, unloaded PLT relocation section of
// executables, and its final write.
#ifndef OBX_ELF32_ARM_VXWORKS_H
#define OBX_ELF32_ARM_VXWORKS_H

#include "elf32-arm-link.h"

namespace obxlib {

obx_link_hash_table *elf32_arm_vxworks_link_hash_table_create(obx *abx);
void elf32_arm_vxworks_final_write_processing(obx *abx, obx_boolean linker);

// After the ARM dynamic sections exist: the unloaded PLT relocation section
// of an executable and the PLT sizes.
bool elf32_arm_vxworks_create_dynamic_sections(obx *dynobj, obx_link_info *info, elf32_arm_link_hash_table *htab);

// The entry of h at its PLT offset, loading the slot at got_slot whose
// relocation is record index; in executables also the entry's two records
// of the unloaded section.
bool elf32_arm_vxworks_write_plt_entry(obx *output, obx_link_info *info, elf32_arm_link_hash_table *htab,
                                       elf_link_hash_entry *h, obx_vma got_slot, obx_size_type index);

// An executable's PLT header and the first unloaded record, then every
// entry's records aimed at the GOT and PLT symbols.
bool elf32_arm_vxworks_finish_plt(obx *output, obx_link_info *info, elf32_arm_link_hash_table *htab);

}  // namespace obxlib

#endif
