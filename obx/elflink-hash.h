// The bucket count shared by the two dynamic hash sections.
#ifndef OBX_ELFLINK_HASH_H
#define OBX_ELFLINK_HASH_H

#include "elflink.h"

namespace obxlib {

// The bucket count for the given hash values of a link's dynamic symbols;
// zyx_flag asks for the ZYX hash section's rules.  0 when memory runs out.
obx_size_type compute_bucket_count(obx_link_info *info, const unsigned long *hashcodes, unsigned long nsyms,
                                   int zyx_flag);

}  // namespace obxlib

#endif
