// Recognition over test lists: full and partial matches, the default
// target, a named target, errors that end the search, and ambiguity.
#include "test_files.h"

#include "libobx.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

// Each test vector looks at the file's first byte: its own letter accepts
// (also as an archive with a symbol map when the letter is lower case); '?'
// is a partial match, '!' an ambiguous partial match, '#' an error that
// ends the search; anything else is not this format.
int probes[128];
// The cast keeps the index from going negative where char is signed. Letters must be ASCII, as the
// table has 128 slots.
int probes_of(char letter) { return probes[static_cast<unsigned char>(letter)]; }

// Reads from the current position, so it depends on the search going back to the start of the file
// before each probe.
template <char Letter>
const obx_target *check(obx *abx) {
  // Counted before the read, so a probe that refuses the file is counted too.
  ++probes[static_cast<unsigned char>(Letter)];
  char first = 0;
  if (obx_bread(&first, 1, abx) != 1)
    return nullptr;
  // Acceptance is tested before the special characters, so a vector whose own letter is '?' takes
  // a '?' file whole. For 'A', both "A" and "a" match, but only the exact letter sets has_armap.
  if (first == Letter || first == Letter + ('a' - 'A')) {
    abx->has_armap = first == Letter;
    return abx->xvec;
  }
  if (first == '?')
    obx_set_error(obx_error_wrong_object_format);
  else if (first == '!')
    obx_set_error(obx_error_file_ambiguously_recognized);
  else if (first == '#')
    obx_set_error(obx_error_file_truncated);
  return nullptr;
}

// The same probe serves objects and archives, so a test can offer one file as either. The other
// formats keep their defaults.
template <char Letter>
constexpr obx_target test_vector(const char *name) {
  obx_target t = obx_target_defaults();
  t.name = name;
  t._obx_check_format[obx_object] = check<Letter>;
  t._obx_check_format[obx_archive] = check<Letter>;
  return t;
}

const obx_target a_vec = test_vector<'A'>("a");
const obx_target b_vec = test_vector<'B'>("b");
const obx_target c_vec = test_vector<'C'>("c");
// Shares its letter with a_vec, so both accept the same files and both add to the same probe
// count.
const obx_target a2_vec = test_vector<'A'>("a2");

class Recognition : public ScratchDir {
protected:
  // Tests that close the descriptor themselves set abx to null to prevent a second close here. The
  // default target is global to the library, so it is put back for the next test.
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    obx_default_vector[0] = &obx_elf32_littlearm_vec;
    ScratchDir::TearDown();
  }
  // Opens a file with the given contents; the default target is the first of the test list.
  void open(const std::string &contents) {
    path = write_file("f", contents);
    abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    original = abx->xvec;
  }
  // Clears the error first, so a code seen afterwards comes from this search. When the search is
  // ambiguous, matching receives an allocated list that the test must free.
  obx_boolean recognise(const obx_target *const *list, obx_format format = obx_object) {
    obx_set_error(obx_error_no_error);
    return _obx_check_format_in(abx, format, &matching, list);
  }
  // A failed search may try several targets on the descriptor but must leave it as it was when
  // opened.
  void expect_unchanged() {
    EXPECT_EQ(abx->format, obx_unknown);
    EXPECT_EQ(abx->xvec, original);
  }
  std::string path;
  obx *abx = nullptr;
  const obx_target *original = nullptr;
  const char **matching = nullptr;
};

TEST_F(Recognition, SingleFullMatchIsChosen) {
  open("B...");
  const obx_target *list[] = {&a_vec, &b_vec, &c_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &b_vec);
  EXPECT_EQ(abx->format, obx_object);
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(probes_of('C'), 1);  // every target is asked
}

TEST_F(Recognition, NothingAcceptsIsNotRecognised) {
  open("Z...");
  const obx_target *list[] = {&a_vec, &b_vec, nullptr};
  EXPECT_FALSE(recognise(list));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  expect_unchanged();
}

