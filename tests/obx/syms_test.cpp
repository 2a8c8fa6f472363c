// Generic symbol operations: class letters, the summary, the value and flag
// printout, local labels, output symbol tables and minisymbols.
#include "test_files.h"

#include "libobx.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace obxlib;

namespace {

// Checks symbol classification, summaries, printing, local labels, symbol tables and minisymbols
// against fixed expectations. The classification, summary and printing tests build sections and
// symbols by value on the stack, join them by pointer and run one library call per table row, so a
// section has to outlive the symbol that refers to it. The later tests open small S-record files
// instead, or use a bare descriptor with its own target vector, because those operations work
// through a descriptor.
asection section_named(const char *name, flagword flags, obx_vma vma = 0) {
  asection s{};
  s.name = name;
  s.flags = flags;
  s.vma = vma;
  return s;
}

// Everything not set here stays zero. The section pointer is stored as given and may be null,
// which several cases use to test a symbol without a section.
asymbol symbol_in(asection *section, flagword flags, obx_vma value = 0) {
  asymbol sym{};
  sym.name = "x";
  sym.flags = flags;
  sym.section = section;
  sym.value = value;
  return sym;
}

// One row of the class table. The section flags count only when the name is not one of the
// standard sections, since a standard section is used as the library defines it.
struct class_case {
  const char *what;
  const char *section; // null: no section; "*UND*" etc.: the standard ones
  flagword section_flags;
  flagword flags;
  char letter;
};

// Returns the library's own section object rather than a lookalike with the same name. The null
// result for other names tells the caller to use its own section. The name must not be null,
// because it is compared with a std::string.
asection *standard(const char *name) {
  for (asection *s : {obx_com_section, obx_und_section, obx_abs_section, obx_ind_section})
    if (std::string(s->name) == name)
      return s;
  return nullptr;
}

TEST(Symbols, ClassLettersFollowTheSectionAndTheFlags) {
  constexpr flagword G = OBX_SYM_GLOBAL, L = OBX_SYM_LOCAL, W = OBX_SYM_WEAK, O = OBX_SYM_OBJECT;
  // Some rows set name against flags to pin down which wins: ".sdata" marked as code still gives
  // 'g', while "mine", whose name says nothing, gives 't' from the same flag. Scope then picks the
  // case of most letters, as in 'a' and 'A' for the absolute section.
  const class_case cases[] = {
      {"global in .text.startup", ".text.startup", OBX_SECT_CODE, G, 'T'},
      {"local in .rodata.str1.1", ".rodata.str1.1", OBX_SECT_DATA, L, 'r'},
      {"global in a data section by flags", "mydata", OBX_SECT_DATA, G, 'D'},
      {"weak undefined object", "*UND*", 0, W | O, 'v'},
      {"weak undefined", "*UND*", 0, W, 'w'},
      {"undefined", "*UND*", 0, G, 'U'},
      {"weak defined function", ".text", OBX_SECT_CODE, W | OBX_SYM_FUNCTION, 'W'},
      {"weak defined object", ".data", OBX_SECT_DATA, W | O, 'V'},
      {"common whatever the flags", "*COM*", 0, W | L, 'C'},
      {"indirect", "*IND*", 0, G, 'I'},
      {"neither global nor local", ".text", OBX_SECT_CODE, OBX_SYM_DEBUGGING, '?'},
      {"absolute local", "*ABS*", 0, L, 'a'},
      {"absolute global", "*ABS*", 0, G, 'A'},
      {"code by flags", "mine", OBX_SECT_CODE, L, 't'},
      {"read-only data", "mine", OBX_SECT_DATA | OBX_SECT_READ_ONLY, L, 'r'},
      {"small data", "mine", OBX_SECT_DATA | OBX_SECT_SMALL_DATA, G, 'G'},
      {"no contents", "mine", OBX_SECT_ALLOCATE, L, 'b'},
      {"small, no contents", "mine", OBX_SECT_SMALL_DATA, L, 's'},
      {"debugging", "mine", OBX_SECT_HAS_CONTENTS | OBX_SECT_DEBUGGING, L, 'N'},
      {"read-only with contents", "mine", OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY, G, 'N'},
      {"anything else", "mine", OBX_SECT_HAS_CONTENTS, G, '?'},
      {".bss by name", ".bss.x", OBX_SECT_HAS_CONTENTS, L, 'b'},
      {".sdata by name before flags", ".sdata", OBX_SECT_CODE, L, 'g'},
      {".scommon", ".scommon", 0, G, 'C'},
      {"code", "code", 0, L, 't'},
      {"zerovars", "zerovars", OBX_SECT_HAS_CONTENTS, G, 'B'},
      {".debug_info", ".debug_info", 0, L, 'N'},
      {"*DEBUG*", "*DEBUG*", 0, L, 'N'},
      {".drectve", ".drectve", 0, L, 'i'},
      {".edata", ".edata", 0, L, 'e'},
      {".pdata", ".pdata", 0, G, 'P'},
      {".fini", ".fini", 0, L, 't'},
      {"no section, global", nullptr, 0, G, '?'},
      {"no section, weak", nullptr, 0, W, 'W'},
      {"no section, weak object", nullptr, 0, W | O, 'V'},
  };
  for (const class_case &c : cases) {
    asection own = section_named(c.section, c.section_flags);
    // A null name skips the lookup and leaves the section null, so the local section built above
    // goes unused in those rows.
    asection *section = c.section == nullptr ? nullptr : standard(c.section);
    if (c.section != nullptr && section == nullptr)
      section = &own;
    asymbol sym = symbol_in(section, c.flags);
    EXPECT_EQ(obx_decode_symclass(&sym), c.letter) << c.what;
  }
}

TEST(Symbols, UndefinedClassesAreUwAndV) {
  std::string undefined;
  // An int counter can reach 256 and end the loop, which an unsigned char could not. Counting
  // upwards also fixes the order of the collected letters, so the expected string has to be in
  // character-code order.
  for (int c = 0; c < 256; ++c)
    if (obx_is_undefined_symclass(c))
      undefined += static_cast<char>(c);
  EXPECT_EQ(undefined, "Uvw");
}

TEST(Symbols, TheSummaryAddsTheSectionAddressExceptForUndefinedClasses) {
  asection text = section_named(".text", OBX_SECT_CODE, 0x8000);
  struct info_case {
    asection *section;
    flagword flags;
    char type;
    obx_vma value;
  };
  // Each symbol has the value 0x10. In the section at 0x8000 that gives 0x8010, the undefined
  // classes report 0 instead, and without a section the 0x10 comes back unchanged.
  const info_case cases[] = {
      {&text, OBX_SYM_GLOBAL, 'T', 0x8010},
      {&text, OBX_SYM_WEAK, 'W', 0x8010},
      {&text, OBX_SYM_WEAK | OBX_SYM_OBJECT, 'V', 0x8010},
      {obx_und_section, OBX_SYM_GLOBAL, 'U', 0},
      {obx_und_section, OBX_SYM_WEAK, 'w', 0},
      {obx_und_section, OBX_SYM_WEAK | OBX_SYM_OBJECT, 'v', 0},
      {nullptr, OBX_SYM_GLOBAL, '?', 0x10},
  };
  for (const info_case &c : cases) {
    asymbol sym = symbol_in(c.section, c.flags, 0x10);
    symbol_info info{};
    // A marker value, checked after the call to show that the summary leaves this field untouched.
    info.stab_type = 7;
    obx_symbol_info(&sym, &info);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.value, c.value) << c.type;
    EXPECT_STREQ(info.name, "x");
    EXPECT_EQ(info.stab_type, 7);
  }
}

