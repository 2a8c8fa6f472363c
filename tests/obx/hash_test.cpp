// The chained string hash table and the string table built on it.
#include <gtest/gtest.h>

#include "libobx.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Gives each test a fresh table of plain entries, sized by the default in force at that moment,
// and frees it afterwards. Tests that need a handful of buckets build their own table with
// obx_hash_table_init_n and free it themselves.
class StringHashTable : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(obx_hash_table_init(&table, obx_hash_newfunc, sizeof(obx_hash_entry))); }
  void TearDown() override { obx_hash_table_free(&table); }
  obx_hash_table table;
};

// The lambda works the rule out independently of the library. For "a", 0x61 + (0x61 << 17) is
// 0xC20061, which mixes to 0xF28079; adding 0x20001 for length 1 gives 0xF4807A, which mixes to
// 0xC9A064.
TEST_F(StringHashTable, HashOfAKeyFollowsTheMixingRule) {
  // h = 0; per byte h += c + (c << 17), h ^= h >> 2; then the same with the length.
  auto reference = [](const std::string &key) {
    std::uint32_t h = 0;
    // Bytes are taken unsigned, so 0xff adds 255 even where plain char is signed.
    for (unsigned char c : key) {
      h += c + (static_cast<std::uint32_t>(c) << 17);
      h ^= h >> 2;
    }
    std::uint32_t n = static_cast<std::uint32_t>(key.size());
    h += n + (n << 17);
    h ^= h >> 2;
    return h;
  };
  for (const char *key : {"", "a", ".text", "\xff\xfe long key with high bytes"})
    EXPECT_EQ(obx_hash_string(key, nullptr), reference(key)) << key;
  // With no bytes and length 0 nothing is ever added, so h stays 0.
  EXPECT_EQ(obx_hash_string("", nullptr), 0u);
  EXPECT_EQ(obx_hash_lookup(&table, "a", TRUE, FALSE)->hash, reference("a"));
}

// The third argument asks for a missing key to be created. The failed search for "other" passes
// FALSE and must leave the count at 1.
TEST_F(StringHashTable, LookupWithCreateAnswersTheSameEntryTwice) {
  obx_hash_entry *first = obx_hash_lookup(&table, "key", TRUE, FALSE);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(obx_hash_lookup(&table, "key", TRUE, FALSE), first);
  EXPECT_EQ(obx_hash_lookup(&table, "key", FALSE, FALSE), first);
  EXPECT_EQ(obx_hash_lookup(&table, "other", FALSE, FALSE), nullptr);
  EXPECT_EQ(table.count, 1u);
}

TEST_F(StringHashTable, CopiedKeysOutliveTheCallersString) {
  char key[] = "transient";
  obx_hash_entry *entry = obx_hash_lookup(&table, key, TRUE, TRUE);
  // Changing the caller's array after the insertion shows that the fourth argument, TRUE, made the
  // entry keep its own copy.
  key[0] = 'X';
  EXPECT_STREQ(entry->string, "transient");
  EXPECT_EQ(obx_hash_lookup(&table, "transient", FALSE, FALSE), entry);
}

TEST_F(StringHashTable, TheInsertionPastThreeQuartersGrowsTheTable) {
  ASSERT_EQ(table.size, 4051u);
  // The keys are inserted uncopied, so the strings must outlive the lookups. The vector is filled
  // completely first, because its reallocation would move short strings and invalidate earlier
  // c_str() pointers.
  std::vector<std::string> keys;
  for (int i = 0; i < 3039; ++i) {
    keys.emplace_back("k");
    keys.back() += std::to_string(i); // g++ 12 at -O3 takes "k" + string for an overlapping copy
  }
  // Three quarters of 4051 is 3038.25, so 3038 entries still fit and the 3039th makes the table
  // grow.
  for (int i = 0; i < 3038; ++i)
    obx_hash_lookup(&table, keys[i].c_str(), TRUE, FALSE);
  EXPECT_EQ(table.size, 4051u);
  obx_hash_lookup(&table, keys[3038].c_str(), TRUE, FALSE);
  // Growth goes straight to 32749, past the 8599 and 16699 that the default sizes offer.
  EXPECT_EQ(table.size, 32749u);
  for (const std::string &key : keys)
    ASSERT_NE(obx_hash_lookup(&table, key.c_str(), FALSE, FALSE), nullptr) << key;
}

