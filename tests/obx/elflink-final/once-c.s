@ A second copy of the link-once section, discarded, its local symbol
@ referred to from exception frames and from debugging data only.  The
@ frames come first: a redirection stays for the input's later sections.
        .section .zyx.linkonce.d.val,"aw",%progbits
val:    .word   0x11223344
        .section .eh_frame,"a",%progbits
        .word   val
        .section .debug_info,"",%progbits
        .word   val
