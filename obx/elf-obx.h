// The ELF layer's chief header: the record-size table, the back-end record
// of an ELF variant, the per-descriptor and per-section ELF data, and the
// routines of the ELF layer and the ARM back end that other modules call.
#ifndef OBX_ELF_OBX_H
#define OBX_ELF_OBX_H

#include "archive.h"
#include "libobx.h"

#include <elf/arm.h>
#include <elf/common.h>
#include <elf/external.h>
#include <elf/internal.h>

#include <cstddef>

namespace obxlib {

// Records of later layers; only pointers to them cross this header.
struct obx_link_hash_entry;
struct elf_link_hash_entry;
struct elf_link_hash_table;
struct elf_reloc_cookie;
struct elf_segment_map;
struct elf_strtab_hash;
struct dwarf1_debug;
struct dwarf2_debug;
struct obx_elf_version_tree;

// ---------------------------------------------------------------- canonical ELF symbol

// An ELF descriptor's canonical symbol: the library symbol first, so that a
// pointer to either is a pointer to both.
struct elf_symbol_type {
  asymbol symbol;
  Elf_Internal_Sym internal_elf_sym;
  // A word for back ends; none of this system's uses it.
  union {
    unsigned int hppa_arg_reloc;
    void *mips_extr;
    void *any;
  } tc_data;
  // The version index from the version table; bit 15 marks a hidden version.
  std::uint16_t version;
};

// ---------------------------------------------------------------- record sizes and swaps

// Digest step of a checksum over a file's headers and contents.
using elf_checksum_process = void (*)(const void *data, std::size_t size, void *argument);

struct elf_size_info {
  unsigned char sizeof_ehdr;
  unsigned char sizeof_phdr;
  unsigned char sizeof_shdr;
  unsigned char sizeof_rel;
  unsigned char sizeof_rela;
  unsigned char sizeof_sym;
  unsigned char sizeof_dyn;
  unsigned char sizeof_note;
  unsigned char sizeof_hash_entry;
  unsigned char int_rels_per_ext_rel;
  unsigned char arch_size;
  unsigned char log_file_align;
  unsigned char elfclass;
  unsigned char ev_current;

  int (*write_out_phdrs)(obx *abx, const Elf_Internal_Phdr *phdrs, unsigned int count);
  obx_boolean (*write_shdrs_and_ehdr)(obx *abx);
  obx_boolean (*checksum_contents)(obx *abx, elf_checksum_process process, void *argument);
  void (*write_relocs)(obx *abx, asection *section, void *failed);
  obx_boolean (*swap_symbol_in)(obx *abx, const void *external, const void *external_shndx,
                                Elf_Internal_Sym *sym);
  void (*swap_symbol_out)(obx *abx, const Elf_Internal_Sym *sym, void *external, void *external_shndx);
  obx_boolean (*slurp_reloc_table)(obx *abx, asection *section, asymbol **symbols, obx_boolean dynamic);
  long (*slurp_symbol_table)(obx *abx, asymbol **symbols, obx_boolean dynamic);
  void (*swap_dyn_in)(obx *abx, const void *external, Elf_Internal_Dyn *dyn);
  void (*swap_dyn_out)(obx *abx, const Elf_Internal_Dyn *dyn, void *external);
  void (*swap_reloc_in)(obx *abx, const obx_byte *external, Elf_Internal_Rela *rel);
  void (*swap_reloc_out)(obx *abx, const Elf_Internal_Rela *rel, obx_byte *external);
  void (*swap_reloca_in)(obx *abx, const obx_byte *external, Elf_Internal_Rela *rela);
  void (*swap_reloca_out)(obx *abx, const Elf_Internal_Rela *rela, obx_byte *external);
};

extern const elf_size_info _obx_elf32_size_info;
extern const elf_size_info elf32_arm_size_info;

void elf_swap_ehdr_in(obx *abx, const Elf32_External_Ehdr *src, Elf_Internal_Ehdr *dst);
void elf_swap_ehdr_out(obx *abx, const Elf_Internal_Ehdr *src, Elf32_External_Ehdr *dst);
void elf_swap_shdr_in(obx *abx, const Elf32_External_Shdr *src, Elf_Internal_Shdr *dst);
void elf_swap_shdr_out(obx *abx, const Elf_Internal_Shdr *src, Elf32_External_Shdr *dst);
void obx_elf32_swap_phdr_in(obx *abx, const Elf32_External_Phdr *src, Elf_Internal_Phdr *dst);
void obx_elf32_swap_phdr_out(obx *abx, const Elf_Internal_Phdr *src, Elf32_External_Phdr *dst);
obx_boolean obx_elf32_swap_symbol_in(obx *abx, const void *external, const void *external_shndx,
                                     Elf_Internal_Sym *sym);
void obx_elf32_swap_symbol_out(obx *abx, const Elf_Internal_Sym *sym, void *external, void *external_shndx);
void obx_elf32_swap_reloc_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *rel);
void obx_elf32_swap_reloc_out(obx *abx, const Elf_Internal_Rela *rel, obx_byte *external);
void obx_elf32_swap_reloca_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *rela);
void obx_elf32_swap_reloca_out(obx *abx, const Elf_Internal_Rela *rela, obx_byte *external);
void obx_elf32_swap_dyn_in(obx *abx, const void *external, Elf_Internal_Dyn *dyn);
void obx_elf32_swap_dyn_out(obx *abx, const Elf_Internal_Dyn *dyn, void *external);
int obx_elf32_write_out_phdrs(obx *abx, const Elf_Internal_Phdr *phdrs, unsigned int count);
obx_boolean obx_elf32_write_shdrs_and_ehdr(obx *abx);
obx_boolean obx_elf32_checksum_contents(obx *abx, elf_checksum_process process, void *argument);
// Relocation and symbol table readers and the relocation writer.
void obx_elf32_write_relocs(obx *abx, asection *section, void *failed);
obx_boolean obx_elf32_slurp_reloc_table(obx *abx, asection *section, asymbol **symbols, obx_boolean dynamic);
long obx_elf32_slurp_symbol_table(obx *abx, asymbol **symbols, obx_boolean dynamic);

