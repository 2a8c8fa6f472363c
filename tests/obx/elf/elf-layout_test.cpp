// The ELF output layout of files written from scratch: segment maps the
// caller records or the library builds, the refusals and their messages,
// numbering past the reserved block, 32-bit limits, and program headers
// copied from another file.
#include "elf_writer.h"

#include <obxlink.h>

using namespace elf_writing;

namespace {

class ElfLayout : public ElfWriting {
protected:
  static constexpr flagword exec_flags = OBX_FILE_EXECUTABLE | OBX_FILE_DEMAND_PAGED;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfLayout, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "big" : "little"; });

// Two recorded headers, the first holding the file header and the program
// headers: .text at 0x8074 lands at file offset 0x74 in the first page.
TEST_P(ElfLayout, RecordedHeadersPlaceTextAfterThem) {
  std::string path = dir + "/recorded";
  {
    writer w(path, target(), exec_flags);
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8074);
    asection *data = w.section(".data", data_flags, {7}, 0x10000);
    asection *load1[] = {text};
    asection *load2[] = {data};
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, TRUE, TRUE, 1, load1));
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, TRUE, PF_R | PF_W, FALSE, 0, FALSE, FALSE, 1, load2));
    ASSERT_TRUE(obx_set_start_address(w.abx, 0x8074));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  ASSERT_EQ(l.segments.size(), 2u);
  EXPECT_EQ(l.header_number("Number of program headers"), 2u);
  EXPECT_EQ(l.segments[0].off, 0u);
  EXPECT_EQ(l.segments[0].vaddr, 0x8000u);
  EXPECT_EQ(l.segments[0].filesz, 0x7cu);
  EXPECT_EQ(find(l, ".text")->off, 0x74u);
  EXPECT_EQ(l.segments[1].vaddr, 0x10000u);
  EXPECT_EQ(l.segments[1].filesz, 4u);
  EXPECT_EQ(l.segments[1].off % 0x8000, 0u);
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + path), 42);
}

// A link asked for the header size first, so the estimate left room for
// more headers than the map has: only the map's headers are written.
TEST_P(ElfLayout, OnlyTheMapsProgramHeadersAreWritten) {
  std::string path = dir + "/estimate";
  {
    writer w(path, target(), exec_flags);
    w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8100);
    obx_link_info info{};
    EXPECT_EQ(_obx_elf_sizeof_headers(w.abx, &info), 52 + 64);
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    elf_tdata(w.abx)->program_header_size = 4 * 32;
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  EXPECT_EQ(l.header_number("Number of program headers"), 1u);
  ASSERT_EQ(l.segments.size(), 1u);
  EXPECT_EQ(l.segments[0].type, "LOAD");
  // Nothing but the gap up to .text follows the one header.
  std::vector<std::uint8_t> bytes = readelf_listing::bytes(path);
  ASSERT_GE(bytes.size(), 0x100u);
  EXPECT_TRUE(std::all_of(bytes.begin() + 84, bytes.begin() + 0x100, [](std::uint8_t b) { return b == 0; }));
}

struct refusal {
  const char *what;
  obx_vma text_address;
  obx_vma data_vma;
  obx_vma data_lma;
  const char *message;
};

// Layouts the library refuses, each with its message and obx_error_bad_value.
TEST_P(ElfLayout, ImpossibleLayoutsAreRefused) {
  const refusal rows[] = {
      {"no room for the headers", 0x20, 0x28, 0x28, "%B: Not enough room for program headers, try linking with -N"},
      {"section outside its segment", 0x8000, 0x20000, 0x8008, "%B: section `%A' can't be allocated in segment %d"},
  };
  for (const refusal &r : rows) {
    reported().clear();
    writer w(dir + "/refused", target(), exec_flags);
    asection *text = w.section(".text", code_flags, {1, 2}, r.text_address);
    asection *data = w.section(".data", data_flags, {3}, r.data_vma);
    data->lma = r.data_lma;
    asection *both[] = {text, data};
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, TRUE, TRUE, 2, both));
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_NOTE, FALSE, 0, FALSE, 0, FALSE, FALSE, 0, nullptr));
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(w.finish()) << r.what;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value) << r.what;
    EXPECT_TRUE(was_reported(r.message)) << r.what;
  }
}

