@ The second copy of once (its stabs name it through a local label, so
@ through the copy's own section) and two, reached from _start.
        .syntax unified
        .arm
        .section .text.two,"ax",%progbits
        .globl two
two:
        bx lr

        .section .text.once,"axG",%progbits,once,comdat
        .globl once
once:
.Lonce_here:
        bx lr

        .section .stab,"",%progbits
        .long .Lso - .Lstrings
        .byte 0, 0
        .short 6
        .long .Lend - .Lstrings
        .long .Lso - .Lstrings
        .byte 0x64, 0
        .short 0
        .long 0
        .long .Lonce - .Lstrings
        .byte 0x24, 0
        .short 0
        .long .Lonce_here
        .long 0
        .byte 0x24, 0
        .short 0
        .long 4
        .long .Ltwo - .Lstrings
        .byte 0x24, 0
        .short 0
        .long two
        .long 0
        .byte 0x24, 0
        .short 0
        .long 4

        .section .stabstr,"",%progbits
.Lstrings:
        .byte 0
.Lso:   .asciz "stab2.c"
.Lonce: .asciz "once:F1"
.Ltwo:  .asciz "two:F1"
.Lend:
