// The relocation engine: the overflow checks, the contents routines, both
// appliers over ARM kinds in both byte orders, the lookups, the code names
// and the internal errors.
#include "elf32-arm-howto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Checks the relocation engine by arithmetic on small numbers: a test picks a kind, runs it over a
// 16-byte buffer and compares the status, the patched field and often the relocation entry with
// values worked out by hand. arm fetches a kind from the ARM table, and variants are altered
// copies, so the table itself stays as it is. The World fixture holds the descriptor, sections,
// symbol and buffer; its use method rebuilds them together, which is why the loops over byte
// orders call it first. Internal errors are provoked in child processes, because they end the
// process.
const reloc_howto_type *arm(unsigned type) { return elf32_arm_howto_from_type(type); }

// ---------------------------------------------------------------- overflow

struct overflow_case {
  complain_overflow how;
  unsigned bitsize;
  // Low bits dropped before the value is held against the field's width.
  unsigned rightshift;
  obx_vma value;
  obx_reloc_status_type status;
};

TEST(Overflow, EachCheckAtItsLimits) {
  constexpr auto ok = obx_reloc_ok;
  constexpr auto over = obx_reloc_overflow;
  // A bitfield passes when the bits above it are all zero or all one: for 24 bits shifted by 2,
  // 0x03fffffc gives 0xffffff and fits, 0xfc000000 has only ones above and fits, 0x04000000 has a
  // single one above and does not. Signed 8 bits run from 0xffffff80 to 0x7f, unsigned ones from 0
  // to 0xff. A signed field of no bits still takes 0 and -1.
  const overflow_case cases[] = {
      {complain_overflow_dont, 0, 0, 0x12345678, ok},
      {complain_overflow_bitfield, 32, 0, 0xffffffff, ok},
      {complain_overflow_bitfield, 32, 0, 0x80000000, ok},
      {complain_overflow_bitfield, 24, 2, 0x03fffffc, ok},
      {complain_overflow_bitfield, 24, 2, 0xfc000000, ok},
      {complain_overflow_bitfield, 24, 2, 0x04000000, over},
      {complain_overflow_bitfield, 24, 2, 0x80000000, over},
      {complain_overflow_bitfield, 8, 0, 0xffffff00, ok},
      {complain_overflow_bitfield, 8, 0, 0x1ff, over},
      {complain_overflow_signed, 8, 0, 0x7f, ok},
      {complain_overflow_signed, 8, 0, 0xffffff80, ok},
      {complain_overflow_signed, 8, 0, 0x80, over},
      {complain_overflow_signed, 8, 0, 0xffffff7f, over},
      {complain_overflow_signed, 0, 0, 0, ok},
      {complain_overflow_signed, 0, 0, 0xffffffff, ok},
      {complain_overflow_signed, 0, 0, 1, over},
      {complain_overflow_unsigned, 8, 0, 0xff, ok},
      {complain_overflow_unsigned, 8, 0, 0x100, over},
      {complain_overflow_unsigned, 32, 0, 0xffffffff, ok},
  };
  // Addresses count as 32 bits wide here, which is what makes 0xffffffff stand for -1 in the
  // signed and bitfield checks.
  for (const overflow_case &c : cases)
    EXPECT_EQ(obx_check_overflow(c.how, c.bitsize, c.rightshift, 32, c.value), c.status)
        << c.how << " " << c.bitsize << " " << c.rightshift << " " << std::hex << c.value;
}

TEST(Overflow, SizeCodesGiveTheirFieldBytes) {
  // The code is not a byte count: 3 means no bytes at all, 4 means 8 and 8 means 16. The negative
  // codes are as wide as their positive partners and mark fields that take the negated value.
  const std::pair<int, unsigned> sizes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 0}, {4, 8}, {8, 16}, {-1, 2}, {-2, 4}};
  for (auto [code, bytes] : sizes) {
    reloc_howto_type howto{};
    howto.size = code;
    EXPECT_EQ(obx_get_reloc_size(&howto), bytes) << code;
  }
}

// ---------------------------------------------------------------- a little world

// A descriptor of one byte order, a 16-byte input section at 0x8000 whose
// output section is at 0x8000, and a target section at 0x9000.
class World : public testing::Test {
protected:
  void SetUp() override { use(&obx_elf32_littlearm_vec); }
  void TearDown() override { _obx_delete_obx(abx); }

