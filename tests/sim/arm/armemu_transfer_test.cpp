// Single, halfword, doubleword and block transfers and swaps: addressing
// forms, write-back, loads of the program counter, the register-pair rules.
#include "armtest.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

// Words run upward from 0x0FFC, so 0x1000 holds 0x11223344 with a known word on each side for
// negative and positive offsets. The word at 0x100C holds 0x80 in its lowest byte and 0x8000 in
// its upper half, which makes a missing sign extension visible in the signed loads.
void FillMemory(StateOwner &o) {
  o.Put(0x0FFC, {0x99AABBCC, 0x11223344, 0x55667788, 0xDDEEFF00, 0x80008080});
}

// Each row runs one load and gives the value left in r0 and the base left in r1. An unaligned word
// load reads the aligned word and rotates it right by eight bits for each byte of misalignment: at
// 0x1003, 0x11223344 turns by 24 bits into 0x22334411. In the last row the loaded value and the
// write-back both target r1, and the load must win.
TEST(SingleTransfers, AddressingFormsAndWriteBack) {
  struct Case {
    const char *what;
    ARMword instr, r1, r0_in, r0, r1_after;
  };
  const Case cases[] = {
      {"ldr r0, [r1]", 0xE5910000, 0x1000, 0, 0x11223344, 0x1000},
      {"ldr r0, [r1, #4]", 0xE5910004, 0x1000, 0, 0x55667788, 0x1000},
      {"ldr r0, [r1, #-4]!", 0xE5310004, 0x1000, 0, 0x99AABBCC, 0x0FFC},
      {"ldr r0, [r1], #4", 0xE4910004, 0x1000, 0, 0x11223344, 0x1004},
      {"ldr r0, [r1, r2, lsl #2]", 0xE7910102, 0x1000, 0, 0xDDEEFF00, 0x1000},
      {"ldr r0, [r1, -r2] unaligned", 0xE7110002, 0x1000, 0, 0xBBCC99AA, 0x1000},
      {"ldr r0, [r1], r2, asr #1", 0xE69100C2, 0x1000, 0, 0x11223344, 0x1001},
      {"ldr r0, [r1, r2, lsr #32]", 0xE7910022, 0x1000, 0, 0x11223344, 0x1000},
      {"ldr r0, [r1, r2, rrx]", 0xE7910062, 0x1000, 0, 0x44112233, 0x1000},
      {"ldr r0, [r1] at +3", 0xE5910000, 0x1003, 0, 0x22334411, 0x1003},
      {"ldrb r0, [r1, #1]", 0xE5D10001, 0x1000, 0, 0x33, 0x1000},
      {"ldrh r0, [r1, #2]", 0xE1D100B2, 0x100C, 0, 0x8000, 0x100C},
      {"ldrsb r0, [r1]", 0xE1D100D0, 0x100C, 0, 0xFFFFFF80, 0x100C},
      {"ldrsh r0, [r1, -r2]", 0xE11100F2, 0x1010, 0, 0xFFFF8000, 0x1010},
      {"ldrh r0, [r1, r2]!", 0xE1B100B2, 0x1000, 0, 0x1122, 0x1002},
      {"ldr r1, [r1], #4 keeps the loaded base", 0xE4911004, 0x1000, 0, 0, 0x11223344},
  };
  for (const Case &c : cases) {
    // A fresh state for each row keeps registers, flags and memory of one case out of the next.
    // The rrx row relies on this, since it shifts the carry into bit 31 and needs it clear.
    StateOwner o(armtest::MASK_V5TE);
    FillMemory(o);
    o.s->Reg[0] = c.r0_in;
    o.s->Reg[1] = c.r1;
    // Every register-offset row uses this 2. Shifted by lsl #2 it gives 8 and reads 0x1008; asr #1
    // and rrx give 1; lsr #32, encoded as a shift amount of zero, gives 0. The negative form
    // reaches 0x0FFE, where 0x99AABBCC rotated by 16 bits reads as 0xBBCC99AA.
    o.s->Reg[2] = 2;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.r0) << c.what;
    EXPECT_EQ(o.s->Reg[1], c.r1_after) << c.what;
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << c.what;
  }
}