// The 32-bit record-size table with the given symbol swaps.
constexpr elf_size_info elf32_size_table(decltype(elf_size_info::swap_symbol_in) swap_symbol_in,
                                         decltype(elf_size_info::swap_symbol_out) swap_symbol_out) {
  return {
      sizeof(Elf32_External_Ehdr),
      sizeof(Elf32_External_Phdr),
      sizeof(Elf32_External_Shdr),
      sizeof(Elf32_External_Rel),
      sizeof(Elf32_External_Rela),
      sizeof(Elf32_External_Sym),
      sizeof(Elf32_External_Dyn),
      sizeof(Elf_External_Note),
      4,
      1,
      32,
      2,
      ELFCLASS32,
      EV_CURRENT,
      obx_elf32_write_out_phdrs,
      obx_elf32_write_shdrs_and_ehdr,
      obx_elf32_checksum_contents,
      obx_elf32_write_relocs,
      swap_symbol_in,
      swap_symbol_out,
      obx_elf32_slurp_reloc_table,
      obx_elf32_slurp_symbol_table,
      obx_elf32_swap_dyn_in,
      obx_elf32_swap_dyn_out,
      obx_elf32_swap_reloc_in,
      obx_elf32_swap_reloc_out,
      obx_elf32_swap_reloca_in,
      obx_elf32_swap_reloca_out,
  };
}

// The System V symbol hash and the multiply-by-33 hash of ".zyx.hash".
unsigned long obx_elf_hash(const char *name);
unsigned long obx_elf_zyx_hash(const char *name);

// ---------------------------------------------------------------- special sections

// Default ELF type and flags for section names.  suffix_length 0: the name
// equals prefix; -1: prefix then anything; -2: prefix, then nothing or a
// part beginning "."; n > 0: the name begins with prefix_length bytes of
// prefix and ends with its remaining n bytes.  A table ends with a null prefix.
struct obx_elf_special_section {
  const char *prefix;
  int prefix_length;
  int suffix_length;
  unsigned int type;
  obx_vma attr;
};

const obx_elf_special_section *_obx_elf_get_special_section(const char *name,
                                                            const obx_elf_special_section *table,
                                                            unsigned int rela);
const obx_elf_special_section *_obx_elf_get_sec_type_attr(obx *abx, asection *section);

// ---------------------------------------------------------------- back-end record

enum elf_reloc_type_class {
  reloc_class_normal,
  reloc_class_relative,
  reloc_class_plt,
  reloc_class_copy,
};

// What to do with relocations against a discarded section.
inline constexpr unsigned int COMPLAIN = 1;
inline constexpr unsigned int PRETEND = 2;

using elf_gc_mark_hook_fn = asection *(*)(asection *section, obx_link_info *info, Elf_Internal_Rela *rel,
                                          elf_link_hash_entry *h, Elf_Internal_Sym *sym);
using elf_output_symbol_fn = int (*)(void *argument, const char *name, Elf_Internal_Sym *sym, asection *section,
                                     elf_link_hash_entry *h);
using elf_read_memory_fn = int (*)(obx_vma address, obx_byte *buffer, int length);

struct elf_backend_data {
  obx_architecture arch;
  int elf_machine_code;
  int elf_osabi;
  // The emulation setters change the two page sizes of a constant record.
  mutable obx_vma maxpagesize;
  obx_vma minpagesize;
  mutable obx_vma commonpagesize;
  flagword dynamic_sec_flags;

