// The iWMMXt media unit.  The interpreter reaches it through
// `Vems_HandleIwmmxt`, never through the slots of coprocessors 0 and 1,
// which refuse every call.  The unit itself is not modelled: it claims no
// instruction.
#include "armdefs.h"

namespace armsim {

unsigned IwmmxtLDC(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned IwmmxtSTC(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }
unsigned IwmmxtMRC(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }
unsigned IwmmxtMCR(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned IwmmxtCDP(Vems_State *, unsigned, ARMword) { return CP_CANT; }

unsigned Vems_HandleIwmmxt(Vems_State *, ARMword) { return 0; }

}  // namespace armsim
