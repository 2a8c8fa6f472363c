// Section collection through whole dynamic links, both byte orders: a
// clang-19 -fPIC shared library collected with every exported definition a
// root, and an executable collected against an ld.lld-19 shared library.
// Each removes the sections ld.lld-19 --gc-sections removes (where a rule
// of the collection says otherwise the test names it), leaves no PLT entry,
// GOT entry or dynamic relocation for them (but the copy of a library
// variable, below), and its renumbered ".dynsym" still agrees with every
// dynamic relocation and the hash table.
#include <gtest/gtest.h>

#include "command_output.h"
#include "elflink.h"
#include "gc_report.h"
#include "link_driver.h"
#include "readelf_view.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;
using namespace gc_report;
using obx_test::command_output;
using readelf_view::dyn_reloc;
using readelf_view::dynamic_relocs;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-gc-dynamic/";

struct scratch {
  scratch() {
    char name[] = "/tmp/elflink-gc-dynamic-XXXXXX";
    path = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~scratch() { std::filesystem::remove_all(path); }
  std::string path;
};

// What the collection did to the ordinary inputs, as "file:section", and
// the dynamic symbols it left: their names and indices, and the count.
struct removed_sections {
  std::set<std::string> non_empty;
  std::set<std::string> empty;
  std::set<std::string> kept;
  std::set<std::string> dynamic_names;
  std::vector<long> dynamic_indices;
  obx_size_type dynamic_count = 0;
};

obx_boolean note_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *state = static_cast<removed_sections *>(data);
  if (h->dynindx != -1) {
    state->dynamic_names.insert(h->root.root.string);
    state->dynamic_indices.push_back(h->dynindx);
  }
  return TRUE;
}

removed_sections collect_state(obx_link_info *info) {
  removed_sections state;
  elf_link_hash_traverse(elf_hash_table(info), note_dynamic_symbol, &state);
  state.dynamic_count = elf_hash_table(info)->dynsymcount;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
    if ((input->flags & OBX_FILE_DYNAMIC) != 0)
      continue;
    for (asection *s = input->sections; s != nullptr; s = s->next) {
      if ((s->flags & OBX_SECT_LINKER_MADE) != 0)
        continue;
      const std::string key = file_name(input->filename) + ":" + s->name;
      if ((s->flags & OBX_SECT_EXCLUDE) == 0)
        state.kept.insert(key);
      else if (s->size != 0)
        state.non_empty.insert(key);
      else
        state.empty.insert(key);
    }
  }
  return state;
}

struct dyn_symbol {
  std::string name;
  bool defined;
  bool section;
};

// ".dynsym" by index, as llvm-readelf-19 prints it.
std::vector<dyn_symbol> dynamic_symbols(const std::string &path) {
  std::istringstream lines(command_output("llvm-readelf-19 --dyn-syms " + path));
  std::vector<dyn_symbol> out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(words >> num >> value >> size >> type >> bind >> vis >> ndx) || num == "Num:" || num.back() != ':')
      continue;
    words >> name;
    EXPECT_EQ(std::stoul(num), out.size()) << line;
    out.push_back({name, ndx != "UND", type == "SECTION"});
  }
  return out;
}

// (name, defined) for each dynamic symbol but the null one and the
// output's section symbols, which a shared library's dynamic relocations
// against local sections may use and ld.lld-19 never makes.
std::set<std::pair<std::string, bool>> symbol_set(const std::vector<dyn_symbol> &symbols) {
  std::set<std::pair<std::string, bool>> set;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    if (!symbols[i].section)
      set.emplace(symbols[i].name, symbols[i].defined);
  return set;
}

