// Sections from ELF section headers: groups, relocation tables attached to
// their sections, link order, notes, the dispatcher's rows by type, string
// lookups and the symbol helpers, on clang files and crafted ones.
#include "elfrec.h"

#include "elf32-arm-secdata.h"

#include <functional>
#include <set>

namespace elfrec {
namespace {

// The outcome of one attempt to recognise a file. With the defaults left in place, a file that
// could not be opened reads as refused, with no error and no messages.
struct opened {
  descriptor abx;
  bool accepted = false;
  obx_error_type error = obx_error_no_error;
  std::string messages;
};

// Opens a file and has the library recognise it as an object. A null target leaves the choice of
// format to the library's search. Since a value is returned, a failed open is reported with a
// non-fatal EXPECT and the caller gets a null descriptor, so tests assert `accepted` before they
// use `abx`.
opened open_checked(const std::string &path, const char *target = nullptr) {
  opened o;
  o.abx = open_file(path, target);
  EXPECT_NE(o.abx, nullptr) << path;
  if (o.abx == nullptr)
    return o;
  // Capture starts after the open and ends right after the check, so `messages` is exactly what
  // recognition printed and tests can compare it whole.
  testing::internal::CaptureStderr();
  o.accepted = obx_check_format(o.abx.get(), obx_object) != FALSE;
  o.messages = testing::internal::GetCapturedStderr();
  // This is the library's last error, so it is worth reading when `accepted` is false.
  o.error = obx_get_error();
  return o;
}

// Edits a copy of a fixture in memory, writes it out under `name` and opens the copy; the fixture
// itself is not touched. The default target differs from that of open_checked: a caller that wants
// the library's own search has to pass nullptr.
opened open_patched(const std::string &source, const char *name, const std::function<void(elf_bytes &)> &change,
                    const char *target = "elf32-littlearm") {
  elf_bytes file(source);
  change(file);
  return open_checked(write_file(name, file.bytes), target);
}

// Builds one complete diagnostic line, newline included, so expected lines can be joined with +
// and compared with the whole captured text.
std::string message(const std::string &path, const std::string &text) { return "OBX: " + path + ": " + text + "\n"; }

// ---------------------------------------------------------------- clang objects

class ClangObject : public testing::TestWithParam<const char *> {
protected:
  // A fatal failure here keeps the test body from running, so the tests below can use the
  // descriptor without checking it again. `view` describes the same file independently of the
  // library and supplies the expected indices, sizes and offsets.
  void SetUp() override {
    path = fixture(GetParam());
    view = readelf(path);
    o = open_checked(path);
    ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
    ASSERT_EQ(o.messages, "");
  }
  // Takes an index as the file's header table counts it. The result is null for a header that got
  // no section of its own, such as a relocation table attached to its target.
  asection *section(unsigned index) const { return obx_section_from_elf_index(o.abx.get(), index); }

  std::string path;
  readelf_view view;
  opened o;
};

// Checks the links both ways: each member leads to its group and signature, and the ring reached
// from the group holds those members and nothing else.
TEST_P(ClangObject, GroupsHoldTheirMembersInOneRing) {
  ASSERT_EQ(view.groups.size(), 4u);
  for (const readelf_group &g : view.groups) {
    SCOPED_TRACE(g.signature);
    asection *group = section(g.index);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, g.signature);
    // The mask takes in the whole duplicates field, so any policy other than DISCARD fails the
    // comparison, not just a missing bit.
    EXPECT_EQ(group->flags & (OBX_SECT_GROUP | OBX_SECT_EXCLUDE | OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES),
              OBX_SECT_GROUP | OBX_SECT_EXCLUDE | OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD);
    std::set<asection *> members;
    for (unsigned m : g.members) {
      // The group lists its members' relocation tables too, but these are attached to the sections
      // they relocate and have no section of their own. They must stay out of the expected set or
      // the ring could not match it.
      if (view.sections.at(m).type == SHT_REL) {
        EXPECT_EQ(section(m), nullptr);
        continue;
      }
      asection *member = section(m);
      ASSERT_NE(member, nullptr);
      EXPECT_EQ(elf_group_name(member), g.signature);
      EXPECT_EQ(elf_sec_group(member), group);
      members.insert(member);
    }
    ASSERT_NE(elf_next_in_group(group), nullptr);
    std::set<asection *> ring;
    asection *s = elf_next_in_group(group);
    // The test comes after the step because `s` begins at the ring's starting point. The walk ends
    // at a null link, on returning to the start, or once it has met more distinct sections than
    // expected: with two members, a third one stops it and the comparison below fails.
    do {
      ring.insert(s);
      s = elf_next_in_group(s);
    } while (s != nullptr && s != elf_next_in_group(group) && ring.size() <= members.size());
    EXPECT_EQ(ring, members);
    EXPECT_TRUE(obx_elf_is_group_section(o.abx.get(), group));
  }
}

// A relocation table's sh_info names the section it applies to. The library records the table on
// that section, so each header of type SHT_REL is checked through its target.
TEST_P(ClangObject, RelocationTablesJoinTheirSections) {
  EXPECT_NE(o.abx->flags & OBX_FILE_HAS_RELOCS, 0u);
  EXPECT_NE(o.abx->flags & OBX_FILE_HAS_SYMBOLS, 0u);
  int tables = 0;
  for (const readelf_section &rel : view.sections) {
    if (rel.type != SHT_REL)
      continue;
    ++tables;
    asection *target = section(rel.info);
    ASSERT_NE(target, nullptr) << rel.name;
    EXPECT_NE(target->flags & OBX_SECT_HAS_RELOCS, 0u) << rel.name;
    // An Elf32 REL entry takes 8 bytes, an offset and an info word, so a table of 24 bytes stands
    // for 3 relocations.
    EXPECT_EQ(target->reloc_count, rel.size / 8) << rel.name;
    EXPECT_EQ(target->rel_filepos, rel.offset) << rel.name;
    EXPECT_FALSE(target->use_rela_p) << rel.name;
    EXPECT_EQ(elf_section_data(target)->rel_hdr.sh_size, rel.size) << rel.name;
  }
  // The fixed count keeps the loop from passing without having found a table.
  EXPECT_EQ(tables, 6);
}

TEST_P(ClangObject, ExceptionIndexSectionsLinkToTheirCode) {
  int linked = 0;
  for (const readelf_section &s : view.sections) {
    if (s.type != SHT_ARM_EXIDX)
      continue;
    ++linked;
    // For an exception index, sh_link holds the header index of the code it describes; the library
    // must have turned that number into a pointer to the section.
    EXPECT_EQ(elf_linked_to_section(section(s.index)), section(s.link)) << s.name;
  }
  EXPECT_EQ(linked, 4);
}

TEST_P(ClangObject, SymbolHelpersNameSymbolsAndSections) {
  elf_obj_tdata *t = elf_tdata(o.abx.get());
  // An Elf32 symbol takes 16 bytes in the file, so 19 symbols make a table of 304 bytes.
  std::size_t count = t->symtab_hdr.sh_size / 16;
  ASSERT_EQ(count, 19u);
  std::vector<Elf_Internal_Sym> syms(count);
  // Given a buffer, the function fills it and returns the same pointer. The buffer must have room
  // for `count` symbols.
  ASSERT_EQ(obx_elf_get_elf_syms(o.abx.get(), &t->symtab_hdr, count, 0, syms.data(), nullptr, nullptr),
            syms.data());
  EXPECT_STREQ(obx_elf_sym_name(o.abx.get(), &t->symtab_hdr, &syms[2], nullptr), ".text");
  EXPECT_STREQ(obx_elf_sym_name(o.abx.get(), &t->symtab_hdr, &syms[12], nullptr), "_Z3usei");
  EXPECT_EQ(obx_section_from_elf_index(o.abx.get(), syms[12].st_shndx), obx_get_section_by_name(o.abx.get(), ".text"));
  // Symbol 1 is the file symbol of the absolute section.
  EXPECT_EQ(obx_section_from_elf_index(o.abx.get(), syms[1].st_shndx), nullptr);
  // Asks for 2 symbols starting at number 17, the last two of the 19, so heap[0] is symbol 17.
  // Without a buffer the function allocates one, and the caller has to free it.
  Elf_Internal_Sym *heap = obx_elf_get_elf_syms(o.abx.get(), &t->symtab_hdr, 2, 17, nullptr, nullptr, nullptr);
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(obx_elf_sym_name(o.abx.get(), &t->symtab_hdr, &heap[0], nullptr), "zeroed");
  std::free(heap);
}

// Each TEST_P above runs once per file, so the counts written into them (4 groups, 6 relocation
// tables, 4 index sections, 19 symbols) must hold for both byte orders.
INSTANTIATE_TEST_SUITE_P(BothByteOrders, ClangObject, testing::Values("groups_le.o", "groups_be.o"));

TEST(ElfSections, ExtendedIndexWordsAreNumberedAsTheFileNumbersThem) {
  opened o = open_checked(fixture("many_sections.o"));
  ASSERT_TRUE(o.accepted);
  elf_obj_tdata *t = elf_tdata(o.abx.get());
  std::size_t count = t->symtab_hdr.sh_size / 16;
  Elf_Internal_Sym last;
  // Room for one symbol as stored in the file. Together with `word` it serves as caller-owned
  // space for the raw symbol and its extended index word.
  unsigned char raw[16];
  Elf_External_Sym_Shndx word;
  // Reads a single symbol from the end of the table, so the extended index word has to be taken
  // from the matching place in its own table and not from the start.
  ASSERT_NE(obx_elf_get_elf_syms(o.abx.get(), &t->symtab_hdr, 1, count - 1, &last, raw, &word), nullptr);
  EXPECT_STREQ(obx_elf_sym_name(o.abx.get(), &t->symtab_hdr, &last, nullptr), "f32699");
  // The file puts f32699 in section 65402, which the library numbers 65658.
  EXPECT_EQ(last.st_shndx, 65402u + SHN_BAD_GAP);
  asection *home = obx_section_from_elf_index(o.abx.get(), last.st_shndx);
  ASSERT_NE(home, nullptr);
  EXPECT_STREQ(home->name, ".text.f32699");
}

// ---------------------------------------------------------------- crafted files

TEST(ElfSections, ThirdRelocationTableReplacesTheSecond) {
  const std::string path = fixture("rel_tables.elf");
  opened o = open_checked(path);
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  EXPECT_EQ(o.messages, "OBX: OBX (OBX Object Tools) 1.0 assertion fail elf:1799\n");
  asection *text = obx_get_section_by_name(o.abx.get(), ".text");
  ASSERT_NE(text, nullptr);
  obx_elf_section_data *data = elf_section_data(text);
  EXPECT_EQ(data->rel_hdr.sh_size, 16u);
  ASSERT_NE(data->rel_hdr2, nullptr);
  EXPECT_EQ(data->rel_hdr2->sh_size, 24u);
  // Two entries of the first table and three of the table held second.
  EXPECT_EQ(text->reloc_count, 5u);
  EXPECT_FALSE(text->use_rela_p);
  // With two tables held, the recorded file position is that of the second.
  EXPECT_EQ(text->rel_filepos, data->rel_hdr2->sh_offset);
}

TEST(ElfSections, SecondRelocationTableOfTheOtherKindSetsTheRelaBit) {
  // Without a target, the third table (header 4) stays a section of its own.
  opened o = open_patched(fixture("rel_tables.elf"), "two_tables", [](elf_bytes &f) { f.set_shdr(4, field::sh_info, 0); },
                          nullptr);
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  EXPECT_EQ(o.messages, "");
  asection *text = obx_get_section_by_name(o.abx.get(), ".text");
  // Two entries of the REL table plus one of the RELA table.
  EXPECT_EQ(text->reloc_count, 3u);
  // One bit serves both tables, and the table attached last decides it: here RELA, in the test
  // above REL.
  EXPECT_TRUE(text->use_rela_p);
  EXPECT_EQ(elf_section_data(text)->rel_hdr2->sh_type, SHT_RELA);
  EXPECT_NE(obx_get_section_by_name(o.abx.get(), ".rel.text.more"), nullptr);
}

TEST(ElfSections, RelocationsAgainstOtherSymbolTablesStaySections) {
  opened o = open_checked(fixture("rel_tables.elf"));
  ASSERT_TRUE(o.accepted);
  struct kind {
    const char *name;
    bool present;
    bool debugging;
  };
  // .rel.text is absent because it was attached to its target, and .symtab because the library
  // keeps it as the symbol table instead of a section. Tables that refer to another symbol table
  // are kept as plain sections. For absent rows `debugging` is not looked at.
  for (kind k : {kind{".rel.dynamic", true, false}, kind{".rel.debug_info", true, true},
                 kind{".debug_info", true, true}, kind{".dynsym", true, false}, kind{".dynstr", true, false},
                 kind{".rel.text", false, false}, kind{".symtab", false, false}}) {
    asection *s = obx_get_section_by_name(o.abx.get(), k.name);
    EXPECT_EQ(s != nullptr, k.present) << k.name;
    if (s != nullptr) {
      EXPECT_EQ((s->flags & OBX_SECT_DEBUGGING) != 0, k.debugging) << k.name;
    }
  }
}

// Following the links without noting which header is already being handled would go round for
// ever. Comparing the whole list of names checks the order of creation and would also show a table
// made twice.
TEST(ElfSections, StringTablesLinkedToEachOtherAreEachMadeOnce) {
  opened o = open_checked(fixture("strtab_loop.elf"));
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  std::vector<std::string> names;
  for (asection *s : sections_of(o.abx.get()))
    names.emplace_back(s->name);
  // The second table is dispatched while the first waits on it.
  EXPECT_EQ(names, (std::vector<std::string>{".strings.b", ".strings.a", ".strtab"}));
}

TEST(ElfSections, NamesMakeDebuggingAndLinkOnceSections) {
  opened o = open_checked(fixture("names.elf"));
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  struct named {
    const char *name;
    flagword flags;
  };
  // Limits the comparison to the bits these cases are about; other flags a section may carry are
  // ignored.
  constexpr flagword mask = OBX_SECT_DEBUGGING | OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES | OBX_SECT_MERGE |
                            OBX_SECT_STRINGS | OBX_SECT_THREAD_LOCAL;
  // .debugger and .lines show that a name need only begin like a debugging one, while .stab.alloc
  // shows that this is not enough by itself. The two linkonce rows differ in one part of the name:
  // `wi` adds the debugging bit, `t` does not.
  const named cases[] = {
      {".debug_line", OBX_SECT_DEBUGGING},
      {".debugger", OBX_SECT_DEBUGGING},
      {".stab", OBX_SECT_DEBUGGING},
      {".stab.alloc", 0},
      {".line", OBX_SECT_DEBUGGING},
      {".lines", OBX_SECT_DEBUGGING},
      {".zyx.linkonce.wi.f", OBX_SECT_DEBUGGING | OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD},
      {".zyx.linkonce.t.f", OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD},
      {".comment", OBX_SECT_MERGE | OBX_SECT_STRINGS},
      {".tdata", OBX_SECT_THREAD_LOCAL},
  };
  for (const named &c : cases) {
    asection *s = obx_get_section_by_name(o.abx.get(), c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->flags & mask, c.flags) << c.name;
  }
  // Merged strings of single-byte characters have an entry size of 1.
  EXPECT_EQ(obx_get_section_by_name(o.abx.get(), ".comment")->entsize, 1u);
}

TEST(ElfSections, DynamicAndVersionSectionsAreRecorded) {
  opened o = open_checked(fixture("dynamic.elf"));
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  obx *abx = o.abx.get();
  elf_obj_tdata *t = elf_tdata(abx);
  EXPECT_NE(abx->flags & OBX_FILE_DYNAMIC, 0u);
  EXPECT_NE(abx->flags & OBX_FILE_HAS_SYMBOLS, 0u);
  // These are header indices in the file, with 0 left to mean that there is no such section.
  EXPECT_EQ(t->dynsymtab_section, 5u);
  EXPECT_EQ(t->dynversym_section, 3u);
  EXPECT_EQ(t->dynverref_section, 4u);
  EXPECT_EQ(t->dynstrtab_hdr.sh_size, 3u);
  for (const char *name : {".dynamic", ".zyx.version", ".zyx.version_r", ".dynsym", ".dynstr"})
    EXPECT_NE(obx_get_section_by_name(abx, name), nullptr) << name;
  // The dynamic section's link to the symbols becomes their string table.
  EXPECT_EQ(elf_elfsections(abx)[2]->sh_link, 6u);
  opened wide = open_patched(fixture("dynamic.elf"), "versym_entsize", [](elf_bytes &f) {
    // Offset 36 in an Elf32 section header is sh_entsize. A version entry is a half word of 2
    // bytes, so an entry size of 4 makes the library refuse the whole file.
    f.set(f.shdr(3) + 36, 4, 4);
  }, nullptr);
  EXPECT_FALSE(wide.accepted);
}

TEST(ElfSections, ChainsOfDependentHeadersAreBounded) {
  // Each string table waits on the one that names it: 200 nest, 300 are
  // more than the dispatcher follows.
  opened shallow = open_checked(fixture("strtab_chain_200.elf"));
  ASSERT_TRUE(shallow.accepted) << obx_errmsg(shallow.error);
  EXPECT_EQ(obx_count_sections(shallow.abx.get()), 201u);
  // A header's section is made after the one it waits on, so the list begins with the far end of
  // the chain.
  EXPECT_STREQ(shallow.abx->sections->name, ".s200");
  opened deep = open_checked(fixture("strtab_chain_300.elf"));
  EXPECT_FALSE(deep.accepted);
  // Running into the limit is an ordinary refusal with an error set, not an exhausted stack.
  EXPECT_EQ(deep.error, obx_error_bad_value);
}

TEST(ElfSections, NotesGiveTheBuildIdentifierAndStopAtOneThatDoesNotFit) {
  opened o = open_checked(fixture("notes.elf"));
  ASSERT_TRUE(o.accepted) << obx_errmsg(o.error);
  elf_obj_tdata *t = elf_tdata(o.abx.get());
  // The size has to be asserted first, because the next check reads four bytes from a plain
  // pointer that carries no length.
  ASSERT_EQ(t->build_id_size, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(t->build_id, t->build_id + 4),
            (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
  asection *note = obx_get_section_by_name(o.abx.get(), ".note.zyx.build-id");
  ASSERT_NE(note, nullptr);
  // Unlike group sections, whose duplicates are simply discarded, copies of this section are
  // expected to have the same contents.
  EXPECT_EQ(note->flags & (OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES),
            OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS);
}

TEST(ElfSections, ContentsReadAtRecognitionMustLieInTheFile) {
  // `header` is a function because the index to patch may depend on the file: the name table is
  // found through e_shstrndx, while the other two are fixed.
  struct beyond {
    const char *name;
    std::string source;
    std::function<unsigned(const elf_bytes &)> header;
  };
  // The library reads these contents while it is still recognising the file: notes for the build
  // identifier, strings for section names, groups for their members. A size beyond the end of the
  // file therefore surfaces as a refusal and not on a later read.
  const beyond cases[] = {
      {"note", fixture("notes.elf"), [](const elf_bytes &) { return 1u; }},
      {"strings", fixture("notes.elf"), [](const elf_bytes &f) { return static_cast<unsigned>(f.get(field::e_shstrndx, 2)); }},
      {"group", fixture("groups_le.o"), [](const elf_bytes &) { return 6u; }},
  };
  for (const beyond &c : cases) {
    // The default search: a failure ends it with its own error.
    opened o = open_patched(c.source, c.name,
                            [&](elf_bytes &f) { f.set_shdr(c.header(f), field::sh_size, 0x7ffffff0); }, nullptr);
    EXPECT_FALSE(o.accepted) << c.name;
    EXPECT_EQ(o.error, obx_error_file_truncated) << c.name;
  }
}

// The bad entry is replaced by header 0, and handling continues far enough to complain about that
// as well. This is why the second line names section [0] with an empty name before the file is
// refused.
TEST(ElfSections, InvalidGroupEntryBecomesTheNullHeader) {
  const std::string path = fixture("group_bad.elf");
  opened o = open_checked(path);
  EXPECT_FALSE(o.accepted);
  EXPECT_EQ(o.messages,
            message(path, "invalid SHT_GROUP entry") + message(path, "unknown [0] section `' in group [sig]"));
}

// Groups whose first read failed are read again for the next member, which
// then fails alike, instead of being walked without their contents.
TEST(ElfSections, GroupsThatCannotBeReadFailEveryAttemptAlike) {
  opened o = open_checked(fixture("group_unreadable.elf"), "elf32-little");
  EXPECT_FALSE(o.accepted);
}

TEST(ElfSections, LinkOrderNeedsALinkedSection) {
  // Header 4 of exec_paddr is .odd.
  const std::string base = fixture("exec_paddr.elf");
  // The flag is set while sh_link names nothing. That earns a warning, and the file is still
  // accepted.
  opened unset = open_patched(base, "link_unset", [](elf_bytes &f) { f.set_shdr(4, field::sh_flags, SHF_LINK_ORDER); });
  EXPECT_TRUE(unset.accepted);
  EXPECT_NE(unset.messages.find("warning: sh_link not set for section `.odd'"), std::string::npos) << unset.messages;
  opened reserved = open_patched(base, "link_reserved", [](elf_bytes &f) {
    f.set_shdr(4, field::sh_flags, SHF_LINK_ORDER);
    // 0xff10 is 65296, a reserved index with no header behind it. Unlike a link that is not set,
    // this one makes the file unacceptable.
    f.set_shdr(4, field::sh_link, 0xff10);
  });
  EXPECT_FALSE(reserved.accepted);
  EXPECT_NE(reserved.messages.find("sh_link [65296] in section `.odd' is incorrect"), std::string::npos)
      << reserved.messages;
  opened linked = open_patched(base, "link_text", [](elf_bytes &f) {
    f.set_shdr(4, field::sh_flags, SHF_LINK_ORDER);
    // Header 1 is .text, so the link resolves and must appear as a section pointer.
    f.set_shdr(4, field::sh_link, 1);
  });
  ASSERT_TRUE(linked.accepted);
  EXPECT_EQ(elf_linked_to_section(obx_get_section_by_name(linked.abx.get(), ".odd")),
            obx_get_section_by_name(linked.abx.get(), ".text"));
}

TEST(ElfSections, TypesTheLayerDoesNotKnow) {
  struct type_case {
    std::uint32_t type;
    std::uint32_t flags;
    bool generic;  // offered as machine 3 to the generic vector
    const char *refusal;  // the message, or null when .odd becomes a section
  };
  // Rows that share a type show what tips the decision: the target for 0x70000010, the
  // nonconforming flag for 0x60000010 and the alloc flag for 0x80000010. In the last row the type
  // is padded to eight places with blanks, so the spaces in the message matter.
  const type_case cases[] = {
      {0x70000010, 0, false, "don't know how to handle processor specific section `.odd' [0x70000010]"},
      {0x70000010, 0, true, nullptr},
      {SHT_ARM_EXIDX, 0, false, nullptr},
      {SHT_ARM_PREEMPTMAP, 0, false, nullptr},
      {0x60000010, 0, false, nullptr},
      {0x60000010, SHF_OS_NONCONFORMING, false, "don't know how to handle OS specific section `.odd' [0x60000010]"},
      {0x80000010, 0, false, nullptr},
      {0x80000010, SHF_ALLOC, false,
       "don't know how to handle allocated, application specific section `.odd' [0x80000010]"},
      {0x20, 0, false, "don't know how to handle section `.odd' [0x      20]"},
  };
  int n = 0;
  for (const type_case &c : cases) {
    std::string name = "type" + std::to_string(n++);
    // The lambda runs at once and yields the patched bytes. The path is kept because the expected
    // refusal contains it, and the running number in the name gives each case a file of its own.
    std::string path = write_file(name, [&] {
      elf_bytes f(fixture("exec_paddr.elf"));
      f.set_shdr(4, field::sh_type, c.type);
      f.set_shdr(4, field::sh_flags, c.flags);
      if (c.generic)
        f.set(field::e_machine, 3, 2);
      return f.bytes;
    }());
    opened o = open_checked(path, c.generic ? "elf32-little" : "elf32-littlearm");
    SCOPED_TRACE(name);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(o.accepted) << o.messages;
      asection *odd = obx_get_section_by_name(o.abx.get(), ".odd");
      ASSERT_NE(odd, nullptr);
      // An accepted type keeps its number on the section even when the library attaches no meaning
      // to it.
      EXPECT_EQ(elf_section_type(odd), c.type);
    } else {
      EXPECT_FALSE(o.accepted);
      EXPECT_EQ(o.messages, message(path, c.refusal));
    }
  }
}

TEST(ElfSections, StringOffsetAtTheTableEndGivesTheEmptyName) {
  const std::string path = write_file("name_at_end", [] {
    elf_bytes f(fixture("exec_paddr.elf"));
    unsigned names = static_cast<unsigned>(f.get(field::e_shstrndx, 2));
    // Sets the name offset to exactly the size of the table. With 41 bytes the valid offsets are 0
    // to 40, so 41 is the first one out of range.
    f.set_shdr(4, field::sh_name, f.get_shdr(names, field::sh_size));
    return f.bytes;
  }());
  opened o = open_checked(path, "elf32-littlearm");
  ASSERT_TRUE(o.accepted);
  EXPECT_EQ(o.messages, message(path, "invalid string offset 41 >= 41 for section `.shstrtab'"));
  // The bad offset costs the section its name but not its existence, and the file stays
  // acceptable.
  EXPECT_NE(obx_get_section_by_name(o.abx.get(), ""), nullptr);
  EXPECT_NE(obx_elf_find_section(o.abx.get(), ".data"), nullptr);
  EXPECT_EQ(obx_elf_find_section(o.abx.get(), ".nothing"), nullptr);
}

}  // namespace
}  // namespace elfrec

