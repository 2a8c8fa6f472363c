// Dynamic symbols of an ELF link: script assignments, local symbols with
// dynamic slots, the numbering of .dynsym, the section symbols it holds,
// the fix-up and adjustment of each symbol before sizing, the questions
// whether a symbol is dynamic and where its references bind, the
// thread-local segment, entries of .dynamic, and the relocations kept in
// the output of a link that emits them.
#include "elflink.h"

#include "elf-sections.h"
#include "elf-syms.h"
#include "elflink-slots.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

// Keeps the dynamic side of an ELF link's symbols, with the link hash table as the state shared by
// its parts. Script assignments and local symbols are recorded there with dynindx and
// forced_local, and the renumbering turns these into final .dynsym indexes; the index sections
// must be chosen before it, since it asks which sections to omit. Adjustment settles an entry's
// flags before the back end places the symbol, and the binding predicates read the same flags. The
// last part grows .dynamic one record at a time and fills output relocation sections, which must
// be sized before records are copied in.
constexpr const char here[] = "elflink-dynsym";

elf_link_hash_entry *link_of(elf_link_hash_entry *h) {
  // The link shares a union with the definition and the undefined reference, so it may be read
  // only while the type is indirect or warning.
  return reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
}

bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak;
}

bool is_hidden_or_internal(const elf_link_hash_entry *h) {
  const unsigned visibility = ELF_ST_VISIBILITY(h->other);
  return visibility == STV_INTERNAL || visibility == STV_HIDDEN;
}

bool is_elf_descriptor(const obx *abx) { return abx != nullptr && obx_get_flavour(abx) == obx_target_elf_flavour; }

// The back end that made the dynamic sections, or the output's before any.
const elf_backend_data *dynamic_backend(obx_link_info *info) {
  obx *dynobj = elf_hash_table(info)->dynobj;
  return get_elf_backend_data(dynobj != nullptr ? dynobj : info->output_obx);
}

obx_boolean omit_section_dynsym(obx *output, obx_link_info *info, asection *section) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  // A back end's own hook replaces the default rule altogether; the two are not combined.
  return (bed->elf_backend_omit_section_dynsym != nullptr ? bed->elf_backend_omit_section_dynsym
                                                          : _obx_elf_link_omit_section_dynsym)(output, info, section);
}

// An allocated, not excluded output section that keeps its section symbol.
bool index_candidate(obx *output, obx_link_info *info, asection *s) {
  return (s->flags & (OBX_SECT_EXCLUDE | OBX_SECT_ALLOCATE)) == OBX_SECT_ALLOCATE &&
         !omit_section_dynsym(output, info, s);
}

// The descriptor an entry belongs to once its definition is given up.
obx *owner_of(const elf_link_hash_entry *h) {
  // Which union member is valid depends on the type, so this has to be asked before the type is
  // changed. Common, new and indirect entries give null.
  switch (h->root.type) {
  case obx_link_hash_defined:
  case obx_link_hash_defweak:
    return h->root.u.def.section->owner;
  case obx_link_hash_undefined:
  case obx_link_hash_undefweak:
    return h->root.u.undef.aobx;
  default:
    return nullptr;
  }
}

