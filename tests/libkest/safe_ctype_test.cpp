// The character tables follow ASCII whatever the locale, and are constants.
#include <gtest/gtest.h>

#include "safe-ctype.h"

#include <clocale>
#include <cstdint>

namespace {

using namespace kest;

// Checks the character-class, case and hex tables together with the macros that read them. Sample
// bytes are compared with their whole bit mask, so a surplus class fails just as a missing one
// does, while the case and hex tables are walked over all 256 byte values. The assertion here
// needs constant expressions, so a table filled at run time would stop the build.
static_assert(_hex_value['F'] == 15 && _sch_toupper['q'] == 'Q' && ISSPACE('\v'),
              "the tables are built at compile time");

struct ClassCase {
  // Unsigned, so that 0x80 and above index the table directly instead of turning negative.
  unsigned c;
  std::uint16_t bits;
};

// The bits that letters share; the rows add case and, up to f, the hex digit bit.
constexpr std::uint16_t letter = _sch_isprint | _sch_isidst;

// Rows sit on the edges of ranges: 'f' is the last hex letter and 'g' the first without that bit,
// while '/', '@' and '`' come just before '0', 'A' and 'a'.
const ClassCase class_cases[] = {
    {'\0', _sch_iscntrl | _sch_isnvsp},
    {'\t', _sch_isblank | _sch_iscntrl | _sch_isspace | _sch_isnvsp},
    {'\n', _sch_iscntrl | _sch_isspace | _sch_isvsp},
    {'\r', _sch_iscntrl | _sch_isspace | _sch_isvsp},
    {'\v', _sch_iscntrl | _sch_isspace | _sch_isnvsp},
    {'\f', _sch_iscntrl | _sch_isspace | _sch_isnvsp},
    {0x01, _sch_iscntrl},
    {0x1F, _sch_iscntrl},
    {0x7F, _sch_iscntrl},
    {' ', _sch_isblank | _sch_isprint | _sch_isspace | _sch_isnvsp},
    {'0', _sch_isdigit | _sch_isprint | _sch_isxdigit},
    {'9', _sch_isdigit | _sch_isprint | _sch_isxdigit},
    {'a', letter | _sch_islower | _sch_isxdigit},
    {'f', letter | _sch_islower | _sch_isxdigit},
    {'g', letter | _sch_islower},
    {'z', letter | _sch_islower},
    {'A', letter | _sch_isupper | _sch_isxdigit},
    {'F', letter | _sch_isupper | _sch_isxdigit},
    {'G', letter | _sch_isupper},
    {'Z', letter | _sch_isupper},
    {'_', _sch_isprint | _sch_ispunct | _sch_isidst},
    {'!', _sch_isprint | _sch_ispunct},
    {'/', _sch_isprint | _sch_ispunct},
    {'@', _sch_isprint | _sch_ispunct},
    {'`', _sch_isprint | _sch_ispunct},
    {'~', _sch_isprint | _sch_ispunct},
    {0x80, 0},
    {0xE9, 0},
    {0xFF, 0},
};

TEST(CharacterClasses, EachByteHasItsAsciiClasses) {
  for (const ClassCase &c : class_cases)
    EXPECT_EQ(_sch_istable[c.c], c.bits) << "byte " << c.c;
}

TEST(CharacterClasses, UnionsCombineTheirBits) {
  EXPECT_EQ(_sch_isalpha, _sch_isupper | _sch_islower);
  EXPECT_EQ(_sch_isalnum, _sch_isalpha | _sch_isdigit);
  EXPECT_EQ(_sch_isidnum, _sch_isidst | _sch_isdigit);
  EXPECT_EQ(_sch_isgraph, _sch_isalnum | _sch_ispunct);
  EXPECT_EQ(_sch_iscppsp, _sch_isvsp | _sch_isnvsp);
  EXPECT_EQ(_sch_isbasic, _sch_isprint | _sch_iscppsp);
  EXPECT_TRUE(ISIDNUM('7'));
  // A digit may continue an identifier but not start one, which is why idnum and idst are separate
  // masks.
  EXPECT_FALSE(ISIDST('7'));
  EXPECT_TRUE(ISGRAPH('#'));
  EXPECT_FALSE(ISGRAPH(' '));
}

TEST(CharacterClasses, PlainCharsAboveSevenBitsAreClasslessBytes) {
  // Where plain char is signed this is -23, so a macro that used it unreduced as an index would
  // read before the table.
  const char high = static_cast<char>(0xE9);
  EXPECT_FALSE(ISALPHA(high));
  EXPECT_FALSE(ISPRINT(high));
  EXPECT_EQ(TOUPPER(high), high);
}

TEST(CaseMaps, OnlyAsciiLettersChange) {
  std::setlocale(LC_ALL, "C.UTF-8");
  for (unsigned c = 0; c < 256; c++) {
    // The cases lie 32 apart: 'q' is 113 and maps to 81, 'Q'.
    unsigned upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    unsigned lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_EQ(_sch_toupper[c], upper) << c;
    EXPECT_EQ(_sch_tolower[c], lower) << c;
  }
}

TEST(HexValues, DigitsOfBothCasesAndNinetyNineElsewhere) {
  for (unsigned c = 0; c < 256; c++) {
    // 99 lies outside the digit values 0 to 15, so it cannot be mistaken for one.
    unsigned expected = 99;
    if (c >= '0' && c <= '9')
      expected = c - '0';
    else if (c >= 'a' && c <= 'f')
      expected = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      expected = c - 'A' + 10;
    EXPECT_EQ(_hex_value[c], expected) << c;
  }
  EXPECT_EQ(_hex_value['g'], 99);
  EXPECT_FALSE(hex_p('g'));
  EXPECT_TRUE(hex_p('F'));
  EXPECT_EQ(hex_value('F'), 15u);
}

} // namespace
