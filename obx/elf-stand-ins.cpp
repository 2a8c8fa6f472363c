// Stand-ins for the ELF readers, writers and linker entry points still to
// come: each answers as "nothing there" (refusing, empty or failing as the
// shared stubs do).
#include "elf-obx.h"

namespace obxlib {

// Duplicate-section removal keeps no copies yet: no section has a kept copy.
asection *_obx_elf_check_kept_section(asection *, obx_link_info *) { return nullptr; }

}  // namespace obxlib
