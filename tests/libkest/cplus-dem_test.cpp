// The demangler's front: the style table, setting and looking up styles,
// the choice of demangler per style, and Ada-style names.
#include <gtest/gtest.h>

#include "demangle.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace kest;

// Null becomes "<null>" while an empty result stays "", so the two can be told apart when an empty
// name is copied.
std::string demangled(const char *name, int options) {
  char *text = cplus_demangle(name, options);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

TEST(DemanglingStyles, TableNamesEveryStyleInOrder) {
  const struct {
    const char *name;
    demangling_styles style;
  } rows[] = {{"none", no_demangling},    {"auto", auto_demangling},     {"zyx", zyx_demangling},
              {"lucid", lucid_demangling}, {"arm", arm_demangling},       {"hp", hp_demangling},
              {"edg", edg_demangling},     {"zyx-v3", zyx_v3_demangling}, {"java", java_demangling},
              {"pelka", pelka_demangling}};
  std::size_t i = 0;
  // The table ends at the entry without a name. ASSERT_LT stops before rows is read past its end
  // if the table has grown, and the count check after the loop catches a table that has shrunk.
  for (; libkest_demanglers[i].demangling_style_name != nullptr; ++i) {
    ASSERT_LT(i, std::size(rows));
    EXPECT_STREQ(libkest_demanglers[i].demangling_style_name, rows[i].name);
    EXPECT_EQ(libkest_demanglers[i].demangling_style, rows[i].style);
    EXPECT_NE(libkest_demanglers[i].demangling_style_doc, nullptr);
    EXPECT_EQ(cplus_demangle_name_to_style(rows[i].name), rows[i].style);
  }
  EXPECT_EQ(i, std::size(rows));
  // The closing entry must carry the unknown style as well as the null name.
  EXPECT_EQ(libkest_demanglers[i].demangling_style, unknown_demangling);
  EXPECT_STREQ(libkest_demanglers[7].demangling_style_doc, "ZYX (z++) V3 ABI-style demangling");
  // Lookup needs the exact name: another case or a mere beginning of "zyx-v3" finds nothing.
  EXPECT_EQ(cplus_demangle_name_to_style("Auto"), unknown_demangling);
  EXPECT_EQ(cplus_demangle_name_to_style("zyx-v"), unknown_demangling);
}

TEST(DemanglingStyles, SetStyleTakesOnlyStylesOfTheTable) {
  // The current style is a global, so this test needs a process in which no earlier test has
  // changed it. A refused value returns unknown_demangling and leaves the style as it was; an
  // accepted one is returned and becomes current.
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(static_cast<demangling_styles>(0x300)), unknown_demangling);
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(unknown_demangling), unknown_demangling);
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(java_demangling), java_demangling);
  EXPECT_EQ(current_demangling_style, java_demangling);
  EXPECT_EQ(cplus_demangle_set_style(no_demangling), no_demangling);
  EXPECT_EQ(current_demangling_style, no_demangling);
}

TEST(DemanglingStyles, NoDemanglingCopiesEveryName) {
  // With this style even the valid V3 name _Z1fv comes back unchanged, and the empty name gives
  // empty text rather than null.
  cplus_demangle_set_style(no_demangling);
  for (const char *name : {"_Z1fv", "main", "", "_ada_main"})
    EXPECT_EQ(demangled(name, DEMANGLE_PARAMS), name);
}

