// Line lookup from DWARF version 1 debugging information (".debug" and
// ".line"), its state kept in the descriptor's ELF data.
#ifndef OBX_DWARF1_H
#define OBX_DWARF1_H

#include "obx.h"

namespace obxlib {

obx_boolean _obx_dwarf1_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                          const char **filename, const char **functionname, unsigned int *line);

}  // namespace obxlib

#endif
