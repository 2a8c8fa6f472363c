// Relocation cookies and the default choice of the section a relocation
// keeps, shared by exception-frame editing and section collection; then
// the collection itself.
#include "elflink-gc.h"

#include "elf-eh-frame.h"
#include "elf-syms.h"
#include "libobx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// ---------------------------------------------------------------- marking

namespace {

bool is_elf_input(const obx *abx) { return obx_get_flavour(abx) == obx_target_elf_flavour; }

// A collection's marking: the sections marked but not yet followed, and
// what the marking read once for all its visits: each file's local symbols
// and each frame section's relocations (read per visit they would cost a
// whole file's symbols, or a whole frame section's relocations, for each
// section followed).
struct mark_state {
  // Per file, so that the sections of one file are followed together: a
  // walk from file to file would have each visit reopen its file once the
  // library's cache of open files has let it go.
  std::unordered_map<obx *, std::vector<asection *>> pending;
  std::vector<obx *> files_with_work;
  bool draining = false;
  obx_link_info *info = nullptr;
  std::unordered_map<obx *, elf_reloc_cookie> files;
  std::unordered_map<asection *, elf_reloc_cookie> frames;

  // The file part of a cookie for abx, or none when its symbols cannot be read.
  const elf_reloc_cookie *file_cookie(obx *abx) {
    auto found = files.find(abx);
    if (found != files.end())
      return &found->second;
    elf_reloc_cookie cookie{};
    if (!init_reloc_cookie(&cookie, info, abx))
      return nullptr;
    return &files.emplace(abx, cookie).first->second;
  }

  elf_reloc_cookie *frame_cookie(asection *eh_frame) {
    auto found = frames.find(eh_frame);
    if (found != frames.end())
      return &found->second;
    const elf_reloc_cookie *file = file_cookie(eh_frame->owner);
    if (file == nullptr)
      return nullptr;
    elf_reloc_cookie cookie = *file;
    if (!init_reloc_cookie_rels(&cookie, info, eh_frame->owner, eh_frame))
      return nullptr;
    return &frames.emplace(eh_frame, cookie).first->second;
  }

  void add(asection *sec) {
    std::vector<asection *> &list = pending[sec->owner];
    if (list.empty())
      files_with_work.push_back(sec->owner);
    list.push_back(sec);
  }

  // Only the lists of files still listed can hold sections; the map keeps
  // its buckets, which the roots' markings share (clearing them all once
  // per root cost more than the marking).
  void clear_pending() {
    for (obx *file : files_with_work)
      pending[file].clear();
    files_with_work.clear();
  }

