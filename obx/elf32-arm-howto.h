// ARM relocation kinds: their descriptions and lookups by ELF type,
// generic code and name.
#ifndef OBX_ELF32_ARM_HOWTO_H
#define OBX_ELF32_ARM_HOWTO_H

#include "elf-obx.h"

#include <elf/arm.h>

namespace obxlib {

// Types 0 to 111 (rows 90 to 93 and 99 empty) and 252 to 255.
extern const reloc_howto_type elf32_arm_howto_table_1[112];
extern const reloc_howto_type elf32_arm_howto_table_2[4];

// The description of an ARM type, or null for a type without one.
const reloc_howto_type *elf32_arm_howto_from_type(unsigned int r_type);
// The relocation reader's hook: the kind from the low 8 bits of r_info.
void elf32_arm_info_to_howto(obx *abx, arelent *out_reloc, Elf_Internal_Rela *elf_reloc);
const reloc_howto_type *elf32_arm_reloc_type_lookup(obx *abx, obx_reloc_code_real_type code);
// Ignores case; rows without a name never match.
const reloc_howto_type *elf32_arm_reloc_name_lookup(obx *abx, const char *r_name);

}  // namespace obxlib

#endif
