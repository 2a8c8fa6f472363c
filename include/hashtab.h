// An open-addressing hash table of pointers with double hashing.  Sizes are
// primes from a fixed list; the table grows when three quarters full.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest {

using hashval_t = std::uint32_t;

using htab_hash = hashval_t (*)(const void *element);
// Stored element, looked-up element: non-zero when equal.
using htab_eq = int (*)(const void *stored, const void *looked_up);
using htab_del = void (*)(void *element);
// Answers 0 to stop a traversal.
using htab_trav = int (*)(void **slot, void *info);
using htab_alloc = void *(*)(std::size_t count, std::size_t size);
using htab_free = void (*)(void *block);
using htab_alloc_with_arg = void *(*)(void *arg, std::size_t count, std::size_t size);
using htab_free_with_arg = void (*)(void *arg, void *block);

// Slot values besides elements.
inline void *const HTAB_EMPTY_ENTRY = nullptr;
// Since null and address 1 have meanings of their own, neither can be stored as an element. A
// removed element leaves this mark instead of null because null ends a probe, and elements placed
// further along the same probe path would no longer be found.
inline void *const HTAB_DELETED_ENTRY = reinterpret_cast<void *>(std::uintptr_t{1});

struct htab {
  htab_hash hash_f;
  htab_eq eq_f;
  htab_del del_f;
  void **entries;
  std::size_t size;
  // The live count is therefore n_elements - n_deleted: 10 with 3 deleted leaves 7.
  std::size_t n_elements; // live plus deleted
  std::size_t n_deleted;
  unsigned int searches;
  unsigned int collisions;
  // Allocators come in two forms, this pair and the pair that also takes alloc_arg. A block has to
  // go back through the partner of the function that supplied it.
  htab_alloc alloc_f;
  htab_free free_f;
  void *alloc_arg;
  htab_alloc_with_arg alloc_with_arg_f;
  htab_free_with_arg free_with_arg_f;
  // Tied to size, which is a prime from the list, so the two have to change together.
  unsigned int size_prime_index;
};
using htab_t = htab *;

enum insert_option { NO_INSERT = 0, INSERT = 1 };

unsigned int higher_prime_index(unsigned long n);

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f);
// Here the allocator functions receive alloc_arg as their first argument, which lets a table draw
// its memory from a caller's pool without global state.
htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                            htab_free_with_arg free_with_arg_f);
void htab_set_functions_ex(htab_t table, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                           htab_free_with_arg free_with_arg_f);
htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);

void htab_delete(htab_t table);
void htab_empty(htab_t table);

void *htab_find(htab_t table, const void *element);
// The hash has to be the value hash_f gives for an equal stored element. Slots keep only pointers,
// so a resize must compute hashes anew through hash_f, and an element filed under another value
// would then be lost to lookups.
void *htab_find_with_hash(htab_t table, const void *element, hashval_t hash);
// The result points into the entries array, not at an element, so it goes stale once an insertion
// makes the table grow.
void **htab_find_slot(htab_t table, const void *element, insert_option insert);
void **htab_find_slot_with_hash(htab_t table, const void *element, hashval_t hash,
                                insert_option insert);
void htab_remove_elt(htab_t table, const void *element);
void htab_remove_elt_with_hash(htab_t table, const void *element, hashval_t hash);
// The slot must belong to this table's current entries array, as one just obtained from
// htab_find_slot or handed to a traversal callback does.
void htab_clear_slot(htab_t table, void **slot);

void htab_traverse_noresize(htab_t table, htab_trav callback, void *info);
void htab_traverse(htab_t table, htab_trav callback, void *info);

std::size_t htab_size(htab_t table);
std::size_t htab_elements(htab_t table);
double htab_collisions(htab_t table);

hashval_t htab_hash_string(const void *string);
hashval_t hash_pointer(const void *p);
// Compares addresses, not contents, and so pairs with hash_pointer: elements that compare equal
// must also hash equal.
int eq_pointer(const void *a, const void *b);
// Passing one call's result as the next call's initial hashes several pieces into one value; the
// order of the pieces matters.
hashval_t iterative_hash(const void *data, std::size_t length, hashval_t initial);

} // namespace kest
