#include "armrt.h"

// Calls, data and function pointers across two files, a local static,
// read-only strings and zeroed data.
extern int table_sum(int n);
extern const char *names[];
extern int counter;
extern int (*ops[])(int, int);

static int local_state = 5;
int squares[16];

int main(void) {
  for (int i = 0; i < 16; ++i)
    squares[i] = i * i;
  int total = table_sum(4);
  for (int i = 0; i < 3; ++i)
    rt_printf("%s=%d\n", names[i], ops[i](total, i + 1));
  counter += local_state;
  rt_printf("counter %d sum %d square %d\n", counter, total, squares[15]);
  return counter & 0xff;
}
