// The ARM interpreter: the run loop with its three-stage prefetch pipeline,
// the per-instruction bookkeeping and the instruction classes, decoded by
// instruction bits 20-27.  One template serves both program-counter widths:
// Vems_Emulate32 and Vems_Emulate26.
#include <cstdio>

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
// result's PSR bits, limited in User mode).
template <bool W26>
void WriteSR15(Vems_State *s, ARMword value) {
  if (W26) {
    value &= ~3u;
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
    s->NFlag = bit(result, 31);
    s->ZFlag = bit(result, 30);
    s->CFlag = bit(result, 29);
    s->VFlag = bit(result, 28);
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

inline void SetAddFlags(Vems_State *s, ARMword a, ARMword b, ARMword r) {
  SetNZ(s, r);
  Vems_AddCarry(s, a, b, r);
  s->VFlag = AddOverflow(a, b, r);
}

inline void SetSubFlags(Vems_State *s, ARMword a, ARMword b, ARMword r) {
  SetNZ(s, r);
  Vems_SubCarry(s, a, b, r);
  s->VFlag = SubOverflow(a, b, r);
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
  } else {
    b = ShiftedRegister<W26, logical && setflags>(s, instr);
  }
  if constexpr (!flag_arith)
    a = ReadRn<W26>(s, RnField(instr));

  ARMword c = s->CFlag;
  ARMword r;
  switch (opcode) {
    case AND: case TST: r = a & b; break;
    case EOR: case TEQ: r = a ^ b; break;
    case SUB: case CMP: r = a - b; break;
    case RSB: r = b - a; break;
    case ADD: case CMN: r = a + b; break;
    case ADC: r = a + b + c; break;
    case SBC: r = a - b - (1 - c); break;
    case RSC: r = b - a - (1 - c); break;
    case ORR: r = a | b; break;
    case MOV: r = b; break;
    case BIC: r = a & ~b; break;
    default: r = ~b; break;
  }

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
  if constexpr (!setflags)
    return;
  if constexpr (logical) {
    SetNZ(s, r);
  } else if constexpr (opcode == ADD || opcode == ADC || opcode == CMN) {
    SetAddFlags(s, a, b, r);
  } else if constexpr (opcode == RSB || opcode == RSC) {
    SetSubFlags(s, b, a, r);
  } else {
    SetSubFlags(s, a, b, r);
  }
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
      MoveToStatus(s, instr, value & ~0x20u, spsr);
    }
  } else if (IsMRS(instr)) {
    MoveFromStatus(s, instr, spsr);
  }
}

// ------------------------------------------------- instruction classes

// Bits 20-27 0x00-0x1F: the instructions that share the register-operand
// data-processing space.
template <bool W26, unsigned Op>
void RegisterBlock(Vems_State *s, ARMword instr) {
  constexpr bool test_without_s = (Op & 0x19) == 0x10;
  if constexpr (test_without_s)
    StatusMove<W26, Op>(s, instr);
  else
    DataProcessing<W26, Op>(s, instr);
}

