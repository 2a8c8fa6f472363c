// The simulator interface driven as a debugger would: argument handling of
// sim_open and "--swi-support", lazy creation, registers, single steps,
// stops from a signal, stop reasons and the inferior's command line.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "armdefs.h"
#include "semihosting/harness.h"
#include "sim-arm.h"

namespace {

using namespace semitest;

// In an ARM move-immediate word the low eight bits hold the constant and bits 12 to 15 the
// destination, so 0xE3A01006 puts 6 into r1.
constexpr std::uint32_t MOV_R0_5 = 0xE3A00005, MOV_R1_6 = 0xE3A01006;
// The get-environment call answers with the command line's address in r0 and the memory size in
// r1, which is how the tests below see settings they cannot read directly.
constexpr std::uint32_t SWI_GET_ENV = 0xEF000010, SWI_BREAKPOINT = 0xEF180000;
// The branch offset is -2 words and PC reads as the instruction address plus 8, so at 0x8000 the
// target is 0x8008 - 8 = 0x8000 again.
constexpr std::uint32_t BRANCH_TO_SELF = 0xEAFFFFFE;

// Passes no descriptor, so the byte order comes from the options. The ASSERT needs a void function
// and leaves only this helper: a test goes on after a failed open.
void open_simulator(std::vector<std::string> options = {"sim"}) {
  default_callback.init(&default_callback);
  Args args(std::move(options));
  ASSERT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, args.argv()), 1);
}

// Memory takes the bytes in the order given, so `big` has to match the byte order the simulator
// was opened with, or the processor would fetch reversed instructions.
void put_code(std::uint32_t address, std::initializer_list<std::uint32_t> words, bool big = false) {
  for (std::uint32_t w : words) {
    auto bytes = target_word(w, big);
    sim_write(1, address, bytes.data(), 4);
    address += 4;
  }
}

// The register interface takes target-order bytes too, so `big` must again match the open
// simulator. For a core register -1 is the answer of a successful store, not an error.
void set_pc(std::uint32_t pc, bool big = false) {
  auto bytes = target_word(pc, big);
  ASSERT_EQ(sim_store_register(1, 15, bytes.data(), 4), -1);
}

struct Stop {
  enum sim_stop reason;
  int sigrc;
};

Stop stop_reason() {
  // Starts from values that no test here expects, so a call that left either field unwritten would
  // show up as a failure.
  Stop stop{sim_running, -1};
  sim_stop_reason(1, &stop.reason, &stop.sigrc);
  return stop;
}

// Places the code at 0x8000 and runs it to its stop.
Stop run_code(std::initializer_list<std::uint32_t> code) {
  // Uses the little-endian defaults of put_code and set_pc, so this helper only suits a simulator
  // opened without a big-endian option.
  put_code(0x8000, code);
  set_pc(0x8000);
  sim_resume(1, 0, 0);
  return stop_reason();
}

std::string read_text(std::uint32_t address) {
  std::string text;
  // The comma operator reads the byte first and then tests it, so the terminating zero ends the
  // loop without being appended. An empty string in memory gives an empty result.
  for (unsigned char c; sim_read(1, address++, &c, 1), c != 0;)
    text += static_cast<char>(c);
  return text;
}

// --- "--swi-support" ---------------------------------------------------------

struct SwiCase {
  std::vector<std::string> argv;
  // Expected swi_mask after parsing. As the rows show, demon is bit 0, angel bit 1 and kelpmon bit
  // 2, so "KELPMON,DEMON" gives 0x4 + 0x1 = 0x5.
  unsigned mask;
  // The argument list expected once the option, and its separate value if it has one, has been
  // taken out.
  std::vector<std::string> rest;
  std::string err;
};

