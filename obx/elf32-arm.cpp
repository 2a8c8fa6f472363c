// The ARM ELF back end: its per-descriptor data, record-size table,
// back-end records, the ARM Linux core-file notes and the six ARM target
// vectors (plain, VxWorks, Symbian).
#include "elf-obx.h"
#include "elf-vxworks.h"
#include "elf32-arm-flags.h"
#include "elf32-arm-dynamic.h"
#include "elf32-arm-howto.h"
#include "elf32-arm-link.h"
#include "elf32-arm-secdata.h"
#include "elf32-arm-symbian.h"
#include "elf32-arm-vxworks.h"

#include <cstring>

namespace obxlib {

// ARM Linux process status: signal (16 bits) at 12, process id at 24 and
// the 72 bytes of registers at 72 of a 148-byte descriptor.
obx_boolean elf32_arm_nabi_grok_prstatus(obx *abx, Elf_Internal_Note *note) {
  // The exact size both identifies the layout and keeps the fixed offsets below inside the
  // descriptor: the last one read ends at 72 + 72 = 144.
  if (note->descsz != 148)
    return FALSE;
  elf_tdata(abx)->core_signal = static_cast<int>(obx_get_16(abx, note->descdata + 12));
  elf_tdata(abx)->core_pid = static_cast<int>(obx_get_32(abx, note->descdata + 24));
  // The pseudosection refers to a file position, hence descpos rather than descdata. Its 72 bytes
  // are 18 words of 4 bytes.
  return _obx_elfcore_make_pseudosection(abx, ".reg", 72, static_cast<file_ptr>(note->descpos) + 72);
}

// ARM Linux process information: the program name (16 bytes) at 28 and
// the command line (80 bytes) at 44 of a 124-byte descriptor.
obx_boolean elf32_arm_nabi_grok_psinfo(obx *abx, Elf_Internal_Note *note) {
  // The two text fields fill the descriptor to its end: 28 + 16 = 44 and 44 + 80 = 124.
  if (note->descsz != 124)
    return FALSE;
  elf_obj_tdata *t = elf_tdata(abx);
  // The fields have a fixed width and may lack a terminator, so each copy is bounded by its
  // field's size.
  t->core_program = _obx_elfcore_strndup(abx, note->descdata + 28, 16);
  t->core_command = _obx_elfcore_strndup(abx, note->descdata + 44, 80);
  if (t->core_program == nullptr || t->core_command == nullptr)
    return FALSE;
  // The command line is often kept with one blank after it.
  std::size_t n = std::strlen(t->core_command);
  // The length test keeps an empty command line from indexing before its start. Only one blank
  // goes: "ls -l " becomes "ls -l".
  if (n > 0 && t->core_command[n - 1] == ' ')
    t->core_command[n - 1] = '\0';
  return TRUE;
}

namespace {

// The common base of the three ARM records. plain_backend copies it, and the VxWorks and Symbian
// builders copy that result in turn, so a field set here reaches all of them unless a later
// builder overrides it.
constexpr elf_backend_data arm_backend() {
  elf_backend_data b = elf32_backend_defaults();
  b.arch = obx_arch_arm;
  b.elf_machine_code = EM_ARM;
  // The maximum page size is 32 KiB while the minimum and common ones are 4 KiB; VxWorks lowers
  // the maximum to 4 KiB as well.
  b.maxpagesize = 0x8000;
  b.minpagesize = 0x1000;
  b.commonpagesize = 0x1000;
  b.elf_info_to_howto_rel = elf32_arm_info_to_howto;
  b.elf_backend_object_p = elf32_arm_object_p;
  b.elf_backend_grok_prstatus = elf32_arm_nabi_grok_prstatus;
  b.elf_backend_grok_psinfo = elf32_arm_nabi_grok_psinfo;
  b.elf_backend_symbol_processing = elf32_arm_symbol_processing;
  b.elf_backend_get_symbol_type = elf32_arm_get_symbol_type;
  b.is_function_type = elf32_arm_is_function_type;
  b.elf_backend_additional_program_headers = elf32_arm_additional_program_headers;
  b.elf_backend_modify_segment_map = elf32_arm_modify_segment_map;
  b.elf_backend_fake_sections = elf32_arm_fake_sections;
  b.elf_backend_section_from_shdr = elf32_arm_section_from_shdr;
  b.elf_backend_section_flags = elf32_arm_section_flags;
  b.elf_backend_post_process_headers = elf32_arm_post_process_headers;
  b.obj_attrs_arg_type = elf32_arm_obj_attrs_arg_type;
  b.elf_backend_final_write_processing = elf32_arm_final_write_processing;
  b.elf_backend_init_index_section = _obx_elf_init_2_index_sections;
  b.s = &elf32_arm_size_info;
  // Three 4-byte words are reserved at the start of the GOT before any symbol's slot. Symbian sets
  // this back to 0.
  b.got_header_size = 12;
  b.obj_attrs_vendor = "aeabi";
  b.obj_attrs_section = ".ARM.attributes";
  b.obj_attrs_section_type = SHT_ARM_ATTRIBUTES;
  // REL records are the form used here; the VxWorks builder turns this off and selects RELA.
  b.may_use_rel_p = 1;
  b.want_got_plt = 1;
  b.plt_readonly = 1;
  b.can_gc_sections = 1;
  b.gc_mark_hook = elf32_arm_gc_mark_hook;
  b.gc_mark_extra_sections = elf32_arm_gc_mark_extra_sections;
  b.can_refcount = 1;
  return b;
}

// The relative, PLT and copy kinds, for the sort of dynamic relocations.
elf_reloc_type_class elf32_arm_reloc_type_class(const Elf_Internal_Rela *rela) {
  // Any type not named here, including ones this back end does not know, sorts as a normal
  // relocation. Relative ones are told apart so that the dynamic linker can process them as one
  // run.
  switch (ELF32_R_TYPE(rela->r_info)) {
  case R_ARM_RELATIVE:
    return reloc_class_relative;
  case R_ARM_JUMP_SLOT:
    return reloc_class_plt;
  case R_ARM_COPY:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

// The ARM records link with the ARM table's hooks.
constexpr elf_backend_data plain_backend() {
  // These hooks work on the ARM link table, so a vector using this record must also create that
  // table. The vectors below meet this by passing an ARM table_create function along with the
  // record.
  elf_backend_data b = arm_backend();
  b.elf_backend_relocate_section = elf32_arm_relocate_section;
  b.elf_backend_output_arch_local_syms = elf32_arm_output_arch_local_syms;
  b.elf_backend_write_section = elf32_arm_write_section;
  b.elf_backend_reloc_type_class = elf32_arm_reloc_type_class;
  b.elf_backend_create_dynamic_sections = elf32_arm_create_dynamic_sections;
  b.elf_backend_copy_indirect_symbol = elf32_arm_copy_indirect_symbol;
  b.check_relocs = elf32_arm_check_relocs;
  b.gc_sweep_hook = elf32_arm_gc_sweep_hook;
  b.elf_backend_begin_write_processing = elf32_arm_begin_write_processing;
  b.elf_backend_adjust_dynamic_symbol = elf32_arm_adjust_dynamic_symbol;
  b.elf_backend_size_dynamic_sections = elf32_arm_size_dynamic_sections;
  b.elf_backend_finish_dynamic_symbol = elf32_arm_finish_dynamic_symbol;
  b.elf_backend_finish_dynamic_sections = elf32_arm_finish_dynamic_sections;
  return b;
}

// Starts from the plain record and changes only what VxWorks needs. The choice of RELA here must
// agree with use_rel = 0 in elf32_arm_vxworks_link_hash_table_create, or the linker would size and
// write records in different forms.
constexpr elf_backend_data vxworks_backend() {
  elf_backend_data b = plain_backend();
  b.maxpagesize = 0x1000;
  // The three flags belong together: REL is forbidden, RELA is allowed, and RELA is the default.
  b.may_use_rel_p = 0;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.want_plt_sym = 1;
  b.elf_add_symbol_hook = elf_vxworks_add_symbol_hook;
  b.elf_backend_emit_relocs = elf_vxworks_emit_relocs;
  // Overrides the ARM function set in arm_backend; the replacement calls that function first.
  b.elf_backend_final_write_processing = elf32_arm_vxworks_final_write_processing;
  return b;
}

// Starts from the plain record for a format whose dynamic sections are not part of the loaded
// image. The flags, the section table and the GOT settings all have to change together for that.
constexpr elf_backend_data symbian_backend() {
  elf_backend_data b = plain_backend();
  b.elf_backend_begin_write_processing = elf32_arm_symbian_begin_write_processing;
  b.elf_backend_modify_segment_map = elf32_arm_symbian_modify_segment_map;
  // Only these two bits are cleared and the other default flags remain. The special-section table
  // agrees by giving .dynamic, .dynstr, .dynsym, .got and .hash no SHF_ALLOC.
  b.dynamic_sec_flags &= ~(OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE);
  b.special_sections = elf32_arm_symbian_special_sections;
  // Without a separate .got.plt there are no reserved words to make room for.
  b.got_header_size = 0;
  b.want_got_plt = 0;
  return b;
}

// Builds one target vector. All six ARM vectors share the hooks set here and differ only in name,
// byte order, opposite-endian partner, back-end record and link table.
constexpr obx_target arm_vector(const char *name, obx_endian order, const obx_target *alternative,
                                const elf_backend_data *backend, obx_link_hash_table *(*table_create)(obx *)) {
  // The ELF32 defaults come first, so the assignments below win over them.
  obx_target t = elf32_vector(name, order, alternative, backend, elf32_arm_mkobject);
  t._close_and_cleanup = elf32_arm_close_and_cleanup;
  t._obx_find_nearest_line = elf32_arm_find_nearest_line;
  t._obx_find_inliner_info = elf32_arm_find_inliner_info;
  t._obx_is_target_special_symbol = elf32_arm_is_target_special_symbol;
  t._obx_free_cached_info = elf32_arm_obx_free_cached_info;
  t._new_section_hook = elf32_arm_new_section_hook;
  t._obx_copy_private_obx_data = elf32_arm_copy_private_obx_data;
  t._obx_merge_private_obx_data = elf32_arm_merge_private_obx_data;
  t._obx_set_private_flags = elf32_arm_set_private_flags;
  t._obx_print_private_obx_data = elf32_arm_print_private_obx_data;
  // Must suit the back-end record passed beside it, because that record's hooks take the table for
  // an ARM one.
  t._obx_link_hash_table_create = table_create;
  // Linking uses the common ELF code; the ARM parts are reached through the back-end record's
  // hooks.
  t._obx_link_add_symbols = obx_elf_link_add_symbols;
  t._obx_final_link = obx_elf_final_link;
  t.reloc_type_lookup = elf32_arm_reloc_type_lookup;
  t.reloc_name_lookup = elf32_arm_reloc_name_lookup;
  return t;
}

}  // namespace

// Allocates the larger ARM per-file data in place of the plain ELF data. The ARM_ELF_TDATA tag
// lets other code tell that the ARM fields are present.
obx_boolean elf32_arm_mkobject(obx *abx) {
  return obx_elf_allocate_object(abx, sizeof(elf_arm_obj_tdata), ARM_ELF_TDATA);
}

// Uses the ARM symbol conversions in place of the generic ELF32 pair. constinit makes the table
// ready before any code runs, whatever order the source files are initialised in.
constinit const elf_size_info elf32_arm_size_info =
    elf32_size_table(elf32_arm_swap_symbol_in, elf32_arm_swap_symbol_out);

// The second field is the length of the name and must follow any change to it: ".dynamic" is 8 and
// ".preinit_array" is 14. The entry with a null name ends the table.
constinit const obx_elf_special_section elf32_arm_symbian_special_sections[] = {
    {".dynamic", 8, 0, SHT_DYNAMIC, 0},
    {".dynstr", 7, 0, SHT_STRTAB, 0},
    {".dynsym", 7, 0, SHT_DYNSYM, 0},
    {".got", 4, 0, SHT_PROGBITS, 0},
    {".hash", 5, 0, SHT_HASH, 0},
    {".init_array", 11, 0, SHT_INIT_ARRAY, SHF_ALLOC},
    {".fini_array", 11, 0, SHT_FINI_ARRAY, SHF_ALLOC},
    {".preinit_array", 14, 0, SHT_PREINIT_ARRAY, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

// The vectors below hold the addresses of these records, so each is one constant object shared by
// a little-endian and a big-endian vector.
constinit const elf_backend_data elf32_arm_bed = plain_backend();
constinit const elf_backend_data elf32_arm_vxworks_bed = vxworks_backend();
constinit const elf_backend_data elf32_arm_symbian_bed = symbian_backend();

// Each vector names its partner of the other byte order, and the partner names it back. Only
// addresses are used, so the pair can be constant-initialised although one is defined before the
// other.
constinit const obx_target obx_elf32_littlearm_vec =
    arm_vector("elf32-littlearm", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_vec, &elf32_arm_bed,
               elf32_arm_link_hash_table_create);
constinit const obx_target obx_elf32_bigarm_vec =
    arm_vector("elf32-bigarm", OBX_ENDIAN_BIG, &obx_elf32_littlearm_vec, &elf32_arm_bed,
               elf32_arm_link_hash_table_create);
// The VxWorks pair combines the RELA record with the table function that selects RELA; changing
// one without the other would break the match.
constinit const obx_target obx_elf32_littlearm_vxworks_vec =
    arm_vector("elf32-littlearm-vxworks", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_vxworks_vec, &elf32_arm_vxworks_bed,
               elf32_arm_vxworks_link_hash_table_create);
constinit const obx_target obx_elf32_bigarm_vxworks_vec =
    arm_vector("elf32-bigarm-vxworks", OBX_ENDIAN_BIG, &obx_elf32_littlearm_vxworks_vec, &elf32_arm_vxworks_bed,
               elf32_arm_vxworks_link_hash_table_create);
// The Symbian pair likewise has its own record and its own table function.
constinit const obx_target obx_elf32_littlearm_symbian_vec =
    arm_vector("elf32-littlearm-symbian", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_symbian_vec, &elf32_arm_symbian_bed,
               elf32_arm_symbian_link_hash_table_create);
constinit const obx_target obx_elf32_bigarm_symbian_vec =
    arm_vector("elf32-bigarm-symbian", OBX_ENDIAN_BIG, &obx_elf32_littlearm_symbian_vec, &elf32_arm_symbian_bed,
               elf32_arm_symbian_link_hash_table_create);

}  // namespace obxlib
