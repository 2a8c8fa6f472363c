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
  for (const char *target : {"srec", "symbolsrec"}) {
    fuzz::input in{data, size};
    obx *abfd = fuzz::open_bytes(in, target);
    if (abfd == nullptr)
      return 0;
    if (obx_check_format(abfd, obx_object) && obx_get_flavour(abfd) == obx_target_srec_flavour) {
      fuzz::read_sections(abfd);
      fuzz::print_symbols(abfd);
    }
    obx_close(abfd);
  }
  return 0;
}
