// ELF symbol input through the test-only link driver: clang-19 objects and
// an llvm-ar-19 archive added by the ARM vectors' own slot, in both byte
// orders, with the table looked at after symbol input; generic vectors;
// relocation reading; and the sort order of definitions.
#include <gtest/gtest.h>

#include "command_output.h"
#include "elflink.h"
#include "link_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

// Holds the directories le and be, named like the test parameter, and i686 for a generic-vector
// test. Users append a directory name directly, so the trailing slash has to stay.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink/";

// Reads through stream buffer iterators, which skip no whitespace, so binary contents arrive byte
// for byte. A file that cannot be opened gives an empty string rather than a failure, so a missing
// fixture shows up only in the checks that follow.
std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using obx_test::command_output;

// What an entry of the table is, after following indirect links.
std::string describe_entry(obx_link_info *info, const char *name) {
  // Nothing is created by this lookup: a name that no input brought in comes back as null and
  // reads "none", which is how a test shows that an archive member stayed out.
  auto *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
  if (h == nullptr)
    return "none";
  std::string text;
  switch (h->root.type) {
    case obx_link_hash_defined:
    case obx_link_hash_defweak:
      // u.def is the union member in use for these two types only, so the section and its owner
      // are read nowhere else in this function. The path is cut to its last part, so the text is
      // the same wherever the fixtures lie: a definition in /x/le/strong.o reads "strong.o:.data".
      text = std::string(h->root.type == obx_link_hash_defined ? "defined " : "defweak ") +
             std::filesystem::path(h->root.u.def.section->owner->filename).filename().string() + ":" +
             h->root.u.def.section->name;
      break;
    case obx_link_hash_undefined: text = "undefined"; break;
    case obx_link_hash_common: text = "common"; break;
    case obx_link_hash_warning: text = std::string("warning \"") + h->root.u.i.warning + "\""; break;
    // Kinds without a case of their own, indirect entries among them, are given by number. That is
    // enough to make a failed comparison readable without touching union members that may not be
    // in use.
    default: text = "type " + std::to_string(h->root.type); break;
  }
  return text + " type " + std::to_string(h->type) + " size " + std::to_string(h->size) + " def_regular " +
         std::to_string(h->def_regular) + " ref_regular " + std::to_string(h->ref_regular);
}

// Filled by the sizing step while the link runs. If the link stops during symbol input that step
// is not reached and all three members keep their initial values, which some tests check through
// an empty entries.
struct table_view {
  bool elf_table = false;
  std::vector<std::string> entries;
  // Per input, the entries its global symbols reached.
  std::vector<std::vector<std::string>> hashes;
};

// A plan that adds its inputs through their vectors' own slot and stops
// after symbol input, describing the named entries.
link_plan input_plan(const std::string &order, const std::vector<std::string> &inputs,
                     const std::vector<std::string> &names, table_view &view) {
  link_plan plan;
  plan.output_target = order == "le" ? "elf32-littlearm" : "elf32-bigarm";
  for (const std::string &input : inputs)
    plan.inputs.push_back(fixtures + order + "/" + input);
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  // The names are copied into the step because the plan outlives this function's arguments. The
  // view is held by reference, so the caller's table_view has to live until run_link has returned.
  plan.steps.sizing = [names, &view](obx_link_info *info) {
    // Recorded before anything else, since describe_entry and the sym_hashes walk below treat the
    // table and its entries as the ELF kind.
    view.elf_table = is_elf_hash_table(info->hash);
    for (const std::string &name : names)
      view.entries.push_back(name + ": " + describe_entry(info, name.c_str()));
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
      std::vector<std::string> reached;
      const Elf_Internal_Shdr &hdr = elf_tdata(input)->symtab_hdr;
      // In an ELF symbol table sh_info is the index of the first global symbol, as locals come
      // first. With a 160-byte table of 16-byte symbols and sh_info 7 this gives 160 / 16 - 7 = 3
      // globals. sym_hashes has no slots for the locals, so its index 0 is symbol 7.
      const std::size_t globals = hdr.sh_size / sizeof(Elf32_External_Sym) - hdr.sh_info;
      for (std::size_t k = 0; k < globals; ++k) {
        elf_link_hash_entry *h = elf_tdata(input)->sym_hashes[k];
        // A null slot becomes "-", so a global that reached no entry stays visible at its position
        // instead of shortening the list.
        reached.push_back(h == nullptr ? "-" : h->root.root.string);
      }
      view.hashes.push_back(reached);
    }
    // Returning false ends the link here, before any later step. For that reason tests using this
    // plan judge success by the view and the recorded errors, not by the result's ok flag.
    return false;
  };
  return plan;
}

// The parameter "le" or "be" serves twice: as the fixture directory and as the choice of the ARM
// vector. Any new fixture therefore has to exist in both directories under the same name.
class ElfSymbolInput : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfSymbolInput, testing::Values("le", "be"));

TEST_P(ElfSymbolInput, AStrongDefinitionWinsInEitherOrderAndTheWeakUserReachesIt) {
  // Both orders are compared with one and the same list. With weak.o first, strong.o has to take
  // over entries that are already defined; with strong.o first, the later weak definitions must
  // leave them alone.
  for (const auto &inputs : {std::vector<std::string>{"strong.o", "weak.o"}, {"weak.o", "strong.o"}}) {
    SCOPED_TRACE(inputs[0]);
    table_view view;
    const link_result result = run_link(input_plan(GetParam(), inputs, {"value", "get", "use"}, view));
    ASSERT_TRUE(view.elf_table);
    EXPECT_EQ(view.entries,
              (std::vector<std::string>{"value: defined strong.o:.data type 1 size 4 def_regular 1 ref_regular 0",
                                        "get: defined strong.o:.text type 2 size 16 def_regular 1 ref_regular 0",
                                        "use: defined weak.o:.text type 2 size 20 def_regular 1 ref_regular 0"}))
        << testing::PrintToString(result.errors);
    // Every global of both inputs reaches its entry, the skipped weak
    // definition included.
    for (const auto &reached : view.hashes)
      for (const std::string &name : reached)
        EXPECT_NE(name, "-");
    EXPECT_TRUE(result.errors.empty()) << testing::PrintToString(result.errors);
  }
}

TEST_P(ElfSymbolInput, ThreadLocalAndOrdinaryDefinitionsClashNamingTheThreadLocalSideFirst) {
  const std::string dir = fixtures + GetParam() + "/";
  // The inputs are opened by full path and the message quotes the file names as opened, so the
  // expected text needs the directory too. It is built once, outside the loop, because the order
  // of the inputs must not change which side is named first.
  const std::string expected = "t: TLS definition in " + dir + "tls.o section .tdata mismatches non-TLS definition in " +
                               dir + "notls.o section .data";
  for (const auto &inputs : {std::vector<std::string>{"tls.o", "notls.o"}, {"notls.o", "tls.o"}}) {
    SCOPED_TRACE(inputs[0]);
    table_view view;
    // The message goes to stderr, not into the result, so the capture has to begin before the link
    // and be collected right after it. Leaving it open would make the next capture in the loop
    // fail.
    testing::internal::CaptureStderr();
    const link_result result = run_link(input_plan(GetParam(), inputs, {}, view));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(view.entries.empty());  // the link stopped at symbol input
    EXPECT_NE(messages.find(expected), std::string::npos) << messages;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  }
}

// The members ld.lld-19 extracts, by the names it gives them.
std::set<std::string> lld_extracted(const std::string &listing) {
  // Takes the second column of a listing whose first line is a heading. Lines with fewer than two
  // words are passed over, and the set folds a member listed for several symbols into one. Columns
  // are split at whitespace, so paths must not contain any.
  std::set<std::string> members;
  std::istringstream lines(listing);
  std::string line;
  std::getline(lines, line);  // heading
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string reference, extracted;
    if (words >> reference >> extracted)
      members.insert(extracted);
  }
  return members;
}

TEST_P(ElfSymbolInput, AnArchiveGivesTheMembersTheLinkNeedsAndACommonPullsGlobalData) {
  table_view view;
  const link_result result =
      run_link(input_plan(GetParam(), {"main.o", "lib.a"}, {"needed_fn", "deep_fn", "unused_fn", "shared_data"}, view));
  std::set<std::string> pulled;
  for (const std::string &call : result.calls)
    if (call.rfind("add_archive_element ", 0) == 0) {
      // The prefix "add_archive_element " is 20 characters long, so the member's name starts at 20
      // and runs to the next space. Only the part from the parenthesis on is kept and put behind
      // "lib.a": a name ending in lib.a(member1.o) becomes "lib.a(member1.o)", the form the
      // expected set uses.
      const std::string member = call.substr(20, call.find(' ', 20) - 20);
      pulled.insert("lib.a" + member.substr(member.find('(')));
    }
  std::set<std::string> expected = lld_extracted(file_text(fixtures + GetParam() + "/why.txt"));
  // Unlike ld.lld-19, a common symbol pulls the member defining it as data.
  expected.insert("lib.a(member4.o)");
  EXPECT_EQ(pulled, expected);
  // unused_fn has to read "none" and not "undefined": a member that is not pulled leaves no trace
  // of its symbols in the table. The three others carry ref_regular 1 because main.o or a pulled
  // member refers to them.
  EXPECT_EQ(view.entries,
            (std::vector<std::string>{
                "needed_fn: defined member1.o:.text type 2 size 4 def_regular 1 ref_regular 1",
                "deep_fn: defined member2.o:.text type 2 size 8 def_regular 1 ref_regular 1",
                "unused_fn: none",
                // main.o's common is a reference; the member's data the definition.
                "shared_data: defined member4.o:.data type 1 size 4 def_regular 1 ref_regular 1",
            }));
}

TEST_P(ElfSymbolInput, AWarningSectionOfAnExecutableBecomesAWarningSymbolAndLeavesTheOutput) {
  table_view view;
  link_plan plan = input_plan(GetParam(), {"warn.o"}, {"get"}, view);
  std::vector<std::string> section;
  // Replaces the sizing step made by input_plan, so the name list given there is not used. The
  // entry is looked at directly here, since the warning text and the link behind it are both
  // wanted.
  plan.steps.sizing = [&view, &section](obx_link_info *info) {
    obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, "get", FALSE, FALSE, FALSE);
    view.entries.push_back(h->type == obx_link_hash_warning ? std::string("warning ") + h->u.i.warning : "other");
    // For a warning entry u.i.link leads to the entry the warning stands in front of. Its string
    // is again "get", which shows that the real symbol was kept under its own name.
    view.entries.push_back(describe_entry(info, "get") == "none" ? "" : h->u.i.link->root.string);
    asection *s = obx_get_section_by_name(info->input_obxs, ".zyx.warning.get");
    // Size 0 together with the exclude flag is what keeps the warning text out of the output. The
    // comparison with 0 turns the flag's bit into 0 or 1, so the expected "0 1" does not depend on
    // which bit it is.
    section.push_back(std::to_string(s->size) + " " + std::to_string((s->flags & OBX_SECT_EXCLUDE) != 0));
    return false;
  };
  run_link(plan);
  EXPECT_EQ(view.entries, (std::vector<std::string>{"warning get is deprecated", "get"}));
  EXPECT_EQ(section, (std::vector<std::string>{"0 1"}));
}

// A fixture's bytes with one word of every section header of a type
// replaced, or with a word at a place in such a section's contents.
struct patched_object {
  // The whole file is kept in memory and the field offsets used on it are those of the 32-bit ELF
  // layout. In a section header these are type at 4, file offset at 16, size at 20 and info at 28.
  std::string bytes;
  bool big;

