// The open-addressing hash table with double hashing over prime sizes.
#include "hashtab.h"
#include "libkest.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kest {

namespace {

// One table size with the multipliers that turn hash mod prime and
// hash mod (prime - 2) into a multiplication and shifts.
struct prime_ent {
  // The number of slots; inv is the multiplier for dividing by it, and inv_m2 the one for dividing
  // by prime - 2.
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  // One less than the bit count of the prime. It serves both divisors, which requires prime and
  // prime - 2 to need the same number of bits, as 7 and 5 both need 3.
  hashval_t shift;
};

// Must stay in ascending order for the binary search in higher_prime_index. Each is just below a
// power of two, so a step up roughly doubles the table.
constexpr std::array<hashval_t, 30> primes = {
    7,         13,        31,        61,        127,       251,        509,       1021,
    2039,      4093,      8191,      16381,     32749,     65521,      131071,    262139,
    524287,    1048573,   2097143,   4194301,   8388593,   16777213,   33554393,  67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

// Bits needed for d, that is the smallest l with d <= 2^l.
constexpr unsigned ceil_log2(hashval_t d) {
  unsigned l = 0;
  // The shift is done in 64 bits because the largest prime needs l = 32.
  while ((std::uint64_t{1} << l) < d)
    l++;
  return l;
}

// The multiplier m with q = (t + ((x - t) >> 1)) >> (l - 1), t = (x * m) >> 32,
// giving x / d exactly for every 32-bit x.
constexpr hashval_t inverse(hashval_t d, unsigned l) {
  // For d = 7 and l = 3 this is 2^32 * 1 / 7 + 1 = 613566757. The product fits 64 bits since 2^l -
  // d is less than d.
  return static_cast<hashval_t>(((std::uint64_t{1} << 32) * ((std::uint64_t{1} << l) - d)) / d + 1);
}

constexpr std::array<prime_ent, 30> make_prime_tab() {
  std::array<prime_ent, 30> tab{};
  for (std::size_t i = 0; i < primes.size(); i++) {
    hashval_t p = primes[i];
    unsigned l = ceil_log2(p);
    tab[i] = {p, inverse(p, l), inverse(p - 2, l), l - 1};
  }
  return tab;
}

constexpr std::array<prime_ent, 30> prime_tab = make_prime_tab();

// Computes x mod y without a division. For x = 20, y = 7: t1 = 2, t2 = 18, t3 = 9, t4 = 11, q = 11
// >> 2 = 2, and 20 - 14 = 6. Halving the difference before adding t1 keeps the sum within 32 bits.
constexpr hashval_t htab_mod_1(hashval_t x, hashval_t y, hashval_t inv, hashval_t shift) {
  hashval_t t1 = static_cast<hashval_t>((std::uint64_t{x} * inv) >> 32);
  hashval_t t2 = x - t1;
  hashval_t t3 = t2 >> 1;
  hashval_t t4 = t1 + t3;
  hashval_t q = t4 >> shift;
  return x - q * y;
}

// The first slot to probe, from 0 to prime - 1.
constexpr hashval_t htab_mod(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->size_prime_index];
  return htab_mod_1(hash, p.prime, p.inv, p.shift);
}

// The probe step, from 1 to prime - 2. Being nonzero and smaller than the prime size, it leads
// through every slot before repeating.
constexpr hashval_t htab_mod_m2(hashval_t hash, const htab *table) {
  const prime_ent &p = prime_tab[table->size_prime_index];
  return 1 + htab_mod_1(hash, p.prime - 2, p.inv_m2, p.shift);
}

// The multiplications give exactly the remainders, checked at the edges
// where a wrong multiplier would first show: around multiples of each
// divisor, and at the ends of the 32-bit range.
constexpr bool remainder_exact(hashval_t x, hashval_t d, hashval_t inv, hashval_t shift) {
  return htab_mod_1(x, d, inv, shift) == x % d;
}

constexpr bool remainders_exact(hashval_t d, hashval_t inv, hashval_t shift) {
  const hashval_t top = 0xFFFFFFFFu;
  const hashval_t last_multiple = top / d * d;
  // For large divisors d + 1 and 2 * d may wrap around; they are then simply other 32-bit samples.
  const hashval_t samples[] = {0,        1,           d - 1,   d,      d + 1, 2 * d - 1,
                               2 * d,    0x7FFFFFFFu, 0x80000000u, top - 1, top,
                               last_multiple - 1, last_multiple, last_multiple + 1};
  for (hashval_t x : samples)
    if (!remainder_exact(x, d, inv, shift))
      return false;
  return true;
}

constexpr bool prime_tab_exact() {
  for (const prime_ent &p : prime_tab)
    if (!remainders_exact(p.prime, p.inv, p.shift) ||
        !remainders_exact(p.prime - 2, p.inv_m2, p.shift))
      return false;
  return true;
}

// A changed prime or formula that fails one of the samples stops the build instead of misplacing
// elements at run time.
static_assert(prime_tab_exact());

bool is_element(const void *entry) {
  return entry != HTAB_EMPTY_ENTRY && entry != HTAB_DELETED_ENTRY;
}

// The memory must come back with every slot reading as HTAB_EMPTY_ENTRY, as calloc-style
// allocators provide, because callers probe the array without filling it first.
void **alloc_entries(htab_t table, std::size_t count) {
  if (table->alloc_with_arg_f != nullptr)
    return static_cast<void **>(table->alloc_with_arg_f(table->alloc_arg, count, sizeof(void *)));
  return static_cast<void **>(table->alloc_f(count, sizeof(void *)));
}

// With neither function set, nothing is released, which suits allocators that reclaim memory as a
// whole.
void free_block(htab_t table, void *block) {
  if (table->free_f != nullptr)
    table->free_f(block);
  else if (table->free_with_arg_f != nullptr)
    table->free_with_arg_f(table->alloc_arg, block);
}

void delete_elements(htab_t table) {
  if (table->del_f == nullptr)
    return;
  for (std::size_t i = table->size; i-- > 0;)
    if (is_element(table->entries[i]))
      table->del_f(table->entries[i]);
}

// Reinsertion during expansion: the new array holds no deleted slot.
void **find_empty_slot_for_expand(htab_t table, hashval_t hash) {
  // Reads the size and prime index from the table, so both must already describe the new array. No
  // equality test is needed, as the elements were distinct in the old one.
  std::size_t index = htab_mod(hash, table);
  std::size_t step = htab_mod_m2(hash, table);
  for (;;) {
    void **slot = &table->entries[index];
    if (*slot == HTAB_EMPTY_ENTRY)
      return slot;
    if (*slot == HTAB_DELETED_ENTRY)
      std::abort();
    index += step;
    if (index >= table->size)
      index -= table->size;
  }
}

// Regrows (or shrinks) the array to suit the live elements.  Answers 0 and
// leaves the table as it was when the new array cannot be had.
bool htab_expand(htab_t table) {
  std::size_t live = htab_elements(table);
  unsigned int nindex = table->size_prime_index;
  std::size_t nsize = table->size;
  // Between the two limits the size stays and the rehash just drops deleted slots. With 61 slots,
  // 31 live elements are too many and lead to 127; with 127 slots, 15 are too few and lead to 31.
  bool too_full = live > table->size / 2;
  bool too_sparse = live <= (table->size - 1) / 8 && table->size > 32;
  if (too_full || too_sparse) {
    // Keeps live * 2 below from overflowing.
    if (live > SIZE_MAX / 2)
      return false;
    nindex = higher_prime_index(live * 2);
    nsize = prime_tab[nindex].prime;
  }
  if (nsize > SIZE_MAX / sizeof(void *))
    return false;
  void **nentries = alloc_entries(table, nsize);
  if (nentries == nullptr)
    return false;
  void **oentries = table->entries;
  std::size_t osize = table->size;
  // The new array and its size must be in place before reinsertion, since probing goes through the
  // table. Slot pointers handed out earlier are invalid from here on.
  table->entries = nentries;
  table->size = nsize;
  table->size_prime_index = nindex;
  // Deleted slots are not carried over, so the count of used slots falls to the live ones.
  table->n_elements = live;
  table->n_deleted = 0;
  // Hashes are not stored, so hash_f must accept stored entries and give the same value as for the
  // key that placed them.
  for (std::size_t i = 0; i < osize; i++)
    if (is_element(oentries[i]))
      *find_empty_slot_for_expand(table, table->hash_f(oentries[i])) = oentries[i];
  free_block(table, oentries);
  return true;
}

// Leaves the counters and the unused allocator pointers untouched; they rely on the header having
// been allocated as zeroed memory.
htab_t finish_create(htab_t result, unsigned int index, htab_hash hash_f, htab_eq eq_f,
                     htab_del del_f) {
  result->size = prime_tab[index].prime;
  result->size_prime_index = index;
  result->hash_f = hash_f;
  result->eq_f = eq_f;
  result->del_f = del_f;
  return result;
}

} // namespace

