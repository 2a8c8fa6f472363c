// The demangler's front: the table of styles and the current one, the
// style-choosing cplus_demangle, the decoding of Ada-style names, and the
// demangler of the older schemes (the compiler's own before the V3 ABI and
// the cfront-derived ones), which reads a name left to right into growable
// texts and remembers the types it meets for later back-references.
#include "demangle.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "libkest.h"
#include "safe-ctype.h"

namespace kest {

// cplus_demangle_name_to_style matches the names here and cplus_demangle_set_style the styles.
// Both loops stop at the row whose name is null, so that row must stay last, and
// unknown_demangling can never become the current style.
const demangler_engine libkest_demanglers[] = {
    {"none", no_demangling, "Demangling disabled"},
    {"auto", auto_demangling, "Automatic selection based on executable"},
    {"zyx", zyx_demangling, "ZYX (z++) style demangling"},
    {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
    {"arm", arm_demangling, "ARM style demangling"},
    {"hp", hp_demangling, "HP (aCC) style demangling"},
    {"edg", edg_demangling, "EDG style demangling"},
    {"zyx-v3", zyx_v3_demangling, "ZYX (z++) V3 ABI-style demangling"},
    {"java", java_demangling, "Java style demangling"},
    {"pelka", pelka_demangling, "PELKA style demangling"},
    {nullptr, unknown_demangling, nullptr},
};

// cplus_demangle uses this when a request's options carry no style bits. Under auto, the V3 scheme
// is tried first and the older readers only after it returns null.
demangling_styles current_demangling_style = auto_demangling;

// The set is read as a C string by strchr and strpbrk, so the closing NUL has to stay.
// set_cplus_marker_for_demangling overwrites the first slot only; '$' is repeated in the third
// slot and thus remains a marker afterwards.
char cplus_markers[] = {'$', '.', '$', '\0'};

namespace {

// ---------------------------------------------------------------- older styles

// What one request (with the names embedded in it) may spend.
constexpr int old_depth_limit = 512;
// Counts the characters put into all texts of a request, temporaries included: string_need adds to
// the total and nothing subtracts when a text is freed. Back-references can expand a short name
// many times over, and this bounds the result.
constexpr std::size_t old_text_limit = std::size_t{1} << 20;

// One record is shared by pointer between a request, its texts and the names embedded in it. The
// depth falls again as readers return, but the text total only grows and exceeded, once set, stays
// set, so trying another reading cannot revive a request that ran out.
struct old_limits {
  int depth;
  std::size_t text;
  bool exceeded;
};

// A growable text; every character it is given counts against the request.
struct string {
  // Start of the buffer, null until the first character is added.
  char *b;
  // One past the last used character. Lowering it cuts the text without touching the buffer. No
  // NUL is stored here, so the C string functions cannot be used on b.
  char *p;
  // One past the end of the allocated block, which string_need keeps at least one character beyond
  // the text it makes room for.
  char *e;
  old_limits *limits;
};

// This does not free an earlier buffer. do_type and do_arg call it on their result, so a caller
// that reuses a text for them must string_delete it first.
void string_init(string *s, old_limits *limits) { *s = {nullptr, nullptr, nullptr, limits}; }

// The limits pointer is kept, so a deleted text can be appended to again and simply allocates a
// new buffer.
void string_delete(string *s) {
  std::free(s->b);
  s->b = s->p = s->e = nullptr;
}

// Keeps the buffer for reuse, unlike string_delete.
void string_clear(string *s) { s->p = s->b; }

bool string_empty(const string *s) { return s->b == s->p; }

std::size_t string_len(const string *s) { return static_cast<std::size_t>(s->p - s->b); }

// Room for n more characters and a NUL; false once the request is over its text.
bool string_need(string *s, std::size_t n) {
  // The total never passes the limit, so the subtraction cannot wrap, whereas adding n to the
  // total first could.
  if (s->limits->exceeded || n > old_text_limit - s->limits->text) {
    s->limits->exceeded = true;
    return false;
  }
  s->limits->text += n;
  // The first block has at least 32 characters, so short names need no second allocation.
  if (s->b == nullptr) {
    std::size_t size = n + 1 < 32 ? 32 : n + 1;
    s->p = s->b = static_cast<char *>(xmalloc(size));
    s->e = s->b + size;
  } else if (static_cast<std::size_t>(s->e - s->p) < n + 1) {
    // The used length is taken before xrealloc because the block may move, which would make the
    // old p meaningless. Doubling keeps repeated one-character appends cheap.
    std::size_t used = string_len(s);
    std::size_t size = 2 * (used + n + 1);
    s->b = static_cast<char *>(xrealloc(s->b, size));
    s->p = s->b + used;
    s->e = s->b + size;
  }
  return true;
}

// When string_need refuses, the text stays as it was and the caller is not told. The readers
// therefore look at limits->exceeded before they report success.
void string_appendn(string *s, const char *text, std::size_t n) {
  if (n == 0 || !string_need(s, n))
    return;
  std::memcpy(s->p, text, n);
  s->p += n;
}

void string_append(string *s, const char *text) {
  if (text != nullptr)
    string_appendn(s, text, std::strlen(text));
}

void string_appends(string *s, const string *other) { string_appendn(s, other->b, string_len(other)); }

void string_prependn(string *s, const char *text, std::size_t n) {
  if (n == 0 || !string_need(s, n))
    return;
  // The old text moves up within the same buffer and the two ranges can overlap, hence memmove.
  std::memmove(s->b + n, s->b, string_len(s));
  std::memcpy(s->b, text, n);
  s->p += n;
}

void string_prepend(string *s, const char *text) {
  if (text != nullptr)
    string_prependn(s, text, std::strlen(text));
}

void string_prepends(string *s, const string *other) { string_prependn(s, other->b, string_len(other)); }

void string_append_template_idx(string *s, int index) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "T%d", index);
  string_append(s, buf);
}

// A NUL-terminated heap copy of len characters (text may be null when len is 0).
char *copy_text(const char *text, std::size_t len) {
  auto *copy = static_cast<char *>(xmalloc(len + 1));
  if (len > 0)
    std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

char *string_copy(const string *s) { return copy_text(s->b, string_len(s)); }

// tk_none is 0, and the readers that return a kind as an int use 0 for failure, so a successful
// read has to give a nonzero kind. For a template value argument, the kind of its type decides how
// demangle_template_value_parm reads the value.
enum type_kind_t { tk_none, tk_pointer, tk_reference, tk_integral, tk_bool, tk_char, tk_real };

// The state of reading one mangled name. It owns its vectors, their entries and previous_argument,
// while limits belongs to the request. A zeroed record is a valid empty one.
struct work_stuff {
  int options;
  // Mangled text of the types met so far, reached through 'T' and 'N' codes and read again by
  // do_type at each use.
  char **typevec;
  int ntypes;
  int typevec_size;
  // Finished text of the qualified prefixes and classes, reached through 'K' codes.
  char **ktypevec;
  int numk;
  int ksize;
  // Finished text of names, reached through 'B' codes. An entry is null from the moment its slot
  // is reserved until its name has been read.
  char **btypevec;
  int numb;
  int bsize;
  // Bit 0 asks the class reader to supply the function name as well. The value 2 marks a name for
  // global constructors and leaves bit 0 clear, so the class reader does not react to it.
  // destructor works the same way.
  int constructor;
  int destructor;
  int static_type;
  // Where the template arguments begin in the class name being read: -1 while undecided, 0 when
  // there are none.
  int temp_start;
  int type_quals;
  int dllimported;
  // Texts of the arguments of a function template, set by demangle_template for an 'H' code. While
  // this is null, a parameter reference is printed as "T" and its index.
  char **tmpl_argvec;
  int ntmpl_args;
  // Above zero while a function type's own list is read. remember_type then stores nothing, so
  // those types take no 'T' index.
  int forgetting_types;
  // Text of the last argument read, repeated by an 'n' code; nrepeats says how many copies are
  // still due.
  string *previous_argument;
  int nrepeats;
  old_limits *limits;
};

// The text is joined directly to the word "operator", so " new" begins with a space to give
// "operator new". Only cplus_mangle_opname looks at the flags; the lookups by code ignore them.
struct optable_row {
  const char *in;
  const char *out;
  int flags;
};

// Row order matters. demangle_expression takes the first row whose code begins the remaining text,
// so "plus" must stand before "pl", or "us" would be left unread. cplus_mangle_opname also takes
// the first match: with DEMANGLE_ANSI, "*=" gives "amu" and not "aml".
constexpr optable_row optable[] = {
    {"nw", " new", DEMANGLE_ANSI},
    {"dl", " delete", DEMANGLE_ANSI},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", DEMANGLE_ANSI},
    {"vd", " delete []", DEMANGLE_ANSI},
    {"as", "=", DEMANGLE_ANSI},
    {"ne", "!=", DEMANGLE_ANSI},
    {"eq", "==", DEMANGLE_ANSI},
    {"ge", ">=", DEMANGLE_ANSI},
    {"gt", ">", DEMANGLE_ANSI},
    {"le", "<=", DEMANGLE_ANSI},
    {"lt", "<", DEMANGLE_ANSI},
    {"plus", "+", 0},
    {"pl", "+", DEMANGLE_ANSI},
    {"apl", "+=", DEMANGLE_ANSI},
    {"minus", "-", 0},
    {"mi", "-", DEMANGLE_ANSI},
    {"ami", "-=", DEMANGLE_ANSI},
    {"mult", "*", 0},
    {"ml", "*", DEMANGLE_ANSI},
    {"amu", "*=", DEMANGLE_ANSI},
    {"aml", "*=", DEMANGLE_ANSI},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", DEMANGLE_ANSI},
    {"amd", "%=", DEMANGLE_ANSI},
    {"trunc_div", "/", 0},
    {"dv", "/", DEMANGLE_ANSI},
    {"adv", "/=", DEMANGLE_ANSI},
    {"truth_andif", "&&", 0},
    {"aa", "&&", DEMANGLE_ANSI},
    {"truth_orif", "||", 0},
    {"oo", "||", DEMANGLE_ANSI},
    {"truth_not", "!", 0},
    {"nt", "!", DEMANGLE_ANSI},
    {"postincrement", "++", 0},
    {"pp", "++", DEMANGLE_ANSI},
    {"postdecrement", "--", 0},
    {"mm", "--", DEMANGLE_ANSI},
    {"bit_ior", "|", 0},
    {"or", "|", DEMANGLE_ANSI},
    {"aor", "|=", DEMANGLE_ANSI},
    {"bit_xor", "^", 0},
    {"er", "^", DEMANGLE_ANSI},
    {"aer", "^=", DEMANGLE_ANSI},
    {"bit_and", "&", 0},
    {"ad", "&", DEMANGLE_ANSI},
    {"aad", "&=", DEMANGLE_ANSI},
    {"bit_not", "~", 0},
    {"co", "~", DEMANGLE_ANSI},
    {"call", "()", 0},
    {"cl", "()", DEMANGLE_ANSI},
    {"alshift", "<<", 0},
    {"ls", "<<", DEMANGLE_ANSI},
    {"als", "<<=", DEMANGLE_ANSI},
    {"arshift", ">>", 0},
    {"rs", ">>", DEMANGLE_ANSI},
    {"ars", ">>=", DEMANGLE_ANSI},
    {"component", "->", 0},
    {"pt", "->", DEMANGLE_ANSI},
    {"rf", "->", DEMANGLE_ANSI},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", DEMANGLE_ANSI},
    {"compound", ", ", 0},
    {"cm", ", ", DEMANGLE_ANSI},
    {"cond", "?:", 0},
    {"cn", "?:", DEMANGLE_ANSI},
    {"max", ">?", 0},
    {"mx", ">?", DEMANGLE_ANSI},
    {"min", "<?", 0},
    {"mn", "<?", DEMANGLE_ANSI},
    {"nop", "", 0},
    {"rm", "->*", DEMANGLE_ANSI},
    {"sz", "sizeof ", DEMANGLE_ANSI},
};
static_assert(std::size(optable) == 79, "79 operators");

// The first row whose code is exactly these len characters.
const optable_row *find_operator(const char *code, std::size_t len) {
  for (const optable_row &row : optable)
    if (std::strlen(row.in) == len && std::memcmp(row.in, code, len) == 0)
      return &row;
  return nullptr;
}

// strchr also finds the terminating NUL, so without the first test the end of a name would count
// as a marker.
bool is_marker(char c) { return c != '\0' && std::strchr(cplus_markers, c) != nullptr; }

const char *find_marker(const char *text) { return std::strpbrk(text, cplus_markers); }

// Style tests on the request's options.
bool style_auto(const work_stuff *w) { return (w->options & auto_demangling) != 0; }
bool style_zyx(const work_stuff *w) { return (w->options & zyx_demangling) != 0; }
bool style_lucid(const work_stuff *w) { return (w->options & lucid_demangling) != 0; }
bool style_arm(const work_stuff *w) { return (w->options & arm_demangling) != 0; }
bool style_hp(const work_stuff *w) { return (w->options & hp_demangling) != 0; }
bool style_edg(const work_stuff *w) { return (w->options & edg_demangling) != 0; }
bool style_zyx_or_auto(const work_stuff *w) { return style_zyx(w) || style_auto(w); }
// These styles spell constructors "__ct" and destructors "__dt", and count back-references from
// one instead of zero.
bool style_cfront(const work_stuff *w) { return style_lucid(w) || style_arm(w) || style_hp(w) || style_edg(w); }
bool print_params(const work_stuff *w) { return (w->options & DEMANGLE_PARAMS) != 0; }
bool print_ansi(const work_stuff *w) { return (w->options & DEMANGLE_ANSI) != 0; }
const char *scope_string(const work_stuff *w) { return (w->options & DEMANGLE_JAVA) != 0 ? "." : "::"; }

void append_blank(string *s) {
  if (!string_empty(s))
    string_append(s, " ");
}

// Counts one level of the recursive readers; a request deeper than the
// limit fails.
class old_nesting {
public:
  explicit old_nesting(work_stuff *work) : limits_(work->limits) { ++limits_->depth; }
  ~old_nesting() { --limits_->depth; }
  old_nesting(const old_nesting &) = delete;
  old_nesting &operator=(const old_nesting &) = delete;
  // The constructor has already counted this level, so the test becomes true at the 513th nested
  // reader.
  bool too_deep() const { return limits_->depth > old_depth_limit; }

private:
  // Held directly instead of through the work record, because internal_cplus_demangle may reset
  // work->limits to null before its guard is destroyed.
  old_limits *limits_;
};

// ------------------------------------------------ numbers

// Decimal digits; -1 without a digit or on overflow (the digits are skipped).
int consume_count(const char **type) {
  if (!ISDIGIT(static_cast<unsigned char>(**type)))
    return -1;
  int count = 0;
  while (ISDIGIT(static_cast<unsigned char>(**type))) {
    int digit = **type - '0';
    // Tests that count * 10 + digit fits before computing it. With a 32-bit int and count
    // 214748364, a digit of 7 gives a bound of 214748364 and passes, while 8 gives 214748363 and
    // fails.
    if (count > (INT_MAX - digit) / 10) {
      while (ISDIGIT(static_cast<unsigned char>(**type)))
        ++*type;
      return -1;
    }
    count = count * 10 + digit;
    ++*type;
  }
  return count;
}

// One digit, or '_' digits '_'.
int consume_count_with_underscores(const char **mangled) {
  // "_12_" gives 12 and reads all four characters, while "12" gives 1 and leaves the "2" for the
  // next reader.
  if (**mangled == '_') {
    ++*mangled;
    int idx = consume_count(mangled);
    if (idx == -1 || **mangled != '_')
      return -1;
    ++*mangled;
    return idx;
  }
  if (!ISDIGIT(static_cast<unsigned char>(**mangled)))
    return -1;
  return *(*mangled)++ - '0';
}

// A digit; several digits count only when an '_' ends them.
bool get_count(const char **type, int *count) {
  if (!ISDIGIT(static_cast<unsigned char>(**type)))
    return false;
  *count = **type - '0';
  ++*type;
  if (!ISDIGIT(static_cast<unsigned char>(**type)))
    return true;
  // Looks ahead without moving the cursor. "12_" gives 12 and reads the underscore too; "12"
  // followed by anything else gives 1 and leaves the cursor on the "2".
  const char *p = *type;
  int n = *count;
  do {
    int digit = *p - '0';
    // On overflow the call fails with only the first digit read.
    if (n > (INT_MAX - digit) / 10)
      return false;
    n = n * 10 + digit;
    ++p;
  } while (ISDIGIT(static_cast<unsigned char>(*p)));
  if (*p == '_') {
    *type = p + 1;
    *count = n;
  }
  return true;
}

// A count of characters that must all be there.
int consume_length(const char **mangled) {
  int n = consume_count(mangled);
  if (n < 0 || static_cast<std::size_t>(n) > std::strlen(*mangled))
    return -1;
  return n;
}

// ------------------------------------------------ qualifiers

int code_for_qualifier(char c) {
  // The codes are separate bits, so qualifiers can be combined with '|' and used as an index in
  // qualifier_string: 'C' and 'V' together give 3, "const volatile".
  switch (c) {
  case 'C':
    return 1;
  case 'V':
    return 2;
  case 'u':
    return 4;
  default:
    return 0;
  }
}

const char *qualifier_string(int type_quals) {
  static constexpr const char *texts[] = {"",           "const",           "volatile",           "const volatile",
                                          "__restrict", "const __restrict", "volatile __restrict",
                                          "const volatile __restrict"};
  // The mask keeps the index inside the eight texts whatever other bits are set.
  return texts[type_quals & 7];
}

const char *demangle_qualifier(char c) { return qualifier_string(code_for_qualifier(c)); }

// ------------------------------------------------ remembered types

void grow_slots(char ***vec, int *size, int count, int initial) {
  // Makes room for one more entry. A vector that starts at 3 slots goes on to 6 and then 12, and
  // the entries past count are uninitialised.
  if (count < *size)
    return;
  *size = *size == 0 ? initial : 2 * *size;
  *vec = static_cast<char **>(xrealloc(*vec, static_cast<std::size_t>(*size) * sizeof(char *)));
}

// Takes the mangled text, not the printed one, so that a later 'T' code can go through do_type
// again and combine with the modifiers around it.
void remember_type(work_stuff *work, const char *start, std::size_t len) {
  if (work->forgetting_types)
    return;
  grow_slots(&work->typevec, &work->typevec_size, work->ntypes, 3);
  work->typevec[work->ntypes++] = copy_text(start, len);
}

// Unlike remember_type this ignores forgetting_types, so 'K' indices advance inside function types
// as well.
void remember_Ktype(work_stuff *work, const char *start, std::size_t len) {
  grow_slots(&work->ktypevec, &work->ksize, work->numk, 5);
  work->ktypevec[work->numk++] = copy_text(start, len);
}

// Reserves a slot, filled by remember_Btype once the name is known.
int register_Btype(work_stuff *work) {
  // Reserving the slot before the name is read gives an enclosing name a lower index than the
  // names inside it. Until it is filled the slot is null, and demangle_base_type refuses a null
  // slot, so a name cannot refer to itself.
  grow_slots(&work->btypevec, &work->bsize, work->numb, 5);
  work->btypevec[work->numb] = nullptr;
  return work->numb++;
}

void remember_Btype(work_stuff *work, const char *start, std::size_t len, int index) {
  std::free(work->btypevec[index]);
  work->btypevec[index] = copy_text(start, len);
}

// Drops the entries but keeps the vector, so indices start again from the beginning without a new
// allocation.
void forget_types(work_stuff *work) {
  while (work->ntypes > 0) {
    --work->ntypes;
    std::free(work->typevec[work->ntypes]);
    work->typevec[work->ntypes] = nullptr;
  }
}

void free_slots(char ***vec, int *count, int *size) {
  for (int i = 0; i < *count; ++i)
    std::free((*vec)[i]);
  std::free(*vec);
  *vec = nullptr;
  *count = 0;
  *size = 0;
}

// The 'B' and 'K' vectors outlive internal_cplus_demangle, so whoever owns the work record has to
// call this or delete_work_stuff afterwards.
void squangle_mop_up(work_stuff *work) {
  free_slots(&work->btypevec, &work->numb, &work->bsize);
  free_slots(&work->ktypevec, &work->numk, &work->ksize);
}

void free_template_args(work_stuff *work) {
  for (int i = 0; i < work->ntmpl_args; ++i)
    std::free(work->tmpl_argvec[i]);
  std::free(work->tmpl_argvec);
  work->tmpl_argvec = nullptr;
  work->ntmpl_args = 0;
}

// Run at the end of internal_cplus_demangle. It frees everything the record owns except the 'B'
// and 'K' vectors.
void delete_non_B_K_work_stuff(work_stuff *work) {
  forget_types(work);
  std::free(work->typevec);
  work->typevec = nullptr;
  work->typevec_size = 0;
  free_template_args(work);
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
    std::free(work->previous_argument);
    work->previous_argument = nullptr;
  }
}

void delete_work_stuff(work_stuff *work) {
  delete_non_B_K_work_stuff(work);
  squangle_mop_up(work);
}

// Allocates for the full capacity, so that the copied size field stays true, and keeps a reserved
// null entry null.
char **copy_slots(char *const *from, int count, int size) {
  if (size == 0)
    return nullptr;
  auto **to = static_cast<char **>(xmalloc(static_cast<std::size_t>(size) * sizeof(char *)));
  for (int i = 0; i < count; ++i)
    to[i] = from[i] != nullptr ? copy_text(from[i], std::strlen(from[i])) : nullptr;
  return to;
}

// Makes `to` a deep copy of `from`.
void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from) {
  // The target must be a zeroed or live record, since its old contents are freed here. The
  // assignment that follows copies the owning pointers, and each is then replaced by a copy, or
  // both records would free the same blocks. limits stays shared, so restoring a record does not
  // give back text already spent.
  delete_work_stuff(to);
  *to = *from;
  to->typevec = copy_slots(from->typevec, from->ntypes, from->typevec_size);
  to->ktypevec = copy_slots(from->ktypevec, from->numk, from->ksize);
  to->btypevec = copy_slots(from->btypevec, from->numb, from->bsize);
  to->tmpl_argvec = copy_slots(from->tmpl_argvec, from->ntmpl_args, from->ntmpl_args);
  if (from->previous_argument != nullptr) {
    to->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(to->previous_argument, from->limits);
    string_appends(to->previous_argument, from->previous_argument);
  }
}

