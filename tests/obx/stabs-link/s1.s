/* The first object of the stabs link: its unit header is the one kept.
   inc.h and one.h are included; dead and lc are the symbols that the
   discard test deletes. */
	.include "stab.inc"
	.text
	.globl	main, dead
main:	.space	8
dead:	.space	8
	.data
	.globl	sv, lc
sv:	.long	0
lc:	.long	0

	.section .stabstr,"",%progbits
str0:	.byte	0
s_file:	.asciz	"s1.c"
s_inc:	.asciz	"inc.h"
s_int:	.asciz	"int:t(1,1)=r(1,1);0;1;"
s_ptr:	.asciz	"pt:t(1,2)=*(1,1)"
s_one:	.asciz	"one.h"
s_x:	.asciz	"x:t(2,1)=(0,1)"
s_main:	.asciz	"main:F(0,1)"
s_dead:	.asciz	"dead:F(0,1)"
s_sv:	.asciz	"sv:S(0,1)"
s_lc:	.asciz	"lc:S(0,1)"
str_end:

	.section .stab,"",%progbits
	stab	0, 0x00, 17, str_end - str0
	stab	s_file - str0, 0x64, 0, main
	stab	s_inc - str0, 0x82, 0, 0
	stab	s_int - str0, 0x80, 0, 0
	stab	s_ptr - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	s_one - str0, 0x82, 0, 0
	stab	s_x - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0
	stab	s_main - str0, 0x24, 0, main
	stab	0, 0x44, 3, 0
	stab	0, 0x24, 0, 8
	stab	s_dead - str0, 0x24, 0, dead
	stab	0, 0x44, 7, 0
	stab	0, 0x24, 0, 8
	stab	s_sv - str0, 0x26, 0, sv
	stab	s_lc - str0, 0x28, 0, lc
	stab	0, 0x64, 0, 0
