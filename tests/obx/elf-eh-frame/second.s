// A function of a second input whose CIE equals the first input's.
.cfi_sections .eh_frame
.section .text.c,"ax",%progbits
.globl fc
fc:
 .cfi_startproc
 .cfi_personality 0, pers
 .cfi_lsda 0, lsda_c
 push {lr}
 .cfi_def_cfa_offset 4
 pop {pc}
 .cfi_endproc
.section .rodata,"a",%progbits
lsda_c:
 .long 0
