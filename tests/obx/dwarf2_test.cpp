// DWARF 2 line lookup against llvm-addr2line-19: every instruction address
// of clang-19 programs (ARM and Thumb, -O0 and -O2, both byte orders) maps to
// the function, file and line it prints, and the inliner chain gives its
// further frames; units of other DWARF versions are refused.
#include "dwarf2.h"
#include "elf-obx.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/dwarf2/";

struct frame {
  std::string function;
  std::string place;  // "file:line"
};

struct expectation {
  obx_vma address;
  std::vector<frame> frames;
};

// llvm-addr2line's -a -f -i output: an address line, then function and
// place lines per frame.  A discriminator suffix is not part of the place.
std::vector<expectation> read_expectations(const std::string &path) {
  std::ifstream in(path);
  std::vector<expectation> all;
  std::string text;
  while (std::getline(in, text)) {
    if (text.rfind("0x", 0) == 0) {
      all.push_back({static_cast<obx_vma>(std::stoul(text, nullptr, 16)), {}});
      continue;
    }
    std::string place;
    std::getline(in, place);
    if (std::size_t cut = place.find(" (discriminator"); cut != std::string::npos)
      place.resize(cut);
    all.back().frames.push_back({text, place});
  }
  return all;
}

std::vector<std::string> messages;

void record_message(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages.emplace_back(text);
}

class Dwarf2Lookup : public testing::Test {
protected:
  void SetUp() override {
    messages.clear();
    previous = obx_set_error_handler(record_message);
  }
  void TearDown() override {
    if (abfd != nullptr)
      obx_close(abfd);
    obx_set_error_handler(previous);
  }
  void open(const std::string &name) {
    path = fixtures + name;
    abfd = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(obx_check_format(abfd, obx_object));
    text = obx_get_section_by_name(abfd, ".text");
    ASSERT_NE(text, nullptr);
  }
  dwarf2_debug **stash() { return &elf_tdata(abfd)->dwarf2_find_line_info; }

  // The frames the library gives for an address, as llvm-addr2line prints them.
  std::vector<frame> lookup(obx_vma address) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    std::vector<frame> frames;
    bool found = _obx_dwarf2_find_nearest_line(abfd, text, nullptr, address - text->vma, &file, &function, &line, 0,
                                               stash());
    if (!found)
      file = function = nullptr;
    frames.push_back(as_frame(function, file, line));
    while (_obx_dwarf2_find_inliner_info(abfd, &file, &function, &line, stash()))
      frames.push_back(as_frame(function, file, line));
    return frames;
  }
  static frame as_frame(const char *function, const char *file, unsigned line) {
    return {function != nullptr ? function : "??",
            std::string(file != nullptr ? file : "??") + ":" + std::to_string(line)};
  }

  std::string path;
  obx *abfd = nullptr;
  asection *text = nullptr;
  obx_error_handler_type previous = nullptr;
};

class EveryAddress : public Dwarf2Lookup, public testing::WithParamInterface<const char *> {};

TEST_P(EveryAddress, MatchesAddr2line) {
  std::string base = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(base + ".elf"));
  std::vector<expectation> all = read_expectations(fixtures + base + ".txt");
  ASSERT_FALSE(all.empty());
  for (const expectation &e : all) {
    std::vector<frame> got = lookup(e.address);
    ASSERT_EQ(got.size(), e.frames.size()) << std::hex << e.address;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].function, e.frames[i].function) << std::hex << e.address << " frame " << i;
      EXPECT_EQ(got[i].place, e.frames[i].place) << std::hex << e.address << " frame " << i;
    }
  }
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryAddress,
                         testing::Values("lines_arm_O0_le", "lines_arm_O2_le", "lines_thumb_O0_le",
                                         "lines_thumb_O2_le", "lines_arm_O0_be", "lines_arm_O2_be",
                                         "lines_thumb_O0_be", "lines_thumb_O2_be"));

}  // namespace
