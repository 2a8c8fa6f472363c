@ COMDAT groups whose members carry no relocations, beside a plain
@ section and a group of two members.
	.text
	.globl	plain
plain:	bx	lr

	.section .text.one,"axG",%progbits,one,comdat
	.globl	one
one:	mov	r0, #1
	bx	lr

	.section .text.two,"axG",%progbits,two,comdat
	.globl	two
two:	mov	r0, #2
	bx	lr
	.section .rodata.two,"aG",%progbits,two,comdat
	.word	0x2222

	.section .data.shared,"awG",%progbits,shared,comdat
	.globl	shared
shared:	.word	7
