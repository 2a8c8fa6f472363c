// libFuzzer target: reading any bytes as an ELF core file.  The core check
// of each ELF vector, every section it makes read whole, and the core
// queries asked, also against the core itself as the executable.
#include "elf-obx.h"
#include "fuzz_input.h"

#include <cstring>
#include <vector>

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  std::vector<obx_byte> contents;
  for (const char *target : {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big"}) {
    obx *abx = fuzz::open_bytes(in, target);
    if (abx == nullptr)
      return 0;
    if (obx_check_format(abx, obx_core)) {
      for (asection *s = abx->sections; s != nullptr; s = s->next) {
        (void)std::strlen(s->name);
        // Sizes beyond the input are refused by the read; only those within it are read.
        if (s->size <= size) {
          contents.resize(s->size);
          (void)obx_get_section_contents(abx, s, contents.data(), 0, s->size);
        }
      }
      if (const char *command = OBX_SEND(abx, _core_file_failing_command, (abx)))
        (void)std::strlen(command);
      (void)OBX_SEND(abx, _core_file_failing_signal, (abx));
      (void)OBX_SEND(abx, _core_file_matches_executable_p, (abx, abx));
    }
    obx_close(abx);
  }
  return 0;
}
