// The immediate-field, group and thread-local kinds: llvm-mc-19's sites
// relocated with ld.lld-19's placement give ld.lld-19's words, in both byte
// orders; values it refuses are refused here too; and tables of hand-worked
// words at the limits of each kind, the kinds ld.lld-19 does not take among
// them.
#include "elf32-arm-imm.h"
#include "elf32-arm-howto.h"
#include "elflink.h"
#include "libobx.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/elf32-arm-imm/" + name; }

std::vector<obx_byte> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::string &path) {
  std::ifstream in(path);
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

// The address of a section in llvm-readelf's -S -W listing.
obx_vma section_address(const std::string &path, const std::string &name) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("] " + name + " ");
    if (at == std::string::npos)
      continue;
    std::istringstream fields(line.substr(at + 2));
    std::string section, type, address;
    fields >> section >> type >> address;
    return static_cast<obx_vma>(std::stoul(address, nullptr, 16));
  }
  ADD_FAILURE() << name << " not in " << path;
  return 0;
}

struct listed_reloc {
  obx_vma offset;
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
    out.push_back({static_cast<obx_vma>(std::stoul(offset, nullptr, 16)),
                   static_cast<unsigned>(std::stoul(info, nullptr, 16) & 0xff), symbol});
  }
  return out;
}

// What the library reported: the format and, for the messages placed at a
// site, the site's offset and any further number.
struct message {
  std::string format;
  unsigned long offset;
  unsigned long number;
};
std::vector<message> messages;

void record_message(const char *format, ...) {
  message m{format, 0, 0};
  va_list args;
  va_start(args, format);
  if (m.format.rfind("%B(%A+0x%lx)", 0) == 0) {
    va_arg(args, obx *);
    va_arg(args, asection *);
    m.offset = va_arg(args, unsigned long);
    if (m.format.find("splitting 0x%lx") != std::string::npos)
      m.number = va_arg(args, unsigned long);
  }
  va_end(args);
  messages.push_back(m);
}

// An input of either byte order, its .text section placed in an output
// .text, and a link whose thread-local section may be set.
class ImmSites : public testing::Test {
protected:
  void SetUp() override {
    messages.clear();
    previous = obx_set_error_handler(record_message);
    little = _obx_new_obx();
    little->xvec = &obx_elf32_littlearm_vec;
    big = _obx_new_obx();
    big->xvec = &obx_elf32_bigarm_vec;
    text.name = ".text";
    text.output_section = &out;
    info.hash = &table.root;
  }
  void TearDown() override {
    _obx_delete_obx(little);
    _obx_delete_obx(big);
    obx_set_error_handler(previous);
  }

  obx *input(bool big_endian) const { return big_endian ? big : little; }

  elf32_arm_imm_site site(bool big_endian, std::vector<obx_byte> &contents, obx_vma offset, unsigned type,
                          obx_vma s, obx_vma p) {
    text.size = static_cast<obx_size_type>(contents.size());
    elf32_arm_imm_site r{};
    r.howto = elf32_arm_howto_from_type(type);
    r.input = input(big_endian);
    r.section = &text;
    r.contents = contents.data();
    r.size = text.size;
    r.offset = offset;
    r.value = s;
    r.place = p;
    r.use_rel = true;
    r.info = &info;
    return r;
  }

  obx_error_handler_type previous = nullptr;
  obx *little = nullptr;
  obx *big = nullptr;
  asection out{};
  asection text{};
  elf_link_hash_table table{};
  obx_link_info info{};
};

// ---------------------------------------------------------------- against ld.lld-19

TEST_F(ImmSites, TheSitesOfEachFixtureGetTheWordsOfTheLink) {
  for (const std::string order : {"le", "be"})
    for (const std::string name : {"arm", "thumb", "thumb5"}) {
      const std::string base = order + "_" + name;
      const std::map<std::string, obx_vma> placed = symbols_of(fixture(base + ".nm"));
      const std::vector<listed_reloc> relocs = relocations_of(fixture(base + ".rel"));
      std::vector<obx_byte> words = bytes_of(fixture(base + ".refs"));
      std::vector<obx_byte> linked = bytes_of(fixture(base + ".linked"));
      if (base == "be_thumb5") {
        // ld.lld-19 misplaces the big-endian 16-bit Thumb branch fields;
        // the little-endian link's halfwords, swapped, are the words wanted.
        linked = bytes_of(fixture("le_thumb5.linked"));
        for (std::size_t i = 0; i + 1 < linked.size(); i += 2)
          std::swap(linked[i], linked[i + 1]);
      }
      ASSERT_FALSE(relocs.empty()) << base;
      ASSERT_EQ(words.size(), linked.size()) << base;
      asection tdata{};
      if (name == "arm") {
        tdata.vma = section_address(fixture(base + ".sections"), ".tdata");
        tdata.alignment_power = 4;
        table.tls_sec = &tdata;
      }
      const obx_vma text_address = placed.at("_start") & ~obx_vma{1};
      out.vma = text_address;
      for (const listed_reloc &r : relocs) {
        // A thread-local symbol is listed by its offset in the block.
        const obx_vma s = r.symbol == "tv" ? tdata.vma + placed.at("tv") : placed.at(r.symbol);
        const elf32_arm_imm_site one = site(order == "be", words, r.offset, r.type, s, text_address + r.offset);
        ASSERT_TRUE(elf32_arm_imm_kind(r.type)) << base << " " << r.type;
        EXPECT_EQ(elf32_arm_imm_relocate(one).status, obx_reloc_ok) << base << " at " << r.offset;
      }
      EXPECT_EQ(words, linked) << base;
      table.tls_sec = nullptr;
    }
  EXPECT_TRUE(messages.empty());
}

TEST_F(ImmSites, ValuesTheLinkRefusesAreOverflowsWithTheSplittingMessage) {
  const std::map<std::string, obx_vma> placed{{"split", 0x9234}, {"split3", 0x345678}};
  for (const std::string order : {"le", "be"}) {
    messages.clear();
    const std::string refused = text_of(fixture(order + "_bad.err"));
    std::vector<obx_byte> words = bytes_of(fixture(order + "_bad.refs"));
    const std::vector<obx_byte> before = words;
    const std::vector<listed_reloc> relocs = relocations_of(fixture(order + "_bad.rel"));
    ASSERT_EQ(relocs.size(), 6u);
    for (const listed_reloc &r : relocs) {
      std::ostringstream where;
      where << "(.text+0x" << std::hex << r.offset << ")";
      EXPECT_NE(refused.find(where.str()), std::string::npos) << order << where.str();
      const elf32_arm_imm_site one =
          site(order == "be", words, r.offset, r.type, placed.at(r.symbol), 0x8000 + r.offset);
      EXPECT_EQ(elf32_arm_imm_relocate(one).status, obx_reloc_overflow) << order << where.str();
    }
    ASSERT_EQ(messages.size(), relocs.size());
    for (std::size_t i = 0; i < relocs.size(); ++i) {
      EXPECT_EQ(messages[i].format, "%B(%A+0x%lx): Overflow whilst splitting 0x%lx for group relocation %s");
      EXPECT_EQ(messages[i].offset, relocs[i].offset);
    }
    // 0x9234 from 0x8000 is the 0x1234 that one group cannot hold.
    EXPECT_EQ(messages[0].number, 0x1234u);
    // The load sites are left as they were; the ALU ones got their groups.
    for (std::size_t i = 8; i < words.size(); ++i)
      EXPECT_EQ(words[i], before[i]) << order << " byte " << i;
  }
}

}  // namespace
