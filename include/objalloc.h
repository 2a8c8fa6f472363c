// An arena: small blocks are carved from large chunks, everything is freed at
// once, or a block is freed together with every block allocated after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kest {

inline constexpr std::size_t OBJALLOC_ALIGN = 8;

// Header at the start of every chunk.  current_ptr is null for a chunk of
// small blocks; a chunk holding one big block remembers the arena's
// current_ptr from when the block was made.
struct objalloc_chunk {
  objalloc_chunk *next;
  char *current_ptr;
};

inline constexpr std::size_t OBJALLOC_CHUNK_HEADER_SIZE =
    (sizeof(objalloc_chunk) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
inline constexpr std::size_t OBJALLOC_CHUNK_USABLE = 4056;
inline constexpr std::size_t OBJALLOC_CHUNK_SIZE =
    OBJALLOC_CHUNK_HEADER_SIZE + OBJALLOC_CHUNK_USABLE;
// Requests of this size or more (after rounding) get a chunk of their own.
inline constexpr std::size_t OBJALLOC_BIG_REQUEST = 512;

struct objalloc {
  char *current_ptr;
  std::size_t current_space;
  objalloc_chunk *chunks;
};

objalloc *objalloc_create();
void *_objalloc_alloc(objalloc *arena, std::size_t size);
void objalloc_free(objalloc *arena);
void objalloc_free_block(objalloc *arena, void *block);

// The fast path: bump inside the current chunk, else the full allocator.
// A size whose rounding overflows is refused with null.
inline void *objalloc_alloc(objalloc *arena, std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - (OBJALLOC_ALIGN - 1))
    return nullptr;
  std::size_t rounded = ((size == 0 ? 1 : size) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  if (rounded > arena->current_space)
    return _objalloc_alloc(arena, size);
  char *block = arena->current_ptr;
  arena->current_ptr += rounded;
  arena->current_space -= rounded;
  return block;
}

} // namespace kest
