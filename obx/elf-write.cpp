// The ELF writer: section headers derived from library sections, group
// contents, the symbol table with its locals first, relocation kinds of
// foreign symbols, and the final write of contents, string tables and
// headers.  Where everything lands is decided by the layout (elf-layout.cpp).
#include "elf-layout.h"
#include "elf-strtab.h"

#include <obxlink.h>

#include <algorithm>
#include <cstring>

namespace obxlib {

namespace {

// Section callbacks receive their shared failure flag as an untyped pointer; the argument must
// point to an obx_boolean.
obx_boolean &failed_flag(void *argument) { return *static_cast<obx_boolean *>(argument); }

// 2 to the power, or 0 for a power no 32-bit field can hold.
std::uint32_t alignment_of(unsigned int power) { return power < 32 ? std::uint32_t{1} << power : 0; }

// The flag also catches common sections that a target defines besides the standard one.
bool is_common_section(const asection *section) {
  return obx_is_com_section(section) || (section->flags & OBX_SECT_COMMON) != 0;
}

// The ELF form of a symbol when it belongs to an ELF descriptor.
elf_symbol_type *elf_symbol_of(asymbol *symbol) {
  // The cast below is valid only for symbols created by an ELF descriptor, whose larger record
  // begins with the generic symbol. Hence the tests on the owner, its flavour and its ELF data;
  // callers must expect null for other symbols.
  obx *owner = symbol->the_obx;
  if (owner == nullptr || obx_get_flavour(owner) != obx_target_elf_flavour || owner->tdata.elf_obj_data == nullptr)
    return nullptr;
  return reinterpret_cast<elf_symbol_type *>(symbol);
}

// Section header type from the library flags.
unsigned int type_from_flags(flagword flags) {
  // The group test comes first because it overrides the others. An allocated section with neither
  // load nor contents flag, like .bss, becomes NOBITS, and so does one marked never-load even if
  // it has contents. A section that is not allocated stays PROGBITS.
  if ((flags & OBX_SECT_GROUP) != 0)
    return SHT_GROUP;
  if ((flags & OBX_SECT_ALLOCATE) != 0 &&
      ((flags & (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS)) == 0 || (flags & OBX_SECT_NEVER_LOAD) != 0))
    return SHT_NOBITS;
  return SHT_PROGBITS;
}

void set_entry_size(obx *abx, Elf_Internal_Shdr *hdr) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  switch (hdr->sh_type) {
  case SHT_HASH:
  case SHT_GROUP:
  case SHT_ZYX_HASH:
    hdr->sh_entsize = 4;
    break;
  case SHT_DYNSYM:
    hdr->sh_entsize = bed->s->sizeof_sym;
    break;
  case SHT_DYNAMIC:
    hdr->sh_entsize = bed->s->sizeof_dyn;
    break;
  case SHT_RELA:
    // When the back end does not use this relocation form, the entry size is left as it was found.
    if (bed->may_use_rela_p)
      hdr->sh_entsize = bed->s->sizeof_rela;
    break;
  case SHT_REL:
    if (bed->may_use_rel_p)
      hdr->sh_entsize = bed->s->sizeof_rel;
    break;
  case SHT_ZYX_versym:
    hdr->sh_entsize = 2;
    break;
  case SHT_ZYX_verdef:
    hdr->sh_entsize = 0;
    // For version sections sh_info is the record count. It is taken from the descriptor when not
    // set yet; when both are known they must agree.
    if (hdr->sh_info == 0)
      hdr->sh_info = tdata->cverdefs;
    else if (tdata->cverdefs != 0 && hdr->sh_info != tdata->cverdefs)
      obx_assert("elf", 2568);
    break;
  case SHT_ZYX_verneed:
    hdr->sh_entsize = 0;
    if (hdr->sh_info == 0)
      hdr->sh_info = tdata->cverrefs;
    else if (tdata->cverrefs != 0 && hdr->sh_info != tdata->cverrefs)
      obx_assert("elf", 2580);
    break;
  default:
    break;
  }
}

// Flags are only added, never cleared, so bits placed in the header beforehand survive. Writable
// is the default and is withheld only from read-only sections.
void set_header_flags(asection *section, Elf_Internal_Shdr *hdr) {
  flagword flags = section->flags;
  if ((flags & OBX_SECT_ALLOCATE) != 0)
    hdr->sh_flags |= SHF_ALLOC;
  if ((flags & OBX_SECT_READ_ONLY) == 0)
    hdr->sh_flags |= SHF_WRITE;
  if ((flags & OBX_SECT_CODE) != 0)
    hdr->sh_flags |= SHF_EXECINSTR;
  if ((flags & OBX_SECT_MERGE) != 0) {
    hdr->sh_flags |= SHF_MERGE;
    // Replaces any entry size chosen from the section type, so this function has to run after
    // set_entry_size.
    hdr->sh_entsize = section->entsize;
    if ((flags & OBX_SECT_STRINGS) != 0)
      hdr->sh_flags |= SHF_STRINGS;
  }
  // Marks the members of a group; the section that describes the group is not a member itself.
  if ((flags & OBX_SECT_GROUP) == 0 && elf_group_name(section) != nullptr)
    hdr->sh_flags |= SHF_GROUP;
  if ((flags & OBX_SECT_THREAD_LOCAL) != 0) {
    hdr->sh_flags |= SHF_TLS;
    // An empty .tbss of a link takes its size from its last piece.
    if (section->size == 0 && (flags & OBX_SECT_HAS_CONTENTS) == 0) {
      const obx_link_order *last = section->map_tail.link_order;
      if (last != nullptr) {
        // A last piece at offset 0x10 with size 8 gives 0x18. The type changes only when the
        // result is not empty.
        hdr->sh_size = last->offset + last->size;
        if (hdr->sh_size != 0)
          hdr->sh_type = SHT_NOBITS;
      }
    }
  }
}

}  // namespace

