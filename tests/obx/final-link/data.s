# Data without relocations, for the generic ELF vectors (i686 and powerpc).
        .data
        .globl  first
first:  .long   0x11223344
        .byte   1, 2
        .section .rodata, "a"
        .globl  text
text:   .asciz  "ro"
