@ A comdat group, a section in link order, a processor-specific flag and a
@ merged string section, for the copying of section data.
	.syntax unified
	.section .text.keep,"axG",%progbits,keep,comdat
	.globl keep
	.type keep,%function
keep:
	mov pc, lr
	.section .text.pure,"axy",%progbits
pure:
	mov pc, lr
	.section .order,"ao",%progbits,.text.pure
	.word 1
	.section .rodata.str,"aMS",%progbits,1
	.asciz "merged"
	.text
	.globl _start
_start:
	mov pc, lr
