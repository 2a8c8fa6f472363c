/* The third object: outer.h holding inner.h again, renumbered; both are
   repeats, the nested one judged on its own. */
	.include "stab.inc"
	.section .stabstr,"",%progbits
str0:	.byte	0
s_file:	.asciz	"s3.c"
s_outer: .asciz	"outer.h"
s_o:	.asciz	"o:t(7,1)=(0,1)"
s_inner: .asciz	"inner.h"
s_i:	.asciz	"i:t(8,1)=(0,1)"
str_end:

	.section .stab,"",%progbits
	stab	0, 0x00, 8, str_end - str0
	stab	s_file - str0, 0x64, 0, 0
	stab	s_outer - str0, 0x82, 0, 0
	stab	s_o - str0, 0x80, 0, 0
	stab	s_inner - str0, 0x82, 0, 0
	stab	s_i - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	0, 0xa2, 0, 0
	stab	0, 0x64, 0, 0
