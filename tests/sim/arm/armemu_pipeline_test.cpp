// The pipeline's contract: an instruction executes as the word memory held
// when the pipeline fetched it.  Stores into code through every store path,
// in both byte orders, in Thumb and across a page boundary, and writes
// between single steps, are seen exactly from the next fetch on; counts stay
// the same however a run is cut into steps.  Encodings from llvm-mc-19.
#include "armtest.h"

namespace {

using namespace armsim;
using armtest::StateOwner;

constexpr ARMword ADD1 = 0xE2800001;   // add r0, r0, #1
constexpr ARMword ADD16 = 0xE2800010;  // add r0, r0, #16 (differs in the low byte)

struct StorePath {
  const char *name;
  ARMword store;  // stores r1 at [r2]
  unsigned lane;  // bytes written: 4, 2 or 1 (the low lane of ADD1)
};

void PrintTo(const StorePath &c, std::ostream *os) { *os << c.name; }

constexpr StorePath kStorePaths[] = {
    {"str r1, [r2]", 0xE5821000, 4},     {"strb r1, [r2]", 0xE5C21000, 1},
    {"strh r1, [r2]", 0xE1C210B0, 2},    {"stm r2, {r1}", 0xE8820002, 4},
    {"swp r3, r1, [r2]", 0xE1023091, 4},
};

// Runs the store at 0x8000 with three ADD1 words and the breakpoint after
// it, the store aimed at the word `ahead` words on; answers R0.
ARMword RunStoreAhead(const StorePath &path, bool big, unsigned ahead) {
  StateOwner o(armtest::MASK_XSCALE, big);
  const ARMword target = 0x8000 + 4 * ahead;
  // The low lane of the word: at its address little-endian, at its end
  // big-endian.
  ARMword address = target + (big ? 4 - path.lane : 0);
  o.s->Reg[1] = path.lane == 4 ? ADD16 : ADD16 & 0xFF;
  o.s->Reg[2] = address;
  o.RunCode(0x8000, {path.store, ADD1, ADD1, ADD1});
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  return o.s->Reg[0];
}

TEST(Pipeline, AStoreIntoFetchedWordsIsSeenFromTheNextFetchOn) {
  for (const StorePath &path : kStorePaths) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(path) + (big ? " big-endian" : " little-endian"));
      // The next two words are in the pipeline already; the third is not.
      EXPECT_EQ(RunStoreAhead(path, big, 1), 3u);
      EXPECT_EQ(RunStoreAhead(path, big, 2), 3u);
      EXPECT_EQ(RunStoreAhead(path, big, 3), 18u);
    }
  }
}

TEST(Pipeline, AStoreIntoAnEarlierWordOfALoopIsSeenOnTheNextPass) {
  for (bool big : {false, true}) {
    StateOwner o(armtest::MASK_XSCALE, big);
    o.s->Reg[1] = ADD16;
    o.s->Reg[2] = 0x8004;
    o.s->Reg[3] = 2;
    o.RunCode(0x8000, {
                          0xE3A00000,  // mov r0, #0
                          ADD1,        // loop: add r0, r0, #1 (replaced)
                          0xE5821000,  // str r1, [r2]
                          0xE2533001,  // subs r3, r3, #1
                          0x1AFFFFFB,  // bne loop
                      });
    EXPECT_EQ(o.s->Reg[0], 17u) << big;
  }
}

TEST(Pipeline, AStoreAcrossAPageBoundaryIsSeenWhenTheNextPageIsFetched) {
  // The store at the page's last words changes the first word of the next
  // page, fetched later, and a word already fetched in this page.
  StateOwner o;
  const ARMword page_end = 0x20000;
  o.s->Reg[1] = ADD16;
  o.s->Reg[2] = page_end + 4;
  o.s->Reg[4] = page_end - 4;
  o.Put(page_end - 12, {0xE5821000, 0xE5841000, ADD1});  // str r1, [r2]; str r1, [r4]
  o.Put(page_end, {ADD1, ADD1, armtest::BREAKPOINT});
  o.RunFrom(page_end - 12);
  // Old words at page_end - 4 and page_end, the new one at page_end + 4.
  EXPECT_EQ(o.s->Reg[0], 18u);
}

void PutHalfword(StateOwner &o, ARMword address, ARMword half) {
  ARMword word = o.Word(address & ~3u);
  unsigned shift = ((address & 2) ^ (o.s->bigendSig ? 2 : 0)) * 8;
  o.Put(address & ~3u, {(word & ~(0xFFFFu << shift)) | half << shift});
}

TEST(Pipeline, AThumbStoreIsSeenFromTheNextFetchOn) {
  for (bool big : {false, true}) {
    for (unsigned ahead : {1u, 2u, 3u}) {
      StateOwner o(armtest::MASK_XSCALE, big);
      // strh r1, [r2]; adds r0, #1 (three times); bx pc; then ARM code.
      const ARMword code[] = {0x8011, 0x3001, 0x3001, 0x3001, 0x4778, 0x46C0};
      for (unsigned i = 0; i < 6; i++)
        PutHalfword(o, 0x8000 + 2 * i, code[i]);
      o.Put(0x800C, {armtest::BREAKPOINT});
      o.s->Reg[1] = 0x3010;  // adds r0, #16
      o.s->Reg[2] = 0x8000 + 2 * ahead;
      o.s->TFlag = 1;
      o.RunFrom(0x8000);
      EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
      // The next two halfwords are in the pipeline already; the third is not.
      EXPECT_EQ(o.s->Reg[0], ahead == 3 ? 18u : 3u) << (big ? "big" : "little") << " " << ahead;
    }
  }
}

TEST(Pipeline, ThumbCodeRunsAcrossAPageBoundaryWithABranchPairSplitByIt) {
  for (bool big : {false, true}) {
    StateOwner o(armtest::MASK_XSCALE, big);
    const ARMword page_end = 0x20000;
    // adds r0, #1 (three times); bl page_end + 4, its halves on both sides
    // of the boundary; adds r0, #16 (skipped); bx pc; nop; then ARM code.
    const ARMword code[] = {0x3001, 0x3001, 0x3001, 0xF000, 0xF801, 0x3010, 0x4778, 0x46C0};
    for (unsigned i = 0; i < 8; i++)
      PutHalfword(o, page_end - 8 + 2 * i, code[i]);
    o.Put(page_end + 8, {armtest::BREAKPOINT});
    o.s->TFlag = 1;
    o.RunFrom(page_end - 8);
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << (big ? "big" : "little");
    EXPECT_EQ(o.s->Reg[0], 3u) << (big ? "big" : "little");
    EXPECT_EQ(o.s->Reg[14], page_end + 3) << (big ? "big" : "little");
  }
}

