/* Every Demon call on a host file named by the first argument, reporting each
   answer; ends through the Demon exit with status 0x1234 (seen as 0x34). */
#include "armrt.h"
#include "semi.h"

/* Makes calls whose arguments go straight into registers and whose number is part of the svc
   instruction, so the number must be a literal. The program writes a file, reopens it for reading,
   then uses the descriptor after closing it to draw errors. No open may come between that close
   and those calls, since the host could hand out the same number again. */
#define DEMON(number, a, b, c) SEMI_CALL(number, a, b, c, 0)
#define SHOW(label, call) rt_printf("%s %d\n", label, (call).r0)
/* The answer is held in r_ before the errno call is made, so the error number belongs to the call
   under test. */
#define SHOW_FAILURE(label, call)                                              \
  do {                                                                         \
    int r_ = (call).r0;                                                        \
    rt_printf("%s %d errno %d\n", label, r_, DEMON(0x60, 0, 0, 0).r0);         \
  } while (0)

int main(void) {
  /* Keeps both registers: r0 is the address of the command line and r1 is printed as the top. */
  semi_regs env = DEMON(0x10, 0, 0, 0);
  const char *line = (const char *)env.r0;
  rt_printf("env %x top %x line [%s]\n", env.r0, env.r1, line);
  char path[256], moved[256];
  semi_word(line, 1, path);
  semi_word(line, 1, moved);
  semi_append(moved, ".moved");

  DEMON(0x00, 'D', 0, 0);
  DEMON(0x00, 0x10A, 0, 0); /* only the low byte: a newline */
  DEMON(0x02, "write0\n", 0, 0);
  SHOW("tty r", DEMON(0x66, ":tt", 0, 0));
  SHOW("tty w", DEMON(0x66, ":tt", 4, 0));
  SHOW_FAILURE("mode 12", DEMON(0x66, path, 12, 0));

  int fd = DEMON(0x66, path, 4, 0).r0;
  rt_printf("open w %d\n", fd);
  SHOW("write", DEMON(0x69, fd, "hello world\n", 12));
  SHOW("close", DEMON(0x68, fd, 0, 0));
  fd = DEMON(0x66, path, 0, 0).r0;
  rt_printf("open r %d\n", fd);
  SHOW("flen", DEMON(0x6C, fd, 0, 0));
  SHOW("seek", DEMON(0x6B, fd, 6, 0));
  char buffer[16] = {0};
  SHOW("read", DEMON(0x6A, fd, buffer, 10));
  rt_printf("[%s]", buffer);
  /* The previous read took the last six bytes, so this one starts at the end. */
  SHOW("read at end", DEMON(0x6A, fd, buffer, 10));
  SHOW("seek before start", DEMON(0x6B, fd, -1, 0));
  SHOW("istty", DEMON(0x6E, fd, 0, 0));
  SHOW_FAILURE("write to r", DEMON(0x69, fd, "x", 1));
  SHOW("close", DEMON(0x68, fd, 0, 0));
  SHOW_FAILURE("close again", DEMON(0x68, fd, 0, 0));
  SHOW_FAILURE("flen closed", DEMON(0x6C, fd, 0, 0));
  SHOW_FAILURE("flen 21", DEMON(0x6C, 21, 0, 0));
  SHOW("rename", DEMON(0x65, path, moved, 0));
  SHOW_FAILURE("open gone", DEMON(0x66, path, 0, 0));
  SHOW("remove", DEMON(0x64, moved, 0, 0));
  SHOW_FAILURE("remove gone", DEMON(0x64, moved, 0, 0));
  unsigned now = (unsigned)DEMON(0x63, 0, 0, 0).r0;
  rt_printf("time %s\n", now > 1600000000u ? "plausible" : "wrong");
  /* As unsigned, an answer of -1 becomes 4294967295 and fails the limit. */
  unsigned ticks = (unsigned)DEMON(0x61, 0, 0, 0).r0;
  rt_printf("clock %s\n", ticks < 100000u ? "plausible" : "wrong");
  DEMON(0x11, 0x1234, 0, 0);
  return 1;
}
