@ Code and data of a small shared library, with one CASE each of the
@ sections that decide dynamic entries and stack flags.
        .syntax unified
        .text
        .globl  fa, fb, fc, fd, init_fn, fini_fn
        .type   fa, %function
fa:     bx      lr
        .type   fb, %function
fb:     bx      lr
        .type   fc, %function
fc:     bx      lr
        .type   fd, %function
fd:     bx      lr
        .type   init_fn, %function
init_fn: bx     lr
        .type   fini_fn, %function
fini_fn: bx     lr
        .data
        .globl  var1, var2
        .type   var1, %object
var1:   .word   1
        .type   var2, %object
var2:   .word   2
.if CASE == 1
        @ A stack note asking for an executable stack.
        .section .note.ZYX-stack,"x",%progbits
.endif
.if CASE == 2
        @ A stack note asking for a stack without execute permission.
        .section .note.ZYX-stack,"",%progbits
.endif
.if CASE == 3
        .section .preinit_array,"aw",%preinit_array
        .word   fa
.endif
.if CASE == 4
        .section .init_array,"aw",%init_array
        .word   fa
        .section .fini_array,"aw",%fini_array
        .word   fb
.endif
.if CASE == 5
        .section .rodata.str1.1,"aMS",%progbits,1
        .asciz  "hello"
        .asciz  "lo"
.endif
.if CASE == 6
        @ Versioned definitions: f@V1 hidden, f@@V2 the default.
        .text
        .globl  old_f, new_f
        .type   old_f, %function
old_f:  bx      lr
        .type   new_f, %function
new_f:  bx      lr
        .symver old_f, f@V1
        .symver new_f, f@@V2
        @ And a reference to a symbol no input defines.
        .data
        .word   ext_data
.endif
