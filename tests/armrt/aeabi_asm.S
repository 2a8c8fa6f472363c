@ The AEABI division helpers that answer a quotient and a remainder in
@ registers: {r0, r1} for 32 bits, {r0:r1, r2:r3} for 64 bits.  Each calls the
@ C routine with the remainder in a stack slot, then loads it into place.
@ Returns use BX so that Thumb callers on ARMv4T come back in Thumb state.
        .syntax unified
        .arm
        .text

        .global __aeabi_uidivmod
        .type __aeabi_uidivmod, %function
__aeabi_uidivmod:
        push    {r4, lr}
        sub     sp, sp, #8
        mov     r2, sp
        bl      __udivmodsi4
        ldr     r1, [sp]
        add     sp, sp, #8
        pop     {r4, lr}
        bx      lr

        .global __aeabi_idivmod
        .type __aeabi_idivmod, %function
__aeabi_idivmod:
        push    {r4, lr}
        sub     sp, sp, #8
        mov     r2, sp
        bl      __divmodsi4
        ldr     r1, [sp]
        add     sp, sp, #8
        pop     {r4, lr}
        bx      lr

        .global __aeabi_uldivmod
        .type __aeabi_uldivmod, %function
__aeabi_uldivmod:
        push    {r4, lr}
        sub     sp, sp, #16
        add     r12, sp, #8
        str     r12, [sp]
        bl      __udivmoddi4
        ldr     r2, [sp, #8]
        ldr     r3, [sp, #12]
        add     sp, sp, #16
        pop     {r4, lr}
        bx      lr

        .global __aeabi_ldivmod
        .type __aeabi_ldivmod, %function
__aeabi_ldivmod:
        push    {r4, lr}
        sub     sp, sp, #16
        add     r12, sp, #8
        str     r12, [sp]
        bl      __divmoddi4
        ldr     r2, [sp, #8]
        ldr     r3, [sp, #12]
        add     sp, sp, #16
        pop     {r4, lr}
        bx      lr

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
