	.globl mc_sym
	.text
mc_sym:
	mov r0, #1
	bx lr