TEST(SwiSupportOption, RebuildsTheMaskAndRemovesTheOption) {
  // Names are matched as prefixes in either case: "demonic" sets the demon bit and reports the
  // leftover "ic". An option with an empty or absent list clears the mask, and only the first
  // --swi-support is consumed, so the second one in the last row stays in the list.
  const SwiCase cases[] = {
      {{"run", "--swi-support=angel,demon", "prog"}, 0x3, {"run", "prog"}, ""},
      {{"run", "--swi-support", "angel", "prog"}, 0x2, {"run", "prog"}, ""},
      {{"run", "--swi-support=", "prog"}, 0x0, {"run", "prog"}, ""},
      {{"run", "--swi-support=xyz", "prog"}, 0x0, {"run", "prog"}, "Ignoring swi options: xyz\n"},
      {{"run", "--swi-support=angel,xyz", "prog"},
       0x2,
       {"run", "prog"},
       "Ignoring swi options: xyz\n"},
      {{"run", "--swi-support=demonic"}, 0x1, {"run"}, "Ignoring swi options: ic\n"},
      {{"run", "--swi-support:KELPMON,DEMON"}, 0x5, {"run"}, ""},
      {{"run", "--swi-support=ALL"}, 0xFFFFFFFF, {"run"}, ""},
      {{"run", "--swi-support=none"}, 0x0, {"run"}, ""},
      {{"run", "prog"}, 0xFFFFFFFF, {"run", "prog"}, ""},
      {{"run", "--swi-support"}, 0x0, {"run"}, ""},
      {{"run", "-v", "--swi-support=angel", "-t", "prog", "--swi-support=none"},
       0x2,
       {"run", "-v", "-t", "prog", "--swi-support=none"},
       ""},
  };
  for (const SwiCase &c : cases) {
    SCOPED_TRACE(c.argv[1]);
    // Set again for each row because the mask is global. The row without the option relies on this
    // to show that parsing leaves the mask as it was.
    swi_mask = 0xFFFFFFFF;
    Args args(c.argv);
    FdCapture err(2);
    int argc = sim_target_parse_command_line(static_cast<int>(c.argv.size()), args.argv());
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(swi_mask, c.mask);
    // Has to be fatal, since the loop below indexes `rest` by argc and a larger count would read
    // past its end.
    ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
    for (int i = 0; i < argc; ++i)
      EXPECT_EQ(args.argv()[i], c.rest[static_cast<std::size_t>(i)]);
    // The shortened list must still end in a null pointer, as an argv does.
    EXPECT_EQ(args.argv()[argc], nullptr);
  }
}

TEST(SwiSupportOption, UsageTextIsPrintedAsIs) {
  FdCapture err(2);
  sim_target_display_usage();
  EXPECT_EQ(err.text(),
            "--swi-support=<list>  Comma seperated list of SWI protocols to supoport.\n"
            "                This list can contain: NONE, DEMON, ANGEL, KELPMON and/or ALL.\n");
}

// --- sim_open's own arguments --------------------------------------------------

struct OpenCase {
  const char *name;
  std::vector<std::string> argv;
  bool big_endian;
  std::uint32_t mem_size;
  const char *out;
};

// GoogleTest finds this overload by its name and prints the case name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }

class SimOpenArguments : public testing::TestWithParam<OpenCase> {};

// The byte order shows in how the emulator image's first error code reads;
// the memory size in what the Demon get-environment call answers.
TEST_P(SimOpenArguments, SetByteOrderAndMemorySize) {
  const OpenCase &c = GetParam();
  default_callback.init(&default_callback);
  Args args(c.argv);
  std::string out;
  {
    // The inner block limits the capture to sim_open, so the text compared below is only what
    // reading the options printed.
    FdCapture capture(1);
    ASSERT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, args.argv()), 1);
    out = capture.text();
  }
  EXPECT_EQ(out, c.out);
  unsigned char code[4];
  // Reads the raw bytes in address order: 0x80000204 is 80 00 02 04 in a big-endian image and 04
  // 02 00 80 in a little-endian one.
  sim_read(1, 0x7214, code, 4);
  EXPECT_EQ(std::vector<unsigned char>(code, code + 4), target_word(0x80000204, c.big_endian));
  put_code(0x8000, {SWI_GET_ENV, SWI_BREAKPOINT}, c.big_endian);
  set_pc(0x8000, c.big_endian);
  sim_resume(1, 0, 0);
  EXPECT_EQ(reg(1, c.big_endian), c.mem_size);
}

