// The semihosting calls' handling of what a program passes: transfers in
// bounded chunks, file-name and command-line limits, the clock, the SWI
// exception entry for unknown numbers, and the host services never reached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "semihosting/os_state.h"
#include "sim/common/capture.h"

namespace {

using namespace armsim;
using namespace semitest;

// Source buffer for transfers, far enough below the 0x200000 read-back area that the longest
// transfer, 0x30000 bytes, does not overlap it.
constexpr ARMword BUFFER = 0x100000;

// Records every read and write call that reaches the table, and can cut
// them short or fail them from a given call on.
struct HostLog {
  // One entry per host call, holding the length asked for, not the length moved.
  std::vector<int> lengths;
  // Zero-based call indexes; -1 switches the behaviour off and 0 applies it from the first call.
  int short_from = -1, fail_from = -1;
};
// Global because the callbacks are capture-less lambdas stored as function pointers and have no
// other way to reach it.
HostLog host_log;

// Logs the call before deciding its fate, so failed calls are counted too. Failure is tested
// before shortening and wins when both are set. The result is the length to hand to the real call.
int logged_transfer(int length) {
  int call = static_cast<int>(host_log.lengths.size());
  host_log.lengths.push_back(length);
  if (host_log.fail_from >= 0 && call >= host_log.fail_from)
    return -2; // not a real result: keeps the real call from running
  if (host_log.short_from >= 0 && call >= host_log.short_from)
    return length / 2;
  return length;
}

// Copies the default table and replaces only read and write, which pass the possibly reduced
// length on to the default functions.
host_callback logging_callback() {
  host_callback cb = default_callback;
  cb.write = [](host_callback *c, int fd, const char *buffer, int length) {
    int n = logged_transfer(length);
    if (n == -2) {
      // The real call is skipped, so the host error has to be planted by hand for the error-number
      // call to find.
      c->last_errno = ENOSPC;
      return -1;
    }
    return default_callback.write(c, fd, buffer, n);
  };
  cb.read = [](host_callback *c, int fd, char *buffer, int length) {
    int n = logged_transfer(length);
    if (n == -2) {
      c->last_errno = EIO;
      return -1;
    }
    return default_callback.read(c, fd, buffer, n);
  };
  return cb;
}

class SemihostingCall : public testing::Test {
protected:
  void SetUp() override {
    s = new_os_state();
    cb = logging_callback();
    cb.init(&cb);
    // The global points into this fixture, so it is only good while the current test runs.
    sim_callback = &cb;
    // The log outlives a single test and must start empty, or call indexes and lengths would carry
    // over.
    host_log = {};
    path = std::string(TEST_BINARY_DIR) + "/armos_calls_" + std::to_string(::getpid());
  }
  void TearDown() override { ::unlink(path.c_str()); }

  // Sets all four argument registers on every call, so omitted ones are zero and not left over
  // from the call before. The result comes back in r0.
  ARMword call(ARMword number, ARMword r0 = 0, ARMword r1 = 0, ARMword r2 = 0, ARMword r3 = 0) {
    s->Reg[0] = r0;
    s->Reg[1] = r1;
    s->Reg[2] = r2;
    s->Reg[3] = r3;
    EXPECT_EQ(Vems_OSHandleSWI(s, number), TRUE);
    return s->Reg[0];
  }
  ARMword error_number() { return call(0x60); }
  // Writes the path at 0x9000 on each call, overwriting whatever a test kept there. The tests use
  // mode 4 to create the file for writing and mode 0 to read it.
  int open_file(ARMword mode) {
    put_string(s, 0x9000, path);
    return static_cast<int>(call(0x66, 0x9000, mode));
  }
  void fill(ARMword address, ARMword length) {
    for (ARMword i = 0; i < length; ++i)
      Vems_SafeWriteByte(s, address + i, (i * 7) & 0xFF);
  }

