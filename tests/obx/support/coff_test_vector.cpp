// The test-only i386 COFF back end: little-endian swaps of the i386
// records, the section-flag translation of Windows objects, and the reader
// that turns the normalised symbol table into library symbols.
#include "coff_test_vector.h"

#include <climits>
#include <cstring>

namespace coff_test {

using namespace obxlib;

namespace {

const obx_byte *bytes(const void *p) { return static_cast<const obx_byte *>(p); }

// Fields are read byte by byte at fixed offsets, so neither the host's byte order nor the
// alignment of the buffer matters. The other swaps work the same way.
void swap_filehdr_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *f = static_cast<internal_filehdr *>(in);
  f->f_magic = static_cast<unsigned short>(obx_getl16(e));
  f->f_nscns = obx_getl16(e + 2);
  f->f_timdat = obx_getl_signed_32(e + 4);
  f->f_symptr = obx_getl32(e + 8);
  f->f_nsyms = obx_getl32(e + 12);
  f->f_opthdr = static_cast<unsigned short>(obx_getl16(e + 16));
  f->f_flags = static_cast<unsigned short>(obx_getl16(e + 18));
}

void swap_aouthdr_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *a = static_cast<internal_aouthdr *>(in);
  a->magic = static_cast<short>(obx_getl_signed_16(e));
  a->vstamp = static_cast<short>(obx_getl_signed_16(e + 2));
  a->tsize = obx_getl32(e + 4);
  a->dsize = obx_getl32(e + 8);
  a->bsize = obx_getl32(e + 12);
  a->entry = obx_getl32(e + 16);
  a->text_start = obx_getl32(e + 20);
  a->data_start = obx_getl32(e + 24);
}

void swap_scnhdr_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *s = static_cast<internal_scnhdr *>(in);
  // A name of full length has no NUL after it, so s_name cannot be used as a C string as it
  // stands.
  std::memcpy(s->s_name, e, SYMNMLEN);
  s->s_paddr = obx_getl32(e + 8);
  s->s_vaddr = obx_getl32(e + 12);
  s->s_size = obx_getl32(e + 16);
  s->s_scnptr = obx_getl32(e + 20);
  s->s_relptr = obx_getl32(e + 24);
  s->s_lnnoptr = obx_getl32(e + 28);
  s->s_nreloc = obx_getl16(e + 32);
  s->s_nlnno = obx_getl16(e + 34);
  s->s_flags = obx_getl32(e + 36);
}

void swap_sym_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *s = static_cast<internal_syment *>(in);
  // The name bytes, and the same bytes as a string-table reference.
  std::memcpy(s->_n._n_name, e, SYMNMLEN);
  // A zero first word marks a long name, and the second word is then its offset in the string
  // table. swap_sym_out tests the same pair.
  s->_n._n_n._n_zeroes = obx_getl32(e);
  s->_n._n_n._n_offset = obx_getl32(e + 4);
  s->n_ptr = nullptr;
  s->n_value = obx_getl32(e + 8);
  s->n_value_ptr = nullptr;
  // Read as signed because the special section numbers are negative: 0xffff becomes -1, the
  // absolute section.
  s->n_scnum = static_cast<short>(obx_getl_signed_16(e + 12));
  s->n_flags = 0;
  s->n_type = static_cast<unsigned short>(obx_getl16(e + 14));
  s->n_sclass = e[16];
  s->n_numaux = e[17];
}

