/* The copy tests' program: ARM code that calls Thumb code and C++ code in
   COMDAT groups, and counts in common symbols that the Thumb file defines. */
#include "armrt.h"

extern int tally;        /* common, defined by thumb.c */
extern char scratch[24]; /* common */
int thumb_mix(int a, int b);
int thumb_fill(char *to, int n);
int groups_sum(int n);

int main(void) {
  int filled = thumb_fill(scratch, 20);
  for (int i = 1; i <= 5; ++i)
    tally += thumb_mix(i, tally);
  rt_printf("copy %d %d %s %d\n", tally, filled, scratch, groups_sum(6));
  return tally & 0x7f;
}
