// Programs in S-record and raw binary form run from the command line: they
// carry no architecture or byte order, so they run little-endian on the
// default model; damaged S-records and an unnamed raw image are refused.
#include <gtest/gtest.h>

#include "sim/common/driver/run_process.h"

#include <fstream>
#include <string>

namespace {

// Runs the command-line simulator on S-record and raw images and compares its exit status and both
// output streams exactly. The good images print what one helper predicts from the command line,
// while damaged ones are written to a single scratch path, replaced for each case.
std::string file(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/formats/" + name; }

// The highest set bit of 0xf00000 is bit 23, so 31 - 23 = 8 leading zeros are expected.
std::string probe_output(const std::string &command_line) {
  return "command line: [" + command_line +
         "]\nbyte order: little\nmemory top: 0x200000\nclz of 0xf00000: 0x8\n";
}

TEST(Formats, SRecordProgramsRunFromTheirStartRecord) {
  for (const char *name : {"probe.srec", "probe_cat.srec"}) {
    const std::string prog = file(name);
    // "two words" is one argument, but the program sees the command line joined without quotes and
    // with a trailing space.
    const run_outcome r = run_driver({{prog, "one", "two words"}});
    EXPECT_EQ(r.status, 42) << name;
    EXPECT_EQ(r.out, probe_output(prog + " one two words ")) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

TEST(Formats, ARawImageRunsFromZeroWhenItsTargetIsNamed) {
  const std::string prog = file("probe_zero.bin");
  const run_outcome r = run_driver({{prog, "x"}, {"ZYXTARGET=binary"}});
  EXPECT_EQ(r.status, 42);
  EXPECT_EQ(r.out, probe_output(prog + " x "));
  EXPECT_EQ(r.err, "");

  // The child does not inherit ZYXTARGET, so nothing names the format here.
  const run_outcome unnamed = run_driver({{prog}});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_EQ(unnamed.out, "");
  EXPECT_EQ(unnamed.err, "run: can't load " + prog + ": File format not recognized\n");
}

struct damaged_case {
  const char *what;
  std::string text;
  std::string message; // through the library's handler, before the driver's line
  const char *error;
};

TEST(Formats, DamagedSRecordsAreReportedWithTheirLine) {
  const std::string path = std::string(TEST_BINARY_DIR) + "/formats_damaged.srec";
  const std::string head = "S00600004844521B\r\nS107000001020304EE\r\n";
  const damaged_case cases[] = {
      {"bad checksum", head + "S1070004010203046F\r\nS9030000FC\r\n", ":3: Bad checksum in S-record file\n\n",
       "Bad value"},
      {"unexpected character", head + "\r\n#\r\n", ":4: Unexpected character `#' in S-record file\n\n",
       "Bad value"},
      {"record cut short", head + "S10700", "", "File truncated"},
  };
  for (const damaged_case &c : cases) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // child starts.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const run_outcome r = run_driver({{path}});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    const std::string library = c.message.empty() ? "" : "OBX: " + path + c.message;
    EXPECT_EQ(r.err, library + "run: can't load " + path + ": " + c.error + "\n") << c.what;
  }
}

}  // namespace
