/* The freestanding runtime of the ARM test programs: semihosting output and
   exit, and a small printf.  Every call goes through the Angel or Demon
   software interrupts, so a program needs nothing but the simulator. */
#ifndef ARMRT_H
#define ARMRT_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Angel reason codes used here. */
enum {
  ANGEL_OPEN = 0x01, ANGEL_CLOSE = 0x02, ANGEL_WRITEC = 0x03, ANGEL_WRITE0 = 0x04,
  ANGEL_WRITE = 0x05, ANGEL_READ = 0x06, ANGEL_REPORT_EXCEPTION = 0x18
};

/* One Angel call: reason in r0, argument (block address or value) in r1. */
int rt_angel(int reason, const void *arg);
/* Writes len bytes to a target descriptor; answers the bytes not written. */
int rt_write(int fd, const void *buf, unsigned len);
/* Writes a NUL-terminated string to standard output, without a newline. */
void rt_puts(const char *s);
/* printf to standard output: %d %i %u %x %X %o %c %s %p %%, with the flags
   '-' and '0', a width, and the l and ll length modifiers. */
int rt_printf(const char *fmt, ...);
int rt_vprintf(const char *fmt, va_list ap);
/* Ends the program with the status (Demon exit, r0 = status). */
void rt_exit(int status) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
