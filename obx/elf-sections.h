// Sections from ELF section headers: the section-type dispatcher, the maker
// of one library section, groups and link-order links, string sections and
// object notes; and the checked reads that recognition does.
#ifndef OBX_ELF_SECTIONS_H
#define OBX_ELF_SECTIONS_H

#include "elf-obx.h"

namespace obxlib {

// The library's index for a section index read from a 32-bit field of the
// file: past 0xfeff the file's numbering runs on where the library skips
// the reserved block, so those indices move up by 256.
std::uint32_t obx_elf_internal_index(const obx *abx, std::uint32_t file_index);

// offset + size lies within the file (or archive member); otherwise false
// with obx_error_file_truncated.  An unknown size (0) passes.
bool obx_elf_range_in_file(obx *abx, file_ptr offset, std::uint64_t size);
// Seeks and reads size bytes; a short read sets obx_error_file_truncated
// unless the system call itself failed.
bool obx_elf_read_at(obx *abx, file_ptr offset, obx_size_type size, void *buffer);
// size bytes from offset in a new heap block that the caller frees, followed
// by zero_tail zero bytes; or null: a range beyond the file fails as the
// short read would, before anything is allocated.
obx_byte *obx_elf_read_heap(obx *abx, file_ptr offset, std::uint64_t size, std::size_t zero_tail = 0);

obx_boolean obx_section_from_shdr(obx *abx, unsigned int shindex);
obx_boolean _obx_elf_setup_sections(obx *abx);

char *obx_elf_get_str_section(obx *abx, unsigned int shindex);
char *obx_elf_string_from_elf_section(obx *abx, unsigned int shindex, unsigned int strindex);
Elf_Internal_Shdr *obx_elf_find_section(obx *abx, const char *name);
obx_boolean elf_parse_notes(obx *abx, char *buffer, std::size_t size, file_ptr offset);

}  // namespace obxlib

#endif
