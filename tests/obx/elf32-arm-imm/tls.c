/* Local-exec thread-local accesses: offsets from the thread pointer. */
__thread int counter = 5;
__thread int buffer[4];

int bump(void) {
  buffer[1] = counter;
  return ++counter + buffer[1];
}

void _start(void) {
  bump();
  for (;;) {
  }
}
