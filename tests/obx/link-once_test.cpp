/*
 * Offers sections to the link-once rule one at a time and checks which copy is kept, which is
 * dropped and what is printed. Each test makes descriptors and sections through the fixture,
 * passes them on in link order, then reads output_section and kept_section. Kept sections are
 * listed by name in a table held inside the library, so the order of the offers decides the
 * outcome. That table has to exist before the first offer and is shared by all offers in a test.
 */
#include <gtest/gtest.h>

#include "coff_comdat_fixture.h"
#include "genlink.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace cofftest;

// The callback is a plain function that receives no test object, so its calls are collected in a
// global, which SetUp empties.
std::vector<std::string> einfo_calls;

// Keeps the format text and does not read the arguments behind it.
void record_einfo(const char *format, ...) { einfo_calls.emplace_back(format); }

// The other callbacks stay null, so the code under test must not reach any callback but einfo.
constexpr obx_link_callbacks recording_einfo = [] {
  obx_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

// Owns the descriptors it hands out and deletes them after each test; the sections belong to their
// descriptors.
class DuplicateRule : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(obx_section_already_linked_table_init());
    info.callbacks = &recording_einfo;
    einfo_calls.clear();
  }
  void TearDown() override {
    // Goes first, since the table's entries point to sections of the descriptors deleted next.
    obx_section_already_linked_table_free();
    for (obx *abx : descriptors)
      _obx_delete_obx(abx);
  }
  // The name appears in warnings, such as "b.o" in the expected texts.
  obx *descriptor(const char *name, const obx_target *vector = &srec_vec) {
    obx *abx = _obx_new_obx();
    abx->filename = name;
    abx->xvec = vector;
    descriptors.push_back(abx);
    return abx;
  }
  // Size defaults to 4, so two copies agree in size unless a test asks for something else.
  static asection *section(obx *abx, const char *name, flagword flags, obx_size_type size = 4) {
    asection *s = obx_make_section_anyway(abx, name);
    s->flags = flags;
    s->size = size;
    return s;
  }
  // Runs the rule on the section; answers what the error handler printed.
  std::string offer(asection *s) {
    testing::internal::CaptureStderr();
    _obx_generic_section_already_linked(s->owner, s, &info);
    return testing::internal::GetCapturedStderr();
  }
  // A dropped section is sent to the absolute section and points to the copy that stands for it. A
  // kept one still has a null output_section.
  static bool dropped_for(const asection *s, const asection *kept) {
    return s->output_section == obx_abs_section && s->kept_section == kept;
  }

  obx_link_info info{};
  std::vector<obx *> descriptors;
  CoffSections data;
};

constexpr flagword once = OBX_SECT_LINK_ONCE | OBX_SECT_HAS_CONTENTS;

TEST_F(DuplicateRule, TheDuplicatePolicySaysWhatIsToldWhenTheSecondCopyIsDropped) {
  struct Case {
    flagword policy;
    obx_size_type second_size;
    const char *told;
  };
  // The first copy has 4 bytes, so a second_size of 8 is a mismatch. The discard policy stays
  // silent about it, while the same-contents policy reports the size.
  const Case cases[] = {
      {OBX_SECT_LINK_DUPLICATES_DISCARD, 8, ""},
      {OBX_SECT_LINK_DUPLICATES_ONE_ONLY, 4, "OBX: b.o: warning: ignoring duplicate section `.gnu.f'\n\n"},
      {OBX_SECT_LINK_DUPLICATES_SAME_SIZE, 4, ""},
      {OBX_SECT_LINK_DUPLICATES_SAME_SIZE, 8,
       "OBX: b.o: warning: duplicate section `.gnu.f' has different size\n\n"},
      {OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS, 8,
       "OBX: b.o: warning: duplicate section `.gnu.f' has different size\n\n"},
  };
  for (const Case &c : cases) {
    // Each row reuses the name .gnu.f. Without a new table, the first copy of a later row would be
    // dropped in favour of one from an earlier row.
    obx_section_already_linked_table_free();
    ASSERT_TRUE(obx_section_already_linked_table_init());
    asection *first = section(descriptor("a.o"), ".gnu.f", once | c.policy);
    asection *second = section(descriptor("b.o"), ".gnu.f", once | c.policy, c.second_size);
    EXPECT_EQ(offer(first), "");
    EXPECT_EQ(first->output_section, nullptr);
    EXPECT_EQ(offer(second), c.told) << c.policy;
    EXPECT_TRUE(dropped_for(second, first)) << c.policy;
  }
}

TEST_F(DuplicateRule, SectionsNotLinkOnceAreLeftAloneAndNotListed) {
  asection *first = section(descriptor("a.o"), ".text", OBX_SECT_HAS_CONTENTS);
  asection *second = section(descriptor("b.o"), ".text", OBX_SECT_HAS_CONTENTS);
  offer(first);
  offer(second);
  EXPECT_EQ(second->output_section, nullptr);
  // The lookup answers a record for the name, but its empty list shows that neither section was
  // entered.
  EXPECT_EQ(obx_section_already_linked_table_lookup(".text")->entry, nullptr);
}

TEST_F(DuplicateRule, AListedGroupSectionNeverStandsForAnother) {
  // The listed group does not match the plain section of the same name, so member is kept and
  // listed too. The third section then has to pass over the group and find member.
  asection *group = section(descriptor("a.o"), ".group.f", once | OBX_SECT_GROUP);
  asection *member = section(descriptor("b.o"), ".group.f", once);
  asection *again = section(descriptor("c.o"), ".group.f", once);
  offer(group);
  offer(member);
  offer(again);
  EXPECT_EQ(member->output_section, nullptr);
  EXPECT_TRUE(dropped_for(again, member));
}

TEST_F(DuplicateRule, CoffComdatSectionsMatchOnlyUnderTheSameComdatName) {
  const obx_target *coff_vec = &coff_flavoured_vec;
  // All four share the section name .text$mn, so just the attached comdat name can tell them
  // apart; plain gets none.
  asection *f = section(descriptor("a.obj", coff_vec), ".text$mn", once);
  asection *g = section(descriptor("b.obj", coff_vec), ".text$mn", once);
  asection *f_again = section(descriptor("c.obj", coff_vec), ".text$mn", once);
  asection *plain = section(descriptor("d.obj", coff_vec), ".text$mn", once);
  data.attach(f, "f");
  data.attach(g, "g");
  data.attach(f_again, "f");
  offer(f);
  offer(g);
  offer(f_again);
  offer(plain);
  EXPECT_EQ(g->output_section, nullptr);
  EXPECT_TRUE(dropped_for(f_again, f));
  // A COFF section without a comdat takes the newest kept copy.
  EXPECT_TRUE(dropped_for(plain, g));
}

TEST_F(DuplicateRule, AComdatSectionDoesNotStandForASectionOfAnotherFlavour) {
  asection *comdat = section(descriptor("a.obj", &coff_flavoured_vec), ".text$f", once);
  data.attach(comdat, "f");
  asection *other = section(descriptor("b.o"), ".text$f", once);
  asection *again = section(descriptor("c.o"), ".text$f", once);
  offer(comdat);
  offer(other);
  offer(again);
  EXPECT_EQ(other->output_section, nullptr);
  EXPECT_TRUE(dropped_for(again, other));
}

TEST_F(DuplicateRule, TheTableListsKeptSectionsNewestFirstAndVisitsEachName) {
  asection *f = section(descriptor("a.o"), ".gnu.f", once);
  asection *g = section(descriptor("b.o"), ".gnu.g", once);
  obx_section_already_linked_hash_entry *list = obx_section_already_linked_table_lookup(".gnu.f");
  ASSERT_TRUE(obx_section_already_linked_table_insert(list, f));
  // The section is called .gnu.g but goes into the .gnu.f list: insertion uses the list it is
  // given, not the section's name.
  ASSERT_TRUE(obx_section_already_linked_table_insert(list, g));
  ASSERT_NE(list->entry, nullptr);
  EXPECT_EQ(list->entry->sec, g);
  ASSERT_NE(list->entry->next, nullptr);
  EXPECT_EQ(list->entry->next->sec, f);
  EXPECT_EQ(obx_section_already_linked_table_lookup(".gnu.f"), list);
  // Called for its side effect: it creates the second name that the walk below must visit.
  obx_section_already_linked_table_lookup(".gnu.g");

  std::vector<std::string> names;
  obx_section_already_linked_table_traverse(
      [](obx_section_already_linked_hash_entry *entry, void *seen) {
        static_cast<std::vector<std::string> *>(seen)->emplace_back(entry->root.string);
        return static_cast<obx_boolean>(TRUE);
      },
      &names);
  // A hash table promises no order of names, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".gnu.f", ".gnu.g"}));
  EXPECT_TRUE(einfo_calls.empty());
}

}  // namespace
