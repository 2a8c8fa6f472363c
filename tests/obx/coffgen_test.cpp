// The generic COFF routines through the test i386 back end, on clang-19
// i686 Windows objects, against llvm-readobj-19 and llvm-objdump-19.
#include "coff_fixture.h"

#include "obxlink.h"

#include <regex>

using namespace obxlib;
using namespace coff_fixture;

namespace {

// Checks a COFF reader against the listings of LLVM's tools and against fixed expectations. The
// parameterised tests open each object below through a Descriptor, then compare its sections,
// symbols and relocations with what was parsed from the text listings. The later tests work on
// named objects: the inline pair for comdat sections and the rule for duplicates, data.obj for
// native symbol entries, header sizes, relocation caching and symbol storage. A null descriptor is
// asserted against before a test goes on, since all that follows reads through it.
const char *const objects[] = {"data.obj", "inline_a.obj", "inline_b.obj", "dwarf.obj", "inlined.obj"};

// Each name in the list runs through every TEST_P below, so a new object also needs its readobj
// listing and a ".sym" file holding objdump's symbol table.
class CoffObjects : public testing::TestWithParam<const char *> {};
INSTANTIATE_TEST_SUITE_P(Fixtures, CoffObjects, testing::ValuesIn(objects));

// Every section header as llvm-readobj lists it: long names through the
// string table, sizes, file positions, relocation counts, alignment.
TEST_P(CoffObjects, SectionsAreTheHeadersReadobjLists) {
  Descriptor d(fixture(GetParam()));
  ASSERT_NE(d.abx, nullptr);
  const std::vector<ReadobjSection> expected = readobj_sections(listing(GetParam()));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(d.abx->section_count, expected.size());
  // The library's list and the parsed headers are walked in step, so this also fixes the order of
  // the sections. The null check in the loop stops a list that is shorter than section_count
  // claims.
  asection *s = d.abx->sections;
  for (const ReadobjSection &e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, e.name);
    EXPECT_EQ(s->target_index, e.number);
    EXPECT_EQ(s->size, e.size);
    EXPECT_EQ(s->filepos, e.filepos);
    EXPECT_EQ(s->rel_filepos, e.relpos);
    EXPECT_EQ(s->reloc_count, e.nreloc);
    // The library stores the alignment as a power of two: a listed alignment of 16 needs
    // alignment_power 4, as 1 << 4 is 16.
    EXPECT_EQ(1u << s->alignment_power, e.alignment);
    // A file position of 0 means that the section has no bytes in the file, so the contents flag
    // has to be clear exactly then.
    EXPECT_EQ((s->flags & OBX_SECT_HAS_CONTENTS) != 0, e.filepos != 0);
    EXPECT_EQ((s->flags & OBX_SECT_CODE) != 0, (e.characteristics & coff_test::STYP_CODE) != 0);
    // rfind with position 0 can match only at the start, which makes it a prefix test:
    // ".debug_info" counts, a name with ".debug" further in does not.
    EXPECT_EQ((s->flags & OBX_SECT_DEBUGGING) != 0, e.name.rfind(".debug", 0) == 0);
    s = s->next;
  }
}

