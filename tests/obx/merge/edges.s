/* Mergeable sections for the hand-worked merge cases, one or two per case;
   the test groups them by giving them output sections. */
	.macro	strings name, align, entsize=1
	.section \name,"aMS",%progbits,\entsize
	.p2align \align
	.endm
	.macro	consts name, align, entsize
	.section \name,"aM",%progbits,\entsize
	.p2align \align
	.endm

	strings	.rodata.foo, 0
	.asciz	"foo"
	strings	.rodata.barfoo, 0
	.asciz	"barfoo"

	/* abc at offset 3 asks for alignment 1; the other copy for 4. */
	strings	.rodata.q, 2
	.asciz	"q"
	.byte	0
	.asciz	"abc"
	strings	.rodata.abc4, 2
	.asciz	"abc"

	/* At alignment 2 bc cannot start inside abc. */
	strings	.rodata.pair2, 1
	.asciz	"abc"
	.asciz	"bc"

	consts	.rodata.cst4a, 2, 4
	.long	1, 2, 3
	consts	.rodata.cst4b, 2, 4
	.long	2, 1
	consts	.rodata.cst8a, 3, 8
	.quad	5, 6
	consts	.rodata.cst8b, 3, 8
	.quad	6, 7

	/* Sizes that are not a multiple of the entry size. */
	consts	.rodata.cutconst, 2, 4
	.long	9
	.short	9
	strings	.rodata.cutwide, 1, 2
	.short	0x61, 0x62
	.byte	0x63
