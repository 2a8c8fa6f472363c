// The ELF link symbol table: its table and entry records, their
// constructors, the two operations that change a symbol's nature wholesale,
// and the sections and symbols the linker makes for dynamic linking.
#ifndef OBX_ELFLINK_H
#define OBX_ELFLINK_H

#include "elf-obx.h"
#include "elf-strtab.h"
#include "genlink.h"

#include <hashtab.h>

#include <vector>

namespace obxlib {

// A GOT or PLT reference count while input is read, an offset once sizing
// has replaced the counts (all ones: no entry).
union gotplt_union {
  obx_signed_vma refcount;
  obx_vma offset;
  void *glist;
  void *plist;
};

struct elf_link_virtual_table_entry {
  obx_size_type size;
  obx_boolean *used;
  elf_link_hash_entry *parent;
};

struct elf_link_hash_entry {
  obx_link_hash_entry root;
  // Output symbol index: -1 until written, -2 forces the symbol out.
  std::int32_t indx;
  // Index in .dynsym, -1 when not dynamic.
  std::int32_t dynindx;
  gotplt_union got;
  gotplt_union plt;
  obx_size_type size;
  std::uint8_t type;
  std::uint8_t other;
  unsigned int ref_regular : 1;
  unsigned int def_regular : 1;
  unsigned int ref_dynamic : 1;
  unsigned int def_dynamic : 1;
  unsigned int ref_regular_nonweak : 1;
  unsigned int dynamic_adjusted : 1;
  unsigned int needs_copy : 1;
  unsigned int needs_plt : 1;
  unsigned int non_elf : 1;
  unsigned int hidden : 1;
  unsigned int forced_local : 1;
  unsigned int dynamic : 1;
  unsigned int mark : 1;
  unsigned int non_got_ref : 1;
  unsigned int dynamic_def : 1;
  unsigned int dynamic_weak : 1;
  unsigned int pointer_equality_needed : 1;
  std::uint32_t dynstr_index;
  union {
    // The strong definition a shared library's weak definition aliases.
    elf_link_hash_entry *weakdef;
    std::uint32_t elf_hash_value;
  } u;
  union {
    Elf_Internal_Verdef *verdef;
    obx_elf_version_tree *vertree;
  } verinfo;
  elf_link_virtual_table_entry *vtable;
};
static_assert(offsetof(elf_link_hash_entry, root) == 0);

struct obx_link_needed_list {
  obx_link_needed_list *next;
  obx *by;
  const char *name;
};

struct elf_link_local_dynamic_entry {
  elf_link_local_dynamic_entry *next;
  obx *input_obx;
  std::int32_t input_indx;
  std::int32_t dynindx;
  Elf_Internal_Sym isym;
};

struct elf_link_loaded_list {
  elf_link_loaded_list *next;
  obx *aobx;
};

struct eh_frame_array_ent {
  obx_vma initial_loc;
  obx_vma fde;
};

struct eh_frame_hdr_info {
  kest::htab_t cies;
  asection *hdr_sec;
  unsigned int fde_count;
  unsigned int array_count;
  eh_frame_array_ent *array;
  obx_boolean merge_cies;
  obx_boolean parsed_eh_frames;
  obx_boolean table;
};

struct elf_link_hash_table {
  obx_link_hash_table root;
  obx_boolean dynamic_sections_created;
  obx_boolean is_relocatable_executable;
  obx *dynobj;
  gotplt_union init_got_refcount;
  gotplt_union init_plt_refcount;
  gotplt_union init_got_offset;
  gotplt_union init_plt_offset;
  obx_size_type dynsymcount;
  elf_strtab_hash *dynstr;
  obx_size_type bucketcount;
  obx_link_needed_list *needed;
  asection *text_index_section;
  asection *data_index_section;
  elf_link_hash_entry *hgot;
  elf_link_hash_entry *hplt;
  void *merge_info;
  obxlib::stab_info stab_info;
  eh_frame_hdr_info eh_info;
  elf_link_local_dynamic_entry *dynlocal;
  obx_link_needed_list *runpath;
  asection *tls_sec;
  obx_size_type tls_size;
  elf_link_loaded_list *loaded;
};
static_assert(offsetof(elf_link_hash_table, root) == 0);

inline elf_link_hash_table *elf_hash_table(const obx_link_info *info) {
  return reinterpret_cast<elf_link_hash_table *>(info->hash);
}
inline bool is_elf_hash_table(const obx_link_hash_table *table) { return table->type == obx_link_elf_hash_table; }

inline elf_link_hash_entry *elf_link_hash_lookup(elf_link_hash_table *table, const char *name, obx_boolean create,
                                                 obx_boolean copy, obx_boolean follow) {
  return reinterpret_cast<elf_link_hash_entry *>(obx_link_hash_lookup(&table->root, name, create, copy, follow));
}

// ---------------------------------------------------------------- the table and its entries

obx_hash_entry *_obx_elf_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name);
obx_boolean _obx_elf_link_hash_table_init(elf_link_hash_table *table, obx *abx,
                                          obx_hash_entry *(*newfunc)(obx_hash_entry *, obx_hash_table *,
                                                                     const char *),
                                          unsigned int entsize);

