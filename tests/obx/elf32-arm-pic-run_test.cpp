// Static executables of clang-19 -fPIC code, linked through the test driver
// and by ld.lld-19 (-static) from the same objects, run on the simulator
// with the same output: globals and functions reached through GOT entries
// the link fills, GOTOFF32, BASE_PREL and GOT_BREL words, relocated pointers
// in data, and thread-local variables of the general dynamic, local dynamic
// (llvm-mc-19's TLSLDM/TLSLDO words; clang-19 writes general dynamic for
// it), initial exec and local exec models (the GOT pairs and words hold
// module 1 and the offsets).  The program brings its own thread block and thread pointer:
// the simulator's start-up sets none.  ARM and Thumb, ARMv4T and ARMv5TE,
// both byte orders.
#include "arm_dynamic_fixture.h"
#include "elflink.h"
#include "llvm_listing.h"
#include "sim/common/driver/run_process.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_link_fixture;
using namespace arm_dynamic_fixture;

const std::string program_dir = std::string(TEST_SOURCE_DIR) + "/obx/elf32-arm-pic-run/";
const std::string runtime_dir = std::string(TEST_SOURCE_DIR) + "/armrt/";

struct pic_program {
  bool big;
  const char *march;
  bool thumb;
};

// Compiles the program and the test runtime into dir, C in the program's
// state and assembly as ARM code, every file -fPIC; answers the objects.
std::vector<std::string> compile(const temp_dir &dir, const pic_program &p) {
  const std::string flags = std::string(" --target=") + (p.big ? "armeb" : "arm") + "-none-eabi -march=" +
                            p.march +
                            " -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib -fno-exceptions"
                            " -fno-unwind-tables -fno-asynchronous-unwind-tables -O1 -fPIC -I" +
                            runtime_dir;
  const std::vector<std::string> sources = {program_dir + "pic.c",      program_dir + "other.c",
                                            program_dir + "tp.S",       program_dir + "got.S",
                                            runtime_dir + "crt0.S",     runtime_dir + "armrt.c",
                                            runtime_dir + "aeabi.c",    runtime_dir + "aeabi_asm.S"};
  std::vector<std::string> objects;
  for (const std::string &source : sources) {
    const bool assembly = source.back() == 'S';
    const std::string object = dir.path + "/" + std::to_string(objects.size()) + ".o";
    command_output("clang-19" + flags + (assembly || !p.thumb ? " -marm" : " -mthumb") + " -c " + source +
                   " -o " + object + " 2>&1");
    objects.push_back(object);
  }
  return objects;
}

// link.ld's layout, the GOT after the thread data.
link_plan static_plan(const std::vector<std::string> &objects, bool big, const std::string &path) {
  link_plan plan;
  plan.output_target = big ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = path;
  plan.inputs = objects;
  plan.sections = {{".text", 0x8000, {".text.start", ".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".tdata", std::nullopt, {".tdata", ".tdata.*"}, {}},
                   {".tbss", std::nullopt, {".tbss", ".tbss.*"}, {}},
                   {".got", std::nullopt, {}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}}};
  plan.symbols = {{"__tdata_start", plan_symbol::place::section_start, 0, ".tdata"},
                  {"__tdata_end", plan_symbol::place::section_end, 0, ".tdata"},
                  {"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  plan.arm = arm_link_options{};
  // The GOT lives in the dynamic object that the dynamic sizing makes.
  plan.dynamic = dynamic_sizing{};
  plan.options = [](obx_link_info *info) {
    info->shared = 0;
    info->executable = 1;
  };
  // A linker names the thread-local segment once sections are placed.
  plan.steps.placed = [](obx *output, obx_link_info *info) {
    _obx_elf_tls_setup(output, info);
    return true;
  };
  return plan;
}

class ArmPicRun : public testing::TestWithParam<std::tuple<bool, const char *, bool>> {};

TEST_P(ArmPicRun, AStaticPicProgramRunsAsItsLldTwinDoes) {
  const auto [big, march, thumb] = GetParam();
  temp_dir dir;
  const std::vector<std::string> objects = compile(dir, {big, march, thumb});
  std::string inputs;
  for (const std::string &o : objects)
    inputs += " " + o;
  const std::string lld = dir.path + "/lld.elf";
  const std::string lld_errors =
      command_output("ld.lld-19 -static -T " + program_dir + "link.ld -o " + lld + inputs + " 2>&1");
  ASSERT_EQ(lld_errors, "");
  const std::string ours = dir.path + "/ours.elf";
  const link_result result = run_link(static_plan(objects, big, ours));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);

  // A static link: the GOT is there, no dynamic section, and no dynamic
  // relocation but the zeroed record the sizing reserves for a local
  // general dynamic pair (counted in every link, written only in shared
  // ones).
  const std::string sections = dir.path + "/sections";
  command_output("llvm-readelf-19 -S -W " + ours + " > " + sections);
  EXPECT_TRUE(obx_test::readelf_section_address(sections, ".got").has_value());
  EXPECT_FALSE(obx_test::readelf_section_address(sections, ".dynamic").has_value());
  for (const dyn_reloc &r : dynamic_relocs(ours))
    EXPECT_EQ(r.type, "R_ARM_NONE") << r.section << " " << r.symbol;

  const run_outcome theirs = run_driver(run_request({lld}));
  EXPECT_EQ(theirs.out, "data 4 12 103 42\n"
                        "strings one two hello\n"
                        "calls 100 42 33\n"
                        "got 1004 78 80\n"
                        "tls 6 2 10 15 18 23\n"
                        "tls again 8 25 41\n");
  EXPECT_EQ(theirs.status, 16);
  const run_outcome mine = run_driver(run_request({ours}));
  EXPECT_EQ(mine.out, theirs.out);
  EXPECT_EQ(mine.err, theirs.err);
  EXPECT_EQ(mine.status, theirs.status);
}

INSTANTIATE_TEST_SUITE_P(Programs, ArmPicRun,
                         testing::Combine(testing::Bool(), testing::Values("armv4t", "armv5te"), testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) ? "be_" : "le_") + std::get<1>(info.param) +
                                  (std::get<2>(info.param) ? "_thumb" : "_arm");
                         });

}  // namespace
