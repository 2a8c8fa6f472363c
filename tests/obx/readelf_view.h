// Tables of an ELF file as llvm-readelf-19 prints them: its dynamic
// relocations and its section headers.
#ifndef TESTS_OBX_READELF_VIEW_H
#define TESTS_OBX_READELF_VIEW_H

#include "command_output.h"
#include "obx.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace readelf_view {

using obxlib::obx_signed_vma;
using obxlib::obx_vma;

struct dyn_reloc {
  std::string section;
  obx_vma offset;
  std::string type;
  std::string symbol;
  // RELA records: the addend as llvm-readelf-19 prints it.
  obx_signed_vma addend = 0;
  // The record's index into ".dynsym" (0 for none).
  std::uint32_t index = 0;
};

// Every relocation record of a file (of an output: its dynamic relocations),
// as llvm-readelf-19 prints them.
inline std::vector<dyn_reloc> dynamic_relocs(const std::string &path) {
  std::istringstream lines(obx_test::command_output("llvm-readelf-19 -r " + path));
  std::vector<dyn_reloc> out;
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Relocation section '", 0) == 0) {
      section = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::istringstream words(line);
    std::string offset, info, type, value, name;
    if (!(words >> offset >> info >> type) || type.rfind("R_ARM_", 0) != 0)
      continue;
    words >> value >> name;
    std::string sign, amount;
    obx_signed_vma addend = 0;
    if (name.empty() && !value.empty()) {
      // A record against no symbol prints its addend in place of a value.
      addend = static_cast<obx_signed_vma>(std::stoull(value, nullptr, 16));
    } else if (words >> sign >> amount) {
      addend = static_cast<obx_signed_vma>(std::stoull(amount, nullptr, 16));
      if (sign == "-")
        addend = -addend;
    }
    out.push_back({section, static_cast<obx_vma>(std::stoull(offset, nullptr, 16)), type, name, addend,
                   static_cast<std::uint32_t>(std::stoul(info, nullptr, 16) >> 8)});
  }
  return out;
}

// One section header as llvm-readelf-19 -S -W prints it.
struct section_row {
  std::string name;
  std::string type;
  obx_vma offset = 0;
  obx_vma size = 0;
  // Empty when the section has none.
  std::string flags;
  unsigned link = 0;
  unsigned info = 0;
  unsigned index = 0;
};

// Every named section's header, by name.
inline std::map<std::string, section_row> section_rows(const std::string &path) {
  std::istringstream lines(obx_test::command_output("llvm-readelf-19 -S -W " + path));
  std::map<std::string, section_row> out;
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('[');
    const auto close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || line.find("Nr]") != std::string::npos)
      continue;
    std::istringstream words(line.substr(close + 1));
    section_row r;
    std::string address, offset, size, entsize;
    // The null section prints no name.
    if (!(words >> r.name >> r.type >> address >> offset >> size >> entsize) || r.name[0] != '.')
      continue;
    r.index = static_cast<unsigned>(std::stoul(line.substr(open + 1, close - open - 1)));
    r.offset = static_cast<obx_vma>(std::stoull(offset, nullptr, 16));
    r.size = static_cast<obx_vma>(std::stoull(size, nullptr, 16));
    std::vector<std::string> tail;
    for (std::string w; words >> w;)
      tail.push_back(w);
    // Flags, when any, stand before link, info and alignment.
    if (tail.size() == 4)
      r.flags = tail[0];
    if (tail.size() >= 3) {
      r.link = static_cast<unsigned>(std::stoul(tail[tail.size() - 3]));
      r.info = static_cast<unsigned>(std::stoul(tail[tail.size() - 2]));
    }
    out[r.name] = r;
  }
  return out;
}

}  // namespace readelf_view

#endif
