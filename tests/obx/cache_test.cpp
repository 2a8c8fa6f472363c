// The open-file cache: eviction of the least recently used cacheable file,
// reopening at the saved position, adopted streams, opening for writing.
#include "test_files.h"

#include "libobx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Drives the open-file cache through ordinary opens, reads, writes and closes, then looks at a
// descriptor's iostream, its position and the count of open files. A null iostream means the cache
// has closed the host file while the descriptor stays usable, and the next read or write reopens
// it. The tests expect room for ten cacheable files. The count covers the whole process, so a
// descriptor left open would show up in later tests. The writing tests give descriptors
// writer_vec, so that closing succeeds or fails by what the host file does.
class Cache : public ScratchDir {
protected:
  // A file of 64 bytes whose byte i is 'A' + n followed by the digits of i mod 10.
  std::string numbered_file(int n) {
    std::string contents;
    // For n = 3 the file starts "D123456789012", so the first byte tells which file was read and
    // the digits tell the position.
    for (int i = 0; i < 64; ++i)
      contents += i == 0 ? static_cast<char>('A' + n) : static_cast<char>('0' + i % 10);
    return write_file("f" + std::to_string(n), contents);
  }
  // Cuts the string to the count actually read, so a short read compares as a shorter string.
  std::string read(obx *abx, obx_size_type count) {
    std::string out(count, '\0');
    out.resize(obx_bread(out.data(), count, abx));
    return out;
  }
  std::vector<std::string> paths;  // keeps the names alive while the descriptors use them
};

TEST_F(Cache, EleventhFileClosesTheLeastRecentlyUsedAndItReopensAtItsPosition) {
  std::vector<obx *> files;
  for (int n = 0; n < 11; ++n) {
    paths.push_back(numbered_file(n));
    files.push_back(obx_openr(paths.back().c_str(), nullptr));
    ASSERT_NE(files.back(), nullptr);
    EXPECT_EQ(read(files.back(), 3), std::string(1, static_cast<char>('A' + n)) + "12");
  }
  // Eleven files were opened and used in order, so files[0] is the oldest and gives up its stream.
  // Its position, 3 after the read, must survive that.
  EXPECT_EQ(obx_cache_open_files(), 10);
  EXPECT_EQ(files[0]->iostream, nullptr);
  EXPECT_EQ(files[0]->where, 3u);
  EXPECT_TRUE(files[0]->mtime_set);
  EXPECT_NE(files[1]->iostream, nullptr);

  // Reopening files[0] needs a slot of its own, so the count stays at ten and files[1] is closed
  // in turn.
  EXPECT_EQ(read(files[0], 4), "3456");  // reopened where it stood
  EXPECT_EQ(obx_cache_open_files(), 10);
  EXPECT_EQ(files[1]->iostream, nullptr);  // now the least recently used
  EXPECT_EQ(obx_tell(files[1]), 3);
  EXPECT_EQ(read(files[1], 2), "34");

  // One of the eleven has no stream at this point, and closing its descriptor must succeed too.
  for (obx *abx : files)
    EXPECT_TRUE(obx_close(abx));
  EXPECT_EQ(obx_cache_open_files(), 0);
}

TEST_F(Cache, RecentUseProtectsAFileFromEviction) {
  std::vector<obx *> files;
  for (int n = 0; n < 10; ++n) {
    paths.push_back(numbered_file(n));
    files.push_back(obx_openr(paths.back().c_str(), nullptr));
  }
  // Without this read files[0] would be the oldest and the eleventh open would close it; now
  // files[1] is.
  read(files[0], 1);  // moves the first file to the head
  paths.push_back(numbered_file(10));
  obx *eleventh = obx_openr(paths.back().c_str(), nullptr);
  EXPECT_NE(files[0]->iostream, nullptr);
  EXPECT_EQ(files[1]->iostream, nullptr);
  // This closes the streams only. The descriptors remain and still have to be closed one by one.
  EXPECT_TRUE(obx_cache_close_all());
  EXPECT_EQ(obx_cache_open_files(), 0);
  for (obx *abx : files)
    obx_close(abx);
  obx_close(eleventh);
}