  void (*elf_info_to_howto)(obx *abx, arelent *cache, Elf_Internal_Rela *rela);
  void (*elf_info_to_howto_rel)(obx *abx, arelent *cache, Elf_Internal_Rela *rel);
  obx_boolean (*elf_backend_sym_is_global)(obx *abx, asymbol *symbol);
  obx_boolean (*elf_backend_object_p)(obx *abx);
  void (*elf_backend_symbol_processing)(obx *abx, asymbol *symbol);
  obx_boolean (*elf_backend_symbol_table_processing)(obx *abx, elf_symbol_type *symbols, unsigned int count);
  int (*elf_backend_get_symbol_type)(Elf_Internal_Sym *sym, int type);
  obx_link_hash_entry *(*elf_backend_archive_symbol_lookup)(obx *abx, obx_link_info *info, const char *name);
  obx_boolean (*elf_backend_name_local_section_symbols)(obx *abx);
  obx_boolean (*elf_backend_section_processing)(obx *abx, Elf_Internal_Shdr *hdr);
  obx_boolean (*elf_backend_section_from_shdr)(obx *abx, Elf_Internal_Shdr *hdr, const char *name, int index);
  obx_boolean (*elf_backend_section_flags)(flagword *flags, const Elf_Internal_Shdr *hdr);
  const obx_elf_special_section *(*get_sec_type_attr)(obx *abx, asection *section);
  obx_boolean (*elf_backend_section_from_phdr)(obx *abx, Elf_Internal_Phdr *phdr, int index, const char *kind);
  obx_boolean (*elf_backend_fake_sections)(obx *abx, Elf_Internal_Shdr *hdr, asection *section);
  obx_boolean (*elf_backend_section_from_obx_section)(obx *abx, asection *section, int *index);
  obx_boolean (*elf_add_symbol_hook)(obx *abx, obx_link_info *info, Elf_Internal_Sym *sym, const char **name,
                                     flagword *flags, asection **section, obx_vma *value);
  int (*elf_backend_link_output_symbol_hook)(obx_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                             asection *section, elf_link_hash_entry *h);
  obx_boolean (*elf_backend_create_dynamic_sections)(obx *abx, obx_link_info *info);
  obx_boolean (*elf_backend_omit_section_dynsym)(obx *abx, obx_link_info *info, asection *section);
  obx_boolean (*relocs_compatible)(const obx_target *input, const obx_target *output);
  obx_boolean (*check_relocs)(obx *abx, obx_link_info *info, asection *section, const Elf_Internal_Rela *relocs);
  obx_boolean (*check_directives)(obx *abx, obx_link_info *info);
  obx_boolean (*as_needed_cleanup)(obx *abx, obx_link_info *info);
  obx_boolean (*elf_backend_adjust_dynamic_symbol)(obx_link_info *info, elf_link_hash_entry *h);
  obx_boolean (*elf_backend_always_size_sections)(obx *output, obx_link_info *info);
  obx_boolean (*elf_backend_size_dynamic_sections)(obx *output, obx_link_info *info);
  void (*elf_backend_init_index_section)(obx *output, obx_link_info *info);
  obx_boolean (*elf_backend_relocate_section)(obx *output, obx_link_info *info, obx *input, asection *section,
                                              obx_byte *contents, Elf_Internal_Rela *relocs,
                                              Elf_Internal_Sym *local_syms, asection **local_sections);
  obx_boolean (*elf_backend_finish_dynamic_symbol)(obx *output, obx_link_info *info, elf_link_hash_entry *h,
                                                   Elf_Internal_Sym *sym);
  obx_boolean (*elf_backend_finish_dynamic_sections)(obx *output, obx_link_info *info);
  void (*elf_backend_begin_write_processing)(obx *abx, obx_link_info *info);
  void (*elf_backend_final_write_processing)(obx *abx, obx_boolean linker);
  int (*elf_backend_additional_program_headers)(obx *abx, obx_link_info *info);
  obx_boolean (*elf_backend_modify_segment_map)(obx *abx, obx_link_info *info);
  obx_boolean (*elf_backend_modify_program_headers)(obx *abx, obx_link_info *info);
  void (*gc_keep)(obx_link_info *info);
  obx_boolean (*gc_mark_dynamic_ref)(elf_link_hash_entry *h, void *info);
  elf_gc_mark_hook_fn gc_mark_hook;
  obx_boolean (*gc_mark_extra_sections)(obx_link_info *info, elf_gc_mark_hook_fn mark_hook);
  obx_boolean (*gc_sweep_hook)(obx *abx, obx_link_info *info, asection *section, const Elf_Internal_Rela *relocs);
  void (*elf_backend_post_process_headers)(obx *abx, obx_link_info *info);
  const char *(*elf_backend_print_symbol_all)(obx *abx, void *stream, asymbol *symbol);
  obx_boolean (*elf_backend_output_arch_local_syms)(obx *output, obx_link_info *info, void *argument,
                                                    elf_output_symbol_fn output_symbol);
  obx_boolean (*elf_backend_output_arch_syms)(obx *output, obx_link_info *info, void *argument,
                                              elf_output_symbol_fn output_symbol);
  void (*elf_backend_copy_indirect_symbol)(obx_link_info *info, elf_link_hash_entry *dir,
                                           elf_link_hash_entry *ind);
  void (*elf_backend_hide_symbol)(obx_link_info *info, elf_link_hash_entry *h, obx_boolean force_local);
  obx_boolean (*elf_backend_fixup_symbol)(obx_link_info *info, elf_link_hash_entry *h);
  void (*elf_backend_merge_symbol_attribute)(elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                                             obx_boolean definition, obx_boolean dynamic);
  obx_boolean (*elf_backend_ignore_undef_symbol)(elf_link_hash_entry *h);
  obx_boolean (*elf_backend_emit_relocs)(obx *output, asection *section, Elf_Internal_Shdr *rel_hdr,
                                         Elf_Internal_Rela *relocs, elf_link_hash_entry **rel_hash);
  unsigned int (*elf_backend_count_relocs)(asection *section, Elf_Internal_Rela *relocs);
  obx_boolean (*elf_backend_grok_prstatus)(obx *abx, Elf_Internal_Note *note);
  obx_boolean (*elf_backend_grok_psinfo)(obx *abx, Elf_Internal_Note *note);
  char *(*elf_backend_write_core_note)(obx *abx, char *buffer, int *size, int type, ...);
  elf_reloc_type_class (*elf_backend_reloc_type_class)(const Elf_Internal_Rela *rela);
  obx_boolean (*elf_backend_discard_info)(obx *abx, elf_reloc_cookie *cookie, obx_link_info *info);
  obx_boolean (*elf_backend_ignore_discarded_relocs)(asection *section);
  unsigned int (*action_discarded)(asection *section);
  unsigned int (*elf_backend_eh_frame_address_size)(obx *abx, asection *section);
  obx_boolean (*elf_backend_can_make_relative_eh_frame)(obx *abx, obx_link_info *info, asection *section);
  obx_boolean (*elf_backend_can_make_lsda_relative_eh_frame)(obx *abx, obx_link_info *info, asection *section);
  obx_byte (*elf_backend_encode_eh_address)(obx *abx, obx_link_info *info, asection *osec, obx_vma offset,
                                            asection *loc_sec, obx_vma loc_offset, obx_vma *encoded);
  obx_boolean (*elf_backend_write_section)(obx *output, obx_link_info *info, asection *section,
                                           obx_byte *contents);
  int (*elf_backend_mips_irix_compat)(obx *abx);
  const reloc_howto_type *(*elf_backend_mips_rtype_to_howto)(unsigned int type, obx_boolean rela);
  const void *elf_backend_ecoff_debug_swap;
  obx *(*elf_backend_obx_from_remote_memory)(obx *templ, obx_vma ehdr_vma, obx_vma *loadbase,
                                             elf_read_memory_fn read_memory);
  obx_vma (*plt_sym_val)(obx_vma index, const asection *plt, const arelent *rel);
  obx_boolean (*common_definition)(Elf_Internal_Sym *sym);
  unsigned int (*common_section_index)(asection *section);
  asection *(*common_section)(asection *section);
  obx_boolean (*merge_symbol)(obx_link_info *info, elf_link_hash_entry **hashes, elf_link_hash_entry *h,
                              Elf_Internal_Sym *sym, asection **section, obx_vma *value, unsigned int *alignment,
                              obx *abx, asection **old_section);
  obx_boolean (*elf_hash_symbol)(elf_link_hash_entry *h);
  obx_boolean (*is_function_type)(unsigned int type);
  obx_error_handler_type link_order_error_handler;

  const char *relplt_name;
  int elf_machine_alt1;
  int elf_machine_alt2;
  const elf_size_info *s;
  const obx_elf_special_section *special_sections;
  obx_vma got_header_size;
  const char *obj_attrs_vendor;
  const char *obj_attrs_section;
  int (*obj_attrs_arg_type)(int tag);
  unsigned int obj_attrs_section_type;

  unsigned int collect : 1;
  unsigned int type_change_ok : 1;
  unsigned int may_use_rel_p : 1;
  unsigned int may_use_rela_p : 1;
  unsigned int default_use_rela_p : 1;
  unsigned int rela_normal : 1;
  unsigned int sign_extend_vma : 1;
  unsigned int want_got_plt : 1;
  unsigned int plt_readonly : 1;
  unsigned int want_plt_sym : 1;
  unsigned int plt_not_loaded : 1;
  unsigned int plt_alignment : 4;
  unsigned int can_gc_sections : 1;
  unsigned int can_refcount : 1;
  unsigned int want_got_sym : 1;
  unsigned int want_dynbss : 1;
  unsigned int want_p_paddr_set_to_zero : 1;
  unsigned int default_execstack : 1;
};

inline const elf_backend_data *get_elf_backend_data(const obx *abx) {
  return static_cast<const elf_backend_data *>(abx->xvec->backend_data);
}

// ---------------------------------------------------------------- per-section data

struct obx_elf_section_data {
  Elf_Internal_Shdr this_hdr;
  Elf_Internal_Shdr rel_hdr;
  Elf_Internal_Shdr *rel_hdr2;
  unsigned int rel_count;
  unsigned int rel_count2;
  int this_idx;
  int rel_idx;
  int rel_idx2;
  int dynindx;
  asection *linked_to;
  elf_link_hash_entry **rel_hashes;
  Elf_Internal_Rela *relocs;
  void *local_dynrel;
  asection *sreloc;
  // A member's group name; for a group section its signature symbol.
  union {
    const char *name;
    asymbol *id;
  } group;
  asection *sec_group;
  asection *next_in_group;
  void *fde_list;
  void *sec_info;
};

inline obx_elf_section_data *elf_section_data(const asection *section) {
  return static_cast<obx_elf_section_data *>(section->used_by_obx);
}
inline unsigned int elf_section_type(const asection *section) { return elf_section_data(section)->this_hdr.sh_type; }
inline obx_vma elf_section_flags(const asection *section) { return elf_section_data(section)->this_hdr.sh_flags; }
inline const char *&elf_group_name(const asection *section) { return elf_section_data(section)->group.name; }
inline asymbol *&elf_group_id(const asection *section) { return elf_section_data(section)->group.id; }
inline asection *&elf_next_in_group(const asection *section) { return elf_section_data(section)->next_in_group; }
inline asection *&elf_sec_group(const asection *section) { return elf_section_data(section)->sec_group; }
inline asection *&elf_linked_to_section(const asection *section) { return elf_section_data(section)->linked_to; }

// ---------------------------------------------------------------- per-descriptor data

enum elf_object_id {
  ALPHA_ELF_TDATA = 1,
  ARM_ELF_TDATA,
  HPPA_ELF_TDATA,
  I386_ELF_TDATA,
  PPC32_ELF_TDATA,
  PPC64_ELF_TDATA,
  S390_ELF_TDATA,
  SH_ELF_TDATA,
  SPARC_ELF_TDATA,
  X86_64_ELF_TDATA,
  GENERIC_ELF_TDATA,
};

// How a shared library was named to the linker.
enum dynamic_lib_link_class {
  DYN_NORMAL = 0,
  DYN_AS_NEEDED = 1,
  DYN_DT_NEEDED = 2,
  DYN_NO_ADD_NEEDED = 4,
  DYN_NO_NEEDED = 8,
};

// One build attribute: type bit 1 the integer holds, bit 2 the string.
struct obj_attribute {
  int type;
  unsigned int i;
  char *s;
};

struct obj_attribute_list {
  obj_attribute_list *next;
  int tag;
  obj_attribute attr;
};

inline constexpr int OBJ_ATTR_PROC = 0;
inline constexpr int OBJ_ATTR_ZYX = 1;
inline constexpr int OBJ_ATTR_FIRST = OBJ_ATTR_PROC;
inline constexpr int OBJ_ATTR_LAST = OBJ_ATTR_ZYX;
inline constexpr int NUM_KNOWN_OBJ_ATTRIBUTES = 32;

struct elf_obj_tdata {
  Elf_Internal_Ehdr elf_header[1];
  Elf_Internal_Shdr **elf_sect_ptr;
  Elf_Internal_Phdr *phdr;
  elf_segment_map *segment_map;
  elf_strtab_hash *strtab_ptr;
  int num_locals;
  int num_globals;
  unsigned int num_elf_sections;
  int num_section_syms;
  asymbol **section_syms;
  Elf_Internal_Shdr symtab_hdr;
  Elf_Internal_Shdr shstrtab_hdr;
  Elf_Internal_Shdr strtab_hdr;
  Elf_Internal_Shdr dynsymtab_hdr;
  Elf_Internal_Shdr dynstrtab_hdr;
  Elf_Internal_Shdr dynversym_hdr;
  Elf_Internal_Shdr dynverref_hdr;
  Elf_Internal_Shdr dynverdef_hdr;
  Elf_Internal_Shdr symtab_shndx_hdr;
  unsigned int symtab_section;
  unsigned int shstrtab_section;
  unsigned int strtab_section;
  unsigned int dynsymtab_section;
  unsigned int symtab_shndx_section;
  unsigned int dynversym_section;
  unsigned int dynverdef_section;
  unsigned int dynverref_section;
  file_ptr next_file_pos;
  obx_vma gp;
  unsigned int gp_size;

  int core_signal;
  int core_pid;
  int core_lwpid;
  char *core_program;
  char *core_command;

  elf_link_hash_entry **sym_hashes;
  // Per local symbol: GOT reference counts, offsets or entries.
  union {
    int *refcounts;
    obx_vma *offsets;
    void *ents;
  } local_got;
  const char *dt_name;
  obx_size_type program_header_size;

  void *line_info;
  void *find_line_info;
  dwarf1_debug *dwarf1_find_line_info;
  dwarf2_debug *dwarf2_find_line_info;

  void *local_stubs;
  void *local_call_stubs;
  asection *eh_frame_hdr;
  Elf_Internal_Shdr **group_sect_ptr;
  int num_group;

  unsigned int cverdefs;
  unsigned int cverrefs;
  unsigned int stack_flags;
  Elf_Internal_Verdef *verdef;
  Elf_Internal_Verneed *verref;

  asymbol *elf_data_symbol;
  asymbol *elf_text_symbol;
  asection *elf_data_section;
  asection *elf_text_section;
  asection *eh_frame_section;
  dynamic_lib_link_class dyn_lib_class;
  unsigned int linker : 1;
  unsigned int bad_symtab : 1;
  unsigned int flags_init : 1;
  void *symbuf;

  obj_attribute known_obj_attributes[2][NUM_KNOWN_OBJ_ATTRIBUTES];
  obj_attribute_list *other_obj_attributes[2];

  obx_boolean (*after_write_object_contents)(obx *abx);
  void *after_write_object_contents_info;
  obx_size_type build_id_size;
  obx_byte *build_id;

  elf_object_id object_id;
};

inline elf_obj_tdata *elf_tdata(const obx *abx) { return abx->tdata.elf_obj_data; }
inline Elf_Internal_Ehdr *elf_elfheader(const obx *abx) { return elf_tdata(abx)->elf_header; }
inline Elf_Internal_Shdr **elf_elfsections(const obx *abx) { return elf_tdata(abx)->elf_sect_ptr; }
inline unsigned int elf_numsections(const obx *abx) { return elf_tdata(abx)->num_elf_sections; }
inline obx_vma &elf_gp(const obx *abx) { return elf_tdata(abx)->gp; }
inline obj_attribute (&elf_known_obj_attributes(const obx *abx))[2][NUM_KNOWN_OBJ_ATTRIBUTES] {
  return elf_tdata(abx)->known_obj_attributes;
}

// ---------------------------------------------------------------- output layout

// One planned program header; the list on elf_obj_tdata::segment_map is in
// the order the headers are written.  sections points at the count slots
// allocated with the record.
struct elf_segment_map {
  elf_segment_map *next;
  std::uint32_t p_type;
  std::uint32_t p_flags;
  obx_vma p_paddr;
  // Subtracted from the first section's address to give p_vaddr.
  obx_vma p_vaddr_offset;
  obx_vma p_align;
  obx_vma p_size;
  unsigned int p_flags_valid : 1;
  unsigned int p_paddr_valid : 1;
  unsigned int p_align_valid : 1;
  unsigned int p_size_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  asection **sections;
};

