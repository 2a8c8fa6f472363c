// Compiled programs on the Maverick unit: run from the command line as
// EP9312 programs named by their "ep9312" note or by the Maverick-float flag,
// ended by instructions the unit refuses, and driven through the simulator
// interface by a client that stores the operands and reads the results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "semihosting/harness.h"
#include "sim/common/driver/run_process.h"

namespace {

// The first value, bffe000000000000, is -1.875, and the compare word has just its top bit set, the
// unit's answer for less. The refused programs must match this text too, since they print it
// before the instruction that stops them.
const std::string kCalcOutput =
    "double: bffe000000000000\n"
    "truncated: -1\n"
    "compare: 80000000, less: 1\n"
    "shifted right: 80000001\n"
    "shifted left: 1000000030\n"
    "accumulated: 58\n"
    "widened: 400921fb60000000\n";

std::string ProgramPath(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

// A copy of a program whose e_flags also carry the Maverick-float bit,
// written in the file's byte order; removed with the object.
class FlaggedCopy {
 public:
  // The process id in the name keeps test processes running at once from sharing a file. Two live
  // copies of one program inside one process would still share it.
  explicit FlaggedCopy(const std::string &name)
      : path_(std::string(TEST_BINARY_DIR) + "/" + name + "_flag_" +
              std::to_string(::getpid()) + ".elf") {
    std::ifstream in(ProgramPath(name), std::ios::binary);
    std::vector<char> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An ELF32 header takes 52 bytes, so the bytes read and patched below exist once this check
    // passes. For a shorter file the test is marked failed and nothing is written, though path()
    // still returns a name.
    if (f.size() < 52) {
      ADD_FAILURE() << name << " is too short";
      return;
    }
    // Byte 5 of an ELF header gives the data encoding, and 2 means big-endian.
    bool big = f[5] == 2;
    constexpr std::size_t E_FLAGS = 36;
    // Bit 0x800 lies in the second-lowest byte of the four-byte flags word: offset 37 in a
    // little-endian file, 38 in a big-endian one. The OR keeps the flags already there.
    f[E_FLAGS + (big ? 2 : 1)] |= 0x08;  // 0x800
    // The temporary stream closes at the end of this statement, so the file is complete before
    // path() reaches the driver.
    std::ofstream(path_, std::ios::binary).write(f.data(), static_cast<std::streamsize>(f.size()));
  }
  ~FlaggedCopy() { ::unlink(path_.c_str()); }
  // A second object with the same path would delete the file while the first still needs it.
  FlaggedCopy(const FlaggedCopy &) = delete;
  FlaggedCopy &operator=(const FlaggedCopy &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

TEST(MaverickPrograms, RunAsEp9312ProgramsByTheirNoteInBothByteOrders) {
  for (const char *name : {"maverick_calc_le_note", "maverick_calc_be_note"}) {
    run_outcome run = run_driver(run_request({ProgramPath(name)}));
    EXPECT_EQ(run.out, kCalcOutput) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.status, 7) << name;
  }
}

TEST(MaverickPrograms, RunAsEp9312ProgramsByTheMaverickFlagInBothByteOrders) {
  for (const char *name : {"maverick_calc_le", "maverick_calc_be"}) {
    FlaggedCopy copy(name);
    run_outcome run = run_driver(run_request({copy.path()}));
    EXPECT_EQ(run.out, kCalcOutput) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.status, 7) << name;
  }
}

// Status 1 marks the refusal, against the 7 of the programs that run to their end.
TEST(MaverickPrograms, AnAccumulatorInstructionEndsTheRunAfterTheOutputSoFar) {
  run_outcome run = run_driver(run_request({ProgramPath("maverick_accumulator_note")}));
  EXPECT_EQ(run.out, kCalcOutput);
  EXPECT_EQ(run.err, "Cirrus instruction 'cfmadda32' not implemented.\naborting!\n");
  EXPECT_EQ(run.status, 1);
}

TEST(MaverickPrograms, AnUnknownOpcodeNamesItsWordAndEndsTheRun) {
  FlaggedCopy copy("maverick_unknown");
  run_outcome run = run_driver(run_request({copy.path()}));
  EXPECT_EQ(run.out, kCalcOutput);
  // cdp p4, #2, c1, c2, c3, #0
  EXPECT_EQ(run.err,
            "unknown opcode in DSPCDP4 0xee221403\n"
            "Cirrus instruction 'unknown' not implemented.\naborting!\n");
  EXPECT_EQ(run.status, 1);
}

// ------------------------------------------------ a client of the interface

void StoreRegister(int rn, std::uint32_t upper, std::uint32_t lower) {
  // The upper word comes first whatever the program's byte order, and each word is in the host's
  // order. FetchRegister undoes exactly this layout.
  unsigned char bytes[8];
  std::memcpy(bytes, &upper, 4);
  std::memcpy(bytes + 4, &lower, 4);
  EXPECT_EQ(armsim::sim_store_register(1, rn, bytes, 8), 8);
}

void StoreRegister(int rn, std::uint64_t value) {
  StoreRegister(rn, static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value));
}

std::uint64_t FetchRegister(int rn) {
  unsigned char bytes[8];
  EXPECT_EQ(armsim::sim_fetch_register(1, rn, bytes, 8), 8);
  std::uint32_t upper, lower;
  std::memcpy(&upper, bytes, 4);
  std::memcpy(&lower, bytes + 4, 4);
  return std::uint64_t{upper} << 32 | lower;
}

class MaverickClient : public testing::TestWithParam<const char *> {};

TEST_P(MaverickClient, StoresOperandsRunsAndReadsTheResults) {
  constexpr int C0 = 26;  // register number of c0
  semitest::prepare(GetParam(), {GetParam()});
  StoreRegister(C0 + 1, std::bit_cast<std::uint64_t>(0.75));
  StoreRegister(C0 + 2, std::bit_cast<std::uint64_t>(-2.5));
  StoreRegister(C0 + 4, 0xFFFFFFFFFFFFFFFD);  // -3
  StoreRegister(C0 + 5, 0x0000000100000001);
  // Two different halves show later which word of c6 the program replaced.
  StoreRegister(C0 + 6, 0x11111111, 0x22222222);
  // A single sits in the upper word of its register.
  StoreRegister(C0 + 7, std::bit_cast<std::uint32_t>(-1234.75f), 0);
  unsigned char sc[4] = {1, 2, 3, 4};
  // Number 42 directly follows c15, which is 26 + 15 = 41, and this register is 4 bytes wide
  // instead of 8.
  EXPECT_EQ(armsim::sim_store_register(1, 42, sc, 4), 4);

  semitest::Outcome run = semitest::resume();
  EXPECT_EQ(run.reason, armsim::sim_exited);
  EXPECT_EQ(run.sigrc, 0);

  // 0.75 + -2.5 = -1.75.
  EXPECT_EQ(FetchRegister(C0), std::bit_cast<std::uint64_t>(-1.75));
  // -3 times 0x100000001 is -3 * 2^32 - 3, which needs all 64 bits of the product.
  EXPECT_EQ(FetchRegister(C0 + 3), 0xFFFFFFFCFFFFFFFDu);
  EXPECT_EQ(FetchRegister(C0 + 6), 0x11111111FFFFFB2Eu);  // -1234 below the kept word
  unsigned char back[4] = {};
  EXPECT_EQ(armsim::sim_fetch_register(1, 42, back, 4), 4);
  EXPECT_EQ(std::memcmp(back, sc, 4), 0);
  unsigned char short_buffer[8] = {};
  // With room for only 7 of the 8 bytes the fetch answers 0.
  EXPECT_EQ(armsim::sim_fetch_register(1, C0, short_buffer, 7), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, MaverickClient,
                         testing::Values("maverick_client_le_note", "maverick_client_be_note"),
                         [](const auto &info) {
                           return std::string(info.param).find("_be_") != std::string::npos
                                      ? "big"
                                      : "little";
                         });

}  // namespace
