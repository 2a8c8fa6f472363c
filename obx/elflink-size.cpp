// Sizing an ELF link's dynamic sections.  The first pass settles the stack
// flags, exports and versions every symbol, adjusts the dynamic ones and
// appends the dynamic entries whose values the final link fills; the second
// numbers the dynamic symbols, sizes their tables and the hash sections and
// gives every dynamic string its final offset.
#include "elflink-size.h"

#include "elf-eh-frame.h"
#include "elf-strtab.h"
#include "elflink-hash.h"

namespace obxlib {

namespace {

// The first three are bits of info->flags and the DF_1_ ones are bits of info->flags_1. The two
// words must not be mixed: 8 is DF_BIND_NOW in one and DF_1_NODELETE in the other.
constexpr obx_vma DF_SYMBOLIC = 2;
constexpr obx_vma DF_BIND_NOW = 8;
constexpr obx_vma DF_STATIC_TLS = 0x10;
constexpr obx_vma DF_1_NODELETE = 8;
constexpr obx_vma DF_1_INITFIRST = 0x20;
constexpr obx_vma DF_1_NOOPEN = 0x40;

// The stack flags from the options, else from the inputs' stack notes.
void set_stack_flags(obx *output, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  // Tested before noexecstack, so an executable stack wins if both options are set.
  if (info->execstack) {
    elf_tdata(output)->stack_flags = PF_R | PF_W | PF_X;
    return;
  }
  if (info->noexecstack) {
    elf_tdata(output)->stack_flags = PF_R | PF_W;
    return;
  }
  // Without an option the inputs decide. One request for an executable stack is enough, as exec is
  // never cleared, while note just keeps the last section seen.
  asection *note = nullptr;
  unsigned int exec = 0;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
    if ((input->flags & (OBX_FILE_DYNAMIC | OBX_FILE_LINKER_MADE)) != 0)
      continue;
    asection *s = obx_get_section_by_name(input, ".note.ZYX-stack");
    if (s != nullptr) {
      if ((s->flags & OBX_SECT_CODE) != 0)
        exec = PF_X;
      note = s;
    } else if (bed->default_execstack) {
      exec = PF_X;
    }
  }
  // With no note in any input the output's stack_flags stay as they were, even if the back end's
  // default has set exec.
  if (note == nullptr)
    return;
  elf_tdata(output)->stack_flags = PF_R | PF_W | exec;
  // A relocatable output passes the request on through its own note section, using the same code
  // flag this function looks for on inputs.
  if (exec != 0 && info->relocatable && note->output_section != nullptr &&
      !obx_is_abs_section(note->output_section))
    note->output_section->flags |= OBX_SECT_CODE;
}

bool add_entry(obx_link_info *info, obx_vma tag, obx_vma value) {
  return _obx_elf_add_dynamic_entry(info, tag, value) != FALSE;
}

// A dynamic string copied into the table, or elf_strtab_failed.
obx_size_type add_string(obx_link_info *info, const char *text) {
  return _obx_elf_strtab_add(elf_hash_table(info)->dynstr, text, TRUE);
}

// The entry's value is the string's index in the table, not yet its offset;
// _obx_elf_finalize_dynstr rewrites it once the table is complete. A caller that needs the index
// again passes indx.
bool add_string_entry(obx_link_info *info, obx_vma tag, const char *text, obx_size_type *indx = nullptr) {
  const obx_size_type i = add_string(info, text);
  if (i == elf_strtab_failed)
    return false;
  if (indx != nullptr)
    *indx = i;
  return add_entry(info, tag, i);
}

// Decides whether DT_INIT or DT_FINI is wanted: the symbol must exist and be referenced or defined
// by a regular object. The lookup creates no entry to satisfy the test.
bool names_entry(obx_link_info *info, const char *name) {
  if (name == nullptr)
    return false;
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
  return h != nullptr && (h->ref_regular || h->def_regular);
}

bool has_input(obx *output, const char *name) {
  asection *o = obx_get_section_by_name(output, name);
  return o != nullptr && o->linker_has_input;
}

// The flavour is checked first because elf_section_type has a meaning only for sections of an ELF
// input.
bool has_preinit_array(obx *input) {
  if (input->xvec->flavour != obx_target_elf_flavour)
    return false;
  for (asection *s = input->sections; s != nullptr; s = s->next)
    if (elf_section_type(s) == SHT_PREINIT_ARRAY)
      return true;
  return false;
}

// Steps 6.6 to 6.8: exporting, versions and dynamic adjustment.
bool run_symbol_passes(obx *output, obx_link_info *info, obx_elf_version_tree **verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // A shared object exports its symbols here only when export_dynamic is set; an executable also
  // does so when it is linked dynamically.
  if (info->export_dynamic || (info->executable && info->dynamic)) {
    elf_info_failed eif{FALSE, info, *verdefs};
    elf_link_hash_traverse(htab, _obx_elf_export_symbol, &eif);
    if (eif.failed)
      return false;
  }
  _obx_elf_mark_defined_versions(info, *verdefs);
  elf_assign_sym_version_info asvinfo{output, info, *verdefs, FALSE};
  elf_link_hash_traverse(htab, _obx_elf_link_assign_sym_version, &asvinfo);
  if (asvinfo.failed)
    return false;
  *verdefs = asvinfo.verdefs;
  // Uses the tree the version pass handed back, which may differ from the one passed in; the
  // adjustment below and the caller get the same one.
  if (!_obx_elf_check_undefined_versions(info, *verdefs))
    return false;
  elf_info_failed eif{FALSE, info, *verdefs};
  elf_link_hash_traverse(htab, _obx_elf_adjust_dynamic_symbol, &eif);
  return !eif.failed;
}

// Steps 6.9 to 6.12: the entries of the initialisation code and tables.
bool add_table_entries(obx *output, obx_link_info *info) {
  if (names_entry(info, info->init_function) && !add_entry(info, DT_INIT, 0))
    return false;
  if (names_entry(info, info->fini_function) && !add_entry(info, DT_FINI, 0))
    return false;
  // Only an executable may carry this table. Otherwise each offending input is reported before the
  // link fails, and if none is found the link goes on without the entries.
  if (has_input(output, ".preinit_array")) {
    if (!info->executable) {
      bool reported = false;
      for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
        if (has_preinit_array(input)) {
          _obx_error_handler(_("%B: .preinit_array section is not allowed in DSO"), input);
          reported = true;
        }
      if (reported) {
        obx_set_error(obx_error_nonrepresentable_section);
        return false;
      }
    } else if (!add_entry(info, DT_PREINIT_ARRAY, 0) || !add_entry(info, DT_PREINIT_ARRAYSZ, 0)) {
      return false;
    }
  }
  if (has_input(output, ".init_array") &&
      (!add_entry(info, DT_INIT_ARRAY, 0) || !add_entry(info, DT_INIT_ARRAYSZ, 0)))
    return false;
  if (has_input(output, ".fini_array") &&
      (!add_entry(info, DT_FINI_ARRAY, 0) || !add_entry(info, DT_FINI_ARRAYSZ, 0)))
    return false;
  // When .dynstr is absent or dropped from the output, the hash, string and symbol table entries
  // are left out and this still counts as success.
  asection *dynstr = obx_get_section_by_name(elf_hash_table(info)->dynobj, ".dynstr");
  if (dynstr == nullptr || obx_is_abs_section(dynstr->output_section))
    return true;
  const obx_size_type strsize = _obx_elf_strtab_size(elf_hash_table(info)->dynstr);
  // The chain stops at the first entry that cannot be added, and its order is the order of the
  // entries in .dynamic.
  return (!info->emit_hash || add_entry(info, DT_HASH, 0)) &&
         (!info->emit_zyx_hash || add_entry(info, DT_ZYX_HASH, 0)) && add_entry(info, DT_STRTAB, 0) &&
         add_entry(info, DT_SYMTAB, 0) && add_entry(info, DT_STRSZ, strsize) &&
         add_entry(info, DT_SYMENT, get_elf_backend_data(output)->s->sizeof_sym);
}

// Step 6: what only a link with dynamic sections has.
bool size_dynamic_entries(obx *output, const char *soname, const char *rpath, const char *filter_shlib,
                          const char *const *auxiliary_filters, obx_link_info *info, asection **sinterpptr,
                          obx_elf_version_tree **verdefs, obx_size_type *soname_indx) {
  elf_link_hash_table *htab = elf_hash_table(info);
  *sinterpptr = obx_get_section_by_name(htab->dynobj, ".interp");
  // An executable must already have its .interp section by now; for a shared object a null result
  // is normal.
  if (*sinterpptr == nullptr && info->executable) {
    obx_assert(__FILE__, __LINE__);
    return false;
  }
  // The index is kept because the version definitions need it later; without a soname it stays
  // elf_strtab_failed.
  if (soname != nullptr && !add_string_entry(info, DT_SONAME, soname, soname_indx))
    return false;
  if (info->symbolic) {
    if (!add_entry(info, DT_SYMBOLIC, 0))
      return false;
    // Recorded as a flag as well, so that a DT_FLAGS entry written later carries it too.
    info->flags |= DF_SYMBOLIC;
  }
  if (rpath != nullptr) {
    obx_size_type indx = 0;
    if (!add_string_entry(info, DT_RPATH, rpath, &indx))
      return false;
    if (info->new_dtags) {
      // DT_RPATH and DT_RUNPATH share one string, so the second entry takes its own reference to
      // it.
      _obx_elf_strtab_addref(htab->dynstr, indx);
      if (!add_entry(info, DT_RUNPATH, indx))
        return false;
    }
  }
  if (filter_shlib != nullptr && !add_string_entry(info, DT_FILTER, filter_shlib))
    return false;
  if (auxiliary_filters != nullptr)
    for (const char *const *p = auxiliary_filters; *p != nullptr; ++p)
      if (!add_string_entry(info, DT_AUXILIARY, *p))
        return false;
  return run_symbol_passes(output, info, verdefs) && add_table_entries(output, info);
}

// Step 8: the version sections and the flag words.
bool size_version_and_flag_entries(obx *output, obx_link_info *info, obx_elf_version_tree *verdefs,
                                   const char *soname, obx_size_type soname_indx) {
  if (!_obx_elf_size_version_definitions(output, info, verdefs, soname, soname_indx))
    return false;
  // One form or the other is written, never both. Flags of 8 without new_dtags give DT_BIND_NOW;
  // flags of 0x18 give a DT_FLAGS of 0x18, since the static TLS bit forces that form.
  if ((info->new_dtags && info->flags != 0) || (info->flags & DF_STATIC_TLS) != 0) {
    if (!add_entry(info, DT_FLAGS, info->flags))
      return false;
  } else if ((info->flags & DF_BIND_NOW) != 0 && !add_entry(info, DT_BIND_NOW, 0)) {
    return false;
  }
  if (info->flags_1 != 0) {
    // These three bits concern shared objects, so an executable drops them. The test for nonzero
    // came earlier, so one whose only bit was 0x20 still gets a DT_FLAGS_1 of 0.
    if (info->executable)
      info->flags_1 &= ~(DF_1_NODELETE | DF_1_INITFIRST | DF_1_NOOPEN);
    if (!add_entry(info, DT_FLAGS_1, info->flags_1))
      return false;
  }
  if (!_obx_elf_size_version_references(output, info))
    return false;
  // With neither version definitions nor references the symbol version table has nothing to say.
  // The exclude mark also makes obx_elf_size_dynsym_hash_dynstr skip its contents and DT_VERSYM.
  if (elf_tdata(output)->cverdefs == 0 && elf_tdata(output)->cverrefs == 0)
    if (asection *versym = obx_get_section_by_name(elf_hash_table(info)->dynobj, ".zyx.version"))
      versym->flags |= OBX_SECT_EXCLUDE;
  return true;
}

}  // namespace