// Binary search for the smallest listed prime that is at least n: 31 gives 31, while 32 gives 61.
unsigned int higher_prime_index(unsigned long n) {
  unsigned int low = 0;
  unsigned int high = prime_tab.size();
  while (low != high) {
    unsigned int mid = low + (high - low) / 2;
    if (n > prime_tab[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  // No listed prime is large enough, and the program ends here rather than continuing with an
  // index past the table.
  if (low == prime_tab.size()) {
    std::fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    std::abort();
  }
  return low;
}

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f) {
  unsigned int index = higher_prime_index(size);
  auto *result = static_cast<htab_t>(alloc_f(1, sizeof(htab)));
  if (result == nullptr)
    return nullptr;
  result->entries = static_cast<void **>(alloc_f(prime_tab[index].prime, sizeof(void *)));
  // The header is given back if the array cannot be had, so a failed creation leaves nothing
  // behind when a free function was supplied.
  if (result->entries == nullptr) {
    if (free_f != nullptr)
      free_f(result);
    return nullptr;
  }
  result->alloc_f = alloc_f;
  result->free_f = free_f;
  return finish_create(result, index, hash_f, eq_f, del_f);
}

htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                            htab_free_with_arg free_with_arg_f) {
  unsigned int index = higher_prime_index(size);
  auto *result = static_cast<htab_t>(alloc_with_arg_f(alloc_arg, 1, sizeof(htab)));
  if (result == nullptr)
    return nullptr;
  // Header and array both come from the same allocator and alloc_arg, which the table keeps for
  // later growth and release.
  result->entries =
      static_cast<void **>(alloc_with_arg_f(alloc_arg, prime_tab[index].prime, sizeof(void *)));
  if (result->entries == nullptr) {
    if (free_with_arg_f != nullptr)
      free_with_arg_f(alloc_arg, result);
    return nullptr;
  }
  result->alloc_arg = alloc_arg;
  result->alloc_with_arg_f = alloc_with_arg_f;
  result->free_with_arg_f = free_with_arg_f;
  return finish_create(result, index, hash_f, eq_f, del_f);
}

// Nothing is rehashed, so on a filled table the new hash_f and eq_f must agree with the old ones
// about the entries already present.
void htab_set_functions_ex(htab_t table, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                           htab_free_with_arg free_with_arg_f) {
  table->hash_f = hash_f;
  table->eq_f = eq_f;
  table->del_f = del_f;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg_f = alloc_with_arg_f;
  table->free_with_arg_f = free_with_arg_f;
}

htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, xcalloc, std::free);
}

