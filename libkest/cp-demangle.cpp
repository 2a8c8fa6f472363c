// The V3 ABI demangler: a recursive-descent parser that builds a tree of
// components in a caller-sized array, and a printer that walks the tree,
// wrapping pointer, reference, array and function declarators around the
// name.  The parse allocates nothing; the printer hands its text to a
// callback in pieces of at most 255 characters.
#include "cp-demangle.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kest {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

// ---------------------------------------------------------------- tables

const demangle_operator_info cplus_demangle_operators[] = {
    {"aN", "&=", 2, 2},      {"aS", "=", 1, 2},      {"aa", "&&", 2, 2},      {"ad", "&", 1, 1},
    {"an", "&", 1, 2},       {"cl", "()", 2, 0},     {"cm", ",", 1, 2},       {"co", "~", 1, 1},
    {"dV", "/=", 2, 2},      {"da", "delete[]", 8, 1}, {"de", "*", 1, 1},     {"dl", "delete", 6, 1},
    {"dv", "/", 1, 2},       {"eO", "^=", 2, 2},     {"eo", "^", 1, 2},       {"eq", "==", 2, 2},
    {"ge", ">=", 2, 2},      {"gt", ">", 1, 2},      {"ix", "[]", 2, 2},      {"lS", "<<=", 3, 2},
    {"le", "<=", 2, 2},      {"ls", "<<", 2, 2},     {"lt", "<", 1, 2},       {"mI", "-=", 2, 2},
    {"mL", "*=", 2, 2},      {"mi", "-", 1, 2},      {"ml", "*", 1, 2},       {"mm", "--", 2, 1},
    {"na", "new[]", 5, 1},   {"ne", "!=", 2, 2},     {"ng", "-", 1, 1},       {"nt", "!", 1, 1},
    {"nw", "new", 3, 1},     {"oR", "|=", 2, 2},     {"oo", "||", 2, 2},      {"or", "|", 1, 2},
    {"pL", "+=", 2, 2},      {"pl", "+", 1, 2},      {"pm", "->*", 3, 2},     {"pp", "++", 2, 1},
    {"ps", "+", 1, 1},       {"pt", "->", 2, 2},     {"qu", "?", 1, 3},       {"rM", "%=", 2, 2},
    {"rS", ">>=", 3, 2},     {"rm", "%", 1, 2},      {"rs", ">>", 2, 2},      {"st", "sizeof ", 7, 1},
    {"sz", "sizeof ", 7, 1}, {nullptr, nullptr, 0, 0},
};

namespace {

// The last row is the all-null end mark and is left out, so d_find_operator searches 49 rows. The
// assertion stops the build when a row is added or lost without this number being changed.
constexpr int operator_count = sizeof cplus_demangle_operators / sizeof cplus_demangle_operators[0] - 1;
static_assert(operator_count == 49, "49 operators");

// sizeof minus 1 gives the length at compile time, so the names must be string literals; a char
// pointer would yield the size of the pointer.
#define D_BUILTIN(name, java, print) {name, sizeof name - 1, java, sizeof java - 1, print}
#define D_NO_BUILTIN {nullptr, 0, nullptr, 0, D_PRINT_DEFAULT}

} // namespace

// Indexed by the type letter minus 'a': 'i' gives 8, the row of int, so the rows must stay in
// letter order. The blank rows stand for k, p, q, r and u, which d_type does not look up here, so
// their null names are not printed. The second name is used under DEMANGLE_JAVA, and the last
// column steers d_print_literal.
const demangle_builtin_type_info cplus_demangle_builtin_types[D_BUILTIN_TYPE_COUNT] = {
    D_BUILTIN("signed char", "signed char", D_PRINT_DEFAULT),
    D_BUILTIN("bool", "boolean", D_PRINT_BOOL),
    D_BUILTIN("char", "byte", D_PRINT_DEFAULT),
    D_BUILTIN("double", "double", D_PRINT_FLOAT),
    D_BUILTIN("long double", "long double", D_PRINT_FLOAT),
    D_BUILTIN("float", "float", D_PRINT_FLOAT),
    D_BUILTIN("__float128", "__float128", D_PRINT_FLOAT),
    D_BUILTIN("unsigned char", "unsigned char", D_PRINT_DEFAULT),
    D_BUILTIN("int", "int", D_PRINT_INT),
    D_BUILTIN("unsigned int", "unsigned", D_PRINT_UNSIGNED),
    D_NO_BUILTIN,
    D_BUILTIN("long", "long", D_PRINT_LONG),
    D_BUILTIN("unsigned long", "unsigned long", D_PRINT_UNSIGNED_LONG),
    D_BUILTIN("__int128", "__int128", D_PRINT_DEFAULT),
    D_BUILTIN("unsigned __int128", "unsigned __int128", D_PRINT_DEFAULT),
    D_NO_BUILTIN,
    D_NO_BUILTIN,
    D_NO_BUILTIN,
    D_BUILTIN("short", "short", D_PRINT_DEFAULT),
    D_BUILTIN("unsigned short", "unsigned short", D_PRINT_DEFAULT),
    D_NO_BUILTIN,
    D_BUILTIN("void", "void", D_PRINT_VOID),
    D_BUILTIN("wchar_t", "char", D_PRINT_DEFAULT),
    D_BUILTIN("long long", "long", D_PRINT_LONG_LONG),
    D_BUILTIN("unsigned long long", "unsigned long long", D_PRINT_UNSIGNED_LONG_LONG),
    D_BUILTIN("...", "...", D_PRINT_DEFAULT),
};

namespace {

#undef D_BUILTIN
#undef D_NO_BUILTIN

// One abbreviation, 'S' followed by code. simple_expansion is the everyday spelling;
// d_substitution picks full_expansion when asked to be verbose or when a constructor or destructor
// name follows. set_last_name is the bare class name such a constructor repeats, or null when the
// entry is no class.
struct d_standard_sub_info {
  char code;
  const char *simple_expansion;
  int simple_len;
  const char *full_expansion;
  int full_len;
  const char *set_last_name;
  int set_last_name_len;
};

// The argument last is measured with sizeof too, so it must be a literal. The row for 't' has none
// and is therefore written out by hand.
#define D_SUB(code, simple, full, last) {code, simple, sizeof simple - 1, full, sizeof full - 1, last, sizeof last - 1}

constexpr d_standard_sub_info standard_subs[] = {
    {'t', "std", 3, "std", 3, nullptr, 0},
    D_SUB('a', "std::allocator", "std::allocator", "allocator"),
    D_SUB('b', "std::basic_string", "std::basic_string", "basic_string"),
    D_SUB('s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
          "basic_string"),
    D_SUB('i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"),
    D_SUB('o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"),
    D_SUB('d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"),
};

#undef D_SUB

// ---------------------------------------------------------------- component makers

inline demangle_component *d_left(const demangle_component *dc) { return dc->u.s_binary.left; }
inline demangle_component *d_right(const demangle_component *dc) { return dc->u.s_binary.right; }

// The _THIS kinds qualify a member function and print after its parameter list, while the plain
// kinds below qualify a type and print right after it.
inline bool is_this_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_RESTRICT_THIS || dc->type == DEMANGLE_COMPONENT_VOLATILE_THIS ||
         dc->type == DEMANGLE_COMPONENT_CONST_THIS;
}

inline bool is_plain_qualifier(const demangle_component *dc) {
  return dc->type == DEMANGLE_COMPONENT_RESTRICT || dc->type == DEMANGLE_COMPONENT_VOLATILE ||
         dc->type == DEMANGLE_COMPONENT_CONST;
}

// Hands out the next array element; nothing is given back, even when a later step fails. Once
// num_comps are taken it returns null, which the makers pass on, so running out ends the parse
// instead of writing past the array.
demangle_component *d_make_empty(d_info *di) {
  if (di->next_comp >= di->num_comps)
    return nullptr;
  return &di->comps[di->next_comp++];
}

// What a pair kind needs: both operands, a right, or a left (or neither).
enum class operands { not_pair, both, right, left, any };

// Kinds not listed fall to the default and need a left operand: pointers, casts, special names and
// the two argument lists, whose null right ends the list. A new kind with other needs must be
// listed, or d_make_comp will refuse or admit the wrong shapes.
operands pair_operands(demangle_component_type type) {
  switch (type) {
  case DEMANGLE_COMPONENT_NAME:
  case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
  case DEMANGLE_COMPONENT_CTOR:
  case DEMANGLE_COMPONENT_DTOR:
  case DEMANGLE_COMPONENT_SUB_STD:
  case DEMANGLE_COMPONENT_BUILTIN_TYPE:
  case DEMANGLE_COMPONENT_OPERATOR:
  case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
  case DEMANGLE_COMPONENT_CHARACTER:
    return operands::not_pair;
  case DEMANGLE_COMPONENT_QUAL_NAME:
  case DEMANGLE_COMPONENT_LOCAL_NAME:
  case DEMANGLE_COMPONENT_TYPED_NAME:
  case DEMANGLE_COMPONENT_TEMPLATE:
  case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
  case DEMANGLE_COMPONENT_UNARY:
  case DEMANGLE_COMPONENT_BINARY:
  case DEMANGLE_COMPONENT_BINARY_ARGS:
  case DEMANGLE_COMPONENT_TRINARY:
  case DEMANGLE_COMPONENT_TRINARY_ARG1:
  case DEMANGLE_COMPONENT_TRINARY_ARG2:
  case DEMANGLE_COMPONENT_LITERAL:
  case DEMANGLE_COMPONENT_LITERAL_NEG:
  case DEMANGLE_COMPONENT_COMPOUND_NAME:
    return operands::both;
  case DEMANGLE_COMPONENT_ARRAY_TYPE:
    return operands::right;
  // A qualifier may be made without an operand because d_cv_qualifiers creates it before the
  // qualified thing has been read and fills in left afterwards. A function type may lack a return
  // type, parameters or both.
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_CONST:
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
  case DEMANGLE_COMPONENT_CONST_THIS:
  case DEMANGLE_COMPONENT_FUNCTION_TYPE:
    return operands::any;
  default:
    return operands::left;
  }
}

// Operands are checked before an element is taken, and a missing one gives null. Callers can
// therefore pass the result of another parsing call straight in, and a failure deep down travels
// up to the root without a test at each step.
demangle_component *d_make_comp(d_info *di, demangle_component_type type, demangle_component *left,
                                demangle_component *right) {
  switch (pair_operands(type)) {
  case operands::not_pair:
    return nullptr;
  case operands::both:
    if (left == nullptr || right == nullptr)
      return nullptr;
    break;
  case operands::right:
    if (right == nullptr)
      return nullptr;
    break;
  case operands::left:
    if (left == nullptr)
      return nullptr;
    break;
  case operands::any:
    break;
  }
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_binary.left = left;
    p->u.s_binary.right = right;
  }
  return p;
}

demangle_component *d_make_name(d_info *di, const char *s, int len) {
  demangle_component *p = d_make_empty(di);
  // The fill function also refuses a null p, so an exhausted array and an empty name both come out
  // as null. The text is not copied: s must outlive the tree.
  if (!cplus_demangle_fill_name(p, s, len))
    return nullptr;
  return p;
}

demangle_component *d_make_builtin_type(d_info *di, const demangle_builtin_type_info *type) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_BUILTIN_TYPE;
    p->u.s_builtin.type = type;
  }
  return p;
}

demangle_component *d_make_operator(d_info *di, const demangle_operator_info *op) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_OPERATOR;
    p->u.s_operator.op = op;
  }
  return p;
}

demangle_component *d_make_extended_operator(d_info *di, int args, demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_extended_operator(p, args, name))
    return nullptr;
  return p;
}

