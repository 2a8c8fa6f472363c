// ARM links through the link driver and the ARM back end: ARM and Thumb C
// calling each other run on the simulator as their ld.lld-19 links do and
// hold the same bytes but at branches routed through stubs; each
// relocation kind, assembled by llvm-mc-19, lands as the kind says, in
// both byte orders, and its problems reach the caller's callbacks.
#include <gtest/gtest.h>

#include "arm_link_fixture.h"
#include "sim/common/driver/run_process.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace arm_link_fixture;

// The trailing slash matters, because callers append a case's base name directly.
const std::string programs = std::string(ARM_PROGRAM_DIR) + "/";

// One output section's address and bytes, and the symbols by name.
struct output_view {
  // Sections that share a name collapse to the last one read, and lookups through at() throw when
  // a name is absent.
  std::map<std::string, std::pair<obx_vma, std::vector<obx_byte>>> sections;
  std::map<std::string, obx_vma> symbols;
  // A list rather than a map, because mapping symbols such as $a and $t repeat and
  // expect_agreement needs each one's address.
  std::vector<std::pair<std::string, obx_vma>> locals;
  obx_vma entry = 0;
  std::uint32_t flags = 0;
  bool big = false;
};

// A file that does not open records a failure and gives back an empty view, so the caller goes on
// running and its first at() lookup throws.
output_view view(const std::string &path) {
  output_view v;
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_NE(abx, nullptr) << path;
  if (abx == nullptr)
    return v;
  EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
  v.entry = obx_get_start_address(abx);
  v.flags = elf_elfheader(abx)->e_flags;
  v.big = obx_big_endian(abx);
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // Sized even for a section without contents, which therefore compares as that many zero bytes.
    std::vector<obx_byte> bytes(s->size);
    if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0 && s->size != 0) {
      EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, s->size)) << s->name;
    }
    v.sections[s->name] = {s->vma, bytes};
  }
  const long bound = obx_get_symtab_upper_bound(abx);
  // The bound is in bytes, hence the division by the pointer size; a zero or negative bound gives
  // an empty table and skips the read.
  std::vector<asymbol *> symbols(bound > 0 ? static_cast<std::size_t>(bound) / sizeof(asymbol *) : 0);
  const long count = bound > 0 ? obx_canonicalize_symtab(abx, symbols.data()) : 0;
  for (long i = 0; i < count; ++i) {
    const asymbol *s = symbols[static_cast<std::size_t>(i)];
    // A symbol's value is relative to its section, so the section's address is added to make
    // values comparable between two images.
    const obx_vma value = s->value + (s->section != nullptr ? s->section->vma : 0);
    if ((s->flags & OBX_SYM_LOCAL) != 0)
      v.locals.emplace_back(s->name, value);
    if ((s->flags & OBX_SYM_SECTION) == 0)
      v.symbols[s->name] = value;
  }
  // Names, values and bytes have all been copied into the view by now, so nothing in it points
  // into the closed descriptor.
  obx_close(abx);
  return v;
}

// Bytes 12 34 56 78 read as 0x12345678 when big and 0x78563412 otherwise. A read past the end
// gives 0, which matches neither branch pattern in is_branch_at.
std::uint32_t word_at(const std::vector<obx_byte> &bytes, std::size_t at, bool big) {
  if (at + 4 > bytes.size())
    return 0;
  return big ? std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                   std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3]
             : std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
                   std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