// Differs from htab_create only in using std::calloc, so lack of memory is reported as a null
// table.
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, std::calloc, std::free);
}

// The header goes last, because free_block reads the free functions from it.
void htab_delete(htab_t table) {
  delete_elements(table);
  free_block(table, table->entries);
  free_block(table, table);
}

void htab_empty(htab_t table) {
  delete_elements(table);
  constexpr std::size_t large = 262144;
  void **smaller = nullptr;
  unsigned int index = higher_prime_index(256);
  // Past 262144 slots a small array replaces the old one instead of being cleared slot by slot:
  // 524287 slots shrink to 509, the first prime from 256 up.
  if (table->size > large)
    smaller = alloc_entries(table, prime_tab[index].prime);
  // The old array is released only once the new one exists; if the allocation failed, the old one
  // is cleared in place.
  if (smaller != nullptr) {
    free_block(table, table->entries);
    table->entries = smaller;
    table->size = prime_tab[index].prime;
    table->size_prime_index = index;
  } else {
    for (std::size_t i = 0; i < table->size; i++)
      table->entries[i] = HTAB_EMPTY_ENTRY;
  }
  table->n_elements = 0;
  table->n_deleted = 0;
}

void *htab_find_with_hash(htab_t table, const void *element, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(table, element, hash, NO_INSERT);
  return slot != nullptr ? *slot : nullptr;
}