void make_undefined(elf_link_hash_entry *h, obx *owner) {
  // This overwrites the union that held the definition. Callers pass owner_of(...) as the
  // argument, which is evaluated before the body runs and so still sees the old definition.
  h->root.type = obx_link_hash_undefined;
  h->root.u.undef.aobx = owner;
  h->root.u.undef.weak = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- assignments

obx_boolean obx_elf_record_link_assignment(obx *output, obx_link_info *info, const char *name, obx_boolean provide,
                                           obx_boolean hidden) {
  if (!is_elf_hash_table(info->hash))
    return TRUE;
  elf_link_hash_table *htab = elf_hash_table(info);
  // A plain assignment may create the entry, while a provided name is just looked up. A null
  // result is therefore success for a provided name and failure for a plain one.
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, !provide, TRUE, FALSE);
  // Nothing refers to a provided symbol that is not there.
  if (h == nullptr)
    return provide;
  const elf_backend_data *bed = get_elf_backend_data(output);

  switch (h->root.type) {
  case obx_link_hash_defined:
  case obx_link_hash_defweak:
  case obx_link_hash_common:
    break;
  case obx_link_hash_undefined:
  case obx_link_hash_undefweak:
    // The entry is about to be defined, so it must leave the list of undefined symbols. A null
    // next pointer alone does not prove it is off the list, because the last element has one too;
    // hence the comparison with the tail.
    h->root.type = obx_link_hash_new;
    if (h->root.u.undef.next != nullptr || htab->root.undefs_tail == &h->root)
      obx_link_repair_undef_list(&htab->root);
    break;
  case obx_link_hash_new:
    obx_elf_link_mark_dynamic_symbol(info, h, nullptr);
    h->non_elf = 0;
    break;
  case obx_link_hash_indirect: {
    // A versioned symbol of a shared library: the assignment defines the
    // name itself, and the versioned entry now stands for it.
    elf_link_hash_entry *real = h;
    // The chain is followed to its end to find the entry that carries the definition. Its owner is
    // read before its type and link are overwritten, after which the direction is reversed: real
    // points to h, and h takes over the flags gathered on real.
    while (real->root.type == obx_link_hash_indirect || real->root.type == obx_link_hash_warning)
      real = link_of(real);
    make_undefined(h, owner_of(real));
    real->root.type = obx_link_hash_indirect;
    real->root.u.i.link = &h->root;
    real->root.u.i.warning = nullptr;
    elf_copy_indirect_symbol(info, bed, h, real);
    break;
  }
  case obx_link_hash_warning:
    _obx_abort(here, __LINE__, "obx_elf_record_link_assignment");
  }

  // Until now only a shared library defined the name. For a provided symbol that definition is
  // given up, so that the script's value can take its place. For a plain assignment the library's
  // version record is cleared, since the symbol no longer comes from that library.
  if (h->def_dynamic && !h->def_regular) {
    if (provide)
      make_undefined(h, owner_of(h));
    else
      h->verinfo.verdef = nullptr;
  }
  h->def_regular = 1;
  if (provide && hidden) {
    // Visibility takes up the low two bits and the rest of the byte is kept: 0x60 becomes 0x62.
    h->other = static_cast<std::uint8_t>((h->other & ~0x3u) | STV_HIDDEN);
    elf_hide_symbol(info, bed, h, TRUE);
  }
  // A hidden or internal symbol that already has a dynamic slot keeps it but is numbered among the
  // locals, ahead of the globals.
  if (!info->relocatable && h->dynindx != -1 && is_hidden_or_internal(h))
    h->forced_local = 1;
  // A dynamic slot is needed when a shared library defines or refers to the name, or when the
  // output itself exports symbols. An entry that has a slot is not recorded twice.
  if ((h->def_dynamic || h->ref_dynamic || info->shared || (info->executable && htab->is_relocatable_executable)) &&
      h->dynindx == -1) {
    if (!obx_elf_link_record_dynamic_symbol(info, h))
      return FALSE;
    // A weak name and the definition it aliases belong together, so the alias gets a slot as well
    // if it has none.
    elf_link_hash_entry *alias = h->u.weakdef;
    if (alias != nullptr && alias->dynindx == -1 && !obx_elf_link_record_dynamic_symbol(info, alias))
      return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- local dynamic symbols

int obx_elf_link_record_local_dynamic_symbol(obx_link_info *info, obx *input, long input_indx) {
  // Returns 1 when the symbol is recorded, now or by an earlier call, 0 on failure, and 2 when its
  // section is not in the output, in which case nothing is recorded.
  if (!is_elf_hash_table(info->hash))
    return 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  // The pair of input and symbol index identifies an entry, so repeated requests for one symbol
  // share a single slot.
  for (elf_link_local_dynamic_entry *entry = htab->dynlocal; entry != nullptr; entry = entry->next)
    if (entry->input_obx == input && entry->input_indx == input_indx)
      return 1;

  auto *entry = static_cast<elf_link_local_dynamic_entry *>(obx_alloc(input, sizeof(elf_link_local_dynamic_entry)));
  if (entry == nullptr)
    return 0;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if (input_indx < 0 ||
      obx_elf_get_elf_syms(input, symtab_hdr, 1, static_cast<std::size_t>(input_indx), &entry->isym, nullptr,
                           nullptr) == nullptr) {
    obx_release(input, entry);
    return 0;
  }
  const unsigned int shndx = entry->isym.st_shndx;
  // Undefined and reserved indexes have no section to check. Any other index must lead to a
  // section that the link did not place in the absolute section.
  if (shndx != SHN_UNDEF && !elf_reserved_section_index(shndx)) {
    asection *s = obx_section_from_elf_index(input, shndx);
    if (s == nullptr || obx_is_abs_section(s->output_section)) {
      obx_release(input, entry);
      return 2;
    }
  }
  const char *name = obx_elf_string_from_elf_section(input, symtab_hdr->sh_link, entry->isym.st_name);
  if (htab->dynstr == nullptr)
    htab->dynstr = _obx_elf_strtab_init();
  // A missing name, a missing string table and a failed insertion all end up as the one failure
  // value tested below.
  const obx_size_type dynstr_index =
      name != nullptr && htab->dynstr != nullptr ? _obx_elf_strtab_add(htab->dynstr, name, TRUE) : elf_strtab_failed;
  if (dynstr_index == elf_strtab_failed) {
    obx_release(input, entry);
    return 0;
  }
  // From here on st_name refers to .dynstr and no longer to the input's string table, which is why
  // the name was fetched first. The binding is forced to local and the type kept: a global
  // function, 0x12, becomes 0x02.
  entry->isym.st_name = static_cast<std::uint32_t>(dynstr_index);
  entry->isym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_LOCAL, ELF_ST_TYPE(entry->isym.st_info)));
  entry->input_obx = input;
  entry->input_indx = static_cast<std::int32_t>(input_indx);
  // The index stays -1 until the renumbering runs. The entry goes to the head of the list, so
  // later recorded symbols get lower numbers.
  entry->dynindx = -1;
  entry->next = htab->dynlocal;
  htab->dynlocal = entry;
  // This count is provisional; the renumbering replaces it with the final one.
  ++htab->dynsymcount;
  return 1;
}

// Gives -1 for a symbol that was not recorded and also for one not numbered yet, so the result is
// an index only after the renumbering.
long _obx_elf_link_lookup_local_dynindx(obx_link_info *info, obx *input, long input_indx) {
  if (!is_elf_hash_table(info->hash))
    return -1;
  for (elf_link_local_dynamic_entry *entry = elf_hash_table(info)->dynlocal; entry != nullptr; entry = entry->next)
    if (entry->input_obx == input && entry->input_indx == input_indx)
      return entry->dynindx;
  return -1;
}

// ---------------------------------------------------------------- numbering

namespace {

elf_link_hash_entry *past_warning(elf_link_hash_entry *h) {
  return h->root.type == obx_link_hash_warning ? link_of(h) : h;
}

}  // namespace

// Numbers the global part. The counter is raised before it is stored, so the first number handed
// out is 1 and index 0 remains for the null symbol.
obx_boolean elf_link_renumber_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  h = past_warning(h);
  if (!h->forced_local && h->dynindx != -1)
    h->dynindx = static_cast<std::int32_t>(++*static_cast<obx_size_type *>(data));
  return TRUE;
}

// Takes the entries that the function above skips. The two tests on forced_local are opposites, so
// an entry with a dynamic slot is numbered by one of the two passes and not by both.
obx_boolean elf_link_renumber_local_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  h = past_warning(h);
  if (h->forced_local && h->dynindx != -1)
    h->dynindx = static_cast<std::int32_t>(++*static_cast<obx_size_type *>(data));
  return TRUE;
}

// Numbers sections first, then forced-local hash entries, recorded local symbols and globals,
// because ELF wants local symbols ahead of the others. With 2 sections, 1 forced-local entry, 1
// recorded local and 3 globals, the indexes are 1-2, 3, 4 and 5-7. The section count is then 2 and
// the returned size 8, null symbol included. The count goes back to zero at the start, so a later
// call numbers everything afresh.
obx_size_type _obx_elf_link_renumber_dynsyms(obx *output, obx_link_info *info, unsigned long *section_sym_count) {
  elf_link_hash_table *htab = elf_hash_table(info);
  obx_size_type count = 0;
  // Other kinds of output get no section symbols, and their sections' dynindx is left untouched.
  if (info->shared || htab->is_relocatable_executable)
    for (asection *p = output->sections; p != nullptr; p = p->next)
      elf_section_data(p)->dynindx = index_candidate(output, info, p) ? static_cast<int>(++count) : 0;
  *section_sym_count = static_cast<unsigned long>(count);

  elf_link_hash_traverse(htab, elf_link_renumber_local_hash_table_dynsyms, &count);
  for (elf_link_local_dynamic_entry *p = htab->dynlocal; p != nullptr; p = p->next)
    p->dynindx = static_cast<std::int32_t>(++count);
  elf_link_hash_traverse(htab, elf_link_renumber_hash_table_dynsyms, &count);
  // The null symbol comes first whenever anything is numbered.
  if (count != 0)
    ++count;
  htab->dynsymcount = count;
  return count;
}

