// Logarithms, exponentials, powers and trigonometric functions through the
// emulator against the host's long double functions: extended results
// within 4 units in the last place, single and double ones within 1,
// inexact raised; the special operands each function defines.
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

// Operation numbers as run and host take them. Bit 0x10 is set in the one-operand ones (LOG 0x15
// to ATN 0x1D) and clear in POW, RPW and POL, and run picks the operand register by it.
constexpr unsigned LOG = 0x15, LGN = 0x16, EXP = 0x17, SIN = 0x18, COS = 0x19, TAN = 0x1A, ASN = 0x1B, ACS = 0x1C, ATN = 0x1D,
                   POW = 0x06, RPW = 0x07, POL = 0x0C;

// Significand width with the leading bit counted, so the spacing of values in [1, 2) is 2^(1 -
// bits): 2^-23 for S. A p other than S or D counts as extended.
constexpr int mantissa_bits(unsigned p) { return p == S ? 24 : p == D ? 53 : 64; }

// |got - want| in units in the last place of want in precision p.
long double ulps(long double got, long double want, unsigned p) {
  // Equal values return at once, so equal infinities never reach inf - inf, which would give a
  // NaN.
  if (got == want)
    return 0;
  int e = std::ilogb(want);
  int least = p == S ? -126 : p == D ? -1022 : -16382;
  // Below the smallest normal exponent the spacing of values stops shrinking, so the exponent is
  // held there. In S a subnormal want is measured in steps of 2^(-126 - 24 + 1) = 2^-149.
  if (e < least)
    e = least;
  return std::fabs(got - want) / std::ldexp(1.0L, e - mantissa_bits(p) + 1);
}

std::string hex(long double x) {
  auto w = extended_words(x);
  char text[80];
  // 21 significant digits tell any two values with a 64-bit significand apart; the raw words also
  // show NaN payloads and the sign of zero.
  std::snprintf(text, sizeof text, "%.21Lg (%08x %08x %08x)", x, w[0], w[1], w[2]);
  return text;
}

// Runs a monadic (op 0x1N) or dyadic operation Fd = F0 op F1 in precision p,
// round to nearest, the result stored extended; answers it and the flags.
struct Outcome {
  long double value;
  ARMword flags;
  unsigned end;
};
// An extended operand takes three words, hence b at byte offset 12. Storing the result extended,
// whatever p is, loses no bits, so expect_close can see whether the operation really rounded to p.
Outcome run(Fpa &f, unsigned op, unsigned p, long double a, long double b = 0) {
  f.put(OPERAND, extended_words(a));
  f.put(OPERAND + 12, extended_words(b));
  // A one-operand instruction takes its operand from the Fm field, which must then name F0; a
  // two-operand one has F0 as Fn and F1 as Fm. F1 is loaded in both cases.
  unsigned fm = op & 0x10 ? 0 : 1;
  f.run_untrapped({ldf(E, 0, 1), ldf(E, 1, 1, 12), cpdo(op, p, NEAREST, 2, 0, fm), stf(E, 2, 3)});
  return {extended_value(f.get(RESULT, 3)), f.flags(), f.s->EndCondition};
}

// The reference for run, with a and b in the same order. RPW and POL take them reversed: RPW of
// (2, 0) is 0^2, and POL of (1, -0) is atan2(-0, 1).
long double host(unsigned op, long double a, long double b) {
  switch (op) {
  case LOG:
    return std::log10(a);
  case LGN:
    return std::log(a);
  case EXP:
    return std::exp(a);
  case SIN:
    return std::sin(a);
  case COS:
    return std::cos(a);
  case TAN:
    return std::tan(a);
  case ASN:
    return std::asin(a);
  case ACS:
    return std::acos(a);
  case ATN:
    return std::atan(a);
  case POW:
    return std::pow(a, b);
  case POL:
    return std::atan2(b, a);
  default:
    return std::pow(b, a);
  }
}

// Rounds in the host's current rounding mode. A value beyond the range of p becomes an infinity or
// a zero, which expect_close handles apart.
long double in_precision(long double x, unsigned p) {
  return p == S ? static_cast<float>(x) : p == D ? static_cast<double>(x) : x;
}