// llvm-objdump's line of a symbol or aux entry written the library's way:
// a three-digit index, the storage class in decimal, "File " before a file
// name, the checksum part only when a checksum or comdat is there.
std::string objdump_line_our_way(const std::string &line) {
  // Group 1 is the index, 2 the section, flags and type copied as they stand, 3 the storage class
  // in hexadecimal, 4 the rest of the line.
  static const std::regex symbol(R"(^\[ *(\d+)\](\(sec +-?\d+\)\(fl 0x[0-9a-f]+\)\(ty +[0-9a-f]+\))\(scl +([0-9a-f]+)\)(.*)$)");
  // Matches only when checksum and comdat are both zero, whatever the assoc number; group 1 is the
  // part that the library still prints. A line with either one set falls through and is kept
  // whole.
  static const std::regex scn(R"(^(AUX scnlen 0x[0-9a-f]+ nreloc \d+ nlnno \d+) checksum 0x0 assoc \d+ comdat 0$)");
  std::smatch m;
  if (std::regex_match(line, m, symbol)) {
    char index[16];
    // The index is padded to three places: "[ 4]" becomes "[  4]".
    std::snprintf(index, sizeof index, "[%3ld]", std::stol(m[1]));
    char sclass[16];
    // The class is read in base 16 and printed in base 10, so "(scl  67)" becomes "(scl 103)".
    std::snprintf(sclass, sizeof sclass, "(scl %3ld)", std::stol(m[3], nullptr, 16));
    return index + m[2].str() + sclass + m[4].str();
  }
  if (std::regex_match(line, m, scn))
    return m[1];
  // These aux forms must be picked out before the next test, which takes whatever else starts with
  // "AUX " for a file name and would turn them into "File scnlen ...".
  if (line.rfind("AUX scnlen", 0) == 0 || line.rfind("AUX tagndx", 0) == 0 || line.rfind("AUX lnno", 0) == 0)
    return line;
  if (line.rfind("AUX ", 0) == 0)
    return "File " + line.substr(4);
  // A line of no known form is passed on unchanged, so it shows up as a difference in the
  // comparison.
  return line;
}

TEST_P(CoffObjects, AllFormAgreesWithObjdump) {
  Descriptor d(fixture(GetParam()));
  ASSERT_NE(d.abx, nullptr);
  std::vector<asymbol *> symbols = d.symbols();
  std::string ours;
  for (asymbol *symbol : symbols)
    ours += print(d.abx, symbol, obx_print_symbol_all) + "\n";

  std::string expected;
  std::istringstream in(read_text(fixture(std::string(GetParam()) + ".sym")));
  // Only lines after the heading count; what objdump prints before it is no part of the table.
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "SYMBOL TABLE:") {
      table = true;
      continue;
    }
    if (table && !line.empty())
      expected += objdump_line_our_way(line) + "\n";
  }
  // Without the heading nothing is collected, and this stops the test from comparing against an
  // empty text.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ours, expected);
}

// The symbol count and the table: every symbol, then a closing null.
TEST_P(CoffObjects, SymbolTableHasEveryReadobjSymbol) {
  Descriptor d(fixture(GetParam()));
  ASSERT_NE(d.abx, nullptr);
  const std::vector<std::string> names = readobj_symbol_names(listing(GetParam()));
  long bound = obx_get_symtab_upper_bound(d.abx);
  // The bound is in bytes and has room for the closing null: 10 symbols with 8-byte pointers give
  // 88.
  ASSERT_EQ(bound, static_cast<long>((names.size() + 1) * sizeof(asymbol *)));
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *), nullptr);
  // The last slot gets a non-null value that is never dereferenced. The vector starts out all
  // null, so without this the check for the closing null would pass even if the call wrote none.
  table.back() = reinterpret_cast<asymbol *>(&d);
  ASSERT_EQ(obx_canonicalize_symtab(d.abx, table.data()), static_cast<long>(names.size()));
  EXPECT_EQ(table.back(), nullptr);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(table[i]->name, names[i]) << i;
}

TEST_P(CoffObjects, RelocationsAreTheOnesReadobjLists) {
  Descriptor d(fixture(GetParam()));
  ASSERT_NE(d.abx, nullptr);
  const std::vector<ReadobjReloc> expected = readobj_relocs(listing(GetParam()));
  // Runs on over the whole file's relocations while i restarts in each section, so the listing has
  // to be in section order.
  std::size_t next = 0;
  for (asection *s = d.abx->sections; s != nullptr; s = s->next) {
    // With no buffers passed and caching off, the array belongs to the caller, which is why it is
    // freed at the end of the loop.
    internal_reloc *relocs = _obx_coff_read_internal_relocs(d.abx, s, FALSE, nullptr, FALSE, nullptr);
    // Null is the right answer for a section without relocations; for others it means failure.
    if (s->reloc_count == 0) {
      EXPECT_EQ(relocs, nullptr);
      continue;
    }
    ASSERT_NE(relocs, nullptr) << s->name;
    for (unsigned i = 0; i < s->reloc_count; ++i, ++next) {
      ASSERT_LT(next, expected.size());
      EXPECT_EQ(expected[next].section, s->target_index);
      EXPECT_EQ(relocs[i].r_vaddr, expected[next].offset);
      EXPECT_EQ(relocs[i].r_type, expected[next].type) << expected[next].type_name;
      EXPECT_EQ(relocs[i].r_symndx, expected[next].symbol);
    }
    std::free(relocs);
  }
  // Catches listed relocations that no section accounted for.
  EXPECT_EQ(next, expected.size());
}

}  // namespace

