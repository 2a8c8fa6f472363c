// DWARF 2 line lookup against llvm-addr2line-19: every instruction address
// of clang-19 programs (ARM and Thumb, -O0 and -O2, both byte orders) maps to
// the function, file and line it prints, and the inliner chain gives its
// further frames; units of other DWARF versions are refused.
#include "dwarf2.h"
#include "elf-obx.h"
#include "patched_section.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace obxlib;
using namespace std::string_literals;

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

class Dwarf2Lookup : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    messages.clear();
    previous = obx_set_error_handler(record_message);
  }
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    obx_set_error_handler(previous);
    ScratchDir::TearDown();
  }
  void open(const std::string &name) { open_path(fixtures + name); }
  void open_path(const std::string &file) {
    path = file;
    abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
    text = obx_get_section_by_name(abx, ".text");
    ASSERT_NE(text, nullptr);
  }
  // The frames the library gives for an address, as llvm-addr2line prints them.
  std::vector<frame> lookup(obx_vma address) { return lookup_in(text, address - text->vma, nullptr); }
  std::vector<frame> lookup_in(asection *section, obx_vma offset, asymbol **symbols) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    std::vector<frame> frames;
    bool found =
        OBX_SEND(abx, _obx_find_nearest_line, (abx, section, symbols, offset, &file, &function, &line));
    if (!found)
      file = function = nullptr;
    frames.push_back(as_frame(function, file, line));
    while (OBX_SEND(abx, _obx_find_inliner_info, (abx, &file, &function, &line)))
      frames.push_back(as_frame(function, file, line));
    return frames;
  }
  std::string patched(const std::string &name, const std::string &section, std::size_t offset,
                      const std::string &bytes) {
    return patched_section(dir, fixtures + name, section, offset, bytes);
  }
  // One nearest-line query of the DWARF 2 reader at an address of .text.
  bool nearest(obx_vma address, const char **file, const char **function, unsigned *line) {
    return _obx_dwarf2_find_nearest_line(abx, text, nullptr, address - text->vma, file, function, line, 0,
                                         &elf_tdata(abx)->dwarf2_find_line_info);
  }
  static frame as_frame(const char *function, const char *file, unsigned line) {
    return {function != nullptr ? function : "??",
            std::string(file != nullptr ? file : "??") + ":" + std::to_string(line)};
  }

  std::string path;
  obx *abx = nullptr;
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

// Objects of -ffunction-sections code: each code section's offsets answer as
// the linked program does at the address its map gives the section.  The
// debugging sections are read relocated (every reference to code is a
// relocation against a section at 0 in the file).
class ObjectSections : public Dwarf2Lookup, public testing::WithParamInterface<const char *> {};

TEST_P(ObjectSections, MatchAddr2lineOnTheLinkedProgram) {
  std::string base = fixtures + "sections_" + GetParam();
  ASSERT_NO_FATAL_FAILURE(open_path(base + ".o"));
  ASSERT_TRUE(abx->flags & OBX_FILE_HAS_RELOCS);
  std::vector<asymbol *> symbols(static_cast<std::size_t>(obx_get_symtab_upper_bound(abx)) / sizeof(asymbol *) + 1);
  ASSERT_GT(obx_canonicalize_symtab(abx, symbols.data()), 0);
  std::vector<expectation> all = read_expectations(base + ".txt");
  std::ifstream sections(base + ".sections");
  std::string name, start, size;
  std::size_t next = 0;
  int checked = 0;
  while (sections >> name >> start >> size) {
    asection *section = obx_get_section_by_name(abx, name.c_str());
    ASSERT_NE(section, nullptr) << name;
    obx_vma linked = std::stoul(start, nullptr, 16);
    ASSERT_EQ(section->size, std::stoul(size, nullptr, 16)) << name;
    for (; next < all.size() && all[next].address < linked + section->size; ++next) {
      const expectation &e = all[next];
      std::vector<frame> got = lookup_in(section, e.address - linked, symbols.data());
      ASSERT_EQ(got.size(), e.frames.size()) << name << "+" << std::hex << e.address - linked;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].function, e.frames[i].function) << name << "+" << std::hex << e.address - linked;
        EXPECT_EQ(got[i].place, e.frames[i].place) << name << "+" << std::hex << e.address - linked;
      }
      ++checked;
    }
  }
  EXPECT_EQ(next, all.size());
  EXPECT_GT(checked, 20);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectSections,
                         testing::Values("arm_O0_le", "arm_O2_be", "thumb_O2_le", "thumb_O0_be"));

