// Argument vectors: splitting a text with shell-like quoting, copying,
// writing back as text and expanding response files.
#include "libkest.h"
#include "safe-ctype.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kest {

namespace {

char *copy_string(const char *string) {
  std::size_t length = std::strlen(string) + 1;
  auto *copy = static_cast<char *>(std::malloc(length));
  return copy != nullptr ? static_cast<char *>(std::memcpy(copy, string, length)) : nullptr;
}

// Quoting state, carried from one argument to the next.
struct quoting {
  bool backslash = false;
  bool single_quote = false;
  bool double_quote = false;

  bool any() const { return backslash || single_quote || double_quote; }

  // Handles one input character; answers whether it is copied.
  bool copies(char c) {
    if (backslash) {
      backslash = false;
      return true;
    }
    if (c == '\\') {
      backslash = true;
      return false;
    }
    if (single_quote) {
      // One assignment both clears the flag at the closing quote and drops that quote: 'a b'c
      // becomes "a bc".
      single_quote = c != '\'';
      return single_quote;
    }
    if (double_quote) {
      double_quote = c != '"';
      return double_quote;
    }
    if (c == '\'' || c == '"') {
      (c == '\'' ? single_quote : double_quote) = true;
      return false;
    }
    return true;
  }
};

// Scans one argument into scratch; answers the input after it.
const char *scan_argument(const char *input, char *scratch, quoting &q) {
  // No bounds check on scratch is needed, because each input character stores at most one and
  // buildargv makes the buffer as long as the whole input.
  for (; *input != '\0'; input++) {
    if (ISSPACE(*input) && !q.any())
      break;
    if (q.copies(*input))
      *scratch++ = *input;
  }
  *scratch = '\0';
  return input;
}

// Room for one more argument and the terminating null.
bool make_room(char **&vector, std::size_t count, std::size_t &capacity) {
  // The 1 taken off keeps a slot for the null: with 8 slots the vector grows to 16 when count
  // reaches 7. If realloc fails, the old block and vector are untouched, so split can still free
  // them.
  if (vector != nullptr && count < capacity - 1)
    return true;
  std::size_t grown = vector == nullptr ? 8 : capacity * 2;
  auto *bigger = static_cast<char **>(std::realloc(vector, grown * sizeof(char *)));
  if (bigger == nullptr)
    return false;
  vector = bigger;
  capacity = grown;
  return true;
}

char **split(const char *input, char *scratch) {
  char **vector = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  quoting q;
  // The body runs at least once, so an empty text yields one empty argument rather than an empty
  // vector.
  do {
    while (ISBLANK(*input))
      input++;
    if (!make_room(vector, count, capacity)) {
      freeargv(vector);
      return nullptr;
    }
    vector[count] = nullptr;
    input = scan_argument(input, scratch, q);
    vector[count] = copy_string(scratch);
    if (vector[count] == nullptr) {
      freeargv(vector);
      return nullptr;
    }
    // Keeps the vector terminated after each argument, so freeargv can run from either failure
    // exit.
    vector[++count] = nullptr;
    while (ISSPACE(*input))
      input++;
  } while (*input != '\0');
  return vector;
}

std::size_t count_args(char *const *vector) {
  std::size_t count = 0;
  while (vector[count] != nullptr)
    count++;
  return count;
}

bool needs_backslash(char c) { return ISSPACE(c) || c == '\\' || c == '\'' || c == '"'; }

} // namespace

char **buildargv(const char *input) {
  if (input == nullptr)
    return nullptr;
  auto *scratch = static_cast<char *>(std::malloc(std::strlen(input) + 1));
  if (scratch == nullptr)
    return nullptr;
  char **vector = split(input, scratch);
  std::free(scratch);
  return vector;
}

// Needs a null-terminated vector whose array and strings came from malloc; a null vector is
// accepted.
void freeargv(char **vector) {
  if (vector == nullptr)
    return;
  for (char **arg = vector; *arg != nullptr; arg++)
    std::free(*arg);
  std::free(vector);
}

