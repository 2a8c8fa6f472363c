/*
 * Runs complete links through run_link and checks the resulting image, the errors and the recorded
 * library calls. A test describes its link in a link_plan, in most cases by taking binary_plan and
 * changing a few fields, and may add hooks that edit the obx_link_info. Errors and calls come back
 * as lines of text and are compared literally, paths included. Addresses follow from the order of
 * the plan's sections, so reordering them changes the expected numbers.
 */
#include <gtest/gtest.h>

#include "link_driver.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string dir = std::string(ARM_PROGRAM_DIR) + "/final-link/le/";

link_plan binary_plan(std::vector<std::string> inputs) {
  link_plan plan;
  plan.output_target = "binary";
  for (const std::string &input : inputs)
    plan.inputs.push_back(dir + input);
  // Sections without an address follow the one before. The place of .far at index 1 matters,
  // because a later test clears its address by index.
  plan.sections = {
      {".text", 0x8000, {".text"}, {}},
      {".far", 0x4000000, {".text.*"}, {}},
      {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
      {".data", std::nullopt, {".data", ".zyx.linkonce.d.*"}, {}},
      {".bss", std::nullopt, {".bss", "COMMON"}, {}},
  };
  plan.discard_patterns = {".ARM.exidx*"};
  return plan;
}

// Compares whole lines, so a line with more text after the wanted part does not count.
bool has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LinkDriver, CollectsEveryReportedErrorWithItsArgumentsAndFailsTheLink) {
  // helper.o twice, no archive for from_archive, and a branch to code 64 MiB away.
  link_result result = run_link(binary_plan({"start.o", "helper.o", "helper.o"}));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.image.empty());
  const std::string helper = dir + "helper.o";
  // R_ARM_JUMP24 reaches about 32 MiB either way, too little to get from .text near 0x8000 to .far
  // at 0x4000000. The repeated undefined_symbol line is intended: helper.o is linked twice and the
  // reference in each copy is reported. The comparison covers order and duplicates.
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{
                "multiple_definition helper " + helper + ":.text:0x0 " + helper + ":.text:0x0",
                "multiple_definition message " + helper + ":.rodata:0x0 " + helper + ":.rodata:0x0",
                "reloc_overflow - finish R_ARM_JUMP24 0x0 " + dir + "start.o:.text:0x4",
                "undefined_symbol from_archive " + helper + ":.text:0x34 fatal",
                "undefined_symbol from_archive " + helper + ":.text:0x34 fatal",
                "undefined_symbol from_archive " + dir + "start.o:.rodata:0xc fatal",
            }));
}

TEST(LinkDriver, PullsArchiveMembersAndReportsEach) {
  link_plan plan = binary_plan({"start.o", "helper.o", "lib.a"});
  // Without a fixed address .far follows .text directly, which brings the branch from start.o
  // within reach.
  plan.sections[1].address = std::nullopt;
  link_result result = run_link(plan);
  EXPECT_TRUE(result.ok) << testing::PrintToString(result.errors);
  EXPECT_TRUE(has(result.calls, "add_archive_element " + dir + "lib.a(member.o) from_archive"));
}

TEST(LinkDriver, PassesThePlansOptionsToTheLibrary) {
  link_plan plan = binary_plan({"lone.o"});
  // With notice_all set, the library calls the notice callback for symbols without their being
  // listed by name.
  plan.options = [](obx_link_info *info) { info->notice_all = 1; };
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  EXPECT_TRUE(has(result.calls, "notice _start " + dir + "lone.o:.text:0x0"));
}

