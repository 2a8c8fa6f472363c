// The Thumb decoder.  Each 16-bit instruction becomes one ARM word that the
// ARM decoder executes (flags, shifts and memory all run through the ARM
// instruction classes), except the branches, which need the Thumb program
// counter and are executed here, and a few ARMv6 extends.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "armemu.h"

namespace armsim {

namespace {

// Thumb register and immediate fields.
constexpr unsigned LowRd(ARMword t) { return bits(t, 0, 2); }
constexpr unsigned LowRs(ARMword t) { return bits(t, 3, 5); }
constexpr unsigned LowRn(ARMword t) { return bits(t, 6, 8); }
constexpr unsigned HighRd(ARMword t) { return bits(t, 8, 10); }
constexpr ARMword Imm5(ARMword t) { return bits(t, 6, 10); }
constexpr ARMword Imm8(ARMword t) { return t & 0xFF; }

// ARM register fields.
constexpr ARMword ArmRn(unsigned r) { return r << 16; }
constexpr ARMword ArmRd(unsigned r) { return r << 12; }
constexpr ARMword ArmRs(unsigned r) { return r << 8; }

constexpr ARMword SignExtend(ARMword value, unsigned width) {
  unsigned up = 32 - width;
  return static_cast<ARMword>(static_cast<ARMsword>(value << up) >> up);
}

// ------------------------------------------------------ ARMv6 extends

struct Extend {
  ARMword pattern;
  unsigned width;
  bool is_signed;
};

constexpr Extend kExtends[] = {
    {0xB200, 16, true},   // SXTH
    {0xB240, 8, true},    // SXTB
    {0xB280, 16, false},  // UXTH
    {0xB2C0, 8, false},   // UXTB
};

// Where every Thumb word that the decoder cannot place ends: the ARMv6
// extends run here; anything else is undefined, with a note on ARMv6 models.
tdstate handle_v6_thumb_insn(Vems_State *s, ARMword t) {
  if (!s->is_v6)
    return t_undefined;
  for (const Extend &e : kExtends) {
    if ((t & 0xFFC0) != e.pattern)
      continue;
    ARMword value = s->Reg[LowRs(t)] & ((1u << e.width) - 1);
    s->Reg[LowRd(t)] = e.is_signed ? SignExtend(value, e.width) : value;
    return t_branch;
  }
  std::printf("Unhandled v6 thumb insn: %04x\n", static_cast<unsigned>(t));
  return t_undefined;
}

// ---------------------------------------------------------- branches

// BLX second halves: the target is word-aligned ARM code.
void ExchangeTo(Vems_State *s, ARMword target) {
  s->TFlag = 0;
  ThumbBranchTo(s, target & ~3u);
}

tdstate ConditionalBranchOrSwi(Vems_State *s, ARMword pc, ARMword t, ARMword *arm) {
  unsigned cond = bits(t, 8, 11);
  if (cond == 15) {
    ARMword number = Imm8(t);
    *arm = number == 0x18 || number == 0xFE ? 0xEF000000 | SWI_BREAKPOINT : 0xEF000000 | number;
    return t_decoded;
  }
  if (cond == 14)
    return handle_v6_thumb_insn(s, t);
  ThumbConditionalBranch(s, pc, t);
  return t_branch;
}

tdstate UnconditionalBranch(Vems_State *s, ARMword pc, ARMword t) {
  ThumbBranch(s, pc, t);
  return t_branch;
}

constexpr unsigned BL_PREFIX = 0x1E;
constexpr unsigned BLX_SUFFIX = 0x1D;

// A first half runs with its second half at once when that is the next
// halfword; standing alone it leaves the upper offset in LR.
tdstate LinkPrefix(Vems_State *s, ARMword pc, ARMword t, ARMword next) {
  if (IsThumbLinkPair(t, next)) {
    ThumbLinkPair(s, pc, t, next);
    return t_branch;
  }
  ARMword upper = pc + 4 + (SignExtend(t & 0x7FF, 11) << 12);
  if (bits(next, 11, 15) != BLX_SUFFIX) {
    s->Reg[14] = upper;
    return t_branch;
  }
  ExchangeTo(s, upper + (2 * (next & 0x7FF) & ~2u));
  s->Reg[14] = (pc + 4) | 1;
  return t_branch;
}

// A second half after a first half that stood alone: the target is LR plus
// the offset, and LR becomes the return address.
ARMword LoneSuffixTarget(Vems_State *s, ARMword pc, ARMword t) {
  ARMword target = s->Reg[14] + 2 * (t & 0x7FF);
  s->Reg[14] = (pc + 2) | 1;
  return target;
}

tdstate LinkSuffix(Vems_State *s, ARMword pc, ARMword t) {
  ThumbBranchTo(s, LoneSuffixTarget(s, pc, t));
  return t_branch;
}

tdstate ExchangeSuffix(Vems_State *s, ARMword pc, ARMword t) {
  if (!s->is_v5 || (t & 1))
    return handle_v6_thumb_insn(s, t);
  ExchangeTo(s, LoneSuffixTarget(s, pc, t));
  return t_branch;
}

// ---------------------------------------------------- translations

// Bits 15-11 0x00-0x02: MOVS Rd, Rs, <shift> #imm5 (LSR and ASR #0 mean #32
// in both instruction sets).
constexpr ARMword ShiftByImmediate(ARMword t) {
  return 0xE1B00000 | ArmRd(LowRd(t)) | Imm5(t) << 7 | bits(t, 11, 12) << 5 | LowRs(t);
}

// Bits 15-11 0x03: ADDS, SUBS Rd, Rs, Rn or #imm3.
constexpr ARMword kAddSubtractOps[4] = {0xE0900000, 0xE0500000, 0xE2900000, 0xE2500000};
constexpr ARMword AddSubtract(ARMword t) {
  return kAddSubtractOps[bits(t, 9, 10)] | ArmRn(LowRs(t)) | ArmRd(LowRd(t)) | LowRn(t);
}

// Bits 15-11 0x04-0x07: MOVS, CMP, ADDS, SUBS Rd, #imm8.
constexpr ARMword kImmediate8Ops[4] = {0xE3B00000, 0xE3500000, 0xE2900000, 0xE2500000};
constexpr ARMword Immediate8(ARMword t) {
  unsigned rd = HighRd(t);
  return kImmediate8Ops[bits(t, 11, 12)] | ArmRn(rd) | ArmRd(rd) | Imm8(t);
}

// Where an ALU operation puts its two Thumb registers.
enum class Operands : unsigned char {
  Register,  // Rd to ARM Rd and Rn, Rs to Rm
  Shift,     // Rd to ARM Rd and Rm, Rs to Rs
  Negate,    // Rd to ARM Rd, Rs to Rn
  Multiply,  // Rd to ARM Rd (bits 16-19) and Rs, Rs to Rm
};

struct AluOp {
  ARMword word;
  Operands operands;
};

constexpr AluOp kAluOps[16] = {
    {0xE0100000, Operands::Register},  // AND
    {0xE0300000, Operands::Register},  // EOR
    {0xE1B00010, Operands::Shift},     // LSL
    {0xE1B00030, Operands::Shift},     // LSR
    {0xE1B00050, Operands::Shift},     // ASR
    {0xE0B00000, Operands::Register},  // ADC
    {0xE0D00000, Operands::Register},  // SBC
    {0xE1B00070, Operands::Shift},     // ROR
    {0xE1100000, Operands::Register},  // TST
    {0xE2700000, Operands::Negate},    // NEG
    {0xE1500000, Operands::Register},  // CMP
    {0xE1700000, Operands::Register},  // CMN
    {0xE1900000, Operands::Register},  // ORR
    {0xE0100090, Operands::Multiply},  // MUL
    {0xE1D00000, Operands::Register},  // BIC
    {0xE1F00000, Operands::Register},  // MVN
};

// Bits 15-10 0x10: the two-register ALU operations.
constexpr ARMword AluOperation(ARMword t) {
  const AluOp &op = kAluOps[bits(t, 6, 9)];
  unsigned rd = LowRd(t), rs = LowRs(t);
  switch (op.operands) {
    case Operands::Register: return op.word | ArmRn(rd) | ArmRd(rd) | rs;
    case Operands::Shift: return op.word | ArmRd(rd) | ArmRs(rs) | rd;
    case Operands::Negate: return op.word | ArmRn(rs) | ArmRd(rd);
    default: return op.word | ArmRn(rd) | ArmRs(rd) | rs;
  }
}

// Bits 15-10 0x11: ADD, CMP, MOV with a high register and BX, whose words
// depend on the halfword alone; 0 for BLX (ARMv5 only) and for ADD, CMP and
// MOV without a high register (left to the ARMv6 handling).
constexpr ARMword PlainHighRegister(ARMword t) {
  bool h1 = bit(t, 7);
  unsigned rd = LowRd(t) + 8 * h1;
  unsigned rm = bits(t, 3, 6);
  unsigned op = bits(t, 8, 9);
  if (op == 3)
    return h1 ? 0 : 0xE12FFF10 | rm;
  if (!h1 && !bit(t, 6))
    return 0;
  switch (op) {
    // ADD to PC reads PC as Rm, the ARM operand that is not aligned, as
    // Thumb reads it (add pc, rN of switch tables at a halfword address).
    case 0: return 0xE0800000 | ArmRd(rd) | (rd == 15 ? ArmRn(rm) | 15 : ArmRn(rd) | rm);
    // CMP without an Rd field: with Rd 15 it would restore the status.
    case 1: return 0xE1500000 | ArmRn(rd) | rm;
    default: return 0xE1A00000 | ArmRd(rd) | rm;
  }
}

// Bits 15-10 0x11, BLX included.
tdstate HighRegister(Vems_State *s, ARMword t, ARMword *arm) {
  if (ARMword word = PlainHighRegister(t)) {
    *arm = word;
    return t_decoded;
  }
  if (bits(t, 8, 9) == 3 && s->is_v5) {
    *arm = 0xE12FFF30 | bits(t, 3, 6);
    return t_decoded;
  }
  return handle_v6_thumb_insn(s, t);
}

// Bits 15-11 0x09: LDR Rd, [PC, #imm8 * 4]; the ARM load aligns the base.
constexpr ARMword LoadPCRelative(ARMword t) { return 0xE59F0000 | ArmRd(HighRd(t)) | Imm8(t) * 4; }

// Bits 15-11 0x0A-0x0B: loads and stores with a register offset.
constexpr ARMword kWordByte[4] = {0xE7800000, 0xE7C00000, 0xE7900000, 0xE7D00000};
constexpr ARMword kHalfSigned[4] = {0xE18000B0, 0xE19000D0, 0xE19000B0, 0xE19000F0};
constexpr ARMword RegisterOffset(ARMword t) {
  unsigned op = bits(t, 10, 11);
  ARMword word = bit(t, 9) ? kHalfSigned[op] : kWordByte[op];
  return word | ArmRn(LowRs(t)) | ArmRd(LowRd(t)) | LowRn(t);
}

// Bits 15-11 0x0C-0x0F: STR, LDR, STRB, LDRB with a scaled 5-bit offset.
constexpr ARMword kImmediateOffsetOps[4] = {0xE5800000, 0xE5900000, 0xE5C00000, 0xE5D00000};
constexpr ARMword ImmediateOffset(ARMword t) {
  unsigned op = bits(t, 11, 12);
  ARMword offset = op < 2 ? Imm5(t) * 4 : Imm5(t);
  return kImmediateOffsetOps[op] | ArmRn(LowRs(t)) | ArmRd(LowRd(t)) | offset;
}

// Bits 15-11 0x10-0x11: STRH, LDRH with the offset split into two nibbles.
constexpr ARMword HalfwordOffset(ARMword t) {
  ARMword offset = Imm5(t) * 2;
  return (bit(t, 11) ? 0xE1D000B0 : 0xE1C000B0) | ArmRn(LowRs(t)) | ArmRd(LowRd(t)) |
         (offset >> 4) << 8 | (offset & 0xF);
}

// Bits 15-11 0x12-0x13: STR, LDR Rd, [SP, #imm8 * 4].
constexpr ARMword StackOffset(ARMword t) {
  return (bit(t, 11) ? 0xE59D0000 : 0xE58D0000) | ArmRd(HighRd(t)) | Imm8(t) * 4;
}

// Bits 15-11 0x14-0x15: ADD Rd, PC or SP, #imm8 * 4 (the immediate rotated
// right by 30).
constexpr ARMword AddAddress(ARMword t) {
  return (bit(t, 11) ? 0xE28D0F00 : 0xE28F0F00) | ArmRd(HighRd(t)) | Imm8(t);
}

// Bits 15-11 0x16-0x17, by bits 8-11: the stack adjustment, PUSH and POP,
// whose words depend on the halfword alone; 0 for the rest.
constexpr ARMword PlainMiscellaneous(ARMword t) {
  ARMword list = Imm8(t);
  switch (bits(t, 8, 11)) {
    case 0x0: return (bit(t, 7) ? 0xE24DDF00 : 0xE28DDF00) | (t & 0x7F);
    case 0x4: return 0xE92D0000 | list;
    case 0x5: return 0xE92D4000 | list;
    case 0xC: return 0xE8BD0000 | list;
    case 0xD: return 0xE8BD8000 | list;
    default: return 0;
  }
}

// Bits 15-11 0x16-0x17; BKPT on ARMv5.
tdstate Miscellaneous(Vems_State *s, ARMword t, ARMword *arm) {
  if (ARMword word = PlainMiscellaneous(t)) {
    *arm = word;
    return t_decoded;
  }
  if (bits(t, 8, 11) == 0xE && s->is_v5) {
    ARMword list = Imm8(t);
    *arm = 0xE1200070 | (list >> 4) << 8 | (list & 0xF);
    return t_decoded;
  }
  return handle_v6_thumb_insn(s, t);
}

// Bits 15-11 0x18-0x19: STMIA, LDMIA Rb!, {list}.
constexpr ARMword Multiple(ARMword t) {
  return (bit(t, 11) ? 0xE8B00000 : 0xE8A00000) | ArmRn(HighRd(t)) | Imm8(t);
}

inline tdstate Decoded(ARMword word, ARMword *arm) {
  *arm = word;
  return t_decoded;
}

// The ARM word of a Thumb halfword whose translation depends on nothing but
// the halfword; 0 (never a translation) for the others.
constexpr ARMword PlainTranslation(ARMword t) {
  switch (bits(t, 11, 15)) {
    case 0x00: case 0x01: case 0x02: return ShiftByImmediate(t);
    case 0x03: return AddSubtract(t);
    case 0x04: case 0x05: case 0x06: case 0x07: return Immediate8(t);
    case 0x08: return bit(t, 10) ? 0 : AluOperation(t);
    case 0x09: return LoadPCRelative(t);
    case 0x0A: case 0x0B: return RegisterOffset(t);
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: return ImmediateOffset(t);
    case 0x10: case 0x11: return HalfwordOffset(t);
    case 0x12: case 0x13: return StackOffset(t);
    case 0x14: case 0x15: return AddAddress(t);
    case 0x18: case 0x19: return Multiple(t);
    default: return 0;
  }
}

// The tables are made by the compiler, so a run pays nothing for them at
// start-up.  The large one is made in parts, each its own constant
// evaluation: a compiler limits the steps of one evaluation (clang to about
// a million), and the whole table would take some two million.
constexpr ARMword kPlainPart = 0x2000;

struct PlainPart {
  ARMword words[kPlainPart];
};

template <ARMword First>
constexpr PlainPart kPlainParts = [] {
  PlainPart part{};
  for (ARMword i = 0; i < kPlainPart; i++)
    part.words[i] = PlainTranslation(First + i);
  return part;
}();

template <ARMword... First>
constexpr void CopyPlainParts(ThumbTables &tables) {
  ((std::copy_n(kPlainParts<First>.words, kPlainPart, tables.plain + First)), ...);
}

constexpr ThumbTables MakeThumbTables() {
  static_assert(std::size(ThumbTables{}.plain) == 8 * kPlainPart);
  ThumbTables tables{};
  CopyPlainParts<0x0000, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000>(tables);
  for (ARMword t = 0; t < 0x400; t++)
    tables.high[t] = PlainHighRegister(0x4400 | t);
  for (ARMword t = 0; t < 0x1000; t++)
    tables.misc[t] = PlainMiscellaneous(0xB000 | t);
  return tables;
}

}  // namespace

constinit const ThumbTables Vems_ThumbTables = MakeThumbTables();

tdstate Vems_ThumbDecode(Vems_State *state, ARMword pc, ARMword tinstr, ARMword *ainstr) {
  // The instruction is the halfword at `pc`, the other one the next.
  ARMword t = state->bigendSig ? tinstr >> 16 : tinstr & 0xFFFF;
  ARMword next = state->bigendSig ? tinstr & 0xFFFF : tinstr >> 16;
  switch (bits(t, 11, 15)) {
    case 0x00: case 0x01: case 0x02: return Decoded(ShiftByImmediate(t), ainstr);
    case 0x03: return Decoded(AddSubtract(t), ainstr);
    case 0x04: case 0x05: case 0x06: case 0x07: return Decoded(Immediate8(t), ainstr);
    case 0x08:
      if (bit(t, 10))
        return HighRegister(state, t, ainstr);
      return Decoded(AluOperation(t), ainstr);
    case 0x09: return Decoded(LoadPCRelative(t), ainstr);
    case 0x0A: case 0x0B: return Decoded(RegisterOffset(t), ainstr);
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: return Decoded(ImmediateOffset(t), ainstr);
    case 0x10: case 0x11: return Decoded(HalfwordOffset(t), ainstr);
    case 0x12: case 0x13: return Decoded(StackOffset(t), ainstr);
    case 0x14: case 0x15: return Decoded(AddAddress(t), ainstr);
    case 0x16: case 0x17: return Miscellaneous(state, t, ainstr);
    case 0x18: case 0x19: return Decoded(Multiple(t), ainstr);
    case 0x1A: case 0x1B: return ConditionalBranchOrSwi(state, pc, t, ainstr);
    case 0x1C: return UnconditionalBranch(state, pc, t);
    case BLX_SUFFIX: return ExchangeSuffix(state, pc, t);
    case BL_PREFIX: return LinkPrefix(state, pc, t, next);
    default: return LinkSuffix(state, pc, t);
  }
}

}  // namespace armsim
