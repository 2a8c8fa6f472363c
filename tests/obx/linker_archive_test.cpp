// The archive scan over llvm-ar-19 archives of llvm-mc-19 and clang-19 ARM
// objects: the members pulled agree with ld.lld-19's --why-extract, and the
// commons follow the generic linker's own rule.
#include "link_fixture.h"

#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <utility>

using namespace obxlib;
using namespace linktest;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/link/";

// The parameter names a fixture directory, so each test runs once for "le" and once for "be".
// SetUp opens that directory's library and builds a table from it. A test then adds objects first
// and the library after, and reads the outcome from the table and from calls, which the recording
// callbacks fill.
class ArchiveScan : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    // calls and refusing live outside the fixture, so what an earlier test left in them would leak
    // into this one.
    calls.clear();
    refusing.clear();
    std::memset(&info, 0, sizeof info);
    info.callbacks = &recording_callbacks;
    // The library has to be open before the next line, which creates the table from its
    // descriptor.
    library = open(fixtures + GetParam() + "/lib.a", obx_archive);
    info.hash = _obx_generic_link_hash_table_create(library);
  }
  void TearDown() override {
    // The table goes before the descriptors because its entries point into them, as a common's
    // section does.
    _obx_generic_link_hash_table_free(info.hash);
    for (obx *abx : opened)
      obx_close(abx);
  }
  obx *open(const std::string &path, obx_format format) {
    // A list keeps its elements in place as it grows, so the c_str() handed out here stays valid
    // when further paths are added. A growing vector could move them.
    paths.push_back(path);
    obx *abx = obx_openr(paths.back().c_str(), nullptr);
    EXPECT_NE(abx, nullptr) << path;
    EXPECT_TRUE(obx_check_format(abx, format)) << path;
    opened.push_back(abx);
    return abx;
  }
  // The members pulled, with the symbols that pulled them.
  std::set<std::pair<std::string, std::string>> pulled() {
    std::set<std::pair<std::string, std::string>> members;
    for (const std::string &call : calls) {
      std::istringstream words(call);
      std::string kind, member, symbol;
      // "member m0_c.o third" gives the pair (m0_c.o, third). Records of another kind, such as
      // "mcom", are skipped below.
      words >> kind >> member >> symbol;
      if (kind == "member")
        members.emplace(member, symbol);
    }
    return members;
  }

  std::list<std::string> paths;  // the descriptors keep these names
  std::vector<obx *> opened;
  obx *library = nullptr;
  obx_link_info info;
};

TEST_P(ArchiveScan, PullsTheMembersTheLinkerExtracts) {
  obx *main = open(fixtures + GetParam() + "/main.o", obx_object);
  // main.o goes first, since its references must be in the table for the scan to have something to
  // pull members for.
  ASSERT_TRUE(_obx_generic_link_add_symbols(main, &info));
  ASSERT_TRUE(_obx_generic_link_add_symbols(library, &info));

  // ld.lld-19 settles a name held only as a common otherwise: that row is left out.
  std::set<std::pair<std::string, std::string>> expected;
  std::ifstream why(fixtures + GetParam() + "/why.txt");
  std::string line;
  std::getline(why, line);
  while (std::getline(why, line)) {
    std::istringstream fields(line);
    std::string reference, extracted, symbol;
    std::getline(fields, reference, '\t');
    std::getline(fields, extracted, '\t');
    std::getline(fields, symbol, '\t');
    if (symbol == "only_common")
      continue;
    // This drops six characters in front and one behind: "lib.a(m0_c.o)" has 13 characters, so
    // substr(6, 6) leaves "m0_c.o".
    expected.emplace(extracted.substr(6, extracted.size() - 7), symbol);
  }
  // The fixed count makes the test fail when why.txt can't be read, instead of comparing against
  // an empty set.
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(pulled(), expected);

  // An earlier member is pulled by a later one within the one scan.
  EXPECT_EQ(calls.back(), "member m0_c.o third");
  EXPECT_EQ(obx_link_hash_lookup(info.hash, "third", FALSE, FALSE, FALSE)->type, obx_link_hash_defined);
  // A weak reference pulls nothing.
  EXPECT_EQ(obx_link_hash_lookup(info.hash, "weakref", FALSE, FALSE, FALSE)->type, obx_link_hash_undefweak);
  // A member holding the name only as a common is not pulled: the symbol becomes common.
  obx_link_hash_entry *common = obx_link_hash_lookup(info.hash, "only_common", FALSE, FALSE, FALSE);
  EXPECT_EQ(common->type, obx_link_hash_common);
  EXPECT_EQ(common->u.c.size, 8u);
  // The power is the base-two logarithm of the size, here 2^3 = 8. The owner checked next is main,
  // which held the reference, and not the archive member that held the common.
  EXPECT_EQ(common->u.c.p->alignment_power, 3u);
  EXPECT_EQ(common->u.c.p->section->owner, main);
  EXPECT_STREQ(common->u.c.p->section->name, "COMMON");
}

