// VFP11 veneers in links through the test driver: llvm-mc-19 VFPv2 code
// linked in scalar and vector mode, little- and big-endian and BE8, gets
// each hazard's instruction moved into ".vfp11_veneer" with its branch
// back, the veneer symbols and "$a"; ARMv7 outputs need no fix.
#include "command_output.h"
#include "link_driver.h"

#include "elf32-arm-vfp11.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace linkdriver;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elf32-arm-vfp11/";

struct layout {
  const char *order;  // le, be or be8
  bool big;
  bool be8;
};

const layout layouts[] = {{"le", false, false}, {"be", true, false}, {"be8", true, true}};

link_plan veneer_plan(const layout &l, const std::string &input, int mode, const std::string &path) {
  link_plan plan;
  plan.output_target = l.big ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = path;
  plan.inputs = {fixtures + (l.big ? "be_" : "le_") + input + ".o"};
  plan.sections = {{".text", 0x8000, {".text"}, {}}};
  plan.entry = "_start";
  arm_link_options arm;
  arm.vfp11_fix = mode;
  arm.be8 = l.be8;
  plan.arm = arm;
  return plan;
}

// The output's .text as words in the order its code runs: little-endian
// for little-endian and BE8 outputs.
std::vector<std::uint32_t> text_words(const std::string &path, bool little_code) {
  const std::string dump = path + ".text";
  obx_test::command_output("llvm-objcopy-19 -O binary --only-section=.text " + path + " " + dump);
  std::vector<std::uint32_t> words;
  if (std::FILE *f = std::fopen(dump.c_str(), "rb")) {
    unsigned char b[4];
    while (std::fread(b, 1, 4, f) == 4)
      words.push_back(little_code ? b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24
                                  : std::uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    std::fclose(f);
  }
  return words;
}

// llvm-nm's "address type name" lines, local symbols among them.
std::map<std::string, unsigned long> symbols_of(const std::string &path) {
  std::map<std::string, unsigned long> out;
  std::istringstream in(obx_test::command_output("llvm-nm-19 " + path));
  std::string address, type, name;
  while (in >> address >> type >> name)
    out[name] = std::stoul(address, nullptr, 16);
  return out;
}

std::vector<std::string> formats;
void record_format(const char *format, ...) { formats.emplace_back(format); }

std::string temp_path(const std::string &name) { return std::string(TEST_BINARY_DIR) + "/vfp11-" + name; }

TEST(Vfp11Link, ScalarModeMovesTheOneHazardIntoAVeneer) {
  for (const layout &l : layouts) {
    const std::string path = temp_path(std::string("scalar-") + l.order);
    const link_result result = run_link(veneer_plan(l, "link", 2, path));
    ASSERT_TRUE(result.ok) << l.order;
    // The VMLA at 0x8000 branches to the veneer at 0x8018, which runs it
    // and branches back to 0x8004.
    const std::vector<std::uint32_t> expected = {0xea000004, 0xed901a00, 0xee822a83, 0xec510a11, 0xecd02a02,
                                                 0xe12fff1e, 0xee000a81, 0xeafffff8};
    EXPECT_EQ(text_words(path, !l.big || l.be8), expected) << l.order;
    const std::map<std::string, unsigned long> symbols = symbols_of(path);
    EXPECT_EQ(symbols.at("__vfp11_veneer_0"), 0x8018u) << l.order;
    EXPECT_EQ(symbols.at("__vfp11_veneer_0_r"), 0x8004u) << l.order;
    EXPECT_EQ(symbols.count("__vfp11_veneer_1"), 0u) << l.order;
    const std::string listing = obx_test::command_output("llvm-readelf-19 -s " + path);
    EXPECT_NE(listing.find("00008018     0 NOTYPE  LOCAL  DEFAULT     1 $a"), std::string::npos) << listing;
    std::remove(path.c_str());
    std::remove((path + ".text").c_str());
  }
}

TEST(Vfp11Link, VectorModeAlsoFixesTheSecondInstructionAfter) {
  for (const layout &l : layouts) {
    const std::string path = temp_path(std::string("vector-") + l.order);
    const link_result result = run_link(veneer_plan(l, "link", 3, path));
    ASSERT_TRUE(result.ok) << l.order;
    const std::vector<std::uint32_t> expected = {0xea000004, 0xed901a00, 0xea000004, 0xec510a11, 0xecd02a02,
                                                 0xe12fff1e, 0xee000a81, 0xeafffff8, 0xee822a83, 0xeafffff8};
    EXPECT_EQ(text_words(path, !l.big || l.be8), expected) << l.order;
    const std::map<std::string, unsigned long> symbols = symbols_of(path);
    EXPECT_EQ(symbols.at("__vfp11_veneer_1"), 0x8020u) << l.order;
    EXPECT_EQ(symbols.at("__vfp11_veneer_1_r"), 0x800cu) << l.order;
    // The disassembler follows the branches through the mapping symbols
    // (the driver's outputs name no machine, so it takes the code as
    // little-endian: the BE32 output is left out).
    if (!l.big || l.be8) {
      const std::string code =
          obx_test::command_output("llvm-objdump-19 -d --triple=armv5te-none-eabi --mattr=+vfp2 " + path);
      EXPECT_NE(code.find("b\t0x8020 <__vfp11_veneer_1>"), std::string::npos) << code;
      EXPECT_NE(code.find("vdiv.f32\ts4, s5, s6"), std::string::npos) << code;
      EXPECT_NE(code.find("b\t0x800c <__vfp11_veneer_1_r>"), std::string::npos) << code;
    }
    std::remove(path.c_str());
    std::remove((path + ".text").c_str());
  }
}

TEST(Vfp11Link, NoFixByDefaultOrWhenAskedForNone) {
  for (const int mode : {0, 1}) {
    const std::string path = temp_path("none");
    const link_result result = run_link(veneer_plan(layouts[0], "link", mode, path));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(text_words(path, true).size(), 6u) << mode;
    std::remove(path.c_str());
    std::remove((path + ".text").c_str());
  }
}

TEST(Vfp11Link, ArmV7OutputsWarnAndStillFix) {
  const std::string path = temp_path("v7");
  link_result result = run_link(veneer_plan(layouts[0], "link7", 0, path));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(text_words(path, true).size(), 6u);
  formats.clear();
  const obx_error_handler_type previous = obx_set_error_handler(record_format);
  result = run_link(veneer_plan(layouts[0], "link7", 2, path));
  obx_set_error_handler(previous);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(text_words(path, true).size(), 8u);
  EXPECT_EQ(formats, std::vector<std::string>{
                         "%B: warning: selected VFP11 erratum workaround is not necessary for target architecture"});
  std::remove(path.c_str());
  std::remove((path + ".text").c_str());
}

// An input's own "__vfp11_veneer_0_r" makes the hazard unfixed: an
// assertion, no record, and the scan fails the link instead of ending the
// process.
TEST(Vfp11Link, AVeneerNameTheInputDefinesLeavesTheHazardAndFailsTheScan) {
  const std::string path = temp_path("clash");
  formats.clear();
  const obx_error_handler_type previous = obx_set_error_handler(record_format);
  const link_result result = run_link(veneer_plan(layouts[0], "clash", 2, path));
  obx_set_error_handler(previous);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(formats, std::vector<std::string>{"OBX %s assertion fail %s:%d"});
  std::remove(path.c_str());
}

}  // namespace
