// Option parsing: answers, optind, permutation of the vector and messages.
// Every case restarts the parser through optind = 0, which also reads
// POSIXLY_CORRECT afresh.
#include <gtest/gtest.h>

#include "kest-getopt.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kest::option;

// A mutable argument vector that the parser may permute.
class Args {
public:
  // The pointers are taken only once storage_ is complete, because growing the vector could move
  // the strings. They point into this object's own strings, so a copied Args would still point at
  // the words of the original.
  Args(std::initializer_list<const char *> words) : storage_(words.begin(), words.end()) {
    for (std::string &s : storage_)
      pointers_.push_back(s.data());
    // The vector ends in a null pointer, as a C argv does, and argc() leaves it out.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char **argv() { return pointers_.data(); }
  // Permuting swaps the entries of pointers_ and leaves storage_ in its first order, so the
  // current order has to be read through pointers_. The bound is storage_.size() because the
  // closing null cannot be turned into a string.
  std::vector<std::string> now() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < storage_.size(); i++)
      out.emplace_back(pointers_[i]);
    return out;
  }

private:
  std::vector<std::string> storage_;
  std::vector<char *> pointers_;
};

// One answer of the parser with the optarg it left.
struct Answer {
  int c;
  const char *arg;
  // Compares the text and not the addresses, since expected answers hold literals while the
  // parser's point elsewhere. A null argument equals only another null, so a missing argument
  // differs from an empty one.
  bool operator==(const Answer &o) const {
    return c == o.c && (arg == nullptr ? o.arg == nullptr
                                       : o.arg != nullptr && std::string(arg) == o.arg);
  }
};

// GoogleTest picks this up when a comparison fails. Null is spelled out because streaming a null
// char pointer is undefined.
void PrintTo(const Answer &a, std::ostream *os) {
  *os << "{" << a.c << ", " << (a.arg != nullptr ? a.arg : "null") << "}";
}

// Everything one run leaves behind, copied out of the parser's globals so that a later run cannot
// change it. The arg pointers are the exception: they may point into the words of the Args, which
// must outlive the comparison.
struct Parsed {
  std::vector<Answer> answers;
  int optind;
  std::vector<std::string> argv;
  std::string messages;
};

// Runs the parser over the whole vector and records each answer until -1. Both kinds of case go
// through here: without a table of long options only short ones are known.
Parsed parse(Args &args, const char *optstring, const option *longopts = nullptr,
          int long_only = 0) {
  Parsed run;
  kest::optind = 0;
  testing::internal::CaptureStderr();
  // The bound turns a parser that never answers -1 into a failed comparison instead of an endless
  // loop. The longest case in the tables gives five answers, so 20 leaves ample room.
  for (int i = 0; i < 20; i++) {
    int c = kest::_getopt_internal(args.argc(), args.argv(), optstring, longopts, nullptr,
                                   long_only);
    // The closing -1 is recorded too, which is why the expected lists end in {-1, nullptr}. They
    // thereby also check that optarg is null when the options run out.
    run.answers.push_back({c, kest::optarg});
    if (c == -1)
      break;
  }
  run.messages = testing::internal::GetCapturedStderr();
  run.optind = kest::optind;
  // Taken after the last answer, because the order may go on changing until the parser has met the
  // end of the options.
  run.argv = args.now();
  return run;
}

struct ShortCase {
  const char *name;
  const char *optstring;
  // An initializer_list does not own its words. The copies GoogleTest makes of a case still refer
  // to the array behind the table, which lives as long as the program; a case built inside a
  // function would not have that.
  std::initializer_list<const char *> args;
  bool posixly_correct;
  std::vector<Answer> answers;
  // Index of the first element the parser leaves to the caller, counted in the permuted vector.
  // For run -v prog -t it is 3, since the vector has become run -v -t prog.
  int optind;
  std::vector<std::string> argv_after;
  // The exact text on stderr, newline included; an empty string demands silence.
  const char *messages;
};

// Names the case in a failure report, where GoogleTest would otherwise dump the bytes of the
// struct.
void PrintTo(const ShortCase &c, std::ostream *os) { *os << c.name; }

