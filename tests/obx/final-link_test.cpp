/*
 * Drives the generic link code against two hand-built descriptors and checks what it leaves in
 * memory, with no output file involved. The output descriptor's target vector sends section writes
 * to a list, and two link callbacks turn their arguments into strings on another list. Both lists
 * and the failure switch are globals, so the fixture resets them before each test. A test then
 * defines symbols, sections or link orders, calls one library function, and compares the symbol
 * array, the relocations, the recorded lists and the error code.
 */
#include <gtest/gtest.h>

#include "genlink.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace obxlib;

// ---------------------------------------------------------------- a recording output vector

struct written_piece {
  std::string section;
  file_ptr offset;
  std::vector<obx_byte> bytes;
};

// These globals are how the hooks below, which receive no fixture pointer, pass results to the
// tests. FinalLink::SetUp clears them.
std::vector<written_piece> written;
std::vector<std::string> reported;
bool empty_symbols_fail = false;

// Copies the bytes, so a test can compare them after the caller's buffer is gone. A call with a
// count of zero would still add a piece, which is why an empty list proves that no write was
// attempted.
obx_boolean record_contents(obx *, asection *section, const void *data, file_ptr offset, obx_size_type count) {
  const auto *bytes = static_cast<const obx_byte *>(data);
  written.push_back({section->name, offset, {bytes, bytes + count}});
  return TRUE;
}

// Stands in for the target's symbol maker, so a test can act out an allocation failure at exactly
// this point. With the switch off it behaves as the generic maker.
asymbol *make_symbol_or_fail(obx *abx) {
  if (empty_symbols_fail) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  return _obx_generic_make_empty_symbol(abx);
}

// A partial-in-place word and a non-partial halfword that overflows past 16 bits.
constexpr reloc_howto_type inplace_word = {
    1, 0, 2, 32, FALSE, 0, complain_overflow_dont, nullptr, "WORD", TRUE, 0xffffffff, 0xffffffff, FALSE,
};
// Checked as an unsigned 16-bit field: 0xffff still fits, while the 0x12345 used below does not
// and reaches on_overflow.
constexpr reloc_howto_type inplace_half = {
    2, 0, 1, 16, FALSE, 0, complain_overflow_unsigned, nullptr, "HALF", TRUE, 0xffff, 0xffff, FALSE,
};
// Not partial in place and with a source mask of 0, so the addend stays in the relocation record
// and the section contents are left alone.
constexpr reloc_howto_type addend_word = {
    3, 0, 2, 32, FALSE, 0, complain_overflow_dont, nullptr, "RELA", FALSE, 0, 0xffffffff, FALSE,
};

// The codes are just keys for picking one of the three kinds above. A code without a case, such as
// OBX_RELOC_64, gives null, which the tests use as the unknown kind.
const reloc_howto_type *test_lookup(obx *, obx_reloc_code_real_type code) {
  switch (code) {
    case OBX_RELOC_32:
      return &inplace_word;
    case OBX_RELOC_16:
      return &inplace_half;
    case OBX_RELOC_CTOR:
      return &addend_word;
    default:
      return nullptr;
  }
}

// Starts as a copy of srec_vec, so the slots not replaced here keep their S-record behaviour,
// including the test for local label names. srec_vec must hold its values by the time this
// initialiser runs.
const obx_target recording_vec = [] {
  obx_target t = srec_vec;
  t.name = "recording";
  t._obx_set_section_contents = record_contents;
  t._obx_make_empty_symbol = make_symbol_or_fail;
  t.reloc_type_lookup = test_lookup;
  return t;
}();

// Writes "-" for a null pointer and "?" for one that is set, so the expected strings also pin down
// which arguments the linker leaves null. The TRUE returned here does not rescue the order: the
// tests still expect it to fail.
obx_boolean on_unattached(obx_link_info *, const char *name, obx *abx, asection *sec, obx_vma address) {
  reported.push_back("unattached " + std::string(name) + (abx == nullptr ? " -" : " ?") +
                     (sec == nullptr ? " -" : " ?") + " " + std::to_string(address));
  return TRUE;
}

// Numbers are printed in decimal, so an addend of 0x12345 appears as 74565. Returning FALSE
// refuses the overflow, and the relocation order must then fail.
obx_boolean on_overflow(obx_link_info *, obx_link_hash_entry *h, const char *name, const char *reloc_name,
                        obx_vma addend, obx *abx, asection *sec, obx_vma address) {
  reported.push_back("overflow " + std::string(h == nullptr ? "-" : "?") + " " + name + " " + reloc_name + " " +
                     std::to_string(addend) + (abx == nullptr ? " -" : " ?") + (sec == nullptr ? " -" : " ?") +
                     " " + std::to_string(address));
  return FALSE;
}

// The remaining members stay value-initialised. A test whose link reaches another callback has to
// set it here first.
constexpr obx_link_callbacks callbacks = [] {
  obx_link_callbacks c{};
  c.unattached_reloc = on_unattached;
  c.reloc_overflow = on_overflow;
  return c;
}();

class FinalLink : public testing::Test {
protected:
  // The output descriptor must exist before the hash table, which is created from it. info itself
  // needs no reset, since googletest builds a new fixture object for each test and its initialiser
  // zeroes the options.
  void SetUp() override {
    written.clear();
    reported.clear();
    empty_symbols_fail = false;
    output = descriptor("out", &recording_vec);
    input = descriptor("in.o", &srec_vec);
    info.callbacks = &callbacks;
    info.output_obx = output;
    info.hash = _obx_generic_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }
  // Releases the table before the descriptor it was created from.
  void TearDown() override {
    _obx_generic_link_hash_table_free(info.hash);
    _obx_delete_obx(output);
    _obx_delete_obx(input);
  }
  // Fills in by hand the fields that opening a file would set. The name pointer is stored as it
  // is, so it must outlive the descriptor; SetUp passes literals.
  static obx *descriptor(const char *name, const obx_target *vector) {
    obx *abx = _obx_new_obx();
    abx->filename = name;
    abx->xvec = vector;
    abx->format = obx_object;
    abx->direction = write_direction;
    return abx;
  }
  // An output section names itself as its output section, so code that goes through output_section
  // ends up at the same place for both kinds of section. The size of 0x20 leaves room for the
  // four-byte relocations placed at offsets 8 and 12.
  asection *output_section(const char *name, obx_vma vma, flagword flags = OBX_SECT_HAS_CONTENTS) {
    asection *s = obx_make_section_anyway(output, name);
    s->flags = flags;
    s->vma = s->lma = vma;
    s->size = 0x20;
    s->output_section = s;
    return s;
  }
  // Enters a global symbol as reading the input file would, and returns its table entry. The cast
  // is right because SetUp made the table with the generic constructor, whose entries are of this
  // larger type.
  generic_link_hash_entry *define(const char *name, asection *section, obx_vma value) {
    obx_link_hash_entry *h = nullptr;
    EXPECT_TRUE(_obx_generic_link_add_one_symbol(&info, input, name, OBX_SYM_GLOBAL, section, value, nullptr,
                                                 FALSE, FALSE, &h));
    return reinterpret_cast<generic_link_hash_entry *>(h);
  }
  // Appends an order to the section's list and attaches a zeroed relocation record. The caller
  // still has to set u.section or u.name in that record, whichever the order type calls for,
  // before handing the order to the linker.
  obx_link_order *reloc_order(asection *o, obx_link_order_type type, obx_reloc_code_real_type code,
                              obx_vma offset, obx_vma addend) {
    obx_link_order *order = obx_new_link_order(output, o);
    auto *r = static_cast<obx_link_order_reloc *>(obx_zalloc(output, sizeof(obx_link_order_reloc)));
    order->type = type;
    order->offset = offset;
    order->u.reloc.p = r;
    r->reloc = code;
    r->addend = addend;
    return order;
  }

