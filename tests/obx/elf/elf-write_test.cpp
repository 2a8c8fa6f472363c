// ELF files written from scratch through the public calls, in both byte
// orders: relocatable objects that llvm-readelf-19 reads without a warning
// and ld.lld-19 links, and an executable that runs on the simulator.
#include "../test_files.h"
#include "elf-obx.h"
#include "listing.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>

using namespace obxlib;

namespace {

// A descriptor being written, with helpers for its sections, symbols and
// relocations.  Contents are kept until they are set.
struct writer {
  obx *abfd = nullptr;
  std::vector<asymbol *> symbols;
  std::vector<std::vector<obx_byte>> buffers;

  writer(const std::string &path, const char *target, flagword file_flags = 0) {
    abfd = obx_openw(path.c_str(), target);
    EXPECT_NE(abfd, nullptr);
    EXPECT_TRUE(obx_set_format(abfd, obx_object));
    EXPECT_TRUE(obx_set_arch_mach(abfd, obx_arch_arm, 0));
    if (file_flags != 0) {
      EXPECT_TRUE(obx_set_file_flags(abfd, file_flags));
    }
  }

  asection *section(const char *name, flagword flags, const std::vector<std::uint32_t> &words, obx_vma vma = 0,
                    unsigned int power = 2) {
    asection *s = obx_make_section_with_flags(abfd, name, flags);
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(obx_set_section_size(abfd, s, static_cast<obx_size_type>(words.size() * 4)));
    s->vma = s->lma = vma;
    s->alignment_power = power;
    std::vector<obx_byte> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
      obx_put_32(abfd, words[i], bytes.data() + 4 * i);
    buffers.push_back(bytes);
    s->userdata = reinterpret_cast<void *>(buffers.size());
    return s;
  }

  asymbol *symbol(const char *name, asection *s, obx_vma value, flagword flags) {
    asymbol *sym = obx_make_empty_symbol(abfd);
    sym->name = name;
    sym->section = s;
    sym->value = value;
    sym->flags = flags;
    symbols.push_back(sym);
    return sym;
  }

  void relocate(asection *s, std::vector<std::pair<obx_size_type, std::pair<asymbol *, obx_reloc_code_real_type>>> list) {
    auto **relocs = static_cast<arelent **>(obx_alloc(abfd, static_cast<obx_size_type>(list.size() * sizeof(arelent *))));
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto *r = static_cast<arelent *>(obx_zalloc(abfd, sizeof(arelent)));
      r->address = list[i].first;
      auto **slot = static_cast<asymbol **>(obx_alloc(abfd, sizeof(asymbol *)));
      *slot = list[i].second.first;
      r->sym_ptr_ptr = slot;
      r->howto = obx_reloc_type_lookup(abfd, list[i].second.second);
      EXPECT_NE(r->howto, nullptr);
      relocs[i] = r;
    }
    s->flags |= OBX_SECT_HAS_RELOCS;
    obx_set_reloc(abfd, s, relocs, static_cast<unsigned int>(list.size()));
  }

  // Symbols, then every section's contents; answers whether all of it and
  // the close succeeded.
  bool finish() {
    symbols.push_back(nullptr);
    if (symbols.size() > 1 && !obx_set_symtab(abfd, symbols.data(), static_cast<unsigned int>(symbols.size() - 1)))
      return false;
    bool ok = true;
    for (asection *s = abfd->sections; s != nullptr && ok; s = s->next) {
      auto n = reinterpret_cast<std::size_t>(s->userdata);
      if (n != 0 && (s->flags & OBX_SECT_HAS_CONTENTS) != 0 && s->size != 0)
        ok = obx_set_section_contents(abfd, s, buffers[n - 1].data(), 0, s->size);
    }
    bool closed = obx_close(abfd);
    abfd = nullptr;
    return ok && closed;
  }
  ~writer() {
    if (abfd != nullptr)
      obx_close(abfd);
  }
};

constexpr flagword code_flags =
    OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_CODE | OBX_SECT_READ_ONLY;
constexpr flagword data_flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_DATA;

// Runs a command; answers its exit status, its standard error in *errors.
int run(const std::string &command, std::string *errors = nullptr, const std::string &error_file = "") {
  std::string redirected = command;
  if (errors != nullptr)
    redirected += " 2> " + error_file;
  int status = std::system(redirected.c_str());
  if (errors != nullptr) {
    std::ifstream in(error_file);
    *errors = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ElfWriter : public ScratchDir, public testing::WithParamInterface<bool> {
protected:
  bool big() const { return GetParam(); }
  const char *target() const { return big() ? "elf32-bigarm" : "elf32-littlearm"; }
  const char *emulation() const { return big() ? "armelfb" : "armelf"; }

  // llvm-readelf-19's listing of a file, which must come without a warning.
  readelf_listing listing(const std::string &path) {
    std::string errors;
    EXPECT_EQ(run("llvm-readelf-19 -W -h -l -S -s -r -d " + path + " > " + path + ".txt", &errors, path + ".err"), 0);
    EXPECT_EQ(errors, "") << path;
    return readelf_listing::read(path + ".txt");
  }
  static const readelf_listing::section_row *find(const readelf_listing &l, const std::string &name) {
    for (const auto &row : l.sections)
      if (row.name == name)
        return &row;
    return nullptr;
  }
  static std::size_t index_of(const readelf_listing &l, const std::string &name) {
    for (std::size_t i = 0; i < l.sections.size(); ++i)
      if (l.sections[i].name == name)
        return i;
    return ~std::size_t{0};
  }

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
