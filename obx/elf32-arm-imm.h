// ARM relocation kinds that encode their value into instruction immediates:
// ARM and Thumb move-wide pairs, Thumb-2 add and load immediates, the short
// Thumb jumps, the group kinds that split an offset over ADD/SUB and
// load/store instructions, and the local thread-local offsets.
#ifndef OBX_ELF32_ARM_IMM_H
#define OBX_ELF32_ARM_IMM_H

#include "elf-obx.h"

namespace obxlib {

// One relocation site with everything its computation needs.  The addend
// is r_addend: with REL relocations (use_rel) the kinds here read their
// own addend from the instruction, and the thread-local kinds take the
// field's addend through the library's final-link relocation.
struct elf32_arm_imm_site {
  const reloc_howto_type *howto;
  obx *input;
  asection *section;
  obx_byte *contents;
  obx_size_type size;  // bytes of contents
  obx_vma offset;      // r_offset
  obx_vma value;       // S, without the Thumb bit
  obx_vma addend;      // r_addend
  obx_vma place;       // P
  bool use_rel;
  bool thumb_function;
  bool has_plt;        // THM_JUMP19 then aims at the entry's Thumb stub
  obx_vma plt_entry;
  obx_link_info *info;
};

struct elf32_arm_imm_result {
  obx_reloc_status_type status;
  // The problem was reported and relocating the section fails.
  bool section_failed;
};

// True for the kinds elf32_arm_imm_relocate computes.
bool elf32_arm_imm_kind(unsigned int r_type);
// Computes and writes one relocation of such a kind.  A field that does not
// lie whole inside the contents gives outofrange and writes nothing.
elf32_arm_imm_result elf32_arm_imm_relocate(const elf32_arm_imm_site &site);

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
