// Option parsing.  Unless told otherwise the argument vector is permuted as
// it is scanned, so that every option ends up before every non-option.
#include "kest-getopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kest {

// Reset to null at the start of each call, so a caller has to read it before asking for the next
// option. When set, it points into the strings of argv.
char *optarg = nullptr;
// Index in argv of the element being scanned. It stays on a cluster such as "-ab" until the last
// letter is taken. Setting it to 0 makes the next call reinitialize the scan and start at 1.
int optind = 1;
// Zero silences the messages on stderr; the answers stay the same.
int opterr = 1;
// Receives the letter of a rejected short option, the val of a known long option whose argument
// was wrong, or 0 for an unrecognized long name.
int optopt = '?';

namespace {

// REQUIRE_ORDER stops with -1 at the first non-option, PERMUTE skips non-options and moves them
// back, and RETURN_IN_ORDER hands each one out as answer 1 with optarg set.
enum ordering_kind { REQUIRE_ORDER, PERMUTE, RETURN_IN_ORDER };

// Unread rest of the current element. Null or empty means the next call has to step to a new
// element.
char *nextchar = nullptr;
ordering_kind ordering = PERMUTE;
// Besides choosing the ordering, this selects the "illegal option" wording over "invalid option".
const char *posixly_correct = nullptr;
// The block of non-options skipped so far: [first_nonopt, last_nonopt).
int first_nonopt = 1;
int last_nonopt = 1;
// Forces setup on the first call even though optind starts at 1 rather than 0.
bool getopt_initialized = false;
char empty_text[] = "";

// The search ends before the terminator, so looking for '\0' answers null, unlike strchr.
const char *my_index(const char *string, int c) {
  for (; *string != '\0'; string++)
    if (*string == c)
      return string;
  return nullptr;
}

// Swaps the skipped non-options with the options that followed them.
void exchange(char **argv) {
  int bottom = first_nonopt;
  int middle = last_nonopt;
  int top = optind;
  // Each round swaps the shorter block into its final place, leaving two smaller adjacent blocks.
  // With a b -x at 1..3 (bottom 1, middle 3, top 4), the first swap gives -x b a, the second -x a
  // b, and bottom reaches middle.
  while (top > middle && middle > bottom) {
    if (top - middle > middle - bottom) {
      int len = middle - bottom;
      for (int i = 0; i < len; i++)
        std::swap(argv[bottom + i], argv[top - len + i]);
      top -= len;
    } else {
      int len = top - middle;
      for (int i = 0; i < len; i++)
        std::swap(argv[bottom + i], argv[middle + i]);
      bottom += len;
    }
  }
  // The block keeps its length and moves up by the number of options passed: [1, 3) with optind 4
  // becomes [2, 4).
  first_nonopt += optind - last_nonopt;
  last_nonopt = optind;
}

// A leading '-' or '+' in optstring outranks POSIXLY_CORRECT. The caller strips that character
// only after this has read it.
void initialize(const char *optstring) {
  first_nonopt = last_nonopt = optind;
  nextchar = nullptr;
  posixly_correct = std::getenv("POSIXLY_CORRECT");
  if (optstring[0] == '-')
    ordering = RETURN_IN_ORDER;
  else if (optstring[0] == '+')
    ordering = REQUIRE_ORDER;
  else
    ordering = posixly_correct != nullptr ? REQUIRE_ORDER : PERMUTE;
}

// A lone "-" counts as an operand, not as an option.
bool is_nonoption(const char *element) { return element[0] != '-' || element[1] == '\0'; }

// Moves the pending non-options after the options that followed them; with
// none pending the block starts afresh at optind.
void settle_nonoptions(char **argv) {
  // When the block ends exactly at optind, neither branch applies: it stays put and simply grows
  // as more non-options are skipped.
  if (first_nonopt != last_nonopt && last_nonopt != optind)
    exchange(argv);
  else if (first_nonopt == last_nonopt)
    first_nonopt = optind;
}

// Steps to the next option element.  Answers 0 when nextchar is ready,
// otherwise the answer of the call.
int advance(int argc, char **argv, bool long_options) {
  // The caller may have moved optind back between calls; the block must not reach beyond it, or
  // exchange would work on wrong bounds.
  if (last_nonopt > optind)
    last_nonopt = optind;
  if (first_nonopt > optind)
    first_nonopt = optind;
  if (ordering == PERMUTE) {
    settle_nonoptions(argv);
    while (optind < argc && is_nonoption(argv[optind]))
      optind++;
    last_nonopt = optind;
  }
  // "--" is moved in front of the pending non-options like an option, and everything after it
  // joins the block. For prog a -- b the vector becomes prog -- a b and optind ends at 2.
  if (optind < argc && std::strcmp(argv[optind], "--") == 0) {
    optind++;
    settle_nonoptions(argv);
    last_nonopt = optind = argc;
  }
  if (optind >= argc) {
    // Points optind back at the first skipped non-option, so that the caller finds the operands
    // from there on.
    if (first_nonopt != last_nonopt)
      optind = first_nonopt;
    return -1;
  }
  // Not reached under PERMUTE, whose loop above has already passed every non-option.
  if (is_nonoption(argv[optind])) {
    if (ordering == REQUIRE_ORDER)
      return -1;
    optarg = argv[optind++];
    return 1;
  }
  // Skips one dash, or two for "--name" when a long table is given. Without a table the second
  // dash is treated as a short letter. optind stays on the element for the parsers to advance.
  nextchar = argv[optind] + 1 + (long_options && argv[optind][1] == '-');
  return 0;
}

// What a long option is reported as: the texts around its name in messages.
struct long_context {
  const char *element; // the element that named the option
  bool via_w;          // named through "-W name"
};

// Finds name[0, length) in the table: an exact match, else a unique prefix.
const option *lookup_long(const option *longopts, const char *name, std::size_t length,
                          int &index, bool &ambiguous) {
  const option *found = nullptr;
  ambiguous = false;
  for (int i = 0; longopts[i].name != nullptr; i++) {
    const option &o = longopts[i];
    if (std::strncmp(o.name, name, length) != 0)
      continue;
    // An exact name wins even after several prefix matches: "ver" picks an entry "ver" although
    // "verbose" and "version" came first.
    if (std::strlen(o.name) == length) {
      index = i;
      ambiguous = false;
      return &o;
    }
    if (found == nullptr) {
      found = &o;
      index = i;
    } else {
      ambiguous = true;
    }
  }
  // With several prefix matches this is still the first of them, so callers have to test ambiguous
  // before using the result.
  return found;
}

// A leading ':' in optstring lets the caller tell a missing argument from an unknown option. Any
// '-' or '+' has been stripped by now.
int missing_argument_answer(const char *optstring) { return optstring[0] == ':' ? ':' : '?'; }

// The found option's argument and answer.
int finish_long(int argc, char **argv, const char *optstring, const option &found, int index,
                const char *nameend, const long_context &ctx, int *longind) {
  // Marks the element as used up, so the next call steps on. optind must already be past it,
  // because a separate argument is read from argv[optind].
  nextchar += std::strlen(nextchar);
  optarg = nullptr;
  if (*nameend == '=') {
    if (found.has_arg == no_argument) {
      if (opterr) {
        if (ctx.via_w)
          std::fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", argv[0],
                       found.name);
        else if (ctx.element[1] == '-')
          std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0],
                       found.name);
        else
          std::fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", argv[0],
                       ctx.element[0], found.name);
      }
      optopt = found.val;
      return '?';
    }
    // "--name=" yields an empty argument, not a missing one. An optional argument is taken only in
    // this "=" form; the next element is left alone.
    optarg = const_cast<char *>(nameend + 1);
  } else if (found.has_arg == required_argument) {
    if (optind >= argc) {
      if (opterr)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0], ctx.element);
      optopt = found.val;
      return missing_argument_answer(optstring);
    }
    optarg = argv[optind++];
  }
  if (longind != nullptr)
    *longind = index;
  // With a flag pointer the value is stored there and the call answers 0; otherwise val itself is
  // the answer.
  if (found.flag != nullptr) {
    *found.flag = found.val;
    return 0;
  }
  return found.val;
}

