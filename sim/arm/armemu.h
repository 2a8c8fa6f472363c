// Helpers shared by the instruction classes of the ARM and Thumb decoders:
// instruction fields, the split flags, the pipeline marks.
#pragma once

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
  state->NFlag = result >> 31;
  state->ZFlag = result == 0;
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

[[gnu::always_inline]] inline bool ConditionPasses(const Vems_State *state, unsigned cond) {
  switch (cond) {
    case 0x0: return state->ZFlag;
    case 0x1: return !state->ZFlag;
    case 0x2: return state->CFlag;
    case 0x3: return !state->CFlag;
    case 0x4: return state->NFlag;
    case 0x5: return !state->NFlag;
    case 0x6: return state->VFlag;
    case 0x7: return !state->VFlag;
    case 0x8: return state->CFlag && !state->ZFlag;
    case 0x9: return !state->CFlag || state->ZFlag;
    case 0xA: return state->NFlag == state->VFlag;
    case 0xB: return state->NFlag != state->VFlag;
    case 0xC: return !state->ZFlag && state->NFlag == state->VFlag;
    case 0xD: return state->ZFlag || state->NFlag != state->VFlag;
    case 0xE: return true;
    default: return false;
  }
}

}  // namespace armsim
