// ARM dynamic links of small llvm-mc-19 inputs whose words and counts are
// worked out by hand, each also compared with ld.lld-19's link of the same
// objects (dynamic relocations as (section, type, symbol) multisets): a
// local PC24 call, a first entry called from Thumb code, one variable with
// general dynamic and initial exec entries, thread-local variables of an
// executable and of the library it uses, TARGET2 as a GOT-relative kind,
// text relocations, and a BE8 shared library.
#include <gtest/gtest.h>

#include "arm_dynamic_fixture.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_link_fixture;
using namespace arm_dynamic_fixture;

using u32 = std::uint32_t;

// A shared library at 0x1000: .text, its PLT, then .data and the thread
// data; the GOT and the dynamic sections follow.
link_plan library_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big) {
  link_plan p = dynamic_plan(big ? "elf32-bigarm" : "elf32-littlearm", dir.path + "/out.so", inputs,
                             {{".text", 0x1000, {".text"}, {}},
                              {".plt", std::nullopt, {}, {}},
                              {".data", 0x3000, {".data"}, {}},
                              {".tdata", std::nullopt, {".tdata"}, {}},
                              {".tbss", std::nullopt, {".tbss"}, {}}},
                             true);
  // A linker names the thread-local segment once sections are placed.
  p.steps.placed = [](obx *output, obx_link_info *info) {
    _obx_elf_tls_setup(output, info);
    return true;
  };
  return p;
}

// The same layout for an executable entered at _start.
link_plan executable_plan(const temp_dir &dir, const std::vector<std::string> &inputs, bool big) {
  link_plan p = library_plan(dir, inputs, big);
  p.output_path = dir.path + "/prog";
  p.sections.front().address = 0x8000;
  p.sections[2].address = 0x10000;
  p.entry = "_start";
  p.options = executable_options;
  return p;
}

linked link_checked(const link_plan &p) {
  const link_result result = run_link(p);
  EXPECT_TRUE(result.ok) << testing::PrintToString(result.errors);
  return read_output(p.output_path, result);
}

// Each dynamic relocation's (type, symbol) by the address it relocates.
std::map<obx_vma, std::pair<std::string, std::string>> relocs_at(const std::vector<dyn_reloc> &relocs) {
  std::map<obx_vma, std::pair<std::string, std::string>> at;
  for (const dyn_reloc &r : relocs)
    at[r.offset] = {r.type, r.symbol};
  return at;
}

std::pair<std::string, std::string> record(const std::string &type, const std::string &symbol = "") {
  return {type, symbol};
}

// The target of a Thumb-2 conditional branch (B<c>.W) at address.
obx_vma thumb_jump19_target(const linked &l, obx_vma address) {
  const u32 upper = half_at(l, ".text", address);
  const u32 lower = half_at(l, ".text", address + 2);
  const u32 imm = ((upper >> 10) & 1) << 20 | ((lower >> 11) & 1) << 19 | ((lower >> 13) & 1) << 18 |
                  (upper & 0x3f) << 12 | (lower & 0x7ff) << 1;
  const std::int32_t offset = static_cast<std::int32_t>(imm << 11) >> 11;
  return address + 4 + static_cast<obx_vma>(static_cast<std::int64_t>(offset));
}

class ArmDynamicCase : public testing::TestWithParam<bool> {};

// A PC24 call to a local function binds in the library: no PLT entry, a
// direct branch; the BL to an undefined function gets the one entry.
TEST_P(ArmDynamicCase, ALocalPc24CallHasNoPltEntry) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .text
  .globl f
  .type f,%function
f:
  .reloc ., R_ARM_PC24, loc
  .word 0xebfffffe
  bl ext
  bx lr
  .type loc,%function
