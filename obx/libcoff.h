// Generic COFF symbol-table routines: the host forms of a COFF file's
// records, the back-end record through which a COFF variant gives its sizes,
// swaps and hooks, the per-descriptor and per-section COFF data, and the
// family of operations a COFF target vector installs in its slots.
#ifndef OBX_LIBCOFF_H
#define OBX_LIBCOFF_H

#include "coff.h"

#include <cstdint>

namespace obxlib {

struct dwarf2_debug;

// One line-number entry as the library hands it out: a function's first
// entry has line 0 and names the function's symbol, the others give the
// address (from the section's start) where a line begins.
struct lineno_cache_entry {
  unsigned int line_number;
  union {
    asymbol *sym;
    obx_vma offset;
  } u;
};

// ---------------------------------------------------------------- record constants

// Section numbers of symbols.
inline constexpr int N_UNDEF = 0;
inline constexpr int N_ABS = -1;
inline constexpr int N_DEBUG = -2;

// Storage classes.
inline constexpr unsigned C_NULL = 0;
inline constexpr unsigned C_AUTO = 1;
inline constexpr unsigned C_EXT = 2;
inline constexpr unsigned C_STAT = 3;
inline constexpr unsigned C_LABEL = 6;
inline constexpr unsigned C_STRTAG = 10;
inline constexpr unsigned C_UNTAG = 12;
inline constexpr unsigned C_ENTAG = 15;
inline constexpr unsigned C_BLOCK = 100;
inline constexpr unsigned C_FCN = 101;
inline constexpr unsigned C_FILE = 103;
inline constexpr unsigned C_SECTION = 104;
inline constexpr unsigned C_WEAKEXT = 105;

// Types: the base type in the low 4 bits, the derived type in the next 2.
inline constexpr unsigned T_NULL = 0;
inline constexpr unsigned DT_FCN = 2;
inline constexpr bool ISFCN(unsigned type) { return ((type >> 4) & 3) == DT_FCN; }
inline constexpr bool ISTAG(unsigned sclass) { return sclass == C_STRTAG || sclass == C_UNTAG || sclass == C_ENTAG; }

// Length of a symbol name held in the symbol itself.
inline constexpr unsigned SYMNMLEN = 8;

// File-header flags.
inline constexpr unsigned F_RELFLG = 0x1;
inline constexpr unsigned F_EXEC = 0x2;
inline constexpr unsigned F_LNNO = 0x4;

// ---------------------------------------------------------------- host forms

struct internal_filehdr {
  unsigned short f_magic;
  unsigned int f_nscns;
  std::int32_t f_timdat;
  file_ptr f_symptr;
  std::uint32_t f_nsyms;
  unsigned short f_opthdr;
  unsigned short f_flags;
};

struct internal_aouthdr {
  short magic;
  short vstamp;
  obx_vma tsize;
  obx_vma dsize;
  obx_vma bsize;
  obx_vma entry;
  obx_vma text_start;
  obx_vma data_start;
};

struct internal_scnhdr {
  char s_name[SYMNMLEN];
  obx_vma s_paddr;
  obx_vma s_vaddr;
  obx_size_type s_size;
  file_ptr s_scnptr;
  file_ptr s_relptr;
  file_ptr s_lnnoptr;
  unsigned int s_nreloc;
  unsigned int s_nlnno;
  std::uint32_t s_flags;
};

struct combined_entry_type;

// A symbol-table index read from the file, and the entry it names once the
// table is read (set only when the index names an entry of the table).
struct coff_entry_ref {
  std::int32_t l;
  combined_entry_type *p;
};

struct internal_syment {
  // The name as the file holds it: 8 bytes, or 4 zero bytes and a string
  // table offset; n_ptr is the name once the table is read.
  union {
    char _n_name[SYMNMLEN];
    struct {
      std::uint32_t _n_zeroes;
      std::uint32_t _n_offset;
    } _n_n;
  } _n;
  const char *n_ptr;
  obx_vma n_value;
  // The entry n_value stands for while fix_value is set (chained file symbols).
  combined_entry_type *n_value_ptr;
  short n_scnum;
  unsigned short n_flags;
  unsigned short n_type;
  unsigned char n_sclass;
  unsigned char n_numaux;
};

union internal_auxent {
  struct {
    coff_entry_ref x_tagndx;
    union {
      struct {
        unsigned short x_lnno;
        unsigned short x_size;
      } x_lnsz;
      std::uint32_t x_fsize;
    } x_misc;
    union {
      struct {
        file_ptr x_lnnoptr;
        coff_entry_ref x_endndx;
      } x_fcn;
      struct {
        unsigned short x_dimen[4];
      } x_ary;
    } x_fcnary;
    unsigned short x_tvndx;
  } x_sym;

