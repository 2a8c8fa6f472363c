/* A program meant for Thumb code: loops over arrays of every width, signed
   loads, structure copies, calls with arguments on the stack, recursion, a
   switch, 64-bit arithmetic, division helpers and calls through pointers. */
#include "armrt.h"

/* Computes with fixed inputs and prints the results in groups, so a wrong instruction shows in the
   line of its group. Volatile arrays and divisors force loads and divisions at run time instead of
   constants worked out by the compiler. The record mixes member widths so that copying and
   printing it touches each of them. */
typedef struct {
  int word;
  short half;
  signed char byte;
  unsigned char ubyte;
  int more[5];
} record_t;

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Seven arguments exceed the four argument registers, so e, f and g travel on the stack; 1 to 7
   gives 28. */
static int weigh(int a, int b, int c, int d, int e, int f, int g) {
  return a - 2 * b + 3 * c - 4 * d + 5 * e - 6 * f + 7 * g;
}

static int classify(int x) {
  switch (x) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 35;
    case 3: return 47;
    case 4: return 59;
    case 5: return 61;
    case 6: return 73;
    default: return -1;
  }
}

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
static int (*const ops[])(int, int) = {add, sub, mul};

static volatile short halves[6] = {-3, 1000, -32768, 32767, 7, -1};
static volatile signed char bytes[6] = {-128, 127, -1, 0, 5, -6};
static volatile unsigned char ubytes[6] = {255, 128, 1, 0, 200, 17};

/* Rotates left by three before each xor, so the order of the bytes matters; sum must be unsigned
   for >> 29 to bring in zeros. */
static unsigned checksum(const volatile unsigned char *p, int n) {
  unsigned sum = 0;
  for (int i = 0; i < n; i++)
    sum = (sum << 3 | sum >> 29) ^ p[i];
  return sum;
}

int main(void) {
  int hsum = 0, bsum = 0;
  for (int i = 0; i < 6; i++) {
    hsum += halves[i];
    bsum += bytes[i] * (i + 1);
  }
  rt_printf("halves %d bytes %d ubytes %x\n", hsum, bsum, checksum(ubytes, 6));

  record_t a = {0x12345678, -2, -3, 250, {1, 2, 3, 4, 5}};
  record_t b = a;
  /* Adds 6 + 250 to 5, giving 261, while a keeps its 5. */
  b.more[4] += b.half * b.byte + b.ubyte;
  rt_printf("record %x %d %d %u %d\n", b.word, b.half, b.byte, b.ubyte, b.more[4]);

  rt_printf("fib %d weigh %d\n", fib(15), weigh(1, 2, 3, 4, 5, 6, 7));
  int cls = 0;
  /* Starts at -1 and ends at 8 to take the default on both sides of the cases. */
  for (int i = -1; i < 9; i++)
    cls = cls * 3 + classify(i);
  rt_printf("classify %d\n", cls);

  volatile int divisor = -7;
  volatile unsigned udivisor = 13;
  rt_printf("div %d %d %u %u\n", 1000 / divisor, 1000 % divisor, 0xFFFFFFF0u / udivisor,
            0xFFFFFFF0u % udivisor);
  volatile long long big = 0x123456789ALL;
  long long times77 = (big << 6) + (big << 3) + (big << 2) + big; /* Thumb has no 64-bit multiply */
  rt_printf("ll %llx %lld %llx\n", times77, big / -3, (unsigned long long)big >> 7);

  int acc = 5;
  /* Cycles through add, sub and mul: 5 becomes 7, 4, 16, 21, 15, 105, 113, 104, 1040. */
  for (unsigned i = 0; i < 9; i++)
    acc = ops[i % 3](acc, (int)i + 2);
  rt_printf("ops %d\n", acc);

  unsigned bits = 0x80000001u;
  /* Gives 1 - 2 + 1 = 0; the middle shift works on a signed value and copies the sign bit. */
  int shifts = (int)(bits >> 31) + (int)((int)bits >> 30) + (int)(bits << 31 >> 31);
  rt_printf("shifts %d %x\n", shifts, (bits << 4) | (bits >> 28));
  return 42;
}