demangle_component *d_make_ctor(d_info *di, zyx_v3_ctor_kinds kind, demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_ctor(p, kind, name))
    return nullptr;
  return p;
}

demangle_component *d_make_dtor(d_info *di, zyx_v3_dtor_kinds kind, demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_dtor(p, kind, name))
    return nullptr;
  return p;
}

demangle_component *d_make_template_param(d_info *di, long number) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_TEMPLATE_PARAM;
    p->u.s_number.number = number;
  }
  return p;
}

demangle_component *d_make_sub(d_info *di, const char *name, int len) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_SUB_STD;
    p->u.s_string.string = name;
    p->u.s_string.len = len;
  }
  return p;
}

demangle_component *d_make_character(d_info *di, int c) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_CHARACTER;
    p->u.s_character.character = c;
  }
  return p;
}

// ---------------------------------------------------------------- parser

inline char d_peek_char(const d_info *di) { return *di->n; }
// Looks at n[1] only when n[0] is not the terminator, so reading stays within the string.
inline char d_peek_next_char(const d_info *di) { return di->n[0] == '\0' ? '\0' : di->n[1]; }
inline void d_advance(d_info *di, int count) { di->n += count; }
inline bool d_check_char(d_info *di, char c) {
  if (*di->n != c)
    return false;
  ++di->n;
  return true;
}
// At the end it keeps returning NUL without moving, so a name that is cut short fails on an
// unmatched letter rather than running on.
inline char d_next_char(d_info *di) { return *di->n == '\0' ? '\0' : *di->n++; }
inline long d_chars_left(const d_info *di) { return di->send - di->n; }

// Counts one level of nesting of the parser's recursive productions.
class d_nesting {
public:
  // The count rises even for a level that is then refused, and the destructor takes it back on
  // each return path, so the two stay balanced. A function that opens a d_nesting must test
  // too_deep before it recurses; otherwise a long run of 'P' could exhaust the stack.
  explicit d_nesting(d_info *di) : di_(di) { ++di_->recursion; }
  ~d_nesting() { --di_->recursion; }
  d_nesting(const d_nesting &) = delete;
  d_nesting &operator=(const d_nesting &) = delete;
  bool too_deep() const { return di_->recursion > D_RECURSION_LIMIT; }

private:
  d_info *di_;
};

demangle_component *d_encoding(d_info *di, int top_level);
demangle_component *d_name(d_info *di);
demangle_component *d_unqualified_name(d_info *di);
demangle_component *d_template_args(d_info *di);
demangle_component *d_expression(d_info *di);
demangle_component *d_expr_primary(d_info *di);

// An optional 'n' and decimal digits; false on overflow.
bool d_number(d_info *di, long *value) {
  bool negative = d_check_char(di, 'n');
  long ret = 0;
  while (is_digit(d_peek_char(di))) {
    int digit = d_peek_char(di) - '0';
    // Tested before multiplying: ret * 10 + digit stays within LONG_MAX exactly when ret is at
    // most (LONG_MAX - digit) / 10. Text without digits gives 0 and still succeeds, so callers
    // that need a real number test the value.
    if (ret > (LONG_MAX - digit) / 10)
      return false;
    ret = ret * 10 + digit;
    d_advance(di, 1);
  }
  *value = negative ? -ret : ret;
  return true;
}

// Entries are numbered in the order they are added, and later references count on that order. A
// null dc fails, so callers can pass an unchecked result. A full array also fails, which ends the
// parse.
bool d_add_substitution(d_info *di, demangle_component *dc) {
  if (dc == nullptr || di->next_sub >= di->num_subs)
    return false;
  di->subs[di->next_sub++] = dc;
  return true;
}

demangle_component *d_identifier(d_info *di, long len) {
  const char *name = di->n;
  // The length is compared with what is left before a byte is read or skipped: a stated length of
  // 9 with 5 characters left fails here.
  if (d_chars_left(di) < len)
    return nullptr;
  d_advance(di, static_cast<int>(len));
  if ((di->options & DEMANGLE_JAVA) != 0 && d_peek_char(di) == '$')
    d_advance(di, 1);
  // The name the compilers give an anonymous namespace.
  if (len >= 10 && std::memcmp(name, "_GLOBAL_", 8) == 0 && (name[8] == '.' || name[8] == '_' || name[8] == '$') &&
      name[9] == 'N') {
    // "12_GLOBAL__N_1" has length 12, '_' at index 8 and 'N' at index 9, so it takes this path.
    // The length test of 10 keeps the look at name[9] inside the identifier.
    static constexpr char anonymous[] = "(anonymous namespace)";
    return d_make_name(di, anonymous, sizeof anonymous - 1);
  }
  return d_make_name(di, name, static_cast<int>(len));
}

demangle_component *d_source_name(d_info *di) {
  long len;
  if (!d_number(di, &len) || len <= 0)
    return nullptr;
  demangle_component *ret = d_identifier(di, len);
  // Remembers the latest name read, which a following "C1" or "D1" repeats as the name of the
  // class.
  di->last_name = ret;
  return ret;
}

// A binary search, so the table must stay sorted by code, upper-case before lower-case letters as
// in ASCII. For "pl" the first probe is row 24, "mL", which is smaller; low becomes 25 and the
// next probe, 25 + 24 / 2 = 37, hits.
const demangle_operator_info *d_find_operator(char c1, char c2) {
  int low = 0;
  int high = operator_count;
  while (low < high) {
    int i = low + (high - low) / 2;
    const demangle_operator_info *p = &cplus_demangle_operators[i];
    if (c1 == p->code[0] && c2 == p->code[1])
      return p;
    if (c1 < p->code[0] || (c1 == p->code[0] && c2 < p->code[1]))
      high = i;
    else
      low = i + 1;
  }
  return nullptr;
}

// Two forms are handled ahead of the table, which has no row for them: 'v' and a digit is a vendor
// operator whose digit gives the operand count, and "cv" is a conversion whose target type
// follows. An unknown code gives null.
demangle_component *d_operator_name(d_info *di) {
  char c1 = d_next_char(di);
  char c2 = d_next_char(di);
  if (c1 == 'v' && is_digit(c2))
    return d_make_extended_operator(di, c2 - '0', d_source_name(di));
  if (c1 == 'c' && c2 == 'v')
    return d_make_comp(di, DEMANGLE_COMPONENT_CAST, cplus_demangle_type(di), nullptr);
  const demangle_operator_info *op = d_find_operator(c1, c2);
  return op == nullptr ? nullptr : d_make_operator(di, op);
}

// The constructor digit is the kind itself, so "C1" gives 1. Destructors add 1, so "D0" is 1 and
// "D2" is 3, and 0 stays free to mean "none". An earlier name must have set last_name; while it is
// null the fill function refuses and the parse fails.
demangle_component *d_ctor_dtor_name(d_info *di) {
  if (d_peek_char(di) == 'C') {
    char kind = d_peek_next_char(di);
    if (kind < '1' || kind > '3')
      return nullptr;
    d_advance(di, 2);
    return d_make_ctor(di, static_cast<zyx_v3_ctor_kinds>(kind - '0'), di->last_name);
  }
  if (d_peek_char(di) == 'D') {
    char kind = d_peek_next_char(di);
    if (kind < '0' || kind > '2')
      return nullptr;
    d_advance(di, 2);
    return d_make_dtor(di, static_cast<zyx_v3_dtor_kinds>(kind - '0' + 1), di->last_name);
  }
  return nullptr;
}

// The discriminator is optional, and its absence counts as success. A lone '_' is accepted as
// number 0. The value is dropped, so two local entities that differ only here print alike.
bool d_discriminator(d_info *di) {
  if (!d_check_char(di, '_'))
    return true;
  long number;
  return d_number(di, &number) && number >= 0;
}

demangle_component *d_unqualified_name(d_info *di) {
  char peek = d_peek_char(di);
  if (is_digit(peek))
    return d_source_name(di);
  if (is_lower(peek))
    return d_operator_name(di);
  if (peek == 'C' || peek == 'D')
    return d_ctor_dtor_name(di);
  if (peek == 'L') {
    d_advance(di, 1);
    demangle_component *ret = d_source_name(di);
    if (ret == nullptr || !d_discriminator(di))
      return nullptr;
    return ret;
  }
  return nullptr;
}

// "S_" is entry 0, "S" base-36 "_" that number plus 1; "S" and a lower-case
// letter a standard substitution.
demangle_component *d_substitution(d_info *di, int prefix) {
  if (!d_check_char(di, 'S'))
    return nullptr;
  char c = d_next_char(di);
  if (c == '_' || is_digit(c) || is_upper(c)) {
    // Base-36 digits with upper-case letters: "S0_" is 0 + 1 = entry 1, "SA_" is 10 + 1 = 11 and
    // "S10_" is 36 + 1 = 37. Testing id against num_subs in each round keeps it from growing with
    // the length of the text.
    long id = 0;
    if (c != '_') {
      do {
        int digit;
        if (is_digit(c))
          digit = c - '0';
        else if (is_upper(c))
          digit = c - 'A' + 10;
        else
          return nullptr;
        id = id * 36 + digit;
        if (id >= di->num_subs)
          return nullptr;
        c = d_next_char(di);
      } while (c != '_');
      ++id;
    }
    // The entry must have been added already, so a reference can only point back. The component is
    // not copied: several places in the tree then share it.
    if (id >= di->next_sub)
      return nullptr;
    ++di->did_subs;
    return di->subs[id];
  }
  bool verbose = (di->options & DEMANGLE_VERBOSE) != 0;
  if (!verbose && prefix) {
    char peek = d_peek_char(di);
    // A constructor's name has to match the class spelled before it. For _ZNSsC1Ev the full form
    // ends in std::basic_string<...>::basic_string(), where std::string would not fit.
    verbose = peek == 'C' || peek == 'D';
  }
  for (const d_standard_sub_info &p : standard_subs) {
    if (c != p.code)
      continue;
    // Supplies the class name for a constructor or destructor that follows directly, since no
    // d_source_name call has run for this class.
    if (p.set_last_name != nullptr)
      di->last_name = d_make_sub(di, p.set_last_name, p.set_last_name_len);
    if (verbose) {
      di->expansion += p.full_len;
      return d_make_sub(di, p.full_expansion, p.full_len);
    }
    di->expansion += p.simple_len;
    return d_make_sub(di, p.simple_expansion, p.simple_len);
  }
  return nullptr;
}

// "T_" is parameter 0 and "T0_" parameter 1, hence the added 1; LONG_MAX is refused so that the
// addition cannot overflow. Only the number is stored, and the argument is looked up when
// printing.
demangle_component *d_template_param(d_info *di) {
  if (!d_check_char(di, 'T'))
    return nullptr;
  long param = 0;
  if (!d_check_char(di, '_')) {
    if (!d_number(di, &param) || param < 0 || param == LONG_MAX || !d_check_char(di, '_'))
      return nullptr;
    ++param;
  }
  ++di->did_subs;
  return d_make_template_param(di, param);
}

// Qualifiers as long as they come, each around what follows; answers where
// the qualified thing goes.
demangle_component **d_cv_qualifiers(d_info *di, demangle_component **pret, int member_fn) {
  // For "VK" this leaves volatile around const and returns the address of the const's left link,
  // where the caller stores the qualified thing. Without qualifiers it returns pret itself. A null
  // result means the elements ran out, so callers must test it before storing through it.
  for (;;) {
    char peek = d_peek_char(di);
    demangle_component_type t;
    if (peek == 'r')
      t = member_fn ? DEMANGLE_COMPONENT_RESTRICT_THIS : DEMANGLE_COMPONENT_RESTRICT;
    else if (peek == 'V')
      t = member_fn ? DEMANGLE_COMPONENT_VOLATILE_THIS : DEMANGLE_COMPONENT_VOLATILE;
    else if (peek == 'K')
      t = member_fn ? DEMANGLE_COMPONENT_CONST_THIS : DEMANGLE_COMPONENT_CONST;
    else
      return pret;
    d_advance(di, 1);
    *pret = d_make_comp(di, t, nullptr, nullptr);
    if (*pret == nullptr)
      return nullptr;
    pret = &(*pret)->u.s_binary.left;
  }
}

