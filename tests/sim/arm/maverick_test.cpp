// The Maverick unit through the coprocessor slots of an EP9312: attachment,
// moves, compares, every row of the CDP tables against exact values or the
// host's IEEE arithmetic, the shifts, the loads and stores in both byte
// orders, and the instructions that end the simulation.
#include "armtest.h"
#include "maverick/encode.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace armsim;
using namespace mvtest;
using armtest::StateOwner;

// DSPregs is a global that outlives each test, so the constructor clears it. Tests outside this
// fixture have to clear or set the registers they use. The helpers call the coprocessor slots
// directly, without running code in the core, and so reach whatever handler the processor
// selection put there.
class Maverick : public testing::Test {
 protected:
  Maverick() : o(MASK_EP9312) { std::memset(DSPregs, 0, sizeof DSPregs); }

  // Bits 8 to 11 of a coprocessor instruction hold the coprocessor number, which picks the slot.
  static unsigned Cp(Word instr) { return instr >> 8 & 15; }
  // The handler's answer is returned unchecked; tests that care compare it with CP_DONE.
  unsigned Operate(Word instr) { return o.s->CDP[Cp(instr)](o.s, CP_FIRST, instr); }
  // The value starts at 0, so a handler that stores nothing yields a fixed result and not an
  // indeterminate one.
  Word Read(Word instr) {
    Word value = 0;
    EXPECT_EQ(o.s->MRC[Cp(instr)](o.s, CP_FIRST, instr, &value), CP_DONE);
    return value;
  }
  void Write(Word instr, Word value) {
    EXPECT_EQ(o.s->MCR[Cp(instr)](o.s, CP_FIRST, instr, value), CP_DONE);
  }
  // A CDP, MRC or MCR word through its slot.
  void Execute(Word instr) {
    // Bit 4 is clear in a CDP and set in a register transfer, where bit 20 then tells MRC from
    // MCR. LDC and STC words do not fit this test and must not be passed here.
    if (!(instr & 0x10))
      Operate(instr);
    else if (instr & 0x00100000)
      Read(instr);
    else
      Write(instr, 0);
  }

  StateOwner o;
};

// ---------------------------------------------------------- attachment

TEST(MaverickAttachment, AnEp9312HasTheUnitOn4To6WithoutTransfersTo6) {
  StateOwner o(MASK_EP9312);
  Vems_State *s = o.s;
  EXPECT_EQ(s->LDC[4], DSPLDC4);
  EXPECT_EQ(s->STC[4], DSPSTC4);
  EXPECT_EQ(s->MRC[4], DSPMRC4);
  EXPECT_EQ(s->MCR[4], DSPMCR4);
  EXPECT_EQ(s->CDP[4], DSPCDP4);
  EXPECT_EQ(s->LDC[5], DSPLDC5);
  EXPECT_EQ(s->STC[5], DSPSTC5);
  EXPECT_EQ(s->MRC[5], DSPMRC5);
  EXPECT_EQ(s->MCR[5], DSPMCR5);
  EXPECT_EQ(s->CDP[5], DSPCDP5);
  EXPECT_EQ(s->MRC[6], DSPMRC6);
  EXPECT_EQ(s->MCR[6], DSPMCR6);
  EXPECT_EQ(s->CDP[6], DSPCDP6);
  // The unit needs no set-up, clean-up or register access hooks, so these slots stay null for all
  // three coprocessors.
  for (unsigned n = 4; n <= 6; n++) {
    EXPECT_EQ(s->CPInit[n], nullptr) << n;
    EXPECT_EQ(s->CPExit[n], nullptr) << n;
    EXPECT_EQ(s->CPRead[n], nullptr) << n;
    EXPECT_EQ(s->CPWrite[n], nullptr) << n;
  }
  // An LDC to 6 is an undefined instruction, with an empty vector here.
  s->Reg[0] = 0x1000;
  // Coprocessor 6 has only MRC, MCR and CDP handlers, so its load and its store are both run
  // through the core to see them refused.
  o.RunCode(0x8000, {Ldst({.load = true, .cp = 6, .crd = 0, .rn = 0})});
  EXPECT_EQ(s->EndCondition, 2u);
  o.RunCode(0x8000, {Ldst({.load = false, .cp = 6, .crd = 0, .rn = 0})});
  EXPECT_EQ(s->EndCondition, 2u);
}

// Each handler is looked for in all three slots, not just its own, so one left behind under
// another number would show as well. What the newly chosen processor puts there instead does not
// matter to this test.
TEST(MaverickAttachment, AnotherProcessorChosenLaterDropsTheUnit) {
  StateOwner o(MASK_EP9312);
  Vems_SelectProcessor(o.s, armtest::MASK_V5TE);
  for (unsigned n = 4; n <= 6; n++) {
    EXPECT_NE(o.s->MRC[n], DSPMRC4) << n;
    EXPECT_NE(o.s->MRC[n], DSPMRC5) << n;
    EXPECT_NE(o.s->MRC[n], DSPMRC6) << n;
    EXPECT_NE(o.s->CDP[n], DSPCDP4) << n;
    EXPECT_NE(o.s->CDP[n], DSPCDP5) << n;
    EXPECT_NE(o.s->CDP[n], DSPCDP6) << n;
  }
}

// --------------------------------------------------------------- moves

TEST_F(Maverick, MovesReachTheirWordAndLeaveTheOther) {
  // On coprocessor 4 both op2 1 and op2 2 reach the upper word, while op2 0 reaches the lower;
  // coprocessor 5 has just op2 0 and 1.
  struct Case {
    unsigned cp, op2;
    bool upper;
  };
  for (Case c : {Case{4, 0, false}, {4, 1, true}, {4, 2, true}, {5, 0, false}, {5, 1, true}}) {
    // All the words differ from each other, so a move that hits the wrong half, or both halves,
    // cannot pass by chance.
    Set(DSPregs[7], 0x11111111, 0x22222222);
    Write(Mcr(c.cp, 0, 7, 0, c.op2), 0xA5A5A5A5);
    EXPECT_EQ(Upper(DSPregs[7]), c.upper ? 0xA5A5A5A5u : 0x11111111u) << c.cp << "/" << c.op2;
    EXPECT_EQ(Lower(DSPregs[7]), c.upper ? 0x22222222u : 0xA5A5A5A5u) << c.cp << "/" << c.op2;
    // The read uses another register than the write, so it does not depend on the write having
    // worked.
    Set(DSPregs[9], 0x33333333, 0x44444444);
    EXPECT_EQ(Read(Mrc(c.cp, 0, 9, 0, c.op2)), c.upper ? 0x33333333u : 0x44444444u)
        << c.cp << "/" << c.op2;
  }
}

