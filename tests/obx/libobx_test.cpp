// Heap allocation with overflow refusals, byte-order access, bit fields,
// LEB128 numbers and the small generic helpers.
#include <gtest/gtest.h>

#include "libobx.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

TEST(Heap, ProductsThatOverflowAreRefused) {
  struct product_case {
    obx_size_type count, size;
    bool refused;
  };
  // The limit is 32 bits: 0xFFFF x 0xFFFF is 0xFFFE0001 and fits, while each refused row comes to
  // exactly 2^32, the smallest product that does not.
  const product_case cases[] = {
      {0x10000, 0x10000, true}, {0xFFFF, 0xFFFF, false}, {0x10000, 0xFFFF, false},
      {1, 0xFFFFFFFF, false},   {2, 0x80000000, true},   {0x100000, 0x1000, true},
  };
  for (const product_case &c : cases) {
    // Cleared for each row, because an accepted product must leave the error untouched and the
    // mark of a refused row before it would be read here instead.
    obx_set_error(obx_error_no_error);
    obx_size_type product = 0;
    EXPECT_EQ(_obx_checked_product(c.count, c.size, &product), !c.refused) << c.count << " x " << c.size;
    EXPECT_EQ(obx_get_error(), c.refused ? obx_error_no_memory : obx_error_no_error);
  }
}

TEST(Heap, RefusedProductsAnswerNullFromEveryAllocator) {
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_malloc2(0x10000, 0x10000), nullptr);
  EXPECT_EQ(obx_zmalloc2(0x10000, 0x10000), nullptr);
  void *block = obx_malloc(16);
  EXPECT_EQ(obx_realloc2(block, 0x10000, 0x10000), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_no_memory);
  std::free(block);  // the old block stays valid after a refusal
}

TEST(Heap, ZeroSizeSetsNoError) {
  obx_set_error(obx_error_no_error);
  // free accepts null, so the test holds whether a request for zero bytes answers null or a block.
  std::free(obx_malloc(0));
  EXPECT_EQ(obx_get_error(), obx_error_no_error);
}

TEST(Heap, ZeroedAllocationsAreZero) {
  // 3 x 7 gives the 21 bytes that the loop below reads.
  auto *block = static_cast<unsigned char *>(obx_zmalloc2(3, 7));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 21; ++i)
    EXPECT_EQ(block[i], 0);
  std::free(block);
}

TEST(Heap, ReallocOrFreeWithSizeZeroFreesAndAnswersNull) {
  void *block = obx_malloc(32);
  // Size zero has already released the block, so the test must not free it again. The null answer
  // alone tells it apart from a failed resize.
  EXPECT_EQ(obx_realloc_or_free(block, 0), nullptr);
  // A null block makes the call a plain allocation, which the test then owns and frees.
  void *grown = obx_realloc_or_free(nullptr, 8);
  ASSERT_NE(grown, nullptr);
  std::free(grown);
}

// ---------------------------------------------------------------- byte order