// The default rule for leaving out a section symbol. SHT_NULL is accepted along with the two data
// types, and other section types are omitted. The thread-local section is tested first, so it
// keeps its symbol even after index sections have been chosen.
obx_boolean _obx_elf_link_omit_section_dynsym(obx *, obx_link_info *info, asection *p) {
  elf_link_hash_table *htab = elf_hash_table(info);
  switch (elf_section_data(p)->this_hdr.sh_type) {
  case SHT_PROGBITS:
  case SHT_NOBITS:
  case SHT_NULL:
    if (p == htab->tls_sec)
      return FALSE;
    // Once a text index section is set, it and the data index section stand in for all remaining
    // sections.
    if (htab->text_index_section != nullptr)
      return p != htab->text_index_section && p != htab->data_index_section;
    if (std::strcmp(p->name, ".got") == 0 || std::strcmp(p->name, ".got.plt") == 0 ||
        std::strcmp(p->name, ".plt") == 0) {
      // The name alone does not decide. The symbol is omitted only if the linker itself made a
      // section of that name and placed it in p, so an input's own section called .got keeps its
      // symbol.
      asection *made = htab->dynobj != nullptr ? obx_get_section_by_name(htab->dynobj, p->name) : nullptr;
      return made != nullptr && (made->flags & OBX_SECT_LINKER_MADE) != 0 && made->output_section == p;
    }
    return FALSE;
  default:
    return TRUE;
  }
}

void _obx_elf_init_1_index_section(obx *output, obx_link_info *info) {
  // Takes the first candidate and stops there. Setting it changes what the omission rule answers
  // from then on, so the search must not continue past it.
  for (asection *s = output->sections; s != nullptr; s = s->next)
    if (index_candidate(output, info, s)) {
      elf_hash_table(info)->text_index_section = s;
      return;
    }
}

void _obx_elf_init_2_index_sections(obx *output, obx_link_info *info) {
  // Both are chosen before either is set: once a text index section is
  // set, every other section counts as omitted.
  asection *text = nullptr;
  asection *data = nullptr;
  for (asection *s = output->sections; s != nullptr && (text == nullptr || data == nullptr); s = s->next) {
    // The reference picks the slot by the read-only flag, and the first candidate of either kind
    // wins.
    asection *&slot = (s->flags & OBX_SECT_READ_ONLY) != 0 ? text : data;
    if (slot == nullptr && index_candidate(output, info, s))
      slot = s;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  htab->data_index_section = data;
  // Without a read-only candidate the writable section serves as both. With no candidate at all
  // both stay null, and the omission rule goes on judging sections by name.
  htab->text_index_section = text != nullptr ? text : data;
}

obx_boolean _obx_elf_link_hash_fixup_symbol(obx_link_info *info, elf_link_hash_entry *h) {
  // An undefined weak symbol in a position-independent executable may still be supplied at run
  // time, so it needs a dynamic slot to be looked up by.
  if (info->pie && h->root.type == obx_link_hash_undefweak && h->dynindx == -1)
    return obx_elf_link_record_dynamic_symbol(info, h);
  return TRUE;
}

// ---------------------------------------------------------------- flags and adjustment

obx_boolean _obx_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif) {
  obx_link_info *info = eif->info;
  if (h->non_elf) {
    // First seen in a non-ELF input: the ELF flags come from how it stands.
    while (h->root.type == obx_link_hash_indirect)
      h = link_of(h);
    // A symbol that is undefined or defined by an ELF input can only have been referenced by the
    // non-ELF one, and is marked as a strong regular reference. Otherwise the definition is taken
    // as a regular one, also when its section has no owner.
    if (!is_defined(h) || is_elf_descriptor(h->root.u.def.section->owner)) {
      h->ref_regular = 1;
      h->ref_regular_nonweak = 1;
    } else {
      h->def_regular = 1;
    }
    if (h->dynindx == -1 && (h->def_dynamic || h->ref_dynamic) && !obx_elf_link_record_dynamic_symbol(info, h)) {
      eif->failed = TRUE;
      return FALSE;
    }
  } else if (is_defined(h) && !h->def_regular) {
    // Catches definitions whose flag was not set when they were made: those from a non-ELF input,
    // and ownerless absolute ones that no shared library defines.
    asection *sec = h->root.u.def.section;
    if ((sec->owner != nullptr && !is_elf_descriptor(sec->owner)) ||
        (sec->owner == nullptr && obx_is_abs_section(sec) && !h->def_dynamic))
      h->def_regular = 1;
  }

  const elf_backend_data *bed = dynamic_backend(info);
  if (bed->elf_backend_fixup_symbol != nullptr && !bed->elf_backend_fixup_symbol(info, h))
    return FALSE;

  // A common symbol the link allocated is a regular definition.
  if (h->root.type == obx_link_hash_defined && h->ref_regular && !h->def_regular && !h->def_dynamic) {
    const obx *owner = h->root.u.def.section->owner;
    if (owner == nullptr || (owner->flags & OBX_FILE_DYNAMIC) == 0)
      h->def_regular = 1;
  }

  const unsigned visibility = ELF_ST_VISIBILITY(h->other);
  // In a shared output, calls to a function that binds within the output need no procedure linkage
  // entry. The last argument forces the symbol local just for hidden and internal visibility, so a
  // protected or symbolically bound one can stay exported.
  if (h->needs_plt && info->shared && is_elf_hash_table(info->hash) && h->def_regular &&
      (info->symbolic || (info->dynamic && !h->dynamic) || visibility != STV_DEFAULT))
    elf_hide_symbol(info, bed, h, is_hidden_or_internal(h));
  // Another module cannot supply a symbol of non-default visibility, so the weak reference is
  // settled here and not left to the dynamic linker.
  if (visibility != STV_DEFAULT && h->root.type == obx_link_hash_undefweak)
    elf_hide_symbol(info, bed, h, TRUE);

  if (h->u.weakdef != nullptr) {
    elf_link_hash_entry *alias = h->u.weakdef;
    if (h->root.type == obx_link_hash_indirect)
      h = link_of(h);
    if (!is_defined(h))
      obx_assert(here, __LINE__);
    if (!alias->def_dynamic)
      obx_assert(here, __LINE__);
    // If a regular input defines the alias, the two names no longer share the library's definition
    // and the tie is cut. Otherwise the references gathered on the weak name are passed on to the
    // alias.
    if (alias->def_regular)
      h->u.weakdef = nullptr;
    else
      elf_copy_indirect_symbol(info, bed, alias, h);
  }
  return TRUE;
}