// ------------------------------------------------ readers

char *internal_cplus_demangle(work_stuff *work, const char *mangled);
int do_type(work_stuff *work, const char **mangled, string *result);
bool demangle_args(work_stuff *work, const char **mangled, string *declp);
bool demangle_nested_args(work_stuff *work, const char **mangled, string *declp);
bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname, bool is_type,
                       bool remember);
bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname, bool append);
bool demangle_signature(work_stuff *work, const char **mangled, string *declp);
bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s, type_kind_t tk);

// A complete mangled name inside another, on a fresh work record that
// shares the request's limits; null when it does not demangle.
char *demangle_embedded(work_stuff *work, const char *name, std::size_t len) {
  // The readers find the end of their input by its NUL, so the embedded part needs a terminated
  // copy of its own.
  char *copy = copy_text(name, len);
  work_stuff inner{};
  // An empty record means that back-references inside the embedded name count from that name's own
  // types. Only the options and the limits carry over, and sharing the limits makes nested names
  // draw on one budget.
  inner.options = work->options;
  inner.limits = work->limits;
  char *result = internal_cplus_demangle(&inner, copy);
  delete_work_stuff(&inner);
  std::free(copy);
  return result;
}

// A name embedded in a template value or argument: demangled when it can
// be, else as it stands.
void append_embedded(work_stuff *work, string *s, const char *name, std::size_t len) {
  if (char *text = demangle_embedded(work, name, len)) {
    string_append(s, text);
    std::free(text);
  } else {
    string_appendn(s, name, len);
  }
}

// A template parameter reference: index and level, as text of the
// argument or "T%d".
bool template_parm_reference(work_stuff *work, const char **mangled, string *s) {
  // "01" is index 0 at level 1. The level has to be there but does not affect the choice of
  // argument.
  int idx = consume_count_with_underscores(mangled);
  if (idx == -1 || consume_count_with_underscores(mangled) == -1)
    return false;
  // Without the arguments of a function template the parameter has no text to stand for it. Once a
  // vector exists, an index beyond it is a failure instead.
  if (work->tmpl_argvec == nullptr) {
    string_append_template_idx(s, idx);
    return true;
  }
  if (idx >= work->ntmpl_args || work->tmpl_argvec[idx] == nullptr)
    return false;
  string_append(s, work->tmpl_argvec[idx]);
  return true;
}

