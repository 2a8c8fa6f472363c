# A second data object for the generic ELF vectors.
        .data
        .p2align 2
        .globl  second
second: .long   5
local:  .long   6