obx_boolean _obx_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  obx_link_info *info = eif->info;
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (h->root.type == obx_link_hash_warning) {
    // The warning entry itself gets the initial offsets, and the work goes on with the symbol it
    // wraps.
    h->got = htab->init_got_offset;
    h->plt = htab->init_plt_offset;
    h = link_of(h);
  }
  // The entry it points to carries the definition, so there is nothing to place for the indirect
  // one.
  if (h->root.type == obx_link_hash_indirect)
    return TRUE;
  if (!_obx_elf_fix_symbol_flags(h, eif))
    return FALSE;

  // Only symbols a shared library defines and the link uses are placed.
  if (!h->needs_plt &&
      (h->def_regular || !h->def_dynamic ||
       (!h->ref_regular && (h->u.weakdef == nullptr || h->u.weakdef->dynindx == -1)))) {
    // Reached without a need for a linkage entry when a regular input defines the symbol, no
    // shared library does, or no regular input refers to it. In that last case a weak name still
    // goes on if its alias already has a dynamic slot.
    h->plt = htab->init_plt_offset;
    return TRUE;
  }
  if (h->dynamic_adjusted)
    return TRUE;
  // Set before the recursion below, so a symbol met both through an alias and by the traversal is
  // placed once.
  h->dynamic_adjusted = 1;

  if (h->u.weakdef != nullptr) {
    // The reference to the weak name counts as one to the real definition, which lets that entry
    // pass the filter above. It is adjusted first, so the back end meets the weak name after its
    // real definition has been handled.
    h->u.weakdef->ref_regular = 1;
    if (!_obx_elf_adjust_dynamic_symbol(h->u.weakdef, eif))
      return FALSE;
  }
  if (h->size == 0 && h->type == STT_NOTYPE && !h->needs_plt)
    _obx_error_handler(_("warning: type and size of dynamic symbol `%s' are not defined"), h->root.root.string);

  const elf_backend_data *bed = dynamic_backend(info);
  if (bed->elf_backend_adjust_dynamic_symbol == nullptr) {
    // No back end here places dynamic symbols yet.
    obx_set_error(obx_error_invalid_operation);
    eif->failed = TRUE;
    return FALSE;
  }
  if (!bed->elf_backend_adjust_dynamic_symbol(info, h)) {
    eif->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

// Moves a shared library's variable into dynbss. Take section alignment 2^5 and value 0x48: 32 and
// 16 do not divide it but 8 does, so the power ends at 3. A dynbss size of 0x15 is rounded up to
// 0x18, which becomes the symbol's value, and a 4-byte symbol leaves the size at 0x1c.
obx_boolean _obx_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss) {
  // The largest alignment the symbol's value proves within its section.
  unsigned int power = h->root.u.def.section->alignment_power;
  // Powers of 64 and above are stepped over before the shift, which would be undefined for a
  // 64-bit value.
  while (power > 0 && (power >= 64 || (h->root.u.def.value & ((obx_vma{1} << power) - 1)) != 0))
    --power;
  // The alignment of dynbss is only raised, since symbols placed earlier rely on it.
  if (power > dynbss->alignment_power)
    dynbss->alignment_power = power;
  const obx_vma mask = (obx_vma{1} << power) - 1;
  dynbss->size = dynbss->size > ~mask ? ~obx_vma{0} : (dynbss->size + mask) & ~mask;
  h->root.u.def.section = dynbss;
  h->root.u.def.value = dynbss->size;
  dynbss->size += h->size;
  return TRUE;
}

