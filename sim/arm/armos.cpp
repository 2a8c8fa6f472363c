// Semihosting: the environment a program finds in low memory (vectors,
// exception stubs, the floating-point emulator image) and the Demon, Angel
// and Kelpmon software interrupts through which it reaches the host.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <array>
#include <string_view>

#include "armdefs.h"
#include "callback.h"
#include "sim-arm.h"

namespace armsim {

namespace {

struct OSblock {
  ARMword Time0;
  ARMword ErrorP;
  ARMword ErrorNo; // in the target's numbering
  void *FileTable[20];
  unsigned char FileFlags[20];
  char *tempnames[256];
};

OSblock &os_block(Vems_State *state) { return *static_cast<OSblock *>(state->OSptr); }

// ---------------------------------------------------------------------------
// Low-memory layout.

constexpr ARMword VECTOR_LOAD = 0xE59FF838; // LDR PC, [PC, #0x838]
constexpr ARMword INITIAL_SP = 0x800;
constexpr ARMword HANDLER_TABLE = 0x840;
constexpr ARMword STUB_RETURN_TABLE = 0xAD4;
constexpr ARMword STUB_CODE = 0xB80;
constexpr ARMword STUB_RETURN = 0xC10;
constexpr unsigned STUB_COUNT = 9;
constexpr ARMword COMMAND_LINE_AREA = 0xF00;
constexpr ARMword FPE_BASE = 0x2000;
constexpr ARMword FPE_SIZE = 0x5300;
constexpr ARMword FPE_SAVED_VECTOR = 0x2184;
constexpr ARMword FPE_END_MARKER = 0xFFFFFFFF;
constexpr ARMword DEFAULT_TOP_OF_MEMORY = 0x80000;

constexpr std::array<ARMword, 4 * STUB_COUNT + 1> make_softvectorcode() {
  std::array<ARMword, 4 * STUB_COUNT + 1> code{};
  for (ARMword i = 0; i < STUB_COUNT; ++i) {
    code[4 * i] = 0xEF000090 + i;     // SWI 0x90 + i: report the exception
    code[4 * i + 1] = 0xE1A0E00F;     // MOV LR, PC
    code[4 * i + 2] = 0xE89B8800;     // LDMIA FP, {FP, PC}
    code[4 * i + 3] = 0xEF000080 + i; // SWI 0x80 + i
  }
  code[4 * STUB_COUNT] = 0xE1A0F00E; // MOV PC, LR
  return code;
}

constexpr auto softvectorcode = make_softvectorcode();

// The floating-point emulator image, assembled from fpe.S (see
// scripts/fpe-image): the ARM code behind the undefined-instruction vector.
constexpr unsigned FPE_WORDS = FPE_SIZE / 4;
constexpr unsigned FPE_ENTRY_WORD = 158; // 0x2278
constexpr unsigned FPE_MARKER_WORD = 5252;

#include "fpe-image.inc"

static_assert(std::size(fpecode) == FPE_WORDS);

constexpr bool fpe_fixed_words_hold() {
  for (unsigned k = 0; k < 96; ++k)
    if (fpecode[k] != 0)
      return false;
  return fpecode[96] == 0x00070000 && fpecode[97] == 0 && fpecode[98] == 0xE92D400E &&
         fpecode[FPE_ENTRY_WORD] == 0xE90D4007 &&
         fpecode[FPE_MARKER_WORD - 1] == FPE_BASE + 4 * FPE_ENTRY_WORD &&
         fpecode[FPE_MARKER_WORD] == FPE_END_MARKER && fpecode[FPE_WORDS - 1] == 0xFEFEFEFF;
}
static_assert(fpe_fixed_words_hold(), "the image keeps its workspace, entry and marker words");

constexpr unsigned count_markers() {
  unsigned n = 0;
  for (ARMword w : fpecode)
    n += w == FPE_END_MARKER;
  return n;
}
static_assert(count_markers() == 1, "the end marker must be the image's only all-ones word");

constexpr std::string_view fpe_error_texts[] = {
    "Floating Point Exception : Inexact Result",
    "Floating Point Exception : Underflow",
    "Floating Point Exception : Divide By Zero",
    "Floating Point Exception : Overflow",
    "Floating Point Exception : Invalid Operation",
};

// Each record: its code, then its text in little-endian words, NUL-padded.
constexpr bool fpe_records_hold() {
  unsigned at = FPE_MARKER_WORD + 1;
  ARMword code = 0x80000204;
  for (std::string_view text : fpe_error_texts) {
    if (fpecode[at++] != code--)
      return false;
    for (unsigned i = 0; i < text.size() / 4 + 1; ++i, ++at) {
      ARMword w = 0;
      for (unsigned b = 0; b < 4 && 4 * i + b < text.size(); ++b)
        w |= static_cast<ARMword>(static_cast<unsigned char>(text[4 * i + b])) << (8 * b);
      if (fpecode[at] != w)
        return false;
    }
  }
  return at == FPE_WORDS - 1;
}
static_assert(fpe_records_hold(), "the error records follow the marker and end at the last word");

ARMword byte_reversed(ARMword w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

void install_vectors(Vems_State *state) {
  for (ARMword vector = 0; vector <= VECTOR_FIQ; vector += 4)
    Vems_WriteWord(state, vector, VECTOR_LOAD);
  SWI_vector_installed = 0;
  for (ARMword i = 0; i < STUB_COUNT; ++i) {
    Vems_WriteWord(state, HANDLER_TABLE + 4 * i, STUB_CODE + 16 * i);
    Vems_WriteWord(state, STUB_RETURN_TABLE + 8 * i, STUB_RETURN);
  }
  for (ARMword i = 0; i < softvectorcode.size(); ++i)
    Vems_WriteWord(state, STUB_CODE + 4 * i, softvectorcode[i]);
}

// Copies the image, turns its texts for a big-endian target, and routes the
// undefined-instruction vector to its entry.
void install_fpe(Vems_State *state) {
  for (ARMword i = 0; i < FPE_WORDS; ++i)
    Vems_WriteWord(state, FPE_BASE + 4 * i, fpecode[i]);
  ARMword marker = FPE_BASE + FPE_SIZE - 4;
  for (ARMword w; (w = Vems_ReadWord(state, marker)) != FPE_END_MARKER; marker -= 4)
    if (state->bigendSig && w < 0x80000000)
      Vems_WriteWord(state, marker, byte_reversed(w));
  Vems_WriteWord(state, FPE_SAVED_VECTOR, Vems_ReadWord(state, VECTOR_UNDEF));
  ARMword entry = Vems_ReadWord(state, marker - 4);
  Vems_WriteWord(state, VECTOR_UNDEF, (entry >> 2) - 0x16000003);
}

} // namespace

unsigned Vems_OSInit(Vems_State *state) {
  if (!state->OSptr) {
    state->OSptr = std::calloc(1, sizeof(OSblock));
    if (!state->OSptr) {
      std::perror("OS Memory");
      std::exit(15);
    }
  }
  OSblock &os = os_block(state);
  os.ErrorP = 0;
  state->Reg[13] = INITIAL_SP;
  for (ARMword mode : {SVC32MODE, ABORT32MODE, UNDEF32MODE, SYSTEM32MODE})
    Vems_SetReg(state, mode, 13, INITIAL_SP);
  install_vectors(state);
  for (void *&entry : os.FileTable)
    entry = nullptr;
  for (char *&entry : os.tempnames)
    entry = nullptr;
  Vems_ConsolePrint(state, ", Demon 1.01");
  install_fpe(state);
  Vems_ConsolePrint(state, ", FPE");
  if (state->is_XScale)
    swi_mask = SWI_MASK_ANGEL;
  return TRUE;
}

ARMword Vems_OSLastErrorP(Vems_State *state) { return os_block(state).ErrorP; }

void Vems_OSExit(Vems_State *state) {
  std::free(state->OSptr);
  state->OSptr = nullptr;
}

unsigned Vems_OSException(Vems_State *, ARMword, ARMword) { return FALSE; }

// ---------------------------------------------------------------------------
// Service routines.

namespace {

constexpr ARMword ANGEL_SWI_ARM = 0x123456;
constexpr ARMword ANGEL_SWI_THUMB = 0xAB;
constexpr ARMword KELPMON_SWI = 0x180001;
constexpr ARMword ANGEL_APPLICATION_EXIT = 0x20026;
constexpr ARMword ANGEL_STOP_WITH_ERROR = 0x20023;
constexpr ARMword NOTHING = 0xFFFFFFFF;

constexpr unsigned FILE_NAME_BUFFER = 260;
// The Demon get-environment area ends where the emulator image starts.
constexpr ARMword COMMAND_LINE_AREA_SIZE = FPE_BASE - COMMAND_LINE_AREA;
// Reads and writes move through a host buffer of at most this many bytes.
constexpr ARMword TRANSFER_CHUNK = 0x10000;

// fopen modes r, rb, r+, r+b, w, wb, w+, w+b, a, ab, a+, a+b as target flags.
constexpr int translate_open_mode[12] = {
    0x0, 0x0, 0x2, 0x2, 0x601, 0x601, 0x602, 0x602, 0x209, 0x209, 0x20A, 0x20A,
};

ARMword &r(Vems_State *state, unsigned n) { return state->Reg[n]; }

void set_error(Vems_State *state) {
  os_block(state).ErrorNo = static_cast<ARMword>(sim_callback->get_errno(sim_callback));
}

void set_error_host(Vems_State *state, int host_errno) {
  os_block(state).ErrorNo = static_cast<ARMword>(cb_host_to_target_errno(sim_callback, host_errno));
}

ARMword top_of_memory(const Vems_State *state) {
  return state->MemSize ? state->MemSize : DEFAULT_TOP_OF_MEMORY;
}

void write_char(Vems_State *state, ARMword c) {
  char byte = static_cast<char>(c & 0xFF);
  sim_callback->write_stdout(sim_callback, &byte, 1);
  set_error(state);
}

void SWIWrite0(Vems_State *state, ARMword address) {
  for (ARMword c; (c = Vems_SafeReadByte(state, address)) != 0; ++address) {
    char byte = static_cast<char>(c);
    sim_callback->write_stdout(sim_callback, &byte, 1);
  }
  set_error(state);
}

// Writes the command line and its NUL, cut to at most `limit` bytes in all.
void WriteCommandLineTo(Vems_State *state, ARMword address, ARMword limit) {
  const char *line = state->CommandLine ? state->CommandLine : "";
  for (ARMword i = 0; i < limit; ++i) {
    bool last = i + 1 == limit || line[i] == '\0';
    Vems_SafeWriteByte(state, address + i, last ? 0 : static_cast<unsigned char>(line[i]));
    if (last)
      break;
  }
}

// Answers 0, or -1 with r0 = -1 when the name does not fit the buffer.
int ReadFileName(Vems_State *state, char *buffer, ARMword address, unsigned size) {
  for (unsigned i = 0; i < size; ++i)
    if ((buffer[i] = static_cast<char>(Vems_SafeReadByte(state, address + i))) == '\0')
      return 0;
  set_error_host(state, ENAMETOOLONG);
  r(state, 0) = static_cast<ARMword>(-1);
  return -1;
}

void SWIopen(Vems_State *state, ARMword name_address, ARMword mode) {
  char name[FILE_NAME_BUFFER];
  if (ReadFileName(state, name, name_address, sizeof name) < 0)
    return;
  if (mode >= std::size(translate_open_mode)) {
    r(state, 0) = static_cast<ARMword>(-1);
    set_error_host(state, EINVAL);
    return;
  }
  int flags = translate_open_mode[mode];
  if (std::string_view(name) == ":tt") {
    r(state, 0) = flags == 0 ? 0 : 1;
    return;
  }
  r(state, 0) = static_cast<ARMword>(sim_callback->open(sim_callback, name, flags));
  set_error(state);
}

// One direction of a transfer: moves up to `count` bytes between the host
// buffer and target memory at `address` around the host call, answering
// what the host call answered.
using TransferStep = int (*)(Vems_State *state, int fd, char *buffer, ARMword address, int count);

int read_step(Vems_State *state, int fd, char *buffer, ARMword address, int count) {
  int n = sim_callback->read(sim_callback, fd, buffer, count);
  for (int i = 0; i < n; ++i)
    Vems_SafeWriteByte(state, address + static_cast<ARMword>(i),
                       static_cast<unsigned char>(buffer[i]));
  return n;
}

int write_step(Vems_State *state, int fd, char *buffer, ARMword address, int count) {
  for (int i = 0; i < count; ++i)
    buffer[i] = static_cast<char>(Vems_SafeReadByte(state, address + static_cast<ARMword>(i)));
  return sim_callback->write(sim_callback, fd, buffer, count);
}

// What a transfer did: nothing at all when no host buffer could be had;
// otherwise the bytes moved, and whether the first host call failed.
struct Transferred {
  bool ran;
  bool failed;
  ARMword moved;
};

// Moves the data in bounded chunks and stops at the first short or failed
// host call.
Transferred transfer(Vems_State *state, ARMword fd, ARMword address, ARMword length,
                     TransferStep step, const char *out_of_memory) {
  ARMword chunk = length < TRANSFER_CHUNK ? length : TRANSFER_CHUNK;
  char *buffer = static_cast<char *>(std::malloc(chunk ? chunk : 1));
  if (!buffer) {
    sim_callback->printf_filtered(sim_callback, out_of_memory, static_cast<unsigned long>(length));
    return {false, false, 0};
  }
  ARMword done = 0;
  bool failed = false;
  do {
    ARMword want = length - done < chunk ? length - done : chunk;
    int n = step(state, static_cast<int>(fd), buffer, address + done, static_cast<int>(want));
    if (n < 0) {
      failed = done == 0;
      break;
    }
    done += static_cast<ARMword>(n);
    if (static_cast<ARMword>(n) < want)
      break;
  } while (done < length);
  std::free(buffer);
  set_error(state);
  return {true, failed, done};
}

constexpr char READ_OUT_OF_MEMORY[] = "sim: Unable to read 0x%lx bytes - out of memory\n";
constexpr char WRITE_OUT_OF_MEMORY[] = "sim: Unable to write 0x%lx bytes - out of memory\n";

// Demon and Angel answer -1 for a failure, else the bytes not moved.
void answer_remaining(Vems_State *state, ARMword length, Transferred result) {
  if (result.ran)
    r(state, 0) = result.failed ? static_cast<ARMword>(-1) : length - result.moved;
}

void SWIread(Vems_State *state, ARMword fd, ARMword address, ARMword length) {
  answer_remaining(state, length, transfer(state, fd, address, length, read_step, READ_OUT_OF_MEMORY));
}

void SWIwrite(Vems_State *state, ARMword fd, ARMword address, ARMword length) {
  answer_remaining(state, length,
                   transfer(state, fd, address, length, write_step, WRITE_OUT_OF_MEMORY));
}

long host_lseek(ARMword fd, ARMword offset, int whence) {
  return sim_callback->lseek(sim_callback, static_cast<int>(fd),
                             static_cast<long>(static_cast<ARMsword>(offset)), whence);
}

void SWIflen(Vems_State *state, ARMword fd) {
  if (fd > 20) {
    set_error_host(state, EBADF);
    r(state, 0) = static_cast<ARMword>(-1);
    return;
  }
  long current = host_lseek(fd, 0, SEEK_CUR);
  r(state, 0) = static_cast<ARMword>(host_lseek(fd, 0, SEEK_END));
  host_lseek(fd, static_cast<ARMword>(current), SEEK_SET);
  set_error(state);
}

void SWIremove(Vems_State *state, ARMword name_address) {
  char name[FILE_NAME_BUFFER];
  if (ReadFileName(state, name, name_address, sizeof name) < 0)
    return;
  r(state, 0) = static_cast<ARMword>(sim_callback->unlink(sim_callback, name));
  set_error(state);
}

void SWIrename(Vems_State *state, ARMword old_address, ARMword new_address) {
  char old_name[FILE_NAME_BUFFER], new_name[FILE_NAME_BUFFER];
  if (ReadFileName(state, old_name, old_address, sizeof old_name) < 0 ||
      ReadFileName(state, new_name, new_address, sizeof new_name) < 0)
    return;
  r(state, 0) = static_cast<ARMword>(sim_callback->rename(sim_callback, old_name, new_name));
  set_error(state);
}

void close_file(Vems_State *state, ARMword fd) {
  r(state, 0) = static_cast<ARMword>(sim_callback->close(sim_callback, static_cast<int>(fd)));
  set_error(state);
}

void seek_file(Vems_State *state, ARMword fd, ARMword position) {
  r(state, 0) = host_lseek(fd, position, SEEK_SET) < 0 ? 1 : 0;
  set_error(state);
}

void is_a_terminal(Vems_State *state, ARMword fd) {
  r(state, 0) = static_cast<ARMword>(sim_callback->isatty(sim_callback, static_cast<int>(fd)));
  set_error(state);
}

void host_time(Vems_State *state) {
  r(state, 0) = static_cast<ARMword>(sim_callback->time(sim_callback, nullptr));
  set_error(state);
}

void host_clock(Vems_State *state) {
  r(state, 0) = static_cast<ARMword>(std::clock() / (CLOCKS_PER_SEC / 100));
  set_error_host(state, errno);
}

void stop_run(Vems_State *state) { state->Emulate = STOP; }

// ---------------------------------------------------------------------------
// The protocols.  Each answers whether it knows the number; `served` is the
// answer for the interpreter.

bool demon_call(Vems_State *state, ARMword number, unsigned &served) {
  served = TRUE;
  switch (number) {
  case 0x00: write_char(state, r(state, 0)); break;
  case 0x02: SWIWrite0(state, r(state, 0)); break;
  case 0x10:
    r(state, 0) = COMMAND_LINE_AREA;
    r(state, 1) = top_of_memory(state);
    WriteCommandLineTo(state, COMMAND_LINE_AREA, COMMAND_LINE_AREA_SIZE);
    break;
  case 0x11: stop_run(state); break;
  case 0x60: r(state, 0) = os_block(state).ErrorNo; break;
  case 0x61: host_clock(state); break;
  case 0x63: host_time(state); break;
  case 0x64: SWIremove(state, r(state, 0)); break;
  case 0x65: SWIrename(state, r(state, 0), r(state, 1)); break;
  case 0x66: SWIopen(state, r(state, 0), r(state, 1)); break;
  case 0x68: close_file(state, r(state, 0)); break;
  case 0x69: SWIwrite(state, r(state, 0), r(state, 1), r(state, 2)); break;
  case 0x6A: SWIread(state, r(state, 0), r(state, 1), r(state, 2)); break;
  case 0x6B: seek_file(state, r(state, 0), r(state, 1)); break;
  case 0x6C: SWIflen(state, r(state, 0)); break;
  case 0x6E: is_a_terminal(state, r(state, 0)); break;
  default: return false;
  }
  return true;
}

void angel_call(Vems_State *state, unsigned &served) {
  ARMword block = r(state, 1);
  auto w = [state, block](unsigned i) { return Vems_ReadWord(state, block + 4 * i); };
  served = TRUE;
  switch (r(state, 0)) {
  case 1: SWIopen(state, w(0), w(1)); break;
  case 2: close_file(state, w(0)); break;
  case 3: write_char(state, Vems_SafeReadByte(state, block)); break;
  case 4: SWIWrite0(state, block); break;
  case 5: SWIwrite(state, w(0), w(1), w(2)); break;
  case 6: SWIread(state, w(0), w(1), w(2)); break;
  case 9: is_a_terminal(state, w(0)); break;
  case 10: seek_file(state, w(0), w(1)); break;
  case 12: SWIflen(state, w(0)); break;
  case 14: SWIremove(state, w(0)); break;
  case 15: SWIrename(state, w(0), w(2)); break; // each name is followed by its length
  case 16: host_clock(state); break;
  case 17: host_time(state); break;
  case 19: r(state, 0) = os_block(state).ErrorNo; break;
  case 21: WriteCommandLineTo(state, w(0), w(1)); break;
  case 22: {
    ARMword heap = w(0), top = top_of_memory(state);
    const ARMword info[4] = {0, top, top, top}; // heap base and limit, stack base and limit
    for (ARMword i = 0; i < 4; ++i)
      Vems_WriteWord(state, heap + 4 * i, info[i]);
    break;
  }
  case 0x18:
    r(state, 0) = block == ANGEL_APPLICATION_EXIT ? 0 : static_cast<ARMword>(-1);
    stop_run(state);
    break;
  case ANGEL_STOP_WITH_ERROR:
    r(state, 0) = static_cast<ARMword>(-1);
    stop_run(state);
    break;
  case ANGEL_APPLICATION_EXIT:
    r(state, 0) = 0;
    stop_run(state);
    break;
  case NOTHING: break;
  default:
    stop_run(state);
    served = FALSE;
    break;
  }
}

bool kelpmon_unsupported(ARMword number) { return (number >= 7 && number <= 16) || number == 18; }

// Kelpmon answers a failure with the negated target error number.
void answer_kelpmon_failure(Vems_State *state) {
  if (r(state, 0) == static_cast<ARMword>(-1))
    r(state, 0) = -os_block(state).ErrorNo;
}

void refuse_kelpmon_call(Vems_State *state, int host_errno) {
  set_error_host(state, host_errno);
  r(state, 0) = -os_block(state).ErrorNo;
}

// Kelpmon read and write answer the bytes moved (0 at the end of a file).
void kelpmon_transfer(Vems_State *state, TransferStep step, const char *out_of_memory) {
  Transferred result = transfer(state, r(state, 1), r(state, 2), r(state, 3), step, out_of_memory);
  if (result.ran)
    r(state, 0) = result.failed ? -os_block(state).ErrorNo : result.moved;
}

// Only the three standard origins reach the host.
void kelpmon_seek(Vems_State *state) {
  constexpr ARMword LAST_ORIGIN = 2; // from the start, the position, the end
  ARMword whence = r(state, 3);
  if (whence > LAST_ORIGIN) {
    refuse_kelpmon_call(state, EINVAL);
    return;
  }
  r(state, 0) = static_cast<ARMword>(host_lseek(r(state, 1), r(state, 2), static_cast<int>(whence)));
  set_error(state);
  answer_kelpmon_failure(state);
}

void kelpmon_call(Vems_State *state, unsigned &served) {
  ARMword number = r(state, 0);
  served = TRUE;
  if (kelpmon_unsupported(number)) {
    sim_callback->printf_filtered(
        sim_callback, "sim: unhandled Kelpmon syscall `%d' encountered - returning ENOSYS\n",
        static_cast<int>(number));
    refuse_kelpmon_call(state, ENOSYS);
    return;
  }
  switch (number) {
  case 1:
    stop_run(state);
    r(state, 0) = r(state, 1);
    break;
  case 2:
    SWIopen(state, r(state, 1), r(state, 2));
    answer_kelpmon_failure(state);
    break;
  case 3:
    close_file(state, r(state, 1));
    answer_kelpmon_failure(state);
    break;
  case 4: kelpmon_transfer(state, read_step, READ_OUT_OF_MEMORY); break;
  case 5: kelpmon_transfer(state, write_step, WRITE_OUT_OF_MEMORY); break;
  case 6: kelpmon_seek(state); break;
  case 17: host_time(state); break;
  case 1001:
    for (unsigned reg : {1u, 2u})
      if (r(state, reg) != 0)
        Vems_WriteWord(state, r(state, reg), top_of_memory(state));
    r(state, 0) = 0;
    break;
  default:
    sim_callback->printf_filtered(sim_callback,
                                  "sim: unknown Kelpmon syscall '%d' encountered - ignoring\n",
                                  static_cast<int>(number));
    served = FALSE;
    break;
  }
}

// The instruction that the undefined-instruction entry handed on, and its
// address.  Without 32-bit program space the entry goes to Supervisor-26,
// whose link register holds the PSR bits around the return address.
struct HandedOn {
  ARMword address;
  ARMword instruction;
};

HandedOn handed_on_instruction(Vems_State *state) {
  if (!state->prog32Sig) {
    ARMword address = (Vems_GetReg(state, SVC26MODE, 14) & 0x03FFFFFC) - 4;
    return {address, Vems_ReadWord(state, address)};
  }
  ARMword link = Vems_GetReg(state, UNDEF32MODE, 14);
  constexpr ARMword PSR_THUMB = 0x20;
  if (Vems_GetSPSR(state, UNDEF32MODE) & PSR_THUMB) {
    ARMword address = link - 2;
    return {address, (Vems_ReadWord(state, address) >> HalfShift(state, address)) & 0xFFFF};
  }
  return {link - 4, Vems_ReadWord(state, link - 4)};
}

// The report that the undefined-instruction stub makes (SWI 0x91) when no
// handler took the instruction: the run stops as for an undefined
// instruction.
unsigned unhandled_instruction(Vems_State *state) {
  HandedOn handed_on = handed_on_instruction(state);
  sim_callback->printf_filtered(
      sim_callback, "sim: exception: Unhandled Instruction '0x%08x' at 0x%08x.  Stopping.\n",
      handed_on.instruction, handed_on.address);
  state->EndCondition = END_UNHANDLED_INSTRUCTION;
  stop_run(state);
  return FALSE;
}

// With the program's own SWI vector word in place the exception is entered
// here; otherwise the SWI is reported and refused.
unsigned unknown_swi(Vems_State *state, ARMword number) {
  if (!SWI_vector_installed) {
    sim_callback->printf_filtered(sim_callback, "sim: unknown SWI encountered - %x - ignoring\n",
                                  number);
    return FALSE;
  }
  ARMword cpsr = Vems_GetCPSR(state);
  ARMword link = r(state, 15) - (state->TFlag ? 2 : 4);
  Vems_SetSPSR(state, SVC32MODE, cpsr);
  Vems_SetCPSR(state, (cpsr & ~0xBFu) | 0x93);
  state->pc = VECTOR_SWI;
  r(state, 15) = VECTOR_SWI;
  state->NextInstr = NEXT_REFILL | 8;
  r(state, 14) = link;
  state->RegBank[SVCBANK][14] = link;
  return TRUE;
}

} // namespace

unsigned Vems_OSHandleSWI(Vems_State *state, ARMword number) {
  unsigned served = FALSE;
  bool angel = number == (state->TFlag ? ANGEL_SWI_THUMB : ANGEL_SWI_ARM);
  if (angel && (swi_mask & SWI_MASK_ANGEL)) {
    angel_call(state, served);
    return served;
  }
  if (number == KELPMON_SWI && (swi_mask & SWI_MASK_KELPMON)) {
    kelpmon_call(state, served);
    return served;
  }
  if ((swi_mask & SWI_MASK_DEMON) && demon_call(state, number, served))
    return served;
  switch (number) {
  case SWI_BREAKPOINT:
    state->EndCondition = END_BREAKPOINT;
    stop_run(state);
    return TRUE;
  case 0x90: // the reset and SWI stubs' reports
  case 0x92:
  case NOTHING: return TRUE;
  case 0x91: return unhandled_instruction(state);
  default: return unknown_swi(state, number);
  }
}

} // namespace armsim