// A program stripped of its debugging information answers, through the
// separate file its ".zyx_debuglink" names, as llvm-addr2line-19 answers on
// the whole program.
class SeparateDebugFile : public Dwarf2Lookup, public testing::WithParamInterface<const char *> {};

TEST_P(SeparateDebugFile, StrippedProgramAnswersFromItsDebuggingFile) {
  std::string variant = GetParam();
  ASSERT_NO_FATAL_FAILURE(open("linked_" + variant + "/stripped.elf"));
  EXPECT_EQ(obx_get_section_by_name(abx, ".debug_info"), nullptr);
  ASSERT_NE(obx_get_section_by_name(abx, ".zyx_debuglink"), nullptr);
  std::vector<expectation> all = read_expectations(fixtures + "lines_" + variant + ".txt");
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

// Without its debugging file beside it, the stripped program answers from
// its symbols: the function, line 0.
TEST_P(SeparateDebugFile, WithoutTheDebuggingFileOnlySymbolsAnswer) {
  std::string variant = GetParam();
  std::string alone = write_file("stripped.elf", read_file(fixtures + "linked_" + variant + "/stripped.elf"));
  ASSERT_NO_FATAL_FAILURE(open_path(alone));
  std::vector<asymbol *> symbols(static_cast<std::size_t>(obx_get_symtab_upper_bound(abx)) / sizeof(asymbol *) + 1);
  ASSERT_GT(obx_canonicalize_symtab(abx, symbols.data()), 0);
  int checked = 0;
  for (const expectation &e : read_expectations(fixtures + "lines_" + variant + ".txt")) {
    std::vector<frame> got = lookup_in(text, e.address - text->vma, symbols.data());
    ASSERT_EQ(got.size(), 1u) << std::hex << e.address;
    EXPECT_EQ(got[0].place, "??:0") << std::hex << e.address;
    // Padding after a function belongs to no line, but to its symbol.
    if (e.frames.back().function == "??")
      continue;
    ++checked;
    EXPECT_EQ(got[0].function, e.frames.back().function) << std::hex << e.address;
  }
  EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Programs, SeparateDebugFile, testing::Values("arm_O2_le", "thumb_O2_be"));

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
    asection *sec = obx_get_section_by_name(abx, w.section);
    ASSERT_NE(sec, nullptr) << w.section;
    obx_vma address = nm_value(fixtures + base + ".nm", w.name) & ~obx_vma{1};
    symbols.push_back(asymbol{abx, w.name, address - sec->vma, w.flags, sec, {nullptr}});
  }
  for (int round = 0; round < 30; ++round)
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const char *file = nullptr;
      unsigned line = 0;
      ASSERT_TRUE(OBX_SEND(abx, _obx_find_line, (abx, nullptr, &symbols[i], &file, &line)))
          << table[i].name << " round " << round;
      EXPECT_EQ(std::string(file), source) << table[i].name;
      EXPECT_EQ(line, table[i].line) << table[i].name;
    }
  asymbol stranger{abx, "nowhere", 0, OBX_SYM_GLOBAL, symbols[3].section, {nullptr}};
  const char *file = nullptr;
  unsigned line = 7;
  EXPECT_FALSE(OBX_SEND(abx, _obx_find_line, (abx, nullptr, &stranger, &file, &line)));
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
    EXPECT_FALSE(OBX_SEND(abx, _obx_find_nearest_line, (abx, text, nullptr, 0, &file, &function, &line)));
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
    obx_close(abx);
    abx = nullptr;
    messages.clear();
  }
}

// With the symbol table, the refused unit's code answers from the symbols:
// the function llvm-addr2line-19 names, line 0, never a wrong line; the
// mapping symbols at function starts are passed over.
TEST_F(Dwarf2Lookup, RefusedUnitsAnswerFromTheSymbolTable) {
  ASSERT_NO_FATAL_FAILURE(open("mixed_le.elf"));
  long bound = obx_get_symtab_upper_bound(abx);
  ASSERT_GT(bound, 0);
  std::vector<asymbol *> symbols(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  ASSERT_GT(obx_canonicalize_symtab(abx, symbols.data()), 0);
  int in_refused = 0;
  for (const expectation &e : read_expectations(fixtures + "mixed_le.txt")) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 7;
    bool found = OBX_SEND(abx, _obx_find_nearest_line,
                          (abx, text, symbols.data(), e.address - text->vma, &file, &function, &line));
    ASSERT_TRUE(found) << std::hex << e.address;
    if (e.frames[0].function == "other")
      continue;
    ++in_refused;
    EXPECT_STREQ(function, e.frames.back().function.c_str()) << std::hex << e.address;
    EXPECT_EQ(line, 0u) << std::hex << e.address;
  }
  EXPECT_GT(in_refused, 10);
}

