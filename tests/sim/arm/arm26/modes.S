@ The four 26-bit modes: banked registers through TEQP, MOVS pc, lr from
@ Supervisor-26 into User-26, and what User-26 may not change.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        mov     r13, #0x1000            @ Supervisor-26's r13
        .word   0xE33FF001              @ teqp pc, #1: FIQ-26
        mov     r13, #0x2000
        mov     r8, #8                  @ FIQ-26's own r8
        .word   0xE33FF002              @ teqp pc, #2: IRQ-26
        mov     r13, #0x3000
        mov     r9, r13
        .word   0xE33FF003              @ teqp pc, #3: Supervisor-26
        mov     r0, r13                 @ 0x1000 again
        mov     r1, r8                  @ the shared r8: 0
        adr     lr, user
        orr     lr, lr, #0x50000000     @ Z and V, mode bits 0
        movs    pc, lr                  @ into User-26
user:
        mov     r2, pc                  @ 0x5000803C
        .word   0xE33FF3C3              @ teqp pc, #0x0C000003: clears N Z C V only
        mov     r3, pc                  @ 0x00008044
        adr     lr, 1f
        orr     lr, lr, #0xFC000003     @ every flag and mask, mode 3
        movs    pc, lr                  @ sets I (only); N Z C V from lr
1:      mov     r4, pc                  @ 0xF8008054
        adr     lr, 2f
        orr     lr, lr, #3
        movs    pc, lr                  @ cannot clear I
2:      mov     r5, pc                  @ 0x08008064
        mov     r6, r13                 @ User-26's r13: 0
        svc     0x180000