// ---------------------------------------------------------------- linker-made dynamic sections

obx_boolean _obx_elf_link_create_dynamic_sections(obx *abx, obx_link_info *info);
obx_boolean _obx_elf_link_create_dynstrtab(obx *abx, obx_link_info *info);
obx_boolean _obx_elf_create_got_section(obx *abx, obx_link_info *info);
elf_link_hash_entry *_obx_elf_define_linkage_sym(obx *abx, obx_link_info *info, asection *section,
                                                 const char *name);

// ---------------------------------------------------------------- dynamic symbols and relocations

obx_boolean obx_elf_link_record_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h);
void obx_elf_link_mark_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h, Elf_Internal_Sym *sym);
Elf_Internal_Rela *_obx_elf_link_read_relocs(obx *abx, asection *o, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs, obx_boolean keep_memory);
obx_boolean _obx_elf_link_output_relocs(obx *output_obx, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                        Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash);

// ---------------------------------------------------------------- dynamic lists, assignments and numbering

// One pattern of a version script or dynamic list.
struct obx_elf_version_expr {
  obx_elf_version_expr *next;
  const char *pattern;
  // The name the pattern stands for when it has no wildcards, else none.
  const char *symbol;
  // A definition of the versioned name exists.
  unsigned int symver : 1;
  // The pattern served as a symbol's default definition.
  unsigned int script : 1;
  unsigned int mask : 3;
};

struct obx_elf_version_expr_head {
  obx_elf_version_expr *list;
};

// The symbols a dynamic list exports: the caller's patterns and the routine
// that finds the next one after prev (none: from the first) matching a name.
struct obx_elf_dynamic_list {
  obx_elf_version_expr_head head;
  obx_elf_version_expr *(*match)(obx_elf_version_expr_head *head, obx_elf_version_expr *prev, const char *name);
};

// What the table traversals that may fail are given: failed is set on failure.
struct elf_info_failed {
  obx_boolean failed;
  obx_link_info *info;
  obx_elf_version_tree *verdefs;
};

// Walks every entry of an ELF table; a false answer stops the walk.
inline void elf_link_hash_traverse(elf_link_hash_table *table, obx_boolean (*function)(elf_link_hash_entry *, void *),
                                   void *data) {
  struct closure {
    obx_boolean (*function)(elf_link_hash_entry *, void *);
    void *data;
  } step{function, data};
  obx_link_hash_traverse(
      &table->root,
      [](obx_link_hash_entry *h, void *p) -> obx_boolean {
        auto *c = static_cast<closure *>(p);
        return c->function(reinterpret_cast<elf_link_hash_entry *>(h), c->data);
      },
      &step);
}

obx_boolean obx_elf_record_link_assignment(obx *output, obx_link_info *info, const char *name, obx_boolean provide,
                                           obx_boolean hidden);
// 0 on failure, 1 recorded (now or before), 2 the symbol's section is
// discarded or unknown.
int obx_elf_link_record_local_dynamic_symbol(obx_link_info *info, obx *input, long input_indx);
// The dynamic index of an input's local symbol, or -1.
long _obx_elf_link_lookup_local_dynindx(obx_link_info *info, obx *input, long input_indx);
obx_size_type _obx_elf_link_renumber_dynsyms(obx *output, obx_link_info *info, unsigned long *section_sym_count);
obx_boolean elf_link_renumber_hash_table_dynsyms(elf_link_hash_entry *h, void *data);
obx_boolean elf_link_renumber_local_hash_table_dynsyms(elf_link_hash_entry *h, void *data);
void _obx_elf_init_1_index_section(obx *output, obx_link_info *info);
obx_boolean _obx_elf_link_hash_fixup_symbol(obx_link_info *info, elf_link_hash_entry *h);

