// Section collection through the test-only link driver: clang-19 links with
// a section per function and datum (both byte orders) against ld.lld-19's
// --print-gc-sections list, the report of removed sections, the generic
// vectors' refusal, and a chain far longer than any stack would follow.
#include <gtest/gtest.h>

#include "elflink-gc.h"
#include "elflink.h"
#include "gc_report.h"
#include "link_driver.h"
#include "sim/common/driver/run_process.h"
#include "test_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;
using namespace gc_report;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-gc/";

std::string arm_target(const std::string &order) { return order == "le" ? "elf32-littlearm" : "elf32-bigarm"; }

// "file:section" for each section the collection excluded, split by size.
struct removed_sections {
  std::set<std::string> non_empty;
  std::set<std::string> empty;
  std::set<std::string> kept;
};

std::string key_of(const asection *s) { return file_name(s->owner->filename) + ":" + s->name; }

// The sections the collection excluded; those excluded before it (the
// group sections) are none of its doing.
removed_sections collect_state(obx_link_info *info, const std::set<std::string> &excluded_before) {
  removed_sections state;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    for (asection *s = input->sections; s != nullptr; s = s->next) {
      const std::string key = key_of(s);
      if (excluded_before.count(key) != 0)
        continue;
      if ((s->flags & OBX_SECT_EXCLUDE) == 0)
        state.kept.insert(key);
      else if (s->size != 0)
        state.non_empty.insert(key);
      else
        state.empty.insert(key);
    }
  return state;
}

// A collecting link from _start that stops before the layout, where
// state takes what the collection removed (before_collection runs first); the symbol caches left are freed as the
// final link would.
link_plan gc_plan(const std::string &output_target, const std::vector<std::string> &paths, bool print,
                  removed_sections &state, std::function<void(obx_link_info *)> before_collection = {}) {
  link_plan plan;
  plan.output_target = output_target;
  plan.inputs = paths;
  plan.entry = "_start";
  plan.sections = {{".text", 0x8000, {".text*"}, {}},
                   {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}},
                   {".data", std::nullopt, {".data*", ".bss*"}, {}}};
  plan.options = [print](obx_link_info *info) {
    info->gc_sections = 1;
    info->print_gc_sections = print ? 1 : 0;
  };
  auto excluded_before = std::make_shared<std::set<std::string>>();
  plan.steps.inputs_added = [excluded_before, before_collection](obx_link_info *info) {
    if (before_collection)
      before_collection(info);
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
      for (asection *s = input->sections; s != nullptr; s = s->next)
        if ((s->flags & OBX_SECT_EXCLUDE) != 0)
          excluded_before->insert(key_of(s));
    return true;
  };
  plan.steps.sizing = [excluded_before, &state](obx_link_info *info) {
    state = collect_state(info, *excluded_before);
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
      if (input->xvec->flavour == obx_target_elf_flavour) {
        std::free(elf_tdata(input)->symbuf);
        elf_tdata(input)->symbuf = nullptr;
      }
    return false;
  };
  return plan;
}

struct gc_case {
  std::string order;
  std::string fixture;
};

void PrintTo(const gc_case &c, std::ostream *os) { *os << c.order << " " << c.fixture; }

class ElfGcAgainstLld : public testing::TestWithParam<gc_case> {
 protected:
  std::string dir() const { return fixtures + GetParam().order + "/"; }
};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfGcAgainstLld,
                         testing::Values(gc_case{"le", "gc"}, gc_case{"be", "gc"}, gc_case{"le", "groups"},
                                         gc_case{"be", "groups"}, gc_case{"le", "gc-eh"}, gc_case{"be", "gc-eh"},
                                         gc_case{"le", "eh"}, gc_case{"be", "eh"}));

// ld.lld-19 also lists the empty sections it drops; the collection removes
// those too but reports only sections with contents.
TEST_P(ElfGcAgainstLld, TheRemovedSectionsAreThoseLldRemovesAndEachNonEmptyOneIsReported) {
  const std::string object = GetParam().fixture + ".o";
  removed_sections state;
  link_result result = run_link(gc_plan(arm_target(GetParam().order), {dir() + object}, true, state));
  const std::set<std::string> lld = lld_removed(dir() + GetParam().fixture + ".lld");
  ASSERT_FALSE(lld.empty());
  std::set<std::string> lld_non_empty;
  for (const std::string &key : lld) {
    EXPECT_EQ(state.kept.count(key), 0u) << key << " kept";
    if (state.empty.count(key) == 0)
      lld_non_empty.insert(key);
  }
  EXPECT_EQ(state.non_empty, lld_non_empty);
  EXPECT_EQ(reported(result), lld_non_empty);
  for (const std::string &key : state.empty)
    EXPECT_EQ(lld.count(key), 1u) << key << " removed, but not by ld.lld-19";
}

