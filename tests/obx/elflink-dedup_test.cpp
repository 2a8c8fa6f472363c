// Duplicate-section removal of ELF links through the test-only link driver:
// clang-19 COMDAT groups (ARM and Thumb, both byte orders) against
// ld.lld-19's choice, link-once sections met by single-member groups, note
// sections by contents, the policies' messages, kept copies, and the
// generic vectors.
#include <gtest/gtest.h>

#include "elflink.h"
#include "link_driver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-dedup/";

// Only the base name is kept, so the expected strings do not depend on the fixture directory. Two
// inputs of the same name, such as var2l.o linked twice, therefore look alike in the results.
std::string file_name(const obx *abx) { return std::filesystem::path(abx->filename).filename().string(); }

// Searches in link order and answers the first match. When one file is linked twice, the section
// of its second copy cannot be reached this way.
asection *find_section(obx_link_info *info, const std::string &file, const std::string &name) {
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    if (file_name(input) == file)
      for (asection *s = input->sections; s != nullptr; s = s->next)
        if (name == s->name)
          return s;
  return nullptr;
}

// Every link-once section, group section and group member of the inputs,
// as "file:section kept" or "file:section -> file:kept copy".
std::vector<std::string> duplicate_states(obx_link_info *info) {
  std::vector<std::string> states;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    for (asection *s = input->sections; s != nullptr; s = s->next) {
      // Ordinary sections pass neither test and are left out. The .text._Z4use1v of var1.o, for
      // one, never shows up in the expected lists.
      if ((s->flags & OBX_SECT_LINK_ONCE) == 0 && elf_sec_group(s) == nullptr)
        continue;
      std::string state = file_name(input) + ":" + s->name;
      // A discarded section is recognised by its output section being the absolute section;
      // kept_section then only says what stands in its place. No test expects "-> none", so a
      // discard without a kept copy shows up as a mismatch.
      if (s->output_section != obx_abs_section)
        state += " kept";
      else if (s->kept_section == nullptr)
        state += " -> none";
      else
        state += " -> " + file_name(s->kept_section->owner) + ":" + s->kept_section->name;
      states.push_back(state);
    }
  return states;
}

// A plan that adds its inputs through their vectors' own duplicate and
// symbol-input slots and stops after symbol input, where inspect looks at
// the link; the symbol caches matching left are freed as the final link
// would.
link_plan dedup_plan(const std::string &output_target, const std::vector<std::string> &paths,
                     std::function<void(obx_link_info *)> inspect) {
  link_plan plan;
  plan.output_target = output_target;
  plan.inputs = paths;
  // The call goes through the input's own vector, so the same plan exercises the ELF rule for ARM
  // inputs and the generic one for the i686 inputs.
  plan.steps.section_already_linked = [](obx *input, asection *s, obx_link_info *info) {
    OBX_SEND(input, _section_already_linked, (input, s, info));
  };
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  // The plan holds its own copy of inspect, but the callbacks passed in capture locals of the
  // tests by reference. The plan has to run while those locals are alive.
  plan.steps.inputs_added = [inspect](obx_link_info *info) {
    inspect(info);
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
      // Freed after inspect, because one test looks at these caches. The pointer is cleared so
      // that nothing later in the link's teardown meets a dangling one; freeing a null cache does
      // nothing.
      std::free(elf_tdata(input)->symbuf);
      elf_tdata(input)->symbuf = nullptr;
    }
    // False ends the link here, which is why the plan needs no output path, entry or section
    // layout.
    return false;
  };
  return plan;
}

// Any order other than "le" selects the big-endian target.
std::string arm_target(const std::string &order) { return order == "le" ? "elf32-littlearm" : "elf32-bigarm"; }