  // A file name: in the entries themselves or at a string-table offset;
  // name is the whole name once the table is read.
  struct {
    union {
      char x_fname[18];
      struct {
        std::uint32_t x_zeroes;
        std::uint32_t x_offset;
      } x_n;
    };
    const char *name;
  } x_file;

  struct {
    coff_entry_ref x_scnlen;
    unsigned short x_nreloc;
    unsigned short x_nlinno;
    std::uint32_t x_checksum;
    unsigned short x_associated;
    unsigned char x_comdat;
  } x_scn;
};

struct internal_reloc {
  obx_vma r_vaddr;
  std::int32_t r_symndx;
  unsigned short r_type;
  unsigned char r_size;
  unsigned char r_extern;
  unsigned long r_offset;
};

struct internal_lineno {
  union {
    std::int32_t l_symndx;
    obx_vma l_paddr;
  } l_addr;
  unsigned short l_lnno;
};

// One entry of a read symbol table: a symbol or one of its aux entries.
struct combined_entry_type {
  // The symbol's index in the output symbol table.
  std::uint32_t offset;
  unsigned int fix_value : 1;
  unsigned int fix_tag : 1;
  unsigned int fix_end : 1;
  unsigned int fix_scnlen : 1;
  unsigned int fix_line : 1;
  union {
    internal_syment syment;
    internal_auxent auxent;
  } u;
};

// ---------------------------------------------------------------- library records

struct coff_symbol_struct {
  asymbol symbol;
  // The symbol's entries, or null for a symbol made by another format.
  combined_entry_type *native;
  alent *lineno;
  obx_boolean done_lineno;
};
using coff_symbol_type = coff_symbol_struct;

struct coff_tdata {
  coff_symbol_type *symbols;
  unsigned int *conversion_table;
  int conv_table_size;
  file_ptr sym_filepos;
  combined_entry_type *raw_syments;
  unsigned long raw_syment_count;
  long relocbase;
  unsigned int local_n_btmask;
  unsigned int local_n_btshft;
  unsigned int local_n_tmask;
  unsigned int local_n_tshift;
  int local_symesz;
  int local_auxesz;
  int local_linesz;
  void *external_syms;
  obx_boolean keep_syms;
  char *strings;
  // The string table's size, its size word included.
  obx_size_type strings_size;
  obx_boolean keep_strings;
  obx_boolean strings_written;
  int pe;
  void *sym_hashes;
  int *local_toc_sym_map;
  obx_link_info *link_info;
  void *line_info;
  dwarf2_debug *dwarf2_find_line_info;
  long timestamp;
  flagword flags;
};

inline coff_tdata *coff_data(const obx *abx) { return static_cast<coff_tdata *>(abx->tdata.any); }
inline coff_symbol_type *coffsymbol(asymbol *symbol) { return reinterpret_cast<coff_symbol_type *>(symbol); }

// ---------------------------------------------------------------- back-end record

struct obx_coff_backend_data {
  void (*_obx_coff_swap_aux_in)(obx *, const void *ext, int type, int sclass, int indaux, int numaux, void *in);
  void (*_obx_coff_swap_sym_in)(obx *, const void *ext, void *in);
  void (*_obx_coff_swap_lineno_in)(obx *, const void *ext, void *in);
  unsigned int (*_obx_coff_swap_aux_out)(obx *, const void *in, int type, int sclass, int indaux, int numaux,
                                         void *ext);
  unsigned int (*_obx_coff_swap_sym_out)(obx *, const void *in, void *ext);
  unsigned int (*_obx_coff_swap_lineno_out)(obx *, const void *in, void *ext);
  unsigned int (*_obx_coff_swap_reloc_out)(obx *, const void *in, void *ext);
  unsigned int (*_obx_coff_swap_filehdr_out)(obx *, const void *in, void *ext);
  unsigned int (*_obx_coff_swap_aouthdr_out)(obx *, const void *in, void *ext);
  unsigned int (*_obx_coff_swap_scnhdr_out)(obx *, const void *in, void *ext);
  unsigned int _obx_filhsz;
  unsigned int _obx_aoutsz;
  unsigned int _obx_scnhsz;
  unsigned int _obx_symesz;
  unsigned int _obx_auxesz;
  unsigned int _obx_relsz;
  unsigned int _obx_linesz;
  unsigned int _obx_filnmlen;
  obx_boolean _obx_coff_long_filenames;
  obx_boolean _obx_coff_long_section_names;
  unsigned int _obx_coff_default_section_alignment_power;
  obx_boolean _obx_coff_force_symnames_in_strings;
  unsigned int _obx_coff_debug_string_prefix_length;
  void (*_obx_coff_swap_filehdr_in)(obx *, const void *ext, void *in);
  void (*_obx_coff_swap_aouthdr_in)(obx *, const void *ext, void *in);
  void (*_obx_coff_swap_scnhdr_in)(obx *, const void *ext, void *in);
  void (*_obx_coff_swap_reloc_in)(obx *, const void *ext, void *in);
  obx_boolean (*_obx_coff_bad_format_hook)(obx *, const void *filehdr);
  obx_boolean (*_obx_coff_set_arch_mach_hook)(obx *, const void *filehdr);
  void *(*_obx_coff_mkobject_hook)(obx *, const void *filehdr, const void *aouthdr);
  obx_boolean (*_obx_styp_to_sec_flags_hook)(obx *, const void *scnhdr, const char *name, asection *section,
                                             flagword *flags);
  void (*_obx_set_alignment_hook)(obx *, asection *, const void *scnhdr);
  obx_boolean (*_obx_coff_slurp_symbol_table)(obx *);
  obx_boolean (*_obx_coff_symname_in_debug)(obx *, const internal_syment *);
  obx_boolean (*_obx_coff_pointerize_aux_hook)(obx *, combined_entry_type *table_base, combined_entry_type *symbol,
                                               unsigned int indaux, combined_entry_type *aux);
  obx_boolean (*_obx_coff_print_aux)(obx *, std::FILE *, combined_entry_type *table_base,
                                     combined_entry_type *symbol, combined_entry_type *aux, unsigned int indaux);
  void (*_obx_coff_reloc16_extra_cases)(obx *, obx_link_info *, obx_link_order *, arelent *, obx_byte *,
                                        unsigned int *, unsigned int *);
  int (*_obx_coff_reloc16_estimate)(obx *, asection *, arelent *, unsigned int, obx_link_info *);
  int (*_obx_coff_classify_symbol)(obx *, internal_syment *);
  obx_boolean (*_obx_coff_compute_section_file_positions)(obx *);
  obx_boolean (*_obx_coff_start_final_link)(obx *, obx_link_info *);
  obx_boolean (*_obx_coff_relocate_section)(obx *, obx_link_info *, obx *, asection *, obx_byte *,
                                            internal_reloc *, internal_syment *, asection **);
  const reloc_howto_type *(*_obx_coff_rtype_to_howto)(obx *, asection *, internal_reloc *, void *,
                                                      internal_syment *, obx_vma *);
  obx_boolean (*_obx_coff_adjust_symndx)(obx *, obx_link_info *, obx *, asection *, internal_reloc *,
                                         obx_boolean *);
  obx_boolean (*_obx_coff_link_add_one_symbol)(obx_link_info *, obx *, const char *, flagword, asection *,
                                               obx_vma, const char *, obx_boolean, obx_boolean, void **);
  obx_boolean (*_obx_coff_link_output_has_begun)(obx *, void *);
  obx_boolean (*_obx_coff_final_link_postscript)(obx *, void *);
};

inline const obx_coff_backend_data *coff_backend_info(const obx *abx) {
  return static_cast<const obx_coff_backend_data *>(abx->xvec->backend_data);
}

// ---------------------------------------------------------------- the family

obx_boolean obx_family_coff(const obx *abx);
asection *coff_section_from_obx_index(obx *abx, int index);
long coff_get_symtab_upper_bound(obx *abx);
long coff_canonicalize_symtab(obx *abx, asymbol **alocation);
internal_reloc *_obx_coff_read_internal_relocs(obx *abx, asection *section, obx_boolean cache,
                                               obx_byte *external_relocs, obx_boolean require_internal,
                                               internal_reloc *internal_relocs);
coff_symbol_type *coff_symbol_from(obx *ignore_abx, asymbol *symbol);
const char *copy_name(obx *abx, const char *name, std::size_t maxlen);
obx_boolean _obx_coff_get_external_symbols(obx *abx);
const char *_obx_coff_read_string_table(obx *abx);
const char *_obx_coff_internal_syment_name(obx *abx, const internal_syment *sym, char *buf);
const obx_target *coff_object_p(obx *abx);
obx_boolean _obx_coff_free_symbols(obx *abx);
combined_entry_type *coff_get_normalized_symtab(obx *abx);
long coff_get_reloc_upper_bound(obx *abx, asection *section);
asymbol *coff_make_empty_symbol(obx *abx);
asymbol *coff_obx_make_debug_symbol(obx *abx, void *ptr, unsigned long size);
void coff_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret);
obx_boolean obx_coff_get_syment(obx *abx, asymbol *symbol, internal_syment *psyment);
obx_boolean obx_coff_get_auxent(obx *abx, asymbol *symbol, int indx, union internal_auxent *pauxent);
void coff_print_symbol(obx *abx, void *filep, asymbol *symbol, obx_print_symbol_type how);
obx_boolean _obx_coff_is_local_label_name(obx *abx, const char *name);
obx_boolean coff_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);
obx_boolean coff_find_inliner_info(obx *abx, const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);
int coff_sizeof_headers(obx *abx, obx_link_info *info);
obx_boolean obx_coff_set_symbol_class(obx *abx, asymbol *symbol, unsigned int symbol_class);
alent *coff_get_lineno(obx *abx, asymbol *symbol);
// Reads a section's line numbers into its lineno list (closed by an entry
// of line 0 and no symbol) once the descriptor's symbols exist; a function
// entry naming no symbol of the table is passed over.
obx_boolean _obx_coff_read_line_numbers(obx *abx, asection *section);
obx_boolean coff_renumber_symbols(obx *abx, int *first_undef);
void coff_mangle_symbols(obx *abx);
// Writes one symbol's entries from native, names going to the string table
// being built in string_table; *written counts the entries.
obx_boolean coff_write_symbol(obx *abx, asymbol *symbol, combined_entry_type *native, obx_vma *written,
                              void *string_table);
obx_boolean coff_write_symbols(obx *abx);
unsigned int coff_count_linenumbers(obx *abx);
obx_boolean coff_write_linenumbers(obx *abx);
// Releases what the COFF data holds on the heap (raw symbols, strings, the
// line-lookup state); a vector's close slot calls it.
obx_boolean _obx_coff_close_and_cleanup(obx *abx);

}  // namespace obxlib

#endif
