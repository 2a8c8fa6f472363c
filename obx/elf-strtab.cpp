// The ELF string table: strings entered once and reference-counted while the
// layout is open, then laid out with tails of longer strings sharing their
// bytes.
#include "elf-strtab.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

constexpr obx_size_type initial_capacity = 64;

obx_hash_entry *elf_strtab_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(elf_strtab_hash_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = obx_hash_newfunc(entry, table, string);
  auto *ret = reinterpret_cast<elf_strtab_hash_entry *>(entry);
  ret->len = 0;
  ret->refcount = 0;
  ret->u.index = elf_strtab_failed;
  return entry;
}

// The entry of a string index, or null (after the assertion at line) for
// an index the table never gave out.
elf_strtab_hash_entry *entry_at(elf_strtab_hash *table, obx_size_type index, int line) {
  if (index >= table->size) {
    obx_assert("elf-strtab", line);
    return nullptr;
  }
  return table->array[index];
}

// Orders strings by their reversed text, a shorter one before the strings
// it ends: so each string stands just before those it is a tail of.
bool strrev_less(const elf_strtab_hash_entry *a, const elf_strtab_hash_entry *b) {
  const auto *s1 = reinterpret_cast<const unsigned char *>(a->root.string) + a->len;
  const auto *s2 = reinterpret_cast<const unsigned char *>(b->root.string) + b->len;
  int common = std::min(a->len, b->len);
  for (int i = 0; i < common; ++i) {
    int c1 = *--s1;
    int c2 = *--s2;
    if (c1 != c2)
      return c1 < c2;
  }
  return a->len < b->len;
}

// A string to sort with its last eight bytes packed, the last one highest
// and zeros past the start of a shorter string: keys that differ order the
// strings as strrev_less does (no string holds a NUL), so the sort compares
// texts only where the keys are equal and walks no strings for the rest.
struct sort_item {
  std::uint64_t key;
  elf_strtab_hash_entry *entry;
};

std::uint64_t reversed_key(const elf_strtab_hash_entry *entry) {
  const auto *end = reinterpret_cast<const unsigned char *>(entry->root.string) + entry->len;
  int bytes = std::min(entry->len, 8);
  std::uint64_t key = 0;
  for (int i = 0; i < 8; ++i)
    key = key << 8 | (i < bytes ? end[-1 - i] : 0u);
  return key;
}

bool sort_item_less(const sort_item &a, const sort_item &b) {
  return a.key != b.key ? a.key < b.key : strrev_less(a.entry, b.entry);
}

// Marks every string that ends a longer referenced one as its suffix; entries
// hold their lengths without the NUL on entry and with it on exit.
void merge_suffixes(sort_item *sorted, std::size_t count) {
  if (count == 0)
    return;
  for (std::size_t i = 0; i < count; ++i)
    sorted[i].key = reversed_key(sorted[i].entry);
  std::sort(sorted, sorted + count, sort_item_less);
  elf_strtab_hash_entry *container = sorted[count - 1].entry;
  ++container->len;
  for (std::size_t i = count - 1; i-- > 0;) {
    elf_strtab_hash_entry *entry = sorted[i].entry;
    ++entry->len;
    int text = entry->len - 1;
    if (entry->len < container->len &&
        std::memcmp(entry->root.string, container->root.string + (container->len - 1 - text),
                    static_cast<std::size_t>(text)) == 0) {
      entry->u.suffix = container;
      entry->len = -entry->len;
    } else {
      container = entry;
    }
  }
}

}  // namespace

elf_strtab_hash *_obx_elf_strtab_init() {
  auto *table = static_cast<elf_strtab_hash *>(obx_malloc(sizeof(elf_strtab_hash)));
  if (table == nullptr)
    return nullptr;
  if (!obx_hash_table_init(&table->table, elf_strtab_hash_newfunc, sizeof(elf_strtab_hash_entry))) {
    std::free(table);
    return nullptr;
  }
  table->size = 1;
  table->alloced = initial_capacity;
  table->sec_size = 0;
  table->array = static_cast<elf_strtab_hash_entry **>(obx_malloc2(initial_capacity, sizeof(elf_strtab_hash_entry *)));
  if (table->array == nullptr) {
    obx_hash_table_free(&table->table);
    std::free(table);
    return nullptr;
  }
  table->array[0] = nullptr;
  return table;
}

void _obx_elf_strtab_free(elf_strtab_hash *table) {
  obx_hash_table_free(&table->table);
  std::free(table->array);
  std::free(table);
}