std::uint32_t half_at(const std::vector<obx_byte> &bytes, std::size_t at, bool big) {
  if (at + 2 > bytes.size())
    return 0;
  return big ? std::uint32_t{bytes[at]} << 8 | bytes[at + 1] : std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

// ---------------------------------------------------------------- interworking programs

struct interwork_case {
  const char *march;
  const char *opt;
  const char *order;
};

std::string case_name(const interwork_case &c) {
  return std::string("arm-interwork-") + c.march + "-" + c.opt + "-" + c.order;
}

std::vector<std::string> interwork_objects(const interwork_case &c) {
  const std::string base = programs + case_name(c);
  std::vector<std::string> objects = {base + "-arm.d/0_interwork_arm.c.o", base + "-arm.d/1_crt0.S.o",
                                      base + "-arm.d/2_armrt.c.o",         base + "-arm.d/3_aeabi.c.o",
                                      base + "-arm.d/4_aeabi_asm.S.o"};
  // The list order decides where each input lands, and expect_agreement compares symbol addresses,
  // so it has to stay the order of the reference link. The Thumb object stays last because the
  // glue is looked for only above thumb_chain.
  if (std::string(c.march) == "armv4t")
    objects.push_back(base + "-arm.d/5_note.S.o");
  objects.push_back(base + "-thumb.d/0_interwork_thumb.c.o");
  return objects;
}

// The layout of elf32-arm/link.ld.
link_plan interwork_plan(const interwork_case &c, const std::string &path) {
  link_plan plan;
  plan.output_target = std::string(c.order) == "be" ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = path;
  plan.inputs = interwork_objects(c);
  // The .text address must equal the reference image's, since expect_agreement stops at once when
  // the two differ.
  plan.sections = {{".text", 0x8000, {".text.start", ".text"}, {}},
                   {".rodata", 0xa000, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}},
                   {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}},
                   {".ARM.attributes", std::nullopt, {".ARM.attributes"}, {}},
                   {".note.zyx.arm.ident", std::nullopt, {".note.zyx.arm.ident"}, {}}};
  plan.symbols = {{"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  // Engages the optional ARM settings with their defaults; the BE8 tests then write through
  // plan.arm, which must already hold a value.
  plan.arm = arm_link_options{};
  return plan;
}

const char interwork_output[] = "a=10 b=20 c=15 d=20 e=8\n";
constexpr int interwork_status = 73;

class ArmInterworkLink : public testing::TestWithParam<interwork_case> {
protected:
  temp_dir dir;
};

TEST_P(ArmInterworkLink, RunsAsItsLldLinkDoes) {
  const std::string path = dir.path + "/ours.elf";
  link_result result = run_link(interwork_plan(GetParam(), path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const run_outcome ours = run_driver(run_request({path}));
  const run_outcome theirs = run_driver(run_request({programs + case_name(GetParam()) + ".elf"}));
  // The reference run is held to the fixed output and status first, so two runs that fail in the
  // same way cannot pass as agreement.
  EXPECT_EQ(theirs.out, interwork_output);
  EXPECT_EQ(theirs.status, interwork_status);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.err, theirs.err);
  EXPECT_EQ(ours.status, theirs.status);
}

// An ARM B/BL, or a Thumb BL, BLX or B.W pair, at a place.
bool is_branch_at(const std::vector<obx_byte> &bytes, std::size_t at, bool big) {
  const std::uint32_t word = word_at(bytes, at, big);
  // Bits 27 to 25 must be 101 whatever the condition: 0xeb000000 masks to 0x0a000000 and matches.
  // ARM instructions sit on word boundaries, so other offsets go straight to the Thumb test.
  if (at % 4 == 0 && (word & 0x0e000000) == 0x0a000000)
    return true;
  const std::uint32_t upper = half_at(bytes, at, big);
  const std::uint32_t lower = half_at(bytes, at + 2, big);
  // The first halfword must start with bits 11110 and the second must have its top bit set, so the
  // pair f000 f800 matches.
  return (upper & 0xf800) == 0xf000 && (lower & 0x8000) == 0x8000;
}

// Ours against ld.lld-19's link of the same inputs: entry, data, input
// symbols, and every .text byte of the inputs but branches to stubs.
void expect_agreement(const std::string &path, const std::string &lld_path) {
  // The ASSERT checks below return from this helper only; a calling test carries on with its own
  // remaining checks.
  const output_view ours = view(path);
  const output_view theirs = view(lld_path);
  EXPECT_EQ(ours.entry, theirs.entry);
  for (const char *name : {".rodata", ".data"})
    EXPECT_EQ(ours.sections.at(name), theirs.sections.at(name)) << name;
  for (const char *name : {"main", "arm_inc", "arm_square", "arm_tail", "thumb_twice", "thumb_apply",
                           "thumb_chain", "thumb_pointer", "_start", "rt_printf"})
    EXPECT_EQ(ours.symbols.at(name), theirs.symbols.at(name)) << name;
  // The input sections end where the glue begins.
  const auto &[address, text] = ours.sections.at(".text");
  const auto &[lld_address, lld_text] = theirs.sections.at(".text");
  ASSERT_EQ(address, lld_address);
  // Starts at the end of .text and is lowered to the first $a or $t above thumb_chain. With
  // thumb_chain at 0x8400 and mapping symbols at 0x8000, 0x8440 and 0x8460, it ends at 0x8440.
  // With none above, the whole section is compared.
  obx_vma inputs_end = address + text.size();
  for (const char *glue : {"$a", "$t"})
    for (const auto &[name, value] : ours.locals)
      if (name == glue && value >= address && value < inputs_end && value > ours.symbols.at("thumb_chain"))
        inputs_end = value;
  // Empty glue sections may pad the end of ours to a word.
  const std::size_t compared = std::min<std::size_t>(inputs_end - address, lld_text.size());
  // At most one halfword of ours may go uncompared; a larger shortfall would mean the reference
  // lacks code that the loop would silently skip.
  ASSERT_GE(compared + 2, inputs_end - address);
  // Steps by halfword, the smallest Thumb instruction, so ARM words are covered in two steps.
  for (std::size_t at = 0; at < compared; at += 2) {
    if (text[at] == lld_text[at] && text[at + 1] == lld_text[at + 1])
      continue;
    // Padding before the glue: ld.lld-19 fills code gaps with traps.
    if (text[at] == 0 && text[at + 1] == 0 && lld_text[at] == 0xd4 && lld_text[at + 1] == 0xd4)
      continue;
    // A difference in the second half of a Thumb pair belongs to the pair.
    const bool in_pair = at >= 2 && is_branch_at(text, at - 2, ours.big) && is_branch_at(lld_text, at - 2, ours.big);
    // Two Thumb branches may share their first halfword and differ only in the second. For a pair
    // at 0x10 the difference then shows at 0x12, and the check has to start back at 0x10.
    const std::size_t start = in_pair ? at - 2 : at;
    // Both images must hold a branch here; a branch on one side against some other instruction is
    // a failure.
    ASSERT_TRUE(is_branch_at(text, start, ours.big) && is_branch_at(lld_text, start, ours.big))
        << "at 0x" << std::hex << address + at << ": 0x" << word_at(text, start, ours.big) << " against 0x"
        << word_at(lld_text, start, ours.big);
    // With the loop's own step this resumes at start + 4, just past the branch: from a start of
    // 0x10, at becomes 0x12 and then 0x14.
    at = start + 2;
  }
}

TEST_P(ArmInterworkLink, AgreesWithLldOnEveryInputByteButBranchesToStubs) {
  const std::string path = dir.path + "/ours.elf";
  link_result result = run_link(interwork_plan(GetParam(), path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  expect_agreement(path, programs + case_name(GetParam()) + ".elf");
}

// Each row selects prebuilt objects and a reference .elf by name through case_name, so a new row
// needs those files as well.
const interwork_case interwork_cases[] = {
    {"armv4t", "O0", "le"},  {"armv4t", "O0", "be"},  {"armv4t", "O2", "le"},  {"armv4t", "O2", "be"},
    {"armv5te", "O0", "le"}, {"armv5te", "O0", "be"}, {"armv5te", "O2", "le"}, {"armv5te", "O2", "be"},
};

// BE8 images: code byte-swapped by the inputs' maps, data big-endian,
// as ld.lld-19 --be8 writes them.
class ArmBe8Link : public ArmInterworkLink {};

TEST_P(ArmBe8Link, AgreesWithLldBe8AndCarriesTheBe8Flag) {
  const std::string path = dir.path + "/ours.elf";
  link_plan plan = interwork_plan(GetParam(), path);
  plan.arm->be8 = true;
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  expect_agreement(path, programs + case_name(GetParam()) + "-be8.elf");
  // The whole flags word is compared, so a lost or an extra flag fails the test, not just a
  // missing BE8 bit.
  EXPECT_EQ(view(path).flags, 0x05800002u);
}

TEST_P(ArmBe8Link, LittleEndianInputsAreRefused) {
  // Only the byte order changes, so the same build's little-endian objects are linked while BE8 is
  // still asked for.
  interwork_case little = GetParam();
  little.order = "le";
  link_plan plan = interwork_plan(little, dir.path + "/ours.elf");
  plan.arm->be8 = true;
  // Must exist before run_link so that the message is caught. The text is matched as the
  // unexpanded format string, with %B still in it.
  message_capture messages;
  link_result result = run_link(plan);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(std::find(messages.messages.begin(), messages.messages.end(),
                      "%B: BE8 images only valid in big-endian mode."),
            messages.messages.end());
}

// These rows must be big-endian, since a little-endian link with BE8 is refused, and each needs a
// reference ending in -be8.elf.
const interwork_case be8_cases[] = {{"armv5te", "O0", "be"}, {"armv5te", "O2", "be"}};

INSTANTIATE_TEST_SUITE_P(Builds, ArmBe8Link, testing::ValuesIn(be8_cases),
                         [](const testing::TestParamInfo<interwork_case> &info) {
                           // The byte order can be left out because the rows already differ in
                           // their optimisation level, and test names must be unique.
                           return std::string(info.param.march) + "_" + info.param.opt;
                         });

INSTANTIATE_TEST_SUITE_P(Builds, ArmInterworkLink, testing::ValuesIn(interwork_cases),
                         [](const testing::TestParamInfo<interwork_case> &info) {
                           // case_name cannot serve here, as its hyphens are not allowed in a test
                           // name.
                           std::string name = std::string(info.param.march) + "_" + info.param.opt + "_" +
                                              info.param.order;
                           return name;
                         });

}  // namespace
