// Simulated memory: pages on first touch, byte and halfword lanes in both
// byte orders, the Thumb fetch across a word, the SWI-vector mark and the
// cycle counts of each access.
#include "armtest.h"

namespace {

using namespace armsim;

// The page table is indexed by the address's top 16 bits, so 0x12345678 falls in slot 0x1234 and a
// page spans 64 KB. A read is enough to create the page, and it reads as zero.
TEST(Memory, PagesAppearOnFirstTouchZeroFilled) {
  armtest::StateOwner o;
  EXPECT_EQ(o.s->MemDataPtr[0x1234], nullptr);
  EXPECT_EQ(Vems_ReadWord(o.s, 0x12345678), 0u);
  ARMword *page = o.s->MemDataPtr[0x1234];
  ASSERT_NE(page, nullptr);
  // The last word of the same page: the pointer must stay as it was, since a second allocation
  // would lose what the page holds.
  Vems_ReadWord(o.s, 0x1234FFFC);
  EXPECT_EQ(o.s->MemDataPtr[0x1234], page);
  // The highest word of the address space lands in slot 0xFFFF, the table's last index.
  Vems_WriteWord(o.s, 0xFFFFFFFC, 0xCAFEF00D);
  EXPECT_EQ(Vems_ReadWord(o.s, 0xFFFFFFFC), 0xCAFEF00Du);
  EXPECT_NE(o.s->MemDataPtr[0xFFFF], nullptr);
}

TEST(Memory, ByteAndHalfwordLanesFollowTheByteOrder) {
  for (bool big : {false, true}) {
    armtest::StateOwner o(armtest::MASK_XSCALE, big);
    Vems_StoreByte(o.s, 0, 0x12);
    EXPECT_EQ(Vems_ReadWord(o.s, 0), big ? 0x12000000u : 0x12u);
    Vems_WriteWord(o.s, 0x100, 0x11223344);
    EXPECT_EQ(Vems_ReadByte(o.s, 0x100), big ? 0x11u : 0x44u);
    EXPECT_EQ(Vems_ReadByte(o.s, 0x103), big ? 0x44u : 0x11u);
    EXPECT_EQ(Vems_LoadHalfWord(o.s, 0x100), big ? 0x1122u : 0x3344u);
    // Bit 0 of a halfword address is ignored, so 0x103 reads the same lane as 0x102.
    EXPECT_EQ(Vems_LoadHalfWord(o.s, 0x103), Vems_LoadHalfWord(o.s, 0x102));
    // Only the low 16 bits are stored, so 0xABCD is dropped. Address 0x102 is the word's low half
    // in big-endian order and its high half in little-endian order; the other half keeps its
    // value.
    Vems_StoreHalfWord(o.s, 0x102, 0xABCD5555);
    EXPECT_EQ(Vems_ReadWord(o.s, 0x100), big ? 0x11225555u : 0x55553344u);
    Vems_SafeWriteByte(o.s, 0x101, 0xEE);
    EXPECT_EQ(Vems_SafeReadByte(o.s, 0x101), 0xEEu);
  }
}

TEST(Memory, ThumbFetchAcrossAWordJoinsTwoHalves) {
  for (bool big : {false, true}) {
    armtest::StateOwner o(armtest::MASK_XSCALE, big);
    o.Put(0x1000, {0xAAAABBBB, 0xCCCCDDDD});
    // The halfword at 0x1002 comes first in program order. Little-endian, that is 0xAAAA and goes
    // in the low half, with 0xDDDD from the next word above it; big-endian, 0xBBBB goes in the
    // high half, with 0xCCCC below.
    ARMword joined = Vems_ReLoadInstr(o.s, 0x1002, 2);
    EXPECT_EQ(joined, big ? 0xBBBBCCCCu : 0xDDDDAAAAu);
    EXPECT_EQ(Vems_ReLoadInstr(o.s, 0x1000, 2), 0xAAAABBBBu);
  }
}

TEST(Memory, OnlyAStoreToAddress8MarksTheSwiVector) {
  struct Case {
    const char *what;
    void (*store)(Vems_State *);
    int marked;
  };
  // Address 9 shares a word with 8 yet must not mark. Cases expecting 0 follow cases expecting 1,
  // so a mark must not carry over into the next state.
  for (Case c : {Case{"safe byte to 8", [](Vems_State *s) { Vems_SafeWriteByte(s, 8, 1); }, 1},
                 {"safe byte to 9", [](Vems_State *s) { Vems_SafeWriteByte(s, 9, 1); }, 0},
                 {"halfword to 10", [](Vems_State *s) { Vems_StoreHalfWord(s, 10, 1); }, 0},
                 {"word to 8", [](Vems_State *s) { Vems_StoreWordN(s, 8, 1); }, 1},
                 {"word to 12", [](Vems_State *s) { Vems_StoreWordN(s, 12, 1); }, 0},
                 {"byte to 8", [](Vems_State *s) { Vems_StoreByte(s, 8, 1); }, 1}}) {
    armtest::StateOwner o;
    c.store(o.s);
    EXPECT_EQ(SWI_vector_installed, c.marked) << c.what;
  }
}

TEST(Memory, EachAccessCountsItsCycles) {
  struct Case {
    const char *what;
    void (*access)(Vems_State *);
    // Expected NumScycles and NumNcycles after one access on a new state. A swap costs two N
    // cycles, one for its load and one for its store.
    std::uint32_t s, n;
  };
  for (Case c : {Case{"LoadWordS", [](Vems_State *s) { Vems_LoadWordS(s, 0x100); }, 1, 0},
                 {"LoadWordN", [](Vems_State *s) { Vems_LoadWordN(s, 0x100); }, 0, 1},
                 {"ReadWord", [](Vems_State *s) { Vems_ReadWord(s, 0x100); }, 0, 0},
                 {"LoadInstrS", [](Vems_State *s) { Vems_LoadInstrS(s, 0x100, 4); }, 1, 0},
                 {"LoadInstrN", [](Vems_State *s) { Vems_LoadInstrN(s, 0x100, 4); }, 0, 1},
                 {"StoreWordS", [](Vems_State *s) { Vems_StoreWordS(s, 0x100, 1); }, 1, 0},
                 {"StoreHalfWord", [](Vems_State *s) { Vems_StoreHalfWord(s, 0x100, 1); }, 0, 1},
                 {"StoreByte", [](Vems_State *s) { Vems_StoreByte(s, 0x100, 1); }, 0, 1},
                 {"SwapWord", [](Vems_State *s) { Vems_SwapWord(s, 0x100, 1); }, 0, 2},
                 {"SwapByte", [](Vems_State *s) { Vems_SwapByte(s, 0x100, 1); }, 0, 2},
                 {"SafeReadByte", [](Vems_State *s) { Vems_SafeReadByte(s, 0x100); }, 0, 0},
                 {"SafeWriteByte", [](Vems_State *s) { Vems_SafeWriteByte(s, 0x100, 1); }, 0, 0}}) {
    armtest::StateOwner o;
    c.access(o.s);
    EXPECT_EQ(o.s->NumScycles, c.s) << c.what;
    EXPECT_EQ(o.s->NumNcycles, c.n) << c.what;
  }
}

TEST(Memory, SwapsAnswerTheOldValue) {
  armtest::StateOwner o;
  o.Put(0x200, {0x11223344});
  EXPECT_EQ(Vems_SwapWord(o.s, 0x200, 0xAABBCCDD), 0x11223344u);
  // Works on the word the first swap left, 0xAABBCCDD: byte 1 is 0xCC in little-endian order, and
  // replacing it gives 0xAABB99DD.
  EXPECT_EQ(Vems_SwapByte(o.s, 0x201, 0x99), 0xCCu);
  EXPECT_EQ(o.Word(0x200), 0xAABB99DDu);
}

TEST(Memory, InternalAndCoprocessorCyclesClearTheAbortLine) {
  armtest::StateOwner o;
  o.s->abortSig = 1;
  Vems_Icycles(o.s, 3, 0);
  EXPECT_EQ(o.s->NumIcycles, 3u);
  EXPECT_EQ(o.s->abortSig, 0u);
  // Raised again because the Icycles call has already cleared it; otherwise the last check would
  // prove nothing about Ccycles.
  o.s->abortSig = 1;
  Vems_Ccycles(o.s, 2, 0);
  EXPECT_EQ(o.s->NumCcycles, 2u);
  EXPECT_EQ(o.s->abortSig, 0u);
}

}  // namespace
