// The ARM relocation kinds that go through the global offset table: GOT
// offsets and bases, GOT entries, and the thread-local GOT entries.
#ifndef OBX_ELF32_ARM_GOT_H
#define OBX_ELF32_ARM_GOT_H

#include "elf32-arm-relocate.h"

namespace obxlib {

// True for the kinds elf32_arm_got_relocate computes.
bool elf32_arm_got_kind(unsigned int r_type);
// Computes and writes one such relocation: the GOT entry is filled on first
// use, by the link or through a dynamic relocation.  A link without a GOT
// gives notsupported; a GOT word or dynamic relocation that has no room
// fails the section.
obx_reloc_status_type elf32_arm_got_relocate(const elf32_arm_reloc_input &r);

}  // namespace obxlib

#endif
