// The test ARM back end's vectors and its relocate-section hook.
#include "arm_test_backend.h"

#include "elf32-arm-howto.h"
#include "elflink.h"

namespace armtest {

using namespace obxlib;

namespace {

// Kinds outside this list make test_relocate_section refuse before it looks up a howto. R_ARM_NONE
// is listed so that it passes this test and is then skipped.
bool applied_kind(unsigned int type) {
  switch (type) {
  case R_ARM_NONE:
  case R_ARM_ABS32:
  case R_ARM_REL32:
  case R_ARM_PREL31:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
    return true;
  default:
    return false;
  }
}

obx_boolean refuse() {
  obx_set_error(obx_error_invalid_operation);
  return FALSE;
}

// The target's address, or false for a symbol this back end cannot reach.
struct target {
  // Output address of the symbol; it stays 0 when the symbol has no definition.
  obx_vma value;
  const char *name;
  // Null for a local symbol, which has no hash entry.
  obx_link_hash_entry *h;
  bool section_symbol;
  bool undefined;
};

// Symbol indices below sh_info are local; the rest index sym_hashes after sh_info is taken off.
// With sh_info 5, symbol 7 is sym_hashes[2]. The target is reset first, so the branches set only
// what differs from zero.
bool find_target(obx *input, asection *section, const Elf_Internal_Rela *rel, Elf_Internal_Sym *local_syms,
                 asection **local_sections, target *t) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  const unsigned long r_symndx = ELF32_R_SYM(rel->r_info);
  *t = target{};
  if (r_symndx < symtab_hdr->sh_info) {
    Elf_Internal_Sym *sym = &local_syms[r_symndx];
    asection *sec = local_sections[r_symndx];
    if (ELF_ST_TYPE(sym->st_info) == STT_ARM_TFUNC || sec == nullptr || sec->output_section == nullptr)
      return false;
    t->section_symbol = ELF_ST_TYPE(sym->st_info) == STT_SECTION;
    // An evaluated complex symbol is absolute, whatever section it named.
    t->value = sym->st_shndx == SHN_ABS ? sym->st_value : sec->output_section->vma + sec->output_offset + sym->st_value;
    // Diagnostics name a local symbol by its section.
    t->name = sec->name;
    return true;
  }
  elf_link_hash_entry *h = elf_tdata(input)->sym_hashes[r_symndx - symtab_hdr->sh_info];
  // Indirect and warning entries only point at another entry, so the chain is followed before the
  // type and definition are read.
  while (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->type == STT_ARM_TFUNC)
    return false;
  t->h = &h->root;
  t->name = h->root.root.string;
  // A symbol at 0x10 in a section placed 0x20 into an output section at 0x8000 gets 0x8030.
  if (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak) {
    asection *sec = h->root.u.def.section;
    if (sec->output_section == nullptr)
      return false;
    t->value = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
  } else {
    // A weak undefined symbol resolves to 0 without a report.
    t->undefined = h->root.type != obx_link_hash_undefweak;
  }
  (void)section;
  return true;
}

obx_boolean test_relocate_section(obx *, obx_link_info *info, obx *input, asection *section, obx_byte *contents,
                                  Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                  asection **local_sections) {
  if (relocs == nullptr)
    return TRUE;
  for (Elf_Internal_Rela *rel = relocs; rel < relocs + section->reloc_count; ++rel) {
    const unsigned int type = ELF32_R_TYPE(rel->r_info);
    if (!applied_kind(type))
      return refuse();
    // These relocations leave the contents as they are and need no target.
    if (type == R_ARM_NONE || ELF32_R_SYM(rel->r_info) == 0)
      continue;
    const reloc_howto_type *howto = elf32_arm_howto_from_type(type);
    target t;
    if (!find_target(input, section, rel, local_syms, local_sections, &t))
      return refuse();
    if (info->relocatable) {
      // The kept relocation names the output's section symbol: the field's
      // addend moves by the input section's place in its output.
      if (t.section_symbol) {
        // The index is below sh_info here, because find_target sets section_symbol only for local
        // symbols, so it can index local_sections.
        const unsigned long r_symndx = ELF32_R_SYM(rel->r_info);
        // An ABS32 word holding 4, against a section placed at 0x20 in its output, becomes 0x24.
        const obx_reloc_status_type status =
            _obx_relocate_contents(howto, input, local_sections[r_symndx]->output_offset, contents + rel->r_offset);
        if (status != obx_reloc_ok)
          return refuse();
      }
      continue;
    }
    // When the callback answers true, the relocation is still applied, with the value 0.
    if (t.undefined &&
        !info->callbacks->undefined_symbol(info, t.name, input, section, rel->r_offset, TRUE))
      return FALSE;
    // The addend passed is 0 because ARM's REL relocations keep theirs in the field itself.
    const obx_reloc_status_type status =
        _obx_final_link_relocate(howto, input, section, contents, rel->r_offset, t.value, 0);
    // An overflow goes to the callback, which decides whether the link goes on; other failures end
    // it with a bad value.
    if (status == obx_reloc_overflow) {
      if (!info->callbacks->reloc_overflow(info, t.h, t.name, howto->name, 0, input, section, rel->r_offset))
        return FALSE;
    } else if (status != obx_reloc_ok) {
      obx_set_error(obx_error_bad_value);
      return FALSE;
    }
  }
  return TRUE;
}

// The classes the dynamic relocation sort orders by.
elf_reloc_type_class test_reloc_type_class(const Elf_Internal_Rela *rela) {
  switch (ELF32_R_TYPE(rela->r_info)) {
  case R_ARM_RELATIVE:
    return reloc_class_relative;
  case R_ARM_JUMP_SLOT:
    return reloc_class_plt;
  case R_ARM_COPY:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

// The two targets hold pointers to bed and to each other, so the object must stay where it was
// built: a copy would still point into the old one.
struct test_vectors {
  elf_backend_data bed;
  obx_target little;
  obx_target big;
  test_vectors() : bed(elf32_arm_bed), little(obx_elf32_littlearm_vec), big(obx_elf32_bigarm_vec) {
    bed.elf_backend_relocate_section = test_relocate_section;
    bed.elf_backend_reloc_type_class = test_reloc_type_class;
    little.backend_data = &bed;
    // The copied pointers would still name the original vectors, so each copy is made to name its
    // twin.
    little.alternative_target = &big;
    big.backend_data = &bed;
    big.alternative_target = &little;
  }
};

const test_vectors &vectors() {
  static const test_vectors v;
  return v;
}

}  // namespace

const obx_target &arm_test_vector(bool big_endian) { return big_endian ? vectors().big : vectors().little; }

// Tries the file as an object first, then as an archive. A file that is neither, or not ELF, is
// closed and null is answered.
obx *open_with_test_vector(const std::string &path) {
  // Opening needs the name of a listed vector, as the test vectors are not installed; xvec is
  // replaced before the format is checked.
  obx *abx = obx_openr(path.c_str(), "elf32-littlearm");
  if (abx == nullptr)
    return nullptr;
  abx->xvec = &arm_test_vector(false);
  if (!obx_check_format(abx, obx_object))
    (void)obx_check_format(abx, obx_archive);
  // Recognition may settle on a listed vector (the other byte order's):
  // the file takes the test vector of its order instead.
  if (abx->format == obx_unknown || abx->xvec->flavour != obx_target_elf_flavour) {
    obx_close(abx);
    return nullptr;
  }
  abx->xvec = &arm_test_vector(obx_big_endian(abx));
  return abx;
}

}  // namespace armtest