loc:
  bx lr
)", big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -o " + lld + " " + object + " 2>&1");
  const link_plan p = library_plan(dir, {object}, big);
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  EXPECT_EQ(reloc_set(ours), (reloc_multiset{{".rel.plt", "R_ARM_JUMP_SLOT", "ext"}}));
  const obx_vma plt = l.sections.at(".plt").first;
  EXPECT_EQ(l.sections.at(".plt").second.size(), 20u + 12);
  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(arm_call_target(l, f), f + 12);
  EXPECT_EQ(arm_call_target(l, f + 4), plt + 20);
  EXPECT_EQ(slots_by_symbol(ours).at(plt_slot(l, plt + 20)), "ext");
}

// The only entry, called from Thumb code without BLX, sits after its stub:
// header 20 bytes, stub at 20, the entry at 24; the call enters the stub.
TEST_P(ArmDynamicCase, AThumbCalledFirstEntryFollowsItsStubAt24) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .syntax unified
  .text
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl ext
  bx lr
)", big);
  link_plan p = library_plan(dir, {object}, big);
  const linked l = link_checked(p);
  const obx_vma plt = l.sections.at(".plt").first;
  EXPECT_EQ(l.sections.at(".plt").second.size(), 20u + 4 + 12);
  EXPECT_EQ(half_at(l, ".plt", plt + 20), 0x4778);
  EXPECT_EQ(half_at(l, ".plt", plt + 22), 0x46c0);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(slots_by_symbol(ours).at(plt_slot(l, plt + 24)), "ext");
  EXPECT_EQ(thumb_call_target(l, l.symbols.at("__real_t") & ~obx_vma{1}), plt + 20);
  EXPECT_EQ(mapping_symbols(l, plt, plt + 36),
            (std::set<std::pair<std::string, obx_vma>>{{"$a", plt}, {"$d", plt + 16}, {"$t", plt + 20},
                                                       {"$a", plt + 24}}));
}

// A Thumb jump (B.W, conditional B.W) cannot become a BLX, so even where
// calls may use BLX the entry it reaches gets the Thumb stub the jump is
// aimed at; a BLX call to the same entry goes to the entry itself.
TEST_P(ArmDynamicCase, AThumbJumpToAnEntryGoesThroughAStubEvenWithBlx) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .syntax unified
  .text
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl called
  beq.w cond
  b.w ext
)", big, "v7");
  for (const bool use_blx : {false, true}) {
    SCOPED_TRACE(use_blx ? "BLX" : "no BLX");
    link_plan p = library_plan(dir, {object}, big);
    p.arm->use_blx = use_blx;
    const linked l = link_checked(p);
    const std::map<obx_vma, std::string> slots = slots_by_symbol(dynamic_relocs(p.output_path));
    const obx_vma t = l.symbols.at(use_blx ? "t" : "__real_t") & ~obx_vma{1};
    for (const bool conditional : {true, false}) {
      const std::string name = conditional ? "cond" : "ext";
      SCOPED_TRACE(name);
      const obx_vma stub = conditional ? thumb_jump19_target(l, t + 4) : thumb_call_target(l, t + 8);
      EXPECT_EQ(half_at(l, ".plt", stub), 0x4778);
      EXPECT_EQ(half_at(l, ".plt", stub + 2), 0x46c0);
      ASSERT_EQ(slots.count(plt_slot(l, stub + 4)), 1u);
      EXPECT_EQ(slots.at(plt_slot(l, stub + 4)), name);
    }
    const obx_vma call = thumb_call_target(l, t);
    EXPECT_EQ(slots.at(plt_slot(l, use_blx ? call : call + 4)), "called");
    EXPECT_EQ(half_at(l, ".text", t + 2) & 0x1000, use_blx ? 0u : 0x1000u);
  }
}

// One variable reached by both general dynamic and initial exec words has
// one 12-byte entry: the pair, then the initial exec word.
TEST_P(ArmDynamicCase, GeneralDynamicAndInitialExecShareATwelveByteEntry) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .text
  .globl f
f:
  .word x(TLSGD)
  .word x(GOTTPOFF)
  .section .tbss,"awT",%nobits
  .globl x
  .type x,%object
