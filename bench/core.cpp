// Interpreter speed: runs CPU-bound ARM programs on the default processor
// model and on an ARMv5TE model and prints the simulated instructions, the
// wall time and the rate in millions of instructions per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "armdefs.h"

namespace {

using namespace armsim;

// Places the PT_LOAD segments of an ELF file; answers the entry address,
// or false when the file is not a readable 32-bit ELF file.
bool LoadSegments(Vems_State *s, const std::string &path, ARMword *entry) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> f{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
  if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F' || f[4] != 1)
    return false;
  bool big = f[5] == 2;
  s->bigendSig = big;
  auto get = [&](std::uint64_t off, unsigned size, std::uint32_t *v) {
    if (off + size > f.size())
      return false;
    *v = 0;
    for (unsigned i = 0; i < size; i++)
      *v = *v << 8 | f[off + (big ? i : size - 1 - i)];
    return true;
  };
  std::uint32_t phoff, phentsize, phnum;
  if (!get(24, 4, entry) || !get(28, 4, &phoff) || !get(42, 2, &phentsize) ||
      !get(44, 2, &phnum))
    return false;
  for (std::uint32_t i = 0; i < phnum; i++) {
    std::uint64_t ph = phoff + std::uint64_t{i} * phentsize;
    std::uint32_t type, offset, vaddr, filesz, memsz;
    if (!get(ph, 4, &type) || !get(ph + 4, 4, &offset) || !get(ph + 8, 4, &vaddr) ||
        !get(ph + 16, 4, &filesz) || !get(ph + 20, 4, &memsz))
      return false;
    if (type != 1)
      continue;
    if (std::uint64_t{offset} + filesz > f.size())
      return false;
    for (std::uint32_t b = 0; b < memsz; b++)
      Vems_SafeWriteByte(s, vaddr + b, b < filesz ? f[offset + b] : 0);
  }
  return true;
}

struct Result {
  std::uint32_t instructions;
  double seconds;
  ARMword r0;
};

bool RunOnce(const std::string &path, unsigned mask, Result *result) {
  Vems_State *s = Vems_NewState();
  Vems_MemoryInit(s, 0x200000);
  ARMword entry;
  if (!LoadSegments(s, path, &entry))
    return false;
  Vems_OSInit(s);
  Vems_SelectProcessor(s, mask);
  Vems_SetCPSR(s, 0x13);
  Vems_SetPC(s, entry);
  s->NextInstr = NEXT_REFILL;
  auto start = std::chrono::steady_clock::now();
  Vems_DoProg(s);
  auto stop = std::chrono::steady_clock::now();
  result->instructions = s->NumInstrs;
  result->seconds = std::chrono::duration<double>(stop - start).count();
  result->r0 = s->Reg[0];
  return true;
}

}  // namespace

int main() {
  const char *programs[] = {"loops", "sort", "hash", "memory", "calls"};
  const struct {
    unsigned mask;
    const char *name;
  } models[] = {{0x1380, "default (0x1380)"}, {0x180, "ARMv5TE (0x180)"}};
  Vems_EmulateInit();
  // One untimed run first, so the host is warmed up for the first figure.
  Result warmup;
  RunOnce(std::string(ARM_PROGRAM_DIR) + "/bench_loops.elf", models[0].mask, &warmup);
  int status = 0;
  for (const auto &model : models) {
    std::uint64_t total_instr = 0;
    double total_seconds = 0;
    std::printf("%s\n", model.name);
    for (const char *program : programs) {
      std::string path = std::string(ARM_PROGRAM_DIR) + "/bench_" + program + ".elf";
      Result r;
      if (!RunOnce(path, model.mask, &r)) {
        std::fprintf(stderr, "bench: cannot load %s\n", path.c_str());
        status = 1;
        continue;
      }
      std::printf("  %-8s %12u instructions %8.3f s %8.1f MIPS  (r0 %08x)\n", program,
                  r.instructions, r.seconds, r.instructions / r.seconds / 1e6,
                  static_cast<unsigned>(r.r0));
      total_instr += r.instructions;
      total_seconds += r.seconds;
    }
    std::printf("  %-8s %12llu instructions %8.3f s %8.1f MIPS\n", "total",
                static_cast<unsigned long long>(total_instr), total_seconds,
                total_instr / total_seconds / 1e6);
  }
  return status;
}
