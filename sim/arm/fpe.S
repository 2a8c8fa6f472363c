@ The floating-point emulator: ARM code installed at 0x2000 and entered
@ through the undefined-instruction vector.  It emulates the floating-point
@ accelerator instructions (coprocessors 1 and 2) on the caller's registers
@ and hands every other word on to the vector word saved at 0x2184.
@
@ Only ARMv2 instructions are used, so the image runs on every model; the
@ pieces between code32_begin and code32_end run only on a 32-bit entry
@ (they use MRS and MSR).  scripts/fpe-image builds sim/arm/fpe-image.inc
@ from this file.
@
@ While it runs: r11 holds the workspace base 0x2000 and r10 the instruction.

        .syntax unified
        .arm
        .text

@ ----------------------------------------------------------- workspace layout
        .equ    WS, 0x2000
        .equ    FREGS, 0x000            @ F0-F7, 12 bytes each (extended form)
        .equ    REGS, 0x060             @ the caller's R0-R15 as it sees them
        .equ    LINK, 0x0A0             @ the entry's link (26-bit: with the PSR)
        .equ    PSR, 0x0A4              @ 32-bit: the caller's status (SPSR)
        .equ    MODE, 0x0A8             @ the caller's mode number
        .equ    FLAGSAT, 0x0AC          @ address of the word whose NZCV a compare sets
        .equ    UNDHI, 0x0B0            @ R8-R12 of the emulator's own mode at entry
        .equ    SCRATCH, 0x0C4
        .equ    FPSR, 0x180
        .equ    SAVEDVEC, 0x184

        .equ    PSR26_BITS, 0xFC000003  @ flags, I, F and mode in a 26-bit R15
        .equ    SVC26_IF, 0x0C000003    @ Supervisor-26 with I and F set

@ TEQP: TEQ with the S bit and Rd = 15, which sets a 26-bit PSR from the
@ result's PSR bits; assemblers no longer know the form.
        .macro  teqp_pc_reg rm
        .inst   0xE13FF000 | \rm
        .endm
        .macro  teqp_pc_svc26_if
        .inst   0xE33FF3C3              @ TEQP pc, #0x0C000003
        .endm

@ An error record: its code, then its text with at least one NUL, padded to
@ a whole word.
        .macro  record code, text
        .word   \code
1:      .ascii  "\text"
2:      .fill   4 - ((2b - 1b) & 3), 1, 0
        .endm

@ Moves the caller's banked registers between its mode's bank and their
@ slots from \base (a low register: R8-R12 are banked in FIQ mode): R8-R14
@ when r3 is the FIQ mode number \fiq, else R13 and R14.
        .macro  bank_transfer op, base, fiq
        cmp     r3, #\fiq
        addeq   r1, \base, #32
        \op\()iaeq r1, {r8-r14}
        addne   r1, \base, #52
        \op\()iane r1, {r13, r14}
        .endm

        .macro  code32_begin
fpe_code32_begin_\@:
        .endm
        .macro  code32_end
fpe_code32_end_\@:
        .endm

        .globl  fpe_code_begin, fpe_code_end, fpe_tables_begin, fpe_tables_end

image:
        .space  FPSR
        .word   0x00070000              @ status: system ID 0, traps IVO, DZC, OFL
        .word   0                       @ set-up saves the previous vector word here

