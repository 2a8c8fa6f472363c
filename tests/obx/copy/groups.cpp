// Inline functions and a template that the compiler places in COMDAT
// groups, each in a section of its own.
template <int N> struct step {
  __attribute__((noinline)) static int apply(int x) { return x * N + step<N - 1>::apply(x); }
};
template <> struct step<0> {
  __attribute__((noinline)) static int apply(int x) { return x; }
};

__attribute__((noinline)) inline int twice(int x) { return x + x; }

extern "C" int groups_sum(int n) { return step<3>::apply(n) + twice(n); }