// The reachable code keeps its exception-index sections, the group of the
// inline function it calls stays whole, and the unwinding personality the
// kept index entries name stays with them.  With exception frames instead,
// the frame section (a root) is followed per function: the personality its
// kept handlers' CIE names stays, the code only its own FDEs name goes.
TEST_P(ElfGcAgainstLld, KeptCodeKeepsItsIndexItsGroupAndWhatItsIndexNames) {
  const std::string object = GetParam().fixture + ".o";
  removed_sections state;
  bool frames_recorded = false;
  link_plan plan = gc_plan(arm_target(GetParam().order), {dir() + object}, false, state);
  auto sizing = plan.steps.sizing;
  plan.steps.sizing = [&](obx_link_info *info) {
    const asection *eh_frame = elf_tdata(info->input_obxs)->eh_frame_section;
    frames_recorded = eh_frame != nullptr && std::string(eh_frame->name) == ".eh_frame";
    return sizing(info);
  };
  run_link(plan);
  const bool frames = GetParam().fixture == "gc-eh" || GetParam().fixture == "eh";
  EXPECT_EQ(frames_recorded, frames);
  std::vector<std::string> expected = {".text._start"};
  if (frames) {
    expected.push_back(".eh_frame");
  } else {
    expected.push_back(".ARM.exidx.text._start");
    expected.push_back(".text.__aeabi_unwind_cpp_pr0");
  }
  if (GetParam().fixture == "eh") {
    expected.push_back(".text._Z12kept_catcheri");
    expected.push_back(".text._Z10kept_plaini");
    expected.push_back(".text.__gxx_personality_v0");
    expected.push_back(".bss.hook");
  } else if (GetParam().fixture == "groups") {
    expected.push_back(".text._Z11kept_inlinei");
    expected.push_back(".ARM.exidx.text._Z11kept_inlinei");
  } else {
    expected.push_back(".text.helper");
    expected.push_back(".data.used_data");
    expected.push_back(".bss.used_bss");
  }
  for (const std::string &name : expected)
    EXPECT_EQ(state.kept.count(object + ":" + name), 1u) << name;
}

// The final-link test program with a section per function and datum,
// collected on the final link's layout, runs as its ld.lld-19 collected
// link does, having removed the same sections.
class ElfGcRun : public testing::WithParamInterface<const char *>, public ScratchDir {};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfGcRun, testing::Values("le", "be"));

TEST_P(ElfGcRun, ACollectedExecutableRunsAsItsLldCollectedLinkDoes) {
  const std::string order = GetParam();
  const std::string lld = std::string(ARM_PROGRAM_DIR) + "/elflink-gc-run-" + order;
  link_plan plan = gc_run_plan(order, dir + "/ours.elf");
  plan.options = [](obx_link_info *info) {
    info->gc_sections = 1;
    info->print_gc_sections = 1;
  };
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::set<std::string> removed = reported(result);
  ASSERT_FALSE(removed.empty());
  const std::set<std::string> theirs_removed = lld_removed(lld + ".lld");
  for (const std::string &key : removed)
    EXPECT_EQ(theirs_removed.count(key), 1u) << key << " removed, but not by ld.lld-19";
  // What ld.lld-19 lists beyond the report are the files' empty ".text".
  for (const std::string &key : theirs_removed) {
    if (removed.count(key) == 0) {
      EXPECT_EQ(key.substr(key.find(':')), ":.text") << key;
    }
  }
  const run_outcome ours = run_driver(run_request({plan.output_path}));
  const run_outcome theirs = run_driver(run_request({lld + ".elf"}));
  EXPECT_EQ(theirs.out, "add=10\nsub=7\nmul=27\ncounter 42 sum 9 square 225\n");
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.err, theirs.err);
  EXPECT_EQ(ours.status, theirs.status);
}

TEST(ElfGcReport, WithoutPrintGcSectionsNothingIsReported) {
  removed_sections state;
  link_result result = run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state));
  EXPECT_FALSE(state.non_empty.empty());
  EXPECT_TRUE(reported(result).empty());
}

