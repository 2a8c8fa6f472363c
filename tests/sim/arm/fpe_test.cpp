// The floating-point emulator behind the undefined-instruction vector: the
// image's code, its entry and return for every kind of caller, and the words
// it hands on.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "armtest.h"
#include "semihosting/os_state.h"
#include "sim/common/driver/run_process.h"
#include "sim/common/capture.h"

namespace {

using namespace armsim;
using namespace semitest;

namespace image {
#include "fpe-image.inc"
}

constexpr unsigned MASK_ARMV2 = 0x1, MASK_ARMV3 = 0x20, MASK_ARMV4 = 0x40, MASK_ARMV5TE = 0x180,
                   MASK_XSCALE = 0x1380, MASK_EP9312 = 0x440;
constexpr ARMword BREAKPOINT = 0xEF180000;
constexpr ARMword CODE = 0x8000;

// Register transfers, as `mcr`/`mrc p1, <op>, rd, c0, c0` assemble them.
constexpr ARMword wfs(unsigned rd) { return 0xEE200110 | rd << 12; }
constexpr ARMword rfs(unsigned rd) { return 0xEE300110 | rd << 12; }
constexpr ARMword wfc(unsigned rd) { return 0xEE400110 | rd << 12; }
constexpr ARMword rfc(unsigned rd) { return 0xEE500110 | rd << 12; }

// ---------------------------------------------------------------- the image

bool in_spans(const ARMword (&spans)[][2], std::size_t count, ARMword address) {
  for (std::size_t i = 0; i < count; ++i)
    if (address >= spans[i][0] && address < spans[i][1])
      return true;
  return false;
}

bool is_psr_transfer(ARMword w) {
  return (w & 0x0FBF0FFF) == 0x010F0000     // MRS
         || (w & 0x0FB0FFF0) == 0x0120F000  // MSR, register
         || (w & 0x0FB0F000) == 0x0320F000; // MSR, immediate
}

// Whether an ARMv2 processor has the instruction: data processing, MUL and
// MLA, single and block transfers, branches and SWI; no coprocessor word
// (the image issues none), and MRS/MSR only where `psr_ok`.
bool armv2_has(ARMword w, bool psr_ok) {
  if (w >> 28 == 0xF)
    return false;
  switch ((w >> 25) & 7) {
  case 0:
    if ((w & 0x0FC000F0) == 0x00000090)
      return true; // MUL, MLA
    if ((w & 0x90) == 0x90)
      return false; // long multiplies, swaps, halfword transfers
    [[fallthrough]];
  case 1: {
    unsigned opcode = (w >> 21) & 15;
    bool compare_without_s = opcode >= 8 && opcode <= 11 && !(w & 0x00100000);
    return !compare_without_s || (psr_ok && is_psr_transfer(w));
  }
  case 2:
  case 4:
  case 5:
    return true;
  case 3:
    return !(w & 0x10);
  default:
    return (w & 0x0F000000) == 0x0F000000; // SWI
  }
}

TEST(FpeImageCode, UsesOnlyArmV2InstructionsAndMrsMsrOnlyOnThe32BitPath) {
  ASSERT_EQ(std::size(image::fpe_code_spans), 1u);
  ARMword begin = image::fpe_code_spans[0][0], end = image::fpe_code_spans[0][1];
  EXPECT_EQ(begin, 0x2188u);
  EXPECT_LE(end, 0x720Cu);
  unsigned psr_words = 0;
  for (ARMword a = begin; a < end; a += 4) {
    ARMword w = image::fpecode[(a - 0x2000) / 4];
    bool psr_ok = in_spans(image::fpe_code32_spans, std::size(image::fpe_code32_spans), a);
    EXPECT_TRUE(armv2_has(w, psr_ok)) << std::hex << a << ": " << w;
    psr_words += is_psr_transfer(w);
  }
  EXPECT_GT(psr_words, 0u) << "the 32-bit path reads and writes the status";
  for (auto &span : image::fpe_table_spans) {
    EXPECT_GE(span[0], end);
    EXPECT_LE(span[1], 0x720Cu);
  }
}

TEST(FpeImageCode, HoldsNoAllOnesWordButTheMarker) {
  for (unsigned k = 0; k < std::size(image::fpecode); ++k)
    EXPECT_EQ(image::fpecode[k] == 0xFFFFFFFF, k == 5252) << k;
}

// ------------------------------------------------------------------ callers

struct Machine {
  const char *name;
  unsigned mask;
};
constexpr Machine machines[] = {{"ARMv2", MASK_ARMV2},     {"ARMv3", MASK_ARMV3},
                                {"ARMv4", MASK_ARMV4},     {"ARMv5TE", MASK_ARMV5TE},
                                {"XScale", MASK_XSCALE},   {"EP9312", MASK_EP9312}};

// A state with the semihosting set-up, running in `cpsr` (flags included).
Vems_State *caller_state(unsigned mask, bool big, ARMword cpsr) {
  Vems_State *s = new_os_state(big, mask);
  Vems_SetCPSR(s, cpsr);
  return s;
}

void run_code(Vems_State *s, std::initializer_list<ARMword> code) {
  put_words(s, CODE, code);
  put_words(s, CODE + 4 * static_cast<ARMword>(code.size()), {BREAKPOINT});
  run_from(s, CODE);
}

// The status register round trip: WFS then RFS into another register, from
// User and Supervisor callers of both widths: the caller's other registers,
// flags, mode and width come back as they were.
TEST(FpeCallers, StatusRoundTripReturnsToTheCallersModeAndWidth) {
  struct Mode {
    ARMword cpsr;
    bool needs32;
  };
  for (const Machine &m : machines) {
    for (Mode mode : {Mode{0x00, false}, Mode{0x03, false}, Mode{0x10, true}, Mode{0x13, true}}) {
      if (mode.needs32 && m.mask == MASK_ARMV2)
        continue;
      for (bool big : {false, true}) {
        SCOPED_TRACE(std::string(m.name) + " cpsr " + std::to_string(mode.cpsr) +
                     (big ? " big" : " little"));
        Vems_State *s = caller_state(m.mask, big, 0xA0000000 | mode.cpsr);
        s->Reg[5] = 0x00010203; // beyond the writable bits of the status
        s->Reg[7] = 0x77;
        run_code(s, {wfs(5), rfs(6)});
        EXPECT_EQ(s->EndCondition, 143u);
        EXPECT_EQ(s->Reg[6], 0x00010003u);
        EXPECT_EQ(s->Reg[5], 0x00010203u);
        EXPECT_EQ(s->Reg[7], 0x77u);
        EXPECT_EQ(s->Mode, mode.cpsr);
        EXPECT_EQ(s->NFlag << 3 | s->ZFlag << 2 | s->CFlag << 1 | s->VFlag, 0xAu);
      }
    }
  }
}

TEST(FpeCallers, StatusStartsWithItsFirstThreeTrapsEnabled) {
  Vems_State *s = caller_state(MASK_ARMV5TE, false, 0x10);
  run_code(s, {rfs(0)});
  EXPECT_EQ(s->Reg[0], 0x00070000u);
}

// A caller's banked registers are read and written in its own mode: FIQ's
// R8-R14, a privileged mode's R13 and R14, User's through the user bank.
TEST(FpeCallers, BankedRegistersOfTheCallersModeAreTheOperands) {
  struct Case {
    unsigned mask;
    ARMword cpsr;
    unsigned rd;
  };
  for (Case c : {Case{MASK_ARMV5TE, 0x11, 8}, {MASK_ARMV5TE, 0x11, 14}, {MASK_ARMV5TE, 0x13, 13},
                 {MASK_ARMV5TE, 0x12, 14}, {MASK_ARMV5TE, 0x1F, 13}, {MASK_ARMV5TE, 0x10, 13},
                 {MASK_ARMV3, 0x01, 12}, {MASK_ARMV3, 0x02, 13}, {MASK_ARMV2, 0x01, 9},
                 {MASK_ARMV2, 0x02, 14}, {MASK_ARMV2, 0x00, 13}, {MASK_ARMV2, 0x03, 13}}) {
    SCOPED_TRACE(std::to_string(c.mask) + " mode " + std::to_string(c.cpsr) + " r" +
                 std::to_string(c.rd));
    Vems_State *s = caller_state(c.mask, false, c.cpsr);
    for (unsigned r = 0; r < 15; ++r)
      s->Reg[r] = r == 13 ? 0x1000 : 0x100 + r; // R13 is the stack of Supervisor-26

    run_code(s, {rfs(c.rd)});
    EXPECT_EQ(s->EndCondition, 143u);
    EXPECT_EQ(s->Mode, c.cpsr);
    // A Supervisor-26 caller's R14 is the entry's link (with the PSR).
    unsigned checked = c.mask == MASK_ARMV2 && c.cpsr == 0x03 ? 14 : 15;
    for (unsigned r = 0; r < checked; ++r)
      EXPECT_EQ(s->Reg[r], r == c.rd ? 0x00070000u : r == 13 ? 0x1000 : 0x100 + r) << r;
  }
}

// -------------------------------------------------------------- control

TEST(FpeControl, PrivilegedCallersReadZeroAndWritesAreIgnored) {
  for (ARMword cpsr : {0x13u, 0x03u}) {
    Vems_State *s = caller_state(MASK_ARMV3, false, cpsr);
    s->Reg[1] = 0x12345678;
    s->Reg[2] = 0xFFFF;
    run_code(s, {wfc(1), rfc(2)});
    EXPECT_EQ(s->EndCondition, 143u) << cpsr;
    EXPECT_EQ(s->Reg[2], 0u) << cpsr;
    EXPECT_EQ(s->Reg[1], 0x12345678u) << cpsr;
  }
}

// ----------------------------------------------------------------- hand-on

// Words the emulator does not take reach stub 1, whose report names them;
// every register and the flags are as the exception left them.
TEST(FpeHandOn, OtherWordsReachTheUnhandledInstructionReport) {
  struct Case {
    unsigned mask;
    ARMword cpsr, word;
  };
  for (Case c : {Case{MASK_ARMV5TE, 0x10, 0xE7F000F0},  // undefined
                 {MASK_ARMV5TE, 0x10, 0xEE000310},      // MCR p3
                 {MASK_ARMV5TE, 0x13, 0xEC410100},      // MCRR p1 on ARMv5E
                 {MASK_ARMV5TE, 0x10, 0xEE300210},      // MRC p2
                 {MASK_ARMV5TE, 0x10, rfc(0)},          // RFC from User mode
                 {MASK_ARMV5TE, 0x10, wfs(15)},         // WFS of R15
                 {MASK_ARMV3, 0x00, wfc(1)},            // WFC from User-26
                 {MASK_ARMV2, 0x03, 0xE7F000F0},
                 {MASK_ARMV2, 0x00, 0xEE000310},        // MCR p3: no model has 3
                 {MASK_EP9312, 0x10, 0xEC900100}}) {    // post-index without write-back
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.word) + (big ? " big" : ""));
      Vems_State *s = caller_state(c.mask, big, 0x60000000 | c.cpsr);
      for (unsigned r = 0; r < 13; ++r)
        s->Reg[r] = 0x10 + r;
      put_words(s, CODE, {c.word});
      std::string report;
      {
        FdCapture out(1);
        run_from(s, CODE);
        report = out.text();
      }
      char expected[96];
      std::snprintf(expected, sizeof expected,
                    "sim: exception: Unhandled Instruction '0x%08x' at 0x%08x.  Stopping.\n",
                    c.word, CODE);
      EXPECT_EQ(report, expected);
      EXPECT_EQ(s->EndCondition, 3u);
      for (unsigned r = 0; r < 13; ++r)
        EXPECT_EQ(s->Reg[r], 0x10 + r) << r;
      EXPECT_EQ(s->ZFlag, 1u);
      EXPECT_EQ(s->CFlag, 1u);
      EXPECT_EQ(s->NFlag, 0u);
    }
  }
}