// Runs a plan, answering what the error handler printed.
std::string run_capturing(const link_plan &plan) {
  // googletest allows one stderr capture at a time, so an inspect callback must not start another.
  // What run_link returns is dropped; callers judge by the messages and by what inspect stored.
  testing::internal::CaptureStderr();
  run_link(plan);
  return testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------- COMDAT groups

struct order_and_isa {
  std::string order;
  std::string isa;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// order_and_isa. Without it a failing parameter is printed as raw bytes.
void PrintTo(const order_and_isa &p, std::ostream *os) { *os << p.order << " " << p.isa; }

class ElfComdatGroups : public testing::TestWithParam<order_and_isa> {
 protected:
  std::string dir() const { return fixtures + GetParam().order + "/" + GetParam().isa + "/"; }
};

// The generator joins the two parts with an underscore, as in le_thumb, because test names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothOrdersAndInstructionSets, ElfComdatGroups,
                         testing::Values(order_and_isa{"le", "arm"}, order_and_isa{"le", "thumb"},
                                         order_and_isa{"be", "arm"}, order_and_isa{"be", "thumb"}),
                         [](const auto &info) { return info.param.order + "_" + info.param.isa; });

// The input whose copy of twice() ld.lld-19 put in its output.
std::string lld_choice(const std::string &map_path) {
  std::ifstream map(map_path);
  // Searching for the opening parenthesis directly before .text skips the lines of the .ARM.exidx
  // section, whose name also contains .text._Z5twicei. A map that cannot be opened yields no lines
  // and ends in "none".
  for (std::string line; std::getline(map, line);)
    if (std::size_t at = line.find(":(.text._Z5twicei)"); at != std::string::npos) {
      // The file name lies between the last space and the colon. In "  x dup1.o:(.text._Z5twicei)"
      // the colon is at 10 and the space at 3, so start is 4 and six characters, "dup1.o", are
      // taken. With no space, npos + 1 wraps to 0 and the name starts at the line's beginning.
      std::size_t start = line.find_last_of(' ', at) + 1;
      return line.substr(start, at - start);
    }
  return "none";
}

TEST_P(ElfComdatGroups, TheFirstCopyStaysAsInTheLinkersMapAndEveryLaterMemberIsDiscarded) {
  ASSERT_EQ(lld_choice(dir() + "dup.map"), "dup1.o");
  // The map covers one choice of the linker; running both orders shows that the position in the
  // link decides and not the file name.
  for (const auto &[first, second] : {std::pair<std::string, std::string>{"dup1.o", "dup2.o"}, {"dup2.o", "dup1.o"}}) {
    SCOPED_TRACE(first);
    std::vector<std::string> states;
    std::string twice;
    const std::string messages =
        run_capturing(dedup_plan(arm_target(GetParam().order), {dir() + first, dir() + second}, [&](auto *info) {
          states = duplicate_states(info);
          auto *h = elf_link_hash_lookup(elf_hash_table(info), "_Z5twicei", FALSE, FALSE, FALSE);
          // An inline function is a weak definition. If the symbol is missing or of another kind,
          // twice stays empty and the comparison below fails.
          if (h != nullptr && h->root.type == obx_link_hash_defweak)
            twice = file_name(h->root.u.def.section->owner) + ":" + h->root.u.def.section->name;
        }));
    // All three sections of the second file, the unwind entry included, point at the first file's
    // group section and not at their counterparts. Narrowing that to a member is left to
    // _obx_elf_check_kept_section, which the next test covers.
    EXPECT_EQ(states, (std::vector<std::string>{
                          first + ":_Z5twicei kept",
                          first + ":.text._Z5twicei kept",
                          first + ":.ARM.exidx.text._Z5twicei kept",
                          second + ":_Z5twicei -> " + first + ":_Z5twicei",
                          second + ":.text._Z5twicei -> " + first + ":_Z5twicei",
                          second + ":.ARM.exidx.text._Z5twicei -> " + first + ":_Z5twicei",
                      }));
    // The symbol of the discarded copy does not take part in the link.
    EXPECT_EQ(twice, first + ":.text._Z5twicei");
    EXPECT_EQ(messages, "");
  }
}

TEST_P(ElfComdatGroups, TheKeptCopyOfADiscardedMemberIsTheGroupMemberWithItsSymbolsAndSize) {
  std::string kept;
  // The flags start at the opposite of what is expected, so the test also fails if inspect never
  // runs.
  bool exidx_kept = true;
  bool longer = true;
  bool cleared = false;
  run_link(dedup_plan(arm_target(GetParam().order), {dir() + "dup1.o", dir() + "dup2.o"}, [&](auto *info) {
    asection *text = find_section(info, "dup2.o", ".text._Z5twicei");
    asection *exidx = find_section(info, "dup2.o", ".ARM.exidx.text._Z5twicei");
    // On success the check both returns the member and stores it in kept_section in place of the
    // group, hence the comparison of the two.
    if (asection *copy = _obx_elf_check_kept_section(text, info); copy != nullptr && copy == text->kept_section)
      kept = file_name(copy->owner) + ":" + copy->name;
    // The unwind entry defines no symbols: no member can stand for it.
    exidx_kept = _obx_elf_check_kept_section(exidx, info) != nullptr;
    // The same copy four bytes longer cannot stand for it either.
    text->kept_section = find_section(info, "dup1.o", "_Z5twicei");
    // The successful check above had already narrowed kept_section to the member, so the group was
    // put back first to make the check choose a member again. The size is changed in the open
    // input only, and the link stops after this callback.
    find_section(info, "dup1.o", ".text._Z5twicei")->size += 4;
    longer = _obx_elf_check_kept_section(text, info) != nullptr;
    cleared = text->kept_section == nullptr;
  }));
  EXPECT_EQ(kept, "dup1.o:.text._Z5twicei");
  EXPECT_FALSE(exidx_kept);
  EXPECT_FALSE(longer);
  EXPECT_TRUE(cleared);
}

// ---------------------------------------------------------------- link-once sections

class ElfLinkOnce : public testing::TestWithParam<std::string> {
 protected:
  std::string dir() const { return fixtures + GetParam() + "/"; }
};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfLinkOnce, testing::Values("le", "be"));

