// Raw binary images: any file read as one ".data" section at address 0 with
// three symbols for its start, end and size, and sections written at file
// positions that follow their load addresses.
#include "libobx.h"

#include <safe-ctype.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace obxlib {

// Treats a file as plain bytes in both directions. Reading starts in binary_object_p, which makes
// the single section and keeps it in tdata.any, where the symbol code later finds it. Writing
// places all sections on the first non-empty write and then sends the bytes straight to their file
// positions. The two variables here are shared by all descriptors and are consulted during
// recognition, so they must be set before a file is opened as binary.
obx_architecture obx_external_binary_architecture = obx_arch_unknown;
unsigned long obx_external_machine = 0;

namespace {

// Valid only once binary_object_p has accepted the descriptor, since that is where the pointer is
// stored.
asection *data_section(const obx *abx) { return static_cast<asection *>(abx->tdata.any); }

obx_boolean binary_mkobject(obx *) { return TRUE; }

const obx_target *binary_object_p(obx *abx) {
  // Raw bytes carry no signature to test, so nearly any file would match. The format is therefore
  // accepted only when the target was chosen explicitly.
  if (abx->target_defaulted) {
    obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  struct stat status;
  if (obx_stat(abx, &status) != 0) {
    obx_set_error(obx_error_system_call);
    return nullptr;
  }
  // Section sizes are 32-bit.
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > 0xFFFFFFFFu) {
    // A file of 4294967295 bytes still passes; one byte more ends here.
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  asection *section = obx_make_section_with_flags(
      abx, ".data", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_DATA | OBX_SECT_HAS_CONTENTS);
  if (section == nullptr)
    return nullptr;
  section->vma = section->lma = 0;
  section->size = static_cast<obx_size_type>(status.st_size);
  section->filepos = 0;
  abx->tdata.any = section;

  // The external setting only fills a gap: an architecture already known is kept, and a pair that
  // finds no record leaves the descriptor unchanged.
  if (obx_external_binary_architecture != obx_arch_unknown && obx_get_arch(abx) == obx_arch_unknown) {
    if (const obx_arch_info *arch = obx_lookup_arch(obx_external_binary_architecture, obx_external_machine))
      abx->arch_info = arch;
  }
  // Must agree with binary_symbol_count, the number binary_canonicalize_symtab delivers.
  abx->symcount = 3;
  return abx->xvec;
}

obx_boolean binary_get_section_contents(obx *abx, asection *section, void *location, file_ptr offset,
                                        obx_size_type count) {
  // A short read counts as failure, so a range reaching past the end of the file is refused even
  // if some bytes arrived.
  return obx_seek(abx, section->filepos + offset, SEEK_SET) == 0 && obx_bread(location, count, abx) == count;
}

// "_binary_" name "_" suffix with every character but letters and digits
// made "_"; the empty string when the arena cannot hold it.
const char *mangle_name(obx *abx, const char *suffix) {
  // The sizeof includes the terminator. For "a.o" and "start" this is 3 + 5 + 10 = 18, exactly
  // "_binary_a_o_start" and its NUL.
  const std::size_t size = std::strlen(abx->filename) + std::strlen(suffix) + sizeof "_binary__";
  auto *name = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(size)));
  if (name == nullptr)
    return "";
  std::snprintf(name, size, "_binary_%s_%s", abx->filename, suffix);
  // Directory separators are replaced too, so the path as given becomes part of the symbol:
  // "dir/a.o" gives "_binary_dir_a_o_start". Names such as "a.o" and "a-o" come out the same.
  for (char *p = name; *p != '\0'; ++p)
    if (!kest::ISALNUM(static_cast<unsigned char>(*p)))
      *p = '_';
  return name;
}

constexpr long binary_symbol_count = 3;

// The extra pointer is for the null that ends the table.
long binary_get_symtab_upper_bound(obx *) { return (binary_symbol_count + 1) * sizeof(asymbol *); }

