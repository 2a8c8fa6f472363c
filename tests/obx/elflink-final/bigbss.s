@ Zeroed data of 3.5 GiB: nothing to read, so nothing to hold.
        .text
        .globl _start
_start:
        bx      lr
        .bss
        .space 0xe0000000
