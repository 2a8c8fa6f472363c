// The COFF routines on patched copies of clang-19's objects: sizes and
// counts from the file are checked against it before use, and every index
// and name offset stays inside its table.
#include "coff_fixture.h"
#include "test_files.h"

#include <climits>
#include <cstring>

using namespace obxlib;
using namespace coff_fixture;

namespace {

// A copy of a fixture with fields patched, and where its tables are.
struct Patched {
  explicit Patched(const std::string &object) : bytes(read_text(fixture(object))) {}
  std::uint32_t get32(std::size_t at) const { return obx_getl32(bytes.data() + at); }
  void put32(std::size_t at, std::uint32_t v) { obx_putl32(v, bytes.data() + at); }
  void put16(std::size_t at, std::uint32_t v) { obx_putl16(v, bytes.data() + at); }
  std::size_t symbols() const { return get32(8); }
  std::size_t symbol(std::size_t index) const { return symbols() + index * coff_test::SYMESZ; }
  std::size_t strings() const { return symbol(get32(12)); }
  std::size_t section_header(std::size_t index) const { return coff_test::FILHSZ + index * coff_test::SCNHSZ; }
  // The index of the first symbol whose name is in the string table.
  std::size_t long_named_symbol() const {
    for (std::size_t i = 0; i < get32(12); i += 1 + static_cast<unsigned char>(bytes[symbol(i) + 17]))
      if (get32(symbol(i)) == 0 && get32(symbol(i) + 4) != 0)
        return i;
    return 0;
  }
  std::string bytes;
};

class CoffCrafted : public ScratchDir {
protected:
  // Writes the patched bytes and opens them with the test vector.
  obx *open(const Patched &patched) {
    path = write_file("patched.obj", patched.bytes);
    abx = coff_test::open(path.c_str());
    return abx;
  }
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    ScratchDir::TearDown();
  }
  obx *abx = nullptr;
  std::string path;
};

