// clang-built Thumb programs, alone and mixed with ARM functions, for ARMv4T
// and ARMv5TE in both byte orders: exact output through the simulator
// interface, and the same on the processor model each was built for.
#include "../armtest.h"
#include "../semihosting/harness.h"

namespace {

struct ProgramCase {
  const char *name;
  const char *out;
  int status;
};

constexpr ProgramCase kPrograms[] = {
    {"calc",
     "halves 1002 bytes 112 ubytes 778451\n"
     "record 12345678 -2 -3 250 261\n"
     "fib 610 weigh 28\n"
     "classify 146804\n"
     "div -142 6 330382098 6\n"
     "ll 579be024652 -26062497843 2468acf1\n"
     "ops 1040\n"
     "shifts 0 18\n",
     42},
    {"mixed",
     "direct 23 33\n"
     "apply 52 -10 12 -6\n"
     "down 65 85\n"
     "wide -632716043688\n",
     17},
};

using Param = std::tuple<ProgramCase, const char *, const char *>;

class ThumbCProgram : public testing::TestWithParam<Param> {
 protected:
  std::string Name() const {
    auto [program, arch, order] = GetParam();
    return std::string("thumb_") + program.name + "_" + arch + "_" + order;
  }
};

TEST_P(ThumbCProgram, PrintsExactlyWhatItComputes) {
  const ProgramCase &c = std::get<0>(GetParam());
  semitest::Outcome o = semitest::run(Name(), {c.name});
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.reason, armsim::sim_exited);
  EXPECT_EQ(o.sigrc, c.status);
}

// Without the simulator interface, on the processor the program was built
// for: an ARMv4T core has no BLX, and nothing here may need it.
TEST_P(ThumbCProgram, RunsOnTheModelItWasBuiltFor) {
  auto [c, arch, order] = GetParam();
  bool big = std::string(order) == "be";
  armtest::StateOwner o(std::string(arch) == "armv4t" ? armtest::MASK_V4T : armtest::MASK_V5TE,
                        big);
  armsim::swi_mask = armsim::SWI_MASK_DEMON | armsim::SWI_MASK_ANGEL;
  armsim::Vems_OSInit(o.s);
  armsim::ARMword entry = armtest::LoadElf(o.s, armtest::ProgramPath(Name()));
  std::string out;
  {
    FdCapture capture(1);
    o.RunFrom(entry);
    out = capture.text();
  }
  armsim::Vems_OSExit(o.s);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(o.s->Reg[0], static_cast<armsim::ARMword>(c.status));
  EXPECT_EQ(o.s->EndCondition, armsim::END_NONE);
}

INSTANTIATE_TEST_SUITE_P(Builds, ThumbCProgram,
                         testing::Combine(testing::ValuesIn(kPrograms),
                                          testing::Values("armv4t", "armv5te"),
                                          testing::Values("le", "be")),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param) + "_" + std::get<2>(info.param);
                         });

}  // namespace
