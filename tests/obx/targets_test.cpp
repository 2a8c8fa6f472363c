// Choosing a target: listed names, "ZYXTARGET", the configuration-name
// patterns, the default target and the lists.
#include <gtest/gtest.h>

#include "libobx.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

// The checks on obx_default_vector hold only while nothing has replaced the default. GoogleTest
// runs suites in the order they are defined unless told to shuffle, so this runs before the
// DefaultTarget tests, which overwrite that vector for the whole process.
TEST(Targets, RecognitionListInOrder) {
  const obx_target *expected[] = {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec, &obx_elf32_little_generic_vec,
                                  &obx_elf32_big_generic_vec, &srec_vec, &symbolsrec_vec, &tekhex_vec, &binary_vec,
                                  &ihex_vec, nullptr};
  // The count of 10 is nine targets plus the closing null. It is asserted, not merely expected,
  // because the loop below indexes all ten slots.
  ASSERT_EQ(_obx_target_vector_entries, 10u);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(_obx_target_vector[i], expected[i]) << i;
  EXPECT_EQ(obx_default_vector[0], &obx_elf32_littlearm_vec);
  EXPECT_EQ(obx_default_vector[1], nullptr);
  EXPECT_EQ(obx_associated_vector[0], nullptr);
}

TEST(Targets, VectorsCarryTheirNamesFlavoursAndByteOrders) {
  struct vector_case {
    const obx_target *vector;
    const char *name;
    obx_flavour flavour;
    obx_endian order;
    // The same format in the opposite byte order, or null for the formats that have no byte order.
    // The ELF entries point at each other in pairs.
    const obx_target *alternative;
  };
  const vector_case cases[] = {
      {&obx_elf32_littlearm_vec, "elf32-littlearm", obx_target_elf_flavour, OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_vec},
      {&obx_elf32_bigarm_vec, "elf32-bigarm", obx_target_elf_flavour, OBX_ENDIAN_BIG, &obx_elf32_littlearm_vec},
      {&obx_elf32_little_generic_vec, "elf32-little", obx_target_elf_flavour, OBX_ENDIAN_LITTLE,
       &obx_elf32_big_generic_vec},
      {&obx_elf32_big_generic_vec, "elf32-big", obx_target_elf_flavour, OBX_ENDIAN_BIG,
       &obx_elf32_little_generic_vec},
      {&srec_vec, "srec", obx_target_srec_flavour, OBX_ENDIAN_UNKNOWN, nullptr},
      {&symbolsrec_vec, "symbolsrec", obx_target_srec_flavour, OBX_ENDIAN_UNKNOWN, nullptr},
      {&tekhex_vec, "tekhex", obx_target_tekhex_flavour, OBX_ENDIAN_UNKNOWN, nullptr},
      {&binary_vec, "binary", obx_target_unknown_flavour, OBX_ENDIAN_UNKNOWN, nullptr},
      {&ihex_vec, "ihex", obx_target_ihex_flavour, OBX_ENDIAN_UNKNOWN, nullptr},
  };
  const obx_byte bytes[4] = {1, 2, 3, 4};
  for (const vector_case &c : cases) {
    EXPECT_STREQ(c.vector->name, c.name);
    EXPECT_EQ(c.vector->flavour, c.flavour) << c.name;
    EXPECT_EQ(c.vector->byteorder, c.order) << c.name;
    EXPECT_EQ(c.vector->header_byteorder, c.order) << c.name;
    EXPECT_EQ(c.vector->alternative_target, c.alternative) << c.name;
    // The bytes 1, 2, 3, 4 read as 0x04030201 in little-endian order and as 0x01020304 in
    // big-endian order. Targets of unknown order are expected to read as big-endian, so only
    // OBX_ENDIAN_LITTLE takes the first branch.
    obx_vma expected = c.order == OBX_ENDIAN_LITTLE ? 0x04030201u : 0x01020304u;
    EXPECT_EQ(c.vector->obx_getx32(bytes), expected) << c.name;
    EXPECT_EQ(c.vector->obx_h_getx32(bytes), expected) << c.name;
  }
}