  // Starts the world afresh for one byte order. Whatever a test changed in the symbol, the
  // sections or the data is undone, so entries and field contents have to be set up after this
  // call.
  void use(const obx_target *vector) {
    // SetUp gets here with no descriptor yet; later calls have to release the one in use before
    // replacing it.
    if (abx != nullptr)
      _obx_delete_obx(abx);
    abx = _obx_new_obx();
    abx->xvec = vector;
    out = asection{};
    out.vma = 0x8000;
    sec = asection{};
    sec.name = ".text";
    sec.vma = 0x8000;
    sec.size = 16;
    // The output offset stays zero, so the place of a relocation is simply 0x8000 plus its
    // address.
    sec.output_section = &out;
    tout = asection{};
    tout.vma = 0x9000;
    tsec = asection{};
    tsec.name = ".data";
    tsec.vma = 0x9000;
    tsec.output_section = &tout;
    sym = asymbol{};
    sym.name = "x";
    // Together with the output section at 0x9000 this puts the symbol at 0x9010, the number behind
    // most expected values below.
    sym.value = 0x10;
    sym.flags = OBX_SYM_GLOBAL;
    sym.section = &tsec;
    symp = &sym;
    std::memset(data, 0, sizeof data);
  }

  // The entry points at symp and through it at sym, so a change to sym made after this call still
  // shows in the relocation.
  arelent reloc(const reloc_howto_type *howto, obx_size_type address, obx_vma addend = 0) {
    return arelent{&symp, address, addend, howto};
  }

  // The field's bytes as a number in the descriptor's order.
  obx_vma word(unsigned at) { return obx_get_32(abx, data + at); }
  obx_vma half(unsigned at) { return obx_get_16(abx, data + at); }
  void set_word(unsigned at, obx_vma v) { obx_put_32(abx, v, data + at); }
  void set_half(unsigned at, obx_vma v) { obx_put_16(abx, v, data + at); }

  // Null until SetUp has run, which use relies on to know that there is nothing to delete.
  obx *abx = nullptr;
  asection out{}, sec{}, tout{}, tsec{};
  asymbol sym{};
  asymbol *symp = nullptr;
  obx_byte data[16] = {};
};

// ---------------------------------------------------------------- contents

struct contents_case {
  const char *what;
  const reloc_howto_type *howto;
  // The whole field with its opcode bits; the bits of the destination also carry the addend.
  obx_vma before;
  obx_vma value;
  obx_vma after;
  obx_reloc_status_type status;
};

// A copy of the 32-bit absolute kind whose size code -2 asks for the negated value. The overflow
// check is off, so the status depends on nothing but the store.
reloc_howto_type negated_word() {
  reloc_howto_type h = *arm(2);
  h.size = -2;
  h.complain_on_overflow = complain_overflow_dont;
  return h;
}
const reloc_howto_type negated = negated_word();

TEST_F(World, RelocatedContentsAddTheFieldsSignExtendedAddend) {
  // THM_JUMP11 shows the steps: the field 0x7ff is -1, shifted left by one it is -2, plus 0x7fe
  // makes 0x7fc, and shifted back it is stored as 0x3fe. PC24 stores 0x1004 >> 2 = 0x401 below the
  // opcode byte. An overflow is reported but the cut-down sum is still written: 0x01 + 0xff =
  // 0x100 leaves 0x00 in the byte.
  const contents_case cases[] = {
      {"ABS8 at its top", arm(8), 0x00, 0xff, 0xff, obx_reloc_ok},
      {"ABS8 with an addend past it", arm(8), 0x01, 0xff, 0x00, obx_reloc_overflow},
      {"ABS8 of a negative byte", arm(8), 0x00, 0xffffff80, 0x80, obx_reloc_ok},
      {"ABS16 with its addend", arm(5), 0x0001, 0xfffe, 0xffff, obx_reloc_ok},
      {"ABS16 too far", arm(5), 0x0000, 0x10000, 0x0000, obx_reloc_overflow},
      {"THM_JUMP11 back by one from -1", arm(102), 0x7ff, 0x7fe, 0x3fe, obx_reloc_ok},
      {"THM_JUMP11 out of reach", arm(102), 0x000, 0x800, 0x400, obx_reloc_overflow},
      {"THM_JUMP11 a negative sum in reach", arm(102), 0x7ff, 0xfffffc00, 0x5ff, obx_reloc_ok},
      {"THM_JUMP6 unsigned top", arm(52), 0x000, 0x7e, 0x038, obx_reloc_ok},
      {"THM_JUMP6 past the top", arm(52), 0x000, 0x80, 0x040, obx_reloc_overflow},
      {"ABS32 never overflows", arm(2), 0xffffffff, 0xffffffff, 0xfffffffe, obx_reloc_ok},
      {"ABS12 in a load", arm(6), 0xe5900000, 0x123, 0xe5900123, obx_reloc_ok},
      {"ABS12 too large", arm(6), 0xe5900000, 0x1000, 0xe5900000, obx_reloc_overflow},
      {"PC24 branch", arm(1), 0xeb000000, 0x1004, 0xeb000401, obx_reloc_ok},
      {"PC24 out of reach", arm(1), 0xeb000000, 0x2000000, 0xeb800000, obx_reloc_overflow},
      {"negative size code", &negated, 0, 5, 0xfffffffb, obx_reloc_ok},
  };
  // The expected fields are numbers, not byte strings, so one table serves both byte orders.
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec})
    for (const contents_case &c : cases) {
      use(vector);
      // The field is set and read back at its own width, because in big-endian order a halfword
      // read as a word would land in the wrong bits.
      const unsigned bytes = obx_get_reloc_size(c.howto);
      if (bytes == 1)
        data[0] = static_cast<obx_byte>(c.before);
      else if (bytes == 2)
        set_half(0, c.before);
      else
        set_word(0, c.before);
      EXPECT_EQ(_obx_relocate_contents(c.howto, abx, c.value, data), c.status) << c.what << " " << vector->name;
      const obx_vma got = bytes == 1 ? data[0] : bytes == 2 ? half(0) : word(0);
      EXPECT_EQ(got, c.after) << c.what << " " << vector->name;
    }
}

