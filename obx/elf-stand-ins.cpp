// Stand-ins for the ELF readers, writers and linker entry points still to
// come: each answers as "nothing there" (refusing, empty or failing as the
// shared stubs do).
#include "elf-obx.h"

namespace obxlib {

obx_boolean obx_elf_link_add_symbols(obx *, obx_link_info *) { return obx_false(); }

// Exception-frame sections are not edited yet: offsets stay.
obx_vma _obx_elf_eh_frame_section_offset(obx *, obx_link_info *, asection *, obx_vma offset) { return offset; }

}  // namespace obxlib
