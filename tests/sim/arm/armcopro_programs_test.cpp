// Compiled programs use the simple MMU, the validation coprocessor and the
// interrupt coprocessor from the command line, on the processor model their
// architecture note names, in both byte orders.
#include <gtest/gtest.h>

#include <string>

#include "sim/common/driver/run_process.h"

namespace {

std::string Program(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

// The MMU part of copro.c's report.  The control word starts with 32-bit
// program and data space and the file's byte order; switching that order
// makes byte 0 of 0x11223344 the other end of the word.
std::string MmuReport(bool big_endian) {
  const std::string control = big_endian ? "0xb0" : "0x30";
  return "mmu c0: 0x41440110, c8: 0x41440110\n"
         "mmu c1: " + control + ", c9: " + control + "\n"
         "mmu after writes: c0 0x41440110, c3 0x3333, c11 0x3333, c7 0x7777\n"
         "mmu c1 with late aborts: " + (big_endian ? "0xf0" : "0x70") + "\n" +
         "byte 0 switched: " + (big_endian ? "0x44" : "0x11") +
         ", restored: " + (big_endian ? "0x11" : "0x44") + "\n";
}

// The rest: round trips, transfers, waits and interrupts.  A wait of 0
// between two time reads costs the two cycles of the fetches after the
// waiting CDP; a wait of n adds exactly n.  A timed raise is due 51 cycles
// after the first time read (the raising CDP starts one cycle later), is
// taken at the first instruction that starts then, and two pipeline refills
// of three cycles each (the vector, the branch there) lead to the handler's
// own time read: 57.
const char VALIDATION_REPORT[] =
    "p4 c3 through p5: 0xcafe0003, p5 c12 through p4: 0xbeef000c\n"
    "ldc: 0x11, ldcl: 0x55\n"
    "stc, stcl: abcd 0 abcd abcd abcd abcd abcd 0\n"
    "p4 waits: 0 -> 2 cycles, 1 -> +1, 100 -> +100\n"
    "p5 waits: 0 -> 2 cycles, 1 -> +1, 100 -> +100\n"
    "irq at once: entered 1, returned after the cdp: yes\n"
    "irq 50 cycles later: entered 1, after 57 cycles\n"
    "fiq at once: entered 1, returned after the cdp: yes\n"
    "fiq 50 cycles later: entered 1, after 57 cycles\n"
    "masked irq: entered while masked 0, then 1, right after the unmask: yes\n"
    "masked fiq after an irq release: entered 1, right after the unmask: yes\n";

struct ProgramCase {
  const char *name;
  bool big_endian;
  bool mmu_only;
};

TEST(CoprocessorPrograms, SeeTheCoprocessorsOfTheirModel) {
  const ProgramCase cases[] = {
      {"copro_armv5te_le", false, false},
      {"copro_armv5te_be", true, false},
      {"copro_armv4t_le", false, false},
      {"copro_ep9312_le", false, true},
  };
  for (const ProgramCase &c : cases) {
    const run_outcome r = run_driver({{Program(c.name)}});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, MmuReport(c.big_endian) + (c.mmu_only ? "" : VALIDATION_REPORT)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

}  // namespace
