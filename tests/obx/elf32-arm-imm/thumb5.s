@ ARMv5TE Thumb branches to another section's code.
  .syntax unified
  .thumb
  .text
  .globl _start
  .type _start, %function
_start:
  b fwd
  beq near8
  bne back8
  b back
