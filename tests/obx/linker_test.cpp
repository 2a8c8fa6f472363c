// The link symbol table: lookups, wrapping, the undefined list, link orders,
// and merging symbols by the table of link actions, cell by cell.
#include "link_fixture.h"

#include <string>
#include <vector>

using namespace obxlib;
using namespace linktest;

namespace {

// The state is what x is before the addition, the row what is then added. Traces print both as
// numbers: "row 2, state 3" is DEF_ROW over DEFINED.
enum state { NEW, UNDEFINED, UNDEFWEAK, DEFINED, DEFWEAK, COMMON, INDIRECT, WARNING };
enum row { UNDEF_ROW, UNDEFW_ROW, DEF_ROW, DEFW_ROW, COMMON_ROW, INDR_ROW, WARN_ROW, SET_ROW };

// One expectation: adding row r to an x in state s leaves result and makes exactly the callbacks
// in log, in that order.
struct cell {
  row r;
  state s;
  const char *result;  // the entry of x, then the entry it stands for
  std::vector<std::string> log;
};

// Runs one table cell in three steps: prepare() sets up x from descriptor a, apply() adds to it
// from descriptor b, and result() reads the outcome. The two sides use different sections, values
// and sizes (0x10 against 0x20, 8 against 16), so a record shows which side each part came from.
class LinkActions : public LinkTable {
protected:
  // Brings x into the state by symbols of a.
  void prepare(state s) {
    switch (s) {
      // Looking x up with creation on makes an entry that no symbol has touched yet.
      case NEW: ASSERT_NE(obx_link_hash_lookup(info.hash, "x", TRUE, FALSE, FALSE), nullptr); break;
      case UNDEFINED: ASSERT_TRUE(add(a, "x", 0, obx_und_section, 0)); break;
      case UNDEFWEAK: ASSERT_TRUE(add(a, "x", OBX_SYM_WEAK, obx_und_section, 0)); break;
      case DEFINED: ASSERT_TRUE(add(a, "x", OBX_SYM_GLOBAL, a_text, 0x10)); break;
      case DEFWEAK: ASSERT_TRUE(add(a, "x", OBX_SYM_WEAK, a_text, 0x10)); break;
      case COMMON: ASSERT_TRUE(add(a, "x", OBX_SYM_GLOBAL, obx_com_section, 8)); break;
      case INDIRECT: ASSERT_TRUE(add(a, "x", OBX_SYM_GLOBAL, obx_ind_section, 0, "t")); break;
      case WARNING: ASSERT_TRUE(add(a, "x", OBX_SYM_WARNING, obx_und_section, 0, "careful")); break;
    }
  }
  // Adds x from b as a symbol of the row.
  bool apply(row r) {
    switch (r) {
      case UNDEF_ROW: return add(b, "x", 0, obx_und_section, 0);
      case UNDEFW_ROW: return add(b, "x", OBX_SYM_WEAK, obx_und_section, 0);
      case DEF_ROW: return add(b, "x", OBX_SYM_GLOBAL, b_data, 0x20);
      case DEFW_ROW: return add(b, "x", OBX_SYM_WEAK, b_data, 0x20);
      case COMMON_ROW: return add(b, "x", OBX_SYM_GLOBAL, obx_com_section, 16);
      case INDR_ROW: return add(b, "x", OBX_SYM_GLOBAL, obx_ind_section, 0, "u");
      case WARN_ROW: return add(b, "x", OBX_SYM_WARNING, obx_und_section, 0, "beware");
      case SET_ROW: return add(b, "x", OBX_SYM_CONSTRUCTOR, b_data, 0x20);
    }
    // Each row returns from the switch, so this is reached only by a value outside the
    // enumeration.
    return false;
  }
  // The first half is x's own entry, the second the one reached by following aliases and warnings.
  // "warning/defined" is thus a warning standing in front of a definition.
  std::string result() {
    return std::string(type_name(entry("x")->type)) + "/" + type_name(entry("x", true)->type);
  }
};

TEST_F(LinkActions, EveryCellOfTheTableActsAndReportsAsItsActionSays) {
  // The tail of a warning caused by a reference from b: the symbol, then descriptor, section and
  // value, with "-" for no section.
  const std::string X = " x b:-:0x0";
  // In "mdef" records the last number is an address, in "mcom" records a size. So DEF_ROW over
  // COMMON logs a's 0x8 against 0x0 for the definition. An alias on the old side has no descriptor
  // and shows "-". Additions to an alias can act on its target: COMMON_ROW over INDIRECT gives
  // "indirect/common", and SET_ROW reports "t" instead of x. WARN_ROW reports at once over
  // undefined and common entries, but over a definition it puts a warning entry in front.
  const std::vector<cell> cells = {
      {UNDEF_ROW, NEW, "undefined/undefined", {}},
      {UNDEF_ROW, UNDEFINED, "undefined/undefined", {}},
      {UNDEF_ROW, UNDEFWEAK, "undefined/undefined", {}},
      {UNDEF_ROW, DEFINED, "defined/defined", {}},
      {UNDEF_ROW, DEFWEAK, "defweak/defweak", {}},
      {UNDEF_ROW, COMMON, "common/common", {}},
      {UNDEF_ROW, INDIRECT, "indirect/undefined", {}},
      {UNDEF_ROW, WARNING, "warning/undefined", {"warn careful" + X}},
      {UNDEFW_ROW, NEW, "undefweak/undefweak", {}},
      {UNDEFW_ROW, UNDEFINED, "undefined/undefined", {}},
      {UNDEFW_ROW, UNDEFWEAK, "undefweak/undefweak", {}},
      {UNDEFW_ROW, DEFINED, "defined/defined", {}},
      {UNDEFW_ROW, DEFWEAK, "defweak/defweak", {}},
      {UNDEFW_ROW, COMMON, "common/common", {}},
      {UNDEFW_ROW, INDIRECT, "indirect/undefined", {}},
      {UNDEFW_ROW, WARNING, "warning/undefweak", {"warn careful" + X}},
      {DEF_ROW, NEW, "defined/defined", {}},
      {DEF_ROW, UNDEFINED, "defined/defined", {}},
      {DEF_ROW, UNDEFWEAK, "defined/defined", {}},
      {DEF_ROW, DEFINED, "defined/defined", {"mdef x a:.text:0x10 b:.data:0x20"}},
      {DEF_ROW, DEFWEAK, "defined/defined", {}},
      {DEF_ROW, COMMON, "defined/defined", {"mcom x a:common:0x8 b:defined:0x0"}},
      {DEF_ROW, INDIRECT, "indirect/undefined", {"mdef x -:*IND*:0x0 b:.data:0x20"}},
      {DEF_ROW, WARNING, "warning/defined", {}},
      {DEFW_ROW, NEW, "defweak/defweak", {}},
      {DEFW_ROW, UNDEFINED, "defweak/defweak", {}},
      {DEFW_ROW, UNDEFWEAK, "defweak/defweak", {}},
      {DEFW_ROW, DEFINED, "defined/defined", {}},
      {DEFW_ROW, DEFWEAK, "defweak/defweak", {}},
      {DEFW_ROW, COMMON, "common/common", {}},
      {DEFW_ROW, INDIRECT, "indirect/undefined", {}},
      {DEFW_ROW, WARNING, "warning/defweak", {}},
      {COMMON_ROW, NEW, "common/common", {}},
      {COMMON_ROW, UNDEFINED, "common/common", {}},
      {COMMON_ROW, UNDEFWEAK, "common/common", {}},
      {COMMON_ROW, DEFINED, "defined/defined", {"mcom x a:defined:0x0 b:common:0x10"}},
      {COMMON_ROW, DEFWEAK, "common/common", {}},
      {COMMON_ROW, COMMON, "common/common", {"mcom x a:common:0x8 b:common:0x10"}},
      {COMMON_ROW, INDIRECT, "indirect/common", {}},
      {COMMON_ROW, WARNING, "warning/common", {"warn careful" + X}},
      {INDR_ROW, NEW, "indirect/undefined", {}},
      {INDR_ROW, UNDEFINED, "indirect/undefined", {}},
      {INDR_ROW, UNDEFWEAK, "indirect/undefined", {}},
      {INDR_ROW, DEFINED, "defined/defined", {"mdef x a:.text:0x10 b:*IND*:0x0"}},
      {INDR_ROW, DEFWEAK, "indirect/undefined", {}},
      {INDR_ROW, COMMON, "indirect/undefined", {"mcom x a:common:0x8 b:indirect:0x0"}},
      {INDR_ROW, INDIRECT, "indirect/undefined", {"mdef x -:*IND*:0x0 b:*IND*:0x0"}},
      {INDR_ROW, WARNING, "warning/undefined", {}},
      {WARN_ROW, NEW, "warning/new", {}},
      {WARN_ROW, UNDEFINED, "undefined/undefined", {"warn beware x a:-:0x0"}},
      {WARN_ROW, UNDEFWEAK, "undefweak/undefweak", {"warn beware x a:-:0x0"}},
      {WARN_ROW, DEFINED, "warning/defined", {}},
      {WARN_ROW, DEFWEAK, "warning/defweak", {}},
      {WARN_ROW, COMMON, "common/common", {"warn beware x a:-:0x0"}},
      {WARN_ROW, INDIRECT, "warning/undefined", {}},
      {WARN_ROW, WARNING, "warning/new", {}},
      {SET_ROW, NEW, "new/new", {"set x 421 b:.data:0x20"}},
      {SET_ROW, UNDEFINED, "undefined/undefined", {"set x 421 b:.data:0x20"}},
      {SET_ROW, UNDEFWEAK, "undefweak/undefweak", {"set x 421 b:.data:0x20"}},
      {SET_ROW, DEFINED, "defined/defined", {"set x 421 b:.data:0x20"}},
      {SET_ROW, DEFWEAK, "defweak/defweak", {"set x 421 b:.data:0x20"}},
      {SET_ROW, COMMON, "common/common", {"set x 421 b:.data:0x20"}},
      {SET_ROW, INDIRECT, "indirect/undefined", {"set t 421 b:.data:0x20"}},
      {SET_ROW, WARNING, "warning/new", {"set x 421 b:.data:0x20"}},
  };
  // Eight rows by eight states, so a cell dropped from the list is noticed.
  ASSERT_EQ(cells.size(), 64u);
  for (const cell &c : cells) {
    SCOPED_TRACE(testing::Message() << "row " << c.r << ", state " << c.s);
    // Each cell needs a fresh table, since x would otherwise keep the state the last cell left.
    TearDown();
    SetUp();
    prepare(c.s);
    // Drops what prepare() caused, so that the log holds the callbacks of apply() alone.
    calls.clear();
    ASSERT_TRUE(apply(c.r));
    EXPECT_EQ(result(), c.result);
    EXPECT_EQ(calls, c.log);
  }
}

TEST_F(LinkActions, AFalseAnswerFailsTheAdditionAtOnce) {
  const struct {
    row r;
    state s;
    const char *callback;
  } cases[] = {
      {DEF_ROW, DEFINED, "mdef"},  {DEF_ROW, COMMON, "mcom"},   {COMMON_ROW, COMMON, "mcom"},
      {INDR_ROW, COMMON, "mcom"},  {WARN_ROW, UNDEFINED, "warn"}, {UNDEF_ROW, WARNING, "warn"},
      {SET_ROW, NEW, "set"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.callback);
    TearDown();
    SetUp();
    prepare(c.s);
    calls.clear();
    // Set after prepare(), so the refusal can hit only the addition under test.
    refusing = c.callback;
    EXPECT_FALSE(apply(c.r));
    // The refused call is itself recorded, and nothing may be reported after it.
    EXPECT_EQ(calls.size(), 1u);
  }
  // A refused common leaves the definition unmade.
  EXPECT_EQ(entry("x")->type, obx_link_hash_new);
}

TEST_F(LinkTable, CommonsKeepTheLargestSizeAndAnAlignmentOfAtMostSixteen) {
  ASSERT_TRUE(add(a, "c", OBX_SYM_GLOBAL, obx_com_section, 3));
  // The power is the logarithm rounded down: 3 lies between 2^1 and 2^2, which gives 1.
  EXPECT_EQ(entry("c")->u.c.p->alignment_power, 1u);
  ASSERT_TRUE(add(b, "c", OBX_SYM_GLOBAL, obx_com_section, 8));
  obx_link_hash_entry *c = entry("c");
  EXPECT_EQ(c->u.c.size, 8u);
  EXPECT_EQ(c->u.c.p->alignment_power, 3u);
  // The common is allocated in a "COMMON" section of the descriptor that made it largest.
  EXPECT_STREQ(c->u.c.p->section->name, "COMMON");
  // b's 8 bytes outgrew a's 3, so the storage moved to a section owned by b.
  EXPECT_EQ(c->u.c.p->section->owner, b);
  EXPECT_EQ(c->u.c.p->section->flags, OBX_SECT_ALLOCATE);
  ASSERT_TRUE(add(a, "big", OBX_SYM_GLOBAL, obx_com_section, 100));
  // 100 would give 6, as 2^6 = 64, but the power is capped at 4, an alignment of 16.
  EXPECT_EQ(entry("big")->u.c.p->alignment_power, 4u);
  ASSERT_TRUE(add(a, "one", OBX_SYM_GLOBAL, obx_com_section, 1));
  EXPECT_EQ(entry("one")->u.c.p->alignment_power, 0u);
  // Commons wait on the undefined list too, where a later definition can still be sought for them.
  // "c" was added twice but is listed once.
  EXPECT_EQ(undefs(), (std::vector<std::string>{"c", "big", "one"}));
}

TEST_F(LinkTable, WeakAndStrongDefinitions) {
  ASSERT_TRUE(add(a, "s", OBX_SYM_GLOBAL, a_text, 4));
  ASSERT_TRUE(add(b, "s", OBX_SYM_WEAK, b_data, 8));
  // The weak definition from b leaves a's strong one in place, without a report.
  EXPECT_EQ(entry("s")->u.def.section, a_text);
  ASSERT_TRUE(add(a, "w", OBX_SYM_WEAK, a_text, 4));
  ASSERT_TRUE(add(b, "w", OBX_SYM_GLOBAL, b_data, 8));
  EXPECT_EQ(entry("w")->type, obx_link_hash_defined);
  // In the other order the strong definition takes over both section and value, again without a
  // report.
  EXPECT_EQ(entry("w")->u.def.section, b_data);
  EXPECT_EQ(entry("w")->u.def.value, 8u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(LinkTable, MultipleDefinitionsAreReportedOnceUnlessAllowedOrEqualAbsolutes) {
  ASSERT_TRUE(add(a, "d", OBX_SYM_GLOBAL, a_text, 4));
  ASSERT_TRUE(add(b, "d", OBX_SYM_GLOBAL, b_data, 8));
  EXPECT_EQ(calls, (std::vector<std::string>{"mdef d a:.text:0x4 b:.data:0x8"}));
  calls.clear();
  ASSERT_TRUE(add(a, "abs", OBX_SYM_GLOBAL, obx_abs_section, 5));
  // Two absolute definitions with the same value 5 agree, so nothing is reported. The value 6
  // added next conflicts and is.
  ASSERT_TRUE(add(b, "abs", OBX_SYM_GLOBAL, obx_abs_section, 5));
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(add(b, "abs", OBX_SYM_GLOBAL, obx_abs_section, 6));
  EXPECT_EQ(calls.size(), 1u);
  calls.clear();
  info.allow_multiple_definition = 1;
  // The same kind of clash was reported for "d" above, so the silence here is due to the flag.
  ASSERT_TRUE(add(b, "d", OBX_SYM_GLOBAL, b_data, 12));
  EXPECT_TRUE(calls.empty());
}

TEST_F(LinkTable, AWarningForAReferencedSymbolIsGivenAtOnceAndOtherwiseAtTheFirstReference) {
  ASSERT_TRUE(add(a, "used", 0, obx_und_section, 0));
  ASSERT_TRUE(add(b, "used", OBX_SYM_GLOBAL, b_data, 0));
  // The earlier reference is still known although "used" has been defined since, so the message
  // comes at once. It names b, the descriptor of the definition, and not a, which made the
  // reference.
  ASSERT_TRUE(add(a, "used", OBX_SYM_WARNING, obx_und_section, 0, "old"));
  EXPECT_EQ(calls, (std::vector<std::string>{"warn old used b:-:0x0"}));
  calls.clear();

  obx_link_hash_entry *h = nullptr;
  // The returned entry is the warning itself, the same one a plain lookup of the name finds.
  ASSERT_TRUE(add(a, "later", OBX_SYM_WARNING, obx_und_section, 0, "soon", FALSE, &h));
  EXPECT_EQ(h->type, obx_link_hash_warning);
  EXPECT_EQ(entry("later"), h);
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(add(b, "later", 0, obx_und_section, 0));
  // The second reference adds no record: a stored warning is given once.
  ASSERT_TRUE(add(b, "later", 0, obx_und_section, 0));
  EXPECT_EQ(calls, (std::vector<std::string>{"warn soon later b:-:0x0"}));
}

TEST_F(LinkTable, IndirectLoopsOfAnyLengthFail) {
  // Each ring lists its aliases in the order they are added, and its last pair is the one that
  // closes the loop.
  const std::vector<std::vector<std::pair<const char *, const char *>>> rings = {
      {{"a", "a"}},
      {{"a", "b"}, {"b", "a"}},
      {{"a", "b"}, {"b", "c"}, {"c", "a"}},
  };
  for (const auto &ring : rings) {
    TearDown();
    SetUp();
    // The loop is reported on stderr. The capture must be collected in each pass, as googletest
    // allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    // Adds all but the closing alias, and these must succeed. For the ring of one the body does
    // not run, since 0 + 1 < 1 is false.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
      ASSERT_TRUE(add(a, ring[i].first, OBX_SYM_GLOBAL, obx_ind_section, 0, ring[i].second));
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(add(a, ring.back().first, OBX_SYM_GLOBAL, obx_ind_section, 0, ring.back().second));
    EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
    std::string said = testing::internal::GetCapturedStderr();
    // For the ring of three the text is "a: indirect symbol `c' to `a' is a loop", where the
    // leading "a" is the descriptor.
    EXPECT_NE(said.find(std::string("a: indirect symbol `") + ring.back().first + "' to `" + ring.back().second +
                        "' is a loop"),
              std::string::npos)
        << said;
    // Lookups that follow aliases still end.
    EXPECT_NE(entry("a", true), nullptr);
  }
}

TEST_F(LinkTable, ConstructorNamesAreRecognisedWhenCollecting) {
  const struct {
    const char *name;
    const char *call;  // empty: none
  } cases[] = {
      {"_GLOBAL_$I$foo", "ctor _GLOBAL_$I$foo a:.text:0x4"},
      {"__GLOBAL_.D.bar", "dtor __GLOBAL_.D.bar a:.text:0x4"},
      {"_GLOBAL_$I.x", ""},
      {"_GLOBAL_", ""},
      {"_GLOBAL_$I", ""},
      {"_GLOBAL_$I$", "ctor _GLOBAL_$I$ a:.text:0x4"},
      {"GLOBAL_$I$foo", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    ASSERT_TRUE(add(a, c.name, OBX_SYM_GLOBAL, a_text, 4, nullptr, TRUE));
    EXPECT_EQ(calls, c.call[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
  calls.clear();
  // The name has a matching shape, but with collecting off it is an ordinary definition.
  ASSERT_TRUE(add(a, "_GLOBAL_$I$plain", OBX_SYM_GLOBAL, a_text, 4, nullptr, FALSE));
  EXPECT_TRUE(calls.empty());
}

TEST_F(LinkTable, AStrongConstructorOverAWeakOneIsNotRegisteredTwice) {
  ASSERT_TRUE(add(a, "_GLOBAL_$I$w", OBX_SYM_WEAK, a_text, 4, nullptr, TRUE));
  ASSERT_TRUE(add(b, "_GLOBAL_$I$w", OBX_SYM_GLOBAL, b_data, 8, nullptr, TRUE));
  // Only the weak definition from a is registered. The strong one from b replaces it in the table
  // without a second call.
  EXPECT_EQ(calls, (std::vector<std::string>{"ctor _GLOBAL_$I$w a:.text:0x4"}));
  EXPECT_EQ(entry("_GLOBAL_$I$w")->type, obx_link_hash_defined);
}

TEST_F(LinkTable, NoticeIsCalledForListedNamesOrAll) {
  obx_hash_table names;
  ASSERT_TRUE(obx_hash_table_init(&names, obx_hash_newfunc, sizeof(obx_hash_entry)));
  // The lookup with creation on is what puts the name into the set.
  ASSERT_NE(obx_hash_lookup(&names, "watched", TRUE, FALSE), nullptr);
  info.notice_hash = &names;
  ASSERT_TRUE(add(a, "watched", OBX_SYM_GLOBAL, a_text, 4));
  ASSERT_TRUE(add(a, "other", OBX_SYM_GLOBAL, a_text, 8));
  EXPECT_EQ(calls, (std::vector<std::string>{"notice watched a:.text:0x4"}));
  // "other" is not in the set, so the failure below shows that notice_all alone triggers the
  // callback, and that its refusal fails the addition.
  info.notice_all = 1;
  refusing = "notice";
  EXPECT_FALSE(add(a, "other", OBX_SYM_GLOBAL, a_text, 8));
  // info points to this local table, so it is freed only after the last addition.
  obx_hash_table_free(&names);
}

TEST_F(LinkTable, LookupWithFollowPassesIndirectAndWarningEntries) {
  ASSERT_TRUE(add(a, "w", OBX_SYM_WARNING, obx_und_section, 0, "text"));
  // Defining a symbol that already has a warning leaves the warning entry in front and fills the
  // entry behind it. Both carry the name "w".
  ASSERT_TRUE(add(a, "w", OBX_SYM_GLOBAL, a_text, 4));
  ASSERT_TRUE(add(a, "i", OBX_SYM_GLOBAL, obx_ind_section, 0, "w"));
  EXPECT_EQ(entry("i")->type, obx_link_hash_indirect);
  EXPECT_EQ(entry("i")->u.i.link->type, obx_link_hash_warning);
  // Following goes through two steps here, from the alias "i" to the warning and on to the
  // definition.
  obx_link_hash_entry *end = entry("i", true);
  EXPECT_EQ(end->type, obx_link_hash_defined);
  EXPECT_STREQ(end->root.string, "w");
}

TEST_F(LinkTable, WrappedLookupsGoToTheWrapperAndRealNamesToTheSymbol) {
  // A copy, so that the leading character does not change the shared vector for other tests.
  obx_target leading = srec_vec;
  leading.symbol_leading_char = '_';
  a->xvec = &leading;
  obx_hash_table wrap;
  ASSERT_TRUE(obx_hash_table_init(&wrap, obx_hash_newfunc, sizeof(obx_hash_entry)));
  ASSERT_NE(obx_hash_lookup(&wrap, "foo", TRUE, FALSE), nullptr);
  info.wrap_hash = &wrap;
  info.wrap_char = '.';
  const struct {
    const char *name;
    const char *found;
  } cases[] = {
      {"_foo", "___wrap_foo"}, {"___real_foo", "_foo"}, {"foo", "__wrap_foo"}, {"__real_foo", "__real_foo"},
      {".foo", ".__wrap_foo"}, {"bar", "bar"},          {"", ""},
  };
  for (const auto &c : cases) {
    obx_link_hash_entry *h = obx_wrapped_link_hash_lookup(a, &info, c.name, TRUE, FALSE, FALSE);
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_STREQ(h->root.string, c.found) << c.name;
  }
  // References through the plain symbol input are wrapped too.
  ASSERT_TRUE(add(a, "_foo", 0, obx_und_section, 0));
  EXPECT_EQ(entry("___wrap_foo")->type, obx_link_hash_undefined);
  obx_hash_table_free(&wrap);
}

TEST_F(LinkTable, RepairDropsNewAndWeakUndefinedEntriesFromTheUndefinedList) {
  for (const char *name : {"u1", "n", "u2", "w"})
    ASSERT_TRUE(add(a, name, 0, obx_und_section, 0));
  // Writing the types directly leaves both entries linked in the list, one in the middle and one
  // at the tail, so both kinds of removal are covered.
  entry("n")->type = obx_link_hash_new;
  entry("w")->type = obx_link_hash_undefweak;
  obx_link_repair_undef_list(info.hash);
  EXPECT_EQ(undefs(), (std::vector<std::string>{"u1", "u2"}));
  // "w" was the tail, so the tail must move back to the last entry kept, or later additions would
  // hang from a dropped one.
  EXPECT_EQ(info.hash->undefs_tail, entry("u2"));
  // A dropped entry has its link cleared, so it no longer leads into the list.
  EXPECT_EQ(entry("n")->u.undef.next, nullptr);
  // Later additions hang from the repaired tail.
  ASSERT_TRUE(add(a, "u3", 0, obx_und_section, 0));
  EXPECT_EQ(undefs(), (std::vector<std::string>{"u1", "u2", "u3"}));

  TearDown();
  SetUp();
  for (const char *name : {"n1", "n2"}) {
    ASSERT_TRUE(add(a, name, 0, obx_und_section, 0));
    entry(name)->type = obx_link_hash_new;
  }
  // With each entry dropped, both ends of the list must become null.
  obx_link_repair_undef_list(info.hash);
  EXPECT_EQ(info.hash->undefs, nullptr);
  EXPECT_EQ(info.hash->undefs_tail, nullptr);
}

TEST_F(LinkTable, AddingAListedEntryAgainIsReportedAndGoesOn) {
  ASSERT_TRUE(add(a, "u", 0, obx_und_section, 0));
  ASSERT_TRUE(add(a, "v", 0, obx_und_section, 0));
  testing::internal::CaptureStderr();
  // "u" is the head and already links to "v". The failed assertion is printed and the call still
  // returns, with "u" as the new tail.
  obx_link_add_undef(info.hash, entry("u"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("assertion fail linker:"), std::string::npos);
  EXPECT_EQ(info.hash->undefs_tail, entry("u"));
}

// Records the names it is given and asks to go on while it holds fewer than two, so the second
// visit ends the walk.
obx_boolean count_entry(obx_link_hash_entry *h, void *data) {
  auto *names = static_cast<std::vector<std::string> *>(data);
  names->push_back(h->root.string);
  return names->size() < 2;
}

TEST_F(LinkTable, TraversalStopsAtAFalseAnswer) {
  for (const char *name : {"p", "q", "r"})
    ASSERT_TRUE(add(a, name, OBX_SYM_GLOBAL, a_text, 0));
  std::vector<std::string> seen;
  obx_link_hash_traverse(info.hash, count_entry, &seen);
  // Three entries exist, and the third is not visited. Which two come first is left open.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(LinkTable, LinkOrdersAreKeptInOrderAndTheirRelocationsCounted) {
  EXPECT_EQ(_obx_count_link_order_relocs(nullptr), 0u);
  const obx_link_order_type types[] = {obx_indirect_link_order, obx_section_reloc_link_order, obx_data_link_order,
                                       obx_symbol_reloc_link_order};
  for (obx_link_order_type t : types) {
    // A new order is appended to the section's list with an undefined type, and the caller sets
    // the type afterwards.
    obx_link_order *order = obx_new_link_order(a, a_text);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->type, obx_undefined_link_order);
    order->type = t;
  }
  std::vector<obx_link_order_type> seen;
  for (obx_link_order *l = a_text->map_head.link_order; l != nullptr; l = l->next)
    seen.push_back(l->type);
  EXPECT_EQ(seen, std::vector<obx_link_order_type>(std::begin(types), std::end(types)));
  EXPECT_EQ(a_text->map_tail.link_order->type, obx_symbol_reloc_link_order);
  // The section and symbol relocation orders count, the indirect and data ones do not. Starting at
  // the third order leaves only the symbol relocation, hence 1 on the next line.
  EXPECT_EQ(_obx_count_link_order_relocs(a_text->map_head.link_order), 2u);
  EXPECT_EQ(_obx_count_link_order_relocs(a_text->map_head.link_order->next->next), 1u);
}

TEST_F(LinkTable, JustSymbolsSectionsGoToTheAbsoluteSectionAtTheirAddress) {
  a_text->vma = 0x8000;
  _obx_generic_link_just_syms(a_text, &info);
  EXPECT_EQ(a_text->output_section, obx_abs_section);
  // The absolute section starts at zero, so using the section's address as the offset keeps its
  // symbols at their original addresses.
  EXPECT_EQ(a_text->output_offset, 0x8000u);
  EXPECT_FALSE(_obx_generic_link_split_section(a, a_text));
}

TEST(LinkSlots, TheVectorsCarryTheGenericLinkOperations) {
  for (const obx_target *t : {&srec_vec, &symbolsrec_vec, &ihex_vec, &binary_vec, &tekhex_vec}) {
    EXPECT_EQ(t->_obx_link_hash_table_create, _obx_generic_link_hash_table_create) << t->name;
    EXPECT_EQ(t->_obx_link_add_symbols, _obx_generic_link_add_symbols) << t->name;
  }
  // For these two vectors only the table creation is compared, not the function that adds symbols.
  for (const obx_target *t : {&obx_elf32_little_generic_vec, &obx_elf32_big_generic_vec})
    EXPECT_EQ(t->_obx_link_hash_table_create, _obx_generic_link_hash_table_create) << t->name;
  for (std::size_t i = 0; i < _obx_target_vector_entries; ++i) {
    const obx_target *t = _obx_target_vector[i];
    // The vector may hold null slots, so the walk goes by the entry count and skips them.
    if (t == nullptr)
      continue;
    EXPECT_EQ(t->_obx_link_hash_table_free, _obx_generic_link_hash_table_free) << t->name;
    EXPECT_EQ(t->_obx_link_split_section, _obx_generic_link_split_section) << t->name;
    EXPECT_EQ(t->_obx_get_relocated_section_contents, obx_generic_get_relocated_section_contents) << t->name;
  }
}

}  // namespace