// Builds leftwards: "1a1b1c" becomes ((a::b)::c), and an 'I' wraps what has been read so far as a
// template. The closing 'E' is left for d_nested_name to consume; an 'E' at the very start returns
// null.
demangle_component *d_prefix(d_info *di) {
  demangle_component *ret = nullptr;
  for (;;) {
    char peek = d_peek_char(di);
    demangle_component_type comb_type = DEMANGLE_COMPONENT_QUAL_NAME;
    demangle_component *dc;
    if (is_digit(peek) || is_lower(peek) || peek == 'C' || peek == 'D' || peek == 'L') {
      dc = d_unqualified_name(di);
    } else if (peek == 'S') {
      dc = d_substitution(di, 1);
    } else if (peek == 'I') {
      if (ret == nullptr)
        return nullptr;
      comb_type = DEMANGLE_COMPONENT_TEMPLATE;
      dc = d_template_args(di);
    } else if (peek == 'T') {
      dc = d_template_param(di);
    } else if (peek == 'E') {
      return ret;
    } else {
      return nullptr;
    }
    if (dc == nullptr)
      return nullptr;
    ret = ret == nullptr ? dc : d_make_comp(di, comb_type, ret, dc);
    // Inner prefixes become substitution entries: for "1a1b1cE" these are a and a::b. The whole
    // name is left out because d_type adds it when the name is a type, and a piece that came from
    // 'S' must not take a second number.
    if (peek != 'S' && d_peek_char(di) != 'E' && !d_add_substitution(di, ret))
      return nullptr;
  }
}

demangle_component *d_nested_name(d_info *di) {
  if (!d_check_char(di, 'N'))
    return nullptr;
  demangle_component *ret;
  // Qualifiers read here belong to a member function, as in _ZNK1A1fEv for A::f() const, and end
  // up as the outermost components around the name.
  demangle_component **pret = d_cv_qualifiers(di, &ret, 1);
  if (pret == nullptr)
    return nullptr;
  *pret = d_prefix(di);
  if (*pret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

demangle_component *d_local_name(d_info *di) {
  if (!d_check_char(di, 'Z'))
    return nullptr;
  // A null from d_encoding is not tested here; d_make_comp refuses a local name with either side
  // missing.
  demangle_component *function = d_encoding(di, 0);
  if (!d_check_char(di, 'E'))
    return nullptr;
  // After the 'E', an 's' stands for a string literal inside the function instead of a named
  // entity. Both forms may carry a discriminator.
  if (d_check_char(di, 's')) {
    if (!d_discriminator(di))
      return nullptr;
    static constexpr char literal[] = "string literal";
    return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function, d_make_name(di, literal, sizeof literal - 1));
  }
  demangle_component *name = d_name(di);
  if (!d_discriminator(di))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function, name);
}

demangle_component *d_template_name_args(d_info *di, demangle_component *name) {
  demangle_component *args = d_template_args(di);
  return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, name, args);
}

demangle_component *d_name(d_info *di) {
  d_nesting nesting(di);
  if (nesting.too_deep())
    return nullptr;
  switch (d_peek_char(di)) {
  case 'N':
    return d_nested_name(di);
  case 'Z':
    return d_local_name(di);
  case 'L':
    return d_unqualified_name(di);
  case 'S': {
    demangle_component *dc;
    // "St" is the std:: prefix of one unqualified name, so "St4pair" is std::pair. The other 'S'
    // forms are complete names from d_substitution.
    bool substituted = d_peek_next_char(di) != 't';
    if (substituted) {
      dc = d_substitution(di, 0);
    } else {
      d_advance(di, 2);
      demangle_component *std_name = d_make_name(di, "std", 3);
      demangle_component *name = d_unqualified_name(di);
      dc = d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, std_name, name);
      di->expansion += 3;
    }
    if (d_peek_char(di) != 'I')
      return dc;
    // The template's bare name is added before its arguments are read, so that it gets the lower
    // number. A name that came from a substitution is not added again.
    if (!substituted && !d_add_substitution(di, dc))
      return nullptr;
    return d_template_name_args(di, dc);
  }
  default: {
    demangle_component *dc = d_unqualified_name(di);
    if (d_peek_char(di) != 'I')
      return dc;
    // In _Z1fIiEvT_ the name f becomes entry 0 here. A plain function name without arguments takes
    // no entry.
    if (!d_add_substitution(di, dc))
      return nullptr;
    return d_template_name_args(di, dc);
  }
  }
}

// 'h' number '_', or 'v' number '_' number '_'; c 0 reads the letter.
bool d_call_offset(d_info *di, char c) {
  // Covariant thunks carry two offsets, each with its own letter, so they pass '\0'; the other
  // callers have consumed the letter already. Offsets are checked for form and then dropped, so
  // thunks that differ only in them print alike.
  if (c == '\0')
    c = d_next_char(di);
  long ignored;
  if (c == 'h') {
    if (!d_number(di, &ignored))
      return false;
  } else if (c == 'v') {
    if (!d_number(di, &ignored) || !d_check_char(di, '_') || !d_number(di, &ignored))
      return false;
  } else {
    return false;
  }
  return d_check_char(di, '_');
}

demangle_component *d_type_of(d_info *di, demangle_component_type type) {
  return d_make_comp(di, type, cplus_demangle_type(di), nullptr);
}

demangle_component *d_encoding_of(d_info *di, demangle_component_type type) {
  return d_make_comp(di, type, d_encoding(di, 0), nullptr);
}

// "Gr": a Java resource name, with "$$", "$S" and "$_" for '$', '/' and '.'.
demangle_component *d_java_resource(d_info *di) {
  // The count includes the '_' after it: "Gr5_a$Sb" has 4 characters of text and gives a/b. The
  // pieces form a left-leaning chain of COMPOUND_NAME, which prints them without a separator.
  // di->n moves only after the whole text has been accepted.
  long count;
  if (!d_number(di, &count) || count <= 1 || !d_check_char(di, '_'))
    return nullptr;
  long len = count - 1;
  if (d_chars_left(di) < len)
    return nullptr;
  const char *str = di->n;
  const char *end = str + len;
  demangle_component *p = nullptr;
  while (str < end) {
    demangle_component *next;
    if (*str == '$') {
      if (end - str < 2)
        return nullptr;
      char c = str[1] == '$' ? '$' : str[1] == 'S' ? '/' : str[1] == '_' ? '.' : '\0';
      if (c == '\0')
        return nullptr;
      next = d_make_character(di, c);
      str += 2;
    } else {
      const char *run = str;
      while (str < end && *str != '$')
        ++str;
      next = d_make_name(di, run, static_cast<int>(str - run));
    }
    if (next == nullptr)
      return nullptr;
    p = p == nullptr ? next : d_make_comp(di, DEMANGLE_COMPONENT_COMPOUND_NAME, p, next);
    if (p == nullptr)
      return nullptr;
  }
  d_advance(di, static_cast<int>(len));
  return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_RESOURCE, p, nullptr);
}

demangle_component *d_special_name(d_info *di) {
  di->expansion += 20;
  if (d_check_char(di, 'T')) {
    switch (d_next_char(di)) {
    case 'V':
      return d_type_of(di, DEMANGLE_COMPONENT_VTABLE);
    case 'T':
      return d_type_of(di, DEMANGLE_COMPONENT_VTT);
    case 'I':
      return d_type_of(di, DEMANGLE_COMPONENT_TYPEINFO);
    case 'S':
      return d_type_of(di, DEMANGLE_COMPONENT_TYPEINFO_NAME);
    case 'F':
      return d_type_of(di, DEMANGLE_COMPONENT_TYPEINFO_FN);
    case 'J':
      return d_type_of(di, DEMANGLE_COMPONENT_JAVA_CLASS);
    case 'h':
      return d_call_offset(di, 'h') ? d_encoding_of(di, DEMANGLE_COMPONENT_THUNK) : nullptr;
    case 'v':
      return d_call_offset(di, 'v') ? d_encoding_of(di, DEMANGLE_COMPONENT_VIRTUAL_THUNK) : nullptr;
    case 'c':
      if (!d_call_offset(di, '\0') || !d_call_offset(di, '\0'))
        return nullptr;
      return d_encoding_of(di, DEMANGLE_COMPONENT_COVARIANT_THUNK);
    case 'C': {
      // The derived class comes first in the mangled text but last in the output, "construction
      // vtable for base-in-derived", so the operands are swapped when the component is made.
      demangle_component *derived = cplus_demangle_type(di);
      long offset;
      if (!d_number(di, &offset) || offset < 0 || !d_check_char(di, '_'))
        return nullptr;
      demangle_component *base = cplus_demangle_type(di);
      return d_make_comp(di, DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE, base, derived);
    }
    default:
      return nullptr;
    }
  }
  if (d_check_char(di, 'G')) {
    switch (d_next_char(di)) {
    case 'V':
      return d_make_comp(di, DEMANGLE_COMPONENT_GUARD, d_name(di), nullptr);
    case 'R':
      return d_make_comp(di, DEMANGLE_COMPONENT_REFTEMP, d_name(di), nullptr);
    case 'A':
      return d_encoding_of(di, DEMANGLE_COMPONENT_HIDDEN_ALIAS);
    case 'r':
      return d_java_resource(di);
    default:
      return nullptr;
    }
  }
  return nullptr;
}

// Follows the right side of qualified and local names, since the last part decides: the name A::A
// ends in a CTOR component.
bool is_ctor_dtor_or_conversion(const demangle_component *dc) {
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_CTOR:
    case DEMANGLE_COMPONENT_DTOR:
    case DEMANGLE_COMPONENT_CAST:
      return true;
    default:
      return false;
    }
  }
  return false;
}

// Template functions other than constructors, destructors and conversions
// encode their return type.
bool has_return_type(const demangle_component *dc) {
  // The answer decides how d_bare_function_type reads the first type. In _Z1fIiEvT_ the name is a
  // template, so 'v' is the return type and T_ the only parameter: void f<int>(int). In _Z1fi it
  // is not, so 'i' is already a parameter.
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_TEMPLATE:
      return !is_ctor_dtor_or_conversion(d_left(dc));
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
      dc = d_left(dc);
      break;
    default:
      return false;
    }
  }
  return false;
}

// Types until 'E' or the end; a list of only void becomes empty (a null right).
demangle_component *d_bare_function_type(d_info *di, bool with_return_type) {
  // A 'J' announces a return type whatever the caller worked out from the name.
  if (d_check_char(di, 'J'))
    with_return_type = true;
  demangle_component *return_type = nullptr;
  demangle_component *tl = nullptr;
  demangle_component **ptl = &tl;
  bool any = false;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0' || peek == 'E')
      break;
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    if (with_return_type) {
      return_type = type;
      with_return_type = false;
      continue;
    }
    any = true;
    *ptl = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, type, nullptr);
    if (*ptl == nullptr)
      return nullptr;
    // Appending through a pointer to the last null link keeps the parameters in source order
    // without walking the list.
    ptl = &(*ptl)->u.s_binary.right;
  }
  // A function without parameters still needs its 'v', so _Z1fv passes and prints f(), while a
  // list that holds nothing, or only a return type, fails.
  if (!any)
    return nullptr;
  if (d_right(tl) == nullptr && d_left(tl)->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
      d_left(tl)->u.s_builtin.type->print == D_PRINT_VOID)
    tl = nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_FUNCTION_TYPE, return_type, tl);
}

