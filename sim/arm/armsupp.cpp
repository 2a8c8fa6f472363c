// Modes and register banks, the status registers, exception entry, timed
// events and the coprocessor handshake.
#include "armemu.h"

namespace armsim {

namespace {

// Bits 8 to 26, the part of the CPSR with no field of its own. Flags, Q, I, F, T and mode live in
// separate fields, and Vems_GetCPSR ORs them onto Cpsr, so a bit held in both places could no
// longer be cleared through its field.
constexpr ARMword CPSR_HELD_BITS = 0x07FFFF00;

// Relies on the 26-bit modes having the lowest numbers, up to SVC26MODE.
bool IsMode26(ARMword mode) { return mode <= SVC26MODE; }

// Switches the register banks when the mode changes.
void ChangeMode(Vems_State *state, ARMword mode) {
  if (mode == state->Mode)
    return;
  state->Mode = Vems_SwitchMode(state, state->Mode, mode);
  // The low two mode bits are zero in both user modes (0 and 0x10), so the signal is 0 there and 1
  // in the privileged modes.
  state->NtransSig = (state->Mode & 3) != 0;
}

}  // namespace

// ---------------------------------------------------------------- banks

ARMword Vems_SwitchMode(Vems_State *state, ARMword oldmode, ARMword newmode) {
  // Reg holds the live registers and RegBank the copies of banks that are not current. This swaps
  // them but leaves state->Mode to the caller, which stores the returned mode.
  ARMword ob = ModeToBank(oldmode);
  ARMword nb = ModeToBank(newmode);
  // Set before the early return, so Bank matches the new mode on every path; OtherModeReg and
  // Vems_FixSPSR depend on that.
  state->Bank = nb;
  if (ob == nb)
    return newmode;
  ARMword *reg = state->Reg;
  if (ob == FIQBANK) {
    // FIQ has its own r8 to r14, so seven registers go out; other real modes bank just r13 and
    // r14.
    for (unsigned i = 8; i <= 14; i++)
      state->RegBank[FIQBANK][i] = reg[i];
  } else if (ob == DUMMYBANK) {
    for (unsigned i = 8; i <= 14; i++)
      state->RegBank[DUMMYBANK][i] = 0;
  } else {
    // r8 to r12 are shared by the modes outside FIQ and stay in Reg between them. They need
    // saving, under USERBANK, just when FIQ is about to replace them.
    if (nb == FIQBANK)
      for (unsigned i = 8; i <= 12; i++)
        state->RegBank[USERBANK][i] = reg[i];
    state->RegBank[ob][13] = reg[13];
    state->RegBank[ob][14] = reg[14];
  }
  if (nb == FIQBANK) {
    for (unsigned i = 8; i <= 14; i++)
      reg[i] = state->RegBank[FIQBANK][i];
  } else if (nb == DUMMYBANK) {
    for (unsigned i = 8; i <= 14; i++)
      reg[i] = 0;
  } else {
    // The counterpart of the save above: leaving FIQ brings the shared r8 to r12 back from
    // USERBANK, whichever mode comes next.
    if (ob == FIQBANK)
      for (unsigned i = 8; i <= 12; i++)
        reg[i] = state->RegBank[USERBANK][i];
    reg[13] = state->RegBank[nb][13];
    reg[14] = state->RegBank[nb][14];
  }
  return newmode;
}

// Where register `reg` of `mode` lives while another mode is current.
static ARMword *OtherModeReg(Vems_State *state, ARMword mode, unsigned reg) {
  ARMword asked = ModeToBank(mode);
  ARMword current = state->Bank;
  if (reg < 8 || reg == 15)
    return &state->Reg[reg];
  if (reg <= 12) {
    // r8 to r12 exist in two sets, FIQ and the rest. If both modes use the same set, the live
    // register is the right one.
    if ((asked == FIQBANK) == (current == FIQBANK))
      return &state->Reg[reg];
    // With FIQ current, r10 of SVC is in RegBank[USERBANK][10]; with SVC current, r10 of FIQ is in
    // RegBank[FIQBANK][10].
    return &state->RegBank[asked == FIQBANK ? FIQBANK : USERBANK][reg];
  }
  // Different modes can share a bank, in which case r13 and r14 are live too and the RegBank copy
  // is stale.
  if (asked == current)
    return &state->Reg[reg];
  return &state->RegBank[asked][reg];
}

ARMword Vems_GetReg(Vems_State *state, ARMword mode, unsigned reg) {
  // Keeping five bits lets a whole status word be passed as the mode.
  mode &= 0x1F;
  if (mode == state->Mode)
    return state->Reg[reg];
  return *OtherModeReg(state, mode, reg);
}

void Vems_SetReg(Vems_State *state, ARMword mode, unsigned reg, ARMword value) {
  mode &= 0x1F;
  if (mode == state->Mode)
    state->Reg[reg] = value;
  else
    *OtherModeReg(state, mode, reg) = value;
}

// ------------------------------------------------------ program counter

ARMword Vems_GetPC(Vems_State *state) {
  return Mode26(state) ? state->Reg[15] & PCMASK26 : state->Reg[15];
}

ARMword Vems_GetNextPC(Vems_State *state) {
  ARMword next = state->Reg[15] + isize;
  // The mask comes after the addition, so a carry out of the address field is dropped and the
  // address wraps within the 26-bit space.
  return Mode26(state) ? next & PCMASK26 : next;
}

void Vems_SetPC(Vems_State *state, ARMword value) {
  FlushPipe(state);
  // In a 26-bit mode R15 also carries flags, interrupt masks and mode; these are kept, so a jump
  // changes the address alone. Vems_SetR15 replaces them as well.
  if (Mode26(state))
    state->Reg[15] = (value & PCMASK26) | (state->Reg[15] & R15PSRBITS26);
  else
    state->Reg[15] = value & ~3u;
}

ARMword Vems_GetR15(Vems_State *state) {
  return Mode26(state) ? PSR26(state, state->Reg[15]) : state->Reg[15];
}

void Vems_SetR15(Vems_State *state, ARMword value) {
  if (Mode26(state)) {
    state->Reg[15] = value;
    // Must follow the store, since it reads Reg[15] to spread the new mode, masks and flags into
    // their fields; the mode change may also swap register banks.
    Vems_R15Altered(state);
    FlushPipe(state);
  } else {
    FlushPipe(state);
    state->Reg[15] = value & ~3u;
  }
}

void Vems_R15Altered(Vems_State *state) {
  ARMword r15 = state->Reg[15];
  ChangeMode(state, r15 & 3);
  state->IFFlags = (r15 >> 26) & 3;
  SetFlagsFromTop(state, r15);
}

// ----------------------------------------------------- status registers

ARMword Vems_GetCPSR(Vems_State *state) {
  // The one-bit flags must hold exactly 0 or 1, or they would spill into neighbouring bits. With N
  // set, IFFlags 3, mode 0x13 and the rest clear, the result is 0x800000D3.
  return (state->NFlag << 31) | (state->ZFlag << 30) | (state->CFlag << 29) |
         (state->VFlag << 28) | (state->SFlag << 27) | (state->IFFlags << 6) |
         (state->TFlag << 5) | state->Mode | state->Cpsr;
}

void Vems_SetCPSR(Vems_State *state, ARMword value) {
  // Cpsr holds the complete value just for the moment; Vems_CPSRAltered spreads it over the fields
  // and cuts Cpsr back to the held bits.
  state->Cpsr = value;
  Vems_CPSRAltered(state);
}

void Vems_CPSRAltered(Vems_State *state) {
  // Read before ChangeMode overwrites it; needed below to see whether the address width changed.
  ARMword oldmode = state->Mode;
  // Without 32-bit program space this keeps the flags, Q, I, F and two mode bits. T and the upper
  // mode bits drop out, so no 32-bit mode can be entered.
  if (!state->prog32Sig)
    state->Cpsr &= 0xF80000C3;
  ARMword cpsr = state->Cpsr;
  ChangeMode(state, cpsr & 0x1F);
  state->IFFlags = (cpsr >> 6) & 3;
  SetFlagsFromTop(state, cpsr);
  state->SFlag = bit(cpsr, 27);
  state->TFlag = bit(cpsr, 5);
  state->Cpsr = cpsr & CPSR_HELD_BITS;

  // The flags of a 26-bit R15 exclude Q: bit 27 is the I mask there.
  ARMword psr26 = (state->IFFlags << 26) | (cpsr & 0xF0000000) | state->Mode;
  bool was26 = IsMode26(oldmode), now26 = IsMode26(state->Mode);
  if (now26) {
    // Rebuilds the combined R15 around the old address. A CPSR of 0x600000C3 puts 0x6C000003
    // around it: Z and C, both masks, mode 3.
    state->Reg[15] = psr26 | (state->Reg[15] & PCMASK26);
    if (!was26)
      state->Emulate = CHANGEMODE;
  } else if (was26) {
    // Leaving a 26-bit mode, the status bits must come out of R15, or they would be taken for
    // address bits.
    state->Reg[15] &= PCMASK26;
    state->Emulate = CHANGEMODE;
  }
}

// Replaces the bytes of `old` selected by instruction bits 16-19.
static ARMword MergeFields(ARMword old, ARMword instr, ARMword value, unsigned first) {
  // Bit 16+k selects byte k, and `value` is already in place, not shifted. With bits 16 and 19 set
  // and `first` 0, the lowest and highest bytes are replaced; with `first` 3, just the highest.
  for (unsigned k = first; k < 4; k++) {
    if (bit(instr, 16 + k)) {
      ARMword mask = 0xFFu << (8 * k);
      old = (old & ~mask) | (value & mask);
    }
  }
  return old;
}

void Vems_FixCPSR(Vems_State *state, ARMword instr, ARMword value) {
  ARMword cpsr = Vems_GetCPSR(state);
  // User mode may change the flag byte alone, so it cannot alter its own mode or interrupt masks.
  bool user = state->Mode == USER26MODE || state->Mode == USER32MODE;
  if (user)
    cpsr = MergeFields(cpsr, instr, value, 3);
  else
    cpsr = MergeFields(cpsr, instr, value, 0);
  // Goes through Vems_SetCPSR so that a changed mode byte also switches banks and fixes up R15.
  Vems_SetCPSR(state, cpsr);
}

ARMword Vems_GetSPSR(Vems_State *state, ARMword mode) {
  ARMword bank = ModeToBank(mode & 0x1F);
  // These banks have no saved status: a read gives the CPSR, and the two writers below ignore the
  // request.
  if (bank == USERBANK || bank == DUMMYBANK)
    return Vems_GetCPSR(state);
  return state->Spsr[bank];
}

void Vems_SetSPSR(Vems_State *state, ARMword mode, ARMword value) {
  ARMword bank = ModeToBank(mode & 0x1F);
  if (bank != USERBANK && bank != DUMMYBANK)
    state->Spsr[bank] = value;
}

void Vems_FixSPSR(Vems_State *state, ARMword instr, ARMword value) {
  ARMword bank = state->Bank;
  if (bank != USERBANK && bank != DUMMYBANK)
    state->Spsr[bank] = MergeFields(state->Spsr[bank], instr, value, 0);
}

// ---------------------------------------------------------------- flags

// Answers 16 when the list holds n registers or fewer.
unsigned Vems_NthReg(ARMword list, unsigned n) {
  // Counts from zero, lowest register first: for list 0x0016 (r1, r2, r4) and n 2 the answer is 4.
  for (unsigned reg = 0; reg < 16; reg++) {
    if (bit(list, reg)) {
      if (n == 0)
        return reg;
      n--;
    }
  }
  return 16;
}

void Vems_NegZero(Vems_State *state, ARMword result) { SetNZ(state, result); }

void Vems_AddCarry(Vems_State *state, ARMword a, ARMword b, ARMword result) {
  state->CFlag = AddCarryOut(a, b, result);
}

void Vems_SubCarry(Vems_State *state, ARMword a, ARMword b, ARMword result) {
  state->CFlag = SubCarryOut(a, b, result);
}

unsigned AddOverflow(ARMword a, ARMword b, ARMword result) { return AddOverflowOut(a, b, result); }

unsigned SubOverflow(ARMword a, ARMword b, ARMword result) { return SubOverflowOut(a, b, result); }

void Vems_AddOverflow(Vems_State *state, ARMword a, ARMword b, ARMword result) {
  state->VFlag = AddOverflow(a, b, result);
}

void Vems_SubOverflow(Vems_State *state, ARMword a, ARMword b, ARMword result) {
  state->VFlag = SubOverflow(a, b, result);
}

ARMword Vems_Align(Vems_State *, ARMword address, ARMword data) {
  // An unaligned load brings the addressed byte to the bottom: data 0x44332211 at an address
  // ending in 1 turns into 0x11443322.
  return RotateRight(data, 8 * (address & 3));
}

// ----------------------------------------------------------- exceptions

namespace {

// How one exception is entered. Vems_Abort picks the row by vector address divided by 4, so the
// order of kVectors is fixed.
struct VectorEntry {
  ARMword mode32;
  ARMword mode26;
  ARMword masks;  // IFFlags bits set on entry: I 2, F 1
  // Subtracted from the R15 value at entry to form r14. The Thumb offset is signed because a data
  // abort there needs r14 above R15: minus -4 adds 4.
  ARMword arm_offset;
  ARMsword thumb_offset;
  // Reported as EndCondition when the vector holds no instruction.
  unsigned end_condition;
};

constexpr VectorEntry kVectors[8] = {
    {SVC32MODE, SVC26MODE, 3, 0, 0, 1},     {UNDEF32MODE, SVC26MODE, 2, 4, 2, 2},
    {SVC32MODE, SVC26MODE, 2, 4, 2, 3},     {ABORT32MODE, SVC26MODE, 2, 4, 0, 4},
    {ABORT32MODE, SVC26MODE, 2, 0, -4, 5},  {SVC26MODE, SVC26MODE, 2, 4, 2, 6},
    {IRQ32MODE, IRQ26MODE, 2, 4, 0, 7},     {FIQ32MODE, FIQ26MODE, 3, 4, 0, 8},
};

// Reads an XScale CP13 register; false when nothing answers.
bool ReadCP13(Vems_State *state, unsigned reg, ARMword *value) {
  return state->CPRead[13] != nullptr && state->CPRead[13](state, reg, value);
}

}  // namespace

// On XScale, CP13 register 0 can disable the IRQ (bit 1) and FIQ (bit 0)
// lines; a disabled line is no request at all.
static bool XScaleIntDisabled(Vems_State *state, ARMword vector) {
  if (!state->is_XScale || (vector != VECTOR_IRQ && vector != VECTOR_FIQ))
    return false;
  ARMword icmr;
  // No answer from CP13 counts as enabled, and `icmr` must not be read then, as nothing may have
  // filled it.
  if (!ReadCP13(state, 0, &icmr))
    return false;
  return !(icmr & (vector == VECTOR_IRQ ? 2u : 1u));
}

// Offers the exception to Vems_OSException first, and otherwise saves the status, switches mode,
// sets r14 and jumps to the vector. Answers the claimed value or the word at the vector, and 0 for
// a disabled interrupt or a stop.
ARMword Vems_Abort(Vems_State *state, ARMword vector) {
  state->Aborted = 0;
  if (ARMword claimed = Vems_OSException(state, vector, Vems_GetPC(state)))
    return claimed;
  if (XScaleIntDisabled(state, vector))
    return 0;
  const VectorEntry &entry = kVectors[(vector >> 2) & 7];
  // Taken before the mode switch alters R15. Without prog32Sig it includes the status bits, so r14
  // carries the old flags and mode as well as the address.
  ARMword r = state->prog32Sig ? Vems_GetPC(state) : Vems_GetR15(state);
  ARMword newmode = state->prog32Sig ? entry.mode32 : entry.mode26;
  // Saved now because the new CPSR below clears T.
  bool thumb = state->TFlag != 0;
  ARMword oldcpsr = Vems_GetCPSR(state);
  Vems_SetSPSR(state, newmode, oldcpsr);
  Vems_SetCPSR(state, (oldcpsr & ~(0x1Fu | 0x20u)) | newmode | (entry.masks << 6));
  if (vector == VECTOR_PREFETCH_ABORT)
    state->AbortAddr = 1;
  // Must follow the mode switch: Reg[14] is now the new mode's own, while the interrupted mode's
  // r14 is safe in its bank.
  state->Reg[14] = thumb ? r - static_cast<ARMword>(entry.thumb_offset) : r - entry.arm_offset;
  // Vems_SetR15 reloads mode and flags from its argument in 26-bit modes, so the bits just set up
  // have to be passed along with the vector.
  if (Mode26(state))
    Vems_SetR15(state, (state->Reg[15] & R15PSRBITS26) | vector);
  else
    Vems_SetR15(state, vector);
  // A zero word means that no handler is installed, and the simulation stops. Untouched memory
  // reads as zero, so it counts as such.
  if (ARMword word = Vems_ReadWord(state, Vems_GetPC(state)))
    return word;
  state->EndCondition = entry.end_condition;
  state->Emulate = STOP;
  return 0;
}

void Vems_UndefInstr(Vems_State *state, ARMword) { Vems_Abort(state, VECTOR_UNDEF); }

ARMword Vems_PendingLine(Vems_State *state) {
  // The lines are active low: zero is a request. Reset goes before FIQ and FIQ before IRQ; reset
  // cannot be masked.
  if (!state->NresetSig)
    return VECTOR_RESET;
  if (!state->NfiqSig && !(state->IFFlags & 1) && !XScaleIntDisabled(state, VECTOR_FIQ))
    return VECTOR_FIQ;
  if (!state->NirqSig && !(state->IFFlags & 2) && !XScaleIntDisabled(state, VECTOR_IRQ))
    return VECTOR_IRQ;
  return NO_VECTOR;
}

unsigned IntPending(Vems_State *state) {
  if (state->Exception == 0)
    return 0;
  ARMword vector = Vems_PendingLine(state);
  if (vector == NO_VECTOR)
    return 0;
  // The exception is entered here, so a caller that gets 1 must give up the current instruction.
  Vems_Abort(state, vector);
  return 1;
}

// --------------------------------------------------------- timed events

std::uint32_t Vems_Time(Vems_State *state) {
  return state->NumScycles + state->NumNcycles + state->NumIcycles + state->NumCcycles +
         state->NumFcycles;
}

void Vems_ScheduleEvent(Vems_State *state, unsigned delay, void (*func)(Vems_State *)) {
  // With nothing queued EventTime may be long past, so it restarts at the present cycle. Otherwise
  // the delay counts from EventTime, which Vems_EnvokeEvent last moved, not from the current
  // cycle.
  if (state->EventSet == 0) {
    state->EventTime = Vems_Time(state);
    state->Now = state->EventTime & (EVENT_BUCKETS - 1);
  }
  state->EventSet++;
  ARMword due = state->EventTime + delay;
  // The bucket is `due` modulo EVENT_BUCKETS, which must be a power of two. Events a full turn
  // apart share a bucket, hence the stored `due`. New nodes go to the head, so later ones run
  // first.
  EventNode *&head = state->EventPtr[due & (EVENT_BUCKETS - 1)];
  head = new EventNode{func, head, due};
}

// Runs the due events of one bucket and keeps the others there.  The list is
// detached first, so an event queued by an event function is kept.
static void RunBucket(Vems_State *state, unsigned index, std::uint32_t now) {
  EventNode *node = state->EventPtr[index];
  state->EventPtr[index] = nullptr;
  EventNode *kept = nullptr;
  EventNode **tail = &kept;
  while (node) {
    EventNode *next = node->next;
    // The signed difference survives wrap of the cycle count: now 2 and due 0xFFFFFFFE give 4,
    // which is due.
    if (static_cast<std::int32_t>(now - node->due) >= 0) {
      node->func(state);
      // Lowered after the call, so an event function that schedules another sees a nonzero count
      // and does not restart the clock.
      state->EventSet--;
      delete node;
    } else {
      node->next = nullptr;
      *tail = node;
      tail = &node->next;
    }
    node = next;
  }
  EventNode **end = &state->EventPtr[index];
  while (*end)
    end = &(*end)->next;
  *end = kept;
}

void Vems_EnvokeEvent(Vems_State *state) {
  std::uint32_t now = Vems_Time(state);
  std::uint32_t elapsed = now - state->EventTime;
  unsigned previous = state->Now;
  // Moved before any event runs, so that delays given by event functions count from the present
  // time.
  state->EventTime = now;
  state->Now = now & (EVENT_BUCKETS - 1);
  // An event of delay 0 therefore waits until the clock has moved.
  if (elapsed == 0)
    return;
  // The starting bucket is visited again, as events may have joined it since: from bucket 5 with 3
  // cycles elapsed, 5 to 8 are run. The cap keeps a long gap from visiting a bucket twice.
  unsigned count = elapsed >= EVENT_BUCKETS ? EVENT_BUCKETS : elapsed + 1;
  for (unsigned i = 0; i < count; i++)
    RunBucket(state, (previous + i) & (EVENT_BUCKETS - 1), now);
}

// ---------------------------------------------------- coprocessor calls

bool Vems_CoproGateRefuses(Vems_State *state, unsigned cp) {
  // The CP15 register has one permission bit per coprocessor; 14 and 15 are not subject to it.
  return state->is_XScale && cp <= 13 && !bit(read_cp15_reg(15, 0, 1), cp);
}

namespace {

void CoproAdvance(Vems_State *state) {
  if (state->is_v4) {
    state->NextInstr |= NEXT_NONSEQ;
  } else {
    state->NextInstr |= NEXT_PCINCED_NONSEQ;
    // Before v4 R15 moves on here, and the flag set above records that it has.
    state->Reg[15] += isize;
  }
}

void TakePendingAbort(Vems_State *state) {
  Vems_Abort(state, state->Aborted == VECTOR_ADDR_EXCEPTION ? VECTOR_ADDR_EXCEPTION
                                                             : VECTOR_DATA_ABORT);
}

// Repeats `call(type)` while the coprocessor is busy.  Answers the final
// answer, or CP_INTERRUPT when an interrupt (or a stop request) abandoned it.
template <typename Call>
unsigned BusyWait(Vems_State *state, unsigned answer, Call call) {
  while (answer == CP_BUSY) {
    Vems_Icycles(state, 1, 0);
    // IntPending has already entered the exception when it answers 1. The coprocessor is then told
    // to drop the operation, its answer is ignored, and callers simply return.
    if (stop_simulator || IntPending(state)) {
      call(CP_INTERRUPT, true);
      return CP_INTERRUPT;
    }
    answer = call(CP_BUSY_AGAIN, false);
  }
  return answer;
}

ARMword CoproAddressCheck(Vems_State *state, ARMword address, bool store) {
  // Without 32-bit data space, addresses beyond 26 bits are address exceptions.
  if (!state->data32Sig && address > 0x3FFFFFF)
    return VECTOR_ADDR_EXCEPTION;
  // In 32-bit configuration a 26-bit mode may not write the exception vectors, bytes 0 to 31.
  if (store && state->prog32Sig && Mode26(state) && address < 32)
    return VECTOR_DATA_ABORT;
  return 0;
}

// The first phase of LDC and STC: the gate, the address check, the first
// call and the busy wait.  Answers whether the data phase follows.
template <typename Call>
bool TransferAccepted(Vems_State *state, ARMword instr, ARMword address, bool store, Call call) {
  if (Vems_CoproGateRefuses(state, bits(instr, 8, 11))) {
    Vems_UndefInstr(state, instr);
    return false;
  }
  // Just noted here: the coprocessor is still asked. If it refuses, the abort takes precedence
  // over the undefined instruction; if it accepts, TransferEnds takes the abort.
  if (ARMword abort = CoproAddressCheck(state, address, store))
    state->Aborted = abort;
  unsigned answer = BusyWait(state, call(CP_FIRST, false), call);
  if (answer == CP_INTERRUPT)
    return false;
  if (answer == CP_CANT) {
    if (state->Aborted == 0)
      Vems_UndefInstr(state, instr);
    else
      TakePendingAbort(state);
    return false;
  }
  return true;
}

// The program-counter advance and the base write-back before the data words.
void TransferStarts(Vems_State *state, ARMword instr) {
  CoproAdvance(state);
  // Bit 21 asks for write-back. It happens before the data phase, so an abort taken at the end
  // finds the base register already updated.
  if (bit(instr, 21))
    state->Reg[RnField(instr)] = state->Base;
}

void TransferEnds(Vems_State *state) {
  if (state->abortSig || state->Aborted)
    TakePendingAbort(state);
}

}  // namespace

void Vems_LDC(Vems_State *state, ARMword instr, ARMword address) {
  unsigned cp = bits(instr, 8, 11);
  auto call = [&](unsigned type, bool) { return state->LDC[cp](state, type, instr, 0); };
  if (!TransferAccepted(state, instr, address, false, call))
    return;
  state->LDC[cp](state, CP_TRANSFER, instr, 0);
  ARMword word = Vems_LoadWordN(state, address);
  TransferStarts(state, instr);
  // The coprocessor sets the length: each CP_INC asks for one more word, so one CP_INC followed by
  // another answer means two words loaded.
  while (state->LDC[cp](state, CP_DATA, instr, word) == CP_INC) {
    address += 4;
    word = Vems_LoadWordN(state, address);
  }
  TransferEnds(state);
}

void Vems_STC(Vems_State *state, ARMword instr, ARMword address) {
  unsigned cp = bits(instr, 8, 11);
  ARMword word = 0;
  auto call = [&](unsigned type, bool) { return state->STC[cp](state, type, instr, &word); };
  if (!TransferAccepted(state, instr, address, true, call))
    return;
  if (ARMword abort = CoproAddressCheck(state, address, true))
    state->Aborted = abort;
  state->STC[cp](state, CP_TRANSFER, instr, &word);
  TransferStarts(state, instr);
  unsigned answer;
  // The coprocessor fills `word` before each store, and the word that comes with its last answer
  // is stored too, so at least one is written.
  do {
    answer = state->STC[cp](state, CP_DATA, instr, &word);
    Vems_StoreWordN(state, address, word);
    address += 4;
  } while (answer == CP_INC);
  TransferEnds(state);
}

void Vems_MCR(Vems_State *state, ARMword instr, ARMword value) {
  unsigned cp = bits(instr, 8, 11);
  if (Vems_CoproGateRefuses(state, cp))
    return Vems_UndefInstr(state, instr);
  auto call = [&](unsigned type, bool abandon) {
    return state->MCR[cp](state, type, instr, abandon ? 0 : value);
  };
  unsigned answer = BusyWait(state, call(CP_FIRST, false), call);
  if (answer == CP_INTERRUPT)
    return;
  if (answer == CP_CANT)
    return Vems_UndefInstr(state, instr);
  CoproAdvance(state);
  Vems_Ccycles(state, 1, 0);
}

// Answers through `done` whether the coprocessor delivered a value.
static ARMword CoproRead(Vems_State *state, ARMword instr, bool *done) {
  *done = false;
  unsigned cp = bits(instr, 8, 11);
  if (Vems_CoproGateRefuses(state, cp)) {
    Vems_UndefInstr(state, instr);
    return 0;
  }
  ARMword value = 0;
  auto call = [&](unsigned type, bool abandon) {
    // An abandoned call passes a null pointer, so the coprocessor's function must not write a
    // value on CP_INTERRUPT.
    return state->MRC[cp](state, type, instr, abandon ? nullptr : &value);
  };
  unsigned answer = BusyWait(state, call(CP_FIRST, false), call);
  if (answer == CP_INTERRUPT)
    return 0;
  if (answer == CP_CANT) {
    Vems_UndefInstr(state, instr);
    return 0;
  }
  CoproAdvance(state);
  Vems_Ccycles(state, 1, 0);
  // A read costs one internal cycle more than Vems_MCR.
  Vems_Icycles(state, 1, 0);
  *done = true;
  return value;
}

ARMword Vems_MRC(Vems_State *state, ARMword instr) {
  bool done;
  ARMword value = CoproRead(state, instr, &done);
  // A failed read leaves registers and flags to the exception entry. The 0 answered cannot be told
  // from a value of 0.
  if (!done)
    return 0;
  unsigned rd = RdField(instr);
  // Register 15 as destination means the flags: the top bits of the value go there and the program
  // counter is not written.
  if (rd == 15) {
    SetFlagsFromTop(state, value);
  } else {
    state->Reg[rd] = value;
  }
  return value;
}

void Vems_CDP(Vems_State *state, ARMword instr) {
  unsigned cp = bits(instr, 8, 11);
  if (Vems_CoproGateRefuses(state, cp))
    return Vems_UndefInstr(state, instr);
  auto call = [&](unsigned type, bool) { return state->CDP[cp](state, type, instr); };
  // Acceptance completes the operation: there is no data phase and no register to write.
  unsigned answer = BusyWait(state, call(CP_FIRST, false), call);
  if (answer == CP_INTERRUPT)
    return;
  if (answer == CP_CANT)
    return Vems_UndefInstr(state, instr);
  state->NextInstr |= NEXT_NONSEQ;
}

}  // namespace armsim
