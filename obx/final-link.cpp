// The generic final link: the output's symbol table from the inputs and the
// link table, the contents of each output section from its link orders, and
// for a relocatable link the output's relocations.  Also the symbols of
// output sections that were excluded from the output.
#include "genlink.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace obxlib {

namespace {

// Whether an output section has been unlinked from the output's list.
bool removed_from_list(const obx *abx, const asection *s) {
  // An unlinked section keeps its own next and prev, so the test is whether its neighbour still
  // points back. With B taken out of A, B, C, C's prev is A and B counts as removed. A section
  // without a next must be the list's recorded last one.
  return s->next == nullptr ? abx->section_last != s : s->next->prev != s;
}

bool stripped(const obx_link_info *info, const char *name) {
  // Under strip_some the keep table lists the survivors, so a name missing from it is stripped.
  return info->strip == strip_all ||
         (info->strip == strip_some && obx_hash_lookup(info->keep_hash, name, FALSE, FALSE) == nullptr);
}

// Tests the flag instead of comparing with obx_com_section, so another section marked as common
// counts too.
bool in_common_section(const asymbol *sym) { return (sym->section->flags & OBX_SECT_COMMON) != 0; }

// The link entry of an input symbol that takes part in the link, or none.
generic_link_hash_entry *entry_of(obx *output_obx, obx_link_info *info, const asymbol *sym) {
  if (!generic_link_symbol_takes_part(sym))
    return nullptr;
  // A non-null udata.p is taken to be the link entry itself, which saves the lookup. Nothing else
  // may be stored there while the link runs.
  if (sym->udata.p != nullptr)
    return static_cast<generic_link_hash_entry *>(sym->udata.p);
  if ((sym->flags & OBX_SYM_CONSTRUCTOR) != 0)
    return nullptr;
  // Symbol wrapping applies to references, so the wrapped lookup is used for undefined symbols
  // while a definition is found under its own name. Neither lookup creates an entry, so the result
  // can be null.
  obx_link_hash_entry *h = obx_is_und_section(sym->section)
                               ? obx_wrapped_link_hash_lookup(output_obx, info, sym->name, FALSE, FALSE, TRUE)
                               : obx_link_hash_lookup(info->hash, sym->name, FALSE, FALSE, TRUE);
  return reinterpret_cast<generic_link_hash_entry *>(h);
}

void take_definition(asymbol *sym, const obx_link_hash_entry *h, flagword binding) {
  sym->flags |= binding;
  sym->flags &= ~OBX_SYM_CONSTRUCTOR;
  // The value stays relative to the defining section, which is why value and section must be
  // replaced together.
  sym->value = h->u.def.value;
  sym->section = h->u.def.section;
}

// Gives an input symbol what the link made of it.
void resolve_input_symbol(asymbol *sym, const obx_link_hash_entry *h) {
  switch (h->type) {
    case obx_link_hash_undefined:
      // The input symbol already says what is needed and stays as it is.
      break;
    case obx_link_hash_undefweak:
      sym->flags |= OBX_SYM_WEAK;
      break;
    case obx_link_hash_indirect: {
      // The alias takes the definition it stands for; an alias of what is
      // still undefined has none to take.
      const obx_link_hash_entry *target = h->u.i.link;
      // Aliases may be chained or pass through warning entries, so the walk goes on until it meets
      // another type.
      while (target->type == obx_link_hash_indirect || target->type == obx_link_hash_warning)
        target = target->u.i.link;
      if (target->type == obx_link_hash_defined || target->type == obx_link_hash_defweak)
        take_definition(sym, target, OBX_SYM_GLOBAL);
      break;
    }
    case obx_link_hash_defined:
      take_definition(sym, h, OBX_SYM_GLOBAL);
      break;
    case obx_link_hash_defweak:
      take_definition(sym, h, OBX_SYM_WEAK);
      break;
    case obx_link_hash_common:
      // A common symbol has no address yet, and its value field carries the size instead.
      sym->value = h->u.c.size;
      sym->flags |= OBX_SYM_GLOBAL;
      // A symbol already in a common section keeps that particular one. Otherwise it should have
      // been an undefined reference, which is moved to the standard common section.
      if (!in_common_section(sym)) {
        if (!obx_is_und_section(sym->section))
          obx_assert("linker", 2367);
        sym->section = obx_com_section;
      }
      break;
    // An entry of either type has no result to hand to an input symbol, so meeting one here ends
    // the process.
    case obx_link_hash_new:
    case obx_link_hash_warning:
      _obx_abort("linker", 2336, "_obx_generic_link_output_symbols");
  }
}

bool local_written(const obx_link_info *info, obx *input_obx, asymbol *sym) {
  if ((sym->flags & OBX_SYM_WARNING) != 0)
    return false;
  switch (info->discard) {
    case discard_none:
      return true;
    case discard_all:
      return false;
    case discard_sec_merge:
      // Outside mergeable sections, and throughout a relocatable link, this mode keeps the symbol.
      // In a final link a symbol in a mergeable section falls through and is dropped if it is a
      // local label.
      if (info->relocatable || (sym->section->flags & OBX_SECT_MERGE) == 0)
        return true;
      [[fallthrough]];
    case discard_l:
      return !obx_is_local_label(input_obx, sym);
  }
  return false;
}

// Whether an input symbol goes into the output's table.  A symbol none of
// the rules covers (an ELF binding that is neither local, global nor weak)
// is passed over.
bool is_written(const obx_link_info *info, const obx *output_obx, obx *input_obx, asymbol *sym) {
  // The first matching rule decides, so the order matters. A global or weak symbol is written in
  // this pass only if it belongs to this input and carries OBX_SYM_NOT_AT_END; the test on the_obx
  // matters because the caller may have swapped in another input's symbol. The remaining globals,
  // undefined and common ones included, are left to the walk over the link table.
  bool written;
  if (stripped(info, sym->name))
    written = false;
  else if ((sym->flags & (OBX_SYM_GLOBAL | OBX_SYM_WEAK)) != 0)
    written = sym->the_obx == input_obx && (sym->flags & OBX_SYM_NOT_AT_END) != 0;
  else if (obx_is_ind_section(sym->section))
    written = false;
  else if ((sym->flags & OBX_SYM_DEBUGGING) != 0)
    written = info->strip == strip_none;
  else if (obx_is_und_section(sym->section) || in_common_section(sym))
    written = false;
  else if ((sym->flags & OBX_SYM_LOCAL) != 0)
    written = local_written(info, input_obx, sym);
  else
    written = (sym->flags & OBX_SYM_CONSTRUCTOR) != 0 && info->strip != strip_all;
  // An absolute symbol does not depend on a section being kept, so the check below is skipped for
  // it.
  if (!written || obx_is_abs_section(sym->section))
    return written;
  // Symbols of sections left out of the output go with them.
  const asection *output_section = sym->section->output_section;
  return output_section != nullptr && !removed_from_list(output_obx, output_section);
}

// The file symbol of an input, in its first section that goes to the
// section chosen for file symbols.
bool add_object_symbol(obx *output_obx, obx *input_obx, obx_link_info *info, std::size_t *psymalloc) {
  // Returns at the first match, so an input gets at most one file symbol. An input with no section
  // there is no error and adds nothing.
  for (asection *sec = input_obx->sections; sec != nullptr; sec = sec->next) {
    if (sec->output_section != info->create_object_symbols_section)
      continue;
    asymbol *sym = obx_make_empty_symbol(input_obx);
    if (sym == nullptr)
      return false;
    sym->name = input_obx->filename;
    // Zero within the input section places the symbol where that section's contribution starts.
    sym->value = 0;
    sym->flags = OBX_SYM_LOCAL | OBX_SYM_FILE;
    sym->section = sec;
    return generic_add_output_symbol(output_obx, psymalloc, sym);
  }
  return true;
}

}  // namespace

