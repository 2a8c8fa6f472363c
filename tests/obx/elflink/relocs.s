# Two sections with relocations, for the generic ELF vectors.
        .data
        .globl  pointer
pointer: .long  target
        .section .rodata, "a"
        .long   target
