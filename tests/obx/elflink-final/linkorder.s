@ The input of the reloc link order tests: code, a data word and a
@ reference that puts the undefined `elsewhere' in the link table.
        .text
        .globl _start
_start: bx      lr
        .globl there
there:  .word   elsewhere
        .data
        .word   0x55
