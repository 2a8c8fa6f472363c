/* Copies standard input to standard output through Kelpmon reads and writes
   of a few bytes at a time, shows how the copy ended and what opening a
   missing file answers, then renames the file named by its first argument to
   its second through Angel. */
#include "armrt.h"
#include "semi.h"

static char line[512];

int main(void) {
  char chunk[7];
  int n, total = 0;
  while ((n = KELPMON_CALL(4, 0, chunk, sizeof chunk)) > 0) {
    int written = KELPMON_CALL(5, 1, chunk, n);
    if (written != n) {
      rt_printf("wrote %d of %d\n", written, n);
      return 1;
    }
    total += n;
  }
  rt_printf("read end %d after %d bytes\n", n, total);
  rt_printf("open missing %d\n", KELPMON_CALL(2, "/nonexistent/semicalls", 0, 0));

  char from[256], to[256];
  ANGEL_BLOCK(21, line, sizeof line, 0);
  semi_word(line, 1, from);
  semi_word(line, 2, to);
  rt_printf("rename %d\n", ANGEL_BLOCK4(15, from, semi_length(from), to, semi_length(to)));
  return 0;
}
