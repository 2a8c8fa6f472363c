/* Debug stops on the default model, one per build: a data breakpoint on
   stores (STOP_STORE), one on any access to a code word that the program
   first runs through and then loads (STOP_CODE_LOAD), and an instruction
   breakpoint on a function (STOP_INSTRUCTION).  Each prints what it does
   before the stop; nothing after the stop runs. */
#include "armrt.h"

#define MCR(cp, crn, crm, v) \
  __asm__ volatile("mcr " #cp ", 0, %0, " #crn ", " #crm ", 0" : : "r"(v) : "memory")

volatile unsigned watched = 7;

__attribute__((noinline)) unsigned target(unsigned x) { return x * 3 + 1; }

static void debug_on(void) { MCR(p14, c10, c0, 0x80000000u); }

int main(void) {
#if defined(STOP_STORE)
  MCR(p15, c14, c0, (unsigned)&watched);
  MCR(p15, c14, c4, 1u);
  debug_on();
  rt_printf("load: %u\n", watched);
  watched = 8;
  rt_printf("after the store\n");
#elif defined(STOP_CODE_LOAD)
  MCR(p15, c14, c0, (unsigned)&target);
  MCR(p15, c14, c4, 2u);
  debug_on();
  rt_printf("ran through: %u\n", target(4));
  rt_printf("loaded: %x\n", *(volatile unsigned *)&target);
#elif defined(STOP_INSTRUCTION)
  MCR(p15, c14, c8, (unsigned)&target | 1);
  debug_on();
  rt_printf("before the call\n");
  rt_printf("called: %u\n", target(4));
#endif
  return 0;
}