obx_boolean obx_elf_size_dynamic_sections(obx *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *const *auxiliary_filters,
                                          obx_link_info *info, asection **sinterpptr,
                                          obx_elf_version_tree *verdefs) {
  *sinterpptr = nullptr;
  // A link whose hash table is not ELF has nothing to size, which counts as success.
  if (!is_elf_hash_table(info->hash))
    return TRUE;
  set_stack_flags(output, info);
  elf_link_hash_table *htab = elf_hash_table(info);
  // Entries made from now on start without GOT or PLT entries.
  htab->init_got_refcount = htab->init_got_offset;
  htab->init_plt_refcount = htab->init_plt_offset;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_always_size_sections != nullptr && !bed->elf_backend_always_size_sections(output, info))
    return FALSE;
  if (!_obx_elf_maybe_strip_eh_frame_hdr(info))
    return FALSE;
  if (htab->dynobj == nullptr)
    return TRUE;
  // A dynamic object can exist without dynamic sections; the back end's hook below still runs
  // then, but no entries are made.
  const bool dynamic = htab->dynamic_sections_created;
  obx_size_type soname_indx = elf_strtab_failed;
  if (dynamic && !size_dynamic_entries(output, soname, rpath, filter_shlib, auxiliary_filters, info, sinterpptr,
                                       &verdefs, &soname_indx))
    return FALSE;
  // Runs after the symbols are adjusted and before the flag words are written, so any bit the hook
  // sets in info->flags is still taken into account.
  if (bed->elf_backend_size_dynamic_sections != nullptr && !bed->elf_backend_size_dynamic_sections(output, info))
    return FALSE;
  if (dynamic && !size_version_and_flag_entries(output, info, verdefs, soname, soname_indx))
    return FALSE;
  return TRUE;
}