// ---------------------------------------------------------------- flags, adjustment and predicates

obx_boolean _obx_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif);
// Traversal callback of sizing; data is an elf_info_failed.
obx_boolean _obx_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data);
obx_boolean _obx_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss);
// Traversal callback of the final link; data is the output descriptor.
obx_boolean _obx_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *data);
obx_boolean _obx_elf_dynamic_symbol_p(elf_link_hash_entry *h, obx_link_info *info, obx_boolean ignore_protected);
obx_boolean _obx_elf_symbol_refs_local_p(elf_link_hash_entry *h, obx_link_info *info, obx_boolean local_protected);
asection *_obx_elf_tls_setup(obx *output, obx_link_info *info);

// ---------------------------------------------------------------- dynamic entries

obx_boolean _obx_elf_add_dynamic_entry(obx_link_info *info, obx_vma tag, obx_vma value);
// -1 on failure, 1 when the name already has a DT_NEEDED entry, else 0
// (the entry is added when do_it is set).
int elf_add_dt_needed_tag(obx *abx, obx_link_info *info, const char *name, obx_boolean do_it);

// ---------------------------------------------------------------- output relocations and compatibility

obx_boolean _obx_elf_link_size_reloc_section(obx *output, Elf_Internal_Shdr *rel_hdr, asection *o);
obx_boolean _obx_elf_relocs_compatible(const obx_target *input, const obx_target *output);

// ---------------------------------------------------------------- symbol merging and input

obx_boolean _obx_elf_merge_symbol(obx *abx, obx_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                  asection **psec, obx_vma *pvalue, unsigned int *pold_alignment,
                                  elf_link_hash_entry **sym_hash, obx_boolean *skip, obx_boolean *override,
                                  obx_boolean *type_change_ok, obx_boolean *size_change_ok);
obx_boolean _obx_elf_add_default_symbol(obx *abx, obx_link_info *info, elf_link_hash_entry *h, const char *name,
                                        Elf_Internal_Sym *sym, asection **psec, obx_vma *value,
                                        obx_boolean *dynsym, obx_boolean override);
// ---------------------------------------------------------------- duplicate sections

// Whether two sections define the same symbols (names, binding, type and
// visibility).
obx_boolean obx_elf_match_symbols_in_sections(asection *sec1, asection *sec2, obx_link_info *info);
obx_boolean _obx_elf_match_sections_by_type(obx *abx1, const asection *sec1, obx *abx2, const asection *sec2);
// The kept copy that can stand for a discarded section, stored back as its
// kept section; none when there is no such copy of the same size.
asection *_obx_elf_check_kept_section(asection *sec, obx_link_info *info);

// ---------------------------------------------------------------- shared-library queries

dynamic_lib_link_class obx_elf_get_dyn_lib_class(obx *abx);
void obx_elf_set_dyn_lib_class(obx *abx, dynamic_lib_link_class lib_class);
obx_link_needed_list *obx_elf_get_needed_list(obx *abx, obx_link_info *info);
obx_link_needed_list *obx_elf_get_runpath_list(obx *abx, obx_link_info *info);
obx_boolean obx_elf_get_obx_needed_list(obx *abx, obx_link_needed_list **result);
// The entries of a file's ".dynamic" section up to the end of its contents
// (a trailing partial entry unread), and the string table they refer to;
// no section gives none.  False when the contents cannot be read.
obx_boolean _obx_elf_read_dynamic_entries(obx *abx, std::vector<Elf_Internal_Dyn> *entries, unsigned int *strtab);

// The value the notice callback gets, without a name, around a library
// named as needed: when its symbols are read, and whether it was needed.
enum notice_asneeded_action : obx_vma { notice_as_needed = 0, notice_not_needed = 1, notice_needed = 2 };

// Orders definitions by value, then by section id, both unsigned.
int elf_sort_symbol(const void *arg1, const void *arg2);

}  // namespace obxlib

#endif
