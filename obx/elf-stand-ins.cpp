// Stand-ins for the ELF readers, writers and linker entry points still to
// come: each answers as "nothing there" (refusing, empty or failing as the
// shared stubs do).
#include "elflink.h"

namespace obxlib {

obx_boolean _obx_elf_add_dynamic_entry(obx_link_info *, obx_vma, obx_vma) { return FALSE; }

obx_boolean _obx_elf_link_output_relocs(obx *, asection *, Elf_Internal_Shdr *, Elf_Internal_Rela *,
                                        elf_link_hash_entry **) {
  return FALSE;
}

}  // namespace obxlib
