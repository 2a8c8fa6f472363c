// The ELF symbol printer and private-data printer against llvm-objdump-19's
// symbol tables (-t -T) and private headers (-p) of an executable and of
// shared libraries that define and need symbol versions, both byte orders.
#include "obx/patched_section.h"
#include "obx/test_files.h"

#include <elf-obx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

const std::string programs = std::string(ARM_PROGRAM_DIR) + "/";

// What a printer writes to a stream.
template <typename Print> std::string printed(Print print) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  print(stream);
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The lines of a heading's block in llvm-objdump's listing, up to the next
// empty line.
std::vector<std::string> block(const std::vector<std::string> &lines, const std::string &heading) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != heading)
    ++i;
  for (++i; i < lines.size() && !lines[i].empty(); ++i)
    out.push_back(lines[i]);
  return out;
}

std::vector<std::string> words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

class ElfPrint : public ScratchDir, public testing::WithParamInterface<const char *> {
protected:
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    ScratchDir::TearDown();
  }
  void open(const std::string &path) {
    abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
  }
  std::vector<asymbol *> symbols(bool dynamic) {
    long bound = dynamic ? obx_get_dynamic_symtab_upper_bound(abx) : obx_get_symtab_upper_bound(abx);
    EXPECT_GT(bound, 0);
    std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long count = dynamic ? obx_canonicalize_dynamic_symtab(abx, table.data())
                         : obx_canonicalize_symtab(abx, table.data());
    EXPECT_GT(count, 0);
    table.resize(static_cast<std::size_t>(count));
    return table;
  }
  std::string line_of(asymbol *symbol, obx_print_symbol_type how = obx_print_symbol_all) {
    return printed([&](std::FILE *f) { obx_print_symbol(abx, f, symbol, how); });
  }
  obx *abx = nullptr;
};

// llvm-objdump puts a needed version of an undefined symbol in parentheses
// whether or not it is hidden; the library marks only hidden ones so.
std::string without_parentheses(std::string line) {
  std::string out;
  for (char c : line)
    if (c != '(' && c != ')')
      out += c;
  std::vector<std::string> w = words(out);
  out.clear();
  for (const std::string &x : w)
    out += x + " ";
  return out;
}

TEST_P(ElfPrint, SymbolLinesMatchTheSymbolTables) {
  const std::string base = programs + "elf_fixture_" + GetParam();
  struct table {
    std::string file;
    bool dynamic;
    const char *heading;
  };
  for (const table &t : {table{base + ".elf", false, "SYMBOL TABLE:"},
                         table{base + ".versioned.so", true, "DYNAMIC SYMBOL TABLE:"},
                         table{base + ".uses.so", true, "DYNAMIC SYMBOL TABLE:"}}) {
    SCOPED_TRACE(t.file);
    ASSERT_NO_FATAL_FAILURE(open(t.file));
    std::vector<std::string> expected = block(lines_of(read_file(t.file + ".symbols.txt")), t.heading);
    std::vector<asymbol *> table = symbols(t.dynamic);
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      std::string got = line_of(table[i]);
      // Version index 1, the global base, is named "Base" here, where
      // llvm-objdump leaves the column blank.
      if (t.dynamic && (reinterpret_cast<elf_symbol_type *>(table[i])->version & 0x7fff) == 1) {
        std::size_t at = expected[i].rfind(std::string(14, ' '));
        ASSERT_NE(at, std::string::npos) << expected[i];
        expected[i].replace(at, 14, "  Base        ");
      }
      if (expected[i].find("*UND*") != std::string::npos) {
        EXPECT_EQ(without_parentheses(got), without_parentheses(expected[i]));
      } else {
        EXPECT_EQ(got, expected[i]);
      }
      EXPECT_EQ(line_of(table[i], obx_print_symbol_name), table[i]->name);
    }
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_P(ElfPrint, ShortFormsGiveTheNameOrTheValueAndFlags) {
  ASSERT_NO_FATAL_FAILURE(open(programs + "elf_fixture_" + GetParam() + ".versioned.so"));
  for (asymbol *symbol : symbols(true)) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "elf %08lx %lx", static_cast<unsigned long>(symbol->value),
                  static_cast<unsigned long>(symbol->flags));
    EXPECT_EQ(line_of(symbol, obx_print_symbol_more), expected);
  }
}

