// The layout check: the pieces are collected with their extents in 64-bit
// arithmetic, then sorted by offset, so that an overlap is one with the
// furthest end reached by the pieces before it.
#include "elf_layout_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ios>

namespace obx_test {

namespace {

constexpr std::uint32_t sht_null = 0;
constexpr std::uint32_t sht_nobits = 8;
constexpr std::uint32_t shn_xindex = 0xffff;
constexpr std::uint32_t pn_xnum = 0xffff;
// The check handles the 32-bit class alone, so these record sizes are fixed. Table extents are
// computed from them even when the file header states another entry size, which is reported as a
// fault of its own.
constexpr std::uint64_t ehdr_size = 52;
constexpr std::uint64_t shdr_size = 40;
constexpr std::uint64_t phdr_size = 32;

// Offsets are read from 32-bit fields, and a size is at most a 32-bit count times 40, so offset
// plus size cannot wrap in 64 bits.
struct piece {
  std::string name;
  std::uint64_t offset;
  std::uint64_t size;
};

// Keeps a reference to the bytes, which must outlive the view.
class elf_view {
public:
  elf_view(const std::vector<std::uint8_t> &file, bool big) : file_(file), big_(big) {}

  bool has(std::uint64_t offset, std::uint64_t size) const {
    // Testing the offset first keeps the subtraction from wrapping, and no sum of the two
    // arguments is formed that could overflow.
    return offset <= file_.size() && size <= file_.size() - offset;
  }
  // A field of width bytes at offset; 0 outside the file.
  std::uint32_t field(std::uint64_t offset, unsigned width) const {
    if (!has(offset, width))
      return 0;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      // Bytes are taken most significant first. For the little-endian pair 34 12, i = 0 picks byte
      // 1 (0x12) and i = 1 picks byte 0 (0x34), giving 0x1234.
      unsigned byte = big_ ? i : width - 1 - i;
      value = value << 8 | file_[static_cast<std::size_t>(offset + byte)];
    }
    return value;
  }
  std::uint32_t u16(std::uint64_t offset) const { return field(offset, 2); }
  std::uint32_t u32(std::uint64_t offset) const { return field(offset, 4); }
  std::string string_at(std::uint64_t offset) const {
    std::string text;
    // The text ends at a NUL, at the end of the file or after 64 characters, so a bad name offset
    // gives a short or empty name.
    while (offset < file_.size() && file_[static_cast<std::size_t>(offset)] != 0 && text.size() < 64)
      text += static_cast<char>(file_[static_cast<std::size_t>(offset++)]);
    return text;
  }

private:
  const std::vector<std::uint8_t> &file_;
  bool big_;
};

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// "program headers of 40 bytes": a table whose entries have the wrong size.
std::string sized(const char *table, std::uint32_t entry_size) {
  std::string text = table;
  text += std::to_string(entry_size);
  text += " bytes";
  return text;
}

std::string extent(const piece &p) { return p.name + " [" + hex(p.offset) + ", " + hex(p.offset + p.size) + ")"; }

// The file header, the two tables and the sections with contents.
std::vector<piece> pieces_of(const elf_view &elf, std::vector<std::string> &faults) {
  std::vector<piece> pieces{{"file header", 0, ehdr_size}};
  std::uint64_t phoff = elf.u32(28), shoff = elf.u32(32);
  std::uint64_t phnum = elf.u16(44), shnum = elf.u16(48), shstrndx = elf.u16(50);
  if (shoff != 0) {
    // Counts too large for the file header stand in section header 0.
    if (shnum == 0)
      shnum = elf.u32(shoff + 20);
    if (shstrndx == shn_xindex)
      shstrndx = elf.u32(shoff + 24);
    // This must come before phnum is used below, or the marker itself would be taken for a count
    // of 65535.
    if (phnum == pn_xnum)
      phnum = elf.u32(shoff + 28);
  }
  if (phnum != 0) {
    if (elf.u16(42) != phdr_size)
      faults.push_back(sized("program headers of ", elf.u16(42)));
    // Three headers at offset 52 give [0x34, 0x94), which starts just where the file header ends.
    pieces.push_back({"program headers", phoff, phnum * phdr_size});
  }
  if (shoff == 0 || shnum == 0)
    return pieces;
  if (elf.u16(46) != shdr_size)
    faults.push_back(sized("section headers of ", elf.u16(46)));
  pieces.push_back({"section headers", shoff, shnum * shdr_size});
  // The table's piece is already recorded, so the caller reports it as outside the file. Stopping
  // here also bounds the loop below by the file's size, whatever count the header claims.
  if (!elf.has(shoff, shnum * shdr_size))
    return pieces;
  // An index beyond the table gives 0, which leaves the sections known by number only.
  std::uint64_t names = shstrndx < shnum ? elf.u32(shoff + shstrndx * shdr_size + 16) : 0;
  // Header 0 describes no section; its fields may hold the large counts read above.
  for (std::uint64_t i = 1; i < shnum; ++i) {
    std::uint64_t header = shoff + i * shdr_size;
    std::uint32_t type = elf.u32(header + 4);
    std::uint64_t size = elf.u32(header + 20);
    // A nobits section has a size in memory but takes no bytes in the file, so it can overlap
    // nothing.
    if (type == sht_null || type == sht_nobits || size == 0)
      continue;
    std::string name = "section ";
    name += std::to_string(i);
    if (names != 0) {
      name += ' ';
      name += elf.string_at(names + elf.u32(header));
    }
    pieces.push_back({name, elf.u32(header + 16), size});
  }
  return pieces;
}

}  // namespace