// Internal section numbers leave a gap at the reserved range, and this closes it. SHN_LORESERVE +
// SHN_BAD_GAP becomes SHN_LORESERVE in the file, while numbers below that sum come back unchanged.
std::uint32_t obx_elf_file_index(std::uint32_t internal_index) {
  return internal_index >= SHN_LORESERVE + SHN_BAD_GAP ? internal_index - SHN_BAD_GAP : internal_index;
}

obx_boolean _obx_elf_init_reloc_shdr(obx *abx, Elf_Internal_Shdr *rel_hdr, asection *section,
                                     obx_boolean use_rela_p) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  const char *prefix = use_rela_p ? ".rela" : ".rel";
  // The extra byte holds the terminator: ".rela" and ".text" need 5 + 5 + 1 = 11 bytes.
  std::size_t length = std::strlen(prefix) + std::strlen(section->name) + 1;
  auto *name = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length)));
  if (name == nullptr)
    return FALSE;
  std::strcpy(name, prefix);
  std::strcat(name, section->name);
  rel_hdr->sh_name = static_cast<std::uint32_t>(_obx_elf_strtab_add(elf_tdata(abx)->strtab_ptr, name, FALSE));
  if (rel_hdr->sh_name == elf_strtab_failed)
    return FALSE;
  rel_hdr->sh_type = use_rela_p ? SHT_RELA : SHT_REL;
  rel_hdr->sh_entsize = use_rela_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  rel_hdr->sh_flags = 0;
  rel_hdr->sh_addr = 0;
  // Size and offset start at 0 because neither the number of relocations nor their place in the
  // file is settled at this point.
  rel_hdr->sh_size = 0;
  rel_hdr->sh_offset = 0;
  rel_hdr->sh_addralign = alignment_of(bed->s->log_file_align);
  return TRUE;
}

// Called for one section at a time with a flag shared by all calls, so after the first failure the
// remaining sections are skipped. It fills the header from the library section, lets the back end
// adjust it, and prepares the relocation header.
void elf_fake_sections(obx *abx, asection *section, void *failed) {
  obx_boolean &fail = failed_flag(failed);
  if (fail)
    return;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  obx_elf_section_data *esd = elf_section_data(section);
  Elf_Internal_Shdr *hdr = &esd->this_hdr;

  hdr->sh_name = static_cast<std::uint32_t>(_obx_elf_strtab_add(elf_tdata(abx)->strtab_ptr, section->name, FALSE));
  if (hdr->sh_name == elf_strtab_failed) {
    fail = TRUE;
    return;
  }
  // A section that is not loaded has address 0 unless the user gave it one explicitly.
  hdr->sh_addr = (section->flags & OBX_SECT_ALLOCATE) != 0 || section->user_set_vma ? section->vma : 0;
  hdr->sh_offset = 0;
  hdr->sh_size = section->size;
  hdr->sh_link = 0;
  hdr->sh_addralign = alignment_of(section->alignment_power);
  hdr->obx_section = section;
  hdr->contents = nullptr;

  unsigned int type = type_from_flags(section->flags);
  // A type set earlier takes precedence over the one derived from the flags. The exception is an
  // allocated NOBITS section that now has contents: left as NOBITS, its bytes would never reach
  // the file.
  if (hdr->sh_type == SHT_NULL) {
    hdr->sh_type = type;
  } else if (hdr->sh_type == SHT_NOBITS && type == SHT_PROGBITS && (section->flags & OBX_SECT_ALLOCATE) != 0) {
    _obx_error_handler(_("warning: section `%A' type changed to PROGBITS"), section);
    hdr->sh_type = type;
  }
  // The order matters: the entry size depends on the final type, and the flags step may then
  // replace it for mergeable sections.
  set_entry_size(abx, hdr);
  set_header_flags(section, hdr);

  // The back end may change the type, but a non-empty section that was NOBITS before the hook is
  // turned back afterwards, so it does not start to claim file space.
  unsigned int type_before_hook = hdr->sh_type;
  if (bed->elf_backend_fake_sections != nullptr && !bed->elf_backend_fake_sections(abx, hdr, section))
    fail = TRUE;
  if (type_before_hook == SHT_NOBITS && section->size != 0)
    hdr->sh_type = SHT_NOBITS;

  // The relocation header shares the section's name with a prefix, and exists only for sections
  // that have relocations.
  if ((section->flags & OBX_SECT_HAS_RELOCS) != 0 &&
      !_obx_elf_init_reloc_shdr(abx, &esd->rel_hdr, section, section->use_rela_p))
    fail = TRUE;
}

