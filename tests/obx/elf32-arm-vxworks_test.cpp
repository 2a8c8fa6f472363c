// VxWorks ARM links through the link driver, inputs and output named
// "elf32-littlearm-vxworks" / "elf32-bigarm-vxworks": RELA inputs made with
// yaml2obj-19 from llvm-mc-19 objects.  Shared objects have 24-byte
// r9-relative PLT entries and no header; executables a 16-byte header,
// 24-byte entries branching back to it, and the unloaded copy of their PLT
// relocations.  Every entry, slot and record is decoded against the
// output's own tables.
#include <gtest/gtest.h>

#include "arm_dynamic_fixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace arm_dynamic_fixture;

std::string vxworks_target(bool big) { return big ? "elf32-bigarm-vxworks" : "elf32-littlearm-vxworks"; }

link_plan vxworks_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big, bool shared) {
  link_plan p = dynamic_plan(vxworks_target(big), dir.path + (shared ? "/lib.so" : "/prog"), inputs,
                             {{".text", 0x1000, {".text"}, {}},
                              {".plt", std::nullopt, {}, {}},
                              {".data", 0x3000, {".data"}, {}},
                              {".tls_data", 0x4000, {".tls_data"}, {}},
                              {".tls_vars", std::nullopt, {".tls_vars"}, {}}},
                             shared);
  p.input_target = vxworks_target(big);
  return p;
}

const char library_source[] = R"(
  .text
  .globl f
  .type f,%function
f:
  bl ext
  bl g
  .reloc ., R_ARM_ABS12, ext_data
  ldr r0, [r1]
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
  .word d
local_word:
  .word 5
  .section .tls_data,"aw",%progbits
  .word 1
  .section .tls_vars,"aw",%progbits
  .word 2
  .word 3
)";

class ArmVxWorksLink : public testing::TestWithParam<bool> {};

TEST_P(ArmVxWorksLink, ASharedObjectHasHeaderlessR9RelativeEntriesAndRelaRecords) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble_rela(dir, "lib", library_source, big);
  link_plan p = vxworks_plan(dir, {object}, big, true);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rela.plt", "R_ARM_JUMP_SLOT", "ext"},  {".rela.plt", "R_ARM_JUMP_SLOT", "g"},
      {".rela.dyn", "R_ARM_ABS12", "ext_data"}, {".rela.dyn", "R_ARM_ABS32", "ext_data"},
      {".rela.dyn", "R_ARM_RELATIVE", ""},      {".rela.dyn", "R_ARM_ABS32", "d"}};
  EXPECT_EQ(reloc_set(ours), want);
  // The local word's value is the RELATIVE record's addend.
  const obx_vma d = l.symbols.at("d");
  for (const dyn_reloc &r : ours)
    if (r.type == "R_ARM_RELATIVE") {
      EXPECT_EQ(r.offset, d + 4);
      EXPECT_EQ(static_cast<obx_vma>(r.addend), d + 12);
    }

  // No header: two 24-byte entries from offset 0, each finding its slot
  // from the GOT base in r9 and passing its record's offset to the loader.
  const obx_vma plt = l.sections.at(".plt").first;
  const obx_vma got = l.sections.at(".got").first;
  ASSERT_EQ(l.sections.at(".plt").second.size(), 48u);
  std::vector<obx_vma> jmprel;
  for (const dyn_reloc &r : ours)
    if (r.section == ".rela.plt")
      jmprel.push_back(r.offset);
  const std::map<obx_vma, std::string> slots = slots_by_symbol(ours);
  std::map<std::string, obx_vma> entry_of;
  for (obx_vma entry = plt; entry < plt + 48; entry += 24) {
    EXPECT_EQ(word_at(l, ".plt", entry), 0xe59fc000u);
    EXPECT_EQ(word_at(l, ".plt", entry + 4), 0xe79cf009u);
    EXPECT_EQ(word_at(l, ".plt", entry + 12), 0xe59fc000u);
    EXPECT_EQ(word_at(l, ".plt", entry + 16), 0xe599f008u);
    const obx_vma slot = got + word_at(l, ".plt", entry + 8);
    ASSERT_EQ(slots.count(slot), 1u) << std::hex << entry;
    entry_of[slots.at(slot)] = entry;
    const u32 record = word_at(l, ".plt", entry + 20);
    ASSERT_EQ(record % 12, 0u);
    ASSERT_LT(record / 12, jmprel.size());
    EXPECT_EQ(jmprel[record / 12], slot);
    EXPECT_EQ(word_at(l, ".got", slot), plt);
  }
  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(arm_call_target(l, f), entry_of.at("ext"));
  EXPECT_EQ(arm_call_target(l, f + 4), entry_of.at("g"));

  // Mapping symbols: each entry's two loads and their data words.
  std::set<std::pair<std::string, obx_vma>> want_maps;
  for (const obx_vma entry : {plt, plt + 24})
    want_maps.insert({{"$a", entry}, {"$d", entry + 8}, {"$a", entry + 12}, {"$d", entry + 20}});
  EXPECT_EQ(mapping_symbols(l, plt, plt + 48), want_maps);

  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.at("PLTGOT"), got);
  EXPECT_EQ(tags.at("PLTRELSZ"), 24u);
  EXPECT_EQ(tags.at("JMPREL"), l.sections.at(".rela.plt").first);
  EXPECT_EQ(tags.at("RELA"), l.sections.at(".rela.dyn").first);
  EXPECT_EQ(tags.at("RELASZ"), 48u);
  EXPECT_EQ(tags.at("RELAENT"), 12u);
  EXPECT_EQ(tags.count("REL"), 0u);
  // The thread-local sections' five entries: address, size, alignment.
  const auto &tls_data = l.sections.at(".tls_data");
  const auto &tls_vars = l.sections.at(".tls_vars");
  std::istringstream dynamic(command_output("llvm-readelf-19 -d " + p.output_path));
  std::map<std::string, obx_vma> vx;
  for (std::string line; std::getline(dynamic, line);) {
    std::istringstream words(line);
    std::string tag, value;
    const auto close = line.find(')');
    if (!(words >> tag) || tag.rfind("0x6000001", 0) != 0 || close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 1));
    if (rest >> value)
      vx[tag] = static_cast<obx_vma>(std::stoull(value, nullptr, 0));
  }
  // llvm-readelf-19 reads these tags as other systems' ones: only the
  // numbers count.
  EXPECT_EQ(vx["0x60000010"], tls_data.first);
  EXPECT_EQ(vx["0x60000011"], 4u);
  EXPECT_EQ(vx["0x60000015"], 1u);
  EXPECT_EQ(vx["0x60000012"], tls_vars.first);
  EXPECT_EQ(vx["0x60000013"], 8u);

  // A shared object makes no unloaded copy of its PLT relocations.
  EXPECT_EQ(section_rows(p.output_path).count(".rela.plt.unloaded"), 0u);
}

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
  .data
  .globl ext_data
  .type ext_data,%object
  .size ext_data,4
