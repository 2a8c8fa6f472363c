// ARM dynamic links through the link driver: shared libraries of llvm-mc-19
// ARM and Thumb code, and executables against an ld.lld-19 shared library,
// compared with ld.lld-19's links of the same objects: the dynamic
// relocations as (section, type, symbol) multisets, and every PLT entry,
// .got.plt slot and call site decoded against the output's own tables.
#include <gtest/gtest.h>

#include "arm_dynamic_fixture.h"
#include "elf32-arm-secdata.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_link_fixture;
using namespace arm_dynamic_fixture;

using u32 = std::uint32_t;

const char library_source[] = R"(
  .syntax unified
  .text
  .arm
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
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl ext2
  bx lr
  .data
  .globl d
d:
  .word ext_data
  .word local_word
  .word d
local_word:
  .word 5
)";

link_plan shared_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big,
                      const std::string &out) {
  return dynamic_plan(big ? "elf32-bigarm" : "elf32-littlearm", dir.path + "/" + out, inputs,
                      {{".text", 0x1000, {".text"}, {}},
                       {".plt", std::nullopt, {}, {}},
                       {".data", 0x3000, {".data"}, {}}},
                      true);
}

class ArmDynamicLink : public testing::TestWithParam<bool> {};

TEST_P(ArmDynamicLink, ASharedLibraryHasTheDynamicRelocationsOfItsLldLinkAndEachCallReachesItsSlot) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "lib", library_source, big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -o " + lld + " " + object + " 2>&1");
  link_plan p = shared_plan(dir, {object}, big, "lib.so");
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_JUMP_SLOT", "ext"},  {".rel.plt", "R_ARM_JUMP_SLOT", "g"},
      {".rel.plt", "R_ARM_JUMP_SLOT", "ext2"}, {".rel.dyn", "R_ARM_ABS32", "ext_data"},
      {".rel.dyn", "R_ARM_RELATIVE", ""},      {".rel.dyn", "R_ARM_ABS32", "d"}};
  EXPECT_EQ(reloc_set(ours), want);

  // The PLT: the 20-byte header, then f's two entries and t's entry after
  // its Thumb stub; each entry loads its own slot, which holds the PLT's
  // address until the loader binds it.
  const obx_vma plt = l.sections.at(".plt").first;
  const obx_vma got = l.sections.at(".got").first;
  EXPECT_EQ(word_at(l, ".plt", plt), 0xe52de004u);
  EXPECT_EQ(word_at(l, ".plt", plt + 16), got - plt - 16);
  const std::map<obx_vma, std::string> slots = slots_by_symbol(ours);
  ASSERT_EQ(slots.size(), 3u);
  std::map<std::string, obx_vma> entry_of;
  std::set<std::string> stubbed;
  const obx_vma end = plt + l.sections.at(".plt").second.size();
  bool stub = false;
  for (obx_vma at = plt + 20; at < end;) {
    if ((word_at(l, ".plt", at) & 0xffffff00) != 0xe28fc600) {
      EXPECT_EQ(half_at(l, ".plt", at), 0x4778) << std::hex << at;
      EXPECT_EQ(half_at(l, ".plt", at + 2), 0x46c0) << std::hex << at;
      stub = true;
      at += 4;
      continue;
    }
    const obx_vma slot = plt_slot(l, at);
    ASSERT_EQ(slots.count(slot), 1u) << std::hex << at;
    entry_of[slots.at(slot)] = at;
    if (stub)
      stubbed.insert(slots.at(slot));
    stub = false;
    EXPECT_EQ(word_at(l, ".got", slot), plt);
    at += 12;
  }
  EXPECT_EQ(end - plt, 20u + 3 * 12 + 4);
  EXPECT_EQ(entry_of.size(), 3u);
  // Thumb code calls ext2, so its entry follows the Thumb stub.
  EXPECT_EQ(stubbed, std::set<std::string>{"ext2"});
  // Mapping symbols: the header's code and data word, the stub and code of
  // the Thumb-called entry, and the code of an unstubbed entry at 20.
  std::set<std::pair<std::string, obx_vma>> want_maps = {{"$a", plt}, {"$d", plt + 16}};
  for (const auto &[name, entry] : entry_of) {
    if (stubbed.count(name) != 0) {
      want_maps.insert({"$t", entry - 4});
      want_maps.insert({"$a", entry});
    } else if (entry == plt + 20) {
      want_maps.insert({"$a", entry});
    }
  }
  EXPECT_EQ(mapping_symbols(l, plt, end), want_maps);
  // The GOT header: .dynamic's address, then two zero words.
  EXPECT_EQ(word_at(l, ".got", got), l.sections.at(".dynamic").first);
  EXPECT_EQ(word_at(l, ".got", got + 4), 0u);

  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(arm_call_target(l, f), entry_of.at("ext"));
  EXPECT_EQ(arm_call_target(l, f + 4), entry_of.at("g"));
  // The Thumb call stays a BL and enters through the stub ahead of the
  // entry (the output names no architecture with BLX).
  const obx_vma t = l.symbols.at("__real_t") & ~obx_vma{1};
  EXPECT_EQ(half_at(l, ".text", t + 2) & 0x1800, 0x1800);
  EXPECT_EQ(thumb_call_target(l, t), entry_of.at("ext2") - 4);

  // Without BLX the exported Thumb function t is an ARM function at its
  // export stub (16 bytes in a shared link), which reaches __real_t.
  const obx_vma export_stub = l.symbols.at("t");
  EXPECT_EQ(export_stub & 3, 0u);
  EXPECT_EQ(export_stub + 12 + (word_at(l, ".text", export_stub + 12) & ~u32{1}), t);
  EXPECT_EQ(word_at(l, ".text", export_stub + 12) & 1, 1u);
  bool t_is_arm_function = false;
  std::istringstream dynsyms(command_output("llvm-readelf-19 --dyn-syms " + p.output_path));
  for (std::string line; std::getline(dynsyms, line);)
    if (line.size() > 2 && line.compare(line.size() - 2, 2, " t") == 0)
      t_is_arm_function = line.find(" FUNC ") != std::string::npos;
  EXPECT_TRUE(t_is_arm_function);

  // The data words: the RELATIVE one holds its target in place (REL).
  const obx_vma d = l.symbols.at("d");
  EXPECT_EQ(word_at(l, ".data", d + 4), d + 12);

  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.at("PLTGOT"), got);
  EXPECT_EQ(tags.at("PLTRELSZ"), 24u);
  EXPECT_EQ(tags.at("JMPREL"), l.sections.at(".rel.plt").first);
  EXPECT_EQ(tags.at("REL"), l.sections.at(".rel.dyn").first);
  EXPECT_EQ(tags.at("RELSZ"), 24u);
  EXPECT_EQ(tags.at("RELENT"), 8u);
  EXPECT_EQ(tags.count("TEXTREL"), 0u);
  EXPECT_EQ(tags.count("DEBUG"), 0u);
}

