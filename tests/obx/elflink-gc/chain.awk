# One part of a chain of functions, each in its own section and referring
# to the next: f<first> to f<first+count-1>; the last part also defines
# f<first+count> and an unreferenced section.  Variables: first, count, last.
BEGIN {
  for (i = first; i < first + count; i++) {
    printf ".section .text.f%d,\"ax\",%%progbits\n.globl f%d\nf%d:\n  .word f%d\n", i, i, i, i + 1
  }
  if (last) {
    printf ".section .text.f%d,\"ax\",%%progbits\n.globl f%d\nf%d:\n  .word 0\n", first + count, first + count, first + count
    printf ".section .text.orphan,\"ax\",%%progbits\n.globl orphan\norphan:\n  .word 0\n"
  }
}
