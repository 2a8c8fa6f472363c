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

}  // namespace gc_report

#endif
