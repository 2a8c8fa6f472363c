// The ELF final link through the link driver and the ARM back end:
// static executables of clang-19 -marm C run on the simulator as their
// ld.lld-19 links do and carry the same sections and symbols; relocatable
// outputs carry the relocations of ld.lld-19 -r and, linked again by
// ld.lld-19, run the same.
#include <gtest/gtest.h>

#include "command_output.h"
#include "elf_patch.h"
#include "elflink-reloc.h"
#include "link_driver.h"
#include "readelf_view.h"
#include "sim/common/driver/run_process.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string programs = std::string(ARM_PROGRAM_DIR) + "/";
// Worked from the program's data: the first four table entries give 3+1+4+1 = 9, so the calls give
// 9+1 = 10, 9-2 = 7 and 9*3 = 27; the counter is 37+5 = 42, which is also the exit status, and the
// last square is 15*15 = 225.
const char expected_output[] = "add=10\nsub=7\nmul=27\ncounter 42 sum 9 square 225\n";
constexpr int expected_status = 42;

const char *arm_target(bool big_endian) { return big_endian ? "elf32-bigarm" : "elf32-littlearm"; }

std::vector<std::string> objects(const std::string &order) {
  const std::string dir = programs + "elflink-final-" + order + ".d/";
  return {dir + "0_prog.c.o",  dir + "1_table.c.o", dir + "2_crt0.S.o",
          dir + "3_armrt.c.o", dir + "4_aeabi.c.o", dir + "5_aeabi_asm.S.o"};
}

std::string lld_program(const std::string &order) { return programs + "elflink-final-" + order + ".elf"; }

// The layout of elflink-final/link.ld.
link_plan executable_plan(const std::string &order, const std::string &path) {
  link_plan plan;
  plan.output_target = arm_target(order == "be");
  plan.output_path = path;
  plan.inputs = objects(order);
  // Only .text has an address of its own; a section with std::nullopt follows the ones before it,
  // so a size change in one moves those after it. The list order is therefore part of the
  // comparison with the lld image.
  plan.sections = {{".text", 0x8000, {".text.start", ".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}},
                   {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}},
                   {".ARM.attributes", std::nullopt, {".ARM.attributes"}, {}}};
  // Two of these symbols take their value from the placed .bss, so they are known once placement
  // is done, while __stack_top is the bare number 0x200000 and belongs to no section.
  plan.symbols = {{"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  return plan;
}

// One allocated section as the comparison sees it.
using section_view = std::tuple<std::string, obx_vma, obx_size_type, unsigned int, std::vector<obx_byte>>;
// One symbol: name, value, size, type, binding, visibility, section name.
using symbol_view = std::tuple<std::string, obx_vma, obx_vma, unsigned, unsigned, unsigned, std::string>;

// Sections are a vector because their order counts; symbols are a set, so two symbol tables
// listing the same symbols in another order compare equal.
struct image_view {
  obx_vma entry = 0;
  std::vector<section_view> sections;
  std::set<symbol_view> symbols;
};

using obx_test::command_output;

// llvm-readelf-19 -r's relocations as a set: section, offset, type, symbol.
using relocation = std::tuple<std::string, std::string, std::string, std::string>;

// A multiset, so that two equal relocations count twice and a dropped duplicate shows. The offset
// becomes eight hex digits, for instance 0x2c as 0000002c, which is the form the expected sets in
// the tests below are written in.
std::multiset<relocation> relocations(const std::string &path) {
  std::multiset<relocation> found;
  for (const readelf_view::dyn_reloc &r : readelf_view::dynamic_relocs(path)) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%08llx", static_cast<unsigned long long>(r.offset));
    found.emplace(r.section, offset, r.type, r.symbol);
  }
  return found;
}

// Those of one relocation section.
std::multiset<relocation> relocations(const std::string &path, const std::string &section) {
  std::multiset<relocation> found;
  for (const relocation &r : relocations(path))
    if (std::get<0>(r) == section)
      found.insert(r);
  return found;
}

image_view view(const std::string &path) {
  image_view v;
  obx *abx = obx_openr(path.c_str(), nullptr);
  EXPECT_NE(abx, nullptr) << path;
  if (abx == nullptr)
    return v;
  EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
  v.entry = obx_get_start_address(abx);
  // Sections that take no memory at run time are skipped, and so is .ARM.exidx, since lld builds
  // its own unwinding index and the bytes need not match.
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_ALLOCATE) == 0 || std::string(s->name) == ".ARM.exidx")
      continue;
    // The buffer starts as zeros and stays so for a section without contents, so .bss compares by
    // its size against an equal run of zeros.
    std::vector<obx_byte> bytes(s->size);
    if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0) {
      EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, s->size)) << s->name;
    }
    v.sections.emplace_back(s->name, s->vma, s->size, s->alignment_power, bytes);
  }
  const long bound = obx_get_symtab_upper_bound(abx);
  // The bound is in bytes, hence the division by the pointer size. A zero or negative bound gives
  // an empty vector and a count of 0, and a negative count from the read skips the loop.
  std::vector<asymbol *> symbols(bound > 0 ? static_cast<std::size_t>(bound) / sizeof(asymbol *) : 0);
  const long count = bound > 0 ? obx_canonicalize_symtab(abx, symbols.data()) : 0;
  for (long i = 0; i < count; ++i) {
    // The cast relies on the file being ELF, where the generic symbol is the first member of
    // elf_symbol_type. The internal symbol holds the raw value, size and st_info, which the
    // generic one lacks.
    const auto *e = reinterpret_cast<const elf_symbol_type *>(symbols[static_cast<std::size_t>(i)]);
    const Elf_Internal_Sym &sym = e->internal_elf_sym;
    if (ELF_ST_TYPE(sym.st_info) == STT_SECTION)
      continue;
    v.symbols.emplace(e->symbol.name, sym.st_value, sym.st_size, ELF_ST_TYPE(sym.st_info), ELF_ST_BIND(sym.st_info),
                      ELF_ST_VISIBILITY(sym.st_other), e->symbol.section->name);
  }
  obx_close(abx);
  return v;
}

