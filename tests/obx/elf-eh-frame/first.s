// Two functions that keep their frames and one whose section the tests
// treat as discarded; all share one CIE with a global personality.
.cfi_sections .eh_frame
.section .text.a,"ax",%progbits
.globl fa
fa:
 .cfi_startproc
 .cfi_personality 0, pers
 .cfi_lsda 0, lsda_a
 push {lr}
 .cfi_def_cfa_offset 4
 pop {pc}
 .cfi_endproc
.section .text.drop,"ax",%progbits
.globl fdrop
fdrop:
 .cfi_startproc
 .cfi_personality 0, pers
 .cfi_lsda 0, lsda_a
 bx lr
 .cfi_endproc
.section .text.b,"ax",%progbits
.globl fb
fb:
 .cfi_startproc
 .cfi_personality 0, pers
 .cfi_lsda 0, lsda_a
 push {r4, lr}
 .cfi_def_cfa_offset 8
 pop {r4, pc}
 .cfi_endproc
.section .rodata,"a",%progbits
lsda_a:
 .long 0
