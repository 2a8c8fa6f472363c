@ Counts its own steps: every turn of the loop adds one to r4 and mixes the
@ count into registers and a ring of words, through ARM and Thumb code,
@ branches, loads, stores and a breakpoint every 128 steps.  It ends with a
@ Demon exit that it repeats when resumed, so its final state stays put.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        ldr     sp, =0x100000
        mov     r4, #0                  @ steps taken
        ldr     r5, =STEPS
        ldr     r6, =0x12345678         @ mixed state
        ldr     r7, =0x9e3779b9
        ldr     r8, =ring
        mov     r9, #0                  @ ring index
        mov     r10, #0
        mov     r11, #0
        mov     r12, #0
loop:
        add     r4, r4, #1
        eor     r6, r6, r4, lsl #7
        adds    r6, r6, r7
        adc     r10, r10, #0
        mov     r6, r6, ror #11
        str     r6, [r8, r9, lsl #2]
        add     r9, r9, #1
        and     r9, r9, #255
        push    {r4, lr}
        bl      mix_arm
        pop     {r4, lr}
        adr     r0, mix_thumb + 1
        blx     r0
        tst     r4, #0x7f
        swieq   0x180000                @ breakpoint
        cmp     r4, r5
        bne     loop
done:
        and     r0, r4, #0xff
        swi     0x11
        b       done

mix_arm:
        ldr     r1, [r8, r9, lsl #2]
        add     r11, r11, r1
        eor     r11, r11, r6, lsr #3
        umull   r2, r3, r6, r7
        add     r12, r12, r3
        mov     pc, lr

        .thumb
        .thumb_func
mix_thumb:
        movs    r2, #3
1:      lsls    r3, r6, #2
        eors    r6, r3
        subs    r2, #1
        bne     1b
        bx      lr

        .arm
        .ltorg
        .bss
        .balign 4
ring:   .space  1024
