// The generic operations on symbols: class letters, the symbol summary, the
// value-and-flags printout, the local-label test, attaching an output symbol
// table and the minisymbol reading interface.
#include "libobx.h"

#include <safe-ctype.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace obxlib {

namespace {

// Class letters of the sections known by the start of their names, searched
// in order.
struct section_to_type {
  const char *prefix;
  char letter;
};

// The first row whose prefix fits wins, so ".text.startup" gives 't' and ".data1" gives 'd'. A
// longer prefix has to stand before a shorter one that it begins with, or it is never reached.
constexpr section_to_type stt[] = {
    {".bss", 'b'},     {"code", 't'},   {".data", 'd'},   {"*DEBUG*", 'N'}, {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'}, {".fini", 't'},   {".idata", 'i'},  {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'}, {".rodata", 'r'}, {".sbss", 's'},   {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},  {"vars", 'd'},    {"zerovars", 'b'},
};

char letter_of_section_name(const char *name) {
  if (name == nullptr)
    return 0;
  for (const section_to_type &row : stt)
    if (std::strncmp(name, row.prefix, std::strlen(row.prefix)) == 0)
      return row.letter;
  return 0;
}

// The letter of a defined symbol by what its section holds.
char letter_of_section(const asection *section) {
  // A known name decides before the flags do: ".rodata" is 'r' even if its section is marked as
  // code.
  if (char named = letter_of_section_name(section->name))
    return named;
  const flagword flags = section->flags;
  if ((flags & OBX_SECT_CODE) != 0)
    return 't';
  if ((flags & OBX_SECT_DATA) != 0) {
    if ((flags & OBX_SECT_READ_ONLY) != 0)
      return 'r';
    return (flags & OBX_SECT_SMALL_DATA) != 0 ? 'g' : 'd';
  }
  // Neither code nor data remains at this point, so a section without contents is taken as
  // zero-filled storage.
  if ((flags & OBX_SECT_HAS_CONTENTS) == 0)
    return (flags & OBX_SECT_SMALL_DATA) != 0 ? 's' : 'b';
  if ((flags & OBX_SECT_DEBUGGING) != 0)
    return 'N';
  if ((flags & OBX_SECT_READ_ONLY) != 0)
    return 'n';
  return '?';
}

// A symbol's value with its section's address; a symbol without a section
// has nothing to add.
obx_vma value_with_section(const asymbol *symbol) {
  return symbol->section != nullptr ? symbol->value + symbol->section->vma : symbol->value;
}

}  // namespace

// The order of the tests matters. Common, undefined and indirect sections decide first, whatever
// the scope. Weakness comes next, so that a weak symbol needs neither the global nor the local
// flag. Only then does the section give a letter, with its case showing the scope.
char obx_decode_symclass(asymbol *symbol) {
  const asection *section = symbol->section;
  const flagword flags = symbol->flags;
  const bool weak = (flags & OBX_SYM_WEAK) != 0;
  const bool object = (flags & OBX_SYM_OBJECT) != 0;
  if (section != nullptr) {
    if ((section->flags & OBX_SECT_COMMON) != 0)
      return 'C';
    // Weak symbols get small letters when undefined and capitals when defined, so here the case
    // does not stand for scope.
    if (obx_is_und_section(section))
      return weak ? (object ? 'v' : 'w') : 'U';
    if (obx_is_ind_section(section))
      return 'I';
  }
  if (weak)
    return object ? 'V' : 'W';
  if ((flags & (OBX_SYM_GLOBAL | OBX_SYM_LOCAL)) == 0)
    return '?';
  char letter;
  if (section == nullptr)
    letter = '?';
  else if (obx_is_abs_section(section))
    letter = 'a';
  else
    letter = letter_of_section(section);
  // The section letters are small, and a global symbol gets the capital: 't' becomes 'T' for
  // global code. A '?' stays as it is.
  return (flags & OBX_SYM_GLOBAL) != 0 ? kest::TOUPPER(static_cast<unsigned char>(letter)) : letter;
}

obx_boolean obx_is_undefined_symclass(int letter) { return letter == 'U' || letter == 'w' || letter == 'v'; }

void obx_symbol_info(asymbol *symbol, symbol_info *ret) {
  ret->type = obx_decode_symclass(symbol);
  // The type has to be set first, because it decides whether there is an address to report.
  // Undefined symbols show 0.
  ret->value = obx_is_undefined_symclass(ret->type) ? 0 : value_with_section(symbol);
  ret->name = symbol->name;
}

