@ A reference to a global defined in an excluded section.
        .text
        .globl _start
_start:
        .word g
        .section .excl,"ae"
        .globl g
g:      .word 1
