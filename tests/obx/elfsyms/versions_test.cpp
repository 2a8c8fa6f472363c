// The version reader: definitions and needs of ld.lld's shared library and
// of an executable over it, checked against llvm-readelf; the default
// definition; and version sections whose counts or offsets do not fit.
#include "elfsyms.h"

#include "elf-versions.h"

namespace elfsyms {
namespace {

// Opens a fixture and reads its version tables, expecting success unless ok is false. It checks
// with EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value,
// so a file that did not open comes back as null and callers assert on that. After an expected
// failure the descriptor is still returned, so a test can look at the state the failed read left.
descriptor read_versions(const std::string &file, bool ok = true) {
  descriptor abx = open_object(fixture(file));
  EXPECT_NE(abx, nullptr);
  if (abx != nullptr) {
    EXPECT_EQ(_obx_elf_slurp_version_tables(abx.get(), FALSE), ok ? TRUE : FALSE);
  }
  return abx;
}

// "Index: N  Cnt: C  Name: X" and "File: F  Cnt: C", "Name: X ... Version: N" of -V.
std::vector<std::vector<std::string>> version_lines(const std::string &listing, const char *section) {
  std::ifstream in(listing);
  std::vector<std::vector<std::string>> lines;
  bool inside = false;
  // The rows wanted follow a line that begins with the section title, and they are indented. The
  // first empty or unindented line after the title ends the section, so a later section of the
  // listing is never mixed in. The line with "Addr:" belongs to the heading and holds no record.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(section, 0) == 0) {
      inside = true;
    } else if (inside && (line.empty() || line[0] != ' ')) {
      break;
    } else if (inside && line.find("Addr:") == std::string::npos) {
      lines.push_back(words(line));
    }
  }
  return lines;
}

// Returns the word that follows key, or an empty string when key is missing or is the last word;
// the bound i + 1 < t.size() keeps t[i + 1] inside the vector. Given an empty string, std::stoul
// throws, so a numeric column missing from the listing fails the test instead of passing as 0.
std::string after(const std::vector<std::string> &t, const std::string &key) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == key)
      return t[i + 1];
  return "";
}

TEST(ElfVersions, DefinitionsMatchTheListing) {
  for (const char *file : {"le_libvers.so", "be_libvers.so", "i386_libvers.so", "powerpc_libvers.so"}) {
    SCOPED_TRACE(file);
    descriptor abx = read_versions(file);
    ASSERT_NE(abx, nullptr);
    elf_obj_tdata *t = elf_tdata(abx.get());
    auto lines = version_lines(fixture(file) + ".txt", "Version definition section");
    // The counts must agree before the loop, since it uses positions in the listing as indices
    // into verdef.
    ASSERT_EQ(t->cverdefs, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Elf_Internal_Verdef &def = t->verdef[i];
      EXPECT_EQ(def.vd_ndx, std::stoul(after(lines[i], "Index:")));
      EXPECT_EQ(def.vd_cnt, std::stoul(after(lines[i], "Cnt:")));
      EXPECT_STREQ(def.vd_nodename, after(lines[i], "Name:").c_str());
      EXPECT_EQ(def.vd_obx, abx.get());
      // The definitions are linked in array order: each one points at the next slot and the last
      // one at null.
      EXPECT_EQ(def.vd_nextdef, i + 1 < lines.size() ? &t->verdef[i + 1] : nullptr);
    }
    EXPECT_EQ(t->verref, nullptr);
  }
}

