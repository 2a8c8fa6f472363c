// The layout checker against ld.lld-19, clang-19 and llvm-mc-19 files, which
// it finds sound, and against the same files with one field changed, whose
// fault it names.
#include "elf_layout_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using obx_test::elf_layout_faults;

std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/copy/" + name; }

// Stream buffer iterators take the bytes as they are, whitespace included. A file that can't be
// opened gives an empty vector, on which the at() calls of elf_bytes throw.
std::vector<std::uint8_t> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file's bytes with fields rewritten in its own byte order.
struct elf_bytes {
  explicit elf_bytes(const std::string &name) : bytes(bytes_of(fixture(name))) {}
  // Byte 5 of the ELF identification is the data encoding: 1 for little-endian, 2 for big-endian.
  bool big() const { return bytes.at(5) == 2; }
  // Takes bytes from the most significant down. With width 2, the little-endian bytes 34 12 are
  // read at offset 1, then 0, giving 0x1234. A width above 4 would lose the top bytes.
  std::uint32_t get(std::size_t at, unsigned width) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
      v = v << 8 | bytes.at(at + (big() ? i : width - 1 - i));
    return v;
  }
  // Works from the least significant byte up, the reverse of get: for 0x1234 with width 2, 0x34
  // goes to offset 0 in a little-endian file and to offset 1 in a big-endian one.
  void put(std::size_t at, unsigned width, std::uint32_t v) {
    for (unsigned i = 0; i < width; ++i)
      bytes.at(at + (big() ? width - 1 - i : i)) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Offset 32 holds the section header table's position, and a 32-bit section header takes 40
  // bytes: with the table at 0x200, header 3 is at 0x278.
  std::size_t section_header(std::size_t index) const { return get(32, 4) + index * 40; }
  // The index of the first section of that name.
  std::size_t section(const std::string &name) const {
    // A zero count at offset 48 means that the real one is in the size field of header 0, 20 bytes
    // into it.
    std::size_t count = get(48, 2) != 0 ? get(48, 2) : get(section_header(0) + 20, 4);
    std::size_t names = get(section_header(get(50, 2)) + 16, 4);
    // Index 0 is the reserved null section, which leaves 0 free as the result for a name not
    // found.
    for (std::size_t i = 1; i < count; ++i) {
      const char *text = reinterpret_cast<const char *>(bytes.data()) + names + get(section_header(i), 4);
      if (name == text)
        return i;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  std::vector<std::uint8_t> bytes;
};

TEST(LayoutCheck, FindsTheOraclesFilesSound) {
  for (const char *name : {"le/prog.elf", "be/prog.elf", "le/libcopy.so", "be/libcopy.so", "le/groups.o",
                           "be/thumb.o", "i686.elf", "i686.o", "powerpc.elf", "powerpc.o", "many.o"})
    EXPECT_EQ(elf_layout_faults(fixture(name)), std::vector<std::string>{}) << name;
}

TEST(LayoutCheck, NamesTwoSectionsThatShareBytes) {
  for (const char *name : {"le/groups.o", "be/groups.o"}) {
    elf_bytes file(name);
    std::size_t text = file.section(".text"), data = file.section(".ARM.exidx");
    // Offset 16 is the section's file position. Only that changes, so .ARM.exidx now begins two
    // bytes inside .text with its size as before.
    file.put(file.section_header(data) + 16, 4, file.get(file.section_header(text) + 16, 4) + 2);
    std::vector<std::string> faults = elf_layout_faults(file.bytes);
    // Exactly one fault: the gap left at the section's old place must not be reported.
    ASSERT_EQ(faults.size(), 1u) << name;
    std::string moved = "section ", under = "overlaps section ";
    moved += std::to_string(data);
    moved += " .ARM.exidx";
    under += std::to_string(text);
    under += " .text";
    EXPECT_EQ(faults[0].rfind(moved, 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find(under), std::string::npos) << faults[0];
  }
}

TEST(LayoutCheck, NamesPiecesBeyondTheEndOfTheFile) {
  struct change {
    std::size_t field;
    const char *piece;
  };
  for (const char *name : {"le/prog.elf", "be/prog.elf"})
    for (change c : {change{28, "program headers"}, change{32, "section headers"}}) {
      elf_bytes file(name);
      // Eight bytes before the end is too near for even one entry, as a program header takes 32
      // bytes and a section header 40.
      file.put(c.field, 4, static_cast<std::uint32_t>(file.bytes.size() - 8));
      std::vector<std::string> faults = elf_layout_faults(file.bytes);
      ASSERT_FALSE(faults.empty()) << name << " " << c.piece;
      EXPECT_EQ(faults[0].rfind(c.piece, 0), 0u) << faults[0];
      EXPECT_NE(faults[0].find("outside the file"), std::string::npos) << faults[0];
    }
  elf_bytes file("be/thumb.o");
  std::size_t text = file.section_header(file.section(".text"));
  // The end, 0x34 + 0xfffffff0 = 0x100000024, doesn't fit in 32 bits. A 32-bit sum would wrap to
  // 0x24 and seem to lie inside the file, so the message must show the wide value.
  file.put(text + 20, 4, 0xfffffff0);
  std::vector<std::string> faults = elf_layout_faults(file.bytes);
  ASSERT_FALSE(faults.empty());
  EXPECT_NE(faults[0].find(".text [0x34, 0x100000024) lies outside"), std::string::npos) << faults[0];
}

TEST(LayoutCheck, ProgramHeadersMustNotCoverTheSectionHeaders) {
  elf_bytes file("le/prog.elf");
  // Offset 28 is the program header table's position, so both tables now start at the same byte.
  file.put(28, 4, file.get(32, 4));
  std::vector<std::string> faults = elf_layout_faults(file.bytes);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("overlaps program headers"), std::string::npos) << faults[0];
}

TEST(LayoutCheck, CountsSectionsThroughHeaderZero) {
  // The file header's count is 0: only header 0 gives the sections above
  // 0xff00, of which one is moved onto another.
  elf_bytes file("many.o");
  // Makes sure that the fixture really takes the header 0 path, without which the test would prove
  // nothing.
  ASSERT_EQ(file.get(48, 2), 0u);
  std::size_t late = file.section(".d64999"), early = file.section(".d3");
  file.put(file.section_header(late) + 16, 4, file.get(file.section_header(early) + 16, 4));
  std::vector<std::string> faults = elf_layout_faults(file.bytes);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find(".d64999"), std::string::npos) << faults[0];
}

TEST(LayoutCheck, RefusesWhatIsNoThirtyTwoBitElfFile) {
  elf_bytes file("le/main.o");
  // Byte 4 is the file class, where 2 means 64-bit. The magic stays intact, so the class alone
  // must cause the refusal.
  file.bytes[4] = 2;
  EXPECT_EQ(elf_layout_faults(file.bytes), std::vector<std::string>{"not a 32-bit ELF file"});
  // Ten bytes are fewer than the 16 of the ELF identification, and only the first matches the
  // magic.
  EXPECT_EQ(elf_layout_faults(std::vector<std::uint8_t>(10, 0x7f)), std::vector<std::string>{"not a 32-bit ELF file"});
}

}  // namespace
