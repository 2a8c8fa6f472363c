// The iWMMXt unit through Vems_HandleIwmmxt on an XScale: the claim order,
// the access gate, every field value that refuses a word, the data
// operations at their edges and against a plain per-lane reference, the
// moves with the ARM registers and flags, the loads and stores with their
// addressing, word orders, alignment, single abort entry and cycles, and the
// interpreter offering the unit its words.
#include "armtest.h"
#include "iwmmxt/encode.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace armsim;
using namespace wmtest;
using armtest::StateOwner;

// Indexes for GetC and SetC. As the expected values below show, wCon gathers marks: bit 1 for a
// data operation or load, bit 0 when a control register was written. An operation that writes both
// its result and its flags therefore leaves 3, and one that sets no flags leaves 2.
constexpr unsigned wCon = 1, wCSSF = 2, wCASF = 3;

// Gives each test cleared unit registers, an open access gate and its own processor state. A test
// passes words to Handle and then looks at the mode, the end code and the registers left behind.
class Iwmmxt : public testing::Test {
 protected:
  // The reset is needed because the unit's registers live outside the processor state: a new
  // StateOwner alone would still show what the previous test wrote. Member o is constructed before
  // this body runs, so its state can be used here.
  Iwmmxt() {
    ResetRegisters();
    // Tests of a closed gate shut it again themselves, with SetGate or SetAccess.
    SetGate(o.s, true);
  }

  // Runs one word through the unit from a fresh supervisor-mode state;
  // answers whether the unit claimed it.
  bool Handle(Word instr) {
    // An earlier refused or aborting word leaves the processor in its exception mode. Without this
    // step Undefined and DataAbort could report that older entry, and the saved status checked by
    // ExpectOneDataAbort would not be the supervisor mode's.
    Vems_SetCPSR(o.s, SVC32MODE);
    // Clears the end code, so that a 2 or 5 seen afterwards comes from this word.
    o.s->EndCondition = 0;
    o.s->Emulate = RUN;
    // R15 reads as the instruction's address plus 8, so the word counts as standing at 0x8000. The
    // R15 operand tests and the reported "At addr 0x8000" depend on this value.
    o.s->Reg[15] = 0x8008;
    return Vems_HandleIwmmxt(o.s, instr) != 0;
  }
  // Asks for both the mode and the end code, so a mode change without the matching end code does
  // not pass. Valid only for the latest Handle call, which resets both first.
  bool Undefined() { return o.s->Mode == UNDEF32MODE && o.s->EndCondition == 2; }
  bool DataAbort() { return o.s->Mode == ABORT32MODE && o.s->EndCondition == 5; }

  // Owns the processor state and memory the tests work on; the derived fixtures reach it too.
  StateOwner o;
};

// ------------------------------------------------------------ encodings

TEST(IwmmxtEncoder, MatchesTheAssemblersGenericForms) {
  // The order must be that of the words in the iwmmxt_encodings program, because the loop below
  // pairs them by position alone. A word added here needs its counterpart at the same place there.
  const Word expected[] = {
      Op(0x118, 0, 1, 2),
      Op(0x300, 15, 14, 13),
      Mcr(1, 0, 3, 2, 0, 0),
      Op(0x201, 1, 0, 2),
      Op(0x111, 4, 3, 0),
      Mrc(1, 0, 15, 3, 0, 1),
      Mcrr(0, 0, 0, 1, 1),
      Mrrc(0, 0, 2, 3, 4),
      Ldst({.load = true, .cp = 1, .crd = 12, .rn = 7, .offset = 1, .long_form = true}),
      Ldst({.load = false, .cp = 1, .crd = 3, .rn = 5, .offset = 2, .up = false,
            .write_back = true}),
      Ldst({.load = true, .cp = 0, .crd = 2, .rn = 6, .offset = 3, .pre = false,
            .write_back = true}),
      Ldst(Wldr(Size::Half, false, 9, 1, 255)),
      Ldst({.load = true, .cp = 0, .crd = 1, .rn = 2, .offset = 5, .pre = false}),
      Ldst({.load = true, .cp = 1, .crd = 8, .rn = 0, .offset = 4, .up = false, .cond = 0xF}),
      Ldst({.load = false, .cp = 1, .crd = 3, .rn = 4, .offset = 1, .pre = false,
            .write_back = true, .cond = 0xF}),
  };
  StateOwner o;
  // Taken as the address of the program's first word; the loop then steps 4 bytes for each
  // expected word.
  ARMword at = armtest::LoadElf(o.s, armtest::ProgramPath("iwmmxt_encodings"));
  for (Word w : expected) {
    EXPECT_EQ(o.Word(at), w) << std::hex << "at 0x" << at;
    at += 4;
  }
}

// ----------------------------------------------------- state and claims

TEST(IwmmxtRegisters, StartAsZerosWithTheIdentificationInWc0) {
  // Nothing resets the registers first, so these are the start-up values only while no earlier
  // test in the same process has written the unit. Keep this test ahead of those that do.
  for (unsigned r = 0; r < 16; r++)
    EXPECT_EQ(GetR(r), 0u) << r;
  // The one control register that does not start as zero, which is why the next loop begins at 1.
  EXPECT_EQ(GetC(0), 0x69051010u);
  for (unsigned n = 1; n < 16; n++)
    EXPECT_EQ(GetC(n), 0u) << n;
}

// Indexes 0 to 15 name the wR registers and move 8 bytes, 16 to 31 name the wC registers and move
// 4, and anything above moves nothing and answers 0.
TEST(IwmmxtRegisters, InterfaceMovesLowWordThenHighWordInHostOrder) {
  const Word low = 0x44332211, high = 0x88776655;
  unsigned char in[8], out[8] = {};
  // Copying whole host words, instead of listing bytes, keeps the test valid on a host of either
  // byte order.
  std::memcpy(in, &low, 4);
  std::memcpy(in + 4, &high, 4);
  EXPECT_EQ(Store_Iwmmxt_Register(5, in), 8);
  EXPECT_EQ(GetR(5), 0x8877665544332211u);
  EXPECT_EQ(Fetch_Iwmmxt_Register(5, out), 8);
  EXPECT_EQ(std::memcmp(in, out, 8), 0);
  // Index 25 is wC9. Only the first four bytes of the buffer are taken, so the register receives
  // the low word.
  EXPECT_EQ(Store_Iwmmxt_Register(16 + 9, in), 4);
  EXPECT_EQ(GetC(9), low);
  // 32 is the first index past the last control register.
  EXPECT_EQ(Fetch_Iwmmxt_Register(32, out), 0);
  EXPECT_EQ(Store_Iwmmxt_Register(32, in), 0);
  // The largest unsigned index, which a signed comparison would take for -1 and let through as
  // below 32.
  EXPECT_EQ(Store_Iwmmxt_Register(0xFFFFFFFF, in), 0);
}

// The registers belong to the unit and not to a processor state, so neither the end of one
// StateOwner nor the start of another may clear them. This is also why the fixture has to reset
// them.
TEST(IwmmxtRegisters, SurviveANewProcessorState) {
  SetR(7, 0x1234);
  SetC(8, 9);
  { StateOwner other; }
  StateOwner o;
  EXPECT_EQ(GetR(7), 0x1234u);
  EXPECT_EQ(GetC(8), 9u);
}

// These words belong to other coprocessors, to the core, or to keys the unit does not list. The
// answer must be "not mine", with no exception raised by the unit.
TEST_F(Iwmmxt, LeavesEveryOtherWordToTheCore) {
  const Word words[] = {
      0xE0810002,                         // add r0, r1, r2
      0xE5910000,                         // ldr r0, [r1]
      Mcr(15, 0, 0, 1, 0, 0),             // mcr p15, 0, r0, c1, c0, 0
      Mrc(15, 0, 0, 15, 1, 0),            // mrc p15, 0, r0, c15, c1, 0
      Cdp(4, 1, 0, 1, 2, 0),              // cdp p4
      Mcr(14, 0, 0, 0, 0, 0),             // mcr p14
      Ldst({.load = true, .cp = 2, .crd = 0, .rn = 1}),   // ldc p2
      Ldst({.load = false, .cp = 14, .crd = 0, .rn = 1}), // stc p14
      Mcrr(2, 0, 0, 1, 0),                // mcrr p2
      Mrrc(7, 0, 0, 1, 0),                // mrrc p7
      Op(0x206, 0, 1, 2),                 // keys outside the table
      Op(0x30c, 0, 1, 2),
      Op(0x003, 0, 1, 2),
      Op(0x1f0, 0, 1, 2),
      Op(0x201, 0, 4, 1),                 // the TMIA keys with bits 16-19 = 4
      Op(0x20f, 0, 9, 1),
  };
  for (Word w : words) {
    SCOPED_TRACE(testing::Message() << std::hex << w);
    EXPECT_FALSE(Handle(w));
    EXPECT_EQ(o.s->Mode, SVC32MODE);
    // The claim is decided before the gate is looked at. If the gate came first, a closed one
    // would make these foreign words undefined instead of passing them on.
    SetGate(o.s, false);
    EXPECT_FALSE(Handle(w));
    SetGate(o.s, true);
  }
}