// Member indices run from the end of the contents back to the flag word;
// a member list that does not fill the words exactly fails instead of
// writing outside them.
void obx_elf_set_group_contents(obx *abx, asection *section, void *failed) {
  obx_boolean &fail = failed_flag(failed);
  obx_elf_section_data *esd = elf_section_data(section);
  // Other section types, groups made by the linker and calls after an earlier failure are left
  // alone.
  if (esd->this_hdr.sh_type != SHT_GROUP || (section->flags & OBX_SECT_LINKER_MADE) != 0 || fail)
    return;
  elf_obj_tdata *tdata = elf_tdata(abx);

  // A copied group is named by its input group's symbol, known once the
  // input's symbols were read (after the sections were set up).
  asection *first = elf_next_in_group(section);
  asymbol *naming = elf_group_id(section);
  if (naming == nullptr && first != nullptr && first->owner != abx && first->used_by_obx != nullptr &&
      elf_sec_group(first) != nullptr)
    naming = elf_group_id(elf_sec_group(first));
  obx_vma symbol_index = 0;
  // udata.i is the symbol's index in the output table, assigned by map_symbols; 0 means it has
  // none.
  if (naming != nullptr)
    symbol_index = naming->udata.i;
  // With no naming symbol in the table, the section's own symbol identifies the group. Before the
  // section symbols are mapped, the section's target index is used instead.
  if (symbol_index == 0) {
    if (tdata->section_syms != nullptr) {
      if (section->index < tdata->num_section_syms && tdata->section_syms[section->index] != nullptr)
        symbol_index = tdata->section_syms[section->index]->udata.i;
    } else {
      symbol_index = static_cast<obx_vma>(section->target_index);
    }
  }
  esd->this_hdr.sh_info = symbol_index;

  bool assembled = true;
  // Contents that already exist mean the members are themselves sections of this file. Otherwise
  // the buffer is allocated here, and each member stands for the output section it was placed in.
  if (section->contents == nullptr) {
    assembled = false;
    section->contents = static_cast<obx_byte *>(obx_alloc(abx, section->size));
    esd->this_hdr.contents = section->contents;
    if (section->contents == nullptr) {
      fail = TRUE;
      return;
    }
  }

  // Filling backwards puts the first member last. With a size of 12 and two members, the first
  // goes to offset 8 and the second to 4, leaving offset 0 for the flag word.
  obx_size_type at = section->size;
  for (asection *member = first; member != nullptr;) {
    asection *placed = assembled ? member : member->output_section;
    // A member without an output section is written as index 0, but still takes its word.
    std::uint32_t index = placed != nullptr && placed->used_by_obx != nullptr
                              ? obx_elf_file_index(static_cast<std::uint32_t>(elf_section_data(placed)->this_idx))
                              : 0;
    // At least 8 bytes must remain: the member's word and the flag word below it. A second member
    // in an 8-byte section arrives here with 4 and fails.
    if (at < 8) {
      obx_set_error(obx_error_bad_value);
      fail = TRUE;
      return;
    }
    at -= 4;
    obx_h_put_32(abx, index, section->contents + at);
    member = elf_next_in_group(member);
    // The member list may be circular, so coming back to the first member ends it just as a null
    // link does.
    if (member == first)
      break;
  }
  // Words left over are an error too: a size of 16 with two members stops at 8. A group without
  // members passes only with a size of 4.
  if (at != 4) {
    obx_set_error(obx_error_bad_value);
    fail = TRUE;
    return;
  }
  obx_h_put_32(abx, (section->flags & OBX_SECT_LINK_ONCE) != 0 ? GRP_COMDAT : 0, section->contents);
}

int _obx_elf_section_from_obx_section(obx *abx, asection *section) {
  // -1 stands for no index found. A real section number comes first; absolute, common and
  // undefined sections have no such number and map to the reserved indices.
  int index = -1;
  obx *owner = section->owner;
  bool elf_section = owner != nullptr && obx_get_flavour(owner) == obx_target_elf_flavour &&
                     section->used_by_obx != nullptr;
  if (elf_section && elf_section_data(section)->this_idx != 0)
    index = elf_section_data(section)->this_idx;
  else if (obx_is_abs_section(section))
    index = SHN_ABS;
  else if ((section->flags & OBX_SECT_COMMON) != 0 || obx_is_com_section(section))
    index = SHN_COMMON;
  else if (obx_is_und_section(section))
    index = SHN_UNDEF;

  const elf_backend_data *bed = get_elf_backend_data(abx);
  // The back end sees the index found so far and may replace it, even when it is -1. Its answer
  // counts only if it returns true.
  int changed = index;
  if (bed->elf_backend_section_from_obx_section != nullptr &&
      bed->elf_backend_section_from_obx_section(abx, section, &changed))
    index = changed;
  // The error is set here, but the caller decides whether it is final: place_symbol goes on to
  // look for an output section of the same name.
  if (index == -1)
    obx_set_error(obx_error_nonrepresentable_section);
  return index;
}

