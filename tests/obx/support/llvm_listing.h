// Readers of the LLVM tools' listings that tests compare with: a file's
// bytes, llvm-nm's symbols, llvm-readelf's relocations and section
// addresses.
#ifndef TESTS_OBX_SUPPORT_LLVM_LISTING_H
#define TESTS_OBX_SUPPORT_LLVM_LISTING_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace obx_test {

inline std::vector<unsigned char> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// llvm-nm's "address type name" lines: each name's address.
inline std::map<std::string, std::uint32_t> nm_symbols(const std::string &path) {
  std::map<std::string, std::uint32_t> out;
  std::ifstream in(path);
  std::string address, type, name;
  while (in >> address >> type >> name)
    out[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  return out;
}

struct listed_reloc {
  std::uint32_t offset;
  unsigned type;
  std::string symbol;
};

// llvm-readelf -r's relocation lines: offset, info, type name, value, symbol.
inline std::vector<listed_reloc> readelf_relocations(const std::string &path) {
  std::vector<listed_reloc> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string offset, info, type, value, symbol;
    if (!(fields >> offset >> info >> type >> value >> symbol) || type.rfind("R_ARM_", 0) != 0)
      continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)),
                   static_cast<unsigned>(std::stoul(info, nullptr, 16) & 0xff), symbol});
  }
  return out;
}

// A section's address in llvm-readelf -S -W's listing, if it is there.
inline std::optional<std::uint32_t> readelf_section_address(const std::string &path, const std::string &name) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("] " + name + " ");
    if (at == std::string::npos)
      continue;
    std::istringstream fields(line.substr(at + 2));
    std::string section, type, address;
    fields >> section >> type >> address;
    return static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  }
  return std::nullopt;
}

}  // namespace obx_test

#endif
