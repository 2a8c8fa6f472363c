// The Symbian ARM back end's own steps. Its images go to a post-linker
// that reads the dynamic entries as file offsets, not addresses.
#include "elf32-arm-symbian.h"

#include "elf32-arm-dynamic.h"

#include <cstdint>
#include <cstring>

namespace obxlib {

namespace {

// Adapts the shared ARM link steps to Symbian output by setting the link table's flags and PLT
// sizes, then wrapping or replacing a few later steps. The begin-write and segment-map steps make
// their own change and hand on to the general ARM versions. A PLT entry and its dynamic relocation
// are written together, and the relocation supplies the entry's target at load time. Dynamic
// entries are filled from section file positions, so those must be settled before the entries are
// finished.
constexpr obx_size_type PLT_ENTRY_SIZE = 8;

// The file offset of the output section of that name, or none.
bool file_offset_of(obx *output, const char *name, obx_vma *offset) {
  const asection *s = obx_get_section_by_name(output, name);
  if (s == nullptr)
    return false;
  *offset = static_cast<obx_vma>(s->filepos);
  return true;
}

// Null means the tag is not tied to a section by name, and the caller then tries its relocation
// tags.
const char *offset_section_name(obx_vma tag) {
  switch (tag) {
  case DT_HASH:
    return ".hash";
  case DT_STRTAB:
    return ".dynstr";
  case DT_SYMTAB:
    return ".dynsym";
  case DT_VERSYM:
    return ".zyx.version";
  case DT_VERDEF:
    return ".zyx.version_d";
  case DT_VERNEED:
    return ".zyx.version_r";
  case DT_PLTGOT:
    return ".got";
  default:
    return nullptr;
  }
}

}  // namespace

obx_link_hash_table *elf32_arm_symbian_link_hash_table_create(obx *abx) {
  obx_link_hash_table *table = elf32_arm_link_hash_table_create(abx);
  if (table == nullptr)
    return nullptr;
  auto *htab = reinterpret_cast<elf32_arm_link_hash_table *>(table);
  htab->root.is_relocatable_executable = TRUE;
  // With no header, the PLT section holds nothing but entries and any Thumb stubs ahead of them.
  htab->plt_header_size = 0;
  htab->plt_entry_size = PLT_ENTRY_SIZE;
  htab->symbian_p = 1;
  htab->use_blx = 1;
  return table;
}

void elf32_arm_symbian_begin_write_processing(obx *abx, obx_link_info *info) {
  // Segments are not aligned to pages.
  abx->flags &= ~OBX_FILE_DEMAND_PAGED;
  elf32_arm_begin_write_processing(abx, info);
}

obx_boolean elf32_arm_symbian_modify_segment_map(obx *abx, obx_link_info *info) {
  // The dynamic section is not loaded, so layout made no segment for it.
  if (asection *dynamic = obx_get_section_by_name(abx, ".dynamic"); dynamic != nullptr) {
    elf_obj_tdata *tdata = elf_tdata(abx);
    bool found = false;
    for (const elf_segment_map *m = tdata->segment_map; m != nullptr && !found; m = m->next)
      found = m->p_type == PT_DYNAMIC;
    // A PT_DYNAMIC entry already in the map is kept, so running this step twice adds no second
    // one.
    if (!found) {
      elf_segment_map *m = _obx_elf_make_dynamic_segment(abx, dynamic);
      if (m == nullptr)
        return FALSE;
      m->next = tdata->segment_map;
      tdata->segment_map = m;
    }
  }
  // Runs last and also prepends, so a new exception index segment lands ahead of the dynamic one.
  return elf32_arm_modify_segment_map(abx, info);
}

bool elf32_arm_symbian_write_plt_entry(obx *output, elf32_arm_link_hash_table *htab, elf_link_hash_entry *h) {
  asection *splt = htab->splt;
  obx_byte *at = splt->contents + h->plt.offset;
  // An ARM load of pc from pc - 4. As pc reads 8 bytes ahead, the word loaded is the one at + 4,
  // which the relocation below fills.
  put_arm_insn(htab, output, 0xe51ff004, at);
  obx_put_32(output, 0, at + 4);
  // One record per entry, in any order: a Thumb stub's 4 reserved bytes
  // ahead of an entry would make an index from the entry's offset overrun
  // the section.
  const Elf_Internal_Rela rel = elf32_arm_dynamic_rel(elf32_arm_section_address(splt) + h->plt.offset + 4,
                                                      static_cast<unsigned long>(h->dynindx), R_ARM_GLOB_DAT);
  return elf32_arm_append_dynamic_reloc(output, htab, htab->srelplt, rel, 8955);
}

unsigned long elf32_arm_symbian_relative_symbol(obx_link_info *info, const asection *section) {
  const elf_link_hash_table *table = elf_hash_table(info);
  const asection *index = table->text_index_section;
  // A section going to writable output prefers the data index section; without one it falls back
  // to the text index section.
  if ((section->output_section->flags & OBX_SECT_READ_ONLY) == 0 && table->data_index_section != nullptr)
    index = table->data_index_section;
  if (index == nullptr) {
    obx_assert("elf32-arm", 4885);
    return 0;
  }
  return static_cast<unsigned long>(elf_section_data(index)->dynindx);
}

bool elf32_arm_symbian_finish_dynamic_entry(obx *output, const elf32_arm_link_hash_table *htab,
                                            Elf_Internal_Dyn *dyn) {
  if (const char *name = offset_section_name(dyn->d_tag); name != nullptr) {
    // A section absent from the output leaves the entry's value as it was, yet the tag still
    // counts as handled.
    file_offset_of(output, name, &dyn->d_un.d_ptr);
    return true;
  }
  switch (dyn->d_tag) {
  case DT_JMPREL:
    if (htab->srelplt == nullptr || htab->srelplt->output_section == nullptr) {
      obx_assert("elf32-arm", 9292);
      return true;
    }
    dyn->d_un.d_ptr = static_cast<obx_vma>(htab->srelplt->output_section->filepos) + htab->srelplt->output_offset;
    return true;
  case DT_REL:
  case DT_RELA:
  case DT_RELSZ:
  case DT_RELASZ: {
    const unsigned int type = dyn->d_tag == DT_REL || dyn->d_tag == DT_RELSZ ? SHT_REL : SHT_RELA;
    const bool size = dyn->d_tag == DT_RELSZ || dyn->d_tag == DT_RELASZ;
    bool any = false;
    obx_vma value = 0;
    for (const asection *s = output->sections; s != nullptr; s = s->next) {
      if (elf_section_type(s) != type)
        continue;
      const auto offset = static_cast<obx_vma>(s->filepos);
      // Sizes add up while offsets keep the lowest. With SHT_REL sections at 0x400 (size 0x20) and
      // 0x300 (size 0x10), DT_REL becomes 0x300 and DT_RELSZ 0x30.
      value = size ? value + s->size : (!any || offset < value ? offset : value);
      any = true;
    }
    // With no matching section a size becomes 0, but an offset entry keeps its old value.
    if (any || size)
      dyn->d_un.d_val = value;
    return true;
  }
  default:
    return false;
  }
}

}  // namespace obxlib
