// Shell wildcard matching under each flag.
#include <gtest/gtest.h>

#include "libkest.h"

namespace {

using namespace kest;

// The expected value is 0 for a match, as fnmatch returns it, and FNM_NOMATCH otherwise.
struct MatchCase {
  const char *pattern;
  const char *string;
  int flags;
  int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const MatchCase &c, std::ostream *os) {
  *os << '"' << c.pattern << "\" \"" << c.string << "\" flags " << c.flags;
}

constexpr int NO = FNM_NOMATCH;
constexpr int PATH = FNM_PATHNAME;

// A pattern must cover the whole string, so arm-*-elf takes arm--elf with an empty star but not
// arm-none-elf2. With FNM_PATHNAME a slash is matched only by a literal slash, not by a star, '?'
// or set. FNM_LEADING_DIR lets the string go on only at a slash: "a" matches a/b but not ab. A
// period after a slash counts as leading only when FNM_PATHNAME is set too.
const MatchCase cases[] = {
    // Configuration names as the target table matches them.
    {"arm-*-elf", "arm-none-elf", 0, 0},
    {"arm-*-elf", "arm--elf", 0, 0},
    {"arm-*-elf", "arm-none-elf2", 0, NO},
    {"arm*b-*-linux-*", "armeb-unknown-linux-eabi", 0, 0},
    {"arm*b-*-linux-*", "arm-unknown-linux-eabi", 0, NO},
    // Stars and question marks.
    {"a**b", "ab", 0, 0},
    {"*", "", 0, 0},
    {"", "", 0, 0},
    {"", "a", 0, NO},
    {"?", "", 0, NO},
    {"?*?", "ab", 0, 0},
    {"?*?", "a", 0, NO},
    {"*?*?", "abc", 0, 0},
    {"*a", "ba", 0, 0},
    {"*a*a", "aXa", 0, 0},
    {"*[ab]", "xb", 0, 0},
    {"*[ab]", "xc", 0, NO},
    {"a*c", "abbc", 0, 0},
    {"a*c", "abcd", 0, NO},
    // Sets.
    {"[!a-c]x", "dx", 0, 0},
    {"[!a-c]x", "bx", 0, NO},
    {"[^a-c]x", "dx", 0, 0},
    {"[a-c]", "c", 0, 0},
    {"[a-c]", "", 0, NO},
    {"[a-", "a", 0, NO},
    {"[a", "a", 0, NO},
    {"[ab", "a", 0, NO},
    {"[]]", "]", 0, 0},
    {"[!]]", "]", 0, NO},
    {"[a-]", "-", 0, 0},
    {"[xa-c]", "b", 0, 0},
    {"[\\]]", "]", 0, 0},
    {"[\\!a]", "!", 0, 0},
    {"[c-a]", "b", 0, NO},
    // Escapes.
    {"\\*", "*", 0, 0},
    {"\\*", "a", 0, NO},
    {"a\\", "a", 0, NO},
    {"*\\?", "ab?", 0, 0},
    {"\\*", "\\x", FNM_NOESCAPE, 0},
    {"[\\]", "\\", FNM_NOESCAPE, 0},
    // Slashes.
    {"a*", "a/b", 0, 0},
    {"a?b", "a/b", 0, 0},
    {"a*", "a/b", PATH, NO},
    {"*b", "a/b", PATH, NO},
    {"a*/b", "ab/b", PATH, 0},
    {"a*b", "a/b", PATH, NO},
    {"*/*", "a/b", PATH, 0},
    {"a?b", "a/b", PATH, NO},
    {"a[/]b", "a/b", PATH, NO},
    {"a[/]b", "a/b", 0, 0},
    {"a*", "ab/c", PATH | FNM_LEADING_DIR, 0},
    {"a", "a/b", FNM_LEADING_DIR, 0},
    {"a", "a/b", 0, NO},
    {"a", "ab", FNM_LEADING_DIR, NO},
    // Leading periods.
    {"*", ".x", FNM_PERIOD, NO},
    {"?x", ".x", FNM_PERIOD, NO},
    {"[.]x", ".x", FNM_PERIOD, NO},
    {".x", ".x", FNM_PERIOD, 0},
    {"*", ".x", 0, 0},
    {"a/*", "a/.x", FNM_PERIOD | PATH, NO},
    {"a/*", "a/.x", FNM_PERIOD, 0},
    {"a*", "a.x", FNM_PERIOD, 0},
    // Case folding.
    {"ARM*", "arm9e", FNM_CASEFOLD, 0},
    {"ARM*", "arm9e", 0, NO},
    {"[A-C]", "b", FNM_CASEFOLD, 0},
    {"*E", "xe", FNM_CASEFOLD, 0},
};

class Fnmatch : public testing::TestWithParam<MatchCase> {};

TEST_P(Fnmatch, Matches) {
  const MatchCase &c = GetParam();
  EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.expected);
}

// Each row becomes a test of its own, numbered by its place in the table, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Patterns, Fnmatch, testing::ValuesIn(cases));

} // namespace
