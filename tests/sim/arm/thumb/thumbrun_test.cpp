// Thumb programs run through the interpreter in both byte orders: the
// translated ARM words execute with R15 reading as the Thumb address plus 4,
// branches and BL pairs straddling a word boundary land where the assembler
// meant, and exceptions taken in Thumb state return to the right halfword.
#include "../armtest.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

class ThumbProgram : public testing::TestWithParam<bool> {
 protected:
  // Loads `name` in the byte order of the parameter and enters Thumb state.
  ARMword Load(StateOwner &o, const char *name) {
    const char *order = GetParam() ? "_be" : "_le";
    ARMword entry = armtest::LoadElf(o.s, armtest::ProgramPath(std::string(name) + order));
    Vems_SetCPSR(o.s, o.Cpsr() | 0x20);
    return entry & ~1u;
  }
  // Places one halfword at `address` in the byte order of the parameter.
  void PutHalfword(StateOwner &o, ARMword address, ARMword halfword) {
    bool high = ((address & 2) != 0) != GetParam();  // little-endian: 4n + 2 is high
    ARMword word = o.Word(address & ~3u);
    word = high ? (word & 0xFFFF) | halfword << 16 : (word & 0xFFFF0000) | halfword;
    o.Put(address & ~3u, {word});
  }
};

TEST_P(ThumbProgram, BasicsComputeAndBranchAsAssembled) {
  StateOwner o(armtest::MASK_V4T, GetParam());
  ARMword entry = Load(o, "thumb_basics");
  o.s->Spsr[SVCBANK] = USER32MODE;  // what a status restore would bring
  o.RunFrom(entry);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[6], 0x8010u) << "adr from a halfword address";
  EXPECT_EQ(o.s->Reg[3], 1u) << "negs of 0 sets C";
  EXPECT_EQ(o.s->Reg[5], 110u) << "loop, then the BL pair";
  EXPECT_EQ(o.s->Reg[8], 220u) << "high-register add";
  EXPECT_EQ(o.s->Reg[14], 0x801Bu) << "LR after the BL pair at 0x8016";
  EXPECT_EQ(o.s->Reg[0], 0x00F81000u);
  EXPECT_EQ(o.s->Reg[2], 0u);
  EXPECT_EQ(o.Nzcv(), 0x4u) << "Z from ands, C from rors";
  EXPECT_EQ(o.s->Mode, SVC32MODE) << "cmp pc, r1 is only a compare";
  EXPECT_EQ(o.s->TFlag, 1u) << "mov pc, lr stays in Thumb state";
}

struct ExceptionCase {
  const char *what;
  ARMword start;
  ARMword vector;
  ARMword mode;
  ARMword lr;
  bool irq;
};

TEST_P(ThumbProgram, ExceptionsReturnToTheNextHalfword) {
  for (ExceptionCase c :
       {ExceptionCase{"undefined at 0x8002", 0x8000, VECTOR_UNDEF, UNDEF32MODE, 0x8004, false},
        {"SWI at 0x8006", 0x8004, VECTOR_SWI, SVC32MODE, 0x8008, false},
        {"IRQ before 0x8004", 0x8004, VECTOR_IRQ, IRQ32MODE, 0x8008, true}}) {
    StateOwner o(armtest::MASK_V4T, GetParam());
    Load(o, "thumb_exceptions");
    o.Put(VECTOR_UNDEF, {armtest::BREAKPOINT, armtest::BREAKPOINT});
    o.Put(VECTOR_IRQ, {armtest::BREAKPOINT});
    if (c.irq) {
      o.s->NirqSig = 0;
      o.s->Exception = 1;
    }
    ARMword stop = o.RunFrom(c.start);
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << c.what;
    EXPECT_EQ(stop, c.vector) << c.what;
    EXPECT_EQ(o.s->Mode, c.mode) << c.what;
    EXPECT_EQ(o.s->TFlag, 0u) << c.what << ": handlers run in ARM state";
    EXPECT_EQ(o.s->Reg[14], c.lr) << c.what;
    EXPECT_EQ(Vems_GetSPSR(o.s, c.mode) & 0x3F, 0x33u) << c.what << ": Thumb supervisor saved";
  }
}