// Stores are checked through the whole aligned word, so a byte or halfword that spills into its
// neighbours fails. In little-endian order 0xAB stored at 0x1003 replaces the top byte of
// 0x11223344. A word store to 0x1002 goes to 0x1000 without the rotation a load would apply.
TEST(SingleTransfers, StoresAndTheirWriteBack) {
  struct Case {
    const char *what;
    ARMword instr, r0, r1_after, address, word;
  };
  const Case cases[] = {
      {"strb r0, [r1, #3]!", 0xE5E10003, 0xAB, 0x1003, 0x1000, 0xAB223344},
      {"str r0, [r1], #-8", 0xE4010008, 0xCAFE, 0x0FF8, 0x1000, 0xCAFE},
      {"str r1, [r1], #4 stores the old base", 0xE4811004, 0, 0x1004, 0x1000, 0x1000},
      {"strh r0, [r1], #2", 0xE0C100B2, 0x12345678, 0x1002, 0x1000, 0x11225678},
      {"str r0, [r1, #2] writes the aligned word", 0xE5810002, 0x77, 0x1000, 0x1000, 0x77},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V5TE);
    FillMemory(o);
    o.s->Reg[0] = c.r0;
    // The base is also the value stored in the `str r1, [r1], #4` row, where 0x1000 must reach
    // memory before the write-back makes it 0x1004.
    o.s->Reg[1] = 0x1000;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[1], c.r1_after) << c.what;
    EXPECT_EQ(o.Word(c.address), c.word) << c.what;
  }
}

// The second constructor argument selects big-endian order. Offset 1 of 0x11223344 is then 0x22,
// where the little-endian table above gets 0x33, and the halfword at offset 2 is 0x3344 instead of
// 0x1122.
TEST(SingleTransfers, BigEndianLanes) {
  StateOwner o(armtest::MASK_V5TE, true);
  o.Put(0x1000, {0x11223344});
  o.s->Reg[1] = 0x1000;
  o.RunCode(0x8000, {0xE5D10001, 0xE1D120B2});  // ldrb r0, [r1, #1]; ldrh r2, [r1, #2]
  EXPECT_EQ(o.s->Reg[0], 0x22u);
  EXPECT_EQ(o.s->Reg[2], 0x3344u);
}

TEST(SingleTransfers, StoredPcDependsOnArmv4) {
  // The stored value is the instruction's address plus 8 for the first mask and plus 12 for the
  // second. Only the first pair names its type; the braces of the second convert to it.
  for (auto [mask, stored] : {std::pair{armtest::MASK_V4T, 0x8008u}, {0x20u, 0x800Cu}}) {
    StateOwner o(mask);
    o.s->Reg[0] = 0x1000;
    o.RunCode(0x8000, {0xE580F000});  // str pc, [r0]
    EXPECT_EQ(o.Word(0x1000), stored) << std::hex << mask;
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  }
}

// Thumb `swi 0x18` (the breakpoint) at 0x9000 stops a run that got there in
// Thumb state; in ARM state the word there is the ARM breakpoint.
void PutThumbBreakpoint(StateOwner &o) { o.Put(0x9000, {0xDF18DF18}); }

