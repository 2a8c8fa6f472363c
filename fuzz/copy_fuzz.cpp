// libFuzzer target: bytes that recognition accepts as an object of any
// vector are copied by the test-support copy routine into a descriptor in
// memory, which is then recognised again and read.
#include "copy.h"
#include "elf-obx.h"
#include "fuzz_input.h"

#include <algorithm>
#include <vector>

using namespace obxlib;

namespace {

// Inputs whose copy would need a large file are not copied, so that the work
// and the memory of one input stay small: more than 1 MiB of contents, more
// than 16 MiB of sections without contents (the writer types a section by its
// name, so one may get file space: a ".rel" name becomes relocations), an
// alignment above 64 KiB (a section's or a segment's), or loaded sections
// spread over more than 16 MiB in a file laid out by address.
constexpr std::uint64_t contents_limit = 1u << 20;
constexpr std::uint64_t empty_limit = 1u << 24;
constexpr unsigned alignment_power_limit = 16;
constexpr std::uint64_t span_limit = 1u << 24;

bool small_enough(obx *abx) {
  std::uint64_t contents = 0, empty = 0, low = ~std::uint64_t{0}, high = 0;
  for (const asection *s = abx->sections; s != nullptr; s = s->next) {
    if (s->alignment_power > alignment_power_limit)
      return false;
    ((s->flags & OBX_SECT_HAS_CONTENTS) != 0 ? contents : empty) += s->size;
    if ((s->flags & OBX_SECT_ALLOCATE) != 0)
      for (std::uint64_t at : {std::uint64_t{s->vma}, std::uint64_t{s->lma}}) {
        low = std::min(low, at);
        high = std::max(high, at + s->size);
      }
  }
  if (contents > contents_limit || empty > empty_limit)
    return false;
  if ((obx_get_file_flags(abx) & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) == 0)
    return true;
  if (high > low && high - low > span_limit)
    return false;
  if (obx_get_flavour(abx) != obx_target_elf_flavour)
    return true;
  long bound = obx_get_elf_phdr_upper_bound(abx);
  if (bound <= 0)
    return bound == 0;
  std::vector<Elf_Internal_Phdr> headers(static_cast<std::size_t>(bound) / sizeof(Elf_Internal_Phdr) + 1);
  int count = obx_get_elf_phdrs(abx, headers.data());
  for (int i = 0; i < count; ++i)
    if (headers[static_cast<std::size_t>(i)].p_align > (1u << alignment_power_limit))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  obx *abx = fuzz::open_bytes(in, nullptr);
  if (abx == nullptr)
    return 0;
  if (obx_check_format(abx, obx_object) && small_enough(abx)) {
    if (obx *copy = obx_test::copy_to_memory(abx)) {
      fuzz::read_sections(copy);
      fuzz::print_symbols(copy);
      obx_close(copy);
    }
  }
  obx_close(abx);
  return 0;
}
