// Archives written through the library: byte for byte what llvm-ar-19
// writes from the same files (once the headers' date, owner and mode are
// blanked), listed and extracted by llvm-ar-19, read back by the library;
// the System V and BSD maps and the naming policies laid out field by
// field; and members, files and devices that fail.
#include "archive.h"
#include "test_files.h"

#include <aout/ar.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Ends in a slash, so fixture names such as "le/first.o" are appended directly. ARM_PROGRAM_DIR
// must expand to a string literal.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/archive/";

// Two symbol S-record files: symbols whose map entries the library can make.
const std::string srec_one = "$$ one\r\n  start $10\r\n  finish $20\r\n$$ \r\nS9030000FC\r\n";
// This text is 39 bytes and srec_one is 52, so as archive members this one takes a pad byte and
// srec_one takes none. The offset sums below add (size & 1) for that reason.
const std::string srec_two = "$$ two\r\n  middle $30\r\n$$ \r\nS9030000FC\r\n";

// Shared by all tests in the program, so the fixture empties it before each one.
std::vector<std::string> captured;

// Keeps the format string and drops the arguments, so tests compare unexpanded text.
void capture_handler(const char *format, ...) { captured.push_back(format); }

// Columns within a 60-byte member header are name 0 (16 wide), date 16 (12), uid 28 (6), gid 34
// (6), mode 40 (8), size 48 (10) and end mark 58 (2). The first header follows the 8-byte magic,
// so its size field is at 8 + 48 = 56.
std::string field(const std::string &archive, std::size_t at, std::size_t width) {
  return archive.substr(at, width);
}

// The archive with bytes 16-47 (date, uid, gid, mode) of every header
// blanked: what is left is what two writers must agree on.
std::string blank_headers(std::string archive) {
  std::size_t at = SARMAG;
  while (at + sizeof(ar_hdr) <= archive.size()) {
    archive.replace(at + 16, 32, 32, ' ');
    // The size field is left unblanked because the walk depends on it. Members start on even
    // offsets: a 7-byte member advances by 60 + 7 + 1 = 68.
    std::size_t size = std::strtoul(archive.substr(at + 48, 10).c_str(), nullptr, 10);
    at += sizeof(ar_hdr) + size + (size & 1);
  }
  return archive;
}

// The map entries of an archive and the members they name, read by the
// library's map reader.  Recognition refuses a mapped archive whose first
// member is not an ELF object, so the reader's operations are called here
// on a descriptor set up as recognition would leave it.
std::vector<std::string> map_read_back(const std::string &path) {
  std::vector<std::string> entries;
  // The target is named outright, since recognition is bypassed here and could not choose one.
  obx *back = obx_openr(path.c_str(), "elf32-littlearm");
  EXPECT_NE(back, nullptr);
  back->format = obx_archive;
  bool ok = _obx_generic_mkarchive(back) && obx_seek(back, SARMAG, SEEK_SET) == 0;
  if (ok) {
    // The map, when there is one, is the first member, so reading starts right after the magic.
    // The map is read before the long-name table, which follows it in the file.
    back->tdata.aout_ar_data->first_file_filepos = SARMAG;
    ok = obx_slurp_armap(back) && _obx_slurp_extended_name_table(back);
  }
  EXPECT_TRUE(ok) << obx_errmsg(obx_get_error());
  carsym *entry = nullptr;
  // OBX_NO_MORE_SYMBOLS serves twice: passed in, it asks for the first entry; returned, it ends
  // the walk. When the set-up failed the loop is skipped, but the descriptor is still closed.
  for (symindex i = ok ? obx_get_next_mapent(back, OBX_NO_MORE_SYMBOLS, &entry) : OBX_NO_MORE_SYMBOLS;
       i != OBX_NO_MORE_SYMBOLS; i = obx_get_next_mapent(back, i, &entry)) {
    // An entry whose offset leads to no member is reported as "in ?", so the caller's comparison
    // fails with the symbol's name visible. The text is copied, so it outlives the close below.
    obx *member = _obx_generic_get_elt_at_index(back, i);
    entries.push_back(std::string(entry->name) + " in " + (member != nullptr ? member->filename : "?"));
  }
  EXPECT_TRUE(obx_close(back));
  return entries;
}

