// Crafted files and records: extended section indices, indices and name
// offsets past their tables, ARM RELA relocations, the bounds' pointer
// size, and the ARM symbol swaps and type hooks.
#include "elfsyms.h"

#include "elf-sections.h"

namespace elfsyms {
namespace {

// Reads a section's relocations into a vector cut to the number found. A failed read gives an
// empty vector, so callers notice it through the size. `syms` is changed: it ends up one longer,
// with a null at the end.
std::vector<arelent *> relocations(obx *abx, const char *section, std::vector<asymbol *> &syms) {
  asection *s = obx_get_section_by_name(abx, section);
  EXPECT_NE(s, nullptr);
  // The bound is in bytes and includes room for a terminating null pointer, hence the division and
  // the resize further down.
  std::vector<arelent *> relocs(static_cast<std::size_t>(obx_get_reloc_upper_bound(abx, s)) / sizeof(arelent *));
  // The null has to be added before data() is taken, since push_back may move the storage.
  syms.push_back(nullptr);
  long count = obx_canonicalize_reloc(abx, s, relocs.data(), syms.data());
  relocs.resize(count >= 0 ? static_cast<std::size_t>(count) : 0);
  return relocs;
}

TEST(ElfCrafted, AnEscapedIndexTakesItsExtendedWordAndOneBeyondTheTableFails) {
  descriptor abx = open_object(fixture("shndx.elf"));
  ASSERT_NE(abx, nullptr);
  Elf_Internal_Shdr *hdr = &elf_tdata(abx.get())->symtab_hdr;
  Elf_Internal_Sym isym;
  // Symbol 1 holds the escape value, and its real section number comes from the extended index
  // table.
  ASSERT_NE(obx_elf_get_elf_syms(abx.get(), hdr, 1, 1, &isym, nullptr, nullptr), nullptr);
  EXPECT_EQ(obx_section_from_elf_index(abx.get(), isym.st_shndx), obx_get_section_by_name(abx.get(), ".text"));
  testing::internal::CaptureStderr();
  // Symbol 2 has no word in that table, so reading it fails instead of yielding a made-up section.
  EXPECT_EQ(obx_elf_get_elf_syms(abx.get(), hdr, 1, 2, &isym, nullptr, nullptr), nullptr);
  long count = 0;
  // Reading the whole table meets the same symbol and fails as a whole, with a count of -1 and not
  // a shortened list.
  symbols(abx.get(), false, &count);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count, -1);
  EXPECT_NE(messages.find("symbol number 2 references nonexistent SHT_SYMTAB_SHNDX section"), std::string::npos);
}

TEST(ElfCrafted, ARunPastTheTableIsABadValue) {
  descriptor abx = open_object(fixture("le_mixed.o"));
  ASSERT_NE(abx, nullptr);
  Elf_Internal_Shdr *hdr = &elf_tdata(abx.get())->symtab_hdr;
  std::size_t count = hdr->sh_size / sizeof(Elf32_External_Sym);
  Elf_Internal_Sym isyms[2];
  // The last two symbols are the furthest run of two that fits. Starting one later would need
  // symbol number `count`, which does not exist.
  EXPECT_NE(obx_elf_get_elf_syms(abx.get(), hdr, 2, count - 2, isyms, nullptr, nullptr), nullptr);
  EXPECT_EQ(obx_elf_get_elf_syms(abx.get(), hdr, 2, count - 1, isyms, nullptr, nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  sym_sec_cache cache{};
  asection fallback{};
  // An index past the table gives null and not the fallback, so a caller can tell a bad index from
  // a symbol that has no section.
  EXPECT_EQ(obx_section_from_r_symndx(abx.get(), &cache, &fallback, count), nullptr);
  // Symbol 2 is .text's section symbol; the answer is then cached.
  asection *text = obx_get_section_by_name(abx.get(), ".text");
  EXPECT_EQ(obx_section_from_r_symndx(abx.get(), &cache, &fallback, 2), text);
  EXPECT_EQ(cache.aobx, abx.get());
  EXPECT_EQ(cache.indx[2], 2u);
  // The cache started out zeroed, so ~0 in an unused slot shows that the slots were reset when the
  // cache took on this descriptor. A zero left there would pass for a valid symbol index.
  EXPECT_EQ(cache.indx[3], ~0ul);
  // The file symbol has an absolute index: no section, so the one given.
  EXPECT_EQ(obx_section_from_r_symndx(abx.get(), &cache, &fallback, 1), &fallback);
}

TEST(ElfCrafted, NamesAndSymbolIndicesPastTheirTables) {
  descriptor abx = open_object(fixture("bad_indices.elf"));
  ASSERT_NE(abx, nullptr);
  testing::internal::CaptureStderr();
  std::vector<asymbol *> syms = symbols(abx.get(), false);
  std::vector<arelent *> relocs = relocations(abx.get(), ".data", syms);
  std::string messages = testing::internal::GetCapturedStderr();
  // Two symbols plus the null that relocations() appended.
  ASSERT_EQ(syms.size(), 3u);
  EXPECT_STREQ(syms[0]->name, "named");
  // A name offset past the string table is reported and gives an empty name; the symbol itself is
  // kept.
  EXPECT_STREQ(syms[1]->name, "");
  EXPECT_NE(messages.find("invalid string offset 4096"), std::string::npos);
  ASSERT_EQ(relocs.size(), 2u);
  EXPECT_EQ(*relocs[0]->sym_ptr_ptr, syms[0]);
  // A relocation with an impossible symbol index is tied to the absolute section's symbol, so its
  // symbol pointer can still be followed.
  EXPECT_EQ(*relocs[1]->sym_ptr_ptr, obx_abs_section->symbol);
  EXPECT_NE(messages.find("(.data): relocation 1 has invalid symbol index 50"), std::string::npos);
}

TEST(ElfCrafted, ArmRelaRelocationsTakeTheirKindsFromTheRelHook) {
  descriptor abx = open_object(fixture("arm_rela.elf"));
  ASSERT_NE(abx, nullptr);
  EXPECT_STREQ(abx->xvec->name, "elf32-bigarm");
  std::vector<asymbol *> syms = symbols(abx.get(), false);
  std::vector<arelent *> relocs = relocations(abx.get(), ".data", syms);
  ASSERT_EQ(relocs.size(), 3u);
  ASSERT_NE(relocs[0]->howto, nullptr);
  EXPECT_EQ(relocs[0]->howto->type, R_ARM_ABS32);
  EXPECT_EQ(relocs[0]->addend, 16u);
  ASSERT_NE(relocs[1]->howto, nullptr);
  EXPECT_EQ(relocs[1]->howto->type, R_ARM_REL32);
  // obx_vma is unsigned, so the negative addend has to be converted the same way before it is
  // compared.
  EXPECT_EQ(relocs[1]->addend, static_cast<obx_vma>(-8));
  // A relocation of unknown kind is still returned, with a null howto, so users of the list must
  // check for that.
  EXPECT_EQ(relocs[2]->howto, nullptr);
  for (const arelent *rel : relocs) {
    EXPECT_EQ(*rel->sym_ptr_ptr, syms[0]);
  }
}

// The bounds leave room for host pointers, however wide.
TEST(ElfCrafted, BoundsCountHostPointers) {
  descriptor abx = open_object(fixture("bad_indices.elf"));
  ASSERT_NE(abx, nullptr);
  // The three slots are two symbols and the terminating null; for .data they are two relocations
  // and the null. A file entry of 16 or 8 bytes must not be used as the slot size.
  EXPECT_EQ(obx_get_symtab_upper_bound(abx.get()), static_cast<long>(3 * sizeof(asymbol *)));
  asection *data = obx_get_section_by_name(abx.get(), ".data");
  EXPECT_EQ(obx_get_reloc_upper_bound(abx.get(), data), static_cast<long>(3 * sizeof(arelent *)));
  descriptor lib = open_object(fixture("le_libvers.so"));
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(obx_get_dynamic_symtab_upper_bound(lib.get()), static_cast<long>(5 * sizeof(asymbol *)));
  EXPECT_EQ(obx_get_dynamic_reloc_upper_bound(lib.get()), static_cast<long>(2 * sizeof(arelent *)));
}

// A symbol table said to lie beyond the file is not allocated for.
TEST(ElfCrafted, ATableBeyondTheFileFailsAsAShortRead) {
  descriptor abx = open_object(fixture("le_mixed.o"));
  ASSERT_NE(abx, nullptr);
  // Changes the parsed header in memory after the file was accepted. At 16 bytes a symbol, this
  // size would claim about 134 million entries, so the size has to be checked against the file
  // before anything is allocated.
  elf_tdata(abx.get())->symtab_hdr.sh_size = 0x7ffffff0;
  EXPECT_EQ(obx_get_symtab_upper_bound(abx.get()), -1);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  std::vector<asymbol *> table(4);
  EXPECT_EQ(obx_canonicalize_symtab(abx.get(), table.data()), -1);
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
}

TEST(ElfCrafted, ThumbFunctionsSwapToTheirOwnTypeAndBack) {
  // A bare descriptor with just a vector is enough, because the swap functions work on memory and
  // need the vector for the byte order. It is deleted by hand at the end.
  obx *abx = _obx_new_obx();
  abx->xvec = &obx_elf32_littlearm_vec;
  struct row {
    unsigned info;
    unsigned shndx;
    obx_vma value, held_value, written_value;
    unsigned held_type, written_type;
  };
  // In the first row, bit 0 of 0x8001 marks a Thumb function: reading clears it to 0x8000 and
  // changes the type, and writing restores both. The even function and the object pass through
  // unchanged, so an odd address has this meaning for functions and not for data.
  const row rows[] = {
      {ELF_ST_INFO(STB_GLOBAL, STT_FUNC), 1, 0x8001, 0x8000, 0x8001, STT_ARM_TFUNC, STT_FUNC},
      {ELF_ST_INFO(STB_LOCAL, STT_FUNC), 1, 0x8000, 0x8000, 0x8000, STT_FUNC, STT_FUNC},
      {ELF_ST_INFO(STB_GLOBAL, STT_OBJECT), 1, 0x8001, 0x8001, 0x8001, STT_OBJECT, STT_OBJECT},
  };
  for (const row &r : rows) {
    Elf_Internal_Sym in{};
    in.st_info = static_cast<unsigned char>(r.info);
    in.st_value = r.value;
    in.st_shndx = r.shndx;
    Elf32_External_Sym raw;
    // The generic swaps prepare the input and inspect the output, so an error shared by the two
    // ARM swaps could not cancel itself out.
    obx_elf32_swap_symbol_out(abx, &in, &raw, nullptr);
    Elf_Internal_Sym held{};
    ASSERT_TRUE(elf32_arm_swap_symbol_in(abx, &raw, nullptr, &held));
    EXPECT_EQ(ELF_ST_TYPE(held.st_info), r.held_type);
    EXPECT_EQ(ELF_ST_BIND(held.st_info), ELF_ST_BIND(r.info));
    EXPECT_EQ(held.st_value, r.held_value);
    Elf32_External_Sym written;
    elf32_arm_swap_symbol_out(abx, &held, &written, nullptr);
    Elf_Internal_Sym back{};
    ASSERT_TRUE(obx_elf32_swap_symbol_in(abx, &written, nullptr, &back));
    EXPECT_EQ(ELF_ST_TYPE(back.st_info), r.written_type);
    EXPECT_EQ(back.st_value, r.written_value);
  }
  // An undefined Thumb function is written unchanged.
  Elf_Internal_Sym undefined{};
  // st_shndx stays 0, the undefined index, so neither the type is turned back into a plain
  // function nor bit 0 set in the value.
  undefined.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_GLOBAL, STT_ARM_TFUNC));
  undefined.st_value = 0x100;
  Elf32_External_Sym raw;
  elf32_arm_swap_symbol_out(abx, &undefined, &raw, nullptr);
  Elf_Internal_Sym back{};
  ASSERT_TRUE(obx_elf32_swap_symbol_in(abx, &raw, nullptr, &back));
  EXPECT_EQ(ELF_ST_TYPE(back.st_info), STT_ARM_TFUNC);
  EXPECT_EQ(back.st_value, 0x100u);
  _obx_delete_obx(abx);
}

TEST(ElfCrafted, ArmSymbolTypes) {
  Elf_Internal_Sym sym{};
  struct row {
    unsigned elf_type;
    int given, expected;
  };
  // STT_ARM_TFUNC replaces the type given. STT_ARM_16BIT does so too, except where the given type
  // is object or TLS, which is kept. For an ordinary symbol type the given one comes back.
  for (row r : {row{STT_ARM_TFUNC, STT_NOTYPE, STT_ARM_TFUNC}, row{STT_ARM_16BIT, STT_NOTYPE, STT_ARM_16BIT},
                row{STT_ARM_16BIT, STT_OBJECT, STT_OBJECT}, row{STT_ARM_16BIT, STT_TLS, STT_TLS},
                row{STT_FUNC, STT_FUNC, STT_FUNC}}) {
    sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_GLOBAL, r.elf_type));
    EXPECT_EQ(elf32_arm_get_symbol_type(&sym, r.given), r.expected);
  }
  EXPECT_TRUE(elf32_arm_is_function_type(STT_FUNC));
  EXPECT_TRUE(elf32_arm_is_function_type(STT_ARM_TFUNC));
  EXPECT_FALSE(elf32_arm_is_function_type(STT_OBJECT));
  // The default class is normal, and it is given even for a null relocation.
  EXPECT_EQ(_obx_elf_reloc_type_class(nullptr), reloc_class_normal);
}

