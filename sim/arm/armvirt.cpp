// Simulated memory: the page table and the making of pages.  The accesses
// are inline in armvirt.h.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "armdefs.h"

namespace armsim {

int SWI_vector_installed = 0;

namespace {

constexpr std::size_t PAGE_BYTES = PAGE_WORDS * sizeof(ARMword);

} // namespace

unsigned Vems_MemoryInit(Vems_State *state, unsigned long initmemsize) {
  if (initmemsize)
    state->MemSize = static_cast<ARMword>(initmemsize);
  // calloc: the table is large enough to come fresh from the system, zero
  // already, so it is not written (nor brought in) before it is used.
  state->MemDataPtr = static_cast<ARMword **>(std::calloc(PAGE_COUNT, sizeof(ARMword *)));
  if (state->MemDataPtr == nullptr)
    return FALSE;
  Vems_ConsolePrint(state, ", 4 Gb memory");
  return TRUE;
}

void Vems_MemoryExit(Vems_State *state) {
  for (unsigned i = 0; i < PAGE_COUNT; i++)
    if (state->MemDataPtr[i] != nullptr)
      ::munmap(state->MemDataPtr[i], PAGE_BYTES);
  std::free(state->MemDataPtr);
  state->MemDataPtr = nullptr;
}

// New pages read as zero.  A page is mapped from the system rather than
// taken from the heap, which would clear all of it and so bring in every host
// page of it (a stack page is mostly untouched); a mapped page is zero and
// each host page of it comes in at its first use.
ARMword *Vems_NewPage(Vems_State *state, ARMword address, int status) {
  void *mapped =
      ::mmap(nullptr, PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    std::perror("Vemsor can't allocate VM page");
    std::exit(status);
  }
  auto *page = static_cast<ARMword *>(mapped);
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
