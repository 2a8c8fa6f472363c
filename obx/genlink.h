// The generic linker's symbol table, its symbol input and archive scan, and
// the link operations that every target vector shares.
#ifndef OBX_GENLINK_H
#define OBX_GENLINK_H

#include "libobx.h"

#include <obxlink.h>

namespace obxlib {

struct generic_link_hash_entry {
  obx_link_hash_entry root;
  // The symbol has been put into the output symbol table.
  obx_boolean written;
  // The input symbol saved for the output, or none.
  asymbol *sym;
};
static_assert(offsetof(generic_link_hash_entry, root) == 0);

struct generic_link_hash_table {
  obx_link_hash_table root;
};
static_assert(offsetof(generic_link_hash_table, root) == 0);

inline generic_link_hash_entry *_obx_generic_link_hash_lookup(generic_link_hash_table *table, const char *name,
                                                              obx_boolean create, obx_boolean copy,
                                                              obx_boolean follow) {
  return reinterpret_cast<generic_link_hash_entry *>(
      obx_link_hash_lookup(&table->root, name, create, copy, follow));
}

// ---------------------------------------------------------------- the link hash table

obx_hash_entry *_obx_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name);
obx_boolean _obx_link_hash_table_init(obx_link_hash_table *table, obx *abx,
                                      obx_hash_entry *(*newfunc)(obx_hash_entry *, obx_hash_table *,
                                                                 const char *),
                                      unsigned int entsize);
obx_hash_entry *_obx_generic_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name);
unsigned int _obx_count_link_order_relocs(obx_link_order *link_order);
void _obx_generic_link_just_syms(asection *section, obx_link_info *info);

// ---------------------------------------------------------------- symbol input

obx_boolean _obx_generic_link_add_one_symbol(obx_link_info *info, obx *abx, const char *name, flagword flags,
                                             asection *section, obx_vma value, const char *string,
                                             obx_boolean copy, obx_boolean collect,
                                             obx_link_hash_entry **hashp);
obx_boolean _obx_generic_link_add_symbols_collect(obx *abx, obx_link_info *info);
obx_boolean _obx_generic_link_add_archive_symbols(obx *abx, obx_link_info *info,
                                                  obx_boolean (*checkfn)(obx *, obx_link_info *, obx_boolean *));
// Whether an input symbol takes part in the link's symbol table: global,
// weak, indirect, warning or constructor, or in an undefined, common or
// indirect section.
bool generic_link_symbol_takes_part(const asymbol *p);
// Reads a descriptor's canonical symbols once into outsymbols and symcount.
obx_boolean generic_link_read_symbols(obx *abx);
// The descriptor to name for an entry, or none.
obx *hash_entry_obx(obx_link_hash_entry *entry);

// ---------------------------------------------------------------- the final link

// What the walk that writes global symbols carries; failed says it stopped
// on an error.
struct generic_write_global_symbol_info {
  obx_link_info *info;
  obx *output_obx;
  std::size_t *psymalloc;
  obx_boolean failed;
};

// Appends a symbol to the output's array, growing it from 124 entries by
// doubling; none appends the closing empty slot without counting it.
obx_boolean generic_add_output_symbol(obx *output_obx, std::size_t *psymalloc, asymbol *sym);
obx_boolean _obx_generic_link_output_symbols(obx *output_obx, obx *input_obx, obx_link_info *info,
                                             std::size_t *psymalloc);
obx_boolean _obx_generic_link_write_global_symbol(generic_link_hash_entry *h, void *data);
void set_symbol_from_hash(asymbol *sym, obx_link_hash_entry *h);
obx_boolean _obx_generic_reloc_link_order(obx *abx, obx_link_info *info, asection *sec,
                                          obx_link_order *link_order);
obx_boolean default_indirect_link_order(obx *output_obx, obx_link_info *info, asection *output_section,
                                        obx_link_order *link_order, obx_boolean generic_linker);
obx_boolean _obx_default_link_order(obx *abx, obx_link_info *info, asection *sec, obx_link_order *link_order);
// Moves the symbols of output sections excluded and unlinked from the output
// to the nearest kept section.
void _obx_fix_excluded_sec_syms(obx *outbx, obx_link_info *info);

}  // namespace obxlib

#endif
