// The simulator interface given a program file's descriptor: the byte order
// comes from the file's target, the machine number picks the processor
// model, and the program starts at the file's start address.  Descriptors
// are made in the test: a raw file with one code section, a test
// architecture record for the machine number and, where a byte order or
// flavour is wanted that no finished format has, a test copy of the target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "obx.h"
#include "semihosting/harness.h"
#include "sim-arm.h"

namespace {

using namespace semitest;
using obxlib::obx;

constexpr std::uint32_t CLZ_R0_R1 = 0xE16F0F11, QADD_R3_R1_R1 = 0xE1013051;
constexpr std::uint32_t SWI_BREAKPOINT = 0xEF180000;

obxlib::obx_arch_info test_arch(unsigned long machine) {
  obxlib::obx_arch_info record = obxlib::obx_default_arch_struct;
  record.mach = machine;
  return record;
}

// A descriptor of a file whose contents are the code words, as one section
// loaded at 0x8000, starting at `start`.
class TestProgram {
public:
  TestProgram(std::vector<std::uint32_t> code, bool big_endian, unsigned long machine,
              obxlib::obx_flavour flavour = obxlib::obx_target_elf_flavour)
      : arch_(test_arch(machine)),
        path_(std::string(TEST_BINARY_DIR) + "/wrapper_descriptor_" + std::to_string(::getpid())) {
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    for (std::uint32_t w : code)
      for (unsigned char b : target_word(w, big_endian))
        std::fputc(b, f);
    std::fclose(f);
    abx_ = obxlib::obx_openr(path_.c_str(), nullptr);
    target_ = *abx_->xvec;
    target_.byteorder = big_endian ? obxlib::OBX_ENDIAN_BIG : obxlib::OBX_ENDIAN_LITTLE;
    target_.flavour = flavour;
    abx_->xvec = &target_;
    abx_->format = obxlib::obx_object;
    abx_->start_address = 0x8000;
    obxlib::asection *text = obxlib::obx_make_section_anyway_with_flags(
        abx_, ".text",
        obxlib::OBX_SECT_ALLOCATE | obxlib::OBX_SECT_LOADABLE | obxlib::OBX_SECT_HAS_CONTENTS);
    text->vma = text->lma = 0x8000;
    text->size = static_cast<obxlib::obx_size_type>(code.size() * 4);
    text->filepos = 0;
    obxlib::obx_set_arch_info(abx_, &arch_);
  }
  ~TestProgram() {
    obxlib::obx_close(abx_);
    ::unlink(path_.c_str());
  }
  obx *descriptor() { return abx_; }
  const char *path() { return path_.c_str(); }

private:
  obxlib::obx_arch_info arch_;
  obxlib::obx_target target_{};
  std::string path_;
  obx *abx_;
};

struct RunResult {
  std::string out;
  enum sim_stop reason;
  int sigrc;
};

// Opens, loads and creates the inferior from the descriptor, then runs.
RunResult open_load_and_run(TestProgram &program, std::vector<std::string> options = {"sim"}) {
  default_callback.init(&default_callback);
  Args args(std::move(options));
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv()), 1);
  EXPECT_EQ(sim_load(1, program.path(), program.descriptor(), 0), SIM_RC_OK);
  EXPECT_EQ(sim_create_inferior(1, program.descriptor(), nullptr, nullptr), SIM_RC_OK);
  RunResult run{};
  {
    FdCapture out(1);
    sim_resume(1, 0, 0);
    run.out = out.text();
  }
  sim_stop_reason(1, &run.reason, &run.sigrc);
  return run;
}

class DescriptorByteOrder : public testing::TestWithParam<bool> {};

TEST_P(DescriptorByteOrder, ComesFromTheFilesTargetAndNotFromTheArguments) {
  bool big = GetParam();
  TestProgram program({0xE3A00041, 0xEF000000, SWI_BREAKPOINT}, big,
                      9); // mov r0, #'A'; Demon write char
  RunResult run = open_load_and_run(program, {"sim", "-E", big ? "little" : "big", "-m"});
  EXPECT_EQ(run.out, "A");
  EXPECT_EQ(run.reason, sim_stopped);
  EXPECT_EQ(run.sigrc, 5);
  unsigned char code[4];
  sim_read(1, 0x7214, code, 4);
  EXPECT_EQ(std::vector<unsigned char>(code, code + 4), target_word(0x80000204, big));
}

INSTANTIATE_TEST_SUITE_P(Orders, DescriptorByteOrder, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "big" : "little"; });

TEST(DescriptorOptions, SwiSupportIsStillRead) {
  TestProgram program({SWI_BREAKPOINT}, false, 9);
  default_callback.init(&default_callback);
  Args args({"sim", "--swi-support=kelpmon", "-m"});
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv()), 1);
  EXPECT_EQ(swi_mask, 0x4u);
  EXPECT_EQ(std::string(args.argv()[1]), "-m");
}

TEST(DescriptorLoad, WithoutADescriptorTheLoaderOpensTheFileItself) {
  TestProgram program({SWI_BREAKPOINT}, false, 0);
  default_callback.init(&default_callback);
  Args args({"sim"});
  sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, args.argv());
  FdCapture err(2);
  EXPECT_EQ(sim_load(1, "/nonexistent/program", nullptr, 0), SIM_RC_FAIL);
  EXPECT_NE(err.text(), "");
}

struct MachineCase {
  unsigned long machine;
  obxlib::obx_flavour flavour;
  bool v5, v5e;
  bool supervisor; // the program starts with 0x13, else with the reset status
};

void PrintTo(const MachineCase &c, std::ostream *os) { *os << c.machine; }

