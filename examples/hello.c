/* The bundled example: prints a greeting and a small table through
   semihosting and exits with status 7. */
#include "armrt.h"

static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void) {
  rt_printf("Hello from the simulated ARM processor.\n");
  for (unsigned i = 10; i <= 20; i += 5)
    rt_printf("fib(%u) = %u\n", i, fib(i));
  return 7;
}