const char provider_source[] = R"(
  .text
  .globl ext
  .type ext,%function
ext:
  bx lr
  .data
  .globl ext_data
  .type ext_data,%object
  .size ext_data,4
ext_data:
  .word 7
  .globl empty
  .type empty,%object
  .size empty,0
empty:
  .word 0
)";

const char executable_source[] = R"(
  .text
  .globl _start
_start:
  bl ext
  ldr r0, 1f
  bx lr
1:
  .word ext_data
)";

link_plan executable_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big) {
  return dynamic_plan(big ? "elf32-bigarm" : "elf32-littlearm", dir.path + "/prog", inputs,
                      {{".text", 0x8000, {".text"}, {}},
                       {".plt", std::nullopt, {}, {}},
                       {".data", 0x10000, {".data"}, {}}},
                      false);
}

TEST_P(ArmDynamicLink, AnExecutableCopiesALibrarysDataAndCallsItsFunctionThroughThePlt) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", executable_source, big);
  const std::string lld = dir.path + "/lld-prog";
  command_output("ld.lld-19 -o " + lld + " " + object + " " + lib + " 2>&1");
  link_plan p = executable_plan(dir, {object, lib}, big);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);

  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_JUMP_SLOT", "ext"}, {".rel.dyn", "R_ARM_COPY", "ext_data"}};
  EXPECT_EQ(reloc_set(ours), want);

  // The call reaches ext's entry, which loads ext's slot.
  const std::map<obx_vma, std::string> slots = slots_by_symbol(ours);
  const obx_vma start = l.symbols.at("_start");
  const obx_vma entry = arm_call_target(l, start);
  EXPECT_EQ(entry, l.sections.at(".plt").first + 20);
  ASSERT_EQ(slots.count(plt_slot(l, entry)), 1u);
  EXPECT_EQ(slots.at(plt_slot(l, entry)), "ext");
  // The literal holds the copy's address in .dynbss, where R_ARM_COPY goes.
  const obx_vma copy = word_at(l, ".text", start + 12);
  const auto dynbss = l.sections.at(".dynbss");
  EXPECT_GE(copy, dynbss.first);
  EXPECT_LT(copy, dynbss.first + dynbss.second.size());
  for (const dyn_reloc &r : ours) {
    if (r.type == "R_ARM_COPY") {
      EXPECT_EQ(r.offset, copy);
    }
  }

  const auto &interp = l.sections.at(".interp").second;
  EXPECT_EQ(std::string(interp.begin(), interp.end()), std::string("/usr/lib/ld.so.1", 17));
  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.count("DEBUG"), 1u);
  EXPECT_EQ(tags.count("NEEDED"), 1u);
  EXPECT_EQ(tags.at("PLTGOT"), l.sections.at(".got").first);
  EXPECT_EQ(tags.at("RELSZ"), 8u);
}

