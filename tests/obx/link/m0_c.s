@ Earlier in the archive than the members that need it.
        .text
        .globl  third
third:  bx      lr
