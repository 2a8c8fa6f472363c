// Reading ELF symbols: runs of them in host form, their names, the library
// sections of their section indices, and the canonical symbol tables with
// flags, sections, values and versions.
#include "elf-syms.h"

#include "elf-sections.h"
#include "elf-versions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace obxlib {

namespace {

using heap_block = std::unique_ptr<void, decltype(&std::free)>;

// Reads count records of size bytes from offset + first × size into buffer,
// or into a new heap block (*allocated) when buffer is null.  A range
// beyond the file is refused before anything is allocated.
void *read_records(obx *abx, file_ptr offset, std::uint64_t first, std::uint64_t count, std::size_t size,
                   void *buffer, heap_block *allocated) {
  std::uint64_t bytes = count * size;
  std::uint64_t start = static_cast<std::uint64_t>(offset) + first * size;
  // The byte count must fit in 32 bits and the start must remain non-negative as a signed file
  // offset, because both are narrowed or cast below. For example, offset 0x200 with first 3 and
  // size 16 starts at 0x230.
  if (bytes > 0xffffffffu || offset < 0 || start > 0x7fffffffffffffffu) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  if (!obx_elf_range_in_file(abx, static_cast<file_ptr>(start), bytes))
    return nullptr;
  // Only a block made here is owned by *allocated; a caller's buffer is used as it stands. The
  // returned pointer is therefore good only while the holder, or the caller's buffer, lives.
  if (buffer == nullptr) {
    allocated->reset(obx_malloc(static_cast<obx_size_type>(bytes)));
    buffer = allocated->get();
    if (buffer == nullptr)
      return nullptr;
  }
  if (!obx_elf_read_at(abx, static_cast<file_ptr>(start), static_cast<obx_size_type>(bytes), buffer))
    return nullptr;
  return buffer;
}

}  // namespace