TEST_F(Dwarf2Lookup, OnlyRefusedUnitsAnswerNothing) {
  ASSERT_NO_FATAL_FAILURE(open("mixed_le_v4.elf"));
  for (obx_vma offset : {0u, 4u, 8u}) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    EXPECT_FALSE(OBX_SEND(abx, _obx_find_nearest_line, (abx, text, nullptr, offset, &file, &function, &line)));
  }
  EXPECT_EQ(messages, std::vector<std::string>{version_message});
}

// ---------------------------------------------------------------- hand-made DWARF

class Crafted : public Dwarf2Lookup, public testing::WithParamInterface<const char *> {};

// The frames of the hand-made unit, each address with the rule that gives it.
TEST_P(Crafted, Frames) {
  ASSERT_NO_FATAL_FAILURE(open(std::string("crafted_") + GetParam() + ".elf"));
  const struct {
    obx_vma address;
    std::vector<frame> frames;
  } cases[] = {
      // Before the first row, inside a function: the lowest row after the
      // full walk; a tie between equal ranges keeps the inlined entry,
      // which comes first.
      {0x8000, {{"inl", "/crafted/crafted.c:3"}, {"outer", "??:9"}}},
      {0x8004, {{"inl", "/crafted/crafted.c:3"}, {"outer", "??:9"}}},
      // The inlined call's second range holds the address and is smaller
      // than the caller's range holding it.
      {0x8020, {{"inl", "/crafted/crafted.c:4"}, {"outer", "??:9"}}},
      {0x8024, {{"outer", "/crafted/crafted.c:6"}}},
      // An abstract origin that names itself gives no name.
      {0x8030, {{"??", "/crafted/crafted.c:8"}, {"looper", "??:11"}}},
      // Past the last row: the highest row, whose line the end of the
      // sequence carries.
      {0x803c, {{"looper", "/crafted/crafted.c:8"}}},
      // No function holds it; the row below it gives the line.
      {0x8010, {{"??", "/crafted/crafted.c:3"}}},
  };
  for (const auto &c : cases) {
    std::vector<frame> got = lookup(c.address);
    ASSERT_EQ(got.size(), c.frames.size()) << std::hex << c.address;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].function, c.frames[i].function) << std::hex << c.address << " frame " << i;
      EXPECT_EQ(got[i].place, c.frames[i].place) << std::hex << c.address << " frame " << i;
    }
  }
  // The declaration line comes through a chain of indirect forms.
  asymbol outer{abx, "outer", 0, OBX_SYM_FUNCTION | OBX_SYM_GLOBAL, text, {nullptr}};
  const char *file = nullptr;
  unsigned line = 0;
  EXPECT_TRUE(OBX_SEND(abx, _obx_find_line, (abx, nullptr, &outer, &file, &line)));
  EXPECT_EQ(line, 5u);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, Crafted, testing::Values("le", "be"));

// Damaged sections: each query that meets the damage fails with bad value
// and its message (if any) once; nothing is read outside the data.
TEST_F(Dwarf2Lookup, DamagedSections) {
  const struct {
    const char *what;
    const char *section;
    std::size_t offset;
    std::string bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"line range 0", ".debug_line", 13, std::string(1, '\0'), {"Dwarf Error: mangled line number section."}},
      {"line program longer than its section", ".debug_line", 0, "\x00\x10\x00\x00"s, {}},
      {"unit longer than the gathered buffer", ".debug_info", 0, "\x00\x10\x00\x00"s, {}},
      {"abbreviation offset past its section", ".debug_info", 6, "\x00\x10\x00\x00"s,
       {"Dwarf Error: Abbrev offset (4096) greater than or equal to .debug_abbrev size (76)."}},
      {"unit DIE past the unit", ".debug_info", 0, "\x08\x00\x00\x00"s, {}},
      {"range list running past its section", ".debug_info", 0x32, "\x40\x00\x00\x00"s, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open_path(patched("crafted_le.elf", c.section, c.offset, c.bytes)));
    messages.clear();
    for (obx_vma address : {0x8000u, 0x8020u, 0x8030u}) {
      const char *file = nullptr;
      const char *function = nullptr;
      unsigned line = 0;
      obx_set_error(obx_error_no_error);
      bool found = nearest(address, &file, &function, &line);
      if (address == 0x8000) {
        EXPECT_FALSE(found);
        EXPECT_EQ(obx_get_error(), obx_error_bad_value);
      }
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(line, 0u);
    }
    EXPECT_EQ(messages, c.messages);
    obx_close(abx);
    abx = nullptr;
  }
}