class Machines : public testing::TestWithParam<MachineCase> {};

// Each machine's model shows in which instructions it has (CLZ from v5,
// QADD from v5E) and in the status the program starts with.
TEST_P(Machines, SelectTheirProcessorModel) {
  const MachineCase &c = GetParam();
  TestProgram program({0xE3A01001, CLZ_R0_R1, QADD_R3_R1_R1, SWI_BREAKPOINT}, false, c.machine,
                      c.flavour);
  default_callback.init(&default_callback);
  Args args({"sim"});
  ASSERT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv()), 1);
  ASSERT_EQ(sim_load(1, program.path(), program.descriptor(), 0), SIM_RC_OK);
  std::string notice;
  {
    FdCapture out(1);
    sim_create_inferior(1, program.descriptor(), nullptr, nullptr);
    notice = out.text();
  }
  EXPECT_EQ(notice, c.machine > 12 ? "Unknown machine type '" + std::to_string(c.machine) +
                                         "'; please update sim_create_inferior.\n"
                                   : "");
  EXPECT_EQ(reg(25, false) & 0xFF, c.supervisor ? 0x13u : 0xD3u);
  std::string out;
  {
    FdCapture capture(1);
    sim_resume(1, 0, 0);
    out = capture.text();
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(reg(15, false), 0x8010u); // after the breakpoint
  EXPECT_EQ(reg(0, false) == 31, c.v5);
  EXPECT_EQ(reg(3, false) == 2, c.v5e);
}

constexpr auto ELF = obxlib::obx_target_elf_flavour, COFF = obxlib::obx_target_coff_flavour,
               XCOFF = obxlib::obx_target_xcoff_flavour;
INSTANTIATE_TEST_SUITE_P(
    Numbers, Machines,
    testing::Values(MachineCase{0, ELF, true, true, true}, MachineCase{3, ELF, false, false, false},
                    MachineCase{4, ELF, false, false, false},
                    MachineCase{5, ELF, false, false, true},
                    MachineCase{6, ELF, false, false, true}, MachineCase{7, ELF, true, false, true},
                    MachineCase{7, COFF, true, true, true}, MachineCase{7, XCOFF, true, true, true},
                    MachineCase{8, ELF, true, false, true}, MachineCase{9, ELF, true, true, true},
                    MachineCase{10, ELF, true, true, true},
                    MachineCase{11, ELF, false, false, true},
                    MachineCase{12, ELF, true, true, true}, MachineCase{13, ELF, true, true, true},
                    MachineCase{99, ELF, true, true, true}),
    [](const auto &info) {
      return "machine_" + std::to_string(info.param.machine) +
             (info.param.flavour == COFF    ? "_coff"
              : info.param.flavour == XCOFF ? "_xcoff"
                                            : "");
    });

// A machine 1 or 2 file runs on a 26-bit processor and keeps the reset status.
TEST(Machines26, KeepTheResetStatus) {
  TestProgram program({SWI_BREAKPOINT}, false, 2);
  default_callback.init(&default_callback);
  Args args({"sim"});
  sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv());
  sim_load(1, program.path(), program.descriptor(), 0);
  sim_create_inferior(1, program.descriptor(), nullptr, nullptr);
  EXPECT_NE(reg(25, false) & 0x1F, 0x13u);
  EXPECT_EQ(reg(25, false) & 0xC0, 0xC0u); // interrupts still masked
}

// A 26-bit processor's address exception with no handler ends the run with
// the bus-error signal.
TEST(Machines26, AnUnhandledAddressExceptionReportsSignal10) {
  TestProgram program({0xE3A01301, 0xE5910000, SWI_BREAKPOINT}, false, 1); // ldr r0, [0x4000000]
  default_callback.init(&default_callback);
  Args args({"sim"});
  sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv());
  sim_load(1, program.path(), program.descriptor(), 0);
  sim_create_inferior(1, program.descriptor(), nullptr, nullptr);
  const unsigned char empty[4] = {};
  sim_write(1, 0x14, empty, 4);
  sim_resume(1, 0, 0);
  enum sim_stop reason;
  int sigrc;
  sim_stop_reason(1, &reason, &sigrc);
  EXPECT_EQ(reason, sim_stopped);
  EXPECT_EQ(sigrc, 10);
}

// The iWMMXt machine clears the vector words unless the program wrote its
// own word at 8.
class MachineIwmmxt : public testing::TestWithParam<bool> {};

TEST_P(MachineIwmmxt, ClearsTheVectorWordsOfTheSetUp) {
  bool own_vector = GetParam();
  TestProgram program({SWI_BREAKPOINT}, false, 12);
  default_callback.init(&default_callback);
  Args args({"sim"});
  sim_open(SIM_OPEN_STANDALONE, &default_callback, program.descriptor(), args.argv());
  sim_load(1, program.path(), program.descriptor(), 0);
  auto own = target_word(0xEAFFFFFE, false);
  if (own_vector)
    sim_write(1, 8, own.data(), 4);
  sim_create_inferior(1, program.descriptor(), nullptr, nullptr);
  for (std::uint32_t v = 0; v < 0x20; v += 4) {
    unsigned char bytes[4];
    sim_read(1, v, bytes, 4);
    std::uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    std::uint32_t set_up = v == 4 ? 0xEA00089B : v == 8 && own_vector ? 0xEAFFFFFE : 0xE59FF838;
    EXPECT_EQ(word, own_vector ? set_up : 0u) << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, MachineIwmmxt, testing::Values(false, true),
                         [](const auto &info) {
                           return info.param ? "own_vector" : "set_up_vectors";
                         });

} // namespace
