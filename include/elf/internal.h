// Host forms of the ELF records: counts and indices widened to 32 bits,
// section file offsets to 64.  Converted only by the size table's routines
// and the version swaps.
#ifndef ELF_INTERNAL_H
#define ELF_INTERNAL_H

#include "obx.h"

#include <elf/common.h>

namespace obxlib {

struct Elf_Internal_Ehdr {
  unsigned char e_ident[EI_NIDENT];
  obx_vma e_entry;
  obx_size_type e_phoff;
  obx_size_type e_shoff;
  std::uint32_t e_version;
  std::uint32_t e_flags;
  std::uint16_t e_type;
  std::uint16_t e_machine;
  unsigned int e_ehsize;
  unsigned int e_phentsize;
  unsigned int e_phnum;
  unsigned int e_shentsize;
  unsigned int e_shnum;
  unsigned int e_shstrndx;
};

struct Elf_Internal_Shdr {
  std::uint32_t sh_name;
  std::uint32_t sh_type;
  obx_vma sh_flags;
  obx_vma sh_addr;
  obx_size_type sh_size;
  obx_size_type sh_entsize;
  std::uint32_t sh_link;
  std::uint32_t sh_info;
  file_ptr sh_offset;
  std::uint32_t sh_addralign;
  // The library section made from this header, if any.
  asection *obx_section;
  // The section's bytes when the ELF layer holds them.
  unsigned char *contents;
};

struct Elf_Internal_Phdr {
  std::uint32_t p_type;
  std::uint32_t p_flags;
  obx_vma p_offset;
  obx_vma p_vaddr;
  obx_vma p_paddr;
  obx_vma p_filesz;
  obx_vma p_memsz;
  obx_vma p_align;
};

struct Elf_Internal_Sym {
  obx_vma st_value;
  obx_vma st_size;
  std::uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
  unsigned int st_shndx;
};

// REL and RELA alike; a REL entry's addend is 0.
struct Elf_Internal_Rela {
  obx_vma r_offset;
  obx_vma r_info;
  obx_vma r_addend;
};

struct Elf_Internal_Dyn {
  obx_vma d_tag;
  union {
    obx_vma d_val;
    obx_vma d_ptr;
  } d_un;
};

struct Elf_Internal_Note {
  std::uint32_t namesz;
  std::uint32_t descsz;
  std::uint32_t type;
  char *namedata;
  char *descdata;
  obx_vma descpos;
};

// One slot of a section group's contents: slot 0 the group's flag word,
// every later slot the header of a member.  Wide enough for a host pointer.
union Elf_Internal_Group {
  Elf_Internal_Shdr *shdr;
  std::uint32_t flags;
};

struct Elf_Internal_Verdaux;
struct Elf_Internal_Vernaux;

struct Elf_Internal_Verdef {
  std::uint16_t vd_version;
  std::uint16_t vd_flags;
  std::uint16_t vd_ndx;
  std::uint16_t vd_cnt;
  std::uint32_t vd_hash;
  std::uint32_t vd_aux;
  std::uint32_t vd_next;
  obx *vd_obx;
  const char *vd_nodename;
  Elf_Internal_Verdef *vd_nextdef;
  Elf_Internal_Verdaux *vd_auxptr;
  unsigned int vd_exp_refno;
};

struct Elf_Internal_Verdaux {
  std::uint32_t vda_name;
  std::uint32_t vda_next;
  const char *vda_nodename;
  Elf_Internal_Verdaux *vda_nextptr;
};

struct Elf_Internal_Verneed {
  std::uint16_t vn_version;
  std::uint16_t vn_cnt;
  std::uint32_t vn_file;
  std::uint32_t vn_aux;
  std::uint32_t vn_next;
  obx *vn_obx;
  const char *vn_filename;
  Elf_Internal_Vernaux *vn_auxptr;
  Elf_Internal_Verneed *vn_nextref;
};

struct Elf_Internal_Vernaux {
  std::uint32_t vna_hash;
  std::uint16_t vna_flags;
  std::uint16_t vna_other;
  std::uint32_t vna_name;
  std::uint32_t vna_next;
  const char *vna_nodename;
  Elf_Internal_Vernaux *vna_nextptr;
};

struct Elf_Internal_Versym {
  std::uint16_t vs_vers;
};

static_assert(sizeof(Elf_Internal_Group) == sizeof(void *));

}  // namespace obxlib

#endif
