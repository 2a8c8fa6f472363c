// Multiplies, the ARMv5 and ARMv5E words, the XScale accumulator and the
// ARMv6 media words.
#include "armtest.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

// One multiply: the instruction and the input registers and flags, then the registers, flags and
// internal cycles expected afterwards. Flags are packed as N 8, Z 4, C 2, V 1.
struct MulCase {
  const char *what;
  ARMword instr, r1, r2, r3, r4;
  unsigned nzcv_in;
  ARMword r0, r3_after, r4_after;
  unsigned nzcv;
  std::uint32_t icycles;
};

void CheckMultiply(const MulCase &c, unsigned mask) {
  StateOwner o(mask);
  // r0 starts with a recognisable value, so rows that write elsewhere can show it was left alone.
  // It is also the multiplicand in the first two rows, where destination and multiplicand are the
  // same register.
  o.s->Reg[0] = 0xD0;
  o.s->Reg[1] = c.r1;
  o.s->Reg[2] = c.r2;
  o.s->Reg[3] = c.r3;
  o.s->Reg[4] = c.r4;
  o.SetNzcv(c.nzcv_in);
  o.RunCode(0x8000, {c.instr});
  EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
  EXPECT_EQ(o.s->Reg[3], c.r3_after) << c.what;
  EXPECT_EQ(o.s->Reg[4], c.r4_after) << c.what;
  EXPECT_EQ(o.Nzcv(), c.nzcv) << c.what;
  // The count must match exactly. The refused rows expect 0, so the cycles of the other rows come
  // from the multiply alone.
  EXPECT_EQ(o.s->NumIcycles, c.icycles) << c.what;
}

TEST(Multiplies, ResultsFlagsAndCycles) {
  // Some rows traced: umlal adds 0x80000000 to 0x180000000, which gives 0x200000000, so r3 is 0
  // and r4 is 2. muls with C and V set turns 0x3 into 0xB by adding N. With equal destination and
  // multiplicand, mul gives 0 and mla just the addend. A long multiply with both halves in one
  // register writes nothing, but its S form still sets Z.
  const MulCase cases[] = {
      {"mul r0, r0, r1 gives 0", 0xE0000190, 5, 0, 0, 0, 0, 0, 0, 0, 0, 2},
      {"mla r0, r0, r1, r2 gives r2", 0xE0202190, 5, 9, 0, 0, 0, 9, 0, 0, 0, 2},
      {"mul r3, r1, r2 by 0x100", 0xE0030291, 7, 0x100, 0, 0, 0, 0xD0, 0x700, 0, 0, 5},
      {"muls r3, r1, r2 keeps C and V", 0xE0130291, 0x80000000, 1, 0, 0, 0x3, 0xD0, 0x80000000,
       0, 0xB, 1},
      {"muls zero", 0xE0130291, 0, 5, 0, 0, 0x0, 0xD0, 0, 0, 0x4, 2},
      {"mla r3, r1, r2, r4", 0xE0234291, 3, 4, 0, 10, 0, 0xD0, 22, 10, 0, 2},
      {"umull r3, r4, r1, r2", 0xE0843291, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0xD0, 1, 0xFFFFFFFE,
       0, 6},
      {"smull -1 * 1", 0xE0C43291, 0xFFFFFFFF, 1, 0, 0, 0, 0xD0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 3},
      {"smulls -1 * 1", 0xE0D43291, 0xFFFFFFFF, 1, 0, 0, 0x4, 0xD0, 0xFFFFFFFF, 0xFFFFFFFF, 0x8,
       3},
      {"umulls zero", 0xE0943291, 0, 0x12345, 7, 7, 0x8, 0xD0, 0, 0, 0x4, 3},
      {"umlal carries into the high word", 0xE0A43291, 1, 0x80000000, 0x80000000, 1, 0, 0xD0, 0,
       2, 0, 4},
      {"smlal", 0xE0E43291, 0xFFFFFFFE, 3, 10, 0, 0, 0xD0, 4, 0, 0, 4},
      {"smull of 0x80000000 counts the inverted magnitude", 0xE0C43291, 0x80000000, 1, 0, 0, 0,
       0xD0, 0x80000000, 0xFFFFFFFF, 0, 6},
      {"umull r0, r0, r1, r2 is refused", 0xE0800291, 2, 3, 0, 0, 0, 0xD0, 0, 0, 0, 0},
      {"umulls r0, r0, r1, r2 is refused", 0xE0900291, 2, 3, 0, 0, 0x8, 0xD0, 0, 0, 0x4, 0},
  };
  for (const MulCase &c : cases)
    CheckMultiply(c, armtest::MASK_V4T);
}

