/* A small object whose debugging information goes to a separate file. */
int counter = 3;

int step(int by) {
  counter += by;
  return counter * 2;
}
