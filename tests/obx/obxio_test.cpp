// Descriptor I/O: in-memory buffers, archive members read through their
// archive, caller-supplied I/O, seeking and status.
#include "test_files.h"

#include "libobx.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

// An in-memory descriptor holding contents, open for reading.
obx *memory_reader(const std::string &contents) {
  // The descriptor has to be writable while the contents go in. Turning direction to reading
  // afterwards makes a later seek past the end fail instead of growing the buffer. The write
  // leaves where at the end, so it goes back to 0 for the first read.
  obx *abx = _obx_new_obx();
  abx->xvec = &srec_vec;
  EXPECT_TRUE(obx_make_writable(abx));
  obx_bwrite(contents.data(), static_cast<obx_size_type>(contents.size()), abx);
  abx->direction = read_direction;
  abx->where = 0;
  return abx;
}

// The cast relies on obx_make_writable having run, which leaves iostream pointing to the
// obx_in_memory.
obx_in_memory *memory_of(obx *abx) { return static_cast<obx_in_memory *>(abx->iostream); }

// The string is cut to the count that obx_bread answers, so a short read shows up as a shorter
// string. Successive calls read on from the descriptor's position.
std::string read(obx *abx, obx_size_type count) {
  std::string out(count, '\0');
  out.resize(obx_bread(out.data(), count, abx));
  return out;
}

TEST(InMemory, ReadPastTheEndCopiesWhatRemainsAndReportsTruncation) {
  obx *abx = memory_reader(std::string(95, 'a') + "bcdef");
  // The buffer holds 95 + 5 = 100 bytes. Asking for 10 at 95 gives the last 5 and leaves the
  // position at 100, not 105.
  ASSERT_EQ(obx_seek(abx, 95, SEEK_SET), 0);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(read(abx, 10), "bcdef");
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  EXPECT_EQ(obx_tell(abx), 100);
  EXPECT_EQ(read(abx, 1), "");
  _obx_delete_obx(abx);
}

TEST(InMemory, WritePastTheEndGrowsTheBufferWithZeros) {
  obx *abx = _obx_new_obx();
  abx->xvec = &srec_vec;
  ASSERT_TRUE(obx_make_writable(abx));
  EXPECT_TRUE(abx->flags & OBX_FILE_IN_MEMORY);
  // The seek alone extends the buffer to 200 zero bytes; the one byte written then lands at index
  // 200 and makes the size 201.
  ASSERT_EQ(obx_seek(abx, 200, SEEK_SET), 0);
  EXPECT_EQ(obx_bwrite("x", 1, abx), 1u);
  obx_in_memory *bim = memory_of(abx);
  EXPECT_EQ(bim->size, 201u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bim->buffer), 201), std::string(200, '\0') + "x");
  EXPECT_EQ(obx_get_size(abx), 201);
  _obx_delete_obx(abx);
}

TEST(InMemory, BytesExposedByAGrowingSeekAreZeroEvenWhereTheBufferWasUsedBefore) {
  obx *abx = _obx_new_obx();
  abx->xvec = &srec_vec;
  ASSERT_TRUE(obx_make_writable(abx));
  obx_bwrite(std::string(300, 'q').data(), 300, abx);
  // The capacity still holds 300 bytes of q, so the seek to 20 needs no new memory. Bytes 10 to 19
  // must be cleared by the seek itself, or the old q's would show through.
  memory_of(abx)->size = 10;  // a shorter buffer over old bytes in the same capacity
  ASSERT_EQ(obx_seek(abx, 20, SEEK_SET), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(memory_of(abx)->buffer), 20),
            std::string(10, 'q') + std::string(10, '\0'));
  _obx_delete_obx(abx);
}

TEST(InMemory, SeekPastTheEndOfAReadOnlyBufferFails) {
  obx *abx = memory_reader("abcd");
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_seek(abx, 10, SEEK_SET), -1);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  // The failed seek has moved the position to the end of the buffer, 4, rather than leaving it at
  // 0. The relative seek by -2 therefore arrives at 2, where "cd" starts.
  EXPECT_EQ(obx_tell(abx), 4);
  EXPECT_EQ(obx_seek(abx, -2, SEEK_CUR), 0);
  EXPECT_EQ(read(abx, 2), "cd");
  _obx_delete_obx(abx);
}

