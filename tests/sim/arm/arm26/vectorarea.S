@ A 32-bit processor in Supervisor-26 mode may not touch the vector area:
@ those transfers take the data abort in a 32-bit mode, whose handler
@ returns into the 26-bit world.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        b       reset                   @ 0x00
        svc     0x180000                @ 0x04..0x0C: stop
        svc     0x180000
        svc     0x180000
        b       data_abort              @ 0x10
        svc     0x180000                @ 0x14..0x1C: stop
        svc     0x180000
        svc     0x180000
reset:
        msr     cpsr_c, #0x03           @ Supervisor-26
        mov     r12, #0                 @ data aborts taken
        mov     r1, #0x10
        mov     r0, #0x55
        adr     r9, 1f
        str     r0, [r1]                @ refused: the vector stays
1:      adr     r9, 2f
        mov     r3, #7
        ldr     r3, [r1]                @ refused: r3 kept
2:      mov     r4, pc                  @ back in Supervisor-26
        mov     r1, #0x20
        str     r0, [r1]                @ above the vectors: stored
        svc     0x180000
data_abort:
        add     r12, r12, #1
        mrs     r10, cpsr
        movs    pc, r9
