// Coprocessor attachment by processor model, and the simple MMU, validation
// and interrupt coprocessors through their slots and through the core.
#include "armtest.h"

#include <string>

#include "copro_words.h"
#include "sim/common/capture.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

// Checks which coprocessor handlers each processor model gets, and then what those handlers do. A
// StateOwner builds a simulator state for a model; tests either call the handlers in its
// per-coprocessor slots directly, which gives exact control of arguments and answers, or run short
// instruction sequences so that the core makes the calls. The validation registers link the later
// parts: a CDP names the register that holds its delay, so tests load that register first. Timing
// is judged by the state's cycle counters, whose sum wraps at 32 bits.
constexpr unsigned MASK_ARMV2 = 0x1;
constexpr unsigned MASK_EP9312 = 0x440;
constexpr unsigned MASK_XSCALE_IWMMXT = 0xB80;

constexpr ARMword MMU_ID = 0x41440110;

using coprotest::Cdp;
using coprotest::Ldc;
using coprotest::Mcr;
using coprotest::Mrc;
using coprotest::Stc;

constexpr ARMword NOP = 0xE1A00000;           // mov r0, r0
constexpr ARMword LDRB_R1_R2 = 0xE5D21000;    // ldrb r1, [r2]
constexpr ARMword MSR_CPSR_C_13 = 0xE321F013;  // msr cpsr_c, #0x13
// EndCondition of a run that stopped because no coprocessor accepted its instruction.
constexpr unsigned UNDEFINED_END = 2;

// What each position holds, one letter per position 0 to 15: '.' empty,
// 'V' the validation coprocessor (4), 'I' validation MRC/MCR with the
// interrupt CDP (5), 'M' the simple MMU (15), 'W' and 'w' the iWMMXt slots
// of 0 and 1, '4', '5' and '6' the EP9312's Maverick unit, 'T', 'D' and 'S'
// the XScale interrupt controller (13), debug and clock (14) and system
// control (15) coprocessors.  Slots that match no letter give '?'.  No
// position has an exit operation.
struct PositionKind {
  char letter;
  Vems_CPInits init;
  Vems_LDCs ldc;
  Vems_STCs stc;
  Vems_MRCs mrc;
  Vems_MCRs mcr;
  Vems_CDPs cdp;
  Vems_CPReads read;
  Vems_CPWrites write;
};

// An empty position still has handlers: LDC and MCR share NoCoPro4R, STC and MRC share NoCoPro4W,
// and CDP has NoCoPro3R. Only its init, read and write slots are null. The rows differ from one
// another, so a match gives one letter.
const PositionKind KINDS[] = {
    {'.', nullptr, NoCoPro4R, NoCoPro4W, NoCoPro4W, NoCoPro4R, NoCoPro3R, nullptr, nullptr},
    {'V', nullptr, ValLDC, ValSTC, ValMRC, ValMCR, ValCDP, nullptr, nullptr},
    {'I', nullptr, NoCoPro4R, NoCoPro4W, ValMRC, ValMCR, IntCDP, nullptr, nullptr},
    {'M', MMUInit, NoCoPro4R, NoCoPro4W, MMUMRC, MMUMCR, NoCoPro3R, MMURead, MMUWrite},
    {'W', nullptr, IwmmxtLDC, IwmmxtSTC, NoCoPro4W, NoCoPro4R, IwmmxtCDP, nullptr, nullptr},
    {'w', nullptr, NoCoPro4R, NoCoPro4W, IwmmxtMRC, IwmmxtMCR, IwmmxtCDP, nullptr, nullptr},
    {'4', nullptr, DSPLDC4, DSPSTC4, DSPMRC4, DSPMCR4, DSPCDP4, nullptr, nullptr},
    {'5', nullptr, DSPLDC5, DSPSTC5, DSPMRC5, DSPMCR5, DSPCDP5, nullptr, nullptr},
    {'6', nullptr, NoCoPro4R, NoCoPro4W, DSPMRC6, DSPMCR6, DSPCDP6, nullptr, nullptr},
    {'T', XScale_cp13_init, XScale_cp13_LDC, XScale_cp13_STC, XScale_cp13_MRC, XScale_cp13_MCR,
     NoCoPro3R, XScale_cp13_read_reg, XScale_cp13_write_reg},
    {'D', XScale_cp14_init, XScale_cp14_LDC, XScale_cp14_STC, XScale_cp14_MRC, XScale_cp14_MCR,
     NoCoPro3R, XScale_cp14_read_reg, XScale_cp14_write_reg},
    {'S', XScale_cp15_init, NoCoPro4R, NoCoPro4W, XScale_cp15_MRC, XScale_cp15_MCR, NoCoPro3R,
     XScale_cp15_read_reg, XScale_cp15_write_reg},
};

