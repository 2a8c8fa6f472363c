// The ELF private data: the per-descriptor record and its constructors, the
// per-section record with its default type and flags by name, and the
// special-sections tables.
#include "obx/test_files.h"

#include <elf-obx.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

class ElfData : public ScratchDir {
protected:
  // A descriptor of that vector, opened for writing or for reading.
  obx *open(const obx_target *vector, bool writing) {
    // The number of descriptors opened so far makes the name unique within a test: file0, file1
    // and so on.
    std::string path = write_file("file" + std::to_string(opened.size()), "");
    obx *abx = writing ? obx_openw(path.c_str(), "elf32-littlearm") : obx_openr(path.c_str(), "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    // Every descriptor is opened under the one target name and then given the wanted vector
    // directly. This must happen before a format is set or a section is made, since those steps
    // depend on the vector.
    abx->xvec = vector;
    opened.push_back(abx);
    return abx;
  }
  void TearDown() override {
    // Descriptors are closed while their files still exist; the base class tears down last.
    for (obx *abx : opened)
      obx_close_all_done(abx);
    ScratchDir::TearDown();
  }
  std::vector<obx *> opened;
};

TEST_F(ElfData, ConstructorsMarkTheRecordWithTheirBackEnd) {
  struct row {
    const obx_target *vector;
    obx_format format;
    elf_object_id id;
  };
  // The id depends on the format as well as on the vector: an ARM vector gives the ARM record for
  // an object but the generic one for a core file.
  const row rows[] = {
      {&obx_elf32_little_generic_vec, obx_object, GENERIC_ELF_TDATA},
      {&obx_elf32_big_generic_vec, obx_core, GENERIC_ELF_TDATA},
      {&obx_elf32_littlearm_vec, obx_object, ARM_ELF_TDATA},
      {&obx_elf32_bigarm_symbian_vec, obx_object, ARM_ELF_TDATA},
      {&obx_elf32_bigarm_vec, obx_core, GENERIC_ELF_TDATA},
  };
  for (const row &r : rows) {
    obx *abx = open(r.vector, true);
    ASSERT_TRUE(obx_set_format(abx, r.format)) << r.vector->name;
    EXPECT_EQ(elf_tdata(abx)->object_id, r.id) << r.vector->name;
  }
}

TEST_F(ElfData, AFreshRecordIsZeroButItsIdAndHeaderSize) {
  obx *abx = open(&obx_elf32_bigarm_vec, true);
  // Calls the ARM constructor directly instead of going through obx_set_format.
  ASSERT_TRUE(elf32_arm_mkobject(abx));
  elf_arm_obj_tdata expected;
  // memset rather than an initializer, because memcmp below compares the whole structure and
  // padding bytes must be zero as well.
  std::memset(&expected, 0, sizeof expected);
  expected.root.object_id = ARM_ELF_TDATA;
  // The header size starts with all bits set, so that it differs from a real size of 0.
  expected.root.program_header_size = 0xffffffffu;
  EXPECT_EQ(std::memcmp(elf_arm_tdata(abx), &expected, sizeof expected), 0);
}

// The record is never smaller than the generic one, so no field lies
// outside its block.
TEST_F(ElfData, ATooSmallSizeIsReportedAndTheWholeRecordMade) {
  obx *abx = open(&obx_elf32_little_generic_vec, true);
  testing::internal::CaptureStderr();
  // Asks for 16 bytes, less than the generic record needs. The call reports this on stderr, hence
  // the capture started before it, and still succeeds.
  ASSERT_TRUE(obx_elf_allocate_object(abx, 16, GENERIC_ELF_TDATA));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("assertion fail elf:236"), std::string::npos);
  auto *record = reinterpret_cast<char *>(elf_tdata(abx));
  // A second block from the same descriptor shows how much the record really took: had it been
  // given just 16 bytes, this block could fall inside it.
  auto *next = static_cast<char *>(obx_alloc(abx, 8));
  ASSERT_NE(next, nullptr);
  // The blocks are disjoint if the new one ends at or before the record's start, or starts at or
  // after its full size.
  EXPECT_TRUE(next + 8 <= record || next >= record + sizeof(elf_obj_tdata));
  EXPECT_EQ(elf_tdata(abx)->object_id, GENERIC_ELF_TDATA);
}

