/* A second unit for programs that link units of two DWARF versions. */
int other_value = 7;

int other(int x) {
  int y = x + other_value;
  return y * 3;
}
