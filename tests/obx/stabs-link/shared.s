/* An include whose entries share one string: its characters outnumber the
   string section's bytes.  .stab and .stab.1 hold the same include. */
	.include "stab.inc"
	.section .stabstr,"",%progbits
str0:	.byte	0
s_inc:	.asciz	"inc.h"
s_v:	.asciz	"v:t(1,1)"
str_end:

	.irp	name, .stab, .stab.1
	.section \name,"",%progbits
	stab	0, 0x00, 8, str_end - str0
	stab	s_inc - str0, 0x82, 0, 0
	.rept	5
	stab	s_v - str0, 0x80, 0, 0
	.endr
	stab	0, 0xa2, 0, 0
	.endr
