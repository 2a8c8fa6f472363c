@ A second copy of the link-once section, discarded, its local symbol
@ referred to from code.
        .section .zyx.linkonce.d.val,"aw",%progbits
val:    .word   0x11223344
        .text
        .globl use_b
use_b:  .word   val
