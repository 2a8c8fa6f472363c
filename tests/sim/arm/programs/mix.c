/* A mix of compiled C for the interpreter: recursion, 64-bit arithmetic,
   structure copies, a switch table, variadic calls, bytes and halfwords.
   main answers a checksum of everything. */
#include <stdarg.h>

/* Runs small integer routines on fixed inputs and folds each answer into one running 32-bit sum,
   which main returns. Multiply, add and xor steps alternate, so the order of the steps is part of
   the result. The sum is unsigned, so it may wrap freely. */
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;

static u32 ackermann(u32 m, u32 n) {
  if (m == 0)
    return n + 1;
  if (n == 0)
    return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

static u64 wide(u32 seed) {
  u64 a = (u64)seed * 0x9E3779B97F4A7C15ull;
  /* The shift leaves a value below 2^57, so the negation cannot overflow. */
  s64 b = -(s64)(a >> 7);
  u64 q = a / 1000003u;
  u64 r = a % 1000003u;
  return (a ^ (u64)b) + q * 3 + r + (a << 13) + ((u64)b >> 21) + (u64)(b / -77);
}

struct point {
  int x, y;
  short tag;
  char name[10];
};

static struct point make(int i) {
  struct point p = {i * 3, -i, (short)(i * 1000), "pt"};
  /* Overwrites the terminator after "pt"; name[3] is still zero from the initialiser, so the name
     stays a string. */
  p.name[2] = (char)('a' + i);
  return p;
}

static u32 classify(u32 v) {
  switch (v % 9) {
    case 0: return v * 2;
    case 1: return v + 17;
    case 2: return v ^ 0x55;
    case 3: return v >> 1;
    case 4: return ~v;
    case 5: return v * v;
    case 6: return v - 100;
    case 7: return v | 0x80000000u;
    default: return 42;
  }
}

/* Reads an int at even positions and a long long at odd ones, so callers must alternate the types.
   The call in main builds 1, 3, 96, 100, 3105. */
static u32 sum_args(int count, ...) {
  va_list ap;
  va_start(ap, count);
  u32 total = 0;
  for (int i = 0; i < count; i++) {
    if (i % 2)
      total += (u32)va_arg(ap, long long);
    else
      total = total * 31 + (u32)va_arg(ap, int);
  }
  va_end(ap);
  return total;
}

int main(void) {
  u32 sum = ackermann(2, 3);
  for (u32 i = 1; i < 20; i++) {
    u64 w = wide(i);
    sum = sum * 33 + (u32)w + (u32)(w >> 32);
  }
  struct point pts[8];
  for (int i = 0; i < 8; i++)
    pts[i] = make(i);
  struct point copy = pts[5];
  sum += (u32)copy.x + (u32)copy.y + (u32)copy.tag + (u32)copy.name[2];
  /* 7919 leaves 8 modulo 9, so successive values step down through the cases and reach all nine. */
  for (u32 v = 0; v < 50; v++)
    sum += classify(v * 7919);
  sum ^= sum_args(5, 1, 2ll, 3, 0x100000004ll, 5);
  unsigned char bytes[16];
  unsigned short halves[8];
  for (int i = 0; i < 16; i++)
    bytes[i] = (unsigned char)(i * 37);
  for (int i = 0; i < 8; i++)
    halves[i] = (unsigned short)(bytes[i * 2] | bytes[i * 2 + 1] << 8);
  for (int i = 0; i < 8; i++)
    sum += halves[i] * (u32)(signed char)bytes[i];
  return (int)sum;
}
