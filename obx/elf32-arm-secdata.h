// The ARM back end's per-section data and the process-wide registry of the
// sections that carry it.
#ifndef OBX_ELF32_ARM_SECDATA_H
#define OBX_ELF32_ARM_SECDATA_H

#include "elf-obx.h"

namespace obxlib {

// One mapping symbol: where in the section, and 'a', 't' or 'd'.
struct elf32_elf_section_map {
  obx_vma vma;
  char type;
};
using elf32_arm_section_map = elf32_elf_section_map;

struct elf32_vfp11_erratum_list;

struct _arm_elf_section_data {
  obx_elf_section_data elf;
  unsigned int mapcount;
  unsigned int mapsize;
  elf32_arm_section_map *map;
  unsigned int erratumcount;
  elf32_vfp11_erratum_list *erratumlist;
};

inline _arm_elf_section_data *elf32_arm_section_data(const asection *section) {
  return static_cast<_arm_elf_section_data *>(section->used_by_obx);
}

// A node of the registry, newest first.  A section released without its
// descriptor closing (by a failed format probe) leaves its node behind until
// the descriptor closes; the section's number tells a later section made at
// the same address apart.
struct section_list {
  asection *sec;
  int id;
  section_list *next;
  section_list *prev;
  // The section's descriptor, kept here so that a record can be matched
  // without reading a section that may be gone, and the descriptor's other
  // nodes.
  const obx *owner;
  section_list *owner_next;
  section_list *owner_prev;
};

extern section_list *sections_with_arm_elf_section_data;

section_list *find_arm_elf_section_entry(const asection *section);
void unrecord_section_with_arm_elf_section_data(const asection *section);

// Closing a descriptor or freeing its cached information drops its sections
// from the registry.
obx_boolean elf32_arm_close_and_cleanup(obx *abx);
// The mapping-symbol map of a section: one entry appended, and every
// section's map read from a descriptor's local $a, $t and $d symbols.
void elf32_arm_section_map_add(asection *section, char type, obx_vma vma);
// Orders a map by address, equal addresses by type.
void elf32_arm_sort_section_map(elf32_arm_section_map *map, unsigned int mapcount);
void obx_elf32_arm_init_maps(obx *abx);
// $a, $t, $d and the other ARM special names.
obx_boolean elf32_arm_is_target_special_symbol(obx *abx, asymbol *symbol);
// Line lookup through the ARM vectors.
obx_boolean elf32_arm_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                        const char **filename, const char **functionname, unsigned int *line);
obx_boolean elf32_arm_find_inliner_info(obx *abx, const char **filename, const char **functionname,
                                        unsigned int *line);
obx_boolean elf32_arm_obx_free_cached_info(obx *abx);

}  // namespace obxlib

#endif
