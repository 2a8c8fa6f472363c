// The chained string hash table on its own arena, and the string table that
// places strings at byte offsets in insertion order.
#include "libobx.h"

#include <objalloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace obxlib {

namespace {

// Bucket count for tables made by obx_hash_table_init. Changing it through
// obx_hash_set_default_size leaves existing tables alone, since each keeps its own size.
unsigned int obx_default_hash_table_size = 4051;

// Must stay in ascending order: obx_hash_set_default_size takes the first size that is large
// enough.
constexpr unsigned int default_sizes[] = {251, 509, 1021, 2039, 4051, 8599, 16699, 32749};

// Also ascending, because grow takes the first size above the current one; a table of 4051 buckets
// goes to 32749.
constexpr std::uint32_t growth_sizes[] = {
    127,      2039,      32749,     65521,     131071,    262139,     524287,     1048573,    2097143,    4194301,
    8388593,  16777213,  33554393,  67108859,  134217689, 268435399,  536870909,  1073741789, 2147483647, 4294967291u,
};

// A bucket array of n heads on the table's arena, all empty; null when its
// byte size overflows or the arena is exhausted.
obx_hash_entry **new_buckets(obx_hash_table *table, std::uint64_t n) {
  std::uint64_t bytes = n * sizeof(obx_hash_entry *);
  // The division catches a product that wrapped in 64 bits; the SIZE_MAX test catches one that
  // would be cut when size_t is narrower.
  if (bytes / sizeof(obx_hash_entry *) != n || bytes > SIZE_MAX)
    return nullptr;
  auto *buckets = static_cast<obx_hash_entry **>(kest::objalloc_alloc(table->memory, static_cast<std::size_t>(bytes)));
  if (buckets != nullptr)
    std::memset(buckets, 0, static_cast<std::size_t>(bytes));
  return buckets;
}

// Moves every entry into a larger bucket array; freezes the table instead
// when there is no larger size or no memory for it.
void grow(obx_hash_table *table) {
  std::uint32_t new_size = 0;
  for (std::uint32_t candidate : growth_sizes)
    if (candidate > table->size) {
      new_size = candidate;
      break;
    }
  obx_hash_entry **buckets = new_size != 0 ? new_buckets(table, new_size) : nullptr;
  if (buckets == nullptr) {
    // The table stays usable with its old buckets, only with longer chains. Freezing stops each
    // later insertion from trying to grow again.
    table->frozen = 1;
    return;
  }
  for (unsigned int i = 0; i < table->size; ++i) {
    while (obx_hash_entry *head = table->table[i]) {
      // Entries of one hash stay together and in order.
      obx_hash_entry *end = head;
      // Finds the end of a run of adjacent entries with equal hashes, so the run moves as one
      // block. Moving them singly would push each in front of the one before and reverse them,
      // changing which duplicate a lookup finds first.
      while (end->next != nullptr && end->next->hash == head->hash)
        end = end->next;
      table->table[i] = end->next;
      obx_hash_entry **slot = &buckets[head->hash % new_size];
      end->next = *slot;
      *slot = head;
    }
  }
  // The old bucket array is not freed here; it stays on the arena until the whole table is freed.
  table->table = buckets;
  table->size = new_size;
}

}  // namespace

std::uint32_t obx_hash_string(const char *key, std::size_t *length) {
  std::uint32_t h = 0;
  // Reading bytes as unsigned gives characters above 127 the same hash whether plain char is
  // signed or not.
  const auto *s = reinterpret_cast<const unsigned char *>(key);
  std::size_t n = 0;
  for (; s[n] != '\0'; ++n) {
    std::uint32_t c = s[n];
    h += c + (c << 17);
    h ^= h >> 2;
  }
  std::uint32_t len = static_cast<std::uint32_t>(n);
  // The length is mixed in like one more character. An empty string adds nothing in either step
  // and hashes to 0.
  h += len + (len << 17);
  h ^= h >> 2;
  if (length != nullptr)
    *length = n;
  return h;
}

