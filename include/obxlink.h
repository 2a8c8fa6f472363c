// The records every link operation shares: the link symbol table and its
// entries, the caller's link configuration and callbacks, and the pieces of
// an output section's contents.
#ifndef OBXLINK_H
#define OBXLINK_H

#include "obx.h"

namespace obxlib {

// The state of a link symbol; the link action table is indexed by it.
enum obx_link_hash_type {
  // Inserting or reordering names shifts that table's index: common is 5 now, and a new name ahead
  // of it would make it 6 and select the wrong action.
  obx_link_hash_new = 0,
  obx_link_hash_undefined,
  obx_link_hash_undefweak,
  obx_link_hash_defined,
  obx_link_hash_defweak,
  obx_link_hash_common,
  obx_link_hash_indirect,
  obx_link_hash_warning,
};

enum obx_link_hash_table_type { obx_link_generic_hash_table = 0, obx_link_elf_hash_table = 1 };

// Kept outside the entry and reached by pointer, so that the details of a common symbol do not
// enlarge the union for all other symbols.
struct obx_link_hash_common_entry {
  // A power of two, not a byte count: 3 means 8-byte alignment.
  unsigned int alignment_power;
  asection *section;
};

// With root as the first member, a pointer to the hash table's basic entry can be converted to the
// link entry that contains it. The type field says which union variant holds valid data, so both
// have to be updated together.
struct obx_link_hash_entry {
  obx_hash_entry root;
  obx_link_hash_type type;
  // Every variant begins with next: the undefined list's link, which also
  // marks the entry as referenced.
  union {
    // As next lies at the same offset in each variant, a symbol that turns from undefined to
    // defined can stay on the undefined list. Clearing the whole union during such a change would
    // cut the list at this entry.
    struct {
      obx_link_hash_entry *next;
      obx *aobx;
      obx *weak;
    } undef;
    struct {
      obx_link_hash_entry *next;
      asection *section;
      // Relative to section, so a final address also needs the place the section was given in the
      // output.
      obx_vma value;
    } def;
    struct {
      obx_link_hash_entry *next;
      // The entry this one stands for. It may itself be indirect or a warning, so a reader follows
      // link until the type is neither.
      obx_link_hash_entry *link;
      const char *warning;
    } i;
    struct {
      obx_link_hash_entry *next;
      obx_link_hash_common_entry *p;
      obx_size_type size;
    } c;
  } u;
};

struct obx_link_hash_table {
  obx_hash_table table;
  // Head of the list threaded through u.undef.next. A null next does not prove that an entry is
  // unlisted, since the last entry has one too; compare with undefs_tail as well. Listed entries
  // may have been defined since, so check type while walking.
  obx_link_hash_entry *undefs;
  obx_link_hash_entry *undefs_tail;
  // Tells which kind of table this is; test it before converting the pointer to a format's larger
  // table type.
  obx_link_hash_table_type type;
};

// Zero means that no choice has been made, which differs from a deliberate RM_IGNORE.
enum report_method { RM_NOT_YET_SET = 0, RM_IGNORE, RM_GENERATE_WARNING, RM_GENERATE_ERROR };

enum obx_link_strip { strip_none = 0, strip_debugger, strip_some, strip_all };

// Zero is discard_sec_merge, not discard_none, so a zero-filled obx_link_info does not ask for
// every local symbol to be kept.
enum obx_link_discard { discard_sec_merge = 0, discard_none, discard_l, discard_all };

enum obx_link_common_skip_ar_aymbols {
  obx_link_common_skip_none = 0,
  obx_link_common_skip_text,
  obx_link_common_skip_data,
  obx_link_common_skip_all,
};

struct obx_sym_chain {
  obx_sym_chain *next;
  const char *name;
};

struct obx_elf_dynamic_list;
struct obx_link_callbacks;

// The link configuration and state, one per link, owned by the caller.
struct obx_link_info {
  // Each flag has one bit, so an assignment keeps only the lowest bit of the value: storing 2
  // leaves 0. Reduce a masked test to 0 or 1 first.
  unsigned int relocatable : 1;
  unsigned int emitrelocations : 1;
  unsigned int task_link : 1;
  unsigned int shared : 1;
  unsigned int symbolic : 1;
  unsigned int export_dynamic : 1;
  unsigned int static_link : 1;
  unsigned int traditional_format : 1;
  unsigned int optimize : 1;
  unsigned int allow_multiple_definition : 1;
  unsigned int allow_undefined_version : 1;
  unsigned int create_default_symver : 1;
  unsigned int default_imported_symver : 1;
  unsigned int keep_memory : 1;
  unsigned int notice_all : 1;
  unsigned int nocopyreloc : 1;
  unsigned int new_dtags : 1;
  unsigned int combreloc : 1;
  unsigned int eh_frame_hdr : 1;
  unsigned int strip_discarded : 1;
  unsigned int pie : 1;
  unsigned int executable : 1;
  unsigned int execstack : 1;
  unsigned int noexecstack : 1;
  unsigned int relro : 1;
  unsigned int warn_shared_textrel : 1;
  unsigned int gc_sections : 1;
  unsigned int print_gc_sections : 1;
  unsigned int emit_hash : 1;
  unsigned int emit_zyx_hash : 1;
  unsigned int reduce_memory_overheads : 1;
  unsigned int dynamic_data : 1;
  unsigned int dynamic : 1;

