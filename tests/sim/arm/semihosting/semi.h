/* Semihosting calls of the three protocols for the test programs: each call
   puts its arguments in r0-r3 and answers r0 and r1 as the simulator leaves
   them. */
#ifndef SEMI_H
#define SEMI_H

typedef struct {
  int r0, r1;
} semi_regs;

#define SEMI_CALL(number, a, b, c, d)                                                              \
  ({                                                                                               \
    register int r0_ __asm__("r0") = (int)(a);                                                     \
    register int r1_ __asm__("r1") = (int)(b);                                                     \
    register int r2_ __asm__("r2") = (int)(c);                                                     \
    register int r3_ __asm__("r3") = (int)(d);                                                     \
    __asm__ volatile("svc " #number : "+r"(r0_), "+r"(r1_), "+r"(r2_), "+r"(r3_) : : "memory");    \
    (semi_regs){r0_, r1_};                                                                         \
  })

#ifdef __thumb__
#define ANGEL_CALL(reason, arg) SEMI_CALL(0xAB, reason, arg, 0, 0).r0
#else
#define ANGEL_CALL(reason, arg) SEMI_CALL(0x123456, reason, arg, 0, 0).r0
#endif

/* An Angel call with a parameter block of up to three words. */
#define ANGEL_BLOCK(reason, w0, w1, w2) ANGEL_BLOCK4(reason, w0, w1, w2, 0)

/* An Angel call with a parameter block of four words. */
#define ANGEL_BLOCK4(reason, w0, w1, w2, w3)                                                       \
  ({                                                                                               \
    int block_[4] = {(int)(w0), (int)(w1), (int)(w2), (int)(w3)};                                  \
    ANGEL_CALL(reason, block_);                                                                    \
  })

#define KELPMON_CALL(number, a, b, c) SEMI_CALL(0x180001, number, a, b, c).r0

/* The n-th blank-separated word of a command line, copied into out. */
static inline const char *semi_word(const char *line, int n, char *out) {
  for (; n > 0; n--) {
    while (*line && *line != ' ')
      line++;
    while (*line == ' ')
      line++;
  }
  char *o = out;
  while (*line && *line != ' ')
    *o++ = *line++;
  *o = 0;
  return out;
}

static inline int semi_length(const char *s) {
  int n = 0;
  while (s[n])
    n++;
  return n;
}

static inline void semi_append(char *to, const char *from) {
  while (*to)
    to++;
  while ((*to++ = *from++))
    ;
}

#endif