TEST_P(ArchiveScan, AMemberDefiningANameAlreadyCommonIsPulled) {
  obx *commons = open(fixtures + GetParam() + "/commons.o", obx_object);
  ASSERT_TRUE(_obx_generic_link_add_symbols(commons, &info));
  ASSERT_TRUE(_obx_generic_link_add_symbols(library, &info));
  const std::string commons_path = fixtures + GetParam() + "/commons.o";
  // The scan first reports the pull, then the definition meeting the 4-byte common from commons.o.
  // A definition has no size to report, hence 0x0.
  EXPECT_EQ(calls, (std::vector<std::string>{"member mdef.o defined_later", "mcom defined_later " + commons_path +
                                                                                ":common:0x4 mdef.o:defined:0x0"}));
  EXPECT_EQ(obx_link_hash_lookup(info.hash, "defined_later", FALSE, FALSE, FALSE)->type, obx_link_hash_defined);
}

TEST_P(ArchiveScan, AFalseAnswerFromTheMemberCallbackFailsTheScan) {
  obx *main = open(fixtures + GetParam() + "/main.o", obx_object);
  ASSERT_TRUE(_obx_generic_link_add_symbols(main, &info));
  // Set after main.o is in, so that the refusal falls in the archive scan. The single recorded
  // call shows that the scan ends at the first refusal.
  refusing = "member";
  EXPECT_FALSE(_obx_generic_link_add_symbols(library, &info));
  EXPECT_EQ(calls.size(), 1u);
}

TEST_P(ArchiveScan, ASecondScanPullsNothingMore) {
  obx *main = open(fixtures + GetParam() + "/main.o", obx_object);
  ASSERT_TRUE(_obx_generic_link_add_symbols(main, &info));
  ASSERT_TRUE(_obx_generic_link_add_symbols(library, &info));
  calls.clear();
  ASSERT_TRUE(_obx_generic_link_add_symbols(library, &info));
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArchiveScan, testing::Values("le", "be"));

TEST(ArchiveScanWithoutMap, AnEmptyArchiveSucceedsAndOneWithMembersFails) {
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {std::string(ARM_PROGRAM_DIR) + "/archive/empty.a", true},
      {std::string(ARM_PROGRAM_DIR) + "/archive/le/nomap.a", false},
  };
  for (const auto &c : cases) {
    obx *archive = obx_openr(c.path.c_str(), nullptr);
    ASSERT_TRUE(obx_check_format(archive, obx_archive)) << c.path;
    obx_link_info info;
    std::memset(&info, 0, sizeof info);
    info.callbacks = &recording_callbacks;
    info.hash = _obx_generic_link_hash_table_create(archive);
    // Resetting the error ensures that obx_error_no_armap below comes from this addition and not
    // from an earlier call.
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(_obx_generic_link_add_symbols(archive, &info) != FALSE, c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(obx_get_error(), obx_error_no_armap);
    }
    _obx_generic_link_hash_table_free(info.hash);
    obx_close(archive);
  }
}

}  // namespace
