// The simulator interface: the process-global settings, lazy creation of the
// one processor state, the "--swi-support" option, and the calls a host
// program uses to load, run, stop and inspect the simulated processor.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "armdefs.h"
#include "libkest.h"
#include "obx.h"
#include "remote-sim.h"
#include "signals.h"
#include "sim-arm.h"
#include "sim-load.h"

namespace armsim {

namespace {

// Null until init() runs. The host calls that touch the processor begin with init(), and the
// register helpers below read state unchecked, so they must be entered after it. sim_close leaves
// the state in place, so a later sim_open works with the same processor.
Vems_State *state = nullptr;
// Recorded by sim_open and read by sim_load, which tells the loader whether the simulator was
// opened for debugging.
SIM_OPEN_KIND sim_kind = SIM_OPEN_STANDALONE;
// A heap copy owned here: sim_open frees the old one before replacing it, and sim_close frees it
// and resets the pointer so that another free does no harm.
char *myname = nullptr;
// Copied into the state once, when init() creates it, as are verbosity and mem_size. A change made
// after that does not reach the existing processor, so options and setters have to come before the
// first load, memory access or run.
int big_endian = 0;
int verbosity = 0;
int mem_size = 0x200000;

constexpr SIM_DESC SIM_HANDLE = 1;

// Creates the processor state on first use.  Without its page table the
// simulator cannot run at all: that ends the process as a set-up failure.
void init() {
  // Makes repeated calls cheap and keeps the first state, which is why public entry points can
  // call init() without asking who came first.
  if (state)
    return;
  Vems_EmulateInit();
  Vems_State *created = Vems_NewState();
  created->bigendSig = big_endian ? 1 : 0;
  if (!Vems_MemoryInit(created, static_cast<unsigned long>(mem_size))) {
    std::perror("Memory");
    std::exit(1);
  }
  Vems_OSInit(created);
  created->verbose = static_cast<unsigned>(verbosity);
  // Assigned last, after memory and OS set-up. Until then sim_stop finds a null pointer and sets
  // its flag without touching a half-built state.
  state = created;
}

// Goes through the host's callback table, so sim_callback must have been set by sim_open or
// sim_set_callbacks before a notice is printed.
__attribute__((format(printf, 1, 2))) void notice(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  sim_callback->vprintf_filtered(sim_callback, format, args);
  va_end(args);
}

} // namespace

// Borrowed from the host and not freed here. sim_resume tests it for null before flushing.
host_callback *sim_callback = nullptr;
// All protocols are enabled by default. A "--swi-support" option replaces this value rather than
// adding to it.
unsigned swi_mask = 0xFFFFFFFF;
// Volatile sig_atomic_t because sim_stop may write it from a signal handler while a run is in
// progress. sim_resume clears it and sim_stop_reason reads it afterwards.
volatile std::sig_atomic_t stop_simulator = 0;
// Register transfers copy these as raw 8-byte blocks in host layout, without the byte-order
// conversion that core registers get.
maverick_regs DSPregs[16];
std::uint32_t DSPsc;
maverick_acc_regs DSPacc[4];

void sim_set_verbose(int verbose) { verbosity = verbose; }
void sim_size(int size) { mem_size = size; }
void sim_set_callbacks(host_callback *callback) { sim_callback = callback; }

// Tests the verbosity held in the state, not the global setting, and prints straight to the host's
// stdout rather than through the callback table.
void Vems_ConsolePrint(Vems_State *s, const char *format, ...) {
  if (!s->verbose)
    return;
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

ARMword Vems_Debug(Vems_State *, ARMword, ARMword) { return 0; }

// ---------------------------------------------------------------------------
// The target option.

namespace {

struct swi_option {
  const char *name;
  unsigned mask;
};

// Searched from the last row to the first.
constexpr swi_option _options[] = {
    {"none", 0},
    {"demon", SWI_MASK_DEMON},
    {"angel", SWI_MASK_ANGEL},
    {"kelpmon", SWI_MASK_KELPMON},
    {"all", 0xFFFFFFFF},
    {"NONE", 0},
    {"DEMON", SWI_MASK_DEMON},
    {"ANGEL", SWI_MASK_ANGEL},
    {"KELPMON", SWI_MASK_KELPMON},
    {"ALL", 0xFFFFFFFF},
};

constexpr char SWI_OPTION[] = "--swi-support";
// sizeof counts the terminating null, so 14 - 1 leaves the 13 characters that strncmp has to
// compare.
constexpr std::size_t SWI_OPTION_LENGTH = sizeof SWI_OPTION - 1;

// Builds the mask from nothing, so the list names the whole set. For "demon,angel" the first pass
// adds SWI_MASK_DEMON and steps over the comma, the second adds SWI_MASK_ANGEL and reaches the
// end. The comma is optional, because a name is matched by its leading characters alone.
void parse_swi_list(const char *list) {
  swi_mask = 0;
  while (*list) {
    const swi_option *match = nullptr;
    for (auto row = std::rbegin(_options); row != std::rend(_options) && !match; ++row)
      if (std::strncmp(list, row->name, std::strlen(row->name)) == 0)
        match = &*row;
    // An unknown name ends the parse but keeps the bits gathered so far: "demon,foo,angel" enables
    // demon alone and reports "foo,angel" as ignored.
    if (!match) {
      std::fflush(stdout);
      std::fprintf(stderr, "Ignoring swi options: %s\n", list);
      return;
    }
    swi_mask |= match->mask;
    list += std::strlen(match->name);
    if (*list == ',')
      ++list;
  }
}

// Removes argv[index], moving the later entries and the terminating null down.
void remove_argument(int &argc, char **argv, int index) {
  // The last pass copies argv[argc], so the array must be null-terminated. The strings themselves
  // stay where they are, and pointers already taken to them remain valid.
  for (int i = index; i < argc; ++i)
    argv[i] = argv[i + 1];
  --argc;
}

} // namespace

// Strips the option from argv in place and returns the new count, so later parsers do not meet it.
// The scan starts after the program name and ends at the first argument without a leading dash.
int sim_target_parse_command_line(int argc, char **argv) {
  for (int i = 1; i < argc && argv[i] && argv[i][0] == '-';) {
    if (std::strncmp(argv[i], SWI_OPTION, SWI_OPTION_LENGTH) != 0) {
      ++i;
      continue;
    }
    const char *list = "";
    if (std::strlen(argv[i]) > SWI_OPTION_LENGTH) {
      // The extra 1 steps over the separator: in "--swi-support=demon" the list starts at "demon".
      list = argv[i] + SWI_OPTION_LENGTH + 1;
    } else if (i + 1 < argc && argv[i + 1]) {
      // In the two-argument form the value is taken out first, at i + 1, so that the option is
      // still at index i for the removal below.
      list = argv[i + 1];
      remove_argument(argc, argv, i + 1);
    }
    parse_swi_list(list);
    // The index is not advanced here, because the next argument has just slid into this position
    // and still has to be examined.
    remove_argument(argc, argv, i);
  }
  return argc;
}

void sim_target_display_usage() {
  std::fprintf(stderr,
               "%s=<list>  Comma seperated list of SWI protocols to supoport.\n"
               "                This list can contain: NONE, DEMON, ANGEL, KELPMON and/or ALL.\n",
               SWI_OPTION);
}

// ---------------------------------------------------------------------------
// Opening and closing.

namespace {

// The value of an option letter: the rest of its own argument, else the next
// argument, which the walk then steps over.  Null when there is none.
const char *option_value(char **argv, int &i) {
  if (argv[i][2] != '\0')
    return argv[i] + 2;
  if (argv[i + 1] == nullptr)
    return nullptr;
  return argv[++i];
}

// Reads "-E" and "-m" from the simulator arguments; false for "-m" without
// a value.
bool parse_simulator_arguments(char **argv) {
  for (int i = 0; argv[i] && argv[i][0] != '\0'; ++i) {
    if (std::strncmp(argv[i], "-E", 2) == 0) {
      const char *value = option_value(argv, i);
      // The first letter decides, so "-Ebig" and "-E B" both select big-endian. A missing value
      // becomes a null character and shares the branch that reports an absent argument. Trouble
      // with "-E" is reported but does not make the parse fail.
      char order = value ? value[0] : '\0';
      if (order == 'B' || order == 'b')
        big_endian = 1;
      else if (order == 'L' || order == 'l')
        big_endian = 0;
      else if (order == '\0')
        notice("No argument to -E option provided\n");
      else
        notice("Unrecognised argument to -E option\n");
    } else if (std::strncmp(argv[i], "-m", 2) == 0) {
      const char *value = option_value(argv, i);
      if (!value) {
        notice("Missing argument to -m option\n");
        return false;
      }
      sim_size(std::atoi(value));
    }
  }
  return true;
}

} // namespace

// Returns the one fixed handle, or 0 when "-m" lacks its value. argv is edited in place by the
// option parser, and argv[0] is copied because sim_load needs the name later.
SIM_DESC sim_open(SIM_OPEN_KIND kind, host_callback *callback, obxlib::obx *descriptor,
                  char **argv) {
  sim_kind = kind;
  std::free(myname);
  myname = kest::xstrdup(argv[0]);
  sim_callback = callback;
  int argc = 0;
  while (argv[argc])
    ++argc;
  argc = sim_target_parse_command_line(argc, argv);
  if (descriptor) {
    // With a file at hand its own byte order is used and the call returns here, so "-E" and "-m"
    // are read just when no descriptor is given.
    big_endian = obxlib::obx_big_endian(descriptor) ? 1 : 0;
    return SIM_HANDLE;
  }
  if (argc > 1 && !parse_simulator_arguments(argv))
    return 0;
  return SIM_HANDLE;
}

void sim_close(SIM_DESC, int) {
  std::free(myname);
  myname = nullptr;
}

// The loader stores the program through sim_write, which creates the processor on its first call.
// The byte order must therefore be settled by sim_open before loading starts.
SIM_RC sim_load(SIM_DESC sd, const char *prog, obxlib::obx *descriptor, int) {
  obxlib::obx *loaded = sim_load_file(sd, myname, sim_callback, prog, descriptor,
                                      sim_kind == SIM_OPEN_DEBUG, 0, sim_write);
  if (!loaded)
    return SIM_RC_FAIL;
  // Covers a load during which sim_write was not called, since the next line needs a state.
  init();
  Vems_SetPC(state, obxlib::obx_get_start_address(loaded));
  // A descriptor passed in stays the caller's to close. One opened by the loader on our behalf is
  // closed here, after its start address has been read.
  if (!descriptor)
    obxlib::obx_close(loaded);
  return SIM_RC_OK;
}

// ---------------------------------------------------------------------------
// Starting a program.

namespace {

constexpr unsigned DEFAULT_PROCESSOR = 0x1380;
constexpr unsigned LAST_KNOWN_MACHINE = 12;
constexpr unsigned MACHINE_IWMMXT = 12;

// Feature masks by machine number; machine 7 depends on the file's flavour.
constexpr unsigned machine_masks[LAST_KNOWN_MACHINE + 1] = {
    DEFAULT_PROCESSOR, 0x1, 0x1, 0x20, 0x20, 0x40, 0x40, 0x80, 0x80, 0x180, 0x1380, 0x440, 0xB80,
};

// For machines 1 to 4 sim_create_inferior leaves the status register alone. Others, including 0
// for "no file", are put into SVC32MODE.
bool keeps_reset_cpsr(unsigned machine) { return machine >= 1 && machine <= 4; }

// The descriptor may be null as long as machine is 0, because it is looked at for machine 7 alone.
// The range check comes first since the number indexes the table, and a negative number made
// unsigned lands there too.
unsigned processor_mask(unsigned machine, obxlib::obx *descriptor) {
  if (machine > LAST_KNOWN_MACHINE) {
    notice("Unknown machine type '%d'; please update sim_create_inferior.\n",
           static_cast<int>(machine));
    return DEFAULT_PROCESSOR;
  }
  if (machine == 7) {
    obxlib::obx_flavour flavour = obxlib::obx_get_flavour(descriptor);
    if (flavour == obxlib::obx_target_coff_flavour || flavour == obxlib::obx_target_xcoff_flavour)
      return 0x380;
  }
  return machine_masks[machine];
}

void clear_vectors_for_iwmmxt() {
  if (SWI_vector_installed)
    return;
  for (ARMword vector = 0; vector <= VECTOR_FIQ; vector += 4)
    Vems_WriteWord(state, vector, 0);
  SWI_vector_installed = 0;
}

// Every argument followed by one blank.
void store_command_line(char **argv) {
  // The state owns this string. Clearing the pointer straight after the free means a failed
  // allocation below leaves no command line rather than a dangling one.
  std::free(state->CommandLine);
  state->CommandLine = nullptr;
  // Starts at 1 for the terminating null. For "prog" and "-x" the total is 1 + 5 + 3 = 9, which
  // holds "prog -x " with its trailing blank and the null.
  std::size_t total = 1;
  for (char **arg = argv; *arg; ++arg)
    total += std::strlen(*arg) + 1;
  char *line = static_cast<char *>(std::malloc(total));
  if (!line)
    return;
  char *end = line;
  for (char **arg = argv; *arg; ++arg) {
    std::size_t length = std::strlen(*arg);
    std::memcpy(end, *arg, length);
    end += length;
    *end++ = ' ';
  }
  *end = '\0';
  state->CommandLine = line;
}

// Overrides MemSize in the existing state and leaves mem_size alone. Base 0 lets strtoul accept
// decimal, octal and 0x forms, and with several MEMSIZE entries the last one wins.
void apply_environment(char **env) {
  constexpr char MEMSIZE[] = "MEMSIZE=";
  for (char **entry = env; *entry; ++entry)
    if (std::strncmp(*entry, MEMSIZE, sizeof MEMSIZE - 1) == 0)
      state->MemSize = static_cast<ARMword>(std::strtoul(*entry + sizeof MEMSIZE - 1, nullptr, 0));
}

} // namespace

// Null argv or env is allowed and leaves the previous command line or memory size in force.
SIM_RC sim_create_inferior(SIM_DESC, obxlib::obx *descriptor, char **argv, char **env) {
  init();
  Vems_SetPC(state, descriptor ? obxlib::obx_get_start_address(descriptor) : 0);
  // Without a file there is no machine number: the default model runs.
  unsigned machine = descriptor ? static_cast<unsigned>(obxlib::obx_get_mach(descriptor)) : 0;
  unsigned mask = processor_mask(machine, descriptor);
  if (machine == MACHINE_IWMMXT)
    clear_vectors_for_iwmmxt();
  Vems_SelectProcessor(state, mask);
  if (!keeps_reset_cpsr(machine))
    Vems_SetCPSR(state, SVC32MODE);
  if (argv)
    store_command_line(argv);
  if (env)
    apply_environment(env);
  return SIM_RC_OK;
}

// ---------------------------------------------------------------------------
// Running and stopping.

void sim_resume(SIM_DESC, int step, int) {
  init();
  state->EndCondition = END_NONE;
  // A stop request left from an earlier run would otherwise make sim_stop_reason report an
  // interrupt for this one.
  stop_simulator = 0;
  if (step) {
    Vems_DoInstr(state);
    // sim_stop_reason reads END_NONE as a normal exit, so a step that merely finished is marked as
    // a breakpoint and reported as SIM_SIGTRAP.
    if (state->EndCondition == END_NONE)
      state->EndCondition = END_BREAKPOINT;
  } else {
    state->NextInstr = NEXT_RESUME;
    Vems_DoProg(state);
  }
  // The loop answers the instruction it last executed; the next run starts
  // after it.
  state->Reg[15] = Vems_ResumeAddress(state);
  state->NextInstr |= NEXT_REFILL;
  // Pushes out the program's buffered output before the host reports why the run stopped.
  if (sim_callback) {
    sim_callback->flush_stdout(sim_callback);
    sim_callback->flush_stderr(sim_callback);
  }
}

// Safe in a signal handler: it only writes the two polled flags.
int sim_stop(SIM_DESC) {
  stop_simulator = 1;
  if (state)
    state->Emulate = STOP;
  return 1;
}

// An empty vector ends the run with vector / 4 + 1.
int Vems_EndSignal(unsigned end_condition) {
  // A vector at address 0x10, for example, arrives as 0x10 / 4 + 1 = 5, so the case labels repeat
  // that sum to turn vector addresses into end conditions.
  switch (end_condition) {
  case END_BREAKPOINT: return SIM_SIGTRAP;
  case VECTOR_UNDEF / 4 + 1:
  case END_UNHANDLED_INSTRUCTION: return SIM_SIGILL;
  case VECTOR_PREFETCH_ABORT / 4 + 1:
  case VECTOR_DATA_ABORT / 4 + 1:
  case VECTOR_ADDR_EXCEPTION / 4 + 1: return SIM_SIGBUS;
  default: return SIM_SIGABRT; // the reset, IRQ and FIQ vectors
  }
}

void sim_stop_reason(SIM_DESC, enum sim_stop *reason, int *sigrc) {
  init();
  // Tested before EndCondition: an interrupted run may still hold END_NONE, which the next branch
  // would report as an exit. The exit status is the low eight bits of register 0, so 0x102 gives
  // 2.
  if (stop_simulator) {
    *reason = sim_stopped;
    *sigrc = SIM_SIGINT;
  } else if (state->EndCondition == END_NONE) {
    *reason = sim_exited;
    *sigrc = static_cast<int>(state->Reg[0] & 0xFF);
  } else {
    *reason = sim_stopped;
    *sigrc = Vems_EndSignal(state->EndCondition);
  }
}

int sim_trace(SIM_DESC) {
  notice("This simulator does not support tracing\n");
  return 1;
}

void sim_do_command(SIM_DESC, const char *) {
  notice("This simulator does not accept any commands.\n");
}

void sim_info(SIM_DESC, int) {}

// ---------------------------------------------------------------------------
// Memory and registers.

// The loader writes a program through here: each whole word is one store of
// its four bytes in their lanes, only the bytes of a partial word at either
// end go one at a time.
int sim_write(SIM_DESC, SIM_ADDR addr, const unsigned char *buffer, int size) {
  init();
  for (int i = 0; i < size;) {
    const ARMword address = addr + static_cast<ARMword>(i);
    // Writing 7 bytes at 0x1002 stores two single bytes, then one word at 0x1004, then one byte at
    // 0x1008. The second test keeps the word path from reading past the end of the buffer.
    if ((address & 3) != 0 || size - i < 4) {
      Vems_SafeWriteByte(state, address, buffer[i]);
      ++i;
      continue;
    }
    ARMword word = 0;
    for (unsigned b = 0; b < 4; ++b)
      word |= static_cast<ARMword>(buffer[i + static_cast<int>(b)]) << ByteShift(state, address + b);
    PutWord(state, address, word, 0);
    i += 4;
  }
  return size;
}

int sim_read(SIM_DESC, SIM_ADDR addr, unsigned char *buffer, int size) {
  init();
  for (int i = 0; i < size; ++i)
    buffer[i] =
        static_cast<unsigned char>(Vems_SafeReadByte(state, addr + static_cast<ARMword>(i)));
  return size;
}

namespace {

// Returned for core registers in place of a byte count. Here -1 means the request was handled,
// while 0 from sim_store_register means it was refused.
constexpr int REGISTER_ANSWER = -1;

// The bytes a register number needs in a caller's buffer; 0 for the
// floating-point numbers, which read as zeros and take no value.
int register_size(int rn) {
  if ((rn >= sim_arm_maverick_cop0r0_regnum && rn <= sim_arm_maverick_cop0r15_regnum) ||
      (rn >= sim_arm_iwmmxt_cop0r0_regnum && rn <= sim_arm_iwmmxt_cop0r15_regnum))
    return 8;
  if (rn >= sim_arm_fp0_regnum && rn <= sim_arm_fps_regnum)
    return 0;
  return 4;
}

// Bytes 12 34 56 78 give 0x12345678 for a big-endian target and 0x78563412 for a little-endian
// one. put_target_word is the exact inverse.
ARMword get_target_word(const unsigned char *memory) {
  ARMword value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<ARMword>(memory[state->bigendSig ? 3 - i : i]) << (8 * i);
  return value;
}

void put_target_word(unsigned char *memory, ARMword value) {
  for (int i = 0; i < 4; ++i)
    memory[state->bigendSig ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

bool is_core_register(int rn) {
  return (rn >= sim_arm_r0_regnum && rn <= sim_arm_r15_regnum) || rn == sim_arm_ps_regnum;
}

bool is_fpa_register(int rn) { return rn >= sim_arm_fp0_regnum && rn <= sim_arm_fps_regnum; }

} // namespace

int sim_store_register(SIM_DESC, int rn, const unsigned char *memory, int length) {
  init();
  // Checking the length here is what allows the copies below to move 4 or 8 bytes without further
  // tests.
  if (rn < 0 || rn > sim_arm_iwmmxt_cop1r15_regnum || length < register_size(rn))
    return 0;
  // Must precede the core test, which also accepts the status register and would hand its number
  // to Vems_SetReg.
  if (rn == sim_arm_ps_regnum) {
    Vems_SetCPSR(state, get_target_word(memory));
    return REGISTER_ANSWER;
  }
  if (is_core_register(rn)) {
    // Passing the current mode selects the register as the running program sees it, which matters
    // for registers that ARM banks by mode.
    Vems_SetReg(state, state->Mode, static_cast<unsigned>(rn), get_target_word(memory));
    return REGISTER_ANSWER;
  }
  if (is_fpa_register(rn))
    return REGISTER_ANSWER;
  // Core and floating-point numbers have been dealt with above, so what remains up to this bound
  // is taken as an index into DSPregs. The order of these tests matters for that reason.
  if (rn <= sim_arm_maverick_cop0r15_regnum) {
    std::memcpy(&DSPregs[rn - sim_arm_maverick_cop0r0_regnum], memory, 8);
    return 8;
  }
  if (rn == sim_arm_maverick_dspsc_regnum) {
    std::memcpy(&DSPsc, memory, 4);
    return 4;
  }
  return Store_Iwmmxt_Register(static_cast<unsigned>(rn - sim_arm_iwmmxt_cop0r0_regnum), memory);
}

int sim_fetch_register(SIM_DESC, int rn, unsigned char *memory, int length) {
  init();
  if (rn < 0 || rn > sim_arm_iwmmxt_cop1r15_regnum || length < register_size(rn))
    return 0;
  if (is_core_register(rn)) {
    ARMword value = rn == sim_arm_ps_regnum
                        ? Vems_GetCPSR(state)
                        : Vems_GetReg(state, state->Mode, static_cast<unsigned>(rn));
    put_target_word(memory, value);
    // Clears whole words after the value when the caller's buffer is wider: length 8 gives 8 / 4 -
    // 1 = 1 extra word, length 4 gives none. The length check above keeps the count from going
    // negative.
    std::memset(memory + 4, 0, static_cast<std::size_t>(length / 4 - 1) * 4);
    return REGISTER_ANSWER;
  }
  // The buffer is filled with zeros even though the answer is 0.
  if (is_fpa_register(rn)) {
    std::memset(memory, 0, static_cast<std::size_t>(length));
    return 0;
  }
  if (rn <= sim_arm_maverick_cop0r15_regnum) {
    std::memcpy(memory, &DSPregs[rn - sim_arm_maverick_cop0r0_regnum], 8);
    return 8;
  }
  if (rn == sim_arm_maverick_dspsc_regnum) {
    std::memcpy(memory, &DSPsc, 4);
    return 4;
  }
  return Fetch_Iwmmxt_Register(static_cast<unsigned>(rn - sim_arm_iwmmxt_cop0r0_regnum), memory);
}

} // namespace armsim
