/* Integer loops: arithmetic, shifts and conditional code in tight loops. */
unsigned main(void) {
  unsigned acc = 1, x = 12345;
  for (unsigned i = 0; i < 4000000; i++) {
    x = x * 1103515245u + 12345u;
    acc += (x >> 7) ^ (acc << 3);
    if (acc & 0x100)
      acc -= i;
    else
      acc |= i >> 2;
  }
  return acc;
}