  // Puts the word together byte by byte in the file's order, so the result does not depend on the
  // host's order or on alignment. There is no range check: the caller must keep all four bytes
  // from this offset inside the contents.
  std::uint32_t word(std::size_t at) const {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
               : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
  }
  void set_word(std::size_t at, std::uint32_t value) {
    // Writes the most significant byte first for big-endian files and last for the others. The
    // value 0x00fff302 is stored as 00 ff f3 02 in the first case and as 02 f3 ff 00 in the
    // second, matching what word reads back.
    for (int b = 0; b < 4; ++b)
      bytes[at + b] = static_cast<char>(big ? value >> (24 - 8 * b) : value >> (8 * b));
  }
  // Offsets of the section headers of the type.
  std::vector<std::size_t> headers(std::uint32_t type) const {
    std::vector<std::size_t> found;
    const std::uint32_t shoff = word(32);
    // The section count is a 16-bit field at 48 and the name-table index follows at 50, so one
    // word read covers both. With count 9 and index 1 the word is 0x00090001 in a big-endian file,
    // where the shift gives 9, and 0x00010009 in a little-endian one, where the mask gives 9.
    const std::uint32_t shnum = big ? word(48) >> 16 : word(48) & 0xffff;
    // Each header is 40 bytes long. Offsets are returned in header order, so element 0 is the
    // first section of that type in the file; callers add a field offset to it to patch that
    // field.
    for (std::uint32_t i = 0; i < shnum; ++i)
      if (word(shoff + 40 * i + 4) == type)
        found.push_back(shoff + 40 * i);
    return found;
  }
  std::string save(const std::string &path) const {
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the path is returned and the library opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

patched_object fixture_bytes(const std::string &order, const std::string &name) {
  return {file_text(fixtures + order + "/" + name), order == "be"};
}

TEST_P(ElfSymbolInput, AFirstGlobalIndexPastTheSymbolsFailsBeforeAnySymbolIsAdded) {
  const bool big = GetParam() == "be";
  patched_object object = fixture_bytes(GetParam(), "strong.o");
  for (std::size_t header : object.headers(SHT_SYMTAB))
    object.set_word(header + 28, 0x7fffffff);
  const std::string path = object.save(testing::TempDir() + "/bad-info-" + GetParam() + ".o");
  obx *output = obx_openw("/dev/null", big ? "elf32-bigarm" : "elf32-littlearm");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(obx_set_format(output, obx_object));
  obx *input = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(input, nullptr);
  // Recognition must still accept the patched object. The failure checked below then belongs to
  // adding the symbols and not to opening the file.
  ASSERT_TRUE(obx_check_format(input, obx_object));
  obx_link_info info{};
  info.output_obx = output;
  info.executable = 1;
  // The link is set up by hand instead of through run_link, so the table is still there to be
  // searched after the failure and has to be freed by the test itself.
  info.hash = obx_link_hash_table_create(output);
  ASSERT_NE(info.hash, nullptr);
  EXPECT_FALSE(obx_link_add_symbols(input, &info));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  // The unpatched strong.o defines value, as the first test of this suite shows, so finding no
  // entry means that the failure came before the table was touched.
  EXPECT_EQ(obx_link_hash_lookup(info.hash, "value", FALSE, FALSE, FALSE), nullptr);
  _obx_generic_link_hash_table_free(info.hash);
  obx_close(input);
  obx_close_all_done(output);
  std::filesystem::remove(path);
}

// ---------------------------------------------------------------- relocation reading

// llvm-readelf-19 -r's offsets, types and symbol indices of a section's relocations.
std::vector<std::string> readelf_relocs(const std::string &path, const std::string &section) {
  std::vector<std::string> found;
  std::istringstream lines(command_output("llvm-readelf-19 -r " + path));
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Relocation section '", 0) == 0) {
      // The quotes belong to the search: '.rel.text' does not match a section whose name merely
      // begins that way. Each heading sets the flag anew, so reading ends at the next section's
      // heading.
      inside = line.find("'" + section + "'") != std::string::npos;
      continue;
    }
    std::istringstream words(line);
    std::string offset, info, type;
    // Blank lines fail to give three words, and the column heading has "Type" where a relocation
    // has a name beginning with R_ARM_. What remains is offset and info, each as eight hex digits,
    // the same form that hex8 produces.
    if (inside && words >> offset >> info >> type && type.rfind("R_ARM_", 0) == 0)
      found.push_back(offset + " " + info);
  }
  return found;
}

std::string hex8(obx_vma value) {
  char text[16];
  // The cast keeps the low 32 bits, which is all that a 32-bit object's offsets and info words
  // hold. Eight digits and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

TEST_P(ElfSymbolInput, RelocationsAreReadAsLlvmReadelfListsThem) {
  for (const char *name : {"main.o", "weak.o", "strong.o"}) {
    SCOPED_TRACE(name);
    const std::string path = fixtures + GetParam() + "/" + name;
    obx *input = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(obx_check_format(input, obx_object));
    asection *text = obx_get_section_by_name(input, ".text");
    ASSERT_NE(text, nullptr);
    // With no buffers handed in, the array comes from the heap and belongs to the caller, hence
    // the free below.
    Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(input, text, nullptr, nullptr, FALSE);
    std::vector<std::string> read;
    // The null test lets a failed read fall through with an empty list. It then fails the
    // comparisons below instead of being dereferenced.
    for (unsigned int i = 0; relocs != nullptr && i < text->reloc_count; ++i)
      read.push_back(hex8(relocs[i].r_offset) + " " + hex8(relocs[i].r_info));
    std::free(relocs);
    EXPECT_EQ(read, readelf_relocs(path, ".rel.text"));
    // Without this check an empty read would pass if the readelf output were empty as well, for
    // example because the tool did not run.
    EXPECT_FALSE(read.empty());
    obx_close(input);
  }
}

// The first relocations of main.o's .text read back from a patched copy.
struct patched_read {
  bool read;
  obx_error_type error;
  std::string messages;
};

patched_read read_patched_text_relocs(const patched_object &object, const std::string &name) {
  const std::string path = object.save(testing::TempDir() + "/" + name);
  obx *input = obx_openr(path.c_str(), nullptr);
  // The fatal ASSERT macros can be used only in functions returning void, so this helper uses
  // EXPECT and carries on after a failure.
  EXPECT_NE(input, nullptr);
  EXPECT_TRUE(obx_check_format(input, obx_object));
  asection *text = obx_get_section_by_name(input, ".text");
  // Clears whatever opening the file and finding its format may have left behind, so the error
  // reported is the one set by reading the relocations.
  obx_set_error(obx_error_no_error);
  testing::internal::CaptureStderr();
  Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(input, text, nullptr, nullptr, FALSE);
  // The initialisers in braces are evaluated from left to right: the error is taken before the
  // captured text is collected, so ending the capture cannot disturb it. The collecting call must
  // be made on success and failure alike, since it also ends the capture.
  patched_read result{relocs != nullptr, obx_get_error(), testing::internal::GetCapturedStderr()};
  std::free(relocs);
  obx_close(input);
  std::filesystem::remove(path);
  return result;
}

TEST_P(ElfSymbolInput, ARelocationSymbolIndexPastTheSymbolTableFailsWithItsPlace) {
  patched_object object = fixture_bytes(GetParam(), "main.o");
  const std::vector<std::size_t> rel = object.headers(SHT_REL);
  ASSERT_FALSE(rel.empty());
  // The first relocation section of main.o is taken to be that of .text, the section the helper
  // reads. Its file offset leads to the first entry, which is r_offset at 0 and r_info at 4; only
  // r_info is replaced, so the message still has to quote the original offset.
  const std::uint32_t contents = object.word(rel[0] + 16);
  const std::uint32_t offset = object.word(contents);
  object.set_word(contents + 4, 0x00fff302);  // symbol 0xfff3, R_ARM_ABS32
  const patched_read read = read_patched_text_relocs(object, "bad-index-" + GetParam() + ".o");
  EXPECT_FALSE(read.read);
  EXPECT_EQ(read.error, obx_error_bad_value);
  char expected[128];
  // The limit in the message is the symbol count, worked out from the symbol table's size at 16
  // bytes a symbol. A table of 160 bytes would give "0xfff3 >= 0xa".
  std::snprintf(expected, sizeof expected, ": bad reloc symbol index (0xfff3 >= 0x%x) for offset 0x%x in section `.text'",
                static_cast<unsigned>(object.word(object.headers(SHT_SYMTAB)[0] + 20) / 16),
                static_cast<unsigned>(offset));
  EXPECT_NE(read.messages.find(expected), std::string::npos) << read.messages;
}

TEST_P(ElfSymbolInput, ARelocationSectionPastTheEndOfTheFileIsATruncatedFile) {
  patched_object object = fixture_bytes(GetParam(), "main.o");
  const std::vector<std::size_t> rel = object.headers(SHT_REL);
  ASSERT_FALSE(rel.empty());
  // A size far beyond the file: nothing may be allocated for it.
  object.set_word(rel[0] + 20, 0xfffffff0);
  // The size 0xfffffff0 is a multiple of the 8-byte relocation entry, so the section still holds a
  // whole number of entries. Only its reach past the end of the file is left to be noticed.
  const patched_read read = read_patched_text_relocs(object, "far-relocs-" + GetParam() + ".o");
  EXPECT_FALSE(read.read);
  EXPECT_EQ(read.error, obx_error_file_truncated);
}

// ---------------------------------------------------------------- sort order

TEST(ElfSortSymbol, ValuesCompareUnsignedThenSectionIds) {
  // b lies 0x90000000 above a. Taken as a signed 32-bit difference that is negative and would put
  // b first, so the check needs an unsigned comparison. c has the same value as a, which leaves
  // the section ids 1 and 2 to decide.
  asection low{}, high{};
  low.id = 1;
  high.id = 2;
  elf_link_hash_entry a{}, b{}, c{};
  a.root.u.def.section = &low;
  a.root.u.def.value = 0x10;
  b.root.u.def.section = &low;
  b.root.u.def.value = 0x90000010;  // 2 GiB and more above a
  c.root.u.def.section = &high;
  c.root.u.def.value = 0x10;
  // The comparison function receives pointers to entry pointers, as qsort passes them when it
  // sorts an array of pointers. The addresses of these three variables stand in for the array's
  // elements.
  elf_link_hash_entry *pa = &a, *pb = &b, *pc = &c;
  EXPECT_LT(elf_sort_symbol(&pa, &pb), 0);
  EXPECT_GT(elf_sort_symbol(&pb, &pa), 0);
  EXPECT_LT(elf_sort_symbol(&pa, &pc), 0);
  EXPECT_EQ(elf_sort_symbol(&pa, &pa), 0);
}

}  // namespace