// The private headers agree with llvm-objdump-19 -p: the program headers
// line for line (it names the ARM unwind segment UNKNOWN, which has no name
// here, and an alignment of 0 2**64), the dynamic entries by name and value
// (it pads values to eight digits and aligns them on the longest name), and
// the version definitions and references line for line.
TEST_P(ElfPrint, PrivateDataMatchesTheHeaders) {
  const std::string base = programs + "elf_fixture_" + GetParam();
  for (const std::string &file : {base + ".elf", base + ".versioned.so", base + ".uses.so"}) {
    SCOPED_TRACE(file);
    ASSERT_NO_FATAL_FAILURE(open(file));
    std::vector<std::string> want = lines_of(read_file(file + ".private.txt"));
    std::vector<std::string> got;
    obx_boolean ok = FALSE;
    got = lines_of(printed([&](std::FILE *f) { ok = _obx_elf_print_private_obx_data(abx, f); }));
    ASSERT_TRUE(ok);

    std::vector<std::string> headers = block(want, "Program Header:");
    std::vector<Elf_Internal_Phdr> phdrs(static_cast<std::size_t>(obx_get_elf_phdr_upper_bound(abx)) /
                                         sizeof(Elf_Internal_Phdr));
    ASSERT_EQ(obx_get_elf_phdrs(abx, phdrs.data()), static_cast<int>(phdrs.size()));
    ASSERT_EQ(headers.size(), 2 * phdrs.size());
    for (std::size_t i = 0; i < phdrs.size(); ++i) {
      std::string &line = headers[2 * i];
      if (std::size_t at = line.find(" UNKNOWN "); at != std::string::npos) {
        char type[16];
        std::snprintf(type, sizeof type, "0x%lx", static_cast<unsigned long>(phdrs[i].p_type));
        line = type + line.substr(at + 8);
      }
      if (std::size_t at = line.find("2**64"); at != std::string::npos && phdrs[i].p_align == 0)
        line.replace(at, 5, "2**0");
    }
    EXPECT_EQ(block(got, "Program Header:"), headers);

    std::vector<std::string> want_dynamic = block(want, "Dynamic Section:");
    std::vector<std::string> got_dynamic = block(got, "Dynamic Section:");
    EXPECT_EQ(obx_get_section_by_name(abx, ".dynamic") != nullptr, !want_dynamic.empty());
    ASSERT_EQ(got_dynamic.size(), want_dynamic.size());
    for (std::size_t i = 0; i < got_dynamic.size(); ++i) {
      std::vector<std::string> g = words(got_dynamic[i]);
      std::vector<std::string> w = words(want_dynamic[i]);
      ASSERT_EQ(g.size(), 2u) << got_dynamic[i];
      ASSERT_EQ(w.size(), 2u) << want_dynamic[i];
      EXPECT_EQ(got_dynamic[i].substr(0, 14), "  " + (g[0] + std::string(12, ' ')).substr(0, 12)) << got_dynamic[i];
      // The hash section of the zyx kind goes by its own name here.
      if (g[0] == "ZYX_HASH") {
        EXPECT_TRUE(w[0].size() > 5 && w[0].ends_with("_HASH")) << w[0];
      } else {
        EXPECT_EQ(g[0], w[0]);
      }
      if (w[1].starts_with("0x")) {
        EXPECT_EQ(std::stoul(g[1], nullptr, 16), std::stoul(w[1], nullptr, 16)) << g[0];
      } else {
        EXPECT_EQ(g[1], w[1]);
      }
    }
    EXPECT_EQ(block(got, "Version definitions:"), block(want, "Version definitions:"));
    EXPECT_EQ(block(got, "Version References:"), block(want, "Version References:"));
    obx_close(abx);
    abx = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfPrint, testing::Values("le", "be"));

// A version index whose definition has no name prints as index 0 does (and
// the definition as corrupt): one without auxiliary entries (VER_2's count
// patched to 0) and an empty slot (VER_2's index patched to 4, leaving slot
// 3, which "second" names, empty).
TEST_F(ElfPrint, VersionsWithoutANamePrintEmpty) {
  struct row {
    std::size_t offset;
    std::string bytes;
    const char *definition;
  };
  // VER_2 is the third definition, at 0x38: its index at 0x3c, count at 0x3e.
  for (const row &r : {row{0x3e, std::string("\0\0", 2), "3 0x00 0x005aa822 <corrupt>"},
                       row{0x3c, std::string("\4\0", 2), "4 0x00 0x005aa822 VER_2"}}) {
    SCOPED_TRACE(r.definition);
    std::string file = patched_section(dir, programs + "elf_fixture_le.versioned.so", ".gnu.version_d", r.offset, r.bytes);
    ASSERT_NO_FATAL_FAILURE(open(file));
    bool seen = false;
    for (asymbol *symbol : symbols(true))
      if (std::string(symbol->name) == "second" && (reinterpret_cast<elf_symbol_type *>(symbol)->version & 0x8000) == 0) {
        seen = true;
        EXPECT_EQ(reinterpret_cast<elf_symbol_type *>(symbol)->version, 3);
        EXPECT_NE(line_of(symbol).find("00000008" + std::string(13, ' ') + " second"), std::string::npos)
            << line_of(symbol);
      }
    EXPECT_TRUE(seen);
    std::vector<std::string> definitions =
        block(lines_of(printed([&](std::FILE *f) { _obx_elf_print_private_obx_data(abx, f); })), "Version definitions:");
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(definitions[2], r.definition);
    obx_close(abx);
    abx = nullptr;
  }
}

// A version-needs section whose count is 0 holds no need to print (found by
// the recognition fuzz target).
TEST_F(ElfPrint, ANeedsSectionOfNoEntriesPrintsNoReference) {
  ASSERT_NO_FATAL_FAILURE(open(programs + "elfrec/dynamic.elf"));
  ASSERT_NE(elf_tdata(abx)->dynverref_section, 0u);
  obx_boolean ok = FALSE;
  std::vector<std::string> lines = lines_of(printed([&](std::FILE *f) { ok = _obx_elf_print_private_obx_data(abx, f); }));
  EXPECT_TRUE(ok);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Version References:"), lines.end());
  EXPECT_TRUE(block(lines, "Version References:").empty());
}

}  // namespace
