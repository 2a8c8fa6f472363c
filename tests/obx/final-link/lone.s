@ One object whose image sections each hold one input section: code that
@ branches within itself and data that points into the code.
        .text
        .globl  _start
_start: bl      work
        b       .
work:   ldr     r0, value
        bx      lr
value:  .word   words
        .data
words:  .word   _start
        .word   work - .
        .byte   1, 2, 3
