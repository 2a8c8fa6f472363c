@ Group sites whose values do not fit: the link must refuse each one.
  .syntax unified
  .arch armv7-a
  .arm
  .text
  .globl _start
_start:
  .reloc ., R_ARM_ALU_PC_G0, split
  add r0, pc, #0
  .reloc ., R_ARM_ALU_PC_G1, split3
  add r0, r0, #0
  .reloc ., R_ARM_LDR_PC_G0, split
  ldr r1, [pc, #0]
  .reloc ., R_ARM_LDR_PC_G1, split3
  ldr r1, [r0, #0]
  .reloc ., R_ARM_LDRS_PC_G0, split
  ldrh r2, [pc, #0]
  .reloc ., R_ARM_LDRS_PC_G1, split3
  ldrh r2, [r0, #0]
