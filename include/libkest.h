// The support library's small services: allocation that ends the program
// when memory runs out, string and path helpers, argument vectors and shell
// wildcard matching.  Option parsing lives in kest-getopt.h, the arena in
// objalloc.h, the hash table in hashtab.h, character classes in safe-ctype.h.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kest {

// Checked allocation: never answers null; a failure prints the size asked
// for and exits with status 1.
void *xmalloc(std::size_t size);
void *xcalloc(std::size_t count, std::size_t size);
void *xrealloc(void *block, std::size_t size);
char *xstrdup(const char *string);
void xmalloc_set_program_name(const char *text);
[[noreturn]] void xmalloc_failed(std::size_t size);

// Runs the cleanup hook, when one is set, then ends the process.
extern void (*_xexit_cleanup)();
[[noreturn]] void xexit(int code);

// The host's error text, or "undocumented error #N" in a static buffer.
const char *xstrerror(int errnum);

// The last component of a path ("/" and "\\" separate; a drive prefix such
// as "c:" is skipped first).
const char *lbasename(const char *path);

// Removes path only when it is a regular file or a symbolic link; answers
// the removal's result, or 1 without removing anything.
int unlink_if_ordinary(const char *path);

// Kept for callers that initialise the digit table; it is constant.
void hex_init();

// Argument vectors: null-terminated arrays of separately allocated strings.
char **buildargv(const char *input);
void freeargv(char **vector);
char **dupargv(char *const *vector);
int writeargv(char *const *vector, std::FILE *file);
void expandargv(int *argcp, char ***argvp);

// Shell wildcard matching: 0 on a match, FNM_NOMATCH otherwise.
inline constexpr int FNM_NOMATCH = 1;
inline constexpr int FNM_PATHNAME = 0x1;
inline constexpr int FNM_NOESCAPE = 0x2;
inline constexpr int FNM_PERIOD = 0x4;
inline constexpr int FNM_LEADING_DIR = 0x8;
inline constexpr int FNM_CASEFOLD = 0x10;
int fnmatch(const char *pattern, const char *string, int flags);

} // namespace kest
