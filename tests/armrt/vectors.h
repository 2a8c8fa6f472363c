/* Exception handling for ARM-state test programs that own their vectors:
   a branch from a vector word to a handler, a stack for the handler's mode,
   and an undefined-instruction handler that counts and goes on after the
   word.  Include it in one source file of a program. */
#ifndef ARMRT_VECTORS_H
#define ARMRT_VECTORS_H

volatile unsigned rt_undef_count;
void rt_undef_handler(void);

__asm__(
    "        .text\n"
    "        .arm\n"
    "        .global rt_undef_handler\n"
    "rt_undef_handler:\n"
    "        push    {r0, r1}\n"
    "        ldr     r0, =rt_undef_count\n"
    "        ldr     r1, [r0]\n"
    "        add     r1, r1, #1\n"
    "        str     r1, [r0]\n"
    "        pop     {r0, r1}\n"
    "        movs    pc, lr\n"
    "        .ltorg\n");

/* A branch from the vector word to the handler. */
static inline void rt_install_vector(unsigned vector, void (*handler)(void)) {
  unsigned offset = ((unsigned)handler - (vector + 8)) >> 2;
  *(volatile unsigned *)vector = 0xEA000000u | (offset & 0x00FFFFFFu);
}

/* Sets the stack of a mode (0x11 FIQ to 0x1B Undefined) and comes back. */
static inline void rt_mode_stack(unsigned mode, unsigned *top) {
  __asm__ volatile(
      "mrs     r2, cpsr\n"
      "msr     cpsr_c, %0\n"
      "mov     sp, %1\n"
      "msr     cpsr_c, r2\n"
      :
      : "r"(mode | 0xC0), "r"(top)
      : "r2", "memory");
}

#endif
