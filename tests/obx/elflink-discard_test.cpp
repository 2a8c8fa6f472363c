// Discarding the frame and stabs entries of removed code through the
// test-only link driver, both byte orders: ".eh_frame" and ".eh_frame_hdr"
// of clang-19 links with and without collection against ld.lld-19
// --eh-frame-hdr, llvm-mc-19 stabs fixtures losing the entries of collected
// and of discarded link-once functions, and the relocation test by direct
// calls.
#include <gtest/gtest.h>

#include "elflink-discard.h"
#include "elflink.h"
#include "link_driver.h"
#include "test_files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string gc_fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-gc/";
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-discard/";

// One section's bytes, empty when the file lacks it.
std::vector<obx_byte> section_bytes(const std::string &path, const char *name) {
  std::vector<obx_byte> bytes;
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_NE(abx, nullptr) << path;
  if (abx == nullptr)
    return bytes;
  EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
  if (asection *s = obx_get_section_by_name(abx, name)) {
    bytes.resize(s->size);
    EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, s->size)) << name;
  }
  obx_close(abx);
  return bytes;
}

// ---------------------------------------------------------------- frames

struct frame_case {
  std::string order;
  bool gc;
};

void PrintTo(const frame_case &c, std::ostream *os) { *os << c.order << (c.gc ? " collected" : " whole"); }

class ElfDiscardFrames : public testing::WithParamInterface<frame_case>, public ScratchDir {};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfDiscardFrames,
                         testing::Values(frame_case{"le", true}, frame_case{"be", true}, frame_case{"le", false},
                                         frame_case{"be", false}));

// The layout of elflink-gc/eh.ld.
link_plan frame_plan(const frame_case &c, const std::string &path) {
  link_plan plan;
  plan.output_target = c.order == "be" ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = path;
  plan.inputs = {gc_fixtures + c.order + "/eh.o"};
  plan.entry = "_start";
  plan.sections = {{".text", 0x8000, {".text*"}, {}},
                   {".eh_frame", 0x9000, {".eh_frame"}, {}},
                   {".eh_frame_hdr", 0x9800, {".eh_frame_hdr"}, {}},
                   {".data", 0xa000, {".data*", ".bss*"}, {}}};
  plan.dynamic = dynamic_sizing{};
  const bool gc = c.gc;
  plan.options = [gc](obx_link_info *info) {
    info->eh_frame_hdr = 1;
    info->gc_sections = gc ? 1 : 0;
  };
  return plan;
}

