// Architecture descriptors over the "unknown" record and test chains.
#include <gtest/gtest.h>

#include "libobx.h"

#include <cstdlib>
#include <cstring>

using namespace obxlib;

namespace {

// Two test chains: a family with machines 0 (default), 3 and 5, and one
// with a printable name that carries a colon.
extern const obx_arch_info alpha5, alpha3, beta1;
// Both chains run through the last field, and the earlier extern declaration lets a record point
// to one defined after it. The TRUE marks the default record of its family.
const obx_arch_info alpha0 = {32, 32, 8, obx_arch_arm, 0, "alpha", "alpha", 4, TRUE,
                              obx_default_compatible, obx_default_scan, &alpha3};
const obx_arch_info alpha3 = {32, 32, 8, obx_arch_arm, 3, "alpha", "alphav3", 4, FALSE,
                              obx_default_compatible, obx_default_scan, &alpha5};
const obx_arch_info alpha5 = {32, 32, 16, obx_arch_arm, 5, "alpha", "alphav5", 4, FALSE,
                              obx_default_compatible, obx_default_scan, nullptr};
// Marked as default although its machine number is 1, so a lookup for machine 0 has to go by the
// flag and not by the number.
const obx_arch_info beta1 = {64, 64, 8, obx_arch_sh, 1, "beta", "beta:x1", 3, TRUE,
                             obx_default_compatible, obx_default_scan, nullptr};
// Holds the head of each chain and ends in null; alpha3 and alpha5 are reached through alpha0.
const obx_arch_info *const chains[] = {&alpha0, &beta1, nullptr};

TEST(Architectures, LookupByNumberWalksEveryChain) {
  EXPECT_EQ(_obx_lookup_arch_in(chains, obx_arch_arm, 0), &alpha0);
  EXPECT_EQ(_obx_lookup_arch_in(chains, obx_arch_arm, 5), &alpha5);
  EXPECT_EQ(_obx_lookup_arch_in(chains, obx_arch_arm, 99), nullptr);
  // Machine 0 asks for the family's default, which here is the record with machine 1. An unlisted
  // number such as 99 gives null, not the default.
  EXPECT_EQ(_obx_lookup_arch_in(chains, obx_arch_sh, 0), &beta1);
  EXPECT_EQ(_obx_lookup_arch_in(chains, obx_arch_mips, 0), nullptr);
}

TEST(Architectures, LibraryListHoldsOnlyTheArmChain) {
  EXPECT_EQ(obx_lookup_arch(obx_arch_unknown, 0), nullptr);
  // Failed lookups still give usable answers: a fixed string for the name and 1 for the octets per
  // byte.
  EXPECT_STREQ(obx_printable_arch_mach(obx_arch_unknown, 0), "UNKNOWN!");
  EXPECT_STREQ(obx_printable_arch_mach(static_cast<obx_architecture>(5), 0), "UNKNOWN!");
  EXPECT_EQ(obx_arch_mach_octets_per_byte(obx_arch_unknown, 0), 1u);
  const char **names = obx_arch_list();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "arm");
  EXPECT_STREQ(names[13], "iwmmxt2");
  EXPECT_EQ(names[14], nullptr);
  // One free releases the list; the names themselves belong to the records.
  std::free(names);
}

TEST(Architectures, ListNamesEveryRecordInChainOrder) {
  const char **names = _obx_arch_list_in(chains);
  ASSERT_NE(names, nullptr);
  const char *expected[] = {"alpha", "alphav3", "alphav5", "beta:x1"};
  for (int i = 0; i < 4; ++i)
    EXPECT_STREQ(names[i], expected[i]);
  EXPECT_EQ(names[4], nullptr);
  std::free(names);
}

// A name may be the architecture name, the printable name, or the first followed by the second
// with or without a colon. The default record answers when nothing follows the architecture name.
TEST(Architectures, ScanByName) {
  struct scan_case {
    const char *name;
    const obx_arch_info *found;
  };
  const scan_case cases[] = {
      {"alpha", &alpha0},       // the default by architecture name
      {"ALPHAV3", &alpha3},     // printable names ignore case
      {"alpha:alphav5", &alpha5},
      {"alphaalphav5", &alpha5},
      {"alpha:", &alpha0},      // nothing after the prefix: the default
      {"betax1", &beta1},       // printable name without its colon
      {"beta", &beta1},
      {"alpha3", nullptr},      // numbers name only other families' processors
      {"alphaz", nullptr},
      {"gamma", nullptr},
  };
  for (const scan_case &c : cases)
    EXPECT_EQ(_obx_scan_arch_in(chains, c.name), c.found) << c.name;
  // The library's own list does not contain the test chains, so a name found above is unknown
  // here.
  EXPECT_EQ(obx_scan_arch("alpha"), nullptr);
}

