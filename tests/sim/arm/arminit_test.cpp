// Processor state: creation and reset values, the decode tables, the model
// selection.
#include "armtest.h"

namespace {

using namespace armsim;

TEST(ProcessorState, StartsInSupervisorModeWithARefillPending) {
  Vems_EmulateInit();
  Vems_State *s = Vems_NewState();
  EXPECT_EQ(s->Mode, SVC32MODE);
  EXPECT_EQ(s->Bank, SVCBANK);
  EXPECT_EQ(s->Reg[15], 0u);
  // 0xD3 is supervisor mode with IRQ and FIQ masked. It is put together from separate fields,
  // since the raw Cpsr field is still zero.
  EXPECT_EQ(Vems_GetCPSR(s), 0xD3u);
  EXPECT_EQ(s->Cpsr, 0u);
  EXPECT_EQ(s->IFFlags, 3u);
  EXPECT_EQ(s->NextInstr, 4u);
  EXPECT_EQ(s->EndCondition, 0u);
  EXPECT_EQ(s->Emulate, RUN);
  // The AND is 1 only if all three signals have bit 0 set.
  EXPECT_EQ(s->NresetSig & s->NfiqSig & s->NirqSig, 1u);
  EXPECT_EQ(s->AbortAddr, 1u);
  EXPECT_EQ(s->CP14R0_CCD, 0xFFFFFFFFu);
  EXPECT_EQ(s->NtransSig, 1u);
  // The event array is a separate allocation reached through the state, so it has to go first.
  delete[] s->EventPtr;
  delete s;
}

// No processor model is selected here, so the coprocessor write must take the
// undefined-instruction exception.
TEST(ProcessorState, CoprocessorInstructionBeforeSelectionIsUndefined) {
  Vems_EmulateInit();
  Vems_State *s = Vems_NewState();
  Vems_MemoryInit(s, 0x200000);
  Vems_WriteWord(s, 0x8000, 0xEE010F10); // mcr p15, 0, r0, c1, c0, 0
  s->Reg[15] = 0x8000;
  // Asks for a refill so that execution starts from the r15 just set.
  s->NextInstr = NEXT_REFILL;
  Vems_DoProg(s);
  EXPECT_EQ(s->EndCondition, 2u) << "the empty undefined-instruction vector ends the run";
  EXPECT_EQ(s->Mode, UNDEF32MODE);
  Vems_MemoryExit(s);
  delete[] s->EventPtr;
  delete s;
}

// In the 26-bit form r15 carries the status too: bits 27 and 26 mask IRQ and FIQ, and the low two
// bits hold mode 3, giving 0x0C000003 for address zero.
TEST(ProcessorState, ResetWithout32BitProgramSpaceUsesThe26BitR15) {
  armtest::StateOwner o(0x1);
  Vems_Reset(o.s);
  EXPECT_EQ(o.s->Mode, SVC26MODE);
  EXPECT_EQ(o.s->Reg[15], 0x0C000003u);
  EXPECT_EQ(Vems_GetCPSR(o.s), 0xC3u);
}

// The index is an instruction's 12-bit immediate field: the top four bits, doubled, rotate the low
// byte right. 0x4FF turns 0xFF by 8 bits into 0xFF000000.
TEST(DecodeTables, ImmediatesAreRotatedBytes) {
  Vems_EmulateInit();
  EXPECT_EQ(Vems_ImmedTable[0x4FF], 0xFF000000u);
  EXPECT_EQ(Vems_ImmedTable[0x104], 1u);
  EXPECT_EQ(Vems_ImmedTable[0xFF], 0xFFu);
  EXPECT_EQ(Vems_ImmedTable[0xF81], 0x204u);  // #1, ror 30
}

// Each set bit stands for one four-byte register, so 0x81 gives 8.
TEST(DecodeTables, BitListCountsBytesOfABlockTransfer) {
  Vems_EmulateInit();
  EXPECT_EQ(Vems_BitList[0xFF], 32);
  EXPECT_EQ(Vems_BitList[0x81], 8);
  EXPECT_EQ(Vems_BitList[0], 0);
}

// The 26-bit modes 0 to 3 share banks with 0x10 to 0x13, and system mode 0x1F shares the user
// bank. Numbers that name no mode, even 40, which needs more than five bits, map to 6.
TEST(ProcessorState, ModeToBankCoversEveryModeNumber) {
  struct Case { ARMword mode, bank; };
  for (Case c : {Case{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x03, 3}, {0x10, 0}, {0x11, 1},
                 {0x12, 2}, {0x13, 3}, {0x17, 4}, {0x1B, 5}, {0x1F, 0}, {0x14, 6},
                 {0x04, 6}, {40, 6}})
    EXPECT_EQ(ModeToBank(c.mode), c.bank) << "mode " << c.mode;
}

// Features add up from mask bits: 0x440 differs from 0x40 only in the ep9312 flag. The 32-bit data
// signal is expected to follow the program one.
TEST(ProcessorSelection, FeatureMaskSetsFlagsAndSignals) {
  struct Case {
    unsigned mask, v4, v5, v5e, xscale, iwmmxt, ep9312, v6, prog32;
  };
  for (Case c : {Case{0x80, 1, 1, 0, 0, 0, 0, 0, 1}, {0x40, 1, 0, 0, 0, 0, 0, 0, 1},
                 {0x1, 0, 0, 0, 0, 0, 0, 0, 0}, {0x1380, 1, 1, 1, 1, 0, 0, 1, 1},
                 {0xB80, 1, 1, 1, 1, 1, 0, 0, 1}, {0x440, 1, 0, 0, 0, 0, 1, 0, 1}}) {
    armtest::StateOwner o(c.mask);
    Vems_State *s = o.s;
    EXPECT_EQ(s->is_v4, c.v4) << std::hex << c.mask;
    EXPECT_EQ(s->is_v5, c.v5) << std::hex << c.mask;
    EXPECT_EQ(s->is_v5e, c.v5e) << std::hex << c.mask;
    EXPECT_EQ(s->is_XScale, c.xscale) << std::hex << c.mask;
    EXPECT_EQ(s->is_iWMMXt, c.iwmmxt) << std::hex << c.mask;
    EXPECT_EQ(s->is_ep9312, c.ep9312) << std::hex << c.mask;
    EXPECT_EQ(s->is_v6, c.v6) << std::hex << c.mask;
    EXPECT_EQ(s->prog32Sig, c.prog32) << std::hex << c.mask;
    EXPECT_EQ(s->data32Sig, c.prog32) << std::hex << c.mask;
    EXPECT_EQ(s->lateabtSig, 0u);
  }
}

}  // namespace
