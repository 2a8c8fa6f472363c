/* The XScale system coprocessors as a program on the default model sees
   them: identification, the coprocessor access register, alignment faults,
   a byte-order switch through the control word, the clock counter and its
   overflow interrupt, CP13's interrupt enables, the accumulator and BKPT's
   debug path.  It prints what it sees. */
#include "armrt.h"
#include "vectors.h"

#define MRC(cp, crn, crm, op2)                                                \
  ({                                                                          \
    unsigned v_;                                                              \
    __asm__ volatile("mrc " #cp ", 0, %0, " #crn ", " #crm ", " #op2          \
                     : "=r"(v_) : : "memory");                                \
    v_;                                                                       \
  })
#define MCR(cp, crn, crm, op2, v)                                             \
  __asm__ volatile("mcr " #cp ", 0, %0, " #crn ", " #crm ", " #op2            \
                   : : "r"(v) : "memory")
#define CDP(cp, op, crm) __asm__ volatile("cdp " #cp ", " #op ", c0, c0, " #crm ", 0" ::: "memory")

#define ACCESS_ALL (0x3u | 0x30u | (1u << 13)) /* 0, 1, 4, 5 and 13 */

volatile unsigned abort_count, irq_count, fiq_count;
volatile unsigned abort_fsr, abort_far;

void abort_handler(void);
void irq_handler(void);
void fiq_handler(void);

/* Data abort: count, keep FSR
   and FAR, go on after the aborted instruction.  IRQ and FIQ: count,
   release the interrupt coprocessor's line, switch the clock's overflow
   interrupt off, return to the interrupted instruction. */
__asm__(
    "        .text\n"
    "        .arm\n"
    "        .global abort_handler\n"
    "abort_handler:\n"
    "        push    {r0, r1}\n"
    "        ldr     r0, =abort_count\n"
    "        ldr     r1, [r0]\n"
    "        add     r1, r1, #1\n"
    "        str     r1, [r0]\n"
    "        mrc     p15, 0, r1, c5, c0, 0\n"
    "        ldr     r0, =abort_fsr\n"
    "        str     r1, [r0]\n"
    "        mrc     p15, 0, r1, c6, c0, 0\n"
    "        ldr     r0, =abort_far\n"
    "        str     r1, [r0]\n"
    "        pop     {r0, r1}\n"
    "        subs    pc, lr, #4\n"
    "        .global irq_handler\n"
    "irq_handler:\n"
    "        push    {r0, r1}\n"
    "        ldr     r0, =irq_count\n"
    "        ldr     r1, [r0]\n"
    "        add     r1, r1, #1\n"
    "        str     r1, [r0]\n"
    "        cdp     p5, 4, c0, c0, c0, 0\n"
    "        mrc     p14, 0, r1, c0, c0, 0\n"
    "        bic     r1, r1, #0x40\n"
    "        mcr     p14, 0, r1, c0, c0, 0\n"
    "        pop     {r0, r1}\n"
    "        subs    pc, lr, #4\n"
    "        .global fiq_handler\n"
    "fiq_handler:\n"
    "        ldr     r8, =fiq_count\n"
    "        ldr     r9, [r8]\n"
    "        add     r9, r9, #1\n"
    "        str     r9, [r8]\n"
    "        mrc     p14, 0, r9, c0, c0, 0\n"
    "        bic     r9, r9, #0x40\n"
    "        mcr     p14, 0, r9, c0, c0, 0\n"
    "        subs    pc, lr, #4\n"
    "        .ltorg\n");

static unsigned irq_stack[32], undef_stack[32], abort_stack[32];

static void set_up_handlers(void) {
  rt_mode_stack(0x12, irq_stack + 32);
  rt_mode_stack(0x1B, undef_stack + 32);
  rt_mode_stack(0x17, abort_stack + 32);
  rt_install_vector(0x04, rt_undef_handler);
  rt_install_vector(0x10, abort_handler);
  rt_install_vector(0x18, irq_handler);
  rt_install_vector(0x1C, fiq_handler);
}

static const char *yes(int condition) { return condition ? "yes" : "no"; }

static void identification(void) {
  rt_printf("id 0x%x, cache type 0x%x, control 0x%x, access 0x%x\n", MRC(p15, c0, c0, 0),
            MRC(p15, c0, c0, 1), MRC(p15, c1, c0, 0), MRC(p15, c15, c1, 0));
}