TEST(ArmV5, ClzBxBlx) {
  struct Case { ARMword r1, r0; };
  // The highest set bit of 0x00010000 is bit 16, so 31 - 16 = 15 zeros precede it. Zero input
  // gives 32.
  for (Case c : {Case{1, 31}, {0x80000000, 0}, {0, 32}, {0x00010000, 15}}) {
    StateOwner o(armtest::MASK_V5TE);
    o.s->Reg[1] = c.r1;
    o.RunCode(0x8000, {0xE16F0F11});  // clz r0, r1
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.r1;
  }
  StateOwner bx(armtest::MASK_V4T);
  bx.s->Reg[1] = 0x9000;
  bx.Put(0x9000, {armtest::BREAKPOINT});
  bx.RunCode(0x8000, {0xE12FFF11});  // bx r1
  EXPECT_EQ(bx.s->EndCondition, END_BREAKPOINT);
  // The bx and the breakpoint at its target make two; a branch that was not taken would run into
  // the breakpoint after the code instead.
  EXPECT_EQ(bx.s->NumInstrs, 2u);

  StateOwner blx(armtest::MASK_V5TE);
  // Bit 0 of the target selects Thumb and is not part of the address, so execution continues at
  // 0x9000.
  blx.s->Reg[1] = 0x9001;
  blx.Put(0x9000, {0xDF18DF18});  // Thumb breakpoint
  blx.RunCode(0x8000, {0xE12FFF31});  // blx r1
  EXPECT_EQ(blx.s->Reg[14], 0x8004u);
  EXPECT_EQ(blx.s->TFlag, 1u);
  EXPECT_EQ(blx.s->EndCondition, END_BREAKPOINT);
}

TEST(ArmV5, BlxWithAnImmediateEntersThumb) {
  StateOwner o(armtest::MASK_V5TE);
  o.Put(0x9000, {0xDF18DF18});       // Thumb breakpoints at 0x9000 and 0x9002
  // The offset counts from the instruction's address plus 8: 0x8008 + 0x3FE * 4 = 0x9000, and the
  // H bit adds 2.
  o.RunCode(0x8000, {0xFB0003FE});  // blx 0x9002 (H set: +2)
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  EXPECT_EQ(o.s->TFlag, 1u);
}