class ElfFinalLink : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/elflink-final-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// The simulator runs both images. The lld one is held to the constants first, so a stale or wrong
// reference image fails by itself instead of passing for a fault of the link under test.
TEST_P(ElfFinalLink, AStaticExecutableRunsAsItsLldLinkDoes) {
  const std::string path = dir + "/ours.elf";
  link_result result = run_link(executable_plan(GetParam(), path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const run_outcome ours = run_driver(run_request({path}));
  const run_outcome theirs = run_driver(run_request({lld_program(GetParam())}));
  EXPECT_EQ(theirs.out, expected_output);
  EXPECT_EQ(theirs.status, expected_status);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.err, theirs.err);
  EXPECT_EQ(ours.status, theirs.status);
}

TEST_P(ElfFinalLink, AStaticExecutableHoldsTheSectionsAndSymbolsOfItsLldLink) {
  const std::string path = dir + "/ours.elf";
  link_result result = run_link(executable_plan(GetParam(), path));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const image_view ours = view(path);
  const image_view theirs = view(lld_program(GetParam()));
  EXPECT_EQ(ours.entry, theirs.entry);
  EXPECT_EQ(ours.sections, theirs.sections);
  EXPECT_EQ(ours.symbols, theirs.symbols);
}

// Links in two steps: run_link joins the inputs into one object, then lld places that object with
// the linker script. The first plan lists no sections, as placement is left to the second link.
TEST_P(ElfFinalLink, ARelocatableOutputLinkedAgainByLldRunsTheSame) {
  const std::string object = dir + "/ours.o";
  link_plan plan;
  plan.output_target = arm_target(std::string(GetParam()) == "be");
  plan.output_path = object;
  plan.relocatable = true;
  plan.inputs = objects(GetParam());
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::multiset<relocation> ours = relocations(object);
  // The count is checked apart from the comparison, because two empty sets, as from a reader that
  // found nothing, would compare equal.
  EXPECT_EQ(ours.size(), 158u);
  EXPECT_EQ(ours, relocations(programs + "elflink-final-" + GetParam() + ".o"));
  const std::string program = dir + "/relinked.elf";
  const std::string command = "ld.lld-19 -O0 -T " + std::string(TEST_SOURCE_DIR) +
                              "/obx/elflink-final/link.ld --no-dynamic-linker -o " + program + " " + object;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const run_outcome outcome = run_driver(run_request({program}));
  EXPECT_EQ(outcome.out, expected_output);
  EXPECT_EQ(outcome.status, expected_status);
}

TEST_P(ElfFinalLink, StrippedAndDiscardingExecutablesKeepWhatTheirLldLinksKeep) {
  struct strip_case {
    const char *what;
    obx_link_strip strip;
    obx_link_discard discard;
    std::string lld;
  };
  const std::string order = GetParam();
  // Each case pairs strip and discard settings with the lld image whose symbols must match; a case
  // with an empty path expects no symbols instead.
  const strip_case cases[] = {
      {"strip all", strip_all, discard_sec_merge, ""},
      {"discard all", strip_none, discard_all, programs + "elflink-final-" + order + "-x.elf"},
  };
  for (const strip_case &c : cases) {
    const std::string path = dir + "/ours.elf";
    link_plan plan = executable_plan(order, path);
    plan.strip = c.strip;
    plan.discard = c.discard;
    link_result result = run_link(plan);
    ASSERT_TRUE(result.ok) << c.what << " " << testing::PrintToString(result.errors);
    const image_view ours = view(path);
    if (c.lld.empty())
      EXPECT_TRUE(ours.symbols.empty()) << c.what;
    else
      EXPECT_EQ(ours.symbols, view(c.lld).symbols) << c.what;
    EXPECT_EQ(ours.sections, view(lld_program(order)).sections) << c.what;
    const run_outcome outcome = run_driver(run_request({path}));
    EXPECT_EQ(outcome.out, expected_output) << c.what;
    EXPECT_EQ(outcome.status, expected_status) << c.what;
  }
}

TEST_P(ElfFinalLink, AnExecutableEmittingRelocationsCarriesThoseOfItsLldLink) {
  const std::string path = dir + "/ours.elf";
  link_plan plan = executable_plan(GetParam(), path);
  // emitrelocations keeps the inputs' relocations in a finished executable, so the image both runs
  // and lists 158 entries, as many as the relocatable output of the same inputs.
  plan.options = [](obx_link_info *info) { info->emitrelocations = 1; };
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::multiset<relocation> ours = relocations(path);
  EXPECT_EQ(ours.size(), 158u);
  // ld.lld-19 makes the unwinding index itself and keeps none of its relocations.
  std::erase_if(ours, [](const relocation &r) { return std::get<0>(r) == ".rel.ARM.exidx"; });
  // 158 less the 39 entries of .rel.ARM.exidx leaves 119. The first count must be taken before the
  // erase, which changes the set in place.
  EXPECT_EQ(ours.size(), 119u);
  EXPECT_EQ(ours, relocations(programs + "elflink-final-" + GetParam() + "-emit.elf"));
  const run_outcome outcome = run_driver(run_request({path}));
  EXPECT_EQ(outcome.out, expected_output);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfFinalLink, testing::Values("le", "be"));

// ---------------------------------------------------------------- edge cases

const std::string small_objects = programs + "elflink-final/";

std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reuses the temporary directory of its base but is a suite of its own, so it needs its own
// instantiation at the end, and the base's tests do not run again under it.
class ElfFinalLinkEdges : public ElfFinalLink {
protected:
  std::string fixture(const std::string &name) const { return small_objects + GetParam() + "/" + name; }
  std::string write(const std::string &name, const std::string &bytes) const {
    const std::string path = dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file; the linker can then read the whole of it from the returned path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // .text at 0x8000, then .data, .tdata and .bss; or, relocatable, each
  // input section in its own output section.  The output is ARM from the
  // start, as a linker's emulation makes it: the private-data merge gives an
  // output the machine of its inputs only from the second input on.
  link_plan plan(const std::vector<std::string> &inputs, bool relocatable = false) const {
    link_plan p;
    p.steps.target_options = [](obx_link_info *info) {
      return obx_set_arch_mach(info->output_obx, obx_arch_arm, 0) != 0;
    };
    p.output_target = arm_target(std::string(GetParam()) == "be");
    p.output_path = dir + "/out";
    p.inputs = inputs;
    p.relocatable = relocatable;
    if (!relocatable) {
      // Some tests depend on these positions: .data is sections[1], and an insertion at index 1
      // lands right after .text.
      p.sections = {{".text", 0x8000, {".text"}, {}},
                    {".data", std::nullopt, {".data"}, {}},
                    {".tdata", std::nullopt, {".tdata"}, {}},
                    {".bss", std::nullopt, {".bss"}, {}}};
      p.entry = "_start";
    }
    return p;
  }
  // Reads 32-bit words in the file's own byte order, so a test states one expected value for le
  // and be. A section that is absent or shorter than count words gives an empty vector, which then
  // differs from the expected one.
  std::vector<obx_vma> words(const std::string &path, const char *section, std::size_t count) const {
    std::vector<obx_vma> out;
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx == nullptr || !obx_check_format(abx, obx_object)) {
      ADD_FAILURE() << path;
      return out;
    }
    asection *s = obx_get_section_by_name(abx, section);
    std::vector<obx_byte> bytes(count * 4);
    if (s != nullptr && obx_get_section_contents(abx, s, bytes.data(), 0, bytes.size()))
      for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<obx_vma>(obx_get_32(abx, bytes.data() + 4 * i)));
    obx_close(abx);
    return out;
  }
};

TEST_P(ElfFinalLinkEdges, ComplexSymbolsAreEvaluatedBeforeTheirRelocationsApply) {
  std::string object = file_text(fixture("complex.o"));
  // The symbol names are expressions in prefix form, with the operator first. This one is .data
  // minus the relocated place: 0x800c - 0x8000 = 0xc. The next adds hexadecimal 10 to abc: 0x800c
  // + 0x10 = 0x801c. Their types are patched in, and each patch must report 1.
  ASSERT_EQ(elfpatch::set_symbol_type(object, "-:S5:.data:.", STT_COMPLEX_RELOC), 1);
  ASSERT_EQ(elfpatch::set_symbol_type(object, "+:s3:abc:#10", STT_COMPLEX_RELOC), 1);
  // The signed type decides the result: 0x80000000 shifted right by 4 keeps its sign and gives
  // 0xf8000000, where an unsigned shift would give 0x08000000.
  ASSERT_EQ(elfpatch::set_symbol_type(object, ">>:#80000000:#4", STT_SIGNED_COMPLEX_RELOC), 1);
  link_result result = run_link(plan({write("complex.o", object)}));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  // .text holds 12 bytes at 0x8000, so .data (and abc) is at 0x800c.
  EXPECT_EQ(words(dir + "/out", ".text", 3), (std::vector<obx_vma>{0xc, 0x801c, 0xf8000000}));
}

// The VxWorks ARM record and vectors without a relocate hook.
const elf_backend_data no_relocate_backend = [] {
  // A copy of the whole record with one hook cleared, so the library's own record keeps its hook
  // for the rest of the process.
  elf_backend_data b = elf32_arm_vxworks_bed;
  b.elf_backend_relocate_section = nullptr;
  return b;
}();
const obx_target no_relocate_vectors[] = {
    [] {
      obx_target t = obx_elf32_littlearm_vxworks_vec;
      t.backend_data = const_cast<elf_backend_data *>(&no_relocate_backend);
      return t;
    }(),
    [] {
      obx_target t = obx_elf32_bigarm_vxworks_vec;
      t.backend_data = const_cast<elf_backend_data *>(&no_relocate_backend);
      return t;
    }(),
};

TEST_P(ElfFinalLinkEdges, WithoutTheBackEndsRelocateHookNoOutputIsWritten) {
  link_plan p;
  const bool big = std::string(GetParam()) == "be";
  const obx_target *vxworks = &no_relocate_vectors[big ? 1 : 0];
  p.output_vector = vxworks;
  p.steps.open_input = [vxworks](const std::string &path) {
    obx *abx = obx_openr(path.c_str(), nullptr);
    // The format check comes first, because it settles the file's own vector; a vector set before
    // it could be overwritten. The input then shares the output's vector and so its missing hook.
    if (abx != nullptr && obx_check_format(abx, obx_object))
      abx->xvec = vxworks;
    return abx;
  };
  p.inputs = {fixture("complex.o")};
  p.sections = {{".text", 0x8000, {".text"}, {}}, {".data", std::nullopt, {".data"}, {}}};
  link_result result = run_link(p);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errors, std::vector<std::string>{"final link: Invalid operation"});
  EXPECT_TRUE(result.image.empty());
}

TEST_P(ElfFinalLinkEdges, AKeptRelocationAgainstASymbolOfAnExcludedSectionFailsTheLink) {
  // Relocatable, so the relocation in .text against `g' is kept for the output. Once the ARM hook
  // has cleared it, the rewriting has no discarded symbol to look up, so the report is the sole
  // error, and it is enough to fail the link.
  link_plan p = plan({fixture("excluded.o")}, true);
  // The section the linker leaves out, as an excluded section is.
  p.steps.open_input = [](const std::string &path) {
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx != nullptr && obx_check_format(abx, obx_object))
      obx_get_section_by_name(abx, ".excl")->flags |= OBX_SECT_EXCLUDE;
    return abx;
  };
  link_result result = run_link(p);
  EXPECT_FALSE(result.ok);
  const std::string input = fixture("excluded.o");
  // The ARM back end clears the relocation against the discarded copy.
  EXPECT_EQ(result.errors, (std::vector<std::string>{"`g' referenced in section `.text' of " + input +
                                                     ": defined in discarded section `.excl' of " + input + "\n"}));
}

// The ARM vectors with a relocate hook that leaves every relocation as it
// is, so a kept relocation reaches the output's rewriting unchanged: the ARM
// hook itself clears one against a discarded section first.
obx_boolean leave_relocations(obx *, obx_link_info *, obx *, asection *, obx_byte *, Elf_Internal_Rela *,
                              Elf_Internal_Sym *, asection **) {
  // TRUE tells the final link that the section was relocated without trouble, so it goes on to
  // write the untouched entries.
  return TRUE;
}

// Both vectors point at the bed inside the same object, so an instance must stay where it was
// built: a copy would still refer to the first one's bed.
struct untouched_relocations {
  elf_backend_data bed = elf32_arm_bed;
  obx_target little = obx_elf32_littlearm_vec;
  obx_target big = obx_elf32_bigarm_vec;
  untouched_relocations() {
    bed.elf_backend_relocate_section = leave_relocations;
    little.backend_data = &bed;
    big.backend_data = &bed;
  }
};

TEST_P(ElfFinalLinkEdges, ASymbolOfAnExcludedSectionLeftInAKeptRelocationFailsTheLink) {
  // Static, because descriptors opened by the link hold pointers to these vectors, and the object
  // must outlive them. Both byte orders share the one instance.
  static const untouched_relocations vectors;
  const obx_target *vector = std::string(GetParam()) == "be" ? &vectors.big : &vectors.little;
  link_plan p = plan({fixture("excluded.o")}, true);
  p.output_vector = vector;
  p.steps.open_input = [vector](const std::string &path) {
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx != nullptr && obx_check_format(abx, obx_object)) {
      abx->xvec = vector;
      obx_get_section_by_name(abx, ".excl")->flags |= OBX_SECT_EXCLUDE;
    }
    return abx;
  };
  // Two errors follow: the report about the discarded section, then the failure of the final link
  // itself, which finds a symbol with no place in the output's symbol table when it rewrites the
  // kept entry.
  link_result result = run_link(p);
  EXPECT_FALSE(result.ok);
  const std::string input = fixture("excluded.o");
  // Its symbol index would otherwise go into r_info as 0xffffff...
  EXPECT_EQ(result.errors, (std::vector<std::string>{"`g' referenced in section `.text' of " + input +
                                                         ": defined in discarded section `.excl' of " + input + "\n",
                                                     "final link: Bad value"}));
}

