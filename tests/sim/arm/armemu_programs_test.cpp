// Compiled C programs run to their exit call with the exact result, on
// every processor model their code is valid for, in both byte orders.
#include "armtest.h"

namespace {

using namespace armsim;

// The checksum that mix.c computes, as a host build of it prints.
constexpr ARMword MIX_CHECKSUM = 0xA550DD26;

// Selects one ELF image and one processor model: march, opt and the byte order make up the file's
// name, while mask only sets up the simulator.
struct ProgramCase {
  const char *march;
  const char *opt;
  bool big_endian;
  unsigned mask;
};

void PrintTo(const ProgramCase &c, std::ostream *os) {
  *os << c.march << "_" << c.opt << (c.big_endian ? "_be" : "_le") << "_mask" << std::hex
      << c.mask;
}

class CompiledProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(CompiledProgram, RunsToItsExitWithTheExactChecksum) {
  const ProgramCase &c = GetParam();
  armtest::StateOwner o(c.mask, c.big_endian);
  std::string name = std::string("core_mix_") + c.march + "_" + c.opt + (c.big_endian ? "_be" : "_le");
  ARMword entry = armtest::LoadElf(o.s, armtest::ProgramPath(name));
  // Nothing is run unless the image starts at 0x8000, so a wrongly linked program fails here and
  // not at the checksum.
  ASSERT_EQ(entry, 0x8000u);
  o.RunFrom(entry);
  // The exit call is an unserved SWI here: its empty vector ends the run.
  EXPECT_EQ(o.s->EndCondition, 3u);
  // r14 now holds the return address that the SWI entry saved, which is word aligned for a call
  // made from ARM code.
  EXPECT_EQ(o.s->Reg[14] & 3, 0u);
  EXPECT_EQ(o.s->Reg[0], MIX_CHECKSUM);
  EXPECT_GT(o.s->NumInstrs, 1000u);
}

std::vector<ProgramCase> AllCases() {
  std::vector<ProgramCase> cases;
  for (const char *opt : {"O0", "O2"}) {
    for (bool big : {false, true}) {
      // ARMv4T code is valid on all three models, ARMv5TE code only on the last two. That makes 5
      // cases per optimisation level and byte order, 20 in all.
      for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_V5TE, armtest::MASK_XSCALE})
        cases.push_back({"armv4t", opt, big, mask});
      for (unsigned mask : {armtest::MASK_V5TE, armtest::MASK_XSCALE})
        cases.push_back({"armv5te", opt, big, mask});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, CompiledProgram, testing::ValuesIn(AllCases()));

}  // namespace

namespace {

class ModesProgram : public testing::TestWithParam<bool> {};

TEST_P(ModesProgram, BanksAndExceptionEntriesAsTheProgramSeesThem) {
  bool big = GetParam();
  armtest::StateOwner o(armtest::MASK_V5TE, big);
  ARMword entry = armtest::LoadElf(o.s, armtest::ProgramPath(big ? "core_modes_be" : "core_modes_le"));
  o.RunFrom(entry);
  ASSERT_EQ(o.s->EndCondition, END_BREAKPOINT);
  // The program stores its own handler at address 8, which sets this flag.
  EXPECT_EQ(SWI_vector_installed, 1);
  const ARMword results = 0x10000;
  // The program leaves its observations as words from 0x10000 on. The mask limits a status word to
  // its low byte: with 0xFF, a saved 0x60000010 would still match 0x10, whatever its flags.
  struct Slot { unsigned offset; ARMword mask, value; const char *what; };
  const Slot slots[] = {
      {0, ~0u, 0x88, "IRQ sees the shared r8"},
      {4, ~0u, 0xF8, "FIQ's own r8"},
      {8, ~0u, 0x1100, "FIQ's own sp"},
      {12, ~0u, 0x88, "User r8"},
      {16, ~0u, 0x8064, "LR_und: after the undefined word"},
      {20, 0xFF, 0x10, "SPSR_und: User"},
      {24, ~0u, 0, "Undefined mode's sp"},
      {28, ~0u, 0x8068, "LR_svc: after the SWI"},
      {32, 0xFF, 0x93, "CPSR in the SWI handler"},
      {36, ~0u, 0x1300, "Supervisor sp"},
      {40, 0xFF, 0x10, "User mode after the returns"},
      {44, ~0u, 0x1000, "User sp kept"},
  };
  for (const Slot &slot : slots)
    EXPECT_EQ(o.Word(results + slot.offset) & slot.mask, slot.value) << slot.what;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ModesProgram, testing::Bool());

}  // namespace