// (type, symbol) of each dynamic relocation, the symbol read through its
// index in ".dynsym" (empty for index 0); an index past the table reads
// as "<bad index>".
std::multiset<std::pair<std::string, std::string>> relocs_by_index(const std::vector<dyn_reloc> &relocs,
                                                                   const std::vector<dyn_symbol> &symbols) {
  std::multiset<std::pair<std::string, std::string>> set;
  for (const dyn_reloc &r : relocs) {
    std::string name;
    if (r.index >= symbols.size())
      name = "<bad index>";
    else if (r.index != 0)
      name = symbols[r.index].name;
    set.emplace(r.type, name);
  }
  return set;
}

// Every dynamic symbol's name, as found through ".hash" (which leaves out
// section symbols).
std::multiset<std::string> hashed_names(const std::string &path) {
  std::istringstream lines(command_output("llvm-readelf-19 --hash-symbols " + path));
  std::multiset<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, bucket, value, size, type, bind, vis, ndx, name;
    if (!(words >> num >> bucket >> value >> size >> type >> bind >> vis >> ndx >> name) || num == "Num" ||
        bucket.back() != ':')
      continue;
    names.insert(name);
  }
  return names;
}

std::string arm_target(const std::string &order) { return order == "le" ? "elf32-littlearm" : "elf32-bigarm"; }

// A collecting link with the report on; state takes what the collection
// removed, just before the sizing.
link_plan collecting_plan(const std::string &order, const std::vector<std::string> &inputs, const std::string &out,
                          bool shared, removed_sections &state) {
  link_plan p;
  p.output_target = arm_target(order);
  p.output_path = out;
  p.inputs = inputs;
  p.sections = {{".text", 0x1000, {".text", ".text.*"}, {}},
                {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}},
                {".plt", std::nullopt, {}, {}},
                {".rodata", std::nullopt, {".rodata", ".rodata.*", ".ARM.extab*"}, {}},
                {".data", 0x20000, {".data", ".data.*"}, {}},
                {".bss", std::nullopt, {".bss", ".bss.*"}, {}}};
  p.dynamic = dynamic_sizing{};
  p.arm = arm_link_options{};
  p.steps.sizing = [&state](obx_link_info *info) {
    state = collect_state(info);
    return true;
  };
  if (shared) {
    // A one-input link names no machine of its own.
    p.steps.target_options = [](obx_link_info *info) {
      return obx_set_arch_mach(info->output_obx, obx_arch_arm, 0) != 0;
    };
  } else {
    p.entry = "_start";
  }
  p.options = [shared](obx_link_info *info) {
    info->shared = shared ? 1 : 0;
    info->executable = shared ? 0 : 1;
    info->emit_hash = 1;
    if (shared)
      info->unresolved_syms_in_objects = RM_IGNORE;
    info->gc_sections = 1;
    info->print_gc_sections = 1;
  };
  return p;
}

// ld.lld-19 also lists the empty sections it drops; the collection removes
// those too but reports only the non-empty ones.  extra holds what the
// collection removes beyond ld.lld-19 by its own rules.
void expect_lld_removed_set(const removed_sections &state, const link_result &result, const std::string &lld_list,
                            const std::set<std::string> &extra) {
  const std::set<std::string> lld = lld_removed(lld_list);
  ASSERT_FALSE(lld.empty());
  std::set<std::string> want = extra;
  for (const std::string &key : lld) {
    EXPECT_EQ(state.kept.count(key), 0u) << key << " kept";
    if (state.empty.count(key) == 0)
      want.insert(key);
  }
  EXPECT_EQ(state.non_empty, want);
  EXPECT_EQ(reported(result), want);
  for (const std::string &key : state.empty)
    EXPECT_EQ(lld.count(key), 1u) << key << " removed, but not by ld.lld-19";
}

// An output section's address and size; none when it has none.
std::optional<std::pair<obx_vma, obx_size_type>> section_extent(const std::string &path, const char *name) {
  obx *abx = obx_openr(path.c_str(), nullptr);
  if (abx == nullptr)
    return std::nullopt;
  std::optional<std::pair<obx_vma, obx_size_type>> extent;
  if (obx_check_format(abx, obx_object))
    if (const asection *s = obx_get_section_by_name(abx, name); s != nullptr)
      extent = std::make_pair(s->vma, s->size);
  obx_close(abx);
  return extent;
}