// A function type spells out its return type, hence the true. The optional 'Y' is read and leaves
// no trace in the tree.
demangle_component *d_function_type(d_info *di) {
  if (!d_check_char(di, 'F'))
    return nullptr;
  d_check_char(di, 'Y');
  demangle_component *ret = d_bare_function_type(di, true);
  if (ret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

demangle_component *d_array_type(d_info *di) {
  if (!d_check_char(di, 'A'))
    return nullptr;
  // "A10_i" keeps the digits as text, so a bound of any length prints as written. "A_i" leaves dim
  // null, which prints as empty brackets. Other text before the '_' must be an expression.
  demangle_component *dim = nullptr;
  char peek = d_peek_char(di);
  if (is_digit(peek)) {
    const char *s = di->n;
    while (is_digit(d_peek_char(di)))
      d_advance(di, 1);
    dim = d_make_name(di, s, static_cast<int>(di->n - s));
    if (dim == nullptr)
      return nullptr;
  } else if (peek != '_') {
    dim = d_expression(di);
    if (dim == nullptr)
      return nullptr;
  }
  if (!d_check_char(di, '_'))
    return nullptr;
  demangle_component *element = cplus_demangle_type(di);
  return d_make_comp(di, DEMANGLE_COMPONENT_ARRAY_TYPE, dim, element);
}

demangle_component *d_pointer_to_member_type(d_info *di) {
  if (!d_check_char(di, 'M'))
    return nullptr;
  // In "M1AKFvvE" the class is A and the member a const function. Its qualifier is read with the
  // this-kinds, so the whole prints as void (A::*)() const.
  demangle_component *cl = cplus_demangle_type(di);
  if (cl == nullptr)
    return nullptr;
  demangle_component *mem;
  demangle_component **pmem = d_cv_qualifiers(di, &mem, 1);
  if (pmem == nullptr)
    return nullptr;
  *pmem = cplus_demangle_type(di);
  if (*pmem == nullptr)
    return nullptr;
  // A qualified member type that is not a function is a candidate of its own.
  if (pmem != &mem && (*pmem)->type != DEMANGLE_COMPONENT_FUNCTION_TYPE && !d_add_substitution(di, mem))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_PTRMEM_TYPE, cl, mem);
}

// Qualifiers directly on a function type qualify it the way a member
// function's are, so they print after its parameter list.
demangle_component *d_qualified_type(d_info *di) {
  // d_cv_qualifiers must know the kind at the moment it creates each component, so the text is
  // first scanned ahead to see what the qualifiers apply to. Only the local pointer moves.
  const char *after = di->n;
  while (*after == 'r' || *after == 'V' || *after == 'K')
    ++after;
  demangle_component *ret;
  demangle_component **pret = d_cv_qualifiers(di, &ret, *after == 'F');
  if (pret == nullptr)
    return nullptr;
  *pret = cplus_demangle_type(di);
  if (*pret == nullptr)
    return nullptr;
  return ret;
}

demangle_component *d_template_arg(d_info *di) {
  switch (d_peek_char(di)) {
  case 'X': {
    d_advance(di, 1);
    demangle_component *ret = d_expression(di);
    if (!d_check_char(di, 'E'))
      return nullptr;
    return ret;
  }
  case 'L':
    return d_expr_primary(di);
  default:
    return cplus_demangle_type(di);
  }
}

demangle_component *d_template_args(d_info *di) {
  d_nesting nesting(di);
  if (nesting.too_deep())
    return nullptr;
  // The arguments' own names must not become a constructor's name.
  demangle_component *hold_last_name = di->last_name;
  if (!d_check_char(di, 'I') || d_peek_char(di) == 'E')
    return nullptr;
  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  for (;;) {
    demangle_component *a = d_template_arg(di);
    if (a == nullptr)
      return nullptr;
    *pal = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, a, nullptr);
    if (*pal == nullptr)
      return nullptr;
    pal = &(*pal)->u.s_binary.right;
    if (d_check_char(di, 'E')) {
      // In _ZN1AI1BEC1Ev, reading the argument has set last_name to B. Putting A back makes "C1"
      // print as A<B>::A().
      di->last_name = hold_last_name;
      return al;
    }
  }
}

demangle_component *d_expr_primary(d_info *di) {
  if (!d_check_char(di, 'L'))
    return nullptr;
  demangle_component *ret;
  // An '_' begins the full mangled name of a declared entity. It is parsed with top_level 0, so
  // its parameter types are kept whatever the options.
  if (d_peek_char(di) == '_') {
    ret = cplus_demangle_mangled_name(di, 0);
  } else {
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE && type->u.s_builtin.type->print != D_PRINT_DEFAULT)
      di->expansion -= type->u.s_builtin.type->len;
    demangle_component_type t = DEMANGLE_COMPONENT_LITERAL;
    if (d_check_char(di, 'n'))
      t = DEMANGLE_COMPONENT_LITERAL_NEG;
    const char *s = di->n;
    // The value is kept as raw text up to the 'E' and is not checked to be a number; the test for
    // NUL stops the scan in a name that is cut short. For "Lin5E" the 'n' selects LITERAL_NEG and
    // the text is "5".
    while (d_peek_char(di) != 'E') {
      if (d_peek_char(di) == '\0')
        return nullptr;
      d_advance(di, 1);
    }
    ret = d_make_comp(di, t, type, d_make_name(di, s, static_cast<int>(di->n - s)));
  }
  if (!d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

demangle_component *d_expression_operands(d_info *di, demangle_component *op, int args) {
  switch (args) {
  case 1:
    return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, d_expression(di));
  case 2: {
    // Separate statements fix the order of reading. As arguments of one call, the two d_expression
    // calls could run in either order and swap the operands.
    demangle_component *left = d_expression(di);
    demangle_component *right = d_expression(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_BINARY, op,
                       d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, left, right));
  }
  case 3: {
    demangle_component *first = d_expression(di);
    demangle_component *second = d_expression(di);
    demangle_component *third = d_expression(di);
    demangle_component *args2 = d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG2, second, third);
    return d_make_comp(di, DEMANGLE_COMPONENT_TRINARY, op,
                       d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG1, first, args2));
  }
  default:
    return nullptr;
  }
}

demangle_component *d_expression(d_info *di) {
  d_nesting nesting(di);
  if (nesting.too_deep())
    return nullptr;
  char peek = d_peek_char(di);
  if (peek == 'L')
    return d_expr_primary(di);
  if (peek == 'T')
    return d_template_param(di);
  // "sr" names a member of a type: the type comes first, then an unqualified name that may have
  // template arguments.
  if (peek == 's' && d_peek_next_char(di) == 'r') {
    d_advance(di, 2);
    demangle_component *type = cplus_demangle_type(di);
    demangle_component *name = d_unqualified_name(di);
    if (d_peek_char(di) == 'I')
      name = d_template_name_args(di, name);
    return d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, type, name);
  }
  demangle_component *op = d_operator_name(di);
  if (op == nullptr)
    return nullptr;
  int args = 0;
  if (op->type == DEMANGLE_COMPONENT_OPERATOR) {
    const demangle_operator_info *info = op->u.s_operator.op;
    di->expansion += info->len - 2;
    // "st" applies sizeof to a type, so its operand is parsed as a type. "sz" prints the same word
    // but goes on to the ordinary path with one expression operand.
    if (std::strcmp(info->code, "st") == 0)
      return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, cplus_demangle_type(di));
    args = info->args;
  } else if (op->type == DEMANGLE_COMPONENT_EXTENDED_OPERATOR) {
    args = op->u.s_extended_operator.args;
  } else if (op->type == DEMANGLE_COMPONENT_CAST) {
    args = 1;
  }
  // Counts other than 1, 2 and 3 are refused there, for instance the 0 listed for "cl".
  return d_expression_operands(di, op, args);
}

// A name with its this-qualifiers (and those around a local name's right)
// taken off, for a top-level name read without its parameters.
demangle_component *d_strip_this_qualifiers(demangle_component *dc) {
  while (is_this_qualifier(dc))
    dc = d_left(dc);
  if (dc->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
    demangle_component *right = d_right(dc);
    while (is_this_qualifier(right))
      right = d_left(right);
    dc->u.s_binary.right = right;
  }
  return dc;
}

demangle_component *d_encoding(d_info *di, int top_level) {
  d_nesting nesting(di);
  if (nesting.too_deep())
    return nullptr;
  char peek = d_peek_char(di);
  if (peek == 'G' || peek == 'T')
    return d_special_name(di);
  demangle_component *dc = d_name(di);
  if (dc == nullptr)
    return nullptr;
  // Without DEMANGLE_PARAMS a top-level encoding ends with its name: the parameters stay unread,
  // and a this-qualifier would have no parameter list to follow. Nested encodings pass 0 and are
  // read in full.
  if (top_level && (di->options & DEMANGLE_PARAMS) == 0)
    return d_strip_this_qualifiers(dc);
  peek = d_peek_char(di);
  // Nothing after the name means that it has no function type, as with a variable. Inside an
  // enclosing construct the 'E' marks the same end.
  if (peek == '\0' || peek == 'E')
    return dc;
  demangle_component *type = d_bare_function_type(di, has_return_type(dc));
  return d_make_comp(di, DEMANGLE_COMPONENT_TYPED_NAME, dc, type);
}

// Types become substitution entries except for builtins, plain repeats and lone standard
// abbreviations. Inner types are added first, since the recursion returns before the outer one is
// added: in _Z1fP1AS_, A is entry 0 and A* entry 1, so "S_" is A and the result is f(A*, A).
demangle_component *d_type(d_info *di) {
  bool can_subst = true;
  demangle_component *ret;
  char peek = d_peek_char(di);
  switch (peek) {
  case 'r':
  case 'V':
  case 'K':
    ret = d_qualified_type(di);
    break;
  case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'j':
  case 'l': case 'm': case 'n': case 'o': case 's': case 't': case 'v': case 'w': case 'x': case 'y':
  case 'z': {
    const demangle_builtin_type_info *info = &cplus_demangle_builtin_types[peek - 'a'];
    ret = d_make_builtin_type(di, info);
    di->expansion += info->len;
    can_subst = false;
    d_advance(di, 1);
    break;
  }
  case 'u':
    d_advance(di, 1);
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE, d_source_name(di), nullptr);
    break;
  case 'F':
    ret = d_function_type(di);
    break;
  case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
  case 'N':
  case 'Z':
    ret = d_name(di);
    break;
  case 'A':
    ret = d_array_type(di);
    break;
  case 'M':
    ret = d_pointer_to_member_type(di);
    break;
  case 'T':
    ret = d_template_param(di);
    if (d_peek_char(di) == 'I') {
      // A parameter used as a template takes an entry before its arguments are attached; the
      // finished type then takes another at the end.
      if (!d_add_substitution(di, ret))
        return nullptr;
      ret = d_template_name_args(di, ret);
    }
    break;
  case 'S': {
    char next = d_peek_next_char(di);
    if (is_digit(next) || next == '_' || is_upper(next)) {
      ret = d_substitution(di, 0);
      // With arguments the repeated name forms a new type, which is added. Alone it is in the
      // array already, and adding it again would shift the numbers of later entries.
      if (d_peek_char(di) == 'I')
        ret = d_template_name_args(di, ret);
      else
        can_subst = false;
    } else {
      ret = d_name(di);
      // A lone abbreviation such as "Ss" takes no entry, while "St" names and templates come back
      // as other kinds and do.
      if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_SUB_STD)
        can_subst = false;
    }
    break;
  }
  case 'P':
  case 'R':
  case 'O':
  case 'C':
  case 'G': {
    static constexpr struct {
      char code;
      demangle_component_type type;
    } modifiers[] = {{'P', DEMANGLE_COMPONENT_POINTER},
                     {'R', DEMANGLE_COMPONENT_REFERENCE},
                     {'O', DEMANGLE_COMPONENT_RVALUE_REFERENCE},
                     {'C', DEMANGLE_COMPONENT_COMPLEX},
                     {'G', DEMANGLE_COMPONENT_IMAGINARY}};
    // The five case labels match the five rows, so the loop replaces this starting value with the
    // right kind. A new modifier needs both a label and a row.
    demangle_component_type type = DEMANGLE_COMPONENT_POINTER;
    for (const auto &m : modifiers)
      if (m.code == peek)
        type = m.type;
    d_advance(di, 1);
    ret = d_type_of(di, type);
    break;
  }
  case 'U': {
    d_advance(di, 1);
    // The qualifier's name precedes the type in the text but becomes the right operand, because it
    // prints after the type.
    demangle_component *name = d_source_name(di);
    demangle_component *type = cplus_demangle_type(di);
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL, type, name);
    break;
  }
  default:
    return nullptr;
  }
  if (can_subst && !d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

} // namespace

