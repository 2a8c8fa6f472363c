/* ARMv7 code reaching its data through MOVW/MOVT pairs. */
int counter = 3;
static int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char message[] = "movw";
int *where = &counter;

int sum(int n) {
  int s = 0;
  for (int i = 0; i < n; ++i)
    s += table[i & 7] * counter;
  return s + message[n & 3];
}

void _start(void) {
  counter = sum(5) + *where;
  for (;;) {
  }
}
