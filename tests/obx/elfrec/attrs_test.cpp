// Build attributes: reading clang's attribute sections, malformed sections,
// the store's order and defaults, sizing and writing, and the merge of the
// compatibility entries.
#include "elfrec.h"

#include "elf-attrs.h"

#include <cstring>
#include <functional>

namespace elfrec {
namespace {

// The array is indexed by tag, so a tag must be below NUM_KNOWN_OBJ_ATTRIBUTES. Higher tags and
// the compatibility entries are kept in the list that list_of walks.
obj_attribute *known(obx *abx, int vendor) { return elf_tdata(abx)->known_obj_attributes[vendor]; }

// The bit of value 2 in the type marks a string, and other values are given in decimal. A
// compatibility entry therefore shows its text but not its flag. With written_only, entries
// holding a default are left out, as the writer leaves them out.
std::vector<std::pair<unsigned, std::string>> list_of(obx *abx, int vendor, bool written_only = false) {
  std::vector<std::pair<unsigned, std::string>> entries;
  for (obj_attribute_list *l = elf_tdata(abx)->other_obj_attributes[vendor]; l != nullptr; l = l->next)
    if (!written_only || !is_default_attr(&l->attr))
      entries.emplace_back(static_cast<unsigned>(l->tag),
                         (l->attr.type & 2) != 0 ? std::string(l->attr.s) : std::to_string(l->attr.i));
  return entries;
}

// The value of an ARM attribute as llvm-readelf prints it.
std::string value_of(obx *abx, unsigned tag) {
  // A known tag is read from its slot whether it was set or not, so "(missing)" can come only from
  // a list tag. If a list tag occurs more than once, the first entry is taken.
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) {
    const obj_attribute &a = known(abx, OBJ_ATTR_PROC)[tag];
    return (a.type & 2) != 0 ? a.s : std::to_string(a.i);
  }
  for (const auto &[t, v] : list_of(abx, OBJ_ATTR_PROC))
    if (t == tag)
      return v;
  return "(missing)";
}

TEST(BuildAttributes, ClangAttributesMatchReadelf) {
  for (const char *name : {"groups_le.o", "groups_be.o"}) {
    SCOPED_TRACE(name);
    readelf_view view = readelf(fixture(name));
    // Guards the loop below, which would pass without checking anything if the listing came back
    // empty.
    ASSERT_GE(view.attributes.size(), 8u);
    descriptor abx = open_elf(fixture(name));
    for (const readelf_attribute &a : view.attributes)
      EXPECT_EQ(value_of(abx.get(), a.tag), a.value) << "tag " << a.tag;
  }
}

TEST(BuildAttributes, WrittenSectionReadsBackTheSame) {
  const std::string source = fixture("groups_be.o");
  descriptor abx = open_elf(source);
  asection *section = obx_get_section_by_name(abx.get(), ".ARM.attributes");
  ASSERT_NE(section, nullptr);
  // The size call fixes the length of the buffer, and the same length is then handed to the
  // writer.
  std::vector<obx_byte> written(obx_elf_obj_attr_size(abx.get()));
  obx_elf_set_obj_attr_contents(abx.get(), written.data(), static_cast<obx_size_type>(written.size()));
  elf_bytes file(source);
  // Attributes of value 0 are not written, so the section shrinks.
  ASSERT_LT(written.size(), section->size);
  // The shorter contents go over the start of the old section, so nothing else in the file moves
  // and just the size in the section header has to change.
  std::copy(written.begin(), written.end(), file.bytes.begin() + section->filepos);
  file.set_shdr(static_cast<unsigned>(elf_section_data(section)->this_idx), field::sh_size,
                static_cast<std::uint32_t>(written.size()));
  descriptor again = open_elf(write_file("attrs_rewritten", file.bytes));
  // The original's default entries are filtered out because they were not written and cannot come
  // back. The known tags need no such filter: a default that was dropped reads the same as an
  // unset slot.
  EXPECT_EQ(list_of(again.get(), OBJ_ATTR_PROC), list_of(abx.get(), OBJ_ATTR_PROC, true));
  // Tags 1 to 3 mark the File, Section and Symbol scopes in this format, so attributes proper
  // begin at 4.
  for (unsigned tag = 4; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag)
    EXPECT_EQ(value_of(again.get(), tag), value_of(abx.get(), tag)) << tag;
}

TEST(BuildAttributes, EmptyArmSectionHoldsOnlyTheVendorHeader) {
  descriptor abx = open_elf(fixture("exec_paddr.elf"));
  ASSERT_EQ(obx_elf_obj_attr_size(abx.get()), 16u);
  // Defaults are not written.
  obx_elf_add_obj_attr_int(abx.get(), OBJ_ATTR_PROC, 10, 0);
  obx_elf_add_obj_attr_string(abx.get(), OBJ_ATTR_PROC, 5, "");
  ASSERT_EQ(obx_elf_obj_attr_size(abx.get()), 16u);
  std::vector<obx_byte> bytes(16);
  obx_elf_set_obj_attr_contents(abx.get(), bytes.data(), 16);
  // The vendor length 15 counts its own 4 bytes, the 6 of "aeabi" with its terminator and the 5 of
  // the File part; the File length 5 counts its tag byte and its own 4 bytes. With the leading 'A'
  // that makes 16.
  EXPECT_EQ(bytes, (std::vector<obx_byte>{'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0}));
}

TEST(BuildAttributes, GenericFileWithDefaultsHasNoSection) {
  elf_bytes file(fixture("exec_paddr.elf"));
  // Replacing the ARM machine number lets the generic target open the file.
  file.set(field::e_machine, 3, 2);
  descriptor abx = open_elf(write_file("attrs_generic", file.bytes), "elf32-little");
  // Where ARM writes its 16-byte vendor header even with nothing to store, the generic back end
  // has no section until an attribute differs from its default.
  EXPECT_EQ(obx_elf_obj_attr_size(abx.get()), 0u);
  obx_elf_add_obj_attr_int(abx.get(), OBJ_ATTR_ZYX, 4, 1);
  // 'A', then "zyx" with length 4, name 4, File tag 1, its length 4 and tag 4 = 1.
  EXPECT_EQ(obx_elf_obj_attr_size(abx.get()), 16u);
}

// Attributes are added out of order on purpose. Tags come out ascending, and the two entries of
// tag 40 keep the order in which they were added, 2 before 4.
TEST(BuildAttributes, ListKeepsTagOrderAndInsertionOrder) {
  descriptor abx = open_elf(fixture("exec_paddr.elf"));
  obx *a = abx.get();
  obx_elf_add_obj_attr_int(a, OBJ_ATTR_PROC, 41, 1);
  obx_elf_add_obj_attr_int(a, OBJ_ATTR_PROC, 40, 2);
  obx_elf_add_obj_attr_int(a, OBJ_ATTR_PROC, 39, 3);
  obx_elf_add_obj_attr_int(a, OBJ_ATTR_PROC, 40, 4);
  // Compatibility entries share tag 32 and are sorted by text, then by flag: (2, b), (1, b), (7,
  // a) come out as (7, a), (1, b), (2, b).
  obx_elf_add_obj_attr_compat(a, OBJ_ATTR_PROC, 2, "b");
  obx_elf_add_obj_attr_compat(a, OBJ_ATTR_PROC, 1, "b");
  obx_elf_add_obj_attr_compat(a, OBJ_ATTR_PROC, 7, "a");
  using entries = std::vector<std::pair<unsigned, std::string>>;
  EXPECT_EQ(list_of(a, OBJ_ATTR_PROC),
            (entries{{32, "a"}, {32, "b"}, {32, "b"}, {39, "3"}, {40, "2"}, {40, "4"}, {41, "1"}}));
  // With two entries for tag 40 the first one answers, and a tag that was never added reads as 0.
  EXPECT_EQ(obx_elf_get_obj_attr_int(a, OBJ_ATTR_PROC, 40), 2u);
  EXPECT_EQ(obx_elf_get_obj_attr_int(a, OBJ_ATTR_PROC, 42), 0u);
  // The list above shows only the texts, so the flag of the second entry is checked here to tell
  // the two "b" entries apart.
  EXPECT_EQ(elf_tdata(a)->other_obj_attributes[OBJ_ATTR_PROC]->next->attr.i, 1u);
}

TEST(BuildAttributes, Uleb128Forms) {
  struct form {
    unsigned value;
    std::vector<obx_byte> bytes;
  };
  // Seven bits go in each byte, lowest first, with the top bit set while more follow. For 300 the
  // low seven bits are 0x2c, written as 0xac, and the rest is 2. A full 32-bit value takes four
  // bytes of seven bits and a fifth for the last four, 0x0f.
  for (const form &f : {form{0, {0}}, form{127, {0x7f}}, form{128, {0x80, 0x01}}, form{300, {0xac, 0x02}},
                        form{0xffffffff, {0xff, 0xff, 0xff, 0xff, 0x0f}}}) {
    obx_byte buffer[8] = {};
    EXPECT_EQ(write_uleb128(buffer, f.value) - buffer, static_cast<std::ptrdiff_t>(f.bytes.size())) << f.value;
    EXPECT_EQ(uleb128_size(f.value), f.bytes.size()) << f.value;
    EXPECT_EQ(std::vector<obx_byte>(buffer, buffer + f.bytes.size()), f.bytes) << f.value;
  }
}

// ---------------------------------------------------------------- malformed sections

// Bytes of an attributes section in little-endian order.
struct section_bytes {
  // Starts with the version byte 'A' that opens an attributes section; body() strips it again when
  // just the inside of a subsection is wanted.
  std::vector<obx_byte> b{'A'};
  section_bytes &byte(unsigned v) { b.push_back(static_cast<obx_byte>(v)); return *this; }
  section_bytes &word(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<obx_byte>(v >> (8 * i)));
    return *this;
  }
  // Takes 64 bits so that a test can write a value too wide for the 32 bits of an attribute.
  section_bytes &uleb(std::uint64_t v) {
    // The test comes after the first byte, so 0 still produces one byte.
    do {
      obx_byte low = v & 0x7f;
      v >>= 7;
      b.push_back(v != 0 ? low | 0x80 : low);
    } while (v != 0);
    return *this;
  }
  // Without the terminator the text runs on into whatever follows, or off the end of the section.
  section_bytes &text(const char *s, bool nul = true) {
    b.insert(b.end(), s, s + std::strlen(s) + (nul ? 1 : 0));
    return *this;
  }
  // A vendor subsection of one File sub-subsection holding body.
  section_bytes &vendor(const char *name, const std::vector<obx_byte> &body) {
    // Both lengths count themselves. For "aeabi" and a body of 4 bytes the inner one is 1 + 4 + 4
    // = 9, tag, length and body, and the outer one is 4 + 6 + 9 = 19.
    word(static_cast<std::uint32_t>(4 + std::strlen(name) + 1 + 5 + body.size()));
    text(name).byte(1).word(static_cast<std::uint32_t>(5 + body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
};

// Lets fill write into a fresh builder and returns the result without the leading 'A', ready to be
// nested in vendor().
std::vector<obx_byte> body(const std::function<void(section_bytes &)> &fill) {
  section_bytes s;
  fill(s);
  return {s.b.begin() + 1, s.b.end()};
}

// Reads crafted bytes as the attributes section of a copy of a clang object.
descriptor read_attributes(const char *name, const std::vector<obx_byte> &bytes) {
  const std::string source = fixture("groups_le.o");
  readelf_view view = readelf(source);
  elf_bytes file(source);
  for (const readelf_section &s : view.sections)
    if (s.type == SHT_ARM_ATTRIBUTES) {
      // The crafted bytes are laid over the original section and must not be longer, or they would
      // run into what follows it in the file. The header then takes their exact size, so the
      // section ends where they end.
      EXPECT_LE(bytes.size(), s.size) << name;
      std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + s.offset);
      file.set_shdr(s.index, field::sh_size, static_cast<std::uint32_t>(bytes.size()));
    }
  return open_elf(write_file(std::string("attrs_") + name, file.bytes));
}

TEST(BuildAttributes, MalformedSectionsStopWithinTheSection) {
  // Writes the numbers one after another, so the list reads as tag, value, tag, value.
  auto file_of = [](std::initializer_list<std::uint64_t> pairs) {
    return body([&](section_bytes &s) {
      for (std::uint64_t v : pairs)
        s.uleb(v);
    });
  };
  struct malformed {
    const char *name;
    std::vector<obx_byte> bytes;
    std::vector<std::pair<unsigned, unsigned>> stored;  // (tag, value) read into vendor 0
    unsigned zyx_tag4;                                  // what vendor 1 read for tag 4
  };
  // What was read before the damage is kept. A vendor length of 6 cannot cover its own 4 bytes and
  // the name; 2^32 does not fit an attribute, so tag 9 after it is not reached; a lone 0x80
  // promises a byte that is not there. In the skipped subsection, scope tag 2 holds 6 = 1, and
  // only the File part's 6 = 5 is stored.
  const malformed cases[] = {
      {"vendor_shorter_than_header", section_bytes().word(6).text("aeabi").b, {}, 0},
      {"wide_value_ends_vendor", section_bytes().vendor("aeabi", file_of({8, 1, 6, 1ull << 32, 9, 1})).b, {{8, 1}}, 0},
      {"value_running_off",
       section_bytes().vendor("aeabi", body([](section_bytes &b) { b.uleb(8).uleb(1).byte(6).byte(0x80); })).b,
       {{8, 1}},
       0},
      {"vendor_length_cut_to_section",
       [&] {
         section_bytes s;
         s.vendor("aeabi", file_of({8, 1, 9, 2}));
         // Byte 0 is 'A', so byte 1 is the low byte of the vendor length. It turns 19 into 255,
         // far beyond the section, and both attributes must still be read from the bytes present.
         s.b[1] = 0xff;
         return s.b;
       }(),
       {{8, 1}, {9, 2}},
       0},
      {"other_subsections_skipped",
       section_bytes().word(4 + 6 + 5 + 2 + 5 + 2).text("aeabi").byte(2).word(7).uleb(6).uleb(1).byte(1).word(7)
           .uleb(6).uleb(5).b,
       {{6, 5}},
       0},
      {"unknown_vendor_skipped",
       section_bytes().vendor("other", file_of({6, 7})).vendor("zyx", file_of({4, 9})).b,
       {},
       9},
  };
  for (const malformed &c : cases) {
    SCOPED_TRACE(c.name);
    descriptor abx = read_attributes(c.name, c.bytes);
    std::vector<std::pair<unsigned, unsigned>> stored;
    // A type other than 0 marks a slot the reader filled, which tells a stored 0 from a slot never
    // touched.
    for (unsigned tag = 4; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag)
      if (known(abx.get(), OBJ_ATTR_PROC)[tag].type != 0)
        stored.emplace_back(tag, known(abx.get(), OBJ_ATTR_PROC)[tag].i);
    EXPECT_EQ(stored, c.stored);
    EXPECT_TRUE(list_of(abx.get(), OBJ_ATTR_PROC).empty());
    EXPECT_EQ(known(abx.get(), OBJ_ATTR_ZYX)[4].i, c.zyx_tag4);
  }
}

TEST(BuildAttributes, SubsectionShorterThanItsHeaderEndsOnlyItsVendor) {
  section_bytes s;
  // The vendor length 15 is right, 4 + 6 + 5, but the inner length 3 is less than the 5 bytes of
  // its own tag and length. The outer length still leads to the next vendor, whose tag 4 is read.
  s.word(15).text("aeabi").byte(1).word(3);
  s.vendor("zyx", body([](section_bytes &b) { b.uleb(4).uleb(9); }));
  descriptor abx = read_attributes("short_subsection", s.b);
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_ZYX)[4].i, 9u);
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_PROC)[6].type, 0);
}

TEST(BuildAttributes, TagsAreUnsigned) {
  // Tag 2^31 + 1 is odd, so a string; it goes to the list, not the array.
  section_bytes s;
  s.vendor("aeabi", body([](section_bytes &b) { b.uleb(0x80000001u).text("big").uleb(6).uleb(3); }));
  descriptor abx = read_attributes("big_tag", s.b);
  using entries = std::vector<std::pair<unsigned, std::string>>;
  EXPECT_EQ(list_of(abx.get(), OBJ_ATTR_PROC), (entries{{0x80000001u, "big"}}));
  // Tag 6 follows the string, so its value shows that reading went on at the right place after the
  // large tag.
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_PROC)[6].i, 3u);
  // If the top bit of the tag were lost, the string would land in slot 1.
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_PROC)[1].type, 0);
}

