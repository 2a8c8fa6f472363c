// C++ symbol demangling: the style-choosing entry, the V3 ABI demangler with
// its component tree and printer, and the options word they share.
#pragma once

#include <cstddef>

namespace kest {

// Bits of the options word.
inline constexpr int DEMANGLE_NO_OPTS = 0;
inline constexpr int DEMANGLE_PARAMS = 0x1;      // parameter lists; V3: the whole name must be read
inline constexpr int DEMANGLE_ANSI = 0x2;        // qualifiers and ANSI operator spellings
inline constexpr int DEMANGLE_JAVA = 0x4;        // Java conventions
inline constexpr int DEMANGLE_VERBOSE = 0x8;     // standard substitutions in full
inline constexpr int DEMANGLE_TYPES = 0x10;      // V3: a bare type is accepted too
inline constexpr int DEMANGLE_RET_POSTFIX = 0x20; // return type after the parameter list
inline constexpr int DEMANGLE_STYLE_MASK = 0xff04;

// The style of a request; the values are also the style bits of the options.
enum demangling_styles {
  no_demangling = -1,
  unknown_demangling = 0,
  auto_demangling = 0x100,
  zyx_demangling = 0x200,
  lucid_demangling = 0x400,
  arm_demangling = 0x800,
  hp_demangling = 0x1000,
  edg_demangling = 0x2000,
  zyx_v3_demangling = 0x4000,
  java_demangling = 0x4,
  pelka_demangling = 0x8000,
};

struct demangler_engine {
  const char *demangling_style_name;
  demangling_styles demangling_style;
  const char *demangling_style_doc;
};

// Ends with a row whose name is null.
extern const demangler_engine libkest_demanglers[];
extern demangling_styles current_demangling_style;
// The joints the older style accepts inside its special names.
extern char cplus_markers[];

// A heap string the caller frees, or null when the name is not a mangled
// name of the chosen style.
char *cplus_demangle(const char *mangled, int options);
demangling_styles cplus_demangle_set_style(demangling_styles style);
demangling_styles cplus_demangle_name_to_style(const char *name);
void set_cplus_marker_for_demangling(int ch);
// An operator name of the older styles ("__ls", "op$ls", "__opi", ...) as
// "operator" and its text in result (which must be large enough): 1, or 0
// when the name is not an operator's.
int cplus_demangle_opname(const char *opname, char *result, int options);
// The older styles' code of an operator text, ANSI or not as the options
// say; null when there is none.
const char *cplus_mangle_opname(const char *opname, int options);
// Grows *buffer (with xrealloc) to at least minimum elements, doubling first.
void grow_vect(char **buffer, std::size_t *size, std::size_t minimum, int element_size);

// Receives the text of a demangling in pieces (each NUL-terminated).
using demangle_callbackref = void (*)(const char *text, std::size_t length, void *opaque);

char *cplus_demangle_v3(const char *mangled, int options);
int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback, void *opaque);
char *java_demangle_v3(const char *mangled);
int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque);

enum zyx_v3_ctor_kinds {
  zyx_v3_complete_object_ctor = 1,
  zyx_v3_base_object_ctor,
  zyx_v3_complete_object_allocating_ctor,
};
enum zyx_v3_dtor_kinds {
  zyx_v3_deleting_dtor = 1,
  zyx_v3_complete_object_dtor,
  zyx_v3_base_object_dtor,
};
// The kind when the name names a constructor (destructor), else 0.
int is_zyx_v3_mangled_ctor(const char *name);
int is_zyx_v3_mangled_dtor(const char *name);

