// Packed decimal transfers (LDFP/STFP) through the emulator: loads against
// the host's strtold, stores against its "%.18Le" digits, the memory image
// of the three BCD words and the special values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "fpa_host.h"

namespace {

using namespace fpatest;
using armsim::ARMword;

// A decimal number as the packed form holds it: 19 digits d18.d17...d0 and
// a signed exponent.
struct Decimal {
  bool negative = false;
  std::string digits; // 19 characters
  int exponent = 0;
};

// Reads the "%.18Le" form, "-1.234...e+0012".
Decimal parse(const std::string &text) {
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  d.digits = text.substr(i, 1) + text.substr(i + 2, 18);
  d.exponent = std::atoi(text.c_str() + text.find('e') + 1);
  return d;
}

std::string printed(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.18Le", x);
  return text;
}

// Sign bit 31, the exponent's sign bit 30, its four digits in bits 12-27,
// then the 19 digits, most significant first.
std::vector<ARMword> packed_words(const Decimal &d) {
  std::uint32_t bcd[3] = {};
  for (int k = 0; k < 19; ++k) {
    unsigned digit = static_cast<unsigned>(d.digits[static_cast<std::size_t>(k)] - '0');
    int place = 18 - k; // d18 first
    bcd[2 - place / 8] |= digit << (4 * (place % 8));
  }
  unsigned e = static_cast<unsigned>(std::abs(d.exponent));
  ARMword exponent = (e / 1000 % 10) << 12 | (e / 100 % 10) << 8 | (e / 10 % 10) << 4 | e % 10;
  ARMword w1 = (d.negative ? 0x80000000u : 0) | (d.exponent < 0 ? 0x40000000u : 0) |
               exponent << 12 | bcd[0];
  return {w1, bcd[1], bcd[2]};
}

Decimal decimal_of(const std::vector<ARMword> &w) {
  Decimal d;
  d.negative = (w[0] & 0x80000000) != 0;
  for (int place = 18; place >= 0; --place)
    d.digits += static_cast<char>('0' + (w[static_cast<std::size_t>(2 - place / 8)] >> (4 * (place % 8)) & 15));
  int e = 0;
  for (int shift = 24; shift >= 12; shift -= 4)
    e = e * 10 + static_cast<int>(w[0] >> shift & 15);
  d.exponent = w[0] & 0x40000000 ? -e : e;
  return d;
}

std::string text_of(const Decimal &d) {
  std::string text = d.negative ? "-" : "";
  text += d.digits[0];
  text += '.';
  text += d.digits.substr(1);
  text += 'e';
  text += std::to_string(d.exponent);
  return text;
}

// Values across the whole extended range, its edges and exact ones.
std::vector<long double> values() {
  std::vector<long double> v = {1.0L,
                                -1.5L,
                                0.1L,
                                1e18L,
                                9999999999999999999.0L,
                                9999999999999999999.5L,
                                123456789.0L,
                                0x1p-40L,
                                3.0L / 7.0L,
                                std::numeric_limits<long double>::max(),
                                -std::numeric_limits<long double>::min(),
                                std::numeric_limits<long double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<float>::min()};
  std::mt19937_64 random(1818);
  for (int i = 0; i < 300; ++i) {
    int exponent = static_cast<int>(random() % 32700) - 16380;
    if (i % 3 == 0)
      exponent = static_cast<int>(random() % 180) - 90; // the exact powers of ten
    std::uint64_t m = random() | 0x8000000000000000ull;
    long double x = std::ldexp(static_cast<long double>(m), exponent - 63);
    v.push_back(random() & 1 ? -x : x);
  }
  return v;
}

// STFP gives the host's 19 correctly rounded digits; LDFP of those digits
// gives strtold's value of them.
TEST(FpePacked, StoresGiveTheHostsDigitsAndLoadsItsValue) {
  for (bool big : {false, true}) {
    Fpa f(big);
    for (long double x : values()) {
      std::string want = printed(x);
      SCOPED_TRACE(want + (big ? " big" : ""));
      f.put(OPERAND, extended_words(x));
      f.run_untrapped({ldf(E, 0, 1), stf(P, 0, 3), ldf(P, 1, 3), stf(E, 1, 3, 16)});
      ASSERT_EQ(f.s->EndCondition, 143u);
      Decimal got = decimal_of(f.get(RESULT, 3));
      EXPECT_EQ(text_of(got), text_of(parse(want)));
      long double back = std::strtold(want.c_str(), nullptr);
      EXPECT_EQ(f.get(RESULT + 16, 3), extended_words(back));
    }
  }
}

// Whether N x 10^p is exactly an extended value of the normal range: for
// p >= 0 when N's odd part times 5^p fits in 64 bits, for p < 0 when 5^-p
// divides N.
bool exact_in_extended(std::uint64_t n, int p) {
  if (p < 0) {
    for (int k = 0; k < -p; ++k) {
      if (n % 5 != 0)
        return false;
      n /= 5;
    }
    return true;
  }
  while (n % 2 == 0)
    n /= 2;
  for (int k = 0; k < p; ++k) {
    if (n > std::numeric_limits<std::uint64_t>::max() / 5)
      return false;
    n *= 5;
  }
  return true;
}

// Loads of decimal strings: 19 random digits, exponents from the exact
// range (|e - 18| <= 27) to beyond both ends of the extended range, where
// the result overflows or underflows.
TEST(FpePacked, LoadsMatchStrtold) {
  std::mt19937_64 random(18018);
  for (bool big : {false, true}) {
    Fpa f(big);
    for (int i = 0; i < 400; ++i) {
      Decimal d;
      d.negative = (random() & 1) != 0;
      for (int k = 0; k < 19; ++k)
        d.digits += static_cast<char>('0' + random() % 10);
      if (d.digits[0] == '0')
        d.digits[0] = '1';
      d.exponent = i % 2 ? static_cast<int>(random() % 60) - 12
                         : static_cast<int>(random() % 9980) - 4990;
      std::string text = text_of(d);
      SCOPED_TRACE(text + (big ? " big" : ""));
      f.put(OPERAND, packed_words(d));
      f.run_untrapped({ldf(P, 0, 1), stf(E, 0, 3)});
      ASSERT_EQ(f.s->EndCondition, 143u);
      long double want = std::strtold(text.c_str(), nullptr);
      EXPECT_EQ(f.get(RESULT, 3), extended_words(want));
      ARMword flags = f.flags();
      if (std::isinf(want))
        EXPECT_EQ(flags, OFC | IXC);
      else if (std::fabs(want) < std::numeric_limits<long double>::min())
        EXPECT_EQ(flags, UFC | IXC);
      else
        EXPECT_EQ(flags, exact_in_extended(std::stoull(d.digits), d.exponent - 18) ? 0u : IXC);
    }
  }
}

// The words themselves, both ways, with the flags: exact values raise
// nothing, leading zero digits are allowed on loads, the exponent's sign is
// bit 30.
TEST(FpePacked, MemoryImagesAndFlags) {
  struct Case {
    std::vector<ARMword> words;
    long double value;
    ARMword flags;
    bool canonical; // STFP of the value gives these words back
  };
  const Case cases[] = {
      {{0x80000150, 0, 0}, -1.5L, 0, true},
      {{0x40010150, 0, 0}, 1.5e-10L, IXC, true},
      {{0x00018123, 0x45678901, 0x23456700}, 1234567890123456700.0L, 0, true},
      {{0x00000000, 0, 0x00000015}, 1.5e-17L, IXC, false},      // 0000000000000000015 e0
      {{0x00000000, 0, 0x00000003}, 3e-18L, IXC, false},
      {{0x00027000, 0x00000000, 0}, 0.0L, 0, false},            // zero digits, any exponent
      {{0x80000000, 0, 0}, -0.0L, 0, true},
      {{0x42440500, 0, 0}, 5e-2440L, IXC, true},
  };
  for (bool big : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(printed(c.value) + (big ? " big" : ""));
      Fpa f(big);
      f.put(OPERAND, c.words);
      f.run_untrapped({ldf(P, 0, 1), stf(E, 0, 3)});
      EXPECT_EQ(f.get(RESULT, 3), extended_words(c.value));
      EXPECT_EQ(f.flags(), c.flags);
      EXPECT_EQ(std::signbit(extended_value(f.get(RESULT, 3))), std::signbit(c.value));
      if (c.canonical) {
        Fpa g(big);
        g.put(OPERAND, extended_words(c.value));
        g.run_untrapped({ldf(E, 0, 1), stf(P, 0, 3)});
        EXPECT_EQ(g.get(RESULT, 3), c.words);
      }
    }
  }
}

