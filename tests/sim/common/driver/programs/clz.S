@ CLZ in ARM state whatever the program's state and architecture, with an
@ undefined-instruction handler that makes it answer -1 where the processor
@ model does not have it.
        .syntax unified
        .arm
        .text

        .global probe_clz
        .type probe_clz, %function
probe_clz:
        .word   0xe16f0f10              @ clz r0, r0
        bx      lr

        .global install_undef_handler
        .type install_undef_handler, %function
install_undef_handler:
        ldr     r0, =undef_handler      @ vector 0x04 becomes B undef_handler
        sub     r0, r0, #12
        lsr     r0, r0, #2
        orr     r0, r0, #0xea000000
        mov     r1, #4
        str     r0, [r1]
        bx      lr

undef_handler:
        mvn     r0, #0
        movs    pc, lr
        .ltorg