x:
  .space 4
)", big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -o " + lld + " " + object + " 2>&1");
  const link_plan p = library_plan(dir, {object}, big);
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const obx_vma f = l.symbols.at("f");
  const obx_vma pair = f + word_at(l, ".text", f);
  EXPECT_EQ(f + 4 + word_at(l, ".text", f + 4), pair + 8);
  auto at = relocs_at(ours);
  EXPECT_EQ(at[pair], record("R_ARM_TLS_DTPMOD32", "x"));
  EXPECT_EQ(at[pair + 4], record("R_ARM_TLS_DTPOFF32", "x"));
  EXPECT_EQ(at[pair + 8], record("R_ARM_TLS_TPOFF32", "x"));
  // The GOT: the 12-byte header, then the one entry.
  EXPECT_EQ(l.sections.at(".got").second.size(), 12u + 12);
}

// An executable's thread-local words: the library's variables through
// entries the loader fills, as ld.lld-19 links them.  Its own global
// variables become dynamic symbols through their GOT entries, so their
// entries are the loader's too (ld.lld-19 binds them to constants); a local
// one's initial exec entry and a local exec word are constants: the offset
// from the thread pointer past the 8-byte control block.
TEST_P(ArmDynamicCase, AnExecutablesThreadLocalEntriesAreThoseOfItsLldLinkAndItsOwnSymbols) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string provider = assemble(dir, "lib", R"(
  .section .tbss,"awT",%nobits
  .globl lib_gd
  .globl lib_ie
  .type lib_gd,%object
  .type lib_ie,%object
lib_gd:
  .space 4
lib_ie:
  .space 4
)", big);
  const std::string library = dir.path + "/libtls.so";
  command_output("ld.lld-19 -shared -soname libtls.so -o " + library + " " + provider + " 2>&1");
  const std::string object = assemble(dir, "prog", R"(
  .text
  .globl _start
_start:
  .word lib_gd(TLSGD)
  .word lib_ie(GOTTPOFF)
  .word own_gd(TLSGD)
  .word own_ie(GOTTPOFF)
  .word own_local(GOTTPOFF)
  .word own_le(TPOFF)
  .section .tdata,"awT",%progbits
  .globl own_gd
  .globl own_ie
  .globl own_le
own_gd:
  .word 1
own_ie:
  .word 2
own_local:
  .word 3
own_le:
  .word 4
)", big);
  const std::string lld = dir.path + "/lld-prog";
  command_output("ld.lld-19 -o " + lld + " " + object + " " + library + " 2>&1");
  const link_plan p = executable_plan(dir, {object, library}, big);
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  reloc_multiset want = reloc_set(dynamic_relocs(lld));
  EXPECT_EQ(want, (reloc_multiset{{".rel.dyn", "R_ARM_TLS_DTPMOD32", "lib_gd"},
                                  {".rel.dyn", "R_ARM_TLS_DTPOFF32", "lib_gd"},
                                  {".rel.dyn", "R_ARM_TLS_TPOFF32", "lib_ie"}}));
  want.insert({".rel.dyn", "R_ARM_TLS_DTPMOD32", "own_gd"});
  want.insert({".rel.dyn", "R_ARM_TLS_DTPOFF32", "own_gd"});
  want.insert({".rel.dyn", "R_ARM_TLS_TPOFF32", "own_ie"});
  EXPECT_EQ(reloc_set(ours), want);
  auto at = relocs_at(ours);
  const obx_vma start = l.symbols.at("_start");
  auto entry = [&](int i) { return start + 4 * i + word_at(l, ".text", start + 4 * i); };
  EXPECT_EQ(at[entry(0)], record("R_ARM_TLS_DTPMOD32", "lib_gd"));
  EXPECT_EQ(at[entry(0) + 4], record("R_ARM_TLS_DTPOFF32", "lib_gd"));
  EXPECT_EQ(at[entry(1)], record("R_ARM_TLS_TPOFF32", "lib_ie"));
  EXPECT_EQ(at[entry(2)], record("R_ARM_TLS_DTPMOD32", "own_gd"));
  EXPECT_EQ(at[entry(2) + 4], record("R_ARM_TLS_DTPOFF32", "own_gd"));
  EXPECT_EQ(at[entry(3)], record("R_ARM_TLS_TPOFF32", "own_ie"));
  // own_local and own_le at 8 and 12 in the thread data.
  EXPECT_EQ(at.count(entry(4)), 0u);
  EXPECT_EQ(word_at(l, ".got", entry(4)), 8u + 8);
  EXPECT_EQ(word_at(l, ".text", start + 20), 8u + 12);
}

