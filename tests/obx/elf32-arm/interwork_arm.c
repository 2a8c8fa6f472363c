#include "armrt.h"

// ARM code calling Thumb code directly, through a pointer and in a tail
// call; Thumb code calls back into ARM code.
extern int thumb_twice(int x);
extern int thumb_apply(int (*f)(int), int x);
extern int thumb_chain(int x);

int arm_inc(int x) { return x + 1; }
int arm_square(int x) { return x * x; }

__attribute__((noinline)) int arm_tail(int x) { return thumb_twice(x + 3); }

int (*volatile thumb_pointer)(int) = thumb_twice;

int main(void) {
  int a = thumb_twice(5);
  int b = thumb_apply(arm_square, 4);
  int c = thumb_chain(7);
  int d = thumb_pointer(a);
  int e = arm_tail(1);
  rt_printf("a=%d b=%d c=%d d=%d e=%d\n", a, b, c, d, e);
  return (a + b + c + d + e) & 0xff;
}
