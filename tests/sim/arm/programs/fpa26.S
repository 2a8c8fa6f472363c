@ An ARMv2 program (its architecture note says so) with floating-point
@ instructions: from Supervisor-26 it multiplies two doubles and compares
@ them, printing the product's words and the comparison through the Demon
@ calls, the flags of the compare coming back in its PSR.
        .syntax unified
        .arm
        .text
        .global _start
_start:
        mov     sp, #0x10000
        adr     r4, operands
        ldc     p1, c8, [r4]            @ LDFD F0, [r4]: 1.5
        ldc     p1, c9, [r4, #8]        @ LDFD F1, [r4, #8]: 0.1
        cdp     p1, 1, c2, c0, c1, 4    @ MUFD F2, F0, F1
        stc     p1, c10, [r4, #16]      @ STFD F2, [r4, #16]
        adr     r0, product
        svc     0x02                    @ write string
        ldr     r2, [r4, #16]
        bl      hex
        mov     r0, #' '
        svc     0x00                    @ write character
        ldr     r2, [r4, #20]
        bl      hex
        mrc     p1, 4, APSR_nzcv, c0, c1, 0 @ CMF F0, F1
        adrgt   r0, greater
        adrle   r0, not_greater
        svc     0x02
        mov     r0, #0
        svc     0x11                    @ exit

@ Writes r2 as eight hexadecimal digits.
hex:
        mov     r3, #28
hex_digit:
        mov     r0, r2, lsr r3
        and     r0, r0, #15
        cmp     r0, #10
        addlo   r0, r0, #'0'
        addhs   r0, r0, #'a' - 10
        svc     0x00
        subs    r3, r3, #4
        bpl     hex_digit
        mov     pc, lr

        .p2align 3
operands:
        .word   0x3FF80000, 0, 0x3FB99999, 0x9999999A, 0, 0
product:
        .asciz  "product "
greater:
        .asciz  "\ngreater\n"
not_greater:
        .asciz  "\nnot greater\n"

        .section .note.zyx.arm.ident, "", %note
        .p2align 2
        .word   8, 8, 1
        .asciz  "arch: "
        .p2align 2
        .asciz  "armv2"
        .p2align 2