// The names come in list order and end with a null, and one free releases the whole list.
TEST_F(Recognition, SeveralFullMatchesAreAmbiguousAndNamed) {
  open("A...");
  const obx_target *list[] = {&a_vec, &b_vec, &a2_vec, nullptr};
  EXPECT_FALSE(recognise(list));
  EXPECT_EQ(obx_get_error(), obx_error_file_ambiguously_recognized);
  expect_unchanged();
  ASSERT_NE(matching, nullptr);
  EXPECT_STREQ(matching[0], "a");
  EXPECT_STREQ(matching[1], "a2");
  EXPECT_EQ(matching[2], nullptr);
  std::free(matching);
}

TEST_F(Recognition, DefaultTargetEndsTheSearchAtOnce) {
  open("A...");
  // a_vec accepts the file first, but a match by the default target settles the search, so there
  // is neither ambiguity nor a probe of c_vec.
  obx_default_vector[0] = &a2_vec;
  const obx_target *list[] = {&a_vec, &a2_vec, &c_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &a2_vec);
  EXPECT_EQ(probes_of('C'), 0);
}

TEST_F(Recognition, SinglePartialMatchIsChosen) {
  open("?...");
  const obx_target *list[] = {&a_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &a_vec);
}

TEST_F(Recognition, SeveralPartialMatchesAreAmbiguousUnlessOneIsTheDefault) {
  open("!...");
  const obx_target *list[] = {&a_vec, &b_vec, nullptr};
  EXPECT_FALSE(recognise(list));
  EXPECT_EQ(obx_get_error(), obx_error_file_ambiguously_recognized);
  ASSERT_NE(matching, nullptr);
  EXPECT_STREQ(matching[0], "a");
  EXPECT_STREQ(matching[1], "b");
  EXPECT_EQ(matching[2], nullptr);
  std::free(matching);
  expect_unchanged();

  // The same file and list now succeed, because the default target breaks the tie between partial
  // matches.
  obx_default_vector[0] = &a_vec;
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &a_vec);  // the default stays the candidate though b came later
}

TEST_F(Recognition, FullMatchOutranksPartialMatches) {
  open("?...");
  // a and b see a partial match in a '?' file; q takes it whole.
  static const obx_target q_vec = test_vector<'?'>("q");
  // The full match sits between two partial ones, which shows that it wins over those found both
  // before and after it.
  const obx_target *mixed[] = {&a_vec, &q_vec, &b_vec, nullptr};
  EXPECT_TRUE(recognise(mixed));
  EXPECT_EQ(abx->xvec, &q_vec);
}

// The truncation error is not a mere refusal: it stops the search at a_vec, so b_vec is not asked
// and the caller sees the original error.
TEST_F(Recognition, AnotherErrorEndsTheSearchWithThatError) {
  open("#...");
  const obx_target *list[] = {&a_vec, &b_vec, nullptr};
  EXPECT_FALSE(recognise(list));
  EXPECT_EQ(obx_get_error(), obx_error_file_truncated);
  EXPECT_EQ(probes_of('B'), 0);
  expect_unchanged();
}

