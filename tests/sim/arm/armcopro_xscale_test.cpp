// The XScale system coprocessors: reset values, access checks and write
// masks through the slots, and the core's XScale paths (memory check,
// breakpoints, clock counter, interrupt enables, accumulator) through runs.
#include "armtest.h"

#include <vector>

#include "copro_words.h"

namespace {

using namespace armsim;
using armtest::StateOwner;
using coprotest::Cdp;
using coprotest::Ldc;
using coprotest::Mcr;
using coprotest::Mrc;
using coprotest::Stc;

constexpr ARMword NOP = 0xE1A00000;
// The two mov words mark progress in a run: r5 or r6 holding 1 afterwards tells that execution
// went past the instruction under test.
constexpr ARMword MOV_R5_1 = 0xE3A05001;
constexpr ARMword MOV_R6_1 = 0xE3A06001;
// The EndCondition expected when a run meets an undefined instruction, as opposed to
// END_BREAKPOINT for one that reaches a breakpoint.
constexpr unsigned UNDEFINED_END = 2;

// Fixture around one XScale state. Read and Write call a coprocessor's MRC and MCR slots directly,
// so they see the slot's own access checks without executing an instruction, while Run goes
// through the core. CPWrite and CPRead are used where a test wants to reach a register without
// those checks. read_cp14_reg and read_cp15_reg take no state argument, which is why tests that
// build their own StateOwner can still inspect registers through them.
class XScale : public testing::Test {
 protected:
  XScale() : o(armtest::MASK_XSCALE) {}
  unsigned Read(unsigned cp, ARMword instr, ARMword *value) {
    return o.s->MRC[cp](o.s, CP_FIRST, instr, value);
  }
  ARMword Value(unsigned cp, ARMword instr) {
    // The odd start value makes a slot that reports CP_DONE without storing anything show up in
    // the caller's comparison.
    ARMword value = 0xDEAD;
    EXPECT_EQ(Read(cp, instr, &value), CP_DONE) << std::hex << instr;
    return value;
  }
  unsigned Write(unsigned cp, ARMword instr, ARMword value) {
    return o.s->MCR[cp](o.s, CP_FIRST, instr, value);
  }
  // CP15 register 14's debug registers by CRm, register 15 the access word.
  void Debug(unsigned crm, ARMword value) { EXPECT_EQ(Write(15, Mcr(15, 14, 0, crm), value), 0u); }
  void OpenCoprocessors(ARMword bits) { EXPECT_EQ(Write(15, Mcr(15, 15, 0, 1), bits), 0u); }
  // Bit 31 of CP14 register 10 is the global debug enable. Data and instruction breakpoints have
  // no effect until it is set, so tests set it after the breakpoint registers.
  void DebugEnable() { o.s->CPWrite[14](o.s, 10, 0x80000000); }
  void Control(ARMword value) { EXPECT_EQ(Write(15, Mcr(15, 1), value), 0u); }
  // Bits 2 to 4 of this register hold the method of entry: masked with 0x1C, 4 means an
  // instruction breakpoint, 8 a data breakpoint and 12 a BKPT.
  ARMword Dcsr() { return read_cp14_reg(10); }
  // Runs `code` at 0x8000 and the breakpoint after it.
  void Run(const std::vector<ARMword> &code) {
    // Words go to consecutive addresses: two words fill 0x8000 and 0x8004 and the breakpoint lands
    // at 0x8008, so straight code ends with END_BREAKPOINT.
    ARMword a = 0x8000;
    for (ARMword w : code)
      o.Put(a, {w}), a += 4;
    o.Put(a, {armtest::BREAKPOINT});
    o.RunFrom(0x8000);
  }
  StateOwner o;
};

// ------------------------------------------------------------- registers

TEST_F(XScale, AttachmentResetsEverythingButTheBreakpointRegisters) {
  // Each register gets a nonzero value first, since a zero read after the switch would otherwise
  // prove nothing about the reset. 0x06000000 lies within the bits that register 13 keeps.
  Debug(3, 0x3333);
  Debug(4, 0x104);
  Debug(8, 0x8888);
  Debug(9, 0x9999);
  Debug(0, 0x1000);
  Write(15, Mcr(15, 13), 0x06000000);
  o.s->CPWrite[14](o.s, 6, 5);
  // This must come before the CP13 write, because the CP13 slots refuse access while bit 13 is
  // clear.
  OpenCoprocessors(1u << 13);
  Write(13, Mcr(13, 8), 1);
  // Moving to a processor without the XScale coprocessors and back attaches them again, and that
  // attachment performs the reset checked below.
  Vems_SelectProcessor(o.s, armtest::MASK_V5TE);
  Vems_SelectProcessor(o.s, armtest::MASK_XSCALE);
  EXPECT_EQ(Value(15, Mrc(15, 0)), 0x69052000u);
  EXPECT_EQ(Value(15, Mrc(15, 0, 0, 0, 1)), 0x0B1AA1AAu);
  EXPECT_EQ(Value(15, Mrc(15, 1)), 0x78u);
  EXPECT_EQ(Value(15, Mrc(15, 13)), 0u);
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 0)), 0u) << "DBR0 is reset";
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 3)), 0x3333u);
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 4)), 0x104u);
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 8)), 0x8888u);
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 9)), 0x9999u);
  EXPECT_EQ(read_cp15_reg(15, 0, 1), 0u);
  EXPECT_EQ(read_cp14_reg(6), 0u);
  ARMword cp13 = 1;
  // The read slot is used because the reset has cleared access bit 13, so an MRC would be refused.
  // Starting from 1 shows that the slot really stored a 0.
  o.s->CPRead[13](o.s, 8, &cp13);
  EXPECT_EQ(cp13, 0u);
  // Or-ing the flags checks that all three are 0. The surviving breakpoint registers must not turn
  // the memory or instruction check back on by themselves.
  EXPECT_EQ(o.s->XScaleMemCheck | o.s->XScaleClockOn | o.s->XScaleIBreak, 0u);
}

