// ARM architecture records: lookup and scanning, compatibility, merging two
// machines, the architecture note read and rewritten in either byte order,
// and mapping and tagging symbol names.
#include "obx/test_files.h"

#include <elf-obx.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace obxlib;

namespace {

// Exercises the ARM code with machine numbers 0 to 13 written as plain integers, each number being
// the index of its name in this table. Record and merge tests need no file: they query the lookup
// functions or work on descriptors built in memory. Note tests compose a byte image, write it to a
// scratch file, lay a note section over it and run the reader or the updater, closing the
// descriptor before they compare the file. Fixtures release the descriptors still held at
// teardown, so a note test that opens several must close each one and clear the member after the
// last.
constexpr const char *printable_names[] = {"arm",    "armv2",   "armv2a", "armv3",  "armv3m",
                                           "armv4",  "armv4t",  "armv5",  "armv5t", "armv5te",
                                           "xscale", "ep9312",  "iwmmxt", "iwmmxt2"};

TEST(ArmArchitecture, EveryMachineHasItsRecord) {
  for (unsigned long mach = 0; mach < 14; ++mach) {
    const obx_arch_info *info = obx_lookup_arch(obx_arch_arm, mach);
    ASSERT_NE(info, nullptr) << mach;
    EXPECT_EQ(info->mach, mach);
    EXPECT_STREQ(info->printable_name, printable_names[mach]);
    EXPECT_STREQ(info->arch_name, "arm");
    EXPECT_EQ(info->bits_per_word, 32);
    EXPECT_EQ(info->bits_per_address, 32);
    EXPECT_EQ(info->bits_per_byte, 8);
    EXPECT_EQ(info->section_align_power, 4u);
    EXPECT_EQ(info->the_default != 0, mach == 0);
    EXPECT_STREQ(obx_printable_arch_mach(obx_arch_arm, mach), printable_names[mach]);
  }
  // 14 is the first number past the table, and lookup answers null for it instead of falling back
  // to the default record.
  EXPECT_EQ(obx_lookup_arch(obx_arch_arm, 14), nullptr);
  EXPECT_EQ(&obx_arm_arch, obx_lookup_arch(obx_arch_arm, 0));
}

TEST(ArmArchitecture, NamesScanToMachines) {
  struct row {
    const char *name;
    long mach;  // -1: no record
  };
  // Printable names and processor names both resolve, whatever their case: "ARM7TDMI" gives 6
  // (armv4t) and "arm7" gives 3 (armv3). The empty string must find nothing.
  const row rows[] = {
      {"ARM7TDMI", 6}, {"arm", 0},    {"ARM", 0},    {"StrongARM", 5}, {"armv5te", 9}, {"XSCALE", 10},
      {"iWMMXt2", 13}, {"arm7", 3},   {"ep9312", 11}, {"arm250", 2},   {"sa1", 5},     {"arm7dmi", 4},
      {"armv6", -1},   {"x86", -1},   {"", -1},
  };
  for (const row &r : rows) {
    const obx_arch_info *info = obx_scan_arch(r.name);
    // The sign is tested first because -1 cast to unsigned long would become a huge machine
    // number. The null branch uses ADD_FAILURE so that the remaining rows still run.
    if (r.mach < 0)
      EXPECT_EQ(info, nullptr) << r.name;
    else if (info == nullptr)
      ADD_FAILURE() << r.name << " found no record";
    else
      EXPECT_EQ(info->mach, static_cast<unsigned long>(r.mach)) << r.name;
  }
  // A processor name matches its own machine's record only.
  const obx_arch_info *v4t = obx_lookup_arch(obx_arch_arm, 6);
  const obx_arch_info *v3 = obx_lookup_arch(obx_arch_arm, 3);
  EXPECT_TRUE(v4t->scan(v4t, "arm7tdmi"));
  EXPECT_FALSE(v3->scan(v3, "arm7tdmi"));
  // The bare name "arm" belongs to machine 0, so the armv3 record must reject it.
  EXPECT_FALSE(v3->scan(v3, "arm"));
}

TEST(ArmArchitecture, CompatibleRecords) {
  const obx_arch_info *arm = obx_lookup_arch(obx_arch_arm, 0);
  const obx_arch_info *v4 = obx_lookup_arch(obx_arch_arm, 5);
  const obx_arch_info *v5te = obx_lookup_arch(obx_arch_arm, 9);
  EXPECT_EQ(arm->compatible(v4, v4), v4);
  // Machine 0 gives way to the specific record in either argument order. Merging treats it the
  // other way round: there a 0 on either side makes the output 0.
  EXPECT_EQ(arm->compatible(arm, v4), v4);
  EXPECT_EQ(arm->compatible(v4, arm), v4);
  EXPECT_EQ(arm->compatible(v4, v5te), v5te);
  EXPECT_EQ(arm->compatible(v5te, v4), v5te);
  EXPECT_EQ(arm->compatible(v4, &obx_default_arch_struct), nullptr);
}

class MergeMachines : public testing::Test {
protected:
  obx *descriptor(const char *name, unsigned long mach) {
    obx *abx = _obx_new_obx();
    abx->filename = name;
    abx->xvec = &obx_elf32_littlearm_vec;
    obx_set_arch_mach(abx, obx_arch_arm, mach);
    made.push_back(abx);
    return abx;
  }
  // These descriptors were never opened on a file, so they are deleted directly. Every one goes
  // through descriptor(), which records it here even if the test fails halfway.
  void TearDown() override {
    for (obx *abx : made)
      _obx_delete_obx(abx);
  }
  std::vector<obx *> made;
};

TEST_F(MergeMachines, TheOutputTakesTheHigherOrAnUnknownMachine) {
  struct row {
    unsigned long in, out, merged;
  };
  // The larger number wins from either side, so 5 and 9 give 9 both ways. Machine 0 overrides
  // that: 0 with 9 gives 0. The pairs 10 with 12 and 11 with 5 are allowed mixes close to the
  // refused ones in the next test.
  const row rows[] = {{5, 9, 9}, {9, 5, 9}, {0, 9, 0}, {9, 0, 9}, {6, 6, 6}, {10, 12, 12}, {11, 5, 11}};
  for (const row &r : rows) {
    obx *in = descriptor("in.o", r.in);
    obx *out = descriptor("out", r.out);
    EXPECT_TRUE(obx_arm_merge_machines(in, out));
    EXPECT_EQ(obx_get_mach(out), r.merged) << r.in << " into " << r.out;
    EXPECT_EQ(obx_get_arch(out), obx_arch_arm);
  }
}

TEST_F(MergeMachines, Ep9312AndXScaleFamiliesDoNotMix) {
  struct row {
    unsigned long in, out;
    const char *message;
  };
  // The message names the EP9312 file first, whichever side it is on. In the last row that is the
  // output, so the two file names change places.
  const row rows[] = {
      {11, 10, "ERROR: in.o is compiled for the EP9312, whereas out is compiled for XScale"},
      {11, 13, "ERROR: in.o is compiled for the EP9312, whereas out is compiled for XScale"},
      {12, 11, "ERROR: out is compiled for the EP9312, whereas in.o is compiled for XScale"},
  };
  for (const row &r : rows) {
    obx *in = descriptor("in.o", r.in);
    obx *out = descriptor("out", r.out);
    // Clearing the error keeps one row's wrong_format from satisfying the check in the next.
    obx_set_error(obx_error_no_error);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(obx_arm_merge_machines(in, out));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(r.message), std::string::npos);
    EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
    // A refused merge must leave the output's machine as it was.
    EXPECT_EQ(obx_get_mach(out), r.out);
  }
}

