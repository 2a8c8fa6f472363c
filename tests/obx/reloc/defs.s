@ The symbols that refs.s refers to, so that a link can place them.
        .text
        .globl x, f
        nop
x:      bx lr
f:      bx lr
        .data
        .globl z
        .word 5, 6
z:      .word 7