TEST_F(Maverick, MovesRunThroughTheCore) {
  // mcr p5, #0, r1, c3, c0, #1; mrc p5, #0, r2, c3, c0, #1
  o.s->Reg[1] = 5;
  // The 5 travels from r1 to the upper word of c3 and back into r2. Ending at the breakpoint shows
  // that the core took neither transfer as an undefined instruction.
  o.RunCode(0x8000, {Mcr(5, 1, 3, 0, 1), Mrc(5, 2, 3, 0, 1)});
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[2], 5u);
  EXPECT_EQ(Upper(DSPregs[3]), 5u);
}

// ------------------------------------------------------------- compares

constexpr Word F_ONE = 0x3F800000, F_TWO = 0x40000000, F_NAN = 0x7FC00000, F_NEG_ZERO = 0x80000000;
// The upper word of a double is also a single, which the compare cases use: D_ONE starts with
// 0x3FF00000, the single 1.875, and D_INF with 0x7FF00000, a single NaN.
constexpr Dword D_ONE = 0x3FF0000000000000, D_TWO = 0x4000000000000000;
constexpr Dword D_NAN = 0x7FF8000000000000, D_INF = 0x7FF0000000000000;

// The answer has the layout of the core's NZCV flags in its top four bits: N for less
// (0x80000000), Z for equal (0x40000000), C for greater (0x20000000), and none of them when either
// operand is a NaN.
TEST_F(Maverick, FloatingComparesSetLessEqualOrGreater) {
  struct Case {
    Dword n, m;  // registers: singles in the upper word
    Word single, dbl;
  };
  // Every pair is compared twice, as singles and as doubles, from the same register contents. In
  // the last case the operands differ only in bit 0, which the single compare does not see: equal
  // as singles, greater as doubles.
  for (Case c : {Case{Dword{F_ONE} << 32, Dword{F_TWO} << 32, 0x80000000, 0x80000000},
                 {Dword{F_ONE} << 32, Dword{F_ONE} << 32, 0x40000000, 0x40000000},
                 {Dword{F_TWO} << 32, Dword{F_ONE} << 32, 0x20000000, 0x20000000},
                 {Dword{F_NEG_ZERO} << 32, 0, 0x40000000, 0x40000000},
                 // As doubles, these single NaNs are ordinary numbers.
                 {Dword{F_NAN} << 32, Dword{F_NAN} << 32, 0, 0x40000000},
                 {Dword{F_ONE} << 32, Dword{F_NAN} << 32, 0, 0x80000000},
                 {D_ONE, D_TWO, 0x80000000, 0x80000000},  // singles 1.875 and 2
                 {D_TWO, D_ONE, 0x20000000, 0x20000000},
                 {D_INF, D_TWO, 0, 0x20000000},  // the single is a NaN
                 {D_NAN, D_ONE, 0, 0},
                 {D_ONE | 1, D_ONE, 0x40000000, 0x20000000}}) {
    SetJoined(DSPregs[2], c.n);
    SetJoined(DSPregs[3], c.m);
    // op2 4 compares the upper words as singles and op2 5 the whole registers as doubles.
    EXPECT_EQ(Read(Mrc(4, 0, 2, 3, 4)), c.single) << std::hex << c.n << " " << c.m;
    EXPECT_EQ(Read(Mrc(4, 0, 2, 3, 5)), c.dbl) << std::hex << c.n << " " << c.m;
  }
}

// C means no borrow, as in the core's own subtraction. For 0x80000000 - 1 the low words give
// 0x7FFFFFFF with no borrow but a signed overflow, so C and V are set (0x30000000). As 64-bit
// numbers the same operands do not overflow, which leaves C alone.
TEST_F(Maverick, IntegerComparesSetTheFlagsOfTheSubtraction) {
  struct Case {
    Dword n, m;
    Word flags32, flags64;
  };
  // 0x100000000 against 0xFFFFFFFF separates the widths: the low words are 0 - 0xFFFFFFFF = 1 with
  // a borrow, so no flag is set, while the full subtraction gives 1 without a borrow and sets C.
  for (Case c : {Case{0x80000000, 1, 0x30000000, 0x20000000},
                 {5, 5, 0x60000000, 0x60000000},
                 {3, 5, 0x80000000, 0x80000000},
                 {5, 3, 0x20000000, 0x20000000},
                 {0x7FFFFFFF, 0xFFFFFFFF, 0x90000000, 0x80000000},
                 {0x8000000000000000, 1, 0x80000000, 0x30000000},
                 {0x0000000100000000, 0x00000000FFFFFFFF, 0, 0x20000000},
                 {0xFFFFFFFFFFFFFFFF, 0, 0xA0000000, 0xA0000000}}) {
    SetJoined(DSPregs[4], c.n);
    SetJoined(DSPregs[5], c.m);
    EXPECT_EQ(Read(Mrc(5, 0, 4, 5, 4)), c.flags32) << std::hex << c.n << " " << c.m;
    EXPECT_EQ(Read(Mrc(5, 0, 4, 5, 5)), c.flags64) << std::hex << c.n << " " << c.m;
  }
}

TEST_F(Maverick, ACompareIntoR15SetsTheCoreFlags) {
  SetJoined(DSPregs[4], 0x80000000);
  SetJoined(DSPregs[5], 1);
  // N and V are set beforehand, so the compare has to clear N and set C; flags merely merged with
  // the old ones would give 0xB.
  o.SetNzcv(0x9);
  o.RunCode(0x8000, {Mrc(5, 15, 4, 5, 4)});
  EXPECT_EQ(o.Nzcv(), 0x3u);  // N clear, Z clear, C set, V set
  Set(DSPregs[6], F_ONE, 0);
  Set(DSPregs[7], F_TWO, 0);
  // One against two is less, which must replace the C and V of the first compare by N alone.
  o.RunCode(0x8000, {Mrc(4, 15, 6, 7, 4)});
  EXPECT_EQ(o.Nzcv(), 0x8u);
}

// --------------------------------------------------------------- shifts

