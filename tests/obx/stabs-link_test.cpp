// Stabs merging over hand-made llvm-mc-19 objects of both byte orders:
// the inputs are linked with one stab_info, written into an ELF output,
// and the written entries are checked one by one, their strings read back
// through the merged string section.
#include "aout/stab_zyx.h"
#include "edited_output.h"
#include "libobx.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/stabs-link/";

constexpr flagword debugging = OBX_SECT_HAS_CONTENTS | OBX_SECT_DEBUGGING;

struct entry {
  std::string string;
  unsigned type;
  unsigned desc;
  obx_vma value;
  bool operator==(const entry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const entry &e) {
  return os << "{\"" << e.string << "\", 0x" << std::hex << e.type << std::dec << ", " << e.desc << ", " << e.value
            << "}";
}

// The entries of the unit headers' files, as linked: s1 keeps its header,
// which the writer fills in; the others follow without theirs.
const std::vector<entry> s1_entries = {
    {"", 0x00, 36, 198},
    {"s1.c", 0x64, 0, 0},
    {"inc.h", 0x82, 0, 2156},
    {"int:t(1,1)=r(1,1);0;1;", 0x80, 0, 0},
    {"pt:t(1,2)=*(1,1)", 0x80, 0, 0},
    {"", 0xa2, 0, 0},
    {"one.h", 0x82, 0, 703},
    {"x:t(2,1)=(0,1)", 0x80, 0, 0},
    {"", 0xa2, 0, 0},
    {"main:F(0,1)", 0x24, 0, 0},
    {"", 0x44, 3, 0},
    {"", 0x24, 0, 8},
    {"dead:F(0,1)", 0x24, 0, 0},
    {"", 0x44, 7, 0},
    {"", 0x24, 0, 8},
    {"sv:S(0,1)", 0x26, 0, 0},
    {"lc:S(0,1)", 0x28, 0, 0},
    {"", 0x64, 0, 0},
};
// inc.h repeats s1's with other type numbers: an exclusion; one.h differs.
const std::vector<entry> s2_entries = {
    {"s2.c", 0x64, 0, 0},
    {"inc.h", 0xc2, 0, 2156},
    {"one.h", 0x82, 0, 704},
    {"x:t(4,1)=(0,2)", 0x80, 0, 0},
    {"", 0xa2, 0, 0},
    {"outer.h", 0x82, 0, 694},
    {"o:t(5,1)=(0,1)", 0x80, 0, 0},
    {"inner.h", 0x82, 0, 688},
    {"i:t(6,1)=(0,1)", 0x80, 0, 0},
    {"", 0xa2, 0, 0},
    {"", 0xa2, 0, 0},
    {"f2:F(0,1)", 0x24, 0, 0},
    {"", 0x44, 2, 0},
    {"", 0x24, 0, 8},
    {"", 0x64, 0, 0},
};
// Both outer.h and the inner.h it holds repeat s2's.
const std::vector<entry> s3_entries = {
    {"s3.c", 0x64, 0, 0},
    {"outer.h", 0xc2, 0, 694},
    {"inner.h", 0xc2, 0, 688},
    {"", 0x64, 0, 0},
};

class StabsLink : public ScratchDir, public testing::WithParamInterface<const char *> {
protected:
  struct input {
    obx *abx;
    asection *stab;
    asection *str;
    void *record = nullptr;
    obx_size_type running = 0;
  };

  void SetUp() override {
    ScratchDir::SetUp();
    output = std::make_unique<edited_output>(dir + "/out.o", std::string(GetParam()) == "be");
    out = output->abx;
    out_stab = output->section(".stab", debugging);
    out_str = output->section(".stabstr", debugging);
    inputs.reserve(8);  // add answers references into it
  }
  void TearDown() override {
    _obx_stab_info_free(&sinfo);
    output.reset();
    for (obx *abx : descriptors)
      obx_close(abx);
    ScratchDir::TearDown();
  }

