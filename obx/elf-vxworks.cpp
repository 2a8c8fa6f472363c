// VxWorks link support, delegated to by the VxWorks ARM back end.
#include "elf-vxworks.h"

#include "elflink.h"

#include <cstring>

namespace obxlib {

namespace {

// Neither the allocate nor the load flag is set, so the section keeps its contents in the file
// without taking up memory at run time.
constexpr flagword unloaded_relocs_flags =
    OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY | OBX_SECT_READ_ONLY | OBX_SECT_LINKER_MADE;

// The symbol's binding replaced, its type kept.
void set_binding(Elf_Internal_Sym *sym, unsigned int binding) {
  sym->st_info = static_cast<unsigned char>(ELF_ST_INFO(binding, ELF_ST_TYPE(sym->st_info)));
}

// Whether a relocation's entry is a definition that only a shared library
// gives and that has a place in the output.
bool defined_only_by_shared_library(const elf_link_hash_entry *h) {
  // The type is tested before u.def is read, because that union member is meaningful only for
  // defined symbols.
  return h != nullptr && h->def_dynamic && !h->def_regular &&
         (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak) &&
         h->root.u.def.section->output_section != nullptr;
}

}  // namespace

obx_boolean elf_vxworks_gott_symbol_p(obx *abx, const char *name) {
  const char leading = abx->xvec->symbol_leading_char;
  // The name moves on only when the target has a leading character. With '_' as that character,
  // "___GOTT_BASE__" matches and "__GOTT_BASE__" does not, because only "_GOTT_BASE__" is left to
  // compare.
  if (leading != 0 && *name++ != leading)
    return FALSE;
  return std::strcmp(name, "__GOTT_BASE__") == 0 || std::strcmp(name, "__GOTT_INDEX__") == 0;
}

obx_boolean elf_vxworks_add_symbol_hook(obx *abx, obx_link_info *info, Elf_Internal_Sym *sym, const char **namep,
                                        flagword *flagsp, asection **, obx_vma *) {
  // The loader resolves these in shared libraries, which may be loaded
  // where they are not defined.
  if ((info->shared || (abx->flags & OBX_FILE_DYNAMIC) != 0) && elf_vxworks_gott_symbol_p(abx, *namep)) {
    // The ELF binding and the library flag are changed together so that the two views of the
    // symbol agree.
    set_binding(sym, STB_WEAK);
    *flagsp |= OBX_SYM_WEAK;
  }
  return TRUE;
}

int elf_vxworks_link_output_symbol_hook(obx_link_info *, const char *name, Elf_Internal_Sym *sym, asection *,
                                        elf_link_hash_entry *h) {
  // u.undef is read only once the type shows the entry is an undefined weak one. The descriptor
  // kept there supplies the leading character for the name test. This undoes, in the output, the
  // weakening done by elf_vxworks_add_symbol_hook.
  if (h != nullptr && h->root.type == obx_link_hash_undefweak &&
      elf_vxworks_gott_symbol_p(h->root.u.undef.aobx, name))
    set_binding(sym, STB_GLOBAL);
  return TRUE;
}

obx_boolean elf_vxworks_create_dynamic_sections(obx *dynobj, obx_link_info *info, asection **srelplt2) {
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  // In a shared link *srelplt2 is left untouched, so the caller must not expect a section there.
  if (!info->shared) {
    asection *s = obx_make_section_with_flags(
        dynobj, bed->default_use_rela_p ? ".rela.plt.unloaded" : ".rel.plt.unloaded", unloaded_relocs_flags);
    if (s == nullptr)
      return FALSE;
    s->alignment_power = bed->s->log_file_align;
    *srelplt2 = s;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  if (elf_link_hash_entry *h = htab->hgot; h != nullptr) {
    h->indx = -2;
    // Clears only the visibility bits and keeps the rest of the field: 0x82 becomes 0x80.
    // Visibility and forced_local are reset before the symbol is recorded as dynamic, so it is
    // recorded as an ordinary visible one.
    h->other = static_cast<std::uint8_t>((h->other & ~ELF_ST_VISIBILITY(~0u)) | STV_DEFAULT);
    h->forced_local = 0;
    if (!obx_elf_link_record_dynamic_symbol(info, h))
      return FALSE;
  }
  if (elf_link_hash_entry *h = htab->hplt; h != nullptr) {
    h->indx = -2;
    h->type = STT_FUNC;
  }
  return TRUE;
}

obx_boolean elf_vxworks_emit_relocs(obx *output_obx, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash) {
  const elf_size_info *sizes = get_elf_backend_data(output_obx)->s;
  const unsigned int per_reloc = sizes->int_rels_per_ext_rel;
  // rel_hash may be null and an entry size of 0 would divide by zero; in either case the
  // relocations pass through unchanged.
  if ((output_obx->flags & (OBX_FILE_DYNAMIC | OBX_FILE_EXECUTABLE)) != 0 && rel_hash != nullptr &&
      input_rel_hdr->sh_entsize != 0) {
    const obx_size_type count = input_rel_hdr->sh_size / input_rel_hdr->sh_entsize;
    for (obx_size_type i = 0; i < count; ++i) {
      elf_link_hash_entry *&h = rel_hash[i];
      if (!defined_only_by_shared_library(h))
        continue;
      // Against the copy's output section instead: the loader cannot
      // resolve a symbol that only a shared library defines.
      const asection *sec = h->root.u.def.section;
      // One external relocation may stand for several internal ones, so entry i of rel_hash covers
      // internal entries i * per_reloc up to the next multiple. All of them must be redirected
      // together.
      for (unsigned int j = 0; j < per_reloc; ++j) {
        Elf_Internal_Rela *rel = internal_relocs + i * per_reloc + j;
        // The type is kept and only the symbol half is replaced: type 2 against target index 5
        // gives 0x502. The addend then takes over what the symbol supplied, so a value of 0x10 in
        // a piece placed at 0x200 adds 0x210.
        rel->r_info = ELF32_R_INFO(static_cast<std::uint32_t>(sec->output_section->target_index),
                                   ELF32_R_TYPE(static_cast<std::uint32_t>(rel->r_info)));
        rel->r_addend += h->root.u.def.value + sec->output_offset;
      }
      // h refers to the caller's array, so this clears the entry there. The output routine called
      // below then finds no symbol for this relocation, and the section index set above is left as
      // it is.
      h = nullptr;
    }
  }
  return _obx_elf_link_output_relocs(output_obx, input_section, input_rel_hdr, internal_relocs, rel_hash);
}

void elf_vxworks_final_write_processing(obx *abx, obx_boolean) {
  asection *sec = obx_get_section_by_name(abx, ".rel.plt.unloaded");
  if (sec == nullptr)
    sec = obx_get_section_by_name(abx, ".rela.plt.unloaded");
  if (sec == nullptr)
    return;
  // Needs the section numbers that layout assigns, and must run before the headers are written.
  // Without a .plt, sh_info keeps its earlier value.
  obx_elf_section_data *d = elf_section_data(sec);
  d->this_hdr.sh_link = elf_tdata(abx)->symtab_section;
  if (asection *plt = obx_get_section_by_name(abx, ".plt"); plt != nullptr)
    d->this_hdr.sh_info = static_cast<unsigned int>(elf_section_data(plt)->this_idx);
}

obx_boolean elf_vxworks_add_dynamic_entries(obx *output_obx, obx_link_info *info) {
  // The values are 0 for now because addresses and sizes are not final;
  // elf_vxworks_finish_dynamic_entry fills them in later. The first entry that cannot be added
  // ends the call.
  if (obx_get_section_by_name(output_obx, ".tls_data") != nullptr &&
      (!_obx_elf_add_dynamic_entry(info, DT_VX_WRS_TLS_DATA_START, 0) ||
       !_obx_elf_add_dynamic_entry(info, DT_VX_WRS_TLS_DATA_SIZE, 0) ||
       !_obx_elf_add_dynamic_entry(info, DT_VX_WRS_TLS_DATA_ALIGN, 0)))
    return FALSE;
  if (obx_get_section_by_name(output_obx, ".tls_vars") != nullptr &&
      (!_obx_elf_add_dynamic_entry(info, DT_VX_WRS_TLS_VARS_START, 0) ||
       !_obx_elf_add_dynamic_entry(info, DT_VX_WRS_TLS_VARS_SIZE, 0)))
    return FALSE;
  return TRUE;
}

obx_boolean elf_vxworks_finish_dynamic_entry(obx *output_obx, Elf_Internal_Dyn *dyn) {
  const char *name;
  switch (dyn->d_tag) {
    case DT_VX_WRS_TLS_DATA_START:
    case DT_VX_WRS_TLS_DATA_SIZE:
    case DT_VX_WRS_TLS_DATA_ALIGN: name = ".tls_data"; break;
    case DT_VX_WRS_TLS_VARS_START:
    case DT_VX_WRS_TLS_VARS_SIZE: name = ".tls_vars"; break;
    // FALSE tells the caller that the tag is not one of these and still has to be handled
    // elsewhere.
    default: return FALSE;
  }
  // The entries are added only for sections the output has; one removed
  // since keeps the value the entry was made with.
  const asection *sec = obx_get_section_by_name(output_obx, name);
  if (sec == nullptr)
    return TRUE;
  switch (dyn->d_tag) {
    case DT_VX_WRS_TLS_DATA_START:
    case DT_VX_WRS_TLS_VARS_START: dyn->d_un.d_ptr = sec->vma; break;
    case DT_VX_WRS_TLS_DATA_SIZE:
    case DT_VX_WRS_TLS_VARS_SIZE: dyn->d_un.d_val = sec->size; break;
    default:
      // Only the alignment tag reaches this case, as other tags have already returned. The power
      // becomes a byte count, so 3 gives 8; a power as wide as the type gives 0, because such a
      // shift is undefined.
      dyn->d_un.d_val = sec->alignment_power < sizeof(obx_vma) * 8 ? obx_vma{1} << sec->alignment_power : 0;
      break;
  }
  return TRUE;
}

}  // namespace obxlib