namespace {

// The comdat of each section of inline_a.obj, as llvm-objdump lists it: a
// COMDAT section's section symbol has a selection, and the next symbol in
// that section names the comdat.
TEST(CoffComdat, EachComdatSectionAnswersItsComdat) {
  Descriptor d(fixture("inline_a.obj"));
  ASSERT_NE(d.abx, nullptr);
  struct Expected {
    int section;
    const char *comdat;
    long symbol;
  };
  // A null name marks a section without a comdat; its symbol number is not compared.
  const Expected expected[] = {{1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 0},
                               {4, "?twice@@YAHH@Z", 8}, {5, "??$add_one@H@@YAHH@Z", 11}, {6, nullptr, 0}};
  for (const Expected &e : expected) {
    asection *s = coff_section_from_obx_index(d.abx, e.section);
    SCOPED_TRACE(e.section);
    const coff_comdat_info *comdat = obx_coff_get_comdat_section(d.abx, s);
    if (e.comdat == nullptr) {
      EXPECT_EQ(comdat, nullptr);
      EXPECT_EQ(s->flags & OBX_SECT_LINK_ONCE, 0u);
      continue;
    }
    ASSERT_NE(comdat, nullptr);
    EXPECT_STREQ(comdat->name, e.comdat);
    EXPECT_EQ(comdat->symbol, e.symbol);
    // clang's selection for an inline function is "any copy".
    EXPECT_EQ(s->flags & (OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES),
              OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD);
  }
}

// One message covers both cases: section 4 has a comdat, whose name follows in brackets, and
// section 1 has none and prints its bare name.
TEST(CoffComdat, SectionDirectivePrintsTheComdatName) {
  Descriptor d(fixture("inline_a.obj"));
  ASSERT_NE(d.abx, nullptr);
  testing::internal::CaptureStderr();
  _obx_default_error_handler("in %A and %A", coff_section_from_obx_index(d.abx, 4),
                             coff_section_from_obx_index(d.abx, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "OBX: in .text[?twice@@YAHH@Z] and .text\n");
}

// Two objects define the same inline function: the duplicate rule keeps the
// first copy and drops the second, matched by comdat name, not section name.
TEST(CoffComdat, DuplicateRuleKeepsOneCopyOfAnInlineFunction) {
  Descriptor a(fixture("inline_a.obj"));
  Descriptor b(fixture("inline_b.obj"));
  ASSERT_NE(a.abx, nullptr);
  ASSERT_NE(b.abx, nullptr);
  // The table carries what was seen from one object to the next, so it must exist before the first
  // section is offered and last until both objects are through.
  ASSERT_TRUE(obx_section_already_linked_table_init());
  obx_link_info info{};
  // The order decides the outcome: a's sections are entered first, so its copy is the one kept.
  for (obx *abx : {a.abx, b.abx})
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      _obx_generic_section_already_linked(abx, s, &info);
  obx_section_already_linked_table_free();

  // Sections 4 and 5 are the two comdat sections of inline_a.obj, as in the table of the first
  // comdat test.
  asection *twice_a = coff_section_from_obx_index(a.abx, 4);
  asection *add_one_a = coff_section_from_obx_index(a.abx, 5);
  // The copy in b is found by its comdat name, so the test does not depend on its section number.
  asection *twice_b = nullptr;
  for (asection *s = b.abx->sections; s != nullptr; s = s->next) {
    const coff_comdat_info *comdat = obx_coff_get_comdat_section(b.abx, s);
    if (comdat != nullptr && std::string(comdat->name) == "?twice@@YAHH@Z")
      twice_b = s;
  }
  ASSERT_NE(twice_b, nullptr);
  // A dropped section is sent to the absolute section, and kept_section leads to the copy that
  // stands in for it.
  EXPECT_EQ(twice_b->output_section, obx_abs_section);
  EXPECT_EQ(twice_b->kept_section, twice_a);
  for (asection *kept : {twice_a, add_one_a})
    EXPECT_NE(kept->output_section, obx_abs_section);
  // Nothing else in b may be dropped, even where a has a section of the same name.
  for (asection *s = b.abx->sections; s != nullptr; s = s->next) {
    if (s != twice_b) {
      EXPECT_NE(s->output_section, obx_abs_section) << s->name;
    }
  }
}

}  // namespace

namespace {

// Each test gets a newly opened data.obj, so relocations cached or keep flags set by one test do
// not reach another.
class CoffFamily : public testing::Test {
protected:
  Descriptor d{fixture("data.obj")};
};

TEST_F(CoffFamily, SectionNumbersNameTheirSections) {
  ASSERT_NE(d.abx, nullptr);
  // COFF reserves -1 for absolute symbols and -2 for debugging ones; neither has a section of its
  // own, and both map to the absolute section.
  EXPECT_EQ(coff_section_from_obx_index(d.abx, -1), obx_abs_section);
  EXPECT_EQ(coff_section_from_obx_index(d.abx, -2), obx_abs_section);
  EXPECT_EQ(coff_section_from_obx_index(d.abx, 0), obx_und_section);
  EXPECT_STREQ(coff_section_from_obx_index(d.abx, 2)->name, ".data");
  // A number beyond the last section gives the undefined section, not null, so callers cannot
  // detect it with a null test.
  EXPECT_EQ(coff_section_from_obx_index(d.abx, 99), obx_und_section);
}

// The raw records of a symbol and its aux entries, and refusals for a
// symbol of another format or an aux index past the symbol's own.
TEST_F(CoffFamily, SymentAndAuxentCopyTheNativeRecords) {
  ASSERT_NE(d.abx, nullptr);
  asymbol *text = d.symbol(".text");
  ASSERT_NE(text, nullptr);
  internal_syment syment;
  ASSERT_TRUE(obx_coff_get_syment(d.abx, text, &syment));
  EXPECT_EQ(syment.n_sclass, C_STAT);
  EXPECT_EQ(syment.n_scnum, 1);
  EXPECT_EQ(syment.n_numaux, 1);
  internal_auxent auxent;
  ASSERT_TRUE(obx_coff_get_auxent(d.abx, text, 0, &auxent));
  // A section symbol's aux entry repeats the section's size and relocation count, which ties the
  // record to the header read separately.
  EXPECT_EQ(static_cast<obx_size_type>(auxent.x_scn.x_scnlen.l), coff_section_from_obx_index(d.abx, 1)->size);
  EXPECT_EQ(auxent.x_scn.x_nreloc, coff_section_from_obx_index(d.abx, 1)->reloc_count);

  // Clearing the error first makes sure that the code checked below comes from the refused call.
  // The symbol has one aux entry, so index 0 is its last and 1 is refused.
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_coff_get_auxent(d.abx, text, 1, &auxent));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);

