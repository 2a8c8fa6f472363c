// Sections: numbering, creation rules, lookup, the standard sections and
// reading and writing contents.
#include "test_files.h"

#include "libobx.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Starts from the library's default vector and swaps two entries for obx_true, so that choosing
// the object format and storing section contents succeed with no real file format behind them. A
// failure seen through this vector therefore comes from the library's generic checks.
obx_target test_vector() {
  obx_target t = obx_target_defaults();
  t.name = "test";
  t._obx_set_format[obx_object] = obx_true;
  t._obx_set_section_contents = obx_true;
  return t;
}
// Lives at namespace scope because descriptors hold its address in xvec; it has to outlast each
// descriptor a test makes.
const obx_target plain_vec = test_vector();

// The same vector with a new-section hook that answers false, which makes the creation of a
// section fail.
obx_target refusing_vector() {
  obx_target t = test_vector();
  t._new_section_hook = obx_false;
  return t;
}
const obx_target refusing_vec = refusing_vector();

// Gives each test one descriptor of its own. The base class sets up first and tears down last, so
// the descriptor exists only while the scratch directory does.
class Sections : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    abx = fresh();
  }
  void TearDown() override {
    _obx_delete_obx(abx);
    ScratchDir::TearDown();
  }
  // Makes a descriptor without opening a file, filling in by hand the vector and name the tests
  // need. The caller owns the result and releases it with _obx_delete_obx, as TearDown does for
  // abx.
  static obx *fresh() {
    obx *d = _obx_new_obx();
    d->xvec = &plain_vec;
    d->filename = "t.o";
    return d;
  }
  obx *abx;
};

// The id counter is shared by all descriptors in the process, so the expected 16 holds only if no
// section was made earlier in the same process. The index restarts at 0 for each descriptor.
TEST_F(Sections, IdsArePerProcessFromSixteenAndIndicesPerDescriptor) {
  obx *other = fresh();
  asection *a = obx_make_section(abx, ".a");
  asection *b = obx_make_section(other, ".b");
  // Swapping the vector for one call makes just that creation fail. Afterwards .c gets id 18 and
  // index 1, so the refusal moved neither counter, and section_count stays at 2.
  other->xvec = &refusing_vec;
  EXPECT_EQ(obx_make_section(other, ".refused"), nullptr);
  other->xvec = &plain_vec;
  asection *c = obx_make_section(other, ".c");
  EXPECT_EQ(a->id, 16);
  EXPECT_EQ(b->id, 17);
  EXPECT_EQ(c->id, 18);  // the refused one took no number
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 0);
  EXPECT_EQ(c->index, 1);
  EXPECT_EQ(other->section_count, 2u);
  EXPECT_EQ(c->owner, other);
  _obx_delete_obx(other);
}

TEST_F(Sections, NewSectionGetsItsOwnSectionSymbol) {
  asection *s = obx_make_section_with_flags(abx, ".data", OBX_SECT_DATA);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, OBX_SECT_DATA);
  ASSERT_NE(s->symbol, nullptr);
  EXPECT_STREQ(s->symbol->name, ".data");
  EXPECT_EQ(s->symbol->flags, OBX_SYM_SECTION);
  EXPECT_EQ(s->symbol->section, s);
  EXPECT_EQ(s->symbol->value, 0u);
  EXPECT_EQ(s->symbol->the_obx, abx);
  // symbol_ptr_ptr holds the address of the section's own symbol field, so replacing s->symbol is
  // seen by whoever goes through the pointer.
  EXPECT_EQ(s->symbol_ptr_ptr, &s->symbol);
}

TEST_F(Sections, StandardSectionsAreSharedRecords) {
  const char *names[] = {"*COM*", "*UND*", "*ABS*", "*IND*"};
  // The order matters: the loop expects the id of each record to equal its place here, 0 to 3,
  // below the 16 where ordinary sections start.
  asection *records[] = {obx_com_section, obx_und_section, obx_abs_section, obx_ind_section};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(records[i]->name, names[i]);
    EXPECT_EQ(records[i]->id, i);
    EXPECT_EQ(records[i]->output_section, records[i]);
    EXPECT_EQ(records[i]->gc_mark, 1u);
    EXPECT_EQ(records[i]->owner, nullptr);
    EXPECT_STREQ(records[i]->symbol->name, names[i]);
    EXPECT_EQ(records[i]->symbol->section, records[i]);
    EXPECT_EQ(records[i]->symbol->flags, OBX_SYM_SECTION);
    // The reserved names separate the two creation calls: the plain one refuses them, the old way
    // hands back the shared record. Neither adds to the descriptor's list, hence the count of 0 at
    // the end.
    EXPECT_EQ(obx_make_section(abx, names[i]), nullptr);
    EXPECT_EQ(obx_make_section_old_way(abx, names[i]), records[i]);
  }
  EXPECT_EQ(obx_com_section->flags, OBX_SECT_COMMON);
  EXPECT_EQ(abx->section_count, 0u);
}