// A later -E overrides an earlier one, and an unknown or missing order prints a notice but keeps
// little-endian and still opens. After "-E x" the walk goes on to read "-m 8192", whereas an empty
// argument ends it, so the "-E big" behind it has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimOpenArguments,
    testing::Values(
        OpenCase{"defaults", {"sim"}, false, 0x200000, ""},
        OpenCase{"big", {"sim", "-E", "big"}, true, 0x200000, ""},
        OpenCase{"joined", {"sim", "-EB", "-m4096"}, true, 4096, ""},
        OpenCase{"little_after_big", {"sim", "-E", "B", "-El"}, false, 0x200000, ""},
        OpenCase{"memory", {"sim", "-m", "65536", "-E", "little"}, false, 65536, ""},
        OpenCase{
            "empty_order", {"sim", "-E"}, false, 0x200000, "No argument to -E option provided\n"},
        OpenCase{"odd_order",
                 {"sim", "-E", "x", "-m", "8192"},
                 false,
                 8192,
                 "Unrecognised argument to -E option\n"},
        OpenCase{"walk_stops_at_empty", {"sim", "", "-E", "big"}, false, 0x200000, ""},
        OpenCase{"others_skipped", {"sim", "-v", "prog", "-EB"}, true, 0x200000, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike a missing -E value, which only prints a notice, a missing -m value makes sim_open return
// 0.
TEST(SimOpen, MemoryOptionWithoutValueFails) {
  default_callback.init(&default_callback);
  Args args({"sim", "-E", "big", "-m"});
  FdCapture out(1);
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, args.argv()), 0);
  EXPECT_EQ(out.text(), "Missing argument to -m option\n");
}

TEST(SimOpen, RemovesTheSwiOptionBeforeReadingItsOwn) {
  default_callback.init(&default_callback);
  Args args({"sim", "--swi-support", "kelpmon", "-E", "big"});
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, args.argv()), 1);
  EXPECT_EQ(swi_mask, 0x4u);
  // Both "--swi-support" and its separate value are gone, so the next option has moved up to index
  // 1.
  EXPECT_EQ(std::string(args.argv()[1]), "-E");
  unsigned char code[4];
  sim_read(1, 0x7214, code, 4);
  // 0x80 is the top byte of 0x80000204, so finding it first shows that -E was read after the
  // removal.
  EXPECT_EQ(code[0], 0x80);
  sim_close(1, 0);
}

// The state takes the flag only once its memory and set-up are made.
TEST(SimOpen, VerbosityIsCopiedAfterTheSetUp) {
  open_simulator();
  sim_set_verbose(1);
  FdCapture out(1);
  unsigned char byte;
  // This first access creates the state. The capture is already running, so any verbose output
  // from the set-up would be caught.
  sim_read(1, 0, &byte, 1);
  EXPECT_EQ(out.text(), "");
}

TEST(SimOpen, SizeAndVerbosityApplyOnlyBeforeTheStateExists) {
  open_simulator();
  // Takes effect because sim_open has not made the state yet; the read below makes it with 4096
  // bytes as the reported size.
  sim_size(4096);
  unsigned char byte;
  sim_read(1, 0, &byte, 1);
  // The state exists by now, so neither this size nor the verbosity set next reaches it: r1 still
  // answers 4096 and the run prints nothing.
  sim_size(8192);
  sim_set_verbose(1);
  put_code(0x8000, {SWI_GET_ENV, SWI_BREAKPOINT});
  set_pc(0x8000);
  FdCapture out(1);
  sim_resume(1, 0, 0);
  EXPECT_EQ(reg(1, false), 4096u);
  EXPECT_EQ(out.text(), "");
}

TEST(SimInterface, NoticesForTracingAndCommands) {
  open_simulator();
  FdCapture out(1);
  EXPECT_EQ(sim_trace(1), 1);
  sim_do_command(1, "anything");
  // Prints nothing, as the expected text holds only the tracing and command notices.
  sim_info(1, 1);
  EXPECT_EQ(out.text(), "This simulator does not support tracing\n"
                        "This simulator does not accept any commands.\n");
}

// --- the inferior ------------------------------------------------------------