// A generic output's record cannot collect: a warning, success, and every
// section stays.
TEST(ElfGcGeneric, TheGenericVectorsWarnAndKeepEverything) {
  removed_sections state;
  link_result result = run_link(gc_plan("elf32-little", {fixtures + "le/gc.o"}, true, state));
  EXPECT_TRUE(state.non_empty.empty());
  EXPECT_TRUE(state.empty.empty());
  std::vector<std::string> warnings;
  for (const std::string &call : result.calls)
    if (call.rfind("error_handler ", 0) == 0)
      warnings.push_back(call);
  EXPECT_EQ(warnings, std::vector<std::string>{"error_handler Warning: gc-sections option ignored"});
  EXPECT_TRUE(std::none_of(result.calls.begin(), result.calls.end(),
                           [](const std::string &call) { return call.rfind("gc_sections:", 0) == 0; }));
}

// Marking follows a list, not the stack: a chain of 100,000 sections, each
// referred to only by the one before (through a relocation of its code, or
// only through its frame entry's LSDA pointer), is kept whole from its
// first.  (ld.lld-19 would not keep the code an LSDA pointer names; the
// collection keeps what every relocation of a kept FDE reaches.)
TEST(ElfGcChain, AChainOfAHundredThousandSectionsIsKeptWithoutRecursion) {
  struct {
    const char *files;
    const char *entry;
    const char *last;
  } cases[] = {{"chain", "f0", "chain3.o:.text.f100000"}, {"frame-chain", "g0", "frame-chain3.o:.text.g100000"}};
  for (const auto &c : cases) {
    std::vector<std::string> inputs;
    for (int part = 0; part < 4; ++part)
      inputs.push_back(fixtures + "chain/" + c.files + std::to_string(part) + ".o");
    removed_sections state;
    link_plan plan = gc_plan(arm_target("le"), inputs, false, state);
    plan.entry = c.entry;
    run_link(plan);
    EXPECT_EQ(state.non_empty, std::set<std::string>{std::string(c.files) + "3.o:.text.orphan"}) << c.files;
    EXPECT_EQ(state.kept.count(c.last), 1u) << c.files;
    EXPECT_EQ(state.kept.count(std::string(c.files) + "0.o:.text." + c.entry), 1u) << c.files;
  }
}

// A CIE's relocations are followed from the first kept FDE using it, so a
// personality that only removed code names goes; ld.lld-19 follows every
// CIE and keeps it.
TEST(ElfGcFrames, APersonalityOnlyRemovedCodeNamesGoesWhereLldKeepsIt) {
  removed_sections state;
  run_link(gc_plan(arm_target("le"), {fixtures + "chain/personality.o"}, false, state));
  EXPECT_EQ(state.non_empty, (std::set<std::string>{"personality.o:.text.dropped", "personality.o:.text.pers"}));
  const std::set<std::string> lld = lld_removed(fixtures + "chain/personality.lld");
  EXPECT_EQ(lld.count("personality.o:.text.dropped"), 1u);
  EXPECT_EQ(lld.count("personality.o:.text.pers"), 0u);
}

// ---------------------------------------------------------------- virtual tables

elf_link_hash_entry *lookup(obx_link_info *info, const char *name) {
  return elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
}

// gc.o's used_data (4 bytes at .data.used_data+0) stands for a table.
TEST(ElfGcVtables, InheritanceFindsTheTableSymbolAtTheOffsetOrReportsNone) {
  removed_sections state;
  std::vector<obx_boolean> answers;
  std::vector<std::uintptr_t> parents;
  std::vector<obx_error_type> errors;
  testing::internal::CaptureStderr();
  run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
    elf_link_hash_entry *table = lookup(info, "used_data");
    elf_link_hash_entry *other = lookup(info, "unused_data");
    asection *sec = table->root.u.def.section;
    answers.push_back(obx_elf_gc_record_vtinherit(sec->owner, sec, nullptr, 0));
    parents.push_back(reinterpret_cast<std::uintptr_t>(table->vtable->parent));
    answers.push_back(obx_elf_gc_record_vtinherit(sec->owner, sec, other, 0));
    parents.push_back(reinterpret_cast<std::uintptr_t>(table->vtable->parent) ==
                      reinterpret_cast<std::uintptr_t>(other));
    answers.push_back(obx_elf_gc_record_vtinherit(sec->owner, sec, nullptr, 4));
    errors.push_back(obx_get_error());
  }));
  EXPECT_EQ(answers, (std::vector<obx_boolean>{TRUE, TRUE, FALSE}));
  EXPECT_EQ(parents, (std::vector<std::uintptr_t>{~std::uintptr_t{0}, 1}));
  EXPECT_EQ(errors, std::vector<obx_error_type>{obx_error_invalid_operation});
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find(fixtures + "le/gc.o: .data.used_data+4: No symbol found for INHERIT"), std::string::npos)
      << printed;
}

