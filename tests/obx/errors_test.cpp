// The error code's messages, the diagnostic handler's directives and the
// internal-check notices.
#include <gtest/gtest.h>

#include "libobx.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

struct message_case {
  obx_error_type code;
  const char *text;
};

TEST(ErrorMessages, EachCodeHasItsFixedText) {
  // The codes for a system call and for an error on an input are absent because their text is not
  // fixed; the tests below cover them. The last row casts a plain number and expects the same text
  // as the invalid code itself.
  const message_case cases[] = {
      {obx_error_no_error, "No error"},
      {obx_error_invalid_target, "Invalid obx target"},
      {obx_error_wrong_format, "File in wrong format"},
      {obx_error_wrong_object_format, "Archive object file in wrong format"},
      {obx_error_invalid_operation, "Invalid operation"},
      {obx_error_no_memory, "Memory exhausted"},
      {obx_error_no_symbols, "No symbols"},
      {obx_error_no_armap, "Archive has no index; run ranlib to add one"},
      {obx_error_no_more_archived_files, "No more archived files"},
      {obx_error_malformed_archive, "Malformed archive"},
      {obx_error_file_not_recognized, "File format not recognized"},
      {obx_error_file_ambiguously_recognized, "File format is ambiguous"},
      {obx_error_no_contents, "Section has no contents"},
      {obx_error_nonrepresentable_section, "Nonrepresentable section on output"},
      {obx_error_no_debug_section, "Symbol needs debug section which does not exist"},
      {obx_error_bad_value, "Bad value"},
      {obx_error_file_truncated, "File truncated"},
      {obx_error_file_too_big, "File too big"},
      {obx_error_invalid_error_code, "#<Invalid error code>"},
      {static_cast<obx_error_type>(25), "#<Invalid error code>"},
  };
  for (const message_case &c : cases)
    EXPECT_STREQ(obx_errmsg(c.code), c.text) << c.code;
}

TEST(ErrorMessages, SystemCallShowsTheHostTextForErrno) {
  // errno is set immediately before the lookup, since the message is taken from its value at the
  // time of the call and any library call in between could change it.
  errno = ENOENT;
  EXPECT_STREQ(obx_errmsg(obx_error_system_call), std::strerror(ENOENT));
}

TEST(ErrorMessages, OnInputWrapsTheInnerError) {
  obx *abx = _obx_new_obx();
  abx->filename = "a.o";
  // This form stores three things: the outer code, the descriptor and the inner code.
  // obx_get_error still gives the outer code, while the text joins the descriptor's file name with
  // the message of the inner code.
  obx_set_error(obx_error_on_input, abx, obx_error_file_not_recognized);
  EXPECT_EQ(obx_get_error(), obx_error_on_input);
  EXPECT_STREQ(obx_errmsg(obx_error_on_input), "Error reading a.o: File format not recognized");
  _obx_delete_obx(abx);
}

TEST(ErrorMessagesDeathTest, OnInputWithAnOnInputInnerCodeIsAnInternalError) {
  obx *abx = _obx_new_obx();
  // An on-input error cannot wrap another one, as its text is built from the inner code's text.
  // EXPECT_EXIT runs the call in a child process, so abx is still alive here and has to be deleted
  // below. The pattern is a regular expression, hence the escaped parentheses, and it includes the
  // reported line number, which must be kept in step with the report.
  EXPECT_EXIT(obx_set_error(obx_error_on_input, abx, obx_error_on_input), testing::ExitedWithCode(1),
              "OBX \\(OBX Object Tools\\) 1.0 internal error, aborting at obx line 357 in obx_set_error\n"
              "\nOBX: Please report this bug.");
  _obx_delete_obx(abx);
}

TEST(ErrorMessages, PerrorPrefixesTheTextWhenThereIsOne) {
  obx_set_error(obx_error_bad_value);
  testing::internal::CaptureStderr();
  obx_perror("ld");
  // An empty prefix drops the colon and the space as well, leaving the message alone on its line.
  obx_perror("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ld: Bad value\nBad value\n");
}

TEST(ErrorMessages, FormatNames) {
  EXPECT_STREQ(obx_format_string(obx_unknown), "unknown");
  EXPECT_STREQ(obx_format_string(obx_object), "object");
  EXPECT_STREQ(obx_format_string(obx_archive), "archive");
  EXPECT_STREQ(obx_format_string(obx_core), "core");
  EXPECT_STREQ(obx_format_string(static_cast<obx_format>(7)), "invalid");
}

