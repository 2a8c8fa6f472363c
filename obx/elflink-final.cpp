// The ELF final link: counts what the output needs, lays out its file,
// writes the symbol table through a small buffer, relocates every input once
// as a whole, rewrites kept relocations with their final symbol indices,
// orders linked-order sections and writes the attributes section last.
#include "elflink-final.h"

#include "elf-attrs.h"
#include "elf-eh-frame.h"
#include "elf-sections.h"
#include "elf-syms.h"
#include "elf-versions.h"
#include "elflink-versions.h"
#include "elflink-reloc.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace obxlib {

namespace {

// State for the two hash-table walks of write_symbols, since a walk hands its callback just one
// pointer. localsyms picks the pass: true takes entries forced local, false takes the rest. failed
// carries an error out of the walk, because write_symbols tests this flag and not the walk's own
// result.
struct elf_outext_info {
  bool failed;
  bool localsyms;
  elf_final_link_info *finfo;
};

// The local symbols of the input being relocated.
struct input_symbols {
  // One instance serves one input and is filled by read_local_symbols. When isymbuf points into
  // the shared scratch buffers, its contents last only until the next input is read.
  obx *input;
  Elf_Internal_Shdr *symtab_hdr;
  Elf_Internal_Sym *isymbuf;
  std::size_t locsymcount;
  // The symbol index that hash slot 0 stands for. With 5 locals in an ordered table, symbol 7 has
  // slot 2; in a mixed table this is 0, and symbol 7 has slot 7.
  std::size_t extsymoff;
  // The input's globals with hash slots.
  std::size_t globals;
};

// A section whose copy the link dropped: placed in the absolute section
// while not being merged or read for its symbols only.
bool elf_discarded_section(const asection *sec) {
  // A section with no output section yet does not count as discarded, and neither does the
  // absolute section itself. The null test on output_section has to come before the
  // absolute-section test that reads it.
  return sec != nullptr && !obx_is_abs_section(sec) && sec->output_section != nullptr &&
         obx_is_abs_section(sec->output_section) && sec->sec_info_type != OBX_SEC_INFO_MERGE &&
         sec->sec_info_type != OBX_SEC_INFO_JUST_SYMS;
}

// Walks indirect and warning entries until it meets a real one, so that flags and indices are set
// on the entry that gets written. A null start gives null back, which global_entry passes on as
// "no entry".
elf_link_hash_entry *follow_links(elf_link_hash_entry *h) {
  while (h != nullptr && (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// The number of bytes to read from the input. It may differ from size, the number written to the
// output, so note_input_section sizes the shared buffer for the larger of the two.
obx_size_type contents_size(const asection *s) { return s->rawsize != 0 ? s->rawsize : s->size; }

// Guards reads of ELF section data: the flavour is tested first, as the private data of another
// format has another layout. The class must match as well, because external symbols and
// relocations are sized by the output's back end.
bool is_elf_of_output_class(const obx *input, const obx *output) {
  return input->xvec->flavour == obx_target_elf_flavour && elf_tdata(input) != nullptr &&
         get_elf_backend_data(input)->s->elfclass == get_elf_backend_data(output)->s->elfclass;
}

// Whether the file holds [offset, offset + size); an input's size is asked
// of the host once while it stays open, not once per section.
bool within_file(obx *abx, std::uint64_t offset, std::uint64_t size) {
  // The offset is compared before the cast to the signed file_ptr. An offset of 0x8000000000000000
  // would turn negative there, so it is refused instead.
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         obx_range_within_file(abx, static_cast<file_ptr>(offset), size);
}

// The division rounds down, so a partial entry at the end of the table is not counted.
std::size_t symbol_table_count(obx *input) {
  const Elf_Internal_Shdr *hdr = &elf_tdata(input)->symtab_hdr;
  return hdr->sh_size / get_elf_backend_data(input)->s->sizeof_sym;
}

// The local-symbol count of an input: the whole table when its bindings are
// mixed, else the first global's index.
std::size_t local_symbol_count(obx *input) {
  return elf_tdata(input)->bad_symtab ? symbol_table_count(input) : elf_tdata(input)->symtab_hdr.sh_info;
}

// Whether the output no longer lists the section (a discarded copy's
// output is the absolute section, which no output lists).
bool removed_from_list(const obx *output, const asection *s) {
  // Unlinking a section leaves its own next pointer in place, but its neighbours no longer point
  // back at it. So a listed section is one whose successor's prev is itself or, with no successor,
  // one that is the list's last.
  return s->next == nullptr ? output->section_last != s : s->next->prev != s;
}

// A header with entry size 0 holds no entries by this count, which also avoids a division by zero
// for headers that were never filled in.
std::size_t entries(const Elf_Internal_Shdr *hdr) { return hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0; }

// The value a symbol gets in the output: its offset in the output section,
// plus the section's address in a final image, where a thread-local symbol
// counts from the thread-local segment.
obx_vma output_value(obx_link_info *info, obx_vma value, const asection *isec, unsigned int type) {
  // Example: value 0x10 at output offset 0x200 gives 0x210 in a relocatable output. In a final
  // image with the output section at 0x400000 it is 0x400210, and a thread-local symbol with
  // tls_sec at 0x400100 gets 0x110. The final-image path needs a non-null output_section.
  value += isec->output_offset;
  if (!info->relocatable) {
    value += isec->output_section->vma;
    if (type == STT_TLS) {
      const asection *tls = elf_hash_table(info)->tls_sec;
      // Without a thread-local section (one collection removed) the base is 0.
      if (tls == nullptr)
        obx_assert("elflink", __LINE__);
      else
        value -= tls->vma;
    }
  }
  return value;
}

// Writes local symbol i of the input with its section moved to the output.
bool write_local_symbol(elf_final_link_info *finfo, input_symbols &in, std::size_t i, const char *name) {
  // Works on a copy, so the input's symbol keeps its own value and section index for the
  // relocation pass. The caller must have made sure that sections[i] and its output section are
  // not null.
  Elf_Internal_Sym osym = in.isymbuf[i];
  asection *isec = finfo->sections[i];
  const int index = _obx_elf_section_from_obx_section(finfo->output_obx, isec->output_section);
  if (index == -1)
    return false;
  osym.st_shndx = static_cast<std::uint16_t>(index);
  osym.st_value = output_value(finfo->info, osym.st_value, isec, ELF_ST_TYPE(osym.st_info));
  // The index is taken before the call below, because elf_link_output_sym raises symcount once the
  // symbol is in the buffer. rewrite_kept_relocs reads it back for relocations that name this
  // symbol.
  finfo->indices[i] = static_cast<long>(finfo->output_obx->symcount);
  return elf_link_output_sym(finfo, name, &osym, isec, nullptr) != 0;
}

// Adapter with the void pointer signature the back end's symbol hooks expect. Symbols they add go
// through elf_link_output_sym like the others, and so share its string table, buffer and running
// index.
int output_sym_slot(void *finfo, const char *name, Elf_Internal_Sym *sym, asection *section,
                    elf_link_hash_entry *h) {
  return elf_link_output_sym(static_cast<elf_final_link_info *>(finfo), name, sym, section, h);
}

// ---------------------------------------------------------------- the input's local symbols

bool read_local_symbols(elf_final_link_info *finfo, input_symbols &in) {
  elf_obj_tdata *tdata = elf_tdata(in.input);
  in.symtab_hdr = &tdata->symtab_hdr;
  in.locsymcount = local_symbol_count(in.input);
  in.extsymoff = tdata->bad_symtab ? 0 : in.locsymcount;
  const std::size_t total = symbol_table_count(in.input);
  // An sh_info larger than the table would make the unsigned subtraction wrap to a huge count.
  // Clamping to 0 makes global_entry refuse each index of such an input.
  in.globals = total > in.extsymoff ? total - in.extsymoff : 0;
  in.isymbuf = nullptr;
  // With no locals isymbuf stays null. That holds up because is_global_reference then answers true
  // for each index, so no path reads the array.
  if (in.locsymcount == 0)
    return true;
  // Symbols already held in memory are used in place. Otherwise they are read into the scratch
  // buffers, which allocate_scratch made large enough for the input with the most locals.
  in.isymbuf = reinterpret_cast<Elf_Internal_Sym *>(in.symtab_hdr->contents);
  if (in.isymbuf == nullptr)
    in.isymbuf = obx_elf_get_elf_syms(in.input, in.symtab_hdr, in.locsymcount, 0, finfo->internal_syms,
                                      finfo->external_syms, finfo->locsym_shndx);
  return in.isymbuf != nullptr;
}

// The section a local symbol names, with a merged section's symbol moved
// to its merged place; none for a reserved index without a section.
asection *local_section(elf_final_link_info *finfo, input_symbols &in, Elf_Internal_Sym *isym) {
  asection *isec = elf_local_symbol_section(in.input, isym->st_shndx);
  // Both the symbol's value and isec are changed, the value in place, so the written symbol and
  // the relocations see the same merged spot. A section symbol keeps its value: it stands for the
  // whole section, not for one merged piece.
  if (isec != nullptr && isec->sec_info_type == OBX_SEC_INFO_MERGE && ELF_ST_TYPE(isym->st_info) != STT_SECTION)
    isym->st_value =
        _obx_merged_section_offset(finfo->output_obx, &isec, elf_section_data(isec)->sec_info, isym->st_value);
  return isec;
}

// Fills two arrays that the relocation pass relies on: sections[i] is the symbol's input section,
// and indices[i] its place in the output table, or -1 while it is not written. It must therefore
// run for an input before any of its sections are relocated.
bool output_local_symbols(elf_final_link_info *finfo, input_symbols &in) {
  obx_link_info *info = finfo->info;
  obx *output = finfo->output_obx;
  for (std::size_t i = 0; i < in.locsymcount; ++i) {
    finfo->indices[i] = -1;
    finfo->sections[i] = nullptr;
    Elf_Internal_Sym *isym = &in.isymbuf[i];
    // A global inside a mixed table keeps a null section slot, and that null is what
    // is_global_reference later recognises it by.
    if (elf_tdata(in.input)->bad_symtab && ELF_ST_BIND(isym->st_info) != STB_LOCAL)
      continue;
    // Internal section indices are wider than 16 bits, so a real section may lie above the
    // reserved range as well as below it. Only the range between names special sections such as
    // absolute or common.
    const bool ordinary = isym->st_shndx < SHN_LORESERVE || isym->st_shndx > SHN_HIRESERVE;
    asection *isec = local_section(finfo, in, isym);
    if (isec == nullptr && (!ordinary || isym->st_shndx == SHN_UNDEF))
      continue;
    // Recorded before the strip and discard tests: a relocation may still refer to a symbol that
    // is left out of the output, and it needs the section even then.
    finfo->sections[i] = isec;
    // Index 0 is the null symbol, and section symbols are replaced by those write_section_symbols
    // made for the output sections. Both keep index -1 here, as do all locals under strip_all or
    // discard_all.
    if (i == 0 || ELF_ST_TYPE(isym->st_info) == STT_SECTION || info->strip == strip_all ||
        info->discard == discard_all)
      continue;
    // Drops symbols whose section did not reach the output. Past this test isec is not null: a
    // missing section was caught here for an ordinary index and above for the others.
    if (ordinary && isym->st_shndx != SHN_UNDEF &&
        (isec == nullptr || isec->output_section == nullptr || removed_from_list(output, isec->output_section)))
      continue;
    const char *name = obx_elf_string_from_elf_section(in.input, in.symtab_hdr->sh_link, isym->st_name);
    if (name == nullptr)
      return false;
    if (info->strip == strip_some && obx_hash_lookup(info->keep_hash, name, FALSE, FALSE) == nullptr)
      continue;
    // discard_l drops compiler-style local labels everywhere. discard_sec_merge drops them just in
    // mergeable sections of a final link, so a relocatable output keeps them for the next link.
    if ((info->discard == discard_l ||
         (info->discard == discard_sec_merge && (isec->flags & OBX_SECT_MERGE) != 0 && !info->relocatable)) &&
        OBX_SEND(in.input, _obx_is_local_label_name, (in.input, name)))
      continue;
    // Still needed after the test above, which looks at ordinary indices only; a special section
    // may arrive here without an output section, and write_local_symbol would dereference it.
    if (isec->output_section == nullptr)
      continue;
    if (!write_local_symbol(finfo, in, i, name))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- one section's relocations

// The symbol a relocation names: its ELF type, its definition's section
// slot (none when it has no section) and its name; false for a global the
// input holds no entry for.
struct reloc_target {
  unsigned int type;
  // Points at the slot holding the section, not at the section, so that check_relocs can redirect
  // it. For a local that is the entry in finfo->sections, for a global the field in its hash
  // entry, so one change serves later relocations against the same symbol too.
  asection **psec;
  const char *name;
  elf_link_hash_entry *h;
};

bool is_global_reference(elf_final_link_info *finfo, const input_symbols &in, std::size_t r_symndx) {
  return r_symndx >= in.locsymcount || (elf_tdata(in.input)->bad_symtab && finfo->sections[r_symndx] == nullptr);
}

elf_link_hash_entry *global_entry(const input_symbols &in, std::size_t r_symndx) {
  elf_link_hash_entry **hashes = elf_tdata(in.input)->sym_hashes;
  // Example: with extsymoff 5 and 3 globals, index 7 gives slot 2, while index 8 gives slot 3 and
  // is refused. An index below extsymoff wraps in this subtraction, but the test that follows
  // rejects it before the slot is used.
  const std::size_t g = r_symndx - in.extsymoff;
  if (hashes == nullptr || r_symndx < in.extsymoff || g >= in.globals)
    return nullptr;
  return follow_links(hashes[g]);
}

bool find_target(elf_final_link_info *finfo, input_symbols &in, asection *o, const Elf_Internal_Rela *rel,
                 reloc_target *target) {
  const std::size_t r_symndx = ELF32_R_SYM(rel->r_info);
  if (is_global_reference(finfo, in, r_symndx)) {
    elf_link_hash_entry *h = global_entry(in, r_symndx);
    // The relocation names an index with no hash entry, so there is neither a name nor a section
    // to work with. The report shows the raw r_info, and the whole link fails.
    if (h == nullptr) {
      char info_text[16];
      std::snprintf(info_text, sizeof info_text, "%08lx", static_cast<unsigned long>(rel->r_info));
      _obx_error_handler(
          _("error: %B contains a reloc (0x%s) for section %A that references a non-existent global symbol"),
          in.input, o, info_text);
      obx_set_error(obx_error_bad_value);
      return false;
    }
    target->h = h;
    target->type = h->type;
    // Only a defined global has a section that may have been discarded. Undefined and common ones
    // get a null slot, which makes check_relocs pass over them.
    target->psec = h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak
                       ? &h->root.u.def.section
                       : nullptr;
    target->name = h->root.root.string;
    return true;
  }
  Elf_Internal_Sym *sym = &in.isymbuf[r_symndx];
  target->h = nullptr;
  target->type = ELF_ST_TYPE(sym->st_info);
  target->psec = &finfo->sections[r_symndx];
  target->name = obx_elf_sym_name(in.input, in.symtab_hdr, sym, *target->psec);
  return true;
}

// Complex symbols get their values, and references into discarded copies
// are reported or moved to the kept copy by the section's policy.
bool check_relocs(elf_final_link_info *finfo, input_symbols &in, asection *o, Elf_Internal_Rela *relocs) {
  obx_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(finfo->output_obx);
  // The value -1 switches the discarded-section policy off. Stabs and exception-frame sections
  // take it, as do those the back end exempts; the first two have writers of their own in
  // write_section_contents. Complex symbols are still evaluated for them.
  int action = -1;
  if (o->sec_info_type != OBX_SEC_INFO_STABS && o->sec_info_type != OBX_SEC_INFO_EH_FRAME &&
      (bed->elf_backend_ignore_discarded_relocs == nullptr || !bed->elf_backend_ignore_discarded_relocs(o)))
    action = static_cast<int>(bed->action_discarded != nullptr ? bed->action_discarded(o)
                                                               : _obx_elf_default_action_discarded(o));
  // reloc_count counts external entries, while the array holds internal ones. A target that
  // expands one external entry into three gets three times as many steps here.
  const std::size_t count = static_cast<std::size_t>(o->reloc_count) * bed->s->int_rels_per_ext_rel;
  for (Elf_Internal_Rela *rel = relocs; rel < relocs + count; ++rel) {
    const std::size_t r_symndx = ELF32_R_SYM(rel->r_info);
    // Symbol index 0 means the relocation names no symbol, so there is nothing to look up or
    // redirect.
    if (r_symndx == 0)
      continue;
    reloc_target target;
    if (!find_target(finfo, in, o, rel, &target))
      return false;
    if (target.type == STT_COMPLEX_RELOC || target.type == STT_SIGNED_COMPLEX_RELOC) {
      // dot is the output address of the place being relocated, for expressions that refer to the
      // current location. The expression itself is carried in the symbol's name, which eval_symbol
      // parses through cursor.
      const obx_vma dot = rel->r_offset + o->output_offset + o->output_section->vma;
      const char *cursor = target.name;
      obx_vma value;
      if (!eval_symbol(&value, &cursor, in.input, finfo, dot, in.isymbuf, in.locsymcount,
                       target.type == STT_SIGNED_COMPLEX_RELOC))
        return false;
      // The result is stored as the symbol's value before the back end's relocation hook runs, so
      // the hook can apply it as it would any other symbol.
      elf_complex_symbol_set_value(in.input, in.isymbuf, in.locsymcount, r_symndx, value);
      continue;
    }
    if (action == -1 || target.psec == nullptr || !elf_discarded_section(*target.psec))
      continue;
    asection *discarded = *target.psec;
    if ((action & COMPLAIN) != 0)
      info->callbacks->einfo(_("%X`%s' referenced in section `%A' of %B: defined in discarded section `%A' of %B\n"),
                             target.name, o, in.input, discarded, discarded->owner);
    // With a kept copy found, the slot is redirected and the reference resolves there. Without one
    // the slot still names the discarded section, and the link goes on.
    if ((action & PRETEND) != 0) {
      asection *kept = _obx_elf_check_kept_section(discarded, info);
      if (kept != nullptr)
        *target.psec = kept;
    }
  }
  return true;
}

// The section symbol's index a kept relocation against a local section
// symbol takes, with its addend moved as the index's section requires.
bool section_symbol_index(elf_final_link_info *finfo, asection *sec, Elf_Internal_Rela *irela, bool rela_normal,
                          unsigned long *r_symndx) {
  // An absolute section has no section symbol of its own: the relocation takes index 0 and its
  // addend already holds the value.
  if (sec != nullptr && obx_is_abs_section(sec)) {
    *r_symndx = 0;
    return true;
  }
  if (sec == nullptr || sec->owner == nullptr) {
    obx_set_error(obx_error_bad_value);
    return false;
  }
  asection *osec = sec->output_section;
  // A discarded copy borrows the output section of the copy that was kept. Since the symbol taken
  // below adds that section's address, the address is first subtracted from the addend.
  if (obx_is_abs_section(osec) && sec->kept_section != nullptr && sec->kept_section->output_section != nullptr) {
    osec = sec->kept_section->output_section;
    irela->r_addend -= static_cast<obx_signed_vma>(osec->vma);
  }
  *r_symndx = 0;
  if (!obx_is_abs_section(osec)) {
    *r_symndx = static_cast<unsigned long>(osec->target_index);
    // Index 0 means no section symbol was written for this output section. Another section's
    // symbol stands in, and the addend makes up the distance: with osec at 0x5000 and the index
    // section at 0x4000 it grows by 0x1000. Writable sections prefer the data index section where
    // there is one.
    if (*r_symndx == 0) {
      elf_link_hash_table *table = elf_hash_table(finfo->info);
      asection *index_section = table->text_index_section;
      if ((osec->flags & OBX_SECT_READ_ONLY) == 0 && table->data_index_section != nullptr)
        index_section = table->data_index_section;
      if (index_section != nullptr) {
        irela->r_addend += static_cast<obx_signed_vma>(osec->vma - index_section->vma);
        *r_symndx = static_cast<unsigned long>(index_section->target_index);
      }
      if (*r_symndx == 0)
        obx_assert("elflink", __LINE__);
    }
  }
  // The input's symbol meant the start of the input section, the new one means the start of the
  // output section. With addend 4 and the input placed at offset 0x40, the addend becomes 0x44.
  if (rela_normal)
    irela->r_addend += static_cast<obx_signed_vma>(sec->output_offset);
  return true;
}

// Gives the kept relocations their output offsets and symbol indices; hash
// slots receive the globals, whose indices come once they are written.
bool rewrite_kept_relocs(elf_final_link_info *finfo, input_symbols &in, asection *o, Elf_Internal_Rela *relocs) {
  obx_link_info *info = finfo->info;
  obx *output = finfo->output_obx;
  const elf_backend_data *bed = get_elf_backend_data(output);
  const unsigned int per = bed->s->int_rels_per_ext_rel;
  asection *osec = o->output_section;
  obx_elf_section_data *esdo = elf_section_data(osec);
  const bool rela_normal = bed->rela_normal && esdo->rel_hdr.sh_entsize == bed->s->sizeof_rela;
  // Slots are filled in the order relocations reach the output section, so this input starts after
  // those already counted. relocate_section computes the same start for emitting; the two must
  // agree, or symbols would be paired with the wrong relocations.
  elf_link_hash_entry **rel_hash = esdo->rel_hashes + esdo->rel_count + esdo->rel_count2;
  // A relocatable output holds offsets from the section's start, a final image holds addresses.
  const obx_vma base = o->output_offset + (info->relocatable ? 0 : osec->vma);
  obx_vma last_offset = base;
  Elf_Internal_Rela *end = relocs + static_cast<std::size_t>(o->reloc_count) * per;
  for (Elf_Internal_Rela *irela = relocs; irela < end; irela += per, ++rel_hash) {
    obx_vma offset = _obx_elf_section_offset(output, info, o, irela->r_offset);
    // Either value says that the data under the relocation was removed. The entry is kept as an
    // empty one at the last good offset, because the space was already counted, and the offsets
    // then do not jump backwards. Its hash slot stays null from allocation.
    if (offset == static_cast<obx_vma>(-1) || offset == static_cast<obx_vma>(-2)) {
      // The relocation went with its data.
      for (unsigned int j = 0; j < per; ++j)
        irela[j] = Elf_Internal_Rela{last_offset, 0, 0};
      continue;
    }
    offset += base;
    for (unsigned int j = 0; j < per; ++j)
      irela[j].r_offset = offset;
    last_offset = offset;
    unsigned long r_symndx = ELF32_R_SYM(irela->r_info);
    if (r_symndx == 0)
      continue;
    if (is_global_reference(finfo, in, r_symndx)) {
      elf_link_hash_entry *h = global_entry(in, r_symndx);
      if (h == nullptr) {
        obx_set_error(obx_error_bad_value);
        return false;
      }
      // No global has an output index at this point, since write_symbols runs after write_contents
      // has relocated the inputs.
      if (h->indx >= 0)
        obx_assert("elflink", __LINE__);
      // The mark -2 tells elf_link_output_extsym to write the symbol even when the strip settings
      // would drop it. elf_link_adjust_relocs later puts the real index into the relocation
      // through the hash slot.
      h->indx = -2;
      *rel_hash = h;
      continue;
    }
    *rel_hash = nullptr;
    Elf_Internal_Sym *sym = &in.isymbuf[r_symndx];
    asection *sec = finfo->sections[r_symndx];
    // The input's section symbols are not copied to the output, so their references move to the
    // output section's symbol, with the addend corrected to match.
    if (ELF_ST_TYPE(sym->st_info) == STT_SECTION) {
      if (!section_symbol_index(finfo, sec, irela, rela_normal, &r_symndx))
        return false;
    } else {
      // The local was left out earlier, but a kept relocation needs it, so it is written now. Its
      // index is then recorded, and later relocations against it reuse the same symbol. Under
      // strip_all there may be no such symbol, which is an error.
      if (finfo->indices[r_symndx] == -1) {
        if (info->strip == strip_all || sec == nullptr || sec->output_section == nullptr) {
          obx_set_error(obx_error_invalid_operation);
          return false;
        }
        const char *name = obx_elf_string_from_elf_section(in.input, in.symtab_hdr->sh_link, sym->st_name);
        if (name == nullptr || !write_local_symbol(finfo, in, r_symndx, name))
          return false;
      }
      r_symndx = static_cast<unsigned long>(finfo->indices[r_symndx]);
    }
    // Only the symbol part changes; the type is carried over. For targets with several internal
    // entries per relocation, the first one holds the symbol that is rewritten here.
    irela->r_info = ELF32_R_INFO(static_cast<std::uint32_t>(r_symndx), ELF32_R_TYPE(irela->r_info));
  }
  return true;
}

bool write_section_contents(elf_final_link_info *finfo, asection *o, obx_byte *contents) {
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // The back end is asked first and may write the section by itself. A false answer means it did
  // not, and the common paths below apply.
  if (bed->elf_backend_write_section != nullptr && bed->elf_backend_write_section(output, info, o, contents))
    return true;
  // Merged, stabs and exception-frame sections were edited as a whole, so their bytes no longer
  // match the input's layout one to one. Each has a writer that knows where its pieces went.
  switch (o->sec_info_type) {
  case OBX_SEC_INFO_MERGE:
    return _obx_write_merged_section(output, o, elf_section_data(o)->sec_info);
  case OBX_SEC_INFO_STABS:
    return _obx_write_section_stabs(output, &elf_hash_table(info)->stab_info, o, &elf_section_data(o)->sec_info,
                                    contents);
  case OBX_SEC_INFO_EH_FRAME:
    return _obx_elf_write_section_eh_frame(output, info, o, contents);
  default:
    break;
  }
  // Nothing is written for these, and that is a success: an excluded section has no place in the
  // output, and a never-load section has no contents there.
  if ((o->flags & OBX_SECT_EXCLUDE) != 0 || (o->output_section->flags & OBX_SECT_NEVER_LOAD) != 0)
    return true;
  return obx_set_section_contents(output, o->output_section, contents, static_cast<file_ptr>(o->output_offset),
                                  o->size);
}

bool relocate_section(elf_final_link_info *finfo, input_symbols &in, asection *o) {
  obx *output = finfo->output_obx;
  obx *input = in.input;
  obx_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  obx_byte *contents = elf_section_data(o)->this_hdr.contents;
  if (contents == nullptr) {
    // The buffer is shared by all sections, so the bytes are valid only until the next section is
    // read. Contents already held in memory are relocated in place instead.
    contents = finfo->contents;
    if (!obx_get_section_contents(input, o, contents, 0, contents_size(o)))
      return false;
  }
  if ((o->flags & OBX_SECT_HAS_RELOCS) == 0)
    return write_section_contents(finfo, o, contents);

  Elf_Internal_Rela *relocs =
      _obx_elf_link_read_relocs(input, o, finfo->external_relocs, finfo->internal_relocs, FALSE);
  // A null result is an error only when the section claims to have relocations.
  if (relocs == nullptr && o->reloc_count > 0)
    return false;
  // Must come before the relocation hook: it sets the values of complex symbols and moves
  // references to kept sections, and the hook reads both through isymbuf and finfo->sections.
  if (relocs != nullptr && !check_relocs(finfo, in, o, relocs))
    return false;
  // Without the back end's hook nothing could apply them: an output with
  // relocations left unapplied is no output.
  if (bed->elf_backend_relocate_section == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  // The answer has three values: 0 is failure, 1 is done, and 2 asks for the relocations to be
  // written out even though the link options did not.
  const obx_boolean answer = bed->elf_backend_relocate_section(output, info, input, o, contents, relocs,
                                                               in.isymbuf, finfo->sections);
  if (answer == 0)
    return false;
  if (relocs != nullptr && (answer == 2 || info->relocatable || info->emitrelocations)) {
    if (!rewrite_kept_relocs(finfo, in, o, relocs))
      return false;
    auto emit = bed->elf_backend_emit_relocs != nullptr ? bed->elf_backend_emit_relocs : _obx_elf_link_output_relocs;
    obx_elf_section_data *esdi = elf_section_data(o);
    obx_elf_section_data *esdo = elf_section_data(o->output_section);
    elf_link_hash_entry **rel_hash = esdo->rel_hashes + esdo->rel_count + esdo->rel_count2;
    if (esdi->rel_hdr.sh_size != 0 && !emit(output, o, &esdi->rel_hdr, relocs, rel_hash))
      return false;
    Elf_Internal_Shdr *hdr2 = esdi->rel_hdr2;
    // A section may carry two relocation headers whose entries were read into one array, the first
    // header's in front. With 3 entries in the first and one internal entry each, the second
    // header's start at relocs + 3 and at hash slot 3.
    const std::size_t first = entries(&esdi->rel_hdr);
    if (hdr2 != nullptr && hdr2->sh_size != 0 &&
        !emit(output, o, hdr2, relocs + first * bed->s->int_rels_per_ext_rel, rel_hash + first))
      return false;
  }
  return write_section_contents(finfo, o, contents);
}

}  // namespace

// ---------------------------------------------------------------- dynamic relocation sort

namespace {

// One relocation while the dynamic relocations are sorted. The union is used in turn: the first
// sort needs the mask that isolates the symbol, the second needs the group offset that overwrites
// it. The array of 3 is why elf_link_sort_relocs refuses targets that expand an entry into more.
struct elf_link_sort_rela {
  union {
    obx_vma sym_mask;
    obx_vma offset;
  } u;
  elf_reloc_type_class type;
  Elf_Internal_Rela rela[3];
};

// Orders the classes within one symbol's group: ordinary relocations first, then those for the
// procedure linkage table, then copy relocations.
int class_rank(elf_reloc_type_class type) {
  return type == reloc_class_copy ? 2 : type == reloc_class_plt ? 1 : 0;
}

// First order: relative relocations ahead of the rest, then by symbol, then by offset. This puts
// the relative ones in one block that can be counted, and brings relocations against the same
// symbol together.
bool elf_link_sort_cmp1(const elf_link_sort_rela &a, const elf_link_sort_rela &b) {
  const bool relative_a = a.type == reloc_class_relative;
  const bool relative_b = b.type == reloc_class_relative;
  if (relative_a != relative_b)
    return relative_a;
  const obx_vma sym_a = a.rela[0].r_info & a.u.sym_mask;
  const obx_vma sym_b = b.rela[0].r_info & b.u.sym_mask;
  if (sym_a != sym_b)
    return sym_a < sym_b;
  return a.rela[0].r_offset < b.rela[0].r_offset;
}

// Second order, for the non-relative part: groups go by the lowest offset of their symbol, which
// keeps a symbol's relocations together while the table still roughly follows memory order.
bool elf_link_sort_cmp2(const elf_link_sort_rela &a, const elf_link_sort_rela &b) {
  if (a.u.offset != b.u.offset)
    return a.u.offset < b.u.offset;
  if (class_rank(a.type) != class_rank(b.type))
    return class_rank(a.type) < class_rank(b.type);
  return a.rela[0].r_offset < b.rela[0].r_offset;
}

// The entry size the input sections of a dynamic relocation section vote
// for: 0 when they tell nothing, -1 after a report.
long vote_entry_size(obx *output, asection *reldyn, long vote) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  for (obx_link_order *p = reldyn->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type != obx_indirect_link_order)
      continue;
    const obx_size_type size = p->u.indirect.section->size;
    // A size can fit both entry kinds and then decides nothing. With entries of 8 and 12 bytes, 24
    // fits both, 16 means the short kind, 36 the long one, and 20 fits neither and is an error.
    const bool rela = size % bed->s->sizeof_rela == 0;
    const bool rel = size % bed->s->sizeof_rel == 0;
    if (rela && rel)
      continue;
    if (!rela && !rel) {
      _obx_error_handler(_("%B: Unable to sort relocs - they are of an unknown size"), output);
      obx_set_error(obx_error_invalid_operation);
      return -1;
    }
    const long now = rela ? bed->s->sizeof_rela : bed->s->sizeof_rel;
    // The vote from the other section is passed in and carried along, so a mix is noticed across
    // .rela.dyn and .rel.dyn as well as within one of them.
    if (vote != 0 && vote != now) {
      _obx_error_handler(_("%B: Unable to sort relocs - they are in more than one size"), output);
      obx_set_error(obx_error_invalid_operation);
      return -1;
    }
    vote = now;
  }
  return vote;
}

}  // namespace

// Sorts the dynamic relocations in the memory of their input sections and answers how many
// relative ones lead the table. 0 may also mean that nothing was sorted. It has to run before
// write_dynamic_object_sections, which copies those contents to the output.
std::size_t elf_link_sort_relocs(obx *output, obx_link_info *info, asection **psec) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  asection *rela_dyn = obx_get_section_by_name(output, ".rela.dyn");
  asection *rel_dyn = obx_get_section_by_name(output, ".rel.dyn");
  const bool has_rela = rela_dyn != nullptr && rela_dyn->size != 0;
  const bool has_rel = rel_dyn != nullptr && rel_dyn->size != 0;
  if (!has_rela && !has_rel)
    return 0;
  bool rela = has_rela;
  if (has_rela && has_rel) {
    long vote = vote_entry_size(output, rela_dyn, 0);
    if (vote >= 0)
      vote = vote_entry_size(output, rel_dyn, vote);
    if (vote < 0)
      return 0;
    // When neither section gave a clear vote, the kind with explicit addends is taken.
    rela = vote != bed->s->sizeof_rel;
  }
  asection *reldyn = rela ? rela_dyn : rel_dyn;
  const std::size_t ext_size = rela ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  auto swap_in = rela ? bed->s->swap_reloca_in : bed->s->swap_reloc_in;
  auto swap_out = rela ? bed->s->swap_reloca_out : bed->s->swap_reloc_out;
  std::size_t total = 0;
  for (obx_link_order *p = reldyn->map_head.link_order; p != nullptr; p = p->next)
    if (p->type == obx_indirect_link_order)
      total += p->u.indirect.section->size;
  // The pieces must account for the whole output section. If they do not, something else supplies
  // part of it, and the table is left unsorted.
  if (total != reldyn->size || bed->s->int_rels_per_ext_rel > 3)
    return 0;
  const std::size_t count = total / ext_size;
  std::vector<elf_link_sort_rela> sort;
  try {
    sort.resize(count);
  } catch (const std::bad_alloc &) {
    info->callbacks->warning(info, _("Not enough memory to sort relocations"), nullptr, output, nullptr, 0);
    return 0;
  }
  for (obx_link_order *p = reldyn->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type != obx_indirect_link_order)
      continue;
    asection *o = p->u.indirect.section;
    // Each piece must be in memory, start on an entry boundary and end within the table. The slot
    // below is computed from output_offset, so without these tests it could land outside the
    // vector.
    if (o->contents == nullptr || o->output_offset % ext_size != 0 || o->output_offset + o->size > total)
      return 0;
    elf_link_sort_rela *slot = sort.data() + o->output_offset / ext_size;
    for (obx_size_type at = 0; at + ext_size <= o->size; at += static_cast<obx_size_type>(ext_size), ++slot) {
      swap_in(o->owner, o->contents + at, slot->rela);
      slot->type = bed->elf_backend_reloc_type_class(slot->rela);
      // Clears the low byte of r_info, which holds the type in the 32-bit format, and leaves the
      // symbol: 0x507 becomes 0x500.
      slot->u.sym_mask = ~obx_vma{0xff};
    }
  }
  std::sort(sort.begin(), sort.end(), elf_link_sort_cmp1);
  std::size_t relative = 0;
  while (relative < count && sort[relative].type == reloc_class_relative)
    ++relative;
  // Gives each symbol's run the offset of its first entry, the lowest after the first sort. With A
  // at 0x10 and 0x30 and B at 0x20, A's entries get 0x10 and B's gets 0x20, so the final order is
  // A, A, B. The mask must be read before u.offset overwrites it.
  obx_vma run_symbol = 0;
  obx_vma run_offset = 0;
  for (std::size_t i = relative; i < count; ++i) {
    const obx_vma symbol = sort[i].rela[0].r_info & sort[i].u.sym_mask;
    if (i == relative || symbol != run_symbol) {
      run_symbol = symbol;
      run_offset = sort[i].rela[0].r_offset;
    }
    sort[i].u.offset = run_offset;
  }
  // The leading relative block is left out: it is already in offset order, and its union still
  // holds the mask.
  std::sort(sort.begin() + static_cast<std::ptrdiff_t>(relative), sort.end(), elf_link_sort_cmp2);
  std::size_t next = 0;
  for (obx_link_order *p = reldyn->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type != obx_indirect_link_order)
      continue;
    // The sorted entries are dealt back out in link order, so an entry may end up in another input
    // section's contents than it came from. Only the combined table matters.
    asection *o = p->u.indirect.section;
    for (obx_size_type at = 0; at + ext_size <= o->size; at += static_cast<obx_size_type>(ext_size))
      swap_out(o->owner, sort[next++].rela, o->contents + at);
  }
  *psec = reldyn;
  return relative;
}

// ---------------------------------------------------------------- relocating one input

obx_boolean elf_link_relocate_input(elf_final_link_info *finfo, obx *input) {
  // A shared library is only referred to; none of its sections are copied into the output.
  if ((input->flags & OBX_FILE_DYNAMIC) != 0)
    return TRUE;
  input_symbols in{};
  in.input = input;
  if (!read_local_symbols(finfo, in) || !output_local_symbols(finfo, in))
    return FALSE;
  for (asection *o = input->sections; o != nullptr; o = o->next) {
    // linker_mark is set by count_output_relocs for sections that some output section takes in.
    // Linker-made sections are left to write_dynamic_object_sections. An empty section is still
    // visited when it has relocations.
    if (!o->linker_mark || (o->flags & OBX_SECT_HAS_CONTENTS) == 0 ||
        (o->size == 0 && (o->flags & OBX_SECT_HAS_RELOCS) == 0) || (o->flags & OBX_SECT_LINKER_MADE) != 0)
      continue;
    if (!relocate_section(finfo, in, o))
      return FALSE;
  }
  return TRUE;
}

unsigned int _obx_elf_default_action_discarded(asection *sec) {
  // Debug information may refer to a dropped copy without a report and is pointed at the kept one.
  if ((sec->flags & OBX_SECT_DEBUGGING) != 0)
    return PRETEND;
  // These tables describe the dropped code itself, so references from them are neither reported
  // nor redirected.
  if (std::strcmp(sec->name, ".eh_frame") == 0 || std::strcmp(sec->name, ".zyxcc_except_table") == 0)
    return 0;
  return COMPLAIN | PRETEND;
}

// ---------------------------------------------------------------- output symbols

obx_boolean elf_link_flush_output_syms(elf_final_link_info *finfo, const elf_backend_data *bed) {
  if (finfo->symbuf_count == 0)
    return TRUE;
  Elf_Internal_Shdr *hdr = &elf_tdata(finfo->output_obx)->symtab_hdr;
  const obx_size_type amount = static_cast<obx_size_type>(finfo->symbuf_count * bed->s->sizeof_sym);
  // sh_size doubles as the count of bytes written so far, which makes this the next free position
  // in the symbol table. It relies on final_link having set it to 0, and it is raised only after
  // the full write succeeded.
  if (obx_seek(finfo->output_obx, hdr->sh_offset + hdr->sh_size, SEEK_SET) != 0 ||
      obx_bwrite(finfo->symbuf, amount, finfo->output_obx) != amount)
    return FALSE;
  hdr->sh_size += amount;
  finfo->symbuf_count = 0;
  return TRUE;
}

// Adds one symbol to the output table and answers 1, or 0 on failure. The symbol's index is
// output->symcount before the call; callers that need it read it then, or subtract one afterwards.
int elf_link_output_sym(elf_final_link_info *finfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_sec, elf_link_hash_entry *h) {
  obx *output = finfo->output_obx;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_link_output_symbol_hook != nullptr &&
      bed->elf_backend_link_output_symbol_hook(finfo->info, name, elfsym, input_sec, h) == 0)
    return 0;
  // Unnamed symbols, and those of excluded sections, take string offset 0 and add nothing to the
  // string table.
  if (name == nullptr || *name == '\0' || (input_sec != nullptr && (input_sec->flags & OBX_SECT_EXCLUDE) != 0)) {
    elfsym->st_name = 0;
  } else {
    const obx_size_type offset = _obx_stringtab_add(finfo->symstrtab, name, TRUE, FALSE);
    if (offset == static_cast<obx_size_type>(-1))
      return 0;
    elfsym->st_name = offset;
  }
  // A full buffer is written out before the new symbol is placed, so the slot used below is always
  // inside it. The last partial buffer is left for write_symbols to flush.
  if (finfo->symbuf_count >= finfo->symbuf_size && !elf_link_flush_output_syms(finfo, bed))
    return 0;
  Elf_External_Sym_Shndx *shndx = nullptr;
  if (finfo->symshndxbuf != nullptr) {
    // Unlike symbuf this array is never flushed part way: it is indexed by the symbol's final
    // index and written whole at the end. It doubles when full, and the new half is cleared to
    // match the zeroed first allocation.
    if (output->symcount >= finfo->shndxbuf_size) {
      const std::size_t grown = finfo->shndxbuf_size * 2;
      auto *buffer = static_cast<Elf_External_Sym_Shndx *>(
          obx_realloc2(finfo->symshndxbuf, static_cast<obx_size_type>(grown), sizeof *shndx));
      if (buffer == nullptr)
        return 0;
      std::memset(buffer + finfo->shndxbuf_size, 0, (grown - finfo->shndxbuf_size) * sizeof *shndx);
      finfo->symshndxbuf = buffer;
      finfo->shndxbuf_size = grown;
    }
    shndx = finfo->symshndxbuf + output->symcount;
  }
  bed->s->swap_symbol_out(output, elfsym, finfo->symbuf + finfo->symbuf_count * bed->s->sizeof_sym, shndx);
  ++finfo->symbuf_count;
  ++output->symcount;
  return 1;
}

