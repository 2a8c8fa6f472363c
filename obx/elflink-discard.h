// Dropping the stabs and exception-frame entries that describe code the
// link removed, once duplicate copies are discarded and unused sections
// collected.
#ifndef OBX_ELFLINK_DISCARD_H
#define OBX_ELFLINK_DISCARD_H

#include "elflink-gc.h"

namespace obxlib {

// Lets the stabs editor, the frame editor and the back end drop entries of
// removed code, and sizes the frame header; true when a section changed,
// so that the caller lays the sections out again.
obx_boolean obx_elf_discard_info(obx *output, obx_link_info *info);

// Whether the relocation at offset in the cookie's section refers to a
// symbol of a discarded section, or to no symbol.  The cookie's cursor moves
// forward only (its relocations are in offset order), except for an input
// whose symbol table is out of order, where each search starts afresh.
obx_boolean obx_elf_reloc_symbol_deleted_p(obx_vma offset, void *cookie);

}  // namespace obxlib

#endif
