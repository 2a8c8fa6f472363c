// COFF line lookup: stabs, then DWARF 2, then the COFF line numbers and
// file symbols; and the inliner chain.
#include "coff_fixture.h"
#include "test_files.h"

#include <cstring>

using namespace obxlib;
using namespace coff_fixture;

namespace {

// One answer of the lookup, held in strings of its own; a file or function name that came back
// null is an empty string here.
struct Place {
  std::string file;
  std::string function;
  unsigned line;
};

// Calls the lookup through the descriptor's target vector with no symbol table passed. On failure
// it returns false and leaves the place untouched.
bool nearest(obx *abx, asection *section, obx_vma offset, Place *place) {
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  if (!OBX_SEND(abx, _obx_find_nearest_line, (abx, section, nullptr, offset, &file, &function, &line)))
    return false;
  *place = {file != nullptr ? file : "", function != nullptr ? function : "", line};
  return true;
}

// A failed assertion here ends this helper but not the calling test, so later places are still
// checked; the trace tells which offset failed.
void expect_place(obx *abx, asection *section, obx_vma offset, const Place &expected) {
  SCOPED_TRACE(offset);
  Place place;
  ASSERT_TRUE(nearest(abx, section, offset, &place));
  EXPECT_EQ(place.file, expected.file);
  EXPECT_EQ(place.function, expected.function);
  EXPECT_EQ(place.line, expected.line);
}

TEST(CoffLines, StabsAnswerFirst) {
  Descriptor d(fixture("stabs.obj"));
  ASSERT_NE(d.abx, nullptr);
  asection *text = obx_get_section_by_name(d.abx, ".text");
  expect_place(d.abx, text, 0, {"s.c", "main", 4});
  expect_place(d.abx, text, 9, {"s.c", "main", 5});
  expect_place(d.abx, text, 20, {"s.c", "helper", 9});
}

// clang's DWARF 2, read without its relocations: the object's sections all
// start at 0.
TEST(CoffLines, DwarfTwoAnswersWithoutStabs) {
  // The expected lines are the positions of the two definitions in data.c, so moving them there
  // changes what a rebuilt object answers.
  Descriptor d(fixture("dwarf.obj"));
  ASSERT_NE(d.abx, nullptr);
  asection *text = obx_get_section_by_name(d.abx, ".text");
  asymbol *bump = d.symbol("_bump");
  ASSERT_NE(bump, nullptr);
  const std::string source = std::string(TEST_SOURCE_DIR) + "/obx/coff/data.c";
  expect_place(d.abx, text, 0, {source, "exported_function_with_long_name", 6});
  Place place;
  // The symbol's value is its offset in .text, which spares the test a fixed address for bump.
  ASSERT_TRUE(nearest(d.abx, text, bump->value, &place));
  EXPECT_EQ(place.function, "bump");
  EXPECT_EQ(place.line, 5u);
}

TEST(CoffLines, InlinerChainNamesTheCaller) {
  Descriptor d(fixture("inlined.obj"));
  ASSERT_NE(d.abx, nullptr);
  asection *text = obx_get_section_by_name(d.abx, ".text");
  // The multiply of the inlined square() lies inside outer().
  bool inlined = false;
  // Where the inlined code lands depends on code generation, so offsets are tried one by one until
  // a lookup names square.
  for (obx_vma offset = 0; offset < text->size && !inlined; ++offset) {
    Place place;
    if (!nearest(d.abx, text, offset, &place) || place.function != "square")
      continue;
    EXPECT_EQ(place.line, 3u);
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    // This call takes no offset: it carries on from the lookup just made, so no other lookup may
    // come between them.
    ASSERT_TRUE(coff_find_inliner_info(d.abx, &file, &function, &line));
    EXPECT_STREQ(function, "outer");
    EXPECT_EQ(line, 7u);
    inlined = true;
  }
  // Without this check the test would pass when no offset led to square.
  EXPECT_TRUE(inlined);
}

// Without stabs or DWARF the answer is the nearest file symbol and, when
// the object has them, its COFF line numbers.
TEST(CoffLines, FileSymbolAloneNamesTheFile) {
  Descriptor d(fixture("data.obj"));
  ASSERT_NE(d.abx, nullptr);
  ASSERT_FALSE(d.symbols().empty());
  expect_place(d.abx, obx_get_section_by_name(d.abx, ".text"), 4, {"data.c", "", 0});
}

class CoffLineNumbers : public ScratchDir {};

// Line numbers of hand-made functions written with a symbol table into a
// file of one section, then read back through the nearest-line lookup.
TEST_F(CoffLineNumbers, WrittenLineNumbersReadBack) {
  const std::string path = write_file("lines.obj", "");
  obx *out = obx_openw(path.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  out->xvec = &coff_test::vector;
  ASSERT_TRUE(obx_set_format(out, obx_object));
  asection *text = obx_make_section(out, ".text");
  // Number 1 matches the single section header written below. The section is its own output
  // section, so symbol values and line offsets come back as given.
  text->target_index = 1;
  text->size = 0x40;
  text->output_section = text;

  auto make = [out](const char *name, asection *section, obx_vma value, flagword flags) {
    asymbol *s = coff_make_empty_symbol(out);
    s->name = name;
    s->section = section;
    s->value = value;
    s->flags = flags;
    return s;
  };
  asymbol *file = make("lines.c", obx_abs_section, 0, OBX_SYM_FILE | OBX_SYM_DEBUGGING);
  asymbol *f = make("_f", text, 0x10, OBX_SYM_GLOBAL | OBX_SYM_FUNCTION);
  asymbol *g = make("_g", text, 0x30, OBX_SYM_GLOBAL | OBX_SYM_FUNCTION);
  alent f_lines[4]{};
  f_lines[0].u.sym = f;
  f_lines[1] = {3, {.offset = 0x10}};
  f_lines[2] = {5, {.offset = 0x18}};
  alent g_lines[3]{};
  g_lines[0].u.sym = g;
  g_lines[1] = {9, {.offset = 0x30}};
  coffsymbol(f)->lineno = f_lines;
  coffsymbol(g)->lineno = g_lines;
  asymbol *symbols[] = {g, file, f};
  ASSERT_TRUE(obx_set_symtab(out, symbols, 3));

  int first_undef = 0;
  ASSERT_TRUE(coff_renumber_symbols(out, &first_undef));
  // The heading entries count and the closing ones do not: 3 for _f and 2 for _g make 5.
  EXPECT_EQ(coff_count_linenumbers(out), 5u);
  EXPECT_EQ(text->lineno_count, 5u);
  // The layout is headers, 0x40 bytes of contents, five line entries, then the symbol table. It
  // needs the line count, so it follows the counting, and the positions are set before anything is
  // written to them.
  const file_ptr contents = coff_test::FILHSZ + coff_test::SCNHSZ;
  text->filepos = contents;
  text->line_filepos = contents + text->size;
  coff_data(out)->sym_filepos = text->line_filepos + 5 * coff_test::LINESZ;
  coff_mangle_symbols(out);
  ASSERT_TRUE(coff_write_symbols(out));
  ASSERT_TRUE(coff_write_linenumbers(out));

  // The headers and contents, which a variant's file writer would write.
  internal_filehdr filehdr{};
  filehdr.f_magic = coff_test::I386MAGIC;
  filehdr.f_nscns = 1;
  filehdr.f_symptr = coff_data(out)->sym_filepos;
  // The count is that of raw entries and not the 3 symbols passed in, since auxiliary entries take
  // up places in a COFF symbol table too.
  filehdr.f_nsyms = static_cast<std::uint32_t>(coff_data(out)->raw_syment_count);
  internal_scnhdr scnhdr{};
  // Copies the name without its NUL; the rest of the field is already zero from the initialiser.
  std::memcpy(scnhdr.s_name, ".text", 5);
  scnhdr.s_size = text->size;
  scnhdr.s_scnptr = text->filepos;
  scnhdr.s_lnnoptr = text->line_filepos;
  scnhdr.s_nlnno = text->lineno_count;
  scnhdr.s_flags = coff_test::STYP_CODE;
  obx_byte headers[coff_test::FILHSZ + coff_test::SCNHSZ];
  coff_test::backend._obx_coff_swap_filehdr_out(out, &filehdr, headers);
  coff_test::backend._obx_coff_swap_scnhdr_out(out, &scnhdr, headers + coff_test::FILHSZ);
  const std::string code(text->size, '\x90');
  // The tables were written first, so this goes back to the start. The headers and 0x40 bytes of
  // code end exactly at line_filepos and leave the tables intact.
  ASSERT_EQ(obx_seek(out, 0, SEEK_SET), 0);
  ASSERT_EQ(obx_bwrite(headers, sizeof headers, out), sizeof headers);
  ASSERT_EQ(obx_bwrite(code.data(), text->size, out), text->size);
  ASSERT_TRUE(obx_close(out));

  Descriptor back(path);
  ASSERT_NE(back.abx, nullptr);
  // Looking up _f also loads the symbols that the line lookups below draw on.
  asymbol *f_back = back.symbol("_f");
  ASSERT_NE(f_back, nullptr);
  asection *text_back = obx_get_section_by_name(back.abx, ".text");
  struct Case {
    obx_vma offset;
    Place place;
  };
  const Case cases[] = {
      {0x05, {"lines.c", "", 0}},   {0x10, {"lines.c", "_f", 3}}, {0x17, {"lines.c", "_f", 3}},
      {0x18, {"lines.c", "_f", 5}}, {0x2f, {"lines.c", "_f", 5}}, {0x34, {"lines.c", "_g", 9}},
  };
  for (const Case &c : cases)
    expect_place(back.abx, text_back, c.offset, c.place);
  // The first five characters are left out of the comparison. After the symbol itself come its
  // name as a heading and the two line entries with their addresses.
  EXPECT_EQ(print(back.abx, f_back, obx_print_symbol_all).substr(5),
            "(sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000010 _f\n_f :\n   3 : 00000010\n   5 : 00000018");
  EXPECT_EQ(print(back.abx, f_back, obx_print_symbol_more), "coff n l");
}

}  // namespace