TEST(Targets, ListedNamesAreFoundExactly) {
  // The walk relies on the closing null and not on the entry count.
  for (const obx_target *const *t = _obx_target_vector; *t != nullptr; ++t)
    EXPECT_EQ(find_target((*t)->name), *t);
  // The error is cleared first, so that the value checked below must come from the failed lookup.
  // The upper-case name shows that matching respects case.
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(find_target("ELF32-LITTLEARM"), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
}

TEST(Targets, ConfigurationNamesMapThroughThePatterns) {
  // The numbers at the ends of the lines count the patterns. Where one "takes" another's, the
  // pattern has no target of its own and the expected one belongs to the later entry. The last two
  // names must match nothing: arm-none-elf2 fails although arm-unknown-elf is accepted.
  const std::pair<const char *, const obx_target *> cases[] = {
      {"armeb-unknown-netbsdelf2", &obx_elf32_bigarm_vec},   // 1
      {"arm-unknown-netbsdelf", &obx_elf32_littlearm_vec},   // 2
      {"arm-unknown-nto-qnx", &obx_elf32_littlearm_vec},     // 3 takes 4's
      {"ntox86-arm", &obx_elf32_littlearm_vec},              // 4
      {"arm-unknown-rtems4", &obx_elf32_littlearm_vec},      // 5
      {"armeb-unknown-elf", &obx_elf32_bigarm_vec},          // 6 takes 7's
      {"armeb-unknown-linux-gnu", &obx_elf32_bigarm_vec},    // 7
      {"arm-unknown-kaos", &obx_elf32_littlearm_vec},        // 8 takes 9's
      {"strongarm-unknown-kaos", &obx_elf32_littlearm_vec},  // 9
      {"arm-unknown-elf", &obx_elf32_littlearm_vec},         // 10 takes 16's
      {"arm-unknown-freebsd6", &obx_elf32_littlearm_vec},    // 11
      {"armv5-unknown-linux-gnu", &obx_elf32_littlearm_vec}, // 12
      {"arm-unknown-conix", &obx_elf32_littlearm_vec},       // 13
      {"armv4-unknown-uclinux", &obx_elf32_littlearm_vec},   // 14
      {"arm-unknown-kfreebsd-zyx", &obx_elf32_littlearm_vec},// 15
      {"arm-none-eabi", &obx_elf32_littlearm_vec},           // 16
      {"arm9e-unknown-elf", &obx_elf32_littlearm_vec},       // 17
      {"thumb-unknown-elf", &obx_elf32_littlearm_vec},       // 18
      {"strongarm-unknown-elf", &obx_elf32_littlearm_vec},   // 19
      {"xscale-unknown-elf", &obx_elf32_littlearm_vec},      // 20
      {"arm-none-elf2", nullptr},
      {"mips-unknown-elf", nullptr},
  };
  for (auto [name, target] : cases)
    EXPECT_EQ(find_target(name), target) << name;
}

// The environment belongs to the process, not to the test, so a variable left set would steer
// every later lookup by a null name. TearDown runs even when an assertion has ended the test
// early.
class Environment : public testing::Test {
protected:
  void TearDown() override { unsetenv("ZYXTARGET"); }
  // GoogleTest builds a new fixture for each test, so no target or mark carries over from one to
  // the next.
  obx abx{};
};

TEST_F(Environment, UnsetOrDefaultChoosesTheDefaultTargetAsDefaulted) {
  unsetenv("ZYXTARGET");
  EXPECT_EQ(obx_find_target(nullptr, &abx), &obx_elf32_littlearm_vec);
  EXPECT_EQ(abx.xvec, &obx_elf32_littlearm_vec);
  EXPECT_TRUE(abx.target_defaulted);
  setenv("ZYXTARGET", "default", 1);
  // Cleared again, so that the second lookup has to set the mark itself and cannot pass on the
  // first one's result.
  abx.target_defaulted = FALSE;
  EXPECT_EQ(obx_find_target(nullptr, &abx), &obx_elf32_littlearm_vec);
  EXPECT_TRUE(abx.target_defaulted);
  // The descriptor may be null; the target is then only returned and there is nowhere to record
  // it.
  EXPECT_EQ(obx_find_target("default", nullptr), &obx_elf32_littlearm_vec);
}

TEST_F(Environment, NamedTargetClearsTheDefaultedMark) {
  setenv("ZYXTARGET", "arm-unknown-elf", 1);
  // Set beforehand, so that finding it false proves that the lookup cleared it.
  abx.target_defaulted = TRUE;
  EXPECT_EQ(obx_find_target(nullptr, &abx), &obx_elf32_littlearm_vec);
  EXPECT_FALSE(abx.target_defaulted);
  EXPECT_EQ(obx_find_target("srec", &abx), &srec_vec);  // an explicit name wins over the variable
  EXPECT_EQ(abx.xvec, &srec_vec);
}

TEST_F(Environment, UnmatchedNameFailsAndLeavesTheTarget) {
  setenv("ZYXTARGET", "vax-dec-ultrix", 1);
  // A target that the lookup would not choose here, so any write to xvec on the failing path would
  // show.
  abx.xvec = &ihex_vec;
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_find_target(nullptr, &abx), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
  EXPECT_EQ(abx.xvec, &ihex_vec);
  EXPECT_FALSE(abx.target_defaulted);
}

// obx_set_default_target changes a process-wide vector and nothing here puts it back, so lookups
// that run later see the new default. It accepts configuration names as well as listed ones, and a
// name that matches nothing leaves the last good default in place.
TEST(DefaultTarget, ReplacedForTheRestOfTheProcess) {
  EXPECT_TRUE(obx_set_default_target("elf32-littlearm"));
  EXPECT_TRUE(obx_set_default_target("armeb-unknown-elf"));
  EXPECT_EQ(obx_default_vector[0], &obx_elf32_bigarm_vec);
  obx abx{};
  EXPECT_EQ(obx_find_target(nullptr, &abx), &obx_elf32_bigarm_vec);
  // A replaced default still counts as defaulted: the mark tells how the target was chosen, not
  // which one it is.
  EXPECT_TRUE(abx.target_defaulted);
  EXPECT_FALSE(obx_set_default_target("nothing"));
  EXPECT_EQ(obx_default_vector[0], &obx_elf32_bigarm_vec);
}

TEST(DefaultTarget, WithoutADefaultTheFirstListedTargetServes) {
  // Empties the default by hand, a state in which the lookup has to fall back on entry 0 of the
  // recognition list. The call below fills the slot again, with srec.
  obx_default_vector[0] = nullptr;
  EXPECT_EQ(obx_find_target("default", nullptr), _obx_target_vector[0]);
  EXPECT_TRUE(obx_set_default_target("srec"));
  EXPECT_EQ(obx_default_vector[0], &srec_vec);
}

TEST(TargetList, NamesEveryListedTargetOnce) {
  const char **names = obx_target_list();
  ASSERT_NE(names, nullptr);
  const char *expected[] = {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big", "srec",
                            "symbolsrec",      "tekhex",       "binary",       "ihex"};
  for (int i = 0; i < 9; ++i)
    EXPECT_STREQ(names[i], expected[i]);
  EXPECT_EQ(names[9], nullptr);
  // The caller owns the array and releases it with one free; the name strings are not freed
  // separately.
  std::free(names);
}

TEST(TargetList, SearchAnswersTheFirstTargetTheFunctionAccepts) {
  // A lambda without captures converts to the plain function pointer that the search takes. Two
  // listed targets are big-endian, at index 1 and index 3, so the answer also shows that the
  // search stops at the first non-zero result.
  auto big = [](const obx_target *t, void *) { return static_cast<int>(t->byteorder == OBX_ENDIAN_BIG); };
  EXPECT_EQ(obx_search_for_target(big, nullptr), &obx_elf32_bigarm_vec);
  auto none = [](const obx_target *, void *) { return 0; };
  EXPECT_EQ(obx_search_for_target(none, nullptr), nullptr);
}

}  // namespace
