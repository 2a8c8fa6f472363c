// Signal numbers a stopped run reports through sim_stop_reason.  They are
// the simulator's own values and stay the same whatever the host numbers.
#ifndef KRO_SIGNALS_H
#define KRO_SIGNALS_H

namespace armsim {

enum sim_signal {
  SIM_SIGINT = 2,  // the run was interrupted (sim_stop)
  SIM_SIGILL = 4,  // an undefined instruction (or SWI) that no handler took
  SIM_SIGTRAP = 5, // a breakpoint or a completed single step
  SIM_SIGABRT = 6, // a reset, IRQ or FIQ with an empty vector
  SIM_SIGBUS = 10, // an abort or address exception with no handler
};

} // namespace armsim

#endif