// With TARGET2 taken as "got-rel" the word is its GOT entry's address less
// its own, and the entry is the loader's (ld.lld-19 --target2=got-rel).
TEST_P(ArmDynamicCase, Target2AsGotRelReachesAGotEntry) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .text
  .globl f
f:
  .reloc ., R_ARM_TARGET2, ext
  .word 0
)", big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared --target2=got-rel -o " + lld + " " + object + " 2>&1");
  link_plan p = library_plan(dir, {object}, big);
  p.arm->target2 = "got-rel";
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const obx_vma f = l.symbols.at("f");
  EXPECT_EQ(relocs_at(ours)[f + word_at(l, ".text", f)], record("R_ARM_GLOB_DAT", "ext"));
}

// Words in read-only code against a library's symbol keep their dynamic
// relocations, and the output says so (DT_TEXTREL).
TEST_P(ArmDynamicCase, AbsoluteWordsInCodeNeedTextRelocations) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .text
  .globl f
f:
  .word ext
  .word f
  .word loc
loc:
  .word 0
)", big);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared -z notext -o " + lld + " " + object + " 2>&1");
  const link_plan p = library_plan(dir, {object}, big);
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  const std::map<std::string, obx_vma> tags = dynamic_tags(p.output_path);
  EXPECT_EQ(tags.count("TEXTREL"), 1u);

  // REL: the local word holds its target in place.
  EXPECT_EQ(word_at(l, ".text", l.symbols.at("f") + 8), l.symbols.at("f") + 12);
}

// A pc-relative word against a library's symbol is left to the loader
// (R_ARM_REL32 against it, the field keeping its addend); one against a
// local symbol binds in the library and is resolved here.  ld.lld-19
// refuses the first, so the expectations are worked out by hand.
TEST_P(ArmDynamicCase, APcRelativeWordAgainstALibrarySymbolIsLeftToTheLoader) {
  const bool big = GetParam();
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .data
  .globl d
d:
  .word ext - .
  .word loc - .
loc:
  .word 0
)", big);
  const link_plan p = library_plan(dir, {object}, big);
  const linked l = link_checked(p);
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), (reloc_multiset{{".rel.dyn", "R_ARM_REL32", "ext"}}));
  const obx_vma d = l.symbols.at("d");
  EXPECT_EQ(relocs_at(ours)[d], record("R_ARM_REL32", "ext"));
  EXPECT_EQ(word_at(l, ".data", d), 0u);
  EXPECT_EQ(word_at(l, ".data", d + 4), 4u);
  EXPECT_EQ(dynamic_tags(p.output_path).count("TEXTREL"), 0u);
}

