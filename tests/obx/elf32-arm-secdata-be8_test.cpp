// Writing a section of a BE8 image: its mapping-symbol map, sorted, swaps
// ARM runs as words and Thumb runs as halfwords and leaves data alone; no
// run reaches past the section, and the map is dropped after writing.
#include "elf32-arm-link.h"
#include "elf32-arm-secdata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace obxlib;

namespace {

struct swap_case {
  const char *name;
  // Each pair gives a run's type and its start, counted here from the start of the section; a run
  // lasts until the next entry in sorted order.
  std::vector<std::pair<char, obx_vma>> map;
  std::vector<obx_byte> before;
  std::vector<obx_byte> after;
};

// In EntriesAreSortedFirst the sorted map has a Thumb run over bytes 2 to 3, so 3, 4 become 4, 3.
// The ARM run from 4 has only two bytes and stays, as do bytes 0 and 1, which come before the
// first entry.
const swap_case swap_cases[] = {
    {"ThumbRunSwapsHalfwords", {{'t', 0}}, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
    {"ArmRunLeavesItsTailOfLessThanAWord", {{'a', 0}}, {1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 5, 6, 7}},
    {"DataRunStaysAsItIs", {{'a', 0}, {'d', 4}}, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 5, 6, 7, 8}},
    {"EntriesAreSortedFirst", {{'a', 4}, {'t', 2}}, {1, 2, 3, 4, 5, 6}, {1, 2, 4, 3, 5, 6}},
    {"AnEntryPastTheEndStartsAnEmptyRun", {{'t', 0}, {'a', 100}}, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
    {"TheLastRunEndsAtTheSectionEnd", {{'d', 0}, {'a', 2}}, {1, 2, 3, 4, 5, 6}, {1, 2, 6, 5, 4, 3}},
};

class Be8Writing : public testing::TestWithParam<swap_case> {
protected:
  void SetUp() override {
    output = obx_openw("/dev/null", "elf32-bigarm");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(obx_set_format(output, obx_object));
    info.hash = elf32_arm_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }
  // Runs even when an assertion in SetUp stopped it early, so the hash table may still be null.
  // The table goes before the descriptor it was created for.
  void TearDown() override {
    if (info.hash != nullptr)
      _obx_generic_link_hash_table_free(info.hash);
    obx_close_all_done(output);
  }
  asection *code_section(obx_size_type size) {
    asection *s = obx_make_section(output, ".text");
    // The size is what bounds the last run, so it must match the buffer handed to
    // elf32_arm_write_section.
    s->size = size;
    return s;
  }
  obx *output = nullptr;
  obx_link_info info{};
};

TEST_P(Be8Writing, SwapsCodeRunsByTheMap) {
  const swap_case &c = GetParam();
  obx_elf32_arm_set_byteswap_code(&info, 1);
  asection *s = code_section(c.before.size());
  for (const auto &[type, vma] : c.map)
    elf32_arm_section_map_add(s, type, vma);
  // A copy, because the swap is done in place and the case itself is const.
  std::vector<obx_byte> bytes = c.before;
  // The false result is no failure here: it is expected together with correctly swapped bytes.
  EXPECT_FALSE(elf32_arm_write_section(output, &info, s, bytes.data()));
  EXPECT_EQ(bytes, c.after);
  EXPECT_EQ(elf32_arm_section_data(s)->mapcount, 0u);
  EXPECT_EQ(find_arm_elf_section_entry(s), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Maps, Be8Writing, testing::ValuesIn(swap_cases),
                         [](const testing::TestParamInfo<swap_case> &info) { return info.param.name; });

// The ARM run covers the whole word, so with swapping on the bytes would come out as 4, 3, 2, 1.
TEST_F(Be8Writing, WithoutByteSwappingTheMapGoesAndTheBytesStay) {
  asection *s = code_section(4);
  elf32_arm_section_map_add(s, 'a', 0);
  std::vector<obx_byte> bytes = {1, 2, 3, 4};
  EXPECT_FALSE(elf32_arm_write_section(output, &info, s, bytes.data()));
  EXPECT_EQ(bytes, (std::vector<obx_byte>{1, 2, 3, 4}));
  EXPECT_EQ(find_arm_elf_section_entry(s), nullptr);
}

}  // namespace