TEST_F(World, ClearingContentsClearsTheDestinationBits) {
  set_word(0, 0xeb123456);
  _obx_clear_contents(arm(1), abx, data);
  // The branch kind owns the low 24 bits, so the opcode byte 0xeb survives.
  EXPECT_EQ(word(0), 0xeb000000u);
  set_half(4, 0xffff);
  _obx_clear_contents(arm(102), abx, data + 4);
  // The 11-bit branch clears 0x7ff and leaves the upper five bits.
  EXPECT_EQ(half(4), 0xf800u);
}

TEST_F(World, FinalLinkRelocationMakesPcRelativeValuesAndRefusesFieldsPastTheSection) {
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec}) {
    use(vector);
    set_word(4, 0xeb000000);
    // 0x9010 - 8 is the target and 0x8004 the place, which leaves 0x1004, or 0x401 after the shift
    // by 2.
    EXPECT_EQ(_obx_final_link_relocate(arm(28), abx, &sec, data, 4, 0x9010, 0xfffffff8), obx_reloc_ok);
    EXPECT_EQ(word(4), 0xeb000401u) << vector->name;
    // Offset 12 is the last one where a four-byte field fits in 16 bytes; 13 would end at 17.
    EXPECT_EQ(_obx_final_link_relocate(arm(2), abx, &sec, data, 12, 0x9010, 4), obx_reloc_ok);
    EXPECT_EQ(word(12), 0x9014u);
    EXPECT_EQ(_obx_final_link_relocate(arm(2), abx, &sec, data, 13, 0x9010, 4), obx_reloc_outofrange);
    EXPECT_EQ(_obx_final_link_relocate(arm(2), abx, &sec, data, 17, 0x9010, 4), obx_reloc_outofrange);
    // A kind that covers no bytes is accepted even at the section's very end, and the word before
    // it stays as it was.
    EXPECT_EQ(_obx_final_link_relocate(arm(0), abx, &sec, data, 16, 0x9010, 4), obx_reloc_ok);
    EXPECT_EQ(word(12), 0x9014u);
  }
}

// ---------------------------------------------------------------- obx_perform_relocation

struct apply_case {
  const char *what;
  unsigned type;
  obx_size_type address;
  // The entry's own addend; the field in before may hold a second one, and both are added.
  obx_vma addend;
  obx_vma before;
  obx_vma after;
  obx_reloc_status_type status;
};

// REL32 gives 0x9010 - 0x8004 = 0x100c. CALL at address 8 gives 0x9010 - 8 - 0x8008 = 0x1000,
// stored as 0x400. ABS12 needs the addend 0xffff7000, which is -0x9000, to bring the sum down to
// 0x10; without it the low twelve bits are the same but the status is an overflow.
TEST_F(World, PerformingArmKindsPatchesTheirFieldsInBothByteOrders) {
  // The symbol is at 0x9010, the places at 0x8000 + address.
  const apply_case cases[] = {
      {"ABS32", 2, 4, 4, 0, 0x9014, obx_reloc_ok},
      {"ABS32 adds the field", 2, 4, 0, 0x100, 0x9110, obx_reloc_ok},
      {"REL32", 3, 4, 0, 0, 0x100c, obx_reloc_ok},
      {"PC24", 1, 4, 0xfffffff8, 0xeb000000, 0xeb000401, obx_reloc_ok},
      {"CALL", 28, 8, 0xfffffff8, 0xeb000000, 0xeb000400, obx_reloc_ok},
      {"JUMP24", 29, 8, 0xfffffff8, 0xea000000, 0xea000400, obx_reloc_ok},
      {"PREL31 keeps bit 31", 42, 8, 0, 0x80000000, 0x80001008, obx_reloc_ok},
      {"ABS12", 6, 0, 0xffff7000, 0xe5900000, 0xe5900010, obx_reloc_ok},
      {"ABS12 overflow", 6, 0, 0, 0xe5900000, 0xe5900010, obx_reloc_overflow},
      {"a partial-in-place kind", 24, 4, 0, 0x4, 0x9014, obx_reloc_ok},
      {"NONE", 0, 4, 0, 0x12345678, 0x12345678, obx_reloc_ok},
  };
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec})
    for (const apply_case &c : cases) {
      use(vector);
      set_word(c.address, c.before);
      arelent r = reloc(arm(c.type), c.address, c.addend);
      // The null output descriptor asks for a final link: the value goes into the field and the
      // entry is not carried on.
      EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), c.status) << c.what;
      EXPECT_EQ(word(c.address), c.after) << c.what << " " << vector->name;
      EXPECT_EQ(r.address, c.address) << c.what;
      // The addend has been folded into the field, so it is zeroed in the entry; the address
      // stays.
      EXPECT_EQ(r.addend, 0u) << c.what;
    }
}

