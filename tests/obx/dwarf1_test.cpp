// DWARF 1 line lookup on hand-made ".debug" and ".line" sections: ARM
// objects of both byte orders by direct call, an i686 object through the
// generic ELF vector, and damaged copies made with llvm-objcopy-19.
#include "dwarf1.h"
#include "elf-obx.h"
#include "patched_section.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>

using namespace obxlib;
using namespace std::string_literals;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/dwarf1/";

struct answer {
  bool found;
  const char *file;
  const char *function;
  unsigned line;
};

class Dwarf1Lookup : public ScratchDir {
protected:
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    ScratchDir::TearDown();
  }
  // The descriptor keeps the name it is given, so the test keeps it too.
  void open(const std::string &file) {
    path = file;
    abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
    text = obx_get_section_by_name(abx, ".text");
    ASSERT_NE(text, nullptr);
  }
  answer ask(obx_vma offset, bool through_vector = false) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    bool found = through_vector
                     ? OBX_SEND(abx, _obx_find_nearest_line, (abx, text, nullptr, offset, &file, &function, &line))
                     : _obx_dwarf1_find_nearest_line(abx, text, nullptr, offset, &file, &function, &line);
    return {found, file, function, line};
  }
  static void expect(const answer &got, const answer &want, obx_vma offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(got.found, want.found);
    EXPECT_EQ(got.file == nullptr ? "" : std::string(got.file), want.file == nullptr ? "" : want.file);
    EXPECT_EQ(got.function == nullptr ? "" : std::string(got.function), want.function == nullptr ? "" : want.function);
    EXPECT_EQ(got.line, want.line);
  }
  std::string patched(const std::string &name, const std::string &section, std::size_t offset,
                      const std::string &bytes) {
    return patched_section(dir, fixtures + name, section, offset, bytes);
  }

  std::string path;
  obx *abx = nullptr;
  asection *text = nullptr;
};

struct lookup_case {
  obx_vma offset;
  answer want;
};

// The answers of the fixture, each with the rule that gives it.
const lookup_case every_case[] = {
    // Entries cover up to the next entry; f1's nested subroutine is not one
    // of the unit's functions.
    {0, {true, "one.c", "f1", 10}},
    {4, {true, "one.c", "f1", 10}},
    {8, {true, "one.c", "f1", 11}},
    {16, {true, "one.c", "f2", 20}},
    // The last entry covers no address: only the function answers.
    {24, {true, nullptr, "f2", 0}},
    // The unit after the padding DIE has no statement list.
    {32, {false, nullptr, nullptr, 0}},
    {44, {false, nullptr, nullptr, 0}},
};

TEST_F(Dwarf1Lookup, ArmObjectsInBothByteOrders) {
  for (const char *name : {"le.o", "be.o"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(open(fixtures + name));
    for (int pass = 0; pass < 2; ++pass)
      for (const lookup_case &c : every_case)
        expect(ask(c.offset), c.want, c.offset);
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_F(Dwarf1Lookup, GenericVectorAsksDwarf1First) {
  ASSERT_NO_FATAL_FAILURE(open(fixtures + "i686.o"));
  EXPECT_STREQ(abx->xvec->name, "elf32-little");
  // Where DWARF 1 finds nothing, the stabs reader asked last names the file.
  for (const lookup_case &c : every_case) {
    answer want = c.want;
    if (!want.found)
      want.file = path.c_str();
    expect(ask(c.offset, true), want, c.offset);
  }
}

TEST_F(Dwarf1Lookup, NoDebugSectionAnswersNothing) {
  ASSERT_NO_FATAL_FAILURE(open(std::string(ARM_PROGRAM_DIR) + "/dwarf2/lines_arm_O0_le.o"));
  expect(ask(0), {false, nullptr, nullptr, 0}, 0);
  expect(ask(0), {false, nullptr, nullptr, 0}, 0);
}

// Damaged copies: each stays inside its sections and answers what is left.
TEST_F(Dwarf1Lookup, DamagedSections) {
  const struct {
    const char *what;
    const char *section;
    std::size_t offset;
    std::string bytes;
    answer at0;
    answer at16;
  } cases[] = {
      // A sibling pointing at its own DIE counts as none: the walk moves
      // past the DIE, and the unit has no children to list.
      {"unit sibling at its own start", ".debug", 8, "\0\0\0\0"s, {true, "one.c", nullptr, 10},
       {true, "one.c", nullptr, 20}},
      // A line table shorter than its header is absent.
      {"line table of 4 bytes", ".line", 0, "\x04\0\0\0"s, {true, nullptr, "f1", 0}, {true, nullptr, "f2", 0}},
      // A length past ".line" counts only the entries that are there.
      {"line table longer than .line", ".line", 0, "\0\0\1\0"s, {true, "one.c", "f1", 10},
       {true, "one.c", "f2", 20}},
      // A DIE longer than ".debug" stops the walk.
      {"unit longer than .debug", ".debug", 0, "\0\0\1\0"s, {false, nullptr, nullptr, 0},
       {false, nullptr, nullptr, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open(patched("le.o", c.section, c.offset, c.bytes)));
    expect(ask(0), c.at0, 0);
    expect(ask(16), c.at16, 16);
    obx_close(abx);
    abx = nullptr;
  }
}

}  // namespace
