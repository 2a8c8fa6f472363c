// The ARM section hooks: per-section data with its registry, the ARM
// section types, the flags of ARM note sections, mapping-symbol maps and line
// lookup.
#include "elf32-arm-secdata.h"

#include "dwarf2.h"
#include "elf-syms.h"
#include "elf32-arm-flags.h"
#include "elf32-arm-link.h"
#include "elf32-arm-vfp11.h"
#include "libobx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace obxlib {

section_list *sections_with_arm_elf_section_data = nullptr;

namespace {

// The registry's indexes: for each recorded section its newest node and how
// many nodes name it, and for each descriptor the first of the nodes it owns
// (a search of the whole list per look-up or per close made a link of many
// sections quadratic).
struct section_slot {
  section_list *newest;
  std::size_t count;
};
std::unordered_map<const asection *, section_slot> by_section;
std::unordered_map<const obx *, section_list *> by_owner;

void record_section_with_arm_elf_section_data(asection *section) {
  auto *entry = static_cast<section_list *>(std::malloc(sizeof(section_list)));
  if (entry == nullptr)
    return;
  section_slot *slot = nullptr;
  section_list **owned = nullptr;
  try {
    slot = &by_section.try_emplace(section, section_slot{nullptr, 0}).first->second;
    owned = &by_owner.try_emplace(section->owner, nullptr).first->second;
  } catch (const std::bad_alloc &) {
    if (slot != nullptr && slot->count == 0)
      by_section.erase(section);
    std::free(entry);
    return;
  }
  entry->sec = section;
  entry->id = section->id;
  entry->owner = section->owner;
  entry->next = sections_with_arm_elf_section_data;
  entry->prev = nullptr;
  if (entry->next != nullptr)
    entry->next->prev = entry;
  sections_with_arm_elf_section_data = entry;
  entry->owner_next = *owned;
  entry->owner_prev = nullptr;
  if (entry->owner_next != nullptr)
    entry->owner_next->owner_prev = entry;
  *owned = entry;
  slot->newest = entry;
  ++slot->count;
}

void unlink_entry(section_list *entry) {
  if (entry->prev != nullptr)
    entry->prev->next = entry->next;
  if (entry->next != nullptr)
    entry->next->prev = entry->prev;
  if (entry == sections_with_arm_elf_section_data)
    sections_with_arm_elf_section_data = entry->next;
  if (entry->owner_next != nullptr)
    entry->owner_next->owner_prev = entry->owner_prev;
  if (entry->owner_prev != nullptr) {
    entry->owner_prev->owner_next = entry->owner_next;
  } else if (entry->owner_next != nullptr) {
    by_owner[entry->owner] = entry->owner_next;
  } else {
    by_owner.erase(entry->owner);
  }
  const auto slot = by_section.find(entry->sec);
  if (--slot->second.count == 0) {
    by_section.erase(slot);
  } else if (slot->second.newest == entry) {
    // The list is newest first: an older node of the same section follows.
    section_list *older = entry->next;
    while (older != nullptr && older->sec != entry->sec)
      older = older->next;
    slot->second.newest = older;
  }
  std::free(entry);
}

}  // namespace

section_list *find_arm_elf_section_entry(const asection *section) {
  const auto found = by_section.find(section);
  if (found == by_section.end())
    return nullptr;
  if (found->second.newest->id == section->id)
    return found->second.newest;
  // Every node at this address is of a released section: they go.
  for (auto stale = found; stale != by_section.end(); stale = by_section.find(section))
    unlink_entry(stale->second.newest);
  return nullptr;
}

void unrecord_section_with_arm_elf_section_data(const asection *section) {
  if (section_list *entry = find_arm_elf_section_entry(section); entry != nullptr)
    unlink_entry(entry);
}

namespace {

// Drops a section's mapping-symbol map.
void free_map(asection *section) {
  if (_arm_elf_section_data *data = elf32_arm_section_data(section); data != nullptr) {
    std::free(data->map);
    data->map = nullptr;
    data->mapcount = data->mapsize = 0;
  }
}

void unrecord_sections(obx *abx) {
  // In creation order each lookup hits the cached neighbour.
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (find_arm_elf_section_entry(s) != nullptr)
      free_map(s);
    unrecord_section_with_arm_elf_section_data(s);
  }
  // Sections no longer on the list (outputs a link unlinked, sections of a
  // failed recognition) are still the descriptor's: their records go too,
  // before the memory does.  Their sections may be gone, so only the records
  // are dropped (such sections never got a map: maps belong to linked input
  // sections).
  for (auto owned = by_owner.find(abx); owned != by_owner.end(); owned = by_owner.find(abx))
    unlink_entry(owned->second);
}

}  // namespace