TEST_F(Sections, OldWayAnswersAnExistingSectionUnchanged) {
  asection *first = obx_make_section_old_way(abx, ".text");
  EXPECT_EQ(obx_make_section_old_way(abx, ".text"), first);
  EXPECT_EQ(obx_make_section(abx, ".text"), nullptr);
  EXPECT_EQ(abx->section_count, 1u);
}

TEST_F(Sections, AnywaySectionsOfOneNameAreAllListedAndLookupFindsTheFirst) {
  asection *first = obx_make_section_anyway(abx, ".text");
  asection *second = obx_make_section_anyway_with_flags(abx, ".text", OBX_SECT_CODE);
  asection *third = obx_make_section_anyway(abx, ".text");
  ASSERT_NE(second, first);
  EXPECT_EQ(abx->sections, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(abx->section_last, third);
  EXPECT_EQ(third->prev, second);
  EXPECT_EQ(obx_get_section_by_name(abx, ".text"), first);
  // The lambdas capture nothing, so they convert to the plain function pointers the lookup takes.
  // The lookup tries the sections of the given name in turn until the predicate accepts one, here
  // passing over first to reach second.
  auto is_code = [](obx *, asection *s, void *) -> obx_boolean { return (s->flags & OBX_SECT_CODE) != 0; };
  EXPECT_EQ(obx_get_section_by_name_if(abx, ".text", is_code, nullptr), second);
  // The last argument of the lookup reaches the predicate unchanged as data, which lets it compare
  // against one particular section.
  auto is_third = [](obx *, asection *s, void *data) -> obx_boolean { return s == data; };
  EXPECT_EQ(obx_get_section_by_name_if(abx, ".text", is_third, third), third);
  EXPECT_EQ(obx_get_section_by_name_if(abx, ".data", is_code, nullptr), nullptr);
}

TEST_F(Sections, UniqueNamesSkipNumbersInUse) {
  // Without a counter the search starts at 1. The returned name is heap memory that the caller
  // frees.
  char *name = obx_get_unique_section_name(abx, ".text", nullptr);
  EXPECT_STREQ(name, ".text.1");
  std::free(name);
  obx_make_section(abx, ".text.1");
  obx_make_section(abx, ".text.2");
  // Numbers 1 and 2 are taken, so the search settles on 3 and leaves 4 in count, the number to try
  // next time.
  int count = 1;
  name = obx_get_unique_section_name(abx, ".text", &count);
  EXPECT_STREQ(name, ".text.3");
  EXPECT_EQ(count, 4);
  std::free(name);
  count = 999999;
  name = obx_get_unique_section_name(abx, ".x", &count);
  EXPECT_STREQ(name, ".x.999999");
  std::free(name);
  // 999999 is the last number accepted; one more ends the process with status 1. EXPECT_EXIT runs
  // the call in a child process, so the test itself goes on.
  count = 1000000;
  EXPECT_EXIT(obx_get_unique_section_name(abx, ".x", &count), testing::ExitedWithCode(1),
              "section line 927 in obx_get_unique_section_name");
}

TEST_F(Sections, MapAndFindVisitInListOrder) {
  for (const char *name : {".a", ".b", ".c"})
    obx_make_section(abx, name);
  std::string visited;
  obx_map_over_sections(
      abx, [](obx *, asection *s, void *out) { *static_cast<std::string *>(out) += s->name; }, &visited);
  EXPECT_EQ(visited, ".a.b.c");
  auto named_b = [](obx *, asection *s, void *) -> obx_boolean { return std::strcmp(s->name, ".b") == 0; };
  EXPECT_STREQ(obx_sections_find_if(abx, named_b, nullptr)->name, ".b");
  // The list still holds three sections, so a count of 4 contradicts it, and the walk treats the
  // mismatch as fatal.
  abx->section_count = 4;
  EXPECT_EXIT(obx_map_over_sections(abx, [](obx *, asection *, void *) {}, nullptr), testing::ExitedWithCode(1),
              "section line 1228 in obx_map_over_sections");
}

TEST_F(Sections, ClearingTheListForgetsEverySection) {
  obx_make_section(abx, ".a");
  obx_section_list_clear(abx);
  EXPECT_EQ(abx->sections, nullptr);
  EXPECT_EQ(abx->section_last, nullptr);
  EXPECT_EQ(abx->section_count, 0u);
  // Lookup by name has to fail too: clearing must empty the name table along with the list, or
  // stale sections could still be found.
  EXPECT_EQ(obx_get_section_by_name(abx, ".a"), nullptr);
}

TEST_F(Sections, NothingIsMadeOrResizedOnceOutputHasBegun) {
  asection *s = obx_make_section(abx, ".a");
  EXPECT_TRUE(obx_set_section_size(abx, s, 12));
  EXPECT_EQ(obx_get_section_size(s), 12u);
  // Setting the flag directly stands for a first write. From here sizes and the set of sections
  // are frozen, while flags may still change.
  abx->output_has_begun = TRUE;
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_set_section_size(abx, s, 16));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_EQ(obx_make_section(abx, ".b"), nullptr);
  EXPECT_EQ(obx_make_section_anyway(abx, ".b"), nullptr);
  // This call would normally return the existing .a, but the check for begun output comes first
  // and gives null.
  EXPECT_EQ(obx_make_section_old_way(abx, ".a"), nullptr);
  EXPECT_TRUE(obx_set_section_flags(abx, s, OBX_SECT_CODE));
  EXPECT_EQ(s->flags, OBX_SECT_CODE);
}

