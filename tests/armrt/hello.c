/*
 * Prints one line of 32-bit and 64-bit arithmetic results through rt_printf, then returns 3 from
 * main.
 */
#include "armrt.h"

/* For 1000000000000 and -7 this is -142857142857 + 1 = -142857142856, as C division truncates
   toward zero. */
static long long divide(long long a, long long b) { return a / b + a % b; }

static unsigned long long scale(unsigned long long a, unsigned long long b) { return a * b; }

int main(void) {
  unsigned q = 1000u / 7u;
  rt_printf("hello %d %u %lld %x %llu\n", -5, q, divide(1000000000000ll, -7), 0xBEEFu,
            scale(0x123456789ull, 0xABCDEFull));
  return 3;
}