TEST(InMemory, FlushIsNothingAndStatIsAnInternalError) {
  obx *abx = memory_reader("ab");
  EXPECT_EQ(obx_flush(abx), 0);
  struct stat st;
  // obx_stat ends the process with status 1 here, so it runs in a death test's child process; the
  // parent's descriptor is untouched and still has to be deleted.
  EXPECT_EXIT(obx_stat(abx, &st), testing::ExitedWithCode(1), "obxio line 248 in obx_stat");
  _obx_delete_obx(abx);
}

TEST(InMemory, OtherSeekDirectionsAssertAndGoOn) {
  obx *abx = memory_reader("abcd");
  testing::internal::CaptureStderr();
  // SEEK_END is reported on standard error and the call still returns, so the descriptor can be
  // deleted as usual.
  obx_seek(abx, 1, SEEK_END);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "OBX: OBX (OBX Object Tools) 1.0 assertion fail obxio:272\n");
  _obx_delete_obx(abx);
}

// ---------------------------------------------------------------- archive members

class Member : public ScratchDir {
protected:
  // The archive is plain text and is not parsed, so the member's place is set by hand. "HEADER::"
  // takes 8 characters, which gives origin 8, and "member" takes 6, which gives parsed_size 6. The
  // member points to the fixture's own data, which outlives it.
  void SetUp() override {
    ScratchDir::SetUp();
    path = write_file("lib.a", "HEADER::member::TRAILER");
    archive = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(archive, nullptr);
    member = _obx_new_obx_contained_in(archive);
    member->filename = "m.o";
    member->origin = 8;
    data.parsed_size = 6;
    member->arelt_data = &data;
  }
  void TearDown() override {
    // The member goes first, because its reads go through the archive's stream.
    _obx_delete_obx(member);
    obx_close(archive);
    ScratchDir::TearDown();
  }
  std::string path;
  obx *archive;
  obx *member;
  areltdata data{};
};

TEST_F(Member, TakesTheArchivesStreamAndTarget) {
  EXPECT_EQ(member->my_archive, archive);
  EXPECT_EQ(member->xvec, archive->xvec);
  EXPECT_EQ(member->iovec, archive->iovec);
  EXPECT_EQ(member->direction, read_direction);
  EXPECT_EQ(member->target_defaulted, archive->target_defaulted);
}

TEST_F(Member, ReadsStopAtTheEndOfTheMember) {
  ASSERT_EQ(obx_seek(member, 0, SEEK_SET), 0);
  obx_set_error(obx_error_no_error);
  // Positions count from the member's start: after 6 of the 100 bytes asked for, tell answers 6
  // and not 14, the offset in the archive. Nothing of "::TRAILER" may come through.
  EXPECT_EQ(read(member, 100), "member");
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  EXPECT_EQ(obx_tell(member), 6);
  EXPECT_EQ(read(member, 1), "");
  ASSERT_EQ(obx_seek(member, 2, SEEK_SET), 0);
  EXPECT_EQ(read(member, 3), "mbe");
  EXPECT_EQ(obx_tell(member), 5);
}

TEST_F(Member, PositionPastTheEndReadsNothing) {
  // The position is set directly, without a seek. In unsigned arithmetic 6 - 9 would be a huge
  // remainder, and the read would run on into the archive's trailer.
  member->where = 9;  // beyond the member: the remainder does not wrap
  EXPECT_EQ(read(member, 4), "");
}

TEST_F(Member, ReadsReopenTheArchiveWhenTheCacheClosedIt) {
  ASSERT_EQ(obx_seek(member, 1, SEEK_SET), 0);
  EXPECT_EQ(read(member, 2), "em");
  // This closes the host stream but leaves the descriptor usable. The member's next seek has to
  // open the archive again by name and go to 8 + 3 = 11.
  EXPECT_TRUE(obx_cache_close(archive));
  EXPECT_TRUE(obx_cache_close(member));  // a member holds no stream of its own
  ASSERT_EQ(obx_seek(member, 3, SEEK_SET), 0);
  EXPECT_EQ(read(member, 3), "ber");
}

TEST_F(Member, TellWhileTheCacheHasTheArchiveClosedKeepsThePosition) {
  ASSERT_EQ(obx_seek(member, 3, SEEK_SET), 0);
  EXPECT_EQ(read(member, 1), "b");
  EXPECT_TRUE(obx_cache_close(archive));
  // The answer has to come from the remembered position, as no stream is open. The read after it
  // has no seek before it, so reopening must also restore the place, 4 in the member and 12 in the
  // archive.
  EXPECT_EQ(obx_tell(member), 4);
  EXPECT_EQ(read(member, 2), "er");
}

