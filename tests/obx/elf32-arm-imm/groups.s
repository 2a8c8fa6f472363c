@ Loads through pc-relative group sequences: ADD/SUB groups 0 and 1, then
@ the load's own offset, from a word and a halfword 0x12000 bytes past the
@ code.  The addends (-8, -4, 0) give every instruction of a sequence the
@ same offset from the pc its first instruction reads.
  .syntax unified
  .arm
  .text
  .globl pc_word
pc_word:
  .reloc ., R_ARM_ALU_PC_G0_NC, far_word
  sub r0, pc, #8
  .reloc ., R_ARM_ALU_PC_G1_NC, far_word
  sub r0, r0, #4
  .reloc ., R_ARM_LDR_PC_G2, far_word
  ldr r0, [r0]
  bx lr
  .globl pc_half
pc_half:
  .reloc ., R_ARM_ALU_PC_G0_NC, far_half
  sub r0, pc, #8
  .reloc ., R_ARM_ALU_PC_G1_NC, far_half
  sub r0, r0, #4
  .reloc ., R_ARM_LDRS_PC_G2, far_half
  ldrh r0, [r0]
  bx lr

  .data
  .space 0x12000
  .globl far_word, far_half
far_word:
  .word 40
far_half:
  .short 2
