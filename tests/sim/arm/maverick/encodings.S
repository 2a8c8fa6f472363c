@ The generic coprocessor forms of Maverick instructions, one of each shape
@ the tests build, in the order of the encoder test's table.
        .text
        .arm
        .global _start
_start:
        mrc     p4, #0, r1, c2, c3, #5
        mrc     p5, #0, apsr_nzcv, c15, c0, #4
        mrc     p6, #0, r14, c7, c8, #7
        mcr     p4, #0, r0, c9, c10, #2
        mcr     p5, #0, r12, c1, c14, #3
        mcr     p6, #0, r3, c0, c0, #6
        cdp     p4, #3, c1, c2, c3, #7
        cdp     p5, #1, c15, c0, c6, #2
        cdp     p6, #2, c0, c0, c0, #0
        cdp     p5, #2, c4, c5, c0, #4          @ 64-bit shift by -64
        cdp     p5, #0, c4, c5, c15, #7         @ 32-bit shift by -1
        cdp     p5, #0, c4, c5, c15, #3         @ 32-bit shift by 63
        ldc     p4, c3, [r0]
        ldcl    p5, c3, [r0, #8]
        stcl    p4, c15, [r1], #-16
        stc     p5, c2, [r1, #4]!
        ldcl    p4, c0, [r2, #-1020]
        stc     p4, c6, [r13, #-4]