// Scratch directory plus the input descriptors of one test. Tests open members through it,
// write_archive links them and closes the archive, and TearDown closes the members afterwards, so
// each test also checks that members survive their archive.
class ArchiveWrite : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    captured.clear();
  }
  void TearDown() override {
    for (obx *member : members)
      EXPECT_TRUE(obx_close(member));
    // Undoes a handler that a test installed, so that capture_handler does not stay active for
    // later tests. The base class is torn down last, once every descriptor has been released.
    obx_set_error_handler(_obx_default_error_handler);
    ScratchDir::TearDown();
  }

  // Runs in the scratch directory, so commands can use bare file names. The result is the raw
  // std::system status; 0 means that the directory change and the command both succeeded.
  int run(const std::string &command) {
    return std::system(("cd " + dir + " && " + command + " 2>/dev/null").c_str());
  }

  // A descriptor keeps the name it is given, not a copy: the fixture
  // keeps every name for as long as the descriptors live.
  const char *keep(const std::string &path) { return paths.emplace_back(path).c_str(); }

  // A failed open is reported but not recorded, so TearDown does not try to close a null
  // descriptor.
  obx *open_member(const std::string &path) {
    obx *member = obx_openr(keep(path), nullptr);
    EXPECT_NE(member, nullptr) << path;
    if (member != nullptr)
      members.push_back(member);
    return member;
  }

  // Writes an archive at path of the members, chained in order; answers
  // what closing it answered.
  bool write_archive(const std::string &path, const std::vector<obx *> &list, bool map,
                     const obx_target *vector = &obx_elf32_littlearm_vec, flagword flags = 0) {
    obx *arch = obx_openw(path.c_str(), nullptr);
    EXPECT_NE(arch, nullptr);
    if (arch == nullptr)
      return false;
    // Replaces the target picked by obx_openw. The vector decides the form of the map, the
    // long-name table and the cut names, so it has to be in place before the close that writes the
    // archive.
    arch->xvec = vector;
    EXPECT_TRUE(obx_set_format(arch, obx_archive));
    arch->has_armap = map;
    arch->flags |= flags;
    // Writing i + 1 < size, not i < size - 1, keeps an empty list from wrapping around. The last
    // member's link is left as it is, so a list should end in a descriptor that has not been
    // chained before.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
      list[i]->archive_next = list[i + 1];
    EXPECT_TRUE(obx_set_archive_head(arch, list.empty() ? nullptr : list.front()));
    if (obx_close(arch))
      return true;
    // A failed write leaves the descriptor open; a failed host close (the
    // system-call error) has already deleted it.
    if (obx_get_error() != obx_error_system_call) {
      // Saved around the clean-up because the tests look at obx_get_error() after this function
      // returns false.
      obx_error_type error = obx_get_error();
      obx_close_all_done(arch);
      obx_set_error(error);
    }
    return false;
  }

  // Each call opens new descriptors, even for a name used before. That matters because a
  // descriptor has a single archive_next link and can stand at only one place in one chain.
  std::vector<obx *> open_all(const std::vector<std::string> &names) {
    std::vector<obx *> list;
    for (const std::string &name : names)
      list.push_back(open_member(dir + "/" + name));
    return list;
  }

  // copy_file without options throws when the destination exists, so each target name can be used
  // once per test.
  void copy_fixture(const std::string &from, const std::string &to) {
    std::filesystem::copy_file(fixtures + from, dir + "/" + to);
  }

  // Closed by TearDown. A test that closes them itself must also empty this list, or they would be
  // closed twice.
  std::vector<obx *> members;
  // A deque because appending to it leaves existing strings where they are. A vector would move
  // them as it grows, and short strings keep their characters inside the object, so pointers
  // handed out by keep() would dangle.
  std::deque<std::string> paths;
};

// ---------------------------------------------------------------- against llvm-ar-19

struct llvm_case {
  const char *what;
  std::vector<std::string> names;  // as given to both writers
  // Becomes the s or S modifier for llvm-ar-19 and has_armap for the library.
  bool map;
};

