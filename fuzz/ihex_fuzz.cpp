// libFuzzer target: any bytes offered first to the Intel hex reader; a file
// it accepts has every section decoded in bounded pieces and its (empty)
// symbol table read and printed.
#include "fuzz_input.h"

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::read_accepted(data, size, "ihex",
                      [](obx *abx) { return obx_get_flavour(abx) == obx_target_ihex_flavour; });
  return 0;
}
