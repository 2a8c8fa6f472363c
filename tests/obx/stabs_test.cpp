// Stabs line lookup on hand-made ".stab" and ".stabstr" sections linked by
// ld.lld-19 in both byte orders, through the ARM vectors and by direct
// call, in the relocatable objects (whose stab words the reader relocates),
// and on damaged copies made with llvm-objcopy-19 or patched relocations.
#include "elf-obx.h"
#include "elf32-arm-howto.h"
#include "libobx.h"
#include "patched_section.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace obxlib;
using namespace std::string_literals;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/stabs/";

struct answer {
  bool found;
  std::string file;
  std::string function;
  unsigned line;
};

class StabsLookup : public ScratchDir {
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
  // The stabs reader's answer at an address of .text; "" stands for none.
  answer ask(obx_vma address, asymbol **symbols = nullptr) {
    obx_boolean found = FALSE;
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    EXPECT_TRUE(_obx_stab_section_find_nearest_line(abx, symbols, text, address - text->vma, &found, &file,
                                                    &function, &line, &elf_tdata(abx)->find_line_info));
    return {found != 0, file != nullptr ? file : "", function != nullptr ? function : "", line};
  }
  std::string patched(const std::string &name, const std::string &section, std::size_t offset,
                      const std::string &bytes) {
    return patched_section(dir, fixtures + name, section, offset, bytes);
  }

  std::vector<asymbol *> symbol_table() {
    std::vector<asymbol *> symbols(static_cast<std::size_t>(obx_get_symtab_upper_bound(abx)) / sizeof(asymbol *) +
                                   1);
    EXPECT_GT(obx_canonicalize_symtab(abx, symbols.data()), 0);
    return symbols;
  }

  std::string path;
  obx *abx = nullptr;
  asection *text = nullptr;
};

struct lookup_case {
  obx_vma address;
  answer want;
};

// Each answer with the rule that gives it.
const lookup_case every_case[] = {
    // Directory and file entries join; lines are relative to the function;
    // the function name is cut at its ':'.
    {0x8000, {true, "/src/a.c", "main", 5}},
    {0x8004, {true, "/src/a.c", "main", 5}},
    {0x8008, {true, "/src/a.c", "main", 6}},
    {0x800c, {true, "/src/a.c", "main", 6}},
    {0x8010, {true, "/src/a.c", "helper", 10}},
    // An included file from its own address on.
    {0x8018, {true, "/src/inc.h", "helper", 3}},
    // A file without functions: absolute lines, no function name.
    {0x8020, {true, "/abs/b.c", "", 20}},
    {0x8024, {true, "/abs/b.c", "", 21}},
    // Below the first element: nothing.
    {0x7ffc, {false, "", "", 0}},
};

void expect_answer(const answer &got, const answer &want, obx_vma address, bool found_names) {
  SCOPED_TRACE(address);
  EXPECT_EQ(got.found, want.found);
  if (found_names || want.found) {
    EXPECT_EQ(got.file, want.file);
  }
  EXPECT_EQ(got.function, want.function);
  EXPECT_EQ(got.line, want.line);
}

