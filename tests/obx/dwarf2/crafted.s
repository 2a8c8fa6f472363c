@ Hand-made DWARF 2 for the reader's edge cases, linked at 0x8000:
@ - "outer" has two ranges and holds "inl", inlined with two ranges of its
@   own, the second of which is the smallest range around 0x8020;
@ - "looper" holds an inlined call whose abstract origin names itself
@   through DW_AT_specification;
@ - outer's declaration line is read through a chain of DW_FORM_indirect;
@ - the line program's set-address opcode has a two-byte LEB128 length;
@ - code before the first row and after the last one.
	.text
	.globl	_start
_start:
	.rept	16
	nop
	.endr

	.section .debug_abbrev,"",%progbits
	.uleb128 1, 0x11
	.byte	1
	.uleb128 0x03, 0x08, 0x10, 0x06, 0x11, 0x01, 0x12, 0x01, 0x1b, 0x08, 0, 0
	.uleb128 2, 0x2e
	.byte	1
	.uleb128 0x03, 0x08, 0x55, 0x06, 0x3b, 0x16, 0, 0
	.uleb128 3, 0x1d
	.byte	0
	.uleb128 0x31, 0x13, 0x55, 0x06, 0x59, 0x0b, 0, 0
	.uleb128 4, 0x2e
	.byte	0
	.uleb128 0x47, 0x13, 0, 0
	.uleb128 6, 0x2e
	.byte	0
	.uleb128 0x03, 0x08, 0, 0
	.uleb128 7, 0x2e
	.byte	1
	.uleb128 0x03, 0x08, 0x11, 0x01, 0x12, 0x01, 0, 0
	.uleb128 8, 0x1d
	.byte	0
	.uleb128 0x31, 0x13, 0x11, 0x01, 0x12, 0x01, 0x59, 0x0b, 0, 0
	.byte	0

	.section .debug_info,"",%progbits
cu_start:
	.long	cu_end - cu_header
cu_header:
	.short	2
	.long	0
	.byte	4
	.uleb128 1
	.asciz	"crafted.c"
	.long	0
	.long	0x8000
	.long	0x8040
	.asciz	"/crafted"
	.uleb128 2
	.asciz	"outer"
	.long	ranges_outer - ranges_start
	.uleb128 0x16, 0x0b
	.byte	5
	.uleb128 3
	.long	die_inl - cu_start
	.long	ranges_inl - ranges_start
	.byte	9
	.byte	0
die_inl:
	.uleb128 6
	.asciz	"inl"
	.uleb128 7
	.asciz	"looper"
	.long	0x8030
	.long	0x8040
	.uleb128 8
	.long	die_self - cu_start
	.long	0x8030
	.long	0x8034
	.byte	11
	.byte	0
die_self:
	.uleb128 4
	.long	die_self - cu_start
	.byte	0
cu_end:

	.section .debug_ranges,"",%progbits
ranges_start:
ranges_outer:
	.long	0, 0x10, 0x20, 0x28, 0, 0
ranges_inl:
	.long	0xffffffff, 0x8000, 0, 0x10, 0x20, 0x22, 0, 0

	.section .debug_line,"",%progbits
	.long	line_end - line_header
line_header:
	.short	2
	.long	program - header_rest
header_rest:
	.byte	1, 1, -5, 14, 10
	.byte	0, 1, 1, 1, 1, 0, 0, 0, 1
	.byte	0
	.asciz	"crafted.c"
	.uleb128 0, 0, 0
	.byte	0
program:
	.byte	0, 0x85, 0x00, 2
	.long	0x8004
	.byte	3
	.sleb128 2
	.byte	1
	.byte	2
	.uleb128 0x10
	.byte	3
	.sleb128 1
	.byte	1
	.byte	2
	.uleb128 0x10
	.byte	3
	.sleb128 2
	.byte	1
	.byte	2
	.uleb128 0x0c
	.byte	3
	.sleb128 2
	.byte	1
	.byte	2
	.uleb128 0x08
	.byte	0, 1, 1
line_end:
