@ Functions in their own sections with stabs naming them (written as data:
@ LLVM makes no stabs): kept and once are reached from _start, dropped is
@ not; once is a link-once copy that stab2.s also holds.
        .syntax unified
        .arm
        .section .text._start,"ax",%progbits
        .globl _start
_start:
        bl kept
        bl once
        bl two
        bx lr

        .section .text.kept,"ax",%progbits
        .globl kept
kept:
        bx lr

        .section .text.dropped,"ax",%progbits
        .globl dropped
dropped:
        bx lr

        .section .text.once,"axG",%progbits,once,comdat
        .globl once
once:
        bx lr

        .section .stab,"",%progbits
        .long .Lso - .Lstrings
        .byte 0, 0
        .short 10
        .long .Lend - .Lstrings
        .long .Lso - .Lstrings
        .byte 0x64, 0
        .short 0
        .long 0
        .long .Lkept - .Lstrings
        .byte 0x24, 0
        .short 0
        .long kept
        .long 0
        .byte 0x44, 0
        .short 3
        .long 0
        .long 0
        .byte 0x24, 0
        .short 0
        .long 4
        .long .Ldropped - .Lstrings
        .byte 0x24, 0
        .short 0
        .long dropped
        .long 0
        .byte 0x44, 0
        .short 7
        .long 0
        .long 0
        .byte 0x24, 0
        .short 0
        .long 4
        .long .Lonce - .Lstrings
        .byte 0x24, 0
        .short 0
        .long once
        .long 0
        .byte 0x24, 0
        .short 0
        .long 4

        .section .stabstr,"",%progbits
.Lstrings:
        .byte 0
.Lso:   .asciz "stab1.c"
.Lkept: .asciz "kept:F1"
.Ldropped: .asciz "dropped:F1"
.Lonce: .asciz "once:F1"
.Lend:
