@ GOT-relative accesses that the compiler does not write: the GOT's address
@ from a pc-relative offset (BASE_PREL), a local variable by its offset
@ from the GOT (GOTOFF32), a global one through its GOT entry found by its
@ offset from the GOT (GOT_BREL).  Answers got_local + counter.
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

        .data
        .p2align 2
got_local:
        .word   1000
