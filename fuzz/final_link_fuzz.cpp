// libFuzzer target: what ELF recognition accepts as an ARM object of either
// byte order, linked through the test-only link driver into a raw binary
// image in memory.  Failures come back through the callbacks or the
// result; an image is made only while its span stays within a bound set by
// the input's size.
#include "fuzz_input.h"
#include "link_driver.h"

using namespace obxlib;
using namespace linkdriver;

namespace {

// The image may be this many times the input, plus the alignment of a page.
constexpr obx_size_type span_factor = 16;
constexpr obx_size_type span_slack = 1u << 16;

// Whether the sections with contents span no more than the bound.
bool bounded(const obx *output, obx_size_type input_size) {
  obx_vma low = ~obx_vma{0};
  obx_vma high = 0;
  for (const asection *s = output->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_HAS_CONTENTS) == 0 || s->size == 0)
      continue;
    low = std::min(low, s->lma);
    high = std::max<obx_vma>(high, s->lma + s->size);
    if (s->lma + s->size < s->lma)
      return false;
  }
  return low > high || high - low <= input_size * span_factor + span_slack;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
    fuzz::input in{data, size};
    link_plan plan;
    plan.output_target = "binary";
    plan.inputs = {"fuzz"};
    plan.sections = {
        {".text", 0x8000, {".text", ".text.*"}, {0xAA}},
        {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
        {".data", std::nullopt, {".data", ".data.*", ".zyx.linkonce.*"}, {1, 2, 3}},
        {".bss", std::nullopt, {".bss", "COMMON"}, {}},
    };
    plan.symbols = {{"__bss_end", plan_symbol::place::section_end, 0, ".bss"}};
    plan.entry = "_start";
    plan.steps.open_input = [&](const std::string &) { return fuzz::open_bytes(in, target); };
    plan.steps.placed = [&](obx *output, obx_link_info *) { return bounded(output, size); };
    (void)run_link(plan);
  }
  return 0;
}