// All the slots must agree with one row, so a position left half replaced by a later selection
// shows as '?' instead of passing for either coprocessor.
char Position(const Vems_State *s, unsigned n) {
  for (const PositionKind &k : KINDS)
    if (s->CPInit[n] == k.init && s->CPExit[n] == nullptr && s->LDC[n] == k.ldc &&
        s->STC[n] == k.stc && s->MRC[n] == k.mrc && s->MCR[n] == k.mcr && s->CDP[n] == k.cdp &&
        s->CPRead[n] == k.read && s->CPWrite[n] == k.write)
      return k.letter;
  return '?';
}

std::string Positions(const Vems_State *s) {
  std::string map;
  for (unsigned n = 0; n < 16; n++)
    map += Position(s, n);
  return map;
}

struct AttachmentCase {
  unsigned mask;
  const char *positions;
};

constexpr AttachmentCase ATTACHMENTS[] = {
    {MASK_ARMV2, "....VI.........M"},
    {armtest::MASK_V4T, "....VI.........M"},
    {armtest::MASK_V5TE, "....VI.........M"},
    {MASK_EP9312, "....456........M"},
    {MASK_XSCALE_IWMMXT, "Ww..VI.......TDS"},
    {armtest::MASK_XSCALE, "....VI.......TDS"},
};

TEST(Attachment, EachModelGetsItsCoprocessorsAndNothingElse) {
  for (const AttachmentCase &c : ATTACHMENTS) {
    // A new state for each model, so nothing can be left over from the previous case.
    StateOwner o(c.mask);
    EXPECT_EQ(Positions(o.s), c.positions) << std::hex << c.mask;
  }
}

TEST(Attachment, ALaterSelectionReplacesAnEarlierOne) {
  StateOwner o(armtest::MASK_V4T);
  // The second round also puts the first model after the last one, which makes positions 13 and 14
  // go from XScale's coprocessors back to empty.
  for (unsigned round = 0; round < 2; round++) {
    for (const AttachmentCase &c : ATTACHMENTS) {
      EXPECT_EQ(Vems_SelectProcessor(o.s, c.mask), TRUE);
      EXPECT_EQ(Positions(o.s), c.positions) << std::hex << c.mask;
    }
  }
}

// What a selection prints on standard output.
std::string SelectionOutput(Vems_State *s, unsigned mask) {
  // The capture of descriptor 1 has to exist before the selection prints.
  FdCapture out(1);
  Vems_SelectProcessor(s, mask);
  return out.text();
}

