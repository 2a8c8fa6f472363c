#include <gtest/gtest.h>

#include "link_driver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/final-link/";

std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string command_output(const std::string &command) {
  std::string text;
  if (std::FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// llvm-readelf-19 -r's relocations: section, offset, type and symbol name.
using relocation = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<relocation> relocations(const std::string &listing) {
  std::vector<relocation> found;
  std::istringstream lines(listing);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Relocation section '", 0) == 0) {
      section = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::istringstream words(line);
    std::string offset, info, type, value, name;
    if (words >> offset >> info >> type && type.rfind("R_ARM_", 0) == 0) {
      words >> value >> name;
      found.emplace_back(section, offset, type, name);
    }
  }
  return found;
}

// The generic linker's relocatable output into an ARM object: every input
// section name its own output section, build attributes and unwinding
// tables left out.
link_plan relocatable_plan(const std::string &order, const std::string &path) {
  link_plan plan;
  plan.output_target = order == "le" ? "elf32-littlearm" : "elf32-bigarm";
  plan.output_path = path;
  plan.relocatable = true;
  const std::string dir = fixtures + order + "/";
  plan.inputs = {dir + "start.o", dir + "helper.o", dir + "lib.a"};
  plan.discard_patterns = {".ARM.attributes", ".ARM.exidx*"};
  plan.steps.make_table = _obx_generic_link_hash_table_create;
  plan.steps.free_table = _obx_generic_link_hash_table_free;
  plan.steps.final_link = _obx_generic_final_link;
  return plan;
}

class RelocatableOutput : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    char name[] = "/tmp/relocatable-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_P(RelocatableOutput, CarriesTheRelocationsOfLldsRelocatableLink) {
  const std::string order = GetParam();
  const std::string path = dir + "/ours.o";
  link_result result = run_link(relocatable_plan(order, path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::vector<relocation> ours = relocations(command_output("llvm-readelf-19 -r " + path));
  EXPECT_EQ(ours.size(), 11u);
  EXPECT_EQ(ours, relocations(file_text(fixtures + order + "/relocatable.rel")));
}

TEST_P(RelocatableOutput, LinksInLldIntoTheImageOfTheInputs) {
  const std::string order = GetParam();
  const std::string path = dir + "/ours.o";
  ASSERT_TRUE(run_link(relocatable_plan(order, path)).ok);
  const std::string emulation = order == "le" ? "armelf" : "armelfb";
  const std::string command = "ld.lld-19 -m " + emulation + " -e _start -T " + TEST_SOURCE_DIR +
                              "/obx/final-link/image.ld " + path + " -o " + dir + "/relinked.elf && " +
                              "llvm-objcopy-19 -O binary " + dir + "/relinked.elf " + dir + "/relinked.bin";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(file_text(dir + "/relinked.bin"), file_text(fixtures + order + "/image.bin"));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RelocatableOutput, testing::Values("le", "be"));

}  // namespace
