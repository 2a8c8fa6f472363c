// Conversion of ELF records between their on-disk and host forms for one ELF
// class, and the writers of the file, section and program headers.  Every
// multi-byte field goes through the vector's header byte-order operations.
// Instantiated once per class (elf32.cpp).
#ifndef OBX_ELFCODE_H
#define OBX_ELFCODE_H

#include "elf-obx.h"

#include <cstring>

namespace obxlib {

// Class supplies the external record types and the file name of the
// internal-error notice.
template <class Class>
struct elfcode {
  using Ehdr = typename Class::Ehdr;
  using Shdr = typename Class::Shdr;
  using Phdr = typename Class::Phdr;
  using Sym = typename Class::Sym;
  using Rel = typename Class::Rel;
  using Rela = typename Class::Rela;
  using Dyn = typename Class::Dyn;

  // These shorten the field conversions below. They take byte pointers because the external
  // records are made of byte arrays, so a record may lie at any alignment in a buffer.
  static obx_vma get16(obx *abx, const std::uint8_t *p) { return obx_h_get_16(abx, p); }
  static obx_vma get32(obx *abx, const std::uint8_t *p) { return obx_h_get_32(abx, p); }
  static void put16(obx *abx, obx_vma v, std::uint8_t *p) { obx_h_put_16(abx, v, p); }
  static void put32(obx *abx, obx_vma v, std::uint8_t *p) { obx_h_put_32(abx, v, p); }

  // An address field: the signed get when the back end sign-extends addresses.
  static obx_vma get_address(obx *abx, const std::uint8_t *p) {
    // With sign extension and an obx_vma wider than 32 bits, a stored 0x80000000 becomes
    // 0xffffffff80000000; without it the upper half is zero.
    if (get_elf_backend_data(abx)->sign_extend_vma)
      return static_cast<obx_vma>(abx->xvec->obx_h_getx_signed_32(p));
    return get32(abx, p);
  }

  // Counts are taken as stored. An e_shnum of 0 or an e_shstrndx of SHN_XINDEX may be an escape,
  // which the caller must resolve from section header 0.
  static void swap_ehdr_in(obx *abx, const Ehdr *src, Elf_Internal_Ehdr *dst) {
    // The identification is single bytes and has no byte order to convert.
    std::memcpy(dst->e_ident, src->e_ident, EI_NIDENT);
    dst->e_type = static_cast<std::uint16_t>(get16(abx, src->e_type));
    dst->e_machine = static_cast<std::uint16_t>(get16(abx, src->e_machine));
    dst->e_version = get32(abx, src->e_version);
    // Only the entry point is an address. File offsets and flags stay unsigned even when the back
    // end sign-extends.
    dst->e_entry = get_address(abx, src->e_entry);
    dst->e_phoff = get32(abx, src->e_phoff);
    dst->e_shoff = get32(abx, src->e_shoff);
    dst->e_flags = get32(abx, src->e_flags);
    dst->e_ehsize = get16(abx, src->e_ehsize);
    dst->e_phentsize = get16(abx, src->e_phentsize);
    dst->e_phnum = get16(abx, src->e_phnum);
    dst->e_shentsize = get16(abx, src->e_shentsize);
    dst->e_shnum = get16(abx, src->e_shnum);
    dst->e_shstrndx = get16(abx, src->e_shstrndx);
  }

  // Counts that do not fit escape to section header 0.
  static void swap_ehdr_out(obx *abx, const Elf_Internal_Ehdr *src, Ehdr *dst) {
    std::memcpy(dst->e_ident, src->e_ident, EI_NIDENT);
    put16(abx, src->e_type, dst->e_type);
    put16(abx, src->e_machine, dst->e_machine);
    put32(abx, src->e_version, dst->e_version);
    // Only the low 32 bits are stored, so an address sign-extended on reading comes back out
    // unchanged.
    put32(abx, src->e_entry, dst->e_entry);
    put32(abx, src->e_phoff, dst->e_phoff);
    put32(abx, src->e_shoff, dst->e_shoff);
    put32(abx, src->e_flags, dst->e_flags);
    put16(abx, src->e_ehsize, dst->e_ehsize);
    put16(abx, src->e_phentsize, dst->e_phentsize);
    put16(abx, src->e_phnum, dst->e_phnum);
    put16(abx, src->e_shentsize, dst->e_shentsize);
    // SHN_LORESERVE is 0xff00, so a count of 0xfeff is stored as it is and 0xff00 is stored as 0.
    // The caller must put the true count in section header 0, as write_shdrs_and_ehdr does.
    put16(abx, src->e_shnum >= SHN_LORESERVE ? SHN_UNDEF : src->e_shnum, dst->e_shnum);
    // The string table index escapes to SHN_XINDEX rather than 0, since 0 already means that there
    // is no such table.
    put16(abx, src->e_shstrndx >= SHN_LORESERVE ? SHN_XINDEX : src->e_shstrndx, dst->e_shstrndx);
  }