TEST(Attachment, TheMmuInitRebuildsItsControlWordAndPrintsItsNoteOnlyWhenVerbose) {
  StateOwner o(armtest::MASK_V5TE, true);
  // Puts a control word in place with late aborts and stray high bits set, so that the value read
  // after the next selection shows it was rebuilt and not kept.
  o.s->MCR[15](o.s, CP_FIRST, Mcr(15, 1), 0x123456F0);
  o.s->verbose = 1;
  EXPECT_EQ(SelectionOutput(o.s, armtest::MASK_V5TE), ", MMU present");
  ARMword reg1 = 0;
  o.s->MRC[15](o.s, CP_FIRST, Mrc(15, 1), &reg1);
  // Selection sets 32-bit program and data space and no late aborts; the
  // byte order is the program's.
  EXPECT_EQ(reg1, 0xB0u);
  // An XScale has another coprocessor, with another init, at position 15, so nothing is printed
  // although verbose is still on.
  EXPECT_EQ(SelectionOutput(o.s, armtest::MASK_XSCALE), "");
  EXPECT_EQ(SelectionOutput(o.s, MASK_ARMV2), ", MMU present");
  o.s->MRC[15](o.s, CP_FIRST, Mrc(15, 1), &reg1);
  // Only the byte order bit (0x80) is left, since a 26-bit-only processor gets neither 32-bit
  // program space (0x10) nor 32-bit data space (0x20).
  EXPECT_EQ(reg1, 0x80u);
  o.s->verbose = 0;
  EXPECT_EQ(SelectionOutput(o.s, armtest::MASK_V5TE), "");
}

struct UndefinedCase {
  unsigned mask;
  ARMword instr;
  const char *what;
};

TEST(Attachment, PositionsLeftEmptyTakeTheUndefinedInstruction) {
  const UndefinedCase cases[] = {
      {armtest::MASK_V5TE, Ldc(5, 0, 1), "ldc p5"},
      {armtest::MASK_V5TE, Stc(5, 0, 1), "stc p5"},
      {armtest::MASK_V5TE, Cdp(6, 0, 0), "cdp p6"},
      {armtest::MASK_V5TE, Mrc(6, 0), "mrc p6"},
      {armtest::MASK_V5TE, Cdp(15, 0, 0), "cdp p15"},
      {armtest::MASK_V5TE, Ldc(15, 0, 1), "ldc p15"},
      {MASK_EP9312, Ldc(6, 0, 1), "ldc p6 on the EP9312"},
      {MASK_EP9312, Stc(6, 0, 1), "stc p6 on the EP9312"},
      {MASK_EP9312, Mrc(7, 0), "mrc p7 on the EP9312"},
      {MASK_XSCALE_IWMMXT, Mrc(0, 0), "mrc p0"},
      {MASK_XSCALE_IWMMXT, Mcr(0, 0), "mcr p0"},
      {MASK_XSCALE_IWMMXT, Cdp(15, 0, 0), "cdp p15 on XScale"},
  };
  for (const UndefinedCase &c : cases) {
    StateOwner o(c.mask);
    // A marker that a refused MRC must leave in r0; r1 gives the LDC and STC cases a base address.
    o.s->Reg[0] = 0x5A5A;
    o.s->Reg[1] = 0x1000;
    o.RunCode(0x8000, {c.instr});
    EXPECT_EQ(o.s->EndCondition, UNDEFINED_END) << c.what;
    EXPECT_EQ(o.s->Reg[0], 0x5A5Au) << c.what;
  }
}

// ------------------------------------------------------------ simple MMU

class Mmu : public testing::Test {
 protected:
  // This model has the simple MMU at position 15, which Read and Write below call directly.
  Mmu() : o(armtest::MASK_V5TE) {}
  ARMword Read(unsigned crn) {
    // Starts from a value that no test writes, so a read that answers CP_DONE without storing
    // anything is noticed.
    ARMword value = 0xDEAD;
    EXPECT_EQ(o.s->MRC[15](o.s, CP_FIRST, Mrc(15, crn), &value), CP_DONE);
    return value;
  }
  void Write(unsigned crn, ARMword value) {
    EXPECT_EQ(o.s->MCR[15](o.s, CP_FIRST, Mcr(15, crn), value), CP_DONE);
  }
  StateOwner o;
};

TEST_F(Mmu, RegisterZeroIsTheIdentificationAndCrnBitThreeIsIgnored) {
  for (unsigned n = 2; n < 8; n++)
    Write(n, 0x100 * n);
  Write(0, 0xFFFF);
  // CRn 9 is 1 once bit 3 is dropped, so this sets the control word; 0x30 keeps 32-bit program and
  // data space.
  Write(9, 0x30);
  EXPECT_EQ(Read(0), MMU_ID);
  EXPECT_EQ(Read(8), MMU_ID);
  EXPECT_EQ(Read(1), 0x30u);
  for (unsigned n = 2; n < 8; n++) {
    EXPECT_EQ(Read(n), 0x100 * n);
    EXPECT_EQ(Read(n + 8), 0x100 * n);
  }
}