// A debugging-information section without contents reads as zeros, which
// hold no unit, while the file may give it any size: it is passed over, so
// neither its size nor its zeros change what the units around it answer
// (an odd length would put the walk out of step with the next unit; one near
// 4 GiB would allocate and walk that much, or refuse the whole gathering).
TEST_F(Dwarf2Lookup, DebugInfoWithoutContentsIsPassedOver) {
  for (obx_size_type size : {obx_size_type{6}, obx_size_type{0xfffffffe}}) {
    SCOPED_TRACE(size);
    ASSERT_NO_FATAL_FAILURE(open("crafted_le.elf"));
    asection *info = obx_get_section_by_name(abx, ".debug_info");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->prev, nullptr);
    asection *empty = obx_make_section_anyway_with_flags(abx, ".debug_info", OBX_SECT_NO_FLAGS);
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(abx->section_last, empty);
    empty->size = size;
    // Moved from the end of the list to just before the real section.
    abx->section_last = empty->prev;
    abx->section_last->next = nullptr;
    empty->prev = info->prev;
    empty->next = info;
    info->prev->next = empty;
    info->prev = empty;
    obx_set_error(obx_error_no_error);
    const struct {
      obx_vma address;
      std::vector<frame> frames;
    } cases[] = {
        {0x8024, {{"outer", "/crafted/crafted.c:6"}}},
        {0x8030, {{"??", "/crafted/crafted.c:8"}, {"looper", "??:11"}}},
    };
    for (const auto &c : cases) {
      std::vector<frame> got = lookup(c.address);
      ASSERT_EQ(got.size(), c.frames.size()) << std::hex << c.address;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].function, c.frames[i].function) << std::hex << c.address << " frame " << i;
        EXPECT_EQ(got[i].place, c.frames[i].place) << std::hex << c.address << " frame " << i;
      }
    }
    // An address no unit holds walks every unit to the end of the buffer.
    EXPECT_EQ(lookup(0x9000)[0].place, "??:0");
    EXPECT_EQ(obx_get_error(), obx_error_no_error);
    EXPECT_TRUE(messages.empty());
    obx_close(abx);
    abx = nullptr;
  }
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A string section without contents holds no strings, whatever size its
// header claims: names read through it are missing (the function then comes
// from nowhere, the line still from the line table), and the claimed size is
// never allocated or read (near 4 GiB here; zeros read from it would have
// named every function "").
TEST_F(Dwarf2Lookup, StringSectionWithoutContentsHoldsNoNames) {
  ASSERT_NO_FATAL_FAILURE(open("lines_arm_O0_le.elf"));
  asection *strings = obx_get_section_by_name(abx, ".debug_str");
  ASSERT_NE(strings, nullptr);
  strings->flags &= ~OBX_SECT_HAS_CONTENTS;
  strings->size = 0xfffffff0;
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  long peak_before = peak_resident_kib();
  ASSERT_TRUE(nearest(0x8010, &file, &function, &line));
  EXPECT_LT(peak_resident_kib() - peak_before, 256L * 1024);
  EXPECT_EQ(function, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(std::string(file).ends_with("lines.c")) << file;
  EXPECT_EQ(line, 18u);
}

// An opcode base of 0 reads no standard-opcode lengths and makes every
// opcode special; the header's other bytes then read as names, all inside
// the section.
TEST_F(Dwarf2Lookup, OpcodeBaseZeroStaysInsideTheSection) {
  ASSERT_NO_FATAL_FAILURE(open_path(patched("crafted_le.elf", ".debug_line", 14, std::string(1, '\0'))));
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  nearest(0x8024, &file, &function, &line);
  EXPECT_STREQ(function, "outer");
}

}  // namespace
