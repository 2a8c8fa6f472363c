// The ELF relocation readers against llvm-readelf: every section's static
// relocations and the dynamic relocations of ARM and generic files in both
// byte orders; and the words the engine makes of an object's relocations
// for ld.lld's placement.
#include "elfsyms.h"

#include "elf-sections.h"

namespace elfsyms {
namespace {

struct reloc_case {
  std::string file;
  bool arm;
};

std::vector<reloc_case> all_files() {
  std::vector<reloc_case> files;
  for (const char *order : {"le", "be"})
    for (const char *name : {"mixed.o", "plain.o", "emit.elf", "libvers.so", "uselib.elf", "relocs.o",
                             "relocs.elf", "relocs_r.o"})
      files.push_back({std::string(order) + "_" + name, true});
  for (const char *name : {"i386_lib.o", "i386_libvers.so", "powerpc_lib.o", "powerpc_libvers.so"})
    files.push_back({name, false});
  return files;
}

// One relocation against its listed row: address, kind, symbol and addend.
void check_reloc(obx *abx, const arelent *rel, const readelf_listing::reloc_row &row, obx_vma base,
                 const std::vector<readelf_listing::symbol_row> &symbols, bool arm, bool dynamic) {
  EXPECT_EQ(rel->address + base, row.offset);
  if (arm) {
    if (rel->howto != nullptr) {
      EXPECT_EQ(rel->howto->type, row.info & 0xff);
    }
  } else {
    ASSERT_NE(rel->howto, nullptr);
    EXPECT_STREQ(rel->howto->name, "UNKNOWN");
  }
  std::uint32_t index = row.info >> 8;
  const asymbol *sym = *rel->sym_ptr_ptr;
  if (index == 0) {
    EXPECT_EQ(sym, obx_abs_section->symbol);
  } else {
    const std::string &name = symbols.at(index).name;
    EXPECT_EQ(sym->name, dynamic ? unversioned(name) : name);
  }
  EXPECT_EQ(rel->addend, row.has_addend ? static_cast<obx_vma>(row.addend) : 0u);
  (void)abx;
}

TEST(ElfRelocations, EverySectionsTablesMatchTheListing) {
  for (const reloc_case &c : all_files()) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    descriptor abx = open_object(path);
    ASSERT_NE(abx, nullptr);
    readelf_listing listing = readelf_listing::read(path + ".txt");
    std::vector<asymbol *> syms = symbols(abx.get(), false);
    syms.push_back(nullptr);
    bool relative = (abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0;
    std::size_t tables = 0;
    for (asection *s = abx->sections; s != nullptr; s = s->next) {
      long bound = obx_get_reloc_upper_bound(abx.get(), s);
      ASSERT_GT(bound, 0);
      std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
      long count = obx_canonicalize_reloc(abx.get(), s, relocs.data(), syms.data());
      ASSERT_GE(count, 0);
      EXPECT_EQ(relocs.at(static_cast<std::size_t>(count)), nullptr);
      if (count == 0)
        continue;
      ++tables;
      std::string table = (s->use_rela_p ? ".rela" : ".rel") + std::string(s->name);
      SCOPED_TRACE(table);
      const auto &rows = listing.relocs.at(table);
      ASSERT_EQ(static_cast<std::size_t>(count), rows.size());
      for (long i = 0; i < count; ++i)
        check_reloc(abx.get(), relocs[i], rows[i], relative ? s->vma : 0, listing.symbols.at(".symtab"), c.arm,
                    false);
    }
    // Tables of sections and no dynamic tables: the static ones.
    std::size_t dynamic_tables = 0;
    for (const auto &[name, rows] : listing.relocs)
      if (name == ".rel.dyn" || name == ".rela.dyn" || name == ".rel.plt" || name == ".rela.plt")
        ++dynamic_tables;
    EXPECT_EQ(tables, listing.relocs.size() - dynamic_tables);
  }
}

TEST(ElfRelocations, DynamicRelocationsFollowTheSectionOrder) {
  for (const reloc_case &c : all_files()) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    descriptor abx = open_object(path);
    ASSERT_NE(abx, nullptr);
    readelf_listing listing = readelf_listing::read(path + ".txt");
    long bound = obx_get_dynamic_reloc_upper_bound(abx.get());
    if (listing.symbols.count(".dynsym") == 0) {
      EXPECT_EQ(bound, -1);
      EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
      continue;
    }
    std::vector<asymbol *> dynsyms = symbols(abx.get(), true);
    dynsyms.push_back(nullptr);
    ASSERT_GT(bound, 0);
    std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
    long count = obx_canonicalize_dynamic_reloc(abx.get(), relocs.data(), dynsyms.data());
    std::vector<readelf_listing::reloc_row> rows;
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      if (listing.relocs.count(s->name) != 0)
        for (const auto &row : listing.relocs.at(s->name))
          rows.push_back(row);
    ASSERT_EQ(static_cast<std::size_t>(count), rows.size());
    EXPECT_EQ(relocs.at(static_cast<std::size_t>(count)), nullptr);
    for (long i = 0; i < count; ++i)
      check_reloc(abx.get(), relocs[i], rows[i], 0, listing.symbols.at(".dynsym"), c.arm, true);
  }
}

// The final address of each symbol of the link, by name.
std::map<std::string, obx_vma> placed_symbols(obx *linked) {
  std::map<std::string, obx_vma> placed;
  for (asymbol *sym : symbols(linked, false))
    placed[sym->name] = sym->value + sym->section->vma;
  return placed;
}

// The object's .text, .data and .rodata relocated through the engine for
// the link's placement are the link's words: ABS32, REL32, PREL31 and ARM
// calls and jumps.
TEST(ElfRelocations, TheEngineGivesTheLinkedWords) {
  for (const char *order : {"le", "be"}) {
    SCOPED_TRACE(order);
    descriptor object = open_object(fixture(std::string(order) + "_relocs.o"));
    descriptor linked = open_object(fixture(std::string(order) + "_relocs.elf"));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(linked, nullptr);
    std::map<std::string, obx_vma> placed = placed_symbols(linked.get());
    // Each input section starts at its first symbol.
    std::map<std::string, obx_vma> section_at = {
        {".text", placed.at("caller")}, {".data", placed.at("table")}, {".rodata", placed.at("y")}};
    std::vector<asymbol *> syms = symbols(object.get(), false);
    syms.push_back(nullptr);
    asection *linked_text = obx_get_section_by_name(linked.get(), ".text");
    ASSERT_NE(linked_text, nullptr);
    for (const auto &[name, address] : section_at) {
      SCOPED_TRACE(name);
      asection *s = obx_get_section_by_name(object.get(), name.c_str());
      ASSERT_NE(s, nullptr);
      std::vector<obx_byte> words(s->size);
      ASSERT_TRUE(obx_get_section_contents(object.get(), s, words.data(), 0, s->size));
      std::vector<arelent *> relocs(static_cast<std::size_t>(obx_get_reloc_upper_bound(object.get(), s)) /
                                    sizeof(arelent *));
      long count = obx_canonicalize_reloc(object.get(), s, relocs.data(), syms.data());
      asection out{};
      out.vma = address;
      s->output_section = &out;
      s->output_offset = 0;
      for (long i = 0; i < count; ++i) {
        const asymbol *from = *relocs[i]->sym_ptr_ptr;
        asymbol target{};
        target.name = from->name;
        target.flags = OBX_SYM_GLOBAL;
        target.section = obx_abs_section;
        target.value = obx_is_und_section(from->section) ? placed.at(from->name)
                                                          : section_at.at(from->section->name) + from->value;
        asymbol *pointer = &target;
        arelent entry = *relocs[i];
        entry.sym_ptr_ptr = &pointer;
        ASSERT_NE(entry.howto, nullptr);
        EXPECT_EQ(obx_perform_relocation(object.get(), &entry, words.data(), s, nullptr, nullptr), obx_reloc_ok)
            << entry.howto->name;
      }
      s->output_section = nullptr;
      asection *target_section = nullptr;
      for (asection *t = linked->sections; t != nullptr; t = t->next)
        if (address >= t->vma && address + s->size <= t->vma + t->size)
          target_section = t;
      ASSERT_NE(target_section, nullptr);
      std::vector<obx_byte> expected(s->size);
      ASSERT_TRUE(obx_get_section_contents(linked.get(), target_section, expected.data(),
                                           static_cast<file_ptr>(address - target_section->vma), s->size));
      EXPECT_EQ(words, expected);
    }
  }
}

// For a relocatable link the engine moves each relocation by its section's
// place in the output and leaves the addend in place: ld.lld -r's
// relocations and words.
TEST(ElfRelocations, ARelocatableLinkMovesAddressesAndKeepsAddends) {
  for (const char *order : {"le", "be"}) {
    SCOPED_TRACE(order);
    descriptor object = open_object(fixture(std::string(order) + "_relocs.o"));
    descriptor output = open_object(fixture(std::string(order) + "_relocs_r.o"));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(output, nullptr);
    std::map<std::string, obx_vma> placed = placed_symbols(output.get());
    std::vector<asymbol *> syms = symbols(object.get(), false);
    syms.push_back(nullptr);
    std::vector<asymbol *> output_syms = symbols(output.get(), false);
    output_syms.push_back(nullptr);
    for (const auto &[name, first] : std::map<std::string, std::string>{
             {".text", "caller"}, {".data", "table"}, {".rodata", "y"}}) {
      SCOPED_TRACE(name);
      asection *s = obx_get_section_by_name(object.get(), name.c_str());
      asection *out = obx_get_section_by_name(output.get(), name.c_str());
      ASSERT_NE(s, nullptr);
      ASSERT_NE(out, nullptr);
      obx_vma offset = placed.at(first);
      std::vector<obx_byte> words(s->size);
      ASSERT_TRUE(obx_get_section_contents(object.get(), s, words.data(), 0, s->size));
      std::vector<arelent *> relocs(static_cast<std::size_t>(obx_get_reloc_upper_bound(object.get(), s)) /
                                    sizeof(arelent *));
      long count = obx_canonicalize_reloc(object.get(), s, relocs.data(), syms.data());
      std::vector<arelent *> linked(static_cast<std::size_t>(obx_get_reloc_upper_bound(output.get(), out)) /
                                    sizeof(arelent *));
      long linked_count = obx_canonicalize_reloc(output.get(), out, linked.data(), output_syms.data());
      s->output_section = out;
      s->output_offset = offset;
      long matched = 0;
      for (long i = 0; i < count; ++i) {
        arelent entry = *relocs[i];
        ASSERT_EQ(obx_perform_relocation(object.get(), &entry, words.data(), s, output.get(), nullptr),
                  obx_reloc_ok);
        for (long j = 0; j < linked_count; ++j)
          if (linked[j]->address == entry.address && linked[j]->howto == entry.howto &&
              std::string((*linked[j]->sym_ptr_ptr)->name) == (*entry.sym_ptr_ptr)->name &&
              linked[j]->addend == entry.addend)
            ++matched;
      }
      s->output_section = nullptr;
      s->output_offset = 0;
      EXPECT_EQ(matched, count);
      std::vector<obx_byte> expected(s->size);
      ASSERT_TRUE(obx_get_section_contents(output.get(), out, expected.data(), static_cast<file_ptr>(offset), s->size));
      EXPECT_EQ(words, expected);
    }
  }
}

}  // namespace
}  // namespace elfsyms