// ---------------------------------------------------------------- architecture note

// One note in the file's byte order: sizes, type, name bytes, descriptor bytes.
std::string note(bool big, std::uint32_t namesz, std::uint32_t descsz, const std::string &name,
                 const std::string &description) {
  // The header is three 4-byte words. Both sizes are written exactly as given and never checked
  // against the strings, which lets a test build a note whose sizes lie. No padding is added
  // either, so callers pass names and descriptors already padded.
  std::string out(12, '\0');
  auto put = big ? obx_putb32 : obx_putl32;
  put(namesz, out.data());
  put(descsz, out.data() + 4);
  put(0x12345, out.data() + 8);  // the type is never checked
  return out + name + description;
}

// The explicit length keeps the two trailing NULs; without it the string would stop after the six
// characters of "arch: " and the descriptor would start two bytes early.
const std::string arch_name("arch: \0\0", 8);

std::string arch_note(bool big, const std::string &string, std::uint32_t descsz) {
  std::string description = string;
  // Pads with NULs or cuts to descsz. "armv4" with 8 gets three NULs, and the whole note is then
  // 12 + 8 + 8 = 28 bytes.
  description.resize(descsz, '\0');
  return note(big, 8, descsz, arch_name, description);
}

class ArchitectureNote : public ScratchDir, public testing::WithParamInterface<bool> {
protected:
  // A descriptor whose note section holds the file's bytes (or size bytes).
  obx *open(const std::string &contents, const char *mode = "r", std::int64_t size = -1) {
    path = write_file("note", contents);
    abx = obx_fopen(path.c_str(), big() ? "elf32-bigarm" : "elf32-littlearm", mode, -1);
    EXPECT_NE(abx, nullptr);
    // The file is a bare note and not an ELF object, so its section is added by hand.
    asection *section = obx_make_section_with_flags(abx, ARM_NOTE_SECTION, OBX_SECT_HAS_CONTENTS);
    EXPECT_NE(section, nullptr);
    // Only a negative size means the length of the contents; 0 really gives an empty section.
    section->size = static_cast<obx_size_type>(size < 0 ? contents.size() : size);
    return abx;
  }
  void TearDown() override {
    // Tests that close the descriptor themselves set abx to null, which prevents a second close
    // here.
    if (abx != nullptr)
      obx_close_all_done(abx);
    ScratchDir::TearDown();
  }
  bool big() const { return GetParam(); }

