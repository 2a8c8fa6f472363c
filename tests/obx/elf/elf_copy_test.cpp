// Copying ELF private data from a file read to a descriptor being written:
// the processor flags and attributes, section header data (types, group,
// link order, the OS and processor flags), the placeholders of symbols that
// lie in the input's own tables, and the closing of a written descriptor.
#include "obx/test_files.h"

#include <elf-attrs.h>
#include <elf-obx.h>
#include <elf-strtab.h>
#include <obxlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

constexpr unsigned SHF_ARM_PURECODE = 0x20000000;

// Keeps every descriptor a test opens and closes them all at the end, without writing out the
// unfinished outputs.
class ElfCopy : public ScratchDir {
protected:
  void TearDown() override {
    for (obx *abx : opened)
      obx_close_all_done(abx);
    ScratchDir::TearDown();
  }
  // No target is named, so the format check has to identify the file. That lets the same helper
  // open files of both byte orders.
  obx *input(const std::string &name) {
    obx *abx = obx_openr((std::string(ARM_PROGRAM_DIR) + "/" + name).c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_check_format(abx, obx_object)) << name;
    opened.push_back(abx);
    return abx;
  }
  // The number of descriptors opened so far makes the file name unique, so a test can have several
  // outputs: after one input the name ends in out1. The format must be set before a test touches
  // the output's ELF data.
  obx *output(const char *target = "elf32-littlearm") {
    std::string path = dir + "/out" + std::to_string(opened.size());
    obx *abx = obx_openw(path.c_str(), target);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    opened.push_back(abx);
    return abx;
  }
  // The input's section of that name and an output section of the same name
  // made with those flags, its data copied.
  std::pair<asection *, asection *> copied(obx *in, obx *out, const char *name, flagword flags = 0) {
    asection *isec = obx_get_section_by_name(in, name);
    EXPECT_NE(isec, nullptr) << name;
    // Makes a new section even if the name exists already, which a test relies on when it copies
    // ".order" twice into one output.
    asection *osec = obx_make_section_anyway_with_flags(out, name, flags);
    EXPECT_NE(osec, nullptr) << name;
    // Goes through the output's target vector, so the operation that its target installed is the
    // one tested.
    EXPECT_TRUE(OBX_SEND(out, _obx_copy_private_section_data, (in, isec, out, osec))) << name;
    return {isec, osec};
  }
  std::vector<obx *> opened;
};