// Puts the final symbol indices into relocations that were written out while the globals had none
// yet. Entry i goes with rel_hash[i], so both must be in the same order. A null slot means the
// index was already final, as for locals and section symbols.
obx_boolean elf_link_adjust_relocs(obx *output, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                                   elf_link_hash_entry **rel_hash) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  void (*swap_in)(obx *, const obx_byte *, Elf_Internal_Rela *);
  void (*swap_out)(obx *, const Elf_Internal_Rela *, obx_byte *);
  // The entry size tells which external format the header holds. Any other size means the header
  // was set up wrongly, and the link aborts.
  if (rel_hdr->sh_entsize == bed->s->sizeof_rel) {
    swap_in = bed->s->swap_reloc_in;
    swap_out = bed->s->swap_reloc_out;
  } else if (rel_hdr->sh_entsize == bed->s->sizeof_rela) {
    swap_in = bed->s->swap_reloca_in;
    swap_out = bed->s->swap_reloca_out;
  } else {
    _obx_abort("elflink", __LINE__, "elf_link_adjust_relocs");
  }
  if (bed->s->int_rels_per_ext_rel > 3)
    _obx_abort("elflink", __LINE__, "elf_link_adjust_relocs");
  obx_byte *erela = rel_hdr->contents;
  for (unsigned int i = 0; i < count; ++i, erela += rel_hdr->sh_entsize) {
    if (rel_hash[i] == nullptr)
      continue;
    // An entry that never received an output index (one defined in an
    // excluded section) cannot be named by the relocation.
    if (rel_hash[i]->indx < 0) {
      obx_set_error(obx_error_bad_value);
      return FALSE;
    }
    Elf_Internal_Rela irela[3];
    // Each entry is read and written back in place; only the symbol part of its info changes,
    // while type, offset and addend stay as emitted.
    swap_in(output, erela, irela);
    for (unsigned int j = 0; j < bed->s->int_rels_per_ext_rel; ++j)
      irela[j].r_info = ELF32_R_INFO(static_cast<std::uint32_t>(rel_hash[i]->indx), ELF32_R_TYPE(irela[j].r_info));
    swap_out(output, irela, erela);
  }
  return TRUE;
}