TEST(CreateInferior, StoresTheCommandLineAndReadsMemsizeFromTheEnvironment) {
  open_simulator();
  Args argv({"prog", "a", "b"});
  // MEMSIZ is a near miss that must not be taken for MEMSIZE. The value that counts is read as
  // hexadecimal because of its 0x prefix.
  Args env({"HOME=/", "MEMSIZ=1", "MEMSIZE=0x100000"});
  ASSERT_EQ(sim_create_inferior(1, nullptr, argv.argv(), env.argv()), SIM_RC_OK);
  put_code(0x8000, {SWI_GET_ENV, SWI_BREAKPOINT});
  set_pc(0x8000);
  sim_resume(1, 0, 0);
  EXPECT_EQ(reg(0, false), 0xF00u);
  EXPECT_EQ(reg(1, false), 0x100000u);
  // Each argument is followed by a space, including the last one.
  EXPECT_EQ(read_text(0xF00), "prog a b ");
}

TEST(CreateInferior, WithoutADescriptorStartsAtZeroInSupervisorMode) {
  open_simulator();
  ASSERT_EQ(sim_create_inferior(1, nullptr, nullptr, nullptr), SIM_RC_OK);
  EXPECT_EQ(reg(15, false), 0u);
  // Register 25 is the CPSR. The low byte 0x13 is supervisor mode with the IRQ and FIQ mask bits
  // clear and ARM state selected.
  EXPECT_EQ(reg(25, false) & 0xFF, 0x13u);
  EXPECT_EQ(read_text(0xF00), "");
}

TEST(CreateInferior, MemorySizeMayBeOctal) {
  open_simulator();
  // The leading zero makes the number octal, so 010 is 8 and not 10.
  Args env({"MEMSIZE=010"});
  sim_create_inferior(1, nullptr, nullptr, env.argv());
  put_code(0x8000, {SWI_GET_ENV, SWI_BREAKPOINT});
  set_pc(0x8000);
  sim_resume(1, 0, 0);
  EXPECT_EQ(reg(1, false), 8u);
}

// --- running and stopping --------------------------------------------------------

TEST(Resume, SingleStepsReportABreakpointAfterEachInstruction) {
  open_simulator();
  put_code(0x8000, {MOV_R0_5, MOV_R1_6, SWI_BREAKPOINT});
  set_pc(0x8000);
  // The second argument asks for a single step, so only the first move runs: r0 becomes 5 and the
  // PC stops at 0x8004, before the move to r1.
  sim_resume(1, 1, 0);
  EXPECT_EQ(reg(0, false), 5u);
  EXPECT_NE(reg(1, false), 6u);
  EXPECT_EQ(reg(15, false), 0x8004u);
  Stop stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_stopped);
  EXPECT_EQ(stop.sigrc, 5);
  sim_resume(1, 1, 0);
  EXPECT_EQ(reg(1, false), 6u);
  EXPECT_EQ(reg(15, false), 0x8008u);
  // Run without stepping, so the signal 5 below comes from the breakpoint SWI itself. Stepping
  // reports the same signal, and the two cannot be told apart by it.
  sim_resume(1, 0, 0); // the breakpoint itself
  stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_stopped);
  EXPECT_EQ(stop.sigrc, 5);
}

TEST(Resume, ContinuesAfterTheBreakpointWhereTheLastRunStopped) {
  open_simulator();
  put_code(0x8000, {MOV_R0_5, SWI_BREAKPOINT, MOV_R1_6, 0xEF000011});
  set_pc(0x8000);
  sim_resume(1, 0, 0);
  // The stop leaves the PC after the breakpoint at 0x8004, so the second resume needs no set_pc
  // and does not hit the same breakpoint again.
  EXPECT_EQ(reg(15, false), 0x8008u);
  EXPECT_NE(reg(1, false), 6u);
  sim_resume(1, 0, 0);
  Stop stop = stop_reason();
  EXPECT_EQ(reg(1, false), 6u);
  EXPECT_EQ(stop.reason, sim_exited);
  EXPECT_EQ(stop.sigrc, 5); // r0 of the Demon exit
}

// Runs in signal context while sim_resume is still executing on the same thread, so it does no
// more than request the stop.
void stop_on_alarm(int) { sim_stop(1); }

// One alarm only: a stop the run loop lost would leave it spinning.
TEST(Resume, AStopFromASignalHandlerEndsARunningProgram) {
  open_simulator();
  put_code(0x8000, {BRANCH_TO_SELF});
  set_pc(0x8000);
  // Installed before the timer is armed, because the default action of SIGALRM would end the test
  // process.
  std::signal(SIGALRM, stop_on_alarm);
  itimerval timer{};
  // This is 0.1 seconds. The interval stays zero from the initialiser, so the timer fires once and
  // does not repeat.
  timer.it_value.tv_usec = 100000;
  ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
  sim_resume(1, 0, 0);
  Stop stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_stopped);
  // 2 is the interrupt signal, which sets a requested stop apart from a breakpoint or step,
  // reported as 5.
  EXPECT_EQ(stop.sigrc, 2);
  EXPECT_EQ(reg(15, false), 0x8000u);
}