// A zeroed map with room for count sections, on the descriptor's arena.
elf_segment_map *_obx_elf_new_segment_map(obx *abx, unsigned int count);
elf_segment_map *make_mapping(obx *abx, asection **sections, unsigned int from, unsigned int to,
                              obx_boolean phdr);
elf_segment_map *_obx_elf_make_dynamic_segment(obx *abx, asection *dynsec);
obx_boolean _obx_elf_map_sections_to_segments(obx *abx, obx_link_info *info);
obx_boolean _obx_elf_compute_section_file_positions(obx *abx, obx_link_info *info);
obx_size_type get_program_header_size(obx *abx, obx_link_info *info);
int _obx_elf_sizeof_headers(obx *abx, obx_link_info *info);
Elf_Internal_Phdr *_obx_elf_find_segment_containing_section(obx *abx, asection *section);
file_ptr _obx_elf_assign_file_position_for_section(Elf_Internal_Shdr *hdr, file_ptr offset, obx_boolean align);
void _obx_elf_assign_file_positions_for_relocs(obx *abx);
obx_boolean _obx_elf_copy_private_header_data(obx *input, obx *output);
obx_vma vma_page_aligned_bias(obx_vma vma, file_ptr offset, obx_vma maxpagesize);

// ---------------------------------------------------------------- writer

obx_boolean _obx_elf_write_object_contents(obx *abx);
obx_boolean _obx_elf_write_corefile_contents(obx *abx);
obx_boolean _obx_elf_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                          obx_size_type count);
void elf_fake_sections(obx *abx, asection *section, void *failed);
obx_boolean _obx_elf_init_reloc_shdr(obx *abx, Elf_Internal_Shdr *rel_hdr, asection *section,
                                     obx_boolean use_rela_p);
void obx_elf_set_group_contents(obx *abx, asection *section, void *failed);
int _obx_elf_section_from_obx_section(obx *abx, asection *section);
int _obx_elf_symbol_from_obx_symbol(obx *abx, asymbol **symbol);
obx_strtab_hash *_obx_elf_stringtab_init();
obx_boolean _obx_elf_validate_reloc(obx *abx, arelent *reloc);
// The file's index of an internal section index: the 256 reserved numbers
// the numbering skips are not in the file.
std::uint32_t obx_elf_file_index(std::uint32_t internal_index);

// The per-descriptor data of the ARM vectors.
struct elf_arm_obj_tdata {
  elf_obj_tdata root;
  // GOT/TLS kind of each local symbol.
  char *local_got_tls_type;
  // Silences the enum-size warning of the flags merge.
  int no_enum_size_warning;
};

inline elf_arm_obj_tdata *elf_arm_tdata(const obx *abx) {
  return reinterpret_cast<elf_arm_obj_tdata *>(abx->tdata.any);
}

// ---------------------------------------------------------------- ELF layer

obx_boolean obx_elf_allocate_object(obx *abx, std::size_t object_size, elf_object_id object_id);
obx_boolean obx_elf_make_generic_object(obx *abx);
obx_boolean obx_elf_mkcorefile(obx *abx);
obx_boolean _obx_elf_new_section_hook(obx *abx, asection *section);
// Closing, and printing the generic private data; the ARM operations end
// with, or start with, these.
obx_boolean _obx_elf_close_and_cleanup(obx *abx);
obx_boolean _obx_elf_print_private_obx_data(obx *abx, void *ptr);
// A symbol: its name, its value and flags, or the whole line with section,
// size, version and visibility.
void obx_elf_print_symbol(obx *abx, void *stream, asymbol *symbol, obx_print_symbol_type how);
// Copying private data to a descriptor being written; each does nothing
// unless both descriptors are ELF.
obx_boolean _obx_elf_copy_private_obx_data(obx *ibx, obx *outbx);
obx_boolean _obx_elf_init_private_section_data(obx *ibx, asection *isec, obx *outbx, asection *osec,
                                               obx_link_info *info);
obx_boolean _obx_elf_copy_private_section_data(obx *ibx, asection *isec, obx *outbx, asection *osec);
obx_boolean _obx_elf_copy_private_symbol_data(obx *ibx, asymbol *isym, obx *outbx, asymbol *osym);
// The section index a copied absolute symbol takes when it pointed into one
// of the input's own tables; the writer maps each to the output's table.
inline constexpr unsigned SHN_COPY_SYMTAB = 0xff40;
inline constexpr unsigned SHN_COPY_DYNSYM = 0xff41;
inline constexpr unsigned SHN_COPY_STRTAB = 0xff42;
inline constexpr unsigned SHN_COPY_SHSTRTAB = 0xff43;
inline constexpr unsigned SHN_COPY_SYMTAB_SHNDX = 0xff44;
// Line lookup through the debugging readers, keeping their state in the
// descriptor's ELF data.
obx_boolean _obx_elf_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                       const char **filename, const char **functionname, unsigned int *line);
obx_boolean _obx_elf_find_line(obx *abx, asymbol **symbols, asymbol *symbol, const char **filename,
                               unsigned int *line);
obx_boolean _obx_elf_find_inliner_info(obx *abx, const char **filename, const char **functionname,
                                       unsigned int *line);
obx_boolean _obx_elf_is_local_label_name(obx *abx, const char *name);
alent *_obx_elf_get_lineno(obx *abx, asymbol *symbol);
obx_boolean _obx_elf_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine);
long _obx_elf_get_synthetic_symtab(obx *abx, long symcount, asymbol **symbols, long dynsymcount,
                                   asymbol **dynsymbols, asymbol **result);
// The program headers of an ELF descriptor: the bytes they need, and a copy.
long obx_get_elf_phdr_upper_bound(obx *abx);
int obx_get_elf_phdrs(obx *abx, void *phdrs);
// A descriptor of the file image an executable's loaded segments hold in the
// caller's memory, read through read_memory from its header's address on;
// *loadbase gets the distance of the segments from their link addresses.
obx *obx_elf_obx_from_remote_memory(obx *templ, obx_vma ehdr_vma, obx_vma *loadbase, elf_read_memory_fn read_memory);
obx *_obx_elf32_obx_from_remote_memory(obx *templ, obx_vma ehdr_vma, obx_vma *loadbase,
                                       elf_read_memory_fn read_memory);
// A section is in a group when it stands in a group's member list.
obx_boolean obx_elf_is_group_section(obx *abx, const asection *section);
// The duplicate-section slot of the ELF vectors: keeps the first copy of a
// link-once section or COMDAT group, discards later ones.
void _obx_elf_section_already_linked(obx *abx, asection *sec, obx_link_info *info);