const char *name_end(const char *name) {
  while (*name != '\0' && *name != '=')
    name++;
  return name;
}

// nextchar holds an element's text after "--" (or "-" with long_only).
// Answers -2 to fall back to short options.
int parse_long(int argc, char **argv, const char *optstring, const option *longopts,
               int *longind, bool long_only) {
  // Kept for the messages, since optind moves on before they are finished.
  char *element = argv[optind];
  const char *nameend = name_end(nextchar);
  int index = -1;
  bool ambiguous = false;
  const option *found = lookup_long(longopts, nextchar, nameend - nextchar, index, ambiguous);
  if (ambiguous) {
    if (opterr)
      std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], element);
    nextchar += std::strlen(nextchar);
    optind++;
    optopt = 0;
    return '?';
  }
  if (found != nullptr) {
    optind++;
    return finish_long(argc, argv, optstring, *found, index, nameend, {element, false}, longind);
  }
  // With a single dash, an unknown name whose first letter is a short option falls back. Neither
  // optind nor nextchar has changed, so parse_short can start from the same letter.
  if (long_only && element[1] != '-' && my_index(optstring, *nextchar) != nullptr)
    return -2;
  if (opterr) {
    if (element[1] == '-')
      std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], nextchar);
    else
      std::fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], element[0], nextchar);
  }
  nextchar = empty_text;
  optind++;
  optopt = 0;
  return '?';
}