struct ShiftCase {
  // A positive amount shifts left and a negative one shifts right, copying the sign bit in.
  int amount;
  Dword value, result32, result64;  // result32 is the low word's result
};
// The value's low word 0x80000003 and high word 0x40000001.
constexpr Dword SHIFTED = 0x4000000180000003;
// The 32-bit shift reduces its amount by 32 and the 64-bit shift by 64, so a full turn changes
// nothing. Amount -33 shows both: the low word moves right by 1, from 0x80000003 to 0xC0000001,
// while the whole value moves right by 33 to 0x20000000. Amount 32 leaves the low word alone but
// lifts it into the upper half of the 64-bit result.
constexpr ShiftCase kShifts[] = {
    {-64, SHIFTED, 0x80000003, SHIFTED},
    {-1, SHIFTED, 0xC0000001, 0x20000000C0000001},
    {0, SHIFTED, 0x80000003, SHIFTED},
    {31, SHIFTED, 0x80000000, 0xC000000180000000},
    {32, SHIFTED, 0x80000003, 0x8000000300000000},
    {63, SHIFTED, 0x80000000, 0x8000000000000000},
    {-32, SHIFTED, 0x80000003, 0x0000000040000001},
    {-33, SHIFTED, 0xC0000001, 0x0000000020000000},
    {1, SHIFTED, 0x00000006, 0x8000000300000006},
    {-63, 0x8000000000000000, 0, 0xFFFFFFFFFFFFFFFF},
};

TEST_F(Maverick, CdpShiftsByTheSevenBitAmount) {
  for (const ShiftCase &c : kShifts) {
    SetJoined(DSPregs[5], c.value);
    Set(DSPregs[4], 0x12345678, 0);
    // The 32-bit form runs first, because its check needs the marker in the upper word and the
    // 64-bit form then overwrites the whole register.
    EXPECT_EQ(Operate(CdpShift(0, 4, 5, c.amount)), CP_DONE);
    EXPECT_EQ(Lower(DSPregs[4]), static_cast<Word>(c.result32)) << c.amount;
    EXPECT_EQ(Upper(DSPregs[4]), 0x12345678u) << c.amount;
    EXPECT_EQ(Operate(CdpShift(2, 4, 5, c.amount)), CP_DONE);
    EXPECT_EQ(Joined(DSPregs[4]), c.result64) << c.amount;
    // The source has to survive both shifts, since the second one reads it again.
    EXPECT_EQ(Joined(DSPregs[5]), c.value) << c.amount;
  }
  // -64 is op2 4 with CRm 0: instruction bit 7 is the sign.
  EXPECT_EQ(CdpShift(2, 4, 5, -64), Cdp(5, 2, 4, 5, 0, 4));
}

TEST_F(Maverick, RegisterShiftsReadCrnAndWriteCrm) {
  std::vector<ShiftCase> cases(std::begin(kShifts), std::end(kShifts));
  // Amounts beyond the seven bits reduce the same way; -2^31 is a shift by 0.
  cases.push_back({-0x7FFFFFFF - 1, SHIFTED, 0x80000003, SHIFTED});
  // 65 acts as 1 in both widths, because 65 = 2 * 32 + 1 = 64 + 1.
  cases.push_back({65, SHIFTED, 0x00000006, 0x8000000300000006});
  // -96 is a whole multiple of 32, so the low word stays, but for 64 bits it is a right shift by
  // 32.
  cases.push_back({-96, SHIFTED, 0x80000003, 0x0000000040000001});
  for (const ShiftCase &c : cases) {
    SetJoined(DSPregs[8], c.value);
    Set(DSPregs[9], 0x12345678, 0);
    // In this form the amount is the word written from the core register, negative ones in two's
    // complement. op2 2 shifts 32 bits and op2 3 shifts 64.
    Write(Mcr(5, 0, 8, 9, 2), static_cast<Word>(c.amount));
    EXPECT_EQ(Lower(DSPregs[9]), static_cast<Word>(c.result32)) << c.amount;
    EXPECT_EQ(Upper(DSPregs[9]), 0x12345678u) << c.amount;
    Write(Mcr(5, 0, 8, 9, 3), static_cast<Word>(c.amount));
    EXPECT_EQ(Joined(DSPregs[9]), c.result64) << c.amount;
    EXPECT_EQ(Joined(DSPregs[8]), c.value) << c.amount;
  }
}

// ------------------------------------------------- CDP rows, exact values

struct Exact {
  // The fields n and m go into CRn and CRm, d_before and d_after are the whole of CRd around the
  // instruction, and the text names the row when it fails. Giving the whole register lets a row
  // check the word that the instruction must leave alone.
  const char *what;
  Word instr;  // CRd 1, CRn 2, CRm 3 unless the case says otherwise
  Dword n, m, d_before, d_after;
};

constexpr Word F_NEG_TWO_SEVEN = 0xC02CCCCD;  // -2.7f
// A value with two distinct halves: 0xCAFEF00D must remain after a single result and 0xDEADBEEF
// after a 32-bit integer result.
constexpr Dword KEEP = 0xDEADBEEFCAFEF00D;

// Expected values are written out, so these rows do not lean on the host's arithmetic. For the
// 32-bit product, 0x10003 * 0x10007 = 0x1000A0015, of which 0x000A0015 is kept. For the
// accumulation 5 + 3 * 4 = 17, or 0x11, and for the subtraction 5 - 12 = -7, or 0xFFFFFFF9. The
// absolute value negates only what compares below zero, so -0 and negative NaNs pass through
// unchanged.
const Exact kExact[] = {
    // Copies keep every bit, NaNs included; a single copy leaves the low word.
    {"copy single", Cdp(4, 0, 1, 2, 3, 0), 0x7FA00001FFFFFFFF, 0, KEEP, 0x7FA00001CAFEF00D},
    {"copy double", Cdp(4, 0, 1, 2, 3, 1), 0x7FF4000000000001, 0, KEEP, 0x7FF4000000000001},
    {"int32 to single", Cdp(4, 0, 1, 2, 3, 4), 0xFFFFFFFFFFFFFFFD, 0, KEEP, 0xC0400000CAFEF00D},
    {"int64 to double", Cdp(4, 0, 1, 2, 3, 7), 0xFFFFFFFFFFFFFFFD, 0, KEEP, 0xC008000000000000},
    {"abs single keeps -0", Cdp(4, 3, 1, 2, 3, 0), Dword{F_NEG_ZERO} << 32, 0, KEEP,
     0x80000000CAFEF00D},
    {"abs single keeps a negative NaN", Cdp(4, 3, 1, 2, 3, 0), 0xFFC0000100000000, 0, KEEP,
     0xFFC00001CAFEF00D},
    {"abs single", Cdp(4, 3, 1, 2, 3, 0), Dword{F_NEG_TWO_SEVEN} << 32, 0, KEEP,
     0x402CCCCDCAFEF00D},
    {"abs double keeps -0", Cdp(4, 3, 1, 2, 3, 1), 0x8000000000000000, 0, KEEP,
     0x8000000000000000},
    {"abs double", Cdp(4, 3, 1, 2, 3, 1), 0xBFF0000000000000, 0, KEEP, D_ONE},
    {"negate single flips a NaN's sign", Cdp(4, 3, 1, 2, 3, 2), 0x7FA0000100000000, 0, KEEP,
     0xFFA00001CAFEF00D},
    {"negate double", Cdp(4, 3, 1, 2, 3, 3), D_ONE, 0, KEEP, 0xBFF0000000000000},
    {"multiply singles", Cdp(4, 1, 1, 2, 3, 0), Dword{F_TWO} << 32, Dword{F_TWO} << 32, KEEP,
     0x40800000CAFEF00D},
    {"add doubles", Cdp(4, 3, 1, 2, 3, 5), D_ONE, D_ONE, KEEP, D_TWO},
    {"opcode bits 22-23 do not count", Cdp(4, 3, 1, 2, 3, 5) | 0x00C00000, D_ONE, D_ONE, KEEP,
     D_TWO},
    {"subtract singles", Cdp(4, 3, 1, 2, 3, 6), Dword{F_ONE} << 32, Dword{F_TWO} << 32, KEEP,
     0xBF800000CAFEF00D},
    {"CRd may be CRn", Cdp(4, 3, 2, 2, 3, 7), D_TWO, D_ONE, D_TWO, D_ONE},

    {"multiply int32 keeps the low word", Cdp(5, 1, 1, 2, 3, 0), 0x10003, 0x10007, KEEP,
     0xDEADBEEF000A0015},
    {"multiply int32 of negatives", Cdp(5, 1, 1, 2, 3, 0), 0xFFFFFFFD, 7, KEEP,
     0xDEADBEEFFFFFFFEB},
    {"multiply int64 wraps", Cdp(5, 1, 1, 2, 3, 1), 0xFFFFFFFFFFFFFFFF, 0x100000002, KEEP,
     0xFFFFFFFEFFFFFFFE},
    {"multiply and accumulate", Cdp(5, 1, 1, 2, 3, 2), 3, 4, 0x7777777700000005,
     0x7777777700000011},
    {"multiply and accumulate wraps", Cdp(5, 1, 1, 2, 3, 2), 0xFFFFFFFF, 1, 1, 0},
    {"accumulate into CRn", Cdp(5, 1, 2, 2, 3, 2), 3, 4, 3, 15},
    {"multiply and subtract", Cdp(5, 1, 1, 2, 3, 3), 3, 4, 0x7777777700000005,
     0x77777777FFFFFFF9},
    {"single to int32", Cdp(5, 1, 1, 2, 3, 4), Dword{F_NEG_TWO_SEVEN} << 32, 0, KEEP,
     0xDEADBEEFFFFFFFFE},
    {"abs int32", Cdp(5, 3, 1, 2, 3, 0), 0xFFFFFFFB, 0, KEEP, 0xDEADBEEF00000005},
    {"abs int32 of the most negative", Cdp(5, 3, 1, 2, 3, 0), 0x80000000, 0, KEEP,
     0xDEADBEEF80000000},
    {"abs int64", Cdp(5, 3, 1, 2, 3, 1), 0xFFFFFFFFFFFFFFFF, 0, KEEP, 1},
    {"abs int64 of the most negative", Cdp(5, 3, 1, 2, 3, 1), 0x8000000000000000, 0, KEEP,
     0x8000000000000000},
    {"abs int64 of a positive", Cdp(5, 3, 1, 2, 3, 1), 0x00000001FFFFFFFF, 0, KEEP,
     0x00000001FFFFFFFF},
    {"negate int32", Cdp(5, 3, 1, 2, 3, 2), 5, 0, KEEP, 0xDEADBEEFFFFFFFFB},
    {"negate int32 of the most negative", Cdp(5, 3, 1, 2, 3, 2), 0x80000000, 0, KEEP,
     0xDEADBEEF80000000},
    {"negate int64", Cdp(5, 3, 1, 2, 3, 3), 1, 0, KEEP, 0xFFFFFFFFFFFFFFFF},
    {"negate int64 of the most negative", Cdp(5, 3, 1, 2, 3, 3), 0x8000000000000000, 0, KEEP,
     0x8000000000000000},
    {"add int32 wraps", Cdp(5, 3, 1, 2, 3, 4), 0x7FFFFFFF, 1, KEEP, 0xDEADBEEF80000000},
    {"add int64 carries into the high word", Cdp(5, 3, 1, 2, 3, 5), 0xFFFFFFFF, 1, KEEP,
     0x100000000},
    {"subtract int32", Cdp(5, 3, 1, 2, 3, 6), 0, 1, KEEP, 0xDEADBEEFFFFFFFFF},
    {"subtract int64 borrows", Cdp(5, 3, 1, 2, 3, 7), 0x100000000, 1, KEEP, 0xFFFFFFFF},
};

TEST_F(Maverick, EveryRowGivesItsExactResult) {
  for (const Exact &c : kExact) {
    // The register numbers are taken from the instruction word, so a row can make CRd the same
    // register as CRn without further fields.
    unsigned crd = c.instr >> 12 & 15, crn = c.instr >> 16 & 15, crm = c.instr & 15;
    // CRd is filled first. Where it is also CRn, the operand written next is what counts, so the
    // order must stay.
    SetJoined(DSPregs[crd], c.d_before);
    SetJoined(DSPregs[crn], c.n);
    SetJoined(DSPregs[crm], c.m);
    EXPECT_EQ(Operate(c.instr), CP_DONE) << c.what;
    EXPECT_EQ(Joined(DSPregs[crd]), c.d_after) << c.what << std::hex << ": " << Joined(DSPregs[crd]);
  }
}

