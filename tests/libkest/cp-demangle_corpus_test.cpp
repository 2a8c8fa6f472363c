// The demangler against llvm-cxxfilt-19 on 20,000 names drawn from the
// dynamic symbols of real C++ libraries (demangle/draw_corpus.py), through
// obx_demangle with and without parameter lists.  The two print some things
// differently; only the differences listed here are allowed, and a name only
// LLVM reads passes only when the parse stopped at a construct of the list of
// things this demangler does not read.
#include <gtest/gtest.h>

#include "cp-demangle.h"
#include "obx.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace kest;

// Runs a shell command and returns its output lines without their newlines. If the pipe can't be
// opened the list is empty, which the callers' count checks then report.
std::vector<std::string> output_lines(const std::string &command) {
  std::vector<std::string> lines;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return lines;
  std::string line;
  // An int holds EOF apart from every byte value, which a char could not do.
  int c;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  pclose(pipe);
  return lines;
}

// The static list is unpacked on the first call and shared by all tests in the process, so the
// returned reference stays valid.
const std::vector<std::string> &corpus() {
  static const std::vector<std::string> names =
      output_lines(std::string("gzip -dc ") + TEST_SOURCE_DIR + "/libkest/demangle/corpus.txt.gz");
  return names;
}

// Gives one output line for each name, in the same order. The names go through a file because
// popen connects one direction only, and the process id in its name keeps test processes running
// at the same time apart.
std::vector<std::string> llvm_demangled(const std::vector<std::string> &names, bool params) {
  std::filesystem::path list =
      std::filesystem::temp_directory_path() / ("demangle_corpus_" + std::to_string(getpid()) + ".txt");
  {
    // The enclosing block closes the stream, which flushes the names to the file before the
    // command reads it.
    std::ofstream out(list);
    for (const std::string &name : names)
      out << name << '\n';
  }
  std::vector<std::string> lines =
      output_lines(std::string("llvm-cxxfilt-19 ") + (params ? "" : "-p ") + "< " + list.string());
  std::filesystem::remove(list);
  return lines;
}

// Where the parse of the name (without its version suffix) stopped, and
// whether its tree holds an expression.
struct parse_outcome {
  std::size_t stop;
  bool has_expression;
};

// Parses again with caller-owned arrays, since obx_demangle doesn't tell where it stopped. The
// returned tree is ignored: the stop is wanted above all when the parse fails.
parse_outcome parse(const std::string &versioned, int options) {
  std::string name = versioned.substr(0, versioned.find('@'));
  std::vector<demangle_component> comps(2 * name.size());
  std::vector<demangle_component *> subs(name.size());
  d_info di;
  cplus_demangle_init_info(name.c_str(), options, name.size(), &di);
  di.comps = comps.data();
  di.subs = subs.data();
  cplus_demangle_mangled_name(&di, 1);
  parse_outcome outcome{static_cast<std::size_t>(di.n - di.s), false};
  // Looks through the components used so far instead of walking a tree, so it also works when the
  // parse gave no tree.
  for (int i = 0; i < di.next_comp; ++i) {
    demangle_component_type t = comps[static_cast<std::size_t>(i)].type;
    outcome.has_expression |= t == DEMANGLE_COMPONENT_UNARY || t == DEMANGLE_COMPONENT_BINARY ||
                              t == DEMANGLE_COMPONENT_TRINARY;
  }
  return outcome;
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  // The search resumes behind the inserted text, so the loop ends even if `to` contains `from`.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The ways the two print the same thing, applied to both texts.
std::string normalised(std::string text, bool expression) {
  // The lookahead leaves the second bracket unconsumed, so it can begin the next match and a run
  // such as "> > >" closes up fully.
  static const std::regex blanks_between_closings(">\\s+(?=>)");
  static const std::regex ampersands("&+");
  text = std::regex_replace(text, blanks_between_closings, ">");
  text = replace_all(text, "< <", "<<");
  text = replace_all(text, "* (", "*(");
  // Any run of ampersands becomes one, so "&" and "&&" compare as equal here.
  text = std::regex_replace(text, ampersands, "&");
  text = replace_all(text, " const const", " const");
  // Inside expressions the two place parentheses and blanks differently: "(1) + (1)" and "1 + 1"
  // both become "1+1".
  if (expression) {
    std::string bare;
    for (char c : text)
      if (c != '(' && c != ')' && c != ' ')
        bare.push_back(c);
    text = bare;
  }
  return text;
}

bool starts_at(const std::string &s, std::size_t at, const char *text) {
  // The bound is checked first because compare throws when the position lies beyond the end.
  return at <= s.size() && s.compare(at, std::strlen(text), text) == 0;
}

// Tells whether `text` occupies the characters just before `at`. Testing the length first keeps at
// - len from wrapping below zero.
bool ends_at(const std::string &s, std::size_t at, const char *text) {
  std::size_t len = std::strlen(text);
  return at >= len && s.compare(at - len, len, text) == 0;
}

// An 'L' source name (with optional discriminator) that ends at the stop.
bool local_name_ends_at(const std::string &s, std::size_t stop) {
  // Tries each 'L' backwards from the stop. In "_ZL3fooI" the 'L' is at 2, the name begins at 4
  // and 4 + 3 = 7 is the stop, where the 'I' stands. The k > 0 test keeps k - 1 from wrapping.
  for (std::size_t k = s.rfind('L', stop); k != std::string::npos && k > 0; k = s.rfind('L', k - 1)) {
    std::size_t digits = k + 1;
    long len = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
      len = len * 10 + (s[digits++] - '0');
    if (digits > k + 1 && digits + static_cast<std::size_t>(len) == stop)
      return true;
    // Bounds the backward search, so a candidate this far from the stop is the last one tried.
    if (stop - k > 200)
      break;
  }
  return false;
}

// Tells whether an expression this demangler knows could begin here: a literal, a template
// parameter, "sr", "cv" or an operator in the table, which ends at a null code. The end of the
// name counts as no.
bool is_expression_code(const std::string &s, std::size_t at) {
  if (at >= s.size())
    return false;
  if (s[at] == 'L' || s[at] == 'T' || starts_at(s, at, "sr") || starts_at(s, at, "cv"))
    return true;
  for (const demangle_operator_info *op = cplus_demangle_operators; op->code != nullptr; ++op)
    if (starts_at(s, at, op->code))
      return true;
  return false;
}

// The construct outside this demangler's grammar at (or just before) the
// stop of a parse, or null.
const char *refused_construct(const std::string &versioned, std::size_t n) {
  std::string s = versioned.substr(0, versioned.find('@'));
  if (starts_at(s, n, "J"))
    return "J argument pack";
  if (starts_at(s, n, "Dp"))
    return "Dp pack expansion";
  if (starts_at(s, n, "Ul") || starts_at(s, n, "Ut"))
    return "Ul/Ut closure or unnamed type";
  if (starts_at(s, n, "B"))
    return "B ABI tag";
  if (starts_at(s, n, "C4") || starts_at(s, n, "C5") || starts_at(s, n, "D4") || starts_at(s, n, "D5"))
    return "C4/C5/D4/D5";
  // The specific D codes are tested above, so they keep their own labels. D0, D1 and D2 are
  // destructors that the demangler reads, and are left out.
  if (starts_at(s, n, "D") && n + 1 < s.size() && std::strchr("012", s[n + 1]) == nullptr)
    return "D type code";
  // The parse may stop on the code or just after consuming it, so both sides of the stop are
  // checked.
  for (const char *code : {"Tn", "Ty", "Tk", "Tt"})
    if (starts_at(s, n, code) || ends_at(s, n, code))
      return "Tn/Ty/Tk/Tt template parameter declaration";
  if (ends_at(s, n, "TW") || ends_at(s, n, "TH"))
    return "TW/TH thread-local wrapper";
  if (starts_at(s, n, "M"))
    return "M closure prefix";
  // Steps back over the qualifiers r, V and K to find the 'N' that opens a nested name. In
  // "_ZNKR1A1fEv" the stop is the 'R' at 4, 'K' is skipped, and the 'N' at 2 confirms it.
  if (n < s.size() && (s[n] == 'R' || s[n] == 'O')) {
    std::size_t k = n;
    while (k > 0 && std::strchr("rVK", s[k - 1]) != nullptr)
      --k;
    if (k > 0 && s[k - 1] == 'N')
      return "ref-qualifier";
  }
  if (starts_at(s, n, "I") && local_name_ends_at(s, n))
    return "L name with template arguments";
  // Finds the last 'X', which opens an expression argument, before the stop. At stop 0 there is
  // nothing before it, and n - 1 would wrap.
  std::size_t x = n == 0 ? std::string::npos : s.rfind('X', n - 1);
  if (x != std::string::npos) {
    // Tested ahead of the general case because is_expression_code accepts "sr", so a stop right on
    // one would go unnamed below.
    std::size_t sr = s.rfind("sr", n);
    if (sr != std::string::npos && sr > x)
      return "newer sr form";
    if (!is_expression_code(s, n))
      return "newer expression form";
  }
  if (starts_at(s, n, "."))
    return "'.' suffix";
  if (starts_at(s, n, "__") || (n > 0 && starts_at(s, n - 1, "__")))
    return "\"__\" discriminator";
  // A null result makes compare_with_llvm count the refusal as a difference, which fails the test.
  return nullptr;
}

// Counts the names that agree and sorts the rest. Only `differences` fails a test directly;
// `refused` and `only_here` are printed for information.
struct comparison {
  int same = 0;
  std::map<std::string, int> refused;
  std::vector<std::string> only_here; // LLVM refuses, this one demangles
  std::vector<std::string> differences;
};

// Demangles each corpus name with both demanglers, normalises both texts and files the outcome.
// Our own parse supplies the stop and whether the expression rules apply, and those rules are then
// used on both sides.
comparison compare_with_llvm(bool params) {
  const std::vector<std::string> &names = corpus();
  std::vector<std::string> theirs = llvm_demangled(names, params);
  comparison result;
  // Line i must answer name i, so with a different number of lines no pair can be compared.
  if (theirs.size() != names.size()) {
    result.differences.push_back("llvm-cxxfilt-19 gave " + std::to_string(theirs.size()) + " lines");
    return result;
  }
  int options = zyx_v3_demangling | (params ? DEMANGLE_PARAMS : 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string &name = names[i];
    char *demangled = obxlib::obx_demangle(nullptr, name.c_str(), options);
    // A refused name stands for itself, as llvm-cxxfilt prints names it can't read unchanged. A
    // name that both refuse therefore counts as the same.
    std::string ours = demangled != nullptr ? demangled : name;
    std::free(demangled);
    parse_outcome outcome = parse(name, options);
    std::string llvm = theirs[i];
    // Without parameters only the name is read, and a B tag after it is not.
    std::string plain = name.substr(0, name.find('@'));
    if (!params && outcome.stop < plain.size() && plain[outcome.stop] == 'B') {
      static const std::regex abi_tag("\\[abi:[^\\]]*\\]");
      // For "_Z1fB5cxx11v" LLVM gives "f[abi:cxx11]" where ours gives "f"; removing the tag makes
      // the two agree.
      llvm = std::regex_replace(llvm, abi_tag, "");
    }
    if (normalised(ours, outcome.has_expression) == normalised(llvm, outcome.has_expression)) {
      ++result.same;
    } else if (demangled == nullptr) {
      if (const char *construct = refused_construct(name, outcome.stop))
        ++result.refused[construct];
      else
        result.differences.push_back(name + "\n  refused at " + std::to_string(outcome.stop) + "\n  llvm: " + llvm);
    } else if (llvm == name) {
      result.only_here.push_back(name + "\n  ours: " + ours);
    } else {
      result.differences.push_back(name + "\n  ours: " + ours + "\n  llvm: " + llvm);
    }
  }
  return result;
}

void report(const comparison &result) {
  std::printf("same text: %d\n", result.same);
  for (const auto &[construct, count] : result.refused)
    std::printf("refused, %s: %d\n", construct.c_str(), count);
  for (const std::string &name : result.only_here)
    std::printf("only this demangler reads: %s\n", name.c_str());
  // At most 20 differences are printed in full; the test's own message gives the total.
  for (std::size_t i = 0; i < result.differences.size() && i < 20; ++i)
    std::printf("DIFFERENCE: %s\n", result.differences[i].c_str());
}

TEST(DemangleCorpus, HoldsTwentyThousandNames) { EXPECT_EQ(corpus().size(), 20000u); }

TEST(DemangleCorpus, MatchesLlvmWithParameters) {
  comparison result = compare_with_llvm(true);
  report(result);
  EXPECT_TRUE(result.differences.empty()) << result.differences.size() << " differences";
  // Allowed refusals don't fail the test, so this bound keeps them from growing unnoticed. It also
  // fails on an empty corpus, where the difference list would be empty too.
  EXPECT_GT(result.same, 18000);
}

TEST(DemangleCorpus, MatchesLlvmWithoutParameters) {
  comparison result = compare_with_llvm(false);
  report(result);
  EXPECT_TRUE(result.differences.empty()) << result.differences.size() << " differences";
  EXPECT_GT(result.same, 18000);
}

} // namespace
