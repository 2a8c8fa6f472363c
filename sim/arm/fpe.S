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
        .equ    MODE, 0x0A8             @ the caller's mode number
        .equ    UNDHI, 0x0B0            @ R8-R12 of the emulator's own mode at entry
        .equ    EXC, 0x0C4              @ the exceptions the instruction raised
        .equ    RLINK, 0x0C8            @ round's return
        .equ    XLINK, 0x0CC            @ the return of a routine that calls round
        .equ    TADDR, 0x0D0            @ a transfer's address
        .equ    WBASE, 0x0D4            @ the base after write-back
        .equ    WSLOT, 0x0D8            @ the slot of its base, 0 without write-back
        .equ    OPA, 0x0E0              @ Fn unpacked: class, sign, exponent, mantissa
        .equ    OPB, 0x0F4              @ Fm unpacked
        .equ    SCRATCH, 0x10C          @ six words for multiply and divide
        .equ    LARGER, 0x124           @ ADF: where the larger operand is unpacked
        .equ    LARGER_EXP, 0x128       @ and its exponent
        .equ    RESULT_SIGN, 0x12C      @ the sign of a product or quotient
        .equ    DEST, 0x130             @ FIX: the slot of Rd; packed loads: of Fd
        .equ    DEC_EXP, 0x134          @ packed: the decimal exponent
        .equ    ALINK, DEC_EXP          @ wadd's return
        .equ    PLINK, 0x138            @ scale_by_ten's return
        .equ    MLINK, 0x13C            @ mul96's return
        .equ    WA, SCRATCH             @ wide values (W, five words); the last
        .equ    WK, SCRATCH + 20        @ two hold mul96's 96-bit values (the
        .equ    WB, 0x140               @ exponent, then the mantissa, high
        .equ    WC, 0x154               @ word first)
        .equ    WD, OPA                 @ a fourth W, in monadic operations
        .equ    ACC, WB + 4
        .equ    POW, WC + 4
        .equ    PROD, 0x168             @ mul96's 192-bit product, low word first
        .equ    MOPS, LARGER            @ mul96's two operands
        .equ    SCALE_N, OPA            @ scale_by_ten: the exponent bits left,
        .equ    SCALE_T, OPA + 4        @ the table entry they start at
        .equ    SCALE_J, OPA + 8        @ and the power itself
        .equ    PSIGN, SCRATCH          @ packed: the sign, then (stores) the
        .equ    PVALUE, SCRATCH + 4     @ register's exponent and mantissa
        .equ    FPSR, 0x180
        .equ    SAVEDVEC, 0x184

@ Exception bits, as the status register's flags (its trap enables 16 up).
        .equ    IVO, 0x01
        .equ    DZC, 0x02
        .equ    OFC, 0x04
        .equ    UFC, 0x08
        .equ    IXC, 0x10
        .equ    TINY, 0x100             @ a tiny result, before rounding
        .equ    UFE, UFC << 16

        .equ    S_PRECISION, 0
        .equ    QUIET, 0x40000000       @ the quiet bit of a NaN's high mantissa word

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

@ Moves the caller's banked registers of a FIQ-26 or IRQ-26 caller (r3 its
@ mode) between its bank and their slots from \base.
        .macro  bank26_transfer op, base
        orr     r1, r3, #0x0C000000
        teqp_pc_reg 1
        mov     r0, r0
        bank_transfer \op, \base, 1
        teqp_pc_svc26_if
        mov     r0, r0
        .endm

@ \hi:\lo = (\ah:\al) x (\bh:\bl), 32 x 32 bits from the operands' 16-bit
@ halves, with \m for the middle products.
        .macro  mul_halves lo, hi, al, ah, bl, bh, m
        mul     \lo, \al, \bl
        mul     \hi, \ah, \bh
        mul     \m, \ah, \bl
        adds    \lo, \lo, \m, lsl #16
        adc     \hi, \hi, \m, lsr #16
        mul     \m, \al, \bh
        adds    \lo, \lo, \m, lsl #16
        adc     \hi, \hi, \m, lsr #16
        .endm

@ The special exponent 0x7FFF is no ARM immediate: ORed in two steps, and
@ tested (Z) through a scratch register.
        .macro  orr_special cond, rd
        orr\cond  \rd, \rd, #0x7F00
        orr\cond  \rd, \rd, #0x00FF
        .endm
        .macro  cmp_special rn, scratch
        add     \scratch, \rn, #1
        cmp     \scratch, #0x8000
        .endm

