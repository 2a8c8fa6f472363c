@ An input that defines the first veneer's return name itself.
  .syntax unified
  .arm
  .fpu vfpv2
  .text
  .globl _start
_start:
  vmla.f32 s0, s1, s2
  vldr s2, [r0]
  .globl __vfp11_veneer_0_r
__vfp11_veneer_0_r:
  bx lr
