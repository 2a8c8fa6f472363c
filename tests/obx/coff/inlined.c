/* A function inlined into its caller, for the inliner chain. */
static inline __attribute__((always_inline)) int square(int x) {
  return x * x;
}

int outer(int v) {
  return square(v) + 1;
}