// ---------------------------------------------------------------- host files

class HostFile : public ScratchDir {};

TEST_F(HostFile, SeekToTheCurrentPositionAndStatus) {
  std::string path = write_file("f", "0123456789");
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_EQ(obx_seek(abx, 4, SEEK_SET), 0);
  EXPECT_EQ(obx_seek(abx, 2, SEEK_CUR), 0);
  EXPECT_EQ(obx_tell(abx), 6);
  EXPECT_EQ(read(abx, 2), "67");
  EXPECT_EQ(obx_get_size(abx), 10);
  struct stat st;
  EXPECT_EQ(obx_stat(abx, &st), 0);
  EXPECT_EQ(st.st_size, 10);
  EXPECT_EQ(obx_get_mtime(abx), static_cast<long>(st.st_mtime));
  obx_set_error(obx_error_no_error);
  // From position 8 this would lead to -12. The host's refusal is reported as a truncated file,
  // and the position stays at 8.
  EXPECT_EQ(obx_seek(abx, -20, SEEK_CUR), -1);  // EINVAL from the host
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  EXPECT_EQ(obx_tell(abx), 8);
  EXPECT_EQ(obx_flush(abx), 0);
  obx_close(abx);
}

// Range checks remember a read file's size while it stays open; a range
// past the size seen asks the host again, so a file that grew holds it.
TEST_F(HostFile, RangeChecksFollowAFileThatGrows) {
  std::string path = write_file("f", "0123456789");
  obx *abx = obx_openr(path.c_str(), nullptr);
  struct step {
    std::string append;
    file_ptr offset;
    std::uint64_t size;
    bool inside;
  };
  // The rows share one file and one descriptor, so their order counts. The file has 10 bytes until
  // the sixth row appends 4; then 4 + 10 = 14 just fits and 0 + 15 does not. An empty range is
  // inside at the very end, 14, but not beyond it, as 11 is in the fourth row.
  const step steps[] = {
      {"", 0, 10, true},      {"", 4, 6, true},       {"", 4, 7, false}, {"", 11, 0, false},
      {"", -1, 1, false},     {"abcd", 4, 10, true},  {"", 0, 15, false}, {"", 14, 0, true},
  };
  for (const step &s : steps) {
    // The temporary stream is destroyed at the end of its statement, so the new bytes are in the
    // file before the range is checked.
    if (!s.append.empty())
      std::ofstream(path, std::ios::binary | std::ios::app) << s.append;
    EXPECT_EQ(obx_range_within_file(abx, s.offset, s.size), s.inside) << s.offset << "+" << s.size;
  }
  obx_close(abx);
}

// Once the cache has closed the file, the size seen is forgotten: the file
// opened again by name may be another one.
TEST_F(HostFile, RangeChecksForgetTheSizeWhenTheCacheClosesTheFile) {
  std::string path = write_file("f", "0123456789");
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(obx_range_within_file(abx, 0, 10));
  EXPECT_TRUE(obx_cache_close(abx));
  // Renaming puts another file of 5 bytes under the same name. With the size of 10 still
  // remembered, the next check would pass.
  std::string shorter = write_file("g", "01234");
  ASSERT_EQ(std::rename(shorter.c_str(), path.c_str()), 0);
  EXPECT_FALSE(obx_range_within_file(abx, 0, 10));
  EXPECT_TRUE(obx_range_within_file(abx, 0, 5));
  obx_close(abx);
}

// An empty file's size tells nothing: every range passes until it has bytes.
TEST_F(HostFile, RangeChecksOfAnEmptyFilePassUntilItHasBytes) {
  std::string path = write_file("f", "");
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(obx_range_within_file(abx, 100, 100));
  // With 4 bytes present a range of 8 fails, which shows that the earlier size of 0 was not kept
  // as an answer.
  std::ofstream(path, std::ios::binary | std::ios::app) << "0123";
  EXPECT_FALSE(obx_range_within_file(abx, 0, 8));
  EXPECT_TRUE(obx_range_within_file(abx, 0, 4));
  obx_close(abx);
}