  std::string path;
  obx *abx = nullptr;
};

TEST_P(ArchitectureNote, EachStringGivesItsMachine) {
  // The spellings are those stored in notes, and some differ in case from the printable names,
  // such as "armv3M" and "XScale". The list starts at machine 1, hence the mach - 1 index.
  const char *strings[] = {"armv2",  "armv2a",  "armv3",  "armv3M", "armv4",  "armv4t", "armv5",
                           "armv5t", "armv5te", "XScale", "ep9312", "iWMMXt", "iWMMXt2"};
  for (unsigned mach = 1; mach <= 13; ++mach) {
    open(arch_note(big(), strings[mach - 1], 8));
    EXPECT_EQ(obx_arm_get_mach_from_notes(abx, ARM_NOTE_SECTION), mach) << strings[mach - 1];
    obx_close_all_done(abx);
    abx = nullptr;
  }
}

TEST_P(ArchitectureNote, EveryDefectGivesMachineZero) {
  struct row {
    const char *what;
    std::string contents;
    std::int64_t size;  // of the section; -1: the file's
  };
  const std::string valid = arch_note(big(), "XScale", 8);
  // The first row is the control and must give 10. The huge size would wrap in 32 bits: 0xfffffff0
  // + 12 + 8 becomes 4, which looks as if it fits. A descriptor of 12 needs 32 bytes where the
  // section has 28, and a size of 6 covers "XScale" but not its NUL.
  const row rows[] = {
      {"valid", valid, -1},
      {"lower case", arch_note(big(), "xscale", 8), -1},
      {"name size 7", note(big(), 7, 8, arch_name, std::string("XScale\0\0", 8)), -1},
      {"other name", note(big(), 8, 8, std::string("arch:x\0\0", 8), std::string("XScale\0\0", 8)), -1},
      {"huge descriptor size", note(big(), 8, 0xfffffff0u, arch_name, std::string("XScale\0\0", 8)), -1},
      {"descriptor past the section", note(big(), 8, 12, arch_name, std::string("XScale\0\0", 8)), -1},
      {"string without its NUL", note(big(), 8, 6, arch_name, std::string("XScale\0\0", 8)), -1},
      {"shorter than a header", valid.substr(0, 11), -1},
      {"empty section", valid, 0},
      {"section larger than the file", valid, 0x7fffffff},
      {"prefix of a string", arch_note(big(), "XScal", 8), -1},
  };
  for (const row &r : rows) {
    open(r.contents, "r", r.size);
    unsigned expected = std::strcmp(r.what, "valid") == 0 ? 10 : 0;
    EXPECT_EQ(obx_arm_get_mach_from_notes(abx, ARM_NOTE_SECTION), expected) << r.what;
    obx_close_all_done(abx);
    abx = nullptr;
  }
}

