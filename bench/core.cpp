// Interpreter speed: runs CPU-bound ARM programs as ARM code on the default
// processor model and on an ARMv5TE model, and as Thumb code on the default
// model, and prints for each program the simulated instructions, the four
// cycle counts, R0 at the end, the wall time and the rate in millions of
// instructions per second.  `bench_core [SET...] [PROGRAM...]` runs only the
// named sets (default, v5te, thumb) and programs (loops, sort, hash, memory,
// calls); the untimed warm-up run is left out when programs are named.  Measure a release build:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bench_core && build/release/bench/bench_core
// bench/compare.sh sets two builds against each other; bench/callgrind.sh
// counts host instructions per simulated instruction.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "armdefs.h"
#include "callback.h"
#include "sim-arm.h"

namespace {

using namespace armsim;

// Places the allocated sections of an ELF file (not the file headers that
// a first segment may cover); answers the entry address, or false when the
// file is not a readable 32-bit ELF file.
bool LoadSections(Vems_State *s, const std::vector<unsigned char> &f, ARMword *entry) {
  bool big = s->bigendSig;
  auto get = [&](std::uint64_t off, unsigned size, std::uint32_t *v) {
    if (off + size > f.size())
      return false;
    *v = 0;
    for (unsigned i = 0; i < size; i++)
      *v = *v << 8 | f[off + (big ? i : size - 1 - i)];
    return true;
  };
  std::uint32_t shoff, shentsize, shnum;
  if (!get(24, 4, entry) || !get(32, 4, &shoff) || !get(46, 2, &shentsize) ||
      !get(48, 2, &shnum))
    return false;
  for (std::uint32_t i = 0; i < shnum; i++) {
    std::uint64_t sh = shoff + std::uint64_t{i} * shentsize;
    std::uint32_t type, flags, addr, offset, size;
    if (!get(sh + 4, 4, &type) || !get(sh + 8, 4, &flags) || !get(sh + 12, 4, &addr) ||
        !get(sh + 16, 4, &offset) || !get(sh + 20, 4, &size))
      return false;
    if (!(flags & 2) || size == 0)  // allocated sections only
      continue;
    bool nobits = type == 8;
    if (!nobits && std::uint64_t{offset} + size > f.size())
      return false;
    for (std::uint32_t b = 0; b < size; b++)
      Vems_SafeWriteByte(s, addr + b, nobits ? 0 : f[offset + b]);
  }
  return true;
}

struct Result {
  std::uint32_t instructions;
  std::uint32_t scycles, ncycles, icycles, ccycles;
  double seconds;
  ARMword r0;
};

std::vector<unsigned char> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsElf32(const std::vector<unsigned char> &f) {
  return f.size() >= 52 && f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F' && f[4] == 1;
}

// Prepares the processor as the simulator does for a program file: state,
// byte order, memory, semihosting, the loaded sections, the model.
bool RunOnce(const std::string &path, unsigned mask, Result *result) {
  std::vector<unsigned char> file = ReadFile(path);
  if (!IsElf32(file))
    return false;
  Vems_State *s = Vems_NewState();
  s->bigendSig = file[5] == 2;
  Vems_MemoryInit(s, 0x200000);
  Vems_OSInit(s);
  ARMword entry;
  if (!LoadSections(s, file, &entry))
    return false;
  Vems_SelectProcessor(s, mask);
  Vems_SetCPSR(s, 0x13);
  Vems_SetPC(s, entry);
  s->NextInstr = NEXT_REFILL;
  auto start = std::chrono::steady_clock::now();
  Vems_DoProg(s);
  auto stop = std::chrono::steady_clock::now();
  result->instructions = s->NumInstrs;
  result->scycles = s->NumScycles;
  result->ncycles = s->NumNcycles;
  result->icycles = s->NumIcycles;
  result->ccycles = s->NumCcycles;
  result->seconds = std::chrono::duration<double>(stop - start).count();
  result->r0 = s->Reg[0];
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *programs[] = {"loops", "sort", "hash", "memory", "calls"};
  const struct {
    const char *name;
    unsigned mask;
    const char *suffix;
  } sets[] = {{"default", 0x1380, ""}, {"v5te", 0x180, ""}, {"thumb", 0x1380, "_thumb"}};
  auto named = [&](const char *name) {
    for (int i = 1; i < argc; i++)
      if (std::strcmp(argv[i], name) == 0)
        return true;
    return false;
  };
  auto any_named = [&](const auto &list) {
    for (const auto &entry : list)
      if (named(entry))
        return true;
    return false;
  };
  const char *set_names[] = {"default", "v5te", "thumb"};
  const bool all_sets = !any_named(set_names), all_programs = !any_named(programs);
  Vems_EmulateInit();
  default_callback.init(&default_callback);
  sim_callback = &default_callback;
  // One untimed run first, so the host is warmed up for the first figure.
  if (all_programs) {
    Result warmup;
    RunOnce(std::string(ARM_PROGRAM_DIR) + "/bench_loops.elf", sets[0].mask, &warmup);
    std::printf("warm-up: %u instructions\n", warmup.instructions);
  }
  int status = 0;
  for (const auto &set : sets) {
    if (!all_sets && !named(set.name))
      continue;
    std::uint64_t total_instr = 0;
    double total_seconds = 0;
    char title[32];
    std::snprintf(title, sizeof title, "%s (0x%x)", set.name, set.mask);
    std::printf("%-23s instructions  S cycles  N cycles  I cycles  C cycles       r0        s"
                "     MIPS\n",
                title);
    for (const char *program : programs) {
      if (!all_programs && !named(program))
        continue;
      std::string path = std::string(ARM_PROGRAM_DIR) + "/bench_" + program + set.suffix + ".elf";
      Result r;
      if (!RunOnce(path, set.mask, &r)) {
        std::fprintf(stderr, "bench: cannot load %s\n", path.c_str());
        status = 1;
        continue;
      }
      std::printf("  %-7s %-8s %12u %9u %9u %9u %9u %08x %8.3f %8.1f\n", set.name, program,
                  r.instructions, r.scycles, r.ncycles, r.icycles, r.ccycles,
                  static_cast<unsigned>(r.r0), r.seconds, r.instructions / r.seconds / 1e6);
      total_instr += r.instructions;
      total_seconds += r.seconds;
    }
    std::printf("  %-7s %-8s %12llu %54.3f %8.1f\n", set.name, "total",
                static_cast<unsigned long long>(total_instr), total_seconds,
                total_instr / total_seconds / 1e6);
  }
  return status;
}