// A slot its input passed over (left empty) is no symbol: the search goes on.
TEST(ElfGcVtables, AnEmptySymbolSlotIsPassedOver) {
  removed_sections state;
  obx_boolean answer = FALSE;
  run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
    elf_link_hash_entry *table = lookup(info, "used_data");
    asection *sec = table->root.u.def.section;
    elf_obj_tdata *tdata = elf_tdata(sec->owner);
    const obx_size_type globals = tdata->symtab_hdr.sh_size / sizeof(Elf32_External_Sym) - tdata->symtab_hdr.sh_info;
    std::vector<elf_link_hash_entry *> saved(tdata->sym_hashes, tdata->sym_hashes + globals);
    for (obx_size_type i = 0; i < globals; ++i)
      if (tdata->sym_hashes[i] != table)
        tdata->sym_hashes[i] = nullptr;
    answer = obx_elf_gc_record_vtinherit(sec->owner, sec, nullptr, 0);
    std::copy(saved.begin(), saved.end(), tdata->sym_hashes);
  }));
  EXPECT_TRUE(answer);
}

struct vtentry_case {
  const char *symbol;
  std::vector<obx_vma> addends;
  obx_size_type size;
  std::vector<obx_boolean> used;
};

// Entries of 4 bytes: a defined table grows to its symbol's size, or past
// an addend beyond it; an undefined one to the addend's entry.
TEST(ElfGcVtables, EntryUseGrowsTheTableAndMarksTheEntry) {
  const std::vector<vtentry_case> cases = {
      {"used_data", {0}, 4, {TRUE}},
      {"used_data", {0, 8}, 12, {TRUE, FALSE, TRUE}},
      {"used_data", {9}, 16, {FALSE, FALSE, TRUE, FALSE}},
      {"__aeabi_unwind_cpp_pr0", {4, 0}, 8, {TRUE, TRUE}},
  };
  for (const vtentry_case &c : cases) {
    removed_sections state;
    obx_size_type size = 0;
    std::vector<obx_boolean> used;
    bool ok = true;
    run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
      elf_link_hash_entry *h = lookup(info, c.symbol);
      obx *input = info->input_obxs;
      for (obx_vma addend : c.addends)
        ok = ok && obx_elf_gc_record_vtentry(input, nullptr, h, addend);
      if (!ok)
        return;
      size = h->vtable->size;
      used.assign(h->vtable->used, h->vtable->used + size / 4);
      EXPECT_FALSE(h->vtable->used[-1]) << c.symbol;
    }));
    EXPECT_TRUE(ok) << c.symbol;
    EXPECT_EQ(size, c.size) << c.symbol;
    EXPECT_EQ(used, c.used) << c.symbol;
  }
}

// Read literally the size would wrap to 0 and the entry be marked past the
// array; the size is computed in 64 bits and refused instead.
TEST(ElfGcVtables, AnAddendWhoseEntryPassesThirtyTwoBitsIsABadValue) {
  removed_sections state;
  obx_boolean answer = TRUE;
  obx_error_type error = obx_error_no_error;
  run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
    answer = obx_elf_gc_record_vtentry(info->input_obxs, nullptr, lookup(info, "used_data"), 0xfffffffcu);
    error = obx_get_error();
  }));
  EXPECT_FALSE(answer);
  EXPECT_EQ(error, obx_error_bad_value);
}

// Tables whose parents refer to each other: the propagation treats a table
// met again on its own chain as done, and the collection ends.
TEST(ElfGcVtables, ParentsReferringToEachOtherEndThePropagation) {
  removed_sections state;
  link_result result = run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
    elf_link_hash_entry *a = lookup(info, "used_data");
    elf_link_hash_entry *b = lookup(info, "unused_data");
    obx *input = info->input_obxs;
    ASSERT_TRUE(obx_elf_gc_record_vtinherit(input, a->root.u.def.section, b, 0));
    ASSERT_TRUE(obx_elf_gc_record_vtinherit(input, b->root.u.def.section, a, 0));
    ASSERT_TRUE(obx_elf_gc_record_vtentry(input, nullptr, a, 0));
  }));
  EXPECT_EQ(state.kept.count("gc.o:.data.used_data"), 1u);
  EXPECT_EQ(state.non_empty.count("gc.o:.data.unused_data"), 1u);
}