TEST_P(ArmDynamicLink, AZeroSizeVariableOfALibraryIsNotCopied) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string lib = shared_library(dir, "provider", provider_source, big);
  const std::string object = assemble(dir, "prog", R"(
  .text
  .globl _start
_start:
  ldr r0, 1f
  bx lr
1:
  .word empty
)",
                                      big);
  link_plan p = executable_plan(dir, {object, lib}, big);
  message_capture messages;
  const link_result result = run_link(p);
  EXPECT_NE(std::find(messages.messages.begin(), messages.messages.end(),
                      std::string("dynamic variable `%s' is zero size")),
            messages.messages.end())
      << testing::PrintToString(messages.messages);
  // Nothing can hold the word's value: the relocation is unresolvable.
  EXPECT_FALSE(result.ok);
  EXPECT_NE(std::find(messages.messages.begin(), messages.messages.end(),
                      std::string("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'")),
            messages.messages.end());
}

const char got_source[] = R"(
  .text
  .globl f
f:
  .word ext(GOT)
  .word loc(GOT)
  .word g(GOT_PREL)
  .word loc(GOTOFF)
  .word _GLOBAL_OFFSET_TABLE_ - .
  .globl g
  .type g,%function
g:
  bx lr
loc:
  .word 1
)";

TEST_P(ArmDynamicLink, GotKindsReachEntriesFilledAsTheirLldLinkFillsThem) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "got", got_source, big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -o " + lld + " " + object + " 2>&1");
  link_plan p = shared_plan(dir, {object}, big, "got.so");
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  std::map<obx_vma, std::pair<std::string, std::string>> at;
  for (const dyn_reloc &r : ours)
    at[r.offset] = {r.type, r.symbol};

  // GOT-relative words are offsets from the GOT header at the head of .got;
  // without a PLT there is no DT_PLTGOT.
  const obx_vma got = l.sections.at(".got").first;
  EXPECT_EQ(dynamic_tags(p.output_path).count("PLTGOT"), 0u);
  const obx_vma f = l.symbols.at("f");
  const obx_vma loc = l.symbols.at("loc");
  const obx_vma ext_entry = got + word_at(l, ".text", f);
  const obx_vma loc_entry = got + word_at(l, ".text", f + 4);
  const obx_vma g_entry = f + 8 + word_at(l, ".text", f + 8);
  EXPECT_EQ(at[ext_entry], std::make_pair(std::string("R_ARM_GLOB_DAT"), std::string("ext")));
  EXPECT_EQ(at[g_entry], std::make_pair(std::string("R_ARM_GLOB_DAT"), std::string("g")));
  EXPECT_EQ(at[loc_entry], std::make_pair(std::string("R_ARM_RELATIVE"), std::string()));
  // REL: the local entry holds loc itself, the others 0 until loaded.
  EXPECT_EQ(word_at(l, ".got", loc_entry), loc);
  EXPECT_EQ(word_at(l, ".got", ext_entry), 0u);
  EXPECT_EQ(word_at(l, ".text", f + 12), loc - got);
  EXPECT_EQ(word_at(l, ".text", f + 16), got - (f + 16));
}

