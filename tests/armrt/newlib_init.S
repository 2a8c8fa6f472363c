@ The start-up and close-down hooks that the C library's constructor and
@ destructor walks call; these programs need none of their own.
        .syntax unified
        .arm
        .text
        .global _init
        .global _fini
_init:
_fini:
        bx      lr