obx_boolean _obx_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *data) {
  if (!is_defined(h))
    return TRUE;
  asection *sec = h->root.u.def.section;
  // The section field is passed by address, so the call can move the symbol to another section as
  // well as change its value. The local sec keeps the original section for the lookup of its merge
  // record.
  if ((sec->flags & OBX_SECT_MERGE) != 0 && sec->sec_info_type == OBX_SEC_INFO_MERGE)
    h->root.u.def.value = _obx_merged_section_offset(static_cast<obx *>(data), &h->root.u.def.section,
                                                     elf_section_data(sec)->sec_info, h->root.u.def.value);
  return TRUE;
}

// ---------------------------------------------------------------- predicates

obx_boolean _obx_elf_dynamic_symbol_p(elf_link_hash_entry *h, obx_link_info *info, obx_boolean ignore_protected) {
  // Tells whether references must go through the dynamic linker. A null entry stands for a local
  // symbol, which does not.
  if (h == nullptr)
    return FALSE;
  while (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning)
    h = link_of(h);
  if (h->dynindx == -1 || h->forced_local)
    return FALSE;
  // An executable's own definitions cannot be preempted, nor can those of a symbolic link or those
  // left out of a dynamic list.
  bool binds_locally = info->executable || info->symbolic || (info->dynamic && !h->dynamic);
  switch (ELF_ST_VISIBILITY(h->other)) {
  case STV_INTERNAL:
  case STV_HIDDEN:
    return FALSE;
  case STV_PROTECTED:
    if (!is_elf_hash_table(info->hash))
      return FALSE;
    // Protected symbols bind locally, except for functions when the caller sets ignore_protected.
    // The address of such a function may have to equal the one an executable uses for it, so it is
    // treated like a default symbol.
    if (!ignore_protected || !elf_is_function_type(dynamic_backend(info), h->type))
      binds_locally = true;
    break;
  default:
    break;
  }
  // With no regular definition the symbol comes from elsewhere, whatever the binding rules say.
  if (!h->def_regular)
    return TRUE;
  return !binds_locally;
}

// Tells whether a reference is sure to reach this output's own definition. The definition is
// checked before the binding, so an undefined symbol or one defined only by a shared library gives
// FALSE even in an executable.
obx_boolean _obx_elf_symbol_refs_local_p(elf_link_hash_entry *h, obx_link_info *info, obx_boolean local_protected) {
  if (h == nullptr)
    return TRUE;
  // A common symbol the link allocated is defined by neither kind of input.
  if (!h->def_regular && (h->def_dynamic || h->root.type != obx_link_hash_defined))
    return FALSE;
  if (h->forced_local || h->dynindx == -1 || info->executable || info->symbolic || (info->dynamic && !h->dynamic))
    return TRUE;
  switch (ELF_ST_VISIBILITY(h->other)) {
  case STV_DEFAULT:
    return FALSE;
  case STV_INTERNAL:
  case STV_HIDDEN:
    return TRUE;
  default:
    // Protected data binds locally. For a protected function the caller decides through
    // local_protected, since its address may have to match one taken in another module.
    if (!is_elf_hash_table(info->hash) || !elf_is_function_type(dynamic_backend(info), h->type))
      return TRUE;
    return local_protected;
  }
}