// The key table as the unit's documentation lists it: (bits 20-23 << 8) |
// bits 4-11.  Every listed key is claimed, every other key of coprocessors
// 0 and 1 is left to the core.
std::vector<unsigned> ListedKeys() {
  // Example of a key: 0x118 has 1 in bits 20-23 and 0x18 in bits 4-11, the byte-wide WADD with
  // unsigned saturation. Being listed means being claimed, not being valid: 0xc06 is here and is
  // still refused as undefined.
  std::vector<unsigned> keys = {
      0x000, 0x100, 0x200, 0x300, 0x802, 0x902, 0xa02, 0xb02,
      0x006, 0x406, 0x806, 0xc06, 0x106, 0x306, 0x506, 0x706, 0x906, 0xb06, 0xd06, 0xf06,
      0x10c, 0x50c, 0x90c, 0xd0c, 0x10e, 0x50e, 0x90e, 0xd0e,
      0x010, 0x110, 0x210, 0x310, 0x410, 0x510, 0x610, 0x710, 0x810, 0xa10,
      0x012, 0x112, 0x412, 0x512, 0x01c, 0x41c, 0x81c, 0xc1c, 0x800, 0x900, 0xc00, 0xd00,
      0x011, 0x111, 0x401, 0x405, 0x409, 0x40d, 0x601, 0x605, 0x609, 0x60d,
  };
  // Here x is the byte count of the alignment, 0 to 7. The keys 0x802 to 0xb02 listed above share
  // the low part 0x02 and take their count from a control register.
  for (unsigned x = 0; x < 8; x++)
    keys.push_back(x << 8 | 0x02);  // WALIGNI
  // All sixteen values of bits 20-23 are claimed for these families, including sizes and
  // saturations that then turn out undefined, such as 0x218.
  for (unsigned x = 0; x < 16; x++) {
    // Shifts, WPACK, WMAX (even x) and WMIN (odd x), WADD, WSUB, WSHUFH.
    for (unsigned low : {0x04u, 0x14u, 0x08u, 0x16u, 0x18u, 0x1au, 0x1eu})
      keys.push_back(x << 8 | low);
    // Only even x belongs to the extending forms. Of the odd values, 1, 5, 9 and d are the
    // interleaving forms, listed above as 0x10c, 0x10e and so on.
    if (x % 2 == 0) {
      keys.push_back(x << 8 | 0x0c);  // WUNPCKEH
      keys.push_back(x << 8 | 0x0e);  // WUNPCKEL
    }
  }
  for (unsigned x : {0x1u, 0x5u, 0x9u, 0xdu})
    for (unsigned low : {0x03u, 0x07u, 0x13u, 0x15u, 0x17u})
      keys.push_back(x << 8 | low);  // TMOVMSK, TEXTRM, TANDC, TORC, TEXTRC
  // Bit 0 of the low part is fixed at 1 and the four bits above it number the accumulator, giving
  // sixteen keys: 0x201 names wR0 and 0x21f names wR15.
  for (unsigned low = 0x01; low <= 0x1f; low += 2)
    keys.push_back(0x200 | low);  // TMIA, TMIAPH, TMIAxy
  return keys;
}

// Walks the whole key space, so a key claimed by mistake fails just as a missing one does.
TEST_F(Iwmmxt, ClaimsExactlyTheListedKeys) {
  // A key has 4 bits from 20-23 and 8 bits from 4-11, hence 4096 entries.
  std::vector<bool> listed(4096);
  for (unsigned key : ListedKeys())
    listed[key] = true;
  for (unsigned key = 0; key < 4096; key++) {
    SCOPED_TRACE(testing::Message() << std::hex << key);
    // wRn 0 makes the TMIA keys TMIA words; Rd 1 keeps r15 out.
    EXPECT_EQ(Handle(Op(key, 1, 0, 0)), bool{listed[key]});
  }
}

// One word of every family the unit claims.
const Word kFamilies[] = {
    Op(0x118, 0, 1, 2),                                    // WADD
    Op(0x011, 1, 8, 0),                                    // TMCR wCGR0, r1
    Op(0x111, 1, 8, 0),                                    // TMRC r1, wCGR0
    Op(0x201, 1, 0, 2),                                    // TMIA (an MIA word)
    Mcrr(0, 0, 0, 1, 1),                                   // TMCRR (a MAR word)
    Mrrc(0, 0, 2, 3, 4),                                   // TMRRC (an MRA word)
    Ldst(Wldr(Size::Byte, true, 1, 2)),                    // WLDRB
    Ldst(Wldr(Size::Half, false, 1, 2)),                   // WSTRH
    Ldst(Wldr(Size::Word, true, 1, 2)),                    // WLDRW
    Ldst(Wldr(Size::Double, false, 1, 2)),                 // WSTRD
    Ldst({.load = true, .cp = 1, .crd = 8, .rn = 2, .cond = 0xF}),  // WLDRW wCGR0
};

TEST_F(Iwmmxt, AClosedGateMakesEveryFamilyUndefined) {
  for (bool bit0 : {false, true}) {
    // Opening takes both low access bits: the values tried here are 2 and 1, each with one bit
    // missing, while the compiled program opens the unit with 3.
    SetAccess(o.s, bit0 ? 1 : 2);
    for (Word w : kFamilies) {
      SCOPED_TRACE(testing::Message() << std::hex << w);
      // r2 is the base of the transfer words and also the low destination of the TMRRC word, so
      // the check after Handle catches a refused word that still wrote its result.
      o.s->Reg[2] = 0x1000;
      EXPECT_TRUE(Handle(w));
      EXPECT_TRUE(Undefined());
      EXPECT_EQ(o.s->Reg[2], 0x1000u);
      // The gate is tested before wCon is marked. With the gate open the order differs for TBCST,
      // where a refused size does leave its mark.
      EXPECT_EQ(GetC(wCon), 0u);
    }
  }
}

TEST_F(Iwmmxt, AnOpenGateRunsEveryFamily) {
  for (Word w : kFamilies) {
    SCOPED_TRACE(testing::Message() << std::hex << w);
    // Set again for each word because TMRRC writes r2. Set once before the loop, it would be zero
    // by the time the transfers use it as their address.
    o.s->Reg[2] = 0x1000;
    EXPECT_TRUE(Handle(w));
    EXPECT_EQ(o.s->Mode, SVC32MODE);
  }
}

// Claimed and undefined with the gate open.
TEST_F(Iwmmxt, RefusesTheFieldValuesThatMakeAWordUndefined) {
  // Every word here has a key the unit claims, so Handle answers true; what makes it undefined is
  // a size, saturation, register or addressing field. In the first of the transfers at the end,
  // that is U clear in a form with neither pre-indexing nor write-back; with U set the same form
  // is a plain load.
  const Word words[] = {
      Op(0x004, 0, 1, 2),           // WSRA of bytes
      Op(0x514, 0, 1, 2),           // WSLLH by wC2 (G names no wCGR)
      Op(0x914, 0, 1, 7),           // WSLLW by wC7
      Op(0x514, 0, 1, 12),          // ... by wC12
      Op(0xc06, 0, 1, 2),           // WCMPEQ of doublewords
      Op(0xd06, 0, 1, 2),           // WCMPGT of doublewords
      Op(0xc16, 0, 1, 2),           // WMAX of doublewords
      Op(0xd16, 0, 1, 2),           // WMIN of doublewords
      Op(0xc18, 0, 1, 2),           // WADD of doublewords
      Op(0x218, 0, 1, 2),           // WADD with saturation 2
      Op(0x61a, 0, 1, 2),           // WSUB with saturation 2
      Op(0x108, 0, 1, 2),           // WPACK from bytes
      Op(0x408, 0, 1, 2),           // WPACK without saturation
      Op(0x608, 0, 1, 2),           // WPACK with saturation 2
      Op(0xc0c, 0, 1, 2),           // WUNPCKEH of doublewords
      Op(0xd0c, 0, 1, 2),           // WUNPCKIH of doublewords
      Op(0xe0e, 0, 1, 2),           // WUNPCKEL of doublewords
      Op(0xd0e, 0, 1, 2),           // WUNPCKIL of doublewords
      Op(0xc1c, 0, 1, 2),           // WACC of doublewords
      Op(0x011, 1, 8, 1),           // TMCR with bits 0-3 set
      Op(0x111, 1, 8, 2),           // TMRC with bits 0-3 set
      Op(0x111, 15, 8, 0),          // TMRC into r15
      Op(0x103, 1, 2, 1),           // TMOVMSK with bits 0-3 set
      Op(0xd03, 1, 2, 0),           // TMOVMSK of doublewords
      Op(0x103, 15, 2, 0),          // TMOVMSK into r15
      Op(0xd07, 1, 2, 0),           // TEXTRM of doublewords
      Op(0x107, 15, 2, 0),          // TEXTRM into r15
      Op(0x113, 14, 3, 0),          // TANDC not to r15
      Op(0x113, 15, 2, 0),          // TANDC of another register than wCASF
      Op(0x113, 15, 3, 1),          // TANDC with bits 0-3 set
      Op(0xd13, 15, 3, 0),          // TANDC of doublewords
      Op(0x115, 15, 4, 0),          // TORC of wC4
      Op(0xd15, 15, 3, 0),          // TORC of doublewords
      Op(0x117, 15, 3, 8),          // TEXTRC with bit 3 set
      Op(0x117, 0, 3, 0),           // TEXTRC not to r15
      Op(0xd17, 15, 3, 0),          // TEXTRC of doublewords
      Op(0x40d, 1, 2, 0),           // TBCST of doublewords
      Op(0x60d, 1, 2, 0),           // TINSR of doublewords
      Op(0x201, 1, 0, 15),          // TMIA with Rm r15
      Op(0x201, 15, 0, 1),          // TMIA with Rs r15
      Op(0x201, 1, 8, 15),          // TMIAPH with Rm r15
      Op(0x201, 15, 13, 1),         // TMIAxy with Rs r15
      Mcrr(0, 0, 15, 1, 1),         // TMCRR from r15
      Mcrr(0, 0, 0, 15, 1),
      Mrrc(0, 0, 15, 3, 4),         // TMRRC into r15
      Mrrc(0, 0, 2, 15, 4),
      Mrrc(0, 1, 2, 3, 4),          // TMRRC with bits 4-11 set
      Mrrc(1, 0, 2, 3, 4),          // MRRC p1
      Ldst({.load = true, .cp = 0, .crd = 0, .rn = 1, .offset = 1, .up = false, .pre = false}),
      Ldst({.load = true, .cp = 1, .crd = 0, .rn = 15, .write_back = true}),
      Ldst({.load = false, .cp = 1, .crd = 0, .rn = 15, .pre = false, .write_back = true}),
  };
  for (Word w : words) {
    SCOPED_TRACE(testing::Message() << std::hex << w);
    // r1 is both the destination of several refused moves and the base of one refused transfer.
    // Its unchanged value shows that the refusal came before any result was written.
    o.s->Reg[1] = 0x1000;
    EXPECT_TRUE(Handle(w));
    EXPECT_TRUE(Undefined());
    EXPECT_EQ(o.s->Reg[1], 0x1000u);
  }
}

