// Whole programs served by the semihosting calls, in both byte orders: every
// Demon, Angel and Kelpmon call on host files and the console, and every
// route by which a run ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "semihosting/harness.h"

namespace {

using namespace semitest;

// The process id keeps test processes running side by side from using the same file.
std::string host_path(const char *leaf) {
  return std::string(TEST_BINARY_DIR) + "/armos_" + leaf + "_" + std::to_string(::getpid());
}

// Any stat failure counts as absent, not just a missing file.
bool exists(const std::string &path) {
  struct ::stat record;
  return ::stat(path.c_str(), &record) == 0;
}

// The parameter is the byte order, "le" or "be", and picks the build of a program: "semi_demon"
// becomes "semi_demon_le".
class ByteOrder : public testing::TestWithParam<const char *> {
protected:
  std::string program(const char *base) { return std::string(base) + "_" + GetParam(); }
};

// The program prints one line per call and the whole transcript is compared, so order matters as
// well as results. Demon reads and writes answer with the bytes not moved: a read that delivers
// the six characters of "world" and its newline reports 4 left, and at the end of the file all 10.
TEST_P(ByteOrder, DemonCallsServeFilesAndTheConsole) {
  std::string path = host_path("demon");
  // The arguments come back in the program's command line, joined by spaces and with one more at
  // the end, as the first line of output shows.
  Outcome o = run(program("semi_demon"), {"demon", path});
  EXPECT_EQ(o.out, "env f00 top 200000 line [demon " + path + " ]\n"
                   "D\n"
                   "write0\n"
                   "tty r 0\n"
                   "tty w 1\n"
                   "mode 12 -1 errno 22\n"
                   "open w 3\n"
                   "write 0\n"
                   "close 0\n"
                   "open r 3\n"
                   "flen 12\n"
                   "seek 0\n"
                   "read 4\n"
                   "[world\n"
                   "]read at end 10\n"
                   "seek before start 1\n"
                   "istty 0\n"
                   "write to r -1 errno 9\n"
                   "close 0\n"
                   "close again -1 errno 22\n"
                   "flen closed -1 errno 22\n"
                   "flen 21 -1 errno 9\n"
                   "rename 0\n"
                   "open gone -1 errno 2\n"
                   "remove 0\n"
                   "remove gone -1 errno 2\n"
                   "time plausible\n"
                   "clock plausible\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.reason, sim_exited);
  // The program's own exit code. Seeing it shows that the run reached its last call and did not
  // stop early.
  EXPECT_EQ(o.sigrc, 0x34);
  // The file is renamed during the run and then removed, so neither name may be left behind.
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + ".moved"));
}

// Here the results are the bytes moved, 13 written and 5 read from offset 8, and an error comes
// back as the negated error number, such as -22. The simulator's notices for unsupported calls go
// to the same output as the program's text, so they must appear at the right point among its
// lines.
TEST_P(ByteOrder, KelpmonCallsServeFilesAndAnswerTheRestWithNotices) {
  std::string path = host_path("kelpmon");
  Outcome o = run(program("semi_kelpmon"), {"kelpmon", path});
  EXPECT_EQ(o.out, "open 3\n"
                   "write 13\n"
                   "seek end 13\n"
                   "seek 8\n"
                   "read 5\n"
                   "[data\n"
                   "]read at end 0\n"
                   "seek from 3 -22 errno 22\n"
                   "seek before start -22\n"
                   "close 0\n"
                   "close again -22\n"
                   "read closed -22\n"
                   "write closed -22\n"
                   "open gone -2\n"
                   "open bad mode -22\n"
                   "out\n"
                   "write stdout 4\n"
                   "tty 1\n"
                   "meminfo 0\n"
                   "top 200000 untouched aaaaaaaa\n"
                   "meminfo 0\n"
                   "top 200000\n"
                   "time plausible\n"
                   "sim: unhandled Kelpmon syscall `9' encountered - returning ENOSYS\n"
                   "unsupported -88 errno 88\n"
                   "sim: unhandled Kelpmon syscall `18' encountered - returning ENOSYS\n"
                   "unsupported -88 errno 88\n");
  EXPECT_EQ(o.reason, sim_exited);
  EXPECT_EQ(o.sigrc, 0x2A);
  // This program leaves its file in place, so the test checks for it and then removes it.
  EXPECT_TRUE(exists(path));
  ::unlink(path.c_str());
}

