@ Words that refer to symbols of another file: a call, a branch, an absolute
@ word, an unwinding-table offset, and place-relative words to a global in
@ another section and to an undefined symbol.
        .text
        .globl refs_start
refs_start:
        bl x
        b x
        .word x
        .word f(prel31)
        .word y - .
        .word z - .
        .data
        .globl y
        .word 0
y:      .word 1
