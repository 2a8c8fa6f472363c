// The open-addressing hash table: sizes, probing, growth and shrinking,
// removal, hooks, and the hash functions.
#include <gtest/gtest.h>

#include "hashtab.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kest;

// Elements carry the hash the table should use for them.
struct Item {
  // Chosen freely by each test, so that elements can be sent to a known slot or made to collide.
  hashval_t hash;
  int id;
};

hashval_t item_hash(const void *p) { return static_cast<const Item *>(p)->hash; }
// Compares ids alone, so two items with the same hash remain different elements and the table has
// to probe past one to reach the other.
int item_eq(const void *a, const void *b) {
  return static_cast<const Item *>(a)->id == static_cast<const Item *>(b)->id;
}

// The delete hook receives nothing but the element, so it has to report through a global. Tests
// that read the list clear it first.
std::vector<int> deleted_ids;
void item_del(void *p) { deleted_ids.push_back(static_cast<Item *>(p)->id); }

// Finding a slot for insertion only reserves it; the caller must store the element. A null slot
// means that the table could not grow. The table keeps the address of the item, which must
// therefore stay in place while the table uses it.
void **insert(htab_t table, Item &item) {
  void **slot = htab_find_slot(table, &item, INSERT);
  if (slot != nullptr)
    *slot = &item;
  return slot;
}

// The index holds only until the next resize, which replaces the array that the slot points into.
std::size_t index_of(htab_t table, void **slot) {
  return static_cast<std::size_t>(slot - table->entries);
}

TEST(HashTable, SizesAreTheNextPrime) {
  // A request that is itself in the list of primes is kept, as 7 and 4093 show, while one more
  // moves to the next entry: 8 gives 13 and 4094 gives 8191.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 7}, {7, 7}, {8, 13}, {10, 13}, {256, 509}, {4093, 4093}, {4094, 8191}};
  for (auto [asked, made] : cases) {
    htab_t table = htab_create(asked, item_hash, item_eq, nullptr);
    EXPECT_EQ(htab_size(table), made) << asked;
    EXPECT_EQ(htab_elements(table), 0u);
    htab_delete(table);
  }
  // 4294967291 is the largest request that has an answer, and 2147483648 already needs the same
  // entry.
  EXPECT_EQ(higher_prime_index(4294967291ul), 29u);
  EXPECT_EQ(higher_prime_index(2147483648ul), 29u);
}

// Asks for one more than the largest prime in the list. The pattern is anchored so that the
// message must begin the output.
TEST(HashTableDeath, NoPrimeBeyondTheTable) {
  EXPECT_DEATH(higher_prime_index(4294967292ul), "^Cannot find prime bigger than 4294967292\n");
}