// The array lives on the output's arena: the output's writer may put an
// array of its own in outsymbols (the ELF writer orders the symbols so), and
// a heap block would then be lost.
obx_boolean generic_add_output_symbol(obx *output_obx, std::size_t *psymalloc, asymbol *sym) {
  // Capacity goes 124, 248, 496 and so on. *psymalloc must describe the array now in outsymbols,
  // so both have to be reset together before a new link.
  if (output_obx->symcount >= *psymalloc) {
    std::size_t capacity = *psymalloc == 0 ? 124 : *psymalloc * 2;
    auto *grown = static_cast<asymbol **>(
        obx_alloc2(output_obx, static_cast<obx_size_type>(capacity), sizeof(asymbol *)));
    if (grown == nullptr)
      return FALSE;
    if (output_obx->symcount != 0)
      std::memcpy(grown, output_obx->outsymbols, output_obx->symcount * sizeof(asymbol *));
    output_obx->outsymbols = grown;
    *psymalloc = capacity;
  }
  // A null symbol is stored but not counted. It ends the array without changing symcount, and a
  // later addition would overwrite it.
  output_obx->outsymbols[output_obx->symcount] = sym;
  if (sym != nullptr)
    ++output_obx->symcount;
  return TRUE;
}

obx_boolean _obx_generic_link_output_symbols(obx *output_obx, obx *input_obx, obx_link_info *info,
                                             std::size_t *psymalloc) {
  // Fills outsymbols and symcount of the input, which the loop below walks.
  if (!generic_link_read_symbols(input_obx))
    return FALSE;
  // Comes before the loop, so the file symbol precedes the input's own symbols in the output.
  if (info->create_object_symbols_section != nullptr && !add_object_symbol(output_obx, input_obx, info, psymalloc))
    return FALSE;

  asymbol **end = input_obx->outsymbols + input_obx->symcount;
  // Walks the slots and not just the symbols, because a slot may be redirected to the shared
  // symbol. Relocations are later canonicalized against this same array and so refer to the shared
  // symbol too.
  for (asymbol **sym_ptr = input_obx->outsymbols; sym_ptr < end; ++sym_ptr) {
    asymbol *sym = *sym_ptr;
    generic_link_hash_entry *h = entry_of(output_obx, info, sym);
    if (h != nullptr) {
      // One symbol stands for all its copies when the formats agree.
      if (output_obx->xvec == input_obx->xvec && h->sym != nullptr)
        *sym_ptr = sym = h->sym;
      resolve_input_symbol(sym, &h->root);
    }
    if (!is_written(info, output_obx, input_obx, sym))
      continue;
    if (!generic_add_output_symbol(output_obx, psymalloc, sym))
      return FALSE;
    // Tells the later walk over the link table that this entry is done, which prevents a second
    // copy of the symbol.
    if (h != nullptr)
      h->written = TRUE;
  }
  return TRUE;
}