// Recognition of objects and core files.
const obx_target *obx_elf32_object_p(obx *abx);
// The back end's machine or an alternative of its; a generic back end
// takes any machine that no listed ELF vector claims.
bool _obx_elf_machine_accepted(const elf_backend_data *ebd, unsigned int machine);
// A probe of an ELF file whose header was read: the descriptor's state is
// saved, its ELF data made and recognize run; the state comes back unless
// the file is accepted, and a refusal is obx_error_wrong_format.
enum class elf_outcome { accepted, refused, failed };
const obx_target *_obx_elf_probe(obx *abx, const Elf32_External_Ehdr &x_ehdr, obx_boolean (*make_data)(obx *),
                                 elf_outcome (*recognize)(obx *, const Elf32_External_Ehdr &));
const obx_target *obx_elf32_core_file_p(obx *abx);
char *obx_elf32_core_file_failing_command(obx *abx);
int obx_elf32_core_file_failing_signal(obx *abx);
obx_boolean obx_elf32_core_file_matches_executable_p(obx *core_obx, obx *exec_obx);
obx_boolean obx_section_from_phdr(obx *abx, Elf_Internal_Phdr *hdr, int index);
// The name of a program-header type the printers and the map dump know, or
// none for another.
const char *_obx_elf_segment_type_name(std::uint32_t type);
// Core-file notes: the pseudo sections made from them and their facts.
obx_boolean elfcore_grok_core_note(obx *abx, Elf_Internal_Note *note);
char *_obx_elfcore_strndup(obx *abx, const char *start, std::size_t max);
obx_boolean elfcore_maybe_make_sect(obx *abx, const char *name, asection *sect);
obx_boolean _obx_elfcore_make_pseudosection(obx *abx, const char *name, obx_size_type size, file_ptr filepos);
// Appends one note (owner name or none, type, data) to a heap buffer of
// *bufsiz bytes and adds its length; answers the grown buffer, or none when
// it cannot grow (the old buffer stays the caller's).
char *elfcore_write_note(obx *abx, char *buf, std::size_t *bufsiz, const char *name, int type, const void *input,
                         std::size_t size);
char *elfcore_write_prfpreg(obx *abx, char *buf, std::size_t *bufsiz, const void *fpregs, std::size_t size);
char *elfcore_write_prxfpreg(obx *abx, char *buf, std::size_t *bufsiz, const void *xfpregs, std::size_t size);
char *elfcore_write_ppc_vmx(obx *abx, char *buf, std::size_t *bufsiz, const void *vmx, std::size_t size);
obx_boolean elf32_arm_nabi_grok_prstatus(obx *abx, Elf_Internal_Note *note);
obx_boolean elf32_arm_nabi_grok_psinfo(obx *abx, Elf_Internal_Note *note);
// The generic section maker: also the generic back end's hook for other types.
obx_boolean _obx_elf_make_section_from_shdr(obx *abx, Elf_Internal_Shdr *hdr, const char *name, int index);
obx_boolean _obx_elf_make_section_from_phdr(obx *abx, Elf_Internal_Phdr *phdr, int index, const char *kind);
obx_boolean obx_elf_link_add_symbols(obx *abx, obx_link_info *info);
// The ELF link defaults of the back-end hooks on symbols and dynamic sections.
void _obx_elf_link_hash_copy_indirect(obx_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind);
void _obx_elf_link_hash_hide_symbol(obx_link_info *info, elf_link_hash_entry *h, obx_boolean force_local);
obx_boolean _obx_elf_create_dynamic_sections(obx *abx, obx_link_info *info);
obx_boolean _obx_elf_link_omit_section_dynsym(obx *output, obx_link_info *info, asection *section);
obx_boolean _obx_elf_default_relocs_compatible(const obx_target *input, const obx_target *output);
void _obx_elf_init_2_index_sections(obx *output, obx_link_info *info);
// Writes an input section's kept relocations into the output section's
// relocation section of the same entry size; rel_hash is not used.
obx_boolean _obx_elf_link_output_relocs(obx *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                        Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash);
obx_link_hash_table *_obx_elf_link_hash_table_create(obx *abx);
// Frees what an ELF link table holds beside its entries (the dynamic string
// table); the generic table free calls it for an ELF table.
void _obx_elf_link_hash_table_release(obx_link_hash_table *table);
obx_link_hash_entry *_obx_elf_archive_symbol_lookup(obx *abx, obx_link_info *info, const char *name);
obx_boolean _obx_elf_common_definition(Elf_Internal_Sym *sym);
unsigned int _obx_elf_common_section_index(asection *section);
asection *_obx_elf_common_section(asection *section);
obx_boolean _obx_elf_hash_symbol(elf_link_hash_entry *h);
void _obx_elf_link_just_syms(asection *section, obx_link_info *info);
obx_boolean _obx_elf_merge_sections(obx *output, obx_link_info *info);

// Symbol and relocation slots of every ELF vector.
asymbol *_obx_elf_make_empty_symbol(obx *abx);
long _obx_elf_get_symtab_upper_bound(obx *abx);
long _obx_elf_get_dynamic_symtab_upper_bound(obx *abx);
long _obx_elf_canonicalize_symtab(obx *abx, asymbol **allocation);
long _obx_elf_canonicalize_dynamic_symtab(obx *abx, asymbol **allocation);
void _obx_elf_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret);
long _obx_elf_get_reloc_upper_bound(obx *abx, asection *section);
long _obx_elf_canonicalize_reloc(obx *abx, asection *section, arelent **relptr, asymbol **symbols);
long _obx_elf_get_dynamic_reloc_upper_bound(obx *abx);
long _obx_elf_canonicalize_dynamic_reloc(obx *abx, arelent **relptr, asymbol **dynsyms);
// The default class of a dynamic relocation, and the kind hook of back ends
// without relocations.
elf_reloc_type_class _obx_elf_reloc_type_class(const Elf_Internal_Rela *rela);
void _obx_elf_no_info_to_howto(obx *abx, arelent *cache, Elf_Internal_Rela *rela);
// One relocation table of a section into relents.
obx_boolean elf_slurp_reloc_table_from_section(obx *abx, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                               obx_size_type reloc_count, arelent *relents, asymbol **symbols,
                                               obx_boolean dynamic);
// Relocation values of local symbols, through the editors of merged,
// stabs and exception-frame sections.
obx_vma _obx_elf_rela_local_sym(obx *abx, Elf_Internal_Sym *sym, asection **psec, Elf_Internal_Rela *rel);
obx_vma _obx_elf_rel_local_sym(obx *abx, Elf_Internal_Sym *sym, asection **psec, obx_vma addend);
obx_vma _obx_elf_section_offset(obx *abx, obx_link_info *info, asection *sec, obx_vma offset);
// The output offset of an input offset in an edited exception-frame section.
obx_vma _obx_elf_eh_frame_section_offset(obx *output, obx_link_info *info, asection *sec, obx_vma offset);
// The exception-frame and collection defaults of every back-end record.
unsigned int _obx_elf_eh_frame_address_size(obx *abx, asection *sec);
obx_boolean _obx_elf_can_make_relative(obx *input, obx_link_info *info, asection *eh_frame_section);
obx_byte _obx_elf_encode_eh_address(obx *abx, obx_link_info *info, asection *osec, obx_vma offset,
                                    asection *loc_sec, obx_vma loc_offset, obx_vma *encoded);
