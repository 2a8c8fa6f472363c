@ Relocations naming complex symbols: each global below is an expression,
@ made a complex symbol (type 8, or 9 for the signed one) by the test.
        .text
        .globl _start
_start:
        .word "-:S5:.data:."
        .word "+:s3:abc:#10"
        .word ">>:#80000000:#4"
        .data
abc:    .word 0
        .globl "-:S5:.data:."
"-:S5:.data:.":
        .globl "+:s3:abc:#10"
"+:s3:abc:#10":
        .globl ">>:#80000000:#4"
">>:#80000000:#4":
        .word 0
