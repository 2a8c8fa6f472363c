// The ELF link symbol table and the sections and symbols the linker makes
// for dynamic linking.
#include "elflink.h"

#include "elf-sections.h"
#include "elf-syms.h"
#include "elf-versions.h"
#include "elflink-slots.h"

#include <objalloc.h>

#include <algorithm>
#include <memory>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace obxlib {

// ---------------------------------------------------------------- the table and its entries

obx_hash_entry *_obx_elf_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  // A caller that already allocated a larger entry of its own passes it in, and just the fields
  // are set. With none, an entry of the ELF size is taken from the table's arena.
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
  // -1 means no index in either symbol table. Code throughout tests dynindx against -1 to tell
  // whether the symbol is dynamic, so 0 would not do.
  ret->indx = -1;
  ret->dynindx = -1;
  ret->got = htab->init_got_refcount;
  ret->plt = htab->init_plt_refcount;
  // Clears from size to the end of the entry in one go. A field placed before size is not covered
  // and has to be set by hand above.
  std::memset(&ret->size, 0,
              sizeof(elf_link_hash_entry) - offsetof(elf_link_hash_entry, size));
  // Counts as first seen in a non-ELF input until the ELF symbol reader
  // clears the bit.
  ret->non_elf = 1;
  return entry;
}

obx_boolean _obx_elf_link_hash_table_init(elf_link_hash_table *table, obx *abx,
                                          obx_hash_entry *(*newfunc)(obx_hash_entry *, obx_hash_table *,
                                                                     const char *),
                                          unsigned int entsize) {
  std::memset(static_cast<void *>(table), 0, sizeof(elf_link_hash_table));
  // A back end that counts references starts at 1 - 1 = 0, the others at -1. move_refcount and the
  // copying of indirect symbols compare against this starting value.
  const obx_signed_vma can_refcount = get_elf_backend_data(abx)->can_refcount;
  table->init_got_refcount.refcount = can_refcount - 1;
  table->init_plt_refcount.refcount = can_refcount - 1;
  // An offset of all ones stands for no slot; hiding a symbol stores the PLT one into the entry.
  table->init_got_offset.offset = static_cast<obx_vma>(-1);
  table->init_plt_offset.offset = static_cast<obx_vma>(-1);
  // Index 0 of an ELF dynamic symbol table is the null symbol, so the first recorded symbol gets
  // 1.
  table->dynsymcount = 1;
  const obx_boolean ret = _obx_link_hash_table_init(&table->root, abx, newfunc, entsize);
  // Stored after the generic setup, so that it stands whatever that setup put there. It is set
  // even on failure, when the caller discards the table.
  table->root.type = obx_link_elf_hash_table;
  return ret;
}

obx_link_hash_table *_obx_elf_link_hash_table_create(obx *abx) {
  auto *table = static_cast<elf_link_hash_table *>(obx_malloc(sizeof(elf_link_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!_obx_elf_link_hash_table_init(table, abx, _obx_elf_link_hash_newfunc, sizeof(elf_link_hash_entry))) {
    std::free(table);
    return nullptr;
  }
  // Callers hold the generic part and cast it back to the ELF table, which works as long as root
  // is the first member.
  return &table->root;
}

void _obx_elf_link_hash_table_release(obx_link_hash_table *table) {
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  // Frees what the table keeps outside its own arena. Pointers are cleared as they go, and the
  // table itself is left for others to free.
  if (htab->dynstr != nullptr) {
    _obx_elf_strtab_free(htab->dynstr);
    htab->dynstr = nullptr;
  }
  if (htab->merge_info != nullptr) {
    _obx_merge_sections_free(htab->merge_info);
    htab->merge_info = nullptr;
  }
  // Writing the stabs strings frees their tables; a link that stopped
  // before that leaves them here.
  _obx_stab_info_free(&htab->stab_info);
  // Writing the frame header frees the pairs the frame writer recorded.
  std::free(htab->eh_info.array);
  htab->eh_info.array = nullptr;
  // The ".dynamic" entries grow on the heap, one at a time.
  if (htab->dynobj != nullptr)
    if (asection *dynamic = obx_get_section_by_name(htab->dynobj, ".dynamic"); dynamic != nullptr) {
      std::free(dynamic->contents);
      dynamic->contents = nullptr;
    }
}

namespace {

// Moves the giver's reference count onto the receiver when the giver holds
// more than a fresh entry's count.
void move_refcount(gotplt_union &receiver, gotplt_union &giver, gotplt_union initial) {
  // With a starting value of -1, a receiver at -1 and a giver at 2 must end at 2, not 1, so a
  // negative receiver is raised to 0 first. The giver falls back to the starting value, so the
  // same references are not moved twice.
  if (giver.refcount <= initial.refcount)
    return;
  if (receiver.refcount < 0)
    receiver.refcount = 0;
  receiver.refcount += giver.refcount;
  giver = initial;
}

}  // namespace

void _obx_elf_link_hash_copy_indirect(obx_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  // The reference bits are merged whatever the kind of ind. The counts and the dynamic slot move
  // further down, and then just from an entry that is truly indirect and will not be used on its
  // own again.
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
  // dir takes over the slot of ind, so the string reference of its own former slot has to be
  // dropped or the name would stay in the string table for nobody.
  if (dir->dynindx != -1)
    _obx_elf_strtab_delref(htab->dynstr, dir->dynstr_index);
  dir->dynindx = ind->dynindx;
  dir->dynstr_index = ind->dynstr_index;
  // The slot now belongs to dir; leaving it here too would give two entries the same dynamic
  // index.
  ind->dynindx = -1;
  ind->dynstr_index = 0;
}

void _obx_elf_link_hash_hide_symbol(obx_link_info *info, elf_link_hash_entry *h, obx_boolean force_local) {
  // Sets the PLT field to the offset that means no slot, so the symbol has no PLT entry even when
  // it is not forced local.
  h->plt = elf_hash_table(info)->init_plt_offset;
  h->needs_plt = 0;
  if (!force_local)
    return;
  h->forced_local = 1;
  // A local symbol must not stay in the dynamic table. The string reference is dropped once, and
  // the index of -1 keeps a second call from dropping it again.
  if (h->dynindx != -1) {
    h->dynindx = -1;
    _obx_elf_strtab_delref(elf_hash_table(info)->dynstr, h->dynstr_index);
  }
}

// ---------------------------------------------------------------- linker-made dynamic sections

namespace {

// A linker-made section with the given flags and alignment power.
asection *make_dynamic_section(obx *abx, const char *name, flagword flags, unsigned int alignment_power) {
  asection *s = obx_make_section_with_flags(abx, name, flags);
  if (s != nullptr)
    s->alignment_power = alignment_power;
  return s;
}

// One linker-made section: its name, whether it is read-only, and its alignment.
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

obx_boolean _obx_elf_link_create_dynstrtab(obx *abx, obx_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // The first input to need dynamic sections becomes their owner for the whole link. Later calls
  // with other inputs find it set and leave it.
  if (htab->dynobj == nullptr)
    htab->dynobj = abx;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _obx_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return FALSE;
  }
  return TRUE;
}

obx_boolean _obx_elf_link_create_dynamic_sections(obx *abx, obx_link_info *info) {
  // The ELF fields used below do not exist in a table of another kind, so this must come before
  // the cast.
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  elf_link_hash_table *htab = elf_hash_table(info);
  // Called for one input after another; just the first successful call makes the sections.
  if (htab->dynamic_sections_created)
    return TRUE;
  if (!_obx_elf_link_create_dynstrtab(abx, info))
    return FALSE;
  // From here on the sections go to the owner chosen above, which need not be the input that was
  // passed in.
  abx = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  const flagword flags = bed->dynamic_sec_flags;
  const unsigned int file_align = bed->s->log_file_align;

  // A shared library names no program interpreter, so this section is made for an executable
  // alone.
  if (info->executable && make_dynamic_section(abx, ".interp", flags | OBX_SECT_READ_ONLY, 0) == nullptr)
    return FALSE;
  asection *dynamic = nullptr;
  for (const dynamic_section_row &row : always_made) {
    const flagword row_flags = row.read_only ? flags | OBX_SECT_READ_ONLY : flags;
    asection *s = make_dynamic_section(abx, row.name, row_flags, row.file_aligned ? file_align : row.alignment_power);
    if (s == nullptr)
      return FALSE;
    // After the loop this holds the last section made, in which _DYNAMIC is defined next. The
    // ".dynamic" row therefore has to stay last in the table.
    dynamic = s;
  }
  if (info->emit_hash) {
    asection *s = make_dynamic_section(abx, ".hash", flags | OBX_SECT_READ_ONLY, file_align);
    if (s == nullptr)
      return FALSE;
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->sizeof_hash_entry;
  }
  if (info->emit_zyx_hash) {
    asection *s = make_dynamic_section(abx, ".zyx.hash", flags | OBX_SECT_READ_ONLY, file_align);
    if (s == nullptr)
      return FALSE;
    elf_section_data(s)->this_hdr.sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
  }
  // The symbol marking the dynamic section stays inside the output.
  if (_obx_elf_define_linkage_sym(abx, info, dynamic, "_DYNAMIC") == nullptr)
    return FALSE;
  // This back-end routine is required: without one the call fails, since the PLT and GOT sections
  // would be missing.
  if (bed->elf_backend_create_dynamic_sections == nullptr ||
      !bed->elf_backend_create_dynamic_sections(abx, info))
    return FALSE;
  // Set at the very end, so the flag stands for a complete set of sections.
  htab->dynamic_sections_created = TRUE;
  return TRUE;
}

obx_boolean _obx_elf_create_got_section(obx *abx, obx_link_info *info) {
  asection *existing = obx_get_section_by_name(abx, ".got");
  // An input may bring a ".got" of its own; only one made by the linker counts as done.
  if (existing != nullptr && (existing->flags & OBX_SECT_LINKER_MADE) != 0)
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  unsigned int power;
  // The alignment power matches the size of a GOT slot: 2 for 4-byte slots, 3 for 8-byte ones.
  // Another word size is refused.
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
  asection *s = make_dynamic_section(abx, ".got", flags, power);
  if (s == nullptr)
    return FALSE;
  // With a separate PLT part, s moves on to ".got.plt", so both the header space and the
  // _GLOBAL_OFFSET_TABLE_ symbol below go there and not into ".got".
  if (bed->want_got_plt) {
    s = make_dynamic_section(abx, ".got.plt", flags, power);
    if (s == nullptr)
      return FALSE;
  }
  // The GOT header sits in the last GOT section made.
  s->size += bed->got_header_size;
  if (bed->want_got_sym) {
    elf_link_hash_entry *h = _obx_elf_define_linkage_sym(abx, info, s, "_GLOBAL_OFFSET_TABLE_");
    elf_hash_table(info)->hgot = h;
    if (h == nullptr)
      return FALSE;
  }
  return TRUE;
}

obx_boolean _obx_elf_create_dynamic_sections(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  const flagword flags = bed->dynamic_sec_flags;
  const unsigned int file_align = bed->s->log_file_align;

  // A PLT that is not loaded loses its code, load and contents flags, while an ordinary one gains
  // the flags of loaded code. Being read-only is decided separately.
  flagword plt_flags = flags;
  if (bed->plt_not_loaded)
    plt_flags &= ~(OBX_SECT_CODE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  else
    plt_flags |= OBX_SECT_ALLOCATE | OBX_SECT_CODE | OBX_SECT_LOADABLE;
  if (bed->plt_readonly)
    plt_flags |= OBX_SECT_READ_ONLY;
  asection *plt = make_dynamic_section(abx, ".plt", plt_flags, bed->plt_alignment);
  if (plt == nullptr)
    return FALSE;
  if (bed->want_plt_sym) {
    elf_link_hash_entry *h = _obx_elf_define_linkage_sym(abx, info, plt, "_PROCEDURE_LINKAGE_TABLE_");
    elf_hash_table(info)->hplt = h;
    if (h == nullptr)
      return FALSE;
  }
  // The back end's default relocation form picks between records with an addend and records
  // without one, and the name follows.
  if (make_dynamic_section(abx, bed->default_use_rela_p ? ".rela.plt" : ".rel.plt", flags | OBX_SECT_READ_ONLY,
                           file_align) == nullptr)
    return FALSE;
  if (!_obx_elf_create_got_section(abx, info))
    return FALSE;
  if (bed->want_dynbss) {
    // Space for data copied out of shared libraries: no contents in the file.
    if (make_dynamic_section(abx, ".dynbss", OBX_SECT_ALLOCATE | OBX_SECT_LINKER_MADE, 0) == nullptr)
      return FALSE;
    // Copy relocations belong to the program that holds the copy, so a shared output gets no
    // section for them.
    if (!info->shared && make_dynamic_section(abx, bed->default_use_rela_p ? ".rela.bss" : ".rel.bss",
                                              flags | OBX_SECT_READ_ONLY, file_align) == nullptr)
      return FALSE;
  }
  return TRUE;
}

elf_link_hash_entry *_obx_elf_define_linkage_sym(obx *abx, obx_link_info *info, asection *section,
                                                 const char *name) {
  // Looks without creating, so an existing entry can be reset below before the definition is
  // added. Otherwise the adder would see the old definition and could take the new one for a
  // clash.
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
  // A definition a shared library gave the name does not survive.
  if (h != nullptr)
    h->root.type = obx_link_hash_new;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  obx_link_hash_entry *bh = h != nullptr ? &h->root : nullptr;
  if (!_obx_generic_link_add_one_symbol(info, abx, name, OBX_SYM_GLOBAL, section, 0, nullptr, FALSE, bed->collect,
                                        &bh))
    return nullptr;
  h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->def_regular = 1;
  h->type = STT_OBJECT;
  // Replaces just the visibility bits of the field with hidden; the other bits in it survive.
  h->other = static_cast<std::uint8_t>((h->other & ~ELF_ST_VISIBILITY(0xffu)) | STV_HIDDEN);
  // Hiding comes after the definition, and forces the symbol local so that it gets no dynamic
  // slot.
  elf_hide_symbol(info, bed, h, TRUE);
  return h;
}

}  // namespace obxlib

// ---------------------------------------------------------------- dynamic symbols and relocations

namespace obxlib {

obx_boolean obx_elf_link_record_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h) {
  if (h->dynindx != -1)
    return TRUE;
  elf_link_hash_table *htab = elf_hash_table(info);
  const unsigned visibility = ELF_ST_VISIBILITY(h->other);
  // A symbol hidden from other modules becomes local instead of dynamic, and that counts as
  // success: a caller must not read TRUE as having an index. Undefined ones still go on, since
  // their definition is yet to be found.
  if ((visibility == STV_INTERNAL || visibility == STV_HIDDEN) && h->root.type != obx_link_hash_undefined &&
      h->root.type != obx_link_hash_undefweak) {
    h->forced_local = 1;
    if (!htab->is_relocatable_executable)
      return TRUE;
  }
  // Indices are handed out in the order symbols are recorded. restore_table relies on that to find
  // the ones given out since a save.
  h->dynindx = static_cast<std::int32_t>(htab->dynsymcount);
  ++htab->dynsymcount;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _obx_elf_strtab_init();
    if (htab->dynstr == nullptr)
      return FALSE;
  }
  // The version never enters the dynamic string table.
  const char *name = h->root.root.string;
  const char *at = std::strchr(name, '@');
  obx_size_type index;
  if (at == nullptr) {
    index = _obx_elf_strtab_add(htab->dynstr, name, FALSE);
  } else {
    // The part before the '@' is copied out, so foo@@V1 is entered as foo. The copy is freed right
    // after, which is why it is added with TRUE, unlike the entry's own long-lived name.
    const std::size_t length = static_cast<std::size_t>(at - name);
    auto *cut = static_cast<char *>(obx_malloc(length + 1));
    if (cut == nullptr)
      return FALSE;
    std::memcpy(cut, name, length);
    cut[length] = '\0';
    index = _obx_elf_strtab_add(htab->dynstr, cut, TRUE);
    std::free(cut);
  }
  if (index == elf_strtab_failed)
    return FALSE;
  h->dynstr_index = static_cast<std::uint32_t>(index);
  return TRUE;
}

void obx_elf_link_mark_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h->dynamic || info->relocatable)
    return;
  obx_elf_dynamic_list *list = info->dynamic_list;
  // Two ways to be marked: the link exports data and either the entry or the symbol at hand is a
  // data object, or the dynamic list takes the name. The list is asked just for a new entry, so
  // once per name and not again at later mentions.
  if ((info->dynamic_data &&
       (h->type == STT_OBJECT || (sym != nullptr && ELF_ST_TYPE(sym->st_info) == STT_OBJECT))) ||
      (list != nullptr && h->root.type == obx_link_hash_new &&
       list->match(&list->head, nullptr, h->root.root.string) != nullptr))
    h->dynamic = 1;
}

namespace {

// One relocation section of an input into internal records.
bool read_relocs_from_section(obx *abx, asection *sec, Elf_Internal_Shdr *rel_hdr, void *external,
                              Elf_Internal_Rela *internal) {
  const elf_size_info *s = get_elf_backend_data(abx)->s;
  if (obx_seek(abx, rel_hdr->sh_offset, SEEK_SET) != 0 ||
      obx_bread(external, rel_hdr->sh_size, abx) != rel_hdr->sh_size)
    return false;
  decltype(s->swap_reloc_in) swap_in;
  // The record size in the header, not the section's kind, decides between records with and
  // without an addend. A size that fits neither is refused, which also keeps the loop below from
  // standing still on 0.
  if (rel_hdr->sh_entsize == s->sizeof_rel)
    swap_in = s->swap_reloc_in;
  else if (rel_hdr->sh_entsize == s->sizeof_rela)
    swap_in = s->swap_reloca_in;
  else {
    obx_set_error(obx_error_wrong_format);
    return false;
  }
  const Elf_Internal_Shdr &symtab_hdr = elf_tdata(abx)->symtab_hdr;
  // The number of symbols in the input's table, which bounds the symbol index of a relocation.
  const obx_size_type nsyms = symtab_hdr.sh_size / s->sizeof_sym;
  const auto *erela = static_cast<const obx_byte *>(external);
  const auto *end = erela + rel_hdr->sh_size;
  Elf_Internal_Rela *irela = internal;
  // Stops when less than a whole record is left, so trailing bytes are not read as one.
  for (; erela + rel_hdr->sh_entsize <= end; erela += rel_hdr->sh_entsize) {
    swap_in(abx, erela, irela);
    const obx_vma r_symndx = ELF32_R_SYM(irela->r_info);
    if (r_symndx >= nsyms) {
      _obx_error_handler(_("%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'"), abx,
                         sec, static_cast<unsigned long>(r_symndx), static_cast<unsigned long>(nsyms),
                         static_cast<unsigned long>(irela->r_offset));
      obx_set_error(obx_error_bad_value);
      return false;
    }
    // One record of the file may stand for several internal ones; the next goes after that group.
    irela += s->int_rels_per_ext_rel;
  }
  return true;
}

// Whether a relocation section lies inside the input, when its size is
// known; the size is asked of the host once while the input stays open.
bool inside_file(obx *abx, const Elf_Internal_Shdr *hdr) {
  const std::uint64_t offset = static_cast<std::uint64_t>(hdr->sh_offset);
  // An offset beyond the signed range would turn negative in the cast to file_ptr, so it is ruled
  // out before the range check sees it.
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         obx_range_within_file(abx, static_cast<file_ptr>(offset), hdr->sh_size);
}

}  // namespace

// Reads the relocations of o into internal form, using the caller's buffers where given. A null
// result means either no relocations or an error, so callers test reloc_count first. Without
// keep_memory and without a buffer of its own, the caller has to free the result unless it is the
// copy cached in the section's ELF data.
Elf_Internal_Rela *_obx_elf_link_read_relocs(obx *abx, asection *o, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs, obx_boolean keep_memory) {
  obx_elf_section_data *esdo = elf_section_data(o);
  if (esdo->relocs != nullptr)
    return esdo->relocs;
  if (o->reloc_count == 0)
    return nullptr;
  // A section can have two relocation sections. Their records are read one after the other into
  // the same internal buffer.
  Elf_Internal_Shdr *rel_hdr = &esdo->rel_hdr;
  Elf_Internal_Shdr *rel_hdr2 = esdo->rel_hdr2;
  // Sizes from the file are checked before anything is allocated for them.
  if (!inside_file(abx, rel_hdr) || (rel_hdr2 != nullptr && !inside_file(abx, rel_hdr2))) {
    obx_set_error(obx_error_file_truncated);
    return nullptr;
  }
  const elf_size_info *s = get_elf_backend_data(abx)->s;
  Elf_Internal_Rela *alloc1 = nullptr;
  void *alloc2 = nullptr;
  if (internal_relocs == nullptr) {
    const obx_size_type size =
        static_cast<obx_size_type>(o->reloc_count) * s->int_rels_per_ext_rel * sizeof(Elf_Internal_Rela);
    // A kept buffer lives in the input's arena and goes with it. The other comes from the heap and
    // is remembered in alloc1, so that a failure can free it.
    if (keep_memory)
      internal_relocs = static_cast<Elf_Internal_Rela *>(obx_alloc(abx, size));
    else
      internal_relocs = alloc1 = static_cast<Elf_Internal_Rela *>(obx_malloc(size));
    if (internal_relocs == nullptr)
      return nullptr;
  }
  bool ok = true;
  if (external_relocs == nullptr) {
    const obx_size_type size = rel_hdr->sh_size + (rel_hdr2 != nullptr ? rel_hdr2->sh_size : 0);
    // One buffer takes the bytes of both sections. At least one byte is asked for, since a request
    // for 0 may answer null and look like a failure.
    external_relocs = alloc2 = obx_malloc(size == 0 ? 1 : size);
    ok = external_relocs != nullptr;
  }
  // Each section must hold no more records than the internal buffer has room for.
  const obx_size_type count1 = rel_hdr->sh_entsize == 0 ? 0 : rel_hdr->sh_size / rel_hdr->sh_entsize;
  const obx_size_type count2 =
      rel_hdr2 == nullptr || rel_hdr2->sh_entsize == 0 ? 0 : rel_hdr2->sh_size / rel_hdr2->sh_entsize;
  // The internal buffer was sized from reloc_count, while the headers say how much will be
  // written. With a count of 10, headers that hold 6 and 5 records would run past its end and are
  // refused.
  if (ok && count1 + count2 > o->reloc_count) {
    obx_set_error(obx_error_bad_value);
    ok = false;
  }
  // Each step runs just when the ones before it succeeded, so a single cleanup below serves all
  // failures.
  ok = ok && read_relocs_from_section(abx, o, rel_hdr, external_relocs, internal_relocs);
  ok = ok && (rel_hdr2 == nullptr ||
              read_relocs_from_section(abx, o, rel_hdr2, static_cast<obx_byte *>(external_relocs) + rel_hdr->sh_size,
                                       internal_relocs + count1 * s->int_rels_per_ext_rel));
  std::free(alloc2);
  if (!ok) {
    std::free(alloc1);
    return nullptr;
  }
  // Later calls get this pointer back. A buffer the caller brought is cached as well, so with
  // keep_memory it has to outlive the section's use.
  if (keep_memory)
    esdo->relocs = internal_relocs;
  return internal_relocs;
}

}  // namespace obxlib

// ---------------------------------------------------------------- symbol merging

