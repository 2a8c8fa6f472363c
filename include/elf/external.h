// On-disk layouts of the 32-bit ELF records: byte arrays only, every field in
// the file's byte order, read and written through the vector's byte-order
// operations.
#ifndef ELF_EXTERNAL_H
#define ELF_EXTERNAL_H

#include <cstdint>

namespace obxlib {

// These types give the 32-bit ELF records, and the version and note records beside them, the exact
// sizes and field offsets they have in a file, so a raw buffer can be viewed through them.
// Byte-array members give each struct an alignment of 1 and no padding, so a record may start at
// any offset. A field of two or four bytes has no numeric value until its bytes are combined in
// the file's order. The asserts at the end stop the build when a pinned size changes, since a
// table is walked in steps of the record size.
struct Elf32_External_Ehdr {
  std::uint8_t e_ident[16];
  std::uint8_t e_type[2];
  std::uint8_t e_machine[2];
  std::uint8_t e_version[4];
  std::uint8_t e_entry[4];
  std::uint8_t e_phoff[4];
  std::uint8_t e_shoff[4];
  std::uint8_t e_flags[4];
  std::uint8_t e_ehsize[2];
  std::uint8_t e_phentsize[2];
  std::uint8_t e_phnum[2];
  std::uint8_t e_shentsize[2];
  std::uint8_t e_shnum[2];
  std::uint8_t e_shstrndx[2];
};

struct Elf32_External_Shdr {
  std::uint8_t sh_name[4];
  std::uint8_t sh_type[4];
  std::uint8_t sh_flags[4];
  std::uint8_t sh_addr[4];
  std::uint8_t sh_offset[4];
  std::uint8_t sh_size[4];
  std::uint8_t sh_link[4];
  std::uint8_t sh_info[4];
  std::uint8_t sh_addralign[4];
  std::uint8_t sh_entsize[4];
};

struct Elf32_External_Phdr {
  std::uint8_t p_type[4];
  std::uint8_t p_offset[4];
  std::uint8_t p_vaddr[4];
  std::uint8_t p_paddr[4];
  std::uint8_t p_filesz[4];
  std::uint8_t p_memsz[4];
  std::uint8_t p_flags[4];
  std::uint8_t p_align[4];
};

struct Elf32_External_Sym {
  std::uint8_t st_name[4];
  std::uint8_t st_value[4];
  std::uint8_t st_size[4];
  // Two values share this byte: the binding in the upper four bits and the type in the lower four,
  // so 0x12 is binding 1, type 2.
  std::uint8_t st_info[1];
  std::uint8_t st_other[1];
  // Two bytes cannot hold every section index; 0xffff says that the real one is in the parallel
  // Elf_External_Sym_Shndx table.
  std::uint8_t st_shndx[2];
};

// One entry per symbol in symbol-table order, so the entry for symbol 5 starts at byte 20.
struct Elf_External_Sym_Shndx {
  std::uint8_t est_shndx[4];
};

// There is no addend here: it sits in the bytes being relocated, whereas Elf32_External_Rela
// carries its own.
struct Elf32_External_Rel {
  std::uint8_t r_offset[4];
  // The symbol index takes the upper 24 bits and the relocation type the lower 8: 0x00000502 is
  // symbol 5, type 2.
  std::uint8_t r_info[4];
};

struct Elf32_External_Rela {
  std::uint8_t r_offset[4];
  std::uint8_t r_info[4];
  std::uint8_t r_addend[4];
};

struct Elf32_External_Dyn {
  std::uint8_t d_tag[4];
  // Both members are the same four bytes; d_tag decides whether they are a number or an address.
  union {
    std::uint8_t d_val[4];
    std::uint8_t d_ptr[4];
  } d_un;
};

struct Elf_External_Note {
  std::uint8_t namesz[4];
  std::uint8_t descsz[4];
  std::uint8_t type[4];
  // Start of a name of namesz bytes. It makes sizeof 13, so the fixed header is the offset of
  // name, 12, and not sizeof.
  char name[1];
};

struct Elf_External_Verdef {
  std::uint8_t vd_version[2];
  std::uint8_t vd_flags[2];
  std::uint8_t vd_ndx[2];
  std::uint8_t vd_cnt[2];
  std::uint8_t vd_hash[4];
  // Like vd_next, a byte distance from the start of this record, not from the start of the
  // section.
  std::uint8_t vd_aux[4];
  std::uint8_t vd_next[4];
};

struct Elf_External_Verdaux {
  std::uint8_t vda_name[4];
  std::uint8_t vda_next[4];
};

struct Elf_External_Verneed {
  std::uint8_t vn_version[2];
  std::uint8_t vn_cnt[2];
  std::uint8_t vn_file[4];
  std::uint8_t vn_aux[4];
  std::uint8_t vn_next[4];
};

struct Elf_External_Vernaux {
  std::uint8_t vna_hash[4];
  std::uint8_t vna_flags[2];
  std::uint8_t vna_other[2];
  std::uint8_t vna_name[4];
  std::uint8_t vna_next[4];
};

struct Elf_External_Versym {
  // The low 15 bits are the version index and the top bit marks the symbol hidden: 0x8002 is
  // version 2, hidden.
  std::uint8_t vs_vers[2];
};

static_assert(sizeof(Elf32_External_Ehdr) == 52);
static_assert(sizeof(Elf32_External_Shdr) == 40);
static_assert(sizeof(Elf32_External_Phdr) == 32);
static_assert(sizeof(Elf32_External_Sym) == 16);
static_assert(sizeof(Elf32_External_Rel) == 8);
static_assert(sizeof(Elf32_External_Rela) == 12);
static_assert(sizeof(Elf32_External_Dyn) == 8);
static_assert(sizeof(Elf_External_Note) == 13);
static_assert(sizeof(Elf_External_Verdef) == 20);
static_assert(sizeof(Elf_External_Verdaux) == 8);
static_assert(sizeof(Elf_External_Verneed) == 16);
static_assert(sizeof(Elf_External_Vernaux) == 16);
static_assert(sizeof(Elf_External_Versym) == 2);

}  // namespace obxlib

#endif
