// Register numbers of the simulator interface's register calls, and the
// Maverick register file those calls reach.
#ifndef KRO_SIM_ARM_H
#define KRO_SIM_ARM_H

#include <cstdint>

#include "callback.h"

namespace armsim {

enum sim_arm_regs {
  sim_arm_r0_regnum = 0,
  sim_arm_r15_regnum = 15,
  sim_arm_fp0_regnum = 16,
  sim_arm_fp7_regnum = 23,
  sim_arm_fps_regnum = 24,
  sim_arm_ps_regnum = 25,
  sim_arm_maverick_cop0r0_regnum = 26,
  sim_arm_maverick_cop0r15_regnum = 41,
  sim_arm_maverick_dspsc_regnum = 42,
  sim_arm_iwmmxt_cop0r0_regnum = 43,
  sim_arm_iwmmxt_cop0r15_regnum = 58,
  sim_arm_iwmmxt_cop1r0_regnum = 59,
  sim_arm_iwmmxt_cop1r15_regnum = 74,
};

// One Maverick register: two words, each read as an integer or a float.
union maverick_word {
  std::int32_t i;
  float f;
};

struct maverick_regs {
  maverick_word upper;
  maverick_word lower;
};

struct maverick_acc_regs {
  long double ld;
};

// Semihosting protocols enabled in `swi_mask`.
constexpr unsigned SWI_MASK_DEMON = 0x1;
constexpr unsigned SWI_MASK_ANGEL = 0x2;
constexpr unsigned SWI_MASK_KELPMON = 0x4;

// Process-global settings of the simulator interface that semihosting and
// the coprocessor models share.
extern host_callback *sim_callback;
extern unsigned swi_mask;
extern maverick_regs DSPregs[16];
extern std::uint32_t DSPsc;
extern maverick_acc_regs DSPacc[4];

} // namespace armsim

#endif