TEST_P(ArchitectureNote, WithoutTheSectionTheMachineIsZero) {
  open(arch_note(big(), "XScale", 8));
  EXPECT_EQ(obx_arm_get_mach_from_notes(abx, ".note.other"), 0u);
}

TEST_P(ArchitectureNote, TheCheckHandsBackTheDescriptor) {
  // Twelve header bytes, no name, and "abc" with its NUL make exactly 16 bytes, so a length of 15
  // must fail.
  std::string buffer = note(big(), 0, 4, "", "abc");
  buffer.push_back('\0');
  const char *description = nullptr;
  auto *bytes = reinterpret_cast<const obx_byte *>(buffer.data());
  obx *any = open(buffer);
  EXPECT_TRUE(arm_check_note(any, bytes, 16, nullptr, &description));
  // The result points into the caller's buffer and is valid only as long as that buffer.
  EXPECT_EQ(description, buffer.data() + 12);
  EXPECT_FALSE(arm_check_note(any, bytes, 15, nullptr, &description));
  std::string named = arch_note(big(), "armv4", 8);
  // A null expected name accepts only a note without a name. With "arch: " the descriptor is found
  // at 12 + 8 = 20.
  EXPECT_FALSE(arm_check_note(any, reinterpret_cast<const obx_byte *>(named.data()), 28, nullptr, &description));
  EXPECT_TRUE(arm_check_note(any, reinterpret_cast<const obx_byte *>(named.data()), 28, "arch: ", &description));
  EXPECT_EQ(description, named.data() + 20);
}

TEST_P(ArchitectureNote, UpdateWritesTheMachinesStringInPlace) {
  struct row {
    unsigned long mach;
    const char *string;
  };
  // Machine 0 is written as "unknown", which with its NUL fills the 8 bytes exactly, as "iWMMXt2"
  // does.
  const row rows[] = {{9, "armv5te"}, {13, "iWMMXt2"}, {0, "unknown"}, {3, "armv3"}};
  for (const row &r : rows) {
    open(arch_note(big(), "armv4", 8), "r+");
    obx_set_arch_mach(abx, obx_arch_arm, r.mach);
    EXPECT_TRUE(obx_arm_update_notes(abx, ARM_NOTE_SECTION)) << r.string;
    obx_close_all_done(abx);
    abx = nullptr;
    // Comparing the whole file also shows that the header, the name and the padding are intact.
    std::string expected = arch_note(big(), r.string, 8);
    EXPECT_EQ(read_file(path), expected) << r.string;
  }
}

TEST_P(ArchitectureNote, UpdateFromTheBackEndsFinalWrite) {
  open(arch_note(big(), "armv4", 8), "r+");
  obx_set_arch_mach(abx, obx_arch_arm, 10);
  // No section name is passed here, so the hook itself must pick the note section.
  get_elf_backend_data(abx)->elf_backend_final_write_processing(abx, TRUE);
  obx_close_all_done(abx);
  abx = nullptr;
  EXPECT_EQ(read_file(path), arch_note(big(), "XScale", 8));
}

// A read-only descriptor fails any write, so success there shows that
// nothing was written.
TEST_P(ArchitectureNote, UpdateWritesNothingWhenTheStringStands) {
  open(arch_note(big(), "armv4", 8), "r");
  // Machine 5 is armv4, the string already in the note.
  obx_set_arch_mach(abx, obx_arch_arm, 5);
  EXPECT_TRUE(obx_arm_update_notes(abx, ARM_NOTE_SECTION));
}

