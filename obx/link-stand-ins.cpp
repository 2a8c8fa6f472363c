// Stand-ins for the link-time section editors still to come: merged
// constants and strings and stabs sections are not edited yet, so an offset
// into such a section stays what it was.
#include "libobx.h"

namespace obxlib {

obx_vma _obx_merged_section_offset(obx *, asection **, void *, obx_vma offset) { return offset; }
obx_vma _obx_stab_section_offset(asection *, void *, obx_vma offset) { return offset; }

}  // namespace obxlib