namespace obxlib {

namespace {

// Walks the whole chain of forwarding entries, however long, to the one that holds the symbol's
// state.
elf_link_hash_entry *follow_links(elf_link_hash_entry *h) {
  while (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

bool is_common_definition(const elf_backend_data *bed, Elf_Internal_Sym *sym) {
  return bed->common_definition != nullptr ? bed->common_definition(sym) != FALSE : sym->st_shndx == SHN_COMMON;
}

bool is_dynamic_input(const obx *abx) { return (abx->flags & OBX_FILE_DYNAMIC) != 0; }

// The list is linked through the entries and its last one has no next, so that one is recognised
// by the table's tail pointer.
bool on_undefined_list(obx_link_info *info, elf_link_hash_entry *h) {
  return h->root.u.undef.next != nullptr || info->hash->undefs_tail == &h->root;
}

// The TLS side of a clash named first, in the message that fits what each
// side is.
void report_tls_clash(const char *name, obx *tls_obx, asection *tls_sec, bool tls_def, obx *other_obx,
                      asection *other_sec, bool other_def) {
  // The handler takes the input and section arguments ahead of the others, so name is passed last
  // in each call although it is printed first.
  if (tls_def && other_def)
    _obx_error_handler(_("%s: TLS definition in %B section %A mismatches non-TLS definition in %B section %A"),
                       tls_obx, tls_sec, other_obx, other_sec, name);
  else if (!tls_def && !other_def)
    _obx_error_handler(_("%s: TLS reference in %B mismatches non-TLS reference in %B"), tls_obx, other_obx, name);
  else if (tls_def)
    _obx_error_handler(_("%s: TLS definition in %B section %A mismatches non-TLS reference in %B"), tls_obx,
                       tls_sec, other_obx, name);
  else
    _obx_error_handler(_("%s: TLS reference in %B mismatches non-TLS definition in %B section %A"), tls_obx,
                       other_obx, other_sec, name);
  obx_set_error(obx_error_bad_value);
}

// An old definition of a shared library gives way to an ordinary one: the
// entry becomes an undefined reference of its old owner.  Answers the
// indirect slot entry to fold in afterwards, or none.
elf_link_hash_entry *flip_to_undefined(elf_link_hash_entry *h, elf_link_hash_entry *slot, obx *owner) {
  h->root.type = obx_link_hash_undefined;
  h->root.u.undef.aobx = owner;
  // A versioned slot has to swap roles with h, which step 23 does. Without one the entry keeps its
  // place, but loses the version node of the old definition.
  if (slot->root.type == obx_link_hash_indirect)
    return slot;
  h->verinfo.vertree = nullptr;
  return nullptr;
}

}  // namespace

// Decides how a new symbol meets what the table knows under its name, before the generic adder
// runs. skip leaves the symbol out; override turns the shared library's definition into a
// reference or a common symbol, with *psec and *pvalue changed to suit. *sym_hash gets the entry
// under the name itself, which may still be a forwarding one. pold_alignment is null when the call
// comes from _obx_elf_add_default_symbol.
obx_boolean _obx_elf_merge_symbol(obx *abx, obx_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                  asection **psec, obx_vma *pvalue, unsigned int *pold_alignment,
                                  elf_link_hash_entry **sym_hash, obx_boolean *skip, obx_boolean *override,
                                  obx_boolean *type_change_ok, obx_boolean *size_change_ok) {
  *skip = FALSE;
  *override = FALSE;
  asection *sec = *psec;
  const unsigned int bind = ELF_ST_BIND(sym->st_info);
  const unsigned int new_type = ELF_ST_TYPE(sym->st_info);

  // 1. Thread-local symbols of just-symbols input stay out.
  if (new_type == STT_TLS && sec->sec_info_type == OBX_SEC_INFO_JUST_SYMS) {
    *skip = TRUE;
    return TRUE;
  }
  // 2.
  elf_link_hash_entry *h;
  // Both lookups create the entry when it is missing. Just references go through the wrapping
  // lookup, so a wrapped name is redirected where it is used while its definition keeps its own
  // name.
  if (!obx_is_und_section(sec))
    h = elf_link_hash_lookup(elf_hash_table(info), name, TRUE, FALSE, FALSE);
  else
    h = reinterpret_cast<elf_link_hash_entry *>(obx_wrapped_link_hash_lookup(abx, info, name, TRUE, FALSE, FALSE));
  if (h == nullptr)
    return FALSE;
  *sym_hash = h;
  // An input of another format than the output gets its entry but none of the ELF rules below.
  if (abx->xvec != info->output_obx->xvec)
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(abx);

  // 3.
  elf_link_hash_entry *slot = h;
  // h moves on to the entry with the state, while slot stays at the name as written. Steps 12 and
  // 21 need both, to see whether a plain name such as foo forwards to foo@@V1.
  h = follow_links(h);
  obx_elf_link_mark_dynamic_symbol(info, h, sym);
  // 4.
  if (h->root.type == obx_link_hash_new) {
    // Nothing to merge with yet; the entry is merely noted as known from an ELF input.
    h->non_elf = 0;
    return TRUE;
  }
  // 5.
  obx *oldobx = nullptr;
  asection *oldsec = nullptr;
  // Finds who brought the old symbol. A reference keeps its input directly; a definition or common
  // symbol leads there through its section.
  switch (h->root.type) {
    case obx_link_hash_undefined:
    case obx_link_hash_undefweak: oldobx = h->root.u.undef.aobx; break;
    case obx_link_hash_defined:
    case obx_link_hash_defweak:
      oldsec = h->root.u.def.section;
      oldobx = oldsec->owner;
      break;
    case obx_link_hash_common:
      oldsec = h->root.u.c.p->section;
      oldobx = oldsec->owner;
      break;
    default: break;
  }
  // 6. A symbol is never merged with itself.
  if (oldobx == abx && (!is_dynamic_input(abx) || !h->def_regular))
    return TRUE;

  // 7.
  const bool newdyn = is_dynamic_input(abx);
  // A section that belongs to no input has no file flags to ask, so the flag on its section symbol
  // answers instead.
  bool olddyn = false;
  if (oldobx != nullptr)
    olddyn = is_dynamic_input(oldobx);
  else if (oldsec != nullptr)
    olddyn = (oldsec->symbol->flags & OBX_SYM_DYNAMIC) != 0;
  // A common symbol does not count as a definition on either side; its section may be the shared
  // common section or one of the input's own with the common flag.
  bool newdef = !obx_is_und_section(sec) && !obx_is_com_section(sec) && (sec->flags & OBX_SECT_COMMON) == 0;
  bool olddef = h->root.type != obx_link_hash_undefined && h->root.type != obx_link_hash_undefweak &&
                h->root.type != obx_link_hash_common;

  // 8. A shared library's definition of another type than an ordinary
  // definition that stays local.
  if (pold_alignment == nullptr && !info->shared && !info->export_dynamic && !h->ref_dynamic && newdyn && newdef &&
      !olddyn && (olddef || h->root.type == obx_link_hash_common) && new_type != STT_NOTYPE &&
      h->type != STT_NOTYPE && new_type != h->type &&
      !(elf_is_function_type(bed, new_type) && elf_is_function_type(bed, h->type))) {
    *skip = TRUE;
    return TRUE;
  }

  // 9.
  if ((new_type == STT_TLS || h->type == STT_TLS) && new_type != h->type && oldobx != nullptr) {
    // The message wants the thread-local side first, so the two sides are swapped when the old
    // symbol is the thread-local one.
    if (new_type == STT_TLS)
      report_tls_clash(name, abx, sec, newdef, oldobx, oldsec, olddef);
    else
      report_tls_clash(name, oldobx, oldsec, olddef, abx, sec, newdef);
    return FALSE;
  }

  // 10.
  if (newdyn && !h->dynamic_def) {
    if (!obx_is_und_section(sec))
      h->dynamic_def = 1;
    else if (!h->ref_dynamic && bind == STB_WEAK)
      h->dynamic_weak = 1;
    else if (h->ref_dynamic && bind != STB_WEAK)
      h->dynamic_weak = 0;
  }

  // 11. A visibility that forbids the shared library's definition.
  if (newdyn && !obx_is_und_section(sec) && ELF_ST_VISIBILITY(h->other) != STV_DEFAULT) {
    *skip = TRUE;
    // The library's definition is not used, but the library still mentions the name. A protected
    // symbol stays visible to other modules and so gets a dynamic slot; a hidden or internal one
    // does not.
    h->ref_dynamic = 1;
    if (ELF_ST_VISIBILITY(h->other) == STV_PROTECTED)
      return obx_elf_link_record_dynamic_symbol(info, h);
    return TRUE;
  }

  // 12. An ordinary symbol with a visibility removes a shared library's definition.
  if (!newdyn && ELF_ST_VISIBILITY(sym->st_other) != STV_DEFAULT && h->def_dynamic) {
    // The plain name forwards to the library's versioned entry. The ordinary symbol needs the
    // plain entry for itself, so what ordinary inputs collected on h is first moved over to slot,
    // and slot is used from then on.
    if (slot->root.type == obx_link_hash_indirect) {
      const obx_link_hash_type former = h->root.type;
      if (h->ref_regular) {
        slot->root.type = h->root.type;
        // Counts and the dynamic slot are copied just from an entry of indirect type, so h is
        // turned indirect before the copy. For a protected symbol it stays so and forwards to
        // slot; otherwise it gets its former type back and slot is made local.
        h->root.type = obx_link_hash_indirect;
        elf_copy_indirect_symbol(info, bed, slot, h);
        if (ELF_ST_VISIBILITY(sym->st_other) == STV_PROTECTED) {
          h->root.u.i.link = &slot->root;
          slot->dynamic_def = 1;
          slot->ref_dynamic = 1;
        } else {
          h->root.type = former;
          slot->ref_dynamic = 0;
          elf_hide_symbol(info, bed, slot, TRUE);
        }
      } else {
        h->root.type = former;
        slot->ref_dynamic = 0;
        elf_hide_symbol(info, bed, slot, TRUE);
      }
      h = slot;
    }
    // An entry on the list of undefined symbols is chained through this very union. Resetting it
    // to new with a cleared owner would not fit its place there, so it stays an undefined symbol,
    // now of this input.
    if (obx_is_und_section(sec) && on_undefined_list(info, h)) {
      h->root.type = obx_link_hash_undefined;
      h->root.u.undef.aobx = abx;
    } else {
      h->root.type = obx_link_hash_new;
      h->root.u.undef.aobx = nullptr;
    }
    // The library's definition is gone from the entry but remains on record as a dynamic reference
    // and as a name that some library defines.
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      h->ref_dynamic = 1;
      h->dynamic_def = 1;
    }
    // Size and type came from the library; cleared, they are taken afresh from the ordinary
    // symbol.
    h->size = 0;
    h->type = 0;
    return TRUE;
  }

  // 13.
  bool newweak = bind == STB_WEAK;
  bool oldweak = h->root.type == obx_link_hash_defweak || h->root.type == obx_link_hash_undefweak;
  // Weakness does not count between an ordinary definition and a shared library's: a weak ordinary
  // definition still wins over a strong one of a library, whichever comes first.
  if (!newdyn && olddyn && newdef)
    newweak = false;
  if (newdyn && !olddyn && olddef)
    oldweak = false;

  // 14.
  const bool old_function = elf_is_function_type(bed, h->type);
  const bool new_function = elf_is_function_type(bed, new_type);
  // A changed type is accepted between two functions, when either side is weak, or when a
  // definition meets a mere reference. An accepted type change brings an accepted size change with
  // it.
  if ((old_function && new_function) || newweak || oldweak || (newdef && h->root.type == obx_link_hash_undefined))
    *type_change_ok = TRUE;
  if (*type_change_ok || h->root.type == obx_link_hash_undefined)
    *size_change_ok = TRUE;

  // 15.
  bool newdyncommon = newdyn && newdef && !newweak && (sec->flags & OBX_SECT_ALLOCATE) != 0 &&
                      (sec->flags & OBX_SECT_LOADABLE) == 0 && sym->st_size > 0 && !new_function;
  // The same test for the old symbol: sized data that takes memory but has no loaded contents, as
  // uninitialised data in a library does. Such a symbol is treated much like a common one.
  bool olddyncommon = olddyn && olddef && h->root.type == obx_link_hash_defined && h->def_dynamic &&
                      (h->root.u.def.section->flags & OBX_SECT_ALLOCATE) != 0 &&
                      (h->root.u.def.section->flags & OBX_SECT_LOADABLE) == 0 && h->size > 0 && !old_function;

  // 16. No back end of this system merges symbols itself.

  // 17.
  if (olddyncommon && newdyncommon && sym->st_size != h->size) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldobx, obx_link_hash_common, h->size, abx,
                                          obx_link_hash_common, sym->st_size))
      return FALSE;
    // The larger of the two sizes is kept. With 4 bytes known and 8 in the new library, the entry
    // ends at 8.
    if (sym->st_size > h->size)
      h->size = sym->st_size;
    *size_change_ok = TRUE;
  }

  // 18. A shared library's definition yields to the one in the link.
  if (newdyn && newdef &&
      (olddef || (h->root.type == obx_link_hash_common && (newweak || new_function)))) {
    *override = TRUE;
    // From here on the symbol is a plain reference, so the later steps that look for a new
    // definition pass it by.
    newdef = false;
    newdyncommon = false;
    *psec = sec = obx_und_section;
    *size_change_ok = TRUE;
    if (h->root.type == obx_link_hash_common)
      *type_change_ok = TRUE;
  }

  // 19.
  if (newdyncommon && h->root.type == obx_link_hash_common) {
    *override = TRUE;
    // The library's data becomes a common symbol with its size as the value, so that it meets the
    // ordinary common symbol as one of the same kind. It no longer counts as a library definition
    // in the steps below.
    newdef = false;
    newdyncommon = false;
    *pvalue = sym->st_size;
    *psec = sec = bed->common_section != nullptr ? bed->common_section(oldsec) : obx_com_section;
    *size_change_ok = TRUE;
  }

  // 20.
  if (newdef && olddef && newweak) {
    *skip = TRUE;
    // A weak definition adds nothing to an entry that already has a definition.
    return TRUE;
  }

  // 21. The ordinary definition replaces the shared library's.
  elf_link_hash_entry *flip = nullptr;
  // Applies to an ordinary definition, and also to an ordinary common symbol when the library's
  // symbol is weak or a function. A common symbol against plain library data is left to step 22.
  if (!newdyn && (newdef || (obx_is_com_section(sec) && (oldweak || old_function))) && olddyn && olddef &&
      h->def_dynamic) {
    flip = flip_to_undefined(h, slot, h->root.u.def.section->owner);
    *size_change_ok = TRUE;
    // The old definition no longer exists, so step 22 must not take it for common-like data.
    olddef = false;
    olddyncommon = false;
    if (obx_is_com_section(sec))
      *type_change_ok = TRUE;
  }

  // 22. An ordinary common against a common-looking shared-library symbol.
  if (olddyncommon && !newdyn && obx_is_com_section(sec)) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldobx, obx_link_hash_common, h->size, abx,
                                          obx_link_hash_common, sym->st_size))
      return FALSE;
    // The common symbol grows to the library's size when that is larger, and the alignment of the
    // library's section goes back to the caller, which hands it to set_common_alignment.
    if (h->size > *pvalue)
      *pvalue = h->size;
    if (pold_alignment != nullptr)
      *pold_alignment = h->root.u.def.section->alignment_power;
    olddef = false;
    olddyncommon = false;
    flip = flip_to_undefined(h, slot, h->root.u.def.section->owner);
    *size_change_ok = TRUE;
    *type_change_ok = TRUE;
  }

  // 23. A versioned name of a shared library now defined by an ordinary input.
  if (flip != nullptr) {
    // Turns the forwarding round. Before, foo led to the library's foo@@V1; now foo is the
    // undefined entry that the ordinary definition will fill, and foo@@V1 leads to foo. References
    // gathered under the versioned name follow, and the library's definition is kept as a
    // reference.
    flip->root.type = h->root.type;
    flip->root.u.undef.aobx = h->root.u.undef.aobx;
    h->root.type = obx_link_hash_indirect;
    h->root.u.i.link = &flip->root;
    elf_copy_indirect_symbol(info, bed, flip, h);
    if (h->def_dynamic) {
      h->def_dynamic = 0;
      flip->ref_dynamic = 1;
    }
  }
  return TRUE;
}

}  // namespace obxlib

