// Internal interface of the object-file library, shared by its formats:
// descriptor construction, the I/O tables, the open-file cache, diagnostics,
// the shared stubs and generic operations of the target vectors.
#ifndef OBX_LIBOBX_H
#define OBX_LIBOBX_H

#include "obx.h"

#include <sys/stat.h>

namespace obxlib {

// ---------------------------------------------------------------- messages

// Message-catalogue lookup; without an installed catalogue the text is its own translation.
const char *dgettext(const char *domain, const char *msgid);
inline const char *_(const char *msgid) { return dgettext("obx", msgid); }

// The version text of the internal notices.
extern const char OBX_VERSION_STRING[];

// ---------------------------------------------------------------- errors and diagnostics

extern obx_error_handler_type _obx_error_handler;
void _obx_default_error_handler(const char *format, ...);
[[noreturn]] void _obx_abort(const char *file, int line, const char *function);
void obx_assert(const char *file, int line);

// ---------------------------------------------------------------- descriptors

extern unsigned int _obx_id_counter;

// count × size in *product, or false with obx_error_no_memory when either
// operand is 0x10000 or more and the product does not fit in 32 bits.
bool _obx_checked_product(obx_size_type count, obx_size_type size, obx_size_type *product);

obx_vma _obx_get_gp_value(obx *abx);
void _obx_set_gp_value(obx *abx, obx_vma value);

obx *_obx_new_obx();
obx *_obx_new_obx_contained_in(obx *archive);
void _obx_delete_obx(obx *abx);

// Runs a text format's probe: mkobject installs fresh format data and scan
// reads the file into it.  A refusal puts the descriptor back as it was,
// its start address and symbol count included, and releases what the probe
// allocated; answers the descriptor's target on acceptance.
const obx_target *_obx_probe_preserving(obx *abx, obx_boolean (*mkobject)(obx *), bool (*scan)(obx *));

obx_boolean _obx_free_cached_info(obx *abx);

// Archive-member data kept in a member descriptor.
struct areltdata {
  char *arch_header;
  obx_size_type parsed_size;
  const char *filename;
  // Offset of the member's header in its archive: its key in the member cache.
  file_ptr key;
};

// ---------------------------------------------------------------- I/O

struct obx_iovec {
  file_ptr (*bread)(obx *abx, void *buffer, file_ptr count);
  file_ptr (*bwrite)(obx *abx, const void *buffer, file_ptr count);
  file_ptr (*btell)(obx *abx);
  int (*bseek)(obx *abx, file_ptr position, int whence);
  obx_boolean (*bclose)(obx *abx);
  int (*bflush)(obx *abx);
  int (*bstat)(obx *abx, struct stat *record);
};

extern const obx_iovec cache_iovec;
extern const obx_iovec opncls_iovec;

// Bytes of an in-memory descriptor; the buffer's capacity is size rounded up to 128.
struct obx_in_memory {
  obx_size_type size;
  obx_byte *buffer;
};

// State of a descriptor whose I/O the caller supplies.
struct opncls {
  void *stream;
  obx_iovec_pread_fn pread;
  obx_iovec_close_fn close;
  obx_iovec_stat_fn stat;
  file_ptr where;
};

// Whether size bytes at offset lie inside the descriptor's file (an
// in-memory descriptor: its buffer); a file of unknown or zero size holds
// any range.  Sets no error.
bool obx_range_within_file(obx *abx, file_ptr offset, std::uint64_t size);

file_ptr real_ftell(std::FILE *file);
int real_fseek(std::FILE *file, file_ptr offset, int whence);
std::FILE *real_fopen(const char *filename, const char *mode);

// ---------------------------------------------------------------- open-file cache

inline constexpr int OBX_CACHE_MAX_OPEN = 10;
inline constexpr int CACHE_NO_OPEN = 1;
inline constexpr int CACHE_NO_SEEK = 2;
inline constexpr int CACHE_NO_SEEK_ERROR = 4;

obx_boolean obx_cache_init(obx *abx);
obx_boolean obx_cache_delete(obx *abx);
std::FILE *obx_open_file(obx *abx);
std::FILE *obx_cache_lookup_worker(obx *abx, int flags);
// Number of host files the cache holds open.
int obx_cache_open_files();

// ---------------------------------------------------------------- sections

// A section-table entry: the hash entry with the section record inside.
struct section_hash_entry {
  obx_hash_entry root;
  asection section;
};
static_assert(offsetof(section_hash_entry, root) == 0);
inline constexpr unsigned int _obx_section_hash_entry_size = sizeof(section_hash_entry);

obx_hash_entry *obx_section_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name);
obx_boolean _obx_generic_new_section_hook(obx *abx, asection *section);
// Whether the section's contents lie inside its file (else obx_error_file_truncated);
// sections not read from the file always do.
bool _obx_section_contents_within_file(obx *abx, const asection *section);
// True when the section has contents and they lie inside the file: what a
// reader of debugging or name data checks before allocating its size.  A
// section without contents reads as zeros of any size its header claims,
// which nothing in the file backs.
bool _obx_section_holds_file_contents(obx *abx, const asection *section);
// Number of the next section to be made (process-wide).
extern int section_id;

