// Byte patches of 32-bit ELF files through their section headers.
#include "elf_patch.h"

#include <cstring>
#include <vector>

namespace elfpatch {

namespace {

// Edits a 32-bit ELF image held in a string, in place and without changing its length. Each entry
// point wraps the string in a view that handles the file's own byte order, walks the section
// headers to find its target, and overwrites a symbol's info byte or a section's size word. Reads
// past the end of the string give 0 or an empty name instead of failing.
struct elf_view {
  std::string &file;
  bool big;

  std::uint32_t word(std::size_t at) const {
    if (at + 4 > file.size())
      return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // Bytes are taken most significant first: with 0x12345678 stored little-endian as 78 56 34
      // 12, i = 0 reads offset 3 and gets 0x12.
      const auto byte = static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(big ? i : 3 - i)]);
      v = v << 8 | byte;
    }
    return v;
  }
  std::uint32_t half(std::size_t at) const {
    if (at + 2 > file.size())
      return 0;
    const auto a = static_cast<std::uint8_t>(file[at]);
    const auto b = static_cast<std::uint8_t>(file[at + 1]);
    return big ? (a << 8 | b) : (b << 8 | a);
  }
  void put_word(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      file[at + static_cast<std::size_t>(big ? 3 - i : i)] = static_cast<char>(v >> (8 * i));
  }

  std::size_t header(unsigned index) const { return word(0x20) + std::size_t{index} * half(0x2e); }
  unsigned count() const { return half(0x30); }
  std::string name_at(std::size_t strtab, std::uint32_t offset) const {
    const std::size_t at = word(header(static_cast<unsigned>(strtab)) + 16) + offset;
    return at < file.size() ? std::string(file.c_str() + at) : std::string();
  }
};

// Byte 5 is the data encoding: 2 is big-endian, and anything else, or a shorter file, is read as
// little-endian.
elf_view view_of(std::string &file) { return {file, file.size() > 5 && file[5] == 2}; }

}  // namespace

namespace {

// Applies change to the st_info byte of every symbol of that name.
template <typename Change>
int change_symbol_info(std::string &file, const std::string &name, Change change) {
  elf_view v = view_of(file);
  int changed = 0;
  for (unsigned i = 0; i < v.count(); ++i) {
    const std::size_t h = v.header(i);
    if (v.word(h + 4) != 2)  // SHT_SYMTAB
      continue;
    const std::uint32_t offset = v.word(h + 16);
    const std::uint32_t size = v.word(h + 20);
    const std::uint32_t link = v.word(h + 24);
    // A symbol entry is 16 bytes, its name offset first and st_info at byte 12; a partial last
    // entry is skipped.
    for (std::uint32_t at = offset; at + 16 <= offset + size && at + 16 <= file.size(); at += 16) {
      if (v.name_at(link, v.word(at)) != name)
        continue;
      file[at + 12] = static_cast<char>(change(static_cast<unsigned char>(file[at + 12])));
      ++changed;
    }
  }
  return changed;
}

}  // namespace

int set_symbol_type(std::string &file, const std::string &name, unsigned type) {
  // The binding survives: info 0x12 with type 8 becomes 0x18.
  return change_symbol_info(file, name, [type](unsigned info) { return (info & 0xf0) | (type & 0xf); });
}

int set_symbol_binding(std::string &file, const std::string &name, unsigned binding) {
  return change_symbol_info(file, name, [binding](unsigned info) { return (binding << 4) | (info & 0xf); });
}

bool set_section_size(std::string &file, const std::string &name, std::uint32_t size) {
  elf_view v = view_of(file);
  const unsigned names = v.half(0x32);
  for (unsigned i = 0; i < v.count(); ++i) {
    const std::size_t h = v.header(i);
    // The first section of that name is the one changed.
    if (v.name_at(names, v.word(h)) == name) {
      v.put_word(h + 20, size);
      return true;
    }
  }
  return false;
}

}  // namespace elfpatch
