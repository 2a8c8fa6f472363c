@ A shared library with a hidden versioned definition (foo@V1) and a
@ visible default one (bar@@V1).
        .text
        .globl foo_v1
        .type foo_v1, %function
foo_v1: bx      lr
        .symver foo_v1, foo@V1
        .globl bar
        .type bar, %function
bar:    bx      lr
