// Compiled programs on the default model (no note) use the XScale system
// coprocessors from the command line, in both byte orders, and stop at
// their data and instruction breakpoints.
#include <gtest/gtest.h>

#include <string>

#include "sim/common/driver/run_process.h"

namespace {

std::string Program(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

// xscale.c's report; only the byte and halfword read under alignment show
// the file's byte order.
std::string Report(bool big_endian) {
  return std::string(
             "id 0x69052000, cache type 0xb1aa1aa, control 0x78, access 0x0\n"
             "p4 with access bit 4 clear: undefined 1; set: 0xcafe\n"
             "ldr at 2 mod 4: aborts 1, fsr 0x400, far at the address yes, register kept yes\n"
             "strh at 1 mod 4: aborts 2\n"
             "ldrb at 3, ldrh at 2 mod 4: aborts 2, ") +
         (big_endian ? "0x44 0x7788" : "0x11 0x5566") +
         "\n"
         "angel write with a misaligned block\n"
         "the next load: aborts 2, 0x11223344\n"
         "byte 0 big-endian 0x11, little-endian 0x44\n"
         "clock: counts the cycles yes, by 64 yes, control 0x9\n"
         "clock wrapped: overflow flag yes, count small yes\n"
         "clock overflow, cp13 disabled: irq 0, fiq 0\n"
         "clock overflow, cp13 irq: irq 1, fiq 0\n"
         "clock overflow, cp13 fiq: irq 0, fiq 1\n"
         "interrupt coprocessor irq: while cp13 disables it 0, once enabled 1\n"
         "mar of 0x1234 reads back 0x1234; mia twice 7 * -6: 0xffffffff 0xffffffac\n"
         "bkpt: fsr 0x400, far at the bkpt yes, method of entry 3\n";
}

TEST(XScalePrograms, SeeTheSystemCoprocessorsInBothByteOrders) {
  for (bool big : {false, true}) {
    const run_outcome r = run_driver({{Program(big ? "xscale_be" : "xscale_le")}});
    EXPECT_EQ(r.status, 0) << big;
    EXPECT_EQ(r.out, Report(big)) << big;
    EXPECT_EQ(r.err, "") << big;
  }
}

struct StopCase {
  const char *name;
  const char *out;
};

TEST(XScalePrograms, DebugBreakpointsStopTheRunWithSignalFive) {
  const StopCase cases[] = {
      {"xscale_stop_store", "load: 7\n"},
      {"xscale_stop_code_load", "ran through: 13\n"},
      {"xscale_stop_instruction", "before the call\n"},
  };
  for (const StopCase &c : cases) {
    const run_outcome r = run_driver({{Program(c.name)}});
    EXPECT_EQ(r.status, 5) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "program stopped with signal 5.\n") << c.name;
  }
}

}  // namespace