TEST(ArmV5, BkptReportsABreakpointOrResumesAfterItself) {
  StateOwner report(armtest::MASK_V5TE);
  report.RunCode(0x8000, {0xE1200070, 0xE3A00001});  // bkpt; mov r0, #1
  EXPECT_EQ(report.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(report.s->Reg[0], 0u);

  StateOwner owned(armtest::MASK_V5TE);
  // This makes the BKPT resume instead of ending the run.
  SWI_vector_installed = 1;
  owned.s->Reg[0] = 0;
  owned.RunCode(0x8000, {0xE1200070, 0xE2800001, 0xE2800002});  // bkpt; add #1; add #2
  // Both adds must run to give 3. Resuming one instruction too late would leave 2.
  EXPECT_EQ(owned.s->Reg[0], 3u);
  EXPECT_EQ(owned.s->EndCondition, END_BREAKPOINT);
}

TEST(ArmV5, WordsOfArmv5AreOtherInstructionsBefore) {
  StateOwner o(armtest::MASK_V4T);
  o.s->Reg[1] = 1;
  o.RunCode(0x8000, {0xE16F0F11, 0xE1200070});  // clz r0, r1; bkpt: nothing on ARMv4
  EXPECT_EQ(o.s->Reg[0], 0u);
  // The clz word shares its upper opcode bits with a write to the SPSR, so this checks that it was
  // not taken for one.
  EXPECT_EQ(o.s->Spsr[SVCBANK], 0u);
  EXPECT_EQ(o.s->NumInstrs, 3u);
}

TEST(ArmV5E, SaturatingArithmeticSignedMultipliesAndQ) {
  struct Case {
    const char *what;
    ARMword instr, r1, r2, r3, r0;
    unsigned q;
  };
  // Q records saturation or overflow, and the result differs by kind: qadd clamps to 0x7FFFFFFF,
  // while smlabb wraps, 0x3FFF0001 + 0x7FFFFFFF = 0xBFFF0000. For qdadd the doubling of 0x40000000
  // alone saturates and sets Q. The smulw and smlaw forms drop the low 16 bits of the 48-bit
  // product.
  const Case cases[] = {
      {"qadd saturates", 0xE1020051, 0x7FFFFFFF, 1, 0, 0x7FFFFFFF, 1},
      {"qadd", 0xE1020051, 1, 1, 0, 2, 0},
      {"qsub saturates negative", 0xE1220051, 0x80000000, 1, 0, 0x80000000, 1},
      {"qdadd doubles with saturation", 0xE1420051, 0, 0x40000000, 0, 0x7FFFFFFF, 1},
      {"qdsub", 0xE1620051, 10, 3, 0, 4, 0},
      {"smultb", 0xE16002A1, 0x80000000, 2, 0, 0xFFFF0000, 0},
      {"smlabb sets Q on overflow", 0xE1003281, 0x7FFF, 0x7FFF, 0x7FFFFFFF, 0xBFFF0000, 1},
      {"smlabb", 0xE1003281, 0xFFFF, 2, 5, 3, 0},
      {"smulwt", 0xE12002E1, 0x00020000, 0x00030000, 0, 6, 0},
      {"smlawb", 0xE1203281, 0x00010000, 4, 0x100, 0x104, 0},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V5TE);
    o.s->Reg[1] = c.r1;
    o.s->Reg[2] = c.r2;
    o.s->Reg[3] = c.r3;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
    EXPECT_EQ(o.s->SFlag, c.q) << c.what;
    EXPECT_EQ(o.Nzcv(), 0u) << c.what;
  }
}

TEST(ArmV5E, QStaysSetAndSmlalxyAccumulates) {
  StateOwner o(armtest::MASK_V5TE);
  o.s->Reg[1] = 0x7FFFFFFF;
  o.s->Reg[2] = 1;
  o.s->Reg[3] = 0xFFFFFFFF;
  o.s->Reg[4] = 0;
  o.s->Reg[5] = 0x0000FFFF;  // bottom half -1
  o.s->Reg[6] = 0x00030000;  // top half 3
  // The first qadd saturates and sets Q; the second gives a plain 2 and must not clear it. smlalbt
  // then adds -1 * 3 = -3 to the 64-bit value 0x00000000FFFFFFFF, giving 0xFFFFFFFC with the high
  // word still 0.
  o.RunCode(0x8000, {
                        0xE1020051,  // qadd r0, r1, r2
                        0xE1027052,  // qadd r7, r2, r2
                        0xE14436C5,  // smlalbt r3, r4, r5, r6
                    });
  EXPECT_EQ(o.s->Reg[0], 0x7FFFFFFFu);
  EXPECT_EQ(o.s->Reg[7], 2u);
  EXPECT_EQ(o.s->SFlag, 1u);
  EXPECT_EQ(o.s->Reg[3], 0xFFFFFFFCu);
  EXPECT_EQ(o.s->Reg[4], 0u);
}