TEST_F(ArchiveWrite, EqualsLlvmArOnceTheHeadersAreBlanked) {
  const std::vector<llvm_case> cases = {
      {"objects of both byte orders, a long name and a 7-byte member",
       {"main.o", "a_very_long_object_name.o", "big.o", "seven.txt", "mc.o"}, false},
      {"text members: no map even when asked", {"seven.txt", "a_very_long_text_name.txt"}, true},
      {"a path through a backslash directory", {"dir\\sub/x.o", "main.o"}, false},
      {"ELF objects of both byte orders with their map",
       {"main.o", "a_very_long_object_name.o", "big.o", "seven.txt", "mc.o"}, true},
  };
  write_file("seven.txt", "1234567");
  write_file("a_very_long_text_name.txt", "hello\n");
  copy_fixture("le/first.o", "main.o");
  copy_fixture("le/a_long_member_name_object.o", "a_very_long_object_name.o");
  copy_fixture("be/first.o", "big.o");
  copy_fixture("le/mc.o", "mc.o");
  // On a POSIX system the backslash is an ordinary character, so this is one directory named
  // "dir\sub". Its member must still be stored under the base name "x.o".
  std::filesystem::create_directories(dir + "/dir\\sub");
  copy_fixture("be/mc.o", "dir\\sub/x.o");

  for (const llvm_case &c : cases) {
    std::string names;
    // The single quotes keep the shell from consuming the backslash in "dir\sub/x.o".
    for (const std::string &name : c.names)
      names += " '" + name + "'";
    ASSERT_EQ(run(std::string("llvm-ar-19 ") + (c.map ? "rcs" : "rcS") + " theirs.a" + names), 0) << c.what;
    ASSERT_TRUE(write_archive(dir + "/ours.a", open_all(c.names), c.map)) << c.what;
    std::string ours = read_file(dir + "/ours.a");
    EXPECT_EQ(blank_headers(ours), blank_headers(read_file(dir + "/theirs.a"))) << c.what;
    // The test on the first name leaves out the case of text members, which has no map. The size
    // field of the first member must exceed 4, because a map of 4 bytes holds just a zero count.
    if (c.map && c.names.front() == "main.o") {  // the ELF members' symbols fill the map
      EXPECT_GT(std::strtoul(field(ours, 8 + 48, 10).c_str(), nullptr, 10), 4u) << c.what;
    }

    // llvm-ar-19 lists the members and extracts them unchanged.
    ASSERT_EQ(run("llvm-ar-19 t ours.a > listed"), 0);
    std::string listed;
    for (const std::string &name : c.names)
      listed += std::filesystem::path(name).filename().string() + "\n";
    EXPECT_EQ(read_file(dir + "/listed"), listed) << c.what;
    // Extraction goes to its own directory so that it cannot overwrite the input files it is
    // compared with.
    std::filesystem::create_directory(dir + "/out");
    ASSERT_EQ(run("cd out && llvm-ar-19 x ../ours.a"), 0);
    for (const std::string &name : c.names)
      EXPECT_EQ(read_file(dir + "/out/" + std::filesystem::path(name).filename().string()),
                read_file(dir + "/" + name))
          << name;
    std::filesystem::remove_all(dir + "/out");
    // The r operation updates an existing archive, so members left from this case would otherwise
    // remain in the next one.
    std::filesystem::remove(dir + "/theirs.a");
    for (obx *member : members)
      EXPECT_TRUE(obx_close(member));
    // These descriptors are closed already; emptying the list stops TearDown from closing them
    // again.
    members.clear();
  }
}

// Here nothing is blanked: members read from an archive bring their headers along, so date, owner
// and mode must match too. The input archive stays open until the copy is written, because its
// members are read through it.
TEST_F(ArchiveWrite, MembersOfAnInputArchiveKeepTheirHeaders) {
  const std::string input = fixtures + "le/nomap.a";
  obx *in = obx_openr(input.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(in, obx_archive));
  std::vector<obx *> list;
  // Passing null gives the first member, and passing a member gives the one after it. The list is
  // complete before write_archive links anything.
  for (obx *m = obx_openr_next_archived_file(in, nullptr); m != nullptr; m = obx_openr_next_archived_file(in, m))
    list.push_back(m);
  ASSERT_EQ(list.size(), 4u);
  ASSERT_TRUE(write_archive(dir + "/copy.a", list, false));
  EXPECT_EQ(read_file(dir + "/copy.a"), read_file(input));
  EXPECT_TRUE(obx_close(in));
}

// ---------------------------------------------------------------- maps

