// Raw binary images: recognition only when named, the one section and its
// three symbols, and where written sections land in the file.
#include "test_files.h"

#include "libobx.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

using namespace obxlib;

namespace {

// Checks the "binary" target by reading whole files as one section and by writing sections out to
// a flat image. The reading tests open a descriptor into abx, run obx_check_format on it and look
// at the section, symbols and error it leaves. Very large inputs come from huge_file, which
// supplies a size through callbacks and no data. The writing tests use BinaryWriter: add describes
// the sections, then the first fill fixes file positions for all of them, so sections must be
// complete before anything is filled.
class Binary : public ScratchDir {
protected:
  void TearDown() override {
    // A failed ASSERT returns from the test early, so its descriptor is closed here; null means
    // the test already closed it.
    if (abx != nullptr)
      obx_close(abx);
    ScratchDir::TearDown();
  }
  obx *abx = nullptr;
};

TEST_F(Binary, ANamedBinaryTargetTakesAnyFileAsOneDataSection) {
  // The literal is split after \x7f because the E would otherwise be read as another hex digit.
  // Even a file that starts with the ELF magic must come out as raw data when the target is named.
  for (const std::string &contents : {std::string("\x7f" "ELF junk", 8), std::string()}) {
    std::string path = write_file("image.bin", contents);
    abx = obx_openr(path.c_str(), "binary");
    ASSERT_TRUE(obx_check_format(abx, obx_object));
    EXPECT_STREQ(obx_get_target(abx)->name, "binary");
    ASSERT_EQ(obx_count_sections(abx), 1u);
    asection *s = abx->sections;
    EXPECT_STREQ(s->name, ".data");
    EXPECT_EQ(s->flags, 0x123u);
    EXPECT_EQ(s->vma, 0u);
    EXPECT_EQ(s->lma, 0u);
    EXPECT_EQ(s->size, contents.size());
    EXPECT_EQ(abx->symcount, 3u);
    EXPECT_EQ(obx_get_start_address(abx), 0u);
    EXPECT_EQ(obx_get_mach(abx), 0u);
    std::string got(contents.size(), '\0');
    EXPECT_TRUE(obx_get_section_contents(abx, s, got.data(), 0, s->size));
    EXPECT_EQ(got, contents);
    obx_close(abx);
    // Without this reset TearDown would close the same descriptor a second time.
    abx = nullptr;
  }
}

TEST_F(Binary, WithoutTheNameRawBinaryIsNeverTried) {
  std::string path = write_file("image.bin", "\x01\x02\x03\x04\x05");
  abx = obx_openr(path.c_str(), nullptr);
  EXPECT_FALSE(obx_check_format(abx, obx_object));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  // A failed probe must leave no symbols or sections behind on the descriptor.
  EXPECT_EQ(abx->symcount, 0u);
  EXPECT_EQ(obx_count_sections(abx), 0u);
}

// Callbacks for obx_openr_iovec that stand for a file of any size without using disk space. Open
// hands out the one static instance as the stream, and stat reports whatever size the test stored
// there, so size must be set before the file is opened. Reads return 0 bytes, so only the size can
// be tested.
struct huge_file {
  static void *open(obx *, void *) { return &instance; }
  static file_ptr pread(obx *, void *, void *, file_ptr, file_ptr) { return 0; }
  static int close(obx *, void *) { return 0; }
  static int stat(obx *, void *, struct stat *record) {
    record->st_size = static_cast<off_t>(instance.size);
    return 0;
  }
  std::uint64_t size;
  static huge_file instance;
};
huge_file huge_file::instance{0};

TEST_F(Binary, AFileOfFourGibibytesOrMoreIsTooBig) {
  // 0x100000000 is the first size that needs more than 32 bits. Cut to 32 bits the two sizes would
  // be 0 and 0x23456789, both acceptable, so a check made after truncation would fail here.
  for (std::uint64_t size : {0x100000000ull, 0x123456789ull}) {
    huge_file::instance.size = size;
    abx = obx_openr_iovec("huge.bin", "binary", huge_file::open, nullptr, huge_file::pread, huge_file::close,
                           huge_file::stat);
    ASSERT_NE(abx, nullptr);
    EXPECT_FALSE(obx_check_format(abx, obx_object));
    EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
    EXPECT_EQ(abx->symcount, 0u);
    EXPECT_EQ(obx_count_sections(abx), 0u);
    // Probed alone, the refusal keeps its own error.
    abx->format = obx_object;
    // Calling the target's own entry skips obx_check_format, which reported the same refusal above
    // as an unrecognized file. The format has to be set by hand first.
    EXPECT_EQ(binary_vec._obx_check_format[obx_object](abx), nullptr);
    EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
    EXPECT_EQ(abx->symcount, 0u);
    EXPECT_EQ(obx_count_sections(abx), 0u);
    abx->format = obx_unknown;
    obx_close(abx);
    abx = nullptr;
  }
  // One byte below the limit, the largest size accepted. TearDown closes this descriptor.
  huge_file::instance.size = 0xFFFFFFFFull;
  abx = obx_openr_iovec("huge.bin", "binary", huge_file::open, nullptr, huge_file::pread, huge_file::close,
                         huge_file::stat);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  EXPECT_EQ(abx->sections->size, 0xFFFFFFFFu);
}

TEST_F(Binary, ThreeSymbolsNameTheFileWithOnlyLettersAndDigits) {
  std::filesystem::create_directory(dir + "/dir");
  write_file("dir/my-prog.bin", std::string(0x30, 'x'));
  // The symbol names come from the path as it was passed to open, so a relative path keeps the
  // scratch directory's name out of them.
  std::filesystem::current_path(dir);
  abx = obx_openr("dir/my-prog.bin", "binary");
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  // The bound is in bytes and covers three pointers and the terminating null, which is exactly
  // what table holds.
  ASSERT_EQ(obx_get_symtab_upper_bound(abx), static_cast<long>(4 * sizeof(asymbol *)));
  asymbol *table[4];
  ASSERT_EQ(obx_canonicalize_symtab(abx, table), 3);
  EXPECT_EQ(table[3], nullptr);
  struct expected {
    const char *name;
    obx_vma value;
    asection *section;
    char letter;
  };
  // The slash, dash and dot of "dir/my-prog.bin" each become an underscore. Start and end belong
  // to the data section, so they move with it, while the size is absolute and stays 0x30 wherever
  // the section is placed.
  const expected rows[] = {{"_binary_dir_my_prog_bin_start", 0, abx->sections, 'D'},
                           {"_binary_dir_my_prog_bin_end", 0x30, abx->sections, 'D'},
                           {"_binary_dir_my_prog_bin_size", 0x30, obx_abs_section, 'A'}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(table[i]->name, rows[i].name);
    EXPECT_EQ(table[i]->value, rows[i].value) << rows[i].name;
    EXPECT_EQ(table[i]->section, rows[i].section) << rows[i].name;
    EXPECT_EQ(table[i]->flags, OBX_SYM_GLOBAL) << rows[i].name;
    EXPECT_EQ(table[i]->the_obx, abx) << rows[i].name;
    symbol_info info{};
    obx_get_symbol_info(abx, table[i], &info);
    EXPECT_EQ(info.type, rows[i].letter) << rows[i].name;
  }
}

// ---------------------------------------------------------------- writing

class BinaryWriter : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    path = dir + "/out.bin";
    out = obx_openw(path.c_str(), "binary");
    ASSERT_TRUE(obx_set_format(out, obx_object));
  }
  // The default flags make a section that counts towards the lowest load address, provided its
  // size is not zero. Tests pass other flags to leave one of those conditions out.
  asection *add(const char *name, obx_vma lma, obx_size_type size,
                flagword flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) {
    asection *s = obx_make_section_with_flags(out, name, flags);
    s->vma = s->lma = lma;
    s->size = size;
    return s;
  }
  // Writes the whole section with one repeated character and answers whether the library accepted
  // it.
  bool fill(asection *s, char c) {
    std::string data(s->size, c);
    return obx_set_section_contents(out, s, data.data(), 0, s->size) != 0;
  }
  std::string path;
  obx *out = nullptr;
};

