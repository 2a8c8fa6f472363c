// The ARM interpreter: the run loop with its three-stage prefetch pipeline,
// the per-instruction bookkeeping and the instruction classes, decoded by
// instruction bits 20-27 (in plain turns through a cache of decoded
// handlers).  One template serves both program-counter widths:
// Vems_Emulate32 and Vems_Emulate26.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "armemu.h"

namespace armsim {

void (*deprecated_ui_loop_hook)(int) = nullptr;

namespace {

constexpr int UI_LOOP_HOOK_PERIOD = 204800;

// ------------------------------------------------------------ operands

inline void InternalCycle(Vems_State *s) {
  s->NumIcycles++;
  s->abortSig = 0;
}

// R15 as a first operand or a base: the program counter only.
template <bool W26>
inline ARMword ReadRn(const Vems_State *s, unsigned r) {
  if (r != 15)
    return s->Reg[r];
  return W26 ? s->Reg[15] & PCMASK26 : s->Reg[15] & ~3u;
}

// R15 as a second operand: with the PSR bits in the 26-bit world.
template <bool W26>
inline ARMword ReadRm(const Vems_State *s, unsigned r) {
  if (r != 15)
    return s->Reg[r];
  return W26 ? PSR26(s, s->Reg[15]) : s->Reg[15];
}

// Shift by an immediate amount (bits 7-11); an amount of 0 means LSR #32,
// ASR #32 or RRX.  With SetCarry the shifter's carry goes to C.
template <bool SetCarry>
inline ARMword ShiftByImmediate(Vems_State *s, ARMword rm, unsigned type, unsigned n) {
  switch (type) {
    case 0:  // LSL
      if (n == 0)
        return rm;
      if (SetCarry)
        s->CFlag = bit(rm, 32 - n);
      return rm << n;
    case 1:  // LSR
      if (n == 0) {
        if (SetCarry)
          s->CFlag = rm >> 31;
        return 0;
      }
      if (SetCarry)
        s->CFlag = bit(rm, n - 1);
      return rm >> n;
    case 2:  // ASR
      if (n == 0) {
        if (SetCarry)
          s->CFlag = rm >> 31;
        return (rm >> 31) ? 0xFFFFFFFF : 0;
      }
      if (SetCarry)
        s->CFlag = bit(rm, n - 1);
      return static_cast<ARMword>(static_cast<ARMsword>(rm) >> n);
    default:  // ROR, RRX
      if (n == 0) {
        ARMword result = (s->CFlag << 31) | (rm >> 1);
        if (SetCarry)
          s->CFlag = rm & 1;
        return result;
      }
      if (SetCarry)
        s->CFlag = bit(rm, n - 1);
      return RotateRight(rm, n);
  }
}

// Shift by the low byte of a register.
template <bool SetCarry>
inline ARMword ShiftByRegister(Vems_State *s, ARMword rm, unsigned type, unsigned n) {
  if (n == 0)
    return rm;
  ARMword carry = s->CFlag;
  ARMword result;
  switch (type) {
    case 0:  // LSL
      if (n < 32) {
        carry = bit(rm, 32 - n);
        result = rm << n;
      } else {
        carry = n == 32 ? rm & 1 : 0;
        result = 0;
      }
      break;
    case 1:  // LSR
      if (n < 32) {
        carry = bit(rm, n - 1);
        result = rm >> n;
      } else {
        carry = n == 32 ? rm >> 31 : 0;
        result = 0;
      }
      break;
    case 2:  // ASR
      if (n < 32) {
        carry = bit(rm, n - 1);
        result = static_cast<ARMword>(static_cast<ARMsword>(rm) >> n);
      } else {
        carry = rm >> 31;
        result = carry ? 0xFFFFFFFF : 0;
      }
      break;
    default:  // ROR
      if ((n & 31) == 0) {
        carry = rm >> 31;
        result = rm;
      } else {
        carry = bit(rm, (n - 1) & 31);
        result = RotateRight(rm, n & 31);
      }
      break;
  }
  if (SetCarry)
    s->CFlag = carry;
  return result;
}

// The shifted-register operand (bits 0-11, bit 4 clear or set).  A
// register-specified shift first advances the program counter.
template <bool W26, bool SetCarry>
inline ARMword ShiftedRegister(Vems_State *s, ARMword instr) {
  unsigned type = bits(instr, 5, 6);
  if (!bit(instr, 4))
    return ShiftByImmediate<SetCarry>(s, ReadRm<W26>(s, RmField(instr)), type, bits(instr, 7, 11));
  s->Reg[15] += isize;
  s->NextInstr |= NEXT_PCINCED_SEQ;
  InternalCycle(s);
  ARMword rm = ReadRm<W26>(s, RmField(instr));
  unsigned n = ReadRm<W26>(s, RsField(instr)) & 0xFF;
  return ShiftByRegister<SetCarry>(s, rm, type, n);
}

template <bool W26>
ARMword GetDPRegRHS(Vems_State *s, ARMword instr) {
  return ShiftedRegister<W26, false>(s, instr);
}

template <bool W26>
ARMword GetDPSRegRHS(Vems_State *s, ARMword instr) {
  return ShiftedRegister<W26, true>(s, instr);
}

// ---------------------------------------------------- writes of R15

// A result to R15 without S: a branch in the current state.
template <bool W26>
void WriteR15(Vems_State *s, ARMword value) {
  if (W26)
    s->Reg[15] = PSR26(s, value);
  else
    s->Reg[15] = value & (s->TFlag ? ~1u : ~3u);
  FlushPipe(s);
}

// A result to R15 with S: the status returns from the SPSR (26-bit: from the
// result's PSR bits, mode included in a privileged mode; limited in User mode).
template <bool W26>
void WriteSR15(Vems_State *s, ARMword value) {
  if (W26) {
    if (s->Bank == USERBANK)
      value = (value & 0xFBFFFFFC) | (PSR26(s, 0) & 0x0C000003);
    s->Reg[15] = value;
    Vems_R15Altered(s);
  } else {
    if (s->Bank != USERBANK)
      Vems_SetCPSR(s, s->Spsr[s->Bank]);
    s->Reg[15] = value & (s->TFlag ? ~1u : ~3u);
  }
  FlushPipe(s);
}

// TSTP, TEQP, CMPP, CMNP: the status is restored, no flags from the result.
template <bool W26>
void RestoreStatus(Vems_State *s, ARMword result) {
  if (!W26) {
    Vems_SetCPSR(s, Vems_GetSPSR(s, s->Mode));
    return;
  }
  if (s->Mode != USER26MODE) {
    s->Reg[15] = (s->Reg[15] & PCMASK26) | (result & R15PSRBITS26);
    Vems_R15Altered(s);
  } else {
    SetFlagsFromTop(s, result);
  }
}

// ------------------------------------------------------ data processing

enum DPOpcode : unsigned {
  AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN
};

constexpr bool IsLogical(unsigned op) {
  return op == AND || op == EOR || op == TST || op == TEQ || op == ORR || op == MOV ||
         op == BIC || op == MVN;
}
constexpr bool IsTest(unsigned op) { return op >= TST && op <= CMN; }

// r = a + b (+ carry) and r = a - b (- borrow).  Without a carry in, C and
// V are the host's own carry and overflow of the one operation.
template <bool CarryIn>
inline void SetAddFlags(Vems_State *s, ARMword a, ARMword b, ARMword r) {
  SetNZ(s, r);
  if constexpr (CarryIn) {
    s->CFlag = AddCarryOut(a, b, r);
    s->VFlag = AddOverflowOut(a, b, r);
  } else {
    std::int32_t sum;
    s->CFlag = r < a;
    s->VFlag = __builtin_add_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), &sum);
  }
}

template <bool CarryIn>
inline void SetSubFlags(Vems_State *s, ARMword a, ARMword b, ARMword r) {
  SetNZ(s, r);
  if constexpr (CarryIn) {
    s->CFlag = SubCarryOut(a, b, r);
    s->VFlag = SubOverflowOut(a, b, r);
  } else {
    std::int32_t difference;
    s->CFlag = a >= b;
    s->VFlag = __builtin_sub_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                                      &difference);
  }
}

// The result of data-processing `opcode` on its operands and the carry.
template <unsigned opcode>
[[gnu::always_inline]] inline ARMword Operate(ARMword a, ARMword b, ARMword c) {
  switch (opcode) {
    case AND: case TST: return a & b;
    case EOR: case TEQ: return a ^ b;
    case SUB: case CMP: return a - b;
    case RSB: return b - a;
    case ADD: case CMN: return a + b;
    case ADC: return a + b + c;
    case SBC: return a - b - (1 - c);
    case RSC: return b - a - (1 - c);
    case ORR: return a | b;
    case MOV: return b;
    case BIC: return a & ~b;
    default: return ~b;
  }
}

// The flags an S form sets from its operands and result (a logical
// operation's shifter carry is set before).
template <unsigned opcode>
[[gnu::always_inline]] inline void SetResultFlags(Vems_State *s, ARMword a, ARMword b, ARMword r) {
  if constexpr (IsLogical(opcode)) {
    SetNZ(s, r);
  } else if constexpr (opcode == ADD || opcode == ADC || opcode == CMN) {
    SetAddFlags<opcode == ADC>(s, a, b, r);
  } else if constexpr (opcode == RSB || opcode == RSC) {
    SetSubFlags<opcode == RSC>(s, b, a, r);
  } else {
    SetSubFlags<opcode == SBC>(s, a, b, r);
  }
}

// One data-processing instruction; Op is instruction bits 20-27 (0x00-0x3F).
template <bool W26, unsigned Op>
void DataProcessing(Vems_State *s, ARMword instr) {
  constexpr bool immediate = Op & 0x20;
  constexpr unsigned opcode = (Op >> 1) & 0xF;
  constexpr bool setflags = Op & 1;
  constexpr bool logical = IsLogical(opcode);
  constexpr bool flag_arith = setflags && !logical;

  ARMword a = 0;
  if constexpr (flag_arith)
    a = ReadRn<W26>(s, RnField(instr));
  ARMword b;
  if constexpr (immediate) {
    b = Vems_ImmedTable[instr & 0xFFF];
    if (logical && setflags && bits(instr, 8, 11) != 0)
      s->CFlag = b >> 31;
  } else if ((instr & 0xFF0) == 0) {
    b = ReadRm<W26>(s, RmField(instr));
  } else if constexpr (logical && setflags) {
    b = GetDPSRegRHS<W26>(s, instr);
  } else {
    b = GetDPRegRHS<W26>(s, instr);
  }
  if constexpr (!flag_arith)
    a = ReadRn<W26>(s, RnField(instr));

  const ARMword r = Operate<opcode>(a, b, s->CFlag);

  unsigned rd = RdField(instr);
  if constexpr (IsTest(opcode)) {
    if (rd == 15) {
      RestoreStatus<W26>(s, r);
      return;
    }
  } else if (rd == 15) {
    if (setflags)
      WriteSR15<W26>(s, r);
    else
      WriteR15<W26>(s, r);
    return;
  } else {
    s->Reg[rd] = r;
  }
  if constexpr (setflags)
    SetResultFlags<opcode>(s, a, b, r);
}

// --------------------------------------------- status-register moves

void MoveFromStatus(Vems_State *s, ARMword instr, bool spsr) {
  ARMword value;
  if (spsr)
    value = Vems_GetSPSR(s, s->Mode);
  else
    value = (s->NFlag << 31) | (s->ZFlag << 30) | (s->CFlag << 29) | (s->VFlag << 28) |
            (s->SFlag << 27) | (s->IFFlags << 6) | s->Mode;
  s->Reg[RdField(instr)] = value;
}

void MoveToStatus(Vems_State *s, ARMword instr, ARMword value, bool spsr) {
  if (spsr)
    Vems_FixSPSR(s, instr, value);
  else
    Vems_FixCPSR(s, instr, value);
}

bool IsMRS(ARMword instr) { return (instr & 0x000F0FFF) == 0x000F0000; }
bool IsMSR(ARMword instr) { return RdField(instr) == 15; }

// TST, TEQ, CMP, CMN without S: MRS, MSR, or nothing.
template <bool W26, unsigned Op>
void StatusMove(Vems_State *s, ARMword instr) {
  constexpr bool spsr = Op & 0x04;
  if constexpr (Op & 0x20) {
    if ((Op & 0x02) && IsMSR(instr))
      MoveToStatus(s, instr, Vems_ImmedTable[instr & 0xFFF], spsr);
  } else if constexpr (Op & 0x02) {
    if (IsMSR(instr)) {
      ARMword value = (instr & 0xFF0) ? GetDPRegRHS<W26>(s, instr) : ReadRm<W26>(s, RmField(instr));
      MoveToStatus(s, instr, spsr ? value : value & ~0x20u, spsr);
    }
  } else if (IsMRS(instr)) {
    MoveFromStatus(s, instr, spsr);
  }
}

// ------------------------------------------------------------ branches

// A branch that may change state: bit 0 of the value selects Thumb.
inline void WriteR15Branch(Vems_State *s, ARMword value) {
  s->TFlag = value & 1;
  s->Reg[15] = value & (s->TFlag ? ~1u : ~3u);
  FlushPipe(s);
}

template <bool W26, bool Link>
void Branch(Vems_State *s, ARMword instr, ARMword pc) {
  ARMword offset = static_cast<ARMword>(static_cast<ARMsword>(instr << 8) >> 6);
  if (Link)
    s->Reg[14] = W26 ? PSR26(s, pc + 4) : pc + 4;
  ARMword target = pc + 8 + offset;
  s->Reg[15] = W26 ? target & PCMASK26 : target;
  FlushPipe(s);
}

void BranchLinkExchangeImmediate(Vems_State *s, ARMword instr, ARMword pc) {
  ARMword offset = static_cast<ARMword>(static_cast<ARMsword>(instr << 8) >> 6);
  s->Reg[14] = pc + 4;
  WriteR15Branch(s, (pc + 8 + offset + 2 * bit(instr, 24)) | 1);
}

void SoftwareInterrupt(Vems_State *s, ARMword instr, ARMword pc) {
  if (instr == 0xEFFFFFFF && pc == s->AbortAddr) {
    XScale_set_fsr_far(s, 0x400, pc);
    Vems_Abort(s, VECTOR_PREFETCH_ABORT);
    return;
  }
  const bool served = Vems_OSHandleSWI(s, instr & 0xFFFFFF);
  // A semihosting call's parameters are checked reads, which may mark an
  // XScale alignment fault; a SWI takes no data abort, so the mark ends here.
  s->Aborted = 0;
  if (!served)
    Vems_Abort(s, VECTOR_SWI);
}

void BreakpointWord(Vems_State *s, ARMword instr) {
  if ((instr & 0xFFFFF) != 0xFDEFE)
    return Vems_UndefInstr(s, instr);
  if (!Vems_OSHandleSWI(s, SWI_BREAKPOINT))
    Vems_Abort(s, VECTOR_SWI);
}

