/* Damaged string indices, one stab section each: an include entry whose
   string starts past the string section, an include entry whose string
   runs to the section's end without a NUL, and a file entry past it. */
	.include "stab.inc"
	.section .stabstr,"",%progbits
str0:	.byte	0
s_inc:	.asciz	"inc.h"
s_cut:	.ascii	"cut"
str_end:

	.section .stab,"",%progbits
	stab	0, 0x00, 3, str_end - str0
	stab	s_inc - str0, 0x82, 0, 0
	stab	0x1000, 0x80, 0, 0
	stab	0, 0xa2, 0, 0

	.section .stab.1,"",%progbits
	stab	0, 0x00, 3, str_end - str0
	stab	s_inc - str0, 0x82, 0, 0
	stab	s_cut - str0, 0x80, 0, 0
	stab	0, 0xa2, 0, 0

	.section .stab.2,"",%progbits
	stab	0, 0x00, 1, str_end - str0
	stab	str_end - str0, 0x64, 0, 0
