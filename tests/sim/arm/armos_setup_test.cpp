// What the semihosting set-up leaves in low memory and in the registers,
// in both byte orders, and how the emulator image hands an instruction on.
#include <gtest/gtest.h>

#include <string>

#include "semihosting/os_state.h"
#include "sim/common/capture.h"

namespace {

using namespace armsim;
using namespace semitest;

constexpr ARMword FPE_BASE = 0x2000, FPE_END = 0x7300, MARKER = 0x7210;

ARMword word_at(Vems_State *s, ARMword address) { return Vems_ReadWord(s, address); }

TEST(OsSetUp, VectorsStubsAndHandlerTables) {
  Vems_State *s = new_os_state();
  for (ARMword v : {0x00u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u, 0x1Cu})
    EXPECT_EQ(word_at(s, v), 0xE59FF838u) << v;
  EXPECT_EQ(word_at(s, 0x04), 0xEA00089Bu);
  for (ARMword i = 0; i < 9; ++i) {
    EXPECT_EQ(word_at(s, 0x840 + 4 * i), 0xB80 + 16 * i);
    EXPECT_EQ(word_at(s, 0xAD4 + 8 * i), 0xC10u);
    ARMword stub = 0xB80 + 16 * i;
    EXPECT_EQ(word_at(s, stub), 0xEF000090 + i);
    EXPECT_EQ(word_at(s, stub + 4), 0xE1A0E00Fu);
    EXPECT_EQ(word_at(s, stub + 8), 0xE89B8800u);
    EXPECT_EQ(word_at(s, stub + 12), 0xEF000080 + i);
  }
  EXPECT_EQ(word_at(s, 0xC10), 0xE1A0F00Eu);
  EXPECT_EQ(SWI_vector_installed, 0);
}

TEST(OsSetUp, StackPointersStartAt0x800InEveryPrivilegedMode) {
  Vems_State *s = new_os_state();
  EXPECT_EQ(s->Reg[13], 0x800u);
  for (ARMword mode : {SVC32MODE, ABORT32MODE, UNDEF32MODE, SYSTEM32MODE})
    EXPECT_EQ(Vems_GetReg(s, mode, 13), 0x800u) << mode;
}

TEST(OsSetUp, EmulatorImageFixedWords) {
  Vems_State *s = new_os_state();
  struct {
    ARMword address, value;
  } words[] = {
      {0x2000, 0},          {0x217C, 0},          {0x2180, 0x00070000}, {0x2184, 0xE59FF838},
      {0x2188, 0xE92D400E}, {0x2278, 0xE90D4007}, {0x720C, 0x00002278}, {0x7210, 0xFFFFFFFF},
      {0x7214, 0x80000204}, {0x72FC, 0xFEFEFEFF},
  };
  for (auto w : words)
    EXPECT_EQ(word_at(s, w.address), w.value) << std::hex << w.address;
  for (ARMword a = FPE_BASE; a < FPE_END; a += 4)
    EXPECT_EQ(word_at(s, a) == 0xFFFFFFFF, a == MARKER) << std::hex << a;
}

TEST(OsSetUp, ErrorRecordsFollowTheMarker) {
  const char *texts[] = {
      "Floating Point Exception : Inexact Result",    "Floating Point Exception : Underflow",
      "Floating Point Exception : Divide By Zero",    "Floating Point Exception : Overflow",
      "Floating Point Exception : Invalid Operation",
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    Vems_State *s = new_os_state(big);
    ARMword at = MARKER + 4, code = 0x80000204;
    for (const char *text : texts) {
      EXPECT_EQ(word_at(s, at), code--);
      EXPECT_EQ(get_string(s, at + 4), text);
      at += 4 + (static_cast<ARMword>(std::string(text).size()) / 4 + 1) * 4;
    }
    EXPECT_EQ(at, 0x72FCu);
  }
}

// Big-endian memory turns only the texts; code and every word up to the
// marker read as written.
TEST(OsSetUp, BigEndianReversesOnlyTheTextWordsAfterTheMarker) {
  Vems_State *little = new_os_state(false);
  Vems_State *big = new_os_state(true);
  for (ARMword a = 0; a < FPE_END; a += 4) {
    ARMword l = word_at(little, a), b = word_at(big, a);
    if (a <= MARKER || l >= 0x80000000)
      EXPECT_EQ(b, l) << std::hex << a;
    else
      EXPECT_EQ(b, __builtin_bswap32(l)) << std::hex << a;
  }
  std::string floating;
  for (ARMword a = 0x7218; a < 0x7220; ++a)
    floating += static_cast<char>(Vems_SafeReadByte(big, a));
  EXPECT_EQ(floating, "Floating");
}

TEST(OsSetUp, VerboseStatePrintsItsNotesInOrder) {
  FdCapture out(1);
  Vems_State *s = new_os_state(false, 0, true);
  EXPECT_EQ(out.text(), ", 4 Gb memory, Demon 1.01, FPE");
  EXPECT_EQ(s->verbose, 1u);
}

TEST(OsSetUp, AnXScaleStateKeepsOnlyAngel) {
  swi_mask = 0xFFFFFFFF;
  new_os_state(false, 0x1380);
  EXPECT_EQ(swi_mask, 0x2u);
}

TEST(OsSetUp, OtherStatesKeepEveryProtocol) {
  swi_mask = 0xFFFFFFFF;
  new_os_state(false, 0x180);
  EXPECT_EQ(swi_mask, 0xFFFFFFFFu);
}

// An undefined instruction goes through the image to the saved vector word,
// which loads stub 1: its report names the instruction, with the registers,
// the status and the link as the exception left them.
TEST(FpeImage, PassesAnUndefinedInstructionToTheSavedVectorWord) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    Vems_State *s = new_os_state(big, 0x180);
    Vems_SetCPSR(s, 0x60000010); // user mode, Z and C set
    put_words(s, 0x8000,
              {
                  0xE3A00011, // mov r0, #0x11
                  0xE3A01022, // mov r1, #0x22
                  0xE3A02033, // mov r2, #0x33
                  0xE3A0E044, // mov lr, #0x44
                  0xE7F000F0, // undefined
              });
    FdCapture out(1);
    run_from(s, 0x8000);
    EXPECT_EQ(out.text(),
              "sim: exception: Unhandled Instruction '0xe7f000f0' at 0x00008010.  Stopping.\n");
    EXPECT_EQ(s->EndCondition, 3u);
    EXPECT_EQ(Vems_GetReg(s, UNDEF32MODE, 14), 0x8014u);
    EXPECT_EQ(Vems_GetSPSR(s, UNDEF32MODE), 0x60000010u);
    EXPECT_EQ(Vems_GetReg(s, UNDEF32MODE, 13), 0x800u);
    EXPECT_EQ(Vems_GetReg(s, USER32MODE, 14), 0x44u);
    for (unsigned r = 0; r < 3; ++r)
      EXPECT_EQ(Vems_GetReg(s, USER32MODE, r), 0x11u * (r + 1)) << r;
  }
}

// The saved word's offset is honoured: one that loads stub 2's address makes
// the stub return through the frame that fp points at.
TEST(FpeImage, ActsOnTheSavedWordAsIfItStoodAtTheVector) {
  Vems_State *s = new_os_state(false, 0x180);
  put_words(s, 0x2184, {0xE59FF83C}); // LDR PC, [PC, #0x83C]: from 0x848
  put_words(s, 0x9000, {0, 0x8100});  // frame: fp, pc
  put_words(s, 0x8000,
            {0xE3A0BA09, 0xE3A00007, 0xE7F000F0}); // mov fp, #0x9000; mov r0, #7; undefined
  put_words(s, 0x8100, {0xEF180000});
  run_from(s, 0x8000);
  EXPECT_EQ(s->EndCondition, 143u);
  EXPECT_EQ(s->Reg[0], 7u);
  EXPECT_EQ(s->Mode, UNDEF32MODE);
  EXPECT_EQ(Vems_GetReg(s, UNDEF32MODE, 11), 0u);
}

} // namespace
