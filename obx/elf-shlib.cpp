// Shared-library queries: the name a library is recorded under.
#include "elf-versions.h"

namespace obxlib {

namespace {

bool is_elf_object(const obx *abfd) {
  return obx_get_flavour(abfd) == obx_target_elf_flavour && obx_get_format(abfd) == obx_object;
}

}  // namespace

void obx_elf_set_dt_needed_name(obx *abfd, const char *name) {
  if (is_elf_object(abfd))
    elf_tdata(abfd)->dt_name = name;
}

const char *obx_elf_get_dt_soname(obx *abfd) { return is_elf_object(abfd) ? elf_tdata(abfd)->dt_name : nullptr; }

}  // namespace obxlib