// An aux entry does not tell its own layout: the class and type of the symbol before it choose
// between a file name, a section record and a symbol record. swap_aux_out must choose by the same
// tests, or a round trip would mix up the fields.
void swap_aux_in(obx *, const void *ext, int type, int sclass, int, int, void *in) {
  const obx_byte *e = bytes(ext);
  auto *a = static_cast<internal_auxent *>(in);
  std::memset(a, 0, sizeof *a);
  const unsigned t = static_cast<unsigned>(type);
  const unsigned c = static_cast<unsigned>(sclass);
  if (c == C_FILE) {
    std::memcpy(a->x_file.x_fname, e, sizeof a->x_file.x_fname);
    // Long file names use the convention of symbol names: a zero word, then the string-table
    // offset.
    if (obx_getl32(e) == 0) {
      a->x_file.x_n.x_zeroes = 0;
      a->x_file.x_n.x_offset = obx_getl32(e + 4);
    }
    return;
  }
  // A static symbol without a type is taken as a section symbol. Its record carries the COMDAT
  // selection that read_comdat looks up later.
  if (c == C_STAT && t == T_NULL) {
    a->x_scn.x_scnlen.l = obx_getl_signed_32(e);
    a->x_scn.x_nreloc = static_cast<unsigned short>(obx_getl16(e + 4));
    a->x_scn.x_nlinno = static_cast<unsigned short>(obx_getl16(e + 6));
    a->x_scn.x_checksum = obx_getl32(e + 8);
    a->x_scn.x_associated = static_cast<unsigned short>(obx_getl16(e + 12));
    a->x_scn.x_comdat = e[14];
    return;
  }
  a->x_sym.x_tagndx.l = obx_getl_signed_32(e);
  // Bytes 4 to 7 are one 32-bit size for a function, but two 16-bit fields, line and size, for
  // other symbols. Type 0x20, a function without a base type, takes the first form.
  if (ISFCN(t)) {
    a->x_sym.x_misc.x_fsize = obx_getl32(e + 4);
  } else {
    a->x_sym.x_misc.x_lnsz.x_lnno = static_cast<unsigned short>(obx_getl16(e + 4));
    a->x_sym.x_misc.x_lnsz.x_size = static_cast<unsigned short>(obx_getl16(e + 6));
  }
  a->x_sym.x_fcnary.x_fcn.x_lnnoptr = obx_getl32(e + 8);
  a->x_sym.x_fcnary.x_fcn.x_endndx.l = obx_getl_signed_32(e + 12);
  a->x_sym.x_tvndx = static_cast<unsigned short>(obx_getl16(e + 16));
}

void swap_lineno_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *l = static_cast<internal_lineno *>(in);
  // In COFF this word is a symbol index when the line number is 0 and an address otherwise; it is
  // read through l_symndx in both cases.
  l->l_addr.l_symndx = obx_getl_signed_32(e);
  l->l_lnno = static_cast<unsigned short>(obx_getl16(e + 4));
}

void swap_reloc_in(obx *, const void *ext, void *in) {
  const obx_byte *e = bytes(ext);
  auto *r = static_cast<internal_reloc *>(in);
  *r = internal_reloc{};
  // The external record holds only these three fields, so the reset above gives the remaining
  // members a defined zero.
  r->r_vaddr = obx_getl32(e);
  r->r_symndx = obx_getl_signed_32(e + 4);
  r->r_type = static_cast<unsigned short>(obx_getl16(e + 8));
}

obx_byte *out_bytes(void *p) { return static_cast<obx_byte *>(p); }

// The output swaps mirror the input ones offset by offset and answer the size of the external
// record they filled.
unsigned int swap_filehdr_out(obx *, const void *in, void *ext) {
  const auto *f = static_cast<const internal_filehdr *>(in);
  obx_byte *e = out_bytes(ext);
  obx_putl16(f->f_magic, e);
  obx_putl16(f->f_nscns, e + 2);
  obx_putl32(static_cast<obx_vma>(f->f_timdat), e + 4);
  obx_putl32(static_cast<obx_vma>(f->f_symptr), e + 8);
  obx_putl32(f->f_nsyms, e + 12);
  obx_putl16(f->f_opthdr, e + 16);
  obx_putl16(f->f_flags, e + 18);
  return FILHSZ;
}

unsigned int swap_scnhdr_out(obx *, const void *in, void *ext) {
  const auto *s = static_cast<const internal_scnhdr *>(in);
  obx_byte *e = out_bytes(ext);
  std::memcpy(e, s->s_name, SYMNMLEN);
  obx_putl32(s->s_paddr, e + 8);
  obx_putl32(s->s_vaddr, e + 12);
  obx_putl32(s->s_size, e + 16);
  obx_putl32(static_cast<obx_vma>(s->s_scnptr), e + 20);
  obx_putl32(static_cast<obx_vma>(s->s_relptr), e + 24);
  obx_putl32(static_cast<obx_vma>(s->s_lnnoptr), e + 28);
  obx_putl16(s->s_nreloc, e + 32);
  obx_putl16(s->s_nlnno, e + 34);
  obx_putl32(s->s_flags, e + 36);
  return SCNHSZ;
}

unsigned int swap_sym_out(obx *, const void *in, void *ext) {
  const auto *s = static_cast<const internal_syment *>(in);
  obx_byte *e = out_bytes(ext);
  // A long name is written as a zero word and its offset. With offset 0 there is no string to
  // refer to, so the name bytes are copied instead, which also covers an empty name.
  if (s->_n._n_n._n_zeroes == 0 && s->_n._n_n._n_offset != 0) {
    obx_putl32(0, e);
    obx_putl32(s->_n._n_n._n_offset, e + 4);
  } else {
    std::memcpy(e, s->_n._n_name, SYMNMLEN);
  }
  obx_putl32(s->n_value, e + 8);
  // The cast to 16 bits first keeps a negative section number from being sign-extended: -1 is
  // passed on as 0xffff.
  obx_putl16(static_cast<obx_vma>(static_cast<std::uint16_t>(s->n_scnum)), e + 12);
  obx_putl16(s->n_type, e + 14);
  e[16] = s->n_sclass;
  e[17] = s->n_numaux;
  return SYMESZ;
}

unsigned int swap_aux_out(obx *, const void *in, int type, int sclass, int, int, void *ext) {
  const auto *a = static_cast<const internal_auxent *>(in);
  obx_byte *e = out_bytes(ext);
  // Clearing the whole entry gives the bytes that the chosen layout does not cover, such as those
  // after the selection byte of a section record, a fixed value.
  std::memset(e, 0, AUXESZ);
  const unsigned t = static_cast<unsigned>(type);
  const unsigned c = static_cast<unsigned>(sclass);
  if (c == C_FILE) {
    if (a->x_file.x_n.x_zeroes == 0 && a->x_file.x_n.x_offset != 0) {
      obx_putl32(a->x_file.x_n.x_offset, e + 4);
    } else {
      std::memcpy(e, a->x_file.x_fname, sizeof a->x_file.x_fname);
    }
    return AUXESZ;
  }
  if (c == C_STAT && t == T_NULL) {
    obx_putl32(static_cast<obx_vma>(a->x_scn.x_scnlen.l), e);
    obx_putl16(a->x_scn.x_nreloc, e + 4);
    obx_putl16(a->x_scn.x_nlinno, e + 6);
    obx_putl32(a->x_scn.x_checksum, e + 8);
    obx_putl16(a->x_scn.x_associated, e + 12);
    e[14] = a->x_scn.x_comdat;
    return AUXESZ;
  }
  obx_putl32(static_cast<obx_vma>(a->x_sym.x_tagndx.l), e);
  if (ISFCN(t)) {
    obx_putl32(a->x_sym.x_misc.x_fsize, e + 4);
  } else {
    obx_putl16(a->x_sym.x_misc.x_lnsz.x_lnno, e + 4);
    obx_putl16(a->x_sym.x_misc.x_lnsz.x_size, e + 6);
  }
  obx_putl32(static_cast<obx_vma>(a->x_sym.x_fcnary.x_fcn.x_lnnoptr), e + 8);
  obx_putl32(static_cast<obx_vma>(a->x_sym.x_fcnary.x_fcn.x_endndx.l), e + 12);
  obx_putl16(a->x_sym.x_tvndx, e + 16);
  return AUXESZ;
}

unsigned int swap_lineno_out(obx *, const void *in, void *ext) {
  const auto *l = static_cast<const internal_lineno *>(in);
  obx_byte *e = out_bytes(ext);
  obx_putl32(static_cast<obx_vma>(l->l_addr.l_symndx), e);
  obx_putl16(l->l_lnno, e + 4);
  return LINESZ;
}

// Despite the name, TRUE means that the header is accepted: the magic number is the i386 one.
obx_boolean bad_format_hook(obx *, const void *filehdr) {
  return static_cast<const internal_filehdr *>(filehdr)->f_magic == I386MAGIC;
}

// Accepts each header without recording an architecture, since bad_format_hook has the check of
// the magic number.
obx_boolean set_arch_mach_hook(obx *, const void *) { return TRUE; }

