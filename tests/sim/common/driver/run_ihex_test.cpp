// The command line running Intel hex programs that llvm-objcopy made from
// ELF programs, and its answers to damaged Intel hex files.
#include <gtest/gtest.h>

#include "obx/test_files.h"
#include "run_process.h"

#include <string>

namespace {

std::string program(const std::string &name, const char *suffix) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + suffix;
}

struct hex_program {
  const char *name;
  const char *placement;
};

TEST(IhexPrograms, RunFromTheirStartRecordsWithEverySectionInPlace) {
  // Below 1 MiB with data above 64 KiB (segment base and start records), and
  // at 0x08000000 (linear base and start records).
  const hex_program cases[] = {
      {"ihex_low", "data at 0x1fff8\n"},
      {"ihex_high", "data at 0x8010000\n"},
  };
  for (const hex_program &c : cases) {
    SCOPED_TRACE(c.name);
    const run_outcome elf = run_driver({{program(c.name, ".elf")}});
    const run_outcome hex = run_driver({{program(c.name, ".hex")}});
    EXPECT_EQ(hex.status, 21);
    EXPECT_EQ(hex.err, "");
    EXPECT_EQ(hex.out, elf.out);
    EXPECT_NE(hex.out.find(std::string(c.placement) + "initialised data, table sum 26\n"), std::string::npos)
        << hex.out;
  }
}

class IhexFailures : public ScratchDir {};

struct damaged_case {
  const char *what;
  std::string text;
  std::string err; // with @ for the file's path
};

TEST_F(IhexFailures, DamagedFilesAreReportedAndExitWithOne) {
  const damaged_case cases[] = {
      {"a bad checksum", ":0100000011EE\n:0100010022DB\n:0100020033CC\n",
       "OBX: @:2: bad checksum in Intel Hex file (expected 220, found 219)\nrun: can't load @: Bad value\n"},
      {"a stray character", ":0100000011EE\n#\n",
       "OBX: @:2: unexpected character `#' in Intel Hex file\nrun: can't load @: Bad value\n"},
      {"a record cut short", ":0100000011EE\n:01000100", "run: can't load @: File truncated\n"},
      {"an unknown record type", ":0100000011EE\n:00000006FA\n",
       "OBX: @:2: unrecognized ihex type 6 in Intel Hex file\nrun: can't load @: Bad value\n"},
      {"no data records", ":040000050000800077\n:00000001FF\n", RUN_EXECUTABLE ": no loadable sections \"@\"\n"},
  };
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("damaged.hex", c.text);
    std::string err = c.err;
    for (std::size_t at; (at = err.find('@')) != std::string::npos;)
      err.replace(at, 1, path);
    const run_outcome r = run_driver({{path}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

}  // namespace
