// The table of link-once sections a link has kept, by name, and the
// duplicate rule of the vectors that link through the generic linker.
#include "coff.h"
#include "genlink.h"

#include <cstring>

namespace obxlib {

namespace {

// Maps the name of each link-once section to the sections kept under it, so that a later duplicate
// can be dropped in favour of one already there. The generic rule looks the name up, which makes
// an empty entry at first sight, walks the entry's chain for a match, and then either discards the
// new section or pushes it onto the chain. The table is a single object shared by these functions:
// init has to run before a lookup, insertion or traversal, and free ends the life of the entries
// and chain nodes allocated from it.
obx_hash_table already_linked_table;

obx_hash_entry *already_linked_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(obx_section_already_linked_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = obx_hash_newfunc(entry, table, name);
  if (entry != nullptr)
    reinterpret_cast<obx_section_already_linked_hash_entry *>(entry)->entry = nullptr;
  return entry;
}

struct already_linked_closure {
  obx_boolean (*func)(obx_section_already_linked_hash_entry *, void *);
  void *info;
};

obx_boolean visit_already_linked(obx_hash_entry *entry, void *closure) {
  auto *c = static_cast<already_linked_closure *>(closure);
  return c->func(reinterpret_cast<obx_section_already_linked_hash_entry *>(entry), c->info);
}

// Whether a kept section stands for sec: never a group section; two COFF
// comdat sections only under one comdat name; otherwise no comdat section.
bool is_same_section(obx *abx, const asection *sec, const asection *kept) {
  if ((kept->flags & OBX_SECT_GROUP) != 0)
    return false;
  const coff_comdat_info *kept_comdat = obx_coff_get_comdat_section(kept->owner, kept);
  if (abx->xvec->flavour == obx_target_coff_flavour) {
    const coff_comdat_info *comdat = obx_coff_get_comdat_section(abx, sec);
    // If either side has no comdat record, the section name that led to this chain is enough. Two
    // records must also agree on the comdat name, since different comdats can share one section
    // name.
    return comdat == nullptr || kept_comdat == nullptr || std::strcmp(comdat->name, kept_comdat->name) == 0;
  }
  return kept_comdat == nullptr;
}

}  // namespace

obx_boolean obx_section_already_linked_table_init() {
  return obx_hash_table_init_n(&already_linked_table, already_linked_newfunc,
                               sizeof(obx_section_already_linked_hash_entry), 42);
}

obx_section_already_linked_hash_entry *obx_section_already_linked_table_lookup(const char *name) {
  // A missing name is created with an empty chain. It is not copied, so the string must live as
  // long as the table.
  return reinterpret_cast<obx_section_already_linked_hash_entry *>(
      obx_hash_lookup(&already_linked_table, name, TRUE, FALSE));
}

obx_boolean obx_section_already_linked_table_insert(obx_section_already_linked_hash_entry *already_linked_list,
                                                    asection *sec) {
  auto *l = static_cast<obx_section_already_linked *>(
      obx_hash_allocate(&already_linked_table, sizeof(obx_section_already_linked)));
  if (l == nullptr)
    return FALSE;
  l->sec = sec;
  // New nodes go to the front, so a walk meets the latest kept section first.
  l->next = already_linked_list->entry;
  already_linked_list->entry = l;
  return TRUE;
}

void obx_section_already_linked_table_traverse(
    obx_boolean (*func)(obx_section_already_linked_hash_entry *, void *), void *info) {
  already_linked_closure closure = {func, info};
  obx_hash_traverse(&already_linked_table, visit_already_linked, &closure);
}

void obx_section_already_linked_table_free() { obx_hash_table_free(&already_linked_table); }

void _obx_generic_section_already_linked(obx *abx, asection *sec, obx_link_info *info) {
  if ((sec->flags & OBX_SECT_LINK_ONCE) == 0)
    return;
  obx_section_already_linked_hash_entry *already_linked_list = obx_section_already_linked_table_lookup(sec->name);
  if (already_linked_list != nullptr) {
    for (obx_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next) {
      if (!is_same_section(abx, sec, l->sec))
        continue;
      switch (sec->flags & OBX_SECT_LINK_DUPLICATES) {
        case OBX_SECT_LINK_DUPLICATES_ONE_ONLY:
          _obx_error_handler(_("%B: warning: ignoring duplicate section `%A'\n"), abx, sec);
          break;
        case OBX_SECT_LINK_DUPLICATES_SAME_SIZE:
        case OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS:
          // Contents are not compared: a size that differs is all that is told.
          if (sec->size != l->sec->size)
            _obx_error_handler(_("%B: warning: duplicate section `%A' has different size\n"), abx, sec);
          break;
        default:
          break;
      }
      // The duplicate is sent to the absolute section instead of an output section of its own, and
      // kept_section records its replacement. It does not join the chain, and the first match ends
      // the search.
      sec->output_section = obx_abs_section;
      sec->kept_section = l->sec;
      return;
    }
    // Reached when the chain is empty or nothing in it matches, so this section is itself kept.
    if (obx_section_already_linked_table_insert(already_linked_list, sec))
      return;
  }
  // Reached when the lookup or the insertion failed.
  info->callbacks->einfo(_("%F%P: already_linked_table: %E"));
}

}  // namespace obxlib