// A leading '+' is dropped and a '-' kept. At least one digit is required, and the digits are
// copied as text, so their number is not bounded by an int.
bool snarf_numeric_literal(const char **args, string *arg) {
  if (**args == '-') {
    string_append(arg, "-");
    ++*args;
  } else if (**args == '+') {
    ++*args;
  }
  if (!ISDIGIT(static_cast<unsigned char>(**args)))
    return false;
  while (ISDIGIT(static_cast<unsigned char>(**args)))
    string_appendn(arg, (*args)++, 1);
  return true;
}

// cfront's template marker inside a class name of n characters; *args is
// set to the arguments.
bool arm_pt(const work_stuff *work, const char *mangled, int n, const char **anchor, const char **args) {
  // The marker is followed by a count that covers the '_' after it and all the arguments, and must
  // end exactly at the end of the name. In "Vec__pt__2_i", 12 characters long, the name part is
  // "Vec", the count 2 covers "_i", and args is left on "i".
  const char *e = mangled + n;
  auto ends_at_name = [&](const char *marker, std::size_t marker_len) {
    *anchor = std::strstr(mangled, marker);
    if (*anchor == nullptr || *anchor >= e)
      return false;
    *args = *anchor + marker_len;
    int len = consume_count(args);
    if (len == -1 || *args + len != e || **args != '_')
      return false;
    ++*args;
    return true;
  };
  if ((style_arm(work) || style_hp(work)) && ends_at_name("__pt__", 6))
    return true;
  if (style_auto(work) || style_edg(work)) {
    // The first marker found in the text decides the result. If its count does not reach the end
    // of the name, the other markers are not tried.
    for (const char *marker : {"__tm__", "__ps__", "__pt__"})
      if (std::strstr(mangled, marker) != nullptr)
        return ends_at_name(marker, 6);
    if (std::strstr(mangled, "__S") != nullptr)
      return ends_at_name("__S", 3);
  }
  return false;
}

bool do_hpacc_template_const_value(const char **mangled, string *result) {
  // 'U' or 'S' gives the signedness, then 'P' or 'N' the sign: "SN5" becomes "-5" and "UP3"
  // becomes "3U". 'M' has no digits and stands for the one value written out below.
  bool unsigned_const = **mangled == 'U';
  ++*mangled;
  switch (**mangled) {
  case 'N':
    string_append(result, "-");
    [[fallthrough]];
  case 'P':
    ++*mangled;
    break;
  case 'M':
    string_append(result, "-2147483648");
    ++*mangled;
    return true;
  default:
    return false;
  }
  if (!ISDIGIT(static_cast<unsigned char>(**mangled)))
    return false;
  while (ISDIGIT(static_cast<unsigned char>(**mangled)))
    string_appendn(result, (*mangled)++, 1);
  if (unsigned_const)
    string_append(result, "U");
  return true;
}

// Steps over the 'A', then reads a count and a name. The result is the address of that name,
// demangled when possible.
bool do_hpacc_template_literal(work_stuff *work, const char **mangled, string *result) {
  ++*mangled;
  int len = consume_length(mangled);
  if (len <= 0)
    return false;
  string_append(result, "&");
  append_embedded(work, result, *mangled, static_cast<std::size_t>(len));
  *mangled += len;
  return true;
}

// HP's template arguments after an 'X': "<" arguments separated by ",", ">".
void demangle_hp_template_args(work_stuff *work, const char **mangled, string *declp) {
  string arg;
  string_init(&arg, work->limits);
  string_append(declp, "<");
  for (;;) {
    // do_type initialises its result without freeing it, so the buffer of the previous argument
    // has to go before each round.
    string_delete(&arg);
    bool ok;
    switch (**mangled) {
    case 'T':
      ++*mangled;
      ok = do_type(work, mangled, &arg) != 0;
      break;
    case 'U':
    case 'S':
      ok = do_hpacc_template_const_value(mangled, &arg);
      break;
    case 'A':
      ok = do_hpacc_template_literal(work, mangled, &arg);
      break;
    default:
      ok = false;
      break;
    }
    if (!ok)
      break;
    string_appends(declp, &arg);
    if (**mangled == '\0' || **mangled == '_')
      break;
    string_append(declp, ",");
  }
  string_append(declp, ">");
  string_delete(&arg);
  if (**mangled == '_')
    ++*mangled;
}

// cfront's template arguments between args and e: "<" arguments separated by ",", ">".
void demangle_cfront_template_args(work_stuff *work, const char *args, const char *e, string *declp) {
  string arg;
  string type_str;
  string_init(&arg, work->limits);
  string_init(&type_str, work->limits);
  string_append(declp, "<");
  // Cleared when an argument cannot be read. The text built so far then keeps its trailing comma
  // before the ">".
  bool complete = true;
  while (args < e) {
    string_delete(&arg);
    bool ok = true;
    switch (*args) {
    // A type and then its value: "XiL5" becomes "(int)5". The type is read into its own text
    // because do_type would reset arg.
    case 'X':
      ++args;
      ok = do_type(work, &args, &type_str) != 0;
      if (ok) {
        string_append(&arg, "(");
        string_appends(&arg, &type_str);
        string_append(&arg, ")");
      }
      string_delete(&type_str);
      ok = ok && *args == 'L';
      if (ok) {
        ++args;
        ok = snarf_numeric_literal(&args, &arg);
      }
      break;
    case 'L':
      ++args;
      ok = snarf_numeric_literal(&args, &arg);
      break;
    default: {
      // do_type can succeed without reading anything, for example at a '_' or at the end of the
      // text. Requiring progress keeps this loop from running forever.
      const char *before = args;
      ok = do_type(work, &args, &arg) != 0 && args != before;
      break;
    }
    }
    if (!ok) {
      complete = false;
      break;
    }
    string_appends(declp, &arg);
    string_append(declp, ",");
  }
  string_delete(&arg);
  // Each argument adds a comma after itself, so the last one is cut off again by lowering p.
  if (complete && args >= e && !string_empty(declp) && declp->p[-1] == ',')
    --declp->p;
  string_append(declp, ">");
}

bool is_anonymous_namespace(const char *name, int n) {
  // The length test makes name[10] readable. The shape is "_GLOBAL_", a marker, 'N' and the same
  // marker again, as in "_GLOBAL_$N$" and more text.
  return n > 10 && std::strncmp(name, "_GLOBAL_", 8) == 0 && is_marker(name[8]) && name[9] == 'N' &&
         name[10] == name[8];
}

// A class name of n characters, with cfront or HP template arguments.
void demangle_arm_hp_template(work_stuff *work, const char **mangled, int n, string *declp) {
  old_nesting nesting(work);
  if (nesting.too_deep()) {
    work->limits->exceeded = true;
    return;
  }
  const char *p;
  const char *args;
  // In this style the 'X' stands directly after the n characters of the name and is not counted in
  // them. A name that itself contains '<' is cut there, so that the arguments are not printed
  // twice.
  if (style_hp(work) && (*mangled)[n] == 'X') {
    const char *spec = std::strchr(*mangled, '<');
    if (spec != nullptr && spec - *mangled < n)
      string_appendn(declp, *mangled, static_cast<std::size_t>(spec - *mangled));
    else
      string_appendn(declp, *mangled, static_cast<std::size_t>(n));
    *mangled += n + 1;
    // Notes where "<" will begin, so that demangle_class can drop the arguments when it repeats
    // the class as a constructor's name. Only the first note counts; nested templates leave it
    // alone.
    if (work->temp_start == -1)
      work->temp_start = static_cast<int>(string_len(declp));
    int hold_options = work->options;
    // Function types among the arguments are printed with their parameters even when the caller
    // did not ask for parameters. The caller's options come back right after.
    work->options |= DEMANGLE_PARAMS;
    demangle_hp_template_args(work, mangled, declp);
    work->options = hold_options;
    return;
  }
  if (arm_pt(work, *mangled, n, &p, &args)) {
    string_appendn(declp, *mangled, static_cast<std::size_t>(p - *mangled));
    if (work->temp_start == -1)
      work->temp_start = static_cast<int>(string_len(declp));
    int hold_options = work->options;
    work->options |= DEMANGLE_PARAMS;
    demangle_cfront_template_args(work, args, *mangled + n, declp);
    work->options = hold_options;
  } else if (is_anonymous_namespace(*mangled, n)) {
    string_append(declp, "{anonymous}");
  } else {
    // Zero says that the name has no template arguments, and demangle_class then repeats it whole.
    if (work->temp_start == -1)
      work->temp_start = 0;
    string_appendn(declp, *mangled, static_cast<std::size_t>(n));
  }
  *mangled += n;
}

bool demangle_class_name(work_stuff *work, const char **mangled, string *declp) {
  int n = consume_length(mangled);
  if (n < 0)
    return false;
  demangle_arm_hp_template(work, mangled, n, declp);
  return !work->limits->exceeded;
}

// "Class::" in front; for a constructor or destructor the class also names the function.
bool demangle_class(work_stuff *work, const char **mangled, string *declp) {
  string class_name;
  string_init(&class_name, work->limits);
  // Reserved before the name is read, so this class comes ahead of the classes in its template
  // arguments in the 'B' numbering.
  int btype = register_Btype(work);
  bool success = false;
  if (demangle_class_name(work, mangled, &class_name)) {
    char *end = class_name.p;
    // With "3Foo" and an empty declp, a constructor makes "Foo" here and "Foo::Foo" below; a
    // destructor makes "~Foo" and then "Foo::~Foo". For "Vec<int>" temp_start is 3, so the
    // function is named "Vec" only. Bit 0 is used up here so that the name is added once.
    if ((work->constructor & 1) || (work->destructor & 1)) {
      if (work->temp_start > 0 && static_cast<std::size_t>(work->temp_start) <= string_len(&class_name))
        class_name.p = class_name.b + work->temp_start;
      string_prepends(declp, &class_name);
      if (work->destructor & 1) {
        string_prepend(declp, "~");
        work->destructor -= 1;
      } else {
        work->constructor -= 1;
      }
    }
    // Brings back the template arguments cut off above, as the remembered name and the prefix need
    // the full class.
    class_name.p = end;
    remember_Ktype(work, class_name.b, string_len(&class_name));
    remember_Btype(work, class_name.b, string_len(&class_name), btype);
    string_prepend(declp, scope_string(work));
    string_prepends(declp, &class_name);
    success = true;
  }
  string_delete(&class_name);
  return success;
}

bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname, bool append) {
  old_nesting nesting(work);
  if (nesting.too_deep())
    return false;
  // The slot is taken before the parts are read, so the whole name precedes its parts in the 'B'
  // numbering.
  int bindex = register_Btype(work);
  // From here on the flag means that the last class must be repeated as the function name, which
  // is the case only while a constructor or destructor is pending.
  isfuncname = isfuncname && ((work->constructor & 1) || (work->destructor & 1));
  string temp;
  string last_name;
  string_init(&temp, work->limits);
  string_init(&last_name, work->limits);
  bool success = true;
  int qualifiers = 0;
  if ((*mangled)[0] == 'K') {
    ++*mangled;
    int idx = consume_count_with_underscores(mangled);
    if (idx == -1 || idx >= work->numk)
      success = false;
    else
      string_append(&temp, work->ktypevec[idx]);
  } else if ((*mangled)[1] == '_') {
    ++*mangled;
    qualifiers = consume_count_with_underscores(mangled);
    success = qualifiers != -1;
  } else if ((*mangled)[1] >= '1' && (*mangled)[1] <= '9') {
    // One digit holds the number of parts. "Q23Foo3Bar" has two: the cursor moves to "3Foo", and
    // the loop builds "Foo", then "Foo::Bar". More than nine parts need the form with underscores
    // handled above.
    qualifiers = (*mangled)[1] - '0';
    if ((*mangled)[2] == '_')
      ++*mangled;
    *mangled += 2;
  } else {
    success = false;
  }
  // Every qualifier takes at least one character: a count beyond what is
  // left would only repeat empty names, each one longer than the last.
  if (success && static_cast<std::size_t>(qualifiers) > std::strlen(*mangled))
    success = false;
  if (!success) {
    string_delete(&temp);
    string_delete(&last_name);
    return false;
  }
  while (qualifiers-- > 0) {
    bool remember_K = true;
    // At the end of the loop last_name must hold only the last part, since it becomes the name of
    // a constructor or destructor.
    string_clear(&last_name);
    if (**mangled == '_')
      ++*mangled;
    if (**mangled == 't') {
      success = demangle_template(work, mangled, &temp, &last_name, true, false);
    } else if (**mangled == 'K') {
      ++*mangled;
      int idx = consume_count_with_underscores(mangled);
      success = idx != -1 && idx < work->numk;
      if (success)
        string_append(&temp, work->ktypevec[idx]);
      remember_K = false;
    } else if (style_edg(work)) {
      int len = consume_length(mangled);
      success = len >= 0;
      if (success) {
        append_embedded(work, &temp, *mangled, static_cast<std::size_t>(len));
        *mangled += len;
      }
    } else {
      // do_type initialises its result, so the old buffer must be freed first.
      string_delete(&last_name);
      success = do_type(work, mangled, &last_name) != 0;
      if (success)
        string_appends(&temp, &last_name);
    }
    if (!success)
      break;
    // Every growing prefix gets its own 'K' index: "Foo" and then "Foo::Bar". A prefix that came
    // from a 'K' code is already stored and is not added again.
    if (remember_K)
      remember_Ktype(work, temp.b, string_len(&temp));
    if (qualifiers > 0)
      string_append(&temp, scope_string(work));
  }
  remember_Btype(work, temp.b, string_len(&temp), bindex);
  if (isfuncname) {
    string_append(&temp, scope_string(work));
    if (work->destructor & 1)
      string_append(&temp, "~");
    string_appends(&temp, &last_name);
  }
  // Type readers append the name to what they have. Signature and member pointer readers put it in
  // front, and the scope separator is then added here, so they must not add one themselves.
  if (append) {
    string_appends(result, &temp);
  } else {
    if (!string_empty(result))
      string_append(&temp, scope_string(work));
    string_prepends(result, &temp);
  }
  string_delete(&last_name);
  string_delete(&temp);
  return success;
}