// BKPT: the breakpoint report, or a debug entry that resumes at the next
// instruction when the program owns its SWI vector.
void Breakpoint(Vems_State *s, ARMword pc) {
  if (!SWI_vector_installed) {
    Vems_OSHandleSWI(s, SWI_BREAKPOINT);
    s->Reg[15] = pc + isize;
    s->NextInstr = NEXT_RESUME;
    return;
  }
  XScale_set_fsr_far(s, 0x400, pc);
  if (XScale_debug_moe(s, 12)) {
    s->Reg[15] = pc + isize;
    s->NextInstr = NEXT_RESUME;
  }
}

// ----------------------------------------------------- single transfers

// How a handler makes its data accesses.  The full loop's handlers run the
// XScale memory check when it is on and ask the state whether the processor
// advances the program counter before a transfer (before ARMv4).  Plain
// turns run only while the check is off and dispatch through the table of
// their model (see PlainTurns), so their handlers leave both tests out.
enum class Access { Full, PlainV4, PlainEarly };

constexpr int MemCheck(Access a) { return a == Access::Full; }

template <Access A>
[[gnu::always_inline]] inline bool EarlyAdvance(const Vems_State *s) {
  return A == Access::Full ? !s->is_v4 : A == Access::PlainEarly;
}

// The program-counter advance of processors before ARMv4.
template <Access A = Access::Full>
inline void LoadAdvance(Vems_State *s) {
  if (EarlyAdvance<A>(s)) {
    s->Reg[15] += isize;
    s->NextInstr = (s->NextInstr & 0xFF) | NEXT_PCINCED_SEQ;
  }
}

template <Access A = Access::Full>
inline void StoreAdvance(Vems_State *s) {
  if (EarlyAdvance<A>(s)) {
    s->Reg[15] += isize;
    s->NextInstr |= NEXT_PCINCED_NONSEQ;
  } else {
    s->NextInstr |= NEXT_NONSEQ;
  }
}

// The register a store writes: R15 in the PSR form in the 26-bit world.
template <bool W26>
inline ARMword StoredValue(const Vems_State *s, unsigned r) {
  return ReadRm<W26>(s, r);
}

enum class Width { Word, Half, SignedHalf, Byte, SignedByte };

// Before a data access in the 26-bit world: 26-bit modes of a 32-bit
// processor may not touch the vector area, and without 32-bit data space an
// address above 26 bits raises the address exception.  Marks the abort and
// answers whether one is pending.
template <bool W26>
inline bool CheckAddress26(Vems_State *s, ARMword address, bool vector_area) {
  if constexpr (!W26)
    return false;
  if (vector_area && s->prog32Sig && address < 32)
    s->Aborted = VECTOR_DATA_ABORT;
  else if (!s->data32Sig && address > 0x3FFFFFF)
    s->Aborted = VECTOR_ADDR_EXCEPTION;
  return s->Aborted != 0;
}

// The exception of a pending data abort: in the 26-bit world the address
// exception when that was marked.
template <bool W26>
inline void TakeDataAbort(Vems_State *s) {
  bool address = W26 && s->Aborted == VECTOR_ADDR_EXCEPTION;
  Vems_Abort(s, address ? VECTOR_ADDR_EXCEPTION : VECTOR_DATA_ABORT);
}

template <Width W, Access A = Access::Full>
inline ARMword ReadData(Vems_State *s, ARMword address) {
  if constexpr (W == Width::Word)
    return Vems_LoadWordN(s, address, MemCheck(A));
  else if constexpr (W == Width::Half || W == Width::SignedHalf)
    return Vems_LoadHalfWord(s, address, MemCheck(A));
  else
    return Vems_LoadByte(s, address, MemCheck(A));
}

// One load; answers whether the base may be written back.
template <bool W26, Width W, Access A>
[[gnu::always_inline]] inline bool Load(Vems_State *s, ARMword instr, ARMword address) {
  LoadAdvance<A>(s);
  CheckAddress26<W26>(s, address, true);
  ARMword value = ReadData<W, A>(s, address);
  if (s->Aborted) {
    TakeDataAbort<W26>(s);
    return s->lateabtSig;
  }
  if constexpr (W == Width::Word) {
    if (address & 3)
      value = Vems_Align(s, address, value);
  } else if constexpr (W == Width::SignedHalf) {
    value = static_cast<ARMword>(static_cast<std::int16_t>(value));
  } else if constexpr (W == Width::SignedByte) {
    value = static_cast<ARMword>(static_cast<std::int8_t>(value));
  }
  unsigned rd = RdField(instr);
  if (rd == 15) {
    // A 26-bit R15 takes the program counter only: no status, no Thumb.
    if (W == Width::Word && !W26)
      WriteR15Branch(s, value);
    else
      WriteR15<W26>(s, value);
  } else {
    s->Reg[rd] = value;
  }
  InternalCycle(s);
  return rd != RnField(instr);
}

template <bool W26, Width W, Access A>
[[gnu::always_inline]] inline bool Store(Vems_State *s, ARMword instr, ARMword address) {
  StoreAdvance<A>(s);
  ARMword value = StoredValue<W26>(s, RdField(instr));
  if (CheckAddress26<W26>(s, address, true))
    ReadData<W, A>(s, address);  // a refused store still takes its bus cycle
  else if constexpr (W == Width::Word)
    Vems_StoreWordN(s, address, value, MemCheck(A));
  else if constexpr (W == Width::Half)
    Vems_StoreHalfWord(s, address, value, MemCheck(A));
  else
    Vems_StoreByte(s, address, value, MemCheck(A));
  if (s->Aborted) {
    TakeDataAbort<W26>(s);
    return s->lateabtSig;
  }
  return true;
}

// The scaled register offset of a word or byte transfer.
template <bool W26>
inline ARMword GetLSRegRHS(Vems_State *s, ARMword instr) {
  ARMword rm = ReadRm<W26>(s, RmField(instr));
  if ((instr & 0xFF0) == 0)
    return rm;
  return ShiftByImmediate<false>(s, rm, bits(instr, 5, 6), bits(instr, 7, 11));
}

// The offset of a halfword, signed or doubleword transfer.
template <bool W26>
[[gnu::always_inline]] inline ARMword GetLS7RHS(const Vems_State *s, ARMword instr) {
  if (bit(instr, 22))
    return (bits(instr, 8, 11) << 4) | bits(instr, 0, 3);
  return ReadRm<W26>(s, RmField(instr));
}

// Pre- or post-indexed addressing around one access; `Access` answers
// whether the base may be written back.
template <bool Pre, bool Up, bool Writeback, typename Access>
inline void Indexed(Vems_State *s, ARMword instr, ARMword base, ARMword offset, Access access) {
  ARMword moved = Up ? base + offset : base - offset;
  unsigned rn = RnField(instr);
  if constexpr (Pre) {
    if (access(moved) && Writeback)
      s->Reg[rn] = moved;
  } else {
    if (access(base))
      s->Reg[rn] = moved;
  }
}

// The T forms of LDR, STR, LDRB and STRB: post-indexed with bit 21 set.
constexpr bool IsUserTransfer(unsigned op) { return (op & 0x12) == 0x02; }

// LDR, STR, LDRB, STRB and their T forms (bits 20-27 0x40-0x7F, bit 4 clear
// in the register forms).
template <bool W26, unsigned Op, Access A>
void SingleTransfer(Vems_State *s, ARMword instr) {
  constexpr bool reg_offset = Op & 0x20, pre = Op & 0x10, up = Op & 0x08;
  constexpr bool byte = Op & 0x04, wb = Op & 0x02, load = Op & 0x01;
  constexpr bool user_form = IsUserTransfer(Op);
  constexpr Width width = byte ? Width::Byte : Width::Word;
  ARMword offset = reg_offset ? GetLSRegRHS<W26>(s, instr) : instr & 0xFFF;
  ARMword base = ReadRn<W26>(s, RnField(instr));
  auto access = [&](ARMword address) {
    if (user_form)
      s->NtransSig = 0;
    bool answer = load ? Load<W26, width, A>(s, instr, address)
                       : Store<W26, width, A>(s, instr, address);
    if (user_form)
      s->NtransSig = (s->Mode & 3) != 0;
    return answer;
  };
  Indexed<pre, up, wb>(s, instr, base, offset, access);
}

// STRH, LDRH, LDRSB, LDRSH; answers false for a word that is none of them.
template <bool W26, unsigned Op, Access A>
bool HalfwordTransfer(Vems_State *s, ARMword instr) {
  constexpr bool pre = Op & 0x10, up = Op & 0x08, imm = Op & 0x04, wb = Op & 0x02;
  constexpr bool load = Op & 0x01;
  unsigned sh = bits(instr, 5, 6);
  if (!imm && bits(instr, 8, 11) != 0)
    return false;
  if (load ? sh == 0 : sh != 1)
    return false;
  ARMword offset = GetLS7RHS<W26>(s, instr);
  ARMword base = ReadRn<W26>(s, RnField(instr));
  auto access = [&](ARMword address) {
    if (!load)
      return Store<W26, Width::Half, A>(s, instr, address);
    if (sh == 1)
      return Load<W26, Width::Half, A>(s, instr, address);
    if (sh == 2)
      return Load<W26, Width::SignedByte, A>(s, instr, address);
    return Load<W26, Width::SignedHalf, A>(s, instr, address);
  };
  Indexed<pre, up, wb>(s, instr, base, offset, access);
  return true;
}

// The fields and addresses of an LDRD or STRD.
struct Doubleword {
  bool pre, writeback, store;
  unsigned rd, rn;
  ARMword address, moved;
};

template <bool W26>
Doubleword DecodeDoubleword(const Vems_State *s, ARMword instr) {
  Doubleword d;
  d.pre = bit(instr, 24);
  d.writeback = bit(instr, 21) || !d.pre;
  d.store = bit(instr, 5);
  d.rd = RdField(instr);
  d.rn = RnField(instr);
  ARMword base = ReadRn<W26>(s, d.rn);
  ARMword offset = GetLS7RHS<W26>(s, instr);
  d.moved = bit(instr, 23) ? base + offset : base - offset;
  d.address = d.pre ? d.moved : base;
  return d;
}

template <bool W26>
void StoreDoubleword(Vems_State *s, const Doubleword &d) {
  Vems_StoreWordN(s, d.address, StoredValue<W26>(s, d.rd));
  Vems_StoreWordN(s, d.address + 4, StoredValue<W26>(s, d.rd + 1));
}

// LDRD and STRD (bits 4-7 0xD and 0xF).
template <bool W26>
void DoublewordTransfer(Vems_State *s, ARMword instr) {
  Doubleword d = DecodeDoubleword<W26>(s, instr);
  LoadAdvance(s);
  if ((!d.pre && bit(instr, 21)) || (d.rd & 1) || (!d.store && d.rd == 14) ||
      (d.store && d.rn == 15) || (d.address & 7) ||
      (d.writeback && (d.rn == d.rd || d.rn == d.rd + 1)))
    return Vems_UndefInstr(s, instr);
  ARMword first = 0, second = 0;
  if (d.store) {
    StoreDoubleword<W26>(s, d);
  } else {
    first = Vems_LoadWordN(s, d.address);
    second = Vems_LoadWordN(s, d.address + 4);
  }
  if (s->Aborted)
    return TakeDataAbort<W26>(s);
  if (!d.store) {
    InternalCycle(s);
    InternalCycle(s);
    s->Reg[d.rd] = first;
    s->Reg[d.rd + 1] = second;
  }
  if (d.writeback)
    s->Reg[d.rn] = d.moved;
}

// The XScale form of LDRD and STRD, executed before any other decoding.
template <bool W26>
void XScaleDoubleword(Vems_State *s, ARMword instr) {
  Doubleword d = DecodeDoubleword<W26>(s, instr);
  if (d.rd & 1)
    return Vems_UndefInstr(s, instr);
  if (d.address & 7)
    return (void)Vems_Abort(s, VECTOR_DATA_ABORT);
  if (d.store) {
    StoreDoubleword<W26>(s, d);
  } else {
    s->Reg[d.rd] = Vems_LoadWordN(s, d.address);
    s->Reg[d.rd + 1] = Vems_LoadWordN(s, d.address + 4);
  }
  if (d.writeback)
    s->Reg[d.rn] = d.moved;
}

template <bool W26, bool Byte, Access A>
void Swap(Vems_State *s, ARMword instr) {
  ARMword address = ReadRn<W26>(s, RnField(instr));
  LoadAdvance<A>(s);
  ARMword data = s->Reg[RmField(instr)];
  constexpr Width width = Byte ? Width::Byte : Width::Word;
  ARMword old;
  if (CheckAddress26<W26>(s, address, true)) {
    ReadData<width, A>(s, address);  // refused: read twice instead
    old = ReadData<width, A>(s, address);
  } else if (Byte) {
    old = Vems_SwapByte(s, address, data, MemCheck(A));
  } else {
    old = Vems_SwapWord(s, address, data, MemCheck(A));
  }
  if (!Byte && (address & 3))
    old = Vems_Align(s, address, old);
  s->Reg[RdField(instr)] = old;
  if (s->abortSig || s->Aborted)
    TakeDataAbort<W26>(s);
}

// ------------------------------------------------------ block transfers

inline void NoteBlockAbort(Vems_State *s, ARMword address) {
  if (s->abortSig && !s->Aborted) {
    XScale_set_fsr_far(s, 1, address);
    s->Aborted = VECTOR_DATA_ABORT;
  }
}

inline bool IsUserMode(const Vems_State *s) {
  return s->Mode == USER26MODE || s->Mode == USER32MODE;
}

// Visits the registers of a block transfer's list, lowest first.
template <typename Visit>
inline void ForEachListed(ARMword list, Visit visit) {
  for (; list != 0; list &= list - 1)
    visit(static_cast<unsigned>(std::countr_zero(list)));
}

// The bytes a block transfer of `list` moves.
inline ARMword BlockBytes(ARMword list) {
  return ARMword{Vems_BitList[list & 0xFF]} + Vems_BitList[(list >> 8) & 0xFF];
}

// The host words of a block transfer in plain turns whose words from
// `address` up all lie in one page made already, with no abort pending;
// nullptr otherwise, for the word-by-word path.  Plain turns run with the
// XScale memory check off, and accesses without it cannot raise an abort,
// so such a block needs one page look-up for all its words.
template <Access A>
[[gnu::always_inline]] inline ARMword *BlockInPage(Vems_State *s, ARMword list,
                                                   ARMword address) {
  if constexpr (A == Access::Full) {
    return nullptr;
  } else {
    ARMword last = address + BlockBytes(list) - 4;
    if (list == 0 || ((address ^ last) >> PAGE_SHIFT) != 0 || s->abortSig || s->Aborted)
      return nullptr;
    ARMword *page = s->MemDataPtr[address >> PAGE_SHIFT];
    return page == nullptr ? nullptr : WordAt(page, address);
  }
}

// The bus cycles of a block of words: the first non-sequential, the rest
// sequential.
inline void CountBlock(Vems_State *s, ARMword list) {
  s->NumNcycles++;
  s->NumScycles += BlockBytes(list) / 4 - 1;
}

