// What the collection tests read back: ld.lld-19's --print-gc-sections
// list and the driver's lines of the collection's report, each as a set of
// "file:section" with the file named without its directories.
#ifndef TESTS_OBX_GC_REPORT_H
#define TESTS_OBX_GC_REPORT_H

#include <gtest/gtest.h>

#include "link_driver.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace gc_report {

inline std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// ld.lld-19's "removing unused section FILE:(SECTION)" lines.
inline std::set<std::string> lld_removed(const std::string &path) {
  std::ifstream in(path);
  std::set<std::string> removed;
  const std::string prefix = "removing unused section ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    const std::string rest = line.substr(prefix.size());
    const std::size_t open = rest.find(":(");
    if (open != std::string::npos && rest.back() == ')')
      removed.insert(file_name(rest.substr(0, open)) + ":" + rest.substr(open + 2, rest.size() - open - 3));
  }
  return removed;
}

// The driver's "Removing unused section '%s' in file '%B'" lines.
inline std::set<std::string> reported(const linkdriver::link_result &result) {
  std::set<std::string> lines;
  const std::string prefix = "error_handler Removing unused section '";
  for (const std::string &call : result.calls) {
    if (call.rfind(prefix, 0) != 0)
      continue;
    const std::string rest = call.substr(prefix.size());
    const std::size_t end = rest.find("' in file '");
    EXPECT_NE(end, std::string::npos) << call;
    if (end == std::string::npos)
      continue;
    const std::string file = rest.substr(end + 11, rest.size() - end - 12);
    lines.insert(file_name(file) + ":" + rest.substr(0, end));
  }
  return lines;
}

// The link of the collected run program: its clang-19 objects in link
// order, .text at 0x8000 then the read-only data, data, bss and unwind
// index, the bss bounds and stack top its start-up code uses, entered at
// _start.  The caller sets the options.
inline linkdriver::link_plan gc_run_plan(const std::string &order, const std::string &output_path) {
  using linkdriver::plan_symbol;
  const std::string objects = std::string(ARM_PROGRAM_DIR) + "/elflink-gc-run-" + order + ".d/";
  linkdriver::link_plan plan;
  plan.output_target = order == "be" ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = output_path;
  plan.inputs = {objects + "0_prog.c.o",  objects + "1_table.c.o", objects + "2_crt0.S.o",
                 objects + "3_armrt.c.o", objects + "4_aeabi.c.o", objects + "5_aeabi_asm.S.o"};
  plan.sections = {{".text", 0x8000, {".text.start", ".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}},
                   {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}}};
  plan.symbols = {{"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  return plan;
}

}  // namespace gc_report

#endif