TEST_F(World, PerformingHalfwordAndByteKinds) {
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec}) {
    use(vector);
    arelent abs16 = reloc(arm(5), 2);
    EXPECT_EQ(obx_perform_relocation(abx, &abs16, data, &sec, nullptr, nullptr), obx_reloc_ok);
    EXPECT_EQ(half(2), 0x9010u) << vector->name;

    sym.section = obx_abs_section;
    sym.value = 0x7f;
    arelent abs8 = reloc(arm(8), 5);
    EXPECT_EQ(obx_perform_relocation(abx, &abs8, data, &sec, nullptr, nullptr), obx_reloc_ok);
    EXPECT_EQ(data[5], 0x7f);
    // One past the byte's top: the status tells of the overflow while the low eight bits, zero,
    // are what is stored.
    sym.value = 0x100;
    arelent big = reloc(arm(8), 6);
    EXPECT_EQ(obx_perform_relocation(abx, &big, data, &sec, nullptr, nullptr), obx_reloc_overflow);
    EXPECT_EQ(data[6], 0x00);

    // A Thumb branch of 11 bits to 0x8010 from 0x8008.
    sym.section = &sec;
    sym.value = 0x10;
    set_half(8, 0xe000);
    // 0x8010 - 4 - 0x8008 = 4, and halved that is the 2 in 0xe002.
    arelent jump11 = reloc(arm(102), 8, 0xfffffffc);
    EXPECT_EQ(obx_perform_relocation(abx, &jump11, data, &sec, nullptr, nullptr), obx_reloc_ok);
    EXPECT_EQ(half(8), 0xe002u) << vector->name;

    set_half(10, 0xb100);
    // 0x8010 + 0x80 - 0x800a = 0x86, above the 0x7e that this unsigned field can reach.
    arelent jump6 = reloc(arm(52), 10, 0x80);
    EXPECT_EQ(obx_perform_relocation(abx, &jump6, data, &sec, nullptr, nullptr), obx_reloc_overflow);
  }
}

TEST_F(World, UndefinedSymbols) {
  sym.section = obx_und_section;
  sym.value = 0;
  set_word(0, 0x100);
  arelent strong = reloc(arm(2), 0, 4);
  // The status reports the missing symbol, yet the field is still patched, with zero for the
  // symbol: 0x100 + 4 = 0x104.
  EXPECT_EQ(obx_perform_relocation(abx, &strong, data, &sec, nullptr, nullptr), obx_reloc_undefined);
  EXPECT_EQ(word(0), 0x104u);
  // The weak flag replaces the global one; an undefined weak symbol counts as zero and is no
  // error.
  sym.flags = OBX_SYM_WEAK;
  set_word(4, 0);
  arelent weak = reloc(arm(2), 4);
  EXPECT_EQ(obx_perform_relocation(abx, &weak, data, &sec, nullptr, nullptr), obx_reloc_ok);
  EXPECT_EQ(word(4), 0u);
}

TEST_F(World, ANegativeSizeCodeStoresTheNegatedValue) {
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec}) {
    use(vector);
    arelent r = reloc(&negated, 4, 4);
    EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), obx_reloc_ok);
    // The sum is 0x9010 + 4 = 0x9014, and the field takes its two's complement.
    EXPECT_EQ(word(4), 0u - 0x9014u) << vector->name;
  }
}

reloc_howto_type rel32_without_offset() {
  reloc_howto_type h = *arm(3);
  // Without this flag the engine subtracts the section's address but not the offset within it: at
  // address 8 the result is 0x9010 - 0x8000 = 0x1010 instead of 0x1008.
  h.pcrel_offset = FALSE;
  return h;
}
const reloc_howto_type rel32_no_offset = rel32_without_offset();

TEST_F(World, APcRelativeKindWithoutPcrelOffsetLeavesThePlacesOffset) {
  arelent r = reloc(&rel32_no_offset, 8);
  EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), obx_reloc_ok);
  EXPECT_EQ(word(8), 0x1010u);
}

// Stands in for a kind's own handler. It leaves a mark in the data, a message and a status that
// the generic path would not give here, so that each can be checked by itself.
obx_reloc_status_type finish_it(obx *, arelent *, asymbol *, void *data, asection *, obx *, char **message) {
  static_cast<obx_byte *>(data)[0] = 0xaa;
  *message = const_cast<char *>("done here");
  return obx_reloc_dangerous;
}