// Here a, c, m, p and s take an argument, while o, t and v stand alone.
const char *const driver = "a:c:m:op:s:tv";

// An option moves ahead of skipped words together with its argument: run a -m 10 becomes run -m 10
// a with optind 3. A double dash moves along and is consumed, so run a -t -- b ends as run -t -- a
// b, also with optind 3. A leading plus in the option string stops at the first other word, a
// leading dash answers such words as code 1, and a leading colon changes the answer for a missing
// argument from '?' to ':' while the message stays.
const ShortCase short_cases[] = {
    {"OptionsAfterProgramArePermuted", driver, {"run", "-v", "prog", "-t"}, false,
     {{'v', nullptr}, {'t', nullptr}, {-1, nullptr}}, 3, {"run", "-v", "-t", "prog"}, ""},
    {"PosixlyCorrectStopsAtProgram", driver, {"run", "-v", "prog", "-t"}, true,
     {{'v', nullptr}, {-1, nullptr}}, 2, {"run", "-v", "prog", "-t"}, ""},
    {"MissingArgumentAtEnd", driver, {"run", "-m"}, false, {{'?', nullptr}, {-1, nullptr}}, 2,
     {"run", "-m"}, "run: option requires an argument -- m\n"},
    {"UnknownOption", driver, {"run", "-x"}, false, {{'?', nullptr}, {-1, nullptr}}, 2,
     {"run", "-x"}, "run: invalid option -- x\n"},
    {"UnknownOptionUnderPosixlyCorrect", driver, {"run", "-x"}, true,
     {{'?', nullptr}, {-1, nullptr}}, 2, {"run", "-x"}, "run: illegal option -- x\n"},
    {"ColonIsNoOptionLetter", driver, {"run", "-:"}, false, {{'?', nullptr}, {-1, nullptr}}, 2,
     {"run", "-:"}, "run: invalid option -- :\n"},
    {"MessagesShowArgvZeroAsGiven", driver, {"/usr/bin/run", "-x"}, false,
     {{'?', nullptr}, {-1, nullptr}}, 2, {"/usr/bin/run", "-x"},
     "/usr/bin/run: invalid option -- x\n"},
    {"ArgumentInsideElement", driver, {"run", "-mfoo", "p"}, false,
     {{'m', "foo"}, {-1, nullptr}}, 2, {"run", "-mfoo", "p"}, ""},
    {"ArgumentInNextElement", driver, {"run", "-m", "10", "file", "-v"}, false,
     {{'m', "10"}, {'v', nullptr}, {-1, nullptr}}, 4, {"run", "-m", "10", "-v", "file"}, ""},
    {"LongerOptionBlockMovesBeforeNonOption", driver, {"run", "a", "-m", "10"}, false,
     {{'m', "10"}, {-1, nullptr}}, 3, {"run", "-m", "10", "a"}, ""},
    {"ArgumentMayLookLikeAnOption", driver, {"run", "-a", "-v"}, false,
     {{'a', "-v"}, {-1, nullptr}}, 3, {"run", "-a", "-v"}, ""},
    {"SeveralLettersInOneElement", driver, {"run", "-tv", "-vm5"}, false,
     {{'t', nullptr}, {'v', nullptr}, {'v', nullptr}, {'m', "5"}, {-1, nullptr}}, 3,
     {"run", "-tv", "-vm5"}, ""},
    {"DoubleDashEndsOptions", driver, {"run", "-v", "--", "-t"}, false,
     {{'v', nullptr}, {-1, nullptr}}, 3, {"run", "-v", "--", "-t"}, ""},
    {"DoubleDashBeforeProgram", driver, {"prog", "-v", "--", "file"}, false,
     {{'v', nullptr}, {-1, nullptr}}, 3, {"prog", "-v", "--", "file"}, ""},
    {"DoubleDashUnderPosixlyCorrect", driver, {"prog", "-v", "--", "file"}, true,
     {{'v', nullptr}, {-1, nullptr}}, 3, {"prog", "-v", "--", "file"}, ""},
    {"DoubleDashAfterSkippedNonOptions", driver, {"run", "a", "-t", "--", "b"}, false,
     {{'t', nullptr}, {-1, nullptr}}, 3, {"run", "-t", "--", "a", "b"}, ""},
    {"DoubleDashLast", driver, {"run", "-t", "--"}, false, {{'t', nullptr}, {-1, nullptr}}, 3,
     {"run", "-t", "--"}, ""},
    {"LoneDashIsANonOption", driver, {"run", "-", "-v"}, false,
     {{'v', nullptr}, {-1, nullptr}}, 2, {"run", "-v", "-"}, ""},
    {"NonOptionBlocksGather", driver, {"run", "a", "-t", "b", "c", "-v", "d"}, false,
     {{'t', nullptr}, {'v', nullptr}, {-1, nullptr}}, 3,
     {"run", "-t", "-v", "a", "b", "c", "d"}, ""},
    {"NothingToParse", driver, {"run"}, false, {{-1, nullptr}}, 1, {"run"}, ""},
    {"OnlyNonOptions", driver, {"run", "x", "y"}, false, {{-1, nullptr}}, 1, {"run", "x", "y"},
     ""},
    {"PlusRequiresOrder", "+tv", {"run", "prog", "-t"}, false, {{-1, nullptr}}, 1,
     {"run", "prog", "-t"}, ""},
    {"DashReturnsNonOptionsInOrder", "-tv", {"run", "prog", "-t"}, false,
     {{1, "prog"}, {'t', nullptr}, {-1, nullptr}}, 3, {"run", "prog", "-t"}, ""},
    {"OptionalArgumentOnlyInsideElement", "o::t", {"run", "-ofoo", "-o", "x"}, false,
     {{'o', "foo"}, {'o', nullptr}, {-1, nullptr}}, 3, {"run", "-ofoo", "-o", "x"}, ""},
    {"LeadingColonAnswersColonForMissingArgument", ":m:", {"run", "-m"}, false,
     {{':', nullptr}, {-1, nullptr}}, 2, {"run", "-m"},
     "run: option requires an argument -- m\n"},
    {"LeadingColonAfterPlus", "+:m:", {"run", "-m"}, false, {{':', nullptr}, {-1, nullptr}}, 2,
     {"run", "-m"}, "run: option requires an argument -- m\n"},
    {"PrefixLetterIsNoOption", "+t", {"run", "-+"}, false, {{'?', nullptr}, {-1, nullptr}}, 2,
     {"run", "-+"}, "run: invalid option -- +\n"},
    {"WordOptionWithoutTableAnswersW", "W;", {"run", "-W", "name=1", "-Wx"}, false,
     {{'W', "name=1"}, {'W', "x"}, {-1, nullptr}}, 4, {"run", "-W", "name=1", "-Wx"}, ""},
};

