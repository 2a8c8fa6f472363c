/* Exits with what the group sequences load: 40 + 2, and with the
   static-base sequence 40 more. */
#include "armrt.h"

int pc_word(void);
int pc_half(void);
#ifdef WITH_SB
int sb_word(void);
#endif

int main(void) {
  int sum = pc_word() + pc_half();
#ifdef WITH_SB
  sum += sb_word();
#endif
  rt_printf("groups %d\n", sum);
  return sum;
}