// ---------------------------------------------------------------- string tables

struct strtab_hash_entry {
  obx_hash_entry root;
  obx_size_type index;
  strtab_hash_entry *next;
};
static_assert(offsetof(strtab_hash_entry, root) == 0);

obx_hash_entry *strtab_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string);
obx_strtab_hash *_obx_stringtab_init();
obx_strtab_hash *_obx_xcoff_stringtab_init();
obx_size_type _obx_stringtab_add(obx_strtab_hash *table, const char *string, obx_boolean hash, obx_boolean copy);
obx_size_type _obx_stringtab_size(obx_strtab_hash *table);
obx_boolean _obx_stringtab_emit(obx *abx, obx_strtab_hash *table);
void _obx_stringtab_free(obx_strtab_hash *table);

// ---------------------------------------------------------------- architectures

// Lookups over an explicit list of chains (the library passes obx_archures_list).
const obx_arch_info *_obx_lookup_arch_in(const obx_arch_info *const *list, obx_architecture arch,
                                         unsigned long machine);
const obx_arch_info *_obx_scan_arch_in(const obx_arch_info *const *list, const char *string);
const char **_obx_arch_list_in(const obx_arch_info *const *list);

// ---------------------------------------------------------------- numbers

// LEB128 readers: they stop at end, store the bytes consumed in *length and
// set *unterminated when the number runs off the end of the buffer.
obx_vma read_unsigned_leb128(obx *abx, const obx_byte *buffer, const obx_byte *end, unsigned int *length,
                             obx_boolean *unterminated);
obx_signed_vma read_signed_leb128(obx *abx, const obx_byte *buffer, const obx_byte *end, unsigned int *length,
                                  obx_boolean *unterminated);

void warn_deprecated(const char *what, const char *file, int line, const char *function);

// ---------------------------------------------------------------- generic operations

obx_boolean _obx_generic_get_section_contents(obx *abx, asection *section, void *buffer, file_ptr offset,
                                              obx_size_type count);
obx_boolean _obx_generic_get_section_contents_in_window(obx *abx, asection *section, obx_window *window,
                                                        file_ptr offset, obx_size_type count);
obx_boolean _obx_generic_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                              obx_size_type count);
// The bytes a section's contents occupy: rawsize when set, else size.
obx_size_type readable_size(const asection *section);
// A debugging section's contents relocated with the caller's symbols, into
// buffer or (when it is null) a new heap block; null on failure.
obx_byte *_obx_debug_section_contents(obx *abx, asection *section, asymbol **symbols, obx_byte *buffer);

// Stabs line lookup: false only when reading, allocating or relocating
// fails; *found says whether the place was found.  The state is kept in
// *pinfo; _obx_stab_cleanup frees what it holds on the heap.
obx_boolean _obx_stab_section_find_nearest_line(obx *abx, asymbol **symbols, asection *section, obx_vma offset,
                                                obx_boolean *found, const char **filename,
                                                const char **functionname, unsigned int *line, void **pinfo);
void _obx_stab_cleanup(void *info);

obx_boolean _obx_generic_find_line(obx *abx, asymbol **symbols, asymbol *symbol, const char **filename,
                                   unsigned int *line);
obx_boolean _obx_generic_init_private_section_data(obx *ibx, asection *isec, obx *outbx, asection *osec,
                                                   obx_link_info *info);
obx_boolean obx_generic_is_local_label_name(obx *abx, const char *name);
obx_boolean _obx_generic_verify_endian_match(obx *input, obx *output);
asymbol *_obx_generic_make_empty_symbol(obx *abx);
void _obx_generic_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret);
long _obx_generic_read_minisymbols(obx *abx, obx_boolean dynamic, void **minisymsp, unsigned int *sizep);
asymbol *_obx_generic_minisymbol_to_symbol(obx *abx, obx_boolean dynamic, const void *minisym, asymbol *sym);

