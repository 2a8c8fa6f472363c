@ Two functions with frame entries: _start, reached, whose CIE names no
@ personality, and dropped, not reached, whose CIE names pers.
        .cfi_sections .eh_frame
        .section .text.kept,"ax",%progbits
        .globl _start
_start:
        .cfi_startproc
        bx lr
        .cfi_endproc

        .section .text.dropped,"ax",%progbits
dropped:
        .cfi_startproc
        .cfi_personality 0, pers
        bx lr
        .cfi_endproc

        .section .text.pers,"ax",%progbits
        .globl pers
pers:
        bx lr
