// The simulated ARM processor: its state record, the constants every part of
// the simulator shares, and the operations of the core that the simulator
// interface, semihosting and the coprocessor models call.
#pragma once

#include <csignal>
#include <cstdint>

namespace armsim {

using ARMword = std::uint32_t;
using ARMsword = std::int32_t;
using ARMdword = std::uint64_t;
using ARMsdword = std::int64_t;

constexpr unsigned FALSE = 0;
constexpr unsigned TRUE = 1;

// Run states (`Emulate`).
constexpr int STOP = 0;
constexpr int CHANGEMODE = 1;
constexpr int ONCE = 2;
constexpr int RUN = 3;

// Mode numbers (CPSR bits 0-4); 0 to 3 are the 26-bit modes.
constexpr ARMword USER26MODE = 0x00;
constexpr ARMword FIQ26MODE = 0x01;
constexpr ARMword IRQ26MODE = 0x02;
constexpr ARMword SVC26MODE = 0x03;
constexpr ARMword USER32MODE = 0x10;
constexpr ARMword FIQ32MODE = 0x11;
constexpr ARMword IRQ32MODE = 0x12;
constexpr ARMword SVC32MODE = 0x13;
constexpr ARMword ABORT32MODE = 0x17;
constexpr ARMword UNDEF32MODE = 0x1B;
constexpr ARMword SYSTEM32MODE = 0x1F;

// Register banks.
constexpr ARMword USERBANK = 0;
constexpr ARMword FIQBANK = 1;
constexpr ARMword IRQBANK = 2;
constexpr ARMword SVCBANK = 3;
constexpr ARMword ABORTBANK = 4;
constexpr ARMword UNDEFBANK = 5;
constexpr ARMword DUMMYBANK = 6;
constexpr unsigned NUM_BANKS = 7;

// Exception vectors.
constexpr ARMword VECTOR_RESET = 0x00;
constexpr ARMword VECTOR_UNDEF = 0x04;
constexpr ARMword VECTOR_SWI = 0x08;
constexpr ARMword VECTOR_PREFETCH_ABORT = 0x0C;
constexpr ARMword VECTOR_DATA_ABORT = 0x10;
constexpr ARMword VECTOR_ADDR_EXCEPTION = 0x14;
constexpr ARMword VECTOR_IRQ = 0x18;
constexpr ARMword VECTOR_FIQ = 0x1C;

// End conditions of a run besides vector / 4 + 1 for an empty vector.
constexpr unsigned END_NONE = 0;
constexpr unsigned END_BREAKPOINT = 143;
// The undefined-instruction stub's report of an instruction no handler took;
// the same number as an empty SWI vector.
constexpr unsigned END_UNHANDLED_INSTRUCTION = VECTOR_SWI / 4 + 1;

// The breakpoint SWI number.
constexpr ARMword SWI_BREAKPOINT = 0x180000;

// Next pipeline step (`NextInstr`): low bits describe the fetch, bit 2 refills.
constexpr unsigned NEXT_SEQ = 0;
constexpr unsigned NEXT_NONSEQ = 1;
constexpr unsigned NEXT_PCINCED_SEQ = 2;
constexpr unsigned NEXT_PCINCED_NONSEQ = 3;
constexpr unsigned NEXT_REFILL = 4;
constexpr unsigned NEXT_RESUME = 8;
// Added by a handler of plain turns whose instruction ends them; they take
// it off as they leave.
constexpr unsigned NEXT_LEAVE = 16;

// Processor feature mask bits (`Vems_SelectProcessor`).
constexpr unsigned ARM_Fix26_Prop = 0x001;
constexpr unsigned ARM_v4_Prop = 0x040;
constexpr unsigned ARM_v5_Prop = 0x080;
constexpr unsigned ARM_v5e_Prop = 0x100;
constexpr unsigned ARM_XScale_Prop = 0x200;
constexpr unsigned ARM_ep9312_Prop = 0x400;
constexpr unsigned ARM_iWMMXt_Prop = 0x800;
constexpr unsigned ARM_v6_Prop = 0x1000;

// Coprocessor call types and answers.
constexpr unsigned CP_FIRST = 0;
constexpr unsigned CP_TRANSFER = 1;
constexpr unsigned CP_BUSY_AGAIN = 2;
constexpr unsigned CP_DATA = 3;
constexpr unsigned CP_INTERRUPT = 4;
constexpr unsigned CP_DONE = 0;
constexpr unsigned CP_CANT = 1;
constexpr unsigned CP_BUSY = 2;
constexpr unsigned CP_INC = 3;

// The Thumb decoder's answer.
enum tdstate { t_undefined = 0, t_decoded = 1, t_branch = 2 };

// Memory geometry: 64 KiB pages of host words.
constexpr unsigned PAGE_SHIFT = 16;
constexpr unsigned PAGE_WORDS = 1u << (PAGE_SHIFT - 2);
constexpr unsigned PAGE_COUNT = 1u << (32 - PAGE_SHIFT);

// The timed-event ring.
constexpr unsigned EVENT_BUCKETS = 1024;

struct Vems_State;

using Vems_CPInits = unsigned (*)(Vems_State *state);
using Vems_CPExits = unsigned (*)(Vems_State *state);
using Vems_LDCs = unsigned (*)(Vems_State *state, unsigned type, ARMword instr, ARMword data);
using Vems_STCs = unsigned (*)(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
using Vems_MRCs = unsigned (*)(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
using Vems_MCRs = unsigned (*)(Vems_State *state, unsigned type, ARMword instr, ARMword value);
using Vems_CDPs = unsigned (*)(Vems_State *state, unsigned type, ARMword instr);
using Vems_CPReads = unsigned (*)(Vems_State *state, unsigned reg, ARMword *value);
using Vems_CPWrites = unsigned (*)(Vems_State *state, unsigned reg, ARMword value);

// One queued timed event: runs `func` once `due` (a cycle time) has come.
struct EventNode {
  void (*func)(Vems_State *state);
  EventNode *next;
  ARMword due;
};

// N and Z are read and written as flags (0 or 1) like the other flags, but
// kept so that a result sets both by being stored as it is (SetNZ): N is
// bit 31 of its word, Z is set when its word is 0.
struct NFlagWord {
  ARMword word = 0;
  constexpr operator ARMword() const { return word >> 31; }
  constexpr NFlagWord &operator=(ARMword flag) {
    word = flag << 31;
    return *this;
  }
};

struct ZFlagWord {
  ARMword word = 1;
  constexpr operator ARMword() const { return word == 0; }
  constexpr ZFlagWord &operator=(ARMword flag) {
    word = flag == 0;
    return *this;
  }
};

struct Vems_State {
  volatile std::sig_atomic_t Emulate;
  unsigned EndCondition;
  unsigned ErrorCode;
  ARMword Reg[16];
  ARMword RegBank[NUM_BANKS][16];
  ARMdword Accumulator;
  ARMword Cpsr;
  ARMword Spsr[NUM_BANKS];
  NFlagWord NFlag;
  ZFlagWord ZFlag;
  ARMword CFlag, VFlag;
  ARMword IFFlags;
  ARMword SFlag;
  ARMword TFlag;
  ARMword Bank;
  ARMword Mode;
  ARMword instr, pc, temp;
  ARMword loaded, decoded;
  std::uint32_t NumScycles, NumNcycles, NumIcycles, NumCcycles, NumFcycles;
  std::uint32_t NumInstrs;
  unsigned NextInstr;
  unsigned VectorCatch;
  unsigned CallDebug;
  unsigned CanWatch, MemReadDebug, MemWriteDebug;
  std::uint32_t StopHandle;
  ARMword **MemDataPtr;
  void *MemInPtr, *MemOutPtr, *MemSparePtr;
  ARMword MemSize;
  void *OSptr;
  char *CommandLine;
  Vems_CPInits CPInit[16];
  Vems_CPExits CPExit[16];
  Vems_LDCs LDC[16];
  Vems_STCs STC[16];
  Vems_MRCs MRC[16];
  Vems_MCRs MCR[16];
  Vems_CDPs CDP[16];
  Vems_CPReads CPRead[16];
  Vems_CPWrites CPWrite[16];
  unsigned char *CPData[16];
  const unsigned *CPRegWords[16];
  std::uint32_t LastTime;
  ARMword CP14R0_CCD;
  unsigned EventSet;
  std::uint32_t Now;
  EventNode **EventPtr;
  unsigned Exception;
  unsigned Debug;
  unsigned NresetSig, NfiqSig, NirqSig;
  unsigned abortSig;
  unsigned NtransSig;
  unsigned bigendSig;
  unsigned prog32Sig;
  unsigned data32Sig;
  unsigned lateabtSig;
  ARMword Vector;
  ARMword Aborted;
  ARMword Reseted;
  ARMword Inted, LastInted;
  ARMword Base;
  ARMword AbortAddr;
  void *hostif;
  unsigned is_v4, is_v5, is_v5e, is_v6, is_XScale, is_iWMMXt, is_ep9312;
  unsigned verbose;

  // The cycle time of the last run of the event ring.
  std::uint32_t EventTime;
  // Derived from the XScale coprocessor registers, recomputed by the models
  // on every change (`XScale_update_derived`), so the interpreter and the
  // memory test one word before calling out.  All 0 on other processors.
  unsigned XScaleMemCheck;  // the memory-access check can do something
  unsigned XScaleClockOn;   // CP14 register 0 enables the clock counter
  unsigned XScaleIBreak;    // an instruction breakpoint register is enabled
};

// Process-global data of the core.
extern ARMword Vems_ImmedTable[4096];
extern unsigned char Vems_BitList[256];
extern const unsigned Vems_MultTable[32];
extern const unsigned char bankofmode[32];
extern ARMword isize;
extern int SWI_vector_installed;
// Set by a stop request (possibly from a signal handler), polled between
// instructions.
extern volatile std::sig_atomic_t stop_simulator;
extern void (*deprecated_ui_loop_hook)(int);

// State and reset.
void Vems_EmulateInit();
Vems_State *Vems_NewState();
void Vems_Reset(Vems_State *state);
unsigned Vems_SelectProcessor(Vems_State *state, unsigned properties);

// Modes, banks and status registers.
inline ARMword ModeToBank(ARMword mode) { return mode > 31 ? DUMMYBANK : bankofmode[mode]; }
ARMword Vems_SwitchMode(Vems_State *state, ARMword oldmode, ARMword newmode);
ARMword Vems_GetReg(Vems_State *state, ARMword mode, unsigned reg);
void Vems_SetReg(Vems_State *state, ARMword mode, unsigned reg, ARMword value);
ARMword Vems_GetPC(Vems_State *state);
ARMword Vems_GetNextPC(Vems_State *state);
void Vems_SetPC(Vems_State *state, ARMword value);
ARMword Vems_GetR15(Vems_State *state);
void Vems_SetR15(Vems_State *state, ARMword value);
void Vems_R15Altered(Vems_State *state);
ARMword Vems_GetCPSR(Vems_State *state);
void Vems_SetCPSR(Vems_State *state, ARMword value);
void Vems_CPSRAltered(Vems_State *state);
void Vems_FixCPSR(Vems_State *state, ARMword instr, ARMword value);
ARMword Vems_GetSPSR(Vems_State *state, ARMword mode);
void Vems_SetSPSR(Vems_State *state, ARMword mode, ARMword value);
void Vems_FixSPSR(Vems_State *state, ARMword instr, ARMword value);
unsigned Vems_NthReg(ARMword list, unsigned n);
void Vems_NegZero(Vems_State *state, ARMword result);
void Vems_AddCarry(Vems_State *state, ARMword a, ARMword b, ARMword result);
void Vems_AddOverflow(Vems_State *state, ARMword a, ARMword b, ARMword result);
void Vems_SubCarry(Vems_State *state, ARMword a, ARMword b, ARMword result);
void Vems_SubOverflow(Vems_State *state, ARMword a, ARMword b, ARMword result);
unsigned AddOverflow(ARMword a, ARMword b, ARMword result);
unsigned SubOverflow(ARMword a, ARMword b, ARMword result);
ARMword Vems_Align(Vems_State *state, ARMword address, ARMword data);

// Exceptions and interrupts.
ARMword Vems_Abort(Vems_State *state, ARMword vector);
void Vems_UndefInstr(Vems_State *state, ARMword instr);
unsigned IntPending(Vems_State *state);

// Coprocessor instructions, dispatched through the slot arrays.
void Vems_LDC(Vems_State *state, ARMword instr, ARMword address);
void Vems_STC(Vems_State *state, ARMword instr, ARMword address);
void Vems_MCR(Vems_State *state, ARMword instr, ARMword value);
ARMword Vems_MRC(Vems_State *state, ARMword instr);
void Vems_CDP(Vems_State *state, ARMword instr);

// Timed events.
std::uint32_t Vems_Time(Vems_State *state);
void Vems_ScheduleEvent(Vems_State *state, unsigned delay, void (*func)(Vems_State *));
void Vems_EnvokeEvent(Vems_State *state);

// The run loop.
ARMword Vems_DoProg(Vems_State *state);
ARMword Vems_DoInstr(Vems_State *state);
ARMword Vems_Emulate32(Vems_State *state);
ARMword Vems_Emulate26(Vems_State *state);
// Where a run started again at R15 continues after a run has left the loop,
// so that no instruction runs twice and none is skipped.
ARMword Vems_ResumeAddress(Vems_State *state);

// Simulated memory.  The accesses themselves are inline (armvirt.h).
unsigned Vems_MemoryInit(Vems_State *state, unsigned long initmemsize);
void Vems_MemoryExit(Vems_State *state);
// Makes the page of `address`; exits with `status` when it cannot.
ARMword *Vems_NewPage(Vems_State *state, ARMword address, int status);
void Vems_Icycles(Vems_State *state, unsigned number, ARMword address);
void Vems_Ccycles(Vems_State *state, unsigned number, ARMword address);

// Semihosting (armos.cpp).
unsigned Vems_OSInit(Vems_State *state);
unsigned Vems_OSHandleSWI(Vems_State *state, ARMword number);
unsigned Vems_OSException(Vems_State *state, ARMword vector, ARMword pc);
ARMword Vems_OSLastErrorP(Vems_State *state);
void Vems_OSExit(Vems_State *state);

// Simulator interface services the core uses.
void Vems_ConsolePrint(Vems_State *state, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
ARMword Vems_Debug(Vems_State *state, ARMword pc, ARMword instr);
// The signal that a stop reason gives for a run ended with an end condition.
int Vems_EndSignal(unsigned end_condition);

// Thumb decoder (thumbemu.cpp).
tdstate Vems_ThumbDecode(Vems_State *state, ARMword pc, ARMword tinstr, ARMword *ainstr);
// The ARM word of each Thumb halfword whose translation depends on nothing
// but the halfword, so the run loop reads it instead of decoding; 0 for the
// others, which Vems_ThumbDecode handles.  Every word it holds has condition
// AL, which the run loop does not test.
//
// Of the high-register operations (0x4400-0x47FF) and the miscellaneous
// format (0xB000-0xBFFF), where the table holds 0, those whose words depend
// on the halfword alone all the same (BX, ADD, CMP and MOV with a high
// register, the stack adjustment, PUSH, POP), indexed by the halfword's
// offset in its range; 0 for the others.
//
// All three are constant, made at compile time.
struct ThumbTables {
  ARMword plain[0x10000];
  ARMword high[0x400];
  ARMword misc[0x1000];
};
extern const ThumbTables Vems_ThumbTables;
inline constexpr const ARMword *Vems_ThumbPlain = Vems_ThumbTables.plain;
inline constexpr const ARMword *Vems_ThumbPlainHigh = Vems_ThumbTables.high;
inline constexpr const ARMword *Vems_ThumbPlainMisc = Vems_ThumbTables.misc;

// The Maverick unit of the EP9312 (maverick.cpp): coprocessors 4, 5 and 6.
unsigned DSPLDC4(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned DSPSTC4(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned DSPMRC4(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned DSPMCR4(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned DSPCDP4(Vems_State *state, unsigned type, ARMword instr);
unsigned DSPLDC5(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned DSPSTC5(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned DSPMRC5(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned DSPMCR5(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned DSPCDP5(Vems_State *state, unsigned type, ARMword instr);
unsigned DSPMRC6(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned DSPMCR6(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned DSPCDP6(Vems_State *state, unsigned type, ARMword instr);

// Coprocessor attachment and the XScale hooks (armcopro.cpp).
unsigned Vems_CoProInit(Vems_State *state);
void Vems_CoProExit(Vems_State *state);
void Vems_CoProAttach(Vems_State *state, unsigned number, Vems_CPInits init, Vems_CPExits exit,
                      Vems_LDCs ldc, Vems_STCs stc, Vems_MRCs mrc, Vems_MCRs mcr, Vems_CDPs cdp,
                      Vems_CPReads read, Vems_CPWrites write);
void Vems_CoProDetach(Vems_State *state, unsigned number);
void XScale_update_derived(Vems_State *state);
// What a checked access is, for the XScale memory check: a word load is 0;
// the bits add a store, a halfword or byte width, or an instruction fetch.
constexpr int MEMACC_STORE = 1;
constexpr int MEMACC_HALF = 2;
constexpr int MEMACC_BYTE = 4;
constexpr int MEMACC_FETCH = 8;
void XScale_check_memacc(Vems_State *state, ARMword *address, int kind);
void XScale_set_fsr_far(Vems_State *state, ARMword fsr, ARMword far);
int XScale_debug_moe(Vems_State *state, int moe);
ARMword read_cp15_reg(unsigned reg, unsigned opcode_2, unsigned CRm);
ARMword read_cp14_reg(unsigned reg);

// Slot operations of the coprocessor models (armcopro.cpp, iwmmxt.cpp).
// The refusing ones fill every empty position.
unsigned NoCoPro3R(Vems_State *state, unsigned type, ARMword instr);
unsigned NoCoPro4R(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned NoCoPro4W(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
// The simple MMU on coprocessor 15.
unsigned MMUInit(Vems_State *state);
unsigned MMUMRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned MMUMCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned MMURead(Vems_State *state, unsigned reg, ARMword *value);
unsigned MMUWrite(Vems_State *state, unsigned reg, ARMword value);
// The validation coprocessor on 4 (its MRC and MCR on 5 too) and the
// interrupt coprocessor, the CDP of 5; DoAFIQ and DoAIRQ are its timed raises.
unsigned ValLDC(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned ValSTC(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned ValMRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned ValMCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned ValCDP(Vems_State *state, unsigned type, ARMword instr);
unsigned IntCDP(Vems_State *state, unsigned type, ARMword instr);
void DoAFIQ(Vems_State *state);
void DoAIRQ(Vems_State *state);
// The XScale system coprocessors on 13, 14 and 15.
unsigned XScale_cp13_init(Vems_State *state);
unsigned XScale_cp13_LDC(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned XScale_cp13_STC(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned XScale_cp13_MRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned XScale_cp13_MCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned XScale_cp13_read_reg(Vems_State *state, unsigned reg, ARMword *value);
unsigned XScale_cp13_write_reg(Vems_State *state, unsigned reg, ARMword value);
unsigned XScale_cp14_init(Vems_State *state);
unsigned XScale_cp14_LDC(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned XScale_cp14_STC(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned XScale_cp14_MRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned XScale_cp14_MCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned XScale_cp14_read_reg(Vems_State *state, unsigned reg, ARMword *value);
unsigned XScale_cp14_write_reg(Vems_State *state, unsigned reg, ARMword value);
unsigned XScale_cp15_init(Vems_State *state);
unsigned XScale_cp15_MRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned XScale_cp15_MCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned XScale_cp15_read_reg(Vems_State *state, unsigned reg, ARMword *value);
unsigned XScale_cp15_write_reg(Vems_State *state, unsigned reg, ARMword value);
// The iWMMXt slots of coprocessors 0 and 1.
unsigned IwmmxtLDC(Vems_State *state, unsigned type, ARMword instr, ARMword data);
unsigned IwmmxtSTC(Vems_State *state, unsigned type, ARMword instr, ARMword *data);
unsigned IwmmxtMRC(Vems_State *state, unsigned type, ARMword instr, ARMword *value);
unsigned IwmmxtMCR(Vems_State *state, unsigned type, ARMword instr, ARMword value);
unsigned IwmmxtCDP(Vems_State *state, unsigned type, ARMword instr);

// The iWMMXt unit (iwmmxt.cpp).  Vems_HandleIwmmxt answers 1 when it
// consumed the instruction; Process_Instruction answers 0 done, 1 refused
// (undefined) or 2 no data operation of the unit.
unsigned Vems_HandleIwmmxt(Vems_State *state, ARMword instr);
unsigned Process_Instruction(Vems_State *state, ARMword instr);
ARMword Compute_Iwmmxt_Address(Vems_State *state, ARMword instr, bool *refused);
ARMword Iwmmxt_Load_Word(Vems_State *state, ARMword address);
void Iwmmxt_Store_Word(Vems_State *state, ARMword address, ARMword word);
// The iWMMXt registers for the simulator interface; answer the bytes moved.
int Fetch_Iwmmxt_Register(unsigned reg, unsigned char *memory);
int Store_Iwmmxt_Register(unsigned reg, const unsigned char *memory);

}  // namespace armsim

#include "armvirt.h"
