// Archives made by llvm-ar-19 read through the library agree with
// llvm-ar-19's and llvm-nm-19's listings of them: recognition, members,
// their contents and status, the symbol map, and an archive in an archive.
#include "archive.h"
#include "obxlink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace obxlib;

namespace {

// Reads archives from the fixture directory and compares the findings with listing files beside
// them: names in .t, verbose lines in .tv, joined contents in .p and the symbol map in .armap. The
// helpers turn the library's answers into the same text form, and expect_listings compares them
// all. An archive has to pass obx_check_format before its members are walked, and its descriptors
// stay valid until it is closed. The remaining tests cover the choice of vector, refused probes,
// nested archives, the member cache and caller-supplied I/O.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/archive/";

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string contents_of(const std::string &path) {
  // Binary mode and raw iterators keep each byte, including newlines and NULs in object files.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// llvm-ar-19 lists BSD archives without the member that holds their map,
// which this reader sees as an ordinary member.
bool bsd_map_member(const obx *member) { return std::string(member->filename) == "__.SYMDEF"; }

// An archive opened and recognised; closed with the test.
struct archive_file {
  explicit archive_file(const std::string &name, const char *target = nullptr)
      : path(fixtures + name), abx(obx_openr(path.c_str(), target)) {}
  // Closing the archive closes the members opened from it too, so their pointers must not outlive
  // this object.
  ~archive_file() {
    if (abx != nullptr)
      obx_close(abx);
  }
  // Must stay declared before abx: members are initialised in declaration order, and opening the
  // file uses this string.
  std::string path;
  obx *abx;
};

// The descriptors returned still belong to the archive, and callers do not have to close them.
std::vector<obx *> members_of(obx *archive) {
  std::vector<obx *> members;
  for (obx *m = obx_openr_next_archived_file(archive, nullptr); m != nullptr;
       m = obx_openr_next_archived_file(archive, m))
    members.push_back(m);
  // A walk that stopped at a damaged header would also return null, so the reason for stopping is
  // checked.
  EXPECT_EQ(obx_get_error(), obx_error_no_more_archived_files);
  return members;
}

std::string read_member(obx *member) {
  std::string data(member->arelt_data->parsed_size, '\0');
  // Positions are relative to the member, so 0 is its first data byte and not the start of the
  // archive file.
  EXPECT_EQ(obx_seek(member, 0, SEEK_SET), 0);
  EXPECT_EQ(obx_bread(data.data(), static_cast<obx_size_type>(data.size()), member), data.size());
  return data;
}

// "rw-r--r-- 0/0    836 Dec 27 04:53 2026 first.o" as the library would say it.
std::string tv_line(obx *member) {
  struct stat st;
  EXPECT_EQ(obx_generic_stat_arch_elt(member, &st), 0);
  std::string mode;
  // Runs from the owner's read bit down to the others' execute bit, with (8 - bit) % 3 picking the
  // letter: 0644 gives "rw-r--r--".
  for (int bit = 8; bit >= 0; --bit)
    mode += (st.st_mode >> bit & 1) != 0 ? "rwx"[(8 - bit) % 3] : '-';
  std::time_t date = st.st_mtime;
  char when[32];
  // UTC keeps the text independent of the time zone of the machine running the test.
  std::strftime(when, sizeof when, "%b %e %H:%M %Y", std::gmtime(&date));
  char line[512];
  std::snprintf(line, sizeof line, "%s %u/%u %6lld %s %s", mode.c_str(), static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid), static_cast<long long>(st.st_size), when, member->filename);
  return line;
}

// The "symbol in member" lines of llvm-nm-19 --print-armap.
std::vector<std::string> armap_listing(const std::string &path) {
  std::vector<std::string> all = lines_of(path), map;
  // A listing without the heading has no map, which gives an empty result.
  if (all.empty() || all[0] != "Archive map")
    return map;
  // The map ends at the first blank line; what follows it is not part of the map.
  for (std::size_t i = 1; i < all.size() && !all[i].empty(); ++i)
    map.push_back(all[i]);
  return map;
}

std::vector<std::string> map_entries(obx *archive) {
  std::vector<std::string> map;
  carsym *entry = nullptr;
  for (symindex i = obx_get_next_mapent(archive, OBX_NO_MORE_SYMBOLS, &entry); i != OBX_NO_MORE_SYMBOLS;
       i = obx_get_next_mapent(archive, i, &entry)) {
    obx *member = _obx_generic_get_elt_at_index(archive, i);
    EXPECT_NE(member, nullptr) << entry->name;
    // Leaves before the null member would be dereferenced for its name; the failure is already
    // recorded.
    if (member == nullptr)
      break;
    // A second request must return the same pointer, so the member comes from the archive's cache
    // and is not opened twice.
    EXPECT_EQ(_obx_generic_get_elt_at_index(archive, i), member) << "one descriptor per member";
    map.push_back(std::string(entry->name) + " in " + member->filename);
  }
  return map;
}

// Members, contents, status and map of an open archive equal the listings
// of the file at path.
void expect_listings(obx *archive, const std::string &path) {
  std::vector<std::string> names, tv;
  std::string contents;
  for (obx *member : members_of(archive)) {
    // The map member is missing from the reference listings, so it is left out of names, status
    // lines and contents alike.
    if (bsd_map_member(member))
      continue;
    names.push_back(member->filename);
    tv.push_back(tv_line(member));
    // The .p file holds the contents run together, so the members must be appended in archive
    // order.
    contents += read_member(member);
  }
  EXPECT_EQ(names, lines_of(path + ".t"));
  EXPECT_EQ(tv, lines_of(path + ".tv"));
  EXPECT_EQ(contents, contents_of(path + ".p"));
  // Without a map there is nothing to compare; whether one should have been read is settled by the
  // recognition cases.
  if (archive->has_armap) {
    EXPECT_EQ(map_entries(archive), armap_listing(path + ".armap"));
  }
}

struct recognition_case {
  const char *archive;
  const char *target;  // named target, or null for the default
  // Name of the vector expected after recognition, which may differ from the target named.
  const char *vector;
  bool has_armap;
};

void PrintTo(const recognition_case &c, std::ostream *out) {
  *out << c.archive << " named " << (c.target != nullptr ? c.target : "none");
}

class Recognition : public testing::TestWithParam<recognition_case> {};

TEST_P(Recognition, ChoosesTheVectorOfTheFirstMemberOrTheDefaultWithoutAMap) {
  const recognition_case &c = GetParam();
  archive_file a(c.archive, c.target);
  ASSERT_NE(a.abx, nullptr);
  ASSERT_TRUE(obx_check_format(a.abx, obx_archive)) << obx_errmsg(obx_get_error());
  EXPECT_STREQ(a.abx->xvec->name, c.vector);
  EXPECT_EQ(a.abx->has_armap != 0, c.has_armap);
  // Once settled as an archive, the descriptor must refuse to be taken for an object.
  EXPECT_FALSE(obx_check_format(a.abx, obx_object));
}

// With a map, the first member's byte order overrides the named target, as when be/default.a is
// opened as elf32-littlearm. Where no map is read, the default stays, even for the big-endian
// members of be/bsd.a and be/nomap.a.
INSTANTIATE_TEST_SUITE_P(
    LlvmAr, Recognition,
    testing::Values(recognition_case{"le/default.a", nullptr, "elf32-littlearm", true},
                    recognition_case{"be/default.a", nullptr, "elf32-bigarm", true},
                    recognition_case{"be/default.a", "elf32-bigarm", "elf32-bigarm", true},
                    recognition_case{"be/default.a", "elf32-littlearm", "elf32-bigarm", true},
                    recognition_case{"le/default.a", "elf32-bigarm", "elf32-littlearm", true},
                    recognition_case{"le/default.a", "elf32-little", "elf32-littlearm", true},
                    recognition_case{"le/bsd.a", nullptr, "elf32-littlearm", false},
                    recognition_case{"be/bsd.a", nullptr, "elf32-littlearm", false},
                    recognition_case{"be/nomap.a", nullptr, "elf32-littlearm", false},
                    recognition_case{"le/outer.a", nullptr, "elf32-littlearm", true},
                    // Its first member, an archive, is no object: nothing tells the byte order.
                    recognition_case{"be/outer.a", nullptr, "elf32-littlearm", true},
                    recognition_case{"empty.a", nullptr, "elf32-littlearm", false}));

TEST(ArchiveRecognition, TheOtherByteOrderRefusesAMappedArchiveAsAPartialMatch) {
  for (const char *order : {"le", "be"}) {
    archive_file a(std::string(order) + "/default.a");
    ASSERT_NE(a.abx, nullptr);
    a.abx->format = obx_archive;
    // Forces the vector of the opposite byte order, which the first member then contradicts.
    a.abx->xvec = std::string(order) == "le" ? &obx_elf32_bigarm_vec : &obx_elf32_littlearm_vec;
    ASSERT_EQ(obx_seek(a.abx, 0, SEEK_SET), 0);
    // Set to another value beforehand, so that the error checked below must come from the probe.
    obx_set_error(obx_error_wrong_format);
    EXPECT_EQ(obx_generic_archive_p(a.abx), nullptr) << order;
    EXPECT_EQ(obx_get_error(), obx_error_wrong_object_format) << order;
    EXPECT_EQ(a.abx->tdata.any, nullptr) << "the old format data comes back";
    EXPECT_FALSE(a.abx->has_armap) << "and no map is left read";
    // The probe gave its archive data back, so the descriptor must not still claim to be an
    // archive when the destructor closes it.
    a.abx->format = obx_unknown;
  }
}

// A fuzzer-found archive whose map reads only under elf32-big, and whose
// first member is an ARM object: that vector refuses it as a partial match,
// giving its archive data back, and no other vector matches.  Taking that
// match would leave an archive without its data, which every archive reader
// (the generic linker's map scan first) would read through.
TEST(ArchiveRecognition, AnArchiveIsNotTakenFromAProbeThatRefusedIt) {
  const std::string path = std::string(TEST_SOURCE_DIR) + "/obx/elflink/partial-archive.a";
  // Unnamed, elf32-bigarm is probed in the list too: a second partial match.
  const std::pair<const char *, obx_error_type> cases[] = {
      {"elf32-bigarm", obx_error_wrong_object_format}, {nullptr, obx_error_file_ambiguously_recognized}};
  for (const auto &[target, error] : cases) {
    obx *abx = obx_openr(path.c_str(), target);
    ASSERT_NE(abx, nullptr);
    // Probing switches vectors on the descriptor, so the starting one is kept to check that a
    // failed recognition restores it.
    const obx_target *named = abx->xvec;
    EXPECT_FALSE(obx_check_format(abx, obx_archive));
    EXPECT_EQ(obx_get_error(), error);
    EXPECT_EQ(abx->format, obx_unknown);
    EXPECT_EQ(abx->xvec, named);
    EXPECT_EQ(abx->tdata.any, nullptr);
    EXPECT_FALSE(abx->has_armap);
    obx_link_hash_table *table = _obx_generic_link_hash_table_create(abx);
    ASSERT_NE(table, nullptr);
    obx_link_info info{};
    info.hash = table;
    // The linker must turn the descriptor down by its format instead of reaching for archive data
    // that is null.
    EXPECT_FALSE(_obx_generic_link_add_symbols(abx, &info));
    // The table was created from abx, so it is released before the descriptor is closed.
    _obx_generic_link_hash_table_free(table);
    obx_close(abx);
  }
}

TEST(ArchiveRecognition, AThinArchiveIsNotRecognised) {
  // Thin archives begin with "!<thin>" and refer to outside files instead of holding the members'
  // data.
  archive_file a("thin.a");
  ASSERT_NE(a.abx, nullptr);
  EXPECT_FALSE(obx_check_format(a.abx, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  EXPECT_EQ(a.abx->format, obx_unknown);
}

TEST(ArchiveRecognition, AnEmptyArchiveHasNoMembers) {
  archive_file a("empty.a");
  ASSERT_TRUE(obx_check_format(a.abx, obx_archive));
  EXPECT_EQ(obx_openr_next_archived_file(a.abx, nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_no_more_archived_files);
  carsym *entry = nullptr;
  EXPECT_EQ(obx_get_next_mapent(a.abx, OBX_NO_MORE_SYMBOLS, &entry), OBX_NO_MORE_SYMBOLS);
  // The value returned is the same as at the end of a map, so the error code is what shows that
  // there is no map.
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
}

class Listings : public testing::TestWithParam<const char *> {};

TEST_P(Listings, MembersContentsStatusAndMapEqualLlvmAr) {
  archive_file a(GetParam());
  ASSERT_NE(a.abx, nullptr);
  ASSERT_TRUE(obx_check_format(a.abx, obx_archive)) << obx_errmsg(obx_get_error());
  expect_listings(a.abx, a.path);
}

// Members, status and contents do not depend on the vector chosen, since header fields are text;
// be/bsd.a passes although it is recognised as little-endian.
INSTANTIATE_TEST_SUITE_P(LlvmAr, Listings,
                         testing::Values("le/default.a", "be/default.a", "le/bsd.a", "be/bsd.a", "le/nomap.a",
                                         "be/nomap.a", "le/inner.a", "le/outer.a", "be/outer.a"));

TEST(ArchiveMembers, ObjectMembersAreObjectsOfTheArchivesVector) {
  for (const char *name : {"le/default.a", "be/default.a"}) {
    archive_file a(name);
    ASSERT_TRUE(obx_check_format(a.abx, obx_archive));
    int objects = 0;
    for (obx *member : members_of(a.abx)) {
      bool object = std::string(member->filename).ends_with(".o");
      // Checked for the other members as well, which must not be taken for objects.
      EXPECT_EQ(obx_check_format(member, obx_object) != 0, object) << member->filename;
      if (!object)
        continue;
      ++objects;
      EXPECT_EQ(member->xvec, a.abx->xvec) << member->filename;
      EXPECT_NE(obx_get_section_by_name(member, ".text"), nullptr) << member->filename;
    }
    // Guards against a walk that yields no objects and so checks nothing.
    EXPECT_EQ(objects, 3) << name;
  }
}

TEST(ArchiveMembers, AnArchiveInAnArchiveReadsThroughTheOuterFile) {
  for (const char *order : {"le", "be"}) {
    archive_file outer(std::string(order) + "/outer.a");
    ASSERT_TRUE(obx_check_format(outer.abx, obx_archive));
    obx *inner = obx_openr_next_archived_file(outer.abx, nullptr);
    ASSERT_NE(inner, nullptr);
    ASSERT_STREQ(inner->filename, "inner.a");
    ASSERT_TRUE(obx_check_format(inner, obx_archive)) << obx_errmsg(obx_get_error());
    // The inner archive finds its own byte order from its first object; be/outer.a itself is
    // recognised as little-endian while its inner archive is big-endian.
    EXPECT_STREQ(inner->xvec->name, std::string(order) == "le" ? "elf32-littlearm" : "elf32-bigarm");
    EXPECT_TRUE(inner->has_armap);
    expect_listings(inner, fixtures + order + "/inner.a");
  }
}

TEST(ArchiveMembers, ClosingAMemberFirstTakesItOutOfTheCache) {
  archive_file a("le/default.a");
  ASSERT_TRUE(obx_check_format(a.abx, obx_archive));
  obx *first = obx_openr_next_archived_file(a.abx, nullptr);
  ASSERT_NE(first, nullptr);
  // Opened before the first member is closed, so the last check can show that its cache entry
  // survived.
  obx *second = obx_openr_next_archived_file(a.abx, first);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(obx_close(first));
  // Had the closed member stayed in the cache, this would return a dangling descriptor; instead it
  // is opened afresh.
  obx *again = obx_openr_next_archived_file(a.abx, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->filename, "first.o");
  // The same pointer as before: closing one member must not disturb the others.
  EXPECT_EQ(obx_openr_next_archived_file(a.abx, again), second);
}

TEST(ArchiveMembers, ClosingTheArchiveClosesItsNestedArchiveAndItsMembers) {
  archive_file outer("le/outer.a");
  ASSERT_TRUE(obx_check_format(outer.abx, obx_archive));
  obx *inner = obx_openr_next_archived_file(outer.abx, nullptr);
  ASSERT_TRUE(obx_check_format(inner, obx_archive));
  // Opens members two levels down and closes none of them, leaving that to the outer archive.
  ASSERT_EQ(members_of(inner).size(), 3u);
  // The sanitizers see a leak or a double close here.
}

// Caller-supplied I/O over a file's bytes that counts the closes.
struct supplied {
  std::string bytes;
  int closes = 0;
};

// The closure becomes the stream that the later callbacks receive, so they all work on one
// supplied object.
void *supplied_open(obx *, void *closure) { return closure; }

file_ptr supplied_pread(obx *, void *stream, void *buffer, file_ptr count, file_ptr offset) {
  auto *s = static_cast<supplied *>(stream);
  // At or past the end, 0 reports end of file; it also keeps the subtraction below from wrapping.
  if (offset < 0 || static_cast<std::size_t>(offset) >= s->bytes.size())
    return 0;
  // A request crossing the end is shortened: with 100 bytes, offset 90 and count 64 give 10.
  std::size_t n = std::min(static_cast<std::size_t>(count), s->bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, s->bytes.data() + offset, n);
  return static_cast<file_ptr>(n);
}

int supplied_close(obx *, void *stream) {
  ++static_cast<supplied *>(stream)->closes;
  return 1;
}

// Fills in the size alone, the one thing known about bytes held in memory.
int supplied_stat(obx *, void *stream, struct stat *st) {
  st->st_size = static_cast<off_t>(static_cast<supplied *>(stream)->bytes.size());
  return 0;
}

TEST(ArchiveMembers, MembersOfAnArchiveWithCallerSuppliedIoReadThroughIt) {
  std::string path = fixtures + "le/default.a";
  // Has to outlive abx, whose callbacks keep using its address until the close.
  supplied s{contents_of(path)};
  obx *abx = obx_openr_iovec(path.c_str(), nullptr, supplied_open, &s, supplied_pread, supplied_close, supplied_stat);
  ASSERT_NE(abx, nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_archive));
  expect_listings(abx, path);
  // The walk in expect_listings already opened this member, so closing it tests one that has been
  // read through the supplied stream.
  obx *first = obx_openr_next_archived_file(abx, nullptr);
  ASSERT_TRUE(obx_close(first));
  EXPECT_EQ(s.closes, 0) << "a member leaves the stream to its archive";
  ASSERT_TRUE(obx_close(abx));
  // The stream is closed exactly once, by the archive, although its other members were still open.
  EXPECT_EQ(s.closes, 1);
}

TEST(ArchiveMembers, IterationAsksForAnArchiveOpenForReading) {
  // A plain object file: recognised, yet neither an archive to walk nor a member with a header to
  // read status from.
  archive_file a("le/first.o");
  ASSERT_TRUE(obx_check_format(a.abx, obx_object));
  EXPECT_EQ(obx_openr_next_archived_file(a.abx, nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  struct stat st;
  EXPECT_EQ(obx_generic_stat_arch_elt(a.abx, &st), -1);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
}

}  // namespace
