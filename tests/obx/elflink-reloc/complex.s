@ Names for complex-symbol evaluation: local labels abc and lab in .text,
@ a global g there and a local d in .data.
        .text
        .word 0, 0
abc:    .word 0
        .word 0
lab:    .word 0
        .globl g
g:      .word 0
        .data
        .word 0
d:      .word 0