// Infinities and NaNs: exponent FFFF, NaNs quiet when d18 > 7.  A stored
// signalling NaN is stored quiet, raising invalid operation.
TEST(FpePacked, SpecialValues) {
  const long double inf = std::numeric_limits<long double>::infinity();
  for (bool big : {false, true}) {
    Fpa f(big);
    f.put(OPERAND, {0x8FFFF000, 0, 0});
    f.put(OPERAND + 12, {0x0FFFF800, 0, 0});
    f.put(OPERAND + 24, {0x0FFFF100, 0, 0});
    // SFM of one register (F2 at RESULT + 24) keeps a signalling NaN as it is
    const ARMword sfm_f2 = 0xED000200 | 1u << 24 | 1u << 23 | 3u << 16 | 1u << 15 | 2u << 12 | 6;
    f.run_untrapped({ldf(P, 0, 1), ldf(P, 1, 1, 12), ldf(P, 2, 1, 24), stf(E, 0, 3),
                     stf(E, 1, 3, 12), sfm_f2});
    EXPECT_EQ(f.get(RESULT, 3), extended_words(-inf));
    auto quiet = f.get(RESULT + 12, 3), signalling = f.get(RESULT + 24, 3);
    EXPECT_TRUE(quiet_nan(quiet));
    EXPECT_EQ(signalling[0], 0x7FFFu);
    EXPECT_FALSE(signalling[1] & 0x40000000u);
    EXPECT_TRUE((signalling[1] & 0x7FFFFFFF) || signalling[2]) << "still a NaN";
    EXPECT_EQ(f.flags(), 0u);

    Fpa g(big);
    g.put(OPERAND, extended_words(inf));
    g.put(OPERAND + 12, extended_words(std::numeric_limits<long double>::quiet_NaN()));
    g.put(OPERAND + 24, extended_words(signalling_nan()));
    g.run_untrapped({ldf(E, 0, 1), ldf(E, 1, 1, 12), ldf(E, 2, 1, 24), stf(P, 0, 3),
                     stf(P, 1, 3, 12), rfs(5), stf(P, 2, 3, 24)});
    EXPECT_EQ(g.get(RESULT, 3), (std::vector<ARMword>{0x0FFFF000, 0, 0}));
    EXPECT_EQ(g.get(RESULT + 12, 3), (std::vector<ARMword>{0x0FFFF800, 0, 0}));
    EXPECT_EQ(g.s->Reg[5] & 0x1F, 0u);
    EXPECT_EQ(g.get(RESULT + 24, 3), (std::vector<ARMword>{0x0FFFF800, 0, 0}));
    EXPECT_EQ(g.flags(), IVO);
  }
}

// Out of range with the overflow trap enabled (the status at start): the
// load is handed on; with write-back a packed transfer moves the base by
// its three words.
TEST(FpePacked, TrapsAndWriteBack) {
  Fpa f;
  f.put(OPERAND, packed_words(parse("9.000000000000000000e+4999")));
  f.run({ldf(P, 0, 1)});
  EXPECT_EQ(f.s->EndCondition, 3u) << "the unhandled-instruction report";

  Fpa g;
  g.put(OPERAND, packed_words(parse("2.500000000000000000e+0000")));
  ARMword post = ldf(P, 0, 1, 12, true) & ~(1u << 24);
  g.run_untrapped({post, stf(P, 0, 3, 12, true), stf(E, 0, 3, 16)});
  EXPECT_EQ(g.s->Reg[1], OPERAND + 12);
  EXPECT_EQ(g.s->Reg[3], RESULT + 12);
  EXPECT_EQ(g.get(RESULT + 12, 3), packed_words(parse("2.500000000000000000e+0000")));
  EXPECT_EQ(g.get(RESULT + 28, 3), extended_words(2.5L));
}

} // namespace