// Serves symbols made from nothing as well as input symbols. Unlike resolve_input_symbol it also
// resets section and value for undefined entries, and it accepts new, indirect and warning entries
// without aborting.
void set_symbol_from_hash(asymbol *sym, obx_link_hash_entry *h) {
  switch (h->type) {
    case obx_link_hash_new:
      // A new entry has no definition. A symbol that already has a section should be a constructor
      // and is left alone; one without a section becomes an absolute constructor at 0.
      if (sym->section != nullptr) {
        if ((sym->flags & OBX_SYM_CONSTRUCTOR) == 0)
          obx_assert("linker", 2485);
      } else {
        sym->flags |= OBX_SYM_CONSTRUCTOR;
        sym->section = obx_abs_section;
        sym->value = 0;
      }
      break;
    case obx_link_hash_undefined:
      sym->section = obx_und_section;
      sym->value = 0;
      break;
    case obx_link_hash_undefweak:
      sym->section = obx_und_section;
      sym->value = 0;
      sym->flags |= OBX_SYM_WEAK;
      break;
    case obx_link_hash_defweak:
      // Adds the weak flag, then shares the code that copies the definition.
      sym->flags |= OBX_SYM_WEAK;
      [[fallthrough]];
    case obx_link_hash_defined:
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case obx_link_hash_common:
      sym->value = h->u.c.size;
      // A common section chosen earlier is kept; a missing or undefined one is replaced by the
      // standard one.
      if (sym->section == nullptr || !in_common_section(sym)) {
        if (sym->section != nullptr && !obx_is_und_section(sym->section))
          obx_assert("linker", 2517);
        sym->section = obx_com_section;
      }
      break;
    case obx_link_hash_indirect:
    case obx_link_hash_warning:
      break;
  }
}