// Conversions to an integer round toward zero; NaNs and truncations outside
// the 32-bit range give the most negative number.
TEST_F(Maverick, ConversionsToInt32TruncateAndSaturateToTheMostNegative) {
  // The value is truncated before the range is judged: 2147483647.9 becomes 2147483647 and fits,
  // and -2147483648.9 becomes -2147483648, which fits as well. From 2147483648.0 upwards the
  // answer is 0x80000000, for positive values too.
  struct Case {
    double value;
    Word result;
  };
  const Case cases[] = {
      {-2.7, 0xFFFFFFFE},       {2.7, 2},
      {-0.0, 0},                {0.9999, 0},
      {2147483647.0, 0x7FFFFFFF}, {2147483647.9, 0x7FFFFFFF},
      {2147483648.0, 0x80000000}, {-2147483648.0, 0x80000000},
      {-2147483648.9, 0x80000000}, {-2147483649.0, 0x80000000},
      {-2147483520.0, 0x80000080}, {2147483520.0, 0x7FFFFF80},
      {1e300, 0x80000000},        {-INFINITY, 0x80000000},
      {INFINITY, 0x80000000},     {NAN, 0x80000000},
      {-NAN, 0x80000000},         {5e-324, 0},
  };
  for (const Case &c : cases) {
    // op2 5 and 7 both convert a double, and op2 4 and 6 below both convert a single, with the
    // same results.
    for (unsigned op2 : {5u, 7u}) {
      SetJoined(DSPregs[2], std::bit_cast<Dword>(c.value));
      Set(DSPregs[1], 0x12345678, 0);
      Operate(Cdp(5, 1, 1, 2, 3, op2));
      EXPECT_EQ(Lower(DSPregs[1]), c.result) << "double " << c.value << " op2 " << op2;
      EXPECT_EQ(Upper(DSPregs[1]), 0x12345678u);
    }
    auto single = static_cast<float>(c.value);
    // 2147483647.0 shows why this is needed: as a single it rounds up to 2147483648, whose right
    // answer is 0x80000000 and not the 0x7FFFFFFF of the table. NaNs need their own test because
    // they compare unequal even to themselves and would otherwise be skipped.
    if (static_cast<double>(single) != c.value && !std::isnan(c.value))
      continue;  // not a single
    for (unsigned op2 : {4u, 6u}) {
      Set(DSPregs[2], std::bit_cast<Word>(single), 0);
      Operate(Cdp(5, 1, 1, 2, 3, op2));
      EXPECT_EQ(Lower(DSPregs[1]), c.result) << "single " << c.value << " op2 " << op2;
    }
  }
}

// ------------------------------------------ CDP rows against the host

enum class Kind { Single, Double, Int32 };

// These four read one register in the ways the unit does: a single in the upper word, a 32-bit
// integer in the lower, a double or 64-bit integer across both.
float S(const maverick_regs &r) { return std::bit_cast<float>(Upper(r)); }
double D(const maverick_regs &r) { return std::bit_cast<double>(Joined(r)); }
std::int32_t I32(const maverick_regs &r) { return static_cast<std::int32_t>(Lower(r)); }
std::int64_t I64(const maverick_regs &r) { return static_cast<std::int64_t>(Joined(r)); }
// The bits of a single are widened into the low half of the Dword, the form in which all oracles
// return singles and in which IsNan expects them.
Dword Bits(float f) { return std::bit_cast<Word>(f); }
Dword Bits(double d) { return std::bit_cast<Dword>(d); }

// Computes on the host what the unit should give. The range check has to come before the cast,
// because casting a NaN or an out-of-range double to an integer is undefined in C++.
Dword TruncatedInt32(double v) {
  double t = std::trunc(v);
  if (std::isnan(t) || t < -2147483648.0 || t > 2147483647.0)
    return 0x80000000;
  // Going through Word stops the sign from spreading into the upper half: -2 gives 0xFFFFFFFE,
  // comparable with a Dword made from the lower word.
  return static_cast<Word>(static_cast<std::int32_t>(t));
}

// The kind says which part of CRd holds the result, and with that which part must stay untouched.
// The oracle gets the operand registers and returns the expected bits; it is a plain function
// pointer, so its lambdas cannot capture.
struct HostRow {
  const char *what;
  Word instr;  // CRd 1, CRn 2, CRm 3
  Kind kind;
  Dword (*oracle)(const maverick_regs &n, const maverick_regs &m);
};

using R = const maverick_regs &;
// The order matters: rows that must match bit for bit, even for NaNs, stand at the end, from
// FIRST_EXACT_HOST_ROW on. Negating a single flips the sign bit as an integer in its oracle, so
// the expected NaN bits do not depend on the host's floating-point negation.
const HostRow kHostRows[] = {
    {"double to single", Cdp(4, 0, 1, 2, 3, 2), Kind::Single,
     [](R n, R) { return Bits(static_cast<float>(D(n))); }},
    {"single to double", Cdp(4, 0, 1, 2, 3, 3), Kind::Double,
     [](R n, R) { return Bits(static_cast<double>(S(n))); }},
    {"int32 to single", Cdp(4, 0, 1, 2, 3, 4), Kind::Single,
     [](R n, R) { return Bits(static_cast<float>(I32(n))); }},
    {"int32 to double", Cdp(4, 0, 1, 2, 3, 5), Kind::Double,
     [](R n, R) { return Bits(static_cast<double>(I32(n))); }},
    {"int64 to single", Cdp(4, 0, 1, 2, 3, 6), Kind::Single,
     [](R n, R) { return Bits(static_cast<float>(I64(n))); }},
    {"int64 to double", Cdp(4, 0, 1, 2, 3, 7), Kind::Double,
     [](R n, R) { return Bits(static_cast<double>(I64(n))); }},
    {"multiply singles", Cdp(4, 1, 1, 2, 3, 0), Kind::Single,
     [](R n, R m) { return Bits(S(n) * S(m)); }},
    {"multiply doubles", Cdp(4, 1, 1, 2, 3, 1), Kind::Double,
     [](R n, R m) { return Bits(D(n) * D(m)); }},
    {"negate double", Cdp(4, 3, 1, 2, 3, 3), Kind::Double, [](R n, R) { return Bits(-D(n)); }},
    {"add singles", Cdp(4, 3, 1, 2, 3, 4), Kind::Single,
     [](R n, R m) { return Bits(S(n) + S(m)); }},
    {"add doubles", Cdp(4, 3, 1, 2, 3, 5), Kind::Double,
     [](R n, R m) { return Bits(D(n) + D(m)); }},
    {"subtract singles", Cdp(4, 3, 1, 2, 3, 6), Kind::Single,
     [](R n, R m) { return Bits(S(n) - S(m)); }},
    {"subtract doubles", Cdp(4, 3, 1, 2, 3, 7), Kind::Double,
     [](R n, R m) { return Bits(D(n) - D(m)); }},
    {"single to int32", Cdp(5, 1, 1, 2, 3, 4), Kind::Int32,
     [](R n, R) { return TruncatedInt32(S(n)); }},
    {"double to int32", Cdp(5, 1, 1, 2, 3, 5), Kind::Int32,
     [](R n, R) { return TruncatedInt32(D(n)); }},
    {"single to int32, second form", Cdp(5, 1, 1, 2, 3, 6), Kind::Int32,
     [](R n, R) { return TruncatedInt32(S(n)); }},
    {"double to int32, second form", Cdp(5, 1, 1, 2, 3, 7), Kind::Int32,
     [](R n, R) { return TruncatedInt32(D(n)); }},
    // Bit for bit, NaNs included.
    {"copy single", Cdp(4, 0, 1, 2, 3, 0), Kind::Single, [](R n, R) { return Dword{Upper(n)}; }},
    {"copy double", Cdp(4, 0, 1, 2, 3, 1), Kind::Double, [](R n, R) { return Joined(n); }},
    {"negate single", Cdp(4, 3, 1, 2, 3, 2), Kind::Single,
     [](R n, R) { return Dword{Upper(n) ^ 0x80000000u}; }},
    {"abs single", Cdp(4, 3, 1, 2, 3, 0), Kind::Single,
     [](R n, R) { return S(n) < 0 ? Bits(-S(n)) : Dword{Upper(n)}; }},
    {"abs double", Cdp(4, 3, 1, 2, 3, 1), Kind::Double,
     [](R n, R) { return D(n) < 0 ? Bits(-D(n)) : Joined(n); }},
};
// The index of "copy single". It has to move when a row is added to or removed from the 17 before
// it; otherwise an exact row is judged loosely or an arithmetic row too strictly.
constexpr std::size_t FIRST_EXACT_HOST_ROW = 17;

