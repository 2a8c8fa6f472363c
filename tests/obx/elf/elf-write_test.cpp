// ELF files written from scratch through the public calls, in both byte
// orders: relocatable objects that llvm-readelf-19 reads without a warning
// and ld.lld-19 links, and an executable that runs on the simulator.
#include "elf_writer.h"

using namespace elf_writing;

namespace {

class ElfWriter : public ElfWriting {
protected:
  // .text calls ext and f; .data holds ext's address and the local l.
  std::string write_object(const std::string &name) {
    std::string path = dir + "/" + name;
    writer w(path, target());
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xebfffffe, 0xebfffffe});
    asection *data = w.section(".data", data_flags, {0, 0});
    w.symbol("l", data, 4, OBX_SYM_LOCAL);
    asymbol *f = w.symbol("f", text, 0, OBX_SYM_GLOBAL | OBX_SYM_FUNCTION);
    asymbol *ext = w.symbol("ext", obx_und_section, 0, 0);
    w.relocate(text, {{4, {ext, OBX_RELOC_ARM_PCREL_CALL}}, {8, {f, OBX_RELOC_ARM_PCREL_CALL}}});
    w.relocate(data, {{0, {ext, OBX_RELOC_32}}, {4, {data->symbol, OBX_RELOC_32}}});
    EXPECT_TRUE(w.finish());
    return path;
  }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfWriter, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "big" : "little"; });

TEST_P(ElfWriter, RelocatableObjectHasItsSectionsSymbolsAndRelocations) {
  std::string path = write_object("o.o");
  readelf_listing l = listing(path);
  EXPECT_EQ(l.header.at("Type"), "REL");
  EXPECT_EQ(l.header.at("Machine"), "ARM");

  std::vector<std::string> names;
  for (const auto &row : l.sections)
    names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".rel.text", ".data", ".rel.data", ".shstrtab", ".symtab",
                                             ".strtab"}));
  const auto *rel_text = find(l, ".rel.text");
  ASSERT_NE(rel_text, nullptr);
  EXPECT_EQ(rel_text->type, "REL");
  EXPECT_EQ(rel_text->es, 8u);
  EXPECT_EQ(rel_text->lk, index_of(l, ".symtab"));
  EXPECT_EQ(rel_text->inf, index_of(l, ".text"));
  EXPECT_EQ(find(l, ".text")->off, 52u);

  // Null, the local, the section symbols, then the globals.
  const auto &syms = l.symbols.at(".symtab");
  ASSERT_EQ(syms.size(), 6u);
  EXPECT_EQ(syms[1].name, "l");
  EXPECT_EQ(syms[2].type, "SECTION");
  EXPECT_EQ(syms[3].type, "SECTION");
  EXPECT_EQ(syms[4].name, "f");
  EXPECT_EQ(syms[4].type, "FUNC");
  EXPECT_EQ(syms[4].bind, "GLOBAL");
  EXPECT_EQ(syms[5].name, "ext");
  EXPECT_EQ(syms[5].ndx, "UND");
  EXPECT_EQ(find(l, ".symtab")->inf, 4u);

  const auto &text_relocs = l.relocs.at(".rel.text");
  ASSERT_EQ(text_relocs.size(), 2u);
  EXPECT_EQ(text_relocs[0].offset, 4u);
  EXPECT_EQ(text_relocs[0].info, (5u << 8) | 28u);
  EXPECT_EQ(text_relocs[1].info, (4u << 8) | 28u);
  const auto &data_relocs = l.relocs.at(".rel.data");
  ASSERT_EQ(data_relocs.size(), 2u);
  EXPECT_EQ(data_relocs[1].info, (3u << 8) | 2u);
}

TEST_P(ElfWriter, RelocatableObjectLinksWithTheOracleLinker) {
  std::string path = write_object("o.o");
  std::string out = dir + "/linked";
  std::string errors;
  EXPECT_EQ(run("ld.lld-19 -m " + std::string(emulation()) + " --defsym ext=0x9000 -Ttext=0x8000 -e f -o " + out +
                    " " + path,
                &errors, dir + "/ld.err"),
            0)
      << errors;
  readelf_listing l = listing(out);
  EXPECT_EQ(l.header.at("Type"), "EXEC");
}

// A demand-paged executable with .text at 0x8074: its first PT_LOAD takes
// the file header and program headers, and the program runs.
TEST_P(ElfWriter, ExecutableAt0x8074RunsOnTheSimulator) {
  std::string path = dir + "/prog";
  {
    writer w(path, target(), OBX_FILE_EXECUTABLE | OBX_FILE_DEMAND_PAGED);
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8074);
    w.symbol("_start", text, 0, OBX_SYM_GLOBAL);
    ASSERT_TRUE(obx_set_start_address(w.abfd, 0x8074));
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abfd, nullptr));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  EXPECT_EQ(l.header.at("Type"), "EXEC");
  EXPECT_EQ(l.header.at("Entry point address"), "0x8074");
  ASSERT_EQ(l.segments.size(), 1u);
  EXPECT_EQ(l.segments[0].type, "LOAD");
  EXPECT_EQ(l.segments[0].off, 0u);
  EXPECT_EQ(l.segments[0].vaddr, 0x8000u);
  EXPECT_EQ(l.segments[0].filesz, 0x7cu);
  EXPECT_EQ(find(l, ".text")->off, 0x74u);
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + path), 42);
}

}  // namespace