const obx_byte sample[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

// The eight sample bytes all differ, so a getter that swaps, skips or repeats a byte gives a wrong
// number.
TEST(ByteOrder, UnsignedGettersInBothOrders) {
  EXPECT_EQ(obx_getb16(sample), 0x1234u);
  EXPECT_EQ(obx_getl16(sample), 0x3412u);
  EXPECT_EQ(obx_getb32(sample), 0x12345678u);
  EXPECT_EQ(obx_getl32(sample), 0x78563412u);
  EXPECT_EQ(obx_getb64(sample), 0x123456789ABCDEF0ull);
  EXPECT_EQ(obx_getl64(sample), 0xF0DEBC9A78563412ull);
}

TEST(ByteOrder, SignedGettersSignExtend) {
  // The same two bytes change sign with the order. FF 7F is 0x7FFF, or 32767, read little endian,
  // but 0xFF7F, or 65407 - 65536 = -129, read big endian. 00 80 gives 0x8000, or -32768, and
  // 0x0080, or 128.
  const obx_byte ff7f[2] = {0xFF, 0x7F};
  const obx_byte zero80[2] = {0x00, 0x80};
  EXPECT_EQ(obx_getl_signed_16(ff7f), 32767);
  EXPECT_EQ(obx_getl_signed_16(zero80), -32768);
  EXPECT_EQ(obx_getb_signed_16(ff7f), -129);
  EXPECT_EQ(obx_getb_signed_16(zero80), 128);
  EXPECT_EQ(obx_getb_signed_32(sample + 4), static_cast<obx_signed_vma>(0x9ABCDEF0u));
  EXPECT_EQ(obx_getl_signed_32(sample), 0x78563412);
  EXPECT_EQ(obx_getl_signed_32(sample + 4), static_cast<obx_signed_vma>(0xF0DEBC9Au));
  EXPECT_EQ(obx_getb_signed_64(sample + 0), 0x123456789ABCDEF0ll);
  EXPECT_EQ(obx_getl_signed_64(sample), static_cast<std::int64_t>(0xF0DEBC9A78563412ull));
}

TEST(ByteOrder, PuttersStoreTheLowBytes) {
  struct put_case {
    void (*put)(obx_vma, void *);
    int width;
    std::string expected;
  };
  // Each putter gets the full 0x12345678. The 16-bit ones must drop the upper half and store just
  // 0x5678, in their own order.
  const put_case cases[] = {
      {obx_putb16, 2, "\x56\x78"},
      {obx_putl16, 2, "\x78\x56"},
      {obx_putb32, 4, "\x12\x34\x56\x78"},
      {obx_putl32, 4, "\x78\x56\x34\x12"},
  };
  for (const put_case &c : cases) {
    char out[8] = {};
    c.put(0x12345678, out);
    EXPECT_EQ(std::string(out, c.width), c.expected);
  }
  // Eight stored bytes leave no room for a terminating zero, so the strings below are built with
  // an explicit length.
  char out[8];
  obx_putb64(0x1122334455667788ull, out);
  EXPECT_EQ(std::string(out, 8), "\x11\x22\x33\x44\x55\x66\x77\x88");
  obx_putl64(0x1122334455667788ull, out);
  EXPECT_EQ(std::string(out, 8), "\x88\x77\x66\x55\x44\x33\x22\x11");
}

TEST(ByteOrder, BitFieldsOfEveryWidth) {
  for (int bits = 8; bits <= 64; bits += 8) {
    obx_byte big[8] = {}, little[8] = {};
    obx_put_bits(0x1122334455667788ull, big, bits, TRUE);
    obx_put_bits(0x1122334455667788ull, little, bits, FALSE);
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its mask
    // separately. For 24 bits the mask is 0xFFFFFF and the value that comes back is 0x667788.
    std::uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    EXPECT_EQ(obx_get_bits(big, bits, TRUE), 0x1122334455667788ull & mask) << bits;
    EXPECT_EQ(obx_get_bits(little, bits, FALSE), 0x1122334455667788ull & mask) << bits;
    // The first big endian byte is the top byte of the masked value: for 24 bits, 0x667788 >> 16
    // is 0x66. Little endian starts with the lowest byte, 0x88, whatever the width.
    EXPECT_EQ(big[0], static_cast<obx_byte>((0x1122334455667788ull & mask) >> (bits - 8))) << bits;
    EXPECT_EQ(little[0], 0x88) << bits;
  }
  obx_byte out[8];
  obx_put_bits(0x1122334455667788ull, out, 64, TRUE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), "\x11\x22\x33\x44\x55\x66\x77\x88");
}

// GoogleTest runs suites whose names end in DeathTest before the others, so keep that ending if
// the suite is renamed.
TEST(ByteOrderDeathTest, BitCountsThatAreNotWholeBytesAreInternalErrors) {
  obx_byte out[8];
  // The call runs in a child process, which must exit with code 1. The pattern is matched against
  // the child's stderr and includes the reported number, so the test fails if the library reports
  // another one.
  EXPECT_EXIT(obx_put_bits(1, out, 12, TRUE), testing::ExitedWithCode(1), "libobx line 802 in obx_put_bits");
  EXPECT_EXIT(obx_get_bits(out, 7, FALSE), testing::ExitedWithCode(1), "libobx line 823 in obx_get_bits");
}

// ---------------------------------------------------------------- numbers

TEST(Numbers, Log2CountsShiftsDownToOne) {
  // The result rounds down: 15 becomes 7, 3 and 1, which is three shifts. Zero cannot reach one
  // and is expected to answer 0, the same as 1.
  const std::pair<obx_vma, unsigned> cases[] = {{0, 0}, {1, 0}, {2, 1}, {8, 3}, {15, 3}, {16, 4}, {0xFFFFFFFF, 31}};
  for (auto [x, expected] : cases)
    EXPECT_EQ(obx_log2(x), expected) << x;
}

struct leb_case {
  // Built from a plain literal, so a row's bytes end at the first zero byte. A row that needs a
  // zero byte must give its length explicitly.
  std::string bytes;
  obx_vma unsigned_value;
  obx_signed_vma signed_value;
  unsigned length;
  bool unterminated;
};

