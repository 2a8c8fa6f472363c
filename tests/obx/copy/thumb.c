/* Thumb functions over two common symbols. */
int tally;
char scratch[24];

int thumb_mix(int a, int b) { return (a * 7) ^ (b >> 1); }

int thumb_fill(char *to, int n) {
  int i = 0;
  for (; i < n; ++i)
    to[i] = (char)('a' + (i * 5) % 26);
  to[i] = 0;
  return i;
}