// The System V map: big-endian count and member-header offsets, then the
// names; the library's reader finds each symbol's member again.
TEST_F(ArchiveWrite, SystemVMapListsEachSymbolAtItsMembersHeader) {
  write_file("one.srec", srec_one);
  write_file("seven.txt", "1234567");
  write_file("two.srec", srec_two);
  ASSERT_TRUE(write_archive(dir + "/map.a", open_all({"one.srec", "seven.txt", "two.srec"}), true));
  std::string a = read_file(dir + "/map.a");

  // The explicit length keeps the embedded zero bytes: 6 + 7 + 7 = 20.
  const std::string strings = std::string("start\0finish\0middle\0", 20);
  // 4 bytes of count, three 4-byte offsets and 20 bytes of names make 36.
  const std::size_t mapsize = 4 + 3 * 4 + strings.size();
  EXPECT_EQ(field(a, 8, 16), "/               ");
  EXPECT_EQ(field(a, 8 + 40, 8), "0       ");
  EXPECT_EQ(field(a, 8 + 48, 12), std::to_string(mapsize) + "        `\n");
  const std::size_t one = 8 + 60 + mapsize;
  // "one" is 8 + 60 + 36 = 104. Adding its header and 52 bytes, then the header and 8 padded bytes
  // of seven.txt, gives 104 + 112 + 68 = 284. The text member has no map entry but still shifts
  // the offset of the next one.
  const std::size_t two = one + 60 + srec_one.size() + (srec_one.size() & 1) + 60 + 8;
  std::string expected = std::string("\0\0\0\3", 4);
  // The offsets are below 65536, so the two high bytes are zero: 284 is stored as 0, 0, 1, 28.
  // Member "one" appears twice because it defines two symbols.
  for (std::size_t offset : {one, one, two})
    expected += std::string{'\0', '\0', static_cast<char>(offset >> 8), static_cast<char>(offset)};
  EXPECT_EQ(a.substr(68, mapsize), expected + strings);
  // A member checked as an object while the headers were made takes the
  // pad character of its own vector.
  EXPECT_EQ(field(a, one, 16), "one.srec        ");
  EXPECT_EQ(field(a, two, 16), "two.srec/       ");
  EXPECT_EQ(a.substr(one + 60 + srec_one.size() + 60 + 7, 1), "\n") << "the 7-byte member's pad";

  EXPECT_EQ(map_read_back(dir + "/map.a"),
            (std::vector<std::string>{"start in one.srec", "finish in one.srec", "middle in two.srec"}));

  // The trailing "true" makes the status 0 whatever llvm-nm-19 returns for these S-record members;
  // the printed map is what counts, and its expected part is 70 characters long.
  ASSERT_EQ(run("llvm-nm-19 --print-armap map.a > armap; true"), 0);
  EXPECT_EQ(read_file(dir + "/armap").substr(0, 70),
            "Archive map\nstart in one.srec\nfinish in one.srec\nmiddle in two.srec\n\n");
}

// Collecting the map frees each ELF member's cached information; the
// members' bytes are still copied, and each member closes afterwards (the
// fixture closes them after the archive).
TEST_F(ArchiveWrite, ElfMembersOfAMappedArchiveAreCopiedAndCloseAfterIt) {
  copy_fixture("le/first.o", "little.o");
  copy_fixture("be/a_long_member_name_object.o", "a_big_endian_object.o");
  ASSERT_TRUE(write_archive(dir + "/elf.a", open_all({"little.o", "a_big_endian_object.o"}), true));
  ASSERT_EQ(run("llvm-ar-19 t elf.a > listed"), 0);
  EXPECT_EQ(read_file(dir + "/listed"), "little.o\na_big_endian_object.o\n");
  std::filesystem::create_directory(dir + "/out");
  ASSERT_EQ(run("cd out && llvm-ar-19 x ../elf.a"), 0);
  EXPECT_EQ(read_file(dir + "/out/little.o"), read_file(dir + "/little.o"));
  EXPECT_EQ(read_file(dir + "/out/a_big_endian_object.o"), read_file(dir + "/a_big_endian_object.o"));
  // The members can still be examined here because closing the archive does not close them; that
  // is left to TearDown.
  for (obx *member : members)
    EXPECT_EQ(member->sections, nullptr) << "cached information freed";
}

