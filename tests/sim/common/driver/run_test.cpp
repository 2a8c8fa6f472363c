// The command line end to end: the real executable runs programs and
// reports every failure with its message and exit status.
#include <gtest/gtest.h>

#include "run_process.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Only joins strings and never looks for the file, so it can also name a program that isn't there:
// the missing-file case relies on program("driver_missing") giving a path that fails to open.
std::string program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf"; }

// The caller passes the last component of argv[0], not the whole path. The result is compared with
// the driver's error output byte for byte, so wording, spacing and line ends all count.
std::string usage_text(const std::string &name) {
  return "Usage: " + name +
         " [options] program [program args]\n"
         "Options:\n"
         "-a args         Pass `args' to simulator.\n"
         "-m size         Set memory size of simulator, in bytes.\n"
         "-t              Perform instruction tracing.\n"
         "                Note: Very few simulators support tracing.\n"
         "-v              Verbose output.\n"
         "\n"
         "program args    Arguments to pass to simulated program.\n"
         "                Note: Very few simulators support this.\n"
         "\n"
         "Target specific options:\n"
         "--swi-support=<list>  Comma seperated list of SWI protocols to supoport.\n"
         "                This list can contain: NONE, DEMON, ANGEL, KELPMON and/or ALL.\n";
}

// What the probe program prints: its command line, byte order, the memory
// top it was told and what CLZ of 0xf00000 gives on its processor model.
std::string probe_output(const std::string &command_line, const char *order, const char *clz,
                         const char *top = "0x200000") {
  // The command line goes between the brackets as given. The probe prints a blank after each word,
  // the last one included, so callers must end the string with a blank: a program path run without
  // arguments is passed as prog + " ".
  return "command line: [" + command_line + "]\nbyte order: " + order + "\nmemory top: " + top + "\nclz of 0xf00000: " + clz +
         "\n";
}

// One bad command line. The expected error output is put together from two parts, getopt_message
// and the usage text, because they name the driver differently.
struct usage_case {
  const char *what;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // Handed to the driver as its argv[0]. The getopt messages repeat it whole, while the usage text
  // shows just the part after the last slash.
  std::string argv0;
  std::string getopt_message; // before the usage text
};

TEST(Usage, BadCommandLinesPrintTheUsageTextAndExitWithOne) {
  const std::string run = RUN_EXECUTABLE;
  const std::string prog = program("driver_probe_le");
  const std::string other = "/opt/tools/simulate";
  // Two rows differ in the environment alone: with POSIXLY_CORRECT set, the same unknown letter is
  // reported as "illegal" instead of "invalid". The row with -m after the program shows that
  // options are still recognised there, so a missing argument is an error even though a program
  // was named.
  const usage_case cases[] = {
      {"no arguments", {}, {}, run, ""},
      {"options but no program", {"-v", "-t"}, {}, run, ""},
      {"-c", {"-c", "1", prog}, {}, run, ""},
      {"-o", {"-o", prog}, {}, run, ""},
      {"-p", {"-p", "1", prog}, {}, run, ""},
      {"-s", {"-s", "1", prog}, {}, run, ""},
      {"unknown letter", {"-x", prog}, {}, run, run + ": invalid option -- x\n"},
      {"unknown letter, no permutation", {"-x", prog}, {"POSIXLY_CORRECT=1"}, run, run + ": illegal option -- x\n"},
      {"missing argument after the program", {prog, "-m"}, {}, run, run + ": option requires an argument -- m\n"},
      {"names from argv[0]", {"-x", prog}, {}, other, other + ": invalid option -- x\n"},
  };
  for (const usage_case &c : cases) {
    const run_outcome r = run_driver({c.args, c.env, c.argv0});
    // For "/opt/tools/simulate" rfind gives 10, so the name starts at 11 and is "simulate".
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
    const std::string name = c.argv0.substr(c.argv0.rfind('/') + 1);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.getopt_message + usage_text(name)) << c.what;
  }
}

// One program file that can't be run. The err member is the complete error output, so an
// additional message from the driver would fail the case too.
struct failure_case {
  const char *what;
  std::vector<std::string> args;
  std::string argv0;
  std::string err;
  // Has a default and stands last so that rows without environment settings can leave it out of
  // their braces.
  std::vector<std::string> env = {};
};

