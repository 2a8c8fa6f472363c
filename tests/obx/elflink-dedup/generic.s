# An inline function of another machine in a COMDAT group, with no
# relocations, so that the generic ELF vectors can link it.
        .section .text.twice,"axG",@progbits,twice,comdat
        .weak twice
        .type twice,@function
twice:
        leal (%eax,%eax), %eax
        ret