obx_boolean elf32_arm_close_and_cleanup(obx *abx) {
  unrecord_sections(abx);
  return _obx_elf_close_and_cleanup(abx);
}

obx_boolean elf32_arm_obx_free_cached_info(obx *abx) {
  unrecord_sections(abx);
  return _obx_free_cached_info(abx);
}

obx_boolean elf32_arm_new_section_hook(obx *abx, asection *section) {
  if (section->used_by_obx == nullptr) {
    void *data = obx_zalloc(abx, sizeof(_arm_elf_section_data));
    if (data == nullptr)
      return FALSE;
    section->used_by_obx = data;
  }
  record_section_with_arm_elf_section_data(section);
  return _obx_elf_new_section_hook(abx, section);
}

obx_boolean elf32_arm_section_from_shdr(obx *abx, Elf_Internal_Shdr *hdr, const char *name, int index) {
  switch (hdr->sh_type) {
  case SHT_ARM_EXIDX:
  case SHT_ARM_PREEMPTMAP:
  case SHT_ARM_ATTRIBUTES:
    return _obx_elf_make_section_from_shdr(abx, hdr, name, index);
  default:
    return FALSE;
  }
}

obx_boolean elf32_arm_fake_sections(obx *, Elf_Internal_Shdr *hdr, asection *section) {
  const char *name = section->name;
  if (std::strncmp(name, ".ARM.exidx", 10) == 0 || std::strncmp(name, ".zyx.linkonce.armexidx.", 23) == 0) {
    hdr->sh_type = SHT_ARM_EXIDX;
    hdr->sh_flags |= SHF_LINK_ORDER;
  }
  return TRUE;
}

obx_boolean elf32_arm_section_flags(flagword *flags, const Elf_Internal_Shdr *hdr) {
  if (hdr->sh_type == SHT_NOTE)
    *flags |= OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS;
  return TRUE;
}

// ---------------------------------------------------------------- mapping symbols

// A failed growth drops the whole map, so that its count and size never
// describe an array that is not there.
void elf32_arm_section_map_add(asection *section, char type, obx_vma vma) {
  _arm_elf_section_data *data = elf32_arm_section_data(section);
  if (data->mapcount == data->mapsize) {
    unsigned size = data->mapsize == 0 ? 1 : data->mapsize * 2;
    void *grown = size > data->mapsize ? obx_realloc2(data->map, size, sizeof(elf32_arm_section_map)) : nullptr;
    if (grown == nullptr) {
      free_map(section);
      return;
    }
    data->map = static_cast<elf32_arm_section_map *>(grown);
    data->mapsize = size;
  }
  data->map[data->mapcount++] = elf32_arm_section_map{vma, type};
}

void elf32_arm_sort_section_map(elf32_arm_section_map *map, unsigned int mapcount) {
  if (map == nullptr)
    return;
  std::sort(map, map + mapcount, [](const elf32_arm_section_map &a, const elf32_arm_section_map &b) {
    return a.vma != b.vma ? a.vma < b.vma : a.type < b.type;
  });
}

void obx_elf32_arm_init_maps(obx *abx) {
  if ((abx->flags & OBX_FILE_DYNAMIC) != 0 || obx_get_flavour(abx) != obx_target_elf_flavour)
    return;
  Elf_Internal_Shdr *hdr = &elf_tdata(abx)->symtab_hdr;
  std::size_t locals = hdr->sh_info;
  if (locals == 0 || hdr->sh_size == 0)
    return;
  if (locals > hdr->sh_size / sizeof(Elf32_External_Sym))
    locals = hdr->sh_size / sizeof(Elf32_External_Sym);
  Elf_Internal_Sym *syms = obx_elf_get_elf_syms(abx, hdr, locals, 0, nullptr, nullptr, nullptr);
  if (syms == nullptr)
    return;
  for (std::size_t i = 0; i < locals; ++i) {
    Elf_Internal_Sym *sym = &syms[i];
    if (ELF_ST_BIND(sym->st_info) != STB_LOCAL)
      continue;
    asection *section = obx_section_from_elf_index(abx, sym->st_shndx);
    if (section == nullptr || elf32_arm_section_data(section) == nullptr)
      continue;
    const char *name = obx_elf_sym_name(abx, hdr, sym, section);
    if (name != nullptr && obx_is_arm_special_symbol_name(name, OBX_ARM_SPECIAL_SYM_TYPE_MAP))
      elf32_arm_section_map_add(section, name[1], sym->st_value);
  }
  std::free(syms);
}

obx_boolean elf32_arm_is_target_special_symbol(obx *, asymbol *symbol) {
  return obx_is_arm_special_symbol_name(symbol->name, OBX_ARM_SPECIAL_SYM_TYPE_ANY);
}