// The first thread-local section stands for the whole segment and takes the strictest alignment of
// the run that follows: powers 2 and 4 give 4. The scan ends at the first section that is not
// thread-local, so these sections must be adjacent. Without any, tls_sec is set to null.
asection *_obx_elf_tls_setup(obx *output, obx_link_info *info) {
  asection *tls = output->sections;
  while (tls != nullptr && (tls->flags & OBX_SECT_THREAD_LOCAL) == 0)
    tls = tls->next;
  elf_hash_table(info)->tls_sec = tls;
  if (tls != nullptr)
    for (asection *s = tls->next; s != nullptr && (s->flags & OBX_SECT_THREAD_LOCAL) != 0; s = s->next)
      if (s->alignment_power > tls->alignment_power)
        tls->alignment_power = s->alignment_power;
  return tls;
}

// ---------------------------------------------------------------- dynamic entries

obx_boolean _obx_elf_add_dynamic_entry(obx_link_info *info, obx_vma tag, obx_vma value) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  obx *dynobj = elf_hash_table(info)->dynobj;
  asection *s = dynobj != nullptr ? obx_get_section_by_name(dynobj, ".dynamic") : nullptr;
  if (s == nullptr) {
    obx_assert(here, __LINE__);
    return FALSE;
  }
  const elf_size_info *sizes = get_elf_backend_data(dynobj)->s;
  // Room is made for one more record at the old end: with 16-byte records a size of 32 grows to 48
  // and the new one is written at offset 32. The section's pointer and size are updated once the
  // allocation has succeeded and the record is written.
  const obx_size_type grown = s->size + sizes->sizeof_dyn;
  auto *contents = static_cast<obx_byte *>(obx_realloc(s->contents, grown));
  if (contents == nullptr)
    return FALSE;
  Elf_Internal_Dyn dyn{};
  dyn.d_tag = tag;
  dyn.d_un.d_val = value;
  sizes->swap_dyn_out(dynobj, &dyn, contents + s->size);
  s->contents = contents;
  s->size = grown;
  return TRUE;
}

namespace {

// Whether .dynamic already holds a DT_NEEDED entry for the string.
bool has_needed_entry(obx *dynobj, obx_size_type string_index) {
  asection *sdyn = obx_get_section_by_name(dynobj, ".dynamic");
  if (sdyn == nullptr || sdyn->contents == nullptr)
    return false;
  const elf_size_info *sizes = get_elf_backend_data(dynobj)->s;
  // Requiring a full record's worth of bytes keeps a partial tail from being read: 40 bytes of
  // 16-byte records are read at 0 and 16 only.
  for (obx_size_type at = 0; sdyn->size - at >= sizes->sizeof_dyn && at < sdyn->size; at += sizes->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    sizes->swap_dyn_in(dynobj, sdyn->contents + at, &dyn);
    if (dyn.d_tag == DT_NEEDED && dyn.d_un.d_val == string_index)
      return true;
  }
  return false;
}

}  // namespace

// Returns 1 if the library is already listed, 0 if it was not, and -1 on failure. With do_it false
// it merely asks, and no entry is added.
int elf_add_dt_needed_tag(obx *abx, obx_link_info *info, const char *name, obx_boolean do_it) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!_obx_elf_link_create_dynstrtab(abx, info))
    return -1;
  const obx_size_type old_size = _obx_elf_strtab_size(htab->dynstr);
  const obx_size_type string_index = _obx_elf_strtab_add(htab->dynstr, name, TRUE);
  if (string_index == elf_strtab_failed)
    return -1;
  // A name that made the string table grow is new and cannot be in .dynamic yet. An unchanged size
  // shows just that the string existed, perhaps as a symbol name, so the entries themselves must
  // be searched.
  if (old_size == _obx_elf_strtab_size(htab->dynstr) && has_needed_entry(htab->dynobj, string_index)) {
    // Adding the string took a reference. It is given back here because no new entry will use it,
    // and likewise when the caller merely asks.
    _obx_elf_strtab_delref(htab->dynstr, string_index);
    return 1;
  }
  if (!do_it) {
    _obx_elf_strtab_delref(htab->dynstr, string_index);
    return 0;
  }
  if (!_obx_elf_link_create_dynamic_sections(abx, info) || !_obx_elf_add_dynamic_entry(info, DT_NEEDED, string_index))
    return -1;
  return 0;
}

// ---------------------------------------------------------------- output relocations