char **dupargv(char *const *vector) {
  if (vector == nullptr)
    return nullptr;
  std::size_t count = count_args(vector);
  auto *copy = static_cast<char **>(std::malloc((count + 1) * sizeof(char *)));
  if (copy == nullptr)
    return nullptr;
  for (std::size_t i = 0; i <= count; i++) {
    // Clearing the slot first keeps a partial copy terminated for freeargv. The round with i equal
    // to count only writes the final null.
    copy[i] = nullptr;
    if (i < count && (copy[i] = copy_string(vector[i])) == nullptr) {
      freeargv(copy);
      return nullptr;
    }
  }
  return copy;
}

int writeargv(char *const *vector, std::FILE *file) {
  if (file == nullptr)
    return 1;
  for (; vector != nullptr && *vector != nullptr; vector++) {
    for (const char *c = *vector; *c != '\0'; c++) {
      if (needs_backslash(*c) && std::fputc('\\', file) == EOF)
        return 1;
      if (std::fputc(*c, file) == EOF)
        return 1;
    }
    if (std::fputc('\n', file) == EOF)
      return 1;
  }
  return 0;
}

namespace {

// A response file that names itself would expand for ever.
constexpr int max_expansions = 2000;

[[noreturn]] void out_of_memory() {
  std::fputs("\nout of memory\n", stderr);
  xexit(1);
}

bool is_directory(std::FILE *file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole file as a NUL-terminated heap text, or null when it cannot be
// opened, sized or read.  A directory opens and seeks but has no size to
// trust.
char *read_response_file(const char *path) {
  std::FILE *file = std::fopen(path, "r");
  if (file == nullptr)
    return nullptr;
  if (is_directory(file)) {
    std::fclose(file);
    return nullptr;
  }
  char *text = nullptr;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) >= 0 &&
      std::fseek(file, 0, SEEK_SET) == 0) {
    text = static_cast<char *>(xmalloc(static_cast<std::size_t>(size) + 1));
    std::size_t length = std::fread(text, 1, static_cast<std::size_t>(size), file);
    if (length != static_cast<std::size_t>(size) && std::ferror(file)) {
      std::free(text);
      text = nullptr;
    } else {
      text[length] = '\0';
    }
  }
  std::fclose(file);
  return text;
}

// Puts the response arguments in place of element i of the vector (which
// is the function's own copy).
void splice(int *argcp, char ***argvp, int i, char **response) {
  // An empty file arrives as one empty argument: count is then 0, the element vanishes and *argcp
  // drops by one.
  std::size_t count = 0;
  while (response[count] != nullptr && response[count][0] != '\0')
    count++;
  std::size_t argc = static_cast<std::size_t>(*argcp);
  std::size_t at = static_cast<std::size_t>(i);
  char **vector = *argvp;
  std::free(vector[at]);
  vector = static_cast<char **>(xrealloc(vector, (argc + count + 1) * sizeof(char *)));
  // The length argc - at takes in the closing null. With argc 3, at 1 and two new arguments,
  // elements 2 and 3 move to 3 and 4, and argc becomes 4.
  std::memmove(vector + at + count, vector + at + 1, (argc - at) * sizeof(char *));
  std::memcpy(vector + at, response, count * sizeof(char *));
  for (char **unused = response + count; *unused != nullptr; unused++)
    std::free(*unused);
  std::free(response);
  *argvp = vector;
  *argcp += static_cast<int>(count) - 1;
}

} // namespace

void expandargv(int *argcp, char ***argvp) {
  char **callers = *argvp;
  int expansions = 0;
  // Starts at 1 to leave the program name alone. After an expansion i stays put, so a response
  // argument that begins with '@' is expanded in turn; a file that cannot be read leaves its
  // argument as written.
  for (int i = 1; i < *argcp && expansions < max_expansions;) {
    const char *arg = (*argvp)[i];
    char *text = arg[0] == '@' ? read_response_file(arg + 1) : nullptr;
    if (text == nullptr) {
      i++;
      continue;
    }
    char **response = buildargv(text);
    std::free(text);
    if (response == nullptr)
      out_of_memory();
    // Only the first expansion copies the vector, so the caller's own array and strings are
    // neither changed nor freed.
    if (*argvp == callers && (*argvp = dupargv(callers)) == nullptr)
      out_of_memory();
    splice(argcp, argvp, i, response);
    expansions++;
  }
}

} // namespace kest
