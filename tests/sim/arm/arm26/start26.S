@ An ARMv2 program (its architecture note says so) with its own vectors,
@ run from the simulator interface: it starts in Supervisor-26 with I and F
@ set, prints through the Demon calls, returns from an undefined-instruction
@ handler with the status it had, and exits with its masks and mode.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        b       reset                   @ 0x00
        movs    pc, lr                  @ 0x04 undefined: back past the word
reset:
        adr     r0, text
        svc     0x02                    @ write string
        .word   0xE7F000F0              @ undefined
        mov     r1, pc                  @ PSR form
        mov     r0, r1, lsr #26
        and     r0, r0, #3              @ I and F
        and     r1, r1, #3              @ the mode
        orr     r0, r1, r0, lsl #4
        svc     0x11                    @ exit with r0
text:   .asciz  "26-bit start\n"

        .section .note.zyx.arm.ident, "", %note
        .p2align 2
        .word   8, 8, 1
        .asciz  "arch: "
        .p2align 2
        .asciz  "armv2"
        .p2align 2
