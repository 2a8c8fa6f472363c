@ Thumb-2 sites: move-wide pairs, a conditional wide branch, ADR and
@ ADDW/SUBW, and a literal load, each at a word boundary.
  .syntax unified
  .arch armv7-a
  .thumb
  .text
  .globl _start
  .type _start, %function
_start:
  movw r0, #:lower16:far
  movt r0, #:upper16:far
  movw r1, #:lower16:far+0x8000
  movt r1, #:upper16:far+0x8000
  movw r2, #:lower16:(far - .)
  movt r2, #:upper16:(far - .)
  beq.w fwd
  bne.w back
  adr.w r0, nearf
  adr.w r1, nearb
  .reloc ., R_ARM_THM_ALU_PREL_11_0, nearf
  addw r2, pc, #0
  .reloc ., R_ARM_THM_ALU_PREL_11_0, nearf
  subw r2, pc, #4
  ldr.w r3, nearf
  ldr.w r4, nearb