TEST_P(ElfLayout, DynamicSegmentMustBeginWithDynamic) {
  writer w(dir + "/dyn", target(), exec_flags);
  asection *other = w.section(".other", data_flags, {1}, 0x9000);
  asection *dynamic = w.section(".dynamic", data_flags, {2}, 0x9004);
  asection *both[] = {other, dynamic};
  ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, FALSE, FALSE, 2, both));
  ASSERT_TRUE(obx_record_phdr(w.abx, PT_DYNAMIC, FALSE, 0, FALSE, 0, FALSE, FALSE, 2, both));
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_TRUE(was_reported("%B: The first section in the PT_DYNAMIC segment is not the .dynamic section"));
}

// A section whose load address lies inside the previous one is reported
// and placed right after it.
TEST_P(ElfLayout, OverlappingLoadAddressIsReportedAndPlacedAfter) {
  std::string path = dir + "/overlap";
  {
    writer w(path, target(), exec_flags);
    asection *a = w.section(".a", data_flags, {1, 2}, 0x9000);
    asection *b = w.section(".b", data_flags, {3}, 0x9004);
    asection *both[] = {a, b};
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, FALSE, FALSE, 2, both));
    EXPECT_TRUE(w.finish());
  }
  EXPECT_TRUE(was_reported("%B: section %A lma 0x%lx overlaps previous sections"));
  readelf_listing l = listing(path);
  EXPECT_EQ(find(l, ".b")->off, find(l, ".a")->off + 8);
  EXPECT_EQ(l.segments[0].filesz, 12u);
}

// A loadable .ARM.exidx gets its PT_ARM_EXIDX header at the head of the map.
TEST_P(ElfLayout, LoadableExceptionIndexGetsItsProgramHeader) {
  std::string path = dir + "/exidx";
  {
    writer w(path, target(), exec_flags);
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8074);
    asection *exidx = w.section(".ARM.exidx", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS |
                                                  OBX_SECT_READ_ONLY,
                                {0x7fffff00, 1}, 0x807c);
    elf_linked_to_section(exidx) = text;
    EXPECT_EQ(get_program_header_size(w.abx, nullptr), 3u * 32);
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  ASSERT_EQ(l.segments.size(), 2u);
  EXPECT_EQ(l.segments[0].type, "EXIDX");
  EXPECT_EQ(l.segments[0].vaddr, 0x807cu);
  EXPECT_EQ(l.segments[1].type, "LOAD");
  EXPECT_EQ(find(l, ".ARM.exidx")->type, "ARM_EXIDX");
  EXPECT_EQ(find(l, ".ARM.exidx")->lk, index_of(l, ".text"));
}

// Sizes and positions are computed on 64 bits: what 32-bit fields cannot
// hold fails with obx_error_file_too_big before anything is written.
TEST_P(ElfLayout, FilesBeyondFourGigabytesAreRefused) {
  {
    std::string path = dir + "/huge.o";
    writer w(path, target());
    for (const char *name : {".a", ".b"}) {
      asection *s = obx_make_section_with_flags(w.abx, name, OBX_SECT_HAS_CONTENTS);
      obx_set_section_size(w.abx, s, 0x80000000u);
    }
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
    EXPECT_LT(std::filesystem::file_size(path), 0x10000u);
  }
  {
    writer w(dir + "/huge", target(), exec_flags);
    asection *text = w.section(".text", code_flags, {1}, 0x8000);
    asection *bss = obx_make_section_with_flags(w.abx, ".bss", OBX_SECT_ALLOCATE);
    obx_set_section_size(w.abx, bss, 0xfffffff0u);
    bss->vma = bss->lma = 0x8010;
    asection *both[] = {text, bss};
    ASSERT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, FALSE, FALSE, 2, both));
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
  }
  {
    writer w(dir + "/many", target(), exec_flags);
    for (int i = 0; i < 0xffff; ++i)
      ASSERT_TRUE(obx_record_phdr(w.abx, PT_NOTE, FALSE, 0, FALSE, 0, FALSE, FALSE, 0, nullptr));
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
  }
}

