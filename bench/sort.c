/* Sorting: shell sort and insertion sort over a pseudo-random array. */
#define N 4096
static unsigned data[N];

static void fill(unsigned seed) {
  for (unsigned i = 0; i < N; i++) {
    /* Zero would stay zero through these shifts, so the seed must be nonzero. */
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    data[i] = seed;
  }
}

static void shell_sort(unsigned *a, unsigned n) {
  /* Gaps run 2048, 1024 and so on to 1; the last pass is a plain insertion sort, which completes
     the order. */
  for (unsigned gap = n / 2; gap > 0; gap /= 2)
    for (unsigned i = gap; i < n; i++) {
      unsigned v = a[i], j = i;
      /* Testing j >= gap first keeps the unsigned j - gap from wrapping. */
      for (; j >= gap && a[j - gap] > v; j -= gap)
        a[j] = a[j - gap];
      a[j] = v;
    }
}

unsigned main(void) {
  unsigned sum = 0;
  for (unsigned round = 0; round < 20; round++) {
    fill(round * 7919 + 1);
    shell_sort(data, N);
    for (unsigned i = 1; i < N; i++)
      if (data[i - 1] > data[i])
        return 0xBAD;
    sum += data[N / 2] ^ data[N / 3];
  }
  return sum;
}