// ---------------------------------------------------------------- generic linker

obx_link_hash_table *_obx_generic_link_hash_table_create(obx *abx);
void _obx_generic_link_hash_table_free(obx_link_hash_table *table);
obx_boolean _obx_generic_link_add_symbols(obx *abx, obx_link_info *info);
obx_boolean _obx_generic_link_split_section(obx *abx, asection *section);
void _obx_generic_section_already_linked(obx *abx, asection *sec, obx_link_info *info);
obx_boolean _obx_generic_final_link(obx *abx, obx_link_info *info);
obx_byte *obx_generic_get_relocated_section_contents(obx *abx, obx_link_info *info, obx_link_order *link_order,
                                                     obx_byte *data, obx_boolean relocatable, asymbol **symbols);

// ---------------------------------------------------------------- relocation engine

// The engine's own kinds: a plain 32-bit word, and the kind of a relocation
// that was made harmless.
extern const reloc_howto_type obx_howto_32;
extern const reloc_howto_type none_howto;

obx_reloc_status_type _obx_final_link_relocate(const reloc_howto_type *howto, obx *in_obx,
                                               asection *input_section, obx_byte *contents, obx_vma address,
                                               obx_vma value, obx_vma addend);
obx_reloc_status_type _obx_relocate_contents(const reloc_howto_type *howto, obx *in_obx, obx_vma relocation,
                                             obx_byte *location);
void _obx_clear_contents(const reloc_howto_type *howto, obx *in_obx, obx_byte *location);

// ---------------------------------------------------------------- shared stubs
// Templates so that one stub fills a slot of any signature.

template <typename... A>
obx_boolean obx_false(A...) {
  obx_set_error(obx_error_invalid_operation);
  return FALSE;
}
template <typename... A>
obx_boolean obx_true(A...) {
  return TRUE;
}
template <typename R, typename... A>
R obx_nullvoidptr(A...) {
  obx_set_error(obx_error_invalid_operation);
  return nullptr;
}
template <typename R, typename... A>
R obx_0(A...) {
  return 0;
}
template <typename... A>
unsigned int obx_0u(A...) {
  return 0;
}
template <typename... A>
long obx_0l(A...) {
  return 0;
}
template <typename R, typename... A>
R _obx_n1(A...) {
  obx_set_error(obx_error_invalid_operation);
  return -1;
}
template <typename... A>
void obx_void(A...) {}

// ---------------------------------------------------------------- link-time section editors
// Each keeps a record per input section (in the slot the caller names) and
// translates offsets into that section for relocations and symbols.

// Merged constants and strings.  The group list is the link's: a void *
// slot that starts null and is released with _obx_merge_sections_free.
obx_boolean _obx_add_merge_section(obx *abx, void **psinfo, asection *section, void **psecinfo);
obx_boolean _obx_merge_sections(obx *abx, obx_link_info *info, void *xsinfo,
                                void (*remove_hook)(obx *, asection *));
obx_boolean _obx_write_merged_section(obx *output, asection *section, void *secinfo);
obx_vma _obx_merged_section_offset(obx *output, asection **psec, void *secinfo, obx_vma offset);
void _obx_merge_sections_free(void *xsinfo);

// Stabs sections: one link-wide state, zeroed before the first input.
struct stab_info {
  obx_strtab_hash *strings;
  obx_hash_table includes;
  asection *stabstr;
};
obx_boolean _obx_link_section_stabs(obx *abx, stab_info *sinfo, asection *stabsec, asection *stabstrsec,
                                    void **psecinfo, obx_size_type *pstring_offset);
obx_boolean _obx_discard_section_stabs(obx *abx, asection *stabsec, void *psecinfo,
                                       obx_boolean (*reloc_symbol_deleted_p)(obx_vma, void *), void *cookie);
obx_boolean _obx_write_section_stabs(obx *output, stab_info *sinfo, asection *stabsec, void **psecinfo,
                                     obx_byte *contents);
obx_boolean _obx_write_stab_strings(obx *output, stab_info *sinfo);
obx_vma _obx_stab_section_offset(asection *section, void *secinfo, obx_vma offset);
// Frees the merged string table and the include table, for a link that
// stops before its strings are written.
void _obx_stab_info_free(stab_info *sinfo);
long _obx_norelocs_get_reloc_upper_bound(obx *abx, asection *section);
long _obx_norelocs_canonicalize_reloc(obx *abx, asection *section, arelent **relocations, asymbol **symbols);
obx_boolean _obx_nocore_core_file_matches_executable_p(obx *core, obx *exec);
char *_obx_nocore_core_file_failing_command(obx *abx);
int _obx_nocore_core_file_failing_signal(obx *abx);
const obx_target *_obx_dummy_target(obx *abx);

