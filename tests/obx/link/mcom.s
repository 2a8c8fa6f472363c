@ Holds a referenced name only as a common; also defines an unused name.
        .comm   only_common, 8, 4
        .text
        .globl  unused
unused: bx      lr
