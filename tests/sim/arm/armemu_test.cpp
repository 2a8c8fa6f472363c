// The interpreter's main loop: runs, single steps, the pipeline and the
// instruction count.
#include "armtest.h"

namespace {

using namespace armsim;

TEST(RunLoop, RunsUntilTheBreakpointSwi) {
  armtest::StateOwner o;
  ARMword pc = o.RunCode(0x8000, {
                                     0xE3A00005,  // mov r0, #5
                                     0xE2800003,  // add r0, r0, #3
                                 });
  EXPECT_EQ(o.s->Reg[0], 8u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Emulate, STOP);
  EXPECT_EQ(pc, 0x8008u);
  EXPECT_EQ(o.s->NumInstrs, 3u);
}

}  // namespace