// Both loads fetch 0x9001. The word load takes bit 0 as the new Thumb flag and goes on at 0x9000;
// the halfword load drops it and stays in ARM state. Each state has its own breakpoint waiting at
// 0x9000, so TFlag has to be checked besides the end condition.
TEST(SingleTransfers, AWordLoadOfPcInterworksAHalfwordLoadDoesNot) {
  StateOwner word(armtest::MASK_V4T);
  word.Put(0x1000, {0x9001});
  PutThumbBreakpoint(word);
  word.s->Reg[0] = 0x1000;
  word.RunCode(0x8000, {0xE590F000});  // ldr pc, [r0]
  EXPECT_EQ(word.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(word.s->TFlag, 1u);

  StateOwner half(armtest::MASK_V4T);
  half.Put(0x1000, {0x9001});
  half.Put(0x9000, {armtest::BREAKPOINT});
  half.s->Reg[0] = 0x1000;
  half.RunCode(0x8000, {0xE1D0F0B0});  // ldrh pc, [r0]
  EXPECT_EQ(half.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(half.s->TFlag, 0u);
}

TEST(DoublewordTransfers, RegisterPairAndAlignmentRules) {
  // An end condition of 2 is what a run leaves when it falls into the empty undefined-instruction
  // vector, as arminit_test.cpp also expects.
  constexpr unsigned UNDEF = 2, ABORT = 5, OK = END_BREAKPOINT;
  struct Case {
    const char *what;
    unsigned mask;
    ARMword instr;
    unsigned end;
    ARMword r2, r3, r0_after;
  };
  // The first register must be even and the address a multiple of 8, so 0x2004 is refused, with a
  // different end on XScale. Write-back to a base inside the pair is undefined for v5TE, but
  // XScale runs it and the write-back wins: r2 ends as 0x2008, not 0x11.
  const Case cases[] = {
      {"ldrd r2, r3, [r0]", armtest::MASK_V5TE, 0xE1C020D0, OK, 0x11, 0x22, 0x2000},
      {"ldrd r1, r2, [r0]", armtest::MASK_V5TE, 0xE1C010D0, UNDEF, 0x2000, 0, 0x2000},
      {"ldrd r2, r3, [r0, #4]", armtest::MASK_V5TE, 0xE1C020D4, UNDEF, 0x2000, 0, 0x2000},
      {"ldrd r2, r3, [r0, #4] XScale", armtest::MASK_XSCALE, 0xE1C020D4, ABORT, 0x2000, 0,
       0x2000},
      {"ldrd r2, r3, [r2], #8", armtest::MASK_V5TE, 0xE0C220D8, UNDEF, 0x2000, 0, 0x2000},
      {"ldrd r2, r3, [r2], #8 XScale", armtest::MASK_XSCALE, 0xE0C220D8, OK, 0x2008, 0x22, 0x2000},
      {"ldrd r2, r3, [r0], #8", armtest::MASK_V5TE, 0xE0C020D8, OK, 0x11, 0x22, 0x2008},
      {"strd r2, r3, [r0, #8]!", armtest::MASK_V5TE, 0xE1E020F8, OK, 0x2000, 0, 0x2008},
  };
  for (const Case &c : cases) {
    StateOwner o(c.mask);
    o.Put(0x2000, {0x11, 0x22});
    o.s->Reg[0] = 0x2000;
    // r2 starts with the same address as r0 so that rows can use either as base. A refused
    // transfer must leave this 0x2000 in r2 and zero in r3.
    o.s->Reg[2] = 0x2000;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->EndCondition, c.end) << c.what;
    EXPECT_EQ(o.s->Reg[2], c.r2) << c.what;
    EXPECT_EQ(o.s->Reg[3], c.r3) << c.what;
    EXPECT_EQ(o.s->Reg[0], c.r0_after) << c.what;
  }
}

// The store's write-back moves r0 to 0x2008, and the load reads through that new base, so a wrong
// write-back would also spoil r4 and r5. The two internal cycles are the total for the whole run.
TEST(DoublewordTransfers, StrdStoresThePairAndLdrdCountsTwoInternalCycles) {
  StateOwner o(armtest::MASK_V5TE);
  o.s->Reg[0] = 0x2000;
  o.s->Reg[2] = 0xAAAA;
  o.s->Reg[3] = 0xBBBB;
  o.RunCode(0x8000, {0xE1E020F8, 0xE1C040D0});  // strd r2, r3, [r0, #8]!; ldrd r4, r5, [r0]
  EXPECT_EQ(o.Word(0x2008), 0xAAAAu);
  EXPECT_EQ(o.Word(0x200C), 0xBBBBu);
  EXPECT_EQ(o.s->Reg[4], 0xAAAAu);
  EXPECT_EQ(o.s->Reg[5], 0xBBBBu);
  EXPECT_EQ(o.s->NumIcycles, 2u);
}

// The byte swap addresses 0x3005, byte 1 of 0x55667788. It loads 0x77 zero-extended and writes
// only the low byte of r1, giving 0x5566DD88.
TEST(Swaps, WordAndByteSwapsExchangeWithMemory) {
  StateOwner o(armtest::MASK_V4T);
  o.Put(0x3000, {0x11223344, 0x55667788});
  o.s->Reg[1] = 0xAABBCCDD;
  o.s->Reg[2] = 0x3000;
  o.s->Reg[4] = 0x3005;
  o.RunCode(0x8000, {0xE1020091, 0xE1443091});  // swp r0, r1, [r2]; swpb r3, r1, [r4]
  EXPECT_EQ(o.s->Reg[0], 0x11223344u);
  EXPECT_EQ(o.Word(0x3000), 0xAABBCCDDu);
  EXPECT_EQ(o.s->Reg[3], 0x77u);
  EXPECT_EQ(o.Word(0x3004), 0x5566DD88u);
}

// ----------------------------------------------------------- block transfers

TEST(BlockTransfers, AddressingModesWriteBackAndBaseInTheList) {
  struct Case {
    const char *what;
    ARMword instr, r0, r1;
    ARMword expect_r0, expect_r1, expect_r2;
    // A zero address marks a row with no memory to check.
    ARMword mem_addr, mem_word;
  };
  // On a store, a base that is lowest in the list goes out unchanged, while one further up goes
  // out already updated: `stmia r1!, {r0, r1}` from 0x2000 writes 0x2008 at 0x2004. On a load, the
  // loaded base replaces the write-back.
  const Case cases[] = {
      {"stmib r0, {r1, r2}", 0xE9800006, 0x1000, 0xA1, 0x1000, 0xA1, 0xB2, 0x1004, 0xA1},
      {"ldmda r0, {r1, r2}", 0xE8100006, 0x1008, 0, 0x1008, 0x11, 0x22, 0, 0},
      {"ldmdb r0!, {r1, r2}", 0xE9300006, 0x100C, 0, 0x1004, 0x11, 0x22, 0, 0},
      {"ldmia r0!, {r0, r1}", 0xE8B00003, 0x1004, 0, 0x11, 0x22, 0xB2, 0, 0},
      {"stmia r0!, {r0, r1} stores the old base", 0xE8A00003, 0x2000, 0xA1, 0x2008, 0xA1, 0xB2,
       0x2000, 0x2000},
      {"stmia r1!, {r0, r1} stores the new base", 0xE8A10003, 0x55, 0x2000, 0x55, 0x2008, 0xB2,
       0x2004, 0x2008},
  };
  for (const Case &c : cases) {
    StateOwner o(armtest::MASK_V5TE);
    o.Put(0x1000, {0, 0x11, 0x22, 0x33});
    o.s->Reg[0] = c.r0;
    o.s->Reg[1] = c.r1;
    o.s->Reg[2] = 0xB2;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->Reg[0], c.expect_r0) << c.what;
    EXPECT_EQ(o.s->Reg[1], c.expect_r1) << c.what;
    EXPECT_EQ(o.s->Reg[2], c.expect_r2) << c.what;
    if (c.mem_addr) {
      EXPECT_EQ(o.Word(c.mem_addr), c.mem_word) << c.what;
    }
  }
}