TEST(BuildAttributes, StringRunningOffTheSectionIsNotStored) {
  section_bytes s;
  // Tag 5 is odd and so holds a string, but its text reaches the end of the section without a
  // terminator. The value of tag 6 before it stays.
  s.vendor("aeabi", body([](section_bytes &b) { b.uleb(6).uleb(2).uleb(5).text("arm7", false); }));
  descriptor abx = read_attributes("open_string", s.b);
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_PROC)[6].i, 2u);
  EXPECT_EQ(known(abx.get(), OBJ_ATTR_PROC)[5].type, 0);
}

// ---------------------------------------------------------------- merging

struct merge_pair {
  // Both sides open a file whose attributes section holds nothing but the vendor header, so a test
  // starts with just the entries it adds.
  descriptor in = open_elf(fixture("exec_paddr.elf"));
  descriptor out = open_elf(fixture("exec_paddr.elf"));
};

TEST(BuildAttributes, CompatibilityEntriesMerge) {
  struct merge_case {
    const char *name;
    std::vector<std::pair<unsigned, const char *>> in, out;
    bool result;
    const char *message;  // after the input's file name
    std::size_t out_entries;
  };
  // Flag 0 is ignored, and flag 1 is accepted for "zyx" and refused for another name. Above that,
  // an entry already in the output is not added twice, the same text with a different flag is a
  // conflict, and a new text is added.
  const merge_case cases[] = {
      {"flag_0_skipped", {{0, "any"}}, {}, true, nullptr, 0},
      {"own_toolchain", {{1, "zyx"}}, {}, true, nullptr, 1},
      {"other_toolchain", {{1, "other"}}, {}, false, "Must be processed by 'other' toolchain", 0},
      {"duplicate", {{2, "x"}}, {{2, "x"}}, true, nullptr, 1},
      {"conflict", {{3, "x"}}, {{2, "x"}}, false, "Incompatible object tag 'x':3", 1},
      {"added", {{2, "y"}}, {{2, "x"}}, true, nullptr, 2},
  };
  for (const merge_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair for each case keeps entries from piling up across cases.
    merge_pair m;
    for (auto [flag, text] : c.in)
      obx_elf_add_obj_attr_compat(m.in.get(), OBJ_ATTR_ZYX, flag, text);
    // The input's entries are stored under OBJ_ATTR_ZYX but the output's under OBJ_ATTR_PROC,
    // where the result is counted too: the merge compares the one list with the other.
    for (auto [flag, text] : c.out)
      obx_elf_add_obj_attr_compat(m.out.get(), OBJ_ATTR_PROC, flag, text);
    // Capturing begins after the set-up, so the text compared below is what the merge alone
    // printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(_obx_elf_merge_object_attributes(m.in.get(), m.out.get()) != FALSE, c.result);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, c.message == nullptr ? "" : "OBX: ERROR: " + fixture("exec_paddr.elf") + ": " + c.message + "\n");
    EXPECT_EQ(list_of(m.out.get(), OBJ_ATTR_PROC).size(), c.out_entries);
  }
}