int _obx_elf_symbol_from_obx_symbol(obx *abx, asymbol **symbol_pointer) {
  asymbol *symbol = *symbol_pointer;
  elf_obj_tdata *tdata = elf_tdata(abx);
  // A section symbol left out of the table borrows the index of the symbol that stands for its
  // section. A section of an input file is first replaced by its output section. The result is
  // stored in udata.i, so the search is made once per symbol.
  if (symbol->udata.i == 0 && (symbol->flags & OBX_SYM_SECTION) != 0 && symbol->section != nullptr) {
    asection *section = symbol->section;
    if (section->owner != abx && section->output_section != nullptr)
      section = section->output_section;
    if (section->owner == abx && section->index < tdata->num_section_syms &&
        tdata->section_syms[section->index] != nullptr)
      symbol->udata.i = tdata->section_syms[section->index]->udata.i;
  }
  auto index = static_cast<int>(symbol->udata.i);
  // Index 0 is the table's null entry, so it can never be the answer for a real symbol.
  if (index == 0) {
    _obx_error_handler(_("%B: symbol `%s' required but not present"), abx, symbol->name);
    obx_set_error(obx_error_no_symbols);
    return -1;
  }
  return index;
}

obx_strtab_hash *_obx_elf_stringtab_init() {
  obx_strtab_hash *table = _obx_stringtab_init();
  if (table == nullptr)
    return nullptr;
  obx_size_type first = _obx_stringtab_add(table, "", TRUE, FALSE);
  // The table has no other owner yet, so it must be freed here before returning.
  if (first == static_cast<obx_size_type>(-1)) {
    _obx_stringtab_free(table);
    return nullptr;
  }
  // The first string must sit at offset 0, because _obx_elf_swap_out_syms writes 0 as st_name for
  // section symbols it leaves unnamed.
  if (first != 0)
    obx_assert("elf", 1497);
  return table;
}

