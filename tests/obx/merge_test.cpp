// Merging of constants and strings over clang-19 and llvm-mc-19 objects of
// both byte orders: registered, merged and written into an ELF output
// section, with the offsets into every input section translated.  The
// 1-byte strings are compared with ld.lld-19 -O2's merged .rodata; the
// other cases are worked out by hand.
#include "edited_output.h"
#include "libobx.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <obxlink.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace obxlib;
using namespace std::string_literals;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/merge/";

std::vector<std::string> messages;

void record_message(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages.emplace_back(text);
}

std::vector<obx_byte> contents_of(obx *abx, asection *sec) {
  std::vector<obx_byte> bytes(readable_size(sec));
  EXPECT_TRUE(obx_get_section_contents(abx, sec, bytes.data(), 0, static_cast<obx_size_type>(bytes.size())));
  return bytes;
}

// The bytes from offset to the end of the entry that holds it: the next
// multiple of the entry size for constants, past the terminating character
// for strings.
std::vector<obx_byte> entry_rest(const std::vector<obx_byte> &bytes, const asection *sec, std::size_t offset) {
  std::size_t entsize = sec->entsize;
  std::size_t end = (offset / entsize + 1) * entsize;
  if ((sec->flags & OBX_SECT_STRINGS) != 0)
    while (end <= bytes.size() && !std::all_of(bytes.begin() + (end - entsize), bytes.begin() + end,
                                                 [](obx_byte b) { return b == 0; }))
      end += entsize;
  return {bytes.begin() + offset, bytes.begin() + std::min(end, bytes.size())};
}

class Merge : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    messages.clear();
    previous = obx_set_error_handler(record_message);
  }
  void TearDown() override {
    _obx_merge_sections_free(groups);
    groups = nullptr;
    output.reset();
    out = nullptr;
    for (obx *abx : inputs)
      obx_close(abx);
    inputs.clear();
    paths.clear();
    records.clear();
    order.clear();
    obx_set_error_handler(previous);
    ScratchDir::TearDown();
  }

  obx *open(const std::string &name) {
    paths.push_back(fixtures + name);
    obx *abx = obx_openr(paths.back().c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_check_format(abx, obx_object));
    inputs.push_back(abx);
    return abx;
  }
  // The output descriptor and its one section, which every input joins.
  void make_output() {
    output = std::make_unique<edited_output>(dir + "/out.o", big);
    out = output->abx;
    osec = output->section(".rodata", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS |
                                          OBX_SECT_READ_ONLY | OBX_SECT_DATA);
  }
  asection *add(obx *abx, const char *name) {
    if (out == nullptr)
      make_output();
    asection *sec = obx_get_section_by_name(abx, name);
    EXPECT_NE(sec, nullptr) << name;
    if (sec == nullptr)
      return nullptr;
    sec->output_section = osec;
    EXPECT_TRUE(_obx_add_merge_section(abx, &groups, sec, &records[sec]));
    order.push_back(sec);
    return sec;
  }
  void merge() {
    obx_link_info info{};
    info.output_obx = out;
    ASSERT_TRUE(_obx_merge_sections(out, &info, groups, [](obx *, asection *sec) { removed.push_back(sec); }));
  }
  // Places the kept inputs one after another at their alignments in the
  // output section, whose bytes are 0xee until written.
  void place() {
    obx_size_type end = 0;
    for (asection *sec : order) {
      if ((sec->flags & OBX_SECT_EXCLUDE) != 0)
        continue;
      obx_size_type align = obx_size_type{1} << sec->alignment_power;
      sec->output_offset = (end + align - 1) & ~(align - 1);
      end = sec->output_offset + sec->size;
    }
    output->place({{osec, end}});
  }
  // Writes the kept inputs; answers the output section's bytes.
  std::vector<obx_byte> emit() {
    for (asection *sec : order) {
      if ((sec->flags & OBX_SECT_EXCLUDE) == 0) {
        EXPECT_TRUE(_obx_write_merged_section(out, sec, records[sec]));
      }
    }
    output->close();
    return output->bytes_of(".rodata");
  }
  std::vector<obx_byte> write() {
    place();
    return emit();
  }
  std::pair<asection *, obx_vma> translate(asection *sec, obx_vma offset) {
    asection *where = sec;
    obx_vma result = _obx_merged_section_offset(out, &where, records[sec], offset);
    return {where, result};
  }
  // Every offset of every input maps to a copy of the same bytes.
  void expect_every_offset_kept(const std::vector<obx_byte> &output) {
    for (asection *sec : order) {
      std::vector<obx_byte> bytes = contents_of(sec->owner, sec);
      for (obx_vma offset = 0; offset < bytes.size(); ++offset) {
        auto [where, result] = translate(sec, offset);
        std::vector<obx_byte> want = entry_rest(bytes, sec, offset);
        std::size_t at = where->output_offset + result;
        ASSERT_LE(at + want.size(), output.size()) << sec->name << "+" << offset;
        EXPECT_EQ(std::vector<obx_byte>(output.begin() + at, output.begin() + at + want.size()), want)
            << sec->owner->filename << ":" << sec->name << "+" << offset;
      }
    }
  }

  bool big = false;
  std::vector<std::string> paths;
  std::vector<obx *> inputs;
  std::unique_ptr<edited_output> output;
  obx *out = nullptr;
  asection *osec = nullptr;
  void *groups = nullptr;
  std::map<asection *, void *> records;
  std::vector<asection *> order;
  static inline std::vector<asection *> removed;
  obx_error_handler_type previous = nullptr;
};

