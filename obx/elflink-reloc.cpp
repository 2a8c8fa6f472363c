// Complex relocations.  A complex symbol's name is an expression: '.' for
// the place, '#' and hexadecimal digits for a constant, 'S' or 's' with a
// length, a separator and that many characters for a section or symbol, or
// an operator followed by its operands.  Every value is a 32-bit address;
// a signed symbol compares, divides and shifts right as signed.
#include "elflink-reloc.h"

#include "elf-syms.h"

#include <cstring>
#include <string>

namespace obxlib {

namespace {

// The longest expression text, and the longest name, an evaluation takes.
constexpr std::size_t max_expression = 4096;

// Each kind is spelled by a row of operators and carried out by a case in apply. A new kind needs
// both, since apply ends in a plain false, with no error set, for a kind it has no case for.
enum class op {
  negate,
  shift_left,
  shift_right,
  equal,
  not_equal,
  less_equal,
  greater_equal,
  logical_and,
  logical_or,
  complement,
  logical_not,
  multiply,
  divide,
  remainder,
  bit_xor,
  bit_or,
  bit_and,
  add,
  subtract,
  less,
  greater,
};

struct operator_entry {
  const char *text;
  op kind;
  bool unary;
};

// Tried in this order; the first whose text begins the expression wins.
constexpr operator_entry operators[] = {
    {"0-", op::negate, true},         {"<<", op::shift_left, false},   {">>", op::shift_right, false},
    {"==", op::equal, false},         {"!=", op::not_equal, false},    {"<=", op::less_equal, false},
    {">=", op::greater_equal, false}, {"&&", op::logical_and, false},  {"||", op::logical_or, false},
    {"~", op::complement, true},      {"!", op::logical_not, true},    {"*", op::multiply, false},
    {"/", op::divide, false},         {"%", op::remainder, false},     {"^", op::bit_xor, false},
    {"|", op::bit_or, false},         {"&", op::bit_and, false},       {"+", op::add, false},
    {"-", op::subtract, false},       {"<", op::less, false},          {">", op::greater, false},
};

obx_signed_vma as_signed(obx_vma v) { return static_cast<obx_signed_vma>(v); }

// One operator applied; false (with obx_error_bad_value) for a division or
// remainder without a defined result.
bool apply(op kind, obx_vma a, obx_vma b, bool signed_p, obx_vma *result) {
  // Both orderings use the chosen signedness, and <= and >= are their negations. With a =
  // 0xffffffff and b = 1, lt holds when signed (-1 < 1) and gt when unsigned.
  const bool lt = signed_p ? as_signed(a) < as_signed(b) : a < b;
  const bool gt = signed_p ? as_signed(a) > as_signed(b) : a > b;
  switch (kind) {
  case op::negate:
    *result = 0 - a;
    return true;
  // Counts wrap at 32, because shifting a 32-bit value by 32 or more is undefined in C++: a count
  // of 33 shifts by 1.
  case op::shift_left:
    *result = a << (b & 31);
    return true;
  case op::shift_right:
    // The signed shift copies the sign bit down, the unsigned one brings in zeros: 0x80000000
    // shifted by 4 gives 0xf8000000 or 0x08000000.
    if (signed_p)
      *result = static_cast<obx_vma>(as_signed(a) >> (b & 31));
    else
      *result = a >> (b & 31);
    return true;
  case op::equal:
    *result = a == b;
    return true;
  case op::not_equal:
    *result = a != b;
    return true;
  case op::less_equal:
    *result = !gt;
    return true;
  case op::greater_equal:
    *result = !lt;
    return true;
  // Both operands are evaluated before apply is called, so nothing is short-circuited: an
  // unresolvable right operand fails the expression even when the left one is 0.
  case op::logical_and:
    *result = a != 0 && b != 0;
    return true;
  case op::logical_or:
    *result = a != 0 || b != 0;
    return true;
  case op::complement:
    *result = ~a;
    return true;
  case op::logical_not:
    *result = a == 0;
    return true;
  case op::multiply:
    *result = a * b;
    return true;
  case op::divide:
  case op::remainder:
    // Besides a zero divisor, the signed case excludes the lowest value divided by -1, whose
    // quotient 2^31 does not fit in 32 signed bits.
    if (b == 0 || (signed_p && a == 0x80000000u && b == 0xffffffffu)) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    if (signed_p)
      *result = static_cast<obx_vma>(kind == op::divide ? as_signed(a) / as_signed(b) : as_signed(a) % as_signed(b));
    else
      *result = kind == op::divide ? a / b : a % b;
    return true;
  case op::bit_xor:
    *result = a ^ b;
    return true;
  case op::bit_or:
    *result = a | b;
    return true;
  case op::bit_and:
    *result = a & b;
    return true;
  case op::add:
    *result = a + b;
    return true;
  case op::subtract:
    *result = a - b;
    return true;
  case op::less:
    *result = lt;
    return true;
  case op::greater:
    *result = gt;
    return true;
  }
  return false;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Valid only for characters is_hex_digit accepts. Digits sort below letters in ASCII, and setting
// bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11.
unsigned hex_value(char c) {
  if (c <= '9')
    return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The hexadecimal constant at p, kept to its low 32 bits.
const char *read_hex(const char *p, obx_vma *value) {
  obx_vma v = 0;
  // Earlier digits move out at the top, so 123456789 reads as 0x23456789. With no digit the value
  // is 0 and p stays put.
  for (; is_hex_digit(*p); ++p)
    v = (v << 4) | hex_value(*p);
  *value = v;
  return p;
}

// A decimal name length; one too large to hold reads as the longest
// expression, which the caller refuses as it refuses that length.
const char *read_length(const char *p, std::size_t *length) {
  std::size_t n = 0;
  // Once n passes 4096 it stops growing while the remaining digits are still consumed, so it
  // cannot overflow: 99999 stays at 9999.
  for (; *p >= '0' && *p <= '9'; ++p)
    n = n > max_expression ? n : n * 10 + static_cast<std::size_t>(*p - '0');
  *length = n;
  return p;
}

// The name form: 'S' or 's', a length, one separator, the name.
bool eval_name(obx_vma *result, const char **cursor, std::size_t remaining, obx *input, elf_final_link_info *finfo,
               Elf_Internal_Sym *isymbuf, std::size_t locsymcount) {
  const char *start = *cursor;
  // The letter only sets which lookup goes first; the other one still serves as the fallback.
  const bool section_first = *start == 'S';
  std::size_t length;
  const char *p = read_length(start + 1, &length);
  // Counts the letter and the digits. For s3:foo it is 2, and 2 + 1 + 3 must not exceed the 6
  // characters remaining.
  const std::size_t used = static_cast<std::size_t>(p - start);
  // The separator and the name must lie inside the text.
  if (length + 1 > max_expression || used + 1 + length > remaining) {
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  ++p;
  // The rest of the expression follows the name directly, so the lookups need a terminated copy.
  const std::string name(p, length);
  *cursor = p + length;
  asection *sections = finfo->output_obx->sections;
  const bool found = section_first ? resolve_section(name.c_str(), sections, result) ||
                                         resolve_symbol(name.c_str(), input, finfo, result, isymbuf, locsymcount)
                                   : resolve_symbol(name.c_str(), input, finfo, result, isymbuf, locsymcount) ||
                                         resolve_section(name.c_str(), sections, result);
  if (!found) {
    undefined_reference(section_first ? "section" : "symbol", name.c_str());
    return false;
  }
  return true;
}

// The skip of one character between operands, never past the text's end.
const char *skip_one(const char *p) { return *p != '\0' ? p + 1 : p; }

}  // namespace

// Null comes back for a reserved index other than the absolute and common ones, so callers must
// check for it, as resolve_symbol does.
asection *elf_local_symbol_section(obx *input, unsigned int shndx) {
  if (shndx == SHN_UNDEF)
    return obx_und_section;
  if (shndx < SHN_LORESERVE || shndx > SHN_HIRESERVE)
    return obx_section_from_elf_index(input, shndx);
  if (shndx == SHN_ABS)
    return obx_abs_section;
  if (shndx == SHN_COMMON)
    return obx_com_section;
  return nullptr;
}

void undefined_reference(const char *reftype, const char *name) {
  _obx_error_handler(_("undefined %s reference in complex symbol: %s"), reftype, name);
}

// Searches the input's local symbols before the link's global ones, so a local hides a global of
// the same name, and the first matching local in table order wins.
obx_boolean resolve_symbol(const char *name, obx *input, elf_final_link_info *finfo, obx_vma *result,
                           Elf_Internal_Sym *isymbuf, std::size_t locsymcount) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  for (std::size_t i = 0; i < locsymcount; ++i) {
    Elf_Internal_Sym *sym = &isymbuf[i];
    if (ELF_ST_BIND(sym->st_info) != STB_LOCAL)
      continue;
    asection *sec = elf_local_symbol_section(input, sym->st_shndx);
    const char *candidate = obx_elf_sym_name(input, symtab_hdr, sym, sec);
    if (candidate == nullptr || std::strcmp(candidate, name) != 0)
      continue;
    // A symbol in a section that reaches no output counts for its value
    // alone rather than reading a missing output section.
    if (sec == nullptr || sec->output_section == nullptr) {
      *result = sym->st_value;
      return true;
    }
    *result = _obx_elf_rel_local_sym(input, sym, &sec, 0) + sec->output_offset + sec->output_section->vma;
    return true;
  }
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(finfo->info), name, false, false, true);
  if (h == nullptr ||
      (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak))
    return false;
  asection *sec = h->root.u.def.section;
  // Unlike a local symbol, a global whose section reaches no output is refused. Otherwise a value
  // of 0x10 in a section at offset 0x200 of an output section at 0x8000 gives 0x8210.
  if (sec == nullptr || sec->output_section == nullptr)
    return false;
  *result = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
  return true;
}

obx_boolean resolve_section(const char *name, asection *sections, obx_vma *result) {
  for (asection *s = sections; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0) {
      *result = s->vma;
      return true;
    }
  const std::size_t length = std::strlen(name);
  for (asection *s = sections; s != nullptr; s = s->next) {
    const std::size_t prefix = std::strlen(s->name);
    // The length test comes first, so name + prefix is known to lie inside name. For .text at
    // 0x1000 with size 0x200, .text.end gives 0x1200.
    if (prefix + 4 == length && std::strncmp(s->name, name, prefix) == 0 &&
        std::strcmp(name + prefix, ".end") == 0) {
      *result = s->vma + s->size;
      return true;
    }
  }
  return false;
}

// Reads prefix notation by recursion, one call for each operand. For +:#10:#4 the operator is
// matched, the first call takes 0x10, one separator is skipped, the second call takes 4, and apply
// stores 0x14.
obx_boolean eval_symbol(obx_vma *result, const char **cursor, obx *input, elf_final_link_info *finfo, obx_vma dot,
                        Elf_Internal_Sym *isymbuf, std::size_t locsymcount, int signed_p) {
  const char *p = *cursor;
  // Bounded so that a long text costs no more than its refusal.
  const std::size_t remaining = strnlen(p, max_expression + 1);
  // An empty text is refused too, which is how an operator with a missing operand fails.
  if (remaining == 0 || remaining > max_expression) {
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  switch (*p) {
  case '.':
    *result = dot;
    *cursor = p + 1;
    return true;
  case '#':
    *cursor = read_hex(p + 1, result);
    return true;
  case 'S':
  case 's':
    return eval_name(result, cursor, remaining, input, finfo, isymbuf, locsymcount);
  default:
    break;
  }
  // Relies on the table listing longer spellings before their prefixes: with < ahead of <<, a
  // shift would be read as a comparison.
  for (const operator_entry &entry : operators) {
    const std::size_t length = std::strlen(entry.text);
    if (std::strncmp(p, entry.text, length) != 0)
      continue;
    p += length;
    // The colon after an operator is optional: 0-#5 and 0-:#5 both give 0xfffffffb.
    if (*p == ':')
      ++p;
    obx_vma a;
    obx_vma b = 0;
    if (!eval_symbol(&a, &p, input, finfo, dot, isymbuf, locsymcount, signed_p))
      return false;
    if (!entry.unary) {
      p = skip_one(p);
      if (!eval_symbol(&b, &p, input, finfo, dot, isymbuf, locsymcount, signed_p))
        return false;
    }
    if (!apply(entry.kind, a, b, signed_p != 0, result))
      return false;
    *cursor = p;
    return true;
  }
  _obx_error_handler(_("unknown operator '%c' in complex symbol"), *p);
  obx_set_error(obx_error_invalid_operation);
  return false;
}

obx_reloc_status_type obx_elf_perform_complex_relocation(obx *input, asection *input_section, obx_byte *contents,
                                                         Elf_Internal_Rela *rel, obx_vma value) {
  // The addend packs the field's layout into bit groups. For example 0x09100207 means start 7,
  // length 8, a 4-byte word in one 4-byte chunk, and lsb0 set.
  const obx_vma addend = static_cast<obx_vma>(rel->r_addend);
  const unsigned start = addend & 0x3f;
  const unsigned len = (addend >> 6) & 0x3f;
  const unsigned wordsz = (addend >> 18) & 0xf;
  const unsigned chunksz = (addend >> 22) & 0xf;
  const bool lsb0 = (addend >> 27) & 1;
  const bool signed_p = (addend >> 28) & 1;
  const bool trunc = (addend >> 29) & 1;

  // Only a word of whole 1-, 2- or 4-byte pieces, no wider than the value,
  // inside the section, describes a field.
  if ((chunksz != 1 && chunksz != 2 && chunksz != 4) || wordsz == 0 || wordsz > 4 || wordsz % chunksz != 0)
    return obx_reloc_outofrange;
  const obx_size_type size = input_section->rawsize != 0 ? input_section->rawsize : input_section->size;
  // Added in 64 bits, so an offset near 0xffffffff cannot wrap round and pass the test.
  if (static_cast<std::uint64_t>(rel->r_offset) + wordsz > size)
    return obx_reloc_outofrange;

  // A length of 0, or of 32 and more, selects all 32 bits, as shifting a 32-bit 1 by 32 is
  // undefined.
  const obx_vma mask = len == 0 || len >= 32 ? 0xffffffffu : (obx_vma{1} << len) - 1;
  // With lsb0, start is the field's top bit counted from bit 0, so start 7, length 8 gives shift
  // 0. Otherwise start counts down from the most significant bit: start 0, length 8 in a 4-byte
  // word gives 24.
  const unsigned shift = (lsb0 ? start + 1 - len : 8 * wordsz - (start + len)) & 31;
  obx_byte *word = contents + rel->r_offset;

  // Held in 64 bits because a 4-byte chunk shifts it by 32. The first chunk is the most
  // significant: 0x1234 then 0x5678 gives 0x12345678.
  std::uint64_t x = 0;
  for (unsigned at = 0; at < wordsz; at += chunksz) {
    const obx_vma piece = chunksz == 1   ? obx_get_8(input, word + at)
                          : chunksz == 2 ? obx_get_16(input, word + at)
                                         : obx_get_32(input, word + at);
    x = (x << (8 * chunksz)) | piece;
  }

  // Overflow is only recorded here; the field is patched regardless and the caller gets the
  // status.
  const obx_reloc_status_type status =
      trunc ? obx_reloc_ok
            : obx_check_overflow(signed_p ? complain_overflow_signed : complain_overflow_unsigned, len, 0,
                                 8 * wordsz, value);

  // Only the field's bits change: 0x11223344 with mask 0xff, shift 8 and value 0xab becomes
  // 0x1122ab44.
  obx_vma patched = (static_cast<obx_vma>(x) & ~(mask << shift)) | ((value & mask) << shift);
  // Runs from the last chunk back, since that one holds the low bits; each pass stores them and
  // shifts them out.
  for (unsigned end = wordsz; end > 0; end -= chunksz) {
    obx_byte *piece = word + end - chunksz;
    if (chunksz == 1)
      *piece = static_cast<obx_byte>(patched);
    else if (chunksz == 2)
      obx_put_16(input, patched & 0xffff, piece);
    else
      obx_put_32(input, patched, piece);
    patched = chunksz == 4 ? 0 : patched >> (8 * chunksz);
  }
  return status;
}

void elf_complex_symbol_set_value(obx *input, Elf_Internal_Sym *isymbuf, std::size_t locsymcount,
                                  std::size_t symndx, obx_vma value) {
  if (symndx < locsymcount && ELF_ST_BIND(isymbuf[symndx].st_info) == STB_LOCAL) {
    isymbuf[symndx].st_shndx = SHN_ABS;
    isymbuf[symndx].st_value = value;
    return;
  }
  elf_obj_tdata *tdata = elf_tdata(input);
  // Only an input whose symbol table mixes bindings has a global among its
  // first symbols.
  if (symndx < locsymcount && !tdata->bad_symtab)
    obx_assert("elflink", __LINE__);
  // sym_hashes starts at the first global, whose index is sh_info, unless bindings are mixed, when
  // it starts at symbol 0. With sh_info 5, symbol 7 uses entry 2.
  const std::size_t extsymoff = tdata->bad_symtab ? 0 : tdata->symtab_hdr.sh_info;
  if (symndx < extsymoff || tdata->sym_hashes == nullptr)
    return;
  elf_link_hash_entry *h = tdata->sym_hashes[symndx - extsymoff];
  // Follows indirect and warning entries to the one they stand for, so that the definition lands
  // there and not on the alias.
  while (h != nullptr &&
         (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h == nullptr)
    return;
  h->root.type = obx_link_hash_defined;
  h->root.u.def.section = obx_abs_section;
  h->root.u.def.value = value;
}

}  // namespace obxlib