TEST(Numbers, Leb128ReadersStopAtTheEndAndFlagUnterminatedNumbers) {
  // Each byte gives its low seven bits, lowest group first, and a set top bit means that more
  // follow. E5 8E 26 is 0x65 + (0x0E << 7) + (0x26 << 14) = 624485. Bit 6 of the last byte is the
  // sign: it is clear in 26, but set in 7F, so a lone 7F reads as 127 unsigned and -1 signed.
  const leb_case cases[] = {
      {"\xE5\x8E\x26", 624485, 624485, 3, false},
      {"\x7F", 127, -1, 1, false},
      {"\x80\x7F", 0x3F80, -128, 2, false},
      {"\x02\x99", 2, 2, 1, false},  // the second byte is not part of it
      {"\xFF\xFF\xFF\xFF\x0F", 0xFFFFFFFF, -1, 5, false},
      // Groups from bit 32 on add nothing.
      {"\x80\x80\x80\x80\x80\x01", 0, 0, 6, false},
      {"\xE5\x8E", 0x765, 0x765, 2, true},  // runs off the end
      {"", 0, 0, 0, true},
  };
  for (const leb_case &c : cases) {
    const auto *start = reinterpret_cast<const obx_byte *>(c.bytes.data());
    const obx_byte *end = start + c.bytes.size();
    // 99 is neither a length nor a flag that a row expects, so a reader that leaves an output
    // unset is noticed.
    unsigned length = 99;
    obx_boolean unterminated = 99;
    EXPECT_EQ(read_unsigned_leb128(nullptr, start, end, &length, &unterminated), c.unsigned_value);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(unterminated != 0, c.unterminated);
    EXPECT_EQ(read_signed_leb128(nullptr, start, end, &length, &unterminated), c.signed_value);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(unterminated != 0, c.unterminated);
  }
}

// ---------------------------------------------------------------- generic helpers

obx_target vector_with(obx_endian order, char leading) {
  // Fields not set here keep the library's defaults. Callers hold the result in a local variable,
  // because a descriptor's xvec takes just its address.
  obx_target t = obx_target_defaults();
  t.name = "test";
  t.byteorder = order;
  t.symbol_leading_char = leading;
  return t;
}

TEST(Generic, LocalLabelsDependOnTheLeadingCharacter) {
  // With '_' as the leading character L1 counts as local and .L1 does not; with no leading
  // character the two answers swap.
  obx_target underscore = vector_with(OBX_ENDIAN_LITTLE, '_');
  obx_target plain = vector_with(OBX_ENDIAN_LITTLE, 0);
  obx abx{};
  abx.xvec = &underscore;
  EXPECT_TRUE(obx_generic_is_local_label_name(&abx, "L1"));
  EXPECT_FALSE(obx_generic_is_local_label_name(&abx, ".L1"));
  abx.xvec = &plain;
  EXPECT_TRUE(obx_generic_is_local_label_name(&abx, ".L1"));
  EXPECT_FALSE(obx_generic_is_local_label_name(&abx, "L1"));
}

TEST(Generic, EndianMatchAcceptsEqualOrUnknownOrders) {
  obx_target little = vector_with(OBX_ENDIAN_LITTLE, 0);
  obx in{}, out{};
  in.filename = "in.o";
  in.xvec = &srec_vec;
  out.xvec = &srec_vec;
  EXPECT_TRUE(_obx_generic_verify_endian_match(&in, &out));
  // A little endian input now meets srec_vec. The pair is accepted although the vectors differ,
  // which is the unknown-order case.
  in.xvec = &little;
  EXPECT_TRUE(_obx_generic_verify_endian_match(&in, &out));
  out.xvec = &little;
  EXPECT_TRUE(_obx_generic_verify_endian_match(&in, &out));
}

TEST(Generic, EndianMismatchReportsTheInput) {
  obx_target little = vector_with(OBX_ENDIAN_LITTLE, 0);
  obx_target big = vector_with(OBX_ENDIAN_BIG, 0);
  obx in{}, out{};
  in.filename = "in.o";
  in.xvec = &little;
  out.xvec = &big;
  // One capture spans both calls, so the two messages are compared as a single text, in call
  // order.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_obx_generic_verify_endian_match(&in, &out));
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  in.xvec = &big;
  out.xvec = &little;
  EXPECT_FALSE(_obx_generic_verify_endian_match(&in, &out));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OBX: in.o: compiled for a little endian system and target is big endian\n"
            "OBX: in.o: compiled for a big endian system and target is little endian\n");
}

TEST(Generic, DeprecationNoticeIsGivenOncePerCaller) {
  testing::internal::CaptureStderr();
  warn_deprecated("obx_old", "file.c", 10, "caller");
  warn_deprecated("obx_old", "file.c", 10, "caller");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Deprecated obx_old called at file.c line 10 in caller\n");
}

TEST(Generic, StubsAnswerAsDocumented) {
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE((obx_false<obx *>(nullptr)));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((obx_true<obx *, asection *>(nullptr, nullptr)));
  obx_set_error(obx_error_no_error);
  EXPECT_EQ((_obx_n1<long, obx *>(nullptr)), -1);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_EQ((obx_nullvoidptr<void *, obx *>(nullptr)), nullptr);
  // Room for one pointer is needed even without relocations, for the null that ends the list.
  EXPECT_EQ(_obx_norelocs_get_reloc_upper_bound(nullptr, nullptr), static_cast<long>(sizeof(arelent *)));
  // A non-null marker that is not dereferenced. It shows that the call really writes the closing
  // null while answering a count of 0.
  arelent *relocations[1] = {reinterpret_cast<arelent *>(1)};
  EXPECT_EQ(_obx_norelocs_canonicalize_reloc(nullptr, nullptr, relocations, nullptr), 0);
  EXPECT_EQ(relocations[0], nullptr);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(_obx_dummy_target(nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

}  // namespace