// Captures the printout in memory so that it can be compared as a string.
std::string printed(asymbol *sym) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *f = open_memstream(&text, &size);
  obx_print_symbol_vandf(nullptr, f, sym);
  // Closing the stream flushes it and makes the pointer and size final, so this has to come before
  // the text is copied. The buffer then belongs to the caller, who frees it.
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(Symbols, ValueAndFlagsPrintInSevenPositions) {
  asection data = section_named(".data", OBX_SECT_DATA, 0x9000);
  struct print_case {
    flagword flags;
    const char *text;
  };
  // Each text is eight hex digits (0x9000 + 4), a space and seven flag columns, blank where
  // nothing applies. Rows with competing flags show which takes the column: local with global
  // prints '!', function beats file, and debugging beats dynamic.
  const print_case cases[] = {
      {0, "00009004        "},
      {OBX_SYM_LOCAL | OBX_SYM_GLOBAL, "00009004 !      "},
      {OBX_SYM_LOCAL | OBX_SYM_OBJECT, "00009004 l     O"},
      {OBX_SYM_GLOBAL | OBX_SYM_FUNCTION | OBX_SYM_FILE, "00009004 g     F"},
      {OBX_SYM_WEAK | OBX_SYM_CONSTRUCTOR | OBX_SYM_WARNING | OBX_SYM_INDIRECT | OBX_SYM_FILE,
       "00009004  wCWI f"},
      {OBX_SYM_DEBUGGING | OBX_SYM_DYNAMIC, "00009004      d "},
      {OBX_SYM_DYNAMIC, "00009004      D "},
  };
  for (const print_case &c : cases) {
    asymbol sym = symbol_in(&data, c.flags, 4);
    EXPECT_EQ(printed(&sym), c.text) << c.flags;
  }
  // With no section there is no address to add, so the symbol's own value is printed.
  asymbol bare = symbol_in(nullptr, OBX_SYM_GLOBAL, 0x1234);
  EXPECT_EQ(printed(&bare), "00001234 g      ");
}

class SymbolTables : public ScratchDir {};

