@ R15 read with and without its PSR bits, and BL's PSR-form link, on a
@ 26-bit processor started in Supervisor-26 mode.  TEQP has no assembler
@ syntax: its words are spelled out.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        .word   0xE33FF232              @ teqp pc, #0x20000003: C set, I F clear
        mov     r0, pc                  @ PSR form: 0x2000800F
        add     r1, pc, #0              @ the program counter alone: 0x8010
        .word   0xE33FF10A              @ teqp pc, #0x80000002: N set, IRQ-26
        bl      1f                      @ at 0x8010
1:      mov     r2, lr                  @ 0x80008016
        svc     0x180000