reloc_howto_type finishing() {
  reloc_howto_type h = *arm(2);
  h.special_function = finish_it;
  return h;
}
const reloc_howto_type finishing_kind = finishing();

TEST_F(World, ASpecialFunctionsAnswerIsFinal) {
  arelent r = reloc(&finishing_kind, 4, 7);
  char *message = nullptr;
  EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, &message), obx_reloc_dangerous);
  EXPECT_STREQ(message, "done here");
  EXPECT_EQ(data[0], 0xaa);
  // The generic work is skipped after such an answer: the field at 4 stays zero and the addend
  // stays 7.
  EXPECT_EQ(word(4), 0u);
  EXPECT_EQ(r.addend, 7u);
}

TEST_F(World, RelocatableOutputMovesThePlaceAndKeepsTheAddendInTheRelocation) {
  // A non-null output descriptor is what asks for relocatable output; the input descriptor serves
  // as well as another.
  obx *output = abx;
  sec.output_offset = 0x20;
  // Not partial in place: the generic special function moves the place only.
  arelent abs32 = reloc(arm(2), 4, 8);
  EXPECT_EQ(obx_perform_relocation(abx, &abs32, data, &sec, output, nullptr), obx_reloc_ok);
  EXPECT_EQ(abs32.address, 0x24u);
  EXPECT_EQ(abs32.addend, 8u);
  EXPECT_EQ(word(4), 0u);

  // Against a section symbol the generic work runs: the addend takes the value.
  sym.flags = OBX_SYM_SECTION;
  sym.value = 0;
  // The symbol's value and its section's output offset are both zero, so the addend comes out as 8
  // again.
  arelent section_relative = reloc(arm(2), 4, 8);
  EXPECT_EQ(obx_perform_relocation(abx, &section_relative, data, &sec, output, nullptr), obx_reloc_ok);
  EXPECT_EQ(section_relative.address, 0x24u);
  EXPECT_EQ(section_relative.addend, 8u);
  EXPECT_EQ(word(4), 0u);

  // Partial in place with an addend: the field and the addend both get the value.
  set_word(8, 0x1);
  // The value is 0x9000 + 4 = 0x9004; the entry takes it as its new addend and the field adds it
  // to the 1 already there.
  arelent partial = reloc(arm(24), 8, 4);
  EXPECT_EQ(obx_perform_relocation(abx, &partial, data, &sec, output, nullptr), obx_reloc_ok);
  EXPECT_EQ(partial.address, 0x28u);
  EXPECT_EQ(partial.addend, 0x9004u);
  EXPECT_EQ(word(8), 0x9005u);

  // An absolute symbol only moves the place.
  sym.section = obx_abs_section;
  set_word(12, 0x55);
  arelent absolute = reloc(arm(2), 12, 3);
  EXPECT_EQ(obx_perform_relocation(abx, &absolute, data, &sec, output, nullptr), obx_reloc_ok);
  EXPECT_EQ(absolute.address, 0x2cu);
  EXPECT_EQ(absolute.addend, 3u);
  EXPECT_EQ(word(12), 0x55u);
}

TEST_F(World, AFieldRunningPastTheSectionIsOutOfRangeAndUntouched) {
  // A pattern other than zero, so that a stray write into the last word would show.
  set_word(12, 0x11111111);
  struct range_case {
    unsigned type;
    obx_size_type address;
    obx_reloc_status_type status;
  };
  // Types 2, 5 and 8 cover four, two and one bytes; 0, 13 and 100 cover none and may stand at 16,
  // but not at 17. An overflow in this table means that the range check passed and the value
  // 0x9010 did not fit.
  const range_case cases[] = {
      {2, 12, obx_reloc_ok},          {2, 13, obx_reloc_outofrange}, {2, 16, obx_reloc_outofrange},
      {2, 17, obx_reloc_outofrange},  {5, 14, obx_reloc_ok},         {5, 15, obx_reloc_outofrange},
      {8, 15, obx_reloc_overflow},        {8, 16, obx_reloc_outofrange}, {0, 16, obx_reloc_ok},
      {13, 16, obx_reloc_overflow},   {100, 16, obx_reloc_ok},       {0, 17, obx_reloc_outofrange},
  };
  for (const range_case &c : cases) {
    // The snapshot is put back after each case, so a successful patch does not leak into the next
    // one.
    obx_byte before[16];
    std::memcpy(before, data, sizeof data);
    arelent r = reloc(arm(c.type), c.address, 0);
    EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), c.status)
        << arm(c.type)->name << " at " << c.address;
    // Just a range refusal promises untouched data; an overflow may have written its field
    // already.
    if (c.status == obx_reloc_outofrange) {
      EXPECT_EQ(std::memcmp(before, data, sizeof data), 0) << arm(c.type)->name << " at " << c.address;
      EXPECT_EQ(r.address, c.address);
    }
    std::memcpy(data, before, sizeof data);
  }
}