void _obx_generic_get_symbol_info(obx *, asymbol *symbol, symbol_info *ret) { obx_symbol_info(symbol, ret); }

// Prints the value and then seven fixed columns, with a blank for each property that is absent. A
// global function without other flags shows 'g', five blanks and 'F'.
void obx_print_symbol_vandf(obx *abx, void *stream, asymbol *symbol) {
  auto *file = static_cast<std::FILE *>(stream);
  const flagword f = symbol->flags;
  auto on = [f](flagword bit, char letter) { return (f & bit) != 0 ? letter : ' '; };
  char scope = ' ';
  // A symbol marked both local and global is contradictory and shows '!'.
  if ((f & OBX_SYM_LOCAL) != 0)
    scope = (f & OBX_SYM_GLOBAL) != 0 ? '!' : 'l';
  else if ((f & OBX_SYM_GLOBAL) != 0)
    scope = 'g';
  // Debugging and dynamic share one column, and debugging wins.
  const char debug = (f & OBX_SYM_DEBUGGING) != 0 ? 'd' : on(OBX_SYM_DYNAMIC, 'D');
  char kind = ' ';
  if ((f & OBX_SYM_FUNCTION) != 0)
    kind = 'F';
  else if ((f & OBX_SYM_FILE) != 0)
    kind = 'f';
  else if ((f & OBX_SYM_OBJECT) != 0)
    kind = 'O';
  obx_fprintf_vma(abx, file, value_with_section(symbol));
  std::fprintf(file, " %c%c%c%c%c%c%c", scope, on(OBX_SYM_WEAK, 'w'), on(OBX_SYM_CONSTRUCTOR, 'C'),
               on(OBX_SYM_WARNING, 'W'), on(OBX_SYM_INDIRECT, 'I'), debug, kind);
}

obx_boolean obx_is_local_label(obx *abx, asymbol *symbol) {
  // Global, weak, section and file symbols are ruled out before the target's own naming rule is
  // asked. The null test below protects that hook, which is handed the name.
  if ((symbol->flags & (OBX_SYM_GLOBAL | OBX_SYM_WEAK | OBX_SYM_SECTION | OBX_SYM_FILE)) != 0)
    return FALSE;
  if (symbol->name == nullptr)
    return FALSE;
  return OBX_SEND(abx, _obx_is_local_label_name, (abx, symbol->name));
}

obx_boolean obx_set_symtab(obx *abx, asymbol **location, unsigned int count) {
  if (abx->format != obx_object || abx->direction != write_direction) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // The array is kept by pointer and not copied, so it has to stay valid until the symbols have
  // been written.
  abx->outsymbols = location;
  abx->symcount = count;
  return TRUE;
}

// Here a minisymbol is simply an asymbol pointer, and *sizep is the size of one. On success the
// malloc'd array passes to the caller, even when the count is 0.
long _obx_generic_read_minisymbols(obx *abx, obx_boolean dynamic, void **minisymsp, unsigned int *sizep) {
  asymbol **symbols = nullptr;
  long storage = dynamic ? OBX_SEND(abx, _obx_get_dynamic_symtab_upper_bound, (abx))
                         : OBX_SEND(abx, _obx_get_symtab_upper_bound, (abx));
  // No storage means no symbols; *minisymsp and *sizep are left untouched, so the caller must not
  // use them after a result of 0.
  if (storage == 0)
    return 0;
  // A negative bound is an error from the target. The upper limit keeps the size within 32 bits
  // before the cast.
  if (storage > 0 && static_cast<unsigned long>(storage) <= 0xFFFFFFFFu) {
    symbols = static_cast<asymbol **>(obx_malloc(static_cast<obx_size_type>(storage)));
    if (symbols != nullptr) {
      long count = dynamic ? OBX_SEND(abx, _obx_canonicalize_dynamic_symtab, (abx, symbols))
                           : OBX_SEND(abx, _obx_canonicalize_symtab, (abx, symbols));
      if (count >= 0) {
        *minisymsp = symbols;
        *sizep = sizeof(asymbol *);
        return count;
      }
    }
  }
  // Each kind of failure ends here and is reported as missing symbols, replacing an error set
  // earlier. The array is null or still owned here, so it can be freed.
  obx_set_error(obx_error_no_symbols);
  std::free(symbols);
  return -1;
}

// The reverse of the reader above: minisym points at one slot of its array, and the symbol pointer
// is read from there.
asymbol *_obx_generic_minisymbol_to_symbol(obx *, obx_boolean, const void *minisym, asymbol *) {
  return *static_cast<asymbol *const *>(minisym);
}

}  // namespace obxlib
