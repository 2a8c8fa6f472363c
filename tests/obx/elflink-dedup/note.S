// One note in a note section of its own, its descriptor made by the build.
        .section .note.zyx.tag,"a",%note
        .p2align 2
        .word 4
        .word DESCSZ
        .word 1
        .asciz "ZYX"
        .word VALUE
#if DESCSZ > 4
        .word VALUE
#endif
