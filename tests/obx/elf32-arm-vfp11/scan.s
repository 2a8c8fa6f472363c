@ VFP11 hazard cases, one section each; the scan tests know where each
@ section's hazards are in scalar and vector mode.
  .syntax unified
  .arm
  .fpu vfpv2

  .section .text.direct,"ax",%progbits
  vmla.f32 s0, s1, s2
  vldr s2, [r0]
  bx lr

  .section .text.other,"ax",%progbits
  vmla.f32 s0, s1, s2
  vldr s3, [r0]
  bx lr

  .section .text.rescan,"ax",%progbits
  vmla.f32 s0, s1, s2
  vmul.f32 s4, s5, s6
  vldr s5, [r0]
  bx lr

  .section .text.window,"ax",%progbits
  vdiv.f32 s4, s5, s6
  vmov r0, r1, s2, s3
  vldmia r0, {s5-s6}
  bx lr

  .section .text.double,"ax",%progbits
  vmla.f64 d1, d2, d3
  vmov d3, r0, r1
  vmov s0, r2
  bx lr

  .section .text.data,"ax",%progbits
  bx lr
  .word 0xee000a81
  .word 0xed901a00
  vmla.f32 s0, s1, s2
  add r0, r0, r0
  vmov s1, r3
  bx lr