// 65,300 sections: the numbering skips 0xff00-0xffff, every index in the
// file is the file's own, and symbols of the high sections escape to the
// extended-index table.
TEST_P(ElfLayout, SectionsPastTheReservedBlockKeepTheirFileNumbers) {
  constexpr int count = 65300;
  std::string path = dir + "/many.o";
  std::vector<std::string> names(count);
  {
    writer w(path, target());
    asection *last = nullptr;
    for (int i = 0; i < count; ++i) {
      names[i] = ".t" + std::to_string(i);
      last = w.section(names[i].c_str(), code_flags, {static_cast<std::uint32_t>(i)});
      w.symbol(names[i].c_str() + 1, last, 0, OBX_SYM_GLOBAL);
    }
    w.relocate(last, {{0, {w.symbols[count - 2], OBX_RELOC_32}}});
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  // Null, the sections with one relocation table, and the four tables.
  std::size_t headers = 1 + count + 1 + 4;
  ASSERT_EQ(l.sections.size(), headers);
  EXPECT_EQ(index_of(l, names[count - 1]), headers - 6);
  const auto *rel = find(l, ".rel" + names[count - 1]);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->inf, index_of(l, names[count - 1]));
  EXPECT_EQ(rel->lk, index_of(l, ".symtab"));
  // llvm-readelf's own words for what the listing reader does not split:
  // the escaped name-table index, the extended-index table and the symbols.
  std::string text = ScratchDir::read_file(path + ".txt");
  auto has_line = [&](const std::string &pattern) { return text.find(pattern) != std::string::npos; };
  EXPECT_TRUE(has_line("Section header string table index: 65535 (" + std::to_string(index_of(l, ".shstrtab")) + ")"));
  EXPECT_TRUE(has_line("] .symtab_shndx  SYMTAB SECTION INDICES"));
  EXPECT_TRUE(has_line("GLOBAL DEFAULT     1 t0\n"));
  EXPECT_TRUE(has_line("GLOBAL DEFAULT   65280 t65279\n"));
  EXPECT_TRUE(has_line("GLOBAL DEFAULT   " + std::to_string(index_of(l, names[count - 1])) + " t65299\n"));

  // The library reads back the same sections and symbol sections.
  obx *abx = obx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  EXPECT_EQ(obx_count_sections(abx), static_cast<unsigned int>(count));
  std::vector<asymbol *> read(static_cast<std::size_t>(obx_get_symtab_upper_bound(abx)) / sizeof(asymbol *));
  long n = obx_canonicalize_symtab(abx, read.data());
  ASSERT_GT(n, 0);
  for (long i = 0; i < n; ++i) {
    if ((read[i]->flags & OBX_SYM_GLOBAL) != 0) {
      EXPECT_STREQ(read[i]->section->name + 1, read[i]->name);
    }
  }
  obx_close(abx);
}

TEST_P(ElfLayout, DescriptorQueriesAnswerForElf) {
  writer w(dir + "/q", target());
  EXPECT_EQ(obx_get_arch_size(w.abx), 32);
  EXPECT_EQ(obx_get_sign_extend_vma(w.abx), 0);
  obx_set_gp_size(w.abx, 8);
  EXPECT_EQ(obx_get_gp_size(w.abx), 8u);
  _obx_set_gp_value(w.abx, 0x1234);
  EXPECT_EQ(_obx_get_gp_value(w.abx), 0x1234u);
  EXPECT_TRUE(obx_alt_mach_code(w.abx, 0));
  EXPECT_EQ(elf_elfheader(w.abx)->e_machine, EM_ARM);
  EXPECT_FALSE(obx_alt_mach_code(w.abx, 1));
  EXPECT_FALSE(obx_alt_mach_code(w.abx, 3));
}

// The page sizes of a named target, set through its alternative chain.
TEST(ElfEmulation, PageSizesAreSetForTheWholeChain) {
  EXPECT_EQ(obx_emul_get_maxpagesize("elf32-littlearm"), 0x8000u);
  EXPECT_EQ(obx_emul_get_commonpagesize("elf32-bigarm"), 0x1000u);
  obx_emul_set_maxpagesize("elf32-bigarm", 0x10000);
  obx_emul_set_commonpagesize("elf32-littlearm", 0x2000);
  EXPECT_EQ(obx_emul_get_maxpagesize("elf32-littlearm"), 0x10000u);
  EXPECT_EQ(obx_emul_get_commonpagesize("elf32-bigarm"), 0x2000u);
  obx_emul_set_maxpagesize("elf32-littlearm", 0x8000);
  obx_emul_set_commonpagesize("elf32-littlearm", 0x1000);
}

}  // namespace