// Thumb state reaches the emulator with its undefined words; they go on
// unchanged.
TEST(FpeHandOn, ThumbWordsGoOn) {
  Vems_State *s = caller_state(MASK_ARMV5TE, false, 0x30);
  put_words(s, CODE, {0x0000DE01}); // an undefined Thumb word
  FdCapture out(1);
  run_from(s, CODE);
  EXPECT_EQ(s->EndCondition, 3u);
  EXPECT_EQ(out.text(), "sim: exception: Unhandled Instruction '0x0000de01' at 0x00008000.  Stopping.\n");
  EXPECT_EQ(Vems_GetSPSR(s, UNDEF32MODE) & 0x20, 0x20u);
}

// The bytes a store names: [first, end) from its base before the run.
struct Named {
  ARMword first = 0, end = 0;
};
Named store_named(ARMword word, const ARMword (&regs)[15]) {
  if ((word & 0x0E000000) != 0x0C000000 || (word & 0x00100000))
    return {};
  unsigned size_bits = (word >> 21 & 2) | (word >> 15 & 1);
  ARMword size = (word >> 8 & 15) == 1 ? (size_bits == 0 ? 4 : size_bits == 1 ? 8 : 12)
                                       : 12 * (size_bits == 0 ? 4 : size_bits);
  ARMword base = regs[word >> 16 & 15], offset = (word & 0xFF) * 4;
  ARMword moved = word & 0x00800000 ? base + offset : base - offset;
  ARMword first = word & 0x01000000 ? moved : base;
  return {first, first + size};
}

