// The Thumb decoder: the ARM word each Thumb format becomes, the words it
// refuses on each model, the ARMv6 extends, and the branches it executes
// itself.  Thumb and ARM encodings come from llvm-mc-19 (thumbv5te, armv5te).
#include "../armtest.h"
#include "../../common/capture.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

constexpr unsigned MASK_V6 = armtest::MASK_XSCALE;

// The fetched word holding `t` at `pc` and `next` after it, in the state's
// byte order.
ARMword Fetched(const Vems_State *s, ARMword t, ARMword next) {
  return s->bigendSig ? t << 16 | next : next << 16 | t;
}

tdstate Decode(Vems_State *s, ARMword pc, ARMword t, ARMword next, ARMword *arm) {
  s->TFlag = 1;
  s->Reg[15] = pc + 4;
  s->NextInstr = NEXT_SEQ;
  return Vems_ThumbDecode(s, pc, Fetched(s, t, next), arm);
}

struct Translation {
  const char *thumb;
  ARMword halfword;
  ARMword arm;
};

void PrintTo(const Translation &c, std::ostream *os) { *os << c.thumb; }

// Where the ARM word differs from llvm-mc's own encoding of the same
// instruction, the comment says so; llvm-objdump-19 reads both alike.
constexpr Translation kTranslations[] = {
    {"lsls r1, r2, #3", 0x00D1, 0xE1B01182},
    {"lsrs r1, r2, #32", 0x0811, 0xE1B01022},
    {"asrs r7, r0, #1", 0x1047, 0xE1B070C0},
    {"adds r1, r2, r3", 0x18D1, 0xE0921003},
    {"subs r1, r2, r3", 0x1AD1, 0xE0521003},
    {"adds r1, r2, #7", 0x1DD1, 0xE2921007},
    {"subs r1, r2, #1", 0x1E51, 0xE2521001},
    {"movs r5, #200", 0x25C8, 0xE3B550C8},  // Rn field also holds r5
    {"cmp r5, #200", 0x2DC8, 0xE35550C8},   // Rd field also holds r5
    {"adds r5, #200", 0x35C8, 0xE29550C8},
    {"subs r5, #200", 0x3DC8, 0xE25550C8},
    {"ands r1, r2", 0x4011, 0xE0111002},
    {"eors r1, r2", 0x4051, 0xE0311002},
    {"lsls r1, r2", 0x4091, 0xE1B01211},
    {"lsrs r1, r2", 0x40D1, 0xE1B01231},
    {"asrs r1, r2", 0x4111, 0xE1B01251},
    {"adcs r1, r2", 0x4151, 0xE0B11002},
    {"sbcs r1, r2", 0x4191, 0xE0D11002},
    {"rors r1, r2", 0x41D1, 0xE1B01271},
    {"tst r1, r2", 0x4211, 0xE1111002},   // Rd field also holds r1
    {"rsbs r1, r2, #0", 0x4251, 0xE2721000},
    {"cmp r1, r2", 0x4291, 0xE1511002},   // Rd field also holds r1
    {"cmn r1, r2", 0x42D1, 0xE1711002},   // Rd field also holds r1
    {"orrs r1, r2", 0x4311, 0xE1911002},
    {"muls r1, r2, r1", 0x4351, 0xE0110192},
    {"bics r1, r2", 0x4391, 0xE1D11002},
    {"mvns r1, r2", 0x43D1, 0xE1F11002},  // Rn field also holds r1
    {"add r1, r9", 0x4449, 0xE0811009},
    {"add r9, r1", 0x4489, 0xE0899001},
    {"add pc, r2", 0x4497, 0xE082F00F},  // add pc, r2, pc: PC as Rm reads unaligned
    {"cmp r9, r1", 0x4589, 0xE1590001},
    {"cmp r1, r9", 0x4549, 0xE1510009},
    {"cmp pc, r1", 0x458F, 0xE15F0001},  // no Rd field: Rd 15 would restore the status
    {"mov r8, r1", 0x4688, 0xE1A08001},
    {"mov r1, pc", 0x4679, 0xE1A0100F},
    {"mov pc, lr", 0x46F7, 0xE1A0F00E},
    {"bx r1", 0x4708, 0xE12FFF11},
    {"bx lr", 0x4770, 0xE12FFF1E},
    {"blx r1", 0x4788, 0xE12FFF31},
    {"blx lr", 0x47F0, 0xE12FFF3E},
    {"ldr r3, [pc, #1020]", 0x4BFF, 0xE59F33FC},
    {"str r1, [r2, r3]", 0x50D1, 0xE7821003},
    {"strb r1, [r2, r3]", 0x54D1, 0xE7C21003},
    {"ldr r1, [r2, r3]", 0x58D1, 0xE7921003},
    {"ldrb r1, [r2, r3]", 0x5CD1, 0xE7D21003},
    {"strh r1, [r2, r3]", 0x52D1, 0xE18210B3},
    {"ldrsb r1, [r2, r3]", 0x56D1, 0xE19210D3},
    {"ldrh r1, [r2, r3]", 0x5AD1, 0xE19210B3},
    {"ldrsh r1, [r2, r3]", 0x5ED1, 0xE19210F3},
    {"str r1, [r2, #124]", 0x67D1, 0xE582107C},
    {"ldr r1, [r2, #4]", 0x6851, 0xE5921004},
    {"strb r1, [r2, #31]", 0x77D1, 0xE5C2101F},
    {"ldrb r1, [r2, #1]", 0x7851, 0xE5D21001},
    {"strh r1, [r2, #62]", 0x87D1, 0xE1C213BE},
    {"ldrh r1, [r2, #18]", 0x8A51, 0xE1D211B2},
    {"str r6, [sp, #1020]", 0x96FF, 0xE58D63FC},
    {"ldr r6, [sp, #4]", 0x9E01, 0xE59D6004},
    {"adr r6, #1020", 0xA6FF, 0xE28F6FFF},
    {"add r6, sp, #8", 0xAE02, 0xE28D6F02},  // #2, ror 30
    {"add sp, #508", 0xB07F, 0xE28DDF7F},
    {"sub sp, #8", 0xB082, 0xE24DDF02},      // #2, ror 30
    {"push {r0, r7}", 0xB481, 0xE92D0081},
    {"push {r4, lr}", 0xB510, 0xE92D4010},
    {"pop {r1, r2}", 0xBC06, 0xE8BD0006},
    {"pop {r4, pc}", 0xBD10, 0xE8BD8010},
    {"bkpt #0xab", 0xBEAB, 0xE1200A7B},
    {"stm r3!, {r0, r1, r7}", 0xC383, 0xE8A30083},
    {"ldm r3!, {r0, r4}", 0xCB11, 0xE8B30011},
    {"svc #0xab", 0xDFAB, 0xEF0000AB},
    {"svc #0x18", 0xDF18, 0xEF180000},
    {"svc #0xfe", 0xDFFE, 0xEF180000},
    {"svc #0x12", 0xDF12, 0xEF000012},
};

