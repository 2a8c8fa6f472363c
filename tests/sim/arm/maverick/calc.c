/* Computes with the Maverick unit and prints what it got: doubles loaded,
   multiplied, added, stored and compared, a conversion to an integer,
   64-bit shifts and 32-bit integer arithmetic, a single widened to a
   double.  Exits with status 7, or ends on an instruction the unit does not
   implement (END_ACCUMULATOR) or does not know (END_UNKNOWN). */
#include "armrt.h"
#include "mvasm.h"

static const double inputs[2] = {1.5, -2.25};
static const long long wide = 0x100000003LL;

static unsigned long long bits_of(const void *p) {
  return *(const unsigned long long *)p;
}

int main(void) {
  double result;
  long long shifted;
  unsigned word, less;

  MV_LOAD64(4, 1, &inputs[0]);
  MV_LOAD64(4, 2, &inputs[1]);
  MV_CDP(4, 1, 3, 1, 2, 1); /* c3 = c1 * c2 */
  MV_CDP(4, 3, 3, 3, 1, 5); /* c3 = c3 + c1 */
  MV_STORE64(4, 3, &result);
  rt_printf("double: %llx\n", bits_of(&result));

  MV_CDP(5, 1, 4, 3, 0, 5); /* c4 = (int) c3 */
  MV_MRC(5, 0, 4, 0, word);
  rt_printf("truncated: %d\n", (int)word);

  MV_MRC(4, 5, 3, 1, word); /* compare c3 with c1 */
  __asm__ volatile("mrc p4, #0, apsr_nzcv, c3, c1, #5\n\t"
                   "movlt %0, #1\n\t"
                   "movge %0, #0"
                   : "=r"(less)
                   :
                   : "cc");
  rt_printf("compare: %x, less: %u\n", word, less);

  MV_LOAD64(5, 5, &wide);
  MV_MCR(5, 3, 5, 6, -1);   /* c6 = c5 >> 1 */
  MV_STORE64(5, 6, &shifted);
  rt_printf("shifted right: %llx\n", bits_of(&shifted));
  MV_CDP(5, 2, 7, 5, 4, 0); /* c7 = c5 << 4 */
  MV_STORE64(5, 7, &shifted);
  rt_printf("shifted left: %llx\n", bits_of(&shifted));

  MV_MCR(5, 0, 8, 0, 7);
  MV_MCR(5, 0, 9, 0, -6);
  MV_MCR(5, 0, 10, 0, 100);
  MV_CDP(5, 1, 10, 8, 9, 2); /* c10 += c8 * c9 */
  MV_MRC(5, 0, 10, 0, word);
  rt_printf("accumulated: %d\n", (int)word);

  MV_MCR(4, 1, 11, 0, 0x40490fdb); /* pi as a single */
  MV_CDP(4, 0, 12, 11, 0, 3);     /* c12 = (double) c11 */
  MV_STORE64(4, 12, &result);
  rt_printf("widened: %llx\n", bits_of(&result));

#if defined(END_ACCUMULATOR)
  MV_CDP(6, 2, 0, 0, 0, 0);
  rt_printf("not reached\n");
#elif defined(END_UNKNOWN)
  MV_CDP(4, 2, 1, 2, 3, 0);
  rt_printf("not reached\n");
#endif
  return 7;
}
