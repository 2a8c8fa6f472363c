// The ELF string table under construction: strings added once each and
// counted while the layout is open; finalising keeps the referenced ones and
// lets a string that ends another share its bytes.
#ifndef OBX_ELF_STRTAB_H
#define OBX_ELF_STRTAB_H

#include "libobx.h"

namespace obxlib {

struct elf_strtab_hash_entry {
  obx_hash_entry root;
  // Length with its NUL; 0 when not emitted; negated when merged into a longer string.
  int len;
  unsigned int refcount;
  union {
    // The string index, then after finalising the byte offset.
    obx_size_type index;
    elf_strtab_hash_entry *suffix;
  } u;
};

struct elf_strtab_hash {
  obx_hash_table table;
  obx_size_type size;
  obx_size_type alloced;
  obx_size_type sec_size;
  elf_strtab_hash_entry **array;
};

inline constexpr obx_size_type elf_strtab_failed = static_cast<obx_size_type>(-1);

elf_strtab_hash *_obx_elf_strtab_init();
void _obx_elf_strtab_free(elf_strtab_hash *table);
obx_size_type _obx_elf_strtab_add(elf_strtab_hash *table, const char *string, obx_boolean copy);
void _obx_elf_strtab_addref(elf_strtab_hash *table, obx_size_type index);
void _obx_elf_strtab_delref(elf_strtab_hash *table, obx_size_type index);
void _obx_elf_strtab_clear_all_refs(elf_strtab_hash *table);
obx_size_type _obx_elf_strtab_size(elf_strtab_hash *table);
obx_size_type _obx_elf_strtab_offset(elf_strtab_hash *table, obx_size_type index);
obx_boolean _obx_elf_strtab_emit(obx *abx, elf_strtab_hash *table);
void _obx_elf_strtab_finalize(elf_strtab_hash *table);

}  // namespace obxlib

#endif
