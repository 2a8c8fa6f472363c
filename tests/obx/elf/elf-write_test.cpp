// ELF files written from scratch through the public calls, in both byte
// orders: relocatable objects that llvm-readelf-19 reads without a warning
// and ld.lld-19 links, and an executable that runs on the simulator.
#include "elf_writer.h"

using namespace elf_writing;

namespace {

// Fixture for the writer tests. The bool parameter picks the byte order, and write_object builds
// the one relocatable object that the listing test and the linker test share, so a change to its
// words, symbols or relocations must be matched in the indexes and offsets both expect.
class ElfWriter : public ElfWriting {
protected:
  // .text calls ext and f; .data holds ext's address and the local l.
  std::string write_object(const std::string &name) {
    std::string path = dir + "/" + name;
    writer w(path, target());
    // The two 0xebfffffe words are branch-and-link instructions at offsets 4 and 8. These
    // relocations carry no addend field, so the addend sits in the instruction: 0xfffffe is -2
    // words, or -8 bytes, which makes up for the ARM pc reading 8 bytes ahead.
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xebfffffe, 0xebfffffe});
    asection *data = w.section(".data", data_flags, {0, 0});
    // The local is created first, yet in the written table the section symbols follow it and the
    // globals come last. The listing test depends on that reordering.
    w.symbol("l", data, 4, OBX_SYM_LOCAL);
    asymbol *f = w.symbol("f", text, 0, OBX_SYM_GLOBAL | OBX_SYM_FUNCTION);
    asymbol *ext = w.symbol("ext", obx_und_section, 0, 0);
    w.relocate(text, {{4, {ext, OBX_RELOC_ARM_PCREL_CALL}}, {8, {f, OBX_RELOC_ARM_PCREL_CALL}}});
    // The second entry goes against the section symbol of .data instead of a named symbol, which
    // is what puts index 3 into the listing test's last check.
    w.relocate(data, {{0, {ext, OBX_RELOC_32}}, {4, {data->symbol, OBX_RELOC_32}}});
    EXPECT_TRUE(w.finish());
    return path;
  }
};

// Runs each ElfWriter test twice, with false named "little" and true named "big", so an expected
// value that depends on byte order has to ask big() or target().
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
  // The empty name is the null section at index 0. Each relocation section directly follows the
  // section it applies to, and the name, symbol and string tables close the list.
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".rel.text", ".data", ".rel.data", ".shstrtab", ".symtab",
                                             ".strtab"}));
  const auto *rel_text = find(l, ".rel.text");
  ASSERT_NE(rel_text, nullptr);
  EXPECT_EQ(rel_text->type, "REL");
  // An ELF32 REL entry is two 4-byte words, offset and info. sh_link names the symbol table its
  // indexes refer to, and sh_info the section being relocated.
  EXPECT_EQ(rel_text->es, 8u);
  EXPECT_EQ(rel_text->lk, index_of(l, ".symtab"));
  EXPECT_EQ(rel_text->inf, index_of(l, ".text"));
  // 52 bytes is the size of the ELF32 file header. With no program headers in a relocatable
  // object, the first section's contents start right behind it.
  EXPECT_EQ(find(l, ".text")->off, 52u);

  // Null, the local, the section symbols, then the globals.
  const auto &syms = l.symbols.at(".symtab");
  // The size is asserted before the indexing below, so a short table ends the test instead of
  // reading past its end.
  ASSERT_EQ(syms.size(), 6u);
  EXPECT_EQ(syms[1].name, "l");
  EXPECT_EQ(syms[2].type, "SECTION");
  EXPECT_EQ(syms[3].type, "SECTION");
  EXPECT_EQ(syms[4].name, "f");
  EXPECT_EQ(syms[4].type, "FUNC");
  EXPECT_EQ(syms[4].bind, "GLOBAL");
  EXPECT_EQ(syms[5].name, "ext");
  EXPECT_EQ(syms[5].ndx, "UND");
  // sh_info of a symbol table is one past the last local symbol. Entries 0 to 3 (null, l and two
  // section symbols) are local, so the first global, f, has index 4.
  EXPECT_EQ(find(l, ".symtab")->inf, 4u);

  const auto &text_relocs = l.relocs.at(".rel.text");
  ASSERT_EQ(text_relocs.size(), 2u);
  EXPECT_EQ(text_relocs[0].offset, 4u);
  // The info word holds the symbol index above the low 8 bits and the relocation type in them.
  // Index 5 is ext and index 4 is f; both calls take type 28.
  EXPECT_EQ(text_relocs[0].info, (5u << 8) | 28u);
  EXPECT_EQ(text_relocs[1].info, (4u << 8) | 28u);
  const auto &data_relocs = l.relocs.at(".rel.data");
  ASSERT_EQ(data_relocs.size(), 2u);
  // Index 3 is the second section symbol, that of .data, and type 2 is the absolute 32-bit
  // relocation.
  EXPECT_EQ(data_relocs[1].info, (3u << 8) | 2u);
}

TEST_P(ElfWriter, RelocatableObjectLinksWithTheOracleLinker) {
  std::string path = write_object("o.o");
  std::string out = dir + "/linked";
  std::string errors;
  // The object leaves ext undefined, so --defsym gives it an address. 0x9000 is word aligned and
  // about 4 KiB from .text at 0x8000, well within reach of a branch. f serves as the entry point
  // because the object has no _start.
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
    // The inner block ends the writer's lifetime before the file is listed and run.
    writer w(path, target(), OBX_FILE_EXECUTABLE | OBX_FILE_DEMAND_PAGED);
    // The first word loads 0x2a, which is 42, into r0, and the second is a software interrupt that
    // ends the program. The 42 expected from the run at the end of the test is this value.
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8074);
    w.symbol("_start", text, 0, OBX_SYM_GLOBAL);
    ASSERT_TRUE(obx_set_start_address(w.abx, 0x8074));
    // The segment map is built once the section has its address and before finish writes the file,
    // since the program headers are made from it.
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  EXPECT_EQ(l.header.at("Type"), "EXEC");
  EXPECT_EQ(l.header.at("Entry point address"), "0x8074");
  ASSERT_EQ(l.segments.size(), 1u);
  EXPECT_EQ(l.segments[0].type, "LOAD");
  // File offset and address must agree modulo the page size: 0x8074 modulo 0x8000 is 0x74, so
  // .text lies at offset 0x74. The segment starts at offset 0 and address 0x8000, and its file
  // size is 0x74 plus the 8 bytes of code, 0x7c. The file header and one program header need 52 +
  // 32 = 84 bytes, which fit in front of .text.
  EXPECT_EQ(l.segments[0].off, 0u);
  EXPECT_EQ(l.segments[0].vaddr, 0x8000u);
  EXPECT_EQ(l.segments[0].filesz, 0x7cu);
  EXPECT_EQ(find(l, ".text")->off, 0x74u);
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + path), 42);
}

}  // namespace

