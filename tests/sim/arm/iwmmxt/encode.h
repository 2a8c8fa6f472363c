// Instruction words of the iWMMXt unit, built from their bit fields (the
// assembler knows no iWMMXt mnemonics, only the generic coprocessor forms),
// and the unit's registers as the simulator interface reaches them.
#pragma once

#include <cstdint>
#include <cstring>

#include "armdefs.h"

namespace wmtest {

using Word = std::uint32_t;
using Dword = std::uint64_t;

// ------------------------------------------------------ generic forms

constexpr Word Cdp(unsigned cp, unsigned opc1, unsigned crd, unsigned crn, unsigned crm,
                   unsigned opc2) {
  return 0xEE000000u | opc1 << 20 | crn << 16 | crd << 12 | cp << 8 | opc2 << 5 | crm;
}
constexpr Word Mcr(unsigned cp, unsigned opc1, unsigned rd, unsigned crn, unsigned crm,
                   unsigned opc2) {
  return 0xEE000010u | opc1 << 21 | crn << 16 | rd << 12 | cp << 8 | opc2 << 5 | crm;
}
constexpr Word Mrc(unsigned cp, unsigned opc1, unsigned rd, unsigned crn, unsigned crm,
                   unsigned opc2) {
  return Mcr(cp, opc1, rd, crn, crm, opc2) | 1u << 20;
}
constexpr Word Mcrr(unsigned cp, unsigned opc, unsigned rt, unsigned rt2, unsigned crm) {
  return 0xEC400000u | rt2 << 16 | rt << 12 | cp << 8 | opc << 4 | crm;
}
constexpr Word Mrrc(unsigned cp, unsigned opc, unsigned rt, unsigned rt2, unsigned crm) {
  return Mcrr(cp, opc, rt, rt2, crm) | 1u << 20;
}

// LDC or STC: `offset` is the 8-bit field (the assembler's #4n).
struct Transfer {
  bool load;
  unsigned cp, crd, rn;
  unsigned offset = 0;
  bool up = true;
  bool pre = true;
  bool write_back = false;
  bool long_form = false;  // N, bit 22
  unsigned cond = 0xE;
};
constexpr Word Ldst(const Transfer &t) {
  return t.cond << 28 | 0x0C000000u | unsigned{t.pre} << 24 | unsigned{t.up} << 23 |
         unsigned{t.long_form} << 22 | unsigned{t.write_back} << 21 | unsigned{t.load} << 20 |
         t.rn << 16 | t.crd << 12 | t.cp << 8 | (t.offset & 0xFF);
}

// ---------------------------------------------------- the unit's forms

// A data operation by its key (bits 20-23 << 8) | bits 4-11 and its register
// fields: wRd (or Rd) bits 12-15, wRn bits 16-19, wRm bits 0-3.
constexpr Word Op(unsigned key, unsigned rd, unsigned rn, unsigned rm) {
  return 0xEE000000u | (key >> 8) << 20 | (key & 0xFF) << 4 | rn << 16 | rd << 12 | rm;
}

// The unit's loads and stores: bit 8 (coprocessor 1) word or doubleword,
// else byte or halfword; bit 22 the larger of the two.
enum class Size { Byte, Half, Word, Double };
constexpr Transfer Wldr(Size size, bool load, unsigned wrd, unsigned rn, unsigned offset = 0) {
  Transfer t{.load = load, .cp = size >= Size::Word ? 1u : 0u, .crd = wrd, .rn = rn};
  t.offset = offset;
  t.long_form = size == Size::Half || size == Size::Double;
  return t;
}

// ------------------------------------------------------- the registers

inline Dword GetR(unsigned r) {
  unsigned char bytes[8];
  armsim::Fetch_Iwmmxt_Register(r, bytes);
  std::uint32_t low, high;
  std::memcpy(&low, bytes, 4);
  std::memcpy(&high, bytes + 4, 4);
  return Dword{high} << 32 | low;
}
inline void SetR(unsigned r, Dword value) {
  std::uint32_t words[2] = {static_cast<std::uint32_t>(value),
                            static_cast<std::uint32_t>(value >> 32)};
  armsim::Store_Iwmmxt_Register(r, reinterpret_cast<const unsigned char *>(words));
}
inline Word GetC(unsigned n) {
  unsigned char bytes[4];
  armsim::Fetch_Iwmmxt_Register(16 + n, bytes);
  Word w;
  std::memcpy(&w, bytes, 4);
  return w;
}
inline void SetC(unsigned n, Word value) {
  armsim::Store_Iwmmxt_Register(16 + n, reinterpret_cast<const unsigned char *>(&value));
}

// The register files as the process starts.
inline void ResetRegisters() {
  for (unsigned r = 0; r < 16; r++)
    SetR(r, 0);
  SetC(0, 0x69051010);
  for (unsigned n = 1; n < 16; n++)
    SetC(n, 0);
}

// The two CP15 bits the unit reads, written as a privileged MCR writes them:
// bits 0 and 1 of the coprocessor-access register, and the control
// register's alignment check (its other bits kept).
inline void SetAccess(armsim::Vems_State *s, armsim::ARMword bits) {
  armsim::XScale_cp15_MCR(s, 0, 0xEE0F0F11, bits);  // mcr p15, 0, r0, c15, c1, 0
}
inline void SetGate(armsim::Vems_State *s, bool open) { SetAccess(s, open ? 3 : 0); }
inline void SetAlignmentCheck(armsim::Vems_State *s, bool on) {
  const armsim::ARMword control = armsim::read_cp15_reg(1, 0, 0);
  armsim::XScale_cp15_MCR(s, 0, 0xEE010F10, on ? control | 2 : control & ~2u);  // mcr p15, 0, r0, c1, c0, 0
}

}  // namespace wmtest
