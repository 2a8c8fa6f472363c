// The test-only copy routine over the S-record and raw binary writers:
// llvm-objcopy-19's files copy to the same image and start address, the
// options drop, move and resize sections, and a copy to a full device or
// into memory behaves as a written file does.
#include "../test_files.h"

#include "copy.h"

#include <map>
#include <string>
#include <vector>

using namespace obxlib;
using obx_test::copy_file;
using obx_test::copy_options;

namespace {

std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/srec/" + name; }

// Keyed by address, so two files that divide the same bytes into different sections still compare
// equal. Where sections overlap, the one later in the list wins.
struct image {
  std::map<obx_vma, obx_byte> bytes;
  obx_vma start = 0;
  bool operator==(const image &) const = default;
};

// The bytes of every section with contents at its load address.
image image_of(obx *abx) {
  image out;
  out.start = obx_get_start_address(abx);
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // A section without contents has no bytes to read, so its addresses stay absent from the map
    // instead of appearing as zeros.
    if ((s->flags & OBX_SECT_HAS_CONTENTS) == 0)
      continue;
    std::vector<obx_byte> bytes(s->size);
    EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, s->size)) << s->name;
    for (obx_size_type i = 0; i < s->size; ++i)
      out.bytes[s->lma + i] = bytes[i];
  }
  return out;
}

image image_of(const std::string &path, const char *target = nullptr) {
  obx *abx = obx_openr(path.c_str(), target);
  // The checks here are non-fatal because a fatal gtest assertion can't be used in a function that
  // returns a value. A file that doesn't open yields an empty image.
  EXPECT_NE(abx, nullptr) << path;
  if (abx == nullptr)
    return {};
  EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
  image out = image_of(abx);
  obx_close(abx);
  return out;
}

// The first section's load address and size in the file.
std::pair<obx_vma, obx_size_type> first_section(const std::string &path) {
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(abx != nullptr && obx_check_format(abx, obx_object) && abx->sections != nullptr) << path;
  std::pair<obx_vma, obx_size_type> where{abx->sections->lma, abx->sections->size};
  obx_close(abx);
  return where;
}

using TextCopy = ScratchDir;

TEST_F(TextCopy, SrecordFilesCopyToTheSameImageAndStart) {
  for (const char *name : {"armrt_hello_le.srec", "driver_split.srec", "srec_high.srec", "cat.srec"}) {
    std::string out = dir + "/copy.srec";
    ASSERT_TRUE(copy_file(fixture(name), out)) << name << ": " << obx_errmsg(obx_get_error());
    image in = image_of(fixture(name));
    // Two empty images would compare equal, so a fixture that gives no bytes has to fail here.
    EXPECT_FALSE(in.bytes.empty()) << name;
    EXPECT_EQ(image_of(out), in) << name;
  }
}

TEST_F(TextCopy, RawBinaryCopiesByteForByte) {
  for (const char *name : {"armrt_hello_be.bin", "driver_split.bin"}) {
    std::string out = dir + "/copy.bin";
    // Raw bytes carry no signature to recognise a format by, so the target is named.
    ASSERT_TRUE(copy_file(fixture(name), out, {}, "binary")) << name << ": " << obx_errmsg(obx_get_error());
    EXPECT_EQ(read_file(out), read_file(fixture(name))) << name;
  }
}

TEST_F(TextCopy, OptionsDropMoveAndResizeASection) {
  const std::string in = fixture("driver_split.srec"), out = dir + "/copy.srec";
  obx *abx = obx_openr(in.c_str(), nullptr);
  ASSERT_TRUE(abx != nullptr && obx_check_format(abx, obx_object));
  ASSERT_GE(obx_count_sections(abx), 2u);
  // Copied into a string of its own because the name is still needed after the handle is closed.
  const std::string first = abx->sections->name;
  obx_close(abx);
  const std::pair<obx_vma, obx_size_type> first_place = first_section(in);
  const obx_vma at = first_place.first;
  const obx_size_type size = first_place.second;
  const image original = image_of(in);
  // Each call starts from a fresh copy of the original, so the drop and move expectations don't
  // affect each other.
  auto without_first = [&] {
    image rest = original;
    for (obx_vma a = at; a != at + size; ++a)
      rest.bytes.erase(a);
    return rest;
  };

  ASSERT_TRUE(copy_file(in, out, copy_options{.drop = {first}}));
  EXPECT_EQ(image_of(out), without_first());

  ASSERT_TRUE(copy_file(in, out, copy_options{.move = {{first, -0x800}}}));
  // The old addresses are erased before the new ones are filled, so the expectation also holds for
  // a section longer than 0x800, whose old and new ranges overlap.
  image moved = without_first();
  for (obx_vma a = at; a != at + size; ++a)
    moved.bytes[a - 0x800] = original.bytes.at(a);
  EXPECT_EQ(image_of(out), moved);

  // Growth is filled with zeros: a section of 16 bytes at 0x100 would become 22 long, with 0x110
  // to 0x115 reading as zero.
  ASSERT_TRUE(copy_file(in, out, copy_options{.resize = {{first, size + 6}}}));
  image longer = original;
  for (obx_vma a = at + size; a != at + size + 6; ++a)
    longer.bytes[a] = 0;
  EXPECT_EQ(image_of(out), longer);

  ASSERT_TRUE(copy_file(in, out, copy_options{.resize = {{first, 4}}}));
  image shorter = original;
  // The loop ends on equality, so the fixture's first section must hold at least four bytes.
  for (obx_vma a = at + 4; a != at + size; ++a)
    shorter.bytes.erase(a);
  EXPECT_EQ(image_of(out), shorter);
}

TEST_F(TextCopy, ACopyToAFullDeviceFailsWithTheSystemCallError) {
  for (const char *name : {"driver_stop_demon_exit.srec", "armrt_hello_le.srec"}) {
    // Cleared first, so that the error checked below comes from this copy and not from an earlier
    // failure.
    obx_set_error(obx_error_no_error);
    // On Linux /dev/full opens normally and refuses writes with ENOSPC, so the failure has to be
    // noticed while writing or flushing.
    EXPECT_FALSE(copy_file(fixture(name), "/dev/full")) << name;
    EXPECT_EQ(obx_get_error(), obx_error_system_call) << name;
  }
}

TEST_F(TextCopy, ACopyInMemoryReadsBackAsTheSameImage) {
  const std::string in = fixture("driver_split.srec");
  obx *abx = obx_openr(in.c_str(), nullptr);
  ASSERT_TRUE(abx != nullptr && obx_check_format(abx, obx_object));
  obx *copy = obx_test::copy_to_memory(abx);
  ASSERT_NE(copy, nullptr) << obx_errmsg(obx_get_error());
  // The target is compared by pointer: the copy must use the very same one, not just hold equal
  // bytes.
  EXPECT_EQ(copy->xvec, abx->xvec);
  EXPECT_EQ(image_of(copy), image_of(abx));
  obx_close(copy);
  obx_close(abx);
}

}  // namespace
