// The generic symbol input of whole descriptors: which symbols take part,
// aliases and warnings taking the next symbol, the saved output symbols and
// the entries stored in the symbols' user data.
#include "link_fixture.h"

#include <string>
#include <vector>

using namespace obxlib;
using namespace linktest;

namespace {

// Feeds a whole symbol list through descriptor a. Tests queue symbols with symbol(), and add_all()
// hands them over in that order. syms owns the symbols, while list holds the pointers that the
// descriptor sees.
class SymbolInput : public LinkTable {
protected:
  // For a symbol in obx_com_section the value is the size of the common, not an address.
  asymbol *symbol(const char *name, flagword flags, asection *section, obx_vma value = 0) {
    syms.push_back(asymbol{});
    asymbol &s = syms.back();
    s.the_obx = a;
    s.name = name;
    s.flags = flags;
    s.section = section;
    s.value = value;
    return &s;
  }
  // a's symbol list, as if read from its file.
  bool add_all() {
    // The pointers are collected only now, when all symbols are queued.
    list.clear();
    for (asymbol &s : syms)
      list.push_back(&s);
    // The list ends in a null pointer that symcount leaves out.
    list.push_back(nullptr);
    // The input refuses descriptors of another format, as the obx_core test below shows.
    a->format = obx_object;
    a->outsymbols = list.data();
    a->symcount = static_cast<unsigned int>(syms.size());
    return _obx_generic_link_add_symbols(a, &info) != FALSE;
  }
  void SetUp() override {
    LinkTable::SetUp();
    syms.clear();
    // Room for 16 symbols keeps their addresses fixed. A seventeenth would move them and break
    // pointers already returned by symbol() or held in list and in the table.
    syms.reserve(16);
  }

