// The command line running a Tektronix hex program that the library wrote
// from a program linked at 0, and its answers to damaged files and to a
// file without section records.
#include <gtest/gtest.h>

#include "obx/copy_loadable.h"
#include "obx/test_files.h"
#include "run_process.h"

#include <string>

namespace {

class TekhexPrograms : public ScratchDir {};

TEST_F(TekhexPrograms, AProgramLinkedAtZeroRunsFromZero) {
  const std::string prog = dir + "/probe.tek";
  ASSERT_TRUE(copy_loadable(std::string(ARM_PROGRAM_DIR) + "/formats_probe_zero.elf", prog, "tekhex"));
  const run_outcome r = run_driver({{prog, "x"}});
  EXPECT_EQ(r.status, 42);
  EXPECT_EQ(r.out, "command line: [" + prog +
                       " x ]\nbyte order: little\nmemory top: 0x200000\nclz of 0xf00000: 0x8\n");
  EXPECT_EQ(r.err, "");
}

struct refused_case {
  const char *what;
  std::string text;
  std::string err;  // with @ for the file's path
};

TEST_F(TekhexPrograms, DamagedFilesAndFilesWithoutSectionsAreRefused) {
  const refused_case cases[] = {
      {"a record shorter than its head", "%0B6003100AA\n%046000\n", "run: can't load @: File format not recognized\n"},
      {"a data record ending inside a hex pair", "%0C6003100AAB\n", "run: can't load @: File format not recognized\n"},
      {"a record cut short", "%1A6003100AABB", "run: can't load @: File truncated\n"},
      {"data records only", "%0D6003100AABB\n%0781010\n", RUN_EXECUTABLE ": no loadable sections \"@\"\n"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("damaged.tek", c.text);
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