  obx *output = nullptr;
  obx *input = nullptr;
  obx_link_info info{};
};

// ---------------------------------------------------------------- the output symbol array

TEST_F(FinalLink, TheSymbolArrayGrowsFrom124ByDoublingAndEndsWithAnUncountedNull) {
  // The capacity lives with the caller and not in the descriptor, so the same variable must
  // accompany the array through every call.
  std::size_t capacity = 0;
  asymbol symbol{};
  for (int i = 0; i < 124; ++i)
    ASSERT_TRUE(generic_add_output_symbol(output, &capacity, &symbol));
  EXPECT_EQ(capacity, 124u);
  // The 125th symbol finds the array full, and the capacity doubles from 124 to 248.
  ASSERT_TRUE(generic_add_output_symbol(output, &capacity, &symbol));
  EXPECT_EQ(capacity, 248u);
  // A null symbol is stored in the next free slot, index 125, but symcount stays at 125. That lets
  // a reader stop either at the count or at the null.
  ASSERT_TRUE(generic_add_output_symbol(output, &capacity, nullptr));
  EXPECT_EQ(output->symcount, 125u);
  EXPECT_EQ(output->outsymbols[124], &symbol);
  EXPECT_EQ(output->outsymbols[125], nullptr);
}

// Even with nothing to write, the array must be allocated, so that code walking it up to the null
// finds one.
TEST_F(FinalLink, ALinkWithoutSymbolsEndsItsArrayWithOneEmptySlot) {
  ASSERT_TRUE(_obx_generic_final_link(output, &info));
  EXPECT_EQ(output->symcount, 0u);
  ASSERT_NE(output->outsymbols, nullptr);
  EXPECT_EQ(output->outsymbols[0], nullptr);
}

TEST_F(FinalLink, GlobalSymbolsOfTheTableAreWrittenOnceWithTheirLinkResult) {
  asection *text = obx_make_section(input, ".text");
  define("start", text, 0x10);
  // Passing TRUE makes the lookup create the entry, and the type is then set by hand, as if an
  // input had referred to the symbol without defining it.
  obx_link_hash_entry *u = obx_link_hash_lookup(info.hash, "missing", TRUE, FALSE, FALSE);
  u->type = obx_link_hash_undefined;
  ASSERT_TRUE(_obx_generic_final_link(output, &info));
  ASSERT_EQ(output->symcount, 2u);
  // Symbols are told apart by name because the order in which the table is walked is not part of
  // what is tested.
  for (unsigned i = 0; i < 2; ++i) {
    const asymbol *s = output->outsymbols[i];
    EXPECT_NE(s->flags & OBX_SYM_GLOBAL, 0u);
    if (std::strcmp(s->name, "start") == 0) {
      EXPECT_EQ(s->section, text);
      EXPECT_EQ(s->value, 0x10u);
    } else {
      EXPECT_STREQ(s->name, "missing");
      EXPECT_EQ(s->section, obx_und_section);
    }
  }
}

// Without the failure flag the walk only stopped, and the link answered
// success with a symbol table cut short.
TEST_F(FinalLink, AGlobalSymbolThatCannotBeMadeFailsTheLink) {
  define("start", obx_make_section(input, ".text"), 0);
  // Switched on after the symbol is in the table, so the failure can strike only during the link
  // itself.
  empty_symbols_fail = true;
  // Clears an older error, so the code checked below must come from this link.
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(_obx_generic_final_link(output, &info));
  EXPECT_EQ(obx_get_error(), obx_error_no_memory);
}

// The written mark means that the entry has been dealt with, not that it was output. Here symcount
// stays at 0 while the mark is set.
TEST_F(FinalLink, StrippedGlobalsAreMarkedWrittenButLeftOut) {
  define("start", obx_make_section(input, ".text"), 0);
  info.strip = strip_all;
  ASSERT_TRUE(_obx_generic_final_link(output, &info));
  EXPECT_EQ(output->symcount, 0u);
  auto *h = reinterpret_cast<generic_link_hash_entry *>(obx_link_hash_lookup(info.hash, "start", FALSE, FALSE, FALSE));
  EXPECT_TRUE(h->written);
}

