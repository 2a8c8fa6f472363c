// Relocation cookies and the default choice of the section a relocation
// keeps, shared by exception-frame editing and section collection.
#include "elflink-gc.h"

#include "elf-syms.h"
#include "libobx.h"

#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

elf_link_hash_entry *follow_links(elf_link_hash_entry *h) {
  while (h != nullptr &&
         (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

obx_size_type symbol_count(obx *abx) {
  const obx_size_type entry = get_elf_backend_data(abx)->s->sizeof_sym;
  return entry == 0 ? 0 : elf_tdata(abx)->symtab_hdr.sh_size / entry;
}

}  // namespace

obx_boolean init_reloc_cookie(elf_reloc_cookie *cookie, obx_link_info *info, obx *abx) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  Elf_Internal_Shdr *symtab_hdr = &tdata->symtab_hdr;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  const obx_size_type symbols = symbol_count(abx);
  cookie->aobx = abx;
  cookie->sym_hashes = tdata->sym_hashes;
  cookie->bad_symtab = tdata->bad_symtab;
  if (cookie->bad_symtab) {
    cookie->locsymcount = symbols;
    cookie->extsymoff = 0;
  } else {
    cookie->locsymcount = symtab_hdr->sh_info;
    cookie->extsymoff = symtab_hdr->sh_info;
  }
  cookie->r_sym_shift = bed->s->arch_size == 32 ? 8 : 32;
  cookie->locsyms = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  if (cookie->locsyms == nullptr && cookie->locsymcount != 0) {
    cookie->locsyms =
        obx_elf_get_elf_syms(abx, symtab_hdr, cookie->locsymcount, 0, nullptr, nullptr, nullptr);
    if (cookie->locsyms == nullptr) {
      info->callbacks->einfo("%P%X: can not read symbols: %E\n");
      return FALSE;
    }
    // A kept copy lives in the file's arena, so closing the file frees it.
    if (info->keep_memory) {
      const obx_size_type bytes = cookie->locsymcount * sizeof(Elf_Internal_Sym);
      if (auto *kept = static_cast<Elf_Internal_Sym *>(obx_alloc(abx, bytes))) {
        std::memcpy(kept, cookie->locsyms, bytes);
        std::free(cookie->locsyms);
        cookie->locsyms = kept;
        symtab_hdr->contents = reinterpret_cast<unsigned char *>(kept);
      }
    }
  }
  return TRUE;
}

void fini_reloc_cookie(elf_reloc_cookie *cookie, obx *abx) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abx)->symtab_hdr;
  if (cookie->locsyms != nullptr && symtab_hdr->contents != reinterpret_cast<unsigned char *>(cookie->locsyms))
    std::free(cookie->locsyms);
  cookie->locsyms = nullptr;
}

obx_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, obx_link_info *info, obx *abx, asection *sec) {
  if (sec->reloc_count == 0) {
    cookie->rels = cookie->rel = cookie->relend = nullptr;
    return TRUE;
  }
  cookie->rels = _obx_elf_link_read_relocs(abx, sec, nullptr, nullptr, info->keep_memory);
  if (cookie->rels == nullptr)
    return FALSE;
  cookie->rel = cookie->rels;
  cookie->relend = cookie->rels + static_cast<obx_size_type>(sec->reloc_count) *
                                      get_elf_backend_data(abx)->s->int_rels_per_ext_rel;
  return TRUE;
}

void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, asection *sec) {
  if (cookie->rels != nullptr && elf_section_data(sec)->relocs != cookie->rels)
    std::free(cookie->rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
}

obx_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, obx_link_info *info, asection *sec) {
  if (!init_reloc_cookie(cookie, info, sec->owner))
    return FALSE;
  if (!init_reloc_cookie_rels(cookie, info, sec->owner, sec)) {
    fini_reloc_cookie(cookie, sec->owner);
    return FALSE;
  }
  return TRUE;
}

void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *sec) {
  fini_reloc_cookie_rels(cookie, sec);
  fini_reloc_cookie(cookie, sec->owner);
}

asection *_obx_elf_gc_mark_rsec(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook,
                                elf_reloc_cookie *cookie) {
  const obx_size_type r_symndx = cookie->rel->r_info >> cookie->r_sym_shift;
  if (r_symndx == 0)
    return nullptr;
  if (r_symndx >= cookie->locsymcount ||
      (cookie->locsyms != nullptr && ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) != STB_LOCAL)) {
    // A global index past the file's hash slots, or a slot its input passed
    // over, reaches no section.
    if (cookie->sym_hashes == nullptr || r_symndx < cookie->extsymoff)
      return nullptr;
    if (r_symndx >= symbol_count(cookie->aobx))
      return nullptr;
    elf_link_hash_entry *h = follow_links(cookie->sym_hashes[r_symndx - cookie->extsymoff]);
    if (h == nullptr)
      return nullptr;
    return gc_mark_hook(sec, info, cookie->rel, h, nullptr);
  }
  if (cookie->locsyms == nullptr)
    return nullptr;
  return gc_mark_hook(sec, info, cookie->rel, nullptr, &cookie->locsyms[r_symndx]);
}

asection *_obx_elf_gc_mark_hook(asection *sec, obx_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *h,
                                Elf_Internal_Sym *sym) {
  if (h != nullptr) {
    switch (h->root.type) {
      case obx_link_hash_defined:
      case obx_link_hash_defweak: return h->root.u.def.section;
      case obx_link_hash_common: return h->root.u.c.p->section;
      default: return nullptr;
    }
  }
  return obx_section_from_elf_index(sec->owner, sym->st_shndx);
}

}  // namespace obxlib