// ld.lld-19 ends the frame section with a zero terminator the inputs lack;
// otherwise the entries kept, their CIEs (one each for the functions with
// and without a handler), the pointers and the sorted header table agree.
TEST_P(ElfDiscardFrames, FramesAndHeaderAreThoseOfLldButItsTerminator) {
  const std::string path = dir + "/ours.elf";
  link_result result = run_link(frame_plan(GetParam(), path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::string lld = gc_fixtures + GetParam().order + (GetParam().gc ? "/eh-gc.elf" : "/eh-all.elf");
  EXPECT_EQ(section_bytes(path, ".text"), section_bytes(lld, ".text"));
  std::vector<obx_byte> theirs = section_bytes(lld, ".eh_frame");
  ASSERT_GE(theirs.size(), 4u);
  EXPECT_EQ(std::vector<obx_byte>(theirs.end() - 4, theirs.end()), std::vector<obx_byte>(4, 0));
  theirs.resize(theirs.size() - 4);
  EXPECT_EQ(section_bytes(path, ".eh_frame"), theirs);
  const std::vector<obx_byte> header = section_bytes(path, ".eh_frame_hdr");
  EXPECT_EQ(header, section_bytes(lld, ".eh_frame_hdr"));
  // Four functions of nine keep their FDE after collection.
  EXPECT_EQ(header.size(), 12u + 8u * (GetParam().gc ? 4u : 9u));
}

// ---------------------------------------------------------------- stabs

struct stab_entry {
  std::string name;
  unsigned type;
  std::uint32_t value;
};

// The output's stabs with their names from the output's string section.
std::vector<stab_entry> stabs_of(const std::string &path, bool big) {
  const std::vector<obx_byte> stabs = section_bytes(path, ".stab");
  const std::vector<obx_byte> strings = section_bytes(path, ".stabstr");
  auto word = [big](const obx_byte *p) {
    return big ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
               : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  std::vector<stab_entry> entries;
  for (std::size_t at = 0; at + 12 <= stabs.size(); at += 12) {
    const std::uint32_t strx = word(&stabs[at]);
    std::string name;
    for (std::size_t i = strx; i < strings.size() && strings[i] != 0; ++i)
      name += static_cast<char>(strings[i]);
    entries.push_back({name, stabs[at + 4], word(&stabs[at + 8])});
  }
  return entries;
}

// The named function entries (type 0x24 with a name), in order.
std::vector<std::string> function_names(const std::vector<stab_entry> &entries) {
  std::vector<std::string> names;
  for (const stab_entry &e : entries)
    if (e.type == 0x24 && !e.name.empty())
      names.push_back(e.name);
  return names;
}

link_plan stab_plan(const std::string &order, const std::string &path, bool gc) {
  link_plan plan;
  plan.output_target = order == "be" ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = path;
  plan.inputs = {fixtures + order + "/stab1.o", fixtures + order + "/stab2.o"};
  plan.entry = "_start";
  plan.sections = {{".text", 0x8000, {".text*"}, {}},
                   {".stab", std::nullopt, {".stab"}, {}},
                   {".stabstr", std::nullopt, {".stabstr"}, {}}};
  plan.options = [gc](obx_link_info *info) { info->gc_sections = gc ? 1 : 0; };
  return plan;
}

class ElfDiscardStabs : public testing::WithParamInterface<const char *>, public ScratchDir {};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfDiscardStabs, testing::Values("le", "be"));

// The second copy of once goes with its stabs; with collection so do the
// stabs of dropped (its function's begin, line and end entries).
TEST_P(ElfDiscardStabs, FunctionsOfRemovedOrDiscardedCopiesLoseTheirEntries) {
  const bool big = std::string(GetParam()) == "be";
  struct {
    bool gc;
    std::vector<std::string> functions;
    std::size_t entries;
  } cases[] = {
      {false, {"kept:F1", "dropped:F1", "once:F1", "two:F1"}, 13},
      {true, {"kept:F1", "once:F1", "two:F1"}, 10},
  };
  for (const auto &c : cases) {
    const std::string path = dir + (c.gc ? "/gc.elf" : "/all.elf");
    link_result result = run_link(stab_plan(GetParam(), path, c.gc));
    ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
    const std::vector<stab_entry> entries = stabs_of(path, big);
    EXPECT_EQ(function_names(entries), c.functions) << c.gc;
    EXPECT_EQ(entries.size(), c.entries) << c.gc;
    for (const stab_entry &e : entries) {
      if (e.name == "kept:F1" || e.name == "once:F1" || e.name == "two:F1") {
        EXPECT_GE(e.value, 0x8000u) << e.name;
      }
    }
  }
}

// Stopped after the mapping: what the discarding answers, and the size of
// the first input's stabs, under the given options.
struct discard_answer {
  obx_boolean changed = FALSE;
  obx_size_type first_stab_size = 0;
};

discard_answer discard_once(const std::string &order, const std::function<void(obx_link_info *)> &options) {
  discard_answer answer;
  link_plan plan = stab_plan(order, "", false);
  plan.options = options;
  plan.steps.sizing = [&answer](obx_link_info *info) {
    answer.changed = obx_elf_discard_info(info->output_obx, info);
    answer.first_stab_size = obx_get_section_by_name(info->input_obxs, ".stab")->size;
    return false;
  };
  run_link(plan);
  return answer;
}

TEST_P(ElfDiscardStabs, TheAnswerSaysWhetherASectionChanged) {
  const discard_answer plain = discard_once(GetParam(), [](obx_link_info *) {});
  EXPECT_TRUE(plain.changed);
  // Only stab2's copy of once lost entries.
  EXPECT_EQ(plain.first_stab_size, 10u * 12u);
  const discard_answer collected = discard_once(GetParam(), [](obx_link_info *info) { info->gc_sections = 1; });
  EXPECT_TRUE(collected.changed);
  EXPECT_EQ(collected.first_stab_size, 7u * 12u);
  const discard_answer traditional =
      discard_once(GetParam(), [](obx_link_info *info) { info->traditional_format = 1; });
  EXPECT_FALSE(traditional.changed);
  EXPECT_EQ(traditional.first_stab_size, 10u * 12u);
}

TEST(ElfDiscardInfo, WithoutAnElfTableTheAnswerIsFalse) {
  obx *output = obx_openw("/dev/null", "elf32-littlearm");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(obx_set_format(output, obx_object));
  obx_link_info info{};
  info.hash = _obx_generic_link_hash_table_create(output);
  ASSERT_NE(info.hash, nullptr);
  EXPECT_FALSE(obx_elf_discard_info(output, &info));
  _obx_generic_link_hash_table_free(info.hash);
  obx_close_all_done(output);
}

// ---------------------------------------------------------------- the relocation test

// Runs body over a cookie of stab1.o's stabs relocations (0x20 kept, 0x44
// dropped, 0x68 once) after a collection that removed dropped, while the
// link is open.
void with_collected_stab1(const std::function<void(elf_reloc_cookie &)> &body) {
  link_plan plan = stab_plan("le", "", true);
  plan.steps.sizing = [&body](obx_link_info *info) {
    asection *stab = obx_get_section_by_name(info->input_obxs, ".stab");
    elf_reloc_cookie cookie{};
    EXPECT_NE(stab, nullptr);
    if (stab == nullptr || !init_reloc_cookie_for_section(&cookie, info, stab))
      return false;
    body(cookie);
    fini_reloc_cookie_for_section(&cookie, stab);
    return false;
  };
  run_link(plan);
}

// Queries over a relocation list whose entries take stab1's symbols in turn
// (kept, dropped, once) at the offsets given.
struct query_case {
  const char *what;
  std::vector<obx_vma> relocation_offsets;
  bool bad_symtab;
  std::vector<std::pair<obx_vma, bool>> queries;
};

TEST(ElfRelocSymbolDeleted, TheCursorWalksForwardAndDeletedMeansInADiscardedSection) {
  bool checked = false;
  with_collected_stab1([&checked](elf_reloc_cookie &cookie) {
    ASSERT_EQ(cookie.relend - cookie.rels, 3);
    const Elf_Internal_Rela symbols[] = {cookie.rels[0], cookie.rels[1], cookie.rels[2]};
    const query_case cases[] = {
        {"forward", {0x20, 0x44, 0x68}, false, {{0x20, false}, {0x44, true}, {0x50, false}, {0x68, false}}},
        {"no relocation there", {0x20, 0x44, 0x68}, false, {{0x30, false}, {0x70, false}}},
        // The cursor does not go back in sorted order; it starts afresh for
        // an input whose symbol table is out of order.
        {"sorted", {0x20, 0x10}, false, {{0x20, false}, {0x10, false}}},
        {"bad symtab", {0x20, 0x10}, true, {{0x20, false}, {0x10, true}}},
    };
    for (const query_case &c : cases) {
      std::vector<Elf_Internal_Rela> list;
      for (std::size_t i = 0; i < c.relocation_offsets.size(); ++i) {
        Elf_Internal_Rela r = symbols[i];
        r.r_offset = c.relocation_offsets[i];
        list.push_back(r);
      }
      elf_reloc_cookie probe = cookie;
      probe.rels = probe.rel = list.data();
      probe.relend = list.data() + list.size();
      probe.bad_symtab = c.bad_symtab ? TRUE : FALSE;
      for (const auto &[offset, deleted] : c.queries)
        EXPECT_EQ(obx_elf_reloc_symbol_deleted_p(offset, &probe) != 0, deleted) << c.what << " " << offset;
    }
    // Symbol 0 counts as deleted; an empty slot of the file's symbol hashes
    // as no symbol.
    Elf_Internal_Rela one = symbols[0];
    one.r_info &= 0xff;
    elf_reloc_cookie probe = cookie;
    probe.rels = probe.rel = &one;
    probe.relend = &one + 1;
    EXPECT_TRUE(obx_elf_reloc_symbol_deleted_p(0x20, &probe));
    one = symbols[1];
    probe.rel = probe.rels;
    EXPECT_TRUE(obx_elf_reloc_symbol_deleted_p(0x44, &probe));
    const obx_size_type index = one.r_info >> 8;
    ASSERT_GE(index, cookie.extsymoff);
    elf_link_hash_entry *saved = cookie.sym_hashes[index - cookie.extsymoff];
    cookie.sym_hashes[index - cookie.extsymoff] = nullptr;
    probe.rel = probe.rels;
    EXPECT_FALSE(obx_elf_reloc_symbol_deleted_p(0x44, &probe));
    cookie.sym_hashes[index - cookie.extsymoff] = saved;
    checked = true;
  });
  EXPECT_TRUE(checked);
}

}  // namespace