// ---------------------------------------------------------------- input symbols

TEST_F(FinalLink, AnInputSymbolNoRuleCoversIsPassedOver) {
  asection *data = obx_make_section(input, ".data");
  data->output_section = output_section(".data", 0);
  // As an ELF symbol of a binding other than local, global or weak reads.
  asymbol *odd = _obx_generic_make_empty_symbol(input);
  odd->name = "unique";
  odd->section = data;
  // Carries neither the local, the global nor the weak flag. Such a symbol must be skipped without
  // failing the link, and the local one after it must still be output.
  odd->flags = OBX_SYM_OBJECT;
  asymbol *local = _obx_generic_make_empty_symbol(input);
  local->name = "local";
  local->section = data;
  local->flags = OBX_SYM_LOCAL;
  asymbol *symbols[] = {odd, local, nullptr};
  input->outsymbols = symbols;
  // The count leaves out the closing null of the array.
  input->symcount = 2;
  std::size_t capacity = 0;
  ASSERT_TRUE(_obx_generic_link_output_symbols(output, input, &info, &capacity));
  ASSERT_EQ(output->symcount, 1u);
  EXPECT_STREQ(output->outsymbols[0]->name, "local");
}

// One ordinary local and one local label go through each discard mode. discard_l drops just the
// label, giving 1. discard_sec_merge drops neither, because this .data section was never marked as
// mergeable.
TEST_F(FinalLink, LocalSymbolsFollowTheDiscardMode) {
  asection *data = obx_make_section(input, ".data");
  data->output_section = output_section(".data", 0);
  auto local = [&](const char *name) {
    asymbol *s = _obx_generic_make_empty_symbol(input);
    s->name = name;
    s->section = data;
    s->flags = OBX_SYM_LOCAL;
    return s;
  };
  asymbol *plain = local("plain");
  asymbol *label = local(".L1");
  asymbol *symbols[] = {plain, label, nullptr};
  input->outsymbols = symbols;
  input->symcount = 2;
  // srec_vec's local labels are the generic ones: ".L" names.
  struct Case {
    obx_link_discard discard;
    unsigned count;
  };
  for (Case c : {Case{discard_none, 2}, Case{discard_l, 1}, Case{discard_all, 0}, Case{discard_sec_merge, 2}}) {
    info.discard = c.discard;
    // The count, the capacity and the array are reset together. A capacity left over from the
    // previous case would claim room in an array that is now null.
    output->symcount = 0;
    std::size_t capacity = 0;
    output->outsymbols = nullptr;
    ASSERT_TRUE(_obx_generic_link_output_symbols(output, input, &info, &capacity));
    EXPECT_EQ(output->symcount, c.count) << c.discard;
  }
}

// ---------------------------------------------------------------- link orders