// Must follow obx_elf_size_dynamic_sections, whose entries and strings it completes. The count
// from the renumbering sizes the version, symbol and hash tables alike, so they stay parallel.
obx_boolean obx_elf_size_dynsym_hash_dynstr(obx *output, obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_init_index_section != nullptr)
    bed->elf_backend_init_index_section(output, info);
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynamic_sections_created)
    return TRUE;
  obx *dynobj = htab->dynobj;
  unsigned long section_sym_count = 0;
  const obx_size_type dynsymcount = _obx_elf_link_renumber_dynsyms(output, info, &section_sym_count);

  asection *versym = obx_get_section_by_name(dynobj, ".zyx.version");
  if (versym != nullptr && dynsymcount == 0)
    versym->flags |= OBX_SECT_EXCLUDE;
  if (versym != nullptr && (versym->flags & OBX_SECT_EXCLUDE) == 0) {
    // Each dynamic symbol has a two-byte version index, so 10 symbols take 20 bytes.
    versym->size = 2 * dynsymcount;
    versym->contents = static_cast<obx_byte *>(obx_zalloc(output, versym->size));
    if (versym->contents == nullptr || !add_entry(info, DT_VERSYM, 0))
      return FALSE;
  }
  asection *dynsym = obx_get_section_by_name(dynobj, ".dynsym");
  if (dynsym == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  dynsym->size = dynsymcount * bed->s->sizeof_sym;
  if (dynsymcount != 0) {
    // The null symbol and the section symbols stay zero until written.
    dynsym->contents = static_cast<obx_byte *>(obx_zalloc(output, dynsym->size));
    if (dynsym->contents == nullptr)
      return FALSE;
  }
  htab->bucketcount = 0;
  if (info->emit_hash && !_obx_elf_size_sysv_hash(output, info, dynsymcount))
    return FALSE;
  // Hashed symbols have their final dynamic indices only after this call; the SysV sizing before
  // it depends on the number of symbols.
  if (info->emit_zyx_hash && !_obx_elf_size_zyx_hash(output, info, dynsymcount))
    return FALSE;
  // Every string has to be in the table by now, because this fixes their offsets. The DT_NULL
  // entries that follow add none.
  if (!_obx_elf_finalize_dynstr(output, info))
    return FALSE;
  // The inclusive bound gives at least one DT_NULL, which ends the table for the loader; 5 spare
  // tags make 6. They must stay last, since readers stop at the first.
  for (unsigned int i = 0; i <= info->spare_dynamic_tags; ++i)
    if (!add_entry(info, DT_NULL, 0))
      return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------- just-symbols and merging

void _obx_elf_link_just_syms(asection *section, obx_link_info *info) {
  // The mark is set only in an ELF link, while the generic step below runs either way.
  if (is_elf_hash_table(info->hash))
    section->sec_info_type = OBX_SEC_INFO_JUST_SYMS;
  _obx_generic_link_just_syms(section, info);
}

namespace {

// Passed to _obx_merge_sections as its removal callback: it withdraws the mark
// _obx_elf_merge_sections set, so later steps no longer take the section for a merged one.
void merge_sections_remove_hook(obx *, asection *section) {
  if (section->sec_info_type != OBX_SEC_INFO_MERGE)
    obx_assert(__FILE__, __LINE__);
  section->sec_info_type = OBX_SEC_INFO_NONE;
}

}  // namespace

obx_boolean _obx_elf_merge_sections(obx *output, obx_link_info *info) {
  // Unlike the sizing functions, this reports failure for a hash table that is not ELF.
  if (!is_elf_hash_table(info->hash))
    return FALSE;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
    // Only ELF inputs carry the section data the merger keeps its record in.
    if ((input->flags & OBX_FILE_DYNAMIC) != 0 || input->xvec->flavour != obx_target_elf_flavour)
      continue;
    for (asection *s = input->sections; s != nullptr; s = s->next) {
      // Sections without the merge flag, and those dropped from the output, are passed over.
      if ((s->flags & OBX_SECT_MERGE) == 0 || obx_is_abs_section(s->output_section))
        continue;
      obx_elf_section_data *data = elf_section_data(s);
      if (!_obx_add_merge_section(input, &htab->merge_info, s, &data->sec_info))
        return FALSE;
      // The section is marked only if the merger left a record for it; one without a record stays
      // ordinary.
      if (data->sec_info != nullptr)
        s->sec_info_type = OBX_SEC_INFO_MERGE;
    }
  }
  // Merging waits until all inputs have registered, because they share merge_info and equal
  // contents can come from different inputs. A null merge_info means there is nothing to merge.
  if (htab->merge_info != nullptr)
    _obx_merge_sections(output, info, htab->merge_info, merge_sections_remove_hook);
  return TRUE;
}

}  // namespace obxlib
