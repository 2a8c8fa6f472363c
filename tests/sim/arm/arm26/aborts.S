@ A 26-bit-only processor (no 32-bit data space) with its own vectors:
@ transfers above 26 bits take the address exception and transfer nothing;
@ R15 loads keep the PSR; R15 stores and LDM with S use the PSR form.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        b       reset                   @ 0x00
        svc     0x180000                @ 0x04..0x10: stop
        svc     0x180000
        svc     0x180000
        svc     0x180000
        b       address_exception       @ 0x14
        svc     0x180000
        svc     0x180000
reset:
        mov     r12, #0                 @ address exceptions taken
        mov     r1, #0x04000000
        mov     r0, #0x55
        adr     r9, 1f
        orr     r9, r9, #3              @ handlers resume in Supervisor-26
        str     r0, [r1]                @ refused: nothing stored
1:      adr     r9, 2f
        orr     r9, r9, #3
        mov     r3, #7
        ldr     r3, [r1]                @ refused: r3 kept
2:      adr     r9, 3f
        orr     r9, r9, #3
        stmia   r1!, {r0, r3}           @ refused: nothing stored, base written back
3:      adr     r9, 4f
        orr     r9, r9, #3
        mov     r1, #0x04000000
        swp     r5, r0, [r1]            @ refused: read twice
4:      .word   0xE33FF10D              @ teqp pc, #0x40000003: Z, Supervisor-26
        ldr     pc, =landing + 0xB0000001  @ a PSR-form word with mode bit 0
        svc     0x180000
landing:
        mov     r4, pc                  @ Z still the only flag, still Supervisor-26
        mov     r1, #0x1000
        str     pc, [r1]                @ PSR form, the address plus 12
        add     r6, r1, #4
        stmia   r6, {pc}                @ the same for STM
        adr     sp, stack
        ldmia   sp, {r5, pc}^           @ privileged: the whole word, into IRQ-26
ret1:   mov     r7, pc
        .word   0xE33FF000              @ teqp pc, #0: User-26
        adr     sp, stack2
        ldmia   sp, {pc}^               @ User-26: N, Z, C, V only
ret2:   mov     r8, pc
        svc     0x180000
address_exception:
        add     r12, r12, #1
        mov     r10, pc                 @ the handler's own mode and masks
        movs    pc, r9
        .ltorg
stack:  .word   0xAAAA, ret1 + 0x80000002
stack2: .word   ret2 + 0xF0000003