// ---------------------------------------------------------------- global symbols

namespace {

// The descriptor a symbol came from, for the versioned-definition check:
// for a reference, a shared library named in a DT_NEEDED entry; none else.
obx *symbol_origin(const elf_link_hash_entry *h) {
  switch (h->root.type) {
  case obx_link_hash_undefined:
  case obx_link_hash_undefweak: {
    obx *input = h->root.u.undef.aobx;
    if (input == nullptr || (input->flags & OBX_FILE_DYNAMIC) == 0 ||
        (obx_elf_get_dyn_lib_class(input) & DYN_DT_NEEDED) == 0)
      return nullptr;
    return input;
  }
  case obx_link_hash_defined:
  case obx_link_hash_defweak:
    return h->root.u.def.section->owner;
  case obx_link_hash_common:
    return h->root.u.c.p->section->owner;
  default:
    return nullptr;
  }
}

// Whether one library holds a defined global of that name whose hidden
// version is the base or first one; false also for a failed read.
bool library_has_hidden_base_version(obx *lib, const elf_backend_data *bed, const char *name) {
  elf_obj_tdata *tdata = elf_tdata(lib);
  Elf_Internal_Shdr *hdr = &tdata->dynsymtab_hdr;
  const std::size_t symcount = hdr->sh_size / bed->s->sizeof_sym;
  // Hash entries only stand for globals, so the locals in front are skipped. In a table with mixed
  // bindings all symbols are read, and the loop below passes over the locals.
  const std::size_t extsymoff = tdata->bad_symtab ? 0 : hdr->sh_info;
  if (symcount <= extsymoff)
    return false;
  // A version array shorter than the symbols it describes is a failed read.
  Elf_Internal_Shdr *versym_hdr = &tdata->dynversym_hdr;
  if (versym_hdr->sh_size / sizeof(Elf_External_Versym) < symcount)
    return false;
  Elf_Internal_Sym *isymbuf = obx_elf_get_elf_syms(lib, hdr, symcount - extsymoff, extsymoff, nullptr, nullptr,
                                                   nullptr);
  if (isymbuf == nullptr)
    return false;
  // The array is read only when the file holds it, so its size is checked
  // against the file before anything is allocated for it.
  if (!within_file(lib, static_cast<std::uint64_t>(versym_hdr->sh_offset), versym_hdr->sh_size)) {
    std::free(isymbuf);
    return false;
  }
  auto *extversym = static_cast<Elf_External_Versym *>(obx_malloc(versym_hdr->sh_size));
  bool found = false;
  if (extversym != nullptr && obx_seek(lib, versym_hdr->sh_offset, SEEK_SET) == 0 &&
      obx_bread(extversym, versym_hdr->sh_size, lib) == versym_hdr->sh_size) {
    // The version array has an entry for each symbol, locals included, while isymbuf starts at the
    // first symbol read. Symbol i of the buffer therefore goes with version entry extsymoff + i.
    for (std::size_t i = 0; i < symcount - extsymoff && !found; ++i) {
      const Elf_Internal_Sym *isym = &isymbuf[i];
      if (ELF_ST_BIND(isym->st_info) == STB_LOCAL || isym->st_shndx == SHN_UNDEF)
        continue;
      const char *candidate = obx_elf_string_from_elf_section(lib, hdr->sh_link, isym->st_name);
      if (candidate == nullptr || std::strcmp(candidate, name) != 0)
        continue;
      Elf_Internal_Versym iver;
      _obx_elf_swap_versym_in(lib, extversym + extsymoff + i, &iver);
      // A visible version would have defined the symbol: not usable here.
      if ((iver.vs_vers & VERSYM_HIDDEN) == 0)
        continue;
      // Example: 0x8002 is hidden with version 2 and counts; 0x8003 is hidden with version 3, so
      // the search goes on; 0x0002 is not hidden and was passed over above.
      const unsigned int version = iver.vs_vers & VERSYM_VERSION;
      found = version == 1 || version == 2;
    }
  }
  std::free(extversym);
  std::free(isymbuf);
  return found;
}

}  // namespace

