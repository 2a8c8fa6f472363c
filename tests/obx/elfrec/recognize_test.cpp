// ELF recognition: which files each vector accepts or refuses, refusals
// against failures, restoring the descriptor, extended section numbering,
// and the library's view of real clang and ld.lld files against llvm-readelf.
#include "elfrec.h"

#include <cstring>
#include <functional>

namespace elfrec {
namespace {

// One offer of a file to one vector's object check.
struct probe {
  // Kept open in the result, so that tests can inspect what the check left in the descriptor.
  descriptor abx;
  // Null when the vector did not take the file.
  const obx_target *accepted = nullptr;
  obx_error_type error = obx_error_no_error;
  std::string messages;
};

probe offer(const std::string &path, const char *vector) {
  probe p;
  p.abx = open_file(path, vector);
  EXPECT_NE(p.abx, nullptr) << path;
  if (p.abx == nullptr)
    return p;
  // The vector's check is called directly instead of through obx_check_format, so the format under
  // test has to be set here.
  p.abx->format = obx_object;
  // Preset before the call, so a different error found afterwards, such as a truncated file, was
  // set by the check itself. For an accepted file the value says nothing.
  obx_set_error(obx_error_wrong_format);
  testing::internal::CaptureStderr();
  p.accepted = obx_elf32_object_p(p.abx.get());
  p.messages = testing::internal::GetCapturedStderr();
  p.error = obx_get_error();
  return p;
}

// Applies change to a copy of source in memory and offers the result. The name becomes part of the
// file's path, so probes whose files must exist side by side need different names.
probe offer_patched(const std::string &source, const char *name, const std::function<void(elf_bytes &)> &change,
                    const char *vector) {
  elf_bytes file(source);
  change(file);
  return offer(write_file(name, file.bytes), vector);
}

// ---------------------------------------------------------------- header checks

struct header_case {
  const char *name;
  const char *source;
  std::function<void(elf_bytes &)> change;
  bool accepted;
};

// Identification bytes are single bytes, so no byte order is involved, unlike with elf_bytes::set.
void set_ident(elf_bytes &f, std::size_t at, std::uint8_t value) { f.bytes.at(at) = value; }

TEST(ElfRecognition, FileHeaderChecksRefuseWithWrongFormat) {
  // The table below stores c_str() pointers into these two strings, which therefore have to
  // outlive it.
  const std::string groups = fixture("groups_le.o");
  const std::string exec = program("elfrec_exec_le.elf");
  // Every row alters just what its name says, so a refusal points at one check. Clearing e_shoff
  // while e_shnum still counts headers is refused, yet an executable with offset, count and name
  // index all cleared is accepted. A relocatable file cannot do without its headers.
  const header_case cases[] = {
      {"bad_magic", exec.c_str(), [](elf_bytes &f) { set_ident(f, 1, 'e'); }, false},
      {"class_64", exec.c_str(), [](elf_bytes &f) { set_ident(f, 4, 2); }, false},
      {"version_0", exec.c_str(), [](elf_bytes &f) { set_ident(f, 6, 0); }, false},
      {"data_3", exec.c_str(), [](elf_bytes &f) { set_ident(f, 5, 3); }, false},
      {"core", exec.c_str(), [](elf_bytes &f) { f.set(field::e_type, 4, 2); }, false},
      {"rel_without_headers", groups.c_str(), [](elf_bytes &f) { f.set(field::e_shoff, 0, 4); }, false},
      {"count_without_offset", exec.c_str(), [](elf_bytes &f) { f.set(field::e_shoff, 0, 4); }, false},
      {"entry_size_32", exec.c_str(), [](elf_bytes &f) { f.set(field::e_shentsize, 32, 2); }, false},
      {"machine_x86", exec.c_str(), [](elf_bytes &f) { f.set(field::e_machine, 3, 2); }, false},
      // With e_shnum 0 the count is header 0's sh_size: none, or one whose
      // host table would not fit in 32 bits.
      {"no_count_anywhere", exec.c_str(), [](elf_bytes &f) { f.set(field::e_shnum, 0, 2); }, false},
      {"count_too_large", exec.c_str(),
       [](elf_bytes &f) {
         f.set(field::e_shnum, 0, 2);
         // In the file's 40-byte headers this count comes to 3067833800 bytes, still below 2^32,
         // so the larger host entries are what exceeds the limit. set_shdr needs e_shoff, which
         // this case leaves intact.
         f.set_shdr(0, field::sh_size, 0x4924925);
       },
       false},
      {"exec_without_headers", exec.c_str(),
       [](elf_bytes &f) {
         f.set(field::e_shoff, 0, 4);
         f.set(field::e_shnum, 0, 2);
         f.set(field::e_shstrndx, 0, 2);
       },
       true},
      {"osabi_arm", exec.c_str(), [](elf_bytes &f) { set_ident(f, 7, 97); }, true},
  };
  for (const header_case &c : cases) {
    probe p = offer_patched(c.source, c.name, c.change, "elf32-littlearm");
    EXPECT_EQ(p.accepted != nullptr, c.accepted) << c.name;
    // An accepted file keeps its private data and sections, so the checks of the restored state
    // apply to refusals alone.
    if (c.accepted)
      continue;
    EXPECT_EQ(p.error, obx_error_wrong_format) << c.name;
    // The restore leaves the descriptor as it was before the probe.
    EXPECT_EQ(p.abx->tdata.any, nullptr) << c.name;
    EXPECT_EQ(p.abx->sections, nullptr) << c.name;
    EXPECT_EQ(p.abx->section_count, 0u) << c.name;
  }
}

TEST(ElfRecognition, ExecutableWithoutSectionHeadersHasNoSections) {
  probe p = offer_patched(program("elfrec_exec_le.elf"), "no_sections",
                          [](elf_bytes &f) {
                            // All three fields go together; with the count left in place the file
                            // would be refused, as count_without_offset shows.
                            f.set(field::e_shoff, 0, 4);
                            f.set(field::e_shnum, 0, 2);
                            f.set(field::e_shstrndx, 0, 2);
                          },
                          "elf32-littlearm");
  ASSERT_NE(p.accepted, nullptr);
  EXPECT_EQ(p.abx->section_count, 0u);
  // The dump describes the unpatched program, but the patch leaves the entry point alone, so the
  // two must still agree.
  EXPECT_EQ(obx_get_start_address(p.abx.get()), readelf(program("elfrec_exec_le.elf")).entry);
}

TEST(ElfRecognition, ByteOrderAndMachineChooseTheVector) {
  struct vector_case {
    std::string file;
    std::function<void(elf_bytes &)> change;
    const char *vector;
    bool accepted;
  };
  auto unchanged = [](elf_bytes &) {};
  auto x86 = [](elf_bytes &f) { f.set(field::e_machine, 3, 2); };
  // The generic vectors take a file only if no ARM vector claims its machine: elf32-little refuses
  // the ARM program but accepts it once e_machine is 3. The ARM vectors do the opposite, and each
  // vector insists on its own byte order.
  const vector_case cases[] = {
      {program("elfrec_exec_be.elf"), unchanged, "elf32-littlearm", false},
      {program("elfrec_exec_be.elf"), unchanged, "elf32-bigarm", true},
      {program("elfrec_exec_le.elf"), unchanged, "elf32-bigarm", false},
      {program("elfrec_exec_le.elf"), unchanged, "elf32-little", false},
      {program("elfrec_exec_le.elf"), x86, "elf32-little", true},
      {program("elfrec_exec_be.elf"), x86, "elf32-big", true},
      {program("elfrec_exec_le.elf"), x86, "elf32-littlearm", false},
  };
  int n = 0;
  for (const vector_case &c : cases) {
    probe p = offer_patched(c.file, ("vector" + std::to_string(n++)).c_str(), c.change, c.vector);
    EXPECT_EQ(p.accepted != nullptr, c.accepted) << c.file << " " << c.vector;
    if (!c.accepted) {
      EXPECT_EQ(p.error, obx_error_wrong_format);
    }
  }
}

TEST(ElfRecognition, DefaultSearchFindsExactlyOneArmVector) {
  for (const char *name : {"elfrec_exec_le.elf", "elfrec_exec_be.elf"}) {
    // No vector is named, so the library has to search. Recognition succeeds because the generic
    // vector of the same byte order declines ARM files and leaves a single match.
    descriptor abx = open_file(program(name));
    ASSERT_TRUE(obx_check_format(abx.get(), obx_object)) << obx_errmsg(obx_get_error());
    EXPECT_STREQ(abx->xvec->name, std::strstr(name, "_be") ? "elf32-bigarm" : "elf32-littlearm");
    EXPECT_EQ(obx_get_arch(abx.get()), obx_arch_arm);
  }
}

TEST(ElfRecognition, ShortReadsRefuseButTruncatedTablesFail) {
  elf_bytes exec(program("elfrec_exec_le.elf"));
  // 30 bytes keep the identification intact but end inside the 52-byte file header, so the refusal
  // is due to the length alone.
  std::vector<std::uint8_t> header(exec.bytes.begin(), exec.bytes.begin() + 30);
  probe short_header = offer(write_file("short_header", header), "elf32-littlearm");
  EXPECT_EQ(short_header.accepted, nullptr);
  EXPECT_EQ(short_header.error, obx_error_wrong_format);

  // The section-header table ends past the end of the file.
  std::vector<std::uint8_t> cut(exec.bytes.begin(),
                                exec.bytes.begin() + static_cast<std::ptrdiff_t>(exec.shdr(2)));
  // The cut at header 2 leaves the file header and section headers 0 and 1 whole, so the check
  // gets past the header tests before a read fails.
  probe truncated = offer(write_file("cut_table", cut), "elf32-littlearm");
  EXPECT_EQ(truncated.accepted, nullptr);
  // By now the file is known to be ELF for this vector, so the damage is reported as such and not
  // as a foreign format. A caller can thus tell a broken object from another kind of file.
  EXPECT_EQ(truncated.error, obx_error_file_truncated);
  // The descriptor is restored after a failure just as after a refusal.
  EXPECT_EQ(truncated.abx->tdata.any, nullptr);
}

TEST(ElfRecognition, LinksMayNameOnlyTheSpecificReservedIndices) {
  // Header 4 of exec_paddr is .odd, a plain PROGBITS section.
  const std::string base = fixture("exec_paddr.elf");
  struct link_case {
    std::uint32_t link;
    bool accepted;
  };
  // 0xff10 lies in the processor range 0xff00 to 0xff1f and 0xff3f ends the system range that
  // follows, so both pass. 0xff50 belongs to neither, and 0xfff1 is SHN_ABS, which suits a symbol
  // but not a link. 7 lies below the reserved numbers and is refused as well.
  for (link_case c : {link_case{0xff10, true}, link_case{0xff3f, true}, link_case{0xff50, false},
                      link_case{0xfff1, false}, link_case{7, false}}) {
    // Each pass rewrites the same file, which works because the previous descriptor is closed at
    // the end of its pass.
    probe p = offer_patched(base, "link", [&](elf_bytes &f) { f.set_shdr(4, field::sh_link, c.link); },
                            "elf32-littlearm");
    EXPECT_EQ(p.accepted != nullptr, c.accepted) << std::hex << c.link;
  }
  probe info = offer_patched(base, "info",
                             [](elf_bytes &f) {
                               // With this flag sh_info holds a section number, so it becomes
                               // subject to the same limits as sh_link.
                               f.set_shdr(4, field::sh_flags, SHF_INFO_LINK);
                               f.set_shdr(4, field::sh_info, 0xff50);
                             },
                             "elf32-littlearm");
  EXPECT_EQ(info.accepted, nullptr);
}

TEST(ElfRecognition, CorruptStringTableIndexWarnsAndMakesNoSections) {
  const std::string path = write_file("corrupt_shstrndx", [] {
    elf_bytes f(fixture("exec_paddr.elf"));
    // Three past the header count is beyond the last header, so no string table can be found
    // there.
    f.set(field::e_shstrndx, f.get(field::e_shnum, 2) + 3, 2);
    return f.bytes;
  }());
  probe p = offer(path, "elf32-littlearm");
  ASSERT_NE(p.accepted, nullptr);
  // The file is still accepted, but without a string table its sections have no names and none is
  // made. The bad index is replaced by 0 in the header kept in memory.
  EXPECT_EQ(p.abx->section_count, 0u);
  EXPECT_EQ(elf_elfheader(p.abx.get())->e_shstrndx, 0u);
  // Comparing the whole text also proves that the warning is given once.
  EXPECT_EQ(p.messages, "OBX: warning: " + path + " has a corrupt string table index - ignoring\n");
}

TEST(ElfRecognition, DemandPagingNeedsPageCongruentSections) {
  // Unpatched, the fixture's sections have matching positions within a page in memory and in the
  // file, so it can be paged straight from disk.
  probe congruent = offer(fixture("exec_paddr.elf"), "elf32-littlearm");
  ASSERT_NE(congruent.accepted, nullptr);
  EXPECT_NE(congruent.abx->flags & OBX_FILE_DEMAND_PAGED, 0u);
  EXPECT_NE(congruent.abx->flags & OBX_FILE_EXECUTABLE, 0u);
  // .data at 0x8100 moved to file offset 0x1080 is no longer congruent.
  probe moved = offer_patched(fixture("exec_paddr.elf"), "moved", [](elf_bytes &f) { f.set_shdr(2, field::sh_offset, 0x1080); },
                              "elf32-littlearm");
  ASSERT_NE(moved.accepted, nullptr);
  // The file remains a valid executable and merely loses the paging flag.
  EXPECT_EQ(moved.abx->flags & OBX_FILE_DEMAND_PAGED, 0u);
}

// ---------------------------------------------------------------- real files

// Whether a header becomes a library section of its own, by llvm-readelf's view.
bool makes_section(const readelf_view &view, const readelf_section &s) {
  switch (s.type) {
  case SHT_NULL:
  case SHT_SYMTAB:
  case SHT_SYMTAB_SHNDX:
    return false;
  case SHT_STRTAB:
    return false;
  case SHT_REL:
  case SHT_RELA:
    // A relocation table that uses the symbol table and names a target section is attached to that
    // target and makes no section. With another kind of link, or no target, it becomes a section
    // itself. Looking up s.link by position relies on the dump listing the headers in order from
    // 0.
    return view.sections.at(s.link).type != SHT_SYMTAB || s.info == 0;
  default:
    return true;
  }
}

std::string group_signature(const readelf_view &view, unsigned index) {
  for (const readelf_group &g : view.groups)
    if (g.index == index)
      return g.signature;
  return "";
}

// Where an allocated section is loaded: its address moved as the PT_LOAD
// segment that holds it by address moves from run to load address.
std::uint32_t load_address(const readelf_view &view, const readelf_section &s) {
  // Sections that are not allocated lie in no segment, so their address stands.
  if ((s.flags & SHF_ALLOC) == 0)
    return s.address;
  for (const readelf_segment &p : view.segments)
    if (p.type == PT_LOAD && s.address >= p.vaddr && s.address + s.size <= p.vaddr + p.memsz)
      return s.address - p.vaddr + p.paddr;
  return s.address;
}

void expect_library_view(const std::string &path) {
  SCOPED_TRACE(path);
  readelf_view view = readelf(path);
  // A missing dump reads as an empty view; without this check the loop would compare nothing.
  ASSERT_FALSE(view.sections.empty());
  descriptor abx = open_file(path);
  ASSERT_TRUE(obx_check_format(abx.get(), obx_object)) << obx_errmsg(obx_get_error());
  std::vector<asection *> made = sections_of(abx.get());
  // Moves through the library's sections in step with those headers that should make one, so both
  // lists must agree in order as well as in content.
  std::size_t next = 0;
  for (const readelf_section &s : view.sections) {
    if (!makes_section(view, s))
      continue;
    ASSERT_LT(next, made.size()) << s.name;
    asection *sec = made[next++];
    // A group is known in the library by its signature, not by the name in its section header.
    std::string name = s.type == SHT_GROUP ? group_signature(view, s.index) : s.name;
    EXPECT_EQ(sec->name, name);
    EXPECT_EQ(elf_section_data(sec)->this_idx, static_cast<int>(s.index)) << name;
    EXPECT_EQ(sec->vma, s.address) << name;
    EXPECT_EQ(sec->filepos, s.offset) << name;
    // The library's group size leaves out relocation members, at 4 bytes each. A group in the file
    // with its flag word, a code section and that section's relocations takes 12 bytes, and the
    // library reports 8.
    std::uint32_t rel_members = 0;
    for (const readelf_group &g : view.groups)
      if (g.index == s.index)
        for (unsigned m : g.members)
          rel_members += view.sections.at(m).type == SHT_REL;
    EXPECT_EQ(sec->size, s.size - 4 * rel_members) << name;
    // The file stores the alignment itself and the library its power of two: 4 becomes 2, while 0
    // and 1 both mean no constraint and become 0.
    EXPECT_EQ(1u << sec->alignment_power, s.align == 0 ? 1 : s.align) << name;
    bool alloc = (s.flags & SHF_ALLOC) != 0;
    bool nobits = s.type == SHT_NOBITS;
    EXPECT_EQ((sec->flags & OBX_SECT_ALLOCATE) != 0, alloc) << name;
    // A section without contents in the file, such as .bss, takes up memory but there is nothing
    // to load for it.
    EXPECT_EQ((sec->flags & OBX_SECT_LOADABLE) != 0, alloc && !nobits) << name;
    EXPECT_EQ((sec->flags & OBX_SECT_HAS_CONTENTS) != 0, !nobits) << name;
    EXPECT_EQ((sec->flags & OBX_SECT_READ_ONLY) != 0, (s.flags & SHF_WRITE) == 0) << name;
    EXPECT_EQ((sec->flags & OBX_SECT_CODE) != 0, (s.flags & SHF_EXECINSTR) != 0) << name;
    EXPECT_EQ((sec->flags & OBX_SECT_GROUP) != 0, s.type == SHT_GROUP) << name;
    EXPECT_EQ(sec->lma, load_address(view, s)) << name;
  }
  // Catches library sections left over after the last header, which the loop alone would not
  // notice.
  EXPECT_EQ(next, made.size());
  EXPECT_EQ(obx_get_start_address(abx.get()), view.entry);
  // These files have neither an architecture note nor the Maverick flag, so no particular machine
  // is chosen.
  EXPECT_EQ(obx_get_mach(abx.get()), 0u);
}

TEST(ElfRecognition, ClangFilesMatchReadelf) {
  // Each kind of file comes in both byte orders, so both ARM vectors are held to the same view.
  for (const std::string &path : {program("elfrec_exec_le.elf"), program("elfrec_exec_be.elf"),
                                  program("elfrec_rom_le.elf"), program("elfrec_rom_be.elf"), fixture("groups_le.o"),
                                  fixture("groups_be.o")})
    expect_library_view(path);
}

TEST(ElfRecognition, ExecutableSectionsHaveTheirKinds) {
  descriptor abx = open_file(program("elfrec_exec_le.elf"));
  ASSERT_TRUE(obx_check_format(abx.get(), obx_object));
  struct kind {
    const char *name;
    flagword flags;
  };
  // Flags outside this mask are ignored, so a section may carry others without failing. Within it
  // the match is exact, and a flag too many fails as surely as one missing.
  constexpr flagword mask = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY | OBX_SECT_CODE |
                            OBX_SECT_DATA | OBX_SECT_HAS_CONTENTS | OBX_SECT_DEBUGGING;
  for (kind k : {kind{".text", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY | OBX_SECT_CODE |
                                    OBX_SECT_HAS_CONTENTS},
                 kind{".data", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_DATA | OBX_SECT_HAS_CONTENTS},
                 kind{".bss", OBX_SECT_ALLOCATE}}) {
    asection *s = obx_get_section_by_name(abx.get(), k.name);
    ASSERT_NE(s, nullptr) << k.name;
    EXPECT_EQ(s->flags & mask, k.flags) << k.name;
  }
  // The symbol table and its strings are kept apart from the section list, in agreement with
  // makes_section.
  EXPECT_EQ(obx_get_section_by_name(abx.get(), ".symtab"), nullptr);
  EXPECT_EQ(obx_get_section_by_name(abx.get(), ".strtab"), nullptr);
}

TEST(ElfRecognition, LoadAddressesComeFromTheSegment) {
  probe p = offer(fixture("exec_paddr.elf"), "elf32-littlearm");
  ASSERT_NE(p.accepted, nullptr);
  struct place {
    const char *name;
    obx_vma vma, lma;
  };
  // The three allocated sections all move by 0x38000, for instance 0x8104 + 0x38000 = 0x40104 for
  // .bss. The unallocated .odd stays at 0.
  for (place want : {place{".text", 0x8000, 0x40000}, place{".data", 0x8100, 0x40100},
                     place{".bss", 0x8104, 0x40104}, place{".odd", 0, 0}}) {
    asection *s = obx_get_section_by_name(p.abx.get(), want.name);
    ASSERT_NE(s, nullptr) << want.name;
    EXPECT_EQ(s->vma, want.vma) << want.name;
    EXPECT_EQ(s->lma, want.lma) << want.name;
  }
}

TEST(ElfRecognition, SegmentsWithoutPhysicalAddressesLeaveLoadAddressesAlone) {
  probe p = offer_patched(fixture("exec_paddr.elf"), "paddr_zero",
                          [](elf_bytes &f) { f.set(f.get(28, 4) + 12, 0, 4); }, "elf32-littlearm");
  ASSERT_NE(p.accepted, nullptr);
  for (asection *s : sections_of(p.abx.get()))
    EXPECT_EQ(s->lma, s->vma) << s->name;
}

TEST(ElfRecognition, LoadAddressArithmeticDoesNotWrap) {
  // A zero-filled section so large that its end wraps in 32 bits lies in
  // no segment and keeps its virtual address as load address.
  probe p = offer_patched(fixture("exec_paddr.elf"), "huge_bss",
                          [](elf_bytes &f) { f.set_shdr(3, field::sh_size, 0xfffffff0); }, "elf32-littlearm");
  ASSERT_NE(p.accepted, nullptr);
  asection *bss = obx_get_section_by_name(p.abx.get(), ".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->lma, 0x8104u);
}

// ---------------------------------------------------------------- extended numbering

TEST(ElfRecognition, ExtendedNumberingTranslatesFileIndices) {
  const std::string path = fixture("many_sections.o");
  readelf_view view = readelf(path);
  // The test means nothing unless the file's numbering goes past the start of the reserved range.
  ASSERT_GT(view.sections.size(), 0xff00u);
  descriptor abx = open_file(path);
  ASSERT_TRUE(obx_check_format(abx.get(), obx_object)) << obx_errmsg(obx_get_error());
  elf_obj_tdata *t = elf_tdata(abx.get());
  // The file numbers its headers without a break, while the library keeps the reserved numbers
  // unused. Indices below SHN_LORESERVE stay as they are, and those from it upwards move by the
  // size of the gap.
  auto internal = [](unsigned k) { return k >= SHN_LORESERVE ? k + SHN_BAD_GAP : k; };
  // The library's count includes the unused slots, so it exceeds the number of headers in the
  // file.
  EXPECT_EQ(elf_numsections(abx.get()), view.sections.size() + SHN_BAD_GAP);
  for (const readelf_section &s : view.sections) {
    if (s.type == SHT_SYMTAB) {
      // Both symbol table indices are kept in the library's numbering, so comparing them with the
      // dump's raw index would fail beyond the reserved range.
      EXPECT_EQ(t->symtab_section, internal(s.index));
    }
    if (s.type == SHT_SYMTAB_SHNDX) {
      EXPECT_EQ(t->symtab_shndx_section, internal(s.index));
    }
  }
  // Every group, those past 0xff00 included, names its signature and its member.
  std::vector<asection *> made = sections_of(abx.get());
  // One group and one member each make at least 65400 headers, more than 0xff00 = 65280, so some
  // groups or members must need the translation.
  ASSERT_EQ(view.groups.size(), 32700u);
  for (const readelf_group &g : view.groups) {
    asection *group = obx_section_from_elf_index(abx.get(), internal(g.index));
    ASSERT_NE(group, nullptr) << g.index;
    EXPECT_EQ(group->name, g.signature);
    // Checked with an assertion because members[0] is read next.
    ASSERT_EQ(g.members.size(), 1u);
    asection *member = obx_section_from_elf_index(abx.get(), internal(g.members[0]));
    ASSERT_NE(member, nullptr) << g.index;
    EXPECT_EQ(elf_group_name(member), g.signature);
    // The link is tested both ways: the group is found by its number, and the member leads back to
    // the same group section.
    EXPECT_EQ(elf_sec_group(member), group);
  }
  // Reserved slots are header 0 and make nothing.
  for (unsigned k = SHN_LORESERVE; k <= SHN_HIRESERVE; ++k)
    EXPECT_EQ(obx_section_from_elf_index(abx.get(), k), nullptr);
  // The four headers that make no section are the null header, the symbol table, its table of
  // extended indices and the string table.
  EXPECT_EQ(made.size(), view.sections.size() - 4);
}

}  // namespace
}  // namespace elfrec