TEST(LinkDriver, DefinesCommonsAlignedInTheirCommonSections) {
  const std::string link = std::string(ARM_PROGRAM_DIR) + "/link/le/";
  link_plan plan;
  plan.inputs = {link + "commons.o", link + "mcom.o"};
  // This format writes symbols and their addresses as text, which lets the test read them out of
  // the image.
  plan.output_target = "symbolsrec";
  plan.output_name = "commons.srec";
  plan.sections = {{".text", 0x8000, {".text"}, {}}, {".bss", std::nullopt, {".bss", "COMMON"}, {}}};
  plan.symbols = {{"bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"bss_end", plan_symbol::place::section_end, 0, ".bss"}};
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::string text(result.image.begin(), result.image.end());
  // Finds "  name $" and parses the hex digits behind it. The 4 skips the two leading spaces, the
  // space after the name and the dollar sign. A missing symbol gives ~0ul, which fails the
  // comparisons below.
  auto value = [&](const std::string &name) {
    std::size_t at = text.find("  " + name + " $");
    return at == std::string::npos ? ~0ul : std::stoul(text.substr(at + name.size() + 4), nullptr, 16);
  };
  // .text holds unused (4 bytes at 0x8000); the commons of 4 and 8 bytes
  // (aligned by their sizes) go to .bss, aligned to the larger.
  unsigned long start = value("bss_start");
  unsigned long end = value("bss_end");
  unsigned long four = value("defined_later");
  unsigned long eight = value("only_common");
  EXPECT_EQ(start, 0x8008ul) << text;
  EXPECT_EQ(four % 4, 0u) << text;
  EXPECT_EQ(eight % 8, 0u) << text;
  EXPECT_TRUE(four + 4 <= eight || eight + 8 <= four) << text;
  // Either common may come first. With the smaller at 0x8008 the larger goes to 0x8010 and .bss
  // ends at 0x8018; the other way round it ends at 0x8014. Taking the minimum and maximum accepts
  // both layouts.
  EXPECT_EQ(std::min(four, eight), start) << text;
  EXPECT_EQ(std::max(four + 4, eight + 8), end) << text;
}

TEST(LinkDriver, KeepsOneCopyOfALinkOnceSection) {
  // Giving the same file twice offers its link-once section twice, while its ordinary .data is
  // kept both times. A second kept word would make the image four bytes longer.
  link_plan plan = binary_plan({"once.o", "once.o"});
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  // Each .data byte, then the one kept word (llvm-mc-19 aligns it to 1).
  EXPECT_EQ(result.image, (std::vector<obx_byte>{6, 6, 5, 0, 0, 0}));
}

TEST(LinkDriver, PrintsTheMessageDirectivesAndRecordsErrorMarks) {
  link_plan plan = binary_plan({"lone.o"});
  plan.steps.target_options = [](obx_link_info *info) {
    // %E prints the text of the last error, so the error has to be set before the einfo call.
    obx_set_error(obx_error_no_memory);
    info->callbacks->info("%P: %B %A %s %d%%\n", info->output_obx, obx_abs_section, "text", -7);
    // %X prints nothing itself but marks the link as failed, so this line appears among the errors
    // as well as in the calls. %F in the next call does the same.
    info->callbacks->minfo("%X%u %x %lu\n", 3u, 0x2au, 9ul);
    info->callbacks->einfo("%F%P: failed: %E\n");
    // The hook reports success, so the failed result must come from the marks in the messages.
    return true;
  };
  link_result result = run_link(plan);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(has(result.calls, "info link-driver: memory *ABS* text -7%\n"));
  EXPECT_TRUE(has(result.calls, "minfo 3 2a 9\n"));
  EXPECT_TRUE(has(result.calls, "einfo link-driver: failed: Memory exhausted\n"));
  EXPECT_EQ(result.errors, (std::vector<std::string>{"3 2a 9\n", "link-driver: failed: Memory exhausted\n"}));
}

TEST(LinkDriver, AnEmptyOutputSectionIsExcludedAndItsSymbolsMoved) {
  link_plan plan = binary_plan({"lone.o"});
  // No input section matches .nothing, so .empty gets no contents, yet empty_start still needs an
  // address: the end of .text, 0x8000 + 20 = 0x8014.
  plan.sections = {{".text", 0x8000, {".text"}, {}},
                   {".empty", std::nullopt, {".nothing"}, {}},
                   {".data", std::nullopt, {".data"}, {}}};
  plan.symbols = {{"empty_start", plan_symbol::place::section_start, 0, ".empty"},
                  {"data_end", plan_symbol::place::section_end, 0, ".data"},
                  {"fixed", plan_symbol::place::absolute, 0x1234, ""}};
  plan.entry = "_start";
  plan.output_target = "symbolsrec";
  plan.output_name = "lone.srec";
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::string text(result.image.begin(), result.image.end());
  // .text is 20 bytes at 0x8000; .empty has nothing; .data holds 11 bytes.
  EXPECT_NE(text.find("  empty_start $8014\r\n"), std::string::npos) << text;
  // .data starts at 0x8014 too, as the empty section takes no room, and 0x8014 + 11 is 0x801f.
  EXPECT_NE(text.find("  data_end $801f\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  fixed $1234\r\n"), std::string::npos) << text;
  // An S9 record ends the file and carries the start address: 03 counts the bytes that follow, and
  // 8000 is the address of _start.
  EXPECT_NE(text.find("S9038000"), std::string::npos) << text;
}

}  // namespace
