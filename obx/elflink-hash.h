// The dynamic hash sections: the bucket count both share, the SysV
// ".hash" header, the whole ".zyx.hash" with the renumbering of the hashed
// dynamic symbols, and the final offsets of the dynamic strings.
#ifndef OBX_ELFLINK_HASH_H
#define OBX_ELFLINK_HASH_H

#include "elflink.h"

namespace obxlib {

// The bucket count for the given hash values of a link's dynamic symbols;
// zyx_flag asks for the ZYX hash section's rules.  0 when memory runs out.
obx_size_type compute_bucket_count(obx_link_info *info, const unsigned long *hashcodes, unsigned long nsyms,
                                   int zyx_flag);

// The default of the back-end slot elf_hash_symbol: whether a dynamic
// symbol goes into ".zyx.hash".
obx_boolean _obx_elf_hash_symbol(elf_link_hash_entry *h);

// Sizes ".hash" of the dynamic object for dynsymcount symbols (nbucket and
// nchain written, the rest zero) and stores each symbol's hash.
obx_boolean _obx_elf_size_sysv_hash(obx *output, obx_link_info *info, obx_size_type dynsymcount);
// Builds ".zyx.hash" whole and gives the hashed symbols their final
// dynamic indices, grouped by bucket above the unhashed ones.
obx_boolean _obx_elf_size_zyx_hash(obx *output, obx_link_info *info, obx_size_type dynsymcount);
// Finalises the dynamic string table and rewrites every string index that
// refers to it: ".dynamic" entries, local dynamic symbols, link symbols and
// the version sections; ".dynstr" gets the table's size.
obx_boolean _obx_elf_finalize_dynstr(obx *output, obx_link_info *info);

}  // namespace obxlib

#endif
