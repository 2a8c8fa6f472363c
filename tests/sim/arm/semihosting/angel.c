/* Every Angel call on a host file named by the first argument and on standard
   input, reporting each answer; ends through the Angel application exit. */
#include "armrt.h"
#include "semi.h"

/* Takes one host file through creation, writing, reading back, closing, renaming and removal.
   Later steps depend on earlier ones: the closed descriptor and the vanished name are used again
   to provoke failures. Time and clock answers vary between runs, so they are reduced to a verdict. */
#define SHOW(label, value) rt_printf("%s %d\n", label, (int)(value))
/* Stores the answer first because function arguments have no fixed evaluation order, and the errno
   call must follow the failing call. */
#define SHOW_FAILURE(label, value)                                             \
  do {                                                                         \
    int r_ = (value);                                                          \
    rt_printf("%s %d errno %d\n", label, r_, ANGEL_CALL(19, 0));               \
  } while (0)

static char line[256];

int main(void) {
  ANGEL_BLOCK(21, line, sizeof line, 0);
  rt_printf("line [%s]\n", line);
  char small[8] = "xxxxxxx";
  ANGEL_BLOCK(21, small, 4, 0);
  rt_printf("line in 4 [%s]\n", small);
  /* With size zero offered, a 'y' still printed means that nothing was stored. */
  small[0] = 'y';
  ANGEL_BLOCK(21, small, 0, 0);
  rt_printf("line in 0 [%c]\n", small[0]);
  char path[256], moved[256];
  semi_word(line, 1, path);
  semi_word(line, 1, moved);
  semi_append(moved, ".moved");

  /* The block's first word points to this array, which receives the four values. */
  unsigned heap[4];
  ANGEL_BLOCK(22, heap, 0, 0);
  rt_printf("heap %x %x %x %x\n", heap[0], heap[1], heap[2], heap[3]);

  char c = 'A';
  ANGEL_CALL(3, &c);
  ANGEL_CALL(4, "\nwrite0\n");
  SHOW("tty r", ANGEL_BLOCK(1, ":tt", 1, 2));
  SHOW("tty a", ANGEL_BLOCK(1, ":tt", 8, 2));
  SHOW_FAILURE("mode -1", ANGEL_BLOCK(1, path, -1, 0));

  int fd = ANGEL_BLOCK(1, path, 6, 0); /* w+ */
  SHOW("open", fd);
  SHOW("write", ANGEL_BLOCK(5, fd, "hello world\n", 12));
  SHOW("flen", ANGEL_BLOCK(12, fd, 0, 0));
  SHOW("seek", ANGEL_BLOCK(10, fd, 6, 0));
  char buffer[16] = {0};
  /* Six bytes remain after the seek, so asking for 10 crosses the end; Angel answers the bytes not
     read, here 4. */
  SHOW("read", ANGEL_BLOCK(6, fd, buffer, 10));
  rt_printf("[%s]", buffer);
  SHOW("istty", ANGEL_BLOCK(9, fd, 0, 0));
  SHOW("close", ANGEL_BLOCK(2, fd, 0, 0));
  SHOW_FAILURE("close again", ANGEL_BLOCK(2, fd, 0, 0));
  SHOW_FAILURE("write closed", ANGEL_BLOCK(5, fd, "x", 1));
  /* Each name is followed by its length. */
  SHOW("rename", ANGEL_BLOCK4(15, path, semi_length(path), moved, semi_length(moved)));
  SHOW_FAILURE("open gone", ANGEL_BLOCK(1, path, 0, 0));
  SHOW("remove", ANGEL_BLOCK(14, moved, 0, 0));
  SHOW_FAILURE("remove gone", ANGEL_BLOCK(14, moved, 0, 0));

  rt_printf("prompt> ");
  char input[16] = {0};
  /* The read runs before its label prints, so the label's leading newline ends the prompt line. */
  SHOW("\nread stdin", ANGEL_BLOCK(6, 0, input, 10));
  rt_printf("[%s]\n", input);

  unsigned now = (unsigned)ANGEL_CALL(17, 0);
  rt_printf("time %s\n", now > 1600000000u ? "plausible" : "wrong");
  unsigned ticks = (unsigned)ANGEL_CALL(16, 0);
  rt_printf("clock %s\n", ticks < 100000u ? "plausible" : "wrong");
  SHOW("nothing", ANGEL_CALL(-1, 0x55));
  /* Passes the reason itself, not a block; the return is reached only if the call comes back. */
  ANGEL_CALL(0x18, 0x20026);
  return 1;
}