// A BE8 shared library: the PLT's code is little-endian, its data word and
// the GOT big-endian; the dynamic relocations are ld.lld-19 --be8's.
TEST(ArmDynamicBe8, APltOfLittleEndianCodeLoadsBigEndianSlots) {
  temp_dir dir;
  const std::string object = assemble(dir, "in", R"(
  .syntax unified
  .text
  .globl f
  .type f,%function
f:
  bl ext
  bx lr
  .thumb
  .globl t
  .type t,%function
  .thumb_func
t:
  bl ext2
  bx lr
  .data
  .word ext_data
)", true);
  const std::string lld = dir.path + "/lld.so";
  command_output("ld.lld-19 -shared --be8 -o " + lld + " " + object + " 2>&1");
  link_plan p = library_plan(dir, {object}, true);
  p.arm->be8 = true;
  const linked l = link_checked(p);
  EXPECT_NE(l.flags & 0x00800000u, 0u) << "EF_ARM_BE8";
  const std::vector<dyn_reloc> ours = dynamic_relocs(p.output_path);
  EXPECT_EQ(reloc_set(ours), reloc_set(dynamic_relocs(lld)));
  linked code = l;
  code.big = false;
  const obx_vma plt = l.sections.at(".plt").first;
  const obx_vma got = l.sections.at(".got").first;
  EXPECT_EQ(word_at(code, ".plt", plt), 0xe52de004u);
  EXPECT_EQ(word_at(code, ".plt", plt + 12), 0xe5bef008u);
  EXPECT_EQ(word_at(l, ".plt", plt + 16), got - plt - 16);
  const std::map<obx_vma, std::string> slots = slots_by_symbol(ours);
  const obx_vma f = l.symbols.at("f");
  const obx_vma ext_entry = arm_call_target(code, f);
  ASSERT_EQ(slots.count(plt_slot(code, ext_entry)), 1u);
  EXPECT_EQ(slots.at(plt_slot(code, ext_entry)), "ext");
  EXPECT_EQ(word_at(l, ".got", plt_slot(code, ext_entry)), plt);
  // The Thumb call enters ext2's entry through its little-endian stub.
  const obx_vma stub = thumb_call_target(code, l.symbols.at("__real_t") & ~obx_vma{1});
  EXPECT_EQ(half_at(code, ".plt", stub), 0x4778);
  EXPECT_EQ(half_at(code, ".plt", stub + 2), 0x46c0);
  EXPECT_EQ(slots.at(plt_slot(code, stub + 4)), "ext2");
}

// The dynamic symbols of an output but the null one and those of sections
// (the ELF layer gives a shared output's sections dynamic symbols, ld.lld-19
// none): name, type, binding, visibility and whether it is undefined.
std::set<std::tuple<std::string, std::string, std::string, std::string, bool>> dynamic_symbols(
    const std::string &path) {
  std::istringstream lines(command_output("llvm-readelf-19 --dyn-syms " + path));
  std::set<std::tuple<std::string, std::string, std::string, std::string, bool>> out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(words >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || num == "Num:" ||
        num.back() != ':' || type == "SECTION")
      continue;
    out.emplace(name, type, bind, vis, ndx == "UND");
  }
  return out;
}

// Walks a plain PLT from the header: each entry (after its Thumb stub, if
// any) loads a slot with a JUMP_SLOT record, and the slot holds the PLT's
// address until the loader binds it.  Answers the symbols of the entries.
std::multiset<std::string> plt_symbols(const linked &code, const linked &data, const std::vector<dyn_reloc> &relocs) {
  std::multiset<std::string> names;
  const auto found = code.sections.find(".plt");
  if (found == code.sections.end())
    return names;
  const obx_vma plt = found->second.first;
  const obx_vma end = plt + found->second.second.size();
  const std::map<obx_vma, std::string> slots = slots_by_symbol(relocs);
  for (obx_vma at = plt + 20; at < end;) {
    if ((word_at(code, ".plt", at) & 0xffffff00) != 0xe28fc600) {
      EXPECT_EQ(half_at(code, ".plt", at), 0x4778) << std::hex << at;
      EXPECT_EQ(half_at(code, ".plt", at + 2), 0x46c0) << std::hex << at;
      at += 4;
      continue;
    }
    const obx_vma slot = plt_slot(code, at);
    EXPECT_EQ(slots.count(slot), 1u) << std::hex << at;
    if (slots.count(slot) != 0)
      names.insert(slots.at(slot));
    EXPECT_EQ(word_at(data, ".got", slot), plt);
    at += 12;
  }
  return names;
}

const char clang_library[] = R"(int lib_counter = 1;
static int lib_hidden = 2;
extern int ext_func(int);
__thread int lib_tls = 3;
int lib_func(int x) { return ext_func(x) + lib_counter + lib_hidden++ + lib_tls; }
int lib_other(int x) { return lib_func(x) * 2; }
int (*lib_ptr)(int) = lib_other;
)";

