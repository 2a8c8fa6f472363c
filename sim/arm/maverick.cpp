// The Maverick floating-point unit of the EP9312: coprocessor 4 computes on
// singles and doubles, coprocessor 5 on 32- and 64-bit integers, and
// coprocessor 6 (the accumulators) is not modelled, so its instructions end
// the simulation.  Every operation works on the process-wide register file
// that the simulator interface also reads and writes.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "armdefs.h"
#include "sim-arm.h"

namespace armsim {

namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the unit computes in IEEE-754 single and double precision");
static_assert(sizeof(maverick_word) == 4 && sizeof(maverick_regs) == 8);

// --------------------------------------------------------------- the views
// A register's words are always read and written as raw 32-bit patterns; the
// float and integer views are made from them, never through the union.

ARMword mv_word(const maverick_word &w) {
  ARMword v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}

void mv_set_word(maverick_word &w, ARMword v) { std::memcpy(&w, &v, sizeof v); }

ARMword mv_upper(const maverick_regs &r) { return mv_word(r.upper); }
ARMword mv_lower(const maverick_regs &r) { return mv_word(r.lower); }

// Both words joined, `upper` most significant, the same on every host.
ARMdword mv_joined(const maverick_regs &r) {
  return ARMdword{mv_upper(r)} << 32 | mv_lower(r);
}

float mv_single(const maverick_regs &r) { return std::bit_cast<float>(mv_upper(r)); }
double mv_double(const maverick_regs &r) { return std::bit_cast<double>(mv_joined(r)); }
ARMsword mv_int32(const maverick_regs &r) { return static_cast<ARMsword>(mv_lower(r)); }
ARMsdword mv_int64(const maverick_regs &r) { return static_cast<ARMsdword>(mv_joined(r)); }

// Results: a single leaves `lower` alone and an int32 leaves `upper` alone;
// 64-bit results write both words.
void mv_set_upper(maverick_regs &r, ARMword v) { mv_set_word(r.upper, v); }
void mv_set_lower(maverick_regs &r, ARMword v) { mv_set_word(r.lower, v); }
void mv_set_joined(maverick_regs &r, ARMdword v) {
  mv_set_upper(r, static_cast<ARMword>(v >> 32));
  mv_set_lower(r, static_cast<ARMword>(v));
}
void mv_set_single(maverick_regs &r, float v) { mv_set_upper(r, std::bit_cast<ARMword>(v)); }
void mv_set_double(maverick_regs &r, double v) { mv_set_joined(r, std::bit_cast<ARMdword>(v)); }

// ----------------------------------------------------------- the arithmetic

// Toward zero; NaNs and values whose truncation does not fit give the most
// negative number.  Every float and double is exact as a double.
ARMword mv_truncate(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0))
    return 0x80000000u;
  return static_cast<ARMword>(static_cast<ARMsword>(v));
}

// "Negated when below zero", taken literally: -0.0 and NaNs keep their sign.
template <typename F>
F mv_absolute(F v) {
  return v < 0 ? -v : v;
}

// Integer shifts: a non-negative amount shifts left, a negative one shifts
// right arithmetically; both are reduced modulo the width.  The amount is
// handled as a two's-complement word so that negating it cannot overflow.
ARMword mv_shift32(ARMword value, ARMword amount) {
  if (static_cast<ARMsword>(amount) >= 0)
    return value << (amount & 31);
  return static_cast<ARMword>(static_cast<ARMsword>(value) >> ((0u - amount) & 31));
}

ARMdword mv_shift64(ARMdword value, ARMword amount) {
  if (static_cast<ARMsword>(amount) >= 0)
    return value << (amount & 63);
  return static_cast<ARMdword>(static_cast<ARMsdword>(value) >> ((0u - amount) & 63));
}

// Flags words of the compares: bits 31, 30, 29 for less, equal, greater; an
// unordered pair sets none.
template <typename F>
ARMword mv_compare_float(F n, F m) {
  return ARMword{n < m} << 31 | ARMword{n == m} << 30 | ARMword{n > m} << 29;
}

