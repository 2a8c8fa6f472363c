// Coprocessor instruction words by their fields (condition always), as
// llvm-mc-19 encodes them.
#pragma once

#include "armdefs.h"

namespace coprotest {

using armsim::ARMword;

// mrc/mcr pCP, OP1, rRD, cCRN, cCRM, OP2
constexpr ARMword Mrc(unsigned cp, unsigned crn, unsigned rd = 0, unsigned crm = 0,
                      unsigned op2 = 0, unsigned op1 = 0) {
  return 0xEE100010 | op1 << 21 | crn << 16 | rd << 12 | cp << 8 | op2 << 5 | crm;
}
constexpr ARMword Mcr(unsigned cp, unsigned crn, unsigned rd = 0, unsigned crm = 0,
                      unsigned op2 = 0, unsigned op1 = 0) {
  return Mrc(cp, crn, rd, crm, op2, op1) & ~(1u << 20);
}
// cdp pCP, OPCODE, c0, c0, cCRM, 0
constexpr ARMword Cdp(unsigned cp, unsigned opcode, unsigned crm) {
  return 0xEE000000 | opcode << 20 | cp << 8 | crm;
}
// ldc/stc[l] pCP, cCRD, [rRN]
constexpr ARMword Ldc(unsigned cp, unsigned crd, unsigned rn, bool is_long = false) {
  return 0xED900000 | (is_long ? 1u << 22 : 0) | rn << 16 | crd << 12 | cp << 8;
}
constexpr ARMword Stc(unsigned cp, unsigned crd, unsigned rn, bool is_long = false) {
  return 0xED800000 | (is_long ? 1u << 22 : 0) | rn << 16 | crd << 12 | cp << 8;
}

static_assert(Mrc(15, 9) == 0xEE190F10);                 // mrc p15, 0, r0, c9, c0, 0
static_assert(Mcr(4, 3) == 0xEE030410);                  // mcr p4, 0, r0, c3, c0, 0
static_assert(Mcr(15, 10, 0, 8, 1) == 0xEE0A0F38);       // mcr p15, 0, r0, c10, c8, 1
static_assert(Mrc(14, 4, 0) == 0xEE140E10);              // mrc p14, 0, r0, c4, c0, 0
static_assert(Mcr(0, 0, 1, 2, 0, 1) == 0xEE201012);      // mia: mcr p0, 1, r1, c0, c2, 0
static_assert(Cdp(5, 2, 1) == 0xEE200501);               // cdp p5, 2, c0, c0, c1, 0
static_assert(Ldc(4, 2, 1, true) == 0xEDD12400);         // ldcl p4, c2, [r1]
static_assert(Stc(14, 1, 1) == 0xED811E00);              // stc p14, c1, [r1]

}  // namespace coprotest
