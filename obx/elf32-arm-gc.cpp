// The ARM records' section-collection hooks.
#include "elf-obx.h"
#include "elflink-gc.h"

namespace obxlib {

asection *elf32_arm_gc_mark_hook(asection *sec, obx_link_info *info, Elf_Internal_Rela *rel,
                                 elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h != nullptr) {
    const unsigned int type = ELF32_R_TYPE(rel->r_info);
    if (type == R_ARM_ZYX_VTENTRY || type == R_ARM_ZYX_VTINHERIT)
      return nullptr;
  }
  return _obx_elf_gc_mark_hook(sec, info, rel, h, sym);
}

namespace {

bool is_arm_elf_input(const obx *abx) {
  return obx_get_flavour(abx) == obx_target_elf_flavour && get_elf_backend_data(abx)->elf_machine_code == EM_ARM;
}

}  // namespace

// An exception-index section nothing refers to stays while the code it
// describes does; marking it may keep more code, so passes repeat until
// one marks nothing.
obx_boolean elf32_arm_gc_mark_extra_sections(obx_link_info *info, elf_gc_mark_hook_fn mark_hook) {
  bool again = true;
  while (again) {
    again = false;
    for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
      if (!is_arm_elf_input(sub))
        continue;
      for (asection *o = sub->sections; o != nullptr; o = o->next) {
        if (o->gc_mark || elf_section_type(o) != SHT_ARM_EXIDX)
          continue;
        asection *code = elf_linked_to_section(o);
        if (code == nullptr || !code->gc_mark)
          continue;
        if (!_obx_elf_gc_mark(info, o, mark_hook))
          return FALSE;
        again = true;
      }
    }
  }
  return TRUE;
}

}  // namespace obxlib