// The flags of n - m as an ARM compare sets them, over the width of T.
template <typename T>
ARMword mv_compare_int(T n, T m) {
  constexpr unsigned top = sizeof(T) * 8 - 1;
  T difference = n - m;
  auto sign = [](T v) { return static_cast<ARMword>(v >> top) & 1; };
  return sign(difference) << 31 | ARMword{difference == 0} << 30 | ARMword{n >= m} << 29 |
         sign((n ^ m) & (n ^ difference)) << 28;
}

// ------------------------------------------------------ instruction fields

unsigned mv_crd(ARMword instr) { return instr >> 12 & 15; }
unsigned mv_crn(ARMword instr) { return instr >> 16 & 15; }
unsigned mv_crm(ARMword instr) { return instr & 15; }
unsigned mv_op2(ARMword instr) { return instr >> 5 & 7; }
unsigned mv_opcode(ARMword instr) { return instr >> 20 & 3; }
bool mv_two_words(ARMword instr) { return (instr >> 22 & 1) != 0; }

// The shift amount of coprocessor 5's CDP: op2 and CRm as one 7-bit
// two's-complement number, sign-extended to a word.
ARMword mv_cdp_shift(ARMword instr) {
  ARMword amount = mv_op2(instr) << 4 | mv_crm(instr);
  return (amount & 0x40) ? amount | ~ARMword{0x7F} : amount;
}

// -------------------------------------------------------------- refusals

[[noreturn]] void cirrus_not_implemented(const char *name) {
  std::fflush(stdout);
  std::fprintf(stderr, "Cirrus instruction '%s' not implemented.\n", name);
  std::fputs("aborting!\n", stderr);
  std::exit(1);
}

[[noreturn]] void mv_unknown(const char *operation, ARMword instr) {
  std::fflush(stdout);
  std::fprintf(stderr, "unknown opcode in %s 0x%x\n", operation, static_cast<unsigned>(instr));
  cirrus_not_implemented("unknown");
}

// ------------------------------------------------------ loads and stores
// Only the data calls move words; any other call starts a new transfer.  A
// two-word transfer takes the low word first in a little-endian run and the
// high word first in a big-endian one.

struct TransferCounters {
  unsigned ldc4, stc4, ldc5, stc5;
};
TransferCounters counters;

// Which word of the register the next word of a two-word transfer is.
maverick_word &mv_pair_word(Vems_State *state, maverick_regs &r, unsigned &counter) {
  bool first = counter++ == 0;
  return first == (state->bigendSig != 0) ? r.upper : r.lower;
}

unsigned mv_answer_after(unsigned counter) { return counter == 1 ? CP_INC : CP_DONE; }

unsigned mv_load(Vems_State *state, unsigned type, ARMword instr, ARMword data, unsigned &counter,
                 bool integer) {
  if (type != CP_DATA) {
    counter = 0;
    return CP_DONE;
  }
  maverick_regs &d = DSPregs[mv_crd(instr)];
  if (mv_two_words(instr)) {
    mv_set_word(mv_pair_word(state, d, counter), data);
    return mv_answer_after(counter);
  }
  if (integer)
    mv_set_joined(d, data);
  else
    mv_set_upper(d, data);
  return CP_DONE;
}

unsigned mv_store(Vems_State *state, unsigned type, ARMword instr, ARMword *data,
                  unsigned &counter, bool integer) {
  if (type != CP_DATA) {
    counter = 0;
    return CP_DONE;
  }
  maverick_regs &d = DSPregs[mv_crd(instr)];
  if (mv_two_words(instr)) {
    *data = mv_word(mv_pair_word(state, d, counter));
    return mv_answer_after(counter);
  }
  *data = integer ? mv_lower(d) : mv_upper(d);
  return CP_DONE;
}