std::vector<obx_byte> bytes(const std::string &text) { return {text.begin(), text.end()}; }

std::set<std::string> strings_of(const std::vector<obx_byte> &output) {
  std::set<std::string> found;
  std::string current;
  for (obx_byte b : output) {
    if (b == 0) {
      found.insert(current);
      current.clear();
    } else {
      current += static_cast<char>(b);
    }
  }
  return found;
}

class MergeOrder : public Merge, public testing::WithParamInterface<const char *> {
protected:
  void SetUp() override {
    big = std::string(GetParam()) == "be";
    Merge::SetUp();
  }
  std::string fixture(const char *name) { return std::string(GetParam()) + "/" + name; }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, MergeOrder, testing::Values("le", "be"));

TEST_P(MergeOrder, OneByteStringsMatchTheLinkersMergedSizeAndStrings) {
  obx *a = open(fixture("str_a.o"));
  obx *b = open(fixture("str_b.o"));
  add(a, ".rodata.str1.1");
  add(b, ".rodata.str1.1");
  merge();
  std::vector<obx_byte> output = write();
  std::string linked = read_file(fixtures + fixture("strings.rodata"));
  EXPECT_EQ(output.size(), 13u);
  EXPECT_EQ(output.size(), linked.size());
  EXPECT_EQ(strings_of(output), strings_of(bytes(linked)));
  EXPECT_EQ(strings_of(output), (std::set<std::string>{"barfoo", "hello"}));
  expect_every_offset_kept(output);
}

TEST_P(MergeOrder, WideStringsKeepOneCopyWithTheirTailsInside) {
  obx *w = open(fixture("wide.o"));
  asection *w16 = add(w, ".rodata.str2.2");
  merge();
  EXPECT_EQ(w16->size, 14u);  // u"barfoo" holds u"foo"
  expect_every_offset_kept(write());
}

TEST_P(MergeOrder, FourByteCharactersAtTheirAlignment) {
  obx *w = open(fixture("wide.o"));
  asection *w32 = add(w, ".rodata.str4.4");
  merge();
  EXPECT_EQ(w32->size, 16u);  // U"zoo" holds U"oo"
  expect_every_offset_kept(write());
}

// A hand-worked case: the inputs, the written bytes, the inputs left
// without entries, and translations (input, offset) to (input, offset).
struct translation {
  const char *from;
  obx_vma offset;
  const char *to;
  obx_vma result;
};
struct edge_case {
  const char *what;
  std::vector<const char *> sections;
  std::string le_bytes;
  std::string be_bytes;
  std::vector<const char *> excluded;
  std::vector<translation> translations;
};

