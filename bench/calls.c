/* Calls: recursion and small non-inlined functions. */
__attribute__((noinline)) static unsigned fib(unsigned n) {
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

/* The ARM calling convention passes four arguments in registers, so e goes on the stack. */
__attribute__((noinline)) static unsigned mix(unsigned a, unsigned b, unsigned c, unsigned d,
                                              unsigned e) {
  return (a ^ b) + (c << 1) - (d >> 2) + e;
}

unsigned main(void) {
  unsigned sum = fib(24);
  /* Each sum feeds the next call and finally the return value, keeping every call live. */
  for (unsigned i = 0; i < 300000; i++)
    sum = mix(sum, i, sum >> 3, i * 3, 7);
  return sum;
}