obx_boolean _obx_elf_validate_reloc(obx *abx, arelent *reloc) {
  asymbol *symbol = *reloc->sym_ptr_ptr;
  // A symbol of the same target, or one without an owner, already has a relocation kind this file
  // can express.
  if (symbol->the_obx == nullptr || symbol->the_obx->xvec == abx->xvec)
    return TRUE;
  const reloc_howto_type *old_howto = reloc->howto;
  obx_reloc_code_real_type code{};
  bool known = true;
  // The foreign kind is matched by two properties only, its width and whether it is relative to
  // the place. Widths not listed have no generic code and end in the error below.
  if (old_howto->pc_relative) {
    switch (old_howto->bitsize) {
    case 8: code = OBX_RELOC_8_PCREL; break;
    case 12: code = OBX_RELOC_12_PCREL; break;
    case 16: code = OBX_RELOC_16_PCREL; break;
    case 24: code = OBX_RELOC_24_PCREL; break;
    case 32: code = OBX_RELOC_32_PCREL; break;
    case 64: code = OBX_RELOC_64_PCREL; break;
    default: known = false; break;
    }
  } else {
    switch (old_howto->bitsize) {
    case 8: code = OBX_RELOC_8; break;
    case 14: code = OBX_RELOC_14; break;
    case 16: code = OBX_RELOC_16; break;
    case 26: code = OBX_RELOC_26; break;
    case 32: code = OBX_RELOC_32; break;
    case 64: code = OBX_RELOC_64; break;
    default: known = false; break;
    }
  }
  const reloc_howto_type *howto = known ? obx_reloc_type_lookup(abx, code) : nullptr;
  if (howto == nullptr) {
    _obx_error_handler(_("%B: unsupported relocation type %s"), abx, old_howto->name);
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  // The two kinds may disagree on whether the place's offset is part of the addend. For address
  // 0x20 and addend 4, a new kind with pcrel_offset gets 0x24, and the opposite change gives 4 -
  // 0x20. The comparison needs the old kind, so reloc->howto is replaced only afterwards.
  if (old_howto->pcrel_offset != howto->pcrel_offset) {
    if (howto->pcrel_offset)
      reloc->addend += reloc->address;
    else
      reloc->addend -= reloc->address;
  }
  reloc->howto = howto;
  return TRUE;
}

// ---------------------------------------------------------------- symbol table

namespace {

bool is_global_symbol(obx *abx, asymbol *symbol) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // A back end with its own rule decides alone; the flags are then not consulted. map_symbols asks
  // once to count and again to place, so the answer must not change in between.
  if (bed->elf_backend_sym_is_global != nullptr)
    return bed->elf_backend_sym_is_global(abx, symbol);
  return (symbol->flags & (OBX_SYM_GLOBAL | OBX_SYM_WEAK)) != 0 || obx_is_und_section(symbol->section) ||
         is_common_section(symbol->section);
}

// A section symbol that cannot stand for its section in this file.
bool ignored_section_symbol(obx *abx, const asymbol *symbol) {
  if ((symbol->flags & OBX_SYM_SECTION) == 0)
    return false;
  // A section symbol must mark the start of its section, so one with an offset of its own does not
  // qualify.
  if (symbol->value != 0)
    return true;
  const asection *section = symbol->section;
  if (section->owner == abx)
    return false;
  // A symbol of an input section can stand for the output section only if that input was placed at
  // its very start. One placed at offset 0x40 would point into the middle and is ignored.
  return section->output_section == nullptr || section->output_section->owner != abx ||
         section->output_offset != 0;
}

// Locals first, then globals; every section gets a section symbol; each
// symbol's user data becomes its index in the table.
bool map_symbols(obx *abx) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  unsigned int symcount = abx->symcount;
  asymbol **symbols = abx->outsymbols;

  // Sized by the highest index and not by the number of sections, since indices may have holes:
  // sections 0, 1 and 4 need 5 slots.
  unsigned int slots = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    slots = std::max(slots, static_cast<unsigned int>(s->index) + 1);
  auto **section_syms = static_cast<asymbol **>(obx_zalloc2(abx, slots + 1, sizeof(asymbol *)));
  if (section_syms == nullptr)
    return false;
  tdata->section_syms = section_syms;
  tdata->num_section_syms = static_cast<int>(slots);

  // Records which sections already have a usable symbol. When several qualify for one section, the
  // last one is kept.
  for (unsigned int i = 0; i < symcount; ++i) {
    asymbol *symbol = symbols[i];
    if ((symbol->flags & OBX_SYM_SECTION) != 0 && !ignored_section_symbol(abx, symbol)) {
      asection *section = symbol->section;
      if (section->owner != abx)
        section = section->output_section;
      if (section->index >= 0 && static_cast<unsigned int>(section->index) < slots)
        section_syms[section->index] = symbol;
    }
  }

  // Counting comes first because globals are placed straight after the last local, so the number
  // of locals must be known. The two counting loops and the two placing loops must select the same
  // symbols, or the array would overflow or keep gaps.
  unsigned int locals = 0;
  unsigned int globals = 0;
  for (unsigned int i = 0; i < symcount; ++i) {
    if (ignored_section_symbol(abx, symbols[i]))
      continue;
    ++(is_global_symbol(abx, symbols[i]) ? globals : locals);
  }
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    if (section_syms[s->index] == nullptr)
      ++(is_global_symbol(abx, s->symbol) ? globals : locals);

  // One more slot than symbols, for the null pointer that ends the list.
  auto **ordered = static_cast<asymbol **>(obx_alloc2(abx, locals + globals + 1, sizeof(asymbol *)));
  if (ordered == nullptr)
    return false;
  unsigned int next_local = 0;
  unsigned int next_global = locals;
  auto place = [&](asymbol *symbol) {
    unsigned int at = is_global_symbol(abx, symbol) ? next_global++ : next_local++;
    ordered[at] = symbol;
    // The index is one higher than the array position because entry 0 of the written table is the
    // null symbol. With 3 locals and 2 globals, the locals get 1 to 3 and the globals 4 and 5.
    symbol->udata.i = at + 1;
  };
  for (unsigned int i = 0; i < symcount; ++i)
    if (!ignored_section_symbol(abx, symbols[i]))
      place(symbols[i]);
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (section_syms[s->index] == nullptr) {
      place(s->symbol);
      section_syms[s->index] = s->symbol;
    }
  }
  ordered[locals + globals] = nullptr;
  // The sorted list replaces the caller's, and the count now includes the added section symbols;
  // _obx_elf_swap_out_syms walks this list.
  abx->outsymbols = ordered;
  abx->symcount = locals + globals;
  tdata->num_locals = static_cast<int>(locals);
  tdata->num_globals = static_cast<int>(globals);
  return true;
}

int symbol_type(obx *abx, asymbol *symbol, elf_symbol_type *elf_symbol) {
  int type;
  flagword flags = symbol->flags;
  // Thread-local wins over the other kinds and can also come from the section, so a symbol in a
  // thread-local section is STT_TLS even without its own flag.
  if ((flags & OBX_SYM_THREAD_LOCAL) != 0 || (symbol->section->flags & OBX_SECT_THREAD_LOCAL) != 0)
    type = STT_TLS;
  else if ((flags & OBX_SYM_FUNCTION) != 0)
    type = STT_FUNC;
  else if ((flags & OBX_SYM_OBJECT) != 0)
    type = STT_OBJECT;
  else if ((flags & OBX_SYM_RELC) != 0)
    type = STT_RELC;
  else if ((flags & OBX_SYM_SRELC) != 0)
    type = STT_SRELC;
  else
    type = STT_NOTYPE;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // The back end is asked only for symbols with an ELF record, and gets the type chosen above as
  // its default.
  if (elf_symbol != nullptr && bed->elf_backend_get_symbol_type != nullptr)
    type = bed->elf_backend_get_symbol_type(&elf_symbol->internal_elf_sym, type);
  return type;
}

unsigned char binding_and_type(asymbol *symbol, int type) {
  flagword flags = symbol->flags;
  auto info = [type](unsigned int bind) { return static_cast<unsigned char>(ELF_ST_INFO(bind, type)); };
  // The order of these tests decides the result when several flags are set. Section symbols ignore
  // the type passed in, common symbols are global whatever their flags, and undefined ones are
  // weak or global but never local.
  if ((flags & OBX_SYM_SECTION) != 0)
    return static_cast<unsigned char>(ELF_ST_INFO((flags & OBX_SYM_GLOBAL) != 0 ? STB_GLOBAL : STB_LOCAL, STT_SECTION));
  if (is_common_section(symbol->section))
    return info(STB_GLOBAL);
  if (obx_is_und_section(symbol->section))
    return info((flags & OBX_SYM_WEAK) != 0 ? STB_WEAK : STB_GLOBAL);
  if ((flags & OBX_SYM_FILE) != 0)
    return static_cast<unsigned char>(ELF_ST_INFO(STB_LOCAL, STT_FILE));
  // Local is tested before weak and global, so it wins if they are set together; a symbol with
  // none of these flags ends up local as well.
  if ((flags & OBX_SYM_LOCAL) != 0)
    return info(STB_LOCAL);
  if ((flags & OBX_SYM_WEAK) != 0)
    return info(STB_WEAK);
  if ((flags & OBX_SYM_GLOBAL) != 0)
    return info(STB_GLOBAL);
  return info(STB_LOCAL);
}

// The placeholders a copy leaves for the tables of the input file.
unsigned int table_index(elf_obj_tdata *tdata, unsigned int placeholder) {
  // Reads the section numbers of this file's own tables, so these must be assigned before symbols
  // are placed. Other values pass through unchanged.
  switch (placeholder) {
  case 0xff40: return tdata->symtab_section;
  case 0xff41: return tdata->dynsymtab_section;
  case 0xff42: return tdata->strtab_section;
  case 0xff43: return tdata->shstrtab_section;
  case 0xff44: return tdata->symtab_shndx_section;
  default: return placeholder;
  }
}

unsigned int floor_power_of_two(obx_vma value) {
  unsigned int result = 1;
  // Comparing with half the value avoids overflow in the shift and keeps the result at or below
  // the value: 6 gives 4 and 8 gives 8. A value of 0 gives 1.
  while (result <= value / 2)
    result <<= 1;
  return result;
}

// The value, size and section index of one symbol; false when its section
// has no place in this file.
bool place_symbol(obx *abx, asymbol *symbol, elf_symbol_type *elf_symbol, bool relocatable,
                  Elf_Internal_Sym *sym) {
  if ((symbol->flags & OBX_SYM_SECTION) == 0 && is_common_section(symbol->section)) {
    // For a common symbol the library keeps the size in value, while ELF wants the size in st_size
    // and the alignment in st_value. An alignment known from the ELF record is used; otherwise it
    // is guessed from the size, at most 16: size 12 gives 8 and size 100 gives 16.
    sym->st_size = symbol->value;
    if (elf_symbol != nullptr && elf_symbol->internal_elf_sym.st_value != 0)
      sym->st_value = elf_symbol->internal_elf_sym.st_value;
    else
      sym->st_value = symbol->value >= 16 ? 16 : floor_power_of_two(symbol->value);
    sym->st_shndx = static_cast<unsigned int>(_obx_elf_section_from_obx_section(abx, symbol->section));
    return true;
  }
  asection *section = symbol->section;
  obx_vma value = symbol->value;
  if (section->output_section != nullptr) {
    value += section->output_offset;
    section = section->output_section;
  }
  // In a relocatable file the value is relative to the section, elsewhere it is an address. A
  // value of 4 at output offset 0x20 in a section at 0x8000 gives 0x24 or 0x8024.
  if (!relocatable)
    value += section->vma;
  sym->st_value = value;
  sym->st_size = elf_symbol != nullptr ? elf_symbol->internal_elf_sym.st_size : 0;

  // An absolute symbol whose ELF record still carries a section index keeps that index, after
  // placeholders for the tables are translated.
  if (obx_is_abs_section(section) && elf_symbol != nullptr && elf_symbol->internal_elf_sym.st_shndx != 0) {
    sym->st_shndx = table_index(elf_tdata(abx), elf_symbol->internal_elf_sym.st_shndx);
    return true;
  }
  int index = _obx_elf_section_from_obx_section(abx, section);
  if (index == -1) {
    // The section may belong to another file, so one of the same name in this file takes its
    // place.
    asection *same_name = obx_get_section_by_name(abx, section->name);
    if (same_name == nullptr) {
      _obx_error_handler(_("Unable to find equivalent output section for symbol '%s' from section '%s'"),
                         symbol->name != nullptr ? symbol->name : "<Local sym>", section->name);
      obx_set_error(obx_error_invalid_operation);
      return false;
    }
    index = _obx_elf_section_from_obx_section(abx, same_name);
  }
  sym->st_shndx = static_cast<unsigned int>(index);
  return true;
}

}  // namespace

obx_boolean _obx_elf_swap_out_syms(obx *abx, obx_strtab_hash **string_table, obx_boolean relocatable) {
  // Must come first: it sorts the symbols and sets the symbol and local counts from which the
  // sizes and sh_info below are computed.
  if (!map_symbols(abx))
    return FALSE;
  // Frees the string table on every early return until it is handed over at the end.
  stringtab_owner names;
  names.table = _obx_elf_stringtab_init();
  if (names.table == nullptr)
    return FALSE;

  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  // One extra entry for the null symbol. The sizes are computed in 64 bits and checked before
  // being narrowed to the 32-bit limit.
  std::uint64_t entries = std::uint64_t{abx->symcount} + 1;
  std::uint64_t table_size = entries * bed->s->sizeof_sym;
  if (table_size > 0xffffffffu) {
    obx_set_error(obx_error_file_too_big);
    return FALSE;
  }
  Elf_Internal_Shdr *symtab_hdr = &tdata->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = bed->s->sizeof_sym;
  symtab_hdr->sh_size = static_cast<obx_size_type>(table_size);
  // sh_info must be the index of the first global symbol: the locals plus the null entry.
  symtab_hdr->sh_info = static_cast<std::uint32_t>(tdata->num_locals) + 1;
  symtab_hdr->sh_addralign = alignment_of(bed->s->log_file_align);
  tdata->strtab_hdr.sh_type = SHT_STRTAB;

  auto *out = static_cast<obx_byte *>(obx_alloc(abx, static_cast<obx_size_type>(table_size)));
  if (out == nullptr)
    return FALSE;
  symtab_hdr->contents = out;

  obx_byte *out_shndx = nullptr;
  Elf_Internal_Shdr *shndx_hdr = &tdata->symtab_shndx_hdr;
  // A name in this header shows that the layout planned a table of extended section numbers;
  // without it, no such table is written.
  if (shndx_hdr->sh_name != 0) {
    std::uint64_t shndx_size = entries * sizeof(Elf_External_Sym_Shndx);
    if (shndx_size > 0xffffffffu) {
      obx_set_error(obx_error_file_too_big);
      return FALSE;
    }
    // Zeroed, because only entries that escape get a number, and the others must read as 0.
    out_shndx = static_cast<obx_byte *>(obx_zalloc(abx, static_cast<obx_size_type>(shndx_size)));
    if (out_shndx == nullptr)
      return FALSE;
    shndx_hdr->contents = out_shndx;
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_size = static_cast<obx_size_type>(shndx_size);
    shndx_hdr->sh_addralign = sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_entsize = sizeof(Elf_External_Sym_Shndx);
  }

  // A section numbered past the reserved block escapes to the extended
  // word, which holds its number in the file.
  auto emit = [&](Elf_Internal_Sym sym) {
    std::uint32_t escaped = 0;
    if (sym.st_shndx >= SHN_LORESERVE + SHN_BAD_GAP && out_shndx != nullptr) {
      // The real number has to be saved before st_shndx is overwritten with the escape value.
      escaped = obx_elf_file_index(sym.st_shndx);
      sym.st_shndx = SHN_XINDEX;
    }
    bed->s->swap_symbol_out(abx, &sym, out, out_shndx);
    // Written after the symbol itself, so that whatever swap_symbol_out stores in this word cannot
    // replace the number.
    if (escaped != 0)
      obx_h_put_32(abx, escaped, out_shndx);
    // Both cursors move together, so entry n of the extended table always belongs to symbol n.
    out += bed->s->sizeof_sym;
    if (out_shndx != nullptr)
      out_shndx += sizeof(Elf_External_Sym_Shndx);
  };
  emit(Elf_Internal_Sym{});

  bool name_sections = bed->elf_backend_name_local_section_symbols != nullptr &&
                       bed->elf_backend_name_local_section_symbols(abx);
  for (unsigned int i = 0; i < abx->symcount; ++i) {
    asymbol *symbol = abx->outsymbols[i];
    elf_symbol_type *elf_symbol = elf_symbol_of(symbol);
    Elf_Internal_Sym sym{};
    // Section symbols are identified by their section index, so they go without a name unless the
    // back end asks for one.
    if ((symbol->flags & OBX_SYM_SECTION) != 0 && !name_sections) {
      sym.st_name = 0;
    } else {
      obx_size_type name = _obx_stringtab_add(names.table, symbol->name, TRUE, FALSE);
      if (name == static_cast<obx_size_type>(-1))
        return FALSE;
      sym.st_name = name;
    }
    if (!place_symbol(abx, symbol, elf_symbol, relocatable, &sym))
      return FALSE;
    sym.st_info = binding_and_type(symbol, symbol_type(abx, symbol, elf_symbol));
    sym.st_other = elf_symbol != nullptr ? elf_symbol->internal_elf_sym.st_other : 0;
    emit(sym);
  }

  Elf_Internal_Shdr *strtab_hdr = &tdata->strtab_hdr;
  // The size is final only now that the last name has been added.
  strtab_hdr->sh_size = _obx_stringtab_size(names.table);
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  *string_table = names.table;
  // The caller owns the table from here on; clearing the pointer keeps the local owner from
  // freeing it on return.
  names.table = nullptr;
  return TRUE;
}

