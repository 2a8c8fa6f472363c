// Semihosting, as far as the core needs it before the full service exists:
// only the breakpoint SWI is served; every other number is refused, so the
// interpreter takes the SWI exception.  Also the two simulator-interface
// services the core calls.
#include <cstdarg>
#include <cstdio>

#include "armdefs.h"

namespace armsim {

volatile std::sig_atomic_t stop_simulator = 0;

unsigned Vems_OSInit(Vems_State *) { return TRUE; }

unsigned Vems_OSHandleSWI(Vems_State *state, ARMword number) {
  if (number != SWI_BREAKPOINT)
    return FALSE;
  state->EndCondition = END_BREAKPOINT;
  state->Emulate = STOP;
  return TRUE;
}

unsigned Vems_OSException(Vems_State *, ARMword, ARMword) { return FALSE; }

void Vems_ConsolePrint(Vems_State *state, const char *format, ...) {
  if (!state->verbose)
    return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

ARMword Vems_Debug(Vems_State *, ARMword, ARMword) { return 0; }

}  // namespace armsim