TEST(ElfCrafted, ALoadableExceptionIndexAsksForOneProgramHeader) {
  struct row {
    const char *file;
    int headers;
  };
  // The relocatable le_mixed.o asks for a header as well, so the answer follows from the exception
  // index section and not from the file being linked.
  for (row r : {row{"le_mixed.elf", 1}, row{"be_mixed.elf", 1}, row{"le_plain.elf", 0}, row{"be_plain.elf", 0}, row{"le_mixed.o", 1}, row{"le_plain.o", 0}}) {
    descriptor abx = open_object(fixture(r.file));
    ASSERT_NE(abx, nullptr);
    EXPECT_EQ(get_elf_backend_data(abx.get())->elf_backend_additional_program_headers(abx.get(), nullptr),
              r.headers)
        << r.file;
  }
}

TEST(ElfCrafted, EmptySymbolsBelongToTheirDescriptor) {
  descriptor abx = open_object(fixture("le_mixed.o"));
  ASSERT_NE(abx, nullptr);
  asymbol *sym = obx_make_empty_symbol(abx.get());
  ASSERT_NE(sym, nullptr);
  // The symbol is tied to the descriptor that made it, so the test does not free it.
  EXPECT_EQ(sym->the_obx, abx.get());
  // elf_symbol goes from the generic symbol to the ELF one around it, whose extra fields must
  // start at zero.
  EXPECT_EQ(elf_symbol(sym)->version, 0u);
  EXPECT_EQ(elf_symbol(sym)->internal_elf_sym.st_value, 0u);
}

