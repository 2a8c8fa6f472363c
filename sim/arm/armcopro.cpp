// Coprocessor attachment.  Of the coprocessor models only the Maverick unit
// of the EP9312 exists yet: every other position is empty (its instruction
// slots refuse, so the core takes the undefined instruction), the XScale
// checks let everything pass and the XScale coprocessor-access register reads
// as closed.
#include "armdefs.h"

namespace armsim {

namespace {

unsigned NoCoPro3R(Vems_State *, unsigned, ARMword) { return CP_CANT; }
unsigned NoCoPro4R(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned NoCoPro4W(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }

}  // namespace

void Vems_CoProAttach(Vems_State *state, unsigned number, Vems_CPInits init, Vems_CPExits exit,
                      Vems_LDCs ldc, Vems_STCs stc, Vems_MRCs mrc, Vems_MCRs mcr, Vems_CDPs cdp,
                      Vems_CPReads read, Vems_CPWrites write) {
  if (init) state->CPInit[number] = init;
  if (exit) state->CPExit[number] = exit;
  if (ldc) state->LDC[number] = ldc;
  if (stc) state->STC[number] = stc;
  if (mrc) state->MRC[number] = mrc;
  if (mcr) state->MCR[number] = mcr;
  if (cdp) state->CDP[number] = cdp;
  if (read) state->CPRead[number] = read;
  if (write) state->CPWrite[number] = write;
}

void Vems_CoProDetach(Vems_State *state, unsigned number) {
  Vems_CoProAttach(state, number, nullptr, nullptr, NoCoPro4R, NoCoPro4W, NoCoPro4W, NoCoPro4R,
                   NoCoPro3R, nullptr, nullptr);
  state->CPInit[number] = nullptr;
  state->CPExit[number] = nullptr;
  state->CPRead[number] = nullptr;
  state->CPWrite[number] = nullptr;
}

unsigned Vems_CoProInit(Vems_State *state) {
  for (unsigned n = 0; n < 16; n++)
    Vems_CoProDetach(state, n);
  // The Maverick unit has no init, exit or register operations: the register
  // interface reaches its registers directly.  LDC and STC to 6 stay refused.
  if (state->is_ep9312) {
    Vems_CoProAttach(state, 4, nullptr, nullptr, DSPLDC4, DSPSTC4, DSPMRC4, DSPMCR4, DSPCDP4,
                     nullptr, nullptr);
    Vems_CoProAttach(state, 5, nullptr, nullptr, DSPLDC5, DSPSTC5, DSPMRC5, DSPMCR5, DSPCDP5,
                     nullptr, nullptr);
    Vems_CoProAttach(state, 6, nullptr, nullptr, nullptr, nullptr, DSPMRC6, DSPMCR6, DSPCDP6,
                     nullptr, nullptr);
  }
  XScale_update_derived(state);
  return TRUE;
}

void Vems_CoProExit(Vems_State *state) {
  for (unsigned n = 0; n < 16; n++)
    if (state->CPExit[n])
      state->CPExit[n](state);
  for (unsigned n = 0; n < 16; n++)
    Vems_CoProDetach(state, n);
}

void XScale_update_derived(Vems_State *state) {
  state->XScaleMemCheck = 0;
  state->XScaleClockOn = 0;
  state->XScaleIBreak = 0;
}

void XScale_check_memacc(Vems_State *, ARMword *, int) {}

void XScale_set_fsr_far(Vems_State *, ARMword, ARMword) {}

int XScale_debug_moe(Vems_State *state, int) { return state->is_XScale ? 0 : 1; }

ARMword read_cp15_reg(unsigned, unsigned, unsigned) { return 0; }

ARMword read_cp14_reg(unsigned) { return 0; }

}  // namespace armsim