// The dynamic relocations and symbols agree with ".hash" and with the
// relocations' own indices, and the relocations are ld.lld-19's.  Past
// its 12-byte header every GOT word is a slot a dynamic relocation fills
// (the kept code's GOT entries are all for dynamic symbols or, in a
// shared library, relative), so a word left for removed code shows.
void expect_consistent_dynamic_tables(const std::string &ours, const std::string &lld) {
  const std::vector<dyn_symbol> symbols = dynamic_symbols(ours);
  ASSERT_GT(symbols.size(), 1u);
  const std::vector<dyn_reloc> relocs = dynamic_relocs(ours);
  std::multiset<std::pair<std::string, std::string>> named;
  for (const dyn_reloc &r : relocs)
    named.emplace(r.type, r.symbol);
  EXPECT_EQ(relocs_by_index(relocs, symbols), named);
  const std::vector<dyn_reloc> theirs = dynamic_relocs(lld);
  EXPECT_EQ(relocs_by_index(relocs, symbols), relocs_by_index(theirs, dynamic_symbols(lld)));
  std::multiset<std::string> names;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    if (!symbols[i].section)
      names.insert(symbols[i].name);
  EXPECT_EQ(hashed_names(ours), names);
  const auto got = section_extent(ours, ".got");
  ASSERT_TRUE(got.has_value());
  std::set<obx_vma> slots;
  for (const dyn_reloc &r : relocs)
    if (r.offset >= got->first && r.offset < got->first + got->second)
      slots.insert(r.offset);
  EXPECT_EQ(got->second, 12 + 4 * slots.size());
}

class ElfGcDynamic : public testing::TestWithParam<const char *> {
 protected:
  std::string dir() const { return fixtures + GetParam() + "/"; }
  scratch tmp;
};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfGcDynamic, testing::Values("le", "be"));

// A shared library keeps every exported definition (default and protected)
// and what they reach; the hidden code and data nothing exported reaches
// go, with the PLT entry, GOT entries and dynamic relocations they needed.
TEST_P(ElfGcDynamic, ASharedLibraryRemovesWhatNoExportedDefinitionReaches) {
  removed_sections state;
  link_plan p = collecting_plan(GetParam(), {dir() + "lib.o"}, tmp.path + "/lib.so", true, state);
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  expect_lld_removed_set(state, result, dir() + "lib.lld", {});
  for (const char *kept : {"lib.o:.text.exported", "lib.o:.text.protected_fn", "lib.o:.text.hidden_used",
                           "lib.o:.data.exported_counter", "lib.o:.data.table"})
    EXPECT_EQ(state.kept.count(kept), 1u) << kept;

  expect_consistent_dynamic_tables(p.output_path, dir() + "lib.so");
  // The defined dynamic symbols are ld.lld-19's.  The collection hides
  // only definitions of removed sections from the dynamic symbols, so the
  // undefined names only removed code used stay, where ld.lld-19 drops
  // them.
  std::set<std::pair<std::string, bool>> want = symbol_set(dynamic_symbols(dir() + "lib.so"));
  want.insert({"ext_only_unused", false});
  want.insert({"ext_var_unused", false});
  EXPECT_EQ(symbol_set(dynamic_symbols(p.output_path)), want);
}