template <bool W26, unsigned Op>
void ImmediateBlock(Vems_State *s, ARMword instr) {
  constexpr bool test_without_s = (Op & 0x19) == 0x10;
  if constexpr (test_without_s)
    StatusMove<W26, Op>(s, instr);
  else
    DataProcessing<W26, Op>(s, instr);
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

void SoftwareInterrupt(Vems_State *s, ARMword instr, ARMword pc) {
  if (instr == 0xEFFFFFFF && pc == s->AbortAddr) {
    XScale_set_fsr_far(s, 0x400, pc);
    Vems_Abort(s, VECTOR_PREFETCH_ABORT);
    return;
  }
  if (!Vems_OSHandleSWI(s, instr & 0xFFFFFF))
    Vems_Abort(s, VECTOR_SWI);
}

void BreakpointWord(Vems_State *s, ARMword instr) {
  if ((instr & 0xFFFFF) != 0xFDEFE)
    return Vems_UndefInstr(s, instr);
  if (!Vems_OSHandleSWI(s, SWI_BREAKPOINT))
    Vems_Abort(s, VECTOR_SWI);
}

template <bool W26, unsigned Op>
inline void Execute(Vems_State *s, ARMword instr, ARMword pc) {
  if constexpr (Op < 0x20) {
    RegisterBlock<W26, Op>(s, instr);
  } else if constexpr (Op < 0x40) {
    ImmediateBlock<W26, Op>(s, instr);
  } else if constexpr (Op == 0x7F) {
    if (bit(instr, 4))
      BreakpointWord(s, instr);
    else
      Vems_UndefInstr(s, instr);
  } else if constexpr (Op >= 0xA0 && Op < 0xC0) {
    Branch<W26, (Op >= 0xB0)>(s, instr, pc);
  } else if constexpr (Op >= 0xF0) {
    SoftwareInterrupt(s, instr, pc);
  } else {
    Vems_UndefInstr(s, instr);
  }
}

#define ARM_CASE(n) \
  case n: Execute<W26, n>(s, instr, pc); break;
#define ARM_CASE4(n) ARM_CASE(n) ARM_CASE(n + 1) ARM_CASE(n + 2) ARM_CASE(n + 3)
#define ARM_CASE16(n) ARM_CASE4(n) ARM_CASE4(n + 4) ARM_CASE4(n + 8) ARM_CASE4(n + 12)
#define ARM_CASE64(n) ARM_CASE16(n) ARM_CASE16(n + 16) ARM_CASE16(n + 32) ARM_CASE16(n + 48)

template <bool W26>
inline void Decode(Vems_State *s, ARMword instr, ARMword pc) {
  switch (bits(instr, 20, 27)) {
    ARM_CASE64(0x00)
    ARM_CASE64(0x40)
    ARM_CASE64(0x80)
    ARM_CASE64(0xC0)
  }
}

#undef ARM_CASE64
#undef ARM_CASE16
#undef ARM_CASE4
#undef ARM_CASE

// ------------------------------------------------ per-turn bookkeeping

// Condition 15 on ARMv5.  Answers whether the instruction is to be decoded.
enum class Cond15 { Done, Decode, NotPassed };

Cond15 UnconditionalSpace(Vems_State *s, ARMword instr) {
  if (bits(instr, 25, 27) == 5)
    return Cond15::Done;  // BLX with an immediate: not built yet
  if ((instr & 0xFC70F000) == 0xF450F000)
    return Cond15::Done;  // PLD
  if ((instr & 0xFE500F00) == 0xFC100100 || (instr & 0xFE500F00) == 0xFC000100)
    return Cond15::Decode;
  Vems_UndefInstr(s, instr);
  return Cond15::NotPassed;
}

// Reads a coprocessor register through its read slot; false when absent.
bool ReadCP(Vems_State *s, unsigned cp, unsigned reg, ARMword *value) {
  return s->CPRead[cp] != nullptr && s->CPRead[cp](s, reg, value);
}

void XScaleClock(Vems_State *s) {
  ARMword cr0;
  if (!ReadCP(s, 14, 0, &cr0) || !(cr0 & 1))
    return;
  std::uint32_t now = Vems_Time(s);
  std::uint32_t delta = now - s->LastTime;
  s->LastTime = now;
  if (cr0 & 8) {
    s->CP14R0_CCD = s->CP14R0_CCD == 0xFFFFFFFF ? delta : s->CP14R0_CCD + delta;
    if (s->CP14R0_CCD <= 63)
      return;
    delta = s->CP14R0_CCD / 64;
    s->CP14R0_CCD %= 64;
  } else {
    s->CP14R0_CCD = 0xFFFFFFFF;
  }
  if (s->CPWrite[14])
    s->CPWrite[14](s, 0, cr0 | 0x400);
  ARMword count;
  bool overflow = false;
  if (!ReadCP(s, 14, 1, &count))
    return;
  for (; delta != 0; delta--) {
    if (count == 0xFFFFFFFF) {
      count = 0;
      overflow = true;
    } else {
      count++;
    }
  }
  if (s->CPWrite[14])
    s->CPWrite[14](s, 1, count);
  if (overflow && (cr0 & 0x40)) {
    ARMword intsel;
    bool fiq = ReadCP(s, 13, 8, &intsel) && (intsel & 1);
    Vems_Abort(s, fiq ? VECTOR_FIQ : VECTOR_IRQ);
  }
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
  return true;
}

bool IsXScaleDoubleword(ARMword instr) {
  return (instr & 0x0E100000) == 0 && (bits(instr, 4, 7) == 0xD || bits(instr, 4, 7) == 0xF);
}

// Only the coprocessor instruction spaces (bits 24-27 0xC to 0xE) can be
// iWMMXt instructions.
bool MayBeIwmmxt(ARMword instr) {
  unsigned top = bits(instr, 24, 27);
  return top >= 0xC && top <= 0xE;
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

template <bool W26>
ARMword Emulate(Vems_State *s) {
  static int ui_loop_hook_counter = UI_LOOP_HOOK_PERIOD;
  ARMword pc = s->pc;
  ARMword decoded = s->decoded;
  ARMword loaded = s->loaded;
  ARMword instr = 0;

  for (;;) {
    const ARMword size = s->TFlag ? 2 : 4;
    isize = size;

    switch (s->NextInstr) {
      case NEXT_SEQ:
        pc += size;
        s->Reg[15] += size;
        instr = decoded;
        decoded = loaded;
        loaded = Vems_LoadInstrS(s, pc + 2 * size, size);
        break;
      case NEXT_NONSEQ:
        pc += size;
        s->Reg[15] += size;
        instr = decoded;
        decoded = loaded;
        loaded = Vems_LoadInstrN(s, pc + 2 * size, size);
        s->NextInstr = NEXT_SEQ;
        break;
      case NEXT_PCINCED_SEQ:
        pc += size;
        instr = decoded;
        decoded = loaded;
        loaded = Vems_LoadInstrS(s, pc + 2 * size, size);
        s->NextInstr = NEXT_SEQ;
        break;
      case NEXT_PCINCED_NONSEQ:
        pc += size;
        instr = decoded;
        decoded = loaded;
        loaded = Vems_LoadInstrN(s, pc + 2 * size, size);
        s->NextInstr = NEXT_SEQ;
        break;
      case NEXT_RESUME:
        pc = W26 ? s->Reg[15] & PCMASK26 : s->Reg[15];
        s->Reg[15] = pc + 2 * size;
        s->Aborted = 0;
        instr = Vems_ReLoadInstr(s, pc, size);
        decoded = Vems_ReLoadInstr(s, pc + size, size);
        loaded = Vems_ReLoadInstr(s, pc + 2 * size, size);
        s->NextInstr = NEXT_SEQ;
        break;
      default:
        pc = W26 ? s->Reg[15] & PCMASK26 : s->Reg[15];
        s->Reg[15] = pc + 2 * size;
        s->Aborted = 0;
        instr = Vems_LoadInstrN(s, pc, size);
        decoded = Vems_LoadInstrS(s, pc + size, size);
        loaded = Vems_LoadInstrS(s, pc + 2 * size, size);
        s->NextInstr = NEXT_SEQ;
        break;
    }

    if (s->EventSet) [[unlikely]]
      Vems_EnvokeEvent(s);

    if (s->Exception) [[unlikely]] {
      ARMword vector = Vems_PendingLine(s);
      if (vector != NO_VECTOR) {
        Vems_Abort(s, vector);
        break;
      }
    }

    if (s->CallDebug) [[unlikely]]
      DebugHook(s, pc, instr);
    if (s->Emulate < ONCE) [[unlikely]] {
      s->NextInstr = NEXT_RESUME;
      s->Reg[15] = pc;
      break;
    }

    s->NumInstrs++;

    if (s->TFlag) [[unlikely]] {
      ARMword armword;
      switch (Vems_ThumbDecode(s, pc, instr, &armword)) {
        case t_undefined:
          Vems_UndefInstr(s, instr);
          goto end_of_turn;
        case t_branch:
          goto end_of_turn;
        case t_decoded:
          instr = armword;
          break;
      }
    }

    {
      bool passed;
      bool bookkeeping = true;
      unsigned cond = instr >> 28;
      if (cond == 0xE) [[likely]] {
        passed = true;
      } else if (cond != 0xF) {
        passed = ConditionPasses(s, cond);
      } else if (!s->is_v5) {
        passed = false;
      } else {
        switch (UnconditionalSpace(s, instr)) {
          case Cond15::Done:
            goto end_of_turn;
          case Cond15::Decode:
            passed = true;
            bookkeeping = false;
            break;
          default:
            passed = false;
            break;
        }
      }

      if (s->is_XScale && bookkeeping) [[unlikely]] {
        if (s->XScaleClockOn)
          XScaleClock(s);
        if (s->XScaleIBreak && XScaleBreakpoint(s, pc))
          goto end_of_turn;
      }

      if (passed) {
        if (s->is_XScale) [[unlikely]] {
          if (IsXScaleDoubleword(instr)) {
            Vems_UndefInstr(s, instr);  // not built yet
            goto end_of_turn;
          }
          if (MayBeIwmmxt(instr) && Vems_HandleIwmmxt(s, instr))
            goto end_of_turn;
        }
        Decode<W26>(s, instr, pc);
      }
    }

  end_of_turn:
    UiLoopHook(ui_loop_hook_counter);
    if (s->Emulate == ONCE)
      s->Emulate = STOP;
    else if (s->Emulate == STOP)
      break;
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

}  // namespace armsim