TEST_P(ThumbProgram, BkptReportsTheBreakpointOnArmV5AndIsUndefinedBefore) {
  for (unsigned mask : {armtest::MASK_V5TE, armtest::MASK_V4T}) {
    bool v5 = mask == armtest::MASK_V5TE;
    StateOwner o(mask, GetParam());
    Load(o, "thumb_exceptions");
    o.Put(VECTOR_UNDEF, {armtest::BREAKPOINT});
    ARMword stop = o.RunFrom(0x8008);
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << mask;
    EXPECT_EQ(stop, v5 ? 0x800Au : VECTOR_UNDEF) << mask;
    EXPECT_EQ(o.s->Mode, v5 ? SVC32MODE : UNDEF32MODE) << mask;
    EXPECT_EQ(o.s->TFlag, v5 ? 1u : 0u) << mask;
    EXPECT_EQ(o.s->Reg[0], 3u) << mask;
  }
}

// One Thumb instruction run through the interpreter, ending at the breakpoint
// SWI; where the ARM word it becomes has a rule of its own, the Thumb
// instruction's meaning still holds.  Encodings from llvm-mc-19 (thumbv4t).
TEST_P(ThumbProgram, SingleInstructionsComputeWhatTheThumbInstructionMeans) {
  struct Case {
    const char *thumb;
    ARMword halfword;
    ARMword r1, r2;
    ARMword result;  // r1 afterwards
    unsigned nzcv;
  };
  for (Case c : {Case{"muls r1, r1, r1 (x * x)", 0x4349, 7, 0, 49, 0x0},
                 {"muls r1, r1, r1 of 0x10000", 0x4349, 0x10000, 0, 0, 0x4},
                 {"muls r1, r2, r1", 0x4351, 7, 0xFFFFFFFD, 0xFFFFFFEB, 0x8}}) {
    StateOwner o(armtest::MASK_V4T, GetParam());
    PutHalfword(o, 0x8000, c.halfword);
    PutHalfword(o, 0x8002, 0xDF18);  // svc 0x18
    Vems_SetCPSR(o.s, o.Cpsr() | 0x20);
    o.s->Reg[1] = c.r1;
    o.s->Reg[2] = c.r2;
    o.RunFrom(0x8000);
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << c.thumb;
    EXPECT_EQ(o.s->Reg[1], c.result) << c.thumb;
    EXPECT_EQ(o.Nzcv(), c.nzcv) << c.thumb;
  }
}

// clang's Thumb switch: "add r2, pc" and "add pc, r2" read PC as the
// instruction address + 4, unaligned, wherever they stand.  Every other
// halfword is an unserved SWI, so a wrong landing stops elsewhere.
TEST_P(ThumbProgram, HighRegisterAddsReadTheUnalignedProgramCounter) {
  struct Case {
    const char *thumb;
    ARMword halfword;
    ARMword pc;
    ARMword landing;  // where the breakpoint SWI stops the run
  };
  for (Case c : {Case{"add pc, r2 at a word address", 0x4497, 0x8000, 0x800A},
                 {"add pc, r2 at a halfword address", 0x4497, 0x8002, 0x800C},
                 {"add r2, pc; mov pc, r2 at a halfword address", 0x447A, 0x8002, 0x800C}}) {
    StateOwner o(armtest::MASK_V4T, GetParam());
    for (ARMword a = 0x8000; a < 0x8020; a += 2)
      PutHalfword(o, a, 0xDF12);  // svc 0x12
    PutHalfword(o, c.pc, c.halfword);
    PutHalfword(o, c.pc + 2, 0x4697);  // mov pc, r2 (after add r2, pc)
    PutHalfword(o, c.landing, 0xDF18);  // svc 0x18
    Vems_SetCPSR(o.s, o.Cpsr() | 0x20);
    o.s->Reg[2] = 6;
    ARMword stop = o.RunFrom(c.pc);
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << c.thumb;
    EXPECT_EQ(stop, c.landing) << c.thumb;
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ThumbProgram, testing::Bool(),
                         [](const auto &info) { return info.param ? "Big" : "Little"; });

}  // namespace