asection *_obx_elf_gc_mark_hook(asection *sec, obx_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym);
void _obx_elf_gc_keep(obx_link_info *info);
obx_boolean obx_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *info);
obx_boolean obx_elf_gc_sections(obx *output, obx_link_info *info);
// The ARM records' collection hooks: virtual-table relocations keep nothing,
// and exception-index sections stay with the code they describe.
asection *elf32_arm_gc_mark_hook(asection *sec, obx_link_info *info, Elf_Internal_Rela *rel,
                                 elf_link_hash_entry *h, Elf_Internal_Sym *sym);
obx_boolean elf32_arm_gc_mark_extra_sections(obx_link_info *info, elf_gc_mark_hook_fn mark_hook);
// The final link of the ARM vectors, and the policy for relocations against
// discarded copies: pretend in debugging sections, nothing in frame and
// exception tables, else complain and pretend.
obx_boolean obx_elf_final_link(obx *output, obx_link_info *info);
unsigned int _obx_elf_default_action_discarded(asection *sec);

// ---------------------------------------------------------------- ARM back end

// The ARM architecture chain: machine 0 heads it.
extern const obx_arch_info obx_arm_arch;

// ARM machine numbers.
inline constexpr unsigned long obx_mach_arm_unknown = 0;
inline constexpr unsigned long obx_mach_arm_2 = 1;
inline constexpr unsigned long obx_mach_arm_2a = 2;
inline constexpr unsigned long obx_mach_arm_3 = 3;
inline constexpr unsigned long obx_mach_arm_3M = 4;
inline constexpr unsigned long obx_mach_arm_4 = 5;
inline constexpr unsigned long obx_mach_arm_4T = 6;
inline constexpr unsigned long obx_mach_arm_5 = 7;
inline constexpr unsigned long obx_mach_arm_5T = 8;
inline constexpr unsigned long obx_mach_arm_5TE = 9;
inline constexpr unsigned long obx_mach_arm_XScale = 10;
inline constexpr unsigned long obx_mach_arm_ep9312 = 11;
inline constexpr unsigned long obx_mach_arm_iWMMXt = 12;
inline constexpr unsigned long obx_mach_arm_iWMMXt2 = 13;

obx_boolean obx_arm_merge_machines(obx *input, obx *output);
// One valid note of expected_name in buffer; *description_return is its descriptor.
obx_boolean arm_check_note(obx *abx, const obx_byte *buffer, obx_size_type buffer_size, const char *expected_name,
                           const char **description_return);
unsigned int obx_arm_get_mach_from_notes(obx *abx, const char *note_section);
obx_boolean obx_arm_update_notes(obx *abx, const char *note_section);
// Kinds of special ARM symbol names.
inline constexpr int OBX_ARM_SPECIAL_SYM_TYPE_MAP = 1;
inline constexpr int OBX_ARM_SPECIAL_SYM_TYPE_TAG = 2;
inline constexpr int OBX_ARM_SPECIAL_SYM_TYPE_OTHER = 4;
inline constexpr int OBX_ARM_SPECIAL_SYM_TYPE_ANY = 7;
obx_boolean obx_is_arm_special_symbol_name(const char *name, int kinds);

obx_boolean elf32_arm_mkobject(obx *abx);
void elf32_arm_final_write_processing(obx *abx, obx_boolean linker);
obx_boolean elf32_arm_section_from_shdr(obx *abx, Elf_Internal_Shdr *hdr, const char *name, int index);
// Thumb functions: STT_FUNC with bit 0 of the value set in the file,
// STT_ARM_TFUNC with an even value inside the library.
obx_boolean elf32_arm_swap_symbol_in(obx *abx, const void *external, const void *external_shndx,
                                     Elf_Internal_Sym *sym);
void elf32_arm_swap_symbol_out(obx *abx, const Elf_Internal_Sym *sym, void *external, void *external_shndx);
void elf32_arm_symbol_processing(obx *abx, asymbol *symbol);
int elf32_arm_get_symbol_type(Elf_Internal_Sym *sym, int type);
obx_boolean elf32_arm_is_function_type(unsigned int type);
int elf32_arm_additional_program_headers(obx *abx, obx_link_info *info);
// Exception-index sections get their ARM type and the link-order flag; a
// loadable .ARM.exidx gets its own program header.
obx_boolean elf32_arm_fake_sections(obx *abx, Elf_Internal_Shdr *hdr, asection *section);
obx_boolean elf32_arm_modify_segment_map(obx *abx, obx_link_info *info);

// ---------------------------------------------------------------- generic back end

// The special functions of the ELF relocation kinds: in a relocatable link
// a kind that keeps its addend in the relocation only moves the place;
// the virtual-table kinds need no work at all.
obx_reloc_status_type obx_elf_generic_reloc(obx *abx, arelent *reloc_entry, asymbol *symbol, void *data,
                                            asection *input_section, obx *out_obx, char **error_message);
obx_reloc_status_type _obx_elf_rel_vtable_reloc_fn(obx *abx, arelent *reloc_entry, asymbol *symbol, void *data,
                                                   asection *input_section, obx *out_obx, char **error_message);
// The kind of every relocation a generic vector reads.
extern const reloc_howto_type elf32_generic_unknown_howto;
void elf_generic_info_to_howto(obx *abx, arelent *cache, Elf_Internal_Rela *rela);
void elf_generic_info_to_howto_rel(obx *abx, arelent *cache, Elf_Internal_Rela *rel);
obx_boolean elf32_generic_link_add_symbols(obx *abx, obx_link_info *info);

// ---------------------------------------------------------------- vectors and back-end records

extern const elf_backend_data elf32_arm_bed;
extern const elf_backend_data elf32_arm_vxworks_bed;
extern const elf_backend_data elf32_arm_symbian_bed;
extern const elf_backend_data elf32_generic_bed;
extern const obx_elf_special_section elf32_arm_symbian_special_sections[];

extern const obx_target obx_elf32_littlearm_vxworks_vec;
extern const obx_target obx_elf32_bigarm_vxworks_vec;
extern const obx_target obx_elf32_littlearm_symbian_vec;
extern const obx_target obx_elf32_bigarm_symbian_vec;

