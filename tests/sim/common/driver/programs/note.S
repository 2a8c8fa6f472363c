@ The architecture note that names the processor model a program is for:
@ one note, name "arch: ", the architecture string as its descriptor.
        .section .note.zyx.arm.ident, "", %note
        .balign 4
        .word   8                       @ name size
        .word   2f - 1f                 @ descriptor size
        .word   1                       @ type
        .asciz  "arch: "
        .balign 4
1:      .asciz  NOTE_ARCH
2:      .balign 4