// ------------------------------------------------------ data operations

struct DataCase {
  // Names the row in the failure trace, and says which count or control register a row uses.
  const char *name;
  Word instr;  // wRd 0, wRn 1, wRm 2 unless the name says otherwise
  // Starting values of wR1, wR2 and wR0. The old wR0 matters to the accumulating operations: WMACS
  // with d = 10 adds -1 * 2 and gives 8.
  Dword n, m, d;
  Dword result;
  // One four-bit N, Z, C, V field for each lane, in the top nibble of the lane's share of the
  // register. WADDB of 0xF0 and 0x20 gives 0x10 with a carry, so lane 0 holds 2, and the seven
  // zero lanes hold 4: 0x44444442. For halfwords only every second nibble is used, as in
  // 0x40404090.
  Word casf;   // expected wCASF (the starting value 0x5A5A5A5A when untouched)
  // One bit for each byte of the result, set at the top byte of a lane that clamped. WSUBHSS
  // clamps halfword lane 0 and gives 0x02; WADDWUS clamps word lane 1 and gives 0x80. An add or
  // subtract without saturation writes 0 here instead of leaving the old value.
  Word ssf;    // expected wCSSF (the starting value 0xA5 when untouched)
  // 2 when only wR0 was written, 3 when wCASF or wCSSF was written as well.
  Word con;
};

// Neither value is zero, so a register left alone can be told from one written with zeros.
constexpr Word kUntouchedCasf = 0x5A5A5A5A, kUntouchedSsf = 0xA5;

