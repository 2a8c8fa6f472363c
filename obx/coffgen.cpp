// Generic COFF symbol-table routines: recognition and sections, the symbol
// and string tables, relocation and line-number reading, symbol printing
// and information, line lookup.  Everything that depends on a COFF variant
// comes through its back-end record.
#include "libcoff.h"

#include "dwarf2.h"
#include "obxlink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace obxlib {

namespace {

// Whether count entries of entsize bytes from pos lie inside the file; a
// table that would run past its end fails as a short read would.  The end
// is computed in 64 bits, before anything is allocated for the table.
bool table_within_file(obx *abx, file_ptr pos, std::uint64_t count, std::uint64_t entsize) {
  // A size of zero or less counts as unknown and passes the check, which leaves a short table to
  // be caught by the read itself.
  file_ptr file_size = obx_get_size(abx);
  if (pos < 0) {
    obx_set_error(obx_error_file_truncated);
    return false;
  }
  if (file_size <= 0)
    return true;
  const std::uint64_t size = static_cast<std::uint64_t>(file_size);
  const std::uint64_t start = static_cast<std::uint64_t>(pos);
  // Testing start against size first keeps the subtraction from wrapping. With a 1000-byte file
  // and start 900, five 18-byte entries (90 bytes) fit in the remaining 100, while six (108) fail.
  if (start <= size && count * entsize <= size - start)
    return true;
  obx_set_error(obx_error_file_truncated);
  return false;
}

// Reads size bytes at pos into a new heap block; null on failure.
void *read_heap_block(obx *abx, file_ptr pos, obx_size_type size) {
  // An empty request still allocates one byte, so a null result means failure and nothing else.
  // The caller owns the block and releases it with std::free.
  void *block = obx_malloc(size == 0 ? 1 : size);
  if (block == nullptr)
    return nullptr;
  // A short read counts as a failure, so callers never get a partly filled block.
  if (obx_seek(abx, pos, SEEK_SET) != 0 || obx_bread(block, size, abx) != size) {
    std::free(block);
    return nullptr;
  }
  return block;
}

// The NUL-terminated name at offset in a table of size bytes, or "" when the
// offset or the name's end lies outside it.
const char *name_in_table(const char *table, obx_size_type size, std::uint64_t offset) {
  // A null table is accepted because normalize_name passes on whatever debug_section_contents
  // returned, and that is null when there is no ".debug" section.
  if (table == nullptr || offset >= size)
    return "";
  // The search covers only the bytes left in the table, so a last name without a terminator yields
  // "" instead of being read past the end. At offset 8 of a 10-byte table just two bytes are
  // examined.
  const void *end = std::memchr(table + offset, 0, size - offset);
  return end != nullptr ? table + offset : "";
}

// An entry's index in the descriptor's read table; an entry made outside
// it (a debugging symbol's, a symbol given a class) answers its output index.
std::size_t entry_index(const obx *abx, const combined_entry_type *entry) {
  const coff_tdata *cd = coff_data(abx);
  // The entry may belong to a different allocation, where the built-in pointer comparisons give no
  // specified order; std::less and std::less_equal do. The table has to be installed in
  // raw_syments before its entries can be numbered by position.
  const combined_entry_type *table = cd->raw_syments;
  if (table != nullptr && std::less_equal<>()(table, entry) && std::less<>()(entry, table + cd->raw_syment_count))
    return static_cast<std::size_t>(entry - table);
  // This number is assigned by coff_renumber_symbols, so for an entry outside the table it means
  // something only after that has run.
  return entry->offset;
}

// The entry that a symbol-table index names, or null when it names none.
combined_entry_type *entry_at(combined_entry_type *table_base, unsigned long count, std::int32_t index) {
  // Index 0 is treated as no reference, so an aux field left at zero never turns into a pointer to
  // the first entry. The upper bound keeps a damaged index from pointing outside the table.
  if (index <= 0 || static_cast<unsigned long>(index) >= count)
    return nullptr;
  return table_base + index;
}

// Turns the indices an aux entry holds into pointers to the entries they name.
void coff_pointerize_aux(obx *abx, combined_entry_type *table_base, combined_entry_type *symbol,
                         unsigned int indaux, combined_entry_type *auxent) {
  // A back end whose hook returns true has dealt with the entry completely, and the generic
  // conversion below must not touch it again.
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  if (bd->_obx_coff_pointerize_aux_hook != nullptr &&
      bd->_obx_coff_pointerize_aux_hook(abx, table_base, symbol, indaux, auxent))
    return;
  const unsigned type = symbol->u.syment.n_type;
  const unsigned sclass = symbol->u.syment.n_sclass;
  // A file name and a section's length record hold no indices.
  if (sclass == C_FILE || (sclass == C_STAT && type == T_NULL))
    return;
  const unsigned long count = coff_data(abx)->raw_syment_count;
  auto &sym = auxent->u.auxent.x_sym;
  // Only these kinds of symbol have their end index converted; for others the field is left as it
  // was read. ISFCN looks at the type, the remaining tests at the storage class.
  if (ISFCN(type) || ISTAG(sclass) || sclass == C_BLOCK || sclass == C_FCN) {
    auto &end = sym.x_fcnary.x_fcn.x_endndx;
    // fix_end records that p is valid. coff_mangle_symbols, obx_coff_get_auxent and the printing
    // code test such flags before they follow the pointer, so flag and pointer have to be set
    // together.
    if ((end.p = entry_at(table_base, count, end.l)) != nullptr)
      auxent->fix_end = 1;
  }
  if ((sym.x_tagndx.p = entry_at(table_base, count, sym.x_tagndx.l)) != nullptr)
    auxent->fix_tag = 1;
}

// The contents of the descriptor's ".debug" section, read once (symbol
// names some variants keep there); null without one.
const char *debug_section_contents(obx *abx, obx_size_type *size) {
  asection *sect = obx_get_section_by_name(abx, ".debug");
  if (sect == nullptr)
    return nullptr;
  if (sect->contents == nullptr) {
    // A section that fails this test gives no contents, and it is made before any memory is taken
    // for them.
    if (!_obx_section_holds_file_contents(abx, sect))
      return nullptr;
    obx_byte *contents = static_cast<obx_byte *>(obx_alloc(abx, sect->size == 0 ? 1 : sect->size));
    if (contents == nullptr || !obx_get_section_contents(abx, sect, contents, 0, sect->size))
      return nullptr;
    // The pointer is stored only after a complete read. It doubles as the mark that the contents
    // are loaded, so storing it earlier would make the next call trust a buffer that was never
    // filled.
    sect->contents = contents;
  }
  *size = sect->size;
  return reinterpret_cast<const char *>(sect->contents);
}

// Gives a symbol entry its name; false when the string table cannot be read.
bool normalize_name(obx *abx, combined_entry_type *entry, combined_entry_type *first_aux) {
  internal_syment &sym = entry->u.syment;
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  coff_tdata *cd = coff_data(abx);
  // A file symbol's real name sits in its aux entries, while the symbol entry has a name of its
  // own. Both are set: the file name here, then n_ptr by the code further down. first_aux is
  // looked at only when there is at least one aux entry.
  if (sym.n_sclass == C_FILE && sym.n_numaux > 0) {
    auto &file = first_aux->u.auxent.x_file;
    // Four zero bytes followed by a nonzero offset mark a name kept in the string table; anything
    // else is the name's own text.
    if (file.x_n.x_zeroes == 0 && file.x_n.x_offset != 0) {
      if (_obx_coff_read_string_table(abx) == nullptr)
        return false;
      file.name = name_in_table(cd->strings, cd->strings_size, file.x_n.x_offset);
    } else {
      // A long name runs on through the following aux entries.
      const obx_byte *raw = static_cast<const obx_byte *>(cd->external_syms) +
                            (entry_index(abx, first_aux) * bd->_obx_symesz);
      // The name is taken from the raw symbol bytes because it may span entries that were swapped
      // in one by one. With three aux entries of 18 bytes it may be 54 bytes long; with a single
      // one the limit is _obx_filnmlen. The raw symbols must therefore still be loaded, which is
      // why coff_get_normalized_symtab frees them last.
      std::size_t length = sym.n_numaux > 1 ? std::size_t{sym.n_numaux} * bd->_obx_symesz : bd->_obx_filnmlen;
      file.name = copy_name(abx, reinterpret_cast<const char *>(raw), length);
      if (file.name == nullptr)
        return false;
    }
  }
  // A nonzero first word means the name is stored in the entry itself. Both words zero is an empty
  // name, also handled here, so offset 0 is never looked up in the string table.
  if (sym._n._n_n._n_zeroes != 0 || sym._n._n_n._n_offset == 0) {
    // A name that fills all SYMNMLEN bytes has no terminator in the file, so a terminated copy is
    // made.
    sym.n_ptr = copy_name(abx, sym._n._n_name, SYMNMLEN);
    return sym.n_ptr != nullptr;
  }
  // Offsets below 4 would fall inside the string table's own size word, so no name can start
  // there.
  if (sym._n._n_n._n_offset < 4)
    obx_assert(__FILE__, __LINE__);
  if (bd->_obx_coff_symname_in_debug != nullptr && bd->_obx_coff_symname_in_debug(abx, &sym)) {
    obx_size_type size = 0;
    const char *debug = debug_section_contents(abx, &size);
    // Without a readable ".debug" section the symbol gets an empty name and the load goes on; a
    // string table that cannot be read, by contrast, makes the whole load fail.
    sym.n_ptr = name_in_table(debug, size, sym._n._n_n._n_offset);
    return true;
  }
  if (_obx_coff_read_string_table(abx) == nullptr)
    return false;
  sym.n_ptr = name_in_table(cd->strings, cd->strings_size, sym._n._n_n._n_offset);
  return true;
}

}  // namespace

// Both plain COFF and XCOFF descriptors count as family. coff_symbol_from relies on this test
// before it treats a symbol as a coff_symbol_type. The descriptor must already have a target
// vector.
obx_boolean obx_family_coff(const obx *abx) {
  return abx->xvec->flavour == obx_target_coff_flavour || abx->xvec->flavour == obx_target_xcoff_flavour;
}

// ---------------------------------------------------------------- recognition

namespace {

// Makes the library section of one section header.
bool make_a_section_from_file(obx *abx, const internal_scnhdr *hdr, int target_index) {
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  const char *name = nullptr;
  if (bd->_obx_coff_long_section_names && hdr->s_name[0] == '/') {
    // "/" and the decimal offset of the name in the string table.
    char digits[SYMNMLEN];
    // Seven characters can follow the slash and the field need not be terminated, so they are
    // copied out and given a terminator before strtoul sees them.
    std::memcpy(digits, hdr->s_name + 1, SYMNMLEN - 1);
    digits[SYMNMLEN - 1] = '\0';
    char *end = nullptr;
    unsigned long offset = std::strtoul(digits, &end, 10);
    // strtoul would also accept leading blanks or a sign, hence the explicit test of the first
    // digit. "/4" names the string at offset 4, the first one after the size word, whereas "/4x"
    // fails the test and stays an ordinary section name.
    if (end != digits && *end == '\0' && digits[0] >= '0' && digits[0] <= '9') {
      // This moves the file position. It does no harm because coff_real_object_p has read all
      // section headers into memory before it makes the first section.
      if (_obx_coff_read_string_table(abx) == nullptr)
        return false;
      // An offset outside the table gives a section with an empty name; the header's "/" form is
      // not used as a fallback in that case.
      const char *found = name_in_table(coff_data(abx)->strings, coff_data(abx)->strings_size, offset);
      name = copy_name(abx, found, std::strlen(found));
    }
  }
  // Reached for ordinary names and for slash names that are not plain decimal numbers. The eight
  // bytes may lack a terminator, which copy_name allows for.
  if (name == nullptr)
    name = copy_name(abx, hdr->s_name, SYMNMLEN);
  if (name == nullptr)
    return false;

  asection *section = obx_make_section_anyway(abx, name);
  if (section == nullptr)
    return false;
  section->vma = hdr->s_vaddr;
  section->lma = hdr->s_paddr;
  section->size = hdr->s_size;
  section->filepos = hdr->s_scnptr;
  section->rel_filepos = hdr->s_relptr;
  section->reloc_count = hdr->s_nreloc;
  // The hook runs after the address, size and relocation fields are filled in and before the
  // line-number fields, so it may replace the former, but a lineno_count it stored would be
  // overwritten.
  if (bd->_obx_set_alignment_hook != nullptr)
    bd->_obx_set_alignment_hook(abx, section, hdr);
  section->line_filepos = hdr->s_lnnoptr;
  section->lineno_count = hdr->s_nlnno;
  section->userdata = nullptr;
  // This is the section's one-based number in the file, the value symbols carry in n_scnum and
  // coff_section_from_obx_index searches for.
  section->target_index = target_index;

  flagword flags = 0;
  // The back end translates the header's type bits first; the relocation and contents flags are
  // then added from the header's counts and file pointers, whatever the hook decided about them.
  if (!bd->_obx_styp_to_sec_flags_hook(abx, hdr, name, section, &flags))
    return false;
  if (hdr->s_nreloc != 0)
    flags |= OBX_SECT_HAS_RELOCS;
  // A zero file pointer means that the section occupies no bytes in the file.
  if (hdr->s_scnptr != 0)
    flags |= OBX_SECT_HAS_CONTENTS;
  section->flags = flags;
  return true;
}

const obx_target *coff_real_object_p(obx *abx, const internal_filehdr *filehdr,
                                     const internal_aouthdr *aouthdr) {
  // Builds the descriptor's COFF state from headers that are already decoded. The file must stand
  // at the first section header. The old state is saved first, so every later failure goes through
  // the fail label, which discards the attempt and puts that state back.
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  obx_preserve preserve;
  if (!obx_preserve_save(abx, &preserve))
    return nullptr;
  const unsigned int nscns = filehdr->f_nscns;
  obx_byte *external_sections = nullptr;
  const obx_size_type readsize = nscns * bd->_obx_scnhsz;
  if (nscns != 0) {
    // The headers are checked against the file size before memory is taken, so a huge section
    // count in a small file costs nothing.
    if (!table_within_file(abx, obx_tell(abx), nscns, bd->_obx_scnhsz))
      goto fail;
    external_sections = static_cast<obx_byte *>(obx_alloc(abx, readsize));
    if (external_sections == nullptr || obx_bread(external_sections, readsize, abx) != readsize)
      goto fail;
  }

  // The private data has to be in place before any section is made, since a long section name is
  // looked up through coff_data(abx).
  abx->tdata.any = bd->_obx_coff_mkobject_hook(abx, filehdr, aouthdr);
  if (abx->tdata.any == nullptr)
    goto fail;
  abx->flags = 0;
  // F_RELFLG says that relocations were stripped, so the test is inverted: a clear bit means the
  // file may have them.
  if ((filehdr->f_flags & F_RELFLG) == 0)
    abx->flags |= OBX_FILE_HAS_RELOCS;
  if ((filehdr->f_flags & F_EXEC) != 0)
    abx->flags |= OBX_FILE_EXECUTABLE;
  if (filehdr->f_nsyms != 0)
    abx->flags |= OBX_FILE_HAS_SYMBOLS;
  // Without an optional header there is no entry point to take, and the start address becomes 0.
  abx->start_address = aouthdr != nullptr ? aouthdr->entry : 0;
  if (!bd->_obx_coff_set_arch_mach_hook(abx, filehdr))
    goto fail;

  for (unsigned int i = 0; i < nscns; ++i) {
    // The header is zeroed anew for each section, so a field that a back end's swap routine leaves
    // alone does not carry over from the previous one.
    internal_scnhdr hdr{};
    bd->_obx_coff_swap_scnhdr_in(abx, external_sections + i * bd->_obx_scnhsz, &hdr);
    // Sections are numbered from 1 because 0 is N_UNDEF in a symbol's section number: header 0
    // becomes section 1.
    if (!make_a_section_from_file(abx, &hdr, static_cast<int>(i + 1)))
      goto fail;
  }
  obx_preserve_finish(abx, &preserve);
  return abx->xvec;

fail:
  // Cleanup applies only to private data made by this attempt. It must come before the restore,
  // because it walks the attempt's sections and frees the heap string table that a long section
  // name may have loaded.
  if (abx->tdata.any != nullptr && abx->tdata.any != preserve.tdata)
    _obx_coff_close_and_cleanup(abx);
  obx_preserve_restore(abx, &preserve);
  return nullptr;
}

}  // namespace

const obx_target *coff_object_p(obx *abx) {
  // Recognizes a file in three steps: the file header, the optional header if there is one, then
  // the sections through coff_real_object_p. The header sizes come from the back end because they
  // differ between variants. The file must be positioned at the file header.
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  const obx_size_type filhsz = bd->_obx_filhsz;
  const obx_size_type aoutsz = bd->_obx_aoutsz;

  obx_byte *filehdr = static_cast<obx_byte *>(obx_alloc(abx, filhsz));
  if (filehdr == nullptr)
    return nullptr;
  if (obx_bread(filehdr, filhsz, abx) != filhsz) {
    // A file too short for the header is simply not of this format, but a real input error is kept
    // so that it is not reported as a mismatch.
    if (obx_get_error() != obx_error_system_call)
      obx_set_error(obx_error_wrong_format);
    obx_release(abx, filehdr);
    return nullptr;
  }
  internal_filehdr internal_f{};
  bd->_obx_coff_swap_filehdr_in(abx, filehdr, &internal_f);
  obx_release(abx, filehdr);

  // In spite of its name the hook returns true for a header it accepts; false rejects the file.
  if (!bd->_obx_coff_bad_format_hook(abx, &internal_f)) {
    obx_set_error(obx_error_wrong_format);
    return nullptr;
  }

  internal_aouthdr internal_a{};
  const internal_aouthdr *aouthdr = nullptr;
  if (internal_f.f_opthdr != 0) {
    // A short optional header reads as if zero-filled to its full size.
    obx_size_type size = internal_f.f_opthdr < aoutsz ? aoutsz : internal_f.f_opthdr;
    if (!table_within_file(abx, obx_tell(abx), internal_f.f_opthdr, 1))
      return nullptr;
    obx_byte *opthdr = static_cast<obx_byte *>(obx_zalloc(abx, size));
    if (opthdr == nullptr)
      return nullptr;
    // The length read is the one the file states, even when it exceeds aoutsz, so the file then
    // stands exactly at the section headers that coff_real_object_p reads next.
    if (obx_bread(opthdr, internal_f.f_opthdr, abx) != internal_f.f_opthdr) {
      obx_release(abx, opthdr);
      return nullptr;
    }
    bd->_obx_coff_swap_aouthdr_in(abx, opthdr, &internal_a);
    obx_release(abx, opthdr);
    aouthdr = &internal_a;
  }
  return coff_real_object_p(abx, &internal_f, aouthdr);
}

// Maps a symbol's section number to a section. The reserved numbers are answered first; debugging
// symbols share the absolute section. The rest is a linear search by target_index, and a number
// that matches nothing gives the undefined section, never null, so callers cannot tell a bad
// number from N_UNDEF by the result.
asection *coff_section_from_obx_index(obx *abx, int index) {
  if (index == N_ABS || index == N_DEBUG)
    return obx_abs_section;
  if (index == N_UNDEF)
    return obx_und_section;
  for (asection *section = abx->sections; section != nullptr; section = section->next)
    if (section->target_index == index)
      return section;
  return obx_und_section;
}

// ---------------------------------------------------------------- symbol and string tables

const char *copy_name(obx *abx, const char *name, std::size_t maxlen) {
  // The scan stops at maxlen even without a terminator, as fixed-width name fields need. An
  // eight-character name in an eight-byte field gives len 8 and a nine-byte copy, allocated from
  // the descriptor with obx_alloc.
  std::size_t len = 0;
  while (len < maxlen && name[len] != '\0')
    ++len;
  char *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(len + 1)));
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy, name, len);
  copy[len] = '\0';
  return copy;
}

// Loads the raw symbol entries into a heap block that stays in external_syms until
// _obx_coff_free_symbols releases it. Repeated calls reuse the block.
obx_boolean _obx_coff_get_external_symbols(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  if (cd->external_syms != nullptr)
    return TRUE;
  const obx_size_type symesz = coff_backend_info(abx)->_obx_symesz;
  if (!table_within_file(abx, cd->sym_filepos, cd->raw_syment_count, symesz))
    return FALSE;
  const obx_size_type size = static_cast<obx_size_type>(cd->raw_syment_count * symesz);
  // A file without symbols succeeds with external_syms still null, so callers must go by the
  // return value and not by the pointer.
  if (size == 0)
    return TRUE;
  cd->external_syms = read_heap_block(abx, cd->sym_filepos, size);
  return cd->external_syms != nullptr;
}

// Loads the string table once and keeps it in the descriptor's data. The buffer includes the four
// bytes of the size word, so offsets found in symbols and section names index it directly. Its
// last name may lack a terminator, which is why lookups go through name_in_table.
const char *_obx_coff_read_string_table(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  if (cd->strings != nullptr)
    return cd->strings;
  // A zero position means that the descriptor has no symbol table, and so nothing that a string
  // table could follow.
  if (cd->sym_filepos == 0) {
    obx_set_error(obx_error_no_symbols);
    return nullptr;
  }
  // The string table starts right after the last symbol entry: ten 18-byte entries at position
  // 1000 put it at 1180. Aux entries are part of raw_syment_count.
  const file_ptr pos =
      cd->sym_filepos + static_cast<file_ptr>(cd->raw_syment_count) * coff_backend_info(abx)->_obx_symesz;
  if (obx_seek(abx, pos, SEEK_SET) != 0)
    return nullptr;
  obx_byte extstrsize[4];
  obx_size_type strsize = 4;
  // A file that ends with its symbol table has an empty string table.
  const obx_size_type got = obx_bread(extstrsize, sizeof extstrsize, abx);
  // A failed read is an error, unlike one that merely comes up short: with fewer than four bytes
  // left, strsize keeps its initial 4 and the table counts as empty.
  if (got == static_cast<obx_size_type>(-1))
    return nullptr;
  if (got == sizeof extstrsize)
    strsize = obx_h_get_32(abx, extstrsize);
  // The stored size includes the size word itself, so a valid value is at least 4.
  if (strsize < 4) {
    _obx_error_handler(_("%B: bad string table size %lu"), abx, static_cast<unsigned long>(strsize));
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  // The check is skipped when no complete size word was read. In a file that ends with its
  // symbols, even the assumed four bytes would lie past the end and turn an empty table into an
  // error.
  if (got == sizeof extstrsize && !table_within_file(abx, pos, strsize, 1))
    return nullptr;
  char *strings = static_cast<char *>(obx_malloc(strsize));
  if (strings == nullptr)
    return nullptr;
  // The size word is no name: zeroes there make a name at offset 0 to 3 empty.
  std::memset(strings, 0, 4);
  // The file already stands behind the size word, so only the remaining bytes are read. The table
  // is stored in the descriptor after this succeeds, and a failed read leaves nothing half loaded.
  if (strsize > 4 && obx_bread(strings + 4, strsize - 4, abx) != strsize - 4) {
    std::free(strings);
    return nullptr;
  }
  cd->strings = strings;
  cd->strings_size = strsize;
  return strings;
}

// Names one symbol without building the normalized table. An inline name is copied to buf, which
// needs SYMNMLEN + 1 bytes; a long one is returned as a pointer into the string table and lives
// only as long as that table does. Null means that the string table could not be read.
const char *_obx_coff_internal_syment_name(obx *abx, const internal_syment *sym, char *buf) {
  if (sym->_n._n_n._n_zeroes != 0 || sym->_n._n_n._n_offset == 0) {
    std::memcpy(buf, sym->_n._n_name, SYMNMLEN);
    buf[SYMNMLEN] = '\0';
    return buf;
  }
  if (sym->_n._n_n._n_offset < 4)
    obx_assert(__FILE__, __LINE__);
  if (_obx_coff_read_string_table(abx) == nullptr)
    return nullptr;
  const coff_tdata *cd = coff_data(abx);
  return name_in_table(cd->strings, cd->strings_size, sym->_n._n_n._n_offset);
}

// Frees whichever of the two heap tables is not marked to be kept. The pointers are cleared as
// well, so a later request reads the table again instead of using freed memory.
obx_boolean _obx_coff_free_symbols(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  if (cd->external_syms != nullptr && !cd->keep_syms) {
    std::free(cd->external_syms);
    cd->external_syms = nullptr;
  }
  if (cd->strings != nullptr && !cd->keep_strings) {
    std::free(cd->strings);
    cd->strings = nullptr;
    cd->strings_size = 0;
  }
  return TRUE;
}

// Builds the table of decoded symbols, with one slot for each raw entry, aux entries included, so
// that indices in the file are also indices here. The result is kept in raw_syments and returned
// directly by later calls.
combined_entry_type *coff_get_normalized_symtab(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  if (cd->raw_syments != nullptr)
    return cd->raw_syments;
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  const unsigned long count = cd->raw_syment_count;
  if (!_obx_coff_get_external_symbols(abx))
    return nullptr;
  // Within the file, the count is far below what overflows the product.
  const std::uint64_t size = std::uint64_t{count} * sizeof(combined_entry_type);
  if (size > UINT32_MAX) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  // Zeroed memory matters because the fix flags of each entry must start out clear; only a
  // reference that was really converted sets one.
  auto *table = static_cast<combined_entry_type *>(obx_zalloc(abx, static_cast<obx_size_type>(size == 0 ? 1 : size)));
  if (table == nullptr)
    return nullptr;
  // The table is published before it is filled because normalize_name finds raw names through
  // entry_index, which needs raw_syments. Each failure in the loop must therefore clear the
  // pointer again, or a later call would return a half-built table.
  cd->raw_syments = table;
  const auto *raw = static_cast<const obx_byte *>(cd->external_syms);
  for (unsigned long i = 0; i < count; ++i) {
    combined_entry_type *entry = table + i;
    bd->_obx_coff_swap_sym_in(abx, raw + i * bd->_obx_symesz, &entry->u.syment);
    const unsigned numaux = entry->u.syment.n_numaux;
    // Of five entries, the one at index 3 has a single slot behind it: numaux 1 passes against 5 -
    // 3 = 2, and numaux 2 is rejected.
    if (numaux >= count - i) {
      // Aux entries that run past the table's end.
      cd->raw_syments = nullptr;
      obx_set_error(obx_error_bad_value);
      return nullptr;
    }
    for (unsigned j = 0; j < numaux; ++j) {
      combined_entry_type *aux = entry + 1 + j;
      bd->_obx_coff_swap_aux_in(abx, raw + (i + 1 + j) * bd->_obx_symesz, entry->u.syment.n_type,
                                entry->u.syment.n_sclass, static_cast<int>(j), static_cast<int>(numaux),
                                &aux->u.auxent);
      // References may point to entries further on that are not decoded yet. That is fine, since
      // only the address is taken here.
      coff_pointerize_aux(abx, table, entry, j, aux);
    }
    // For a last symbol without aux entries, entry + 1 is the table's end; normalize_name does not
    // look at it unless n_numaux is above zero.
    if (!normalize_name(abx, entry, entry + 1)) {
      cd->raw_syments = nullptr;
      return nullptr;
    }
    // Together with the loop's own increment this steps over the aux entries, which must not be
    // decoded as symbols.
    i += numaux;
  }
  // The names point into the string table, which stays.
  cd->keep_strings = TRUE;
  // With the strings marked as kept, this releases just the raw symbol block, unless keep_syms
  // holds that back too.
  _obx_coff_free_symbols(abx);
  return table;
}

long coff_get_symtab_upper_bound(obx *abx) {
  // The symbols are loaded first because symcount is needed for the answer. The extra pointer is
  // for the null that coff_canonicalize_symtab puts at the end.
  if (!coff_backend_info(abx)->_obx_coff_slurp_symbol_table(abx))
    return -1;
  return static_cast<long>((abx->symcount + 1) * sizeof(coff_symbol_type *));
}

long coff_canonicalize_symtab(obx *abx, asymbol **alocation) {
  if (!coff_backend_info(abx)->_obx_coff_slurp_symbol_table(abx))
    return -1;
  // The caller's array receives pointers into the descriptor's own symbol array, not copies, and
  // must have room for symcount + 1 of them.
  coff_symbol_type *symbase = coff_data(abx)->symbols;
  for (unsigned int i = 0; i < abx->symcount; ++i)
    *alocation++ = &symbase[i].symbol;
  *alocation = nullptr;
  return abx->symcount;
}

coff_symbol_type *coff_symbol_from(obx *, asymbol *symbol) {
  // The symbol's own descriptor decides, and the one passed in is ignored, because an output may
  // hold symbols from inputs of other formats. Null tells the caller to treat the symbol as
  // foreign.
  obx *owner = symbol->the_obx;
  if (owner == nullptr || !obx_family_coff(owner) || owner->tdata.any == nullptr)
    return nullptr;
  return coffsymbol(symbol);
}

asymbol *coff_make_empty_symbol(obx *abx) {
  // Zeroed memory leaves native and lineno null. Until a native entry is attached, such a symbol
  // is written from its generic flags by write_alien_symbol.
  auto *symbol = static_cast<coff_symbol_type *>(obx_zalloc(abx, sizeof(coff_symbol_type)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.the_obx = abx;
  return &symbol->symbol;
}

asymbol *coff_obx_make_debug_symbol(obx *abx, void *, unsigned long) {
  auto *symbol = static_cast<coff_symbol_type *>(obx_zalloc(abx, sizeof(coff_symbol_type)));
  if (symbol == nullptr)
    return nullptr;
  // Room for a symbol and the aux entries a debugging symbol may need.
  symbol->native = static_cast<combined_entry_type *>(obx_zalloc(abx, 10 * sizeof(combined_entry_type)));
  if (symbol->native == nullptr)
    return nullptr;
  symbol->symbol.section = obx_abs_section;
  symbol->symbol.flags = OBX_SYM_DEBUGGING;
  symbol->symbol.the_obx = abx;
  return &symbol->symbol;
}

obx_boolean obx_coff_set_symbol_class(obx *abx, asymbol *symbol, unsigned int symbol_class) {
  // Sets the storage class of a COFF symbol. An existing native entry just has its class changed;
  // otherwise a new one is made, with section number and value worked out from the generic symbol.
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  if (csym == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  if (csym->native != nullptr) {
    csym->native->u.syment.n_sclass = static_cast<unsigned char>(symbol_class);
    return TRUE;
  }
  auto *native = static_cast<combined_entry_type *>(obx_zalloc(abx, sizeof(combined_entry_type)));
  if (native == nullptr)
    return FALSE;
  internal_syment &sym = native->u.syment;
  sym.n_type = T_NULL;
  sym.n_sclass = static_cast<unsigned char>(symbol_class);
  asection *section = symbol->section;
  // Undefined and common symbols both get N_UNDEF; the value is kept, since for a common symbol it
  // is the size.
  if (section == nullptr || obx_is_und_section(section) || obx_is_com_section(section)) {
    sym.n_scnum = N_UNDEF;
    sym.n_value = symbol->value;
  } else if (obx_is_abs_section(section)) {
    sym.n_scnum = N_ABS;
    sym.n_value = symbol->value;
  } else {
    asection *out = section->output_section != nullptr ? section->output_section : section;
    sym.n_scnum = static_cast<short>(out->target_index);
    // The value is relative to the output section, and outside PE that section's address is added.
    // Value 0x10 in an input placed at 0x200 of a section at 0x1000 gives 0x1210, or 0x210 for PE.
    sym.n_value = symbol->value + section->output_offset;
    if (!coff_data(abx)->pe)
      sym.n_value += out->vma;
    sym.n_flags = static_cast<unsigned short>(symbol->the_obx->flags);
  }
  // The entry is attached only when complete. From here on output_entries counts the symbol by
  // this entry and coff_write_symbols writes it directly.
  csym->native = native;
  return TRUE;
}

// ---------------------------------------------------------------- symbol information

void coff_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret) {
  obx_symbol_info(symbol, ret);
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  // While fix_value is set, the symbol's value is a reference to another entry. The generic value
  // is then replaced by that entry's index, which means something outside the library.
  if (csym != nullptr && csym->native != nullptr && csym->native->fix_value &&
      csym->native->u.syment.n_value_ptr != nullptr)
    ret->value = static_cast<obx_vma>(entry_index(abx, csym->native->u.syment.n_value_ptr));
}

obx_boolean obx_coff_get_syment(obx *abx, asymbol *symbol, internal_syment *psyment) {
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  if (csym == nullptr || csym->native == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  *psyment = csym->native->u.syment;
  // The conversion is done on the caller's copy, so the symbol's own entry keeps its pointer and
  // its flag for coff_mangle_symbols.
  if (csym->native->fix_value && psyment->n_value_ptr != nullptr)
    psyment->n_value = static_cast<obx_vma>(entry_index(abx, psyment->n_value_ptr));
  psyment->n_value_ptr = nullptr;
  return TRUE;
}

obx_boolean obx_coff_get_auxent(obx *abx, asymbol *symbol, int indx, union internal_auxent *pauxent) {
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  if (csym == nullptr || csym->native == nullptr || indx < 0 || indx >= csym->native->u.syment.n_numaux) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // Aux entries follow their symbol directly, so indx 0 is the slot after it.
  const combined_entry_type *ent = csym->native + indx + 1;
  *pauxent = ent->u.auxent;
  // Turns a reference in the copy back into an index and clears the pointer, so no internal
  // address reaches the caller. A reference that was never converted keeps the index it already
  // had.
  auto to_index = [abx](coff_entry_ref &ref, bool fixed) {
    if (fixed && ref.p != nullptr)
      ref.l = static_cast<std::int32_t>(entry_index(abx, ref.p));
    ref.p = nullptr;
  };
  const bool section_record = csym->native->u.syment.n_sclass == C_STAT && csym->native->u.syment.n_type == T_NULL;
  // A file symbol's aux entry holds a name and no references, so it is returned as it stands.
  if (csym->native->u.syment.n_sclass == C_FILE)
    return TRUE;
  if (section_record) {
    to_index(pauxent->x_scn.x_scnlen, ent->fix_scnlen);
    return TRUE;
  }
  to_index(pauxent->x_sym.x_tagndx, ent->fix_tag);
  to_index(pauxent->x_sym.x_fcnary.x_fcn.x_endndx, ent->fix_end);
  return TRUE;
}

// The second character is read only after the first has matched, so an empty name is handled
// without reading past its terminator.
obx_boolean _obx_coff_is_local_label_name(obx *, const char *name) { return name[0] == '.' && name[1] == 'L'; }

// The symbol must be a COFF one: it is converted directly, without the ownership test that
// coff_symbol_from makes.
alent *coff_get_lineno(obx *, asymbol *symbol) { return coffsymbol(symbol)->lineno; }

int coff_sizeof_headers(obx *abx, obx_link_info *info) {
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  unsigned int size = bd->_obx_filhsz;
  // The optional header is left out only for a relocatable link; a missing info counts as a final
  // one. With headers of 20, 28 and 40 bytes and three sections, the result is 20 + 28 + 120 =
  // 168.
  if (info == nullptr || !info->relocatable)
    size += bd->_obx_aoutsz;
  size += abx->section_count * bd->_obx_scnhsz;
  return static_cast<int>(size);
}

// ---------------------------------------------------------------- printing

namespace {

long ref_index(const obx *abx, const coff_entry_ref &ref, bool fixed) {
  // Gives the same number whether the reference is still an index or has become a pointer, so the
  // printed output does not depend on the stage of processing.
  return fixed && ref.p != nullptr ? static_cast<long>(entry_index(abx, ref.p)) : ref.l;
}

void print_aux(obx *abx, std::FILE *file, combined_entry_type *symbol, combined_entry_type *aux) {
  const internal_syment &sym = symbol->u.syment;
  const internal_auxent &a = aux->u.auxent;
  if (sym.n_sclass == C_FILE) {
    std::fprintf(file, "File %s", a.x_file.name != nullptr ? a.x_file.name : "");
    return;
  }
  if (sym.n_sclass == C_STAT && sym.n_type == T_NULL) {
    std::fprintf(file, "AUX scnlen 0x%lx nreloc %d nlnno %d", static_cast<unsigned long>(a.x_scn.x_scnlen.l),
                 a.x_scn.x_nreloc, a.x_scn.x_nlinno);
    // The comdat details are printed only if the checksum or the comdat field is nonzero.
    if (a.x_scn.x_checksum != 0 || a.x_scn.x_comdat != 0)
      std::fprintf(file, " checksum 0x%lx assoc %d comdat %d", static_cast<unsigned long>(a.x_scn.x_checksum),
                   a.x_scn.x_associated, a.x_scn.x_comdat);
    return;
  }
  const long tagndx = ref_index(abx, a.x_sym.x_tagndx, aux->fix_tag);
  // Functions keep a size, a line pointer and the next index in the fields where other symbols
  // keep a line number and a short size, so the two forms are printed separately.
  if (ISFCN(sym.n_type)) {
    std::fprintf(file, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tagndx,
                 static_cast<unsigned long>(a.x_sym.x_misc.x_fsize),
                 static_cast<long>(a.x_sym.x_fcnary.x_fcn.x_lnnoptr),
                 ref_index(abx, a.x_sym.x_fcnary.x_fcn.x_endndx, aux->fix_end));
    return;
  }
  std::fprintf(file, "AUX lnno %d size 0x%x tagndx %ld", a.x_sym.x_misc.x_lnsz.x_lnno,
               a.x_sym.x_misc.x_lnsz.x_size, tagndx);
  if (aux->fix_end)
    std::fprintf(file, " endndx %ld", ref_index(abx, a.x_sym.x_fcnary.x_fcn.x_endndx, true));
}

void print_native(obx *abx, std::FILE *file, coff_symbol_type *csym) {
  combined_entry_type *combined = csym->native;
  const internal_syment &sym = combined->u.syment;
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  // The number in brackets is the same one that tagndx, next and endndx print, which lets a reader
  // follow references through the listing.
  std::fprintf(file, "[%3ld]", static_cast<long>(entry_index(abx, combined)));
  std::fprintf(file, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", sym.n_scnum, sym.n_flags, sym.n_type,
               sym.n_sclass, sym.n_numaux);
  std::fprintf(file, "%08lx", static_cast<unsigned long>(sym.n_value));
  std::fprintf(file, " %s", csym->symbol.name);
  for (unsigned int aux = 0; aux < sym.n_numaux; ++aux) {
    combined_entry_type *auxp = combined + aux + 1;
    std::fprintf(file, "\n");
    // The back end gets the first chance at each aux entry, and a true result means that it has
    // printed the entry itself.
    if (bd->_obx_coff_print_aux != nullptr &&
        bd->_obx_coff_print_aux(abx, file, coff_data(abx)->raw_syments, combined, auxp, aux))
      continue;
    print_aux(abx, file, combined, auxp);
  }
  const alent *l = csym->lineno;
  if (l != nullptr) {
    std::fprintf(file, "\n%s :", l->u.sym->name);
    // The first record names the function. The lines after it run up to the next record with line
    // number 0, which is either another function's record or the zeroed one that ends the table.
    // Offsets are relative to the section, hence the added vma.
    for (++l; l->line_number != 0; ++l) {
      std::fprintf(file, "\n%4d : ", l->line_number);
      std::fprintf(file, "%08lx", static_cast<unsigned long>(l->u.offset + csym->symbol.section->vma));
    }
  }
}

}  // namespace

void coff_print_symbol(obx *abx, void *filep, asymbol *symbol, obx_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(filep);
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  switch (how) {
  case obx_print_symbol_name:
    std::fprintf(file, "%s", symbol->name);
    break;
  case obx_print_symbol_more:
    std::fprintf(file, "coff %s %s", csym != nullptr && csym->native != nullptr ? "n" : "g",
                 csym != nullptr && csym->lineno != nullptr ? "l" : " ");
    break;
  case obx_print_symbol_all:
    if (csym != nullptr && csym->native != nullptr) {
      // The symbol's own descriptor is passed on, because entry indices are worked out against the
      // table of the file the symbol came from.
      print_native(csym->symbol.the_obx, file, csym);
    } else {
      obx_print_symbol_vandf(abx, file, symbol);
      std::fprintf(file, " %-5s %s %s %s", symbol->section != nullptr ? symbol->section->name : "", "g",
                   csym != nullptr && csym->lineno != nullptr ? "l" : " ", symbol->name);
    }
    break;
  }
}

// ---------------------------------------------------------------- relocations

internal_reloc *_obx_coff_read_internal_relocs(obx *abx, asection *section, obx_boolean cache,
                                               obx_byte *external_relocs, obx_boolean require_internal,
                                               internal_reloc *internal_relocs) {
  // With no relocations the caller's buffer comes back unchanged, possibly null, so a null result
  // is a failure only when reloc_count is nonzero.
  if (section->reloc_count == 0)
    return internal_relocs;
  coff_section_tdata *data = coff_section_data(section);
  if (data != nullptr && data->relocs != nullptr) {
    // The cached array is handed out directly unless the caller insists on a private copy, in
    // which case internal_relocs must point to room for reloc_count records.
    if (!require_internal)
      return data->relocs;
    std::memcpy(internal_relocs, data->relocs, section->reloc_count * sizeof(internal_reloc));
    return internal_relocs;
  }
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  const obx_size_type relsz = bd->_obx_relsz;
  if (!table_within_file(abx, section->rel_filepos, section->reloc_count, relsz))
    return nullptr;
  const obx_size_type amt = section->reloc_count * relsz;
  // These two track only blocks allocated here. The fail path can then free them without touching
  // buffers that belong to the caller.
  obx_byte *free_external = nullptr;
  internal_reloc *free_internal = nullptr;
  if (external_relocs == nullptr) {
    free_external = static_cast<obx_byte *>(obx_malloc(amt));
    if (free_external == nullptr)
      return nullptr;
    external_relocs = free_external;
  }
  if (obx_seek(abx, section->rel_filepos, SEEK_SET) != 0 || obx_bread(external_relocs, amt, abx) != amt)
    goto fail;
  if (internal_relocs == nullptr) {
    free_internal = static_cast<internal_reloc *>(obx_malloc2(section->reloc_count, sizeof(internal_reloc)));
    if (free_internal == nullptr)
      goto fail;
    internal_relocs = free_internal;
  }
  for (unsigned int i = 0; i < section->reloc_count; ++i)
    bd->_obx_coff_swap_reloc_in(abx, external_relocs + i * relsz, internal_relocs + i);
  std::free(free_external);
  // Cleared because the caching step can still jump to fail, which would otherwise free the block
  // a second time.
  free_external = nullptr;
  // Only an array allocated here is cached; a buffer supplied by the caller may not live long
  // enough. A cached array belongs to the section and is freed by _obx_coff_close_and_cleanup,
  // while without caching the caller must free the returned one.
  if (cache && free_internal != nullptr) {
    if (data == nullptr) {
      data = static_cast<coff_section_tdata *>(obx_zalloc(abx, sizeof(coff_section_tdata)));
      if (data == nullptr)
        goto fail;
      section->used_by_obx = data;
    }
    data->relocs = free_internal;
  }
  return internal_relocs;

fail:
  std::free(free_external);
  std::free(free_internal);
  return nullptr;
}

long coff_get_reloc_upper_bound(obx *abx, asection *section) {
  // Relocations belong to object files, so an archive or other format is refused. The added slot
  // in the result leaves room for a closing null.
  if (abx->format != obx_object) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  return static_cast<long>((section->reloc_count + 1) * sizeof(arelent *));
}

// ---------------------------------------------------------------- line numbers

obx_boolean _obx_coff_read_line_numbers(obx *abx, asection *section) {
  // Decodes a section's line numbers once. The symbols must have been loaded before, because
  // function records are tied to them through the conversion table.
  if (section->lineno_count == 0 || section->lineno != nullptr)
    return TRUE;
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  coff_tdata *cd = coff_data(abx);
  if (!table_within_file(abx, section->line_filepos, section->lineno_count, bd->_obx_linesz))
    return FALSE;
  const obx_size_type amt = section->lineno_count * bd->_obx_linesz;
  auto *native = static_cast<obx_byte *>(read_heap_block(abx, section->line_filepos, amt));
  if (native == nullptr)
    return FALSE;
  // The extra zeroed record ends the last function's lines, since readers stop at line number 0.
  auto *lines = static_cast<alent *>(obx_zalloc2(abx, section->lineno_count + 1, sizeof(alent)));
  if (lines == nullptr) {
    std::free(native);
    return FALSE;
  }
  alent *cache = lines;
  for (unsigned int i = 0; i < section->lineno_count; ++i) {
    internal_lineno dst{};
    bd->_obx_coff_swap_lineno_in(abx, native + i * bd->_obx_linesz, &dst);
    if (dst.l_lnno != 0) {
      cache->line_number = dst.l_lnno;
      // Addresses in the file become offsets in the section: 0x1020 in a section at 0x1000 is
      // stored as 0x20. coff_write_linenumbers adds an address again on output.
      cache->u.offset = dst.l_addr.l_paddr - section->vma;
      ++cache;
      continue;
    }
    const std::int32_t symndx = dst.l_addr.l_symndx;
    // A function record whose symbol cannot be found is dropped and cache does not advance, so
    // records stay packed at the front. lineno_count is not lowered; the unused tail stays zero,
    // which is why nearest_coff_line stops at a record with a null symbol.
    if (symndx < 0 || static_cast<unsigned long>(symndx) >= cd->raw_syment_count ||
        cd->conversion_table == nullptr || cd->conversion_table[symndx] >= abx->symcount)
      continue;
    coff_symbol_type *symbol = &cd->symbols[cd->conversion_table[symndx]];
    cache->line_number = 0;
    cache->u.sym = &symbol->symbol;
    // The symbol points into the section's table at its own record, and the function's lines
    // follow from there.
    symbol->lineno = cache;
    ++cache;
  }
  std::free(native);
  // Set last, because a non-null pointer means that the lines are loaded; after a failure the next
  // call tries again.
  section->lineno = lines;
  return TRUE;
}

// ---------------------------------------------------------------- writing

namespace {

// The symbol-table entries a symbol takes in the output: its own and its aux
// entries; none for a debugging symbol of another format (a file symbol
// aside), which cannot be put in COFF form and is left out.
unsigned int output_entries(obx *abx, asymbol *symbol) {
  // The count must agree exactly with what coff_write_symbol and write_alien_symbol put out.
  // coff_renumber_symbols and coff_write_linenumbers add these counts up to get entry indices, and
  // one mismatch would shift every later reference.
  coff_symbol_type *csym = coff_symbol_from(abx, symbol);
  if (csym != nullptr && csym->native != nullptr)
    return 1u + csym->native->u.syment.n_numaux;
  if ((symbol->flags & OBX_SYM_FILE) != 0)
    return 2;  // with the aux entry that holds the file name
  return (symbol->flags & OBX_SYM_DEBUGGING) != 0 ? 0 : 1;
}

// Where a symbol's value and section number put it in the output.
void fixup_symbol_value(obx *abx, coff_symbol_type *csym, internal_syment *syment) {
  asection *section = csym->symbol.section;
  // The order of the tests matters. A common symbol has an undefined section number but keeps its
  // size as the value, whereas a plain undefined one gets 0, and that value tells the two apart in
  // the file.
  if (section != nullptr && obx_is_com_section(section)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = csym->symbol.value;
  } else if ((csym->symbol.flags & OBX_SYM_DEBUGGING) != 0) {
    // A debugging symbol's section number is left as it was, because it may not refer to a real
    // section.
    syment->n_value = csym->symbol.value;
  } else if (section == nullptr || obx_is_und_section(section)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = 0;
  } else if (obx_is_abs_section(section)) {
    syment->n_scnum = N_ABS;
    syment->n_value = csym->symbol.value;
  } else {
    asection *out = section->output_section != nullptr ? section->output_section : section;
    // An input section not assigned to an output stands for itself. For PE the value stays
    // relative to the section; elsewhere the section's address is added.
    syment->n_scnum = static_cast<short>(out->target_index);
    syment->n_value = csym->symbol.value + section->output_offset;
    if (!coff_data(abx)->pe)
      syment->n_value += out->vma;
  }
}

bool kept_in_place(const asymbol *s) { return (s->flags & OBX_SYM_NOT_AT_END) != 0; }
// Defined functions qualify even when global; other symbols qualify only if neither global nor
// weak. The section is examined, so it must not be null.
bool local_or_function(const asymbol *s) {
  return !obx_is_und_section(s->section) && !obx_is_com_section(s->section) &&
         ((s->flags & OBX_SYM_FUNCTION) != 0 || (s->flags & (OBX_SYM_GLOBAL | OBX_SYM_WEAK)) == 0);
}

}  // namespace

obx_boolean coff_renumber_symbols(obx *abx, int *first_undef) {
  // Puts the output symbols in their final order and gives each entry its number in the file. It
  // has to run before coff_mangle_symbols, which replaces pointers by these numbers.
  const unsigned int symbol_count = abx->symcount;
  asymbol **symbols = abx->outsymbols;
  auto **sorted = static_cast<asymbol **>(obx_alloc2(abx, symbol_count + 1, sizeof(asymbol *)));
  if (sorted == nullptr)
    return FALSE;
  // Kept-in-place, local and function symbols; other defined ones; undefined ones.
  unsigned int n = 0;
  // Three passes over the same list keep the original order within each group, and the conditions
  // put each symbol in exactly one. An undefined U, a global variable G, a local L and a function
  // F become L, F, G, U, with first_undef 3.
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (kept_in_place(symbols[i]) || local_or_function(symbols[i]))
      sorted[n++] = symbols[i];
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (!kept_in_place(symbols[i]) && !local_or_function(symbols[i]) && !obx_is_und_section(symbols[i]->section))
      sorted[n++] = symbols[i];
  *first_undef = static_cast<int>(n);
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (!kept_in_place(symbols[i]) && obx_is_und_section(symbols[i]->section))
      sorted[n++] = symbols[i];
  sorted[n] = nullptr;
  abx->outsymbols = sorted;

  // Counts table entries, not symbols: a symbol with two aux entries moves it on by three. udata.i
  // holds the plain position in the symbol list instead.
  std::uint32_t native_index = 0;
  internal_syment *last_file = nullptr;
  for (unsigned int i = 0; i < symbol_count; ++i) {
    asymbol *symbol = sorted[i];
    symbol->udata.i = i;
    coff_symbol_type *csym = coff_symbol_from(abx, symbol);
    if (csym == nullptr || csym->native == nullptr) {
      native_index += output_entries(abx, symbol);
      continue;
    }
    combined_entry_type *s = csym->native;
    if (s->u.syment.n_sclass == C_FILE) {
      // Each file symbol's value is the index of the next one.
      if (last_file != nullptr)
        last_file->n_value = native_index;
      // The value is filled in when the next file symbol turns up, as its index is not known
      // earlier. The last file symbol keeps the value it had.
      last_file = &s->u.syment;
    } else {
      fixup_symbol_value(abx, csym, &s->u.syment);
    }
    // Aux entries are numbered along with their symbol, so the loop includes n_numaux itself.
    for (unsigned int j = 0; j <= s->u.syment.n_numaux; ++j)
      s[j].offset = native_index++;
  }
  coff_data(abx)->conv_table_size = static_cast<int>(native_index);
  return TRUE;
}

void coff_mangle_symbols(obx *abx) {
  // Replaces the pointers left in native entries by file indices, using the offsets from
  // coff_renumber_symbols. Each flag is cleared once handled, so a second run does not convert a
  // value twice.
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  for (unsigned int i = 0; i < abx->symcount; ++i) {
    coff_symbol_type *csym = coff_symbol_from(abx, abx->outsymbols[i]);
    if (csym == nullptr || csym->native == nullptr)
      continue;
    combined_entry_type *s = csym->native;
    if (s->fix_value) {
      if (s->u.syment.n_value_ptr != nullptr)
        s->u.syment.n_value = s->u.syment.n_value_ptr->offset;
      s->fix_value = 0;
    }
    if (s->fix_line) {
      // The value is an entry number in the section's line numbers; the symbol becomes a debugging one.
      asection *out = csym->symbol.section->output_section;
      // With line numbers at 0x400 and six-byte records, entry 3 becomes file position 0x412. The
      // output section's line_filepos must be settled by now.
      s->u.syment.n_value = static_cast<obx_vma>(out->line_filepos + s->u.syment.n_value * bd->_obx_linesz);
      csym->symbol.section = coff_section_from_obx_index(abx, N_DEBUG);
      s->fix_line = 0;
    }
    for (unsigned int j = 1; j <= s->u.syment.n_numaux; ++j) {
      combined_entry_type *a = s + j;
      auto to_offset = [](coff_entry_ref &ref) {
        if (ref.p != nullptr)
          ref.l = static_cast<std::int32_t>(ref.p->offset);
      };
      if (a->fix_tag)
        to_offset(a->u.auxent.x_sym.x_tagndx);
      if (a->fix_end)
        to_offset(a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx);
      if (a->fix_scnlen)
        to_offset(a->u.auxent.x_scn.x_scnlen);
      a->fix_tag = a->fix_end = a->fix_scnlen = 0;
    }
  }
}

namespace {

// The string table being written: long section names first, then long
// symbol and file names in the order of the symbols.
struct string_table_writer {
  std::string text;
  std::uint32_t add(const char *name) {
    // Offsets count the four-byte size word, which text does not contain: a nine-letter first name
    // gets offset 4 and the next one 14. Equal names are stored again each time they are added.
    std::uint32_t offset = static_cast<std::uint32_t>(4 + text.size());
    text.append(name);
    text.push_back('\0');
    return offset;
  }
};

// Puts a name into a symbol's 8 bytes, or into the string table when it is
// longer (or always when the back end forces it).
void set_symbol_name(obx *abx, internal_syment *sym, const char *name, string_table_writer *strings) {
  const std::size_t length = std::strlen(name);
  std::memset(sym->_n._n_name, 0, SYMNMLEN);
  // A name of exactly eight characters still fits, since a full field needs no terminator.
  // Clearing the field first pads shorter names with zeros.
  if (length <= SYMNMLEN && !coff_backend_info(abx)->_obx_coff_force_symnames_in_strings) {
    std::memcpy(sym->_n._n_name, name, length);
    return;
  }
  // The zero word marks the other half as an offset, the form that normalize_name recognizes when
  // reading.
  sym->_n._n_n._n_zeroes = 0;
  sym->_n._n_n._n_offset = strings->add(name);
}

bool write_entry(obx *abx, const void *in, unsigned int (*swap)(obx *, const void *, void *), obx_byte *buffer) {
  // The swap routine returns the size of the external entry, and the buffer must be large enough
  // for it; callers check the back end's entry size beforehand.
  const unsigned int size = swap(abx, in, buffer);
  return obx_bwrite(buffer, size, abx) == size;
}

}  // namespace

obx_boolean coff_write_symbol(obx *abx, asymbol *symbol, combined_entry_type *native, obx_vma *written,
                              void *string_table) {
  auto *strings = static_cast<string_table_writer *>(string_table);
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  // Works on a copy, because storing the name overwrites the name fields and the symbol's own
  // entry has to stay usable.
  internal_syment sym = native->u.syment;
  const unsigned int numaux = sym.n_numaux;
  const char *file_name = nullptr;
  if (sym.n_sclass == C_FILE && numaux > 0) {
    // File symbols are all called ".file" and the real name goes into the aux entries. The
    // fallback to the symbol's name serves write_alien_symbol, whose made-up aux entry has none.
    file_name = native[1].u.auxent.x_file.name != nullptr ? native[1].u.auxent.x_file.name : symbol->name;
    set_symbol_name(abx, &sym, ".file", strings);
  } else {
    set_symbol_name(abx, &sym, symbol->name, strings);
  }
  obx_byte buffer[64];
  if (bd->_obx_symesz > sizeof buffer || !write_entry(abx, &sym, bd->_obx_coff_swap_sym_out, buffer))
    return FALSE;
  for (unsigned int j = 0; j < numaux; ++j) {
    internal_auxent aux = native[1 + j].u.auxent;
    if (file_name != nullptr) {
      // A file name fills the aux entries or, when longer, goes to the string table.
      const std::size_t room = std::size_t{numaux} * bd->_obx_symesz;
      const std::size_t length = std::strlen(file_name);
      std::memset(aux.x_file.x_fname, 0, sizeof aux.x_file.x_fname);
      if (length > room && bd->_obx_coff_long_filenames) {
        // Only the first aux entry carries the offset, so the name is added to the table once; the
        // others stay zero.
        if (j == 0)
          aux.x_file.x_n.x_offset = strings->add(file_name);
      } else {
        const std::size_t from = std::size_t{j} * bd->_obx_symesz;
        // Each aux entry takes the next slice: a 20-character name puts 18 characters in the first
        // entry and, from position 18, the last two in the second. Entries beyond its end stay
        // zero.
        if (from < length)
          std::memcpy(aux.x_file.x_fname, file_name + from, std::min<std::size_t>(length - from, sizeof aux.x_file.x_fname));
      }
    }
    const unsigned int size =
        bd->_obx_coff_swap_aux_out(abx, &aux, sym.n_type, sym.n_sclass, static_cast<int>(j),
                                   static_cast<int>(numaux), buffer);
    if (obx_bwrite(buffer, size, abx) != size)
      return FALSE;
  }
  *written += numaux + 1;
  return TRUE;
}

namespace {

// The entry of a symbol of another format: storage class from its flags.
bool write_alien_symbol(obx *abx, asymbol *symbol, obx_vma *written, string_table_writer *strings) {
  // Nothing is written for a symbol that was counted as zero entries, and that is still a success.
  if (output_entries(abx, symbol) == 0)
    return true;
  // Two zeroed slots are enough: the symbol and, for a file symbol, the aux entry that receives
  // its name.
  combined_entry_type dummy[2]{};
  internal_syment &sym = dummy[0].u.syment;
  if ((symbol->flags & OBX_SYM_FILE) != 0) {
    sym.n_scnum = N_DEBUG;
    sym.n_numaux = 1;
    sym.n_sclass = C_FILE;
  } else {
    // fixup_symbol_value needs a COFF symbol, so the generic part is copied into a temporary one.
    coff_symbol_type fake{};
    fake.symbol = *symbol;
    fixup_symbol_value(abx, &fake, &sym);
    // Local is tested before weak, and everything else becomes external, including an undefined
    // symbol without binding flags.
    if ((symbol->flags & OBX_SYM_LOCAL) != 0)
      sym.n_sclass = C_STAT;
    else if ((symbol->flags & OBX_SYM_WEAK) != 0)
      sym.n_sclass = C_WEAKEXT;
    else
      sym.n_sclass = C_EXT;
    if ((symbol->flags & OBX_SYM_FUNCTION) != 0)
      sym.n_type = DT_FCN << 4;
  }
  return coff_write_symbol(abx, symbol, dummy, written, strings) != FALSE;
}

}  // namespace

obx_boolean coff_write_symbols(obx *abx) {
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  // Collects long names while the symbols are written. It can go out only after the last symbol,
  // when its contents and size are final.
  string_table_writer strings;
  // Section names come first, so their offsets depend on the section list alone: the first long
  // one is at 4, whatever symbols follow.
  if (bd->_obx_coff_long_section_names)
    for (asection *o = abx->sections; o != nullptr; o = o->next)
      if (std::strlen(o->name) > SYMNMLEN)
        strings.add(o->name);
  if (obx_seek(abx, coff_data(abx)->sym_filepos, SEEK_SET) != 0)
    return FALSE;
  obx_vma written = 0;
  for (unsigned int i = 0; i < abx->symcount; ++i) {
    asymbol *symbol = abx->outsymbols[i];
    coff_symbol_type *csym = coff_symbol_from(abx, symbol);
    const bool ok = csym != nullptr && csym->native != nullptr
                        ? coff_write_symbol(abx, symbol, csym->native, &written, &strings) != FALSE
                        : write_alien_symbol(abx, symbol, &written, &strings);
    if (!ok)
      return FALSE;
  }
  // The count of entries written, aux entries included, replaces the old one.
  coff_data(abx)->raw_syment_count = written;
  // The size word counts itself.
  obx_byte size[4];
  // An empty table is written as the value 4. There is no seek before this write, because the
  // string table has to follow the last symbol entry directly; _obx_coff_read_string_table
  // computes its position that way.
  obx_h_put_32(abx, static_cast<obx_vma>(4 + strings.text.size()), size);
  if (obx_bwrite(size, 4, abx) != 4)
    return FALSE;
  return obx_bwrite(strings.text.data(), static_cast<obx_size_type>(strings.text.size()), abx) ==
         strings.text.size();
}

unsigned int coff_count_linenumbers(obx *abx) {
  unsigned int total = 0;
  // Without symbols there is nothing to recount, so the sections' existing counts are added up and
  // left unchanged.
  if (abx->symcount == 0) {
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      total += s->lineno_count;
    return total;
  }
  for (unsigned int i = 0; i < abx->symcount; ++i) {
    asymbol *symbol = abx->outsymbols[i];
    if (symbol->the_obx == nullptr || !obx_family_coff(symbol->the_obx))
      continue;
    coff_symbol_type *csym = coffsymbol(symbol);
    if (csym->lineno == nullptr || symbol->section == nullptr || symbol->section->owner == nullptr)
      continue;
    asection *out = symbol->section->output_section;
    const alent *l = csym->lineno;
    // The first record is the function's own and has line number 0, so it must be counted before
    // the test for the end. A function with three lines counts as four.
    do {
      // The output section's count is added to, not set, so it must start from zero and this
      // function should run once per output.
      if (out != nullptr && !obx_is_const_section(out))
        ++out->lineno_count;
      ++total;
      ++l;
    } while (l->line_number != 0);
  }
  return total;
}

obx_boolean coff_write_linenumbers(obx *abx) {
  const obx_coff_backend_data *bd = coff_backend_info(abx);
  obx_byte buffer[64];
  // Checked once before anything is written, since every record goes through the same buffer.
  if (bd->_obx_linesz > sizeof buffer)
    return FALSE;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (s->lineno_count == 0)
      continue;
    if (obx_seek(abx, s->line_filepos, SEEK_SET) != 0)
      return FALSE;
    std::uint32_t index = 0;
    // The index advances in the loop header, so it also moves past symbols that are skipped by
    // continue. Built from the same counts as in coff_renumber_symbols, it is the symbol's entry
    // number in the output.
    for (unsigned int i = 0; i < abx->symcount; index += output_entries(abx, abx->outsymbols[i]), ++i) {
      asymbol *q = abx->outsymbols[i];
      if (q->section == nullptr || q->section->output_section != s || q->the_obx == nullptr ||
          !obx_family_coff(q->the_obx))
        continue;
      const alent *l = coffsymbol(q)->lineno;
      if (l == nullptr)
        continue;
      // The function's entry names its symbol; the others give addresses in the output.
      internal_lineno out{};
      // l_lnno is still 0 here, which marks the record as a function's and makes the address field
      // a symbol index.
      out.l_addr.l_symndx = static_cast<std::int32_t>(index);
      if (!write_entry(abx, &out, bd->_obx_coff_swap_lineno_out, buffer))
        return FALSE;
      for (++l; l->line_number != 0; ++l) {
        out.l_lnno = static_cast<unsigned short>(l->line_number);
        // Offset 0x20 in an input placed at 0x300 of a section at 0x1000 is written as 0x1320.
        out.l_addr.l_paddr = l->u.offset + s->vma + q->section->output_offset;
        if (!write_entry(abx, &out, bd->_obx_coff_swap_lineno_out, buffer))
          return FALSE;
      }
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- line lookup

namespace {

// The file symbol whose code is nearest below the address: each file's
// place is its first symbol defined in the section.
const char *nearest_file(obx *abx, asection *section, obx_vma offset) {
  const coff_tdata *cd = coff_data(abx);
  combined_entry_type *p = cd->raw_syments;
  combined_entry_type *pend = p + cd->raw_syment_count;
  const char *best = nullptr;
  // Starts at the largest value, so the first place at or below the address is always accepted.
  obx_vma best_distance = ~obx_vma{0};
  const obx_vma target = offset + section->vma;
  for (; p < pend; p += 1 + p->u.syment.n_numaux) {
    if (p->u.syment.n_sclass != C_FILE)
      continue;
    const char *name = p->u.syment.n_numaux > 0 ? (p + 1)->u.auxent.x_file.name : p->u.syment.n_ptr;
    // The first file symbol is the answer when no file has a place at or below the address.
    if (best == nullptr)
      best = name;
    for (combined_entry_type *q = p + 1 + p->u.syment.n_numaux; q < pend; q += 1 + q->u.syment.n_numaux) {
      if (q->u.syment.n_sclass == C_FILE)
        break;
      // Undefined, absolute and debugging symbols have numbers of zero or less and are passed over
      // before the section search.
      if (q->u.syment.n_scnum <= 0 || coff_section_from_obx_index(abx, q->u.syment.n_scnum) != section)
        continue;
      const obx_vma place = q->u.syment.n_value;
      // The first test keeps the unsigned difference from wrapping. For target 0x1450, files
      // placed at 0x1000 and 0x1400 are 0x450 and 0x50 away, so the second wins; on a tie the
      // later file does.
      if (target >= place && target - place <= best_distance) {
        best = name;
        best_distance = target - place;
      }
      // Only the first matching symbol of each file is weighed, and the search then goes on to the
      // next file.
      break;
    }
  }
  return best;
}

// The line of the section's line numbers nearest below offset, the
// function it belongs to and the first line of that function.  Each
// function's entries follow its own, in address order; the functions may
// come in any order.
void nearest_coff_line(asection *section, obx_vma offset, const char **functionname_ptr, unsigned int *line_ptr) {
  if (section->lineno == nullptr)
    return;
  const alent *best = nullptr;
  obx_vma last_function = 0;
  for (unsigned int i = 0; i < section->lineno_count; ++i) {
    const alent *l = &section->lineno[i];
    if (l->line_number != 0)
      continue;
    // A null symbol marks the zeroed tail left by dropped records, so there are no more functions
    // to look at.
    if (l->u.sym == nullptr)
      break;
    const obx_vma value = l->u.sym->value;
    // Tracks the highest function start seen, whether or not it is at or below offset; the
    // distance limit below applies to that function alone.
    last_function = std::max(last_function, value);
    if (value <= offset && (best == nullptr || value >= best->u.sym->value))
      best = l;
  }
  if (best == nullptr)
    return;
  coff_symbol_type *function = coffsymbol(best->u.sym);
  // Past the last function's start by more than a little: no line known.
  if (function->symbol.value == last_function && last_function != 0 && offset - last_function > 0x100)
    return;
  *functionname_ptr = function->symbol.name;
  // The function's first line is in the aux entry of its ".bf" symbol, and
  // its other lines count from there.
  unsigned int line_base = 0;
  combined_entry_type *native = function->native;
  if (native != nullptr) {
    const coff_tdata *cd = coff_data(function->symbol.the_obx);
    combined_entry_type *pend = cd->raw_syments + cd->raw_syment_count;
    // The ".bf" symbol normally comes right after the function's aux entries; a single debugging
    // symbol in between is stepped over.
    combined_entry_type *bf = native + 1 + native->u.syment.n_numaux;
    if (bf < pend && bf->u.syment.n_scnum == N_DEBUG)
      bf += 1 + bf->u.syment.n_numaux;
    // The class and aux count are tested before the name is compared, and the bounds test first of
    // all, as the function may be the last symbol in the table.
    if (bf < pend && bf->u.syment.n_sclass == C_FCN && bf->u.syment.n_numaux != 0 &&
        std::strcmp(bf->u.syment.n_ptr, ".bf") == 0) {
      line_base = (bf + 1)->u.auxent.x_sym.x_misc.x_lnsz.x_lnno;
      *line_ptr = line_base;
    }
  }
  for (const alent *l = best + 1; l->line_number != 0 && l->u.offset <= offset; ++l)
    *line_ptr = line_base != 0 ? line_base + l->line_number - 1 : l->line_number;
}

}  // namespace

obx_boolean coff_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  // Tries the sources in order: stabs, then DWARF, then the COFF symbols and line numbers. The
  // stab and DWARF readers keep their state in the descriptor's data, so later lookups can reuse
  // it until the file is closed.
  coff_tdata *cd = coff_data(abx);
  obx_boolean found = FALSE;
  // The return value reports failure and found reports a match. A failure ends the lookup, while
  // no match moves on to DWARF.
  if (!_obx_stab_section_find_nearest_line(abx, symbols, section, offset, &found, filename_ptr, functionname_ptr,
                                           line_ptr, &cd->line_info))
    return FALSE;
  if (found)
    return TRUE;
  if (_obx_dwarf2_find_nearest_line(abx, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                    &cd->dwarf2_find_line_info))
    return TRUE;
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
  // The last source needs the normalized symbol table to be loaded already; it is not read from
  // here.
  if (!obx_family_coff(abx) || cd->raw_syments == nullptr)
    return FALSE;
  *filename_ptr = nearest_file(abx, section, offset);
  nearest_coff_line(section, offset, functionname_ptr, line_ptr);
  return TRUE;
}

obx_boolean coff_find_inliner_info(obx *abx, const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  // Continues from the state that the DWARF lookup in coff_find_nearest_line left behind, so it is
  // meant to be called after that one.
  return _obx_dwarf2_find_inliner_info(abx, filename_ptr, functionname_ptr, line_ptr,
                                       &coff_data(abx)->dwarf2_find_line_info);
}

// ---------------------------------------------------------------- close

obx_boolean _obx_coff_close_and_cleanup(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  // Descriptors that are not objects, or have no private data, hold nothing that this function
  // manages.
  if (abx->format != obx_object || cd == nullptr)
    return TRUE;
  // Both keep flags are lowered first, or _obx_coff_free_symbols would spare the string table that
  // coff_get_normalized_symtab marked as kept. Long symbol names point into that table and must
  // not be used afterwards.
  cd->keep_syms = FALSE;
  cd->keep_strings = FALSE;
  _obx_coff_free_symbols(abx);
  for (asection *section = abx->sections; section != nullptr; section = section->next) {
    coff_section_tdata *data = coff_section_data(section);
    if (data != nullptr && data->relocs != nullptr) {
      // The cached relocations are a heap block of their own, unlike the section data around them.
      // Clearing the pointer makes a second cleanup harmless for them.
      std::free(data->relocs);
      data->relocs = nullptr;
    }
  }
  _obx_stab_cleanup(cd->line_info);
  cd->line_info = nullptr;
  _obx_dwarf2_cleanup_stash(&cd->dwarf2_find_line_info);
  return TRUE;
}

}  // namespace obxlib
