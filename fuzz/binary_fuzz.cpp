// libFuzzer target: any bytes as a raw binary image: its section read in
// bounded pieces and its three symbols canonicalised and printed.
#include "fuzz_input.h"

using namespace obxlib;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  obx *abfd = fuzz::open_bytes(in, "binary");
  if (abfd == nullptr)
    return 0;
  if (obx_check_format(abfd, obx_object) && obx_get_target(abfd) == &binary_vec) {
    fuzz::read_sections(abfd);
    fuzz::print_symbols(abfd);
  }
  obx_close(abfd);
  return 0;
}
