/* Initialised data whose load address differs from its run address: it is
   only found where the program expects it when sections are placed at
   their virtual addresses. */
#include "armrt.h"

char greeting[] = "data at its run address";

int main(void) {
  const volatile char *load_address = (const volatile char *)0x100000;
  rt_printf("%s; load address %s\n", greeting, *load_address == 0 ? "untouched" : "written");
  return 3;
}