TEST(Failures, UnusableProgramFilesAreReportedAndExitWithOne) {
  const std::string run = RUN_EXECUTABLE;
  const std::string missing = program("driver_missing");
  // A C source file serves as a file that exists and can be read but has no object format, which
  // separates the recognition error from the opening error.
  const std::string text = std::string(TEST_SOURCE_DIR) + "/sim/common/driver/programs/probe.c";
  const std::string no_loadable = program("driver_no_loadable");
  const std::string damaged = program("driver_damaged");
  // A driver path that blanks or quotes would split if it went through the
  // word splitter with the -a words.
  const std::string odd = "/tmp/a dir/it's \"here\"/run";
  // Messages about opening or recognising the file begin with "run:", those about its sections
  // with the whole argv[0]. The last row uses that second form: its -a words are split and yield
  // the notice about bogus, and the later message must still show the odd path unbroken. That
  // program can't be loaded, so the run ends right after both messages.
  const failure_case cases[] = {
      {"missing file", {missing}, run, "run: can't open " + missing + ": No such file or directory\n"},
      {"not an object file", {text}, run, "run: can't load " + text + ": File format not recognized\n"},
      {"no such default target",
       {program("driver_probe_le")},
       run,
       "run: can't open " + program("driver_probe_le") + ": Invalid obx target\n",
       {"ZYXTARGET=no-such-target"}},
      {"no loadable sections", {no_loadable}, run, run + ": no loadable sections \"" + no_loadable + "\"\n"},
      {"section beyond the end of the file",
       {damaged},
       run,
       run + ": can't read section .text of \"" + damaged + "\": File truncated\n"},
      {"simulator arguments keep the driver path whole",
       {"-a--swi-support=all,bogus", no_loadable},
       odd,
       "Ignoring swi options: bogus\n" + odd + ": no loadable sections \"" + no_loadable + "\"\n"},
  };
  for (const failure_case &c : cases) {
    const run_outcome r = run_driver({c.args, c.env, c.argv0});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

struct probe_case {
  const char *name;
  const char *order;
  // The text printed for CLZ of 0xf00000. That value needs 24 bits, so a processor with CLZ
  // answers 32 - 24 = 8, and one without it leaves the operand 0xf00000 in the register.
  const char *clz;
};

TEST(Programs, RunInBothByteOrdersArmAndThumbOnTheModelTheirNoteNames) {
  // Without a note every program runs on the default model, which has CLZ;
  // a v4T note selects a model without it, where the word leaves r0 alone.
  const probe_case cases[] = {
      {"driver_probe_le", "little", "0x8"},
      {"driver_probe_be", "big", "0x8"},
      {"driver_probe_v4t", "little", "0x8"},
      {"driver_probe_v4t_note", "little", "0xf00000"},
      {"driver_probe_thumb_v4t_be_note", "big", "0xf00000"},
      {"driver_probe_thumb_v5te", "little", "0x8"},
      {"driver_probe_v5te_be_note", "big", "0x8"},
  };
  for (const probe_case &c : cases) {
    const std::string prog = program(c.name);
    // The argument "two words" holds a blank on purpose. The probe's command line joins arguments
    // with blanks and adds no quotes, so the expected text reads one two words.
    const run_outcome r = run_driver({{prog, "one", "two words"}});
    // 42 is the probe's own exit status, which the driver must pass on as its own.
    EXPECT_EQ(r.status, 42) << c.name;
    EXPECT_EQ(r.out, probe_output(prog + " one two words ", c.order, c.clz)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// The driver loads by virtual address, and the program reports on both addresses itself. The
// loader's other choice, by load address, is tested on descriptors in the Loader tests.
TEST(Programs, SectionsGoToTheirVirtualAddresses) {
  const run_outcome r = run_driver({{program("driver_split")}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "data at its run address; load address untouched\n");
  EXPECT_EQ(r.err, "");
}

// A program that exits by itself gives its status with no error output. One stopped by a signal
// gives the signal's number both as exit status and in the message, as with 5 for the breakpoints.
struct stop_case {
  const char *name;
  int status;
  const char *err;
};

TEST(Programs, EachWayOfStoppingGivesItsExitStatus) {
  const stop_case cases[] = {
      {"driver_stop_demon_exit", 0x34, ""},
      {"driver_stop_kelpmon_exit", 0xa7, ""},
      {"driver_stop_angel_exit_0x20026", 0, ""},
      {"driver_stop_angel_exit_0x20023", 255, ""},
      {"driver_stop_breakpoint_swi", 5, "program stopped with signal 5.\n"},
      {"driver_stop_breakpoint_bkpt", 5, "program stopped with signal 5.\n"},
      {"driver_stop_data_abort", 10, "program stopped with signal 10.\n"},
      {"driver_stop_address_exception", 10, "program stopped with signal 10.\n"},
      {"driver_stop_undefined", 4, "program stopped with signal 4.\n"},
  };
  for (const stop_case &c : cases) {
    const run_outcome r = run_driver({{program(c.name)}});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// The undefined-instruction stub names the instruction it was handed: a
// Thumb halfword, and on a 26-bit processor the word before the supervisor
// link register's address.
TEST(Programs, AnUnhandledInstructionIsNamedAndStopsWithSignalFour) {
  // These programs print the address of their trapping instruction before they reach it, so the
  // expected text is built from the program's own output and no address is fixed here.
  const char *const traps[] = {"driver_trap_le", "driver_trap_be", "driver_trap_thumb_le",
                               "driver_trap_thumb_be"};
  for (const char *name : traps) {
    const run_outcome r = run_driver({{program(name)}});
    const std::string where = r.out.substr(0, r.out.find('\n'));
    // rfind with start position 0 tests for a prefix. It has to be an assertion, since substr(8)
    // below throws when the line is shorter than eight characters.
    ASSERT_EQ(where.rfind("trap at 0x", 0), 0u) << name << ": " << r.out;
    // The file name decides which text is expected. A Thumb halfword de01 is shown widened with
    // zeros to 0x0000de01, an ARM word in full as 0xe7f000f0. "trap at " is eight characters long,
    // so where.substr(8) leaves the address with its 0x.
    const bool thumb = std::string(name).find("thumb") != std::string::npos;
    // On the default (ARMv6) model the Thumb decoder notes the halfword first.
    EXPECT_EQ(r.out, where + (thumb ? "\nUnhandled v6 thumb insn: de01" : "") +
                         "\nsim: exception: Unhandled Instruction '" +
                         (thumb ? "0x0000de01" : "0xe7f000f0") + "' at " + where.substr(8) +
                         ".  Stopping.\n")
        << name;
    EXPECT_EQ(r.err, "program stopped with signal 4.\n") << name;
    EXPECT_EQ(r.status, 4) << name;
  }
  // In 26-bit modes the link register holds status bits next to the address. The report must leave
  // them out: a link address of 0x8004 has to give 0x00008000.
  for (const char *name : {"driver_stop_unhandled_26_le", "driver_stop_unhandled_26_be"}) {
    const run_outcome r = run_driver({{program(name)}});
    EXPECT_EQ(r.out, "sim: exception: Unhandled Instruction '0xe7f000f0' at 0x00008000.  Stopping.\n")
        << name;
    EXPECT_EQ(r.err, "program stopped with signal 4.\n") << name;
    EXPECT_EQ(r.status, 4) << name;
  }
}

// Kelpmon reads and writes answer the bytes moved, so a copy loop ends at
// the end of its input; failures answer the negated error number; Angel's
// rename block holds each name with its length.
TEST(Programs, KelpmonTransfersAndAngelRenameInBothByteOrders) {
  for (const char *name : {"driver_semicalls_le", "driver_semicalls_be"}) {
    // Both names contain the program's name, so the little-endian and big-endian passes don't use
    // each other's files.
    const std::string from = std::string(TEST_BINARY_DIR) + "/driver_from_" + name;
    const std::string to = std::string(TEST_BINARY_DIR) + "/driver_to_" + name;
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the driver starts. The target is then removed so that a file left by an earlier run can't
    // make the rename look successful.
    std::ofstream(from) << "x";
    ::unlink(to.c_str());
    run_request request({program(name), from, to});
    request.input = "alpha\nbeta gamma delta\n";
    const run_outcome r = run_driver(request);
    // The input is 6 bytes for the first line and 17 for the second, hence 23. The -2 is the
    // negated ENOENT from opening a file that doesn't exist.
    EXPECT_EQ(r.out, "alpha\nbeta gamma delta\n"
                     "read end 0 after 23 bytes\n"
                     "open missing -2\n"
                     "rename 0\n")
        << name;
    EXPECT_EQ(r.status, 0) << name;
    // The status the program prints isn't enough: the host's directory must show the new name and
    // no longer the old one.
    EXPECT_NE(::access(to.c_str(), F_OK), -1) << name;
    EXPECT_EQ(::access(from.c_str(), F_OK), -1) << name;
    ::unlink(to.c_str());
  }
}

TEST(Programs, AnInterruptStopsTheRunWithStatusTwo) {
  child_process child({{program("driver_stop_spin")}});
  // The program writes ready once it runs. Sending the signal before that could hit the driver
  // while it is still starting, and the result would depend on timing.
  ASSERT_TRUE(child.wait_for_error_output("ready\n"));
  child.signal(SIGINT);
  const run_outcome r = child.finish();
  // 2 is the number of SIGINT, following the same rule as the other stops by signal.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ready\nprogram stopped with signal 2.\n");
}

struct option_case {
  const char *what;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string out;
  std::string err;
  int status;
};

TEST(Options, ShapeTheRun) {
  const std::string prog = program("driver_probe_le");
  // Its exit status tells which protocol answered: 0xa7 when Kelpmon is enabled, 0x55 when Demon
  // is the one protocol allowed. With both on, as in the list with junk, Kelpmon's 0xa7 comes out.
  const std::string fallback = program("driver_stop_swi_fallback");
  // The probe rows read the effect of an option from the printed command line and memory top:
  // 1048576 becomes 0x100000 in place of 0x200000. An option the driver takes is missing from the
  // program's command line, while after -- or under POSIXLY_CORRECT the -v shows up there.
  const option_case cases[] = {
      {"-v names the driver and the program first",
       {"-v", prog, "x"},
       {},
       "run " + prog + "\n" + probe_output(prog + " x ", "little", "0x8"),
       "",
       42},
      {"-m sets the memory top the program is told",
       {"-m", "1048576", prog},
       {},
       probe_output(prog + " ", "little", "0x8", "0x100000"),
       "",
       42},
      {"-t reports and does not run", {"-t", prog}, {}, "This simulator does not support tracing\n", "", 0},
      {"options after the program are the driver's",
       {prog, "x", "-v"},
       {},
       "run " + prog + "\n" + probe_output(prog + " x ", "little", "0x8"),
       "",
       42},
      {"-- ends the driver's options", {"--", prog, "-v"}, {}, probe_output(prog + " -v ", "little", "0x8"), "", 42},
      {"POSIXLY_CORRECT leaves later options to the program",
       {prog, "-v"},
       {"POSIXLY_CORRECT=1"},
       probe_output(prog + " -v ", "little", "0x8"),
       "",
       42},
      {"-a with only blanks", {"-a", "  ", prog}, {}, probe_output(prog + " ", "little", "0x8"), "", 42},
      {"every protocol by default", {fallback}, {}, "", "", 0xa7},
      {"--swi-support=LIST narrows the protocols", {"--swi-support=demon", fallback}, {}, "", "", 0x55},
      {"--swi-support LIST as two arguments", {"--swi-support", "kelpmon", fallback}, {}, "", "", 0xa7},
      {"unknown protocol names are ignored with a notice",
       {"--swi-support=demon,kelpmon,junk", fallback},
       {},
       "",
       "Ignoring swi options: junk\n",
       0xa7},
      // The driver itself takes an argument that begins --swi-support, so
      // the words for the simulator start with a blank here.
      {"-a passes --swi-support to the simulator", {"-a", " --swi-support=DEMON", fallback}, {}, "", "", 0x55},
  };
  for (const option_case &c : cases) {
    const run_outcome r = run_driver({c.args, c.env});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// The README shows the bundled example's output and exit status as the
// example script prints them: they must be what the program really does.
TEST(Example, RunsAsTheReadmeShows) {
  const run_outcome r = run_driver({{program("hello")}});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "");
  // An empty output must fail here. Otherwise the search below would look for little more than the
  // status line.
  ASSERT_NE(r.out, "");
  std::string shown;
  // Rebuilds the listing the README should contain: the output, then the status line, each line
  // indented by four blanks. The program's output must end with a newline, or the status would be
  // joined to its last line.
  std::istringstream lines(r.out + "exit status: " + std::to_string(r.status) + "\n");
  for (std::string line; std::getline(lines, line);)
    shown += "    " + line + "\n";
  std::ifstream readme(std::string(TEST_SOURCE_DIR) + "/../README.md");
  ASSERT_TRUE(readme.is_open());
  const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  // The listing must follow the command and the "..." line directly. If the example's output
  // changes, the README has to change with it; the failure message prints the expected lines.
  EXPECT_NE(text.find("    $ scripts/example\n    ...\n" + shown), std::string::npos) << shown;
}

}  // namespace
