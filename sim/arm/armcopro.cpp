// Coprocessor attachment and the coprocessor models of the processor core:
// the XScale system coprocessors (13 to 15) on XScale processors, the simple
// MMU (15) on every other one, and the validation and interrupt coprocessors
// (4 and 5) on every processor but the EP9312, which has its Maverick unit
// (maverick.cpp) there instead.
#include <initializer_list>
#include <span>

#include "armemu.h"

namespace armsim {

unsigned NoCoPro3R(Vems_State *, unsigned, ARMword) { return CP_CANT; }
unsigned NoCoPro4R(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned NoCoPro4W(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }

// ------------------------------------------------------------ simple MMU

namespace {

constexpr ARMword MMU_IDENTIFICATION = 0x41440110;

// Registers 0 to 7; register 1 is the control word.  Process-wide, and only
// register 1 is rebuilt when a processor is selected.
ARMword MMUReg[8];

// CRn without bit 3: c8 to c15 name the same registers as c0 to c7.
constexpr unsigned MMURegNumber(ARMword instr) { return bits(instr, 16, 18); }

// The control word's signal bits: 32-bit program space, 32-bit data
// addresses, late aborts, big-endian.  A change makes the run loop choose its
// interpreter again before the next instruction runs.
void MMUSignalUpdate(Vems_State *state, ARMword value) {
  const unsigned prog32 = bit(value, 4), data32 = bit(value, 5);
  const unsigned lateabt = bit(value, 6), bigend = bit(value, 7);
  if (prog32 != state->prog32Sig || data32 != state->data32Sig ||
      lateabt != state->lateabtSig || bigend != state->bigendSig)
    state->Emulate = CHANGEMODE;
  state->prog32Sig = prog32;
  state->data32Sig = data32;
  state->lateabtSig = lateabt;
  state->bigendSig = bigend;
}

void MMUStore(Vems_State *state, unsigned reg, ARMword value) {
  MMUReg[reg] = value;
  if (reg == 1)
    MMUSignalUpdate(state, value);
}

ARMword MMULoad(unsigned reg) { return reg == 0 ? MMU_IDENTIFICATION : MMUReg[reg]; }

}  // namespace

unsigned MMUInit(Vems_State *state) {
  MMUReg[1] = state->prog32Sig << 4 | state->data32Sig << 5 | state->lateabtSig << 6 |
              state->bigendSig << 7;
  Vems_ConsolePrint(state, ", MMU present");
  return TRUE;
}

unsigned MMUMRC(Vems_State *, unsigned, ARMword instr, ARMword *value) {
  *value = MMULoad(MMURegNumber(instr));
  return CP_DONE;
}

unsigned MMUMCR(Vems_State *state, unsigned, ARMword instr, ARMword value) {
  MMUStore(state, MMURegNumber(instr), value);
  return CP_DONE;
}

unsigned MMURead(Vems_State *, unsigned reg, ARMword *value) {
  if (reg < 8)
    *value = MMULoad(reg);
  return TRUE;
}

unsigned MMUWrite(Vems_State *state, unsigned reg, ARMword value) {
  if (reg < 8)
    MMUStore(state, reg, value);
  return TRUE;
}

// ------------------------------------- validation and interrupt coprocessors

namespace {

// Sixteen registers shared by coprocessors 4 and 5; process-wide, never reset.
ARMword ValReg[16];
// The words moved so far by the current long LDC and STC.
unsigned ldc_words, stc_words;

constexpr unsigned CRnField(ARMword instr) { return bits(instr, 16, 19); }
constexpr unsigned CRdField(ARMword instr) { return bits(instr, 12, 15); }
constexpr unsigned CRmField(ARMword instr) { return bits(instr, 0, 3); }
constexpr unsigned CDPOpcode(ARMword instr) { return bits(instr, 20, 23); }
constexpr bool LongTransfer(ARMword instr) { return bit(instr, 22) != 0; }

constexpr unsigned LONG_TRANSFER_WORDS = 5;

// The answer after one data word of a transfer: a long one moves five.
unsigned AfterTransferWord(unsigned &words, ARMword instr) {
  if (!LongTransfer(instr))
    return CP_DONE;
  return words++ != LONG_TRANSFER_WORDS - 1 ? CP_INC : CP_DONE;
}

// A busy wait of exactly `delay` cycles, whatever the cycle total shows: the
// elapsed time is measured from the start in wrapping 32-bit arithmetic.
// Nothing can change while the instruction waits (events run and lines
// change only between instructions), so the first busy answer brings all
// but the last cycle at once and the core's one cycle for that answer ends
// the wait: the counts are those of `delay` busy answers without their host
// time.
struct TimedWait {
  std::uint32_t start;
  std::uint32_t delay;
};
TimedWait val_wait, int_wait;

unsigned Wait(Vems_State *state, TimedWait &wait, unsigned type, ARMword instr) {
  if (type == CP_FIRST) {
    wait.start = Vems_Time(state);
    wait.delay = ValReg[CRmField(instr)];
    if (wait.delay == 0)
      return CP_DONE;
    Vems_Icycles(state, wait.delay - 1, 0);
    return CP_BUSY;
  }
  return Vems_Time(state) - wait.start < wait.delay ? CP_BUSY : CP_DONE;
}

// A raise after `delay` cycles through a timed event, or at once, entering
// the handler whatever the CPSR masks.
unsigned Raise(Vems_State *state, ARMword delay, void (*raise)(Vems_State *), ARMword vector) {
  if (delay != 0)
    Vems_ScheduleEvent(state, delay, raise);
  else
    Vems_Abort(state, vector);
  return CP_DONE;
}

// A release counts off only a line that a raise asserted, so the count of
// pending lines stays right whatever the program releases.
unsigned Release(Vems_State *state, unsigned &line) {
  if (line == 0) {
    line = 1;
    state->Exception--;
  }
  return CP_DONE;
}

}  // namespace

unsigned ValLDC(Vems_State *, unsigned type, ARMword instr, ARMword data) {
  if (type != CP_DATA) {
    ldc_words = 0;
    return CP_DONE;
  }
  ValReg[CRdField(instr)] = data;
  return AfterTransferWord(ldc_words, instr);
}

unsigned ValSTC(Vems_State *, unsigned type, ARMword instr, ARMword *data) {
  if (type != CP_DATA) {
    stc_words = 0;
    return CP_DONE;
  }
  *data = ValReg[CRdField(instr)];
  return AfterTransferWord(stc_words, instr);
}

unsigned ValMRC(Vems_State *, unsigned, ARMword instr, ARMword *value) {
  *value = ValReg[CRnField(instr)];
  return CP_DONE;
}

unsigned ValMCR(Vems_State *, unsigned, ARMword instr, ARMword value) {
  ValReg[CRnField(instr)] = value;
  return CP_DONE;
}

unsigned ValCDP(Vems_State *state, unsigned type, ARMword instr) {
  if (CDPOpcode(instr) != 0 || (type != CP_FIRST && type != CP_BUSY_AGAIN))
    return CP_CANT;
  return Wait(state, val_wait, type, instr);
}

unsigned IntCDP(Vems_State *state, unsigned type, ARMword instr) {
  const ARMword delay = ValReg[CRmField(instr)];
  switch (CDPOpcode(instr)) {
    case 0:
      if (type != CP_FIRST && type != CP_BUSY_AGAIN)
        return CP_DONE;
      return Wait(state, int_wait, type, instr);
    case 1:
      return Raise(state, delay, DoAFIQ, VECTOR_FIQ);
    case 2:
      return Raise(state, delay, DoAIRQ, VECTOR_IRQ);
    case 3:
      return Release(state, state->NfiqSig);
    case 4:
      return Release(state, state->NirqSig);
    case 5:
      ValReg[CRmField(instr)] = Vems_Time(state);
      return CP_DONE;
    default:
      return CP_CANT;
  }
}

void DoAFIQ(Vems_State *state) {
  state->Exception++;
  state->NfiqSig = 0;
}

void DoAIRQ(Vems_State *state) {
  state->Exception++;
  state->NirqSig = 0;
}

// ------------------------------------------------------------ attachment

namespace {

// The operations of one position; a null one leaves its slot as detached.
struct CoproSlots {
  unsigned number;
  Vems_CPInits init;
  Vems_CPExits exit;
  Vems_LDCs ldc;
  Vems_STCs stc;
  Vems_MRCs mrc;
  Vems_MCRs mcr;
  Vems_CDPs cdp;
  Vems_CPReads read;
  Vems_CPWrites write;
};

// The Maverick unit has no init, exit or register operations: the register
// interface reaches its registers directly.  LDC and STC to 6 stay refused.
constexpr CoproSlots maverick[] = {
    {4, nullptr, nullptr, DSPLDC4, DSPSTC4, DSPMRC4, DSPMCR4, DSPCDP4, nullptr, nullptr},
    {5, nullptr, nullptr, DSPLDC5, DSPSTC5, DSPMRC5, DSPMCR5, DSPCDP5, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr, nullptr, DSPMRC6, DSPMCR6, DSPCDP6, nullptr, nullptr},
};
constexpr CoproSlots validation_and_interrupt[] = {
    {4, nullptr, nullptr, ValLDC, ValSTC, ValMRC, ValMCR, ValCDP, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr, nullptr, ValMRC, ValMCR, IntCDP, nullptr, nullptr},
};
constexpr CoproSlots simple_mmu[] = {
    {15, MMUInit, nullptr, nullptr, nullptr, MMUMRC, MMUMCR, nullptr, MMURead, MMUWrite},
};
constexpr CoproSlots xscale[] = {
    {13, XScale_cp13_init, nullptr, XScale_cp13_LDC, XScale_cp13_STC, XScale_cp13_MRC,
     XScale_cp13_MCR, nullptr, XScale_cp13_read_reg, XScale_cp13_write_reg},
    {14, XScale_cp14_init, nullptr, XScale_cp14_LDC, XScale_cp14_STC, XScale_cp14_MRC,
     XScale_cp14_MCR, nullptr, XScale_cp14_read_reg, XScale_cp14_write_reg},
    {15, XScale_cp15_init, nullptr, nullptr, nullptr, XScale_cp15_MRC, XScale_cp15_MCR, nullptr,
     XScale_cp15_read_reg, XScale_cp15_write_reg},
};
constexpr CoproSlots iwmmxt[] = {
    {0, nullptr, nullptr, IwmmxtLDC, IwmmxtSTC, nullptr, nullptr, IwmmxtCDP, nullptr, nullptr},
    {1, nullptr, nullptr, nullptr, nullptr, IwmmxtMRC, IwmmxtMCR, IwmmxtCDP, nullptr, nullptr},
};

// A model and the feature flag, set or clear, that asks for it, in the order
// of attachment.  Positions that no model takes stay empty: 2, 3 and 7 to 12
// always, and 13 and 14 on processors other than XScale.
struct CoproModel {
  unsigned Vems_State::*flag;
  bool when_set;
  std::span<const CoproSlots> positions;
};

constexpr CoproModel models[] = {
    {&Vems_State::is_ep9312, true, maverick},
    {&Vems_State::is_ep9312, false, validation_and_interrupt},
    {&Vems_State::is_XScale, true, xscale},
    {&Vems_State::is_XScale, false, simple_mmu},
    {&Vems_State::is_iWMMXt, true, iwmmxt},
};

}  // namespace

void Vems_CoProAttach(Vems_State *state, unsigned number, Vems_CPInits init, Vems_CPExits exit,
                      Vems_LDCs ldc, Vems_STCs stc, Vems_MRCs mrc, Vems_MCRs mcr, Vems_CDPs cdp,
                      Vems_CPReads read, Vems_CPWrites write) {
  if (init) state->CPInit[number] = init;
  if (exit) state->CPExit[number] = exit;
  if (ldc) state->LDC[number] = ldc;
  if (stc) state->STC[number] = stc;
  if (mrc) state->MRC[number] = mrc;
  if (mcr) state->MCR[number] = mcr;
  if (cdp) state->CDP[number] = cdp;
  if (read) state->CPRead[number] = read;
  if (write) state->CPWrite[number] = write;
}

void Vems_CoProDetach(Vems_State *state, unsigned number) {
  Vems_CoProAttach(state, number, nullptr, nullptr, NoCoPro4R, NoCoPro4W, NoCoPro4W, NoCoPro4R,
                   NoCoPro3R, nullptr, nullptr);
  state->CPInit[number] = nullptr;
  state->CPExit[number] = nullptr;
  state->CPRead[number] = nullptr;
  state->CPWrite[number] = nullptr;
}

unsigned Vems_CoProInit(Vems_State *state) {
  for (unsigned n = 0; n < 16; n++)
    Vems_CoProDetach(state, n);
  for (const CoproModel &model : models) {
    if ((state->*model.flag != 0) != model.when_set)
      continue;
    for (const CoproSlots &p : model.positions)
      Vems_CoProAttach(state, p.number, p.init, p.exit, p.ldc, p.stc, p.mrc, p.mcr, p.cdp, p.read,
                       p.write);
  }
  for (unsigned n = 0; n < 16; n++)
    if (state->CPInit[n])
      state->CPInit[n](state);
  XScale_update_derived(state);
  return TRUE;
}

void Vems_CoProExit(Vems_State *state) {
  for (unsigned n = 0; n < 16; n++)
    if (state->CPExit[n])
      state->CPExit[n](state);
  for (unsigned n = 0; n < 16; n++)
    Vems_CoProDetach(state, n);
}

// ------------------------------------------------ XScale system coprocessors

namespace {

// Process-wide, zero at program start; the init operations reset them at
// every attachment, except the breakpoint registers DBR1, DBCON and IBCR0/1.
ARMword XScale_cp15_opcode_2_is_0_Regs[16];
ARMword XScale_cp15_opcode_2_is_not_0_Regs[16];
ARMword XScale_cp15_DBR1, XScale_cp15_DBCON, XScale_cp15_IBCR0, XScale_cp15_IBCR1;
ARMword XScale_cp14_Regs[16];
ARMword XScale_cp13_CR0_Regs[16], XScale_cp13_CR1_Regs[16];

constexpr ARMword XSCALE_ID = 0x69052000;
constexpr ARMword XSCALE_CACHE_TYPE = 0x0B1AA1AA;
constexpr ARMword XSCALE_CONTROL_RESET = 0x78;

// CP15 registers by number.
constexpr unsigned CP15_CONTROL = 1, CP15_FSR = 5, CP15_FAR = 6, CP15_PID = 13,
                   CP15_DEBUG = 14, CP15_ACCESS = 15;
constexpr ARMword CONTROL_ALIGN = 1u << 1, CONTROL_BIGEND = 1u << 7;
// CP14 registers: clock control and count, debug control and status.
constexpr unsigned CP14_PMNC = 0, CP14_CCNT = 1, CP14_DCSR = 10;
constexpr ARMword PMNC_ENABLE = 1, PMNC_CLOCK_RESET = 1u << 2;
constexpr ARMword DCSR_GLOBAL_ENABLE = 1u << 31, DCSR_MOE = 0x1C;
constexpr ARMword FSR_ALIGNMENT = 0x400;
constexpr ARMword PID_LIMIT = 0x2000000;
constexpr ARMword CP13_ACCESS_BIT = 1u << 13;

constexpr unsigned Opcode1(ARMword instr) { return bits(instr, 21, 23); }
constexpr unsigned Opcode2(ARMword instr) { return bits(instr, 5, 7); }

bool UserMode(const Vems_State *state) {
  return state->Mode == USER26MODE || state->Mode == USER32MODE;
}

bool OneOf(unsigned value, std::initializer_list<unsigned> set) {
  for (unsigned v : set)
    if (v == value)
      return true;
  return false;
}

// 0 allowed, 1 refused (the handshake's "cannot").
unsigned Refused(bool allowed) { return allowed ? CP_DONE : CP_CANT; }

unsigned check_cp15_access(const Vems_State *state, unsigned crn, unsigned crm, unsigned opcode_1,
                           unsigned opcode_2) {
  if (UserMode(state) || opcode_1 != 0)
    return CP_CANT;
  switch (crn) {
    case 0:
    case 1:
      return Refused(crm == 0);
    case 2:
    case 3:
    case 5:
    case 6:
    case 13:
      return Refused(crm == 0 && opcode_2 == 0);
    case 7:
      return Refused((opcode_2 == 0 && OneOf(crm, {5, 6, 7})) ||
                     (opcode_2 == 1 && OneOf(crm, {5, 6, 10})) || (opcode_2 == 4 && crm == 10) ||
                     (opcode_2 == 5 && crm == 2) || (opcode_2 == 6 && crm == 5));
    case 8:
      return Refused((opcode_2 == 0 && OneOf(crm, {5, 6, 7})) ||
                     (opcode_2 == 1 && OneOf(crm, {5, 6})));
    case 9:
      return Refused(OneOf(crm, {0, 1}) && OneOf(opcode_2, {1, 2}));
    case 10:
      return Refused(OneOf(opcode_2, {0, 1}) && OneOf(crm, {4, 8}));
    case 14:
      return Refused(opcode_2 == 0 && OneOf(crm, {0, 3, 4, 8, 9}));
    case 15:
      return Refused(opcode_2 == 0 && crm == 1);
    default:  // 4, 11, 12
      return CP_CANT;
  }
}

ARMword read_cp15(unsigned reg, unsigned opcode_2, unsigned crm) {
  if (opcode_2 != 0)
    return XScale_cp15_opcode_2_is_not_0_Regs[reg];
  if (reg == CP15_ACCESS && crm != 1)
    return 0;
  if (reg == CP15_DEBUG) {
    switch (crm) {
      case 3: return XScale_cp15_DBR1;
      case 4: return XScale_cp15_DBCON;
      case 8: return XScale_cp15_IBCR0;
      case 9: return XScale_cp15_IBCR1;
      default: return XScale_cp15_opcode_2_is_0_Regs[CP15_DEBUG];
    }
  }
  return XScale_cp15_opcode_2_is_0_Regs[reg];
}

// The debug register that a CRm of register 14 names, or null.
ARMword *DebugRegister(unsigned crm) {
  switch (crm) {
    case 0: return &XScale_cp15_opcode_2_is_0_Regs[CP15_DEBUG];
    case 3: return &XScale_cp15_DBR1;
    case 4: return &XScale_cp15_DBCON;
    case 8: return &XScale_cp15_IBCR0;
    case 9: return &XScale_cp15_IBCR1;
    default: return nullptr;
  }
}

// A control-word write whose big-endian bit differs from the stored word's
// switches the byte order before the next instruction.
void WriteControl(Vems_State *state, ARMword value) {
  ARMword &control = XScale_cp15_opcode_2_is_0_Regs[CP15_CONTROL];
  ARMword stored = (value & 0x3B87) | XSCALE_CONTROL_RESET;
  if ((stored ^ control) & CONTROL_BIGEND) {
    state->bigendSig = bit(stored, 7);
    state->Emulate = CHANGEMODE;
  }
  control = stored;
}

void write_cp15_reg(Vems_State *state, unsigned reg, unsigned opcode_2, unsigned crm,
                    ARMword value) {
  ARMword *regs = XScale_cp15_opcode_2_is_0_Regs;
  if (opcode_2 != 0) {
    if (reg == CP15_CONTROL)
      XScale_cp15_opcode_2_is_not_0_Regs[CP15_CONTROL] = value & 0x33;
    return;
  }
  switch (reg) {
    case CP15_CONTROL: WriteControl(state, value); break;
    case 2: regs[2] = value & 0xFFFFC000; break;
    case 3: regs[3] = value; break;
    case CP15_FSR: regs[CP15_FSR] = value & 0x6FF; break;
    case CP15_FAR: regs[CP15_FAR] = value; break;
    case 9: regs[9] = value & 1; break;
    case CP15_PID: regs[CP15_PID] = value & 0xFE000000; break;
    case CP15_DEBUG:
      if (ARMword *r = DebugRegister(crm))
        *r = value;
      break;
    case CP15_ACCESS:
      if (crm == 1)
        regs[CP15_ACCESS] = value & 0x3FFF;
      break;
    default:  // 0 (identification) and the cache, TLB and lock-down operations
      return;
  }
  XScale_update_derived(state);
}

unsigned check_cp14_access(const Vems_State *state, unsigned reg, unsigned crm, unsigned opcode_1,
                           unsigned opcode_2) {
  return Refused(!UserMode(state) && crm == 0 && opcode_1 == 0 && opcode_2 == 0 && reg != 4 &&
                 reg != 5);
}

ARMword read_cp14(unsigned reg) { return XScale_cp14_Regs[reg]; }

// Register 0's bit 2 zeroes the count once and is not kept; enabling the
// clock starts its count from now, not from when it was last on.
void WriteClockControl(Vems_State *state, ARMword value) {
  ARMword &control = XScale_cp14_Regs[CP14_PMNC];
  if (value & PMNC_CLOCK_RESET)
    XScale_cp14_Regs[CP14_CCNT] = 0;
  if ((value & PMNC_ENABLE) && !(control & PMNC_ENABLE))
    state->LastTime = Vems_Time(state);
  control = value & 0x0FFFF77F & ~PMNC_CLOCK_RESET;
}

void write_cp14_reg(Vems_State *state, unsigned reg, ARMword value) {
  ARMword &r = XScale_cp14_Regs[reg];
  switch (reg) {
    case CP14_PMNC: WriteClockControl(state, value); break;
    case 4: case 5: case 7: case 11: r = 0; break;
    case 6: r = value & 0xF; break;
    case CP14_DCSR: r = value & 0xC0DF003F; break;
    case 14: r = value & 0xC0000000; break;
    default: r = value; break;
  }
  XScale_update_derived(state);
}

unsigned check_cp13_access(const Vems_State *state, unsigned reg, unsigned crm, unsigned opcode_1,
                           unsigned opcode_2) {
  if (UserMode(state) || opcode_1 != 0 || opcode_2 != 0)
    return CP_CANT;
  if (state->is_XScale && !(read_cp15(CP15_ACCESS, 0, 1) & CP13_ACCESS_BIT))
    return CP_CANT;
  if (crm == 0)
    return Refused(OneOf(reg, {0, 4, 8}));
  if (crm == 1)
    return Refused(reg == 0 || reg == 1 || (reg >= 4 && reg <= 8));
  return CP_CANT;
}

ARMword read_cp13_reg(unsigned reg, unsigned crm) {
  if (crm == 0)
    return XScale_cp13_CR0_Regs[reg];
  if (crm == 1)
    return XScale_cp13_CR1_Regs[reg];
  return 0;
}

void write_cp13_reg(unsigned reg, unsigned crm, ARMword value) {
  ARMword *cr0 = XScale_cp13_CR0_Regs, *cr1 = XScale_cp13_CR1_Regs;
  if (crm == 0 && reg == 0)
    cr0[0] = value & 0xF;
  else if (crm == 0 && reg == 8)
    cr0[8] = value & 3;
  else if (crm == 1 && reg == 0)
    cr1[0] = (cr1[0] & 0x80000000) | (value & 0x7000000F);
  else if (crm == 1 && reg == 1)
    cr1[1] = (cr1[1] & ~1u) | (value & 1);
  else if (crm == 1 && reg == 8)
    cr1[8] = value & 0xFF;
}

ARMword DebugStatus() { return XScale_cp14_Regs[CP14_DCSR]; }

// Whether an enable field E of DBCON matches the access: 1 stores, 2 any
// access, 3 loads.
bool BreakpointMatches(ARMword e, bool store) { return e == 2 || (e == 1 && store) || (e == 3 && !store); }

void DataBreakpoint(Vems_State *state) {
  XScale_debug_moe(state, 8);
  Vems_OSHandleSWI(state, SWI_BREAKPOINT);
}

void CheckDataBreakpoints(Vems_State *state, ARMword address, bool store) {
  const ARMword dbcon = XScale_cp15_DBCON;
  const ARMword dbr0 = XScale_cp15_opcode_2_is_0_Regs[CP15_DEBUG], dbr1 = XScale_cp15_DBR1;
  const bool e0 = BreakpointMatches(dbcon & 3, store);
  if (dbcon & 0x100) {
    if (e0 && (address & ~dbr1) == (dbr0 & ~dbr1))
      DataBreakpoint(state);
    return;
  }
  if (e0 && (address & ~3u) == (dbr0 & ~3u))
    DataBreakpoint(state);
  if (BreakpointMatches(bits(dbcon, 2, 3), store) && (address & ~3u) == (dbr1 & ~3u))
    DataBreakpoint(state);
}

// Address bits that an access of this kind must have clear under alignment.
ARMword AlignmentBits(int kind) {
  if (kind & MEMACC_BYTE)
    return 0;
  return kind & MEMACC_HALF ? 1 : 3;
}

}  // namespace

unsigned XScale_cp15_init(Vems_State *) {
  for (ARMword &r : XScale_cp15_opcode_2_is_0_Regs)
    r = 0;
  for (ARMword &r : XScale_cp15_opcode_2_is_not_0_Regs)
    r = 0;
  XScale_cp15_opcode_2_is_0_Regs[0] = XSCALE_ID;
  XScale_cp15_opcode_2_is_0_Regs[CP15_CONTROL] = XSCALE_CONTROL_RESET;
  XScale_cp15_opcode_2_is_not_0_Regs[0] = XSCALE_CACHE_TYPE;
  return TRUE;
}

unsigned XScale_cp14_init(Vems_State *) {
  for (ARMword &r : XScale_cp14_Regs)
    r = 0;
  return TRUE;
}

unsigned XScale_cp13_init(Vems_State *) {
  for (ARMword &r : XScale_cp13_CR0_Regs)
    r = 0;
  for (ARMword &r : XScale_cp13_CR1_Regs)
    r = 0;
  return TRUE;
}

unsigned XScale_cp15_MRC(Vems_State *state, unsigned, ARMword instr, ARMword *value) {
  const unsigned crn = CRnField(instr), crm = CRmField(instr), opcode_2 = Opcode2(instr);
  if (check_cp15_access(state, crn, crm, Opcode1(instr), opcode_2))
    return CP_CANT;
  *value = read_cp15(crn, opcode_2, crm);
  return CP_DONE;
}

unsigned XScale_cp15_MCR(Vems_State *state, unsigned, ARMword instr, ARMword value) {
  const unsigned crn = CRnField(instr), crm = CRmField(instr), opcode_2 = Opcode2(instr);
  if (check_cp15_access(state, crn, crm, Opcode1(instr), opcode_2))
    return CP_CANT;
  write_cp15_reg(state, crn, opcode_2, crm, value);
  return CP_DONE;
}

unsigned XScale_cp15_read_reg(Vems_State *, unsigned reg, ARMword *value) {
  *value = read_cp15_reg(reg, 0, 0);
  return TRUE;
}

unsigned XScale_cp15_write_reg(Vems_State *state, unsigned reg, ARMword value) {
  if (reg < 16)
    write_cp15_reg(state, reg, 0, 0, value);
  return TRUE;
}

namespace {

// CP14 and CP13 share the shape of their instructions: MRC and MCR through
// the access check of CRn and CRm, LDC and STC moving one word of CRd (CP13
// in its CRm 0 bank) on the data call.
using CheckAccess = unsigned (*)(const Vems_State *, unsigned, unsigned, unsigned, unsigned);
using ReadRegister = ARMword (*)(unsigned reg, unsigned crm);
using WriteRegister = void (*)(Vems_State *, unsigned reg, unsigned crm, ARMword value);

ARMword ReadCp14(unsigned reg, unsigned) { return read_cp14(reg); }
void WriteCp14(Vems_State *state, unsigned reg, unsigned, ARMword value) {
  write_cp14_reg(state, reg, value);
}
void WriteCp13(Vems_State *, unsigned reg, unsigned crm, ARMword value) {
  write_cp13_reg(reg, crm, value);
}

template <CheckAccess Check, ReadRegister Read>
unsigned DebugMRC(Vems_State *state, ARMword instr, ARMword *value) {
  const unsigned crn = CRnField(instr), crm = CRmField(instr);
  if (Check(state, crn, crm, Opcode1(instr), Opcode2(instr)))
    return CP_CANT;
  *value = Read(crn, crm);
  return CP_DONE;
}

template <CheckAccess Check, WriteRegister Write>
unsigned DebugMCR(Vems_State *state, ARMword instr, ARMword value) {
  const unsigned crn = CRnField(instr), crm = CRmField(instr);
  if (Check(state, crn, crm, Opcode1(instr), Opcode2(instr)))
    return CP_CANT;
  Write(state, crn, crm, value);
  return CP_DONE;
}

template <CheckAccess Check, WriteRegister Write>
unsigned DebugLDC(Vems_State *state, unsigned type, ARMword instr, ARMword data) {
  const unsigned crd = CRdField(instr);
  const unsigned answer = Check(state, crd, 0, 0, 0);
  if (answer == CP_DONE && type == CP_DATA)
    Write(state, crd, 0, data);
  return answer;
}

template <CheckAccess Check, ReadRegister Read>
unsigned DebugSTC(Vems_State *state, unsigned type, ARMword instr, ARMword *data) {
  const unsigned crd = CRdField(instr);
  if (Check(state, crd, 0, 0, 0))
    return CP_CANT;
  if (type == CP_DATA)
    *data = Read(crd, 0);
  return CP_DONE;
}

}  // namespace

unsigned XScale_cp14_MRC(Vems_State *state, unsigned, ARMword instr, ARMword *value) {
  return DebugMRC<check_cp14_access, ReadCp14>(state, instr, value);
}
unsigned XScale_cp14_MCR(Vems_State *state, unsigned, ARMword instr, ARMword value) {
  return DebugMCR<check_cp14_access, WriteCp14>(state, instr, value);
}
unsigned XScale_cp14_LDC(Vems_State *state, unsigned type, ARMword instr, ARMword data) {
  return DebugLDC<check_cp14_access, WriteCp14>(state, type, instr, data);
}
unsigned XScale_cp14_STC(Vems_State *state, unsigned type, ARMword instr, ARMword *data) {
  return DebugSTC<check_cp14_access, ReadCp14>(state, type, instr, data);
}

unsigned XScale_cp14_read_reg(Vems_State *, unsigned reg, ARMword *value) {
  *value = read_cp14_reg(reg);
  return TRUE;
}

unsigned XScale_cp14_write_reg(Vems_State *state, unsigned reg, ARMword value) {
  if (reg < 16)
    write_cp14_reg(state, reg, value);
  return TRUE;
}

unsigned XScale_cp13_MRC(Vems_State *state, unsigned, ARMword instr, ARMword *value) {
  return DebugMRC<check_cp13_access, read_cp13_reg>(state, instr, value);
}
unsigned XScale_cp13_MCR(Vems_State *state, unsigned, ARMword instr, ARMword value) {
  return DebugMCR<check_cp13_access, WriteCp13>(state, instr, value);
}
unsigned XScale_cp13_LDC(Vems_State *state, unsigned type, ARMword instr, ARMword data) {
  return DebugLDC<check_cp13_access, WriteCp13>(state, type, instr, data);
}
unsigned XScale_cp13_STC(Vems_State *state, unsigned type, ARMword instr, ARMword *data) {
  return DebugSTC<check_cp13_access, read_cp13_reg>(state, type, instr, data);
}

unsigned XScale_cp13_read_reg(Vems_State *, unsigned reg, ARMword *value) {
  *value = reg < 16 ? read_cp13_reg(reg, 0) : 0;
  return TRUE;
}

unsigned XScale_cp13_write_reg(Vems_State *, unsigned reg, ARMword value) {
  if (reg < 16)
    write_cp13_reg(reg, 0, value);
  return TRUE;
}

// ---------------------------------------------------------- XScale hooks

// The flags the core tests inline before calling into these models, so that
// with all of them clear nothing but coprocessor instructions reaches here.
void XScale_update_derived(Vems_State *state) {
  const ARMword *cp15 = XScale_cp15_opcode_2_is_0_Regs;
  const bool xscale = state->is_XScale != 0;
  const bool debug = xscale && (DebugStatus() & DCSR_GLOBAL_ENABLE);
  state->XScaleMemCheck = xscale && (cp15[CP15_PID] != 0 || (cp15[CP15_CONTROL] & CONTROL_ALIGN) ||
                                     (debug && (XScale_cp15_DBCON & 0xF) != 0));
  state->XScaleClockOn = xscale && (XScale_cp14_Regs[CP14_PMNC] & PMNC_ENABLE);
  state->XScaleIBreak = debug && ((XScale_cp15_IBCR0 | XScale_cp15_IBCR1) & 1);
}

// Process-identifier relocation for every access; for data accesses also
// the alignment test, which marks a data abort for the instruction to take,
// and the data breakpoints.
void XScale_check_memacc(Vems_State *state, ARMword *address, int kind) {
  if (!state->is_XScale)
    return;
  const ARMword pid = XScale_cp15_opcode_2_is_0_Regs[CP15_PID];
  if (pid != 0 && *address < PID_LIMIT)
    *address |= pid;
  if (kind & MEMACC_FETCH)
    return;
  // The first fault of an instruction is the one its handler sees.
  if ((XScale_cp15_opcode_2_is_0_Regs[CP15_CONTROL] & CONTROL_ALIGN) &&
      (*address & AlignmentBits(kind)) && state->Aborted == 0) {
    write_cp15_reg(state, CP15_FSR, 0, 0, FSR_ALIGNMENT);
    write_cp15_reg(state, CP15_FAR, 0, 0, *address);
    state->Aborted = VECTOR_DATA_ABORT;
  }
  if (!XScale_debug_moe(state, -1))
    return;
  CheckDataBreakpoints(state, *address, (kind & MEMACC_STORE) != 0);
}

void XScale_set_fsr_far(Vems_State *state, ARMword fsr, ARMword far) {
  if (!state->is_XScale || !(DebugStatus() & DCSR_GLOBAL_ENABLE))
    return;
  write_cp15_reg(state, CP15_FSR, 0, 0, fsr);
  write_cp15_reg(state, CP15_FAR, 0, 0, far);
}

int XScale_debug_moe(Vems_State *state, int moe) {
  if (!state->is_XScale)
    return 1;
  if (!(DebugStatus() & DCSR_GLOBAL_ENABLE))
    return 0;
  if (moe != -1)
    write_cp14_reg(state, CP14_DCSR, (DebugStatus() & ~DCSR_MOE) | static_cast<ARMword>(moe));
  return 1;
}

ARMword read_cp15_reg(unsigned reg, unsigned opcode_2, unsigned CRm) {
  return reg < 16 ? read_cp15(reg, opcode_2, CRm) : 0;
}

ARMword read_cp14_reg(unsigned reg) { return reg < 16 ? read_cp14(reg) : 0; }

}  // namespace armsim
