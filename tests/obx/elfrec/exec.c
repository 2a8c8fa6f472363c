/* A small program with code, read-only data, initialised data and zeroed
   data, so that its executable has one section of each kind. */
#include "armrt.h"

static const char greeting[] = "elfrec\n";
int counter = 3;
int scratch[8];

int main(void) {
  scratch[counter] = counter;
  rt_printf("%s", greeting);
  return scratch[3] - 3;
}
