// Checked allocation and the small string, path and process helpers.
#include "libkest.h"
#include "safe-ctype.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Turns a failed allocation into process exit, so callers of the allocators need no null check.
// Failures pass through xmalloc_failed, which reports the program name and heap growth recorded by
// xmalloc_set_program_name, then leaves by xexit, where the optional cleanup hook runs first. The
// remaining helpers stand apart from that path.
extern char **environ;

namespace kest {

namespace {

const char *name = "";
char *first_break = nullptr;
char xstrerror_buf[43];

char *heap_break() { return static_cast<char *>(sbrk(0)); }

// The host's text for errnum, or null when it has none (the GNU C library makes up
// "Unknown error N" instead of failing, so its table is asked directly).
const char *host_error_text(int errnum) {
#if defined(__GLIBC__)
  return strerrordesc_np(errnum);
#else
  int saved = errno;
  // strerror has no failure result, so errno is cleared to detect one, then restored for the
  // caller.
  errno = 0;
  const char *text = std::strerror(errnum);
  if (errno != 0)
    text = nullptr;
  errno = saved;
  return text;
#endif
}

} // namespace

void (*_xexit_cleanup)() = nullptr;

void xexit(int code) {
  if (_xexit_cleanup != nullptr)
    _xexit_cleanup();
  std::exit(code);
}

void xmalloc_set_program_name(const char *text) {
  name = text;
  // Only the first call records the break; later calls change just the name.
  if (first_break == nullptr)
    first_break = heap_break();
}

void xmalloc_failed(std::size_t size) {
  const char *base = first_break != nullptr ? first_break : reinterpret_cast<char *>(environ);
  unsigned long allocated = static_cast<unsigned long>(
      reinterpret_cast<std::uintptr_t>(heap_break()) - reinterpret_cast<std::uintptr_t>(base));
  std::fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
               name, *name != '\0' ? ": " : "", static_cast<unsigned long>(size), allocated);
  xexit(1);
}

void *xmalloc(std::size_t size) {
  // malloc(0) may return null, which would look like exhaustion.
  if (size == 0)
    size = 1;
  void *block = std::malloc(size);
  if (block == nullptr)
    xmalloc_failed(size);
  return block;
}

void *xcalloc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = std::calloc(count, size);
  if (block == nullptr)
    xmalloc_failed(count * size);
  return block;
}

void *xrealloc(void *block, std::size_t size) {
  if (size == 0)
    size = 1;
  void *grown = block == nullptr ? std::malloc(size) : std::realloc(block, size);
  if (grown == nullptr)
    xmalloc_failed(size);
  return grown;
}

char *xstrdup(const char *string) {
  std::size_t length = std::strlen(string) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(length), string, length));
}

const char *xstrerror(int errnum) {
  if (const char *text = host_error_text(errnum))
    return text;
  // The static buffer is overwritten by the next unknown number; the longest int needs 32 of its
  // 43 bytes.
  std::snprintf(xstrerror_buf, sizeof xstrerror_buf, "undocumented error #%d", errnum);
  return xstrerror_buf;
}

const char *lbasename(const char *path) {
  // "c:foo.o" gives "foo.o", while "dir/" gives an empty string.
  if (ISALPHA(path[0]) && path[1] == ':')
    path += 2;
  const char *base = path;
  for (; *path != '\0'; path++)
    if (*path == '/' || *path == '\\')
      base = path + 1;
  return base;
}

int unlink_if_ordinary(const char *path) {
  struct stat st;
  // lstat examines a symbolic link itself, so the link is removed and its target stays. Devices
  // and directories are left alone and yield 1, distinct from unlink's 0 or -1.
  if (lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    return unlink(path);
  return 1;
}

void hex_init() {}

} // namespace kest
