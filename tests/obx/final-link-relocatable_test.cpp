/*
 * Writes relocatable and final ELF output to a temporary directory and reads it back with LLVM
 * tools, so llvm-readelf-19, ld.lld-19 and llvm-objcopy-19 must be on the path. The ARM tests run
 * a relocatable link through the generic linker's steps. They compare its relocations with a
 * stored listing, then let ld.lld finish the link and expect the same image as from the original
 * objects. The generic ELF tests link two data objects for i686 and powerpc and compare section
 * lines, symbol lines and a hex dump with text written in this file.
 */
#include <gtest/gtest.h>

#include "command_output.h"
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

using obx_test::command_output;

// llvm-readelf-19 -r's relocations: section, offset, type and symbol name.
using relocation = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<relocation> relocations(const std::string &listing) {
  std::vector<relocation> found;
  std::istringstream lines(listing);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Relocation section '", 0) == 0) {
      // The prefix matched above is 20 characters long, so the section name starts there and runs
      // up to the closing quote. It is remembered for the rows that follow.
      section = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::istringstream words(line);
    std::string offset, info, type, value, name;
    // Only rows whose third word is an ARM relocation type count, which also skips the column
    // headings. The info word is dropped because it contains the symbol's index, and two linkers
    // may number their symbols differently while meaning the same relocation. The symbol's value
    // is read only to get to the name.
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
  // The table must be freed by the counterpart of the function that made it, and the final link
  // works on that same kind of table, so these three steps are to be changed together.
  plan.steps.make_table = _obx_generic_link_hash_table_create;
  plan.steps.free_table = _obx_generic_link_hash_table_free;
  plan.steps.final_link = _obx_generic_final_link;
  return plan;
}

class RelocatableOutput : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    char name[] = "/tmp/relocatable-XXXXXX";
    // If this fails the test body does not run but TearDown still does; dir is then empty, and
    // removing an empty path does nothing.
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
  // The fixed count guards the comparison below: if the tool could not run, an empty list would be
  // reported here.
  EXPECT_EQ(ours.size(), 11u);
  // Vectors are compared in order, so the relocations must also appear in the same sequence as in
  // the reference.
  EXPECT_EQ(ours, relocations(file_text(fixtures + order + "/relocatable.rel")));
}

TEST_P(RelocatableOutput, LinksInLldIntoTheImageOfTheInputs) {
  const std::string order = GetParam();
  const std::string path = dir + "/ours.o";
  // The relocation listing shows what was written; this test shows that it works. A lost or
  // wrongly adjusted relocation or addend would change the bytes of the image after the second
  // link.
  ASSERT_TRUE(run_link(relocatable_plan(order, path)).ok);
  const std::string emulation = order == "le" ? "armelf" : "armelfb";
  // Links our object with the script behind the reference image, then reduces the result to raw
  // bytes so that headers and symbol tables play no part. Joining with && makes a failure of
  // either tool give a nonzero status.
  const std::string command = "ld.lld-19 -m " + emulation + " -e _start -T " + TEST_SOURCE_DIR +
                              "/obx/final-link/image.ld " + path + " -o " + dir + "/relinked.elf && " +
                              "llvm-objcopy-19 -O binary " + dir + "/relinked.elf " + dir + "/relinked.bin";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(file_text(dir + "/relinked.bin"), file_text(fixtures + order + "/image.bin"));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RelocatableOutput, testing::Values("le", "be"));

// ---------------------------------------------------------------- the generic ELF vectors

