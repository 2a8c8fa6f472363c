/* Ends on an instruction that nothing handles: prints where it stands, then
   executes it (ARM or Thumb, as the program is built). */
#include "armrt.h"

extern const char trap_site[];

static void __attribute__((noinline)) trap(void) {
#ifdef __thumb__
  __asm__ volatile(".global trap_site\ntrap_site: .inst.n 0xde01");
#else
  __asm__ volatile(".global trap_site\ntrap_site: .inst 0xe7f000f0");
#endif
}

int main(void) {
  rt_printf("trap at 0x%08x\n", (unsigned)trap_site);
  trap();
  rt_printf("went on\n");
  return 0;
}