ext_data:
  .word 7
)";

const char executable_source[] = R"(
  .text
  .globl _start
_start:
  bl ext
  bl ext2
  ldr r0, 1f
  ldr r1, 2f
  bx lr
1:
  .word ext_data
2:
  .word loc(GOT)
  .data
loc:
  .word 9
)";

TEST_P(ArmVxWorksLink, AnExecutableHasTheHeaderEntriesBranchingBackAndTheUnloadedRecords) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble_rela(dir, "prog", executable_source, big);
  link_plan p = vxworks_plan(dir, {object, lib}, big, false);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  std::vector<dyn_reloc> loaded, unloaded;
  for (const dyn_reloc &r : ours)
    (r.section == ".rela.plt.unloaded" ? unloaded : loaded).push_back(r);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rela.plt", "R_ARM_JUMP_SLOT", "ext"},
      {".rela.plt", "R_ARM_JUMP_SLOT", "ext2"},
      {".rela.dyn", "R_ARM_COPY", "ext_data"}};
  EXPECT_EQ(reloc_set(loaded), want);

  // The header: push ip, load the GOT's address and jump through its third
  // word.
  const obx_vma plt = l.sections.at(".plt").first;
  const obx_vma got = l.symbols.at("_GLOBAL_OFFSET_TABLE_");
  ASSERT_EQ(l.sections.at(".plt").second.size(), 16u + 2 * 24);
  EXPECT_EQ(word_at(l, ".plt", plt), 0xe52dc008u);
  EXPECT_EQ(word_at(l, ".plt", plt + 4), 0xe59fc000u);
  EXPECT_EQ(word_at(l, ".plt", plt + 8), 0xe59cf008u);
  EXPECT_EQ(word_at(l, ".plt", plt + 12), got);

  std::vector<obx_vma> jmprel;
  for (const dyn_reloc &r : loaded)
    if (r.section == ".rela.plt")
      jmprel.push_back(r.offset);
  const std::map<obx_vma, std::string> slots = slots_by_symbol(loaded);
  std::map<std::string, obx_vma> entry_of;
  // The unloaded records: the header's GOT word, then per entry its slot
  // word against the GOT symbol and the slot against the PLT symbol.
  std::vector<std::tuple<obx_vma, std::string, obx_signed_vma>> want_unloaded = {
      {plt + 12, "_GLOBAL_OFFSET_TABLE_", 0}};
  for (obx_vma entry = plt + 16; entry < plt + 64; entry += 24) {
    EXPECT_EQ(word_at(l, ".plt", entry), 0xe59fc000u);
    EXPECT_EQ(word_at(l, ".plt", entry + 4), 0xe59cf000u);
    EXPECT_EQ(word_at(l, ".plt", entry + 12), 0xe59fc000u);
    const obx_vma slot = word_at(l, ".plt", entry + 8);
    ASSERT_EQ(slots.count(slot), 1u) << std::hex << entry;
    entry_of[slots.at(slot)] = entry;
    EXPECT_EQ(word_at(l, ".got", slot), plt);
    // B back to the header.
    const u32 branch = word_at(l, ".plt", entry + 16);
    EXPECT_EQ(branch & 0xff000000, 0xea000000u);
    EXPECT_EQ(entry + 16 + 8 + static_cast<obx_vma>(static_cast<std::int32_t>(branch << 8) >> 6), plt);
    const u32 record = word_at(l, ".plt", entry + 20);
    ASSERT_EQ(record % 12, 0u);
    ASSERT_LT(record / 12, jmprel.size());
    EXPECT_EQ(jmprel[record / 12], slot);
    want_unloaded.emplace_back(entry + 8, "_GLOBAL_OFFSET_TABLE_", static_cast<obx_signed_vma>(slot - got));
    want_unloaded.emplace_back(slot, "_PROCEDURE_LINKAGE_TABLE_", 0);
  }
  std::vector<std::tuple<obx_vma, std::string, obx_signed_vma>> got_unloaded;
  for (const dyn_reloc &r : unloaded) {
    EXPECT_EQ(r.type, "R_ARM_ABS32");
    got_unloaded.emplace_back(r.offset, r.symbol, r.addend);
  }
  EXPECT_EQ(got_unloaded, want_unloaded);
  const std::map<std::string, section_row> headers = section_rows(p.output_path);
  ASSERT_EQ(headers.count(".rela.plt.unloaded"), 1u);
  EXPECT_EQ(headers.at(".rela.plt.unloaded").type, "RELA");
  EXPECT_EQ(headers.at(".rela.plt.unloaded").link, headers.at(".symtab").index);
  EXPECT_EQ(headers.at(".rela.plt.unloaded").info, headers.at(".plt").index);

  const obx_vma start = l.symbols.at("_start");
  EXPECT_EQ(arm_call_target(l, start), entry_of.at("ext"));
  EXPECT_EQ(arm_call_target(l, start + 4), entry_of.at("ext2"));
  // A local GOT entry of a RELA executable holds its symbol's address: no
  // record fills it at run time.
  const obx_vma got_entry = got + word_at(l, ".text", start + 24);
  EXPECT_EQ(word_at(l, ".got", got_entry), l.sections.at(".data").first);

  // Mapping symbols: the header's code and GOT word, then each entry's.
  std::set<std::pair<std::string, obx_vma>> want_maps = {{"$a", plt}, {"$d", plt + 12}};
  for (const obx_vma entry : {plt + 16, plt + 40})
    want_maps.insert({{"$a", entry}, {"$d", entry + 8}, {"$a", entry + 12}, {"$d", entry + 20}});
  EXPECT_EQ(mapping_symbols(l, plt, plt + 64), want_maps);

  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.count("PLTREL"), 1u);
  EXPECT_EQ(tags.at("JMPREL"), l.sections.at(".rela.plt").first);
  EXPECT_EQ(tags.at("PLTGOT"), l.sections.at(".got").first);
  EXPECT_EQ(tags.count("DEBUG"), 1u);
}

// Sizing reserves a Thumb stub ahead of an entry Thumb code calls without
// BLX, and the call is aimed at it: the stub is written there.
TEST_P(ArmVxWorksLink, AThumbCallerEntersAnEntryThroughItsStub) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble_rela(dir, "in", R"(
  .syntax unified
  .text
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl ext
  bx lr
)",
                                           big, "v4t");
  link_plan p = vxworks_plan(dir, {object}, big, true);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  const obx_vma plt = l.sections.at(".plt").first;
  ASSERT_EQ(l.sections.at(".plt").second.size(), 4u + 24);
  EXPECT_EQ(half_at(l, ".plt", plt), 0x4778);
  EXPECT_EQ(half_at(l, ".plt", plt + 2), 0x46c0);
  EXPECT_EQ(word_at(l, ".plt", plt + 4), 0xe59fc000u);
  const obx_vma t = l.symbols.at("__real_t") & ~obx_vma{1};
  EXPECT_EQ(thumb_call_target(l, t), plt);
  const std::set<std::pair<std::string, obx_vma>> want_maps = {
      {"$t", plt}, {"$a", plt + 4}, {"$d", plt + 12}, {"$a", plt + 16}, {"$d", plt + 24}};
  EXPECT_EQ(mapping_symbols(l, plt, plt + 28), want_maps);
}