// Answers whether another loaded library defines the symbol under a hidden base version.
// elf_link_output_extsym then leaves out its unresolved-reference and local-symbol reports, since
// the name does exist in that library.
obx_boolean elf_link_check_versioned_symbol(obx_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  obx *input = symbol_origin(h);
  if (input == nullptr) {
    // Only an undefined reference may lack an origin in the normal course of things; any other
    // type without one trips the assertion, and the answer is still FALSE.
    if (h->root.type != obx_link_hash_undefined && h->root.type != obx_link_hash_undefweak)
      obx_assert("elflink", __LINE__);
    return FALSE;
  }
  for (elf_link_loaded_list *loaded = elf_hash_table(info)->loaded; loaded != nullptr; loaded = loaded->next) {
    obx *lib = loaded->aobx;
    // Skips the library the symbol came from, inputs that are not shared, and libraries without
    // version information, which cannot hide a definition.
    if (lib == input || (lib->flags & OBX_FILE_DYNAMIC) == 0 || elf_tdata(lib)->dynversym_section == 0)
      continue;
    if (library_has_hidden_base_version(lib, bed, h->root.root.string))
      return TRUE;
  }
  return FALSE;
}

namespace {

// A dynamic symbol's section index must fit its 16-bit field.
bool check_dynsym(obx *output, const Elf_Internal_Sym *sym) {
  // Larger indices need the extended index table, which goes with .symtab only: the writers of
  // .dynsym pass none to swap_symbol_out.
  if (sym->st_shndx <= SHN_HIRESERVE)
    return true;
  _obx_error_handler(_("%B: Too many sections: %d (>= %d)"), output, static_cast<int>(obx_count_sections(output)),
                     static_cast<int>(SHN_LORESERVE));
  obx_set_error(obx_error_nonrepresentable_section);
  return false;
}

// Fills a global's .dynsym slot, prepends it to its .hash chain and writes
// its .zyx.version word.
bool write_dynamic_symbol(elf_final_link_info *finfo, elf_link_hash_entry *h, Elf_Internal_Sym sym) {
  obx *output = finfo->output_obx;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // sym was passed by value, so this dynamic string offset does not reach the caller, whose copy
  // later gets a different one for .symtab.
  sym.st_name = h->dynstr_index;
  if (!check_dynsym(output, &sym))
    return false;
  const std::size_t dynindx = static_cast<std::size_t>(h->dynindx);
  if ((dynindx + 1) * bed->s->sizeof_sym > finfo->dynsym_sec->size) {
    obx_set_error(obx_error_bad_value);
    return false;
  }
  bed->s->swap_symbol_out(output, &sym, finfo->dynsym_sec->contents + dynindx * bed->s->sizeof_sym, nullptr);

  if (asection *hash = finfo->hash_sec; hash != nullptr && hash->contents != nullptr) {
    const unsigned int width = elf_section_data(hash)->this_hdr.sh_entsize;
    if (width != 4)
      _obx_abort("elflink", __LINE__, "elf_link_output_extsym");
    const obx_size_type buckets = elf_hash_table(finfo->info)->bucketcount;
    const std::size_t bucket = h->u.elf_hash_value % buckets;
    // The table holds two header words, then the buckets, then one chain word per dynamic symbol.
    // With 3 buckets, hash value 7 falls in bucket 1 at word 3, and symbol 4 has its chain at word
    // 3 + 2 + 4 = 9.
    const std::size_t head_at = (bucket + 2) * width;
    const std::size_t chain_at = (buckets + 2 + dynindx) * width;
    if (buckets == 0 || chain_at + width > hash->size) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    // The old head must be read before it is replaced. It then becomes the new symbol's chain
    // word, so a lookup finds this symbol first and follows on to the earlier ones; 0 ends the
    // chain.
    const obx_vma old_head = obx_get_32(output, hash->contents + head_at);
    obx_put_32(output, static_cast<obx_vma>(dynindx), hash->contents + head_at);
    obx_put_32(output, old_head, hash->contents + chain_at);
  }

  if (asection *versym = finfo->symver_sec; versym != nullptr && versym->contents != nullptr) {
    Elf_Internal_Versym iversym;
    // A symbol not defined by a regular input takes the number its library's version is needed
    // under, or 0 without one. A regular definition takes 1, or its version node's number plus
    // one.
    if (!h->def_regular)
      iversym.vs_vers = h->verinfo.verdef == nullptr ? 0 : static_cast<std::uint16_t>(h->verinfo.verdef->vd_exp_refno + 1);
    else if (h->verinfo.vertree == nullptr)
      iversym.vs_vers = 1;
    else
      iversym.vs_vers = static_cast<std::uint16_t>(h->verinfo.vertree->vernum + 1);
    // A default version for the output itself takes up one number, so definitions move up by one:
    // node 1 gives 2, here 3, and 0x8003 once the hidden bit is set.
    if (h->def_regular && finfo->info->create_default_symver)
      ++iversym.vs_vers;
    if (h->hidden)
      iversym.vs_vers |= VERSYM_HIDDEN;
    if ((dynindx + 1) * sizeof(Elf_External_Versym) > versym->size) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    _obx_elf_swap_versym_out(output, &iversym, reinterpret_cast<Elf_External_Versym *>(versym->contents) + dynindx);
  }
  return true;
}

// Callback of both symbol walks. For one hash entry it settles whether and how the symbol appears
// in .symtab and .dynsym, reporting references that cannot stay unresolved on the way. Returning
// TRUE goes on to the next entry, even when this one was not written.
obx_boolean elf_link_output_extsym(obx_link_hash_entry *bh, void *data) {
  auto *eoinfo = static_cast<elf_outext_info *>(data);
  elf_final_link_info *finfo = eoinfo->finfo;
  obx_link_info *info = finfo->info;
  obx *output = finfo->output_obx;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  if (h->root.type == obx_link_hash_warning) {
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    if (h->root.type == obx_link_hash_new)
      return TRUE;
  }
  // Each pass handles one kind and skips the other, so symbols forced local precede the globals,
  // as the ELF symbol table demands.
  if (eoinfo->localsyms != (h->forced_local != 0))
    return TRUE;
  auto fail = [eoinfo] {
    eoinfo->failed = true;
    return FALSE;
  };

  const elf_backend_data *bed = get_elf_backend_data(output);
  const bool undefined = h->root.type == obx_link_hash_undefined || h->root.type == obx_link_hash_undefweak;
  // Covers symbols that only shared libraries refer to and nothing defines. The link setting may
  // ignore them; otherwise the callback reports them as an error or a warning, and its answer
  // decides whether the link fails.
  if (undefined && (bed->elf_backend_ignore_undef_symbol == nullptr || !bed->elf_backend_ignore_undef_symbol(h)) &&
      h->ref_dynamic && !h->ref_regular && !elf_link_check_versioned_symbol(info, bed, h) &&
      info->unresolved_syms_in_shared_libs != RM_IGNORE &&
      !info->callbacks->undefined_symbol(info, h->root.root.string, h->root.u.undef.aobx, nullptr, 0,
                                         info->unresolved_syms_in_shared_libs == RM_GENERATE_ERROR))
    return fail();

  // In an executable, a shared library refers to a name that was made local here. The library
  // could not bind to it at run time, so the link stops, unless a dynamic or hidden versioned
  // definition exists elsewhere.
  if (!info->relocatable && !info->shared && h->forced_local && h->ref_dynamic && !h->dynamic_def &&
      !h->dynamic_weak && !elf_link_check_versioned_symbol(info, bed, h)) {
    const unsigned int visibility = ELF_ST_VISIBILITY(h->other);
    obx *owner = h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak
                     ? h->root.u.def.section->owner
                     : nullptr;
    _obx_error_handler(_("%B: %s symbol `%s' in %B is referenced by DSO"), output, owner != nullptr ? owner : output,
                       visibility == STV_INTERNAL ? "internal" : visibility == STV_HIDDEN ? "hidden" : "local",
                       h->root.root.string);
    return fail();
  }

  bool strip;
  // A kept relocation needs this symbol, so it outranks all the strip rules that follow.
  if (h->indx == -2)
    strip = false;
  else if ((h->def_dynamic || h->ref_dynamic || h->root.type == obx_link_hash_new) && !h->def_regular &&
           !h->ref_regular)
    strip = true;
  else if (info->strip == strip_all)
    strip = true;
  else if (info->strip == strip_some &&
           obx_hash_lookup(info->keep_hash, h->root.root.string, FALSE, FALSE) == nullptr)
    strip = true;
  else if (info->strip_discarded &&
           (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak) &&
           elf_discarded_section(h->root.u.def.section))
    strip = true;
  else
    strip = false;
  // A stripped symbol may still have a dynamic entry or need the back end's finishing, so only
  // those with neither leave here. The rest go on, and the strip test near the end keeps them out
  // of .symtab.
  if (strip && h->dynindx == -1 && !h->forced_local)
    return TRUE;

  Elf_Internal_Sym sym{};
  sym.st_size = h->size;
  sym.st_other = h->other;
  const unsigned int binding = h->forced_local ? STB_LOCAL
                               : h->root.type == obx_link_hash_undefweak || h->root.type == obx_link_hash_defweak
                                   ? STB_WEAK
                                   : STB_GLOBAL;
  sym.st_info = static_cast<std::uint8_t>(ELF_ST_INFO(binding, h->type));

  asection *input_sec = nullptr;
  switch (h->root.type) {
  case obx_link_hash_new:
  case obx_link_hash_warning:
    _obx_abort("elflink", __LINE__, "elf_link_output_extsym");
  case obx_link_hash_undefined:
  case obx_link_hash_undefweak:
    input_sec = obx_und_section;
    sym.st_shndx = SHN_UNDEF;
    break;
  case obx_link_hash_defined:
  case obx_link_hash_defweak: {
    input_sec = h->root.u.def.section;
    // A definition without an output section normally lives in a shared library. The output then
    // lists it as undefined, for the loader to resolve.
    if (input_sec->output_section != nullptr) {
      const int index = _obx_elf_section_from_obx_section(output, input_sec->output_section);
      if (index == -1) {
        _obx_error_handler(_("%B: could not find output section %A for input section %A"), output,
                           input_sec->output_section, input_sec);
        return fail();
      }
      sym.st_shndx = static_cast<std::uint16_t>(index);
      sym.st_value = output_value(info, h->root.u.def.value, input_sec, h->type);
    } else {
      if (input_sec->owner != nullptr && (input_sec->owner->flags & OBX_FILE_DYNAMIC) == 0)
        obx_assert("elflink", __LINE__);
      sym.st_shndx = SHN_UNDEF;
      input_sec = obx_und_section;
    }
    break;
  }
  case obx_link_hash_common:
    input_sec = h->root.u.c.p->section;
    sym.st_shndx = static_cast<std::uint16_t>(bed->common_section_index(input_sec));
    // For a common symbol the value field holds the alignment, not an address: power 4 gives 16.
    // The mask keeps the shift within 31 bits.
    sym.st_value = obx_vma{1} << (h->root.u.c.p->alignment_power & 31);
    break;
  // Nothing is written for the alias. global_entry follows such links, so relocations already
  // refer to the target entry.
  case obx_link_hash_indirect:
    return TRUE;
  }

  elf_link_hash_table *table = elf_hash_table(info);
  // The hook receives sym by address and may alter its section or value. The tests on undefined
  // symbols below therefore have to come after it.
  if ((h->dynindx != -1 || h->forced_local) &&
      ((info->shared && (ELF_ST_VISIBILITY(sym.st_other) == STV_DEFAULT || h->root.type != obx_link_hash_undefweak)) ||
       !h->forced_local) &&
      table->dynamic_sections_created && bed->elf_backend_finish_dynamic_symbol != nullptr &&
      !bed->elf_backend_finish_dynamic_symbol(output, info, h, &sym))
    return fail();

  // An undefined symbol stays weak only if no regular input made a strong reference to it; one
  // strong reference makes it global.
  if (sym.st_shndx == SHN_UNDEF && h->ref_regular &&
      (ELF_ST_BIND(sym.st_info) == STB_GLOBAL || ELF_ST_BIND(sym.st_info) == STB_WEAK))
    sym.st_info = static_cast<std::uint8_t>(ELF_ST_INFO(h->ref_regular_nonweak ? STB_GLOBAL : STB_WEAK, h->type));

  // Hidden, internal and protected symbols must be defined within the output, as no other module
  // can supply them. A weak one may stay undefined.
  if (!info->relocatable && ELF_ST_VISIBILITY(sym.st_other) != STV_DEFAULT && sym.st_shndx == SHN_UNDEF &&
      ELF_ST_BIND(sym.st_info) != STB_WEAK && !h->def_regular) {
    const unsigned int visibility = ELF_ST_VISIBILITY(sym.st_other);
    _obx_error_handler(_("%B: %s symbol `%s' isn't defined"), output,
                       visibility == STV_PROTECTED  ? "protected"
                       : visibility == STV_INTERNAL ? "internal"
                                                    : "hidden",
                       h->root.root.string);
    return fail();
  }

  if (h->dynindx != -1 && table->dynamic_sections_created && finfo->dynsym_sec != nullptr &&
      !write_dynamic_symbol(finfo, h, sym))
    return fail();

  // Comes after the dynamic entry is written, so a symbol can be missing from .symtab and still be
  // in .dynsym. An entry left out here keeps its negative index, which elf_link_adjust_relocs
  // refuses if a relocation needs it.
  if (strip || (input_sec->flags & OBX_SECT_EXCLUDE) != 0)
    return TRUE;
  // Set before the call, which raises symcount. It also replaces the -2 mark, so that
  // elf_link_adjust_relocs finds a usable index.
  h->indx = static_cast<std::int32_t>(output->symcount);
  if (elf_link_output_sym(finfo, h->root.root.string, &sym, input_sec, h) == 0)
    return fail();
  return TRUE;
}

// ---------------------------------------------------------------- linked-order sections

obx_vma elf_get_linked_section_vma(const obx_link_order *p) {
  // The sort key for linked-order sections is the output address of the section named by sh_link.
  // Where there is no link, or its target has no output place, the key is 0, so these sort to the
  // front.
  asection *s = p->u.indirect.section;
  const unsigned int link = elf_section_data(s)->this_hdr.sh_link;
  if (link == 0) {
    const elf_backend_data *bed = get_elf_backend_data(s->owner);
    if (bed->link_order_error_handler != nullptr)
      bed->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), s->owner, s);
    return 0;
  }
  asection *linked = obx_section_from_elf_index(s->owner, link);
  if (linked == nullptr || linked->output_section == nullptr)
    return 0;
  return linked->output_section->vma + linked->output_offset;
}