// Register values whose views are the special operands: signed zeros,
// infinities, quiet and signalling NaNs, subnormals, the limits of the
// integer range, and random patterns and ordinary numbers.
std::vector<Dword> Operands() {
  const Word singles[] = {0,          0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000,
                          0xFFC00001, 0x7FA00000, 0x00000001, 0x807FFFFF, 0x00800000,
                          0x7F7FFFFF, F_ONE,      0xC02CCCCD, 0x4F000000, 0xCF000000,
                          0x4EFFFFFF, 0xCF000001, 0x7FFFFFFF, 0x00000002, 0x3EAAAAAB};
  // The last entry is 2^53 + 1, the smallest positive integer that a double cannot hold.
  const Dword doubles[] = {0,
                           0x8000000000000000,
                           D_INF,
                           0xFFF0000000000000,
                           D_NAN,
                           0x7FF4000000000000,
                           0xFFF8000000000001,
                           0x0000000000000001,
                           0x800FFFFFFFFFFFFF,
                           0x0010000000000000,
                           0x7FEFFFFFFFFFFFFF,
                           D_ONE,
                           std::bit_cast<Dword>(-2.7),
                           std::bit_cast<Dword>(2147483647.0),
                           std::bit_cast<Dword>(-2147483648.0),
                           std::bit_cast<Dword>(2147483648.0),
                           std::bit_cast<Dword>(3.4028235677973366e38),  // rounds to infinity
                           std::bit_cast<Dword>(1.401298464324817e-45),  // the least subnormal
                           std::bit_cast<Dword>(7.006492321624085e-46),  // half of it: a tie
                           0x7FFFFFFFFFFFFFFF,
                           0x8000000000000001,
                           0x0000000080000000,
                           0x0020000000000001};  // int64 needing rounding to a double
  std::vector<Dword> values(std::begin(doubles), std::end(doubles));
  const std::size_t count = std::size(singles);
  // Each special single goes into the upper word, with the one seven places further on, wrapping
  // round, below it. The first pair is thus 0 over 0x00000001. The lower word then gives the int32
  // rows a special pattern as well.
  for (std::size_t i = 0; i < count; i++)
    values.push_back(Dword{singles[i]} << 32 | singles[(i + 7) % count]);
  // The fixed seed makes the engine repeat its sequence, so a failing pair comes back on the next
  // run.
  std::mt19937_64 random(20240613);
  std::uniform_real_distribution<double> ordinary(-1e6, 1e6);
  for (int i = 0; i < 30; i++)
    values.push_back(random());
  // Raw random bits are mostly numbers of extreme size, so these add everyday magnitudes up to a
  // million: first as a single over the low word of the double, then as the double itself.
  for (int i = 0; i < 30; i++) {
    double d = ordinary(random);
    values.push_back(Bits(static_cast<float>(d)) << 32 | (Bits(d) & 0xFFFFFFFF));
    values.push_back(Bits(d));
  }
  return values;
}

// Int32 results are never NaNs, so they always need an exact match.
bool IsNan(Kind kind, Dword bits) {
  return kind == Kind::Single ? std::isnan(std::bit_cast<float>(static_cast<Word>(bits)))
                              : kind == Kind::Double && std::isnan(std::bit_cast<double>(bits));
}

TEST_F(Maverick, FloatingRowsAgreeWithTheHostBitForBit) {
  const std::vector<Dword> operands = Operands();
  for (std::size_t r = 0; r < std::size(kHostRows); r++) {
    const HostRow &row = kHostRows[r];
    // Rows before this point may return any NaN where the host gives a NaN, since payload and sign
    // of a computed NaN can differ between hosts.
    bool exact = r >= FIRST_EXACT_HOST_ROW;
    unsigned failures = 0;
    // All ordered pairs are tried, each value with itself too. The list has 23 + 20 + 30 + 60 =
    // 133 values, so a row makes 17689 operations; rows with one operand simply repeat.
    for (Dword n : operands) {
      for (Dword m : operands) {
        SetJoined(DSPregs[1], KEEP);
        SetJoined(DSPregs[2], n);
        SetJoined(DSPregs[3], m);
        // The oracle reads the registers before the instruction runs, so its expectation cannot be
        // affected by what the unit writes.
        Dword expected = row.oracle(DSPregs[2], DSPregs[3]);
        Operate(row.instr);
        Dword got = row.kind == Kind::Double  ? Joined(DSPregs[1])
                    : row.kind == Kind::Single ? Dword{Upper(DSPregs[1])}
                                               : Dword{Lower(DSPregs[1])};
        // The half that the result does not occupy is compared with the same half of KEEP. A
        // double fills the register, so both sides are 0 and the check passes.
        Dword kept = row.kind == Kind::Double  ? 0
                     : row.kind == Kind::Single ? Dword{Lower(DSPregs[1])}
                                                : Dword{Upper(DSPregs[1])};
        Dword kept_expected = row.kind == Kind::Double  ? 0
                              : row.kind == Kind::Single ? (KEEP & 0xFFFFFFFF)
                                                         : KEEP >> 32;
        bool same = got == expected || (!exact && IsNan(row.kind, got) && IsNan(row.kind, expected));
        // The counter rises only on a mismatch, and only the first five of a row are reported,
        // which keeps a broken row from flooding the log with thousands of lines.
        if ((!same || kept != kept_expected) && failures++ < 5)
          ADD_FAILURE() << row.what << std::hex << ": n " << n << " m " << m << " gave " << got
                        << " (other word " << kept << "), expected " << expected;
      }
    }
  }
}

// ----------------------------------------------------- loads and stores