// Handles one entry of the link table after all inputs have been through
// _obx_generic_link_output_symbols, adding what that pass left out. FALSE stops the walk.
obx_boolean _obx_generic_link_write_global_symbol(generic_link_hash_entry *h, void *data) {
  auto *wginfo = static_cast<generic_write_global_symbol_info *>(data);
  // A warning entry wraps the real one. Both can be visited, and the written flag, kept on the
  // real entry, makes the second visit harmless.
  if (h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<generic_link_hash_entry *>(h->root.u.i.link);
  if (h->written)
    return TRUE;
  // Set before the strip test, so a stripped entry also counts as handled.
  h->written = TRUE;
  if (stripped(wginfo->info, h->root.root.string))
    return TRUE;

  asymbol *sym = h->sym;
  // No input symbol was recorded for this entry, so one is made on the output descriptor. Its name
  // points at the table's string, which must live as long as the symbol is used.
  if (sym == nullptr) {
    sym = obx_make_empty_symbol(wginfo->output_obx);
    if (sym == nullptr) {
      wginfo->failed = TRUE;
      return FALSE;
    }
    sym->name = h->root.root.string;
    sym->flags = 0;
  }
  set_symbol_from_hash(sym, &h->root);
  sym->flags |= OBX_SYM_GLOBAL;
  // The walk cannot report, so a failed growth stops it through the flag.
  if (!generic_add_output_symbol(wginfo->output_obx, wginfo->psymalloc, sym)) {
    wginfo->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

namespace {

// Adapts the generic callback type. The cast relies on the table having been created with
// generic_link_hash_entry entries.
obx_boolean write_global_symbol_step(obx_link_hash_entry *h, void *data) {
  return _obx_generic_link_write_global_symbol(reinterpret_cast<generic_link_hash_entry *>(h), data);
}

// Goes by the link orders, so an input section is marked when an order really brings its contents
// into the output.
void mark_linked_sections(obx *abx) {
  for (asection *o = abx->sections; o != nullptr; o = o->next)
    for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == obx_indirect_link_order)
        p->u.indirect.section->linker_mark = TRUE;
}

// The relocations an input section brings, canonicalized against its
// descriptor's symbols; -1 on failure.
long input_reloc_count(asection *input_section) {
  obx *input_obx = input_section->owner;
  // The bound is a size in bytes for the pointer array, not a number of relocations.
  long relsize = obx_get_reloc_upper_bound(input_obx, input_section);
  if (relsize < 0)
    return -1;
  // Sizes beyond 32 bits are reported as lack of memory without trying to allocate them.
  if (static_cast<unsigned long>(relsize) > 0xFFFFFFFFul) {
    obx_set_error(obx_error_no_memory);
    return -1;
  }
  auto *relocs = static_cast<arelent **>(obx_malloc(static_cast<obx_size_type>(relsize)));
  if (relocs == nullptr && relsize != 0)
    return -1;
  // The array is filled just to learn the count and is freed again at once. The input's outsymbols
  // must be in place by now, so the symbol pass has to run first.
  long count = relsize == 0 ? 0 : obx_canonicalize_reloc(input_obx, input_section, relocs, input_obx->outsymbols);
  std::free(relocs);
  // A difference from the section's recorded count is reported, but the canonicalized count is the
  // one returned and used for sizing.
  if (count >= 0 && static_cast<unsigned long>(count) != input_section->reloc_count)
    obx_assert("linker", 2148);
  return count;
}

// Sizes each output section's relocation array for a relocatable link.
bool allocate_output_relocs(obx *abx) {
  for (asection *o = abx->sections; o != nullptr; o = o->next) {
    // reloc_count has two uses: here it totals the slots needed. Two relocation orders plus an
    // input section with 3 relocations give 5.
    o->reloc_count = 0;
    for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == obx_section_reloc_link_order || p->type == obx_symbol_reloc_link_order) {
        ++o->reloc_count;
      } else if (p->type == obx_indirect_link_order) {
        long count = input_reloc_count(p->u.indirect.section);
        if (count < 0)
          return false;
        o->reloc_count += static_cast<unsigned int>(count);
      }
    }
    // A section without relocations gets no array. default_indirect_link_order checks for that
    // null pointer before it copies relocations.
    if (o->reloc_count > 0) {
      o->orelocation = static_cast<arelent **>(obx_alloc2(abx, o->reloc_count, sizeof(arelent *)));
      if (o->orelocation == nullptr)
        return false;
      o->flags |= OBX_SECT_HAS_RELOCS;
      // From here on the field is the index of the next free slot, and it grows again as
      // relocations are stored.
      o->reloc_count = 0;
    }
  }
  return true;
}

}  // namespace