TEST(NoIo, DescriptorWithoutIoReadsAndWritesNothing) {
  obx *abx = _obx_new_obx();
  char buffer[4];
  EXPECT_EQ(obx_bread(buffer, 4, abx), 0u);
  obx_set_error(obx_error_no_error);
  // The write reports a system call error with ENOSPC in errno, so errno is compared before the
  // calls further down can change it.
  EXPECT_EQ(obx_bwrite(buffer, 4, abx), 0u);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(obx_tell(abx), 0);
  EXPECT_EQ(obx_seek(abx, 3, SEEK_SET), -1);
  EXPECT_EQ(obx_flush(abx), 0);
  struct stat st;
  EXPECT_EQ(obx_stat(abx, &st), -1);
  EXPECT_EQ(obx_get_size(abx), 0);
  EXPECT_EQ(obx_get_mtime(abx), 0);
  _obx_delete_obx(abx);
}

// ---------------------------------------------------------------- caller-supplied I/O

struct source {
  std::string bytes;
  int closes = 0;
  int stats = 0;
};

// The closure itself becomes the stream, so the other functions receive the test's own source and
// their counts can be checked there.
void *open_source(obx *, void *closure) { return closure; }

file_ptr pread_source(obx *, void *stream, void *buffer, file_ptr count, file_ptr offset) {
  auto *src = static_cast<source *>(stream);
  // This test must come before the subtraction: an offset past the end would make n negative, and
  // the cast for memcpy would turn it into a huge size. With 8 bytes, offset 5 and count 10, n is
  // 3.
  if (offset >= static_cast<file_ptr>(src->bytes.size()))
    return 0;
  file_ptr n = std::min<file_ptr>(count, static_cast<file_ptr>(src->bytes.size()) - offset);
  std::memcpy(buffer, src->bytes.data() + offset, static_cast<std::size_t>(n));
  return n;
}

int close_source(obx *, void *stream) {
  ++static_cast<source *>(stream)->closes;
  return TRUE;
}

int stat_source(obx *, void *stream, struct stat *record) {
  auto *src = static_cast<source *>(stream);
  ++src->stats;
  // Just the size is filled in; the other fields of the record keep what the caller had there.
  record->st_size = static_cast<off_t>(src->bytes.size());
  return 0;
}

TEST(CallerIo, ReadsSeeksAndStatsThroughTheCallersFunctions) {
  source src{"abcdefgh"};
  obx *abx = obx_openr_iovec("mem", nullptr, open_source, &src, pread_source, close_source, stat_source);
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(abx->iovec, &opncls_iovec);
  EXPECT_EQ(read(abx, 3), "abc");
  EXPECT_EQ(obx_seek(abx, 5, SEEK_SET), 0);
  EXPECT_EQ(read(abx, 2), "fg");
  // The descriptor keeps the position itself, since pread_source takes an absolute offset: 5 + 2
  // read = 7, then 7 - 4 = 3, where "d" stands.
  EXPECT_EQ(obx_seek(abx, -4, SEEK_CUR), 0);
  EXPECT_EQ(obx_tell(abx), 3);
  EXPECT_EQ(read(abx, 1), "d");
  EXPECT_EQ(obx_get_size(abx), 8);
  // The size query accounts for the single call; opening, reading and seeking asked for no status.
  EXPECT_EQ(src.stats, 1);
  // The caller supplies no function for writing, so the byte cannot be taken. The test leaves open
  // which other count is answered.
  EXPECT_NE(obx_bwrite("x", 1, abx), 1u);
  EXPECT_TRUE(obx_close(abx));
  EXPECT_EQ(src.closes, 1);
}

TEST(CallerIo, OpenThatGivesNoStreamFailsTheOpen) {
  obx_set_error(obx_error_no_error);
  // A null stream from the open function makes the whole open fail, before there is a descriptor
  // to close.
  EXPECT_EQ(obx_openr_iovec("mem", nullptr, [](obx *, void *) -> void * { return nullptr; }, nullptr, pread_source,
                            nullptr, nullptr),
            nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
}

TEST(CallerIo, WithoutCloseOrStatFunctionsCloseSucceedsAndStatIsEmpty) {
  source src{"abc"};
  obx *abx = obx_openr_iovec("mem", nullptr, open_source, &src, pread_source, nullptr, nullptr);
  // The source has 3 bytes, but without a stat function the size is answered as 0.
  EXPECT_EQ(obx_get_size(abx), 0);
  EXPECT_TRUE(obx_close(abx));
}

}  // namespace
