@ The AEABI division helpers that answer a quotient and a remainder in
@ registers: {r0, r1} for 32 bits, {r0:r1, r2:r3} for 64 bits.  Each calls the
@ C routine with the remainder in a stack slot, then loads it into place.
@ Returns use BX so that Thumb callers on ARMv4T come back in Thumb state.
        .syntax unified
        .arm
        .text

@ 32 bits: worker(n, d, &rem) with the remainder slot at [sp].
        .macro divmod32 name, worker
        .global \name
        .type \name, %function
\name:
        push    {r4, lr}
        sub     sp, sp, #8
        mov     r2, sp
        bl      \worker
        ldr     r1, [sp]
        add     sp, sp, #8
        pop     {r4, lr}
        bx      lr
        .endm

@ 64 bits: worker(n, d, &rem) with &rem passed on the stack and the slot above.
        .macro divmod64 name, worker
        .global \name
        .type \name, %function
\name:
        push    {r4, lr}
        sub     sp, sp, #16
        add     r12, sp, #8
        str     r12, [sp]
        bl      \worker
        ldr     r2, [sp, #8]
        ldr     r3, [sp, #12]
        add     sp, sp, #16
        pop     {r4, lr}
        bx      lr
        .endm

        divmod32 __aeabi_uidivmod, __udivmodsi4
        divmod32 __aeabi_idivmod, __divmodsi4
        divmod64 __aeabi_uldivmod, __udivmoddi4
        divmod64 __aeabi_ldivmod, __divmoddi4

        .global __aeabi_idiv0
        .type __aeabi_idiv0, %function
__aeabi_idiv0:
        mov     r0, #0
        bx      lr

        .global __aeabi_ldiv0
        .type __aeabi_ldiv0, %function
__aeabi_ldiv0:
        mov     r0, #0
        mov     r1, #0
        bx      lr