TEST_F(ArchiveWrite, ObjectsWithoutMapSymbolsGiveAnEmptyMap) {
  // A termination record without any symbol block: the member is an object but has nothing to
  // list. Unlike an archive of text members, this one still gets a map, which is a zero count of 4
  // bytes, so the member's header is at 8 + 60 + 4 = 72.
  write_file("empty.srec", "S9030000FC\r\n");
  ASSERT_TRUE(write_archive(dir + "/empty.a", open_all({"empty.srec"}), true));
  std::string a = read_file(dir + "/empty.a");
  EXPECT_EQ(field(a, 8, 16), "/               ");
  EXPECT_EQ(field(a, 8 + 48, 12), "4         `\n");
  EXPECT_EQ(a.substr(68, 4), std::string(4, '\0'));
  EXPECT_EQ(field(a, 72, 16), "empty.srec      ");
}

// A vector with the BSD forms: "__.SYMDEF" map in the header byte order,
// "ARFILENAMES/" without trailing slashes, names cut to fit.  A copy of
// elf32-littlearm made at start-up (that vector is constant-initialised).
obx_target bsd_vector(obx_boolean (*update)(obx *)) {
  // Starts from a full copy, so slots not replaced below behave as in elf32-littlearm. The update
  // argument is called after the archive is written and decides whether the map's date is
  // accepted.
  obx_target t = obx_elf32_littlearm_vec;
  t.write_armap = bsd_write_armap;
  t._obx_construct_extended_name_table = _obx_archive_bsd_construct_extended_name_table;
  t._obx_truncate_arname = obx_bsd_truncate_arname;
  t._obx_update_armap_timestamp = update;
  return t;
}
const obx_target bsd_vec = bsd_vector(_obx_archive_bsd_update_armap_timestamp);
// Its timestamp update reports failure each time, which drives the rewriting loop to its limit.
const obx_target slow_bsd_vec = bsd_vector(obx_false);

TEST_F(ArchiveWrite, BsdMapHoldsNameAndHeaderOffsetPairsAndReadsBack) {
  write_file("one.srec", srec_one);
  write_file("two.srec", srec_two);
  time_t before = std::time(nullptr);
  ASSERT_TRUE(write_archive(dir + "/bsd.a", open_all({"one.srec", "two.srec"}), true, &bsd_vec));
  std::string a = read_file(dir + "/bsd.a");
  struct stat st;
  ASSERT_EQ(stat((dir + "/bsd.a").c_str(), &st), 0);

  const std::string strings = std::string("start\0finish\0middle\0", 20);  // even: no pad
  // Three 8-byte pairs, 20 bytes of names and two 4-byte length words make 52.
  const std::size_t mapsize = 8 * 3 + strings.size() + 8;
  EXPECT_EQ(field(a, 8, 16), "__.SYMDEF       ");
  long date = std::strtol(field(a, 24, 12).c_str(), nullptr, 10);
  // The map's date is set about a minute ahead of the file's time. The window runs from 59 seconds
  // after the clock reading taken before the write to 60 seconds after the file's final
  // modification time.
  EXPECT_GE(date, before + 59) << "the map stays newer than the file";
  EXPECT_LE(date, st.st_mtime + 60);
  EXPECT_EQ(field(a, 36, 6), std::to_string(getuid()).append(6 - std::to_string(getuid()).size(), ' '));
  EXPECT_EQ(field(a, 48, 8), "        ");
  EXPECT_EQ(field(a, 56, 12), std::to_string(mapsize) + "        `\n");
  // With a map of 52 bytes the first header is at 8 + 60 + 52 = 120, and the second at 120 + 60 +
  // 52 = 232.
  const std::uint32_t one = 8 + 60 + mapsize;
  const std::uint32_t two = one + 60 + srec_one.size() + (srec_one.size() & 1);
  auto le = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The first word is the byte length of the pairs, 3 * 8 = 24. Each pair holds a name's offset in
  // the string area (0, 6, 13) and its member's header offset; then come the string length, 20,
  // and the strings.
  EXPECT_EQ(a.substr(68, mapsize),
            le(24) + le(0) + le(one) + le(6) + le(one) + le(13) + le(two) + le(20) + strings);
  EXPECT_EQ(field(a, one, 16), "one.srec        ");

  EXPECT_EQ(map_read_back(dir + "/bsd.a"),
            (std::vector<std::string>{"start in one.srec", "finish in one.srec", "middle in two.srec"}));
  EXPECT_TRUE(captured.empty());
}