// ------------------------------------------------- moves and compares
// One row of an MRC table answers a word from CRn and CRm; one row of an MCR
// table takes the core's word into CRn or, for the register shifts, reads
// CRn and writes CRm.  Null rows are unknown opcodes.

using mv_out_row = ARMword (*)(const maverick_regs &n, const maverick_regs &m);
using mv_in_row = void (*)(maverick_regs &n, maverick_regs &m, ARMword value);

ARMword mv_lower_row(const maverick_regs &n, const maverick_regs &) { return mv_lower(n); }
ARMword mv_upper_row(const maverick_regs &n, const maverick_regs &) { return mv_upper(n); }
void mv_set_lower_row(maverick_regs &n, maverick_regs &, ARMword v) { mv_set_lower(n, v); }
void mv_set_upper_row(maverick_regs &n, maverick_regs &, ARMword v) { mv_set_upper(n, v); }

constexpr mv_out_row mrc4_rows[8] = {
    mv_lower_row,
    mv_upper_row,
    mv_upper_row,
    nullptr,
    [](const maverick_regs &n, const maverick_regs &m) {
      return mv_compare_float(mv_single(n), mv_single(m));
    },
    [](const maverick_regs &n, const maverick_regs &m) {
      return mv_compare_float(mv_double(n), mv_double(m));
    },
};

constexpr mv_out_row mrc5_rows[8] = {
    mv_lower_row,
    mv_upper_row,
    nullptr,
    nullptr,
    [](const maverick_regs &n, const maverick_regs &m) {
      return mv_compare_int(mv_lower(n), mv_lower(m));
    },
    [](const maverick_regs &n, const maverick_regs &m) {
      return mv_compare_int(mv_joined(n), mv_joined(m));
    },
};

constexpr mv_in_row mcr4_rows[8] = {mv_set_lower_row, mv_set_upper_row, mv_set_upper_row};

constexpr mv_in_row mcr5_rows[8] = {
    mv_set_lower_row,
    mv_set_upper_row,
    [](maverick_regs &n, maverick_regs &m, ARMword amount) {
      mv_set_lower(m, mv_shift32(mv_lower(n), amount));
    },
    [](maverick_regs &n, maverick_regs &m, ARMword amount) {
      mv_set_joined(m, mv_shift64(mv_joined(n), amount));
    },
};

unsigned mv_move_out(const mv_out_row (&rows)[8], const char *operation, unsigned type,
                     ARMword instr, ARMword *value) {
  if (type != CP_FIRST)
    return CP_DONE;
  mv_out_row row = rows[mv_op2(instr)];
  if (!row)
    mv_unknown(operation, instr);
  *value = row(DSPregs[mv_crn(instr)], DSPregs[mv_crm(instr)]);
  return CP_DONE;
}

unsigned mv_move_in(const mv_in_row (&rows)[8], const char *operation, unsigned type,
                    ARMword instr, ARMword value) {
  if (type != CP_FIRST)
    return CP_DONE;
  mv_in_row row = rows[mv_op2(instr)];
  if (!row)
    mv_unknown(operation, instr);
  row(DSPregs[mv_crn(instr)], DSPregs[mv_crm(instr)], value);
  return CP_DONE;
}

// ------------------------------------------------------ data operations
// One row of a CDP table: computes CRd from CRn, CRm (copies, so that CRd
// may be either) and the instruction, whose fields some rows use.

using mv_row = void (*)(maverick_regs &d, maverick_regs n, maverick_regs m, ARMword instr);