obx_boolean _obx_elf_link_size_reloc_section(obx *output, Elf_Internal_Shdr *rel_hdr, asection *o) {
  obx_elf_section_data *esdo = elf_section_data(o);
  // A section can have two relocation headers, and the one passed in decides which tally applies.
  // That tally must be complete by now, because it fixes the room for the records.
  const obx_size_type count = rel_hdr == &esdo->rel_hdr ? esdo->rel_count : esdo->rel_count2;
  rel_hdr->sh_size = rel_hdr->sh_entsize * count;
  rel_hdr->contents = static_cast<unsigned char *>(obx_zalloc(output, rel_hdr->sh_size));
  if (rel_hdr->contents == nullptr && rel_hdr->sh_size != 0)
    return FALSE;
  // One array serves both headers. The first call makes it, with the larger of the section's
  // reloc_count and this header's tally, and a second call keeps it.
  if (esdo->rel_hashes == nullptr) {
    const obx_size_type entries = o->reloc_count > count ? o->reloc_count : count;
    auto *hashes = static_cast<elf_link_hash_entry **>(obx_zmalloc2(entries, sizeof(elf_link_hash_entry *)));
    if (hashes == nullptr && entries != 0)
      return FALSE;
    esdo->rel_hashes = hashes;
  }
  return TRUE;
}

obx_boolean _obx_elf_link_output_relocs(obx *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                        Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **) {
  obx_elf_section_data *osd = elf_section_data(input_section->output_section);
  Elf_Internal_Shdr *output_rel_hdr;
  unsigned int *output_count;
  // The record size tells the two headers apart, for instance 16 bytes for 64-bit Rel and 24 for
  // Rela. Input records go to the output header of equal size and are not converted.
  if (osd->rel_hdr.sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = &osd->rel_hdr;
    output_count = &osd->rel_count;
  } else if (osd->rel_hdr2 != nullptr && osd->rel_hdr2->sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = osd->rel_hdr2;
    output_count = &osd->rel_count2;
  } else {
    _obx_error_handler(_("%B: relocation size mismatch in %B section %A"), output, input_section->owner,
                       input_section);
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  const elf_size_info *sizes = get_elf_backend_data(output)->s;
  const obx_size_type entsize = output_rel_hdr->sh_entsize;
  decltype(sizes->swap_reloc_out) swap_out;
  if (entsize == sizes->sizeof_rel)
    swap_out = sizes->swap_reloc_out;
  else if (entsize == sizes->sizeof_rela)
    swap_out = sizes->swap_reloca_out;
  else
    _obx_abort(here, __LINE__, "_obx_elf_link_output_relocs");

  // The output counter is the position of the next free record here, while sizing read the same
  // field as the total. It must therefore restart from zero between the two steps. With room for
  // 10 records and 7 written, 4 more are refused before anything is copied.
  const obx_size_type count = input_rel_hdr->sh_size / entsize;
  // The records go after those already written and must fit what sizing made.
  if (*output_count + count > output_rel_hdr->sh_size / entsize) {
    obx_assert(here, __LINE__);
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  obx_byte *erel = output_rel_hdr->contents + *output_count * entsize;
  const Elf_Internal_Rela *irela = internal_relocs;
  // One external record may correspond to several internal ones, so the two pointers advance by
  // different steps.
  for (obx_size_type k = 0; k < count; ++k, irela += sizes->int_rels_per_ext_rel, erel += entsize)
    swap_out(output, irela, erel);
  *output_count += static_cast<unsigned int>(count);
  return TRUE;
}

// ---------------------------------------------------------------- compatible targets

obx_boolean _obx_elf_default_relocs_compatible(const obx_target *input, const obx_target *output) {
  // Target descriptions are compared by address, so nothing but the very same target matches.
  return input == output;
}

obx_boolean _obx_elf_relocs_compatible(const obx_target *input, const obx_target *output) {
  if (input == output)
    return TRUE;
  // The flavour test must come before the casts below, because backend_data has the ELF layout for
  // ELF targets only.
  if (input->flavour != obx_target_elf_flavour || output->flavour != obx_target_elf_flavour)
    return FALSE;
  const auto *ibed = static_cast<const elf_backend_data *>(input->backend_data);
  const auto *obed = static_cast<const elf_backend_data *>(output->backend_data);
  // Two distinct targets match when they share the architecture and the same compatibility
  // function, so a back end with a hook of its own is kept apart from those using another.
  return ibed->arch == obed->arch && ibed->relocs_compatible == obed->relocs_compatible;
}

}  // namespace obxlib