namespace {

// The map the library plans for a dynamic program: the program headers
// and .interp first, the loads, then .dynamic, one note segment for two
// adjacent notes, and the thread-local sections.
TEST_P(ElfLayout, PlannedMapHasEverySegmentKind) {
  std::string path = dir + "/planned";
  {
    writer w(path, target(), exec_flags);
    constexpr flagword rodata = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY;
    w.section(".interp", rodata, {0x62696c2f}, 0x80b4, 0);
    w.section(".note.a", rodata, {0, 0, 0}, 0x80b8);
    w.section(".note.b", rodata, {0, 0, 0}, 0x80c4);
    w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x80d0);
    w.section(".tdata", data_flags | OBX_SECT_THREAD_LOCAL, {1}, 0x10000);
    asection *tbss = obx_make_section_with_flags(w.abx, ".tbss", OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL);
    obx_set_section_size(w.abx, tbss, 8);
    tbss->vma = tbss->lma = 0x10004;
    tbss->alignment_power = 2;
    w.section(".dynamic", data_flags, {0, 0}, 0x10004);
    EXPECT_EQ(get_program_header_size(w.abx, nullptr), 7u * 32);
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, nullptr));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  std::vector<std::string> types;
  for (const auto &s : l.segments)
    types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<std::string>{"PHDR", "INTERP", "LOAD", "LOAD", "DYNAMIC", "NOTE", "TLS"}));
  ASSERT_EQ(l.segments.size(), 7u);
  EXPECT_EQ(l.segments[0].off, 52u);
  EXPECT_EQ(l.segments[0].filesz, 7u * 32);
  EXPECT_EQ(l.segments[1].vaddr, 0x80b4u);
  EXPECT_EQ(l.segments[5].vaddr, 0x80b8u);
  EXPECT_EQ(l.segments[5].filesz, 24u);
  EXPECT_EQ(l.segments[6].vaddr, 0x10000u);
  EXPECT_EQ(l.segments[6].filesz, 4u);
  EXPECT_EQ(l.segments[6].memsz, 12u);
  EXPECT_EQ(find(l, ".tbss")->type, "NOBITS");
  EXPECT_EQ(find(l, ".note.a")->type, "NOTE");
  EXPECT_TRUE(reported().empty());
}

}  // namespace

namespace {

obx_boolean split_every_section(obx_link_info *, obx *, asection *, asection *, obx_boolean) { return TRUE; }

// A link's map: the callback's decision on each new segment is taken, and
// a read-only-after-relocation range gets its segment, completed from the
// load that holds it without write permission.
TEST_P(ElfLayout, LinkConfigurationDecidesSegmentsAndRelro) {
  std::string path = dir + "/linked";
  {
    writer w(path, target(), exec_flags);
    w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x8074);
    w.section(".rodata", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY, {5},
              0x807c);
    w.section(".data.rel.ro", data_flags, {1, 2}, 0x10000);
    w.section(".data", data_flags, {3}, 0x10008);
    obx_link_callbacks callbacks{};
    callbacks.override_segment_assignment = split_every_section;
    obx_link_info info{};
    info.callbacks = &callbacks;
    info.relro = 1;
    info.relro_start = 0x10000;
    info.relro_end = 0x10008;
    ASSERT_TRUE(obx_set_start_address(w.abx, 0x8074));
    ASSERT_TRUE(_obx_elf_map_sections_to_segments(w.abx, &info));
    ASSERT_TRUE(_obx_elf_compute_section_file_positions(w.abx, &info));
    ASSERT_TRUE(w.finish());
  }
  readelf_listing l = listing(path);
  std::vector<std::string> types;
  for (const auto &s : l.segments)
    types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<std::string>{"LOAD", "LOAD", "LOAD", "LOAD", "GNU_RELRO"}));
  ASSERT_EQ(l.segments.size(), 5u);
  EXPECT_EQ(l.segments[4].vaddr, 0x10000u);
  EXPECT_EQ(l.segments[4].filesz, 8u);
  EXPECT_EQ(l.segments[4].off, l.segments[2].off);
  EXPECT_EQ(l.segments[4].align, 1u);
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + path), 42);
}

}  // namespace
