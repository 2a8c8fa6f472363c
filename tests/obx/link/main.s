@ The object that starts the scan: a strong reference that chains through
@ the archive, a weak reference, a reference a member holds only as a common.
        .text
        .globl  _start
_start:
        bl      first
        .weak   weakref
        .word   weakref
        .word   only_common
