// The 26-bit program-counter world: the PSR bits in R15, the four 26-bit
// modes, status returns through R15, switches between 26- and 32-bit modes,
// and the consistent 26-bit start of the 26-bit-only processors.
#include "../armtest.h"
#include "../semihosting/harness.h"
#include "obx.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

constexpr unsigned MASK_ARMV2 = 0x1;
constexpr unsigned MASK_ARMV3 = 0x20;

ARMword RunProgram(StateOwner &o, const char *name) {
  ARMword entry = armtest::LoadElf(o.s, armtest::ProgramPath(name));
  return o.RunFrom(entry);
}

TEST(Arm26Selection, TwentySixBitOnlyProcessorsStartInSupervisor26) {
  Vems_EmulateInit();
  for (unsigned mask : {MASK_ARMV2, MASK_ARMV3}) {
    Vems_State *s = Vems_NewState();
    // The PC is set before the processor is selected, so the checks below show that selection
    // carries the entry point over: 0x08000000 (I) + 0x04000000 (F) + 0x8000 + mode 3 =
    // 0x0C008003.
    Vems_SetPC(s, 0x8000);
    Vems_SelectProcessor(s, mask);
    bool only26 = mask == MASK_ARMV2;
    EXPECT_EQ(Vems_GetCPSR(s), only26 ? 0xC3u : 0xD3u) << mask;
    EXPECT_EQ(s->Mode, only26 ? SVC26MODE : SVC32MODE) << mask;
    EXPECT_EQ(s->Reg[15], only26 ? 0x0C008003u : 0x8000u) << mask << ": entry point kept";
    EXPECT_EQ(s->Bank, SVCBANK);
    // This state has no StateOwner to free it, and its event array is a separate allocation that
    // has to go first, while s can still be read.
    delete[] s->EventPtr;
    delete s;
  }
}

// The whole road: the file's architecture note makes it an ARMv2 machine,
// whose run starts in Supervisor-26 with I and F set at the entry point; an
// exception taken there returns to that mode.
TEST(Arm26Selection, AnArmV2FileRunsFromSupervisor26ThroughTheSimulatorInterface) {
  std::string path = armtest::ProgramPath("arm26_start26");
  obxlib::obx *file = obxlib::obx_openr(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(obxlib::obx_check_format(file, obxlib::obx_object));
  default_callback.init(&default_callback);
  sim_set_callbacks(&default_callback);
  semitest::Args sim_args{"sim"};
  ASSERT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, file, sim_args.argv()), 1);
  ASSERT_EQ(sim_load(1, path.c_str(), file, 0), SIM_RC_OK);
  semitest::Args program_args{"start26"};
  ASSERT_EQ(sim_create_inferior(1, file, program_args.argv(), nullptr), SIM_RC_OK);
  semitest::Outcome o = semitest::resume();
  EXPECT_EQ(o.out, "26-bit start\n");
  EXPECT_EQ(o.reason, sim_exited);
  EXPECT_EQ(o.sigrc, 0x33) << "I and F set, mode 3";
}

TEST(Arm26Program, R15ReadsWithItsPsrBitsAsASecondOperandOnly) {
  StateOwner o(MASK_ARMV2);
  RunProgram(o, "arm26_psr");
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  // The mov stands at 0x8004, so R15 reads as 0x800C; adding C (0x20000000) and mode 3 gives
  // 0x2000800F. As a first operand in the add below, R15 gives the bare address.
  EXPECT_EQ(o.s->Reg[0], 0x2000800Fu) << "mov r0, pc in Supervisor-26 with C set";
  EXPECT_EQ(o.s->Reg[1], 0x8010u) << "add r1, pc, #0";
  EXPECT_EQ(o.s->Reg[2], 0x80008016u) << "BL's link in IRQ-26 with N set";
  EXPECT_EQ(o.s->Mode, IRQ26MODE);
}

TEST(Arm26Program, ModesBankTheirRegistersAndUserModeKeepsItsMasks) {
  StateOwner o(MASK_ARMV2);
  RunProgram(o, "arm26_modes");
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[0], 0x1000u) << "Supervisor-26's r13 back";
  EXPECT_EQ(o.s->Reg[1], 0u) << "r8 outside FIQ-26";
  EXPECT_EQ(o.s->Reg[9], 0x3000u) << "IRQ-26's r13";
  // The run ends in User-26, so FIQ-26's own r8 and r13 are no longer in Reg and have to be read
  // from their bank.
  EXPECT_EQ(o.s->RegBank[FIQBANK][8], 8u);
  EXPECT_EQ(o.s->RegBank[FIQBANK][13], 0x2000u);
  EXPECT_EQ(o.s->Reg[2], 0x5000803Cu) << "movs pc, lr entered User-26 with Z and V";
  EXPECT_EQ(o.s->Reg[3], 0x00008044u) << "teqp in User-26 clears only the flags";
  EXPECT_EQ(o.s->Reg[4], 0xF8008054u) << "User-26 sets I, not F nor the mode";
  EXPECT_EQ(o.s->Reg[5], 0x08008064u) << "User-26 cannot clear I";
  EXPECT_EQ(o.s->Reg[6], 0u) << "User-26's r13";
  EXPECT_EQ(o.s->Mode, USER26MODE);
}

TEST(Arm26Program, ThirtyTwoBitProcessorsSwitchIntoAndOutOf26BitModes) {
  for (unsigned mask : {MASK_ARMV3, armtest::MASK_V5TE}) {
    StateOwner o(mask);
    RunProgram(o, "arm26_switch");
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << mask;
    EXPECT_EQ(o.s->Reg[0], 0x0000800Fu) << "the instruction after the switch ran 26-bit";
    EXPECT_EQ(o.s->Reg[1], 0x20008017u) << "Q is no part of R15";
    EXPECT_EQ(o.s->Reg[4], 0x00008018u);
    EXPECT_EQ(o.s->Reg[2], 0x00008020u) << "back in 32-bit mode";
    EXPECT_EQ(o.s->Reg[3], 0x28000013u);
    EXPECT_EQ(o.s->Mode, SVC32MODE);
  }
}

TEST(Arm26Program, TransfersAbove26BitsTakeTheAddressExceptionAndTransferNothing) {
  StateOwner o(MASK_ARMV2);
  RunProgram(o, "arm26_aborts");
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[12], 4u) << "str, ldr, stm and swp each refused";
  EXPECT_EQ(o.s->Reg[10], 0x080000B3u) << "handler in Supervisor-26 with I set";
  // 0x04000000 is 1 << 26, the first address that 26 bits cannot hold; zeros here show that the
  // refused stores wrote nothing.
  EXPECT_EQ(o.Word(0x04000000), 0u);
  EXPECT_EQ(o.Word(0x04000004), 0u);
  EXPECT_EQ(o.s->Reg[3], 7u) << "a refused load leaves its register";
  EXPECT_EQ(o.s->Reg[4], 0x4000007Bu) << "ldr pc kept the PSR and ARM state";
  EXPECT_EQ(o.s->TFlag, 0u);
  // The str stands at 0x78: 0x78 + 12 = 0x84, plus Z (0x40000000) and mode 3, gives 0x40000087.
  EXPECT_EQ(o.Word(0x1000), 0x40000087u) << "str pc: PSR form, address + 12";
  EXPECT_EQ(o.Word(0x1004), 0x4000008Fu) << "stm {pc}: PSR form, address + 12";
  EXPECT_EQ(o.s->Reg[5], 0xAAAAu);
  EXPECT_EQ(o.s->Reg[7], 0x80000096u) << "privileged ldm^ took flags and mode";
  EXPECT_EQ(o.s->Reg[8], 0xF00000A4u) << "User-26 ldm^ took N, Z, C, V only";
  EXPECT_EQ(o.s->Mode, USER26MODE);
}

TEST(Arm26Program, TwentySixBitModesOfA32BitProcessorMayNotTouchTheVectors) {
  StateOwner o(MASK_ARMV3);
  RunProgram(o, "arm26_vectorarea");
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[12], 2u) << "str and ldr each refused";
  EXPECT_EQ(o.s->Reg[10], 0x97u) << "the data abort is taken in Abort-32";
  EXPECT_EQ(o.Word(0x10), 0xEA00000Fu) << "the vector stays";
  EXPECT_EQ(o.s->Reg[3], 7u);
  EXPECT_EQ(o.s->Reg[4], 0x4Fu) << "resumed in Supervisor-26";
  // The eight vectors fill 0x00 to 0x1C, so 0x20 is the first word that a 26-bit mode may write
  // here.
  EXPECT_EQ(o.Word(0x20), 0x55u) << "above the vectors the store is done";
  EXPECT_EQ(o.s->Mode, SVC26MODE);
}

// A privileged status return keeps the mode bits of the result.
TEST(Arm26StatusReturn, MovsPcLrTakesTheWholeWordInPrivilegedModes) {
  struct Case {
    ARMword mode, lr, mode_after;
  };
  // The low two bits of lr pick the mode: 3 Supervisor, 2 IRQ, 1 FIQ, 0 User. With the
  // word-aligned address 0x9000 and C set, 0x20009002 returns to 0x9000 in IRQ-26.
  for (Case c : {Case{SVC26MODE, 0x20009003, SVC26MODE}, {SVC26MODE, 0x20009002, IRQ26MODE},
                 {IRQ26MODE, 0x20009001, FIQ26MODE}, {FIQ26MODE, 0x20009000, USER26MODE}}) {
    StateOwner o(MASK_ARMV2);
    Vems_SetCPSR(o.s, c.mode);
    o.Put(0x9000, {armtest::BREAKPOINT});
    // r14 is banked in these modes, so it is written only after the mode is set; the other way
    // round, the value would land in another mode's r14.
    o.s->Reg[14] = c.lr;
    o.RunCode(0x8000, {0xE1B0F00E});  // movs pc, lr
    EXPECT_EQ(o.s->Mode, c.mode_after) << std::hex << c.lr;
    // The CPSR set above holds no flags, so C can only have come from lr.
    EXPECT_EQ(o.Nzcv(), 0x2u) << std::hex << c.lr;
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << std::hex << c.lr;
  }
}

}  // namespace