// ---------------------------------------------------------------- default versions

namespace obxlib {

namespace {

// A copy in the table's arena of the first length characters of name, or of
// its first length + 1 with the character at drop left out.
char *table_copy(obx_link_info *info, const char *name, std::size_t length, std::size_t drop = SIZE_MAX) {
  auto *copy = static_cast<char *>(obx_hash_allocate(&info->hash->table, static_cast<unsigned int>(length + 1)));
  if (copy == nullptr)
    return nullptr;
  // With drop beyond the end this is a plain copy. Otherwise foo@@V1 with length 6 and drop 3
  // copies "foo", skips one '@' and copies "@V1", giving foo@V1.
  if (drop >= length) {
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    return copy;
  }
  std::memcpy(copy, name, drop);
  std::memcpy(copy + drop, name + drop + 1, length - drop);
  copy[length] = '\0';
  return copy;
}

// Whether the entry just made indirect needs a dynamic slot.
bool indirect_needs_dynsym(obx *abx, obx_link_info *info, elf_link_hash_entry *hi) {
  // A definition from an ordinary input needs a slot when the output is shared or a library refers
  // to the name; one from a library needs it when an ordinary input does.
  if (!is_dynamic_input(abx))
    return info->shared || hi->ref_dynamic;
  return hi->ref_regular != 0;
}

}  // namespace

obx_boolean _obx_elf_add_default_symbol(obx *abx, obx_link_info *info, elf_link_hash_entry *h, const char *name,
                                        Elf_Internal_Sym *sym, asection **psec, obx_vma *value,
                                        obx_boolean *dynsym, obx_boolean override) {
  // Only a default version, written with "@@", gets further names. Plain names and foo@V1 are done
  // here.
  const char *p = std::strchr(name, '@');
  if (p == nullptr || p[1] != '@')
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_link_hash_table *htab = elf_hash_table(info);

  // 1.
  if (override) {
    elf_link_hash_entry *hi = elf_link_hash_lookup(htab, name, TRUE, FALSE, FALSE);
    if (hi == nullptr)
      return FALSE;
    // An overridden symbol whose name leads to h already resolves as it should, so no further
    // names are made for it.
    for (;;) {
      if (hi == h)
        return TRUE;
      if (hi->root.type != obx_link_hash_indirect && hi->root.type != obx_link_hash_warning)
        break;
      hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
    }
  }

  // 2. The short name, as if the symbol were defined under it.
  const std::size_t shortlen = static_cast<std::size_t>(p - name);
  char *shortname = table_copy(info, name, shortlen);
  if (shortname == nullptr)
    return FALSE;
  obx_boolean skip = FALSE, override_short = FALSE, type_change_ok = FALSE, size_change_ok = FALSE;
  // The merge may change the section, so it works on a copy and the caller's stays as it was for
  // the second merge below.
  asection *sec = *psec;
  elf_link_hash_entry *hi = nullptr;
  if (!_obx_elf_merge_symbol(abx, info, shortname, sym, &sec, value, nullptr, &hi, &skip, &override_short,
                             &type_change_ok, &size_change_ok))
    return FALSE;

  if (!skip) {
    // 3.
    if (!override_short) {
      // The short name becomes an indirect symbol whose target is given by the full name, so that
      // a reference to foo reaches foo@@V1.
      obx_link_hash_entry *bh = &hi->root;
      if (!_obx_generic_link_add_one_symbol(info, abx, shortname, OBX_SYM_INDIRECT, obx_ind_section, 0, name,
                                            FALSE, bed->collect, &bh))
        return FALSE;
      hi = reinterpret_cast<elf_link_hash_entry *>(bh);
    } else {
      // The short name already has a definition that wins. The forwarding is then made the other
      // way: the versioned entry leads to the entry at the end of the short name's chain.
      while (hi->root.type == obx_link_hash_indirect || hi->root.type == obx_link_hash_warning)
        hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
      h->root.type = obx_link_hash_indirect;
      h->root.u.i.link = &hi->root;
      // The library's definition turns into a reference to the winner, which needs a dynamic slot
      // if an ordinary input also uses or defines it.
      if (h->def_dynamic) {
        h->def_dynamic = 0;
        hi->ref_dynamic = 1;
        if ((hi->ref_regular || hi->def_regular) && !obx_elf_link_record_dynamic_symbol(info, hi))
          return FALSE;
      }
      hi = h;
    }
    // 4.
    if (hi->root.type == obx_link_hash_warning)
      hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
    if (hi->root.type == obx_link_hash_indirect) {
      elf_copy_indirect_symbol(info, bed, h, hi);
      if (!*dynsym && indirect_needs_dynsym(abx, info, hi))
        *dynsym = TRUE;
    }
  }

  // 5. The non-default alias name@VER.
  char *alias = table_copy(info, name, std::strlen(name) - 1, shortlen);
  if (alias == nullptr)
    return FALSE;
  skip = override_short = type_change_ok = size_change_ok = FALSE;
  sec = *psec;
  hi = nullptr;
  if (!_obx_elf_merge_symbol(abx, info, alias, sym, &sec, value, nullptr, &hi, &skip, &override_short,
                             &type_change_ok, &size_change_ok))
    return FALSE;
  // The short-name steps above are not undone; it is just the alias that is left out.
  if (skip)
    return TRUE;
  if (override_short) {
    // An entry that already defines the alias simply stays. Another kind of entry here is
    // reported, but does not fail the link.
    if (hi->root.type != obx_link_hash_defined && hi->root.type != obx_link_hash_defweak)
      _obx_error_handler(_("%B: unexpected redefinition of indirect versioned symbol `%s'"), abx, alias);
    return TRUE;
  }
  obx_link_hash_entry *bh = &hi->root;
  if (!_obx_generic_link_add_one_symbol(info, abx, alias, OBX_SYM_INDIRECT, obx_ind_section, 0, name, FALSE,
                                        bed->collect, &bh))
    return FALSE;
  hi = reinterpret_cast<elf_link_hash_entry *>(bh);
  if (hi->root.type == obx_link_hash_indirect) {
    // The alias forwards to h, so references made to foo@V1 before this definition arrived are
    // moved over, and may call for a dynamic slot.
    elf_copy_indirect_symbol(info, bed, h, hi);
    if (!*dynsym && indirect_needs_dynsym(abx, info, hi))
      *dynsym = TRUE;
  }
  return TRUE;
}

}  // namespace obxlib

// ---------------------------------------------------------------- symbol input

namespace obxlib {

// Orders by value and then by section id, so 0 means the same place in the same section. The
// arguments point at entry pointers, as qsort passes them, and the entries must be defined ones
// since the definition part of the union is read.
int elf_sort_symbol(const void *arg1, const void *arg2) {
  const auto *h1 = *static_cast<elf_link_hash_entry *const *>(arg1);
  const auto *h2 = *static_cast<elf_link_hash_entry *const *>(arg2);
  const obx_vma v1 = h1->root.u.def.value;
  const obx_vma v2 = h2->root.u.def.value;
  if (v1 != v2)
    return v1 < v2 ? -1 : 1;
  const int id1 = h1->root.u.def.section->id;
  const int id2 = h2->root.u.def.section->id;
  if (id1 != id2)
    return static_cast<unsigned>(id1) < static_cast<unsigned>(id2) ? -1 : 1;
  return 0;
}

namespace {

// Rounds down: 8 and 10 both give 3, while 0 and 1 give 0.
unsigned int floor_log2(obx_vma value) {
  unsigned int power = 0;
  while (value > 1) {
    value >>= 1;
    ++power;
  }
  return power;
}

// The alignment power of an address: 24 gives 3. For 0 the answer is the largest number, as 0 is a
// multiple of every alignment; the caller lowers it to that of the section.
unsigned int trailing_zeros(obx_vma value) {
  if (value == 0)
    return ~0u;
  unsigned int count = 0;
  while ((value & 1) == 0) {
    value >>= 1;
    ++count;
  }
  return count;
}

// Sections named ".zyx.warning.NAME" become warning symbols NAME of an executable.
bool add_warning_symbols(obx *abx, obx_link_info *info) {
  static constexpr char prefix[] = ".zyx.warning.";
  const elf_backend_data *bed = get_elf_backend_data(abx);
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (std::strncmp(s->name, prefix, sizeof prefix - 1) != 0)
      continue;
    const char *name = s->name + sizeof prefix - 1;
    // A shared library's warning is dropped when the symbol already has a definition, since
    // references will not reach the library's one.
    if (is_dynamic_input(abx)) {
      obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, name, FALSE, FALSE, TRUE);
      if (h != nullptr && (h->type == obx_link_hash_defined || h->type == obx_link_hash_defweak)) {
        s->size = 0;
        continue;
      }
    }
    const obx_size_type size = s->size;
    // The text is as long as the file allows, not as the header claims.
    if (size != 0 && !_obx_section_contents_within_file(abx, s))
      return false;
    // One byte more than the section, for the terminator, as the contents need not end in one and
    // the text is used as a string. It lives as long as the input.
    auto *text = static_cast<char *>(obx_alloc(abx, size + 1));
    if (text == nullptr)
      return false;
    if (!obx_get_section_contents(abx, s, text, 0, size))
      return false;
    text[size] = '\0';
    if (!_obx_generic_link_add_one_symbol(info, abx, name, OBX_SYM_WARNING, s, 0, text, FALSE, bed->collect,
                                          nullptr))
      return false;
    // In a final link the text has served its purpose and the section is kept out of the output; a
    // relocatable output still carries it for the next link.
    if (!info->relocatable) {
      s->size = 0;
      s->flags |= OBX_SECT_EXCLUDE;
    }
  }
  return true;
}

