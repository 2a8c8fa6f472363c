// Running floating-point accelerator instructions through the emulator image:
// their encodings, the memory forms of single, double and extended values
// (extended as the host's x87 long double), and a state that runs a few
// instructions from User mode with the semihosting set-up in place.
#ifndef TESTS_SIM_ARM_FPA_H
#define TESTS_SIM_ARM_FPA_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "semihosting/os_state.h"

namespace fpatest {

using armsim::ARMword;

enum Precision : unsigned { S = 0, D = 1, E = 2, P = 3 };
enum Rounding : unsigned { NEAREST = 0, PLUS = 1, MINUS = 2, ZERO = 3 };

// Status flags, as the status register holds them (trap enables 16 up).
constexpr ARMword IVO = 1, DZC = 2, OFC = 4, UFC = 8, IXC = 16;

// LDF/STF Fd, [Rn, #offset] (pre-indexed, offset in bytes, either sign).
constexpr ARMword ldf(unsigned p, unsigned fd, unsigned rn, int offset = 0, bool wb = false) {
  ARMword up = offset >= 0 ? 1u : 0u, words = static_cast<ARMword>(offset >= 0 ? offset : -offset) / 4;
  return 0xED100100 | up << 23 | (p & 2) << 21 | (wb ? 1u : 0u) << 21 | rn << 16 | (p & 1) << 15 |
         fd << 12 | words;
}
constexpr ARMword stf(unsigned p, unsigned fd, unsigned rn, int offset = 0, bool wb = false) {
  return ldf(p, fd, rn, offset, wb) & ~0x00100000u;
}
// Data operations: op 0-15 dyadic, 0x10-0x1F monadic.
constexpr ARMword cpdo(unsigned op, unsigned p, unsigned mode, unsigned fd, unsigned fn,
                       unsigned fm) {
  return 0xEE000100 | (op & 15) << 20 | (op >> 4) << 15 | (p & 2) << 18 | (p & 1) << 7 |
         mode << 5 | fn << 16 | fd << 12 | fm;
}
constexpr unsigned MVF = 0x10, MNF = 0x11, ABS = 0x12;
constexpr unsigned CONSTANT = 8; // bit 3 of Fm: a constant
constexpr ARMword wfs(unsigned rd) { return 0xEE200110 | rd << 12; }
constexpr ARMword rfs(unsigned rd) { return 0xEE300110 | rd << 12; }

inline std::vector<ARMword> single_words(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return {w};
}
inline std::vector<ARMword> double_words(double d) {
  std::uint64_t w;
  std::memcpy(&w, &d, 8);
  return {static_cast<ARMword>(w >> 32), static_cast<ARMword>(w)};
}
// Extended: sign and exponent, then the 64-bit mantissa, high word first.
inline std::vector<ARMword> extended_words(long double x) {
  unsigned char b[16] = {};
  std::memcpy(b, &x, 10);
  std::uint64_t m;
  std::uint16_t se;
  std::memcpy(&m, b, 8);
  std::memcpy(&se, b + 8, 2);
  return {static_cast<ARMword>(se & 0x8000) << 16 | (se & 0x7FFF), static_cast<ARMword>(m >> 32),
          static_cast<ARMword>(m)};
}
inline long double extended_value(const std::vector<ARMword> &w) {
  std::uint64_t m = std::uint64_t{w[1]} << 32 | w[2];
  std::uint16_t se = static_cast<std::uint16_t>((w[0] >> 16 & 0x8000) | (w[0] & 0x7FFF));
  unsigned char b[16] = {};
  std::memcpy(b, &m, 8);
  std::memcpy(b + 8, &se, 2);
  long double x;
  std::memcpy(&x, b, sizeof x);
  return x;
}
inline std::vector<ARMword> words_of(unsigned p, long double x) {
  if (p == S)
    return single_words(static_cast<float>(x));
  if (p == D)
    return double_words(static_cast<double>(x));
  return extended_words(x);
}
constexpr unsigned word_count(unsigned p) { return p + 1; }

constexpr ARMword CODE = 0x8000, OPERAND = 0x9000, RESULT = 0x9100;
constexpr ARMword BREAKPOINT = 0xEF180000;

// A User-mode caller with R1 = OPERAND, R3 = RESULT and R2 = 0.
struct Fpa {
  armsim::Vems_State *s;
  explicit Fpa(bool big = false, unsigned mask = 0x180, ARMword cpsr = 0x10)
      : s(semitest::new_os_state(big, mask)) {
    armsim::Vems_SetCPSR(s, cpsr);
    s->Reg[1] = OPERAND;
    s->Reg[2] = 0;
    s->Reg[3] = RESULT;
  }
  void put(ARMword address, const std::vector<ARMword> &words) {
    for (ARMword w : words) {
      armsim::Vems_WriteWord(s, address, w);
      address += 4;
    }
  }
  std::vector<ARMword> get(ARMword address, unsigned count) {
    std::vector<ARMword> w;
    for (unsigned i = 0; i < count; ++i)
      w.push_back(armsim::Vems_ReadWord(s, address + 4 * i));
    return w;
  }
  void run(std::initializer_list<ARMword> code) { run(std::vector<ARMword>(code)); }
  void run(const std::vector<ARMword> &code) {
    ARMword at = CODE;
    for (ARMword w : code) {
      armsim::Vems_WriteWord(s, at, w);
      at += 4;
    }
    armsim::Vems_WriteWord(s, at, BREAKPOINT);
    s->EndCondition = 0;
    semitest::run_from(s, CODE);
  }
  // WFS 0 (no traps, no flags), the given instructions, RFS into R4.
  void run_untrapped(std::initializer_list<ARMword> code) {
    std::vector<ARMword> all{wfs(2)};
    all.insert(all.end(), code);
    all.push_back(rfs(4));
    run(all);
  }
  ARMword flags() const { return s->Reg[4] & 0x1F; }
};

} // namespace fpatest

#endif