TEST_P(ArchitectureNote, UpdateThatCannotWriteWarnsAndFails) {
  struct row {
    const char *what;
    std::string contents;
    const char *mode;
  };
  // The machine set below is 10, and "XScale" with its NUL needs 7 bytes where the second row's
  // descriptor has 4.
  const row rows[] = {
      {"read-only", arch_note(big(), "armv4", 8), "r"},
      {"string longer than the descriptor", arch_note(big(), "arm", 4), "r+"},
  };
  for (const row &r : rows) {
    open(r.contents, r.mode);
    obx_set_arch_mach(abx, obx_arch_arm, 10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(obx_arm_update_notes(abx, ARM_NOTE_SECTION)) << r.what;
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("warning: unable to update contents of .note.zyx.arm.ident section in " + path),
              std::string::npos)
        << r.what << ": " << message;
    obx_close_all_done(abx);
    abx = nullptr;
    EXPECT_EQ(read_file(path), r.contents) << r.what;
  }
}

TEST_P(ArchitectureNote, UpdateWithoutAUsableNote) {
  open(arch_note(big(), "armv4", 8), "r+");
  EXPECT_TRUE(obx_arm_update_notes(abx, ".note.other"));  // no such section
  obx_close_all_done(abx);

  // The closed pointer may stay in abx until here because open replaces it at once; only the last
  // close must clear it for TearDown.
  open(arch_note(big(), "armv4", 8), "r+", 0);
  EXPECT_FALSE(obx_arm_update_notes(abx, ARM_NOTE_SECTION));
  obx_close_all_done(abx);

  std::string invalid = note(big(), 7, 8, arch_name, std::string("armv4\0\0\0", 8));
  open(invalid, "r+");
  obx_set_arch_mach(abx, obx_arch_arm, 9);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(obx_arm_update_notes(abx, ARM_NOTE_SECTION));
  // An invalid note fails silently, unlike a failed write, which prints a warning.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  obx_close_all_done(abx);
  abx = nullptr;
  EXPECT_EQ(read_file(path), invalid);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArchitectureNote, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "big" : "little"; });

// ---------------------------------------------------------------- special symbol names

TEST(ArmSymbolNames, MappingTaggingAndOtherSpecialNames) {
  struct row {
    const char *name;
    int kinds;
    bool special;
  };
  // A special name is "$", one lower-case letter of the requested kind, then the end or a dot. So
  // "$t.foo" passes while "$ab" and "$A" fail, and "$a" counts as a mapping name but not as a
  // tagging one.
  const row rows[] = {
      {"$a", OBX_ARM_SPECIAL_SYM_TYPE_MAP, true},    {"$t.foo", OBX_ARM_SPECIAL_SYM_TYPE_MAP, true},
      {"$d.1", OBX_ARM_SPECIAL_SYM_TYPE_MAP, true},  {"$a", OBX_ARM_SPECIAL_SYM_TYPE_TAG, false},
      {"$m", OBX_ARM_SPECIAL_SYM_TYPE_TAG, true},    {"$f", OBX_ARM_SPECIAL_SYM_TYPE_TAG, true},
      {"$p.x", OBX_ARM_SPECIAL_SYM_TYPE_ANY, true},  {"$x", OBX_ARM_SPECIAL_SYM_TYPE_OTHER, true},
      {"$x", OBX_ARM_SPECIAL_SYM_TYPE_MAP, false},   {"$ab", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},
      {"$A", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},   {"$", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},
      {"$1", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},   {"a", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},
      {"", OBX_ARM_SPECIAL_SYM_TYPE_ANY, false},
  };
  for (const row &r : rows)
    EXPECT_EQ(obx_is_arm_special_symbol_name(r.name, r.kinds) != 0, r.special) << r.name << " " << r.kinds;
  // A null name is answered with false, not dereferenced.
  EXPECT_FALSE(obx_is_arm_special_symbol_name(nullptr, OBX_ARM_SPECIAL_SYM_TYPE_ANY));
}

}  // namespace
