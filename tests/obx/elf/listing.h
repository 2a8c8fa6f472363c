// The llvm-readelf listing of a fixture file (-W -h -l -S -s -r -d), read
// into tables for the record tests to compare against, and the fixture
// file's own bytes.
#ifndef TESTS_OBX_ELF_LISTING_H
#define TESTS_OBX_ELF_LISTING_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Addresses, offsets and sizes are held in 32 bits, which fits ELF32 files only. read() is the way
// to fill the tables; rows keep the order in which they were printed.
struct readelf_listing {
  // The flags column is not kept. In the listing lk, inf and al are decimal and the other numbers
  // hexadecimal.
  struct section_row {
    std::string name, type;
    std::uint32_t addr, off, size, es, lk, inf, al;
  };
  struct segment_row {
    std::string type;
    std::uint32_t off, vaddr, paddr, filesz, memsz, align;
  };
  struct symbol_row {
    std::uint32_t value, size;
    // ndx stays text because it can be a word such as UND or ABS instead of a section number.
    std::string type, bind, vis, ndx, name;
  };
  struct reloc_row {
    std::uint32_t offset, info;
    // Tells a row printed without an addend from one whose addend is zero.
    bool has_addend;
    std::int64_t addend;
  };
  struct dynamic_row {
    std::uint32_t tag;
    // False when the entry printed something dynamic_value() does not turn into a number; value is
    // then 0 and means nothing.
    bool has_value;
    std::uint32_t value;
  };

  std::map<std::string, std::string> header;  // "Entry point address" -> "0x8000"
  std::vector<section_row> sections;
  std::vector<segment_row> segments;
  std::map<std::string, std::vector<symbol_row>> symbols;  // by table name
  std::map<std::string, std::vector<reloc_row>> relocs;    // by section name
  std::vector<dynamic_row> dynamic;

  // Base 0 takes both notations of the header: "0x8000" gives 32768 and "52" gives 52. A key that
  // was not printed throws from at().
  std::uint32_t header_number(const std::string &key) const {
    return static_cast<std::uint32_t>(std::strtoul(header.at(key).c_str(), nullptr, 0));
  }

