// The arena: where blocks come from, and what freeing back to a block keeps.
#include <gtest/gtest.h>

#include "objalloc.h"

#include <cstdint>

// A huge request must come back as null, not stop at the sanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace kest;

// Counts ordinary chunks and those made for a single big block alike; both hang on the same list,
// newest first.
int chunk_count(const objalloc *arena) {
  int count = 0;
  for (const objalloc_chunk *c = arena->chunks; c != nullptr; c = c->next)
    count++;
  return count;
}

char *at(void *block) { return static_cast<char *>(block); }

class Arena : public testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so each one starts with a fresh arena.
  objalloc *arena = objalloc_create();
  void TearDown() override { objalloc_free(arena); }

  // Leaves fewer than `left` bytes in the current chunk.
  void fill_until_below(std::size_t left) {
    // The space is a multiple of 8 and shrinks by 8 each time, so a limit of 512 leaves 504 bytes.
    // The limit must not be zero, or the loop would never end.
    while (arena->current_space >= left)
      ASSERT_NE(objalloc_alloc(arena, 8), nullptr);
  }
};

TEST_F(Arena, FreshArenaOffersTheUsableChunk) {
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->current_space, 4056u);
  EXPECT_EQ(arena->current_ptr, at(arena->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_EQ(OBJALLOC_CHUNK_SIZE, OBJALLOC_CHUNK_HEADER_SIZE + 4056);
  EXPECT_EQ(OBJALLOC_CHUNK_HEADER_SIZE % 8, 0u);
}

TEST_F(Arena, SmallBlocksAreRoundedToEightAndPacked) {
  // Even a request for 0 bytes takes 8, so two blocks never share an address.
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 16, 100};
  const std::size_t rounded[] = {8, 8, 8, 8, 16, 16, 104};
  char *expected = arena->current_ptr;
  for (std::size_t i = 0; i < std::size(sizes); i++) {
    EXPECT_EQ(objalloc_alloc(arena, sizes[i]), expected) << sizes[i];
    expected += rounded[i];
  }
  EXPECT_EQ(at(_objalloc_alloc(arena, 0)), expected);
  EXPECT_EQ(arena->current_ptr, expected + 8);
}