// "-W name": the text (already taken as optarg) names a long option.
int parse_w(int argc, char **argv, const char *optstring, const option *longopts,
            int *longind) {
  const char *text = optarg;
  const char *nameend = name_end(text);
  nextchar = optarg;
  int index = -1;
  bool ambiguous = false;
  const option *found = longopts == nullptr
                            ? nullptr
                            : lookup_long(longopts, text, nameend - text, index, ambiguous);
  if (ambiguous) {
    if (opterr)
      std::fprintf(stderr, "%s: option `-W %s' is ambiguous\n", argv[0], text);
    nextchar += std::strlen(nextchar);
    optarg = nullptr;
    return '?';
  }
  // take_required has just stepped past the element that held the name, hence optind - 1.
  if (found != nullptr)
    return finish_long(argc, argv, optstring, *found, index, nameend,
                       {argv[optind - 1], true}, longind);
  // An unknown name is no error here: the answer is 'W' and optarg still holds the text for the
  // caller.
  nextchar = nullptr;
  return 'W';
}

// The argument of a short option that requires one: the rest of the element,
// else the next element.  False when there is none.
bool take_required(int argc, char **argv, const char *optstring, char c, int &answer) {
  // In "-ofile" optind is still on this element and has to be moved. In "-o file" parse_short has
  // moved it already, so argv[optind] is the argument.
  if (*nextchar != '\0') {
    optarg = nextchar;
    optind++;
  } else if (optind == argc) {
    if (opterr)
      std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
    optopt = static_cast<unsigned char>(c);
    answer = missing_argument_answer(optstring);
    nextchar = nullptr;
    return false;
  } else {
    optarg = argv[optind++];
  }
  nextchar = nullptr;
  return true;
}

int parse_short(int argc, char **argv, const char *optstring, const option *longopts,
                int *longind) {
  char c = *nextchar++;
  const char *letter = my_index(optstring, c);
  // The last letter of a cluster releases the element: in "-ab", 'a' leaves optind alone and 'b'
  // advances it.
  if (*nextchar == '\0')
    optind++;
  // ':' is punctuation in optstring, so it is rejected as a letter even though the search finds
  // it.
  if (letter == nullptr || c == ':') {
    if (opterr) {
      if (posixly_correct != nullptr)
        std::fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
      else
        std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    }
    optopt = static_cast<unsigned char>(c);
    return '?';
  }
  // Going through unsigned char keeps letters above 127 from turning into negative answers such as
  // -1.
  int answer = static_cast<unsigned char>(c);
  if (letter[0] == 'W' && letter[1] == ';') {
    if (!take_required(argc, argv, optstring, c, answer))
      return answer;
    return parse_w(argc, argv, optstring, longopts, longind);
  }
  if (letter[1] != ':')
    return answer;
  // Two colons mean an optional argument, taken only from the same element: "-ofile" has one, "-o
  // file" does not.
  if (letter[2] == ':') {
    if (*nextchar != '\0') {
      optarg = nextchar;
      optind++;
    }
    nextchar = nullptr;
    return answer;
  }
  // The result can be ignored, because on failure answer already holds '?' or ':'.
  take_required(argc, argv, optstring, c, answer);
  return answer;
}

// With long_only, "-v" remains a short option when 'v' is in optstring; longer elements and
// unknown letters are tried as long names first.
bool starts_long(char **argv, const char *optstring, const option *longopts, bool long_only) {
  if (longopts == nullptr)
    return false;
  const char *element = argv[optind];
  return element[1] == '-' ||
         (long_only && (element[2] != '\0' || my_index(optstring, element[1]) == nullptr));
}

} // namespace

int _getopt_internal(int argc, char **argv, const char *optstring, const option *longopts,
                     int *longind, int long_only) {
  optarg = nullptr;
  if (optind == 0 || !getopt_initialized) {
    if (optind == 0)
      optind = 1;
    initialize(optstring);
    getopt_initialized = true;
  }
  if (optstring[0] == '-' || optstring[0] == '+')
    optstring++;

  // In the middle of a cluster this is skipped, and the next letter goes straight to parse_short.
  if (nextchar == nullptr || *nextchar == '\0') {
    int answer = advance(argc, argv, longopts != nullptr);
    if (answer != 0)
      return answer;
    if (starts_long(argv, optstring, longopts, long_only != 0)) {
      answer = parse_long(argc, argv, optstring, longopts, longind, long_only != 0);
      if (answer != -2)
        return answer;
    }
  }
  return parse_short(argc, argv, optstring, longopts, longind);
}

int getopt(int argc, char **argv, const char *optstring) {
  return _getopt_internal(argc, argv, optstring, nullptr, nullptr, 0);
}

} // namespace kest