// Inexact is required where the host raises it: an exact result (as 2^3)
// may come out either way.
void expect_close(Fpa &f, unsigned op, long double a, long double b = 0) {
  // The host's exception flags are sticky, so they are cleared just before the call whose inexact
  // flag is read below.
  std::feclearexcept(FE_ALL_EXCEPT);
  // The volatile copies keep the compiler from evaluating the function at build time, which would
  // leave the host's inexact flag unset.
  volatile long double va = a, vb = b;
  long double want = host(op, va, vb);
  bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  for (unsigned p : {S, D, E}) {
    SCOPED_TRACE("op " + std::to_string(op) + " p " + std::to_string(p) + " of " + hex(a) + ", " +
                 hex(b) + " want " + hex(want));
    Outcome got = run(f, op, p, a, b);
    ASSERT_EQ(got.end, 143u);
    long double wanted = in_precision(want, p);
    // The host's result may leave the range of S or D though it fits extended: e^700 is infinite
    // in S. A distance in units means nothing there, so the value must match exactly; the sign of
    // a zero and the flags are not compared on this path.
    if (std::isinf(wanted) || wanted == 0) {
      EXPECT_EQ(got.value, wanted) << hex(got.value);
      continue;
    }
    // The wanted value is itself rounded to p, so a bound of 1 in S and D admits it and its direct
    // neighbours. A NaN result fails too, since its comparison is false.
    EXPECT_LE(ulps(got.value, wanted, p), p == E ? 4.0L : 1.0L) << hex(got.value);
    EXPECT_EQ(got.value, in_precision(got.value, p)) << "rounded to the precision";
    // The host judges the extended result. A value that extended cannot hold cannot be held by S
    // or D either, so the one answer serves all three precisions.
    if (inexact) {
      EXPECT_TRUE(got.flags & IXC);
    }
    EXPECT_EQ(got.flags & (IVO | DZC), 0u);
  }
}

// A positive value with a full 64-bit random significand, from 2^low up to but not including
// 2^high. With low -4 and high 4 the exponent is -4 to 3, so the values run from 1/16 to below 16.
// high must be greater than low, or the remainder divides by zero.
long double random_value(std::mt19937_64 &random, int low, int high) {
  int exponent = low + static_cast<int>(random() % static_cast<unsigned>(high - low));
  // Setting the top bit puts m in [2^63, 2^64), so scaling by 2^(exponent - 63) gives exactly the
  // chosen exponent.
  std::uint64_t m = random() | 0x8000000000000000ull;
  return std::ldexp(static_cast<long double>(m), exponent - 63);
}

TEST(FpeTranscendental, LogarithmsAreWithinTheirBound) {
  // The generator lives outside the loop, so the second pass draws new operands; the fixed seed
  // makes a failure repeatable.
  std::mt19937_64 random(1801);
  for (bool big : {false, true}) {
    Fpa f(big);
    // Besides the ends of the range, the list holds neighbours of 1, where the logarithm is tiny
    // and cancellation would show (1 - 2^-64 is the next value below 1), and values close to sqrt
    // 2 and its inverse.
    std::vector<long double> xs = {2.0L, 0.5L, 10.0L, 0.1L, 1.0L + 0x1p-60L, 1.0L - 0x1p-64L,
                                   0x1.6a09e667f3bcc908p0L, 0x1.6bp0L, 0x1.6ap-1L,
                                   std::numeric_limits<long double>::max(),
                                   std::numeric_limits<long double>::min(),
                                   std::numeric_limits<long double>::denorm_min(), 3.0L};
    // One draw in three spans nearly the whole exponent range; the other two stay between 1/16 and
    // 16.
    for (int i = 0; i < 60; ++i)
      xs.push_back(random_value(random, i % 3 ? -4 : -16000, i % 3 ? 4 : 16000));
    for (long double x : xs) {
      expect_close(f, LGN, x);
      expect_close(f, LOG, x);
    }
  }
}