// ---------------------------------------------------------------- generic vectors

namespace {

const std::string generic_fixtures = std::string(ARM_PROGRAM_DIR) + "/final-link/";

// The generic vectors' objects add each global to the generic table as it is.
TEST(GenericElfSymbolInput, RelocationFreeObjectsOfAnyMachineEnterTheGenericTable) {
  // One little-endian and one big-endian machine, each linked with the generic vector of its byte
  // order, so symbol reading is tried in both orders.
  for (const char *machine : {"i686", "powerpc"}) {
    SCOPED_TRACE(machine);
    link_plan plan;
    plan.output_target = std::string(machine) == "i686" ? "elf32-little" : "elf32-big";
    plan.inputs = {generic_fixtures + machine + "/data.o", generic_fixtures + machine + "/more.o"};
    plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
    std::vector<std::string> entries;
    plan.steps.sizing = [&entries](obx_link_info *info) {
      entries.push_back(is_elf_hash_table(info->hash) ? "elf" : "generic");
      for (const char *name : {"first", "text", "second", "local"}) {
        obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, name, FALSE, FALSE, FALSE);
        // u.def is read for any entry found, so a name may be listed here only if the objects
        // define it. "local" has no entry in the table and ends up as "none".
        entries.push_back(h == nullptr ? "none"
                                       : std::to_string(h->type) + " " + h->u.def.section->name + "+" +
                                             std::to_string(h->u.def.value));
      }
      return false;
    };
    const link_result result = run_link(plan);
    EXPECT_EQ(entries, (std::vector<std::string>{"generic", "3 .data+0", "3 .rodata+0", "3 .data+0", "none"}))
        << testing::PrintToString(result.errors);
  }
}

TEST(GenericElfSymbolInput, AnObjectWithRelocationsIsRefusedOncePerSection) {
  link_plan plan;
  plan.output_target = "elf32-little";
  plan.inputs = {fixtures + "i686/relocs.o"};
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  testing::internal::CaptureStderr();
  const link_result result = run_link(plan);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.ok);
  const std::string message = fixtures + "i686/relocs.o: Relocations in generic ELF (EM: 3)";
  const std::size_t first = messages.find(message);
  ASSERT_NE(first, std::string::npos) << messages;
  // The second search starts one character after the first match, so it succeeds only if the same
  // message appears again. One refusal does not end the check of the remaining sections.
  EXPECT_NE(messages.find(message, first + 1), std::string::npos) << messages;
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

}  // namespace

// ---------------------------------------------------------------- shared-library queries

