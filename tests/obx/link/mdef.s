        .data
        .globl  defined_later
defined_later: .word 7
