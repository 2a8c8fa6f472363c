// Compiled programs on the iWMMXt unit, run from the command line as XScale
// programs without a note and with the "iWMMXt" note in both byte orders:
// every family refused while the access register is closed, then the unit
// opened and used; and a client of the simulator interface that stores the
// unit's registers, runs a program and reads them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "semihosting/harness.h"
#include "sim/common/driver/run_process.h"

namespace {

std::string ProgramPath(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

class IwmmxtProgram : public testing::TestWithParam<const char *> {
 protected:
  bool big() const { return std::string(GetParam()).find("_be") != std::string::npos; }
};

TEST_P(IwmmxtProgram, RefusesEveryFamilyWhileTheAccessRegisterIsClosed) {
  run_outcome run = run_driver(run_request({ProgramPath(GetParam())}));
  EXPECT_EQ(run.out.rfind("closed gate refused: 11 of 11\n", 0), 0u) << run.out;
  EXPECT_EQ(run.status, 7);
}

TEST_P(IwmmxtProgram, OpensTheUnitAndUsesIt) {
  run_outcome run = run_driver(run_request({ProgramPath(GetParam())}));
  std::smatch at;
  ASSERT_TRUE(std::regex_search(run.out, at, std::regex("buffer at ([0-9a-f]+)\n")));
  const std::string buffer = at[1];
  std::uint32_t address = static_cast<std::uint32_t>(std::stoul(buffer, nullptr, 16));
  EXPECT_EQ(run.out, "closed gate refused: 11 of 11\n"
                     "ldc p2 refused: 1\n"
                     "wCGR0: 1f\n"
                     "waddbus: 80ffffff00000030, wCSSF 50\n"
                     "tandcb: 8\n"
                     "tmia: ffffffffffffffeb\n"
                     "buffer at " + buffer + "\n" +
                     (big() ? "wldrd at 4 mod 8: 2222222233333333, aborts 1\n"
                            : "wldrd at 4 mod 8: 4444444411111111, aborts 1\n") +
                     "alignment aborts: 1 1 1\n"
                     "wCon: 3\n");
  char hex[2][16];
  std::snprintf(hex[0], sizeof hex[0], "%x", address + 4);
  std::snprintf(hex[1], sizeof hex[1], "%x", address + 6);
  const std::string line = "iWMMXt: At addr 0x[0-9a-f]+: Unaligned double word load from 0x";
  EXPECT_TRUE(std::regex_match(run.err, std::regex(line + hex[0] + "\n" + line + hex[1] + "\n")))
      << run.err;
  EXPECT_EQ(run.status, 7);
}

INSTANTIATE_TEST_SUITE_P(Models, IwmmxtProgram,
                         testing::Values("iwmmxt_unit_le", "iwmmxt_unit_be", "iwmmxt_unit_le_note",
                                         "iwmmxt_unit_be_note"),
                         [](const auto &info) {
                           return std::string(info.param).substr(std::strlen("iwmmxt_unit_"));
                         });

// ------------------------------------------------ a client of the interface

TEST(IwmmxtClient, StoresTheRegistersRunsAndReadsThemBack) {
  constexpr int WR0 = 43, WC0 = 59;
  semitest::prepare("iwmmxt_unit_le", {"iwmmxt_unit_le"});
  for (int r = 0; r < 16; r++) {
    std::uint32_t words[2] = {0x01010101u * static_cast<std::uint32_t>(r), 0xA0000000u | static_cast<std::uint32_t>(r)};
    unsigned char bytes[8];
    std::memcpy(bytes, words, 8);
    EXPECT_EQ(armsim::sim_store_register(1, WR0 + r, bytes, 8), 8);
    std::uint32_t control = 0xC0000000u | static_cast<std::uint32_t>(r);
    EXPECT_EQ(armsim::sim_store_register(1, WC0 + r, reinterpret_cast<unsigned char *>(&control), 4), 4);
  }
  semitest::Outcome run = semitest::resume();
  EXPECT_EQ(run.reason, armsim::sim_exited);
  EXPECT_EQ(run.sigrc, 7);
  // The program writes wR0-wR5, wCon, wCSSF, wCASF and wCGR0 once the unit
  // is open; everything else reads back as stored.
  for (int r = 6; r < 16; r++) {
    unsigned char bytes[8];
    EXPECT_EQ(armsim::sim_fetch_register(1, WR0 + r, bytes, 8), 8);
    std::uint32_t words[2];
    std::memcpy(words, bytes, 8);
    EXPECT_EQ(words[0], 0x01010101u * static_cast<std::uint32_t>(r)) << r;
    EXPECT_EQ(words[1], 0xA0000000u | static_cast<std::uint32_t>(r)) << r;
  }
  for (int n : {0, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}) {
    std::uint32_t control = 0;
    EXPECT_EQ(armsim::sim_fetch_register(1, WC0 + n, reinterpret_cast<unsigned char *>(&control), 4), 4);
    EXPECT_EQ(control, 0xC0000000u | static_cast<std::uint32_t>(n)) << n;
  }
  unsigned char short_buffer[8] = {};
  EXPECT_EQ(armsim::sim_fetch_register(1, WR0, short_buffer, 7), 0);
  EXPECT_EQ(armsim::sim_store_register(1, WC0, short_buffer, 3), 0);
}

}  // namespace