@ The address of a table (after the code, beyond the reach of ADR).
        .macro  table_addr rd, label
        mov     \rd, #WS
        add     \rd, \rd, #((\label - image) & 0xFF00)
        add     \rd, \rd, #((\label - image) & 0xFF)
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
@ flags, R0-R12 and the link as they were, then hand_on.  R8-R12 of our own
@ mode are in their slots, a FIQ caller's in UNDHI.  No exception is left
@ recorded for the next instruction.
refuse:
        mov     r0, #0
        str     r0, [r11, #EXC]
        ldr     r3, [r11, #MODE]
        add     r2, r11, #REGS + 32
        cmp     r3, #1
        cmpne   r3, #0x11
        addeq   r2, r11, #UNDHI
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
        add     lr, r11, #REGS
        ldmia   r2, {r8-r12}
        ldmia   lr, {r0-r7}
        ldr     lr, [lr, #LINK - REGS]
        b       hand_on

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

@ R8-R12 of our own mode from their slots to UNDHI.  Uses r1 and r4-r8.
save_own_high:
        add     r1, r11, #REGS + 32
        ldmia   r1, {r4-r8}
        add     r1, r11, #UNDHI
        stmia   r1, {r4-r8}
        mov     pc, lr
        .org    0x278
@ -------------------------------------------------------------------- entry
@ Saves the caller's registers (banked ones from its own mode), finds the
@ instruction and its caller, and dispatches.
@ R0-R14 go to their slots as a User or System caller sees them (R8-R12
@ are also our own mode's); a caller in another mode has its banked ones
@ stored over them, a FIQ caller's R8-R12 first copied to UNDHI.
entry:
        stmdb   sp, {r0, r1, r2, lr}
        sub     lr, pc, #(. + 8) - (image + REGS)
        stmia   lr, {r0-r14}^
        mov     r11, #WS
        ldr     lr, [sp, #-4]
        str     lr, [r11, #LINK]
        teq     pc, pc
        bne     entry26
        code32_begin
        mrs     r2, spsr
        and     r3, r2, #0x3F           @ the mode, and T
        str     r3, [r11, #MODE]
        sub     r10, lr, #4             @ the instruction's address
        orr     r1, r3, #0x10           @ a 26-bit caller by its 32-bit twin
        cmp     r1, #0x10
        cmpne   r1, #0x1F
        beq     entry_pc
        tst     r3, #0x20               @ from Thumb state: not ours
        bne     refuse
        mov     r3, r1
        add     r0, r11, #REGS          @ the slots, for the banked ones
        cmp     r3, #0x11
        bleq    save_own_high
        mrs     r4, cpsr
        bic     r5, r4, #0x1F
        orr     r5, r5, r3
        msr     cpsr_c, r5
        bank_transfer stm, r0, 0x11
        msr     cpsr_c, r4
        code32_end
        b       entry_pc
entry26:
        and     r3, lr, #3
        str     r3, [r11, #MODE]
        bic     r10, lr, #PSR26_BITS
        sub     r10, r10, #4
        cmp     r3, #0
        beq     entry_pc
        cmp     r3, #3
        addeq   r1, r11, #REGS + 52
        stmiaeq r1, {r13, r14}          @ the link stands for the caller's R14
        beq     entry_pc
        cmp     r3, #1
        bleq    save_own_high
        add     r0, r11, #REGS
        bank26_transfer stm, r0
        b       entry_pc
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
        and     r1, r10, #0x0E000000    @ bits 25-27 (a SWI never comes here)
        and     r2, r10, #0x00000F00
        cmp     r1, #0x0E000000
        beq     dispatch_e
        cmp     r1, #0x0C000000
        bne     refuse
        cmp     r2, #0x100
        beq     op_ldf_stf
        cmp     r2, #0x200
        beq     op_lfm_sfm
        b       refuse
dispatch_e:
        cmp     r2, #0x100
        bne     refuse
        tst     r10, #0x10
        beq     op_cpdo
@ Register transfers: the opcode in bits 20-23.
        and     r1, r10, #0x00F00000
        add     pc, pc, r1, lsr #18
        mov     r0, r0
        b       op_flt
        b       op_fix
        b       op_wfs
        b       op_rfs
        b       op_wfc
        b       op_rfc
        b       refuse
        b       refuse
        b       refuse
        b       op_compare              @ CMF
        b       refuse
        b       op_compare              @ CNF
        b       refuse
        b       op_compare              @ CMFE
        b       refuse
        b       op_compare              @ CNFE

@ ------------------------------------------------------------------- return
@ Writes the caller's registers back and returns to its mode and width,
@ with the flags a compare may have set.
done:
        ldr     r3, [r11, #MODE]
        orr     r1, r3, #0x10           @ a 26-bit caller by its 32-bit twin
        cmp     r1, #0x10
        cmpne   r1, #0x1F
        bne     done_banked
@ A User or System caller: every register in one, the link our own.
        add     lr, r11, #REGS
        ldmia   lr, {r0-r14}^
        mov     r0, r0
        ldr     lr, [lr, #LINK - REGS]
        movs    pc, lr
done_banked:
        add     r2, r11, #REGS          @ the base while a FIQ caller's bank is in
        teq     pc, pc
        bne     done26
        code32_begin
        mov     r3, r1
        mrs     r4, cpsr
        bic     r5, r4, #0x1F
        orr     r5, r5, r3
        msr     cpsr_c, r5
        bank_transfer ldm, r2, 0x11
        msr     cpsr_c, r4
        code32_end
        b       done_regs
done26:
        cmp     r3, #3
        beq     done_regs
        bank26_transfer ldm, r2
        b       done_regs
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
@ ---------------------------------------------------------------- transfers
@ The address of a coprocessor transfer: r0 = where it starts (also kept in
@ TADDR), its write-back kept (the base's slot in WSLOT, 0 without W, and
@ the new base in WBASE), and r9 = bits 22 and 15 (the size field).
@ Post-indexing without write-back, and write-back to R15, are not ours.
transfer_setup:
        and     r2, r10, #0x000F0000
        add     r2, r11, r2, lsr #14
        ldr     r0, [r2, #REGS]!        @ the base, r2 its slot
        and     r3, r10, #0xFF
        tst     r10, #0x00800000
        addne   r1, r0, r3, lsl #2
        subeq   r1, r0, r3, lsl #2
        tst     r10, #0x01000000
        movne   r0, r1                  @ pre-indexed: from the new base
        tsteq   r10, #0x00200000        @ post-indexed without write-back
        beq     refuse
        tst     r10, #0x00200000
        moveq   r2, #0
        beq     transfer_keep
        sub     r3, r2, r11
        cmp     r3, #REGS + 60
        beq     refuse
transfer_keep:
        add     r3, r11, #TADDR
        stmia   r3, {r0, r1, r2}        @ TADDR, WBASE, WSLOT
        mov     r9, r10, lsr #21
        and     r9, r9, #2
        tst     r10, #0x8000
        orrne   r9, r9, #1
        mov     pc, lr

@ Ends a transfer: the base written back when W is set.
transfer_done:
        add     r0, r11, #WBASE
        ldmia   r0, {r1, r2}
        teq     r2, #0
        strne   r1, [r2]
        b       done

@ r0 = the slot of the register in bits 12-14.
fd_slot:
        and     r0, r10, #0x7000
        add     r0, r0, r0, lsl #1
        add     r0, r11, r0, lsr #10
        mov     pc, lr

@ LDF/STF: the precision in bits 22 and 15 (S, D, E, packed decimal).
op_ldf_stf:
        bl      transfer_setup
        mov     r8, r0                  @ the address
        and     r0, r10, #0x7000        @ the slot of Fd (as fd_slot)
        add     r0, r0, r0, lsl #1
        add     r0, r11, r0, lsr #10
        and     r1, r10, #0x00100000
        orr     r1, r9, r1, lsr #18     @ L, then the precision
        add     pc, pc, r1, lsl #2
        mov     r0, r0
        b       stf_single
        b       stf_double
        b       stf_extended
        b       stf_p
        b       ldf_s
        b       ldf_d
        b       ldf_e
        b       ldf_p
@ LDF: converted to the register form; a signalling NaN stays signalling.
ldf_s:
        ldr     r5, [r8]
        and     r4, r5, #0x80000000
        mov     r6, r5, lsl #8
        orr     r6, r6, #0x80000000
        mov     r7, #0
        mov     r5, r5, lsl #1
        movs    r5, r5, lsr #24         @ the exponent
        beq     ldf_s_small
        cmp     r5, #0xFF
        orr_special eq, r4
        addne   r5, r5, #16256
        orrne   r4, r4, r5
        b       ldf_store
ldf_s_small:
        bics    r6, r6, #0x80000000     @ a zero, or a denormal
        beq     ldf_store
        add     r5, r5, #16256
        add     r5, r5, #1
        b       ldf_normalise
ldf_d:
        ldmia   r8, {r5, r7}            @ most significant word first
        and     r4, r5, #0x80000000
        mov     r6, r5, lsl #11
        orr     r6, r6, r7, lsr #21
        orr     r6, r6, #0x80000000
        mov     r7, r7, lsl #11
        mov     r5, r5, lsl #1
        movs    r5, r5, lsr #21
        beq     ldf_d_small
        add     r1, r5, #1
        cmp     r1, #0x800
        orr_special eq, r4
        addne   r5, r5, #15360
        orrne   r4, r4, r5
        b       ldf_store
ldf_d_small:
        bic     r6, r6, #0x80000000
        orrs    r1, r6, r7
        beq     ldf_store
        add     r5, r5, #15360
        add     r5, r5, #1
ldf_normalise:
        bl      normalise
        orr     r4, r4, r5
        b       ldf_store
ldf_e:
        ldmia   r8, {r4, r6, r7}
        bic     r4, r4, #0x7F000000     @ bits 15-30 are not part of the value
        bic     r4, r4, #0x00FF0000
        bic     r4, r4, #0x00008000
ldf_store:
        stmia   r0, {r4, r6, r7}
        b       transfer_done

@ STF: rounded to nearest in the precision named; a signalling NaN is
@ stored quiet, raising invalid operation.
stf_single:
        ldmia   r0, {r4, r6, r7}
        mov     r12, #0
        b       stf_general
stf_extended:
        ldmia   r0, {r4, r6, r7}
        b       stf_e
@ A double from a normalised value well inside its range (no overflow even
@ when rounding carries), with no inexact trap: rounded and packed here.
stf_double:
        ldmia   r0, {r4, r6, r7}
        mov     r12, #0
        mov     r5, r4, lsl #17
        mov     r5, r5, lsr #17
        sub     r1, r5, #15360
        subs    r1, r1, #1              @ the exponent above the least normal
        bmi     stf_general
        add     r2, r1, #3
        cmp     r2, #0x800
        bhs     stf_general
        tst     r6, #0x80000000
        beq     stf_general
        movs    r0, r7, lsl #21         @ the bits below a double
        beq     stf_d_pack
        ldr     r2, [r11, #FPSR]
        tst     r2, #IXC << 16
        bne     stf_general
        orr     r2, r2, #IXC
        str     r2, [r11, #FPSR]
        cmp     r0, #0x80000000
        blo     stf_d_pack
        adds    r7, r7, #0x800
        adcs    r6, r6, #0
        movcs   r6, #0x80000000
        addcs   r1, r1, #1
        cmp     r0, #0x80000000
        biceq   r7, r7, #0x800          @ halfway: to even
stf_d_pack:
        and     r0, r4, #0x80000000
        add     r1, r1, #1              @ the double's biased exponent
        orr     r0, r0, r1, lsl #20
        bic     r2, r6, #0x80000000
        orr     r0, r0, r2, lsr #11
        mov     r1, r6, lsl #21
        orr     r1, r1, r7, lsr #11
        stmia   r8, {r0, r1}
        b       transfer_done
stf_general:
        bl      round_register
        bl      check_traps
        ldr     r8, [r11, #TADDR]
        cmp     r9, #1
        beq     stf_d
        bl      pack_single
        str     r0, [r8]
        b       transfer_done
stf_d:
        bl      pack_double
        stmia   r8, {r0, r1}
        b       transfer_done
@ An extended store needs no rounding: only a signalling NaN changes.
stf_e:
        mov     r5, r4, lsl #17
        mov     r5, r5, lsr #17
        cmp_special r5, r0
        bne     stf_e_store
        bl      quiet_nan
        bl      check_traps
stf_e_store:
        stmia   r8, {r4, r6, r7}
        b       transfer_done

@ LFM/SFM: 1-4 registers from the one in bits 12-14, wrapping past F7,
@ three words each in the register form.  The count is in bits 22 and 15
@ (0 meaning 4).
op_lfm_sfm:
        bl      transfer_setup
        cmp     r9, #0
        moveq   r9, #4
        mov     r8, r0
        bl      fd_slot
        add     r5, r11, #REGS          @ just past F7's slot: back to F0
        tst     r10, #0x00100000
        beq     sfm_next
lfm_next:
        ldmia   r8!, {r1, r2, r3}
        stmia   r0!, {r1, r2, r3}
        teq     r0, r5
        moveq   r0, r11
        subs    r9, r9, #1
        bne     lfm_next
        b       transfer_done
sfm_next:
        ldmia   r0!, {r1, r2, r3}
        stmia   r8!, {r1, r2, r3}
        teq     r0, r5
        moveq   r0, r11
        subs    r9, r9, #1
        bne     sfm_next
        b       transfer_done

@ ------------------------------------------------------------ packed decimal
@ Three words: the number's sign (bit 31) and the exponent's (bit 30), the
@ exponent's four BCD digits (bits 12-27) and digits d18-d16; d15-d8; d7-d0.
@ The value is d18.d17...d0 x 10^exponent.  Exponent FFFF is an infinity
@ (digits zero) or a NaN, quiet when d18 > 7; zero digits are a zero.

@ LDFP: the digits' integer N, exact in 64 bits, times 10^(exponent - 18),
@ rounded to nearest.  r0 = the slot of Fd, r8 = the address.
ldf_p:
        str     r0, [r11, #DEST]
        ldmia   r8, {r1, r2, r3}
        and     r4, r1, #0x80000000
        str     r4, [r11, #PSIGN]
        mov     r5, r1, lsl #4
        mov     r5, r5, lsr #16         @ the exponent's digits
        add     r0, r5, #1
        cmp     r0, #0x10000
        beq     ldfp_special
        mov     r0, #0
        mov     r9, #4
        mov     r12, r5, lsl #16
ldfp_exponent:
        add     r0, r0, r0, lsl #2
        mov     r6, r12, lsr #28
        add     r0, r6, r0, lsl #1
        mov     r12, r12, lsl #4
        subs    r9, r9, #1
        bne     ldfp_exponent
        tst     r1, #0x40000000
        rsbne   r0, r0, #0
        sub     r0, r0, #18
        str     r0, [r11, #DEC_EXP]
        mov     r6, #0
        mov     r7, #0
        mov     r0, r1, lsl #20
        mov     r9, #3
        bl      add_digits
        mov     r0, r2
        mov     r9, #8
        bl      add_digits
        mov     r0, r3
        mov     r9, #8
        bl      add_digits
        orrs    r0, r6, r7
        beq     ldfp_store              @ a zero keeps its sign
        mov     r5, #16384
        add     r5, r5, #62             @ 2^63 at the top bit
        bl      normalise
        mov     r8, #0
        add     r0, r11, #ACC
        stmia   r0, {r5-r8}
        ldr     r0, [r11, #DEC_EXP]
        bl      scale_by_ten
        add     r0, r11, #ACC
        ldmia   r0, {r5-r8}
        ldr     r4, [r11, #PSIGN]
        mov     r9, #2
        mov     r12, #0
        bl      round
        bl      check_traps
ldfp_store:
        ldr     r0, [r11, #DEST]
        b       ldf_store
@ An infinity, or a NaN whose quiet bit d18's top bit gives.
ldfp_special:
        orr_special al, r4
        mov     r6, #0x80000000
        mov     r7, #0
        mov     r0, r1, lsl #20
        orr     r0, r0, r2
        orrs    r0, r0, r3
        beq     ldfp_store
        tst     r1, #0x800
        orrne   r6, r6, #QUIET
        orreq   r6, r6, #QUIET >> 1     @ signalling: another fraction bit
        b       ldfp_store

@ r6:r7 = 10 x r6:r7 + each of the r9 BCD digits from the top of r0.
@ Uses r5 and r12.
add_digits:
        mov     r12, r6, lsl #3
        orr     r12, r12, r7, lsr #29
        mov     r5, r7, lsl #3          @ 8N
        adds    r7, r7, r7
        adc     r6, r6, r6              @ 2N
        adds    r7, r7, r5
        adc     r6, r6, r12
        mov     r5, r0, lsr #28
        mov     r0, r0, lsl #4
        adds    r7, r7, r5
        adc     r6, r6, #0
        subs    r9, r9, #1
        bne     add_digits
        mov     pc, lr

@ STFP: the decimal exponent k is estimated from the binary one, the value
@ scaled by 10^(18 - k) to a 19-digit integer (k corrected until it is one)
@ and rounded to nearest; then both go to BCD.  r0 = the slot of Fd.
stf_p:
        ldmia   r0, {r4, r6, r7}
        bl      unpack
        cmp     r3, #2
        bhs     stfp_special
        cmp     r3, #0
        moveq   r0, r4
        moveq   r1, #0
        moveq   r2, #0
        beq     stfp_store
        add     r0, r11, #PSIGN
        stmia   r0, {r4-r7}
        sub     r2, r5, #16384
        add     r2, r2, #1              @ the binary exponent
        mov     r1, #0x4C0
        orr     r1, r1, #0x11           @ 1233 / 4096, just below log10(2)
        mul     r3, r2, r1
        mov     r2, r3, asr #12
stfp_try:
        str     r2, [r11, #DEC_EXP]
        add     r0, r11, #PVALUE
        ldmia   r0, {r5-r7}
        mov     r8, #0
        add     r0, r11, #ACC
        stmia   r0, {r5-r8}
        rsb     r0, r2, #18
        bl      scale_by_ten
        add     r0, r11, #ACC
        ldmia   r0, {r5-r8}
        sub     r0, r5, #16384
        add     r0, r0, #2              @ the bits of the integer part
        cmp     r0, #64
        bgt     stfp_larger
        cmp     r0, #60
        blt     stfp_smaller
        rsb     r0, r0, #64
        bl      shr96                   @ the integer in r6:r7, the fraction r8
        table_addr r3, decimal_bounds
        ldmia   r3, {r0-r3}             @ 10^18, 10^19
        cmp     r6, r2
        cmpeq   r7, r3
        bhs     stfp_larger
        cmp     r6, r0
        cmpeq   r7, r1
        blo     stfp_smaller
        mov     r12, #0
        bl      round_up_or_not
        adds    r7, r7, r0
        adc     r6, r6, #0
        table_addr r3, decimal_bounds
        ldmia   r3, {r0-r3}
        cmp     r6, r2                  @ rounded up to 10^19: 10^18, k + 1
        cmpeq   r7, r3
        bne     stfp_digits
        mov     r6, r0
        mov     r7, r1
        ldr     r2, [r11, #DEC_EXP]
        add     r2, r2, #1
        str     r2, [r11, #DEC_EXP]
        b       stfp_digits
stfp_larger:
        ldr     r2, [r11, #DEC_EXP]
        add     r2, r2, #1
        b       stfp_try
stfp_smaller:
        ldr     r2, [r11, #DEC_EXP]
        sub     r2, r2, #1
        b       stfp_try
stfp_digits:
        mov     r5, #64
        bl      bcd
        add     r3, r11, #POW
        stmia   r3, {r0-r2}
        ldr     r0, [r11, #DEC_EXP]
        movs    r6, r0
        rsbmi   r6, r6, #0
        mov     r6, r6, lsl #16
        mov     r7, #0
        mov     r5, #16
        bl      bcd
        ldr     r3, [r11, #DEC_EXP]
        ldr     r4, [r11, #PSIGN]
        teq     r3, #0
        orrmi   r4, r4, #0x40000000
        orr     r4, r4, r0, lsl #12
        add     r3, r11, #POW
        ldmia   r3, {r1-r3}             @ d7-d0, d15-d8, d19-d16
        orr     r0, r4, r3
        mov     r3, r1
        mov     r1, r2
        mov     r2, r3
@ r0, r1, r2: the words, stored once the traps allow it.
stfp_store:
        add     r3, r11, #POW
        stmia   r3, {r0-r2}
        bl      check_traps
        add     r3, r11, #POW
        ldmia   r3, {r0-r2}
        ldr     r8, [r11, #TADDR]
        stmia   r8, {r0-r2}
        b       transfer_done
@ An infinity, or a NaN stored quiet (d18 = 8), signalling one raising
@ invalid operation.
stfp_special:
        orr     r0, r4, #0x0FF00000
        orr     r0, r0, #0x000FF000
        mov     r1, #0
        mov     r2, #0
        cmp     r3, #3
        bne     stfp_store
        orr     r0, r0, #0x800
        tst     r6, #QUIET
        bne     stfp_store
        ldr     r3, [r11, #EXC]
        orr     r3, r3, #IVO
        str     r3, [r11, #EXC]
        b       stfp_store

@ BCD by shifting: the r5 bits at the top of r6:r7 go into r2:r1:r0 (eight
@ digits a word, least significant in r0), each digit above 4 taking 3
@ more before each shift.  The first 26 shifts leave less than 2^26, so
@ they only touch r0.  Uses r3, r4, r8 and r9.
bcd:
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r9, #0x11
        orr     r9, r9, r9, lsl #8
        orr     r9, r9, r9, lsl #16
        add     r3, r9, r9, lsl #1      @ 0x33333333
        mov     r9, r9, lsl #3          @ 0x88888888
        subs    r4, r5, #26             @ the shifts after the 26th
        movhi   r5, #26
bcd_low:
        add     r8, r0, r3
        and     r8, r8, r9
        add     r0, r0, r8, lsr #2
        add     r0, r0, r8, lsr #3
        adds    r7, r7, r7
        adcs    r6, r6, r6
        adc     r0, r0, r0
        subs    r5, r5, #1
        bne     bcd_low
        movs    r5, r4
        movle   pc, lr
bcd_step:
        add     r8, r0, r3
        and     r8, r8, r9
        add     r0, r0, r8, lsr #2
        add     r0, r0, r8, lsr #3
        add     r8, r1, r3
        and     r8, r8, r9
        add     r1, r1, r8, lsr #2
        add     r1, r1, r8, lsr #3
        add     r8, r2, r3
        and     r8, r8, r9
        add     r2, r2, r8, lsr #2
        add     r2, r2, r8, lsr #3
        adds    r7, r7, r7
        adcs    r6, r6, r6
        adcs    r0, r0, r0
        adcs    r1, r1, r1
        adc     r2, r2, r2
        subs    r5, r5, #1
        bne     bcd_step
        mov     pc, lr

@ ACC = ACC x 10^r0.  For |r0| <= 27 the power is exact (5^27 < 2^64): ACC
@ is multiplied by it, or divided when r0 < 0, exactly before rounding.
@ Otherwise ACC is multiplied by a product of 96-bit powers 10^(+-2^i).
scale_by_ten:
        str     lr, [r11, #PLINK]
        str     r0, [r11, #SCALE_J]
        movs    r1, r0
        rsbmi   r1, r1, #0
        table_addr r2, tens
        cmn     r0, #27
        addlt   r2, r2, #14 * 16        @ the reciprocals
        mov     r3, #16384
        sub     r3, r3, #1
        mov     r4, #0x80000000
        mov     r5, #0
        mov     r6, #0
        add     r0, r11, #POW
        stmia   r0, {r3-r6}             @ 1
scale_bit:
        teq     r1, #0
        beq     scale_apply
        add     r0, r11, #SCALE_N
        stmia   r0, {r1, r2}
        tst     r1, #1
        add     r0, r11, #POW
        mov     r1, r2
        blne    mul96
        add     r0, r11, #SCALE_N
        ldmia   r0, {r1, r2}
        mov     r1, r1, lsr #1
        add     r2, r2, #16
        b       scale_bit
scale_apply:
        add     r0, r11, #ACC
        add     r1, r11, #POW
        ldr     r2, [r11, #SCALE_J]
        cmp     r2, #0
        bge     scale_multiply
        cmn     r2, #27
        blt     scale_multiply
        ldr     r0, [r11, #ACC + 4]
        ldr     r1, [r11, #ACC + 8]
        ldr     r2, [r11, #POW + 4]
        ldr     r3, [r11, #POW + 8]
        bl      divide_mantissas
        ldr     r5, [r11, #ACC]
        ldr     r0, [r11, #POW]
        sub     r5, r5, r0
        add     r5, r5, #16384
        add     r5, r5, #28             @ ea - eb + 16383 + 29
        bl      normalise96
        add     r0, r11, #ACC
        stmia   r0, {r5-r8}
        ldr     pc, [r11, #PLINK]
scale_multiply:
        bl      mul96
        ldr     pc, [r11, #PLINK]

@ The 96-bit value at r0 times the one at r1, into r0: the top 96 bits of
@ the product, the rest as a sticky bit 0.  Uses r0-r9 and r12.
@ The six mantissa words are copied to PROD (a2, a1, a0, b2, b1, b0, high
@ words first); the product is summed column by column, each 32 x 32-bit
@ piece from 16-bit halves (mul_halves), into three words that rotate
@ through r7-r9.  P0 and P1 go into a sticky word (r12), P2 to PROD + 8.
        .macro  mul96_load_a offset
        ldr     r1, [r11, #PROD + \offset]
        mov     r0, r1, lsr #16
        bic     r1, r1, r0, lsl #16
        .endm
        .macro  mul96_load_b offset
        ldr     r3, [r11, #PROD + \offset]
        mov     r2, r3, lsr #16
        bic     r3, r3, r2, lsl #16
        .endm
        .macro  mul96_add c0, c1, c2
        mul_halves r4, r5, r1, r0, r3, r2, r6
        adds    \c0, \c0, r4
        adcs    \c1, \c1, r5
        adc     \c2, \c2, #0
        .endm
mul96:
        str     lr, [r11, #MLINK]
        add     r2, r11, #MOPS
        stmia   r2, {r0, r1}
        ldmib   r0, {r2, r3, r4}
        ldmib   r1, {r5, r6, r7}
        add     r8, r11, #PROD
        stmia   r8, {r2-r7}
        mul96_load_a 8                  @ a0
        mul96_load_b 20                 @ b0
        mul_halves r7, r8, r1, r0, r3, r2, r6
        mov     r12, r7                 @ P0
        mov     r9, #0
        mov     r7, #0
        mul96_load_b 16                 @ b1
        mul96_add r8, r9, r7            @ a0 b1
        mul96_load_a 4                  @ a1
        mul96_load_b 20                 @ b0
        mul96_add r8, r9, r7            @ a1 b0
        orr     r12, r12, r8            @ P1
mul96_third:
        mov     r8, #0
        mul96_load_a 0                  @ a2
        mul96_add r9, r7, r8            @ a2 b0
        mul96_load_a 4                  @ a1
        mul96_load_b 16                 @ b1
        mul96_add r9, r7, r8            @ a1 b1
        mul96_load_a 8                  @ a0
        mul96_load_b 12                 @ b2
        mul96_add r9, r7, r8            @ a0 b2
        str     r9, [r11, #PROD + 8]    @ P2
        mov     r9, #0
        mul96_load_a 4                  @ a1
        mul96_add r7, r8, r9            @ a1 b2
        mul96_load_a 0                  @ a2
        mul96_load_b 16                 @ b1
        mul96_add r7, r8, r9            @ a2 b1
        mov     lr, r7                  @ P3
        mul96_load_b 12                 @ b2
        mul_halves r4, r5, r1, r0, r3, r2, r6
        adds    r8, r8, r4              @ a2 b2: P4, P5 (no carry out)
        adc     r9, r9, r5
        ldr     r2, [r11, #PROD + 8]
        ldr     r0, [r11, #MOPS]
        ldr     r1, [r0]
        ldr     r6, [r11, #MOPS + 4]
        ldr     r6, [r6]
        add     r1, r1, r6
        sub     r1, r1, #16384
        add     r1, r1, #2              @ ea + eb - 16382: the top bit at 2^191
        tst     r9, #0x80000000
        bne     mul96_store
        adds    r2, r2, r2
        adcs    lr, lr, lr
        adcs    r8, r8, r8
        adc     r9, r9, r9
        sub     r1, r1, #1
mul96_store:
        orrs    r12, r12, r2
        orrne   lr, lr, #1
        str     r1, [r0]
        str     r9, [r0, #4]
        str     r8, [r0, #8]
        str     lr, [r0, #12]
        ldr     pc, [r11, #MLINK]

@ ---------------------------------------------------------- data operations
@ Fd in bits 12-14, Fn in 16-18, Fm in 0-2 or (bit 3) a constant; the
@ precision in bits 19 and 7, the rounding mode in bits 5-6; the opcode in
@ bits 20-23, monadic ones with bit 15 set.
op_cpdo:
        mov     r9, r10, lsr #18        @ as precision_and_mode
        and     r9, r9, #2
        tst     r10, #0x80
        orrne   r9, r9, #1
        cmp     r9, #3
        beq     refuse
        mov     r12, r10, lsr #5
        and     r12, r12, #3
        tst     r10, #0x8000
        beq     op_dyadic
        and     r1, r10, #0x00F00000
        add     pc, pc, r1, lsr #18
        mov     r0, r0
        b       op_mvf
        b       op_mnf
        b       op_abs
        b       op_rnd
        b       op_sqt
        b       op_log
        b       op_lgn
        b       op_exp
        b       op_sin
        b       op_cos
        b       op_tan
        b       op_asn
        b       op_acs
        b       op_atn
        b       op_rnd                  @ URD: registers are always normalised,
        b       op_mvf                  @ so its result is RND's, NRM's MVF's
op_mnf:
        bl      load_fm
        eor     r4, r4, #0x80000000
        b       mvf_round
op_abs:
        bl      load_fm
        bic     r4, r4, #0x80000000
        b       mvf_round
op_mvf:
        bl      load_fm
mvf_round:
        bl      round_register
        b       result_to_fd

@ r9 = the precision in bits 19 and 7 (S, D, E; the fourth is not ours),
@ r12 = the rounding mode in bits 5-6.
precision_and_mode:
        mov     r9, r10, lsr #18
        and     r9, r9, #2
        tst     r10, #0x80
        orrne   r9, r9, #1
        cmp     r9, #3
        beq     refuse
        mov     r12, r10, lsr #5
        and     r12, r12, #3
        mov     pc, lr

@ r4, r6, r7 = Fm in the register form, or the constant bit 3 names.
load_fm:
        and     r0, r10, #7
        add     r0, r0, r0, lsl #1
        tst     r10, #8
        addeq   r0, r11, r0, lsl #2
        bne     load_constant
        ldmia   r0, {r4, r6, r7}
        mov     pc, lr
load_constant:
        table_addr r2, constants
        and     r0, r10, #7
        ldr     r6, [r2, r0, lsl #2]
        mov     r4, r6, lsl #16         @ the exponent, the mantissa's top
        mov     r4, r4, lsr #16         @ half
        bic     r6, r6, r4
        mov     r7, #0
        mov     pc, lr

@ ------------------------------------------------------------------ results
@ Rounds the register-form value r4, r6, r7 to precision r9 in mode r12:
@ infinities and zeros stay, a NaN becomes quiet (a signalling one raises
@ invalid operation), a denormal extended value is taken normalised.
round_register:
        str     lr, [r11, #XLINK]
        mov     r5, r4, lsl #17
        mov     r5, r5, lsr #17
        and     r4, r4, #0x80000000
        cmp_special r5, r0
        beq     round_register_special
        orrs    r0, r6, r7
        beq     round_register_zero
        teq     r5, #0
        moveq   r5, #1
        tst     r6, #0x80000000
        bleq    normalise
        mov     r8, #0
        ldr     lr, [r11, #XLINK]
        b       round
round_register_zero:
        ldr     pc, [r11, #XLINK]
round_register_special:
        orr     r4, r4, r5
        ldr     lr, [r11, #XLINK]
@ For a NaN in r6, r7 (exponent all ones): makes it quiet, raising invalid
@ operation when it was signalling.  Infinities pass.
quiet_nan:
        bics    r0, r6, #0x80000000
        teqeq   r7, #0
        moveq   pc, lr
        tst     r6, #QUIET
        movne   pc, lr
        orr     r6, r6, #QUIET
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #IVO
        str     r0, [r11, #EXC]
        mov     pc, lr

@ Settles the exceptions raised: underflow is signalled for a tiny result
@ when its trap is enabled, else only when the result is also inexact.  An
@ enabled exception hands the instruction on untouched; the others set
@ their flags, and EXC is cleared for the next instruction (refuse clears
@ it too).
check_traps:
        ldr     r0, [r11, #EXC]
        ldr     r1, [r11, #FPSR]
        tst     r0, #TINY
        beq     check_traps_flags
        tst     r1, #UFE
        orrne   r0, r0, #UFC
        tsteq   r0, #IXC
        orrne   r0, r0, #UFC
check_traps_flags:
        and     r0, r0, #0x1F
        tst     r1, r0, lsl #16
        bne     refuse
        orr     r1, r1, r0
        str     r1, [r11, #FPSR]
        mov     r0, #0
        str     r0, [r11, #EXC]
        mov     pc, lr

@ Rounds r4 (sign), r5 (exponent, unbounded), r6:r7 (mantissa, top bit
@ set) and r8 (the bits below it) to precision r9 in mode r12 (nearest, up,
@ down, toward zero).  Answers the register form in r4, r6, r7; records
@ inexact, overflow and tininess in EXC.  A result not tiny is rounded in
@ place (round_common); the others shift down to the precision and back
@ (round_generic).  Uses r0-r3 and r8.
round:
        mov     r3, lr
        cmp     r9, #1
        bhi     round_e
        beq     round_d
        sub     r1, r5, #0x3F80
        sub     r1, r1, #1              @ the exponent above the least normal:
        cmp     r1, #253                @ neither tiny nor, even carried, beyond
        bhs     round_slow              @ the greatest
        orrs    r8, r8, r7
        movne   r8, #1
        orr     r0, r8, r6, lsl #24     @ the bits below a single, at the top
        mov     r6, r6, lsr #8
        mov     r6, r6, lsl #8
        mov     r7, #0
        mov     r2, #0                  @ the unit, high word in r8
        mov     r8, #0x100
        b       round_common
round_d:
        sub     r1, r5, #15360
        sub     r1, r1, #1
        cmp     r1, #0x7F0              @ 2032, below the greatest offset 2045
        bhs     round_slow
        teq     r8, #0
        movne   r8, #1
        orr     r0, r8, r7, lsl #21
        mov     r7, r7, lsr #11
        mov     r7, r7, lsl #11
        mov     r2, #0x800
        mov     r8, #0
        b       round_common
round_e:
        sub     r1, r5, #1
        cmp     r1, #0x7F00             @ 32512, below the greatest 32765
        bhs     round_slow
        mov     r0, r8
        mov     r2, #1
        mov     r8, #0
@ r0 = the bits below the unit r8:r2 (the round bit at the top), r3 the
@ return.  A carry out of the mantissa comes back as its top bit.
round_common:
        teq     r0, #0
        beq     round_pack_fast
        cmp     r12, #0
        bne     round_directed
        cmp     r0, #0x80000000
        blo     round_inexact
        adds    r7, r7, r2
        adcs    r6, r6, r8
        movcs   r6, #0x80000000
        addcs   r5, r5, #1
        cmp     r0, #0x80000000
        biceq   r7, r7, r2              @ halfway: to even
        biceq   r6, r6, r8
round_inexact:
        ldr     r2, [r11, #EXC]
        orr     r2, r2, #IXC
        str     r2, [r11, #EXC]
round_pack_fast:
        orr     r4, r4, r5
        mov     pc, r3
@ Up (1) adds a unit to a positive value, down (2) to a negative one.
round_directed:
        cmp     r12, #3
        beq     round_inexact
        eor     r0, r4, r12, lsl #30
        tst     r0, #0x80000000
        bne     round_inexact
        adds    r7, r7, r2
        adcs    r6, r6, r8
        movcs   r6, #0x80000000
        addcs   r5, r5, #1
        b       round_inexact
round_slow:
        mov     lr, r3
round_generic:
        str     lr, [r11, #RLINK]
        table_addr r3, precisions
        add     r3, r3, r9, lsl #4
        ldr     r2, [r3, #4]            @ the least normal exponent
        subs    r0, r2, r5
        ble     round_in_range
        ldr     r1, [r11, #EXC]
        orr     r1, r1, #TINY
        str     r1, [r11, #EXC]
        mov     r5, r2
        bl      shr96
round_in_range:
        ldr     r0, [r3]                @ the bits below the precision
        bl      shr96
        bl      round_up_or_not
        movs    r1, r0                  @ incremented
        beq     round_shift_back
        adds    r7, r7, #1
        adc     r6, r6, #0
round_shift_back:
        ldr     r0, [r3]
        bl      shl64
        orrs    r0, r6, r7
        bne     round_check_range
        teq     r1, #0
        beq     round_zero
        mov     r6, #0x80000000         @ the mantissa carried out: 2^P
        add     r5, r5, #1
round_check_range:
        ldr     r2, [r3, #8]            @ the greatest exponent
        cmp     r5, r2
        bgt     round_overflow
        tst     r6, #0x80000000
        bne     round_pack
        cmp     r9, #2                  @ a denormal result: an extended one keeps
        moveq   r5, #0                  @ exponent 0, the others are normalised
        blne    normalise
round_pack:
        orr     r4, r4, r5
        ldr     pc, [r11, #RLINK]
round_zero:
        ldr     pc, [r11, #RLINK]
@ Overflow: infinity, or the greatest finite value when the mode rounds
@ toward zero from this side.
round_overflow:
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #OFC | IXC
        str     r0, [r11, #EXC]
        cmp     r12, #0
        beq     round_infinity
        cmp     r12, #3
        beq     round_greatest
        teq     r4, #0
        moveq   r0, #1                  @ the mode that rounds a positive value up
        movne   r0, #2
        cmp     r12, r0
        bne     round_greatest
round_infinity:
        orr_special al, r4
        mov     r6, #0x80000000
        mov     r7, #0
        ldr     pc, [r11, #RLINK]
round_greatest:
        orr     r4, r4, r2
        ldr     r6, [r3, #12]
        mvn     r6, r6
        mvn     r7, #0
        cmp     r9, #1
        movlo   r7, #0
        moveq   r7, r7, lsl #11
        ldr     pc, [r11, #RLINK]

@ Whether the kept bits round up: r0 = 1 to add one at bit 0 of r7, else
@ 0, from the bits below them (r8), the sign (r4), r7's bit 0 and the mode
@ (r12); any loss raises inexact.
round_up_or_not:
        movs    r0, r8
        moveq   pc, lr
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #IXC
        str     r0, [r11, #EXC]
        mov     r0, #0
        cmp     r12, #1
        blo     round_nearest
        beq     round_up
        cmp     r12, #3
        moveq   pc, lr
        tst     r4, #0x80000000         @ down: away from zero when negative
        movne   r0, #1
        mov     pc, lr
round_up:
        tst     r4, #0x80000000
        moveq   r0, #1
        mov     pc, lr
round_nearest:
        tst     r8, #0x80000000
        moveq   pc, lr
        movs    r0, r8, lsl #1
        movne   r0, #1
        movne   pc, lr
        tst     r7, #1                  @ halfway: to even
        movne   r0, #1
        mov     pc, lr

@ r6:r7:r8 >>= r0, the bits shifted out of r8 kept as a sticky bit 0.
shr96:
        cmp     r0, #96
        bhs     shr96_all
shr96_words:
        cmp     r0, #32
        blo     shr96_bits
        cmp     r8, #0
        mov     r8, r7
        orrne   r8, r8, #1
        mov     r7, r6
        mov     r6, #0
        sub     r0, r0, #32
        b       shr96_words
shr96_bits:
        cmp     r0, #0
        moveq   pc, lr
        rsb     r1, r0, #32
        movs    r2, r8, lsl r1
        mov     r8, r8, lsr r0
        orrne   r8, r8, #1
        orr     r8, r8, r7, lsl r1
        mov     r7, r7, lsr r0
        orr     r7, r7, r6, lsl r1
        mov     r6, r6, lsr r0
        mov     pc, lr
shr96_all:
        orr     r8, r8, r7
        orrs    r8, r8, r6
        movne   r8, #1
        mov     r6, #0
        mov     r7, #0
        mov     pc, lr

@ r6:r7 <<= r0 (below 64), using r2.
shl64:
        cmp     r0, #32
        movhs   r6, r7
        movhs   r7, #0
        subhs   r0, r0, #32
        cmp     r0, #0
        moveq   pc, lr
        rsb     r2, r0, #32
        mov     r6, r6, lsl r0
        orr     r6, r6, r7, lsr r2
        mov     r7, r7, lsl r0
        mov     pc, lr

@ Shifts the non-zero mantissa r6:r7 up until its top bit is set, taking
@ the shift from the exponent r5.  Uses r1 and r2.
normalise:
        teq     r6, #0
        moveq   r6, r7
        moveq   r7, #0
        subeq   r5, r5, #32
        mov     r1, #0                  @ r6 shifted by halves, r1 counting
        movs    r2, r6, lsr #16
        moveq   r6, r6, lsl #16
        addeq   r1, r1, #16
        movs    r2, r6, lsr #24
        moveq   r6, r6, lsl #8
        addeq   r1, r1, #8
        movs    r2, r6, lsr #28
        moveq   r6, r6, lsl #4
        addeq   r1, r1, #4
        movs    r2, r6, lsr #30
        moveq   r6, r6, lsl #2
        addeq   r1, r1, #2
        tst     r6, #0x80000000
        moveq   r6, r6, lsl #1
        addeq   r1, r1, #1
        sub     r5, r5, r1
        rsb     r2, r1, #32
        orr     r6, r6, r7, lsr r2      @ nothing when r1 = 0 (a shift by 32)
        mov     r7, r7, lsl r1
        mov     pc, lr

@ Memory forms of a rounded register value r4, r6, r7: single in r0,
@ double in r0 (sign, exponent, high fraction) and r1.
pack_single:
        and     r0, r4, #0x80000000
        mov     r2, r4, lsl #17
        movs    r2, r2, lsr #17
        moveq   pc, lr                  @ zero
        cmp_special r2, r1
        beq     pack_single_special
        subs    r2, r2, #16256
        ble     pack_single_denormal
        orr     r0, r0, r2, lsl #23
        bic     r1, r6, #0x80000000
        orr     r0, r0, r1, lsr #8
        mov     pc, lr
pack_single_denormal:
        rsb     r2, r2, #1
        mov     r1, r6, lsr #8
        orr     r0, r0, r1, lsr r2
        mov     pc, lr
pack_single_special:
        orr     r0, r0, #0x7F000000
        orr     r0, r0, #0x00800000
        bic     r1, r6, #0x80000000
        orr     r0, r0, r1, lsr #8
        mov     pc, lr

pack_double:
        and     r0, r4, #0x80000000
        mov     r1, #0
        mov     r2, r4, lsl #17
        movs    r2, r2, lsr #17
        moveq   pc, lr
        cmp_special r2, r1
        moveq   r2, #0x800
        subeq   r2, r2, #1
        beq     pack_double_fraction
        subs    r2, r2, #15360
        ble     pack_double_denormal
pack_double_fraction:
        orr     r0, r0, r2, lsl #20
        bic     r2, r6, #0x80000000
        orr     r0, r0, r2, lsr #11
        mov     r1, r6, lsl #21
        orr     r1, r1, r7, lsr #11
        mov     pc, lr
pack_double_denormal:
        rsb     r2, r2, #1              @ 1-54: the shift below the normal position
        stmdb   sp!, {r6, r7, r8, lr}
        mov     r0, r2
        mov     r8, #0
        bl      shr96
        and     r0, r4, #0x80000000
        orr     r0, r0, r6, lsr #11
        mov     r1, r6, lsl #21
        orr     r1, r1, r7, lsr #11
        ldmia   sp!, {r6, r7, r8, pc}
@ ------------------------------------------------------------ two operands
@ Unpacks the register-form value r4, r6, r7: r4 = sign, r5 = exponent
@ (a denormal normalised below 1), r6:r7 = mantissa; r3 = its class: 0
@ zero, 1 finite, 2 infinity, 3 NaN.  Uses r0-r2.
unpack:
        mov     r5, r4, lsl #17
        mov     r5, r5, lsr #17
        and     r4, r4, #0x80000000
        cmp_special r5, r0
        beq     unpack_special
        orrs    r3, r6, r7
        moveq   pc, lr
        mov     r3, #1
        teq     r5, #0
        moveq   r5, #1
        tst     r6, #0x80000000
        movne   pc, lr
        b       normalise
unpack_special:
        bics    r0, r6, #0x80000000
        teqeq   r7, #0
        moveq   r3, #2
        movne   r3, #3
        mov     pc, lr

@ Unpacks Fn (bits 16-18) into OPA and Fm or the constant into OPB, each as
@ class, sign, exponent, mantissa.
load_operands:
        str     lr, [r11, #XLINK]
        mov     r0, r10, lsr #16
        and     r0, r0, #7
        add     r0, r0, r0, lsl #1
        add     r0, r11, r0, lsl #2
        ldmia   r0, {r4, r6, r7}
        bl      unpack
        add     r0, r11, #OPA
        stmia   r0, {r3-r7}
        bl      load_fm
        bl      unpack
        add     r0, r11, #OPB
        stmia   r0, {r3-r7}
        ldr     pc, [r11, #XLINK]

@ The result of an operation with a NaN operand: the first NaN of Fn, Fm,
@ made quiet; a signalling NaN among them raises invalid operation.
@ Answers in the register form.
nan_result:
        str     lr, [r11, #XLINK]
        add     r0, r11, #OPA
        bl      signal_if_snan
        add     r0, r11, #OPB
        bl      signal_if_snan
        add     r0, r11, #OPA
        ldmia   r0, {r3-r7}
        cmp     r3, #3
        addne   r0, r11, #OPB
        ldmiane r0, {r3-r7}
        orr_special al, r4
        orr     r6, r6, #QUIET
        ldr     pc, [r11, #XLINK]

@ Raises invalid operation when the unpacked operand at r0 is a signalling
@ NaN.  Uses r1.
signal_if_snan:
        ldr     r1, [r0]
        cmp     r1, #3
        movne   pc, lr
        ldr     r1, [r0, #12]
        tst     r1, #QUIET
        movne   pc, lr
        ldr     r1, [r11, #EXC]
        orr     r1, r1, #IVO
        str     r1, [r11, #EXC]
        mov     pc, lr

@ Invalid operation with no NaN operand: the default quiet NaN.
invalid_result:
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #IVO
        str     r0, [r11, #EXC]
        mov     r4, #0
        orr_special al, r4
        mov     r6, #0xC0000000
        mov     r7, #0
        mov     pc, lr

@ Dyadic operations: the opcode in bits 20-23.
op_dyadic:
        bl      load_operands
        and     r1, r10, #0x00F00000
        add     pc, pc, r1, lsr #18
        mov     r0, r0
        b       op_adf
        b       op_muf
        b       op_suf
        b       op_rsf
        b       op_dvf
        b       op_rdf
        b       op_pow
        b       op_rpw
        b       op_rmf
        b       op_fml
        b       op_fdv
        b       op_frd
        b       op_pol
        b       refuse
        b       refuse
        b       refuse

@ Ends a data operation: traps settled, the result written to Fd.
result_to_fd:
        bl      check_traps
        bl      fd_slot
        stmia   r0, {r4, r6, r7}
        b       done

@ SUF negates Fm, RSF negates Fn, and both add.
op_rsf:
        ldr     r0, [r11, #OPA + 4]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #OPA + 4]
        b       op_adf
op_suf:
        ldr     r0, [r11, #OPB + 4]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #OPB + 4]
op_adf:
        ldr     r0, [r11, #OPA]
        ldr     r1, [r11, #OPB]
        cmp     r0, #3
        cmpne   r1, #3
        beq     adf_nan
        cmp     r0, #2
        cmpne   r1, #2
        beq     adf_infinity
        cmp     r1, #0
        beq     adf_b_zero
        cmp     r0, #0
        beq     adf_a_zero
@ Both finite and non-zero: the smaller magnitude is aligned to the larger.
        add     r0, r11, #OPA
        ldmia   r0, {r3-r7}
        add     r0, r11, #OPB
        ldmia   r0, {r0-r3}             @ r0 class, r1 sign, r2 exponent, r3 high
        cmp     r5, r2                  @ exponents are signed, mantissas not
        blt     adf_b_larger
        bgt     adf_a_larger
        cmp     r6, r3
        bne     adf_ordered
        ldr     r0, [r11, #OPB + 16]
        cmp     r7, r0
adf_ordered:
        blo     adf_b_larger
adf_a_larger:
        add     r0, r11, #OPA           @ r0 = the larger, r1 = the smaller
        add     r1, r11, #OPB
        b       adf_align
adf_b_larger:
        add     r0, r11, #OPB
        add     r1, r11, #OPA
adf_align:
        str     r0, [r11, #LARGER]
        add     r1, r1, #4
        ldmia   r1, {r4-r7}
        ldr     r0, [r0, #8]
        str     r0, [r11, #LARGER_EXP]
        sub     r0, r0, r5
        mov     r8, #0
        bl      shr96
        ldr     r3, [r11, #LARGER]
        ldr     r5, [r11, #LARGER_EXP]
        ldr     r0, [r3, #4]            @ the larger's sign
        add     r3, r3, #12
        ldmia   r3, {r1, r2}            @ the larger's mantissa
        teq     r0, r4
        mov     r4, r0
        bmi     adf_subtract
        adds    r7, r7, r2
        adcs    r6, r6, r1
        bcc     adf_round
        movs    r6, r6, rrx             @ the carry comes back in at the top
        movs    r7, r7, rrx
        movs    r8, r8, rrx
        orrcs   r8, r8, #1
        add     r5, r5, #1
        b       adf_round
adf_subtract:
        rsbs    r8, r8, #0
        rscs    r7, r7, r2
        rscs    r6, r6, r1
        orrs    r0, r6, r7
        teqeq   r8, #0
        beq     adf_exact_zero
        bl      normalise96
adf_round:
        bl      round
        b       result_to_fd
@ An exact zero sum of operands of opposite signs is +0, -0 rounding down.
adf_exact_zero:
        cmp     r12, #2
        moveq   r4, #0x80000000
        movne   r4, #0
        mov     r6, #0
        mov     r7, #0
        b       result_to_fd
adf_nan:
        bl      nan_result
        b       result_to_fd
adf_infinity:
        add     r0, r11, #OPA
        ldmia   r0, {r0, r1}
        add     r2, r11, #OPB
        ldmia   r2, {r2, r3}
        cmp     r0, #2
        cmpeq   r2, #2
        bne     adf_one_infinity
        teq     r1, r3
        bmi     adf_invalid
adf_one_infinity:
        cmp     r0, #2
        movne   r1, r3
        mov     r4, r1
        orr_special al, r4
        mov     r6, #0x80000000
        mov     r7, #0
        b       result_to_fd
adf_invalid:
        bl      invalid_result
        b       result_to_fd
@ x + 0 is x rounded; 0 + 0 is -0 only for two negative zeros, or when
@ rounding down with the signs differing.
adf_b_zero:
        cmp     r0, #0
        beq     adf_zeros
        add     r0, r11, #OPA + 4
        b       adf_one_zero
adf_a_zero:
        add     r0, r11, #OPB + 4
adf_one_zero:
        ldmia   r0, {r4-r7}
        mov     r8, #0
        bl      round
        b       result_to_fd
adf_zeros:
        ldr     r4, [r11, #OPA + 4]
        ldr     r1, [r11, #OPB + 4]
        teq     r4, r1
        bpl     adf_zeros_done
        cmp     r12, #2
        moveq   r4, #0x80000000
        movne   r4, #0
adf_zeros_done:
        mov     r6, #0
        mov     r7, #0
        b       result_to_fd

@ -------------------------------------------------- multiply and divide
@ The sign of every product and quotient is the two signs' exclusive or.
@ MUF: infinity x 0 is invalid, infinity x y infinite, 0 x y zero.
op_muf:
        bl      product_classes
        cmp     r0, #2
        cmpne   r1, #2
        bne     muf_no_infinity
        cmp     r0, #0
        cmpne   r1, #0
        beq     adf_invalid
        b       signed_infinity
muf_no_infinity:
        cmp     r0, #0
        cmpne   r1, #0
        beq     signed_zero
@ The 128-bit product of the mantissas from four 64-bit partial products,
@ each of four 16 x 16-bit ones: r6:r7:r8:r5, most significant first.  The
@ halves of Fm's words stay in lr, r12, r10 and r9 (saved meanwhile), those
@ of one of Fn's in r0 and r1.
        add     r0, r11, #SCRATCH
        stmia   r0, {r9, r10, r12}
        add     r0, r11, #OPB + 12
        ldmia   r0, {r3, r4}            @ b1, b0
        mov     lr, r3, lsr #16
        bic     r12, r3, lr, lsl #16
        mov     r10, r4, lsr #16
        bic     r9, r4, r10, lsl #16
        ldr     r3, [r11, #OPA + 16]    @ a0
        mov     r0, r3, lsr #16
        bic     r1, r3, r0, lsl #16
        mul_halves r5, r8, r1, r0, r9, r10, r4          @ a0 b0
        mul_halves r2, r3, r1, r0, r12, lr, r4          @ a0 b1
        adds    r8, r8, r2
        adc     r7, r3, #0
        ldr     r3, [r11, #OPA + 12]    @ a1
        mov     r0, r3, lsr #16
        bic     r1, r3, r0, lsl #16
        mul_halves r2, r3, r1, r0, r9, r10, r4          @ a1 b0
        adds    r8, r8, r2
        adcs    r7, r7, r3
        mov     r6, #0
        adc     r6, r6, #0
        mul_halves r2, r3, r1, r0, r12, lr, r4          @ a1 b1
        adds    r7, r7, r2
        adc     r6, r6, r3
        teq     r5, #0                  @ the lowest word only counts as sticky
        orrne   r8, r8, #1
        add     r0, r11, #SCRATCH
        ldmia   r0, {r9, r10, r12}
        ldr     r5, [r11, #OPA + 8]
        ldr     r0, [r11, #OPB + 8]
        add     r5, r5, r0
        sub     r5, r5, #16384
        add     r5, r5, #2              @ ea + eb - 16382
        ldr     r4, [r11, #RESULT_SIGN]
        tst     r6, #0x80000000
        bne     adf_round
        bl      normalise96
        b       adf_round

@ r2:r3 = r0 x r1 (unsigned 32 x 32 bits) from four 16 x 16-bit products.
@ Uses r1, r4, r9 and r12.
mul32:
        mov     r4, r0, lsr #16
        bic     r9, r0, r4, lsl #16
        mov     r12, r1, lsr #16
        bic     r1, r1, r12, lsl #16
        mul     r3, r9, r1              @ low x low
        mul     r1, r4, r1              @ high x low
        mul     r2, r4, r12             @ high x high
        mul     r4, r9, r12             @ low x high
        adds    r1, r1, r4
        addcs   r2, r2, #0x10000        @ the middle sum's carry is 2^48
        adds    r3, r3, r1, lsl #16
        adc     r2, r2, r1, lsr #16
        mov     pc, lr

@ Swaps OPA and OPB.  Uses r0-r8 and r12, and sets r12 (the rounding mode)
@ again.
swap_operands:
        add     r0, r11, #OPA
        ldmia   r0, {r0-r4}
        add     r5, r11, #OPB
        ldmia   r5, {r5-r8}
        ldr     r12, [r11, #OPB + 16]
        stmdb   sp!, {lr}
        add     lr, r11, #OPA
        stmia   lr, {r5-r8, r12}
        add     lr, r11, #OPB
        stmia   lr, {r0-r4}
        mov     r12, r10, lsr #5
        and     r12, r12, #3
        ldmia   sp!, {pc}

@ r0, r1 = the classes of Fn and Fm, going on to the NaN result when
@ either is a NaN; RESULT_SIGN = the sign of their product or quotient.
product_classes:
        ldr     r0, [r11, #OPA]
        ldr     r1, [r11, #OPB]
        cmp     r0, #3
        cmpne   r1, #3
        beq     adf_nan
        ldr     r2, [r11, #OPA + 4]
        ldr     r3, [r11, #OPB + 4]
        eor     r2, r2, r3
        str     r2, [r11, #RESULT_SIGN]
        mov     pc, lr

signed_infinity:
        ldr     r4, [r11, #RESULT_SIGN]
        orr_special al, r4
        mov     r6, #0x80000000
        mov     r7, #0
        b       result_to_fd
signed_zero:
        ldr     r4, [r11, #RESULT_SIGN]
        mov     r6, #0
        mov     r7, #0
        b       result_to_fd

@ FML, FDV and FRD: MUF, DVF and RDF whose results are single precision
@ whatever the instruction names.
op_fml:
        mov     r9, #S_PRECISION
        b       op_muf
op_fdv:
        mov     r9, #S_PRECISION
        b       op_dvf
op_frd:
        mov     r9, #S_PRECISION
@ RDF divides Fm by Fn: the operands swap.
op_rdf:
        bl      swap_operands
@ DVF: 0/0 and infinity/infinity are invalid, x/0 divides by zero (an
@ infinity), infinity/y is infinite, 0/y and x/infinity are zero.
op_dvf:
        bl      product_classes
        cmp     r0, r1
        bne     dvf_classes
        cmp     r0, #1
        bne     adf_invalid             @ 0/0, infinity/infinity
dvf_classes:
        cmp     r0, #2
        beq     signed_infinity
        cmp     r1, #2
        beq     signed_zero
        cmp     r0, #0
        beq     signed_zero
        cmp     r1, #0
        bne     dvf_divide
infinity_dividing_by_zero:
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #DZC
        str     r0, [r11, #EXC]
        b       signed_infinity
@ 67 quotient bits by restoring division of the mantissas, then a sticky
@ bit for the remainder: r6:r7:r8.
dvf_divide:
        add     r0, r11, #SCRATCH
        stmia   r0, {r9, r12}
        add     r0, r11, #OPA + 12
        ldmia   r0, {r0, r1}
        add     r2, r11, #OPB + 12
        ldmia   r2, {r2, r3}
@ A result of p bits needs p + 3 quotient bits (one may be a leading zero,
@ then the round bit, and the last one takes the sticky bit): single 27,
@ double 56, extended all 67.
        cmp     r9, #1
        movlo   r4, #40
        moveq   r4, #11
        movhi   r4, #0
        str     r4, [r11, #SCRATCH + 8]
        bl      divide_mantissas_short
        ldr     r9, [r11, #SCRATCH]
        ldr     r12, [r11, #SCRATCH + 4]
        ldr     r5, [r11, #OPA + 8]
        ldr     r0, [r11, #OPB + 8]
        sub     r5, r5, r0
        add     r5, r5, #16384
        add     r5, r5, #28             @ ea - eb + 16383 + 29
        ldr     r0, [r11, #SCRATCH + 8]
        add     r5, r5, r0              @ and the bits not worked out
        ldr     r4, [r11, #RESULT_SIGN]
@ A quotient or root of precision r9 normalised, then rounded.  A double's
@ is below 2^56 with its top bit at bit 55 or 54: shifted by 40, then
@ perhaps by one more.
normalise_and_round:
        cmp     r9, #1
        bne     normalise_and_round_any
        mov     r6, r7, lsl #8
        orr     r6, r6, r8, lsr #24
        mov     r7, r8, lsl #8
        mov     r8, #0
        sub     r5, r5, #40
        tst     r6, #0x80000000
        bne     adf_round
        adds    r7, r7, r7
        adc     r6, r6, r6
        sub     r5, r5, #1
        b       adf_round
normalise_and_round_any:
        bl      normalise96
        b       adf_round

@ r6:r7:r8 = the 67-bit quotient of the mantissas r0:r1 / r2:r3, with a
@ sticky bit 0 for the remainder.  Uses r4, r5 and r9.
@ Restoring division unrolled, one quotient bit per step: the remainder
@ r0:r1 is below the divisor, so doubled it has at most a 65th bit, which
@ the carry holds into the next step (set, the subtraction cannot fail).
@ Each step is eight words; one entered with the 65th bit set calls
@ divide_carried, which comes back to its sixth word.
        .macro  quotient_bit q
        blcs    divide_carried
        subs    r4, r1, r3
        sbcs    r9, r0, r2
        movcs   r1, r4
        movcs   r0, r9
        adc     \q, \q, \q
        adds    r1, r1, r1
        adcs    r0, r0, r0
        .endm
@ divide_mantissas_short: the same with only the last 67 - r4 quotient
@ bits, the first r4 steps skipped (their bits are zero); a quotient of
@ N bits is 2^(N - 67) times the whole one.
divide_mantissas_short:
        mov     r5, lr
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        adr     r9, divide_steps
        add     r9, r9, r4, lsl #5      @ 32 bytes a step
        cmn     r0, #0                  @ no 65th bit yet
        mov     pc, r9
divide_mantissas:
        mov     r5, lr
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        cmn     r0, #0                  @ no 65th bit yet
divide_steps:
        .rept   3
        quotient_bit r6
        .endr
        .rept   32
        quotient_bit r7
        .endr
        .rept   32
        quotient_bit r8
        .endr
divide_steps_end:
        .if     divide_steps_end - divide_steps != 67 * 32
        .error  "a quotient step is not 32 bytes"
        .endif
        orrcs   r8, r8, #1              @ the remainder, its 65th bit too
        orrs    r0, r0, r1
        orrne   r8, r8, #1
        mov     pc, r5
divide_carried:
        subs    r1, r1, r3
        sbc     r0, r0, r2
        cmp     r0, r0                  @ the bit is 1
        add     pc, lr, #16

@ ------------------------------------------------------------ monadic
@ RND: Fm rounded to an integral value in the mode named (inexact when that
@ changes it), then to the precision.
op_rnd:
        bl      load_fm
        bl      unpack
        cmp     r3, #1
        bne     rnd_as_is
        mov     r0, #16384
        add     r0, r0, #62             @ 16446: the exponent of a 64-bit integer
        subs    r0, r0, r5
        ble     rnd_round               @ integral already
        mov     r8, #0
        bl      shr96
        bl      round_up_or_not
        adds    r7, r7, r0
        adcs    r6, r6, #0
        mov     r5, #16384
        add     r5, r5, #62
        bcc     rnd_carried
        mov     r6, #0x80000000         @ 2^64
        add     r5, r5, #1
        b       rnd_round
rnd_carried:
        orrs    r0, r6, r7
        beq     rnd_zero
        bl      normalise
rnd_round:
        mov     r8, #0
        bl      round
        b       result_to_fd
rnd_zero:
        mov     r6, #0                  @ a zero keeps the operand's sign
        mov     r7, #0
        b       result_to_fd
@ Zeros and infinities stay; a NaN is made quiet.
rnd_as_is:
        cmp     r3, #0
        beq     result_to_fd
        orr_special al, r4
        bl      quiet_nan
        b       result_to_fd

@ SQT: the square root, exact to the bit before rounding.  sqrt(-0) is -0;
@ a negative operand otherwise, infinity included, is invalid.
op_sqt:
        bl      load_fm
        bl      unpack
        cmp     r3, #1
        bne     sqt_special
        teq     r4, #0
        bmi     sqt_invalid
        bl      sqrt_mantissa_short
        mov     r4, #0
        b       normalise_and_round
sqt_special:
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #0
        beq     result_to_fd
        teq     r4, #0
        bmi     sqt_invalid
        b       rnd_as_is
sqt_invalid:
        bl      invalid_result
        b       result_to_fd

@ r6:r7:r8 (66 bits and a sticky bit for the remainder) with the exponent
@ r5 for normalise96: the square root of the positive r5, r6:r7 (an
@ exponent and a normalised mantissa).  Uses r0-r4.
@ Digit by digit: two radicand bits in (from r6:r7), one root bit out.  R is
@ r0:r1:r2, the root r3:r4:r5, the trial 4 x root + 1 r8:r9:r12.
@ sqrt_mantissa_short: the same with r9 = a precision (0 single, 1 double,
@ 2 extended), the root only as long as it needs (the exponent is set to
@ match): at least 28 bits for single, 55 for double.
sqrt_mantissa:
        mov     r8, #2
        b       sqrt_begin
sqrt_mantissa_short:
        mov     r8, r9
sqrt_begin:
        stmdb   sp!, {r8, r9, r10, r12, lr}
        sub     r10, r5, #16384
        add     r10, r10, #1            @ the unbiased exponent
        mov     r1, #0
        mov     r2, #0
        mov     r5, #0
        mov     lr, #66
        tst     r10, #1
        bne     sqt_short               @ odd: the radicand is 2m, pairs from the top
        mov     r5, #1                  @ even: m's first pair is 0 and J, root bit 1
        adds    r7, r7, r7
        adc     r6, r6, r6
        sub     lr, lr, #1
@ The first 28 steps need single words: R (r2) and the trial stay below
@ 2^32 while the root (r5) has at most 28 bits.
@ The radicand's pairs come from r6, then from r7.
        .macro  sqrt_pair_short from
        mov     r2, r2, lsl #2
        orr     r2, r2, \from, lsr #30
        mov     \from, \from, lsl #2
        mvn     r12, r5, lsl #2         @ R + ~(4 x root) = R - (4 x root + 1),
        adds    r12, r2, r12            @ with a carry when not below 0
        movcs   r2, r12
        adc     r5, r5, r5
        .endm
sqt_short:
        .rept   16
        sqrt_pair_short r6
        .endr
        .rept   12
        sqrt_pair_short r7
        .endr
        sub     lr, lr, #28
        cmp     r8, #0
        bne     sqt_two_words
        mov     r0, #0                  @ enough for a single result
        mov     r3, #0
        mov     r4, #0
        b       sqrt_end
sqt_two_words:
@ Up to 32 more on two words: R (r1:r2) and W = 4 x root (r9:r12) stay
@ below 2^64 while the root has at most 60 bits; r0 and r3 are free.  The
@ trial W + 1 is subtracted as R + ~W; the new root's W is 2 (W + 2 x bit).
@ The radicand's last four pairs (in r7) go in first; after them only zeros.
        .macro  sqrt_pair_middle radicand
        mov     r1, r1, lsl #2
        orr     r1, r1, r2, lsr #30
        mov     r2, r2, lsl #2
        .if     \radicand
        orr     r2, r2, r7, lsr #30
        mov     r7, r7, lsl #2
        .endif
        mvn     r0, r12
        adds    r0, r2, r0
        sbcs    r3, r1, r9
        movcs   r2, r0
        movcs   r1, r3
        addcs   r12, r12, #2
        adds    r12, r12, r12
        adc     r9, r9, r9
        .endm
        mov     r12, r5, lsl #2         @ W from the root (r5 only)
        mov     r9, r5, lsr #30
        .rept   4
        sqrt_pair_middle 1
        .endr
@ Four steps a pass: 28 steps for an extended result, 23 for a double (55
@ bits), whose first pass is one step short.
        cmp     r8, #1
        moveq   r8, #6
        movne   r8, #7
        beq     sqt_middle + 44
sqt_middle:
        .rept   4
        sqrt_pair_middle 0
        .endr
        .if     . - sqt_middle != 4 * 44
        .error  "a square root step is not 44 bytes"
        .endif
        subs    r8, r8, #1
        bne     sqt_middle
        mov     r5, r12, lsr #2         @ the root from W
        orr     r5, r5, r9, lsl #30
        mov     r4, r9, lsr #2
        ldr     r0, [sp]
        cmp     r0, #1
        subeq   lr, lr, #27
        subne   lr, lr, #32
        mov     r0, #0
        mov     r3, #0
        beq     sqrt_end                @ enough for a double result
@ The last steps on three words, the radicand used up.
sqt_step:
        mov     r0, r0, lsl #2
        orr     r0, r0, r1, lsr #30
        mov     r1, r1, lsl #2
        orr     r1, r1, r2, lsr #30
        mov     r2, r2, lsl #2
        mov     r8, r3, lsl #2
        orr     r8, r8, r4, lsr #30
        mov     r9, r4, lsl #2
        orr     r9, r9, r5, lsr #30
        mov     r12, r5, lsl #2
        orr     r12, r12, #1
        adds    r5, r5, r5
        adcs    r4, r4, r4
        adc     r3, r3, r3
        cmp     r0, r8
        cmpeq   r1, r9
        cmpeq   r2, r12
        blo     sqt_next
        subs    r2, r2, r12
        sbcs    r1, r1, r9
        sbc     r0, r0, r8
        orr     r5, r5, #1
sqt_next:
        subs    lr, lr, #1
        bne     sqt_step
@ lr: the steps not taken.
sqrt_end:
        orr     r0, r0, r1
        orrs    r0, r0, r2
        orrne   r5, r5, #1              @ the remainder as a sticky bit
        mov     r6, r3
        mov     r7, r4
        mov     r8, r5
        mov     r5, r10, asr #1
        add     r5, r5, #16384
        add     r5, r5, #29             @ 16383 + 30 + exponent / 2
        add     r5, r5, lr
        add     sp, sp, #4
        ldmia   sp!, {r9, r10, r12, pc}

@ RMF: the IEEE remainder x - n y, n the integer nearest x / y (an even one
@ when two are as near); exact before rounding.  An infinite x or a zero y
@ is invalid; x stays when y is infinite or x is zero.
op_rmf:
        bl      product_classes
        cmp     r0, #2
        beq     adf_invalid
        cmp     r1, #0
        beq     adf_invalid
        cmp     r1, #2
        cmpne   r0, #0
        beq     rmf_x
        add     r0, r11, #SCRATCH
        stmia   r0, {r9, r12}
        add     r0, r11, #OPA + 8
        ldmia   r0, {r5, r6, r7}        @ x's exponent and mantissa
        ldr     r8, [r11, #OPB + 8]     @ y's
        add     r0, r11, #OPB + 12
        ldmia   r0, {r2, r3}
        subs    r4, r5, r8              @ d: the exponents' difference
        mov     r0, r6
        mov     r1, r7
        mov     r12, #0                 @ the quotient's last bit
        bmi     rmf_below
@ R = x's mantissa x 2^d mod y's, by d + 1 shift-and-subtract steps (R in
@ r0:r1 with a 65th bit in r9).
        mov     r9, #0
rmf_step:
        mov     r12, #0
        teq     r9, #0
        bne     rmf_subtract
        cmp     r0, r2
        cmpeq   r1, r3
        blo     rmf_next
rmf_subtract:
        subs    r1, r1, r3
        sbc     r0, r0, r2
        mov     r12, #1
rmf_next:
        subs    r4, r4, #1
        bmi     rmf_half
        adds    r1, r1, r1
        adcs    r0, r0, r0
        movcs   r9, #1
        movcc   r9, #0
        b       rmf_step
@ T = 2R (with its carry in r9) against y's mantissa decides n's last
@ step: T > D, or T = D with an odd quotient, takes one y more.
rmf_half:
        adds    r1, r1, r1
        adcs    r0, r0, r0
        movcs   r9, #1
        movcc   r9, #0
        b       rmf_decide
rmf_below:
        cmn     r4, #1                  @ |x| < |y| / 2 when d < -1: x stays
        bne     rmf_restore_x
        mov     r9, #0                  @ d = -1: T is x's mantissa
rmf_decide:
        ldr     r5, [r11, #OPA + 4]     @ the result's sign: x's
        teq     r9, #0
        bne     rmf_flip
        cmp     r0, r2
        cmpeq   r1, r3
        bhi     rmf_flip
        bne     rmf_result
        teq     r12, #0
        beq     rmf_result
rmf_flip:
        subs    r1, r1, r3              @ 2D - T = D - (T - D)
        sbc     r0, r0, r2
        subs    r1, r3, r1
        sbc     r0, r2, r0
        eor     r5, r5, #0x80000000
@ The magnitude r0:r1 at y's exponent - 1.
rmf_result:
        mov     r4, r5
        mov     r6, r0
        mov     r7, r1
        sub     r5, r8, #1
        ldr     r9, [r11, #SCRATCH]
        ldr     r12, [r11, #SCRATCH + 4]
        orrs    r0, r6, r7
        beq     signed_zero_x
        bl      normalise
        mov     r8, #0
        b       adf_round
signed_zero_x:
        mov     r6, #0
        mov     r7, #0
        b       result_to_fd
rmf_restore_x:
        ldr     r9, [r11, #SCRATCH]
        ldr     r12, [r11, #SCRATCH + 4]
rmf_x:
        add     r0, r11, #OPA + 4
        b       adf_one_zero

@ Shifts the non-zero 96-bit r6:r7:r8 up until its top bit is set, taking
@ the shift from r5.
normalise96:
        teq     r6, #0
        bne     normalise96_bits
        mov     r6, r7
        mov     r7, r8
        mov     r8, #0
        sub     r5, r5, #32
        b       normalise96
normalise96_bits:
        str     lr, [r11, #RLINK]
        bl      leading_zeros
        sub     r5, r5, r0
        cmp     r0, #0
        ldreq   pc, [r11, #RLINK]
        rsb     r2, r0, #32
        mov     r6, r6, lsl r0
        orr     r6, r6, r7, lsr r2
        mov     r7, r7, lsl r0
        orr     r7, r7, r8, lsr r2
        mov     r8, r8, lsl r0
        ldr     pc, [r11, #RLINK]

@ r0 = the leading zero bits of the non-zero r6.  Uses r1 and r2.
leading_zeros:
        mov     r0, #0
        mov     r1, r6
        movs    r2, r1, lsr #16
        moveq   r1, r1, lsl #16
        addeq   r0, r0, #16
        movs    r2, r1, lsr #24
        moveq   r1, r1, lsl #8
        addeq   r0, r0, #8
        movs    r2, r1, lsr #28
        moveq   r1, r1, lsl #4
        addeq   r0, r0, #4
        movs    r2, r1, lsr #30
        moveq   r1, r1, lsl #2
        addeq   r0, r0, #2
        movs    r2, r1, lsr #31
        addeq   r0, r0, #1
        mov     pc, lr

@ ------------------------------------------------------- wide arithmetic
@ Wide values (W): five words, the sign (bit 31), the exponent (biased as
@ extended, unbounded), and a 96-bit mantissa, top bit set (m0 = 0: zero).
@ Loaded into r4-r8 they are round's operands.  The transcendental
@ functions work in W, so their results have some 90 good bits before the
@ one rounding.  Links go on the stack (a few words below SP).

@ [r0] = [r0] x [r1].  Uses r0-r9 and r12.
wmul:
        ldr     r2, [r0]
        ldr     r3, [r1]
        eor     r2, r2, r3
        str     r2, [r0]
        ldr     r2, [r0, #8]
        ldr     r3, [r1, #8]
        teq     r2, #0
        teqne   r3, #0
        moveq   r2, #0
        streq   r2, [r0, #8]
        moveq   pc, lr
        add     r0, r0, #4
        add     r1, r1, #4
@ The product's top 96 bits as mul96's, but without the two lowest
@ columns (a0 b0, a0 b1, a1 b0) and their carries: below 2^-123 of it,
@ and the sticky bit then only that of the third column.
        str     lr, [r11, #MLINK]
        add     r2, r11, #MOPS
        stmia   r2, {r0, r1}
        ldmib   r0, {r2, r3, r4}
        ldmib   r1, {r5, r6, r7}
        add     r8, r11, #PROD
        stmia   r8, {r2-r7}
        mov     r2, r7, lsr #16         @ b0's halves, as the third column
        bic     r3, r7, r2, lsl #16     @ begins
        mov     r12, #0
        mov     r9, #0
        mov     r7, #0
        b       mul96_third

@ [r0] = [r0] + [r1]: the smaller magnitude aligned to the larger, the bits
@ shifted out kept as a sticky bit.  Uses r0-r9 and r12.
wadd:
        str     lr, [r11, #ALINK]
        mov     r12, r0
        ldr     r2, [r1, #8]
        teq     r2, #0
        ldreq   pc, [r11, #ALINK]       @ + 0
        ldr     r2, [r0, #8]
        teq     r2, #0
        ldmiaeq r1, {r4-r8}             @ 0 +
        beq     wadd_store
        mov     r9, r0                  @ r9 = the larger, r3 = the smaller
        mov     r3, r1
        mov     r4, #4
wadd_compare:
        ldr     r5, [r0, r4]
        ldr     r6, [r1, r4]
        cmp     r5, r6
        bne     wadd_ordered
        add     r4, r4, #4
        cmp     r4, #20
        blo     wadd_compare
        b       wadd_align
wadd_ordered:
        cmp     r4, #4
        bne     wadd_mantissa
        cmp     r5, r6                  @ exponents are signed
        bgt     wadd_align
        b       wadd_swap
wadd_mantissa:
        cmp     r5, r6
        bhi     wadd_align
wadd_swap:
        mov     r9, r1
        mov     r3, r0
wadd_align:
        ldmia   r3, {r4-r8}
        ldr     r0, [r9, #4]
        sub     r0, r0, r5
        bl      shr96
        ldr     r5, [r9, #4]
        ldr     r0, [r9]
        teq     r0, r4
        mov     r4, r0
        add     r0, r9, #8
        ldmia   r0, {r1-r3}
        bmi     wadd_subtract
        adds    r8, r8, r3
        adcs    r7, r7, r2
        adcs    r6, r6, r1
        bcc     wadd_store
        movs    r6, r6, rrx
        movs    r7, r7, rrx
        movs    r8, r8, rrx
        orrcs   r8, r8, #1
        add     r5, r5, #1
        b       wadd_store
wadd_subtract:
        subs    r8, r3, r8
        sbcs    r7, r2, r7
        sbc     r6, r1, r6
        orr     r0, r6, r7
        orrs    r0, r0, r8
        moveq   r4, #0
        blne    normalise96
wadd_store:
        stmia   r12, {r4-r8}
        ldr     pc, [r11, #ALINK]

@ [r0] = [r0] / [r1] ([r1] not zero): 96 quotient bits by non-restoring
@ division (wdiv_short: 76, for a quotient wanted only to some 75 bits),
@ the remainder as a sticky bit.  Dividend and divisor are halved first
@ (their last bits dropped: below 2^-94 of the quotient), so that the
@ remainder R, within +-divisor, stays inside 96 bits signed (modulo
@ 2^96 while doubled).  Each step doubles R and takes the divisor off
@ when R is not negative, else adds it; the quotient bit, R not negative
@ after, is the carry out in either case.  The quotient comes a word at a
@ time, its bits in through the carry behind a marker bit whose carry out
@ ends the word; the first word, done, moves to lr (never 0: the quotient
@ is at least 2^94), the second to r12.  Uses r0-r9 and r12.
wdiv_short:
        mov     r2, #20                 @ 76 quotient bits, 12 in the last word
        b       wdiv_given
wdiv:
        mov     r2, #0
wdiv_given:
        stmdb   sp!, {r0, r2, lr}
        ldr     r2, [r0]
        ldr     r3, [r1]
        eor     r2, r2, r3
        str     r2, [r0]
        ldr     r2, [r0, #4]
        ldr     r3, [r1, #4]
        sub     r2, r2, r3
        add     r2, r2, #16384
        sub     r2, r2, #1
        str     r2, [r0, #4]
        add     r3, r1, #8
        ldmia   r3, {r3-r5}             @ the divisor
        add     r2, r0, #8
        ldmia   r2, {r0-r2}             @ the remainder
        teq     r0, #0
        beq     wdiv_done
        movs    r3, r3, lsr #1          @ both halved
        movs    r4, r4, rrx
        mov     r5, r5, rrx
        movs    r0, r0, lsr #1
        movs    r1, r1, rrx
        mov     r2, r2, rrx
        mov     lr, #0
        mov     r12, #0
        mov     r9, #1                  @ the marker
        subs    r2, r2, r5              @ the first bit, undoubled
        sbcs    r1, r1, r4
        sbcs    r0, r0, r3
        bcc     wdiv_zero
wdiv_one:
        adcs    r9, r9, r9
        bcs     wdiv_word
wdiv_plus:                              @ R not negative
        adds    r2, r2, r2
        adcs    r1, r1, r1
        adc     r0, r0, r0
        subs    r2, r2, r5
        sbcs    r1, r1, r4
        sbcs    r0, r0, r3
        bcs     wdiv_one
wdiv_zero:
        adcs    r9, r9, r9
        bcs     wdiv_word
wdiv_minus:                             @ R negative
        adds    r2, r2, r2
        adcs    r1, r1, r1
        adc     r0, r0, r0
        adds    r2, r2, r5
        adcs    r1, r1, r4
        adcs    r0, r0, r3
        bcc     wdiv_zero
        b       wdiv_one
wdiv_word:
        teq     lr, #0
        bne     wdiv_quotient
        movs    lr, r12
        mov     r12, r9
        mov     r9, #1
        ldrne   r6, [sp, #4]            @ the last word's marker
        movne   r9, r9, lsl r6
        teq     r0, #0                  @ R's sign
        bpl     wdiv_plus
        b       wdiv_minus
wdiv_quotient:
        ldr     r6, [sp, #4]
        mov     r8, r9, lsl r6
        mov     r6, lr
        mov     r7, r12
        orr     r0, r0, r1
        orrs    r0, r0, r2
        orrne   r8, r8, #1
        ldr     r12, [sp]
        ldr     r5, [r12, #4]
        bl      normalise96
        str     r5, [r12, #4]
        add     r0, r12, #8
        stmia   r0, {r6-r8}
wdiv_done:
        ldmia   sp!, {r0, r2, pc}

@ [r6] = [r6] + a table entry (four words at r0: the exponent and the
@ mantissa of a positive W), by way of the W at r7.  Uses r0-r9 and r12.
wadd_entry:
        ldmia   r0, {r2-r5}
        mov     r1, #0
        stmia   r7, {r1-r5}
        mov     r0, r6
        mov     r1, r7
        b       wadd

@ [r0] = [r1].  Uses r2-r6.
wcopy:
        ldmia   r1, {r2-r6}
        stmia   r0, {r2-r6}
        mov     pc, lr

@ [r0] = the integer r1.  Uses r0-r3, r6 and r12.
wint:
        ands    r2, r1, #0x80000000
        rsbne   r1, r1, #0
        str     r2, [r0]
        mov     r3, #0
        str     r3, [r0, #12]
        str     r3, [r0, #16]
        str     r1, [r0, #8]
        teq     r1, #0
        moveq   pc, lr
        mov     r3, r0
        mov     r12, lr
        mov     r6, r1
        bl      leading_zeros
        mov     r1, r6, lsl r0
        mov     r2, #16384
        add     r2, r2, #30             @ 2^31 at the top bit
        sub     r2, r2, r0
        str     r1, [r3, #8]
        str     r2, [r3, #4]
        mov     pc, r12

@ r0 = the integer nearest [r0] (|[r0]| below 2^29; halves away from 0).
@ Uses r1-r3.
wnearest:
        ldmia   r0, {r1-r3}
        mov     r0, #0
        sub     r2, r2, #16384
        adds    r2, r2, #1              @ the unbiased exponent
        movmi   r0, #0
        cmn     r2, #1
        movlt   pc, lr                  @ below 1/2
        rsb     r2, r2, #30
        mov     r3, r3, lsr r2
        add     r3, r3, #1
        mov     r0, r3, lsr #1
        teq     r1, #0
        rsbmi   r0, r0, #0
        mov     pc, lr

@ [r3] = the polynomial at [r2] whose r1 coefficients (W, the highest
@ power's first) start at r0, by Horner's rule.
horner:
        ldmia   r0, {r4-r8}
        stmia   r3, {r4-r8}
@ horner_at: the same with [r3] already the first value, r0 20 bytes
@ before the next coefficient, r1 one more than the coefficients left.
horner_at:
        stmdb   sp!, {r0-r3, lr}
horner_next:
        ldr     r1, [sp, #4]
        subs    r1, r1, #1
        str     r1, [sp, #4]
        beq     horner_done
        ldr     r0, [sp, #12]
        ldr     r1, [sp, #8]
        bl      wmul
        ldr     r1, [sp]
        add     r1, r1, #20
        str     r1, [sp]
        ldr     r0, [sp, #12]
        bl      wadd
        b       horner_next
horner_done:
        ldmia   sp!, {r0-r3, pc}

@ [r3] = the polynomial at x = [r2] (|x| below 2^-8) whose coefficients,
@ the highest power's first, are r9 (2 or more) 64-bit fractions (x 2^64,
@ high word first, each below 1) at r12, then two W values.  Horner's rule
@ on 64-bit fractions for the first ones, whose terms need fewer bits: q
@ = c + |x| q, or c - |x| q for a negative x (the fractions stay
@ positive), each product without its low half and the partial products
@ below it (at most 7 units of 2^-64 less); then in W for the last two.
@ Uses r0-r9 and r12.
fpoly:
        stmdb   sp!, {r2, r3, r10, r11, lr}
        ldmia   r2, {r4-r8}
        teq     r6, #0                  @ x = 0: the W steps multiply q
        addeq   r12, r12, r9, lsl #3    @ by 0, so q = x will do
        beq     fpoly_w
        mov     r11, r4, asr #31        @ -1: subtract
        mov     r0, #16384
        sub     r0, r0, #2
        sub     r0, r0, r5
        bl      shr96                   @ |x| 2^64 in r6:r7
        mov     r2, r6, lsr #16         @ its halves, high first
        bic     r3, r6, r2, lsl #16
        mov     r4, r7, lsr #16
        bic     r5, r7, r4, lsl #16
        ldmia   r12!, {r6, r7}
        sub     r9, r9, #1
@ q (r6:r7) in halves, r8:r6 and r0:r7; the product in lr:r1.
fpoly_step:
        mov     r8, r6, lsr #16
        bic     r6, r6, r8, lsl #16
        mov     r0, r7, lsr #16
        bic     r7, r7, r0, lsl #16
        mul_halves r1, lr, r6, r8, r3, r2, r10
        mul     r10, r8, r4
        adds    r1, r1, r10
        adc     lr, lr, #0
        mul     r10, r0, r2
        adds    r1, r1, r10
        adc     lr, lr, #0
        mul     r10, r8, r5             @ the four partial products whose
        mov     r8, r10, lsr #16        @ top halves alone reach the
        mul     r10, r6, r4             @ product (their sum below 2^18)
        add     r8, r8, r10, lsr #16
        mul     r10, r0, r3
        add     r8, r8, r10, lsr #16
        mul     r10, r7, r2
        add     r8, r8, r10, lsr #16
        adds    r1, r1, r8
        adc     lr, lr, #0
        ldmia   r12!, {r6, r7}
        eor     r1, r1, r11             @ c + product, or c + ~product + 1
        eor     lr, lr, r11
        cmn     r11, #1
        adcs    r7, r7, r1
        adc     r6, r6, lr
        subs    r9, r9, #1
        bne     fpoly_step
        mov     r5, #16384              @ q / 2^64 in W (q at least 2^-3)
        sub     r5, r5, #2
fpoly_normalise:
        tst     r6, #0x80000000
        bne     fpoly_normal
        adds    r7, r7, r7
        adc     r6, r6, r6
        sub     r5, r5, #1
        b       fpoly_normalise
fpoly_normal:
        mov     r8, #0
        mov     r4, #0
fpoly_w:
        ldmia   sp!, {r2, r3, r10, r11, lr}
        stmia   r3, {r4-r8}
        sub     r0, r12, #20
        mov     r1, #3
        b       horner_at

@ Calls on workspace W values (wcall) and on a table's (wcall_t).
        .macro  wcall fn, a, b
        add     r0, r11, #\a
        add     r1, r11, #\b
        bl      \fn
        .endm
        .macro  wcall_t fn, a, label
        add     r0, r11, #\a
        table_addr r1, \label
        bl      \fn
        .endm

@ WA = ln WA (positive, finite): WA = m 2^e with m within [1, 2), c = 1 +
@ j/16 the nearest sixteenth, s = (m - c) / (m + c) (within 1/64), ln WA =
@ e ln 2 + ln c + 2s (1 + s^2/3 + s^4/5 + ...), ln c from a table, its
@ first two terms summed first (for WA just below 1, e = -1 and c = 2
@ cancel exactly).  WK holds 32 e + j.
wln:
        stmdb   sp!, {lr}
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        sub     r1, r1, #1
        sub     r0, r0, r1              @ e
        str     r1, [r11, #WA + 4]      @ m
        ldr     r2, [r11, #WA + 8]
        mov     r2, r2, lsr #1
        add     r2, r2, #0x02000000
        mov     r2, r2, lsr #26
        sub     r2, r2, #16             @ j
        add     r0, r2, r0, lsl #5
        str     r0, [r11, #WK]
        mov     r0, #0x80000000         @ -c into WC
        orr     r4, r0, r2, lsl #27
        cmp     r2, #16
        moveq   r4, #0x80000000
        addeq   r1, r1, #1
        mov     r5, #0
        mov     r6, #0
        add     r7, r11, #WC
        stmia   r7, {r0, r1, r4-r6}
        mov     r0, #0
        str     r0, [r11, #WA]
        wcall   wcopy, WB, WA
        wcall   wadd, WB, WC            @ m - c
        mov     r0, #0
        str     r0, [r11, #WC]
        wcall   wadd, WA, WC            @ m + c
        mov     r2, #12                 @ s, to 84 bits: within 2^-83,
        wcall   wdiv_given, WB, WA      @ 2^-69 of a power (|y ln x| < 2^14)
        wcall   wcopy, WC, WB
        wcall   wmul, WC, WC            @ s^2
        table_addr r12, ln_fractions
        mov     r9, #4
        add     r2, r11, #WC
        add     r3, r11, #WA
        bl      fpoly
        wcall   wmul, WA, WB
        ldr     r0, [r11, #WA + 4]
        add     r0, r0, #1
        str     r0, [r11, #WA + 4]      @ 2s (...)
        add     r0, r11, #WB
        ldr     r1, [r11, #WK]
        mov     r1, r1, asr #5
        bl      wint
        wcall_t wmul, WB, w_ln2         @ e ln 2
        ldr     r1, [r11, #WK]
        ands    r1, r1, #31
        beq     wln_sum
        table_addr r0, ln_table + 16 * 16
        sub     r0, r0, r1, lsl #4
        add     r6, r11, #WB
        add     r7, r11, #WC
        bl      wadd_entry              @ + ln c
wln_sum:
        wcall   wadd, WA, WB
        ldmia   sp!, {pc}

@ WA = e^WA (finite): k = the integer nearest 16 WA / ln 2 (from the top
@ 32 bits of each, so perhaps the other one near a half), r = WA - k ln 2
@ / 16 (within ln 2 / 32, or a little more), e^r by its Taylor series,
@ times 2^(j/16) for j = k mod 16 from a table, times 2^(k >> 4).  Beyond
@ 2^15 the result is only far out of range, as a power of two round takes
@ for an overflow or an underflow.
wexp:
        stmdb   sp!, {lr}
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        add     r1, r1, #14
        cmp     r0, r1
        bgt     wexp_far
        ldr     r0, [r11, #WA + 8]      @ WA's top 32 bits times 1/ln 2's
        table_addr r1, w_inverse_ln2 + 8
        ldr     r1, [r1]
        bl      mul32
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        add     r1, r1, #24
        sub     r0, r1, r0              @ r2 >> this: 32 |WA| / ln 2
        cmp     r0, #32
        movhs   r2, #0
        mov     r2, r2, lsr r0
        add     r2, r2, #1
        mov     r0, r2, lsr #1
        ldr     r1, [r11, #WA]
        teq     r1, #0
        rsbmi   r0, r0, #0
        str     r0, [r11, #WK]
        mov     r1, r0
        add     r0, r11, #WB
        bl      wint
        wcall_t wmul, WB, w_ln2
        ldr     r0, [r11, #WB]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WB]
        ldr     r0, [r11, #WB + 4]
        sub     r0, r0, #4
        str     r0, [r11, #WB + 4]      @ -k ln 2 / 16
        wcall   wadd, WA, WB            @ r
        table_addr r12, exp_fractions
        mov     r9, #8
        add     r2, r11, #WA
        add     r3, r11, #WB
        bl      fpoly
        ldr     r1, [r11, #WK]
        and     r1, r1, #15
        add     r1, r1, r1, lsl #1
        table_addr r0, exp2_table
        add     r0, r0, r1, lsl #2
        ldmia   r0, {r2-r4}
        mov     r0, #0
        mov     r1, #16384
        sub     r1, r1, #1
        add     r5, r11, #WA
        stmia   r5, {r0-r4}             @ 2^(j/16)
        wcall   wmul, WA, WB
        ldr     r0, [r11, #WA + 4]
        ldr     r1, [r11, #WK]
        add     r0, r0, r1, asr #4
        str     r0, [r11, #WA + 4]
        ldmia   sp!, {pc}
wexp_far:
        ldr     r0, [r11, #WA]
        mov     r1, #0x8000             @ 2^(+-(2^15 - 1))
        sub     r1, r1, #1
        teq     r0, #0
        rsbmi   r1, r1, #0
        add     r1, r1, #16384
        sub     r1, r1, #1
        mov     r0, #0
        mov     r2, #0x80000000
        mov     r3, #0
        mov     r4, #0
        add     r5, r11, #WA
        stmia   r5, {r0-r4}
        ldmia   sp!, {pc}

@ WA = the unpacked operand at r0 (class, sign, exponent, mantissa), made
@ positive.  Uses r0-r5.
wload:
        add     r0, r0, #8
        ldmia   r0, {r2-r4}
        mov     r1, #0
        mov     r5, #0
        add     r0, r11, #WA
        stmia   r0, {r1-r5}
        mov     pc, lr

@ Ends a transcendental operation: WA rounded into Fd.  Most functions'
@ results are inexact whatever their operand (not zero, infinite or a NaN),
@ even where 96 bits do not show it (tan x for a tiny x); an exact zero
@ (ln 1) is not.
wresult_inexact:
        ldr     r0, [r11, #WA + 8]
        teq     r0, #0
        beq     wresult
        ldr     r0, [r11, #EXC]
        orr     r0, r0, #IXC
        str     r0, [r11, #EXC]
wresult:
        add     r0, r11, #WA
        ldmia   r0, {r4-r8}
        teq     r6, #0
        moveq   r7, #0
        beq     result_to_fd            @ an exact zero keeps its sign
        bl      precision_and_mode
        bl      round
        b       result_to_fd

@ ------------------------------------------------------ logarithms, exp
@ LGN and LOG: a NaN stays (quiet), ln(+-0) = -infinity dividing by zero,
@ a negative operand is invalid, ln(+infinity) = +infinity.
op_log:
op_lgn:
        bl      load_fm
        bl      unpack
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #0
        beq     lgn_zero
        teq     r4, #0
        bmi     sqt_invalid
        cmp     r3, #2
        beq     rnd_as_is
        mov     r8, #0
        add     r0, r11, #WA
        stmia   r0, {r4-r8}
        bl      wln
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00500000
        bne     wresult_inexact
        wcall_t wmul, WA, w_log10_e
        b       wresult_inexact
lgn_zero:
        mov     r0, #0x80000000
        str     r0, [r11, #RESULT_SIGN]
        b       infinity_dividing_by_zero

@ EXP: e^NaN is the NaN, e^+infinity = +infinity, e^-infinity = +0,
@ e^0 = 1.
op_exp:
        bl      load_fm
        bl      unpack
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #0
        beq     exp_one
        cmp     r3, #2
        bne     exp_finite
        teq     r4, #0
        bpl     rnd_as_is
        mov     r4, #0
        mov     r6, #0
        mov     r7, #0
        b       result_to_fd
exp_one:
        mov     r4, #16384
        sub     r4, r4, #1
        mov     r6, #0x80000000
        mov     r7, #0
        b       result_to_fd
exp_finite:
        add     r0, r11, #WA
        stmia   r0, {r4-r7}
        mov     r0, #0
        str     r0, [r11, #WA + 16]
        bl      wexp
        b       wresult_inexact

@ POW x^y (x = Fn, y = Fm) and RPW (x = Fm, y = Fn), by e^(y ln |x|), with
@ the special cases of IEEE 754-2008's pow: y = 0 or x = +1 give 1, NaNs
@ give NaNs, infinite y compares |x| with 1, zero and infinite x give
@ zeros and infinities (dividing by zero for 0^(y < 0)), a negative x needs
@ an integral y (an odd one gives the result its sign).
op_rpw:
        bl      swap_operands
op_pow:
        ldr     r0, [r11, #OPA]
        ldr     r1, [r11, #OPB]
        cmp     r1, #0
        beq     exp_one
        cmp     r0, #1
        bne     pow_not_one
        add     r2, r11, #OPA + 4
        ldmia   r2, {r2-r5}
        mov     r6, #16384
        sub     r6, r6, #1
        teq     r2, #0
        teqeq   r3, r6
        teqeq   r4, #0x80000000
        teqeq   r5, #0
        beq     exp_one
pow_not_one:
        cmp     r0, #3
        cmpne   r1, #3
        beq     adf_nan
        bl      y_parity                @ r2: 0 not integral, 1 even, 2 odd
        ldr     r3, [r11, #OPA + 4]
        cmp     r2, #2
        movne   r3, #0
        str     r3, [r11, #RESULT_SIGN] @ x's sign for an odd y, else +
        ldr     r0, [r11, #OPA]
        ldr     r1, [r11, #OPB]
        ldr     r4, [r11, #OPB + 4]     @ y's sign
        cmp     r1, #2
        beq     pow_y_infinite
        cmp     r0, #2
        beq     pow_x_infinite
        cmp     r0, #0
        beq     pow_x_zero
        ldr     r0, [r11, #OPA + 4]
        teq     r0, #0
        bpl     pow_finite
        cmp     r2, #0
        beq     adf_invalid
pow_finite:
        add     r0, r11, #OPA
        bl      wload
        bl      wln
        add     r0, r11, #WB
        add     r1, r11, #OPB + 4
        ldmia   r1, {r2-r5}
        mov     r6, #0
        stmia   r0, {r2-r6}
        wcall   wmul, WA, WB
        bl      wexp
        ldr     r0, [r11, #RESULT_SIGN]
        str     r0, [r11, #WA]
        b       wresult
@ |x| = 1 gives 1; otherwise |x| > 1 and y > 0 alike give +infinity, and
@ unlike +0.
pow_y_infinite:
        mov     r0, #0
        str     r0, [r11, #RESULT_SIGN]
        add     r0, r11, #OPA + 8
        ldmia   r0, {r0-r2}
        mov     r3, #16384
        sub     r3, r3, #1
        subs    r0, r0, r3              @ 0: |x| within [1, 2)
        bne     pow_y_infinite_side
        teq     r1, #0x80000000
        teqeq   r2, #0
        beq     exp_one
pow_y_infinite_side:
        eor     r0, r0, r4              @ bit 31: |x| < 1, flipped when y < 0
        tst     r0, #0x80000000
        beq     signed_infinity
        b       signed_zero
pow_x_infinite:
        teq     r4, #0
        bmi     signed_zero
        b       signed_infinity
pow_x_zero:
        teq     r4, #0
        bpl     signed_zero
        b       infinity_dividing_by_zero

@ r2 = 0 when y (OPB, not zero or a NaN) is not integral, 1 when it is
@ even, 2 when it is odd; infinities count as even.  Uses r0-r3.
y_parity:
        mov     r2, #1
        ldr     r0, [r11, #OPB]
        cmp     r0, #1
        movne   pc, lr
        ldr     r0, [r11, #OPB + 8]
        mov     r1, #16384
        sub     r1, r1, #1
        sub     r0, r0, r1
        rsbs    r0, r0, #63             @ the units bit's place in the mantissa
        movmi   pc, lr                  @ 2^64 and above: even
        cmp     r0, #64
        movhs   r2, #0
        movhs   pc, lr
        ldr     r1, [r11, #OPB + 12]
        ldr     r3, [r11, #OPB + 16]
        cmp     r0, #32
        blo     y_parity_word
        teq     r3, #0
        movne   r2, #0
        movne   pc, lr
        sub     r0, r0, #32
        mov     r3, r1
@ r3 = the word holding the units bit, r0 = its place there.
y_parity_word:
        rsb     r1, r0, #32
        cmp     r0, #0
        movne   r1, r3, lsl r1          @ the fraction's bits
        teqne   r1, #0
        movne   r2, #0
        movne   pc, lr
        mov     r3, r3, lsr r0
        tst     r3, #1
        movne   r2, #2
        mov     pc, lr

@ WB = sqrt(WB) (positive): the 66-bit root of its top 64 bits, then one
@ Newton step y = (y + WB / y) / 2 in W.  Uses WC and WD.
wsqrt:
        stmdb   sp!, {lr}
        add     r0, r11, #WB + 4
        ldmia   r0, {r5-r7}
        bl      sqrt_mantissa
        mov     r4, #0
        bl      normalise96
        add     r0, r11, #WD
        stmia   r0, {r4-r8}
        wcall   wcopy, WC, WB
        wcall   wdiv, WC, WD
        wcall   wcopy, WB, WD
        wcall   wadd, WB, WC
        ldr     r0, [r11, #WB + 4]
        sub     r0, r0, #1
        str     r0, [r11, #WB + 4]
        ldmia   sp!, {pc}

@ WA = atan WA (positive, finite, not zero).  With c = k/16 nearest WA,
@ atan WA = atan c + atan v, v = (WA - c) / (1 + WA c) within 1/32, by its
@ series; above 1 it is pi/2 - atan(1/WA), c nearest 1/WA (k from WA's top
@ 16 bits) and v = (1 - WA c) / (WA + c).  v is wanted only to some 75
@ bits (atan c is at least 1/16, or v = WA exactly for k = 0 below 1).
watan:
        stmdb   sp!, {lr}
        mov     r0, #0
        str     r0, [r11, #WK]
        add     r0, r11, #WA + 4
        ldmia   r0, {r0-r3}
        mov     r4, #16384
        sub     r4, r4, #1
        cmp     r0, r4
        blt     watan_below
        bgt     watan_above
        teq     r1, #0x80000000
        teqeq   r2, #0
        teqeq   r3, #0
        beq     watan_below
watan_above:
        str     r4, [r11, #WK]
        subs    r0, r0, r4              @ WA = M 2^E, E >= 0
        mov     r5, #0                  @ k = (2^(20 - E) / (M's top 16 bits) + 1) / 2
        cmp     r0, #6
        bge     watan_above_k
        rsb     r0, r0, #20
        mov     r6, #1
        mov     r6, r6, lsl r0
        mov     r7, r1, lsr #16
        .irp    b, 5, 4, 3, 2, 1, 0
        cmp     r6, r7, lsl #\b
        subcs   r6, r6, r7, lsl #\b
        addcs   r5, r5, #1 << \b
        .endr
        add     r5, r5, #1
        mov     r5, r5, lsr #1
watan_above_k:
        stmdb   sp!, {r5}
        bl      watan_c
        wcall   wcopy, WC, WA
        wcall   wmul, WC, WB
        ldr     r0, [r11, #WC]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WC]
        wcall_t wadd, WC, w_one         @ 1 - WA c
        wcall   wadd, WA, WB            @ WA + c
        wcall   wdiv_short, WC, WA      @ v
        wcall   wcopy, WA, WC
        b       watan_series
watan_below:
        wcall   wcopy, WB, WA
        ldr     r0, [r11, #WB + 4]
        add     r0, r0, #4
        str     r0, [r11, #WB + 4]
        add     r0, r11, #WB
        bl      wnearest                @ k
        stmdb   sp!, {r0}
        movs    r5, r0
        beq     watan_series            @ c = 0: v = WA
        bl      watan_c
        wcall   wcopy, WC, WA
        wcall   wmul, WC, WB
        wcall_t wadd, WC, w_one         @ 1 + WA c
        ldr     r0, [r11, #WB]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WB]
        wcall   wadd, WA, WB            @ WA - c
        wcall   wdiv_short, WA, WC      @ v
watan_series:
        wcall   wcopy, WB, WA
        wcall   wmul, WB, WB
        ldr     r0, [r11, #WB]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WB]          @ -v^2: the series alternates
        table_addr r12, atan_fractions
        mov     r9, #5
        add     r2, r11, #WB
        add     r3, r11, #WC
        bl      fpoly
        wcall   wmul, WA, WC
        ldmia   sp!, {r1}
        teq     r1, #0
        beq     watan_quadrant
        table_addr r0, atan_table + 16 * 16
        sub     r0, r0, r1, lsl #4
        add     r6, r11, #WA
        add     r7, r11, #WB
        bl      wadd_entry              @ + atan c
watan_quadrant:
        ldr     r0, [r11, #WK]
        teq     r0, #0
        ldmiaeq sp!, {pc}
        ldr     r0, [r11, #WA]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WA]
        wcall_t wadd, WA, w_half_pi
        ldmia   sp!, {pc}

@ WB = c = k/16 for k = r5.
watan_c:
        stmdb   sp!, {lr}
        add     r0, r11, #WB
        mov     r1, r5
        bl      wint
        ldr     r0, [r11, #WB + 4]
        sub     r0, r0, #4
        str     r0, [r11, #WB + 4]
        ldmia   sp!, {pc}

@ WA = the constant at r1 with the sign r0, then the result.
constant_result:
        stmdb   sp!, {r0}
        add     r0, r11, #WA
        bl      wcopy
        ldmia   sp!, {r0}
        str     r0, [r11, #WA]
        b       wresult

@ ------------------------------------------------------ inverse functions
@ ATN: atan(+-0) = +-0, atan(+-infinity) = +-pi/2, a NaN stays.
op_atn:
        bl      load_fm
        bl      unpack
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #0
        beq     result_to_fd
        mov     r0, r4
        table_addr r1, w_half_pi
        cmp     r3, #2
        beq     constant_result
        str     r4, [r11, #RESULT_SIGN]
        bl      wload_positive
        bl      watan
        b       signed_wresult

@ ASN = atan(x / sqrt((1 - x)(1 + x))); ACS = 2 atan(sqrt((1 - x) /
@ (1 + x))), acos(-1) = pi.  Beyond [-1, 1] they are invalid; asin(+-0)
@ = +-0, asin(+-1) = +-pi/2, acos(1) = +0.
op_asn:
        bl      inverse_operand
        beq     result_to_fd            @ +-0
        mov     r0, r4
        table_addr r1, w_half_pi
        bhi     constant_result         @ +-1
        bl      one_minus_and_plus
        mov     r0, #0
        str     r0, [r11, #WA]
        wcall   wmul, WB, WC
        bl      wsqrt
        wcall   wdiv, WA, WB
        bl      watan
signed_wresult:
        ldr     r0, [r11, #RESULT_SIGN]
        str     r0, [r11, #WA]
        b       wresult_inexact
op_acs:
        bl      inverse_operand
        mov     r0, #0
        table_addr r1, w_half_pi
        beq     constant_result         @ +-0
        bls     acs_general
        teq     r4, #0
        moveq   r6, #0                  @ acos(1) = +0
        moveq   r7, #0
        beq     result_to_fd
        table_addr r1, w_pi
        b       constant_result
acs_general:
        bl      one_minus_and_plus
        wcall   wdiv, WB, WC
        bl      wsqrt
        wcall   wcopy, WA, WB
        bl      watan
        ldr     r0, [r11, #WA + 4]
        add     r0, r0, #1
        str     r0, [r11, #WA + 4]
        b       wresult_inexact

@ Fm for ASN and ACS: a NaN goes on as it is, an infinity or a magnitude
@ above 1 is invalid.  Answers Z for a zero, HI for +-1 and LS otherwise,
@ with r4 and RESULT_SIGN the sign, r6:r7 0 for the zero and WA = |x|.
inverse_operand:
        str     lr, [r11, #XLINK]
        bl      load_fm
        bl      unpack
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #2
        beq     sqt_invalid
        mov     r0, #16384
        sub     r0, r0, #1
        cmp     r5, r0
        bgt     sqt_invalid
        str     r4, [r11, #RESULT_SIGN]
        bl      wload_positive
        ldr     r4, [r11, #RESULT_SIGN]
        ldr     lr, [r11, #XLINK]
        cmp     r3, #0
        moveq   pc, lr
        mov     r0, #16384
        sub     r0, r0, #1
        cmp     r5, r0
        blt     inverse_below_one
        cmp     r6, #0x80000000
        cmpeq   r7, #0
        bne     sqt_invalid
        mov     r0, #1
        cmp     r0, #0
        mov     pc, lr
inverse_below_one:
        mov     r0, #0
        cmp     r0, #1
        mov     pc, lr

@ WA = |x| for the unpacked r4-r7 (r8 cleared).
wload_positive:
        mov     r4, #0
        mov     r8, #0
        add     r0, r11, #WA
        stmia   r0, {r4-r8}
        mov     pc, lr

@ WB = 1 - x and WC = 1 + x, for x = WA with the sign RESULT_SIGN.
one_minus_and_plus:
        stmdb   sp!, {lr}
        ldr     r0, [r11, #RESULT_SIGN]
        str     r0, [r11, #WA]
        wcall   wcopy, WB, WA
        ldr     r0, [r11, #WB]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WB]
        wcall_t wadd, WB, w_one
        wcall   wcopy, WC, WA
        wcall_t wadd, WC, w_one
        ldmia   sp!, {pc}

@ POL: the polar angle of the point (Fn, Fm), atan2(Fm, Fn), with C's
@ atan2 special cases: zeros and infinities give 0, +-pi/4, +-pi/2,
@ +-3pi/4 or +-pi by their signs.
op_pol:
        ldr     r0, [r11, #OPA]
        ldr     r1, [r11, #OPB]
        cmp     r0, #3
        cmpne   r1, #3
        beq     adf_nan
        ldr     r4, [r11, #OPB + 4]     @ the sign of y
        ldr     r5, [r11, #OPA + 4]     @ and of x
        str     r4, [r11, #RESULT_SIGN]
        cmp     r1, #0
        beq     pol_y_zero
        cmp     r1, #2
        beq     pol_y_infinite
        cmp     r0, #2
        beq     pol_x_infinite
        cmp     r0, #0
        beq     pol_half_pi
@ Both finite and not zero: atan(|y| / |x|), from pi when x < 0.
        add     r0, r11, #OPB
        ldmib   r0, {r4-r7}
        bl      wload_positive
        add     r0, r11, #OPA
        ldmib   r0, {r4-r7}
        add     r0, r11, #WB
        mov     r4, #0
        mov     r8, #0
        stmia   r0, {r4-r8}
        wcall   wdiv, WA, WB
        bl      watan
        ldr     r0, [r11, #OPA + 4]
        teq     r0, #0
        bpl     signed_wresult
        ldr     r0, [r11, #WA]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WA]
        wcall_t wadd, WA, w_pi
        b       signed_wresult
pol_y_zero:
        teq     r5, #0                  @ x +0 or above: +-0; -0 or below: +-pi
        bmi     pol_pi
        b       signed_zero
pol_pi:
        mov     r0, r4
        table_addr r1, w_pi
        b       constant_result
pol_half_pi:
        mov     r0, r4
        table_addr r1, w_half_pi
        b       constant_result
pol_y_infinite:
        cmp     r0, #2
        bne     pol_half_pi
        mov     r0, r4
        teq     r5, #0
        table_addr r1, w_quarter_pi
        bpl     constant_result
        table_addr r1, w_three_quarters_pi
        b       constant_result
pol_x_infinite:
        teq     r5, #0
        bmi     pol_pi
        b       signed_zero

@ ------------------------------------------------------------ trigonometry
@ Reduction of WA (at least 1/2) by pi/2: x = M 2^E (M the 64-bit
@ mantissa) times 2/pi, modulo 4, from eight words of 2/pi's bits beginning
@ where the bits before them only add multiples of 4.  Answers WA = r =
@ (the fraction, within +-1/2) x pi/2 and WK = the quarter turns n (modulo
@ 4).  Q is eleven words at WC, most significant first.
        .equ    Q, WC
@ Below 2^12 a short way comes first: n = the integer nearest x 2/pi (from
@ 32 bits of each, so n may be one off at a half: r stays near pi/4), r =
@ x - n pi/2 in W, good to 2^-81 or so; it stands when r is 2^-9 or more
@ (some 72 good bits), else x goes the long way.  x is kept at WD.
reduce_quadrant:
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        add     r1, r1, #10
        cmp     r0, r1
        bgt     reduce_long
        stmdb   sp!, {lr}
        wcall   wcopy, WD, WA
        ldr     r0, [r11, #WA + 8]      @ x's top 32 bits times 2/pi's:
        table_addr r1, two_over_pi      @ n from the top word, x = M 2^E
        ldr     r1, [r1]                @ with E from -1 to 11
        bl      mul32
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        add     r1, r1, #29
        rsb     r0, r0, r1              @ 30 - E
        mov     r2, r2, lsr r0
        add     r2, r2, #1
        mov     r0, r2, lsr #1
        str     r0, [r11, #WK]
        mov     r1, r0
        add     r0, r11, #WB
        bl      wint
        wcall_t wmul, WB, w_half_pi
        ldr     r0, [r11, #WB]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WB]
        wcall   wadd, WA, WB            @ r
        ldr     r0, [r11, #WK]
        and     r0, r0, #3
        str     r0, [r11, #WK]
        ldr     r0, [r11, #WA + 8]
        teq     r0, #0
        ldrne   r0, [r11, #WA + 4]
        movne   r1, #16384
        subne   r1, r1, #11
        cmpne   r0, r1
        ldmiagt sp!, {pc}
        wcall   wcopy, WA, WD
        ldmia   sp!, {lr}
reduce_long:
        stmdb   sp!, {lr}
        ldr     r0, [r11, #WA + 4]
        mov     r1, #16384
        add     r1, r1, #62
        sub     r0, r0, r1              @ E
        sub     r1, r0, #2
        movs    r1, r1, asr #5          @ j0: the first word of 2/pi used
        movmi   r1, #0
        add     r2, r1, r1              @ 350 - (256 + 32 j0 - E): the shift
        rsb     r2, r2, #0              @ that leaves 2 integral bits at the top
        add     r2, r0, r2, lsl #4
        add     r2, r2, #94
        stmdb   sp!, {r1, r2}
        mov     r0, #0
        mov     r3, #11
        add     r4, r11, #Q
reduce_clear:
        str     r0, [r4], #4
        subs    r3, r3, #1
        bne     reduce_clear
        mov     r5, #0                  @ i: M's word
reduce_i:
        mov     r6, #0                  @ j: the window's
reduce_j:
        add     r0, r11, #WA + 8
        ldr     r0, [r0, r5, lsl #2]
        table_addr r1, two_over_pi
        ldr     r2, [sp]
        add     r2, r2, r6
        ldr     r1, [r1, r2, lsl #2]
        bl      mul32
        add     r8, r5, r6
        add     r7, r11, #Q + 8
        add     r8, r7, r8, lsl #2      @ the low word's slot
        ldmda   r8, {r0, r1}            @ high, low
        adds    r1, r1, r3
        adcs    r0, r0, r2
        stmda   r8, {r0, r1}
        sub     r8, r8, #8
reduce_carry:
        bcc     reduce_next
        ldr     r0, [r8]
        adds    r0, r0, #1
        str     r0, [r8], #-4
        b       reduce_carry
reduce_next:
        add     r6, r6, #1
        cmp     r6, #8
        blo     reduce_j
        add     r5, r5, #1
        cmp     r5, #2
        blo     reduce_i
        ldmia   sp!, {r1, r2}
        mov     r0, r2
        bl      shift_q
@ n from the top two bits; a fraction of 1/2 or more counts one more turn
@ and is taken from 1.
        ldr     r0, [r11, #Q]
        mov     r1, r0, lsr #30
        mov     r4, #0
        tst     r0, #0x20000000
        beq     reduce_fraction
        add     r1, r1, #1
        mov     r4, #0x80000000
        mov     r3, #11
        add     r2, r11, #Q + 44
        mov     r5, #1                  @ negated: inverted, plus 1
reduce_negate:
        ldr     r0, [r2, #-4]!
        mvn     r0, r0
        adds    r0, r0, r5
        movcs   r5, #1
        movcc   r5, #0
        str     r0, [r2]
        subs    r3, r3, #1
        bne     reduce_negate
reduce_fraction:
        and     r1, r1, #3
        str     r1, [r11, #WK]
        str     r4, [r11, #WA]
        ldr     r0, [r11, #Q]
        bic     r0, r0, #0xC0000000
        str     r0, [r11, #Q]
@ The fraction from its first set bit, p bits from the top (of weight
@ 2^(1 - p)), times pi/2.
        mov     r3, #0
reduce_find:
        add     r0, r11, #Q
        ldr     r6, [r0, r3]
        teq     r6, #0
        bne     reduce_found
        add     r3, r3, #4
        cmp     r3, #32
        blo     reduce_find
        mov     r0, #0                  @ nothing left: r = 0
        str     r0, [r11, #WA + 8]
        ldmia   sp!, {pc}
reduce_found:
        bl      leading_zeros
        add     r0, r0, r3, lsl #3
        stmdb   sp!, {r0}
        bl      shift_q
        ldmia   sp!, {r0}
        mov     r1, #16384
        rsb     r0, r0, r1              @ 16383 + 1 - p
        str     r0, [r11, #WA + 4]
        add     r0, r11, #Q
        ldmia   r0, {r0-r2}
        add     r3, r11, #WA + 8
        stmia   r3, {r0-r2}
        wcall_t wmul, WA, w_half_pi
        ldmia   sp!, {pc}

@ Q <<= r0 (below 352 bits), zeros coming in.  Uses r0-r6.
shift_q:
        mov     r1, r0, lsr #5          @ whole words
        and     r2, r0, #31
        rsb     r3, r2, #32
        add     r4, r11, #Q
        mov     r5, #0                  @ the word written
shift_q_word:
        add     r6, r5, r1
        cmp     r6, #11
        movhs   r0, #0
        ldrlo   r0, [r4, r6, lsl #2]
        add     r6, r6, #1
        cmp     r6, #11
        mov     r0, r0, lsl r2
        ldrlo   r6, [r4, r6, lsl #2]
        orrlo   r0, r0, r6, lsr r3
        str     r0, [r4, r5, lsl #2]
        add     r5, r5, #1
        cmp     r5, #11
        blo     shift_q_word
        mov     pc, lr

@ WB = sin WA and WC = cos WA (|WA| within pi/4), by their series in WA^2
@ (at WD): both for TAN, else only the one the quadrant asks for (sin for
@ an even count of quarter turns, one more for COS).
sin_and_cos:
        stmdb   sp!, {lr}
        wcall   wcopy, WD, WA
        wcall   wmul, WD, WD
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00A00000
        beq     sin_series_wb
        ldr     r1, [r11, #WK]
        cmp     r0, #0x00900000
        addeq   r1, r1, #1
        tst     r1, #1
        bne     cos_series_wc
sin_series_wb:
        table_addr r0, sin_series
        mov     r1, #SIN_TERMS
        add     r2, r11, #WD
        add     r3, r11, #WB
        bl      horner
        wcall   wmul, WB, WA
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00A00000
        ldmiane sp!, {pc}
cos_series_wc:
        table_addr r0, cos_series
        mov     r1, #COS_TERMS
        add     r2, r11, #WD
        add     r3, r11, #WC
        bl      horner
        ldmia   sp!, {pc}

@ SIN, COS and TAN: a NaN stays, an infinity is invalid, sin and tan keep
@ a zero, cos 0 = 1.  |x| = r + n pi/2: sin x = sin r, cos r, -sin r, -cos r
@ for n = 0-3, cos x as sin x for n + 1, tan x = sin r / cos r, or -cos r /
@ sin r for an odd n; sin and tan are odd functions, cos an even one.
op_sin:
op_cos:
op_tan:
        bl      load_fm
        bl      unpack
        cmp     r3, #3
        beq     rnd_as_is
        cmp     r3, #2
        beq     sqt_invalid
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00900000
        moveq   r4, #0                  @ cos: the sign does not count
        str     r4, [r11, #RESULT_SIGN]
        cmp     r3, #0
        bne     trig_finite
        cmp     r0, #0x00900000
        beq     exp_one
        b       result_to_fd
trig_finite:
        bl      wload_positive
        mov     r0, #0
        str     r0, [r11, #WK]
        mov     r0, #16384
        sub     r0, r0, #2
        cmp     r5, r0
        blge    reduce_quadrant
        bl      sin_and_cos
        ldr     r1, [r11, #WK]
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00A00000
        beq     tan_quadrant
        cmp     r0, #0x00900000
        addeq   r1, r1, #1
        tst     r1, #1
        add     r0, r11, #WA
        addeq   r1, r11, #WB
        addne   r1, r11, #WC
        bl      wcopy_quadrant
        b       signed_wresult_xor
tan_quadrant:
        tst     r1, #1
        bne     tan_odd
        wcall   wcopy, WA, WB
        wcall   wdiv, WA, WC
        b       signed_wresult_xor
tan_odd:
        wcall   wcopy, WA, WC
        wcall   wdiv, WA, WB
        ldr     r0, [r11, #WA]
        eor     r0, r0, #0x80000000
        str     r0, [r11, #WA]
        b       signed_wresult_xor

@ WA = [r1], negated for 2 or 3 quarter turns (counted one more for COS).
wcopy_quadrant:
        stmdb   sp!, {lr}
        ldr     r2, [r11, #WK]
        and     r0, r10, #0x00F00000
        cmp     r0, #0x00900000
        addeq   r2, r2, #1
        stmdb   sp!, {r2}
        add     r0, r11, #WA
        bl      wcopy
        ldmia   sp!, {r2}
        tst     r2, #2
        ldrne   r0, [r11, #WA]
        eorne   r0, r0, #0x80000000
        strne   r0, [r11, #WA]
        ldmia   sp!, {pc}

@ Ends with WA's sign exclusive-ored with RESULT_SIGN.
signed_wresult_xor:
        ldr     r0, [r11, #WA]
        ldr     r1, [r11, #RESULT_SIGN]
        eor     r0, r0, r1
        str     r0, [r11, #WA]
        b       wresult_inexact

@ ------------------------------------------------------------------ compares
@ CMF, CNF (Fm negated), CMFE and CNFE: the caller's N, Z, C, V become
@ less 1000, equal 0110, greater 0010, unordered 0011.  Every NaN raises
@ invalid operation for the E forms, a signalling one for all.
op_compare:
        bl      rd_slot
        cmp     r0, #15
        bne     refuse
        bl      load_operands
        tst     r10, #0x00200000        @ CNF, CNFE
        ldrne   r0, [r11, #OPB + 4]
        eorne   r0, r0, #0x80000000
        strne   r0, [r11, #OPB + 4]
        add     r0, r11, #OPA
        ldmia   r0, {r0-r3}
        add     r4, r11, #OPB
        ldmia   r4, {r4-r7}
        cmp     r0, #3
        cmpne   r4, #3
        beq     compare_unordered
        cmp     r0, #0
        cmpeq   r4, #0
        beq     compare_equal           @ +0 and -0 are equal
        teq     r1, r5
        bmi     compare_signs
        cmp     r0, #0                  @ a zero's magnitude is the least
        beq     compare_magnitude_less
        cmp     r4, #0
        beq     compare_magnitude_greater
        cmp     r2, r6                  @ exponents are signed, mantissas not
        bgt     compare_magnitude_greater
        blt     compare_magnitude_less
        ldr     r3, [r11, #OPA + 12]
        ldr     r7, [r11, #OPB + 12]
        cmp     r3, r7
        bne     compare_magnitude
        ldr     r3, [r11, #OPA + 16]
        ldr     r7, [r11, #OPB + 16]
        cmp     r3, r7
        beq     compare_equal
compare_magnitude:
        bhi     compare_magnitude_greater
compare_magnitude_less:
        teq     r1, #0
        bmi     compare_greater
        b       compare_less
compare_magnitude_greater:
        teq     r1, #0
        bmi     compare_less
        b       compare_greater
compare_signs:
        teq     r1, #0
        bmi     compare_less
compare_greater:
        mov     r2, #0x20000000
        b       compare_done
compare_less:
        mov     r2, #0x80000000
        b       compare_done
compare_equal:
        mov     r2, #0x60000000
        b       compare_done
compare_unordered:
        add     r0, r11, #OPA
        bl      signal_if_snan
        add     r0, r11, #OPB
        bl      signal_if_snan
        tst     r10, #0x00400000        @ CMFE, CNFE: every NaN is invalid
        ldrne   r0, [r11, #EXC]
        orrne   r0, r0, #IVO
        strne   r0, [r11, #EXC]
        mov     r2, #0x30000000
compare_done:
        bl      check_traps
        teq     pc, pc
        bne     compare_done26
        code32_begin
        mrs     r1, spsr
        bic     r1, r1, #0xF0000000
        orr     r1, r1, r2
        msr     spsr_f, r1
        code32_end
        b       done
compare_done26:
        ldr     r1, [r11, #LINK]
        bic     r1, r1, #0xF0000000
        orr     r1, r1, r2
        str     r1, [r11, #LINK]
        b       done

@ ------------------------------------------------------ integer conversions
@ FLT Fn, Rd: the integer rounded to the precision and mode named.
op_flt:
        bl      precision_and_mode
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        ldr     r6, [r1]
        ands    r4, r6, #0x80000000
        rsbne   r6, r6, #0
        mov     r7, #0
        mov     r8, #0
        teq     r6, #0
        beq     flt_done
        mov     r5, #16384
        add     r5, r5, #30             @ 2^31 at the top bit
        bl      normalise
        bl      round
flt_done:
        bl      check_traps
        mov     r0, r10, lsr #16
        and     r0, r0, #7
        add     r0, r0, r0, lsl #1
        add     r0, r11, r0, lsl #2
        stmia   r0, {r4, r6, r7}
        b       done

@ FIX Rd, Fm: rounded to an integer in the mode named.  A NaN, an infinity
@ or a value beyond the 32-bit range raises invalid operation and gives the
@ greatest integer of its sign.
op_fix:
        mov     r12, r10, lsr #5
        and     r12, r12, #3
        bl      rd_slot
        cmp     r0, #15
        beq     refuse
        str     r1, [r11, #DEST]
        bl      load_fm
        bl      unpack
        cmp     r3, #2
        bhs     fix_invalid
        cmp     r3, #0                  @ a zero's mantissa is 0
        beq     fix_store
        mov     r0, #16384
        add     r0, r0, #62             @ the exponent of a 64-bit integer
        subs    r0, r0, r5
        ble     fix_invalid
        mov     r8, #0
        bl      shr96
        teq     r6, #0
        bne     fix_invalid
        bl      round_up_or_not
        adds    r7, r7, r0
        bcs     fix_invalid
fix_range:
        teq     r4, #0
        bmi     fix_negative
        cmp     r7, #0x80000000
        bhs     fix_invalid
        b       fix_store
fix_negative:
        cmp     r7, #0x80000000
        bhi     fix_invalid
        rsb     r7, r7, #0
        b       fix_store
fix_invalid:
        mov     r0, #IVO                @ the only flag: not inexact as well
        str     r0, [r11, #EXC]
        teq     r4, #0
        movpl   r7, #0x7FFFFFFF
        movmi   r7, #0x80000000
fix_store:
        bl      check_traps
        ldr     r1, [r11, #DEST]
        str     r7, [r1]
        b       done
fpe_code_end:

@ ------------------------------------------------------------------- tables
fpe_tables_begin:
@ Per precision (single, double, extended): the mantissa bits below it, the
@ least and greatest normal exponents, and the complement of the high
@ mantissa word of its greatest finite value (no table word may be all ones).
precisions:
        .word   40, 16383 - 126, 16383 + 127, 0x000000FF
        .word   11, 16383 - 1022, 16383 + 1023, 0
        .word   0, 1, 32766, 0
@ The constants of bit 3: 0, 1, 2, 3, 4, 5, 0.5 and 10, in register form
@ (the rest of the mantissa zero): the exponent in the low half, the
@ mantissa's top half in the high one.
constants:
        .word   0
        .word   16383 | 0x80000000
        .word   16384 | 0x80000000
        .word   16384 | 0xC0000000
        .word   16385 | 0x80000000
        .word   16385 | 0xA0000000
        .word   16382 | 0x80000000
        .word   16386 | 0xA0000000
@ Powers of ten 10^(2^i) and 10^-(2^i), i = 0-13, as 96-bit values rounded
@ to nearest (exponent, then the mantissa, high word first); up to 10^32
@ they are exact.
tens:
        .word   16386, 0xA0000000, 0x00000000, 0x00000000    @ 10^1
        .word   16389, 0xC8000000, 0x00000000, 0x00000000    @ 10^2
        .word   16396, 0x9C400000, 0x00000000, 0x00000000    @ 10^4
        .word   16409, 0xBEBC2000, 0x00000000, 0x00000000    @ 10^8
        .word   16436, 0x8E1BC9BF, 0x04000000, 0x00000000    @ 10^16
        .word   16489, 0x9DC5ADA8, 0x2B70B59D, 0xF0200000    @ 10^32
        .word   16595, 0xC2781F49, 0xFFCFA6D5, 0x3CBF6B72    @ 10^64
        .word   16808, 0x93BA47C9, 0x80E98CDF, 0xC66F336C    @ 10^128
        .word   17233, 0xAA7EEBFB, 0x9DF9DE8D, 0xDDBB901C    @ 10^256
        .word   18083, 0xE319A0AE, 0xA60E91C6, 0xCC655C55    @ 10^512
        .word   19784, 0xC9767586, 0x81750C17, 0x650D3D29    @ 10^1024
        .word   23186, 0x9E8B3B5D, 0xC53D5DE4, 0xA74D28CE    @ 10^2048
        .word   29989, 0xC4605202, 0x8A20979A, 0xC94C1540    @ 10^4096
        .word   43596, 0x96A3A1D1, 0x7FAF211A, 0x0C7C2892    @ 10^8192
        .word   16379, 0xCCCCCCCC, 0xCCCCCCCC, 0xCCCCCCCD    @ 10^-1
        .word   16376, 0xA3D70A3D, 0x70A3D70A, 0x3D70A3D7    @ 10^-2
        .word   16369, 0xD1B71758, 0xE219652B, 0xD3C36113    @ 10^-4
        .word   16356, 0xABCC7711, 0x8461CEFC, 0xFDC20D2B    @ 10^-8
        .word   16329, 0xE69594BE, 0xC44DE15B, 0x4C2EBE68    @ 10^-16
        .word   16276, 0xCFB11EAD, 0x453994BA, 0x67DE18EE    @ 10^-32
        .word   16170, 0xA87FEA27, 0xA539E9A5, 0x3F2398D7    @ 10^-64
        .word   15957, 0xDDD0467C, 0x64BCE4A0, 0xAC7CB3F7    @ 10^-128
        .word   15532, 0xC0314325, 0x637A1939, 0xFA911156    @ 10^-256
        .word   14682, 0x9049EE32, 0xDB23D21C, 0x7132D333    @ 10^-512
        .word   12981, 0xA2A682A5, 0xDA57C0BD, 0x87A60158    @ 10^-1024
        .word   9579, 0xCEAE534F, 0x34362DE4, 0x492512D5    @ 10^-2048
        .word   2776, 0xA6DD04C8, 0xD2CE9FDE, 0x2DE38124    @ 10^-4096
        .word   -10831, 0xD986C20B, 0x686DA869, 0x5D1D4FD8    @ 10^-8192
@ Constants of the transcendental functions, and the coefficients of
@ their series, as W values rounded to nearest.
@ e^x's series (fpoly): 1/n!, n = 9 down to 2, as 64-bit fractions, then
@ 1/1! and 1/0! (w_one's) in W.
exp_fractions:
        .word   0x00002E3B, 0xC74AAD8E    @ 1/9!
        .word   0x0001A01A, 0x01A01A02    @ 1/8!
        .word   0x000D00D0, 0x0D00D00D    @ 1/7!
        .word   0x005B05B0, 0x5B05B05B    @ 1/6!
        .word   0x02222222, 0x22222222    @ 1/5!
        .word   0x0AAAAAAA, 0xAAAAAAAB    @ 1/4!
        .word   0x2AAAAAAA, 0xAAAAAAAB    @ 1/3!
        .word   0x80000000, 0x00000000    @ 1/2!
        .word   0x00000000, 16383, 0x80000000, 0x00000000, 0x00000000
w_one:
        .word   0x00000000, 16383, 0x80000000, 0x00000000, 0x00000000
w_ln2:
        .word   0x00000000
@ ln(1 + j/16), j = 16 down to 1 (ln 2 ends w_ln2): the exponent and the
@ mantissa of positive W values.
ln_table:
        .word   16382, 0xB17217F7, 0xD1CF79AB, 0xC9E3B398    @ ln(1 + 16/16)
        .word   16382, 0xA9516932, 0xDE2D5773, 0xBE4578AE    @ ln(1 + 15/16)
        .word   16382, 0xA0EC7F42, 0x33957323, 0x25E617A3    @ ln(1 + 14/16)
        .word   16382, 0x983EB99A, 0x7885F0FD, 0xAC850FAB    @ ln(1 + 13/16)
        .word   16382, 0x8F42FAF3, 0x820681EF, 0x62CD2F9F    @ ln(1 + 12/16)
        .word   16382, 0x85F39721, 0x295415B4, 0xC4BDD99F    @ ln(1 + 11/16)
        .word   16381, 0xF8947AFD, 0x7837659A, 0xE41D8899    @ ln(1 + 10/16)
        .word   16381, 0xE47FBE3C, 0xD4D10D61, 0x2EC0F798    @ ln(1 + 9/16)
        .word   16381, 0xCF991F65, 0xFCC25F95, 0xB46BB37A    @ ln(1 + 8/16)
        .word   16381, 0xB9CEBFB5, 0xDE8034E7, 0x12629FD7    @ ln(1 + 7/16)
        .word   16381, 0xA30C5E10, 0xE2F613E8, 0x5BD9BD9A    @ ln(1 + 6/16)
        .word   16381, 0x8B3AE55D, 0x5D30701C, 0xE63EAB88    @ ln(1 + 5/16)
        .word   16380, 0xE47FBE3C, 0xD4D10D61, 0x2EC0F798    @ ln(1 + 4/16)
        .word   16380, 0xAFF98385, 0x3C9E9E43, 0x9F105039    @ ln(1 + 3/16)
        .word   16379, 0xF1383B71, 0x57972F4F, 0x543FFF10    @ ln(1 + 2/16)
        .word   16378, 0xF8518600, 0x8B15330B, 0xE64B8B77    @ ln(1 + 1/16)
w_inverse_ln2:
        .word   0x00000000, 16383, 0xB8AA3B29, 0x5C17F0BB, 0xBE87FED0
w_log10_e:
        .word   0x00000000, 16381, 0xDE5BD8A9, 0x37287195, 0x355BAAB0
@ The series of atanh (ln) and atan (fpoly, at -v^2 for atan):
@ 1/(2n + 1), n = 6 (atan's only) or 5 down to 2, as 64-bit fractions,
@ then 1/3 and 1 in W.
atan_fractions:
        .word   0x13B13B13, 0xB13B13B1    @ 1/13
ln_fractions:
        .word   0x1745D174, 0x5D1745D1    @ 1/11
        .word   0x1C71C71C, 0x71C71C72    @ 1/9
        .word   0x24924924, 0x92492492    @ 1/7
        .word   0x33333333, 0x33333333    @ 1/5
        .word   0x00000000, 16381, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAB
        .word   0x00000000, 16383, 0x80000000, 0x00000000, 0x00000000
@ 2^(j/16), j = 0 to 15: the mantissas of W values of exponent 0.
exp2_table:
        .word   0x80000000, 0x00000000, 0x00000000    @ 2^(0/16)
        .word   0x85AAC367, 0xCC487B14, 0xC5C95B8C    @ 2^(1/16)
        .word   0x8B95C1E3, 0xEA8BD6E6, 0xFBE46287    @ 2^(2/16)
        .word   0x91C3D373, 0xAB11C336, 0x0FD6D8E1    @ 2^(3/16)
        .word   0x9837F051, 0x8DB8A96F, 0x46AD2318    @ 2^(4/16)
        .word   0x9EF53260, 0x91A111AD, 0xA0911F0A    @ 2^(5/16)
        .word   0xA5FED6A9, 0xB15138EA, 0x1CBD7F62    @ 2^(6/16)
        .word   0xAD583EEA, 0x42A14AC6, 0x4980A8C9    @ 2^(7/16)
        .word   0xB504F333, 0xF9DE6484, 0x597D89B3    @ 2^(8/16)
        .word   0xBD08A39F, 0x580C36BE, 0xA8811FB6    @ 2^(9/16)
        .word   0xC5672A11, 0x5506DADD, 0x3E2AD0C9    @ 2^(10/16)
        .word   0xCE248C15, 0x1F8480E3, 0xE2358390    @ 2^(11/16)
        .word   0xD744FCCA, 0xD69D6AF4, 0x39A68BBA    @ 2^(12/16)
        .word   0xE0CCDEEC, 0x2A94E111, 0x06589505    @ 2^(13/16)
        .word   0xEAC0C6E7, 0xDD24392E, 0xD02D75B3    @ 2^(14/16)
        .word   0xF5257D15, 0x2486CC2C, 0x7B9D0C7B    @ 2^(15/16)

w_pi:
        .word   0x00000000, 16384, 0xC90FDAA2, 0x2168C234, 0xC4C6628C
w_half_pi:
        .word   0x00000000, 16383, 0xC90FDAA2, 0x2168C234, 0xC4C6628C
w_three_quarters_pi:
        .word   0x00000000, 16384, 0x96CBE3F9, 0x990E91A7, 0x9394C9E9
w_quarter_pi:
        .word   0x00000000
@ atan(k/16), k = 16 down to 1 (pi/4 ends w_quarter_pi): the exponent and
@ the mantissa of positive W values.
atan_table:
        .word   16382, 0xC90FDAA2, 0x2168C234, 0xC4C6628C    @ atan(16/16)
        .word   16382, 0xC0CE85B8, 0xAC526640, 0x89DD62C4
        .word   16382, 0xB8053E2B, 0xC2319E73, 0xCB2DA552
        .word   16382, 0xAEAC4C38, 0xB4D8C080, 0x14725E2F
        .word   16382, 0xA4BC7D19, 0x34F70924, 0x19A87F2A
        .word   16382, 0x9A2F80E6, 0x71BDDA20, 0x4226F8E2
        .word   16382, 0x8F005D5E, 0xF7F59F9B, 0x5C835E16
        .word   16382, 0x832BF4A6, 0xD9867E2A, 0x4B6A09CB
        .word   16381, 0xED63382B, 0x0DDA7B45, 0x6FE445ED
        .word   16381, 0xD327761E, 0x611FE5B6, 0x427C95E9
        .word   16381, 0xB7B0CA0F, 0x26F78473, 0x8AA32123
        .word   16381, 0x9B13B9B8, 0x3F5E5E69, 0xC5ABB499
        .word   16380, 0xFADBAFC9, 0x6406EB15, 0x6DC79EF6
        .word   16380, 0xBDCBDA5E, 0x72D81134, 0x7B0B4F88
        .word   16379, 0xFEADD4D5, 0x617B6E32, 0xC897989F
        .word   16378, 0xFFAADDB9, 0x67EF4E36, 0xCB2792DC

        .equ    SIN_TERMS, 10
@ (-1)^k/(2k + 1)!, k = 9 down to 0.
sin_series:
        .word   0x80000000, 16326, 0x97A4DA34, 0x0A0AB926, 0x50F61DBE
        .word   0x00000000, 16334, 0xCA963B81, 0x856A5359, 0x3028CBBC
        .word   0x80000000, 16342, 0xD73F9F39, 0x9DC0F88E, 0xC32B5877
        .word   0x00000000, 16350, 0xB092309D, 0x43684BE5, 0x1C198E92
        .word   0x80000000, 16357, 0xD7322B3F, 0xAA271C7F, 0x3A3F25C2
        .word   0x00000000, 16364, 0xB8EF1D2A, 0xB6399C7D, 0x560E4473
        .word   0x80000000, 16370, 0xD00D00D0, 0x0D00D00D, 0x00D00D01
        .word   0x00000000, 16376, 0x88888888, 0x88888888, 0x88888889
        .word   0x80000000, 16380, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAB
        .word   0x00000000, 16383, 0x80000000, 0x00000000, 0x00000000
        .equ    COS_TERMS, 11
@ (-1)^k/(2k)!, k = 10 down to 0.
cos_series:
        .word   0x00000000, 16321, 0xF2A15D20, 0x1011283D, 0x4E5695FC
        .word   0x80000000, 16330, 0xB413C31D, 0xCBECBBDD, 0x80244351
        .word   0x00000000, 16338, 0xD73F9F39, 0x9DC0F88E, 0xC32B5877
        .word   0x80000000, 16346, 0xC9CBA546, 0x03E4E905, 0xD6F8A2F0
        .word   0x00000000, 16354, 0x8F76C77F, 0xC6C4BDAA, 0x26D4C3D6
        .word   0x80000000, 16361, 0x93F27DBB, 0xC4FAE397, 0x780B69F5
        .word   0x00000000, 16367, 0xD00D00D0, 0x0D00D00D, 0x00D00D01
        .word   0x80000000, 16373, 0xB60B60B6, 0x0B60B60B, 0x60B60B61
        .word   0x00000000, 16378, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAB
        .word   0x80000000, 16382, 0x80000000, 0x00000000, 0x00000000
        .word   0x00000000, 16383, 0x80000000, 0x00000000, 0x00000000
@ The bits of 2/pi after the binary point, 32 a word, enough for every
@ extended exponent.
two_over_pi:
        .word   0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0
        .word   0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561
        .word   0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C
        .word   0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484
        .word   0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4
        .word   0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F
        .word   0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7
        .word   0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B
        .word   0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08
        .word   0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D
        .word   0xA9E39161, 0x5EE61B08, 0x6599855F, 0x14A06840
        .word   0x8DFFD880, 0x4D732731, 0x06061556, 0xCA73A8C9
        .word   0x60E27BC0, 0x8C6B47C4, 0x19C367CD, 0xDCE8092A
        .word   0x8359C476, 0x8B961CA6, 0xDDAF44D1, 0x5719053E
        .word   0xA5FF0705, 0x3F7E33E8, 0x32C2DE4F, 0x98327DBB
        .word   0xC33D26EF, 0x6B1E5EF8, 0x9F3A1F35, 0xCAF27F1D
        .word   0x87F12190, 0x7C7C246A, 0xFA6ED577, 0x2D30433B
        .word   0x15C614B5, 0x9D19C3C2, 0xC4AD414D, 0x2C5D000C
        .word   0x467D862D, 0x71E39AC6, 0x9B006233, 0x7CD2B497
        .word   0xA7B4D555, 0x37F63ED7, 0x1810A3FC, 0x764D2A9D
        .word   0x64ABD770, 0xF87C6357, 0xB07AE715, 0x175649C0
        .word   0xD9D63B38, 0x84A7CB23, 0x24778AD6, 0x23545AB9
        .word   0x1F001B0A, 0xF1DFCE19, 0xFF319F6A, 0x1E666157
        .word   0x9947FBAC, 0xD87F7EB7, 0x652289E8, 0x3260BFE6
        .word   0xCDC4EF09, 0x366CD43F, 0x5DD7DE16, 0xDE3B5892
        .word   0x9BDE2822, 0xD2E88628, 0x4D58E232, 0xCAC616E3
        .word   0x08CB7DE0, 0x50C017A7, 0x1DF35BE0, 0x1834132E
        .word   0x62128301, 0x48835B8E, 0xF57FB0AD, 0xF2E91E43
        .word   0x4A48D367, 0x10D8DDAA, 0x425FAECE, 0x616AA428
        .word   0x0AB499D3, 0xF2A6067F, 0x775C83C2, 0xA3883C61
        .word   0x78738A5A, 0x8CAFBDD7, 0x6F63A62D, 0xCBBFF4EF
        .word   0x818D67C1, 0x2645CA55, 0x36D9CAD2, 0xA8288D61
        .word   0xC277C912, 0x1426049B, 0x4612C459, 0xC444C5C8
        .word   0x91B24DF3, 0x1700AD43, 0xD4E54929, 0x10D5FDFC
        .word   0xBE00CC94, 0x1EEECE70, 0xF53E1380, 0xF1ECC3E7
        .word   0xB328F8C7, 0x9405933E, 0x71C1B309, 0x2EF3450B
        .word   0x9C12887B, 0x20AB9FB5, 0x2EC29247, 0x2F327B6D
        .word   0x550C90A7, 0x721FE76B, 0x96CB314A, 0x1679E279
        .word   0x4189DFF4, 0x9794E884, 0xE6E29731, 0x996BED88
        .word   0x365F5F0E, 0xFDBBB49A, 0x486CA467, 0x42727132
        .word   0x5D8DB815, 0x9F09E5BC, 0x25318D39, 0x74F71C05
        .word   0x30010C0D, 0x68084B58, 0xEE2C90AA, 0x4702E774
        .word   0x24D6BDA6, 0x7DF77248, 0x6EEF169F, 0xA6948EF6
        .word   0x91B45153, 0xD1F20ACF, 0x3398207E, 0x4BF56863
        .word   0xB25F3EDD, 0x035D407F, 0x89852952, 0x55C06437
        .word   0x10D86D32, 0x4832754C, 0x5BD4714E, 0x6E5445C1
        .word   0x090B69F5, 0x2AD56614, 0x9D072750, 0x045DDB3B
        .word   0xB4C576EA, 0x17F9877D, 0x6B49BA27, 0x1D296996
        .word   0xACCCC654, 0x14AD6AE2, 0x9089D988, 0x50722CBE
        .word   0xA4049407, 0x777030F3, 0x27FC00A8, 0x71EA49C2
        .word   0x663DE064, 0x83DD9797, 0x3FA3FD94, 0x438C860D
        .word   0xDE41319D, 0x39928C70, 0xDDE7B717, 0x3BDF082B
        .word   0x3715A080, 0x5C93805A, 0x921110D8, 0xE80FAF80
        .word   0x6C4BFFDB, 0x0F903876, 0x185915A5, 0x62BBCB61
        .word   0xB989C7BD, 0x401004F2, 0xD2277549, 0xF6B6EBBB
        .word   0x22DBAA14, 0x0A2F2689, 0x76836433, 0x3B091A94
        .word   0x0EAA3A51, 0xC2A31DAE, 0xEDAF1226, 0x5C4DC26D
        .word   0x9C7A2D97, 0x56C0833F, 0x03F6F009, 0x8C402B99
        .word   0x316D07B4, 0x3915200C, 0x5BC3D8C4, 0x92F54BAD
        .word   0xC6A5CA4E, 0xCD37A736, 0xA9E69492, 0xAB6842DD
        .word   0xDE6319EF, 0x8C76528B, 0x6837DBFC, 0xABA1AE31
        .word   0x15DFA1AE, 0x00DAFB0C, 0x664D64B7, 0x05ED3065
        .word   0x29BF5657, 0x3AFF47B9, 0xF96AF3BE, 0x75DF9328
        .word   0x3080ABF6, 0x8C6615CB, 0x040622FA, 0x1DE4D9A4
        .word   0xB33D8F1B, 0x5709CD36, 0xE9424EA4, 0xBE13B523
        .word   0x331AAAF0, 0xA8654FA5, 0xC1D20F3F, 0x0BCD785B
        .word   0x76F92304, 0x8B7B7217, 0x8953A6C6, 0xE26E6F00
        .word   0xEBEF584A, 0x9BB7DAC4, 0xBA66AACF, 0xCF761D02
        .word   0xD12DF1B1, 0xC1998C77, 0xADC3DA48, 0x86A05DF7
        .word   0xF480C62F, 0xF0AC9AEC, 0xDDBC5C3F, 0x6DDED01F
        .word   0xC790B6DB, 0x2A3A25A3, 0x9AAF0093, 0x53AD0457
        .word   0xB6B42D29, 0x7E804BA7, 0x07DA0EAA, 0x76A1597B
        .word   0x2A12162D, 0xB7DCFDE5, 0xFAFEDB89, 0xFDBE896C
        .word   0x76E4FCA9, 0x0670803E, 0x156E85FF, 0x87FD073E
        .word   0x28336761, 0x86182AEA, 0xBD4DAFE7, 0xB36E6D8F
        .word   0x3967955B, 0xBF3148D7, 0x8416DF30, 0x432DC735
        .word   0x6125CE70, 0xC9B8CB30, 0xFD6CBFA2, 0x00A4E46C
        .word   0x05A0DD5A, 0x476F21D2, 0x1262845C, 0xB9496170
        .word   0xE0566B01, 0x52993755, 0x50B7D51E, 0xC4F1335F
        .word   0x6E13E430, 0x5DA92E85, 0xC3B21D36, 0x32A1A4B7
        .word   0x08D4B1EA, 0x21F716E4, 0x698F77FF, 0x2780030C
        .word   0x2D408DA0, 0xCD4F99A5, 0x20D3A2B3, 0x0A5D2F42
        .word   0xF9B4CBDA, 0x11D0BE7D, 0xC1DB9BBD, 0x17AB81A2
        .word   0xCA5C6A08, 0x17552E55, 0x0027F014, 0x7F8607E1
        .word   0x640B148D, 0x4196DEBE, 0x872AFDDA, 0xB6256B34
        .word   0x897BFEF3, 0x059EBFB9, 0x4F6A68A8, 0x2A4A5AC4
        .word   0x4FBCF82D, 0x985AD795, 0xC7F48D4D, 0x0DA63A20
        .word   0x5F57A4B1, 0x3F149538, 0x800120CC, 0x86DD71B6
        .word   0xDEC9F560, 0xBF11654D, 0x6B0701AC, 0xB08CD0C0
        .word   0xB2485551, 0x0EFB1EC3, 0x72953B06, 0xA33540C0
        .word   0x7BDC06CC, 0x45E0FA29, 0x4EC8CAD6, 0x41F3E8DE
        .word   0x647CD864, 0x9B31BED9, 0xC397A4D4, 0x5877C5E3
        .word   0x6913DAF0, 0x3C3ABA46, 0x18465F75, 0x55F5BDD2
        .word   0xC6926E5D, 0x2EACED44, 0x0E423E1C, 0x87C461E9
        .word   0xFD29F3D6, 0xE7CA7C22, 0x35916FC5, 0xE0088DD7
        .word   0xFFE26A6E, 0xC6FDB0C1, 0x0893745D, 0x7CB2AD6B
        .word   0x9D6ECD7B, 0x723E6A11, 0xC6A9CFF7, 0xDF7329BA
        .word   0xC9B55100, 0xB70DB2E2, 0x24BA7460, 0x7DE58AD8
        .word   0x742C150D, 0x0C188194, 0x667E1629, 0x01767A9F
        .word   0xBEFDFDEF, 0x4556367E, 0xD913D9EC, 0xB9BA8BFC
        .word   0x97C427A8, 0x31C36EF1, 0x36C59456, 0xA8D8B5A8
        .word   0xB40ECCCF, 0x2D891234, 0x576F8956, 0x2CE3CE99
        .word   0xB920D6AA, 0x5E6B9C2A, 0x3ECC5F11, 0x4A0BFDFB
        .word   0xF4E16D3B, 0x8E2C86E2, 0x84D4E9A9, 0xB4FCD1EE
        .word   0xEFC9352E, 0x61392F44, 0x2138C8D9, 0x1B0AFC81
        .word   0x6A4AFBD8, 0x1C2F84B4, 0x538C994E, 0xCC2254DC
        .word   0x552AD6C6, 0xC096190B, 0xB8701A64, 0x9569605A
        .word   0x26EE523F, 0x0F117F11, 0xB5F4F5CB, 0xFC2DBC34
        .word   0xEEBC34CC, 0x5DE8605E, 0xDD9B8E67, 0xEF3392B8
        .word   0x17C99B58, 0x61BC57E1, 0xC6835110, 0x3ED84871
        .word   0xDDDD1C2D, 0xA118AF46, 0x2C21D7F3, 0x59987AD9
        .word   0xC0549EFA, 0x864FFC06, 0x56AE79E5, 0x36228922
        .word   0xAD38DC93, 0x67AAE855, 0x3826829B, 0xE7CAA40D
        .word   0x51B13399, 0x0ED7A948, 0x0569F0B2, 0x65A7887F
        .word   0x974C8836, 0xD1F9B392, 0x214A827B, 0x21CF98DC
        .word   0x9F405547, 0xDC3A74E1, 0x42EB67DF, 0x9DFE5FD4
        .word   0x5EA4677B, 0x7AACBAA2, 0xF6552388, 0x2B55BA41
        .word   0x086E5986, 0x2A218347, 0x39E6E389, 0xD49EE540
        .word   0xFB49E956, 0xFFCA0F1C, 0x8A59C52B, 0xFA94C5C1
        .word   0xD3CFC50F, 0xAE5ADB86, 0xC5476243, 0x853B8621
        .word   0x94792C87, 0x61107B4C, 0x2A1A2C80, 0x12BF4390
        .word   0x2688893C, 0x78E4C4A8, 0x7BDBE5C2, 0x3AC4EAF4
        .word   0x268A67F7, 0xBF920D2B, 0xA365B193, 0x3D0B7CBD
        .word   0xDC51A463, 0xDD27DDE1, 0x6919949A, 0x9529A828
        .word   0xCE68B4ED, 0x09209F44, 0xCA984E63, 0x8270237C
        .word   0x7E32B90F, 0x8EF5A7E7, 0x561408F1, 0x212A9DB5
        .word   0x4D7E6F51, 0x19A5ABF9, 0xB5D6DF82, 0x61DD9602
        .word   0x36169F3A, 0xC4A1A283, 0x6DED727A, 0x8D39A9B8
        .word   0x825C326B, 0x5B2746ED, 0x34007700, 0xD255F4FC
        .word   0x4D590180, 0x71E0E13F

@ 10^18 and 10^19, the bounds of a 19-digit integer.
decimal_bounds:
        .word   0x0DE0B6B3, 0xA7640000, 0x8AC72304, 0x89E80000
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