// The section and value of an input symbol; none for a reserved index the
// back end must place.
asection *symbol_section(obx *abx, Elf_Internal_Sym *isym, obx_vma *value) {
  const unsigned int shndx = isym->st_shndx;
  if (shndx == SHN_UNDEF)
    return obx_und_section;
  // Indices above the reserved range are real sections again, so both sides of the range are
  // looked up.
  if (shndx < SHN_LORESERVE || shndx > SHN_HIRESERVE) {
    asection *sec = obx_section_from_elf_index(abx, shndx);
    // An index without a section still yields a usable symbol, taken as absolute.
    if (sec == nullptr)
      return obx_abs_section;
    if (sec->kept_section != nullptr) {
      // A discarded duplicate: the symbol refers to the kept copy.
      isym->st_shndx = SHN_UNDEF;
      return obx_und_section;
    }
    // In linked files the value is an address. The table wants offsets within the section, so
    // 0x1010 in a section at 0x1000 becomes 0x10.
    if ((abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0)
      *value -= sec->vma;
    return sec;
  }
  if (shndx == SHN_ABS)
    return obx_abs_section;
  if (shndx == SHN_COMMON) {
    *value = isym->st_size;
    return obx_com_section;
  }
  // The caller fails the input unless a back-end hook supplies a section before the check.
  return nullptr;
}

// The ".tcommon" section of an input, made when missing.
asection *tcommon_section(obx *abx) {
  asection *tcomm = obx_get_section_by_name(abx, ".tcommon");
  if (tcomm == nullptr)
    tcomm = obx_make_section_with_flags(
        abx, ".tcommon", OBX_SECT_COMMON | OBX_SECT_THREAD_LOCAL | OBX_SECT_ALLOCATE | OBX_SECT_LINKER_MADE);
  return tcomm;
}

// The one input symbol being added, and what the merge found for it.
struct symbol_input {
  Elf_Internal_Sym *isym;
  const char *name;
  flagword flags;
  asection *sec;
  // An offset in sec for a definition and the size for a common symbol, as symbol_section leaves
  // it; the merge may replace it.
  obx_vma value;
  // Follows sec as it was before the merge, and is cleared when the merge overrides the symbol.
  bool definition;
  bool common;
};

// ---- shared libraries

// A list node naming a string of the library, copied into its arena.
obx_link_needed_list *needed_node(obx *abx, const char *name) {
  const std::size_t length = std::strlen(name) + 1;
  // The name is copied, so the node does not depend on how long the library's string table stays
  // in memory.
  auto *copy = static_cast<char *>(obx_alloc(abx, length));
  auto *node = static_cast<obx_link_needed_list *>(obx_alloc(abx, sizeof(obx_link_needed_list)));
  if (copy == nullptr || node == nullptr)
    return nullptr;
  std::memcpy(copy, name, length);
  node->next = nullptr;
  node->by = abx;
  node->name = copy;
  return node;
}

// Adds at the end, so the names keep the order in which the libraries were read. Adding an empty
// list changes nothing.
void append_list(obx_link_needed_list **list, obx_link_needed_list *nodes) {
  while (*list != nullptr)
    list = &(*list)->next;
  *list = nodes;
}

// The library's name, needed names and run paths from its dynamic section;
// the run paths replace the older rpaths when there are any.
bool read_library_names(obx *abx, obx_link_info *info, const char **soname) {
  *soname = nullptr;
  std::vector<Elf_Internal_Dyn> entries;
  unsigned int strtab;
  if (!_obx_elf_read_dynamic_entries(abx, &entries, &strtab))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  obx_link_needed_list *runpath = nullptr, *rpath = nullptr;
  obx_link_needed_list **runpath_tail = &runpath, **rpath_tail = &rpath;
  for (const Elf_Internal_Dyn &dyn : entries) {
    const obx_vma tag = dyn.d_tag;
    if (tag != DT_SONAME && tag != DT_NEEDED && tag != DT_RUNPATH && tag != DT_RPATH)
      continue;
    const char *name = obx_elf_string_from_elf_section(abx, strtab, static_cast<unsigned int>(dyn.d_un.d_val));
    if (name == nullptr)
      return false;
    if (tag == DT_SONAME) {
      *soname = name;
      continue;
    }
    // Old-style paths that come after a new-style one are not even collected; those that came
    // before are dropped at the end, where runpath is preferred.
    if (tag == DT_RPATH && runpath != nullptr)
      continue;
    obx_link_needed_list *node = needed_node(abx, name);
    if (node == nullptr)
      return false;
    if (tag == DT_NEEDED) {
      append_list(&htab->needed, node);
    } else if (tag == DT_RUNPATH) {
      *runpath_tail = node;
      // The tail pointer keeps the order of the entries without walking the list again.
      runpath_tail = &node->next;
    } else {
      *rpath_tail = node;
      rpath_tail = &node->next;
    }
  }
  append_list(&htab->runpath, runpath != nullptr ? runpath : rpath);
  return true;
}

// The table as it was before a library named as needed added its symbols.
struct saved_table {
  // The bucket array can be replaced when the table grows, so its address and size are kept along
  // with the chain heads.
  obx_hash_entry **buckets = nullptr;
  unsigned int size = 0;
  unsigned int count = 0;
  std::vector<obx_hash_entry *> bucket_heads;
  obx_link_hash_entry *undefs = nullptr;
  obx_link_hash_entry *undefs_tail = nullptr;
  obx_size_type dynsymcount = 0;
  // Every entry, and every entry a warning stands for, with its bytes.
  std::vector<obx_hash_entry *> entries;
  // The raw bytes of the entries, entsize for each and in the order of the list above.
  std::vector<unsigned char> bytes;
  std::vector<elf_link_hash_entry *> sym_hashes;
  // A small block taken from the arena after the saving. What is allocated later lies behind it
  // and can be freed with it.
  void *mark = nullptr;
};

bool save_table(obx_link_info *info, elf_link_hash_entry **sym_hashes, std::size_t extsymcount, saved_table &saved) {
  obx_hash_table &table = info->hash->table;
  saved.buckets = table.table;
  saved.size = table.size;
  saved.count = table.count;
  saved.bucket_heads.assign(table.table, table.table + table.size);
  saved.undefs = info->hash->undefs;
  saved.undefs_tail = info->hash->undefs_tail;
  saved.dynsymcount = elf_hash_table(info)->dynsymcount;
  const unsigned int entsize = table.entsize;
  // Copies the full entry size of this table, so fields that a back end adds behind the ELF ones
  // are saved too.
  auto keep = [&](obx_hash_entry *entry) {
    saved.entries.push_back(entry);
    const auto *p = reinterpret_cast<const unsigned char *>(entry);
    saved.bytes.insert(saved.bytes.end(), p, p + entsize);
  };
  for (unsigned int i = 0; i < table.size; ++i)
    for (obx_hash_entry *entry = table.table[i]; entry != nullptr; entry = entry->next) {
      keep(entry);
      auto *h = reinterpret_cast<obx_link_hash_entry *>(entry);
      // The entry a warning stands for is reached through the warning and not through a bucket, so
      // it is saved on its own.
      if (h->type == obx_link_hash_warning)
        keep(&h->u.i.link->root);
    }
  if (sym_hashes != nullptr)
    saved.sym_hashes.assign(sym_hashes, sym_hashes + extsymcount);
  saved.mark = obx_hash_allocate(&table, 1);
  return saved.mark != nullptr;
}

// Gives the table back its saved state, dropping the dynamic names of the
// symbols made dynamic since, and frees what the table allocated since.
void restore_table(obx_link_info *info, elf_link_hash_entry **sym_hashes, const saved_table &saved) {
  elf_link_hash_table *htab = elf_hash_table(info);
  obx_hash_table &table = info->hash->table;
  // Runs before anything is put back, while the entries still show the indices they were given.
  // With a saved count of 5, entries at 5 and above were recorded since and drop their strings.
  for (unsigned int i = 0; i < table.size; ++i)
    for (obx_hash_entry *entry = table.table[i]; entry != nullptr; entry = entry->next) {
      auto *h = reinterpret_cast<elf_link_hash_entry *>(entry);
      if (h->dynindx != -1 && static_cast<obx_size_type>(h->dynindx) >= saved.dynsymcount)
        _obx_elf_strtab_delref(htab->dynstr, h->dynstr_index);
    }
  // The old array is put back before its heads are copied, as the current one may be a larger
  // array made since.
  table.table = saved.buckets;
  table.size = saved.size;
  table.count = saved.count;
  std::copy(saved.bucket_heads.begin(), saved.bucket_heads.end(), table.table);
  const unsigned int entsize = table.entsize;
  // The bytes return to the addresses they came from, so pointers to these entries held elsewhere
  // stay valid. Chains that ran through new entries are repaired as well, since the links are part
  // of the bytes.
  for (std::size_t k = 0; k < saved.entries.size(); ++k)
    std::memcpy(static_cast<void *>(saved.entries[k]), saved.bytes.data() + k * entsize, entsize);
  info->hash->undefs = saved.undefs;
  info->hash->undefs_tail = saved.undefs_tail;
  htab->dynsymcount = saved.dynsymcount;
  std::copy(saved.sym_hashes.begin(), saved.sym_hashes.end(), sym_hashes);
}

// The version text of a shared library's symbol: its definition's name for
// a defined one, its needed version's name for an undefined one; none with
// a message when the number names nothing.
const char *version_text(obx *abx, const char *name, unsigned int vernum, bool defined) {
  elf_obj_tdata *t = elf_tdata(abx);
  if (defined) {
    // Versions 0 and 1 are not named ones. The empty text lets a hidden symbol with such a number
    // become "foo@".
    if (vernum <= 1)
      return "";
    // Version numbers start at 1 and the array at 0, so version 2 is found in element 1. The bound
    // is tested before the element is read.
    const char *text = vernum <= t->cverdefs ? t->verdef[vernum - 1].vd_nodename : nullptr;
    if (text == nullptr) {
      _obx_error_handler(_("%B: %s: invalid version %u (max %d)"), abx, name, vernum,
                         static_cast<int>(t->cverdefs));
      obx_set_error(obx_error_bad_value);
    }
    return text;
  }
  // Needed versions carry their number in the record itself and can stand in any library's list,
  // so they have to be searched for.
  for (Elf_Internal_Verneed *need = t->verref; need != nullptr; need = need->vn_nextref)
    for (Elf_Internal_Vernaux *aux = need->vn_auxptr; aux != nullptr; aux = aux->vna_nextptr)
      if (aux->vna_other == vernum)
        return aux->vna_nodename;
  _obx_error_handler(_("%B: %s: invalid needed version %d"), abx, name, static_cast<int>(vernum));
  obx_set_error(obx_error_bad_value);
  return nullptr;
}

// The name a shared library's symbol enters the table under: name@VER for
// a hidden or non-default version, name@@VER for the default one.
bool decorate_name(obx *abx, obx_link_info *info, symbol_input &in, unsigned int word) {
  const unsigned int vernum = word & VERSYM_VERSION;
  const bool hidden = (word & VERSYM_HIDDEN) != 0;
  // An absolute symbol that is no function keeps its plain name unless it is hidden.
  const bool abs_data =
      obx_is_abs_section(in.sec) && !elf_is_function_type(get_elf_backend_data(abx), ELF_ST_TYPE(in.isym->st_info));
  if (!hidden && (vernum <= 1 || abs_data))
    return true;
  const bool defined = !obx_is_und_section(in.sec);
  const char *text = version_text(abx, in.name, vernum, defined);
  if (text == nullptr)
    return false;
  const std::size_t namelen = std::strlen(in.name);
  const std::size_t textlen = std::strlen(text);
  // A default definition gets two signs, foo@@V1. A hidden one gets foo@V1, and so does a
  // reference, which cannot set a default.
  const bool twice = defined && !hidden;
  // Room for both signs and the terminator: foo with V1 needs at most 3 + 2 + 3 = 8 bytes.
  auto *decorated = static_cast<char *>(
      obx_hash_allocate(&info->hash->table, static_cast<unsigned int>(namelen + textlen + 3)));
  if (decorated == nullptr)
    return false;
  char *p = decorated;
  std::memcpy(p, in.name, namelen);
  p += namelen;
  *p++ = '@';
  if (twice)
    *p++ = '@';
  std::memcpy(p, text, textlen + 1);
  in.name = decorated;
  return true;
}

// Weak data definitions of a shared library meet the strong definitions
// at the same place: each gets the first such as its alias.
bool pair_weak_aliases(obx_link_info *info, elf_link_hash_entry *weaks, elf_link_hash_entry **sym_hashes,
                       std::size_t extsymcount, const elf_backend_data *bed) {
  std::vector<elf_link_hash_entry *> sorted;
  // Collects the candidates for a strong partner. Functions are left out, since the pairing is for
  // data that may be copied.
  for (std::size_t k = 0; k < extsymcount; ++k) {
    elf_link_hash_entry *h = sym_hashes[k];
    if (h != nullptr && h->root.type == obx_link_hash_defined && !elf_is_function_type(bed, h->type))
      sorted.push_back(h);
  }
  // The same order for sorting and searching, or the binary search below would miss matches.
  auto before = [](elf_link_hash_entry *a, elf_link_hash_entry *b) { return elf_sort_symbol(&a, &b) < 0; };
  std::sort(sorted.begin(), sorted.end(), before);
  while (weaks != nullptr) {
    elf_link_hash_entry *h = weaks;
    // Until now this field linked the entries waiting for a partner. The next one is read before
    // the field is cleared for its real use.
    weaks = h->u.weakdef;
    h->u.weakdef = nullptr;
    if (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak)
      continue;
    // Finds the first entry at the same value and section; the loop then runs over the equal ones,
    // passing over h itself, and stops at the first other.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), h, before);
    for (; it != sorted.end() && elf_sort_symbol(&*it, &h) == 0; ++it) {
      elf_link_hash_entry *strong = *it;
      if (strong == h)
        continue;
      h->u.weakdef = strong;
      // Two names for the same data must be dynamic together, so a slot on one side brings a slot
      // to the other.
      if (h->dynindx != -1 && strong->dynindx == -1 && !obx_elf_link_record_dynamic_symbol(info, strong))
        return false;
      if (strong->dynindx != -1 && h->dynindx == -1 && !obx_elf_link_record_dynamic_symbol(info, h))
        return false;
      break;
    }
  }
  return true;
}

// What symbol input knows of a shared library beyond its symbols.
struct library_input {
  // Whether its DT_NEEDED entry is (to be) made.
  bool add_needed = true;
  // The weak definition just put on the weak list, if any.
  elf_link_hash_entry *new_weakdef = nullptr;
};

// Alignment, size, type, visibility and the reference bits of an entry of
// an ELF table after an input's symbol was added.
bool settle_elf_entry(obx *abx, obx_link_info *info, symbol_input &in, elf_link_hash_entry *h,
                      unsigned int old_alignment, obx *old_obx, bool size_change_ok, bool type_change_ok,
                      bool override, std::vector<elf_link_hash_entry *> &nondeflt, library_input &lib) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  Elf_Internal_Sym *isym = in.isym;
  const char *name = in.name;

  // 12.1 alignment warning.
  if ((old_alignment != 0 || in.common) && h->root.type != obx_link_hash_common &&
      (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak)) {
    // A definition's alignment is what its offset allows, lowered to that of its section when the
    // owner is an ordinary input. Offset 0 in a section of power 2 therefore counts as 2.
    const unsigned int symbol_alignment = trailing_zeros(h->root.u.def.value);
    unsigned int normal_align = symbol_alignment;
    asection *hsec = h->root.u.def.section;
    if (hsec->owner != nullptr && (hsec->owner->flags & OBX_FILE_DYNAMIC) == 0 &&
        hsec->alignment_power < normal_align)
      normal_align = hsec->alignment_power;
    unsigned int common_align;
    obx *common_obx;
    obx *normal_obx;
    // An old alignment means that the earlier symbol was the common one and this input brings the
    // definition. Otherwise it is the other way round, and the common symbol's value gives its
    // alignment.
    if (old_alignment != 0) {
      common_align = old_alignment;
      common_obx = old_obx;
      normal_obx = abx;
    } else {
      common_align = floor_log2(isym->st_value);
      common_obx = abx;
      normal_obx = old_obx;
    }
    // A common symbol aligned to 16 (power 4) against a definition at power 2 warns with 4 and 16.
    // The definition is kept; this does not fail the link.
    if (normal_align < common_align) {
      if (normal_obx == nullptr)
        _obx_error_handler(_("Warning: alignment %u of common symbol `%s' in %B is greater than the alignment "
                             "(%u) of its section %A"),
                           common_obx, hsec, 1u << common_align, name, 1u << normal_align);
      else
        _obx_error_handler(_("Warning: alignment %u of symbol `%s' in %B is smaller than %u in %B"), normal_obx,
                           common_obx, 1u << normal_align, name, 1u << common_align);
    }
  }
  // 12.2 size.
  if (isym->st_size != 0 && !obx_is_und_section(in.sec) && (in.definition || h->size == 0)) {
    // A definition replaces the known size, while a symbol that is not one merely fills in a
    // missing size. The warning is held back where the merge found the change acceptable.
    if (h->size != 0 && h->size != isym->st_size && !size_change_ok)
      _obx_error_handler(_("Warning: size of symbol `%s' changed from %lu in %B to %lu in %B"), old_obx, abx, name,
                         static_cast<unsigned long>(h->size), static_cast<unsigned long>(isym->st_size));
    h->size = isym->st_size;
  }
  if (h->root.type == obx_link_hash_common)
    h->size = h->root.u.c.size;
  // 12.3 type.
  const unsigned int type = ELF_ST_TYPE(isym->st_info);
  // Follows the rule for the size: a definition sets the type, and a reference supplies it when
  // none is known.
  if (type != STT_NOTYPE && (in.definition || h->type == STT_NOTYPE)) {
    if (h->type != STT_NOTYPE && h->type != type && !type_change_ok)
      _obx_error_handler(_("Warning: type of symbol `%s' changed from %d to %d in %B"), abx, name,
                         static_cast<int>(h->type), static_cast<int>(type));
    h->type = static_cast<std::uint8_t>(type);
  }
  // 12.4
  const bool dynamic = is_dynamic_input(abx);
  if (bed->elf_backend_merge_symbol_attribute != nullptr)
    bed->elf_backend_merge_symbol_attribute(h, isym, in.definition, dynamic);
  // 12.5 visibility.
  if (!dynamic && in.definition && (abx->no_export || (abx->my_archive != nullptr && abx->my_archive->no_export)) &&
      ELF_ST_VISIBILITY(isym->st_other) != STV_INTERNAL)
    isym->st_other = static_cast<unsigned char>((isym->st_other & ~3u) | STV_HIDDEN);
  // The stricter visibility wins, which is the smaller number as long as default, 0, is kept
  // apart: hidden (2) with protected (3) gives 2. What a shared library says does not count.
  if (!dynamic && ELF_ST_VISIBILITY(isym->st_other) != STV_DEFAULT) {
    const unsigned int hvis = ELF_ST_VISIBILITY(h->other);
    const unsigned int symvis = ELF_ST_VISIBILITY(isym->st_other);
    const unsigned int vis = hvis == STV_DEFAULT ? symvis : (symvis < hvis ? symvis : hvis);
    h->other = static_cast<std::uint8_t>((h->other & ~3u) | vis);
  }
  // 12.6 flags and whether a dynamic slot is needed.
  bool dynsym = false;
  if (!dynamic) {
    if (in.definition) {
      h->def_regular = 1;
    } else {
      h->ref_regular = 1;
      if (ELF_ST_BIND(isym->st_info) != STB_WEAK)
        h->ref_regular_nonweak = 1;
    }
    // An ordinary symbol goes into the dynamic table when the output is not an executable, or when
    // a shared library defines or mentions it.
    dynsym = !info->executable || h->def_dynamic || h->ref_dynamic;
  } else {
    if (in.definition)
      h->def_dynamic = 1;
    else
      h->ref_dynamic = 1;
    // A library's symbol needs a slot once an ordinary input mentions it, or when its alias has
    // one. For an entry just put on the waiting list, u.weakdef is the link to the next waiting
    // entry and not an alias, hence the test against new_weakdef.
    dynsym = h->def_regular || h->ref_regular ||
             (h->u.weakdef != nullptr && lib.new_weakdef != h && h->u.weakdef->dynindx != -1);
  }
  // 12.7 debugging definitions stay local.
  if (in.definition && (in.sec->flags & OBX_SECT_DEBUGGING) != 0) {
    elf_hide_symbol(info, bed, h, TRUE);
    dynsym = false;
  }
  // 12.8
  if (in.definition || h->root.type == obx_link_hash_common) {
    // May add the names foo and foo@V1 for foo@@V1, and may raise the need for a dynamic slot. It
    // runs before the slot is given so that a single decision is made below.
    obx_boolean needed = dynsym;
    if (!_obx_elf_add_default_symbol(abx, info, h, name, isym, &in.sec, &in.value, &needed, override))
      return false;
    dynsym = needed;
  }
  // 12.9 a definition of a non-default version.
  if (!dynamic && in.definition) {
    // Collected now and handled by fold_nondefault_versions after the loop, when the plain names
    // of this input are in the table too.
    const char *p = std::strchr(name, '@');
    if (p != nullptr && p[1] != '@')
      nondeflt.push_back(h);
  }
  // 12.10
  if (dynsym && h->dynindx == -1) {
    if (!obx_elf_link_record_dynamic_symbol(info, h))
      return false;
    // A weak definition and its strong partner stay dynamic together. Again a link of the waiting
    // list must not be taken for a partner.
    elf_link_hash_entry *alias = lib.new_weakdef != h ? h->u.weakdef : nullptr;
    if (alias != nullptr && alias->dynindx == -1 && !obx_elf_link_record_dynamic_symbol(info, alias))
      return false;
  } else if (dynsym && h->dynindx != -1) {
    // The entry got its slot earlier, and a visibility learnt since forbids it, so the slot is
    // taken back.
    const unsigned int vis = ELF_ST_VISIBILITY(h->other);
    if (vis == STV_INTERNAL || vis == STV_HIDDEN)
      elf_hide_symbol(info, bed, h, TRUE);
  }
  // 12.11 A library named as needed is needed once an ordinary input
  // refers to one of its definitions.
  if (dynamic && !lib.add_needed && in.definition && dynsym && h->ref_regular) {
    elf_obj_tdata *t = elf_tdata(abx);
    // A library that must not be recorded as needed cannot supply a symbol that an ordinary input
    // uses, so the link fails here.
    if ((t->dyn_lib_class & DYN_NO_NEEDED) != 0) {
      _obx_error_handler(_("%s: invalid DSO for symbol `%s' definition"), abx->filename, name);
      obx_set_error(obx_error_bad_value);
      return false;
    }
    // Clearing the bit makes elf_link_add_object_symbols keep what the library added instead of
    // restoring the table.
    t->dyn_lib_class = static_cast<dynamic_lib_link_class>(t->dyn_lib_class & ~DYN_AS_NEEDED);
    lib.add_needed = true;
    if (elf_add_dt_needed_tag(abx, info, t->dt_name, TRUE) < 0)
      return false;
  }
  return true;
}