// The two kinds of section are matched through the symbols they define, which needs the symbol
// tables of both inputs. The kept copy is whichever comes first, in either direction.
TEST_P(ElfLinkOnce, ASingleMemberGroupAndALinkOnceSectionMeetByTheSymbolsTheyDefine) {
  struct row {
    std::vector<std::string> inputs;
    std::vector<std::string> states;
  };
  const std::string group = "var1.o:shared_value";
  const std::string member = "var1.o:.data.shared_value";
  const std::string once = "var2l.o:.zyx.linkonce.d.shared_value";
  // When the group comes first, the link-once section points at the group's member. When the
  // link-once section comes first, the group section and its member both point at it.
  const std::vector<row> rows = {
      {{"var1.o", "var2l.o"}, {group + " kept", member + " kept", once + " -> " + member}},
      {{"var2l.o", "var1.o"}, {group + " -> " + once, member + " -> " + once, once + " kept"}},
  };
  // Each order runs with and without the symbol caches, as both ways of comparing symbols must
  // give the same answer.
  for (const bool reduce : {false, true})
    for (const row &r : rows) {
      SCOPED_TRACE(r.inputs[0] + (reduce ? " without caches" : " with caches"));
      std::vector<std::string> states;
      bool cached = false;
      link_plan plan = dedup_plan(arm_target(GetParam()), {dir() + r.inputs[0], dir() + r.inputs[1]}, [&](auto *info) {
        states = duplicate_states(info);
        // The caches are still present here because dedup_plan frees them after this callback
        // returns.
        for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
          cached = cached || elf_tdata(input)->symbuf != nullptr;
      });
      plan.options = [reduce](obx_link_info *info) { info->reduce_memory_overheads = reduce; };
      EXPECT_EQ(run_capturing(plan), "");
      // duplicate_states lists sections in link order while the rows list var1.o first, so both
      // sides are sorted before they are compared.
      std::sort(states.begin(), states.end());
      std::vector<std::string> expected = r.states;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(states, expected);
      // Shows that the option took effect: without it at least one input holds a cache, with it
      // none does.
      EXPECT_EQ(cached, !reduce);
    }
}

