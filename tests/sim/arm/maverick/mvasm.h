/* The Maverick unit's instructions in their generic coprocessor forms, for
   C programs (the assembler has no Maverick mnemonics).  Register numbers
   and op2 are literal digits. */
#ifndef MVASM_H
#define MVASM_H

#define MV_STR(x) #x
#define MV_MCR(cp, op2, crn, crm, value)                                                   \
  __asm__ volatile("mcr p" MV_STR(cp) ", #0, %0, c" MV_STR(crn) ", c" MV_STR(crm)         \
                   ", #" MV_STR(op2) : : "r"(value))
#define MV_MRC(cp, op2, crn, crm, out)                                                     \
  __asm__ volatile("mrc p" MV_STR(cp) ", #0, %0, c" MV_STR(crn) ", c" MV_STR(crm)         \
                   ", #" MV_STR(op2) : "=r"(out))
#define MV_CDP(cp, opcode, crd, crn, crm, op2)                                             \
  __asm__ volatile("cdp p" MV_STR(cp) ", #" MV_STR(opcode) ", c" MV_STR(crd) ", c"        \
                   MV_STR(crn) ", c" MV_STR(crm) ", #" MV_STR(op2))
/* Two-word loads and stores of a 64-bit object. */
#define MV_LOAD64(cp, crd, address)                                                        \
  __asm__ volatile("ldcl p" MV_STR(cp) ", c" MV_STR(crd) ", [%0]" : : "r"(address) : "memory")
#define MV_STORE64(cp, crd, address)                                                       \
  __asm__ volatile("stcl p" MV_STR(cp) ", c" MV_STR(crd) ", [%0]" : : "r"(address) : "memory")

#endif
