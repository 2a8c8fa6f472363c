@ One way for a run to end, chosen by the macro the program is built with;
@ a Demon exit with status 99 follows in case the chosen way does not stop.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
#if defined(DEMON_EXIT)
        ldr     r0, =0x1234
        swi     0x11
#elif defined(KELPMON_EXIT)
        mov     r0, #1
        ldr     r1, =0x2a7
        swi     0x180001
#elif defined(ANGEL_EXIT)
        mov     r0, #0x18
        ldr     r1, =ANGEL_EXIT
        swi     0x123456
#elif defined(BREAKPOINT_SWI)
        swi     0x180000
#elif defined(BREAKPOINT_BKPT)
        bkpt    #0
#elif defined(DATA_ABORT)
        mov     r0, #0
        str     r0, [r0, #0x10]         @ empty the data-abort vector
        ldr     r1, =0x8004
        ldrd    r2, r3, [r1]            @ doubleword from an address not a multiple of 8
#elif defined(ADDRESS_EXCEPTION)
        mov     r0, #0
        str     r0, [r0, #0x14]         @ empty the address-exception vector
        mov     r1, #0x4000000
        ldr     r2, [r1]                @ above the 26-bit data space
#elif defined(UNDEFINED)
        mov     r0, #0
        str     r0, [r0, #0x04]         @ empty the undefined-instruction vector
        .word   0xe7f000f0              @ permanently undefined
#elif defined(UNHANDLED)
        .word   0xe7f000f0              @ undefined, and no handler of its own
#elif defined(SWI_FALLBACK)
        ldr     r0, =fallback           @ the word at 8 becomes B fallback
        sub     r0, r0, #16
        lsr     r0, r0, #2
        orr     r0, r0, #0xea000000
        mov     r1, #8
        str     r0, [r1]
        mov     r0, #1                  @ Kelpmon exit, status 0xa7
        ldr     r1, =0x2a7
        swi     0x180001
fallback:                               @ reached when Kelpmon is refused
        mov     r0, #0x55
        swi     0x11
#elif defined(SPIN)
        mov     r0, #5                  @ Angel write of "ready\n" to standard
        adr     r1, block               @ error, which the host does not buffer
        swi     0x123456
1:      b       1b
block:  .word   2, ready, 6
ready:  .ascii  "ready\n"
        .balign 4
#endif
        mov     r0, #99
        swi     0x11
        .ltorg
