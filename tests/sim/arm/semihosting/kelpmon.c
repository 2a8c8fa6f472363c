/* Every Kelpmon call on a host file named by the first argument; ends through
   the Kelpmon exit with status 0x2A in r1.  Reads and writes answer the bytes
   moved, failures the negated error number. */
#include "armrt.h"
#include "semi.h"

/* Passes the call number in r0 and its arguments in r1 to r3, following one file from creation
   through seeks and reads to calls on its closed descriptor. The command line and the error number
   come from Angel calls. Each error number is fetched straight after the call it belongs to,
   before printing can disturb it. */
#define SHOW(label, value) rt_printf("%s %d\n", label, (int)(value))

static char line[256];

int main(void) {
  ANGEL_BLOCK(21, line, sizeof line, 0);
  char path[256];
  semi_word(line, 1, path);

  int fd = KELPMON_CALL(2, path, 7, 0); /* w+b */
  SHOW("open", fd);
  SHOW("write", KELPMON_CALL(5, fd, "kelpmon data\n", 13));
  SHOW("seek end", KELPMON_CALL(6, fd, 0, 2));
  SHOW("seek", KELPMON_CALL(6, fd, 8, 0));
  char buffer[16] = {0};
  /* Five bytes lie past offset 8, so asking for 8 answers 5. */
  SHOW("read", KELPMON_CALL(4, fd, buffer, 8));
  rt_printf("[%s]", buffer);
  SHOW("read at end", KELPMON_CALL(4, fd, buffer, 8));
  int answer = KELPMON_CALL(6, fd, 0, 3);
  int error = ANGEL_CALL(19, 0);
  rt_printf("seek from 3 %d errno %d\n", answer, error);
  /* The position is 13 after the reads, so 20 back would be -7. */
  SHOW("seek before start", KELPMON_CALL(6, fd, -20, 1));
  SHOW("close", KELPMON_CALL(3, fd, 0, 0));
  SHOW("close again", KELPMON_CALL(3, fd, 0, 0));
  SHOW("read closed", KELPMON_CALL(4, fd, buffer, 8));
  SHOW("write closed", KELPMON_CALL(5, fd, buffer, 8));
  SHOW("open gone", KELPMON_CALL(2, "/nonexistent/kelpmon", 0, 0));
  SHOW("open bad mode", KELPMON_CALL(2, path, 12, 0));
  SHOW("write stdout", KELPMON_CALL(5, 1, "out\n", 4));
  SHOW("tty", KELPMON_CALL(2, ":tt", 4, 0));

  /* The fill values show where each call stores: low must keep its pattern while only the address
     of high is passed. */
  unsigned low = 0xAAAAAAAA, high = 0xBBBBBBBB;
  SHOW("meminfo", KELPMON_CALL(1001, 0, &high, 0));
  rt_printf("top %x untouched %x\n", high, low);
  SHOW("meminfo", KELPMON_CALL(1001, &low, 0, 0));
  rt_printf("top %x\n", low);

  unsigned now = (unsigned)KELPMON_CALL(17, 0, 0, 0);
  rt_printf("time %s\n", now > 1600000000u ? "plausible" : "wrong");
  answer = KELPMON_CALL(9, 0, 0, 0);
  error = ANGEL_CALL(19, 0);
  rt_printf("unsupported %d errno %d\n", answer, error);
  answer = KELPMON_CALL(18, 0, 0, 0);
  error = ANGEL_CALL(19, 0);
  rt_printf("unsupported %d errno %d\n", answer, error);
  /* The low byte of 0x12A is 0x2A, or 42. */
  KELPMON_CALL(1, 0x12A, 0, 0);
  return 1;
}
