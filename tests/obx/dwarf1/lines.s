/* DWARF 1 by hand for the line-lookup tests, assembled for ARM in both byte
   orders and for i686.  Unit one.c holds f1 (with a nested subroutine that
   is not one of the unit's functions) and f2, and a line table of four
   entries; a padding DIE follows; unit two.c has no statement list.  Every
   address is a local label, so the words hold their values unrelocated. */
	.text
f1:
	.space	16
f2:
	.space	16
g:
	.space	8
text_end:

	.section .debug,"",%progbits
debug_start:
cu1:
	.long	cu1_end - cu1
	.short	0x0011
	.short	0x0012
	.long	pad - debug_start
	.short	0x0038
	.asciz	"one.c"
	.short	0x0111
	.long	f1
	.short	0x0121
	.long	g
	.short	0x0106
	.long	line1 - line_start
	.short	0x0023
	.short	0
cu1_end:
die_f1:
	.long	die_inner - die_f1
	.short	0x0006
	.short	0x0012
	.long	die_f2 - debug_start
	.short	0x0038
	.asciz	"f1"
	.short	0x0111
	.long	f1
	.short	0x0121
	.long	f2
	.short	0x0043
	.short	4
	.byte	1, 2, 3, 4
die_inner:
	.long	die_f2 - die_inner
	.short	0x0014
	.short	0x0038
	.asciz	"inner"
	.short	0x0111
	.long	f1
	.short	0x0121
	.long	f1 + 8
die_f2:
	.long	pad - die_f2
	.short	0x0014
	.short	0x0038
	.asciz	"f2"
	.short	0x0111
	.long	f2
	.short	0x0121
	.long	g
	.short	0x0055
	.short	7
	.short	0x0057
	.long	0, 0
pad:
	.long	5
	.byte	0
cu2:
	.long	die_g - cu2
	.short	0x0011
	.short	0x0038
	.asciz	"two.c"
	.short	0x0111
	.long	g
	.short	0x0121
	.long	text_end
die_g:
	.long	debug_end - die_g
	.short	0x0006
	.short	0x0111
	.long	g
	.short	0x0121
	.long	text_end
	.short	0x0038
	.asciz	"g"
debug_end:

	.section .line,"",%progbits
line_start:
line1:
	.long	line1_end - line1
	.long	f1
	.long	10
	.short	0
	.long	0
	.long	11
	.short	3
	.long	8
	.long	20
	.short	0
	.long	16
	.long	21
	.short	0
	.long	24
line1_end:
