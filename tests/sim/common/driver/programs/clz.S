@ CLZ in ARM state whatever the program's state and architecture.  A model
@ without ARMv5 reads the word as another instruction that leaves r0 alone.
        .syntax unified
        .arm
        .text
        .global probe_clz
        .type probe_clz, %function
probe_clz:
        .word   0xe16f0f10              @ clz r0, r0
        bx      lr