obx_size_type _obx_elf_strtab_add(elf_strtab_hash *table, const char *string, obx_boolean copy) {
  if (*string == '\0')
    return 0;
  if (table->sec_size != 0)
    obx_assert("elf-strtab", 152);
  auto *entry = reinterpret_cast<elf_strtab_hash_entry *>(obx_hash_lookup(&table->table, string, TRUE, copy));
  if (entry == nullptr)
    return elf_strtab_failed;
  if (entry->len == 0) {
    std::size_t length = std::strlen(string) + 1;
    if (length >= 0x7fffffffu)
      obx_assert("elf-strtab", 164);
    // A failed enlargement keeps the table as it was and the entry new.
    if (table->size == table->alloced) {
      obx_size_type grown;
      if (!_obx_checked_product(table->alloced, 2, &grown))
        return elf_strtab_failed;
      void *array = obx_realloc2(table->array, grown, sizeof(elf_strtab_hash_entry *));
      if (array == nullptr)
        return elf_strtab_failed;
      table->array = static_cast<elf_strtab_hash_entry **>(array);
      table->alloced = grown;
    }
    entry->len = static_cast<int>(length);
    entry->u.index = table->size++;
    table->array[entry->u.index] = entry;
  }
  ++entry->refcount;
  return entry->u.index;
}

void _obx_elf_strtab_addref(elf_strtab_hash *table, obx_size_type index) {
  if (index == 0 || index == elf_strtab_failed)
    return;
  if (table->sec_size != 0)
    obx_assert("elf-strtab", 185);
  if (elf_strtab_hash_entry *entry = entry_at(table, index, 186))
    ++entry->refcount;
}

void _obx_elf_strtab_delref(elf_strtab_hash *table, obx_size_type index) {
  if (index == 0 || index == elf_strtab_failed)
    return;
  if (table->sec_size != 0)
    obx_assert("elf-strtab", 195);
  elf_strtab_hash_entry *entry = entry_at(table, index, 196);
  if (entry == nullptr)
    return;
  if (entry->refcount == 0)
    obx_assert("elf-strtab", 197);
  else
    --entry->refcount;
}

void _obx_elf_strtab_clear_all_refs(elf_strtab_hash *table) {
  for (obx_size_type i = 1; i < table->size; ++i)
    table->array[i]->refcount = 0;
}

obx_size_type _obx_elf_strtab_size(elf_strtab_hash *table) {
  return table->sec_size != 0 ? table->sec_size : table->size;
}

obx_size_type _obx_elf_strtab_offset(elf_strtab_hash *table, obx_size_type index) {
  if (index == 0)
    return 0;
  elf_strtab_hash_entry *entry = entry_at(table, index, 223);
  if (entry == nullptr)
    return 0;
  if (table->sec_size == 0)
    obx_assert("elf-strtab", 224);
  if (entry->refcount == 0)
    obx_assert("elf-strtab", 226);
  else
    --entry->refcount;
  return entry->u.index;
}

obx_boolean _obx_elf_strtab_emit(obx *abx, elf_strtab_hash *table) {
  if (obx_bwrite("", 1, abx) != 1)
    return FALSE;
  obx_size_type written = 1;
  for (obx_size_type i = 1; i < table->size; ++i) {
    const elf_strtab_hash_entry *entry = table->array[i];
    if (entry->refcount != 0)
      obx_assert("elf-strtab", 244);
    if (entry->len <= 0)
      continue;
    auto length = static_cast<obx_size_type>(entry->len);
    if (obx_bwrite(entry->root.string, length, abx) != length)
      return FALSE;
    written += length;
  }
  if (written != table->sec_size)
    obx_assert("elf-strtab", 256);
  return TRUE;
}

void _obx_elf_strtab_finalize(elf_strtab_hash *table) {
  auto *sorted = static_cast<sort_item *>(obx_malloc2(table->size, sizeof(sort_item)));
  std::size_t count = 0;
  for (obx_size_type i = 1; i < table->size; ++i) {
    elf_strtab_hash_entry *entry = table->array[i];
    if (entry->refcount == 0)
      entry->len = 0;
    else if (sorted != nullptr) {
      --entry->len;
      sorted[count++].entry = entry;
    }
  }
  // Without memory for the sort the table is laid out unmerged.
  if (sorted != nullptr)
    merge_suffixes(sorted, count);
  std::free(sorted);

  obx_size_type offset = 1;
  for (obx_size_type i = 1; i < table->size; ++i) {
    elf_strtab_hash_entry *entry = table->array[i];
    if (entry->refcount != 0 && entry->len > 0) {
      entry->u.index = offset;
      offset += static_cast<obx_size_type>(entry->len);
    }
  }
  table->sec_size = offset;
  for (obx_size_type i = 1; i < table->size; ++i) {
    elf_strtab_hash_entry *entry = table->array[i];
    if (entry->refcount != 0 && entry->len < 0) {
      const elf_strtab_hash_entry *container = entry->u.suffix;
      entry->u.index = container->u.index + static_cast<obx_size_type>(container->len + entry->len);
    }
  }
}

}  // namespace obxlib