// The fields run crn, crm, op2, op1, matching the order in which Mrc and Mcr take them once the
// register argument between crn and crm is left out.
struct AccessCase {
  unsigned crn, crm, op2, op1;
  bool allowed;
};

TEST_F(XScale, Cp15AccessFollowsItsTableAndUserModeIsRefused) {
  const AccessCase cases[] = {
      {0, 0, 0, 0, true},   {0, 0, 1, 0, true},   {0, 1, 0, 0, false},  {0, 0, 0, 1, false},
      {1, 0, 0, 0, true},   {1, 0, 1, 0, true},   {1, 2, 0, 0, false},  {2, 0, 0, 0, true},
      {2, 0, 1, 0, false},  {3, 0, 0, 0, true},   {3, 1, 0, 0, false},  {5, 0, 0, 0, true},
      {6, 0, 0, 0, true},   {6, 0, 2, 0, false},  {13, 0, 0, 0, true},  {13, 0, 1, 0, false},
      {4, 0, 0, 0, false},  {11, 0, 0, 0, false}, {12, 0, 0, 0, false}, {7, 5, 0, 0, true},
      {7, 6, 0, 0, true},   {7, 7, 0, 0, true},   {7, 10, 0, 0, false}, {7, 5, 1, 0, true},
      {7, 6, 1, 0, true},   {7, 10, 1, 0, true},  {7, 7, 1, 0, false},  {7, 10, 4, 0, true},
      {7, 5, 4, 0, false},  {7, 2, 5, 0, true},   {7, 5, 5, 0, false},  {7, 5, 6, 0, true},
      {7, 6, 6, 0, false},  {8, 5, 0, 0, true},   {8, 7, 0, 0, true},   {8, 5, 1, 0, true},
      {8, 6, 1, 0, true},   {8, 7, 1, 0, false},  {8, 0, 0, 0, false},  {9, 0, 1, 0, true},
      {9, 1, 2, 0, true},   {9, 0, 0, 0, false},  {9, 2, 1, 0, false},  {10, 4, 0, 0, true},
      {10, 8, 1, 0, true},  {10, 4, 2, 0, false}, {10, 0, 4, 0, false}, {14, 0, 0, 0, true},
      {14, 3, 0, 0, true},  {14, 4, 0, 0, true},  {14, 8, 0, 0, true},  {14, 9, 0, 0, true},
      {14, 5, 0, 0, false}, {14, 0, 1, 0, false}, {15, 1, 0, 0, true},  {15, 0, 0, 0, false},
      {15, 1, 1, 0, false}, {15, 1, 0, 2, false},
  };
  // 0x13 is supervisor mode and 0x10 is user mode. In user mode even the rows marked as allowed
  // have to answer CP_CANT.
  for (ARMword cpsr : {0x13u, 0x10u}) {
    Vems_SetCPSR(o.s, cpsr);
    for (const AccessCase &c : cases) {
      const bool allowed = c.allowed && cpsr != 0x10;
      ARMword value = 0;
      const unsigned want = allowed ? CP_DONE : CP_CANT;
      EXPECT_EQ(Read(15, Mrc(15, c.crn, 0, c.crm, c.op2, c.op1), &value), want)
          << "mrc c" << c.crn << " c" << c.crm << " " << c.op2 << " mode " << cpsr;
      // 0x78 is a harmless value for the registers it reaches: in the control register it leaves
      // bit 7 (byte order) and bit 1 (alignment check) clear, and the mask of register 13 reduces
      // it to 0, so no relocation starts.
      EXPECT_EQ(Write(15, Mcr(15, c.crn, 0, c.crm, c.op2, c.op1), 0x78), want)
          << "mcr c" << c.crn << " c" << c.crm << " " << c.op2 << " mode " << cpsr;
    }
  }
}

