// The Thumb decoder.  Until it exists every Thumb instruction is undefined.
#include "armdefs.h"

namespace armsim {

tdstate Vems_ThumbDecode(Vems_State *, ARMword, ARMword, ARMword *) { return t_undefined; }

}  // namespace armsim