TEST_F(Mmu, TheRegisterInterfaceReachesRegistersZeroToSeven) {
  Vems_CPReads read = o.s->CPRead[15];
  Vems_CPWrites write = o.s->CPWrite[15];
  EXPECT_TRUE(write(o.s, 3, 0x333));
  EXPECT_TRUE(write(o.s, 0, 0x777));
  // Unlike CRn in an instruction, a register number of 8 is not folded onto 0: the write answers
  // true but changes nothing, and the read below leaves its variable at 0x1234.
  EXPECT_TRUE(write(o.s, 8, 0x888));
  EXPECT_TRUE(write(o.s, 1, 0xB0));
  EXPECT_EQ(o.s->bigendSig, 1u);
  ARMword value = 0;
  EXPECT_TRUE(read(o.s, 0, &value));
  EXPECT_EQ(value, MMU_ID);
  EXPECT_TRUE(read(o.s, 3, &value));
  EXPECT_EQ(value, 0x333u);
  value = 0x1234;
  EXPECT_TRUE(read(o.s, 8, &value));
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(Read(0), MMU_ID);
  EXPECT_EQ(Read(1), 0xB0u);
}

struct SignalCase {
  unsigned before;  // prog32, data32, lateabt, bigend as bits 4 to 7
  ARMword written;
  unsigned after;
  // Whether the write should set Emulate to CHANGEMODE, which makes the run loop start again with
  // the new signals.
  bool changemode;
};

TEST_F(Mmu, ControlWordBitsSetTheSignalsAndOnlyAChangeRestartsTheRunLoop) {
  const SignalCase cases[] = {
      {0x30, 0x70, 0x70, true},        // late aborts on
      {0x70, 0x70, 0x70, false},       // the same again
      {0x30, 0xFFFFFF3F, 0x30, false},  // other bits do not count
      {0x30, 0x20, 0x20, true},        // 26-bit program space
      {0x30, 0x10, 0x10, true},        // 26-bit data addresses
      {0x30, 0xB0, 0xB0, true},        // big-endian
      {0xB0, 0x30, 0x30, true},        // and back
      {0x00, 0xF0, 0xF0, true},
      {0xF0, 0x00, 0x00, true},
  };
  for (const SignalCase &c : cases) {
    // The signals are set directly rather than by an earlier write, so each case starts from its
    // own state whatever the case before it left. Shifting 0xB0 right by 4, 5, 6 and 7 gives
    // prog32 1, data32 1, lateabt 0 and bigend 1.
    o.s->prog32Sig = c.before >> 4 & 1;
    o.s->data32Sig = c.before >> 5 & 1;
    o.s->lateabtSig = c.before >> 6 & 1;
    o.s->bigendSig = c.before >> 7 & 1;
    // Clears a CHANGEMODE left by the previous case, which would otherwise hide a missing or an
    // unwanted restart.
    o.s->Emulate = RUN;
    Write(1, c.written);
    unsigned after = o.s->prog32Sig << 4 | o.s->data32Sig << 5 | o.s->lateabtSig << 6 |
                     o.s->bigendSig << 7;
    EXPECT_EQ(after, c.after) << std::hex << c.written;
    EXPECT_EQ(o.s->Emulate, c.changemode ? CHANGEMODE : RUN) << std::hex << c.written;
    // The register keeps the whole word, even the bits that drive no signal, such as the upper
    // ones of 0xFFFFFF3F.
    EXPECT_EQ(Read(1), c.written);
  }
}

