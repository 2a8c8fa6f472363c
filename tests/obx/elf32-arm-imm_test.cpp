// The immediate-field, group and thread-local kinds: llvm-mc-19's sites
// relocated with ld.lld-19's placement give ld.lld-19's words, in both byte
// orders; values it refuses are refused here too; and tables of hand-worked
// words at the limits of each kind, the kinds ld.lld-19 does not take among
// them.
#include "elf32-arm-imm.h"
#include "elf32-arm-howto.h"
#include "libobx.h"
#include "llvm_listing.h"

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

using obx_test::bytes_of;
using obx_test::listed_reloc;
using obx_test::nm_symbols;

std::string text_of(const std::string &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A section that is not listed marks the test as failed but returns 0 and lets it go on; the later
// mismatches then follow from that first failure.
obx_vma section_address(const std::string &path, const std::string &name) {
  const std::optional<std::uint32_t> address = obx_test::readelf_section_address(path, name);
  EXPECT_TRUE(address.has_value()) << name << " not in " << path;
  return address.value_or(0);
}

std::vector<listed_reloc> relocations_of(const std::string &path) { return obx_test::readelf_relocations(path); }

// What the library reported: the format and, for the messages placed at a
// site, the site's offset and any further number.
struct message {
  std::string format;
  unsigned long offset;
  unsigned long number;
};
// Shared by the handler and the tests, as the handler has no parameter for state. The fixture
// empties it before each test.
std::vector<message> messages;

// Unpacks the arguments by the shape of the format. They have to be read in order and with the
// types passed: input, section, offset, then the number being split.
void record_message(const char *format, ...) {
  message m{format, 0, 0};
  va_list args;
  va_start(args, format);
  // Only formats that begin with a site are unpacked. Reading arguments that were not passed is
  // undefined, so other messages keep offset and number at zero.
  if (m.format.rfind("%B(%A+0x%lx)", 0) == 0) {
    va_arg(args, obx *);
    va_arg(args, asection *);
    m.offset = va_arg(args, unsigned long);
    // The fourth argument is a number just for the splitting message; elsewhere it may be a string
    // or not exist.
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
    // Two inputs that differ in their target vector, which decides the byte order of the reads and
    // writes made through them.
    little = _obx_new_obx();
    little->xvec = &obx_elf32_littlearm_vec;
    big = _obx_new_obx();
    big->xvec = &obx_elf32_bigarm_vec;
    text.name = ".text";
    // Sets up the chain a relocation follows: the input section points to its output section, and
    // info reaches the hash table, where a test can set tls_sec.
    text.output_section = &out;
    info.hash = &table.root;
  }
  void TearDown() override {
    _obx_delete_obx(little);
    _obx_delete_obx(big);
    // The handler found at the start is put back, so later tests do not write into messages.
    obx_set_error_handler(previous);
  }

  obx *input(bool big_endian) const { return big_endian ? big : little; }

  // Builds the request for one relocation. The section size is taken from the vector, so the range
  // check works against the bytes really there. The result points into contents and to the
  // fixture's section and info: the vector must not be resized before use, and a second call
  // changes the section size for the first result too.
  elf32_arm_reloc_input site(bool big_endian, std::vector<obx_byte> &contents, obx_vma offset, unsigned type,
                             obx_vma s, obx_vma p) {
    text.size = static_cast<obx_size_type>(contents.size());
    elf32_arm_reloc_input r{};
    r.howto = elf32_arm_howto_from_type(type);
    r.r_type = type;
    r.input = input(big_endian);
    r.section = &text;
    r.contents = contents.data();
    r.offset = offset;
    r.value = s;
    r.place = p;
    // The addend comes from the instruction's own field, so the bytes in contents are input as
    // well as output.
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
  // Relocates each listed site in an unlinked copy of .text and compares the whole section with
  // the linked one. A write outside its field therefore fails too, not just a wrong value.
  for (const std::string order : {"le", "be"})
    for (const std::string name : {"arm", "thumb", "thumb5"}) {
      const std::string base = order + "_" + name;
      const std::map<std::string, std::uint32_t> placed = nm_symbols(fixture(base + ".nm"));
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
      // The sizes must agree before the bytes can be compared by position; a fixture of another
      // build would be caught here.
      ASSERT_EQ(words.size(), linked.size()) << base;
      asection tdata{};
      // The ARM fixture alone has thread-local sites. The alignment power 4 means 16 bytes, which
      // also sets the distance from the thread pointer to the block.
      if (name == "arm") {
        tdata.vma = section_address(fixture(base + ".sections"), ".tdata");
        tdata.alignment_power = 4;
        table.tls_sec = &tdata;
      }
      // _start is the first address of .text, so each site's place is this plus its offset. The
      // mask removes the bit that marks a Thumb symbol.
      const obx_vma text_address = placed.at("_start") & ~obx_vma{1};
      out.vma = text_address;
      for (const listed_reloc &r : relocs) {
        // A thread-local symbol is listed by its offset in the block.
        const obx_vma s = r.symbol == "tv" ? tdata.vma + placed.at("tv") : placed.at(r.symbol);
        const elf32_arm_reloc_input one = site(order == "be", words, r.offset, r.type, s, text_address + r.offset);
        // Checks that the type belongs to the kinds under test before it is relocated, so a
        // fixture with a foreign type stops here.
        ASSERT_TRUE(elf32_arm_imm_kind(r.type)) << base << " " << r.type;
        EXPECT_EQ(elf32_arm_imm_relocate(one), obx_reloc_ok) << base << " at " << r.offset;
      }
      EXPECT_EQ(words, linked) << base;
      // tdata lives for one round of the loop, so the table must not keep pointing to it.
      table.tls_sec = nullptr;
    }
  EXPECT_TRUE(messages.empty());
}

// The sites lie from 0x8000 on and the two symbols are chosen too far away for their kinds. Each
// site must be refused by both sides: its place appears in ld.lld-19's error text, and the call
// here returns overflow.
TEST_F(ImmSites, ValuesTheLinkRefusesAreOverflowsWithTheSplittingMessage) {
  const std::map<std::string, obx_vma> placed{{"split", 0x9234}, {"split3", 0x345678}};
  for (const std::string order : {"le", "be"}) {
    messages.clear();
    const std::string refused = text_of(fixture(order + "_bad.err"));
    std::vector<obx_byte> words = bytes_of(fixture(order + "_bad.refs"));
    const std::vector<obx_byte> before = words;
    const std::vector<listed_reloc> relocs = relocations_of(fixture(order + "_bad.rel"));
    // A fixed count, so that an empty or shortened listing cannot pass with nothing tested.
    ASSERT_EQ(relocs.size(), 6u);
    for (const listed_reloc &r : relocs) {
      std::ostringstream where;
      where << "(.text+0x" << std::hex << r.offset << ")";
      EXPECT_NE(refused.find(where.str()), std::string::npos) << order << where.str();
      const elf32_arm_reloc_input one =
          site(order == "be", words, r.offset, r.type, placed.at(r.symbol), 0x8000 + r.offset);
      EXPECT_EQ(elf32_arm_imm_relocate(one), obx_reloc_overflow) << order << where.str();
    }
    // One message for each refusal, in the order of the records, which is what lets the loop pair
    // them by index.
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

// ---------------------------------------------------------------- worked words

enum class form { word, half, pair };

// Tells how many bytes a site takes and how they are read. The halfword kinds must be tested
// first: R_ARM_THM_JUMP6 lies inside the first numeric range below and would otherwise count as a
// pair.
form form_of(unsigned type) {
  if (type == R_ARM_THM_JUMP6 || type == R_ARM_THM_JUMP11 || type == R_ARM_THM_JUMP8)
    return form::half;
  if ((type >= R_ARM_THM_MOVW_ABS_NC && type <= R_ARM_THM_PC12) ||
      (type >= R_ARM_THM_MOVW_BREL_NC && type <= R_ARM_THM_MOVW_BREL))
    return form::pair;
  return form::word;
}

// A Thumb-2 pair is given as upper << 16 | lower.
void store(obx *abx, form f, obx_vma insn, obx_byte *at) {
  switch (f) {
  case form::word: obx_put_32(abx, insn, at); break;
  case form::half: obx_put_16(abx, insn, at); break;
  case form::pair:
    // The first halfword is the upper one in both byte orders. Storing the pair as one 32-bit word
    // would swap the halves in a little-endian section.
    obx_put_16(abx, insn >> 16, at);
    obx_put_16(abx, insn & 0xffff, at + 2);
    break;
  }
}

// The inverse of store, so the expected words can be written the same way as the instructions in
// the table.
obx_vma load(obx *abx, form f, const obx_byte *at) {
  switch (f) {
  case form::word: return obx_get_32(abx, at);
  case form::half: return obx_get_16(abx, at);
  case form::pair: break;
  }
  return obx_get_16(abx, at) << 16 | obx_get_16(abx, at + 2);
}

// One site worked by hand: the instruction before, the symbol value, whether it is a Thumb
// function, and the word and status after. The word is checked for overflows too, as some kinds
// write the field and others leave it.
struct worked {
  const char *what;
  unsigned type;
  obx_vma insn;
  obx_vma s;
  bool thumb_function;
  obx_vma expected;
  obx_reloc_status_type status;
};

// Every site is at 0x8000; addends come from the instructions.
constexpr obx_vma P = 0x8000;

// MOVT of 0x12345678 puts 0x1234 into two fields, 1 at bit 16 and 0x234 at bit 0, giving
// 0xe3410234. The JUMP19, JUMP11 and JUMP8 rows start with a field of -4, which is why their
// targets are written from P + 4. For 0x12b00, group 0 takes 0x12800, encoded 0xb4a, and leaves
// 0x300; group 1 takes that as 0xfc0. Among the overflows, jumps and split ADDs expect a changed
// word, while moves, loads, ADR.W and the refused ORR expect the old one.
const worked worked_words[] = {
    {"MOVW of 0x12345678", R_ARM_MOVW_ABS_NC, 0xe3000000, 0x12345678, false, 0xe3050678, obx_reloc_ok},
    {"MOVT of 0x12345678", R_ARM_MOVT_ABS, 0xe3400000, 0x12345678, false, 0xe3410234, obx_reloc_ok},
    {"MOVT immediate 0x8000 is addend -0x8000", R_ARM_MOVT_ABS, 0xe3480000, 0x12345678, false, 0xe3410233,
     obx_reloc_ok},
    {"MOVW of a Thumb function", R_ARM_MOVW_ABS_NC, 0xe3000000, 0x8000, true, 0xe3080001, obx_reloc_ok},
    {"MOVW_BREL_NC keeps the low half", R_ARM_MOVW_BREL_NC, 0xe3000000, 0x12345, false, 0xe3020345, obx_reloc_ok},
    {"MOVW_BREL at 0xffff", R_ARM_MOVW_BREL, 0xe3000000, 0xffff, false, 0xe30f0fff, obx_reloc_ok},
    {"MOVW_BREL above 0xffff", R_ARM_MOVW_BREL, 0xe3000000, 0x10000, false, 0xe3000000, obx_reloc_overflow},
    {"MOVT_BREL takes the high half", R_ARM_MOVT_BREL, 0xe3400000, 0x12345678, false, 0xe3410234, obx_reloc_ok},
    {"Thumb MOVW of 0x12345678", R_ARM_THM_MOVW_ABS_NC, 0xf2400000, 0x12345678, false, 0xf2456078, obx_reloc_ok},
    {"Thumb MOVT immediate 0x8000 is addend -0x8000", R_ARM_THM_MOVT_ABS, 0xf2c80000, 0x12345678, false,
     0xf2c12033, obx_reloc_ok},
    {"Thumb MOVW of a Thumb function", R_ARM_THM_MOVW_ABS_NC, 0xf2400000, 0x9000, true, 0xf2490001, obx_reloc_ok},
    {"Thumb MOVW_BREL above 0xffff", R_ARM_THM_MOVW_BREL, 0xf2400000, 0x10000, false, 0xf2400000,
     obx_reloc_overflow},
    {"Thumb MOVT_BREL", R_ARM_THM_MOVT_BREL, 0xf2c00000, 0x12345678, false, 0xf2c12034, obx_reloc_ok},
    {"JUMP19 at its forward limit", R_ARM_THM_JUMP19, 0xf43faffe, P + 4 + 0xffffe, false, 0xf03fafff, obx_reloc_ok},
    {"JUMP19 past it, written all the same", R_ARM_THM_JUMP19, 0xf43faffe, P + 4 + 0x100000, false, 0xf4008000,
     obx_reloc_overflow},
    {"JUMP19 at its backward limit", R_ARM_THM_JUMP19, 0xf43faffe, P + 4 - 0x100000, false, 0xf4008000,
     obx_reloc_ok},
    {"JUMP19 past it", R_ARM_THM_JUMP19, 0xf43faffe, P + 4 - 0x100002, false, 0xf03fafff, obx_reloc_overflow},
    {"JUMP11 at its forward limit", R_ARM_THM_JUMP11, 0xe7fe, P + 4 + 2046, false, 0xe3ff, obx_reloc_ok},
    {"JUMP11 past it", R_ARM_THM_JUMP11, 0xe7fe, P + 4 + 2048, false, 0xe400, obx_reloc_overflow},
    {"JUMP11 at its backward limit", R_ARM_THM_JUMP11, 0xe7fe, P + 4 - 2048, false, 0xe400, obx_reloc_ok},
    {"JUMP11 past it", R_ARM_THM_JUMP11, 0xe7fe, P + 4 - 2050, false, 0xe3ff, obx_reloc_overflow},
    {"JUMP8 at its forward limit", R_ARM_THM_JUMP8, 0xd0fe, P + 4 + 254, false, 0xd07f, obx_reloc_ok},
    {"JUMP8 past it", R_ARM_THM_JUMP8, 0xd0fe, P + 4 + 256, false, 0xd080, obx_reloc_overflow},
    {"JUMP8 at its backward limit", R_ARM_THM_JUMP8, 0xd0fe, P + 4 - 256, false, 0xd080, obx_reloc_ok},
    {"JUMP8 past it", R_ARM_THM_JUMP8, 0xd0fe, P + 4 - 258, false, 0xd07f, obx_reloc_overflow},
    {"JUMP6 forward", R_ARM_THM_JUMP6, 0xb100, P + 10, false, 0xb128, obx_reloc_ok},
    {"JUMP6 at its limit", R_ARM_THM_JUMP6, 0xb100, P + 62, false, 0xb1f8, obx_reloc_ok},
    {"JUMP6 offset bit 5 goes to bit 9", R_ARM_THM_JUMP6, 0xb100, P + 64, false, 0xb300, obx_reloc_overflow},
    {"JUMP6 cannot go backward", R_ARM_THM_JUMP6, 0xb100, P - 2, false, 0xb3f8, obx_reloc_overflow},
    {"ADR.W forward at 4095", R_ARM_THM_ALU_PREL_11_0, 0xf2af0004, P + 4 + 4095, false, 0xf60f70ff, obx_reloc_ok},
    {"ADR.W backward at 4095 becomes SUBW", R_ARM_THM_ALU_PREL_11_0, 0xf2af0004, P + 4 - 4095, false, 0xf6af70ff,
     obx_reloc_ok},
    {"ADR.W at 4096", R_ARM_THM_ALU_PREL_11_0, 0xf2af0004, P + 4 + 4096, false, 0xf2af0004, obx_reloc_overflow},
    {"LDR.W literal forward at 4095", R_ARM_THM_PC12, 0xf85f3004, P + 4 + 4095, false, 0xf8df3fff, obx_reloc_ok},
    {"LDR.W literal backward at 4095", R_ARM_THM_PC12, 0xf85f3004, P + 4 - 4095, false, 0xf85f3fff, obx_reloc_ok},
    {"LDR.W literal at 4096", R_ARM_THM_PC12, 0xf85f3004, P + 4 - 4096, false, 0xf85f3004, obx_reloc_overflow},
    {"ALU_PC_G0_NC writes the first group of 0x1234", R_ARM_ALU_PC_G0_NC, 0xe28f0000, P + 0x1234, false,
     0xe28f0d48, obx_reloc_ok},
    {"ALU_PC_G0 writes it and overflows", R_ARM_ALU_PC_G0, 0xe28f0000, P + 0x1234, false, 0xe28f0d48,
     obx_reloc_overflow},
    {"ALU_PC_G0_NC backward becomes SUB", R_ARM_ALU_PC_G0_NC, 0xe28f0000, P - 0x100, false, 0xe24f0f40,
     obx_reloc_ok},
    {"ALU_PC_G0 reads a SUB's addend", R_ARM_ALU_PC_G0, 0xe24f0008, P + 0x108, false, 0xe28f0f40, obx_reloc_ok},
    {"ALU_SB_G0_NC uses no base", R_ARM_ALU_SB_G0_NC, 0xe2800000, 0x12b00, false, 0xe2800b4a, obx_reloc_ok},
    {"ALU_SB_G0 leaves a residual", R_ARM_ALU_SB_G0, 0xe2800000, 0x12b00, false, 0xe2800b4a, obx_reloc_overflow},
    {"ALU_SB_G1 takes it", R_ARM_ALU_SB_G1, 0xe2800000, 0x12b00, false, 0xe2800fc0, obx_reloc_ok},
    {"ALU_SB_G2 of nothing left", R_ARM_ALU_SB_G2, 0xe2800000, 0x12b00, false, 0xe2800000, obx_reloc_ok},
    {"ALU group of a Thumb function", R_ARM_ALU_SB_G0, 0xe2800000, 0x40, true, 0xe2800041, obx_reloc_ok},
    {"ALU group refuses ORR", R_ARM_ALU_PC_G0, 0xe38f0000, P + 0x100, false, 0xe38f0000, obx_reloc_overflow},
    {"LDR_SB_G0 at 4095", R_ARM_LDR_SB_G0, 0xe5901000, 0xfff, false, 0xe5901fff, obx_reloc_ok},
    {"LDR_SB_G0 at 4096", R_ARM_LDR_SB_G0, 0xe5901000, 0x1000, false, 0xe5901000, obx_reloc_overflow},
    {"LDR_SB_G0 negative clears U", R_ARM_LDR_SB_G0, 0xe5901000, 0xfffffffc, false, 0xe5101004, obx_reloc_ok},
    {"LDR_PC_G0 reads a down offset", R_ARM_LDR_PC_G0, 0xe51f1008, P + 0x108, false, 0xe59f1100, obx_reloc_ok},
    {"LDR_SB_G1 takes the rest of 0x12b00", R_ARM_LDR_SB_G1, 0xe5901000, 0x12b00, false, 0xe5901300,
     obx_reloc_ok},
    {"LDRS_SB_G0 at 255", R_ARM_LDRS_SB_G0, 0xe1d010b0, 0xff, false, 0xe1d01fbf, obx_reloc_ok},
    {"LDRS_SB_G0 at 256", R_ARM_LDRS_SB_G0, 0xe1d010b0, 0x100, false, 0xe1d010b0, obx_reloc_overflow},
    {"LDC_PC_G0 at 1020", R_ARM_LDC_PC_G0, 0xed9f2100, P + 0x3fc, false, 0xed9f21ff, obx_reloc_ok},
    {"LDC_PC_G0 at 1024", R_ARM_LDC_PC_G0, 0xed9f2100, P + 0x400, false, 0xed9f2100, obx_reloc_overflow},
    {"LDC_PC_G0 not a multiple of 4", R_ARM_LDC_PC_G0, 0xed9f2100, P + 0x3fe, false, 0xed9f2100,
     obx_reloc_overflow},
    {"LDC_PC_G0 reads a down offset", R_ARM_LDC_PC_G0, 0xed1f2102, P, false, 0xed1f2102, obx_reloc_ok},
    {"LDC_SB_G1 after one group", R_ARM_LDC_SB_G1, 0xed902100, 0x12344, false, 0xed9021d1, obx_reloc_ok},
    {"LDC_SB_G0 backward", R_ARM_LDC_SB_G0, 0xed902100, 0xfffffff8, false, 0xed102102, obx_reloc_ok},
};

TEST_F(ImmSites, WorkedWordsInBothByteOrders) {
  for (const bool big_endian : {false, true})
    for (const worked &w : worked_words) {
      const form f = form_of(w.type);
      // Eight bytes of filler hold a site of two or four. What lies behind the field must still
      // read 0xa5 at the end, so a write that is too wide is noticed.
      std::vector<obx_byte> contents(8, 0xa5);
      store(input(big_endian), f, w.insn, contents.data());
      elf32_arm_reloc_input one = site(big_endian, contents, 0, w.type, w.s, P);
      one.thumb_function = w.thumb_function;
      EXPECT_EQ(elf32_arm_imm_relocate(one), w.status) << w.what << (big_endian ? " (be)" : " (le)");
      // Refusing a whole section is for shared links, and this fixture's link is not one, so even
      // the overflowing rows expect false.
      EXPECT_FALSE(elf32_arm_imm_refuses_section(one)) << w.what;
      EXPECT_EQ(load(input(big_endian), f, contents.data()), w.expected)
          << std::hex << w.what << (big_endian ? " (be)" : " (le)");
      const std::size_t used = f == form::half ? 2 : 4;
      for (std::size_t i = used; i < contents.size(); ++i)
        EXPECT_EQ(contents[i], 0xa5) << w.what;
    }
}

// Four relocations and three messages. The second and third calls differ in the checked and the
// unchecked kind, and the unchecked one must stay silent.
TEST_F(ImmSites, MessagesOfTheGroupKinds) {
  std::vector<obx_byte> contents(4);
  store(little, form::word, 0xe38f0000, contents.data());
  elf32_arm_imm_relocate(site(false, contents, 0, R_ARM_ALU_PC_G0, P + 0x100, P));
  store(little, form::word, 0xe28f0000, contents.data());
  elf32_arm_imm_relocate(site(false, contents, 0, R_ARM_ALU_PC_G0, P + 0x1234, P));
  // The word is not reset, so its field already holds 0xd48, an addend of 0x1200. The value is
  // then 0x2434 and one group still leaves 0x34 over, which this kind accepts without a message.
  elf32_arm_imm_relocate(site(false, contents, 0, R_ARM_ALU_PC_G0_NC, P + 0x1234, P));
  store(little, form::word, 0xe5901000, contents.data());
  // 0xfffff000 - 1 is -0x1001 in 32 bits. An LDR offset reaches 4095 either way, so this is two
  // too far.
  elf32_arm_imm_relocate(site(false, contents, 0, R_ARM_LDR_SB_G0, 0xfffff000 - 1, P));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].format,
            "%B(%A+0x%lx): Only ADD or SUB instructions are allowed for ALU group relocations");
  EXPECT_EQ(messages[1].format, "%B(%A+0x%lx): Overflow whilst splitting 0x%lx for group relocation %s");
  EXPECT_EQ(messages[1].number, 0x1234u);
  // The magnitude of a negative value.
  EXPECT_EQ(messages[2].number, 0x1001u);
}

// Group n is the n-th cut of eight bits from the top, taken at an even bit position. For 0x1234
// the first cut is 0x48 shifted left by 6, written as rotation 13 in 0xd48, and 0x34 remains; the
// second cut takes that whole and leaves nothing.
TEST(GroupMask, SplitsIntoRotatedImmediates) {
  struct row {
    obx_vma value;
    int n;
    obx_vma encoding;
    obx_vma residual;
  };
  const row rows[] = {
      {0x1234, 0, 0xd48, 0x34}, {0x1234, 1, 0x34, 0},        {0, 0, 0, 0},
      {0xff, 0, 0xff, 0},       {0x100, 0, 0xf40, 0},        {0x3, 0, 0x3, 0},
      {0x80000000, 0, 0x480, 0}, {0xffffffff, 0, 0x4ff, 0xffffff}, {0xffffffff, 1, 0x8ff, 0xffff},
      {0xffffffff, 2, 0xcff, 0xff},
  };
  for (const row &r : rows) {
    // Starts with a value that no row expects, so a call that forgot to set the residual would
    // fail, even for the rows where it is 0.
    obx_vma residual = 0xdead;
    EXPECT_EQ(calculate_group_reloc_mask(r.value, r.n, &residual), r.encoding) << std::hex << r.value << " " << r.n;
    EXPECT_EQ(residual, r.residual) << std::hex << r.value << " " << r.n;
  }
}

TEST_F(ImmSites, ThreadLocalOffsets) {
  // Without a thread-local section both functions give 0 and do not look for an address.
  EXPECT_EQ(dtpoff_base(&info), 0u);
  EXPECT_EQ(tpoff(&info, 0x1234), 0u);
  asection tdata{};
  tdata.vma = 0x20000;
  table.tls_sec = &tdata;
  tdata.alignment_power = 2;
  EXPECT_EQ(dtpoff_base(&info), 0x20000u);
  // The block starts after the 8-byte control block, rounded up to the block's alignment. With
  // 4-byte alignment that is 8 + 4 = 12; with 32-byte alignment it becomes 32 + 4 = 36.
  EXPECT_EQ(tpoff(&info, 0x20004), 12u);
  tdata.alignment_power = 5;
  EXPECT_EQ(tpoff(&info, 0x20004), 36u);

  // LDO32 keeps the addend in the field.
  std::vector<obx_byte> contents(4);
  // The field's 0x10 is added to the offset in the block, 0x20008 - 0x20000 = 8, which gives 0x18.
  obx_put_32(big, 0x10, contents.data());
  EXPECT_EQ(elf32_arm_imm_relocate(site(true, contents, 0, R_ARM_TLS_LDO32, 0x20008, P)), obx_reloc_ok);
  EXPECT_EQ(obx_get_32(big, contents.data()), 0x18u);
  obx_put_32(big, 0, contents.data());
  // Measured from the thread pointer instead, the same address gives 8 plus the 32 of the
  // alignment set above, or 40.
  EXPECT_EQ(elf32_arm_imm_relocate(site(true, contents, 0, R_ARM_TLS_LE32, 0x20008, P)), obx_reloc_ok);
  EXPECT_EQ(obx_get_32(big, contents.data()), 40u);
  EXPECT_TRUE(messages.empty());
}

// The refusal is a separate question from relocating: it answers true, reports the site once with
// its offset, and leaves the contents alone.
TEST_F(ImmSites, LocalExecInASharedLinkFailsTheSection) {
  info.shared = 1;
  std::vector<obx_byte> contents(8);
  EXPECT_TRUE(elf32_arm_imm_refuses_section(site(false, contents, 4, R_ARM_TLS_LE32, 0x100, P)));
  EXPECT_EQ(contents, std::vector<obx_byte>(8));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].format, "%B(%A+0x%lx): R_ARM_TLS_LE32 relocation not permitted in shared object");
  EXPECT_EQ(messages[0].offset, 4u);
}

// Each row has a field that does not fit its section: one starts two bytes before the end, another
// lies wholly behind it. Offset 0xfffffffe is there for the arithmetic, since adding 4 to it wraps
// to 2 in 32 bits and would pass a check made on the sum.
TEST_F(ImmSites, FieldsOutsideTheSectionAreOutOfRange) {
  struct row {
    unsigned type;
    std::size_t size;
    obx_vma offset;
  };
  const row rows[] = {
      {R_ARM_MOVW_ABS_NC, 6, 4},   {R_ARM_THM_MOVW_ABS_NC, 6, 3}, {R_ARM_THM_JUMP11, 6, 5},
      {R_ARM_ALU_PC_G0, 4, 8},     {R_ARM_LDC_SB_G0, 4, 0xfffffffe}, {R_ARM_TLS_LE32, 4, 2},
  };
  for (const row &r : rows) {
    std::vector<obx_byte> contents(r.size, 0x5a);
    EXPECT_EQ(elf32_arm_imm_relocate(site(false, contents, r.offset, r.type, 0x100, P)), obx_reloc_outofrange)
        << r.type;
    // The filler must survive in full; a range check made after the first byte was written would
    // fail here.
    EXPECT_EQ(contents, std::vector<obx_byte>(r.size, 0x5a)) << r.type;
  }
  // A halfword kind fits in the last two bytes.
  std::vector<obx_byte> contents(6);
  // Offset 4 of 6 leaves two bytes, enough for this kind. The field 0xe7fe holds -4, and the
  // target is 4 past the given place, so they cancel and the branch field becomes 0.
  obx_put_16(little, 0xe7fe, contents.data() + 4);
  EXPECT_EQ(elf32_arm_imm_relocate(site(false, contents, 4, R_ARM_THM_JUMP11, P + 4, P)), obx_reloc_ok);
  EXPECT_EQ(obx_get_16(little, contents.data() + 4), 0xe000u);
}

}  // namespace