TEST_P(ElfFinalLinkEdges, AThreadLocalSymbolWithoutAThreadLocalSectionCountsFromZero) {
  link_result result = run_link(plan({fixture("tls.o")}));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const image_view out = view(dir + "/out");
  obx_vma tdata = 0;
  for (const section_view &s : out.sections)
    if (std::get<0>(s) == ".tdata")
      tdata = std::get<1>(s);
  EXPECT_EQ(tdata, 0x8004u);
  // A thread-local symbol's value is normally its offset from the start of the thread-local
  // segment, which would be 0 here. With no such section recorded the base is 0, so the value
  // stays the address: 0x8004 - 0 = 0x8004, four bytes after the start of .text.
  EXPECT_EQ(out.symbols.count({"tv", tdata, 0, STT_TLS, STB_GLOBAL, STV_DEFAULT, ".tdata"}), 1u);
}

// The view helper is not used on this output: it allocates a buffer of each section's size, which
// is what the link is shown to do without.
TEST_P(ElfFinalLinkEdges, ZeroedDataOfAnySizeNeedsNoBuffer) {
  link_result result = run_link(plan({fixture("bigbss.o")}));
  EXPECT_TRUE(result.ok) << testing::PrintToString(result.errors);
}

TEST_P(ElfFinalLinkEdges, ContentsPastTheEndOfTheFileFailAsTheirReadWould) {
  std::string object = file_text(fixture("tls.o"));
  // Just the size in the section header grows, to nearly 2 GiB; the file keeps its length. The
  // read must therefore fail as truncated, which is the error expected, and not as a failed
  // allocation.
  ASSERT_TRUE(elfpatch::set_section_size(object, ".tdata", 0x7ffffff0));
  link_result result = run_link(plan({write("tls.o", object)}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errors, std::vector<std::string>{"final link: File truncated"});
}

// Global, since the error handler is a plain variadic function that gets no context. A test clears
// it before installing the handler and puts the previous handler back after the link.
std::vector<std::string> library_messages;

// Records the reloc report with its arguments, any other message as its format.
void record_library_message(const char *format, ...) {
  // Without knowing a format's argument types they cannot be fetched, so other messages are stored
  // unexpanded; a test can then look for the format itself.
  if (std::strstr(format, "non-existent global symbol") == nullptr) {
    library_messages.emplace_back(format);
    return;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  // The handler's directives for descriptors and sections come first.
  obx *abx = va_arg(args, obx *);
  asection *section = va_arg(args, asection *);
  const char *info = va_arg(args, const char *);
  va_end(args);
  std::string message = format;
  message.replace(message.find("%B"), 2, abx->filename);
  message.replace(message.find("%s"), 2, info);
  message.replace(message.find("%A"), 2, section->name);
  std::snprintf(text, sizeof text, "%s", message.c_str());
  library_messages.emplace_back(text);
}

TEST_P(ElfFinalLinkEdges, ARelocationNamingAGlobalItsInputPassedOverIsReported) {
  std::string object = file_text(fixture("complex.o"));
  // A local binding among the globals: symbol input passes it over.
  ASSERT_EQ(elfpatch::set_symbol_binding(object, "+:s3:abc:#10", STB_LOCAL), 1);
  const std::string path = write("complex.o", object);
  library_messages.clear();
  obx_error_handler_type previous = obx_set_error_handler(record_library_message);
  link_result result = run_link(plan({path}));
  obx_set_error_handler(previous);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errors, std::vector<std::string>{"final link: Bad value"});
  // 0x402 is the relocation's r_info: symbol index 0x402 >> 8 = 4 and type 0x402 & 0xff = 2,
  // R_ARM_ABS32.
  EXPECT_EQ(library_messages, std::vector<std::string>{"error: " + path +
                                                       " contains a reloc (0x00000402) for section .text that "
                                                       "references a non-existent global symbol"});
}

TEST_P(ElfFinalLinkEdges, AnOutputSectionMixingOrderedAndUnorderedInputsFailsTheLink) {
  link_plan p = executable_plan(GetParam(), dir + "/out");
  // Moves .rodata inputs into the .ARM.exidx output and drops the output they had. Unwinding
  // sections are ordered by the code they describe and .rodata is not, so the one output gets both
  // kinds.
  for (output_section &o : p.sections)
    if (o.name == ".ARM.exidx")
      o.patterns.push_back(".rodata");
  std::erase_if(p.sections, [](const output_section &o) { return o.name == ".rodata"; });
  library_messages.clear();
  obx_error_handler_type previous = obx_set_error_handler(record_library_message);
  link_result result = run_link(p);
  obx_set_error_handler(previous);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errors, std::vector<std::string>{"final link: Bad value"});
  EXPECT_EQ(std::count(library_messages.begin(), library_messages.end(),
                       "%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"),
            1);
}

// llvm-readelf-19's dynamic symbols as "name@version" words, and its
// dynamic tag names.
std::multiset<std::string> dynamic_symbols(const std::string &path) {
  // Keeps type, binding and versioned name but leaves out values and sizes, as two linkers may lay
  // the library out differently. num is looked at after the reads have succeeded, so back() is not
  // called on an empty string.
  std::multiset<std::string> names;
  std::istringstream lines(command_output("llvm-readelf-19 --dyn-syms " + path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // Section symbols and the version names' absolute symbols are the
    // linkers' own choices.
    if (words >> num >> value >> size >> type >> bind >> vis >> ndx >> name && num.back() == ':' &&
        type != "SECTION" && ndx != "ABS")
      names.insert(type + " " + bind + " " + name);
  }
  return names;
}

std::set<std::string> dynamic_tags(const std::string &path) {
  std::set<std::string> tags;
  std::istringstream lines(command_output("llvm-readelf-19 -d " + path));
  for (std::string line; std::getline(lines, line);) {
    // A tag line begins with two spaces and a hexadecimal number, as in 0x0000000c (INIT); the
    // name is what stands between the first pair of parentheses. The set keeps a repeated tag
    // once.
    const std::size_t open = line.find('('), close = line.find(')');
    if (line.rfind("  0x", 0) == 0 && open != std::string::npos && close != std::string::npos)
      tags.insert(line.substr(open + 1, close - open - 1));
  }
  return tags;
}

// The dynamic symbols llvm-readelf-19 --hash-symbols finds through the hash tables.
std::size_t hashed_symbols(const std::string &path) {
  // Goes through the file's hash tables, so a global missing from its chain is not counted even
  // when .dynsym lists it.
  std::istringstream lines(command_output("llvm-readelf-19 --hash-symbols " + path));
  std::size_t found = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("GLOBAL") != std::string::npos)
      ++found;
  return found;
}