// The settings and ELF-layer hooks that every back-end record of the system
// shares; a record sets its machine, page sizes, size table and own hooks.
constexpr elf_backend_data elf32_backend_defaults() {
  elf_backend_data b{};
  b.dynamic_sec_flags =
      OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY | OBX_SECT_LINKER_MADE;
  b.elf_backend_section_from_shdr = _obx_elf_make_section_from_shdr;
  b.get_sec_type_attr = _obx_elf_get_sec_type_attr;
  b.elf_backend_section_from_phdr = _obx_elf_make_section_from_phdr;
  b.elf_backend_eh_frame_address_size = _obx_elf_eh_frame_address_size;
  b.elf_backend_can_make_relative_eh_frame = _obx_elf_can_make_relative;
  b.elf_backend_can_make_lsda_relative_eh_frame = _obx_elf_can_make_relative;
  b.elf_backend_encode_eh_address = _obx_elf_encode_eh_address;
  b.gc_mark_hook = _obx_elf_gc_mark_hook;
  b.gc_keep = _obx_elf_gc_keep;
  b.gc_mark_dynamic_ref = obx_elf_gc_mark_dynamic_ref_symbol;
  b.action_discarded = _obx_elf_default_action_discarded;
  b.link_order_error_handler = _obx_default_error_handler;
  b.elf_backend_reloc_type_class = _obx_elf_reloc_type_class;
  b.elf_backend_create_dynamic_sections = _obx_elf_create_dynamic_sections;
  b.elf_backend_copy_indirect_symbol = _obx_elf_link_hash_copy_indirect;
  b.elf_backend_hide_symbol = _obx_elf_link_hash_hide_symbol;
  b.elf_backend_archive_symbol_lookup = _obx_elf_archive_symbol_lookup;
  b.elf_backend_omit_section_dynsym = _obx_elf_link_omit_section_dynsym;
  b.relocs_compatible = _obx_elf_default_relocs_compatible;
  b.elf_backend_emit_relocs = _obx_elf_link_output_relocs;
  b.common_definition = _obx_elf_common_definition;
  b.common_section_index = _obx_elf_common_section_index;
  b.common_section = _obx_elf_common_section;
  b.elf_hash_symbol = _obx_elf_hash_symbol;
  b.elf_backend_obx_from_remote_memory = _obx_elf32_obx_from_remote_memory;
  b.plt_alignment = 2;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  b.default_execstack = 1;
  return b;
}

// An ELF vector: the settings and slots every ELF vector shares, with its
// name, byte order, alternative, back end and data constructor; a vector
// then sets the slots in which it differs.
constexpr obx_target elf32_vector(const char *name, obx_endian order, const obx_target *alternative,
                                  const elf_backend_data *backend, obx_boolean (*make_object)(obx *)) {
  obx_target t = obx_target_defaults();
  t.name = name;
  t.flavour = obx_target_elf_flavour;
  obx_target_byte_order(t, order);
  t.object_flags = 0x1ff;
  t.section_flags = 0x3c1a13f;
  t.symbol_leading_char = 0;
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;
  t._obx_check_format[obx_object] = obx_elf32_object_p;
  t._obx_check_format[obx_core] = obx_elf32_core_file_p;
  t._core_file_failing_command = obx_elf32_core_file_failing_command;
  t._core_file_failing_signal = obx_elf32_core_file_failing_signal;
  t._core_file_matches_executable_p = obx_elf32_core_file_matches_executable_p;
  t._obx_set_format[obx_object] = make_object;
  t._obx_set_format[obx_core] = obx_elf_mkcorefile;
  t._new_section_hook = _obx_elf_new_section_hook;
  t._obx_set_section_contents = _obx_elf_set_section_contents;
  t._obx_write_contents[obx_object] = _obx_elf_write_object_contents;
  t._obx_write_contents[obx_core] = _obx_elf_write_corefile_contents;
  t._obx_sizeof_headers = _obx_elf_sizeof_headers;
  t._obx_copy_private_header_data = _obx_elf_copy_private_header_data;
  t._obx_is_group_section = obx_elf_is_group_section;
  t._section_already_linked = _obx_elf_section_already_linked;
  t._obx_copy_private_obx_data = _obx_elf_copy_private_obx_data;
  t._obx_print_symbol = obx_elf_print_symbol;
  t._obx_init_private_section_data = _obx_elf_init_private_section_data;
  t._obx_copy_private_section_data = _obx_elf_copy_private_section_data;
  t._obx_copy_private_symbol_data = _obx_elf_copy_private_symbol_data;
  t._obx_link_just_syms = _obx_elf_link_just_syms;
  t._obx_merge_sections = _obx_elf_merge_sections;
  t._obx_gc_sections = obx_elf_gc_sections;
  t._obx_find_nearest_line = _obx_elf_find_nearest_line;
  t._obx_find_line = _obx_elf_find_line;
  t._obx_find_inliner_info = _obx_elf_find_inliner_info;
  t._obx_is_local_label_name = _obx_elf_is_local_label_name;
  t._get_lineno = _obx_elf_get_lineno;
  t._obx_set_arch_mach = _obx_elf_set_arch_mach;
  t._obx_get_synthetic_symtab = _obx_elf_get_synthetic_symtab;
  t._obx_get_symtab_upper_bound = _obx_elf_get_symtab_upper_bound;
  t._obx_canonicalize_symtab = _obx_elf_canonicalize_symtab;
  t._obx_make_empty_symbol = _obx_elf_make_empty_symbol;
  t._obx_get_symbol_info = _obx_elf_get_symbol_info;
  t._read_minisymbols = _obx_generic_read_minisymbols;
  t._minisymbol_to_symbol = _obx_generic_minisymbol_to_symbol;
  t._get_reloc_upper_bound = _obx_elf_get_reloc_upper_bound;
  t._obx_canonicalize_reloc = _obx_elf_canonicalize_reloc;
  t._obx_get_dynamic_symtab_upper_bound = _obx_elf_get_dynamic_symtab_upper_bound;
  t._obx_canonicalize_dynamic_symtab = _obx_elf_canonicalize_dynamic_symtab;
  t._obx_get_dynamic_reloc_upper_bound = _obx_elf_get_dynamic_reloc_upper_bound;
  t._obx_canonicalize_dynamic_reloc = _obx_elf_canonicalize_dynamic_reloc;
  obx_target_archive_reading(t);
  obx_target_archive_writing(t);
  // An ARM vector makes its own table, which begins with the generic one;
  // both are freed alike.
  t._obx_link_hash_table_free = _obx_generic_link_hash_table_free;
  t.alternative_target = alternative;
  // The records are constant; nothing writes through this slot.
  t.backend_data = const_cast<elf_backend_data *>(backend);
  return t;
}

}  // namespace obxlib

#endif