// GOT entries of a RELA shared object: a local one's value moves into its
// RELATIVE record's addend and the entry is 0; preemptible ones get
// GLOB_DAT.
TEST_P(ArmVxWorksLink, ASharedObjectsLocalGotEntryKeepsItsValueInTheAddend) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble_rela(dir, "got", R"(
  .text
  .globl f
  .type f,%function
f:
  bx lr
  .word ext(GOT)
  .word loc(GOT)
  .word g(GOT)
  .data
loc:
  .word 1
  .globl g
g:
  .word 2
)",
                                           big);
  link_plan p = vxworks_plan(dir, {object}, big, true);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rela.dyn", "R_ARM_GLOB_DAT", "ext"}, {".rela.dyn", "R_ARM_GLOB_DAT", "g"},
      {".rela.dyn", "R_ARM_RELATIVE", ""}};
  EXPECT_EQ(reloc_set(ours), want);
  const obx_vma got = l.symbols.at("_GLOBAL_OFFSET_TABLE_");
  const obx_vma f = l.symbols.at("f");
  std::map<obx_vma, dyn_reloc> by_offset;
  for (const dyn_reloc &r : ours)
    by_offset[r.offset] = r;
  const std::vector<std::string> names = {"ext", "", "g"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    const obx_vma entry = got + word_at(l, ".text", f + 4 + 4 * i);
    ASSERT_EQ(by_offset.count(entry), 1u);
    EXPECT_EQ(by_offset.at(entry).symbol, names[i]);
    EXPECT_EQ(word_at(l, ".got", entry), 0u);
    if (names[i].empty()) {
      EXPECT_EQ(static_cast<obx_vma>(by_offset.at(entry).addend), l.sections.at(".data").first);
    }
  }
}

// A stub may push the first entry of an executable past the header; the
// header's unloaded record still has its room.
TEST_P(ArmVxWorksLink, AnExecutablesFirstEntryAfterAStubKeepsTheHeadersRecord) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble_rela(dir, "prog", R"(
  .syntax unified
  .text
  .thumb
  .globl _start
  .type _start,%function
  .thumb_func
_start:
  bl ext
  bx lr
)",
                                           big, "v4t");
  const link_result result = run_link(vxworks_plan(dir, {object, lib}, big, false));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(dir.path + "/prog", result);
  const obx_vma plt = l.sections.at(".plt").first;
  ASSERT_EQ(l.sections.at(".plt").second.size(), 16u + 4 + 24);
  EXPECT_EQ(half_at(l, ".plt", plt + 16), 0x4778);
  EXPECT_EQ(thumb_call_target(l, l.symbols.at("_start") & ~obx_vma{1}), plt + 16);
  std::vector<std::pair<obx_vma, std::string>> unloaded;
  for (const dyn_reloc &r : dynamic_relocs(dir.path + "/prog"))
    if (r.section == ".rela.plt.unloaded")
      unloaded.emplace_back(r.offset, r.symbol);
  ASSERT_EQ(unloaded.size(), 3u);
  EXPECT_EQ(unloaded[0], std::make_pair(plt + 12, std::string("_GLOBAL_OFFSET_TABLE_")));
  EXPECT_EQ(unloaded[1], std::make_pair(plt + 28, std::string("_GLOBAL_OFFSET_TABLE_")));
}

// An ABS12 against a local symbol is not counted by the scan, but a shared
// link writes a record for it: with no room the link fails.
TEST_P(ArmVxWorksLink, AnUncountedLocalAbs12FailsASharedLink) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble_rela(dir, "in", R"(
  .text
  .globl f
f:
  .reloc ., R_ARM_ABS12, loc
  ldr r0, [r1]
  bx lr
loc:
  .word 0
)",
                                           big);
  link_plan p = vxworks_plan(dir, {object}, big, true);
  std::vector<std::string> messages;
  reported = &messages;
  const obx_error_handler_type previous = obx_set_error_handler(record_report);
  const link_result result = run_link(p);
  obx_set_error_handler(previous);
  reported = nullptr;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(std::find(messages.begin(), messages.end(), std::string("elf32-arm:4818")), messages.end())
      << testing::PrintToString(messages);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmVxWorksLink, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "be" : "le"; });

}  // namespace