TEST(Pipeline, AWriteBetweenSingleStepsIsSeenByTheNextRefill) {
  // The safe writes of the loader, the simulator interface and semihosting
  // change code the pipeline has not fetched yet, and the words it has once
  // a step resumes (the resumed pipeline fetches again).
  StateOwner o;
  o.Put(0x8000, {ADD1, ADD1, ADD1, armtest::BREAKPOINT});
  o.s->Reg[15] = 0x8000;
  o.s->NextInstr = NEXT_REFILL;
  Vems_DoInstr(o.s);
  Vems_SafeWriteByte(o.s, 0x8004, ADD16 & 0xFF);
  Vems_DoInstr(o.s);
  EXPECT_EQ(o.s->Reg[0], 17u);
  Vems_SafeWriteByte(o.s, 0x8008, ADD16 & 0xFF);
  Vems_DoProg(o.s);
  EXPECT_EQ(o.s->Reg[0], 33u);
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

struct Counts {
  ARMword r0, pc;
  std::uint32_t instrs, s, n, i, c;
  bool operator==(const Counts &) const = default;
};

Counts CountsOf(const StateOwner &o) {
  const Vems_State *s = o.s;
  return {s->Reg[0], s->Reg[15], s->NumInstrs, s->NumScycles, s->NumNcycles, s->NumIcycles,
          s->NumCcycles};
}

// Runs from 0x8000 to the breakpoint, in one run or in single steps.
void RunToBreakpoint(const StateOwner &o, bool step) {
  o.s->Reg[15] = 0x8000;
  o.s->NextInstr = NEXT_REFILL;
  if (step) {
    for (unsigned n = 0; n < 1000 && o.s->EndCondition == 0; n++)
      Vems_DoInstr(o.s);
  } else {
    Vems_DoProg(o.s);
  }
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
}

std::vector<std::uint32_t> event_times;
void NoteTime(Vems_State *s) { event_times.push_back(s->NumInstrs); }

// A loop of stores, loads, register shifts and branches; with `step` it is
// run one instruction at a time.  A timed event is queued at the start.
Counts RunLoop(bool step) {
  StateOwner o;
  o.s->Reg[2] = 0x9000;
  o.s->Reg[3] = 50;
  o.s->Reg[4] = 1;
  o.Put(0x8000, {
                    0xE4821004,  // loop: str r1, [r2], #4
                    0xE5123004,  // ldr r3, [r2, #-4]
                    0xE0800411,  // add r0, r0, r1, lsl r4
                    0xE2811001,  // add r1, r1, #1
                    0xE3510032,  // cmp r1, #50
                    0x1AFFFFF9,  // bne loop
                    armtest::BREAKPOINT,
                });
  Vems_ScheduleEvent(o.s, 100, NoteTime);
  RunToBreakpoint(o, step);
  return CountsOf(o);
}

TEST(Pipeline, CountsAndTimedEventsAreTheSameInSingleStepsAsInOneRun) {
  event_times.clear();
  Counts run = RunLoop(false);
  Counts stepped = RunLoop(true);
  EXPECT_EQ(run, stepped);
  ASSERT_EQ(event_times.size(), 2u);
  EXPECT_EQ(event_times[0], event_times[1]);
  EXPECT_EQ(run.instrs, 50u * 6 + 1);
}

}  // namespace

