// Damaged frame sections, one per CASE, each after one good CIE:
// 1 an all-ones length, 2 a length past the section, 3 a length below 4,
// 4 a zero length before the end, 5 an FDE whose CIE pointer reaches past
// the section start, 6 an unknown augmentation letter, 7 a code alignment
// above 32 bits, 8 an instruction that cannot be walked, 9 an augmentation
// string running to the entry's end, 10 a set-location in a CIE, 11 an FDE
// pointer encoding of no width, 12 an FDE too short for the eight-byte LSDA
// pointer its "L" CIE gives it.
.section .text.x,"ax",%progbits
.globl fx
fx:
 bx lr
.section .eh_frame,"a",%progbits
cie:
 .long cie_end - cie_id
cie_id:
 .long 0
 .byte 1
.if CASE == 6
 .asciz "zQ"
.elseif CASE == 9
 .ascii "zRzRzRz"
.elseif CASE == 11
 .asciz "zR"
.elseif CASE == 12
 .asciz "L"
.else
 .asciz ""
.endif
.if CASE == 7
 .byte 0x80, 0x80, 0x80, 0x80, 0x10
.elseif CASE != 9
 .byte 1
.endif
.if CASE != 9
 .byte 0x7c, 14
.endif
.if CASE == 6
 .byte 0
.elseif CASE == 11
 .byte 1, 0x07
.elseif CASE == 12
 .byte 0x14
.endif
.if CASE == 8
 .byte 0x30
.elseif CASE == 10
 .byte 0x01, 0, 0, 0, 0
.elseif CASE == 12
 .byte 0x0c, 13, 0, 0, 0
.elseif CASE != 9
 .byte 0x0c, 13, 0
.endif
cie_end:
.if CASE == 1
 .long 0xffffffff
 .long 0
.elseif CASE == 2
 .long 0x100
 .long 0
.elseif CASE == 3
 .long 2
 .long 0
.elseif CASE == 4
 .long 0
 .long 0
.elseif CASE == 5
fde:
 .long 12
fde_id:
 .long 0x40
 .long fx
 .long 4
.else
fde:
 .long 12
fde_id:
 .long fde_id - cie
 .long fx
 .long 4
.endif
