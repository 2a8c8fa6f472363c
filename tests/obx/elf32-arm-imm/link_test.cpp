// The immediate-kind fixtures linked through the test driver, with the
// absolute symbols and the placement of ld.lld-19's links, give ld.lld-19's
// .text in both byte orders and BE8; ARMv5TE programs loading through
// group sequences run as their ld.lld-19 twin does.
#include "command_output.h"
#include "elflink.h"
#include "link_driver.h"
#include "llvm_listing.h"
#include "sim/common/driver/run_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace linkdriver;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elf32-arm-imm/";

using obx_test::bytes_of;

// The absolute symbols of ld.lld-19's link, from llvm-nm's listing.
std::vector<plan_symbol> absolute_symbols(const std::string &nm) {
  // Reads the listing as triples of address, type and name, so each line needs all three; a line
  // without an address would shift the ones after it. Type A marks an absolute symbol.
  std::vector<plan_symbol> out;
  std::ifstream in(nm);
  std::string address, type, name;
  while (in >> address >> type >> name)
    if (type == "A")
      out.push_back({name, plan_symbol::place::absolute, static_cast<obx_vma>(std::stoul(address, nullptr, 16)), ""});
  return out;
}

// Dumps .text as raw bytes beside the file, reads them back and deletes the dump. Comparing raw
// bytes leaves headers, symbols and section order out of the result.
std::vector<obx_byte> text_of(const std::string &path) {
  const std::string dump = path + ".text";
  obx_test::command_output("llvm-objcopy-19 -O binary --only-section=.text " + path + " " + dump);
  std::vector<obx_byte> bytes = bytes_of(dump);
  std::remove(dump.c_str());
  return bytes;
}

// A byte order and whether the output is BE8, where data is big-endian but instructions are stored
// little-endian. BE8 is paired with "be" inputs throughout.
struct variant {
  const char *order;
  bool be8;
};

TEST(ImmLinks, TheDriverGivesTheTextOfTheLldLink) {
  for (const variant v : {variant{"le", false}, variant{"be", false}, variant{"be", true}})
    for (const std::string name : {"arm", "thumb", "thumb5"}) {
      // The BE8 round uses the same big-endian objects as the plain one. Only the link option and
      // the expected file differ, so no be8 name appears here.
      const std::string base = fixtures + v.order + "_" + name;
      const std::string what = std::string(v.order) + (v.be8 ? "8 " : " ") + name;
      link_plan plan;
      plan.output_target = std::string(v.order) == "be" ? "elf32-bigarm" : "elf32-littlearm";
      plan.output_path = std::string(TEST_BINARY_DIR) + "/imm-link-" + v.order + (v.be8 ? "8-" : "-") + name;
      plan.inputs = {base + ".o"};
      // The ARM fixture takes a second object; the two Thumb ones link alone.
      if (name == "arm")
        plan.inputs.push_back(base + "_defs.o");
      plan.sections = {{".text", 0x8000, {".text"}, {}}};
      // The thread-local section goes to the address the reference link gave it, read from its
      // section listing. Fixtures without one skip this, and their plan has .text alone.
      if (const std::optional<std::uint32_t> tdata = obx_test::readelf_section_address(base + ".sections", ".tdata"))
        plan.sections.push_back({".tdata", *tdata, {".tdata"}, {}});
      plan.symbols = absolute_symbols(base + ".nm");
      plan.entry = "_start";
      // A linker names the thread-local segment once sections are placed.
      plan.steps.placed = [](obx *output, obx_link_info *info) {
        _obx_elf_tls_setup(output, info);
        return true;
      };
      arm_link_options arm;
      arm.be8 = v.be8;
      plan.arm = arm;
      const link_result result = run_link(plan);
      ASSERT_TRUE(result.ok) << what;
      std::vector<obx_byte> expected = bytes_of(v.be8 ? base + "_be8.linked" : base + ".linked");
      if (name == "thumb5" && std::string(v.order) == "be") {
        // ld.lld-19 misplaces the big-endian 16-bit Thumb branch fields; the
        // little-endian link is right, and is the BE8 code as it stands.
        expected = bytes_of(fixtures + "le_thumb5.linked");
        // Plain big-endian code needs each halfword's two bytes exchanged: the branch 0xe7fe is
        // stored as fe e7 in the little-endian file and as e7 fe here. BE8 instructions are
        // already little-endian, so that round compares the bytes unswapped.
        if (!v.be8)
          for (std::size_t i = 0; i + 1 < expected.size(); i += 2)
            std::swap(expected[i], expected[i + 1]);
      }
      EXPECT_EQ(text_of(plan.output_path), expected) << what;
      std::remove(plan.output_path.c_str());
    }
}

// The layout of elflink-final/link.ld, which ld.lld-19's twins were linked
// with; the inputs are the objects of a program's work directory, if named.
link_plan program_plan(const std::string &name, const std::string &path) {
  // Callers that pass an empty name get the layout without inputs and add their own. The ARM
  // options are set here, so they can change plan.arm directly.
  link_plan plan;
  plan.output_target = "elf32-littlearm";
  plan.output_path = path;
  if (!name.empty()) {
    const std::string dir = std::string(ARM_PROGRAM_DIR) + "/" + name + ".d/";
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".o")
        plan.inputs.push_back(entry.path().string());
    // Directory iteration has no specified order, while the order of inputs decides where their
    // sections land. Sorting makes the layout the same on each run.
    std::sort(plan.inputs.begin(), plan.inputs.end());
  }
  // The start-up code is matched first, so it lands at 0x8000 ahead of the other code. Sections
  // without an address follow the one before them.
  plan.sections = {{".text", 0x8000, {".text.start", ".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}}};
  // These are the symbols a linker script would define for the start-up code: the bounds of .bss
  // and a fixed stack top.
  plan.symbols = {{"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  plan.arm = arm_link_options{};
  return plan;
}

// The program adds up what its group sequences loaded and returns it, so 40 + 2 shows both in the
// output and as exit status 42. A wrongly split offset would load another word and change the sum.
TEST(ImmPrograms, GroupLoadsRunAsTheirLldTwinDoes) {
  const std::string path = std::string(TEST_BINARY_DIR) + "/imm-groups.elf";
  const link_result result = run_link(program_plan("imm-groups", path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const run_outcome ours = run_driver(run_request({path}));
  const run_outcome theirs = run_driver(run_request({std::string(ARM_PROGRAM_DIR) + "/imm-groups.elf"}));
  // The twin is checked against fixed values first. Otherwise two programs that failed in the same
  // way would count as equal.
  EXPECT_EQ(theirs.out, "groups 42\n");
  EXPECT_EQ(theirs.status, 42);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.status, theirs.status);
  std::remove(path.c_str());
}

// Here the static-base sequence adds 40 more, giving 42 + 40 = 82. The expected values are written
// out, with no twin to compare with.
TEST(ImmPrograms, StaticBaseGroupsBuildTheAbsoluteAddress) {
  const std::string path = std::string(TEST_BINARY_DIR) + "/imm-groups-sb.elf";
  const link_result result = run_link(program_plan("imm-groups-sb", path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const run_outcome ours = run_driver(run_request({path}));
  EXPECT_EQ(ours.out, "groups 82\n");
  EXPECT_EQ(ours.status, 82);
  std::remove(path.c_str());
}

// Like text_of, for a section given by name. The dump has one fixed suffix, so the file is deleted
// before the next section of the same output is dumped.
std::vector<obx_byte> section_of(const std::string &path, const std::string &name) {
  const std::string dump = path + ".section";
  obx_test::command_output("llvm-objcopy-19 -O binary --only-section=" + name + " " + path + " " + dump);
  std::vector<obx_byte> bytes = bytes_of(dump);
  std::remove(dump.c_str());
  return bytes;
}

// clang-19's ARMv7 code, ARM and Thumb, -O0 and -O2, reaches its data
// through MOVW/MOVT pairs: linked alone under the final-link layout.
TEST(ImmPrograms, MoveWidePairsOfArmV7CodeGetTheWordsOfTheLldLink) {
  for (const variant v : {variant{"le", false}, variant{"be", false}, variant{"be", true}})
    for (const std::string state : {"arm", "thumb"})
      for (const std::string level : {"O0", "O2"}) {
        const std::string base = std::string(ARM_PROGRAM_DIR) + "/imm-movw-" + v.order + "-" + state + "-" + level;
        const std::string what = std::string(v.order) + (v.be8 ? "8 " : " ") + state + " " + level;
        // The empty name leaves the inputs open. The path is the same for each round, and the
        // output is removed at the end of it.
        link_plan plan = program_plan("", std::string(TEST_BINARY_DIR) + "/imm-movw.elf");
        plan.output_target = std::string(v.order) == "be" ? "elf32-bigarm" : "elf32-littlearm";
        plan.inputs = {base + ".o"};
        // Added before the reference to the first section's patterns is taken below, because
        // growing the vector can move its elements.
        plan.sections.push_back({".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}});
        // The (empty) glue first: its alignment then pads nothing that
        // ld.lld-19, which makes no glue, would not pad.
        std::vector<std::string> &text = plan.sections.front().patterns;
        text.insert(text.begin(), arm_glue_patterns().begin(), arm_glue_patterns().end());
        // The inputs are the same for both big-endian rounds; this option alone makes the output
        // BE8, and the file compared with changes to match.
        plan.arm->be8 = v.be8;
        const link_result result = run_link(plan);
        ASSERT_TRUE(result.ok) << what << testing::PrintToString(result.errors);
        const std::string lld = v.be8 ? base + "_be8.elf" : base + ".elf";
        // The code holds the relocated MOVW/MOVT fields, and .data holds the pointer to counter,
        // so an address that is wrong in either place shows up.
        for (const char *name : {".text", ".rodata", ".data"})
          EXPECT_EQ(section_of(plan.output_path, name), section_of(lld, name)) << what << " " << name;
        std::remove(plan.output_path.c_str());
      }
}

// clang-19's local-exec code: its words hold offsets from the thread
// pointer, past the control block.
TEST(ImmPrograms, LocalExecOffsetsAreThoseOfTheLldLink) {
  for (const std::string order : {"le", "be"})
    for (const std::string state : {"arm", "thumb"}) {
      const std::string base = std::string(ARM_PROGRAM_DIR) + "/imm-tls-" + order + "-" + state;
      link_plan plan;
      plan.output_target = order == "be" ? "elf32-bigarm" : "elf32-littlearm";
      plan.output_path = std::string(TEST_BINARY_DIR) + "/imm-tls.elf";
      plan.inputs = {base + ".o"};
      plan.sections = {{".text", 0x8000, {".text", ".text.*"}, {}}};
      // This reference is used up before the loop below adds sections, which may move the vector's
      // elements and leave it dangling.
      std::vector<std::string> &text = plan.sections.front().patterns;
      text.insert(text.begin(), arm_glue_patterns().begin(), arm_glue_patterns().end());
      // Both thread-local sections get the reference link's addresses. The offsets in the code
      // depend on where a variable lies in the block and on the block's alignment, so the words
      // can match only with the same placement.
      for (const char *name : {".tdata", ".tbss"}) {
        const std::optional<std::uint32_t> address = obx_test::readelf_section_address(base + ".sections", name);
        ASSERT_TRUE(address.has_value()) << name;
        plan.sections.push_back({name, *address, {name}, {}});
      }
      plan.sections.push_back({".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}});
      // The thread-local segment has to be known before relocation, since local-exec offsets are
      // measured from its start.
      plan.steps.placed = [](obx *output, obx_link_info *info) {
        _obx_elf_tls_setup(output, info);
        return true;
      };
      plan.entry = "_start";
      plan.arm = arm_link_options{};
      const link_result result = run_link(plan);
      ASSERT_TRUE(result.ok) << order << " " << state << testing::PrintToString(result.errors);
      EXPECT_EQ(section_of(plan.output_path, ".text"), section_of(base + ".elf", ".text")) << order << " " << state;
      std::remove(plan.output_path.c_str());
    }
}

// Kept outside the test because the error handler is a plain function pointer with nowhere to
// carry state. It must be cleared before use.
std::vector<std::string> formats;
// Keeps the format and ignores the arguments, which is enough to recognise a message and avoids
// reading them with the wrong types.
void record_format(const char *format, ...) { formats.emplace_back(format); }

TEST(ImmPrograms, LocalExecCodeInASharedLinkFailsIt) {
  const std::string base = std::string(ARM_PROGRAM_DIR) + "/imm-tls-le-arm";
  link_plan plan;
  plan.output_target = "elf32-littlearm";
  plan.output_path = std::string(TEST_BINARY_DIR) + "/imm-tls.so";
  plan.inputs = {base + ".o"};
  // Turns the link into a shared one. The code was built for local-exec access, which assumes a
  // place in the executable's own thread-local block.
  plan.options = [](obx_link_info *info) {
    info->shared = 1;
    info->executable = 0;
  };
  plan.sections = {{".text", 0x1000, {".text", ".text.*"}, {}},
                   {".tdata", std::nullopt, {".tdata"}, {}},
                   {".tbss", std::nullopt, {".tbss"}, {}}};
  plan.dynamic = dynamic_sizing{};
  plan.arm = arm_link_options{};
  // Cleared just before the handler is installed, so the messages found below come from this link.
  formats.clear();
  const obx_error_handler_type previous = obx_set_error_handler(record_format);
  const link_result result = run_link(plan);
  // The previous handler goes back before any check, so even a failing expectation leaves no
  // recorder behind for later tests.
  obx_set_error_handler(previous);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(std::find(formats.begin(), formats.end(),
                      "%B(%A+0x%lx): R_ARM_TLS_LE32 relocation not permitted in shared object"),
            formats.end())
      << testing::PrintToString(formats) << testing::PrintToString(result.errors);
  std::remove(plan.output_path.c_str());
}

}  // namespace
