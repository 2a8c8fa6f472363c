// Exception-frame editing at link time: each input ".eh_frame" parsed into
// entries, FDEs of discarded code dropped, identical CIEs merged, absolute
// pointers made pc-relative for shared outputs, offsets mapped and the
// edited entries written; and the ".eh_frame_hdr" index over them.
#ifndef OBX_ELF_EH_FRAME_H
#define OBX_ELF_EH_FRAME_H

#include "elflink-gc.h"

#include <cstdint>

namespace obxlib {

struct eh_cie_fde;

struct cie {
  unsigned int length;
  unsigned int hash;
  unsigned char version;
  unsigned char local_personality;
  char augmentation[20];
  obx_vma code_align;
  obx_signed_vma data_align;
  obx_vma ra_column;
  unsigned int augmentation_size;
  union {
    elf_link_hash_entry *h;
    obx_vma val;
    unsigned int reloc_index;
  } personality;
  asection *output_sec;
  eh_cie_fde *cie_inf;
  unsigned char per_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  // Above the stored 50 bytes when the instructions did not fit.
  unsigned char initial_insn_length;
  unsigned char can_make_lsda_relative;
  unsigned char initial_instructions[50];
};

struct eh_cie_fde {
  union {
    struct {
      eh_cie_fde *cie_inf;
      eh_cie_fde *next_for_section;
    } fde;
    struct {
      union {
        cie *full_cie;
        eh_cie_fde *merged_with;
        asection *sec;
      } u;
      unsigned int gc_mark : 1;
      unsigned int make_lsda_relative : 1;
      unsigned int per_encoding_relative : 1;
      unsigned int add_fde_encoding : 1;
      unsigned int merged : 1;
    } cie;
  } u;
  unsigned int reloc_index;
  unsigned int size;
  unsigned int offset;
  unsigned int new_offset;
  unsigned char fde_encoding;
  unsigned char lsda_encoding;
  unsigned char lsda_offset;
  unsigned int cie : 1;
  unsigned int removed : 1;
  unsigned int add_augmentation_size : 1;
  unsigned int make_relative : 1;
  unsigned int pad1 : 4;
  // {count, then each set-location operand's offset from the initial
  // location field}, or none.
  unsigned int *set_loc;
};

struct eh_frame_sec_info {
  unsigned int count;
  cie *cies;
  eh_cie_fde *entry;
};

// The caller's test of whether the symbol of the relocation at the given
// offset (found through the cookie) lies in a discarded section.
using elf_reloc_symbol_deleted_fn = obx_boolean (*)(obx_vma offset, void *cookie);

void _obx_elf_begin_eh_frame_parsing(obx_link_info *info);
void _obx_elf_parse_eh_frame(obx *abx, obx_link_info *info, asection *sec, elf_reloc_cookie *cookie);
void _obx_elf_end_eh_frame_parsing(obx_link_info *info);
obx_boolean _obx_elf_discard_section_eh_frame(obx *abx, obx_link_info *info, asection *sec,
                                              elf_reloc_symbol_deleted_fn reloc_symbol_deleted_p,
                                              elf_reloc_cookie *cookie);
obx_vma _obx_elf_eh_frame_section_offset(obx *output, obx_link_info *info, asection *sec, obx_vma offset);
// The edited section as it goes to the output: a malloc'd buffer of the
// section's size (the caller frees it), or none on failure.
obx_byte *_obx_elf_edit_eh_frame_contents(obx *output, obx_link_info *info, asection *sec, obx_byte *contents);
obx_boolean _obx_elf_write_section_eh_frame(obx *output, obx_link_info *info, asection *sec, obx_byte *contents);

unsigned int _obx_elf_eh_frame_address_size(obx *abx, asection *sec);
obx_boolean _obx_elf_can_make_relative(obx *input, obx_link_info *info, asection *eh_frame_section);
obx_byte _obx_elf_encode_eh_address(obx *abx, obx_link_info *info, asection *osec, obx_vma offset,
                                    asection *loc_sec, obx_vma loc_offset, obx_vma *encoded);

obx_boolean _obx_elf_maybe_strip_eh_frame_hdr(obx_link_info *info);
obx_boolean _obx_elf_discard_section_eh_frame_hdr(obx *output, obx_link_info *info);
// The header as written: a malloc'd buffer of the header section's size,
// or none when it cannot be made.
obx_byte *_obx_elf_eh_frame_hdr_contents(obx *output, obx_link_info *info);
obx_boolean _obx_elf_write_section_eh_frame_hdr(obx *output, obx_link_info *info);

}  // namespace obxlib

#endif
