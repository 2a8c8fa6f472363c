// Line lookup from DWARF version 2 debugging information: nearest line,
// find line and the inliner chain, with the per-descriptor state (the stash)
// kept in a slot the caller owns.
#ifndef OBX_DWARF2_H
#define OBX_DWARF2_H

#include "obx.h"

namespace obxlib {

struct dwarf2_debug;

obx_boolean _obx_dwarf2_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                          const char **filename, const char **functionname, unsigned int *line,
                                          unsigned int addr_size, dwarf2_debug **pinfo);
obx_boolean _obx_dwarf2_find_line(obx *abx, asymbol **symbols, asymbol *symbol, const char **filename,
                                  unsigned int *line, unsigned int addr_size, dwarf2_debug **pinfo);
obx_boolean _obx_dwarf2_find_inliner_info(obx *abx, const char **filename, const char **functionname,
                                          unsigned int *line, dwarf2_debug **pinfo);
void _obx_dwarf2_cleanup_debug_info(obx *abx);
// Frees the heap buffers of the state kept in *pinfo and clears the slot.
void _obx_dwarf2_cleanup_stash(dwarf2_debug **pinfo);

}  // namespace obxlib

#endif