long binary_canonicalize_symtab(obx *abx, asymbol **alocation) {
  asection *section = data_section(abx);
  auto *symbols = static_cast<asymbol *>(obx_alloc2(abx, binary_symbol_count, sizeof(asymbol)));
  if (symbols == nullptr)
    return -1;
  struct row {
    const char *suffix;
    obx_vma value;
    asection *section;
  };
  // Start and end are offsets in the section and move with it, while size is absolute and does
  // not. If 100 bytes are placed at 0x1000, start is 0x1000, end is 0x1064 and size stays 100.
  const row rows[binary_symbol_count] = {
      {"start", 0, section}, {"end", section->size, section}, {"size", section->size, obx_abs_section}};
  for (long i = 0; i < binary_symbol_count; ++i) {
    symbols[i] = asymbol{};
    symbols[i].the_obx = abx;
    symbols[i].name = mangle_name(abx, rows[i].suffix);
    symbols[i].value = rows[i].value;
    symbols[i].flags = OBX_SYM_GLOBAL;
    symbols[i].section = rows[i].section;
    alocation[i] = &symbols[i];
  }
  alocation[binary_symbol_count] = nullptr;
  return binary_symbol_count;
}

// All three wanted flags are required. Empty sections are left out so that they cannot pull down
// the base address of the image.
bool loads(const asection *s) {
  constexpr flagword wanted = OBX_SECT_HAS_CONTENTS | OBX_SECT_LOADABLE | OBX_SECT_ALLOCATE;
  return (s->flags & wanted) == wanted && (s->flags & OBX_SECT_NEVER_LOAD) == 0 && s->size != 0;
}

// Every section's file position follows its load address, counted from the
// lowest loadable one.
void place_sections(obx *abx) {
  // A separate flag is needed because 0 is itself a possible lowest address.
  bool found = false;
  obx_vma low = 0;
  for (const asection *s = abx->sections; s != nullptr; s = s->next)
    if (loads(s) && (!found || s->lma < low)) {
      low = s->lma;
      found = true;
    }
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // With load addresses 0x8000 and 0x8100 the positions are 0 and 0x100. If no section loads,
    // low stays 0 and the position is the address itself.
    s->filepos = static_cast<file_ptr>(s->lma) - static_cast<file_ptr>(low);
    constexpr flagword allocated = OBX_SECT_HAS_CONTENTS | OBX_SECT_ALLOCATE;
    // A section that is allocated but not loadable had no say in low, so it may lie beneath it:
    // 0x7000 against 0x8000 gives -0x1000. This only warns; the position is kept.
    if (s->size != 0 && (s->flags & allocated) == allocated && (s->flags & OBX_SECT_NEVER_LOAD) == 0 &&
        s->filepos < 0)
      (*_obx_error_handler)(_("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx."), s->name,
                            static_cast<unsigned long>(s->filepos));
  }
}

obx_boolean binary_set_section_contents(obx *abx, asection *section, const void *location, file_ptr offset,
                                        obx_size_type count) {
  if (count == 0)
    return TRUE;
  // Positions are computed once, before the first bytes go out, so load addresses, sizes and flags
  // must be final by then. An empty write returns earlier and does not trigger this.
  if (!abx->output_has_begun) {
    place_sections(abx);
    abx->output_has_begun = TRUE;
  }
  // Sections with no place in the memory image are skipped but reported as success, so a caller
  // copying every section need not filter them. Either flag is enough to be written, unless the
  // section is marked never to load.
  if ((section->flags & (OBX_SECT_LOADABLE | OBX_SECT_ALLOCATE)) == 0 ||
      (section->flags & OBX_SECT_NEVER_LOAD) != 0)
    return TRUE;
  return _obx_generic_set_section_contents(abx, section, location, offset, count);
}

constexpr obx_target binary_target() {
  obx_target t = obx_target_defaults();
  t.name = "binary";
  t.flavour = obx_target_unknown_flavour;
  t.object_flags = OBX_FILE_EXECUTABLE;
  t.section_flags = 0x17b;
  t._obx_check_format[obx_object] = binary_object_p;
  t._obx_set_format[obx_object] = binary_mkobject;
  // Nothing remains to be done at close: there are no headers or tables, and the section bytes
  // were written as they were set.
  t._obx_write_contents[obx_object] = obx_true;
  t._obx_get_section_contents = binary_get_section_contents;
  t._obx_get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t._obx_canonicalize_symtab = binary_canonicalize_symtab;
  t._obx_get_symbol_info = _obx_generic_get_symbol_info;
  t._read_minisymbols = _obx_generic_read_minisymbols;
  t._minisymbol_to_symbol = _obx_generic_minisymbol_to_symbol;
  t._obx_set_section_contents = binary_set_section_contents;
  obx_target_generic_linker(t);
  return t;
}

}  // namespace

// constinit guarantees that the table is built at compile time, so it is ready before any dynamic
// initializer runs.
constinit const obx_target binary_vec = binary_target();

}  // namespace obxlib