  const char *emit_note_zyx_build_id;
  report_method unresolved_syms_in_objects;
  report_method unresolved_syms_in_shared_libs;
  obx_link_strip strip;
  obx_link_discard discard;
  obx_link_common_skip_ar_aymbols common_skip_ar_aymbols;
  char wrap_char;
  const obx_link_callbacks *callbacks;
  obx_link_hash_table *hash;
  obx_hash_table *keep_hash;
  obx_hash_table *notice_hash;
  obx_hash_table *wrap_hash;
  obx *output_obx;
  obx *input_obxs;
  // Address of the link that the next input is to be stored in: &input_obxs while the list is
  // empty, then the link field of the last input. Copying an info whose list is empty leaves the
  // copy's tail pointing into the old struct.
  obx **input_obxs_tail;
  asection *create_object_symbols_section;
  obx_sym_chain *gc_sym_list;
  void *base_file;
  const char *init_function;
  const char *fini_function;
  int relax_pass;
  int relax_trip;
  int pei386_auto_import;
  int pei386_runtime_pseudo_reloc;
  unsigned int spare_dynamic_tags;
  obx_vma flags;
  obx_vma flags_1;
  obx_vma relro_start;
  obx_vma relro_end;
  obx_elf_dynamic_list *dynamic_list;
};

// The caller's table of reports; a false answer makes the operation that
// called it fail at once.
struct obx_link_callbacks {
  obx_boolean (*add_archive_element)(obx_link_info *, obx *, const char *);
  // Describes both places as an obx, section and value triple, so the report can name each
  // definition.
  obx_boolean (*multiple_definition)(obx_link_info *, const char *, obx *, asection *, obx_vma, obx *,
                                     asection *, obx_vma);
  // Commons have no section to report, so each side is given by its obx, its symbol state and its
  // size.
  obx_boolean (*multiple_common)(obx_link_info *, const char *, obx *, obx_link_hash_type, obx_vma, obx *,
                                 obx_link_hash_type, obx_vma);
  obx_boolean (*add_to_set)(obx_link_info *, obx_link_hash_entry *, obx_reloc_code_real_type, obx *, asection *,
                            obx_vma);
  obx_boolean (*constructor)(obx_link_info *, obx_boolean, const char *, obx *, asection *, obx_vma);
  obx_boolean (*warning)(obx_link_info *, const char *, const char *, obx *, asection *, obx_vma);
  obx_boolean (*undefined_symbol)(obx_link_info *, const char *, obx *, asection *, obx_vma, obx_boolean);
  obx_boolean (*reloc_overflow)(obx_link_info *, obx_link_hash_entry *, const char *, const char *, obx_vma,
                                obx *, asection *, obx_vma);
  obx_boolean (*reloc_dangerous)(obx_link_info *, const char *, obx *, asection *, obx_vma);
  obx_boolean (*unattached_reloc)(obx_link_info *, const char *, obx *, asection *, obx_vma);
  obx_boolean (*notice)(obx_link_info *, const char *, obx *, asection *, obx_vma);
  // This and the next two return nothing, so they cannot stop the operation as the other reports
  // can. The declarations carry no format attribute, so the compiler does not check the arguments
  // against the format.
  void (*einfo)(const char *, ...);
  void (*info)(const char *, ...);
  void (*minfo)(const char *, ...);
  obx_boolean (*override_segment_assignment)(obx_link_info *, obx *, asection *, asection *, obx_boolean);
};

// The type selects the union member in obx_link_order: indirect for a section's contents, data for
// literal bytes, reloc for the last two kinds. Zero matches none of them, so a zero-filled order
// still needs its type set.
enum obx_link_order_type {
  obx_undefined_link_order = 0,
  obx_indirect_link_order,
  obx_data_link_order,
  obx_section_reloc_link_order,
  obx_symbol_reloc_link_order,
};

struct obx_link_order_reloc {
  obx_reloc_code_real_type reloc;
  // The record does not say which member is valid; the type of the enclosing order does: section
  // for obx_section_reloc_link_order, name for obx_symbol_reloc_link_order.
  union {
    asection *section;
    const char *name;
  } u;
  obx_vma addend;
};

// One piece of an output section's contents, in the section's map_head list.
struct obx_link_order {
  obx_link_order *next;
  obx_link_order_type type;
  // Offset of this piece within the output section, where it takes up size bytes.
  obx_vma offset;
  obx_size_type size;
  union {
    struct {
      asection *section;
    } indirect;
    struct {
      // Length of the contents buffer, held apart from the outer size because the two may differ.
      unsigned int size;
      obx_byte *contents;
    } data;
    struct {
      obx_link_order_reloc *p;
    } reloc;
  } u;
};

// The sections a link has kept under one link-once key, newest first.
struct obx_section_already_linked {
  obx_section_already_linked *next;
  asection *sec;
};

struct obx_section_already_linked_hash_entry {
  obx_hash_entry root;
  obx_section_already_linked *entry;
};

// create adds a missing name, and without it a missing name answers null. copy duplicates the
// string, which is needed when the caller's name will not outlive the table. follow goes through
// indirect and warning entries to the symbol behind them.
obx_link_hash_entry *obx_link_hash_lookup(obx_link_hash_table *table, const char *name, obx_boolean create,
                                          obx_boolean copy, obx_boolean follow);
// Applies symbol wrapping before the lookup: with "foo" in wrap_hash, "foo" is looked up as
// "__wrap_foo" and "__real_foo" as "foo". Names that are not wrapped take the plain lookup.
obx_link_hash_entry *obx_wrapped_link_hash_lookup(obx *abx, obx_link_info *info, const char *name,
                                                  obx_boolean create, obx_boolean copy, obx_boolean follow);
// A false answer from function ends the walk early.
void obx_link_hash_traverse(obx_link_hash_table *table, obx_boolean (*function)(obx_link_hash_entry *, void *),
                            void *data);
// Appends at undefs_tail. The entry must not be on the list already, because linking it again
// would corrupt the chain.
void obx_link_add_undef(obx_link_hash_table *table, obx_link_hash_entry *entry);
// Takes out entries whose state no longer belongs on the list, for use after symbols have been
// reset. The tail has to be corrected too, or the next append would hang on an entry outside the
// list.
void obx_link_repair_undef_list(obx_link_hash_table *table);
// Adds the new piece to the section's list; the caller still has to fill in its type, offset, size
// and union member.
obx_link_order *obx_new_link_order(obx *abx, asection *section);

// The process-wide link-once table; a link brackets itself with init and free.
obx_boolean obx_section_already_linked_table_init();
obx_section_already_linked_hash_entry *obx_section_already_linked_table_lookup(const char *name);
// Takes the entry that the lookup answered for the key and puts sec at the front of its list.
obx_boolean obx_section_already_linked_table_insert(obx_section_already_linked_hash_entry *already_linked_list,
                                                    asection *sec);
void obx_section_already_linked_table_traverse(
    obx_boolean (*func)(obx_section_already_linked_hash_entry *, void *), void *info);
// Entries obtained from the lookup must not be used after this. As the table is shared by the
// whole process, two links that overlap in time would see each other's keys.
void obx_section_already_linked_table_free();

// Dispatches through abx, so its format decides which kind of table is built. Release the table
// through an obx of the same format, so that the matching free routine runs.
inline obx_link_hash_table *obx_link_hash_table_create(obx *abx) {
  return OBX_SEND(abx, _obx_link_hash_table_create, (abx));
}
inline void obx_link_hash_table_free(obx *abx, obx_link_hash_table *table) {
  OBX_SEND(abx, _obx_link_hash_table_free, (table));
}
// info->hash must already hold the link's table, because the symbols of abx are entered there.
inline obx_boolean obx_link_add_symbols(obx *abx, obx_link_info *info) {
  return OBX_SEND(abx, _obx_link_add_symbols, (abx, info));
}

}  // namespace obxlib

#endif