const edge_case edge_cases[] = {
    {"a string that ends another is stored inside it",
     {".rodata.foo", ".rodata.barfoo"},
     "barfoo\0"s,
     "barfoo\0"s,
     {".rodata.foo"},
     {{".rodata.foo", 0, ".rodata.barfoo", 3}, {".rodata.foo", 3, ".rodata.barfoo", 6}}},
    {"the copy that needs alignment 4 wins over the one at an odd offset",
     {".rodata.q", ".rodata.abc4"},
     "q\0\xee\xee"
     "abc\0"s,
     "q\0\xee\xee"
     "abc\0"s,
     {},
     {{".rodata.q", 3, ".rodata.abc4", 0},
      {".rodata.q", 5, ".rodata.abc4", 2},
      {".rodata.q", 1, ".rodata.q", 1},
      // Padding between strings maps to the end of the group's first string.
      {".rodata.q", 2, ".rodata.q", 1}}},
    {"at alignment 2 bc is not stored at an odd offset inside abc",
     {".rodata.pair2"},
     "abc\0bc\0\0"s,
     "abc\0bc\0\0"s,
     {},
     {{".rodata.pair2", 4, ".rodata.pair2", 4}, {".rodata.pair2", 6, ".rodata.pair2", 6}}},
    {"equal constants share one slot; a section of duplicates is excluded",
     {".rodata.cst4a", ".rodata.cst4b"},
     "\1\0\0\0\2\0\0\0\3\0\0\0"s,
     "\0\0\0\1\0\0\0\2\0\0\0\3"s,
     {".rodata.cst4b"},
     {{".rodata.cst4b", 0, ".rodata.cst4a", 4},
      {".rodata.cst4b", 6, ".rodata.cst4a", 2},
      {".rodata.cst4a", 8, ".rodata.cst4a", 8}}},
    {"eight-byte constants: the second section keeps only its new one",
     {".rodata.cst8a", ".rodata.cst8b"},
     "\5\0\0\0\0\0\0\0\6\0\0\0\0\0\0\0\7\0\0\0\0\0\0\0"s,
     "\0\0\0\0\0\0\0\5\0\0\0\0\0\0\0\6\0\0\0\0\0\0\0\7"s,
     {},
     {{".rodata.cst8b", 0, ".rodata.cst8a", 8}, {".rodata.cst8b", 9, ".rodata.cst8b", 1}}},
};

TEST_P(MergeOrder, HandWorkedLayouts) {
  for (const edge_case &c : edge_cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    obx *e = open(fixture("edges.o"));
    std::map<std::string, asection *> by_name;
    for (const char *name : c.sections)
      by_name[name] = add(e, name);
    merge();
    std::vector<std::string> excluded;
    for (asection *sec : order)
      if ((sec->flags & OBX_SECT_EXCLUDE) != 0) {
        EXPECT_NE(sec->flags & OBX_SECT_KEEP, 0u) << sec->name;
        excluded.emplace_back(sec->name);
      }
    EXPECT_EQ(excluded, std::vector<std::string>(c.excluded.begin(), c.excluded.end()));
    for (const translation &t : c.translations) {
      auto [where, result] = translate(by_name[t.from], t.offset);
      EXPECT_EQ(where, by_name[t.to]) << t.from << "+" << t.offset;
      EXPECT_EQ(result, t.result) << t.from << "+" << t.offset;
    }
    std::vector<obx_byte> output = write();
    EXPECT_EQ(output, bytes(std::string(GetParam()) == "le" ? c.le_bytes : c.be_bytes));
    expect_every_offset_kept(output);
  }
}

