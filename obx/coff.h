// The generic COFF family's records: what a COFF back end keeps for each
// section, and the comdat query the error handler and the duplicate-section
// rules ask of any descriptor.
#ifndef OBX_COFF_H
#define OBX_COFF_H

#include "libobx.h"

namespace obxlib {

struct internal_reloc;

// The comdat a COFF section belongs to: its name and the index of the
// symbol that names it.
struct coff_comdat_info {
  const char *name;
  long symbol;
};

// A COFF section's data, held in the section's used_by_obx.
struct coff_section_tdata {
  internal_reloc *relocs;
  obx_boolean keep_relocs;
  obx_byte *contents;
  obx_boolean keep_contents;
  obx_vma offset;
  unsigned int i;
  const char *function;
  coff_comdat_info *comdat;
  int line_base;
  void *stab_info;
  void *tdata;
};

inline coff_section_tdata *coff_section_data(const asection *section) {
  return static_cast<coff_section_tdata *>(section->used_by_obx);
}

// The comdat of a section of a COFF descriptor that carries COFF section
// data; null for every other section.
coff_comdat_info *obx_coff_get_comdat_section(const obx *abx, const asection *section);

}  // namespace obxlib

#endif