class ThumbTranslation : public testing::TestWithParam<Translation> {};

TEST_P(ThumbTranslation, BecomesItsArmWordInBothByteOrders) {
  const Translation &c = GetParam();
  for (bool big : {false, true}) {
    StateOwner o(armtest::MASK_V5TE, big);
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0xFFFF, &arm), t_decoded) << "big " << big;
    EXPECT_EQ(arm, c.arm) << std::hex << "big " << big << ": " << arm;
    EXPECT_EQ(o.s->Reg[15], 0x8004u) << "a translation executes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ThumbTranslation, testing::ValuesIn(kTranslations));

// Words that no model before ARMv5 decodes, and words that none decodes.
struct Refusal {
  const char *what;
  ARMword halfword;
  bool v5_decodes;
};

constexpr Refusal kRefusals[] = {
    {"blx r1", 0x4788, true},
    {"bkpt #0xab", 0xBEAB, true},
    {"add r1, r2 (both low, high-register form)", 0x4411, false},
    {"cmp r1, r2 (both low, high-register form)", 0x4511, false},
    {"mov r1, r2 (both low, high-register form)", 0x4611, false},
    {"miscellaneous group 1", 0xB100, false},
    {"miscellaneous group 6 (cps)", 0xB662, false},
    {"miscellaneous group 10 (rev)", 0xBA11, false},
    {"miscellaneous group 15", 0xBF00, false},
    {"conditional branch with condition 14", 0xDE01, false},
    {"lone blx second half with bit 0 set", 0xE801, false},
};

TEST(ThumbDecoder, RefusesWhatTheModelLacks) {
  for (const Refusal &c : kRefusals) {
    for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_V5TE}) {
      StateOwner o(mask);
      ARMword arm = 0;
      tdstate expected = mask == armtest::MASK_V5TE && c.v5_decodes ? t_decoded : t_undefined;
      FdCapture out(1);
      EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0, &arm), expected) << c.what << std::hex << mask;
      EXPECT_EQ(out.text(), "") << c.what << ": the note is for ARMv6 models";
    }
  }
}

