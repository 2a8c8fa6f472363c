// Helpers shared by the instruction classes of the ARM and Thumb decoders:
// instruction fields, the split flags, the pipeline marks.
#pragma once

#include <cstdint>

#include "armdefs.h"

namespace armsim {

constexpr ARMword bit(ARMword word, unsigned n) { return (word >> n) & 1; }
constexpr ARMword bits(ARMword word, unsigned lo, unsigned hi) {
  return (word >> lo) & ((2u << (hi - lo)) - 1);
}
constexpr ARMword RotateRight(ARMword value, unsigned n) {
  n &= 31;
  return n == 0 ? value : (value >> n) | (value << (32 - n));
}

// Instruction fields.
constexpr unsigned RnField(ARMword instr) { return bits(instr, 16, 19); }
constexpr unsigned RdField(ARMword instr) { return bits(instr, 12, 15); }
constexpr unsigned RsField(ARMword instr) { return bits(instr, 8, 11); }
constexpr unsigned RmField(ARMword instr) { return bits(instr, 0, 3); }

constexpr ARMword PCMASK26 = 0x03FFFFFC;
constexpr ARMword R15PSRBITS26 = 0xFC000003;

inline bool Mode26(const Vems_State *state) { return state->Mode <= SVC26MODE; }

// Marks the pipeline for refilling before the next instruction.
inline void FlushPipe(Vems_State *state) { state->NextInstr |= NEXT_REFILL; }

// N, Z, C and V from bits 31-28.
inline void SetFlagsFromTop(Vems_State *state, ARMword value) {
  state->NFlag = bit(value, 31);
  state->ZFlag = bit(value, 30);
  state->CFlag = bit(value, 29);
  state->VFlag = bit(value, 28);
}

inline void SetNZ(Vems_State *state, ARMword result) {
  state->NFlag.word = result;
  state->ZFlag.word = result;
}

// Carry and overflow of r = a + b (+ carry) and r = a - b (- borrow), from
// bit 31 of the operands and the result.
inline ARMword AddCarryOut(ARMword a, ARMword b, ARMword r) {
  return ((a & b) | ((a | b) & ~r)) >> 31;
}
inline ARMword SubCarryOut(ARMword a, ARMword b, ARMword r) {
  return ((a & ~b) | ((a | ~b) & ~r)) >> 31;
}
inline ARMword AddOverflowOut(ARMword a, ARMword b, ARMword r) { return (~(a ^ b) & (a ^ r)) >> 31; }
inline ARMword SubOverflowOut(ARMword a, ARMword b, ARMword r) { return ((a ^ b) & (a ^ r)) >> 31; }

// The 26-bit R15 image: flags and masks above the program counter, mode below.
inline ARMword PSR26(const Vems_State *state, ARMword r15) {
  return (state->NFlag << 31) | (state->ZFlag << 30) | (state->CFlag << 29) |
         (state->VFlag << 28) | (state->IFFlags << 26) | (r15 & PCMASK26) | state->Mode;
}

// The vector of the first asserted interrupt line that the masks let
// through, or NO_VECTOR.
constexpr ARMword NO_VECTOR = 1;
ARMword Vems_PendingLine(Vems_State *state);

// On XScale the coprocessor-access register closes coprocessors 0-13.
bool Vems_CoproGateRefuses(Vems_State *state, unsigned cp);

// For each condition, bit (N << 3 | Z << 2 | C << 1 | V) is set when the
// condition passes with those flags.
constexpr std::uint16_t ConditionMask(unsigned cond) {
  std::uint16_t mask = 0;
  for (unsigned f = 0; f < 16; f++) {
    bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
    bool pass = false;
    switch (cond) {
      case 0x0: pass = z; break;
      case 0x1: pass = !z; break;
      case 0x2: pass = c; break;
      case 0x3: pass = !c; break;
      case 0x4: pass = n; break;
      case 0x5: pass = !n; break;
      case 0x6: pass = v; break;
      case 0x7: pass = !v; break;
      case 0x8: pass = c && !z; break;
      case 0x9: pass = !c || z; break;
      case 0xA: pass = n == v; break;
      case 0xB: pass = n != v; break;
      case 0xC: pass = !z && n == v; break;
      case 0xD: pass = z || n != v; break;
      case 0xE: pass = true; break;
      default: pass = false; break;
    }
    if (pass)
      mask = static_cast<std::uint16_t>(mask | (1u << f));
  }
  return mask;
}

inline constexpr std::uint16_t kConditionTable[16] = {
    ConditionMask(0),  ConditionMask(1),  ConditionMask(2),  ConditionMask(3),
    ConditionMask(4),  ConditionMask(5),  ConditionMask(6),  ConditionMask(7),
    ConditionMask(8),  ConditionMask(9),  ConditionMask(10), ConditionMask(11),
    ConditionMask(12), ConditionMask(13), ConditionMask(14), ConditionMask(15)};

[[gnu::always_inline]] inline bool ConditionPasses(const Vems_State *state, unsigned cond) {
  unsigned flags = state->NFlag << 3 | state->ZFlag << 2 | state->CFlag << 1 | state->VFlag;
  return (kConditionTable[cond] >> flags) & 1;
}

// A Thumb branch: targets are computed from pc + 4, the Thumb reading of R15.
inline void ThumbBranchTo(Vems_State *state, ARMword target) {
  state->Reg[15] = target & ~1u;
  FlushPipe(state);
}

// B<cond> in Thumb code (1101, a condition below 14, an 8-bit halfword
// offset): the decoder's most frequent work, so the run loop takes it itself.
constexpr bool IsThumbConditionalBranch(ARMword t) {
  return (t & 0xF000) == 0xD000 && bits(t, 8, 11) < 14;
}

inline void ThumbConditionalBranch(Vems_State *state, ARMword pc, ARMword t) {
  if (ConditionPasses(state, bits(t, 8, 11)))
    ThumbBranchTo(state, pc + 4 + 2 * static_cast<ARMword>(static_cast<std::int8_t>(t & 0xFF)));
}

// B in Thumb code (11100, an 11-bit halfword offset), taken by the run loop
// too.
constexpr bool IsThumbBranch(ARMword t) { return (t & 0xF800) == 0xE000; }

inline void ThumbBranch(Vems_State *state, ARMword pc, ARMword t) {
  const ARMword offset = static_cast<ARMword>(static_cast<std::int32_t>(t << 21) >> 20);
  ThumbBranchTo(state, pc + 4 + offset);
}

// BL as a pair: a first half (11110, the upper offset) followed by its
// second half (11111, the lower one) runs as one branch with link, which the
// run loop also takes itself.
constexpr bool IsThumbLinkPair(ARMword t, ARMword next) {
  return (t & 0xF800) == 0xF000 && (next & 0xF800) == 0xF800;
}

inline void ThumbLinkPair(Vems_State *state, ARMword pc, ARMword t, ARMword next) {
  const ARMword upper = static_cast<ARMword>(static_cast<std::int32_t>(t << 21) >> 9);
  ThumbBranchTo(state, pc + 4 + upper + 2 * (next & 0x7FF));
  state->Reg[14] = (pc + 4) | 1;
}

}  // namespace armsim