  obx *open(const char *name) {
    paths.push_back(fixtures + GetParam() + "/" + name);
    obx *abx = obx_openr(paths.back().c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_check_format(abx, obx_object));
    descriptors.push_back(abx);
    return abx;
  }
  input &add(obx *abx, const char *stab_name = ".stab") {
    input in{abx, obx_get_section_by_name(abx, stab_name), obx_get_section_by_name(abx, ".stabstr")};
    EXPECT_NE(in.stab, nullptr);
    EXPECT_NE(in.str, nullptr);
    in.stab->output_section = out_stab;
    in.str->output_section = out_str;
    inputs.push_back(in);
    return inputs.back();
  }
  bool link(input &in) {
    return _obx_link_section_stabs(in.abx, &sinfo, in.stab, in.str, &in.record, &in.running) != 0;
  }
  // Writes every input's entries and the merged strings; answers the
  // written entries.
  std::vector<entry> write() {
    obx_size_type end = 0;
    for (input &in : inputs) {
      in.stab->output_offset = end;
      end += in.stab->size;
    }
    sinfo.stabstr->output_section = out_str;
    sinfo.stabstr->output_offset = 0;
    output->place({{out_stab, end}, {out_str, sinfo.stabstr->size}});
    for (input &in : inputs) {
      std::vector<obx_byte> contents(readable_size(in.stab));
      EXPECT_TRUE(obx_get_section_contents(in.abx, in.stab, contents.data(), 0,
                                           static_cast<obx_size_type>(contents.size())));
      EXPECT_TRUE(_obx_write_section_stabs(out, &sinfo, in.stab, &in.record, contents.data()));
    }
    EXPECT_TRUE(_obx_write_stab_strings(out, &sinfo));
    output->close();
    std::vector<obx_byte> stab = output->bytes_of(".stab");
    std::vector<obx_byte> string_bytes = output->bytes_of(".stabstr");
    EXPECT_EQ(stab.size(), end);
    std::string strings(string_bytes.begin(), string_bytes.end());
    EXPECT_EQ(strings.substr(0, 1), std::string(1, '\0'));
    std::vector<entry> entries;
    const obx *order = inputs.front().abx;
    for (obx_size_type at = 0; at + STABSIZE <= stab.size(); at += STABSIZE) {
      const obx_byte *p = stab.data() + at;
      obx_vma strx = obx_get_32(order, p + STRDXOFF);
      EXPECT_LT(strx, strings.size());
      entries.push_back({strx < strings.size() ? strings.c_str() + strx : "?", p[TYPEOFF],
                         static_cast<unsigned>(obx_get_16(order, p + DESCOFF)), obx_get_32(order, p + VALOFF)});
    }
    return entries;
  }

