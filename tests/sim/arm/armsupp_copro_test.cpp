// The coprocessor handshake through the slot arrays: a scripted coprocessor
// answers each call and records what the core asked.
#include "armtest.h"

#include <deque>
#include <vector>

namespace {

using namespace armsim;
using armtest::StateOwner;

struct Call {
  unsigned type;
  ARMword data;
  ARMword rn;  // r1 at the time of the call
};

// The scripted coprocessor 7: answers from `answers` (done once empty),
// hands out `values` for STC and MRC, and can raise a line or a stop on a
// given call.
struct Script {
  std::deque<unsigned> answers;
  std::vector<Call> calls;
  ARMword next_value = 0x100;
  int irq_at_call = -1;
  int stop_at_call = -1;
};
Script script;

unsigned Answer(Vems_State *s, unsigned type, ARMword data) {
  script.calls.push_back({type, data, s->Reg[1]});
  int n = static_cast<int>(script.calls.size());
  if (n == script.irq_at_call) {
    s->NirqSig = 0;
    s->Exception = 1;
  }
  if (n == script.stop_at_call)
    stop_simulator = 1;
  if (type == CP_INTERRUPT || script.answers.empty())
    return CP_DONE;
  unsigned a = script.answers.front();
  script.answers.pop_front();
  return a;
}

unsigned Ldc(Vems_State *s, unsigned type, ARMword, ARMword data) { return Answer(s, type, data); }
unsigned Stc(Vems_State *s, unsigned type, ARMword, ARMword *data) {
  if (data)
    *data = script.next_value++;
  return Answer(s, type, 0);
}
unsigned Mrc(Vems_State *s, unsigned type, ARMword, ARMword *value) {
  if (value)
    *value = script.next_value;
  return Answer(s, type, value ? 1 : 0);
}
unsigned Mcr(Vems_State *s, unsigned type, ARMword, ARMword value) { return Answer(s, type, value); }
unsigned Cdp(Vems_State *s, unsigned type, ARMword) { return Answer(s, type, 0); }

class Coprocessor : public testing::Test {
 protected:
  Coprocessor() : o(armtest::MASK_V5TE) {
    script = Script{};
    Vems_CoProAttach(o.s, 7, nullptr, nullptr, Ldc, Stc, Mrc, Mcr, Cdp, nullptr, nullptr);
  }
  std::vector<unsigned> Types() {
    std::vector<unsigned> t;
    for (const Call &c : script.calls)
      t.push_back(c.type);
    return t;
  }
  StateOwner o;
};

constexpr ARMword MRC_R0 = 0xEE100710;   // mrc p7, 0, r0, c0, c0, 0
constexpr ARMword MRC_PC = 0xEE10F710;   // mrc p7, 0, pc, c0, c0, 0
constexpr ARMword MCR_R0 = 0xEE000710;   // mcr p7, 0, r0, c0, c0, 0
constexpr ARMword CDP_7 = 0xEE000700;    // cdp p7, 0, c0, c0, c0, 0
constexpr ARMword LDC_POST = 0xECB10702;  // ldc p7, c0, [r1], #8
constexpr ARMword STC_PRE = 0xED210701;  // stc p7, c0, [r1, #-4]!

TEST(CoprocessorSlots, AnEmptySlotIsAnUndefinedInstruction) {
  StateOwner o(armtest::MASK_V5TE);
  o.s->Reg[0] = 0x1234;
  o.RunCode(0x8000, {MRC_R0});
  EXPECT_EQ(o.s->EndCondition, 2u);
  EXPECT_EQ(o.s->Reg[0], 0x1234u);
}

TEST(CoprocessorSlots, OnXScaleTheClosedAccessGateRefusesCoprocessorsUpTo13) {
  StateOwner o(armtest::MASK_XSCALE);
  script = Script{};
  Vems_CoProAttach(o.s, 7, nullptr, nullptr, Ldc, Stc, Mrc, Mcr, Cdp, nullptr, nullptr);
  o.RunCode(0x8000, {MRC_R0});
  EXPECT_EQ(o.s->EndCondition, 2u);
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(Coprocessor, MrcWritesTheRegisterOrTheFlags) {
  script.next_value = 0xA0000000;
  o.RunCode(0x8000, {MRC_R0, MRC_PC});
  EXPECT_EQ(o.s->Reg[0], 0xA0000000u);
  EXPECT_EQ(o.Nzcv(), 0xAu);
  EXPECT_EQ(Types(), (std::vector<unsigned>{0, 0}));
  EXPECT_EQ(o.s->NumCcycles, 2u);
  EXPECT_EQ(o.s->NumIcycles, 2u);
}

TEST_F(Coprocessor, LdcReadsAWordPerMoreAnswerAfterWritingTheBase) {
  o.Put(0x1000, {0x11, 0x22, 0x33, 0x44});
  o.s->Reg[1] = 0x1000;
  script.answers = {CP_DONE, CP_DONE, CP_INC, CP_INC, CP_DONE};
  o.RunCode(0x8000, {LDC_POST});
  ASSERT_EQ(Types(), (std::vector<unsigned>{0, 1, 3, 3, 3}));
  EXPECT_EQ(script.calls[2].data, 0x11u);
  EXPECT_EQ(script.calls[3].data, 0x22u);
  EXPECT_EQ(script.calls[4].data, 0x33u);
  EXPECT_EQ(script.calls[2].rn, 0x1008u);  // the base is written before the data
  EXPECT_EQ(o.s->Reg[1], 0x1008u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST_F(Coprocessor, StcStoresEveryWordIncludingTheLast) {
  o.s->Reg[1] = 0x1010;
  script.answers = {CP_DONE, CP_DONE, CP_INC, CP_INC, CP_DONE};
  o.RunCode(0x8000, {STC_PRE});
  EXPECT_EQ(o.s->Reg[1], 0x100Cu);
  // The words handed out by the calls of types 0, 1 and then the data calls.
  EXPECT_EQ(o.Word(0x100C), 0x102u);
  EXPECT_EQ(o.Word(0x1010), 0x103u);
  EXPECT_EQ(o.Word(0x1014), 0x104u);
  EXPECT_EQ(o.Word(0x1018), 0u);
}

TEST_F(Coprocessor, BusyAnswersCostAnInternalCycleEach) {
  script.answers = {CP_BUSY, CP_BUSY, CP_BUSY, CP_BUSY, CP_BUSY, CP_DONE};
  o.s->Reg[0] = 0x77;
  o.RunCode(0x8000, {MCR_R0});
  EXPECT_EQ(Types(), (std::vector<unsigned>{0, 2, 2, 2, 2, 2}));
  EXPECT_EQ(script.calls.back().data, 0x77u);
  EXPECT_EQ(o.s->NumIcycles, 5u);
  EXPECT_EQ(o.s->NumCcycles, 1u);
}

TEST_F(Coprocessor, CannotAfterFirstIsUndefined) {
  script.answers = {CP_CANT};
  o.RunCode(0x8000, {CDP_7});
  EXPECT_EQ(o.s->EndCondition, 2u);
}

TEST_F(Coprocessor, AnInterruptAbandonsABusyInstruction) {
  o.Put(0x18, {armtest::BREAKPOINT});
  script.answers = {CP_BUSY, CP_BUSY, CP_BUSY, CP_BUSY, CP_BUSY, CP_BUSY};
  script.irq_at_call = 2;
  o.RunCode(0x8000, {MRC_R0});
  EXPECT_EQ(Types(), (std::vector<unsigned>{0, 2, 4}));
  EXPECT_EQ(script.calls.back().data, 0u);  // no value pointer for the abandon
  EXPECT_EQ(o.s->Mode, IRQ32MODE);
  EXPECT_EQ(o.s->Reg[14], 0x8004u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

TEST_F(Coprocessor, AStopRequestAbandonsABusyTransferWhichRestartsOnResume) {
  o.Put(0x1000, {0x11});
  o.s->Reg[1] = 0x1000;
  script.answers = {CP_BUSY, CP_BUSY, CP_BUSY};
  script.stop_at_call = 2;
  o.Put(0x8000, {LDC_POST, armtest::BREAKPOINT});
  ARMword pc = o.RunFrom(0x8000);
  EXPECT_EQ(Types(), (std::vector<unsigned>{0, 2, 4}));
  EXPECT_EQ(pc, 0x8000u);
  EXPECT_EQ(o.s->Reg[1], 0x1000u);  // no write-back

  stop_simulator = 0;
  script.calls.clear();
  script.stop_at_call = -1;
  script.answers = {CP_DONE, CP_DONE, CP_DONE};
  o.RunFrom(pc);
  EXPECT_EQ(Types(), (std::vector<unsigned>{0, 1, 3}));
  EXPECT_EQ(o.s->Reg[1], 0x1008u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

}  // namespace