const char clang_program[] = R"(extern int lib_counter;
extern int lib_func(int);
extern __thread int lib_tls;
extern int (*lib_ptr)(int);
int ext_func(int x) { return x; }
void *__tls_get_addr(void *p) { return p; }
int _start(void) { return lib_func(1) + lib_counter + lib_tls + lib_ptr(2); }
)";

// clang-19 -fPIC code, ARM and Thumb, ARMv4T and ARMv5TE, both byte orders
// (big-endian also BE8): a shared library, and an executable against
// ld.lld-19's link of it, each with the dynamic relocations and dynamic
// symbols of its ld.lld-19 twin, every PLT entry loading its JUMP_SLOT's
// slot.
class ArmDynamicClang : public testing::TestWithParam<std::tuple<int, const char *, bool>> {};

TEST_P(ArmDynamicClang, LibraryAndExecutableAgreeWithTheirLldTwins) {
  const auto [order, march, thumb] = GetParam();
  const bool big = order != 0;
  const bool be8 = order == 2;
  temp_dir dir;
  const std::string flags = std::string(" --target=") + (big ? "armeb" : "arm") + "-none-eabi -march=" + march +
                            (thumb ? " -mthumb" : " -marm") +
                            " -O1 -fPIC -ffreestanding -nostdlib -fno-unwind-tables -fno-asynchronous-unwind-tables";
  const std::string lld_flags = be8 ? " --be8" : "";
  auto compile = [&](const std::string &name, const char *text) {
    const std::string source = dir.path + "/" + name + ".c";
    std::ofstream(source) << text;
    const std::string object = dir.path + "/" + name + ".o";
    command_output("clang-19" + flags + " -c " + source + " -o " + object + " 2>&1");
    return object;
  };
  const std::string lib_object = compile("lib", clang_library);
  const std::string prog_object = compile("prog", clang_program);
  const std::string lld_lib = dir.path + "/liblib.so";
  command_output("ld.lld-19 -shared" + lld_flags + " -soname liblib.so -o " + lld_lib + " " + lib_object + " 2>&1");
  const std::string lld_prog = dir.path + "/lld-prog";
  command_output("ld.lld-19" + lld_flags + " -o " + lld_prog + " " + prog_object + " " + lld_lib + " 2>&1");

  link_plan lib = library_plan(dir, {lib_object}, big);
  lib.output_path = dir.path + "/ours.so";
  lib.arm->be8 = be8;
  link_plan prog = executable_plan(dir, {prog_object, lld_lib}, big);
  prog.arm->be8 = be8;
  for (const link_plan *p : {&lib, &prog}) {
    SCOPED_TRACE(p->output_path);
    const std::string &twin = p == &lib ? lld_lib : lld_prog;
    const linked data = link_checked(*p);
    linked code = data;
    code.big = big && !be8;
    const std::vector<dyn_reloc> ours = dynamic_relocs(p->output_path);
    const std::vector<dyn_reloc> theirs = dynamic_relocs(twin);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(reloc_set(ours), reloc_set(theirs));
    EXPECT_EQ(dynamic_symbols(p->output_path), dynamic_symbols(twin));
    std::multiset<std::string> jump_slots;
    for (const dyn_reloc &r : ours)
      if (r.type == "R_ARM_JUMP_SLOT")
        jump_slots.insert(r.symbol);
    EXPECT_EQ(plt_symbols(code, data, ours), jump_slots);
  }
}

std::string clang_case_name(const testing::TestParamInfo<std::tuple<int, const char *, bool>> &info) {
  const int order = std::get<0>(info.param);
  return std::string(order == 0 ? "le_" : order == 1 ? "be_" : "be8_") + std::get<1>(info.param) +
         (std::get<2>(info.param) ? "_thumb" : "_arm");
}

INSTANTIATE_TEST_SUITE_P(Programs, ArmDynamicClang,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values("armv4t", "armv5te"),
                                          testing::Bool()),
                         clang_case_name);

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmDynamicCase, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "be" : "le"; });

}  // namespace