class ShortOptions : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortOptions, AnswersPermutesAndReports) {
  const ShortCase &c = GetParam();
  // The variable belongs to the whole process, so both branches are needed: a value left by an
  // earlier case, or by the caller's environment, would change the result. It must be settled
  // before parse() restarts the parser.
  if (c.posixly_correct)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  Args args(c.args);
  Parsed run = parse(args, c.optstring);
  EXPECT_EQ(run.answers, c.answers);
  EXPECT_EQ(run.optind, c.optind);
  EXPECT_EQ(run.argv, c.argv_after);
  EXPECT_EQ(run.messages, c.messages);
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Getopt, ShortOptions, testing::ValuesIn(short_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Reads the globals before anything is parsed, so it needs to be the first user of the parser in
// its process. It also leaves optind at 1 to show that a first call sets itself up without the
// restart through 0.
TEST(GetoptState, StartsAtOneWithMessagesOnAndOptoptQuestionMark) {
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(kest::optind, 1);
  EXPECT_EQ(kest::opterr, 1);
  EXPECT_EQ(kest::optopt, '?');
  Args args{"run", "x", "-t"};
  EXPECT_EQ(kest::getopt(args.argc(), args.argv(), "t"), 't');
  EXPECT_EQ(kest::getopt(args.argc(), args.argv(), "t"), -1);
  // The option has moved in front of x, giving run -t x, so the remaining word is at index 2.
  EXPECT_EQ(kest::optind, 2);
}

// With messages off the answers must stay the same. Two errors occur, x as an unknown letter and m
// for its missing argument, and optopt keeps the later one.
TEST(GetoptState, ErrorsSetOptoptAndOpterrSilences) {
  unsetenv("POSIXLY_CORRECT");
  Args args{"run", "-x", "-m"};
  kest::opterr = 0;
  Parsed run = parse(args, "m:");
  EXPECT_EQ(run.answers, (std::vector<Answer>{{'?', nullptr}, {'?', nullptr}, {-1, nullptr}}));
  EXPECT_EQ(kest::optopt, 'm');
  EXPECT_EQ(run.messages, "");
}

// The wording depends on POSIXLY_CORRECT: "invalid option" without it and "illegal option" with
// it. Setting the variable between two calls, with no restart, must leave the second message as
// "invalid".
TEST(GetoptState, MessageKindIsFixedWhenParsingStarts) {
  unsetenv("POSIXLY_CORRECT");
  Args args{"run", "-x", "-y"};
  // The restart is done by hand because parse() would run to the end and leave no moment at which
  // to change the environment.
  kest::optind = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kest::getopt(args.argc(), args.argv(), "t"), '?');
  setenv("POSIXLY_CORRECT", "1", 1);
  EXPECT_EQ(kest::getopt(args.argc(), args.argv(), "t"), '?');
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "run: invalid option -- x\nrun: invalid option -- y\n");
}

