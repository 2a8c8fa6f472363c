// Reading sections relocated outside a link: llvm-mc-19 data words against
// local and global symbols of several sections read as ld.lld-19 links them
// with every section at 0, DWARF offsets relative to their own sections,
// executables read plainly, and the malformed cases.
#include "link_fixture.h"
#include "test_files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;
using namespace linktest;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/link/";

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string read_whole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns an open descriptor for the length of a test. The format check has to succeed before
// sections are looked up, because recognising the object is what fills in its section list.
struct opened {
  explicit opened(const std::string &path) : name(path) {
    abx = obx_openr(name.c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
  }
  ~opened() { obx_close(abx); }
  asection *section(const char *name) {
    asection *s = obx_get_section_by_name(abx, name);
    EXPECT_NE(s, nullptr) << name;
    return s;
  }
  // The section read relocated into a heap buffer, as text of its size.
  std::string relocated(const char *name, asymbol **symbols = nullptr) {
    asection *s = section(name);
    // A null buffer asks the library to allocate one, which is freed here after copying. A null
    // symbol table leaves the library to read the symbols itself.
    obx_byte *data = obx_simple_get_relocated_section_contents(abx, s, nullptr, symbols);
    // Failure becomes a readable text, so a comparison reports it instead of building a string
    // from a null pointer.
    if (data == nullptr)
      return "(null)";
    std::string text(reinterpret_cast<char *>(data), s->size);
    std::free(data);
    return text;
  }
  std::string name;
  obx *abx;
};

// The parameter names the fixture directory for one byte order; every test of this class runs once
// for each.
class RelocatedRead : public testing::TestWithParam<const char *> {
protected:
  std::string fixture(const char *name) { return fixtures + GetParam() + "/" + name; }
};

TEST_P(RelocatedRead, DataWordsReadAsTheLinkWithEverySectionAtZero) {
  opened object(fixture("reloc.o"));
  EXPECT_EQ(object.relocated(".data"), read_whole(fixture("reloc.data")));
}

TEST_P(RelocatedRead, TheCallersSymbolTableServesAsWell) {
  opened object(fixture("reloc.o"));
  long size = obx_get_symtab_upper_bound(object.abx);
  ASSERT_GT(size, 0);
  // The upper bound is in bytes, so it is divided by the pointer size to get the number of
  // entries.
  std::vector<asymbol *> symbols(static_cast<std::size_t>(size) / sizeof(asymbol *));
  ASSERT_GE(obx_canonicalize_symtab(object.abx, symbols.data()), 0);
  EXPECT_EQ(object.relocated(".data", symbols.data()), read_whole(fixture("reloc.data")));
}

TEST_P(RelocatedRead, TheCallersBufferIsFilled) {
  opened object(fixture("reloc.o"));
  asection *data = object.section(".data");
  std::vector<obx_byte> buffer(data->size);
  // Passing a buffer makes the call return that same pointer, so there is nothing to free.
  EXPECT_EQ(obx_simple_get_relocated_section_contents(object.abx, data, buffer.data(), nullptr), buffer.data());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), read_whole(fixture("reloc.data")));
}

TEST_P(RelocatedRead, DebuggingOffsetsAreRelativeToTheirSectionsAndPlacementsComeBack) {
  opened object(fixture("dwarf.o"));
  std::vector<std::pair<obx_vma, asection *>> before;
  for (asection *s = object.abx->sections; s != nullptr; s = s->next) {
    // Gives each section a recognisable placement that the read must put back. The offset of 0x100
    // must also stay out of the result: the abbreviation offset is expected to be 0, not 0x100.
    s->output_section = s;
    s->output_offset = 0x100;
    before.emplace_back(s->output_offset, s->output_section);
  }
  std::string info = object.relocated(".debug_info");
  // Eleven bytes is a 32-bit DWARF version 2 unit header: length 4, version 2, abbreviation offset
  // 4, address size 1. That puts the version at 4 and the offset at 6.
  ASSERT_GE(info.size(), 11u);
  const auto *header = reinterpret_cast<const unsigned char *>(info.data());
  EXPECT_EQ(obx_get_16(object.abx, header + 4), 2u);
  EXPECT_EQ(obx_get_32(object.abx, header + 6), 0u) << "the abbreviation offset";
  std::size_t i = 0;
  for (asection *s = object.abx->sections; s != nullptr; s = s->next, ++i) {
    EXPECT_EQ(s->output_offset, before[i].first) << s->name;
    EXPECT_EQ(s->output_section, before[i].second) << s->name;
  }
}