void *htab_find(htab_t table, const void *element) {
  return htab_find_with_hash(table, element, table->hash_f(element));
}

void **htab_find_slot_with_hash(htab_t table, const void *element, hashval_t hash,
                                insert_option insert) {
  // Grows once three quarters of the slots are used, deleted ones included: a table of 7 expands
  // when 6 are taken. This keeps an empty slot available, without which the probe loop might not
  // end. Null with INSERT means the expansion failed.
  if (insert == INSERT && table->size * 3 <= table->n_elements * 4 && !htab_expand(table))
    return nullptr;
  table->searches++;
  std::size_t index = htab_mod(hash, table);
  // Zero marks the step as not yet computed; a real step is at least 1, and a hit on the first
  // probe saves the second remainder.
  std::size_t step = 0;
  void **first_deleted = nullptr;
  for (;;) {
    void **slot = &table->entries[index];
    if (*slot == HTAB_EMPTY_ENTRY)
      break;
    if (*slot == HTAB_DELETED_ENTRY) {
      // Remembered but not used yet, since the element may still sit further along the chain.
      if (first_deleted == nullptr)
        first_deleted = slot;
    } else if (table->eq_f(*slot, element)) {
      return slot;
    }
    if (step == 0)
      step = htab_mod_m2(hash, table);
    table->collisions++;
    // Both index and step are below the size, so a single subtraction brings the sum back into
    // range.
    index += step;
    if (index >= table->size)
      index -= table->size;
  }
  if (insert == NO_INSERT)
    return nullptr;
  if (first_deleted != nullptr) {
    // The slot was still counted in n_elements, so only n_deleted changes. It is handed out as
    // empty, like a fresh one, and the caller must fill it or the probe chains running through it
    // are cut.
    table->n_deleted--;
    *first_deleted = HTAB_EMPTY_ENTRY;
    return first_deleted;
  }
  // Counted before the caller stores anything, so the returned slot has to be filled.
  table->n_elements++;
  return &table->entries[index];
}

void **htab_find_slot(htab_t table, const void *element, insert_option insert) {
  return htab_find_slot_with_hash(table, element, table->hash_f(element), insert);
}

void htab_remove_elt_with_hash(htab_t table, const void *element, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(table, element, hash, NO_INSERT);
  if (slot == nullptr)
    return;
  // The element is passed to del_f while still in its slot. Marking the slot deleted rather than
  // empty keeps later elements of the same chain reachable.
  if (table->del_f != nullptr)
    table->del_f(*slot);
  *slot = HTAB_DELETED_ENTRY;
  table->n_deleted++;
}

void htab_remove_elt(htab_t table, const void *element) {
  htab_remove_elt_with_hash(table, element, table->hash_f(element));
}

