@ Exception entries from Thumb state; the test puts the breakpoint SWI at
@ the vectors and starts at one of the labelled instructions.
        .syntax unified
        .thumb
        .section .text.start, "ax"
        .global _start
        .thumb_func
_start:
        movs    r0, #1                  @ 0x8000
        udf     #0                      @ 0x8002: undefined
        movs    r0, #2                  @ 0x8004
        svc     0x12                    @ 0x8006: refused by semihosting
        movs    r0, #3                  @ 0x8008
        .inst.n 0xBE00                  @ 0x800A: bkpt #0 (ARMv5)
        svc     0x18