// Loads the listed registers from `address` up.  Answers the word for R15
// (left out of the register file).  With `first_by_signal` the first word is
// written when the abort line is clear after it rather than when no abort is
// pending.
template <Access A>
ARMword LoadRegisters(Vems_State *s, ARMword list, ARMword address, bool first_by_signal) {
  if (const ARMword *words = BlockInPage<A>(s, list, address)) {
    CountBlock(s, list);
    ForEachListed(list & 0x7FFF, [&](unsigned r) { s->Reg[r] = *words++; });
    return bit(list, 15) ? *words : 0;
  }
  ARMword pcvalue = 0;
  bool first = true;
  ForEachListed(list, [&](unsigned r) {
    ARMword word =
        first ? Vems_LoadWordN(s, address, MemCheck(A)) : Vems_LoadWordS(s, address, MemCheck(A));
    NoteBlockAbort(s, address);
    bool keep = (first && first_by_signal) ? !s->abortSig : !s->Aborted;
    if (keep) {
      if (r == 15)
        pcvalue = word;
      else
        s->Reg[r] = word;
    }
    first = false;
    address += 4;
  });
  return pcvalue;
}

template <bool W26, Access A>
void LoadMult(Vems_State *s, ARMword instr, ARMword address, ARMword wbvalue) {
  unsigned rn = RnField(instr);
  bool writeback = bit(instr, 21) && rn != 15;
  ARMword list = instr & 0xFFFF;
  LoadAdvance<A>(s);
  CheckAddress26<W26>(s, address, false);
  if (writeback)
    s->Reg[rn] = wbvalue;
  ARMword pcvalue = LoadRegisters<A>(s, list, address, false);
  if (bit(list, 15) && !s->Aborted) {
    if (W26)
      WriteR15<W26>(s, pcvalue);
    else
      WriteR15Branch(s, pcvalue);
  }
  InternalCycle(s);
  if (s->Aborted) {
    if (writeback)
      s->Reg[rn] = wbvalue;
    TakeDataAbort<W26>(s);
  }
}

// LDM with S loading R15 in the 26-bit world: a privileged mode takes the
// whole word as R15 (flags, masks and mode); User mode only N, Z, C and V.
void LoadStatusR15_26(Vems_State *s, ARMword value) {
  if (IsUserMode(s)) {
    SetFlagsFromTop(s, value);
    s->Reg[15] = PSR26(s, value);
  } else {
    s->Reg[15] = value;
    Vems_R15Altered(s);
  }
  FlushPipe(s);
}

template <bool W26, Access A>
void LoadSMult(Vems_State *s, ARMword instr, ARMword address, ARMword wbvalue) {
  unsigned rn = RnField(instr);
  bool writeback = bit(instr, 21) && rn != 15;
  ARMword list = instr & 0xFFFF;
  bool loads_pc = bit(list, 15);
  LoadAdvance<A>(s);
  CheckAddress26<W26>(s, address, false);
  if (writeback)
    s->Reg[rn] = wbvalue;
  if (!loads_pc && s->Bank != USERBANK)
    Vems_SwitchMode(s, s->Mode, USER26MODE);
  ARMword pcvalue = LoadRegisters<A>(s, list, address, true);
  if (loads_pc && !s->Aborted && W26) {
    LoadStatusR15_26(s, pcvalue);
  } else if (loads_pc && !s->Aborted) {
    if (!IsUserMode(s))
      Vems_SetCPSR(s, Vems_GetSPSR(s, s->Mode));
    WriteR15<W26>(s, pcvalue);
  }
  if (!loads_pc && !IsUserMode(s))
    Vems_SwitchMode(s, USER26MODE, s->Mode);
  InternalCycle(s);
  if (s->Aborted) {
    if (writeback)
      s->Reg[rn] = wbvalue;
    TakeDataAbort<W26>(s);
  }
}

template <bool W26, Access A>
inline void StoreOne(Vems_State *s, unsigned r, ARMword address, bool first) {
  ARMword value = StoredValue<W26>(s, r);
  if (first)
    Vems_StoreWordN(s, address, value, MemCheck(A));
  else
    Vems_StoreWordS(s, address, value, MemCheck(A));
  NoteBlockAbort(s, address);
}

// Stores the listed registers into the host words of one page (see
// BlockInPage), running `after_first` after the first word as the base
// write-back of an STM does.  A word stored at address 8 marks the SWI
// vector installed, as every store there does.
template <bool W26, typename AfterFirst>
inline void StoreInPage(Vems_State *s, ARMword *words, ARMword list, ARMword address,
                        AfterFirst after_first) {
  CountBlock(s, list);
  ARMword to_vector = 8 - address;
  if ((to_vector & 3) == 0 && to_vector < BlockBytes(list)) [[unlikely]]
    SWI_vector_installed = 1;
  *words++ = StoredValue<W26>(s, static_cast<unsigned>(std::countr_zero(list)));
  after_first();
  ForEachListed(list & (list - 1), [&](unsigned r) { *words++ = StoredValue<W26>(s, r); });
}

// An STM whose start address the 26-bit checks refused stores nothing: it
// reads the same words, writes the base back and takes the exception.
template <bool W26, Access A>
void RefusedStoreMult(Vems_State *s, ARMword instr, ARMword address, ARMword wbvalue) {
  ARMword list = instr & 0xFFFF;
  bool first = true;
  ForEachListed(list, [&](unsigned) {
    if (first)
      Vems_LoadWordN(s, address, MemCheck(A));
    else
      Vems_LoadWordS(s, address, MemCheck(A));
    first = false;
    address += 4;
  });
  if (bit(instr, 21) && RnField(instr) != 15)
    s->Reg[RnField(instr)] = wbvalue;
  TakeDataAbort<W26>(s);
}

template <bool W26, Access A>
void StoreMult(Vems_State *s, ARMword instr, ARMword address, ARMword wbvalue) {
  unsigned rn = RnField(instr);
  ARMword list = instr & 0xFFFF;
  if (!s->TFlag)
    StoreAdvance<A>(s);
  if (CheckAddress26<W26>(s, address, true))
    return RefusedStoreMult<W26, A>(s, instr, address, wbvalue);
  if (ARMword *words = BlockInPage<A>(s, list, address)) {
    StoreInPage<W26>(s, words, list, address, [&] {
      if (bit(instr, 21) && rn != 15)
        s->Reg[rn] = wbvalue;
    });
    return;
  }
  bool first = true;
  ForEachListed(list, [&](unsigned r) {
    StoreOne<W26, A>(s, r, address, first);
    if (first && bit(instr, 21) && rn != 15)
      s->Reg[rn] = wbvalue;
    first = false;
    address += 4;
  });
  if (s->Aborted)
    TakeDataAbort<W26>(s);
}

template <bool W26, Access A>
void StoreSMult(Vems_State *s, ARMword instr, ARMword address, ARMword wbvalue) {
  unsigned rn = RnField(instr);
  ARMword list = instr & 0xFFFF;
  StoreAdvance<A>(s);
  if (CheckAddress26<W26>(s, address, true))
    return RefusedStoreMult<W26, A>(s, instr, address, wbvalue);
  if (s->Bank != USERBANK)
    Vems_SwitchMode(s, s->Mode, USER26MODE);
  if (ARMword *words = BlockInPage<A>(s, list, address)) {
    StoreInPage<W26>(s, words, list, address, [] {});
  } else {
    bool first = true;
    ForEachListed(list, [&](unsigned r) {
      StoreOne<W26, A>(s, r, address, first);
      first = false;
      address += 4;
    });
  }
  if (!IsUserMode(s))
    Vems_SwitchMode(s, USER26MODE, s->Mode);
  if (bit(instr, 21) && rn != 15)
    s->Reg[rn] = wbvalue;
  if (s->Aborted)
    TakeDataAbort<W26>(s);
}

// LDM and STM (bits 20-27 0x80-0x9F).
template <bool W26, unsigned Op, Access A>
void BlockTransfer(Vems_State *s, ARMword instr) {
  constexpr bool pre = Op & 0x10, up = Op & 0x08, user = Op & 0x04, load = Op & 0x01;
  ARMword base = s->Reg[RnField(instr)];
  ARMword n = BlockBytes(instr);
  ARMword first = up ? (pre ? base + 4 : base) : (pre ? base - n : base - n + 4);
  ARMword wbvalue = up ? base + n : base - n;
  if constexpr (load && user)
    LoadSMult<W26, A>(s, instr, first, wbvalue);
  else if constexpr (load)
    LoadMult<W26, A>(s, instr, first, wbvalue);
  else if constexpr (user)
    StoreSMult<W26, A>(s, instr, first, wbvalue);
  else
    StoreMult<W26, A>(s, instr, first, wbvalue);
}

// ---------------------------------------------------------- multiplies

inline unsigned HighestBit(ARMword value) { return value <= 1 ? 0 : 31 - std::countl_zero(value); }

template <bool Accumulate, bool SetFlags>
void Multiply(Vems_State *s, ARMword instr) {
  unsigned rd = RnField(instr), rn = RdField(instr), rs = RsField(instr), rm = RmField(instr);
  ARMword rsvalue = s->Reg[rs];
  ARMword result;
  // The ARM rule for Rm = Rd; Thumb's MUL Rd, Rd (x * x) is a true product.
  if (rm == rd && !s->TFlag)
    result = Accumulate ? s->Reg[rn] : 0;
  else
    result = rsvalue * s->Reg[rm] + (Accumulate ? s->Reg[rn] : 0);
  if (rd != 15 || rm == 15) {
    s->Reg[rd] = result;
    if (SetFlags)
      SetNZ(s, result);
  }
  s->NumIcycles += Vems_MultTable[HighestBit(rsvalue)];
}

template <bool Signed, bool Accumulate, bool SetFlags>
void MultiplyLong(Vems_State *s, ARMword instr) {
  unsigned hi = RnField(instr), lo = RdField(instr), rs = RsField(instr), rm = RmField(instr);
  if (hi == 15 || lo == 15 || rs == 15 || rm == 15 || hi == lo || hi == rm || lo == rm) {
    std::fputs("sim: MULTIPLY64 - INVALID ARGUMENTS\n", stderr);
    if (SetFlags && !Accumulate) {
      s->NFlag = 0;
      s->ZFlag = 1;
    }
    return;
  }
  ARMword m = s->Reg[rm];
  ARMdword product;
  if (Signed)
    product = static_cast<ARMdword>(static_cast<ARMsdword>(static_cast<ARMsword>(s->Reg[rs])) *
                                    static_cast<ARMsword>(m));
  else
    product = ARMdword{s->Reg[rs]} * m;
  if (Accumulate)
    product += (ARMdword{s->Reg[hi]} << 32) | s->Reg[lo];
  s->Reg[lo] = static_cast<ARMword>(product);
  s->Reg[hi] = static_cast<ARMword>(product >> 32);
  if (SetFlags) {
    s->NFlag = static_cast<ARMword>(product >> 63);
    s->ZFlag = product == 0;
  }
  if (Signed && static_cast<ARMsword>(m) < 0) {
    m = 0u - m;
    if (static_cast<ARMsword>(m) < 0)
      m = ~m;
  }
  unsigned cycles = (m >> 8) == 0 ? 3 : (m >> 16) == 0 ? 4 : (m >> 24) == 0 ? 5 : 6;
  s->NumIcycles += cycles + (Accumulate ? 1 : 0);
}

// ---------------------------------------------- ARMv5 and ARMv5E words

inline ARMsword Half(ARMword value, bool top) {
  return static_cast<std::int16_t>(top ? value >> 16 : value);
}

inline ARMword Saturate(Vems_State *s, ARMsdword value) {
  if (value > INT32_MAX) {
    s->SFlag = 1;
    return 0x7FFFFFFF;
  }
  if (value < INT32_MIN) {
    s->SFlag = 1;
    return 0x80000000;
  }
  return static_cast<ARMword>(value);
}

inline ARMword AddSettingQ(Vems_State *s, ARMword a, ARMword b) {
  ARMword r = a + b;
  if (AddOverflowOut(a, b, r))
    s->SFlag = 1;
  return r;
}

inline ARMsdword Signed(ARMword value) { return static_cast<ARMsword>(value); }

// The saturating add and subtract at 0x10, 0x12, 0x14 and 0x16.
template <unsigned Op>
void SaturatingArithmetic(Vems_State *s, ARMword instr) {
  ARMsdword m = Signed(s->Reg[RmField(instr)]);
  ARMsdword n = Signed(s->Reg[RnField(instr)]);
  if (Op & 0x04)
    n = Signed(Saturate(s, 2 * n));
  s->Reg[RdField(instr)] = Saturate(s, (Op & 0x02) ? m - n : m + n);
}

// The signed 16-bit multiplies; answers false when the word is none.
template <unsigned Op>
bool SignedHalfMultiply(Vems_State *s, ARMword instr) {
  unsigned rd = RnField(instr), rn = RdField(instr);
  ARMword rm = s->Reg[RmField(instr)], rs = s->Reg[RsField(instr)];
  bool x = bit(instr, 5), y = bit(instr, 6);
  ARMword product = static_cast<ARMword>(Half(rm, x) * Half(rs, y));
  if constexpr (Op == 0x10) {
    s->Reg[rd] = AddSettingQ(s, product, s->Reg[rn]);
  } else if constexpr (Op == 0x12) {
    ARMword wide = static_cast<ARMword>((Signed(rm) * Half(rs, y)) >> 16);
    if (!x)
      s->Reg[rd] = AddSettingQ(s, wide, s->Reg[rn]);
    else if (rn == 0)
      s->Reg[rd] = wide;
    else
      return false;
  } else if constexpr (Op == 0x14) {
    ARMdword acc = (ARMdword{s->Reg[rd]} << 32) | s->Reg[rn];
    acc += static_cast<ARMdword>(static_cast<ARMsdword>(static_cast<ARMsword>(product)));
    s->Reg[rn] = static_cast<ARMword>(acc);
    s->Reg[rd] = static_cast<ARMword>(acc >> 32);
  } else {
    if (rn != 0)
      return false;
    s->Reg[rd] = product;
  }
  return true;
}

template <unsigned Op>
bool ArmV5eInstruction(Vems_State *s, ARMword instr) {
  if (bits(instr, 4, 11) == 5) {
    SaturatingArithmetic<Op>(s, instr);
    return true;
  }
  if (!bit(instr, 4) && bit(instr, 7))
    return SignedHalfMultiply<Op>(s, instr);
  return false;
}

// BX, BLX, BKPT (0x12) and CLZ (0x16); answers false when the word is none.
template <unsigned Op>
bool ArmV5Misc(Vems_State *s, ARMword instr, ARMword pc) {
  if constexpr (Op == 0x12) {
    if ((instr & 0x0FFFFFF0) == 0x012FFF10) {
      WriteR15Branch(s, s->Reg[RmField(instr)]);
      return true;
    }
    if (!s->is_v5)
      return false;
    unsigned kind = bits(instr, 4, 7);
    if (kind == 3) {
      ARMword target = s->Reg[RmField(instr)];
      s->Reg[14] = s->TFlag ? (pc + 2) | 1 : pc + 4;
      WriteR15Branch(s, target);
      return true;
    }
    if (kind == 7) {
      Breakpoint(s, pc);
      return true;
    }
    return false;
  } else {
    if (!s->is_v5 || bits(instr, 4, 11) != 0xF1 || RnField(instr) != 15)
      return false;
    s->Reg[RdField(instr)] = std::countl_zero(s->Reg[RmField(instr)]);
    return true;
  }
}