TEST_P(ArmDynamicLink, AStaticLinkFillsItsGotEntriesWithTheirTargets) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "got", got_source, big);
  const std::string provider = assemble(dir, "ext", "  .data\n  .globl ext\next:\n  .word 9\n", big);
  link_plan p = executable_plan(dir, {object, provider}, big);
  p.entry = "f";
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  EXPECT_TRUE(dynamic_relocs(p.output_path).empty());
  EXPECT_EQ(l.sections.count(".dynamic"), 0u);
  const obx_vma got = l.sections.at(".got").first;
  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(word_at(l, ".got", got + word_at(l, ".text", f)), l.symbols.at("ext"));
  EXPECT_EQ(word_at(l, ".got", got + word_at(l, ".text", f + 4)), l.symbols.at("loc"));
  EXPECT_EQ(word_at(l, ".got", f + 8 + word_at(l, ".text", f + 8)), l.symbols.at("g"));
  EXPECT_EQ(word_at(l, ".text", f + 12), l.symbols.at("loc") - got);
}

const char tls_source[] = R"(
  .text
  .globl f
f:
  .word x(TLSGD)
  .word y(GOTTPOFF)
  .word x(TLSLDM)
  .word x(TLSLDO)
  .section .tbss,"awT",%nobits
  .globl x
  .globl y
  .type x,%object
  .type y,%object
x:
  .space 4
y:
  .space 4
)";

TEST_P(ArmDynamicLink, ThreadLocalEntriesOfASharedLibraryGetTheRelocationsOfItsLldLink) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "tls", tls_source, big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -o " + lld + " " + object + " 2>&1");
  link_plan p = shared_plan(dir, {object}, big, "tls.so");
  p.sections.push_back({".tbss", std::nullopt, {".tbss"}, {}});
  // The driver leaves finding the thread-local segment to its plans.
  p.steps.placed = [](obx *output, obx_link_info *info) {
    _obx_elf_tls_setup(output, info);
    return true;
  };
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const linked l = read_output(p.output_path, result);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  std::map<obx_vma, std::pair<std::string, std::string>> at;
  for (const dyn_reloc &r : ours)
    at[r.offset] = {r.type, r.symbol};
  const obx_vma f = l.symbols.at("f");
  // Each word is its entry's address less the word's own.
  const obx_vma gd = f + word_at(l, ".text", f);
  const obx_vma ie = f + 4 + word_at(l, ".text", f + 4);
  const obx_vma ldm = f + 8 + word_at(l, ".text", f + 8);
  EXPECT_EQ(at[gd], std::make_pair(std::string("R_ARM_TLS_DTPMOD32"), std::string("x")));
  EXPECT_EQ(at[gd + 4], std::make_pair(std::string("R_ARM_TLS_DTPOFF32"), std::string("x")));
  EXPECT_EQ(at[ie], std::make_pair(std::string("R_ARM_TLS_TPOFF32"), std::string("y")));
  EXPECT_EQ(at[ldm], std::make_pair(std::string("R_ARM_TLS_DTPMOD32"), std::string()));
}

// A collected shared link: the removed section's calls (ARM and Thumb),
// GOT load, module entry and words counted PLT entries, a Thumb stub, GOT
// entries and dynamic relocations before the collection, which the sweep
// undoes, so only what the kept code needs is left, as with ld.lld-19
// --gc-sections.
TEST_P(ArmDynamicLink, ARemovedSectionLeavesNoPltEntryOrDynamicRelocation) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "gc", R"(
  .syntax unified
  .section .text.used,"ax",%progbits
  .globl f
  .type f,%function
f:
  bl ext
  bx lr
  .section .text.unused,"ax",%progbits
unused:
  bl ext2
  bl ext
  bx lr
  .word ext_data
  .word unused
  .word ext_got(GOT)
  .word tls(tlsldm)
  .thumb
thumb_unused:
  bl ext
  bx lr
)",
                                      big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared --gc-sections -e f -o " + lld + " " + object + " 2>&1");
  link_plan p = shared_plan(dir, {object}, big, "gc.so");
  p.sections[0].patterns = {".text", ".text.*"};
  p.entry = "f";
  const auto shared = p.options;
  p.options = [shared](obx_link_info *info) {
    shared(info);
    info->gc_sections = 1;
  };
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const std::multiset<std::tuple<std::string, std::string, std::string>> want = {
      {".rel.plt", "R_ARM_JUMP_SLOT", "ext"}};
  EXPECT_EQ(reloc_set(ours), want);
  const linked l = read_output(p.output_path, result);
  // The header and ext's entry, with no Thumb stub before it; the GOT
  // holds its header and ext's slot.
  EXPECT_EQ(l.sections.at(".plt").second.size(), 32u);
  EXPECT_EQ(word_at(l, ".plt", l.sections.at(".plt").first + 20) & 0xffffff00, 0xe28fc600u);
  EXPECT_EQ(l.sections.at(".got").second.size(), 16u);
  EXPECT_EQ(l.sections.count(".rel.dyn"), 0u);
}

