@ A 32-bit processor moving into Supervisor-26 mode and back through MSR,
@ running the instruction after each switch; Q set in between never shows
@ in R15, and R15 as a first operand is the program counter alone.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        msr     cpsr_c, #0x03           @ Supervisor-26, I F clear
        mov     r0, pc                  @ PSR form: 0x0000800F
        msr     cpsr_f, #0x28000000     @ C and Q
        mov     r1, pc                  @ C without Q: 0x20008017
        add     r4, pc, #0              @ 0x00008018
        msr     cpsr_c, #0x13           @ Supervisor-32
        mov     r2, pc                  @ 0x00008020
        mrs     r3, cpsr                @ 0x28000013
        svc     0x180000
