@ A link-once data section: linked twice, one copy is kept.
        .section .zyx.linkonce.d.once, "aw"
        .word   5
        .data
        .byte   6