  // Goes line by line, with part remembering which table the current line belongs to. Titles are
  // tested first, since they start in the first column and would otherwise count as the end of a
  // table. Lines that fit no row pattern, such as column headings, are skipped.
  static readelf_listing read(const std::string &path) {
    readelf_listing l;
    std::ifstream in(path);
    std::string line, table;
    enum { none, header_part, section_part, segment_part, symbol_part, reloc_part, dynamic_part } part = none;
    while (std::getline(in, line)) {
      std::vector<std::string> t = tokens(line);
      if (line.rfind("ELF Header:", 0) == 0) {
        part = header_part;
      } else if (line.rfind("Section Headers:", 0) == 0) {
        part = section_part;
      } else if (line.rfind("Program Headers:", 0) == 0) {
        part = segment_part;
      } else if (line.rfind("Symbol table '", 0) == 0) {
        part = symbol_part;
        table = quoted(line);
      } else if (line.rfind("Relocation section '", 0) == 0) {
        part = reloc_part;
        table = quoted(line);
        // Creates the entry even if no rows follow, so an empty relocation section is still
        // present in the map.
        l.relocs[table];
      } else if (line.rfind("Dynamic section at", 0) == 0) {
        part = dynamic_part;
      } else if (t.empty() || (line[0] != ' ' && !(part == reloc_part && is_hex(t[0])))) {
        // A blank or unindented line ends the table. Relocation rows are the exception: they start
        // in the first column with a hexadecimal offset.
        part = none;
      } else if (part == header_part) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos)
          l.header[trim(line.substr(0, colon))] = first_word(line.substr(colon + 1));
      } else if (part == section_part && t[0] == "[" && t.size() >= 2 && t[1] != "Nr]") {
        // A one-digit index is padded, so "[ 1]" splits into "[" and "1]" and two words are
        // dropped.
        add_section(l, std::vector<std::string>(t.begin() + 2, t.end()));
      } else if (part == section_part && t[0].size() > 1 && t[0][0] == '[' && t[0] != "[Nr]") {
        // A longer index such as "[10]" is a single word, so only one is dropped.
        add_section(l, std::vector<std::string>(t.begin() + 1, t.end()));
      } else if (part == segment_part && t.size() >= 8 && t[1].rfind("0x", 0) == 0) {
        // Flags such as "R E" split into two words, so the alignment is taken from the end of the
        // row and not from a fixed position.
        l.segments.push_back({t[0], hex(t[1]), hex(t[2]), hex(t[3]), hex(t[4]), hex(t[5]), hex(t.back())});
      } else if (part == symbol_part && t.size() >= 7 && t[0].back() == ':' && t[0] != "Num:") {
        // The null symbol has no name, which leaves seven words and an empty name. Base 0 accepts
        // a size in decimal or with a 0x prefix.
        l.symbols[table].push_back({hex(t[1]), static_cast<std::uint32_t>(std::strtoul(t[2].c_str(), nullptr, 0)),
                                    t[3], t[4], t[5], t[6], t.size() > 7 ? t[7] : ""});
      } else if (part == reloc_part && t.size() >= 2 && is_hex(t[0]) && is_hex(t[1])) {
        reloc_row row{hex(t[0]), hex(t[1]), false, 0};
        // An addend is printed as a separate sign and a hexadecimal magnitude: "+ 10" gives 16 and
        // "- 4" gives -4.
        if (t.size() >= 2 && (t[t.size() - 2] == "+" || t[t.size() - 2] == "-")) {
          row.has_addend = true;
          row.addend = static_cast<std::int64_t>(std::strtoull(t.back().c_str(), nullptr, 16));
          if (t[t.size() - 2] == "-")
            row.addend = -row.addend;
        }
        l.relocs[table].push_back(row);
      } else if (part == dynamic_part && t.size() >= 3 && t[0].rfind("0x", 0) == 0) {
        l.dynamic.push_back(dynamic_value(hex(t[0]), t[2], t.size() > 3 ? t[3] : ""));
      }
    }
    return l;
  }

  static std::vector<std::uint8_t> bytes(const std::string &path) {
    // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  static std::vector<std::string> tokens(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string word; in >> word;)
      t.push_back(word);
    return t;
  }
  static std::string trim(const std::string &s) {
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    // An all-blank string has no first character to start from and gives an empty result.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
  }
  static std::string first_word(const std::string &s) {
    std::vector<std::string> t = tokens(s);
    return t.empty() ? "" : t[0];
  }
  static std::string quoted(const std::string &line) {
    // Takes what lies between the first two quotes: "Relocation section '.rel.dyn' at" gives
    // .rel.dyn.
    std::size_t a = line.find('\''), b = line.find('\'', a + 1);
    return line.substr(a + 1, b - a - 1);
  }
  // An empty string would pass as well; callers only hand in words from tokens(), which are never
  // empty.
  static bool is_hex(const std::string &s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }
  static std::uint32_t hex(const std::string &s) {
    // Base 16 allows an optional 0x, so "0x34" and "34" both give 52.
    return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  }
  // name type addr off size es [flags] lk inf al; the null section has no name.
  static void add_section(readelf_listing &l, std::vector<std::string> t) {
    // Missing columns are filled in until the row has ten. The null row has eight words, so it
    // gets an empty name here and empty flags below.
    if (t.size() == 8 || (t.size() == 9 && t[0] == "NULL"))
      t.insert(t.begin(), "");
    // Must follow the name step, because position 6 is the flags column only once the name is in
    // place. A named section without flags arrives here with nine words.
    if (t.size() == 9)
      t.insert(t.begin() + 6, "");
    l.sections.push_back({t[0], t[1], hex(t[2]), hex(t[3]), hex(t[4]), hex(t[5]),
                          static_cast<std::uint32_t>(std::stoul(t[7])), static_cast<std::uint32_t>(std::stoul(t[8])),
                          static_cast<std::uint32_t>(std::stoul(t[9]))});
  }
  // Values print as hex, as "N (bytes)", as a relocation kind or as a name.
  static dynamic_row dynamic_value(std::uint32_t tag, const std::string &value, const std::string &next) {
    // The forms are tried in turn: "0x1000" is read as hexadecimal, "64" followed by "(bytes)" as
    // decimal 64.
    if (value.rfind("0x", 0) == 0)
      return {tag, true, hex(value)};
    if (next == "(bytes)")
      return {tag, true, static_cast<std::uint32_t>(std::stoul(value))};
    // The kind is printed by name, so it is turned back into the ELF tag number it stands for,
    // DT_REL being 17 and DT_RELA 7.
    if (value == "REL")
      return {tag, true, 17};
    if (value == "RELA")
      return {tag, true, 7};
    return {tag, false, 0};
  }
};

#endif