// Builds the descriptor's COFF data from the file header. The symbol position and count stored
// here are what the symbol readers below depend on, so this must run before read_comdat or
// slurp_symbol_table.
void *mkobject_hook(obx *abx, const void *filehdr, const void *) {
  const auto *f = static_cast<const internal_filehdr *>(filehdr);
  auto *cd = static_cast<coff_tdata *>(obx_zalloc(abx, sizeof(coff_tdata)));
  if (cd == nullptr)
    return nullptr;
  cd->sym_filepos = f->f_symptr;
  cd->raw_syment_count = f->f_nsyms;
  // The header's count is unsigned and may exceed an int, so the table size is capped at INT_MAX.
  cd->conv_table_size = static_cast<int>(f->f_nsyms > INT_MAX ? INT_MAX : f->f_nsyms);
  cd->local_symesz = SYMESZ;
  cd->local_auxesz = AUXESZ;
  cd->local_linesz = LINESZ;
  cd->timestamp = f->f_timdat;
  return cd;
}

// The duplicate policy of a comdat selection.
flagword duplicates_of_selection(unsigned selection) {
  switch (selection) {
  case COMDAT_NODUPLICATES:
    return OBX_SECT_LINK_DUPLICATES_ONE_ONLY;
  case COMDAT_SAME_SIZE:
    return OBX_SECT_LINK_DUPLICATES_SAME_SIZE;
  case COMDAT_EXACT_MATCH:
    return OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS;
  default:
    // Any copy, one tied to another section, the largest: the first one read is kept.
    return OBX_SECT_LINK_DUPLICATES_DISCARD;
  }
}

// A COMDAT section's selection and comdat: its section symbol's aux entry
// holds the selection, and the next symbol defined in the section names the
// comdat (the section symbol itself for a section tied to another).
// Without a readable symbol table the section stays link-once, policy
// "discard", without a comdat.
flagword read_comdat(obx *abx, asection *section) {
  // The section's target_index must already hold its COFF section number, as symbols are matched
  // against it.
  combined_entry_type *table = coff_get_normalized_symtab(abx);
  if (table == nullptr)
    return OBX_SECT_LINK_DUPLICATES_DISCARD;
  const unsigned long count = coff_data(abx)->raw_syment_count;
  combined_entry_type *section_symbol = nullptr;
  // Aux entries share the table with symbols and must be stepped over, or their bytes would be
  // read as a symbol. A symbol at index 4 with one aux entry is followed by the symbol at 6.
  for (unsigned long i = 0; i < count; i += 1 + table[i].u.syment.n_numaux) {
    const internal_syment &sym = table[i].u.syment;
    if (sym.n_scnum != section->target_index)
      continue;
    // Until the section symbol is found, other symbols of the section are passed over. The section
    // symbol itself also ends in the continue, so the code below sees only symbols after it.
    if (section_symbol == nullptr) {
      if (sym.n_sclass == C_STAT && sym.n_type == T_NULL && sym.n_numaux > 0)
        section_symbol = &table[i];
      continue;
    }
    // The aux entry directly after the section symbol exists, because n_numaux was checked above.
    const unsigned selection = section_symbol[1].u.auxent.x_scn.x_comdat;
    const internal_syment &named = selection == COMDAT_ASSOCIATIVE ? section_symbol->u.syment : sym;
    auto *data = coff_section_data(section);
    if (data == nullptr) {
      data = static_cast<coff_section_tdata *>(obx_zalloc(abx, sizeof(coff_section_tdata)));
      auto *comdat = static_cast<coff_comdat_info *>(obx_zalloc(abx, sizeof(coff_comdat_info)));
      // Nothing is attached to the section unless both allocations succeeded, so it never gets
      // data without a comdat here.
      if (data == nullptr || comdat == nullptr)
        return OBX_SECT_LINK_DUPLICATES_DISCARD;
      section->used_by_obx = data;
      data->comdat = comdat;
    }
    data->comdat->name = named.n_ptr;
    // The index counts raw table entries, aux entries included; conversion_table turns such an
    // index into a library symbol number.
    data->comdat->symbol = static_cast<long>(selection == COMDAT_ASSOCIATIVE ? section_symbol - table : i);
    return duplicates_of_selection(selection);
  }
  // Reached when the section has no section symbol, or no other symbol after it.
  return OBX_SECT_LINK_DUPLICATES_DISCARD;
}

