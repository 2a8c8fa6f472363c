@ The thread pointer for code without a thread register: answers in r0 and
@ changes no other register.
        .syntax unified
        .arm
        .text
        .global __aeabi_read_tp
        .type __aeabi_read_tp, %function
__aeabi_read_tp:
        ldr     r0, =tls_thread_pointer
        ldr     r0, [r0]
        bx      lr
        .ltorg