// An executable against an ld.lld-19 library keeps the definitions the
// library refers to and exports them; the unreferenced code's PLT entry
// and GOT entries go with it.  A definition the library also defines is
// kept and exported when the library is read after it (the library's
// definition then counts as a reference).  Read before it, the library
// only defines the name, which makes the executable's definition dynamic
// but keeps nothing (only a shared library's reference is a root), so it
// goes and leaves the dynamic symbols, which are renumbered; ld.lld-19
// keeps and exports it either way.
TEST_P(ElfGcDynamic, AnExecutableKeepsWhatItsLibraryUsesAndDropsTheRest) {
  const std::string prog = dir() + "prog.o";
  const std::string lib = dir() + "libprovider.so";
  const struct {
    std::vector<std::string> inputs;
    bool overridable_kept;
  } cases[] = {{{prog, lib}, true}, {{lib, prog}, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(file_name(c.inputs[0].c_str()) + " first");
    removed_sections state;
    link_plan p = collecting_plan(GetParam(), c.inputs, tmp.path + "/prog", false, state);
    const link_result result = run_link(p);
    ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
    std::set<std::string> extra;
    if (!c.overridable_kept)
      extra = {"prog.o:.text.overridable", "prog.o:.ARM.exidx.text.overridable"};
    expect_lld_removed_set(state, result, dir() + "prog.lld", extra);
    for (const char *kept : {"prog.o:.text._start", "prog.o:.text.callback", "prog.o:.data.app_data"})
      EXPECT_EQ(state.kept.count(kept), 1u) << kept;
    // Right after the collection the dynamic symbols left are numbered
    // 1, 2, ... with no gap where the removed definition was.
    EXPECT_EQ(state.dynamic_names.count("overridable"), c.overridable_kept ? 1u : 0u);
    std::sort(state.dynamic_indices.begin(), state.dynamic_indices.end());
    std::vector<long> dense(state.dynamic_indices.size());
    std::iota(dense.begin(), dense.end(), 1L);
    EXPECT_EQ(state.dynamic_indices, dense);
    EXPECT_EQ(state.dynamic_count, dense.size() + 1);

    expect_consistent_dynamic_tables(p.output_path, dir() + "prog.elf");
    // The collection hides only definitions of removed sections from the
    // dynamic symbols, so the undefined names only removed code used stay,
    // where ld.lld-19 drops them.
    std::set<std::pair<std::string, bool>> want = symbol_set(dynamic_symbols(dir() + "prog.elf"));
    want.insert({"lib_unused_by_app", false});
    want.insert({"lib_var_unused", false});
    if (!c.overridable_kept) {
      EXPECT_EQ(want.erase({"overridable", true}), 1u);
    }
    EXPECT_EQ(symbol_set(dynamic_symbols(p.output_path)), want);
  }
}

// A library variable that only removed code refers to, from code built
// without -fPIC, still gets its copy and R_ARM_COPY, where ld.lld-19 makes
// none: the collection undoes the back end's counts (PLT, GOT, dynamic
// words) but not the mark of a non-GOT reference, and the dynamic
// adjustment copies every variable a library defines that carries it.
TEST_P(ElfGcDynamic, AVariableOnlyRemovedCodeReadsIsStillCopied) {
  removed_sections state;
  link_plan p = collecting_plan(GetParam(), {dir() + "prog.o", dir() + "copy.o", dir() + "libprovider.so"},
                                tmp.path + "/copy", false, state);
  p.entry = "copy_start";
  const link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  expect_lld_removed_set(state, result, dir() + "copy.lld", {});
  for (const char *kept : {"copy.o:.text.copy_start", "prog.o:.text.callback", "prog.o:.data.app_data"})
    EXPECT_EQ(state.kept.count(kept), 1u) << kept;
  std::multiset<std::pair<std::string, std::string>> want;
  for (const dyn_reloc &r : dynamic_relocs(dir() + "copy.elf"))
    want.emplace(r.type, r.symbol);
  EXPECT_EQ(want, (std::multiset<std::pair<std::string, std::string>>{{"R_ARM_COPY", "lib_var"}}));
  want.emplace("R_ARM_COPY", "lib_var_unused");
  const std::vector<dyn_reloc> relocs = dynamic_relocs(p.output_path);
  EXPECT_EQ(relocs_by_index(relocs, dynamic_symbols(p.output_path)), want);
}

}  // namespace