bool demangle_expression(work_stuff *work, const char **mangled, string *s, type_kind_t tk);

bool demangle_integral_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E')
    return demangle_expression(work, mangled, s, tk_integral);
  if (**mangled == 'Q' || **mangled == 'K')
    return demangle_qualified(work, mangled, s, false, true);
  bool plain = false;      // a number of any length without a leading '_'
  bool leave_underscore = false;
  // Three spellings are accepted. "5" or "m5" is a plain number and a '_' after it is left for the
  // caller; "_12_" is read with both its underscores; "_m12_" becomes "-12" and its closing '_' is
  // skipped at the end.
  if (**mangled == '_') {
    if ((*mangled)[1] == 'm') {
      plain = true;
      string_append(s, "-");
      *mangled += 2;
    } else {
      leave_underscore = true;
    }
  } else {
    if (**mangled == 'm') {
      string_append(s, "-");
      ++*mangled;
    }
    plain = true;
    leave_underscore = true;
  }
  // consume_count returns -1 on failure only, because the sign was read separately and does not
  // reach the value.
  int value = plain ? consume_count(mangled) : consume_count_with_underscores(mangled);
  if (value == -1)
    return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  string_append(s, buf);
  if ((value > 9 || plain) && !leave_underscore && **mangled == '_')
    ++*mangled;
  return true;
}

bool demangle_real_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E')
    return demangle_expression(work, mangled, s, tk_real);
  auto digits = [&] {
    while (ISDIGIT(static_cast<unsigned char>(**mangled)))
      string_appendn(s, (*mangled)++, 1);
  };
  if (**mangled == 'm') {
    string_append(s, "-");
    ++*mangled;
  }
  // The digits are copied as text and not converted, so no precision is lost. The fraction and the
  // exponent are optional.
  digits();
  if (**mangled == '.') {
    string_appendn(s, (*mangled)++, 1);
    digits();
  }
  if (**mangled == 'e') {
    string_appendn(s, (*mangled)++, 1);
    digits();
  }
  return true;
}

// '(' operand (operator operand)* 'W'.
bool demangle_expression(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  string_append(s, "(");
  ++*mangled;
  bool need_operator = false;
  bool success = true;
  while (success && **mangled != 'W' && **mangled != '\0') {
    if (need_operator) {
      const optable_row *op = nullptr;
      // Operators have no length in the mangled text, so the first row that is a prefix of it is
      // taken. This is where the order of optable matters.
      for (const optable_row &row : optable) {
        if (std::strncmp(row.in, *mangled, std::strlen(row.in)) == 0) {
          op = &row;
          break;
        }
      }
      if (op == nullptr)
        return false;
      string_append(s, " ");
      string_append(s, op->out);
      string_append(s, " ");
      *mangled += std::strlen(op->in);
    }
    need_operator = true;
    success = demangle_template_value_parm(work, mangled, s, tk);
  }
  // The loop also ends at the end of the text, and an expression without its closing 'W' is
  // refused.
  if (!success || **mangled != 'W')
    return false;
  string_append(s, ")");
  ++*mangled;
  return true;
}

bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  old_nesting nesting(work);
  if (nesting.too_deep())
    return false;
  // A reference to a template parameter can stand in place of a value of any kind, so it is tested
  // before the kind.
  if (**mangled == 'Y') {
    ++*mangled;
    return template_parm_reference(work, mangled, s);
  }
  switch (tk) {
  case tk_integral:
    return demangle_integral_value(work, mangled, s);
  case tk_char: {
    if (**mangled == 'm') {
      string_append(s, "-");
      ++*mangled;
    }
    string_append(s, "'");
    int val = consume_count(mangled);
    // A value past a byte could put a NUL into the text.
    if (val <= 0 || val > 255)
      return false;
    char c = static_cast<char>(val);
    string_appendn(s, &c, 1);
    string_append(s, "'");
    return true;
  }
  case tk_bool: {
    int val = consume_count(mangled);
    if (val != 0 && val != 1)
      return false;
    string_append(s, val == 0 ? "false" : "true");
    return true;
  }
  case tk_real:
    return demangle_real_value(work, mangled, s);
  case tk_pointer:
  case tk_reference: {
    if (**mangled == 'Q')
      return demangle_qualified(work, mangled, s, false, true);
    int len = consume_length(mangled);
    if (len < 0)
      return false;
    // A zero length is a null pointer value, printed as "0".
    if (len == 0) {
      string_append(s, "0");
      return true;
    }
    // A pointer argument is shown as the address of the named object, while a reference argument
    // shows just the object's name.
    if (tk == tk_pointer)
      string_append(s, "&");
    append_embedded(work, s, *mangled, static_cast<std::size_t>(len));
    *mangled += len;
    return true;
  }
  default:
    return false;
  }
}

// "template <" the kinds of the parameters "> class".
bool demangle_template_template_parm(work_stuff *work, const char **mangled, string *tname) {
  old_nesting nesting(work);
  if (nesting.too_deep())
    return false;
  string_append(tname, "template <");
  bool success = true;
  int r;
  if (get_count(mangled, &r)) {
    for (int i = 0; i < r && success; ++i) {
      if (i > 0)
        string_append(tname, ", ");
      if (**mangled == 'Z') {
        ++*mangled;
        string_append(tname, "class");
      } else if (**mangled == 'z') {
        ++*mangled;
        success = demangle_template_template_parm(work, mangled, tname);
      } else {
        // Left uninitialised on purpose: do_type initialises it first and leaves it deleted when
        // it fails, so the string_delete below is valid either way.
        string temp;
        success = do_type(work, mangled, &temp) != 0;
        if (success)
          string_appends(tname, &temp);
        string_delete(&temp);
      }
    }
  }
  // Keeps two closing brackets apart, so that the text does not end in ">>".
  if (!string_empty(tname) && tname->p[-1] == '>')
    string_append(tname, " ");
  string_append(tname, "> class");
  return success;
}

void save_template_arg(work_stuff *work, int i, const char *text, std::size_t len) {
  // The slot may already hold a text. demangle_template sets new slots to null, which free
  // accepts.
  std::free(work->tmpl_argvec[i]);
  work->tmpl_argvec[i] = copy_text(text, len);
}

// The name of a type template: a template template parameter or a count and name.
bool demangle_template_name(work_stuff *work, const char **mangled, string *tname, string *trawname,
                            bool *is_java_array) {
  if (**mangled == 'z') {
    // Makes the jump over 'z' and the letter after it stay within the text. The index and level of
    // the parameter follow.
    if ((*mangled)[1] == '\0')
      return false;
    *mangled += 2;
    string name;
    string_init(&name, work->limits);
    bool ok = template_parm_reference(work, mangled, &name);
    if (ok) {
      string_appends(tname, &name);
      if (trawname != nullptr)
        string_appends(trawname, &name);
    }
    string_delete(&name);
    return ok;
  }
  int r = consume_length(mangled);
  if (r <= 0)
    return false;
  *is_java_array = (work->options & DEMANGLE_JAVA) != 0 && std::strncmp(*mangled, "JArray1Z", 8) == 0;
  // With DEMANGLE_JAVA, "t6JArray1Zi" prints as "int[]": the name is left out here, and
  // demangle_template writes "[]" where the angle brackets would be.
  if (!*is_java_array)
    string_appendn(tname, *mangled, static_cast<std::size_t>(r));
  if (trawname != nullptr)
    string_appendn(trawname, *mangled, static_cast<std::size_t>(r));
  *mangled += r;
  return true;
}

// One template argument: 'Z' type, 'z' template template parameter, or a
// type and its value.
bool demangle_template_arg(work_stuff *work, const char **mangled, string *tname, bool is_type, int i) {
  if (**mangled == 'Z') {
    ++*mangled;
    string temp;
    bool ok = do_type(work, mangled, &temp) != 0;
    if (ok) {
      string_appends(tname, &temp);
      // Only a function template's arguments are saved, since later parameter references are
      // resolved from them. The arguments of a class template are just printed.
      if (!is_type)
        save_template_arg(work, i, temp.b, string_len(&temp));
    }
    string_delete(&temp);
    return ok;
  }
  if (**mangled == 'z') {
    ++*mangled;
    if (!demangle_template_template_parm(work, mangled, tname))
      return false;
    // An optional count and name of the parameter.
    int r2 = consume_count(mangled);
    // consume_count gives -1 when there is no digit, so a parameter without a name is accepted as
    // it is.
    if (r2 > 0) {
      if (static_cast<std::size_t>(r2) > std::strlen(*mangled))
        return false;
      string_append(tname, " ");
      string_appendn(tname, *mangled, static_cast<std::size_t>(r2));
      if (!is_type)
        save_template_arg(work, i, *mangled, static_cast<std::size_t>(r2));
      *mangled += r2;
    }
    return true;
  }
  string temp;
  // The type is read for its kind alone and its text is thrown away: for "i5" the kind is integral
  // and the printed argument is "5".
  int tk = do_type(work, mangled, &temp);
  string_delete(&temp);
  if (tk == 0)
    return false;
  if (is_type)
    return demangle_template_value_parm(work, mangled, tname, static_cast<type_kind_t>(tk));
  string param;
  string_init(&param, work->limits);
  bool ok = demangle_template_value_parm(work, mangled, &param, static_cast<type_kind_t>(tk));
  if (ok) {
    save_template_arg(work, i, param.b, string_len(&param));
    string_appends(tname, &param);
  }
  string_delete(&param);
  return ok;
}

bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname, bool is_type,
                       bool remember) {
  old_nesting nesting(work);
  if (nesting.too_deep())
    return false;
  // Steps over the code letter, 't' for a class template or 'H' for a function template.
  // "t3Vec1Zi" gives "Vec<int>": the name, a count of one and a type argument.
  ++*mangled;
  bool is_java_array = false;
  if (is_type && !demangle_template_name(work, mangled, tname, trawname, &is_java_array))
    return false;
  if (!is_java_array)
    string_append(tname, "<");
  int r;
  if (!get_count(mangled, &r))
    return false;
  if (!is_type) {
    // Each argument takes at least one character.
    if (static_cast<std::size_t>(r) > std::strlen(*mangled))
      return false;
    // The new arguments replace those of an earlier function template.
    free_template_args(work);
    // At least one slot is allocated, so the vector is non-null even for a count of zero;
    // template_parm_reference treats a null vector as having no arguments at all.
    work->tmpl_argvec = static_cast<char **>(xmalloc((r > 0 ? static_cast<std::size_t>(r) : 1) * sizeof(char *)));
    for (int i = 0; i < r; ++i)
      work->tmpl_argvec[i] = nullptr;
    work->ntmpl_args = r;
  }
  // Set only inside the loop, so a template with a count of zero arguments fails.
  bool success = false;
  for (int i = 0; i < r; ++i) {
    if (i > 0)
      string_append(tname, ", ");
    success = demangle_template_arg(work, mangled, tname, is_type, i);
    if (!success)
      break;
  }
  if (is_java_array) {
    string_append(tname, "[]");
  } else {
    // A nested template is printed as "Vec<Pair<int> >", with a space between the closing
    // brackets.
    if (!string_empty(tname) && tname->p[-1] == '>')
      string_append(tname, " ");
    string_append(tname, ">");
  }
  if (is_type && remember) {
    int bindex = register_Btype(work);
    remember_Btype(work, tname->b, string_len(tname), bindex);
  }
  return success;
}