TEST_F(FinalLink, AShortPatternIsRepeatedAndCutToTheSize) {
  asection *o = output_section(".data", 0);
  obx_byte pattern[] = {1, 2, 3, 4};
  obx_byte one[] = {0xAA};
  obx_byte whole[] = {9, 8, 7};
  struct Case {
    obx_byte *contents;
    // 0 means that contents already holds the full size bytes and nothing is repeated.
    unsigned pattern_size;
    obx_size_type size;
    std::vector<obx_byte> bytes;
  };
  // Four bytes filling ten give two whole copies and then 1, 2. Four bytes filling three are cut
  // to 1, 2, 3.
  const Case cases[] = {
      {pattern, 4, 10, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
      {one, 1, 3, {0xAA, 0xAA, 0xAA}},
      {whole, 0, 3, {9, 8, 7}},
      {pattern, 4, 3, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    written.clear();
    obx_link_order order{};
    order.type = obx_data_link_order;
    order.offset = 6;
    order.size = c.size;
    order.u.data.contents = c.contents;
    order.u.data.size = c.pattern_size;
    ASSERT_TRUE(_obx_default_link_order(output, &info, o, &order));
    // The fill must arrive as a single write, however many times the pattern was repeated.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].offset, 6);
    EXPECT_EQ(written[0].bytes, c.bytes);
  }
  // A size of zero has to succeed without a write, even though contents is null here.
  obx_link_order empty{};
  empty.type = obx_data_link_order;
  written.clear();
  EXPECT_TRUE(_obx_default_link_order(output, &info, o, &empty));
  EXPECT_TRUE(written.empty());
}

// The new input section has size 0, so the order must succeed before section contents or symbols
// are needed.
TEST_F(FinalLink, AnIndirectOrderOfAnEmptySectionWritesNothing) {
  asection *o = output_section(".text", 0);
  asection *s = obx_make_section(input, ".text");
  s->output_section = o;
  obx_link_order order{};
  order.type = obx_indirect_link_order;
  order.u.indirect.section = s;
  EXPECT_TRUE(_obx_default_link_order(output, &info, o, &order));
  EXPECT_TRUE(written.empty());
}

TEST_F(FinalLink, ARelocatableLinkWithoutOutputRelocationsRefusesAnInputWithThem) {
  asection *o = output_section(".text", 0);
  asection *s = obx_make_section(input, ".text");
  s->output_section = o;
  s->size = 4;
  // The count alone claims a relocation. Together with o->orelocation, which is still null, and a
  // relocatable link, this is the combination that must be refused.
  s->reloc_count = 1;
  obx_link_order order{};
  order.type = obx_indirect_link_order;
  order.size = 4;
  order.u.indirect.section = s;
  info.relocatable = 1;
  // The refusal is also printed to stderr, naming the input's target and then the output's, so the
  // text is captured for comparison.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_obx_default_link_order(output, &info, o, &order));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OBX: Attempt to do relocatable link with srec input and recording output\n");
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

// The handler has to stop on the order type before it touches its other arguments, which are all
// null here. EXPECT_DEATH runs each call in a child process, so the loop goes on to the second
// type.
TEST(FinalLinkDeathTest, OrdersOtherThanIndirectAndDataStopTheDefaultHandler) {
  for (obx_link_order_type type : {obx_undefined_link_order, obx_section_reloc_link_order}) {
    obx_link_order order{};
    order.type = type;
    EXPECT_DEATH(_obx_default_link_order(nullptr, nullptr, nullptr, &order), "internal error");
  }
}

TEST_F(FinalLink, RelocOrdersAddRelocationsWithTheAddendInTheContentsForPartialInPlaceKinds) {
  info.relocatable = 1;
  asection *o = output_section(".data", 0);
  asection *text = output_section(".text", 0);
  asymbol text_symbol{};
  asymbol *text_symbol_ptr = &text_symbol;
  // A relocation refers to its symbol through a pointer to a pointer. The section relocation must
  // reuse this very slot, which is compared below.
  text->symbol_ptr_ptr = &text_symbol_ptr;
  generic_link_hash_entry *h = define("g", obx_make_section(input, ".data"), 4);
  // Set by hand in place of an earlier symbol pass. Without the mark, the order for "g" would be
  // reported as unattached.
  h->written = TRUE;
  reloc_order(o, obx_section_reloc_link_order, OBX_RELOC_32, 8, 0x1234)->u.reloc.p->u.section = text;
  reloc_order(o, obx_symbol_reloc_link_order, OBX_RELOC_CTOR, 12, 0x55)->u.reloc.p->u.name = "g";
  // The array needs one slot per order before the loop starts, since each successful order stores
  // its relocation at index reloc_count.
  o->orelocation = static_cast<arelent **>(obx_zalloc(output, 2 * sizeof(arelent *)));

  for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
    ASSERT_TRUE(_obx_generic_reloc_link_order(output, &info, o, p));
  ASSERT_EQ(o->reloc_count, 2u);
  const arelent *section_reloc = o->orelocation[0];
  EXPECT_EQ(section_reloc->address, 8u);
  EXPECT_EQ(section_reloc->howto, &inplace_word);
  EXPECT_EQ(section_reloc->sym_ptr_ptr, text->symbol_ptr_ptr);
  // The addend is 0 because its 0x1234 went into the contents: the single recorded write at offset
  // 8 holds it big-endian, as 00 00 12 34. The other kind keeps its 0x55 in the record and writes
  // nothing.
  EXPECT_EQ(section_reloc->addend, 0u);
  const arelent *symbol_reloc = o->orelocation[1];
  EXPECT_EQ(symbol_reloc->address, 12u);
  EXPECT_EQ(symbol_reloc->sym_ptr_ptr, &h->sym);
  EXPECT_EQ(symbol_reloc->addend, 0x55u);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].offset, 8);
  EXPECT_EQ(written[0].bytes, (std::vector<obx_byte>{0x00, 0x00, 0x12, 0x34}));
}

TEST_F(FinalLink, RelocOrdersFailOnAnUnknownKindASymbolNotWrittenAndAnOverflowRefused) {
  info.relocatable = 1;
  asection *o = output_section(".data", 0);
  o->orelocation = static_cast<arelent **>(obx_zalloc(output, 4 * sizeof(arelent *)));
  generic_link_hash_entry *h = define("unwritten", obx_make_section(input, ".data"), 0);
  ASSERT_FALSE(h->written);

  // The lookup has no kind for this code, so the order fails with a bad value. It never reaches
  // the unattached callback, as the list compared further down shows.
  obx_link_order *unknown = reloc_order(o, obx_symbol_reloc_link_order, OBX_RELOC_64, 0, 0);
  unknown->u.reloc.p->u.name = "unwritten";
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(_obx_generic_reloc_link_order(output, &info, o, unknown));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);

  // One name is missing from the table, while the other is there but was not output. Both count as
  // unattached, because a relocation needs a symbol that is present in the output.
  for (const char *name : {"nowhere", "unwritten"}) {
    obx_link_order *order = reloc_order(o, obx_symbol_reloc_link_order, OBX_RELOC_CTOR, 0, 0);
    order->u.reloc.p->u.name = name;
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(_obx_generic_reloc_link_order(output, &info, o, order));
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"unattached nowhere - - 0", "unattached unwritten - - 0"}));

  reported.clear();
  // 0x12345 is 74565, above the 65535 that 16 bits can hold. The callback is given the section's
  // name and a null hash entry, and the address it reports is 0 although the order lies at offset
  // 2.
  obx_link_order *wide = reloc_order(o, obx_section_reloc_link_order, OBX_RELOC_16, 2, 0x12345);
  wide->u.reloc.p->u.section = o;
  o->symbol_ptr_ptr = nullptr;
  EXPECT_FALSE(_obx_generic_reloc_link_order(output, &info, o, wide));
  EXPECT_EQ(reported, (std::vector<std::string>{"overflow - .data HALF 74565 - - 0"}));
  // Failed orders must not advance the count, or the array would be taken to hold relocations that
  // were never completed.
  EXPECT_EQ(o->reloc_count, 0u);
}