// Every relocation of the ordinary input's sections, for the back end to count.
bool check_input_relocs(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  if (bed->check_relocs == nullptr)
    return true;
  const auto compatible =
      bed->relocs_compatible != nullptr ? bed->relocs_compatible : _obx_elf_default_relocs_compatible;
  // The back end can read just relocations of a kind it knows; an input of another target passes
  // unchecked.
  if (!compatible(abx->xvec, info->output_obx->xvec))
    return true;
  for (asection *o = abx->sections; o != nullptr; o = o->next) {
    // Sections without relocations, debugging sections that will be stripped, and sections whose
    // output is the absolute section, which go nowhere, have nothing to count.
    if ((o->flags & OBX_SECT_HAS_RELOCS) == 0 || o->reloc_count == 0 ||
        ((info->strip == strip_all || info->strip == strip_debugger) && (o->flags & OBX_SECT_DEBUGGING) != 0) ||
        obx_is_abs_section(o->output_section))
      continue;
    Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(abx, o, nullptr, nullptr, info->keep_memory);
    // reloc_count was found to be non-zero above, so null here is a failure and not an empty
    // section.
    if (relocs == nullptr)
      return false;
    const bool ok = bed->check_relocs(abx, info, o, relocs) != FALSE;
    // Relocations cached on the section stay with it; others belong to this loop. They are freed
    // before the result is looked at, so a failure does not leak them.
    if (elf_section_data(o)->relocs != relocs)
      std::free(relocs);
    if (!ok)
      return false;
  }
  return true;
}

// Stabs sections handed to the merger of the table.
bool register_stabs(obx *abx, obx_link_info *info) {
  if (info->traditional_format || info->strip == strip_all || info->strip == strip_debugger)
    return true;
  asection *stabstr = obx_get_section_by_name(abx, ".stabstr");
  if (stabstr == nullptr)
    return true;
  // Carried from one stabs section to the next, since they all refer to the one string section of
  // this input.
  obx_size_type string_offset = 0;
  for (asection *stab = abx->sections; stab != nullptr; stab = stab->next) {
    const char *n = stab->name;
    // Takes ".stab" and names such as ".stab.1", but not ".stabstr", which starts the same way.
    if (std::strncmp(n, ".stab", 5) != 0 || (n[5] != '\0' && !(n[5] == '.' && n[6] >= '0' && n[6] <= '9')) ||
        (stab->flags & OBX_SECT_MERGE) != 0 || obx_is_abs_section(stab->output_section))
      continue;
    // The record lives where the ELF link's writer and offset mapping
    // look for it: the section's ELF data.
    void **sec_info = &elf_section_data(stab)->sec_info;
    if (!_obx_link_section_stabs(abx, &elf_hash_table(info)->stab_info, stab, stabstr, sec_info, &string_offset))
      return false;
    if (*sec_info != nullptr)
      stab->sec_info_type = OBX_SEC_INFO_STABS;
  }
  return true;
}

