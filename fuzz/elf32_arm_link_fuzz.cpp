// libFuzzer target: the input, an ARM object of the byte order its
// identification byte names, is linked with a fixed clang-19 Thumb object
// of that order (calls to ARM functions the input may define) through the
// link driver and the ARM back end, into an executable and into a
// relocatable object, both in memory, and (the last byte's bit 5 set) into
// a shared library through the dynamic sizing.  The input's last byte picks the
// fixed object's architecture (ARMv4T with glue, or ARMv5TE with BLX),
// fix_v4bx 0 to 2, PIC veneers, for big-endian inputs BE8, and (bits 6 and
// 7) the vectors of every link: plain ARM, VxWorks or Symbian.  Failures
// answer false; nothing may crash, read or write out of bounds.
#include "fuzz_input.h"
#include "link_driver.h"

#include <cstdint>
#include <string>

using namespace obxlib;

namespace {

struct run_options {
  bool big;
  bool v4t;
  int fix_v4bx;
  bool pic_veneer;
  bool be8;
  bool shared;
  // 0 plain ARM, 1 VxWorks, 2 Symbian.
  int variant;
};

const char *target_of(const run_options &o) {
  static constexpr const char *names[3][2] = {{"elf32-littlearm", "elf32-bigarm"},
                                              {"elf32-littlearm-vxworks", "elf32-bigarm-vxworks"},
                                              {"elf32-littlearm-symbian", "elf32-bigarm-symbian"}};
  return names[o.variant][o.big ? 1 : 0];
}

run_options options_of(const std::uint8_t *data, std::size_t size) {
  const std::uint8_t last = size != 0 ? data[size - 1] : 0;
  run_options o{};
  o.big = size > 5 && data[5] == 2;
  o.v4t = (last & 1) != 0;
  o.fix_v4bx = ((last >> 1) & 3) % 3;
  o.pic_veneer = (last & 8) != 0;
  o.be8 = o.big && (last & 16) != 0;
  o.shared = (last & 32) != 0;
  o.variant = (last >> 6) % 3;
  return o;
}

std::string fixed_object(const run_options &o) {
  return std::string(ARM_LINK_FUZZ_FIXED_DIR) + "/arm-interwork-" + (o.v4t ? "armv4t" : "armv5te") + "-O2-" +
         (o.big ? "be" : "le") + "-thumb.d/0_interwork_thumb.c.o";
}

void link(const std::uint8_t *data, std::size_t size, const run_options &o, bool relocatable, bool shared = false) {
  fuzz::input in{data, size};
  const char *target = target_of(o);
  linkdriver::link_plan plan;
  plan.output_target = target;
  plan.relocatable = relocatable;
  plan.inputs = {"fuzz", fixed_object(o)};
  plan.steps.open_input = [&in, target](const std::string &path) -> obx * {
    return path == "fuzz" ? fuzz::open_bytes(in, target) : obx_openr(path.c_str(), target);
  };
  linkdriver::arm_link_options arm;
  arm.fix_v4bx = o.fix_v4bx;
  arm.pic_veneer = o.pic_veneer;
  arm.be8 = o.be8;
  arm.target2 = "abs";
  plan.arm = arm;
  if (!relocatable) {
    plan.sections = {{".text", 0x8000, {".text*"}, {}},
                     {".data", std::nullopt, {".rodata*", ".data*"}, {}},
                     {".bss", std::nullopt, {".bss*", "COMMON"}, {}},
                     {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}}};
    plan.entry = "thumb_twice";
  }
  if (shared) {
    plan.dynamic = linkdriver::dynamic_sizing{};
    plan.options = [](obx_link_info *info) {
      info->shared = 1;
      info->executable = 0;
      info->emit_hash = 1;
      info->unresolved_syms_in_objects = RM_IGNORE;
    };
  }
  plan.steps.placed = [](obx *output, obx_link_info *) { return fuzz::small_image(output); };
  (void)linkdriver::run_link(plan);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const run_options o = options_of(data, size);
  link(data, size, o, false);
  link(data, size, o, true);
  if (o.shared)
    link(data, size, o, false, true);
  return 0;
}
