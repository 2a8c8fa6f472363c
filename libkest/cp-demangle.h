// The V3 demangler's parse state and tables, shared by its parser and
// printer and open to callers that drive a parse themselves.
#pragma once

#include "demangle.h"

namespace kest {

struct demangle_operator_info {
  const char *code; // two characters
  const char *name;
  int len;
  int args;
};

enum d_builtin_type_print {
  D_PRINT_DEFAULT,
  D_PRINT_INT,
  D_PRINT_UNSIGNED,
  D_PRINT_LONG,
  D_PRINT_UNSIGNED_LONG,
  D_PRINT_LONG_LONG,
  D_PRINT_UNSIGNED_LONG_LONG,
  D_PRINT_BOOL,
  D_PRINT_FLOAT,
  D_PRINT_VOID,
};

struct demangle_builtin_type_info {
  const char *name;
  int len;
  const char *java_name;
  int java_len;
  d_builtin_type_print print;
};

// Sorted by code; ends with a row whose code is null.
extern const demangle_operator_info cplus_demangle_operators[];
inline constexpr int D_BUILTIN_TYPE_COUNT = 26;
// Indexed by the code letter minus 'a'.
extern const demangle_builtin_type_info cplus_demangle_builtin_types[D_BUILTIN_TYPE_COUNT];

// Past this many nested calls a parse or a print fails.
inline constexpr int D_RECURSION_LIMIT = 512;

struct d_info {
  const char *s;    // the name
  const char *send; // its end
  int options;
  const char *n; // the cursor
  demangle_component *comps;
  int next_comp;
  int num_comps;
  demangle_component **subs;
  int next_sub;
  int num_subs;
  int did_subs;
  demangle_component *last_name;
  int expansion;
  int recursion;
};

// The two arrays are the caller's: num_comps (2 x len) and num_subs (len) entries.
void cplus_demangle_init_info(const char *mangled, int options, std::size_t len, d_info *di);
// "_Z" and an encoding.
demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level);
demangle_component *cplus_demangle_type(d_info *di);

} // namespace kest