// Outside merged, stabs and exception-frame sections a local symbol's value
// is its place in the output and offsets are unchanged.
TEST(ElfCrafted, LocalSymbolValuesOutsideEditedSections) {
  descriptor abx = open_object(fixture("le_mixed.o"));
  ASSERT_NE(abx, nullptr);
  asection *text = obx_get_section_by_name(abx.get(), ".text");
  ASSERT_NE(text, nullptr);
  asection out{};
  out.vma = 0x1000;
  text->output_section = &out;
  text->output_offset = 0x20;
  Elf_Internal_Sym sym{};
  sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_LOCAL, STT_SECTION));
  sym.st_value = 4;
  Elf_Internal_Rela rel{};
  rel.r_addend = 8;
  // Passed by address, because the function may point it at another section; here it has to come
  // back as .text.
  asection *section = text;
  // Output address 0x1000, plus the section's offset 0x20, plus the symbol's value 4.
  EXPECT_EQ(_obx_elf_rela_local_sym(abx.get(), &sym, &section, &rel), 0x1024u);
  EXPECT_EQ(rel.r_addend, 8u);
  EXPECT_EQ(section, text);
  // This variant stays within the section: value 4 plus addend 8, without any output address.
  EXPECT_EQ(_obx_elf_rel_local_sym(abx.get(), &sym, &section, 8), 12u);
  EXPECT_EQ(_obx_elf_section_offset(abx.get(), nullptr, text, 0x30), 0x30u);
  // `out` lives on the stack and is destroyed before the descriptor closes, so the section must
  // not be left pointing to it.
  text->output_section = nullptr;
  text->output_offset = 0;
}

}  // namespace
}  // namespace elfsyms