// One way for a program to end. The route name is passed to the program as an argument and also
// forms part of the test's name.
struct ExitRoute {
  const char *route;
  const char *sim_option; // or null
  enum sim_stop reason;
  // An exit code when the reason is sim_exited, a signal number when it is sim_stopped: the
  // breakpoint routes give 5, the trap signal.
  int sigrc;
  const char *out;
};

// GoogleTest finds this overload by argument lookup and prints the route's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const ExitRoute &r, std::ostream *os) { *os << r.route; }

// "char" appears twice. With the default options the call prints its character and the program
// exits with 0xEE; with only Angel support chosen, the same SWI 0 is unknown, a notice is printed
// and the exit code is 255.
const ExitRoute exit_routes[] = {
    {"demon", nullptr, sim_exited, 7, ""},
    {"kelpmon", nullptr, sim_exited, 9, ""},
    {"angel-application", nullptr, sim_exited, 0, ""},
    {"other", nullptr, sim_exited, 255, ""},
    {"exit-direct", nullptr, sim_exited, 0, ""},
    {"fail-direct", nullptr, sim_exited, 255, ""},
    {"unknown-angel-reason", nullptr, sim_exited, 0x99, ""},
    {"breakpoint-swi", nullptr, sim_stopped, 5, ""},
    {"prefetch-bkpt", nullptr, sim_stopped, 5, ""},
    {"word-breakpoint", nullptr, sim_stopped, 5, ""},
    {"swi-unknown", nullptr, sim_exited, 255, "sim: unknown SWI encountered - 77 - ignoring\n"},
    {"char", nullptr, sim_exited, 0xEE, "!"},
    {"char", "--swi-support=angel", sim_exited, 255,
     "sim: unknown SWI encountered - 0 - ignoring\n"},
    {"vector-of-its-own", nullptr, sim_exited, 0x93, ""},
};

class ExitRoutes : public testing::TestWithParam<std::tuple<const char *, ExitRoute>> {};

// One program per byte order holds every route and picks one by its argument.
TEST_P(ExitRoutes, EndTheRunAsTheirProtocolSays) {
  auto [order, route] = GetParam();
  std::string program = std::string("semi_exits_") + order;
  // The option list is passed only when the route has one, since a null pointer cannot go into it.
  Outcome o = route.sim_option ? run(program, {"exits", route.route}, {route.sim_option})
                               : run(program, {"exits", route.route});
  EXPECT_EQ(o.out, route.out);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.reason, route.reason);
  EXPECT_EQ(o.sigrc, route.sigrc);
}

// Like ExitRoute, but without a simulator option, which none of the Thumb routes needs.
struct ThumbRoute {
  const char *route;
  enum sim_stop reason;
  int sigrc;
  const char *out;
};

void PrintTo(const ThumbRoute &r, std::ostream *os) { *os << r.route; }

class ThumbExitRoutes : public testing::TestWithParam<std::tuple<const char *, ThumbRoute>> {};

// The same outcomes as from ARM state are expected where routes match: the Demon exit gives 7, a
// breakpoint stops with signal 5 and an unknown SWI leads to 255.
TEST_P(ThumbExitRoutes, EndTheRunFromThumbState) {
  auto [order, route] = GetParam();
  Outcome o = run(std::string("semi_thumb_exits_") + order, {"exits", route.route});
  EXPECT_EQ(o.out, route.out);
  EXPECT_EQ(o.reason, route.reason);
  EXPECT_EQ(o.sigrc, route.sigrc);
}

const ThumbRoute thumb_routes[] = {
    {"angel", sim_exited, 0, ""},
    {"demon", sim_exited, 7, ""},
    {"breakpoint-0x18", sim_stopped, 5, ""},
    {"f-breakpoint-0xfe", sim_stopped, 5, ""},
    {"unknown", sim_exited, 255, "sim: unknown SWI encountered - 77 - ignoring\n"},
};

