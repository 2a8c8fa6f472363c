@ Stabs of one unit that includes inc.h: the source line names the code,
@ the included file's static variable names the data.  stab-a.s and
@ stab-b.s hold the same include, so the second one's is excluded.
        .text
        .globl  f_b
f_b:   bx      lr
        .data
d_b:   .word   0
        .section .stab,"",%progbits
        .long   .Lso - .Lstr
        .byte   0x64, 0
        .short  0
        .long   f_b
        .long   .Linc - .Lstr
        .byte   0x82, 0
        .short  0
        .long   0
        .long   .Ltype - .Lstr
        .byte   0x80, 0
        .short  0
        .long   0
        .long   .Lvar - .Lstr
        .byte   0x26, 0
        .short  0
        .long   d_b
        .long   0
        .byte   0xa2, 0
        .short  0
        .long   0
        .section .stabstr,"",%progbits
.Lstr:  .byte   0
.Lso:   .asciz  "b.c"
.Linc:  .asciz  "inc.h"
.Ltype: .asciz  "x:t1=r1;0;127;"
.Lvar:  .asciz  "v:S1"