// Creates the arena first, since the bucket array is allocated on it. On failure nothing stays
// allocated and the error is set. The size must not be zero, because lookups and insertions take
// the hash modulo it.
obx_boolean obx_hash_table_init_n(obx_hash_table *table, obx_hash_newfunc_type newfunc, unsigned int entsize,
                                  unsigned int size) {
  table->memory = kest::objalloc_create();
  if (table->memory == nullptr) {
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  table->table = new_buckets(table, size);
  if (table->table == nullptr) {
    kest::objalloc_free(table->memory);
    table->memory = nullptr;
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  table->size = size;
  table->newfunc = newfunc;
  table->entsize = entsize;
  table->count = 0;
  table->frozen = 0;
  return TRUE;
}

obx_boolean obx_hash_table_init(obx_hash_table *table, obx_hash_newfunc_type newfunc, unsigned int entsize) {
  return obx_hash_table_init_n(table, newfunc, entsize, obx_default_hash_table_size);
}

// Freeing the arena releases the buckets, the entries allocated through obx_hash_allocate and the
// copied keys together, so pointers to any of them are dead afterwards. The table structure itself
// belongs to the caller.
void obx_hash_table_free(obx_hash_table *table) {
  kest::objalloc_free(table->memory);
  table->memory = nullptr;
}

// Returns the existing entry when the key is present, whatever create and copy say. A null result
// with create false means only that the key is absent, and no error is set for it.
obx_hash_entry *obx_hash_lookup(obx_hash_table *table, const char *key, obx_boolean create, obx_boolean copy) {
  std::size_t length;
  std::uint32_t hash = obx_hash_string(key, &length);
  for (obx_hash_entry *entry = table->table[hash % table->size]; entry != nullptr; entry = entry->next)
    if (entry->hash == hash && std::strcmp(entry->string, key) == 0)
      return entry;
  if (!create)
    return nullptr;
  // Without copy the entry keeps the caller's pointer, so that string must stay unchanged for as
  // long as the table is used.
  if (copy) {
    auto *kept = static_cast<char *>(kest::objalloc_alloc(table->memory, length + 1));
    if (kept == nullptr) {
      obx_set_error(obx_error_no_memory);
      return nullptr;
    }
    std::memcpy(kept, key, length + 1);
    key = kept;
  }
  return obx_hash_insert(table, key, hash);
}

// Adds an entry without looking for an equal key. A duplicate goes to the head of its bucket and
// hides the older one from lookups. The hash must be the one obx_hash_string gives for the key, or
// lookups will miss the entry.
obx_hash_entry *obx_hash_insert(obx_hash_table *table, const char *key, std::uint32_t hash) {
  // A null entry asks newfunc to allocate. The string, hash and link are filled in afterwards, so
  // newfunc need not set them.
  obx_hash_entry *entry = table->newfunc(nullptr, table, key);
  if (entry == nullptr)
    return nullptr;
  entry->string = key;
  entry->hash = hash;
  obx_hash_entry **slot = &table->table[hash % table->size];
  entry->next = *slot;
  *slot = entry;
  ++table->count;
  // Grows once the table is more than three quarters full: with 4051 buckets the limit is 3038, so
  // the 3039th entry triggers it. The 64-bit product keeps large sizes from overflowing.
  if (!table->frozen && table->count > std::uint64_t{table->size} * 3 / 4)
    grow(table);
  return entry;
}

// Swaps nw into old's place in the chain. Only the link leading to old is rewritten, so nw must
// already carry old's next pointer and hash; otherwise the rest of the chain is lost or nw cannot
// be found. An old entry that is not in the table aborts.
void obx_hash_replace(obx_hash_table *table, obx_hash_entry *old, obx_hash_entry *nw) {
  for (obx_hash_entry **slot = &table->table[old->hash % table->size]; *slot != nullptr; slot = &(*slot)->next)
    if (*slot == old) {
      *slot = nw;
      return;
    }
  _obx_abort("hash", 558, "obx_hash_replace");
}

void *obx_hash_allocate(obx_hash_table *table, unsigned int size) {
  void *block = kest::objalloc_alloc(table->memory, size);
  // A null block for a request of zero bytes is not reported as an error.
  if (block == nullptr && size != 0)
    obx_set_error(obx_error_no_memory);
  return block;
}

// Allocates only when given no entry. A derived newfunc allocates its own larger entry and passes
// it down, as strtab_hash_newfunc does, so the base part must sit at the start of the derived
// type.
obx_hash_entry *obx_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(obx_hash_entry)));
  return entry;
}

namespace {

// Visits entries bucket by bucket until function answers false.
void visit_entries(obx_hash_table *table, obx_boolean (*function)(obx_hash_entry *, void *), void *info) {
  for (unsigned int i = 0; i < table->size; ++i)
    for (obx_hash_entry *entry = table->table[i]; entry != nullptr; entry = entry->next)
      if (!function(entry, info))
        return;
}

}  // namespace

void obx_hash_traverse(obx_hash_table *table, obx_boolean (*function)(obx_hash_entry *, void *), void *info) {
  // Keeps insertions made by the callback from growing the table, which would move entries to
  // other buckets in the middle of the walk.
  table->frozen = 1;
  visit_entries(table, function, info);
  table->frozen = 0;
}

// Picks the smallest listed size that is at least n, so 1000 gives 1021; anything above 32749
// gives 32749. Returns the size actually chosen.
unsigned int obx_hash_set_default_size(unsigned int n) {
  unsigned int chosen = default_sizes[std::size(default_sizes) - 1];
  for (unsigned int size : default_sizes)
    if (size >= n) {
      chosen = size;
      break;
    }
  obx_default_hash_table_size = chosen;
  return chosen;
}

// ---------------------------------------------------------------- string tables

namespace {

// Marks an entry that has no offset yet, and is also what _obx_stringtab_add returns on failure.
constexpr obx_size_type NOT_PLACED = static_cast<obx_size_type>(-1);

obx_strtab_hash *stringtab_init(obx_boolean xcoff) {
  auto *table = static_cast<obx_strtab_hash *>(obx_malloc(sizeof(obx_strtab_hash)));
  if (table == nullptr)
    return nullptr;
  if (!obx_hash_table_init(&table->table, strtab_hash_newfunc, sizeof(strtab_hash_entry))) {
    std::free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->xcoff = xcoff;
  return table;
}

// A fresh entry that no lookup finds, keyed by string or by a copy of it.
strtab_hash_entry *unhashed_entry(obx_strtab_hash *table, const char *string, obx_boolean copy) {
  auto *entry = reinterpret_cast<strtab_hash_entry *>(strtab_hash_newfunc(nullptr, &table->table, string));
  if (entry == nullptr)
    return nullptr;
  if (copy) {
    std::size_t length = std::strlen(string) + 1;
    auto *kept = static_cast<char *>(obx_hash_allocate(&table->table, static_cast<unsigned int>(length)));
    if (kept == nullptr)
      return nullptr;
    std::memcpy(kept, string, length);
    string = kept;
  }
  entry->root.string = string;
  // The entry is not linked into a bucket, so the hash is just a filler and the table's count does
  // not change. It is reached only through the insertion list.
  entry->root.hash = 0;
  entry->root.next = nullptr;
  return entry;
}

}  // namespace

obx_hash_entry *strtab_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(strtab_hash_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = obx_hash_newfunc(entry, table, string);
  auto *ret = reinterpret_cast<strtab_hash_entry *>(entry);
  ret->index = NOT_PLACED;
  // This link gives insertion order and is separate from root.next, which chains a bucket. Growing
  // the table rewrites only the bucket links, so the output order survives.
  ret->next = nullptr;
  return entry;
}

obx_strtab_hash *_obx_stringtab_init() { return stringtab_init(FALSE); }

obx_strtab_hash *_obx_xcoff_stringtab_init() { return stringtab_init(TRUE); }

// Returns the string's byte offset. With hash set, a string added that way before gets its earlier
// offset back and takes no more room; without it, the string is always appended, even if an equal
// one exists.
obx_size_type _obx_stringtab_add(obx_strtab_hash *table, const char *string, obx_boolean hash, obx_boolean copy) {
  strtab_hash_entry *entry;
  if (hash) {
    entry = reinterpret_cast<strtab_hash_entry *>(obx_hash_lookup(&table->table, string, TRUE, copy));
    if (entry == nullptr)
      return NOT_PLACED;
    // A placed index means the lookup found an old entry; a new one still holds NOT_PLACED from
    // its newfunc.
    if (entry->index != NOT_PLACED)
      return entry->index;
  } else {
    entry = unhashed_entry(table, string, copy);
    if (entry == nullptr)
      return NOT_PLACED;
  }
  obx_size_type length = static_cast<obx_size_type>(std::strlen(string)) + 1;
  entry->index = table->size;
  table->size += length;
  if (table->xcoff) {
    // The offset points past the two-byte length prefix, at the text. Adding "ab" and then "c"
    // gives offsets 2 and 7 and a size of 9; without prefixes they would be 0 and 3 with a size of
    // 5.
    entry->index += 2;
    table->size += 2;
  }
  if (table->first == nullptr)
    table->first = entry;
  else
    table->last->next = entry;
  table->last = entry;
  return entry->index;
}

// The number of bytes _obx_stringtab_emit writes for the strings added so far, terminators and
// prefixes included.
obx_size_type _obx_stringtab_size(obx_strtab_hash *table) { return table->size; }

// Writes strings in insertion order, which is what makes the offsets handed out earlier correct. A
// short write stops it at once, leaving the output partly written.
obx_boolean _obx_stringtab_emit(obx *abx, obx_strtab_hash *table) {
  for (strtab_hash_entry *entry = table->first; entry != nullptr; entry = entry->next) {
    const char *string = entry->root.string;
    obx_size_type length = static_cast<obx_size_type>(std::strlen(string)) + 1;
    if (table->xcoff) {
      obx_byte prefix[2];
      // The stored length counts the terminating null, so "ab" is written with a prefix of 3.
      obx_put_16(abx, length, prefix);
      if (obx_bwrite(prefix, 2, abx) != 2)
        return FALSE;
    }
    if (obx_bwrite(string, length, abx) != length)
      return FALSE;
  }
  return TRUE;
}

void _obx_stringtab_free(obx_strtab_hash *table) {
  // The arena goes first because its pointer is held in the table structure, which is a separate
  // heap block.
  obx_hash_table_free(&table->table);
  std::free(table);
}

}  // namespace obxlib
