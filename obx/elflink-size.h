// Sizing an ELF link's dynamic sections, after every input is added and
// before the output is laid out: first the stack flags, the symbol passes
// and the dynamic entries; then the dynamic symbols, the hash sections and
// the dynamic strings.  Also the just-symbols and section-merging slots.
#ifndef OBX_ELFLINK_SIZE_H
#define OBX_ELFLINK_SIZE_H

#include "elflink-versions.h"

namespace obxlib {

// auxiliary_filters ends with none (or is none); *sinterpptr receives the
// dynamic object's ".interp".
obx_boolean obx_elf_size_dynamic_sections(obx *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *const *auxiliary_filters,
                                          obx_link_info *info, asection **sinterpptr,
                                          obx_elf_version_tree *verdefs);
obx_boolean obx_elf_size_dynsym_hash_dynstr(obx *output, obx_link_info *info);

void _obx_elf_link_just_syms(asection *section, obx_link_info *info);
obx_boolean _obx_elf_merge_sections(obx *output, obx_link_info *info);

}  // namespace obxlib

#endif