struct TransferCase {
  // One register value appears once for each byte order, with the two memory words swapped between
  // them.
  bool big;
  unsigned cp;
  bool two_words;
  Dword reg;           // the register after the load
  Word first, second;  // the words in memory, in address order
};

// In little-endian order the lower word comes first, in big-endian the upper. 1.0, or
// 0x3FF0000000000000, is therefore 0 then 0x3FF00000 in the one and the reverse in the other.
constexpr TransferCase kTransfers[] = {
    {false, 4, true, D_ONE, 0x00000000, 0x3FF00000},
    {true, 4, true, D_ONE, 0x3FF00000, 0x00000000},
    {false, 5, true, 0x0000000100000002, 0x00000002, 0x00000001},
    {true, 5, true, 0x0000000100000002, 0x00000001, 0x00000002},
};

TEST(MaverickTransfers, TwoWordsLieInTheProcessorsByteOrder) {
  for (const TransferCase &c : kTransfers) {
    StateOwner o(MASK_EP9312, c.big);
    // This test has no fixture to clear the global registers, and without this line the value
    // loaded by the previous case would still be there.
    std::memset(DSPregs, 0, sizeof DSPregs);
    o.Put(0x1000, {c.first, c.second, 0x5A5A5A5A});
    o.s->Reg[0] = 0x1000;
    o.s->Reg[1] = 0x2000;
    // The load fills c3 from 0x1000. The store adds 2 words, 8 bytes, to r1 before it writes, so
    // the data lands at 0x2008 and the write-back leaves that address in r1.
    o.RunCode(0x8000, {Ldst({.load = true, .cp = c.cp, .crd = 3, .rn = 0, .two_words = true}),
                       Ldst({.load = false, .cp = c.cp, .crd = 3, .rn = 1, .words = 2,
                             .two_words = true, .write_back = true})});
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
    EXPECT_EQ(Joined(DSPregs[3]), c.reg) << c.big << c.cp;
    EXPECT_EQ(o.s->Reg[1], 0x2008u);
    EXPECT_EQ(o.Word(0x2008), c.first) << c.big << c.cp;
    EXPECT_EQ(o.Word(0x200C), c.second) << c.big << c.cp;
    // Exactly two words may be stored, so the one after them stays zero.
    EXPECT_EQ(o.Word(0x2010), 0u) << c.big << c.cp;
  }
}

TEST(MaverickTransfers, OneWordGoesToTheUpperWordOf4AndTheLowerOf5) {
  for (bool big : {false, true}) {
    StateOwner o(MASK_EP9312, big);
    // Both registers start with distinct words, which exposes the difference between the loads:
    // the one through 5 replaces the whole register, the one through 4 leaves the lower word.
    Set(DSPregs[2], 0x11111111, 0x22222222);
    Set(DSPregs[3], 0x33333333, 0x44444444);
    o.Put(0x1000, {0xFFFFFFFF, 0x3F800000});
    o.s->Reg[0] = 0x1000;
    o.s->Reg[1] = 0x2000;
    // The second load takes the word at 0x1004. The two stores then split c3, its upper word to
    // 0x2000 through 4 and its lower to 0x2004 through 5. No words change places here, so both
    // byte orders expect the same.
    o.RunCode(0x8000, {Ldst({.load = true, .cp = 5, .crd = 2, .rn = 0}),
                       Ldst({.load = true, .cp = 4, .crd = 3, .rn = 0, .words = 1}),
                       Ldst({.load = false, .cp = 4, .crd = 3, .rn = 1}),
                       Ldst({.load = false, .cp = 5, .crd = 3, .rn = 1, .words = 1})});
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
    // A load of 5 clears the upper word: the int64 view is 4294967295.
    EXPECT_EQ(Joined(DSPregs[2]), 0x00000000FFFFFFFFu) << big;
    EXPECT_EQ(Joined(DSPregs[3]), 0x3F80000044444444u) << big;
    EXPECT_EQ(o.Word(0x2000), 0x3F800000u) << big;
    EXPECT_EQ(o.Word(0x2004), 0x44444444u) << big;
    EXPECT_EQ(o.Word(0x2008), 0u) << big;
  }
}

// Calls the handlers directly, in the sequence of the core: CP_FIRST, then CP_DATA for every word.
// CP_INC asks for another word and CP_DONE ends the transfer, so the handler has to remember
// between calls how many words have passed.
TEST_F(Maverick, TransfersAnswerMoreOnlyAfterTheFirstOfTwoWords) {
  Word two = Ldst({.load = true, .cp = 4, .crd = 1, .rn = 0, .two_words = true});
  EXPECT_EQ(DSPLDC4(o.s, CP_FIRST, two, 0), CP_DONE);
  // CP_TRANSFER does not count as a word: the first data call after it still answers CP_INC.
  EXPECT_EQ(DSPLDC4(o.s, CP_TRANSFER, two, 0), CP_DONE);
  EXPECT_EQ(DSPLDC4(o.s, CP_DATA, two, 1), CP_INC);
  EXPECT_EQ(DSPLDC4(o.s, CP_DATA, two, 2), CP_DONE);
  // The next instruction starts again from the first word.
  EXPECT_EQ(DSPLDC4(o.s, CP_FIRST, two, 0), CP_DONE);
  EXPECT_EQ(DSPLDC4(o.s, CP_DATA, two, 4), CP_INC);
  EXPECT_EQ(DSPLDC4(o.s, CP_DATA, two, 5), CP_DONE);
  // Only the second transfer remains, 4 in the lower word and 5 in the upper, as the little-endian
  // order puts them.
  EXPECT_EQ(Joined(DSPregs[1]), 0x0000000500000004u);
  Word stc = Ldst({.load = false, .cp = 5, .crd = 1, .rn = 0, .two_words = true});
  Word word = 0;
  EXPECT_EQ(DSPSTC5(o.s, CP_FIRST, stc, &word), CP_DONE);
  // The store hands the words out in the order in which the load took them, lower first.
  EXPECT_EQ(DSPSTC5(o.s, CP_DATA, stc, &word), CP_INC);
  EXPECT_EQ(word, 4u);
  EXPECT_EQ(DSPSTC5(o.s, CP_DATA, stc, &word), CP_DONE);
  EXPECT_EQ(word, 5u);
}

// ------------------------------------------- what ends the simulation

std::string NotImplemented(const std::string &name) {
  return "Cirrus instruction '" + name + "' not implemented.\naborting!\n";
}

// An undecodable word prints two messages: this line with the handler's name and the instruction,
// then the general refusal under the name "unknown". The longest line is 37 characters, well
// within the buffer.
std::string Unknown(const char *operation, Word instr) {
  char line[64];
  std::snprintf(line, sizeof line, "unknown opcode in %s 0x%x\n", operation, instr);
  return line + NotImplemented("unknown");
}