// ---------------------------------------------------------------- contents

TEST_F(Sections, ContentsOutsideTheSectionAreABadValue) {
  // With the in-memory flag, reads come from the contents pointer, so no file is needed. The array
  // belongs to the test.
  asection *s = obx_make_section_with_flags(abx, ".a", OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY);
  obx_byte contents[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  s->contents = contents;
  s->size = 10;
  obx_byte out[16];
  struct range_case {
    file_ptr offset;
    obx_size_type count;
    bool ok;
  };
  // A read is valid when offset and offset plus count both lie within 0 to 10. Thus 8+4=12 fails,
  // 11+0 fails although it asks for nothing, and 10+0 passes as an empty read right at the end.
  for (range_case c : {range_case{8, 4, false}, range_case{11, 0, false}, range_case{0, 11, false},
                       range_case{-1, 1, false}, range_case{6, 4, true}, range_case{10, 0, true}}) {
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(obx_get_section_contents(abx, s, out, c.offset, c.count) != 0, c.ok) << c.offset << "+" << c.count;
    EXPECT_EQ(obx_get_error(), c.ok ? obx_error_no_error : obx_error_bad_value);
  }
  // The final case copies nothing, so out still holds bytes 6 to 9 from the case before it.
  EXPECT_EQ(std::memcmp(out, contents + 6, 4), 0);
  // The range 2+4=6 fits the size of 10 but not the rawsize of 4, and a nonzero rawsize is what
  // counts here.
  s->rawsize = 4;  // the size before relaxation limits reading
  EXPECT_FALSE(obx_get_section_contents(abx, s, out, 2, 4));
}

TEST_F(Sections, ConstructorAndContentlessSectionsReadAsZeros) {
  asection *ctor = obx_make_section_with_flags(abx, ".ctors", OBX_SECT_CONSTRUCTOR | OBX_SECT_HAS_CONTENTS);
  ctor->size = 2;  // any count: the file is never consulted
  asection *bss = obx_make_section_with_flags(abx, ".bss", OBX_SECT_ALLOCATE);
  bss->size = 8;
  obx_byte out[8];
  // The fill is nonzero so that a zero afterwards proves the call wrote the byte.
  std::memset(out, 0xAA, sizeof out);
  EXPECT_TRUE(obx_get_section_contents(abx, ctor, out, 0, 8));
  EXPECT_EQ(out[7], 0);
  std::memset(out, 0xAA, sizeof out);
  EXPECT_TRUE(obx_get_section_contents(abx, bss, out, 0, 8));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[7], 0);
}

TEST_F(Sections, FileContentsAreReadAtTheSectionsPosition) {
  std::string path = write_file("f.o", "....HELLO....");
  obx *file = obx_openr(path.c_str(), nullptr);
  file->xvec = &plain_vec;
  asection *s = obx_make_section_with_flags(file, ".data", OBX_SECT_HAS_CONTENTS);
  // Skips the four dots: the five bytes from position 4 are HELLO.
  s->filepos = 4;
  s->size = 5;
  obx_byte *buffer = nullptr;
  ASSERT_TRUE(obx_malloc_and_get_section(file, s, &buffer));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), "HELLO");
  std::free(buffer);
  obx_close(file);
}