link_plan shared_plan(const std::string &order, const std::string &input, const std::string &path) {
  link_plan p;
  p.output_target = arm_target(order == "be");
  p.output_path = path;
  p.inputs = {input};
  // The dynamic object's sections go where the driver maps them, after these.
  p.sections = {{".text", 0x94, {".text"}, {}},
                {".ARM.exidx", std::nullopt, {".ARM.exidx"}, {}},
                {".data", std::nullopt, {".data"}, {}}};
  // Setting dynamic is what asks the driver for dynamic sections; it must hold a value before its
  // members are filled in. twice, thrice and counter get version V1 and scaled gets V2.
  p.dynamic = dynamic_sizing{};
  p.dynamic->soname = "libshlib.so";
  p.dynamic->versions = {{"V1", {"twice", "thrice", "counter"}, {}, {}}, {"V2", {"scaled"}, {}, {"V1"}}};
  return p;
}

TEST_P(ElfFinalLinkEdges, ASharedLibraryWithTextRelocationsIsReportedOnce) {
  link_plan p = shared_plan(GetParam(), fixture("shlib.o"), dir + "/libshlib.so");
  p.options = [](obx_link_info *info) {
    info->shared = 1;
    info->executable = 0;
    info->emit_hash = 1;
    info->warn_shared_textrel = 1;
  };
  // A text relocation as the back end's sizing would note it.
  p.steps.sizing = [](obx_link_info *info) { return _obx_elf_add_dynamic_entry(info, DT_TEXTREL, 0) != 0; };
  link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  EXPECT_EQ(std::count(result.calls.begin(), result.calls.end(),
                       "einfo link-driver: warning: creating a DT_TEXTREL in a shared object.\n"),
            1);
}

TEST_P(ElfFinalLinkEdges, ASharedLibraryHasTheDynamicStructureOfItsLldLink) {
  struct hash_case {
    const char *style;
    bool sysv;
    bool zyx;
  };
  // One table at a time, so that a lookup cannot succeed through the other style. The lambda below
  // may hold c by reference because the link runs within the same iteration.
  for (const hash_case &c : {hash_case{"sysv", true, false}, hash_case{"zyx", false, true}}) {
    link_plan p = shared_plan(GetParam(), fixture("shlib.o"), dir + "/libshlib.so");
    p.options = [&c](obx_link_info *info) {
      info->shared = 1;
      info->executable = 0;
      info->emit_hash = c.sysv;
      info->emit_zyx_hash = c.zyx;
    };
    link_result result = run_link(p);
    ASSERT_TRUE(result.ok) << c.style << " " << testing::PrintToString(result.errors);
    const std::string lld = fixture(std::string("libshlib-") + c.style + ".so");
    EXPECT_EQ(dynamic_symbols(p.output_path), dynamic_symbols(lld)) << c.style;
    EXPECT_EQ(dynamic_tags(p.output_path), dynamic_tags(lld)) << c.style;
    // Every dynamic global is found through the table; ours also has the
    // version names' symbols V1 and V2.
    EXPECT_EQ(hashed_symbols(p.output_path), 6u) << c.style;
    EXPECT_EQ(hashed_symbols(lld), 4u) << c.style;
  }
}

// The value of each dynamic tag llvm-readelf-19 -d prints as a number.
std::map<std::string, obx_vma> dynamic_values(const std::string &path) {
  // Sizes printed in decimal are skipped too, for lack of the 0x prefix. A tag that occurs twice
  // keeps the later value.
  std::map<std::string, obx_vma> values;
  std::istringstream lines(command_output("llvm-readelf-19 -d " + path));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('('), close = line.find(')');
    if (line.rfind("  0x", 0) != 0 || open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream value(line.substr(close + 1));
    std::string word;
    // Numbers only; names and flags are printed as words.
    if (value >> word && word.rfind("0x", 0) == 0)
      values[line.substr(open + 1, close - open - 1)] = static_cast<obx_vma>(std::stoull(word, nullptr, 16));
  }
  return values;
}

// The value of a named symbol of the symbol table.
obx_vma symbol_value(const std::string &path, const std::string &name) {
  // The whole name must match, so an entry printed with a version suffix is passed over and the
  // plain one is taken. The first match wins; a missing symbol records a failure and gives 0.
  std::istringstream lines(command_output("llvm-readelf-19 -s --wide " + path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, value, size, type, bind, vis, ndx, symbol;
    if (words >> num >> value >> size >> type >> bind >> vis >> ndx >> symbol && symbol == name)
      return static_cast<obx_vma>(std::stoull(value, nullptr, 16));
  }
  ADD_FAILURE() << name << " not in " << path;
  return 0;
}

TEST_P(ElfFinalLinkEdges, InitAndFiniTagsHoldTheirFunctionsAddresses) {
  link_plan p = shared_plan(GetParam(), fixture("shlib.o"), dir + "/libshlib.so");
  p.options = [](obx_link_info *info) {
    info->shared = 1;
    info->executable = 0;
    info->emit_hash = 1;
    info->init_function = "twice";
    info->fini_function = "thrice";
  };
  link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::string lld = fixture("libshlib-init.so");
  EXPECT_EQ(dynamic_tags(p.output_path), dynamic_tags(lld));
  for (const std::string &path : {p.output_path, lld}) {
    std::map<std::string, obx_vma> values = dynamic_values(path);
    EXPECT_EQ(values["INIT"], symbol_value(path, "twice")) << path;
    EXPECT_EQ(values["FINI"], symbol_value(path, "thrice")) << path;
    // A missing tag reads as 0 through the map, so the two values must differ as well: with both
    // absent they would be equal.
    EXPECT_NE(values["INIT"], values["FINI"]) << path;
  }
}

TEST_P(ElfFinalLinkEdges, AnInitFunctionLeftUndefinedKeepsItsTagsValue) {
  link_plan p = shared_plan(GetParam(), fixture("shlib.o"), dir + "/libshlib.so");
  p.options = [](obx_link_info *info) {
    info->shared = 1;
    info->executable = 0;
    info->emit_hash = 1;
    info->init_function = "nowhere";
    info->fini_function = "thrice";
  };
  // Referenced by an input but defined by none, so sizing gives it a tag.
  p.steps.sizing = [](obx_link_info *info) {
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), "nowhere", TRUE, FALSE, FALSE);
    if (h == nullptr)
      return false;
    h->root.type = obx_link_hash_undefined;
    h->root.u.undef.aobx = info->input_obxs;
    h->ref_regular = 1;
    return true;
  };
  link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::map<std::string, obx_vma> values = dynamic_values(p.output_path);
  // Asserted before the map is indexed, because indexing would create a missing entry with value 0
  // and the next check would pass without a tag.
  ASSERT_EQ(values.count("INIT"), 1u);
  EXPECT_EQ(values["INIT"], 0u);
  EXPECT_EQ(values["FINI"], symbol_value(p.output_path, "thrice"));
}