// ---------------------------------------------------------------- ELF layer

// The name of the ELF section group that holds section, or null.
const char *_obx_elf_group_name(const asection *section);

// ---------------------------------------------------------------- target vectors

// Stand-ins in the recognition list until their formats exist.
extern const obx_target obx_elf32_littlearm_vec;
extern const obx_target obx_elf32_bigarm_vec;
extern const obx_target obx_elf32_little_generic_vec;
extern const obx_target obx_elf32_big_generic_vec;
extern const obx_target srec_vec;
extern const obx_target symbolsrec_vec;
extern const obx_target tekhex_vec;
extern const obx_target binary_vec;
extern const obx_target ihex_vec;

const obx_target *find_target(const char *name);
// Recognition over an explicit list of targets (the library passes _obx_target_vector).
obx_boolean _obx_check_format_in(obx *abx, obx_format format, const char ***matching,
                                 const obx_target *const *list);

// The nine byte-order routines of one order.
struct obx_swap_routines {
  obx_get64_fn get64;
  obx_get_signed64_fn get_signed_64;
  obx_put64_fn put64;
  obx_get_fn get32;
  obx_get_signed_fn get_signed_32;
  obx_put_fn put32;
  obx_get_fn get16;
  obx_get_signed_fn get_signed_16;
  obx_put_fn put16;
};

inline constexpr obx_swap_routines obx_big_endian_swaps = {
    obx_getb64, obx_getb_signed_64, obx_putb64, obx_getb32, obx_getb_signed_32,
    obx_putb32, obx_getb16, obx_getb_signed_16, obx_putb16,
};
inline constexpr obx_swap_routines obx_little_endian_swaps = {
    obx_getl64, obx_getl_signed_64, obx_putl64, obx_getl32, obx_getl_signed_32,
    obx_putl32, obx_getl16, obx_getl_signed_16, obx_putl16,
};

// Gives every data and header slot of a vector the routines of order
// (big-endian ones for a format without a byte order) and records the order.
constexpr void obx_target_byte_order(obx_target &t, obx_endian order) {
  const obx_swap_routines &s = order == OBX_ENDIAN_LITTLE ? obx_little_endian_swaps : obx_big_endian_swaps;
  t.byteorder = t.header_byteorder = order;
  t.obx_getx64 = t.obx_h_getx64 = s.get64;
  t.obx_getx_signed_64 = t.obx_h_getx_signed_64 = s.get_signed_64;
  t.obx_putx64 = t.obx_h_putx64 = s.put64;
  t.obx_getx32 = t.obx_h_getx32 = s.get32;
  t.obx_getx_signed_32 = t.obx_h_getx_signed_32 = s.get_signed_32;
  t.obx_putx32 = t.obx_h_putx32 = s.put32;
  t.obx_getx16 = t.obx_h_getx16 = s.get16;
  t.obx_getx_signed_16 = t.obx_h_getx_signed_16 = s.get_signed_16;
  t.obx_putx16 = t.obx_h_putx16 = s.put16;
}
constexpr void obx_target_little_endian(obx_target &t) { obx_target_byte_order(t, OBX_ENDIAN_LITTLE); }
constexpr void obx_target_big_endian(obx_target &t) { obx_target_byte_order(t, OBX_ENDIAN_BIG); }

// ---------------------------------------------------------------- defaults vector

