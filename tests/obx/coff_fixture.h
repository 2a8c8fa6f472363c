// What the COFF tests share: the build-time objects and their llvm-readobj
// listings, a descriptor recognised by the test COFF vector, and readers of
// the listings' sections, symbols and relocations.
#ifndef TESTS_OBX_COFF_FIXTURE_H
#define TESTS_OBX_COFF_FIXTURE_H

#include <gtest/gtest.h>

#include "coff_test_vector.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace coff_fixture {

inline std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/coff/" + name; }

// Binary mode keeps an object's bytes unchanged. A file that cannot be opened reads as an empty
// string, with no error.
inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string listing(const std::string &object) { return read_text(fixture(object + ".txt")); }

// The canonical symbols, without the closing null; empty on failure.
inline std::vector<obxlib::asymbol *> canonical_symbols(obxlib::obx *abx) {
  // The bound is in bytes, so dividing by the pointer size gives the slots: 40 bytes with 8-byte
  // pointers make 5. The count from the canonicalising call then trims the table to the symbols
  // themselves.
  long bound = obxlib::obx_get_symtab_upper_bound(abx);
  if (bound <= 0)
    return {};
  std::vector<obxlib::asymbol *> table(static_cast<std::size_t>(bound) / sizeof(obxlib::asymbol *));
  long count = obxlib::obx_canonicalize_symtab(abx, table.data());
  if (count < 0)
    return {};
  table.resize(static_cast<std::size_t>(count));
  return table;
}

// A file recognised by the test vector, closed at the end of its scope.
struct Descriptor {
  // A failed open leaves abx null, so tests assert on it before use and the destructor checks it.
  explicit Descriptor(const std::string &path) : abx(coff_test::open(path.c_str())) {}
  ~Descriptor() {
    if (abx != nullptr)
      obxlib::obx_close(abx);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;

  std::vector<obxlib::asymbol *> symbols() { return canonical_symbols(abx); }
  // Builds the pointer table afresh on each call and returns the first symbol of that name, or
  // null when none matches.
  obxlib::asymbol *symbol(const std::string &name) {
    for (obxlib::asymbol *s : symbols())
      if (name == s->name)
        return s;
    return nullptr;
  }

  obxlib::obx *abx;
};

// What a print slot writes, as a string.
inline std::string print(obxlib::obx *abx, obxlib::asymbol *symbol, obxlib::obx_print_symbol_type how) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  obxlib::obx_print_symbol(abx, stream, symbol, how);
  // The stream must be closed before text and size are read, since open_memstream settles them on
  // a flush or close. The buffer is malloc's and stays the caller's to free.
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

// The text after "key: " on a listing line, or "" when the line has none.
inline std::string field(const std::string &line, const std::string &key) {
  // The key may stand anywhere in the line, so indentation does not matter: "    Number: 1" with
  // key "Number" gives "1". An empty value looks the same as a missing key.
  std::size_t at = line.find(key + ": ");
  return at == std::string::npos ? std::string() : line.substr(at + key.size() + 2);
}

// The alignment stays 1 when the listing has no alignment flag for the section.
struct ReadobjSection {
  int number = 0;
  std::string name;
  unsigned long size = 0, filepos = 0, relpos = 0, nreloc = 0, alignment = 1, characteristics = 0;
};

// Reads between "Sections [" and an unindented "]"; the indented brackets of nested lists do not
// match. A "Number" line starts a record and later lines fill the newest one, so it has to come
// first in an entry.
inline std::vector<ReadobjSection> readobj_sections(const std::string &text) {
  std::vector<ReadobjSection> sections;
  std::istringstream in(text);
  bool in_sections = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Sections [")
      in_sections = true;
    else if (line == "]")
      in_sections = false;
    if (!in_sections)
      continue;
    std::string v;
    if (!(v = field(line, "Number")).empty()) {
      sections.emplace_back();
      sections.back().number = std::stoi(v);
    } else if (!(v = field(line, "Name")).empty()) {
      // Cuts the hex dump after the name: ".text (2E 74)" becomes ".text".
      sections.back().name = v.substr(0, v.find(" ("));
    } else if (!(v = field(line, "RawDataSize")).empty()) {
      // Base 0 takes both decimal and 0x-prefixed values.
      sections.back().size = std::stoul(v, nullptr, 0);
    } else if (!(v = field(line, "PointerToRawData")).empty()) {
      sections.back().filepos = std::stoul(v, nullptr, 0);
    } else if (!(v = field(line, "PointerToRelocations")).empty()) {
      sections.back().relpos = std::stoul(v, nullptr, 0);
    } else if (!(v = field(line, "RelocationCount")).empty()) {
      sections.back().nreloc = std::stoul(v, nullptr, 0);
    } else if (line.find("Characteristics [ (") != std::string::npos) {
      sections.back().characteristics = std::stoul(line.substr(line.find("(") + 1), nullptr, 0);
    } else if (line.find("IMAGE_SCN_ALIGN_") != std::string::npos) {
      // Parsing stops at the first non-digit, so "IMAGE_SCN_ALIGN_16BYTES" gives 16.
      sections.back().alignment = std::stoul(line.substr(line.find("ALIGN_") + 6));
    }
  }
  return sections;
}

inline std::vector<std::string> readobj_symbol_names(const std::string &text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  bool in_symbols = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Symbols [")
      in_symbols = true;
    // Four spaces mark a symbol's own name; a more deeply indented Name line does not match. The
    // prefix is 10 characters long.
    if (in_symbols && line.rfind("    Name: ", 0) == 0)
      names.push_back(line.substr(10));
  }
  return names;
}

// The section is the listing's section number, and the symbol is the index in parentheses at the
// end of the relocation line.
struct ReadobjReloc {
  int section;
  unsigned long offset;
  std::string type_name;
  unsigned type;
  long symbol;
};

// A section heading sets the number that the relocation lines below it take. Under section 1, "
// 0x3 IMAGE_REL_I386_DIR32 _x (7)" gives section 1, offset 3, type 6 and symbol 7. A type name
// outside the table leaves the type at 0.
inline std::vector<ReadobjReloc> readobj_relocs(const std::string &text) {
  static const std::pair<const char *, unsigned> types[] = {
      {"IMAGE_REL_I386_DIR32", 6}, {"IMAGE_REL_I386_DIR32NB", 7}, {"IMAGE_REL_I386_SECTION", 10},
      {"IMAGE_REL_I386_SECREL", 11}, {"IMAGE_REL_I386_REL32", 20}};
  std::vector<ReadobjReloc> relocs;
  std::istringstream in(text);
  bool in_relocs = false;
  int section = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "Relocations [")
      in_relocs = true;
    else if (line == "]")
      in_relocs = false;
    if (!in_relocs)
      continue;
    if (line.rfind("  Section (", 0) == 0) {
      section = std::stoi(line.substr(11));
    } else if (line.rfind("    0x", 0) == 0) {
      std::istringstream words(line);
      ReadobjReloc r{section, 0, "", 0, 0};
      std::string offset, name;
      words >> offset >> r.type_name >> name;
      r.offset = std::stoul(offset, nullptr, 16);
      // Searching from the end finds the index even when the symbol's name holds a parenthesis.
      r.symbol = std::stol(line.substr(line.rfind('(') + 1));
      for (const auto &[text_name, value] : types)
        if (r.type_name == text_name)
          r.type = value;
      relocs.push_back(r);
    }
  }
  return relocs;
}

}  // namespace coff_fixture

#endif