  static void swap_shdr_in(obx *abx, const Shdr *src, Elf_Internal_Shdr *dst) {
    dst->sh_name = get32(abx, src->sh_name);
    dst->sh_type = get32(abx, src->sh_type);
    dst->sh_flags = get32(abx, src->sh_flags);
    dst->sh_addr = get_address(abx, src->sh_addr);
    dst->sh_offset = get32(abx, src->sh_offset);
    dst->sh_size = get32(abx, src->sh_size);
    dst->sh_link = get32(abx, src->sh_link);
    dst->sh_info = get32(abx, src->sh_info);
    dst->sh_addralign = get32(abx, src->sh_addralign);
    dst->sh_entsize = get32(abx, src->sh_entsize);
    // These two exist only in the host form. Clearing them keeps a freshly read header from
    // carrying stale pointers.
    dst->obx_section = nullptr;
    dst->contents = nullptr;
  }

  // The host-only obx_section and contents pointers have no place in the file and are not written.
  static void swap_shdr_out(obx *abx, const Elf_Internal_Shdr *src, Shdr *dst) {
    put32(abx, src->sh_name, dst->sh_name);
    put32(abx, src->sh_type, dst->sh_type);
    put32(abx, src->sh_flags, dst->sh_flags);
    put32(abx, src->sh_addr, dst->sh_addr);
    put32(abx, static_cast<obx_vma>(src->sh_offset), dst->sh_offset);
    put32(abx, src->sh_size, dst->sh_size);
    put32(abx, src->sh_link, dst->sh_link);
    put32(abx, src->sh_info, dst->sh_info);
    put32(abx, src->sh_addralign, dst->sh_addralign);
    put32(abx, src->sh_entsize, dst->sh_entsize);
  }

  static void swap_phdr_in(obx *abx, const Phdr *src, Elf_Internal_Phdr *dst) {
    dst->p_type = get32(abx, src->p_type);
    dst->p_flags = get32(abx, src->p_flags);
    dst->p_offset = get32(abx, src->p_offset);
    // Both addresses may be sign-extended, while the offset and the sizes never are.
    dst->p_vaddr = get_address(abx, src->p_vaddr);
    dst->p_paddr = get_address(abx, src->p_paddr);
    dst->p_filesz = get32(abx, src->p_filesz);
    dst->p_memsz = get32(abx, src->p_memsz);
    dst->p_align = get32(abx, src->p_align);
  }

  static void swap_phdr_out(obx *abx, const Elf_Internal_Phdr *src, Phdr *dst) {
    // Some back ends want physical addresses written as zero. Only the file copy changes; the host
    // header keeps its value.
    obx_vma paddr = get_elf_backend_data(abx)->want_p_paddr_set_to_zero ? 0 : src->p_paddr;
    put32(abx, src->p_type, dst->p_type);
    put32(abx, src->p_offset, dst->p_offset);
    put32(abx, src->p_vaddr, dst->p_vaddr);
    put32(abx, paddr, dst->p_paddr);
    put32(abx, src->p_filesz, dst->p_filesz);
    put32(abx, src->p_memsz, dst->p_memsz);
    // ELF32 keeps p_flags near the end of the record. Fields are stored by name, so the order of
    // these calls does not matter.
    put32(abx, src->p_flags, dst->p_flags);
    put32(abx, src->p_align, dst->p_align);
  }

  // An escaped section index needs its extended word.
  static obx_boolean swap_symbol_in(obx *abx, const void *external, const void *external_shndx,
                                    Elf_Internal_Sym *dst) {
    const auto *src = static_cast<const Sym *>(external);
    dst->st_name = get32(abx, src->st_name);
    dst->st_value = get_address(abx, src->st_value);
    dst->st_size = get32(abx, src->st_size);
    dst->st_info = src->st_info[0];
    dst->st_other = src->st_other[0];
    // Reserved indices other than the escape, such as SHN_ABS, are passed on as read.
    dst->st_shndx = get16(abx, src->st_shndx);
    // For example, a stored 0xffff with an extended word of 70000 gives section 70000. On FALSE
    // the other fields of dst are already filled, but st_shndx still holds the escape.
    if (dst->st_shndx == SHN_XINDEX) {
      if (external_shndx == nullptr)
        return FALSE;
      dst->st_shndx = get32(abx, static_cast<const Elf_External_Sym_Shndx *>(external_shndx)->est_shndx);
    }
    return TRUE;
  }