// Leaves comps and subs unset: before parsing, the caller must point them at arrays of at least
// num_comps and num_subs elements, as d_work_area does. The name must end in a NUL at len, since
// the parser finds the end by that byte. len may be at most INT_MAX / 2, or 2 * len would not fit
// num_comps.
void cplus_demangle_init_info(const char *mangled, int options, std::size_t len, d_info *di) {
  di->s = mangled;
  di->send = mangled + len;
  di->options = options;
  di->n = mangled;
  di->next_comp = 0;
  di->num_comps = static_cast<int>(2 * len);
  di->next_sub = 0;
  di->num_subs = static_cast<int>(len);
  di->did_subs = 0;
  di->last_name = nullptr;
  di->expansion = 0;
  di->recursion = 0;
}

// Consumes "_Z" and one encoding. Text left over is no error here, so callers that care look at
// the position afterwards.
demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level) {
  if (!d_check_char(di, '_') || !d_check_char(di, 'Z'))
    return nullptr;
  return d_encoding(di, top_level);
}

// The productions reach nested types through this function, so "PPPi" counts one level for each
// 'P' and one for the 'i', and nesting past D_RECURSION_LIMIT is refused.
demangle_component *cplus_demangle_type(d_info *di) {
  d_nesting nesting(di);
  if (nesting.too_deep())
    return nullptr;
  return d_type(di);
}

// Like the other fill functions, returns 1 on success, or 0 with the component untouched when an
// argument is unfit. p may be null, so a failed d_make_empty can be passed straight in. Only
// pointers are stored: the text must outlive the component.
int cplus_demangle_fill_name(demangle_component *p, const char *s, int len) {
  if (p == nullptr || s == nullptr || len == 0)
    return 0;
  p->type = DEMANGLE_COMPONENT_NAME;
  p->u.s_name.s = s;
  p->u.s_name.len = len;
  return 1;
}

int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name) {
  if (p == nullptr || args < 0 || name == nullptr)
    return 0;
  p->type = DEMANGLE_COMPONENT_EXTENDED_OPERATOR;
  p->u.s_extended_operator.args = args;
  p->u.s_extended_operator.name = name;
  return 1;
}

int cplus_demangle_fill_ctor(demangle_component *p, zyx_v3_ctor_kinds kind, demangle_component *name) {
  if (p == nullptr || name == nullptr || static_cast<int>(kind) < zyx_v3_complete_object_ctor ||
      static_cast<int>(kind) > zyx_v3_complete_object_allocating_ctor)
    return 0;
  p->type = DEMANGLE_COMPONENT_CTOR;
  p->u.s_ctor.kind = kind;
  p->u.s_ctor.name = name;
  return 1;
}

int cplus_demangle_fill_dtor(demangle_component *p, zyx_v3_dtor_kinds kind, demangle_component *name) {
  if (p == nullptr || name == nullptr || static_cast<int>(kind) < zyx_v3_deleting_dtor ||
      static_cast<int>(kind) > zyx_v3_base_object_dtor)
    return 0;
  p->type = DEMANGLE_COMPONENT_DTOR;
  p->u.s_dtor.kind = kind;
  p->u.s_dtor.name = name;
  return 1;
}

// ---------------------------------------------------------------- printer

namespace {

// Past this much text a request fails.
constexpr std::size_t d_print_text_limit = std::size_t{1} << 20;

// One template whose arguments are in scope. Entries live in the stack frames of the printing
// functions and are unlinked there again. The head is the innermost template, where a parameter is
// looked up.
struct d_print_template {
  d_print_template *next;
  const demangle_component *template_decl;
};

// A declarator, qualifier or name waiting to be written. The list runs from the innermost entry,
// which is written first, outwards. Whoever writes an entry early sets printed, so that the frame
// that pushed it does not write it again. templates is the scope at the time of pushing, needed
// when the entry is written from deeper down.
struct d_pending_mod {
  d_pending_mod *next;
  const demangle_component *mod;
  int printed;
  d_print_template *templates;
};

// Text collects in buf, with one byte kept for the NUL. last_char is held apart from buf because
// spacing decisions must survive a flush, and total counts across flushes for the text limit. Once
// demangle_failure is set, further output is ignored.
struct d_print_info {
  int options;
  char buf[256];
  std::size_t len;
  char last_char;
  demangle_callbackref callback;
  void *opaque;
  d_print_template *templates;
  d_pending_mod *modifiers;
  int demangle_failure;
  int recursion;
  std::size_t total;
};

void d_print_init(d_print_info *dpi, int options, demangle_callbackref callback, void *opaque) {
  dpi->options = options;
  dpi->len = 0;
  dpi->last_char = '\0';
  dpi->callback = callback;
  dpi->opaque = opaque;
  dpi->templates = nullptr;
  dpi->modifiers = nullptr;
  dpi->demangle_failure = 0;
  dpi->recursion = 0;
  dpi->total = 0;
}

inline void d_print_error(d_print_info *dpi) { dpi->demangle_failure = 1; }
inline bool d_print_saw_error(const d_print_info *dpi) { return dpi->demangle_failure != 0; }

// Also runs at the end of each request, even with nothing in the buffer, so the callback is called
// at least once.
void d_print_flush(d_print_info *dpi) {
  dpi->buf[dpi->len] = '\0';
  dpi->callback(dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
}

inline void d_append_char(d_print_info *dpi, char c) {
  if (d_print_saw_error(dpi))
    return;
  if (dpi->total == d_print_text_limit) {
    d_print_error(dpi);
    return;
  }
  ++dpi->total;
  if (dpi->len == sizeof dpi->buf - 1)
    d_print_flush(dpi);
  dpi->buf[dpi->len++] = c;
  dpi->last_char = c;
}

void d_append_buffer(d_print_info *dpi, const char *s, std::size_t l) {
  if (d_print_saw_error(dpi) || l == 0)
    return;
  // Written as a subtraction so that a huge l cannot wrap a sum; total does not pass the limit, so
  // the difference cannot wrap either. A piece that does not fit is dropped whole, not cut.
  if (l > d_print_text_limit - dpi->total) {
    d_print_error(dpi);
    return;
  }
  dpi->total += l;
  dpi->last_char = s[l - 1];
  while (l > 0) {
    if (dpi->len == sizeof dpi->buf - 1)
      d_print_flush(dpi);
    std::size_t n = sizeof dpi->buf - 1 - dpi->len;
    if (n > l)
      n = l;
    // Most pieces are a few characters: a call to memcpy costs more.
    if (n < 16) {
      for (std::size_t i = 0; i < n; ++i)
        dpi->buf[dpi->len + i] = s[i];
    } else {
      std::memcpy(dpi->buf + dpi->len, s, n);
    }
    dpi->len += n;
    s += n;
    l -= n;
  }
}

void d_append_string(d_print_info *dpi, const char *s) { d_append_buffer(dpi, s, std::strlen(s)); }

inline char d_last_char(const d_print_info *dpi) { return dpi->last_char; }

void d_print_comp(d_print_info *dpi, const demangle_component *dc);
void d_print_mod_list(d_print_info *dpi, d_pending_mod *mods, int suffix);
void d_print_mod(d_print_info *dpi, const demangle_component *mod);
void d_print_function_type(d_print_info *dpi, const demangle_component *dc, d_pending_mod *mods);
void d_print_array_type(d_print_info *dpi, const demangle_component *dc, d_pending_mod *mods);

// Java spells a character outside the identifier set "__U" hex digits "_".
void d_print_java_identifier(d_print_info *dpi, const char *name, int len) {
  const char *end = name + len;
  for (const char *p = name; p < end; ++p) {
    // "__U2f_" gives 0x2f, a '/'. c stops growing once it reaches 256, so a long run of digits
    // cannot overflow and is written as it stands. After a match, p rests on the closing '_',
    // which the loop then steps over.
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long c = 0;
      const char *q = p + 3;
      for (; q < end; ++q) {
        int digit;
        if (is_digit(*q))
          digit = *q - '0';
        else if (*q >= 'A' && *q <= 'F')
          digit = *q - 'A' + 10;
        else if (*q >= 'a' && *q <= 'f')
          digit = *q - 'a' + 10;
        else
          break;
        if (c < 256)
          c = c * 16 + static_cast<unsigned long>(digit);
      }
      // A NUL would cut the text short: such an escape stays as written.
      if (q < end && *q == '_' && c < 256 && c != 0) {
        d_append_char(dpi, static_cast<char>(c));
        p = q;
        continue;
      }
    }
    d_append_char(dpi, *p);
  }
}

// The template's arguments as '<' list '>', never with two '<' or '>' in a row.
void d_print_template_args(d_print_info *dpi, const demangle_component *args) {
  // After "operator<" the space gives "operator< <int>". At the other end a nested template gives
  // "A<B<int> >", since ">>" could be read as a shift.
  if (d_last_char(dpi) == '<')
    d_append_char(dpi, ' ');
  d_append_char(dpi, '<');
  d_print_comp(dpi, args);
  if (d_last_char(dpi) == '>')
    d_append_char(dpi, ' ');
  d_append_char(dpi, '>');
}

void d_print_cast(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *type = d_left(dc);
  if (type == nullptr || type->type != DEMANGLE_COMPONENT_TEMPLATE) {
    d_print_comp(dpi, type);
    return;
  }
  // The template's own parameters may stand in its name, so it is on the
  // stack while the name prints.
  d_pending_mod *hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;
  d_print_template dpt{dpi->templates, type};
  dpi->templates = &dpt;
  d_print_comp(dpi, d_left(type));
  dpi->templates = dpt.next;
  d_print_template_args(dpi, d_right(type));
  dpi->modifiers = hold_modifiers;
}

void d_print_expr_op(d_print_info *dpi, const demangle_component *dc) {
  if (dc->type == DEMANGLE_COMPONENT_OPERATOR)
    d_append_buffer(dpi, dc->u.s_operator.op->name, static_cast<std::size_t>(dc->u.s_operator.op->len));
  else
    d_print_comp(dpi, dc);
}

void d_print_typed_name(d_print_info *dpi, const demangle_component *dc) {
  d_pending_mod *hold_modifiers = dpi->modifiers;
  // Room for the name and three this-qualifiers; more is an error. For _ZNK1A1fEv the const goes
  // in first and A::f on top, so d_print_function_type writes A::f, then the parameters, and "
  // const" in its second pass.
  d_pending_mod adpm[4];
  unsigned i = 0;
  const demangle_component *typed_name = d_left(dc);
  while (typed_name != nullptr) {
    if (i >= 4) {
      d_print_error(dpi);
      return;
    }
    adpm[i] = {dpi->modifiers, typed_name, 0, dpi->templates};
    dpi->modifiers = &adpm[i];
    ++i;
    if (!is_this_qualifier(typed_name))
      break;
    typed_name = d_left(typed_name);
  }
  if (typed_name == nullptr) {
    d_print_error(dpi);
    return;
  }
  // this-qualifiers of a local name's right go beneath the local name.
  if (typed_name->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
    const demangle_component *local_name = d_right(typed_name);
    while (local_name != nullptr && is_this_qualifier(local_name)) {
      if (i >= 4) {
        d_print_error(dpi);
        return;
      }
      // The local name's entry moves up a slot and its old slot takes the qualifier. The name thus
      // stays at the head of the list and prints first, while the qualifiers wait for the suffix
      // pass.
      adpm[i] = adpm[i - 1];
      adpm[i].next = &adpm[i - 1];
      dpi->modifiers = &adpm[i];
      adpm[i - 1].mod = local_name;
      adpm[i - 1].printed = 0;
      adpm[i - 1].templates = dpi->templates;
      ++i;
      local_name = d_left(local_name);
    }
  }
  d_print_template dpt{};
  // The return and parameter types may refer to the template's arguments, as T_ does in
  // _Z1fIiEvT_, so the template is in scope while they print. The name's own entry was pushed
  // earlier and keeps the outer scope.
  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE) {
    dpt = {dpi->templates, typed_name};
    dpi->templates = &dpt;
  }
  d_print_comp(dpi, d_right(dc));
  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE)
    dpi->templates = dpt.next;
  while (i > 0) {
    --i;
    if (!adpm[i].printed) {
      d_append_char(dpi, ' ');
      d_print_mod(dpi, adpm[i].mod);
    }
  }
  dpi->modifiers = hold_modifiers;
}

