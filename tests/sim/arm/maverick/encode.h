// Instruction words of the Maverick unit's generic coprocessor forms, built
// from their bit fields (the assembler knows no Maverick mnemonics), and the
// register views the tests compare.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "sim-arm.h"

namespace mvtest {

using Word = std::uint32_t;
using Dword = std::uint64_t;

// The EP9312's feature mask: ARMv4 and the Maverick unit.
constexpr unsigned MASK_EP9312 = 0x440;

constexpr Word Cdp(unsigned cp, unsigned opcode, unsigned crd, unsigned crn, unsigned crm,
                   unsigned op2) {
  return 0xEE000000u | opcode << 20 | crn << 16 | crd << 12 | cp << 8 | op2 << 5 | crm;
}
// Coprocessor 5's shifts by the 7-bit amount op2:CRm (-64 to 63).
constexpr Word CdpShift(unsigned opcode, unsigned crd, unsigned crn, int amount) {
  auto a = static_cast<unsigned>(amount) & 0x7F;
  return Cdp(5, opcode, crd, crn, a & 15, a >> 4);
}
constexpr Word Mrc(unsigned cp, unsigned rd, unsigned crn, unsigned crm, unsigned op2) {
  return 0xEE100010u | crn << 16 | rd << 12 | cp << 8 | op2 << 5 | crm;
}
constexpr Word Mcr(unsigned cp, unsigned rd, unsigned crn, unsigned crm, unsigned op2) {
  return 0xEE000010u | crn << 16 | rd << 12 | cp << 8 | op2 << 5 | crm;
}
// LDC or STC with an offset of `words` words: pre-indexed (P) adds or
// subtracts it before the access, post-indexed always writes back (W).
struct Transfer {
  bool load;
  unsigned cp, crd, rn;
  int words = 0;
  bool two_words = false;  // N, the long form
  bool pre = true;
  bool write_back = false;
};
constexpr Word Ldst(const Transfer &t) {
  unsigned up = t.words >= 0, offset = static_cast<unsigned>(t.words < 0 ? -t.words : t.words);
  return 0xEC000000u | unsigned{t.pre} << 24 | up << 23 | unsigned{t.two_words} << 22 |
         unsigned{t.write_back || !t.pre} << 21 | unsigned{t.load} << 20 | t.rn << 16 |
         t.crd << 12 | t.cp << 8 | (offset & 0xFF);
}

// Reading and writing one register as the two raw words.
inline Word Upper(const armsim::maverick_regs &r) {
  Word w;
  std::memcpy(&w, &r.upper, 4);
  return w;
}
inline Word Lower(const armsim::maverick_regs &r) {
  Word w;
  std::memcpy(&w, &r.lower, 4);
  return w;
}
inline Dword Joined(const armsim::maverick_regs &r) { return Dword{Upper(r)} << 32 | Lower(r); }
inline void Set(armsim::maverick_regs &r, Word upper, Word lower) {
  std::memcpy(&r.upper, &upper, 4);
  std::memcpy(&r.lower, &lower, 4);
}
inline void SetJoined(armsim::maverick_regs &r, Dword v) {
  Set(r, static_cast<Word>(v >> 32), static_cast<Word>(v));
}

}  // namespace mvtest
