// Arithmetic, compares and integer conversions through the emulator against
// the host's IEEE arithmetic: every precision and rounding mode, the special
// operands and the flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "fpa_host.h"

namespace {

using namespace fpatest;
using armsim::ARMword;

constexpr unsigned ADF = 0, MUF = 1, SUF = 2, RSF = 3, DVF = 4, RDF = 5, RMF = 8, FML = 9,
                   FDV = 10, FRD = 11;
constexpr ARMword QUIET_BIT = 0x40000000;

// CMF, CNF, CMFE, CNFE Fn, Fm; FLT Fn, Rd; FIX Rd, Fm.
constexpr ARMword compare(unsigned kind, unsigned fn, unsigned fm) {
  return 0xEE90F110 | kind << 21 | fn << 16 | fm;
}
constexpr unsigned CMF = 0, CNF = 1, CMFE = 2, CNFE = 3;
constexpr ARMword flt(unsigned p, unsigned mode, unsigned fn, unsigned rd) {
  return 0xEE000110 | (p & 2) << 18 | (p & 1) << 7 | mode << 5 | fn << 16 | rd << 12;
}
constexpr ARMword fix(unsigned mode, unsigned rd, unsigned fm) {
  return 0xEE100110 | mode << 5 | rd << 12 | fm;
}

template <class T>
std::vector<T> values() {
  using L = std::numeric_limits<T>;
  std::vector<T> v = {T(0),           -T(0),         T(1),         T(-1.5),       L::infinity(),
                      -L::infinity(), L::quiet_NaN(), L::signaling_NaN(), L::min(), -L::min(),
                      L::denorm_min(), L::max(),      -L::max(),    L::epsilon(),  T(1) + L::epsilon(),
                      T(3),           L::min() * T(1.5), L::max() / T(2) * T(1.5)};
  std::mt19937_64 random(sizeof(T) * 7);
  int span = L::max_exponent - L::min_exponent;
  for (int i = 0; i < 70; ++i) {
    int exponent = static_cast<int>(random() % static_cast<unsigned>(span + 10)) + L::min_exponent - 6;
    if (i % 3 == 0)
      exponent = static_cast<int>(random() % 8); // close together: cancellation
    T m = static_cast<T>(static_cast<long double>(random() >> 1) / 0x1p63L + 1.0L);
    T x = std::ldexp(m, exponent);
    v.push_back(random() & 1 ? -x : x);
  }
  return v;
}

template <class T>
HostResult host_op(unsigned op, T a, T b, unsigned mode) {
  volatile T va = a, vb = b;
  std::fesetround(host_modes[mode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile T r = op == ADF   ? va + vb
                 : op == SUF ? va - vb
                 : op == RSF ? vb - va
                 : op == MUF ? va * vb
                 : op == DVF ? va / vb
                 : op == RMF ? std::remainder(va, vb)
                             : vb / va;
  ARMword flags = host_flags();
  std::fesetround(FE_TONEAREST);
  long double result = r;
  // A zero remainder has x's sign (IEEE 754-1985, 5.1), which the host's
  // library does not always give in every mode.
  if (op == RMF && result == 0)
    result = std::copysign(0.0L, static_cast<long double>(a));
  return {result, flags};
}

template <class T>
std::vector<ARMword> memory_form(T x) {
  if constexpr (sizeof(T) == 4)
    return single_words(x);
  else if constexpr (sizeof(T) == 8)
    return double_words(x);
  else
    return extended_words(x);
}

template <class T>
std::string show(T x) {
  auto w = memory_form(x);
  std::string text;
  for (ARMword word : w) {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%08x ", word);
    text += buffer;
  }
  return text;
}

template <class T>
bool signalling_nan(T x) {
  if (!std::isnan(x))
    return false;
  auto w = memory_form(x);
  return sizeof(T) == 4 ? !(w[0] & 0x400000) : sizeof(T) == 8 ? !(w[0] & 0x80000) : !(w[1] & QUIET_BIT);
}

// Operands of precision p (held exactly in it) into a result of that
// precision, as the host computes in float, double and long double.
template <class T>
void sweep(unsigned p, std::initializer_list<unsigned> ops) {
  Fpa f(p == D);
  auto v = values<T>();
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (std::size_t j = 0; j < v.size(); j += 1 + i % 3) {
      T a = v[i], b = v[j];
      // A remainder takes a step per bit of the exponents' difference: far
      // apart extended operands are left to the edge cases.
      bool far = p == E && std::isfinite(a) && std::isfinite(b) && a != 0 && b != 0 &&
                 std::abs(std::ilogb(a) - std::ilogb(b)) > 300;
      f.put(OPERAND, memory_form(a));
      f.put(OPERAND + 16, memory_form(b));
      for (unsigned op : ops) {
        if (op == RMF && far)
          continue;
        for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
          SCOPED_TRACE(show(a) + "op " + std::to_string(op) + " " + show(b) + "mode " +
                       std::to_string(mode));
          f.run_untrapped({ldf(p, 0, 1), ldf(p, 1, 1, 16), cpdo(op, p, mode, 2, 0, 1),
                           stf(E, 2, 3)});
          ASSERT_EQ(f.s->EndCondition, 143u);
          expect_same(f.get(RESULT, 3), f.flags(), host_op<T>(op, a, b, mode), p);
        }
      }
    }
  }
}

TEST(FpeAdd, SingleMatchesTheHost) { sweep<float>(S, {ADF, SUF, RSF}); }
TEST(FpeAdd, DoubleMatchesTheHost) { sweep<double>(D, {ADF, SUF, RSF}); }
TEST(FpeAdd, ExtendedMatchesTheHost) { sweep<long double>(E, {ADF, SUF, RSF}); }
TEST(FpeMultiply, SingleMatchesTheHost) { sweep<float>(S, {MUF, DVF, RDF}); }
TEST(FpeMultiply, DoubleMatchesTheHost) { sweep<double>(D, {MUF, DVF, RDF}); }
TEST(FpeMultiply, ExtendedMatchesTheHost) { sweep<long double>(E, {MUF, DVF, RDF}); }
TEST(FpeRemainder, SingleMatchesTheHost) { sweep<float>(S, {RMF}); }
TEST(FpeRemainder, DoubleMatchesTheHost) { sweep<double>(D, {RMF}); }
TEST(FpeRemainder, ExtendedMatchesTheHost) { sweep<long double>(E, {RMF}); }

// The far ends: the greatest extended value's remainder by the least.
TEST(FpeRemainder, ExtendedExponentsFarApart) {
  Fpa f;
  for (long double b : {std::numeric_limits<long double>::denorm_min(), 3.0L, 0x1.8p-16000L}) {
    long double a = std::numeric_limits<long double>::max();
    f.put(OPERAND, extended_words(a));
    f.put(OPERAND + 16, extended_words(b));
    f.run_untrapped({ldf(E, 0, 1), ldf(E, 1, 1, 16), cpdo(RMF, E, NEAREST, 2, 0, 1), stf(E, 2, 3)});
    expect_same(f.get(RESULT, 3), f.flags(), host_op<long double>(RMF, a, b, NEAREST), E);
  }
}

// FML, FDV and FRD give single-precision results of any operands: the
// exact product or quotient rounded once to single.
TEST(FpeMultiply, FastFormsRoundToSingle) {
  struct Case {
    unsigned op;
    double a, b;
    float want;
    ARMword flags;
  };
  for (Case c : {Case{FML, 1.0 / 3, 3.0, 1.0f, IXC}, {FDV, 1.0, 3.0, 1.0f / 3, IXC},
                 {FRD, 3.0, 1.0, 1.0f / 3, IXC}, {FML, 0x1p100, 0x1p100, HUGE_VALF, OFC | IXC},
                 {FDV, 6.0, 4.0, 1.5f, 0}}) {
    for (unsigned named : {D, E}) {
      Fpa f;
      f.put(OPERAND, double_words(c.a));
      f.put(OPERAND + 16, double_words(c.b));
      f.run_untrapped({ldf(D, 0, 1), ldf(D, 1, 1, 16), cpdo(c.op, named, NEAREST, 2, 0, 1),
                       stf(E, 2, 3)});
      EXPECT_EQ(f.get(RESULT, 3), extended_words(c.want)) << c.op << " " << c.a;
      EXPECT_EQ(f.flags(), c.flags) << c.op << " " << c.a;
    }
  }
}

constexpr unsigned RND = 0x13, SQT = 0x14;

template <class T>
HostResult host_monadic(unsigned op, T a, unsigned mode) {
  volatile T va = a;
  std::fesetround(host_modes[mode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  // The x87 rounds to an integral value exactly, in any mode and keeping the
  // sign of zero, which the float and double library routines do not all do.
  // (The widened operand is volatile so that no optimiser narrows rintl to
  // the float or double routine.)
  volatile long double wide = va;
  volatile T r = op == SQT ? std::sqrt(va) : static_cast<T>(std::rint(wide));
  ARMword flags = host_flags();
  std::fesetround(FE_TONEAREST);
  return {static_cast<long double>(r), flags};
}

// RND and SQT of operands held in the result's precision.
template <class T>
void sweep_monadic(unsigned p) {
  Fpa f(p == E);
  auto v = values<T>();
  std::mt19937_64 random(p + 40);
  for (int i = 0; i < 40; ++i) // near integers and halves
    v.push_back(static_cast<T>(static_cast<int>(random() % 200) - 100) / T(4));
  for (T a : v) {
    f.put(OPERAND, memory_form(a));
    for (unsigned op : {RND, SQT}) {
      for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
        SCOPED_TRACE(show(a) + "op " + std::to_string(op) + " mode " + std::to_string(mode));
        f.run_untrapped({ldf(p, 0, 1), cpdo(op, p, mode, 2, 0, 0), stf(E, 2, 3)});
        ASSERT_EQ(f.s->EndCondition, 143u);
        expect_same(f.get(RESULT, 3), f.flags(), host_monadic<T>(op, a, mode), p);
      }
    }
  }
}

// URD and NRM: with registers always held normalised, URD gives RND's
// result and NRM MVF's.
TEST(FpeMonadic, UrdRoundsAndNrmMoves) {
  struct Case {
    unsigned op, p, mode;
    long double x, want;
    ARMword flags;
  };
  for (Case c : {Case{0x1E, E, NEAREST, 2.5L, 2.0L, IXC}, {0x1E, D, PLUS, -1.25L, -1.0L, IXC},
                 {0x1E, S, ZERO, 7.0L, 7.0L, 0}, {0x1F, E, NEAREST, -3.75L, -3.75L, 0},
                 {0x1F, S, NEAREST, 1.0L + 0x1p-30L, 1.0L, IXC}}) {
    Fpa f;
    f.put(OPERAND, extended_words(c.x));
    f.run_untrapped({ldf(E, 0, 1), cpdo(c.op, c.p, c.mode, 2, 0, 0), stf(E, 2, 3)});
    EXPECT_EQ(f.get(RESULT, 3), extended_words(c.want)) << c.op << " " << static_cast<double>(c.x);
    EXPECT_EQ(f.flags(), c.flags) << c.op << " " << static_cast<double>(c.x);
  }
}

TEST(FpeMonadic, SingleMatchesTheHost) { sweep_monadic<float>(S); }
TEST(FpeMonadic, DoubleMatchesTheHost) { sweep_monadic<double>(D); }
TEST(FpeMonadic, ExtendedMatchesTheHost) { sweep_monadic<long double>(E); }

#if defined(__x86_64__) || defined(__i386__)
// The x87 with its precision control set to the destination rounds a wide
// operation once to single or double, keeping the extended exponent range:
// for results in the destination's normal range that is the emulator's
// rounding of extended operands.
long double x87_op(unsigned op, long double a, long double b, unsigned p, unsigned mode,
                   ARMword *flags) {
  volatile long double va = a, vb = b;
  std::fesetround(host_modes[mode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::uint16_t saved, control;
  __asm__ volatile("fnstcw %0" : "=m"(saved)); // with the mode just set
  control = static_cast<std::uint16_t>((saved & ~0x300u) | (p == S ? 0x000u : 0x200u));
  __asm__ volatile("fldcw %0" : : "m"(control));
  volatile long double r = op == ADF ? va + vb : op == MUF ? va * vb : va / vb;
  __asm__ volatile("fldcw %0" : : "m"(saved));
  *flags = host_flags();
  std::fesetround(FE_TONEAREST);
  return r;
}

TEST(FpeWide, ExtendedOperandsIntoSingleAndDoubleMatchTheX87) {
  std::mt19937_64 random(77);
  Fpa f;
  unsigned compared = 0;
  for (int i = 0; i < 300; ++i) {
    auto wide = [&] {
      long double m = static_cast<long double>(random() | 1ull << 63) / 0x1p63L;
      long double x = std::ldexp(m, static_cast<int>(random() % 120) - 60);
      return random() & 1 ? -x : x;
    };
    long double a = wide(), b = wide();
    f.put(OPERAND, extended_words(a));
    f.put(OPERAND + 16, extended_words(b));
    for (unsigned op : {ADF, MUF, DVF}) {
      for (unsigned p : {S, D}) {
        for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
          ARMword flags;
          long double want = x87_op(op, a, b, p, mode, &flags);
          if (std::fabs(want) < least_normal(p))
            continue;
          SCOPED_TRACE(show(a) + "op " + std::to_string(op) + " " + show(b) + "p " +
                       std::to_string(p) + " mode " + std::to_string(mode));
          f.run_untrapped({ldf(E, 0, 1), ldf(E, 1, 1, 16), cpdo(op, p, mode, 2, 0, 1),
                           stf(E, 2, 3)});
          expect_same(f.get(RESULT, 3), f.flags(), {want, flags}, p);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 3000u);
}
#endif

// Compares: N, Z, C, V from the ordering, invalid operation for a
// signalling NaN (every NaN for CMFE and CNFE).
template <class T>
void sweep_compare(unsigned p) {
  Fpa f(p == S);
  auto v = values<T>();
  for (std::size_t i = 0; i < v.size(); i += 2) {
    for (std::size_t j = 0; j < v.size(); j += 3) {
      T a = v[i], b = v[j];
      f.put(OPERAND, memory_form(a));
      f.put(OPERAND + 16, memory_form(b));
      for (unsigned kind : {CMF, CNF, CMFE, CNFE}) {
        SCOPED_TRACE(show(a) + "compare " + std::to_string(kind) + " " + show(b));
        f.run_untrapped({ldf(p, 0, 1), ldf(p, 1, 1, 16), compare(kind, 0, 1)});
        ASSERT_EQ(f.s->EndCondition, 143u);
        volatile T x = a, y = kind & 1 ? -b : b;
        bool unordered = std::isnan(x) || std::isnan(y);
        unsigned want = unordered ? 0x3 : x < y ? 0x8 : x == y ? 0x6 : 0x2;
        EXPECT_EQ(f.s->NFlag << 3 | f.s->ZFlag << 2 | f.s->CFlag << 1 | f.s->VFlag, want);
        bool signalling = signalling_nan(a) || signalling_nan(b);
        bool invalid = signalling || (unordered && kind >= CMFE);
        EXPECT_EQ(f.flags(), invalid ? IVO : 0u);
      }
    }
  }
}

TEST(FpeCompare, SingleOrdersAsTheHost) { sweep_compare<float>(S); }
TEST(FpeCompare, DoubleOrdersAsTheHost) { sweep_compare<double>(D); }
TEST(FpeCompare, ExtendedOrdersAsTheHost) { sweep_compare<long double>(E); }

// A compare sets the flags in the status a 26-bit caller returns to.
TEST(FpeCompare, SetsTheFlagsOfA26BitCaller) {
  Fpa f(false, 0x1, 0x00);
  f.put(OPERAND, single_words(1.0f));
  f.put(OPERAND + 16, single_words(2.0f));
  f.run_untrapped({ldf(S, 0, 1), ldf(S, 1, 1, 16), compare(CMF, 1, 0)});
  EXPECT_EQ(f.s->EndCondition, 143u);
  EXPECT_EQ(f.s->NFlag << 3 | f.s->ZFlag << 2 | f.s->CFlag << 1 | f.s->VFlag, 0x2u);
  EXPECT_EQ(f.s->Mode, 0u);
}

// FLT: an integer rounded to each precision in each mode.
TEST(FpeIntegers, FloatMatchesTheHost) {
  std::vector<std::int32_t> ints = {0, 1, -1, 7, 16777217, -16777219, 0x7FFFFFFF,
                                    INT32_MIN, 0x7FFFFFC0, 123456789, -987654321};
  Fpa f;
  for (std::int32_t n : ints) {
    for (unsigned p : {S, D, E}) {
      for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
        SCOPED_TRACE(std::to_string(n) + " p " + std::to_string(p) + " mode " + std::to_string(mode));
        f.s->Reg[5] = static_cast<ARMword>(n);
        f.run_untrapped({flt(p, mode, 3, 5), stf(E, 3, 3)});
        expect_same(f.get(RESULT, 3), f.flags(), host_round(static_cast<long double>(n), p, mode), p);
      }
    }
  }
}

// FIX: rounded in each mode; out of range, infinite or NaN: invalid and the
// greatest integer of the sign.
TEST(FpeIntegers, FixMatchesTheHostInRange) {
  std::vector<long double> xs = {0.0L, -0.0L, 0.5L, 1.5L, 2.5L, -2.5L, -0.75L, 1e9L, -2147483648.0L,
                                 2147483647.0L, 2147483647.4L, -2147483648.6L, -2147483648.4L,
                                 0x1p-100L, 12345.678L, -3.5L};
  Fpa f;
  for (long double x : xs) {
    for (unsigned mode : {NEAREST, PLUS, MINUS, ZERO}) {
      SCOPED_TRACE(std::to_string(static_cast<double>(x)) + " mode " + std::to_string(mode));
      f.put(OPERAND, extended_words(x));
      f.run_untrapped({ldf(E, 0, 1), fix(mode, 6, 0)});
      ASSERT_EQ(f.s->EndCondition, 143u);
      volatile long double in = x;
      std::fesetround(host_modes[mode]);
      std::feclearexcept(FE_ALL_EXCEPT);
      volatile long double r = std::nearbyint(in);
      ARMword inexact = r != in ? IXC : 0;
      std::fesetround(FE_TONEAREST);
      if (r > 2147483647.0L || r < -2147483648.0L) {
        EXPECT_EQ(f.s->Reg[6], x < 0 ? 0x80000000u : 0x7FFFFFFFu);
        EXPECT_EQ(f.flags(), IVO);
      } else {
        EXPECT_EQ(f.s->Reg[6], static_cast<ARMword>(static_cast<std::int32_t>(r)));
        EXPECT_EQ(f.flags(), inexact);
      }
    }
  }
}

TEST(FpeIntegers, FixOfNaNsInfinitiesAndLargeValues) {
  struct Case {
    long double x;
    ARMword want;
  };
  for (Case c : {Case{std::numeric_limits<long double>::infinity(), 0x7FFFFFFF},
                 {-std::numeric_limits<long double>::infinity(), 0x80000000},
                 {std::numeric_limits<long double>::quiet_NaN(), 0x7FFFFFFF},
                 {-std::numeric_limits<long double>::quiet_NaN(), 0x80000000},
                 {0x1p40L, 0x7FFFFFFF}, {-0x1p31L - 1, 0x80000000}, {0x1p31L, 0x7FFFFFFF},
                 {0x1p70L, 0x7FFFFFFF}}) {
    Fpa f;
    f.put(OPERAND, extended_words(c.x));
    f.run_untrapped({ldf(E, 0, 1), fix(ZERO, 6, 0)});
    EXPECT_EQ(f.s->Reg[6], c.want) << static_cast<double>(c.x);
    EXPECT_EQ(f.flags(), IVO) << static_cast<double>(c.x);
  }
}

} // namespace