TEST_F(Mmu, AByteOrderSwitchHoldsFromTheNextInstruction) {
  o.Put(0x1000, {0x11223344});
  // 0xB0 is the 32-bit setting 0x30 plus the big-endian bit 0x80. The word is stored before the
  // switch, so the same ldrb that would have read 0x44 now reads 0x11.
  o.s->Reg[0] = 0xB0;
  o.s->Reg[2] = 0x1000;
  o.RunCode(0x8000, {Mcr(15, 1), LDRB_R1_R2});
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[1], 0x11u);
  EXPECT_EQ(o.s->bigendSig, 1u);
}

// ------------------------------------------------- validation coprocessor

TEST(Validation, SixteenRegistersSharedByCoprocessorsFourAndFive) {
  StateOwner o(armtest::MASK_V5TE);
  // Odd registers are written through p4 and even ones through p5; reading each through both then
  // proves that there is one set of registers, not two.
  for (unsigned n = 0; n < 16; n++)
    EXPECT_EQ(o.s->MCR[n % 2 ? 4 : 5](o.s, CP_FIRST, Mcr(4, n), 0xC0DE0000 + n), CP_DONE);
  for (unsigned n = 0; n < 16; n++) {
    for (unsigned cp : {4u, 5u}) {
      ARMword value = 0;
      EXPECT_EQ(o.s->MRC[cp](o.s, CP_FIRST, Mrc(cp, n), &value), CP_DONE);
      EXPECT_EQ(value, 0xC0DE0000 + n) << "c" << n << " through p" << cp;
    }
  }
}

TEST(Validation, ShortTransfersMoveOneWordAndLongOnesFiveKeepingTheLast) {
  StateOwner o(armtest::MASK_V5TE);
  o.Put(0x1000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  o.s->Reg[1] = 0x1000;
  o.s->Reg[5] = 0xAB;
  o.s->Reg[6] = 0x2000;
  o.s->Reg[7] = 0x3000;
  // The long load starts again at 0x1000, as the short one leaves r1 alone. It passes over 0x11 to
  // 0x55 and the register ends with the fifth word; 0x66 lies just beyond.
  o.RunCode(0x8000, {Ldc(4, 2, 1), Mrc(4, 2, 3), Ldc(4, 2, 1, true), Mrc(4, 2, 4),
                     Mcr(4, 9, 5), Stc(4, 9, 6), Stc(4, 9, 7, true)});
  ASSERT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[3], 0x11u);
  EXPECT_EQ(o.s->Reg[4], 0x55u);
  EXPECT_EQ(o.Word(0x2000), 0xABu);
  EXPECT_EQ(o.Word(0x2004), 0u);
  for (ARMword a = 0x3000; a < 0x3014; a += 4)
    EXPECT_EQ(o.Word(a), 0xABu) << std::hex << a;
  // Five words from 0x3000 end at 0x3010, so the sixth must be untouched.
  EXPECT_EQ(o.Word(0x3014), 0u);
}

// One wait of `delay` cycles with the cycle total starting at `start`.
struct WaitCase {
  std::uint32_t start;
  ARMword delay;
};

// Several cases cross the 32-bit wrap: 0xFFFFFF9C + 100 ends exactly at 0, and 5 + 0xFFFFFFFF ends
// at 4, below its start. A plain comparison of the total with the due time would end such waits at
// the wrong cycle.
constexpr WaitCase WAITS[] = {
    {0, 0},           {0, 1},           {0, 100},         {0xFFFFFFF0, 100},
    {0xFFFFFFFF, 1},  {0xFFFFFFFF, 2},  {0xFFFFFF9C, 100}, {5, 0xFFFFFFFF},
    {0x80000000, 0x80000001},
};

class Waits : public testing::TestWithParam<ARMword> {};

