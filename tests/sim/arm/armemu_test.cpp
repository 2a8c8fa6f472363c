// The interpreter: the run loop, conditions, the barrel shifter, data
// processing flags, status-register moves, branches, SWIs, interrupts and
// the cycle and instruction counts.
#include "armtest.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

TEST(RunLoop, RunsUntilTheBreakpointSwi) {
  StateOwner o;
  // RunCode places the breakpoint SWI straight after the given words, here at 0x8008, and returns
  // the pc at which the run ended.
  ARMword pc = o.RunCode(0x8000, {
                                     0xE3A00005,  // mov r0, #5
                                     0xE2800003,  // add r0, r0, #3
                                 });
  EXPECT_EQ(o.s->Reg[0], 8u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Emulate, STOP);
  EXPECT_EQ(pc, 0x8008u);
  // The breakpoint SWI counts too: mov, add and SWI make three.
  EXPECT_EQ(o.s->NumInstrs, 3u);
}

TEST(RunLoop, ASingleStepExecutesOneInstruction) {
  StateOwner o;
  o.Put(0x8000, {0xE3A00005, 0xE3A00009});  // mov r0, #5; mov r0, #9
  o.s->Reg[15] = 0x8000;
  // A refill makes the first step fetch from Reg[15]. The step leaves NEXT_RESUME behind, so the
  // second call carries on with the next instruction without any set-up.
  o.s->NextInstr = NEXT_REFILL;
  EXPECT_EQ(Vems_DoInstr(o.s), 0x8004u);
  EXPECT_EQ(o.s->Reg[0], 5u);
  EXPECT_EQ(o.s->NumInstrs, 1u);
  EXPECT_EQ(o.s->Emulate, STOP);
  EXPECT_EQ(o.s->NextInstr, NEXT_RESUME);
  EXPECT_EQ(Vems_DoInstr(o.s), 0x8008u);
  EXPECT_EQ(o.s->Reg[0], 9u);
}

TEST(RunLoop, AStopRequestEndsARunThatNeverStops) {
  StateOwner o;
  o.Put(0x8000, {0xEAFFFFFE});  // b .
  // The request is already pending when the run starts, yet one branch still executes: the loop
  // notices it only after an instruction. EndCondition stays 0 because no SWI or exception ended
  // the run.
  stop_simulator = 1;
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->NumInstrs, 1u);
  EXPECT_EQ(o.s->EndCondition, 0u);
}

TEST(RunLoop, CountsCyclesOfFetchesShiftsAndRefills) {
  StateOwner o;
  o.s->Reg[2] = 1;
  o.RunCode(0x8000, {
                        0xE3A00001,  // mov r0, #1
                        0xE1A00211,  // mov r0, r1, lsl r2
                        0xEA000000,  // b 0x8010
                        0xE3A00063,  // mov r0, #99 (skipped)
                    });
  // The breakpoint is at 0x8010.
  EXPECT_EQ(o.s->NumNcycles, 2u);
  EXPECT_EQ(o.s->NumScycles, 6u);
  EXPECT_EQ(o.s->NumIcycles, 1u);
  // The skipped mov is fetched but not counted: two moves, the branch and the breakpoint make
  // four.
  EXPECT_EQ(o.s->NumInstrs, 4u);
}

