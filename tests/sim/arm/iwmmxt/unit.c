/* Uses the iWMMXt unit through the generic coprocessor forms (the assembler
   has no iWMMXt mnemonics).  First, with the access register as the program
   finds it (closed), one word of every family is refused; then the program
   opens the unit with the coprocessor-access register, leaves an LDC on
   coprocessor 2 to the core, loads a control register with a condition-15
   word, computes, loads a doubleword from an address that is 4 mod 8 and,
   with the alignment check on, makes a word, a doubleword and a halfword
   transfer abort once each.  Exits with 7. */
#include "armrt.h"

extern volatile unsigned undefined_count, abort_count;
void install_handlers(void);

/* The undefined-instruction and data-abort entries of one statement. */
#define REFUSALS(stmt)                                                           \
  ({                                                                             \
    unsigned before_ = undefined_count;                                          \
    stmt;                                                                        \
    undefined_count - before_;                                                   \
  })
#define ABORTS(stmt)                                                             \
  ({                                                                             \
    unsigned before_ = abort_count;                                              \
    stmt;                                                                        \
    abort_count - before_;                                                       \
  })

#define STR(x) #x
/* TMCRR wRn, lo, hi and TMRRC lo, hi, wRn. */
#define SET_WR(n, v)                                                             \
  __asm__ volatile("mcrr p0, #0, %0, %1, c" STR(n)                               \
                   : : "r"((unsigned)(v)), "r"((unsigned)((v) >> 32)))
#define GET_WR(n, out)                                                           \
  do {                                                                           \
    unsigned lo_, hi_;                                                           \
    __asm__ volatile("mrrc p0, #0, %0, %1, c" STR(n) : "=r"(lo_), "=r"(hi_));    \
    (out) = (unsigned long long)hi_ << 32 | lo_;                                 \
  } while (0)
/* TMRC r, wCn. */
#define GET_WC(n, out) __asm__ volatile("mrc p1, #0, %0, c" STR(n) ", c0, #0" : "=r"(out))

static unsigned long long buffer[3] __attribute__((aligned(8))) = {
    0x1111111122222222ull, 0x3333333344444444ull, 0};
static const unsigned control_word = 0x1F;

static unsigned closed_gate_refusals(void) {
  void *p = buffer;
  unsigned a, b, n = 0;
  n += REFUSALS(__asm__ volatile("cdp p1, #1, c0, c1, c2, #4"));        /* WADDBUS */
  n += REFUSALS(__asm__ volatile("mcr p1, #0, %0, c8, c0, #0" : : "r"(5))); /* TMCR */
  n += REFUSALS(__asm__ volatile("mrc p1, #0, %0, c8, c0, #0" : "=r"(a)));  /* TMRC */
  n += REFUSALS(__asm__ volatile("mov r2, #3\n\tmcr p0, #1, %0, c0, c2, #0" /* TMIA */
                                 : : "r"(1) : "r2"));
  n += REFUSALS(__asm__ volatile("mcrr p0, #0, %0, %1, c1" : : "r"(1), "r"(2))); /* TMCRR */
  n += REFUSALS(__asm__ volatile("mrrc p0, #0, %0, %1, c1" : "=r"(a), "=r"(b))); /* TMRRC */
  n += REFUSALS(__asm__ volatile("ldc p0, c1, [%0]" : : "r"(p) : "memory"));  /* WLDRB */
  n += REFUSALS(__asm__ volatile("stcl p0, c1, [%0]" : : "r"(p) : "memory")); /* WSTRH */
  n += REFUSALS(__asm__ volatile("ldc p1, c1, [%0]" : : "r"(p) : "memory"));  /* WLDRW */
  n += REFUSALS(__asm__ volatile("stcl p1, c1, [%0]" : : "r"(p) : "memory")); /* WSTRD */
  n += REFUSALS(__asm__ volatile("ldc2 p1, c8, [%0]" : : "r"(p) : "memory")); /* WLDRW wC */
  return n;
}

static unsigned cp15_control(void) {
  unsigned v;
  __asm__ volatile("mrc p15, #0, %0, c1, c0, #0" : "=r"(v));
  return v;
}

static void set_cp15_control(unsigned v) {
  __asm__ volatile("mcr p15, #0, %0, c1, c0, #0" : : "r"(v));
}

int main(void) {
  install_handlers();
  rt_printf("closed gate refused: %u of 11\n", closed_gate_refusals());

  if (REFUSALS(__asm__ volatile("mcr p15, #0, %0, c15, c1, #0" : : "r"(3)))) {
    rt_printf("access register refused\n");
    return 7;
  }
  void *p = buffer;
  rt_printf("ldc p2 refused: %u\n",
            REFUSALS(__asm__ volatile("ldc p2, c1, [%0]" : : "r"(p) : "memory")));
  unsigned word;
  __asm__ volatile("ldc2 p1, c8, [%0]" : : "r"(&control_word) : "memory");
  GET_WC(8, word);
  rt_printf("wCGR0: %x\n", word);

  unsigned long long result;
  SET_WR(1, 0x7F80FFF000000010ull);
  SET_WR(2, 0x0180002000000020ull);
  __asm__ volatile("cdp p1, #1, c0, c1, c2, #4"); /* WADDBUS wR0, wR1, wR2 */
  GET_WR(0, result);
  GET_WC(2, word);
  rt_printf("waddbus: %llx, wCSSF %x\n", result, word);

  __asm__ volatile("cdp p0, #0, c3, c1, c1, #3"); /* WCMPEQB wR3, wR1, wR1 */
  unsigned flags;
  __asm__ volatile("msr cpsr_f, #0x70000000\n\t"
                   "mrc p1, #0, apsr_nzcv, c3, c0, #1\n\t" /* TANDCB */
                   "mrs %0, cpsr"
                   : "=r"(flags)
                   :
                   : "cc");
  rt_printf("tandcb: %x\n", flags >> 28);

  SET_WR(0, 0ull);
  __asm__ volatile("mov r2, #7\n\tmcr p0, #1, %0, c0, c2, #0" /* MIA acc0, r2, Rs */
                   : : "r"(-3) : "r2");
  GET_WR(0, result);
  rt_printf("tmia: %llx\n", result);

  rt_printf("buffer at %x\n", (unsigned)p);
  unsigned aborts = ABORTS(__asm__ volatile("ldcl p1, c4, [%0, #4]" : : "r"(p) : "memory"));
  GET_WR(4, result);
  rt_printf("wldrd at 4 mod 8: %llx, aborts %u\n", result, aborts);

  unsigned control = cp15_control();
  set_cp15_control(control | 2);
  unsigned word_aborts = ABORTS(__asm__ volatile("ldc p1, c5, [%0]" : : "r"((char *)p + 2)));
  unsigned double_aborts =
      ABORTS(__asm__ volatile("ldcl p1, c5, [%0]" : : "r"((char *)p + 6)));
  unsigned half_aborts = ABORTS(__asm__ volatile("ldcl p0, c5, [%0]" : : "r"((char *)p + 1)));
  set_cp15_control(control);
  rt_printf("alignment aborts: %u %u %u\n", word_aborts, double_aborts, half_aborts);

  GET_WC(1, word);
  rt_printf("wCon: %x\n", word);
  return 7;
}
