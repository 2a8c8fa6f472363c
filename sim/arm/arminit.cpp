// Processor state: the decode tables, creation, reset and model selection.
#include <bit>

#include "armemu.h"

namespace armsim {

// Builds the processor state that the interpreter runs on and fills the lookup tables the decoders
// index. The two arrays without initialisers hold zeros until Vems_EmulateInit runs, so it must
// come before any instruction that uses them. Creating a state ends in a reset, and selecting a
// model then adjusts that state in place without resetting it again.
ARMword Vems_ImmedTable[4096];
unsigned char Vems_BitList[256];
// Entry i is (i + 1) / 2 + 1, capped at 16.
const unsigned Vems_MultTable[32] = {1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12,
                                     12, 13, 13, 14, 14, 15, 15, 16, 16, 16};
// Indexed by the low five mode bits. Modes 0-3, the 26-bit ones, share banks with 16-19, and mode
// 31 uses the user bank.
const unsigned char bankofmode[32] = {
    USERBANK,  FIQBANK,   IRQBANK,   SVCBANK,   DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK,
    DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK,
    USERBANK,  FIQBANK,   IRQBANK,   SVCBANK,   DUMMYBANK, DUMMYBANK, DUMMYBANK, ABORTBANK,
    DUMMYBANK, DUMMYBANK, DUMMYBANK, UNDEFBANK, DUMMYBANK, DUMMYBANK, DUMMYBANK, USERBANK};
ARMword isize = 4;

void Vems_EmulateInit() {
  // The index is a 4-bit rotation above an 8-bit value: 0x4FF rotates 0xFF right by 8, giving
  // 0xFF000000.
  for (unsigned i = 0; i < 4096; i++)
    Vems_ImmedTable[i] = RotateRight(i & 0xFF, 2 * (i >> 8));
  // Four bytes for each set bit: 0x0B has three, so its entry is 12.
  for (unsigned j = 0; j < 256; j++)
    Vems_BitList[j] = static_cast<unsigned char>(4 * std::popcount(j));
}

Vems_State *Vems_NewState() {
  auto *state = new Vems_State{};
  state->Emulate = RUN;
  state->Mode = USER32MODE;
  state->Inted = 3;
  state->LastInted = 3;
  state->CP14R0_CCD = 0xFFFFFFFF;
  state->EventPtr = new EventNode *[EVENT_BUCKETS]();
  // Set before Vems_Reset, which chooses the 32-bit or 26-bit start from prog32Sig.
  state->prog32Sig = 1;
  state->data32Sig = 1;
  // Until a processor is selected every coprocessor position is empty, so a
  // coprocessor instruction run before selection is undefined, not a null call.
  for (unsigned n = 0; n < 16; n++)
    Vems_CoProDetach(state, n);
  Vems_Reset(state);
  return state;
}

void Vems_Reset(Vems_State *state) {
  state->NextInstr = NEXT_SEQ;
  if (state->prog32Sig) {
    state->Reg[15] = 0;
    state->Cpsr = 0xD3;
    state->Mode = SVC32MODE;
  } else {
    // Here R15 itself carries the masks in bits 27-26 and the mode in bits 1-0, around a program
    // counter of 0.
    state->Reg[15] = 0x0C000003;
    state->Cpsr = 0xC3;
    state->Mode = SVC26MODE;
  }
  Vems_CPSRAltered(state);
  // ORs its mark into NextInstr, so it must follow the assignment of NEXT_SEQ.
  FlushPipe(state);
  state->Bank = SVCBANK;
  state->Exception = 0;
  state->NresetSig = state->NfiqSig = state->NirqSig = 1;
  state->EndCondition = END_NONE;
  state->NtransSig = (state->Mode & 3) != 0;
  state->abortSig = 0;
  state->AbortAddr = 1;
  state->NumInstrs = 0;
  state->NumScycles = state->NumNcycles = state->NumIcycles = 0;
  state->NumCcycles = state->NumFcycles = 0;
  state->ErrorCode = 0;
}

unsigned Vems_SelectProcessor(Vems_State *state, unsigned properties) {
  unsigned full32 = (properties & ARM_Fix26_Prop) ? 0 : 1;
  state->prog32Sig = state->data32Sig = full32;
  state->lateabtSig = 0;
  // A v5 property alone also turns on v4, but a v6 property turns on neither.
  state->is_v4 = (properties & (ARM_v4_Prop | ARM_v5_Prop)) != 0;
  state->is_v5 = (properties & ARM_v5_Prop) != 0;
  state->is_v5e = (properties & ARM_v5e_Prop) != 0;
  state->is_XScale = (properties & ARM_XScale_Prop) != 0;
  state->is_iWMMXt = (properties & ARM_iWMMXt_Prop) != 0;
  state->is_ep9312 = (properties & ARM_ep9312_Prop) != 0;
  state->is_v6 = (properties & ARM_v6_Prop) != 0;
  state->XScaleMemCheck = state->XScaleClockOn = state->XScaleIBreak = 0;
  // A 26-bit-only processor starts in a 26-bit mode: the reset CPSR is
  // redistributed without 32-bit program space, the entry point kept.
  if (!full32)
    Vems_SetCPSR(state, Vems_GetCPSR(state));
  return Vems_CoProInit(state);
}

}  // namespace armsim
