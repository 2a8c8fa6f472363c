// The VxWorks ARM back end's own steps: its link table, PLT forms, the
// unloaded copy of an executable's PLT relocations and its final write.
#include "elf32-arm-vxworks.h"

#include "elf-vxworks.h"
#include "elf32-arm-dynamic.h"

#include <cstdint>

namespace obxlib {

namespace {

using u32 = std::uint32_t;

// Four words: three instructions and the GOT address that elf32_arm_vxworks_finish_plt stores at
// offset 12.
constexpr obx_size_type EXECUTABLE_PLT_HEADER_SIZE = 16;
// Six words in both the shared and the executable form. The entry writer fills offsets 0 to 20, so
// this size and those offsets must change together.
constexpr obx_size_type PLT_ENTRY_SIZE = 24;

// The output symbol index of a linkage symbol, 0 while it has none.
unsigned long output_index(const elf_link_hash_entry *h) {
  // In ELF, symbol index 0 means no symbol, so a record built from this result is still well
  // formed.
  return h != nullptr && h->indx > 0 ? static_cast<unsigned long>(h->indx) : 0;
}

}  // namespace

// Builds the ordinary ARM table and then switches it to RELA records and the VxWorks PLT. Both
// fields have to be set before any dynamic section is sized, because the record size is taken from
// the table.
obx_link_hash_table *elf32_arm_vxworks_link_hash_table_create(obx *abx) {
  obx_link_hash_table *table = elf32_arm_link_hash_table_create(abx);
  if (table == nullptr)
    return nullptr;
  auto *htab = reinterpret_cast<elf32_arm_link_hash_table *>(table);
  htab->use_rel = 0;
  htab->vxworks_p = 1;
  return table;
}

// This replaces the ARM hook in the VxWorks back-end record, so it has to call the ARM step itself
// before the VxWorks one.
void elf32_arm_vxworks_final_write_processing(obx *abx, obx_boolean linker) {
  elf32_arm_final_write_processing(abx, linker);
  elf_vxworks_final_write_processing(abx, linker);
}

bool elf32_arm_vxworks_create_dynamic_sections(obx *dynobj, obx_link_info *info, elf32_arm_link_hash_table *htab) {
  // The call fills htab->srelplt2 through the pointer. On failure the PLT sizes below are left as
  // they were.
  if (!elf_vxworks_create_dynamic_sections(dynobj, info, &htab->srelplt2))
    return false;
  // With no header in a shared object, the later header step returns early for one.
  htab->plt_header_size = info->shared ? 0 : EXECUTABLE_PLT_HEADER_SIZE;
  htab->plt_entry_size = PLT_ENTRY_SIZE;
  return true;
}

// An entry has two halves of 12 bytes, each ending in a data word: the slot's address or GOT
// offset at 8, and the relocation offset at 20. Instructions go through put_arm_insn and data
// words through obx_put_32, so keep each word on its own path.
bool elf32_arm_vxworks_write_plt_entry(obx *output, obx_link_info *info, elf32_arm_link_hash_table *htab,
                                       elf_link_hash_entry *h, obx_vma got_slot, obx_size_type index) {
  asection *splt = htab->splt;
  const obx_vma offset = h->plt.offset;
  obx_byte *at = splt->contents + offset;
  // This is a byte offset into the PLT relocations, not an index: with 12-byte RELA records, index
  // 2 gives 24.
  const auto relocation_offset = static_cast<u32>(index * elf32_arm_reloc_size(htab));
  put_arm_insn(htab, output, 0xe59fc000, at);
  if (info->shared) {
    // The slot is found from the GOT base the loader keeps in r9.
    const obx_vma got_base = htab->sgotplt->output_section->vma;
    put_arm_insn(htab, output, 0xe79cf009, at + 4);
    obx_put_32(output, got_slot - got_base, at + 8);
    put_arm_insn(htab, output, 0xe59fc000, at + 12);
    put_arm_insn(htab, output, 0xe599f008, at + 16);
    obx_put_32(output, relocation_offset, at + 20);
    return true;
  }
  put_arm_insn(htab, output, 0xe59cf000, at + 4);
  obx_put_32(output, got_slot, at + 8);
  // The second half starts here. Its branch sits at offset + 16 and counts in words from offset +
  // 24, so an entry at offset 16 gives -(40 >> 2) = -10, stored as 0xfffff6 in 24 bits.
  put_arm_insn(htab, output, 0xe59fc000, at + 12);
  // A branch back to the header, from 8 bytes past this instruction.
  put_arm_insn(htab, output, 0xea000000 | (static_cast<u32>(-((offset + PLT_ENTRY_SIZE) >> 2)) & 0xffffff), at + 16);
  obx_put_32(output, relocation_offset, at + 20);

  const elf_link_hash_table *table = &htab->root;
  // Record 0 belongs to the header, and each entry owns the two after its predecessors': index 0
  // takes 1 and 2, index 3 takes 7 and 8.
  const obx_size_type record = 1 + 2 * index;
  const obx_vma entry = elf32_arm_section_address(splt) + offset;
  const auto got_offset = static_cast<obx_vma>(reinterpret_cast<elf32_arm_link_hash_entry *>(h)->plt_got_offset);
  // The first record relocates the entry's word at 8 against the GOT symbol, the second the GOT
  // slot itself against the PLT symbol. The second is not attempted when the first fails.
  return elf32_arm_put_dynamic_reloc(output, htab, htab->srelplt2, record,
                                     elf32_arm_dynamic_rel(entry + 8, output_index(table->hgot), R_ARM_ABS32,
                                                           got_offset),
                                     8955) &&
         elf32_arm_put_dynamic_reloc(output, htab, htab->srelplt2, record + 1,
                                     elf32_arm_dynamic_rel(got_slot, output_index(table->hplt), R_ARM_ABS32), 8955);
}

// Run this after the entries are written, since it reads their records back. A shared object or a
// PLT without room for its header returns true untouched.
bool elf32_arm_vxworks_finish_plt(obx *output, obx_link_info *info, elf32_arm_link_hash_table *htab) {
  asection *splt = htab->splt;
  asection *srelplt2 = htab->srelplt2;
  if (info->shared || splt->size < EXECUTABLE_PLT_HEADER_SIZE || splt->contents == nullptr ||
      htab->sgotplt == nullptr)
    return true;
  const obx_vma got = elf32_arm_section_address(htab->sgotplt);
  const obx_vma header = elf32_arm_section_address(splt);
  obx_byte *at = splt->contents;
  put_arm_insn(htab, output, 0xe52dc008, at);
  put_arm_insn(htab, output, 0xe59fc000, at + 4);
  put_arm_insn(htab, output, 0xe59cf008, at + 8);
  obx_put_32(output, got, at + 12);
  const unsigned long got_symbol = output_index(htab->root.hgot);
  // Record 0 covers the GOT address just stored at header + 12.
  if (!elf32_arm_put_dynamic_reloc(output, htab, srelplt2, 0,
                                   elf32_arm_dynamic_rel(header + 12, got_symbol, R_ARM_ABS32), 9243))
    return false;
  // The output symbol indices were not all known when the entries were
  // written.
  const elf_backend_data *bed = get_elf_backend_data(output);
  const obx_size_type size = elf32_arm_reloc_size(htab);
  const unsigned long plt_symbol = output_index(htab->root.hplt);
  // Only whole records are visited, starting after the header's: 60 bytes of 12-byte records give
  // i from 1 to 4.
  for (obx_size_type i = 1; (i + 1) * size <= srelplt2->size; ++i) {
    obx_byte *record = srelplt2->contents + i * size;
    Elf_Internal_Rela rel;
    bed->s->swap_reloca_in(output, record, &rel);
    // Odd records name the GOT symbol and even ones the PLT symbol, matching 1 + 2 * index in the
    // entry writer. Offset, type and addend survive from the record read in.
    rel.r_info = ELF32_R_INFO(i % 2 == 1 ? got_symbol : plt_symbol, ELF32_R_TYPE(rel.r_info));
    bed->s->swap_reloca_out(output, &rel, record);
  }
  return true;
}

}  // namespace obxlib
