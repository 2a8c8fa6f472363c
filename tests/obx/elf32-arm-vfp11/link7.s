@ The same code built for ARMv7, where the fix is not needed.
  .syntax unified
  .arm
  .arch armv7-a
  .fpu vfpv3
  .text
  .globl _start
_start:
  vmla.f32 s0, s1, s2
  vldr s2, [r0]
  vdiv.f32 s4, s5, s6
  vmov r0, r1, s2, s3
  vldmia r0, {s5-s6}
  bx lr
