@ Exception handlers for the iWMMXt programs: the undefined instruction and
@ the data abort count their entries and resume after the instruction.
        .text
        .arm
        .global install_handlers
install_handlers:
        push    {r4, lr}
        ldr     r0, =undefined_entry
        mov     r1, #0x04
        bl      put_branch
        ldr     r0, =abort_entry
        mov     r1, #0x10
        bl      put_branch
        mrs     r2, cpsr
        msr     cpsr_c, #0xDB           @ undefined mode, interrupts off
        ldr     sp, =undefined_stack_top
        msr     cpsr_c, #0xD7           @ abort mode
        ldr     sp, =abort_stack_top
        msr     cpsr_c, r2
        pop     {r4, pc}

@ The branch from the vector at r1 to r0.  Clobbers r0 and r3 only.
put_branch:
        sub     r0, r0, r1
        sub     r0, r0, #8
        mov     r0, r0, lsr #2
        bic     r0, r0, #0xFF000000
        orr     r0, r0, #0xEA000000
        str     r0, [r1]
        bx      lr

undefined_entry:
        push    {r0, r1}
        ldr     r0, =undefined_count
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        pop     {r0, r1}
        movs    pc, lr

abort_entry:
        push    {r0, r1}
        ldr     r0, =abort_count
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        pop     {r0, r1}
        subs    pc, lr, #4

        .data
        .balign 4
        .global undefined_count, abort_count
undefined_count:
        .word   0
abort_count:
        .word   0
        .balign 8
        .space  128
undefined_stack_top:
        .space  128
abort_stack_top:
