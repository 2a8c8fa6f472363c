// An ELF output for the tests of the link-time section editors: output
// sections that the edited inputs are written into, and their bytes as
// llvm-objcopy-19 dumps them from the closed file.
#ifndef TESTS_OBX_EDITED_OUTPUT_H
#define TESTS_OBX_EDITED_OUTPUT_H

#include <gtest/gtest.h>

#include "libobx.h"
#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct edited_output {
  std::string path;
  obxlib::obx *abx = nullptr;

  // An output of the ELF vector of the inputs' byte order.
  edited_output(const std::string &file, bool big_endian) : path(file) {
    abx = obxlib::obx_openw(path.c_str(), big_endian ? "elf32-bigarm" : "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obxlib::obx_set_format(abx, obxlib::obx_object));
    EXPECT_TRUE(obxlib::obx_set_arch_mach(abx, obxlib::obx_arch_arm, 0));
  }
  ~edited_output() {
    if (abx != nullptr)
      obxlib::obx_close(abx);
  }

  obxlib::asection *section(const char *name, obxlib::flagword flags) {
    obxlib::asection *s = obxlib::obx_make_section_with_flags(abx, name, flags);
    EXPECT_NE(s, nullptr);
    return s;
  }
  // Gives each output section its size and fills it with fill bytes; the
  // first contents written lay the file out, so that the editors' writes
  // find their sections' file positions.
  void place(const std::vector<std::pair<obxlib::asection *, obxlib::obx_size_type>> &sizes,
             obxlib::obx_byte fill = 0xee) {
    for (const auto &[s, size] : sizes)
      EXPECT_TRUE(obxlib::obx_set_section_size(abx, s, size));
    for (const auto &[s, size] : sizes) {
      std::vector<obxlib::obx_byte> bytes(size, fill);
      EXPECT_TRUE(obxlib::obx_set_section_contents(abx, s, bytes.data(), 0, size));
    }
  }
  // Closes the output, which llvm-readelf-19 must then read without a word.
  void close() {
    EXPECT_TRUE(obxlib::obx_close(abx));
    abx = nullptr;
    std::string errors = path + ".err";
    EXPECT_EQ(std::system(("llvm-readelf-19 -S " + path + " > /dev/null 2> " + errors).c_str()), 0);
    std::ifstream in(errors);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "") << path;
  }
  // A section's bytes in the closed file.
  std::vector<obxlib::obx_byte> bytes_of(const std::string &name) const {
    std::string dump = path + "." + name.substr(1);
    std::string command = "llvm-objcopy-19 --dump-section " + name + "=" + dump + " " + path + " " + path + ".copy";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dump, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

#endif