TEST(BuildAttributes, CopyKeepsTheOutputStringWhenTheInputsIsEmpty) {
  merge_pair m;
  obx_elf_add_obj_attr_string(m.out.get(), OBJ_ATTR_PROC, 5, "kept");
  // An empty string in the input counts as nothing to copy and must not wipe the output's "kept".
  obx_elf_add_obj_attr_string(m.in.get(), OBJ_ATTR_PROC, 5, "");
  obx_elf_add_obj_attr_string(m.in.get(), OBJ_ATTR_PROC, 4, "copied");
  // Tag 40 is held in the list, so this covers list entries as well as the array slots, and the
  // second vendor too.
  obx_elf_add_obj_attr_int(m.in.get(), OBJ_ATTR_ZYX, 40, 6);
  _obx_elf_copy_obj_attributes(m.in.get(), m.out.get());
  EXPECT_STREQ(known(m.out.get(), OBJ_ATTR_PROC)[5].s, "kept");
  EXPECT_STREQ(known(m.out.get(), OBJ_ATTR_PROC)[4].s, "copied");
  // The pointers must differ: the output needs a string of its own that does not depend on the
  // input staying open.
  EXPECT_NE(known(m.out.get(), OBJ_ATTR_PROC)[4].s, known(m.in.get(), OBJ_ATTR_PROC)[4].s);
  EXPECT_EQ(obx_elf_get_obj_attr_int(m.out.get(), OBJ_ATTR_ZYX, 40), 6u);
}

}  // namespace
}  // namespace elfrec