TEST(RunLoop, AnIrqIsTakenBeforeThePipelinedInstruction) {
  StateOwner o(armtest::MASK_V5TE);
  // A breakpoint in the IRQ vector ends the run as soon as the exception is entered, before r14 or
  // the mode can change again.
  o.Put(0x18, {armtest::BREAKPOINT});
  o.Put(0x8000, {0xE3A00001});  // mov r0, #1
  // The request line is active low, so 0 means an IRQ is pending; Exception makes the loop look at
  // it.
  o.s->NirqSig = 0;
  o.s->Exception = 1;
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->Mode, IRQ32MODE);
  // The saved address is the interrupted instruction's plus 4, so a handler returning with subs
  // pc, lr, #4 comes back to 0x8000 and runs the mov that was held back.
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  EXPECT_EQ(o.s->Reg[0], 0u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST(RunLoop, AnMsrInto26BitModeContinuesInThe26BitLoop) {
  StateOwner o(armtest::MASK_V4T);
  o.RunCode(0x8000, {
                        0xE321F0C3,  // msr cpsr_c, #0xc3
                        0xE3A00007,  // mov r0, #7
                    });
  // The value 0xC3 has mode bits 00011, which is Supervisor in its 26-bit form, with IRQ and FIQ
  // masked. The mov after it must run exactly once across the change of loop, hence the count of
  // three.
  EXPECT_EQ(o.s->Mode, SVC26MODE);
  EXPECT_EQ(o.s->Reg[0], 7u);
  EXPECT_EQ(o.s->NumInstrs, 3u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST(RunLoop, AnUnservedSwiEntersTheSwiVector) {
  StateOwner o(armtest::MASK_V5TE);
  o.Put(0x08, {armtest::BREAKPOINT});
  o.RunCode(0x8000, {0xEF123456});  // swi 0x123456
  EXPECT_EQ(o.s->Mode, SVC32MODE);
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  // The saved status is the state's starting CPSR: 32-bit Supervisor mode with both interrupts
  // enabled.
  EXPECT_EQ(o.s->Spsr[SVCBANK], 0x13u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST(RunLoop, AnUnservedSwiWithAnEmptyVectorStops) {
  StateOwner o(armtest::MASK_V5TE);
  o.RunCode(0x8000, {0xEF000011});  // swi 0x11
  // An empty vector ends the run with a code for the exception: 3 for a SWI, 2 for an undefined
  // instruction. The pc is left at the vector itself.
  EXPECT_EQ(o.s->EndCondition, 3u);
  EXPECT_EQ(Vems_GetPC(o.s), 8u);
}

TEST(RunLoop, AStoreToAddress8MarksTheProgramsSwiVector) {
  StateOwner o(armtest::MASK_V5TE);
  o.s->Reg[1] = 8;
  o.RunCode(0x8000, {0xE5810000});  // str r0, [r1]
  EXPECT_EQ(SWI_vector_installed, 1);
}

// ---------------------------------------------------------------- conditions

TEST(Conditions, EachConditionTestsItsFlags) {
  // The nzcv field packs the flags as in the CPSR's top four bits: N is 8, Z is 4, C is 2 and V is
  // 1. So condition 0xA (GE) passes with 0x9, where N equals V, and fails with 0x8.
  struct Case { unsigned cond, nzcv; bool passes; };
  const Case cases[] = {
      {0x0, 0x4, true},  {0x0, 0x0, false}, {0x1, 0x4, false}, {0x1, 0x0, true},
      {0x2, 0x2, true},  {0x2, 0x0, false}, {0x3, 0x2, false}, {0x3, 0x0, true},
      {0x4, 0x8, true},  {0x4, 0x0, false}, {0x5, 0x8, false}, {0x5, 0x0, true},
      {0x6, 0x1, true},  {0x6, 0x0, false}, {0x7, 0x1, false}, {0x7, 0x0, true},
      {0x8, 0x2, true},  {0x8, 0x6, false}, {0x8, 0x0, false}, {0x9, 0x2, false},
      {0x9, 0x6, true},  {0x9, 0x0, true},  {0xA, 0x9, true},  {0xA, 0x8, false},
      {0xA, 0x0, true},  {0xA, 0x1, false}, {0xB, 0x9, false}, {0xB, 0x8, true},
      {0xB, 0x1, true},  {0xC, 0x0, true},  {0xC, 0x4, false}, {0xC, 0x9, true},
      {0xC, 0x8, false}, {0xD, 0x4, true},  {0xD, 0x0, false}, {0xD, 0x8, true},
      {0xD, 0x9, false}, {0xE, 0xF, true},  {0xE, 0x0, true},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V4T);
    o.SetNzcv(c.nzcv);
    // The condition goes into bits 28 to 31 of a mov r0, #1 whose own condition field is zero. A
    // failed condition leaves r0 at its initial 0.
    o.RunCode(0x8000, {(c.cond << 28) | 0x03A00001});  // mov<cond> r0, #1
    EXPECT_EQ(o.s->Reg[0], c.passes ? 1u : 0u) << "cond " << c.cond << " nzcv " << c.nzcv;
  }
}

// Before ARMv5 the word is skipped and the run reaches the breakpoint. On ARMv5 the same word
// raises an undefined instruction exception, while pld, which shares the condition field 15,
// passes as a hint.
TEST(Conditions, Condition15NeverRunsBeforeArmv5AndIsUndefinedAfter) {
  StateOwner v4(armtest::MASK_V4T);
  v4.RunCode(0x8000, {0xF3A00001});
  EXPECT_EQ(v4.s->Reg[0], 0u);
  EXPECT_EQ(v4.s->EndCondition, END_BREAKPOINT);

  StateOwner v5(armtest::MASK_V5TE);
  v5.RunCode(0x8000, {0xF5D1F000});  // pld [r1]
  EXPECT_EQ(v5.s->EndCondition, END_BREAKPOINT);
  StateOwner v5u(armtest::MASK_V5TE);
  v5u.RunCode(0x8000, {0xF3A00001});
  EXPECT_EQ(v5u.s->EndCondition, 2u);  // undefined instruction, empty vector
}

// ------------------------------------------------------------ barrel shifter

struct ShiftCase {
  // Each instr is a MOVS into r0, so r0 receives the shifter's result and C its carry out. For
  // shifts by a register, r1 is the value and r2 the amount.
  ARMword instr, r1, r2;
  // Where the shifter passes the old carry through, c_in must come back as c_out; rrx also moves
  // it into bit 31.
  unsigned c_in;
  ARMword result;
  unsigned c_out;
};

void CheckShift(const ShiftCase &c) {
  // A fresh state for each case keeps one shift's carry and registers from reaching the next.
  StateOwner o(armtest::MASK_V4T);
  o.s->Reg[1] = c.r1;
  o.s->Reg[2] = c.r2;
  o.s->CFlag = c.c_in;
  o.RunCode(0x8000, {c.instr});
  EXPECT_EQ(o.s->Reg[0], c.result) << std::hex << c.instr << " r1 " << c.r1 << " r2 " << c.r2;
  EXPECT_EQ(o.s->CFlag, c.c_out) << std::hex << c.instr << " r1 " << c.r1 << " r2 " << c.r2;
}

TEST(BarrelShifter, ImmediateShiftsAndTheirCarry) {
  // An immediate amount of 0 is special: for lsl it means no shift, for lsr and asr it means 32,
  // and for ror it means rrx. In the first rrx row, 2 with C set becomes 0x80000001, and the old
  // bit 0 gives C = 0.
  const ShiftCase cases[] = {
      {0xE1B00001, 0x80000001, 0, 1, 0x80000001, 1},  // movs r0, r1: C unchanged
      {0xE1B00081, 0x80000001, 0, 0, 0x00000002, 1},  // lsl #1
      {0xE1B00F81, 0x00000003, 0, 0, 0x80000000, 1},  // lsl #31
      {0xE1B000A1, 0x00000003, 0, 0, 0x00000001, 1},  // lsr #1
      {0xE1B00FA1, 0x80000000, 0, 1, 0x00000001, 0},  // lsr #31
      {0xE1B00021, 0x80000000, 0, 0, 0x00000000, 1},  // lsr #32
      {0xE1B000C1, 0x80000001, 0, 0, 0xC0000000, 1},  // asr #1
      {0xE1B00FC1, 0x40000000, 0, 0, 0x00000000, 1},  // asr #31
      {0xE1B00041, 0x80000000, 0, 0, 0xFFFFFFFF, 1},  // asr #32
      {0xE1B00041, 0x7FFFFFFF, 0, 1, 0x00000000, 0},  // asr #32
      {0xE1B000E1, 0x00000001, 0, 0, 0x80000000, 1},  // ror #1
      {0xE1B00FE1, 0x80000000, 0, 1, 0x00000001, 0},  // ror #31
      {0xE1B00061, 0x00000002, 0, 1, 0x80000001, 0},  // rrx
      {0xE1B00061, 0x00000001, 0, 0, 0x00000000, 1},  // rrx
  };
  for (const ShiftCase &c : cases)
    CheckShift(c);
}

TEST(BarrelShifter, RegisterShiftsAndTheirCarry) {
  constexpr ARMword LSL = 0xE1B00211, LSR = 0xE1B00231, ASR = 0xE1B00251, ROR = 0xE1B00271;
  // Only the low byte of r2 counts: 0x100 acts as 0 and leaves value and carry alone, while 0x120
  // acts as 32 and moves bit 0 of r1 into C. A rotation by a nonzero multiple of 32 keeps the
  // value but copies bit 31 into C, and 36 rotates as 4 does.
  const ShiftCase cases[] = {
      {LSL, 0x80000001, 0, 1, 0x80000001, 1},     {LSL, 0x10000000, 4, 0, 0x00000000, 1},
      {LSL, 0x00000001, 32, 0, 0x00000000, 1},    {LSL, 0xFFFFFFFF, 33, 1, 0x00000000, 0},
      {LSL, 0x00000005, 0x100, 0, 0x00000005, 0}, {LSL, 0x00000001, 0x120, 0, 0, 1},
      {LSR, 0x00000018, 4, 0, 0x00000001, 1},     {LSR, 0x80000000, 32, 0, 0x00000000, 1},
      {LSR, 0x80000000, 33, 1, 0x00000000, 0},    {LSR, 0x80000000, 0, 0, 0x80000000, 0},
      {ASR, 0x00000003, 1, 0, 0x00000001, 1},     {ASR, 0x7FFFFFFF, 32, 1, 0x00000000, 0},
      {ASR, 0x80000000, 40, 0, 0xFFFFFFFF, 1},    {ROR, 0x00000018, 4, 0, 0x80000001, 1},
      {ROR, 0x80000001, 32, 0, 0x80000001, 1},    {ROR, 0x7FFFFFFF, 64, 1, 0x7FFFFFFF, 0},
      {ROR, 0x00000018, 36, 0, 0x80000001, 1},    {ROR, 0x00000003, 0, 1, 0x00000003, 1},
  };
  for (const ShiftCase &c : cases)
    CheckShift(c);
}

// ---------------------------------------------------------- data processing

TEST(DataProcessing, FlagsOfEveryOpcode) {
  // The nzcv_in flags matter for two reasons: logical operations keep V, and also C when the
  // shifter makes no carry, while adc, sbc and rsc take C as an input.
  struct Case {
    const char *what;
    ARMword instr, r1, r2;
    unsigned nzcv_in;
    ARMword r0;
    unsigned nzcv;
  };
  // Preloaded into r0, so that tst, teq, cmp and cmn show that they write flags but no register.
  constexpr ARMword KEEP = 0xDEAD;
  // C after a subtraction means no borrow: 0 - 1 clears it, and sbcs 5 - 3 with C clear gives 1.
  // In the first row 0xFF rotated by 8 becomes 0xFF000000, whose bit 31 is the new C; the incoming
  // V survives, so the flags are 0xB.
  const Case cases[] = {
      {"ands imm rotated", 0xE21104FF, 0x80000000, 0, 0x1, 0x80000000, 0x9 | 0x2},
      {"ands imm unrotated", 0xE21100FF, 0x100, 0, 0x3, 0, 0x7},
      {"eors", 0xE0310002, 0xF0F0F0F0, 0xF0F0F0F0, 0x3, 0, 0x7},
      {"subs 0 - 1", 0xE0510002, 0, 1, 0x0, 0xFFFFFFFF, 0x8},
      {"subs overflow", 0xE0510002, 0x80000000, 1, 0x0, 0x7FFFFFFF, 0x3},
      {"rsbs", 0xE0710002, 1, 0, 0x0, 0xFFFFFFFF, 0x8},
      {"rsbs overflow", 0xE0710002, 1, 0x80000000, 0x0, 0x7FFFFFFF, 0x3},
      {"adds overflow", 0xE0910002, 0x7FFFFFFF, 1, 0x0, 0x80000000, 0x9},
      {"adds carry", 0xE0910002, 0xFFFFFFFF, 1, 0x0, 0, 0x6},
      {"adds imm", 0xE29104FF, 0x01000000, 0, 0x0, 0, 0x6},
      {"adcs carry in", 0xE0B10002, 0xFFFFFFFF, 0, 0x2, 0, 0x6},
      {"sbcs borrow in", 0xE0D10002, 5, 3, 0x0, 1, 0x2},
      {"sbcs 0 - 0 - 1", 0xE0D10002, 0, 0, 0x0, 0xFFFFFFFF, 0x8},
      {"rscs borrow in", 0xE0F10002, 0, 0, 0x0, 0xFFFFFFFF, 0x8},
      {"rscs", 0xE0F10002, 1, 5, 0x2, 4, 0x2},
      {"tst", 0xE1110002, 1, 2, 0x0, KEEP, 0x4},
      {"teq", 0xE1310002, 0x80000000, 0, 0x1, KEEP, 0x9},
      {"cmp equal", 0xE1510002, 7, 7, 0x8, KEEP, 0x6},
      {"cmn", 0xE1710002, 0xFFFFFFFF, 1, 0x0, KEEP, 0x6},
      {"cmn overflow", 0xE1710002, 0x80000000, 0x80000000, 0x0, KEEP, 0x7},
      {"orrs keeps C and V", 0xE1910002, 0, 0x80000000, 0x3, 0x80000000, 0xB},
      {"bics", 0xE1D10002, 0xFF, 0xFF, 0x0, 0, 0x4},
      {"mvns", 0xE1F00002, 0, 0, 0x0, 0xFFFFFFFF, 0x8},
      {"movs shifted keeps V", 0xE1B00081, 0x80000000, 0, 0x1, 0, 0x7},
      {"subs ignores the shifter carry", 0xE0510081, 0, 0x80000000, 0x0, 0, 0x6},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V4T);
    o.s->Reg[0] = KEEP;
    o.s->Reg[1] = c.r1;
    o.s->Reg[2] = c.r2;
    o.SetNzcv(c.nzcv_in);
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
    EXPECT_EQ(o.Nzcv(), c.nzcv) << c.what;
  }
}

TEST(DataProcessing, ProgramCounterReadsDependOnTheShiftKind) {
  struct Case { const char *what; ARMword instr; ARMword r0; };
  // The index registers are zero, so r0 shows the value read from r15. It is 8 ahead of the
  // instruction for an immediate operand and 12 ahead for a shift by a register, but the
  // flag-setting subs is expected to see 8.
  const Case cases[] = {
      {"add r0, pc, #0", 0xE28F0000, 0x8008},
      {"mov r0, pc, lsl r1", 0xE1A0011F, 0x800C},
      {"add r0, pc, r2, lsl r3", 0xE08F0312, 0x800C},
      {"subs r0, pc, r2, lsl r3", 0xE05F0312, 0x8008},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V4T);
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
  }
}

TEST(DataProcessing, MovsPcRestoresTheSavedStatusOnlyInABankedMode) {
  StateOwner irq(armtest::MASK_V4T);
  // The status must be set before Reg[14] is written, because the mode change switches in the IRQ
  // bank's own r14.
  Vems_SetCPSR(irq.s, 0xD2);
  // User mode with Z set: it differs from 0xD2 in both flags and mode, so the check sees the whole
  // word restored.
  irq.s->Spsr[IRQBANK] = 0x40000010;
  irq.s->Reg[14] = 0x9000;
  irq.Put(0x9000, {armtest::BREAKPOINT});
  irq.Put(0x8000, {0xE1B0F00E});  // movs pc, lr
  irq.RunFrom(0x8000);
  EXPECT_EQ(Vems_GetCPSR(irq.s), 0x40000010u);
  EXPECT_EQ(irq.s->EndCondition, END_BREAKPOINT);

  StateOwner user(armtest::MASK_V4T);
  // User mode has no SPSR to restore from, so the same instruction is a plain jump and leaves the
  // CPSR as it was.
  Vems_SetCPSR(user.s, 0x10);
  user.s->Reg[14] = 0x9000;
  user.Put(0x9000, {armtest::BREAKPOINT});
  user.Put(0x8000, {0xE1B0F00E});
  user.RunFrom(0x8000);
  EXPECT_EQ(Vems_GetCPSR(user.s), 0x10u);
  EXPECT_EQ(user.s->EndCondition, END_BREAKPOINT);
}

TEST(DataProcessing, TeqWithPcDestinationRestoresTheSpsr) {
  StateOwner o(armtest::MASK_V4T);
  // The expected CPSR is this whole word, control byte included, and not the flags that r1 EOR r1
  // would give.
  o.s->Spsr[SVCBANK] = 0x600000D3;
  o.s->Reg[1] = 0x80000000;
  o.RunCode(0x8000, {0xE131F001});  // teqp r1, r1
  EXPECT_EQ(Vems_GetCPSR(o.s), 0x600000D3u);
}

// ------------------------------------------------------ status-register moves

TEST(StatusMoves, MsrAndMrsFollowModeAndFormRules) {
  struct Case {
    const char *what;
    ARMword cpsr, instr, r0, cpsr_after, r0_after;
  };
  // User mode can change the flags but not the control byte. In Supervisor mode the immediate form
  // may set T, so 0x30 arrives whole, whereas the register form drops that bit and gives 0x10. An
  // mrs leaves out bit 8 but keeps bit 27, and in User mode reading the SPSR yields the CPSR.
  const Case cases[] = {
      {"msr cpsr_c, r0 in User", 0x10, 0xE121F000, 0x13, 0x10, 0x13},
      {"msr cpsr_f, #0xf0000000 in User", 0x10, 0xE328F20F, 0, 0xF0000010, 0},
      {"msr cpsr_c, #0x30 in Supervisor", 0xD3, 0xE321F030, 0, 0x30, 0},
      {"msr cpsr_c, r0 = 0x30 in Supervisor", 0xD3, 0xE121F000, 0x30, 0x10, 0x30},
      {"mrs hides held bits", 0x080001D3, 0xE10F0000, 0, 0x080001D3, 0x080000D3},
      {"mrs spsr in User", 0x60000010, 0xE14F0000, 0, 0x60000010, 0x60000010},
      {"msr with Rd not 15 does nothing", 0xD3, 0xE1210000, 0x10, 0xD3, 0x10},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V5TE);
    Vems_SetCPSR(o.s, c.cpsr);
    o.s->Reg[0] = c.r0;
    o.Put(0x8000, {c.instr});
    o.s->Reg[15] = 0x8000;
    // A single step shows the CPSR straight after the instruction, with no following word decoded
    // under the new mode or T bit.
    o.s->NextInstr = NEXT_REFILL;
    Vems_DoInstr(o.s);
    EXPECT_EQ(Vems_GetCPSR(o.s), c.cpsr_after) << c.what;
    EXPECT_EQ(o.s->Reg[0], c.r0_after) << c.what;
  }
}

TEST(StatusMoves, MsrSpsrWritesTheCurrentBanksSpsr) {
  StateOwner o(armtest::MASK_V5TE);
  Vems_SetCPSR(o.s, 0xD2);
  o.s->Reg[0] = 0x12345678;
  o.RunCode(0x8000, {0xE169F000});  // msr spsr_fc, r0
  // The f and c fields select only the top and bottom bytes, so 0x12 and 0x78 are written and the
  // middle bytes keep their zeros.
  EXPECT_EQ(o.s->Spsr[IRQBANK], 0x12000078u);
}

// An MSR that sets T refills nothing: the words already in the pipeline
// run as Thumb code, their first halfwords (at 0x8008, then 0x800C).
TEST(StatusMoves, MsrSettingTheThumbBitRunsThePipelineAsThumbCode) {
  StateOwner o(armtest::MASK_V5TE);
  Vems_SetCPSR(o.s, 0xD3);
  // On this little-endian state a word's first halfword is its low half, so 0xDF182107 starts with
  // the movs and 0xDF18DF18 with a swi.
  o.Put(0x8000, {
                    0xE3A00005,  // mov r0, #5
                    0xE321F033,  // msr cpsr_c, #0x33
                    0xDF182107,  // movs r1, #7; swi 0x18
                    0xDF18DF18,  // swi 0x18; swi 0x18
                    armtest::BREAKPOINT,  // where the words would lead as ARM code
                });
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->TFlag, 1u);
  EXPECT_EQ(o.s->Reg[0], 5u);
  EXPECT_EQ(o.s->Reg[1], 7u);
  // The mov, the msr, the Thumb movs and the Thumb swi 0x18 that acts as the breakpoint.
  EXPECT_EQ(o.s->NumInstrs, 4u);
}

// ---------------------------------------------------------------- branches

TEST(Branches, BranchAndLinkSetsTheReturnAddress) {
  StateOwner o(armtest::MASK_V4T);
  // Offsets count words from the instruction's address plus 8, so 2 leads to 0x8008 + 8 = 0x8010.
  o.Put(0x8000, {0xEB000002});  // bl 0x8010
  o.Put(0x8010, {armtest::BREAKPOINT});
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->NumInstrs, 2u);
  StateOwner back(armtest::MASK_V4T);
  // The offset field 0xFFFFFB is -5 words: 0x800C + 8 - 20 = 0x8000, which checks the sign
  // extension.
  back.Put(0x8000, {armtest::BREAKPOINT, 0, 0, 0xEAFFFFFB});  // b 0x8000 from 0x800c
  back.RunFrom(0x800C);
  EXPECT_EQ(back.s->NumInstrs, 2u);
  EXPECT_EQ(back.s->EndCondition, END_BREAKPOINT);
}

}  // namespace

namespace {

// The XScale clock through CP14's write slot: register 1 the count, then
// register 0 the control (enabling starts the count from now).  CP13
// register 0 lets both interrupts through, as a program sets it.
void SetClock(StateOwner &o, ARMword control, ARMword count, bool interrupts = true) {
  // The count goes in first, while the clock is not yet enabled, so that the enabling write starts
  // it from this value.
  o.s->CPWrite[14](o.s, 1, count);
  o.s->CPWrite[14](o.s, 0, control);
  if (interrupts)
    o.s->CPWrite[13](o.s, 0, 3);
}

ARMword ClockRegister(StateOwner &o, unsigned reg) {
  ARMword value = 0;
  o.s->CPRead[14](o.s, reg, &value);
  return value;
}

// The word is mov r0, r0, which changes no register or flag and costs one cycle, so n of them only
// let time pass.
std::vector<ARMword> Movs(unsigned n) { return std::vector<ARMword>(n, 0xE1A00000); }  // nop

// Serves code whose length is known only at run time. The breakpoint follows the last word: 200
// words put it at 0x8000 + 800 = 0x8320.
void RunWords(StateOwner &o, const std::vector<ARMword> &code) {
  for (unsigned i = 0; i < code.size(); i++)
    o.Put(0x8000 + 4 * i, {code[i]});
  o.Put(0x8000 + 4 * static_cast<ARMword>(code.size()), {armtest::BREAKPOINT});
  o.RunFrom(0x8000);
}

TEST(XScaleClock, CountsEveryCycleOrEverySixtyFourth) {
  StateOwner every;
  SetClock(every, 0x1, 0);
  RunWords(every, Movs(200));
  // The breakpoint's turn is the last to count; its SWI adds no cycle.  No
  // step wraps the count, so none writes register 0 back.
  EXPECT_EQ(ClockRegister(every, 1), Vems_Time(every.s));
  EXPECT_EQ(ClockRegister(every, 0), 0x1u);

  StateOwner divided;
  // Bit 3 of the control value selects one count per 64 cycles. The 200 moves and the first refill
  // take 203 cycles, so the count is 3.
  SetClock(divided, 0x9, 0);
  RunWords(divided, Movs(200));
  EXPECT_EQ(ClockRegister(divided, 1), Vems_Time(divided.s) / 64);
  EXPECT_EQ(ClockRegister(divided, 0), 0x9u);
  // The cycles not yet making up a full 64 are held here, 11 in this run, and must not be lost
  // between steps.
  EXPECT_EQ(divided.s->CP14R0_CCD, Vems_Time(divided.s) % 64);
}

TEST(XScaleClock, AnOverflowWithItsInterruptEnabledEntersIrq) {
  StateOwner o;
  o.Put(0x18, {armtest::BREAKPOINT});
  // The control value 0x41 enables the clock and its overflow interrupt. Starting at the top
  // value, the count wraps during the very first refill.
  SetClock(o, 0x41, 0xFFFFFFFF);
  RunWords(o, Movs(4));
  EXPECT_EQ(o.s->Mode, IRQ32MODE);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  // Bit 10, 0x400, joins the 0x41 that was written.
  EXPECT_EQ(ClockRegister(o, 0), 0x441u) << "the wrap sets the overflow flag";
}

TEST(XScaleClock, TheInstructionAtAnOverflowInterruptWaitsForTheHandlersReturn) {
  struct Case { const char *what; ARMword count, cycles_before, count_after; };
  // The second row starts 0x100 below the top and adds 0x1000 cycles plus two refills of three:
  // 0xFFFFFF00 + 0x1006 wraps to 0xF06. In the first row, 0xFFFFFFFF + 6 gives 5.
  const Case cases[] = {
      {"one cycle past the top", 0xFFFFFFFF, 0, 5},
      {"a long gap wraps the count once", 0xFFFFFF00, 0x1000, 0xF06},
  };
  for (const Case &c : cases) {
    StateOwner o;
    o.Put(0x18, {armtest::BREAKPOINT});
    SetClock(o, 0x41, c.count);
    // Raised after the clock was enabled, so the clock sees these cycles as time that has passed
    // since then.
    o.s->NumIcycles = c.cycles_before;
    // Each refill (at 0x8000, then at the vector) counts three cycles.
    RunWords(o, std::vector<ARMword>(4, 0xE2800001));  // add r0, r0, #1
    EXPECT_EQ(o.s->Mode, IRQ32MODE) << c.what;
    // A result of 1 here would mean the add ran before the interrupt and would run again when the
    // handler returns.
    EXPECT_EQ(o.s->Reg[0], 0u) << c.what;  // runs once, after SUBS pc, lr, #4
    EXPECT_EQ(o.s->Reg[14], 0x8004u) << c.what;
    EXPECT_EQ(ClockRegister(o, 1), c.count_after) << c.what;
  }
}

TEST(XScaleClock, AnOverflowInterruptThatCp13DisablesLetsTheInstructionRun) {
  StateOwner o;
  o.Put(0x18, {armtest::BREAKPOINT});
  // Without the CP13 write the overflow still occurs but is not delivered, so all four adds run
  // and the mode stays Supervisor.
  SetClock(o, 0x41, 0xFFFFFFFF, false);
  RunWords(o, std::vector<ARMword>(4, 0xE2800001));  // add r0, r0, #1
  EXPECT_EQ(o.s->Mode, SVC32MODE);
  EXPECT_EQ(o.s->Reg[0], 4u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST(Breakpoints, ThumbBkptResumesAtTheNextHalfword) {
  StateOwner o(armtest::MASK_V5TE);
  // Set directly, as no program here stores to address 8; swi 0x18 must still end the run as the
  // breakpoint.
  SWI_vector_installed = 1;
  // bkpt; adds r0, #1; adds r0, #2; swi 0x18 (the breakpoint)
  o.Put(0x9000, {0x3001BE00, 0xDF183002});
  // Supervisor mode with the T bit set, so the refill at 0x9000 fetches Thumb halfwords.
  Vems_SetCPSR(o.s, 0x33);
  o.RunFrom(0x9000);
  // The sum 1 + 2 shows that neither add is skipped: resuming a whole word after the bkpt would
  // lose the first and give 2.
  EXPECT_EQ(o.s->Reg[0], 3u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

}  // namespace
