// The command line end to end: the real executable runs programs and
// reports every failure with its message and exit status.
#include <gtest/gtest.h>

#include "run_process.h"

#include <string>
#include <vector>

namespace {

std::string program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf"; }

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

struct usage_case {
  const char *what;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string argv0;
  std::string getopt_message; // before the usage text
};

TEST(Usage, BadCommandLinesPrintTheUsageTextAndExitWithOne) {
  const std::string run = RUN_EXECUTABLE;
  const std::string prog = program("driver_probe_le");
  const std::string other = "/opt/tools/simulate";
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
    const std::string name = c.argv0.substr(c.argv0.rfind('/') + 1);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.getopt_message + usage_text(name)) << c.what;
  }
}

struct failure_case {
  const char *what;
  std::vector<std::string> args;
  std::string argv0;
  std::string err;
};

TEST(Failures, UnusableProgramFilesAreReportedAndExitWithOne) {
  const std::string run = RUN_EXECUTABLE;
  const std::string missing = program("driver_missing");
  const std::string text = std::string(TEST_SOURCE_DIR) + "/sim/common/driver/programs/probe.c";
  const failure_case cases[] = {
      {"missing file", {missing}, run, "run: can't open " + missing + ": No such file or directory\n"},
      {"not an object file", {text}, run, "run: can't load " + text + ": File format not recognized\n"},
  };
  for (const failure_case &c : cases) {
    const run_outcome r = run_driver({c.args, {}, c.argv0});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
