// One ARM relocation as its computation sees it: every input gathered in
// one plain record, so that the computation of a kind may live in the file
// of its kinds.
#ifndef OBX_ELF32_ARM_RELOCATE_H
#define OBX_ELF32_ARM_RELOCATE_H

#include "elf32-arm-link.h"

namespace obxlib {

struct elf32_arm_reloc_input {
  const reloc_howto_type *howto;
  // The type after TARGET1/TARGET2 mapping.
  unsigned int r_type;
  obx *input;
  obx *output;
  asection *section;
  obx_byte *contents;
  // Section-relative offset of the field; the field lies inside contents.
  obx_vma offset;
  // S (without the Thumb bit), A as the record or instruction gives it
  // (RELA: r_addend; REL: 0, each kind reads its own field), and P.
  obx_vma value;
  obx_vma addend;
  obx_vma place;
  // REL relocations: the addend is in the field.
  bool use_rel;
  // The target is a Thumb function (STT_ARM_TFUNC).
  bool thumb_function;
  // The target's symbol type.
  int sym_type;
  obx_link_info *info;
  elf32_arm_link_hash_table *globals;
  asection *sym_sec;
  const char *sym_name;
  // The global target, or null for a local one.
  elf_link_hash_entry *h;
  unsigned long r_symndx;
  Elf_Internal_Rela *rel;
  // Set when the relocation proves resolved at run time (a dynamic
  // relocation or PLT entry takes it), and when the section must fail.
  bool *unresolved;
  bool *failed;
};

// Computes and writes one relocation; dangerous outcomes leave their text
// in *error_message.
obx_reloc_status_type elf32_arm_final_link_relocate(const elf32_arm_reloc_input &r, const char **error_message);

// Moves a section-symbol relocation's in-place addend by increment
// (relocatable links).
void arm_add_to_rel(obx *abx, obx_byte *address, const reloc_howto_type *howto, obx_signed_vma increment);

// The number of bytes a kind's field spans.
obx_size_type arm_reloc_field_size(const reloc_howto_type *howto);

}  // namespace obxlib

#endif