  void release() {
    for (auto &[eh_frame, cookie] : frames)
      fini_reloc_cookie_rels(&cookie, eh_frame);
    frames.clear();
    for (auto &[abx, cookie] : files)
      fini_reloc_cookie(&cookie, abx);
    files.clear();
  }
};

// The marking under way: a section that a hook or the frame marking asks
// to mark while it runs joins its list instead of starting a marking of its
// own, so that no chain of sections deepens the stack.
thread_local mark_state *active_marking = nullptr;

// Marks a section the walk reaches: a section of another format has nothing
// to follow, an ELF one joins the list.
void reach(asection *sec, mark_state &state) {
  sec->gc_mark = 1;
  if (is_elf_input(sec->owner))
    state.add(sec);
}

obx_boolean follow_relocs(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn hook, mark_state &state) {
  const elf_reloc_cookie *file = state.file_cookie(sec->owner);
  if (file == nullptr)
    return FALSE;
  elf_reloc_cookie cookie = *file;
  if (!init_reloc_cookie_rels(&cookie, info, sec->owner, sec))
    return FALSE;
  for (cookie.rel = cookie.rels; cookie.rel < cookie.relend; ++cookie.rel) {
    asection *target = _obx_elf_gc_mark_rsec(info, sec, hook, &cookie);
    if (target != nullptr && !target->gc_mark)
      reach(target, state);
  }
  fini_reloc_cookie_rels(&cookie, sec);
  return TRUE;
}

// Follows one marked ELF section: the next member of its group ring, then
// what its relocations reach (its file's frame section is followed per
// function, not whole).
obx_boolean follow(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn hook, mark_state &state) {
  asection *next = elf_next_in_group(sec);
  if (next != nullptr && !next->gc_mark)
    reach(next, state);
  asection *eh_frame = elf_tdata(sec->owner)->eh_frame_section;
  if ((sec->flags & OBX_SECT_HAS_RELOCS) != 0 && sec->reloc_count > 0 && sec != eh_frame &&
      !follow_relocs(info, sec, hook, state))
    return FALSE;
  if (eh_frame == nullptr || elf_section_data(sec)->fde_list == nullptr)
    return TRUE;
  elf_reloc_cookie *cookie = state.frame_cookie(eh_frame);
  return cookie != nullptr && _obx_elf_gc_mark_fdes(info, sec, eh_frame, hook, cookie);
}

obx_boolean drain(obx_link_info *info, elf_gc_mark_hook_fn hook, mark_state &state) {
  state.draining = true;
  obx_boolean ok = TRUE;
  std::vector<asection *> batch;
  while (ok && !state.files_with_work.empty()) {
    obx *file = state.files_with_work.back();
    state.files_with_work.pop_back();
    batch.clear();
    batch.swap(state.pending[file]);
    for (std::size_t i = 0; ok && i < batch.size(); ++i)
      ok = follow(info, batch[i], hook, state);
  }
  state.clear_pending();
  state.draining = false;
  return ok;
}

obx_boolean mark_from(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn hook) {
  mark_state *outer = active_marking;
  mark_state local;
  mark_state &state = outer != nullptr ? *outer : local;
  try {
    if (state.draining) {
      reach(sec, state);
      return TRUE;
    }
    state.info = info;
    active_marking = &state;
    sec->gc_mark = 1;
    state.add(sec);
    const obx_boolean ok = drain(info, hook, state);
    local.release();
    active_marking = outer;
    return ok;
  } catch (const std::bad_alloc &) {
    state.draining = false;
    state.clear_pending();
    local.release();
    active_marking = outer;
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
}

// Marks what the relocations of one frame entry reach.
obx_boolean mark_entry(obx_link_info *info, asection *eh_frame, elf_gc_mark_hook_fn hook,
                       elf_reloc_cookie *cookie, const eh_cie_fde *ent) {
  if (cookie->rels == nullptr)
    return TRUE;
  const obx_vma end = static_cast<obx_vma>(ent->offset) + ent->size;
  const obx_size_type count = static_cast<obx_size_type>(cookie->relend - cookie->rels);
  for (obx_size_type i = ent->reloc_index; i < count && cookie->rels[i].r_offset < end; ++i) {
    cookie->rel = cookie->rels + i;
    if (!_obx_elf_gc_mark_reloc(info, eh_frame, hook, cookie))
      return FALSE;
  }
  return TRUE;
}

}  // namespace

obx_boolean _obx_elf_gc_mark(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook) {
  return mark_from(info, sec, gc_mark_hook);
}

obx_boolean _obx_elf_gc_mark_reloc(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook,
                                   elf_reloc_cookie *cookie) {
  asection *target = _obx_elf_gc_mark_rsec(info, sec, gc_mark_hook, cookie);
  if (target == nullptr || target->gc_mark)
    return TRUE;
  if (!is_elf_input(target->owner)) {
    target->gc_mark = 1;
    return TRUE;
  }
  return _obx_elf_gc_mark(info, target, gc_mark_hook);
}

obx_boolean _obx_elf_gc_mark_fdes(obx_link_info *info, asection *sec, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  for (auto *fde = static_cast<eh_cie_fde *>(elf_section_data(sec)->fde_list); fde != nullptr;
       fde = fde->u.fde.next_for_section) {
    if (!mark_entry(info, eh_frame, gc_mark_hook, cookie, fde))
      return FALSE;
    // A CIE's personality is followed once, from the first kept FDE using it.
    eh_cie_fde *cie_ent = fde->u.fde.cie_inf;
    if (cie_ent != nullptr && !cie_ent->u.cie.gc_mark) {
      cie_ent->u.cie.gc_mark = 1;
      if (!mark_entry(info, eh_frame, gc_mark_hook, cookie, cie_ent))
        return FALSE;
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- roots

namespace {

elf_link_hash_entry *follow_warning(elf_link_hash_entry *h) {
  if (h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

bool is_definition(const elf_link_hash_entry *h) {
  return h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak;
}

}  // namespace

void _obx_elf_gc_keep(obx_link_info *info) {
  for (obx_sym_chain *sym = info->gc_sym_list; sym != nullptr; sym = sym->next) {
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), sym->name, FALSE, FALSE, FALSE);
    if (h != nullptr && is_definition(h) && !obx_is_abs_section(h->root.u.def.section))
      h->root.u.def.section->flags |= OBX_SECT_KEEP;
  }
}

obx_boolean obx_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<obx_link_info *>(inf);
  h = follow_warning(h);
  if (!is_definition(h))
    return TRUE;
  const unsigned int visibility = ELF_ST_VISIBILITY(h->other);
  if (h->ref_dynamic ||
      (!info->executable && h->def_regular && visibility != STV_INTERNAL && visibility != STV_HIDDEN))
    h->root.u.def.section->flags |= OBX_SECT_KEEP;
  return TRUE;
}

// ---------------------------------------------------------------- virtual tables

namespace {

elf_link_hash_entry *const no_parent = reinterpret_cast<elf_link_hash_entry *>(~std::uintptr_t{0});

elf_link_virtual_table_entry *vtable_of(obx *abx, elf_link_hash_entry *h) {
  if (h->vtable == nullptr)
    h->vtable = static_cast<elf_link_virtual_table_entry *>(obx_zalloc(abx, sizeof(elf_link_virtual_table_entry)));
  return h->vtable;
}

}  // namespace

obx_boolean obx_elf_gc_record_vtinherit(obx *abx, asection *sec, elf_link_hash_entry *parent, obx_vma offset) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  obx_size_type globals = symbol_count(abx);
  if (!tdata->bad_symtab)
    globals = globals > tdata->symtab_hdr.sh_info ? globals - tdata->symtab_hdr.sh_info : 0;
  elf_link_hash_entry *child = nullptr;
  for (obx_size_type i = 0; tdata->sym_hashes != nullptr && i < globals && child == nullptr; ++i) {
    // A slot its input passed over holds no symbol.
    elf_link_hash_entry *h = tdata->sym_hashes[i];
    if (h != nullptr && is_definition(h) && h->root.u.def.section == sec && h->root.u.def.value == offset)
      child = h;
  }
  if (child == nullptr) {
    (*_obx_error_handler)("%B: %A+%lu: No symbol found for INHERIT", abx, sec, static_cast<unsigned long>(offset));
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  elf_link_virtual_table_entry *vtable = vtable_of(abx, child);
  if (vtable == nullptr)
    return FALSE;
  vtable->parent = parent != nullptr ? parent : no_parent;
  return TRUE;
}

obx_boolean obx_elf_gc_record_vtentry(obx *abx, asection *, elf_link_hash_entry *h, obx_vma addend) {
  const unsigned int log_file_align = get_elf_backend_data(abx)->s->log_file_align;
  const std::uint64_t align = std::uint64_t{1} << log_file_align;
  elf_link_virtual_table_entry *vtable = vtable_of(abx, h);
  if (vtable == nullptr)
    return FALSE;
  if (addend >= vtable->size) {
    // In 64 bits: a large addend must not wrap the size below the entry.
    std::uint64_t size = h->size;
    if (h->root.type == obx_link_hash_undefined || addend >= size)
      size = std::uint64_t{addend} + align;
    size = (size + align - 1) & ~(align - 1);
    if (size > 0xffffffffu) {
      obx_set_error(obx_error_bad_value);
      return FALSE;
    }
    // One hidden element before the entries marks the table as done.
    const std::uint64_t elements = (size >> log_file_align) + 1;
    auto *used = static_cast<obx_boolean *>(
        obx_zalloc2(abx, static_cast<obx_size_type>(elements), sizeof(obx_boolean)));
    if (used == nullptr)
      return FALSE;
    if (vtable->used != nullptr)
      std::memcpy(used, vtable->used - 1, ((vtable->size >> log_file_align) + 1) * sizeof(obx_boolean));
    vtable->used = used + 1;
    vtable->size = static_cast<obx_size_type>(size);
  }
  vtable->used[addend >> log_file_align] = TRUE;
  return TRUE;
}

namespace {

struct vtable_walk {
  obx_link_info *info;
  unsigned int log_file_align;
  bool failed;
};

bool has_parent(const elf_link_hash_entry *h) {
  return h->vtable != nullptr && h->vtable->parent != nullptr && h->vtable->parent != no_parent;
}

bool is_done(const elf_link_hash_entry *h) { return h->vtable->used != nullptr && h->vtable->used[-1]; }

// A table takes the used entries of its parent, whose own are complete.
void inherit_used(elf_link_hash_entry *h, unsigned int log_file_align) {
  elf_link_virtual_table_entry *child = h->vtable;
  const elf_link_virtual_table_entry *parent = child->parent->vtable;
  if (parent == nullptr)
    return;
  if (child->used == nullptr) {
    child->used = parent->used;
    child->size = parent->size;
    return;
  }
  child->used[-1] = TRUE;
  if (parent->used == nullptr)
    return;
  const obx_size_type parent_entries = parent->size >> log_file_align;
  const obx_size_type entries = std::min(parent_entries, child->size >> log_file_align);
  for (obx_size_type n = 0; n < entries; ++n)
    if (parent->used[n])
      child->used[n] = TRUE;
}

// Walks up the parent chain without recursion, stopping at a table with no
// parent, one already done, or one met again on this chain; then the
// tables inherit from the top down.
obx_boolean propagate_vtable(elf_link_hash_entry *h, void *data) {
  auto *walk = static_cast<vtable_walk *>(data);
  h = follow_warning(h);
  try {
    std::vector<elf_link_hash_entry *> chain;
    std::unordered_set<elf_link_hash_entry *> on_chain;
    for (elf_link_hash_entry *e = h; has_parent(e) && !is_done(e) && on_chain.insert(e).second;
         e = e->vtable->parent)
      chain.push_back(e);
    for (auto e = chain.rbegin(); e != chain.rend(); ++e)
      inherit_used(*e, walk->log_file_align);
  } catch (const std::bad_alloc &) {
    obx_set_error(obx_error_no_memory);
    walk->failed = true;
    return FALSE;
  }
  return TRUE;
}

bool entry_used(const elf_link_virtual_table_entry *vtable, obx_vma offset, unsigned int log_file_align) {
  return vtable->used != nullptr && offset < vtable->size && vtable->used[offset >> log_file_align];
}

// Clears the table's relocations of entries nobody uses, so that what they
// point to can go.
obx_boolean clear_unused_vtable_relocs(elf_link_hash_entry *h, void *data) {
  auto *walk = static_cast<vtable_walk *>(data);
  h = follow_warning(h);
  if (h->vtable == nullptr || h->vtable->parent == nullptr || !is_definition(h))
    return TRUE;
  asection *sec = h->root.u.def.section;
  if (sec->owner == nullptr || !is_elf_input(sec->owner) || sec->reloc_count == 0)
    return TRUE;
  Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, TRUE);
  if (relocs == nullptr) {
    walk->failed = true;
    return FALSE;
  }
  const obx_size_type count =
      sec->reloc_count * get_elf_backend_data(sec->owner)->s->int_rels_per_ext_rel;
  const obx_vma start = h->root.u.def.value;
  for (Elf_Internal_Rela *rel = relocs; rel < relocs + count; ++rel) {
    if (rel->r_offset < start || rel->r_offset - start >= h->size)
      continue;
    if (!entry_used(h->vtable, rel->r_offset - start, walk->log_file_align))
      *rel = Elf_Internal_Rela{};
  }
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- GOT offsets

namespace {

struct alloc_got_off_arg {
  obx_vma gotoff;
  obx_vma got_elt_size;
};

constexpr obx_vma no_got_entry = ~obx_vma{0};

obx_boolean alloc_got_offset(elf_link_hash_entry *h, void *data) {
  auto *arg = static_cast<alloc_got_off_arg *>(data);
  h = follow_warning(h);
  if (h->got.refcount > 0) {
    h->got.offset = arg->gotoff;
    arg->gotoff += arg->got_elt_size;
  } else {
    h->got.offset = no_got_entry;
  }
  return TRUE;
}

}  // namespace

obx_boolean obx_elf_gc_common_finalize_got_offsets(obx *output, obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  const elf_backend_data *bed = get_elf_backend_data(output);
  alloc_got_off_arg arg{bed->want_got_plt ? 0 : bed->got_header_size,
                        static_cast<obx_vma>(bed->s->arch_size / 8)};
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub))
      continue;
    elf_obj_tdata *tdata = elf_tdata(sub);
    int *counts = tdata->local_got.refcounts;
    if (counts == nullptr)
      continue;
    const obx_size_type locals = tdata->bad_symtab ? symbol_count(sub) : tdata->symtab_hdr.sh_info;
    // Counts become offsets in place.
    for (obx_size_type j = 0; j < locals; ++j) {
      if (counts[j] > 0) {
        tdata->local_got.offsets[j] = arg.gotoff;
        arg.gotoff += arg.got_elt_size;
      } else {
        tdata->local_got.offsets[j] = no_got_entry;
      }
    }
  }
  elf_link_hash_traverse(elf_hash_table(info), alloc_got_offset, &arg);
  return TRUE;
}

obx_boolean obx_elf_gc_common_final_link(obx *output, obx_link_info *info) {
  return obx_elf_gc_common_finalize_got_offsets(output, info) && obx_elf_final_link(output, info);
}

// ---------------------------------------------------------------- sweep

namespace {

bool always_kept(const asection *o) {
  return (o->flags & (OBX_SECT_DEBUGGING | OBX_SECT_LINKER_MADE)) != 0 ||
         (o->flags & (OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_RELOCS)) == 0;
}

// Lets the back end undo what its relocation scan counted for a removed
// section.  The scan counted every section with relocations but those
// already discarded to the absolute section, and the collection runs
// before the mapping, so a section with no output section yet was counted
// too and is undone the same way.
obx_boolean undo_counts(obx_link_info *info, const elf_backend_data *bed, obx *sub, asection *o) {
  if (bed->gc_sweep_hook == nullptr || (o->flags & OBX_SECT_HAS_RELOCS) == 0 || o->reloc_count == 0 ||
      obx_is_abs_section(o->output_section))
    return TRUE;
  Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(sub, o, nullptr, nullptr, info->keep_memory);
  if (relocs == nullptr)
    return FALSE;
  const obx_boolean ok = bed->gc_sweep_hook(sub, info, o, relocs);
  if (elf_section_data(o)->relocs != relocs)
    std::free(relocs);
  return ok;
}

obx_boolean sweep_sections(obx_link_info *info, const elf_backend_data *bed) {
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub))
      continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next) {
      if (always_kept(o))
        o->gc_mark = 1;
      if (o->gc_mark || (o->flags & OBX_SECT_EXCLUDE) != 0)
        continue;
      o->flags |= OBX_SECT_EXCLUDE;
      if (info->print_gc_sections && o->size != 0)
        // The error handler takes the %B and %A arguments first.
        (*_obx_error_handler)(_("Removing unused section '%s' in file '%B'"), sub, o->name);
      if (!undo_counts(info, bed, sub, o))
        return FALSE;
    }
  }
  return TRUE;
}