// -------------------------------------------------------- ARMv6 words

constexpr bool IsRotation(unsigned b) { return b == 0x07 || b == 0x47 || b == 0x87 || b == 0xC7; }

void ReportV6(const char *name, ARMword instr) {
  if (name)
    std::printf("Unhandled v6 insn: %s\n", name);
  std::printf("Unhandled v6 insn: UNKNOWN: %08x\n", static_cast<unsigned>(instr));
}

// The extends are executed; the other media instructions are reported.
unsigned handle_v6_insn(Vems_State *s, ARMword instr) {
  unsigned op = bits(instr, 20, 27), b = bits(instr, 4, 11);
  switch (op) {
    case 0x6A: case 0x6B: case 0x6E: case 0x6F: {
      if (IsRotation(b)) {
        ARMword v = RotateRight(s->Reg[RmField(instr)], 8 * (b >> 6));
        if (op == 0x6A) v = static_cast<ARMword>(static_cast<std::int8_t>(v));
        else if (op == 0x6B) v = static_cast<ARMword>(static_cast<std::int16_t>(v));
        else if (op == 0x6E) v &= 0xFF;
        else v &= 0xFFFF;
        unsigned rn = RnField(instr);
        s->Reg[RdField(instr)] = rn == 15 ? v : s->Reg[rn] + v;
        return 1;
      }
      bool saturate = b == 0x01 || b == 0xF3 || (b & 7) == 7;
      if ((op == 0x6A || op == 0x6E) && saturate)
        std::printf("Unhandled v6 insn: %s\n", op == 0x6A ? "ssat" : "usat");
      else if (op == 0x6B && b == 0xFB)
        std::printf("Unhandled v6 insn: rev\n");
      else if (op == 0x6F && b == 0xFB)
        std::printf("Unhandled v6 insn: revsh\n");
      else
        ReportV6(nullptr, instr);
      return 0;
    }
    case 0x61: ReportV6("sadd/ssub", instr); return 0;
    case 0x62: ReportV6("qadd/qsub", instr); return 0;
    case 0x63: ReportV6("shadd/shsub", instr); return 0;
    case 0x65: ReportV6("uadd/usub", instr); return 0;
    case 0x66: ReportV6("uqadd/uqsub", instr); return 0;
    case 0x67: ReportV6("uhadd/uhsub", instr); return 0;
    case 0x68: ReportV6("pkh/sxtab/selsxtb", instr); return 0;
    case 0x6C: ReportV6("uxtb16/uxtab16", instr); return 0;
    case 0x70: ReportV6("smuad/smusd/smlad/smlsd", instr); return 0;
    case 0x74: ReportV6("smlald/smlsld", instr); return 0;
    case 0x75: ReportV6("smmla/smmls/smmul", instr); return 0;
    case 0x78: ReportV6("usad/usada8", instr); return 0;
    case 0x7A: ReportV6("usbfx", instr); return 0;
    case 0x7C: ReportV6("bfc/bfi", instr); return 0;
    default: return 0;
  }
}

constexpr bool IsV6MediaOp(unsigned op) {
  switch (op) {
    case 0x61: case 0x62: case 0x63: case 0x65: case 0x66: case 0x67: case 0x68: case 0x6A:
    case 0x6B: case 0x6C: case 0x6E: case 0x6F: case 0x70: case 0x74: case 0x75: case 0x78:
    case 0x7A: case 0x7C:
      return true;
    default:
      return false;
  }
}

// Register-offset transfer encodings with bit 4 set.
template <bool W26, unsigned Op>
void MediaSpace(Vems_State *s, ARMword instr) {
  if constexpr (Op == 0x7F) {
    BreakpointWord(s, instr);
  } else if constexpr (!W26 && IsV6MediaOp(Op)) {
    if (!s->is_v6 || !handle_v6_insn(s, instr))
      Vems_UndefInstr(s, instr);
  } else {
    Vems_UndefInstr(s, instr);
  }
}

// ------------------------------------------------- XScale accumulator

// Only the coprocessor instruction spaces (bits 24-27 0xC to 0xE) can be
// iWMMXt instructions; the core offers them on XScale before decoding.
inline bool IwmmxtClaims(Vems_State *s, ARMword instr) {
  return s->is_XScale && Vems_HandleIwmmxt(s, instr);
}


// MAR (0xC4) and MRA (0xC5) on ARMv5: the accumulator moves of XScale.
template <bool Read>
void AccumulatorTransfer(Vems_State *s, ARMword instr) {
  unsigned lo = RdField(instr), hi = RnField(instr);
  if (lo == 15 || hi == 15 || !s->is_XScale || Vems_CoproGateRefuses(s, bits(instr, 8, 11)) ||
      (instr & 0xFFF) != 0)
    return Vems_UndefInstr(s, instr);
  if (Read) {
    s->Reg[lo] = static_cast<ARMword>(s->Accumulator);
    s->Reg[hi] = static_cast<ARMword>(static_cast<std::int8_t>(s->Accumulator >> 32));
  } else {
    s->Accumulator = (ARMdword{s->Reg[hi]} << 32) | s->Reg[lo];
  }
}

inline ARMdword Widen(ARMsdword value) { return static_cast<ARMdword>(value); }

// MIA, MIAPH, MIAxy; answers false for the MCR and CDP words at 0xE2.
bool MultiplyAccumulate(Vems_State *s, ARMword instr) {
  unsigned select = bits(instr, 18, 19), halves = bits(instr, 16, 17);
  if (!(select == 3 || ((select == 0 || select == 2) && halves == 0)))
    return false;
  if (Vems_CoproGateRefuses(s, 0)) {
    Vems_UndefInstr(s, instr);
    return true;
  }
  ARMword rm = s->Reg[RmField(instr)], rs = s->Reg[RdField(instr)];
  if (select == 0) {
    s->Accumulator += Widen(Signed(rm) * Signed(rs));
  } else if (select == 2) {
    s->Accumulator += Widen(ARMsdword{Half(rm, true)} * Half(rs, true));
    s->Accumulator += Widen(ARMsdword{Half(rm, false)} * Half(rs, false));
  } else {
    s->Accumulator += Widen(ARMsdword{Half(rm, bit(instr, 17))} * Half(rs, bit(instr, 16)));
  }
  return true;
}

// ------------------------------------------------- coprocessor words

// LDC and STC (0xC0-0xDF); on ARMv5 0xC4 and 0xC5 are MAR and MRA.
template <bool W26, unsigned Op>
void CoproTransfer(Vems_State *s, ARMword instr) {
  if (IwmmxtClaims(s, instr))
    return;
  if constexpr (Op == 0xC4 || Op == 0xC5) {
    if (s->is_v5)
      return AccumulatorTransfer<Op == 0xC5>(s, instr);
  }
  constexpr bool pre = Op & 0x10, up = Op & 0x08, wb = Op & 0x02, load = Op & 0x01;
  unsigned rn = RnField(instr);
  ARMword base = ReadRn<W26>(s, rn);
  ARMword offset = 4 * (instr & 0xFF);
  ARMword moved = up ? base + offset : base - offset;
  if (wb)
    s->Base = moved;
  ARMword address = pre ? moved : base;
  if (load)
    Vems_LDC(s, instr, address);
  else
    Vems_STC(s, instr, address);
}

// CDP, MCR, MRC (0xE0-0xEF); on XScale 0xE2 also carries MIA, MIAPH, MIAxy.
template <bool W26, unsigned Op>
void CoproRegister(Vems_State *s, ARMword instr) {
  if (IwmmxtClaims(s, instr))
    return;
  if constexpr (Op == 0xE2) {
    if (s->is_XScale && bits(instr, 4, 11) == 0x01 && MultiplyAccumulate(s, instr))
      return;
  }
  if (!bit(instr, 4))
    Vems_CDP(s, instr);
  else if (Op & 1)
    Vems_MRC(s, instr);
  else if (RdField(instr) == 15)
    Vems_MCR(s, instr, W26 ? PSR26(s, s->Reg[15] + isize) : s->Reg[15] + isize);
  else
    Vems_MCR(s, instr, s->Reg[RdField(instr)]);
}

// ------------------------------------------------------- the decoder

// Bits 20-27 of TST, TEQ, CMP and CMN without the S bit (0x10, 0x12, 0x14,
// 0x16 and their immediate forms 0x30-0x36): the status-register moves and,
// among the register forms, the ARMv5 extensions.
constexpr bool IsStatusSpace(unsigned op) { return (op & 0x19) == 0x10; }

// Bits 20-27 0x00-0x1F, in the order of the tests of the encoding space.
template <bool W26, unsigned Op, Access A>
void RegisterBlock(Vems_State *s, ARMword instr, ARMword pc) {
  constexpr bool status_space = IsStatusSpace(Op);
  if constexpr (status_space) {
    if (s->is_v5e && ArmV5eInstruction<Op>(s, instr))
      return;
    if constexpr (Op == 0x12 || Op == 0x16) {
      if (ArmV5Misc<Op>(s, instr, pc))
        return;
    }
  }
  if ((instr & 0x90) == 0x90) {
    unsigned kind = bits(instr, 4, 7);
    // The XScale form of LDRD and STRD comes before every other meaning.
    if constexpr (!(Op & 1)) {
      if ((kind == 0xD || kind == 0xF) && s->is_XScale)
        return XScaleDoubleword<W26>(s, instr);
    }
    if (HalfwordTransfer<W26, Op, A>(s, instr))
      return;
    constexpr bool doubleword_space = !(Op & 1) && (Op >= 0x10 || !(Op & 2));
    if (doubleword_space && (kind == 0xD || kind == 0xF))
      return DoublewordTransfer<W26>(s, instr);
    if (kind == 9) {
      if constexpr (Op < 0x04)
        return Multiply<(Op & 2) != 0, (Op & 1) != 0>(s, instr);
      else if constexpr (Op >= 0x08 && Op < 0x10)
        return MultiplyLong<(Op & 4) != 0, (Op & 2) != 0, (Op & 1) != 0>(s, instr);
      else if constexpr (Op == 0x10 || Op == 0x14) {
        if (bits(instr, 8, 11) == 0)
          return Swap<W26, Op == 0x14, A>(s, instr);
      }
    }
  }
  if constexpr (status_space)
    StatusMove<W26, Op>(s, instr);
  else
    DataProcessing<W26, Op>(s, instr);
}

template <bool W26, unsigned Op>
void ImmediateBlock(Vems_State *s, ARMword instr) {
  constexpr bool status_space = IsStatusSpace(Op);
  if constexpr (status_space)
    StatusMove<W26, Op>(s, instr);
  else
    DataProcessing<W26, Op>(s, instr);
}

template <bool W26, unsigned Op, Access A>
inline void Execute(Vems_State *s, ARMword instr, ARMword pc) {
  if constexpr (Op < 0x20) {
    RegisterBlock<W26, Op, A>(s, instr, pc);
  } else if constexpr (Op < 0x40) {
    ImmediateBlock<W26, Op>(s, instr);
  } else if constexpr (Op < 0x60) {
    SingleTransfer<W26, Op, A>(s, instr);
  } else if constexpr (Op < 0x80) {
    if (bit(instr, 4))
      MediaSpace<W26, Op>(s, instr);
    else
      SingleTransfer<W26, Op, A>(s, instr);
  } else if constexpr (Op < 0xA0) {
    BlockTransfer<W26, Op, A>(s, instr);
  } else if constexpr (Op < 0xC0) {
    Branch<W26, (Op >= 0xB0)>(s, instr, pc);
  } else if constexpr (Op < 0xE0) {
    CoproTransfer<W26, Op>(s, instr);
  } else if constexpr (Op < 0xF0) {
    CoproRegister<W26, Op>(s, instr);
  } else {
    SoftwareInterrupt(s, instr, pc);
  }
}

// One handler per value of bits 20-27, each its own small function, so a
// call saves only the registers its class uses.  The handlers of plain
// turns (see PlainTurns) add NEXT_LEAVE to NextInstr when their instruction
// may have changed what the loop tests only between plain instructions:
// coprocessor instructions and SWIs call out of the core, and an MSR may set
// the T bit without a refill.  A BX of the same classes refills, and the
// refill tests the state itself.  Plain turns also hand a handler the slot
// of the decoded-handler cache that chose it (see Decoded); the full loop
// passes none.
struct Decoded;
using Handler = void (*)(Vems_State *s, ARMword instr, ARMword pc, const Decoded *d);

// A slot's entry in ARM code: its handler and then the next turn's
// bookkeeping, which goes on to the next slot's entry (see ChainedTurn).  The
// instruction is the slot's word, which the turn has just compared with it.
using Chained = void (*)(Vems_State *s, ARMword pc, const Decoded *d, ARMword decoded,
                         ARMword loaded);

constexpr bool MaySetThumb(unsigned op) {
  return op == 0x12 || op == 0x16 || op == 0x32 || op == 0x36;
}

// Whether plain turns leave after every instruction of the class.
constexpr bool LeavesPlainTurns(unsigned op) { return op >= 0xC0; }

template <bool W26, unsigned Op, Access A>
void Handle(Vems_State *s, ARMword instr, ARMword pc, const Decoded *) {
  Execute<W26, Op, A>(s, instr, pc);
  if constexpr (A == Access::Full)
    return;
  else if constexpr (LeavesPlainTurns(Op))
    s->NextInstr |= NEXT_LEAVE;
  else if constexpr (MaySetThumb(Op))
    if (s->TFlag != 0 && s->NextInstr <= NEXT_PCINCED_NONSEQ)
      s->NextInstr |= NEXT_LEAVE;
}

// The classes whose handlers make data accesses through the core's own
// loads and stores; coprocessor transfers go through their coprocessor.
constexpr bool CoreDataAccess(unsigned op) { return op < 0x20 || (op >= 0x40 && op < 0xA0); }

// The tables of plain turns share with the full loop's table every handler
// that makes no core data access and never leaves them.
constexpr bool SharedWithFullLoop(unsigned op) {
  return !CoreDataAccess(op) && !LeavesPlainTurns(op) && !MaySetThumb(op);
}

template <bool W26, Access A, std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeHandlers(std::index_sequence<Op...>) {
  return {(A == Access::Full || SharedWithFullLoop(Op) ? &Handle<W26, Op, Access::Full>
                                                       : &Handle<W26, Op, A>)...};
}

template <bool W26, Access A>
constexpr std::array<Handler, 256> kHandlers =
    MakeHandlers<W26, A>(std::make_index_sequence<256>{});

template <bool W26>
[[gnu::always_inline]] inline void Decode(Vems_State *s, ARMword instr, ARMword pc) {
  kHandlers<W26, Access::Full>[bits(instr, 20, 27)](s, instr, pc, nullptr);
}

// The table of plain turns for the state's model.
template <bool W26>
const Handler *PlainHandlers(const Vems_State *s) {
  return s->is_v4 ? kHandlers<W26, Access::PlainV4>.data() : kHandlers<W26, Access::PlainEarly>.data();
}

[[gnu::always_inline]] inline void Dispatch(const Handler *handlers, Vems_State *s, ARMword instr,
                                            ARMword pc) {
  handlers[bits(instr, 20, 27)](s, instr, pc, nullptr);
}

// ------------------------------------------------ the condition field