// The words around every base register the sweep uses.
std::vector<ARMword> data_words(Vems_State *s) {
  std::vector<ARMword> w;
  for (ARMword a = 0x8800; a < 0xA400; a += 4)
    w.push_back(Vems_ReadWord(s, a));
  for (ARMword a = 0xFC00; a < 0x10400; a += 4)
    w.push_back(Vems_ReadWord(s, a));
  return w;
}
ARMword data_address(std::size_t k) {
  constexpr std::size_t low = (0xA400 - 0x8800) / 4;
  return k < low ? 0x8800 + 4 * static_cast<ARMword>(k) : 0xFC00 + 4 * static_cast<ARMword>(k - low);
}

// A fixed-seed sweep of coprocessor 1 and 2 words of every class: each is
// emulated (the run reaches the breakpoint after it) or handed on with every
// register unchanged; memory changes only where an emulated store names it,
// and the image's code stays as it was.
TEST(FpeSweep, EveryWordIsEmulatedOrHandedOnUnchanged) {
  std::mt19937 random(1818);
  unsigned emulated = 0, handed_on = 0;
  for (bool big : {false, true}) {
    Vems_State *s = caller_state(MASK_ARMV5TE, big, 0x13);
    std::vector<ARMword> code;
    for (ARMword a = 0x2188; a < 0x720C; a += 4)
      code.push_back(Vems_ReadWord(s, a));
    for (int i = 0; i < 1500; ++i) {
      ARMword classes[] = {0x0C000000, 0x0D000000, 0x0E000000};
      ARMword word = 0xE0000000 | classes[random() % 3] | (random() & 0x00FFF0FF) |
                     (1 + random() % 2) << 8;
      if (((word >> 16) & 15) == 15)
        word &= ~0x00080000u; // R15 bases would reach the code itself
      for (unsigned r = 0; r < 13; ++r)
        s->Reg[r] = 0x9000 + 0x400 * (r % 4) + 4 * r;
      s->Reg[13] = 0x10000;
      s->Reg[14] = 0x44;
      s->EndCondition = 0;
      ARMword before[15];
      for (unsigned r = 0; r < 15; ++r)
        before[r] = s->Reg[r];
      put_words(s, CODE, {word, BREAKPOINT});
      std::vector<ARMword> memory = data_words(s);
      {
        FdCapture out(1);
        run_from(s, CODE);
      }
      SCOPED_TRACE(std::to_string(word));
      Named named = s->EndCondition == 143 ? store_named(word, before) : Named{};
      std::vector<ARMword> after = data_words(s);
      for (std::size_t k = 0; k < memory.size(); ++k) {
        ARMword a = data_address(k);
        if (a < named.first || a >= named.end) {
          ASSERT_EQ(after[k], memory[k]) << std::hex << a << " after " << word;
        }
      }
      if (s->EndCondition == 143) {
        ++emulated;
      } else {
        ASSERT_EQ(s->EndCondition, 3u) << std::hex << word;
        ++handed_on;
        for (unsigned r = 0; r < 13; ++r)
          EXPECT_EQ(s->Reg[r], before[r]) << r;
      }
      Vems_SetCPSR(s, 0x13);
    }
    for (ARMword a = 0x2188, k = 0; a < 0x720C; a += 4, ++k)
      ASSERT_EQ(Vems_ReadWord(s, a), code[k]) << std::hex << a;
  }
  EXPECT_GT(emulated, 500u);
  EXPECT_GT(handed_on, 200u);
}

// A clang-built program with floating-point instructions, run from the
// command line in both byte orders: its results through semihosting.
TEST(FpeProgram, PrintsItsResultsFromTheCommandLine) {
  for (const char *name : {"core_fpa_le", "core_fpa_be"}) {
    run_outcome o = run_driver(run_request({armtest::ProgramPath(name)}));
    EXPECT_EQ(o.out, "sum 3ff99999 9999999a\n"
                     "product 3fc33333 33333334\n"
                     "quotient 402e0000 00000000\n"
                     "root 3fd43d13 6248490f\n"
                     "fix 15\n"
                     "compare 2\n")
        << name;
    EXPECT_EQ(o.err, "") << name;
    EXPECT_EQ(o.status, 0) << name;
  }
}

// The same on ARMv2 (the program's architecture note), from Supervisor-26.
TEST(FpeProgram, RunsOnArmV2) {
  for (const char *name : {"core_fpa26_le", "core_fpa26_be"}) {
    run_outcome o = run_driver(run_request({armtest::ProgramPath(name)}));
    EXPECT_EQ(o.out, "product 3fc33333 33333334\ngreater\n") << name;
    EXPECT_EQ(o.status, 0) << name;
  }
}

} // namespace
