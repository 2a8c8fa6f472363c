// Damaged copies of fixtures for the debugging readers' tests: a section's
// bytes replaced at an offset (or appended), made with llvm-objcopy-19
// --dump-section and --update-section.
#ifndef TESTS_OBX_PATCHED_SECTION_H
#define TESTS_OBX_PATCHED_SECTION_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Writes the copy into dir and answers its path; offset npos appends.
inline std::string patched_section(const std::string &dir, const std::string &fixture, const std::string &section,
                                   std::size_t offset, const std::string &bytes) {
  std::string dumped = dir + "/section";
  std::string out = dir + "/patched";
  std::string dump = "llvm-objcopy-19 --dump-section " + section + "=" + dumped + " " + fixture + " " + dir +
                     "/unused";
  EXPECT_EQ(std::system(dump.c_str()), 0);
  std::string contents;
  {
    std::ifstream in(dumped, std::ios::binary);
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (offset == std::string::npos)
    contents += bytes;
  else if (offset + bytes.size() <= contents.size())
    contents.replace(offset, bytes.size(), bytes);
  else
    ADD_FAILURE() << section << " of " << fixture << " is too short";
  std::ofstream(dumped, std::ios::binary) << contents;
  std::string update = "llvm-objcopy-19 --update-section " + section + "=" + dumped + " " + fixture + " " + out;
  EXPECT_EQ(std::system(update.c_str()), 0);
  return out;
}

#endif