// gc.o's fn_table holds used_fn and unused_fn: kept as a root, a table
// whose second entry no VTENTRY record marks keeps only the first.
TEST(ElfGcVtables, TheRelocationOfAnEntryNobodyUsesIsClearedSoItsTargetGoes) {
  for (bool record : {false, true}) {
    removed_sections state;
    run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
      elf_link_hash_entry *table = lookup(info, "fn_table");
      table->root.u.def.section->flags |= OBX_SECT_KEEP;
      if (record) {
        ASSERT_TRUE(obx_elf_gc_record_vtinherit(info->input_obxs, table->root.u.def.section, nullptr, 0));
        ASSERT_TRUE(obx_elf_gc_record_vtentry(info->input_obxs, nullptr, table, 0));
      }
    }));
    EXPECT_EQ(state.kept.count("gc.o:.rodata.fn_table"), 1u);
    EXPECT_EQ(state.kept.count("gc.o:.text.used_fn"), 1u);
    EXPECT_EQ(state.kept.count("gc.o:.text.unused_fn"), record ? 0u : 1u) << record;
  }
}

// ---------------------------------------------------------------- dynamic references

struct dynamic_ref_case {
  bool executable;
  bool ref_dynamic;
  unsigned int visibility;
  bool kept;
};

// A definition a shared library refers to stays; in a shared output so does
// every definition it exports (not internal or hidden ones).
TEST(ElfGcDynamicRefs, DefinitionsUsedOrExportedDynamicallyBecomeRoots) {
  const std::vector<dynamic_ref_case> cases = {
      {true, false, STV_DEFAULT, false}, {true, true, STV_DEFAULT, true},  {false, false, STV_DEFAULT, true},
      {false, false, STV_PROTECTED, true}, {false, false, STV_HIDDEN, false}, {false, false, STV_INTERNAL, false},
      {false, true, STV_HIDDEN, true},
  };
  for (const dynamic_ref_case &c : cases) {
    removed_sections state;
    bool kept = false;
    run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
      elf_link_hash_entry *h = lookup(info, "unused_fn");
      asection *sec = h->root.u.def.section;
      const flagword flags = sec->flags;
      const std::uint8_t other = h->other;
      const unsigned int ref_dynamic = h->ref_dynamic;
      const unsigned int executable = info->executable;
      info->executable = c.executable;
      h->ref_dynamic = c.ref_dynamic;
      h->other = static_cast<std::uint8_t>((other & ~3u) | c.visibility);
      EXPECT_TRUE(obx_elf_gc_mark_dynamic_ref_symbol(h, info));
      kept = (sec->flags & OBX_SECT_KEEP) != 0;
      sec->flags = flags;
      h->other = other;
      h->ref_dynamic = ref_dynamic;
      info->executable = executable;
    }));
    EXPECT_EQ(kept, c.kept) << c.executable << c.ref_dynamic << c.visibility;
  }
}

// ---------------------------------------------------------------- GOT offsets

// The ARM records put the GOT header in ".got.plt", so offsets start at 0:
// local counts 2, 0, 1 then a counted global and an uncounted one.
TEST(ElfGcGotOffsets, CountedLocalsThenGlobalsTakeEntriesInTurn) {
  removed_sections state;
  std::vector<obx_vma> offsets;
  run_link(gc_plan(arm_target("le"), {fixtures + "le/gc.o"}, false, state, [&](obx_link_info *info) {
    obx *input = info->input_obxs;
    elf_obj_tdata *tdata = elf_tdata(input);
    const obx_size_type locals = tdata->symtab_hdr.sh_info;
    ASSERT_GE(locals, 3u);
    auto *counts = static_cast<int *>(obx_zalloc2(input, locals, sizeof(int)));
    ASSERT_NE(counts, nullptr);
    counts[0] = 2;
    counts[2] = 1;
    tdata->local_got.refcounts = counts;
    elf_link_hash_traverse(elf_hash_table(info), [](elf_link_hash_entry *h, void *) {
      h->got.refcount = 0;
      return TRUE;
    }, nullptr);
    lookup(info, "used_fn")->got.refcount = 3;
    ASSERT_TRUE(obx_elf_gc_common_finalize_got_offsets(info->output_obx, info));
    offsets = {tdata->local_got.offsets[0], tdata->local_got.offsets[1], tdata->local_got.offsets[2],
               tdata->local_got.offsets[3], lookup(info, "used_fn")->got.offset, lookup(info, "unused_fn")->got.offset};
    tdata->local_got.refcounts = nullptr;
  }));
  EXPECT_EQ(offsets, (std::vector<obx_vma>{0, 0xffffffffu, 4, 0xffffffffu, 8, 0xffffffffu}));
}

}  // namespace