// Coprocessor 4 by opcode and op2; null rows are unknown opcodes.
constexpr mv_row cdp4_rows[4][8] = {
    {
        // copy single, bit for bit
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) { d.upper = n.upper; },
        // copy double, bit for bit
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) { d = n; },
        // double to single
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_single(d, static_cast<float>(mv_double(n)));
        },
        // single to double
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_double(d, static_cast<double>(mv_single(n)));
        },
        // int32 to single
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_single(d, static_cast<float>(mv_int32(n)));
        },
        // int32 to double
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_double(d, static_cast<double>(mv_int32(n)));
        },
        // int64 to single
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_single(d, static_cast<float>(mv_int64(n)));
        },
        // int64 to double
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_double(d, static_cast<double>(mv_int64(n)));
        },
    },
    {
        // multiply singles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_single(d, mv_single(n) * mv_single(m));
        },
        // multiply doubles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_double(d, mv_double(n) * mv_double(m));
        },
    },
    {},
    {
        // absolute single
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_single(d, mv_absolute(mv_single(n)));
        },
        // absolute double
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_double(d, mv_absolute(mv_double(n)));
        },
        // negate single: the sign bit alone
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_upper(d, mv_upper(n) ^ 0x80000000u);
        },
        // negate double
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_double(d, -mv_double(n));
        },
        // add singles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_single(d, mv_single(n) + mv_single(m));
        },
        // add doubles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_double(d, mv_double(n) + mv_double(m));
        },
        // subtract singles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_single(d, mv_single(n) - mv_single(m));
        },
        // subtract doubles
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_double(d, mv_double(n) - mv_double(m));
        },
    },
};

// The shift rows of coprocessor 5, whose op2 is part of the amount.
void mv_shift32_row(maverick_regs &d, maverick_regs n, maverick_regs, ARMword instr) {
  mv_set_lower(d, mv_shift32(mv_lower(n), mv_cdp_shift(instr)));
}
void mv_shift64_row(maverick_regs &d, maverick_regs n, maverick_regs, ARMword instr) {
  mv_set_joined(d, mv_shift64(mv_joined(n), mv_cdp_shift(instr)));
}

// Conversions to an integer, each with two encodings.
void mv_single_to_int32_row(maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
  mv_set_lower(d, mv_truncate(mv_single(n)));
}
void mv_double_to_int32_row(maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
  mv_set_lower(d, mv_truncate(mv_double(n)));
}

// Coprocessor 5 by opcode and op2: integers wrap, and the absolute value and
// negation of the most negative number give that number.
constexpr mv_row cdp5_rows[4][8] = {
    {mv_shift32_row, mv_shift32_row, mv_shift32_row, mv_shift32_row, mv_shift32_row,
     mv_shift32_row, mv_shift32_row, mv_shift32_row},
    {
        // multiply int32, low word
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_lower(d, mv_lower(n) * mv_lower(m));
        },
        // multiply int64, low 64 bits
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_joined(d, mv_joined(n) * mv_joined(m));
        },
        // multiply and accumulate
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_lower(d, mv_lower(n) * mv_lower(m) + mv_lower(d));
        },
        // multiply and subtract from the accumulator
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_lower(d, mv_lower(d) - mv_lower(n) * mv_lower(m));
        },
        mv_single_to_int32_row,
        mv_double_to_int32_row,
        mv_single_to_int32_row,
        mv_double_to_int32_row,
    },
    {mv_shift64_row, mv_shift64_row, mv_shift64_row, mv_shift64_row, mv_shift64_row,
     mv_shift64_row, mv_shift64_row, mv_shift64_row},
    {
        // absolute int32
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          ARMword v = mv_lower(n);
          mv_set_lower(d, mv_int32(n) < 0 ? 0u - v : v);
        },
        // absolute int64
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          ARMdword v = mv_joined(n);
          mv_set_joined(d, mv_int64(n) < 0 ? 0u - v : v);
        },
        // negate int32
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_lower(d, 0u - mv_lower(n));
        },
        // negate int64
        [](maverick_regs &d, maverick_regs n, maverick_regs, ARMword) {
          mv_set_joined(d, 0u - mv_joined(n));
        },
        // add int32
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_lower(d, mv_lower(n) + mv_lower(m));
        },
        // add int64
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_joined(d, mv_joined(n) + mv_joined(m));
        },
        // subtract int32
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_lower(d, mv_lower(n) - mv_lower(m));
        },
        // subtract int64
        [](maverick_regs &d, maverick_regs n, maverick_regs m, ARMword) {
          mv_set_joined(d, mv_joined(n) - mv_joined(m));
        },
    },
};

