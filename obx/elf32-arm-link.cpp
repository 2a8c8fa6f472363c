// The ARM link table and entry, and the options that steer ARM relocation.
#include "elf32-arm-link.h"

#include "elf32-arm-howto.h"

#include <cstdlib>
#include <cstring>

namespace obxlib {

// The table is recognized by its entry constructor: elf32_arm_link_hash_table_create registers
// elf32_arm_link_hash_newfunc, so a table carrying another one is not laid out as this type and
// the cast below would read past it. Callers must handle null.
elf32_arm_link_hash_table *elf32_arm_hash_table(obx_link_info *info) {
  if (info == nullptr || info->hash == nullptr || !is_elf_hash_table(info->hash) ||
      info->hash->table.newfunc != elf32_arm_link_hash_newfunc)
    return nullptr;
  return reinterpret_cast<elf32_arm_link_hash_table *>(info->hash);
}

// Builds an entry in layers. Memory is allocated here only if the caller passed none, the ELF
// layer then fills the root, and the ARM fields are set last.
obx_hash_entry *elf32_arm_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(elf32_arm_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = _obx_elf_link_hash_newfunc(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *ret = reinterpret_cast<elf32_arm_link_hash_entry *>(entry);
  ret->relocs_copied = nullptr;
  ret->tls_type = GOT_UNKNOWN;
  ret->plt_thumb_refcount = 0;
  ret->plt_maybe_thumb_refcount = 0;
  ret->plt_got_offset = static_cast<obx_vma>(-1);
  ret->export_glue = nullptr;
  return entry;
}

obx_link_hash_table *elf32_arm_link_hash_table_create(obx *abx) {
  auto *ret = static_cast<elf32_arm_link_hash_table *>(obx_malloc(sizeof(elf32_arm_link_hash_table)));
  if (ret == nullptr)
    return nullptr;
  if (!_obx_elf_link_hash_table_init(&ret->root, abx, elf32_arm_link_hash_newfunc,
                                     sizeof(elf32_arm_link_hash_entry))) {
    // The caller gets just null on failure, so the half-made table has to be released here.
    std::free(ret);
    return nullptr;
  }
  // Everything past the ELF table starts empty.
  std::memset(reinterpret_cast<char *>(ret) + sizeof(elf_link_hash_table), 0,
              sizeof(elf32_arm_link_hash_table) - sizeof(elf_link_hash_table));
  // These defaults must follow the clearing above, which would otherwise reset them to 0.
  ret->vfp11_fix = OBX_ARM_VFP11_FIX_NONE;
  ret->plt_header_size = 20;
  ret->plt_entry_size = 12;
  ret->use_rel = 1;
  ret->obfd = abx;
  // The root lies at offset 0, so this generic pointer has the same address as the ARM table and
  // elf32_arm_hash_table can cast it back.
  return &ret->root.root;
}

void obx_elf32_arm_set_byteswap_code(obx_link_info *info, int byteswap) {
  if (elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info); globals != nullptr)
    globals->byteswap_code = byteswap;
}

void obx_elf32_arm_set_target_relocs(obx *output, obx_link_info *info, int target1_is_rel, const char *target2_type,
                                     int fix_v4bx, int use_blx, obx_arm_vfp11_fix vfp11_fix,
                                     int no_enum_size_warning, int pic_veneer) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr)
    return;
  globals->target1_is_rel = target1_is_rel;
  // An unknown name is reported but does not stop the function: target2_reloc keeps its earlier
  // value and the remaining options are still stored.
  if (std::strcmp(target2_type, "rel") == 0)
    globals->target2_reloc = R_ARM_REL32;
  else if (std::strcmp(target2_type, "abs") == 0)
    globals->target2_reloc = R_ARM_ABS32;
  else if (std::strcmp(target2_type, "got-rel") == 0)
    globals->target2_reloc = R_ARM_GOT_PREL;
  else
    _obx_error_handler(_("Invalid TARGET2 relocation type '%s'."), target2_type);
  globals->fix_v4bx = fix_v4bx;
  // Or-ed in, so that a 0 here does not undo BLX use that was enabled earlier.
  globals->use_blx |= use_blx;
  globals->vfp11_fix = vfp11_fix;
  globals->pic_veneer = pic_veneer;
  // The warning flag lives in the output's ARM-specific data, so the cast in elf_arm_tdata needs
  // both the ELF flavour and the ARM object id. The table options above are stored either way.
  const bool arm_output = obx_get_flavour(output) == obx_target_elf_flavour &&
                          elf_tdata(output) != nullptr && elf_tdata(output)->object_id == ARM_ELF_TDATA;
  if (!arm_output) {
    obx_assert("elf32-arm", 4069);
    return;
  }
  elf_arm_tdata(output)->no_enum_size_warning = no_enum_size_warning;
}

unsigned int arm_real_reloc_type(const elf32_arm_link_hash_table *globals, unsigned int r_type) {
  switch (r_type) {
  case R_ARM_TARGET1:
    return globals->target1_is_rel ? R_ARM_REL32 : R_ARM_ABS32;
  case R_ARM_TARGET2:
    return globals->target2_reloc;
  default:
    return r_type;
  }
}

}  // namespace obxlib