// ---------------------------------------------------------------- writing

obx_boolean _obx_elf_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                          obx_size_type count) {
  // A descriptor without ELF data has no layout: the bytes go where the
  // section stands in the file.
  if (elf_tdata(abx) == nullptr)
    return _obx_generic_set_section_contents(abx, section, data, offset, count);
  // The first write fixes the layout, as no byte can be placed before the section offsets are
  // known. Later writes find output_has_begun set and reuse it.
  if (!abx->output_has_begun && !_obx_elf_compute_section_file_positions(abx, nullptr))
    return FALSE;
  const Elf_Internal_Shdr *hdr = &elf_section_data(section)->this_hdr;
  // A section laid out without file space has nowhere to take bytes.
  if (hdr->sh_type == SHT_NOBITS || count == 0)
    return TRUE;
  // The offset counts from the start of the section: 8 in a section at 0x40 writes at 0x48. A
  // short write is reported as a failure.
  return obx_seek(abx, hdr->sh_offset + offset, SEEK_SET) == 0 && obx_bwrite(data, count, abx) == count;
}

obx_boolean _obx_elf_write_object_contents(obx *abx) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  if (!abx->output_has_begun && !_obx_elf_compute_section_file_positions(abx, nullptr))
    return FALSE;

  // The callback returns nothing, so failures in any section are collected in this flag and
  // checked once after the walk.
  obx_boolean failed = FALSE;
  obx_map_over_sections(abx, bed->s->write_relocs, &failed);
  if (failed)
    return FALSE;
  // Relocation sections get their place in the file only after write_relocs has run over every
  // section. That moves the end of the file, so the size limit is checked afterwards.
  _obx_elf_assign_file_positions_for_relocs(abx);
  if (!obx_elf_file_size_fits(elf_tdata(abx)->next_file_pos))
    return FALSE;

  bool written = true;
  for_each_section_header(abx, [&](unsigned int, Elf_Internal_Shdr *hdr) {
    // The walk cannot be stopped from inside, so after a failure the remaining headers are skipped
    // one by one.
    if (!written)
      return;
    // The back end may still change the header here, so it runs before the offset, size and
    // contents are used.
    if (bed->elf_backend_section_processing != nullptr)
      bed->elf_backend_section_processing(abx, hdr);
    // Only contents held in the header are written here; section bytes passed to
    // _obx_elf_set_section_contents are already in the file.
    if (hdr->contents != nullptr && hdr->sh_size != 0 &&
        (obx_seek(abx, hdr->sh_offset, SEEK_SET) != 0 ||
         obx_bwrite(hdr->contents, hdr->sh_size, abx) != hdr->sh_size))
      written = false;
  });
  if (!written)
    return FALSE;

  elf_obj_tdata *tdata = elf_tdata(abx);
  // The names of the sections are written from the string table object and not from header
  // contents, so they need their own seek.
  if (tdata->strtab_ptr != nullptr && (obx_seek(abx, tdata->shstrtab_hdr.sh_offset, SEEK_SET) != 0 ||
                                       !_obx_elf_strtab_emit(abx, tdata->strtab_ptr)))
    return FALSE;
  // The last chance to alter header fields, for example sh_link and sh_info in
  // elf_vxworks_final_write_processing; the headers are written right after it.
  if (bed->elf_backend_final_write_processing != nullptr)
    bed->elf_backend_final_write_processing(abx, tdata->linker);
  if (!bed->s->write_shdrs_and_ehdr(abx))
    return FALSE;
  // Runs once everything else is in the file, and its result becomes the result of the whole
  // write.
  if (tdata->after_write_object_contents != nullptr)
    return tdata->after_write_object_contents(abx);
  return TRUE;
}

// A core file takes the same path as any other ELF output, layout included.
obx_boolean _obx_elf_write_corefile_contents(obx *abx) { return _obx_elf_write_object_contents(abx); }

}  // namespace obxlib
