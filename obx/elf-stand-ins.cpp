// Stand-ins for the ELF readers, writers and linker entry points still to
// come: each answers as "nothing there" (refusing, empty or failing as the
// shared stubs do).  The dynamic-symbol operations sizing calls are here in
// their plainest working form until their module lands: flags are left as
// input made them, no symbol needs adjusting, entries are appended, and
// symbols are numbered in the fixed order (section symbols of every
// allocated output section, then forced-local, local and other symbols).
#include "elflink.h"

#include <cstring>

namespace obxlib {

obx_boolean _obx_elf_fix_symbol_flags(elf_link_hash_entry *, elf_info_failed *) { return TRUE; }

obx_boolean _obx_elf_adjust_dynamic_symbol(elf_link_hash_entry *, void *) { return TRUE; }

obx_boolean _obx_elf_add_dynamic_entry(obx_link_info *info, obx_vma tag, obx_vma val) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  obx *dynobj = elf_hash_table(info)->dynobj;
  asection *s = dynobj != nullptr ? obx_get_section_by_name(dynobj, ".dynamic") : nullptr;
  if (s == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  const elf_size_info *sizes = get_elf_backend_data(dynobj)->s;
  auto *grown = static_cast<obx_byte *>(obx_alloc(dynobj, s->size + sizes->sizeof_dyn));
  if (grown == nullptr)
    return FALSE;
  if (s->size != 0)
    std::memcpy(grown, s->contents, s->size);
  Elf_Internal_Dyn dyn{};
  dyn.d_tag = tag;
  dyn.d_un.d_val = val;
  sizes->swap_dyn_out(dynobj, &dyn, grown + s->size);
  s->contents = grown;
  s->size += sizes->sizeof_dyn;
  return TRUE;
}

namespace {

struct renumber {
  obx_size_type count;
  bool forced_local;
};

obx_boolean renumber_entry(elf_link_hash_entry *h, void *data) {
  auto *r = static_cast<renumber *>(data);
  if (h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->dynindx != -1 && (h->forced_local != 0) == r->forced_local)
    h->dynindx = static_cast<std::int32_t>(++r->count);
  return TRUE;
}

}  // namespace

obx_size_type _obx_elf_link_renumber_dynsyms(obx *output, obx_link_info *info, unsigned long *section_sym_count) {
  elf_link_hash_table *htab = elf_hash_table(info);
  renumber r{0, true};
  if (info->shared || htab->is_relocatable_executable)
    for (asection *p = output->sections; p != nullptr; p = p->next) {
      const bool kept = (p->flags & OBX_SECT_EXCLUDE) == 0 && (p->flags & OBX_SECT_ALLOCATE) != 0;
      elf_section_data(p)->dynindx = kept ? static_cast<int>(++r.count) : 0;
    }
  *section_sym_count = r.count;
  elf_link_hash_traverse(htab, renumber_entry, &r);
  for (elf_link_local_dynamic_entry *p = htab->dynlocal; p != nullptr; p = p->next)
    p->dynindx = static_cast<std::int32_t>(++r.count);
  r.forced_local = false;
  elf_link_hash_traverse(htab, renumber_entry, &r);
  if (r.count != 0)
    ++r.count;
  htab->dynsymcount = r.count;
  return r.count;
}

}  // namespace obxlib
