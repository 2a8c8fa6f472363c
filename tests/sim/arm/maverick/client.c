/* Computes on registers that a client of the simulator interface stored
   before the run: c0 = c1 + c2 (doubles), c3 = c4 * c5 (64-bit integers),
   c6 = c7 converted from a single to an integer. */
#include "mvasm.h"

int main(void) {
  MV_CDP(4, 3, 0, 1, 2, 5);
  MV_CDP(5, 1, 3, 4, 5, 1);
  MV_CDP(5, 1, 6, 7, 0, 4);
  return 0;
}