// "int%u_t": 'I' and two hexadecimal digits, or "I_" up to 36 of them and '_'.
bool demangle_sized_int(const char **mangled, string *result) {
  ++*mangled;
  unsigned long long value = 0;
  int digits = 0;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  auto add = [&](char c) {
    int d = hex(c);
    // A value above 32 bits refuses any further digit, so the multiplication stays well inside 64
    // bits. Leading zeros cost nothing but still count towards the 36 digits.
    if (d < 0 || value > 0xFFFFFFFFull)
      return false;
    value = value * 16 + static_cast<unsigned>(d);
    ++digits;
    return true;
  };
  if (**mangled == '_') {
    ++*mangled;
    while (**mangled != '_') {
      if (digits == 36 || !add(**mangled))
        return false;
      ++*mangled;
    }
    ++*mangled;
    if (digits == 0)
      return false;
  } else {
    for (int i = 0; i < 2; ++i, ++*mangled)
      if (!add(**mangled))
        return false;
  }
  if (value > 0xFFFFFFFFull)
    return false;
  char buf[32];
  // The two digits of "I20" are hexadecimal, 0x20 is 32, and the text is "int32_t".
  std::snprintf(buf, sizeof buf, "int%u_t", static_cast<unsigned>(value));
  append_blank(result);
  string_append(result, buf);
  return true;
}

struct fundamental {
  char code;
  const char *text;
  type_kind_t kind;
};

constexpr fundamental fundamentals[] = {
    {'v', "void", tk_integral},  {'x', "long long", tk_integral}, {'l', "long", tk_integral},
    {'i', "int", tk_integral},   {'s', "short", tk_integral},     {'b', "bool", tk_bool},
    {'c', "char", tk_char},      {'w', "wchar_t", tk_char},       {'r', "long double", tk_real},
    {'d', "double", tk_real},    {'f', "float", tk_real},
};

int demangle_fund_type(work_stuff *work, const char **mangled, string *result) {
  // Modifiers can come in any number and order before the base code. Qualifiers go to the front of
  // the text and the other words to the end, so 'U', 'C' and 'i' give "const unsigned int".
  for (bool done = false; !done;) {
    switch (**mangled) {
    case 'C':
    case 'V':
    case 'u':
      if (print_ansi(work)) {
        if (!string_empty(result))
          string_prepend(result, " ");
        string_prepend(result, demangle_qualifier(**mangled));
      }
      ++*mangled;
      break;
    case 'U':
      ++*mangled;
      append_blank(result);
      string_append(result, "unsigned");
      break;
    case 'S':
      ++*mangled;
      append_blank(result);
      string_append(result, "signed");
      break;
    case 'J':
      ++*mangled;
      append_blank(result);
      string_append(result, "__complex");
      break;
    default:
      done = true;
      break;
    }
  }
  char c = **mangled;
  // A modifier may stand alone: 'U' at the end of the text or before a '_' means just "unsigned".
  // For the same reason this function can succeed without reading or adding anything.
  if (c == '\0' || c == '_')
    return tk_integral;
  for (const fundamental &f : fundamentals) {
    if (f.code == c) {
      ++*mangled;
      append_blank(result);
      string_append(result, f.text);
      return f.kind;
    }
  }
  if (c == 'G') {
    ++*mangled;
    if (!ISDIGIT(static_cast<unsigned char>(**mangled)))
      return 0;
    return demangle_sized_int(mangled, result) ? tk_integral : 0;
  }
  if (c == 'I')
    return demangle_sized_int(mangled, result) ? tk_integral : 0;
  if (ISDIGIT(static_cast<unsigned char>(c))) {
    // A digit starts a counted class name, which takes a 'B' slot like the other names. Its kind
    // is given as integral.
    int bindex = register_Btype(work);
    string btype;
    string_init(&btype, work->limits);
    bool ok = demangle_class_name(work, mangled, &btype);
    if (ok) {
      remember_Btype(work, btype.b, string_len(&btype), bindex);
      append_blank(result);
      string_appends(result, &btype);
    }
    string_delete(&btype);
    return ok ? tk_integral : 0;
  }
  if (c == 't') {
    string btype;
    string_init(&btype, work->limits);
    bool ok = demangle_template(work, mangled, &btype, nullptr, true, true);
    string_appends(result, &btype);
    string_delete(&btype);
    return ok ? tk_integral : 0;
  }
  return 0;
}

// Parentheses around a declarator that begins with a pointer or reference.
void wrap_declarator(string *decl) {
  // A suffix such as "[3]" binds tighter than a "*" in front. Turning "*" into "(*)" first makes
  // "int (*)[3]", a pointer to an array, instead of an array of pointers.
  if (!string_empty(decl) && (decl->b[0] == '*' || decl->b[0] == '&')) {
    string_prepend(decl, "(");
    string_append(decl, ")");
  }
}

// 'M' or 'O': a pointer to member of a class.
bool demangle_member_pointer(work_stuff *work, const char **mangled, string *decl) {
  // For "PM3FooFi_v" with parameters printed, decl arrives as "*" and grows to "*)", "::*)",
  // "Foo::*)", "(Foo::*)" and "(Foo::*)(int)". do_type then adds the "void" in front. With 'O'
  // there is no function part, only the closing '_'.
  bool member = **mangled == 'M';
  ++*mangled;
  string_append(decl, ")");
  // demangle_qualified adds the separator itself when it puts a name in front of a text that is
  // not empty, so adding one here as well would double it.
  if (**mangled != 'Q')
    string_prepend(decl, scope_string(work));
  if (ISDIGIT(static_cast<unsigned char>(**mangled))) {
    int n = consume_length(mangled);
    if (n < 0)
      return false;
    string_prependn(decl, *mangled, static_cast<std::size_t>(n));
    *mangled += n;
  } else if (**mangled == 'X' || **mangled == 'Y') {
    string temp;
    bool ok = do_type(work, mangled, &temp) != 0;
    if (ok)
      string_prepends(decl, &temp);
    string_delete(&temp);
    if (!ok)
      return false;
  } else if (**mangled == 't') {
    string temp;
    string_init(&temp, work->limits);
    bool ok = demangle_template(work, mangled, &temp, nullptr, true, true);
    if (ok)
      string_prepends(decl, &temp);
    string_delete(&temp);
    if (!ok)
      return false;
  } else if (**mangled == 'Q') {
    if (!demangle_qualified(work, mangled, decl, false, false))
      return false;
  } else {
    return false;
  }
  string_prepend(decl, "(");
  int type_quals = 0;
  if (member) {
    if (**mangled == 'C' || **mangled == 'V' || **mangled == 'u')
      type_quals |= code_for_qualifier(*(*mangled)++);
    if (*(*mangled) != 'F')
      return false;
    ++*mangled;
    if (!demangle_nested_args(work, mangled, decl))
      return false;
  }
  if (**mangled != '_')
    return false;
  ++*mangled;
  if (print_ansi(work) && type_quals != 0) {
    append_blank(decl);
    string_append(decl, qualifier_string(type_quals));
  }
  return true;
}

// The base type after the modifiers.
int demangle_base_type(work_stuff *work, const char **mangled, string *result) {
  switch (**mangled) {
  case 'Q':
  case 'K':
    return demangle_qualified(work, mangled, result, false, true) ? tk_integral : 0;
  case 'B': {
    ++*mangled;
    int n;
    // Rejects an index that has not been handed out yet and one whose name is still being read.
    if (!get_count(mangled, &n) || n >= work->numb || work->btypevec[n] == nullptr)
      return 0;
    string_append(result, work->btypevec[n]);
    return tk_integral;
  }
  case 'X':
  case 'Y':
    ++*mangled;
    return template_parm_reference(work, mangled, result) ? tk_integral : 0;
  default:
    return demangle_fund_type(work, mangled, result);
  }
}

// Modifiers are read from the outside in and collected in decl, then the base type goes into
// result and decl after it: "PCc" makes "*", then "const *", and ends as "char const *" when
// qualifiers are printed. Returns the kind, or 0 with result deleted. The result is initialised
// here, so a caller must not pass one that still owns a buffer.
int do_type(work_stuff *work, const char **mangled, string *result) {
  string_init(result, work->limits);
  old_nesting nesting(work);
  if (nesting.too_deep())
    return 0;
  string decl;
  string_init(&decl, work->limits);
  type_kind_t tk = tk_none;
  bool success = true;
  int continuations = 0;
  const char *remembered = nullptr;
  for (bool done = false; success && !done;) {
    switch (**mangled) {
    case 'P':
    case 'p':
      ++*mangled;
      if ((work->options & DEMANGLE_JAVA) == 0)
        string_prepend(&decl, "*");
      // The first modifier is the outermost one and decides the kind, as a pointer to int takes
      // pointer values and not integral ones.
      if (tk == tk_none)
        tk = tk_pointer;
      break;
    case 'R':
      ++*mangled;
      string_prepend(&decl, "&");
      if (tk == tk_none)
        tk = tk_reference;
      break;
    case 'A':
      ++*mangled;
      wrap_declarator(&decl);
      string_append(&decl, "[");
      // An array may omit its size, in which case the '_' follows at once and the text is "[]".
      if (**mangled != '_')
        success = demangle_template_value_parm(work, mangled, &decl, tk_integral);
      if (**mangled == '_')
        ++*mangled;
      string_append(&decl, "]");
      break;
    case 'T': {
      ++*mangled;
      int n;
      // The index is checked against the types remembered so far, so a type can only refer back.
      if (!get_count(mangled, &n) || n >= work->ntypes) {
        success = false;
        break;
      }
      // Each continuation into remembered text counts as a level.
      ++continuations;
      if (++work->limits->depth > old_depth_limit) {
        success = false;
        break;
      }
      // From here on the loop reads the remembered text through a local cursor. The caller's
      // cursor stays just behind the index, where its reading goes on.
      remembered = work->typevec[n];
      mangled = &remembered;
      break;
    }
    case 'F':
      ++*mangled;
      wrap_declarator(&decl);
      // The parameters are appended after the wrapped declarator: "PFi_v" builds "(*)" and then
      // "(*)(int)", and the '_' separates them from the return type, which is read as the base
      // type.
      if (!demangle_nested_args(work, mangled, &decl) || (**mangled != '_' && **mangled != '\0')) {
        success = false;
        break;
      }
      if (**mangled == '_')
        ++*mangled;
      break;
    case 'M':
    case 'O':
      success = demangle_member_pointer(work, mangled, &decl);
      break;
    case 'G':
      ++*mangled;
      break;
    case 'C':
    case 'V':
    case 'u':
      if (print_ansi(work)) {
        if (!string_empty(&decl))
          string_prepend(&decl, " ");
        string_prepend(&decl, demangle_qualifier(**mangled));
      }
      ++*mangled;
      break;
    default:
      done = true;
      break;
    }
  }
  // Takes back the levels counted for 'T' codes, which the nesting guard does not know about, so
  // the shared depth is balanced on success and on failure.
  work->limits->depth -= continuations;
  int kind = 0;
  if (success) {
    kind = demangle_base_type(work, mangled, result);
    // Without a pointer or reference the kind of the base type is the kind of the whole.
    if (kind != 0 && tk == tk_none)
      tk = static_cast<type_kind_t>(kind);
  }
  if (kind != 0 && !work->limits->exceeded) {
    if (!string_empty(&decl)) {
      string_append(result, " ");
      string_appends(result, &decl);
    }
  } else {
    string_delete(result);
    kind = 0;
  }
  string_delete(&decl);
  if (kind == 0)
    return 0;
  return tk == tk_none ? tk_integral : tk;
}

// ------------------------------------------------ parameter lists

bool do_arg(work_stuff *work, const char **mangled, string *result) {
  string_init(result, work->limits);
  // Copies that are still due are served before anything new is read, so the cursor does not move
  // for them.
  if (work->nrepeats > 0) {
    --work->nrepeats;
    if (work->previous_argument == nullptr)
      return false;
    string_appends(result, work->previous_argument);
    return !work->limits->exceeded;
  }
  // "n3" after an "i" stands for three more int arguments: the count is stored, the call below
  // hands out one, and the two left over are served by later calls.
  if (**mangled == 'n') {
    ++*mangled;
    work->nrepeats = consume_count(mangled);
    if (work->nrepeats <= 0 || work->previous_argument == nullptr)
      return false;
    // A count of two or more digits must be closed by a '_'.
    if (work->nrepeats > 9) {
      if (**mangled != '_')
        return false;
      ++*mangled;
    }
    return do_arg(work, mangled, result);
  }
  const char *start = *mangled;
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
  } else {
    work->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(work->previous_argument, work->limits);
  }
  if (do_type(work, mangled, work->previous_argument) == 0)
    return false;
  string_appends(result, work->previous_argument);
  // Remembers exactly the mangled characters just read. Repeated arguments return earlier and take
  // no index of their own.
  remember_type(work, start, static_cast<std::size_t>(*mangled - start));
  return true;
}