static void access_gate(void) {
  unsigned before = rt_undef_count;
  MCR(p4, c3, c0, 0, 0xCAFEu);
  unsigned closed = rt_undef_count - before;
  MCR(p15, c15, c1, 0, ACCESS_ALL);
  MCR(p4, c3, c0, 0, 0xCAFEu);
  rt_printf("p4 with access bit 4 clear: undefined %u; set: 0x%x\n", closed, MRC(p4, c3, c0, 0));
}

static unsigned load_word(const volatile void *p) {
  unsigned v = 0x5A5A;
  __asm__ volatile("ldr %0, [%1]" : "+r"(v) : "r"(p) : "memory");
  return v;
}

/* An Angel write whose parameter block address is one past a word: the
   block's words are read from the word that holds it. */
static void misaligned_angel_write(void) {
  static const char text[] = "angel write with a misaligned block\n";
  static volatile unsigned block[3];
  block[0] = 1;
  block[1] = (unsigned)text;
  block[2] = sizeof text - 1;
  register unsigned r0 __asm__("r0") = ANGEL_WRITE;
  register unsigned r1 __asm__("r1") = (unsigned)block + 1;
  __asm__ volatile("svc #0x123456" : "+r"(r0) : "r"(r1) : "memory");
}

static void alignment(void) {
  static volatile unsigned words[4] = {0x11223344, 0x55667788, 0, 0};
  const volatile unsigned char *bytes = (const volatile unsigned char *)words;
  unsigned control = MRC(p15, c1, c0, 0);
  MCR(p15, c1, c0, 0, control | 2);
  unsigned v = load_word(bytes + 2);
  rt_printf("ldr at 2 mod 4: aborts %u, fsr 0x%x, far at the address %s, register kept %s\n",
            abort_count, abort_fsr, yes(abort_far == (unsigned)(bytes + 2)), yes(v == 0x5A5A));
  __asm__ volatile("strh %0, [%1]" : : "r"(0xBEEFu), "r"(bytes + 9) : "memory");
  rt_printf("strh at 1 mod 4: aborts %u\n", abort_count);
  unsigned b = bytes[3], h = *(const volatile unsigned short *)(bytes + 6);
  rt_printf("ldrb at 3, ldrh at 2 mod 4: aborts %u, 0x%x 0x%x\n", abort_count, b, h);
  misaligned_angel_write();
  v = load_word(words);
  rt_printf("the next load: aborts %u, 0x%x\n", abort_count, v);
  MCR(p15, c1, c0, 0, control);
}

/* Byte 0 of 0x11223344 read big-endian and then little-endian, switched by
   control bit 7, and the program's own order restored. */
static void byte_order_switch(void) {
  static volatile unsigned word = 0x11223344;
  unsigned big, little;
#ifdef __ARMEB__
  const unsigned restore = 0x80;
#else
  const unsigned restore = 0;
#endif
  __asm__ volatile(
      "mrc     p15, 0, r3, c1, c0, 0\n"
      "bic     r3, r3, #0x80\n"
      "orr     r2, r3, #0x80\n"
      "mcr     p15, 0, r2, c1, c0, 0\n"
      "ldrb    %0, [%2]\n"
      "mcr     p15, 0, r3, c1, c0, 0\n"
      "ldrb    %1, [%2]\n"
      "orr     r3, r3, %3\n"
      "mcr     p15, 0, r3, c1, c0, 0\n"
      : "=&r"(big), "=&r"(little)
      : "r"(&word), "r"(restore)
      : "r2", "r3", "memory");
  rt_printf("byte 0 big-endian 0x%x, little-endian 0x%x\n", big, little);
}

static unsigned now(void) {
  CDP(p5, 5, c8);
  return MRC(p4, c8, c0, 0);
}

static void spin(unsigned n) {
  for (volatile unsigned i = 0; i < n; i++)
    ;
}

static void clock_counter(void) {
  MCR(p14, c0, c0, 0, 5u);
  unsigned t0 = now(), c0 = MRC(p14, c1, c0, 0);
  spin(100);
  unsigned c1 = MRC(p14, c1, c0, 0), t1 = now();
  unsigned by1 = c1 - c0, elapsed = t1 - t0;
  MCR(p14, c0, c0, 0, 0xDu);
  t0 = now();
  spin(1000);
  c1 = MRC(p14, c1, c0, 0);
  t1 = now();
  unsigned by64 = c1, expected64 = (t1 - t0) / 64;
  rt_printf("clock: counts the cycles %s, by 64 %s, control 0x%x\n",
            yes(by1 <= elapsed && elapsed - by1 < 16),
            yes(by64 + 1 >= expected64 && by64 <= expected64 + 1), MRC(p14, c0, c0, 0));
  MCR(p14, c1, c0, 0, 0xFFFFFF00u);
  MCR(p14, c0, c0, 0, 1u);
  spin(100);
  rt_printf("clock wrapped: overflow flag %s, count small %s\n",
            yes(MRC(p14, c0, c0, 0) & 0x400), yes(MRC(p14, c1, c0, 0) < 0x1000));
}

