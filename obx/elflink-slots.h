// Back-end slots of symbol handling as the ELF link code calls them: the
// back end's routine when it has one, the generic ELF answer otherwise.
#ifndef OBX_ELFLINK_SLOTS_H
#define OBX_ELFLINK_SLOTS_H

#include "elflink.h"

namespace obxlib {

inline bool elf_is_function_type(const elf_backend_data *bed, unsigned int type) {
  return bed->is_function_type != nullptr ? bed->is_function_type(type) != FALSE : type == STT_FUNC;
}

inline void elf_hide_symbol(obx_link_info *info, const elf_backend_data *bed, elf_link_hash_entry *h,
                            obx_boolean force_local) {
  (bed->elf_backend_hide_symbol != nullptr ? bed->elf_backend_hide_symbol : _obx_elf_link_hash_hide_symbol)(
      info, h, force_local);
}

inline void elf_copy_indirect_symbol(obx_link_info *info, const elf_backend_data *bed, elf_link_hash_entry *dir,
                                     elf_link_hash_entry *ind) {
  (bed->elf_backend_copy_indirect_symbol != nullptr ? bed->elf_backend_copy_indirect_symbol
                                                     : _obx_elf_link_hash_copy_indirect)(info, dir, ind);
}

}  // namespace obxlib

#endif