  std::vector<asymbol> syms;
  std::vector<asymbol *> list;
};

TEST_F(SymbolInput, OnlyGlobalLikeSymbolsAreMerged) {
  symbol("local", OBX_SYM_LOCAL, a_text, 4);
  symbol("global", OBX_SYM_GLOBAL, a_text, 8);
  symbol("undef", 0, obx_und_section);
  symbol("common", 0, obx_com_section, 12);
  symbol("weak", OBX_SYM_WEAK, a_text, 16);
  ASSERT_TRUE(add_all());
  EXPECT_EQ(entry("local"), nullptr);
  EXPECT_EQ(entry("global")->type, obx_link_hash_defined);
  EXPECT_EQ(entry("undef")->type, obx_link_hash_undefined);
  EXPECT_EQ(entry("common")->type, obx_link_hash_common);
  EXPECT_EQ(entry("weak")->type, obx_link_hash_defweak);
  // A symbol that was passed over keeps a null user pointer, while a merged one points to its
  // table entry.
  EXPECT_EQ(syms[0].udata.p, nullptr);
  EXPECT_EQ(syms[1].udata.p, entry("global"));
}

TEST_F(SymbolInput, AnAliasOrAWarningTakesTheNextSymbol) {
  symbol("alias", OBX_SYM_INDIRECT | OBX_SYM_GLOBAL, obx_ind_section);
  symbol("target", 0, obx_und_section);
  symbol("old", 0, obx_und_section);
  // A warning symbol's own name is the message, and the symbol after it names the target. "old" is
  // already referenced by the third symbol, so the message is reported at once.
  symbol("do not use", OBX_SYM_WARNING, obx_und_section);
  symbol("old", 0, obx_und_section);
  ASSERT_TRUE(add_all());
  EXPECT_EQ(entry("alias")->type, obx_link_hash_indirect);
  EXPECT_STREQ(entry("alias")->u.i.link->root.string, "target");
  EXPECT_EQ(calls, (std::vector<std::string>{"warn do not use old a:-:0x0"}));
  // The consumed symbols are not merged under their own names.
  EXPECT_EQ(entry("do not use"), nullptr);
}

TEST_F(SymbolInput, AnAliasOrAWarningLastInTheListIsPassedOver) {
  // With no symbol left to supply the target name, the dangling one is skipped and the list still
  // succeeds. Each flag set starts from a rebuilt table.
  for (flagword flags : {OBX_SYM_INDIRECT | OBX_SYM_GLOBAL, OBX_SYM_WARNING}) {
    TearDown();
    SetUp();
    symbol("plain", OBX_SYM_GLOBAL, a_text);
    symbol("dangling", flags, (flags & OBX_SYM_INDIRECT) != 0 ? obx_ind_section : obx_und_section);
    ASSERT_TRUE(add_all());
    EXPECT_EQ(entry("dangling"), nullptr);
    EXPECT_EQ(entry("plain")->type, obx_link_hash_defined);
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(SymbolInput, TheOutputKeepsTheDefiningSymbolOfItsOwnTarget) {
  info.output_obx = b;
  // x goes from undefined to common to defined, and the saved symbol ends as the definition,
  // syms[2]. The common it displaced is marked OBX_SYM_OLD_COMMON.
  symbol("x", 0, obx_und_section);
  symbol("x", 0, obx_com_section, 4);
  symbol("x", OBX_SYM_GLOBAL, a_text, 8);
  ASSERT_TRUE(add_all());
  // The cast relies on the table holding generic entries, which begin with the plain link entry.
  auto *h = reinterpret_cast<generic_link_hash_entry *>(entry("x"));
  EXPECT_EQ(h->sym, &syms[2]);
  EXPECT_NE(syms[1].flags & OBX_SYM_OLD_COMMON, 0u);
  // Without an output descriptor nothing is saved.
  TearDown();
  SetUp();
  symbol("y", OBX_SYM_GLOBAL, a_text, 8);
  ASSERT_TRUE(add_all());
  EXPECT_EQ(reinterpret_cast<generic_link_hash_entry *>(entry("y"))->sym, nullptr);
}

TEST_F(SymbolInput, AConstructorSymbolTheLinkDidNothingWithKeepsNoEntry) {
  info.callbacks = &recording_callbacks;
  symbol("__CTOR_LIST__", OBX_SYM_CONSTRUCTOR, a_text, 4);
  ASSERT_TRUE(add_all());
  EXPECT_EQ(calls, (std::vector<std::string>{"set __CTOR_LIST__ 421 a:.text:0x4"}));
  // The set callback is told of the symbol but x's kind of entry stays new, so the symbol's user
  // pointer is left null.
  EXPECT_EQ(syms[0].udata.p, nullptr);
}

TEST_F(SymbolInput, AFailedAdditionFailsTheList) {
  symbol("d", OBX_SYM_GLOBAL, a_text, 4);
  symbol("d", OBX_SYM_GLOBAL, a_text, 8);
  symbol("later", OBX_SYM_GLOBAL, a_text, 8);
  // Refusing the report of the second "d" fails that addition, and the walk stops before "later"
  // gets an entry.
  refusing = "mdef";
  EXPECT_FALSE(add_all());
  EXPECT_EQ(entry("later"), nullptr);
}

TEST_F(SymbolInput, OtherFormatsAreTheWrongFormat) {
  a->format = obx_core;
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(_obx_generic_link_add_symbols(a, &info));
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  EXPECT_FALSE(_obx_generic_link_add_symbols_collect(a, &info));
}

TEST_F(SymbolInput, CollectingModeReportsConstructorNames) {
  symbol("_GLOBAL_$I$main", OBX_SYM_GLOBAL, a_text, 4);
  a->format = obx_object;
  // The list is set up by hand because add_all() goes through the variant that does not collect.
  list = {&syms[0], nullptr};
  a->outsymbols = list.data();
  a->symcount = 1;
  ASSERT_TRUE(_obx_generic_link_add_symbols_collect(a, &info));
  EXPECT_EQ(calls, (std::vector<std::string>{"ctor _GLOBAL_$I$main a:.text:0x4"}));
}

}  // namespace