// A definition in a removed section of a regular object leaves the dynamic
// symbols.
obx_boolean sweep_symbol(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<obx_link_info *>(data);
  h = follow_warning(h);
  if (!is_definition(h))
    return TRUE;
  asection *sec = h->root.u.def.section;
  if (!sec->gc_mark && sec->owner != nullptr && (sec->owner->flags & OBX_FILE_DYNAMIC) == 0)
    get_elf_backend_data(info->output_obx)->elf_backend_hide_symbol(info, h, TRUE);
  return TRUE;
}

obx_boolean mark_roots(obx_link_info *info, const elf_backend_data *bed) {
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub))
      continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next)
      if ((o->flags & OBX_SECT_KEEP) != 0 && (o->flags & OBX_SECT_EXCLUDE) == 0 && !o->gc_mark &&
          !_obx_elf_gc_mark(info, o, bed->gc_mark_hook))
        return FALSE;
  }
  return bed->gc_mark_extra_sections == nullptr || bed->gc_mark_extra_sections(info, bed->gc_mark_hook);
}

// Parses each ordinary input's frame section, so that its entries are kept
// per function rather than through the section as a whole.
void parse_frames(obx_link_info *info) {
  _obx_elf_begin_eh_frame_parsing(info);
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_input(sub) || (sub->flags & OBX_FILE_DYNAMIC) != 0)
      continue;
    asection *sec = obx_get_section_by_name(sub, ".eh_frame");
    elf_reloc_cookie cookie{};
    if (sec == nullptr || !init_reloc_cookie_for_section(&cookie, info, sec))
      continue;
    _obx_elf_parse_eh_frame(sub, info, sec, &cookie);
    if (sec->sec_info_type == OBX_SEC_INFO_EH_FRAME && elf_section_data(sec)->sec_info != nullptr)
      elf_tdata(sub)->eh_frame_section = sec;
    fini_reloc_cookie_for_section(&cookie, sec);
  }
  _obx_elf_end_eh_frame_parsing(info);
}

}  // namespace

