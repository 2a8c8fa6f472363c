/* Functions for line lookup: plain calls, loops, nested inlined calls and
   static variables, so that every address maps to a function and a line. */
static int counter = 3;
int table[4] = {1, 2, 3, 4};

static inline __attribute__((always_inline)) int square(int x) {
  return x * x;
}

static inline __attribute__((always_inline)) int sum_squares(int a, int b) {
  int s = square(a);
  s += square(b);
  return s;
}

__attribute__((noinline)) int walk(int n) {
  int total = 0;
  for (int i = 0; i < n; ++i)
    total += table[i & 3] * counter;
  return total;
}

__attribute__((noinline)) int mix(int a, int b) {
  if (a > b)
    return sum_squares(a, b) + walk(a);
  return sum_squares(b, a) - walk(b);
}

void _start(void) {
  volatile int r = mix(counter, 5);
  counter = r;
  for (;;)
    ;
}