namespace {

// The list is walked into strings of its own, so the names can still be compared after the library
// is closed. Success comes back through ok because an empty list is a valid answer, as for an
// archive.
std::vector<std::string> needed_names(obx *abx, bool *ok) {
  obx_link_needed_list *list = nullptr;
  *ok = obx_elf_get_obx_needed_list(abx, &list);
  std::vector<std::string> names;
  for (; list != nullptr; list = list->next) {
    EXPECT_EQ(list->by, abx);
    names.emplace_back(list->name);
  }
  return names;
}

TEST_P(ElfSymbolInput, ALibrarysNeededNamesComeInTheReverseOfItsOrder) {
  const std::string path = fixtures + GetParam() + "/libab.so";
  obx *lib = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(obx_check_format(lib, obx_object));
  bool ok = false;
  // The file lists liba.so first: the shortened copy in a later test keeps only the first entry
  // and yields that name.
  EXPECT_EQ(needed_names(lib, &ok), (std::vector<std::string>{"libb.so", "liba.so"}));
  EXPECT_TRUE(ok);
  obx_close(lib);

  // An archive is no ELF object: an empty list.
  obx *archive = obx_openr((fixtures + GetParam() + "/lib.a").c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(obx_check_format(archive, obx_archive));
  EXPECT_TRUE(needed_names(archive, &ok).empty());
  EXPECT_TRUE(ok);
  obx_close(archive);
}

// A copy of a library whose dynamic section holds its first entry and half
// the second.
std::string short_dynamic_copy(const std::string &order, const std::string &name) {
  patched_object object = fixture_bytes(order, name);
  const std::vector<std::size_t> dynamic = object.headers(SHT_DYNAMIC);
  EXPECT_EQ(dynamic.size(), 1u);
  // An entry is a 4-byte tag and a 4-byte value. At 12 bytes the section ends between the second
  // entry's tag and its value, so a walk that only asks whether its position is below the size
  // would still read that entry, 4 bytes past the end.
  object.set_word(dynamic.at(0) + 20, 12);
  return object.save(testing::TempDir() + "/short-dynamic-" + order + "-" + name);
}

TEST_P(ElfSymbolInput, TheNeededWalkStopsAtTheEndOfTheDynamicSection) {
  const std::string path = short_dynamic_copy(GetParam(), "libab.so");
  obx *lib = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(obx_check_format(lib, obx_object));
  bool ok = false;
  EXPECT_EQ(needed_names(lib, &ok), (std::vector<std::string>{"liba.so"}));
  EXPECT_TRUE(ok);
  obx_close(lib);
  std::filesystem::remove(path);
}

TEST(SharedLibraryQueries, OnlyAnElfTableHasNeededAndRunPathLists) {
  obx *output = obx_openw("/dev/null", "elf32-littlearm");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(obx_set_format(output, obx_object));
  obx_link_info info{};
  // A generic table lacks the fields in which an ELF table keeps these lists. The queries have to
  // look at the kind of the table and answer null, not read it as the larger type.
  info.hash = _obx_generic_link_hash_table_create(output);
  ASSERT_NE(info.hash, nullptr);
  EXPECT_EQ(obx_elf_get_needed_list(output, &info), nullptr);
  EXPECT_EQ(obx_elf_get_runpath_list(output, &info), nullptr);
  _obx_generic_link_hash_table_free(info.hash);
  EXPECT_EQ(obx_elf_get_dyn_lib_class(output), DYN_NORMAL);
  obx_elf_set_dyn_lib_class(output, DYN_AS_NEEDED);
  EXPECT_EQ(obx_elf_get_dyn_lib_class(output), DYN_AS_NEEDED);
  obx_close_all_done(output);
}

}  // namespace

// ---------------------------------------------------------------- shared libraries

namespace {

// The global names of a library's dynamic symbols, versions and all, as
// llvm-readelf-19 --dyn-syms gives them.
std::vector<std::string> readelf_dynamic_names(const std::string &path) {
  std::vector<std::string> names;
  std::istringstream lines(command_output("llvm-readelf-19 --dyn-syms " + path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // A symbol line has eight columns, beginning with a number and a colon. The heading also ends
    // its first word with a colon and so is excluded by name. Local symbols are dropped, which
    // leaves the names in the order that library_hashes walks them.
    if (words >> num >> value >> size >> type >> bind >> vis >> ndx >> name && num != "Num:" &&
        num.back() == ':' && bind != "LOCAL")
      names.push_back(name);
  }
  return names;
}

// llvm-readelf-19 -d's names of one kind ("NEEDED", "RPATH", "RUNPATH").
std::vector<std::string> readelf_dynamic_strings(const std::string &path, const std::string &kind) {
  std::vector<std::string> found;
  std::istringstream lines(command_output("llvm-readelf-19 -d " + path));
  for (std::string line; std::getline(lines, line);) {
    // The parentheses keep kinds apart that contain one another's letters. The value is what
    // stands between the first and the last bracket: a line ending in [/opt/new:/opt/more] gives
    // the whole path list as one string.
    if (line.find("(" + kind + ")") == std::string::npos)
      continue;
    const std::size_t open = line.find('[');
    found.push_back(line.substr(open + 1, line.rfind(']') - open - 1));
  }
  return found;
}

// The entries a library's global dynamic symbols reached.
std::vector<std::string> library_hashes(obx *lib) {
  std::vector<std::string> reached;
  const Elf_Internal_Shdr &hdr = elf_tdata(lib)->dynsymtab_hdr;
  const std::size_t globals = hdr.sh_size / sizeof(Elf32_External_Sym) - hdr.sh_info;
  for (std::size_t k = 0; k < globals; ++k) {
    // The array is null for a library whose symbols were not entered. Each of its globals then
    // gives "-", so the length still matches the symbol table.
    elf_link_hash_entry *h = elf_tdata(lib)->sym_hashes == nullptr ? nullptr : elf_tdata(lib)->sym_hashes[k];
    reached.push_back(h == nullptr ? "-" : h->root.root.string);
  }
  return reached;
}

obx *input_named(obx_link_info *info, const std::string &name) {
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    if (std::filesystem::path(input->filename).filename() == name)
      return input;
  return nullptr;
}

elf_link_hash_entry *entry(obx_link_info *info, const char *name) {
  return elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
}

std::string link_target(elf_link_hash_entry *h) {
  if (h == nullptr)
    return "none";
  // Only an indirect entry is followed, and by one step. The result therefore shows where this
  // very name points, not where a longer chain would end.
  if (h->root.type != obx_link_hash_indirect)
    return "type " + std::to_string(h->root.type);
  return std::string("-> ") + h->root.u.i.link->root.string;
}

// The names of the DT_NEEDED entries the link made, in order.
std::vector<std::string> output_needed(obx_link_info *info) {
  std::vector<std::string> names;
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *dynamic = htab->dynobj == nullptr ? nullptr : obx_get_section_by_name(htab->dynobj, ".dynamic");
  if (dynamic == nullptr)
    return names;
  // Entries are 8 bytes and are read only when they lie wholly inside the section: with size 20
  // the walk reads those at 0 and 8 and stops.
  for (obx_size_type at = 0; at + 8 <= dynamic->size; at += 8) {
    Elf_Internal_Dyn dyn;
    obx_elf32_swap_dyn_in(htab->dynobj, dynamic->contents + at, &dyn);
    // At this stage d_val is the number of an entry in the link's string table, so it indexes the
    // array. In a finished file the same field is a byte offset into the string section.
    if (dyn.d_tag == DT_NEEDED)
      names.emplace_back(htab->dynstr->array[dyn.d_un.d_val]->root.string);
  }
  return names;
}

// A plan of shared-library input stopping after symbol input with a look
// at the table; the libraries whose names are listed come as needed.
link_plan library_plan(const std::string &order, const std::vector<std::string> &inputs,
                       std::function<void(obx_link_info *)> look, std::vector<std::string> as_needed = {}) {
  link_plan plan;
  plan.output_target = order == "le" ? "elf32-littlearm" : "elf32-bigarm";
  for (const std::string &input : inputs)
    plan.inputs.push_back(fixtures + order + "/" + input);
  // The class has to be set before the symbols are added, because the decision whether the library
  // is needed is made during that call. Libraries are matched by file name without the directory.
  plan.steps.add_symbols = [as_needed](obx *input, obx_link_info *info) {
    for (const std::string &name : as_needed)
      if (std::filesystem::path(input->filename).filename() == name)
        obx_elf_set_dyn_lib_class(input, DYN_AS_NEEDED);
    return obx_link_add_symbols(input, info);
  };
  plan.steps.sizing = [look](obx_link_info *info) {
    look(info);
    return false;
  };
  // The linker-made dynamic section's contents live on the heap.
  plan.steps.free_table = [](obx_link_hash_table *table) {
    auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
    // The kind of table is tested first and the short circuit matters: the pointer above may
    // really be to a generic table, as in the test that makes one, and dynobj may be read only
    // from an ELF table.
    if (is_elf_hash_table(table) && htab->dynobj != nullptr)
      if (asection *dynamic = obx_get_section_by_name(htab->dynobj, ".dynamic")) {
        // This has to come before the table is freed, since dynobj is reached through it. The
        // pointer is cleared so that the section, which belongs to the object and not to the
        // table, keeps no stale address.
        std::free(dynamic->contents);
        dynamic->contents = nullptr;
      }
    _obx_generic_link_hash_table_free(table);
  };
  return plan;
}

TEST_P(ElfSymbolInput, ALibrarysVersionedNamesAreThoseLlvmReadelfShowsWithTheirDefaultAliases) {
  const std::string dir = fixtures + GetParam() + "/";
  for (const char *name : {"libver.so", "libuse.so"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> reached;
    const link_result result = run_link(library_plan(GetParam(), {name}, [&](obx_link_info *info) {
      reached = library_hashes(input_named(info, name));
    }));
    EXPECT_EQ(reached, readelf_dynamic_names(dir + name)) << testing::PrintToString(result.errors);
    EXPECT_TRUE(result.errors.empty()) << testing::PrintToString(result.errors);
  }
  // The default versions' plain and single-@ names stand for them; the
  // version definitions are kept; the undefined versioned references of
  // libuse.so reach the definitions.
  std::vector<std::string> seen;
  run_link(library_plan(GetParam(), {"libver.so", "libuse.so"}, [&](obx_link_info *info) {
    for (const char *name : {"foo", "foo@V2", "foo@V1", "bar", "bar@V2"})
      seen.push_back(std::string(name) + " " + link_target(entry(info, name)));
    // The entry carrying the definition is the one with the double @, so the version record is
    // looked for there and not at the plain name, which only points to it.
    elf_link_hash_entry *bar = entry(info, "bar@@V2");
    seen.emplace_back(bar->verinfo.verdef != nullptr ? bar->verinfo.verdef->vd_nodename : "-");
    seen.push_back(testing::PrintToString(library_hashes(input_named(info, "libuse.so"))));
    // Expected as "11": the first digit comes from libver.so defining bar, the second from
    // libuse.so referring to it. Neither flag would be set by an ordinary object.
    seen.push_back(std::to_string(bar->def_dynamic) + std::to_string(bar->ref_dynamic));
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"foo -> foo@@V2", "foo@V2 -> foo@@V2", "foo@V1 type 3", "bar -> bar@@V2",
                                            "bar@V2 -> bar@@V2", "V2",
                                            "{ \"foo@@V2\", \"bar@@V2\", \"call\" }", "11"}));
}

TEST_P(ElfSymbolInput, ALibrarysWeakDataGetsItsStrongAliasAndAWeakFunctionNone) {
  std::vector<std::string> aliases;
  run_link(library_plan(GetParam(), {"libver.so"}, [&](obx_link_info *info) {
    for (const char *name : {"weak_data@@V2", "weak_fn@@V2", "strong_data@@V2"}) {
      elf_link_hash_entry *h = entry(info, name);
      aliases.push_back(h->u.weakdef == nullptr ? "-" : h->u.weakdef->root.root.string);
    }
  }));
  EXPECT_EQ(aliases, (std::vector<std::string>{"strong_data@@V2", "-", "-"}));
}

TEST_P(ElfSymbolInput, NeededNamesAndRunPathsFollowLlvmReadelfAndEachLibraryIsNeededOnce) {
  const std::string dir = fixtures + GetParam() + "/";
  // libuse.so stands at both ends on purpose. Its needed names are expected twice, while the
  // entries made for the output must list it once.
  const std::vector<std::string> libraries{"libuse.so", "librp.so", "librun.so", "libboth.so", "libuse.so"};
  std::vector<std::string> needed, runpath, entries, hashes;
  const link_result result = run_link(library_plan(GetParam(), libraries, [&](obx_link_info *info) {
    for (obx_link_needed_list *l = obx_elf_get_needed_list(info->output_obx, info); l != nullptr; l = l->next)
      needed.push_back(std::filesystem::path(l->by->filename).filename().string() + " " + l->name);
    for (obx_link_needed_list *l = obx_elf_get_runpath_list(info->output_obx, info); l != nullptr; l = l->next)
      runpath.emplace_back(l->name);
    entries = output_needed(info);
    // The second libuse.so adds nothing.
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
      hashes.push_back(elf_tdata(input)->sym_hashes == nullptr ? "none" : "some");
  }));
  std::vector<std::string> expected_needed, expected_runpath;
  // Each library's names and paths are read before it is found to be in
  // the link already.
  for (const std::string &lib : libraries) {
    for (const std::string &name : readelf_dynamic_strings(dir + lib, "NEEDED"))
      expected_needed.push_back(lib + " " + name);
    // DT_RUNPATH takes the place of DT_RPATH within one library, so the older kind is consulted
    // only where the newer is absent. libboth.so has both and contributes only /opt/new:/opt/more.
    std::vector<std::string> paths = readelf_dynamic_strings(dir + lib, "RUNPATH");
    if (paths.empty())
      paths = readelf_dynamic_strings(dir + lib, "RPATH");
    expected_runpath.insert(expected_runpath.end(), paths.begin(), paths.end());
  }
  EXPECT_EQ(needed, expected_needed);
  EXPECT_EQ(runpath, expected_runpath);
  // A fixed list in addition to the one derived from readelf, so that two empty lists cannot agree
  // with each other.
  EXPECT_EQ(runpath, (std::vector<std::string>{"/opt/rp", "/opt/run", "/opt/new:/opt/more"}));
  EXPECT_EQ(entries, (std::vector<std::string>{"libuse.so", "librp.so", "librun.so", "libboth.so"}));
  // libboth.so has no sym_hashes although it did get its entry in the output, so a null array
  // alone does not mean that a library was passed over. For the repeated libuse.so it does go
  // together with no second entry.
  EXPECT_EQ(hashes, (std::vector<std::string>{"some", "some", "some", "none", "none"}));
  EXPECT_TRUE(result.errors.empty()) << testing::PrintToString(result.errors);
}

TEST_P(ElfSymbolInput, ALibrarysWarningSectionWarnsOnlyOfANameNotYetDefined) {
  const struct {
    std::vector<std::string> inputs;
    std::string bar;
  } cases[] = {
      {{"libwarn.so"}, "warning get is deprecated"},
      {{"libver.so", "libwarn.so"}, "-> bar@@V2"},
  };
  // Alone, libwarn.so turns bar into a warning entry. After libver.so the name already leads to
  // bar@@V2, and the warning must not displace that link.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inputs.size());
    std::vector<std::string> seen;
    run_link(library_plan(GetParam(), c.inputs, [&](obx_link_info *info) {
      elf_link_hash_entry *h = entry(info, "bar");
      seen.push_back(h != nullptr && h->root.type == obx_link_hash_warning
                         ? std::string("warning ") + h->root.u.i.warning
                         : link_target(h));
      // The section left the library's list with all the others.
      obx *lib = input_named(info, "libwarn.so");
      // Since the list no longer has the section, it is reached through the ELF section headers.
      // Index 0 is the reserved null header, and a header without a section of its own has a null
      // pointer here, which the test below passes over.
      for (unsigned int i = 1; i < elf_numsections(lib); ++i) {
        asection *s = elf_elfsections(lib)[i]->obx_section;
        if (s != nullptr && std::string(s->name) == ".zyx.warning.bar")
          seen.push_back("size " + std::to_string(s->size));
      }
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{c.bar, "size 0"}));
  }
}

// Every entry of the table with what it holds, and the undefined list.
std::string table_dump(obx_link_info *info) {
  std::vector<std::string> lines;
  obx_hash_table &table = info->hash->table;
  for (unsigned int i = 0; i < table.size; ++i)
    for (obx_hash_entry *e = table.table[i]; e != nullptr; e = e->next) {
      // Every entry of an ELF table begins with the generic entry, so the chain's pointer is also
      // the address of the larger record. This holds for ELF tables only; the function must not be
      // given a generic one.
      auto *h = reinterpret_cast<elf_link_hash_entry *>(e);
      std::string line = std::string(e->string) + " " + std::to_string(h->root.type) + " dyn " +
                         std::to_string(h->dynindx) + " flags " + std::to_string(h->def_regular) +
                         std::to_string(h->ref_regular) + std::to_string(h->def_dynamic) +
                         std::to_string(h->ref_dynamic) + " size " + std::to_string(h->size);
      if (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak)
        line += std::string(" in ") + h->root.u.def.section->owner->filename;
      lines.push_back(line);
    }
  // Sorting removes the order of buckets and chains, which may differ without any difference in
  // meaning. The undefined list further down stays in its own order, so a change of sequence there
  // does count.
  std::sort(lines.begin(), lines.end());
  std::string text = "count " + std::to_string(table.count) + " dynsyms " +
                     std::to_string(elf_hash_table(info)->dynsymcount) + "\n";
  for (const std::string &line : lines)
    text += line + "\n";
  for (obx_link_hash_entry *u = info->hash->undefs; u != nullptr; u = u->u.undef.next)
    text += std::string("undef ") + u->root.string + "\n";
  return text;
}

std::vector<std::string> notices(const link_result &result) {
  std::vector<std::string> found;
  for (const std::string &call : result.calls)
    if (call.rfind("notice ", 0) == 0)
      found.push_back(call);
  return found;
}

TEST_P(ElfSymbolInput, AnAsNeededLibraryNothingNeedsLeavesTheTableAsItWas) {
  const std::string dir = fixtures + GetParam() + "/";
  std::string before, after;
  std::vector<std::string> needed;
  link_plan plan = library_plan(GetParam(), {"main.o", "libver.so"}, [&](obx_link_info *info) {
    needed = output_needed(info);
  }, {"libver.so"});
  // Keeps library_plan's own step, which marks the library as needed only on use, and wraps it.
  // Assigning a fresh step without calling this one would lose the mark.
  auto add = plan.steps.add_symbols;
  plan.steps.add_symbols = [&before, &after, add](obx *input, obx_link_info *info) {
    const bool library = std::filesystem::path(input->filename).filename() == "libver.so";
    // The dumps are taken directly around the one call that adds the library, when main.o's
    // symbols are already in. They compare the state just before with the state just after and
    // leave out the effects of other inputs.
    if (library)
      before = table_dump(info);
    const obx_boolean ok = add(input, info);
    if (library)
      after = table_dump(info);
    return ok;
  };
  const link_result result = run_link(plan);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(needed.empty());
  // Two notices are expected even though nothing remains of the library. The second ends in 0x1
  // here and in 0x2 in the next test, where the library is kept.
  EXPECT_EQ(notices(result), (std::vector<std::string>{"notice - " + dir + "libver.so:-:0x0",
                                               "notice - " + dir + "libver.so:-:0x1"}));
}

TEST_P(ElfSymbolInput, AnAsNeededLibraryAnObjectUsesIsNeeded) {
  const std::string dir = fixtures + GetParam() + "/";
  std::vector<std::string> seen;
  const link_result result = run_link(library_plan(GetParam(), {"usebar.o", "libver.so"}, [&](obx_link_info *info) {
    seen = output_needed(info);
    elf_link_hash_entry *bar = entry(info, "bar@@V2");
    // A dynindx of -1 means that the symbol has no place among the dynamic symbols, so "dyn 1"
    // says that bar was given one. def_regular 0 with ref_regular 1 shows that the definition is
    // the library's and the use an object's.
    seen.push_back(describe_entry(info, "bar@@V2") + " dyn " + std::to_string(bar->dynindx != -1));
    // Read back after symbol input, so it shows the class as adding the symbols left it and not
    // the mark that was set beforehand.
    seen.push_back(std::to_string(obx_elf_get_dyn_lib_class(input_named(info, "libver.so"))));
  }, {"libver.so"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"libver.so",
                                            "defined libver.so:.text type 2 size 8 def_regular 0 ref_regular 1 dyn 1",
                                            "0"}))
      << testing::PrintToString(result.errors);
  EXPECT_EQ(notices(result), (std::vector<std::string>{"notice - " + dir + "libver.so:-:0x0",
                                               "notice - " + dir + "libver.so:-:0x2"}));
}

TEST_P(ElfSymbolInput, ALibraryThatMayNotBeNeededFailsWhenAnObjectUsesItsDefinition) {
  const std::string dir = fixtures + GetParam() + "/";
  link_plan plan = library_plan(GetParam(), {"usebar.o", "libver.so"}, [](obx_link_info *) {});
  // Takes the place of the step made by library_plan, whose own list of as-needed libraries is
  // empty here, and gives the library a different class before its symbols are added.
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) {
    if (std::filesystem::path(input->filename).filename() == "libver.so")
      obx_elf_set_dyn_lib_class(input, DYN_NO_NEEDED);
    return obx_link_add_symbols(input, info);
  };
  testing::internal::CaptureStderr();
  const link_result result = run_link(plan);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_NE(messages.find(dir + "libver.so: invalid DSO for symbol `bar@@V2' definition"), std::string::npos)
      << messages;
}

TEST_P(ElfSymbolInput, ThreadLocalAndOrdinarySymbolsOfALibraryClashNamingTheThreadLocalSideFirst) {
  const std::string dir = fixtures + GetParam() + "/";
  const std::string definitions = "t: TLS definition in " + dir + "libtls.so section .tdata mismatches non-TLS definition in " +
                                  dir + "notls.o section .data";
  const std::string reference =
      "t: TLS definition in " + dir + "libtls.so section .tdata mismatches non-TLS reference in " + dir + "uset.o";
  const struct {
    std::vector<std::string> inputs;
    std::string message;
  } cases[] = {
      {{"notls.o", "libtls.so"}, definitions},
      {{"libtls.so", "notls.o"}, definitions},
      {{"uset.o", "libtls.so"}, reference},
      {{"libtls.so", "uset.o"}, reference},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    // Set only by the look at the table in the sizing step. If it stays false, the link ended
    // during symbol input, whichever of the two files came first.
    bool looked = false;
    testing::internal::CaptureStderr();
    const link_result result = run_link(library_plan(GetParam(), c.inputs, [&](obx_link_info *) { looked = true; }));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(looked);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  }
}

// A copy of a library with one 16-bit word of its version-symbol section
// replaced, or that section shortened by one word.
std::string patched_versions(const std::string &order, const std::string &name, int symbol, int value) {
  patched_object object = fixture_bytes(order, name);
  const std::vector<std::size_t> versym = object.headers(SHT_ZYX_versym);
  EXPECT_EQ(versym.size(), 1u);
  if (symbol < 0) {
    // The section holds one 16-bit word for each dynamic symbol. Taking 2 from its size leaves the
    // last symbol without a version, while the bytes in the file stay as they are.
    object.set_word(versym[0] + 20, object.word(versym[0] + 20) - 2);
  } else {
    const std::size_t at = object.word(versym[0] + 16) + 2 * static_cast<std::size_t>(symbol);
    // The high byte goes first in big-endian files and second in the others. Value 9 for symbol 1
    // is written 2 bytes into the section, as 00 09 or as 09 00.
    object.bytes[at + (object.big ? 0 : 1)] = static_cast<char>(value >> 8);
    object.bytes[at + (object.big ? 1 : 0)] = static_cast<char>(value);
  }
  return object.save(testing::TempDir() + "/versions-" + std::to_string(symbol) + "-" + order + "-" + name);
}

TEST_P(ElfSymbolInput, BrokenVersionsFailTheLibraryWithTheirMessage) {
  const struct {
    const char *library;
    int symbol;
    int value;
    std::string message;
  } cases[] = {
      // Fewer words than symbols: nothing is added.
      {"libver.so", -1, 0, ""},
      {"libver.so", 1, 9, ": bar: invalid version 9 (max 3)"},
      {"libuse.so", 1, 7, ": foo: invalid needed version 7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = patched_versions(GetParam(), c.library, c.symbol, c.value);
    link_plan plan = library_plan(GetParam(), {}, [](obx_link_info *) {});
    // Set directly because library_plan would put the fixture directory in front, and the patched
    // copy lies in the temporary directory.
    plan.inputs = {path};
    std::string entries = "unread";
    plan.steps.add_symbols = [&entries](obx *input, obx_link_info *info) {
      const obx_boolean ok = obx_link_add_symbols(input, info);
      // Looked up inside the step, right after the failed call, since the link goes no further and
      // the sizing step cannot look. The initial "unread" would show that the library was never
      // offered at all.
      entries = obx_link_hash_lookup(info->hash, "bar@@V2", FALSE, FALSE, FALSE) == nullptr ? "none" : "some";
      return ok;
    };
    testing::internal::CaptureStderr();
    const link_result result = run_link(plan);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
    // The shortened section has no message to search for, so that case is judged by the table:
    // bar@@V2 must not have been entered. The other two cases are judged by their text, which
    // begins with the path of the copy.
    if (c.message.empty())
      EXPECT_EQ(entries, "none");
    else
      EXPECT_NE(messages.find(path + c.message), std::string::npos) << messages;
    std::filesystem::remove(path);
  }
}

TEST_P(ElfSymbolInput, ALibrarysDynamicWalkStopsAtTheEndOfItsSection) {
  // The DT_NEEDED entry and half the DT_SONAME.
  const std::string path = short_dynamic_copy(GetParam(), "libuse.so");
  link_plan plan = library_plan(GetParam(), {}, [](obx_link_info *) {});
  plan.inputs = {path};
  std::vector<std::string> seen;
  // Replaces the empty look given above. The path is captured by reference, which is fine while
  // run_link is called inside this test, and it is compared whole, since the library was opened by
  // that full name.
  plan.steps.sizing = [&seen, &path](obx_link_info *info) {
    for (obx_link_needed_list *l = obx_elf_get_needed_list(info->output_obx, info); l != nullptr; l = l->next)
      seen.emplace_back(l->name);
    // Without its DT_SONAME the library goes by its file name.
    seen.push_back(output_needed(info).at(0) == path ? "file name" : output_needed(info).at(0));
    return false;
  };
  const link_result result = run_link(plan);
  EXPECT_EQ(seen, (std::vector<std::string>{"libver.so", "file name"})) << testing::PrintToString(result.errors);
  std::filesystem::remove(path);
}

TEST_P(ElfSymbolInput, ALibraryIsRefusedByAGenericTableAndInARelocatableLink) {
  for (const bool relocatable : {false, true}) {
    SCOPED_TRACE(relocatable);
    link_plan plan = library_plan(GetParam(), {"libver.so"}, [](obx_link_info *) {});
    plan.relocatable = relocatable;
    // The two refusals are kept apart: the generic table is used only in the ordinary link, so in
    // the relocatable one the kind of link is the only reason left. Each has its own error code.
    if (!relocatable)
      plan.steps.make_table = [](obx *output) { return _obx_generic_link_hash_table_create(output); };
    const link_result result = run_link(plan);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(obx_get_error(), relocatable ? obx_error_invalid_operation : obx_error_wrong_format);
  }
}

}  // namespace

namespace {

// An archive whose one partial match under the big-endian ARM target is a
// generic vector whose probe gave its data back (fuzzer-found): recognition
// no longer takes it, so the driver finds no archive and no object.
TEST(ElfArchiveInput, AnArchiveWhoseOnlyMatchGaveItsDataBackIsNotOpened) {
  link_plan plan;
  plan.output_target = "elf32-bigarm";
  // The other plans leave the input target unset. Naming it here makes the archive be tried as
  // this particular ARM target, the situation in which the partial match arises.
  plan.input_target = "elf32-bigarm";
  plan.inputs = {std::string(TEST_SOURCE_DIR) + "/obx/elflink/partial-archive.a"};
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  const link_result result = run_link(plan);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
}

}  // namespace