// Four registers take 16 bytes, so the stack pointer drops from 0x1000 to 0xFF0, with r0 there and
// r3 at 0xFFC.
TEST(BlockTransfers, PushStoresLowestRegisterAtLowestAddress) {
  StateOwner o(armtest::MASK_V5TE);
  for (unsigned r = 0; r < 4; r++)
    o.s->Reg[r] = 0x10 + r;
  o.s->Reg[13] = 0x1000;
  o.RunCode(0x8000, {0xE92D000F});  // stmdb sp!, {r0-r3}
  EXPECT_EQ(o.Word(0xFF0), 0x10u);
  EXPECT_EQ(o.Word(0xFFC), 0x13u);
  EXPECT_EQ(o.s->Reg[13], 0xFF0u);
  EXPECT_EQ(o.s->NumNcycles, 3u);  // refill, the first store, the fetch after
}

TEST(BlockTransfers, LoadingPcWithAnOddWordEntersThumb) {
  StateOwner o(armtest::MASK_V5TE);
  o.Put(0x1000, {0x9001});
  PutThumbBreakpoint(o);
  o.s->Reg[13] = 0x1000;
  o.RunCode(0x8000, {0xE8BD8000});  // ldmia sp!, {pc}
  EXPECT_EQ(o.s->Reg[13], 0x1004u);
  EXPECT_EQ(o.s->TFlag, 1u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST(BlockTransfers, TheUserBankAndStatusRestoringForms) {
  StateOwner ret(armtest::MASK_V5TE);
  // 0xD2 is IRQ mode with both interrupts masked. The mode is set before r13 so that the value
  // lands in the IRQ copy of that register.
  Vems_SetCPSR(ret.s, 0xD2);
  ret.s->Spsr[IRQBANK] = 0x20000010;
  ret.s->Reg[13] = 0x1000;
  ret.Put(0x1000, {0x77, 0x9000});
  ret.Put(0x9000, {armtest::BREAKPOINT});
  // With pc in the list, the caret form copies the SPSR to the CPSR, here user mode with carry
  // set. The write-back belongs to the mode being left, so 0x1008 is looked up in the IRQ bank.
  ret.RunCode(0x8000, {0xE8FD8001});  // ldmfd sp!, {r0, pc}^
  EXPECT_EQ(Vems_GetCPSR(ret.s), 0x20000010u);
  EXPECT_EQ(ret.s->Reg[0], 0x77u);
  EXPECT_EQ(ret.s->RegBank[IRQBANK][13], 0x1008u);
  EXPECT_EQ(ret.s->EndCondition, END_BREAKPOINT);

  StateOwner store(armtest::MASK_V5TE);
  // The two copies of r13 differ, so the stored word tells which one was read.
  store.s->RegBank[USERBANK][13] = 0x5555;
  store.s->Reg[13] = 0x6666;
  store.s->Reg[0] = 0x1000;
  store.RunCode(0x8000, {0xE8C02000});  // stmia r0, {r13}^
  EXPECT_EQ(store.Word(0x1000), 0x5555u);
  EXPECT_EQ(store.s->Reg[13], 0x6666u);

  StateOwner load(armtest::MASK_V5TE);
  Vems_SetCPSR(load.s, 0xD2);
  load.s->Reg[13] = 0x1313;
  load.s->Reg[14] = 0x1414;
  load.s->Reg[0] = 0x1000;
  load.Put(0x1000, {0xAAAA, 0xBBBB});
  // Without pc in the list, the caret form loads the user bank and leaves the IRQ registers and
  // the mode alone.
  load.RunCode(0x8000, {0xE8D06000});  // ldmia r0, {r13, r14}^
  EXPECT_EQ(load.s->RegBank[USERBANK][13], 0xAAAAu);
  EXPECT_EQ(load.s->RegBank[USERBANK][14], 0xBBBBu);
  EXPECT_EQ(load.s->Reg[13], 0x1313u);
  EXPECT_EQ(load.s->Reg[14], 0x1414u);
  EXPECT_EQ(load.s->Mode, IRQ32MODE);
}

}  // namespace
