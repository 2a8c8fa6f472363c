// Checked allocation ends the process with a report; the small helpers
// answer as their callers expect.
#include <gtest/gtest.h>

#include "libkest.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Impossible sizes must reach the failure report, not a sanitizer stop (the
// sanitizer still prints a warning line before it).
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace kest;

// With a 64-bit size_t this is 9223372036854775807, the figure that the expected reports spell
// out.
constexpr std::size_t impossible = SIZE_MAX / 2;

TEST(CheckedAllocation, ZeroBytesGiveUsableDistinctBlocks) {
  auto *a = static_cast<char *>(xmalloc(0));
  auto *b = static_cast<char *>(xmalloc(0));
  auto *c = static_cast<char *>(xcalloc(0, 5));
  // A null block makes xrealloc allocate afresh, and size zero must still yield a writable byte.
  auto *d = static_cast<char *>(xrealloc(nullptr, 0));
  EXPECT_NE(a, b);
  // Touching the first byte makes an address sanitizer stop on a block that really has no bytes.
  // The xcalloc block is read instead, since its byte must be zero.
  a[0] = b[0] = d[0] = 'x';
  EXPECT_EQ(c[0], 0);
  std::free(a);
  std::free(b);
  std::free(c);
  std::free(d);
}

TEST(CheckedAllocation, CallocZeroesAndReallocKeepsContents) {
  auto *zeroed = static_cast<unsigned char *>(xcalloc(100, 3));
  for (int i = 0; i < 300; i++)
    ASSERT_EQ(zeroed[i], 0) << i;
  std::free(zeroed);
  auto *text = static_cast<char *>(xmalloc(6));
  // Six bytes take the terminating NUL along, which the string comparison after the move relies
  // on.
  std::memcpy(text, "hello", 6);
  text = static_cast<char *>(xrealloc(text, 100000));
  EXPECT_STREQ(text, "hello");
  std::free(text);
  char *copy = xstrdup("text");
  EXPECT_STREQ(copy, "text");
  std::free(copy);
}

TEST(CheckedAllocationDeath, ReportWithoutProgramNameStartsWithNewline) {
  // The call runs in a child process whose standard error is matched, so its exit does not end the
  // test run. The leading alternative accepts the report's newline either at the very start or
  // after an earlier complete line.
  EXPECT_EXIT(xmalloc(impossible), testing::ExitedWithCode(1),
              "(^|\n)\nout of memory allocating 9223372036854775807 bytes after a total of "
              "[0-9]+ bytes\n$");
}

TEST(CheckedAllocationDeath, ReportNamesTheProgram) {
  // The name is set inside the child, so the parent stays nameless and the test above passes in
  // either order.
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("run");
        xmalloc(impossible);
      },
      testing::ExitedWithCode(1),
      "(^|\n)\nrun: out of memory allocating 9223372036854775807 bytes after a total of");
}

TEST(CheckedAllocationDeath, CallocAndReallocReportTheirSizes) {
  // 2^40 times 2^20 is 2^60, or 1152921504606846976: the report must give the product, which still
  // fits in size_t.
  EXPECT_EXIT(xcalloc(std::size_t{1} << 40, std::size_t{1} << 20), testing::ExitedWithCode(1),
              "allocating 1152921504606846976 bytes");
  EXPECT_EXIT(xrealloc(nullptr, impossible), testing::ExitedWithCode(1),
              "allocating 9223372036854775807 bytes");
}

void cleanup_note() { std::fputs("cleaned up", stderr); }

TEST(ExitDeath, RunsTheCleanupHookFirst) {
  EXPECT_EXIT(
      {
        _xexit_cleanup = cleanup_note;
        xexit(7);
      },
      testing::ExitedWithCode(7), "^cleaned up$");
  // The hook was set in the other child alone, so this exit prints nothing.
  EXPECT_EXIT(xexit(0), testing::ExitedWithCode(0), "^$");
}

TEST(ErrorText, HostTextOrUndocumented) {
  EXPECT_STREQ(xstrerror(ENOENT), std::strerror(ENOENT));
  EXPECT_STREQ(xstrerror(99999), "undocumented error #99999");
  EXPECT_STREQ(xstrerror(-3), "undocumented error #-3");
  // INT_MIN cannot be negated within int, so the number must be printed without flipping its sign
  // first.
  EXPECT_STREQ(xstrerror(INT_MIN), "undocumented error #-2147483648");
}

struct BasenameCase {
  const char *path;
  std::size_t offset; // where the answer starts in path
};

TEST(Basename, LastComponentAfterAnyDrivePrefix) {
  // "dir/" answers with the empty string after the slash, and "1:x" stays whole because a drive
  // prefix needs a letter.
  const BasenameCase cases[] = {
      {"c:\\dir\\file.o", 7}, {"/dir/file.o", 5}, {"C:", 2},     {"file.o", 0},
      {"dir/", 4},            {"a\\b/c", 4},      {"c:file", 2}, {"1:x", 0},
      {"", 0},
  };
  // The comparison is of pointers, not text: the answer must point into the path that was passed.
  for (const BasenameCase &c : cases)
    EXPECT_EQ(lbasename(c.path), c.path + c.offset) << c.path;
}

class UnlinkIfOrdinary : public testing::Test {
protected:
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char name[] = "/tmp/kest-unlink-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(UnlinkIfOrdinary, RemovesFilesAndLinksOnly) {
  auto file = dir / "file";
  auto link = dir / "link";
  auto sub = dir / "sub";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink(file, link);
  std::filesystem::create_directory(sub);

  // An answer of 1 means the path was left alone, 0 that it was removed.
  EXPECT_EQ(unlink_if_ordinary(sub.c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_directory(sub));
  // The link itself must go while its target stays, so the file type has to be judged without
  // following links.
  EXPECT_EQ(unlink_if_ordinary(link.c_str()), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(unlink_if_ordinary(file.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A missing path gives the same answer as a directory.
  EXPECT_EQ(unlink_if_ordinary((dir / "missing").c_str()), 1);
}

} // namespace