  asymbol foreign{nullptr, "f", 0, OBX_SYM_GLOBAL, obx_abs_section, {nullptr}};
  EXPECT_EQ(coff_symbol_from(d.abx, &foreign), nullptr);
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_coff_get_syment(d.abx, &foreign, &syment));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_FALSE(obx_coff_set_symbol_class(d.abx, &foreign, C_EXT));

  asymbol *file = d.symbol(".file");
  ASSERT_NE(file, nullptr);
  // The same record is read through another member here: the aux entry of a ".file" symbol holds a
  // name, not section figures.
  ASSERT_TRUE(obx_coff_get_auxent(d.abx, file, 0, &auxent));
  EXPECT_STREQ(auxent.x_file.name, "data.c");
}

TEST_F(CoffFamily, ShortFormsAndSymbolsOfOtherOrigins) {
  ASSERT_NE(d.abx, nullptr);
  asymbol *global = d.symbol("_global_table");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(print(d.abx, global, obx_print_symbol_name), "_global_table");
  // The letter tells whether the symbol has native entries: "n" for this one from the file, "g"
  // for the made one below.
  EXPECT_EQ(print(d.abx, global, obx_print_symbol_more), "coff n  ");
  EXPECT_EQ(global->flags, OBX_SYM_GLOBAL);
  EXPECT_STREQ(global->section->name, ".data");

  // A symbol the program makes has no native entries until it is given a class.
  asymbol *made = coff_make_empty_symbol(d.abx);
  made->name = "made";
  made->section = coff_section_from_obx_index(d.abx, 2);
  made->value = 8;
  made->flags = OBX_SYM_GLOBAL;
  EXPECT_EQ(print(d.abx, made, obx_print_symbol_more), "coff g  ");
  EXPECT_EQ(print(d.abx, made, obx_print_symbol_all), "00000008 g       .data g   made");
  ASSERT_TRUE(obx_coff_set_symbol_class(d.abx, made, C_STAT));
  internal_syment syment;
  // The new native entry takes its section number and value from the symbol: 2 for .data and 8.
  ASSERT_TRUE(obx_coff_get_syment(d.abx, made, &syment));
  EXPECT_EQ(syment.n_sclass, C_STAT);
  EXPECT_EQ(syment.n_scnum, 2);
  EXPECT_EQ(syment.n_value, 8u);

  // Unlike coff_make_empty_symbol, this gives the symbol a native entry from the start.
  asymbol *debug = coff_obx_make_debug_symbol(d.abx, nullptr, 0);
  EXPECT_EQ(debug->flags, OBX_SYM_DEBUGGING);
  EXPECT_EQ(debug->section, obx_abs_section);
  EXPECT_NE(coffsymbol(debug)->native, nullptr);

  EXPECT_TRUE(_obx_coff_is_local_label_name(d.abx, ".L12"));
  EXPECT_FALSE(_obx_coff_is_local_label_name(d.abx, "_L12"));
}

