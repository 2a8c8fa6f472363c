/* Stabs by hand for COFF line lookup: file s.c holds _main (lines 4 and 5)
   and _helper (line 9).  The .text section is at 0 in an object, so the
   addresses are plain numbers and the stabs carry no relocations. */
	.text
	.globl	_main
_main:
	.fill	16, 1, 0x90
_helper:
	.fill	16, 1, 0x90

	.section .stabstr,"dr"
str0:
	.byte	0
s_file:
	.asciz	"s.c"
s_main:
	.asciz	"main:F(0,1)"
s_helper:
	.asciz	"helper:f(0,1)"
str_end:

	.section .stab,"dr"
	.macro	stab strx, type, desc, value
	.long	\strx
	.byte	\type, 0
	.short	\desc
	.long	\value
	.endm
	stab	0, 0x00, 6, str_end - str0
	stab	s_file - str0, 0x64, 0, 0
	stab	s_main - str0, 0x24, 0, 0
	stab	0, 0x44, 4, 0
	stab	0, 0x44, 5, 8
	stab	s_helper - str0, 0x24, 0, 16
	stab	0, 0x44, 9, 0
