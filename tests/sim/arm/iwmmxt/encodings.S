@ The generic coprocessor forms of iWMMXt instructions, one of each shape
@ the tests build, in the order of the encoder test's table.
        .text
        .arm
        .global _start
_start:
        cdp     p1, #1, c0, c1, c2, #4          @ waddbus wR0, wR1, wR2
        cdp     p0, #3, c15, c14, c13, #0       @ wandn wR15, wR14, wR13
        mcr     p1, #0, r3, c2, c0, #0          @ tmcr wCSSF, r3
        mcr     p0, #1, r1, c0, c2, #0          @ tmia wR0, r2, r1
        mrc     p1, #0, r4, c3, c0, #0          @ tmrc r4, wCASF
        mrc     p1, #0, apsr_nzcv, c3, c0, #1   @ tandcb
        mcrr    p0, #0, r0, r1, c1              @ tmcrr wR1, r0, r1
        mrrc    p0, #0, r2, r3, c4              @ tmrrc r2, r3, wR4
        ldcl    p1, c12, [r7, #4]               @ wldrd wR12, [r7, #4]
        stc     p1, c3, [r5, #-8]!              @ wstrw wR3, [r5, #-8]!
        ldc     p0, c2, [r6], #12               @ wldrb wR2, [r6], #3
        stcl    p0, c9, [r1, #1020]             @ wstrh wR9, [r1, #255]
        ldc     p0, c1, [r2], {5}               @ unindexed, offset field 5
        ldc2    p1, c8, [r0, #-16]              @ wldrw wCGR0, [r0, #-16]
        stc2    p1, c3, [r4], #4                @ wstrw wCASF, [r4], #4
