/* The simple MMU, the validation coprocessor and the interrupt coprocessor as
   a program sees them: identification and registers, the control word's
   byte-order switch, register round trips, transfers, timed waits, and FIQ
   and IRQ raised at once, later and while masked.  It prints what it sees;
   on a processor without the validation coprocessor it says so and stops
   after the MMU. */
#include "armrt.h"
#include "vectors.h"

#define MRC(cp, crn)                                                          \
  ({                                                                          \
    unsigned v_;                                                              \
    __asm__ volatile("mrc " #cp ", 0, %0, " #crn ", c0, 0" : "=r"(v_));       \
    v_;                                                                       \
  })
#define MCR(cp, crn, v) \
  __asm__ volatile("mcr " #cp ", 0, %0, " #crn ", c0, 0" : : "r"(v) : "memory")

/* What the handlers record; the handlers are below, in assembly. */
volatile unsigned irq_count, fiq_count;
volatile unsigned irq_lr, fiq_lr;
/* Whether the handler was entered by a timed raise (return to the
   interrupted instruction) or by a raise at once (return after the CDP). */
volatile unsigned irq_timed, fiq_timed;

void irq_handler(void);
void fiq_handler(void);

/* IRQ: count, keep LR, note the entry time in validation register 10,
   release the line.  FIQ: the same with its own registers and register 11. */
__asm__(
    "        .text\n"
    "        .arm\n"
    "        .global irq_handler\n"
    "irq_handler:\n"
    "        cdp     p5, 5, c0, c0, c10, 0\n"
    "        push    {r0, r1}\n"
    "        ldr     r0, =irq_count\n"
    "        ldr     r1, [r0]\n"
    "        add     r1, r1, #1\n"
    "        str     r1, [r0]\n"
    "        ldr     r0, =irq_lr\n"
    "        str     lr, [r0]\n"
    "        cdp     p5, 4, c0, c0, c0, 0\n"
    "        ldr     r0, =irq_timed\n"
    "        ldr     r0, [r0]\n"
    "        cmp     r0, #0\n"
    "        pop     {r0, r1}\n"
    "        subsne  pc, lr, #4\n"
    "        movs    pc, lr\n"
    "        .global fiq_handler\n"
    "fiq_handler:\n"
    "        cdp     p5, 5, c0, c0, c11, 0\n"
    "        ldr     r8, =fiq_count\n"
    "        ldr     r9, [r8]\n"
    "        add     r9, r9, #1\n"
    "        str     r9, [r8]\n"
    "        ldr     r8, =fiq_lr\n"
    "        str     lr, [r8]\n"
    "        cdp     p5, 3, c0, c0, c0, 0\n"
    "        ldr     r8, =fiq_timed\n"
    "        ldr     r8, [r8]\n"
    "        cmp     r8, #0\n"
    "        subsne  pc, lr, #4\n"
    "        movs    pc, lr\n"
    "        .ltorg\n");

static unsigned irq_stack[32], undef_stack[32];

static void set_up_handlers(void) {
  rt_mode_stack(0x12, irq_stack + 32);
  rt_mode_stack(0x1B, undef_stack + 32);
  rt_install_vector(0x04, rt_undef_handler);
  rt_install_vector(0x18, irq_handler);
  rt_install_vector(0x1C, fiq_handler);
}

static const char *yes(int condition) { return condition ? "yes" : "no"; }

static void mmu(void) {
  rt_printf("mmu c0: 0x%x, c8: 0x%x\n", MRC(p15, c0), MRC(p15, c8));
  rt_printf("mmu c1: 0x%x, c9: 0x%x\n", MRC(p15, c1), MRC(p15, c9));
  MCR(p15, c0, 0xFFFFu);
  MCR(p15, c3, 0x3333u);
  MCR(p15, c15, 0x7777u);
  rt_printf("mmu after writes: c0 0x%x, c3 0x%x, c11 0x%x, c7 0x%x\n", MRC(p15, c0),
            MRC(p15, c3), MRC(p15, c11), MRC(p15, c7));
  unsigned control = MRC(p15, c1);
  MCR(p15, c1, control | 0x40);
  rt_printf("mmu c1 with late aborts: 0x%x\n", MRC(p15, c1));
  MCR(p15, c1, control);
}

/* Byte 0 of a word read right after the byte order is switched, and again
   after it is switched back. */
static void byte_order_switch(void) {
  static volatile unsigned word = 0x11223344;
  unsigned switched, restored;
  __asm__ volatile(
      "mrc     p15, 0, r3, c1, c0, 0\n"
      "eor     r2, r3, #0x80\n"
      "mcr     p15, 0, r2, c1, c0, 0\n"
      "ldrb    %0, [%2]\n"
      "mcr     p15, 0, r3, c1, c0, 0\n"
      "ldrb    %1, [%2]\n"
      : "=&r"(switched), "=&r"(restored)
      : "r"(&word)
      : "r2", "r3", "memory");
  rt_printf("byte 0 switched: 0x%x, restored: 0x%x\n", switched, restored);
}

static int validation_present(void) {
  unsigned before = rt_undef_count;
  (void)MRC(p4, c0);
  return rt_undef_count == before;
}

static void round_trips(void) {
  MCR(p4, c3, 0xCAFE0003u);
  MCR(p5, c12, 0xBEEF000Cu);
  rt_printf("p4 c3 through p5: 0x%x, p5 c12 through p4: 0x%x\n", MRC(p5, c3), MRC(p4, c12));
}

static void transfers(void) {
  static volatile unsigned source[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  static volatile unsigned target[8];
  __asm__ volatile("ldc     p4, c6, [%0]" : : "r"(source) : "memory");
  unsigned one = MRC(p4, c6);
  __asm__ volatile("ldcl    p4, c6, [%0]" : : "r"(source) : "memory");
  rt_printf("ldc: 0x%x, ldcl: 0x%x\n", one, MRC(p4, c6));
  MCR(p4, c7, 0xABCDu);
  __asm__ volatile("stc     p4, c7, [%0]" : : "r"(target) : "memory");
  __asm__ volatile("stcl    p4, c7, [%0]" : : "r"(target + 2) : "memory");
  rt_printf("stc, stcl:");
  for (int i = 0; i < 8; i++)
    rt_printf(" %x", target[i]);
  rt_printf("\n");
}

/* Cycles from one time read to the next with a wait of `delay` cycles
   between them, by the validation CDP or the interrupt coprocessor's. */
static unsigned timed_wait(unsigned delay, int interrupt_unit) {
  MCR(p4, c3, delay);
  if (interrupt_unit)
    __asm__ volatile(
        "cdp     p5, 5, c0, c0, c8, 0\n"
        "cdp     p5, 0, c0, c0, c3, 0\n"
        "cdp     p5, 5, c0, c0, c9, 0\n" ::: "memory");
  else
    __asm__ volatile(
        "cdp     p5, 5, c0, c0, c8, 0\n"
        "cdp     p4, 0, c0, c0, c3, 0\n"
        "cdp     p5, 5, c0, c0, c9, 0\n" ::: "memory");
  return MRC(p4, c9) - MRC(p4, c8);
}

static void waits(void) {
  for (int unit = 0; unit < 2; unit++) {
    unsigned base = timed_wait(0, unit);
    rt_printf("%s waits: 0 -> %u cycles, 1 -> +%u, 100 -> +%u\n", unit ? "p5" : "p4", base,
              timed_wait(1, unit) - base, timed_wait(100, unit) - base);
  }
}

/* A raise with delay 0 while both interrupts are masked; answers the
   address right after the CDP, where the handler returns. */
static unsigned raise_now(int fiq) {
  unsigned after;
  MCR(p4, c1, 0u);
  if (fiq)
    __asm__ volatile(
        "mrs     r2, cpsr\n"
        "msr     cpsr_c, #0xD3\n"
        "cdp     p5, 1, c0, c0, c1, 0\n"
        "adr     %0, .\n"
        "msr     cpsr_c, r2\n"
        : "=r"(after)
        :
        : "r2", "memory");
  else
    __asm__ volatile(
        "mrs     r2, cpsr\n"
        "msr     cpsr_c, #0xD3\n"
        "cdp     p5, 2, c0, c0, c1, 0\n"
        "adr     %0, .\n"
        "msr     cpsr_c, r2\n"
        : "=r"(after)
        :
        : "r2", "memory");
  return after;
}

static void immediate_raise(int fiq) {
  irq_timed = fiq_timed = 0;
  unsigned after = raise_now(fiq);
  rt_printf("%s at once: entered %u, returned after the cdp: %s\n", fiq ? "fiq" : "irq",
            fiq ? fiq_count : irq_count, yes((fiq ? fiq_lr : irq_lr) == after));
}

/* A raise 50 cycles later, waited for in a loop. */
static void timed_raise(int fiq) {
  volatile unsigned *count = fiq ? &fiq_count : &irq_count;
  unsigned before = *count;
  irq_timed = fiq_timed = 1;
  MCR(p4, c1, 50u);
  if (fiq)
    __asm__ volatile(
        "cdp     p5, 5, c0, c0, c8, 0\n"
        "cdp     p5, 1, c0, c0, c1, 0\n" ::: "memory");
  else
    __asm__ volatile(
        "cdp     p5, 5, c0, c0, c8, 0\n"
        "cdp     p5, 2, c0, c0, c1, 0\n" ::: "memory");
  for (int i = 0; i < 1000 && *count == before; i++)
    ;
  unsigned elapsed = (fiq ? MRC(p4, c11) : MRC(p4, c10)) - MRC(p4, c8);
  rt_printf("%s 50 cycles later: entered %u, after %u cycles\n", fiq ? "fiq" : "irq",
            *count - before, elapsed);
}

/* An IRQ raised while masked is taken right after the mask clears. */
static void masked_irq(void) {
  unsigned before = irq_count, while_masked, resumed;
  irq_timed = 1;
  MCR(p4, c1, 10u);
  __asm__ volatile(
      "mrs     r2, cpsr\n"
      "orr     r3, r2, #0x80\n"
      "msr     cpsr_c, r3\n"
      "cdp     p5, 2, c0, c0, c1, 0\n"
      "mov     r3, #40\n"
      "1:      subs    r3, r3, #1\n"
      "bne     1b\n"
      "ldr     %1, [%2]\n"
      "msr     cpsr_c, r2\n"
      "adr     %0, .\n"
      : "=&r"(resumed), "=&r"(while_masked)
      : "r"(&irq_count)
      : "r2", "r3", "cc", "memory");
  rt_printf("masked irq: entered while masked %u, then %u, right after the unmask: %s\n",
            while_masked - before, irq_count - before, yes(irq_lr - 4 == resumed));
}

/* Releasing the IRQ line, never raised, keeps a masked FIQ pending. */
static void masked_fiq_and_irq_release(void) {
  unsigned before = fiq_count, resumed;
  fiq_timed = 1;
  MCR(p4, c1, 5u);
  __asm__ volatile(
      "mrs     r2, cpsr\n"
      "orr     r3, r2, #0x40\n"
      "msr     cpsr_c, r3\n"
      "cdp     p5, 1, c0, c0, c1, 0\n"
      "mov     r3, #20\n"
      "1:      subs    r3, r3, #1\n"
      "bne     1b\n"
      "cdp     p5, 4, c0, c0, c0, 0\n"
      "msr     cpsr_c, r2\n"
      "adr     %0, .\n"
      : "=&r"(resumed)
      :
      : "r2", "r3", "cc", "memory");
  rt_printf("masked fiq after an irq release: entered %u, right after the unmask: %s\n",
            fiq_count - before, yes(fiq_lr - 4 == resumed));
}

int main(void) {
  set_up_handlers();
  mmu();
  byte_order_switch();
#ifdef MMU_ONLY
  /* The EP9312's 4 and 5 are its Maverick unit, which maverick's own
     programs exercise. */
  return 0;
#endif
  if (!validation_present()) {
    rt_printf("validation coprocessor: absent\n");
    return 0;
  }
  round_trips();
  transfers();
  waits();
  /* Each handler releases its line, also after a raise at once, which
     asserts none; the timed raise after it is still taken. */
  immediate_raise(0);
  timed_raise(0);
  immediate_raise(1);
  timed_raise(1);
  masked_irq();
  masked_fiq_and_irq_release();
  return 0;
}