// ---------------------------------------------------------------- the default handler

class Handler : public testing::Test {
protected:
  // Sets up the two ways a descriptor can be printed: member points at archive through my_archive
  // and so prints as "lib.a(m.o)", while plain has no archive and prints as its file name. The
  // percent sign in plain's name is deliberate, as it shows whether substituted text is escaped.
  // Each test gets a fresh fixture object, so a test may change plain->filename without affecting
  // the next.
  void SetUp() override {
    archive = _obx_new_obx();
    archive->filename = "lib.a";
    member = _obx_new_obx();
    member->filename = "m.o";
    member->my_archive = archive;
    plain = _obx_new_obx();
    plain->filename = "a%b.o";
    plain->xvec = &srec_vec;
  }
  void TearDown() override {
    _obx_delete_obx(archive);
    _obx_delete_obx(member);
    _obx_delete_obx(plain);
  }
  template <typename... A>
  std::string report(const char *format, A... args) {
    // Returns the whole of what the handler wrote, including the prefix and the final newline. The
    // arguments go through a C variadic call, so tests must pass plain values and pointers, such
    // as c_str() and not a std::string.
    testing::internal::CaptureStderr();
    _obx_default_error_handler(format, args...);
    return testing::internal::GetCapturedStderr();
  }
  obx *archive;
  obx *member;
  obx *plain;
};

TEST_F(Handler, MemberPrintsAsArchiveAndMember) {
  EXPECT_EQ(report("%B: bad %s", member, "x"), "OBX: lib.a(m.o): bad x\n");
}

TEST_F(Handler, DirectiveArgumentsComeFirstInDirectiveOrder) {
  asection section{};
  section.name = ".text";
  section.owner = plain;
  // The handler fetches the arguments of %A and %B first, in the order those directives stand in
  // the format, and leaves the rest for the ordinary conversions. Here &section and member come
  // first although %d is leftmost, and then 5 and "y" serve %d and %s. Passing them strictly from
  // left to right would make the handler read 5 as a section pointer.
  EXPECT_EQ(report("%d: %A of %B (%s)", &section, member, 5, "y"), "OBX: 5: .text of lib.a(m.o) (y)\n");
}

TEST_F(Handler, PercentInASubstitutedNamePrintsOnce) {
  asection section{};
  // The name goes into a format that is formatted once more, so its percent sign has to be doubled
  // on the way. Left single, the "%d" in this name would ask for an argument nobody passed.
  section.name = "s%d";
  section.owner = plain;
  EXPECT_EQ(report("%A and %B", &section, plain), "OBX: s%d and a%b.o\n");
}

TEST_F(Handler, StandardSectionPrintsItsNameWithoutAnOwner) {
  EXPECT_EQ(report("in %A", obx_abs_section), "OBX: in *ABS*\n");
}

TEST_F(Handler, OtherDirectivesAndDoubledPercentsPassThrough) {
  // The doubled percent hides the first B, so only the second directive takes plain. The two
  // spaces before 1.50 are the separator and the padding of a field five wide.
  EXPECT_EQ(report("%%B %B %5.2f%%", plain, 1.5), "OBX: %B a%b.o  1.50%\n");
}

TEST_F(Handler, ProgramNameReplacesTheLibraryPrefix) {
  obx_set_error_program_name("prog");
  EXPECT_EQ(report("%B", plain), "prog: a%b.o\n");
}

TEST_F(Handler, NoRoomLeftPrintsStarsAndConsumesNoArgument) {
  // 999 characters leave no room for any substitution.
  std::string format = "%B %s" + std::string(994, 'x');
  ASSERT_EQ(format.size(), 999u);
  EXPECT_EQ(report(format.c_str(), "y"), "OBX: ** y" + std::string(994, 'x') + "\n");
}

TEST_F(Handler, SubstitutionIsCutToTheRoomLeft) {
  // 990 characters leave 9 for the name.
  plain->filename = "abcdefghijklmnop";
  // 2 + 988 makes 990 characters, and 999 - 990 leaves 9, so "abcdefghijklmnop" is cut to
  // "abcdefghi". The two characters the directive frees are not added to the room for its own
  // name.
  std::string format = "%B" + std::string(988, '.');
  EXPECT_EQ(report(format.c_str(), plain), "OBX: abcdefghi" + std::string(988, '.') + "\n");
}