// Condition 15 on ARMv5.  Answers whether the instruction is to be decoded.
enum class Cond15 { Done, Decode, NotPassed };

Cond15 UnconditionalSpace(Vems_State *s, ARMword instr, ARMword pc) {
  if (bits(instr, 25, 27) == 5) {
    BranchLinkExchangeImmediate(s, instr, pc);
    return Cond15::Done;
  }
  if ((instr & 0xFC70F000) == 0xF450F000)
    return Cond15::Done;  // PLD
  if ((instr & 0xFE500F00) == 0xFC100100 || (instr & 0xFE500F00) == 0xFC000100)
    return Cond15::Decode;
  Vems_UndefInstr(s, instr);
  return Cond15::NotPassed;
}

// What the condition field makes of an instruction.
enum class Verdict {
  Done,       // the turn ends (a condition-15 BLX or PLD ran)
  Passed,     // execute it
  Failed,     // skip it
  Unbooked,   // execute it, without the XScale bookkeeping (iWMMXt condition-15 forms)
};

[[gnu::always_inline]] inline Verdict Condition(Vems_State *s, ARMword instr, ARMword pc) {
  unsigned cond = instr >> 28;
  if (cond == 0xE) [[likely]]
    return Verdict::Passed;
  if (cond != 0xF)
    return ConditionPasses(s, cond) ? Verdict::Passed : Verdict::Failed;
  if (!s->is_v5)
    return Verdict::Failed;
  switch (UnconditionalSpace(s, instr, pc)) {
    case Cond15::Done:
      return Verdict::Done;
    case Cond15::Decode:
      return Verdict::Unbooked;
    default:
      return Verdict::Failed;
  }
}

// ------------------------------------------- the decoded-handler cache

// Switches the cache of plain turns on; off, they dispatch every word
// through the handler table.
constexpr bool kDecodedCache = true;

// A slot of the cache: the ARM word it was filled from, the handler the
// decode chose for it and the fields that handler takes from the slot
// rather than from the word.  The slot is indexed by the word's address and
// tagged with the word itself, and what the decode makes of a word depends
// only on the word and on the handler table (one cache per table): a store
// into code, a load, a write by the host or a change of state can make a
// slot miss but never answer for another word, so nothing needs to drop
// slots.  The pipeline's contract is kept too: the word looked up is the
// one the pipeline fetched.  A word whose condition is not "always" runs
// a handler of its condition (kConditional), which tests it and then runs
// `inner`, so the loop itself tests no condition.  In the caches of ARM
// code the slot's entry is `chain`, made from `run` (see FillChainedSlot).
struct Decoded {
  ARMword word;
  ARMword imm;  // a data-processing immediate, rotated
  union {
    Handler run;
    Chained chain;
  };
  Handler inner;
  std::uint8_t rd, rn, rm, rs, shift;
};

// 32 bytes, so the slot's address is the code address shifted and masked.
static_assert(sizeof(Decoded) == 32);

constexpr unsigned kDecodedSlots = 1u << 13;

// The slot of the instruction at `pc`, of `Size` bytes: indexed by
// instruction, so Thumb code (whose words the translation makes) and ARM code
// share it.
template <ARMword Size>
[[gnu::always_inline]] inline Decoded &DecodedSlot(Decoded *slots, ARMword pc) {
  constexpr unsigned kShift = Size == 4 ? 3 : 4;
  const std::size_t offset = (pc << kShift) & ((kDecodedSlots - 1) * sizeof(Decoded));
  return *reinterpret_cast<Decoded *>(reinterpret_cast<unsigned char *>(slots) + offset);
}

// The immediate shifts the cache decodes: none, or a shift type (bits 5-6)
// by 1 to 31.
enum class Shift { None, LSL, LSR, ASR, ROR };

template <Shift S>
[[gnu::always_inline]] inline ARMword Shifted(ARMword rm, unsigned n) {
  if constexpr (S == Shift::LSL)
    return rm << n;
  else if constexpr (S == Shift::LSR)
    return rm >> n;
  else if constexpr (S == Shift::ASR)
    return static_cast<ARMword>(static_cast<ARMsword>(rm) >> n);
  else if constexpr (S == Shift::ROR)
    return (rm >> n) | (rm << (32 - n));
  else
    return rm;
}

// The shifter carry of Shifted<S>(rm, n).
template <Shift S>
[[gnu::always_inline]] inline ARMword ShiftedCarry(ARMword rm, unsigned n) {
  return S == Shift::LSL ? bit(rm, 32 - n) : bit(rm, n - 1);
}

// Data processing with an immediate or a register shifted by an immediate
// amount, no operand register R15 and no result to R15, from the slot's
// fields.  `Rotated`: a logical S form whose immediate is rotated by a
// non-zero amount, whose shifter carry is the immediate's bit 31.
template <unsigned Op, Shift S, bool Rotated = false>
void FastDataProcessing(Vems_State *s, ARMword, ARMword, const Decoded *d) {
  constexpr bool immediate = Op & 0x20;
  constexpr unsigned opcode = (Op >> 1) & 0xF;
  constexpr bool setflags = Op & 1;
  static_assert(!Rotated || (immediate && setflags && IsLogical(opcode)));
  const ARMword a = s->Reg[d->rn];
  ARMword b;
  if constexpr (immediate)
    b = d->imm;
  else
    b = Shifted<S>(s->Reg[d->rm], d->shift);
  if constexpr (Rotated)
    s->CFlag = b >> 31;
  if constexpr (setflags && IsLogical(opcode) && S != Shift::None)
    s->CFlag = ShiftedCarry<S>(s->Reg[d->rm], d->shift);
  const ARMword r = Operate<opcode>(a, b, s->CFlag);
  if constexpr (!IsTest(opcode))
    s->Reg[d->rd] = r;
  if constexpr (setflags)
    SetResultFlags<opcode>(s, a, b, r);
}

// How a transfer of the decoded-handler cache moves its data.
struct TransferForm {
  Width width;
  bool pre, writeback, load;
};

// A transfer of the cache through the table's Load and Store, from its base
// and its moved base.
template <bool W26, TransferForm F, Access A>
[[gnu::noinline]] void TransferThroughCore(Vems_State *s, ARMword instr, const Decoded *d,
                                           ARMword base, ARMword moved) {
  const ARMword address = F.pre ? moved : base;
  const bool answer = F.load ? Load<W26, F.width, A>(s, instr, address)
                             : Store<W26, F.width, A>(s, instr, address);
  if (answer && (F.writeback || !F.pre))
    s->Reg[d->rn] = moved;
}

// A word, byte or halfword transfer of the cache, with no R15 base, offset
// or transferred register.  In the 32-bit world a transfer (by a word load:
// of an aligned word) in a page made already is Load or Store without the
// cases it cannot meet, and the rotation of an unaligned word and the
// making of pages are left to TransferThroughCore, so the common case
// calls nothing.  No data abort is marked: plain turns start with none
// (PlainTurnsFit), and in the 32-bit world with the XScale check off only
// coprocessor instructions mark one (the 26-bit address checks aside, and
// abortSig is never raised), which end plain turns; an abort taken clears
// its mark.
template <bool W26, TransferForm F, Access A>
[[gnu::always_inline]] inline void CachedTransfer(Vems_State *s, ARMword instr, const Decoded *d,
                                                  ARMword base, ARMword moved) {
  if constexpr (!W26) {
    const ARMword address = F.pre ? moved : base;
    const unsigned rd = d->rd;
    if ((F.width != Width::Word || !F.load || (address & 3) == 0) &&
        s->MemDataPtr[address >> PAGE_SHIFT] != nullptr) [[likely]] {
      if constexpr (F.load) {
        LoadAdvance<A>(s);
        const ARMword value = ReadData<F.width, A>(s, address);
        s->Reg[rd] = value;
        InternalCycle(s);
        if ((F.writeback || !F.pre) && rd != d->rn)
          s->Reg[d->rn] = moved;
      } else {
        StoreAdvance<A>(s);
        const ARMword value = s->Reg[rd];
        if constexpr (F.width == Width::Byte)
          Vems_StoreByte(s, address, value, MemCheck(A));
        else if constexpr (F.width == Width::Half)
          Vems_StoreHalfWord(s, address, value, MemCheck(A));
        else
          Vems_StoreWordN(s, address, value, MemCheck(A));
        if (F.writeback || !F.pre)
          s->Reg[d->rn] = moved;
      }
      return;
    }
  }
  TransferThroughCore<W26, F, A>(s, instr, d, base, moved);
}

// LDR, STR, LDRB and STRB with an immediate offset (its sign applied in the
// slot) or a register offset shifted left by an immediate amount, and no
// R15 offset or transferred register; the T forms stay with the table.  An
// R15 base (`PcBase`: a literal load, as Thumb's PC-relative LDR becomes)
// is taken only pre-indexed with an immediate offset and no write-back, and
// reads the program counter as the table's handler does.
template <bool W26, unsigned Op, Access A, bool PcBase = false>
void FastSingleTransfer(Vems_State *s, ARMword instr, ARMword, const Decoded *d) {
  constexpr bool reg_offset = Op & 0x20, up = Op & 0x08;
  constexpr TransferForm form{(Op & 0x04) ? Width::Byte : Width::Word, (Op & 0x10) != 0,
                              (Op & 0x02) != 0, (Op & 0x01) != 0};
  static_assert(!PcBase || (!reg_offset && form.pre && !form.writeback));
  const ARMword base = PcBase ? ReadRn<W26>(s, 15) : s->Reg[d->rn];
  ARMword moved;
  if constexpr (reg_offset) {
    const ARMword offset = s->Reg[d->rm] << d->shift;
    moved = up ? base + offset : base - offset;
  } else {
    moved = base + d->imm;
  }
  CachedTransfer<W26, form, A>(s, instr, d, base, moved);
}

// LDRH and STRH (bits 20-27 0x00-0x1F, bits 4-7 1011) with an immediate
// offset (in the slot) or a register offset, and no R15 base, offset or
// transferred register: what the table's halfword transfer does with them.
template <bool W26, unsigned Op, Access A>
void FastHalfwordTransfer(Vems_State *s, ARMword instr, ARMword, const Decoded *d) {
  constexpr bool up = Op & 0x08, imm = Op & 0x04;
  constexpr TransferForm form{Width::Half, (Op & 0x10) != 0, (Op & 0x02) != 0, (Op & 0x01) != 0};
  const ARMword offset = imm ? d->imm : s->Reg[d->rm];
  const ARMword base = s->Reg[d->rn];
  CachedTransfer<W26, form, A>(s, instr, d, base, up ? base + offset : base - offset);
}

template <bool W26, Access A, std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeFastHalfwordTransfer(std::index_sequence<Op...>) {
  return {&FastHalfwordTransfer<W26, Op, A>...};
}

template <bool W26, Access A>
constexpr std::array<Handler, 0x20> kFastHalfwordTransfer =
    MakeFastHalfwordTransfer<W26, A>(std::make_index_sequence<0x20>{});

template <bool W26, Access A, std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeFastSingleTransfer(std::index_sequence<Op...>) {
  return {(IsUserTransfer(Op) ? nullptr : &FastSingleTransfer<W26, 0x40 + Op, A>)...};
}

template <bool W26, Access A>
constexpr std::array<Handler, 0x40> kFastSingleTransfer =
    MakeFastSingleTransfer<W26, A>(std::make_index_sequence<0x40>{});

// The forms an R15 base may take: pre-indexed, an immediate offset, no
// write-back.
constexpr bool IsLiteralTransfer(unsigned op) { return (op & 0x32) == 0x10; }

template <bool W26, Access A, unsigned Op>
constexpr Handler FastLiteralTransfer() {
  if constexpr (IsLiteralTransfer(Op))
    return &FastSingleTransfer<W26, 0x40 + Op, A, true>;
  else
    return nullptr;
}

template <bool W26, Access A, std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeFastLiteralTransfer(std::index_sequence<Op...>) {
  return {FastLiteralTransfer<W26, A, Op>()...};
}

template <bool W26, Access A>
constexpr std::array<Handler, 0x40> kFastLiteralTransfer =
    MakeFastLiteralTransfer<W26, A>(std::make_index_sequence<0x40>{});

template <Shift S, std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeFastDataProcessing(std::index_sequence<Op...>) {
  return {(IsStatusSpace(Op) ? nullptr : &FastDataProcessing<Op, S>)...};
}

constexpr std::array<Handler, 0x40> kFastDataProcessing =
    MakeFastDataProcessing<Shift::None>(std::make_index_sequence<0x40>{});
template <unsigned Op>
constexpr Handler FastRotatedDataProcessing() {
  if constexpr ((Op & 1) && IsLogical((Op >> 1) & 0xF))
    return &FastDataProcessing<0x20 + Op, Shift::None, true>;
  else
    return nullptr;
}

template <std::size_t... Op>
constexpr std::array<Handler, sizeof...(Op)> MakeFastRotatedDataProcessing(std::index_sequence<Op...>) {
  return {FastRotatedDataProcessing<Op>()...};
}

// The logical S forms with a rotated immediate, by bits 20-27 less 0x20.
constexpr std::array<Handler, 0x20> kFastRotatedDataProcessing =
    MakeFastRotatedDataProcessing(std::make_index_sequence<0x20>{});

// By shift type (bits 5-6), for the register forms.
constexpr std::array<std::array<Handler, 0x20>, 4> kFastShiftedDataProcessing = {
    MakeFastDataProcessing<Shift::LSL>(std::make_index_sequence<0x20>{}),
    MakeFastDataProcessing<Shift::LSR>(std::make_index_sequence<0x20>{}),
    MakeFastDataProcessing<Shift::ASR>(std::make_index_sequence<0x20>{}),
    MakeFastDataProcessing<Shift::ROR>(std::make_index_sequence<0x20>{}),
};

// MUL and MLA (S or not) whose Rd is neither R15 nor Rm, from the slot's
// fields: Rd in `rd`, the accumulated register in `rn`.
template <bool Accumulate, bool SetFlags>
void FastMultiply(Vems_State *s, ARMword, ARMword, const Decoded *d) {
  const ARMword rsvalue = s->Reg[d->rs];
  const ARMword result = rsvalue * s->Reg[d->rm] + (Accumulate ? s->Reg[d->rn] : 0);
  s->Reg[d->rd] = result;
  if constexpr (SetFlags)
    SetNZ(s, result);
  s->NumIcycles += Vems_MultTable[HighestBit(rsvalue)];
}

// BX, from the slot's Rm: what the table's handler of bits 20-27 0x12 does
// with the word on every model.  Its refill tests the T bit, so it never
// ends plain turns itself.
void FastBranchExchange(Vems_State *s, ARMword, ARMword, const Decoded *d) {
  WriteR15Branch(s, s->Reg[d->rm]);
}

constexpr std::array<Handler, 4> kFastMultiply = {
    &FastMultiply<false, false>, &FastMultiply<false, true>, &FastMultiply<true, false>,
    &FastMultiply<true, true>};

// A word whose condition is not "always": its handler runs if the condition
// passes (a condition-15 word: if it is one of the ARMv5 forms decoded).
void Conditional(Vems_State *s, ARMword instr, ARMword pc, const Decoded *d) {
  const Verdict verdict = Condition(s, instr, pc);
  if (verdict == Verdict::Passed || verdict == Verdict::Unbooked)
    d->inner(s, instr, pc, d);
}