// Insertion puts a new entry ahead of older ones with the same key. Growth must move such a run
// without reversing it, or a lookup would begin to answer an older entry.
TEST_F(StringHashTable, EqualKeysStayAdjacentAndInOrderAfterGrowth) {
  obx_hash_table small;
  ASSERT_TRUE(obx_hash_table_init_n(&small, obx_hash_newfunc, sizeof(obx_hash_entry), 4));
  const char *key = "dup";
  std::uint32_t hash = obx_hash_string(key, nullptr);
  obx_hash_entry *made[3];
  // obx_hash_insert does not search for the key first, so three separate entries with one hash
  // arise; a creating lookup would answer the first one each time.
  for (obx_hash_entry *&e : made)
    e = obx_hash_insert(&small, key, hash);
  obx_hash_lookup(&small, "x", TRUE, FALSE);  // 4 entries in 4 buckets: grows to 127
  EXPECT_EQ(small.size, 127u);
  obx_hash_entry *head = small.table[hash % 127];
  ASSERT_EQ(head, made[2]);
  EXPECT_EQ(head->next, made[1]);
  EXPECT_EQ(head->next->next, made[0]);
  obx_hash_table_free(&small);
}

TEST_F(StringHashTable, FrozenTableKeepsItsSize) {
  obx_hash_table small;
  ASSERT_TRUE(obx_hash_table_init_n(&small, obx_hash_newfunc, sizeof(obx_hash_entry), 4));
  small.frozen = 1;
  // Five entries exceed three quarters of 4 buckets, which would make an unfrozen table grow.
  for (const char *key : {"a", "b", "c", "d", "e"})
    obx_hash_lookup(&small, key, TRUE, FALSE);
  EXPECT_EQ(small.size, 4u);
  obx_hash_table_free(&small);
}

TEST_F(StringHashTable, LargestSizeFreezesInsteadOfGrowing) {
  obx_hash_table huge;
  ASSERT_TRUE(obx_hash_table_init_n(&huge, obx_hash_newfunc, sizeof(obx_hash_entry), 4));
  // Pretend the table already has the largest size; the next growth has nowhere to go.
  huge.size = 4294967291u;
  // This is three quarters of the pretended size, rounded down, so one more insertion crosses the
  // limit.
  huge.count = 3221225468u;
  // Just 4 buckets are really allocated. Hash 0 selects bucket 0 whatever the size says, so the
  // insertion stays inside them.
  obx_hash_insert(&huge, "z", 0);
  EXPECT_EQ(huge.size, 4294967291u);
  EXPECT_EQ(huge.frozen, 1u);
  obx_hash_table_free(&huge);
}

TEST_F(StringHashTable, TraversalStopsWhenTheVisitorAnswersFalseAndUnfreezes) {
  for (const char *key : {"a", "b", "c", "d", "e"})
    obx_hash_lookup(&table, key, TRUE, FALSE);
  int visits = 0;
  obx_hash_traverse(
      &table,
      [](obx_hash_entry *, void *info) -> obx_boolean {
        // Answers true on visits 1 and 2 and false on visit 3, leaving two of the five entries
        // unvisited.
        return ++*static_cast<int *>(info) < 3;
      },
      &visits);
  EXPECT_EQ(visits, 3);
  // The early stop must also clear frozen, or later insertions could no longer grow the table.
  EXPECT_EQ(table.frozen, 0u);
}

TEST_F(StringHashTable, ReplacePutsTheNewEntryInTheOldOnesPlace) {
  obx_hash_entry *old = obx_hash_lookup(&table, "old", TRUE, FALSE);
  obx_hash_entry replacement{};
  replacement.string = "old";
  // The replacement takes over the old entry's place in its chain, so it needs the same hash to be
  // found there.
  replacement.hash = old->hash;
  obx_hash_replace(&table, old, &replacement);
  EXPECT_EQ(obx_hash_lookup(&table, "old", FALSE, FALSE), &replacement);
}

TEST_F(StringHashTable, ReplacingAnEntryThatIsNotThereIsAnInternalError) {
  obx_hash_entry stranger{};
  stranger.string = "s";
  // The call ends the process with status 1, so it runs in a child process and its error output is
  // matched against the text.
  EXPECT_EXIT(obx_hash_replace(&table, &stranger, &stranger), testing::ExitedWithCode(1),
              "hash line 558 in obx_hash_replace");
}

TEST(StringHashSizes, DefaultSizeIsTheFirstListedSizeThatIsLargeEnough) {
  // A size between two listed ones is rounded up, as 252 to 509; a request above the largest, such
  // as 100000, gets 32749.
  const std::pair<unsigned, unsigned> cases[] = {{0, 251},     {251, 251},     {252, 509},   {4051, 4051},
                                                 {4052, 8599}, {16699, 16699}, {16700, 32749}, {100000, 32749}};
  for (auto [asked, chosen] : cases)
    EXPECT_EQ(obx_hash_set_default_size(asked), chosen) << asked;
  // obx_hash_table_init takes no size, so the new table shows the default at work. The setting
  // outlasts this test within the process.
  obx_hash_set_default_size(509);
  obx_hash_table table;
  ASSERT_TRUE(obx_hash_table_init(&table, obx_hash_newfunc, sizeof(obx_hash_entry)));
  EXPECT_EQ(table.size, 509u);
  obx_hash_table_free(&table);
}