TEST(Resume, AStopRequestBeforeTheRunDoesNotCarryOver) {
  open_simulator();
  put_code(0x8000, {MOV_R0_5, 0xEF000011});
  set_pc(0x8000);
  // If this earlier request survived into the run, the result would be a stop with signal 2
  // instead of the program's own exit with 5.
  EXPECT_EQ(sim_stop(1), 1);
  sim_resume(1, 0, 0);
  Stop stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_exited);
  EXPECT_EQ(stop.sigrc, 5);
}

TEST(StopWithoutState, SetsOnlyTheRequestAndLaterCallsCreateTheState) {
  EXPECT_EQ(sim_stop(1), 1);
  // No simulator was opened here, yet asking for the reason works and reports the pending request
  // as an interrupt.
  Stop stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_stopped);
  EXPECT_EQ(stop.sigrc, 2);
}

TEST(StopWithoutState, ResumeCreatesTheStateFirst) {
  default_callback.init(&default_callback);
  // With sim_open left out, the callbacks have to be handed over separately before the resume.
  sim_set_callbacks(&default_callback);
  sim_resume(1, 1, 0); // executes whatever the set-up left at 0: the reset vector
  Stop stop = stop_reason();
  EXPECT_EQ(stop.reason, sim_stopped);
  EXPECT_EQ(stop.sigrc, 5);
}

TEST(StopReason, AnExitReportsTheLowByteOfR0) {
  open_simulator();
  // The complement of 0xCB is 0xFFFFFF34. An exit code is cut to eight bits, so 0x34 is reported
  // and the upper bits are lost.
  Stop stop = run_code({0xE3E000CB, 0xEF000011}); // mvn r0, #0xCB (0xFFFFFF34); svc 0x11
  EXPECT_EQ(stop.reason, sim_exited);
  EXPECT_EQ(stop.sigrc, 0x34);
}

TEST(StopReason, AnEmptyUndefinedInstructionVectorStopsWithSignalFour) {
  open_simulator();
  // Clears the word that the set-up placed at the undefined-instruction vector. This must come
  // after opening and before the run, or the exception would go to that handler.
  put_code(0x04, {0});                // no undefined-instruction handler
  Stop stop = run_code({0xE7F000F0}); // undefined
  EXPECT_EQ(stop.reason, sim_stopped);
  EXPECT_EQ(stop.sigrc, 4);
}

// Every end condition but a completed run says what ended it.
TEST(StopReason, EachEndConditionHasItsSignal) {
  const struct {
    unsigned end_condition;
    // Conditions 1 to 8 follow the ARM vector order, each at address 4 * (n - 1), so 6 belongs to
    // 0x14. The signals are the interface's fixed numbers and should not be replaced by host
    // macros: SIGBUS, for example, is 7 on x86 Linux, not 10.
    int signal;
  } cases[] = {
      {1, 6},   // reset vector empty
      {2, 4},   // undefined instruction
      {3, 4},   // SWI vector empty, or the unhandled-instruction report
      {4, 10},  // prefetch abort
      {5, 10},  // data abort
      {6, 10},  // address exception
      {7, 6},   // IRQ
      {8, 6},   // FIQ
      {143, 5}, // breakpoint
  };
  for (const auto &c : cases)
    EXPECT_EQ(Vems_EndSignal(c.end_condition), c.signal) << c.end_condition;
}

// --- registers ------------------------------------------------------------------

class Registers : public testing::TestWithParam<bool> {};

