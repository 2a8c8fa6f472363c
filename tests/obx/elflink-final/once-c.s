@ A second copy of the link-once section, discarded, its local symbol
@ referred to from debugging data only.
        .section .zyx.linkonce.d.val,"aw",%progbits
val:    .word   0x11223344
        .section .debug_info,"",%progbits
        .word   val
