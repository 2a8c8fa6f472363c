// libFuzzer target: any bytes offered first to the Tektronix hex reader; a
// file it accepts has every section cut from its image in bounded pieces and
// its symbols canonicalised and printed.
#include "fuzz_input.h"

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::read_accepted(data, size, "tekhex",
                      [](obx *abx) { return obx_get_flavour(abx) == obx_target_tekhex_flavour; });
  return 0;
}
