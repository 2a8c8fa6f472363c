// Test helpers for the processor core: a fresh processor state with its
// memory, word placement, runs to a stop, and a loader for the loadable
// segments of an ARM ELF program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "armdefs.h"
#include "sim-arm.h"

namespace armtest {

using armsim::ARMword;

// The processor feature masks the tests run under.
constexpr unsigned MASK_V4T = 0x40;
constexpr unsigned MASK_V5TE = 0x180;
constexpr unsigned MASK_XSCALE = 0x1380;

// Ends a run: the breakpoint SWI (`svc 0x180000`).
constexpr ARMword BREAKPOINT = 0xEF180000;

// Owns one processor state for a test and frees it afterwards.
class StateOwner {
 public:
  explicit StateOwner(unsigned mask = MASK_XSCALE, bool big_endian = false) {
    armsim::Vems_EmulateInit();
    s = armsim::Vems_NewState();
    s->bigendSig = big_endian ? 1 : 0;
    armsim::Vems_MemoryInit(s, 0x200000);
    // The core runs bare: no semihosting set-up in memory, and every SWI
    // but the breakpoint goes unserved (its notice through the callbacks).
    armsim::default_callback.init(&armsim::default_callback);
    armsim::sim_callback = &armsim::default_callback;
    armsim::swi_mask = 0;
    armsim::Vems_SelectProcessor(s, mask);
    armsim::Vems_SetCPSR(s, 0x13);
    armsim::SWI_vector_installed = 0;
    armsim::stop_simulator = 0;
  }
  ~StateOwner() {
    armsim::Vems_MemoryExit(s);
    for (unsigned b = 0; b < armsim::EVENT_BUCKETS; b++) {
      for (armsim::EventNode *n = s->EventPtr[b]; n;) {
        armsim::EventNode *next = n->next;
        delete n;
        n = next;
      }
    }
    delete[] s->EventPtr;
    delete[] s->CommandLine;
    delete s;
  }
  StateOwner(const StateOwner &) = delete;
  StateOwner &operator=(const StateOwner &) = delete;

  armsim::Vems_State *s;

  void Put(ARMword address, std::initializer_list<ARMword> words) {
    for (ARMword w : words) {
      armsim::Vems_WriteWord(s, address, w);
      address += 4;
    }
  }
  ARMword Word(ARMword address) { return armsim::Vems_ReadWord(s, address); }

  // Starts at `pc` with a refilled pipeline and runs until the run stops.
  ARMword RunFrom(ARMword pc) {
    s->Reg[15] = pc;
    s->NextInstr = armsim::NEXT_REFILL;
    return armsim::Vems_DoProg(s);
  }
  // Places `code` at `pc`, followed by the breakpoint, and runs it.
  ARMword RunCode(ARMword pc, std::initializer_list<ARMword> code) {
    Put(pc, code);
    armsim::Vems_WriteWord(s, pc + 4 * static_cast<ARMword>(code.size()), BREAKPOINT);
    return RunFrom(pc);
  }
  ARMword Cpsr() { return armsim::Vems_GetCPSR(s); }
  // N, Z, C, V as a 4-bit number (N highest).
  unsigned Nzcv() { return s->NFlag << 3 | s->ZFlag << 2 | s->CFlag << 1 | s->VFlag; }
  void SetNzcv(unsigned f) {
    s->NFlag = f >> 3 & 1;
    s->ZFlag = f >> 2 & 1;
    s->CFlag = f >> 1 & 1;
    s->VFlag = f & 1;
  }
};

// Loads the allocated sections of an ELF file (as the program loader does:
// not the file headers that a first segment may cover) through the safe byte
// writes; answers the entry address, or fails the test.
inline ARMword LoadElf(armsim::Vems_State *s, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F' || f[4] != 1) {
    ADD_FAILURE() << path << ": not a 32-bit ELF file";
    return 0;
  }
  bool big = f[5] == 2;
  auto get = [&](std::uint64_t off, unsigned size) -> std::uint32_t {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < size; i++)
      v = v << 8 | f.at(off + (big ? i : size - 1 - i));
    return v;
  };
  constexpr std::uint32_t SHF_ALLOC = 2, SHT_NOBITS = 8;
  std::uint32_t shoff = get(32, 4), shentsize = get(46, 2), shnum = get(48, 2);
  for (std::uint32_t i = 0; i < shnum; i++) {
    std::uint64_t sh = shoff + std::uint64_t{i} * shentsize;
    std::uint32_t type = get(sh + 4, 4), flags = get(sh + 8, 4), addr = get(sh + 12, 4);
    std::uint32_t offset = get(sh + 16, 4), size = get(sh + 20, 4);
    if (!(flags & SHF_ALLOC) || size == 0)
      continue;
    bool nobits = type == SHT_NOBITS;
    if (!nobits && std::uint64_t{offset} + size > f.size()) {
      ADD_FAILURE() << path << ": section " << i << " runs past the end of the file";
      return 0;
    }
    for (std::uint32_t b = 0; b < size; b++)
      armsim::Vems_SafeWriteByte(s, addr + b, nobits ? 0 : f[offset + b]);
  }
  return get(24, 4);
}

inline std::string ProgramPath(const std::string &name) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
}

}  // namespace armtest
