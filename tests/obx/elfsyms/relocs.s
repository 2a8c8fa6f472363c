@ The relocation kinds the engine applies: ABS32, REL32 to another section,
@ PREL31 and ARM calls and jumps.
        .syntax unified
        .arm
        .text
        .globl  caller
        .type   caller, %function
caller:
        bl      callee
        b       callee
        bl      local_fn
        bx      lr
        .type   local_fn, %function
local_fn:
        bx      lr
        .data
        .globl  table
table:
        .word   callee
        .word   y - .
        .word   callee(prel31)
        .word   table + 8
        .section .rodata
        .globl  y
y:
        .word   7
