// Complex relocations: expressions over the place, constants, symbols and
// sections evaluated signed and unsigned, their refusals, and the patch of
// the bit field an addend describes, in both byte orders.
#include <gtest/gtest.h>

#include "elflink-reloc.h"
#include "elf-syms.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// One subdirectory for each byte order, le and be, holds its own complex.o; the test parameter
// picks it by name.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-reloc/";

// Global because the error handler is a plain variadic function with no context argument. SetUp
// empties it, so a test sees only what it raised itself.
std::vector<std::string> messages;

// Formats the message at once, since the arguments are gone after the return, so tests can compare
// whole texts. Anything past 511 characters is cut by vsnprintf.
void record_message(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages.emplace_back(text);
}

// complex.o with its .text placed at 0x8010 (output .text at 0x8000, 0x100
// bytes) and its .data at 0x9004: abc is 0x8018, lab 0x8020, g 0x8024 and
// d 0x9008.
class ComplexSymbols : public testing::TestWithParam<const char *> {
protected:
  // Builds by hand the link state that evaluation reads: an input and an output file, placed
  // sections, a hash table holding g, and the input's local symbols. A failed ASSERT written
  // directly in this body ends it early and skips the test, but TearDown still runs, so members
  // not yet reached must stay null.
  void SetUp() override {
    messages.clear();
    previous = obx_set_error_handler(record_message);
    const bool big = std::string(GetParam()) == "be";
    input = obx_openr((fixtures + GetParam() + "/complex.o").c_str(), nullptr);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(obx_check_format(input, obx_object));
    output = obx_openw("/dev/null", big ? "elf32-bigarm" : "elf32-littlearm");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(obx_set_format(output, obx_object));
    place(".text", 0x8000, 0x100, 0x10);
    place(".data", 0x9000, 0x20, 4);

    std::memset(&info, 0, sizeof info);
    info.output_obx = output;
    info.hash = obx_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
    // The hash table starts without the input's globals, so g is created here. Its address is the
    // output base plus the section's offset plus its own value: 0x8000 + 0x10 + 0x14 = 0x8024.
    elf_link_hash_entry *g = elf_link_hash_lookup(elf_hash_table(&info), "g", true, false, false);
    ASSERT_NE(g, nullptr);
    g->root.type = obx_link_hash_defined;
    g->root.u.def.section = obx_get_section_by_name(input, ".text");
    g->root.u.def.value = 0x14;

    std::memset(&finfo, 0, sizeof finfo);
    finfo.info = &info;
    finfo.output_obx = output;
    Elf_Internal_Shdr *hdr = &elf_tdata(input)->symtab_hdr;
    // In an ELF symbol table header sh_info is the index of the first global symbol, so it is also
    // the number of locals, counting the null symbol at index 0.
    locsymcount = hdr->sh_info;
    locals = obx_elf_get_elf_syms(input, hdr, locsymcount, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(locals, nullptr);
  }
  // Each handle is tested because SetUp may have stopped before making it. The handler is put back
  // last, so anything reported while closing still goes to the recorder.
  void TearDown() override {
    std::free(locals);
    if (info.hash != nullptr)
      _obx_generic_link_hash_table_free(info.hash);
    if (output != nullptr)
      obx_close_all_done(output);
    if (input != nullptr)
      obx_close(input);
    obx_set_error_handler(previous);
  }

  // Ties the input section to a new output section of the same name, which must exist in the
  // input. The size given belongs to the output section and is what the ".end" names measure:
  // .text.end is 0x8000 + 0x100 = 0x8100.
  void place(const char *name, obx_vma vma, obx_size_type size, obx_vma offset) {
    asection *out = obx_make_section(output, name);
    ASSERT_NE(out, nullptr);
    out->vma = vma;
    out->size = size;
    asection *in = obx_get_section_by_name(input, name);
    ASSERT_NE(in, nullptr);
    in->output_section = out;
    in->output_offset = offset;
  }

  // The value of the whole text, or none when the evaluation fails; the
  // cursor must end at the text's end.
  std::optional<obx_vma> eval(const std::string &text, bool signed_p = false, obx_vma dot = 0x100) {
    // Evaluation advances this cursor through the text, so c_str() must stay valid and the string
    // unchanged until the comparison below.
    const char *cursor = text.c_str();
    obx_vma value = 0;
    if (!eval_symbol(&value, &cursor, input, &finfo, dot, locals, locsymcount, signed_p))
      return std::nullopt;
    EXPECT_EQ(cursor, text.c_str() + text.size()) << text;
    return value;
  }

  obx_error_handler_type previous = nullptr;
  obx *input = nullptr;
  obx *output = nullptr;
  obx_link_info info{};
  elf_final_link_info finfo{};
  Elf_Internal_Sym *locals = nullptr;
  std::size_t locsymcount = 0;
};

// Both results are given for each text, as the same bits can mean different numbers: ffffffff is
// above 1 unsigned but is -1 signed.
struct expression_case {
  const char *text;
  obx_vma unsigned_value;
  obx_vma signed_value;
};

TEST_P(ComplexSymbols, EveryOperatorAndNameFormEvaluatesUnsignedAndSigned) {
  // Operators come before their operands, with colons between: "&:+:.:#3:~:#3" is (0x100 + 3) & ~3
  // = 0x100. Constants are hexadecimal, so the shift count #21 is 33, which wraps to 1 and gives
  // 2. A name carries its decimal length, as in s3:abc. A section name gives the start of the
  // output section, 0x8000 for .text, and not the input's place at 0x8010. Signed division rounds
  // toward zero: fffffff1 is -15, and -15 / 4 gives -3 with remainder -3.
  const expression_case cases[] = {
      {"+:s3:abc:#10", 0x8028, 0x8028},
      {"-:.:#4", 0xfc, 0xfc},
      {".", 0x100, 0x100},
      {"#DeadBeef", 0xdeadbeef, 0xdeadbeef},
      {"s3:lab", 0x8020, 0x8020},
      {"s1:g", 0x8024, 0x8024},
      {"s1:d", 0x9008, 0x9008},
      {"S5:.text", 0x8000, 0x8000},
      {"s5:.text", 0x8000, 0x8000},
      {"S9:.text.end", 0x8100, 0x8100},
      {"s9:.data.end", 0x9020, 0x9020},
      {"0-:#1", 0xffffffff, 0xffffffff},
      {"<<:#1:#21", 2, 2},
      {">>:#80000000:#1f", 1, 0xffffffff},
      {"==:#3:#3", 1, 1},
      {"!=:#3:#3", 0, 0},
      {"<=:#ffffffff:#1", 0, 1},
      {">=:#ffffffff:#1", 1, 0},
      {"&&:#2:#0", 0, 0},
      {"||:#2:#0", 1, 1},
      {"~:#f0f0f0f0", 0x0f0f0f0f, 0x0f0f0f0f},
      {"!:#0", 1, 1},
      {"!:#5", 0, 0},
      {"*:#fffffffe:#3", 0xfffffffa, 0xfffffffa},
      {"/:#fffffff1:#4", 0x3ffffffc, 0xfffffffd},
      {"%:#fffffff1:#4", 1, 0xfffffffd},
      {"^:#ff:#f", 0xf0, 0xf0},
      {"|:#f0:#f", 0xff, 0xff},
      {"&:#f0:#3c", 0x30, 0x30},
      {"<:#ffffffff:#1", 0, 1},
      {">:#ffffffff:#1", 1, 0},
      {"-:S9:.text.end:s3:abc", 0xe8, 0xe8},
      {"&:+:.:#3:~:#3", 0x100, 0x100},
  };
  for (const expression_case &c : cases) {
    // Comparing optionals keeps a failed evaluation apart from a valid result of 0.
    EXPECT_EQ(eval(c.text, false), std::optional<obx_vma>(c.unsigned_value)) << c.text;
    EXPECT_EQ(eval(c.text, true), std::optional<obx_vma>(c.signed_value)) << c.text << " signed";
  }
  EXPECT_TRUE(messages.empty());
}

// A null message means the refusal must be silent, with only the error code set.
struct refusal_case {
  std::string text;
  bool signed_p;
  obx_error_type error;
  const char *message;
};

TEST_P(ComplexSymbols, BadExpressionsFailWithTheirErrorAndMessage) {
  // The refusals cover an empty text, one of 4097 characters, name lengths that are too large or
  // exceed the characters left, a length without its name, an unknown operator, a missing operand
  // and division by zero. The last two rows divide the most negative 32-bit value by -1, whose
  // quotient 2^31 has no signed 32-bit form.
  const refusal_case cases[] = {
      {"", false, obx_error_invalid_operation, nullptr},
      {"+:#1:" + std::string(4092, '0'), false, obx_error_invalid_operation, nullptr},
      {"s4096:abc", false, obx_error_invalid_operation, nullptr},
      {"s4095:abc", false, obx_error_invalid_operation, nullptr},
      {"s99999999999999999999999:abc", false, obx_error_invalid_operation, nullptr},
      {"s9:abc", false, obx_error_invalid_operation, nullptr},
      {"s3", false, obx_error_invalid_operation, nullptr},
      {"@:#1", false, obx_error_invalid_operation, "unknown operator '@' in complex symbol"},
      {"+:#1", false, obx_error_invalid_operation, nullptr},
      {"/:#1:#0", false, obx_error_bad_value, nullptr},
      {"%:#1:#0", true, obx_error_bad_value, nullptr},
      {"/:#80000000:#ffffffff", true, obx_error_bad_value, nullptr},
      {"%:#80000000:#ffffffff", true, obx_error_bad_value, nullptr},
  };
  for (const refusal_case &c : cases) {
    messages.clear();
    // Reset for every row, or the code left by the row before could satisfy the check.
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(eval(c.text, c.signed_p), std::nullopt) << c.text.substr(0, 40);
    EXPECT_EQ(obx_get_error(), c.error) << c.text.substr(0, 40);
    if (c.message != nullptr)
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty()) << c.text.substr(0, 40);
  }
  // Unsigned, the most negative value divided by all ones is simply 0.
  EXPECT_EQ(eval("/:#80000000:#ffffffff", false), std::optional<obx_vma>(0));
}