// clang-format off
const DataCase kDataCases[] = {
    {"WOR", Op(0x000, 0, 1, 2), 0xF0F0F0F0F0F0F0F0, 0x0F0F0F0F0F0F0F0F, 0, ~Dword{0}, 0x80000000, kUntouchedSsf, 3},
    {"WXOR", Op(0x100, 0, 1, 2), 0xFF, 0xFF, 7, 0, 0x40000000, kUntouchedSsf, 3},
    {"WAND", Op(0x200, 0, 1, 2), 0x8000000000000001, 0x8000000000000003, 0, 0x8000000000000001, 0x80000000, kUntouchedSsf, 3},
    {"WANDN", Op(0x300, 0, 1, 2), 0x00FF, 0x000F, 0, 0xF0, 0, kUntouchedSsf, 3},
    {"WALIGNI 0", Op(0x002, 0, 1, 2), 0x0706050403020100, 0x0F0E0D0C0B0A0908, 0, 0x0706050403020100, kUntouchedCasf, kUntouchedSsf, 2},
    {"WALIGNI 3", Op(0x302, 0, 1, 2), 0x0706050403020100, 0x0F0E0D0C0B0A0908, 0, 0x0A09080706050403, kUntouchedCasf, kUntouchedSsf, 2},
    {"WALIGNI 7", Op(0x702, 0, 1, 2), 0x0706050403020100, 0x0F0E0D0C0B0A0908, 0, 0x0E0D0C0B0A090807, kUntouchedCasf, kUntouchedSsf, 2},
    {"WALIGNR wCGR2 = 0x1D", Op(0xa02, 0, 1, 2), 0x0706050403020100, 0x0F0E0D0C0B0A0908, 0, 0x0C0B0A0908070605, kUntouchedCasf, kUntouchedSsf, 2},
    {"WADDB", Op(0x018, 0, 1, 2), 0xF0, 0x20, 0, 0x10, 0x44444442, 0, 3},
    {"WADDBUS", Op(0x118, 0, 1, 2), 0xF0, 0x20, 0, 0xFF, 0x44444448, 0x01, 3},
    {"WADDBSS", Op(0x318, 0, 1, 2), 0x7F00, 0x0100, 0, 0x7F00, 0x44444404, 0x02, 3},
    {"WADDH overflow", Op(0x418, 0, 1, 2), 0x7FFF, 0x0001, 0, 0x8000, 0x40404090, 0, 3},
    {"WADDWUS", Op(0x918, 0, 1, 2), 0xFFFFFFFF00000001, 0x0000000100000001, 0, 0xFFFFFFFF00000002, 0x80000000, 0x80, 3},
    {"WSUBHSS", Op(0x71a, 0, 1, 2), 0x8000, 0x0001, 0, 0x8000, 0x60606080, 0x02, 3},
    {"WSUBBUS", Op(0x11a, 0, 1, 2), 0x0510, 0x0620, 0, 0x0000, 0x66666644, 0x03, 3},
    {"WSUBW borrow", Op(0x81a, 0, 1, 2), 0x0000000500000001, 0x0000000300000002, 0, 0x00000002FFFFFFFF, 0x20008000, 0, 3},
    {"WSRAH by 20", Op(0x404, 0, 1, 2), 0x80007FFF1234F000, 20, 0, 0xFFFF00000000FFFF, 0x80404080, kUntouchedSsf, 3},
    {"WSRAH by 15", Op(0x404, 0, 1, 2), 0x80007FFF1234F000, 15, 0, 0xFFFF00000000FFFF, 0x80404080, kUntouchedSsf, 3},
    {"WSRAD by 63", Op(0xc04, 0, 1, 2), 0x4000000000000000, 63, 0, 0, 0x40000000, kUntouchedSsf, 3},
    {"WSLLW by 32", Op(0x904, 0, 1, 2), 0xFFFFFFFFFFFFFFFF, 32, 0, 0, 0x40004000, kUntouchedSsf, 3},
    {"WSLLW by 31", Op(0x904, 0, 1, 2), 0x0000000300000001, 31, 0, 0x8000000080000000, 0x80008000, kUntouchedSsf, 3},
    {"WSLLH by 256 reads the low byte", Op(0x504, 0, 1, 2), 0x1111, 0x101, 0, 0x2222, 0x40404000, kUntouchedSsf, 3},
    {"WSRLD by 64", Op(0xe04, 0, 1, 2), ~Dword{0}, 64, 0, 0, 0x40000000, kUntouchedSsf, 3},
    {"WSRLW by wCGR1 = 31", Op(0xa14, 0, 1, 9), 0x800000007FFFFFFF, 0, 0, 0x0000000100000000, 0x00004000, kUntouchedSsf, 3},
    {"WRORD by 68", Op(0xf04, 0, 1, 2), 0x0123456789ABCDEF, 68, 0, 0xF0123456789ABCDE, 0x80000000, kUntouchedSsf, 3},
    {"WRORH by 16", Op(0x704, 0, 1, 2), 0x000000000000ABCD, 16, 0, 0xABCD, 0x40404080, kUntouchedSsf, 3},
    {"WCMPEQB", Op(0x006, 0, 1, 2), 0x0102030405060708, 0x0102000405000708, 0, 0xFFFF00FFFF00FFFF, 0x88488488, kUntouchedSsf, 3},
    {"WCMPGTUB", Op(0x106, 0, 1, 2), 0x80, 0x7F, 0, 0xFF, 0x44444448, kUntouchedSsf, 3},
    {"WCMPGTSB", Op(0x306, 0, 1, 2), 0x80, 0x7F, 0, 0, 0x44444444, kUntouchedSsf, 3},
    {"WCMPGTSW", Op(0xb06, 0, 1, 2), 0x00000001FFFFFFFF, 0x80000000FFFFFFFE, 0, 0xFFFFFFFFFFFFFFFF, 0x80008000, kUntouchedSsf, 3},
    {"WMAXUB", Op(0x016, 0, 1, 2), 0x80, 0x7F, 0, 0x80, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMAXSB", Op(0x216, 0, 1, 2), 0x80, 0x7F, 0, 0x7F, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMINUB", Op(0x116, 0, 1, 2), 0x80, 0x7F, 0, 0x7F, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMINSH", Op(0x716, 0, 1, 2), 0x8000, 0x7FFF, 0, 0x8000, kUntouchedCasf, kUntouchedSsf, 2},
    {"WAVG2B", Op(0x800, 0, 1, 2), 0xFF03, 0x0000, 0, 0x7F01, 0x44444400, kUntouchedSsf, 3},
    {"WAVG2BR", Op(0x900, 0, 1, 2), 0xFF, 0x00, 0, 0x80, 0x44444440, kUntouchedSsf, 3},
    {"WAVG2H", Op(0xc00, 0, 1, 2), 0xFFFF, 0x0001, 0, 0x8000, 0x40404000, kUntouchedSsf, 3},
    {"WACCB", Op(0x01c, 0, 1, 2), 0x0102030405060708, 0, 0, 36, kUntouchedCasf, kUntouchedSsf, 2},
    {"WACCW", Op(0x81c, 0, 1, 2), 0xFFFFFFFFFFFFFFFF, 0, 0, 0x1FFFFFFFE, kUntouchedCasf, kUntouchedSsf, 2},
    {"WSADB", Op(0x012, 0, 1, 2), 0x00000000000000FF, 0x0000000000000001, 0x0000000500000010, 0x10E, kUntouchedCasf, kUntouchedSsf, 2},
    {"WSADBZ", Op(0x112, 0, 1, 2), 0x00000000000000FF, 0x0000000000000001, 0x0000000500000010, 0xFE, kUntouchedCasf, kUntouchedSsf, 2},
    {"WSADB wraps", Op(0x012, 0, 1, 2), 0x00000000000000FF, 0x0000000000000001, 0xFFFFFFFF, 0x1000000FD, kUntouchedCasf, kUntouchedSsf, 2},
    {"WSADH", Op(0x412, 0, 1, 2), 0x0001FFFF00000000, 0x0003000000000000, 0, 0x10001, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMULUL", Op(0x010, 0, 1, 2), 0xFFFF, 0xFFFF, 0, 0x0001, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMULUM", Op(0x110, 0, 1, 2), 0xFFFF, 0xFFFF, 0, 0xFFFE, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMULSM", Op(0x310, 0, 1, 2), 0x8000FFFF, 0x8000FFFF, 0, 0x40000000, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMULSL", Op(0x210, 0, 1, 2), 0xFFFF, 0x0002, 0, 0xFFFE, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMACS", Op(0x610, 0, 1, 2), 0xFFFF, 0x0002, 10, 8, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMACSZ", Op(0x710, 0, 1, 2), 0xFFFF, 0x0002, 10, ~Dword{1}, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMACUZ", Op(0x510, 0, 1, 2), ~Dword{0}, ~Dword{0}, 10, 0x3FFF80004, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMADDS", Op(0xa10, 0, 1, 2), 0x0002FFFF, 0x00030004, 0, 2, kUntouchedCasf, kUntouchedSsf, 2},
    {"WMADDU", Op(0x810, 0, 1, 2), 0x0002FFFF, 0x00030004, 0, 0x40002, kUntouchedCasf, kUntouchedSsf, 2},
    {"WPACKHUS", Op(0x508, 0, 1, 2), 0x0000007FFF800100, 0x0003000200017FFF, 0, 0x030201FF007F00FF, 0x00084048, 0x13, 3},
    {"WPACKWUS", Op(0x908, 0, 1, 2), 0xFFFFFFFF00012345, 0, 0, 0xFFFF, 0x40404080, 0x0A, 3},
    {"WPACKDSS", Op(0xf08, 0, 1, 2), 0x0000000100000000, 0xFFFFFFFF80000000, 0, 0x800000007FFFFFFF, 0x80000000, 0x08, 3},
    {"WPACKDUS", Op(0xd08, 0, 1, 2), 0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0, 0xFFFFFFFF00000000, 0x80004000, 0x08, 3},
    {"WUNPCKEHSB", Op(0x20c, 0, 1, 2), 0x807F01FF00000000, 0, 0, 0xFF80007F0001FFFF, 0x80000080, kUntouchedSsf, 3},
    {"WUNPCKEHUB", Op(0x00c, 0, 1, 2), 0x807F01FF00000000, 0, 0, 0x0080007F000100FF, 0, kUntouchedSsf, 3},
    {"WUNPCKELUH", Op(0x40e, 0, 1, 2), 0x111122228000FFFF, 0, 0, 0x000080000000FFFF, 0, kUntouchedSsf, 3},
    {"WUNPCKELSW", Op(0xa0e, 0, 1, 2), 0x1234567880000000, 0, 0, 0xFFFFFFFF80000000, 0x80000000, kUntouchedSsf, 3},
    {"WUNPCKIHB", Op(0x10c, 0, 1, 2), 0x0706050403020100, 0x1716151413121110, 0, 0x1707160615051404, 0, kUntouchedSsf, 3},
    {"WUNPCKILB", Op(0x10e, 0, 1, 2), 0x0706050403020100, 0x1716151413121110, 0, 0x1303120211011000, 0x00000004, kUntouchedSsf, 3},
    {"WUNPCKIHH", Op(0x50c, 0, 1, 2), 0x0004000300020001, 0x0014001300120011, 0, 0x0014000400130003, 0, kUntouchedSsf, 3},
    {"WUNPCKIHW", Op(0x90c, 0, 1, 2), 0x0706050403020100, 0x1716151413121110, 0, 0x1716151407060504, 0, kUntouchedSsf, 3},
    {"WUNPCKILW", Op(0x90e, 0, 1, 2), 0x0706050403020100, 0x1716151413121110, 0, 0x1312111003020100, 0, kUntouchedSsf, 3},
    {"WSHUFH reversing", Op(0x11e, 0, 1, 0xB), 0x4444333322221111, 0, 0, 0x1111222233334444, 0, kUntouchedSsf, 3},
    {"WSHUFH lane 3 everywhere", Op(0xf1e, 0, 1, 0xF), 0x8000000000000001, 0, 0, 0x8000800080008000, 0x80808080, kUntouchedSsf, 3},
};
// clang-format on

TEST_F(Iwmmxt, DataOperationsComputeTheirLanesAndFlags) {
  // All rows run in one test, so everything an operation may read or change is set again for each
  // row.
  for (const DataCase &c : kDataCases) {
    SCOPED_TRACE(c.name);
    SetR(1, c.n);
    SetR(2, c.m);
    SetR(0, c.d);
    // The marks in wCon add up and would carry over from the row before. The SetC calls that
    // follow must not mark it themselves, or a row expecting 2 could not pass.
    SetC(wCon, 0);
    SetC(wCASF, kUntouchedCasf);
    SetC(wCSSF, kUntouchedSsf);
    // wC9 is the shift count of the WSRLW row: 0x80000000 >> 31 is 1 and 0x7FFFFFFF >> 31 is 0,
    // which sets Z for lane 0.
    SetC(9, 31);
    // WALIGNR uses the low three bits: 0x1D gives 5, so the result starts at byte 5 of wR1.
    SetC(10, 0x1D);
    EXPECT_TRUE(Handle(c.instr));
    EXPECT_EQ(o.s->Mode, SVC32MODE);
    EXPECT_EQ(GetR(0), c.result) << std::hex << GetR(0);
    EXPECT_EQ(GetC(wCASF), c.casf) << std::hex << GetC(wCASF);
    EXPECT_EQ(GetC(wCSSF), c.ssf) << std::hex << GetC(wCSSF);
    EXPECT_EQ(GetC(wCon), c.con);
  }
}

// ------------------------------------- the per-lane reference, at random

// Lanes as plain numbers, signed or not, least significant first.
std::vector<long long> Lanes(Dword v, unsigned bytes, bool is_signed) {
  std::vector<long long> lanes;
  for (unsigned i = 0; i < 8 / bytes; i++) {
    // Eight-byte lanes skip the mask because shifting by 64 is undefined in C++.
    unsigned long long lane = bytes == 8 ? v : (v >> (8 * bytes * i)) & ((1ull << (8 * bytes)) - 1);
    long long value = static_cast<long long>(lane);
    // Takes 2^bits off a lane whose top bit is set: byte 0x80 is 128 - 256 = -128. Eight-byte
    // lanes need no step, since the cast above already made them signed.
    if (is_signed && bytes < 8 && (lane >> (8 * bytes - 1)))
      value -= 1ll << (8 * bytes);
    lanes.push_back(value);
  }
  return lanes;
}

// The inverse of Lanes. Negative and oversized lanes are cut to their width, so this is also where
// results without saturation wrap: 0x110 in a byte lane becomes 0x10.
Dword Join(const std::vector<long long> &lanes, unsigned bytes) {
  Dword v = 0;
  for (std::size_t i = 0; i < lanes.size(); i++) {
    Dword lane = static_cast<Dword>(lanes[i]);
    // Without the mask the sign bits of a negative lane would spill into all lanes above it.
    // Eight-byte lanes are left whole, as a shift by 64 would be undefined.
    if (bytes < 8)
      lane &= (Dword{1} << (8 * bytes)) - 1;
    v |= lane << (8 * bytes * i);
  }
  return v;
}

// Expects lo to be no greater than hi.
long long Clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

// One operation in the form the random test needs: the key to put into the word, and a plain
// function giving the expected wRd from the values before the operation.
struct Reference {
  const char *name;
  unsigned key;
  std::function<Dword(Dword n, Dword m, Dword d)> result;
};

// Saturation 0 wraps, 1 clamps unsigned and 3 clamps signed; 2 is undefined in the unit and must
// not be passed. The work is done in long long, so a sum of lanes of up to four bytes cannot
// overflow before it is clamped.
Dword AddSub(Dword n, Dword m, unsigned bytes, int sign, unsigned saturation) {
  bool is_signed = saturation == 3;
  auto a = Lanes(n, bytes, is_signed), b = Lanes(m, bytes, is_signed), r = a;
  long long bits = 8 * static_cast<long long>(bytes);
  for (std::size_t i = 0; i < a.size(); i++) {
    // With sign -1 and unsigned lanes the difference can go below zero: 5 - 6 is -1, which
    // saturation 1 turns into 0 and saturation 0 into 0xFF for bytes.
    r[i] = a[i] + sign * b[i];
    if (saturation == 1)
      r[i] = Clamp(r[i], 0, (1ll << bits) - 1);
    else if (saturation == 3)
      r[i] = Clamp(r[i], -(1ll << (bits - 1)), (1ll << (bits - 1)) - 1);
  }
  return Join(r, bytes);
}

// Source lanes are read as signed for both kinds of saturation; is_signed selects only the limits.
// Halfword 0xFF80 is -128, so the unsigned form packs it to 0 and the signed form keeps 0x80.
Dword Pack(Dword n, Dword m, unsigned from, bool is_signed) {
  unsigned to = from / 2;
  long long bits = 8 * static_cast<long long>(to);
  long long lo = is_signed ? -(1ll << (bits - 1)) : 0;
  long long hi = is_signed ? (1ll << (bits - 1)) - 1 : (1ll << bits) - 1;
  std::vector<long long> r;
  // n goes first and so fills the lower half of the result, with m above it.
  for (Dword src : {n, m})
    for (long long lane : Lanes(src, from, true))
      r.push_back(Clamp(lane, lo, hi));
  return Join(r, to);
}

// Takes the upper or lower half of the lanes and either widens each lane of n or pairs it with the
// lane of m at the same place. Upper bytes 07 06 05 04 of n and 17 16 15 14 of m interleave to
// 0x1707160615051404.
Dword Unpack(Dword n, Dword m, unsigned bytes, bool high, bool interleave, bool is_signed) {
  auto a = Lanes(n, bytes, is_signed), b = Lanes(m, bytes, false);
  std::size_t half = a.size() / 2, first = high ? half : 0;
  std::vector<long long> r;
  for (std::size_t i = 0; i < half; i++) {
    r.push_back(a[first + i]);
    if (interleave)
      r.push_back(b[first + i]);
  }
  // Interleaving doubles the number of lanes and keeps their width; widening keeps the halved
  // number and doubles the width, which for words makes a single eight-byte lane.
  return Join(r, interleave ? bytes : 2 * bytes);
}

// The sum keeps its ninth bit before the halving: 0xFF + 0x00 + 1 is 0x100, and half of it is
// 0x80. With round 0 the same pair gives 0x7F.
Dword Average(Dword n, Dword m, unsigned bytes, int round) {
  auto a = Lanes(n, bytes, false), b = Lanes(m, bytes, false), r = a;
  for (std::size_t i = 0; i < a.size(); i++)
    r[i] = (a[i] + b[i] + round) / 2;
  return Join(r, bytes);
}

Dword Sad(Dword n, Dword m, Dword d, unsigned bytes, bool zero) {
  auto a = Lanes(n, bytes, false), b = Lanes(m, bytes, false);
  // Only the low word of the old wRd is carried in, yet the sum may grow past 32 bits: 0xFFFFFFFF
  // + 0xFE gives 0x1000000FD.
  unsigned long long total = zero ? 0 : (d & 0xFFFFFFFF);
  for (std::size_t i = 0; i < a.size(); i++)
    total += static_cast<unsigned long long>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return total;
}

Dword Multiply(Dword n, Dword m, bool is_signed, bool high) {
  auto a = Lanes(n, 2, is_signed), b = Lanes(m, 2, is_signed), r = a;
  for (std::size_t i = 0; i < 4; i++) {
    long long p = a[i] * b[i];
    // Join keeps 16 bits in either case. For -1 * 2 the product is -2: the low half is 0xFFFE, and
    // the shift carries the sign into the high half, 0xFFFF.
    r[i] = high ? p >> 16 : p;
  }
  return Join(r, 2);
}

// Adds all four products into one 64-bit sum. The cast extends the sign of negative products, and
// the unsigned addition wraps at 2^64.
Dword MultiplyAccumulate(Dword n, Dword m, Dword d, bool is_signed, bool zero) {
  auto a = Lanes(n, 2, is_signed), b = Lanes(m, 2, is_signed);
  Dword sum = zero ? 0 : d;
  for (std::size_t i = 0; i < 4; i++)
    sum += static_cast<Dword>(a[i] * b[i]);
  return sum;
}

// Products are added in pairs, one pair for each word of the result. Signed halfwords 2, -1 and 3,
// 4 give 2 * 3 + -1 * 4 = 2 in the low word.
Dword MultiplyAdd(Dword n, Dword m, bool is_signed) {
  auto a = Lanes(n, 2, is_signed), b = Lanes(m, 2, is_signed);
  return Join({a[0] * b[0] + a[1] * b[1], a[2] * b[2] + a[3] * b[3]}, 4);
}

// Result lane i takes the source lane named by bits 2i and 2i+1 of the selector. 0x1B has 3, 2, 1,
// 0 from the bottom up and so reverses the four halfwords.
Dword Shuffle(Dword n, unsigned selector) {
  auto a = Lanes(n, 2, false), r = a;
  for (unsigned i = 0; i < 4; i++)
    r[i] = a[selector >> (2 * i) & 3];
  return Join(r, 2);
}

// Only wRd is compared here; the fixed rows of kDataCases cover the flags. A new family joins by
// adding its key and reference function to refs.
TEST_F(Iwmmxt, LaneFamiliesAgreeWithAPlainReferenceOnRandomOperands) {
  std::vector<Reference> refs;
  for (unsigned size = 0; size < 3; size++)
    for (unsigned saturation : {0u, 1u, 3u}) {
      // The size code takes the upper two bits of the field and saturation the lower two.
      // Halfwords with signed saturation give 7, so the keys are 0x718 for WADD and 0x71a for
      // WSUB.
      unsigned bytes = 1u << size, op = size << 2 | saturation;
      refs.push_back({"WADD", op << 8 | 0x18, [=](Dword n, Dword m, Dword) {
                        return AddSub(n, m, bytes, 1, saturation);
                      }});
      refs.push_back({"WSUB", op << 8 | 0x1a, [=](Dword n, Dword m, Dword) {
                        return AddSub(n, m, bytes, -1, saturation);
                      }});
    }
  // The size is that of the source lanes, from halfwords up to doublewords. Byte sources and
  // saturations 0 and 2 are undefined and stay out of the list.
  for (unsigned size = 1; size < 4; size++)
    for (unsigned saturation : {1u, 3u})
      refs.push_back({"WPACK", (size << 2 | saturation) << 8 | 0x08, [=](Dword n, Dword m, Dword) {
                        return Pack(n, m, 1u << size, saturation == 3);
                      }});
  for (unsigned size = 0; size < 3; size++) {
    unsigned bytes = 1u << size;
    for (bool is_signed : {false, true}) {
      // Bit 1 of the field selects sign extension here. Bit 0 turns the same low part into the
      // interleaving forms, which are added separately below and have no signed variant.
      unsigned op = size << 2 | unsigned{is_signed} << 1;
      refs.push_back({"WUNPCKEH", op << 8 | 0x0c, [=](Dword n, Dword m, Dword) {
                        return Unpack(n, m, bytes, true, false, is_signed);
                      }});
      refs.push_back({"WUNPCKEL", op << 8 | 0x0e, [=](Dword n, Dword m, Dword) {
                        return Unpack(n, m, bytes, false, false, is_signed);
                      }});
    }
    refs.push_back({"WUNPCKIH", (size << 2 | 1) << 8 | 0x0c, [=](Dword n, Dword m, Dword) {
                      return Unpack(n, m, bytes, true, true, false);
                    }});
    refs.push_back({"WUNPCKIL", (size << 2 | 1) << 8 | 0x0e, [=](Dword n, Dword m, Dword) {
                      return Unpack(n, m, bytes, false, true, false);
                    }});
  }
  for (unsigned halves : {0u, 1u})
    for (unsigned flag : {0u, 1u}) {
      // The last bit means something different in each family: rounding for WAVG2, and starting
      // from zero for WSAD.
      unsigned bytes = halves ? 2 : 1, op = 8 | halves << 2 | flag;
      refs.push_back({"WAVG2", op << 8 | 0x00, [=](Dword n, Dword m, Dword) {
                        return Average(n, m, bytes, static_cast<int>(flag));
                      }});
      refs.push_back({"WSAD", (halves << 2 | flag) << 8 | 0x12, [=](Dword n, Dword m, Dword d) {
                        return Sad(n, m, d, bytes, flag);
                      }});
    }
  for (unsigned is_signed : {0u, 1u})
    for (unsigned flag : {0u, 1u}) {
      // Bit 1 selects signed lanes. Bit 0 asks WMUL for the high half of the product and WMAC,
      // which has bit 2 set as well, for a start from zero.
      unsigned op = is_signed << 1 | flag;
      refs.push_back({"WMUL", op << 8 | 0x10, [=](Dword n, Dword m, Dword) {
                        return Multiply(n, m, is_signed, flag);
                      }});
      refs.push_back({"WMAC", (4 | op) << 8 | 0x10, [=](Dword n, Dword m, Dword d) {
                        return MultiplyAccumulate(n, m, d, is_signed, flag);
                      }});
    }
  for (unsigned is_signed : {0u, 1u})
    refs.push_back({"WMADD", (8 | is_signed << 1) << 8 | 0x10, [=](Dword n, Dword m, Dword) {
                      return MultiplyAdd(n, m, is_signed);
                    }});

  // The fixed seed repeats the same operands in every run, so a failure can be reproduced.
  std::mt19937_64 random(17);
  for (const Reference &ref : refs) {
    for (int trial = 0; trial < 200; trial++) {
      Dword n = random(), m = random(), d = random();
      if (trial % 4 == 0)
        m = n ^ (random() & 0x0101010101010101);  // lanes at and near each other
      SetR(1, n);
      SetR(2, m);
      // wR3 is the destination and holds d beforehand, because WMAC and WSAD read it before they
      // write it.
      SetR(3, d);
      Word instr = Op(ref.key, 3, 1, 2);
      ASSERT_TRUE(Handle(instr));
      // Stops at the first mismatch and prints the key and all operands, enough to repeat the case
      // by hand.
      ASSERT_EQ(GetR(3), ref.result(n, m, d))
          << ref.name << std::hex << " key " << ref.key << " n " << n << " m " << m << " d " << d;
    }
  }
  // WSHUFH needs its own loop: its selector is split between the key and the last field, while the
  // loop above uses register 2 there. Selector 0x1B becomes key 0x11e with 0xB in bits 0-3.
  for (int trial = 0; trial < 200; trial++) {
    Dword n = random();
    auto selector = static_cast<unsigned>(random() & 0xFF);
    SetR(1, n);
    ASSERT_TRUE(Handle(Op((selector >> 4) << 8 | 0x1e, 3, 1, selector & 15)));
    ASSERT_EQ(GetR(3), Shuffle(n, selector)) << std::hex << n << " " << selector;
  }
}

// Flags of the saturating adds against the per-lane rule: wCSSF marks the
// lanes that clamped, wCASF has N and Z always and C and V elsewhere.
TEST_F(Iwmmxt, SaturationMarksTheMostSignificantByteOfEachClampedLane) {
  struct Case {
    Word instr;
    Dword n, m;
    // In the WADDBUS row the odd byte lanes clamp, giving 0xAA. In the WADDHUS row halfword lanes
    // 1 and 3 clamp, and their top bytes 3 and 7 give 0x88; both word lanes of WSUBWSS end at the
    // same two bytes.
    Word ssf;
  } cases[] = {
      {Op(0x118, 0, 1, 2), 0xFF00FF00FF00FF00, 0x0100010001000100, 0xAA},  // WADDBUS
      {Op(0x518, 0, 1, 2), 0xFFFF0000FFFF0000, 0x0001000000010000, 0x88},  // WADDHUS
      {Op(0xb1a, 0, 1, 2), 0x7FFFFFFF80000000, 0xFFFFFFFF00000001, 0x88},  // WSUBWSS
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.instr);
    SetR(1, c.n);
    SetR(2, c.m);
    ASSERT_TRUE(Handle(c.instr));
    EXPECT_EQ(GetC(wCSSF), c.ssf);
  }
}