TEST_F(CoffFamily, HeaderSizeAndRelocationBound) {
  ASSERT_NE(d.abx, nullptr);
  obx_link_info relocatable{};
  relocatable.relocatable = 1;
  obx_link_info final_link{};
  const int sections = static_cast<int>(d.abx->section_count);
  // The file header takes 20 bytes and each section header 40; a final link adds a 28-byte
  // optional header. Four sections would give 180 and 208.
  EXPECT_EQ(coff_sizeof_headers(d.abx, &relocatable), 20 + 40 * sections);
  EXPECT_EQ(coff_sizeof_headers(d.abx, &final_link), 20 + 28 + 40 * sections);
  asection *text = coff_section_from_obx_index(d.abx, 1);
  EXPECT_EQ(obx_get_reloc_upper_bound(d.abx, text), static_cast<long>((text->reloc_count + 1) * sizeof(arelent *)));

  // This descriptor is opened but never checked for a format, so the COFF vector is set by hand to
  // reach the routine's refusal.
  obx *unread = obx_openr(fixture("data.obj").c_str(), nullptr);
  ASSERT_NE(unread, nullptr);
  unread->xvec = &coff_test::vector;
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(coff_get_reloc_upper_bound(unread, text), -1);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  // The default vector goes back before closing, so the close does not treat a file never read as
  // COFF as if it had been.
  unread->xvec = obx_default_vector[0];
  obx_close(unread);
}

