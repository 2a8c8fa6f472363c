// libFuzzer target: bytes that recognition accepts as an object of any
// vector are copied by the test-support copy routine into a descriptor in
// memory, which is then recognised again and read.
#include "copy.h"
#include "fuzz_input.h"

using namespace obxlib;

namespace {

// Inputs whose sections hold more than this are not copied; the work of one
// input stays small.
constexpr std::uint64_t contents_limit = 1u << 20;

std::uint64_t contents_size(const obx *abfd) {
  std::uint64_t total = 0;
  for (const asection *s = abfd->sections; s != nullptr; s = s->next)
    if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0)
      total += s->size;
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  obx *abfd = fuzz::open_bytes(in, nullptr);
  if (abfd == nullptr)
    return 0;
  if (obx_check_format(abfd, obx_object) && contents_size(abfd) <= contents_limit) {
    if (obx *copy = obx_test::copy_to_memory(abfd)) {
      fuzz::read_sections(copy);
      fuzz::print_symbols(copy);
      obx_close(copy);
    }
  }
  obx_close(abfd);
  return 0;
}
