// libFuzzer target: any bytes as a raw binary image: its section read in
// bounded pieces and its three symbols canonicalised and printed.
#include "fuzz_input.h"

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::read_accepted(data, size, "binary", [](obx *abx) { return obx_get_target(abx) == &binary_vec; });
  return 0;
}
