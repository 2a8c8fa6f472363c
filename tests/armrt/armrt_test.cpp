// The test programs' build: the ELF files that every end-to-end test runs
// come out with the byte order, machine and entry point the simulator expects.
#include "sim/common/driver/run_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t word_at(const std::vector<std::uint8_t> &f, std::size_t off, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    std::uint32_t byte = f.at(off + (big ? i : 3 - i));
    v = (v << 8) | byte;
  }
  return v;
}

struct ProgramCase {
  const char *name;
  bool big_endian;
};

void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }

class ArmProgramHeader : public testing::TestWithParam<ProgramCase> {};

TEST_P(ArmProgramHeader, IsAnArmExecutableEnteredAt0x8000) {
  const ProgramCase &c = GetParam();
  auto file = read_file(std::string(ARM_PROGRAM_DIR) + "/" + c.name + ".elf");
  ASSERT_GE(file.size(), 52u);
  EXPECT_EQ(file[0], 0x7F);
  EXPECT_EQ(file[1], 'E');
  EXPECT_EQ(file[4], 1) << "32-bit class";
  EXPECT_EQ(file[5], c.big_endian ? 2 : 1) << "data encoding";
  std::uint32_t type_machine = word_at(file, 16, c.big_endian);
  std::uint16_t type = c.big_endian ? type_machine >> 16 : type_machine & 0xFFFF;
  std::uint16_t machine = c.big_endian ? type_machine & 0xFFFF : type_machine >> 16;
  EXPECT_EQ(type, 2) << "executable";
  EXPECT_EQ(machine, 40) << "ARM";
  EXPECT_EQ(word_at(file, 24, c.big_endian), 0x8000u) << "entry";
}

// The runtime's start-up, printf, 64-bit helpers and exit, run on the simulator
// in each byte order and in Thumb state.
TEST_P(ArmProgramHeader, RunsWithExactOutputAndStatus) {
  run_outcome r = run_driver(run_request({std::string(ARM_PROGRAM_DIR) + "/" + GetParam().name + ".elf"}));
  EXPECT_EQ(r.out, "hello -5 142 -142857142856 beef 55021394365734375\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 3);
}

INSTANTIATE_TEST_SUITE_P(Programs, ArmProgramHeader,
                         testing::Values(ProgramCase{"armrt_hello_le", false},
                                         ProgramCase{"armrt_hello_be", true},
                                         ProgramCase{"armrt_hello_thumb", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