TEST_F(World, ARelocationWithoutAKindIsNotSupported) {
  set_word(0, 0x1234);
  arelent r = reloc(nullptr, 0, 5);
  EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), obx_reloc_notsupported);
  // Both appliers refuse an entry without a kind before they change the data, the address or the
  // addend.
  EXPECT_EQ(obx_install_relocation(abx, &r, data, 0, &sec, nullptr), obx_reloc_notsupported);
  EXPECT_EQ(word(0), 0x1234u);
  EXPECT_EQ(r.address, 0u);
  EXPECT_EQ(r.addend, 5u);
  // An absolute symbol in a relocatable link needs no kind.
  sym.section = obx_abs_section;
  sec.output_offset = 8;
  // The absolute symbol is dealt with before the kind is looked at, so the null kind does no harm
  // and the address becomes 0 + 8.
  EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, abx, nullptr), obx_reloc_ok);
  EXPECT_EQ(r.address, 8u);
}

// ---------------------------------------------------------------- obx_install_relocation

reloc_howto_type without_special_function(const reloc_howto_type *howto) {
  // With no special function the engine's own arithmetic runs, which is what the install test
  // wants to see.
  reloc_howto_type h = *howto;
  h.special_function = nullptr;
  return h;
}
const reloc_howto_type plain_partial = without_special_function(arm(24));

TEST_F(World, InstallingWritesRelativeToTheDataStart) {
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec}) {
    use(vector);
    sec.output_offset = 0x10;
    // The data start stands for section offset 4.
    arelent partial = reloc(&plain_partial, 8, 4);
    // Section offset 8 with a data start of 4 is byte 4 of the buffer, so the field is prepared
    // there: 1 + 0x9010 + 4 = 0x9015.
    set_word(4, 1);
    EXPECT_EQ(obx_install_relocation(abx, &partial, data, 4, &sec, nullptr), obx_reloc_ok);
    EXPECT_EQ(word(4), 0x9015u) << vector->name;
    // The entry's address is counted in the output section, 8 + 0x10, and has nothing to do with
    // the data start.
    EXPECT_EQ(partial.address, 0x18u);
    EXPECT_EQ(partial.addend, 0x9014u);

    // The generic special function, given the descriptor as output, only
    // moves the place of a kind that is not partial in place.
    set_word(8, 0);
    arelent abs32 = reloc(arm(2), 12, 4);
    EXPECT_EQ(obx_install_relocation(abx, &abs32, data, 4, &sec, nullptr), obx_reloc_ok);
    EXPECT_EQ(abs32.address, 0x1cu);
    EXPECT_EQ(abs32.addend, 4u);
    // Byte 8 is where address 12 would have been written.
    EXPECT_EQ(word(8), 0u);

    // Range is measured from the section's start.
    arelent late = reloc(&plain_partial, 13, 0);
    // 13 + 4 passes the section's 16 bytes, although 13 - 4 would lie well within the buffer.
    EXPECT_EQ(obx_install_relocation(abx, &late, data, 4, &sec, nullptr), obx_reloc_outofrange);
    EXPECT_EQ(late.address, 13u);
    arelent last = reloc(&plain_partial, 12, 0);
    // The pointer and the data start move together, so the last word of the section is still
    // reached.
    EXPECT_EQ(obx_install_relocation(abx, &last, data + 12, 12, &sec, nullptr), obx_reloc_ok);
    EXPECT_EQ(word(12), 0x9010u);

    // Any absolute symbol only moves the place.
    sym.section = obx_abs_section;
    arelent absolute = reloc(arm(24), 0, 9);
    EXPECT_EQ(obx_install_relocation(abx, &absolute, data, 0, &sec, nullptr), obx_reloc_ok);
    EXPECT_EQ(absolute.address, 0x10u);
    EXPECT_EQ(absolute.addend, 9u);
  }
}

// ---------------------------------------------------------------- internal errors

reloc_howto_type with_size(int size) {
  reloc_howto_type h = *arm(2);
  h.size = size;
  return h;
}