// Whether condition `Cond` (0 to 13) passes: what ConditionPasses answers,
// reading only the flags the condition names.
template <unsigned Cond>
[[gnu::always_inline]] inline bool Passes(const Vems_State *s) {
  static_assert(Cond < 14);
  bool holds;
  if constexpr (Cond >> 1 == 0)
    holds = s->ZFlag;
  else if constexpr (Cond >> 1 == 1)
    holds = s->CFlag;
  else if constexpr (Cond >> 1 == 2)
    holds = s->NFlag;
  else if constexpr (Cond >> 1 == 3)
    holds = s->VFlag;
  else if constexpr (Cond >> 1 == 4)
    holds = s->CFlag && !s->ZFlag;
  else if constexpr (Cond >> 1 == 5)
    holds = s->NFlag == s->VFlag;
  else
    holds = !s->ZFlag && s->NFlag == s->VFlag;
  return Cond & 1 ? !holds : holds;
}

// Conditional for conditions 0 to 13, each its own function.
template <unsigned Cond>
void ConditionalOn(Vems_State *s, ARMword instr, ARMword pc, const Decoded *d) {
  if (Passes<Cond>(s))
    d->inner(s, instr, pc, d);
}

template <std::size_t... Cond>
constexpr std::array<Handler, 16> MakeConditional(std::index_sequence<Cond...>) {
  return {&ConditionalOn<Cond>..., nullptr, &Conditional};
}

// By condition; "always" has none.
constexpr std::array<Handler, 16> kConditional = MakeConditional(std::make_index_sequence<14>{});

template <bool W26, Access A>
void FillHandler(Decoded &d, ARMword instr);

// Decodes `instr` into `d`: the table's handler, or one that takes its
// fields from the slot where the word allows it, behind the condition test
// unless the condition is "always".
template <bool W26, Access A>
void FillDecoded(Decoded &d, ARMword instr) {
  FillHandler<W26, A>(d, instr);
  if (instr >> 28 != 0xE) {
    d.inner = d.run;
    d.run = kConditional[instr >> 28];
  }
}

template <bool W26, Access A>
void FillHandler(Decoded &d, ARMword instr) {
  const unsigned op = bits(instr, 20, 27);
  const unsigned rd = RdField(instr), rn = RnField(instr), rm = RmField(instr);
  const unsigned shift = bits(instr, 7, 11);
  // A register shifted left by an immediate amount: bit 4 and the type clear.
  const bool lsl = (instr & 0x70) == 0;
  d.word = instr;
  d.run = kHandlers<W26, A>[op];
  d.rd = static_cast<std::uint8_t>(rd);
  d.rn = static_cast<std::uint8_t>(rn);
  d.rm = static_cast<std::uint8_t>(rm);
  d.shift = static_cast<std::uint8_t>(shift);
  if (op >= 0x40 && op < 0x80) {
    const bool reg_offset = op & 0x20;
    if ((rn == 15 && !IsLiteralTransfer(op - 0x40)) || rd == 15 || IsUserTransfer(op) ||
        (reg_offset && (!lsl || rm == 15)))
      return;
    d.imm = bit(instr, 23) ? instr & 0xFFF : 0 - (instr & 0xFFF);
    d.run = rn == 15 ? kFastLiteralTransfer<W26, A>[op - 0x40] : kFastSingleTransfer<W26, A>[op - 0x40];
    return;
  }
  if (op < 0x20 && bits(instr, 4, 7) == 0xB) {
    // A register offset has bits 8-11 clear; the halfword forms come before
    // every other meaning of these words but the status space's, which
    // leaves them alone.
    const bool imm = bit(instr, 22);
    if ((!imm && (bits(instr, 8, 11) != 0 || rm == 15)) || rn == 15 || rd == 15)
      return;
    d.imm = bits(instr, 8, 11) << 4 | bits(instr, 0, 3);
    d.run = kFastHalfwordTransfer<W26, A>[op];
    return;
  }
  if (op < 0x04 && bits(instr, 4, 7) == 9) {
    // Rd = Rm keeps the table: ARM and Thumb differ there.
    if (rn == 15 || rn == rm)
      return;
    d.rd = static_cast<std::uint8_t>(rn);
    d.rn = static_cast<std::uint8_t>(rd);
    d.rs = static_cast<std::uint8_t>(RsField(instr));
    d.run = kFastMultiply[op];
    return;
  }
  if ((instr & 0x0FFFFFF0) == 0x012FFF10) {
    d.run = &FastBranchExchange;
    return;
  }
  if (op >= 0x40 || IsStatusSpace(op))
    return;
  const unsigned opcode = (op >> 1) & 0xF;
  const bool immediate = op & 0x20, setflags = op & 1;
  // R15 as an operand or as the result and shifts by 32 or RRX stay with
  // the table.
  if (rd == 15 || (rn == 15 && opcode != MOV && opcode != MVN))
    return;
  const bool carry_out = IsLogical(opcode) && setflags;
  if (immediate) {
    d.imm = RotateRight(instr & 0xFF, 2 * bits(instr, 8, 11));
    d.run = carry_out && bits(instr, 8, 11) != 0 ? kFastRotatedDataProcessing[op - 0x20]
                                                 : kFastDataProcessing[op];
  } else if (!bit(instr, 4) && rm != 15 && (lsl || shift != 0)) {
    d.run = shift == 0 ? kFastDataProcessing[op] : kFastShiftedDataProcessing[bits(instr, 5, 6)][op];
  }
}

template <bool W26, Access A>
void FillChainedSlot(Decoded &d, ARMword instr);

// The cache of a handler table for code of instructions of `Size` bytes:
// ARM code's slots hold chained entries, Thumb code's handlers.
template <bool W26, Access A, ARMword Size>
Decoded decoded_slots[kDecodedSlots];

template <bool W26, Access A, ARMword Size>
constexpr void (*kFillSlot)(Decoded &d, ARMword instr) =
    Size == 4 ? &FillChainedSlot<W26, A> : &FillDecoded<W26, A>;

// The cache, every slot filled from word 0 before first use (so an
// untouched slot answers rightly for a word 0).
template <bool W26, Access A, ARMword Size>
Decoded *DecodedSlots() {
  static const bool filled = [] {
    Decoded zero{};
    kFillSlot<W26, A, Size>(zero, 0);
    std::fill(std::begin(decoded_slots<W26, A, Size>), std::end(decoded_slots<W26, A, Size>), zero);
    return true;
  }();
  static_cast<void>(filled);
  return decoded_slots<W26, A, Size>;
}

// The cache of the state's handler table and the function that fills it.
struct DecodedCache {
  Decoded *slots;
  void (*fill)(Decoded &d, ARMword instr);
};

template <bool W26, ARMword Size>
DecodedCache DecodedCacheOf(const Vems_State *s) {
  if (s->is_v4)
    return {DecodedSlots<W26, Access::PlainV4, Size>(), kFillSlot<W26, Access::PlainV4, Size>};
  return {DecodedSlots<W26, Access::PlainEarly, Size>(), kFillSlot<W26, Access::PlainEarly, Size>};
}

// The slot of the word at `pc`, decoded on a miss.
template <ARMword Size>
[[gnu::always_inline]] inline Decoded &CachedSlot(const DecodedCache &cache, ARMword instr,
                                                  ARMword pc) {
  Decoded &d = DecodedSlot<Size>(cache.slots, pc);
  if (d.word != instr) [[unlikely]]
    cache.fill(d, instr);
  return d;
}

// The handler for the Thumb word at `pc` through the cache, or (with the
// cache off) for any word through the table; the condition is tested here
// or by the slot's handler.
template <ARMword Size>
[[gnu::always_inline]] inline void CachedDispatch(const DecodedCache &cache, const Handler *handlers,
                                                  Vems_State *s, ARMword instr, ARMword pc) {
  if (!kDecodedCache) {
    const Verdict verdict = Condition(s, instr, pc);
    if (verdict == Verdict::Passed || verdict == Verdict::Unbooked)
      Dispatch(handlers, s, instr, pc);
    return;
  }
  Decoded &d = CachedSlot<Size>(cache, instr, pc);
  d.run(s, instr, pc, &d);
}

// ------------------------------------------------ per-turn bookkeeping

// Reads a coprocessor register through its read slot; false when absent.
bool ReadCP(Vems_State *s, unsigned cp, unsigned reg, ARMword *value) {
  return s->CPRead[cp] != nullptr && s->CPRead[cp](s, reg, value);
}

// Answers whether a counter overflow entered its interrupt: the instruction
// then waits for the handler's return, like one preceded by an asserted line.
bool XScaleClock(Vems_State *s) {
  ARMword cr0;
  if (!ReadCP(s, 14, 0, &cr0) || !(cr0 & 1))
    return false;
  std::uint32_t now = Vems_Time(s);
  std::uint32_t delta = now - s->LastTime;
  s->LastTime = now;
  if (cr0 & 8) {
    s->CP14R0_CCD = s->CP14R0_CCD == 0xFFFFFFFF ? delta : s->CP14R0_CCD + delta;
    if (s->CP14R0_CCD <= 63)
      return false;
    delta = s->CP14R0_CCD / 64;
    s->CP14R0_CCD %= 64;
  } else {
    s->CP14R0_CCD = 0xFFFFFFFF;
  }
  ARMword count;
  if (!ReadCP(s, 14, 1, &count))
    return false;
  // The count steps by one per cycle, wrapping from 0xFFFFFFFF to 0; only
  // the step that wraps it sets the overflow flag (bit 10) of register 0.
  bool overflow = delta > 0xFFFFFFFF - count;
  count += delta;
  if (s->CPWrite[14]) {
    s->CPWrite[14](s, 1, count);
    if (overflow)
      s->CPWrite[14](s, 0, cr0 | 0x400);
  }
  if (!overflow || !(cr0 & 0x40))
    return false;
  ARMword intsel;
  bool fiq = ReadCP(s, 13, 8, &intsel) && (intsel & 1);
  Vems_Abort(s, fiq ? VECTOR_FIQ : VECTOR_IRQ);
  // An interrupt that CP13 disables is not entered: the pipeline stays.
  return (s->NextInstr & NEXT_REFILL) != 0;
}

// An enabled instruction breakpoint at `pc` is reported before the
// instruction runs; the instruction is then not executed.
bool XScaleBreakpoint(Vems_State *s, ARMword pc) {
  ARMword key = pc | 3;
  if (key != (read_cp15_reg(14, 0, 8) | 2) && key != (read_cp15_reg(14, 0, 9) | 2))
    return false;
  if (!XScale_debug_moe(s, 4))
    return false;
  Vems_OSHandleSWI(s, SWI_BREAKPOINT);
  // The instruction has not run: a later run starts with it.
  s->Reg[15] = pc;
  s->NextInstr = NEXT_RESUME;
  return true;
}

void UiLoopHook(int &counter) {
  if (!deprecated_ui_loop_hook)
    return;
  if (counter < 0) {
    counter = UI_LOOP_HOOK_PERIOD;
    deprecated_ui_loop_hook(0);
  } else {
    counter--;
  }
}

void DebugHook(Vems_State *s, ARMword pc, ARMword &instr) {
  instr = Vems_Debug(s, pc, instr);
  if (s->Emulate >= ONCE && s->Debug) {
    std::fprintf(stderr, "sim: At %08lx Instr %08lx Mode %02lx\n", static_cast<unsigned long>(pc),
                 static_cast<unsigned long>(instr), static_cast<unsigned long>(s->Mode));
    std::getchar();
  }
}

// ----------------------------------------------------------- the loop

// The word or halfword pair at `address`, read through memory, for a fetch
// that left the current page or runs under the XScale memory check.
[[gnu::noinline]] ARMword FetchThroughMemory(Vems_State *s, ARMword address, ARMword size) {
  return Vems_ReLoadInstr(s, address, size);
}

// How a fetch is made.  The full loop runs the XScale memory check when it
// is on and reads the byte order from the state; plain turns run only while
// the check is off and, since they leave before anything can change the byte
// order, know it.
enum class Path { Full, PlainLittle, PlainBig };

template <Path P>
[[gnu::always_inline]] inline bool BigEndian(const Vems_State *s) {
  return P == Path::Full ? s->bigendSig != 0 : P == Path::PlainBig;
}

// The pipeline's fetches (but those of a resume) read through a host pointer
// to the page they last read, looked up again when the address leaves that page.
// Pages are made once and never move while the loop runs, and the word is
// read from memory at every fetch, so stores into code are seen as before.
struct FetchPage {
  const ARMword *words = nullptr;
  ARMword base = 1;  // no page starts at an odd address

  template <Path P>
  [[gnu::always_inline]] bool Holds(const Vems_State *s, ARMword address) const {
    return (address & ~0xFFFFu) == base && (P != Path::Full || !s->XScaleMemCheck);
  }

  // A little-endian page on a little-endian host holds its bytes in memory
  // order: a Thumb pair is the four bytes from its address.
  static constexpr bool kPairInMemoryOrder = std::endian::native == std::endian::little;

  // The word at `address`, which the page holds.
  [[gnu::always_inline]] ARMword InPageWord(ARMword address) const { return *WordAt(words, address); }

  // The halfword pair at `address`, which the page holds, short of the
  // page's last halfword.  At an odd halfword it is made of the two words it
  // straddles, as the split fetch makes it; bit 0 of the address is ignored.
  template <Path P>
  [[gnu::always_inline]] ARMword InPagePair(const Vems_State *s, ARMword address) const {
    if constexpr (P == Path::PlainLittle && kPairInMemoryOrder) {
      ARMword pair;
      std::memcpy(&pair, reinterpret_cast<const unsigned char *>(words) + (address & 0xFFFE),
                  sizeof pair);
      return pair;
    }
    const unsigned index = (address & 0xFFFF) >> 2;
    if (!(address & 2))
      return words[index];
    const ARMword lo = words[index], hi = words[index + 1];
    return BigEndian<P>(s) ? (lo << 16) | (hi >> 16) : (hi << 16) | (lo >> 16);
  }

  template <ARMword Size, Path P>
  [[gnu::always_inline]] ARMword InPage(const Vems_State *s, ARMword address) const {
    return Size == 2 ? InPagePair<P>(s, address) : InPageWord(address);
  }

  template <Path P>
  [[gnu::always_inline]] ARMword Word(Vems_State *s, ARMword address) {
    if (Holds<P>(s, address)) [[likely]]
      return InPageWord(address);
    return Miss(s, address, 4);
  }

  // A Thumb fetch; a pair that would reach past the page's end misses.  Read
  // in memory order it needs the four bytes from `address`; made of two
  // words, only the odd halfword of the page's last word needs the next.
  template <Path P>
  [[gnu::always_inline]] ARMword Halfword(Vems_State *s, ARMword address) {
    const unsigned offset = address & 0xFFFE;
    const bool fits = P == Path::PlainLittle && kPairInMemoryOrder
                          ? offset != PAGE_WORDS * 4 - 2
                          : (offset & 0xFFFC) != PAGE_WORDS * 4 - 4 || !(offset & 2);
    if (Holds<P>(s, address) && fits) [[likely]]
      return InPagePair<P>(s, address);
    return Miss(s, address, 2);
  }

