// Symbian ARM links through the link driver, inputs and output named
// "elf32-littlearm-symbian" / "elf32-bigarm-symbian": relocatable
// executables with two-word ARM PLT entries from offset 0 filled by
// R_ARM_GLOB_DAT, BLX from Thumb code, RELATIVE records against the index
// sections' dynamic symbols, dynamic entries as file offsets, the dynamic
// segment first and the dynamic sections neither allocated nor loaded.
#include <gtest/gtest.h>

#include "arm_dynamic_fixture.h"

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_dynamic_fixture;

std::string symbian_target(bool big) { return big ? "elf32-bigarm-symbian" : "elf32-littlearm-symbian"; }

const char provider_source[] = R"(
  .text
  .globl ext
  .type ext,%function
ext:
  bx lr
  .globl ext2
  .type ext2,%function
ext2:
  bx lr
)";

const char program_source[] = R"(
  .syntax unified
  .text
  .arm
  .globl _start
  .type _start,%function
_start:
  bl ext
  bx lr
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl ext2
  bx lr
  .data
local_word:
  .word local_word
  .word ext
)";

// The program header types in order, and the alignment of each LOAD.
std::vector<std::string> program_header_types(const std::string &path, std::vector<obx_vma> *load_alignments) {
  std::istringstream lines(command_output("llvm-readelf-19 -l -W " + path));
  std::vector<std::string> types;
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string type;
    if (!(words >> type))
      continue;
    if (type == "Type") {
      in_table = true;
      continue;
    }
    if (!in_table)
      continue;
    if (type == "Section" || type.rfind("[", 0) == 0)
      break;
    if (type == "LOAD" || type.rfind("0x", 0) != 0) {
      types.push_back(type);
      std::vector<std::string> rest;
      for (std::string w; words >> w;)
        rest.push_back(w);
      if (type == "LOAD" && !rest.empty())
        load_alignments->push_back(static_cast<obx_vma>(std::stoull(rest.back(), nullptr, 16)));
    }
  }
  return types;
}

link_plan symbian_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big) {
  link_plan p = dynamic_plan(symbian_target(big), dir.path + "/prog", inputs,
                             {{".text", 0x8000, {".text"}, {}},
                              {".plt", std::nullopt, {}, {}},
                              {".data", 0x10000, {".data"}, {}}},
                             false);
  p.input_target = symbian_target(big);
  return p;
}

// Each PLT entry by the symbol of the GLOB_DAT record that fills it: the
// record's slot is the entry's second word.
std::map<std::string, obx_vma> entries_by_symbol(const std::vector<dyn_reloc> &relocs) {
  std::map<std::string, obx_vma> entry_of;
  for (const dyn_reloc &r : relocs)
    if (r.type == "R_ARM_GLOB_DAT")
      entry_of[r.symbol] = r.offset - 4;
  return entry_of;
}

class ArmSymbianLink : public testing::TestWithParam<bool> {};

TEST_P(ArmSymbianLink, ARelocatableExecutableHasTwoWordEntriesFileOffsetEntriesAndTheDynamicSegmentFirst) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", program_source, big, "v4t");
  link_plan p = symbian_plan(dir, {object, lib}, big);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  // Only GLOB_DAT fills a PLT entry; the local word is RELATIVE against
  // the data index section's dynamic symbol, the word of ext an ABS32; the
  // relocation sections are not allocated, so none joins another.
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_GLOB_DAT", "ext"},
      {".rel.plt", "R_ARM_GLOB_DAT", "ext2"},
      {".rel.data", "R_ARM_RELATIVE", ".data"},
      {".rel.data", "R_ARM_ABS32", "ext"}};
  EXPECT_EQ(reloc_set(ours), want);
  const obx_vma data = l.sections.at(".data").first;
  EXPECT_EQ(word_at(l, ".data", data), data);

  // No header, no .got.plt: entries of two words, the first at 0 (the
  // Thumb caller's 4 reserved bytes come before ext2's).
  const obx_vma plt = l.sections.at(".plt").first;
  EXPECT_EQ(l.sections.count(".got.plt"), 0u);
  const std::map<std::string, obx_vma> entry_of = entries_by_symbol(ours);
  ASSERT_EQ(entry_of.size(), 2u);
  for (const auto &[name, entry] : entry_of) {
    SCOPED_TRACE(name);
    EXPECT_EQ(word_at(l, ".plt", entry), 0xe51ff004u);
    EXPECT_EQ(word_at(l, ".plt", entry + 4), 0u);
  }
  EXPECT_EQ(entry_of.at("ext"), plt);
  const obx_vma start = l.symbols.at("_start");
  EXPECT_EQ(arm_call_target(l, start), entry_of.at("ext"));
  // Thumb code reaches the ARM entry by BLX.
  const obx_vma t = l.symbols.at("t") & ~obx_vma{1};
  EXPECT_EQ(half_at(l, ".text", t + 2) & 0x1800, 0x0800);
  EXPECT_EQ(thumb_call_target(l, t), entry_of.at("ext2"));
  // The 4 bytes Thumb code reserves ahead of ext2's entry hold the stub a
  // Thumb jump would take.
  EXPECT_EQ(half_at(l, ".plt", entry_of.at("ext2") - 4), 0x4778);
  EXPECT_EQ(half_at(l, ".plt", entry_of.at("ext2") - 2), 0x46c0);
  std::set<std::pair<std::string, obx_vma>> want_maps = {{"$t", entry_of.at("ext2") - 4}};
  for (const auto &[name, entry] : entry_of)
    want_maps.insert({{"$a", entry}, {"$d", entry + 4}});
  EXPECT_EQ(mapping_symbols(l, plt, plt + l.sections.at(".plt").second.size()), want_maps);

  // The dynamic entries the post-linker reads are file offsets; DT_REL and
  // DT_RELSZ cover every relocation section.
  const std::map<std::string, section_row> rows = section_rows(p.output_path);
  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.at("HASH"), rows.at(".hash").offset);
  EXPECT_EQ(tags.at("STRTAB"), rows.at(".dynstr").offset);
  EXPECT_EQ(tags.at("SYMTAB"), rows.at(".dynsym").offset);
  EXPECT_EQ(tags.at("JMPREL"), rows.at(".rel.plt").offset);
  EXPECT_EQ(tags.at("REL"), std::min(rows.at(".rel.plt").offset, rows.at(".rel.data").offset));
  EXPECT_EQ(tags.at("RELSZ"), rows.at(".rel.plt").size + rows.at(".rel.data").size);
  EXPECT_EQ(tags.at("PLTRELSZ"), 16u);
  // The special sections: the dynamic ones are neither allocated nor loaded.
  for (const char *name : {".dynamic", ".dynsym", ".dynstr", ".hash"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rows.at(name).flags.find('A'), std::string::npos);
  }
  EXPECT_EQ(rows.at(".dynamic").type, "DYNAMIC");

  // The dynamic segment heads the program headers; without demand paging
  // no segment is aligned to the 0x8000 page.
  std::vector<obx_vma> alignments;
  const std::vector<std::string> types = program_header_types(p.output_path, &alignments);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "DYNAMIC");
  ASSERT_FALSE(alignments.empty());
  for (const obx_vma a : alignments)
    EXPECT_LT(a, 0x8000u);
}