// The dynamic object's linker-made sections of an executable, mapped by
// the driver: ".got.plt" then ".got" in one ".got", the copy relocations'
// section in ".rel.dyn" just before ".rel.plt".  The plan names none of
// them, or names ".rel.plt" and ".got" itself (their places then stand).
TEST_P(ElfFinalLinkEdges, TheDynamicObjectsSectionsGoToOutputsOfTheirOwnNames) {
  for (bool named : {false, true}) {
    link_plan p = plan({fixture("shlib.o")});
    p.entry.clear();
    if (named) {
      // Index 1 is right after .text. The driver puts .rel.dyn just before .rel.plt, so in this
      // case .text, .rel.dyn and .rel.plt follow one another, which is what the check of
      // before_rel_dyn expects.
      p.sections.insert(p.sections.begin() + 1, {".rel.plt", std::nullopt, {}, {}});
      p.sections.push_back({".got", 0x40000, {".got"}, {}});
    }
    // The sections must exist before inputs are mapped to outputs; the first input serves as the
    // dynamic object that holds them.
    p.steps.inputs_added = [](obx_link_info *info) {
      return _obx_elf_link_create_dynamic_sections(info->input_obxs, info) != 0;
    };
    std::map<std::string, std::string> outputs;
    // Room in the GOT and the relocation sections, as the back end's sizing
    // would make, so that placement keeps them.
    p.steps.sizing = [&outputs](obx_link_info *info) {
      for (asection *s = elf_hash_table(info)->dynobj->sections; s != nullptr; s = s->next) {
        if ((s->flags & OBX_SECT_LINKER_MADE) == 0)
          continue;
        // The sections shlib.o itself brought are skipped above. The mapping has been made by now,
        // so the output names can be noted, with - for a section that has none.
        outputs[s->name] = s->output_section == nullptr ? "-" : s->output_section->name;
        for (const char *name : {".got", ".rel.plt", ".rel.bss"})
          if (std::strcmp(s->name, name) == 0)
            s->size = 8;
      }
      return true;
    };
    struct placed {
      obx_vma got_plt = 0, got = 0, rel_dyn = 0, rel_plt = 0, got_address = 0;
      std::string after_rel_dyn, before_rel_dyn;
      unsigned int rel_dyn_type = 0;
    } at;
    p.steps.placed = [&at](obx *output, obx_link_info *info) {
      obx *dynobj = elf_hash_table(info)->dynobj;
      at.got_plt = obx_get_section_by_name(dynobj, ".got.plt")->output_offset;
      at.got = obx_get_section_by_name(dynobj, ".got")->output_offset;
      at.got_address = obx_get_section_by_name(output, ".got")->vma;
      asection *rel_dyn = obx_get_section_by_name(output, ".rel.dyn");
      asection *rel_plt = obx_get_section_by_name(output, ".rel.plt");
      // If either section is missing the fields keep their zeros and empty names, and the checks
      // below fail instead of the hook reading a null pointer.
      if (rel_dyn != nullptr && rel_plt != nullptr) {
        at.rel_dyn = rel_dyn->vma;
        at.rel_plt = rel_plt->vma;
        at.after_rel_dyn = rel_dyn->next == nullptr ? "-" : rel_dyn->next->name;
        at.before_rel_dyn = rel_dyn->prev == nullptr ? "-" : rel_dyn->prev->name;
        at.rel_dyn_type = elf_section_type(rel_dyn);
      }
      // Refusing the placement ends the link here: the sections were given sizes but no contents
      // worth writing. The test expects that refusal as the sole error.
      return false;
    };
    link_result result = run_link(p);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"placement refused"}) << named;
    const std::map<std::string, std::string> want = {
        {".interp", ".interp"},   {".zyx.version_d", ".zyx.version_d"}, {".zyx.version", ".zyx.version"},
        {".zyx.version_r", ".zyx.version_r"}, {".dynsym", ".dynsym"},   {".dynstr", ".dynstr"},
        {".dynamic", ".dynamic"}, {".plt", ".plt"},                     {".rel.plt", ".rel.plt"},
        {".got", ".got"},         {".got.plt", ".got"},                 {".dynbss", ".dynbss"},
        {".rel.bss", ".rel.dyn"}, {".rel.got", ".rel.dyn"}};
    EXPECT_EQ(outputs, want) << named;
    // The GOT header (12 bytes) first.
    EXPECT_EQ(at.got_plt, 0u) << named;
    EXPECT_EQ(at.got, 12u) << named;
    EXPECT_EQ(at.after_rel_dyn, ".rel.plt") << named;
    // The one relocation section in .rel.dyn given a size is .rel.bss with 8 bytes, a single REL
    // entry, so .rel.plt begins 8 bytes on.
    EXPECT_EQ(at.rel_dyn + 8, at.rel_plt) << named;
    EXPECT_EQ(at.rel_dyn_type, unsigned{SHT_REL}) << named;
    if (named) {
      EXPECT_EQ(at.before_rel_dyn, ".text");
      EXPECT_EQ(at.got_address, 0x40000u);
    }
  }
}

// A relocatable link of linkorder.o whose ".data" (4 bytes) grows to 16
// bytes holding relocations made by reloc link orders: against ".text" with
// addend 4, against the undefined `elsewhere', and against the defined
// `there' (whose value the order's addend carries).
TEST_P(ElfFinalLinkEdges, RelocLinkOrdersBecomeRelocationsOfTheOutput) {
  // The orders keep pointers to these three, so they must live until run_link returns.
  obx_link_order_reloc section_reloc{OBX_RELOC_32, {}, 4};
  obx_link_order_reloc undefined_reloc{OBX_RELOC_32, {}, 0};
  obx_link_order_reloc defined_reloc{OBX_RELOC_32, {}, 4};
  undefined_reloc.u.name = "elsewhere";
  defined_reloc.u.name = "there";
  link_plan p = plan({fixture("linkorder.o")}, true);
  p.steps.placed = [&](obx *output, obx_link_info *) {
    asection *data = obx_get_section_by_name(output, ".data");
    asection *text = obx_get_section_by_name(output, ".text");
    // The section is grown here, before output begins, as its size cannot change later. The check
    // for 4 guards the offsets below: the original word takes bytes 0 to 3 and the orders start at
    // 4, 8 and 12.
    if (data == nullptr || text == nullptr || data->size != 4 || !obx_set_section_size(output, data, 16))
      return false;
    section_reloc.u.section = text;
    const std::pair<obx_link_order_type, obx_link_order_reloc *> orders[] = {
        {obx_section_reloc_link_order, &section_reloc},
        {obx_symbol_reloc_link_order, &undefined_reloc},
        {obx_symbol_reloc_link_order, &defined_reloc}};
    obx_vma offset = 4;
    for (const auto &[type, reloc] : orders) {
      obx_link_order *order = obx_new_link_order(output, data);
      if (order == nullptr)
        return false;
      order->type = type;
      order->offset = offset;
      order->size = 4;
      order->u.reloc.p = reloc;
      offset += 4;
    }
    return true;
  };
  link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::multiset<relocation> found = relocations(p.output_path, ".rel.data");
  // `there' turns into a relocation against .text, the section that defines it, while `elsewhere'
  // keeps its name because it has no section.
  const std::multiset<relocation> want = {{".rel.data", "00000004", "R_ARM_ABS32", ".text"},
                                          {".rel.data", "00000008", "R_ARM_ABS32", "elsewhere"},
                                          {".rel.data", "0000000c", "R_ARM_ABS32", ".text"}};
  EXPECT_EQ(found, want);
  // ARM's absolute kind is not partial-in-place, so no order writes its
  // addend into the contents: the grown bytes stay zero.
  EXPECT_EQ(words(p.output_path, ".data", 4), (std::vector<obx_vma>{0x55, 0, 0, 0}));
}