TEST(ElfVersions, NeedsMatchTheListing) {
  for (const char *file : {"le_uselib.elf", "be_uselib.elf"}) {
    SCOPED_TRACE(file);
    descriptor abx = read_versions(file);
    ASSERT_NE(abx, nullptr);
    elf_obj_tdata *t = elf_tdata(abx.get());
    auto lines = version_lines(fixture(file) + ".txt", "Version needs section");
    ASSERT_EQ(t->cverrefs, 1u);
    // One "File:" line for the library needed and two "Name:" lines for the versions needed from
    // it.
    ASSERT_EQ(lines.size(), 3u);
    const Elf_Internal_Verneed &need = t->verref[0];
    EXPECT_STREQ(need.vn_filename, after(lines[0], "File:").c_str());
    ASSERT_EQ(need.vn_cnt, std::stoul(after(lines[0], "Cnt:")));
    EXPECT_EQ(need.vn_nextref, nullptr);
    const Elf_Internal_Vernaux *aux = need.vn_auxptr;
    // Walks the vna_nextptr chain in step with the listing from its second line on. The assertion
    // inside stops at a chain that is too short before it is dereferenced, and the null check
    // after the loop catches one that is too long.
    for (std::size_t i = 1; i < lines.size(); ++i, aux = aux->vna_nextptr) {
      ASSERT_NE(aux, nullptr);
      EXPECT_STREQ(aux->vna_nodename, after(lines[i], "Name:").c_str());
      EXPECT_EQ(aux->vna_other, std::stoul(after(lines[i], "Version:")));
    }
    EXPECT_EQ(aux, nullptr);
  }
}

TEST(ElfVersions, TheDefaultDefinitionTakesTheNextIndex) {
  struct row {
    const char *file;
    unsigned cverdefs;
  };
  // Needs up to index 3 and no definitions: 4; definitions 1 to 3: 4; neither: 3.
  for (row r : {row{"le_uselib.elf", 4}, row{"be_libvers.so", 4}, row{"le_mixed.elf", 3}}) {
    SCOPED_TRACE(r.file);
    descriptor abx = open_object(fixture(r.file));
    ASSERT_NE(abx, nullptr);
    // With TRUE a default definition is asked for, and it needs a name. While none is set the call
    // fails and leaves verdef null; once the name is set, the same call on the same descriptor
    // succeeds, so the failure must not mark the tables as read.
    EXPECT_FALSE(_obx_elf_slurp_version_tables(abx.get(), TRUE));
    EXPECT_EQ(elf_tdata(abx.get())->verdef, nullptr);
    obx_elf_set_dt_needed_name(abx.get(), "libself.so");
    ASSERT_TRUE(_obx_elf_slurp_version_tables(abx.get(), TRUE));
    elf_obj_tdata *t = elf_tdata(abx.get());
    ASSERT_EQ(t->cverdefs, r.cverdefs);
    // The default definition takes the last slot, and its index is one more than the slot number:
    // with cverdefs 4 it is verdef[3] with vd_ndx 4.
    const Elf_Internal_Verdef &def = t->verdef[r.cverdefs - 1];
    EXPECT_EQ(def.vd_ndx, r.cverdefs);
    EXPECT_EQ(def.vd_version, 1u);
    EXPECT_EQ(def.vd_cnt, 1u);
    EXPECT_STREQ(def.vd_nodename, "libself.so");
    ASSERT_NE(def.vd_auxptr, nullptr);
    EXPECT_STREQ(def.vd_auxptr->vda_nodename, "libself.so");
    EXPECT_EQ(def.vd_auxptr->vda_nextptr, nullptr);
    EXPECT_EQ(def.vd_nextdef, nullptr);
  }
}

TEST(ElfVersions, DefinitionsStandAtTheSlotOfTheirIndex) {
  descriptor abx = read_versions("def_gap.elf");
  ASSERT_NE(abx, nullptr);
  elf_obj_tdata *t = elf_tdata(abx.get());
  ASSERT_EQ(t->cverdefs, 3u);
  EXPECT_STREQ(t->verdef[0].vd_nodename, "libx.so");
  // The file defines indices 1 and 3, which land in slots 0 and 2. Slot 1 stays a hole with index
  // 0 and a null name, yet the chain still runs through it, so code that follows vd_nextdef must
  // expect a null vd_nodename.
  EXPECT_EQ(t->verdef[0].vd_nextdef, &t->verdef[1]);
  EXPECT_EQ(t->verdef[1].vd_ndx, 0u);
  EXPECT_EQ(t->verdef[1].vd_nodename, nullptr);
  EXPECT_STREQ(t->verdef[2].vd_nodename, "V1_0");
  EXPECT_EQ(t->verdef[2].vd_nextdef, nullptr);
}

