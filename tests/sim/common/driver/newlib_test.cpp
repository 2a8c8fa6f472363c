// Unmodified programs over Debian's newlib run through the command line on
// the C library's Angel, Demon and Kelpmon-style system-call layers.
#include <gtest/gtest.h>

#include "run_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string program(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

std::string host_path(const std::string &leaf) {
  return std::string(TEST_BINARY_DIR) + "/newlib_" + leaf + "_" + std::to_string(::getpid());
}

bool exists(const std::string &path) {
  struct ::stat record;
  return ::stat(path.c_str(), &record) == 0;
}

#define REQUIRE_NEWLIB()                                                                           \
  do {                                                                                             \
    if (!NEWLIB_PROGRAMS)                                                                          \
      GTEST_SKIP() << "no newlib unpacked (scripts/lib.sh ensure_newlib)";                         \
  } while (0)

// The Kelpmon-style layer asks for the status of its descriptors, which the
// simulator does not serve.
const std::string KELPMON_FSTAT =
    "sim: unhandled Kelpmon syscall `10' encountered - returning ENOSYS\n";

TEST(NewlibPrograms, ReadFilesAndStandardInputLineByLineOnEveryLayer) {
  REQUIRE_NEWLIB();
  const std::string path = host_path("lines");
  std::ofstream(path) << "first line\nsecond line\n";
  const std::string input = path + "\none\ntwo\nthree\n";
  const std::string lines = "file 1: first line\n"
                            "file 2: second line\n"
                            "file end: eof 1 error 0\n"
                            "input 1: one\n"
                            "input 2: two\n"
                            "input 3: three\n"
                            "input end: eof 1\n"
                            "missing: refused, errno 2\n";
  const struct {
    const char *name;
    std::string out;
  } cases[] = {
      {"newlib_lines_angel", lines},
      {"newlib_lines_thumb_angel", lines},
      // Standard input, the file and standard output each have their status
      // asked for once.
      {"newlib_lines_kelpmon", KELPMON_FSTAT + KELPMON_FSTAT + KELPMON_FSTAT + lines},
  };
  for (const auto &c : cases) {
    run_request request({program(c.name)});
    request.input = input;
    const run_outcome r = run_driver(request);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
  ::unlink(path.c_str());
}

// The Demon layer serves the console; its exit passes the status where the
// Demon exit does not read it, so every run ends with 255.
TEST(NewlibPrograms, ReadStandardInputLineByLineOverDemon) {
  REQUIRE_NEWLIB();
  run_request request({program("newlib_lines_demon")});
  request.input = "-\none\ntwo\n";
  const run_outcome r = run_driver(request);
  EXPECT_EQ(r.out, "input 1: one\ninput 2: two\ninput end: eof 1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
}

TEST(NewlibPrograms, RenameAFileThroughAngel) {
  REQUIRE_NEWLIB();
  for (const char *name : {"newlib_rename_angel", "newlib_rename_thumb_angel"}) {
    const std::string from = host_path("from"), to = host_path("to");
    const run_outcome r = run_driver({{program(name), from, to}});
    EXPECT_EQ(r.out, "rename: 0\n"
                     "old: missing, errno 2\n"
                     "new: the contents\n"
                     "remove: 0\n")
        << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_FALSE(exists(from)) << name;
    EXPECT_FALSE(exists(to)) << name;
  }
}

} // namespace