// --------------------------------- moves with the ARM registers and flags

TEST_F(Iwmmxt, TmcrWritesControlRegistersByTheirRules) {
  // Each row writes one control register from r4 and gives wCon before and after. For wCon itself
  // a written 1 clears the bit and a 0 keeps it: writing 2 over 3 leaves 1, and writing 0xFFFFFFFC
  // leaves 3.
  struct Case {
    unsigned wc;
    Word value, con_before;
    // The write to wC0 is dropped and must leave no mark in wCon either.
    Word stored, con_after;
  } cases[] = {
      {0, 0x12345678, 0, 0x69051010, 0},  // wCID is read-only
      {1, 2, 3, 1, 1},                    // wCon: clears MUP, sets no CUP
      {1, 0xFFFFFFFC, 3, 3, 3},
      {2, 0x1FF, 0, 0xFF, 1},             // wCSSF keeps 8 bits
      {3, 0xF0000000, 2, 0xF0000000, 3},
      {8, 0xDEADBEEF, 0, 0xDEADBEEF, 1},
      {15, 7, 0, 7, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wc);
    SetC(wCon, c.con_before);
    o.s->Reg[4] = c.value;
    ASSERT_TRUE(Handle(Op(0x011, 4, c.wc, 0)));
    if (c.wc != wCon) {
      EXPECT_EQ(GetC(c.wc), c.stored);
    }
    EXPECT_EQ(GetC(wCon), c.con_after);
  }
  // R15 as the source: the instruction's address plus 8, low bits clear.
  ASSERT_TRUE(Handle(Op(0x011, 15, 9, 0)));
  EXPECT_EQ(GetC(9), 0x8008u);
}

