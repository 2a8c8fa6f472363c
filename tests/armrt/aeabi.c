/* Memory and division helpers that clang calls on ARM targets without a C
   library.  Built with -fno-builtin so that no loop here becomes a call to
   itself. */
typedef unsigned int size_t;
typedef unsigned long long u64;
typedef long long s64;

void *memcpy(void *dest, const void *src, size_t n) {
  unsigned char *d = dest;
  const unsigned char *s = src;
  while (n--)
    *d++ = *s++;
  return dest;
}

void *memmove(void *dest, const void *src, size_t n) {
  unsigned char *d = dest;
  const unsigned char *s = src;
  /* Overlap decides the direction. With dest one byte above src, a forward copy would overwrite
     src[1] before reading it, so that case copies from the last byte down. */
  if (d < s) {
    while (n--)
      *d++ = *s++;
  } else {
    while (n--)
      d[n] = s[n];
  }
  return dest;
}

void *memset(void *dest, int c, size_t n) {
  unsigned char *d = dest;
  while (n--)
    *d++ = (unsigned char)c;
  return dest;
}

int memcmp(const void *a, const void *b, size_t n) {
  /* Bytes compare as unsigned, so 0x80 ranks above 0x7F. */
  const unsigned char *x = a, *y = b;
  for (; n; n--, x++, y++)
    if (*x != *y)
      return *x - *y;
  return 0;
}

size_t strlen(const char *s) {
  size_t n = 0;
  while (s[n])
    n++;
  return n;
}

/* The 4 and 8 variants promise aligned pointers; the byte loops need no alignment, so all three
   share one body. */