TEST(FpeTranscendental, ExponentialsAreWithinTheirBound) {
  std::mt19937_64 random(1802);
  for (bool big : {false, true}) {
    Fpa f(big);
    // 11356 lies just under the extended overflow point, near 11356.5. e^-11355 is barely normal
    // and e^-11390 is subnormal, while 0.34657... is half of ln 2.
    std::vector<long double> xs = {1.0L, -1.0L, 0.5L, 0x1p-70L, -0x1p-40L, 11356.0L, -11355.0L,
                                   -11390.0L, 0.34657359027997265L, 700.0L, -745.0L, 88.0L};
    for (int i = 0; i < 60; ++i) {
      // Magnitudes stay below 2^13 = 8192, so the extended result neither overflows nor underflows
      // whatever the sign.
      long double x = random_value(random, -30, 13);
      xs.push_back(random() & 1 ? -x : x);
    }
    for (long double x : xs)
      expect_close(f, EXP, x);
  }
}

TEST(FpeTranscendental, PowersAreWithinTheirBound) {
  std::mt19937_64 random(1803);
  for (bool big : {false, true}) {
    Fpa f(big);
    struct Pair {
      long double x, y;
    };
    std::vector<Pair> pairs = {{2.0L, 0.5L}, {10.0L, -3.5L}, {-2.0L, 3.0L}, {-1.5L, -7.0L},
                               {-3.0L, 40.0L}, {1.0000001L, 1e9L}, {0.999L, -20000.0L},
                               {7.0L, 1.0L / 3.0L}, {1e-300L, 0.1L}};
    for (int i = 0; i < 40; ++i) {
      // |log2 x| is at most 200 and |y| is below 64, so the power stays within 2^12800 either way
      // and fits extended. S and D often overflow or underflow here and take the exact comparison.
      long double x = random_value(random, -200, 200);
      long double y = random_value(random, -8, 6);
      pairs.push_back({x, random() & 1 ? -y : y});
    }
    for (Pair c : pairs) {
      expect_close(f, POW, c.x, c.y);
      // RPW gets the pair swapped, so it must come to the same power.
      expect_close(f, RPW, c.y, c.x);
    }
  }
}

#if defined(__SIZEOF_FLOAT128__)
// Powers against a wider reference than the host's: x^y = e^(y ln x) in
// binary128 (113 bits), good to some 2^-100 for |y ln x| below 2^14.  An
// extended result must be within one unit in the last place of it: tighter
// than the bound, so that a few bits lost in the 96-bit steps show (|y ln
// x| up to 11,350 multiplies an error in ln x that much).
using Wide = __float128;

// The atanh series at 1/3 shrinks by more than a factor of 9 per term, so 80 terms reach far past
// the 113 bits of the type.
Wide wide_ln2() { // 2 atanh(1/3)
  Wide s = Wide(1) / 3, s2 = s * s, term = s, sum = 0;
  for (int k = 0; k < 80; ++k, term *= s2)
    sum += term / (2 * k + 1);
  return 2 * sum;
}

Wide wide_ln(long double x) { // x positive and finite
  int e = 0;
  long double m = std::frexp(x, &e);
  // frexp gives m in [0.5, 1); this moves it to about [0.707, 1.414), where |s| is at most about
  // 0.172 and 40 terms suffice. It also gives e = 0 for x near 1, so a small logarithm is not the
  // difference of two large numbers. For x = 8, m = 0.5 and e = 4 become 1 and 3.
  if (m < 0.7071067811865475244L) {
    m *= 2;
    --e;
  }
  Wide wm = static_cast<Wide>(m), s = (wm - 1) / (wm + 1), s2 = s * s, term = s, sum = 0;
  for (int k = 0; k < 40; ++k, term *= s2)
    sum += term / (2 * k + 1);
  return e * wide_ln2() + 2 * sum;
}

