@ The same word reached through the static-base groups, with no base: the
@ groups build its absolute address.
  .syntax unified
  .arm
  .text
  .globl sb_word
sb_word:
  mov r0, #0
  .reloc ., R_ARM_ALU_SB_G0_NC, far_word
  add r0, r0, #0
  .reloc ., R_ARM_ALU_SB_G1_NC, far_word
  add r0, r0, #0
  .reloc ., R_ARM_LDR_SB_G2, far_word
  ldr r0, [r0, #0]
  bx lr
