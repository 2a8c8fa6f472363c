/* The second object: inc.h again with other type numbers (a repeat),
   one.h with other contents (not a repeat), and outer.h holding inner.h. */
	.include "stab.inc"
	.text
	.globl	f2
f2:	.space	8

	.section .stabstr,"",%progbits
str0:	.byte	0
s_file:	.asciz	"s2.c"
s_inc:	.asciz	"inc.h"
s_int:	.asciz	"int:t(3,1)=r(3,1);0;1;"
s_ptr:	.asciz	"pt:t(3,2)=*(3,1)"
s_one:	.asciz	"one.h"
s_x:	.asciz	"x:t(4,1)=(0,2)"
s_outer: .asciz	"outer.h"
s_o:	.asciz	"o:t(5,1)=(0,1)"
s_inner: .asciz	"inner.h"
s_i:	.asciz	"i:t(6,1)=(0,1)"
s_f2:	.asciz	"f2:F(0,1)"
str_end:

	.section .stab,"",%progbits
	stab	0, 0x00, 18, str_end - str0
	stab	s_file - str0, 0x64, 0, f2
	stab	s_inc - str0, 0x82, 0, 0
	stab	s_int - str0, 0x80, 0, 0
	stab	s_ptr - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	s_one - str0, 0x82, 0, 0
	stab	s_x - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	s_outer - str0, 0x82, 0, 0
	stab	s_o - str0, 0x80, 0, 0
	stab	s_inner - str0, 0x82, 0, 0
	stab	s_i - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	0, 0xa2, 0, 0
	stab	s_f2 - str0, 0x24, 0, f2
	stab	0, 0x44, 2, 0
	stab	0, 0x24, 0, 8
	stab	0, 0x64, 0, 0