// Links that must fail, or pass after an assertion, rather than write
// outside a section or crash: each row's source, layout and outcome.
struct refused_case {
  const char *what;
  const char *source;
  std::vector<output_section> sections;
  bool ok;
  // The assertion the link reports.
  const char *assertion;
};

const char xpc25_source[] = R"(
  .text
  .globl f
f:
  .reloc ., R_ARM_XPC25, ext
  .word 0xfa000000
)";

const char xpc25_after_word_source[] = R"(
  .text
  .globl f
f:
  .word ext_data
  .reloc ., R_ARM_XPC25, ext
  .word 0xfa000000
)";

const char vtentry_source[] = R"(
  .text
  .globl f
f:
  bx lr
loc:
  .reloc ., R_ARM_GNU_VTENTRY, loc
  .word 0
)";

class ArmDynamicRefusal : public testing::TestWithParam<bool> {};

TEST_P(ArmDynamicRefusal, ARecordWithoutRoomOrAnEntryOutOfReachFailsTheLink) {
  const bool big = GetParam();
  const std::vector<output_section> normal = {
      {".text", 0x1000, {".text"}, {}}, {".plt", std::nullopt, {}, {}}, {".data", 0x3000, {".data"}, {}}};
  const std::vector<refused_case> cases = {
      {"GOT below the PLT", library_source,
       {{".got", 0x1000, {}, {}}, {".text", 0x8000, {".text"}, {}}, {".plt", std::nullopt, {}, {}},
        {".data", 0x9000, {".data"}, {}}},
       false, "elf32-arm:9077"},
      {"GOT past the PLT's reach", library_source,
       {{".text", 0x1000, {".text"}, {}}, {".plt", std::nullopt, {}, {}}, {".data", 0x3000, {".data"}, {}},
        {".got", 0x10002000, {}, {}}},
       false, "elf32-arm:9077"},
      {"an uncounted XPC25 without a relocation section", xpc25_source, normal, false, "elf32-arm:4818"},
      {"an uncounted XPC25 after the counted word", xpc25_after_word_source, normal, false, "elf32-arm:4821"},
      {"a virtual-table entry of a local symbol", vtentry_source, normal, true, "elf32-arm:7980"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    const std::string object = assemble(dir, "in", c.source, big);
    link_plan p = shared_plan(dir, {object}, big, "out.so");
    p.sections = c.sections;
    std::vector<std::string> messages;
    reported = &messages;
    const obx_error_handler_type previous = obx_set_error_handler(record_report);
    const link_result result = run_link(p);
    obx_set_error_handler(previous);
    reported = nullptr;
    EXPECT_EQ(result.ok, c.ok) << testing::PrintToString(result.errors);
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::string(c.assertion)), messages.end())
        << testing::PrintToString(messages);
  }
}

// A link unlinks the empty linker-made outputs it excludes (an unused GOT,
// its relocation section); closing the output still drops their section
// records, which would otherwise outlive the descriptor's memory.
TEST(ArmSectionRecords, ASectionUnlinkedFromItsDescriptorIsDroppedAtClose) {
  temp_dir dir;
  const std::string path = dir.path + "/out.o";
  obx *abx = obx_openw(path.c_str(), "elf32-littlearm");
  ASSERT_NE(abx, nullptr);
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  asection *kept = obx_make_section_with_flags(abx, ".kept", OBX_SECT_ALLOCATE);
  asection *unlinked = obx_make_section_with_flags(abx, ".rel.got", OBX_SECT_ALLOCATE);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(unlinked, nullptr);
  ASSERT_NE(find_arm_elf_section_entry(unlinked), nullptr);
  // Unlink it as the driver's exclusion does.
  kept->next = nullptr;
  abx->section_last = kept;
  --abx->section_count;
  const void *gone = unlinked;
  obx_close(abx);
  for (const section_list *e = sections_with_arm_elf_section_data; e != nullptr; e = e->next)
    EXPECT_NE(static_cast<const void *>(e->sec), gone);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmDynamicRefusal, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "be" : "le"; });

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmDynamicLink, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "be" : "le"; });

}  // namespace
