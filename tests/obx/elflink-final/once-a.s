@ The kept copy of a link-once data section, with its local symbol.
        .section .zyx.linkonce.d.val,"aw",%progbits
val:    .word   0x11223344
        .text
        .globl _start
_start: .word   val