std::vector<std::string> elf_layout_faults(const std::vector<std::uint8_t> &file) {
  static constexpr std::uint8_t magic[] = {0x7f, 'E', 'L', 'F'};
  // The size test comes first, so the bytes read after it exist. Byte 4 is the class (1 for
  // 32-bit) and byte 5 the byte order (1 little, 2 big).
  if (file.size() < ehdr_size || !std::equal(std::begin(magic), std::end(magic), file.begin()) || file[4] != 1 ||
      (file[5] != 1 && file[5] != 2))
    return {"not a 32-bit ELF file"};
  elf_view elf(file, file[5] == 2);
  std::vector<std::string> faults;
  std::vector<piece> pieces = pieces_of(elf, faults);
  for (const piece &p : pieces)
    if (!elf.has(p.offset, p.size))
      faults.push_back(extent(p) + " lies outside the file of " + hex(file.size()) + " bytes");
  // Sorting follows the bounds check, so those faults keep the order in which the pieces were
  // collected. Pieces with equal offsets also keep that order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const piece &a, const piece &b) { return a.offset < b.offset; });
  // Comparing with the previous piece alone would miss overlaps: after [0, 100) and [10, 20), a
  // piece at 50 is clear of the second but inside the first. Each piece is reported at most once,
  // against the furthest-reaching one before it.
  const piece *furthest = nullptr;
  for (const piece &p : pieces) {
    if (p.size == 0)
      continue;
    // Ends are exclusive, so a piece that starts exactly at the furthest end is no overlap.
    if (furthest != nullptr && p.offset < furthest->offset + furthest->size)
      faults.push_back(extent(p) + " overlaps " + extent(*furthest));
    if (furthest == nullptr || p.offset + p.size > furthest->offset + furthest->size)
      furthest = &p;
  }
  return faults;
}

std::vector<std::string> elf_layout_faults(const std::string &path) {
  // Opening at the end makes tellg give the file's size, hence the seek back before reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return {path + ": cannot be read"};
  std::vector<std::uint8_t> file(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(file.data()), static_cast<std::streamsize>(file.size()));
  return elf_layout_faults(file);
}

}  // namespace obx_test