namespace elfrec {
namespace {

// Counts the entries of a list that is shared by all open descriptors in the process, so a caller
// has to compare against an earlier count and not against zero.
std::size_t registered_sections() {
  std::size_t count = 0;
  for (section_list *e = sections_with_arm_elf_section_data; e != nullptr; e = e->next)
    ++count;
  return count;
}

// Two files are open at once, so that closing one shows whether just its own entries leave the
// shared list.
TEST(ArmSectionData, SectionsStayRegisteredUntilTheirFileCloses) {
  std::size_t before = registered_sections();
  descriptor first = open_file(fixture("groups_le.o"));
  descriptor second = open_file(fixture("exec_paddr.elf"));
  ASSERT_TRUE(obx_check_format(first.get(), obx_object));
  ASSERT_TRUE(obx_check_format(second.get(), obx_object));
  // The second file's sections are remembered because they stay valid after the first file closes.
  // Pointers into the first file must not be used after the reset.
  std::vector<asection *> kept = sections_of(second.get());
  for (asection *s : sections_of(first.get())) {
    EXPECT_NE(find_arm_elf_section_entry(s), nullptr) << s->name;
    EXPECT_EQ(elf32_arm_section_data(s)->mapcount, 0u);
  }
  EXPECT_EQ(registered_sections(), before + kept.size() + first->section_count);
  // Closing the file has to unregister its sections; entries left behind would point at sections
  // that no longer exist.
  first.reset();
  for (asection *s : kept)
    EXPECT_NE(find_arm_elf_section_entry(s), nullptr) << s->name;
  EXPECT_EQ(registered_sections(), before + kept.size());
}

}  // namespace
}  // namespace elfrec