void htab_clear_slot(htab_t table, void **slot) {
  auto at = reinterpret_cast<std::uintptr_t>(slot);
  auto start = reinterpret_cast<std::uintptr_t>(table->entries);
  // The range and alignment tests come first, so *slot is read only when it points at a slot of
  // this table.
  if (at < start || at >= start + table->size * sizeof(void *) ||
      (at - start) % sizeof(void *) != 0 || !is_element(*slot))
    std::abort();
  if (table->del_f != nullptr)
    table->del_f(*slot);
  *slot = HTAB_DELETED_ENTRY;
  table->n_deleted++;
}

// The callback receives the slot, not the element, and may clear it with htab_clear_slot. A zero
// result ends the walk.
void htab_traverse_noresize(htab_t table, htab_trav callback, void *info) {
  for (std::size_t i = 0; i < table->size; i++)
    if (is_element(table->entries[i]) && callback(&table->entries[i], info) == 0)
      return;
}

void htab_traverse(htab_t table, htab_trav callback, void *info) {
  // A sparse table is rebuilt first to shorten the walk, which invalidates slot pointers held by
  // the caller. The result can be ignored, since a failed rebuild leaves the table usable.
  if (htab_elements(table) * 8 < htab_size(table))
    htab_expand(table);
  htab_traverse_noresize(table, callback, info);
}

std::size_t htab_size(htab_t table) { return table->size; }

// n_elements counts used slots including deleted ones, hence the subtraction.
std::size_t htab_elements(htab_t table) { return table->n_elements - table->n_deleted; }

// Average number of extra probes per search; the test avoids dividing by zero on an unused table.
double htab_collisions(htab_t table) {
  if (table->searches == 0)
    return 0.0;
  return static_cast<double>(table->collisions) / table->searches;
}

// Arithmetic wraps modulo 2^32: "a" gives 97 - 113 = -16, that is 4294967280.
hashval_t htab_hash_string(const void *string) {
  hashval_t r = 0;
  for (auto *p = static_cast<const unsigned char *>(string); *p != '\0'; p++)
    r = r * 67 + *p - 113;
  return r;
}

// Drops the three low bits, which are zero for 8-byte aligned pointers and would add nothing to
// the hash.
hashval_t hash_pointer(const void *p) {
  return static_cast<hashval_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
}

int eq_pointer(const void *a, const void *b) { return a == b; }

namespace {

// Each assignment can be undone, so different triples stay different. The order of the steps
// determines the hash values.
constexpr void mix(hashval_t &a, hashval_t &b, hashval_t &c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

// Little-endian word from up to four bytes.
constexpr hashval_t le_word(const unsigned char *k, std::size_t count) {
  // Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
  // bytes 01 02 give 0x0201. count must not exceed 4.
  hashval_t w = 0;
  for (std::size_t i = 0; i < count; i++)
    w |= hashval_t{k[i]} << (8 * i);
  return w;
}

std::size_t clamp4(std::size_t n) { return n < 4 ? n : 4; }

} // namespace

// Passing an earlier result as initial chains several pieces of data into one hash.
hashval_t iterative_hash(const void *data, std::size_t length, hashval_t initial) {
  auto *k = static_cast<const unsigned char *>(data);
  hashval_t a = 0x9e3779b9;
  hashval_t b = 0x9e3779b9;
  hashval_t c = initial;
  std::size_t len = length;
  for (; len >= 12; len -= 12, k += 12) {
    a += le_word(k, 4);
    b += le_word(k + 4, 4);
    c += le_word(k + 8, 4);
    mix(a, b, c);
  }
  // The tail: the low byte of c is kept for the length.
  c += static_cast<hashval_t>(length);
  // With no bytes left the word is 0 and nothing is read.
  a += le_word(k, clamp4(len));
  if (len > 4)
    b += le_word(k + 4, clamp4(len - 4));
  // At most three bytes remain here, and the shift puts them above the low byte: for a length of
  // 10, bytes 8 and 9 land in bits 8 to 23.
  if (len > 8)
    c += le_word(k + 8, len - 8) << 8;
  mix(a, b, c);
  return c;
}

} // namespace kest
