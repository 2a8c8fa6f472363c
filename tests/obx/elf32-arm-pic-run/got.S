@ GOT-relative accesses that the compiler does not write: the GOT's address
@ from a pc-relative offset (BASE_PREL), a local variable by its offset
@ from the GOT (GOTOFF32), a global one through its GOT entry found by its
@ offset from the GOT (GOT_BREL).  Answers got_local + counter.
@ local_dynamic answers a thread-local variable of this file reached by the
@ local dynamic model (the module entry, TLSLDM, and the variable's offset
@ in the module's block, TLSLDO), after adding its argument to it.
        .syntax unified
        .arm
        .text
        .global got_kinds
        .type got_kinds, %function
got_kinds:
        ldr     r3, .Lbase
.Lpc:   add     r3, pc, r3
        ldr     r0, .Llocal
        ldr     r0, [r3, r0]
        ldr     r1, .Lentry
        ldr     r1, [r3, r1]
        ldr     r1, [r1]
        add     r0, r0, r1
        bx      lr
.Lbase:  .word  _GLOBAL_OFFSET_TABLE_ - (.Lpc + 8)
.Llocal: .word  got_local(GOTOFF)
.Lentry: .word  counter(GOT)

        .global local_dynamic
        .type local_dynamic, %function
local_dynamic:
        push    {r4, lr}
        mov     r4, r0
        ldr     r0, .Lmodule
.Lpc2:  add     r0, pc, r0
        bl      __tls_get_addr
        ldr     r1, .Loffset
        ldr     r2, [r0, r1]
        add     r2, r2, r4
        str     r2, [r0, r1]
        mov     r0, r2
        pop     {r4, lr}
        bx      lr
.Lmodule: .word ld_var(TLSLDM) - ((.Lpc2 + 8) - .Lmodule)
.Loffset: .word ld_var(TLSLDO)

        .section .tdata, "awT", %progbits
        .p2align 2
        .word   0
ld_var: .word   77

        .data
        .p2align 2
got_local:
        .word   1000