// Builds the library flags step by step from the header's bits. A code section without the write
// bit ends as code, allocated, loadable and read-only.
obx_boolean styp_to_sec_flags(obx *abx, const void *scnhdr, const char *name, asection *section,
                              flagword *flags) {
  const std::uint32_t styp = static_cast<const internal_scnhdr *>(scnhdr)->s_flags;
  flagword f = 0;
  if ((styp & STYP_CODE) != 0)
    f |= OBX_SECT_CODE | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
  if ((styp & STYP_DATA) != 0)
    f |= OBX_SECT_DATA | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
  // Uninitialised data takes up memory but has nothing to load, so it is allocated only.
  if ((styp & STYP_BSS) != 0)
    f |= OBX_SECT_ALLOCATE;
  // Debugging sections are dropped from the image, never loaded.
  if ((styp & STYP_DISCARDABLE) != 0 && std::strncmp(name, ".debug", 6) == 0)
    f = (f & ~(OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE)) | OBX_SECT_DEBUGGING;
  // This test comes after the debugging step, which clears the allocate flag, so a debugging
  // section is not marked read-only.
  if ((f & OBX_SECT_ALLOCATE) != 0 && (styp & STYP_WRITE) == 0)
    f |= OBX_SECT_READ_ONLY;
  if ((styp & STYP_LNK_REMOVE) != 0)
    f |= OBX_SECT_EXCLUDE;
  // The link-once flag is joined with the duplicate policy: a no-duplicates selection gives
  // link-once with "one only".
  if ((styp & STYP_LNK_COMDAT) != 0)
    f |= OBX_SECT_LINK_ONCE | read_comdat(abx, section);
  *flags = f;
  return TRUE;
}

void set_alignment_hook(obx *, asection *section, const void *scnhdr) {
  // The field holds the power plus one. A field of 5 gives power 4, an alignment of 16 bytes; 0
  // means that none was stated, and the section keeps the power it has.
  const unsigned field = (static_cast<const internal_scnhdr *>(scnhdr)->s_flags & STYP_ALIGN_MASK) >> 20;
  if (field != 0)
    section->alignment_power = field - 1;
}

// Library flags and section of one symbol entry, by its storage class.
void classify(obx *abx, const internal_syment &src, coff_symbol_type *dst) {
  // The caller must have set the symbol's name, which is compared below, and zeroed its flags,
  // since undefined and common symbols set none or only the weak one.
  asymbol &s = dst->symbol;
  s.section = coff_section_from_obx_index(abx, src.n_scnum);
  s.value = src.n_value;
  // COFF values include the section's address, while library values are relative to the section:
  // 0x1010 in a section at 0x1000 becomes 0x10. Special sections, numbered 0 or below, keep the
  // raw value.
  if (src.n_scnum > 0)
    s.value -= s.section->vma;
  switch (src.n_sclass) {
  case C_EXT:
  case C_WEAKEXT:
    // An undefined external with a nonzero value is a common symbol, and the value is its size.
    // With value 0 it is a plain undefined reference and gets no global flag.
    if (src.n_scnum == N_UNDEF && src.n_value != 0) {
      s.section = obx_com_section;
    } else if (src.n_scnum != N_UNDEF) {
      s.flags = OBX_SYM_GLOBAL;
      if (ISFCN(src.n_type))
        s.flags |= OBX_SYM_FUNCTION;
    }
    if (src.n_sclass == C_WEAKEXT)
      s.flags |= OBX_SYM_WEAK;
    break;
  case C_STAT:
  case C_LABEL:
  case C_FCN:
  case C_BLOCK:
    s.flags = OBX_SYM_LOCAL;
    if (ISFCN(src.n_type))
      s.flags |= OBX_SYM_FUNCTION;
    // A static symbol counts as the section's own only if it has no type, exactly one aux entry, a
    // real section and that section's name. An ordinary static variable fails at least the name
    // test.
    if (src.n_sclass == C_STAT && src.n_type == T_NULL && src.n_numaux == 1 && src.n_scnum > 0 &&
        std::strcmp(s.name, s.section->name) == 0)
      s.flags |= OBX_SYM_SECTION;
    break;
  case C_FILE:
    s.flags = OBX_SYM_FILE | OBX_SYM_DEBUGGING;
    break;
  default:
    s.flags = OBX_SYM_DEBUGGING;
    break;
  }
}