TEST_P(Waits, LastExactlyTheirDelayWhereverTheCycleTotalStands) {
  const ARMword instr = GetParam();
  for (const WaitCase &c : WAITS) {
    StateOwner o(armtest::MASK_V5TE);
    // Both CDPs under test name register 3 for their delay, and p4 and p5 share it, so loading it
    // through p4 serves both.
    o.s->MCR[4](o.s, CP_FIRST, Mcr(4, 3), c.delay);
    o.s->NumScycles = c.start;
    // Set to sequential first, so that the non-sequential value checked below must come from the
    // CDP.
    o.s->NextInstr = NEXT_SEQ;
    Vems_CDP(o.s, instr);
    EXPECT_EQ(o.s->NumIcycles, c.delay) << std::hex << c.start << " " << c.delay;
    EXPECT_EQ(Vems_Time(o.s), c.start + c.delay) << std::hex << c.start << " " << c.delay;
    EXPECT_EQ(o.s->NextInstr, NEXT_NONSEQ);
  }
}

INSTANTIATE_TEST_SUITE_P(ValidationAndInterruptOpcodeZero, Waits,
                         testing::Values(Cdp(4, 0, 3), Cdp(5, 0, 3)));

TEST(Validation, AWaitAnswersBusyUntilItsDelayHasPassed) {
  StateOwner o(armtest::MASK_V5TE);
  o.s->MCR[4](o.s, CP_FIRST, Mcr(4, 3), 3);
  o.s->NumScycles = 0xFFFFFFFE;
  Vems_CDPs cdp = o.s->CDP[4];
  // The wait is due at 0xFFFFFFFE + 3, which wraps to 1. The first call already adds delay - 1 = 2
  // idle cycles and brings the total to 0; the last cycle is left to the caller, which is why the
  // wait is done only after the increment below.
  ASSERT_EQ(cdp(o.s, CP_FIRST, Cdp(4, 0, 3)), CP_BUSY);
  EXPECT_EQ(o.s->NumIcycles, 2u);
  EXPECT_EQ(cdp(o.s, CP_BUSY_AGAIN, Cdp(4, 0, 3)), CP_BUSY);
  o.s->NumIcycles++;
  EXPECT_EQ(cdp(o.s, CP_BUSY_AGAIN, Cdp(4, 0, 3)), CP_DONE);
  // A wait that is interrupted gives up with CP_CANT instead of finishing.
  EXPECT_EQ(cdp(o.s, CP_INTERRUPT, Cdp(4, 0, 3)), CP_CANT);
}

TEST(Validation, OnlyOpcodeZeroIsACdp) {
  for (unsigned opcode = 1; opcode < 16; opcode++) {
    StateOwner o(armtest::MASK_V5TE);
    o.RunCode(0x8000, {Cdp(4, opcode, 0)});
    EXPECT_EQ(o.s->EndCondition, UNDEFINED_END) << opcode;
  }
}

// ------------------------------------------------- interrupt coprocessor

class Interrupts : public testing::Test {
 protected:
  // The FIQ vector is the word after the IRQ vector, so two breakpoints in a row cover both.
  Interrupts() : o(armtest::MASK_V5TE) {
    // The IRQ and FIQ handlers stop the run where they start.
    o.Put(VECTOR_IRQ, {armtest::BREAKPOINT, armtest::BREAKPOINT});
  }
  void SetValReg(unsigned n, ARMword value) { o.s->MCR[4](o.s, CP_FIRST, Mcr(4, n), value); }
  ARMword ValReg(unsigned n) {
    ARMword value = 0;
    o.s->MRC[4](o.s, CP_FIRST, Mrc(4, n), &value);
    return value;
  }
  // Calls the handler without running the core, so no cycles pass and no interrupt is taken in
  // between. Register 0 is named, so this suits opcodes that need no delay.
  unsigned Op(unsigned opcode) { return o.s->CDP[5](o.s, CP_FIRST, Cdp(5, opcode, 0)); }
  // Runs `code` at 0x8000 followed by `nops` NOPs and the breakpoint.
  void Run(std::initializer_list<ARMword> code, unsigned nops) {
    o.Put(0x8000, code);
    // The padding starts straight after the code: one instruction and 60 NOPs put the breakpoint
    // at 0x8004 + 240 = 0x80F4. The NOPs give a timed raise the cycles it needs to fall due before
    // the run stops.
    ARMword a = 0x8000 + 4 * static_cast<ARMword>(code.size());
    for (unsigned i = 0; i < nops; i++, a += 4)
      o.Put(a, {NOP});
    o.Put(a, {armtest::BREAKPOINT});
    o.RunFrom(0x8000);
  }
  StateOwner o;
};