TEST_F(SymbolTables, LocalLabelsAreNamedSymbolsWithoutGlobalScope) {
  // A lone S9 termination record, enough for the file to be recognised as an object. Its checksum
  // FC is the complement of 03 + 00 + 00.
  std::string path = write_file("x.srec", "S9030000FC\r\n");
  obx *abx = obx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  asection text = section_named(".text", OBX_SECT_CODE);
  struct label_case {
    const char *name;
    flagword flags;
    bool local;
  };
  // The ".L1" rows keep the name fixed and vary the flags, so a false result there comes from the
  // flags alone. "main" fails by its name, and the null name must be answered without being read.
  const label_case cases[] = {
      {".L1", OBX_SYM_LOCAL, true},      {".L1", 0, true},
      {"main", OBX_SYM_LOCAL, false},    {".L1", OBX_SYM_GLOBAL, false},
      {".L1", OBX_SYM_WEAK, false},      {".L1", OBX_SYM_SECTION, false},
      {".L1", OBX_SYM_FILE, false},      {nullptr, OBX_SYM_LOCAL, false},
  };
  for (const label_case &c : cases) {
    asymbol sym = symbol_in(&text, c.flags);
    sym.name = c.name;
    EXPECT_EQ(obx_is_local_label(abx, &sym) != 0, c.local) << (c.name ? c.name : "(null)") << " " << c.flags;
  }
  obx_close(abx);
}

TEST_F(SymbolTables, AnOutputSymbolTableNeedsAnObjectOpenedOnlyForWriting) {
  asymbol sym{};
  // The count passed below is 1 and leaves out the closing null entry.
  asymbol *table[] = {&sym, nullptr};
  std::string path = write_file("x.srec", "S9030000FC\r\n");
  obx *in = obx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(in, obx_object));
  EXPECT_FALSE(obx_set_symtab(in, table, 1));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  obx_close(in);

  // The descriptor keeps the name it was opened with until it is closed.
  const std::string out_path = dir + "/o.srec";
  obx *out = obx_openw(out_path.c_str(), "srec");
  // Being open for writing is not enough: the same call fails before the format is set and
  // succeeds after it.
  EXPECT_FALSE(obx_set_symtab(out, table, 1));
  ASSERT_TRUE(obx_set_format(out, obx_object));
  EXPECT_TRUE(obx_set_symtab(out, table, 1));
  // The descriptor holds the caller's array itself, not a copy, so the array has to stay alive
  // while the descriptor uses it.
  EXPECT_EQ(out->outsymbols, table);
  EXPECT_EQ(out->symcount, 1u);
  obx_close(out);
}

TEST_F(SymbolTables, MinisymbolsAreTheCanonicalTable) {
  std::string path = write_file("x.srec", "$$ x\r\n  main $10\r\n  two $20\r\n$$ \r\nS9030000FC\r\n");
  obx *abx = obx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  void *minisyms = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(obx_read_minisymbols(abx, FALSE, &minisyms, &size), 2);
  // The size is the stride of one entry. Here an entry is a symbol pointer, which is what allows
  // the cast below.
  EXPECT_EQ(size, sizeof(asymbol *));
  auto *table = static_cast<asymbol **>(minisyms);
  // The conversion takes the address of an entry, not the symbol, and hands back the symbol that
  // entry points to.
  EXPECT_EQ(obx_minisymbol_to_symbol(abx, FALSE, &table[1], nullptr), table[1]);
  EXPECT_STREQ(table[1]->name, "two");
  // The array belongs to the caller, who releases it with free.
  std::free(minisyms);

  // Asking for dynamic symbols fails with -1 and an error, unlike the plain count of 0 that the
  // last test expects.
  EXPECT_EQ(obx_read_minisymbols(abx, TRUE, &minisyms, &size), -1);
  EXPECT_EQ(obx_get_error(), obx_error_no_symbols);
  obx_close(abx);
}

// Starts from the default vector and replaces just the minisymbol reader, so that the generic one
// runs.
obx_target without_symbols() {
  obx_target t = obx_target_defaults();
  t._read_minisymbols = _obx_generic_read_minisymbols;
  return t;
}
// Kept at namespace scope because the descriptor stores a pointer to it.
const obx_target without_symbols_vec = without_symbols();

TEST(Minisymbols, ADescriptorWithoutSymbolsLeavesTheOutArgumentsAlone) {
  obx *abx = _obx_new_obx();
  abx->xvec = &without_symbols_vec;
  // The address of this variable and the size 99 are markers: if the call wrote to either
  // argument, the comparisons below would fail. A caller must therefore check for a count of 0
  // before using or freeing the result.
  int marker = 0;
  void *minisyms = &marker;
  unsigned int size = 99;
  EXPECT_EQ(obx_read_minisymbols(abx, FALSE, &minisyms, &size), 0);
  EXPECT_EQ(minisyms, &marker);
  EXPECT_EQ(size, 99u);
  _obx_delete_obx(abx);
}

}  // namespace