TEST_P(Registers, CoreRegistersTravelInTheTargetByteOrder) {
  bool big = GetParam();
  open_simulator({"sim", "-E", big ? "big" : "little"});
  // All registers are written before any is read back, so a store that landed in the wrong
  // register would be noticed. The values differ by 4 and stay multiples of 4, which keeps r15
  // word-aligned.
  for (int rn = 0; rn <= 15; ++rn) {
    auto bytes = target_word(0x11223344u + static_cast<std::uint32_t>(rn) * 4, big);
    EXPECT_EQ(sim_store_register(1, rn, bytes.data(), 4), -1);
  }
  for (int rn = 0; rn <= 15; ++rn) {
    unsigned char out[4];
    EXPECT_EQ(sim_fetch_register(1, rn, out, 4), -1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4),
              target_word(0x11223344u + static_cast<std::uint32_t>(rn) * 4, big))
        << rn;
  }
  // Sets the Z and C flags with both interrupts masked, and keeps supervisor mode (0x13).
  auto cpsr = target_word(0x600000D3, big);
  EXPECT_EQ(sim_store_register(1, 25, cpsr.data(), 4), -1);
  unsigned char out[8];
  // Filled with a non-zero pattern so that the zeros expected in the second word prove that the
  // fetch wrote them.
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(sim_fetch_register(1, 25, out, 8), -1);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), cpsr);
  EXPECT_EQ(std::vector<unsigned char>(out + 4, out + 8), std::vector<unsigned char>(4, 0));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Registers, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "big" : "little"; });

TEST(RegisterNumbers, AnswerPerNumberAndNeverCopyMoreThanTheLength) {
  open_simulator();
  struct Case {
    // `size` is the shortest length the register accepts, with 0 where no short length is tried. A
    // core register or the CPSR answers -1, a coprocessor register its own size, and numbers
    // outside the known ranges answer 0.
    int first, last, size, store_answer, fetch_answer;
  } cases[] = {
      {0, 15, 4, -1, -1}, {16, 24, 0, -1, 0}, {25, 25, 4, -1, -1},
      {26, 41, 8, 8, 8},  {42, 42, 4, 4, 4},  {43, 58, 8, 8, 8},
      {59, 74, 4, 4, 4},  {75, 80, 0, 0, 0},  {-3, -1, 0, 0, 0},
  };
  for (const Case &c : cases)
    for (int rn = c.first; rn <= c.last; ++rn) {
      SCOPED_TRACE(rn);
      unsigned char in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
      unsigned char out[12];
      // Skipped for size 0, where size - 1 would pass a negative length.
      if (c.size > 0) {
        std::memset(out, 0xAA, sizeof out);
        // One byte too few is refused with 0, and the fill pattern must survive, so no partial
        // value is copied.
        EXPECT_EQ(sim_fetch_register(1, rn, out, c.size - 1), 0);
        EXPECT_EQ(sim_store_register(1, rn, in, c.size - 1), 0);
        EXPECT_EQ(out[0], 0xAA);
      }
      // 12 is longer than every size in the table, so the answer has to be the register's own size
      // and not the length passed in.
      EXPECT_EQ(sim_store_register(1, rn, in, 12), c.store_answer);
      std::memset(out, 0xAA, sizeof out);
      EXPECT_EQ(sim_fetch_register(1, rn, out, 12), c.fetch_answer);
    }
}

TEST(RegisterNumbers, MaverickRegistersKeepHostWords) {
  open_simulator();
  unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
  EXPECT_EQ(sim_store_register(1, 30, in, 8), 8);
  EXPECT_EQ(sim_fetch_register(1, 30, out, 8), 8);
  EXPECT_EQ(std::memcmp(in, out, 8), 0);
  std::int32_t upper;
  std::memcpy(&upper, in, 4);
  // Register 30 is the fifth from 26, hence index 4. Its first four bytes become the upper half in
  // host order, without the target byte-order conversion that core registers go through.
  EXPECT_EQ(DSPregs[4].upper.i, upper);
  EXPECT_EQ(sim_store_register(1, 42, in + 4, 4), 4);
  std::uint32_t sc;
  std::memcpy(&sc, in + 4, 4);
  EXPECT_EQ(DSPsc, sc);
}

TEST(RegisterNumbers, FloatingPointRegistersReadAsZerosAndKeepNothing) {
  open_simulator();
  unsigned char in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, out[12];
  EXPECT_EQ(sim_store_register(1, 16, in, 12), -1);
  std::memset(out, 0xAA, sizeof out);
  // Length 10 is deliberately not a multiple of 4: exactly ten zero bytes are written and the
  // eleventh keeps its fill.
  EXPECT_EQ(sim_fetch_register(1, 16, out, 10), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 10), std::vector<unsigned char>(10, 0));
  EXPECT_EQ(out[10], 0xAA);
}