// llvm-readelf-19's section lines (name, type, address, size, flags) and
// symbol lines (value, binding, section index, name) of a file.
std::vector<std::string> readelf_lines(const std::string &path) {
  std::vector<std::string> found;
  std::istringstream lines(command_output("llvm-readelf-19 -h -S -s " + path));
  for (std::string line; std::getline(lines, line);) {
    std::size_t bracket = line.find(']');
    // Section lines carry a bracketed number that is padded, so "[ 1]" would split into two words
    // and "[10]" into one. Cutting the line after the bracket makes the columns line up for both.
    std::istringstream words(line.find("  [") == 0 && bracket != std::string::npos ? line.substr(bracket + 1)
                                                                                    : line);
    std::string first, name, type, address, offset, size, entsize, flags;
    // Keeps only sections with file contents of type PROGBITS. Symbol and string tables are left
    // out, as their sizes and positions are not what the test is about.
    if (line.find("  [") == 0 && line.find("PROGBITS") != std::string::npos) {
      words >> name >> type >> address >> offset >> size >> entsize >> flags;
      found.push_back(name + " " + address + " " + size + " " + flags);
      continue;
    }
    words >> first;
    if (first == "Type:") {
      // Only the first word is taken, such as EXEC or REL, without the description the tool prints
      // after it.
      words >> type;
      found.push_back("file " + type);
    } else if (first.size() > 1 && first.back() == ':' && line.find("NOTYPE") != std::string::npos) {
      std::string value, bytes, symbol_type, bind, visibility, index;
      // Symbol lines start with a number and a colon, and only untyped symbols are looked at. The
      // first entry of an ELF symbol table has no name and is dropped by the test below.
      words >> value >> bytes >> symbol_type >> bind >> visibility >> index >> name;
      if (!name.empty())
        found.push_back(value + " " + bind + " " + index + " " + name);
    }
  }
  return found;
}

// One link and its expected result. lines is compared in file order, so sections and symbols must
// also come out in that order; data is a row of the hex dump of .data, with its address.
struct GenericCase {
  const char *machine;
  const char *target;
  bool relocatable;
  const char *data;
  std::vector<std::string> lines;
};

class GenericElfOutput : public testing::TestWithParam<GenericCase> {};

TEST_P(GenericElfOutput, LinksDataObjectsFinalAndRelocatable) {
  const GenericCase &c = GetParam();
  char name[] = "/tmp/generic-elf-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  link_plan plan;
  plan.output_target = c.target;
  plan.output_path = dir + "/out.o";
  plan.relocatable = c.relocatable;
  const std::string inputs = fixtures + c.machine + "/";
  plan.inputs = {inputs + "data.o", inputs + "more.o"};
  // The final link places both sections explicitly. In the relocatable one plan.sections stays
  // empty, so the output sections come from the inputs and start at address 0.
  if (!c.relocatable)
    plan.sections = {{".rodata", 0x1000, {".rodata"}, {}}, {".data", std::nullopt, {".data"}, {}}};
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  EXPECT_EQ(readelf_lines(plan.output_path), c.lines);
  std::string dump = command_output("llvm-readelf-19 -x .data " + plan.output_path);
  EXPECT_NE(dump.find(c.data), std::string::npos) << dump;
  std::filesystem::remove_all(dir);
}

// .rodata takes 3 bytes at 0x1000, and .data starts at the next multiple of 4, 0x1004. Symbols
// hold full addresses: second lies 8 bytes into .data, so 0x1004 + 8 = 0x100c, and local lies 12
// bytes in, at 0x1010.
const std::vector<std::string> final_lines = {
    "file EXEC",
    ".rodata 00001000 000003 A",
    ".data 00001004 000010 WA",
    "00001010 LOCAL 2 local",
    "0000100c GLOBAL 2 second",
    "00001000 GLOBAL 1 text",
    "00001004 GLOBAL 2 first",
};
// Here the symbols hold offsets within their section, so second is 8 and local is 0xc. The section
// numbers are swapped against the final link, because .data now comes first.
const std::vector<std::string> relocatable_lines = {
    "file REL",
    ".data 00000000 000010 WA",
    ".rodata 00000000 000003 A",
    "0000000c LOCAL 1 local",
    "00000008 GLOBAL 1 second",
    "00000000 GLOBAL 2 text",
    "00000000 GLOBAL 1 first",
};

INSTANTIATE_TEST_SUITE_P(
    Machines, GenericElfOutput,
    testing::Values(GenericCase{"i686", "elf32-little", false, "0x00001004 44332211 01020000 05000000 06000000",
                                final_lines},
                    GenericCase{"i686", "elf32-little", true, "0x00000000 44332211 01020000 05000000 06000000",
                                relocatable_lines},
                    GenericCase{"powerpc", "elf32-big", false, "0x00001004 11223344 01020000 00000005 00000006",
                                final_lines},
                    GenericCase{"powerpc", "elf32-big", true, "0x00000000 11223344 01020000 00000005 00000006",
                                relocatable_lines}),
    [](const testing::TestParamInfo<GenericCase> &info) {
      // Each machine occurs twice in the table, so the kind of link is added to keep the names
      // unique.
      return std::string(info.param.machine) + (info.param.relocatable ? "_relocatable" : "_final");
    });

}  // namespace
