@ Defines what is only referenced weakly: not pulled.
        .text
        .globl  weakref
weakref: bx     lr