// Compares instead of subtracting: the difference of two addresses is unsigned and may not fit an
// int.
int compare_link_order(const obx_link_order *a, const obx_link_order *b) {
  const obx_vma apos = elf_get_linked_section_vma(a);
  const obx_vma bpos = elf_get_linked_section_vma(b);
  return apos < bpos ? -1 : apos > bpos ? 1 : 0;
}

bool is_linked_order_input(const obx_link_order *p, const obx *output) {
  // The type is tested first because u.indirect holds a section only in orders of this kind.
  if (p->type != obx_indirect_link_order)
    return false;
  const asection *s = p->u.indirect.section;
  return is_elf_of_output_class(s->owner, output) && (elf_section_data(s)->this_hdr.sh_flags & SHF_LINK_ORDER) != 0;
}

bool fix_linked_order_sections(obx *output, asection *o) {
  const obx_link_order *ordered = nullptr;
  const obx_link_order *unordered = nullptr;
  bool seen_unordered = false;
  for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    if (is_linked_order_input(p, output)) {
      ordered = ordered != nullptr ? ordered : p;
    } else {
      seen_unordered = true;
      if (unordered == nullptr && p->type == obx_indirect_link_order)
        unordered = p;
    }
    // An output section must be wholly ordered or wholly unordered, as there is no defined place
    // for an unordered piece among sorted ones. Fill or data orders count as unordered too, but
    // have no section to name, hence the second message.
    if (ordered != nullptr && seen_unordered) {
      if (unordered != nullptr)
        _obx_error_handler(_("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"), o,
                           ordered->u.indirect.section, ordered->u.indirect.section->owner,
                           unordered->u.indirect.section, unordered->u.indirect.section->owner);
      else
        _obx_error_handler(_("%A has both ordered and unordered sections"), o);
      obx_set_error(obx_error_bad_value);
      return false;
    }
  }
  if (ordered == nullptr)
    return true;
  // Each order in the list is an ordered input section by now, so u.indirect is valid throughout.
  // The stable sort keeps link order where two pieces have the same key.
  std::vector<obx_link_order *> orders;
  for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
    orders.push_back(p);
  std::stable_sort(orders.begin(), orders.end(),
                   [](const obx_link_order *a, const obx_link_order *b) { return compare_link_order(a, b) < 0; });
  obx_vma offset = 0;
  for (obx_link_order *p : orders) {
    asection *s = p->u.indirect.section;
    const obx_vma align = obx_vma{1} << (s->alignment_power & 31);
    // Rounds up to the next multiple of the alignment: offset 0x12 with alignment 4 becomes 0x14.
    // The list keeps its sequence and only the offsets change, which is why this must happen
    // before write_contents uses them.
    offset = (offset + align - 1) & ~(align - 1);
    s->output_offset = offset;
    p->offset = offset;
    offset += p->size;
  }
  return true;
}

// ---------------------------------------------------------------- relocations from link orders

obx_boolean elf_reloc_link_order(obx *output, obx_link_info *info, asection *output_section,
                                 obx_link_order *link_order) {
  // Writes a relocation that the linker itself asked for, against a section or a named symbol,
  // directly into the output section's relocation contents. The room for it was counted by
  // count_output_relocs.
  const reloc_howto_type *howto = obx_reloc_type_lookup(output, link_order->u.reloc.p->reloc);
  if (howto == nullptr) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  obx_vma addend = link_order->u.reloc.p->addend;
  obx_elf_section_data *esdo = elf_section_data(output_section);
  elf_link_hash_entry **rel_hash = esdo->rel_hashes + esdo->rel_count + esdo->rel_count2;
  unsigned long symbol_index = 0;
  const char *name = nullptr;
  if (link_order->type == obx_section_reloc_link_order) {
    symbol_index = static_cast<unsigned long>(link_order->u.reloc.p->u.section->target_index);
    if (symbol_index == 0)
      obx_assert("elflink", __LINE__);
    *rel_hash = nullptr;
  } else {
    name = link_order->u.reloc.p->u.name;
    auto *h = reinterpret_cast<elf_link_hash_entry *>(
        obx_wrapped_link_hash_lookup(output, info, name, FALSE, FALSE, TRUE));
    // A defined symbol is expressed through its output section's symbol, whose index is known
    // already. The hash slot stays empty, so no later fix is needed.
    if (h != nullptr && (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak)) {
      asection *section = h->root.u.def.section;
      symbol_index = static_cast<unsigned long>(section->output_section->target_index);
      *rel_hash = nullptr;
      addend += section->output_section->vma + section->output_offset;
    } else if (h != nullptr) {
      // The symbol's index is not known yet: the mark forces it into the output, and
      // elf_link_adjust_relocs fills in the index. Until then the relocation carries index 0.
      h->indx = -2;
      *rel_hash = h;
    } else {
      if (!info->callbacks->unattached_reloc(info, name, nullptr, nullptr, 0))
        return FALSE;
    }
  }

  // For such a type the addend lives in the section's bytes, so it is encoded into a zeroed buffer
  // and written over the relocated field. An addend of 0 leaves nothing to write.
  if (howto->partial_inplace && addend != 0) {
    const obx_size_type size = obx_get_reloc_size(howto);
    auto *buffer = static_cast<obx_byte *>(obx_zmalloc(size));
    if (buffer == nullptr)
      return FALSE;
    const obx_reloc_status_type status = _obx_relocate_contents(howto, output, addend, buffer);
    bool ok = true;
    // An overflow is reported and the callback decides whether the link may go on. Any other
    // failure means the relocation type and the buffer do not fit together, and the link aborts.
    if (status == obx_reloc_overflow) {
      const char *what = link_order->type == obx_section_reloc_link_order
                             ? obx_get_section_name(output, link_order->u.reloc.p->u.section)
                             : name;
      ok = info->callbacks->reloc_overflow(info, nullptr, what, howto->name, addend, nullptr, nullptr, 0);
    } else if (status != obx_reloc_ok) {
      _obx_abort("elflink", __LINE__, "elf_reloc_link_order");
    }
    ok = ok && obx_set_section_contents(output, output_section, buffer, static_cast<file_ptr>(link_order->offset),
                                        size);
    std::free(buffer);
    if (!ok)
      return FALSE;
  }

  const elf_backend_data *bed = get_elf_backend_data(output);
  obx_vma offset = link_order->offset;
  if (!info->relocatable)
    offset += output_section->vma;
  Elf_Internal_Rela irel[3] = {};
  for (unsigned int i = 0; i < bed->s->int_rels_per_ext_rel; ++i)
    irel[i].r_offset = offset;
  irel[0].r_info = ELF32_R_INFO(static_cast<std::uint32_t>(symbol_index), howto->type);
  Elf_Internal_Shdr *rel_hdr = &esdo->rel_hdr;
  // rel_count is the next free entry. If the section was given fewer entries than are now asked
  // for, the write would run past the contents, so it is refused.
  if (esdo->rel_count >= entries(rel_hdr)) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  obx_byte *erel = rel_hdr->contents + static_cast<std::size_t>(esdo->rel_count) * rel_hdr->sh_entsize;
  // The short format has no addend field; for such types the addend can only be in the section
  // contents.
  if (rel_hdr->sh_type == SHT_REL) {
    bed->s->swap_reloc_out(output, irel, erel);
  } else {
    irel[0].r_addend = static_cast<obx_signed_vma>(addend);
    bed->s->swap_reloca_out(output, irel, erel);
  }
  ++esdo->rel_count;
  return TRUE;
}

// ---------------------------------------------------------------- the link

// The buffer sizes the largest input asks for; a range past its file fails
// as its read would.
struct scratch_maxima {
  // The units differ: contents and external_relocs are bytes, internal_relocs counts external
  // entries and is multiplied by the back end's factor when allocated, and the last two count
  // symbols.
  std::size_t contents = 0;
  std::size_t external_relocs = 0;
  std::size_t internal_relocs = 0;
  std::size_t syms = 0;
  std::size_t shndx_syms = 0;
};

bool note_input_section(asection *sec, scratch_maxima &max) {
  obx *input = sec->owner;
  if ((sec->flags & OBX_SECT_HAS_CONTENTS) != 0 && elf_section_data(sec)->this_hdr.contents == nullptr) {
    if (!_obx_section_contents_within_file(input, sec)) {
      obx_set_error(obx_error_file_truncated);
      return false;
    }
    // Reading fills rawsize bytes and writing takes size bytes from the same buffer, so it has to
    // hold the larger.
    max.contents = std::max<std::size_t>(max.contents, std::max(sec->rawsize, sec->size));
  }
  if ((input->flags & OBX_FILE_DYNAMIC) != 0)
    return true;
  elf_obj_tdata *tdata = elf_tdata(input);
  const std::size_t sym_size = get_elf_backend_data(input)->s->sizeof_sym;
  const std::size_t locals = local_symbol_count(input);
  // Checked before any buffer is sized from it, so that a damaged header claiming a huge table
  // ends in a truncation error and not in a huge allocation. Symbols already in memory need no
  // file range.
  if (tdata->symtab_hdr.contents == nullptr &&
      !within_file(input, static_cast<std::uint64_t>(tdata->symtab_hdr.sh_offset),
                   static_cast<std::uint64_t>(locals) * sym_size)) {
    obx_set_error(obx_error_file_truncated);
    return false;
  }
  max.syms = std::max(max.syms, locals);
  if (tdata->symtab_shndx_section != 0)
    max.shndx_syms = std::max(max.shndx_syms, locals);
  if ((sec->flags & OBX_SECT_HAS_RELOCS) != 0) {
    obx_elf_section_data *esdi = elf_section_data(sec);
    // The relocations of both headers are read into one buffer, so their sizes are added, in 64
    // bits so that the sum does not wrap.
    std::uint64_t size = esdi->rel_hdr.sh_size;
    bool inside = within_file(input, static_cast<std::uint64_t>(esdi->rel_hdr.sh_offset), esdi->rel_hdr.sh_size);
    if (esdi->rel_hdr2 != nullptr) {
      size += esdi->rel_hdr2->sh_size;
      inside = inside && within_file(input, static_cast<std::uint64_t>(esdi->rel_hdr2->sh_offset),
                                     esdi->rel_hdr2->sh_size);
    }
    if (!inside) {
      obx_set_error(obx_error_file_truncated);
      return false;
    }
    max.external_relocs = std::max<std::size_t>(max.external_relocs, size);
    max.internal_relocs = std::max<std::size_t>(max.internal_relocs, sec->reloc_count);
  }
  return true;
}

// The relocations one input section adds to the output.
unsigned int counted_relocs(obx_link_info *info, asection *sec) {
  // A relocatable output, or one asked to emit its relocations, keeps all of them. Otherwise only
  // those the back end says it will keep are counted, and without its hook none are.
  if (info->relocatable || info->emitrelocations)
    return sec->reloc_count;
  const elf_backend_data *bed = get_elf_backend_data(sec->owner);
  if (bed->elf_backend_count_relocs == nullptr || (sec->flags & OBX_SECT_HAS_RELOCS) == 0)
    return 0;
  Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, info->keep_memory);
  if (relocs == nullptr)
    return 0;
  const unsigned int count = bed->elf_backend_count_relocs(sec, relocs);
  // The relocations may have been cached in the section data, which then owns them; only an
  // uncached array is freed.
  if (elf_section_data(sec)->relocs != relocs)
    std::free(relocs);
  return count;
}

// Walks one output section's link orders to learn how many relocations it will hold, split by
// format, and how large the scratch buffers must be. rel_count and rel_count2 are totals here;
// final_link clears them later and they count again as entries are written.
bool count_output_relocs(obx *output, obx_link_info *info, asection *o, scratch_maxima &max, bool *merged) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  const unsigned int own_size = o->use_rela_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  obx_elf_section_data *esdo = elf_section_data(o);
  o->reloc_count = 0;
  for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    if (p->type == obx_section_reloc_link_order || p->type == obx_symbol_reloc_link_order) {
      ++o->reloc_count;
      ++esdo->rel_count;
      continue;
    }
    if (p->type != obx_indirect_link_order)
      continue;
    asection *sec = p->u.indirect.section;
    // The mark shows that the section takes part in the output; elf_link_relocate_input skips
    // those without it.
    sec->linker_mark = TRUE;
    if ((sec->flags & OBX_SECT_MERGE) != 0)
      *merged = true;
    if (!is_elf_of_output_class(sec->owner, output))
      continue;
    if (!note_input_section(sec, max))
      return false;
    const unsigned int count = counted_relocs(info, sec);
    if (count == 0)
      continue;
    o->reloc_count += count;
    obx_elf_section_data *esdi = elf_section_data(sec);
    // With two headers, the first one's entries are counted apart and the remainder belongs to the
    // second. With a single header, all of them count as the first's.
    const unsigned int first = esdi->rel_hdr2 != nullptr ? static_cast<unsigned int>(entries(&esdi->rel_hdr)) : count;
    // Sorts the count by entry size: in an output section with 12-byte entries, an input header of
    // 8-byte entries adds to rel_count2, and its second header, if any, to rel_count.
    const bool first_own = esdi->rel_hdr.sh_entsize == own_size;
    (first_own ? esdo->rel_count : esdo->rel_count2) += first;
    if (esdi->rel_hdr2 != nullptr) {
      if (bed->elf_backend_count_relocs != nullptr)
        obx_assert("elflink", __LINE__);
      (first_own ? esdo->rel_count2 : esdo->rel_count) += count - first;
    }
  }
  if (o->reloc_count > 0)
    o->flags |= OBX_SECT_HAS_RELOCS;
  else
    o->flags &= ~OBX_SECT_HAS_RELOCS;
  // A section that is not loaded has no address of its own, so it starts at 0 unless the user
  // placed it.
  if ((o->flags & OBX_SECT_ALLOCATE) == 0 && !o->user_set_vma)
    o->vma = 0;
  return true;
}

// The relocation headers of an output section, with room for their counts,
// and zeroed hash slots for every relocation of the section.
bool size_reloc_headers(obx *output, asection *o) {
  obx_elf_section_data *esdo = elf_section_data(o);
  // Inputs of the other relocation kind need a second header, which the
  // output layout does not make.
  if (esdo->rel_count2 != 0 && esdo->rel_hdr2 == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  // Uses the totals in rel_count and rel_count2, so it has to run before final_link clears them.
  return _obx_elf_link_size_reloc_section(output, &esdo->rel_hdr, o) &&
         (esdo->rel_hdr2 == nullptr || _obx_elf_link_size_reloc_section(output, esdo->rel_hdr2, o));
}

// Takes attribute sections out of the contents pass; answers the output
// section the merged attributes are written into last, or none.
asection *prepare_attribute_sections(obx *output, obx_size_type *attr_size) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  const char *own = bed->obj_attrs_section;
  asection *attr_section = nullptr;
  *attr_size = obx_elf_obj_attr_size(output);
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if ((own == nullptr || std::strcmp(o->name, own) != 0) && std::strcmp(o->name, ".zyx.attributes") != 0)
      continue;
    // Without the contents flag, elf_link_relocate_input skips these input sections, and their
    // separate attributes are not copied over the merged ones.
    for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == obx_indirect_link_order)
        p->u.indirect.section->flags &= ~OBX_SECT_HAS_CONTENTS;
    if (*attr_size != 0) {
      // The size is set before the layout so that room is reserved. With the link orders gone,
      // write_contents finds nothing to do here, and final_link supplies the bytes.
      o->size = *attr_size;
      o->map_head.link_order = nullptr;
      attr_section = o;
    } else {
      o->flags |= OBX_SECT_EXCLUDE;
    }
  }
  return attr_section;
}

// Measures the thread-local template, from the first thread-local section to the end of the last
// one that follows it without a gap in the list. The back end may need the size while relocating,
// so this precedes write_contents.
void compute_tls_size(elf_link_hash_table *table) {
  asection *first = table->tls_sec;
  if (first == nullptr)
    return;
  obx_vma end = 0;
  for (asection *s = first; s != nullptr && (s->flags & OBX_SECT_THREAD_LOCAL) != 0; s = s->next) {
    end = s->vma + s->size;
    // A section with neither size nor contents may still have link orders that reserve space; the
    // end of the last one is then taken as the section's end.
    if (s->size == 0 && (s->flags & OBX_SECT_HAS_CONTENTS) == 0) {
      for (obx_link_order *p = s->map_head.link_order; p != nullptr; p = p->next)
        if (p->next == nullptr)
          end = s->vma + p->offset + p->size;
    }
  }
  // Example: with a start of 0x1000, alignment 16 and an end of 0x1034, the end rounds up to
  // 0x1040 and the size is 0x40.
  const obx_vma align = obx_vma{1} << (first->alignment_power & 31);
  table->tls_size = ((end + align - 1) & ~(align - 1)) - first->vma;
}

// Called after success and failure alike, whatever stage the link reached. Fields never allocated
// are null from the zeroed start, which free accepts, and the hash slot arrays are cleared so that
// no section keeps a dangling pointer.
void free_final_link(elf_final_link_info *finfo) {
  if (finfo->symstrtab != nullptr)
    _obx_stringtab_free(finfo->symstrtab);
  std::free(finfo->contents);
  std::free(finfo->external_relocs);
  std::free(finfo->internal_relocs);
  std::free(finfo->external_syms);
  std::free(finfo->locsym_shndx);
  std::free(finfo->internal_syms);
  std::free(finfo->indices);
  std::free(finfo->sections);
  std::free(finfo->symbuf);
  std::free(finfo->symshndxbuf);
  for (asection *o = finfo->output_obx->sections; o != nullptr; o = o->next) {
    if (o->used_by_obx == nullptr)
      continue;
    std::free(elf_section_data(o)->rel_hashes);
    elf_section_data(o)->rel_hashes = nullptr;
  }
  *finfo = elf_final_link_info{};
}

// A count of 0 succeeds with a null slot, so null means "not needed" there and not a failure. The
// size parameter is for external formats, whose entry size comes from the back end and not from
// the C++ type.
template <typename T>
bool allocate(T **slot, std::size_t count, std::size_t size = sizeof(T)) {
  *slot = nullptr;
  if (count == 0)
    return true;
  *slot = static_cast<T *>(obx_malloc2(static_cast<obx_size_type>(count), static_cast<obx_size_type>(size)));
  return *slot != nullptr;
}

bool allocate_scratch(elf_final_link_info *finfo, const scratch_maxima &max, const elf_backend_data *bed) {
  // One set of buffers serves all inputs in turn. If one allocation fails, the earlier ones are
  // left for free_final_link. The external relocations are allocated as bytes, since their maximum
  // is already a byte size.
  return allocate(&finfo->contents, max.contents) &&
         allocate(reinterpret_cast<obx_byte **>(&finfo->external_relocs), max.external_relocs) &&
         allocate(&finfo->internal_relocs, max.internal_relocs * bed->s->int_rels_per_ext_rel) &&
         allocate(&finfo->internal_syms, max.syms) &&
         allocate(&finfo->external_syms, max.syms, bed->s->sizeof_sym) &&
         allocate(&finfo->locsym_shndx, max.shndx_syms) && allocate(&finfo->indices, max.syms) &&
         allocate(&finfo->sections, max.syms);
}

bool write_section_symbols(elf_final_link_info *finfo) {
  obx *output = finfo->output_obx;
  Elf_Internal_Sym sym{};
  // The first entry of an ELF symbol table is the null symbol. Writing it here makes the following
  // indices start at 1.
  if (elf_link_output_sym(finfo, nullptr, &sym, obx_und_section, nullptr) == 0)
    return false;
  const unsigned int count = elf_numsections(output);
  for (unsigned int i = 1; i < count; ++i) {
    // The reserved numbers name special sections and not entries of the section table.
    if (i >= SHN_LORESERVE && i <= SHN_HIRESERVE)
      continue;
    asection *o = obx_section_from_elf_index(output, i);
    if (o == nullptr)
      continue;
    sym = Elf_Internal_Sym{};
    sym.st_info = static_cast<std::uint8_t>(ELF_ST_INFO(STB_LOCAL, STT_SECTION));
    sym.st_shndx = static_cast<std::uint16_t>(i);
    sym.st_value = finfo->info->relocatable ? 0 : o->vma;
    if (elf_link_output_sym(finfo, nullptr, &sym, o, nullptr) == 0)
      return false;
    // The symbol just written is the last one, at symcount - 1. This need not equal the section
    // number, because numbers without a section are skipped. section_symbol_index and
    // elf_reloc_link_order read it later, and 0 there means no symbol.
    o->target_index = static_cast<int>(output->symcount - 1);
  }
  return true;
}

bool write_contents(elf_final_link_info *finfo) {
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  // The flag marks inputs already relocated, so values left from earlier use have to be cleared
  // first.
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    input->output_has_begun = FALSE;
  for (asection *o = output->sections; o != nullptr; o = o->next)
    for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == obx_indirect_link_order && is_elf_of_output_class(p->u.indirect.section->owner, output)) {
        obx *input = p->u.indirect.section->owner;
        // An input is handled when its first section comes up, and that also writes its sections
        // bound for other output sections. Later orders from the same input therefore have nothing
        // left to do.
        if (input->output_has_begun)
          continue;
        if (!elf_link_relocate_input(finfo, input))
          return false;
        input->output_has_begun = TRUE;
      } else if (p->type == obx_section_reloc_link_order || p->type == obx_symbol_reloc_link_order) {
        if (!elf_reloc_link_order(output, info, o, p))
          return false;
      } else if (!_obx_default_link_order(output, info, o, p)) {
        return false;
      }
    }
  return true;
}

// Section symbols of a shared output and the local dynamic symbols, each at
// its dynamic index.
bool write_local_dynamic_symbols(elf_final_link_info *finfo) {
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  elf_link_hash_table *table = elf_hash_table(info);
  asection *dynsym = finfo->dynsym_sec;
  if (!table->dynamic_sections_created || dynsym == nullptr || dynsym->output_section == nullptr ||
      obx_is_abs_section(dynsym->output_section))
    return true;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // The highest dynamic index written. Since all symbols here are local, one past it is the first
  // global, which is what sh_info must hold; with none written it is 1, just after the null
  // symbol.
  std::size_t last = 0;
  auto put = [&](const Elf_Internal_Sym &sym, std::size_t dynindx) {
    if (!check_dynsym(output, &sym))
      return false;
    if ((dynindx + 1) * bed->s->sizeof_sym > dynsym->size) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    bed->s->swap_symbol_out(output, &sym, dynsym->contents + dynindx * bed->s->sizeof_sym, nullptr);
    last = std::max(last, dynindx);
    return true;
  };
  if (info->shared || table->is_relocatable_executable)
    for (asection *o = output->sections; o != nullptr; o = o->next) {
      const int dynindx = elf_section_data(o)->dynindx;
      // Only sections that were given a dynamic index have a slot; 0 belongs to the null symbol.
      if (dynindx <= 0)
        continue;
      Elf_Internal_Sym sym{};
      sym.st_info = static_cast<std::uint8_t>(ELF_ST_INFO(STB_LOCAL, STT_SECTION));
      sym.st_shndx = static_cast<std::uint16_t>(elf_section_data(o)->this_idx);
      if (sym.st_shndx == 0)
        obx_assert("elflink", __LINE__);
      sym.st_value = o->vma;
      if (!put(sym, static_cast<std::size_t>(dynindx)))
        return false;
    }
  for (elf_link_local_dynamic_entry *e = table->dynlocal; e != nullptr; e = e->next) {
    Elf_Internal_Sym sym = e->isym;
    // The index counts the input's sections and is translated to the output's, with the value
    // moved to match. Undefined and reserved indices mean the same in both and stay as they are.
    if (sym.st_shndx != SHN_UNDEF && (sym.st_shndx < SHN_LORESERVE || sym.st_shndx > SHN_HIRESERVE)) {
      asection *s = obx_section_from_elf_index(e->input_obx, sym.st_shndx);
      if (s == nullptr || s->output_section == nullptr) {
        obx_set_error(obx_error_bad_value);
        return false;
      }
      sym.st_shndx = static_cast<std::uint16_t>(elf_section_data(s->output_section)->this_idx);
      sym.st_value = s->output_section->vma + s->output_offset + e->isym.st_value;
    }
    if (!put(sym, static_cast<std::size_t>(e->dynindx)))
      return false;
  }
  elf_section_data(dynsym->output_section)->this_hdr.sh_info = static_cast<std::uint32_t>(last + 1);
  return true;
}

// The ".dynamic" values the final layout gives; the first DT_NULL before
// the last entry counts the sorted relative relocations.
bool fill_dynamic_values(elf_final_link_info *finfo, std::size_t relcount, const asection *sorted) {
  // Goes through the entries already laid out in .dynamic and replaces the values that depend on
  // the final layout. Entries whose tag is not handled, or whose symbol has no definition, are
  // left untouched by the continue statements.
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  obx *dynobj = elf_hash_table(info)->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  asection *dynamic = obx_get_section_by_name(dynobj, ".dynamic");
  if (dynamic == nullptr || dynamic->contents == nullptr) {
    obx_assert("elflink", __LINE__);
    return true;
  }
  auto section_named = [&](const char *name, asection **found) {
    *found = obx_get_section_by_name(output, name);
    if (*found != nullptr)
      return true;
    _obx_error_handler(_("%B: could not find output section %s"), output, name);
    return false;
  };
  auto symbol_value = [&](const char *name, obx_vma *value) {
    if (name == nullptr)
      return false;
    auto *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, TRUE);
    if (h == nullptr || (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak))
      return false;
    asection *s = h->root.u.def.section;
    *value = s->output_section != nullptr ? h->root.u.def.value + s->output_section->vma + s->output_offset : 0;
    return true;
  };
  const std::size_t size = bed->s->sizeof_dyn;
  for (obx_byte *at = dynamic->contents; at + size <= dynamic->contents + dynamic->size; at += size) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(dynobj, at, &dyn);
    const char *name = nullptr;
    bool address = false;
    switch (dyn.d_tag) {
    case DT_NULL:
      // Uses up one spare null entry for the count. The last entry is never taken, because the
      // loader needs a null one to end the table, and clearing relcount afterwards makes sure that
      // only one is converted.
      if (relcount == 0 || sorted == nullptr || at + size >= dynamic->contents + dynamic->size)
        continue;
      dyn.d_tag = elf_section_data(sorted)->this_hdr.sh_type == SHT_REL ? DT_RELCOUNT : DT_RELACOUNT;
      dyn.d_un.d_val = relcount;
      relcount = 0;
      break;
    case DT_INIT:
    case DT_FINI:
      if (!symbol_value(dyn.d_tag == DT_INIT ? info->init_function : info->fini_function, &dyn.d_un.d_val))
        continue;
      break;
    case DT_PREINIT_ARRAYSZ:
    case DT_INIT_ARRAYSZ:
    case DT_FINI_ARRAYSZ: {
      name = dyn.d_tag == DT_PREINIT_ARRAYSZ ? ".preinit_array" : dyn.d_tag == DT_INIT_ARRAYSZ ? ".init_array"
                                                                                               : ".fini_array";
      asection *o;
      if (!section_named(name, &o))
        return false;
      if (o->size == 0)
        _obx_error_handler(_("warning: %s section has zero size"), name);
      dyn.d_un.d_val = o->size;
      break;
    }
    case DT_PREINIT_ARRAY: name = ".preinit_array"; address = true; break;
    case DT_INIT_ARRAY: name = ".init_array"; address = true; break;
    case DT_FINI_ARRAY: name = ".fini_array"; address = true; break;
    case DT_HASH: name = ".hash"; address = true; break;
    case DT_ZYX_HASH: name = ".zyx.hash"; address = true; break;
    case DT_STRTAB: name = ".dynstr"; address = true; break;
    case DT_SYMTAB: name = ".dynsym"; address = true; break;
    case DT_VERDEF: name = ".zyx.version_d"; address = true; break;
    case DT_VERNEED: name = ".zyx.version_r"; address = true; break;
    case DT_VERSYM: name = ".zyx.version"; address = true; break;
    case DT_REL:
    case DT_RELSZ:
    case DT_RELA:
    case DT_RELASZ: {
      const unsigned int type = dyn.d_tag == DT_REL || dyn.d_tag == DT_RELSZ ? SHT_REL : SHT_RELA;
      const bool sizes = dyn.d_tag == DT_RELSZ || dyn.d_tag == DT_RELASZ;
      // The loader is given a single range, so the address is the lowest of the loaded sections of
      // this type and the size is their sum. Sections at 0x300 with size 0x24 and at 0x324 with
      // size 0xc give 0x300 and 0x30.
      dyn.d_un.d_val = 0;
      for (unsigned int i = 1; i < elf_numsections(output); ++i) {
        const Elf_Internal_Shdr *hdr = elf_elfsections(output)[i];
        if (hdr == nullptr || hdr->sh_type != type || (hdr->sh_flags & SHF_ALLOC) == 0)
          continue;
        if (sizes)
          dyn.d_un.d_val += hdr->sh_size;
        else if (dyn.d_un.d_val == 0 || hdr->sh_addr < dyn.d_un.d_val)
          dyn.d_un.d_val = hdr->sh_addr;
      }
      break;
    }
    default:
      continue;
    }
    // The remaining tags hold the address of a named output section, which must exist once the tag
    // does; a missing one fails the link.
    if (address) {
      asection *o;
      if (!section_named(name, &o))
        return false;
      dyn.d_un.d_ptr = o->vma;
    }
    bed->s->swap_dyn_out(dynobj, &dyn, at);
  }
  return true;
}