namespace {

// A loop of word, byte, block and swap transfers that store the program
// counter, run on the model `mask` in one run or in single steps; answers
// the counts and the 320 bytes it stored.
std::pair<Counts, std::vector<ARMword>> RunTransfers(unsigned mask, bool step) {
  StateOwner o(mask);
  o.s->Reg[2] = 0x9000;
  o.Put(0x8000, {
                    0xE482F004,  // loop: str pc, [r2], #4
                    0xE8A28002,  // stm r2!, {r1, pc}
                    0xE1023091,  // swp r3, r1, [r2]
                    0xE5125004,  // ldr r5, [r2, #-4]
                    0xE91200C0,  // ldmdb r2, {r6, r7}
                    0xE4C21004,  // strb r1, [r2], #4
                    0xE2811001,  // add r1, r1, #1
                    0xE3510014,  // cmp r1, #20
                    0x1AFFFFF6,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  std::vector<ARMword> stored;
  for (ARMword a = 0x9000; a < 0x9000 + 320; a += 4)
    stored.push_back(o.Word(a));
  return {CountsOf(o), stored};
}

// A run dispatches through the handlers of its model, single steps through
// the full loop's: before ARMv4 a transfer advances the program counter
// first, so a stored PC reads 12 ahead instead of 8.
TEST(Pipeline, TransfersOfEveryModelRunAsInSingleSteps) {
  struct Case {
    const char *name;
    unsigned mask;
    ARMword pc_ahead;
  };
  for (Case c : {Case{"before ARMv4", 0, 12}, {"ARMv4T", armtest::MASK_V4T, 8},
                 {"XScale", armtest::MASK_XSCALE, 8}}) {
    SCOPED_TRACE(c.name);
    auto run = RunTransfers(c.mask, false);
    auto stepped = RunTransfers(c.mask, true);
    EXPECT_EQ(run.first, stepped.first);
    EXPECT_EQ(run.second, stepped.second);
    EXPECT_EQ(run.second[0], 0x8000 + c.pc_ahead);
    EXPECT_EQ(run.first.instrs, 20u * 9 + 1);
  }
}

}  // namespace

namespace {

struct BlockRun {
  Counts counts;
  std::vector<ARMword> regs, stored;
  int swi_marked;
};

// Block loads and stores of every addressing form, with the base in the
// list, with write-back and through the User bank, from the base `base`;
// run in one run or in single steps.  Answers the counts, the registers and
// the words from base - 32 to base + 32.
BlockRun RunBlocks(ARMword base, bool step) {
  StateOwner o;
  for (unsigned r = 0; r < 15; r++)
    o.s->Reg[r] = r == 2 ? base : 0x1000 * r + 0x11;
  // The first turns of a run go through the full loop: the blocks come after
  // them.
  o.Put(0x8000, {
                    0xE1A00000,  // nop (mov r0, r0)
                    0xE1A00000,  // nop (mov r0, r0)
                    0xE1A00000,  // nop (mov r0, r0)
                    0xE1A00000,  // nop (mov r0, r0)
                    0xE882000F,  // stm r2, {r0, r1, r2, r3}
                    0xE89200F0,  // ldm r2, {r4, r5, r6, r7}
                    0xE9A20006,  // stmib r2!, {r1, r2}
                    0xE8120300,  // ldmda r2, {r8, r9}
                    0xE8C26000,  // stm r2, {sp, lr}^
                    0xE8D26000,  // ldm r2, {sp, lr}^
                    0xE8920C00,  // ldm r2, {r10, r11}
                    0xE8220007,  // stmda r2!, {r0, r1, r2}
                    0xE9B21008,  // ldmib r2!, {r3, r12}
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  BlockRun result{CountsOf(o), {}, {}, SWI_vector_installed};
  for (unsigned r = 0; r < 16; r++)
    result.regs.push_back(o.s->Reg[r]);
  for (ARMword a = base - 32; a != base + 32; a += 4)
    result.stored.push_back(o.Word(a));
  return result;
}

// A run moves a block that lies in one page made already through the page's
// host words; blocks across a page boundary, into a page not made yet, at an
// unaligned base, around the top of memory or over the SWI vector take the
// word-by-word path.  Single steps always do.
TEST(Pipeline, BlockTransfersAtPageEdgesRunAsInSingleSteps) {
  struct Case {
    const char *name;
    ARMword base;
    int swi_marked;
  };
  for (Case c : {Case{"in a page", 0x9000, 0}, {"across a page boundary", 0x1FFF8, 0},
                 {"ending at a page's last word", 0x1FFE8, 0},
                 {"in a page not made yet", 0x50000, 0}, {"unaligned", 0x9002, 0},
                 {"around the top of memory", 0xFFFFFFF8, 0}, {"over the SWI vector", 4, 1}}) {
    SCOPED_TRACE(c.name);
    BlockRun run = RunBlocks(c.base, false);
    BlockRun stepped = RunBlocks(c.base, true);
    EXPECT_EQ(run.counts, stepped.counts);
    EXPECT_EQ(run.regs, stepped.regs);
    EXPECT_EQ(run.stored, stepped.stored);
    EXPECT_EQ(run.swi_marked, c.swi_marked);
    EXPECT_EQ(stepped.swi_marked, c.swi_marked);
    EXPECT_EQ(run.counts.instrs, 14u);
  }
}

// A loop of the word and byte transfers and data processing that plain
// turns decode once and then run from their decoded fields (every offset
// form, pre- and post-indexed, write-back, a load into its own base, every
// immediate shift, S forms and their shifter carry, multiplies), run in one
// run or in single steps; answers the counts, the registers, the flags and
// the 1024 bytes it stored.
struct Outcome {
  Counts counts;
  std::vector<ARMword> registers, stored;
  unsigned nzcv;
  bool operator==(const Outcome &) const = default;
};

// The counts, registers and flags, and `bytes` bytes from 0x9000.
Outcome OutcomeOf(StateOwner &o, ARMword bytes) {
  Outcome out{CountsOf(o), {}, {}, o.Nzcv()};
  for (unsigned r = 0; r < 16; r++)
    out.registers.push_back(o.s->Reg[r]);
  for (ARMword a = 0x9000; a < 0x9000 + bytes; a += 4)
    out.stored.push_back(o.Word(a));
  return out;
}

Outcome RunDecodedForms(bool step) {
  StateOwner o;
  // Words that differ everywhere the loop loads from, right or wrong.
  for (ARMword a = 0x8F00; a < 0x9400; a += 4)
    o.Put(a, {a * 0x9E3779B1u});
  o.s->Reg[2] = 0x9000;
  o.s->Reg[5] = 4;
  o.Put(0x8000, {
                    0xE5A21004,  // loop: str r1, [r2, #4]!
                    0xE5123004,  // ldr r3, [r2, #-4]
                    0xE4821008,  // str r1, [r2], #8
                    0xE5724008,  // ldrb r4, [r2, #-8]!
                    0xE7C21105,  // strb r1, [r2, r5, lsl #2]
                    0xE7126085,  // ldr r6, [r2, -r5, lsl #1]
                    0xE6823005,  // str r3, [r2], r5
                    0xE7B27185,  // ldr r7, [r2, r5, lsl #3]!
                    0xE1A08002,  // mov r8, r2
                    0xE5388004,  // ldr r8, [r8, #-4]! (hand-made: its base is its target)
                    0xE0800186,  // add r0, r0, r6, lsl #3
                    0xE0909F81,  // adds r9, r0, r1, lsl #31
                    0xE0AAA009,  // adc r10, r10, r9
                    0xE03BB001,  // eors r11, r11, r1
                    0xE261E0FF,  // rsb lr, r1, #255
                    0xE0433103,  // sub r3, r3, r3, lsl #2
                    0xE08CC3E6,  // add r12, r12, r6, ror #7
                    0xE04CC1C7,  // sub r12, r12, r7, asr #3
                    0xE05AA2A4,  // subs r10, r10, r4, lsr #5
                    0xE00B0091,  // mul r11, r1, r0
                    0xE0233196,  // mla r3, r6, r1, r3
                    0xE0180191,  // muls r8, r1, r1
                    0xE1B08286,  // lsls r8, r6, #5
                    0xE2ADD000,  // adc sp, sp, #0
                    0xE19884A7,  // orrs r8, r8, r7, lsr #9
                    0xE2ADD000,  // adc sp, sp, #0
                    0xE0388F46,  // eors r8, r8, r6, asr #30
                    0xE2ADD000,  // adc sp, sp, #0
                    0xE1D88267,  // bics r8, r8, r7, ror #4
                    0xE0ADD008,  // adc sp, sp, r8
                    0xE2811001,  // add r1, r1, #1
                    0xE3510014,  // cmp r1, #20
                    0x1AFFFFDE,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 1024);
}

TEST(Pipeline, DecodedTransfersAndDataProcessingRunAsInSingleSteps) {
  const Outcome run = RunDecodedForms(false);
  EXPECT_EQ(run, RunDecodedForms(true));
  EXPECT_EQ(run.counts.instrs, 20u * 33 + 1);
  EXPECT_EQ(run.registers[2], 0x9000u + 20 * 40);
}

// A loop that sets the flags to each of their 16 values in turn (twice) and runs
// words of every condition: adds (each condition its own bit of r0),
// transfers, a register-specified shift, a multiply, a shifted register and
// a condition-15 PLD, which ARMv5 runs (as nothing) and earlier models
// skip.  Plain turns test the condition in the decoded word's slot; single
// steps in the loop.  Answers the outcome as RunDecodedForms does.
Outcome RunConditions(unsigned mask, bool step) {
  StateOwner o(mask);
  o.s->Reg[2] = 0x9000;
  o.s->Reg[5] = 3;
  o.Put(0x8000, {
                    0xE1A08E01,  // loop: lsl r8, r1, #28
                    0xE128F008,  // msr cpsr_f, r8
                    0x02800001,  // addeq r0, r0, #1
                    0x12800002,  // addne r0, r0, #2
                    0x22800004,  // addhs r0, r0, #4
                    0x32800008,  // addlo r0, r0, #8
                    0x42800010,  // addmi r0, r0, #16
                    0x52800020,  // addpl r0, r0, #32
                    0x62800040,  // addvs r0, r0, #64
                    0x72800080,  // addvc r0, r0, #128
                    0x82800C01,  // addhi r0, r0, #256
                    0x92800C02,  // addls r0, r0, #512
                    0xA2800B01,  // addge r0, r0, #1024
                    0xB2800B02,  // addlt r0, r0, #2048
                    0xC2800A01,  // addgt r0, r0, #4096
                    0xD2800A02,  // addle r0, r0, #8192
                    0x14821004,  // strne r1, [r2], #4
                    0x45123004,  // ldrmi r3, [r2, #-4]
                    0x60833511,  // addvs r3, r3, r1, lsl r5
                    0x80040391,  // mulhi r4, r1, r3
                    0xA02661E4,  // eorge r6, r6, r4, ror #3
                    0xF5D2F000,  // pld [r2]
                    0xE2811001,  // add r1, r1, #1
                    0xE3510020,  // cmp r1, #32
                    0x1AFFFFE6,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 128);
}

// Whether condition `cond` passes with the flags `nzcv`.
bool Passes(unsigned cond, unsigned nzcv) {
  const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
  const bool base[] = {z, c, n, v, c && !z, n == v, n == v && !z, true};
  return base[cond >> 1] != static_cast<bool>(cond & 1);
}

TEST(Pipeline, WordsOfEveryConditionRunAsInSingleSteps) {
  ARMword sum = 0;
  for (unsigned pass = 0; pass < 32; pass++)
    for (unsigned cond = 0; cond < 14; cond++)
      sum += Passes(cond, pass & 15) ? 1u << cond : 0;
  for (unsigned mask : {0u, armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    SCOPED_TRACE(mask);
    const Outcome run = RunConditions(mask, false);
    EXPECT_EQ(run, RunConditions(mask, true));
    EXPECT_EQ(run.registers[0], sum);
    EXPECT_EQ(run.counts.instrs, 32u * 25 + 1);
  }
}

// Word and byte transfers that plain turns make straight through their page
// and those they leave to the table's path (an unaligned word, a page not
// made yet, a load into its own base, a store over the SWI vector), on a
// model before ARMv4 and on XScale, in both byte orders: in one run or in
// single steps.  Answers the outcome and whether the SWI vector is marked.
std::pair<Outcome, int> RunTransferEdges(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  SWI_vector_installed = 0;
  for (ARMword a = 0x9000; a < 0x9100; a += 4)
    o.Put(a, {a * 0x9E3779B1u});
  // A chain for the load into its own base: each word is its address + 8.
  for (ARMword a = 0x9800; a < 0x9900; a += 4)
    o.Put(a, {a + 8});
  o.s->Reg[2] = 0x9000;
  o.s->Reg[6] = 8;
  o.s->Reg[8] = 0x9800;
  o.s->Reg[9] = 0x50000;
  o.s->Reg[10] = 0x6FFFA;
  o.Put(0x8000, {
                    0xE5923001,  // loop: ldr r3, [r2, #1]
                    0xE5D24003,  // ldrb r4, [r2, #3]
                    0xE5C21002,  // strb r1, [r2, #2]
                    0xE4997004,  // ldr r7, [r9], #4
                    0xE4CA1001,  // strb r1, [r10], #1
                    0xE5861000,  // str r1, [r6]
                    0xE7D2B001,  // ldrb r11, [r2, r1]
                    0xE4988004,  // ldr r8, [r8], #4 (hand-made: its base is its target)
                    0xE0800003,  // add r0, r0, r3
                    0xE0800004,  // add r0, r0, r4
                    0xE080000B,  // add r0, r0, r11
                    0xE2811001,  // add r1, r1, #1
                    0xE351000A,  // cmp r1, #10
                    0x1AFFFFF1,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  Outcome out = OutcomeOf(o, 16);
  for (ARMword a : {0x6FFF8u, 0x6FFFCu, 0x70000u, 0x70004u})
    out.stored.push_back(o.Word(a));
  return {out, SWI_vector_installed};
}

TEST(Pipeline, TransfersAtTheEdgesOfTheDirectPathRunAsInSingleSteps) {
  for (unsigned mask : {0u, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const auto run = RunTransferEdges(mask, big, false);
      EXPECT_EQ(run, RunTransferEdges(mask, big, true));
      EXPECT_EQ(run.second, 1);
      EXPECT_EQ(run.first.registers[8], 0x9800u + 10 * 8) << "no write-back into the target";
      EXPECT_EQ(run.first.registers[9], 0x50000u + 10 * 4);
      EXPECT_EQ(run.first.counts.instrs, 10u * 14 + 1);
    }
  }
}

// A loop of BX calls, run as in single steps: into a Thumb function and
// back, into an ARM function and back, and a conditional BX that loops, in
// both byte orders.  Plain turns run a BX from its decoded slot; the refill
// after it finds the state changed or not.
Outcome RunExchanges(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  o.s->Reg[1] = 10;
  o.s->Reg[5] = 0x8101;
  o.s->Reg[6] = 0x8200;
  o.s->Reg[7] = 0x8000;
  o.Put(0x8000, {
                    0xE1A0E00F,  // loop: mov lr, pc
                    0xE12FFF15,  // bx r5 (to Thumb)
                    0xE1A0E00F,  // mov lr, pc
                    0xE12FFF16,  // bx r6
                    0xE2511001,  // subs r1, r1, #1
                    0x112FFF17,  // bxne r7
                    armtest::BREAKPOINT,
                });
  PutHalfword(o, 0x8100, 0x3002);  // adds r0, #2
  PutHalfword(o, 0x8102, 0x4770);  // bx lr
  o.Put(0x8200, {
                    0xE2800003,  // add r0, r0, #3
                    0xE12FFF1E,  // bx lr
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 0);
}

TEST(Pipeline, ExchangesBetweenArmAndThumbRunAsInSingleSteps) {
  for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunExchanges(mask, big, false);
      EXPECT_EQ(run, RunExchanges(mask, big, true));
      EXPECT_EQ(run.registers[0], 10u * 5);
      EXPECT_EQ(run.counts.instrs, 10u * 10 + 1);
    }
  }
}

// Thumb B forward and back (the run loop takes it while translating) in a
// loop called from ARM code, on two models in both byte orders, in one run
// or in single steps.
Outcome RunThumbBranches(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  o.s->Reg[1] = 12;
  o.s->Reg[5] = 0x8101;
  o.Put(0x8000, {
                    0xE1A0E00F,  // mov lr, pc
                    0xE12FFF15,  // bx r5 (to Thumb)
                    armtest::BREAKPOINT,
                });
  for (auto [address, half] : {std::pair{0x8100u, 0x1C40u},  // loop: adds r0, r0, #1
                               {0x8102u, 0xE003u},          // b fwd
                               {0x8104u, 0x3064u},          // adds r0, #100
                               {0x8106u, 0x1E49u},          // back: subs r1, r1, #1
                               {0x8108u, 0xD1FAu},          // bne loop
                               {0x810Au, 0x4770u},          // bx lr
                               {0x810Cu, 0x1CD2u},          // fwd: adds r2, r2, #3
                               {0x810Eu, 0xE7FAu}})         // b back
    PutHalfword(o, address, half);
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 0);
}

TEST(Pipeline, ThumbBranchesRunAsInSingleSteps) {
  for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunThumbBranches(mask, big, false);
      EXPECT_EQ(run, RunThumbBranches(mask, big, true));
      EXPECT_EQ(run.registers[0], 12u);
      EXPECT_EQ(run.registers[2], 12u * 3);
      EXPECT_EQ(run.counts.instrs, 2 + 12u * 6 + 1 + 1);
    }
  }
}

// Halfword loads and stores of every addressing form that plain turns run
// from their decoded slot (immediate and register offsets, up and down,
// pre- and post-indexed, write-back, a load into its own base), on three
// models in both byte orders, in one run or in single steps.
Outcome RunHalfwords(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  for (ARMword a = 0x8F00; a < 0x9400; a += 4)
    o.Put(a, {a * 0x9E3779B1u});
  // A chain for the load into its own base: each halfword at a + 2 is a + 4.
  for (ARMword a = 0x9800; a < 0x9900; a += 4)
    PutHalfword(o, a + 2, a + 4);
  o.s->Reg[2] = 0x9000;
  o.s->Reg[6] = 6;
  o.s->Reg[9] = 0x9800;
  o.Put(0x8000, {
                    0xE1D230B2,  // loop: ldrh r3, [r2, #2]
                    0xE0D240B6,  // ldrh r4, [r2], #6
                    0xE16210B4,  // strh r1, [r2, #-4]!
                    0xE11250B6,  // ldrh r5, [r2, -r6]
                    0xE08210B6,  // strh r1, [r2], r6
                    0xE1B270B6,  // ldrh r7, [r2, r6]!
                    0xE15282B2,  // ldrh r8, [r2, #-34]
                    0xE1F990B2,  // ldrh r9, [r9, #2]! (hand-made: its base is its target)
                    0xE0800003,  // add r0, r0, r3
                    0xE0800004,  // add r0, r0, r4
                    0xE0800005,  // add r0, r0, r5
                    0xE0800007,  // add r0, r0, r7
                    0xE0800008,  // add r0, r0, r8
                    0xE2811001,  // add r1, r1, #1
                    0xE351000A,  // cmp r1, #10
                    0x1AFFFFEF,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 1024);
}

TEST(Pipeline, HalfwordTransfersRunAsInSingleSteps) {
  for (unsigned mask : {0u, armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunHalfwords(mask, big, false);
      EXPECT_EQ(run, RunHalfwords(mask, big, true));
      EXPECT_EQ(run.registers[2], 0x9000u + 10 * 14);
      EXPECT_EQ(run.registers[9], 0x9800u + 10 * 4) << "no write-back into the target";
      EXPECT_EQ(run.counts.instrs, 10u * 16 + 1);
    }
  }
}

// The logical S forms with a rotated immediate, whose shifter carry is the
// immediate's bit 31 (set and clear), next to one unrotated (carry kept),
// which plain turns run from their decoded slot: each carry and result
// summed by an ADC, N and Z counted.  On three models, in both byte orders,
// in one run or in single steps.
Outcome RunRotatedImmediates(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  o.Put(0x8000, {
                    0xE1A02E01,  // loop: lsl r2, r1, #28
                    0xE1822001,  // orr r2, r2, r1
                    0xE3510005,  // cmp r1, #5
                    0xE3120102,  // tst r2, #0x80000000
                    0xE2AAA000,  // adc r10, r10, #0
                    0x428BB001,  // addmi r11, r11, #1
                    0xE3120CFF,  // tst r2, #0xff00
                    0xE2AAA000,  // adc r10, r10, #0
                    0x028CC001,  // addeq r12, r12, #1
                    0xE332010F,  // teq r2, #0xc0000003
                    0xE2AAA000,  // adc r10, r10, #0
                    0x428BB001,  // addmi r11, r11, #1
                    0xE21232FF,  // ands r3, r2, #0xf000000f
                    0xE0AAA003,  // adc r10, r10, r3
                    0xE2324FFF,  // eors r4, r2, #0x3fc
                    0xE0AAA004,  // adc r10, r10, r4
                    0xE3925101,  // orrs r5, r2, #0x40000000
                    0xE0AAA005,  // adc r10, r10, r5
                    0xE3B062FF,  // movs r6, #0xf000000f
                    0xE0AAA006,  // adc r10, r10, r6
                    0xE3F07FFF,  // mvns r7, #0x3fc
                    0xE0AAA007,  // adc r10, r10, r7
                    0xE3D28106,  // bics r8, r2, #0x80000001
                    0xE0AAA008,  // adc r10, r10, r8
                    0x028CC001,  // addeq r12, r12, #1
                    0xE3120003,  // tst r2, #3
                    0xE2AAA000,  // adc r10, r10, #0
                    0xE2811001,  // add r1, r1, #1
                    0xE3510014,  // cmp r1, #20
                    0x1AFFFFE1,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 0);
}

TEST(Pipeline, LogicalFormsWithARotatedImmediateRunAsInSingleSteps) {
  for (unsigned mask : {0u, armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunRotatedImmediates(mask, big, false);
      EXPECT_EQ(run, RunRotatedImmediates(mask, big, true));
      EXPECT_EQ(run.counts.instrs, 20u * 30 + 1);
    }
  }
}

// N and Z as results set them (a move, a subtract, a logical operation with
// a shift, MULS and UMULLS) from values of every sign and zero, read back by
// MRS and by conditions, on three models in both byte orders, in one run or
// in single steps.
constexpr ARMword kFlagValues[] = {0,          1,          0x80000000, 0x7FFFFFFF,
                                   0xFFFFFFFF, 0x40000000, 0x00010000, 0xC0000001};

Outcome RunResultFlags(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  ARMword at = 0x9000;
  for (ARMword v : kFlagValues) {
    o.Put(at, {v});
    at += 4;
  }
  o.s->Reg[1] = std::size(kFlagValues);
  o.s->Reg[2] = 0x9000;
  o.Put(0x8000, {
                    0xE4923004,  // loop: ldr r3, [r2], #4
                    0xE1B03003,  // movs r3, r3
                    0xE10F4000,  // mrs r4, apsr
                    0xE0800E24,  // add r0, r0, r4, lsr #28
                    0x42855001,  // addmi r5, r5, #1
                    0x02866001,  // addeq r6, r6, #1
                    0xC2877001,  // addgt r7, r7, #1
                    0xD2888001,  // addle r8, r8, #1
                    0xE2539001,  // subs r9, r3, #1
                    0xE10F4000,  // mrs r4, apsr
                    0xE0800E24,  // add r0, r0, r4, lsr #28
                    0xE013A083,  // ands r10, r3, r3, lsl #1
                    0x528BB001,  // addpl r11, r11, #1
                    0xE01C0393,  // muls r12, r3, r3
                    0x028CC001,  // addeq r12, r12, #1
                    0xE09EC393,  // umulls r12, lr, r3, r3
                    0xE10F4000,  // mrs r4, apsr
                    0xE0800E24,  // add r0, r0, r4, lsr #28
                    0xE2511001,  // subs r1, r1, #1
                    0x1AFFFFEB,  // bne loop
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  return OutcomeOf(o, 0);
}

TEST(Pipeline, ResultFlagsReadByMrsAndConditionsRunAsInSingleSteps) {
  unsigned negative = 0, zero = 0;
  for (ARMword v : kFlagValues) {
    negative += v >> 31;
    zero += v == 0;
  }
  for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_V5TE, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunResultFlags(mask, big, false);
      EXPECT_EQ(run, RunResultFlags(mask, big, true));
      EXPECT_EQ(run.registers[5], negative);
      EXPECT_EQ(run.registers[6], zero);
      EXPECT_EQ(run.registers[7], std::size(kFlagValues) - negative - zero) << "GT";
      EXPECT_EQ(run.registers[8], negative + zero) << "LE";
      EXPECT_EQ(run.counts.instrs, std::size(kFlagValues) * 20 + 1);
    }
  }
}

// Loads and stores with the program counter as their base (literal loads,
// and Thumb's PC-relative LDR, which becomes one), which plain turns run
// from their decoded slot: word and byte, offsets up and down, a store and
// the load of what it stored, and in Thumb state (on models that have it) a
// load from a word-aligned and from a halfword-aligned address.  On three
// models, in both byte orders, in one run or in single steps.
Outcome RunLiteralTransfers(unsigned mask, bool big, bool step) {
  StateOwner o(mask, big);
  const bool thumb = mask != 0;
  o.s->Reg[9] = 0x8051;
  o.Put(0x8000, {
                    0xE59F3054,  // loop: ldr r3, dat0
                    0xE51F400C,  // ldr r4, loop
                    0xE5DF5051,  // ldrb r5, [pc, #0x51] (dat1 + 1)
                    0xE55F6007,  // ldrb r6, [pc, #-7] (loop + 13)
                    0xE58F105C,  // str r1, [pc, #0x5c] (dat6)
                    0xE59F7058,  // ldr r7, dat6
                    0xE5CF105A,  // strb r1, [pc, #0x5a] (dat7 + 2)
                    0xE59F8054,  // ldr r8, dat7
                    0xE0800003,  // add r0, r0, r3
                    0xE0800004,  // add r0, r0, r4
                    0xE0800005,  // add r0, r0, r5
                    0xE0800006,  // add r0, r0, r6
                    0xE0800007,  // add r0, r0, r7
                    0xE0800008,  // add r0, r0, r8
                    0xE1A0E00F,  // mov lr, pc
                    thumb ? 0xE12FFF19 : 0xE1A00000,  // bx r9 (to Thumb), or nop
                    0xE2811001,  // add r1, r1, #1
                    0xE351000A,  // cmp r1, #10
                    0x1AFFFFEC,  // bne loop
                    armtest::BREAKPOINT,
                });
  for (auto [address, half] : {std::pair{0x8050u, 0x4B04u},  // ldr r3, dat2
                               {0x8052u, 0x4C05u},          // ldr r4, dat3
                               {0x8054u, 0x18D2u},          // adds r2, r2, r3
                               {0x8056u, 0x1912u},          // adds r2, r2, r4
                               {0x8058u, 0x4770u},          // bx lr
                               {0x805Au, 0x46C0u}})         // nop
    PutHalfword(o, address, half);
  o.Put(0x805C, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01, 0x0F1E2D3C, 0x4B5A6978, 0,
                 0x87654321});
  RunToBreakpoint(o, step);
  Outcome out = OutcomeOf(o, 0);
  for (ARMword a = 0x805C; a < 0x807C; a += 4)
    out.stored.push_back(o.Word(a));
  return out;
}

TEST(Pipeline, TransfersBasedOnTheProgramCounterRunAsInSingleSteps) {
  for (unsigned mask : {0u, armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian" : " little-endian"));
      const Outcome run = RunLiteralTransfers(mask, big, false);
      EXPECT_EQ(run, RunLiteralTransfers(mask, big, true));
      EXPECT_EQ(run.registers[3], mask ? 0x99AABBCCu : 0x11223344u);
      EXPECT_EQ(run.registers[4], mask ? 0xDDEEFF01u : 0xE59F3054u);
      EXPECT_EQ(run.registers[7], 9u) << "the load sees the store before it";
      EXPECT_EQ(run.stored[6], 9u);
      EXPECT_EQ(run.registers[2], mask ? 10u * (0x99AABBCCu + 0xDDEEFF01u) : 0u);
      EXPECT_EQ(run.counts.instrs, 10u * (mask ? 24 : 19) + 1);
    }
  }
}

// A run leaves its plain turns after a coprocessor instruction, which may
// start the XScale clock that only the full loop counts: a clock started by
// a conditional MCR, read by an MRC and stopped by an MCR counts the same
// cycles as in single steps.
Outcome RunClockedCode(bool step) {
  StateOwner o;
  o.s->Reg[1] = 1;
  o.Put(0x8000, {
                    0xE1A00000,  // nop (mov r0, r0)
                    0xE1A00000,  // nop
                    0xE1A00000,  // nop
                    0xE1A00000,  // nop
                    0x1E001E10,  // mcrne p14, 0, r1, c0, c0, 0 (starts the clock)
                    0xE2800001,  // add r0, r0, #1
                    0xE2800001,  // add r0, r0, #1
                    0xEE113E10,  // mrc p14, 0, r3, c1, c0, 0 (reads the count)
                    0xE2800001,  // add r0, r0, #1
                    0xEE002E10,  // mcr p14, 0, r2, c0, c0, 0 (stops it)
                    0xE2800001,  // add r0, r0, #1
                    0xE2800001,  // add r0, r0, #1
                    armtest::BREAKPOINT,
                });
  RunToBreakpoint(o, step);
  Outcome out = OutcomeOf(o, 0);
  ARMword count = 0;
  o.s->CPRead[14](o.s, 1, &count);
  out.stored.push_back(count);
  return out;
}

TEST(Pipeline, AClockStartedByAnMcrInARunCountsAsInSingleSteps) {
  const Outcome run = RunClockedCode(false);
  EXPECT_EQ(run, RunClockedCode(true));
  EXPECT_NE(run.registers[3], 0u) << "the clock ran before the MRC";
  EXPECT_GT(run.stored[0], run.registers[3]) << "and on after it";
  EXPECT_EQ(run.counts.instrs, 13u);
}

// Code rewritten at a word the loop has already run many times: the loop
// runs eight passes, and the pass with r3 == 5 stores the new word over an
// add, after it ran (an earlier word) or while it sits in the pipeline (the
// next word).  Either way the old add runs four passes and the new word
// four.  The new words keep the add's class but change its immediate, its
// operand form or its operation.
struct Rewrite {
  const char *name;
  ARMword arm;    // replaces add r0, r0, #1
  ARMword thumb;  // replaces adds r0, #1
  ARMword arm_r0, thumb_r0;  // R0 after the loop
};

void PrintTo(const Rewrite &c, std::ostream *os) { *os << c.name; }

constexpr Rewrite kRewrites[] = {
    {"another immediate", ADD16, 0x3010, 4 + 4 * 16, 4 + 4 * 16},  // add(s) r0, (r0,) #16
    {"a register operand", 0xE0800000, 0x1800, 64, 64},             // add(s) r0, r0, r0
    {"another operation", 0xE2400001, 0x3801, 0, 0},                // sub(s) r0, (r0,) #1
    // add r0, r0, r0, lsl #1; lsls r0, r0, #1
    {"a shifted register", 0xE0800080, 0x0040, 4 * 3 * 3 * 3 * 3, 64},
};

TEST(Pipeline, CodeRewrittenInALoopRunsAsTheNewWordFromItsNextFetch) {
  for (const Rewrite &rewrite : kRewrites) {
    for (bool big : {false, true}) {
      for (bool next : {false, true}) {
        SCOPED_TRACE(testing::PrintToString(rewrite) + (big ? " big-endian" : " little-endian") +
                     (next ? " next word" : " earlier word"));
        StateOwner o(armtest::MASK_XSCALE, big);
        o.s->Reg[1] = rewrite.arm;
        o.s->Reg[2] = next ? 0x8010 : 0x8008;
        const ARMword add = ADD1, check = 0xE3530005;  // cmp r3, #5
        const ARMword store = 0x05821000;             // streq r1, [r2]
        const ARMword body[] = {next ? check : add, next ? store : check, next ? add : store};
        o.RunCode(0x8000, {
                              0xE3A00000,  // mov r0, #0
                              0xE3A03008,  // mov r3, #8
                              body[0], body[1], body[2],
                              0xE2533001,  // subs r3, r3, #1
                              0x1AFFFFFA,  // bne 0x8008
                          });
        EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
        EXPECT_EQ(o.s->Reg[0], rewrite.arm_r0);
        EXPECT_EQ(o.Word(0x8000 + (next ? 0x10 : 0x08)), rewrite.arm);
      }
    }
  }
}

TEST(Pipeline, ThumbCodeRewrittenInALoopRunsAsTheNewHalfwordFromItsNextFetch) {
  for (const Rewrite &rewrite : kRewrites) {
    for (bool big : {false, true}) {
      for (bool next : {false, true}) {
        SCOPED_TRACE(testing::PrintToString(rewrite) + (big ? " big-endian" : " little-endian") +
                     (next ? " next halfword" : " earlier halfword"));
        StateOwner o(armtest::MASK_XSCALE, big);
        // movs r0, #0; movs r3, #8; then the loop from 0x8004:
        //   next:    cmp r3, #5; bne 0x800A; strh r1, [r2]; adds r0, #1
        //   earlier: adds r0, #1; cmp r3, #5; bne 0x800C; strh r1, [r2]
        // subs r3, #1; bne 0x8004; bx pc; nop; then ARM code.
        const ARMword head[] = {0x2000, 0x2308};
        const ARMword loop_next[] = {0x2B05, 0xD100, 0x8011, 0x3001};
        const ARMword loop_earlier[] = {0x3001, 0x2B05, 0xD100, 0x8011};
        const ARMword tail[] = {0x3B01, 0xD1F9, 0x4778, 0x46C0};
        ARMword address = 0x8000;
        for (ARMword h : head)
          PutHalfword(o, (address += 2) - 2, h);
        for (ARMword h : next ? loop_next : loop_earlier)
          PutHalfword(o, (address += 2) - 2, h);
        for (ARMword h : tail)
          PutHalfword(o, (address += 2) - 2, h);
        o.Put(address, {armtest::BREAKPOINT});
        const ARMword target = next ? 0x800A : 0x8004;
        o.s->Reg[1] = rewrite.thumb;
        o.s->Reg[2] = target;
        o.s->TFlag = 1;
        o.RunFrom(0x8000);
        EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
        EXPECT_EQ(o.s->Reg[0], rewrite.thumb_r0);
        const ARMword word = o.Word(target & ~3u);
        EXPECT_EQ((word >> (((target & 2) ^ (big ? 2 : 0)) * 8)) & 0xFFFF, rewrite.thumb);
      }
    }
  }
}

TEST(Pipeline, AHostWriteBetweenRunsOfTheSameCodeIsSeen) {
  // The loop runs once, its add is replaced through the host interface, and
  // it runs again from the start, in both byte orders.
  for (bool big : {false, true}) {
    StateOwner o(armtest::MASK_XSCALE, big);
    o.Put(0x8000, {
                      0xE3A03008,  // mov r3, #8
                      ADD1,        // loop: add r0, r0, #1
                      0xE2533001,  // subs r3, r3, #1
                      0x1AFFFFFC,  // bne loop
                      armtest::BREAKPOINT,
                  });
    o.RunFrom(0x8000);
    EXPECT_EQ(o.s->Reg[0], 8u) << big;
    Vems_SafeWriteByte(o.s, big ? 0x8007 : 0x8004, ADD16 & 0xFF);
    o.s->EndCondition = 0;
    o.RunFrom(0x8000);
    EXPECT_EQ(o.s->Reg[0], 8u + 8 * 16) << big;
    EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT) << big;
  }
}

}  // namespace

namespace {

// A loop of 15 instructions a pass, so that over 1100 passes every one of
// them is the last of a run of 64 (where unoptimised plain turns of ARM code
// go back to their loop; optimised ones go back at the first branch after
// 1024): a BL to a function that pushes, calls a Thumb function through BX
// and returns by a pop into the program counter, a store into the next word
// (which toggles between two adds, so each pass runs the word the pass before
// stored) and a loop branch.  The loop starts at `base`, so that it runs
// across a page boundary, its refills fall in one page or reach into the
// next, and the store may write the first word of the next page.
constexpr ARMword kChainEdgePasses = 1100;

Outcome RunChainEdges(unsigned mask, bool big, ARMword base, bool step) {
  StateOwner o(mask, big);
  const auto branch = [](ARMword cond_op, ARMword from, ARMword to) {
    return cond_op | (((to - (from + 8)) >> 2) & 0xFFFFFF);
  };
  o.s->Reg[2] = kChainEdgePasses;
  o.s->Reg[6] = 0x8101;
  o.s->Reg[9] = 0xE2811001;  // add r1, r1, #1
  o.s->Reg[13] = 0x9800;
  o.Put(base, {
                  0xE2800001,                            // loop: add r0, r0, #1
                  branch(0xEB000000, base + 4, 0x8000),  // bl func
                  0xE50F9004,                            // str r9, [pc, #-4]
                  0xE2811002,                            // add r1, r1, #2 (rewritten)
                  0xE2299003,                            // eor r9, r9, #3
                  0xE2888001,                            // add r8, r8, #1
                  0xE2522001,                            // subs r2, r2, #1
                  branch(0x1A000000, base + 28, base),   // bne loop
                  armtest::BREAKPOINT,
              });
  o.Put(0x8000, {
                    0xE92D4010,  // func: push {r4, lr}
                    0xE0833000,  // add r3, r3, r0
                    0xE1A0E00F,  // mov lr, pc
                    0xE12FFF16,  // bx r6 (to Thumb)
                    0xE8BD8010,  // pop {r4, pc}
                });
  PutHalfword(o, 0x8100, 0x3002);  // adds r0, #2
  PutHalfword(o, 0x8102, 0x4770);  // bx lr
  o.s->Reg[15] = base;
  o.s->NextInstr = NEXT_REFILL;
  if (step) {
    for (unsigned n = 0; n < 20 * kChainEdgePasses && o.s->EndCondition == 0; n++)
      Vems_DoInstr(o.s);
  } else {
    Vems_DoProg(o.s);
  }
  EXPECT_EQ(o.s->EndCondition, END_BREAKPOINT);
  return OutcomeOf(o, 0);
}

TEST(Pipeline, LongRunsOfBranchesExchangesAndStoresIntoTheNextWordRunAsInSingleSteps) {
  for (unsigned mask : {armtest::MASK_V4T, armtest::MASK_XSCALE}) {
    for (bool big : {false, true}) {
      for (ARMword base : {0xFFE8u, 0xFFF0u, 0xFFF4u}) {
        SCOPED_TRACE(testing::Message() << mask << (big ? " big-endian " : " little-endian ")
                                        << std::hex << base);
        const Outcome run = RunChainEdges(mask, big, base, false);
        EXPECT_EQ(run, RunChainEdges(mask, big, base, true));
        EXPECT_EQ(run.registers[0], kChainEdgePasses * 3);
        // The first pass runs the add of #2 it found; each later one the
        // add of #1 or #2 the pass before stored, starting with #1.
        EXPECT_EQ(run.registers[1], 2 + kChainEdgePasses / 2 * 1 + (kChainEdgePasses / 2 - 1) * 2);
        EXPECT_EQ(run.registers[8], kChainEdgePasses);
        EXPECT_EQ(run.counts.instrs, kChainEdgePasses * 15 + 1);
      }
    }
  }
}

}  // namespace
