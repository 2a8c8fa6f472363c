// Words that llvm-mc leaves for the linker, relocated through the engine
// with the ARM kinds for the placement of ld.lld's link, are the link's
// words, in both byte orders.
#include "elf32-arm-howto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/reloc/" + name; }

std::vector<obx_byte> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// llvm-nm's "address type name" lines.
std::map<std::string, obx_vma> symbols_of(const std::string &path) {
  std::map<std::string, obx_vma> out;
  std::ifstream in(path);
  std::string address, type, name;
  while (in >> address >> type >> name)
    out[name] = static_cast<obx_vma>(std::stoul(address, nullptr, 16));
  return out;
}

struct listed_reloc {
  obx_size_type offset;
  unsigned type;
  std::string symbol;
};

// llvm-readelf's relocation lines: offset, info, type name, value, symbol.
std::vector<listed_reloc> relocations_of(const std::string &path) {
  std::vector<listed_reloc> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string offset, info, type, value, symbol;
    if (!(fields >> offset >> info >> type >> value >> symbol) || type.rfind("R_ARM_", 0) != 0)
      continue;
    out.push_back({static_cast<obx_size_type>(std::stoul(offset, nullptr, 16)),
                   static_cast<unsigned>(std::stoul(info, nullptr, 16) & 0xff), symbol});
  }
  return out;
}

TEST(LinkedWords, TheEngineGivesTheWordsOfTheLink) {
  for (const std::string order : {"le", "be"}) {
    obx *abx = _obx_new_obx();
    abx->xvec = order == "le" ? &obx_elf32_littlearm_vec : &obx_elf32_bigarm_vec;
    const std::map<std::string, obx_vma> placed = symbols_of(fixture(order + ".nm"));
    std::vector<obx_byte> words = bytes_of(fixture(order + ".refs"));
    const std::vector<obx_byte> linked = bytes_of(fixture(order + ".linked"));
    const std::vector<listed_reloc> relocs = relocations_of(fixture(order + ".rel"));
    ASSERT_EQ(relocs.size(), 6u) << order;
    ASSERT_EQ(words.size(), 24u) << order;

    // The file's .text is the first piece of the output's.
    asection out{};
    out.vma = placed.at("refs_start");
    asection text{};
    text.name = ".text";
    text.size = static_cast<obx_size_type>(words.size());
    text.output_section = &out;
    for (const listed_reloc &r : relocs) {
      asymbol target{};
      target.name = r.symbol.c_str();
      target.value = placed.at(r.symbol);
      target.flags = OBX_SYM_GLOBAL;
      target.section = obx_abs_section;
      asymbol *pointer = &target;
      arelent entry{&pointer, r.offset, 0, elf32_arm_howto_from_type(r.type)};
      EXPECT_EQ(obx_perform_relocation(abx, &entry, words.data(), &text, nullptr, nullptr), obx_reloc_ok)
          << order << " " << entry.howto->name;
    }
    ASSERT_GE(linked.size(), words.size());
    EXPECT_EQ(words, std::vector<obx_byte>(linked.begin(), linked.begin() + static_cast<long>(words.size())))
        << order;
    _obx_delete_obx(abx);
  }
}

}  // namespace