// Combine pairs every byte order with every route, so the five routes make ten tests.
INSTANTIATE_TEST_SUITE_P(Programs, ThumbExitRoutes,
                         testing::Combine(testing::Values("le", "be"),
                                          testing::ValuesIn(thumb_routes)),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so hyphens
                           // are replaced: "breakpoint-0x18" becomes "le_breakpoint_0x18".
                           std::string name = std::string(std::get<0>(info.param)) + "_" +
                                              std::get<1>(info.param).route;
                           for (char &c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

TEST_P(ByteOrder, AnUndefinedInstructionIsReportedThroughItsStub) {
  // Loading and running are separate steps here because the byte order of the loaded image is
  // needed for the comparison at the end.
  Image image = prepare(program("semi_exits"), {"exits", "instruction"});
  Outcome o = resume();
  std::smatch m;
  // The address varies with the build, so the pattern captures its last four digits. This has to
  // be an ASSERT, since the captured text is used below, and the match refers into o.out, which
  // must stay alive.
  ASSERT_TRUE(std::regex_match(
      o.out, m,
      std::regex("sim: exception: Unhandled Instruction '0xe7f000f0' at 0x(0000[0-9a-f]{4})\\.  "
                 "Stopping\\.\n")))
      << o.out;
  unsigned char word[4];
  // Reads target memory at the reported address after the stop, to show that the notice names the
  // place where the undefined word really lies. The bytes are compared in the image's own order.
  sim_read(1, static_cast<SIM_ADDR>(std::stoul(m[1], nullptr, 16)), word, 4);
  EXPECT_EQ(std::vector<unsigned char>(word, word + 4), target_word(0xE7F000F0, image.big_endian));
  EXPECT_EQ(o.reason, sim_stopped);
  // Signal 4, illegal instruction, in contrast to the 5 of a breakpoint.
  EXPECT_EQ(o.sigrc, 4);
}

INSTANTIATE_TEST_SUITE_P(Programs, ByteOrder, testing::Values("le", "be"));

// ARM code and Thumb code (SWI 0xAB) alike.
class AngelProgram : public testing::TestWithParam<const char *> {};

TEST_P(AngelProgram, AngelCallsServeFilesTheConsoleAndStandardInput) {
  std::string path = host_path("angel");
  // A pipe stands in for standard input. The five bytes fit in its buffer, so writing them before
  // the run cannot block. With both original ends closed after the dup2, the program meets the end
  // of input after "input" and does not wait for more.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "input", 5), 5);
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  Outcome o = run(GetParam(), {"angel", path});
  // The command line is fetched into small buffers as well: a size of 4 yields "ang" and a
  // terminator. Clock and time values differ from run to run, so the program judges them itself
  // and prints only a verdict.
  EXPECT_EQ(o.out, "line [angel " + path + " ]\n"
                   "line in 4 [ang]\n"
                   "line in 0 [y]\n"
                   "heap 0 200000 200000 200000\n"
                   "A\n"
                   "write0\n"
                   "tty r 0\n"
                   "tty a 1\n"
                   "mode -1 -1 errno 22\n"
                   "open 3\n"
                   "write 0\n"
                   "flen 12\n"
                   "seek 0\n"
                   "read 4\n"
                   "[world\n"
                   "]istty 0\n"
                   "close 0\n"
                   "close again -1 errno 22\n"
                   "write closed -1 errno 22\n"
                   "rename 0\n"
                   "open gone -1 errno 2\n"
                   "remove 0\n"
                   "remove gone -1 errno 2\n"
                   "prompt> \n"
                   "read stdin 5\n"
                   "[input]\n"
                   "time plausible\n"
                   "clock plausible\n"
                   "nothing -1\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.reason, sim_exited);
  EXPECT_EQ(o.sigrc, 0);
  // The program renames and removes its file, so nothing may remain under the first name.
  EXPECT_FALSE(exists(path));
}

INSTANTIATE_TEST_SUITE_P(Programs, AngelProgram,
                         testing::Values("semi_angel_le", "semi_angel_be", "semi_angel_thumb_le",
                                         "semi_angel_thumb_be"));
INSTANTIATE_TEST_SUITE_P(Programs, ExitRoutes,
                         testing::Combine(testing::Values("le", "be"),
                                          testing::ValuesIn(exit_routes)),
                         [](const auto &info) {
                           // The suffix keeps names unique: without it the two "char" rows would
                           // both become "le_char", and GoogleTest rejects duplicate names.
                           std::string name = std::string(std::get<0>(info.param)) + "_" +
                                              std::get<1>(info.param).route +
                                              (std::get<1>(info.param).sim_option ? "_masked" : "");
                           for (char &c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

} // namespace