// Turns the normalised table into library symbols once per descriptor; a later call finds
// cd->symbols set and returns at once. The first pass counts symbols without their aux entries,
// the second fills the arrays.
obx_boolean slurp_symbol_table(obx *abx) {
  coff_tdata *cd = coff_data(abx);
  if (cd->symbols != nullptr)
    return TRUE;
  combined_entry_type *native = coff_get_normalized_symtab(abx);
  if (native == nullptr)
    return FALSE;
  const unsigned long raw_count = cd->raw_syment_count;
  unsigned int count = 0;
  for (unsigned long i = 0; i < raw_count; i += 1 + native[i].u.syment.n_numaux)
    ++count;
  // Both arrays get one spare element, so a file without symbols still asks for a nonzero size.
  // The symbols are zeroed because classify relies on empty flags.
  auto *symbols = static_cast<coff_symbol_type *>(obx_zalloc2(abx, count + 1, sizeof(coff_symbol_type)));
  auto *conversion = static_cast<unsigned int *>(obx_alloc2(abx, raw_count + 1, sizeof(unsigned int)));
  if (symbols == nullptr || conversion == nullptr)
    return FALSE;
  // Bytes of 0xff make each element the largest unsigned int, which marks entries that are no
  // symbol. For a symbol with one aux entry followed by a plain symbol, the table ends as 0, mark,
  // 1, mark.
  std::memset(conversion, 0xff, (raw_count + 1) * sizeof(unsigned int));
  unsigned int n = 0;
  for (unsigned long i = 0; i < raw_count; i += 1 + native[i].u.syment.n_numaux) {
    coff_symbol_type *dst = &symbols[n];
    conversion[i] = n++;
    dst->symbol.the_obx = abx;
    dst->symbol.name = native[i].u.syment.n_ptr;
    dst->native = &native[i];
    // Comes last in the loop because classify reads the name set above.
    classify(abx, native[i].u.syment, dst);
  }
  // The tables and the count are stored before the line numbers are read, so that the reader can
  // find the symbols through the descriptor.
  cd->symbols = symbols;
  cd->conversion_table = conversion;
  abx->symcount = count;
  for (asection *section = abx->sections; section != nullptr; section = section->next)
    if (!_obx_coff_read_line_numbers(abx, section))
      return FALSE;
  return TRUE;
}

// An output descriptor's COFF data, empty until its symbols are written.
obx_boolean make_object(obx *abx) {
  abx->tdata.any = obx_zalloc(abx, sizeof(coff_tdata));
  return abx->tdata.any != nullptr;
}

// The record starts out all zero, so hooks not assigned here stay null; there is no swap for
// writing relocations, for one.
constexpr obx_coff_backend_data make_backend() {
  obx_coff_backend_data b{};
  b._obx_coff_swap_aux_in = swap_aux_in;
  b._obx_coff_swap_sym_in = swap_sym_in;
  b._obx_coff_swap_lineno_in = swap_lineno_in;
  b._obx_coff_swap_aux_out = swap_aux_out;
  b._obx_coff_swap_sym_out = swap_sym_out;
  b._obx_coff_swap_lineno_out = swap_lineno_out;
  b._obx_coff_swap_filehdr_out = swap_filehdr_out;
  b._obx_coff_swap_scnhdr_out = swap_scnhdr_out;
  b._obx_filhsz = FILHSZ;
  b._obx_aoutsz = AOUTSZ;
  b._obx_scnhsz = SCNHSZ;
  b._obx_symesz = SYMESZ;
  b._obx_auxesz = AUXESZ;
  b._obx_relsz = RELSZ;
  b._obx_linesz = LINESZ;
  // A file name may fill the whole 18-byte aux entry.
  b._obx_filnmlen = 18;
  b._obx_coff_long_filenames = TRUE;
  b._obx_coff_long_section_names = TRUE;
  // A power of 2, that is 4 bytes.
  b._obx_coff_default_section_alignment_power = 2;
  b._obx_coff_swap_filehdr_in = swap_filehdr_in;
  b._obx_coff_swap_aouthdr_in = swap_aouthdr_in;
  b._obx_coff_swap_scnhdr_in = swap_scnhdr_in;
  b._obx_coff_swap_reloc_in = swap_reloc_in;
  b._obx_coff_bad_format_hook = bad_format_hook;
  b._obx_coff_set_arch_mach_hook = set_arch_mach_hook;
  b._obx_coff_mkobject_hook = mkobject_hook;
  b._obx_styp_to_sec_flags_hook = styp_to_sec_flags;
  b._obx_set_alignment_hook = set_alignment_hook;
  b._obx_coff_slurp_symbol_table = slurp_symbol_table;
  return b;
}

}  // namespace

