@ The entry of the linked images: calls and branches into another object's
@ code, and data words of every kind the generic link relocates.
        .text
        .globl  _start
_start: bl      helper
        b       finish
        .section .text.finish, "ax"
finish: ldr     r0, =table
        bx      lr
        .section .rodata, "a"
        .align  2
table:  .word   helper
        .word   counter - .
        .reloc  ., R_ARM_PREL31, helper
        .word   0
        .word   from_archive
        .data
        .globl  counter
counter:
        .word   7
        .byte   1
