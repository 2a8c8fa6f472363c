// Hand-made archives: the maps llvm-ar-19 does not write (BSD, the 16-bit
// count variant, a second System V map, "/SYM64/"), the three kinds of
// member names, and every way a header, map or long-name table can be bad.
#include "archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Builds archives byte by byte in strings, writes them to scratch files and reads them back
// through the library. The builders stack up: padded fills a header field, header joins the
// fields, member adds data and padding, and the map builders work out where one and two will lie
// behind the map. The Crafted fixture then opens the result through full recognition or as a bare
// descriptor for a single reader. Two parameterised suites feed in damaged headers, maps and name
// tables. The error code is shared state, so tests read it right after the call that failed.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The widths add up to 16 + 12 + 6 + 6 + 8 + 10 = 58, and the two end bytes make 60. Numbers are
// text, left-aligned and filled with blanks; a value wider than its field would be cut off by
// padded.
std::string header(const std::string &name, const std::string &size, const std::string &fmag = "`\n") {
  return padded(name, 16) + padded("1700000000", 12) + padded("1000", 6) + padded("100", 6) + padded("100644", 8) +
         padded(size, 10) + fmag;
}

// A member: its header, its data and the pad byte after odd data.
std::string member(const std::string &name, const std::string &data) {
  // The size field counts the data alone, without the pad byte.
  std::string m = header(name, std::to_string(data.size())) + data;
  // Headers start at even offsets: "abc" takes 60 + 3 + 1 = 64 bytes.
  if (data.size() % 2 != 0)
    m += '\n';
  return m;
}

// Each conversion keeps the low eight bits, so 0x12345678 becomes 78 56 34 12.
std::string le32(std::uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }

const std::string magic = "!<arch>\n";
// 64 bytes long, which is the distance the map builders add to get from the first member to the
// second.
const std::string one = member("one.txt/", "abc");
const std::string two = member("two.txt/", "hello");

// A BSD map (little-endian, as elf32-littlearm reads it) naming alpha in
// the member at first and beta in the one after it.
std::string bsd_map_data(std::uint32_t first) {
  std::uint32_t second = first + static_cast<std::uint32_t>(one.size());
  // The explicit length keeps the embedded NULs: "alpha" takes 6 bytes and "beta" 5, so beta's
  // name starts at offset 6.
  std::string strings("alpha\0beta\0", 11);
  // The leading 16 is a byte count, not an entry count: two entries of 8 bytes, each a name offset
  // followed by a member offset.
  return le32(16) + le32(0) + le32(first) + le32(6) + le32(second) + le32(static_cast<std::uint32_t>(strings.size())) +
         strings;
}

// A System V map of big-endian words: alpha in one, beta in two.
std::string sysv_map_data(std::uint32_t first) {
  std::uint32_t second = first + static_cast<std::uint32_t>(one.size());
  // This layout has no name offsets; the first string belongs to the first member offset, the
  // second to the second, so both runs must keep the same order.
  return be32(2) + be32(first) + be32(second) + std::string("alpha\0beta\0", 11);
}

// The variant map: 16-bit count, string-table size, strings, entries.
std::string f2_map_data(std::uint32_t first) {
  std::uint32_t second = first + static_cast<std::uint32_t>(one.size());
  std::string strings("alpha\0beta\0", 11);
  // Here the strings come before the entries, and the leading 2 counts entries rather than bytes.
  return le16(2) + le32(static_cast<std::uint32_t>(strings.size())) + strings + le32(0) + le32(first) + le32(6) +
         le32(second);
}

// Offset of the member after a map whose data has map_size bytes.
std::uint32_t after_map(std::size_t map_size) { return static_cast<std::uint32_t>(8 + 60 + map_size + map_size % 2); }

std::string with_map(const std::string &name, std::string (*data)(std::uint32_t)) {
  // The length of the map does not depend on the offsets in it, so a first build with offset 0
  // gives the size and a second one the real offsets. For the System V map that is 23 bytes, which
  // puts alpha's member at 8 + 60 + 23 + 1 = 92 and beta's at 92 + 64 = 156.
  std::size_t size = data(0).size();
  return magic + member(name, data(after_map(size))) + one + two;
}