enum demangle_component_type {
  DEMANGLE_COMPONENT_NAME,
  DEMANGLE_COMPONENT_QUAL_NAME,
  DEMANGLE_COMPONENT_LOCAL_NAME,
  DEMANGLE_COMPONENT_TYPED_NAME,
  DEMANGLE_COMPONENT_TEMPLATE,
  DEMANGLE_COMPONENT_TEMPLATE_PARAM,
  DEMANGLE_COMPONENT_CTOR,
  DEMANGLE_COMPONENT_DTOR,
  DEMANGLE_COMPONENT_VTABLE,
  DEMANGLE_COMPONENT_VTT,
  DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE,
  DEMANGLE_COMPONENT_TYPEINFO,
  DEMANGLE_COMPONENT_TYPEINFO_NAME,
  DEMANGLE_COMPONENT_TYPEINFO_FN,
  DEMANGLE_COMPONENT_THUNK,
  DEMANGLE_COMPONENT_VIRTUAL_THUNK,
  DEMANGLE_COMPONENT_COVARIANT_THUNK,
  DEMANGLE_COMPONENT_JAVA_CLASS,
  DEMANGLE_COMPONENT_GUARD,
  DEMANGLE_COMPONENT_REFTEMP,
  DEMANGLE_COMPONENT_HIDDEN_ALIAS,
  DEMANGLE_COMPONENT_SUB_STD,
  DEMANGLE_COMPONENT_RESTRICT,
  DEMANGLE_COMPONENT_VOLATILE,
  DEMANGLE_COMPONENT_CONST,
  DEMANGLE_COMPONENT_RESTRICT_THIS,
  DEMANGLE_COMPONENT_VOLATILE_THIS,
  DEMANGLE_COMPONENT_CONST_THIS,
  DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL,
  DEMANGLE_COMPONENT_POINTER,
  DEMANGLE_COMPONENT_REFERENCE,
  DEMANGLE_COMPONENT_RVALUE_REFERENCE,
  DEMANGLE_COMPONENT_COMPLEX,
  DEMANGLE_COMPONENT_IMAGINARY,
  DEMANGLE_COMPONENT_BUILTIN_TYPE,
  DEMANGLE_COMPONENT_VENDOR_TYPE,
  DEMANGLE_COMPONENT_FUNCTION_TYPE,
  DEMANGLE_COMPONENT_ARRAY_TYPE,
  DEMANGLE_COMPONENT_PTRMEM_TYPE,
  DEMANGLE_COMPONENT_ARGLIST,
  DEMANGLE_COMPONENT_TEMPLATE_ARGLIST,
  DEMANGLE_COMPONENT_OPERATOR,
  DEMANGLE_COMPONENT_EXTENDED_OPERATOR,
  DEMANGLE_COMPONENT_CAST,
  DEMANGLE_COMPONENT_UNARY,
  DEMANGLE_COMPONENT_BINARY,
  DEMANGLE_COMPONENT_BINARY_ARGS,
  DEMANGLE_COMPONENT_TRINARY,
  DEMANGLE_COMPONENT_TRINARY_ARG1,
  DEMANGLE_COMPONENT_TRINARY_ARG2,
  DEMANGLE_COMPONENT_LITERAL,
  DEMANGLE_COMPONENT_LITERAL_NEG,
  DEMANGLE_COMPONENT_JAVA_RESOURCE,
  DEMANGLE_COMPONENT_COMPOUND_NAME,
  DEMANGLE_COMPONENT_CHARACTER,
};

struct demangle_operator_info;
struct demangle_builtin_type_info;

// One node of the tree a V3 parse builds.  Most kinds use s_binary.
struct demangle_component {
  demangle_component_type type;
  union {
    struct {
      const char *s; // a stretch of the mangled text, not NUL-terminated
      int len;
    } s_name;
    struct {
      const demangle_operator_info *op;
    } s_operator;
    struct {
      int args;
      demangle_component *name;
    } s_extended_operator;
    struct {
      zyx_v3_ctor_kinds kind;
      demangle_component *name;
    } s_ctor;
    struct {
      zyx_v3_dtor_kinds kind;
      demangle_component *name;
    } s_dtor;
    struct {
      const demangle_builtin_type_info *type;
    } s_builtin;
    struct {
      const char *string;
      int len;
    } s_string;
    struct {
      long number;
    } s_number;
    struct {
      int character;
    } s_character;
    struct {
      demangle_component *left;
      demangle_component *right;
    } s_binary;
  } u;
};

// Each answers 1, or 0 when an operand is missing or out of range.
int cplus_demangle_fill_name(demangle_component *p, const char *s, int len);
int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name);
int cplus_demangle_fill_ctor(demangle_component *p, zyx_v3_ctor_kinds kind, demangle_component *name);
int cplus_demangle_fill_dtor(demangle_component *p, zyx_v3_dtor_kinds kind, demangle_component *name);

// The tree as text: a heap string (null on failure; *allocated is the bytes
// allocated, 1 after an allocation failure, 0 after a printing failure).
char *cplus_demangle_print(int options, const demangle_component *tree, int estimate, std::size_t *allocated);
// 1 when printed, 0 on failure (text may have been delivered by then).
int cplus_demangle_print_callback(int options, const demangle_component *tree, demangle_callbackref callback,
                                  void *opaque);

} // namespace kest