obx_boolean _obx_generic_final_link(obx *abx, obx_link_info *info) {
  // The array, its count and the capacity start at zero together, so the first addition allocates
  // a fresh array.
  abx->outsymbols = nullptr;
  abx->symcount = 0;
  std::size_t outsymalloc = 0;

  mark_linked_sections(abx);
  // The inputs come first because they set the written flags that the walk below depends on.
  for (obx *sub = info->input_obxs; sub != nullptr; sub = sub->link_next)
    if (!_obx_generic_link_output_symbols(abx, sub, info, &outsymalloc))
      return FALSE;

  generic_write_global_symbol_info wginfo = {info, abx, &outsymalloc, FALSE};
  obx_link_hash_traverse(info->hash, write_global_symbol_step, &wginfo);
  // The traversal gives no result of its own, so the flag is checked afterwards. The failures that
  // set it are failed allocations.
  if (wginfo.failed) {
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  // Ends the array with a null pointer that symcount does not include.
  if (!generic_add_output_symbol(abx, &outsymalloc, nullptr))
    return FALSE;

  // Must follow symbol output, since counting uses the inputs' symbol arrays, and must precede the
  // link orders, which fill the relocation arrays.
  if (info->relocatable && !allocate_output_relocs(abx))
    return FALSE;

  for (asection *o = abx->sections; o != nullptr; o = o->next) {
    for (obx_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      obx_boolean ok;
      // Indirect orders are handled here and not left to _obx_default_link_order, which would pass
      // FALSE and resolve the input symbols again. The symbol pass above has already done that.
      switch (p->type) {
        case obx_section_reloc_link_order:
        case obx_symbol_reloc_link_order:
          ok = _obx_generic_reloc_link_order(abx, info, o, p);
          break;
        case obx_indirect_link_order:
          ok = default_indirect_link_order(abx, info, o, p, TRUE);
          break;
        default:
          ok = _obx_default_link_order(abx, info, o, p);
          break;
      }
      if (!ok)
        return FALSE;
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- link orders

namespace {

const char *reloc_order_target_name(const obx_link_order *link_order) {
  const obx_link_order_reloc *r = link_order->u.reloc.p;
  // The order's type says which union member is valid, and reading the other would misread a
  // pointer.
  return link_order->type == obx_section_reloc_link_order ? r->u.section->name : r->u.name;
}

// A partial-in-place relocation carries its addend in the contents.
bool put_addend_in_contents(obx *abx, obx_link_info *info, asection *sec, obx_link_order *link_order,
                            const reloc_howto_type *howto) {
  // The buffer covers just the relocated field and starts as zeros, so the value worked into it is
  // the addend alone.
  obx_size_type size = obx_get_reloc_size(howto);
  auto *buf = static_cast<obx_byte *>(obx_zmalloc(size));
  if (buf == nullptr && size != 0)
    return false;
  obx_vma addend = link_order->u.reloc.p->addend;
  obx_reloc_status_type status = _obx_relocate_contents(howto, abx, addend, buf);
  bool ok = true;
  switch (status) {
    case obx_reloc_ok:
      break;
    // The callback decides: on a false answer nothing is written and the order fails, otherwise
    // the field goes out as _obx_relocate_contents left it.
    case obx_reloc_overflow:
      ok = info->callbacks->reloc_overflow(info, nullptr, reloc_order_target_name(link_order), howto->name, addend,
                                           nullptr, nullptr, 0) != FALSE;
      break;
    default:
      std::free(buf);
      _obx_abort("linker", 2624, "_obx_generic_reloc_link_order");
  }
  // The order's offset counts target bytes while the file position counts octets. At 2 octets per
  // byte, offset 6 becomes position 12.
  if (ok)
    ok = obx_set_section_contents(abx, sec, buf,
                                  static_cast<file_ptr>(link_order->offset * obx_octets_per_byte(abx)), size);
  std::free(buf);
  return ok;
}

bool data_link_order(obx *abx, asection *sec, obx_link_order *link_order) {
  if ((sec->flags & OBX_SECT_HAS_CONTENTS) == 0)
    obx_assert("linker", 2697);
  obx_size_type size = link_order->size;
  if (size == 0)
    return true;
  const obx_byte *fill = link_order->u.data.contents;
  obx_size_type fill_size = link_order->u.data.size;
  obx_byte *filled = nullptr;
  // A pattern shorter than the order is repeated: size 10 with a 4-byte pattern copies 4, 4 and 2
  // bytes at 0, 4 and 8. In the other cases the contents are written directly and must hold at
  // least size bytes.
  if (fill_size != 0 && fill_size < size) {
    filled = static_cast<obx_byte *>(obx_malloc(size));
    if (filled == nullptr)
      return false;
    if (fill_size == 1) {
      std::memset(filled, fill[0], size);
    } else {
      for (obx_size_type at = 0; at < size; at += fill_size)
        std::memcpy(filled + at, fill, size - at < fill_size ? size - at : fill_size);
    }
    fill = filled;
  }
  bool ok = obx_set_section_contents(abx, sec, fill,
                                     static_cast<file_ptr>(link_order->offset * obx_octets_per_byte(abx)), size);
  // Null when the order's own bytes were written, so those are not freed here.
  std::free(filled);
  return ok;
}

// Gives the input's global symbols their link results, for a caller whose
// own symbol output has not done it.
bool resolve_input_symbols(obx *input_obx, obx_link_info *info) {
  if (!generic_link_read_symbols(input_obx))
    return false;
  asymbol **end = input_obx->outsymbols + input_obx->symcount;
  for (asymbol **sym_ptr = input_obx->outsymbols; sym_ptr < end; ++sym_ptr) {
    asymbol *sym = *sym_ptr;
    // Locals and other symbols outside the link keep their own values.
    if (!generic_link_symbol_takes_part(sym))
      continue;
    obx_link_hash_entry *h = sym->udata.p != nullptr
                                 ? static_cast<obx_link_hash_entry *>(sym->udata.p)
                                 : obx_link_hash_lookup(info->hash, sym->name, FALSE, FALSE, TRUE);
    if (h != nullptr)
      set_symbol_from_hash(sym, h);
  }
  return true;
}

}  // namespace

obx_boolean _obx_generic_reloc_link_order(obx *abx, obx_link_info *info, asection *sec,
                                          obx_link_order *link_order) {
  // The array comes from allocate_output_relocs, which runs for relocatable links and skips
  // sections without relocations. A call without it is a caller's mistake and ends the process.
  if (!info->relocatable || sec->orelocation == nullptr)
    _obx_abort("linker", 2571, "_obx_generic_reloc_link_order");
  // Allocated on the output descriptor, because the section's relocation array keeps the pointer
  // after this function returns.
  auto *r = static_cast<arelent *>(obx_alloc(abx, sizeof(arelent)));
  if (r == nullptr)
    return FALSE;
  r->address = link_order->offset;
  // The order names a relocation by generic code, and a target without a matching type cannot
  // express it.
  r->howto = obx_reloc_type_lookup(abx, link_order->u.reloc.p->reloc);
  if (r->howto == nullptr) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }

  if (link_order->type == obx_section_reloc_link_order) {
    r->sym_ptr_ptr = link_order->u.reloc.p->u.section->symbol_ptr_ptr;
  } else {
    const char *name = link_order->u.reloc.p->u.name;
    auto *h = reinterpret_cast<generic_link_hash_entry *>(
        obx_wrapped_link_hash_lookup(abx, info, name, FALSE, FALSE, TRUE));
    // The relocation needs a symbol that symbol output has already dealt with. Otherwise the order
    // fails whatever the callback answers; the answer decides only whether the error code is set
    // here.
    if (h == nullptr || !h->written) {
      if (info->callbacks->unattached_reloc(info, name, nullptr, nullptr, 0))
        obx_set_error(obx_error_bad_value);
      return FALSE;
    }
    r->sym_ptr_ptr = &h->sym;
  }

  // The addend goes either into the relocation or into the section contents, with the other left
  // at 0, so that it is not applied twice.
  if (!r->howto->partial_inplace) {
    r->addend = link_order->u.reloc.p->addend;
  } else {
    if (!put_addend_in_contents(abx, info, sec, link_order, r->howto))
      return FALSE;
    r->addend = 0;
  }
  // Fills the next slot. No bound is checked, so the number of relocations stored must match what
  // allocate_output_relocs counted.
  sec->orelocation[sec->reloc_count++] = r;
  return TRUE;
}

obx_boolean default_indirect_link_order(obx *output_obx, obx_link_info *info, asection *output_section,
                                        obx_link_order *link_order, obx_boolean generic_linker) {
  if ((output_section->flags & OBX_SECT_HAS_CONTENTS) == 0)
    obx_assert("linker", 2755);
  asection *input_section = link_order->u.indirect.section;
  obx *input_obx = input_section->owner;
  // An empty section has nothing to copy, and this return also skips the consistency checks below.
  if (input_section->size == 0)
    return TRUE;
  // These three checks report a mismatch and carry on. The write below uses the input section's
  // own offset and size, not those of the order.
  if (input_section->output_section != output_section)
    obx_assert("linker", 2762);
  if (input_section->output_offset != link_order->offset)
    obx_assert("linker", 2763);
  if (input_section->size != link_order->size)
    obx_assert("linker", 2764);

  // The input has relocations to pass on, but no array was prepared to receive them. Going on
  // would lose them, so the link is refused as a format mismatch.
  if (info->relocatable && input_section->reloc_count > 0 && output_section->orelocation == nullptr) {
    _obx_error_handler(_("Attempt to do relocatable link with %s input and %s output"), input_obx->xvec->name,
                       output_obx->xvec->name);
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  // The generic final link passes TRUE because its symbol pass has already given these symbols
  // their results. Other callers need it done here, before relocation reads the symbol values.
  if (!generic_linker && !resolve_input_symbols(input_obx, info))
    return FALSE;

  // Contents the file cannot hold are refused before their size is allocated.
  if (!_obx_section_contents_within_file(input_obx, input_section))
    return FALSE;
  // rawsize can exceed size when the section has shrunk, and the buffer must hold the larger form.
  // With rawsize 0x120 and size 0x100, 0x120 bytes are allocated and 0x100 written.
  obx_size_type sec_size = input_section->rawsize > input_section->size ? input_section->rawsize
                                                                        : input_section->size;
  auto *contents = static_cast<obx_byte *>(obx_malloc(sec_size));
  if (contents == nullptr && sec_size != 0)
    return FALSE;
  // May hand back a pointer other than contents, so the write uses the result while the buffer
  // allocated here is the one freed.
  obx_byte *relocated = obx_get_relocated_section_contents(output_obx, info, link_order, contents,
                                                           info->relocatable, input_obx->outsymbols);
  bool ok = relocated != nullptr &&
            obx_set_section_contents(
                output_obx, output_section, relocated,
                static_cast<file_ptr>(input_section->output_offset * obx_octets_per_byte(output_obx)),
                input_section->size);
  std::free(contents);
  return ok;
}

obx_boolean _obx_default_link_order(obx *abx, obx_link_info *info, asection *sec, obx_link_order *link_order) {
  switch (link_order->type) {
    case obx_indirect_link_order:
      return default_indirect_link_order(abx, info, sec, link_order, FALSE);
    case obx_data_link_order:
      return data_link_order(abx, sec, link_order);
    // Relocation orders need handling by the caller, as in _obx_generic_final_link; one that gets
    // here ends the process.
    default:
      _obx_abort("linker", 2672, "_obx_default_link_order");
  }
}

// ---------------------------------------------------------------- symbols of excluded sections

namespace {

bool is_kept(const obx *abx, const asection *s) {
  // Both tests are needed, because a section can be flagged for exclusion while still linked into
  // the list.
  return (s->flags & OBX_SECT_EXCLUDE) == 0 && !removed_from_list(abx, s);
}

// Of two kept neighbours differing in the bits, the following one when it
// agrees with the removed section in them, else the preceding one.
asection *by_bits(asection *preceding, asection *following, const asection *removed, flagword bits) {
  // XOR leaves the bits in which the two differ, so a match requires agreement in every bit of the
  // group, not just one.
  return ((following->flags ^ removed->flags) & bits) == 0 ? following : preceding;
}

asection *nearest_kept_section(obx *outbx, const asection *removed, obx_vma value) {
  // The removed section's own prev still leads back into the list. Neighbours that were removed or
  // excluded as well are stepped over.
  asection *preceding = removed->prev;
  while (preceding != nullptr && !is_kept(outbx, preceding))
    preceding = preceding->prev;
  // Starts from what now follows the predecessor, or from the list head if there was none, not
  // from the removed section's own next, which may be out of date.
  asection *following = removed->prev != nullptr ? removed->prev->next : outbx->sections;
  while (following != nullptr && !is_kept(outbx, following))
    following = following->next;

  // With no kept section on either side the symbol becomes absolute.
  if (preceding == nullptr)
    return following != nullptr ? following : obx_abs_section;
  if (following == nullptr)
    return preceding;
  flagword differ = preceding->flags ^ following->flags;
  // The groups are tried in order of weight, and the first one in which the neighbours differ
  // decides. If both are allocated, the preceding one is read-only, and the following and removed
  // ones are writable, the following one is chosen.
  for (flagword bits : {OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL, OBX_SECT_READ_ONLY, OBX_SECT_CODE})
    if ((differ & bits) != 0)
      return by_bits(preceding, following, removed, bits);
  // The neighbours agree in all the tested flags, so the address decides. With the following
  // section at 0x3000, 0x2ff0 goes to the preceding one and 0x3000 to the following one.
  return value < following->vma ? preceding : following;
}

obx_boolean fix_syms(obx_link_hash_entry *h, void *data) {
  auto *outbx = static_cast<obx *>(data);
  // The definition sits on the entry behind the warning.
  if (h->type == obx_link_hash_warning)
    h = h->u.i.link;
  if (h->type != obx_link_hash_defined && h->type != obx_link_hash_defweak)
    return TRUE;
  asection *section = h->u.def.section;
  asection *removed = section->output_section;
  // Symbols move only when their output section is both flagged and unlinked. In the other cases
  // the definition still has a valid place or had no output section to begin with.
  if (removed == nullptr || (removed->flags & OBX_SECT_EXCLUDE) == 0 || !removed_from_list(outbx, removed))
    return TRUE;
  // This is the symbol's final address: value 0x10 at output offset 0x20 in a section at 0x2000
  // gives 0x2030. Against a chosen section at 0x1000 it is stored as 0x1030, so the address stays
  // the same. If the chosen section lies higher, the unsigned difference wraps and adding its vma
  // wraps it back.
  obx_vma value = h->u.def.value + section->output_offset + removed->vma;
  asection *choice = nearest_kept_section(outbx, removed, value);
  h->u.def.value = value - choice->vma;
  // The definition now names an output section directly, where it named an input section before.
  h->u.def.section = choice;
  return TRUE;
}

}  // namespace

// Run this once output sections have their addresses and the excluded ones are unlinked, since the
// new values are computed from both.
void _obx_fix_excluded_sec_syms(obx *outbx, obx_link_info *info) { obx_link_hash_traverse(info->hash, fix_syms, outbx); }

}  // namespace obxlib
