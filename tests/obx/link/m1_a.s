        .text
        .globl  first
first:  b       second
