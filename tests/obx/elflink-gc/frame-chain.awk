# One part of a chain of functions, each in its own section, that refer to
# the next only through their frame entries (an LSDA pointer naming the
# next function): g<first> to g<first+count-1>; the last part also defines
# g<first+count> and an unreferenced section.  Variables: first, count, last.
BEGIN {
  printf ".cfi_sections .eh_frame\n"
  for (i = first; i < first + count; i++)
    printf ".section .text.g%d,\"ax\",%%progbits\n.globl g%d\ng%d:\n  .cfi_startproc\n  .cfi_lsda 0, g%d\n  bx lr\n  .cfi_endproc\n", i, i, i, i + 1
  if (last) {
    printf ".section .text.g%d,\"ax\",%%progbits\n.globl g%d\ng%d:\n  .cfi_startproc\n  bx lr\n  .cfi_endproc\n", first + count, first + count, first + count
    printf ".section .text.orphan,\"ax\",%%progbits\n.globl orphan\norphan:\n  .cfi_startproc\n  bx lr\n  .cfi_endproc\n"
  }
}