std::vector<std::string> map_of(obx *archive) {
  std::vector<std::string> map;
  carsym *entry = nullptr;
  // OBX_NO_MORE_SYMBOLS serves both as the cursor that asks for the first entry and as the mark of
  // the end.
  for (symindex i = obx_get_next_mapent(archive, OBX_NO_MORE_SYMBOLS, &entry); i != OBX_NO_MORE_SYMBOLS;
       i = obx_get_next_mapent(archive, i, &entry)) {
    obx *m = _obx_generic_get_elt_at_index(archive, i);
    // A member that cannot be opened shows up as "?", so the list comparison fails instead of the
    // test crashing.
    map.push_back(std::string(entry->name) + " in " + (m != nullptr ? m->filename : "?"));
  }
  return map;
}

// The same answer is expected from all three map layouts; the slash that ends a name in the header
// is not part of it.
const std::vector<std::string> alpha_beta = {"alpha in one.txt", "beta in two.txt"};

class Crafted : public ScratchDir {
protected:
  // The descriptors are closed before the base class does its own tear-down.
  void TearDown() override {
    for (obx *abx : opened)
      obx_close(abx);
    ScratchDir::TearDown();
  }

  obx *open(const std::string &contents, const char *target = nullptr) {
    // The number of archives opened so far makes the name, t0.a, then t1.a, so one test can hold
    // several.
    std::string path = write_file("t" + std::to_string(opened.size()) + ".a", contents);
    paths.push_back(path);
    obx *abx = obx_openr(paths.back().c_str(), target);
    EXPECT_NE(abx, nullptr);
    opened.push_back(abx);
    return abx;
  }

  // An archive recognised through the default and the other listed targets.
  obx *recognised(const std::string &contents) {
    obx *abx = open(contents);
    EXPECT_TRUE(obx_check_format(abx, obx_archive)) << obx_errmsg(obx_get_error());
    return abx;
  }

  // An archive descriptor of elf32-littlearm positioned after the magic,
  // for calling one reader by itself.
  obx *bare(const std::string &contents) {
    // Naming the target fixes the byte order as little-endian, which the BSD map builder depends
    // on.
    obx *abx = open(contents, "elf32-littlearm");
    // Recognition is bypassed, so the format and the archive data are set up by hand, and the data
    // must exist before its first-file position is written.
    abx->format = obx_archive;
    EXPECT_TRUE(_obx_generic_mkarchive(abx));
    abx->tdata.aout_ar_data->first_file_filepos = 8;
    EXPECT_EQ(obx_seek(abx, 8, SEEK_SET), 0);
    return abx;
  }

  std::vector<std::string> paths;
  std::vector<obx *> opened;
};

TEST_F(Crafted, BsdMapsOfBothNameSpellings) {
  for (const char *name : {"__.SYMDEF", "__.SYMDEF/"}) {
    obx *abx = recognised(with_map(name, bsd_map_data));
    EXPECT_TRUE(abx->has_armap) << name;
    EXPECT_EQ(map_of(abx), alpha_beta) << name;
    // Iteration has to begin behind the map, so the first member seen is one.txt and not the map
    // itself.
    obx *first = obx_openr_next_archived_file(abx, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->filename, "one.txt");
  }
}

TEST_F(Crafted, AMapThatOnlyTheBigEndianVectorsReadIsAmbiguous) {
  // Read little-endian, the entry table's byte count is far too large.
  obx *abx = open(magic + member("__.SYMDEF", be32(4) + be32(0)) + one);
  // On an ambiguous result the call hands back an allocated list of names ended by a null pointer,
  // which the caller frees.
  const char **matching = nullptr;
  EXPECT_FALSE(obx_check_format_matches(abx, obx_archive, &matching));
  EXPECT_EQ(obx_get_error(), obx_error_file_ambiguously_recognized);
  ASSERT_NE(matching, nullptr);
  EXPECT_STREQ(matching[0], "elf32-bigarm");
  EXPECT_STREQ(matching[1], "elf32-big");
  EXPECT_EQ(matching[2], nullptr);
  std::free(matching);
  // The sanitizers see a member or cache that a dropped probe left open.
}

TEST_F(Crafted, SystemVMapWithASecondMapBehindIt) {
  std::string second = member("/", "xyz");
  std::size_t size = sysv_map_data(0).size();
  // The second map takes 64 bytes, so alpha's member moves from 92 to 156; the offsets count
  // everything in front of the members.
  std::uint32_t first = after_map(size) + static_cast<std::uint32_t>(second.size());
  obx *abx = recognised(magic + member("/", sysv_map_data(first)) + second + one + two);
  EXPECT_EQ(map_of(abx), alpha_beta);
  obx *m = obx_openr_next_archived_file(abx, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "one.txt");
}

TEST_F(Crafted, TheSixteenBitCountMapReadWhenCalledDirectly) {
  // The map is named "/" like a System V one, so only the choice of reader decides how its bytes
  // are taken.
  obx *abx = bare(with_map("/", f2_map_data));
  ASSERT_TRUE(obx_slurp_bsd_armap_f2(abx)) << obx_errmsg(obx_get_error());
  EXPECT_EQ(map_of(abx), alpha_beta);
  // The position moves from 8 to 102: the map data is 2 + 4 + 11 + 16 = 33 bytes, giving 8 + 60 +
  // 33 + 1.
  EXPECT_EQ(abx->tdata.aout_ar_data->first_file_filepos, after_map(f2_map_data(0).size()));
}

TEST_F(Crafted, TheSixteenBitCountReaderHandsBsdMapsOnAndSeesNoMapOtherwise) {
  obx *bsd = bare(with_map("__.SYMDEF", bsd_map_data));
  ASSERT_TRUE(obx_slurp_bsd_armap_f2(bsd));
  EXPECT_EQ(map_of(bsd), alpha_beta);
  obx *none = bare(magic + one);
  // An archive that starts with an ordinary member is a success without a map, not an error.
  ASSERT_TRUE(obx_slurp_bsd_armap_f2(none));
  EXPECT_FALSE(none->has_armap);
}

