// The library's demangling entry: the target's leading character, the prefix
// of '.' and '$' and the version suffix stay out of the demangler's way.
#include <gtest/gtest.h>

#include "demangle.h"
#include "libobx.h"

#include <cstdlib>
#include <string>

namespace {

using namespace obxlib;

std::string demangled(obx *abx, const char *name, int options) {
  char *text = obx_demangle(abx, name, options);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

TEST(ObxDemangle, KeepsPrefixAndSuffixAroundTheName) {
  const struct {
    const char *name;
    int options;
    const char *expected;
  } cases[] = {
      {"._ZNK1A1fEv@@V2", kest::DEMANGLE_PARAMS, ".A::f() const@@V2"},
      {"._ZNK1A1fEv@@V2", 0, ".A::f@@V2"},
      {"$.$_Z1fv", kest::DEMANGLE_PARAMS, "$.$f()"},
      {"_Z1fv@V1@x", kest::DEMANGLE_PARAMS, "f()@V1@x"},
      {"_Z1fi", kest::DEMANGLE_PARAMS, "f(int)"},
      {"._Z1fX@@V2", kest::DEMANGLE_PARAMS, "<null>"},
      {"main@@V2", kest::DEMANGLE_PARAMS, "<null>"},
      {"", kest::DEMANGLE_PARAMS, "<null>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(demangled(nullptr, c.name, c.options), c.expected) << c.name;
}

// A vector whose format puts '_' before every symbol name.
TEST(ObxDemangle, DropsTheTargetsLeadingCharacterOnce) {
  obx_target underscored = obx_elf32_littlearm_vec;
  underscored.symbol_leading_char = '_';
  obx *abx = _obx_new_obx();
  abx->xvec = &underscored;
  EXPECT_EQ(demangled(abx, "__Z1fv", kest::DEMANGLE_PARAMS), "f()");
  EXPECT_EQ(demangled(abx, "_Z1fv", kest::DEMANGLE_PARAMS), "<null>");
  EXPECT_EQ(demangled(abx, "", kest::DEMANGLE_PARAMS), "<null>");
  abx->xvec = &obx_elf32_littlearm_vec;
  EXPECT_EQ(demangled(abx, "_Z1fv", kest::DEMANGLE_PARAMS), "f()");
  _obx_delete_obx(abx);
}

} // namespace