TEST(ElfVersions, AGoodNeedIsRead) {
  descriptor abx = read_versions("need_good.elf");
  ASSERT_NE(abx, nullptr);
  elf_obj_tdata *t = elf_tdata(abx.get());
  ASSERT_EQ(t->cverrefs, 1u);
  EXPECT_STREQ(t->verref[0].vn_filename, "libx.so");
  EXPECT_STREQ(t->verref[0].vn_auxptr[0].vna_nodename, "V1_0");
  EXPECT_EQ(t->verref[0].vn_auxptr[0].vna_other, 2u);
}

// Counts beyond the section's size and offsets past it (or wrapping back
// into it) fail with a bad value before anything is allocated for them,
// and leave the lists empty.
TEST(ElfVersions, SectionsThatDoNotHoldTheirRecordsFail) {
  for (const char *file : {"need_short.elf", "need_count.elf", "need_aux_count.elf", "need_next_past.elf",
                           "need_aux_back.elf", "def_index0.elf", "def_aux_count.elf", "def_count.elf"}) {
    SCOPED_TRACE(file);
    descriptor abx = read_versions(file, false);
    ASSERT_NE(abx, nullptr);
    EXPECT_EQ(obx_get_error(), obx_error_bad_value);
    elf_obj_tdata *t = elf_tdata(abx.get());
    EXPECT_EQ(t->verref, nullptr);
    EXPECT_EQ(t->cverrefs, 0u);
    EXPECT_EQ(t->verdef, nullptr);
    EXPECT_EQ(t->cverdefs, 0u);
    // The dynamic symbols cannot be read without their versions.
    long count = 0;
    // count starts at 0, so the -1 checked below can only have been stored by this call.
    symbols(abx.get(), true, &count);
    EXPECT_EQ(count, -1);
  }
}

TEST(ElfVersions, AVersionTableOfTheWrongSizeIsReportedAndIgnored) {
  descriptor abx = open_object(fixture("versym_size.elf"));
  ASSERT_NE(abx, nullptr);
  testing::internal::CaptureStderr();
  std::vector<asymbol *> syms = symbols(abx.get(), true);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("version count (3) does not match symbol count (2)"), std::string::npos);
  // The mismatch costs only the version information: the symbol is still returned, with version 0.
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_STREQ(syms[0]->name, "f");
  EXPECT_EQ(elf_symbol(syms[0])->version, 0u);
}

TEST(ElfVersions, RecordsConvertBothWays) {
  for (const obx_target *vector : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec}) {
    // A bare descriptor is enough here, because the target vector is all that differs between the
    // two passes and so decides the byte order of the records.
    obx *abx = _obx_new_obx();
    abx->xvec = vector;
    Elf_Internal_Verneed need{1, 2, 0x11223344, 16, 32, nullptr, nullptr, nullptr, nullptr};
    Elf_External_Verneed raw;
    _obx_elf_swap_verneed_out(abx, &need, &raw);
    Elf_Internal_Verneed back{};
    _obx_elf_swap_verneed_in(abx, &raw, &back);
    EXPECT_EQ(back.vn_file, 0x11223344u);
    EXPECT_EQ(back.vn_cnt, 2u);
    // A round trip alone would also pass if both directions used the same wrong order. The first
    // raw byte settles it: 0x11223344 starts with 0x11 in a big-endian file and with 0x44 in a
    // little-endian one.
    EXPECT_EQ(raw.vn_file[0], vector == &obx_elf32_bigarm_vec ? 0x11 : 0x44);
    // In ELF the top bit of a version entry marks the symbol as hidden and the rest is the index,
    // here 3. The conversion must carry all 16 bits and leave any masking to its callers.
    Elf_Internal_Versym versym{0x8003};
    Elf_External_Versym raw_versym;
    _obx_elf_swap_versym_out(abx, &versym, &raw_versym);
    Elf_Internal_Versym versym_back{};
    _obx_elf_swap_versym_in(abx, &raw_versym, &versym_back);
    EXPECT_EQ(versym_back.vs_vers, 0x8003u);
    _obx_delete_obx(abx);
  }
}

}  // namespace
}  // namespace elfsyms
