@ ARM sites of the move-wide, group and thread-local kinds, with in-place
@ addends: far, near1 to near3 and back are placed by the link.
  .syntax unified
  .arch armv7-a
  .arm
  .text
  .globl _start
_start:
  movw r0, #:lower16:far
  movt r0, #:upper16:far
  movw r1, #:lower16:far+0x8000
  movt r1, #:upper16:far+0x8000
  movw r2, #:lower16:(far - .)
  movt r2, #:upper16:(far - .)
  movw r2, #:lower16:(back - . - 16)
  movt r2, #:upper16:(back - . - 16)
  .reloc ., R_ARM_ALU_PC_G0, near1
  sub r3, pc, #8
  .reloc ., R_ARM_ALU_PC_G0_NC, near2
  add r3, pc, #0
  .reloc ., R_ARM_ALU_PC_G1_NC, near2
  add r3, r3, #4
  .reloc ., R_ARM_ALU_PC_G1, near2
  add r3, r3, #0
  .reloc ., R_ARM_ALU_PC_G0_NC, near3
  sub r3, pc, #8
  .reloc ., R_ARM_ALU_PC_G1_NC, near3
  sub r3, r3, #4
  .reloc ., R_ARM_ALU_PC_G2, near3
  add r3, r3, #0
  .reloc ., R_ARM_ALU_PC_G0, back
  add r3, pc, #0
  .reloc ., R_ARM_LDR_PC_G0, near1
  ldr r4, [pc, #-8]
  .reloc ., R_ARM_LDR_PC_G1, near2
  ldr r4, [r3, #4]
  .reloc ., R_ARM_LDR_PC_G2, near3
  ldr r4, [r3, #0]
  .reloc ., R_ARM_LDR_PC_G0, backl
  ldr r4, [pc, #0]
  .reloc ., R_ARM_LDRS_PC_G0, near0
  ldrh r4, [pc, #-8]
  .reloc ., R_ARM_LDRS_PC_G1, near2
  ldrsb r4, [r3, #0]
  .reloc ., R_ARM_LDRS_PC_G2, near3
  ldrd r4, r5, [r3, #4]
  .reloc ., R_ARM_LDRS_PC_G0, back0
  ldrh r4, [pc, #0]
  .word tv(tlsldo)
  .word tv(tpoff)
  .word tv(tlsldo) + 4