TEST(ThumbDecoder, PrintsTheUnhandledNoteOnArmV6Models) {
  for (const Refusal &c : kRefusals) {
    if (c.v5_decodes)
      continue;
    StateOwner o(MASK_V6);
    ARMword arm = 0;
    FdCapture out(1);
    EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0, &arm), t_undefined) << c.what;
    char note[64];
    std::snprintf(note, sizeof note, "Unhandled v6 thumb insn: %04x\n", c.halfword);
    EXPECT_EQ(out.text(), note) << c.what;
  }
}

TEST(ThumbDecoder, ExtendsOnArmV6Models) {
  struct Case {
    const char *thumb;
    ARMword halfword;
    ARMword result;
  };
  for (Case c : {Case{"sxth r1, r2", 0xB211, 0xFFFF8081}, {"sxtb r1, r2", 0xB251, 0xFFFFFF81},
                 {"uxth r1, r2", 0xB291, 0x00008081}, {"uxtb r1, r2", 0xB2D1, 0x00000081}}) {
    StateOwner o(MASK_V6);
    o.s->Reg[2] = 0x12348081;
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0, &arm), t_branch) << c.thumb;
    EXPECT_EQ(o.s->Reg[1], c.result) << c.thumb;
    EXPECT_EQ(o.s->Reg[2], 0x12348081u) << c.thumb;

    StateOwner v5(armtest::MASK_V5TE);
    EXPECT_EQ(Decode(v5.s, 0x8000, c.halfword, 0, &arm), t_undefined) << c.thumb;
  }
}

// ------------------------------------------------------------ branches

bool Refilling(const Vems_State *s) { return (s->NextInstr & NEXT_REFILL) != 0; }

TEST(ThumbBranch, ConditionalBranchFollowsTheFlags) {
  struct Case {
    const char *what;
    ARMword halfword;
    unsigned nzcv;
    bool taken;
    ARMword target;
  };
  // Offsets from llvm-mc-19: "beq .+8" is 0xD002, "bne .-8" 0xD1FA.
  for (Case c : {Case{"beq taken", 0xD002, 0x4, true, 0x8008},
                 {"beq not taken", 0xD002, 0x0, false, 0},
                 {"bne backwards", 0xD1FA, 0x0, true, 0x7FF8},
                 {"bhi with C and Z", 0xD802, 0x6, false, 0},
                 {"bge with N and V", 0xDA02, 0x9, true, 0x8008},
                 {"blt with N only", 0xDB02, 0x8, true, 0x8008},
                 {"ble with Z", 0xDD7F, 0x4, true, 0x8102},
                 {"bgt with Z", 0xDC02, 0x4, false, 0}}) {
    StateOwner o;
    o.SetNzcv(c.nzcv);
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0, &arm), t_branch) << c.what;
    EXPECT_EQ(Refilling(o.s), c.taken) << c.what;
    EXPECT_EQ(o.s->Reg[15], c.taken ? c.target : 0x8004) << c.what;
  }
}

TEST(ThumbBranch, UnconditionalBranchReachesBothWays) {
  for (auto [halfword, target] : {std::pair<ARMword, ARMword>{0xE3FF, 0x8802},  // b .+2050
                                  {0xE400, 0x7804},                            // b .-2044
                                  {0xE7FE, 0x8000}}) {                         // b .
    StateOwner o;
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, halfword, 0, &arm), t_branch);
    EXPECT_TRUE(Refilling(o.s));
    EXPECT_EQ(o.s->Reg[15], target) << std::hex << halfword;
  }
}

// "bl .+0x123456" at 0x8000 is 0xF123 0xFA29; "blx" to the same offset
// (word-aligned) is 0xF123 0xEA28; each pair runs as one instruction.
TEST(ThumbBranch, LinkPairsRunAtOnceInBothByteOrders) {
  struct Case {
    const char *what;
    ARMword pc, first, second;
    ARMword target;
    ARMword thumb;
  };
  for (bool big : {false, true}) {
    for (Case c : {Case{"bl forwards", 0x8000, 0xF123, 0xFA29, 0x12B456, 1},
                   {"bl backwards", 0x8000, 0xF7FF, 0xFFFE, 0x8000, 1},
                   {"blx forwards", 0x8000, 0xF123, 0xEA28, 0x12B454, 0},
                   {"blx from a halfword address", 0x8002, 0xF000, 0xE802, 0x8008, 0}}) {
      StateOwner o(armtest::MASK_V4T, big);
      o.s->Reg[14] = 0xDEAD;
      ARMword arm = 0;
      EXPECT_EQ(Decode(o.s, c.pc, c.first, c.second, &arm), t_branch) << c.what;
      EXPECT_EQ(o.s->Reg[15], c.target) << std::hex << c.what << " big " << big;
      EXPECT_EQ(o.s->Reg[14], (c.pc + 4) | 1) << c.what;
      EXPECT_EQ(o.s->TFlag, c.thumb) << c.what;
      EXPECT_TRUE(Refilling(o.s)) << c.what;
    }
  }
}

