// Stand-ins for the ELF readers, writers and linker entry points still to
// come: each answers as "nothing there" (refusing, empty or failing as the
// shared stubs do).
#include "elf-obx.h"

namespace obxlib {

}  // namespace obxlib