@ ------------------------------------------------------------------ hand-on
@ Entered with every register (flags included) as at entry: goes on to the
@ saved vector word as if it stood at 0x04.  That word loads PC from
@ [PC, #offset], PC reading 0x0C there.
fpe_code_begin:
hand_on:
        stmdb   sp!, {r1, r2, r3, lr}
        ldr     r1, [pc, #-16]          @ the saved vector word
        mov     r2, r1, lsl #20
        mov     r2, r2, lsr #20         @ its offset
        mov     r3, r1, lsl #8
        mov     r3, r3, lsr #31         @ its up bit
        sub     r3, r3, #1              @ 0 up, -1 down
        eor     r2, r2, r3
        sub     r2, r2, r3              @ the signed offset, flags untouched
        add     r2, r2, #0x0C
        ldr     r2, [r2]                @ the handler
        str     r2, [sp, #-4]
        ldmia   sp!, {r1, r2, r3, lr}
        ldr     pc, [sp, #-20]

@ Undoes the entry for an instruction not emulated (or one that traps):
@ flags, R0-R12 and the link as they were, then hand_on.
refuse:
        teq     pc, pc
        bne     refuse26
        code32_begin
        mrs     r1, spsr
        msr     cpsr_f, r1
        code32_end
        b       refuse_regs
refuse26:
        ldr     r1, [r11, #LINK]
        and     r1, r1, #0xF4000000     @ the caller's flags and F
        orr     r1, r1, #0x08000003     @ I set, Supervisor-26
        teqp_pc_reg 1
refuse_regs:
        add     lr, r11, #UNDHI
        ldmia   lr, {r8-r12}
        sub     lr, lr, #UNDHI - REGS
        ldmia   lr, {r0-r7}
        ldr     lr, [lr, #LINK - REGS]
        b       hand_on

        .org    0x278
@ -------------------------------------------------------------------- entry
@ Saves the caller's registers (banked ones from its own mode), finds the
@ instruction and its caller, and dispatches.
entry:
        stmdb   sp, {r0, r1, r2, lr}
        mov     r0, #WS
        add     r1, r0, #REGS + 12
        stmia   r1, {r3-r12}
        add     r1, r0, #UNDHI
        stmia   r1, {r8-r12}
        mov     r11, r0
        ldmdb   sp, {r1, r2, r3, r4}
        add     r0, r11, #REGS
        stmia   r0, {r1, r2, r3}
        str     lr, [r11, #LINK]
        teq     pc, pc
        bne     entry26
        code32_begin
        mrs     r2, spsr
        str     r2, [r11, #PSR]
        add     r1, r11, #PSR
        str     r1, [r11, #FLAGSAT]
        tst     r2, #0x20               @ from Thumb state: not ours
        bne     refuse
        and     r3, r2, #0x1F
        str     r3, [r11, #MODE]
        sub     r10, lr, #4             @ the instruction's address
        orr     r3, r3, #0x10
        cmp     r3, #0x10
        beq     entry_user
        mrs     r4, cpsr
        bic     r5, r4, #0x1F
        orr     r5, r5, r3
        msr     cpsr_c, r5
        bank_transfer stm, r0, 0x11
        msr     cpsr_c, r4
        code32_end
        b       entry_pc
entry26:
        add     r1, r11, #LINK
        str     r1, [r11, #FLAGSAT]
        and     r3, lr, #3
        str     r3, [r11, #MODE]
        bic     r10, lr, #PSR26_BITS
        sub     r10, r10, #4
        cmp     r3, #0
        beq     entry_user
        cmp     r3, #3
        addeq   r1, r11, #REGS + 52
        stmiaeq r1, {r13, r14}          @ the link stands for the caller's R14
        beq     entry_pc
        orr     r1, r3, #0x0C000000
        teqp_pc_reg 1
        mov     r0, r0
        bank_transfer stm, r0, 1
        teqp_pc_svc26_if
        mov     r0, r0
        b       entry_pc
entry_user:
        add     r1, r11, #REGS + 52
        stmia   r1, {r13, r14}^
        mov     r0, r0
entry_pc:
        add     r1, r10, #8             @ R15 as the instruction reads it
        str     r1, [r11, #REGS + 60]
        ldr     r10, [r10]

@ ----------------------------------------------------------------- dispatch
@ Coprocessor 1 carries the transfers, data operations and register
@ transfers; coprocessor 2 the multiple transfers.  A never-condition word
@ is not ours (on ARMv5 it is another instruction class).
dispatch:
        cmp     r10, #0xF0000000
        bhs     refuse
        and     r1, r10, #0x0F000000
        and     r2, r10, #0x00000F00
        cmp     r1, #0x0E000000
        beq     dispatch_e
        b       refuse
dispatch_e:
        cmp     r2, #0x100
        bne     refuse
        tst     r10, #0x10
        beq     refuse
@ Register transfers: the opcode in bits 20-23.
        and     r1, r10, #0x00F00000
        add     pc, pc, r1, lsr #18
        mov     r0, r0
        b       refuse                  @ FLT
        b       refuse                  @ FIX
        b       op_wfs
        b       op_rfs
        b       op_wfc
        b       op_rfc
        b       refuse
        b       refuse
        b       refuse
        b       refuse                  @ CMF
        b       refuse
        b       refuse                  @ CNF
        b       refuse
        b       refuse                  @ CMFE
        b       refuse
        b       refuse                  @ CNFE

@ ------------------------------------------------------------------- return
@ Writes the caller's registers back and returns to its mode and width,
@ with the flags a compare may have set.
done:
        ldr     r3, [r11, #MODE]
        add     r2, r11, #REGS          @ the base while a FIQ caller's bank is in
        teq     pc, pc
        bne     done26
        code32_begin
        ldr     r1, [r11, #PSR]
        msr     spsr_fsxc, r1
        orr     r3, r3, #0x10           @ a 26-bit caller's registers by its 32-bit twin
        cmp     r3, #0x10
        beq     done_user
        mrs     r4, cpsr
        bic     r5, r4, #0x1F
        orr     r5, r5, r3
        msr     cpsr_c, r5
        bank_transfer ldm, r2, 0x11
        msr     cpsr_c, r4
        code32_end
        b       done_regs
done26:
        cmp     r3, #0
        beq     done_user
        cmp     r3, #3
        beq     done_regs
        orr     r1, r3, #0x0C000000
        teqp_pc_reg 1
        mov     r0, r0
        bank_transfer ldm, r2, 1
        teqp_pc_svc26_if
        mov     r0, r0
        b       done_regs
done_user:
        add     r1, r11, #REGS + 52
        ldmia   r1, {r13, r14}^
        mov     r0, r0
done_regs:
        mov     lr, r11
        cmp     r3, #1
        cmpne   r3, #0x11
        addeq   r1, lr, #UNDHI          @ a FIQ caller's R8-R12 went back above
        addne   r1, lr, #REGS + 32
        ldmia   r1, {r8-r12}
        add     lr, lr, #REGS
        cmp     r3, #3
        ldmia   lr, {r0-r7}
        ldreq   sp, [lr, #52]           @ a Supervisor-26 caller's SP is our own
        ldr     lr, [lr, #LINK - REGS]
        movs    pc, lr

@ --------------------------------------------------- caller register access
@ r0 = the number in bits 12-15 of the instruction; answers the address of
@ that caller register's slot in r1.  R15 is not a valid operand here.
rd_slot:
        mov     r0, r10, lsr #12
        and     r0, r0, #15
        add     r1, r11, #REGS
        add     r1, r1, r0, lsl #2
        mov     pc, lr

@ ------------------------------------------------------ status and control
op_wfs:
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        ldr     r2, [r1]
        and     r3, r2, #0x1F
        and     r2, r2, #0x1F0000
        orr     r2, r2, r3
        str     r2, [r11, #FPSR]
        b       done
op_rfs:
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        ldr     r2, [r11, #FPSR]
        str     r2, [r1]
        b       done
@ No control register: privileged modes read 0 and writes are ignored.
op_rfc:
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        ldr     r2, [r11, #MODE]
        tst     r2, #0x0F
        beq     refuse
        mov     r2, #0
        str     r2, [r1]
        b       done
op_wfc:
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        ldr     r2, [r11, #MODE]
        tst     r2, #0x0F
        beq     refuse
        b       done
fpe_code_end:

@ ------------------------------------------------------------------- tables
fpe_tables_begin:
fpe_tables_end:

@ ------------------------------------------------- marker and error records
        .org    0x520C
        .word   entry - image + WS      @ the entry address, before the marker
        .word   0xFFFFFFFF
        record  0x80000204, "Floating Point Exception : Inexact Result"
        record  0x80000203, "Floating Point Exception : Underflow"
        record  0x80000202, "Floating Point Exception : Divide By Zero"
        record  0x80000201, "Floating Point Exception : Overflow"
        record  0x80000200, "Floating Point Exception : Invalid Operation"
        .word   0xFEFEFEFF
        .org    0x5300
