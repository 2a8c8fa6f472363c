// Simulated memory: the page table and the making of pages.  The accesses
// are inline in armvirt.h.
#include <cstdio>
#include <cstdlib>

#include "armdefs.h"

namespace armsim {

int SWI_vector_installed = 0;

unsigned Vems_MemoryInit(Vems_State *state, unsigned long initmemsize) {
  if (initmemsize)
    state->MemSize = static_cast<ARMword>(initmemsize);
  // calloc: memory fresh from the system is zero already, and the table and
  // the pages are large enough that it mostly is, so neither is written (nor
  // brought in) before it is used.
  state->MemDataPtr = static_cast<ARMword **>(std::calloc(PAGE_COUNT, sizeof(ARMword *)));
  if (state->MemDataPtr == nullptr)
    return FALSE;
  Vems_ConsolePrint(state, ", 4 Gb memory");
  return TRUE;
}

void Vems_MemoryExit(Vems_State *state) {
  for (unsigned i = 0; i < PAGE_COUNT; i++)
    std::free(state->MemDataPtr[i]);
  std::free(state->MemDataPtr);
  state->MemDataPtr = nullptr;
}

// New pages read as zero.
ARMword *Vems_NewPage(Vems_State *state, ARMword address, int status) {
  auto *page = static_cast<ARMword *>(std::calloc(PAGE_WORDS, sizeof(ARMword)));
  if (page == nullptr) {
    std::perror("Vemsor can't allocate VM page");
    std::exit(status);
  }
  state->MemDataPtr[address >> PAGE_SHIFT] = page;
  return page;
}

void Vems_Icycles(Vems_State *state, unsigned number, ARMword) {
  state->NumIcycles += number;
  state->abortSig = 0;
}

void Vems_Ccycles(Vems_State *state, unsigned number, ARMword) {
  state->NumCcycles += number;
  state->abortSig = 0;
}

}  // namespace armsim
