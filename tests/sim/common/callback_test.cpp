// The default host-callback table: descriptor space, alias ring, pipes,
// console streams and the translation maps.
#include "callback.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "sim/common/capture.h"

using namespace armsim;

namespace {

// Drives a copy of the global callback table through its function pointers and checks the answers,
// last_errno and the state of the host behind it. The base fixture copies and initialises the
// table before a test and shuts it down afterwards; the pipe fixture builds on it with one pipe
// already open. Tests of the translation maps work on local copies instead and call init only
// where they go through the maps for flags, errors or system calls. The console tests put files or
// a pipe in place of host descriptors 0, 1 and 2, so they must restore them before they end.
class CallbackTable : public testing::Test {
protected:
  void SetUp() override {
    cb = default_callback;
    ASSERT_EQ(cb.init(&cb), 1);
  }
  void TearDown() override { cb.shutdown(&cb); }

  // The process id in the name keeps test processes that run at the same time from sharing a file.
  std::string temp_path(const char *leaf) {
    return std::string(TEST_BINARY_DIR) + "/callback_" + leaf + "_" + std::to_string(::getpid());
  }

  host_callback cb{};
};

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails when the
// descriptor is not open.
bool host_fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(CallbackTable, StartsMarkedAndUnmapped) {
  EXPECT_EQ(default_callback.magic, 4705);
  EXPECT_EQ(default_callback.target_sizeof_int, 4);
  EXPECT_EQ(default_callback.target_endian, obxlib::OBX_ENDIAN_UNKNOWN);
  EXPECT_EQ(default_callback.poll_quit, nullptr);
  // -1 marks a slot that is not in use, the same value shutdown leaves behind.
  EXPECT_EQ(default_callback.fd_buddy[0], -1);
}

TEST_F(CallbackTable, ClosingAStandardDescriptorLeavesTheHostOneOpen) {
  EXPECT_EQ(cb.close(&cb, 1), 0);
  EXPECT_TRUE(host_fd_open(1));
  // The slot is gone for the target although host descriptor 1 is still open, so the write must be
  // refused by the table itself.
  EXPECT_EQ(cb.write(&cb, 1, "x", 1), -1);
  EXPECT_EQ(cb.last_errno, EINVAL);
  EXPECT_EQ(cb.close(&cb, 0), 0);
  EXPECT_EQ(cb.close(&cb, 2), 0);
  EXPECT_TRUE(host_fd_open(0));
  EXPECT_TRUE(host_fd_open(2));
  EXPECT_EQ(cb.close(&cb, 2), -1);
}

TEST_F(CallbackTable, DescriptorsOutsideTheTableOrClosedAreInvalid) {
  char byte;
  struct ::stat record;
  // Three ways to be invalid: below the table, one past its last descriptor (9), and inside it but
  // never opened.
  for (int fd : {-1, 10, 5}) {
    SCOPED_TRACE(fd);
    // Cleared on each pass so that the EINVAL checked at the end cannot be left over from the
    // previous descriptor.
    cb.last_errno = 0;
    EXPECT_EQ(cb.close(&cb, fd), -1);
    EXPECT_EQ(cb.read(&cb, fd, &byte, 1), -1);
    EXPECT_EQ(cb.write(&cb, fd, &byte, 1), -1);
    EXPECT_EQ(cb.lseek(&cb, fd, 0, SEEK_SET), -1);
    EXPECT_EQ(cb.isatty(&cb, fd), -1);
    EXPECT_EQ(cb.fstat(&cb, fd, &record), -1);
    EXPECT_EQ(cb.ftruncate(&cb, fd, 0), -1);
    EXPECT_EQ(cb.last_errno, EINVAL);
  }
}

TEST_F(CallbackTable, OpensTakeTheLowestFreeDescriptorUntilTheTableIsFull) {
  // Descriptors 0 to 2 belong to the standard streams, so seven opens fill the table.
  for (int expected = 3; expected <= 9; ++expected)
    EXPECT_EQ(cb.open(&cb, "/dev/null", 0), expected);
  EXPECT_EQ(cb.open(&cb, "/dev/null", 0), -1);
  EXPECT_EQ(cb.last_errno, EMFILE);
  // Freeing a slot in the middle shows that the search starts from the bottom again.
  EXPECT_EQ(cb.close(&cb, 5), 0);
  EXPECT_EQ(cb.open(&cb, "/dev/null", 0), 5);
}

TEST_F(CallbackTable, FilesRoundTripThroughTheTable) {
  std::string path = temp_path("file"), moved = temp_path("moved");
  int fd = cb.open(&cb, path.c_str(), 0x602); // read-write, create, truncate
  ASSERT_EQ(fd, 3);
  EXPECT_EQ(cb.write(&cb, fd, "hello world", 11), 11);
  // Five back from the end of 11 bytes is offset 6, where "world" starts.
  EXPECT_EQ(cb.lseek(&cb, fd, -5, SEEK_END), 6);
  char text[8] = {};
  // Eight bytes are asked for and five remain; the zeroed buffer supplies the terminator for the
  // string comparison.
  EXPECT_EQ(cb.read(&cb, fd, text, 8), 5);
  EXPECT_STREQ(text, "world");
  EXPECT_EQ(cb.isatty(&cb, fd), 0);
  EXPECT_EQ(cb.ftruncate(&cb, fd, 4), 0);
  struct ::stat record;
  EXPECT_EQ(cb.fstat(&cb, fd, &record), 0);
  EXPECT_EQ(record.st_size, 4);
  EXPECT_EQ(cb.close(&cb, fd), 0);
  EXPECT_EQ(cb.rename(&cb, path.c_str(), moved.c_str()), 0);
  EXPECT_EQ(cb.stat(&cb, path.c_str(), &record), -1);
  EXPECT_EQ(cb.get_errno(&cb), 2); // the target's ENOENT
  EXPECT_EQ(cb.truncate(&cb, moved.c_str(), 1), 0);
  EXPECT_EQ(cb.lstat(&cb, moved.c_str(), &record), 0);
  EXPECT_EQ(record.st_size, 1);
  EXPECT_EQ(cb.unlink(&cb, moved.c_str()), 0);
  // Flags of 0 do not include create, so the removed file stays missing; last_errno holds the
  // host's number, get_errno the target's.
  EXPECT_EQ(cb.open(&cb, moved.c_str(), 0), -1);
  EXPECT_EQ(cb.last_errno, ENOENT);
}

TEST_F(CallbackTable, AppendModeOpensForAppending) {
  std::string path = temp_path("append");
  int fd = cb.open(&cb, path.c_str(), 0x601);
  ASSERT_GE(fd, 0);
  cb.write(&cb, fd, "ab", 2);
  cb.close(&cb, fd);
  fd = cb.open(&cb, path.c_str(), 0x209); // write, append, create
  ASSERT_GE(fd, 0);
  // Without append mode this seek would make "cd" overwrite "ab" and leave 2 bytes; with it the
  // write still goes to the end, giving 4.
  cb.lseek(&cb, fd, 0, SEEK_SET);
  cb.write(&cb, fd, "cd", 2);
  cb.close(&cb, fd);
  struct ::stat record;
  ASSERT_EQ(::stat(path.c_str(), &record), 0);
  EXPECT_EQ(record.st_size, 4);
  ::unlink(path.c_str());
}

TEST_F(CallbackTable, ShutdownClosesOpenedHostDescriptorsButNotTheStandardOnes) {
  int fd = cb.open(&cb, "/dev/null", 0);
  ASSERT_EQ(fd, 3);
  // The host descriptor has to be noted before shutdown, while the slot is still mapped.
  int host = cb.fdmap[fd];
  ASSERT_TRUE(host_fd_open(host));
  // TearDown shuts the same table down again, so a second shutdown has to cope with slots that are
  // already free.
  EXPECT_EQ(cb.shutdown(&cb), 1);
  EXPECT_FALSE(host_fd_open(host));
  EXPECT_TRUE(host_fd_open(0) && host_fd_open(1) && host_fd_open(2));
  for (int i = 0; i < MAX_CALLBACK_FDS; ++i)
    EXPECT_EQ(cb.fd_buddy[i], -1) << i;
}

TEST_F(CallbackTable, StandardDescriptorQueries) {
  EXPECT_EQ(cb_is_stdin(&cb, 0), 1);
  EXPECT_EQ(cb_is_stdout(&cb, 1), 1);
  EXPECT_EQ(cb_is_stderr(&cb, 2), 1);
  EXPECT_EQ(cb_is_stdout(&cb, 2), 0);
  // A descriptor beyond the table answers 0, a plain no, rather than the -1 that the input and
  // output calls give.
  EXPECT_EQ(cb_is_stdin(&cb, 12), 0);
  cb.close(&cb, 1);
  EXPECT_EQ(cb_is_stdout(&cb, 1), 0);
}

class CallbackPipe : public CallbackTable {
protected:
  void SetUp() override {
    // The table must be initialised first, since the pipe takes its two descriptors from it.
    CallbackTable::SetUp();
    int ends[2];
    ASSERT_EQ(cb.pipe(&cb, ends), 0);
    reader = ends[0];
    writer = ends[1];
  }
  int reader = -1, writer = -1;
};

TEST_F(CallbackPipe, FirstPipeIsThreeAndFour) {
  EXPECT_EQ(reader, 3);
  EXPECT_EQ(writer, 4);
}

TEST_F(CallbackPipe, ReadsDrainWhatWasWrittenThenAnswerZero) {
  EXPECT_EQ(cb.write(&cb, writer, "0123456789", 10), 10);
  char buffer[16] = {};
  EXPECT_EQ(cb.read(&cb, reader, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(cb.read(&cb, reader, buffer, 10), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // A drained pipe whose writer is still open answers 0 at once instead of waiting, and it takes
  // new data afterwards.
  EXPECT_EQ(cb.read(&cb, reader, buffer, 10), 0);
  EXPECT_EQ(cb.write(&cb, writer, "ab", 2), 2);
  EXPECT_EQ(cb.read(&cb, reader, buffer, 10), 2);
}

TEST_F(CallbackPipe, HoldsAtMost5120Bytes) {
  static char block[5121];
  // A write that does not fit is refused whole: the full 5120 bytes still fit after it, so nothing
  // of the 5121 was kept.
  EXPECT_EQ(cb.write(&cb, writer, block, 5121), -1);
  EXPECT_EQ(cb.last_errno, EFBIG);
  EXPECT_EQ(cb.write(&cb, writer, block, 5120), 5120);
  EXPECT_EQ(cb.write(&cb, writer, block, 1), -1);
  EXPECT_EQ(cb.last_errno, EFBIG);
}

TEST_F(CallbackPipe, EndsRefuseTheWrongDirection) {
  char byte = 0;
  EXPECT_EQ(cb.read(&cb, writer, &byte, 1), -1);
  EXPECT_EQ(cb.last_errno, EBADF);
  EXPECT_EQ(cb.write(&cb, reader, &byte, 1), -1);
  EXPECT_EQ(cb.last_errno, EBADF);
  // Truncating a pipe end is an invalid argument, not a bad descriptor as for the wrong direction.
  EXPECT_EQ(cb.ftruncate(&cb, reader, 0), -1);
  EXPECT_EQ(cb.last_errno, EINVAL);
}

TEST_F(CallbackPipe, WritingAfterTheReaderClosedIsABrokenPipe) {
  EXPECT_EQ(cb.write(&cb, writer, "abc", 3), 3);
  EXPECT_EQ(cb.close(&cb, reader), 0);
  EXPECT_EQ(cb.write(&cb, writer, "x", 1), -1);
  EXPECT_EQ(cb.last_errno, EPIPE);
  EXPECT_EQ(cb.close(&cb, writer), 0);
}

TEST_F(CallbackPipe, ReadingAfterTheWriterClosedIsEndOfFile) {
  EXPECT_EQ(cb.write(&cb, writer, "abcdef", 6), 6);
  char buffer[8];
  EXPECT_EQ(cb.read(&cb, reader, buffer, 2), 2);
  EXPECT_EQ(cb.close(&cb, writer), 0);
  // Closing the writer drops what was not yet read: 6 bytes written less 2 read leaves 4, yet the
  // answer is 0.
  EXPECT_EQ(cb.read(&cb, reader, buffer, 8), 0);
  // The freed descriptor can be reused without disturbing the reader.
  EXPECT_EQ(cb.open(&cb, "/dev/null", 0), 4);
  EXPECT_EQ(cb.read(&cb, reader, buffer, 8), 0);
}

TEST_F(CallbackPipe, AnEmptyWriteLeavesNoBufferBehindAtClose) {
  EXPECT_EQ(cb.write(&cb, writer, "", 0), 0);
  char byte;
  EXPECT_EQ(cb.read(&cb, reader, &byte, 1), 0);
  EXPECT_EQ(cb.close(&cb, writer), 0);
  // The pipe's bytes are looked up under the writing end, and no pointer may remain there once
  // that end is closed.
  EXPECT_EQ(cb.pipe_buffer[writer].buffer, nullptr);
  EXPECT_EQ(cb.close(&cb, reader), 0);
}

TEST_F(CallbackPipe, FstatReportsAFifoStampedNow) {
  struct ::stat record;
  std::time_t before = std::time(nullptr);
  ASSERT_EQ(cb.fstat(&cb, reader, &record), 0);
  EXPECT_TRUE(S_ISFIFO(record.st_mode));
  // The stamp is taken during the call, so it must lie between the clock readings before and after
  // it.
  EXPECT_GE(record.st_mtime, before);
  EXPECT_LE(record.st_mtime, std::time(nullptr));
  EXPECT_EQ(record.st_atime, record.st_mtime);
  EXPECT_EQ(record.st_ctime, record.st_mtime);
  EXPECT_EQ(record.st_size, 0);
}

TEST_F(CallbackPipe, PipesTakeTheLowestFreePairAndRunOut) {
  int ends[2];
  ASSERT_EQ(cb.pipe(&cb, ends), 0);
  EXPECT_EQ(ends[0], 5);
  EXPECT_EQ(ends[1], 6);
  ASSERT_EQ(cb.pipe(&cb, ends), 0);
  // The pairs 3-4, 5-6 and 7-8 are taken; descriptor 9 is free, but a pipe needs two.
  ASSERT_EQ(cb.pipe(&cb, ends), -1);
  EXPECT_EQ(cb.last_errno, EMFILE);
}

TEST_F(CallbackPipe, HooksHearOfFillingAndDraining) {
  // Static, because the hooks are plain function pointers and their lambdas cannot capture. Ends 3
  // and 4 add 3 * 10 + 4 = 34 per call, so the sum shows both the arguments and the number of
  // calls.
  static int filled = 0, drained = 0;
  cb.pipe_nonempty = [](host_callback *, int r, int w) { filled += r * 10 + w; };
  cb.pipe_empty = [](host_callback *, int r, int w) { drained += r * 10 + w; };
  cb.write(&cb, writer, "ab", 2);
  char buffer[2];
  cb.read(&cb, reader, buffer, 2);
  EXPECT_EQ(filled, 34);
  EXPECT_EQ(drained, 34);
  cb.write(&cb, writer, "ab", 2);
  cb.close(&cb, reader); // unread bytes are dropped
  EXPECT_EQ(drained, 68);
}

TEST(CallbackMaps, TargetOpenFlagsBecomeHostFlagsByMeaning) {
  host_callback cb = default_callback;
  cb.init(&cb);
  struct Case {
    int target, host;
  } cases[] = {
      {0x0, O_RDONLY},
      {0x1, O_WRONLY},
      {0x2, O_RDWR},
      {0x3, O_ACCMODE},
      {0x601, O_WRONLY | O_CREAT | O_TRUNC},
      {0x602, O_RDWR | O_CREAT | O_TRUNC},
      {0x209, O_WRONLY | O_APPEND | O_CREAT},
      {0x20A, O_RDWR | O_APPEND | O_CREAT},
      {0x800 | 0x200, O_EXCL | O_CREAT},
      {0x8000 | 0x4000 | 0x2000, O_NOCTTY | O_NONBLOCK | O_SYNC},
      {0x10000, O_RDONLY}, // binary mode has no meaning here
  };
  // Target bits are translated one meaning at a time: 0x601 is 0x400 truncate, 0x200 create and 1
  // write-only. A bit without a host meaning is dropped, as 0x10000 shows.
  for (const Case &c : cases)
    EXPECT_EQ(cb_target_to_host_open(&cb, c.target), c.host) << std::hex << c.target;
  EXPECT_EQ(cb_target_to_host_open(&cb, 0x601), 0x241); // on this host
}

TEST(CallbackMaps, HostErrorsBecomeTargetNumbersByMeaning) {
  host_callback cb = default_callback;
  cb.init(&cb);
  struct Case {
    int host, target;
  } cases[] = {
      {EPERM, 1},  {EBADF, 9},       {EINVAL, 22},     {EMFILE, 24},     {EFBIG, 27},
      {EPIPE, 32}, {EDEADLK, 45},    {ENOSYS, 88},     {ENOTEMPTY, 90},  {ENAMETOOLONG, 91},
      {ELOOP, 92}, {EOPNOTSUPP, 95}, {ETIMEDOUT, 116}, {EOVERFLOW, 139}, {ESTRPIPE, 143},
      {0, 0},      {9999, 0},
  };
  // Host numbers differ from the target's, as with ENOSYS, which becomes 88. An unknown number
  // such as 9999 gives 0, the same answer as no error.
  for (const Case &c : cases)
    EXPECT_EQ(cb_host_to_target_errno(&cb, c.host), c.target) << c.host;
  cb.last_errno = ENOSYS;
  EXPECT_EQ(cb.get_errno(&cb), 88);
}

TEST(CallbackMaps, SyscallMapIsEmptyAndCannotBeRead) {
  host_callback cb = default_callback;
  cb.init(&cb);
  EXPECT_EQ(cb_target_to_host_syscall(&cb, 1), -1);
  EXPECT_EQ(cb_read_target_syscall_maps(&cb, "/nonexistent/maps"), CB_RC_ACCESS);
  // This file can be opened, so the call gets past the access check and fails with a different
  // code.
  EXPECT_EQ(cb_read_target_syscall_maps(&cb, "/dev/null"), CB_RC_NO_MEM);
}

TEST(CallbackMaps, StoresValuesInTheTargetByteOrder) {
  host_callback cb = default_callback;
  unsigned char out[10];
  struct Case {
    obxlib::obx_endian order;
    int size;
    long value;
    unsigned char bytes[10];
  } cases[] = {
      {obxlib::OBX_ENDIAN_LITTLE, 4, 0x11223344, {0x44, 0x33, 0x22, 0x11}},
      {obxlib::OBX_ENDIAN_UNKNOWN, 2, 0x11223344, {0x44, 0x33}},
      {obxlib::OBX_ENDIAN_BIG, 4, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
      {obxlib::OBX_ENDIAN_BIG, 2, 0x11223344, {0x33, 0x44}},
      {obxlib::OBX_ENDIAN_LITTLE,
       10,
       -2,
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {obxlib::OBX_ENDIAN_BIG, 10, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // Unknown order stores little-endian. A short size keeps the low bytes, so 0x11223344 in two
  // big-endian bytes is 33 44; a size wider than the value extends its sign, so -2 in ten bytes is
  // FE followed by nine FF.
  for (const Case &c : cases) {
    cb.target_endian = c.order;
    std::memset(out, 0xAA, sizeof out);
    cb_store_target_endian(&cb, reinterpret_cast<char *>(out), c.size, c.value);
    EXPECT_EQ(std::memcmp(out, c.bytes, static_cast<std::size_t>(c.size)), 0) << c.size;
  }
}

TEST(CallbackMaps, StatLayoutPacksNamedFields) {
  host_callback cb = default_callback;
  cb.target_endian = obxlib::OBX_ENDIAN_BIG;
  struct ::stat record {};
  record.st_mode = 0x81A4;
  record.st_size = 0x1234;
  unsigned char out[16];
  std::memset(out, 0xAA, sizeof out);
  cb.stat_map = "st_mode,2:st_size,4:st_spare,2:st_blksize,4";
  // The sizes add up to 2 + 4 + 2 + 4 = 12. A field name the host does not know, st_spare, still
  // takes its room and is filled with zeros.
  EXPECT_EQ(cb_host_to_target_stat(&cb, &record, out), 12);
  const unsigned char expected[] = {0x81, 0xA4, 0, 0, 0x12, 0x34, 0, 0};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  std::memset(out, 0xAA, sizeof out);
  // Without a record the call only measures the layout: the size comes back and the buffer keeps
  // its fill.
  EXPECT_EQ(cb_host_to_target_stat(&cb, nullptr, out), 12);
  EXPECT_EQ(out[0], 0xAA);
  // A field without a size, or with size 0, makes the whole layout invalid, even when an earlier
  // field is well formed.
  for (const char *bad : {"st_mode", "st_mode,0", "st_mode,2:st_size"}) {
    cb.stat_map = bad;
    EXPECT_EQ(cb_host_to_target_stat(&cb, &record, out), 0) << bad;
  }
  cb.stat_map = nullptr;
  EXPECT_EQ(cb_host_to_target_stat(&cb, &record, out), 0);
}

TEST_F(CallbackTable, ConsoleOutputKeepsItsOrderWithThePrinters) {
  FdCapture out(1);
  cb.write_stdout(&cb, "a", 1);
  cb.printf_filtered(&cb, "%s", "b");
  cb.write(&cb, 1, "c", 1);
  sim_cb_printf(&cb, "%d", 4);
  // raw() does not flush, so this call has to bring out whatever the four writes left buffered.
  cb.flush_stdout(&cb);
  EXPECT_EQ(out.raw(), "abc4");
}

TEST_F(CallbackTable, StandardOutputIsFlushedBeforeStandardError) {
  FdCapture out(1);
  FdCapture err(2);
  cb.write_stdout(&cb, "prompt", 6);
  cb.write(&cb, 2, "e", 1);
  // Reading with raw() matters here: text() would flush the streams itself and hide a missing
  // flush.
  EXPECT_EQ(out.raw(), "prompt");
  cb.write_stdout(&cb, "more", 4);
  sim_cb_eprintf(&cb, "%s", "f");
  EXPECT_EQ(out.raw(), "promptmore");
  EXPECT_EQ(err.text(), "ef");
}

TEST_F(CallbackTable, StandardOutputIsFlushedBeforeReadingStandardInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Two bytes and a closed writing end make the first read return 2 and the second 0 for end of
  // input.
  ASSERT_EQ(::write(fds[1], "in", 2), 2);
  ::close(fds[1]);
  int saved_in = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  FdCapture out(1);
  char buffer[4];
  cb.write_stdout(&cb, "? ", 2);
  EXPECT_EQ(cb.read(&cb, 0, buffer, 4), 2);
  EXPECT_EQ(out.raw(), "? ");
  cb.write_stdout(&cb, "! ", 2);
  EXPECT_EQ(cb.read_stdin(&cb, buffer, 4), 0);
  EXPECT_EQ(out.raw(), "? ! ");
  ::dup2(saved_in, 0);
  ::close(saved_in);
}

TEST(CallbackErrorDeathTest, ErrorPrintsALineAndExitsWithOne) {
  // The exit happens in a child process, so the test itself goes on. The message is given without
  // a newline; error adds it.
  EXPECT_EXIT(default_callback.error(&default_callback, "bad %d", 7), testing::ExitedWithCode(1),
              "bad 7\n");
}

} // namespace
