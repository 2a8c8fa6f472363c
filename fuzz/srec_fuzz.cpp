// libFuzzer target: any bytes offered as S-records through both vectors,
// every section of an accepted file decoded in bounded pieces, and its
// symbols canonicalised and printed.
#include "fuzz_input.h"

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  for (const char *target : {"srec", "symbolsrec"})
    fuzz::read_accepted(data, size, target,
                        [](obx *abx) { return obx_get_flavour(abx) == obx_target_srec_flavour; });
  return 0;
}