// Must stay above vector in this file: objects are initialised in the order of their definitions,
// and vector refers to this one.
const obx_coff_backend_data backend = make_backend();

namespace {

// Starts from the library's defaults and replaces the entries that COFF objects need; formats
// other than object keep the default handlers.
obx_target make_vector() {
  obx_target t = obx_target_defaults();
  t.name = "coff-test-i386";
  t.flavour = obx_target_coff_flavour;
  obx_target_little_endian(t);
  t.object_flags = OBX_FILE_HAS_RELOCS | OBX_FILE_EXECUTABLE | OBX_FILE_HAS_SYMBOLS;
  t.section_flags = OBX_SECT_HAS_RELOCS | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY |
                    OBX_SECT_CODE | OBX_SECT_DATA | OBX_SECT_DEBUGGING | OBX_SECT_LINK_ONCE;
  t.symbol_leading_char = '_';
  t._obx_check_format[obx_object] = coff_object_p;
  t._obx_set_format[obx_object] = make_object;
  // A caller writes the headers and contents itself; the family writes the symbols and lines.
  t._obx_write_contents[obx_object] = obx_true;
  t._close_and_cleanup = _obx_coff_close_and_cleanup;
  t._obx_get_symtab_upper_bound = coff_get_symtab_upper_bound;
  t._obx_canonicalize_symtab = coff_canonicalize_symtab;
  t._obx_make_empty_symbol = coff_make_empty_symbol;
  t._obx_print_symbol = coff_print_symbol;
  t._obx_get_symbol_info = coff_get_symbol_info;
  t._obx_is_local_label_name = _obx_coff_is_local_label_name;
  t._get_lineno = coff_get_lineno;
  t._obx_find_nearest_line = coff_find_nearest_line;
  t._obx_find_inliner_info = coff_find_inliner_info;
  t._obx_make_debug_symbol = coff_obx_make_debug_symbol;
  t._get_reloc_upper_bound = coff_get_reloc_upper_bound;
  // Relocations are not turned into library form, although the upper bound comes from the COFF
  // reader.
  t._obx_canonicalize_reloc = _obx_norelocs_canonicalize_reloc;
  t._obx_sizeof_headers = coff_sizeof_headers;
  // The cast only fits the member's type. The record is a const object, so nothing may write
  // through this pointer.
  t.backend_data = const_cast<obx_coff_backend_data *>(&backend);
  return t;
}

}  // namespace

const obx_target vector = make_vector();

// Offers the file to a list holding this vector alone, so no installed target can claim it.
bool recognise(obx *abx) {
  static const obx_target *const list[] = {&vector, nullptr};
  abx->xvec = &vector;
  // Marks the vector as chosen by the caller rather than as a default that the search may replace.
  abx->target_defaulted = FALSE;
  return _obx_check_format_in(abx, obx_object, nullptr, list) != FALSE;
}

// Answers a recognised object that the caller must close, or null with the library's error set.
obx *open(const char *path) {
  obx *abx = obx_openr(path, nullptr);
  if (abx == nullptr)
    return nullptr;
  if (!recognise(abx)) {
    // The error is saved across the close, which could otherwise replace the reason for the failed
    // recognition.
    obx_error_type error = obx_get_error();
    obx_close(abx);
    obx_set_error(error);
    return nullptr;
  }
  return abx;
}

}  // namespace coff_test
