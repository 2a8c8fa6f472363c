// Modes and banks, the status registers, exception entry and the timed
// events.
#include "armtest.h"

#include <vector>

namespace {

using namespace armsim;

// Gives r0 to r14 values that name their register, so a later check shows which set a value came
// from: 0x10D is r13 of the set numbered from 0x100. R15 is left alone.
void NumberRegisters(Vems_State *s, ARMword base) {
  for (unsigned r = 0; r < 15; r++)
    s->Reg[r] = base + r;
}

TEST(Banks, FiqKeepsR8ToR14AndTheOthersR13R14) {
  armtest::StateOwner o;
  Vems_State *s = o.s;
  NumberRegisters(s, 0x100);  // Supervisor
  Vems_SetCPSR(s, 0xD1);      // FIQ
  NumberRegisters(s, 0x200);
  // Entering FIQ parks the outgoing r8 to r12 in the user bank, which the other modes share, while
  // r13 and r14 go to Supervisor's own bank.
  EXPECT_EQ(s->RegBank[USERBANK][8], 0x108u);
  EXPECT_EQ(s->RegBank[SVCBANK][13], 0x10Du);
  EXPECT_EQ(s->RegBank[SVCBANK][14], 0x10Eu);
  Vems_SetCPSR(s, 0xD0);  // User
  EXPECT_EQ(s->Reg[8], 0x108u);
  EXPECT_EQ(s->Reg[12], 0x10Cu);
  EXPECT_EQ(s->Reg[13], 0u);  // the user bank's own
  // r7 has no banked copy, so the value written under FIQ survives the switch.
  EXPECT_EQ(s->Reg[7], 0x207u);
  EXPECT_EQ(s->RegBank[FIQBANK][8], 0x208u);
  EXPECT_EQ(s->RegBank[FIQBANK][14], 0x20Eu);
  s->Reg[13] = 0x3333;
  Vems_SetCPSR(s, 0xDF);  // System shares the user bank: nothing moves
  EXPECT_EQ(s->Reg[13], 0x3333u);
  EXPECT_EQ(s->Bank, USERBANK);
}

TEST(Banks, RegistersOfAnotherModeComeFromItsBank) {
  armtest::StateOwner o;  // Supervisor
  Vems_State *s = o.s;
  NumberRegisters(s, 0x100);
  s->RegBank[FIQBANK][8] = 0xF08;
  s->RegBank[FIQBANK][13] = 0xF0D;
  s->RegBank[USERBANK][13] = 0x00D;
  s->RegBank[IRQBANK][14] = 0x20E;
  // Registers that a mode does not bank come from the live set: IRQ banks only r13 and r14, so its
  // r9 reads 0x109, and FIQ's r3 reads 0x103. System reads the user bank's r13.
  struct Case { ARMword mode; unsigned reg; ARMword value; };
  for (Case c : {Case{0x13, 0, 0x100}, {0x11, 8, 0xF08}, {0x11, 13, 0xF0D}, {0x11, 3, 0x103},
                 {0x10, 8, 0x108}, {0x10, 13, 0x00D}, {0x12, 14, 0x20E}, {0x12, 9, 0x109},
                 {0x1F, 13, 0x00D}, {0x11, 15, s->Reg[15]}})
    EXPECT_EQ(Vems_GetReg(s, c.mode, c.reg), c.value) << std::hex << c.mode << " r" << c.reg;
  Vems_SetCPSR(s, 0xD1);  // from FIQ, the other modes' r8-r12 are in bank 0
  EXPECT_EQ(Vems_GetReg(s, 0x13, 8), 0x108u);
  EXPECT_EQ(Vems_GetReg(s, 0x13, 13), 0x10Du);
  Vems_SetReg(s, 0x10, 9, 0x999);
  EXPECT_EQ(s->RegBank[USERBANK][9], 0x999u);
  EXPECT_EQ(s->Reg[9], 0u);  // FIQ's own r9 is untouched
  Vems_SetReg(s, 0x11, 9, 0x555);
  EXPECT_EQ(s->Reg[9], 0x555u);
}

TEST(StatusRegisters, CpsrSplitsIntoFlagsAndAssemblesBack) {
  armtest::StateOwner o;
  // 0xF8 in the top byte is N, Z, C, V and Q; 0xF3 at the bottom is I, F and T over mode 0x13.
  // Each part lives in its own field, so the Cpsr field itself is left 0.
  Vems_SetCPSR(o.s, 0xF80000F3);
  EXPECT_EQ(o.Nzcv(), 0xFu);
  EXPECT_EQ(o.s->SFlag, 1u);
  EXPECT_EQ(o.s->IFFlags, 3u);
  EXPECT_EQ(o.s->TFlag, 1u);
  EXPECT_EQ(o.s->Cpsr, 0u);
  EXPECT_EQ(Vems_GetCPSR(o.s), 0xF80000F3u);
  Vems_SetCPSR(o.s, 0x10);
  EXPECT_EQ(o.s->Mode, USER32MODE);
}

TEST(StatusRegisters, A26BitModeCarriesThePsrInR15WithoutQ) {
  armtest::StateOwner o(0x1);
  o.s->Reg[15] = 0x8000;
  Vems_SetCPSR(o.s, 0xF8000053);  // flags, Q, F, Supervisor; I clear
  EXPECT_EQ(o.s->Mode, SVC26MODE);
  EXPECT_EQ(o.s->SFlag, 1u);
  EXPECT_EQ(o.s->Reg[15], 0xF4008003u);  // bit 27 is I there, not Q
  EXPECT_EQ(Vems_GetR15(o.s), 0xF4008003u);
  EXPECT_EQ(Vems_GetPC(o.s), 0x8000u);
}

TEST(StatusRegisters, ChangingBetween26And32BitModesAsksForTheOtherLoop) {
  armtest::StateOwner o;
  o.s->Reg[15] = 0x8000;
  o.s->Emulate = RUN;
  Vems_SetCPSR(o.s, 0xD3);
  EXPECT_EQ(o.s->Emulate, RUN);
  Vems_SetCPSR(o.s, 0xD3 & ~0x10u);
  EXPECT_EQ(o.s->Emulate, CHANGEMODE);
  EXPECT_EQ(o.s->Reg[15], 0x0C008003u);
  o.s->Emulate = RUN;
  Vems_SetCPSR(o.s, 0x13);
  EXPECT_EQ(o.s->Emulate, CHANGEMODE);
  EXPECT_EQ(o.s->Reg[15], 0x8000u);
}

TEST(StatusRegisters, FieldMaskedWritesRespectUserMode) {
  struct Case { ARMword mode, fields, value, expect; };
  // Field bit 0 selects the control byte and bit 3 the flags, shifted to bits 16 and 19 as in an
  // MSR instruction. User mode may change its flags but not its control byte, so 0x13 written
  // there leaves 0x10.
  for (Case c : {Case{0x13, 0x1, 0x10, 0x10}, {0x13, 0x8, 0xF0000000, 0xF00000D3},
                 {0x10, 0x1, 0x13, 0x10}, {0x10, 0x8, 0x80000000, 0x80000010},
                 {0x13, 0xF, 0x600000D2, 0x600000D2}}) {
    armtest::StateOwner o;
    Vems_SetCPSR(o.s, c.mode == 0x13 ? 0xD3 : 0x10);
    Vems_FixCPSR(o.s, c.fields << 16, c.value);
    EXPECT_EQ(Vems_GetCPSR(o.s), c.expect) << std::hex << c.mode << " " << c.fields;
  }
}

TEST(StatusRegisters, SpsrOfModesWithoutOneIsTheCpsr) {
  armtest::StateOwner o;
  Vems_SetCPSR(o.s, 0x30);  // User, Thumb
  EXPECT_EQ(Vems_GetSPSR(o.s, 0x10), 0x30u);
  // User mode has no saved status, so both writes must be dropped without landing in some other
  // mode's slot.
  Vems_SetSPSR(o.s, 0x10, 0x1234);
  Vems_FixSPSR(o.s, 0xF0000, 0x1234);
  for (ARMword spsr : o.s->Spsr)
    EXPECT_EQ(spsr, 0u);
  Vems_SetSPSR(o.s, 0x12, 0xABCD);
  EXPECT_EQ(o.s->Spsr[IRQBANK], 0xABCDu);
  EXPECT_EQ(Vems_GetSPSR(o.s, 0x12), 0xABCDu);
}

TEST(Helpers, NthRegisterAndAlign) {
  // Counts set bits from bit 0 upwards, starting at 0: 0b1010 holds registers 1 and 3.
  EXPECT_EQ(Vems_NthReg(0b1010, 0), 1u);
  EXPECT_EQ(Vems_NthReg(0b1010, 1), 3u);
  EXPECT_EQ(Vems_NthReg(0x8000, 0), 15u);
  // The low two address bits rotate the word right by 8 bits each, so address 2 rotates by 16 and
  // address 4 not at all.
  EXPECT_EQ(Vems_Align(nullptr, 2, 0x11223344), 0x33441122u);
  EXPECT_EQ(Vems_Align(nullptr, 4, 0x11223344), 0x11223344u);
  EXPECT_EQ(Vems_Align(nullptr, 1, 0x11223344), 0x44112233u);
}

// ---------------------------------------------------------------- exceptions

struct EntryCase {
  ARMword vector, mode, lr_arm, lr_thumb, ifflags;
  unsigned end_condition;
};

// The links follow from R15 at entry. An undefined instruction or SWI links to the next
// instruction, 0x8008 - 4 or 0x8004 - 2, while a data abort gives 0x8008 in both states. Reset and
// FIQ mask both interrupts (3), the rest only IRQ (2).
constexpr EntryCase kEntries[] = {
    {0x00, 0x13, 0x8008, 0x8004, 3, 1}, {0x04, 0x1B, 0x8004, 0x8002, 2, 2},
    {0x08, 0x13, 0x8004, 0x8002, 2, 3}, {0x0C, 0x17, 0x8004, 0x8004, 2, 4},
    {0x10, 0x17, 0x8008, 0x8008, 2, 5}, {0x14, 0x03, 0x8004, 0x8002, 2, 6},
    {0x18, 0x12, 0x8004, 0x8004, 2, 7}, {0x1C, 0x11, 0x8004, 0x8004, 3, 8},
};

TEST(Exceptions, EveryVectorEntersItsModeWithLinkAndSavedStatus) {
  for (bool thumb : {false, true}) {
    for (const EntryCase &c : kEntries) {
      armtest::StateOwner o(armtest::MASK_V5TE);
      Vems_State *s = o.s;
      Vems_SetCPSR(s, 0x80000010 | (thumb ? 0x20 : 0));  // User, N set
      // The instruction at 0x8000; R15 reads 8 (ARM) or 4 (Thumb) ahead.
      s->Reg[15] = thumb ? 0x8004 : 0x8008;
      // A branch to itself: any non-zero word will do, since a vector that reads 0 ends the run
      // instead.
      o.Put(c.vector, {0xEAFFFFFE});
      ARMword answer = Vems_Abort(s, c.vector);
      EXPECT_EQ(answer, 0xEAFFFFFEu);
      EXPECT_EQ(s->Mode, c.mode) << c.vector;
      ARMword expect_lr = thumb ? c.lr_thumb : c.lr_arm;
      EXPECT_EQ(s->Reg[14], expect_lr) << "vector " << c.vector << " thumb " << thumb;
      EXPECT_EQ(s->IFFlags, c.ifflags) << c.vector;
      EXPECT_EQ(s->TFlag, 0u);
      EXPECT_EQ(s->NFlag, 1u);
      if (c.mode != 0x03) {
        EXPECT_EQ(Vems_GetSPSR(s, c.mode), 0x80000010u | (thumb ? 0x20 : 0)) << c.vector;
      }
      EXPECT_EQ(Vems_GetPC(s), c.vector);
      EXPECT_EQ(s->EndCondition, 0u);
    }
  }
}

TEST(Exceptions, AnEmptyVectorStopsTheRunWithItsEndCondition) {
  for (const EntryCase &c : kEntries) {
    armtest::StateOwner o(armtest::MASK_V5TE);
    o.s->Reg[15] = 0x8008;
    o.s->Emulate = RUN;
    EXPECT_EQ(Vems_Abort(o.s, c.vector), 0u);
    EXPECT_EQ(o.s->EndCondition, c.end_condition);
    EXPECT_EQ(o.s->Emulate, STOP);
  }
}

TEST(Exceptions, A26BitOnlyProcessorLinksWithThePsr) {
  armtest::StateOwner o(0x1);
  Vems_State *s = o.s;
  Vems_SetCPSR(s, 0x28000000);  // User-26, C and Q set, I and F clear
  s->Reg[15] = 0x20008008;
  o.Put(0x08, {0xEAFFFFFE});
  Vems_Abort(s, VECTOR_SWI);
  EXPECT_EQ(s->Mode, SVC26MODE);
  EXPECT_EQ(s->Reg[14], 0x20008004u);
}

unsigned Cp13Read(Vems_State *, unsigned reg, ARMword *value) {
  *value = reg == 0 ? 0x1 : 0;  // FIQ enabled, IRQ disabled
  return 1;
}

TEST(Exceptions, AnXScaleInterruptDisabledInCp13IsNoRequest) {
  armtest::StateOwner o;
  Vems_State *s = o.s;
  s->CPRead[13] = Cp13Read;
  Vems_SetCPSR(s, 0x13);
  s->Reg[15] = 0x8008;
  s->NirqSig = 0;
  s->Exception = 1;
  EXPECT_EQ(IntPending(s), 0u);
  EXPECT_EQ(Vems_Abort(s, VECTOR_IRQ), 0u);
  EXPECT_EQ(s->Mode, SVC32MODE);
  EXPECT_EQ(s->Reg[15], 0x8008u);
  s->NfiqSig = 0;
  o.Put(0x1C, {0xEAFFFFFE});
  EXPECT_EQ(IntPending(s), 1u);
  EXPECT_EQ(s->Mode, FIQ32MODE);
}

TEST(Exceptions, PendingLinesAreTakenResetFirstThenFiqThenIrq) {
  struct Case { unsigned reset, fiq, irq; ARMword cpsr, mode; };
  for (Case c : {Case{1, 1, 0, 0x13, 0x12}, {1, 0, 0, 0x13, 0x11}, {0, 0, 0, 0x13, 0x13},
                 {1, 1, 0, 0x93, 0x13}, {1, 0, 0, 0x53, 0x12}}) {
    armtest::StateOwner o(armtest::MASK_V5TE);
    Vems_State *s = o.s;
    Vems_SetCPSR(s, c.cpsr);
    s->Reg[15] = 0x8008;
    o.Put(0, {0xEAFFFFFE, 0, 0, 0, 0, 0, 0xEAFFFFFE, 0xEAFFFFFE});
    s->NresetSig = c.reset;
    s->NfiqSig = c.fiq;
    s->NirqSig = c.irq;
    s->Exception = 1;
    IntPending(s);
    EXPECT_EQ(s->Mode, c.mode) << c.reset << c.fiq << c.irq << " " << std::hex << c.cpsr;
  }
}

// ---------------------------------------------------------------- events

std::vector<int> fired;
void EventA(Vems_State *) { fired.push_back(1); }
void EventB(Vems_State *) { fired.push_back(2); }
// Queues into the bucket that is running (the ring position moved by 1).
void EventRequeue(Vems_State *s) {
  fired.push_back(3);
  Vems_ScheduleEvent(s, EVENT_BUCKETS - 1, EventA);
}

void Advance(Vems_State *s, unsigned cycles) {
  // Event time is the sum of the cycle counters, so raising any one of them moves it on.
  s->NumIcycles += cycles;
  Vems_EnvokeEvent(s);
}

TEST(TimedEvents, AnEventRunsOnceItsDelayHasPassed) {
  fired.clear();
  armtest::StateOwner o;
  o.s->NumScycles = 5000;
  Vems_ScheduleEvent(o.s, 10, EventA);
  // Due at 5000 + 10 = 5010, which in a ring of 1024 buckets is 5010 - 4 * 1024 = 914.
  EXPECT_NE(o.s->EventPtr[914], nullptr);
  Advance(o.s, 9);
  EXPECT_TRUE(fired.empty());
  Advance(o.s, 1);
  EXPECT_EQ(fired, std::vector<int>{1});
  EXPECT_EQ(o.s->EventSet, 0u);
  EXPECT_EQ(o.s->EventPtr[914], nullptr);
}

TEST(TimedEvents, EventsOfOneBucketRunNewestFirst) {
  fired.clear();
  armtest::StateOwner o;
  Vems_ScheduleEvent(o.s, 5, EventA);
  Vems_ScheduleEvent(o.s, 5, EventB);
  EXPECT_EQ(o.s->EventSet, 2u);
  Advance(o.s, 5);
  EXPECT_EQ(fired, (std::vector<int>{2, 1}));
}

TEST(TimedEvents, LongDelaysNeverRunEarly) {
  // These delays reach or exceed one turn of the ring, so the bucket comes round before the event
  // is due: 5000 falls in bucket 904, passed at 904, 1928, 2952 and 3976 first.
  for (unsigned delay : {1024u, 1500u, 5000u}) {
    fired.clear();
    armtest::StateOwner o;
    Vems_ScheduleEvent(o.s, delay, EventA);
    for (unsigned t = 1; t < delay; t++)
      Advance(o.s, 1);
    EXPECT_TRUE(fired.empty()) << delay;
    Advance(o.s, 1);
    EXPECT_EQ(fired, std::vector<int>{1}) << delay;
  }
}

TEST(TimedEvents, ALongGapBetweenRunsVisitsEveryBucket) {
  fired.clear();
  armtest::StateOwner o;
  Vems_ScheduleEvent(o.s, 300, EventA);
  Vems_ScheduleEvent(o.s, 900, EventB);
  // The jump covers more than four turns of the ring, yet each event must run exactly once.
  Advance(o.s, 5000);
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_EQ(o.s->EventSet, 0u);
}

TEST(TimedEvents, AnEventQueuedByAnEventIsKept) {
  fired.clear();
  armtest::StateOwner o;
  Vems_ScheduleEvent(o.s, 0, EventRequeue);
  Advance(o.s, 1);
  EXPECT_EQ(fired, std::vector<int>{3});
  EXPECT_EQ(o.s->EventSet, 1u);
  // The clock stands at 1, so the requeued event is due at 1 + 1023 = 1024, bucket 0 again. This
  // step stops at 1023, one cycle short; a queue that emptied the bucket after running it would
  // have lost the event.
  Advance(o.s, EVENT_BUCKETS - 2);
  EXPECT_EQ(fired, std::vector<int>{3});
  Advance(o.s, 1);
  EXPECT_EQ(fired, (std::vector<int>{3, 1}));
  EXPECT_EQ(o.s->EventSet, 0u);
}

}  // namespace