  // abort_line serves only the internal-error notice. external_shndx may be null as long as the
  // section index fits in 16 bits.
  static void swap_symbol_out(obx *abx, const Elf_Internal_Sym *src, void *external, void *external_shndx,
                              int abort_line) {
    auto *dst = static_cast<Sym *>(external);
    put32(abx, src->st_name, dst->st_name);
    put32(abx, src->st_value, dst->st_value);
    put32(abx, src->st_size, dst->st_size);
    dst->st_info[0] = src->st_info;
    dst->st_other[0] = src->st_other;
    obx_vma shndx = src->st_shndx;
    // The limit is 0xffff and not SHN_LORESERVE, so that reserved indices such as SHN_ABS (0xfff1)
    // go into the 16-bit field unchanged.
    if (shndx > 0xffff) {
      if (external_shndx == nullptr)
        _obx_abort(Class::file_name, abort_line, Class::swap_symbol_out_name);
      // The full index has to be saved before shndx is replaced by the escape. For indices that
      // fit, the extended word is not touched, so a caller with such a table must clear it
      // beforehand.
      put32(abx, shndx, static_cast<Elf_External_Sym_Shndx *>(external_shndx)->est_shndx);
      shndx = SHN_XINDEX;
    }
    put16(abx, shndx, dst->st_shndx);
  }

  static void swap_reloc_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *dst) {
    const auto *src = reinterpret_cast<const Rel *>(external);
    dst->r_offset = get32(abx, src->r_offset);
    dst->r_info = get32(abx, src->r_info);
    // REL keeps its addend in the section's contents, which this function does not see.
    dst->r_addend = 0;
  }