TEST_F(Iwmmxt, TmrcReadsAControlRegister) {
  ASSERT_TRUE(Handle(Op(0x111, 5, 0, 0)));
  EXPECT_EQ(o.s->Reg[5], 0x69051010u);
  SetC(11, 0x55);
  ASSERT_TRUE(Handle(Op(0x111, 0, 11, 0)));
  EXPECT_EQ(o.s->Reg[0], 0x55u);
  // Reading leaves wCon alone; only writes are marked.
  EXPECT_EQ(GetC(wCon), 0u);
}

TEST_F(Iwmmxt, TmovmskAndTextrmReadLanes) {
  // From the lowest byte up this is 00 80 80 01 00 7F FF 80. The top bits are set in lanes 1, 2, 6
  // and 7, so the byte mask is 0xC6; as halfwords lanes 0 and 3 are negative, which gives 0x09.
  SetR(2, 0x80FF7F0001808000);
  struct Case {
    Word instr;
    // For TEXTRM, bit 3 of the last field asks for sign extension and the bits below it choose the
    // lane. Only as many index bits count as the lane size needs.
    Word value;
  } cases[] = {
      {Op(0x103, 1, 2, 0), 0xC6},          // TMOVMSKB
      {Op(0x503, 1, 2, 0), 0x09},          // TMOVMSKH
      {Op(0x903, 1, 2, 0), 0x02},          // TMOVMSKW
      {Op(0x107, 1, 2, 6), 0xFF},          // TEXTRMUB lane 6
      {Op(0x107, 1, 2, 8 | 6), 0xFFFFFFFF},  // TEXTRMSB lane 6
      {Op(0x107, 1, 2, 8 | 5), 0x7F},      // TEXTRMSB lane 5
      {Op(0x507, 1, 2, 8 | 0), 0xFFFF8000},  // TEXTRMSH lane 0
      {Op(0x507, 1, 2, 4 | 3), 0x80FF},    // TEXTRMUH: bit 2 is not an index bit
      {Op(0x907, 1, 2, 8 | 1), 0x80FF7F00},  // TEXTRMSW lane 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.instr);
    ASSERT_TRUE(Handle(c.instr));
    EXPECT_EQ(o.s->Reg[1], c.value);
  }
}

TEST_F(Iwmmxt, TandcTorcAndTextrcSetTheCoreFlagsFromWcasf) {
  auto flags_after = [&](Word instr) {
    o.SetNzcv(0x5);
    EXPECT_TRUE(Handle(instr));
    return o.Nzcv();
  };
  const Word tandcb = Op(0x113, 15, 3, 0), torcb = Op(0x115, 15, 3, 0);
  // Every byte lane compared equal: N set and Z clear in every field.
  SetR(1, 0x1122334455667788);
  SetR(2, 0x1122334455667788);
  ASSERT_TRUE(Handle(Op(0x006, 0, 1, 2)));
  // TANDC takes the AND of the lane fields: eight times 8 stays 8.
  EXPECT_EQ(flags_after(tandcb), 0x8u);
  // Every lane unequal: Z everywhere.
  SetR(2, ~Dword{0x1122334455667788});
  ASSERT_TRUE(Handle(Op(0x006, 0, 1, 2)));
  EXPECT_EQ(flags_after(tandcb), 0x4u);
  EXPECT_EQ(flags_after(torcb), 0x4u);
  // The fields 1, 2, 4 and 8 share no bit, so their AND is 0 and their OR is F.
  SetC(wCASF, 0x12481248);
  EXPECT_EQ(flags_after(tandcb), 0x0u);
  EXPECT_EQ(flags_after(torcb), 0xFu);
  EXPECT_EQ(flags_after(Op(0x513, 15, 3, 0)), 0x0u);   // TANDCH: 4 & 1 & 4 & 1
  // Halfword lanes 0 to 3 read D, C, B and A, and word lanes 0 and 1 read C and A. The zero
  // nibbles between them would pull every AND to 0 if the wrong nibbles were used.
  SetC(wCASF, 0xA0B0C0D0);
  EXPECT_EQ(flags_after(Op(0x513, 15, 3, 0)), 0x8u);   // TANDCH: A & B & C & D
  EXPECT_EQ(flags_after(Op(0x915, 15, 3, 0)), 0xEu);   // TORCW: A | C
  EXPECT_EQ(flags_after(Op(0x117, 15, 3, 7)), 0xAu);   // TEXTRCB lane 7
  EXPECT_EQ(flags_after(Op(0x517, 15, 3, 2)), 0xBu);   // TEXTRCH lane 2
  EXPECT_EQ(flags_after(Op(0x917, 15, 3, 0)), 0xCu);   // TEXTRCW lane 0
  // Only the top four bits of the status register may change; the mode and the other low bits
  // stay.
  EXPECT_EQ(o.Cpsr() & 0xFFFFFFF, static_cast<Word>(SVC32MODE));
}

TEST_F(Iwmmxt, TbcstAndTinsrPlaceAnArmRegisterInLanes) {
  // The four bytes differ, so the result shows which part of the register was taken: EF for bytes,
  // CDEF for halfwords.
  o.s->Reg[1] = 0x89ABCDEF;
  SetR(4, 0x1111111111111111);
  struct Case {
    Word instr;
    // TINSR keeps the other lanes of the old value and TBCST replaces them all. In the last row
    // index 6 still means word lane 0, because a word index uses only its lowest bit.
    Dword before, after;
  } cases[] = {
      {Op(0x401, 1, 4, 0), 0, 0xEFEFEFEFEFEFEFEF},
      {Op(0x405, 1, 4, 0), 0, 0xCDEFCDEFCDEFCDEF},
      {Op(0x409, 1, 4, 0), 0, 0x89ABCDEF89ABCDEF},
      {Op(0x601, 1, 4, 5), 0x1111111111111111, 0x1111EF1111111111},
      {Op(0x605, 1, 4, 2), 0x1111111111111111, 0x1111CDEF11111111},
      {Op(0x609, 1, 4, 1), 0x1111111111111111, 0x89ABCDEF11111111},
      {Op(0x609, 1, 4, 6), 0x1111111111111111, 0x1111111189ABCDEF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.instr);
    SetR(4, c.before);
    SetC(wCon, 0);
    ASSERT_TRUE(Handle(c.instr));
    EXPECT_EQ(GetR(4), c.after);
    EXPECT_EQ(GetC(wCon), 2u);
  }
  // A refused size still marks wCon.
  SetC(wCon, 0);
  ASSERT_TRUE(Handle(Op(0x40d, 1, 4, 0)));
  EXPECT_TRUE(Undefined());
  // The mark is made before the size is checked, so it stays although the word is undefined.
  EXPECT_EQ(GetC(wCon), 2u);
}