TEST_F(Sections, ContentsBeyondTheEndOfTheFileAreRefusedBeforeAllocating) {
  std::string path = write_file("f.o", "0123456789");
  obx *file = obx_openr(path.c_str(), nullptr);
  file->xvec = &plain_vec;
  asection *s = obx_make_section_with_flags(file, ".data", OBX_SECT_HAS_CONTENTS);
  struct extent_case {
    file_ptr filepos;
    obx_size_type size;
    bool ok;
  };
  // The file has 10 bytes, so 6+4=10 just fits and 6+5=11 does not. The last case asks for nearly
  // 4 GiB, which must be turned down by comparing with the file size, not by trying to allocate
  // it.
  for (extent_case c : {extent_case{0, 10, true}, extent_case{6, 4, true}, extent_case{6, 5, false},
                        extent_case{11, 1, false}, extent_case{2, 0xFFFFFFF0u, false}}) {
    s->filepos = c.filepos;
    s->size = c.size;
    obx_byte *buffer = nullptr;
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(obx_malloc_and_get_section(file, s, &buffer) != 0, c.ok) << c.filepos << "+" << c.size;
    EXPECT_EQ(obx_get_error(), c.ok ? obx_error_no_error : obx_error_file_truncated);
    if (!c.ok) {
      EXPECT_EQ(buffer, nullptr);
    }
    std::free(buffer);
    obx_byte one;
    // Even one byte is refused when the section as a whole runs past the file: for 6+5 the byte at
    // 6 exists, yet the read fails.
    EXPECT_EQ(obx_get_section_contents(file, s, &one, 0, 1) != 0, c.ok);
  }
  obx_close(file);
}

TEST_F(Sections, EmptySectionGivesNoBuffer) {
  asection *s = obx_make_section_with_flags(abx, ".e", OBX_SECT_HAS_CONTENTS);
  // A non-null starting value shows that the call itself stores null; the address is never
  // dereferenced.
  obx_byte *buffer = reinterpret_cast<obx_byte *>(1);
  EXPECT_TRUE(obx_malloc_and_get_section(abx, s, &buffer));
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(Sections, SettingContentsChecksSectionRangeAndDirection) {
  asection *empty = obx_make_section(abx, ".bss");
  asection *s = obx_make_section_with_flags(abx, ".data", OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY);
  obx_byte contents[4] = {};
  s->contents = contents;
  s->size = 4;
  struct set_case {
    asection *section;
    file_ptr offset;
    obx_size_type count;
    obx_direction direction;
    obx_error_type error;
  };
  // The first row is also out of range, since .bss has size 0, so its error shows that missing
  // contents are checked before the range. The second fails because 2+3=5 exceeds 4. The
  // successful row comes last, as it starts output.
  const set_case cases[] = {
      {empty, 0, 1, write_direction, obx_error_no_contents},
      {s, 2, 3, write_direction, obx_error_bad_value},
      {s, 0, 2, read_direction, obx_error_invalid_operation},
      {s, 1, 2, write_direction, obx_error_no_error},
  };
  for (const set_case &c : cases) {
    abx->direction = c.direction;
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(obx_set_section_contents(abx, c.section, "xy", c.offset, c.count) != 0,
              c.error == obx_error_no_error);
    EXPECT_EQ(obx_get_error(), c.error);
  }
  // Only the last row wrote: x and y land at 1 and 2, and the refused calls left the array alone.
  EXPECT_EQ(std::memcmp(contents, "\0xy\0", 4), 0);
  EXPECT_TRUE(abx->output_has_begun);
}

TEST_F(Sections, RelocationEntryPointsNeedAnObject) {
  asection *s = obx_make_section(abx, ".text");
  arelent *relocations[1];
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_get_reloc_upper_bound(abx, s), -1);
  EXPECT_EQ(obx_canonicalize_reloc(abx, s, relocations, nullptr), -1);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  // Both relocation calls answer -1 until the descriptor is known to be an object.
  abx->format = obx_object;
  // With no relocations the bound is still one pointer, not zero.
  EXPECT_EQ(obx_get_reloc_upper_bound(abx, s), static_cast<long>(sizeof(arelent *)));
  EXPECT_EQ(obx_canonicalize_reloc(abx, s, relocations, nullptr), 0);
  obx_set_reloc(abx, s, relocations, 3);
  // The array is kept by address, not copied, so it must live as long as the section uses it.
  EXPECT_EQ(s->orelocation, relocations);
  EXPECT_EQ(s->reloc_count, 3u);
}

}  // namespace