// Appends one argument to the list.
bool demangle_one_arg(work_stuff *work, const char **mangled, string *declp, bool *need_comma) {
  if (*need_comma && print_params(work))
    string_append(declp, ", ");
  string arg;
  bool ok = do_arg(work, mangled, &arg);
  if (ok && print_params(work))
    string_appends(declp, &arg);
  string_delete(&arg);
  *need_comma = true;
  return ok && !work->limits->exceeded;
}

// 'T' index, or 'N' count index: repeats of a remembered type.
bool demangle_repeated_args(work_stuff *work, const char **mangled, string *declp, bool *need_comma) {
  // For "N21" the count is 2 and the index 1, because get_count takes one digit when no '_'
  // follows the digits. The argument is then printed twice.
  char code = *(*mangled)++;
  int r = 1;
  if (code == 'N' && !get_count(mangled, &r))
    return false;
  int t;
  // With ten or more types remembered, these styles write the index as a plain decimal number
  // without an underscore.
  if ((style_hp(work) || style_arm(work) || style_edg(work)) && work->ntypes >= 10) {
    t = consume_count(mangled);
    if (t <= 0)
      return false;
  } else if (!get_count(mangled, &t)) {
    return false;
  }
  // These styles count from one, the vector from zero. An index of 0 becomes -1 and is refused by
  // the test below.
  if (style_cfront(work))
    --t;
  if (t < 0 || t >= work->ntypes)
    return false;
  while (work->nrepeats > 0 || --r >= 0) {
    // A new cursor each time, so that every repeat reads the remembered text from its start.
    const char *tem = work->typevec[t];
    if (!demangle_one_arg(work, &tem, declp, need_comma))
      return false;
  }
  return true;
}

bool demangle_args(work_stuff *work, const char **mangled, string *declp) {
  old_nesting nesting(work);
  if (nesting.too_deep())
    return false;
  // When parameters are not wanted the list is still read in full, since the cursor must move past
  // it and its types must be remembered; only the printing is left out.
  if (print_params(work)) {
    string_append(declp, "(");
    if (**mangled == '\0')
      string_append(declp, "void");
  }
  bool need_comma = false;
  // The end of the text does not stop the loop while repeats are due, because those need no
  // further input.
  while ((**mangled != '_' && **mangled != '\0' && **mangled != 'e') || work->nrepeats > 0) {
    bool ok = (**mangled == 'N' || **mangled == 'T') && work->nrepeats == 0
                  ? demangle_repeated_args(work, mangled, declp, &need_comma)
                  : demangle_one_arg(work, mangled, declp, &need_comma);
    if (!ok)
      return false;
  }
  // 'e' ends the list with an ellipsis: "(int,...)" after a parameter and "(...)" alone.
  if (**mangled == 'e') {
    ++*mangled;
    if (print_params(work)) {
      if (need_comma)
        string_append(declp, ",");
      string_append(declp, "...");
    }
  }
  if (print_params(work))
    string_append(declp, ")");
  return !work->limits->exceeded;
}

// A function type's own list: its types are not remembered, and it keeps
// its own repeat state.
bool demangle_nested_args(work_stuff *work, const char **mangled, string *declp) {
  // Setting the repeat state aside keeps an 'n' code inside the function type from repeating an
  // outer argument, and lets the outer list continue afterwards. A counter is used for forgetting
  // because function types can nest.
  ++work->forgetting_types;
  string *saved_previous = work->previous_argument;
  int saved_nrepeats = work->nrepeats;
  work->previous_argument = nullptr;
  work->nrepeats = 0;
  bool result = demangle_args(work, mangled, declp);
  if (work->previous_argument != nullptr) {
    string_delete(work->previous_argument);
    std::free(work->previous_argument);
  }
  work->previous_argument = saved_previous;
  work->nrepeats = saved_nrepeats;
  --work->forgetting_types;
  return result;
}

// ------------------------------------------------ signature

struct signature_state {
  // Start of the current class with its leading qualifiers, or null. What is remembered for a
  // class begins here, so "C3Foo" is stored with its 'C'.
  const char *oldmangled = nullptr;
  // Set once an argument list has been read, so demangle_signature does not read another one at
  // the end.
  bool func_done = false;
  // Asks demangle_signature to read the argument list right after the current token.
  bool expect_func = false;
  // Set after a function template's arguments, when a '_' behind the parameters introduces the
  // return type.
  bool expect_return_type = false;
};

bool signature_template_class(work_stuff *work, const char **mangled, string *declp, signature_state *st) {
  string trawname;
  string tname;
  string_init(&trawname, work->limits);
  string_init(&tname, work->limits);
  if (st->oldmangled == nullptr)
    st->oldmangled = *mangled;
  bool success = demangle_template(work, mangled, &tname, &trawname, true, true);
  if (success)
    remember_type(work, st->oldmangled, static_cast<std::size_t>(*mangled - st->oldmangled));
  // tname holds the template with its arguments and becomes the scope, while trawname holds the
  // bare name, used for the function of a constructor or destructor.
  string_append(&tname, scope_string(work));
  string_prepends(declp, &tname);
  if (work->destructor & 1) {
    string_prepend(&trawname, "~");
    string_appends(declp, &trawname);
    work->destructor -= 1;
  }
  if ((work->constructor & 1) || (work->destructor & 1)) {
    string_appends(declp, &trawname);
    work->constructor -= 1;
  }
  string_delete(&trawname);
  string_delete(&tname);
  st->oldmangled = nullptr;
  st->expect_func = true;
  return success;
}

bool signature_underscore(work_stuff *work, const char **mangled, string *declp, signature_state *st) {
  // In "foo__H1Zi_X01_X01" the last "X01" is the return type. It is put in front to give "int
  // foo<int>(int)", with the blank added before the text is prepended.
  if (style_zyx_or_auto(work) && st->expect_return_type) {
    ++*mangled;
    string return_type;
    bool ok = do_type(work, mangled, &return_type) != 0;
    append_blank(&return_type);
    string_prepends(declp, &return_type);
    string_delete(&return_type);
    return ok;
  }
  if (style_hp(work)) {
    // An alternative entry point's number.
    ++*mangled;
    while (ISDIGIT(static_cast<unsigned char>(**mangled)))
      ++*mangled;
    return true;
  }
  return false;
}

bool signature_token(work_stuff *work, const char **mangled, string *declp, signature_state *st) {
  switch (**mangled) {
  case 'Q':
  case 'K': {
    const char *start = *mangled;
    bool ok = demangle_qualified(work, mangled, declp, true, false);
    // A 'K' name is not remembered as a type, since it was itself taken from what had been read
    // before.
    if (ok && *start == 'Q')
      remember_type(work, start, static_cast<std::size_t>(*mangled - start));
    if (style_zyx_or_auto(work))
      st->expect_func = true;
    st->oldmangled = nullptr;
    return ok;
  }
  case 'S':
    if (st->oldmangled == nullptr)
      st->oldmangled = *mangled;
    ++*mangled;
    work->static_type = 1;
    return true;
  case 'C':
  case 'V':
  case 'u':
    work->type_quals |= code_for_qualifier(**mangled);
    if (st->oldmangled == nullptr)
      st->oldmangled = *mangled;
    ++*mangled;
    return true;
  case 'L':
    if (!style_hp(work))
      return false;
    // Everything up to the next '_' is passed over and does not show in the result.
    while (**mangled != '\0' && **mangled != '_')
      ++*mangled;
    if (**mangled == '\0')
      return false;
    ++*mangled;
    return true;
  case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
    if (st->oldmangled == nullptr)
      st->oldmangled = *mangled;
    // Lets the class reader note where the template arguments begin; an old value from another
    // class would cut this one at the wrong place.
    work->temp_start = -1;
    bool ok = demangle_class(work, mangled, declp);
    if (ok)
      remember_type(work, st->oldmangled, static_cast<std::size_t>(*mangled - st->oldmangled));
    // Without an 'F' the parameters follow the class directly, as in "foo__3Fooi". With one, the
    // 'F' token reads them.
    if ((style_zyx_or_auto(work) || style_edg(work)) && **mangled != 'F')
      st->expect_func = true;
    st->oldmangled = nullptr;
    return ok;
  }
  case 'B': {
    string s;
    bool ok = do_type(work, mangled, &s) != 0;
    if (ok) {
      string_append(&s, scope_string(work));
      string_prepends(declp, &s);
    }
    string_delete(&s);
    st->oldmangled = nullptr;
    st->expect_func = true;
    return ok;
  }
  case 'F': {
    st->oldmangled = nullptr;
    st->func_done = true;
    ++*mangled;
    // In these styles the index in a 'T' code counts the parameters only, so the class remembered
    // before them has to go.
    if (style_cfront(work))
      forget_types(work);
    bool ok = demangle_args(work, mangled, declp);
    if (ok && (style_auto(work) || style_edg(work)) && **mangled == '_') {
      // The return type is read to move the cursor past it and is then dropped from the result.
      ++*mangled;
      string return_type;
      ok = do_type(work, mangled, &return_type) != 0;
      string_delete(&return_type);
    }
    return ok;
  }
  case 't':
    return signature_template_class(work, mangled, declp, st);
  case '_':
    return signature_underscore(work, mangled, declp, st);
  case 'H':
    if (style_zyx_or_auto(work)) {
      // The template's arguments are appended to the function name and saved, so that the
      // parameters can refer to them. The '_' that closes the list is skipped below.
      bool ok = demangle_template(work, mangled, declp, nullptr, false, false);
      if (!(work->constructor & 1))
        st->expect_return_type = true;
      if (**mangled != '\0')
        ++*mangled;
      return ok;
    }
    [[fallthrough]];
  default:
    if (!style_zyx_or_auto(work))
      return false;
    st->func_done = true;
    return demangle_args(work, mangled, declp);
  }
}

// Each token either adds to the name or records a property. "foo__C3Fooi" sets the const bit, puts
// "Foo::" in front, reads "(int)" and ends as "Foo::foo(int) const". The qualifiers are held back
// until the end because they are printed after the parameters.
bool demangle_signature(work_stuff *work, const char **mangled, string *declp) {
  signature_state st;
  bool success = true;
  while (success && **mangled != '\0') {
    success = signature_token(work, mangled, declp, &st);
    if (success && st.expect_func) {
      st.func_done = true;
      // Restarts the numbering at the parameters, for the lists that come without an 'F'. In the
      // other styles the class stays remembered, so "foo__3BarT0" gives "Bar::foo(Bar)".
      if (style_lucid(work) || style_arm(work) || style_edg(work))
        forget_types(work);
      success = demangle_args(work, mangled, declp);
      st.expect_func = false;
    }
  }
  // A name whose tokens never led to a list still gets one here, which prints as "(void)" at the
  // end of the text.
  if (success && !st.func_done && style_zyx_or_auto(work))
    success = demangle_args(work, mangled, declp);
  if (success && print_params(work)) {
    if (work->static_type)
      string_append(declp, " static");
    if (work->type_quals != 0) {
      append_blank(declp);
      string_append(declp, qualifier_string(work->type_quals));
    }
  }
  return success && !work->limits->exceeded;
}

// ------------------------------------------------ function names

