/* Floating-point accelerator instructions in a C program, assembled with
   LLVM's coprocessor mnemonics (p1: LDF/STF, data operations, register
   transfers; p2: LFM/SFM), their results printed through semihosting. */
#include "armrt.h"

static void show(const char *name, const double *d) {
  const unsigned *w = (const unsigned *)d;
  rt_printf("%s %08x %08x\n", name, w[0], w[1]);
}

int main(void) {
  /* A double in memory: its most significant word first in either byte
     order, which is not how clang lays a double out in little-endian. */
  unsigned in[4] = {0x3FF80000, 0, 0x3FB99999, 0x9999999A}; /* 1.5, 0.1 */
  unsigned out[10];
  unsigned saved[12];
  int fixed;
  unsigned flags;
  __asm__ volatile(
      "ldc   p1, c8, [%[in]]\n\t"             /* LDFD F0, [in] */
      "ldc   p1, c9, [%[in], #8]\n\t"         /* LDFD F1, [in, #8] */
      "cdp   p1, 0, c2, c0, c1, 4\n\t"        /* ADFD F2, F0, F1 */
      "cdp   p1, 1, c3, c0, c1, 4\n\t"        /* MUFD F3, F0, F1 */
      "cdp   p1, 4, c4, c0, c1, 4\n\t"        /* DVFD F4, F0, F1 */
      "cdp   p1, 4, c13, c0, c1, 4\n\t"       /* SQTD F5, F1 */
      "stc   p2, c2, [%[saved]]\n\t"          /* SFM F2, 4, [saved] */
      "ldc   p2, c4, [%[saved]]\n\t"          /* LFM F4, 4: F4-F7 = F2-F5 */
      "stc   p1, c12, [%[out]]\n\t"           /* STFD F4 (the sum), [out] */
      "stc   p1, c13, [%[out], #8]\n\t"       /* STFD F5 (the product) */
      "stc   p1, c14, [%[out], #16]\n\t"      /* STFD F6 (the quotient) */
      "stc   p1, c15, [%[out], #24]\n\t"      /* STFD F7 (the root) */
      "mrc   p1, 0, %[fixed], c0, c6, 0\n\t"  /* FIX fixed, F6 */
      "mrc   p1, 4, APSR_nzcv, c0, c1, 0\n\t" /* CMF F0, F1 */
      "mrs   %[flags], cpsr\n\t"
      : [fixed] "=r"(fixed), [flags] "=r"(flags)
      : [in] "r"(in), [out] "r"(out), [saved] "r"(saved)
      : "memory", "cc");
  show("sum", (const double *)&out[0]);
  show("product", (const double *)&out[2]);
  show("quotient", (const double *)&out[4]);
  show("root", (const double *)&out[6]);
  rt_printf("fix %d\n", fixed);
  rt_printf("compare %x\n", flags >> 28);
  return 0;
}
