// Reading runs of ELF symbols, naming them, and mapping section indices to
// library sections.
#include "elf-syms.h"

#include "elf-sections.h"

#include <cstdlib>

namespace obxlib {

namespace {

// Reads count records of size bytes from offset + first × size into buffer,
// or into a new heap block (*allocated) when buffer is null.
void *read_records(obx *abfd, file_ptr offset, std::size_t first, std::size_t count, std::size_t size, void *buffer,
                   void **allocated) {
  *allocated = nullptr;
  std::uint64_t bytes = std::uint64_t{count} * size;
  if (bytes > 0xffffffffu || first > 0xffffffffu) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  if (buffer == nullptr) {
    buffer = *allocated = obx_malloc(static_cast<obx_size_type>(bytes));
    if (buffer == nullptr)
      return nullptr;
  }
  if (!obx_elf_read_at(abfd, offset + static_cast<file_ptr>(first * size), static_cast<obx_size_type>(bytes), buffer)) {
    std::free(*allocated);
    *allocated = nullptr;
    return nullptr;
  }
  return buffer;
}

}  // namespace

Elf_Internal_Sym *obx_elf_get_elf_syms(obx *abfd, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf) {
  if (obx_get_flavour(abfd) != obx_target_elf_flavour)
    _obx_abort("elf", 365, "obx_elf_get_elf_syms");
  if (symcount == 0)
    return intsym_buf;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  const elf_size_info *sizes = bed->s;
  void *ext_allocated = nullptr;
  void *shndx_allocated = nullptr;
  void *int_allocated = nullptr;
  Elf_Internal_Sym *result = nullptr;
  auto *esym = static_cast<const obx_byte *>(read_records(abfd, symtab_hdr->sh_offset, symoffset, symcount,
                                                          sizes->sizeof_sym, extsym_buf, &ext_allocated));
  const Elf_Internal_Shdr *shndx_hdr = &elf_tdata(abfd)->symtab_shndx_hdr;
  const obx_byte *shndx = nullptr;
  bool ok = esym != nullptr;
  if (ok && symtab_hdr == &elf_tdata(abfd)->symtab_hdr && shndx_hdr->sh_size != 0) {
    shndx = static_cast<const obx_byte *>(read_records(abfd, shndx_hdr->sh_offset, symoffset, symcount,
                                                       sizeof(Elf_External_Sym_Shndx), extshndx_buf,
                                                       &shndx_allocated));
    ok = shndx != nullptr;
  }
  if (ok && intsym_buf == nullptr) {
    intsym_buf = static_cast<Elf_Internal_Sym *>(int_allocated =
                                                     obx_malloc2(static_cast<obx_size_type>(symcount),
                                                                 sizeof(Elf_Internal_Sym)));
    ok = intsym_buf != nullptr;
  }
  for (std::size_t i = 0; ok && i < symcount; ++i) {
    const obx_byte *raw = esym + i * sizes->sizeof_sym;
    const obx_byte *word = shndx != nullptr ? shndx + i * sizeof(Elf_External_Sym_Shndx) : nullptr;
    if (!sizes->swap_symbol_in(abfd, raw, word, &intsym_buf[i])) {
      _obx_error_handler(_("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"), abfd,
                         static_cast<unsigned long>(symoffset + i));
      ok = false;
      break;
    }
    // An index escaped to the extended word is numbered as the file numbers it.
    if (obx_h_get_16(abfd, raw + 14) == SHN_XINDEX)
      intsym_buf[i].st_shndx = obx_elf_internal_index(abfd, intsym_buf[i].st_shndx);
  }
  if (ok)
    result = intsym_buf;
  else
    std::free(int_allocated);
  std::free(ext_allocated);
  std::free(shndx_allocated);
  return result;
}

const char *obx_elf_sym_name(obx *abfd, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym, asection *sym_sec) {
  unsigned int name_offset = isym->st_name;
  unsigned int strings = symtab_hdr->sh_link;
  if (name_offset == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION && isym->st_shndx < elf_numsections(abfd) &&
      !elf_reserved_section_index(isym->st_shndx)) {
    name_offset = elf_elfsections(abfd)[isym->st_shndx]->sh_name;
    strings = elf_elfheader(abfd)->e_shstrndx;
  }
  const char *name = obx_elf_string_from_elf_section(abfd, strings, name_offset);
  if (name == nullptr)
    return "(null)";
  if (sym_sec != nullptr && *name == '\0')
    return sym_sec->name;
  return name;
}

asection *obx_section_from_elf_index(obx *abfd, unsigned int index) {
  if (index >= elf_numsections(abfd))
    return nullptr;
  return elf_elfsections(abfd)[index]->obx_section;
}

}  // namespace obxlib