// The Symbian back end makes no GOT: a GOT-relative word cannot be
// resolved and the link fails.
TEST_P(ArmSymbianLink, AGotKindFailsTheLink) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", R"(
  .text
  .globl _start
_start:
  bx lr
  .word ext(GOT)
)",
                                      big);
  message_capture messages;
  EXPECT_FALSE(run_link(symbian_plan(dir, {object, lib}, big)).ok);
}

// Two Thumb callers reserve stub space ahead of both entries; each entry
// still gets its one GLOB_DAT record.
TEST_P(ArmSymbianLink, EntriesAfterReservedStubSpaceKeepOneRecordEach) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", R"(
  .syntax unified
  .text
  .thumb
  .globl _start
  .type _start,%function
  .thumb_func
_start:
  bl ext
  bl ext2
  bx lr
)",
                                      big);
  const link_result result = run_link(symbian_plan(dir, {object, lib}, big));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(dir.path + "/prog", result);
  std::map<std::string, obx_vma> entry_of;
  for (const dyn_reloc &r : dynamic_relocs(dir.path + "/prog")) {
    ASSERT_EQ(r.type, "R_ARM_GLOB_DAT");
    entry_of[r.symbol] = r.offset - 4;
  }
  ASSERT_EQ(entry_of.size(), 2u);
  const obx_vma start = l.symbols.at("_start") & ~obx_vma{1};
  EXPECT_EQ(thumb_call_target(l, start), entry_of.at("ext"));
  EXPECT_EQ(thumb_call_target(l, start + 4), entry_of.at("ext2"));
  for (const auto &[name, entry] : entry_of)
    EXPECT_EQ(word_at(l, ".plt", entry), 0xe51ff004u) << name;
}

// A Thumb jump cannot become a BLX: it reaches its entry through the stub
// written in the 4 bytes reserved ahead of it.
TEST_P(ArmSymbianLink, AThumbJumpEntersItsEntryThroughTheStub) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", R"(
  .syntax unified
  .text
  .thumb
  .globl _start
  .type _start,%function
  .thumb_func
_start:
  b.w ext
)",
                                      big, "v7");
  const link_result result = run_link(symbian_plan(dir, {object, lib}, big));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(dir.path + "/prog", result);
  const std::vector<dyn_reloc> relocs = dynamic_relocs(dir.path + "/prog");
  ASSERT_EQ(relocs.size(), 1u);
  const obx_vma entry = relocs.front().offset - 4;
  const obx_vma stub = thumb_call_target(l, l.symbols.at("_start") & ~obx_vma{1});
  EXPECT_EQ(stub, entry - 4);
  EXPECT_EQ(half_at(l, ".plt", stub), 0x4778);
  EXPECT_EQ(half_at(l, ".plt", stub + 2), 0x46c0);
  EXPECT_EQ(word_at(l, ".plt", entry), 0xe51ff004u);
}

