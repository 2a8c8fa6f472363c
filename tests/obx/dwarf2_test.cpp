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
  // The frames the library gives for an address, as llvm-addr2line prints them.
  std::vector<frame> lookup(obx_vma address) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    std::vector<frame> frames;
    bool found = OBX_SEND(abfd, _obx_find_nearest_line,
                          (abfd, text, nullptr, address - text->vma, &file, &function, &line));
    if (!found)
      file = function = nullptr;
    frames.push_back(as_frame(function, file, line));
    while (OBX_SEND(abfd, _obx_find_inliner_info, (abfd, &file, &function, &line)))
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

const std::string source = std::string(TEST_SOURCE_DIR) + "/obx/dwarf2/lines.c";

// The value llvm-nm gives a symbol of the program.
obx_vma nm_value(const std::string &nm_path, const std::string &name) {
  std::ifstream in(nm_path);
  std::string value, type, symbol;
  while (in >> value >> type >> symbol)
    if (symbol == name)
      return static_cast<obx_vma>(std::stoul(value, nullptr, 16));
  ADD_FAILURE() << name << " not in " << nm_path;
  return 0;
}

class FindLine : public Dwarf2Lookup, public testing::WithParamInterface<const char *> {};

// Functions and static variables give their declaration lines as
// llvm-dwarfdump-19 shows them, also once the name tables take over after
// the hundredth query.
TEST_P(FindLine, DeclarationLines) {
  std::string base = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(base + ".elf"));
  struct wanted {
    const char *name;
    const char *section;
    flagword flags;
    unsigned line;
  };
  const wanted table[] = {
      {"walk", ".text", OBX_SYM_FUNCTION | OBX_SYM_GLOBAL, 16},
      {"mix", ".text", OBX_SYM_FUNCTION | OBX_SYM_GLOBAL, 23},
      {"_start", ".text", OBX_SYM_FUNCTION | OBX_SYM_GLOBAL, 29},
      {"table", ".data", OBX_SYM_GLOBAL, 4},
      {"counter", ".data", OBX_SYM_LOCAL, 3},
  };
  std::vector<asymbol> symbols;
  for (const wanted &w : table) {
    asection *sec = obx_get_section_by_name(abfd, w.section);
    ASSERT_NE(sec, nullptr) << w.section;
    obx_vma address = nm_value(fixtures + base + ".nm", w.name) & ~obx_vma{1};
    symbols.push_back(asymbol{abfd, w.name, address - sec->vma, w.flags, sec, {nullptr}});
  }
  for (int round = 0; round < 30; ++round)
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const char *file = nullptr;
      unsigned line = 0;
      ASSERT_TRUE(OBX_SEND(abfd, _obx_find_line, (abfd, nullptr, &symbols[i], &file, &line)))
          << table[i].name << " round " << round;
      EXPECT_EQ(std::string(file), source) << table[i].name;
      EXPECT_EQ(line, table[i].line) << table[i].name;
    }
  asymbol stranger{abfd, "nowhere", 0, OBX_SYM_GLOBAL, symbols[3].section, {nullptr}};
  const char *file = nullptr;
  unsigned line = 7;
  EXPECT_FALSE(OBX_SEND(abfd, _obx_find_line, (abfd, nullptr, &stranger, &file, &line)));
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(line, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, FindLine,
                         testing::Values("lines_arm_O0_le", "lines_arm_O2_be", "lines_thumb_O0_be",
                                         "lines_thumb_O2_le"));

const char version_message[] =
    "Dwarf Error: found dwarf version '4', this reader only handles version 2 information.";

// A DWARF 4 unit is refused once, by the query that meets it; the DWARF 2
// unit linked after it then answers in its own code as llvm-addr2line does,
// and the refused unit's code answers nothing.
TEST_F(Dwarf2Lookup, RefusedVersionLeavesLaterUnitsUsable) {
  for (const char *order : {"le", "be"}) {
    ASSERT_NO_FATAL_FAILURE(open(std::string("mixed_") + order + ".elf"));
    std::vector<expectation> all = read_expectations(fixtures + "mixed_" + order + ".txt");
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(OBX_SEND(abfd, _obx_find_nearest_line, (abfd, text, nullptr, 0, &file, &function, &line)));
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
    ASSERT_EQ(messages, std::vector<std::string>{version_message});
    int in_other = 0;
    for (const expectation &e : all) {
      std::vector<frame> got = lookup(e.address);
      if (e.frames[0].function == "other") {
        ++in_other;
        ASSERT_EQ(got.size(), e.frames.size()) << std::hex << e.address;
        EXPECT_EQ(got[0].function, e.frames[0].function) << std::hex << e.address;
        EXPECT_EQ(got[0].place, e.frames[0].place) << std::hex << e.address;
      } else {
        EXPECT_EQ(got[0].function, "??") << std::hex << e.address;
        EXPECT_EQ(got[0].place, "??:0") << std::hex << e.address;
      }
    }
    EXPECT_GT(in_other, 3);
    EXPECT_EQ(messages.size(), 1u);
    obx_close(abfd);
    abfd = nullptr;
    messages.clear();
  }
}

TEST_F(Dwarf2Lookup, OnlyRefusedUnitsAnswerNothing) {
  ASSERT_NO_FATAL_FAILURE(open("mixed_le_v4.elf"));
  for (obx_vma offset : {0u, 4u, 8u}) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    EXPECT_FALSE(OBX_SEND(abfd, _obx_find_nearest_line, (abfd, text, nullptr, offset, &file, &function, &line)));
  }
  EXPECT_EQ(messages, std::vector<std::string>{version_message});
}

}  // namespace
