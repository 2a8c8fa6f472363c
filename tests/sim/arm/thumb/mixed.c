/* Thumb and ARM functions calling each other directly, through pointers
   and recursively across the two states; built for Thumb, with the ARM
   functions marked so. */
#include "armrt.h"

/* Crosses between ARM and Thumb state through direct calls, pointers and recursion, printing the
   results. The noinline attribute keeps the calls real. Bit 0 of a function pointer selects the
   state, so either apply function can take callbacks of both kinds. */
#define ARM_CODE __attribute__((target("arm"), noinline))
#define THUMB_CODE __attribute__((target("thumb"), noinline))

typedef int (*binary_fn)(int, int);

ARM_CODE int arm_scale(int x, int y) { return x * 3 + y; }
THUMB_CODE int thumb_scale(int x, int y) { return x * 5 - y; }

ARM_CODE int arm_apply(binary_fn f, int x, int y) { return f(x, y) + f(y, x); }
THUMB_CODE int thumb_apply(binary_fn f, int x, int y) { return f(x, y) - f(y, x); }

int thumb_down(int n);
/* Each level changes state; from 9 down, odd n counts once and even n twice, giving 65. */
ARM_CODE int arm_down(int n) { return n <= 0 ? 0 : n + thumb_down(n - 1); }
THUMB_CODE int thumb_down(int n) { return n <= 0 ? 0 : 2 * n + arm_down(n - 1); }

ARM_CODE long long arm_wide(long long a, int b) { return a * b - 1; }
THUMB_CODE long long thumb_wide(long long a, int b) { return arm_wide(a, b) + (a >> 3); }

/* Volatile makes main load the pointers, so the compiler cannot assume which function is called. */
static volatile binary_fn table[2] = {arm_scale, thumb_scale};

int main(void) {
  rt_printf("direct %d %d\n", arm_scale(7, 2), thumb_scale(7, 2));
  rt_printf("apply %d %d %d %d\n", arm_apply(thumb_scale, 4, 9), thumb_apply(arm_scale, 4, 9),
            arm_apply(table[0], 1, 2), thumb_apply(table[1], 1, 2));
  rt_printf("down %d %d\n", arm_down(9), thumb_down(10));
  rt_printf("wide %lld\n", thumb_wide(-123456789012LL, 5));
  return 17;
}