  static void swap_reloca_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *dst) {
    const auto *src = reinterpret_cast<const Rela *>(external);
    dst->r_offset = get32(abx, src->r_offset);
    dst->r_info = get32(abx, src->r_info);
    // Read as signed so that a stored 0xfffffffc stays -4 when obx_vma is wider than 32 bits.
    dst->r_addend = static_cast<obx_vma>(abx->xvec->obx_h_getx_signed_32(src->r_addend));
  }

  // r_addend is dropped here, so a nonzero addend must already be in the section's contents.
  static void swap_reloc_out(obx *abx, const Elf_Internal_Rela *src, obx_byte *external) {
    auto *dst = reinterpret_cast<Rel *>(external);
    put32(abx, src->r_offset, dst->r_offset);
    put32(abx, src->r_info, dst->r_info);
  }

  static void swap_reloca_out(obx *abx, const Elf_Internal_Rela *src, obx_byte *external) {
    auto *dst = reinterpret_cast<Rela *>(external);
    put32(abx, src->r_offset, dst->r_offset);
    put32(abx, src->r_info, dst->r_info);
    put32(abx, src->r_addend, dst->r_addend);
  }

  static void swap_dyn_in(obx *abx, const void *external, Elf_Internal_Dyn *dst) {
    const auto *src = static_cast<const Dyn *>(external);
    dst->d_tag = get32(abx, src->d_tag);
    // The value and pointer forms of a dynamic entry share the same 32 bits, so converting d_val
    // serves both.
    dst->d_un.d_val = get32(abx, src->d_un.d_val);
  }

  static void swap_dyn_out(obx *abx, const Elf_Internal_Dyn *src, void *external) {
    auto *dst = static_cast<Dyn *>(external);
    put32(abx, src->d_tag, dst->d_tag);
    put32(abx, src->d_un.d_val, dst->d_un.d_val);
  }

  // Writes at the current file position without seeking, so the caller must position the file
  // first. A short write returns -1 with the earlier headers already written; a count of 0
  // succeeds.
  static int write_out_phdrs(obx *abx, const Elf_Internal_Phdr *phdrs, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
      Phdr external;
      swap_phdr_out(abx, &phdrs[i], &external);
      if (obx_bwrite(&external, sizeof external, abx) != sizeof external)
        return -1;
    }
    return 0;
  }

  // Host slot of a file section index: the 256 reserved slots of an
  // extended table are skipped.
  static unsigned int host_index(const obx *abx, unsigned int file_index) {
    // The host table counts the reserved gap and the file count does not, so a larger host count
    // shows that the gap exists. File index 0xfeff then keeps its slot, while 0xff00 moves to
    // 0x10000.
    bool extended = elf_numsections(abx) > elf_elfheader(abx)->e_shnum;
    return extended && file_index >= SHN_LORESERVE ? file_index + SHN_BAD_GAP : file_index;
  }

  // A header with its section indices as the file numbers them; header 0
  // already holds file values.
  static Elf_Internal_Shdr file_form(const Elf_Internal_Shdr &hdr) {
    // Works on a copy because the host header must keep its host indices for later use.
    Elf_Internal_Shdr copy = hdr;
    copy.sh_link = obx_elf_file_index(hdr.sh_link);
    // sh_info is a section index only in relocation headers or where SHF_INFO_LINK says so.
    // Elsewhere it can be a plain number, such as a symbol table's first non-local symbol, and
    // must not be remapped.
    if (hdr.sh_type == SHT_REL || hdr.sh_type == SHT_RELA || (hdr.sh_flags & SHF_INFO_LINK) != 0)
      copy.sh_info = obx_elf_file_index(hdr.sh_info);
    return copy;
  }

  // Writes the file header at offset 0 and then the whole section table at e_shoff. Sizes, offsets
  // and e_shnum must be final by now. A failure in the second part leaves the file header already
  // written.
  static obx_boolean write_shdrs_and_ehdr(obx *abx) {
    Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
    Elf_Internal_Shdr **shdrs = elf_elfsections(abx);
    Ehdr external_ehdr;
    swap_ehdr_out(abx, ehdr, &external_ehdr);
    if (obx_seek(abx, 0, SEEK_SET) != 0 ||
        obx_bwrite(&external_ehdr, sizeof external_ehdr, abx) != sizeof external_ehdr)
      return FALSE;
    // Header 0 carries the values that swap_ehdr_out escaped, and must receive them before the
    // loop converts it. With 70000 sections the file's e_shnum is 0 and this sh_size is 70000.
    if (ehdr->e_shnum >= SHN_LORESERVE)
      shdrs[0]->sh_size = ehdr->e_shnum;
    if (ehdr->e_shstrndx >= SHN_LORESERVE)
      shdrs[0]->sh_link = ehdr->e_shstrndx;

    // The table is built in one block so that a single write puts it out. The block comes from the
    // descriptor's memory and is not freed here.
    auto *block = static_cast<Shdr *>(obx_alloc2(abx, ehdr->e_shnum, sizeof(Shdr)));
    if (block == nullptr)
      return FALSE;
    for (unsigned int i = 0; i < ehdr->e_shnum; ++i) {
      unsigned int slot = host_index(abx, i);
      // Rejects a file count that the host table cannot cover before the slot is used to index
      // shdrs.
      if (slot >= elf_numsections(abx)) {
        obx_set_error(obx_error_bad_value);
        return FALSE;
      }
      // Header 0 skips file_form because its sh_link was set above to a file index; remapping it
      // would change it a second time.
      Elf_Internal_Shdr hdr = i == 0 ? *shdrs[0] : file_form(*shdrs[slot]);
      swap_shdr_out(abx, &hdr, &block[i]);
    }
    obx_size_type amount = ehdr->e_shnum * static_cast<obx_size_type>(sizeof(Shdr));
    return obx_seek(abx, ehdr->e_shoff, SEEK_SET) == 0 && obx_bwrite(block, amount, abx) == amount;
  }

  // The relocation table of one section, in the REL or RELA form of its
  // header.
  static void write_relocs(obx *abx, asection *section, void *data) {
    // The flag is shared by all sections of the walk, so after one failure the remaining sections
    // return at once.
    obx_boolean &failed = *static_cast<obx_boolean *>(data);
    if (failed || (section->flags & OBX_SECT_HAS_RELOCS) == 0 || section->reloc_count == 0)
      return;
    Elf_Internal_Shdr *rel_hdr = &elf_section_data(section)->rel_hdr;
    bool rela = rel_hdr->sh_type == SHT_RELA;
    // The header's type must have been chosen before this call, as it decides the record layout.
    if (!rela && rel_hdr->sh_type != SHT_REL)
      _obx_abort("elfcode", 983, "obx_elf32_write_relocs");
    std::uint64_t entry_size = rela ? sizeof(Rela) : sizeof(Rel);
    // Computed in 64 bits because the product can exceed 32: 400,000,000 RELA records of 12 bytes
    // need 4,800,000,000 bytes, which is refused as too big.
    std::uint64_t size = entry_size * section->reloc_count;
    if (size > 0xffffffffu) {
      obx_set_error(obx_error_file_too_big);
      failed = TRUE;
      return;
    }
    // The records are only converted into memory here. The size and buffer stay on the relocation
    // header for the code that writes the file.
    rel_hdr->sh_size = static_cast<obx_size_type>(size);
    rel_hdr->contents = static_cast<unsigned char *>(obx_alloc(abx, rel_hdr->sh_size));
    if (rel_hdr->contents == nullptr) {
      failed = TRUE;
      return;
    }
    // Relocatable files store offsets within the section, while executables and shared objects
    // store addresses: address 0x10 in a section at 0x8000 becomes 0x8010.
    obx_vma address_offset = (abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0 ? section->vma : 0;
    // Remembers the last symbol looked up, since neighbouring relocations often name the same one
    // and the lookup need not be repeated.
    const asymbol *last_symbol = nullptr;
    int last_index = 0;
    unsigned char *out = rel_hdr->contents;
    for (unsigned int i = 0; i < section->reloc_count; ++i, out += entry_size) {
      arelent *reloc = section->orelocation[i];
      asymbol *symbol = *reloc->sym_ptr_ptr;
      int index;
      if (symbol == last_symbol) {
        index = last_index;
      } else if (obx_is_abs_section(symbol->section) && symbol->value == 0) {
        // Absolute zero needs no symbol, so the record uses index 0. The remembered pair is left
        // as it is and still matches.
        index = 0;
      } else {
        // Set before the index is known, which does no harm because a failed lookup returns at
        // once and the pair is not used again.
        last_symbol = symbol;
        index = _obx_elf_symbol_from_obx_symbol(abx, reloc->sym_ptr_ptr);
        if (index < 0) {
          // The buffer is left partly filled; the flag tells the caller not to use it.
          failed = TRUE;
          return;
        }
        last_index = index;
      }
      // The generic vectors read relocations without knowing their kinds,
      // and a reader leaves the kind of a type it does not know null;
      // writing either as type 0 would lose it.
      if (reloc->howto == nullptr || reloc->howto == &elf32_generic_unknown_howto) {
        _obx_error_handler(_("%B: unsupported relocation type %s"), abx, elf32_generic_unknown_howto.name);
        obx_set_error(obx_error_bad_value);
        failed = TRUE;
        return;
      }
      if (symbol->the_obx != nullptr && symbol->the_obx->xvec != abx->xvec && !_obx_elf_validate_reloc(abx, reloc)) {
        // A symbol from a file of another target may come with a relocation kind foreign to this
        // one. The check has to pass before the howto's type number is used below.
        failed = TRUE;
        return;
      }
      Elf_Internal_Rela entry{};
      entry.r_offset = reloc->address + address_offset;
      // The symbol index goes above the low 8 bits, which hold the type: index 5 with type 2 gives
      // 0x502.
      entry.r_info = ELF32_R_INFO(static_cast<std::uint32_t>(index), reloc->howto->type);
      entry.r_addend = reloc->addend;
      if (rela)
        swap_reloca_out(abx, &entry, out);
      else
        swap_reloc_out(abx, &entry, out);
    }
  }

  // Feeds process the file header, the program headers, then each section header followed by its
  // contents. That order is part of the result for an order-sensitive checksum, and nothing is
  // written to the file.
  static obx_boolean checksum_contents(obx *abx, elf_checksum_process process, void *argument) {
    // Clears the table offsets in a copy, so the checksum does not depend on where the tables lie
    // and the live header keeps its values.
    Elf_Internal_Ehdr ehdr = *elf_elfheader(abx);
    ehdr.e_phoff = 0;
    ehdr.e_shoff = 0;
    Ehdr external_ehdr;
    swap_ehdr_out(abx, &ehdr, &external_ehdr);
    process(&external_ehdr, sizeof external_ehdr, argument);

    const Elf_Internal_Phdr *phdrs = elf_tdata(abx)->phdr;
    // A file without program headers has a null table and skips this loop. p_offset is not
    // cleared, unlike the offsets in the other headers.
    for (unsigned int i = 0; phdrs != nullptr && i < elf_elfheader(abx)->e_phnum; ++i) {
      Phdr external;
      swap_phdr_out(abx, &phdrs[i], &external);
      process(&external, sizeof external, argument);
    }

    // Walks host slots, not file indices, and converts the headers without file_form, so links
    // enter the checksum in host numbering.
    for (unsigned int i = 0; i < elf_numsections(abx); ++i) {
      Elf_Internal_Shdr shdr = *elf_elfsections(abx)[i];
      // As with the file header, only the copy loses its offset.
      shdr.sh_offset = 0;
      Shdr external;
      swap_shdr_out(abx, &shdr, &external);
      process(&external, sizeof external, argument);
      // A section whose contents are not held in the header adds only its header to the checksum.
      if (shdr.contents != nullptr)
        process(shdr.contents, shdr.sh_size, argument);
    }
    return TRUE;
  }
};

}  // namespace obxlib

#endif