// ---------------------------------------------------------------- symbols of excluded sections

struct ExcludedCase {
  const char *what;
  flagword preceding;  // 0: none
  flagword removed;
  flagword following;  // 0: none
  const char *section;
  obx_vma value;
};

class ExcludedSections : public FinalLink, public testing::WithParamInterface<ExcludedCase> {};

constexpr flagword kept_data = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_DATA | OBX_SECT_HAS_CONTENTS;
constexpr flagword kept_code = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_CODE | OBX_SECT_READ_ONLY |
                               OBX_SECT_HAS_CONTENTS;
constexpr flagword kept_rodata = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_DATA | OBX_SECT_READ_ONLY |
                                 OBX_SECT_HAS_CONTENTS;
constexpr flagword unallocated = OBX_SECT_HAS_CONTENTS;

// The symbol's address is 0x1000 + 4 + 4 = 0x1008, and moving it must preserve that address.
// Relative to "before" at 0x800 the value is 0x808. Relative to "after" at 0x2000 it is negative
// and wraps to 0xFFFFF008.
TEST_P(ExcludedSections, MoveTheirSymbolsToTheNearestFittingKeptSection) {
  const ExcludedCase &c = GetParam();
  if (c.preceding != 0)
    output_section("before", 0x800, c.preceding);
  asection *removed = output_section("removed", 0x1000, c.removed | OBX_SECT_EXCLUDE);
  if (c.following != 0)
    output_section("after", 0x2000, c.following);
  asection *in = obx_make_section(input, ".data");
  in->output_section = removed;
  in->output_offset = 4;
  generic_link_hash_entry *h = define("sym", in, 4);
  generic_link_hash_entry *kept = define("kept", obx_make_section(input, ".other"), 4);
  // This section has the exclude flag but stays in the output's list. It must neither lose its own
  // symbol nor be chosen as the new home of "sym", although it can be the next section after the
  // removed one.
  kept->root.u.def.section->output_section = output_section("other", 0x3000, kept_data | OBX_SECT_EXCLUDE);

  // Unlinks the section from the output's list by hand. Its own prev and next are left as they
  // were, so its former neighbours can still be found from it.
  if (removed->prev != nullptr)
    removed->prev->next = removed->next;
  else
    output->sections = removed->next;
  if (removed->next != nullptr)
    removed->next->prev = removed->prev;
  else
    output->section_last = removed->prev;

  _obx_fix_excluded_sec_syms(output, &info);
  EXPECT_STREQ(h->root.u.def.section->name, c.section);
  EXPECT_EQ(h->root.u.def.value, c.value);
  // An excluded section still in the list keeps its symbols.
  EXPECT_STREQ(kept->root.u.def.section->name, ".other");
  EXPECT_EQ(kept->root.u.def.value, 4u);
}

