// Helpers of the ELF symbol, version and relocation tests: the files made at
// build time, descriptors that close themselves, the canonical tables read
// through a descriptor's vector, and the oracle listings beside each file.
#ifndef TESTS_OBX_ELFSYMS_ELFSYMS_H
#define TESTS_OBX_ELFSYMS_ELFSYMS_H

#include "elf-obx.h"
#include "elf-syms.h"
#include "obx/elf/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace elfsyms {

using namespace obxlib;

inline std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/elfsyms/" + name; }

struct closer {
  void operator()(obx *abx) const { obx_close(abx); }
};
using descriptor = std::unique_ptr<obx, closer>;

// The file opened and recognised as an object (target null: the search).
// A descriptor keeps its caller's file name, so the names stay for the run.
inline descriptor open_object(const std::string &path, const char *target = nullptr) {
  static std::deque<std::string> names;
  names.push_back(path);
  descriptor abx(obx_openr(names.back().c_str(), target));
  if (abx == nullptr || !obx_check_format(abx.get(), obx_object))
    return nullptr;
  return abx;
}

// The canonical symbols (dynamic ones when asked), or an empty table with
// *count -1 when reading fails.
inline std::vector<asymbol *> symbols(obx *abx, bool dynamic, long *count = nullptr) {
  long bound = dynamic ? obx_get_dynamic_symtab_upper_bound(abx) : obx_get_symtab_upper_bound(abx);
  long made = -1;
  std::vector<asymbol *> table;
  if (bound > 0) {
    table.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *));
    made = dynamic ? obx_canonicalize_dynamic_symtab(abx, table.data()) : obx_canonicalize_symtab(abx, table.data());
    EXPECT_LE(static_cast<std::size_t>(made + 1), table.size());
  }
  if (count != nullptr)
    *count = made;
  table.resize(made >= 0 ? static_cast<std::size_t>(made) : 0);
  return table;
}

inline const elf_symbol_type *elf_symbol(const asymbol *symbol) {
  return reinterpret_cast<const elf_symbol_type *>(symbol);
}

// A name without its version suffix ("@V" or "@@V").
inline std::string unversioned(const std::string &name) { return name.substr(0, name.find('@')); }

inline std::vector<std::string> words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> t;
  for (std::string w; in >> w;)
    t.push_back(w);
  return t;
}

// The version index of each dynamic symbol as -V lists it (bit 15 for "h").
inline std::vector<unsigned> listed_versions(const std::string &listing) {
  std::ifstream in(listing);
  std::vector<unsigned> versions;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Version symbols section", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside)
      continue;
    if (line.empty() || line[0] != ' ')
      break;
    std::vector<std::string> t = words(line);
    if (t.empty() || t[0].back() != ':' || t[0] == "Addr:")
      continue;
    for (std::size_t i = 1; i < t.size(); ++i) {
      const std::string &w = t[i];
      if (w.empty() || w[0] < '0' || w[0] > '9')
        continue;
      unsigned value = static_cast<unsigned>(std::stoul(w));
      if (w.find('h') != std::string::npos)
        value |= 0x8000;
      versions.push_back(value);
    }
  }
  return versions;
}

// llvm-nm's lines: value (none for undefined), class letter, name.
struct nm_row {
  bool has_value;
  std::uint32_t value;
  char letter;
  std::string name;
};

inline std::vector<nm_row> nm_listing(const std::string &path) {
  std::ifstream in(path);
  std::vector<nm_row> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> t = words(line);
    if (t.size() == 2 && t[0].size() == 1)
      rows.push_back({false, 0, t[0][0], t[1]});
    else if (t.size() == 3 && t[1].size() == 1)
      rows.push_back({true, static_cast<std::uint32_t>(std::stoul(t[0], nullptr, 16)), t[1][0], t[2]});
  }
  return rows;
}

}  // namespace elfsyms

#endif