struct RaiseCase {
  unsigned opcode;
  ARMword vector;
  ARMword mode;
};

// Opcode 1 raises FIQ and 2 raises IRQ; adding 2 gives the opcode that releases the same line.
constexpr RaiseCase RAISES[] = {{1, VECTOR_FIQ, FIQ32MODE}, {2, VECTOR_IRQ, IRQ32MODE}};

TEST_F(Interrupts, ADelayOfZeroEntersAtOnceWhateverTheMasks) {
  for (const RaiseCase &c : RAISES) {
    SetValReg(1, 0);
    Vems_SetCPSR(o.s, 0xD3);
    Run({NOP, Cdp(5, c.opcode, 1)}, 0);
    ASSERT_EQ(o.s->EndCondition, END_BREAKPOINT);
    EXPECT_EQ(Vems_GetPC(o.s), c.vector + 8) << "the breakpoint at the vector ran";
    EXPECT_EQ(o.s->Mode, c.mode);
    // The CDP is at 0x8004, so r14 is exactly the next address. The timed raises below instead
    // leave r14 4 past the interrupted instruction, as their checks allow for.
    EXPECT_EQ(o.s->Reg[14], 0x8008u) << "the address after the CDP";
    EXPECT_EQ(Vems_GetSPSR(o.s, c.mode), 0xD3u);
    EXPECT_EQ(o.s->Exception, 0u) << "no line asserted";
    // The lines are active low, so the AND is 1 only while neither is asserted.
    EXPECT_EQ(o.s->NfiqSig & o.s->NirqSig, 1u);
  }
}

TEST_F(Interrupts, ATimedRaiseIsTakenAtTheFirstInstructionItsDelayLater) {
  for (const RaiseCase &c : RAISES) {
    SetValReg(1, 50);
    Vems_SetCPSR(o.s, 0x13);
    // The CDP runs at time t; each NOP after it starts one cycle later.
    Run({Cdp(5, c.opcode, 1)}, 60);
    ASSERT_EQ(o.s->EndCondition, END_BREAKPOINT);
    EXPECT_EQ(o.s->Mode, c.mode);
    EXPECT_EQ(Vems_GetPC(o.s), c.vector + 8) << "the breakpoint at the vector ran";
    // NOP number k starts k cycles after the CDP, so a delay of 50 stops the one at 0x8000 + 200 =
    // 0x80C8.
    EXPECT_EQ(o.s->Reg[14] - 4, 0x8000u + 4 * 50) << "the interrupted instruction";
    EXPECT_EQ(o.s->Exception, 1u);
    // The line stays asserted after the interrupt is taken. Releasing it checks the count and also
    // gives the next case a clean start.
    EXPECT_EQ(Op(c.opcode + 2), CP_DONE);
    EXPECT_EQ(o.s->Exception, 0u);
    EXPECT_EQ(o.s->NfiqSig & o.s->NirqSig, 1u);
  }
}

TEST_F(Interrupts, AMaskedRaiseIsTakenRightAfterTheMaskClears) {
  SetValReg(1, 10);
  Vems_SetCPSR(o.s, 0x93);
  Run({Cdp(5, 2, 1), NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, MSR_CPSR_C_13},
      4);
  ASSERT_EQ(o.s->Mode, IRQ32MODE);
  EXPECT_EQ(o.s->Reg[14] - 4, 0x8000u + 4 * 14) << "the instruction after the MSR";
}

// The lines and the count of pending ones after a sequence of raises (F, I:
// the timed-event actions) and releases (f, i: opcodes 3 and 4).
struct AccountingCase {
  const char *sequence;
  // The lines are active low: 0 means asserted. The first number counts the asserted lines, so
  // "FI" gives 2, 0, 0.
  unsigned exception, nfiq, nirq;
};

