@ Thumb code run from its first instruction in Thumb state: immediate and
@ register ALU operations, a PC-relative address, a counted loop, a BL pair
@ and a return through the high-register MOV, ending at the breakpoint SWI.
        .syntax unified
        .thumb
        .section .text.start, "ax"
        .global _start
        .thumb_func
_start:
        movs    r7, #0                  @ 0x8000
        adr     r6, aligned             @ at 0x8002: (0x8006 & ~3) + 12
        movs    r1, #0
        negs    r2, r1                  @ 0 - 0 leaves C set
        movs    r3, #0
        adcs    r3, r3                  @ r3 = C
        movs    r4, #10
        movs    r5, #0
aligned:
1:      adds    r5, r5, r4
        subs    r4, #1
        bne     1b                      @ r5 = 55
        bl      double                  @ r5 = 110
        mov     r8, r5
        add     r8, r8                  @ r8 = 220
        cmp     pc, r1                  @ only a compare: the status stays
        movs    r0, #0x81
        lsls    r0, r0, #24             @ 0x81000000
        asrs    r0, r0, #4              @ 0xF8100000
        movs    r1, #8
        rors    r0, r1                  @ 0x00F81000, C clear
        mvns    r2, r0
        ands    r2, r4                  @ r4 is 0: Z set
        svc     0x18
        .thumb_func
double:
        lsls    r5, r5, #1
        mov     pc, lr
