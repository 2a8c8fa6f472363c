@ A thread-local definition no code refers to.
        .text
        .globl _start
_start:
        bx      lr
        .section .tdata,"awT",%progbits
        .globl tv
        .type tv, %object
tv:     .word 5