TEST_P(ElfLinkOnce, AGroupOfTwoMembersIsNeverMatchedAgainstALinkOnceSection) {
  const std::string isa_dir = dir() + "arm/";
  for (const auto &inputs : {std::vector<std::string>{"dup1.o", "dup2l.o"}, {"dup2l.o", "dup1.o"}}) {
    SCOPED_TRACE(inputs[0]);
    std::vector<std::string> states;
    run_link(dedup_plan(arm_target(GetParam()), {isa_dir + inputs[0], isa_dir + inputs[1]},
                        [&](auto *info) { states = duplicate_states(info); }));
    for (const std::string &state : states)
      EXPECT_TRUE(state.ends_with(" kept")) << state;
    // Three from dup1.o, namely the group section, the code and the unwind entry, plus the
    // link-once section of dup2l.o. The count also keeps the loop above from passing on an empty
    // list.
    EXPECT_EQ(states.size(), 4u);
  }
}

// Links var2l.o twice, the second copy's link-once section changed by edit
// before the duplicate rule sees it; answers the messages.
std::string link_once_twice(const std::string &order, std::function<void(asection *)> edit,
                            std::function<void(obx_link_info *)> inspect) {
  const std::string path = fixtures + order + "/var2l.o";
  link_plan plan = dedup_plan(arm_target(order), {path, path}, inspect);
  int seen = 0;
  // seen is captured by reference, which holds because the plan runs before this function returns.
  plan.steps.section_already_linked = [&seen, edit](obx *input, asection *s, obx_link_info *info) {
    // An input's first section marks the start of that input, so seen is 1 throughout the first
    // copy and 2 throughout the second.
    if (s == input->sections)
      ++seen;
    // The edit comes before the call below because the duplicate rule reads the section's name,
    // flags and size there.
    if (seen == 2 && std::string(s->name) == ".zyx.linkonce.d.shared_value")
      edit(s);
    OBX_SEND(input, _section_already_linked, (input, s, info));
  };
  return run_capturing(plan);
}

TEST_P(ElfLinkOnce, EachDuplicatePolicyReportsAsItSays) {
  const std::string second = dir() + "var2l.o";
  const std::string section = "`.zyx.linkonce.d.shared_value'";
  struct row {
    const char *policy;
    flagword flags;
    obx_size_type grow;
    std::string message;
  };
  // The discard row grows the section by 4 to show that this policy ignores sizes, while "one
  // only" complains even though the sizes agree.
  const std::vector<row> rows = {
      {"discard", OBX_SECT_LINK_DUPLICATES_DISCARD, 4, ""},
      {"one only", OBX_SECT_LINK_DUPLICATES_ONE_ONLY, 0, second + ": ignoring duplicate section " + section},
      {"same size", OBX_SECT_LINK_DUPLICATES_SAME_SIZE, 0, ""},
      {"same size, other size", OBX_SECT_LINK_DUPLICATES_SAME_SIZE, 4,
       second + ": duplicate section " + section + " has different size"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.policy);
    std::vector<std::string> states;
    const std::string messages = link_once_twice(
        GetParam(),
        [&r](asection *s) {
          // Only the policy bits are replaced. The link-once flag has to survive, or the section
          // would no longer be treated or listed as a duplicate.
          s->flags = (s->flags & ~OBX_SECT_LINK_DUPLICATES) | r.flags;
          s->size += r.grow;
        },
        [&](auto *info) { states = duplicate_states(info); });
    EXPECT_EQ(messages, r.message.empty() ? "" : "OBX: " + r.message + "\n");
    // The policy decides the message alone; the second copy is discarded in each row. Both sides
    // carry the same name since one file is linked twice.
    EXPECT_EQ(states, (std::vector<std::string>{"var2l.o:.zyx.linkonce.d.shared_value kept",
                                                "var2l.o:.zyx.linkonce.d.shared_value -> "
                                                "var2l.o:.zyx.linkonce.d.shared_value"}));
  }
}