TEST(ThumbBranch, LoneFirstHalfLeavesTheUpperOffsetInLr) {
  for (auto [first, lr] :
       {std::pair<ARMword, ARMword>{0xF123, 0x12B004}, {0xF7FF, 0x7004}, {0xF400, 0xFFC08004}}) {
    StateOwner o;
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, first, 0x2000 /* movs r0, #0 */, &arm), t_branch);
    EXPECT_EQ(o.s->Reg[14], lr) << std::hex << first;
    EXPECT_EQ(o.s->Reg[15], 0x8004u);
    EXPECT_FALSE(Refilling(o.s));
  }
}

TEST(ThumbBranch, LoneSecondHalvesBranchFromLr) {
  struct Case {
    const char *what;
    unsigned mask;
    ARMword halfword;
    tdstate answer;
    ARMword target;
    ARMword thumb;
  };
  for (Case c : {Case{"bl second half", armtest::MASK_V4T, 0xF804, t_branch, 0x9008, 1},
                 {"blx second half", armtest::MASK_V5TE, 0xE802, t_branch, 0x9004, 0},
                 {"blx second half without ARMv5", armtest::MASK_V4T, 0xE804, t_undefined, 0, 1}}) {
    StateOwner o(c.mask);
    o.s->Reg[14] = 0x9000;
    ARMword arm = 0;
    EXPECT_EQ(Decode(o.s, 0x8000, c.halfword, 0, &arm), c.answer) << c.what;
    EXPECT_EQ(o.s->TFlag, c.thumb) << c.what;
    if (c.answer != t_branch)
      continue;
    EXPECT_EQ(o.s->Reg[15], c.target) << c.what;
    EXPECT_EQ(o.s->Reg[14], 0x8003u) << c.what;
  }
}

}  // namespace

namespace {

// The run loop reads the table instead of decoding: every entry it holds is
// what the decoder makes of that halfword, and the halfwords it leaves to the
// decoder are the state-dependent ones (high registers, miscellaneous,
// branches, SWI).
TEST(ThumbDecoder, ThePlainTableAgreesWithTheDecoder) {
  StateOwner o(MASK_V6);
  unsigned plain = 0;
  for (ARMword t = 0; t < 0x10000; t++) {
    ARMword table = Vems_ThumbPlain[t];
    if (table == 0)
      continue;
    plain++;
    ASSERT_EQ(table >> 28, 0xEu) << "the loop runs it unconditionally: " << std::hex << t;
    ARMword arm = 0;
    ASSERT_EQ(Decode(o.s, 0x8000, t, 0, &arm), t_decoded) << std::hex << t;
    ASSERT_EQ(arm, table) << std::hex << t;
  }
  // Formats 0x00-0x15 and 0x18-0x19 (24 of 32) but the high-register half
  // of 0x08.
  EXPECT_EQ(plain, 0x10000u / 32 * 24 - 0x400);
}

}  // namespace

namespace {

// The two small tables of the high-register and miscellaneous formats hold
// only what the decoder makes of a halfword on every model.
TEST(ThumbDecoder, TheHighAndMiscellaneousTablesAgreeWithTheDecoderOnEveryModel) {
  struct Range {
    const ARMword *table;
    ARMword first, size;
    unsigned plain;  // BX and the high ADD, CMP, MOV; ADD/SUB SP, PUSH, POP
  };
  for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_V5TE, MASK_V6}) {
    StateOwner o(mask);
    for (Range r : {Range{Vems_ThumbPlainHigh, 0x4400, 0x400, 128 + 3 * 192},
                    Range{Vems_ThumbPlainMisc, 0xB000, 0x1000, 5 * 256}}) {
      unsigned plain = 0;
      for (ARMword i = 0; i < r.size; i++) {
        const ARMword t = r.first + i, table = r.table[i];
        EXPECT_EQ(Vems_ThumbPlain[t], 0u) << std::hex << t;
        if (table == 0)
          continue;
        plain++;
        ASSERT_EQ(table >> 28, 0xEu) << "the loop runs it unconditionally: " << std::hex << t;
        ARMword arm = 0;
        ASSERT_EQ(Decode(o.s, 0x8000, t, 0, &arm), t_decoded) << std::hex << t;
        ASSERT_EQ(arm, table) << std::hex << t;
      }
      EXPECT_EQ(plain, r.plain) << std::hex << r.first << " on " << mask;
    }
  }
}

}  // namespace
