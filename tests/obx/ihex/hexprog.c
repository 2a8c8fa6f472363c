/* A program to run from an Intel hex file: it prints where its code, its
   read-only table and its initialised data were placed and what the data
   hold, so every section is seen at its address; exits with status 21. */
#include "armrt.h"

static const unsigned table[4] = {3, 5, 7, 11};
char message[] = "initialised data";

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  unsigned sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += table[i];
  rt_printf("main at 0x%x, table at 0x%x, data at 0x%x\n", (unsigned)main, (unsigned)table, (unsigned)message);
  rt_printf("%s, table sum %u\n", message, sum);
  return 21;
}