TEST_P(ComplexSymbols, UnresolvedNamesAreReportedByTheirKindAndLeaveTheErrorAlone) {
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(eval("s3:xyz"), std::nullopt);
  // The unresolved section is only the first operand of the sum, so this also shows that a failing
  // operand fails the whole expression. The letter sets the wording: s reports a symbol, S a
  // section.
  EXPECT_EQ(eval("+:S6:.bogus:#1"), std::nullopt);
  EXPECT_EQ(obx_get_error(), obx_error_no_error);
  EXPECT_EQ(messages, (std::vector<std::string>{"undefined symbol reference in complex symbol: xyz",
                                                "undefined section reference in complex symbol: .bogus"}));
}

TEST_P(ComplexSymbols, AStoredValueMakesALocalAbsoluteAndDefinesAGlobal) {
  // Index 1 is the first local after the null symbol. Being below locsymcount, it changes the
  // local table itself.
  elf_complex_symbol_set_value(input, locals, locsymcount, 1, 0x1234);
  EXPECT_EQ(locals[1].st_shndx, SHN_ABS);
  EXPECT_EQ(locals[1].st_value, 0x1234u);

  // The hash slots of the input's globals, as symbol input leaves them.
  elf_link_hash_entry *g = elf_link_hash_lookup(elf_hash_table(&info), "g", false, false, false);
  // Global symbol indexes start at locsymcount, so that index selects slot 0, which is g.
  elf_link_hash_entry *slots[] = {g};
  elf_tdata(input)->sym_hashes = slots;
  elf_complex_symbol_set_value(input, locals, locsymcount, locsymcount, 0x5678);
  // The slots live on this function's stack, so the input must drop the pointer before TearDown
  // closes it.
  elf_tdata(input)->sym_hashes = nullptr;
  EXPECT_EQ(g->root.type, obx_link_hash_defined);
  // In the absolute section the stored value is the final address, with no section base added to
  // it.
  EXPECT_EQ(g->root.u.def.section, obx_abs_section);
  EXPECT_EQ(g->root.u.def.value, 0x5678u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ComplexSymbols, testing::Values("le", "be"));

// ---------------------------------------------------------------- the patch

constexpr obx_vma field(unsigned start, unsigned len, unsigned wordsz, unsigned chunksz, bool lsb0 = false,
                        bool signed_p = false, bool trunc = false) {
  // Packs the field description into an addend: start from bit 0, length from bit 6, word bytes
  // from bit 18, piece bytes from bit 22, then three flags. With lsb0 the start names the field's
  // top bit counted from bit 0; otherwise it counts down from the word's top bit. In a 16-bit
  // word, field(4, 8, 2, 2) and a start of 11 with lsb0 therefore both cover bits 4 to 11.
  return start | len << 6 | wordsz << 18 | chunksz << 22 | (lsb0 ? 1u << 27 : 0) | (signed_p ? 1u << 28 : 0) |
         (trunc ? 1u << 29 : 0);
}

struct patch_case {
  const char *what;
  obx_vma addend;
  std::vector<obx_byte> before;
  obx_vma value;
  std::vector<obx_byte> little;
  std::vector<obx_byte> big;
  obx_reloc_status_type status;
};

class ComplexPatch : public testing::Test {
protected:
  void TearDown() override {
    for (obx *abx : opened)
      obx_close_all_done(abx);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. Files opened here
  // are closed by TearDown.
  obx *open(const char *target) {
    obx *abx = obx_openw("/dev/null", target);
    EXPECT_NE(abx, nullptr);
    opened.push_back(abx);
    return abx;
  }
  std::vector<obx *> opened;
};

TEST_F(ComplexPatch, FieldsArePatchedInTheirPiecesInEitherByteOrder) {
  const std::vector<obx_byte> ones = {0xff, 0xff};
  const std::vector<obx_byte> word = {0x11, 0x22, 0x33, 0x44};
  // The first two addends are written out as numbers, which pins the layout independently of
  // field(): 4 + 0x200 + 0x80000 + 0x800000 = 0x880204. Putting ab in bits 4 to 11 of ffff gives
  // fabf, stored as bf fa in little endian. Pieces go most significant first in both orders, and
  // only the bytes inside a piece follow the target, so deadbeef in halfwords becomes ad de ef be
  // in little endian. An 8-bit signed field ends at 0x7f, so 0x80 overflows.
  const patch_case cases[] = {
      {"bits 4-11 counted from the top", 0x880204, ones, 0xab, {0xbf, 0xfa}, {0xfa, 0xbf}, obx_reloc_ok},
      {"bits 4-11 counted from bit 0", 0x888020b, ones, 0xab, {0xbf, 0xfa}, {0xfa, 0xbf}, obx_reloc_ok},
      {"an unsigned overflow still patches", field(4, 8, 2, 2), ones, 0x1ab, {0xbf, 0xfa}, {0xfa, 0xbf},
       obx_reloc_overflow},
      {"a truncated field does not complain", field(4, 8, 2, 2, false, false, true), ones, 0x1ab, {0xbf, 0xfa},
       {0xfa, 0xbf}, obx_reloc_ok},
      {"a signed field takes a negative value", field(4, 8, 2, 2, false, true), ones, 0xffffff80, {0x0f, 0xf8},
       {0xf8, 0x0f}, obx_reloc_ok},
      {"a signed field refuses a large one", field(4, 8, 2, 2, false, true), ones, 0x80, {0x0f, 0xf8},
       {0xf8, 0x0f}, obx_reloc_overflow},
      {"a whole word in bytes", field(31, 32, 4, 1, true), word, 0xdeadbeef, {0xde, 0xad, 0xbe, 0xef},
       {0xde, 0xad, 0xbe, 0xef}, obx_reloc_ok},
      {"a whole word in halfwords", field(31, 32, 4, 2, true), word, 0xdeadbeef, {0xad, 0xde, 0xef, 0xbe},
       {0xde, 0xad, 0xbe, 0xef}, obx_reloc_ok},
      {"a whole word at once", field(0, 32, 4, 4), word, 0xdeadbeef, {0xef, 0xbe, 0xad, 0xde},
       {0xde, 0xad, 0xbe, 0xef}, obx_reloc_ok},
      {"the low byte of a word", field(7, 8, 4, 4, true), word, 0x5a, {0x5a, 0x22, 0x33, 0x44},
       {0x11, 0x22, 0x33, 0x5a}, obx_reloc_ok},
  };
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
    obx *abx = open(target);
    const bool big = std::strcmp(target, "elf32-bigarm") == 0;
    for (const patch_case &c : cases) {
      // The leading 0x99 is a guard byte: the patch starts at offset 1, so a write that ignored
      // r_offset would change it. It also puts the word at an odd offset.
      std::vector<obx_byte> contents = {0x99};
      contents.insert(contents.end(), c.before.begin(), c.before.end());
      asection section{};
      section.size = static_cast<obx_size_type>(contents.size());
      Elf_Internal_Rela rel{};
      rel.r_offset = 1;
      rel.r_addend = static_cast<obx_signed_vma>(c.addend);
      EXPECT_EQ(obx_elf_perform_complex_relocation(abx, &section, contents.data(), &rel, c.value), c.status)
          << c.what << " " << target;
      std::vector<obx_byte> expected = {0x99};
      const std::vector<obx_byte> &after = big ? c.big : c.little;
      expected.insert(expected.end(), after.begin(), after.end());
      // Checked whatever the status, since an overflow is reported and the low bits are still
      // written: 0x1ab leaves ab in the field.
      EXPECT_EQ(contents, expected) << c.what << " " << target;
    }
  }
}

TEST_F(ComplexPatch, FieldsNoWordCanHoldOrPastTheSectionTouchNothing) {
  struct bad_case {
    const char *what;
    obx_vma addend;
    obx_vma offset;
  };
  // The first two rows have a usable shape but do not fit: 4 bytes from offset 1 reach 5 in a
  // section of 4, and offset 4 leaves no bytes at all. The others fail by shape, such as a word of
  // 3 bytes cut into pieces of 2.
  const bad_case cases[] = {
      {"a word past the section's end", field(0, 8, 4, 4), 1},
      {"a word at the end of the section", field(0, 8, 2, 2), 4},
      {"three-byte pieces", field(0, 8, 3, 3), 0},
      {"eight-byte pieces", field(0, 8, 8, 8), 0},
      {"a word of no bytes", field(0, 8, 0, 1), 0},
      {"a word wider than the value", field(0, 8, 8, 4), 0},
      {"a word not made of whole pieces", field(0, 8, 2, 4), 0},
      {"a word of three halfword pieces", field(0, 8, 3, 2), 0},
  };
  obx *abx = open("elf32-littlearm");
  for (const bad_case &c : cases) {
    std::vector<obx_byte> contents = {1, 2, 3, 4};
    asection section{};
    section.size = 4;
    Elf_Internal_Rela rel{};
    rel.r_offset = c.offset;
    rel.r_addend = static_cast<obx_signed_vma>(c.addend);
    // The value is all ones, so a field written by mistake would show up against the bytes 1 to 4.
    EXPECT_EQ(obx_elf_perform_complex_relocation(abx, &section, contents.data(), &rel, 0xffffffff),
              obx_reloc_outofrange)
        << c.what;
    EXPECT_EQ(contents, (std::vector<obx_byte>{1, 2, 3, 4})) << c.what;
  }
}

}  // namespace