// With two neighbours, the one that shares the removed section's allocation, code and read-only
// flags wins. If both match, the preceding one is taken, as 0x1008 lies below 0x2000. With a
// single neighbour the flags no longer decide: nothing_after moves a data symbol into code.
INSTANTIATE_TEST_SUITE_P(
    Choices, ExcludedSections,
    testing::Values(ExcludedCase{"same_flags_below_the_following", kept_data, kept_data, kept_data, "before", 0x808},
                    ExcludedCase{"code_before_data", kept_code, kept_data, kept_data, "after", 0xFFFFF008},
                    ExcludedCase{"read_only_differs", kept_data, kept_data, kept_rodata, "before", 0x808},
                    ExcludedCase{"allocation_differs", unallocated, kept_data, kept_data, "after", 0xFFFFF008},
                    ExcludedCase{"allocation_differs_other_way", kept_data, kept_data, unallocated, "before", 0x808},
                    ExcludedCase{"nothing_before", 0, kept_data, kept_data, "after", 0xFFFFF008},
                    ExcludedCase{"nothing_after", kept_code, kept_data, 0, "before", 0x808}),
    [](const testing::TestParamInfo<ExcludedCase> &info) { return std::string(info.param.what); });

TEST_F(FinalLink, ASymbolOfTheOnlyExcludedSectionBecomesAbsolute) {
  asection *removed = output_section("removed", 0x1000, kept_data | OBX_SECT_EXCLUDE);
  asection *in = obx_make_section(input, ".data");
  in->output_section = removed;
  in->output_offset = 4;
  generic_link_hash_entry *h = define("sym", in, 4);
  // With the list emptied no section can take the symbol, so it becomes absolute and its value is
  // the full address, 0x1000 + 4 + 4 = 0x1008.
  output->sections = nullptr;
  output->section_last = nullptr;
  _obx_fix_excluded_sec_syms(output, &info);
  EXPECT_EQ(h->root.u.def.section, obx_abs_section);
  EXPECT_EQ(h->root.u.def.value, 0x1008u);
}

}  // namespace