// e^t for |t| below 11,355: 2^k e^r, |r| within ln 2 / 2.
Wide wide_exp(Wide t) {
  Wide ln2 = wide_ln2();
  // The conversion truncates toward zero, so adding half with the sign of t rounds to nearest. For
  // t = 10, t / ln 2 is about 14.43, k is 14 and r is about 0.296.
  auto k = static_cast<long long>(t / ln2 + (t < 0 ? Wide(-0.5) : Wide(0.5)));
  Wide r = t - k * ln2, term = 1, sum = 1;
  for (int n = 1; n < 45; ++n) {
    term *= r / n;
    sum += term;
  }
  // 2^|k| is built by repeated doubling, which is exact. At the limit of 11350 that the caller
  // keeps, |k| is at most 16375, so scale stays finite in binary128.
  Wide two = 2, scale = 1;
  for (long long i = 0; i < (k < 0 ? -k : k); ++i)
    scale *= two;
  return k < 0 ? sum / scale : sum * scale;
}

TEST(FpeTranscendental, PowersAreWithinAnUlpOfAWiderReference) {
  std::mt19937_64 random(1806);
  Fpa f;
  // 53 random bits scaled by 2^-53 give a fraction in [0, 1), spread evenly over low to high.
  auto uniform = [&](long double low, long double high) {
    return low + (high - low) * static_cast<long double>(random() >> 11) * 0x1p-53L;
  };
  unsigned checked = 0;
  for (int i = 0; i < 400; ++i) {
    long double x, y;
    switch (i % 4) {
    case 0: // any operands
      x = random_value(random, -200, 200);
      y = random_value(random, -8, 6);
      break;
    case 1: // results near the ends of the range
      x = random_value(random, -4, 4);
      // Dividing by ln x makes y ln x the drawn number. For x below 1 both y and the logarithm are
      // negative, so the product is still positive; the coin toss below sends half the cases to
      // the small end.
      y = uniform(8000, 11350) / std::log(x);
      break;
    case 2: // x near 1, so ln x is only its series, and a large y
      x = 1 + (random() & 1 ? 1 : -1) * random_value(random, -40, -5);
      y = uniform(100, 11350) / std::log(x);
      break;
    default: // a negative x and an integral y
      x = -random_value(random, -3, 3);
      y = std::nearbyint(uniform(-2000, 2000));
      break;
    }
    if (random() & 1)
      y = -y;
    // The logarithm needs a positive argument, so the magnitude is computed from |x| and the sign
    // is put back afterwards.
    Wide t = static_cast<Wide>(y) * wide_ln(std::fabs(x));
    // The limit keeps wide_exp in range and the result a normal extended number, as the unit
    // computed below needs. A y of zero, which rounding to an integer can produce, is skipped.
    if (t > 11350 || t < -11350 || y == 0)
      continue;
    Wide want = wide_exp(t);
    // Only the last kind of case has a negative x, and there y is integral, so a nonzero remainder
    // means y is odd.
    if (x < 0 && std::fmod(y, 2.0L) != 0)
      want = -want;
    for (unsigned op : {POW, RPW}) {
      Outcome got = op == POW ? run(f, POW, E, x, y) : run(f, RPW, E, y, x);
      ASSERT_EQ(got.end, 143u);
      long double nearest = static_cast<long double>(want);
      Wide ulp = static_cast<Wide>(std::ldexp(1.0L, std::ilogb(nearest) - 63));
      // The difference is taken in the wide type: rounding want to extended first would add up to
      // half a unit of error of its own. The rounded value serves only to find the size of the
      // unit.
      Wide error = (static_cast<Wide>(got.value) - want) / ulp;
      EXPECT_LE(static_cast<double>(error < 0 ? -error : error), 1.0)
          << "op " << op << " of " << hex(x) << ", " << hex(y) << " got " << hex(got.value)
          << " want about " << hex(nearest);
      ++checked;
    }
  }
  // 400 draws with two operations give at most 800 checks. The floor makes the test fail if the
  // range filter starts discarding many of them.
  EXPECT_GT(checked, 600u);
}
#endif