namespace {

// The function around an address from the symbol table: the last function,
// Thumb function or untyped symbol of the section at or below it that is
// not a local mapping or tagging symbol, with the file symbol before it.
bool arm_elf_find_function(obx *, asection *section, asymbol **symbols, obx_vma offset, const char **filename,
                           const char **functionname) {
  const char *file = nullptr;
  const char *func_file = nullptr;
  const asymbol *func = nullptr;
  obx_vma low_func = 0;
  for (asymbol **p = symbols; p != nullptr && *p != nullptr; ++p) {
    const asymbol *q = *p;
    if (q->the_obx == nullptr || obx_get_flavour(q->the_obx) != obx_target_elf_flavour)
      continue;
    unsigned type = ELF_ST_TYPE(reinterpret_cast<const elf_symbol_type *>(q)->internal_elf_sym.st_info);
    if (type == STT_FILE) {
      file = q->name;
      continue;
    }
    if (type != STT_NOTYPE && type != STT_FUNC && type != STT_ARM_TFUNC)
      continue;
    if ((q->flags & OBX_SYM_LOCAL) != 0 && obx_is_arm_special_symbol_name(q->name, OBX_ARM_SPECIAL_SYM_TYPE_ANY))
      continue;
    if (q->section == section && q->value >= low_func && q->value <= offset) {
      func = q;
      low_func = q->value;
      func_file = file;
    }
  }
  if (func == nullptr)
    return false;
  if (filename != nullptr)
    *filename = func_file;
  *functionname = func->name;
  return true;
}

}  // namespace

// DWARF 2 first, then stabs, then the symbol table alone.
obx_boolean elf32_arm_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                        const char **filename, const char **functionname, unsigned int *line) {
  if (_obx_dwarf2_find_nearest_line(abx, section, symbols, offset, filename, functionname, line, 0,
                                    &elf_tdata(abx)->dwarf2_find_line_info)) {
    if (*functionname == nullptr)
      arm_elf_find_function(abx, section, symbols, offset, *filename != nullptr ? nullptr : filename, functionname);
    return TRUE;
  }
  obx_boolean found = FALSE;
  if (!_obx_stab_section_find_nearest_line(abx, symbols, section, offset, &found, filename, functionname, line,
                                           &elf_tdata(abx)->find_line_info))
    return FALSE;
  if (found && (*functionname != nullptr || *line != 0))
    return TRUE;
  if (symbols == nullptr || !arm_elf_find_function(abx, section, symbols, offset, filename, functionname))
    return FALSE;
  *line = 0;
  return TRUE;
}

obx_boolean elf32_arm_find_inliner_info(obx *abx, const char **filename, const char **functionname,
                                        unsigned int *line) {
  return _obx_dwarf2_find_inliner_info(abx, filename, functionname, line, &elf_tdata(abx)->dwarf2_find_line_info);
}

}  // namespace obxlib

namespace obxlib {

namespace {

// Byte-swaps the code runs of a section for a BE8 image: ARM runs as words,
// Thumb runs as halfwords, data left as it is.  A run ends at the next
// entry or the section's end, whichever comes first.
void swap_code_runs(_arm_elf_section_data *data, obx_byte *contents, obx_size_type size) {
  elf32_arm_section_map *map = data->map;
  elf32_arm_sort_section_map(map, data->mapcount);
  for (unsigned int i = 0; i < data->mapcount; ++i) {
    const obx_vma start = map[i].vma;
    obx_vma end = i + 1 < data->mapcount ? map[i + 1].vma : size;
    if (end > size)
      end = size;
    if (start >= end)
      continue;
    const obx_vma unit = map[i].type == 'a' ? 4 : map[i].type == 't' ? 2 : 0;
    if (unit == 0)
      continue;
    for (obx_vma at = start; unit <= end - at; at += unit)
      std::reverse(contents + at, contents + at + unit);
  }
}

}  // namespace

obx_boolean elf32_arm_write_section(obx *output, obx_link_info *info, asection *section, obx_byte *contents) {
  if (find_arm_elf_section_entry(section) == nullptr)
    return FALSE;
  elf32_arm_write_vfp11_records(output, info, section, contents);
  _arm_elf_section_data *data = elf32_arm_section_data(section);
  if (data == nullptr || data->mapcount == 0 || data->map == nullptr)
    return FALSE;
  const elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals != nullptr && globals->byteswap_code && contents != nullptr)
    swap_code_runs(data, contents, section->rawsize != 0 ? section->rawsize : section->size);
  free_map(section);
  unrecord_section_with_arm_elf_section_data(section);
  // The final link writes the contents as patched.
  return FALSE;
}

}  // namespace obxlib
