        .syntax unified
        .arm
        .text
        .globl  callee
        .type   callee, %function
callee:
        bx      lr
        .globl  _start
_start:
        b       caller
