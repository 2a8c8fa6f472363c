// Reading ELF relocations: each section's REL or RELA tables as canonical
// relocations, the dynamic relocations of the loadable relocation sections
// linked to the dynamic symbols, and the small routines a back end's
// relocation code calls for local symbols.
#include "elf-obx.h"

#include "elf-sections.h"

#include <cstdlib>
#include <memory>

namespace obxlib {

namespace {

// Entries of a relocation table; a table without an entry size has none.
std::uint64_t table_entries(const Elf_Internal_Shdr *hdr) {
  // A trailing part of an entry is not counted: 20 bytes with 8-byte entries give 2.
  return hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
}

bool table_in_file(obx *abx, const Elf_Internal_Shdr *hdr) {
  // A null header stands for an absent second table and passes, so callers need no test of their
  // own. A table beyond the file has its error set by the range check.
  return hdr == nullptr || obx_elf_range_in_file(abx, hdr->sh_offset, hdr->sh_size);
}

bool is_relocation_table(const Elf_Internal_Shdr *hdr) {
  return hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA;
}

// A loadable relocation section of the dynamic symbols.
bool is_dynamic_relocation_section(obx *abx, const asection *section) {
  // The link is compared with the dynamic symbol table's index. When that index is zero, unlinked
  // tables would match, so the callers go through has_dynamic_symbols first.
  const Elf_Internal_Shdr *hdr = &elf_section_data(section)->this_hdr;
  return hdr->sh_link == elf_tdata(abx)->dynsymtab_section && is_relocation_table(hdr) &&
         (section->flags & OBX_SECT_LOADABLE) != 0;
}

bool has_dynamic_symbols(obx *abx) {
  if (elf_tdata(abx)->dynsymtab_section != 0)
    return true;
  obx_set_error(obx_error_invalid_operation);
  return false;
}

// Relocations without a usable symbol point here, so sym_ptr_ptr is set for each one read.
asymbol **absolute_symbol() { return obx_abs_section->symbol_ptr_ptr; }

}  // namespace

obx_boolean elf_slurp_reloc_table_from_section(obx *abx, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                               obx_size_type reloc_count, arelent *relents, asymbol **symbols,
                                               obx_boolean dynamic) {
  const elf_backend_data *ebd = get_elf_backend_data(abx);
  const elf_size_info *sizes = ebd->s;
  // An odd entry size still reads every entry from within the buffer.
  std::unique_ptr<obx_byte, decltype(&std::free)> contents(
      obx_elf_read_heap(abx, rel_hdr->sh_offset, rel_hdr->sh_size, sizes->sizeof_rela), &std::free);
  if (contents == nullptr)
    return FALSE;
  // The entry size, and not sh_type, decides which of the two formats is decoded.
  bool rela = rel_hdr->sh_entsize == sizes->sizeof_rela;
  if (!rela && rel_hdr->sh_entsize != sizes->sizeof_rel)
    obx_assert("elfcode", 1437);
  unsigned long symcount = dynamic ? abx->dynsymcount : abx->symcount;
  // Executables and shared objects store virtual addresses in r_offset, while canonical
  // relocations count from the section start: 0x8049010 in a section at 0x8049000 becomes 0x10.
  // Dynamic relocations keep the full address.
  bool relative = (abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0 && !dynamic;
  // RELA entries prefer the RELA hook and REL entries the REL hook; where the preferred one is
  // missing, the other is taken. The result is null only if the back end has neither.
  auto *howto_hook = (rela && ebd->elf_info_to_howto != nullptr) || ebd->elf_info_to_howto_rel == nullptr
                         ? ebd->elf_info_to_howto
                         : ebd->elf_info_to_howto_rel;
  for (obx_size_type i = 0; i < reloc_count; ++i) {
    // The product is taken in 64 bits so that a large table cannot wrap the offset.
    const obx_byte *raw = contents.get() + std::uint64_t{i} * rel_hdr->sh_entsize;
    Elf_Internal_Rela rel;
    if (rela)
      sizes->swap_reloca_in(abx, raw, &rel);
    else
      sizes->swap_reloc_in(abx, raw, &rel);
    arelent *relent = &relents[i];
    relent->address = static_cast<obx_size_type>(relative ? rel.r_offset - asect->vma : rel.r_offset);
    // The symbol number is the upper 24 bits of r_info: 0x501 is symbol 5 with type 1.
    unsigned long symbol = ELF32_R_SYM(static_cast<std::uint32_t>(rel.r_info));
    if (symbol == 0) {
      relent->sym_ptr_ptr = absolute_symbol();
    } else if (symbol > symcount || symbols == nullptr) {
      // A bad symbol number does not end the read: it is reported and the entry falls back to the
      // absolute symbol.
      _obx_error_handler(_("%s(%s): relocation %d has invalid symbol index %ld"), abx->filename, asect->name,
                         static_cast<int>(i), static_cast<long>(symbol));
      relent->sym_ptr_ptr = absolute_symbol();
    } else {
      // The canonical table leaves out ELF's null symbol 0, so symbol 5 is found at symbols + 4.
      relent->sym_ptr_ptr = symbols + symbol - 1;
    }
    relent->addend = rel.r_addend;
    // Cleared before the hook runs, so that howto is a defined null when there is no hook or the
    // hook sets nothing.
    relent->howto = nullptr;
    if (howto_hook != nullptr)
      howto_hook(abx, relent, &rel);
  }
  return TRUE;
}

obx_boolean obx_elf32_slurp_reloc_table(obx *abx, asection *asect, asymbol **symbols, obx_boolean dynamic) {
  // Relocations already read are kept, and a repeated call returns at once without looking at
  // symbols or dynamic again.
  if (asect->relocation != nullptr)
    return TRUE;
  obx_elf_section_data *d = elf_section_data(asect);
  Elf_Internal_Shdr *rel_hdr;
  Elf_Internal_Shdr *rel_hdr2 = nullptr;
  std::uint64_t count;
  std::uint64_t count2 = 0;
  // Ordinary relocations are in the one or two tables that dispatch_relocs attached to the
  // section. For dynamic ones the section is itself the table, so its own header is used.
  if (!dynamic) {
    if ((asect->flags & OBX_SECT_HAS_RELOCS) == 0 || asect->reloc_count == 0)
      return TRUE;
    rel_hdr = &d->rel_hdr;
    count = table_entries(rel_hdr);
    rel_hdr2 = d->rel_hdr2;
    count2 = rel_hdr2 != nullptr ? table_entries(rel_hdr2) : 0;
    if (count + count2 != asect->reloc_count)
      obx_assert("elfcode", 1533);
    if (asect->rel_filepos != rel_hdr->sh_offset && (rel_hdr2 == nullptr || asect->rel_filepos != rel_hdr2->sh_offset))
      obx_assert("elfcode", 1535);
  } else {
    if (asect->size == 0)
      return TRUE;
    rel_hdr = &d->this_hdr;
    count = table_entries(rel_hdr);
  }
  // Nothing is allocated for tables that lie beyond the file.
  if (!table_in_file(abx, rel_hdr) || !table_in_file(abx, rel_hdr2))
    return FALSE;
  auto *relents = static_cast<arelent *>(obx_alloc2(abx, static_cast<obx_size_type>(count + count2), sizeof(arelent)));
  // Zero entries may give a null array without that being a failure.
  if (relents == nullptr && count + count2 != 0)
    return FALSE;
  if (!elf_slurp_reloc_table_from_section(abx, asect, rel_hdr, static_cast<obx_size_type>(count), relents, symbols,
                                          dynamic))
    return FALSE;
  // The entries of the second table follow those of the first in the same array, starting at
  // relents + count.
  if (rel_hdr2 != nullptr && !elf_slurp_reloc_table_from_section(abx, asect, rel_hdr2,
                                                                 static_cast<obx_size_type>(count2), relents + count,
                                                                 symbols, dynamic))
    return FALSE;
  // Set only when both tables were read, so that a failed read is not taken for a finished one by
  // the next call.
  asect->relocation = relents;
  return TRUE;
}

long _obx_elf_get_reloc_upper_bound(obx *abx, asection *section) {
  obx_elf_section_data *d = elf_section_data(section);
  // Tables beyond the file are refused here, before the caller allocates an array from a count the
  // file cannot back up.
  if (d != nullptr && (section->flags & OBX_SECT_HAS_RELOCS) != 0 &&
      (!table_in_file(abx, &d->rel_hdr) || !table_in_file(abx, d->rel_hdr2)))
    return -1;
  // One pointer more is counted for the null that ends the list: 3 relocations need room for 4.
  return static_cast<long>((std::uint64_t{section->reloc_count} + 1) * sizeof(arelent *));
}

long _obx_elf_canonicalize_reloc(obx *abx, asection *section, arelent **relptr, asymbol **symbols) {
  // The section's array is filled first, or found already filled; the loop below then only hands
  // out pointers into it. relptr must have the room that the upper-bound call returned.
  if (!get_elf_backend_data(abx)->s->slurp_reloc_table(abx, section, symbols, FALSE))
    return -1;
  arelent *relocation = section->relocation;
  for (unsigned int i = 0; i < section->reloc_count; ++i)
    *relptr++ = relocation++;
  *relptr = nullptr;
  return section->reloc_count;
}

long _obx_elf_get_dynamic_reloc_upper_bound(obx *abx) {
  if (!has_dynamic_symbols(abx))
    return -1;
  std::uint64_t entries = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // The canonicalizing function uses the same test, so the bound covers the very sections it
    // will write.
    if (!is_dynamic_relocation_section(abx, s))
      continue;
    if (!table_in_file(abx, &elf_section_data(s)->this_hdr))
      return -1;
    entries += table_entries(&elf_section_data(s)->this_hdr);
  }
  // The lists of all sections are joined under a single closing null, hence one extra entry in
  // total.
  return static_cast<long>((entries + 1) * sizeof(arelent *));
}

long _obx_elf_canonicalize_dynamic_reloc(obx *abx, arelent **relptr, asymbol **dynsyms) {
  if (!has_dynamic_symbols(abx))
    return -1;
  obx_boolean (*slurp)(obx *, asection *, asymbol **, obx_boolean) = get_elf_backend_data(abx)->s->slurp_reloc_table;
  long total = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (!is_dynamic_relocation_section(abx, s))
      continue;
    if (!slurp(abx, s, dynsyms, TRUE))
      return -1;
    // For a section of size zero the read returns without making an array, so its count must be
    // zero and not come from the header.
    std::uint64_t count = s->size != 0 ? table_entries(&elf_section_data(s)->this_hdr) : 0;
    for (std::uint64_t i = 0; i < count; ++i)
      *relptr++ = &s->relocation[i];
    total += static_cast<long>(count);
  }
  *relptr = nullptr;
  // The closing null is written but not counted in the result.
  return total;
}