void d_print_template_comp(d_print_info *dpi, const demangle_component *dc) {
  d_pending_mod *hold_modifiers = dpi->modifiers;
  // Pending pointers and qualifiers belong to the template as a whole. Left in the list, they
  // would be written inside the angle brackets by a function or array type among the arguments.
  dpi->modifiers = nullptr;
  const demangle_component *dcl = d_left(dc);
  if ((dpi->options & DEMANGLE_JAVA) != 0 && dcl->type == DEMANGLE_COMPONENT_NAME && dcl->u.s_name.len == 6 &&
      std::strncmp(dcl->u.s_name.s, "JArray", 6) == 0) {
    // Java's arrays are spelled as templates.
    d_print_comp(dpi, d_right(dc));
    d_append_string(dpi, "[]");
  } else {
    d_print_comp(dpi, dcl);
    d_print_template_args(dpi, d_right(dc));
  }
  dpi->modifiers = hold_modifiers;
}

void d_print_template_param(d_print_info *dpi, const demangle_component *dc) {
  if (dpi->templates == nullptr) {
    d_print_error(dpi);
    return;
  }
  long i = dc->u.s_number.number;
  // Counts down along the argument list: parameter 1 of A<int, char> takes one step and lands on
  // char. A number that runs off the list is an error, as is a parameter outside any template.
  const demangle_component *a = d_right(dpi->templates->template_decl);
  while (a != nullptr) {
    if (a->type != DEMANGLE_COMPONENT_TEMPLATE_ARGLIST) {
      d_print_error(dpi);
      return;
    }
    if (i <= 0)
      break;
    --i;
    a = d_right(a);
  }
  if (i != 0 || a == nullptr) {
    d_print_error(dpi);
    return;
  }
  // The argument prints in the scope outside its template.
  d_print_template *hold_dpt = dpi->templates;
  // Taking the entry off also keeps an argument that itself contains a parameter from being looked
  // up in the same list again and again.
  dpi->templates = hold_dpt->next;
  d_print_comp(dpi, d_left(a));
  dpi->templates = hold_dpt;
}

// A modifier component: pushed, its operand printed, then written unless
// something inside printed it first.
void d_print_modifier(d_print_info *dpi, const demangle_component *dc) {
  d_pending_mod dpm{dpi->modifiers, dc, 0, dpi->templates};
  // For "PKc" the pointer is pushed, then the const, and char prints; on the way back come "
  // const" and "*", giving char const*. A function or array operand writes the pointer itself,
  // inside parentheses, and sets printed.
  dpi->modifiers = &dpm;
  d_print_comp(dpi, d_left(dc));
  if (!dpm.printed)
    d_print_mod(dpi, dc);
  dpi->modifiers = dpm.next;
}

void d_print_qualifier(d_print_info *dpi, const demangle_component *dc) {
  // A repeat of a qualifier already pending on the same type prints once.
  for (const d_pending_mod *p = dpi->modifiers; p != nullptr; p = p->next) {
    // With T_ bound to "Kc", "KT_" would show const twice. The inner one finds the outer still
    // pending and prints just char; the outer is written afterwards. The search stops at the first
    // unprinted entry of another kind, beyond which qualifiers apply to a different type.
    if (p->printed)
      continue;
    if (!is_plain_qualifier(p->mod))
      break;
    if (p->mod->type == dc->type) {
      d_print_comp(dpi, d_left(dc));
      return;
    }
  }
  d_print_modifier(dpi, dc);
}

void d_print_function(d_print_info *dpi, const demangle_component *dc) {
  bool postfix = (dpi->options & DEMANGLE_RET_POSTFIX) != 0;
  if (postfix)
    d_print_function_type(dpi, dc, dpi->modifiers);
  // The return type prints with this function pending, so that a returned pointer to function can
  // wrap this function's declarator; printed then says that it has all been written. With
  // DEMANGLE_RET_POSTFIX the declarator and parameters come first and the return type follows
  // them.
  if (d_left(dc) != nullptr) {
    d_pending_mod dpm{dpi->modifiers, dc, 0, dpi->templates};
    dpi->modifiers = &dpm;
    d_print_comp(dpi, d_left(dc));
    dpi->modifiers = dpm.next;
    if (dpm.printed)
      return;
    if (!postfix)
      d_append_char(dpi, ' ');
  }
  if (!postfix)
    d_print_function_type(dpi, dc, dpi->modifiers);
}

void d_print_array(d_print_info *dpi, const demangle_component *dc) {
  d_pending_mod *hold_modifiers = dpi->modifiers;
  d_pending_mod adpm[4];
  adpm[0] = {hold_modifiers, dc, 0, dpi->templates};
  dpi->modifiers = &adpm[0];
  unsigned i = 1;
  // Qualifiers pending on the array apply to its elements.
  for (d_pending_mod *pdpm = hold_modifiers; pdpm != nullptr && is_plain_qualifier(pdpm->mod); pdpm = pdpm->next) {
    if (pdpm->printed)
      continue;
    if (i >= 4) {
      d_print_error(dpi);
      return;
    }
    // The qualifier is copied to this frame and the original marked as written, so that it prints
    // with the element type: "KA3_i" gives int const [3]. The array's own entry, adpm[0], lies
    // beneath the copies.
    adpm[i] = *pdpm;
    adpm[i].next = dpi->modifiers;
    dpi->modifiers = &adpm[i];
    pdpm->printed = 1;
    ++i;
  }
  d_print_comp(dpi, d_right(dc));
  // The outer list must be back in place before the brackets print, since d_print_array_type takes
  // it as the declarator.
  dpi->modifiers = hold_modifiers;
  if (adpm[0].printed)
    return;
  while (i > 1) {
    --i;
    d_print_mod(dpi, adpm[i].mod);
  }
  d_print_array_type(dpi, dc, dpi->modifiers);
}

void d_print_ptrmem(d_print_info *dpi, const demangle_component *dc) {
  d_pending_mod dpm{dpi->modifiers, dc, 0, dpi->templates};
  dpi->modifiers = &dpm;
  d_print_comp(dpi, d_right(dc));
  // A data member gets here unprinted: "M1Ai" gives int A::*. A member function has already
  // written this part inside its parentheses.
  if (!dpm.printed) {
    d_append_char(dpi, ' ');
    d_print_comp(dpi, d_left(dc));
    d_append_string(dpi, "::*");
  }
  dpi->modifiers = dpm.next;
}

void d_print_binary(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *op = d_left(dc);
  const demangle_component *args = d_right(dc);
  if (args->type != DEMANGLE_COMPONENT_BINARY_ARGS) {
    d_print_error(dpi);
    return;
  }
  // A '>' inside a template argument list would end it.
  bool greater = op->type == DEMANGLE_COMPONENT_OPERATOR && op->u.s_operator.op->len == 1 &&
                 op->u.s_operator.op->name[0] == '>';
  if (greater)
    d_append_char(dpi, '(');
  d_append_char(dpi, '(');
  d_print_comp(dpi, d_left(args));
  d_append_string(dpi, ") ");
  d_print_expr_op(dpi, op);
  d_append_string(dpi, " (");
  d_print_comp(dpi, d_right(args));
  d_append_char(dpi, ')');
  if (greater)
    d_append_char(dpi, ')');
}

void d_print_trinary(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *arg1 = d_right(dc);
  if (arg1->type != DEMANGLE_COMPONENT_TRINARY_ARG1 || d_right(arg1)->type != DEMANGLE_COMPONENT_TRINARY_ARG2) {
    d_print_error(dpi);
    return;
  }
  d_append_char(dpi, '(');
  d_print_comp(dpi, d_left(arg1));
  d_append_string(dpi, ") ");
  d_print_expr_op(dpi, d_left(dc));
  d_append_string(dpi, " (");
  d_print_comp(dpi, d_left(d_right(arg1)));
  d_append_string(dpi, ") : (");
  d_print_comp(dpi, d_right(d_right(arg1)));
  d_append_char(dpi, ')');
}

void d_print_literal(d_print_info *dpi, const demangle_component *dc) {
  static constexpr const char *integer_suffixes[] = {"", "u", "l", "ul", "ll", "ull"};
  bool negative = dc->type == DEMANGLE_COMPONENT_LITERAL_NEG;
  const demangle_component *type = d_left(dc);
  const demangle_component *value = d_right(dc);
  d_builtin_type_print tp = D_PRINT_DEFAULT;
  if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE) {
    tp = type->u.s_builtin.type->print;
    // The suffix is found by the distance from D_PRINT_INT, so the six integer kinds must follow
    // one another in the enumeration in the order of the suffixes. "Lj5E" prints as 5u and "Lin5E"
    // as -5.
    if (tp >= D_PRINT_INT && tp <= D_PRINT_UNSIGNED_LONG_LONG && value->type == DEMANGLE_COMPONENT_NAME) {
      if (negative)
        d_append_char(dpi, '-');
      d_print_comp(dpi, value);
      d_append_string(dpi, integer_suffixes[tp - D_PRINT_INT]);
      return;
    }
    // Only the texts "0" and "1" become words; another value takes the general form, such as
    // (bool)2.
    if (tp == D_PRINT_BOOL && !negative && value->type == DEMANGLE_COMPONENT_NAME && value->u.s_name.len == 1 &&
        (value->u.s_name.s[0] == '0' || value->u.s_name.s[0] == '1')) {
      d_append_string(dpi, value->u.s_name.s[0] == '0' ? "false" : "true");
      return;
    }
  }
  d_append_char(dpi, '(');
  d_print_comp(dpi, type);
  d_append_char(dpi, ')');
  if (negative)
    d_append_char(dpi, '-');
  if (tp == D_PRINT_FLOAT)
    d_append_char(dpi, '[');
  d_print_comp(dpi, value);
  if (tp == D_PRINT_FLOAT)
    d_append_char(dpi, ']');
}