TEST_F(ArchiveWrite, BsdLongNamesGoToArfilenamesWithoutSlashes) {
  write_file("a_very_long_member.srec", srec_two);
  ASSERT_TRUE(write_archive(dir + "/names.a", open_all({"a_very_long_member.srec"}), false, &bsd_vec));
  std::string a = read_file(dir + "/names.a");
  EXPECT_EQ(field(a, 8, 16), "ARFILENAMES/    ");
  EXPECT_EQ(field(a, 56, 12), "24        `\n");
  EXPECT_EQ(a.substr(68, 24), "a_very_long_member.srec\n");
  // The name table holds 23 characters and a newline, 24 bytes, so the member's header is at 8 +
  // 60 + 24 = 92. "/0" refers to the name at offset 0 of that table.
  EXPECT_EQ(field(a, 92, 16), "/0              ");
  obx *back = obx_openr((dir + "/names.a").c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(back, obx_archive));
  obx *member = obx_openr_next_archived_file(back, nullptr);
  ASSERT_NE(member, nullptr);
  EXPECT_STREQ(member->filename, "a_very_long_member.srec");
  EXPECT_TRUE(obx_close(back));
}

TEST_F(ArchiveWrite, ATimestampThatKeepsFailingIsRewrittenFiveTimesWithAWarning) {
  write_file("one.srec", srec_one);
  obx_set_error_handler(capture_handler);
  ASSERT_TRUE(write_archive(dir + "/slow.a", open_all({"one.srec"}), true, &slow_bsd_vec));
  // The number of attempts is bounded: after five warnings the library gives up on the date, and
  // closing the archive still succeeds.
  EXPECT_EQ(captured, std::vector<std::string>(5, "Warning: writing archive was slow: rewriting timestamp\n"));
}

// ---------------------------------------------------------------- names

struct name_case {
  // Called with the archive, the member's path and the header to fill in.
  void (*policy)(obx *, const char *, char *);
  flagword flags;
  const char *path;
  const char *header;  // the 16-byte name field
};

// Fifteen characters plus the slash just fill the field. A longer name is left blank by
// obx_dont_truncate_arname unless the traditional format is asked for, cut to 15 by the BSD
// policy, and cut to 13 plus ".o" by obx_zyx_truncate_arname when it ends that way.
TEST(ArchiveNames, EachPolicyPutsTheBaseNameIntoTheHeader) {
  const name_case cases[] = {
      {obx_dont_truncate_arname, 0, "main.o", "main.o/         "},
      {obx_dont_truncate_arname, 0, "abcdefghijklmno", "abcdefghijklmno/"},
      {obx_dont_truncate_arname, 0, "abcdefghijklmnop.o", "                "},
      {obx_dont_truncate_arname, OBX_FILE_TRADITIONAL_FORMAT, "abcdefghijklmnop.o", "abcdefghijklmno "},
      {obx_dont_truncate_arname, 0, "c:foo.o", "foo.o/          "},
      {obx_dont_truncate_arname, 0, "dir\\sub/x.o", "x.o/            "},
      {obx_dont_truncate_arname, 0, "dir/sub\\y.o", "y.o/            "},
      {obx_bsd_truncate_arname, 0, "abcdefghijklmnop.o", "abcdefghijklmno "},
      {obx_bsd_truncate_arname, 0, "short.o", "short.o/        "},
      {obx_zyx_truncate_arname, 0, "abcdefghijklmnop.o", "abcdefghijklm.o/"},
      {obx_zyx_truncate_arname, 0, "abcdefghijklmnopq", "abcdefghijklmno/"},
  };
  obx *arch = obx_openw("/dev/null", nullptr);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(obx_set_format(arch, obx_archive));
  for (const name_case &c : cases) {
    // Assigned, not combined, so the traditional flag of one case does not carry over to the next.
    arch->flags = c.flags;
    ar_hdr hdr;
    // The policies write just the name, so the field must be blank beforehand for the padding to
    // show. The field has no terminator, hence the explicit length of 16 in the comparison.
    std::memset(&hdr, ' ', sizeof hdr);
    c.policy(arch, c.path, reinterpret_cast<char *>(&hdr));
    EXPECT_EQ(std::string(hdr.ar_name, 16), c.header) << c.path;
  }
  EXPECT_TRUE(obx_close(arch));
}

