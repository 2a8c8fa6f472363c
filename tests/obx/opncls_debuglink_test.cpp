// Separate debugging files: the CRC-32, finding the file that a
// ".zyx_debuglink" section names, and making and filling that section.
#include "test_files.h"

#include "libobx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace obxlib;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/debuglink/";

// Takes ownership of the heap string: it is copied first and then freed. A null pointer becomes
// "(null)", so a failed lookup can be compared like any other answer, and free accepts null.
std::string text_of(char *heap) {
  std::string s = heap == nullptr ? "(null)" : heap;
  std::free(heap);
  return s;
}

TEST(DebugLinkCrc, IsTheIsoCrc32ContinuedOverEachBuffer) {
  const auto *abc = reinterpret_cast<const unsigned char *>("abc");
  EXPECT_EQ(obx_calc_zyx_debuglink_crc32(0, abc, 3), 0x352441C2u);
  // The result for the first byte is passed in as the start value for the other two, and the sum
  // equals that of the whole buffer. Callers can thus feed a file piece by piece without adjusting
  // the value in between.
  EXPECT_EQ(obx_calc_zyx_debuglink_crc32(obx_calc_zyx_debuglink_crc32(0, abc, 1), abc + 1, 2), 0x352441C2u);
  EXPECT_EQ(obx_calc_zyx_debuglink_crc32(0, abc, 0), 0u);
  const auto *digits = reinterpret_cast<const unsigned char *>("123456789");
  // This is the well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(obx_calc_zyx_debuglink_crc32(0, digits, 9), 0xCBF43926u);
}

