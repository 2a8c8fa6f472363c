// Inline functions and a template instantiated in this unit become COMDAT
// groups; the static table and the counter fill .data and .bss.
template <typename T> T twice(T v) { return v + v; }

inline int shared_counter() {
  static int counter;
  return ++counter;
}

int table[4] = {1, 2, 3, 4};
int zeroed[16];

int use(int x) { return twice(x) + twice<short>(static_cast<short>(x)) + shared_counter() + table[x & 3] + zeroed[x & 15]; }
