// The ARM link table and entry, the link options that steer ARM
// relocation, and the link-time hooks of the ARM records: interworking
// glue and BX veneers, relocation application, glue mapping symbols and
// the byte-swapping of code for BE8 images.
#ifndef OBX_ELF32_ARM_LINK_H
#define OBX_ELF32_ARM_LINK_H

#include "elflink.h"

#include <cstdint>
#include <string>

namespace obxlib {

struct elf32_arm_relocs_copied {
  elf32_arm_relocs_copied *next;
  asection *section;
  obx_size_type count;
  obx_size_type pc_count;
};

// GOT kinds of a symbol.
inline constexpr unsigned char GOT_UNKNOWN = 0;
inline constexpr unsigned char GOT_NORMAL = 1;
inline constexpr unsigned char GOT_TLS_GD = 2;
inline constexpr unsigned char GOT_TLS_IE = 4;

struct elf32_arm_link_hash_entry {
  elf_link_hash_entry root;
  elf32_arm_relocs_copied *relocs_copied;
  obx_signed_vma plt_thumb_refcount;
  obx_signed_vma plt_maybe_thumb_refcount;
  obx_vma plt_got_offset;
  unsigned char tls_type;
  elf_link_hash_entry *export_glue;
};
static_assert(offsetof(elf32_arm_link_hash_entry, root) == 0);

// What the VFP11 erratum fix does.
enum obx_arm_vfp11_fix {
  OBX_ARM_VFP11_FIX_DEFAULT,
  OBX_ARM_VFP11_FIX_NONE,
  OBX_ARM_VFP11_FIX_SCALAR,
  OBX_ARM_VFP11_FIX_VECTOR,
};

// The build attribute that names the output's architecture.
inline constexpr unsigned int ARM_TAG_CPU_ARCH = 6;

// One BX veneer per register r0 to r14.
inline constexpr int ARM_BX_VENEER_REGISTERS = 15;
inline constexpr std::uint32_t ARM_BX_VENEER_ALLOCATED = 2;
inline constexpr std::uint32_t ARM_BX_VENEER_WRITTEN = 1;

struct elf32_arm_link_hash_table {
  elf_link_hash_table root;
  obx_size_type thumb_glue_size;
  obx_size_type arm_glue_size;
  obx_size_type bx_glue_size;
  std::uint32_t bx_glue_offset[ARM_BX_VENEER_REGISTERS];
  obx_size_type vfp11_erratum_glue_size;
  obx *obx_of_glue_owner;
  int byteswap_code;
  int target1_is_rel;
  unsigned int target2_reloc;
  int fix_v4bx;
  int use_blx;
  obx_arm_vfp11_fix vfp11_fix;
  unsigned int num_vfp11_fixes;
  int pic_veneer;
  obx_size_type plt_header_size;
  obx_size_type plt_entry_size;
  int vxworks_p;
  int symbian_p;
  int use_rel;
  asection *sgot;
  asection *sgotplt;
  asection *srelgot;
  asection *splt;
  asection *srelplt;
  asection *sdynbss;
  asection *srelbss;
  asection *srelplt2;
  union {
    obx_signed_vma refcount;
    obx_vma offset;
  } tls_ldm_got;
  struct {
    obx *abx;
    unsigned long indx[32];
    asection *sec[32];
  } sym_sec;
  obx *obfd;
};
static_assert(offsetof(elf32_arm_link_hash_table, root) == 0);

// The ARM table of a link, or null when the link's table is no ARM one.
elf32_arm_link_hash_table *elf32_arm_hash_table(obx_link_info *info);

obx_hash_entry *elf32_arm_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name);
obx_link_hash_table *elf32_arm_link_hash_table_create(obx *abx);
void obx_elf32_arm_set_byteswap_code(obx_link_info *info, int byteswap);
void obx_elf32_arm_set_target_relocs(obx *output, obx_link_info *info, int target1_is_rel, const char *target2_type,
                                     int fix_v4bx, int use_blx, obx_arm_vfp11_fix vfp11_fix,
                                     int no_enum_size_warning, int pic_veneer);
// TARGET1 and TARGET2 as the options read them; other types unchanged.
unsigned int arm_real_reloc_type(const elf32_arm_link_hash_table *globals, unsigned int r_type);

// ---------------------------------------------------------------- glue

inline constexpr const char ARM2THUMB_GLUE_SECTION_NAME[] = ".glue_7";
inline constexpr const char THUMB2ARM_GLUE_SECTION_NAME[] = ".glue_7t";
inline constexpr const char VFP11_ERRATUM_VENEER_SECTION_NAME[] = ".vfp11_veneer";
inline constexpr const char ARM_BX_GLUE_SECTION_NAME[] = ".v4_bx";
inline constexpr obx_size_type THUMB2ARM_GLUE_SIZE = 8;
inline constexpr obx_size_type ARM_BX_VENEER_SIZE = 12;

obx_boolean obx_elf32_arm_get_obx_for_interworking(obx *abx, obx_link_info *info);
obx_boolean obx_elf32_arm_add_glue_sections_to_obx(obx *abx, obx_link_info *info);
obx_boolean obx_elf32_arm_process_before_allocation(obx *abx, obx_link_info *info);
obx_boolean obx_elf32_arm_allocate_interworking_sections(obx_link_info *info);
// Reserves the ARM-to-Thumb stub of target in .glue_7, once; its symbol.
elf_link_hash_entry *record_arm_to_thumb_glue(obx_link_info *info, elf32_arm_link_hash_table *globals,
                                              elf_link_hash_entry *target);
// Sets use_blx when the output's architecture has BLX (ARMv5T and later).
void check_use_blx(elf32_arm_link_hash_table *globals);
// The size of one ARM-to-Thumb stub in this link.
obx_size_type arm2thumb_stub_size(const obx_link_info *info, const elf32_arm_link_hash_table *globals);
// Writes one linker-made instruction: little-endian in little-endian or BE8
// outputs, big-endian otherwise.
void put_arm_insn(const elf32_arm_link_hash_table *htab, obx *output, std::uint32_t insn, obx_byte *at);
void put_thumb_insn(const elf32_arm_link_hash_table *htab, obx *output, std::uint32_t insn, obx_byte *at);
// The ARM-to-Thumb stub of a target, written when not yet written; null
// with the message set when the target has none.
elf_link_hash_entry *elf32_arm_create_thumb_stub(obx_link_info *info, const char *name, obx *input, obx *output,
                                                 asection *sym_sec, obx_vma val, asection *s,
                                                 const char **error_message);
// A glue message naming the stub and its target; the text stays until the
// next message.
const char *arm_glue_message(const char *format, const char *stub, const char *name);
// A symbol of the glue owner in section s (a glue section, or an input
// section for a VFP11 veneer's return point), forced local.
elf_link_hash_entry *add_glue_symbol(obx_link_info *info, elf32_arm_link_hash_table *globals, asection *s,
                                     const std::string &name, flagword flags, obx_vma value, unsigned char type);
// The glue section of the glue owner, or null.
asection *arm_glue_section(const elf32_arm_link_hash_table *globals, const char *name);

// ---------------------------------------------------------------- link hooks

obx_boolean elf32_arm_relocate_section(obx *output, obx_link_info *info, obx *input, asection *section,
                                       obx_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections);
obx_boolean elf32_arm_output_arch_local_syms(obx *output, obx_link_info *info, void *finfo,
                                             elf_output_symbol_fn func);
obx_boolean elf32_arm_write_section(obx *output, obx_link_info *info, asection *section, obx_byte *contents);

}  // namespace obxlib

#endif
