// Argument vectors: splitting with quotes, copying, writing back and
// expanding response files.
#include <gtest/gtest.h>

#include "libkest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kest;
using Words = std::vector<std::string>;

// Copies the strings up to the null entry, so the result stays valid after the vector is freed.
// The vector itself must not be null, since the loop reads its first entry at once.
Words words_of(char *const *vector) {
  Words out;
  for (; *vector != nullptr; vector++)
    out.emplace_back(*vector);
  return out;
}

// The words are copied out before freeargv releases the strings they came from.
Words split(const char *input) {
  char **vector = buildargv(input);
  Words out = words_of(vector);
  freeargv(vector);
  return out;
}

struct SplitCase {
  const char *input;
  Words expected;
};

TEST(Buildargv, SplitsWithQuotesAndBackslashes) {
  // Blank input still gives one empty word, and a leading newline gives an empty first word where
  // a leading tab or space gives none. A lone backslash at the end is dropped, and an open quote
  // runs to the end of the input.
  const SplitCase cases[] = {
      {"a \"b c\" 'd e' f\\ g", {"a", "b c", "d e", "f g"}},
      {"\"it's\"", {"it's"}},
      {"'say \"hi\"'", {"say \"hi\""}},
      {"a\\", {"a"}},
      {"", {""}},
      {" \t ", {""}},
      {"\na", {"", "a"}},
      {"a  b\t c\n", {"a", "b", "c"}},
      {"\t a", {"a"}},
      {"a\"b c\"d", {"ab cd"}},
      {"'a\\'b'", {"a'b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"'open quote", {"open quote"}},
      {"a\\\nb", {"a\nb"}},
      {"''", {""}},
      {"x '' y", {"x", "", "y"}},
  };
  for (const SplitCase &c : cases)
    EXPECT_EQ(split(c.input), c.expected) << '"' << c.input << '"';
}

TEST(Buildargv, NullGivesNull) { EXPECT_EQ(buildargv(nullptr), nullptr); }

TEST(Buildargv, GrowsPastEightAndSixteenArguments) {
  // The counts lie just below, at and just above 8 and 16. Each word is followed by a space, so
  // the last blank must not add an empty word.
  for (int count : {7, 8, 9, 15, 16, 17, 100}) {
    std::string text;
    Words expected;
    for (int i = 0; i < count; i++) {
      expected.emplace_back("w");
      expected.back() += std::to_string(i); // appended, as with at() below
      text += expected.back() + " ";
    }
    EXPECT_EQ(split(text.c_str()), expected) << count;
  }
}

TEST(Dupargv, CopiesEveryString) {
  char **vector = buildargv("one two three");
  char **copy = dupargv(vector);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(words_of(copy), (Words{"one", "two", "three"}));
  // On char pointers EXPECT_NE compares addresses, not text: the copy must own its strings, or the
  // two freeargv calls below would free them twice.
  for (int i = 0; i < 3; i++)
    EXPECT_NE(copy[i], vector[i]);
  freeargv(vector);
  freeargv(copy);
  EXPECT_EQ(dupargv(nullptr), nullptr);
  freeargv(nullptr);
}

// Returns the text writeargv produces for the words. The pointer vector borrows from `words`, and
// the null pushed last ends it.
std::string written(const Words &words) {
  std::vector<char *> vector;
  for (const std::string &w : words)
    vector.push_back(const_cast<char *>(w.c_str()));
  vector.push_back(nullptr);
  std::FILE *file = std::tmpfile();
  EXPECT_EQ(writeargv(vector.data(), file), 0);
  // Writing leaves the position at the end of the file, so reading has to start over from the
  // front.
  std::rewind(file);
  std::string out;
  for (int c; (c = std::fgetc(file)) != EOF;)
    out += static_cast<char>(c);
  std::fclose(file);
  return out;
}

TEST(Writeargv, EscapesSpacesQuotesAndBackslashes) {
  EXPECT_EQ(written({"a b"}), "a\\ b\n");
  EXPECT_EQ(written({"it's", "x\"y", "back\\slash", "tab\tnl\n"}),
            "it\\'s\nx\\\"y\nback\\\\slash\ntab\\\tnl\\\n\n");
  EXPECT_EQ(written({}), "");
}

TEST(Writeargv, WhatItWritesSplitsBackIntoTheSameVector) {
  Words words{"plain", "two words", "'quoted'", "\"dq\"", "back\\", "a\tb\vc\fd\re"};
  EXPECT_EQ(split(written(words).c_str()), words);
}

TEST(Writeargv, FailsWithoutFileOrWhenWritingFails) {
  char *vector[] = {const_cast<char *>("a"), nullptr};
  EXPECT_EQ(writeargv(vector, nullptr), 1);
  // A stream opened for reading refuses writes, which makes writeargv meet a write error on a
  // valid FILE.
  std::FILE *read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(writeargv(vector, read_only), 1);
  std::fclose(read_only);
}

// After expand(), argv points either at callers' own array or at a vector that expandargv
// allocated. Just the second kind may go to freeargv, so comparing with callers.data() is the
// ownership test.
class Expandargv : public testing::Test {
protected:
  std::filesystem::path dir;
  std::vector<std::string> storage;
  std::vector<char *> callers;
  int argc = 0;
  char **argv = nullptr;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name must be a writable array.
    char name[] = "/tmp/kest-argv-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    if (argv != callers.data())
      freeargv(argv);
    std::filesystem::remove_all(dir);
  }
  // The response-file argument naming `leaf` in the directory, built by
  // appending: g++ 12 at -O3 takes "@" + string for an overlapping copy.
  std::string at(const std::string &leaf) const {
    std::string argument = "@";
    argument += (dir / leaf).string();
    return argument;
  }
  std::string file(const std::string &name, const std::string &contents) {
    // The temporary stream closes at the end of the statement, so the contents are on file before
    // the name is returned.
    std::ofstream(dir / name) << contents;
    return at(name);
  }
  Words expand(const Words &args) {
    // An earlier result is released first, because refilling callers would change the pointer that
    // the ownership test compares with. The strings live in storage, which must not change while
    // argv is in use.
    if (argv != callers.data())
      freeargv(argv);
    storage = args;
    callers.clear();
    for (std::string &s : storage)
      callers.push_back(s.data());
    callers.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = callers.data();
    expandargv(&argc, &argv);
    EXPECT_EQ(argv[argc], nullptr);
    return Words(argv, argv + argc);
  }
};

TEST_F(Expandargv, ResponseFileArgumentsTakeItsPlace) {
  std::string resp = file("resp", "x 'y z'\n");
  EXPECT_EQ(expand({"prog", resp, "tail"}), (Words{"prog", "x", "y z", "tail"}));
  EXPECT_EQ(argc, 4);
}

TEST_F(Expandargv, CallersVectorIsLeftAlone) {
  std::string resp = file("resp", "x");
  expand({"prog", resp});
  EXPECT_NE(argv, callers.data());
  EXPECT_EQ(callers[1], storage[1].data());
  EXPECT_EQ(callers[2], nullptr);
}

TEST_F(Expandargv, ResponseFilesMayNameFurtherOnes) {
  std::string inner = file("inner", "b c");
  // The outer file expands to the inner argument and "a"; the inner one is then expanded where it
  // stands, giving b, c, a.
  std::string outer = file("outer", inner + " a");
  EXPECT_EQ(expand({"prog", outer, "d"}), (Words{"prog", "b", "c", "a", "d"}));
}

TEST_F(Expandargv, UnreadableArgumentsStay) {
  std::string missing = at("missing");
  std::string directory = at("");
  std::string first = file("first", "x");
  // The first argument names a readable file and still stays, because position 0 is not expanded.
  // With nothing replaced, argv remains the caller's array.
  EXPECT_EQ(expand({first, missing, "@", directory}), (Words{first, missing, "@", directory}));
  EXPECT_EQ(argv, callers.data());
}

TEST_F(Expandargv, EmptyFileRemovesTheArgumentAndEmptyWordEndsTheList) {
  std::string empty = file("empty", "");
  // This splits into "a", "" and "b". The empty word ends the inserted list, so "b" is lost, while
  // "z" from the command line still follows.
  std::string cut = file("cut", "a '' b");
  EXPECT_EQ(expand({"prog", empty, cut, "z"}), (Words{"prog", "a", "z"}));
}

TEST_F(Expandargv, SelfNamingFileStopsAfterTwoThousandExpansions) {
  std::string self = at("self");
  std::ofstream(dir / "self") << self;
  EXPECT_EQ(expand({"prog", self, "after"}), (Words{"prog", self, "after"}));

  // Each expansion leaves one more "a" in front of the file's own argument: "prog", 2000 times "a"
  // and the unexpanded argument make 2002 entries.
  std::ofstream(dir / "self") << "a " << self;
  Words result = expand({"prog", self});
  ASSERT_EQ(result.size(), 2002u);
  EXPECT_EQ(result[1], "a");
  EXPECT_EQ(result[2000], "a");
  EXPECT_EQ(result[2001], self);
}

} // namespace