TEST(RegisterNumbers, CoreRegisterWithALongerLengthGetsWholeZeroWordsOnly) {
  open_simulator();
  auto value = target_word(0xCAFEF00D, false);
  sim_store_register(1, 0, value.data(), 4);
  unsigned char out[11];
  std::memset(out, 0xAA, sizeof out);
  // Of 11 bytes the first four get the value and the next four, a whole word, get zeros. The last
  // three do not make a word and stay untouched, unlike in the floating-point case.
  EXPECT_EQ(sim_fetch_register(1, 0, out, 11), -1);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), value);
  EXPECT_EQ(std::vector<unsigned char>(out + 4, out + 8), std::vector<unsigned char>(4, 0));
  EXPECT_EQ(out[8], 0xAA);
}

// --- memory -----------------------------------------------------------------------

TEST(Memory, WritesAndReadsBytesAnywhere) {
  open_simulator();
  const unsigned char data[] = {1, 2, 3, 4, 5};
  // The bytes go to 0xFFFFFFFE, 0xFFFFFFFF, 0, 1 and 2, so 3 is the address after the last one.
  EXPECT_EQ(sim_write(1, 0xFFFFFFFE, data, 5), 5); // wraps to address 3
  unsigned char back[5];
  EXPECT_EQ(sim_read(1, 0xFFFFFFFE, back, 5), 5);
  EXPECT_EQ(std::memcmp(data, back, 5), 0);
}

// Every start within a word and every length up to two words and a byte:
// whole words and the bytes of partial words at either end land in their
// lanes, the bytes around the write keep theirs, and the processor loads the
// word in its byte order.
class MemoryWrites : public testing::TestWithParam<bool> {};

TEST_P(MemoryWrites, PutEachByteInItsLaneAndNoOther) {
  const bool big = GetParam();
  open_simulator(big ? std::vector<std::string>{"sim", "-E", "big"} : std::vector<std::string>{"sim"});
  constexpr std::uint32_t base = 0x9000;
  for (unsigned start = 0; start < 4; ++start)
    for (int length = 0; length <= 9; ++length) {
      // The furthest write starts at 3 and covers 9 bytes, ending before offset 12, so the 16-byte
      // window always shows untouched bytes behind it.
      std::vector<unsigned char> expected(16, 0xEE);
      // Refilled one byte at a time for every combination, so nothing left by the previous round
      // can hide a missed or stray write.
      for (unsigned i = 0; i < expected.size(); ++i)
        sim_write(1, base + i, &expected[i], 1);
      std::vector<unsigned char> data;
      // Gives each byte its own value, none equal to the 0xEE fill: start 2 with length 3 writes
      // 0x21, 0x22, 0x23. A swapped lane is therefore visible.
      for (int i = 0; i < length; ++i)
        data.push_back(static_cast<unsigned char>(0x10 * start + static_cast<unsigned>(i) + 1));
      // Length 0 is included: it must answer 0 and leave the whole window as filled.
      EXPECT_EQ(sim_write(1, base + start, data.data(), length), length);
      std::copy(data.begin(), data.end(), expected.begin() + start);
      std::vector<unsigned char> back(expected.size());
      sim_read(1, base, back.data(), static_cast<int>(back.size()));
      EXPECT_EQ(back, expected) << "start " << start << ", length " << length;
    }
  const unsigned char word[] = {1, 2, 3, 4};
  sim_write(1, base, word, 4);
  // The move encodes 9 rotated right by 20 bits, which is 0x9000, the value of `base`; the two
  // have to change together.
  put_code(0x8000, {0xE3A01A09 /* mov r1, #0x9000 */, 0xE5910000 /* ldr r0, [r1] */, SWI_BREAKPOINT},
           big);
  set_pc(0x8000, big);
  sim_resume(1, 0, 0);
  // The same four bytes load differently: the one at the lowest address is the most significant in
  // big-endian order and the least significant in little-endian.
  EXPECT_EQ(reg(0, big), big ? 0x01020304u : 0x04030201u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MemoryWrites, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "big" : "little";
                         });

} // namespace