// Here the probes accept the file but leave has_armap clear. Two such matches are ambiguous, while
// a single one is good enough to be chosen.
TEST_F(Recognition, ArchiveWithoutSymbolMapIsOnlyAPartialMatch) {
  open("a...");  // lower case: an archive without a map
  const obx_target *list[] = {&a_vec, &a2_vec, nullptr};
  EXPECT_FALSE(recognise(list, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_ambiguously_recognized);
  std::free(matching);
  const obx_target *one[] = {&a_vec, &b_vec, nullptr};
  EXPECT_TRUE(recognise(one, obx_archive));
  EXPECT_EQ(abx->xvec, &a_vec);
  EXPECT_EQ(abx->format, obx_archive);
}

// Unlike an archive without a map, this one is refused by the probe itself with a wrong object
// format. Two refusals are reported as ambiguous, but a lone one or the default target passes the
// probe's error on.
TEST_F(Recognition, AnArchiveRefusedAsAPartialMatchIsNotTakenAlone) {
  open("?...");  // every probe refuses: the archive's first member is another vector's
  const obx_target *both[] = {&a_vec, &b_vec, nullptr};
  const obx_target *alone[] = {&a_vec, nullptr};
  EXPECT_FALSE(recognise(both, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_ambiguously_recognized);
  std::free(matching);
  EXPECT_FALSE(recognise(alone, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_wrong_object_format);
  expect_unchanged();
  obx_default_vector[0] = &a_vec;
  EXPECT_FALSE(recognise(both, obx_archive)) << "not even the default target";
  EXPECT_EQ(obx_get_error(), obx_error_wrong_object_format);
  expect_unchanged();
  EXPECT_TRUE(recognise(alone)) << "an object's partial match still is";
  EXPECT_EQ(abx->xvec, &a_vec);
}

TEST_F(Recognition, NamedTargetIsProbedFirstAndNotAgain) {
  open("B...");
  // Setting the vector and clearing target_defaulted by hand has the effect of naming the target
  // when opening the file.
  abx->xvec = &b_vec;
  abx->target_defaulted = FALSE;
  const obx_target *list[] = {&a_vec, &b_vec, &c_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &b_vec);
  EXPECT_EQ(probes_of('A'), 0);
  EXPECT_EQ(probes_of('B'), 1);
}

// The named target refuses the file, so the search falls back on the list. A count of 1 shows that
// b_vec is not probed again there.
TEST_F(Recognition, RefusingNamedTargetLeavesTheListToDecide) {
  open("C...");
  abx->xvec = &b_vec;
  abx->target_defaulted = FALSE;
  const obx_target *list[] = {&a_vec, &b_vec, &c_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &c_vec);
  EXPECT_EQ(probes_of('B'), 1);  // skipped in the list
}

// An archive search with this target named fails before the list is tried, as the zero count for
// 'A' shows, and the named target stays in place.
TEST_F(Recognition, NamedRawBinaryKeepsOthersFromTakingAnArchive) {
  open("A...");
  abx->xvec = &binary_vec;
  abx->target_defaulted = FALSE;
  const obx_target *list[] = {&a_vec, nullptr};
  EXPECT_FALSE(recognise(list, obx_archive));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  EXPECT_EQ(probes_of('A'), 0);
  EXPECT_EQ(abx->xvec, &binary_vec);
}

TEST_F(Recognition, RawBinaryIsNeverOfferedFromTheList) {
  open("A...");
  // Standing first in the list gives binary_vec no advantage: it is passed over, and a_vec is the
  // single match.
  const obx_target *list[] = {&binary_vec, &a_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_EQ(abx->xvec, &a_vec);
}

TEST_F(Recognition, KnownFormatAnswersWhetherItIsTheOneAsked) {
  open("A...");
  const obx_target *list[] = {&a_vec, nullptr};
  ASSERT_TRUE(recognise(list));
  // Once the format is known, the answer comes from comparing it with the one asked for. The probe
  // count therefore stays at 1 after three calls.
  EXPECT_TRUE(recognise(list));
  EXPECT_FALSE(recognise(list, obx_core));
  EXPECT_EQ(probes_of('A'), 1);
}

TEST_F(Recognition, ReadAndWriteDescriptorHasBegunOutputOnceRecognised) {
  path = write_file("f", "A...");
  abx = obx_fopen(path.c_str(), nullptr, "r+b", -1);
  const obx_target *list[] = {&a_vec, nullptr};
  EXPECT_TRUE(recognise(list));
  EXPECT_TRUE(abx->output_has_begun);
  EXPECT_TRUE(obx_close_all_done(abx));
  // Already closed above, so TearDown must not close it again.
  abx = nullptr;
}

// Recognition has to read the file, so a descriptor opened for writing is turned away as an
// invalid operation before the list matters.
TEST_F(Recognition, DescriptorOpenForWritingCannotBeRecognised) {
  abx = obx_openw((dir + "/out").c_str(), nullptr);
  const obx_target *list[] = {&a_vec, nullptr};
  EXPECT_FALSE(recognise(list));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_TRUE(obx_close_all_done(abx));
  abx = nullptr;
}

TEST_F(Recognition, LibraryListRefusesEveryFileUntilItsFormatsExist) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the E
  // would otherwise become part of it.
  open("\x7f" "ELF");
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_check_format(abx, obx_object));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  expect_unchanged();
  // A non-null marker, so the check below proves that the call itself stored null.
  const char **names = reinterpret_cast<const char **>(1);
  EXPECT_FALSE(obx_check_format_matches(abx, obx_object, &names));
  EXPECT_EQ(names, nullptr);
}

}  // namespace
