// Transfers and moves through the emulator against the host's own IEEE
// arithmetic: loads and stores of every format, MVF, MNF and ABS in each
// precision and rounding mode, with the status flags they raise.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "fpa_host.h"

namespace {

using namespace fpatest;
using armsim::ARMword;

// Operands: the edges of each format and a fixed-seed sweep between them.
std::vector<long double> operands() {
  std::vector<long double> v = {
      0.0L, -0.0L, 1.0L, -1.5L, std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::quiet_NaN(),
      signalling_nan(), std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::max(), std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
      std::numeric_limits<long double>::denorm_min(),
      // halfway between two singles, and between two doubles
      1.0L + 0x1p-24L, 1.0L + 0x3p-24L, 1.0L + 0x1p-53L, 1.0L + 0x3p-53L,
      // rounding to the edges of the single and double ranges
      0x1.ffffffp127L, 0x1.fffffffffffff8p1023L, 0x1.fffffep-127L, 0x1p-150L, 0x1.8p-150L,
      0x1p-1075L, 0x1.0000000000001p-1070L, 0x1.fffffffffffffp-1023L};
  std::mt19937_64 random(18);
  for (int i = 0; i < 160; ++i) {
    int exponent = static_cast<int>(random() % 2200) - 1100;
    if (i % 4 == 0)
      exponent = static_cast<int>(random() % 60) - 180; // near single's smallest
    std::uint64_t m = random() | 0x8000000000000000ull;
    long double x = std::ldexp(static_cast<long double>(m), exponent - 63);
    v.push_back(random() & 1 ? -x : x);
  }
  return v;
}

std::string describe(long double x) {
  auto w = extended_words(x);
  char text[64];
  std::snprintf(text, sizeof text, "%08x %08x %08x", w[0], w[1], w[2]);
  return text;
}

// MVF, MNF and ABS of an extended operand into each precision and mode.
TEST(FpeMoves, MatchTheHostsRoundingInEveryPrecisionAndMode) {
  for (bool big : {false, true}) {
    Fpa f(big);
    for (long double x : operands()) {
      for (unsigned op : {MVF, MNF, ABS}) {
        for (unsigned p : {S, D, E}) {
          for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
            SCOPED_TRACE(describe(x) + " op " + std::to_string(op) + " p " + std::to_string(p) +
                         " mode " + std::to_string(mode) + (big ? " big" : ""));
            f.put(OPERAND, extended_words(x));
            f.run_untrapped({ldf(E, 0, 1), cpdo(op, p, mode, 1, 0, 0), stf(E, 1, 3)});
            ASSERT_EQ(f.s->EndCondition, 143u);
            long double operand = x;
            if (!std::isnan(x))
              operand = op == MNF ? -x : op == ABS ? std::fabs(x) : x;
            expect_same(f.get(RESULT, 3), f.flags(), host_round(operand, p, mode), p);
          }
        }
      }
    }
  }
}

// A store rounds to nearest in its own precision; a load of the same
// precision gives the stored value back exactly.
TEST(FpeTransfers, StoresRoundToNearestAndLoadsAreExact) {
  for (bool big : {false, true}) {
    Fpa f(big);
    for (long double x : operands()) {
      for (unsigned p : {S, D, E}) {
        SCOPED_TRACE(describe(x) + " p " + std::to_string(p) + (big ? " big" : ""));
        f.put(OPERAND, extended_words(x));
        f.run_untrapped({ldf(E, 0, 1), stf(p, 0, 3), ldf(p, 2, 3), stf(E, 2, 3, 16)});
        ASSERT_EQ(f.s->EndCondition, 143u);
        HostResult want = host_round(x, p, NEAREST);
        auto stored = f.get(RESULT, word_count(p));
        if (!std::isnan(want.value)) {
          EXPECT_EQ(stored, words_of(p, want.value));
        }
        expect_same(f.get(RESULT + 16, 3), f.flags(), want, p);
      }
    }
  }
}

// Each format's memory image: a double most significant word first and
// extended as sign and exponent, then the mantissa, in either byte order.
TEST(FpeTransfers, MemoryImagesOfEachFormat) {
  for (bool big : {false, true}) {
    Fpa f(big);
    f.put(OPERAND, {0xC0490FDB});                         // -pi as a single
    f.put(OPERAND + 4, {0x400921FB, 0x54442D18});         // pi as a double
    f.put(OPERAND + 12, {0x00004000, 0xC90FDAA2, 0x2168C235}); // pi extended
    f.run_untrapped({ldf(S, 0, 1), ldf(D, 1, 1, 4), ldf(E, 2, 1, 12), stf(E, 0, 3),
                     stf(E, 1, 3, 12), stf(D, 2, 3, 24), stf(S, 1, 3, 32)});
    EXPECT_EQ(f.get(RESULT, 3), (std::vector<ARMword>{0x80004000, 0xC90FDB00, 0}));
    EXPECT_EQ(f.get(RESULT + 12, 3), (std::vector<ARMword>{0x00004000, 0xC90FDAA2, 0x2168C000}));
    EXPECT_EQ(f.get(RESULT + 24, 2), (std::vector<ARMword>{0x400921FB, 0x54442D18}));
    EXPECT_EQ(f.get(RESULT + 32, 1), (std::vector<ARMword>{0x40490FDB}));
    EXPECT_EQ(f.flags(), IXC);
  }
}

