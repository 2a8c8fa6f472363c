// A processor state with memory and the semihosting set-up, made directly
// through the core (no simulator interface), for tests that call the
// semihosting layer themselves.  States live until the process ends, as the
// simulator's one state does.
#ifndef TESTS_SIM_ARM_SEMIHOSTING_OS_STATE_H
#define TESTS_SIM_ARM_SEMIHOSTING_OS_STATE_H

#include <initializer_list>
#include <string>
#include <vector>

#include "armdefs.h"
#include "callback.h"
#include "sim-arm.h"

namespace semitest {

// Never destroyed, so the states stay reachable to the end.
inline std::vector<armsim::Vems_State *> &all_states() {
  static auto *states = new std::vector<armsim::Vems_State *>;
  return *states;
}

inline armsim::Vems_State *new_os_state(bool big_endian = false, unsigned mask = 0,
                                        bool verbose = false) {
  armsim::default_callback.init(&armsim::default_callback);
  armsim::sim_callback = &armsim::default_callback;
  armsim::Vems_EmulateInit();
  armsim::Vems_State *s = armsim::Vems_NewState();
  all_states().push_back(s);
  s->bigendSig = big_endian ? 1 : 0;
  s->verbose = verbose ? 1 : 0;
  armsim::Vems_MemoryInit(s, 0x200000);
  if (mask)
    armsim::Vems_SelectProcessor(s, mask);
  armsim::Vems_OSInit(s);
  return s;
}

inline void put_words(armsim::Vems_State *s, armsim::ARMword address,
                      std::initializer_list<armsim::ARMword> words) {
  for (armsim::ARMword w : words) {
    armsim::Vems_WriteWord(s, address, w);
    address += 4;
  }
}

inline void put_string(armsim::Vems_State *s, armsim::ARMword address, const std::string &text) {
  for (char c : text)
    armsim::Vems_SafeWriteByte(s, address++, static_cast<unsigned char>(c));
  armsim::Vems_SafeWriteByte(s, address, 0);
}

inline std::string get_string(armsim::Vems_State *s, armsim::ARMword address) {
  std::string text;
  for (armsim::ARMword c; (c = armsim::Vems_SafeReadByte(s, address++)) != 0;)
    text += static_cast<char>(c);
  return text;
}

// Starts at `pc` with a refilled pipeline and runs until the run stops.
inline void run_from(armsim::Vems_State *s, armsim::ARMword pc) {
  s->Reg[15] = pc;
  s->NextInstr = armsim::NEXT_REFILL;
  armsim::Vems_DoProg(s);
}

} // namespace semitest

#endif
