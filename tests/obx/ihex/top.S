@ Sixteen bytes whose last one lies at 0xffffffff.
        .section .text, "ax"
        .global _start
_start: .word 0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c
