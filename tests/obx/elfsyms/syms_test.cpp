// The ELF symbol readers against llvm-readelf and llvm-nm: every symbol of
// the static and dynamic tables of ARM and generic objects, executables and
// shared libraries, in both byte orders.
#include "elfsyms.h"

#include "elf-versions.h"

#include <cstdio>
#include <map>

namespace elfsyms {
namespace {

struct file_case {
  std::string file;
  const char *vector;
  bool arm;
};

std::vector<file_case> all_files() {
  std::vector<file_case> files;
  for (const char *order : {"le", "be"}) {
    const char *vector = std::string(order) == "le" ? "elf32-littlearm" : "elf32-bigarm";
    for (const char *name : {"mixed.o", "plain.o", "mixed.elf", "emit.elf", "plain.elf", "libvers.so",
                             "uselib.elf", "relocs.o", "relocs.elf", "relocs_r.o"})
      files.push_back({std::string(order) + "_" + name, vector, true});
  }
  files.push_back({"i386_lib.o", "elf32-little", false});
  files.push_back({"i386_libvers.so", "elf32-little", false});
  files.push_back({"powerpc_lib.o", "elf32-big", false});
  files.push_back({"powerpc_libvers.so", "elf32-big", false});
  return files;
}

flagword expected_flags(const readelf_listing::symbol_row &row, bool dynamic) {
  flagword flags = dynamic ? OBX_SYM_DYNAMIC : 0;
  if (row.bind == "LOCAL")
    flags |= OBX_SYM_LOCAL;
  else if (row.bind == "GLOBAL" && row.ndx != "UND" && row.ndx != "COM")
    flags |= OBX_SYM_GLOBAL;
  else if (row.bind == "WEAK")
    flags |= OBX_SYM_WEAK;
  static const std::map<std::string, flagword> types = {
      {"OBJECT", OBX_SYM_OBJECT},
      {"COMMON", OBX_SYM_OBJECT},
      {"FUNC", OBX_SYM_FUNCTION},
      {"SECTION", OBX_SYM_SECTION | OBX_SYM_DEBUGGING},
      {"FILE", OBX_SYM_FILE | OBX_SYM_DEBUGGING},
      {"TLS", OBX_SYM_THREAD_LOCAL},
  };
  auto type = types.find(row.type);
  return flags | (type != types.end() ? type->second : 0);
}

void check_table(obx *abx, const readelf_listing &listing, const std::string &table, bool dynamic, bool arm,
                 const std::vector<unsigned> &versions) {
  SCOPED_TRACE(table);
  auto rows = listing.symbols.find(table);
  long count = 0;
  std::vector<asymbol *> syms = symbols(abx, dynamic, &count);
  if (rows == listing.symbols.end()) {
    if (dynamic) {
      EXPECT_EQ(count, -1);
    } else {
      EXPECT_EQ(count, 0);
    }
    return;
  }
  ASSERT_EQ(syms.size() + 1, rows->second.size());
  for (std::size_t i = 0; i < syms.size(); ++i) {
    const readelf_listing::symbol_row &row = rows->second[i + 1];
    const asymbol *sym = syms[i];
    SCOPED_TRACE(row.name);
    bool thumb = arm && row.type == "FUNC" && (row.value & 1) != 0;
    EXPECT_EQ(sym->name, dynamic ? unversioned(row.name) : row.name);
    if (row.ndx == "COM") {
      EXPECT_EQ(sym->value, row.size);
    } else {
      EXPECT_EQ(sym->value + sym->section->vma, row.value - (thumb ? 1 : 0));
    }
    if (row.ndx == "UND") {
      EXPECT_EQ(sym->section, obx_und_section);
    } else if (row.ndx == "ABS") {
      EXPECT_EQ(sym->section, obx_abs_section);
    } else if (row.ndx == "COM") {
      EXPECT_EQ(sym->section, obx_com_section);
    } else {
      EXPECT_EQ(sym->section->name, listing.sections.at(std::stoul(row.ndx)).name);
    }
    EXPECT_EQ(sym->flags, expected_flags(row, dynamic));
    unsigned type = ELF_ST_TYPE(elf_symbol(sym)->internal_elf_sym.st_info);
    EXPECT_EQ(type == STT_ARM_TFUNC, thumb);
    if (dynamic && !versions.empty()) {
      EXPECT_EQ(elf_symbol(sym)->version, versions.at(i + 1));
    }
  }
}

// Every symbol llvm-nm lists has its class letter and value.
void check_nm(obx *abx, const std::string &listing, bool dynamic) {
  SCOPED_TRACE(listing);
  std::vector<asymbol *> syms = symbols(abx, dynamic);
  for (const nm_row &row : nm_listing(listing)) {
    SCOPED_TRACE(row.name);
    const asymbol *found = nullptr;
    for (const asymbol *sym : syms)
      if (sym->name == (dynamic ? unversioned(row.name) : row.name))
        found = sym;
    ASSERT_NE(found, nullptr);
    symbol_info info;
    obx_get_symbol_info(abx, const_cast<asymbol *>(found), &info);
    EXPECT_EQ(info.type, row.letter);
    // llvm-nm lists Thumb functions at their even address, as the library holds them.
    if (row.has_value) {
      EXPECT_EQ(info.value, row.value);
    }
  }
}

TEST(ElfSymbols, EveryTableEntryMatchesTheListings) {
  for (const file_case &c : all_files()) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    descriptor abx = open_object(path);
    ASSERT_NE(abx, nullptr);
    EXPECT_STREQ(abx->xvec->name, c.vector);
    readelf_listing listing = readelf_listing::read(path + ".txt");
    check_table(abx.get(), listing, ".symtab", false, c.arm, {});
    check_table(abx.get(), listing, ".dynsym", true, c.arm, listed_versions(path + ".txt"));
    check_nm(abx.get(), path + ".nm", false);
    if (listing.symbols.count(".dynsym") != 0)
      check_nm(abx.get(), path + ".nmd", true);
  }
}

}  // namespace
}  // namespace elfsyms
