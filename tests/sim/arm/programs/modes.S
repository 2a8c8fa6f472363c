@ Banked registers and exception entry, end to end: the program installs its
@ own vectors, fills the banks of FIQ, IRQ and User mode, takes an undefined
@ instruction and a SWI from User mode, and leaves what it saw at 0x10000
@ before it stops at the breakpoint SWI.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        @ Vectors: each word loads pc from the table 0x20 bytes further on.
        mov     r0, #0
        ldr     r1, =0xE59FF018         @ ldr pc, [pc, #0x18]
        adr     r2, handlers
        mov     r3, #8
1:      str     r1, [r0], #4
        subs    r3, r3, #1
        bne     1b
        ldmia   r2, {r4-r11}
        stmia   r0, {r4-r11}

        ldr     r7, =0x10000            @ results; r7 is banked in no mode
        mov     r8, #0x88               @ Supervisor r8 (shared with User)
        mov     r13, #0x1300            @ Supervisor sp
        msr     cpsr_c, #0xD1           @ FIQ
        mov     r8, #0xF8
        mov     r13, #0x1100
        msr     cpsr_c, #0xD2           @ IRQ
        mov     r13, #0x1200
        str     r8, [r7, #0]           @ IRQ sees the shared r8: 0x88
        msr     cpsr_c, #0xD1           @ back to FIQ
        str     r8, [r7, #4]           @ FIQ's own r8: 0xF8
        str     r13, [r7, #8]          @ FIQ's own sp: 0x1100
        msr     cpsr_c, #0x10           @ User, interrupts enabled
        mov     r13, #0x1000
        str     r8, [r7, #12]          @ User r8: 0x88

        .word   0xE7F000F0              @ undefined instruction
after_undef:
        svc     #0x42
after_swi:
        mrs     r0, cpsr
        str     r0, [r7, #40]          @ User mode again: 0x10
        str     r13, [r7, #44]         @ User sp kept: 0x1000
        svc     #0x180000

undef_handler:
        str     lr, [r7, #16]          @ the address after the undefined word
        mrs     r0, spsr
        str     r0, [r7, #20]          @ User mode: 0x10
        str     r13, [r7, #24]         @ Undefined mode's sp: 0 (never set)
        movs    pc, lr
swi_handler:
        str     lr, [r7, #28]          @ the address after the SWI
        mrs     r0, cpsr
        str     r0, [r7, #32]          @ Supervisor, IRQ masked: 0x93
        str     r13, [r7, #36]         @ Supervisor sp: 0x1300
        movs    pc, lr
other_handler:
        svc     #0x180000

handlers:
        .word   other_handler, undef_handler, swi_handler, other_handler
        .word   other_handler, other_handler, other_handler, other_handler
        .ltorg