// The operator spelled by the name (of len characters), as "operator" and
// its text; false when the name spells none.
bool operator_name_text(work_stuff *work, const char *name, std::size_t len, string *out) {
  const optable_row *op = nullptr;
  const char *suffix = "";
  // A conversion operator: "__opi" is "operator int". This test must come before the two-letter
  // codes, which would otherwise take "op" for a code of their own.
  if (len >= 4 && name[0] == '_' && name[1] == '_' && name[2] == 'o' && name[3] == 'p') {
    const char *tem = name + 4;
    string type;
    if (do_type(work, &tem, &type) == 0)
      return false;
    string_append(out, "operator ");
    string_appends(out, &type);
    string_delete(&type);
    return true;
  }
  if (len >= 4 && name[0] == '_' && name[1] == '_' && ISLOWER(static_cast<unsigned char>(name[2])) &&
      ISLOWER(static_cast<unsigned char>(name[3]))) {
    // "__pl" is "operator+", and five characters starting with 'a' are an assignment such as
    // "__apl", "operator+=".
    if (len == 4)
      op = find_operator(name + 2, 2);
    else if (len == 5 && name[2] == 'a')
      op = find_operator(name + 2, 3);
  } else if (len >= 3 && name[0] == 'o' && name[1] == 'p' && is_marker(name[2])) {
    // "op$assign_plus" looks up "plus" and adds the "=", giving "operator+=".
    if (len >= 10 && std::memcmp(name + 3, "assign_", 7) == 0) {
      op = find_operator(name + 10, len - 10);
      suffix = "=";
    } else {
      op = find_operator(name + 3, len - 3);
    }
  } else if (len >= 5 && std::memcmp(name, "type", 4) == 0 && is_marker(name[4])) {
    // Another spelling of a conversion: "type$i" is "operator int". The name has to be
    // NUL-terminated, because do_type reads to its end.
    const char *tem = name + 5;
    string type;
    if (do_type(work, &tem, &type) == 0)
      return false;
    string_append(out, "operator ");
    string_appends(out, &type);
    string_delete(&type);
    return true;
  }
  if (op == nullptr)
    return false;
  string_append(out, "operator");
  string_append(out, op->out);
  string_append(out, suffix);
  return true;
}

// Takes the text up to scan as the function name and leaves the cursor behind the "__". An
// operator code is replaced by its text; "__ct" and "__dt" only set a counter and leave the name
// empty, for the class reader to fill in.
bool demangle_function_name(work_stuff *work, const char **mangled, string *declp, const char *scan) {
  string_appendn(declp, *mangled, static_cast<std::size_t>(scan - *mangled));
  *mangled = scan + 2;
  if (style_hp(work) && **mangled == 'X')
    demangle_arm_hp_template(work, mangled, 0, declp);
  std::size_t len = string_len(declp);
  if (style_cfront(work) && len == 4 && std::memcmp(declp->b, "__ct", 4) == 0) {
    work->constructor += 1;
    string_clear(declp);
    return true;
  }
  if (style_cfront(work) && len == 4 && std::memcmp(declp->b, "__dt", 4) == 0) {
    work->destructor += 1;
    string_clear(declp);
    return true;
  }
  if (len > 0) {
    char *name = copy_text(declp->b, len);
    string op;
    string_init(&op, work->limits);
    if (operator_name_text(work, name, len, &op)) {
      string_clear(declp);
      string_appends(declp, &op);
    }
    string_delete(&op);
    std::free(name);
  }
  return !(string_len(declp) == 1 && declp->b[0] == '.') && !work->limits->exceeded;
}

// Tries each "__" from scan on as the end of the function name; the first
// whose signature reads wins, and a failed try leaves no trace.
bool iterate_demangle_function(work_stuff *work, const char **mangled, string *declp, const char *scan) {
  if (scan[2] == '\0')
    return false;
  // The cfront styles always split at this "__", and with no later "__" there is nothing else to
  // try, so the cost of copying the state is avoided.
  if (style_cfront(work) || std::strstr(scan + 2, "__") == nullptr)
    return demangle_function_name(work, mangled, declp, scan);
  const char *mangle_init = *mangled;
  string decl_init;
  string_init(&decl_init, work->limits);
  string_appends(&decl_init, declp);
  work_stuff work_init{};
  work_stuff_copy_to_from(&work_init, work);
  bool success = false;
  while (scan[2] != '\0') {
    // For "a__b__Fi" the first try is the name "a" with "b__Fi" as its signature, which fails at
    // the second "__". The next try takes "a__b" and "Fi" and gives "a__b(int)".
    if (demangle_function_name(work, mangled, declp, scan) && demangle_signature(work, mangled, declp)) {
      success = true;
      break;
    }
    // Once the budget is spent every further try would fail as well.
    if (work->limits->exceeded || work->limits->depth > old_depth_limit)
      break;
    *mangled = mangle_init;
    string_clear(declp);
    string_appends(declp, &decl_init);
    // A failed try may have remembered types or changed the constructor and destructor counters,
    // and the next one must start without them.
    work_stuff_copy_to_from(work, &work_init);
    // Moves to the next run of underscores and settles on its last two, so that extra ones belong
    // to the name. At the end of the text scan[2] is the NUL and the loop stops.
    scan += 2;
    while (*scan != '\0' && (scan[0] != '_' || scan[1] != '_'))
      ++scan;
    while (*scan == '_')
      ++scan;
    scan -= 2;
  }
  delete_work_stuff(&work_init);
  string_delete(&decl_init);
  return success;
}

// ------------------------------------------------ special names

// Pieces of a virtual table name joined at the markers.
bool demangle_vtable_pieces(work_stuff *work, const char **mangled, string *declp) {
  // "3Foo" after the prefix gives "Foo virtual table". A piece without a count runs up to the next
  // marker, and each marker between pieces is printed as the scope separator.
  while (**mangled != '\0') {
    bool ok = true;
    switch (**mangled) {
    case 'Q':
    case 'K':
      ok = demangle_qualified(work, mangled, declp, false, true);
      break;
    case 't':
      ok = demangle_template(work, mangled, declp, nullptr, true, true);
      break;
    default: {
      std::size_t n;
      if (ISDIGIT(static_cast<unsigned char>(**mangled))) {
        int count = consume_count(mangled);
        // A count past the end appends nothing; the next marker decides.
        if (count < 0 || static_cast<std::size_t>(count) > std::strlen(*mangled))
          break;
        n = static_cast<std::size_t>(count);
      } else {
        const char *p = find_marker(*mangled);
        n = p != nullptr ? static_cast<std::size_t>(p - *mangled) : std::strlen(*mangled);
      }
      string_appendn(declp, *mangled, n);
      *mangled += n;
      break;
    }
    }
    if (!ok)
      return false;
    if (**mangled == '\0')
      break;
    if (!is_marker(**mangled))
      return false;
    string_append(declp, scope_string(work));
    ++*mangled;
  }
  string_append(declp, " virtual table");
  return true;
}

bool demangle_static_member(work_stuff *work, const char **mangled, string *declp) {
  ++*mangled;
  bool ok = true;
  switch (**mangled) {
  case 'Q':
  case 'K':
    ok = demangle_qualified(work, mangled, declp, false, true);
    break;
  case 't':
    ok = demangle_template(work, mangled, declp, nullptr, true, true);
    break;
  default: {
    int n = consume_length(mangled);
    if (n < 0)
      return false;
    if (is_anonymous_namespace(*mangled, n))
      string_append(declp, "{anonymous}");
    else
      string_appendn(declp, *mangled, static_cast<std::size_t>(n));
    *mangled += n;
    break;
  }
  }
  // The class must be followed by a marker, and all that remains is taken as it stands as the
  // member's name: "_3Foo$count" gives "Foo::count".
  if (!ok || !is_marker(**mangled))
    return false;
  ++*mangled;
  string_append(declp, scope_string(work));
  string_append(declp, *mangled);
  *mangled += std::strlen(*mangled);
  return true;
}

bool demangle_thunk(work_stuff *work, const char **mangled, string *declp) {
  *mangled += 8;
  int delta = consume_count(mangled);
  if (delta == -1 || **mangled == '\0')
    return false;
  // Steps over the separator after the offset. The rest must be a complete mangled name, which is
  // demangled by itself with its own types.
  ++*mangled;
  char *method = demangle_embedded(work, *mangled, std::strlen(*mangled));
  if (method == nullptr)
    return false;
  char buf[64];
  // The number is stored without a sign and shown negated, so 4 prints as "delta:-4".
  std::snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
  string_append(declp, buf);
  string_append(declp, method);
  std::free(method);
  *mangled += std::strlen(*mangled);
  return true;
}

bool demangle_type_info(work_stuff *work, const char **mangled, string *declp) {
  // The fourth letter of the prefix decides the text: "__ti3Foo" is "Foo type_info node", and
  // "__tf3Foo" the function.
  const char *what = (*mangled)[3] == 'i' ? " type_info node" : " type_info function";
  *mangled += 4;
  bool ok;
  switch (**mangled) {
  case 'Q':
  case 'K':
    ok = demangle_qualified(work, mangled, declp, false, true);
    break;
  case 't':
    ok = demangle_template(work, mangled, declp, nullptr, true, true);
    break;
  default: {
    string type;
    ok = do_type(work, mangled, &type) != 0;
    if (ok)
      string_appends(declp, &type);
    string_delete(&type);
    break;
  }
  }
  if (!ok || **mangled != '\0')
    return false;
  string_append(declp, what);
  return true;
}

bool zyx_special_name(work_stuff *work, const char **mangled, string *declp) {
  const char *m = *mangled;
  // Only the mark of a destructor is read here. For "_$_3Foo" the cursor is left on "3Foo", and
  // the signature reader turns it into "Foo::~Foo".
  if (m[0] == '_' && is_marker(m[1]) && m[2] == '_') {
    work->destructor += 1;
    *mangled += 3;
    return true;
  }
  // The jump depends on the spelling, five characters for "__vt_" and four for "_vt" and its
  // marker.
  if (std::strncmp(m, "__vt_", 5) == 0 || (std::strncmp(m, "_vt", 3) == 0 && is_marker(m[3]))) {
    *mangled += m[1] == '_' ? 5 : 4;
    return demangle_vtable_pieces(work, mangled, declp);
  }
  // The marker somewhere in the name separates class and member; without it the name is left to
  // the other readers.
  if (m[0] == '_' && (ISDIGIT(static_cast<unsigned char>(m[1])) || m[1] == 'Q' || m[1] == 't') &&
      find_marker(m) != nullptr)
    return demangle_static_member(work, mangled, declp);
  if (std::strncmp(m, "__thunk_", 8) == 0)
    return demangle_thunk(work, mangled, declp);
  if (std::strncmp(m, "__t", 3) == 0 && (m[3] == 'i' || m[3] == 'f'))
    return demangle_type_info(work, mangled, declp);
  return false;
}

// A special name, or nothing read: a name that is not one leaves the
// cursor and the text as they were.
bool zyx_special(work_stuff *work, const char **mangled, string *declp) {
  const char *start = *mangled;
  std::size_t len = string_len(declp);
  if (zyx_special_name(work, mangled, declp))
    return true;
  *mangled = start;
  // Cutting by length instead of by a saved pointer stays right when the buffer has moved in the
  // meantime.
  declp->p = declp->b + len;
  return false;
}

// cfront's "__vtbl__" names: count-and-name pieces, each followed by "__",
// put in front back to front.
bool arm_special(const char **mangled, string *declp) {
  if (std::strncmp(*mangled, "__vtbl__", 8) != 0)
    return false;
  // Checks all the pieces before anything changes, so that a refusal leaves cursor and text alone.
  // The second loop reads the same text in the same steps and can therefore rely on each length.
  for (const char *scan = *mangled + 8; *scan != '\0';) {
    int n = consume_length(&scan);
    if (n < 0)
      return false;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_')
      scan += 2;
  }
  *mangled += 8;
  while (**mangled != '\0') {
    int n = consume_length(mangled);
    // "__vtbl__3foo__3bar" builds "foo", "::foo" and "bar::foo", and ends as "bar::foo virtual
    // table".
    string_prependn(declp, *mangled, static_cast<std::size_t>(n));
    *mangled += n;
    if ((*mangled)[0] == '_' && (*mangled)[1] == '_') {
      string_prepend(declp, "::");
      *mangled += 2;
    }
  }
  string_append(declp, " virtual table");
  return true;
}

// ------------------------------------------------ prefix