// ---------------------------------------------------------------- string tables

// The bytes that emitting the table writes for a descriptor of that vector.
std::string emitted(obx_strtab_hash *tab, const obx_target *vector) {
  obx *abx = _obx_new_obx();
  abx->xvec = vector;
  // Gives the descriptor an in-memory stream, which the emit writes to and the cast below relies
  // on.
  EXPECT_TRUE(obx_make_writable(abx));
  EXPECT_TRUE(_obx_stringtab_emit(abx, tab));
  auto *bim = static_cast<obx_in_memory *>(abx->iostream);
  // The length is passed because the bytes contain NULs, and the copy is made before the
  // descriptor is deleted.
  std::string bytes(reinterpret_cast<char *>(bim->buffer), bim->size);
  _obx_delete_obx(abx);
  return bytes;
}

// Each string takes its length plus a NUL: "a" fills 0 to 1, "bb" fills 2 to 4, and the size is 5.
TEST(StringTable, OffsetsFollowInsertionAndRepeatsShareTheirOffset) {
  obx_strtab_hash *tab = _obx_stringtab_init();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(_obx_stringtab_add(tab, "a", TRUE, FALSE), 0u);
  EXPECT_EQ(_obx_stringtab_add(tab, "bb", TRUE, FALSE), 2u);
  EXPECT_EQ(_obx_stringtab_add(tab, "a", TRUE, FALSE), 0u);
  EXPECT_EQ(_obx_stringtab_size(tab), 5u);
  EXPECT_EQ(emitted(tab, &obx_elf32_littlearm_vec), std::string("a\0bb\0", 5));
  _obx_stringtab_free(tab);
}

TEST(StringTable, UnhashedAdditionsAlwaysTakeANewPlace) {
  obx_strtab_hash *tab = _obx_stringtab_init();
  EXPECT_EQ(_obx_stringtab_add(tab, "a", FALSE, FALSE), 0u);
  EXPECT_EQ(_obx_stringtab_add(tab, "a", FALSE, FALSE), 2u);
  // A hashed addition does not find the two unhashed ones, so it takes offset 4; it would be
  // shared from then on.
  EXPECT_EQ(_obx_stringtab_add(tab, "a", TRUE, FALSE), 4u);
  EXPECT_EQ(_obx_stringtab_size(tab), 6u);
  _obx_stringtab_free(tab);
}

TEST(StringTable, CopiedStringsMayBeFreedByTheCaller) {
  obx_strtab_hash *tab = _obx_stringtab_init();
  char *mine = static_cast<char *>(std::malloc(4));
  std::snprintf(mine, 4, "abc");
  _obx_stringtab_add(tab, mine, FALSE, TRUE);
  std::free(mine);
  // The emit runs after the free, so it can succeed only from the table's own copy.
  EXPECT_EQ(emitted(tab, &obx_elf32_littlearm_vec), std::string("abc\0", 4));
  _obx_stringtab_free(tab);
}

// A two-byte length, counting the NUL, precedes each string, and offsets point past it. "a" lies
// at 2 and ends at 4; the next length fills 4 to 5, so "bb" lies at 6 and the size is 9.
TEST(StringTable, XcoffStringsArePrecededByTheirLengthInTargetOrder) {
  obx_strtab_hash *tab = _obx_xcoff_stringtab_init();
  EXPECT_EQ(_obx_stringtab_add(tab, "a", TRUE, FALSE), 2u);
  EXPECT_EQ(_obx_stringtab_add(tab, "bb", TRUE, FALSE), 6u);
  EXPECT_EQ(_obx_stringtab_add(tab, "a", TRUE, FALSE), 2u);
  EXPECT_EQ(_obx_stringtab_size(tab), 9u);
  // Byte order is chosen by the descriptor at emit time, so one table can be written in both
  // orders.
  EXPECT_EQ(emitted(tab, &obx_elf32_bigarm_vec), std::string("\0\2a\0\0\3bb\0", 9));
  EXPECT_EQ(emitted(tab, &obx_elf32_littlearm_vec), std::string("\2\0a\0\3\0bb\0", 9));
  _obx_stringtab_free(tab);
}

TEST(StringTable, ShortWriteFailsTheEmit) {
  obx_strtab_hash *tab = _obx_stringtab_init();
  _obx_stringtab_add(tab, "abc", TRUE, FALSE);
  obx *abx = _obx_new_obx();
  abx->xvec = &obx_elf32_littlearm_vec;  // no I/O at all: every write is short
  EXPECT_FALSE(_obx_stringtab_emit(abx, tab));
  _obx_delete_obx(abx);
  _obx_stringtab_free(tab);
}

}  // namespace
