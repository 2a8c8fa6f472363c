// Dropping the stabs and exception-frame entries of removed code.
#include "elflink-discard.h"

#include "elf-eh-frame.h"
#include "elf-syms.h"
#include "libobx.h"

namespace obxlib {

namespace {

// Drops the stabs and frame entries that describe removed code, and answers whether a relocation
// points into such code. The main loop walks the non-dynamic ELF inputs, fills a relocation cookie
// for an input, and hands it to the stabs editor, the frame editor and the back end's hook. The
// two editors receive the deletion test as a callback that is asked by offset. It answers from the
// cookie, whose cursor carries over from one question to the next. Frame parsing is opened before
// the loop and has to be closed on each way out after that.
bool is_elf_input(const obx *abx) { return obx_get_flavour(abx) == obx_target_elf_flavour; }

// A section whose copy the link dropped: placed in the absolute section
// while not being merged or read for its symbols only.
bool discarded(const asection *sec) {
  return sec != nullptr && !obx_is_abs_section(sec) && sec->output_section != nullptr &&
         obx_is_abs_section(sec->output_section) && sec->sec_info_type != OBX_SEC_INFO_MERGE &&
         sec->sec_info_type != OBX_SEC_INFO_JUST_SYMS;
}

bool placed_nowhere(const asection *sec) {
  return sec->output_section == nullptr || obx_is_abs_section(sec->output_section);
}

obx_size_type symbol_count(obx *abx) {
  const obx_size_type entry = get_elf_backend_data(abx)->s->sizeof_sym;
  return entry == 0 ? 0 : elf_tdata(abx)->symtab_hdr.sh_size / entry;
}

bool symbol_deleted(const elf_reloc_cookie *cookie, const Elf_Internal_Rela *rel) {
  // The symbol index sits above the type bits of r_info: with a shift of 8, 0x0502 gives symbol 5.
  // Index 0 names no symbol, and an entry without one counts as deleted.
  const obx_size_type r_symndx = rel->r_info >> cookie->r_sym_shift;
  if (r_symndx == 0)
    return true;
  // Global symbols are reached through sym_hashes, which has no slot for the first extsymoff
  // indexes. The binding test also sends a non-local symbol below locsymcount this way, as occurs
  // when locals and globals are mixed in the symbol table.
  if (r_symndx >= cookie->locsymcount ||
      (cookie->locsyms != nullptr && ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) != STB_LOCAL)) {
    // A slot its input passed over holds no symbol, and so nothing deleted.
    if (cookie->sym_hashes == nullptr || r_symndx < cookie->extsymoff || r_symndx >= symbol_count(cookie->aobx))
      return false;
    elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
    while (h != nullptr && (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
      h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    return h != nullptr && (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak) &&
           discarded(h->root.u.def.section);
  }
  if (cookie->locsyms == nullptr)
    return false;
  const unsigned int shndx = cookie->locsyms[r_symndx].st_shndx;
  // Reserved indexes, such as those for absolute and common symbols, stand for no input section,
  // so there is nothing to look up and the symbol counts as kept.
  if (shndx == SHN_UNDEF || (shndx >= SHN_LORESERVE && shndx <= SHN_HIRESERVE))
    return false;
  return discarded(obx_section_from_elf_index(cookie->aobx, shndx));
}

// The frame header's sizing lets go of the table of kept CIEs; a link that
// sizes no header (or stops first) lets go of it here.
void end_frame_parsing(obx_link_info *info) {
  _obx_elf_end_eh_frame_parsing(info);
  eh_frame_hdr_info &eh_info = elf_hash_table(info)->eh_info;
  if (eh_info.cies != nullptr) {
    kest::htab_delete(eh_info.cies);
    eh_info.cies = nullptr;
  }
}

}  // namespace

obx_boolean obx_elf_reloc_symbol_deleted_p(obx_vma offset, void *cookie_arg) {
  auto *cookie = static_cast<elf_reloc_cookie *>(cookie_arg);
  if (cookie->rels == nullptr)
    return FALSE;
  if (cookie->bad_symtab)
    cookie->rel = cookie->rels;
  for (; cookie->rel < cookie->relend; ++cookie->rel) {
    // A match leaves the cursor where it is, so the same offset can be asked for again.
    if (cookie->rel->r_offset == offset)
      return symbol_deleted(cookie, cookie->rel) ? TRUE : FALSE;
    // Stopping at the first larger offset keeps that relocation for a later question. With
    // relocations at 8 and 24, asking for 16 stops at 24 and answers no, and asking for 24 next
    // finds it at once.
    if (!cookie->bad_symtab && cookie->rel->r_offset > offset)
      return FALSE;
  }
  return FALSE;
}

obx_boolean obx_elf_discard_info(obx *output, obx_link_info *info) {
  if (info->traditional_format || !is_elf_hash_table(info->hash))
    return FALSE;
  const elf_backend_data *bed = get_elf_backend_data(output);
  obx_boolean changed = FALSE;
  _obx_elf_begin_eh_frame_parsing(info);
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub) || (sub->flags & OBX_FILE_DYNAMIC) != 0)
      continue;
    asection *eh = info->relocatable ? nullptr : obx_get_section_by_name(sub, ".eh_frame");
    if (eh != nullptr && (eh->size == 0 || placed_nowhere(eh)))
      eh = nullptr;
    asection *stab = obx_get_section_by_name(sub, ".stab");
    // The info type vouches that sec_info holds a stabs record, which the editor below is given.
    if (stab != nullptr && (stab->size == 0 || placed_nowhere(stab) || stab->sec_info_type != OBX_SEC_INFO_STABS))
      stab = nullptr;
    if (eh == nullptr && stab == nullptr && bed->elf_backend_discard_info == nullptr)
      continue;
    elf_reloc_cookie cookie{};
    if (!init_reloc_cookie(&cookie, info, sub)) {
      end_frame_parsing(info);
      return FALSE;
    }
    // The cookie holds the relocations of one section at a time, so those of .stab are released
    // before those of .eh_frame are loaded.
    if (stab != nullptr && stab->reloc_count > 0 && init_reloc_cookie_rels(&cookie, info, sub, stab)) {
      if (_obx_discard_section_stabs(sub, stab, elf_section_data(stab)->sec_info, obx_elf_reloc_symbol_deleted_p,
                                     &cookie))
        changed = TRUE;
      fini_reloc_cookie_rels(&cookie, stab);
    }
    if (eh != nullptr && init_reloc_cookie_rels(&cookie, info, sub, eh)) {
      _obx_elf_parse_eh_frame(sub, info, eh, &cookie);
      if (_obx_elf_discard_section_eh_frame(sub, info, eh, obx_elf_reloc_symbol_deleted_p, &cookie))
        changed = TRUE;
      fini_reloc_cookie_rels(&cookie, eh);
    }
    if (bed->elf_backend_discard_info != nullptr && bed->elf_backend_discard_info(sub, &cookie, info))
      changed = TRUE;
    fini_reloc_cookie(&cookie, sub);
  }
  const bool header = info->eh_frame_hdr && !info->relocatable;
  if (header)
    _obx_elf_end_eh_frame_parsing(info);
  else
    end_frame_parsing(info);
  if (header && _obx_elf_discard_section_eh_frame_hdr(output, info))
    changed = TRUE;
  return changed;
}

}  // namespace obxlib