TEST_F(Cache, AdoptedStreamsAreNeverClosedSoAnEleventhFileOpensAnyway) {
  std::vector<obx *> files;
  for (int n = 0; n < 10; ++n) {
    paths.push_back(numbered_file(n));
    std::FILE *stream = std::fopen(paths.back().c_str(), "rb");
    files.push_back(obx_openstreamr(paths.back().c_str(), nullptr, stream));
    ASSERT_NE(files.back(), nullptr);
    // A file that is not cacheable is never picked for eviction. With ten of them there is nothing
    // to close, so the eleventh open goes over the limit instead of failing.
    EXPECT_FALSE(files.back()->cacheable);
  }
  paths.push_back(numbered_file(10));
  files.push_back(obx_openr(paths.back().c_str(), nullptr));
  EXPECT_EQ(obx_cache_open_files(), 11);
  for (obx *abx : files)
    EXPECT_NE(abx->iostream, nullptr);
  EXPECT_EQ(read(files[3], 2), "D1");
  for (obx *abx : files)
    EXPECT_TRUE(obx_close(abx));
}

TEST_F(Cache, FileDescriptorsAreAdoptedWithTheirAccessMode) {
  std::string path = numbered_file(0);
  struct mode_case {
    int flags;
    obx_direction direction;
  };
  // The direction follows the access mode of the descriptor itself, as no mode is passed to
  // obx_fdopenr.
  for (mode_case c : {mode_case{O_RDONLY, read_direction}, mode_case{O_RDWR, both_direction}}) {
    int fd = open(path.c_str(), c.flags);
    obx *abx = obx_fdopenr(path.c_str(), nullptr, fd);
    ASSERT_NE(abx, nullptr);
    EXPECT_EQ(abx->direction, c.direction);
    EXPECT_FALSE(abx->cacheable);
    EXPECT_EQ(read(abx, 2), "A1");
    EXPECT_TRUE(obx_close_all_done(abx));
  }
  obx_set_error(obx_error_no_error);
  // 9999 is not an open descriptor, so the system refuses it. The error is cleared first so that
  // the value checked comes from this call.
  EXPECT_EQ(obx_fdopenr(path.c_str(), nullptr, 9999), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
}

TEST_F(Cache, ClosedFileThatVanishedReportsTheReopenFailure) {
  std::string path = numbered_file(0);
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(obx_cache_close(abx));
  EXPECT_EQ(abx->iostream, nullptr);
  // With the stream closed and the name gone, the next read has to reopen the file and cannot.
  std::remove(path.c_str());
  testing::internal::CaptureStderr();
  char byte;
  EXPECT_EQ(obx_bread(&byte, 1, abx), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OBX: reopening " + path + ": No such file or directory\n\n");
  obx_close(abx);
}

TEST_F(Cache, ShortReadOfAHostFileIsTruncation) {
  std::string path = write_file("short", "abc");
  obx *abx = obx_openr(path.c_str(), nullptr);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(read(abx, 10), "abc");
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  // The position moves by the 3 bytes that were read, not by the 10 asked for.
  EXPECT_EQ(obx_tell(abx), 3);
  obx_close(abx);
}

TEST_F(Cache, ReopenForWritingKeepsWhatWasWritten) {
  std::string path = dir + "/out";
  obx *abx = obx_openw(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(obx_bwrite("abc", 3, abx), 3u);
  EXPECT_TRUE(obx_cache_close(abx));
  // Opening with "wb" again would empty the file and lose "abc".
  EXPECT_EQ(obx_bwrite("def", 3, abx), 3u);  // reopened "r+b" at the saved position
  EXPECT_TRUE(obx_cache_close(abx));
  EXPECT_EQ(read_file(path), "abcdef");
  EXPECT_TRUE(obx_close_all_done(abx));
}

TEST_F(Cache, FirstOpenForWritingReplacesAnExistingFile) {
  std::string path = write_file("old", "old contents");
  std::string link = dir + "/link";
  // A second hard link to the same file shows how it is replaced: truncating it in place would
  // empty the link too, while removing the name first leaves the old contents reachable here.
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  obx *abx = obx_openw(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  obx_bwrite("new", 3, abx);
  // Flushes the stream so that the bytes can be read back while the descriptor is still open.
  obx_cache_close(abx);
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(read_file(link), "old contents");  // removed, not written through
  EXPECT_TRUE(obx_close_all_done(abx));
}

TEST_F(Cache, OpeningForWritingInAMissingDirectoryFails) {
  obx_set_error(obx_error_no_error);
  // The failure shows at the open itself, not at the first write.
  EXPECT_EQ(obx_openw((dir + "/no/such/file").c_str(), nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
}

// A vector that writes nothing of its own, so that closing reaches the host file.
obx_target plain_writer() {
  obx_target t = obx_target_defaults();
  t.name = "plain";
  // Setting the object format and writing its contents do nothing and succeed, so a failed close
  // can only come from the host file.
  t._obx_set_format[obx_object] = obx_true;
  t._obx_write_contents[obx_object] = obx_true;
  return t;
}

// Descriptors keep its address in xvec, so it has to outlive them.
const obx_target writer_vec = plain_writer();

// An object being written to the full device.
obx *open_full_device() {
  // Linux opens /dev/full normally but answers every write that reaches it with ENOSPC.
  obx *abx = obx_openw("/dev/full", nullptr);
  EXPECT_NE(abx, nullptr);
  // Must come before obx_set_format, which goes through the target's own entry.
  abx->xvec = &writer_vec;
  EXPECT_TRUE(obx_set_format(abx, obx_object));
  return abx;
}

TEST_F(Cache, WritesToAFullDeviceFail) {
  obx *abx = open_full_device();
  // 64 KiB does not fit the stream's buffer, so the device is reached during the write and the
  // error appears at once, unlike the three bytes of the next test.
  std::string big(1 << 16, 'x');
  obx_set_error(obx_error_no_error);
  EXPECT_NE(obx_bwrite(big.data(), static_cast<obx_size_type>(big.size()), abx), big.size());
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  EXPECT_EQ(errno, ENOSPC);
  // For a system call error the text comes from errno, so the library must not disturb errno after
  // the failed write.
  EXPECT_STREQ(obx_errmsg(obx_get_error()), std::strerror(ENOSPC));
  obx_close(abx);
}

TEST_F(Cache, BufferedWriteToAFullDeviceFailsTheClose) {
  obx *abx = open_full_device();
  EXPECT_EQ(obx_bwrite("abc", 3, abx), 3u);  // still in the stream's buffer
  obx_set_error(obx_error_no_error);
  // Closing flushes the buffer, and that is the first time the device refuses the bytes.
  EXPECT_FALSE(obx_close(abx));
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  // Even a failed close must take the file out of the cache.
  EXPECT_EQ(obx_cache_open_files(), 0);
}

TEST_F(Cache, ClosingAWrittenExecutableSetsTheExecuteBitsTheUmaskAllows) {
  std::string path = dir + "/prog";
  // The file is created as 0666 less 027, which is 0640. Closing adds the execute bits 0111 less
  // 027, which is 0110, and gives 0750. The mask belongs to the whole process, so the old one is
  // put back at the end.
  mode_t old_mask = umask(027);
  obx *abx = obx_openw(path.c_str(), nullptr);
  abx->xvec = &writer_vec;
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  abx->flags |= OBX_FILE_EXECUTABLE;
  EXPECT_TRUE(obx_close(abx));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  umask(old_mask);
}

TEST_F(Cache, ClosingAnInMemoryExecutableLeavesAHostFileOfThatNameAlone) {
  std::string path = write_file("prog", "host file");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  mode_t old_mask = umask(022);
  obx *abx = obx_create(path.c_str(), nullptr);
  abx->xvec = &writer_vec;
  // The descriptor now lives in memory and merely shares its name with the host file. Setting
  // execute bits by name would turn that file's 0644 into 0755 under this mask.
  ASSERT_TRUE(obx_make_writable(abx));
  abx->flags |= OBX_FILE_EXECUTABLE;
  EXPECT_TRUE(obx_close(abx));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(read_file(path), "host file");
  umask(old_mask);
}

}  // namespace

namespace {

TEST(CacheDeathTest, InMemoryDescriptorHasNoHostFile) {
  obx *abx = _obx_new_obx();
  ASSERT_TRUE(obx_make_writable(abx));
  // The call runs in a child process, so its exit leaves abx alive here to be deleted. The
  // expected text holds a source line number and changes if the reporting line moves.
  EXPECT_EXIT(obx_cache_lookup_worker(abx, 0), testing::ExitedWithCode(1),
              "cache line 210 in obx_cache_lookup_worker");
  _obx_delete_obx(abx);
}

}  // namespace