// Probing starts at hash mod size and steps by 1 + hash mod (size - 2).
TEST(HashTable, ProbesByDoubleHashing) {
  // The values include zero, both sides of the sign bit and the top of the 32-bit range, where
  // signed or inexact remainder arithmetic would go wrong.
  const hashval_t hashes[] = {0, 1, 6, 12, 1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (std::size_t asked : {7, 13, 61, 509, 65521, 262139}) {
    for (hashval_t h : hashes) {
      htab_t table = htab_create(asked, item_hash, item_eq, nullptr);
      std::size_t size = htab_size(table);
      // Equal hashes with different ids force the second and third insert to follow the probe
      // sequence.
      Item a{h, 1}, b{h, 2}, c{h, 3};
      std::size_t first = h % size;
      // For size 7 and hash 12 the first slot is 5 and the step is 1 + 12 mod 5 = 3, so the items
      // land in slots 5, 1 and 4. The step is at least 1 and below the size; as the size is prime,
      // the sequence can reach every slot.
      std::size_t step = 1 + h % (size - 2);
      EXPECT_EQ(index_of(table, insert(table, a)), first) << size << " " << h;
      EXPECT_EQ(index_of(table, insert(table, b)), (first + step) % size) << size << " " << h;
      EXPECT_EQ(index_of(table, insert(table, c)), (first + 2 * step) % size) << size << " " << h;
      // The lookup has to pass the two other items with the same hash before it meets this one.
      EXPECT_EQ(htab_find(table, &c), &c);
      htab_delete(table);
    }
  }
}

// Before the eleventh insert 10 of 13 slots are taken, which is over three quarters; before the
// tenth it was 9, still under. The new size of 31 is also what a request for 20, twice the ten
// elements, would get.
TEST(HashTable, EleventhInsertIntoThirteenSlotsGrowsToThirtyOne) {
  htab_t table = htab_create(10, item_hash, item_eq, nullptr);
  std::vector<Item> items;
  // All items are made before the first insert, because a later push_back could move them and
  // leave the table with stale addresses.
  for (int i = 0; i < 11; i++)
    items.push_back({static_cast<hashval_t>(i * 7919), i});
  for (int i = 0; i < 10; i++)
    insert(table, items[i]);
  EXPECT_EQ(htab_size(table), 13u);
  insert(table, items[10]);
  EXPECT_EQ(htab_size(table), 31u);
  EXPECT_EQ(htab_elements(table), 11u);
  // Growing places the elements anew by the new size, so each one must be looked up again.
  for (Item &item : items)
    EXPECT_EQ(htab_find(table, &item), &item);
  htab_delete(table);
}

TEST(HashTable, RemovedSlotIsReusedByTheNextInsert) {
  htab_t table = htab_create(13, item_hash, item_eq, nullptr);
  // In 13 slots hash 5 starts at slot 5 and steps by 6, so a takes slot 5 and b slot 11.
  Item a{5, 1}, b{5, 2}, c{5, 3};
  void **slot_a = insert(table, a);
  insert(table, b);
  htab_remove_elt(table, &a);
  // The slot gets a marker instead of becoming empty. An empty slot would end the search for b
  // before it reached slot 11.
  EXPECT_EQ(*slot_a, HTAB_DELETED_ENTRY);
  EXPECT_EQ(table->n_deleted, 1u);
  EXPECT_EQ(htab_elements(table), 1u);
  EXPECT_EQ(htab_find(table, &a), nullptr);
  EXPECT_EQ(htab_find(table, &b), &b);
  // The search for c passes the marker and b, finds an empty slot at 4 and so knows that c is
  // absent; it then hands out the marked slot it met first. The count of markers drops back to
  // zero.
  EXPECT_EQ(insert(table, c), slot_a);
  EXPECT_EQ(table->n_deleted, 0u);
  EXPECT_EQ(table->n_elements, 2u);
  htab_delete(table);
}

// A lookup without insertion and the removal of an absent element must leave the counts alone and
// not call the hook. The absent item shares the hash of the stored one, so equality decides, not
// the hash.
TEST(HashTable, LookingUpWithoutInsertChangesNothing) {
  deleted_ids.clear();
  htab_t table = htab_create(13, item_hash, item_eq, item_del);
  Item a{3, 1}, absent{3, 2};
  insert(table, a);
  EXPECT_EQ(htab_find_slot(table, &absent, NO_INSERT), nullptr);
  htab_remove_elt(table, &absent);
  EXPECT_EQ(table->n_elements, 1u);
  EXPECT_EQ(table->n_deleted, 0u);
  EXPECT_TRUE(deleted_ids.empty());
  EXPECT_EQ(*htab_find_slot(table, &a, NO_INSERT), &a);
  // The caller supplies the hash here, and it has to be the one the element was inserted with.
  htab_remove_elt_with_hash(table, &a, 3);
  EXPECT_EQ(deleted_ids, std::vector<int>{1});
  htab_delete(table);
}

// Five elements in 1021 slots are sparse enough to shrink the table before the walk, down to 13,
// the size a request for 10 gets. In the new table the hashes 0, 100, 200, 300 and 400 belong to
// slots 0, 9, 5, 1 and 10, so the order of visits does not follow the ids and the result is
// sorted.
TEST(HashTable, TraverseShrinksASparseTableFirst) {
  htab_t table = htab_create(1000, item_hash, item_eq, nullptr);
  ASSERT_EQ(htab_size(table), 1021u);
  std::vector<Item> items;
  for (int i = 0; i < 5; i++)
    items.push_back({static_cast<hashval_t>(i * 100), i});
  for (Item &item : items)
    insert(table, item);
  std::vector<int> seen;
  // The lambda captures nothing so that it converts to a plain function pointer; the vector
  // reaches it through the info argument. Answering 1 asks for the next element.
  htab_traverse(
      table,
      [](void **slot, void *info) {
        static_cast<std::vector<int> *>(info)->push_back(static_cast<Item *>(*slot)->id);
        return 1;
      },
      &seen);
  EXPECT_EQ(htab_size(table), 13u);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  htab_delete(table);
}

TEST(HashTable, TraversalStopsWhenTheCallbackAnswersZero) {
  htab_t table = htab_create(1000, item_hash, item_eq, nullptr);
  std::vector<Item> items;
  for (int i = 0; i < 5; i++)
    items.push_back({static_cast<hashval_t>(i), i});
  for (Item &item : items)
    insert(table, item);
  int visits = 0;
  htab_traverse_noresize(
      table,
      [](void **, void *info) {
        // The first visit counts to 1 and answers 1, the second counts to 2 and answers 0, which
        // ends the walk with three elements unvisited.
        return ++*static_cast<int *>(info) < 2 ? 1 : 0;
      },
      &visits);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(htab_size(table), 1021u);
  htab_delete(table);
}

// In seven slots the hashes place 10 in slot 1, 20 in slot 2 and 40 in slot 4. Walking from the
// last slot to the first gives 40, 20, 10, whatever the order of insertion.
TEST(HashTable, DeleteAndEmptyCallTheHookFromTheLastSlot) {
  deleted_ids.clear();
  htab_t table = htab_create(7, item_hash, item_eq, item_del);
  Item a{1, 10}, b{4, 40}, c{2, 20};
  insert(table, a);
  insert(table, b);
  insert(table, c);
  htab_empty(table);
  EXPECT_EQ(deleted_ids, (std::vector<int>{40, 20, 10}));
  EXPECT_EQ(htab_elements(table), 0u);
  EXPECT_EQ(htab_find(table, &a), nullptr);
  // Cleared again so that the list shows just the call made by htab_delete.
  deleted_ids.clear();
  insert(table, c);
  htab_delete(table);
  EXPECT_EQ(deleted_ids, std::vector<int>{20});
}

// The request is above 262139 and so gets the next prime, 524287. Emptying swaps that array for a
// small one, and the insert at the end shows that the new array is usable.
TEST(HashTable, EmptyingAHugeTableShrinksIt) {
  htab_t table = htab_create(262145, item_hash, item_eq, nullptr);
  EXPECT_EQ(htab_size(table), 524287u);
  Item a{9, 1};
  insert(table, a);
  htab_empty(table);
  EXPECT_EQ(htab_size(table), 509u);
  EXPECT_EQ(table->n_elements, 0u);
  EXPECT_NE(insert(table, a), nullptr);
  htab_delete(table);
}

// Three slots are refused: one outside the array, one that is empty and one already cleared. Each
// death statement runs in a child process, so the table here survives and the proper clear in
// between still works.
TEST(HashTableDeath, ClearingABadSlotAborts) {
  htab_t table = htab_create(7, item_hash, item_eq, nullptr);
  Item a{0, 1};
  void **slot = insert(table, a);
  void *outside = nullptr;
  EXPECT_DEATH(htab_clear_slot(table, &outside), "");
  EXPECT_DEATH(htab_clear_slot(table, table->entries + 1), "");
  htab_clear_slot(table, slot);
  EXPECT_EQ(*slot, HTAB_DELETED_ENTRY);
  EXPECT_DEATH(htab_clear_slot(table, slot), "");
  htab_delete(table);
}

// Without any search the ratio is 0 instead of a division by zero. Inserting a meets nothing,
// inserting b collides with a, and finding b collides with a once more: three searches and two
// collisions.
TEST(HashTable, CollisionRatio) {
  htab_t table = htab_create(13, item_hash, item_eq, nullptr);
  EXPECT_EQ(htab_collisions(table), 0.0);
  Item a{0, 1}, b{0, 2};
  insert(table, a);
  insert(table, b);
  htab_find(table, &b);
  EXPECT_EQ(table->searches, 3u);
  EXPECT_EQ(table->collisions, 2u);
  EXPECT_DOUBLE_EQ(htab_collisions(table), 2.0 / 3.0);
  htab_delete(table);
}

// An allocator that fails after a number of calls, counting what it frees.
struct Budget {
  // Number of allocations that will still succeed.
  int calls_left;
  int frees = 0;
};

void *budget_alloc(void *arg, std::size_t count, std::size_t size) {
  auto *budget = static_cast<Budget *>(arg);
  // The count is compared before it is lowered, so a budget of 1 serves one call and fails from
  // the second on. Blocks come zeroed from std::calloc.
  return budget->calls_left-- > 0 ? std::calloc(count, size) : nullptr;
}
void budget_free(void *arg, void *block) {
  static_cast<Budget *>(arg)->frees++;
  std::free(block);
}

TEST(HashTable, FailedArrayGivesTheRecordBack) {
  // One allocation is enough for the table's record but not for its array. Creation must then
  // answer null and free the record, the single free expected.
  Budget budget{1};
  EXPECT_EQ(htab_create_alloc_ex(7, item_hash, item_eq, nullptr, &budget, budget_alloc,
                                 budget_free),
            nullptr);
  EXPECT_EQ(budget.frees, 1);
}

TEST(HashTable, FailedGrowthAnswersNullAndKeepsTheTable) {
  // Two allocations cover the record and the first array, so any attempt to grow fails.
  Budget budget{2};
  htab_t table =
      htab_create_alloc_ex(7, item_hash, item_eq, nullptr, &budget, budget_alloc, budget_free);
  ASSERT_NE(table, nullptr);
  std::vector<Item> items;
  for (int i = 0; i < 7; i++)
    items.push_back({static_cast<hashval_t>(i), i});
  for (int i = 0; i < 6; i++)
    ASSERT_NE(insert(table, items[i]), nullptr);
  // Six of seven slots are taken, which is over three quarters, so the seventh insert has to grow
  // first. When that fails, the old array must still be in use with its six elements.
  EXPECT_EQ(insert(table, items[6]), nullptr);
  EXPECT_EQ(htab_size(table), 7u);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(htab_find(table, &items[i]), &items[i]);
  htab_delete(table);
  // The record and the one array; a failed growth adds nothing to free.
  EXPECT_EQ(budget.frees, 2);
}

TEST(HashTable, GrowthWhoseSizeWouldOverflowAnswersNull) {
  htab_t table = htab_create(7, item_hash, item_eq, nullptr);
  // A false count makes the table look overfull, and a new size derived from it would not fit in
  // size_t.
  table->n_elements = SIZE_MAX;
  Item a{1, 1};
  EXPECT_EQ(htab_find_slot(table, &a, INSERT), nullptr);
  EXPECT_EQ(htab_size(table), 7u);
  // Nothing was stored, so zero is the true count again before the table is deleted.
  table->n_elements = 0;
  htab_delete(table);
}

TEST(HashTable, PlainAllocatorsAndReplacedFunctions) {
  htab_t table = htab_try_create(20, hash_pointer, eq_pointer, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(htab_size(table), 31u);
  int x = 0;
  *htab_find_slot(table, &x, INSERT) = &x;
  EXPECT_EQ(htab_find_with_hash(table, &x, hash_pointer(&x)), &x);
  Budget budget{10};
  // The functions are replaced while the table still holds blocks from the plain allocator.
  // Deleting it must not pass those blocks to the new free function, so the count of frees stays
  // at zero.
  htab_set_functions_ex(table, item_hash, item_eq, item_del, &budget, budget_alloc,
                        budget_free);
  EXPECT_EQ(table->hash_f, item_hash);
  EXPECT_EQ(table->alloc_arg, &budget);
  // The stored element is an int, and item_del would read it as an Item.
  table->del_f = nullptr;
  htab_delete(table);
  EXPECT_EQ(budget.frees, 0);
}

TEST(HashFunctions, StringAndPointerHashes) {
  EXPECT_EQ(htab_hash_string(""), 0u);
  // Each step multiplies by 67, adds the character and subtracts 113 in unsigned arithmetic. For
  // "a" that is 97 - 113 = -16, which wraps around.
  EXPECT_EQ(htab_hash_string("a"), static_cast<hashval_t>(97 - 113));
  EXPECT_EQ(htab_hash_string("ab"), static_cast<hashval_t>((97u - 113u) * 67u + 98u - 113u));
  // The byte has to be read as unsigned 255; as a signed char it would count as -1.
  EXPECT_EQ(htab_hash_string("\xff"), 255u - 113u);
  // The low three bits are dropped: 0x1238 shifted right by 3 is 0x247.
  EXPECT_EQ(hash_pointer(reinterpret_cast<void *>(std::uintptr_t{0x1238})), 0x247u);
  int x, y;
  EXPECT_TRUE(eq_pointer(&x, &x));
  EXPECT_FALSE(eq_pointer(&x, &y));
}

// The byte hash taken straight from its published form: 12-byte blocks of
// little-endian words, then the tail added byte by byte.
hashval_t reference_hash(const unsigned char *k, std::size_t length, hashval_t initial) {
  // Each line uses the values just changed by the one before, so the order is part of the result.
  // The subtractions rely on unsigned wraparound.
  auto mix = [](hashval_t &a, hashval_t &b, hashval_t &c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
  };
  // The caller's initial value enters through c, so one hash can be fed into the next.
  hashval_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial;
  std::size_t len = length;
  while (len >= 12) {
    // The bytes are widened before the shift, because shifting a promoted int by 24 could run into
    // its sign bit.
    a += k[0] + (hashval_t{k[1]} << 8) + (hashval_t{k[2]} << 16) + (hashval_t{k[3]} << 24);
    b += k[4] + (hashval_t{k[5]} << 8) + (hashval_t{k[6]} << 16) + (hashval_t{k[7]} << 24);
    c += k[8] + (hashval_t{k[9]} << 8) + (hashval_t{k[10]} << 16) + (hashval_t{k[11]} << 24);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // Adds the whole length and not the rest left in len. It goes in at the low end of c, which is
  // why the tail bytes for c start at a shift of 8.
  c += static_cast<hashval_t>(length);
  const int shifts_a[] = {0, 8, 16, 24};
  // At most 11 bytes remain. For a length of 13 one block is mixed, 13 is added to c and the last
  // byte is added to a unshifted. The decrement inside the condition lets the unsigned index stop
  // after 0.
  for (std::size_t i = len; i-- > 0;) {
    if (i >= 8)
      c += hashval_t{k[i]} << (8 * (i - 7));
    else if (i >= 4)
      b += hashval_t{k[i]} << shifts_a[i - 4];
    else
      a += hashval_t{k[i]} << shifts_a[i];
  }
  mix(a, b, c);
  return c;
}

TEST(HashFunctions, IterativeHashMatchesItsPublishedForm) {
  // The pattern gives 64 different bytes, starting 200, 237, 18, so a swapped or skipped byte
  // shows. The offsets cover aligned and unaligned starts, and the lengths run from nothing to
  // several blocks with each possible tail.
  std::vector<unsigned char> data(64);
  for (std::size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<unsigned char>(i * 37 + 200);
  for (std::size_t offset : {0, 1, 3})
    for (std::size_t length = 0; length + offset <= data.size(); length++)
      for (hashval_t initial : {0u, 1u, 0xdeadbeefu})
        ASSERT_EQ(iterative_hash(data.data() + offset, length, initial),
                  reference_hash(data.data() + offset, length, initial))
            << offset << " " << length << " " << initial;
}

TEST(HashFunctions, IterativeHashSeesEveryByteAndTheLength) {
  const unsigned char zeros[13] = {};
  std::vector<hashval_t> seen;
  // The bytes are all zero, so the fourteen hashes can differ only through the length. They are
  // sorted because std::unique compares neighbours alone.
  for (std::size_t length = 0; length <= 13; length++)
    seen.push_back(iterative_hash(zeros, length, 0));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // Thirteen bytes make one full block and one tail byte, so both ways of reading input are
  // covered.
  unsigned char bytes[13] = {};
  hashval_t base = iterative_hash(bytes, 13, 0);
  for (int i = 0; i < 13; i++) {
    bytes[i] = 1;
    EXPECT_NE(iterative_hash(bytes, 13, 0), base) << i;
    // Restored so that the next round differs from the base in a single byte.
    bytes[i] = 0;
  }
}

} // namespace