TEST_F(Maverick, UnknownOpcodesPrintTheirWordAndEndWithStatusOne) {
  struct Case {
    const char *operation;
    Word instr;
  };
  std::vector<Case> cases;
  // Each list holds the op2 values that its handler does not decode. For reads through 4, for
  // instance, 0 to 2 are moves and 4 and 5 compares, which leaves 3, 6 and 7.
  for (unsigned op2 : {3u, 6u, 7u})
    cases.push_back({"DSPMRC4", Mrc(4, 1, 2, 3, op2)});
  for (unsigned op2 : {3u, 4u, 5u, 6u, 7u})
    cases.push_back({"DSPMCR4", Mcr(4, 1, 2, 3, op2)});
  for (unsigned op2 : {2u, 3u, 6u, 7u})
    cases.push_back({"DSPMRC5", Mrc(5, 1, 2, 3, op2)});
  for (unsigned op2 : {4u, 5u, 6u, 7u})
    cases.push_back({"DSPMCR5", Mcr(5, 1, 2, 3, op2)});
  for (unsigned op2 : {6u, 7u}) {
    cases.push_back({"DSPMRC6", Mrc(6, 1, 2, 3, op2)});
    cases.push_back({"DSPMCR6", Mcr(6, 1, 2, 3, op2)});
  }
  // With opcode 1, coprocessor 4 has only the two multiplications at op2 0 and 1; with opcode 2 it
  // has nothing at all, so the next loop takes all eight values.
  for (unsigned op2 = 2; op2 < 8; op2++)
    cases.push_back({"DSPCDP4", Cdp(4, 1, 1, 2, 3, op2)});
  for (unsigned op2 = 0; op2 < 8; op2++)
    cases.push_back({"DSPCDP4", Cdp(4, 2, 1, 2, 3, op2)});
  // The OR turns the condition field from 0xE into 0xF, and the message has to show that digit
  // too.
  cases.push_back({"DSPCDP4", Cdp(4, 2, 1, 2, 3, 0) | 0xF0000000});  // the whole word
  for (const Case &c : cases) {
    // The statement runs in a child process, so its exit does not end the test program. The
    // matcher compares all that the child wrote to standard error, and an extra line would fail.
    EXPECT_EXIT(Execute(c.instr),
        testing::ExitedWithCode(1), testing::Eq(Unknown(c.operation, c.instr)))
        << std::hex << c.instr;
  }
}

// These words are decoded, so only the refusal with the instruction's own name is printed, without
// the "unknown opcode" line. For the transfers op2 selects the name, and 0 to 5 are taken; 6 and 7
// belong to the unknown ones above.
TEST_F(Maverick, TheAccumulatorFamilyIsNotImplemented) {
  struct Case {
    Word instr;
    const char *name;
  };
  const Case cases[] = {
      {Mrc(6, 1, 0, 0, 0), "cfmval32"},  {Mrc(6, 1, 0, 0, 1), "cfmvam32"},
      {Mrc(6, 1, 0, 0, 2), "cfmvah32"},  {Mrc(6, 1, 0, 0, 3), "cfmva32"},
      {Mrc(6, 1, 0, 0, 4), "cfmva64"},   {Mrc(6, 1, 0, 0, 5), "cfmvsc32"},
      {Mcr(6, 1, 0, 0, 0), "cfmv32al"},  {Mcr(6, 1, 0, 0, 1), "cfmv32am"},
      {Mcr(6, 1, 0, 0, 2), "cfmv32ah"},  {Mcr(6, 1, 0, 0, 3), "cfmv32a"},
      {Mcr(6, 1, 0, 0, 4), "cfmv64a"},   {Mcr(6, 1, 0, 0, 5), "cfmv32sc"},
      {Cdp(6, 0, 1, 2, 3, 5), "cfmadd32"}, {Cdp(6, 1, 1, 2, 3, 0), "cfmsub32"},
      {Cdp(6, 2, 1, 2, 3, 0), "cfmadda32"}, {Cdp(6, 3, 1, 2, 3, 7), "cfmsuba32"},
  };
  // Execute sends all three sorts of word in the table to the right slot, so one loop serves MRC,
  // MCR and CDP.
  for (const Case &c : cases) {
    EXPECT_EXIT(Execute(c.instr),
        testing::ExitedWithCode(1), testing::Eq(NotImplemented(c.name)))
        << c.name;
  }
}

// -------------------------------------------------------- the encoder

TEST(MaverickEncoder, BuildsTheAssemblersWords) {
  // The same instructions, in order, as the assembler made them.
  const Word expected[] = {
      Mrc(4, 1, 2, 3, 5),
      Mrc(5, 15, 15, 0, 4),
      Mrc(6, 14, 7, 8, 7),
      Mcr(4, 0, 9, 10, 2),
      Mcr(5, 12, 1, 14, 3),
      Mcr(6, 3, 0, 0, 6),
      Cdp(4, 3, 1, 2, 3, 7),
      Cdp(5, 1, 15, 0, 6, 2),
      Cdp(6, 2, 0, 0, 0, 0),
      CdpShift(2, 4, 5, -64),
      CdpShift(0, 4, 5, -1),
      CdpShift(0, 4, 5, 63),
      Ldst({.load = true, .cp = 4, .crd = 3, .rn = 0}),
      Ldst({.load = true, .cp = 5, .crd = 3, .rn = 0, .words = 2, .two_words = true}),
      Ldst({.load = false, .cp = 4, .crd = 15, .rn = 1, .words = -4, .two_words = true,
            .pre = false}),
      Ldst({.load = false, .cp = 5, .crd = 2, .rn = 1, .words = 1, .write_back = true}),
      Ldst({.load = true, .cp = 4, .crd = 0, .rn = 2, .words = -255, .two_words = true}),
      Ldst({.load = false, .cp = 4, .crd = 6, .rn = 13, .words = -1}),
  };
  // The state serves only as memory for the assembled program, none of which is executed; some of
  // these words would end the simulation.
  StateOwner o(MASK_EP9312);
  // Loading returns the address at which the comparison starts.
  ARMword at = armtest::LoadElf(o.s, armtest::ProgramPath("maverick_encodings"));
  // Words are matched by position alone, so an instruction added to the table or the program needs
  // its partner at the same place in the other. The other tests build their instructions with this
  // encoder, and a wrong field here would make them exercise a different instruction.
  for (Word w : expected) {
    EXPECT_EQ(o.Word(at), w) << std::hex << "at 0x" << at;
    at += 4;
  }
}

}  // namespace