// The dynamic object's linker-made sections, as the back end finished them.
bool write_dynamic_object_sections(elf_final_link_info *finfo) {
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  elf_link_hash_table *table = elf_hash_table(info);
  obx *dynobj = table->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // The hook completes the contents of these sections in memory, so it must run before the loop
  // below copies them to the output.
  if (bed->elf_backend_finish_dynamic_sections != nullptr &&
      !bed->elf_backend_finish_dynamic_sections(output, info))
    return false;
  asection *dynamic = obx_get_section_by_name(dynobj, ".dynamic");
  if (info->shared && info->warn_shared_textrel && dynamic != nullptr && dynamic->contents != nullptr) {
    const std::size_t size = bed->s->sizeof_dyn;
    for (obx_byte *at = dynamic->contents; at + size <= dynamic->contents + dynamic->size; at += size) {
      Elf_Internal_Dyn dyn;
      bed->s->swap_dyn_in(dynobj, at, &dyn);
      if (dyn.d_tag == DT_TEXTREL) {
        info->callbacks->einfo(_("%P: warning: creating a DT_TEXTREL in a shared object.\n"));
        break;
      }
    }
  }
  for (asection *o = dynobj->sections; o != nullptr; o = o->next) {
    // Skips sections with nothing to write and those dropped from the output. The stabs strings
    // and the exception-frame header are left out because final_link writes them afterwards.
    if ((o->flags & OBX_SECT_HAS_CONTENTS) == 0 || o->size == 0 || o->output_section == nullptr ||
        obx_is_abs_section(o->output_section) || (o->flags & OBX_SECT_LINKER_MADE) == 0 ||
        o == table->stab_info.stabstr || o == table->eh_info.hdr_sec)
      continue;
    // The dynamic strings are held in their own table, not in the section's contents, so they are
    // emitted from there at the section's file position.
    if (std::strcmp(o->name, ".dynstr") == 0 &&
        elf_section_data(o->output_section)->this_hdr.sh_type == SHT_STRTAB) {
      if (obx_seek(output, elf_section_data(o->output_section)->this_hdr.sh_offset, SEEK_SET) != 0 ||
          !_obx_elf_strtab_emit(output, table->dynstr))
        return false;
    } else if (o->contents != nullptr &&
               !obx_set_section_contents(output, o->output_section, o->contents,
                                         static_cast<file_ptr>(o->output_offset), o->size)) {
      return false;
    }
  }
  return true;
}

// The order is fixed: forced locals, the back end's locals, then the globals and the back end's
// own. The locals of the inputs and the section symbols were already added while the contents were
// written.
bool write_symbols(elf_final_link_info *finfo) {
  obx *output = finfo->output_obx;
  obx_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_obj_tdata *tdata = elf_tdata(output);
  elf_outext_info eoinfo{false, true, finfo};
  obx_link_hash_traverse(info->hash, elf_link_output_extsym, &eoinfo);
  if (eoinfo.failed)
    return false;
  if (bed->elf_backend_output_arch_local_syms != nullptr &&
      !bed->elf_backend_output_arch_local_syms(output, info, finfo, output_sym_slot))
    return false;
  // Taken between the passes, when only locals have been added. The count so far is thus the index
  // of the first global, which is what sh_info means in a symbol table.
  tdata->symtab_hdr.sh_info = static_cast<std::uint32_t>(output->symcount);
  if (!write_local_dynamic_symbols(finfo))
    return false;

  eoinfo.localsyms = false;
  obx_link_hash_traverse(info->hash, elf_link_output_extsym, &eoinfo);
  if (eoinfo.failed)
    return false;
  if (bed->elf_backend_output_arch_syms != nullptr &&
      !bed->elf_backend_output_arch_syms(output, info, finfo, output_sym_slot))
    return false;
  // Must come before the offset below is computed, as sh_size covers only symbols that have left
  // the buffer.
  if (!elf_link_flush_output_syms(finfo, bed))
    return false;

  file_ptr off = tdata->symtab_hdr.sh_offset + tdata->symtab_hdr.sh_size;
  Elf_Internal_Shdr *shndx_hdr = &tdata->symtab_shndx_hdr;
  // Output only when the section count called for extended indices. It follows the symbol table in
  // the file and has one entry per symbol, in the same order.
  if (shndx_hdr->sh_name != 0 && finfo->symshndxbuf != nullptr) {
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_entsize = sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_addralign = sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_size = static_cast<obx_size_type>(output->symcount * sizeof(Elf_External_Sym_Shndx));
    off = _obx_elf_assign_file_position_for_section(shndx_hdr, off, TRUE);
    if (obx_seek(output, shndx_hdr->sh_offset, SEEK_SET) != 0 ||
        obx_bwrite(finfo->symshndxbuf, shndx_hdr->sh_size, output) != shndx_hdr->sh_size)
      return false;
  }

  Elf_Internal_Shdr *strtab_hdr = &tdata->strtab_hdr;
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  // The string table is sized last, because each named symbol may have added to it; no symbol may
  // be output after this point.
  strtab_hdr->sh_size = _obx_stringtab_size(finfo->symstrtab);
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  tdata->next_file_pos = _obx_elf_assign_file_position_for_section(strtab_hdr, off, TRUE);
  if (output->symcount > 0 && (obx_seek(output, strtab_hdr->sh_offset, SEEK_SET) != 0 ||
                               !_obx_stringtab_emit(output, finfo->symstrtab)))
    return false;
  return true;
}

bool adjust_output_relocs(obx *output) {
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & OBX_SECT_HAS_RELOCS) == 0)
      continue;
    obx_elf_section_data *esdo = elf_section_data(o);
    // rel_count now holds the number of entries written, not the earlier estimate, so exactly the
    // filled part of the header is visited.
    if (!elf_link_adjust_relocs(output, &esdo->rel_hdr, esdo->rel_count, esdo->rel_hashes))
      return false;
    // The slots of both headers share one array, with the second header's after the first's.
    if (esdo->rel_hdr2 != nullptr &&
        !elf_link_adjust_relocs(output, esdo->rel_hdr2, esdo->rel_count2, esdo->rel_hashes + esdo->rel_count))
      return false;
    o->reloc_count = 0;
  }
  return true;
}

// The steps depend on one another: relocations are counted, the file is laid out, room is made for
// the counted relocations, and only then are contents and symbols written. The dynamic sections
// come after that, since their values depend on the finished output.
bool final_link(elf_final_link_info *finfo, obx *output, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *table = elf_hash_table(info);
  obx *dynobj = table->dynobj;
  if (table->dynamic_sections_created && dynobj != nullptr) {
    finfo->dynsym_sec = obx_get_section_by_name(dynobj, ".dynsym");
    if (finfo->dynsym_sec == nullptr)
      obx_assert("elflink", __LINE__);
    finfo->hash_sec = obx_get_section_by_name(dynobj, ".hash");
    finfo->symver_sec = obx_get_section_by_name(dynobj, ".zyx.version");
  }
  finfo->symstrtab = _obx_elf_stringtab_init();
  if (finfo->symstrtab == nullptr)
    return false;

  obx_size_type attr_size = 0;
  asection *attr_section = prepare_attribute_sections(output, &attr_size);

  scratch_maxima max;
  bool merged = false;
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    elf_section_data(o)->rel_count = 0;
    elf_section_data(o)->rel_count2 = 0;
    if (!count_output_relocs(output, info, o, max, &merged))
      return false;
  }
  // Moves the globals defined in mergeable sections to their merged places, which has to happen
  // before any symbol value is used. A relocatable output skips it.
  if (!info->relocatable && merged)
    elf_link_hash_traverse(table, _obx_elf_link_sec_merge_syms, output);

  output->symcount = info->strip == strip_all ? 0 : 1;
  if (output->output_has_begun)
    obx_assert("elflink", __LINE__);
  if (!_obx_elf_compute_section_file_positions(output, info)) {
    // The count only asked the layout for a symbol table: no symbol array
    // stands behind it, and closing the output would lay it out again and
    // read one.
    output->symcount = 0;
    return false;
  }
  for (asection *o = output->sections; o != nullptr; o = o->next)
    if ((o->flags & OBX_SECT_HAS_RELOCS) != 0 && !size_reloc_headers(output, o))
      return false;
  // The totals have served to size the headers. From here on the same fields say how many entries
  // are filled and so where the next one goes, and they must start at 0.
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    elf_section_data(o)->rel_count = 0;
    elf_section_data(o)->rel_count2 = 0;
  }
  _obx_elf_assign_file_positions_for_relocs(output);

  elf_obj_tdata *tdata = elf_tdata(output);
  // Drops the placeholder count used for the layout; from now on it is the index of the next
  // symbol.
  output->symcount = 0;
  Elf_Internal_Shdr *symtab_hdr = &tdata->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_flags = 0;
  symtab_hdr->sh_addr = 0;
  // Starts at 0 because elf_link_flush_output_syms both finds its file position from this size and
  // adds to it.
  symtab_hdr->sh_size = 0;
  symtab_hdr->sh_entsize = bed->s->sizeof_sym;
  symtab_hdr->sh_addralign = obx_vma{1} << bed->s->log_file_align;
  symtab_hdr->sh_offset = tdata->next_file_pos;
  tdata->next_file_pos = _obx_elf_assign_file_position_for_section(symtab_hdr, tdata->next_file_pos, TRUE);

  // The buffer holds at least 20 symbols. With keep_memory it takes as many as the input with the
  // most locals has, which means fewer writes.
  finfo->symbuf_size = info->keep_memory && max.syms >= 20 ? max.syms : 20;
  if (!allocate(&finfo->symbuf, finfo->symbuf_size, bed->s->sizeof_sym))
    return false;
  // Extended indices are needed only when a section number may not fit below the reserved range.
  // The first size is an estimate; elf_link_output_sym enlarges the array when the symbols outgrow
  // it.
  if (elf_numsections(output) > SHN_LORESERVE) {
    finfo->shndxbuf_size = 2 * max.syms + elf_numsections(output) + 1000;
    finfo->symshndxbuf = static_cast<Elf_External_Sym_Shndx *>(
        obx_zmalloc2(static_cast<obx_size_type>(finfo->shndxbuf_size), sizeof(Elf_External_Sym_Shndx)));
    if (finfo->symshndxbuf == nullptr)
      return false;
  }
  // Comes before the contents, because kept relocations use the section symbols' indices, and
  // because these symbols are local and must precede the globals.
  if ((info->strip != strip_all || info->relocatable || info->emitrelocations) && !write_section_symbols(finfo))
    return false;
  if (!allocate_scratch(finfo, max, bed))
    return false;

  compute_tls_size(table);
  // Sets the final offsets inside the ordered sections. It needs the addresses from the layout,
  // and no contents or symbols may have been written with the old offsets.
  for (asection *o = output->sections; o != nullptr; o = o->next)
    if (!fix_linked_order_sections(output, o))
      return false;
  // Contents first, since relocating marks the globals that must be kept; then the symbols, which
  // get their indices; then the relocations, which take those indices over.
  if (!write_contents(finfo) || !write_symbols(finfo) || !adjust_output_relocs(output))
    return false;

  if (table->dynamic_sections_created && dynobj != nullptr) {
    asection *sorted = nullptr;
    // Sorting puts the relative relocations in front, and their count goes into .dynamic. It runs
    // before the dynamic sections are written, so both changes reach the file.
    const std::size_t relcount = info->combreloc ? elf_link_sort_relocs(output, info, &sorted) : 0;
    if (!fill_dynamic_values(finfo, relcount, sorted))
      return false;
  }
  // A static link's GOT lives in the dynamic object too.
  if (dynobj != nullptr && !write_dynamic_object_sections(finfo))
    return false;

  // Section groups exist only in relocatable outputs here. Their contents refer to symbol and
  // section numbers, so they are filled in after both are settled.
  if (info->relocatable) {
    obx_boolean failed = FALSE;
    obx_map_over_sections(output, obx_elf_set_group_contents, &failed);
    if (failed)
      return false;
  }
  if (table->stab_info.stabstr != nullptr && !_obx_write_stab_strings(output, &table->stab_info))
    return false;
  if (info->eh_frame_hdr && !_obx_elf_write_section_eh_frame_hdr(output, info))
    return false;

  tdata->linker = 1;
  // The layout reserved exactly attr_size bytes for this section, and the merged attributes are
  // built in a temporary buffer of that size.
  if (attr_section != nullptr) {
    auto *contents = static_cast<obx_byte *>(obx_malloc(attr_size));
    if (contents == nullptr)
      return false;
    obx_elf_set_obj_attr_contents(output, contents, attr_size);
    const bool ok = obx_set_section_contents(output, attr_section, contents, 0, attr_size);
    std::free(contents);
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace

obx_boolean obx_elf_final_link(obx *output, obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  // Set before the link starts, so the steps below see the output as a shared object.
  if (info->shared)
    output->flags |= OBX_FILE_DYNAMIC;
  elf_final_link_info finfo{};
  finfo.info = info;
  finfo.output_obx = output;
  // The result is kept until the cleanup is done, because a failed link leaves buffers behind just
  // as a finished one does.
  const bool ok = final_link(&finfo, output, info);
  free_final_link(&finfo);
  return ok;
}

}  // namespace obxlib