obx_boolean obx_elf_gc_sections(obx *output, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (!bed->can_gc_sections || !is_elf_hash_table(info->hash)) {
    (*_obx_error_handler)(_("Warning: gc-sections option ignored"));
    return TRUE;
  }
  if (bed->gc_keep != nullptr)
    bed->gc_keep(info);
  parse_frames(info);
  elf_link_hash_table *htab = elf_hash_table(info);
  vtable_walk walk{info, bed->s->log_file_align, false};
  elf_link_hash_traverse(htab, propagate_vtable, &walk);
  if (walk.failed)
    return FALSE;
  elf_link_hash_traverse(htab, clear_unused_vtable_relocs, &walk);
  if (walk.failed)
    return FALSE;
  if (htab->dynamic_sections_created && bed->gc_mark_dynamic_ref != nullptr)
    elf_link_hash_traverse(htab, bed->gc_mark_dynamic_ref, info);
  // The roots share one marking, and its reading of symbols and frames.
  mark_state marking;
  marking.info = info;
  active_marking = &marking;
  const obx_boolean marked = mark_roots(info, bed);
  active_marking = nullptr;
  marking.release();
  if (!marked || !sweep_sections(info, bed))
    return FALSE;
  elf_link_hash_traverse(htab, sweep_symbol, info);
  unsigned long section_sym_count = 0;
  _obx_elf_link_renumber_dynsyms(output, info, &section_sym_count);
  return TRUE;
}

}  // namespace obxlib