TEST_F(ElfCopy, FlagsGpAndAttributesGoToTheOutput) {
  obx *in = input("elf_fixture_le.o");
  obx *out = output();
  // Set by hand to a recognisable number that can only reach the output through the copy.
  elf_gp(in) = 0x1234;
  ASSERT_TRUE(_obx_elf_copy_private_obx_data(in, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, elf_elfheader(in)->e_flags);
  EXPECT_NE(elf_elfheader(in)->e_flags, 0u);
  // Marks the output's e_flags as set. A later copy consults this mark before it complains about
  // differing flags.
  EXPECT_TRUE(elf_tdata(out)->flags_init);
  EXPECT_EQ(elf_gp(out), 0x1234u);
  // Counts the attributes that are present, because the comparison would also hold if neither file
  // had any.
  int set = 0;
  for (unsigned tag = 0; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag) {
    const obj_attribute &a = elf_known_obj_attributes(in)[OBJ_ATTR_PROC][tag];
    const obj_attribute &b = elf_known_obj_attributes(out)[OBJ_ATTR_PROC][tag];
    EXPECT_EQ(a.type, b.type) << tag;
    EXPECT_EQ(a.i, b.i) << tag;
    set += a.type != 0;
  }
  EXPECT_GT(set, 0);
}

// The generic operation, which the generic vectors use, asserts when the
// output already has other flags, and copies them all the same.
TEST_F(ElfCopy, GenericCopyAssertsOnOtherFlagsAlreadySet) {
  obx *in = input("elf_fixture_le.o");
  obx *out = output("elf32-little");
  // Confirms that the generic target really installs the function that this test calls directly.
  EXPECT_EQ(out->xvec->_obx_copy_private_obx_data, _obx_elf_copy_private_obx_data);
  elf_elfheader(out)->e_flags = elf_elfheader(in)->e_flags;
  elf_tdata(out)->flags_init = TRUE;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(_obx_elf_copy_private_obx_data(in, out));
  // Equal flags pass silently, so the message expected further down comes from the difference
  // alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  elf_elfheader(out)->e_flags = 1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(_obx_elf_copy_private_obx_data(in, out));
  // The failed assertion prints a message and execution goes on. The text contains a source line
  // number, so it changes when that assertion moves.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("assertion fail elf:1098"), std::string::npos);
  EXPECT_EQ(elf_elfheader(out)->e_flags, elf_elfheader(in)->e_flags);
}

TEST_F(ElfCopy, NothingIsCopiedToAnotherFlavour) {
  obx *in = input("elf_fixture_le.o");
  obx *out = output("srec");
  asection *osec = obx_make_section(out, ".text");
  ASSERT_NE(osec, nullptr);
  EXPECT_TRUE(_obx_elf_copy_private_obx_data(in, out));
  EXPECT_TRUE(_obx_elf_copy_private_section_data(in, obx_get_section_by_name(in, ".text"), out, osec));
  // The calls above report success although they do nothing. A pointer that is still null shows
  // that no ELF section data was attached to a section of another format.
  EXPECT_EQ(osec->used_by_obx, nullptr);
}

TEST_F(ElfCopy, SectionHeadersKeepGroupsLinkOrderAndSpecialFlags) {
  for (const char *name : {"elf_fixture_le.copy.o", "elf_fixture_be.copy.o"}) {
    SCOPED_TRACE(name);
    obx *in = input(name);
    obx *out = output();

    auto [ikeep, okeep] = copied(in, out, ".text.keep");
    EXPECT_EQ(elf_section_type(okeep), SHT_PROGBITS);
    EXPECT_NE(elf_section_flags(okeep) & SHF_GROUP, 0u);
    ASSERT_NE(elf_group_name(okeep), nullptr);
    EXPECT_STREQ(elf_group_name(okeep), "keep");
    // The copied link refers to the input's group member, not to a section of the output.
    EXPECT_EQ(elf_next_in_group(okeep), elf_next_in_group(ikeep));
    EXPECT_NE(elf_next_in_group(okeep), nullptr);

    auto [ipure, opure] = copied(in, out, ".text.pure");
    // The mask includes the group and link order bits to show that a section having neither does
    // not gain them in the copy.
    EXPECT_EQ(elf_section_flags(opure) & (SHF_ARM_PURECODE | SHF_GROUP | SHF_LINK_ORDER), SHF_ARM_PURECODE);

    auto [iorder, oorder] = copied(in, out, ".order");
    EXPECT_EQ(elf_section_type(oorder), SHT_PROGBITS);  // the name alone gives no type
    EXPECT_NE(elf_section_flags(oorder) & SHF_LINK_ORDER, 0u);
    // As with groups, the output section is linked to the input's section; at this stage no output
    // section takes its place.
    EXPECT_EQ(elf_linked_to_section(oorder), ipure);
    EXPECT_EQ(elf_linked_to_section(iorder), ipure);

    auto [istr, ostr] = copied(in, out, ".rodata.str");
    EXPECT_EQ(elf_section_data(ostr)->this_hdr.sh_entsize, 1u);

    // An output section of other library flags takes no type.
    auto [iother, oother] = copied(in, out, ".order", OBX_SECT_ALLOCATE);
    // Guards the premise of the next check. Sections made with flags 0 took over the input's type
    // above, but here the flags are set and differ, so the type stays SHT_NULL.
    EXPECT_NE(iother->flags, oother->flags);
    EXPECT_EQ(elf_section_type(oother), SHT_NULL);
  }
}

// A final link hands no group on; a relocatable link does, unless the
// linker made the group itself.
TEST_F(ElfCopy, GroupsFollowOnlyIntoRelocatableOutput) {
  obx *in = input("elf_fixture_le.copy.o");
  obx *out = output();
  asection *isec = obx_get_section_by_name(in, ".text.keep");
  // The group section must exist, since the loop reads and changes its flags.
  ASSERT_NE(elf_sec_group(isec), nullptr);
  obx_link_info info{};
  struct row {
    bool relocatable;
    bool linker_made;
    bool grouped;
  };
  for (const row &r : {row{false, false, false}, row{true, false, true}, row{true, true, false}}) {
    SCOPED_TRACE(testing::Message() << r.relocatable << r.linker_made);
    info.relocatable = r.relocatable;
    // All rows share the input's group section, so its flags are saved here and put back before
    // the next row.
    flagword saved = elf_sec_group(isec)->flags;
    if (r.linker_made)
      elf_sec_group(isec)->flags |= OBX_SECT_LINKER_MADE;
    // A fresh section for each row, so that no group data from an earlier pass is seen.
    asection *osec = obx_make_section_anyway_with_flags(out, ".text.keep", 0);
    ASSERT_TRUE(OBX_SEND(out, _obx_init_private_section_data, (in, isec, out, osec, &info)));
    elf_sec_group(isec)->flags = saved;
    EXPECT_EQ((elf_section_flags(osec) & SHF_GROUP) != 0, r.grouped);
    EXPECT_EQ(elf_group_name(osec) != nullptr, r.grouped);
  }
}

TEST_F(ElfCopy, VersionSectionsKeepTheirInfoAndRelaSectionsTheirKind) {
  obx *in = input("elf_fixture_le.versioned.so");
  obx *out = output();
  // sh_info counts the version definitions here. It cannot be worked out from the section's size,
  // so the copy has to carry it over.
  auto [iverdef, overdef] = copied(in, out, ".gnu.version_d");
  EXPECT_EQ(elf_section_data(overdef)->this_hdr.sh_info, 3u);  // llvm-readelf-19: Inf 3
  EXPECT_EQ(elf_section_type(overdef), SHT_ZYX_verdef);

  obx *rela = input("elf_fixture_le.rela.o");
  auto [itext, otext] = copied(rela, out, ".text");
  EXPECT_TRUE(itext->use_rela_p);
  EXPECT_TRUE(otext->use_rela_p);
}

TEST_F(ElfCopy, SymbolsInTheInputsOwnTablesTakePlaceholders) {
  for (const char *name : {"elf_fixture_le.tables.o", "elf_fixture_be.tables.o"}) {
    SCOPED_TRACE(name);
    obx *in = input(name);
    obx *out = output();
    std::vector<asymbol *> symbols(static_cast<std::size_t>(obx_get_symtab_upper_bound(in)));
    long count = obx_canonicalize_symtab(in, symbols.data());
    // The null entry at the start of the symbol table is not among the five.
    ASSERT_EQ(count, 5);
    struct row {
      const char *name;
      unsigned shndx;
    };
    // Index numbers of the input's tables mean nothing in the output, so each table has its own
    // placeholder from the reserved range above 0xff00. A symbol in an ordinary section gets none
    // and keeps 0, and an absolute one keeps SHN_ABS.
    const row rows[] = {
        {"at_text", 0}, {"at_symtab", 0xff40}, {"at_strtab", 0xff42}, {"at_shstrtab", 0xff43}, {"at_abs", SHN_ABS},
    };
    for (long i = 0; i < count; ++i) {
      asymbol *osym = obx_make_empty_symbol(out);
      ASSERT_TRUE(OBX_SEND(out, _obx_copy_private_symbol_data, (in, symbols[i], out, osym)));
      EXPECT_STREQ(symbols[i]->name, rows[i].name);
      EXPECT_EQ(reinterpret_cast<elf_symbol_type *>(osym)->internal_elf_sym.st_shndx, rows[i].shndx)
          << symbols[i]->name;
    }
  }
}

// A written descriptor's section-name table goes with the ELF data when the
// descriptor closes (the sanitized run reports a leak otherwise).
TEST_F(ElfCopy, CloseFreesTheSectionNameTable) {
  obx *out = output();
  elf_tdata(out)->strtab_ptr = _obx_elf_strtab_init();
  ASSERT_NE(elf_tdata(out)->strtab_ptr, nullptr);
  _obx_elf_strtab_add(elf_tdata(out)->strtab_ptr, ".text", TRUE);
  // Calls only the cleanup step, so the ELF data can still be examined afterwards. The descriptor
  // remains in the opened list and TearDown closes it once more, which is why the pointer has to
  // be cleared as well as the table freed.
  EXPECT_TRUE(OBX_SEND(out, _close_and_cleanup, (out)));
  EXPECT_EQ(elf_tdata(out)->strtab_ptr, nullptr);
}

}  // namespace