// In .zyx.linkonce.d.shared_value the key is what follows the dot after the d, shared_value. The
// name .zyx.linkonce.nodot has no such dot, so nothing is cut off.
TEST_P(ElfLinkOnce, ALinkOnceNameWithoutAFurtherDotIsKeyedByTheWholeName) {
  bool whole = false;
  bool rest = true;
  link_once_twice(
      GetParam(), [](asection *s) { s->name = ".zyx.linkonce.nodot"; },
      [&](auto *) {
        const obx_section_already_linked *l = obx_section_already_linked_table_lookup(".zyx.linkonce.nodot")->entry;
        whole = l != nullptr && std::string(l->sec->name) == ".zyx.linkonce.nodot";
        // A key under which no section was recorded shows as a null entry in the lookup's result,
        // not as a null result, so entry is read without a test.
        rest = obx_section_already_linked_table_lookup("nodot")->entry != nullptr;
      });
  EXPECT_TRUE(whole);
  EXPECT_FALSE(rest);
}

TEST_P(ElfLinkOnce, NoteSectionsKeepTheFirstAndReportOtherContentsOrSize) {
  const std::string section = "`.note.zyx.tag'";
  struct row {
    const char *second;
    std::string message;
  };
  // The first row links note1.o with itself, so equal contents stay silent. Different bytes of
  // equal size give a warning, and a different size gives its own message without the word
  // "warning".
  const std::vector<row> rows = {
      {"note1.o", ""},
      {"note2.o", "warning: duplicate section " + section + " has different contents"},
      {"note3.o", "duplicate section " + section + " has different size"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.second);
    std::vector<std::string> states;
    const std::string messages = run_capturing(dedup_plan(arm_target(GetParam()), {dir() + "note1.o", dir() + r.second},
                                                          [&](auto *info) { states = duplicate_states(info); }));
    EXPECT_EQ(messages, r.message.empty() ? "" : "OBX: " + dir() + r.second + ": " + r.message + "\n");
    EXPECT_EQ(states, (std::vector<std::string>{"note1.o:.note.zyx.tag kept", std::string(r.second) +
                                                                                  ":.note.zyx.tag -> note1.o:.note.zyx.tag"}));
  }
}

// Code and initialised data are both of the ELF type for program contents and so match despite
// their different flags; a note has a type of its own. A null section matches anything it is
// compared with here.
TEST_P(ElfLinkOnce, SectionsMatchByTypeUnlessOneIsMissing) {
  bool same = false;
  bool other = true;
  bool missing = false;
  run_link(dedup_plan(arm_target(GetParam()), {dir() + "var1.o", dir() + "note1.o"}, [&](auto *info) {
    asection *data = find_section(info, "var1.o", ".data.shared_value");
    asection *text = find_section(info, "var1.o", ".text._Z4use1v");
    asection *note = find_section(info, "note1.o", ".note.zyx.tag");
    same = _obx_elf_match_sections_by_type(data->owner, data, text->owner, text);
    other = _obx_elf_match_sections_by_type(data->owner, data, note->owner, note);
    missing = _obx_elf_match_sections_by_type(data->owner, data, note->owner, nullptr);
  }));
  EXPECT_TRUE(same);
  EXPECT_FALSE(other);
  EXPECT_TRUE(missing);
}

// ---------------------------------------------------------------- generic vectors

TEST(ElfGenericDuplicates, TheGenericVectorsKeepTheFirstGroupToo) {
  const std::string dir = fixtures + "i686/";
  std::vector<std::string> states;
  // Starts true so that the check below proves the link really used the generic table, and that
  // the result does not come from the ELF one.
  bool elf_table = true;
  const std::string messages = run_capturing(dedup_plan("elf32-little", {dir + "gen1.o", dir + "gen2.o"}, [&](auto *info) {
    states = duplicate_states(info);
    elf_table = is_elf_hash_table(info->hash);
  }));
  EXPECT_EQ(messages, "");
  EXPECT_FALSE(elf_table);
  EXPECT_EQ(states, (std::vector<std::string>{"gen1.o:twice kept", "gen1.o:.text.twice kept",
                                              "gen2.o:twice -> gen1.o:twice", "gen2.o:.text.twice -> gen1.o:twice"}));
}

}  // namespace