// A table whose end, from the file's counts, lies beyond the file fails as
// a short read does, before anything of its size is allocated.
TEST_F(CoffCrafted, TablesPastTheEndOfTheFileAreTruncated) {
  Patched sections("data.obj");
  sections.put16(2, 0xffff);
  path = write_file("sections.obj", sections.bytes);
  abx = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  abx->xvec = &coff_test::vector;
  EXPECT_EQ(coff_object_p(abx), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  EXPECT_EQ(abx->section_count, 0u);
  obx_close(abx);

  Patched symbols("data.obj");
  symbols.put32(12, 0x10000000);
  ASSERT_NE(open(symbols), nullptr);
  EXPECT_EQ(obx_get_symtab_upper_bound(abx), -1);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
}

TEST_F(CoffCrafted, RelocationsPastTheEndOfTheFileAreTruncated) {
  Patched relocs("data.obj");
  relocs.put16(relocs.section_header(0) + 32, 0xffff);
  ASSERT_NE(open(relocs), nullptr);
  asection *text = coff_section_from_obx_index(abx, 1);
  ASSERT_EQ(text->reloc_count, 0xffffu);
  EXPECT_EQ(_obx_coff_read_internal_relocs(abx, text, TRUE, nullptr, FALSE, nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
}

TEST_F(CoffCrafted, StringTableSizeIsCheckedBeforeItIsRead) {
  Patched big("data.obj");
  big.put32(big.strings(), 0x7fffffff);
  ASSERT_NE(open(big), nullptr);
  EXPECT_EQ(_obx_coff_read_string_table(abx), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  obx_close(abx);

  Patched small("data.obj");
  small.put32(small.strings(), 2);
  ASSERT_NE(open(small), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(_obx_coff_read_string_table(abx), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "OBX: " + dir + "/patched.obj: bad string table size 2\n");
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
}

// A file that ends with its symbol table has an empty string table.
TEST_F(CoffCrafted, NoStringTableAfterTheSymbolsReadsAsEmpty) {
  Patched cut("inline_b.obj");
  cut.bytes.resize(cut.strings());
  ASSERT_NE(open(cut), nullptr) << obx_get_error();
  EXPECT_NE(_obx_coff_read_string_table(abx), nullptr);
  EXPECT_EQ(coff_data(abx)->strings_size, 4u);
}

TEST_F(CoffCrafted, AuxEntriesRunningPastTheTableFail) {
  Patched aux("data.obj");
  const std::size_t last_symbol = aux.get32(12) - 2;  // the file symbol, with one aux entry
  aux.bytes[aux.symbol(last_symbol) + 17] = 2;
  ASSERT_NE(open(aux), nullptr);
  EXPECT_EQ(obx_get_symtab_upper_bound(abx), -1);
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
}

// A name offset outside the string table, or one whose name has no NUL
// before the table's end, names nothing; one inside the size word reads its
// zeroes after the assertion notice.
TEST_F(CoffCrafted, NameOffsetsStayInsideTheStringTable) {
  struct Case {
    const char *what;
    bool unterminated;
    std::int64_t offset_from_end;
    bool notice;
  };
  const Case cases[] = {
      {"past the end", false, 100, false},
      {"at the end", false, 0, false},
      {"no NUL before the end", true, -1, false},
      {"in the size word", false, INT64_MIN, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Patched p("data.obj");
    const std::size_t index = p.long_named_symbol();
    ASSERT_NE(index, 0u);
    const std::size_t size = p.get32(p.strings());
    if (c.unterminated)
      p.bytes.back() = 'x';
    p.put32(p.symbol(index) + 4, c.offset_from_end == INT64_MIN ? 2 : static_cast<std::uint32_t>(size + c.offset_from_end));
    ASSERT_NE(open(p), nullptr);
    testing::internal::CaptureStderr();
    std::vector<asymbol *> symbols = canonical_symbols(abx);
    const std::string notice = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(symbols.empty());
    coff_symbol_type *found = nullptr;
    for (asymbol *s : symbols)
      if (coffsymbol(s)->native == coff_data(abx)->raw_syments + index)
        found = coffsymbol(s);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->symbol.name, "");
    EXPECT_EQ(notice.find("assertion fail") != std::string::npos, c.notice) << notice;
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_F(CoffCrafted, LongSectionNameOutsideTheStringTableIsEmpty) {
  Patched p("dwarf.obj");
  std::size_t header = p.section_header(4);
  ASSERT_EQ(p.bytes.substr(header, 2), "/4");
  std::memcpy(p.bytes.data() + header, "/999999", 7);
  ASSERT_NE(open(p), nullptr);
  EXPECT_STREQ(coff_section_from_obx_index(abx, 5)->name, "");
  EXPECT_STREQ(coff_section_from_obx_index(abx, 6)->name, ".debug_info");
}

}  // namespace

namespace {

// The absolute symbol of data.obj made a function whose aux entry is the
// next entry's bytes: its end index is the word at bytes 12 to 15 there.
Patched function_with_end_index(std::uint32_t end_index, std::size_t *function) {
  Patched p("data.obj");
  std::size_t i = 0;
  while (p.bytes.compare(p.symbol(i), 8, "@feat.00") != 0)
    ++i;
  p.put16(p.symbol(i) + 14, 0x20);
  p.bytes[p.symbol(i) + 16] = static_cast<char>(C_EXT);
  p.bytes[p.symbol(i) + 17] = 1;
  p.put32(p.symbol(i + 1) + 12, end_index);
  *function = i;
  return p;
}

// An index naming an entry of the table becomes a pointer and, written
// again, the entry's new index; one naming no entry stays the number it was.
TEST_F(CoffCrafted, AuxIndicesBecomePointersOnlyInsideTheTable) {
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside);
    std::size_t function = 0;
    const std::uint32_t end = inside ? 0 : 0x200001;
    Patched p = function_with_end_index(end, &function);
    const std::uint32_t target = inside ? static_cast<std::uint32_t>(function + 2) : end;
    if (inside)
      p.put32(p.symbol(function + 1) + 12, target);
    ASSERT_NE(open(p), nullptr);
    std::vector<asymbol *> symbols = canonical_symbols(abx);
    asymbol *feat = nullptr;
    for (asymbol *s : symbols)
      if (std::string(s->name) == "@feat.00")
        feat = s;
    ASSERT_NE(feat, nullptr);
    internal_auxent aux;
    ASSERT_TRUE(obx_coff_get_auxent(abx, feat, 0, &aux));
    EXPECT_EQ(aux.x_sym.x_fcnary.x_fcn.x_endndx.l, static_cast<std::int32_t>(target));
    EXPECT_EQ(coffsymbol(feat)->native[1].fix_end, inside ? 1u : 0u);
    const std::string printed = print(abx, feat, obx_print_symbol_all);
    EXPECT_NE(printed.find("\nAUX tagndx 0 ttlsiz 0x"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" lnnos 0 next " + std::to_string(target)), std::string::npos) << printed;
    const std::string named = inside ? std::string(coffsymbol(feat)->native[2].u.syment.n_ptr) : "";

    // Written again in the renumbered order.
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      s->output_section = s;
    const std::string copy = write_file("copy.obj", "");
    obx *out = obx_openw(copy.c_str(), nullptr);
    ASSERT_NE(out, nullptr);
    out->xvec = &coff_test::vector;
    ASSERT_TRUE(obx_set_format(out, obx_object));
    const obx_size_type prefix = static_cast<obx_size_type>(p.symbols());
    ASSERT_EQ(obx_bwrite(p.bytes.data(), prefix, out), prefix);
    ASSERT_TRUE(obx_set_symtab(out, symbols.data(), static_cast<unsigned>(symbols.size())));
    int first_undef = 0;
    ASSERT_TRUE(coff_renumber_symbols(out, &first_undef));
    coff_mangle_symbols(out);
    coff_data(out)->sym_filepos = static_cast<file_ptr>(p.symbols());
    ASSERT_TRUE(coff_write_symbols(out));
    ASSERT_TRUE(obx_close(out));

    obx *back = coff_test::open(copy.c_str());
    ASSERT_NE(back, nullptr);
    std::int32_t expected = static_cast<std::int32_t>(end);
    for (asymbol *s : canonical_symbols(back)) {
      if (inside && named == s->name)
        expected = static_cast<std::int32_t>(coffsymbol(s)->native - coff_data(back)->raw_syments);
      if (std::string(s->name) == "@feat.00")
        feat = s;
    }
    ASSERT_TRUE(obx_coff_get_auxent(back, feat, 0, &aux));
    EXPECT_EQ(aux.x_sym.x_fcnary.x_fcn.x_endndx.l, expected);
    obx_close(back);
    obx_close(abx);
    abx = nullptr;
  }
}

}  // namespace