TEST_F(ArchiveWrite, TraditionalFormatKeepsLongNamesCutInTheHeader) {
  write_file("a_very_long_text_name.txt", "hi");
  ASSERT_TRUE(write_archive(dir + "/t.a", open_all({"a_very_long_text_name.txt"}), false,
                            &obx_elf32_littlearm_vec, OBX_FILE_TRADITIONAL_FORMAT));
  std::string a = read_file(dir + "/t.a");
  EXPECT_EQ(field(a, 8, 16), "a_very_long_tex/");
  // Magic, one header and two bytes of data: there is no long-name table, so the part of the name
  // that was cut off is not kept anywhere.
  EXPECT_EQ(a.size(), 8u + 60 + 2);
}

TEST_F(ArchiveWrite, FileHeadersTellTheFilesTimeOwnerAndMode) {
  std::string path = write_file("m.txt", "abc");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  obx *arch = obx_openw((dir + "/x.a").c_str(), nullptr);
  ASSERT_TRUE(obx_set_format(arch, obx_archive));
  areltdata *ared = obx_ar_hdr_from_filesystem(arch, path.c_str(), nullptr);
  ASSERT_NE(ared, nullptr);
  char fields[80];
  std::snprintf(fields, sizeof fields, "%-12ld%-6ld%-6ld%-8o%-10d`\n", static_cast<long>(st.st_mtime),
                static_cast<long>(st.st_uid), static_cast<long>(st.st_gid), 0100640, 3);
  // The name field stays blank, since it is filled in at a later step. The mode includes the file
  // type, so a regular file of mode 0640 reads 100640. The fields after the name take 44 bytes,
  // which makes 60 in all.
  EXPECT_EQ(std::string(ared->arch_header, 60), std::string(16, ' ') + fields);
  EXPECT_EQ(ared->parsed_size, 3u);
  EXPECT_EQ(obx_special_undocumented_glue(arch, (dir + "/missing").c_str()), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  EXPECT_TRUE(obx_close(arch));
}

// ---------------------------------------------------------------- in-memory members

// Writes a symbol S-record file into the descriptor's memory.
obx_boolean write_memory_srec(obx *abx) {
  // A short write counts as failure.
  return obx_bwrite(srec_one.data(), static_cast<obx_size_type>(srec_one.size()), abx) == srec_one.size();
}

constexpr obx_target memory_writer_vector() {
  obx_target t = obx_target_defaults();
  t.name = "memory-writer";
  t._obx_write_contents[obx_object] = write_memory_srec;
  return t;
}
// Initialised at compile time, which constinit enforces, unlike the BSD vectors above that are
// built at start-up.
constinit const obx_target memory_writer_vec = memory_writer_vector();

// The member's cached information is freed while the map is collected;
// its bytes are still copied, and it closes cleanly after the archive.
TEST_F(ArchiveWrite, AnInMemoryMemberGetsTodaysHeaderAndClosesAfterTheArchive) {
  obx *memory = obx_create("mem.srec", nullptr);
  ASSERT_NE(memory, nullptr);
  memory->xvec = &memory_writer_vec;
  // The descriptor must be writable first so that the vector's writer has memory to fill. Once it
  // is readable, those bytes can be recognised as an S-record object like the contents of a file.
  ASSERT_TRUE(obx_make_writable(memory));
  ASSERT_TRUE(obx_make_readable(memory));
  ASSERT_TRUE(obx_check_format(memory, obx_object));
  members.push_back(memory);
  write_file("two.srec", srec_two);
  obx *two = open_member(dir + "/two.srec");
  time_t before = std::time(nullptr);
  ASSERT_TRUE(write_archive(dir + "/mem.a", {memory, two}, true));
  std::string a = read_file(dir + "/mem.a");
  // The map is again 36 bytes: the two members define the same three symbols as in the System V
  // test. The first header is therefore at 104.
  const std::size_t header = 8 + 60 + 36;
  EXPECT_EQ(field(a, header, 16), "mem.srec        ");
  EXPECT_GE(std::strtol(field(a, header + 16, 12).c_str(), nullptr, 10), before);
  EXPECT_EQ(std::strtol(field(a, header + 28, 6).c_str(), nullptr, 10), static_cast<long>(getuid()));
  EXPECT_EQ(std::strtol(field(a, header + 34, 6).c_str(), nullptr, 10), static_cast<long>(getgid()));
  // There is no file to ask, so the mode is a plain 644 without the file-type digits that a member
  // from disk shows.
  EXPECT_EQ(field(a, header + 40, 8), "644     ");
  EXPECT_EQ(a.substr(header + 60, srec_one.size()), srec_one);
}

// ---------------------------------------------------------------- failures

TEST_F(ArchiveWrite, AMemberOpenedForWritingIsTheInputsFailure) {
  obx *out = obx_openw(keep(dir + "/member.o"), nullptr);
  members.push_back(out);
  EXPECT_FALSE(write_archive(dir + "/bad.a", {out}, false));
  EXPECT_EQ(obx_get_error(), obx_error_on_input);
  EXPECT_EQ(std::string(obx_errmsg(obx_error_on_input)), "Error reading " + dir + "/member.o: Invalid operation");
  // A descriptor open for writing needs a format before it can be closed successfully, and
  // TearDown expects each close to succeed.
  ASSERT_TRUE(obx_set_format(out, obx_archive));  // closed by the test as an empty archive
}

TEST_F(ArchiveWrite, AMemberOfFourGigabytesIsTooBigAndNothingIsWritten) {
  std::string path = dir + "/huge.txt";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The file is sparse, so it takes up almost no disk space. Its size, 4294967296, is one more
  // than 32 bits can hold; off_t{1} makes the shift happen in a wide enough type.
  ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
  close(fd);
  EXPECT_FALSE(write_archive(dir + "/huge.a", open_all({"huge.txt"}), false));
  EXPECT_EQ(obx_get_error(), obx_error_on_input);
  EXPECT_EQ(std::string(obx_errmsg(obx_error_on_input)), "Error reading " + path + ": File too big");
  // The size is checked while the headers are gathered, before the first output, so not even the
  // magic is there.
  EXPECT_EQ(read_file(dir + "/huge.a"), "");
}

TEST_F(ArchiveWrite, AMapOffsetPastThirtyTwoBitsFailsBeforeTheMap) {
  std::string path = dir + "/big.txt";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // At 4294967280 bytes this member still fits in 32 bits by itself. The third member's header
  // comes after it, past 4294967295, and its symbols would need that offset in the map.
  ASSERT_EQ(ftruncate(fd, 0xFFFFFFF0), 0);
  close(fd);
  write_file("one.srec", srec_one);
  EXPECT_FALSE(write_archive(dir + "/far.a", open_all({"one.srec", "big.txt", "one.srec"}), true));
  EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
  EXPECT_EQ(std::filesystem::file_size(dir + "/far.a"), std::uintmax_t{SARMAG}) << "only the magic";
}

TEST_F(ArchiveWrite, AMemberShorterThanItsHeaderIsTruncatedInput) {
  std::string path = write_file("shrinks.txt", "0123456789");
  obx *member = open_member(path);
  ASSERT_NE(member, nullptr);
  // The header is made while the file has 10 bytes. Cutting the file to 4 afterwards leaves a
  // recorded size that the copy cannot satisfy.
  member->arelt_data = obx_ar_hdr_from_filesystem(member, path.c_str(), nullptr);
  ASSERT_NE(member->arelt_data, nullptr);
  ASSERT_EQ(truncate(path.c_str(), 4), 0);
  EXPECT_FALSE(write_archive(dir + "/short.a", {member}, false));
  EXPECT_EQ(obx_get_error(), obx_error_on_input);
  EXPECT_EQ(std::string(obx_errmsg(obx_error_on_input)), "Error reading " + path + ": File truncated");
  // The test attached this header itself, so it detaches it before the fixture closes the member.
  member->arelt_data = nullptr;
}

TEST_F(ArchiveWrite, WritingToAFullDeviceFails) {
  write_file("one.srec", srec_one);
  write_file("seven.txt", "1234567");
  for (bool map : {false, true}) {
    // Cleared each round so that the check below cannot pass on the error of the round before.
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(write_archive("/dev/full", open_all({"one.srec", "seven.txt"}), map)) << map;
    EXPECT_EQ(obx_get_error(), obx_error_system_call) << map;
  }
}

}  // namespace