TEST_F(World, InternalErrorsEndTheProcess) {
  const reloc_howto_type size5 = with_size(5);
  const reloc_howto_type size3 = with_size(3);
  const reloc_howto_type size4 = with_size(4);
  // 5 is not among the size codes, so asking for its width is already fatal.
  EXPECT_EXIT(obx_get_reloc_size(&size5), testing::ExitedWithCode(1), "aborting at reloc line 435");
  arelent r = reloc(&size4, 0);
  // Code 4 is eight bytes wide and passes the range check at address 0; the process ends only when
  // the field is to be patched.
  EXPECT_EXIT(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), testing::ExitedWithCode(1),
              "aborting at reloc line 830");
  // _obx_relocate_contents has no way to read a field of no bytes or of eight, and ends the
  // process for both.
  EXPECT_EXIT(_obx_relocate_contents(&size3, abx, 1, data), testing::ExitedWithCode(1),
              "aborting at reloc line 1415");
  EXPECT_EXIT(_obx_relocate_contents(&size4, abx, 1, data), testing::ExitedWithCode(1),
              "aborting at reloc line 1415");
  EXPECT_EXIT(_obx_clear_contents(&size3, abx, data), testing::ExitedWithCode(1), "aborting at reloc line 1560");
  // 7 is cast in as a value outside the known overflow checks.
  EXPECT_EXIT(obx_check_overflow(static_cast<complain_overflow>(7), 8, 0, 32, 1), testing::ExitedWithCode(1),
              "aborting at reloc line 530");
  reloc_howto_type strange = *arm(2);
  strange.complain_on_overflow = static_cast<complain_overflow>(7);
  EXPECT_EXIT(_obx_relocate_contents(&strange, abx, 1, data), testing::ExitedWithCode(1),
              "aborting at reloc line 1507");
}

TEST_F(World, AnotherSizeCodeIsOther) {
  // Code 8 is sixteen bytes wide and fills the section exactly, so the range check lets it through
  // and the engine answers with a status instead of ending the process.
  const reloc_howto_type size8 = with_size(8);
  arelent r = reloc(&size8, 0);
  EXPECT_EQ(obx_perform_relocation(abx, &r, data, &sec, nullptr, nullptr), obx_reloc_other);
  reloc_howto_type partial = without_special_function(arm(24));
  // -1 has a width, two bytes, but the appliers have no store for it.
  partial.size = -1;
  arelent installed = reloc(&partial, 0);
  EXPECT_EQ(obx_install_relocation(abx, &installed, data, 0, &sec, nullptr), obx_reloc_other);
}

// ---------------------------------------------------------------- lookups and names

TEST(RelocLookup, ArmKindsByTypeCodeAndName) {
  // Types in the gaps between the table's ranges answer null.
  for (unsigned type : {112u, 128u, 200u, 251u, 256u})
    EXPECT_EQ(elf32_arm_howto_from_type(type), nullptr) << type;
  // These types lie inside a range but have no kind of their own: the entry is not null, its name
  // is, so a caller has to look at both.
  for (unsigned type : {90u, 93u, 99u}) {
    ASSERT_NE(elf32_arm_howto_from_type(type), nullptr);
    EXPECT_EQ(elf32_arm_howto_from_type(type)->name, nullptr);
    EXPECT_EQ(elf32_arm_howto_from_type(type)->special_function, nullptr);
  }
  EXPECT_STREQ(elf32_arm_howto_from_type(255)->name, "R_ARM_RBASE");
  EXPECT_EQ(elf32_arm_howto_from_type(255)->type, 255u);
  EXPECT_STREQ(elf32_arm_howto_from_type(R_ARM_BASE_PREL)->name, "R_ARM_GOTPC");
  // The constant and the entry's name differ here, which is why a search for "R_ARM_SBREL31" finds
  // nothing further down.
  EXPECT_STREQ(elf32_arm_howto_from_type(R_ARM_SBREL31)->name, "R_ARM_ROSEGREL32");
  EXPECT_EQ(elf32_arm_howto_from_type(R_ARM_ZYX_VTENTRY)->special_function, _obx_elf_rel_vtable_reloc_fn);
  // The first range is indexed by the type itself, so an entry out of its place would give wrong
  // relocations without any error.
  for (unsigned type = 0; type < 112; ++type) {
    if (elf32_arm_howto_from_type(type)->name != nullptr) {
      EXPECT_EQ(elf32_arm_howto_from_type(type)->type, type);
    }
  }

  obx *abx = _obx_new_obx();
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec, &obx_elf32_littlearm_vxworks_vec,
                                   &obx_elf32_bigarm_vxworks_vec, &obx_elf32_littlearm_symbian_vec,
                                   &obx_elf32_bigarm_symbian_vec}) {
    abx->xvec = vector;
    // Case does not matter, and the answer is the table's own entry, so comparing pointers is
    // enough.
    EXPECT_EQ(obx_reloc_name_lookup(abx, "r_arm_abs32"), arm(2)) << vector->name;
    EXPECT_EQ(obx_reloc_name_lookup(abx, "R_ARM_SBREL31"), nullptr);
    EXPECT_EQ(obx_reloc_name_lookup(abx, "R_ARM_RPC24"), elf32_arm_howto_from_type(254));
    // A name has to match in full; the beginning of "R_ARM_ABS32" is not enough.
    EXPECT_EQ(obx_reloc_name_lookup(abx, "R_ARM_ABS3"), nullptr);
    EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_ARM_ROSEGREL32), arm(39));
    EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_ARM_SBREL32), arm(9));
    EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_ARM_PLT32), arm(27));
    EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_32), arm(2));
    // A code without an ARM kind answers null.
    EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_ARM_IMMEDIATE), nullptr);
  }
  _obx_delete_obx(abx);
}