  std::vector<std::string> paths;
  std::vector<obx *> descriptors;
  std::vector<input> inputs;
  stab_info sinfo{};
  std::unique_ptr<edited_output> output;
  obx *out = nullptr;
  asection *out_stab = nullptr;
  asection *out_str = nullptr;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, StabsLink, testing::Values("le", "be"));

std::vector<entry> concatenated(std::initializer_list<const std::vector<entry> *> parts) {
  std::vector<entry> all;
  for (const auto *part : parts)
    all.insert(all.end(), part->begin(), part->end());
  return all;
}

TEST_P(StabsLink, OneStringTableOneHeaderAndRepeatedIncludesExcluded) {
  obx *s1 = open("s1.o");
  add(s1);
  add(open("s2.o"));
  add(open("s3.o"));
  for (input &in : inputs)
    ASSERT_TRUE(link(in));
  ASSERT_NE(sinfo.stabstr, nullptr);
  EXPECT_EQ(sinfo.stabstr->owner, s1);
  EXPECT_EQ(sinfo.stabstr->flags, 0x102108u);
  EXPECT_EQ(sinfo.stabstr->size, 198u);
  const obx_size_type kept[] = {18, 15, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(inputs[i].stab->size, kept[i] * STABSIZE) << i;
    EXPECT_EQ(inputs[i].str->flags & (OBX_SECT_EXCLUDE | OBX_SECT_KEEP), OBX_SECT_EXCLUDE | OBX_SECT_KEEP);
    EXPECT_EQ(inputs[i].running, inputs[i].str->size) << i;
  }
  EXPECT_EQ(write(), concatenated({&s1_entries, &s2_entries, &s3_entries}));
}

TEST_P(StabsLink, OffsetsIntoRemovedEntriesAreAllOnes) {
  add(open("s1.o"));
  add(open("s2.o"));
  add(open("s3.o"));
  for (input &in : inputs)
    ASSERT_TRUE(link(in));
  constexpr obx_vma gone = static_cast<obx_vma>(-1);
  struct offset_case {
    std::size_t input;
    obx_vma offset;
    obx_vma want;
  };
  const offset_case cases[] = {
      {0, 100, 100},              // nothing removed from the first
      {1, 0, gone},               // a later unit header
      {1, 4 * 12 + 8, gone},      // inside the repeated inc.h
      {1, 6 * 12, 6 * 12 - 48},   // after the header and three entries
      {1, 19 * 12, 15 * 12},      // the raw size
      {1, 19 * 12 + 4, 15 * 12 + 4},
      {2, 2 * 12 + 8, 12 + 8},    // outer.h's exclusion
      {2, 4 * 12, 2 * 12},        // the nested inner.h, kept as an exclusion
      {2, 5 * 12 + 3, gone},
      {2, 7 * 12, gone},          // outer.h's N_EINCL
      {2, 8 * 12, 3 * 12},
  };
  for (const offset_case &c : cases)
    EXPECT_EQ(_obx_stab_section_offset(inputs[c.input].stab, inputs[c.input].record, c.offset), c.want)
        << c.input << "+" << c.offset;
  EXPECT_EQ(_obx_stab_section_offset(inputs[0].stab, nullptr, 5), 5u);
}

// The deleted-symbol test of the discard tests: the stab word at offset
// is relocated against one of the named symbols.
struct deleted_symbols {
  obx *abx;
  asection *stab;
  std::set<std::string> names;
  std::vector<arelent *> relocs;
};

obx_boolean symbol_deleted(obx_vma offset, void *cookie) {
  auto *d = static_cast<deleted_symbols *>(cookie);
  for (const arelent *r : d->relocs)
    if (r->address == offset && d->names.count((*r->sym_ptr_ptr)->name) != 0)
      return TRUE;
  return FALSE;
}

TEST_P(StabsLink, DiscardedFunctionsAndStaticsLoseTheirStabs) {
  obx *s1 = open("s1.o");
  input &in = add(s1);
  ASSERT_TRUE(link(in));
  long symcount = obx_get_symtab_upper_bound(s1);
  ASSERT_GT(symcount, 0);
  std::vector<asymbol *> symbols(static_cast<std::size_t>(symcount));
  ASSERT_GT(obx_canonicalize_symtab(s1, symbols.data()), 0);
  long bound = obx_get_reloc_upper_bound(s1, in.stab);
  ASSERT_GT(bound, 0);
  deleted_symbols d{s1, in.stab, {"dead", "lc"}, std::vector<arelent *>(static_cast<std::size_t>(bound))};
  ASSERT_EQ(obx_canonicalize_reloc(s1, in.stab, d.relocs.data(), symbols.data()), 5);
  d.relocs.resize(5);

  EXPECT_TRUE(_obx_discard_section_stabs(s1, in.stab, in.record, symbol_deleted, &d));
  EXPECT_EQ(in.stab->size, 14 * STABSIZE);
  EXPECT_FALSE(_obx_discard_section_stabs(s1, in.stab, in.record, symbol_deleted, &d));
  EXPECT_EQ(_obx_stab_section_offset(in.stab, in.record, 13 * 12), static_cast<obx_vma>(-1));
  EXPECT_EQ(_obx_stab_section_offset(in.stab, in.record, 15 * 12 + 8), 12 * 12 + 8);
  EXPECT_EQ(_obx_stab_section_offset(in.stab, in.record, 17 * 12), 13 * 12);

  std::vector<entry> want = s1_entries;
  want.erase(want.begin() + 16);
  want.erase(want.begin() + 12, want.begin() + 15);
  want[0].desc = 13;
  want[0].value = 0x75;  // s1's strings alone, those of the dropped stabs still among them
  EXPECT_EQ(write(), want);
}

// A string must start inside the string section and end with a NUL inside
// it, also when the look-ahead of an N_BINCL reads it first.
TEST_P(StabsLink, InvalidStringIndexFailsTheStep) {
  obx *bad = open("bad.o");
  // Each failed step makes a string section of its own; the input's is the first.
  asection *strings = obx_get_section_by_name(bad, ".stabstr");
  struct bad_case {
    const char *section;
    unsigned entry_offset;
  };
  const bad_case cases[] = {{".stab", 0x18}, {".stab.1", 0x18}, {".stab.2", 0xc}};
  for (const bad_case &c : cases) {
    _obx_stab_info_free(&sinfo);
    sinfo = stab_info{};
    input &in = add(bad, c.section);
    in.str = strings;
    obx_set_error(obx_error_no_error);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link(in)) << c.section;
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(obx_get_error(), obx_error_bad_value) << c.section;
    char tail[128];
    std::snprintf(tail, sizeof tail, "(%s+0x%x): Stabs entry has invalid string index.\n", c.section,
                  c.entry_offset);
    EXPECT_NE(message.find(paths[0] + tail), std::string::npos) << message;
  }
}

// Entries may share a string, so an include's characters can outnumber
// the string section's bytes; past that they are not kept, and a later
// copy stays an N_BINCL with the same sum.
TEST_P(StabsLink, IncludeCharactersBeyondTheStringsAreNotRecorded) {
  obx *shared = open("shared.o");
  add(shared, ".stab");
  add(shared, ".stab.1");
  for (input &in : inputs)
    ASSERT_TRUE(link(in));
  EXPECT_EQ(inputs[1].stab->size, 7 * STABSIZE);
  std::vector<entry> written = write();
  std::vector<entry> want = {{"", 0, 14, 16}, {"inc.h", 0x82, 0, 2330}};
  for (int copy = 0; copy < 2; ++copy) {
    if (copy == 1)
      want.push_back({"inc.h", 0x82, 0, 2330});
    want.insert(want.end(), 5, {"v:t(1,1)", 0x80, 0, 0});
    want.push_back({"", 0xa2, 0, 0});
  }
  EXPECT_EQ(written, want);
}

}  // namespace