TEST_P(RelocatedRead, AnExecutableIsReadPlainlyEvenWithRelocations) {
  opened program(fixture("reloc.emit.elf"));
  // Makes sure the executable really kept its relocations; otherwise the test would prove nothing.
  // Its words are already linked and must not be relocated a second time.
  ASSERT_NE(program.section(".data")->flags & OBX_SECT_HAS_RELOCS, 0u);
  EXPECT_EQ(program.relocated(".data"), read_whole(fixture("reloc.data")));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RelocatedRead, testing::Values("le", "be"));

TEST(RelocatedReadCrafted, ACommonAndADefinitionOfOneNameAreAccepted) {
  opened object(fixtures + "crafted.o");
  // The first word works out as 0x11111111 + 4 + 0 = 0x11111115, stored low byte first.
  std::string data = object.relocated(".data");
  // The word at 0 gets target (4) and gone_sym (0); fields that end or begin
  // past the section stay as they were.
  EXPECT_EQ(data, std::string("\x15\x11\x11\x11\x22\x22\x22\x22", 8));
}

TEST(RelocatedReadCrafted, ContentsOutsideTheFileGiveNullWithoutABuffer) {
  opened object(fixtures + "crafted.o");
  for (const char *name : {".data", ".gone"}) {
    asection *s = object.section(name);
    file_ptr saved = s->filepos;
    // Moves the section far past the end of the file. The old position is put back after the
    // check, so the descriptor is left as it was found.
    s->filepos = 0x7fffffff;
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(obx_simple_get_relocated_section_contents(object.abx, s, nullptr, nullptr), nullptr) << name;
    EXPECT_EQ(obx_get_error(), obx_error_file_truncated) << name;
    s->filepos = saved;
  }
}

TEST(RelocatedReadCrafted, RelocationsAgainstADiscardedSectionAreMadeHarmless) {
  opened object(fixtures + "crafted.o");
  obx_link_info info;
  // Everything but the callbacks stays zero; they are set so that a report from the relocation
  // code would be recorded in calls.
  std::memset(&info, 0, sizeof info);
  info.callbacks = &recording_callbacks;
  asection *data = object.section(".data");
  asection *gone = object.section(".gone");
  for (asection *s = object.abx->sections; s != nullptr; s = s->next)
    s->output_section = s;
  // Sending .gone to the absolute section while the others map to themselves is what marks it as
  // discarded.
  gone->output_section = obx_abs_section;
  // Describes one indirect piece covering the whole of .data, the form in which a link asks for a
  // section's contents.
  obx_link_order order{};
  order.type = obx_indirect_link_order;
  order.size = data->size;
  order.u.indirect.section = data;
  long size = obx_get_symtab_upper_bound(object.abx);
  std::vector<asymbol *> symbols(static_cast<std::size_t>(size) / sizeof(asymbol *));
  ASSERT_GE(obx_canonicalize_symtab(object.abx, symbols.data()), 0);
  std::vector<obx_byte> buffer(data->size);
  // The record is shared between tests, so it is emptied first; finding it still empty at the end
  // means no callback reported anything.
  calls.clear();
  ASSERT_EQ(obx_get_relocated_section_contents(object.abx, &info, &order, buffer.data(), FALSE, symbols.data()),
            buffer.data());
  // The word at 0 is cleared, the field running past the end is left alone.
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string("\0\0\0\0\x22\x22\x22\x22", 8));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
