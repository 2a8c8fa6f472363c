// Writing COFF symbol tables and line numbers: what is written reads back in
// llvm-readobj-19 and through the COFF routines.
#include "coff_fixture.h"
#include "test_files.h"

#include <map>

using namespace obxlib;
using namespace coff_fixture;

namespace {

// llvm-readobj's symbol blocks of a file, in order.
std::vector<std::string> readobj_symbol_blocks(const std::string &path) {
  std::string command = "llvm-readobj-19 --symbols " + path;
  std::FILE *pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  if (pipe != nullptr)
    pclose(pipe);
  std::vector<std::string> blocks;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line == "  Symbol {")
      blocks.emplace_back();
    if (!blocks.empty() && line != "]")
      blocks.back() += line + "\n";
  }
  return blocks;
}

std::string block_name(const std::string &block) {
  const std::size_t at = block.find("Name: ") + 6;
  return block.substr(at, block.find('\n', at) - at);
}

class CoffWrite : public ScratchDir {
protected:
  // An output descriptor of the test vector on a file of the directory.
  obx *create(const std::string &name) {
    paths.push_back(write_file(name, ""));
    obx *abx = obx_openw(paths.back().c_str(), nullptr);
    if (abx == nullptr)
      return nullptr;
    abx->xvec = &coff_test::vector;
    if (!obx_set_format(abx, obx_object)) {
      obx_close(abx);
      return nullptr;
    }
    return abx;
  }
  std::vector<std::string> paths;
};

// The original's symbols written after a copy of its bytes up to its symbol
// table: llvm-readobj sees the same symbols and aux entries, in the order
// the renumbering chose, and so do the COFF routines.
TEST_F(CoffWrite, SymbolTableWrittenAfterACopyReadsBack) {
  const std::string original = fixture("data.obj");
  Descriptor in(original);
  ASSERT_NE(in.abx, nullptr);
  std::vector<asymbol *> symbols = in.symbols();
  ASSERT_FALSE(symbols.empty());
  std::vector<std::string> printed;
  for (asymbol *s : symbols)
    printed.push_back(print(in.abx, s, obx_print_symbol_all));
  for (asection *s = in.abx->sections; s != nullptr; s = s->next)
    s->output_section = s;

  obx *out = create("copy.obj");
  ASSERT_NE(out, nullptr);
  const std::string bytes = read_text(original);
  const file_ptr symptr = coff_data(in.abx)->sym_filepos;
  ASSERT_EQ(obx_bwrite(bytes.data(), static_cast<obx_size_type>(symptr), out), static_cast<obx_size_type>(symptr));
  ASSERT_TRUE(obx_set_symtab(out, symbols.data(), static_cast<unsigned>(symbols.size())));
  int first_undef = -1;
  ASSERT_TRUE(coff_renumber_symbols(out, &first_undef));
  EXPECT_EQ(first_undef, static_cast<int>(symbols.size()));  // the file has no undefined symbols
  coff_mangle_symbols(out);
  coff_data(out)->sym_filepos = symptr;
  ASSERT_TRUE(coff_write_symbols(out));
  EXPECT_EQ(coff_data(out)->raw_syment_count, coff_data(in.abx)->raw_syment_count);
  std::vector<std::string> order;
  for (unsigned i = 0; i < out->symcount; ++i)
    order.push_back(out->outsymbols[i]->name);
  ASSERT_TRUE(obx_close(out));

  // Locals and functions come first, then the other defined symbols.
  std::vector<std::string> expected_order;
  for (bool first_group : {true, false})
    for (asymbol *s : symbols)
      if (((s->flags & OBX_SYM_FUNCTION) != 0 || (s->flags & OBX_SYM_GLOBAL) == 0) == first_group)
        expected_order.push_back(s->name);
  EXPECT_EQ(order, expected_order);

  std::map<std::string, std::string> by_name;
  for (const std::string &block : readobj_symbol_blocks(original))
    by_name[block_name(block)] = block;
  ASSERT_EQ(by_name.size(), symbols.size());
  std::vector<std::string> expected_blocks;
  for (const std::string &name : order)
    expected_blocks.push_back(by_name[name]);
  EXPECT_EQ(readobj_symbol_blocks(paths.back()), expected_blocks);

  // The entry indices differ with the order; the rest of each line is the same.
  Descriptor back(paths.back());
  ASSERT_NE(back.abx, nullptr);
  std::vector<asymbol *> read_back = back.symbols();
  ASSERT_EQ(read_back.size(), symbols.size());
  for (std::size_t i = 0; i < read_back.size(); ++i) {
    EXPECT_EQ(read_back[i]->name, order[i]);
    std::size_t was = 0;
    while (symbols[was]->name != order[i])
      ++was;
    EXPECT_EQ(print(back.abx, read_back[i], obx_print_symbol_all).substr(5), printed[was].substr(5));
  }
}

// Long names go to the string table after the long section names, and the
// size word counts itself; with names forced there, short ones go too.
TEST_F(CoffWrite, LongNamesGoToTheStringTable) {
  obx_coff_backend_data forced_backend = coff_test::backend;
  forced_backend._obx_coff_force_symnames_in_strings = TRUE;
  obx_target forced_vector = coff_test::vector;
  forced_vector.backend_data = &forced_backend;
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    obx *out = create(forced ? "forced.obj" : "names.obj");
    ASSERT_NE(out, nullptr);
    if (forced)
      out->xvec = &forced_vector;
    asection *text = obx_make_section(out, ".text.with_a_long_name");
    text->target_index = 1;
    text->output_section = text;
    asymbol *symbols[2];
    const char *names[] = {"short", "a_name_longer_than_eight"};
    for (int i = 0; i < 2; ++i) {
      symbols[i] = coff_make_empty_symbol(out);
      symbols[i]->name = names[i];
      symbols[i]->section = text;
      symbols[i]->flags = OBX_SYM_GLOBAL;
    }
    ASSERT_TRUE(obx_set_symtab(out, symbols, 2));
    int first_undef = 0;
    ASSERT_TRUE(coff_renumber_symbols(out, &first_undef));
    coff_data(out)->sym_filepos = 0;
    ASSERT_TRUE(coff_write_symbols(out));
    out->xvec = &coff_test::vector;
    ASSERT_TRUE(obx_close(out));

    const std::string written = read_text(paths.back());
    const std::string section_name = std::string(".text.with_a_long_name") + '\0';
    const std::string strings = section_name + (forced ? std::string("short") + '\0' : "") +
                                "a_name_longer_than_eight" + '\0';
    const std::size_t symbol_bytes = 2 * coff_test::SYMESZ;
    ASSERT_EQ(written.size(), symbol_bytes + 4 + strings.size());
    if (forced) {
      EXPECT_EQ(obx_getl32(written.data()), 0u);
      EXPECT_EQ(obx_getl32(written.data() + 4), 4u + section_name.size());
    } else {
      EXPECT_EQ(written.substr(0, 8), std::string("short\0\0\0", 8));
    }
    EXPECT_EQ(obx_getl32(written.data() + coff_test::SYMESZ), 0u);
    EXPECT_EQ(obx_getl32(written.data() + coff_test::SYMESZ + 4), 4u + strings.size() - 25);
    EXPECT_EQ(obx_getl32(written.data() + symbol_bytes), 4u + strings.size());
    EXPECT_EQ(written.substr(symbol_bytes + 4), strings);
    EXPECT_EQ(written[16], static_cast<char>(C_EXT));
  }
}

}  // namespace