unsigned mv_data_operation(const mv_row (&rows)[4][8], const char *operation, unsigned type,
                           ARMword instr) {
  if (type != CP_FIRST)
    return CP_DONE;
  mv_row row = rows[mv_opcode(instr)][mv_op2(instr)];
  if (!row)
    mv_unknown(operation, instr);
  row(DSPregs[mv_crd(instr)], DSPregs[mv_crn(instr)], DSPregs[mv_crm(instr)], instr);
  return CP_DONE;
}

// ------------------------------------------------------ the accumulators

constexpr const char *mrc6_names[8] = {"cfmval32", "cfmvam32", "cfmvah32",
                                       "cfmva32",  "cfmva64",  "cfmvsc32"};
constexpr const char *mcr6_names[8] = {"cfmv32al", "cfmv32am", "cfmv32ah",
                                       "cfmv32a",  "cfmv64a",  "cfmv32sc"};
constexpr const char *cdp6_names[4] = {"cfmadd32", "cfmsub32", "cfmadda32", "cfmsuba32"};

[[noreturn]] void mv_accumulator_move(const char *const (&names)[8], const char *operation,
                                      ARMword instr) {
  const char *name = names[mv_op2(instr)];
  if (!name)
    mv_unknown(operation, instr);
  cirrus_not_implemented(name);
}

}  // namespace

unsigned DSPLDC4(Vems_State *state, unsigned type, ARMword instr, ARMword data) {
  return mv_load(state, type, instr, data, counters.ldc4, false);
}

unsigned DSPSTC4(Vems_State *state, unsigned type, ARMword instr, ARMword *data) {
  return mv_store(state, type, instr, data, counters.stc4, false);
}

unsigned DSPLDC5(Vems_State *state, unsigned type, ARMword instr, ARMword data) {
  return mv_load(state, type, instr, data, counters.ldc5, true);
}

unsigned DSPSTC5(Vems_State *state, unsigned type, ARMword instr, ARMword *data) {
  return mv_store(state, type, instr, data, counters.stc5, true);
}

unsigned DSPMRC4(Vems_State *, unsigned type, ARMword instr, ARMword *value) {
  return mv_move_out(mrc4_rows, "DSPMRC4", type, instr, value);
}

unsigned DSPMCR4(Vems_State *, unsigned type, ARMword instr, ARMword value) {
  return mv_move_in(mcr4_rows, "DSPMCR4", type, instr, value);
}

unsigned DSPMRC5(Vems_State *, unsigned type, ARMword instr, ARMword *value) {
  return mv_move_out(mrc5_rows, "DSPMRC5", type, instr, value);
}

unsigned DSPMCR5(Vems_State *, unsigned type, ARMword instr, ARMword value) {
  return mv_move_in(mcr5_rows, "DSPMCR5", type, instr, value);
}

unsigned DSPCDP4(Vems_State *, unsigned type, ARMword instr) {
  return mv_data_operation(cdp4_rows, "DSPCDP4", type, instr);
}

unsigned DSPCDP5(Vems_State *, unsigned type, ARMword instr) {
  return mv_data_operation(cdp5_rows, "DSPCDP5", type, instr);
}

unsigned DSPMRC6(Vems_State *, unsigned, ARMword instr, ARMword *) {
  mv_accumulator_move(mrc6_names, "DSPMRC6", instr);
}

unsigned DSPMCR6(Vems_State *, unsigned, ARMword instr, ARMword) {
  mv_accumulator_move(mcr6_names, "DSPMCR6", instr);
}

unsigned DSPCDP6(Vems_State *, unsigned, ARMword instr) {
  cirrus_not_implemented(cdp6_names[mv_opcode(instr)]);
}

}  // namespace armsim