// Relocations read into the caller's buffers, or kept with the section and
// handed out again.
TEST_F(CoffFamily, RelocationsAreCachedWhenAsked) {
  ASSERT_NE(d.abx, nullptr);
  asection *text = coff_section_from_obx_index(d.abx, 1);
  ASSERT_GT(text->reloc_count, 0u);
  std::vector<obx_byte> external(text->reloc_count * coff_test::RELSZ);
  std::vector<internal_reloc> mine(text->reloc_count);
  // This read comes before any caching, so its values are from the file and can be compared with
  // the cached ones at the end. Getting the buffer's own address back shows that nothing was
  // allocated in its place.
  EXPECT_EQ(_obx_coff_read_internal_relocs(d.abx, text, FALSE, external.data(), TRUE, mine.data()), mine.data());
  // With caching on, the array stays with the section and must not be freed here.
  internal_reloc *cached = _obx_coff_read_internal_relocs(d.abx, text, TRUE, nullptr, FALSE, nullptr);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(_obx_coff_read_internal_relocs(d.abx, text, TRUE, nullptr, FALSE, nullptr), cached);
  std::vector<internal_reloc> copy(text->reloc_count);
  // Asking for the caller's buffer while a cached array exists has to fill that buffer, not hand
  // out the cached pointer.
  EXPECT_EQ(_obx_coff_read_internal_relocs(d.abx, text, TRUE, nullptr, TRUE, copy.data()), copy.data());
  for (unsigned i = 0; i < text->reloc_count; ++i) {
    EXPECT_EQ(copy[i].r_vaddr, mine[i].r_vaddr);
    EXPECT_EQ(copy[i].r_symndx, mine[i].r_symndx);
  }
}

// Raw symbols go unless kept; the string table stays while names point into it.
TEST_F(CoffFamily, FreeSymbolsHonoursTheKeepFlags) {
  ASSERT_NE(d.abx, nullptr);
  coff_tdata *cd = coff_data(d.abx);
  ASSERT_TRUE(_obx_coff_get_external_symbols(d.abx));
  ASSERT_NE(_obx_coff_read_string_table(d.abx), nullptr);
  cd->keep_syms = TRUE;
  EXPECT_TRUE(_obx_coff_free_symbols(d.abx));
  EXPECT_NE(cd->external_syms, nullptr);
  EXPECT_EQ(cd->strings, nullptr);
  cd->keep_syms = FALSE;
  cd->keep_strings = TRUE;
  // The first free dropped the string table, so it has to be read again before the flags are tried
  // the other way round.
  ASSERT_NE(_obx_coff_read_string_table(d.abx), nullptr);
  EXPECT_TRUE(_obx_coff_free_symbols(d.abx));
  EXPECT_EQ(cd->external_syms, nullptr);
  EXPECT_NE(cd->strings, nullptr);
}

}  // namespace

namespace {

// Symbols with native entries made outside the read table print their
// output index; the information is the generic one.
TEST(CoffSymbols, MadeSymbolsPrintAndInformLikeReadOnes) {
  Descriptor d(fixture("data.obj"));
  ASSERT_NE(d.abx, nullptr);
  asymbol *debug = coff_obx_make_debug_symbol(d.abx, nullptr, 0);
  debug->name = "made";
  // The index is set by hand, and the "[  7]" below shows that it is printed as it stands; the
  // other native fields are still zero.
  coffsymbol(debug)->native->offset = 7;
  EXPECT_EQ(print(d.abx, debug, obx_print_symbol_all),
            "[  7](sec  0)(fl 0x00)(ty   0)(scl   0) (nx 0) 0x00000000 made");
  symbol_info info;
  obx_get_symbol_info(d.abx, d.symbol("_global_table"), &info);
  // The letters are those of nm: D for data, R for read-only data, in capitals because the symbols
  // are global.
  EXPECT_EQ(info.type, 'D');
  EXPECT_EQ(info.value, 0u);
  obx_get_symbol_info(d.abx, d.symbol("_greeting"), &info);
  EXPECT_EQ(info.type, 'R');
}

}  // namespace