// Arguments of every size, reduced by pi/2 from 2/pi's bits: near
// multiples of pi/2 the reduced argument keeps its precision.
TEST(FpeTranscendental, TrigonometricFunctionsAreWithinTheirBound) {
  std::mt19937_64 random(1805);
  for (bool big : {false, true}) {
    Fpa f(big);
    // 0.785 and 0.7854 lie on either side of pi/4. The value with 2^797 is a double unusually
    // close to a multiple of pi/2, so most leading bits cancel in the reduction.
    std::vector<long double> xs = {0x1p-70L, 0.5L, 0.785L, 0.7854L, 1.0L, 1.5707963267948966192L,
                                   3.1415926535897932385L, -4.7123889803846898577L, 1e22L,
                                   0x1p63L, 6381956970095103.0L * 0x1p797L, 1e4000L,
                                   -std::numeric_limits<long double>::max(),
                                   std::numeric_limits<long double>::denorm_min()};
    for (int i = 0; i < 50; ++i) {
      // Odd draws are of moderate size, from 2^-10 to below 2^10; even ones reach almost to
      // 2^16000, where the reduction needs bits far along in 2/pi.
      long double x = i % 2 ? random_value(random, -10, 10) : random_value(random, -10, 16000);
      xs.push_back(random() & 1 ? -x : x);
    }
    for (long double x : xs) {
      expect_close(f, SIN, x);
      expect_close(f, COS, x);
      expect_close(f, TAN, x);
    }
  }
}

TEST(FpeTranscendental, InverseTrigonometricFunctionsAreWithinTheirBound) {
  std::mt19937_64 random(1804);
  for (bool big : {false, true}) {
    Fpa f(big);
    std::vector<long double> unit = {0.5L, -0.5L, 0x1p-70L, 1.0L - 0x1p-64L, -1.0L + 0x1p-64L,
                                     0.999L, -0.7071L, 1e-4000L, 0.03125L, 0.96875L};
    for (int i = 0; i < 40; ++i) {
      // The exponent is at most -1, so |x| stays below 1 and both arcsine and arccosine are
      // defined.
      long double x = random_value(random, -20, 0);
      unit.push_back(random() & 1 ? -x : x);
    }
    for (long double x : unit) {
      expect_close(f, ASN, x);
      expect_close(f, ACS, x);
      expect_close(f, ATN, x);
    }
    // Only the arctangent takes these, since most lie outside [-1, 1]. The last one is 1 + 2^-63,
    // the next extended value above 1.
    std::vector<long double> wide = {1.0L, -1.0L, 2.0L, 16.0L, 1e20L, -3e4000L, 0x1.0000000000000002p0L};
    for (int i = 0; i < 40; ++i) {
      long double x = random_value(random, -40, 40);
      wide.push_back(random() & 1 ? -x : x);
    }
    for (long double x : wide)
      expect_close(f, ATN, x);
    for (int i = 0; i < 60; ++i) {
      long double x = random_value(random, -30, 30), y = random_value(random, -30, 30);
      expect_close(f, POL, random() & 1 ? -x : x, random() & 1 ? -y : y);
    }
    // Extreme ratios: atan2(1e-4000, 1) is about 1e-4000, which rounds to zero in S and D; with x
    // = -1 the result is about pi, and the last call gives about -pi/2.
    expect_close(f, POL, 1.0L, 1e-4000L);
    expect_close(f, POL, -1.0L, 1e-4000L);
    expect_close(f, POL, 1e-4000L, -1.0L);
  }
}