// The first run ends with skipped words and a permuted vector on record. Had any of that survived
// the restart, the second vector would be read from the wrong place or reordered.
TEST(GetoptState, OptindZeroRestartsOnANewVector) {
  unsetenv("POSIXLY_CORRECT");
  Args first{"run", "a", "-t"};
  Args second{"run", "-v", "b"};
  EXPECT_EQ(parse(first, "tv").answers, (std::vector<Answer>{{'t', nullptr}, {-1, nullptr}}));
  Parsed run = parse(second, "tv");
  EXPECT_EQ(run.answers, (std::vector<Answer>{{'v', nullptr}, {-1, nullptr}}));
  EXPECT_EQ(run.optind, 2);
}

// Receives the value of the quiet entry. It is shared by the tests and is not reset between them.
int flag_target = 0;

// verbose and version share the prefix "ver", so --ver is ambiguous while --verb is unique. An
// entry with a null flag answers its last field; quiet has a flag, so 7 is stored there and the
// answer is 0. The all-null entry ends the table. Order matters, because a test below expects
// quiet at index 4 and file at index 2.
const option long_table[] = {
    {"verbose", kest::no_argument, nullptr, 'v'},
    {"version", kest::no_argument, nullptr, 'V'},
    {"file", kest::required_argument, nullptr, 'f'},
    {"level", kest::optional_argument, nullptr, 'l'},
    {"quiet", kest::no_argument, &flag_target, 7},
    {nullptr, 0, nullptr, 0},
};

struct LongCase {
  const char *name;
  const char *optstring;
  std::initializer_list<const char *> args;
  // When nonzero, a single dash may introduce a long name as well.
  int long_only;
  std::vector<Answer> answers;
  const char *messages;
};

void PrintTo(const LongCase &c, std::ostream *os) { *os << c.name; }

// With long_only set, -xt matches no long name but x is a known letter, so it is read as two short
// options; -zz has neither and is unrecognized. "W;" makes -W verbose act as --verbose, and a word
// the table lacks, as in -Wother, comes back as the argument of W. Messages repeat the option in
// the form it was given: --, - or -W.
const LongCase long_cases[] = {
    {"ExactName", "t", {"run", "--verbose"}, 0, {{'v', nullptr}, {-1, nullptr}}, ""},
    {"UniquePrefix", "t", {"run", "--verb", "--fi", "x"}, 0,
     {{'v', nullptr}, {'f', "x"}, {-1, nullptr}}, ""},
    {"AmbiguousPrefix", "t", {"run", "--ver"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: option `--ver' is ambiguous\n"},
    {"ValueAfterEquals", "t", {"run", "--file=a.out", "--level=3", "--level"}, 0,
     {{'f', "a.out"}, {'l', "3"}, {'l', nullptr}, {-1, nullptr}}, ""},
    {"ValueNotAllowed", "t", {"run", "--verbose=1"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: option `--verbose' doesn't allow an argument\n"},
    {"RequiredValueMissing", "t", {"run", "--file"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: option `--file' requires an argument\n"},
    {"RequiredValueMissingWithColon", ":t", {"run", "--file"}, 0,
     {{':', nullptr}, {-1, nullptr}}, "run: option `--file' requires an argument\n"},
    {"Unrecognized", "t", {"run", "--nope=1"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: unrecognized option `--nope=1'\n"},
    {"FlagIsStoredAndZeroAnswered", "t", {"run", "--quiet"}, 0, {{0, nullptr}, {-1, nullptr}},
     ""},
    {"LongOnlySingleDash", "t", {"run", "-verbose", "-t"}, 1,
     {{'v', nullptr}, {'t', nullptr}, {-1, nullptr}}, ""},
    {"LongOnlyValueNotAllowed", "t", {"run", "-verbose=1"}, 1, {{'?', nullptr}, {-1, nullptr}},
     "run: option `-verbose' doesn't allow an argument\n"},
    {"LongOnlyUnknownFallsBackToShort", "tx", {"run", "-xt"}, 1,
     {{'x', nullptr}, {'t', nullptr}, {-1, nullptr}}, ""},
    {"LongOnlyUnrecognized", "t", {"run", "-zz"}, 1, {{'?', nullptr}, {-1, nullptr}},
     "run: unrecognized option `-zz'\n"},
    {"WordOption", "W;", {"run", "-W", "verbose", "-Wfile=x", "-Wother"}, 0,
     {{'v', nullptr}, {'f', "x"}, {'W', "other"}, {-1, nullptr}}, ""},
    {"WordOptionAmbiguous", "W;", {"run", "-W", "ver"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: option `-W ver' is ambiguous\n"},
    {"WordOptionValueNotAllowed", "W;", {"run", "-Wverbose=2"}, 0,
     {{'?', nullptr}, {-1, nullptr}}, "run: option `-W verbose' doesn't allow an argument\n"},
    {"WordOptionMissingName", "W;", {"run", "-W"}, 0, {{'?', nullptr}, {-1, nullptr}},
     "run: option requires an argument -- W\n"},
};

class LongOptions : public testing::TestWithParam<LongCase> {};

TEST_P(LongOptions, Answers) {
  const LongCase &c = GetParam();
  unsetenv("POSIXLY_CORRECT");
  Args args(c.args);
  // Only answers and messages are compared afterwards; the order of the vector and optind are left
  // to the short cases.
  Parsed run = parse(args, c.optstring, long_table, c.long_only);
  EXPECT_EQ(run.answers, c.answers);
  EXPECT_EQ(run.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Getopt, LongOptions, testing::ValuesIn(long_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls the parser directly because parse() passes null for the index.
TEST(LongOptionsState, FlagTargetAndIndexAreStored) {
  unsetenv("POSIXLY_CORRECT");
  Args args{"run", "--quiet", "--file", "x"};
  kest::optind = 0;
  // No entry has index -1, so the 4 expected later can only have been stored by the call.
  int index = -1;
  EXPECT_EQ(kest::_getopt_internal(args.argc(), args.argv(), "", long_table, &index, 0), 0);
  EXPECT_EQ(flag_target, 7);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(kest::_getopt_internal(args.argc(), args.argv(), "", long_table, &index, 0), 'f');
  EXPECT_EQ(index, 2);
  // The value x was taken as the argument of --file, so all four elements are used up.
  EXPECT_EQ(kest::optind, 4);
}

} // namespace