  template <ARMword Size, Path P>
  [[gnu::always_inline]] ARMword Fetch(Vems_State *s, ARMword address) {
    return Size == 2 ? Halfword<P>(s, address) : Word<P>(s, address);
  }

  // The sequential fetch of plain turns, which keep the page holding the
  // address fetched last (`address` - Size): only the step into the next
  // page, or a Thumb pair that would reach into it, misses.
  template <ARMword Size, Path P>
  [[gnu::always_inline]] ARMword Sequential(Vems_State *s, ARMword address) {
    static_assert(P != Path::Full, "the full loop may fetch without keeping the page");
    if constexpr (Size == 4) {
      if ((address & 0xFFFC) != 0) [[likely]]
        return InPageWord(address);
      return Miss(s, address, 4);
    } else {
      if (((address + 2) & 0xFFFC) != 0) [[likely]]
        return InPagePair<P>(s, address);
      return Miss(s, address, 2);
    }
  }

  // A sequential step of kind `next` (NEXT_SEQ to NEXT_PCINCED_NONSEQ);
  // answers the instruction to execute.
  template <ARMword Size, Path P>
  [[gnu::always_inline]] ARMword Step(Vems_State *s, unsigned next, ARMword &pc,
                                      ARMword &decoded, ARMword &loaded) {
    pc += Size;
    if (!(next & NEXT_PCINCED_SEQ))
      s->Reg[15] += Size;
    ARMword instr = decoded;
    decoded = loaded;
    if (next & NEXT_NONSEQ)
      s->NumNcycles++;
    else
      s->NumScycles++;
    s->NextInstr = NEXT_SEQ;
    // Plain turns keep the page of the word fetched last, as the sequential
    // fetch needs.
    if constexpr (P == Path::Full)
      loaded = Fetch<Size, P>(s, pc + 2 * Size);
    else
      loaded = Sequential<Size, P>(s, pc + 2 * Size);
    return instr;
  }

  // Whether a refill from `pc` fetches in the page: the three fetches lie in
  // the page of the first unless it ends within 12 bytes; one test then
  // serves all three.
  template <Path P>
  [[gnu::always_inline]] bool RefillsInPage(const Vems_State *s, ARMword pc) const {
    return Holds<P>(s, pc) && (pc & 0xFFFF) <= PAGE_WORDS * 4 - 12;
  }

  // A refill's first steps: the address from R15, R15 two instructions on,
  // no abort marked, the N cycle.  Answers the address.
  template <bool W26, ARMword Size>
  [[gnu::always_inline]] static ARMword StartRefill(Vems_State *s) {
    const ARMword pc = W26 ? s->Reg[15] & PCMASK26 : s->Reg[15];
    s->Reg[15] = pc + 2 * Size;
    s->Aborted = 0;
    s->NumNcycles++;
    return pc;
  }

  // The fetches of a refill from `pc` that RefillsInPage allows, and their
  // two S cycles; answers the instruction to execute.
  template <ARMword Size, Path P>
  [[gnu::always_inline]] ARMword RefillFromPage(Vems_State *s, ARMword pc, ARMword &decoded,
                                                ARMword &loaded) const {
    ARMword instr;
    if constexpr (Size == 4) {
      const ARMword *const at = WordAt(words, pc);
      instr = at[0];
      decoded = at[1];
      loaded = at[2];
    } else {
      instr = InPage<Size, P>(s, pc);
      decoded = InPage<Size, P>(s, pc + Size);
      loaded = InPage<Size, P>(s, pc + 2 * Size);
    }
    s->NumScycles += 2;
    return instr;
  }

  // The refill after a write of the program counter or an exception.
  template <bool W26, ARMword Size, Path P>
  [[gnu::always_inline]] ARMword Refill(Vems_State *s, ARMword &pc, ARMword &decoded,
                                        ARMword &loaded) {
    pc = StartRefill<W26, Size>(s);
    ARMword instr;
    if (RefillsInPage<P>(s, pc)) [[likely]] {
      instr = RefillFromPage<Size, P>(s, pc, decoded, loaded);
    } else {
      instr = Fetch<Size, P>(s, pc);
      s->NumScycles++;
      decoded = Fetch<Size, P>(s, pc + Size);
      s->NumScycles++;
      loaded = Fetch<Size, P>(s, pc + 2 * Size);
    }
    s->NextInstr = NEXT_SEQ;
    return instr;
  }

  [[gnu::always_inline]] ARMword Miss(Vems_State *s, ARMword address, ARMword size) {
    ARMword word = FetchThroughMemory(s, address, size);
    if (!s->XScaleMemCheck) {
      words = s->MemDataPtr[address >> PAGE_SHIFT];
      base = address & ~0xFFFFu;
    }
    return word;
  }
};

// The pipeline after a stop: the words are fetched again without counting
// cycles.  Answers the instruction to execute.
template <bool W26>
ARMword Resume(Vems_State *s, ARMword size, ARMword &pc, ARMword &decoded, ARMword &loaded) {
  pc = W26 ? s->Reg[15] & PCMASK26 : s->Reg[15];
  s->Reg[15] = pc + 2 * size;
  s->Aborted = 0;
  ARMword instr = Vems_ReLoadInstr(s, pc, size);
  decoded = Vems_ReLoadInstr(s, pc + size, size);
  loaded = Vems_ReLoadInstr(s, pc + 2 * size, size);
  s->NextInstr = NEXT_SEQ;
  return instr;
}

// The word of Vems_ThumbPlainHigh or Vems_ThumbPlainMisc for `halfword`; 0
// outside their ranges.
inline ARMword ThumbPlainHighOrMisc(ARMword halfword) {
  if ((halfword & 0xFC00) == 0x4400)
    return Vems_ThumbPlainHigh[halfword & 0x3FF];
  if ((halfword & 0xF000) == 0xB000)
    return Vems_ThumbPlainMisc[halfword & 0xFFF];
  return 0;
}

// The ARM word a Thumb halfword stands for.  Answers false when the turn
// ends here: the decoder executed the halfword or it was undefined.
template <Path P>
inline bool TranslateThumb(Vems_State *s, ARMword pc, ARMword &instr) {
  const ARMword halfword = BigEndian<P>(s) ? instr >> 16 : instr & 0xFFFF;
  if (ARMword plain = Vems_ThumbPlain[halfword]) {
    instr = plain;
    return true;
  }
  if (IsThumbConditionalBranch(halfword)) {
    ThumbConditionalBranch(s, pc, halfword);
    return false;
  }
  if (IsThumbBranch(halfword)) {
    ThumbBranch(s, pc, halfword);
    return false;
  }
  if (const ARMword next = BigEndian<P>(s) ? instr & 0xFFFF : instr >> 16;
      IsThumbLinkPair(halfword, next)) {
    ThumbLinkPair(s, pc, halfword, next);
    return false;
  }
  if (ARMword plain = ThumbPlainHighOrMisc(halfword)) {
    instr = plain;
    return true;
  }
  ARMword armword;
  switch (Vems_ThumbDecode(s, pc, instr, &armword)) {
    case t_undefined:
      Vems_UndefInstr(s, instr);
      return false;
    case t_branch:
      return false;
    case t_decoded:
      break;
  }
  instr = armword;
  return true;
}

// ----------------------------------------------------- chained ARM turns

// The page of ARM plain turns, shared by PlainTurns and the chained turns it
// starts (which have no register left for it).
FetchPage chain_page;

// The pipeline a chain leaves PlainTurns when it returns; a return of the
// three words would keep the compiler from making the chain's tail calls.
struct Pipeline {
  ARMword pc, decoded, loaded;
} chain_exit;

// A chain runs at most this many turns before it returns to PlainTurns, so
// that where the compiler makes no tail calls (unoptimised builds make none)
// the stack stays small.  The count of instructions tells where a chain
// stands.
//
// Optimised builds, whose entries all end in tail calls, test the count only
// at branches and steps, so a chain ends at the first of those past its
// budget (a run of sequential turns ends at its page's end, where it steps);
// unoptimised builds test it in every turn.
#ifdef __OPTIMIZE__
constexpr ARMword kChainTurns = 1024;
constexpr bool kBudgetEveryTurn = false;
#else
constexpr ARMword kChainTurns = 64;
constexpr bool kBudgetEveryTurn = true;
#endif

// The count of instructions when PlainTurns entered the running chain.
ARMword chain_start;

// Whether the running chain has used its budget.
[[gnu::always_inline]] inline bool ChainSpent(const Vems_State *s) {
  if constexpr (kBudgetEveryTurn)
    return s->NumInstrs % kChainTurns == 0;
  return s->NumInstrs - chain_start >= kChainTurns;
}

// The turns that need a call (a refill, a step into the next page, a slot's
// decode) are functions of their own, entered by tail calls, so that the
// entries of handlers that call nothing need no stack frame.
template <bool W26, Access A>
[[gnu::noinline]] void ChainedRefill(Vems_State *s, ARMword pc, ARMword decoded, ARMword loaded);
template <bool W26, Access A>
[[gnu::noinline]] void ChainedStep(Vems_State *s, unsigned next, ARMword pc, ARMword decoded,
                                   ARMword loaded);
template <bool W26, Access A>
[[gnu::noinline]] void ChainedFill(Vems_State *s, ARMword instr, ARMword pc, Decoded *d,
                                   ARMword decoded, ARMword loaded);

// The instruction's turn from its count on: the slot's entry.
template <bool W26, Access A>
[[gnu::always_inline]] inline void EnterSlot(Vems_State *s, ARMword instr, ARMword pc,
                                             ARMword decoded, ARMword loaded) {
  s->NumInstrs++;
  Decoded &d = DecodedSlot<4>(decoded_slots<W26, A, 4>, pc);
  if (d.word != instr) [[unlikely]]
    return ChainedFill<W26, A>(s, instr, pc, &d, decoded, loaded);
  return d.chain(s, pc, &d, decoded, loaded);
}

// The bookkeeping of the turn after an ARM instruction, which goes on to the
// slot's entry when the turn is a sequential one, a step or a refill and
// none of what plain turns test between instructions holds; else the chain
// returns, and PlainTurns takes the turn.
template <bool W26, Access A, bool Refills, bool Steps = false>
[[gnu::always_inline]] inline void NextTurn(Vems_State *s, ARMword pc, ARMword decoded,
                                            ARMword loaded) {
  const unsigned next = s->NextInstr;
  // After a handler that often branches, an ARM refill within the page is
  // made here, so that its jump is the handler's own.
  if constexpr (Refills) {
    const ARMword target = W26 ? s->Reg[15] & PCMASK26 : s->Reg[15];
    if (((s->Emulate ^ RUN) | (next ^ NEXT_REFILL) | s->TFlag) == 0 &&
        !ChainSpent(s) && chain_page.RefillsInPage<Path::PlainLittle>(s, target)) {
      pc = FetchPage::StartRefill<W26, 4>(s);
      const ARMword instr =
          chain_page.RefillFromPage<4, Path::PlainLittle>(s, pc, decoded, loaded);
      s->NextInstr = NEXT_SEQ;
      return EnterSlot<W26, A>(s, instr, pc, decoded, loaded);
    }
  }
  // After a store, which most often asks for a step (to count an N cycle),
  // a step within the page is made here, so that its jump is the handler's
  // own.
  if constexpr (Steps) {
    if (((s->Emulate ^ RUN) | (next ^ NEXT_NONSEQ)) == 0 && !ChainSpent(s) &&
        ((pc + 12) & 0xFFFC) != 0) {
      const ARMword instr =
          chain_page.Step<4, Path::PlainLittle>(s, NEXT_NONSEQ, pc, decoded, loaded);
      return EnterSlot<W26, A>(s, instr, pc, decoded, loaded);
    }
  }
  // One test for the common case: running, and a sequential turn.
  if (((s->Emulate ^ RUN) | next) != 0 || (kBudgetEveryTurn && ChainSpent(s)) ||
      ((pc + 12) & 0xFFFC) == 0) [[unlikely]] {
    if (s->Emulate != RUN || ChainSpent(s) || next > NEXT_REFILL) {
      chain_exit = {pc, decoded, loaded};
      return;
    }
    if (next == NEXT_REFILL)
      return ChainedRefill<W26, A>(s, pc, decoded, loaded);
    return ChainedStep<W26, A>(s, next, pc, decoded, loaded);
  }
  pc += 4;
  s->Reg[15] += 4;
  const ARMword instr = decoded;
  decoded = loaded;
  s->NumScycles++;
  loaded = chain_page.InPageWord(pc + 8);
  return EnterSlot<W26, A>(s, instr, pc, decoded, loaded);
}

// The refill after a branch or an exception in ARM state, as PlainTurns
// makes it, and the turn of its first instruction.
template <bool W26, Access A>
void ChainedRefill(Vems_State *s, ARMword pc, ARMword decoded, ARMword loaded) {
  if (s->TFlag != 0) {
    chain_exit = {pc, decoded, loaded};
    return;
  }
  const ARMword instr = chain_page.Refill<W26, 4, Path::PlainLittle>(s, pc, decoded, loaded);
  return EnterSlot<W26, A>(s, instr, pc, decoded, loaded);
}

// A step (NEXT_NONSEQ to NEXT_PCINCED_NONSEQ), or a sequential turn whose
// fetch is the first of the next page.
template <bool W26, Access A>
void ChainedStep(Vems_State *s, unsigned next, ARMword pc, ARMword decoded, ARMword loaded) {
  const ARMword instr = chain_page.Step<4, Path::PlainLittle>(s, next, pc, decoded, loaded);
  return EnterSlot<W26, A>(s, instr, pc, decoded, loaded);
}

template <bool W26, Access A>
void ChainedFill(Vems_State *s, ARMword instr, ARMword pc, Decoded *d, ARMword decoded,
                 ARMword loaded) {
  FillChainedSlot<W26, A>(*d, instr);
  return d->chain(s, pc, d, decoded, loaded);
}

// A slot's entry: its handler, then the next turn.
template <bool W26, Access A, Handler H, bool Refills = false, bool Steps = false>
void ChainedTurn(Vems_State *s, ARMword pc, const Decoded *d, ARMword decoded, ARMword loaded) {
  H(s, d->word, pc, d);
  return NextTurn<W26, A, Refills, Steps>(s, pc, decoded, loaded);
}

template <bool W26, Access A, Handler H, bool Refills = false, bool Steps = false>
constexpr Chained ChainOf() {
  if constexpr (H == nullptr)
    return nullptr;
  else
    return &ChainedTurn<W26, A, H, Refills, Steps>;
}

// Whether the handler of bits 20-27 `op` often branches: B, BL and LDM.
constexpr bool OftenBranches(unsigned op) { return op >= 0xA0 ? op < 0xC0 : op >= 0x80 && op & 1; }

// Whether it stores: STR, STRB and STM (bit 20 clear).
constexpr bool Stores(unsigned op) { return op >= 0x40 && op < 0xA0 && !(op & 1); }

// The entries of a table of handlers, by the same index; in a table of
// transfers (`Transfers`), the stores are the even indexes.
template <bool W26, Access A, const auto &Table, bool Transfers, std::size_t... I>
constexpr std::array<Chained, sizeof...(I)> MakeChains(std::index_sequence<I...>) {
  return {ChainOf<W26, A, Table[I], false, Transfers && I % 2 == 0>()...};
}

