// ARM relocation kinds that encode their value into instruction immediates:
// ARM and Thumb move-wide pairs, Thumb-2 add and load immediates, the short
// Thumb jumps, the group kinds that split an offset over ADD/SUB and
// load/store instructions, and the local thread-local offsets.
#ifndef OBX_ELF32_ARM_IMM_H
#define OBX_ELF32_ARM_IMM_H

#include "elf32-arm-relocate.h"

namespace obxlib {

// True for the kinds elf32_arm_imm_relocate computes.
bool elf32_arm_imm_kind(unsigned int r_type);
// Computes and writes one relocation of such a kind.  With REL relocations
// each kind reads its addend from its own fields; the thread-local kinds
// take r_addend through the library's final-link relocation.  A field that
// does not lie whole inside the section gives outofrange and writes nothing.
obx_reloc_status_type elf32_arm_imm_relocate(const elf32_arm_reloc_input &r);
// A local-exec offset in a shared link: reported, and relocating the
// section fails.
bool elf32_arm_imm_refuses_section(const elf32_arm_reloc_input &r);

// The ARM rotated-immediate encoding of group n of value, leaving in
// *residual what the groups 0 to n do not take.
obx_vma calculate_group_reloc_mask(obx_vma value, int n, obx_vma *residual);
// Base of the thread-local offsets: the link's thread-local section's
// address, 0 without one.
obx_vma dtpoff_base(obx_link_info *info);
// Offset from the thread pointer, past the 8-byte control block rounded
// up to the thread-local section's alignment; 0 without that section.
obx_vma tpoff(obx_link_info *info, obx_vma address);

}  // namespace obxlib

#endif