// The constants of bit 3, moved into registers and stored as doubles.
TEST(FpeMoves, TheEightConstants) {
  const double values[] = {0, 1, 2, 3, 4, 5, 0.5, 10};
  for (unsigned k = 0; k < 8; ++k) {
    Fpa f;
    f.run_untrapped({cpdo(MVF, D, NEAREST, 5, 0, CONSTANT | k), stf(D, 5, 3)});
    EXPECT_EQ(f.get(RESULT, 2), double_words(values[k])) << k;
    EXPECT_EQ(f.flags(), 0u);
  }
}

// SFM/LFM: registers from Fd on, wrapping past F7, three words each; the
// base written back, here the stack pointer of a Supervisor caller.
constexpr ARMword sfm(unsigned fd, unsigned count, unsigned rn, int offset, bool wb) {
  ARMword up = offset >= 0 ? 1u : 0u, words = static_cast<ARMword>(offset >= 0 ? offset : -offset) / 4;
  return 0xED000200 | 1u << 24 | up << 23 | (count & 2) << 21 | (wb ? 1u : 0u) << 21 | rn << 16 |
         (count & 1) << 15 | fd << 12 | words;
}
constexpr ARMword lfm(unsigned fd, unsigned count, unsigned rn, int offset, bool wb) {
  return sfm(fd, count, rn, offset, wb) | 0x00100000;
}

TEST(FpeTransfers, MultipleTransfersWrapPastF7AndWriteTheBaseBack) {
  for (bool big : {false, true}) {
    Fpa f(big, 0x180, 0x13);
    f.s->Reg[13] = 0xA000;
    f.put(OPERAND, {0x3F800000, 0x40000000, 0x40400000}); // 1, 2, 3
    f.run_untrapped({ldf(S, 6, 1), ldf(S, 7, 1, 4), ldf(S, 0, 1, 8),
                     sfm(6, 3, 13, -36, true),   // F6, F7, F0 below SP
                     lfm(7, 0, 13, 0, false),    // four from F7: F7, F0, F1, F2
                     stf(S, 7, 3), stf(S, 0, 3, 4), stf(S, 1, 3, 8)});
    EXPECT_EQ(f.s->EndCondition, 143u);
    EXPECT_EQ(f.s->Reg[13], 0xA000u - 36);
    EXPECT_EQ(f.get(0xA000 - 36, 9),
              (std::vector<ARMword>{0x3FFF, 0x80000000, 0, 0x4000, 0x80000000, 0, 0x4000,
                                    0xC0000000, 0}));
    EXPECT_EQ(f.get(RESULT, 3), (std::vector<ARMword>{0x3F800000, 0x40000000, 0x40400000}));
  }
}

// Addressing forms: post-indexing with write-back, a negative offset, and
// R15 as the base (the instruction's address + 8).
TEST(FpeTransfers, AddressingFormsAndBaseR15) {
  for (ARMword cpsr : {0x10u, 0x00u}) {
    Fpa f(false, cpsr ? 0x180 : 0x1, cpsr);
    f.put(OPERAND, double_words(2.5));
    f.s->Reg[5] = OPERAND + 8;
    // post-indexed, down 8, written back: loads from R5, then R5 -= 8
    ARMword post = (ldf(D, 0, 5, -8, true) & ~(1u << 24));
    f.put(CODE + 0x40, double_words(-0.75));
    f.run_untrapped({post, ldf(D, 1, 15, 0x40 - 16), stf(D, 1, 5, 0x80), stf(D, 0, 3)});
    EXPECT_EQ(f.s->EndCondition, 143u) << cpsr;
    EXPECT_EQ(f.s->Reg[5], OPERAND) << cpsr;
    EXPECT_EQ(f.get(RESULT, 2), double_words(0)) << cpsr; // OPERAND + 8 held nothing
    EXPECT_EQ(f.get(OPERAND + 0x80, 2), double_words(-0.75)) << cpsr;
  }
}

// An enabled exception hands the instruction on: nothing stored, the base
// not written back, no flag set.  Disabled, the flag is set.
TEST(FpeTraps, AnEnabledExceptionHandsTheStoreOnUntouched) {
  struct Case {
    long double value;
    unsigned p;
    ARMword trap, flags;
  };
  for (Case c : {Case{0x1p200L, S, OFC, OFC | IXC}, {signalling_nan(), D, IVO, IVO},
                 {signalling_nan(), E, IVO, IVO}, {0x1.1p-146L, S, UFC, UFC | IXC},
                 {0x1.000001p0L, S, IXC, IXC}, {0x1.000000000000001p0L, D, IXC, IXC}}) {
    for (bool enabled : {false, true}) {
      SCOPED_TRACE(describe(c.value) + (enabled ? " trapped" : ""));
      Fpa f;
      f.put(OPERAND, extended_words(c.value));
      f.put(RESULT, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC});
      f.s->Reg[2] = enabled ? c.trap << 16 : 0;
      f.s->Reg[3] = RESULT + 4;
      f.run({wfs(2), ldf(E, 0, 1), stf(c.p, 0, 3, -4, true), rfs(4)});
      if (enabled) {
        EXPECT_EQ(f.s->EndCondition, 3u) << "the unhandled-instruction report";
        EXPECT_EQ(f.get(RESULT, 3), (std::vector<ARMword>{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC}));
        EXPECT_EQ(f.s->Reg[3], RESULT + 4);
      } else {
        EXPECT_EQ(f.s->EndCondition, 143u);
        EXPECT_EQ(f.s->Reg[4] & 0x1F, c.flags);
        EXPECT_EQ(f.s->Reg[3], RESULT);
      }
    }
  }
}

} // namespace