TEST_P(ElfFinalLinkEdges, ARelocLinkOrderNamingNoSymbolIsReportedUnattached) {
  obx_link_order_reloc reloc{OBX_RELOC_32, {}, 0};
  reloc.u.name = "nobody";
  link_plan p = plan({fixture("linkorder.o")}, true);
  p.steps.placed = [&](obx *output, obx_link_info *) {
    asection *data = obx_get_section_by_name(output, ".data");
    obx_link_order *order = data == nullptr ? nullptr : obx_new_link_order(output, data);
    if (order == nullptr)
      return false;
    // A name that has no symbol in the output cannot be given a symbol index, so the callback
    // reports it and the link fails.
    order->type = obx_symbol_reloc_link_order;
    order->offset = 0;
    order->size = 4;
    order->u.reloc.p = &reloc;
    return true;
  };
  link_result result = run_link(p);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errors, std::vector<std::string>{"unattached_reloc nobody -:-:0x0"});
}

// once-a.o's copy of ".zyx.linkonce.d.val" is kept; once-b.o's and
// once-c.o's are discarded, and their references to their own `val' go to
// the kept copy: reported from code, silently from debugging data.  From
// exception frames nothing is checked: the reference stays with the
// discarded copy, which is at 0.
TEST_P(ElfFinalLinkEdges, ReferencesIntoADiscardedLinkOnceCopyGoToTheKeptOne) {
  // sections[1] is .data, so the kept link-once copy lands there. Both inputs carry the same
  // link-once name, and the first input's copy is the one kept.
  auto once_plan = [&](const std::string &second) {
    link_plan p = plan({fixture("once-a.o"), fixture(second)});
    p.sections[1].patterns.push_back(".zyx.linkonce.d.*");
    p.sections.push_back({".eh_frame", std::nullopt, {".eh_frame"}, {}});
    p.sections.push_back({".debug_info", std::nullopt, {".debug_info"}, {}});
    return p;
  };
  link_result from_code = run_link(once_plan("once-b.o"));
  EXPECT_FALSE(from_code.ok);
  // The reference is through the section symbol, named by its section.
  const std::string message = "`.zyx.linkonce.d.val' referenced in section `.text' of " + fixture("once-b.o") +
                              ": defined in discarded section `.zyx.linkonce.d.val' of " + fixture("once-b.o") + "\n";
  EXPECT_EQ(from_code.errors, std::vector<std::string>{message});

  link_plan p = once_plan("once-c.o");
  link_result from_debugging = run_link(p);
  ASSERT_TRUE(from_debugging.ok) << testing::PrintToString(from_debugging.errors);
  const obx_vma kept = symbol_value(p.output_path, "val");
  EXPECT_EQ(words(p.output_path, ".debug_info", 1), std::vector<obx_vma>{kept});
  EXPECT_EQ(words(p.output_path, ".eh_frame", 1), std::vector<obx_vma>{0});
  EXPECT_EQ(words(p.output_path, ".text", 1), std::vector<obx_vma>{kept});
  EXPECT_EQ(words(p.output_path, ".data", 1), (std::vector<obx_vma>{0x11223344}));
}

// stab-b.o's copy of inc.h's stabs becomes one exclusion entry; the
// relocation of its removed static variable becomes an empty relocation at
// the offset of the one before it.
TEST_P(ElfFinalLinkEdges, ARelocationOfRemovedStabsBecomesAnEmptyOne) {
  link_plan p = plan({fixture("stab-a.o"), fixture("stab-b.o")}, true);
  link_result result = run_link(p);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  const std::multiset<relocation> found = relocations(p.output_path, ".rel.stab");
  // Entries are 12 bytes with the value in the third word: entry 0 gives 0x8, entry 3 gives 36 + 8
  // = 0x2c and entry 5 gives 60 + 8 = 0x44. The empty relocation repeats 0x44, so the offsets do
  // not step back.
  const std::multiset<relocation> want = {{".rel.stab", "00000008", "R_ARM_ABS32", "f_a"},
                                          {".rel.stab", "0000002c", "R_ARM_ABS32", ".data"},
                                          {".rel.stab", "00000044", "R_ARM_ABS32", "f_b"},
                                          {".rel.stab", "00000044", "R_ARM_NONE", ""}};
  EXPECT_EQ(found, want);
  // a's five entries, then b's source line and its N_EXCL (0xc2).
  const std::vector<obx_vma> stab = words(p.output_path, ".stab", 21);
  // Seven entries of three words make 21. The assertion stops the test here, since the lambda
  // below indexes the vector unchecked.
  ASSERT_EQ(stab.size(), 21u);
  // The type is the first byte of each entry's second word.
  auto type = [&](std::size_t entry) {
    // The words were read in the file's byte order, so the first byte in memory is the top one for
    // be and the lowest one for le.
    const obx_vma word = stab[3 * entry + 1];
    return std::string(GetParam()) == "be" ? word >> 24 : word & 0xff;
  };
  EXPECT_EQ(type(0), 0x64u);
  EXPECT_EQ(type(1), 0x82u);
  EXPECT_EQ(type(5), 0x64u);
  EXPECT_EQ(type(6), 0xc2u);
}