TEST_F(Crafted, ASixtyFourBitMapIsRefused) {
  std::string contents = magic + member("/SYM64/", std::string(8, '\0')) + one;
  obx *abx = bare(contents);
  // The reader's own error is visible here; recognition below replaces it with the general one
  // once no target has accepted the file.
  EXPECT_FALSE(obx_slurp_armap(abx));
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  obx *again = open(contents);
  EXPECT_FALSE(obx_check_format(again, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
}

// ---------------------------------------------------------------- names

TEST_F(Crafted, NamesOfTheThreeKinds) {
  // The first entry takes 18 characters plus "/\n", so the second starts at offset 20, the number
  // that the "/20" member refers to.
  std::string table = "very_long_name_1.o/\nother_long_name.o/\n";
  // Exactly 20 characters, matching the "#1/20" header that says how much of the data is the name.
  std::string bsd_name = "twenty_byte_name.txt";
  obx *abx = recognised(magic + member("//", table) + member("foo.o/", "1") + member("/0", "2") +
                         member("/20", "3") + member("#1/20", bsd_name + "data") + member("plain.txt", "4") +
                         member("sixteen_chars_ab", "5") + member(" 20", "6"));
  std::vector<std::string> names;
  // Each step takes the previous member to find the next, and null asks for the first.
  for (obx *m = obx_openr_next_archived_file(abx, nullptr); m != nullptr; m = obx_openr_next_archived_file(abx, m))
    names.push_back(m->filename);
  // The null that ends the loop could also mean a damaged header, so the error code tells the two
  // apart.
  EXPECT_EQ(obx_get_error(), obx_error_no_more_archived_files);
  // The "//" table is consumed and not listed. A name that fills all 16 columns loses its last
  // character, and " 20" with a leading blank refers to the long-name table just as "/20" does.
  std::vector<std::string> expected = {"foo.o",     "very_long_name_1.o", "other_long_name.o", bsd_name,
                                       "plain.txt", "sixteen_chars_a",    "other_long_name.o"};
  EXPECT_EQ(names, expected);
}

TEST_F(Crafted, ABsdNameOpensTheDataAndIsNotPartOfIt) {
  obx *abx = recognised(magic + member("#1/20", "twenty_byte_name.txtdata!"));
  obx *m = obx_openr_next_archived_file(abx, nullptr);
  ASSERT_NE(m, nullptr);
  // The header says 25 bytes; taking off the 20 of the name leaves 5.
  EXPECT_EQ(m->arelt_data->parsed_size, 5u);
  // Zero-filled and longer than the data, so the short read of 5 bytes still leaves a terminated
  // string.
  char data[8] = {};
  EXPECT_EQ(obx_bread(data, 8, m), 5u);
  EXPECT_STREQ(data, "data!");
}

TEST_F(Crafted, AnOddMemberIsFollowedByOnePadByte) {
  obx *abx = recognised(magic + two + one);
  obx *first = obx_openr_next_archived_file(abx, nullptr);
  obx *second = obx_openr_next_archived_file(abx, first);
  ASSERT_NE(second, nullptr);
  // Five data bytes and one pad byte, then the 60-byte header of the next member.
  EXPECT_EQ(second->origin, first->origin + 6 + 60);
  EXPECT_STREQ(second->filename, "one.txt");
}

TEST_F(Crafted, TheOtherMagicIsAnArchiveToo) {
  obx *abx = recognised("!<bout>\n" + one);
  obx *m = obx_openr_next_archived_file(abx, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "one.txt");
}

TEST_F(Crafted, MemberStatusReadsTheHeaderFields) {
  // The date field starts at column 16, right after the name, and is 12 wide; overwriting it with
  // blanks leaves the rest of the header valid.
  obx *abx = recognised(magic + one + std::string(header("blank.txt", "1")).replace(16, 12, 12, ' ') + "x\n");
  obx *m = obx_openr_next_archived_file(abx, nullptr);
  struct stat st;
  ASSERT_EQ(obx_generic_stat_arch_elt(m, &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 100u);
  // The mode field is read as octal, while the date, the ids and the size are decimal.
  EXPECT_EQ(st.st_mode, 0100644u);
  EXPECT_EQ(st.st_size, 3);
  obx *blank = obx_openr_next_archived_file(abx, m);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(obx_generic_stat_arch_elt(blank, &st), -1) << "a date of blanks is no number";
}

// ---------------------------------------------------------------- bad headers

struct bad_member {
  const char *what;
  std::string bytes;  // after a good first member
  obx_error_type error;
};

// googletest finds this by argument-dependent lookup and names the case in a failure instead of
// dumping its bytes.
void PrintTo(const bad_member &c, std::ostream *out) { *out << c.what; }

class BadMember : public Crafted, public testing::WithParamInterface<bad_member> {};

TEST_P(BadMember, EndsTheIterationWithItsError) {
  // This table is 20 bytes long, so its valid offsets run from 0 to 19 and the "/20" case is the
  // first one past the end.
  const std::string table = member("//", "long_name_number_1/\n");
  obx *abx = recognised(magic + table + one + GetParam().bytes);
  // The good member must open first; the damage may surface only on the next step.
  obx *first = obx_openr_next_archived_file(abx, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(obx_openr_next_archived_file(abx, first), nullptr);
  EXPECT_EQ(obx_get_error(), GetParam().error);
}

// 4294967296 is 2^32, the first size that 32 bits cannot hold. Fewer than 60 bytes where a header
// should be count as the end of the archive, not as damage. In the "#1/900" case the name fits the
// stated member size of 1000, and it is the file that runs out, hence the different error.
INSTANTIATE_TEST_SUITE_P(
    Headers, BadMember,
    testing::Values(
        bad_member{"header end bytes", header("x/", "2", "`x") + "ab", obx_error_malformed_archive},
        bad_member{"size with a letter", header("x/", "2a") + "ab", obx_error_malformed_archive},
        bad_member{"negative size", header("x/", "-2") + "ab", obx_error_malformed_archive},
        bad_member{"size after a blank", header("x/", " 2") + "ab", obx_error_malformed_archive},
        bad_member{"size of blanks", header("x/", "") + "ab", obx_error_malformed_archive},
        bad_member{"size beyond 32 bits", header("x/", "4294967296") + "ab", obx_error_malformed_archive},
        bad_member{"long-name offset at the table's end", header("/20", "2") + "ab", obx_error_malformed_archive},
        bad_member{"long-name offset not a number", header("/1x", "2") + "ab", obx_error_malformed_archive},
        bad_member{"long-name reference without a number", header("/", "2") + "ab", obx_error_malformed_archive},
        bad_member{"BSD name length with a letter", header("#1/2x", "4") + "abcd", obx_error_malformed_archive},
        bad_member{"BSD name longer than the member", header("#1/5", "4") + "abcd", obx_error_malformed_archive},
        bad_member{"BSD name longer than the archive", header("#1/900", "1000") + "abcd",
                   obx_error_no_more_archived_files},
        bad_member{"header cut short", header("x/", "2").substr(0, 30), obx_error_no_more_archived_files},
        bad_member{"nothing after the last member", "", obx_error_no_more_archived_files}));

// ---------------------------------------------------------------- bad maps and tables

struct bad_table {
  const char *what;
  std::string bytes;  // after the magic
  // Holding the reader in the case lets one test body drive the map readers and the long-name
  // reader alike.
  obx_boolean (*reader)(obx *);
  obx_error_type error;
};

void PrintTo(const bad_table &c, std::ostream *out) { *out << c.what; }

class BadTable : public Crafted, public testing::WithParamInterface<bad_table> {};

TEST_P(BadTable, IsRefusedByItsReaderAndByRecognition) {
  const bad_table &c = GetParam();
  obx *abx = bare(magic + c.bytes);
  // Called directly, the reader shows its specific error, which recognition would cover with
  // file_not_recognized.
  EXPECT_FALSE(c.reader(abx));
  EXPECT_EQ(obx_get_error(), c.error);
  obx *again = open(magic + c.bytes);
  EXPECT_FALSE(obx_check_format(again, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
}

// Wraps the call in a function whose address fits bad_table::reader.
obx_boolean long_names(obx *abx) { return _obx_slurp_extended_name_table(abx); }

// A good member follows the map, so the map is the one thing wrong with the archive.
std::string bsd_map(const std::string &data) { return member("__.SYMDEF", data) + one; }
std::string sysv_map(const std::string &data) { return member("/", data) + one; }
std::string f2_map(const std::string &data) { return member("/", data) + one; }

// Each case breaks one length or offset: a BSD table that claims 16 bytes where 12 remain, or a
// name offset of 4 into 4 bytes of strings. The count of 2^30 matters because four bytes per entry
// make 2^32, which wraps to 0 in 32-bit arithmetic and would slip past a check of the product
// alone.
INSTANTIATE_TEST_SUITE_P(
    Maps, BadTable,
    testing::Values(
        bad_table{"BSD entries past the data", bsd_map(le32(16) + le32(0) + le32(8) + le32(0)), obx_slurp_armap,
                  obx_error_wrong_format},
        bad_table{"BSD map without its string-table size", bsd_map(le32(8) + le32(0) + le32(8)), obx_slurp_armap,
                  obx_error_wrong_format},
        bad_table{"BSD map shorter than its count", bsd_map("ab"), obx_slurp_armap, obx_error_wrong_format},
        bad_table{"BSD name offset past the strings",
                  bsd_map(le32(8) + le32(4) + le32(8) + le32(4) + std::string("abc\0", 4)), obx_slurp_armap,
                  obx_error_wrong_format},
        bad_table{"BSD name without its NUL", bsd_map(le32(8) + le32(0) + le32(8) + le32(4) + "abcd"),
                  obx_slurp_armap, obx_error_wrong_format},
        bad_table{"System V count past the data", sysv_map(be32(3) + be32(8) + be32(8)), obx_slurp_armap,
                  obx_error_malformed_archive},
        bad_table{"System V count of 2^30", sysv_map(be32(0x40000000) + be32(8)), obx_slurp_armap,
                  obx_error_malformed_archive},
        bad_table{"System V map shorter than its count", sysv_map("ab"), obx_slurp_armap,
                  obx_error_malformed_archive},
        bad_table{"System V names fewer than the count", sysv_map(be32(2) + be32(8) + be32(8) + std::string("a\0", 2)),
                  obx_slurp_armap, obx_error_malformed_archive},
        bad_table{"map larger than the archive", header("/", "1000") + be32(0) + "abcd", obx_slurp_armap,
                  obx_error_malformed_archive},
        bad_table{"long-name table larger than the archive", header("//", "1000") + "abcd", long_names,
                  obx_error_malformed_archive},
        bad_table{"long-name table header cut short", header("//", "4").substr(0, 40), long_names,
                  obx_error_no_more_archived_files}));

// The same faults in the other layout: two entries need 16 bytes and 8 are present, a name offset
// of 2 equals the string size, and "abc" is shorter than the 6 bytes of count and size.
INSTANTIATE_TEST_SUITE_P(
    SixteenBitCount, BadTable,
    testing::Values(
        bad_table{"strings past the data", f2_map(le16(0) + le32(100) + "ab"), obx_slurp_bsd_armap_f2,
                  obx_error_wrong_format},
        bad_table{"entries past the data", f2_map(le16(2) + le32(2) + std::string("a\0", 2) + le32(0) + le32(8)),
                  obx_slurp_bsd_armap_f2, obx_error_wrong_format},
        bad_table{"name offset past the strings",
                  f2_map(le16(1) + le32(2) + std::string("a\0", 2) + le32(2) + le32(8)), obx_slurp_bsd_armap_f2,
                  obx_error_wrong_format},
        bad_table{"name without its NUL", f2_map(le16(1) + le32(2) + "ab" + le32(0) + le32(8)),
                  obx_slurp_bsd_armap_f2, obx_error_wrong_format},
        bad_table{"data shorter than the count and size", f2_map("abc"), obx_slurp_bsd_armap_f2,
                  obx_error_wrong_format}));

TEST_F(Crafted, AMapEntryPointingAtNoHeaderOpensNothing) {
  // Offset 3 lies inside the magic, where no member header can be.
  std::string map = be32(1) + be32(3) + std::string("alpha\0", 6);
  obx *abx = recognised(magic + member("/", map) + one);
  carsym *entry = nullptr;
  // Reading the map does not follow its offsets, so the entry is listed normally and the failure
  // comes when its member is requested.
  ASSERT_EQ(obx_get_next_mapent(abx, OBX_NO_MORE_SYMBOLS, &entry), 0u);
  EXPECT_EQ(_obx_generic_get_elt_at_index(abx, 0), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_malformed_archive);
  // Index 1 is past the single entry, which is a caller's mistake and gets a different error from
  // a bad archive.
  EXPECT_EQ(_obx_generic_get_elt_at_index(abx, 1), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
}

TEST_F(Crafted, AFileTooShortForTheMagicIsNoArchive) {
  // Seven bytes, one short of the eight that the magic takes.
  obx *abx = open("!<arch>");
  abx->format = obx_archive;
  // Clearing the error first proves that the probe itself sets the one checked below.
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_generic_archive_p(abx), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  // The descriptor has no archive data, so the format goes back to unknown before the fixture
  // closes it.
  abx->format = obx_unknown;
}

}  // namespace