// A definition under a single "@" replaces the plain name's identical entry.
bool fold_nondefault_versions(obx *abx, obx_link_info *info, const std::vector<elf_link_hash_entry *> &nondeflt,
                              elf_link_hash_entry **sym_hashes, std::size_t extsymcount) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  for (elf_link_hash_entry *h : nondeflt) {
    if (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak)
      continue;
    const char *name = h->root.root.string;
    // Only names with an '@' were collected, so the search finds one. For foo@V1 the plain name is
    // foo.
    const std::size_t length = static_cast<std::size_t>(std::strchr(name, '@') - name);
    char *plain = static_cast<char *>(obx_malloc(length + 1));
    if (plain == nullptr)
      return false;
    std::memcpy(plain, name, length);
    plain[length] = '\0';
    elf_link_hash_entry *hi = elf_link_hash_lookup(elf_hash_table(info), plain, FALSE, FALSE, FALSE);
    std::free(plain);
    // The two are the same definition just when kind, value and section agree; otherwise the plain
    // name is a symbol of its own and stays.
    if (hi == nullptr || hi->root.type != h->root.type || hi->root.u.def.value != h->root.u.def.value ||
        hi->root.u.def.section != h->root.u.def.section)
      continue;
    // Made local while it is still a definition, and then turned into a forward to the versioned
    // entry. The copy has to come last, as counts move only from an entry that is already
    // indirect.
    elf_hide_symbol(info, bed, hi, TRUE);
    hi->root.type = obx_link_hash_indirect;
    hi->root.u.i.link = &h->root;
    elf_copy_indirect_symbol(info, bed, h, hi);
    // Relocations of this input reach symbols through this array, so slots that hold the plain
    // entry are pointed at the one that took over.
    for (std::size_t k = 0; k < extsymcount; ++k)
      if (sym_hashes[k] == hi)
        sym_hashes[k] = h;
  }
  return true;
}

// The alignment of a common entry after a common symbol was added: a
// common definition's value is its alignment.
void set_common_alignment(const symbol_input &in, obx_link_hash_entry *h, unsigned int old_alignment) {
  if ((!in.common && !obx_is_com_section(in.sec)) || h->type != obx_link_hash_common)
    return;
  // A common symbol of the input gives its alignment as its value, so 16 becomes power 4. A symbol
  // that the merge turned into a common one has a real value, so the section's alignment is used
  // instead.
  const unsigned int align = in.common ? floor_log2(in.isym->st_value) : in.sec->alignment_power;
  // The alignment is raised but not lowered. A value of 1 is an explicit request for no alignment
  // and is stored when nothing was known before.
  if (align > old_alignment || (in.isym->st_value == 1 && old_alignment == 0))
    h->u.c.p->alignment_power = align;
  else
    h->u.c.p->alignment_power = old_alignment;
}

// Adds one global symbol of an input straight to a table that is not an
// ELF table: the ELF merge rules and fields do not apply there.
bool add_to_generic_table(obx *abx, obx_link_info *info, symbol_input &in, elf_link_hash_entry **slot) {
  // The slot is typed as an ELF entry, but what it points to here is a generic one, so nothing
  // beyond its root may be used.
  obx_link_hash_entry *bh = nullptr;
  if (!_obx_generic_link_add_one_symbol(info, abx, in.name, in.flags, in.sec, in.value, nullptr, FALSE,
                                        get_elf_backend_data(abx)->collect, &bh))
    return false;
  *slot = reinterpret_cast<elf_link_hash_entry *>(bh);
  return true;
}

// Steps of a shared library before its symbols: its names and paths, its
// sections gone, its needed name, and whether it is already in the link
// (*present).
bool begin_library(obx *abx, obx_link_info *info, library_input &lib, bool *present) {
  *present = false;
  elf_obj_tdata *t = elf_tdata(abx);
  if (abx->sections != nullptr && abx->sections->sec_info_type == OBX_SEC_INFO_JUST_SYMS)
    _obx_abort("elflink", __LINE__, "shared library as just-symbols input");
  // A library that was named as needed by another, or is to be recorded only on use, gets no entry
  // of its own yet.
  lib.add_needed = (t->dyn_lib_class & (DYN_AS_NEEDED | DYN_DT_NEEDED | DYN_NO_NEEDED)) == 0;
  const char *soname = nullptr;
  if (!read_library_names(abx, info, &soname))
    return false;
  // Nothing of a shared library goes into the output.
  obx_section_list_clear(abx);
  // The name recorded for the library is the one in its dynamic section, then one set earlier,
  // then the file name.
  if (soname == nullptr || *soname == '\0')
    soname = t->dt_name;
  if (soname == nullptr || *soname == '\0')
    soname = abx->filename;
  t->dt_name = soname;
  // A negative answer is an error. A positive one means the name is already recorded, and the
  // caller then adds none of the library's symbols again.
  const int found = elf_add_dt_needed_tag(abx, info, soname, lib.add_needed ? TRUE : FALSE);
  if (found < 0)
    return false;
  *present = found > 0;
  return true;
}

// A shared library's version words, one per symbol of its table; an empty
// buffer when it has none.  Fewer words than symbols is a bad value.
bool read_version_words(obx *abx, std::size_t symcount, std::vector<std::uint16_t> &words) {
  elf_obj_tdata *t = elf_tdata(abx);
  // Without version words the buffer stays empty, which the caller uses to choose a default.
  if (t->dynversym_section == 0)
    return true;
  const Elf_Internal_Shdr &hdr = t->dynversym_hdr;
  // Callers index the words by symbol number, so there must be at least as many as there are
  // symbols. Extra ones are ignored.
  if (hdr.sh_size / sizeof(Elf_External_Versym) < symcount) {
    obx_set_error(obx_error_bad_value);
    return false;
  }
  obx_byte *raw = obx_elf_read_heap(abx, hdr.sh_offset, hdr.sh_size);
  if (raw == nullptr)
    return false;
  words.resize(symcount);
  for (std::size_t k = 0; k < symcount; ++k) {
    Elf_Internal_Versym iver;
    _obx_elf_swap_versym_in(abx, reinterpret_cast<const Elf_External_Versym *>(raw) + k, &iver);
    words[k] = iver.vs_vers;
  }
  std::free(raw);
  return true;
}

// Adds the global symbols of one object or shared library to the table. A library first gives its
// names and paths, and its sections are dropped. For each symbol the section and versioned name
// are found, _obx_elf_merge_symbol settles it against the known entry, the generic adder enters
// it, and settle_elf_entry brings the ELF fields up to date. After the loop a library that turned
// out not to be needed is undone; otherwise versions are folded, weak data is paired, and an
// ordinary input's relocations are counted.
bool elf_link_add_object_symbols(obx *abx, obx_link_info *info) {
  const bool dynamic = is_dynamic_input(abx);
  const bool elf_table = is_elf_hash_table(info->hash);
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_obj_tdata *t = elf_tdata(abx);

  // 1.
  if (dynamic) {
    // A relocatable output cannot take a shared library, as nothing in it could record the
    // dependency.
    if (info->relocatable) {
      obx_set_error(obx_error_invalid_operation);
      return false;
    }
    if (!elf_table || abx->xvec != info->output_obx->xvec) {
      obx_set_error(obx_error_wrong_format);
      return false;
    }
  }
  // 2.
  if (info->executable && !add_warning_symbols(abx, info))
    return false;
  library_input lib;
  if (!dynamic) {
    // 3.
    if (info->shared && elf_table && abx->xvec == info->output_obx->xvec && !htab->dynamic_sections_created &&
        !_obx_elf_link_create_dynamic_sections(abx, info))
      return false;
  } else {
    // 4.
    bool present = false;
    if (!begin_library(abx, info, lib, &present))
      return false;
    if (present)
      return true;
  }

  // 5. The global part of the symbol table.
  Elf_Internal_Shdr *hdr = dynamic && t->dynsymtab_section != 0 ? &t->dynsymtab_hdr : &t->symtab_hdr;
  const std::size_t symcount = hdr->sh_size / bed->s->sizeof_sym;
  std::size_t extsymoff = 0;
  // The header says where the global symbols start, and that must lie within the table. In a table
  // with locals and globals mixed it says nothing, so all symbols are read and the locals skipped
  // in the loop.
  if (!t->bad_symtab) {
    if (hdr->sh_info > symcount) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    extsymoff = hdr->sh_info;
  }
  const std::size_t extsymcount = symcount - extsymoff;
  // 6.
  std::vector<std::uint16_t> version_words;
  if (dynamic) {
    if ((t->dynverdef_section != 0 || t->dynverref_section != 0 || info->default_imported_symver) &&
        !_obx_elf_slurp_version_tables(abx, info->default_imported_symver))
      return false;
    if (!read_version_words(abx, symcount, version_words))
      return false;
  }
  Elf_Internal_Sym *isymbuf = nullptr;
  elf_link_hash_entry **sym_hashes = nullptr;
  if (extsymcount != 0) {
    isymbuf = obx_elf_get_elf_syms(abx, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr);
    if (isymbuf == nullptr)
      return false;
    // Zeroed, so the slots of symbols skipped below read as null. The array belongs to the input
    // and outlives this call.
    sym_hashes = static_cast<elf_link_hash_entry **>(obx_zalloc(abx, extsymcount * sizeof *sym_hashes));
    if (sym_hashes == nullptr) {
      std::free(isymbuf);
      return false;
    }
    t->sym_hashes = sym_hashes;
  }
  // 7. A library named as needed may leave the table as it found it.
  std::unique_ptr<saved_table> saved;
  if ((t->dyn_lib_class & DYN_AS_NEEDED) != 0) {
    saved = std::make_unique<saved_table>();
    if (!save_table(info, sym_hashes, extsymcount, *saved) ||
        !info->callbacks->notice(info, nullptr, abx, nullptr, notice_as_needed)) {
      std::free(isymbuf);
      return false;
    }
  }

  std::vector<elf_link_hash_entry *> nondeflt;
  elf_link_hash_entry *weaks = nullptr;
  bool ok = true;
  // 8.
  for (std::size_t k = 0; ok && k < extsymcount; ++k) {
    Elf_Internal_Sym *isym = &isymbuf[k];
    elf_link_hash_entry **slot = &sym_hashes[k];
    const unsigned int bind = ELF_ST_BIND(isym->st_info);
    // The raw value is the starting point; symbol_section then makes it an offset or a size.
    symbol_input in{isym, nullptr, 0, nullptr, isym->st_value, false, is_common_definition(bed, isym)};
    // 8.1
    if (bind == STB_LOCAL)
      continue;
    if (bind == STB_GLOBAL) {
      // References and common symbols get no flag here; the adder tells them by their section.
      if (isym->st_shndx != SHN_UNDEF && !in.common)
        in.flags = OBX_SYM_GLOBAL;
    } else if (bind == STB_WEAK) {
      in.flags = OBX_SYM_WEAK;
    }
    // 8.2, 8.3
    in.sec = symbol_section(abx, isym, &in.value);
    in.name = obx_elf_string_from_elf_section(abx, hdr->sh_link, isym->st_name);
    if (in.name == nullptr) {
      ok = false;
      break;
    }
    // 8.4
    if (isym->st_shndx == SHN_COMMON && ELF_ST_TYPE(isym->st_info) == STT_TLS && !info->relocatable) {
      in.sec = tcommon_section(abx);
      if (in.sec == nullptr) {
        ok = false;
        break;
      }
    } else if (bed->elf_add_symbol_hook != nullptr) {
      // The hook may change the name, flags, section and value, which is how a reserved section
      // index gets its section. A name set to null asks for the symbol to be left out.
      if (!bed->elf_add_symbol_hook(abx, info, isym, &in.name, &in.flags, &in.sec, &in.value)) {
        ok = false;
        break;
      }
      if (in.name == nullptr)
        continue;
    }
    // 8.5
    if (in.sec == nullptr) {
      obx_set_error(obx_error_bad_value);
      ok = false;
      break;
    }
    // 8.6
    in.definition = !obx_is_und_section(in.sec) && (in.sec->flags & OBX_SECT_COMMON) == 0 &&
                    !obx_is_com_section(in.sec);
    if (!elf_table) {
      // In a table of another kind the symbol is added and nothing more; the merging, versions and
      // reference bits below need ELF entries.
      ok = add_to_generic_table(abx, info, in, slot);
      if (ok)
        set_common_alignment(in, &(*slot)->root, 0);
      continue;
    }
    // 8.7 The version a shared library's symbol carries.
    unsigned int vernum = 0;
    if (dynamic) {
      // The words cover the whole symbol table, so the index includes the symbols before the
      // global part. Without words the default is the library's last version, or none at all.
      const unsigned int word = !version_words.empty()          ? version_words[extsymoff + k]
                                : info->default_imported_symver ? t->cverdefs
                                                                : 0;
      vernum = word & VERSYM_VERSION;
      if (!decorate_name(abx, info, in, word)) {
        ok = false;
        break;
      }
    }
    // A back end may accept changed types in general; the merge can also set both flags for this
    // one symbol.
    obx_boolean type_change_ok = bed->type_change_ok;
    obx_boolean size_change_ok = FALSE;
    obx_boolean skip = FALSE, override = FALSE;
    unsigned int old_alignment = 0;
    obx *old_obx = nullptr;
    elf_link_hash_entry *h = nullptr;
    // 8.8
    if (!_obx_elf_merge_symbol(abx, info, in.name, isym, &in.sec, &in.value, &old_alignment, &h, &skip, &override,
                               &type_change_ok, &size_change_ok)) {
      ok = false;
      break;
    }
    if (skip) {
      // The merge's entry stays, so relocations against the symbol reach
      // the definition that won.
      *slot = follow_links(h);
      continue;
    }
    if (override)
      in.definition = false;
    {
      // The old owner and alignment have to be read now: the adder below may replace the
      // definition or the common symbol they come from.
      elf_link_hash_entry *real = follow_links(h);
      if (real->root.type == obx_link_hash_defined || real->root.type == obx_link_hash_defweak)
        old_obx = real->root.u.def.section->owner;
      else if (real->root.type == obx_link_hash_common) {
        old_obx = real->root.u.c.p->section->owner;
        old_alignment = real->root.u.c.p->alignment_power;
      }
    }
    // Versions 0 and 1 have no node worth recording. For the rest the library's definition is
    // noted, from which the needed versions of the output are collected later.
    if (t->verdef != nullptr && !override && vernum > 1 && in.definition)
      h->verinfo.verdef = &t->verdef[vernum - 1];
    // 8.9
    obx_link_hash_entry *bh = &h->root;
    if (!_obx_generic_link_add_one_symbol(info, abx, in.name, in.flags, in.sec, in.value, nullptr, FALSE,
                                          bed->collect, &bh)) {
      ok = false;
      break;
    }
    // The adder may have put a warning or a forward in front, and the ELF fields belong on the
    // entry at the end of the chain.
    h = follow_links(reinterpret_cast<elf_link_hash_entry *>(bh));
    *slot = h;
    // 8.10 A shared library's weak data waits for its strong alias.
    lib.new_weakdef = nullptr;
    if (dynamic && in.definition && (in.flags & OBX_SYM_WEAK) != 0 &&
        !elf_is_function_type(bed, ELF_ST_TYPE(isym->st_info)) && h->u.weakdef == nullptr) {
      // The field that will hold the strong partner serves as the list link until
      // pair_weak_aliases has seen all symbols. new_weakdef tells settle_elf_entry not to mistake
      // the link for a partner.
      h->u.weakdef = weaks;
      weaks = h;
      lib.new_weakdef = h;
    }
    // 8.11
    set_common_alignment(in, &h->root, old_alignment);
    // 8.12
    ok = settle_elf_entry(abx, info, in, h, old_alignment, old_obx, size_change_ok, type_change_ok, override,
                          nondeflt, lib);
  }
  // 9.
  std::free(isymbuf);
  if (!ok)
    return false;
  if (!elf_table)
    return true;
  // 10. A library named as needed that nothing needed leaves no trace.
  if (saved != nullptr && (t->dyn_lib_class & DYN_AS_NEEDED) != 0) {
    // The back end undoes its own records first, while the library's entries are still in place.
    if (bed->as_needed_cleanup != nullptr && !bed->as_needed_cleanup(abx, info))
      return false;
    restore_table(info, sym_hashes, *saved);
    if (!info->callbacks->notice(info, nullptr, abx, nullptr, notice_not_needed))
      return false;
    // Done last: after the restore no entry of the table refers to the memory behind the mark any
    // more.
    kest::objalloc_free_block(info->hash->table.memory, saved->mark);
    return true;
  }
  // 11.
  if (saved != nullptr && !info->callbacks->notice(info, nullptr, abx, nullptr, notice_needed))
    return false;
  // 12.
  if (!fold_nondefault_versions(abx, info, nondeflt, sym_hashes, extsymcount))
    return false;
  // 13.
  if (weaks != nullptr && !pair_weak_aliases(info, weaks, sym_hashes, extsymcount, bed))
    return false;
  // 14.
  if (bed->check_directives != nullptr && !bed->check_directives(abx, info))
    return false;
  // 15, 16.
  if (!dynamic && (!check_input_relocs(abx, info) || !register_stabs(abx, info)))
    return false;
  // 17.
  if (!lib.add_needed)
    return true;
  // A list of what takes part in the link, newest first. Libraries not recorded as needed returned
  // above and are not on it.
  auto *loaded = static_cast<elf_link_loaded_list *>(obx_alloc(abx, sizeof(elf_link_loaded_list)));
  if (loaded == nullptr)
    return false;
  loaded->aobx = abx;
  loaded->next = htab->loaded;
  htab->loaded = loaded;
  return true;
}

}  // namespace

}  // namespace obxlib