// 507 times 8 is 4056, exactly the usable space, so the next block must open a second chunk.
TEST_F(Arena, FiveHundredSevenEightByteBlocksFitOneChunk) {
  char *first = at(objalloc_alloc(arena, 8));
  for (int i = 1; i < 507; i++)
    ASSERT_EQ(at(objalloc_alloc(arena, 8)), first + 8 * i);
  EXPECT_EQ(arena->current_space, 0u);
  EXPECT_EQ(chunk_count(arena), 1);
  char *next = at(objalloc_alloc(arena, 8));
  EXPECT_EQ(chunk_count(arena), 2);
  EXPECT_EQ(next, at(arena->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
}

// With 504 bytes left, 512 does not fit. The block gets a chunk that records where the arena
// stood, and small blocks go on in the old chunk.
TEST_F(Arena, BigRequestWithoutRoomGetsItsOwnChunk) {
  fill_until_below(512);
  char *ptr = arena->current_ptr;
  std::size_t space = arena->current_space;
  char *big = at(objalloc_alloc(arena, 512));
  EXPECT_EQ(big, at(arena->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_EQ(arena->chunks->current_ptr, ptr);
  EXPECT_EQ(arena->current_ptr, ptr);
  EXPECT_EQ(arena->current_space, space);
  big[511] = 1;
}

// Below the big size a lack of room abandons the rest of the chunk. The null current_ptr marks an
// ordinary chunk, as opposed to one made for a big block.
TEST_F(Arena, SmallRequestWithoutRoomStartsANewChunk) {
  fill_until_below(504);
  char *ptr = arena->current_ptr;
  char *block = at(objalloc_alloc(arena, 504));
  EXPECT_EQ(arena->chunks->current_ptr, nullptr);
  EXPECT_EQ(block, at(arena->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_NE(arena->current_ptr, ptr);
  EXPECT_EQ(arena->current_space, 4056u - 504);
}

// Size alone does not earn a separate chunk; the lack of room does.
TEST_F(Arena, BigRequestWithRoomIsCarvedFromTheCurrentChunk) {
  char *ptr = arena->current_ptr;
  EXPECT_EQ(objalloc_alloc(arena, 512), ptr);
  EXPECT_EQ(chunk_count(arena), 1);
}

TEST_F(Arena, SizesWhoseRoundingOrHeaderOverflowsAreRefused) {
  char *ptr = arena->current_ptr;
  // SIZE_MAX and SIZE_MAX - 3 wrap while being rounded up to 8. The next two survive the rounding
  // but wrap once the chunk header is added. The last overflows nowhere and has to be refused by
  // the system allocator.
  for (std::size_t size : {SIZE_MAX, SIZE_MAX - 3, SIZE_MAX - 8, SIZE_MAX - 20,
                           std::size_t{1} << 62}) {
    EXPECT_EQ(objalloc_alloc(arena, size), nullptr) << size;
    EXPECT_EQ(_objalloc_alloc(arena, size), nullptr) << size;
  }
  EXPECT_EQ(arena->current_ptr, ptr);
  EXPECT_EQ(chunk_count(arena), 1);
}

TEST_F(Arena, FreeingAnEarlyBlockDropsLaterChunks) {
  objalloc_alloc(arena, 16);
  char *block = at(objalloc_alloc(arena, 24));
  // The first 40 bytes leave room for 502 of the 1521 blocks; two further chunks take 507 each and
  // a fourth the last 5. The block of 5000 bytes makes the fifth chunk.
  for (int i = 0; i < 3 * 507; i++)
    objalloc_alloc(arena, 8);
  objalloc_alloc(arena, 5000);
  ASSERT_EQ(chunk_count(arena), 5);
  objalloc_free_block(arena, block);
  EXPECT_EQ(chunk_count(arena), 1);
  EXPECT_EQ(objalloc_alloc(arena, 8), block);
  EXPECT_EQ(arena->current_space, 4056u - 16 - 8);
}

TEST_F(Arena, FreeingInTheCurrentChunkKeepsBigBlocksMadeBefore) {
  // Leaves 592 bytes, so the blocks of 600, 700 and 800 bytes each get a chunk of their own.
  fill_until_below(600);
  char *kept_big = at(objalloc_alloc(arena, 600));
  char *block = at(objalloc_alloc(arena, 8));
  objalloc_alloc(arena, 700);
  objalloc_alloc(arena, 8);
  objalloc_alloc(arena, 800);
  ASSERT_EQ(chunk_count(arena), 4);
  objalloc_free_block(arena, block);
  // The chunk of kept_big recorded a position equal to block, so it is older and stays. The other
  // two recorded later positions and go.
  EXPECT_EQ(chunk_count(arena), 2);
  EXPECT_EQ(at(arena->chunks) + OBJALLOC_CHUNK_HEADER_SIZE, kept_big);
  EXPECT_EQ(arena->current_ptr, block);
  // Touches the last byte, so that a sanitizer would report the block if it had been freed.
  kept_big[599] = 1;
}

TEST_F(Arena, FreeingABigBlockResumesWhereItWasMade) {
  fill_until_below(512);
  char *resume = arena->current_ptr;
  std::size_t space = arena->current_space;
  char *big = at(objalloc_alloc(arena, 1000));
  // 63 blocks fill the 504 bytes left, 507 fill a new chunk and 30 start another, where the 3000
  // bytes still fit. With the big one that makes four chunks.
  for (int i = 0; i < 600; i++)
    objalloc_alloc(arena, 8);
  objalloc_alloc(arena, 3000);
  ASSERT_EQ(chunk_count(arena), 4);
  objalloc_free_block(arena, big);
  EXPECT_EQ(chunk_count(arena), 1);
  // The position comes from the record in the big block's chunk, so the small blocks made after it
  // in the older chunk are released too.
  EXPECT_EQ(arena->current_ptr, resume);
  EXPECT_EQ(arena->current_space, space);
  EXPECT_EQ(objalloc_alloc(arena, 8), resume);
}

TEST_F(Arena, FreeingTheFirstBlockEmptiesTheArena) {
  char *first = at(objalloc_alloc(arena, 8));
  objalloc_alloc(arena, 5000);
  objalloc_free_block(arena, first);
  EXPECT_EQ(chunk_count(arena), 1);
  EXPECT_EQ(arena->current_space, 4056u);
}

// Three addresses are refused: one outside the arena, one inside a big block but not at its start,
// and the header of the first chunk, which lies before its usable bytes.
TEST_F(Arena, ForeignBlockAborts) {
  int outside = 0;
  char *big = at(objalloc_alloc(arena, 5000));
  EXPECT_DEATH(objalloc_free_block(arena, &outside), "");
  EXPECT_DEATH(objalloc_free_block(arena, big + 8), "");
  EXPECT_DEATH(objalloc_free_block(arena, at(arena->chunks->next)), "");
}

} // namespace