bool demangle_prefix(work_stuff *work, const char **mangled, string *declp) {
  const char *m = *mangled;
  std::size_t len = std::strlen(m);
  if (len > 6 && (std::strncmp(m, "_imp__", 6) == 0 || std::strncmp(m, "__imp_", 6) == 0)) {
    *mangled += 6;
    work->dllimported = 1;
  } else if (len >= 11 && std::strncmp(m, "_GLOBAL_", 8) == 0 && is_marker(m[8]) && m[10] == m[8] &&
             (m[9] == 'D' || m[9] == 'I')) {
    *mangled += 11;
    (m[9] == 'D' ? work->destructor : work->constructor) = 2;
    // The counter has just been set to 2, from which internal_cplus_demangle later makes the
    // "keyed to" text. What follows the eleven characters can be any name, a special one included.
    if (zyx_special(work, mangled, declp))
      return true;
  } else if ((style_arm(work) || style_hp(work) || style_edg(work)) &&
             (std::strncmp(m, "__std__", 7) == 0 || std::strncmp(m, "__sti__", 7) == 0)) {
    (m[4] == 'd' ? work->destructor : work->constructor) = 2;
    *mangled += 7;
  }

  bool success = true;
  const char *scan = std::strstr(*mangled, "__");
  if (scan != nullptr) {
    // In a longer run of underscores the last two are the separator and the others belong to the
    // name, so "foo___3Bar" has the function name "foo_".
    std::size_t run = std::strspn(scan, "_");
    if (run > 2)
      scan += run - 2;
  }
  if (scan == nullptr) {
    success = false;
  } else if (scan == *mangled && (ISDIGIT(static_cast<unsigned char>(scan[2])) || scan[2] == 'Q' ||
                                  scan[2] == 't' || scan[2] == 'K' || scan[2] == 'H')) {
    if ((style_lucid(work) || style_arm(work) || style_hp(work)) && ISDIGIT(static_cast<unsigned char>(scan[2]))) {
      // cfront's local variables: "__" nesting level, the name.
      *mangled = scan + 2;
      consume_count(mangled);
      string_append(declp, *mangled);
      *mangled += std::strlen(*mangled);
    } else {
      // A name that starts with the separator has no function name, which here means a
      // constructor: "__3Foo" leaves "3Foo" for the signature reader and becomes "Foo::Foo".
      if (!style_cfront(work))
        work->constructor += 1;
      *mangled = scan + 2;
    }
  } else if (style_arm(work) && scan[2] == 'p' && scan[3] == 't') {
    // The marker of a template starts at the first "__", so the whole remaining text is taken as
    // one class name.
    demangle_arm_hp_template(work, mangled, static_cast<int>(std::strlen(*mangled)), declp);
  } else if (style_edg(work) && ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
                                 (scan[2] == 'p' && scan[3] == 't'))) {
    demangle_arm_hp_template(work, mangled, static_cast<int>(std::strlen(*mangled)), declp);
  } else if (scan == *mangled) {
    if ((style_arm(work) || style_lucid(work) || style_hp(work)) && arm_special(mangled, declp))
      return !work->limits->exceeded;
    // The leading underscores are part of the name, as in the operator "__pl__3Fooi". The
    // separator is the next "__" behind them.
    while (*scan == '_')
      ++scan;
    scan = std::strstr(scan, "__");
    if (scan == nullptr || scan[2] == '\0')
      success = false;
    else
      return iterate_demangle_function(work, mangled, declp, scan);
  } else if (scan[2] != '\0') {
    return iterate_demangle_function(work, mangled, declp, scan);
  } else {
    success = false;
  }
  // What a global constructor or destructor is keyed to may be a plain name, such as "foo" in
  // "_GLOBAL_$I$foo". It is then printed as it stands, and the result is "global constructors
  // keyed to foo".
  if (!success && (work->constructor == 2 || work->destructor == 2)) {
    string_append(declp, *mangled);
    *mangled += std::strlen(*mangled);
    success = true;
  }
  return success && !work->limits->exceeded;
}

char *internal_cplus_demangle(work_stuff *work, const char *mangled) {
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  old_limits own{};
  // A record without limits belongs to an outermost request and gets the local ones. An embedded
  // name arrives with the limits of its request and keeps spending them.
  if (work->limits == nullptr)
    work->limits = &own;
  old_nesting nesting(work);
  // The caller's values are put back before returning, and the fields start from zero for this
  // name.
  int s1 = work->constructor;
  int s2 = work->destructor;
  int s3 = work->static_type;
  int s4 = work->type_quals;
  work->constructor = work->destructor = 0;
  work->static_type = 0;
  work->type_quals = 0;
  work->dllimported = 0;
  string decl;
  string_init(&decl, work->limits);
  bool success = false;
  if (!nesting.too_deep()) {
    // Special names come first because they have shapes that the prefix reader would split at the
    // wrong place. On failure zyx_special puts cursor and text back, so the prefix reader starts
    // fresh.
    if (style_zyx_or_auto(work))
      success = zyx_special(work, &mangled, &decl);
    if (!success)
      success = demangle_prefix(work, &mangled, &decl);
    // Readers that took the whole name leave the cursor at the end, and no parameter list is added
    // to their text.
    if (success && *mangled != '\0')
      success = demangle_signature(work, &mangled, &decl);
  }
  if (work->constructor == 2) {
    string_prepend(&decl, "global constructors keyed to ");
    work->constructor = 0;
  } else if (work->destructor == 2) {
    string_prepend(&decl, "global destructors keyed to ");
    work->destructor = 0;
  } else if (work->dllimported) {
    string_prepend(&decl, "import stub for ");
    work->dllimported = 0;
  }
  delete_non_B_K_work_stuff(work);
  char *result = nullptr;
  if (success && !work->limits->exceeded)
    result = string_copy(&decl);
  // The result is a separate heap copy, so the working text can go.
  string_delete(&decl);
  work->constructor = s1;
  work->destructor = s2;
  work->static_type = s3;
  work->type_quals = s4;
  // The local limits end with this call, so the record must not keep pointing to them.
  if (work->limits == &own)
    work->limits = nullptr;
  return result;
}

// "<" M ">", or M itself when it already begins with '<'.
char *ada_suppressed(const char *mangled) {
  std::size_t len = std::strlen(mangled);
  // Room for the two brackets and the NUL.
  auto *block = static_cast<char *>(xmalloc(len + 3));
  if (mangled[0] == '<')
    std::memcpy(block, mangled, len + 1);
  else
    std::snprintf(block, len + 3, "<%s>", mangled);
  return block;
}

// The length of the name without a "__" or '$' and trailing digits.
std::size_t ada_drop_suffix_number(const char *name, std::size_t len, bool *changed) {
  if (len == 0 || !ISDIGIT(static_cast<unsigned char>(name[len - 1])))
    return len;
  std::size_t run = len - 1;
  while (run > 0 && ISDIGIT(static_cast<unsigned char>(name[run - 1])))
    --run;
  // A name made of digits alone has no suffix to drop.
  if (run == 0)
    return len;
  // "pck__proc__2" has its digit run at position 11, so the length becomes 9 and "pck__proc"
  // remains. A run that follows any other character stays part of the name.
  if (run >= 3 && name[run - 1] == '_' && name[run - 2] == '_') {
    *changed = true;
    return run - 2;
  }
  if (name[run - 1] == '$') {
    *changed = true;
    return run - 1;
  }
  return len;
}

char *ada_demangle(const char *mangled, int) {
  bool changed = false;
  // The prefix is dropped for good, so a name that turns out not to be readable is shown in
  // brackets without it.
  if (std::strncmp(mangled, "_ada_", 5) == 0) {
    mangled += 5;
    changed = true;
  }
  if (mangled[0] == '_' || mangled[0] == '<')
    return ada_suppressed(mangled);
  std::size_t len0;
  if (const char *p = std::strstr(mangled, "___")) {
    // Only the suffix that starts with "___X" is cut off; another triple underscore shows the
    // whole name in angle brackets.
    if (p[3] != 'X')
      return ada_suppressed(mangled);
    len0 = static_cast<std::size_t>(p - mangled);
    changed = true;
  } else {
    len0 = std::strlen(mangled);
  }
  char *demangled = nullptr;
  std::size_t size = 0;
  grow_vect(&demangled, &size, 2 * len0 + 1, 1);
  len0 = ada_drop_suffix_number(mangled, len0, &changed);
  std::size_t i = 0;
  std::size_t j = 0;
  // Leading characters that are not letters are copied as they are, so the "__" rule starts at the
  // first letter.
  for (; i < len0 && !ISALPHA(static_cast<unsigned char>(mangled[i])); ++i, ++j)
    demangled[j] = mangled[i];
  while (i < len0) {
    // "pck__proc" becomes "pck.proc". The strict comparison leaves a "__" at the very end alone,
    // since no name would follow the dot.
    if (i + 2 < len0 && mangled[i] == '_' && mangled[i + 1] == '_') {
      demangled[j++] = '.';
      changed = true;
      i += 2;
    } else {
      demangled[j++] = mangled[i++];
    }
  }
  demangled[j] = '\0';
  for (i = 0; demangled[i] != '\0'; ++i) {
    // An upper-case letter or a blank in the result means that the name does not follow the
    // scheme, so the original is shown in brackets instead.
    if (ISUPPER(static_cast<unsigned char>(demangled[i])) || demangled[i] == ' ') {
      std::free(demangled);
      return ada_suppressed(mangled);
    }
  }
  // When no rule applied, null tells the caller that there was nothing to demangle.
  if (!changed) {
    std::free(demangled);
    return nullptr;
  }
  return demangled;
}

} // namespace

void grow_vect(char **buffer, std::size_t *size, std::size_t minimum, int element_size) {
  // Sizes are counts of elements, not bytes. The buffer grows to twice its size or to the minimum,
  // whichever is larger, and may move; the added part is not initialised.
  if (*size >= minimum)
    return;
  *size *= 2;
  if (*size < minimum)
    *size = minimum;
  *buffer = static_cast<char *>(xrealloc(*buffer, *size * static_cast<std::size_t>(element_size)));
}

demangling_styles cplus_demangle_set_style(demangling_styles style) {
  for (const demangler_engine *p = libkest_demanglers; p->demangling_style_name != nullptr; ++p) {
    if (p->demangling_style == style) {
      current_demangling_style = style;
      return style;
    }
  }
  // The current style is left as it was.
  return unknown_demangling;
}

demangling_styles cplus_demangle_name_to_style(const char *name) {
  // The comparison is exact and case matters, and name must not be null.
  for (const demangler_engine *p = libkest_demanglers; p->demangling_style_name != nullptr; ++p)
    if (std::strcmp(name, p->demangling_style_name) == 0)
      return p->demangling_style;
  return unknown_demangling;
}

// A zero would end the set at its first character, and no character would count as a marker any
// more.
void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = static_cast<char>(ch); }

int cplus_demangle_opname(const char *opname, char *result, int options) {
  // The result is an empty string unless the call succeeds. Its size is not passed in, so the
  // caller has to provide room for the whole operator text and a NUL.
  result[0] = '\0';
  old_limits limits{};
  work_stuff work{};
  work.options = options;
  work.limits = &limits;
  string text;
  string_init(&text, &limits);
  int ret = 0;
  // Operator names may contain a type, as in "__opi", which is why a work record and limits are
  // needed for a single name.
  if (operator_name_text(&work, opname, std::strlen(opname), &text) && !limits.exceeded) {
    std::size_t len = string_len(&text);
    std::memcpy(result, text.b, len);
    result[len] = '\0';
    ret = 1;
  }
  string_delete(&text);
  delete_work_stuff(&work);
  return ret;
}

const char *cplus_mangle_opname(const char *opname, int options) {
  std::size_t len = std::strlen(opname);
  // The text must match completely, including the leading space of " new", and the row must be of
  // the same ANSI kind as the options. The returned code points into the table and must not be
  // freed.
  for (const optable_row &row : optable)
    if (std::strlen(row.out) == len && (options & DEMANGLE_ANSI) == (row.flags & DEMANGLE_ANSI) &&
        std::memcmp(row.out, opname, len) == 0)
      return row.in;
  return nullptr;
}

char *cplus_demangle(const char *mangled, int options) {
  // With demangling off the caller still gets a copy of its own, so the result is owned in the
  // same way as a demangled one.
  if (current_demangling_style == no_demangling)
    return xstrdup(mangled);
  // A style given in the options takes precedence over the current one.
  if ((options & DEMANGLE_STYLE_MASK) == 0)
    options |= static_cast<int>(current_demangling_style) & DEMANGLE_STYLE_MASK;
  if ((options & (zyx_v3_demangling | auto_demangling)) != 0) {
    // Under auto a failure here falls through to the older schemes, while a request for V3 alone
    // ends with null.
    if (char *ret = cplus_demangle_v3(mangled, options))
      return ret;
    if ((options & zyx_v3_demangling) != 0)
      return nullptr;
  }
  if ((options & DEMANGLE_JAVA) != 0) {
    if (char *ret = java_demangle_v3(mangled))
      return ret;
  }
  if ((options & pelka_demangling) != 0)
    return ada_demangle(mangled, options);
  work_stuff work{};
  work.options = options;
  char *ret = internal_cplus_demangle(&work, mangled);
  // internal_cplus_demangle has freed the rest, so only the 'B' and 'K' vectors are left to free.
  squangle_mop_up(&work);
  return ret;
}

} // namespace kest
