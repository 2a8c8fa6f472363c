// Hand-made frame sections, one per CASE: 1 an empty augmentation with an
// absolute FDE pointer and trailing nops; 2 a text-relative FDE encoding;
// 3 a "zR" CIE whose augmentation data length takes two bytes; 4 a "zLR" CIE
// shared by FDEs with an LSDA pointer (fv, fx) and a last one without (fc),
// whose augmentation data is empty.
.section .text.v,"ax",%progbits
.globl fv
fv:
 bx lr
.if CASE == 4
.globl fc
fc:
 bx lr
.globl fx
fx:
 bx lr
.section .rodata,"a",%progbits
lsda_v:
 .long 0
.endif
.section .eh_frame,"a",%progbits
cie:
 .long cie_end - cie_id
cie_id:
 .long 0
 .byte 1
.if CASE == 1
 .asciz ""
 .byte 1, 0x7c, 14
.elseif CASE == 2
 .asciz "zR"
 .byte 1, 0x7c, 14
 .byte 1, 0x23
.elseif CASE == 4
 .asciz "zLR"
 .byte 1, 0x7c, 14
 .byte 2, 0x00, 0x00
 .byte 0, 0
.else
 .asciz "zR"
 .byte 1, 0x7c, 14
 .byte 0x80, 0x01, 0x00
 .fill 127, 1, 0
.endif
 .byte 0x0c, 13, 0
cie_end:
.if CASE == 4
.irp f, fv, fx, fc
fde_\f:
 .long fde_\f\()_end - fde_\f\()_id
fde_\f\()_id:
 .long fde_\f\()_id - cie
 .long \f
 .long 2
.ifc \f, fc
 .byte 0
.else
 .byte 4
 .long lsda_v
.endif
 .byte 0, 0, 0
fde_\f\()_end:
.endr
.else
fde:
 .long fde_end - fde_id
fde_id:
 .long fde_id - cie
 .long fv
 .long 4
.if CASE != 1
 .byte 0
.endif
 .byte 0, 0, 0, 0
fde_end:
.endif
