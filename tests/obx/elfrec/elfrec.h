// Helpers of the ELF recognition tests: the files made at build time,
// llvm-readelf's view of them, patched copies, and descriptors that close
// themselves.
#ifndef TESTS_OBX_ELFREC_ELFREC_H
#define TESTS_OBX_ELFREC_ELFREC_H

#include "elf-obx.h"
#include "elf-sections.h"
#include "elf-syms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace elfrec {

using namespace obxlib;

// ARM_PROGRAM_DIR has to be a string macro supplied by the build; fixtures live in its elfrec
// subdirectory, linked programs directly in it.
inline std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/elfrec/" + name; }
inline std::string program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name; }

// A path that cannot be opened gives an empty vector rather than an error, so a missing file first
// shows when elf_bytes reaches for byte 5.
inline std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes bytes to a file of the test's own and answers its path.
inline std::string write_file(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  // The name alone decides the path: two calls with the same name share one file, and the later
  // call truncates what the earlier one wrote.
  std::string path = std::string(TEST_BINARY_DIR) + "/elfrec_" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream is closed by its destructor on return, so the bytes have been flushed before the
  // caller can open the path.
  return path;
}

// Stores value in width bytes at offset, in the given byte order.
inline void patch(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint64_t value, int width, bool big) {
  for (int i = 0; i < width; ++i) {
    // For width 4, big-endian order gives shifts 24, 16, 8, 0 and little-endian order 0, 8, 16,
    // 24, so 0x05000000 starts with byte 05 in the first and ends with it in the second.
    int shift = 8 * (big ? width - 1 - i : i);
    // at() throws when the field runs past the end, so a wrong offset stops the test instead of
    // growing or overrunning the buffer. Bits of value above the given width are dropped.
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> shift);
  }
}

// Inverse of patch: the same width and order read back what it stored.
inline std::uint64_t peek(const std::vector<std::uint8_t> &bytes, std::size_t offset, int width, bool big) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    int shift = 8 * (big ? width - 1 - i : i);
    // The byte is widened to 64 bits before the shift; as a promoted int it could not be shifted
    // by 32 or more.
    value |= std::uint64_t{bytes.at(offset + static_cast<std::size_t>(i))} << shift;
  }
  return value;
}

// Offsets of header fields in a 32-bit ELF file.
namespace field {
// The e_ offsets count from the start of the file, the sh_ offsets from the start of one section
// header, so the latter must be added to the result of elf_bytes::shdr.
inline constexpr std::size_t e_type = 16, e_machine = 18, e_shoff = 32, e_flags = 36, e_shentsize = 46,
                             e_shnum = 48, e_shstrndx = 50;
inline constexpr std::size_t sh_name = 0, sh_type = 4, sh_flags = 8, sh_offset = 16, sh_size = 20, sh_link = 24,
                             sh_info = 28;
}  // namespace field

// A file's bytes with helpers to reach its section headers.
struct elf_bytes {
  std::vector<std::uint8_t> bytes;
  // Fixed when the file is loaded. Patching the byte-order mark afterwards does not change how get
  // and set read and write.
  bool big;

  // big is computed from bytes, so the two members must stay declared in this order. Byte 5 is the
  // ELF data encoding, where 2 means big-endian; a file shorter than six bytes throws here.
  explicit elf_bytes(const std::string &path) : bytes(read_file(path)), big(bytes.at(5) == 2) {}
  std::uint64_t get(std::size_t offset, int width) const { return peek(bytes, offset, width, big); }
  void set(std::size_t offset, std::uint64_t value, int width) { patch(bytes, offset, value, width, big); }
  // 40 is the size of a 32-bit section header. The table's offset is read anew on each call, so
  // section headers must be patched before e_shoff is cleared; index is not compared with e_shnum.
  std::size_t shdr(unsigned index) const { return get(field::e_shoff, 4) + std::size_t{index} * 40; }
  void set_shdr(unsigned index, std::size_t field, std::uint32_t value) { set(shdr(index) + field, value, 4); }
  std::uint32_t get_shdr(unsigned index, std::size_t field) const {
    return static_cast<std::uint32_t>(get(shdr(index) + field, 4));
  }
};

// unique_ptr skips its deleter for a null pointer, so a failed open does not reach obx_close.
struct closer {
  void operator()(obx *abx) const { obx_close(abx); }
};
using descriptor = std::unique_ptr<obx, closer>;

// Opens a file for reading with the named vector (null: the default search).
// A descriptor keeps its caller's file name, so the names live to the end.
inline descriptor open_file(const std::string &path, const char *target = nullptr) {
  // A deque does not move its elements on push_back, so the c_str() pointers handed out earlier
  // stay valid. In a vector, growth would move short strings along with their characters.
  static std::deque<std::string> names;
  names.push_back(path);
  return descriptor(obx_openr(names.back().c_str(), target));
}

// Opens and recognises a file that the test expects to be an object.
inline descriptor open_elf(const std::string &path, const char *target = nullptr) {
  // The checks below report a failure without stopping, so the caller receives the descriptor in
  // either case.
  descriptor abx = open_file(path, target);
  EXPECT_NE(abx, nullptr);
  EXPECT_TRUE(obx_check_format(abx.get(), obx_object)) << path << ": " << obx_errmsg(obx_get_error());
  return abx;
}

// The descriptor's sections in order.
inline std::vector<asection *> sections_of(obx *abx) {
  // The pointers are borrowed from the descriptor's list; the vector owns none of them.
  std::vector<asection *> list;
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    list.push_back(s);
  return list;
}