TEST_P(MergeOrder, OffsetsAtAndBeyondTheRawSize) {
  obx *e = open(fixture("edges.o"));
  asection *foo = add(e, ".rodata.foo");
  asection *barfoo = add(e, ".rodata.barfoo");
  merge();
  // At the raw size: the section's new size, or 0 when it kept nothing.
  EXPECT_EQ(translate(barfoo, 7), std::make_pair(barfoo, obx_vma{7}));
  EXPECT_EQ(translate(foo, 4), std::make_pair(foo, obx_vma{0}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(translate(barfoo, 9), std::make_pair(barfoo, obx_vma{7}));
  EXPECT_EQ(messages, std::vector<std::string>{paths[0] + ": access beyond end of merged section (9)"});
}

TEST_P(MergeOrder, ASectionExcludedBeforeMergingGoesToTheRemovalHook) {
  removed.clear();
  obx *e = open(fixture("edges.o"));
  asection *foo = add(e, ".rodata.foo");
  add(e, ".rodata.barfoo");
  foo->flags |= OBX_SECT_EXCLUDE;
  merge();
  EXPECT_EQ(removed, std::vector<asection *>{foo});
  EXPECT_EQ(records[foo], nullptr);
  EXPECT_EQ(write(), bytes("barfoo\0"s));
}

// A size that is not a multiple of the entry size would have the last
// constant, or the last string's terminator search, read past the copy.
TEST_P(MergeOrder, ASectionCutInsideAnEntryIsLeftAlone) {
  obx *e = open(fixture("edges.o"));
  for (const char *name : {".rodata.cutconst", ".rodata.cutwide"}) {
    asection *sec = add(e, name);
    EXPECT_EQ(records[sec], nullptr) << name;
    EXPECT_EQ(translate(sec, 5).second, 5u) << name;
  }
  merge();
  EXPECT_EQ(groups, nullptr);
}

TEST_P(MergeOrder, SectionsThatCannotShareEntriesAreLeftAlone) {
  obx *e = open(fixture("edges.o"));
  asection *cst8 = obx_get_section_by_name(e, ".rodata.cst8a");
  asection *cst4 = obx_get_section_by_name(e, ".rodata.cst4a");
  make_output();
  struct change {
    asection *sec;
    void (*apply)(asection *);
  };
  const change changes[] = {
      {cst8, [](asection *s) { s->entsize = 0; }},
      // Entries larger than the alignment and not a multiple of it.
      {cst4, [](asection *s) { s->entsize = 6; }},
      // Constants smaller than their alignment.
      {cst8, [](asection *s) { s->alignment_power = 4; }},
      // Strings whose characters are smaller than the alignment and not a power of two.
      {cst4, [](asection *s) {
         s->flags |= OBX_SECT_STRINGS;
         s->entsize = 6;
         s->alignment_power = 3;
       }},
      {cst8, [](asection *s) { s->flags |= OBX_SECT_HAS_RELOCS; }},
      {cst8, [](asection *s) { s->flags |= OBX_SECT_EXCLUDE; }},
      {cst8, [](asection *s) { s->size = 0; }},
  };
  for (const change &c : changes) {
    asection saved = *c.sec;
    c.apply(c.sec);
    void *record = &saved;
    EXPECT_TRUE(_obx_add_merge_section(e, &groups, c.sec, &record));
    EXPECT_EQ(record, &saved);
    *c.sec = saved;
  }
  EXPECT_EQ(groups, nullptr);
}

// The padding of a written section comes from a small block, whatever the
// output section's alignment: a block of 2 to its power bytes would need
// 2 GiB here.  The child runs in 512 MiB of address space, which the
// sanitizers' shadow memory does not fit in.
TEST_P(MergeOrder, PaddingDoesNotGrowWithTheOutputAlignment) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "address space limit";
#endif
#endif
  obx *e = open(fixture("edges.o"));
  add(e, ".rodata.pair2");
  merge();
  place();
  osec->alignment_power = 31;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    bool written = _obx_write_merged_section(out, order[0], records[order[0]]);
    std::_Exit(written ? 0 : 1);
  }
  // The child shares the files' offsets: the parent reads and writes only
  // after it has gone.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(emit(), bytes("abc\0bc\0\0"s));
}

}  // namespace