TEST_F(ElfData, NewSectionsTakeTheirNamesDefaultsOnlyWhenMadeForOutput) {
  struct row {
    const obx_target *vector;
    bool writing;
    flagword flags;
    const char *name;
    unsigned type;
    obx_vma attr;
    unsigned rela;
  };
  // The .bss rows for the little-endian ARM vector vary one condition at a time. Defaults come
  // when writing with no flags, or when reading with OBX_SECT_LINKER_MADE; reading without it, or
  // writing with OBX_SECT_ALLOCATE, leaves SHT_NULL. The rela column follows the vector and
  // affects the lookup: .relx becomes SHT_REL where it is 0 and gets no type where it is 1. The
  // Symbian rows show a vector's own attributes, such as .dynamic without SHF_ALLOC.
  const row rows[] = {
      {&obx_elf32_little_generic_vec, true, 0, ".bss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC, 1},
      {&obx_elf32_littlearm_vec, true, 0, ".bss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC, 0},
      {&obx_elf32_littlearm_vec, false, 0, ".bss", SHT_NULL, 0, 0},
      {&obx_elf32_littlearm_vec, false, OBX_SECT_LINKER_MADE, ".bss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC, 0},
      {&obx_elf32_littlearm_vec, true, OBX_SECT_ALLOCATE, ".bss", SHT_NULL, 0, 0},
      {&obx_elf32_bigarm_vec, true, 0, ".text.hot", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0},
      {&obx_elf32_littlearm_vec, true, 0, ".dynamic", SHT_DYNAMIC, SHF_ALLOC, 0},
      {&obx_elf32_littlearm_symbian_vec, true, 0, ".dynamic", SHT_DYNAMIC, 0, 0},
      {&obx_elf32_littlearm_symbian_vec, true, 0, ".init_array", SHT_INIT_ARRAY, SHF_ALLOC, 0},
      {&obx_elf32_littlearm_vxworks_vec, true, 0, ".relx", SHT_NULL, 0, 1},
      {&obx_elf32_littlearm_vec, true, 0, ".relx", SHT_REL, 0, 0},
      {&obx_elf32_littlearm_vec, true, 0, ".mine", SHT_NULL, 0, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.vector->name) + " " + r.name);
    obx *abx = open(r.vector, r.writing);
    asection *section = obx_make_section_with_flags(abx, r.name, r.flags);
    ASSERT_NE(section, nullptr);
    // Checked with ASSERT because the type and flags below are read from this record.
    ASSERT_NE(elf_section_data(section), nullptr);
    EXPECT_EQ(elf_section_type(section), r.type);
    EXPECT_EQ(elf_section_flags(section), r.attr);
    EXPECT_EQ(section->use_rela_p, r.rela);
    EXPECT_NE(section->symbol, nullptr);  // the generic hook ran too
  }
}

TEST_F(ElfData, SpecialSectionRowsByName) {
  struct row {
    const char *name;
    unsigned rela;
    const char *prefix;  // of the matching row, or null
  };
  // Rows differ in how the rest of a name may look. After .text a dot must follow, so
  // .text.unlikely matches and .textual does not; .comment takes no ending at all; .note takes
  // any, so .notes matches. .stab.indexstr fits the .stabstr row by its start and its str ending.
  // With use_rela_p set, .rel needs a dot: .rel.x matches and .relx does not. A more specific row
  // wins, as .note.ZYX-stack does over .note.
  const row rows[] = {
      {".text", 0, ".text"},
      {".text.unlikely", 0, ".text"},
      {".textual", 0, nullptr},
      {".bss.x", 0, ".bss"},
      {".bssx", 0, nullptr},
      {".data1", 0, ".data1"},
      {".data.rel.ro", 0, ".data"},
      {".debug_info", 0, ".debug_info"},
      {".debug_str", 0, nullptr},
      {".comment", 0, ".comment"},
      {".comment.x", 0, nullptr},
      {".rel.dyn", 0, ".rel"},
      {".rela.dyn", 0, ".rela"},
      {".relx", 0, ".rel"},
      {".relx", 1, nullptr},
      {".rel.x", 1, ".rel"},
      {".note", 0, ".note"},
      {".note.ABI-tag", 0, ".note"},
      {".notes", 0, ".note"},
      {".note.ZYX-stack", 0, ".note.ZYX-stack"},
      {".stabstr", 0, ".stabstr"},
      {".stab.indexstr", 0, ".stabstr"},
      {".stab", 0, nullptr},
      {".zyx.linkonce.b.x", 0, ".zyx.linkonce.b"},
      {".zyx.linkonce.bx", 0, nullptr},
      {".zyx.version_d", 0, ".zyx.version_d"},
      {".zyx.other", 0, nullptr},
      {".got", 0, ".got"},
      {".got.plt", 0, nullptr},
      {".tbss", 0, ".tbss"},
      {"text", 0, nullptr},
      {".a", 0, nullptr},
      {".e", 0, nullptr},
      {".u", 0, nullptr},
      {"", 0, nullptr},
  };
  obx *abx = open(&obx_elf32_littlearm_vec, true);
  for (const row &r : rows) {
    // A bare zeroed section, not attached to the descriptor, is enough here: the test fills in the
    // name and the rela flag that the rows vary.
    asection section{};
    section.name = r.name;
    section.use_rela_p = r.rela;
    const obx_elf_special_section *found = _obx_elf_get_sec_type_attr(abx, &section);
    // EXPECT_STREQ takes null pointers: two nulls are equal, and null against a string fails, so
    // rows without a match need no separate branch.
    EXPECT_STREQ(found != nullptr ? found->prefix : nullptr, r.prefix) << r.name << " " << r.rela;
  }
  // The name stays null here, unlike the empty name in the table; both must find no row.
  asection unnamed{};
  EXPECT_EQ(_obx_elf_get_sec_type_attr(abx, &unnamed), nullptr);
}

TEST_F(ElfData, ARowsTypeAndFlagsComeWithIt) {
  struct row {
    const char *name;
    unsigned type;
    obx_vma attr;
  };
  const row rows[] = {
      {".init_array", SHT_INIT_ARRAY, SHF_WRITE | SHF_ALLOC},
      {".tdata", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC | SHF_TLS},
      {".zyx.conflict", SHT_RELA, SHF_ALLOC},
      {".zyx.hash", SHT_ZYX_HASH, SHF_ALLOC},
      {".plt", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
      {".rodata1", SHT_PROGBITS, SHF_ALLOC},
      {".symtab", SHT_SYMTAB, 0},
  };
  // With the generic vector .init_array has SHF_WRITE, which the Symbian vector's row in the
  // new-sections test lacks.
  obx *abx = open(&obx_elf32_big_generic_vec, true);
  for (const row &r : rows) {
    asection section{};
    section.name = r.name;
    const obx_elf_special_section *found = _obx_elf_get_sec_type_attr(abx, &section);
    // Must stop the test on a miss, since the row is dereferenced next.
    ASSERT_NE(found, nullptr) << r.name;
    EXPECT_EQ(found->type, r.type) << r.name;
    EXPECT_EQ(found->attr, r.attr) << r.name;
  }
}

TEST_F(ElfData, DiagnosticsNameTheGroupOfAMember) {
  obx *abx = open(&obx_elf32_littlearm_vec, true);
  asection *section = obx_make_section(abx, ".text.f");
  ASSERT_NE(section, nullptr);
  // Sets the group name by hand, so no group section is needed for the message to show it in
  // brackets after the member's name.
  elf_group_name(section) = "f_group";
  testing::internal::CaptureStderr();
  _obx_error_handler("%A", section);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(".text.f[f_group]"), std::string::npos);
}

// A group's contents in host form: the flag word, then member headers.
TEST(ElfGroup, ASlotHoldsTheFlagWordOrAHostPointer) {
  Elf_Internal_Shdr members[2]{};
  // One slot for the flag word and one for each of the two members.
  Elf_Internal_Group slots[3];
  slots[0].flags = GRP_COMDAT;
  slots[1].shdr = &members[0];
  slots[2].shdr = &members[1];
  // A slot is as wide as a host pointer, while a group entry in an ELF file is a 4-byte word. On a
  // 64-bit host these three slots take 24 bytes against 12 in the file, so sizes must be converted
  // between the two forms.
  EXPECT_EQ(sizeof slots[0], sizeof(void *));
  EXPECT_EQ(slots[0].flags, GRP_COMDAT);
  EXPECT_EQ(slots[1].shdr, &members[0]);
  EXPECT_EQ(slots[2].shdr, &members[1]);
}

// ---------------------------------------------------------------- small vector operations

TEST(ElfOperations, LocalLabelNames) {
  // Accepted are names that begin with .L, with two dots, or with _.L_ in full. The last case
  // lacks the closing underscore, and _L1 the dot, so both count as ordinary names.
  const struct {
    const char *name;
    bool local;
  } cases[] = {{".L12", true}, {"..x", true}, {"_.L_3", true}, {"_L1", false}, {".X", false}, {"_.L", false}};
  for (const auto &c : cases)
    EXPECT_EQ(_obx_elf_is_local_label_name(nullptr, c.name) != 0, c.local) << c.name;
}

class LinkedProgram : public testing::Test {
protected:
  void SetUp() override {
    abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the descriptor may still be
    // null here.
    if (abx != nullptr)
      obx_close(abx);
  }
  const std::string path = std::string(ARM_PROGRAM_DIR) + "/dwarf2/lines_arm_O0_le.elf";
  obx *abx = nullptr;
};

// Another known architecture is refused before the default setting is
// asked, so the descriptor keeps its own.
TEST_F(LinkedProgram, SetArchRefusesAnotherKnownArchitecture) {
  EXPECT_TRUE(OBX_SEND(abx, _obx_set_arch_mach, (abx, obx_arch_arm, 0)));
  // Comparing this pointer after the refused call shows that the failure left the setting
  // untouched.
  const obx_arch_info *arm = abx->arch_info;
  EXPECT_FALSE(OBX_SEND(abx, _obx_set_arch_mach, (abx, obx_arch_mips, 0)));
  EXPECT_EQ(abx->arch_info, arm);
}

TEST_F(LinkedProgram, ProgramHeadersAreCopied) {
  long bound = obx_get_elf_phdr_upper_bound(abx);
  // A failure is reported as -1, which would turn into a huge count in the unsigned conversion
  // below.
  ASSERT_GT(bound, 0);
  std::vector<Elf_Internal_Phdr> phdrs(static_cast<std::size_t>(bound) / sizeof(Elf_Internal_Phdr));
  EXPECT_EQ(obx_get_elf_phdrs(abx, phdrs.data()), static_cast<int>(phdrs.size()));
  // One loaded segment at 0x8000 is enough; it shows that the copied headers carry real contents
  // and not just the right count.
  bool load = false;
  for (const Elf_Internal_Phdr &p : phdrs)
    load = load || (p.p_type == PT_LOAD && p.p_vaddr == 0x8000);
  EXPECT_TRUE(load);
}

TEST_F(LinkedProgram, NoPltSymbolsAreMade) {
  // A non-null start value, not dereferenced, proves that the call itself stores null along with
  // its count of 0.
  asymbol *result = reinterpret_cast<asymbol *>(1);
  EXPECT_EQ(OBX_SEND(abx, _obx_get_synthetic_symtab, (abx, 0, nullptr, 0, nullptr, &result)), 0);
  EXPECT_EQ(result, nullptr);
}

TEST_F(LinkedProgram, ProgramHeadersOfAnotherFlavourAreRefused) {
  // Shallow copies of the descriptor and its vector let the flavour be changed without touching
  // the vector that abx uses. The copy shares its contents with abx, so it must not be closed;
  // TearDown closes the real one.
  obx other = *abx;
  obx_target srec = *abx->xvec;
  srec.flavour = obx_target_srec_flavour;
  other.xvec = &srec;
  EXPECT_EQ(obx_get_elf_phdr_upper_bound(&other), -1);
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

using LinkedProgramDeathTest = LinkedProgram;

// The fixture alias ends in DeathTest because GoogleTest runs suites with that ending before the
// others.
TEST_F(LinkedProgramDeathTest, LineNumbersOfSymbolsAreAnInternalError) {
  asymbol symbol{abx, "walk", 0, 0, abx->sections, {nullptr}};
  // The call dies in a child process, so abx stays open here and TearDown can close it. The
  // function's name must appear in what the child writes to stderr.
  EXPECT_DEATH(OBX_SEND(abx, _get_lineno, (abx, &symbol)), "_obx_elf_get_lineno");
}

}  // namespace
