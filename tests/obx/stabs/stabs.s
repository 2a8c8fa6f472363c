/* Stabs by hand for the line-lookup tests.  File a.c, named by a directory
   entry and a file entry, holds main and helper, whose lines are relative
   to them; inc.h is included inside helper; an empty file entry ends a.c;
   /abs/b.c has no functions, so its lines are absolute.  Addresses are
   symbol references that the link relocates. */
	.text
	.globl	_start
_start:
	.space	16
helper:
	.space	16
plain:
	.space	8

	.section .stabstr,"",%progbits
str0:
	.byte	0
s_dir:
	.asciz	"/src/"
s_file:
	.asciz	"a.c"
s_main:
	.asciz	"main:F(0,1)"
s_helper:
	.asciz	"helper:f(0,1)"
s_inc:
	.asciz	"inc.h"
s_abs:
	.asciz	"/abs/b.c"
str_end:

	.section .stab,"",%progbits
	.macro	stab strx, type, desc, value
	.long	\strx
	.byte	\type, 0
	.short	\desc
	.long	\value
	.endm
	stab	0, 0x00, 14, str_end - str0
	stab	s_dir - str0, 0x64, 0, _start
	stab	s_file - str0, 0x64, 0, _start
	stab	s_main - str0, 0x24, 0, _start
	stab	0, 0x44, 5, 0
	stab	0, 0x44, 6, 8
	stab	s_helper - str0, 0x24, 0, helper
	stab	0, 0x44, 10, 0
	stab	s_inc - str0, 0x84, 0, helper + 8
	stab	0, 0x44, 3, 8
	stab	0, 0x64, 0, plain
	stab	s_abs - str0, 0x64, 0, plain
	stab	0, 0x44, 20, plain
	stab	0, 0x44, 21, plain + 4
