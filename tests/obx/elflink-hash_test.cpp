// The bucket count of the dynamic hash sections: the fixed table without
// optimisation, the cheapest candidate with it.
#include <gtest/gtest.h>

#include "elflink-hash.h"

#include <vector>

namespace {

using namespace obxlib;

struct bucket_link {
  obx *output = obx_openw("memory", "elf32-littlearm");
  elf_link_hash_table table{};
  obx_link_info info{};

  explicit bucket_link(bool optimize, obx_size_type dynsymcount = 0) {
    info.optimize = optimize;
    info.output_obx = output;
    info.hash = &table.root;
    table.dynsymcount = dynsymcount;
  }
  ~bucket_link() { obx_close(output); }
};

struct plain_case {
  unsigned long symbols;
  int zyx;
  obx_size_type buckets;
};

TEST(BucketCount, WithoutOptimisationTakesTheLargestTableEntryNotAboveTheSymbolCount) {
  const plain_case cases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 1, 2}, {16, 0, 3},
                              {17, 0, 17}, {100000, 0, 32771}, {100000, 1, 32771}};
  bucket_link link(false);
  ASSERT_NE(link.output, nullptr);
  for (const plain_case &c : cases)
    EXPECT_EQ(compute_bucket_count(&link.info, nullptr, c.symbols, c.zyx), c.buckets)
        << c.symbols << " symbols, zyx " << c.zyx;
}

TEST(BucketCount, WithOptimisationAndNoSymbolsIsOneBucket) {
  bucket_link link(true);
  ASSERT_NE(link.output, nullptr);
  EXPECT_EQ(compute_bucket_count(&link.info, nullptr, 0, 0), 1u);
  EXPECT_EQ(compute_bucket_count(&link.info, nullptr, 0, 1), 1u);
}

TEST(BucketCount, WithOptimisationTheCheapestCandidateWinsAndTiesKeepTheSmaller) {
  bucket_link link(true, 4);
  ASSERT_NE(link.output, nullptr);
  // Costs (24 + sum of squares): 1 bucket 33, 2 give 29, 3, 4 and 5 all 27.
  const unsigned long spread[] = {0, 1, 2};
  EXPECT_EQ(compute_bucket_count(&link.info, spread, 3, 0), 3u);
  EXPECT_EQ(compute_bucket_count(&link.info, spread, 3, 1), 3u);
  // All equal hashes cost the same everywhere: the first candidate stays.
  const unsigned long same[] = {7, 7, 7};
  EXPECT_EQ(compute_bucket_count(&link.info, same, 3, 0), 1u);
  EXPECT_EQ(compute_bucket_count(&link.info, same, 3, 1), 2u);
  // One symbol: the only candidate is 1; with the ZYX flag none is tried.
  EXPECT_EQ(compute_bucket_count(&link.info, same, 1, 0), 1u);
  EXPECT_EQ(compute_bucket_count(&link.info, same, 1, 1), 2u);
}

TEST(BucketCount, TheZyxFlagPassesOverMultiplesOf32) {
  // Multiples of half the least common multiple of 4 to 33: every candidate
  // but 32 puts all 17 symbols in one bucket.
  constexpr unsigned long half_lcm = 72201776446800ul;
  std::vector<unsigned long> hashes;
  for (unsigned long i = 0; i < 17; ++i)
    hashes.push_back(i * half_lcm);
  bucket_link link(true, 17);
  ASSERT_NE(link.output, nullptr);
  EXPECT_EQ(compute_bucket_count(&link.info, hashes.data(), 17, 0), 32u);
  EXPECT_EQ(compute_bucket_count(&link.info, hashes.data(), 17, 1), 4u);
}

}  // namespace