class DebugLink : public ScratchDir, public testing::WithParamInterface<const char *> {
protected:
  // The parameter, "le" or "be", is also the name of the fixture subdirectory.
  std::string fixture(const char *name) { return fixtures + GetParam() + "/" + name; }
  // The stripped object copied into dir/sub, where sub may be empty.
  std::string place_object(const std::string &sub) {
    std::filesystem::create_directories(dir + "/" + sub);
    // An empty sub must not leave a double slash: the tests compare whole paths, and the path
    // found is built from the object's directory. So "" gives dir/prog.o and "obj" gives
    // dir/obj/prog.o.
    std::string path = dir + "/" + sub + (sub.empty() ? "" : "/") + "prog.o";
    std::filesystem::copy_file(fixture("prog.o"), path);
    return path;
  }
  // With right set to false the file has the expected name but contents with another checksum.
  // copy_file refuses an existing target, so a test can place the right file at a given path just
  // once.
  void place_debug_file(const std::string &where, bool right = true) {
    std::filesystem::create_directories(std::filesystem::path(where).parent_path());
    if (right)
      std::filesystem::copy_file(fixture("prog.dbg"), where);
    else
      std::ofstream(where, std::ios::binary) << "not the debugging file";
  }
  std::string follow(const std::string &object, const char *global_dir) {
    obx *abx = obx_openr(object.c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    // The format check has to come before the lookup, as it is what makes the object's sections
    // known.
    EXPECT_TRUE(obx_check_format(abx, obx_object));
    std::string found = text_of(obx_follow_zyx_debuglink(abx, global_dir));
    obx_close(abx);
    return found;
  }
};

TEST_P(DebugLink, TheFileBesideTheObjectIsFound) {
  std::string object = place_object("");
  place_debug_file(dir + "/prog.dbg");
  EXPECT_EQ(follow(object, nullptr), dir + "/prog.dbg");
}

TEST_P(DebugLink, AWrongCrcIsPassedOverForTheDebugSubdirectory) {
  std::string object = place_object("");
  // The file beside the object is tried first and fails on its checksum, which must not end the
  // search.
  place_debug_file(dir + "/prog.dbg", false);
  place_debug_file(dir + "/.debug/prog.dbg");
  EXPECT_EQ(follow(object, nullptr), dir + "/.debug/prog.dbg");
}

TEST_P(DebugLink, TheThirdCandidateIsTheObjectsDirectoryUnderTheGivenOne) {
  std::string object = place_object("obj");
  std::string global = dir + "/global";
  // The object's directory is absolute, so no separator is added after the given one.
  place_debug_file(global + dir + "/obj/prog.dbg");
  EXPECT_EQ(follow(object, global.c_str()), global + dir + "/obj/prog.dbg");
  // The first lookup had no .debug directory at all; now a file with the wrong checksum is there,
  // and the search must still go on to the third place.
  place_debug_file(dir + "/obj/.debug/prog.dbg", false);
  EXPECT_EQ(follow(object, global.c_str()), global + dir + "/obj/prog.dbg");
}

TEST_P(DebugLink, ARelativeObjectGetsASeparatorAfterTheGivenDirectory) {
  std::string object = place_object("rel");
  std::string global = dir + "/g";
  place_debug_file(global + "/rel/prog.dbg");
  std::string cwd = std::filesystem::current_path();
  // The relative name "rel/prog.o" resolves only from the scratch directory. The working directory
  // belongs to the whole process, so it is set back for the tests that follow.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(follow("rel/prog.o", global.c_str()), global + "/rel/prog.dbg");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_P(DebugLink, NoMatchingFileAnswersNull) {
  std::string object = place_object("");
  place_debug_file(dir + "/prog.dbg", false);
  EXPECT_EQ(follow(object, "/nonexistent"), "(null)");
}

TEST_P(DebugLink, ADirectoryOrAPipeOfTheNameCountsAsAbsent) {
  std::string object = place_object("");
  std::filesystem::create_directories(dir + "/prog.dbg");
  // Here .debug is itself a pipe, so no path below it can exist. Further down the candidate file
  // is the pipe: opening one for reading normally waits for a writer, so the lookup must not
  // simply open it, or the test would hang.
  ASSERT_EQ(mkfifo((dir + "/.debug").c_str(), 0600), 0);
  EXPECT_EQ(follow(object, nullptr), "(null)");
  std::filesystem::remove(dir + "/.debug");
  std::filesystem::create_directories(dir + "/.debug");
  ASSERT_EQ(mkfifo((dir + "/.debug/prog.dbg").c_str(), 0600), 0);
  EXPECT_EQ(follow(object, nullptr), "(null)");
}

TEST_P(DebugLink, TheLinkSectionIsMadeAndFilledAsTheToolsMakeIt) {
  const char *target = std::strcmp(GetParam(), "be") == 0 ? "elf32-bigarm" : "elf32-littlearm";
  // The descriptor keeps the caller's name.
  const std::string out = dir + "/out.o";
  obx *abx = obx_openw(out.c_str(), target);
  ASSERT_NE(abx, nullptr);
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  // The written bytes are taken where the descriptor hands them over.
  static std::string written;
  // The static lives on between the runs for the two byte orders, so it is emptied for each.
  written.clear();
  // A copy of the target with one function replaced; everything else works as before. The copy is
  // local to the test, and the original is put back before the descriptor is closed.
  obx_target recording = *abx->xvec;
  recording._obx_set_section_contents = [](obx *, asection *, const void *data, file_ptr offset,
                                           obx_size_type count) -> obx_boolean {
    EXPECT_EQ(offset, 0);
    written.assign(static_cast<const char *>(data), count);
    return TRUE;
  };
  const obx_target *original = abx->xvec;
  abx->xvec = &recording;

  std::string debug_file = fixture("prog.dbg");
  asection *section = obx_create_zyx_debuglink_section(abx, debug_file.c_str());
  ASSERT_NE(section, nullptr);
  EXPECT_STREQ(section->name, ".zyx_debuglink");
  EXPECT_EQ(section->flags, 0x2108u);
  // Only the last part of the path is stored: "prog.dbg" with its terminator takes 9 bytes, padded
  // to 12, and the checksum adds 4.
  EXPECT_EQ(section->size, 16u);
  obx_set_error(obx_error_no_error);
  // A descriptor takes one such section; the second request is refused and the first section stays
  // usable for the filling below.
  EXPECT_EQ(obx_create_zyx_debuglink_section(abx, debug_file.c_str()), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  ASSERT_TRUE(obx_fill_in_zyx_debuglink_section(abx, section, debug_file.c_str()));
  EXPECT_EQ(written, read_file(fixture("link.bin")));

  // Each expected error differs from the one left by the failure before it, so a stale value
  // cannot satisfy the check.
  EXPECT_FALSE(obx_fill_in_zyx_debuglink_section(abx, section, (dir + "/missing").c_str()));
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  EXPECT_FALSE(obx_fill_in_zyx_debuglink_section(abx, nullptr, debug_file.c_str()));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  abx->xvec = original;
  obx_close(abx);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DebugLink, testing::Values("le", "be"));

class DebugLinkSection : public ScratchDir {
protected:
  // A writable descriptor whose ".zyx_debuglink" holds contents, then the follow's answer and error.
  std::string follow_with(const std::string &contents, obx_error_type *error) {
    // The name is a local that lasts until after the close, because the descriptor keeps the
    // caller's pointer.
    const std::string path = dir + "/x.o";
    obx *abx = obx_openw(path.c_str(), "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    asection *s = obx_make_section_with_flags(abx, ".zyx_debuglink", OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY);
    s->size = static_cast<obx_size_type>(contents.size());
    // The memory belongs to the descriptor, so it is not freed here. The extra byte keeps the
    // request above zero when contents is empty.
    s->contents = static_cast<obx_byte *>(obx_alloc(abx, s->size + 1));
    std::memcpy(s->contents, contents.data(), contents.size());
    // The error is cleared first, so that a lookup which sets none can be told apart, and it is
    // read before the close could change it.
    obx_set_error(obx_error_no_error);
    std::string found = text_of(obx_follow_zyx_debuglink(abx, dir.c_str()));
    *error = obx_get_error();
    obx_close(abx);
    return found;
  }
};

TEST_F(DebugLinkSection, ANameOrCrcRunningOutOfTheSectionIsABadValue) {
  // The checksum starts at the next multiple of 4 after the name's terminator. In the second row
  // the name ends at 9, so the checksum needs bytes 12 to 15, but the section has 14. The last row
  // is complete, with "abc" and a checksum at 4; just the file is missing, which is no error.
  // Lengths are given because a zero byte would end a plain literal.
  const struct {
    std::string contents;
    obx_error_type error;
  } cases[] = {
      {"prog.dbg", obx_error_bad_value},
      {std::string("prog.dbg\0\0\0\0\1\2", 14), obx_error_bad_value},
      {std::string("\0\0\0\0\1\2\3\4", 8), obx_error_no_debug_section},
      {"", obx_error_bad_value},
      {std::string("abc\0\1\2\3\4", 8), obx_error_no_error},
  };
  for (const auto &c : cases) {
    obx_error_type error;
    EXPECT_EQ(follow_with(c.contents, &error), "(null)");
    EXPECT_EQ(error, c.error) << c.contents.size();
  }
}

TEST(DebugLinkWithoutSection, AnswersNullAndLeavesTheError) {
  std::string object = fixtures + "le/prog.dbg";
  obx *abx = obx_openr(object.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  // An unrelated error is set beforehand to show that a missing section leaves it as it was.
  obx_set_error(obx_error_file_too_big);
  EXPECT_EQ(obx_follow_zyx_debuglink(abx, nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
  obx_close(abx);
}

TEST(DebugLinkSize, IsTheNameRoundedDownToFourPlusEight) {
  obx *abx = obx_openw("/tmp/obx-debuglink-size.o", "elf32-littlearm");
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  // The directories do not count and the file need not exist at this point. "abc" and its
  // terminator fill 4 bytes, and the checksum makes 8.
  asection *s = obx_create_zyx_debuglink_section(abx, "/some/dir/abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size, 8u);
  s->name = ".other";
  obx_close(abx);
  abx = obx_openw("/tmp/obx-debuglink-size.o", "elf32-littlearm");
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  // A fresh descriptor is needed, as the first already had its section. "abcd" with its terminator
  // takes 5 bytes, padded to 8, plus 4 for the checksum.
  EXPECT_EQ(obx_create_zyx_debuglink_section(abx, "abcd")->size, 12u);
  EXPECT_EQ(obx_create_zyx_debuglink_section(nullptr, "abcd"), nullptr);
  obx_close(abx);
  std::remove("/tmp/obx-debuglink-size.o");
}

}  // namespace