TEST_F(StabsLookup, LinkedInBothByteOrders) {
  for (const char *name : {"le.elf", "be.elf"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(open(fixtures + name));
    // Twice, so that the second pass also goes through the cached line.
    for (int pass = 0; pass < 2; ++pass)
      for (const lookup_case &c : every_case)
        expect_answer(ask(c.address), c.want, c.address, false);
    EXPECT_EQ(ask(0x7ffc).file, fixtures + name);
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_F(StabsLookup, ThroughTheArmVector) {
  ASSERT_NO_FATAL_FAILURE(open(fixtures + "be.elf"));
  for (const lookup_case &c : every_case) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    bool found = OBX_SEND(abx, _obx_find_nearest_line, (abx, text, nullptr, c.address - text->vma, &file,
                                                        &function, &line));
    EXPECT_EQ(found, c.want.found) << std::hex << c.address;
    EXPECT_EQ(line, c.want.line) << std::hex << c.address;
  }
}

TEST_F(StabsLookup, NoStabSectionsAnswerTheFileName) {
  ASSERT_NO_FATAL_FAILURE(open(std::string(ARM_PROGRAM_DIR) + "/dwarf1/le.o"));
  for (int i = 0; i < 2; ++i)
    expect_answer(ask(0), {false, path, "", 0}, 0, true);
}

// Damaged copies stay inside their sections.
TEST_F(StabsLookup, DamagedSections) {
  const struct {
    const char *what;
    const char *section;
    std::size_t offset;
    std::string bytes;
    answer at_main;
    answer at_helper;
  } cases[] = {
      // A function whose string lies outside ".stabstr" is passed over:
      // main makes no element, and its address lies below the first one.
      {"function string outside .stabstr", ".stab", 36, "\xff\xff\0\0"s, {false, "", "", 0},
       {true, "/src/a.c", "helper", 10}},
      // A partial last entry is ignored.
      {"partial last entry", ".stab", std::string::npos, "\1\2\3\4\5"s, {true, "/src/a.c", "main", 5},
       {true, "/src/a.c", "helper", 10}},
      // A string without its NUL inside ".stabstr" is passed over.
      {"last string without NUL", ".stabstr", 0x33, "x"s, {true, "/src/a.c", "main", 5},
       {true, "/src/a.c", "helper", 10}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open(patched("le.elf", c.section, c.offset, c.bytes)));
    expect_answer(ask(0x8000), c.at_main, 0x8000, false);
    expect_answer(ask(0x8010), c.at_helper, 0x8010, false);
    obx_close(abx);
    abx = nullptr;
  }
}

// The objects' stab words are relocated: with .text placed at 0x8000, as a
// loader would place it, they answer as the linked programs do.  The words
// of the object hold only the offsets, so unrelocated they would point into
// the first bytes.
TEST_F(StabsLookup, RelocatableObjectsInBothByteOrders) {
  for (const char *name : {"le.o", "be.o"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(open(fixtures + name));
    ASSERT_TRUE(obx_get_section_by_name(abx, ".stab")->flags & OBX_SECT_HAS_RELOCS);
    text->vma = 0x8000;
    std::vector<asymbol *> symbols = symbol_table();
    for (const lookup_case &c : every_case) {
      expect_answer(ask(c.address, symbols.data()), c.want, c.address, false);
      // The ARM vector's lookup asks the stabs reader after DWARF 2.
      const char *file = nullptr;
      const char *function = nullptr;
      unsigned line = 0;
      if (c.want.found) {
        EXPECT_TRUE(OBX_SEND(abx, _obx_find_nearest_line, (abx, text, symbols.data(), c.address - text->vma,
                                                            &file, &function, &line)));
        EXPECT_EQ(line, c.want.line) << std::hex << c.address;
      }
    }
    obx_close(abx);
    abx = nullptr;
  }
}

// A relocation whose 4-byte field does not lie inside ".stab" fails the
// call with a bad value; one of a kind without a howto, or of a kind that is
// not a plain 32-bit word, fails it as an unsupported stab relocation.  All
// are checked before any word is written.
TEST_F(StabsLookup, BadStabRelocationsFailTheCall) {
  ASSERT_EQ(elf32_arm_howto_from_type(200), nullptr);
  struct row {
    const char *what;
    std::size_t field;  // 0 r_offset, 4 r_info
    std::uint32_t value;
    bool keep_symbol;  // r_info's symbol kept, its type replaced
    bool from_end;     // the value counts back from the section's end
    obx_error_type error;
    bool message;
  };
  const row rows[] = {
      {"field at the section's end", 0, 0, false, true, obx_error_bad_value, false},
      {"field across the section's end", 0, 2, false, true, obx_error_bad_value, false},
      {"field far outside", 0, 0xfffffff0, false, false, obx_error_bad_value, false},
      {"kind without a howto", 4, 200, true, false, obx_error_invalid_operation, true},
      {"pc-relative kind", 4, 3 /* R_ARM_REL32 */, true, false, obx_error_invalid_operation, true},
  };
  for (const char *name : {"le.o", "be.o"}) {
    bool big = std::string(name) == "be.o";
    for (const row &r : rows) {
      SCOPED_TRACE(std::string(name) + ": " + r.what);
      ASSERT_NO_FATAL_FAILURE(open(fixtures + name));
      asection *stab = obx_get_section_by_name(abx, ".stab");
      const auto size = static_cast<std::uint32_t>(stab->size);
      // The last relocation of .rel.stab, patched in a copy of the file.
      const Elf_Internal_Shdr &rel = elf_section_data(stab)->rel_hdr;
      std::size_t at = static_cast<std::size_t>(rel.sh_offset + rel.sh_size - rel.sh_entsize + r.field);
      std::string bytes = read_file(fixtures + name);
      obx_close(abx);
      abx = nullptr;
      std::uint32_t value = r.from_end ? size - r.value : r.value;
      if (r.keep_symbol) {
        std::uint32_t info = 0;
        for (int i = 0; i < 4; ++i)
          info |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << 8 * (big ? 3 - i : i);
        value = (info & ~0xffu) | r.value;
      }
      for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> 8 * (big ? 3 - i : i));
      ASSERT_NO_FATAL_FAILURE(open(write_file(name, bytes)));
      std::vector<asymbol *> symbols = symbol_table();
      obx_boolean found = TRUE;
      const char *file = nullptr;
      const char *function = nullptr;
      unsigned line = 0;
      obx_set_error(obx_error_no_error);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(_obx_stab_section_find_nearest_line(abx, symbols.data(), text, 0, &found, &file, &function,
                                                       &line, &elf_tdata(abx)->find_line_info));
      std::string printed = testing::internal::GetCapturedStderr();
      EXPECT_EQ(obx_get_error(), r.error);
      EXPECT_EQ(printed.find("Unsupported .stab relocation") != std::string::npos, r.message) << printed;
      EXPECT_FALSE(found);
      obx_close(abx);
      abx = nullptr;
    }
  }
}

}  // namespace
