@ The thread-local variable of the immediate-kind fixtures, in a 16-byte
@ aligned .tdata so that the thread-pointer offset shows its rounding.
  .section .tdata,"awT",%progbits
  .p2align 4
  .word 1
  .globl tv
tv:
  .word 2