TEST(ArmV5E, TheSameWordsWithoutV5eAreOtherInstructions) {
  StateOwner o(armtest::MASK_V4T);
  o.s->Reg[1] = 0x7FFFFFFF;
  o.s->Reg[2] = 1;
  o.RunCode(0x8000, {0xE1020051});  // qadd r0, r1, r2: a word that does nothing on ARMv4
  // An executed qadd would have left 0x7FFFFFFF here and set Q.
  EXPECT_EQ(o.s->Reg[0], 0u);
  EXPECT_EQ(o.s->SFlag, 0u);
}

// ------------------------------------------------------------- XScale DSP

TEST(XScaleAccumulator, MarAndMraNeedXScaleAndAnOpenGate) {
  // Neither state runs the word: the first is not an XScale, and the second is one whose access
  // bits are still closed.
  for (unsigned mask : {armtest::MASK_V5TE, armtest::MASK_XSCALE}) {
    StateOwner o(mask);
    o.RunCode(0x8000, {0xEC421000});  // mar acc0, r1, r2
    EXPECT_EQ(o.s->EndCondition, 2u) << std::hex << mask;  // undefined
  }
  StateOwner stc(armtest::MASK_V4T);  // without ARMv5 the word is an STC
  stc.RunCode(0x8000, {0xEC421000});
  EXPECT_EQ(stc.s->EndCondition, 2u);
}

// ------------------------------------------------------------------ ARMv6

TEST(ArmV6, ExtendsAreExecuted) {
  struct Case { const char *what; ARMword instr, r1, r2, r0; };
  // uxth with ror #24 wraps around: 0xAABBCCDD becomes 0xBBCCDDAA, whose low half is 0xDDAA. sxtab
  // adds the extended byte, 10 + -1 = 9, and sxth ignores bit 16 of 0x18000.
  const Case cases[] = {
      {"sxtb r0, r1", 0xE6AF0071, 0x80, 0, 0xFFFFFF80},
      {"uxtb r0, r1, ror #8", 0xE6EF0471, 0x1234, 0, 0x12},
      {"sxtab r0, r2, r1", 0xE6A20071, 0xFF, 10, 9},
      {"uxth r0, r1, ror #24", 0xE6FF0C71, 0xAABBCCDD, 0, 0xDDAA},
      {"sxth r0, r1", 0xE6BF0071, 0x18000, 0, 0xFFFF8000},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_XSCALE);
    // A word that was skipped would leave this value in r0.
    o.s->Reg[0] = 0x5555;
    o.s->Reg[1] = c.r1;
    o.s->Reg[2] = c.r2;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
  }
}

TEST(ArmV6, OtherMediaWordsAreReportedAndUndefined) {
  struct Case { ARMword instr; const char *output; };
  // Each word is reported on standard output and then ends the run as undefined. The last one
  // produces two lines, the name of its group and then the unknown word itself.
  const Case cases[] = {
      {0xE6BF0F31, "Unhandled v6 insn: UNKNOWN: e6bf0f31\n"},  // rev
      {0xE6BF0FB1, "Unhandled v6 insn: rev\n"},                // rev16
      {0xE6FF0FB1, "Unhandled v6 insn: revsh\n"},
      {0xE6A70011, "Unhandled v6 insn: ssat\n"},
      {0xE6210F12, "Unhandled v6 insn: qadd/qsub\nUnhandled v6 insn: UNKNOWN: e6210f12\n"},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_XSCALE);
    // Capturing has to begin before the run, since the report is printed while the word executes.
    testing::internal::CaptureStdout();
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << std::hex << c.instr;
    EXPECT_EQ(o.s->EndCondition, 2u);
  }
  // Without the XScale mask the same word is still undefined, but nothing is printed.
  StateOwner v5(armtest::MASK_V5TE);
  testing::internal::CaptureStdout();
  v5.RunCode(0x8000, {0xE6BF0F31});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v5.s->EndCondition, 2u);
}

}  // namespace