TEST_F(Iwmmxt, TmiaFamilyAccumulatesSignedProducts) {
  o.s->Reg[1] = 0xFFFFFFFF;  // -1
  o.s->Reg[2] = 2;
  // Rs is in bits 12-15 and Rm in bits 0-3. The product is signed: -1 * 2 added to zero gives -2
  // over all 64 bits.
  ASSERT_TRUE(Handle(Op(0x201, 2, 0, 1)));  // TMIA wR0, r1, r2
  EXPECT_EQ(GetR(0), 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(GetC(wCon), 2u);
  struct Case {
    Word instr;
    Word rm, rs;
    // TMIAPH adds both halfword products: 10 + 0x7FFF * 2 - 0x8000 * 3. In the four forms after
    // it, the first letter picks the half of Rm and the second that of Rs, so BT is -0x8000 * 2.
    // The last row squares -2^31 to 2^62 and adds 1, which needs the full 64-bit product.
    Dword before, after;
  } cases[] = {
      {Op(0x201, 2, 8, 1), 0x7FFF8000, 0x00020003, 10, static_cast<Dword>(10 + 0x7FFF * 2 - 0x8000 * 3)},  // TMIAPH
      {Op(0x201, 2, 12, 1), 0x7FFF8000, 0x00020003, 0, static_cast<Dword>(-0x8000 * 3)},  // BB
      {Op(0x201, 2, 13, 1), 0x7FFF8000, 0x00020003, 0, static_cast<Dword>(-0x8000 * 2)},  // BT
      {Op(0x201, 2, 14, 1), 0x7FFF8000, 0x00020003, 0, 0x7FFF * 3},                      // TB
      {Op(0x201, 2, 15, 1), 0x7FFF8000, 0x00020003, 0, 0x7FFF * 2},                      // TT
      {Op(0x21f, 2, 0, 1), 0x80000000, 0x80000000, 1, 0x4000000000000001},  // TMIA wR15
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.instr);
    // Bits 5-8 of the word number the accumulator, so key 0x21f adds to wR15 and the other rows to
    // wR0.
    unsigned acc = c.instr >> 5 & 15;
    SetR(acc, c.before);
    o.s->Reg[1] = c.rm;
    o.s->Reg[2] = c.rs;
    ASSERT_TRUE(Handle(c.instr));
    EXPECT_EQ(GetR(acc), c.after);
  }
}

TEST_F(Iwmmxt, TmcrrAndTmrrcMoveWholeRegisters) {
  o.s->Reg[0] = 0x12345678;
  o.s->Reg[1] = 0x000000FF;
  ASSERT_TRUE(Handle(Mcrr(0, 0, 0, 1, 3)));  // TMCRR wR3, r0, r1
  EXPECT_EQ(GetR(3), 0x000000FF12345678u);
  EXPECT_EQ(GetC(wCon), 2u);
  ASSERT_TRUE(Handle(Mrrc(0, 0, 4, 5, 3)));  // TMRRC r4, r5, wR3
  EXPECT_EQ(o.s->Reg[4], 0x12345678u);
  EXPECT_EQ(o.s->Reg[5], 0x000000FFu);  // the whole high word
  // Bit 63 is set to show that the MRA word returns the high half whole, not cut to the eight bits
  // a 40-bit accumulator would keep there.
  SetR(0, 0x8000000000000001);
  ASSERT_TRUE(Handle(Mrrc(0, 0, 4, 5, 0)));  // the MRA word
  EXPECT_EQ(o.s->Reg[5], 0x80000000u);
  EXPECT_EQ(o.s->Reg[4], 1u);
}

// ---------------------------------------------------- loads and stores

class IwmmxtTransfer : public Iwmmxt {
 protected:
  // Each byte holds its own offset from 0x1000, so a loaded value shows which address it came
  // from: 0x07060504 can only be the word at 0x1004.
  IwmmxtTransfer() {
    o.Put(0x1000, {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C});
  }
};

TEST_F(IwmmxtTransfer, AddressingFormsWriteBackBeforeTheTransfer) {
  struct Case {
    Transfer t;
    // Every row starts from 0x1004, and the offset counts words. Post-indexing by 2 loads from
    // 0x1004 and leaves 0x100C. Without pre-indexing and write-back the offset is ignored: neither
    // the address nor the base changes.
    Word base_after;
    Word address;  // of the word loaded into wR1
  } cases[] = {
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 1}, 0x1004, 0x1008},
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 1, .up = false}, 0x1004, 0x1000},
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 1, .write_back = true}, 0x1008, 0x1008},
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 2, .pre = false, .write_back = true},
       0x100C, 0x1004},
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 1, .up = false, .pre = false,
        .write_back = true},
       0x1000, 0x1004},
      {{.load = true, .cp = 1, .crd = 1, .rn = 2, .offset = 3, .pre = false}, 0x1004, 0x1004},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << Ldst(c.t));
    o.s->Reg[2] = 0x1004;
    ASSERT_TRUE(Handle(Ldst(c.t)));
    EXPECT_EQ(o.s->Reg[2], c.base_after);
    EXPECT_EQ(GetR(c.t.crd), o.Word(c.address));
  }
  // R15 as a base without write-back: the instruction's address plus 8.
  o.Put(0x8010, {0xCAFEF00D});
  ASSERT_TRUE(Handle(Ldst({.load = true, .cp = 1, .crd = 1, .rn = 15, .offset = 2})));
  EXPECT_EQ(GetR(1), 0xCAFEF00Du);
  bool refused = false;
  o.s->Reg[3] = 0x2000;
  // Byte transfers count their offset in bytes, not words: 0x2000 + 9 is 0x2009.
  EXPECT_EQ(Compute_Iwmmxt_Address(o.s, Ldst(Wldr(Size::Byte, true, 0, 3, 9)), &refused), 0x2009u);
  EXPECT_FALSE(refused);
}

TEST_F(IwmmxtTransfer, LoadsFillTheRegisterAndStoresTakeItsLowPart) {
  struct Case {
    Size size;
    // Counted in bytes for bytes and halfwords and in words for the larger sizes, so the
    // doubleword's 2 means address 0x1008.
    unsigned offset;
    Dword loaded;
    Word first, second;  // the two words at 0x1000 after storing 0x8877665544332211
  } cases[] = {
      {Size::Byte, 5, 0x05, 0x03020100, 0x07061104},
      {Size::Half, 6, 0x0706, 0x03020100, 0x22110504},
      {Size::Word, 1, 0x07060504, 0x03020100, 0x44332211},
      {Size::Double, 2, 0x0F0E0D0C0B0A0908, 0x03020100, 0x07060504},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    o.Put(0x1000, {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C});
    o.s->Reg[2] = 0x1000;
    // Starts from all ones, so a narrow load that left the upper bits of the register standing
    // would show.
    SetR(1, ~Dword{0});
    SetC(wCon, 0);
    ASSERT_TRUE(Handle(Ldst(Wldr(c.size, true, 1, 2, c.offset))));
    EXPECT_EQ(GetR(1), c.loaded);
    EXPECT_EQ(GetC(wCon), 2u);
    SetR(1, 0x8877665544332211);
    SetC(wCon, 0);
    // The doubleword is stored at 0x1000 and not at the loaded address, because only the first two
    // words of memory are inspected below.
    unsigned store_offset = c.size == Size::Double ? 0 : c.offset;
    ASSERT_TRUE(Handle(Ldst(Wldr(c.size, false, 1, 2, store_offset))));
    // A store changes no unit register, so the cleared wCon must stay 0.
    EXPECT_EQ(GetC(wCon), 0u);
    if (c.size == Size::Double) {
      EXPECT_EQ(o.Word(0x1000), 0x44332211u);
      EXPECT_EQ(o.Word(0x1004), 0x88776655u);
    } else {
      EXPECT_EQ(o.Word(0x1000), c.first);
      EXPECT_EQ(o.Word(0x1004), c.second);
    }
  }
}

TEST(IwmmxtByteOrder, BigEndianPutsTheHighWordOfADoublewordFirst) {
  // The second argument selects big-endian memory. This test does without the fixture, which
  // builds a default state, and so has to reset the registers, open the gate and set the mode
  // itself.
  StateOwner o(armtest::MASK_XSCALE, true);
  ResetRegisters();
  SetGate(o.s, true);
  o.Put(0x1000, {0x11111111, 0x22222222});
  o.s->Reg[2] = 0x1000;
  Vems_SetCPSR(o.s, SVC32MODE);
  ASSERT_TRUE(Vems_HandleIwmmxt(o.s, Ldst(Wldr(Size::Double, true, 1, 2))));
  EXPECT_EQ(GetR(1), 0x1111111122222222u);
  SetR(1, 0xAAAAAAAABBBBBBBB);
  ASSERT_TRUE(Vems_HandleIwmmxt(o.s, Ldst(Wldr(Size::Double, false, 1, 2))));
  EXPECT_EQ(o.Word(0x1000), 0xAAAAAAAAu);
  EXPECT_EQ(o.Word(0x1004), 0xBBBBBBBBu);
  // A byte lane by the address XOR 3.
  ASSERT_TRUE(Vems_HandleIwmmxt(o.s, Ldst(Wldr(Size::Byte, true, 3, 2, 3))));
  EXPECT_EQ(GetR(3), 0xAAu);
  ASSERT_TRUE(Vems_HandleIwmmxt(o.s, Ldst(Wldr(Size::Half, true, 3, 2, 6))));
  EXPECT_EQ(GetR(3), 0xBBBBu);
}