namespace {

using namespace elf_writing;

TEST_P(ElfWriter, CommonsTakeAnAlignmentAndThumbFunctionsBitZero) {
  std::string path = dir + "/syms.o";
  {
    writer w(path, target());
    asection *text = w.section(".text", code_flags, {0x46c04770});
    struct common_row {
      const char *name;
      obx_vma size;
    };
    const common_row commons[] = {{"c100", 100}, {"c6", 6}, {"c0", 0}};
    // A common symbol carries its size in the value field while it is in the common section. The
    // writer moves that number to st_size and puts an alignment into st_value.
    for (const common_row &c : commons)
      w.symbol(c.name, obx_com_section, c.size, OBX_SYM_GLOBAL);
    asymbol *thumb = w.symbol("t", text, 2, OBX_SYM_GLOBAL | OBX_SYM_FUNCTION);
    // The Thumb mark lives in the ELF part of the symbol, which the generic flags cannot express,
    // so it is set through the cast. The written symbol becomes a plain FUNC with bit zero of its
    // value set: 2 turns into 3.
    reinterpret_cast<elf_symbol_type *>(thumb)->internal_elf_sym.st_info = ELF_ST_INFO(STB_GLOBAL, STT_ARM_TFUNC);
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  struct expected_row {
    const char *name;
    std::uint32_t value, size;
    const char *type, *ndx;
  };
  // The alignment is a power of two no larger than the size, and 16 at most in these rows: 6 gives
  // 4, 100 gives 16 and not 64, and size 0 still gives 1.
  const expected_row rows[] = {
      {"c100", 16, 100, "OBJECT", "COM"}, {"c6", 4, 6, "OBJECT", "COM"}, {"c0", 1, 0, "OBJECT", "COM"},
      {"t", 3, 0, "FUNC", "1"},
  };
  for (const expected_row &row : rows) {
    auto it = std::find_if(l.symbols.at(".symtab").begin(), l.symbols.at(".symtab").end(),
                           [&](const readelf_listing::symbol_row &s) { return s.name == row.name; });
    ASSERT_NE(it, l.symbols.at(".symtab").end()) << row.name;
    EXPECT_EQ(it->value, row.value) << row.name;
    EXPECT_EQ(it->size, row.size) << row.name;
    EXPECT_EQ(it->ndx, row.ndx) << row.name;
    // The type is compared for the function alone. For the commons "OBJECT" only marks the row to
    // be skipped.
    if (std::strcmp(row.type, "OBJECT") != 0) {
      EXPECT_EQ(it->type, row.type) << row.name;
    }
  }
}

TEST_P(ElfWriter, ExceptionIndexSectionsAreTypedAndLinkOrdered) {
  std::string path = dir + "/exidx.o";
  {
    writer w(path, target());
    asection *text = w.section(".text.f", code_flags, {0xe12fff1e});
    // Two names that must be recognised as exception index sections, one plain and one in
    // link-once form, and a table section that shares the .ARM.ex prefix but must stay PROGBITS.
    const char *names[] = {".ARM.exidx.text.f", ".zyx.linkonce.armexidx.g", ".ARM.extab"};
    for (const char *name : names) {
      asection *s = w.section(name, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY,
                              {0, 1});
      // All three sections get the same link, so the checks below show that the type decides
      // whether it reaches sh_link: the index section points to .text.f, while .ARM.extab keeps 0.
      elf_linked_to_section(s) = text;
    }
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  EXPECT_EQ(find(l, ".ARM.exidx.text.f")->type, "ARM_EXIDX");
  EXPECT_EQ(find(l, ".ARM.exidx.text.f")->lk, index_of(l, ".text.f"));
  EXPECT_EQ(find(l, ".zyx.linkonce.armexidx.g")->type, "ARM_EXIDX");
  EXPECT_EQ(find(l, ".ARM.extab")->type, "PROGBITS");
  EXPECT_EQ(find(l, ".ARM.extab")->lk, 0u);
}

// A group's words: the flag, then its members from the last to the first.
// A member list that does not fill the words fails the write.
TEST_P(ElfWriter, GroupContentsFillTheirWordsExactly) {
  struct row {
    const char *what;
    unsigned int words;
    bool ok;
  };
  // Two members and the flag word need exactly 3 words. With 2 the second member has no room, and
  // with 4 one word would stay unfilled.
  const row rows[] = {{"exact", 3, true}, {"too many members", 2, false}, {"words left over", 4, false}};
  for (const row &r : rows) {
    std::string path = dir + "/group.o";
    writer w(path, target());
    asection *group = w.section(".group", OBX_SECT_GROUP | OBX_SECT_LINK_ONCE | OBX_SECT_HAS_CONTENTS, std::vector<std::uint32_t>(r.words));
    // The assembler's own contents, which the writer fills.
    group->userdata = nullptr;
    group->contents = static_cast<obx_byte *>(obx_zalloc(w.abx, group->size));
    asection *a = w.section(".text.a", code_flags, {1});
    asection *b = w.section(".text.b", code_flags, {2});
    asymbol *signature = w.symbol("sig", a, 0, OBX_SYM_GLOBAL);
    elf_group_id(group) = signature;
    // The members form a ring entered through the group section: group to a, a to b, b back to a.
    // Following it from the group must lead back to the first member, or the walk would not end.
    elf_next_in_group(group) = a;
    elf_next_in_group(a) = b;
    elf_next_in_group(b) = a;
    elf_group_name(a) = elf_group_name(b) = "sig";
    // Cleared so that the error checked after a failed finish comes from this row and not from an
    // earlier call.
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(w.finish(), r.ok) << r.what;
    if (!r.ok) {
      EXPECT_EQ(obx_get_error(), obx_error_bad_value) << r.what;
      continue;
    }
    readelf_listing l = listing(path);
    std::vector<std::uint8_t> bytes = readelf_listing::bytes(path);
    const auto *g = find(l, ".group");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, "GROUP");
    // Reads the i-th word of the group from the raw file in the file's own byte order. The top
    // byte is widened to unsigned first, because shifting a value of 0x80 or more by 24 would not
    // fit in an int.
    auto word = [&](std::size_t i) {
      const std::uint8_t *p = bytes.data() + g->off + 4 * i;
      return big() ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    };
    EXPECT_EQ(word(0), GRP_COMDAT);
    // The ring runs a then b, and the words hold section indexes in the opposite order, so b comes
    // first.
    EXPECT_EQ(word(1), index_of(l, ".text.b"));
    EXPECT_EQ(word(2), index_of(l, ".text.a"));
    EXPECT_EQ(find(l, ".text.a")->lk, 0u);
    EXPECT_EQ(g->lk, index_of(l, ".symtab"));
  }
}

TEST_P(ElfWriter, RelocationAgainstAStrippedSymbolIsRefused) {
  std::string path = dir + "/stripped.o";
  writer w(path, target());
  asection *data = w.section(".data", data_flags, {0});
  // Made directly on the descriptor and not through w.symbol, so it is missing from the symbol
  // table being written while the relocation still refers to it.
  asymbol *gone = obx_make_empty_symbol(w.abx);
  gone->name = "gone";
  gone->section = obx_und_section;
  w.symbol("kept", data, 0, OBX_SYM_GLOBAL);
  w.relocate(data, {{0, {gone, OBX_RELOC_32}}});
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(obx_get_error(), obx_error_no_symbols);
  // The match is against the unexpanded format string, with %B and %s still in place.
  EXPECT_TRUE(was_reported("%B: symbol `%s' required but not present"));
}

// The generic vectors read relocations without their kinds, and a reader
// leaves the kind of a type it does not know null: such a relocation is
// refused rather than written as type 0 (or followed through null).
TEST_P(ElfWriter, UnknownRelocationKindIsNotWrittenAsTypeZero) {
  struct unknown_case {
    const char *what;
    const char *vector;
    const reloc_howto_type *howto;
  };
  const unknown_case cases[] = {
      {"generic unknown kind", big() ? "elf32-big" : "elf32-little", &elf32_generic_unknown_howto},
      {"null kind", target(), nullptr},
  };
  for (const unknown_case &c : cases) {
    // Without this the second case could pass on the message left by the first.
    reported().clear();
    std::string path = dir + "/unknown.o";
    // Opened by hand because the vector changes from case to case; the first case takes a generic
    // vector instead of the fixture's target.
    obx *abx = obx_openw(path.c_str(), c.vector);
    ASSERT_TRUE(obx_set_format(abx, obx_object)) << c.what;
    asection *data = obx_make_section_with_flags(abx, ".data", data_flags);
    obx_set_section_size(abx, data, 4);
    asymbol *sym = obx_make_empty_symbol(abx);
    sym->name = "x";
    sym->section = data;
    sym->flags = OBX_SYM_GLOBAL;
    // The list ends in a null pointer that the count of 1 leaves out.
    asymbol *symbols[] = {sym, nullptr};
    ASSERT_TRUE(obx_set_symtab(abx, symbols, 1)) << c.what;
    arelent reloc{&symbols[0], 0, 0, c.howto};
    arelent *relocs[] = {&reloc};
    data->flags |= OBX_SECT_HAS_RELOCS;
    obx_set_reloc(abx, data, relocs, 1);
    obx_set_error(obx_error_no_error);
    // The object is written during the close, so this is where the refusal shows.
    EXPECT_FALSE(obx_close(abx)) << c.what;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value) << c.what;
    EXPECT_TRUE(was_reported("%B: unsupported relocation type %s")) << c.what;
  }
}

// Writing to a full device answers false with the system-call error, from
// the contents or from the close.
TEST_P(ElfWriter, WritingToAFullDeviceFails) {
  for (bool executable : {false, true}) {
    writer w("/dev/full", target(), executable ? OBX_FILE_EXECUTABLE | OBX_FILE_DEMAND_PAGED : 0);
    // 0x4000 words make 64 KiB of contents, so the failure can surface while they are being
    // written and not just when the last buffered bytes are flushed.
    asection *text = w.section(".text", code_flags, std::vector<std::uint32_t>(0x4000, 0xe1a00000), 0x8000);
    w.symbol("_start", text, 0, OBX_SYM_GLOBAL);
    if (executable) {
      ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    }
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(w.finish()) << executable;
    EXPECT_EQ(obx_get_error(), obx_error_system_call) << executable;
  }
}

}  // namespace

namespace {

using namespace elf_writing;

// A stabs section links to its string section and takes the stab entry
// size; a relocation against the absolute section at 0 names no symbol; a
// dynamic descriptor is a shared object.
TEST_P(ElfWriter, StabsLinksAbsoluteRelocationsAndSharedObjects) {
  std::string path = dir + "/stabs.so";
  {
    writer w(path, target(), OBX_FILE_DYNAMIC);
    asection *data = w.section(".data", data_flags, {0, 0}, 0x9000);
    // Three words are 12 bytes, exactly one stab entry. The string section is found by name: the
    // section's own name with "str" added.
    w.section(".stab.excl", OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY, {0, 0, 0});
    asection *strings = w.section(".stab.exclstr", OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY, {0});
    elf_section_data(strings)->this_hdr.sh_type = SHT_STRTAB;
    w.symbol("d", data, 0, OBX_SYM_GLOBAL);
    w.relocate(data, {{4, {obx_abs_section->symbol, OBX_RELOC_32}}});
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  EXPECT_EQ(l.header.at("Type"), "DYN");
  EXPECT_EQ(find(l, ".stab.excl")->lk, index_of(l, ".stab.exclstr"));
  EXPECT_EQ(find(l, ".stab.excl")->es, 12u);
  const auto &relocs = l.relocs.at(".rel.data");
  ASSERT_EQ(relocs.size(), 1u);
  // Symbol index 0 shifted left by 8, plus type 2, leaves just 2.
  EXPECT_EQ(relocs[0].info, 2u);
  // In a shared object the offset is the section's address plus the place.
  EXPECT_EQ(relocs[0].offset, 0x9004u);
}

}  // namespace

namespace {

using namespace elf_writing;

// A relocation whose symbol comes from a descriptor of another target gets
// this target's kind of the same width, or is refused when there is none.
TEST_P(ElfWriter, ForeignRelocationKindsAreReplacedByWidth) {
  struct row {
    const char *what;
    unsigned int bitsize;
    bool ok;
  };
  const row rows[] = {{"32-bit word", 32, true}, {"11-bit field", 11, false}};
  for (const row &r : rows) {
    reported().clear();
    // The second descriptor takes the opposite byte order, which guarantees a target different
    // from the writer's.
    obx *other = obx_openw((dir + "/other").c_str(), big() ? "elf32-littlearm" : "elf32-bigarm");
    ASSERT_TRUE(obx_set_format(other, obx_object));
    std::string path = dir + "/foreign.o";
    writer w(path, target());
    asection *data = w.section(".data", data_flags, {0});
    asymbol *foreign = obx_make_empty_symbol(other);
    foreign->name = "foreign";
    foreign->section = obx_und_section;
    // Pushed straight into the list so that the symbol keeps belonging to the other descriptor,
    // which is what makes its relocation kind foreign.
    w.symbols.push_back(foreign);
    // A copy, since the looked-up kind is shared and must not change. Type 99 makes it plain
    // whether the kind was replaced, and the bit size decides whether a replacement exists.
    reloc_howto_type kind = *obx_reloc_type_lookup(other, OBX_RELOC_32);
    kind.type = 99;
    kind.bitsize = r.bitsize;
    kind.name = "FOREIGN";
    w.relocate(data, {{0, {foreign, OBX_RELOC_32}}});
    // w.relocate fills in a valid kind of this target first; only then is the foreign one put in
    // its place. The local must outlive finish, which reads it.
    data->orelocation[0]->howto = &kind;
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(w.finish(), r.ok) << r.what;
    // Closed only after finish, because the symbol being written belongs to this descriptor.
    obx_close(other);
    if (!r.ok) {
      EXPECT_EQ(obx_get_error(), obx_error_bad_value) << r.what;
      EXPECT_TRUE(was_reported("%B: unsupported relocation type %s")) << r.what;
      continue;
    }
    readelf_listing l = listing(path);
    ASSERT_EQ(l.relocs.at(".rel.data").size(), 1u);
    // The low byte is the type: 2, this target's 32-bit kind, has taken the place of 99.
    EXPECT_EQ(l.relocs.at(".rel.data")[0].info & 0xff, 2u) << r.what;
  }
}

}  // namespace