// Converts symcount symbols starting at symoffset. The result is intsym_buf, or a new heap block
// that the caller frees when intsym_buf is null; null reports failure. A symcount of 0 simply
// hands intsym_buf back, so a null result in that case is not an error.
Elf_Internal_Sym *obx_elf_get_elf_syms(obx *abx, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf) {
  if (obx_get_flavour(abx) != obx_target_elf_flavour)
    _obx_abort("elf", 365, "obx_elf_get_elf_syms");
  if (symcount == 0)
    return intsym_buf;
  const elf_size_info *sizes = get_elf_backend_data(abx)->s;
  std::uint64_t entries = symtab_hdr->sh_size / sizes->sizeof_sym;
  // Compared by subtraction so that a huge symoffset plus symcount cannot wrap. In a table of 10
  // entries, offset 8 leaves 2, so a count of 3 is refused.
  if (symoffset > entries || symcount > entries - symoffset) {
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  // These holders free the raw records on every return path; they stay empty when the caller's
  // buffers are used.
  heap_block ext_allocated(nullptr, &std::free);
  heap_block shndx_allocated(nullptr, &std::free);
  auto *esym = static_cast<const obx_byte *>(
      read_records(abx, symtab_hdr->sh_offset, symoffset, symcount, sizes->sizeof_sym, extsym_buf, &ext_allocated));
  if (esym == nullptr)
    return nullptr;
  // Extended-index words are read only as far as their table reaches.
  const Elf_Internal_Shdr *shndx_hdr = &elf_tdata(abx)->symtab_shndx_hdr;
  const obx_byte *shndx = nullptr;
  std::uint64_t words = 0;
  // The extended-index table is applied only to the descriptor's own static symbol table,
  // recognised by the address of its header. Symbols read through another header, such as the
  // dynamic one, get no extended words.
  if (symtab_hdr == &elf_tdata(abx)->symtab_hdr && shndx_hdr->sh_size != 0) {
    std::uint64_t in_table = shndx_hdr->sh_size / sizeof(Elf_External_Sym_Shndx);
    // With 8 words in the table, symoffset 4 and symcount 10, words is 4: the first four symbols
    // get a word and the other six get a null pointer.
    words = symoffset < in_table ? std::min<std::uint64_t>(symcount, in_table - symoffset) : 0;
    if (words != 0) {
      shndx = static_cast<const obx_byte *>(read_records(abx, shndx_hdr->sh_offset, symoffset, words,
                                                         sizeof(Elf_External_Sym_Shndx), extshndx_buf,
                                                         &shndx_allocated));
      if (shndx == nullptr)
        return nullptr;
    }
  }
  // Keeps a result block made here owned until every symbol has converted, so a failure midway
  // frees it.
  heap_block int_allocated(nullptr, &std::free);
  if (intsym_buf == nullptr) {
    int_allocated.reset(obx_malloc2(static_cast<obx_size_type>(symcount), sizeof(Elf_Internal_Sym)));
    intsym_buf = static_cast<Elf_Internal_Sym *>(int_allocated.get());
    if (intsym_buf == nullptr)
      return nullptr;
  }
  for (std::size_t i = 0; i < symcount; ++i) {
    const obx_byte *raw = esym + i * sizes->sizeof_sym;
    const obx_byte *word = i < words ? shndx + i * sizeof(Elf_External_Sym_Shndx) : nullptr;
    // Conversion fails when a symbol's index is escaped to an extended word and there is none for
    // it; the whole call then fails, with the symbol's number in the table reported.
    if (!sizes->swap_symbol_in(abx, raw, word, &intsym_buf[i])) {
      _obx_error_handler(_("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"), abx,
                         static_cast<unsigned long>(symoffset + i));
      return nullptr;
    }
    // An index escaped to the extended word is numbered as the file numbers it.
    if (obx_h_get_16(abx, raw + 14) == SHN_XINDEX)
      intsym_buf[i].st_shndx = obx_elf_internal_index(abx, intsym_buf[i].st_shndx);
  }
  // Hands the block to the caller; with a caller's buffer the holder is empty and this does
  // nothing.
  int_allocated.release();
  return intsym_buf;
}

// Gives a symbol's name from the string table linked to its symbol table. A failed lookup gives
// the text "(null)" rather than a null pointer, so callers can use the result without a test.
const char *obx_elf_sym_name(obx *abx, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym, asection *sym_sec) {
  unsigned int name_offset = isym->st_name;
  unsigned int strings = symtab_hdr->sh_link;
  // A section symbol usually has no name of its own, so it borrows its section's name, which lives
  // in the section-header string table instead. The reserved indices need their own test because
  // the library's numbering skips that block, and the section count alone does not exclude them.
  if (name_offset == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION && isym->st_shndx < elf_numsections(abx) &&
      !elf_reserved_section_index(isym->st_shndx)) {
    name_offset = elf_elfsections(abx)[isym->st_shndx]->sh_name;
    strings = elf_elfheader(abx)->e_shstrndx;
  }
  const char *name = obx_elf_string_from_elf_section(abx, strings, name_offset);
  if (name == nullptr)
    return "(null)";
  // An empty name is replaced by the section's name only when the caller passed a section.
  if (sym_sec != nullptr && *name == '\0')
    return sym_sec->name;
  return name;
}

// Null means either an index past the section count or a header for which no library section was
// made; callers choose their own fallback.
asection *obx_section_from_elf_index(obx *abx, unsigned int index) {
  if (index >= elf_numsections(abx))
    return nullptr;
  return elf_elfsections(abx)[index]->obx_section;
}

// Finds the section of a symbol through a direct-mapped cache, with sec as the answer when the
// symbol's index has no library section. Null is returned only when the symbol cannot be read.
// Symbols 5 and 37 share slot 5 (37 % 32), so each evicts the other.
asection *obx_section_from_r_symndx(obx *abx, sym_sec_cache *cache, asection *sec, unsigned long r_symndx) {
  unsigned long entry = r_symndx % std::size(cache->indx);
  if (cache->aobx != abx || cache->indx[entry] != r_symndx) {
    Elf_Internal_Sym isym;
    // Stack buffers for the one raw symbol, its extended word and its host form keep a cache miss
    // free of heap allocation.
    obx_byte esym[sizeof(Elf32_External_Sym)];
    Elf_External_Sym_Shndx eshndx;
    if (obx_elf_get_elf_syms(abx, &elf_tdata(abx)->symtab_hdr, 1, r_symndx, &isym, esym, &eshndx) == nullptr)
      return nullptr;
    // A change of descriptor empties every slot before the new one is filled; otherwise entries of
    // the previous file would match by symbol index alone. This comes after the read, so a failed
    // read leaves the cache as it was.
    if (cache->aobx != abx) {
      std::fill(std::begin(cache->indx), std::end(cache->indx), ~0ul);
      cache->aobx = abx;
    }
    cache->indx[entry] = r_symndx;
    cache->shndx[entry] = isym.st_shndx;
  }
  // The cache holds only the section index, so the section itself is looked up afresh on hits and
  // misses alike.
  asection *section = obx_section_from_elf_index(abx, cache->shndx[entry]);
  return section != nullptr ? section : sec;
}

// Allocates the whole ELF symbol record although only its generic part is returned, so the ELF
// fields exist beside it.
asymbol *_obx_elf_make_empty_symbol(obx *abx) {
  auto *symbol = static_cast<elf_symbol_type *>(obx_zalloc(abx, sizeof(elf_symbol_type)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.the_obx = abx;
  return &symbol->symbol;
}

void _obx_elf_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret) {
  _obx_generic_get_symbol_info(abx, symbol, ret);
}

// ---------------------------------------------------------------- canonical tables

namespace {

// Room for the pointers to a table's symbols (its first is never given)
// and the terminating null; -1 for a table beyond the file.
long symtab_upper_bound(obx *abx, const Elf_Internal_Shdr *hdr) {
  if (!obx_elf_range_in_file(abx, hdr->sh_offset, hdr->sh_size))
    return -1;
  // A 160-byte table of 16-byte symbols gives 10 slots: nine symbols and the null. An empty table
  // still gets one slot, for the null alone.
  std::uint64_t count = hdr->sh_size / get_elf_backend_data(abx)->s->sizeof_sym;
  return static_cast<long>(std::max<std::uint64_t>(count, 1) * sizeof(asymbol *));
}

// The library section of a symbol's section index; a common symbol's value
// becomes its size.
asection *symbol_section(obx *abx, const Elf_Internal_Sym *isym, obx_vma *value) {
  unsigned int index = isym->st_shndx;
  if (index == SHN_UNDEF)
    return obx_und_section;
  if (!elf_reserved_section_index(index)) {
    // An ordinary index without a library section falls back to the absolute section, so the
    // caller always has a section to work with.
    asection *section = obx_section_from_elf_index(abx, index);
    return section != nullptr ? section : obx_abs_section;
  }
  // In a relocatable file the ELF value of a common symbol is its alignment; the library's
  // convention wants the size there. The alignment is still found in the ELF symbol kept by
  // make_symbol.
  if (index == SHN_COMMON) {
    *value = isym->st_size;
    return obx_com_section;
  }
  return obx_abs_section;
}

flagword binding_flags(const Elf_Internal_Sym *isym) {
  switch (ELF_ST_BIND(isym->st_info)) {
  case STB_LOCAL:
    return OBX_SYM_LOCAL;
  case STB_GLOBAL:
    // An undefined or common symbol gets no global flag, since its section already tells what it
    // is. A weak symbol keeps its flag even when undefined.
    return isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON ? OBX_SYM_GLOBAL : 0;
  case STB_WEAK:
    return OBX_SYM_WEAK;
  default:
    return 0;
  }
}

// Section and file symbols are also marked as debugging symbols, common ones count as objects, and
// a type not listed here, such as an untyped symbol, adds no flag.
flagword type_flags(const Elf_Internal_Sym *isym) {
  switch (ELF_ST_TYPE(isym->st_info)) {
  case STT_OBJECT:
  case STT_COMMON:
    return OBX_SYM_OBJECT;
  case STT_FUNC:
    return OBX_SYM_FUNCTION;
  case STT_SECTION:
    return OBX_SYM_SECTION | OBX_SYM_DEBUGGING;
  case STT_FILE:
    return OBX_SYM_FILE | OBX_SYM_DEBUGGING;
  case STT_TLS:
    return OBX_SYM_THREAD_LOCAL;
  case STT_RELC:
    return OBX_SYM_RELC;
  case STT_SRELC:
    return OBX_SYM_SRELC;
  default:
    return 0;
  }
}

// The raw version table of the dynamic symbols when it has one entry per
// symbol; null without one (or after the count message), and *failed after
// a failed read.
heap_block read_versions(obx *abx, std::uint64_t count, bool *failed) {
  const Elf_Internal_Shdr *hdr = &elf_tdata(abx)->dynversym_hdr;
  std::uint64_t entries = hdr->sh_size / sizeof(Elf_External_Versym);
  // A count mismatch is reported but is not a failure: *failed stays as it was, and the symbols
  // are then read without versions. Pairing tables of different lengths would index past the
  // shorter one.
  if (entries != count) {
    _obx_error_handler(_("%s: version count (%ld) does not match symbol count (%ld)"), abx->filename,
                       static_cast<long>(entries), static_cast<long>(count));
    return heap_block(nullptr, &std::free);
  }
  heap_block raw(obx_elf_read_heap(abx, hdr->sh_offset, hdr->sh_size), &std::free);
  *failed = raw == nullptr;
  return raw;
}

// Fills one canonical symbol from its ELF symbol.
void make_symbol(obx *abx, Elf_Internal_Shdr *hdr, const Elf_Internal_Sym *isym, bool dynamic,
                 elf_symbol_type *sym) {
  // The ELF symbol is copied first because the name lookup below works on that copy, and the
  // caller frees its own array afterwards.
  sym->internal_elf_sym = *isym;
  sym->symbol.the_obx = abx;
  sym->symbol.name = obx_elf_sym_name(abx, hdr, &sym->internal_elf_sym, nullptr);
  obx_vma value = isym->st_value;
  asection *section = symbol_section(abx, isym, &value);
  // In executables and shared objects st_value is an address, whereas canonical values are
  // relative to their section: 0x8048010 in a section at 0x8048000 becomes 0x10. In relocatable
  // files it is already an offset.
  if ((abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0)
    value -= section->vma;
  sym->symbol.value = value;
  sym->symbol.section = section;
  sym->symbol.flags = binding_flags(isym) | type_flags(isym) | (dynamic ? OBX_SYM_DYNAMIC : 0);
}

}  // namespace

// Builds the canonical symbols of the static or dynamic table, and writes their pointers with a
// closing null when symptrs is given. Returns the number of symbols without entry 0, or -1 on
// failure.
long obx_elf32_slurp_symbol_table(obx *abx, asymbol **symptrs, obx_boolean dynamic) {
  elf_obj_tdata *t = elf_tdata(abx);
  const elf_backend_data *bed = get_elf_backend_data(abx);
  Elf_Internal_Shdr *hdr = dynamic ? &t->dynsymtab_hdr : &t->symtab_hdr;
  bool with_versions = dynamic && t->dynversym_section != 0;
  // Version definitions and references are parsed at most when one of their sections exists and
  // its table has not been loaded yet; a failure there fails the whole read.
  if (dynamic && ((t->dynverdef_section != 0 && t->verdef == nullptr) ||
                  (t->dynverref_section != 0 && t->verref == nullptr)) &&
      !_obx_elf_slurp_version_tables(abx, FALSE))
    return -1;

  std::uint64_t count = hdr->sh_size / bed->s->sizeof_sym;
  elf_symbol_type *symbols = nullptr;
  if (count != 0) {
    // The host-form array is temporary: make_symbol copies each entry, so it can be freed when
    // this block ends. The canonical symbols are allocated from the descriptor and outlive the
    // call.
    std::unique_ptr<Elf_Internal_Sym, decltype(&std::free)> isyms(
        obx_elf_get_elf_syms(abx, hdr, count, 0, nullptr, nullptr, nullptr), &std::free);
    if (isyms == nullptr)
      return -1;
    symbols = static_cast<elf_symbol_type *>(obx_zalloc2(abx, static_cast<obx_size_type>(count),
                                                         sizeof(elf_symbol_type)));
    if (symbols == nullptr)
      return -1;
    bool failed = false;
    heap_block versions = with_versions ? read_versions(abx, count, &failed) : heap_block(nullptr, &std::free);
    if (failed)
      return -1;
    const auto *external_versions = static_cast<const Elf_External_Versym *>(versions.get());
    // Entry 0 of an ELF symbol table is the reserved null symbol, so file symbol i goes to
    // symbols[i - 1]. The version table is not shifted and is indexed by i itself.
    for (std::uint64_t i = 1; i < count; ++i) {
      elf_symbol_type *sym = &symbols[i - 1];
      make_symbol(abx, hdr, &isyms.get()[i], dynamic, sym);
      if (external_versions != nullptr) {
        Elf_Internal_Versym version;
        _obx_elf_swap_versym_in(abx, &external_versions[i], &version);
        sym->version = version.vs_vers;
      }
      // The backend hook runs after the name, section, flags and version are set, so it can adjust
      // a finished symbol.
      if (bed->elf_backend_symbol_processing != nullptr)
        bed->elf_backend_symbol_processing(abx, &sym->symbol);
    }
  }
  long made = count != 0 ? static_cast<long>(count - 1) : 0;
  // Each group is named by the symbol its header's sh_info gives; a copy
  // hands that symbol on to the output's group.
  if (!dynamic)
    for (int g = 0; g < t->num_group; ++g) {
      const Elf_Internal_Shdr *group = t->group_sect_ptr[g];
      // sh_info is a file symbol index, hence the shift by one: 3 refers to symbols[2]. Zero and
      // anything from count upward are skipped, which also keeps an empty table's null array
      // untouched.
      if (group != nullptr && group->obx_section != nullptr && group->sh_info != 0 && group->sh_info < count)
        elf_group_id(group->obx_section) = &symbols[group->sh_info - 1].symbol;
    }
  // The whole-table hook comes before the pointers are handed out; for an empty table it receives
  // a null array and a count of 0.
  if (bed->elf_backend_symbol_table_processing != nullptr)
    bed->elf_backend_symbol_table_processing(abx, symbols, static_cast<unsigned int>(made));
  if (symptrs != nullptr) {
    // Writes made + 1 pointers, which is exactly the room that symtab_upper_bound asks for.
    for (long i = 0; i < made; ++i)
      *symptrs++ = &symbols[i].symbol;
    *symptrs = nullptr;
  }
  return made;
}

long _obx_elf_get_symtab_upper_bound(obx *abx) { return symtab_upper_bound(abx, &elf_tdata(abx)->symtab_hdr); }

long _obx_elf_get_dynamic_symtab_upper_bound(obx *abx) {
  // A file without a dynamic symbol table is an error here, not an empty table, so callers can
  // tell the two apart.
  if (elf_tdata(abx)->dynsymtab_section == 0) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  return symtab_upper_bound(abx, &elf_tdata(abx)->dynsymtab_hdr);
}

// The caller's array must be at least as large as the upper bound reported above. The descriptor's
// count is updated only on success; a failure leaves the earlier one.
long _obx_elf_canonicalize_symtab(obx *abx, asymbol **allocation) {
  long count = get_elf_backend_data(abx)->s->slurp_symbol_table(abx, allocation, FALSE);
  if (count >= 0)
    abx->symcount = static_cast<unsigned int>(count);
  return count;
}

// Works as the static version does, but refuses a file without a dynamic table and keeps its count
// in dynsymcount, so reading one table does not disturb the other's count.
long _obx_elf_canonicalize_dynamic_symtab(obx *abx, asymbol **allocation) {
  if (elf_tdata(abx)->dynsymtab_section == 0) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  long count = get_elf_backend_data(abx)->s->slurp_symbol_table(abx, allocation, TRUE);
  if (count >= 0)
    abx->dynsymcount = static_cast<unsigned int>(count);
  return count;
}

}  // namespace obxlib