  Vems_State *s = nullptr;
  host_callback cb{};
  std::string path;
};

// Read and write answer with the number of bytes not moved. Writing 0x28000 bytes takes two chunks
// of 0x10000 and one of 0x8000 and leaves 0. Reading 0x30000 from that file asks for three full
// chunks, gets half of the last, and answers 0x8000.
TEST_F(SemihostingCall, LongWritesMoveInBoundedChunks) {
  int fd = open_file(4);
  ASSERT_EQ(fd, 3);
  fill(BUFFER, 0x28000);
  EXPECT_EQ(call(0x69, 3, BUFFER, 0x28000), 0u);
  EXPECT_EQ(host_log.lengths, (std::vector<int>{0x10000, 0x10000, 0x8000}));
  call(0x68, 3);
  struct ::stat record;
  ASSERT_EQ(::stat(path.c_str(), &record), 0);
  EXPECT_EQ(record.st_size, 0x28000);
  host_log = {};
  ASSERT_EQ(open_file(0), 3);
  EXPECT_EQ(call(0x6A, 3, 0x200000, 0x30000), 0x8000u); // 0x28000 there: a short third read
  EXPECT_EQ(host_log.lengths, (std::vector<int>{0x10000, 0x10000, 0x10000}));
  for (ARMword i = 0; i < 0x28000; i += 0x1234)
    ASSERT_EQ(Vems_SafeReadByte(s, 0x200000 + i), (i * 7) & 0xFF) << i;
}

// The first chunk of 0x10000 is cut to 0x8000 and no further call follows, so 0x28000 bytes are
// reported as not moved.
TEST_F(SemihostingCall, AShortHostCallEndsTheTransfer) {
  ASSERT_EQ(open_file(4), 3);
  host_log.short_from = 0;
  EXPECT_EQ(call(0x69, 3, BUFFER, 0x30000), 0x30000u - 0x8000);
  EXPECT_EQ(host_log.lengths.size(), 1u);
}

// With the second call failing, the first chunk still counts and 0x20000 bytes remain; the error
// number is kept all the same. Only when nothing was moved is the answer -1.
TEST_F(SemihostingCall, OnlyAFailedFirstCallAnswersMinusOne) {
  ASSERT_EQ(open_file(4), 3);
  host_log.fail_from = 1;
  EXPECT_EQ(call(0x69, 3, BUFFER, 0x30000), 0x20000u);
  EXPECT_EQ(error_number(), 28u); // the target's ENOSPC, from the failed call
  host_log = {};
  host_log.fail_from = 0;
  EXPECT_EQ(call(0x69, 3, BUFFER, 0x30000), 0xFFFFFFFFu);
  EXPECT_EQ(host_log.lengths.size(), 1u);
  // The log was not reset, so this is call 1 with failures from 0, and the read fails too.
  EXPECT_EQ(call(0x6A, 3, BUFFER, 0x10), 0xFFFFFFFFu);
  EXPECT_EQ(error_number(), 5u); // EIO
}

// The host must see one chunk of 0x10000, not 0xFFFFFFFF turned into a negative int, and the first
// failure must end the loop.
TEST_F(SemihostingCall, AHugeLengthOnABadDescriptorFailsAtOnce) {
  EXPECT_EQ(call(0x69, 7, BUFFER, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(host_log.lengths, (std::vector<int>{0x10000}));
  EXPECT_EQ(error_number(), 22u);
  EXPECT_EQ(call(0x6A, 0xFFFFFFFF, BUFFER, 0x7FFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(error_number(), 22u);
}

// Without that one host call, a bad descriptor such as 9 would go unnoticed when the length is
// zero.
TEST_F(SemihostingCall, AZeroLengthTransferStillAsksTheHostOnce) {
  ASSERT_EQ(open_file(4), 3);
  EXPECT_EQ(call(0x69, 3, BUFFER, 0), 0u);
  EXPECT_EQ(call(0x69, 9, BUFFER, 0), 0xFFFFFFFFu);
  EXPECT_EQ(host_log.lengths, (std::vector<int>{0, 0}));
}

// The 259-character name reaches the host, which refuses it; the 260-character one is refused
// before any host call. Both give error 91, so the count of opens tells them apart.
TEST_F(SemihostingCall, FileNamesStopAt259Characters) {
  static int opens = 0;
  cb.open = [](host_callback *c, const char *name, int flags) {
    ++opens;
    return default_callback.open(c, name, flags);
  };
  std::string longest(259, 'n'), too_long(260, 'n');
  put_string(s, 0x9000, longest);
  put_string(s, 0xA000, too_long);
  EXPECT_EQ(call(0x66, 0x9000, 0), 0xFFFFFFFFu);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(error_number(), 91u); // a host NAME_MAX of 255 refuses it too
  struct {
    ARMword number, r0, r1;
  } calls[] = {
      {0x66, 0xA000, 0}, {0x64, 0xA000, 0}, {0x65, 0xA000, 0x9000}, {0x65, 0x9000, 0xA000}};
  for (auto c : calls) {
    SCOPED_TRACE(c.number);
    call(0x68, 9); // leaves another error behind
    EXPECT_EQ(call(c.number, c.r0, c.r1), 0xFFFFFFFFu);
    EXPECT_EQ(error_number(), 91u);
  }
  EXPECT_EQ(opens, 1);
}

// The block at 0x8F00 gives a buffer address and its size, terminator included. Size 0 writes
// nothing, size 4 leaves room for "pro", and size 10 just fits the nine characters. A null command
// line reads as an empty string.
TEST_F(SemihostingCall, CommandLinesAreCutToTheirRoom) {
  s->CommandLine = strdup("prog arg ");
  put_words(s, 0x9000, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
  put_words(s, 0x8F00, {0x9000, 0, 0});
  call(0x123456, 21, 0x8F00);
  EXPECT_EQ(Vems_SafeReadByte(s, 0x9000), 0xAAu);
  put_words(s, 0x8F00, {0x9000, 4, 0});
  EXPECT_EQ(call(0x123456, 21, 0x8F00), 21u);
  EXPECT_EQ(get_string(s, 0x9000), "pro");
  EXPECT_EQ(Vems_SafeReadByte(s, 0x9004), 0xAAu);
  put_words(s, 0x8F00, {0x9000, 10, 0});
  call(0x123456, 21, 0x8F00);
  EXPECT_EQ(get_string(s, 0x9000), "prog arg ");
  std::free(s->CommandLine);
  s->CommandLine = nullptr;
  call(0x123456, 21, 0x8F00);
  EXPECT_EQ(get_string(s, 0x9000), "");
}

TEST_F(SemihostingCall, TheEnvironmentAreaNeverReachesTheEmulatorImage) {
  std::string line(0x1200, 'x');
  // Borrows the string's storage, so the pointer is cleared before the string goes away.
  s->CommandLine = line.data();
  ARMword first_image_word = Vems_ReadWord(s, 0x2000);
  // A marker just past the area. The 0x1200 characters must be cut so that the last one sits at
  // 0x1FFE and the terminator at 0x1FFF. The saved word is put back afterwards.
  Vems_SafeWriteByte(s, 0x2000, 0x55);
  EXPECT_EQ(call(0x10), 0xF00u);
  EXPECT_EQ(Vems_SafeReadByte(s, 0x1FFE), static_cast<ARMword>('x'));
  EXPECT_EQ(Vems_SafeReadByte(s, 0x1FFF), 0u);
  EXPECT_EQ(Vems_SafeReadByte(s, 0x2000), 0x55u);
  Vems_WriteWord(s, 0x2000, first_image_word);
  s->CommandLine = nullptr;
}

TEST_F(SemihostingCall, TheClockCountsCentisecondsAndMapsItsError) {
  for (ARMword number : {0x61u, 0x123456u}) {
    SCOPED_TRACE(number);
    auto centiseconds = [] { return static_cast<ARMword>(std::clock() / (CLOCKS_PER_SEC / 100)); };
    // Spins until the clock shows a full centisecond, since the test needs a tick count above
    // zero. std::clock counts processor time, so the loop itself moves it on.
    while (centiseconds() == 0) {
    }
    ARMword before = centiseconds();
    // Planted so that the error-number call must turn the host's errno into the target's 91.
    errno = ENAMETOOLONG;
    ARMword ticks = call(number, 16);
    ARMword after = centiseconds();
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(error_number(), 91u);
  }
}

TEST_F(SemihostingCall, UnknownSwiEntersTheProgramsOwnVector) {
  // Sends unknown numbers to the vector at address 8 instead of printing a notice.
  SWI_vector_installed = 1;
  struct Case {
    ARMword cpsr, r15, link;
  } cases[] = {
      {0xF0000010, 0x8008, 0x8004}, // ARM state, user mode, every flag set
      {0x00000073, 0x8004, 0x8002}, // Thumb state, supervisor mode, FIQ masked
  };
  // The link is the instruction after the SWI: r15 less 4 in ARM state, less 2 in Thumb.
  for (const Case &c : cases) {
    Vems_SetCPSR(s, c.cpsr);
    ARMword before = Vems_GetCPSR(s);
    s->Reg[15] = c.r15;
    FdCapture out(1);
    EXPECT_EQ(Vems_OSHandleSWI(s, 0x77), TRUE);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(Vems_GetSPSR(s, SVC32MODE), before);
    // Mode, Thumb bit and IRQ mask are replaced while the flags and the FIQ mask stay, so 0x73
    // becomes 0xD3.
    EXPECT_EQ(Vems_GetCPSR(s), (before & ~0xBFu) | 0x93);
    EXPECT_EQ(s->Reg[15], 8u);
    EXPECT_EQ(s->pc, 8u);
    EXPECT_EQ(s->NextInstr, 12u);
    EXPECT_EQ(s->Reg[14], c.link);
    EXPECT_EQ(s->RegBank[SVCBANK][14], c.link);
  }
}

// ARM state answers to 0x123456 and Thumb state to 0xAB. The other state's number is unknown and
// returns FALSE with a notice. CPSR 0x33 is supervisor mode with the Thumb bit.
TEST_F(SemihostingCall, EachStateHasItsOwnAngelNumber) {
  FdCapture out(1);
  EXPECT_EQ(Vems_OSHandleSWI(s, 0xAB), FALSE); // ARM state
  Vems_SetCPSR(s, 0x33);
  EXPECT_EQ(Vems_OSHandleSWI(s, 0x123456), FALSE);
  s->Reg[0] = 19;
  EXPECT_EQ(Vems_OSHandleSWI(s, 0xAB), TRUE);
  EXPECT_EQ(out.text(), "sim: unknown SWI encountered - ab - ignoring\n"
                        "sim: unknown SWI encountered - 123456 - ignoring\n");
}

// Nothing a program can ask for runs a host command.
TEST_F(SemihostingCall, NoCallReachesTheSystemSlot) {
  static int system_calls = 0;
  cb.system = [](host_callback *, const char *) { return ++system_calls; };
  // Standard input becomes /dev/null so that calls that read it return at once instead of waiting.
  int null_in = ::open("/dev/null", O_RDONLY);
  ::dup2(null_in, 0);
  ::close(null_in);
  put_words(s, 0x9000, {0, 0, 0, 0});
  FdCapture out(1);
  // r1 to r3 point at zeroed words, which serve as an empty string or a block of zero arguments.
  auto try_number = [&](ARMword number, ARMword r0) {
    for (unsigned r = 0; r < 4; ++r)
      s->Reg[r] = r == 0 ? r0 : 0x9000;
    Vems_OSHandleSWI(s, number);
    // Some of these calls stop the run, so the state is set running again for the next number.
    s->Emulate = RUN;
  };
  for (ARMword n = 0; n < 0x100; ++n)
    try_number(n, 0x9000);
  for (ARMword reason = 0; reason < 0x40; ++reason)
    try_number(0x123456, reason);
  for (ARMword number = 0; number < 0x20; ++number)
    try_number(0x180001, number);
  try_number(0x180001, 1001);
  EXPECT_EQ(system_calls, 0);
}

} // namespace