const char *special_name_text(demangle_component_type type) {
  switch (type) {
  case DEMANGLE_COMPONENT_VTABLE:
    return "vtable for ";
  case DEMANGLE_COMPONENT_VTT:
    return "VTT for ";
  case DEMANGLE_COMPONENT_TYPEINFO:
    return "typeinfo for ";
  case DEMANGLE_COMPONENT_TYPEINFO_NAME:
    return "typeinfo name for ";
  case DEMANGLE_COMPONENT_TYPEINFO_FN:
    return "typeinfo fn for ";
  case DEMANGLE_COMPONENT_THUNK:
    return "non-virtual thunk to ";
  case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
    return "virtual thunk to ";
  case DEMANGLE_COMPONENT_COVARIANT_THUNK:
    return "covariant return thunk to ";
  case DEMANGLE_COMPONENT_JAVA_CLASS:
    return "java Class for ";
  case DEMANGLE_COMPONENT_GUARD:
    return "guard variable for ";
  case DEMANGLE_COMPONENT_REFTEMP:
    return "reference temporary for ";
  case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
    return "hidden alias for ";
  case DEMANGLE_COMPONENT_JAVA_RESOURCE:
    return "java resource ";
  default:
    return "";
  }
}

void d_print_comp_inner(d_print_info *dpi, const demangle_component *dc) {
  bool java = (dpi->options & DEMANGLE_JAVA) != 0;
  switch (dc->type) {
  case DEMANGLE_COMPONENT_VTABLE:
  case DEMANGLE_COMPONENT_VTT:
  case DEMANGLE_COMPONENT_TYPEINFO:
  case DEMANGLE_COMPONENT_TYPEINFO_NAME:
  case DEMANGLE_COMPONENT_TYPEINFO_FN:
  case DEMANGLE_COMPONENT_THUNK:
  case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
  case DEMANGLE_COMPONENT_COVARIANT_THUNK:
  case DEMANGLE_COMPONENT_JAVA_CLASS:
  case DEMANGLE_COMPONENT_GUARD:
  case DEMANGLE_COMPONENT_REFTEMP:
  case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
  case DEMANGLE_COMPONENT_JAVA_RESOURCE:
    d_append_string(dpi, special_name_text(dc->type));
    d_print_comp(dpi, d_left(dc));
    return;
  case DEMANGLE_COMPONENT_NAME:
    if (java)
      d_print_java_identifier(dpi, dc->u.s_name.s, dc->u.s_name.len);
    else
      d_append_buffer(dpi, dc->u.s_name.s, static_cast<std::size_t>(dc->u.s_name.len));
    return;
  case DEMANGLE_COMPONENT_QUAL_NAME:
    d_print_comp(dpi, d_left(dc));
    d_append_string(dpi, java ? "." : "::");
    d_print_comp(dpi, d_right(dc));
    return;
  case DEMANGLE_COMPONENT_LOCAL_NAME: {
    // The function's parameter list is not a declarator of what follows.
    d_pending_mod *hold_modifiers = dpi->modifiers;
    dpi->modifiers = nullptr;
    d_print_comp(dpi, d_left(dc));
    dpi->modifiers = hold_modifiers;
    d_append_string(dpi, java ? "." : "::");
    d_print_comp(dpi, d_right(dc));
    return;
  }
  case DEMANGLE_COMPONENT_TYPED_NAME:
    d_print_typed_name(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_TEMPLATE:
    d_print_template_comp(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
    d_print_template_param(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_CTOR:
    d_print_comp(dpi, dc->u.s_ctor.name);
    return;
  case DEMANGLE_COMPONENT_DTOR:
    d_append_char(dpi, '~');
    d_print_comp(dpi, dc->u.s_dtor.name);
    return;
  case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
    d_append_string(dpi, "construction vtable for ");
    d_print_comp(dpi, d_left(dc));
    d_append_string(dpi, "-in-");
    d_print_comp(dpi, d_right(dc));
    return;
  case DEMANGLE_COMPONENT_SUB_STD:
    d_append_buffer(dpi, dc->u.s_string.string, static_cast<std::size_t>(dc->u.s_string.len));
    return;
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_CONST:
    d_print_qualifier(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
  case DEMANGLE_COMPONENT_CONST_THIS:
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
  case DEMANGLE_COMPONENT_POINTER:
  case DEMANGLE_COMPONENT_REFERENCE:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
  case DEMANGLE_COMPONENT_COMPLEX:
  case DEMANGLE_COMPONENT_IMAGINARY:
    d_print_modifier(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_BUILTIN_TYPE: {
    const demangle_builtin_type_info *type = dc->u.s_builtin.type;
    if (java)
      d_append_buffer(dpi, type->java_name, static_cast<std::size_t>(type->java_len));
    else
      d_append_buffer(dpi, type->name, static_cast<std::size_t>(type->len));
    return;
  }
  case DEMANGLE_COMPONENT_VENDOR_TYPE:
    d_print_comp(dpi, d_left(dc));
    return;
  case DEMANGLE_COMPONENT_FUNCTION_TYPE:
    d_print_function(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_ARRAY_TYPE:
    d_print_array(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    d_print_ptrmem(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_ARGLIST:
  case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
    // The rest of a list of the same kind is walked here, not nested.
    for (const demangle_component *item = dc;;) {
      d_print_comp(dpi, d_left(item));
      // Walking the list in a loop keeps a long parameter list from using up the recursion limit.
      const demangle_component *rest = d_right(item);
      if (rest == nullptr)
        return;
      d_append_buffer(dpi, ", ", 2);
      if (rest->type != dc->type) {
        d_print_comp(dpi, rest);
        return;
      }
      item = rest;
    }
  case DEMANGLE_COMPONENT_OPERATOR: {
    const demangle_operator_info *op = dc->u.s_operator.op;
    d_append_string(dpi, "operator");
    // Separates words, as in "operator new", while "operator+" stays joined.
    if (is_lower(op->name[0]))
      d_append_char(dpi, ' ');
    d_append_buffer(dpi, op->name, static_cast<std::size_t>(op->len));
    return;
  }
  case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
    d_append_string(dpi, "operator ");
    d_print_comp(dpi, dc->u.s_extended_operator.name);
    return;
  case DEMANGLE_COMPONENT_CAST:
    d_append_string(dpi, "operator ");
    d_print_cast(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_UNARY:
    // A conversion prints its target type in parentheses without the word "operator", as in
    // (int)(x); other operators print bare, as in -(x).
    if (d_left(dc)->type != DEMANGLE_COMPONENT_CAST) {
      d_print_expr_op(dpi, d_left(dc));
    } else {
      d_append_char(dpi, '(');
      d_print_cast(dpi, d_left(dc));
      d_append_char(dpi, ')');
    }
    d_append_char(dpi, '(');
    d_print_comp(dpi, d_right(dc));
    d_append_char(dpi, ')');
    return;
  case DEMANGLE_COMPONENT_BINARY:
    d_print_binary(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_TRINARY:
    d_print_trinary(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_LITERAL:
  case DEMANGLE_COMPONENT_LITERAL_NEG:
    d_print_literal(dpi, dc);
    return;
  case DEMANGLE_COMPONENT_COMPOUND_NAME:
    d_print_comp(dpi, d_left(dc));
    d_print_comp(dpi, d_right(dc));
    return;
  case DEMANGLE_COMPONENT_CHARACTER:
    d_append_char(dpi, static_cast<char>(dc->u.s_character.character));
    return;
  default:
    d_print_error(dpi);
    return;
  }
}

void d_print_comp(d_print_info *dpi, const demangle_component *dc) {
  if (dc == nullptr) {
    d_print_error(dpi);
    return;
  }
  // After an error nothing more is walked, so the rest of a large tree is passed over quickly.
  // This return comes before the depth is raised; past that point the depth is lowered again even
  // when the limit was hit.
  if (d_print_saw_error(dpi))
    return;
  if (++dpi->recursion > D_RECURSION_LIMIT)
    d_print_error(dpi);
  else
    d_print_comp_inner(dpi, dc);
  --dpi->recursion;
}

// Writes the unprinted entries of the list (this-qualifiers only with
// suffix set), each with the template stack it was pushed under.
void d_print_mod_list(d_print_info *dpi, d_pending_mod *mods, int suffix) {
  bool java = (dpi->options & DEMANGLE_JAVA) != 0;
  for (; mods != nullptr && !d_print_saw_error(dpi); mods = mods->next) {
    if (mods->printed || (!suffix && is_this_qualifier(mods->mod)))
      continue;
    // Marked before writing, so that nested printing does not pick up the same entry again.
    mods->printed = 1;
    d_print_template *hold_dpt = dpi->templates;
    dpi->templates = mods->templates;
    const demangle_component *mod = mods->mod;
    if (mod->type == DEMANGLE_COMPONENT_FUNCTION_TYPE) {
      // Function and array types write the rest of the list themselves as part of their
      // declarator, so the walk ends after them; going on would put outer entries in the wrong
      // place.
      d_print_function_type(dpi, mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    }
    if (mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE) {
      d_print_array_type(dpi, mod, mods->next);
      dpi->templates = hold_dpt;
      return;
    }
    if (mod->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
      // The function's parameters are not a declarator of the local name.
      d_pending_mod *hold_modifiers = dpi->modifiers;
      dpi->modifiers = nullptr;
      d_print_comp(dpi, d_left(mod));
      dpi->modifiers = hold_modifiers;
      d_append_string(dpi, java ? "." : "::");
      const demangle_component *dc = d_right(mod);
      // d_print_typed_name has pushed these qualifiers as entries of their own. Printing them here
      // as well would put them before the parameter list.
      while (is_this_qualifier(dc))
        dc = d_left(dc);
      d_print_comp(dpi, dc);
      dpi->templates = hold_dpt;
      return;
    }
    d_print_mod(dpi, mod);
    dpi->templates = hold_dpt;
  }
}

void d_print_mod(d_print_info *dpi, const demangle_component *mod) {
  switch (mod->type) {
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
    d_append_string(dpi, " restrict");
    return;
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
    d_append_string(dpi, " volatile");
    return;
  case DEMANGLE_COMPONENT_CONST:
  case DEMANGLE_COMPONENT_CONST_THIS:
    d_append_string(dpi, " const");
    return;
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    d_append_char(dpi, ' ');
    d_print_comp(dpi, d_right(mod));
    return;
  case DEMANGLE_COMPONENT_POINTER:
    // Java source has no pointer sign, so a pointer to a class prints as the bare class name.
    if ((dpi->options & DEMANGLE_JAVA) == 0)
      d_append_char(dpi, '*');
    return;
  case DEMANGLE_COMPONENT_REFERENCE:
    d_append_char(dpi, '&');
    return;
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
    d_append_string(dpi, "&&");
    return;
  case DEMANGLE_COMPONENT_COMPLEX:
    d_append_string(dpi, " complex");
    return;
  case DEMANGLE_COMPONENT_IMAGINARY:
    d_append_string(dpi, " imaginary");
    return;
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    if (d_last_char(dpi) != '(')
      d_append_char(dpi, ' ');
    d_print_comp(dpi, d_left(mod));
    d_append_string(dpi, "::*");
    return;
  case DEMANGLE_COMPONENT_TYPED_NAME:
    d_print_comp(dpi, d_left(mod));
    return;
  default:
    d_print_comp(dpi, mod);
    return;
  }
}

// The declarator (the pending modifiers, parenthesised when one of them is
// a pointer, reference or qualifier), the parameters, the this-qualifiers.
void d_print_function_type(d_print_info *dpi, const demangle_component *dc, d_pending_mod *mods) {
  bool need_paren = false;
  bool need_space = false;
  // For "PFivE" the return type and a space are written already; the pending pointer asks for
  // parentheses, and the result is int (*)(). Names and this-qualifiers ask for none.
  for (const d_pending_mod *p = mods; p != nullptr && !p->printed; p = p->next) {
    switch (p->mod->type) {
    case DEMANGLE_COMPONENT_POINTER:
    case DEMANGLE_COMPONENT_REFERENCE:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      need_paren = true;
      break;
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_CONST:
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    case DEMANGLE_COMPONENT_COMPLEX:
    case DEMANGLE_COMPONENT_IMAGINARY:
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
      need_space = true;
      need_paren = true;
      break;
    default:
      break;
    }
    if (need_paren)
      break;
  }
  if (need_paren) {
    if (!need_space && d_last_char(dpi) != '(' && d_last_char(dpi) != '*')
      need_space = true;
    if (need_space && d_last_char(dpi) != ' ')
      d_append_char(dpi, ' ');
    d_append_char(dpi, '(');
  }
  d_pending_mod *hold_modifiers = dpi->modifiers;
  // Parameter types must not see the outer declarators, so the pending list is emptied for them.
  // The entries come in as mods and are walked twice: for the declarator, then for the
  // this-qualifiers after the closing parenthesis.
  dpi->modifiers = nullptr;
  d_print_mod_list(dpi, mods, 0);
  if (need_paren)
    d_append_char(dpi, ')');
  d_append_char(dpi, '(');
  if (d_right(dc) != nullptr)
    d_print_comp(dpi, d_right(dc));
  d_append_char(dpi, ')');
  d_print_mod_list(dpi, mods, 1);
  dpi->modifiers = hold_modifiers;
}

void d_print_array_type(d_print_info *dpi, const demangle_component *dc, d_pending_mod *mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    // The first unprinted entry decides. A pointer gives int (*) [10], while an enclosing array
    // writes its bound first and the brackets join up: "A2_A3_i" gives int [2][3].
    for (const d_pending_mod *p = mods; p != nullptr; p = p->next) {
      if (p->printed)
        continue;
      if (p->mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE)
        need_space = false;
      else
        need_paren = true;
      break;
    }
    if (need_paren)
      d_append_string(dpi, " (");
    d_print_mod_list(dpi, mods, 0);
    if (need_paren)
      d_append_char(dpi, ')');
  }
  if (need_space)
    d_append_char(dpi, ' ');
  d_append_char(dpi, '[');
  if (d_left(dc) != nullptr)
    d_print_comp(dpi, d_left(dc));
  d_append_char(dpi, ']');
}

// ---------------------------------------------------------------- growable string

struct d_growable_string {
  char *buf;
  std::size_t len;
  std::size_t alc;
  int allocation_failure;
};

// Doubles from 2 until need fits, so 300 bytes take 512. If realloc fails, the old buffer is
// freed, the string is emptied and the flag stays set; later calls then do nothing, and printing
// runs to its end without storing text.
void d_growable_string_resize(d_growable_string *dgs, std::size_t need) {
  if (dgs->allocation_failure)
    return;
  std::size_t newalc = dgs->alc > 0 ? dgs->alc : 2;
  while (newalc < need)
    newalc <<= 1;
  char *newbuf = static_cast<char *>(std::realloc(dgs->buf, newalc));
  if (newbuf == nullptr) {
    std::free(dgs->buf);
    *dgs = {nullptr, 0, 0, 1};
    return;
  }
  dgs->buf = newbuf;
  dgs->alc = newalc;
}

void d_growable_string_init(d_growable_string *dgs, std::size_t estimate) {
  *dgs = {nullptr, 0, 0, 0};
  if (estimate > 0)
    d_growable_string_resize(dgs, estimate);
}

void d_growable_string_callback_adapter(const char *s, std::size_t l, void *opaque) {
  auto *dgs = static_cast<d_growable_string *>(opaque);
  // The 1 is for the NUL. As the printer flushes at least once, a successful request leaves a
  // terminated string even for empty text, unless memory ran out.
  std::size_t need = dgs->len + l + 1;
  if (need > dgs->alc)
    d_growable_string_resize(dgs, need);
  if (dgs->allocation_failure)
    return;
  std::memcpy(dgs->buf + dgs->len, s, l);
  dgs->buf[dgs->len + l] = '\0';
  dgs->len += l;
}

// ---------------------------------------------------------------- driver

// The component and substitution arrays of one request: on the stack for
// names of up to a few hundred characters, otherwise one heap block.
class d_work_area {
public:
  d_work_area() = default;
  ~d_work_area() { std::free(heap_); }
  d_work_area(const d_work_area &) = delete;
  d_work_area &operator=(const d_work_area &) = delete;

  // Sets up di for the name; false when the arrays cannot be had.
  bool prepare(const char *mangled, int options, d_info *di) {
    std::size_t len = std::strlen(mangled);
    // Keeps 2 * len, the number of components, within an int.
    if (len > INT_MAX / 2)
      return false;
    // These sizes must match the counts set by cplus_demangle_init_info: two components and one
    // substitution for each character. The substitution pointers follow the components in the same
    // block, which the alignment assertion below permits.
    std::size_t comps_bytes = 2 * len * sizeof(demangle_component);
    std::size_t bytes = comps_bytes + len * sizeof(demangle_component *);
    void *area = stack_;
    if (bytes > sizeof stack_) {
      heap_ = std::malloc(bytes);
      if (heap_ == nullptr)
        return false;
      area = heap_;
    }
    cplus_demangle_init_info(mangled, options, len, di);
    di->comps = static_cast<demangle_component *>(area);
    di->subs = reinterpret_cast<demangle_component **>(static_cast<unsigned char *>(area) + comps_bytes);
    return true;
  }

private:
  static_assert(sizeof(demangle_component) % alignof(demangle_component *) == 0, "subs follow comps aligned");
  alignas(demangle_component) unsigned char stack_[16384];
  void *heap_ = nullptr;
};

// The tests run from left to right and stop at the first mismatch, so a short string is not read
// past its NUL.
bool is_global_ctor_dtor(const char *mangled) {
  return std::strncmp(mangled, "_GLOBAL_", 8) == 0 && (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
         (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_';
}

// Returns 1 on success and 0 on failure. The callback may already have received text when the
// result is 0, because full buffers are delivered before a later error shows.
int d_demangle_callback(const char *mangled, int options, demangle_callbackref callback, void *opaque) {
  bool type;
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    type = false;
  } else if (is_global_ctor_dtor(mangled)) {
    d_print_info dpi;
    d_print_init(&dpi, options, callback, opaque);
    // "_GLOBAL__I_foo" gives "global constructors keyed to foo". What follows the 11 characters of
    // prefix is copied as it stands, not demangled.
    d_append_string(&dpi, mangled[9] == 'I' ? "global constructors keyed to " : "global destructors keyed to ");
    d_append_string(&dpi, mangled + 11);
    d_print_flush(&dpi);
    return d_print_saw_error(&dpi) ? 0 : 1;
  } else if ((options & DEMANGLE_TYPES) != 0) {
    type = true;
  } else {
    return 0;
  }
  d_work_area area;
  d_info di;
  if (!area.prepare(mangled, options, &di))
    return 0;
  demangle_component *dc = type ? cplus_demangle_type(&di) : cplus_demangle_mangled_name(&di, 1);
  // Leftover text is an error only with DEMANGLE_PARAMS; without it the parser stops after a
  // top-level name and leaves the parameters unread.
  if ((options & DEMANGLE_PARAMS) != 0 && d_peek_char(&di) != '\0')
    dc = nullptr;
  return dc == nullptr ? 0 : cplus_demangle_print_callback(options, dc, callback, opaque);
}

// The caller frees the result. Null with a size of 0 means that the name could not be demangled,
// null with 1 that memory ran out. The size of a real buffer is at least 2, so the two cannot be
// confused.
char *d_demangle(const char *mangled, int options, std::size_t *palc) {
  d_growable_string dgs;
  d_growable_string_init(&dgs, 0);
  if (d_demangle_callback(mangled, options, d_growable_string_callback_adapter, &dgs) == 0) {
    std::free(dgs.buf);
    *palc = 0;
    return nullptr;
  }
  *palc = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

// Walks from the root to the constructor or destructor the name declares.
bool is_ctor_or_dtor(const char *mangled, zyx_v3_ctor_kinds *ctor_kind, zyx_v3_dtor_kinds *dtor_kind) {
  *ctor_kind = static_cast<zyx_v3_ctor_kinds>(0);
  *dtor_kind = static_cast<zyx_v3_dtor_kinds>(0);
  d_work_area area;
  d_info di;
  if (!area.prepare(mangled, zyx_v3_demangling, &di))
    return false;
  const demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  // Wrappers are left through their left operand and qualified names through the right, whose last
  // part decides: _ZN1AC1Ev goes from the typed name to A::A to a CTOR of kind 1. The components
  // lie in area, so the walk must end before that goes out of scope.
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_TYPED_NAME:
    case DEMANGLE_COMPONENT_TEMPLATE:
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
      dc = d_left(dc);
      break;
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_CTOR:
      *ctor_kind = dc->u.s_ctor.kind;
      return true;
    case DEMANGLE_COMPONENT_DTOR:
      *dtor_kind = dc->u.s_dtor.kind;
      return true;
    default:
      return false;
    }
  }
  return false;
}

// Java names print with parameters, and with the return type after the parameter list.
constexpr int java_options = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RET_POSTFIX;

} // namespace

int cplus_demangle_print_callback(int options, const demangle_component *tree, demangle_callbackref callback,
                                  void *opaque) {
  d_print_info dpi;
  d_print_init(&dpi, options, callback, opaque);
  d_print_comp(&dpi, tree);
  // Sends the rest of the buffer, also after an error, so only the return value tells whether the
  // text is complete.
  d_print_flush(&dpi);
  return d_print_saw_error(&dpi) ? 0 : 1;
}

// estimate only sets the first size of the buffer. Zero or less starts with none, and a low guess
// is made up for by growing.
char *cplus_demangle_print(int options, const demangle_component *tree, int estimate, std::size_t *allocated) {
  d_growable_string dgs;
  d_growable_string_init(&dgs, estimate > 0 ? static_cast<std::size_t>(estimate) : 0);
  if (cplus_demangle_print_callback(options, tree, d_growable_string_callback_adapter, &dgs) == 0) {
    std::free(dgs.buf);
    *allocated = 0;
    return nullptr;
  }
  *allocated = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

// The caller frees the result. The size is dropped, so a null covers both a name that could not be
// demangled and a lack of memory.
char *cplus_demangle_v3(const char *mangled, int options) {
  std::size_t allocated;
  return d_demangle(mangled, options, &allocated);
}

int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback, void *opaque) {
  return d_demangle_callback(mangled, options, callback, opaque);
}

char *java_demangle_v3(const char *mangled) {
  std::size_t allocated;
  return d_demangle(mangled, java_options, &allocated);
}

int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque) {
  return d_demangle_callback(mangled, java_options, callback, opaque);
}

int is_zyx_v3_mangled_ctor(const char *name) {
  zyx_v3_ctor_kinds ctor_kind;
  zyx_v3_dtor_kinds dtor_kind;
  // Both kinds are cleared before the walk, so a destructor's name gives 0 here and a nonzero
  // result means a constructor.
  return is_ctor_or_dtor(name, &ctor_kind, &dtor_kind) ? ctor_kind : 0;
}

int is_zyx_v3_mangled_dtor(const char *name) {
  zyx_v3_ctor_kinds ctor_kind;
  zyx_v3_dtor_kinds dtor_kind;
  return is_ctor_or_dtor(name, &ctor_kind, &dtor_kind) ? dtor_kind : 0;
}

} // namespace kest
