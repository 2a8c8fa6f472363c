// Floating-point emulator cost: the simulated ARM instructions that one
// emulated instruction takes, for each kind, against its target.  Run by hand:
//   cmake --build build/release --target bench_fpe && build/release/bench/bench_fpe
#include <cstdio>
#include <initializer_list>

#include "armdefs.h"
#include "callback.h"
#include "sim-arm.h"

namespace {

using namespace armsim;

constexpr ARMword CODE = 0x8000, DATA = 0x9000, BREAKPOINT = 0xEF180000;

// The instructions issued by `code` followed by the breakpoint, from a User
// caller with R1 = DATA, F0 = 1.5 and F1 = 3 (double operands).
unsigned Issued(std::initializer_list<ARMword> code) {
  Vems_State *s = Vems_NewState();
  Vems_MemoryInit(s, 0x200000);
  Vems_SelectProcessor(s, 0x180);
  Vems_OSInit(s);
  Vems_SetCPSR(s, 0x10);
  Vems_WriteWord(s, DATA, 0x3FF80000);      // 1.5
  Vems_WriteWord(s, DATA + 4, 0);
  Vems_WriteWord(s, DATA + 8, 0x40080000);  // 3
  Vems_WriteWord(s, DATA + 12, 0);
  Vems_WriteWord(s, DATA + 16, 0x00000314); // 3.141592653589793238 packed
  Vems_WriteWord(s, DATA + 20, 0x15926535);
  Vems_WriteWord(s, DATA + 24, 0x89793238);
  ARMword at = CODE;
  for (ARMword w : {0xED918100u, 0xED919102u}) { // LDFD F0, [R1]; LDFD F1, [R1, #8]
    Vems_WriteWord(s, at, w);
    at += 4;
  }
  for (ARMword w : code) {
    Vems_WriteWord(s, at, w);
    at += 4;
  }
  Vems_WriteWord(s, at, BREAKPOINT);
  s->Reg[1] = DATA;
  s->Reg[15] = CODE;
  s->NextInstr = NEXT_REFILL;
  Vems_DoProg(s);
  unsigned issued = s->NumInstrs;
  Vems_MemoryExit(s);
  delete[] s->EventPtr;
  delete s;
  return issued;
}

struct Kind {
  const char *name;
  ARMword word;
  unsigned target;
};

} // namespace

int main() {
  Vems_EmulateInit();
  default_callback.init(&default_callback);
  sim_callback = &default_callback;
  const Kind kinds[] = {
      {"LDFD", 0xED918104, 120},  {"STFD", 0xED818106, 120}, {"LFM 4", 0xED910210, 120},
      {"ADFD", 0xEE002181, 250},  {"MUFD", 0xEE102181, 250}, {"CMF", 0xEE90F111, 250},
      {"DVFD", 0xEE402181, 700},  {"SQTD", 0xEE40A180, 700}, {"FIX", 0xEE100110, 250},
      {"LDFP", 0xEDD1A104, 120},  {"STFP", 0xEDC18108, 120}, {"LGND", 0xEE60A180, 4000},
      {"EXPD", 0xEE70A180, 4000}, {"SIND", 0xEE80A180, 4000}, {"ATND", 0xEED0A180, 4000},
      {"POWD", 0xEE602181, 4000},
  };
  unsigned base = Issued({});
  std::printf("%-8s %10s %8s\n", "kind", "issued", "target");
  for (const Kind &k : kinds) {
    unsigned n = Issued({k.word}) - base;
    std::printf("%-8s %10u %8u%s\n", k.name, n, k.target, n > k.target ? "  over" : "");
  }
  return 0;
}
