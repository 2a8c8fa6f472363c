// ARM dynamic linking: the hooks that count what relocations need (PLT
// entries, GOT entries, copy and dynamic relocations), size the
// linker-made sections and write the PLT, the GOT and the dynamic
// relocations; and the PLT and dynamic-relocation forms of the word and
// branch kinds.
#ifndef OBX_ELF32_ARM_DYNAMIC_H
#define OBX_ELF32_ARM_DYNAMIC_H

#include "elf32-arm-relocate.h"

namespace obxlib {

obx_boolean elf32_arm_create_dynamic_sections(obx *dynobj, obx_link_info *info);
void elf32_arm_copy_indirect_symbol(obx_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind);
obx_boolean elf32_arm_check_relocs(obx *abx, obx_link_info *info, asection *section, const Elf_Internal_Rela *relocs);
// Undoes the counts of the relocation scan for a section collection removes.
obx_boolean elf32_arm_gc_sweep_hook(obx *abx, obx_link_info *info, asection *section, const Elf_Internal_Rela *relocs);
obx_boolean elf32_arm_adjust_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h);
obx_boolean elf32_arm_size_dynamic_sections(obx *output, obx_link_info *info);
obx_boolean elf32_arm_finish_dynamic_symbol(obx *output, obx_link_info *info, elf_link_hash_entry *h,
                                            Elf_Internal_Sym *sym);
obx_boolean elf32_arm_finish_dynamic_sections(obx *output, obx_link_info *info);
// Writes the export stubs of exported Thumb functions, when BLX may not be
// used, as writing begins.
void elf32_arm_begin_write_processing(obx *abx, obx_link_info *info);

// The symbol's PLT entry has the 4-byte Thumb stub ahead of it: Thumb
// code jumps to it (always through the stub) or calls it (through the stub
// unless the call becomes a BLX).
bool elf32_arm_plt_has_thumb_stub(const elf32_arm_link_hash_entry *eh);

// The address of the PLT entry of a relocation's global target, or all ones
// when it has none.
obx_vma elf32_arm_plt_entry_address(const elf32_arm_reloc_input &r);

// The size of one dynamic relocation record: REL or RELA.
inline obx_size_type elf32_arm_reloc_size(const elf32_arm_link_hash_table *htab) { return htab->use_rel ? 8 : 12; }
inline obx_vma elf32_arm_section_address(const asection *s) { return s->output_section->vma + s->output_offset; }
Elf_Internal_Rela elf32_arm_dynamic_rel(obx_vma offset, unsigned long symbol, unsigned int type, obx_vma addend = 0);
// Writes record index of a dynamic relocation section; a missing section or
// a record past its end is the assertion of line and writes nothing.
bool elf32_arm_put_dynamic_reloc(obx *output, const elf32_arm_link_hash_table *htab, asection *s, obx_size_type index,
                                 const Elf_Internal_Rela &rel, int line);
// Writes the relocation at the section's next record and counts it; a
// missing or full section is an assertion and false.
bool elf32_arm_append_dynamic_reloc(obx *output, const elf32_arm_link_hash_table *htab, asection *s,
                                    const Elf_Internal_Rela &rel, int line);

// The PLT and dynamic-relocation forms of the word and branch kinds: true
// when they decided the relocation (its outcome in *status); false when the
// ordinary computation follows.
bool elf32_arm_dynamic_word(const elf32_arm_reloc_input &r, obx_reloc_status_type *status);

}  // namespace obxlib

#endif
