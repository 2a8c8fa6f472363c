// A GOT relocation against a local symbol the file put among its globals:
// the local GOT counts have no slot for it, so the link stops with a bad
// symbol index rather than counting past their end.
#include <gtest/gtest.h>

#include "obx/arm_link_fixture.h"
#include "elf_patch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace arm_link_fixture;

const char source[] = R"(
  .text
  .globl f
  .type f,%function
f:
  bx lr
  .data
  .globl sym
sym:
  .word sym(GOT)
)";

TEST(ArmDynamicBadSymbol, AGotRelocationAgainstALocalAmongTheGlobalsIsABadSymbolIndex) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    temp_dir dir;
    const std::string object = assemble(dir, "lib", source, big);
    std::string bytes;
    {
      std::ifstream in(object, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(elfpatch::set_symbol_binding(bytes, "sym", 0), 1);
    std::ofstream(object, std::ios::binary | std::ios::trunc) << bytes;

    message_capture capture;
    link_plan p;
    p.output_target = big ? "elf32-bigarm" : "elf32-littlearm";
    p.output_path = dir.path + "/lib.so";
    p.inputs = {object};
    p.sections = {{".text", 0x1000, {".text"}, {}}, {".data", 0x3000, {".data"}, {}}};
    p.dynamic = dynamic_sizing{};
    p.arm = arm_link_options{};
    p.steps.target_options = [](obx_link_info *info) {
      return obx_set_arch_mach(info->output_obx, obx_arch_arm, 0) != 0;
    };
    p.options = [](obx_link_info *info) {
      info->shared = 1;
      info->executable = 0;
      info->unresolved_syms_in_objects = RM_IGNORE;
    };
    const link_result result = run_link(p);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(std::find(capture.messages.begin(), capture.messages.end(), "%B: bad symbol index: %d"),
              capture.messages.end())
        << testing::PrintToString(capture.messages);
  }
}

}  // namespace
