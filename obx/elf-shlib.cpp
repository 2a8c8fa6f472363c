// Shared-library queries: the name a library is recorded under, the way it
// entered the link, the lists the link gathered, and the DT_NEEDED names of
// one file.
#include "elf-sections.h"
#include "elf-versions.h"
#include "elflink.h"

#include <cstdlib>
#include <vector>

namespace obxlib {

namespace {

// Guards the accessors below: the ELF data of a descriptor is touched only when both the flavour
// and the format match, so an archive or a non-ELF file gets a neutral answer instead.
bool is_elf_object(const obx *abx) {
  return obx_get_flavour(abx) == obx_target_elf_flavour && obx_get_format(abx) == obx_object;
}

}  // namespace

// Stores the pointer, not a copy, so the string must stay valid for as long as the name may be
// asked for.
void obx_elf_set_dt_needed_name(obx *abx, const char *name) {
  if (is_elf_object(abx))
    elf_tdata(abx)->dt_name = name;
}

const char *obx_elf_get_dt_soname(obx *abx) { return is_elf_object(abx) ? elf_tdata(abx)->dt_name : nullptr; }

dynamic_lib_link_class obx_elf_get_dyn_lib_class(obx *abx) {
  return is_elf_object(abx) ? elf_tdata(abx)->dyn_lib_class : DYN_NORMAL;
}

void obx_elf_set_dyn_lib_class(obx *abx, dynamic_lib_link_class lib_class) {
  if (is_elf_object(abx))
    elf_tdata(abx)->dyn_lib_class = lib_class;
}

// The descriptor plays no part: the list belongs to the link's hash table, and the result is null
// when that table is not an ELF one.
obx_link_needed_list *obx_elf_get_needed_list(obx *, obx_link_info *info) {
  return is_elf_hash_table(info->hash) ? elf_hash_table(info)->needed : nullptr;
}

obx_link_needed_list *obx_elf_get_runpath_list(obx *, obx_link_info *info) {
  return is_elf_hash_table(info->hash) ? elf_hash_table(info)->runpath : nullptr;
}

// A file without a .dynamic section, or with an empty one, succeeds with no entries and *strtab 0.
// DT_NULL entries are kept in the vector, so callers must stop at the terminator themselves.
obx_boolean _obx_elf_read_dynamic_entries(obx *abx, std::vector<Elf_Internal_Dyn> *entries, unsigned int *strtab) {
  entries->clear();
  *strtab = 0;
  asection *s = obx_get_section_by_name(abx, ".dynamic");
  if (s == nullptr || s->size == 0)
    return TRUE;
  obx_byte *dynbuf = nullptr;
  if (!obx_malloc_and_get_section(abx, s, &dynbuf)) {
    std::free(dynbuf);
    return FALSE;
  }
  // The section header is needed for its sh_link, which holds the index of the string table that
  // the entries' name offsets refer to.
  const int elfsec = _obx_elf_section_from_obx_section(abx, s);
  if (elfsec == -1) {
    std::free(dynbuf);
    return FALSE;
  }
  *strtab = elf_elfsections(abx)[elfsec]->sh_link;
  const elf_size_info *info = get_elf_backend_data(abx)->s;
  // With 8-byte ELF32 entries, a 20-byte section yields entries at 0 and 8; the last 4 bytes are
  // left alone.
  const std::size_t extdynsize = info->sizeof_dyn;
  // The walk stops at the end of the contents: a trailing partial entry is not read.
  for (obx_size_type at = 0; at + extdynsize <= s->size; at += extdynsize) {
    Elf_Internal_Dyn dyn;
    info->swap_dyn_in(abx, dynbuf + at, &dyn);
    entries->push_back(dyn);
  }
  std::free(dynbuf);
  return TRUE;
}

// Each name is put at the head of the list, so the result runs in reverse file order: entries for
// A then B give B, A. On a failure partway, *result still holds the nodes linked so far.
obx_boolean obx_elf_get_obx_needed_list(obx *abx, obx_link_needed_list **result) {
  *result = nullptr;
  if (!is_elf_object(abx))
    return TRUE;
  std::vector<Elf_Internal_Dyn> entries;
  unsigned int shlink;
  if (!_obx_elf_read_dynamic_entries(abx, &entries, &shlink))
    return FALSE;
  for (const Elf_Internal_Dyn &dyn : entries) {
    // DT_NULL ends the dynamic array; whatever follows it in the section is padding.
    if (dyn.d_tag == DT_NULL)
      break;
    if (dyn.d_tag != DT_NEEDED)
      continue;
    const char *name = obx_elf_string_from_elf_section(abx, shlink, static_cast<unsigned int>(dyn.d_un.d_val));
    auto *l = static_cast<obx_link_needed_list *>(obx_alloc(abx, sizeof(obx_link_needed_list)));
    if (name == nullptr || l == nullptr)
      return FALSE;
    l->by = abx;
    l->name = name;
    l->next = *result;
    *result = l;
  }
  return TRUE;
}

}  // namespace obxlib