// Options without style bits take the current style's.
TEST(DemanglingStyles, EachStyleReachesItsDemangler) {
  // The style in "current" counts only when the options hold no style bit. So _ada_main fails with
  // plain parameters under auto, but decodes once the pelka bit is passed, also beside the auto
  // bit, where the Ada decoder still gets its turn after the others fail.
  const struct {
    demangling_styles current;
    const char *name;
    int options;
    const char *expected;
  } cases[] = {
      {auto_demangling, "_Z1fv", DEMANGLE_PARAMS, "f()"},
      {auto_demangling, "_ada_main", DEMANGLE_PARAMS, "<null>"},
      {auto_demangling, "_ada_main", DEMANGLE_PARAMS | pelka_demangling, "main"},
      {auto_demangling, "_ada_main", DEMANGLE_PARAMS | auto_demangling | pelka_demangling, "main"},
      // Under the V3 style a failure is final, also beside the auto bit.
      {auto_demangling, "_ada_main", DEMANGLE_PARAMS | zyx_v3_demangling | pelka_demangling, "<null>"},
      {auto_demangling, "_ada_main",
       DEMANGLE_PARAMS | zyx_v3_demangling | auto_demangling | pelka_demangling, "<null>"},
      {zyx_v3_demangling, "_Z1fv", DEMANGLE_PARAMS, "f()"},
      {zyx_v3_demangling, "f__Fv", DEMANGLE_PARAMS, "<null>"},
      {pelka_demangling, "pkg__sub", DEMANGLE_PARAMS, "pkg.sub"},
      {pelka_demangling, "_Z1fv", DEMANGLE_PARAMS, "<_Z1fv>"},
      {java_demangling, "_ZN1A1fEv", 0, "A.f()"},
      {java_demangling, "_ZN1A1fIiEEvv", 0, "A.f<int>()void"},
      // The Java bit is a style bit: the current style adds nothing.
      {auto_demangling, "_ZN1A1fEv", DEMANGLE_JAVA, "A.f()"},
      {java_demangling, "f__Fv", 0, "f"},
      {zyx_demangling, "_Z1fv", DEMANGLE_PARAMS, "<null>"},
      {zyx_demangling, "f__Fv", DEMANGLE_PARAMS, "f(void)"},
      {auto_demangling, "f__Fv", DEMANGLE_PARAMS, "f(void)"},
      {lucid_demangling, "f__Fv", DEMANGLE_PARAMS, "f(void)"},
  };
  for (const auto &c : cases) {
    // Set for each row, because the style left by the previous row or test would otherwise decide
    // the result.
    cplus_demangle_set_style(c.current);
    EXPECT_EQ(demangled(c.name, c.options), c.expected) << c.name << " " << c.options;
  }
}

TEST(AdaNames, DecodeOrSuppress) {
  // A name is decoded, put in angle brackets, or refused with null. Decoding drops the _ada_
  // prefix, turns "__" into a dot and cuts number suffixes, so pkg__sub__2 and pkg__sub$3 both
  // give pkg.sub. Capitals lead to the bracketed form, which is built after the prefix is gone:
  // _ada__x gives <_x>. A name already in brackets is not wrapped again.
  const struct {
    const char *name;
    const char *expected;
  } cases[] = {
      {"_ada_main", "main"},
      {"pkg__sub", "pkg.sub"},
      {"pkg__sub__2", "pkg.sub"},
      {"pkg__sub$3", "pkg.sub"},
      {"Pkg__Sub", "<Pkg__Sub>"},
      {"main", "<null>"},
      {"x___Y", "<x___Y>"},
      {"x___X", "x"},
      {"_main", "<_main>"},
      {"<main>", "<main>"},
      {"_ada__x", "<_x>"},
      {"12", "<null>"},
      {"__12", "<__12>"},
      {"a__12", "a"},
      {"pkg__", "<null>"},
      {"pkg__x", "pkg.x"},
      {"1a__b", "1a.b"},
      {"a b__c", "<a b__c>"},
      // The suppressed form is longer than the name before "___".
      {"x___Yabcdefghijklmnopqrstuvwxyz", "<x___Yabcdefghijklmnopqrstuvwxyz>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(demangled(c.name, pelka_demangling), c.expected) << c.name;
}

TEST(DemanglerHelpers, GrowVectDoublesThenMeetsTheMinimum) {
  // Sizes count elements, not bytes. From null and 0 the first call allocates 5; asking for 7
  // doubles that to 10; asking for 3 changes nothing.
  char *buffer = nullptr;
  std::size_t size = 0;
  grow_vect(&buffer, &size, 5, 2);
  EXPECT_EQ(size, 5u);
  // Five elements of 2 bytes are 10 bytes, so this writes the whole allocation.
  std::memset(buffer, 'x', 10);
  grow_vect(&buffer, &size, 7, 2);
  EXPECT_EQ(size, 10u);
  grow_vect(&buffer, &size, 3, 2);
  EXPECT_EQ(size, 10u);
  // Doubling 10 gives only 20, so the size goes straight to the requested 50.
  grow_vect(&buffer, &size, 50, 1);
  EXPECT_EQ(size, 50u);
  std::free(buffer);
}

TEST(DemanglerHelpers, MarkerReplacesTheFirstJoint) {
  // Needs a process in which the marker has not been set yet. Only the first of the three joints
  // is replaced, so '$' still works through the last one.
  EXPECT_STREQ(cplus_markers, "$.$");
  set_cplus_marker_for_demangling('#');
  EXPECT_STREQ(cplus_markers, "#.$");
}

} // namespace