elf_reloc_type_class _obx_elf_reloc_type_class(const Elf_Internal_Rela *) { return reloc_class_normal; }

void _obx_elf_no_info_to_howto(obx *, arelent *, Elf_Internal_Rela *) { _obx_abort("elf", 7223, "_obx_elf_no_info_to_howto"); }

// ---------------------------------------------------------------- local symbols in edited sections

obx_vma _obx_elf_rela_local_sym(obx *abx, Elf_Internal_Sym *sym, asection **psec, Elf_Internal_Rela *rel) {
  asection *sec = *psec;
  // The address of the symbol in the output, taken before merging can move the data to another
  // section.
  obx_vma relocation = sec->output_section->vma + sec->output_offset + sym->st_value;
  // A section symbol plus addend points into the contents, and merging may have moved those. Other
  // symbols are left with their addend as it is.
  if ((sec->flags & OBX_SECT_MERGE) != 0 && ELF_ST_TYPE(sym->st_info) == STT_SECTION &&
      sec->sec_info_type == OBX_SEC_INFO_MERGE) {
    rel->r_addend =
        _obx_merged_section_offset(abx, psec, elf_section_data(sec)->sec_info, sym->st_value + rel->r_addend);
    // The merged data may live in another section, in which case *psec was changed. An excluded
    // section records where its data went.
    if (sec != *psec) {
      if ((sec->flags & OBX_SECT_EXCLUDE) != 0)
        sec->kept_section = *psec;
      sec = *psec;
    }
    // The caller adds relocation to the addend, so the old address is taken out and the new
    // section's added. If a section at 0x1000 with symbol value 0 has its data moved to offset 8
    // of a section at 0x1400, the addend becomes 0x408 and the sum 0x1408.
    rel->r_addend -= relocation;
    rel->r_addend += sec->output_section->vma + sec->output_offset;
  }
  return relocation;
}

obx_vma _obx_elf_rel_local_sym(obx *abx, Elf_Internal_Sym *sym, asection **psec, obx_vma addend) {
  asection *sec = *psec;
  // Here the addend is passed in and not kept in the entry, so the result is an offset within
  // *psec, addend included. Callers must read *psec again afterwards, as merging can change it.
  if (sec->sec_info_type != OBX_SEC_INFO_MERGE)
    return sym->st_value + addend;
  return _obx_merged_section_offset(abx, psec, elf_section_data(sec)->sec_info, sym->st_value + addend);
}

obx_vma _obx_elf_section_offset(obx *abx, obx_link_info *info, asection *sec, obx_vma offset) {
  // Stabs and exception-frame sections are edited while linking, so an input offset must be mapped
  // to its new place; in other sections offsets stay as they are.
  switch (sec->sec_info_type) {
  case OBX_SEC_INFO_STABS:
    return _obx_stab_section_offset(sec, elf_section_data(sec)->sec_info, offset);
  case OBX_SEC_INFO_EH_FRAME:
    return _obx_elf_eh_frame_section_offset(abx, info, sec, offset);
  default:
    return offset;
  }
}

}  // namespace obxlib