// ---------------------------------------------------------------- llvm-readelf's view

struct readelf_section {
  // This is the number in the file, which differs from the library's own number once there are
  // 0xff00 sections or more. Fields whose key the dump lacks keep their zero.
  unsigned index = 0;
  std::string name;
  std::uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0, align = 0, entsize = 0;
};

struct readelf_segment {
  std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

struct readelf_group {
  unsigned index = 0;
  std::string signature;
  // File section numbers, in the order the dump lists them.
  std::vector<unsigned> members;
};

struct readelf_attribute {
  unsigned tag = 0;
  std::string value;
};

struct readelf_view {
  std::uint32_t entry = 0, flags = 0, type = 0;
  std::vector<readelf_attribute> attributes;
  std::vector<readelf_section> sections;
  std::vector<readelf_segment> segments;
  std::vector<readelf_group> groups;
};

// The number in "Key: 0x1F", "Key: 31" or "Key: NAME (0x1F)".
inline std::uint32_t readelf_number(const std::string &value) {
  // The last parenthesis counts, so a name containing one does no harm. "NAME (0x1F)" leaves
  // "0x1F)", where base 0 takes the prefix as hexadecimal and parsing stops at the bracket, giving
  // 31. Text without a number throws.
  std::size_t open = value.rfind('(');
  std::string text = open != std::string::npos ? value.substr(open + 1) : value;
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

// Parses the LLVM-style dump of a file written at build time among the fixtures.
inline readelf_view readelf(const std::string &file) {
  // Only the last path component is used, so a program outside the fixtures directory finds its
  // dump there too. Without a slash, npos + 1 is 0 and the whole name is kept. A missing dump
  // yields an empty view.
  std::ifstream in(fixture(file.substr(file.rfind('/') + 1) + ".readelf"));
  readelf_view view;
  std::string line;
  // Says which record the next "Key: value" line belongs to. Closing braces do not reset it; the
  // next recognised opening line does, and keys unknown to the current record are ignored.
  enum { none, header, section, segment, group, members, attribute } where = none;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
      continue;
    std::string text = line.substr(start);
    if (text == "ElfHeader {") { where = header; continue; }
    // The new element is added before the state changes, so back() below refers to the record
    // being filled.
    if (text == "Section {") { view.sections.emplace_back(); where = section; continue; }
    if (text == "ProgramHeader {") { view.segments.emplace_back(); where = segment; continue; }
    if (text == "Group {") { view.groups.emplace_back(); where = group; continue; }
    if (text.rfind("Section(s) in group [", 0) == 0) { where = members; continue; }
    // Lines of the enclosing block are discarded until an "Attribute {" line; otherwise they would
    // be taken for keys of the previous record.
    if (text == "BuildAttributes {") { where = none; continue; }
    if (text == "Attribute {") { view.attributes.emplace_back(); where = attribute; continue; }
    if (where == members) {
      // Tested before the number is parsed, because "]" holds no digits and would make
      // readelf_number throw.
      if (text == "]") { where = group; continue; }
      view.groups.back().members.push_back(readelf_number(text));
      continue;
    }
    // The first ": " splits the line, so a value may contain further colons.
    std::size_t colon = text.find(": ");
    std::string key = colon == std::string::npos ? text : text.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : text.substr(colon + 2);
    // Flags open a list instead of using a colon. From "Flags [ (0x6)" the substring starts at the
    // bracket in position 8 and gives "(0x6", which readelf_number reads as 6.
    if (text.rfind("Flags [ (", 0) == 0) {
      key = "Flags";
      value = text.substr(8, text.find(')') - 8);
    }
    if (where == header) {
      if (key == "Entry") view.entry = readelf_number(value);
      else if (key == "Flags") view.flags = readelf_number(value);
      else if (key == "Type") view.type = readelf_number(value);
    } else if (where == section) {
      readelf_section &s = view.sections.back();
      if (key == "Index") s.index = readelf_number(value);
      else if (key == "Name") s.name = value.substr(0, value.rfind(" ("));
      else if (key == "Type") s.type = readelf_number(value);
      else if (key == "Flags") s.flags = readelf_number(value);
      else if (key == "Address") s.address = readelf_number(value);
      else if (key == "Offset") s.offset = readelf_number(value);
      else if (key == "Size") s.size = readelf_number(value);
      else if (key == "Link") s.link = readelf_number(value);
      else if (key == "Info") s.info = readelf_number(value);
      else if (key == "AddressAlignment") s.align = readelf_number(value);
      else if (key == "EntrySize") s.entsize = readelf_number(value);
    } else if (where == segment) {
      readelf_segment &p = view.segments.back();
      if (key == "Type") p.type = readelf_number(value);
      else if (key == "Offset") p.offset = readelf_number(value);
      else if (key == "VirtualAddress") p.vaddr = readelf_number(value);
      else if (key == "PhysicalAddress") p.paddr = readelf_number(value);
      else if (key == "FileSize") p.filesz = readelf_number(value);
      else if (key == "MemSize") p.memsz = readelf_number(value);
    } else if (where == attribute) {
      // The value stays text, as an attribute may hold a string instead of a number.
      readelf_attribute &a = view.attributes.back();
      if (key == "Tag") a.tag = readelf_number(value);
      else if (key == "Value") a.value = value;
    } else if (where == group) {
      readelf_group &g = view.groups.back();
      if (key == "Index") g.index = readelf_number(value);
      else if (key == "Signature") g.signature = value;
    }
  }
  return view;
}

}  // namespace elfrec

#endif