void __aeabi_memcpy(void *d, const void *s, size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy4(void *d, const void *s, size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy8(void *d, const void *s, size_t n) { memcpy(d, s, n); }
void __aeabi_memmove(void *d, const void *s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove4(void *d, const void *s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove8(void *d, const void *s, size_t n) { memmove(d, s, n); }
/* The AEABI memset takes the length before the byte. */
void __aeabi_memset(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset4(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset8(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memclr(void *d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr4(void *d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr8(void *d, size_t n) { memset(d, 0, n); }

/* Division by zero answers 0, as the AEABI allows. */
unsigned __udivmodsi4(unsigned n, unsigned d, unsigned *rem) {
  if (d == 0) {
    *rem = n;
    return 0;
  }
  unsigned q = 0, r = 0;
  /* Binary long division from the top bit: r takes in the next bit of n, and where d fits it is
     subtracted and that quotient bit set. For 13 / 3 the one subtraction comes at bit 2, leaving q
     = 4 and r = 1. Shifting r cannot overflow, because r never exceeds the part of n read so far. */
  for (int i = 31; i >= 0; i--) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= 1u << i;
    }
  }
  *rem = r;
  return q;
}

int __divmodsi4(int n, int d, int *rem) {
  /* Negating as unsigned is defined even for the most negative value, whose magnitude 0x80000000
     has no int form. */
  unsigned un = n < 0 ? 0u - (unsigned)n : (unsigned)n;
  unsigned ud = d < 0 ? 0u - (unsigned)d : (unsigned)d;
  unsigned ur;
  unsigned uq = __udivmodsi4(un, ud, &ur);
  *rem = n < 0 ? (int)(0u - ur) : (int)ur;
  /* The quotient rounds toward zero and the remainder takes the sign of n: -7 / 2 becomes 7 / 2,
     giving 3 and 1, and answers -3 and -1. */
  return (n < 0) != (d < 0) ? (int)(0u - uq) : (int)uq;
}

u64 __udivmoddi4(u64 n, u64 d, u64 *rem) {
  if (d == 0) {
    *rem = n;
    return 0;
  }
  u64 q = 0, r = 0;
  for (int i = 63; i >= 0; i--) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= 1ull << i;
    }
  }
  *rem = r;
  return q;
}

s64 __divmoddi4(s64 n, s64 d, s64 *rem) {
  u64 un = n < 0 ? 0ull - (u64)n : (u64)n;
  u64 ud = d < 0 ? 0ull - (u64)d : (u64)d;
  u64 ur;
  u64 uq = __udivmoddi4(un, ud, &ur);
  *rem = n < 0 ? (s64)(0ull - ur) : (s64)ur;
  return (n < 0) != (d < 0) ? (s64)(0ull - uq) : (s64)uq;
}

unsigned __aeabi_uidiv(unsigned n, unsigned d) {
  unsigned r;
  return __udivmodsi4(n, d, &r);
}

int __aeabi_idiv(int n, int d) {
  int r;
  return __divmodsi4(n, d, &r);
}

/* 64-bit shifts by a variable amount, which Thumb-1 code calls out for.
   Only shifts by the constant 32 appear here, which compile to moves. */
static u64 join(unsigned hi, unsigned lo) { return ((u64)hi << 32) | lo; }

u64 __aeabi_llsl(u64 v, int n) {
  unsigned lo = (unsigned)v, hi = (unsigned)(v >> 32);
  if (n >= 32)
    return join(n >= 64 ? 0 : lo << (n - 32), 0);
  /* Zero needs its own answer, as the general case would shift lo by 32, which C leaves undefined.
     For n = 1, 0x180000000 has hi 1 and lo 0x80000000; bit 31 crosses over and gives 0x300000000. */
  if (n == 0)
    return v;
  return join((hi << n) | (lo >> (32 - n)), lo << n);
}

u64 __aeabi_llsr(u64 v, int n) {
  unsigned lo = (unsigned)v, hi = (unsigned)(v >> 32);
  if (n >= 32)
    return join(0, n >= 64 ? 0 : hi >> (n - 32));
  if (n == 0)
    return v;
  return join(hi >> n, (lo >> n) | (hi << (32 - n)));
}

s64 __aeabi_lasr(s64 v, int n) {
  unsigned lo = (unsigned)v;
  int hi = (int)((u64)v >> 32);
  /* Copies of the sign bit, shifted in from the top. A shift of 64 or more leaves nothing else, so
     -5 becomes -1. */
  unsigned fill = hi < 0 ? ~0u : 0u;
  if (n >= 32)
    return (s64)join(fill, n >= 64 ? fill : (unsigned)(hi >> (n - 32)));
  if (n == 0)
    return v;
  return (s64)join((unsigned)(hi >> n), (lo >> n) | ((unsigned)hi << (32 - n)));
}

/* 64-bit multiply, which Thumb-1 code calls out for: built from 16-bit
   halves so that no 32 x 32 -> 64 multiply (itself a call) appears here. */
static u64 mul32x32(unsigned x, unsigned y) {
  unsigned xl = x & 0xFFFF, xh = x >> 16, yl = y & 0xFFFF, yh = y >> 16;
  unsigned ll = xl * yl, lh = xl * yh, hl = xh * yl, hh = xh * yh;
  /* Three 16-bit values sum to at most 0x2FFFD, so mid cannot overflow, and its part above bit 15
     is the carry into hi. For 0xFFFFFFFF squared, mid is 0x10000, lo is 1 and hi is 0xFFFFFFFE. */
  unsigned mid = (ll >> 16) + (lh & 0xFFFF) + (hl & 0xFFFF);
  unsigned lo = (ll & 0xFFFF) | (mid << 16);
  unsigned hi = hh + (lh >> 16) + (hl >> 16) + (mid >> 16);
  return join(hi, lo);
}

u64 __aeabi_lmul(u64 a, u64 b) {
  unsigned alo = (unsigned)a, ahi = (unsigned)(a >> 32);
  unsigned blo = (unsigned)b, bhi = (unsigned)(b >> 32);
  u64 low = mul32x32(alo, blo);
  /* ahi * bhi would count only from bit 64 up, so it is left out, and the cross products matter
     only modulo 2^32. */
  unsigned cross = alo * bhi + ahi * blo;
  return join((unsigned)(low >> 32) + cross, (unsigned)low);
}