// A dynamic relocation section of one input section holding relocs, in an
// output and a stand-in dynamic object of the test vector.
class DynamicRelocationSort : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    output = open();
    dynobj = open();
  }
  void TearDown() override {
    // The contents belong to the test's buffers and not to the descriptors, so the pointers are
    // cleared before the close could release them.
    for (asection *s = dynobj->sections; s != nullptr; s = s->next)
      s->contents = nullptr;
    obx_close_all_done(dynobj);
    obx_close_all_done(output);
  }
  obx *open() {
    obx *abx = obx_openw("/dev/null", arm_target(std::string(GetParam()) == "be"));
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    return abx;
  }
  asection *section(const char *name, const std::vector<Elf_Internal_Rela> &relocs, bool rela,
                    obx_size_type extra = 0) {
    const elf_size_info *sizes = get_elf_backend_data(output)->s;
    const std::size_t size = rela ? sizes->sizeof_rela : sizes->sizeof_rel;
    // extra adds bytes after the last entry, for a size that is no multiple of the entry size. The
    // list leaves earlier buffers in place as new ones are added, and sections point into them.
    buffers.emplace_back(relocs.size() * size + extra);
    std::vector<obx_byte> &bytes = buffers.back();
    for (std::size_t i = 0; i < relocs.size(); ++i)
      (rela ? sizes->swap_reloca_out : sizes->swap_reloc_out)(dynobj, &relocs[i], bytes.data() + i * size);
    asection *in = obx_make_section(dynobj, name);
    asection *out = obx_make_section(output, name);
    in->size = out->size = static_cast<obx_size_type>(bytes.size());
    in->contents = bytes.data();
    in->output_section = out;
    // The sort finds its input sections through the output's link orders, so without this one the
    // section would not be seen.
    obx_link_order *order = obx_new_link_order(output, out);
    order->type = obx_indirect_link_order;
    order->size = in->size;
    order->u.indirect.section = in;
    return in;
  }
  obx *output = nullptr;
  obx *dynobj = nullptr;
  std::list<std::vector<obx_byte>> buffers;
};

TEST_P(DynamicRelocationSort, RelativeRelocationsLeadThenEachSymbolsRunInOrder) {
  // Given 0x30, 0x40, 0x10, 0x20, the two relative entries move ahead by offset as 0x10, 0x30,
  // then symbol 5's follow as 0x20, 0x40. The returned 2 is the number of relative entries.
  const std::vector<Elf_Internal_Rela> relocs = {{0x30, ELF32_R_INFO(0, R_ARM_RELATIVE), 0},
                                                 {0x40, ELF32_R_INFO(5, R_ARM_ABS32), 0},
                                                 {0x10, ELF32_R_INFO(0, R_ARM_RELATIVE), 0},
                                                 {0x20, ELF32_R_INFO(5, R_ARM_ABS32), 0}};
  asection *in = section(".rela.dyn", relocs, true);
  obx_link_info info{};
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 2u);
  EXPECT_EQ(sorted, in->output_section);
  std::vector<obx_vma> offsets;
  for (std::size_t i = 0; i < relocs.size(); ++i) {
    Elf_Internal_Rela r;
    // The result is read from the input section's contents, which the sort rewrites in place; 12
    // is the size of one RELA entry.
    get_elf_backend_data(output)->s->swap_reloca_in(dynobj, in->contents + 12 * i, &r);
    offsets.push_back(r.r_offset);
  }
  EXPECT_EQ(offsets, (std::vector<obx_vma>{0x10, 0x30, 0x20, 0x40}));
}

TEST_P(DynamicRelocationSort, SectionsOfNeitherEntrySizeAreLeftUnsorted) {
  section(".rel.dyn", {{0x30, ELF32_R_INFO(0, R_ARM_RELATIVE), 0}}, false);
  // One 12-byte entry and the extra byte make 13, which neither 8 nor 12 divides, while the
  // .rel.dyn section above is 8 bytes. Nothing is sorted: the count is 0 and sorted stays null.
  section(".rela.dyn", {{0x30, ELF32_R_INFO(0, R_ARM_RELATIVE), 0}}, true, 1);
  obx_link_info info{};
  asection *sorted = nullptr;
  // Cleared first, so an error left from an earlier call cannot satisfy the last check.
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 0u);
  EXPECT_EQ(sorted, nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DynamicRelocationSort, testing::Values("le", "be"));

// A symbol libref.so refers to, looked for in libver.so's hidden versions.
class VersionedDefinition : public ElfFinalLinkEdges {
protected:
  void SetUp() override {
    ElfFinalLinkEdges::SetUp();
    output = obx_openw("/dev/null", std::string(GetParam()) == "be" ? "elf32-bigarm" : "elf32-littlearm");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(obx_set_format(output, obx_object));
    info.output_obx = output;
    info.hash = obx_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
    ref = open_library(fixture("libref.so"));
    obx_elf_set_dyn_lib_class(ref, DYN_DT_NEEDED);
  }
  void TearDown() override {
    _obx_generic_link_hash_table_free(info.hash);
    for (obx *abx : libraries)
      obx_close(abx);
    obx_close_all_done(output);
    ElfFinalLinkEdges::TearDown();
  }
  obx *open_library(const std::string &path) {
    obx *abx = obx_openr(path.c_str(), nullptr);
    EXPECT_NE(abx, nullptr) << path;
    EXPECT_TRUE(obx_check_format(abx, obx_object)) << path;
    libraries.push_back(abx);
    return abx;
  }
  // Whether foo or bar, referenced by libref.so, has a usable hidden
  // definition among the loaded libraries.
  bool check(obx *lib, const char *name) {
    // The loaded list is ref, then lib, built on the stack; the table's pointer to it is cleared
    // before returning because the nodes end with this call.
    elf_link_loaded_list second{nullptr, lib};
    elf_link_loaded_list first{&second, ref};
    elf_hash_table(&info)->loaded = &first;
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(&info), name, TRUE, FALSE, FALSE);
    // Makes the entry look as if ref had asked for the name and nothing had defined it, the state
    // from which the search starts.
    h->root.type = obx_link_hash_undefined;
    h->root.u.undef.aobx = ref;
    const bool found = elf_link_check_versioned_symbol(&info, get_elf_backend_data(output), h);
    elf_hash_table(&info)->loaded = nullptr;
    return found;
  }
  obx *output = nullptr;
  obx *ref = nullptr;
  obx_link_info info{};
  std::vector<obx *> libraries;
};

TEST_P(VersionedDefinition, OnlyAHiddenBaseOrFirstVersionCounts) {
  obx *lib = open_library(fixture("libver.so"));
  EXPECT_TRUE(check(lib, "foo"));
  // bar's version is visible: not usable, and the walk goes on to the end.
  EXPECT_FALSE(check(lib, "bar"));
  EXPECT_FALSE(check(lib, "baz"));
}

TEST_P(VersionedDefinition, AVersionArrayShorterThanTheSymbolsIsAFailedRead) {
  std::string bytes = file_text(fixture("libver.so"));
  // Two bytes hold one version entry, that of symbol 0, so foo's index lies past the end. The
  // lookup then answers false, though the same library gives true with its full section.
  ASSERT_TRUE(elfpatch::set_section_size(bytes, ".gnu.version", 2));
  EXPECT_FALSE(check(open_library(write("libver.so", bytes)), "foo"));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, VersionedDefinition, testing::Values("le", "be"));

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfFinalLinkEdges, testing::Values("le", "be"));

}  // namespace