TEST_F(Interrupts, ReleasesCountOffOnlyAssertedLines) {
  const AccountingCase cases[] = {
      {"f", 0, 1, 1},    {"i", 0, 1, 1},    {"F", 1, 0, 1},    {"I", 1, 1, 0},
      {"Ff", 0, 1, 1},   {"Fi", 1, 0, 1},   {"If", 1, 1, 0},   {"Ii", 0, 1, 1},
      {"fF", 1, 0, 1},   {"iI", 1, 1, 0},   {"FI", 2, 0, 0},   {"IF", 2, 0, 0},
      {"FIf", 1, 1, 0},  {"FIi", 1, 0, 1},  {"FIfi", 0, 1, 1}, {"FIif", 0, 1, 1},
      {"Fiif", 0, 1, 1}, {"IffF", 2, 0, 0}, {"ffii", 0, 1, 1},
  };
  for (const AccountingCase &c : cases) {
    o.s->Exception = 0;
    o.s->NfiqSig = o.s->NirqSig = 1;
    for (const char *op = c.sequence; *op; op++) {
      switch (*op) {
        // The timed-event action is called directly, so the line is asserted at once, with no
        // delay register or cycles involved.
        case 'F': DoAFIQ(o.s); break;
        case 'I': DoAIRQ(o.s); break;
        case 'f': EXPECT_EQ(Op(3), CP_DONE); break;
        case 'i': EXPECT_EQ(Op(4), CP_DONE); break;
      }
    }
    EXPECT_EQ(o.s->Exception, c.exception) << c.sequence;
    EXPECT_EQ(o.s->NfiqSig, c.nfiq) << c.sequence;
    EXPECT_EQ(o.s->NirqSig, c.nirq) << c.sequence;
  }
}

TEST_F(Interrupts, ARaiseAfterReleasingALineNeverRaisedIsTaken) {
  SetValReg(1, 5);
  Vems_SetCPSR(o.s, 0x13);
  // The first CDP releases an IRQ line that is not asserted. If that were counted, the raise that
  // follows would only bring the count from -1 back to 0 and nothing would seem pending.
  Run({Cdp(5, 4, 0), Cdp(5, 2, 1)}, 10);
  EXPECT_EQ(o.s->Mode, IRQ32MODE);
}

TEST_F(Interrupts, AMaskedFiqSurvivesTheReleaseOfTheIrqLine) {
  SetValReg(1, 2);
  Vems_SetCPSR(o.s, 0x53);
  Run({Cdp(5, 1, 1), NOP, NOP, NOP, Cdp(5, 4, 0), MSR_CPSR_C_13}, 4);
  EXPECT_EQ(o.s->Mode, FIQ32MODE);
  EXPECT_EQ(o.s->Reg[14] - 4, 0x8000u + 4 * 6);
}

TEST_F(Interrupts, OpcodeFiveStoresTheCycleTotal) {
  o.s->NumScycles = 0xFFFFFFF0;
  o.s->NumNcycles = 0x20;
  o.s->NumIcycles = 3;
  EXPECT_EQ(o.s->CDP[5](o.s, CP_FIRST, Cdp(5, 5, 2)), CP_DONE);
  // The total is the sum of the three counters, cut to 32 bits: 0xFFFFFFF0 + 0x20 wraps to 0x10,
  // and 3 more make 0x13.
  EXPECT_EQ(ValReg(2), 0x13u);
}

TEST_F(Interrupts, OpcodesSixToFifteenAreUndefined) {
  for (unsigned opcode = 6; opcode < 16; opcode++) {
    // Checks the handler's refusal first, and then that the core turns the same refusal into an
    // undefined instruction.
    EXPECT_EQ(Op(opcode), CP_CANT) << opcode;
    o.RunCode(0x8000, {Cdp(5, opcode, 0)});
    EXPECT_EQ(o.s->EndCondition, UNDEFINED_END) << opcode;
  }
}

}  // namespace
