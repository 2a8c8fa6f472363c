// The ELF link symbol table and the sections and symbols the linker makes
// for dynamic linking.
#include "elflink.h"

#include <cstdlib>
#include <cstring>

namespace obxlib {

// ---------------------------------------------------------------- the table and its entries

obx_hash_entry *_obx_elf_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(elf_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = _obx_link_hash_newfunc(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *ret = reinterpret_cast<elf_link_hash_entry *>(entry);
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  ret->indx = -1;
  ret->dynindx = -1;
  ret->got = htab->init_got_refcount;
  ret->plt = htab->init_plt_refcount;
  std::memset(&ret->size, 0,
              sizeof(elf_link_hash_entry) - offsetof(elf_link_hash_entry, size));
  // Counts as first seen in a non-ELF input until the ELF symbol reader
  // clears the bit.
  ret->non_elf = 1;
  return entry;
}

obx_boolean _obx_elf_link_hash_table_init(elf_link_hash_table *table, obx *abfd,
                                          obx_hash_entry *(*newfunc)(obx_hash_entry *, obx_hash_table *,
                                                                     const char *),
                                          unsigned int entsize) {
  std::memset(static_cast<void *>(table), 0, sizeof(elf_link_hash_table));
  const obx_signed_vma can_refcount = get_elf_backend_data(abfd)->can_refcount;
  table->init_got_refcount.refcount = can_refcount - 1;
  table->init_plt_refcount.refcount = can_refcount - 1;
  table->init_got_offset.offset = static_cast<obx_vma>(-1);
  table->init_plt_offset.offset = static_cast<obx_vma>(-1);
  table->dynsymcount = 1;
  const obx_boolean ret = _obx_link_hash_table_init(&table->root, abfd, newfunc, entsize);
  table->root.type = obx_link_elf_hash_table;
  return ret;
}

obx_link_hash_table *_obx_elf_link_hash_table_create(obx *abfd) {
  auto *table = static_cast<elf_link_hash_table *>(obx_malloc(sizeof(elf_link_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!_obx_elf_link_hash_table_init(table, abfd, _obx_elf_link_hash_newfunc, sizeof(elf_link_hash_entry))) {
    std::free(table);
    return nullptr;
  }
  return &table->root;
}

namespace {

// Moves the giver's reference count onto the receiver when the giver holds
// more than a fresh entry's count.
void move_refcount(gotplt_union &receiver, gotplt_union &giver, gotplt_union initial) {
  if (giver.refcount <= initial.refcount)
    return;
  if (receiver.refcount < 0)
    receiver.refcount = 0;
  receiver.refcount += giver.refcount;
  giver = initial;
}

}  // namespace

void _obx_elf_link_hash_copy_indirect(obx_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->non_got_ref |= ind->non_got_ref;
  dir->needs_plt |= ind->needs_plt;
  dir->pointer_equality_needed |= ind->pointer_equality_needed;
  if (ind->root.type != obx_link_hash_indirect)
    return;
  elf_link_hash_table *htab = elf_hash_table(info);
  move_refcount(dir->got, ind->got, htab->init_got_refcount);
  move_refcount(dir->plt, ind->plt, htab->init_plt_refcount);
  if (ind->dynindx == -1)
    return;
  if (dir->dynindx != -1)
    _obx_elf_strtab_delref(htab->dynstr, dir->dynstr_index);
  dir->dynindx = ind->dynindx;
  dir->dynstr_index = ind->dynstr_index;
  ind->dynindx = -1;
  ind->dynstr_index = 0;
}

void _obx_elf_link_hash_hide_symbol(obx_link_info *info, elf_link_hash_entry *h, obx_boolean force_local) {
  h->plt = elf_hash_table(info)->init_plt_offset;
  h->needs_plt = 0;
  if (!force_local)
    return;
  h->forced_local = 1;
  if (h->dynindx != -1) {
    h->dynindx = -1;
    _obx_elf_strtab_delref(elf_hash_table(info)->dynstr, h->dynstr_index);
  }
}

// ---------------------------------------------------------------- linker-made dynamic sections

namespace {

// A linker-made section with the given flags and alignment power.
asection *make_dynamic_section(obx *abfd, const char *name, flagword flags, unsigned int alignment_power) {
  asection *s = obx_make_section_with_flags(abfd, name, flags);
  if (s != nullptr)
    s->alignment_power = alignment_power;
  return s;
}

struct dynamic_section_row {
  const char *name;
  bool read_only;
  // Aligned to the file alignment, else left at 0 or 1 as given.
  bool file_aligned;
  unsigned int alignment_power;
};

// The sections every dynamic link gets, in the order they are made.
constexpr dynamic_section_row always_made[] = {
    {".zyx.version_d", true, true, 0}, {".zyx.version", true, false, 1}, {".zyx.version_r", true, true, 0},
    {".dynsym", true, true, 0},        {".dynstr", true, false, 0},      {".dynamic", false, true, 0},
};

}  // namespace

obx_boolean _obx_elf_link_create_dynstrtab(obx *abfd, obx_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynobj == nullptr)
    htab->dynobj = abfd;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _obx_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return FALSE;
  }
  return TRUE;
}

obx_boolean _obx_elf_link_create_dynamic_sections(obx *abfd, obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created)
    return TRUE;
  if (!_obx_elf_link_create_dynstrtab(abfd, info))
    return FALSE;
  abfd = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  const flagword flags = bed->dynamic_sec_flags;
  const unsigned int file_align = bed->s->log_file_align;

  if (info->executable && make_dynamic_section(abfd, ".interp", flags | OBX_SECT_READ_ONLY, 0) == nullptr)
    return FALSE;
  asection *dynamic = nullptr;
  for (const dynamic_section_row &row : always_made) {
    const flagword row_flags = row.read_only ? flags | OBX_SECT_READ_ONLY : flags;
    asection *s = make_dynamic_section(abfd, row.name, row_flags, row.file_aligned ? file_align : row.alignment_power);
    if (s == nullptr)
      return FALSE;
    dynamic = s;
  }
  if (info->emit_hash) {
    asection *s = make_dynamic_section(abfd, ".hash", flags | OBX_SECT_READ_ONLY, file_align);
    if (s == nullptr)
      return FALSE;
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->sizeof_hash_entry;
  }
  if (info->emit_zyx_hash) {
    asection *s = make_dynamic_section(abfd, ".zyx.hash", flags | OBX_SECT_READ_ONLY, file_align);
    if (s == nullptr)
      return FALSE;
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
  }
  // The symbol marking the dynamic section stays inside the output.
  if (_obx_elf_define_linkage_sym(abfd, info, dynamic, "_DYNAMIC") == nullptr)
    return FALSE;
  if (bed->elf_backend_create_dynamic_sections == nullptr ||
      !bed->elf_backend_create_dynamic_sections(abfd, info))
    return FALSE;
  htab->dynamic_sections_created = TRUE;
  return TRUE;
}

obx_boolean _obx_elf_create_got_section(obx *abfd, obx_link_info *info) {
  asection *existing = obx_get_section_by_name(abfd, ".got");
  if (existing != nullptr && (existing->flags & OBX_SECT_LINKER_MADE) != 0)
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned int power;
  switch (bed->s->arch_size) {
  case 32:
    power = 2;
    break;
  case 64:
    power = 3;
    break;
  default:
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  const flagword flags = bed->dynamic_sec_flags;
  asection *s = make_dynamic_section(abfd, ".got", flags, power);
  if (s == nullptr)
    return FALSE;
  if (bed->want_got_plt) {
    s = make_dynamic_section(abfd, ".got.plt", flags, power);
    if (s == nullptr)
      return FALSE;
  }
  // The GOT header sits in the last GOT section made.
  s->size += bed->got_header_size;
  if (bed->want_got_sym) {
    elf_link_hash_entry *h = _obx_elf_define_linkage_sym(abfd, info, s, "_GLOBAL_OFFSET_TABLE_");
    elf_hash_table(info)->hgot = h;
    if (h == nullptr)
      return FALSE;
  }
  return TRUE;
}

obx_boolean _obx_elf_create_dynamic_sections(obx *abfd, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  const flagword flags = bed->dynamic_sec_flags;
  const unsigned int file_align = bed->s->log_file_align;

  flagword plt_flags = flags;
  if (bed->plt_not_loaded)
    plt_flags &= ~(OBX_SECT_CODE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  else
    plt_flags |= OBX_SECT_ALLOCATE | OBX_SECT_CODE | OBX_SECT_LOADABLE;
  if (bed->plt_readonly)
    plt_flags |= OBX_SECT_READ_ONLY;
  asection *plt = make_dynamic_section(abfd, ".plt", plt_flags, bed->plt_alignment);
  if (plt == nullptr)
    return FALSE;
  if (bed->want_plt_sym) {
    elf_link_hash_entry *h = _obx_elf_define_linkage_sym(abfd, info, plt, "_PROCEDURE_LINKAGE_TABLE_");
    elf_hash_table(info)->hplt = h;
    if (h == nullptr)
      return FALSE;
  }
  if (make_dynamic_section(abfd, bed->default_use_rela_p ? ".rela.plt" : ".rel.plt", flags | OBX_SECT_READ_ONLY,
                           file_align) == nullptr)
    return FALSE;
  if (!_obx_elf_create_got_section(abfd, info))
    return FALSE;
  if (bed->want_dynbss) {
    // Space for data copied out of shared libraries: no contents in the file.
    if (make_dynamic_section(abfd, ".dynbss", OBX_SECT_ALLOCATE | OBX_SECT_LINKER_MADE, 0) == nullptr)
      return FALSE;
    if (!info->shared && make_dynamic_section(abfd, bed->default_use_rela_p ? ".rela.bss" : ".rel.bss",
                                              flags | OBX_SECT_READ_ONLY, file_align) == nullptr)
      return FALSE;
  }
  return TRUE;
}

elf_link_hash_entry *_obx_elf_define_linkage_sym(obx *abfd, obx_link_info *info, asection *section,
                                                 const char *name) {
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
  // A definition a shared library gave the name does not survive.
  if (h != nullptr)
    h->root.type = obx_link_hash_new;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  obx_link_hash_entry *bh = h != nullptr ? &h->root : nullptr;
  if (!_obx_generic_link_add_one_symbol(info, abfd, name, OBX_SYM_GLOBAL, section, 0, nullptr, FALSE, bed->collect,
                                        &bh))
    return nullptr;
  h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->def_regular = 1;
  h->type = STT_OBJECT;
  h->other = static_cast<std::uint8_t>((h->other & ~ELF_ST_VISIBILITY(0xffu)) | STV_HIDDEN);
  if (bed->elf_backend_hide_symbol != nullptr)
    bed->elf_backend_hide_symbol(info, h, TRUE);
  else
    _obx_elf_link_hash_hide_symbol(info, h, TRUE);
  return h;
}

}  // namespace obxlib