// Special operands: exact results raise nothing; the others as IEEE 754
// and C's functions define them.
TEST(FpeTranscendental, SpecialOperands) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double pi = 3.141592653589793238462643383279502884L;
  struct Case {
    unsigned op;
    long double a, b, result;
    ARMword flags;
  };
  // For one-operand rows b is a filler. The flags are the complete expected set: a quiet NaN
  // passes through with none, while a signalling NaN or an operand outside the domain raises IVO.
  const Case cases[] = {
      {LGN, 1.0L, 0, 0.0L, 0},
      {LOG, 1.0L, 0, 0.0L, 0},
      {LGN, 0.0L, 0, -inf, DZC},
      {LOG, -0.0L, 0, -inf, DZC},
      {LGN, -1.0L, 0, nan, IVO},
      {LOG, -inf, 0, nan, IVO},
      {LGN, inf, 0, inf, 0},
      {LGN, nan, 0, nan, 0},
      {LGN, signalling_nan(), 0, nan, IVO},
      {EXP, 0.0L, 0, 1.0L, 0},
      {EXP, -0.0L, 0, 1.0L, 0},
      {EXP, inf, 0, inf, 0},
      {EXP, -inf, 0, 0.0L, 0},
      {EXP, nan, 0, nan, 0},
      {EXP, 20000.0L, 0, inf, OFC | IXC},
      {EXP, 1e30L, 0, inf, OFC | IXC},
      {EXP, -20000.0L, 0, 0.0L, UFC | IXC},
      {POW, nan, 0.0L, 1.0L, 0},
      {POW, 1.0L, nan, 1.0L, 0},
      {POW, 2.0L, nan, nan, 0},
      {POW, -1.0L, inf, 1.0L, 0},
      {POW, 0.5L, inf, 0.0L, 0},
      {POW, 0.5L, -inf, inf, 0},
      {POW, 3.0L, inf, inf, 0},
      {POW, -3.0L, -inf, 0.0L, 0},
      {POW, 0.0L, -3.0L, inf, DZC},
      {POW, -0.0L, -3.0L, -inf, DZC},
      {POW, -0.0L, -2.0L, inf, DZC},
      {POW, -0.0L, 3.0L, -0.0L, 0},
      {POW, -0.0L, 0.5L, 0.0L, 0},
      {POW, -inf, 3.0L, -inf, 0},
      {POW, -inf, -3.0L, -0.0L, 0},
      {POW, -inf, 2.0L, inf, 0},
      {POW, inf, -0.5L, 0.0L, 0},
      {POW, -2.0L, 0.5L, nan, IVO},
      {POW, 10.0L, 5000.0L, inf, OFC | IXC},
      {RPW, 2.0L, 0.0L, 0.0L, 0}, // 0^2
      {SIN, -0.0L, 0, -0.0L, 0},
      {TAN, -0.0L, 0, -0.0L, 0},
      {COS, -0.0L, 0, 1.0L, 0},
      {SIN, inf, 0, nan, IVO},
      {COS, -inf, 0, nan, IVO},
      {TAN, nan, 0, nan, 0},
      {ATN, -0.0L, 0, -0.0L, 0},
      {ATN, -inf, 0, -pi / 2, IXC},
      {ATN, nan, 0, nan, 0},
      {ASN, -0.0L, 0, -0.0L, 0},
      {ASN, -1.0L, 0, -pi / 2, IXC},
      {ASN, 1.0L + 0x1p-63L, 0, nan, IVO},
      {ASN, inf, 0, nan, IVO},
      {ACS, 1.0L, 0, 0.0L, 0},
      {ACS, -1.0L, 0, pi, IXC},
      {ACS, -0.0L, 0, pi / 2, IXC},
      {ACS, -2.0L, 0, nan, IVO},
      {POL, 1.0L, -0.0L, -0.0L, 0},      // atan2(-0, 1)
      {POL, -0.0L, 0.0L, pi, IXC},       // atan2(+0, -0)
      {POL, -1.0L, -0.0L, -pi, IXC},
      {POL, 0.0L, -2.0L, -pi / 2, IXC},
      {POL, inf, inf, pi / 4, IXC},
      {POL, -inf, -inf, -3 * pi / 4, IXC},
      {POL, 5.0L, -inf, -pi / 2, IXC},
      {POL, -inf, 5.0L, pi, IXC},
      {POL, inf, -5.0L, -0.0L, 0},
      {POL, nan, 1.0L, nan, 0},
  };
  for (bool big : {false, true}) {
    Fpa f(big);
    for (const Case &c : cases) {
      SCOPED_TRACE("op " + std::to_string(c.op) + " of " + hex(c.a) + ", " + hex(c.b));
      Outcome got = run(f, c.op, E, c.a, c.b);
      ASSERT_EQ(got.end, 143u);
      // A NaN equals nothing, itself included, so it is tested by kind: the result must be a NaN,
      // and a quiet one even for a signalling operand.
      if (std::isnan(c.result)) {
        EXPECT_TRUE(std::isnan(got.value));
        EXPECT_TRUE(quiet_nan(extended_words(got.value)));
      } else {
        EXPECT_EQ(got.value, c.result) << hex(got.value);
        // -0 equals +0, so the comparison above cannot tell them apart; rows such as the cube of
        // -0 depend on this check.
        EXPECT_EQ(std::signbit(got.value), std::signbit(c.result));
      }
      EXPECT_EQ(got.flags, c.flags);
    }
  }
}