TEST_F(Handler, DoubledPercentsThatDoNotFitAreCutFromTheEnd) {
  // 996 characters leave 3: "%%%" needs 6 once doubled, "%%" needs 4 and fits in 3 + 2.
  plain->filename = "%%%";
  std::string format = "%B" + std::string(994, 'x');
  // The name is first limited to the 3 characters of room, giving "%%%". Doubled that is 6, more
  // than the 5 available, so one percent is dropped; the remaining two are written as four and
  // print as two.
  EXPECT_EQ(report(format.c_str(), plain), "OBX: %%" + std::string(994, 'x') + "\n");
}

TEST_F(Handler, LaterDirectiveGetsOnlyTheRoomItsOwnCharactersFree) {
  plain->filename = "abcdefghijklmnop";
  std::string format = "%B%B" + std::string(990, '.');
  // 994 characters leave 5: the first name takes them all, the second gets the two its directive frees.
  EXPECT_EQ(report(format.c_str(), plain, plain), "OBX: abcdeab" + std::string(990, '.') + "\n");
}

TEST(HandlerDeathTest, OverLongFormatEndsTheProcess) {
  std::string format(1000, 'x');
  // One character more than the longest format accepted. The empty pattern matches any output, so
  // only the exit code is checked.
  EXPECT_EXIT(_obx_default_error_handler(format.c_str()), testing::ExitedWithCode(1), "");
}

TEST(HandlerDeathTest, NullDescriptorIsAnInternalError) {
  // The line number in the pattern tells this check, made for %B, from the one made for %A in the
  // next test.
  EXPECT_EXIT(_obx_default_error_handler("%B", static_cast<obx *>(nullptr)), testing::ExitedWithCode(1),
              "aborting at obx line 538 in _obx_default_error_handler");
}

TEST(HandlerDeathTest, NullSectionIsAnInternalError) {
  EXPECT_EXIT(_obx_default_error_handler("%A", static_cast<asection *>(nullptr)), testing::ExitedWithCode(1),
              "aborting at obx line 554 in _obx_default_error_handler");
}

// ---------------------------------------------------------------- replaceable handler and notices

std::string captured;
// Stands in for the default handler and collects messages in captured, closing each with a bar so
// that the number of calls can be seen. It formats with plain vsnprintf, which cuts at 255
// characters and knows nothing of the library's own %A and %B, so it suits only notices made of
// standard conversions.
void capture_handler(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  captured += text;
  captured += '|';
}

TEST(Notices, AssertionGoesThroughTheHandlerAndReturns) {
  EXPECT_EQ(obx_get_error_handler(), &_obx_default_error_handler);
  // Setting a handler returns the one it replaces, which lets a caller put the old one back.
  EXPECT_EQ(obx_set_error_handler(capture_handler), &_obx_default_error_handler);
  obx_assert("obxio", 272);
  // The text has no "OBX: " prefix and no newline because the default handler adds those. The
  // single bar shows that one assertion makes one call, and reaching this line shows that the
  // assertion returned.
  EXPECT_EQ(captured, "OBX (OBX Object Tools) 1.0 assertion fail obxio:272|");
}

TEST(NoticesDeathTest, AbortReportsFileLineAndFunction) {
  // The pattern is anchored at both ends, so nothing else may be written to standard error: two
  // notices, each with its prefix and followed by a blank line.
  EXPECT_EXIT(_obx_abort("cache", 210, "obx_cache_lookup_worker"), testing::ExitedWithCode(1),
              "^OBX: OBX \\(OBX Object Tools\\) 1.0 internal error, aborting at cache line 210 in "
              "obx_cache_lookup_worker\n\nOBX: Please report this bug.\n\n$");
}

TEST(NoticesDeathTest, AbortWithoutAFunctionLeavesItOut) {
  // A null function name drops the whole " in ..." part, so the line number is followed directly
  // by the line break.
  EXPECT_EXIT(_obx_abort("libobx", 12, nullptr), testing::ExitedWithCode(1),
              "aborting at libobx line 12\n\nOBX: Please");
}

}  // namespace