TEST_F(IwmmxtTransfer, ControlRegistersMoveAsWordsWithConditionFifteen) {
  o.s->Reg[0] = 0x1008;
  SetC(wCon, 0);
  ASSERT_TRUE(Handle(Ldst({.load = true, .cp = 1, .crd = 8, .rn = 0, .offset = 2, .up = false,
                           .cond = 0xF})));
  EXPECT_EQ(GetC(8), 0x03020100u);
  // Loading a control register from memory leaves the mark 2, unlike TMCR, which marks the same
  // kind of register with 1.
  EXPECT_EQ(GetC(wCon), 2u);
  SetC(9, 0xFEEDFACE);
  ASSERT_TRUE(Handle(Ldst({.load = false, .cp = 1, .crd = 9, .rn = 0, .offset = 1, .pre = false,
                           .write_back = true, .cond = 0xF})));
  EXPECT_EQ(o.Word(0x1008), 0xFEEDFACEu);
  // Post-indexed: the store went to 0x1008, and the base then moved on by one word.
  EXPECT_EQ(o.s->Reg[0], 0x100Cu);
}

TEST_F(IwmmxtTransfer, CountNonSequentialAndInternalCycles) {
  struct Case {
    Size size;
    bool load;
    // Expected rises of the non-sequential and internal counters. A doubleword counts two
    // non-sequential cycles, one for each of its words.
    unsigned n, i;
  } cases[] = {
      {Size::Byte, true, 1, 1},   {Size::Byte, false, 1, 1}, {Size::Half, true, 1, 1},
      {Size::Word, true, 1, 1},   {Size::Word, false, 1, 0}, {Size::Double, true, 2, 4},
      {Size::Double, false, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.size) << " " << c.load);
    o.s->Reg[2] = 0x1000;
    // The counters run on across the rows, so only the differences can be compared.
    auto n = o.s->NumNcycles, i = o.s->NumIcycles, s = o.s->NumScycles;
    ASSERT_TRUE(Handle(Ldst(Wldr(c.size, c.load, 1, 2))));
    EXPECT_EQ(o.s->NumNcycles - n, c.n);
    EXPECT_EQ(o.s->NumIcycles - i, c.i);
    EXPECT_EQ(o.s->NumScycles, s);
  }
}

// Entered once: the abort's saved status is the supervisor mode's.
class IwmmxtAbort : public IwmmxtTransfer {
 protected:
  void ExpectOneDataAbort() {
    EXPECT_TRUE(DataAbort());
    // The low five bits are the saved mode. A second entry, taken from within abort mode, would
    // have saved that mode over the supervisor's.
    EXPECT_EQ(Vems_GetSPSR(o.s, ABORT32MODE) & 0x1F, static_cast<Word>(SVC32MODE));
  }
};

TEST_F(IwmmxtAbort, AnUnalignedDoublewordIsReportedAbortsAndStillMoves) {
  // 0x1004 is 4 mod 8. The alignment check is not switched on here: a doubleword off its 8-byte
  // boundary aborts without it.
  o.s->Reg[2] = 0x1004;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Handle(Ldst(Wldr(Size::Double, true, 1, 2))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "iWMMXt: At addr 0x8000: Unaligned double word load from 0x1004\n");
  ExpectOneDataAbort();
  // The abort does not stop the transfer: the words at 0x1004 and 0x1008 still arrive, from the
  // address as given.
  EXPECT_EQ(GetR(1), 0x0B0A090807060504u);

  SetR(1, 0x8877665544332211);
  testing::internal::CaptureStderr();
  // The base is still 0x1004, as the load had no write-back; two words further on is 0x100C, again
  // 4 mod 8.
  ASSERT_TRUE(Handle(Ldst(Wldr(Size::Double, false, 1, 2, 2))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "iWMMXt: At addr 0x8000: Unaligned double word store to 0x100c\n");
  ExpectOneDataAbort();
  EXPECT_EQ(o.Word(0x100C), 0x44332211u);
  EXPECT_EQ(o.Word(0x1010), 0x88776655u);
}

TEST_F(IwmmxtAbort, TheAlignmentCheckAbortsEachTransferOnce) {
  SetAlignmentCheck(o.s, true);
  struct Case {
    Size size;
    bool load;
    Word address;
    // The transfer still happens, with the address rounded down: the word at 0x1006 comes from
    // 0x1004. A doubleword is rounded only to a word boundary, so 0x1002 becomes 0x1000. Store
    // rows leave this field at 0.
    Dword loaded;
  } cases[] = {
      {Size::Word, true, 0x1006, 0x07060504},
      {Size::Word, false, 0x1002, 0},
      {Size::Half, true, 0x1005, 0x0504},
      {Size::Half, false, 0x1003, 0},
      {Size::Double, true, 0x1002, 0x0706050403020100},
      {Size::Double, false, 0x1006, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.load);
    o.Put(0x1000, {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C});
    o.s->Reg[2] = c.address;
    // Keeps the reports of unaligned doublewords out of the test log; their text is checked in the
    // test before.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Handle(Ldst(Wldr(c.size, c.load, 1, 2))));
    testing::internal::GetCapturedStderr();
    // An unaligned doubleword breaks both its own rule and the alignment check, and must still
    // enter the abort only once.
    ExpectOneDataAbort();
    if (c.load) {
      EXPECT_EQ(GetR(1), c.loaded);
    }
  }
  // Aligned transfers and bytes pass the check.
  o.Put(0x1000, {0x03020100});
  o.s->Reg[2] = 0x1001;
  ASSERT_TRUE(Handle(Ldst(Wldr(Size::Byte, true, 1, 2))));
  EXPECT_EQ(o.s->Mode, SVC32MODE);
  EXPECT_EQ(GetR(1), 0x01u);
  o.s->Reg[2] = 0x1002;
  ASSERT_TRUE(Handle(Ldst(Wldr(Size::Half, true, 1, 2))));
  EXPECT_EQ(o.s->Mode, SVC32MODE);
  EXPECT_EQ(GetR(1), 0x0302u);
}

TEST_F(IwmmxtAbort, WithoutTheAlignmentCheckWordsAndHalfwordsRoundDown) {
  struct Case {
    Size size;
    Word address;
    Dword loaded;
  } cases[] = {
      {Size::Word, 0x1007, 0x07060504},
      {Size::Half, 0x1003, 0x0302},
  };
  for (const Case &c : cases) {
    // 0x1007 drops to 0x1004 for a word and 0x1003 to 0x1002 for a halfword, without an abort.
    // Doublewords have no row, since they abort even without the check.
    o.s->Reg[2] = c.address;
    ASSERT_TRUE(Handle(Ldst(Wldr(c.size, true, 1, 2))));
    EXPECT_EQ(o.s->Mode, SVC32MODE);
    EXPECT_EQ(GetR(1), c.loaded);
  }
}

// ------------------------------------------------- through the interpreter

TEST(IwmmxtInterpreter, OffersTheUnitItsWordsOnAnXScale) {
  StateOwner o;
  ResetRegisters();
  SetGate(o.s, true);
  o.s->Reg[0] = 0x12345678;
  o.s->Reg[1] = 0xFF;
  o.s->Reg[3] = 0x1000;
  o.Put(0x1000, {0x0000000B});
  // The words run in order, so MRA reads back what MAR stored in wR0. r2 is not set before this
  // run, and the expected r4 holds only while it is zero and MIA adds nothing.
  o.RunCode(0x8000, {
                        Mcrr(0, 0, 0, 1, 0),  // MAR acc0, r0, r1: TMCRR wR0
                        0xEE201012,           // MIA acc0, r2, r1: TMIA wR0 += r2 * r1
                        Mrrc(0, 0, 4, 5, 0),  // MRA r4, r5, acc0: TMRRC
                        Ldst({.load = true, .cp = 1, .crd = 8, .rn = 3, .cond = 0xF}),
                        0x0E201012,           // MIA with EQ, which fails
                    });
  EXPECT_EQ(o.s->EndCondition, armsim::END_BREAKPOINT);
  EXPECT_EQ(o.s->Reg[4], 0x12345678u);
  EXPECT_EQ(o.s->Reg[5], 0xFFu);
  EXPECT_EQ(GetC(8), 0x0Bu);
  // wR0 keeps its value between the two runs, so the second needs no MAR: 0x12345678 + 3 * 0xFF is
  // 0x12345975.
  o.s->Reg[2] = 3;
  o.RunCode(0x8000, {0xEE201012, Mrrc(0, 0, 4, 5, 0)});
  EXPECT_EQ(o.s->Reg[4], 0x12345678u + 3 * 0xFF);
}

TEST(IwmmxtInterpreter, AClosedGateTakesTheUndefinedInstruction) {
  StateOwner o;
  o.RunCode(0x8000, {Op(0x118, 0, 1, 2)});
  EXPECT_EQ(o.s->EndCondition, 2u);
  // The link register holds the address after the refused instruction at 0x8000. The gate was not
  // touched, so this also shows that a new state starts with it closed.
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
}

TEST(IwmmxtInterpreter, OtherProcessorsNeverReachTheUnit) {
  StateOwner o(armtest::MASK_V5TE);
  ResetRegisters();
  // Opens the gate on purpose, so that the kind of processor is the only thing keeping the word
  // from the unit.
  SetGate(o.s, true);
  o.s->Reg[0] = 1;
  o.s->Reg[1] = 2;
  o.RunCode(0x8000, {Mcrr(0, 0, 0, 1, 3)});
  EXPECT_EQ(o.s->EndCondition, 2u);
  // Had the unit taken the word, wR3 would hold 0x0000000200000001.
  EXPECT_EQ(GetR(3), 0u);
}

}  // namespace