TEST(RelocLookup, TheArmReaderHookTakesTheLowByteOfTheInfo) {
  EXPECT_EQ(elf32_arm_bed.elf_info_to_howto_rel, elf32_arm_info_to_howto);
  EXPECT_EQ(elf32_arm_bed.elf_info_to_howto, nullptr);
  arelent r{};
  Elf_Internal_Rela rel{};
  // The symbol index stands above the low byte, here 5, and must not disturb the type.
  rel.r_info = (5u << 8) | R_ARM_CALL;
  elf32_arm_info_to_howto(nullptr, &r, &rel);
  EXPECT_EQ(r.howto, arm(28));
  rel.r_info = (5u << 8) | 120;
  elf32_arm_info_to_howto(nullptr, &r, &rel);
  // The kind left by the call before is overwritten with null, so an unknown type cannot keep a
  // stale one.
  EXPECT_EQ(r.howto, nullptr);
}

TEST(RelocLookup, GenericVectorsAnswerTheConstructorCodeOnly) {
  obx *abx = _obx_new_obx();
  abx->xvec = &obx_elf32_little_generic_vec;
  testing::internal::CaptureStderr();
  EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_CTOR), &obx_howto_32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The first capture was ended by reading it; a new one is needed, because only one may be active
  // on stderr at a time.
  testing::internal::CaptureStderr();
  // Any code the generic vector does not know would be expected to behave like this one: a message
  // and a null answer, with the process still running.
  EXPECT_EQ(obx_reloc_type_lookup(abx, OBX_RELOC_32), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "OBX: OBX (OBX Object Tools) 1.0 assertion fail reloc:5036\n");
  EXPECT_EQ(obx_reloc_name_lookup(abx, "R_ARM_ABS32"), nullptr);
  _obx_delete_obx(abx);
}

TEST(RelocCodes, NamesOfTheGenericCodes) {
  // The first and last names are markers that bracket the real codes.
  const std::pair<unsigned, const char *> names[] = {
      {0, "@@uninitialized@@"},         {1, "OBX_RELOC_64"},
      {46, "OBX_RELOC_8_FFnn"},         {55, "OBX_RELOC_NONE"},
      {421, "OBX_RELOC_CTOR"},          {422, "OBX_RELOC_ARM_PCREL_BRANCH"},
      {491, "OBX_RELOC_ARM_V4BX"},      {516, "OBX_RELOC_ARM_THUMB_SHIFT"},
      {887, "OBX_RELOC_VTABLE_INHERIT"}, {1131, "OBX_RELOC_RELC"},
      {1202, "@@overflow: OBX_RELOC_UNUSED@@"},
  };
  for (auto [code, name] : names)
    EXPECT_STREQ(obx_get_reloc_code_name(static_cast<obx_reloc_code_real_type>(code)), name) << code;
  // One past the closing marker there is no name, which is why the loop below stops at 1202: a
  // std::string cannot be made from null.
  EXPECT_EQ(obx_get_reloc_code_name(static_cast<obx_reloc_code_real_type>(1203)), nullptr);
  std::set<std::string> distinct;
  for (unsigned code = 0; code <= 1202; ++code)
    distinct.insert(obx_get_reloc_code_name(static_cast<obx_reloc_code_real_type>(code)));
  // Codes 0 to 1202 are 1203 numbers, so a repeated name would make the set smaller.
  EXPECT_EQ(distinct.size(), 1203u);
}

TEST(RelocLinkSteps, RelaxationCollectionAndMergingDoNothing) {
  // Starts as TRUE so that the test can see it cleared; left set, it would ask for another
  // relaxation pass.
  obx_boolean again = TRUE;
  EXPECT_TRUE(obx_generic_relax_section(nullptr, nullptr, nullptr, &again));
  EXPECT_FALSE(again);
  EXPECT_TRUE(obx_generic_gc_sections(nullptr, nullptr));
  EXPECT_TRUE(obx_generic_merge_sections(nullptr, nullptr));
  for (const obx_target *vector : {&srec_vec, &symbolsrec_vec, &binary_vec, &tekhex_vec, &ihex_vec}) {
    EXPECT_EQ(vector->_obx_gc_sections, obx_generic_gc_sections) << vector->name;
    EXPECT_EQ(vector->_obx_merge_sections, obx_generic_merge_sections) << vector->name;
  }
  // The target list ends with a null pointer, so targets added to it are covered without a change
  // here.
  for (const obx_target *const *vector = _obx_target_vector; *vector != nullptr; ++vector)
    EXPECT_EQ((*vector)->_obx_relax_section, obx_generic_relax_section) << (*vector)->name;
}

}  // namespace
