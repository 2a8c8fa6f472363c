// Words that llvm-mc leaves for the linker, relocated through the engine
// with the ARM kinds for the placement of ld.lld's link, are the link's
// words, in both byte orders.
#include "elf32-arm-howto.h"
#include "llvm_listing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Replays a finished link in memory and compares the bytes. For each byte order the test loads the
// unlinked words, the symbol addresses and the relocation list from fixtures, builds one
// relocation entry after another by hand, and lets obx_perform_relocation patch the same buffer in
// place. The comparison comes after the last entry, so a wrong field shows up as a difference in
// the whole buffer.
std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/reloc/" + name; }

using obx_test::bytes_of;
using obx_test::listed_reloc;

std::map<std::string, std::uint32_t> symbols_of(const std::string &path) { return obx_test::nm_symbols(path); }
std::vector<listed_reloc> relocations_of(const std::string &path) { return obx_test::readelf_relocations(path); }

TEST(LinkedWords, TheEngineGivesTheWordsOfTheLink) {
  for (const std::string order : {"le", "be"}) {
    obx *abx = _obx_new_obx();
    abx->xvec = order == "le" ? &obx_elf32_littlearm_vec : &obx_elf32_bigarm_vec;
    const std::map<std::string, std::uint32_t> placed = symbols_of(fixture(order + ".nm"));
    std::vector<obx_byte> words = bytes_of(fixture(order + ".refs"));
    const std::vector<obx_byte> linked = bytes_of(fixture(order + ".linked"));
    const std::vector<listed_reloc> relocs = relocations_of(fixture(order + ".rel"));
    // The exact counts keep an empty or shortened listing from passing with nothing relocated.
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
      // The value is already the final address, so the symbol goes into the absolute section,
      // where no section placement is added to it.
      target.value = placed.at(r.symbol);
      target.flags = OBX_SYM_GLOBAL;
      target.section = obx_abs_section;
      asymbol *pointer = &target;
      // The entry's addend is zero; whatever addend there is sits in the words themselves.
      arelent entry{&pointer, r.offset, 0, elf32_arm_howto_from_type(r.type)};
      EXPECT_EQ(obx_perform_relocation(abx, &entry, words.data(), &text, nullptr, nullptr), obx_reloc_ok)
          << order << " " << entry.howto->name;
    }
    // The linked bytes may run on past these words, so just the leading part is compared.
    ASSERT_GE(linked.size(), words.size());
    EXPECT_EQ(words, std::vector<obx_byte>(linked.begin(), linked.begin() + static_cast<long>(words.size())))
        << order;
    _obx_delete_obx(abx);
  }
}

}  // namespace
