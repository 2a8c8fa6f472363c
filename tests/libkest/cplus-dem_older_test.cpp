// The older-style demangler: each style's names and their exact text, the
// number readers through the names that use them, repeats, templates and
// their values, special names, operator names both ways, and hostile names.
#include <gtest/gtest.h>

#include "demangle.h"

#include <cstdlib>
#include <string>

namespace {

using namespace kest;

// Copies the result into a std::string before freeing it, since the returned text belongs to the
// caller. A null result becomes "<null>", so a failed demangling is compared like ordinary text,
// and std::free accepts the null.
std::string demangled(const char *name, int options) {
  char *text = cplus_demangle(name, options);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

struct Case {
  const char *mangled;
  const char *expected;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The message
// shows the mangled name and the options in hex, because the same name often appears under several
// styles.
void expect_all(const std::vector<Case> &cases, int options) {
  for (const Case &c : cases)
    EXPECT_EQ(demangled(c.mangled, options), c.expected) << c.mangled << " options " << std::hex << options;
}

// Styles and flags share one int, so a call passes a style ORed with these bits.
constexpr int P = DEMANGLE_PARAMS;
constexpr int A = DEMANGLE_ANSI;

TEST(OlderStyle, FunctionsAndParameterLists) {
  // Integer widths after 'I' are hexadecimal: two digits directly, or any run between underscores.
  // So Ia0 gives int160_t and I_1f_ gives int31_t, while a single digit (Ia) or a non-hex pair
  // (Izz) fails. In FPM3BarCFi_v the 'C' sits between the class and the 'F', so the const lands
  // after the parameter list of the member function.
  expect_all(
      {
          {"foo__Fi", "foo(int)"},
          {"foo__Fv", "foo(void)"},
          {"foo__F", "foo(void)"},
          {"foo__Fie", "foo(int,...)"},
          {"foo__Fe", "foo(...)"},
          {"foo__FUcScJdIa0I_1f_", "foo(unsigned char, signed char, __complex double, int160_t, int31_t)"},
          {"foo__FPCcRi", "foo(char const *, int &)"},
          {"foo__FA10_i", "foo(int [10])"},
          {"foo__FPA10_i", "foo(int (*)[10])"},
          {"foo__FPFi_v", "foo(void (*)(int))"},
          {"foo__FPM3BarFi_v", "foo(void (Bar::*)(int))"},
          {"foo__FPM3BarCFi_v", "foo(void (Bar::*)(int) const)"},
          {"foo__FPO3Bar_i", "foo(int (Bar::*))"},
          {"bar__3Foo", "Foo::bar(void)"},
          {"bar__C3Foo", "Foo::bar(void) const"},
          {"bar__S3Foo", "Foo::bar(void) static"},
          {"bar__Q23Foo3Bari", "Foo::Bar::bar(int)"},
          {"_imp__foo__Fv", "import stub for foo(void)"},
          {"foo__FIa", "<null>"},
          {"foo__FIzz", "<null>"},
          {"foo__FI_123456789_", "<null>"},
          {"foo", "<null>"},
          {"foo__", "<null>"},
      },
      zyx_demangling | P | A);
  // Without parameters only the name; without ANSI no qualifiers inside types.
  expect_all({{"bar__C3Fooi", "Foo::bar"}, {"foo__Fie", "foo"}}, zyx_demangling);
  expect_all({{"foo__FPCcRi", "foo(char *, int &)"}}, zyx_demangling | P);
}

// In cfront styles the ten letters csilxfdrbw fill ten slots, so T10 is the tenth type, wchar_t.
// With only nine types the two digits are no longer read as one index.
TEST(OlderStyle, RepeatsAndBackReferences) {
  // N takes a count and then an index: iN20 adds two copies of type 0, which makes three ints. The
  // letter n repeats the previous type, so cn10_ gives eleven chars; without the closing '_' only
  // the 1 is the count, and the 0 left over is no type. In 3BarFiT0 the class took slot 0 before
  // the list began, so T0 is Bar and the int is slot 1.
  expect_all(
      {
          // T and N index the remembered types from 0 in these styles.
          {"bar__3FooiT1", "Foo::bar(int, int)"},
          {"foo__3BarFiT0", "Bar::foo(int, Bar)"},
          {"foo__FiN20", "foo(int, int, int)"},
          {"foo__Fin2", "foo(int, int, int)"},
          {"foo__Fcn10_", "foo(char, char, char, char, char, char, char, char, char, char, char)"},
          {"foo__Fcn10", "<null>"},
          {"foo__Fn2", "<null>"},
          {"foo__FiT5", "<null>"},
          {"foo__FB5", "<null>"},
          // A back-reference to the slot the qualified name is still filling.
          {"foo__Q2B03Bar", "<null>"},
      },
      zyx_demangling | P);
  // Types are forgotten before an 'F' list and counted from 1 in cfront styles;
  // past 9 remembered types the index is the whole number.
  expect_all({{"foo__3BarFiT1", "Bar::foo(int, int)"},
              {"foo__3BarFiT0", "<null>"},
              {"foo__FcsilxfdrbwT10",
               "foo(char, short, int, long, long long, float, double, long double, bool, wchar_t, wchar_t)"},
              {"foo__FcsilxfdrbT10", "foo(char, short, int, long, long long, float, double, long double, bool, char, )"}},
             arm_demangling | P);
  // Several digits count only when an '_' ends them.
  expect_all({{"foo__FiN12_0", "foo(int, int, int, int, int, int, int, int, int, int, int, int, int)"},
              {"foo__FcsiT12_", "<null>"}},
             zyx_demangling | P);
  // Without parameters the repeats and the ellipsis are read but not written.
  expect_all({{"foo__FiN20", "foo"}, {"foo__Fie", "foo"}, {"foo__FiT5", "<null>"}}, zyx_demangling);
}

TEST(OlderStyle, SquanglingBackReferences) {
  // K indexes the growing prefixes of a qualified name: for Q23Bar3Baz, K0 is Bar and K1 is
  // Bar::Baz. Two qualifiers make two prefixes, so K2 fails.
  expect_all(
      {
          {"foo__3BarB0", "Bar::foo(Bar)"},
          {"foo__Q23Bar3BazK0", "Bar::Baz::foo(Bar)"},
          {"foo__Q23Bar3BazK1", "Bar::Baz::foo(Bar::Baz)"},
          {"foo__Q23Bar3BazK2", "<null>"},
      },
      zyx_demangling | P);
}

// A name inside a template value is a whole request of its own: the
// remembered types of the enclosing one stay for the back-references after it.
TEST(OlderStyle, EmbeddedNames) {
  // In the first row T0 must still find Bar<&bar(void)> after the inner bar__Fv was read; if the
  // inner name cleared the shared list, the index would fail. The length before an inner name
  // counts all its characters: f__Fi has 5, wrapping it as f__t1A1Pi5f__Fi makes 15, and wrapping
  // that makes 26.
  expect_all(
      {
          {"foo__Ft3Bar1Pi7bar__FvT0", "foo(Bar<&bar(void)>, Bar<&bar(void)>)"},
          {"foo__H1Pi7bar__Fv_X01_v", "void foo<&bar(void)>(&bar(void))"},
          {"f__t1A1Pi26f__t1A1Pi15f__t1A1Pi5f__Fi", "A<&A<&A<&f(int)>::f(void)>::f(void)>::f(void)"},
      },
      zyx_demangling | P);
}

TEST(OlderStyle, TemplatesAndTheirValues) {
  // The type before a value decides how the value is read and written. A bool takes only 0 or 1, a
  // char takes a code such as 97 for 'a' and rejects 300, and a pointer takes a counted name
  // written with '&', or 0. A reference takes a name without '&'. Numbers of several digits stand
  // between underscores, and 'm' makes them negative. In the H rows the digit after X picks an
  // argument from 0: with ZiZc, X1 is char, while X5 with one argument fails.
  expect_all(
      {
          {"bar__t3Foo1Zi", "Foo<int>::bar(void)"},
          {"__t3Foo1Zi", "Foo<int>::Foo(void)"},
          {"foo__t3Bar2ZiZc", "Bar<int, char>::foo(void)"},
          {"foo__t3Bar1Zt3Baz1Zi", "Bar<Baz<int> >::foo(void)"},
          {"foo__t3Bar1i5", "Bar<5>::foo(void)"},
          {"foo__t3Bar1im5", "Bar<-5>::foo(void)"},
          {"foo__t3Bar1i_m12_", "Bar<-12>::foo(void)"},
          {"foo__t3Bar1i_12_", "Bar<12>::foo(void)"},
          {"foo__t3Bar1b1", "Bar<true>::foo(void)"},
          {"foo__t3Bar1b0", "Bar<false>::foo(void)"},
          {"foo__t3Bar1b2", "<null>"},
          {"foo__t3Bar1c97", "Bar<'a'>::foo(void)"},
          {"foo__t3Bar1cm97", "Bar<-'a'>::foo(void)"},
          {"foo__t3Bar1c300", "<null>"},
          {"foo__t3Bar1d1.5e3", "Bar<1.5e3>::foo(void)"},
          {"foo__t3Bar1iE1pl2W", "Bar<(1 + 2)>::foo(void)"},
          {"foo__t3Bar1iE1xx2W", "<null>"},
          {"foo__t3Bar1Pi3baz", "Bar<&baz>::foo(void)"},
          {"foo__t3Bar1Pi7bar__Fv", "Bar<&bar(void)>::foo(void)"},
          {"foo__t3Bar1Pi0", "Bar<0>::foo(void)"},
          {"foo__t3Bar1Ri3baz", "Bar<baz>::foo(void)"},
          {"foo__t3Bar1Pi9baz", "<null>"},
          {"foo__t3Bar1z1Z3Baz", "Bar<template <class> class Baz>::foo(void)"},
          {"foo__t3Bar1z1Z", "Bar<template <class> class>::foo(void)"},
          {"foo__t3Bar1z2ZZ9Baz", "<null>"},
          {"foo__t3Bar0", "<null>"},
          // A function template: its arguments, then parameters, then '_' and the return type.
          {"foo__H1Zi_X01_v", "void foo<int>(int)"},
          {"foo__H2ZiZc_X11_v", "void foo<int, char>(char)"},
          {"foo__H1Zi_X51_v", "<null>"},
          {"foo__H9Zi_v", "<null>"},
      },
      zyx_demangling | P);
  // Under the Java flag a template named JArray is written as its argument followed by [], and the
  // joint before the method is a dot.
  expect_all({{"foo__t6JArray1Zi", "int[].foo(void)"}}, zyx_demangling | P | DEMANGLE_JAVA);
}

TEST(OlderStyle, SpecialNames) {
  // These rows run without the parameter flag, so constructors show no list. A count must fit what
  // is left: 15 covers exactly _GLOBAL_$N$Foo1, whereas __vt_9Foo has only three characters after
  // its 9 and fails. The thunk's 4 is written negated as -4, and the name behind it is demangled
  // by itself. After _GLOBAL_$I$ the rest is demangled if it can be and kept as it stands if not,
  // as with plain foo.
  expect_all(
      {
          {"__3Foo", "Foo::Foo"},
          {"_$_3Foo", "Foo::~Foo"},
          {"_._3Foo", "Foo::~Foo"},
          {"__vt_3Foo", "Foo virtual table"},
          {"_vt$3Foo$3Bar", "Foo::Bar virtual table"},
          {"__vt_", " virtual table"},
          {"__vt_9", " virtual table"},
          {"__vt_9Foo", "<null>"},
          {"_3Foo$bar", "Foo::bar"},
          {"_3Foo.bar", "Foo::bar"},
          {"_Q23Foo3Bar$x", "Foo::Bar::x"},
          {"_15_GLOBAL_$N$Foo1$x", "{anonymous}::x"},
          {"_9Foo$x", "<null>"},
          {"__thunk_4___3Foo", "virtual function thunk (delta:-4) for Foo::Foo"},
          // A special name that does not read leaves nothing behind for the rest.
          {"__thunk_99999999999999999999__3Foo", "<null>"},
          {"__tf3Foo", "Foo type_info function"},
          {"__ti3Foo", "Foo type_info node"},
          {"__tiPi", "int * type_info node"},
          {"__ti3Foox", "<null>"},
          {"_GLOBAL_$I$foo", "global constructors keyed to foo"},
          {"_GLOBAL_$D$foo", "global destructors keyed to foo"},
          {"_GLOBAL_$I$__vt_3Foo", "global constructors keyed to Foo virtual table"},
      },
      zyx_demangling);
  // With parameters on, a constructor or destructor that encodes no list still gets "(void)".
  expect_all(
      {
          {"__3Foo", "Foo::Foo(void)"},
          {"_$_3Foo", "Foo::~Foo(void)"},
          {"_GLOBAL_$I$foo__Fi", "global constructors keyed to foo(int)"},
      },
      zyx_demangling | P);
  // Special names belong to the zyx and automatic styles only.
  EXPECT_EQ(demangled("__vt_3Foo", arm_demangling), "<null>");
  EXPECT_EQ(demangled("__vt_3Foo", auto_demangling), "Foo virtual table");
}

TEST(OlderStyle, CfrontStyles) {
  // In foo__12Bar__pt__2_iFv the 12 covers Bar__pt__2_i, and the inner 2 covers _i, the argument
  // part. This style opens it into Bar<int>. The second name of a virtual table is the outer
  // class, so 3Foo__3Bar reads Bar::Foo.
  expect_all(
      {
          {"__ct__3FooFi", "Foo::Foo(int)"},
          {"__dt__3FooFv", "Foo::~Foo(void)"},
          {"__std__foo", "global destructors keyed to foo"},
          {"__sti__foo", "global constructors keyed to foo"},
          {"__vtbl__3Foo", "Foo virtual table"},
          {"__vtbl__3Foo__3Bar", "Bar::Foo virtual table"},
          {"__1x", "x"},
          {"foo__12Bar__pt__2_iFv", "Bar<int>::foo(void)"},
          {"foo__3Bar", "Bar::foo"},
      },
      arm_demangling | P);
  // This style shares the constructor, table and local names but has no __std__ form, and it keeps
  // the __pt__ text as part of a plain class name.
  expect_all(
      {
          {"__1x", "x"},
          {"__ct__3FooFi", "Foo::Foo(int)"},
          {"__std__foo", "<null>"},
          {"__vtbl__3Foo", "Foo virtual table"},
          {"foo__12Bar__pt__2_iFv", "Bar__pt__2_i::foo(void)"},
      },
      lucid_demangling | P);
  // Template arguments stand between X and '_': T brings a type, S a signed value, U an unsigned
  // one and A an address. P and N give the sign, so UN12 is -12U, and SM stands for the smallest
  // 32-bit int. The L1_ before the class and the _2 after the list are read but not written.
  expect_all(
      {
          {"foo__3BarXTi_Fv", "Bar<int>::foo(void)"},
          {"foo__3BarXTiTc_Fv", "Bar<int,char>::foo(void)"},
          {"foo__3BarXSP12_Fv", "Bar<12>::foo(void)"},
          {"foo__3BarXUN12_Fv", "Bar<-12U>::foo(void)"},
          {"foo__3BarXSM_Fv", "Bar<-2147483648>::foo(void)"},
          {"foo__3BarXA3baz_Fv", "Bar<&baz>::foo(void)"},
          {"foo__L1_3BarFv", "Bar::foo(void)"},
          {"foo__3BarFv_2", "Bar::foo(void)"},
          {"__std__foo", "global destructors keyed to foo"},
          {"foo__12Bar__pt__2_iFv", "Bar<int>::foo(void)"},
      },
      hp_demangling | P);
  // A return type after the list, as in Fv_i, is read but not written. A qualifier may itself be a
  // function: the 7 covers baz__Fv, which is demangled to baz(void) and becomes the scope of foo.
  expect_all(
      {
          {"foo__12Bar__tm__2_iFv", "Bar<int>::foo(void)"},
          {"foo__9Bar__S2_iFv", "Bar<int>::foo(void)"},
          {"foo__12Bar__pt__2_iFv_i", "Bar<int>::foo(void)"},
          {"foo__Q23Bar7baz__FvFi", "Bar::baz(void)::foo(int)"},
          {"foo__Q23Bar3bazFi", "Bar::baz::foo(int)"},
          // Not a local variable here: a class and an implied empty list.
          {"__1x", "x::(void)"},
      },
      edg_demangling | P);
  // The automatic style accepts both template spellings and the trailing return type, while the
  // zyx style below takes all twelve characters as the class name.
  expect_all({{"foo__12Bar__tm__2_iFv_i", "Bar<int>::foo(void)"}, {"foo__12Bar__pt__2_iFv", "Bar<int>::foo(void)"}},
             auto_demangling | P);
  EXPECT_EQ(demangled("foo__12Bar__pt__2_iFv", zyx_demangling | P), "Bar__pt__2_i::foo(void)");
}

TEST(OlderStyle, JavaJointsAndPointers) {
  // Java output drops the pointer star, so FPi reads as int, and joins scopes with a dot.
  expect_all({{"foo__3Bar", "Bar.foo(void)"}, {"foo__FPi", "foo(int)"}, {"foo__Q23Foo3Bar", "Foo.Bar.foo(void)"}},
             zyx_demangling | P | DEMANGLE_JAVA);
}

TEST(OlderStyle, OperatorNamesBothWays) {
  const struct {
    const char *name;
    int options;
    const char *expected; // "" when it is not an operator name
  } cases[] = {
      {"__ls", 0, "operator<<"},       {"__als", 0, "operator<<="},   {"op$ls", 0, "operator<<"},
      {"op$assign_pl", 0, "operator+="}, {"op$alshift", 0, "operator<<"}, {"type$i", 0, "operator int"},
      {"__opi", 0, "operator int"},    {"__opPCc", A, "operator char const *"},
      {"__nw", 0, "operator new"},     {"foo", 0, ""},                {"__xx", 0, ""},
      {"__lsx", 0, ""},
  };
  for (const auto &c : cases) {
    // The buffer starts with "junk" so that the rows which are not operators prove it is emptied
    // as well as that 0 is returned. The call passes no size, so the buffer must hold the longest
    // result with its terminator.
    char buffer[64] = "junk";
    int found = cplus_demangle_opname(c.name, buffer, c.options);
    EXPECT_EQ(found, c.expected[0] != '\0' ? 1 : 0) << c.name;
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
  // The ANSI flag picks the short code and its absence the long word, so "<<" gives "ls" or
  // "alshift". The space in " new" belongs to the lookup text.
  EXPECT_STREQ(cplus_mangle_opname("<<", DEMANGLE_ANSI), "ls");
  EXPECT_STREQ(cplus_mangle_opname("<<", 0), "alshift");
  EXPECT_STREQ(cplus_mangle_opname("+", 0), "plus");
  EXPECT_STREQ(cplus_mangle_opname("+", DEMANGLE_ANSI), "pl");
  EXPECT_STREQ(cplus_mangle_opname(" new", 0), "new");
  // The whole text must be an operator; starting with "<<" is not enough.
  EXPECT_EQ(cplus_mangle_opname("<<<", 0), nullptr);
  // The 'a' in __apl turns pl into its assigning form, +=. After __op comes a type, so 3Baz names
  // a conversion to Baz.
  expect_all({{"__ls__3FooRC3Foo", "Foo::operator<<(Foo const &)"}, {"__apl__3Fooi", "Foo::operator+=(int)"},
              {"__op3Baz__3Foo", "Foo::operator Baz(void)"}},
             zyx_demangling | P | A);
  expect_all({{"__ls__3FooRC3Foo", "Foo::operator<<(Foo &)"}}, zyx_demangling | P);
}

TEST(OlderStyle, ChangedMarker) {
  // '#' is no joint until the call below, so the same name is tried before and after. The marker
  // is global state and is not put back here, so later tests in the same process run with '#'.
  EXPECT_EQ(demangled("_3Foo#bar", zyx_demangling), "<null>");
  set_cplus_marker_for_demangling('#');
  EXPECT_EQ(demangled("_3Foo#bar", zyx_demangling), "Foo::bar");
}

// The first "__" that gives a whole signature names the function; a failed
// try leaves nothing behind.
TEST(OlderStyle, TriesEachSeparator) {
  // In a__b__Fi the text after the first "__" is b__Fi, which is no whole signature, so the split
  // moves on to the second and the function is a__b. In the last row the only type remembered at
  // T0 must be the int.
  expect_all({{"a__b__Fi", "a__b(int)"},
              {"a__3Foo__Fi", "a__3Foo(int)"},
              {"get__3Foo__i", "get__3Foo(int)"},
              // The failed first try remembered "3Foo"; T0 must not see it.
              {"a__3Foo__FiT0", "a__3Foo(int, int)"}},
             zyx_demangling | P);
}

// Builds the long inputs below; a count of 20000 with "PF" gives 40,000 characters.
std::string repeated(const std::string &piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

TEST(OlderStyle, HostileNamesFail) {
  // The first rows nest types, templates, expressions, qualifiers and arrays 20,000 deep. The
  // later ones carry counts that do not fit an int, ask for huge repeats, or claim more characters
  // than the name has left.
  const std::string names[] = {
      "foo__F" + repeated("PF", 20000) + "v" + repeated("_v", 20000),
      "foo__t3Bar1Z" + repeated("t3Bar1Z", 20000) + "i",
      "foo__t3Bar1iE" + repeated("E", 20000) + "1W",
      "foo__F" + repeated("Q1", 20000) + "3Bar",
      "foo__F" + repeated("A", 20000) + "i",
      // Each pointer value holds a name whose pointer value holds the next.
      [] {
        // Each round puts the length of the name so far in front of it, the same shape that works
        // three levels deep in EmbeddedNames. Here the 600 levels are what must make it fail.
        std::string name = "f__Fi";
        for (int i = 0; i < 600; ++i)
          name = "f__t1A1Pi" + std::to_string(name.size()) + name;
        return name;
      }(),
      // Each argument continues into the one before it.
      [] {
        // Where types count from 0, PT0 is a pointer to the int, PT1 a pointer to that, and so on.
        // Written out, the thousand pointers would need 1 + 2 + ... + 1000 = 500,500 stars.
        // Indexes above 9 need the closing '_'.
        std::string name = "foo__Fi";
        for (int i = 0; i < 1000; ++i)
          name += "PT" + std::to_string(i) + (i > 9 ? "_" : "");
        return name;
      }(),
      "foo__FiN999999999_0",
      "foo__Fin999999999_",
      "foo__H999999999_Zi_v",
      "foo__F99999999999999999999a",
      "__thunk_99999999999999999999_Z",
      "foo__FiN99999999999999999999_0",
      "foo__t3Bar1i_99999999999999999999_",
      "foo__FI_1000000000_",
      // More qualifiers than characters left: each would be empty.
      "foo__FQ_123456789_",
      "foo__FQ9_3Bar",
      "foo__3Ba",
      "foo__t3Bar1Pi99baz",
      "_99Foo$x",
      "__vtbl__99Foo",
  };
  for (const std::string &name : names) {
    // Each name must fail in all six styles listed. The result and the name are cut short so that
    // a failure does not print tens of thousands of characters.
    for (int style : {zyx_demangling, auto_demangling, arm_demangling, hp_demangling, edg_demangling, lucid_demangling})
      EXPECT_EQ(demangled(name.c_str(), style | P).substr(0, 80), "<null>") << name.substr(0, 40) << " style " << style;
  }
}

TEST(OlderStyle, RepeatsUpToTheTextLimit) {
  // 20,000 repeats of "int" are much text but not too much.
  std::string text = demangled("foo__FiN20000_0", zyx_demangling | P);
  // The first int is in "foo(int)", 8 characters, and each repeat adds the 5 of ", int", so the
  // text is 100,008 long.
  EXPECT_EQ(text.size(), std::string("foo(int)").size() + 20000 * std::string(", int").size());
}

} // namespace
