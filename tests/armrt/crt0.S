@ Start-up in ARM state (the simulator starts there whatever bit 0 of the entry
@ says): set the stack, clear .bss, call main (BX, so a Thumb main works on
@ ARMv4T too) and end with main's answer as the exit status.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
        .type _start, %function
_start:
        ldr     sp, =__stack_top
        ldr     r0, =__bss_start
        ldr     r1, =__bss_end
        mov     r2, #0
1:      cmp     r0, r1
        strlo   r2, [r0], #4
        blo     1b
        mov     r0, #0
        mov     r1, #0
        ldr     r12, =main
        mov     lr, pc
        bx      r12
        ldr     r12, =rt_exit
        bx      r12
        .ltorg
