// Coprocessor attachment, and the three small models that every processor
// but an XScale (the simple MMU) or an EP9312 (the validation and interrupt
// coprocessors) carries; the EP9312 gets its Maverick unit (maverick.cpp)
// instead.  The XScale system coprocessors are not modelled: their positions
// stay empty, the XScale checks let everything pass and the XScale
// coprocessor-access register reads as closed.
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
constexpr CoproSlots iwmmxt[] = {
    {0, nullptr, nullptr, IwmmxtLDC, IwmmxtSTC, nullptr, nullptr, IwmmxtCDP, nullptr, nullptr},
    {1, nullptr, nullptr, nullptr, nullptr, IwmmxtMRC, IwmmxtMCR, IwmmxtCDP, nullptr, nullptr},
};

// A model and the feature flag, set or clear, that asks for it, in the order
// of attachment.  Positions that no model takes stay empty: 2, 3 and 7 to 12
// always, and 13 to 15 on XScale processors, whose own coprocessors are not
// modelled.
struct CoproModel {
  unsigned Vems_State::*flag;
  bool when_set;
  std::span<const CoproSlots> positions;
};

constexpr CoproModel models[] = {
    {&Vems_State::is_ep9312, true, maverick},
    {&Vems_State::is_ep9312, false, validation_and_interrupt},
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

// ---------------------------------------------------------- XScale hooks

void XScale_update_derived(Vems_State *state) {
  state->XScaleMemCheck = 0;
  state->XScaleClockOn = 0;
  state->XScaleIBreak = 0;
}

void XScale_check_memacc(Vems_State *, ARMword *, int) {}

void XScale_set_fsr_far(Vems_State *, ARMword, ARMword) {}

int XScale_debug_moe(Vems_State *state, int) { return state->is_XScale ? 0 : 1; }

ARMword read_cp15_reg(unsigned, unsigned, unsigned) { return 0; }

ARMword read_cp14_reg(unsigned) { return 0; }

}  // namespace armsim
