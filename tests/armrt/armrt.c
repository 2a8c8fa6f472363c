/*
 * Gives the ARM test programs formatted output and an exit by trapping into the simulator.
 * Formatted text runs from rt_vprintf through out_char into a 128-byte buffer, which out_flush
 * hands to rt_write and so to rt_angel. The buffer is emptied before rt_vprintf returns, so its
 * output keeps its order with that of rt_puts, which writes directly. rt_exit traps on its own and
 * does not come back.
 */
#include "armrt.h"

int rt_angel(int reason, const void *arg) {
  register int r0 __asm__("r0") = reason;
  register const void *r1 __asm__("r1") = arg;
#ifdef __thumb__
  /* A Thumb svc has room for only 8 bits of immediate, hence a different number from the ARM one.
     The memory clobber makes the compiler store the argument block before the trap reads it
     through r1. */
  __asm__ volatile("svc 0xab" : "+r"(r0) : "r"(r1) : "memory");
#else
  __asm__ volatile("svc 0x123456" : "+r"(r0) : "r"(r1) : "memory");
#endif
  return r0;
}

int rt_write(int fd, const void *buf, unsigned len) {
  const void *block[3] = {(const void *)fd, buf, (const void *)len};
  return rt_angel(ANGEL_WRITE, block);
}

static unsigned rt_strlen(const char *s) {
  unsigned n = 0;
  while (s[n])
    n++;
  return n;
}

void rt_puts(const char *s) { rt_write(1, s, rt_strlen(s)); }

void rt_exit(int status) {
  register int r0 __asm__("r0") = status;
  __asm__ volatile("svc 0x11" : : "r"(r0) : "memory");
  /* The function is declared noreturn, so control must not run off its end. */
  for (;;) {
  }
}

/* Output is gathered in a small buffer and written in pieces. */
typedef struct {
  char buf[128];
  unsigned used;
  int total;
} out_t;

static void out_flush(out_t *o) {
  if (o->used)
    rt_write(1, o->buf, o->used);
  o->used = 0;
}

static void out_char(out_t *o, char c) {
  if (o->used == sizeof o->buf)
    out_flush(o);
  o->buf[o->used++] = c;
  o->total++;
}

static void out_padded(out_t *o, const char *s, unsigned len, int width,
                       int left, char pad) {
  int fill = width > (int)len ? width - (int)len : 0;
  if (!left)
    while (fill-- > 0)
      out_char(o, pad);
  for (unsigned i = 0; i < len; i++)
    out_char(o, s[i]);
  /* The fill behind left-aligned text is spaces even when pad is '0', as trailing zeros would
     change a number. */
  if (left)
    while (fill-- > 0)
      out_char(o, ' ');
}

/* Writes the digits backwards from end, without a NUL, and returns their count, so the text starts
   at end - n. The do loop gives 0 its one digit. */
static unsigned format_unsigned(char *end, unsigned long long v, unsigned base,
                                int upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned n = 0;
  do {
    *--end = digits[v % base];
    v /= base;
    n++;
  } while (v);
  return n;
}

int rt_vprintf(const char *fmt, va_list ap) {
  out_t o;
  o.used = 0;
  o.total = 0;
  for (; *fmt; fmt++) {
    if (*fmt != '%') {
      out_char(&o, *fmt);
      continue;
    }
    fmt++;
    int left = 0;
    char pad = ' ';
    for (;; fmt++) {
      if (*fmt == '-')
        left = 1;
      else if (*fmt == '0')
        pad = '0';
      else
        break;
    }
    int width = 0;
    while (*fmt >= '0' && *fmt <= '9')
      width = width * 10 + (*fmt++ - '0');
    int longs = 0;
    while (*fmt == 'l') {
      longs++;
      fmt++;
    }
    /* The longest number is a 64-bit octal one of 22 digits. */
    char num[24];
    char *end = num + sizeof num;
    switch (*fmt) {
    case 'd':
    case 'i': {
      long long v = longs >= 2 ? va_arg(ap, long long)
                    : longs    ? va_arg(ap, long)
                               : va_arg(ap, int);
      unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v
                                     : (unsigned long long)v;
      unsigned n = format_unsigned(end, mag, 10, 0);
      if (v < 0) {
        *(end - n - 1) = '-';
        n++;
      }
      /* Zeros would land in front of the minus sign, so a negative number is filled with spaces:
         -42 under %05d prints as two spaces and -42. */
      out_padded(&o, end - n, n, width, left, v < 0 && pad == '0' ? ' ' : pad);
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      unsigned long long v = longs >= 2 ? va_arg(ap, unsigned long long)
                             : longs    ? va_arg(ap, unsigned long)
                                        : va_arg(ap, unsigned);
      unsigned base = *fmt == 'u' ? 10 : *fmt == 'o' ? 8 : 16;
      unsigned n = format_unsigned(end, v, base, *fmt == 'X');
      out_padded(&o, end - n, n, width, left, pad);
      break;
    }
    case 'p': {
      unsigned n = format_unsigned(end, (unsigned)va_arg(ap, void *), 16, 0);
      out_char(&o, '0');
      out_char(&o, 'x');
      out_padded(&o, end - n, n, width, left, pad);
      break;
    }
    case 'c': {
      char c = (char)va_arg(ap, int);
      out_padded(&o, &c, 1, width, left, ' ');
      break;
    }
    case 's': {
      const char *s = va_arg(ap, const char *);
      if (!s)
        s = "(null)";
      out_padded(&o, s, rt_strlen(s), width, left, ' ');
      break;
    }
    case '%':
      out_char(&o, '%');
      break;
    case '\0':
      /* Steps back so that the loop's own increment lands on the NUL again and ends it; otherwise
         a format ending in % would be read past its end. */
      fmt--;
      break;
    default:
      out_char(&o, '%');
      out_char(&o, *fmt);
      break;
    }
  }
  out_flush(&o);
  return o.total;
}

int rt_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = rt_vprintf(fmt, ap);
  va_end(ap);
  return n;
}