// ---------------------------------------------------------------- archives

namespace obxlib {

// Archive maps may list a default version as foo@@V1 while references ask for foo@V1 or just foo,
// so those are tried in turn. Null means nobody asked for the symbol; the all-ones pointer means
// the lookup ran out of memory.
obx_link_hash_entry *_obx_elf_archive_symbol_lookup(obx *abx, obx_link_info *info, const char *name) {
  obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, name, FALSE, FALSE, FALSE);
  if (h != nullptr)
    return h;
  const char *p = std::strchr(name, '@');
  if (p == nullptr || p[1] != '@')
    return nullptr;
  // name@@VER also satisfies name@VER and the plain name.
  const std::size_t len = std::strlen(name);
  // The copy has one '@' less, so the length of the full name leaves room for the terminator:
  // foo@@V1 is 7 characters, and foo@V1 with its end takes 7 bytes.
  auto *copy = static_cast<char *>(obx_alloc(abx, len));
  if (copy == nullptr)
    return reinterpret_cast<obx_link_hash_entry *>(-1);
  const std::size_t first = static_cast<std::size_t>(p - name);
  std::memcpy(copy, name, first);
  std::memcpy(copy + first, p + 1, len - first);
  h = obx_link_hash_lookup(info->hash, copy, FALSE, FALSE, FALSE);
  if (h == nullptr) {
    // Cutting at the remaining '@' leaves the plain name.
    copy[first] = '\0';
    h = obx_link_hash_lookup(info->hash, copy, FALSE, FALSE, FALSE);
  }
  obx_release(abx, copy);
  return h;
}

namespace {

obx_link_hash_entry *const lookup_failed = reinterpret_cast<obx_link_hash_entry *>(-1);

// Whether the member defines name as global data (a common symbol pulls
// only such a member).
bool member_defines_data(obx *member, const char *name) {
  const elf_backend_data *bed = get_elf_backend_data(member);
  const bool dynamic = (member->flags & OBX_FILE_DYNAMIC) != 0 && elf_tdata(member)->dynsymtab_section != 0;
  Elf_Internal_Shdr *hdr = dynamic ? &elf_tdata(member)->dynsymtab_hdr : &elf_tdata(member)->symtab_hdr;
  const std::size_t symcount = hdr->sh_size / bed->s->sizeof_sym;
  std::size_t extsymoff = 0;
  if (!dynamic && !elf_tdata(member)->bad_symtab) {
    // An object whose header points past its own table has no readable global part and counts as
    // not defining the name.
    if (hdr->sh_info > symcount)
      return false;
    extsymoff = hdr->sh_info;
  }
  if (symcount == extsymoff)
    return false;
  Elf_Internal_Sym *isymbuf =
      obx_elf_get_elf_syms(member, hdr, symcount - extsymoff, extsymoff, nullptr, nullptr, nullptr);
  if (isymbuf == nullptr)
    return false;
  bool result = false;
  for (std::size_t k = 0; k < symcount - extsymoff; ++k) {
    Elf_Internal_Sym *isym = &isymbuf[k];
    const char *symname = obx_elf_string_from_elf_section(member, hdr->sh_link, isym->st_name);
    if (symname == nullptr || std::strcmp(symname, name) != 0)
      continue;
    const unsigned int bind = ELF_ST_BIND(isym->st_info);
    // Functions, references, other common symbols and symbols with a reserved index below SHN_ABS
    // do not replace a common symbol. The first symbol of that name decides.
    result = (bind == STB_GLOBAL || bind >= 10) && !elf_is_function_type(bed, ELF_ST_TYPE(isym->st_info)) &&
             isym->st_shndx != SHN_UNDEF && !is_common_definition(bed, isym) &&
             !(isym->st_shndx >= SHN_LORESERVE && isym->st_shndx < SHN_ABS);
    break;
  }
  std::free(isymbuf);
  return result;
}

// The member at a map entry's position, checked as an object; none fails.
obx *map_member(obx *abx, file_ptr position) {
  obx *member = _obx_get_elt_at_filepos(abx, position);
  if (member == nullptr || !obx_check_format(member, obx_object))
    return nullptr;
  return member;
}

bool elf_link_add_archive_symbols(obx *abx, obx_link_info *info) {
  // 1.
  if (!abx->has_armap) {
    // An archive without a map is fine as long as it has no members; otherwise there is no telling
    // which of them to load.
    if (obx_openr_next_archived_file(abx, nullptr) == nullptr)
      return true;
    obx_set_error(obx_error_no_armap);
    return false;
  }
  const artdata *ar = abx->tdata.aout_ar_data;
  const symindex count = ar->symdef_count;
  // 2.
  if (count == 0)
    return true;
  // Two marks per map entry: defined for a symbol that needs no member, included for one whose
  // member is in the link. Either takes the entry out of later passes.
  std::vector<bool> defined(count), included(count);
  const auto lookup = get_elf_backend_data(abx)->elf_backend_archive_symbol_lookup != nullptr
                          ? get_elf_backend_data(abx)->elf_backend_archive_symbol_lookup
                          : _obx_elf_archive_symbol_lookup;
  // 3. Passes until one adds no undefined symbol.
  bool loop;
  do {
    loop = false;
    file_ptr last = -1;
    for (symindex i = 0; i < count; ++i) {
      const carsym &symdef = ar->symdefs[i];
      if (defined[i] || included[i])
        continue;
      // Map entries of one member tend to follow each other; the ones after the entry that loaded
      // it are ticked off without a lookup.
      if (symdef.file_offset == last) {
        included[i] = true;
        continue;
      }
      obx_link_hash_entry *h = lookup(abx, info, symdef.name);
      if (h == lookup_failed)
        return false;
      if (h == nullptr)
        continue;
      // A common symbol is already usable, so a member is loaded for it just when that member
      // gives the name real data. One that was loaded before is not looked at again.
      if (h->type == obx_link_hash_common) {
        obx *member = map_member(abx, symdef.file_offset);
        if (member == nullptr)
          return false;
        if (member->archive_pass == -1 || !member_defines_data(member, symdef.name))
          continue;
      } else if (h->type != obx_link_hash_undefined) {
        // A defined symbol is settled for good. A weak reference does not load a member, but the
        // entry stays open because a later input may turn it into a strong one.
        if (h->type != obx_link_hash_undefweak)
          defined[i] = true;
        continue;
      }
      // 4. Load the member.
      obx *member = map_member(abx, symdef.file_offset);
      if (member == nullptr)
        return false;
      // The member is already in the link and yet the symbol is still undefined, so its map
      // promises something the member does not deliver. Loading it again could not help.
      if (member->archive_pass == -1) {
        obx_set_error(obx_error_bad_value);
        return false;
      }
      // Marked before its symbols are added, so another map entry for the same member finds it
      // taken.
      member->archive_pass = -1;
      obx_link_hash_entry *undefs_tail = info->hash->undefs_tail;
      if (!info->callbacks->add_archive_element(info, member, symdef.name))
        return false;
      if (!obx_link_add_symbols(member, info))
        return false;
      // The member brought new undefined symbols, which entries earlier in the map may satisfy, so
      // another pass is needed.
      if (info->hash->undefs_tail != undefs_tail)
        loop = true;
      // Walks back from i over the entries of the same member. If entries 3 to 5 share it and 5
      // was the one that loaded it, 3 and 4 are marked here; entries after i are caught by last.
      for (symindex j = i + 1; j-- > 0 && ar->symdefs[j].file_offset == symdef.file_offset;)
        included[j] = true;
      last = symdef.file_offset;
    }
  } while (loop);
  return true;
}

}  // namespace

// Entry point for an input of either kind. Loading an archive member comes back here through
// obx_link_add_symbols when the member is an ELF object.
obx_boolean obx_elf_link_add_symbols(obx *abx, obx_link_info *info) {
  switch (obx_get_format(abx)) {
    case obx_object: return elf_link_add_object_symbols(abx, info);
    case obx_archive: return elf_link_add_archive_symbols(abx, info);
    default: obx_set_error(obx_error_wrong_format); return FALSE;
  }
}

// ---------------------------------------------------------------- common-symbol defaults

obx_boolean _obx_elf_common_definition(Elf_Internal_Sym *sym) { return sym->st_shndx == SHN_COMMON; }

// The default answer is the same whatever section is passed, so the argument is not used.
unsigned int _obx_elf_common_section_index(asection *) { return SHN_COMMON; }

asection *_obx_elf_common_section(asection *) { return obx_com_section; }

}  // namespace obxlib