// From 26-bit callers (ARMv2) and 32-bit ones, User and Supervisor: the
// same result words, the caller's mode and SP as they were, and a
// Supervisor-26 caller's stack (the emulator's own there) used no deeper
// than 16 words.
TEST(FpeTranscendental, CallersOfEitherWidthGetTheSameResults) {
  struct Caller {
    unsigned mask;
    ARMword cpsr;
  };
  constexpr ARMword STACK = 0xA000;
  std::vector<ARMword> first;
  // In order: User and Supervisor in 32-bit modes, then User and Supervisor in 26-bit modes. The
  // first one's results become the reference for the rest.
  for (Caller c : {Caller{0x180, 0x10}, Caller{0x180, 0x13}, Caller{0x1, 0x00}, Caller{0x1, 0x03}}) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + " cpsr " + std::to_string(c.cpsr));
    Fpa f(false, c.mask, c.cpsr);
    f.s->Reg[13] = STACK;
    // Fills the 64 words below the stack pointer with a pattern, so that any word overwritten
    // during the run can be found afterwards.
    for (ARMword a = STACK - 0x100; a < STACK; a += 4)
      armsim::Vems_WriteWord(f.s, a, 0x5A5A5A5A);
    f.put(OPERAND, extended_words(-2.75L));
    f.put(OPERAND + 12, extended_words(3.0L));
    // TAN, POL and ATN above 1 take the deepest ways (a wide division
    // after the series, the arctangent's reduction).
    f.run_untrapped({ldf(E, 0, 1), ldf(E, 1, 1, 12), cpdo(POW, E, NEAREST, 2, 0, 1),
                     cpdo(SIN, E, NEAREST, 3, 0, 0), cpdo(ASN, D, NEAREST, 4, 0, CONSTANT | 6),
                     cpdo(TAN, E, NEAREST, 5, 0, 0), cpdo(POL, E, NEAREST, 6, 0, 1),
                     cpdo(ATN, E, NEAREST, 7, 0, 1), stf(E, 2, 3), stf(E, 3, 3, 12), stf(D, 4, 3, 24),
                     stf(P, 3, 3, 32), stf(E, 5, 3, 44), stf(E, 6, 3, 56), stf(E, 7, 3, 68)});
    ASSERT_EQ(f.s->EndCondition, 143u);
    // Seven stores fill 80 bytes: POW in words 0-2, SIN in 3-5, ASN as a double in 6-7, SIN again
    // in packed form in 8-10, then TAN, POL and ATN with three words each.
    auto got = f.get(RESULT, 20);
    if (first.empty())
      first = got;
    EXPECT_EQ(got, first);
    EXPECT_EQ(f.s->Reg[13], STACK);
    EXPECT_EQ(f.s->Mode, c.cpsr);
    // The top 64 bytes, 16 words, may have been used; the 48 words beneath must still hold the
    // pattern. This is checked for each caller.
    for (ARMword a = STACK - 0x100; a < STACK - 64; a += 4)
      EXPECT_EQ(armsim::Vems_ReadWord(f.s, a), 0x5A5A5A5Au) << std::hex << a;
  }
  // Equal results could all be wrong alike, so one is checked by value: (-2.75)^3 = -20.796875,
  // which is exact in extended.
  EXPECT_EQ(extended_value({first[0], first[1], first[2]}), -20.796875L);
}

} // namespace