// The lowest address is 0x8000, from .a: .empty has no size and .comment is not loaded, so neither
// counts. Hence .b lands at 0x9000 - 0x8000 = 0x1000 and .empty gets 0x100 - 0x8000, a negative
// position.
TEST_F(BinaryWriter, SectionsLandAtTheirLoadAddressLessTheLowest) {
  asection *empty = add(".empty", 0x100, 0);
  asection *a = add(".a", 0x8000, 4);
  asection *b = add(".b", 0x9000, 2);
  asection *notes = add(".comment", 0, 3, OBX_SECT_HAS_CONTENTS);
  asection *never = add(".never", 0x9100, 2, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS |
                                                 OBX_SECT_NEVER_LOAD);
  ASSERT_TRUE(fill(b, 'b'));
  ASSERT_TRUE(fill(a, 'a'));
  ASSERT_TRUE(fill(notes, 'n'));
  // Filling .comment and .never succeeds, yet their bytes do not reach the file, which ends after
  // .b at 0x1002.
  ASSERT_TRUE(fill(never, 'x'));
  EXPECT_EQ(empty->filepos, static_cast<file_ptr>(0x100) - 0x8000);
  EXPECT_EQ(a->filepos, 0);
  EXPECT_EQ(b->filepos, 0x1000);
  EXPECT_EQ(notes->filepos, -0x8000);
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), "aaaa" + std::string(0x1000 - 4, '\0') + "bb");
}

TEST_F(BinaryWriter, AnAllocatedSectionBelowTheLowestLoadAddressIsWarnedAbout) {
  // Without the loadable flag .low does not lower the base, which stays 0x2000 from .high. Its
  // position is 0x1000 - 0x2000 = -0x1000, shown in the warning as an unsigned 64-bit number.
  asection *low = add(".low", 0x1000, 4, OBX_SECT_ALLOCATE | OBX_SECT_HAS_CONTENTS);
  asection *high = add(".high", 0x2000, 4);
  add(".empty", 0x10, 0, OBX_SECT_ALLOCATE | OBX_SECT_HAS_CONTENTS);
  // Also below the base, but .empty has no size and .bss no contents, so neither is warned about.
  add(".bss", 0x10, 4, OBX_SECT_ALLOCATE);
  // Capture starts before the first fill because that is when positions are worked out and the
  // warning is printed.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fill(high, 'h'));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OBX: Warning: Writing section `.low' to huge (ie negative) file offset 0xfffffffffffff000.\n");
  EXPECT_EQ(low->filepos, -0x1000);
  EXPECT_FALSE(fill(low, 'l'));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), "hhhh");
}

TEST_F(BinaryWriter, PositionsAreSixtyFourBitDifferences) {
  asection *low = add(".low", 0x10, 1);
  asection *high = add(".high", 0xF0000000, 1);
  ASSERT_TRUE(fill(low, 'l'));
  // The difference is 0xEFFFFFF0, which would turn negative in a signed 32-bit position. Filling
  // .low alone is enough to set it.
  EXPECT_EQ(high->filepos, 0xF0000000 - 0x10);
  EXPECT_EQ(low->filepos, 0);
}

}  // namespace