struct MaskCase {
  unsigned crn, crm, op2;
  ARMword written, read;
};

// A write is accepted with CP_DONE even when the register drops some or all of its bits. Register
// 0 ignores the write entirely, and register 13 turns 0xFFFFFFFF into 0xFE000000. The control
// register is written without bit 7 so that the byte order stays as it is; its 0x78 bits read as
// set whatever is written.
TEST_F(XScale, Cp15WritesKeepTheirMaskedBits) {
  const MaskCase cases[] = {
      {0, 0, 0, 0x1234, 0x69052000},      {1, 0, 0, 0xFFFFFF7F, 0x3B7F},
      {1, 0, 1, 0xFFFFFFFF, 0x33},        {2, 0, 0, 0xFFFFFFFF, 0xFFFFC000},
      {3, 0, 0, 0x12345678, 0x12345678},  {5, 0, 0, 0xFFFFFFFF, 0x6FF},
      {6, 0, 0, 0x87654321, 0x87654321},  {13, 0, 0, 0xFFFFFFFF, 0xFE000000},
      {15, 1, 0, 0xFFFFFFFF, 0x3FFF},     {14, 3, 0, 0xAAAA0003, 0xAAAA0003},
  };
  for (const MaskCase &c : cases) {
    EXPECT_EQ(Write(15, Mcr(15, c.crn, 0, c.crm, c.op2), c.written), CP_DONE) << c.crn;
    EXPECT_EQ(Value(15, Mrc(15, c.crn, 0, c.crm, c.op2)), c.read) << "c" << c.crn << " " << c.op2;
  }
  // Register 9 and the cache-type bank: only through the write slot and
  // the opcode_2 bank's register 1.
  o.s->CPWrite[15](o.s, 9, 0xFF);
  // read_cp15_reg takes the register, then opcode_2, then CRm, whereas Mrc and Mcr take CRm before
  // opcode_2. Of the 0xFF written, bit 0 alone is kept.
  EXPECT_EQ(read_cp15_reg(9, 0, 0), 1u);
  EXPECT_EQ(Write(15, Mcr(15, 9, 0, 0, 1), 0x5555), CP_DONE);
  // The MCR is accepted, yet it stores nothing in register 9 of the opcode_2 bank.
  EXPECT_EQ(read_cp15_reg(9, 1, 0), 0u);
  EXPECT_EQ(Write(15, Mcr(15, 10, 0, 4), 0x5555), CP_DONE);
  EXPECT_EQ(read_cp15_reg(10, 0, 0), 0u);
}

TEST_F(XScale, Register14And15ReadsDependOnCrm) {
  Debug(0, 0x1000);
  Debug(4, 0x3);
  EXPECT_EQ(Value(15, Mrc(15, 14, 0, 0)), 0x1000u) << "DBCON's write left DBR0";
  // The direct read falls back to DBR0 for a CRm it does not know, such as 5. The MRC slot refuses
  // the same CRm below, so an instruction does not see this fallback.
  EXPECT_EQ(read_cp15_reg(14, 0, 5), 0x1000u);
  EXPECT_EQ(read_cp15_reg(14, 0, 4), 0x3u);
  ARMword value;
  EXPECT_EQ(Read(15, Mrc(15, 14, 0, 5), &value), CP_CANT);
  OpenCoprocessors(0x30);
  EXPECT_EQ(read_cp15_reg(15, 0, 1), 0x30u);
  // Register 15 has a value for CRm 1 alone; the neighbouring CRm values read as 0 even though the
  // access word is now 0x30.
  EXPECT_EQ(read_cp15_reg(15, 0, 0), 0u);
  EXPECT_EQ(read_cp15_reg(15, 0, 2), 0u);
}

TEST_F(XScale, ControlBitSevenSwitchesTheByteOrderOnlyWhenItChanges) {
  // Emulate is set to RUN by hand before a write so that CHANGEMODE afterwards can only come from
  // that write. Writing 0x80 a second time leaves RUN in place, because bit 7 did not change.
  o.s->Emulate = RUN;
  Control(0x80);
  // 0x80 joins the 0x78 that is set in any case, which gives 0xF8.
  EXPECT_EQ(Value(15, Mrc(15, 1)), 0xF8u);
  EXPECT_EQ(o.s->bigendSig, 1u);
  EXPECT_EQ(o.s->Emulate, CHANGEMODE);
  o.s->Emulate = RUN;
  Control(0x80);
  EXPECT_EQ(o.s->Emulate, RUN);
  Control(0x02);
  EXPECT_EQ(o.s->bigendSig, 0u);
  EXPECT_EQ(o.s->Emulate, CHANGEMODE);
}

