@ Data words relocated against local and global symbols of several sections:
@ absolute words (R_ARM_ABS32) and place-relative ones (R_ARM_REL32).
        .text
        .globl  gfunc
        nop
        nop
gfunc:  bx      lr
lfunc:  nop
        .section .rodata, "a"
        .word   0
lconst: .word   0x11
        .globl  gconst
gconst: .word   0x22
        .data
        .word   lfunc
        .word   gfunc + 4
        .word   lconst
        .word   gconst - 2
        .word   ldata
        .word   lfunc - .
        .word   gconst - .
ldata:  .word   ldata - . + 8
        .word   gfunc - . - 4
        .word   0x12345678
