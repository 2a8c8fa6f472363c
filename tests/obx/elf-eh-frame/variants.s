// Hand-made frame sections, one per CASE: 1 an empty augmentation with an
// absolute FDE pointer and trailing nops; 2 a text-relative FDE encoding;
// 3 a "zR" CIE whose augmentation data length takes two bytes.
.section .text.v,"ax",%progbits
.globl fv
fv:
 bx lr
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
.else
 .asciz "zR"
 .byte 1, 0x7c, 14
 .byte 0x80, 0x01, 0x00
 .fill 127, 1, 0
.endif
 .byte 0x0c, 13, 0
cie_end:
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