TEST_F(XScale, Cp14ChecksMasksAndOneWordTransfers) {
  ARMword value;
  for (unsigned reg : {4u, 5u})
    EXPECT_EQ(Read(14, Mrc(14, reg), &value), CP_CANT) << reg;
  EXPECT_EQ(Read(14, Mrc(14, 1, 0, 1), &value), CP_CANT) << "CRm not 0";
  EXPECT_EQ(Read(14, Mrc(14, 1, 0, 0, 1), &value), CP_CANT) << "opcode_2 not 0";
  EXPECT_EQ(Read(14, Mrc(14, 1, 0, 0, 0, 1), &value), CP_CANT) << "opcode_1 not 0";
  struct Case { unsigned reg; ARMword read; };
  // Expected values after writing all ones through the write slot, which has no access check, so
  // registers 4 and 5 can be tried as well; they keep 0. Register 0 loses bit 2, among others,
  // because that bit is a command and not stored.
  const Case cases[] = {{0, 0x0FFFF77B}, {1, ~0u}, {2, ~0u}, {3, ~0u}, {4, 0}, {5, 0}, {6, 0xF},
                        {7, 0},          {8, ~0u}, {9, ~0u}, {10, 0xC0DF003F}, {11, 0},
                        {12, ~0u},       {13, ~0u}, {14, 0xC0000000}, {15, ~0u}};
  for (const Case &c : cases) {
    o.s->CPWrite[14](o.s, c.reg, 0xFFFFFFFF);
    EXPECT_EQ(read_cp14_reg(c.reg), c.read) << c.reg;
  }
  // Register 1 still holds all ones from the loop, so reading 0 shows that bit 2 cleared it. Bit 0
  // is clear in this write, which also stops the clock.
  o.s->CPWrite[14](o.s, 0, 4);
  EXPECT_EQ(read_cp14_reg(1), 0u) << "register 0's bit 2 zeroes the count";
  // The loop left bit 31 set, so debugging is switched off again before code runs.
  o.s->CPWrite[14](o.s, 10, 0);
  o.Put(0x1000, {0x11, 0x22});
  o.s->Reg[1] = 0x1000;
  o.s->Reg[2] = 0x2000;
  // LDC moves 0x11 from 0x1000 into register 8, replacing the ones left by the loop, and STC moves
  // it on to 0x2000. The 0x22 behind it must not be transferred.
  Run({Ldc(14, 8, 1), Stc(14, 8, 2)});
  EXPECT_EQ(read_cp14_reg(8), 0x11u);
  EXPECT_EQ(o.Word(0x2000), 0x11u);
  EXPECT_EQ(o.Word(0x2004), 0u) << "one word only";
  Vems_SetCPSR(o.s, 0x10);
  EXPECT_EQ(Read(14, Mrc(14, 8), &value), CP_CANT);
}

TEST_F(XScale, Cp13NeedsAccessBit13AndKeepsTwoBanks) {
  ARMword value;
  EXPECT_EQ(Read(13, Mrc(13, 0), &value), CP_CANT);
  // The call above tested the slot's own check; this executes the instruction, so the core's
  // access gate is tested too and the run ends as undefined.
  o.RunCode(0x8000, {Mrc(13, 0)});
  EXPECT_EQ(o.s->EndCondition, UNDEFINED_END) << "the access gate refuses it too";
  OpenCoprocessors(1u << 13);
  struct Case { unsigned crn, crm; bool allowed; ARMword written, read; };
  // CRm selects the bank, so one register number can keep different bits: register 8 keeps 3 of
  // 0xFF with CRm 0, but 0xFF of 0x1FF with CRm 1. Register 4 accepts writes in both banks and
  // keeps nothing.
  const Case cases[] = {
      {0, 0, true, 0xFFFFFFFF, 0xF},  {4, 0, true, 0xFFFFFFFF, 0},     {8, 0, true, 0xFF, 3},
      {1, 0, false, 0, 0},            {0, 1, true, 0xFFFFFFFF, 0x7000000F},
      {1, 1, true, 0xFF, 1},          {4, 1, true, 0xFF, 0},           {8, 1, true, 0x1FF, 0xFF},
      {2, 1, false, 0, 0},            {9, 1, false, 0, 0},             {0, 2, false, 0, 0},
  };
  for (const Case &c : cases) {
    const unsigned want = c.allowed ? CP_DONE : CP_CANT;
    EXPECT_EQ(Write(13, Mcr(13, c.crn, 0, c.crm), c.written), want) << c.crn << " " << c.crm;
    if (c.allowed) {
      EXPECT_EQ(Value(13, Mrc(13, c.crn, 0, c.crm)), c.read) << c.crn << " " << c.crm;
    }
  }
  EXPECT_EQ(Read(13, Mrc(13, 0, 0, 0, 1), &value), CP_CANT);
  // Access bit 13 is still set here, so the refusal comes from user mode.
  Vems_SetCPSR(o.s, 0x10);
  EXPECT_EQ(Read(13, Mrc(13, 0), &value), CP_CANT);
}

// ----------------------------------------------------------- memory check

TEST_F(XScale, TheProcessIdRelocatesDataAndCodeBelow32MiB) {
  // 0x02000000 is 32 MiB, the smallest nonzero process ID. Addresses below 32 MiB get it added, so
  // 0x100 becomes 0x02000100, and addresses from 32 MiB up pass unchanged.
  Write(15, Mcr(15, 13), 0x02000000);
  ASSERT_EQ(o.s->XScaleMemCheck, 1u);
  o.Put(0x02000100, {0x1234});
  EXPECT_EQ(Vems_ReadWord(o.s, 0x100), 0x1234u);
  // Byte 0x101 is the second byte of the little-endian word 0x1234, so the store through the
  // relocated address turns it into 0xAB34.
  Vems_WriteByte(o.s, 0x101, 0xAB);
  EXPECT_EQ(Vems_ReadWord(o.s, 0x02000100), 0xAB34u) << "not relocated again";
  // The code at 0x02008000 runs as 0x8000.
  o.s->Reg[0] = 0;
  o.Put(0x02008000, {0xE2800005, armtest::BREAKPOINT});  // add r0, r0, #5
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->Reg[0], 5u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST_F(XScale, TheSplitThumbFetchRelocatesBothOfItsWords) {
  Write(15, Mcr(15, 13), 0x02000000);
  // nop; movs r0, #5 | swi 0x18 (the breakpoint), entered at the halfword
  // at 2 mod 4, so its fetch joins two words.
  o.Put(0x02008000, {0x200546C0, 0x0000DF18});
  // 0x33 is supervisor mode with the Thumb bit set. From 0x8002, the fetch needs the upper half of
  // the word at 0x8000 and the lower half of the next. r0 of 5 proves the first word was
  // relocated, and the breakpoint proves the second.
  Vems_SetCPSR(o.s, 0x33);
  o.RunFrom(0x8002);
  EXPECT_EQ(o.s->Reg[0], 5u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST_F(XScale, AMisalignedLdmLoadsNoRegisterAndAbortsOnce) {
  // 0x7A is the fixed 0x78 plus bit 1, which turns on the alignment check.
  Control(0x7A);
  // A breakpoint at the vector stops the run on entry to the abort, before anything could change
  // the banked registers.
  o.Put(VECTOR_DATA_ABORT, {armtest::BREAKPOINT});
  o.Put(0x1000, {0x11, 0x22, 0x33});
  o.s->Reg[1] = 0x1002;
  o.s->Reg[2] = o.s->Reg[3] = 0x5A;
  o.RunCode(0x8000, {0xE891000C});  // ldm r1, {r2, r3}
  EXPECT_EQ(o.s->Mode, ABORT32MODE);
  // The saved status is still supervisor mode. A second entry, one for each register of the list,
  // would have overwritten it with abort mode.
  EXPECT_EQ(Vems_GetSPSR(o.s, ABORT32MODE), 0x13u);
  EXPECT_EQ(o.s->Reg[2], 0x5Au);
  EXPECT_EQ(o.s->Reg[3], 0x5Au);
  EXPECT_EQ(read_cp15_reg(6, 0, 0), 0x1002u);
}

struct AlignmentCase {
  const char *what;
  ARMword instr, address;
  bool faults;
};

// The access width decides: address 2 mod 4 faults for a word but not for a halfword, an odd
// address faults for a halfword, and bytes do not fault at all.
TEST_F(XScale, AlignmentFaultsByWidthEnterTheAbortOnce) {
  const AlignmentCase cases[] = {
      {"ldr at 2", 0xE5910000, 0x1002, true},  {"ldr at 1", 0xE5910000, 0x1001, true},
      {"ldr at 0", 0xE5910000, 0x1000, false}, {"str at 3", 0xE5810000, 0x1003, true},
      {"ldrh at 2", 0xE1D100B0, 0x1002, false}, {"ldrh at 1", 0xE1D100B0, 0x1001, true},
      {"strh at 3", 0xE1C100B0, 0x1003, true}, {"ldrb at 3", 0xE5D10000, 0x1003, false},
      {"strb at 1", 0xE5C10000, 0x1001, false},
  };
  for (const AlignmentCase &c : cases) {
    // A fresh state for each row keeps the abort mode and fault registers of one case out of the
    // next.
    StateOwner run(armtest::MASK_XSCALE);
    run.s->MCR[15](run.s, CP_FIRST, Mcr(15, 1), 0x7A);
    run.Put(VECTOR_DATA_ABORT, {armtest::BREAKPOINT});
    run.Put(0x1000, {0x44332211});
    run.s->Reg[0] = 0x5A;
    run.s->Reg[1] = c.address;
    run.RunCode(0x8000, {c.instr, MOV_R5_1});
    ASSERT_EQ(run.s->EndCondition, END_BREAKPOINT) << c.what;
    if (!c.faults) {
      EXPECT_EQ(run.s->Reg[5], 1u) << c.what;
      continue;
    }
    EXPECT_EQ(run.s->Mode, ABORT32MODE) << c.what;
    // The abort link register is the faulting instruction's address plus 8, here 0x8000 + 8.
    EXPECT_EQ(run.s->Reg[14], 0x8008u) << c.what;
    EXPECT_EQ(Vems_GetSPSR(run.s, ABORT32MODE), 0x13u) << c.what << ": entered once";
    EXPECT_EQ(read_cp15_reg(5, 0, 0), 0x400u) << c.what;
    EXPECT_EQ(read_cp15_reg(6, 0, 0), c.address) << c.what;
    EXPECT_EQ(run.s->Reg[0], 0x5Au) << c.what << ": no register written";
  }
}

struct DataBreakCase {
  const char *what;
  ARMword dbcon, dbr0, dbr1, instr, address;
  bool stops;
};

// In dbcon, bits 0 and 1 control DBR0 and bits 2 and 3 control DBR1: 1 matches stores, 2 any
// access, 3 loads. Bit 8 makes DBR1 a mask of address bits to ignore instead: with 0xFF, 0x10F0
// matches 0x1000 and 0x1100 does not. The comparison is by word, so a byte store to 0x1002 hits
// 0x1000.
TEST_F(XScale, DataBreakpointsStopAfterTheirAccessByEnableAndMask) {
  constexpr ARMword STR = 0xE5810000, LDR = 0xE5910000, STRB = 0xE5C10000;
  const DataBreakCase cases[] = {
      {"E0 stores: store", 0x1, 0x1000, 0, STR, 0x1000, true},
      {"E0 stores: byte store in the word", 0x1, 0x1000, 0, STRB, 0x1002, true},
      {"E0 stores: load", 0x1, 0x1000, 0, LDR, 0x1000, false},
      {"E0 any: load", 0x2, 0x1000, 0, LDR, 0x1000, true},
      {"E0 loads: load", 0x3, 0x1000, 0, LDR, 0x1000, true},
      {"E0 loads: store", 0x3, 0x1000, 0, STR, 0x1000, false},
      {"E0 other word", 0x2, 0x1004, 0, LDR, 0x1000, false},
      {"E1 stores", 0x4, 0, 0x1000, STR, 0x1000, true},
      {"E1 loads: store", 0xC, 0, 0x1000, STR, 0x1000, false},
      {"mask: inside", 0x101, 0x1000, 0xFF, STR, 0x10F0, true},
      {"mask: outside", 0x101, 0x1000, 0xFF, STR, 0x1100, false},
      {"mask ignores E1", 0x104, 0x1000, 0xFF, STR, 0x1000, false},
  };
  for (const DataBreakCase &c : cases) {
    StateOwner run(armtest::MASK_XSCALE);
    auto mcr = [&](unsigned crm, ARMword v) {
      run.s->MCR[15](run.s, CP_FIRST, Mcr(15, 14, 0, crm), v);
    };
    mcr(0, c.dbr0);
    mcr(3, c.dbr1);
    mcr(4, c.dbcon);
    run.s->CPWrite[14](run.s, 10, 0x80000000);
    run.s->Reg[0] = 0x77;
    run.s->Reg[1] = c.address;
    run.RunCode(0x8000, {c.instr, MOV_R5_1});
    // Both outcomes end this way, by the debug stop or by the breakpoint after the code, so r5 and
    // the method of entry have to tell them apart.
    EXPECT_EQ(run.s->EndCondition, END_BREAKPOINT) << c.what;
    EXPECT_EQ(run.s->Reg[5], c.stops ? 0u : 1u) << c.what;
    EXPECT_EQ(read_cp14_reg(10) & 0x1C, c.stops ? 8u : 0u) << c.what;
  }
}

TEST_F(XScale, AnyAccessBreakpointsIgnoreInstructionFetches) {
  o.Put(0x8000, {MOV_R5_1, NOP, NOP, MOV_R6_1, armtest::BREAKPOINT});
  // The two addresses are those of the second NOP and of the mov to r6, and 0xA sets both
  // registers to any access. Fetching these words must not count as one.
  Debug(0, 0x8008);
  Debug(3, 0x800C);
  Debug(4, 0xA);
  DebugEnable();
  o.RunFrom(0x8000);
  EXPECT_EQ(o.s->Reg[6], 1u);
  EXPECT_EQ(Dcsr() & 0x1C, 0u);
}

TEST_F(XScale, DataBreakpointsNeedTheGlobalDebugEnable) {
  Debug(0, 0x1000);
  Debug(4, 0x2);
  // The breakpoint is fully set up, but without DebugEnable the memory check stays off and the
  // store runs through.
  EXPECT_EQ(o.s->XScaleMemCheck, 0u);
  o.s->Reg[1] = 0x1000;
  Run({0xE5810000, MOV_R5_1});
  EXPECT_EQ(o.s->Reg[5], 1u);
}

// ----------------------------------------------------- instruction breaks

struct InstructionBreakCase {
  const char *what;
  ARMword cpsr;
  std::vector<ARMword> code;
  ARMword at;
};

TEST_F(XScale, InstructionBreakpointsStopBeforeAnythingOfTheirInstruction) {
  const InstructionBreakCase cases[] = {
      {"ARM", 0x13, {MOV_R5_1, MOV_R6_1}, 0x8004},
      {"condition not passed", 0x13, {MOV_R5_1, 0x13A06001}, 0x8004},  // movne r6, #1
      {"BLX immediate", 0x13, {MOV_R5_1, 0xFA000010}, 0x8004},
      {"undefined condition 15", 0x13, {MOV_R5_1, 0xF7F000F0}, 0x8004},
      // movs r5, #1; nop; then udf or the two halves of a BL.  In Thumb code
      // the comparison ignores bit 1 too, so the target is a word address.
      {"Thumb undefined", 0x33, {0x46C02501, 0x0000DE00}, 0x8004},
      {"Thumb BL", 0x33, {0x46C02501, 0xF810F000}, 0x8004},
  };
  for (const InstructionBreakCase &c : cases) {
    StateOwner run(armtest::MASK_XSCALE);
    // An undefined instruction that was executed would also end at a breakpoint, so the checks of
    // pc and mode below are what reveal it.
    run.Put(VECTOR_UNDEF, {armtest::BREAKPOINT});
    // Bit 0 enables the breakpoint and the bits above it hold the address, so 0x8004 is written as
    // 0x8005.
    run.s->MCR[15](run.s, CP_FIRST, Mcr(15, 14, 0, 8), c.at | 1);
    run.s->CPWrite[14](run.s, 10, 0x80000000);
    ASSERT_EQ(run.s->XScaleIBreak, 1u);
    ARMword a = 0x8000;
    for (ARMword w : c.code)
      run.Put(a, {w}), a += 4;
    Vems_SetCPSR(run.s, c.cpsr);
    // BL and BLX would replace this value, so finding it unchanged shows that the branch did not
    // even begin.
    run.s->Reg[14] = 0x1234;
    run.RunFrom(0x8000);
    EXPECT_EQ(run.s->EndCondition, END_BREAKPOINT) << c.what;
    EXPECT_EQ(run.s->pc, c.at) << c.what;
    EXPECT_EQ(run.s->Reg[5], 1u) << c.what;
    EXPECT_EQ(run.s->Reg[6], 0u) << c.what;
    EXPECT_EQ(run.s->Reg[14], 0x1234u) << c.what << ": no link";
    EXPECT_EQ(run.s->Mode, SVC32MODE) << c.what << ": no exception";
    EXPECT_EQ(read_cp14_reg(10) & 0x1C, 4u) << c.what;
  }
}

// ----------------------------------------------------------- the clock

TEST_F(XScale, TheClockCountsFromItsEnablingAndBitTwoZeroesItOnce) {
  // If the counter started from total time instead of from its enabling, these 1000 cycles would
  // appear in the count.
  o.s->NumIcycles = 1000;  // time that passes while the clock is off
  o.s->CPWrite[14](o.s, 0, 5);
  EXPECT_EQ(read_cp14_reg(0), 1u) << "bit 2 is not kept";
  const std::uint32_t start = Vems_Time(o.s);
  Run(std::vector<ARMword>(50, NOP));
  const ARMword counted = read_cp14_reg(1);
  EXPECT_EQ(counted, Vems_Time(o.s) - start);
  // A read-modify-write of register 0 keeps the count; bit 2 zeroes it.
  o.s->CPWrite[14](o.s, 0, read_cp14_reg(0));
  EXPECT_EQ(read_cp14_reg(1), counted);
  o.s->CPWrite[14](o.s, 0, read_cp14_reg(0) | 4);
  EXPECT_EQ(read_cp14_reg(1), 0u);
}

TEST_F(XScale, TheOverflowFlagIsSetByTheWrapAndStaysUntilWrittenClear) {
  // The count is loaded before the clock is enabled and stands 16 cycles short of the wrap, which
  // 30 NOPs are enough to pass.
  o.s->CPWrite[14](o.s, 1, 0xFFFFFFF0);
  o.s->CPWrite[14](o.s, 0, 1);
  Run(std::vector<ARMword>(30, NOP));
  // 0x401 is the overflow flag in bit 10 plus the enable in bit 0. Writing 1 afterwards clears the
  // flag because bit 10 of that value is 0.
  EXPECT_EQ(read_cp14_reg(0), 0x401u);
  EXPECT_LT(read_cp14_reg(1), 0x30u);
  o.s->CPWrite[14](o.s, 0, 1);
  EXPECT_EQ(read_cp14_reg(0), 1u);
}

TEST_F(XScale, ClockOverflowInterruptGoesToFiqWhenCp13Register8SaysSo) {
  // The FIQ vector is the word after the IRQ vector, so both stop the run and the mode shows which
  // one was taken.
  o.Put(VECTOR_IRQ, {armtest::BREAKPOINT, armtest::BREAKPOINT});
  o.s->CPWrite[13](o.s, 0, 3);
  o.s->CPWrite[13](o.s, 8, 1);
  o.s->CPWrite[14](o.s, 1, 0xFFFFFFFF);
  // Bit 6 enables the overflow interrupt and bit 0 the clock. The count already stands at its
  // maximum, so the next cycle wraps it.
  o.s->CPWrite[14](o.s, 0, 0x41);
  Run(std::vector<ARMword>(4, NOP));
  EXPECT_EQ(o.s->Mode, FIQ32MODE);
}

// ------------------------------------------------- interrupt enables

TEST_F(XScale, TheInterruptCoprocessorInterruptsOnlyOnceCp13EnablesIrq) {
  // Bits 4 and 5 open coprocessors 4 and 5 for the CDP, and bit 13 opens CP13 for the MCR in the
  // code.
  OpenCoprocessors((1u << 13) | 0x30);
  o.Put(VECTOR_IRQ, {armtest::BREAKPOINT});
  o.s->MCR[4](o.s, CP_FIRST, Mcr(4, 1), 5);
  o.s->Reg[0] = 2;
  std::vector<ARMword> code = {Cdp(5, 2, 1)};
  // These NOPs run with the CP13 enables still 0. An interrupt taken during them would give an
  // earlier return address in the last check.
  code.insert(code.end(), 20, NOP);
  code.push_back(Mcr(13, 0));  // mcr p13, 0, r0, c0, c0, 0
  code.push_back(NOP);
  Run(code);
  ASSERT_EQ(o.s->Mode, IRQ32MODE);
  // The CDP is word 0, the NOPs are words 1 to 20 and the MCR is word 21, so the interrupted
  // instruction is word 22 at 0x8058. The IRQ link register is 4 above it.
  EXPECT_EQ(o.s->Reg[14] - 4, 0x8000u + 4 * 22) << "right after the enable";
}

// ---------------------------------------------------- accumulator, BKPT

// On XScale the MIA and MRA words are the iWMMXt unit's TMIA and TMRRC of
// wR0, which need access bits 0 and 1.
TEST_F(XScale, MiaAndMraAreTheIwmmxtUnitsAndNeedAccessBitsZeroAndOne) {
  const ARMword MIA = Mcr(0, 0, 1, 2, 0, 1);  // mia acc0, r2, r1
  const ARMword MRA = 0xEC543000;              // mrrc p0, 0, r3, r4, c0 (mra)
  o.s->Reg[1] = 7;
  o.s->Reg[2] = 6;
  Run({MIA});
  EXPECT_EQ(o.s->EndCondition, UNDEFINED_END) << "gate closed";
  // A new state is needed because the first run has already ended as undefined. Opening bit 0
  // alone must still not be enough.
  StateOwner bit_zero(armtest::MASK_XSCALE);
  bit_zero.s->MCR[15](bit_zero.s, CP_FIRST, Mcr(15, 15, 0, 1), 1);
  bit_zero.s->Reg[1] = 7;
  bit_zero.s->Reg[2] = 6;
  bit_zero.RunCode(0x8000, {MIA});
  EXPECT_EQ(bit_zero.s->EndCondition, UNDEFINED_END) << "bit 1 closed";
  StateOwner open(armtest::MASK_XSCALE);
  open.s->MCR[15](open.s, CP_FIRST, Mcr(15, 15, 0, 1), 3);
  open.s->Reg[1] = 7;
  open.s->Reg[2] = 0xFFFFFFFA;  // -6
  // Each MIA adds 7 * -6 = -42, so the accumulator holds -84. MRA puts its low word in r3 and the
  // sign-extended high part in r4.
  open.RunCode(0x8000, {MIA, MIA, MRA});
  EXPECT_EQ(open.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(open.s->Reg[3], static_cast<ARMword>(-84));
  EXPECT_EQ(open.s->Reg[4], 0xFFFFFFFFu);
}

TEST_F(XScale, BkptRecordsItsFaultAndEntryWhenDebugIsOn) {
  DebugEnable();
  // With this set, a BKPT does not end the run, so execution reaches the mov behind it while the
  // fault registers and method of entry are still recorded.
  SWI_vector_installed = 1;
  o.RunCode(0x8000, {0xE1200070, MOV_R5_1});  // bkpt #0
  EXPECT_EQ(o.s->Reg[5], 1u) << "resumed after the BKPT";
  EXPECT_EQ(read_cp15_reg(5, 0, 0), 0x400u);
  EXPECT_EQ(read_cp15_reg(6, 0, 0), 0x8000u);
  EXPECT_EQ(Dcsr() & 0x1C, 12u);
}

}  // namespace