// clang-19 code, ARM and Thumb: the call reaches the PLT entry (BLX from
// Thumb), the library variable's literal gets an ABS32 and the local
// variable's a RELATIVE against the text index section (the literal is in
// read-only code, so the output needs text relocations).
class ArmSymbianClang : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ArmSymbianClang, CallsAndLiteralsOfCompiledCode) {
  const auto [big, thumb] = GetParam();
  temp_dir dir;
  const std::string lib_source = dir.path + "/provider.c";
  std::ofstream(lib_source) << "int ext_var = 3;\nint ext(int x) { return x + 1; }\n";
  const std::string target = std::string(" --target=") + (big ? "armeb" : "arm") + "-none-eabi -march=armv5te ";
  const std::string lib_object = dir.path + "/provider.o";
  command_output("clang-19" + target + "-O2 -c " + lib_source + " -o " + lib_object + " 2>&1");
  const std::string lib = dir.path + "/libprovider.so";
  command_output("ld.lld-19 -shared -soname libprovider.so -o " + lib + " " + lib_object + " 2>&1");
  const std::string source = dir.path + "/prog.c";
  std::ofstream(source) << "extern int ext(int);\nextern int ext_var;\nstatic int counter;\n"
                           "int *counter_address(void) { return &counter; }\n"
                           "int _start(int x) { return ext(x) + ext_var; }\n";
  const std::string object = dir.path + "/prog.o";
  command_output("clang-19" + target + (thumb ? "-mthumb" : "-marm") + " -O2 -c " + source + " -o " + object +
                 " 2>&1");
  link_plan p = symbian_plan(dir, {object, lib}, big);
  p.sections.push_back({".bss", std::nullopt, {".bss", "COMMON"}, {}});
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_GLOB_DAT", "ext"},
      {".rel.text", "R_ARM_ABS32", "ext_var"},
      {".rel.text", "R_ARM_RELATIVE", ".text"}};
  EXPECT_EQ(reloc_set(ours), want);
  obx_vma entry = 0;
  for (const dyn_reloc &r : ours)
    if (r.type == "R_ARM_GLOB_DAT")
      entry = r.offset - 4;
  EXPECT_EQ(word_at(l, ".plt", entry), 0xe51ff004u);
  // The one call of _start.
  const obx_vma start = l.symbols.at("_start") & ~obx_vma{1};
  std::vector<obx_vma> targets;
  for (obx_vma at = start; at < start + 32; at += thumb ? 2 : 4) {
    if (thumb) {
      const u32 upper = half_at(l, ".text", at);
      const u32 lower = half_at(l, ".text", at + 2);
      if ((upper & 0xf800) == 0xf000 && (lower & 0xc000) == 0xc000) {
        EXPECT_EQ(lower & 0x1000, 0u) << "a BLX";
        targets.push_back(thumb_call_target(l, at));
        at += 2;
      }
    } else if ((word_at(l, ".text", at) & 0x0f000000) == 0x0b000000) {
      targets.push_back(arm_call_target(l, at));
    }
  }
  EXPECT_EQ(targets, std::vector<obx_vma>{entry});
  // The RELATIVE literal holds the counter's address in place (REL).
  for (const dyn_reloc &r : ours)
    if (r.type == "R_ARM_RELATIVE") {
      EXPECT_EQ(word_at(l, ".text", r.offset), l.sections.at(".bss").first);
    }
  EXPECT_EQ(dynamic_tags(p.output_path).count("TEXTREL"), 1u);
}

// A shared library: preemptible calls through GLOB_DAT entries, words
// against symbols, and the local word RELATIVE against ".data".
TEST_P(ArmSymbianLink, ASharedLibraryCallsThroughItsEntriesAndKeepsItsWordsDynamic) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "lib", R"(
  .text
  .globl f
  .type f,%function
f:
  bl ext
  bl g
  bx lr
  .globl g
  .type g,%function
g:
  bx lr
  .data
  .globl d
d:
  .word ext_data
  .word local_word
local_word:
  .word d
)",
                                      big);
  link_plan p = symbian_plan(dir, {object}, big);
  p.entry.clear();
  p.options = shared_options;
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_GLOB_DAT", "ext"},  {".rel.plt", "R_ARM_GLOB_DAT", "g"},
      {".rel.data", "R_ARM_ABS32", "ext_data"}, {".rel.data", "R_ARM_RELATIVE", ".data"},
      {".rel.data", "R_ARM_ABS32", "d"}};
  EXPECT_EQ(reloc_set(ours), want);
  const std::map<std::string, obx_vma> entry_of = entries_by_symbol(ours);
  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(arm_call_target(l, f), entry_of.at("ext"));
  EXPECT_EQ(arm_call_target(l, f + 4), entry_of.at("g"));
  EXPECT_EQ(entry_of.at("ext"), l.sections.at(".plt").first);
  EXPECT_EQ(l.sections.at(".plt").second.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrdersAndInstructionSets, ArmSymbianClang,
                         testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>> &i) {
                           return std::string(std::get<0>(i.param) ? "be" : "le") +
                                  (std::get<1>(i.param) ? "_thumb" : "_arm");
                         });

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmSymbianLink, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "be" : "le"; });

}  // namespace
