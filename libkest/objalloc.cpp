// The arena: chunks of small blocks, and chunks that each hold one big block.
#include "objalloc.h"

#include <cstdint>
#include <cstdlib>

namespace kest {

namespace {

// A null current_ptr marks a chunk of small blocks. A big chunk instead records where the arena's
// small allocation stood when it was made, which later tells its age relative to small blocks.
objalloc_chunk *new_chunk(std::size_t size, objalloc_chunk *next, char *current_ptr) {
  auto *chunk = static_cast<objalloc_chunk *>(std::malloc(size));
  if (chunk != nullptr) {
    chunk->next = next;
    chunk->current_ptr = current_ptr;
  }
  return chunk;
}

char *chunk_start(objalloc_chunk *chunk) { return reinterpret_cast<char *>(chunk); }
char *chunk_data(objalloc_chunk *chunk) { return chunk_start(chunk) + OBJALLOC_CHUNK_HEADER_SIZE; }
// Valid for small chunks only, as big ones have a size of their own.
char *small_chunk_end(objalloc_chunk *chunk) { return chunk_start(chunk) + OBJALLOC_CHUNK_SIZE; }
bool is_small(const objalloc_chunk *chunk) { return chunk->current_ptr == nullptr; }
// Blocks are compared across separate host allocations, so by address.
std::uintptr_t addr(const char *p) { return reinterpret_cast<std::uintptr_t>(p); }

void make_current(objalloc *arena, objalloc_chunk *chunk) {
  arena->current_ptr = chunk_data(chunk);
  arena->current_space = OBJALLOC_CHUNK_USABLE;
}

// The caller must have checked that rounded fits into current_space; otherwise the subtraction
// would wrap.
void *bump(objalloc *arena, std::size_t rounded) {
  char *block = arena->current_ptr;
  arena->current_ptr += rounded;
  arena->current_space -= rounded;
  return block;
}

} // namespace

objalloc *objalloc_create() {
  auto *arena = static_cast<objalloc *>(std::malloc(sizeof(objalloc)));
  if (arena == nullptr)
    return nullptr;
  // The arena starts with a small chunk, so the list has one at its oldest end; free_back_to_big
  // relies on finding it.
  arena->chunks = new_chunk(OBJALLOC_CHUNK_SIZE, nullptr, nullptr);
  if (arena->chunks == nullptr) {
    std::free(arena);
    return nullptr;
  }
  make_current(arena, arena->chunks);
  return arena;
}

void *_objalloc_alloc(objalloc *arena, std::size_t size) {
  // An empty request still takes up room, so it gets an address of its own.
  if (size == 0)
    size = 1;
  if (size > SIZE_MAX - (OBJALLOC_ALIGN - 1))
    return nullptr;
  // Rounds up to the alignment, which must be a power of two for the mask to work: with 8, a size
  // of 13 becomes 20 & ~7 = 16.
  std::size_t rounded = (size + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  if (rounded <= arena->current_space)
    return bump(arena, rounded);
  if (rounded >= OBJALLOC_BIG_REQUEST) {
    if (rounded > SIZE_MAX - OBJALLOC_CHUNK_HEADER_SIZE)
      return nullptr;
    // The big block gets its own chunk while the current small chunk stays in use, with its
    // remaining space intact.
    objalloc_chunk *chunk =
        new_chunk(OBJALLOC_CHUNK_HEADER_SIZE + rounded, arena->chunks, arena->current_ptr);
    if (chunk == nullptr)
      return nullptr;
    arena->chunks = chunk;
    return chunk_data(chunk);
  }
  // What is left of the previous small chunk is given up, as only the newest small chunk is
  // allocated from.
  objalloc_chunk *chunk = new_chunk(OBJALLOC_CHUNK_SIZE, arena->chunks, nullptr);
  if (chunk == nullptr)
    return nullptr;
  arena->chunks = chunk;
  make_current(arena, chunk);
  return bump(arena, rounded);
}

void objalloc_free(objalloc *arena) {
  for (objalloc_chunk *chunk = arena->chunks; chunk != nullptr;) {
    // Read before the chunk is released.
    objalloc_chunk *next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  std::free(arena);
}

namespace {

// The block lies in small chunk `owner`; `small` is the oldest small chunk
// newer than it, or null.  Everything from `small` up was made after the
// block; below it only big chunks made while `owner` was current remain,
// and those whose remembered pointer lies beyond the block go too.
void free_back_to_small(objalloc *arena, char *block, objalloc_chunk *owner,
                        objalloc_chunk *small) {
  objalloc_chunk *newest = nullptr;
  // Points at the place where the next kept chunk is linked, so the survivors keep their order.
  objalloc_chunk **link = &newest;
  for (objalloc_chunk *chunk = arena->chunks; chunk != owner;) {
    objalloc_chunk *next = chunk->next;
    if (small != nullptr) {
      // `small` itself is freed too; clearing the variable switches the following rounds to the
      // pointer comparison.
      if (chunk == small)
        small = nullptr;
      std::free(chunk);
    } else if (addr(chunk->current_ptr) > addr(block)) {
      // A big chunk made just before the block remembers exactly the block's address and is kept;
      // one made later remembers a higher one, as the block moved the pointer on.
      std::free(chunk);
    } else {
      *link = chunk;
      link = &chunk->next;
    }
    chunk = next;
  }
  *link = owner;
  arena->chunks = newest;
  // The block's own space is reused along with everything after it.
  arena->current_ptr = block;
  arena->current_space = static_cast<std::size_t>(small_chunk_end(owner) - block);
}

void free_back_to_big(objalloc *arena, objalloc_chunk *owner) {
  objalloc_chunk *older = owner->next;
  // Taken out before the loop frees the owner.
  char *resume = owner->current_ptr;
  for (objalloc_chunk *chunk = arena->chunks; chunk != older;) {
    objalloc_chunk *next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  arena->chunks = older;
  // Newer small chunks are gone, so the first small one found is the chunk that was current when
  // the big block was made, and resume lies within it.
  objalloc_chunk *current = older;
  while (!is_small(current))
    current = current->next;
  arena->current_ptr = resume;
  arena->current_space = static_cast<std::size_t>(small_chunk_end(current) - resume);
}

} // namespace

// Releases the block and everything allocated after it. The walk runs from newest to oldest, so
// `small` ends up as the oldest small chunk newer than the owner.
void objalloc_free_block(objalloc *arena, void *block) {
  char *b = static_cast<char *>(block);
  objalloc_chunk *small = nullptr;
  for (objalloc_chunk *chunk = arena->chunks; chunk != nullptr; chunk = chunk->next) {
    if (is_small(chunk)) {
      if (addr(b) > addr(chunk_start(chunk)) && addr(b) < addr(small_chunk_end(chunk)))
        return free_back_to_small(arena, b, chunk, small);
      // A big chunk holds a single block, so only its exact start matches.
      small = chunk;
    } else if (b == chunk_data(chunk)) {
      return free_back_to_big(arena, chunk);
    }
  }
  // The pointer belongs to no chunk of this arena, and there is no state to go back to.
  std::abort();
}

} // namespace kest