TEST(Architectures, ScanMatchesProcessorNumbersOfTheRecordsFamily) {
  // A family whose records carry the machine numbers the processor table gives.
  const obx_arch_info sh4 = {32, 32, 8, obx_arch_sh, 0x40, "sh", "sh4", 2, FALSE,
                             obx_default_compatible, obx_default_scan, nullptr};
  // The family prefix is optional: "sh7750" and "7750" both lead to architecture sh and machine
  // 0x40, and both must equal the record's own values.
  EXPECT_TRUE(obx_default_scan(&sh4, "sh7750"));
  EXPECT_TRUE(obx_default_scan(&sh4, "7750"));
  EXPECT_FALSE(obx_default_scan(&sh4, "sh7410"));
  EXPECT_FALSE(obx_default_scan(&sh4, "sh3000"));  // a MIPS number
  EXPECT_FALSE(obx_default_scan(&sh4, "sh12345"));
}

TEST(Architectures, DefaultCompatibilityTakesTheLargerMachine) {
  EXPECT_EQ(obx_default_compatible(&alpha3, &alpha5), &alpha5);
  EXPECT_EQ(obx_default_compatible(&alpha5, &alpha3), &alpha5);
  EXPECT_EQ(obx_default_compatible(&alpha3, &alpha3), &alpha3);
  EXPECT_EQ(obx_default_compatible(&alpha3, &beta1), nullptr);
  // Same architecture and a larger machine, but 64-bit words against 32, so the word size alone
  // rules the pair out.
  const obx_arch_info wide = {64, 32, 8, obx_arch_arm, 7, "alpha", "alphav7", 4, FALSE,
                              obx_default_compatible, obx_default_scan, nullptr};
  EXPECT_EQ(obx_default_compatible(&alpha3, &wide), nullptr);
}

// Two descriptors made without any file behind them, so they are deleted directly instead of
// closed. They need a vector because obx_set_arch_mach goes through one of its slots.
class Descriptors : public testing::Test {
protected:
  void SetUp() override {
    a = _obx_new_obx();
    b = _obx_new_obx();
    a->xvec = b->xvec = &srec_vec;
  }
  void TearDown() override {
    _obx_delete_obx(a);
    _obx_delete_obx(b);
  }
  obx *a;
  obx *b;
};

TEST_F(Descriptors, NewDescriptorCarriesTheUnknownRecord) {
  EXPECT_EQ(obx_get_arch_info(a), &obx_default_arch_struct);
  EXPECT_EQ(obx_get_arch(a), obx_arch_unknown);
  EXPECT_EQ(obx_get_mach(a), 0u);
  EXPECT_STREQ(obx_printable_name(a), "unknown");
  EXPECT_EQ(obx_arch_bits_per_address(a), 32u);
  EXPECT_EQ(obx_arch_bits_per_byte(a), 8u);
  EXPECT_EQ(obx_default_arch_struct.section_align_power, 2u);
  EXPECT_EQ(obx_octets_per_byte(a), 1u);
}

TEST_F(Descriptors, SettingAnUnknownMachineFallsBackToTheUnknownRecord) {
  // Starting from a known record makes the fallback visible: the failed call must replace alpha3,
  // not leave it in place.
  obx_set_arch_info(a, &alpha3);
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_default_set_arch_mach(a, obx_arch_arm, 99));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_EQ(obx_get_arch_info(a), &obx_default_arch_struct);
  EXPECT_FALSE(obx_set_arch_mach(a, obx_arch_arm, 99));  // through the vector's slot
}

TEST_F(Descriptors, CompatibilityOfTwoKnownRecordsIsTheFirstRecordsChoice) {
  obx_set_arch_info(a, &alpha3);
  obx_set_arch_info(b, &alpha5);
  EXPECT_EQ(obx_arch_get_compatible(a, b, FALSE), &alpha5);
  obx_set_arch_info(b, &beta1);
  EXPECT_EQ(obx_arch_get_compatible(a, b, FALSE), nullptr);
}

// Descriptor a keeps the unknown record it was created with. When the pair is accepted, the answer
// is that unknown record and not alpha3, whichever descriptor comes first.
TEST_F(Descriptors, UnknownArchitectureIsCompatibleWhenAcceptedOrRawBinary) {
  obx_set_arch_info(b, &alpha3);
  EXPECT_EQ(obx_arch_get_compatible(a, b, FALSE), nullptr);
  EXPECT_EQ(obx_arch_get_compatible(a, b, TRUE), &obx_default_arch_struct);
  EXPECT_EQ(obx_arch_get_compatible(b, a, TRUE), &obx_default_arch_struct);
  // With the raw binary vector the pair is accepted even though the last argument is FALSE, again
  // in both orders.
  a->xvec = &binary_vec;
  EXPECT_EQ(obx_arch_get_compatible(a, b, FALSE), &obx_default_arch_struct);
  EXPECT_EQ(obx_arch_get_compatible(b, a, FALSE), &obx_default_arch_struct);
}

}  // namespace