// A vector whose every slot holds the shared stub or generic operation that a
// format without that feature uses; a format copies it and sets its own slots.
constexpr obx_target obx_target_defaults() {
  obx_target t{};
  t.name = "";
  t.flavour = obx_target_unknown_flavour;
  t.ar_pad_char = ' ';
  t.ar_max_namelen = 16;
  obx_target_byte_order(t, OBX_ENDIAN_UNKNOWN);
  for (int f = 0; f < obx_type_end; ++f) {
    t._obx_check_format[f] = _obx_dummy_target;
    t._obx_set_format[f] = obx_false;
    t._obx_write_contents[f] = obx_false;
  }
  t._close_and_cleanup = obx_true;
  t._obx_free_cached_info = obx_true;
  t._new_section_hook = _obx_generic_new_section_hook;
  t._obx_get_section_contents = _obx_generic_get_section_contents;
  t._obx_get_section_contents_in_window = _obx_generic_get_section_contents_in_window;
  t._obx_copy_private_obx_data = obx_true;
  t._obx_merge_private_obx_data = obx_true;
  t._obx_init_private_section_data = _obx_generic_init_private_section_data;
  t._obx_copy_private_section_data = obx_true;
  t._obx_copy_private_symbol_data = obx_true;
  t._obx_copy_private_header_data = obx_true;
  t._obx_set_private_flags = obx_true;
  t._obx_print_private_obx_data = obx_true;
  t._core_file_failing_command = _obx_nocore_core_file_failing_command;
  t._core_file_failing_signal = _obx_nocore_core_file_failing_signal;
  t._core_file_matches_executable_p = _obx_nocore_core_file_matches_executable_p;
  t._obx_slurp_armap = obx_false;
  t._obx_slurp_extended_name_table = obx_false;
  t._obx_construct_extended_name_table = obx_false;
  t._obx_truncate_arname = obx_void;
  t.write_armap = obx_false;
  t._obx_read_ar_hdr_fn = obx_nullvoidptr;
  t.openr_next_archived_file = obx_nullvoidptr;
  t._obx_get_elt_at_index = obx_nullvoidptr;
  t._obx_stat_arch_elt = _obx_n1;
  t._obx_update_armap_timestamp = obx_false;
  t._obx_get_symtab_upper_bound = obx_0;
  t._obx_canonicalize_symtab = obx_0;
  t._obx_make_empty_symbol = _obx_generic_make_empty_symbol;
  t._obx_print_symbol = obx_void;
  t._obx_get_symbol_info = obx_void;
  t._obx_is_local_label_name = obx_generic_is_local_label_name;
  t._obx_is_target_special_symbol = obx_false;
  t._get_lineno = obx_nullvoidptr;
  t._obx_find_nearest_line = obx_false;
  t._obx_find_line = _obx_generic_find_line;
  t._obx_find_inliner_info = obx_false;
  t._obx_make_debug_symbol = obx_nullvoidptr;
  t._read_minisymbols = _obx_n1;
  t._minisymbol_to_symbol = obx_nullvoidptr;
  t._get_reloc_upper_bound = _obx_norelocs_get_reloc_upper_bound;
  t._obx_canonicalize_reloc = _obx_norelocs_canonicalize_reloc;
  t.reloc_type_lookup = obx_nullvoidptr;
  t.reloc_name_lookup = obx_nullvoidptr;
  t._obx_set_arch_mach = obx_default_set_arch_mach;
  t._obx_set_section_contents = obx_false;
  t._obx_sizeof_headers = obx_0;
  t._obx_get_relocated_section_contents = obx_generic_get_relocated_section_contents;
  t._obx_relax_section = obx_generic_relax_section;
  t._obx_link_hash_table_create = obx_nullvoidptr;
  t._obx_link_hash_table_free = obx_void;
  t._obx_link_add_symbols = obx_false;
  t._obx_link_just_syms = obx_void;
  t._obx_final_link = obx_false;
  t._obx_link_split_section = _obx_generic_link_split_section;
  t._obx_gc_sections = obx_false;
  t._obx_merge_sections = obx_false;
  t._obx_is_group_section = obx_generic_is_group_section;
  t._obx_discard_group = obx_generic_discard_group;
  t._section_already_linked = obx_void;
  t._obx_get_dynamic_symtab_upper_bound = _obx_n1;
  t._obx_canonicalize_dynamic_symtab = _obx_n1;
  t._obx_get_synthetic_symtab = _obx_n1;
  t._obx_get_dynamic_reloc_upper_bound = _obx_n1;
  t._obx_canonicalize_dynamic_reloc = _obx_n1;
  return t;
}

// The link slots of a vector whose links go through the generic linker.
constexpr void obx_target_generic_link_table(obx_target &t) {
  t._obx_link_hash_table_create = _obx_generic_link_hash_table_create;
  t._obx_link_hash_table_free = _obx_generic_link_hash_table_free;
  t._obx_final_link = _obx_generic_final_link;
}
// The text formats' link slots: the generic table and symbol input, and
// section collection and merging that leave everything as it is.
constexpr void obx_target_generic_linker(obx_target &t) {
  obx_target_generic_link_table(t);
  t._obx_link_add_symbols = _obx_generic_link_add_symbols;
  t._obx_gc_sections = obx_generic_gc_sections;
  t._obx_merge_sections = obx_generic_merge_sections;
  t._section_already_linked = _obx_generic_section_already_linked;
}

}  // namespace obxlib

#endif