/* The counter's overflow interrupt: none while CP13 disables both lines,
   IRQ with register 8 clear, FIQ with it set. */
static void clock_interrupts(void) {
  for (int round = 0; round < 3; round++) {
    unsigned irqs = irq_count, fiqs = fiq_count;
    MCR(p13, c0, c0, 0, round == 0 ? 0u : 3u);
    MCR(p13, c8, c0, 0, round == 2 ? 1u : 0u);
    MCR(p14, c1, c0, 0, 0xFFFFFF00u);
    MCR(p14, c0, c0, 0, 0x41u);
    spin(100);
    MCR(p14, c0, c0, 0, 0u);
    rt_printf("clock overflow, cp13 %s: irq %u, fiq %u\n",
              round == 0 ? "disabled" : round == 1 ? "irq" : "fiq", irq_count - irqs,
              fiq_count - fiqs);
  }
  MCR(p13, c0, c0, 0, 0u);
  MCR(p13, c8, c0, 0, 0u);
}

static void interrupt_coprocessor(void) {
  unsigned before = irq_count;
  MCR(p4, c1, c0, 0, 10u);
  CDP(p5, 2, c1);
  spin(20);
  unsigned while_disabled = irq_count - before;
  MCR(p13, c0, c0, 0, 2u);
  spin(1);
  rt_printf("interrupt coprocessor irq: while cp13 disables it %u, once enabled %u\n",
            while_disabled, irq_count - before);
  MCR(p13, c0, c0, 0, 0u);
}

/* MIA as mcr p0, 1, Rs, c0, cRm; MAR and MRA as mcrr and mrrc p0.  They are
   the iWMMXt unit's TMIA, TMCRR and TMRRC of its 64-bit wR0. */
static void accumulator(void) {
  unsigned lo, hi, top;
  __asm__ volatile(
      "mov     r2, #0\n"
      "mov     r3, #0x1200\n"
      "orr     r3, r3, #0x34\n"
      "mcrr    p0, #0, r2, r3, c0\n"
      "mrrc    p0, #0, r2, %2, c0\n"
      "mov     r2, #0\n"
      "mov     r3, #0\n"
      "mcrr    p0, #0, r2, r3, c0\n"
      "mov     r2, #7\n"
      "mvn     r3, #5\n"
      "mcr     p0, #1, r2, c0, c3, #0\n"
      "mcr     p0, #1, r2, c0, c3, #0\n"
      "mrrc    p0, #0, %0, %1, c0\n"
      : "=&r"(lo), "=&r"(hi), "=&r"(top)
      :
      : "r2", "r3", "memory");
  rt_printf("mar of 0x1234 reads back 0x%x; mia twice 7 * -6: 0x%x 0x%x\n", top, hi, lo);
}

/* With the program owning its SWI vector and debug on, BKPT records its
   fault status and address and the method of entry, and the program goes
   on after it. */
static void bkpt_debug(void) {
  volatile unsigned *swi = (volatile unsigned *)8;
  *swi = *swi;
  MCR(p14, c10, c0, 0, 0x80000000u);
  unsigned at;
  __asm__ volatile(
      "adr     %0, 1f\n"
      "1:      bkpt    #0\n"
      : "=r"(at)
      :
      : "memory");
  unsigned fsr = MRC(p15, c5, c0, 0), far = MRC(p15, c6, c0, 0), dcsr = MRC(p14, c10, c0, 0);
  MCR(p14, c10, c0, 0, 0u);
  rt_printf("bkpt: fsr 0x%x, far at the bkpt %s, method of entry %u\n", fsr, yes(far == at),
            (dcsr >> 2) & 7);
}

int main(void) {
  set_up_handlers();
  identification();
  access_gate();
  alignment();
  byte_order_switch();
  clock_counter();
  clock_interrupts();
  interrupt_coprocessor();
  accumulator();
  bkpt_debug();
  return 0;
}