template <bool W26, Access A, std::size_t... Op>
constexpr std::array<Chained, sizeof...(Op)> MakeHandlerChains(std::index_sequence<Op...>) {
  return {ChainOf<W26, A, kHandlers<W26, A>[Op], OftenBranches(Op), Stores(Op)>()...};
}

template <bool W26, Access A>
constexpr std::array<Chained, 256> kHandlerChains =
    MakeHandlerChains<W26, A>(std::make_index_sequence<256>{});

// Conditional words: many are branches.
template <bool W26, Access A, std::size_t... Cond>
constexpr std::array<Chained, sizeof...(Cond)> MakeConditionalChains(std::index_sequence<Cond...>) {
  return {ChainOf<W26, A, kConditional[Cond], true>()...};
}

template <bool W26, Access A>
constexpr std::array<Chained, 16> kConditionalChains =
    MakeConditionalChains<W26, A>(std::make_index_sequence<16>{});

template <bool W26, Access A, const auto &Table, bool Transfers = false>
constexpr std::array<Chained, std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>> kChains =
    MakeChains<W26, A, Table, Transfers>(
        std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>>{});

template <bool W26, Access A, std::size_t Type, std::size_t... Op>
constexpr std::array<Chained, sizeof...(Op)> MakeShiftedChains(std::index_sequence<Op...>) {
  return {ChainOf<W26, A, kFastShiftedDataProcessing[Type][Op]>()...};
}

template <bool W26, Access A>
constexpr std::array<std::array<Chained, 0x20>, 4> kShiftedChains = {
    MakeShiftedChains<W26, A, 0>(std::make_index_sequence<0x20>{}),
    MakeShiftedChains<W26, A, 1>(std::make_index_sequence<0x20>{}),
    MakeShiftedChains<W26, A, 2>(std::make_index_sequence<0x20>{}),
    MakeShiftedChains<W26, A, 3>(std::make_index_sequence<0x20>{}),
};

// The entry of a conditional B or BL (bits 20-27 0xA0 + `Index`): the
// condition, the branch and the refill in one function.
template <bool W26, Access A, unsigned Cond, std::size_t Index>
void ChainedConditionalBranch(Vems_State *s, ARMword pc, const Decoded *d, ARMword decoded,
                              ARMword loaded) {
  if (Passes<Cond>(s))
    kHandlers<W26, A>[0xA0 + Index](s, d->word, pc, d);
  return NextTurn<W26, A, true>(s, pc, decoded, loaded);
}

template <bool W26, Access A, std::size_t... I>
constexpr std::array<Chained, sizeof...(I)> MakeConditionalBranchChains(std::index_sequence<I...>) {
  return {&ChainedConditionalBranch<W26, A, I / 32, I % 32>...};
}

// By condition (0 to 13) and bits 20-24.
template <bool W26, Access A>
constexpr std::array<Chained, 14 * 32> kConditionalBranchChains =
    MakeConditionalBranchChains<W26, A>(std::make_index_sequence<14 * 32>{});

// Runs the slot's `inner`: the entry of a handler that no table of
// FillDecoded's choices holds.
void RunInner(Vems_State *s, ARMword instr, ARMword pc, const Decoded *d) {
  d->inner(s, instr, pc, d);
}

// The entry of the handler FillDecoded chose: found in the table it came
// from, by the word's fields, so the handler's own code and its jump to the
// next slot are one function.
template <bool W26, Access A>
Chained ChainOfHandler(Handler run, Handler inner, ARMword instr) {
  const unsigned op = bits(instr, 20, 27);
  // FillDecoded puts every other condition's handler in front of `inner`.
  if (const unsigned cond = instr >> 28; cond != 0xE) {
    if (cond < 14 && op >= 0xA0 && op < 0xC0 && inner == kHandlers<W26, A>[op])
      return kConditionalBranchChains<W26, A>[cond * 32 + op - 0xA0];
    return kConditionalChains<W26, A>[cond];
  }
  if (run == kHandlers<W26, A>[op])
    return kHandlerChains<W26, A>[op];
  if (op >= 0x40 && op < 0x80 && run == kFastSingleTransfer<W26, A>[op - 0x40])
    return kChains<W26, A, kFastSingleTransfer<W26, A>, true>[op - 0x40];
  if (op < 0x20 && run == kFastHalfwordTransfer<W26, A>[op])
    return kChains<W26, A, kFastHalfwordTransfer<W26, A>, true>[op];
  if (op < 0x04 && run == kFastMultiply[op])
    return kChains<W26, A, kFastMultiply>[op];
  if (run == &FastBranchExchange)
    return &ChainedTurn<W26, A, &FastBranchExchange, true>;
  if (op < 0x40 && run == kFastDataProcessing[op])
    return kChains<W26, A, kFastDataProcessing>[op];
  if (op < 0x20 && run == kFastShiftedDataProcessing[bits(instr, 5, 6)][op])
    return kShiftedChains<W26, A>[bits(instr, 5, 6)][op];
  return nullptr;
}

// Decodes `instr` into a slot of ARM code: FillDecoded's choice, entered
// through its chained entry (an unconditional word's handler that none of
// the tables holds runs from `inner`, which such a word leaves free).
template <bool W26, Access A>
[[gnu::noinline]] void FillChainedSlot(Decoded &d, ARMword instr) {
  FillDecoded<W26, A>(d, instr);
  const Handler run = d.run;
  if (const Chained chain = ChainOfHandler<W26, A>(run, d.inner, instr)) {
    d.chain = chain;
  } else {
    d.inner = run;
    d.chain = &ChainedTurn<W26, A, &RunInner>;
  }
}

// Whether the loop can run plain turns: nothing that it otherwise tests in
// every turn (events, interrupt lines, the debug hook, the XScale clock,
// breakpoints and memory check, the loop hook, a stop request, a change of
// run state) can act before an instruction changes it, and no data abort is
// marked (see FastSingleTransfer).
inline bool PlainTurnsFit(const Vems_State *s) {
  return (s->EventSet | s->Exception | s->CallDebug | s->XScaleIBreak | s->XScaleClockOn |
          s->XScaleMemCheck | s->Aborted) == 0 &&
         s->Emulate == RUN && s->NextInstr != NEXT_RESUME && deprecated_ui_loop_hook == nullptr &&
         !stop_simulator;
}

enum class Leave { BeforeTurn, AfterInstruction };

// Turns of code in one state (ARM for `Size` 4, Thumb for 2) while
// PlainTurnsFit holds.  Of what makes it false, only the classes whose
// handlers say so, exceptions (which refill), the run state and a change of
// state (seen at the refill it needs, or reported by MSR's handler) can
// arise inside a turn, so those are all a turn tests.  Leaves before a turn
// that it cannot run, or after an instruction whose end of turn needs the
// full checks.
template <bool W26, ARMword Size, Path P>
[[gnu::noinline]] Leave PlainTurns(Vems_State *s, FetchPage &page, ARMword &pc_out,
                                   ARMword &decoded_out, ARMword &loaded_out) {
  // ARM turns keep the page where their chains find it (kept for a caller's
  // turns, should a handler's callback run the loop again).
  constexpr bool kChained = kDecodedCache && Size == 4;
  const FetchPage outer = chain_page;
  FetchPage local;
  FetchPage &fetch = kChained ? chain_page : local;
  fetch = page;
  ARMword pc = pc_out, decoded = decoded_out, loaded = loaded_out;
  // Every fetch here keeps the page holding its address (misses repoint it,
  // the XScale memory check being off), which the sequential fetch of a
  // sequential turn and of a step relies on; the full loop's may not have,
  // and its next turn does.
  if (s->NextInstr <= NEXT_PCINCED_NONSEQ && !fetch.Holds<P>(s, pc + 2 * Size)) {
    chain_page = outer;
    return Leave::BeforeTurn;
  }
  const Handler *const handlers = PlainHandlers<W26>(s);
  const DecodedCache cache = kDecodedCache ? DecodedCacheOf<W26, Size>(s) : DecodedCache{};
  Leave leave;
  isize = Size;
  for (;;) {
    const unsigned next = s->NextInstr;
    ARMword instr;
    if (next == NEXT_SEQ) [[likely]] {
      pc += Size;
      s->Reg[15] += Size;
      instr = decoded;
      decoded = loaded;
      s->NumScycles++;
      loaded = fetch.Sequential<Size, P>(s, pc + 2 * Size);
    } else if ((next == NEXT_REFILL || (next > NEXT_PCINCED_NONSEQ && !(next & NEXT_LEAVE) &&
                                        next != NEXT_RESUME)) &&
               (s->TFlag != 0) == (Size == 2)) {
      // A plain refill (after a branch or an exception) is tested first.
      instr = fetch.Refill<W26, Size, P>(s, pc, decoded, loaded);
    } else if (next <= NEXT_PCINCED_NONSEQ) {
      instr = fetch.Step<Size, P>(s, next, pc, decoded, loaded);
    } else {
      leave = next & NEXT_LEAVE ? Leave::AfterInstruction : Leave::BeforeTurn;
      break;
    }
    s->NumInstrs++;
    if constexpr (Size == 2) {
      // The plain table's words are all unconditional: they go straight to
      // their handler.
      const ARMword halfword = BigEndian<P>(s) ? instr >> 16 : instr & 0xFFFF;
      if (const ARMword plain = Vems_ThumbPlain[halfword]) [[likely]]
        CachedDispatch<Size>(cache, handlers, s, plain, pc);
      else if (TranslateThumb<P>(s, pc, instr))
        CachedDispatch<Size>(cache, handlers, s, instr, pc);
    } else if constexpr (kChained) {
      const Decoded &d = CachedSlot<Size>(cache, instr, pc);
      chain_start = s->NumInstrs;
      d.chain(s, pc, &d, decoded, loaded);
      pc = chain_exit.pc;
      decoded = chain_exit.decoded;
      loaded = chain_exit.loaded;
    } else {
      CachedDispatch<Size>(cache, handlers, s, instr, pc);
    }
    if (s->Emulate != RUN) [[unlikely]] {
      leave = Leave::AfterInstruction;
      break;
    }
  }
  // The mark is the loop's own: the full loop never sees it.
  s->NextInstr &= ~NEXT_LEAVE;
  page = fetch;
  chain_page = outer;
  pc_out = pc;
  decoded_out = decoded;
  loaded_out = loaded;
  return leave;
}

template <bool W26>
ARMword Emulate(Vems_State *s) {
  static int ui_loop_hook_counter = UI_LOOP_HOOK_PERIOD;
  ARMword pc = s->pc;
  ARMword decoded = s->decoded;
  ARMword loaded = s->loaded;
  FetchPage fetch;
  // Set when the run state may ask to leave before the next instruction: at
  // entry, after a change of run state, after events and interrupt checks.
  bool check_run = true;

  for (;;) {
    if (!check_run && PlainTurnsFit(s)) {
      Leave leave;
      if (!s->TFlag)
        leave = PlainTurns<W26, 4, Path::PlainLittle>(s, fetch, pc, decoded, loaded);
      else if (s->bigendSig)
        leave = PlainTurns<W26, 2, Path::PlainBig>(s, fetch, pc, decoded, loaded);
      else
        leave = PlainTurns<W26, 2, Path::PlainLittle>(s, fetch, pc, decoded, loaded);
      if (leave == Leave::AfterInstruction)
        goto end_of_turn;
    }
    {
      const bool thumb = s->TFlag;
      const ARMword size = thumb ? 2 : 4;
      isize = size;

      ARMword instr;
      const unsigned next = s->NextInstr;
      if (next <= NEXT_PCINCED_NONSEQ) {
        instr = thumb ? fetch.Step<2, Path::Full>(s, next, pc, decoded, loaded)
                      : fetch.Step<4, Path::Full>(s, next, pc, decoded, loaded);
      } else if (next != NEXT_RESUME) {
        instr = thumb ? fetch.Refill<W26, 2, Path::Full>(s, pc, decoded, loaded)
                      : fetch.Refill<W26, 4, Path::Full>(s, pc, decoded, loaded);
      } else {
        instr = Resume<W26>(s, size, pc, decoded, loaded);
      }

      // The run-state check below also comes before an instruction breakpoint.
      if ((s->EventSet | s->Exception | s->CallDebug | s->XScaleIBreak) != 0) {
        check_run = true;
        if (s->EventSet)
          Vems_EnvokeEvent(s);
        if (s->Exception) {
          ARMword vector = Vems_PendingLine(s);
          if (vector != NO_VECTOR) {
            Vems_Abort(s, vector);
            break;
          }
        }
        if (s->CallDebug)
          DebugHook(s, pc, instr);
      }
      if (check_run && s->Emulate < ONCE) {
        s->NextInstr = NEXT_RESUME;
        s->Reg[15] = pc;
        break;
      }

      s->NumInstrs++;
      // An instruction breakpoint stops before anything of its instruction
      // acts, Thumb or condition-15 words included.
      if (check_run) {
        check_run = false;
        if (s->XScaleIBreak && XScaleBreakpoint(s, pc))
          goto end_of_turn;
      }

      if (thumb && !TranslateThumb<Path::Full>(s, pc, instr))
        goto end_of_turn;

      Verdict verdict = Condition(s, instr, pc);
      if (verdict == Verdict::Done)
        goto end_of_turn;
      if (s->XScaleClockOn && verdict != Verdict::Unbooked && XScaleClock(s))
        goto end_of_turn;
      if (verdict != Verdict::Failed)
        Decode<W26>(s, instr, pc);
    }

  end_of_turn:
    UiLoopHook(ui_loop_hook_counter);
    if (int run = s->Emulate; run != RUN) {
      if (run == STOP)
        break;
      if (run == ONCE)
        s->Emulate = STOP;
      check_run = true;
    }
    if (stop_simulator)
      break;
  }

  s->pc = pc;
  s->decoded = decoded;
  s->loaded = loaded;
  return pc;
}

ARMword RunInterpreter(Vems_State *s) {
  if (s->prog32Sig && s->Mode > SVC26MODE)
    return Emulate<false>(s);
  return Emulate<true>(s);
}

}  // namespace

ARMword Vems_Emulate32(Vems_State *state) { return Emulate<false>(state); }

ARMword Vems_Emulate26(Vems_State *state) { return Emulate<true>(state); }

ARMword Vems_DoProg(Vems_State *state) {
  ARMword pc;
  do {
    state->Emulate = RUN;
    pc = RunInterpreter(state);
  } while (state->Emulate != STOP && !stop_simulator);
  return pc;
}

ARMword Vems_DoInstr(Vems_State *state) {
  state->Emulate = ONCE;
  return RunInterpreter(state);
}

// R15 itself when the pipeline waits for a refill (the last instruction
// wrote the program counter, an exception was entered, or the loop left
// before the instruction at `pc` ran), else the instruction after the one
// just executed.
ARMword Vems_ResumeAddress(Vems_State *state) {
  if (state->NextInstr > NEXT_PCINCED_NONSEQ)
    return Vems_GetPC(state);
  return state->pc + isize;
}

}  // namespace armsim
