// The link side of symbol versions: the caller's version nodes, exporting,
// assigning a node to every regular definition, the versions needed from
// shared libraries, and the version-definition and version-reference
// sections of the output.
#ifndef OBX_ELFLINK_VERSIONS_H
#define OBX_ELFLINK_VERSIONS_H

#include "elflink.h"

namespace obxlib {

struct obx_elf_version_deps {
  obx_elf_version_deps *next;
  obx_elf_version_tree *version_needed;
};

struct obx_elf_version_tree {
  obx_elf_version_tree *next;
  const char *name;
  // 0 for the anonymous node, which can only come first.
  unsigned int vernum;
  obx_elf_version_expr_head globals;
  obx_elf_version_expr_head locals;
  obx_elf_version_deps *deps;
  // The name's dynamic string index, all ones until set.
  unsigned int name_indx;
  int used;
  // The next expression of head after prev (or its first, with none) that
  // matches name; none when no more match.
  obx_elf_version_expr *(*match)(obx_elf_version_expr_head *head, obx_elf_version_expr *prev, const char *name);
};

struct elf_assign_sym_version_info {
  obx *output_obx;
  obx_link_info *info;
  obx_elf_version_tree *verdefs;
  obx_boolean failed;
};

struct elf_find_verdep_info {
  obx *output_obx;
  obx_link_info *info;
  unsigned int vers;
  obx_boolean failed;
};

obx_boolean _obx_elf_export_symbol(elf_link_hash_entry *h, void *data);
obx_boolean _obx_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data);
obx_boolean _obx_elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data);

// Marks the global expressions that name a definition symbol@version.
void _obx_elf_mark_defined_versions(obx_link_info *info, obx_elf_version_tree *verdefs);
// Reports each global expression that neither names a definition nor
// served as one; false when any was reported (unless the link allows it).
obx_boolean _obx_elf_check_undefined_versions(obx_link_info *info, obx_elf_version_tree *verdefs);

// Builds ".zyx.version_d" in the dynamic object and appends its dynamic
// entries; soname is the DT_SONAME text (soname_indx its string), or none.
obx_boolean _obx_elf_size_version_definitions(obx *output, obx_link_info *info, obx_elf_version_tree *verdefs,
                                              const char *soname, obx_size_type soname_indx);
// Collects the versions needed from shared libraries into ".zyx.version_r"
// and appends its dynamic entries.
obx_boolean _obx_elf_size_version_references(obx *output, obx_link_info *info);

}  // namespace obxlib

#endif
