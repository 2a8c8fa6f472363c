// The host's own IEEE arithmetic as the oracle for the emulator: results
// under each rounding mode with the flags raised, and their comparison with
// an extended result the emulator stored.
#ifndef TESTS_SIM_ARM_FPA_HOST_H
#define TESTS_SIM_ARM_FPA_HOST_H

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "fpa.h"

#if defined(__clang__)
#pragma STDC FENV_ACCESS ON
#endif

namespace fpatest {

using armsim::ARMword;

constexpr int host_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

inline ARMword host_flags() {
  int e = std::fetestexcept(FE_ALL_EXCEPT);
  return (e & FE_INVALID ? IVO : 0) | (e & FE_DIVBYZERO ? DZC : 0) | (e & FE_OVERFLOW ? OFC : 0) |
         (e & FE_UNDERFLOW ? UFC : 0) | (e & FE_INEXACT ? IXC : 0);
}

struct HostResult {
  long double value;
  ARMword flags;
};

// x rounded to precision p under a rounding mode, as the host does it.
inline HostResult host_round(long double x, unsigned p, unsigned mode) {
  volatile long double in = x;
  std::fesetround(host_modes[mode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  long double out;
  if (p == S) {
    volatile float f = static_cast<float>(in);
    out = f;
  } else if (p == D) {
    volatile double d = static_cast<double>(in);
    out = d;
  } else {
    volatile long double one = 1.0L;
    volatile long double e = in * one; // an operation, so a signalling NaN signals
    out = e;
  }
  ARMword flags = host_flags();
  std::fesetround(FE_TONEAREST);
  return {out, flags};
}

inline long double least_normal(unsigned p) {
  return p == S   ? std::numeric_limits<float>::min()
         : p == D ? std::numeric_limits<double>::min()
                  : std::numeric_limits<long double>::min();
}

inline bool quiet_nan(const std::vector<ARMword> &e) {
  return (e[0] & 0x7FFF) == 0x7FFF && (e[1] & 0x40000000) && (e[1] & 0x80000000);
}

// Compares an extended result with the host's: identical bits and flags; a
// NaN need only be quiet.  Tininess exactly at the least normal value is
// decided before rounding here and after it on the host: that underflow
// flag is not compared.
inline void expect_same(const std::vector<ARMword> &got, ARMword got_flags, HostResult want,
                 unsigned p) {
  ARMword mask = 0x1F;
  if (std::fabs(want.value) == least_normal(p) && (want.flags & IXC))
    mask &= ~UFC;
  EXPECT_EQ(got_flags & mask, want.flags & mask);
  if (std::isnan(want.value)) {
    EXPECT_TRUE(quiet_nan(got)) << std::hex << got[0] << " " << got[1] << " " << got[2];
    return;
  }
  auto want_words = extended_words(want.value);
  EXPECT_EQ(got, want_words) << std::hex << "got " << got[0] << " " << got[1] << " " << got[2]
                             << " want " << want_words[0] << " " << want_words[1] << " "
                             << want_words[2];
}

long double signalling_nan() { return std::numeric_limits<long double>::signaling_NaN(); }


} // namespace fpatest

#endif
