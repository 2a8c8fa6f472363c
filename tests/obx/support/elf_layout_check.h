// A check of a written 32-bit ELF file's layout, read from the ELF format
// itself rather than through the library: the file header, the program- and
// section-header tables and every section with contents lie inside the file
// and no two of them share a byte.
#ifndef TESTS_OBX_SUPPORT_ELF_LAYOUT_CHECK_H
#define TESTS_OBX_SUPPORT_ELF_LAYOUT_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace obx_test {

// Each fault found, as a line of text naming the pieces and their extents;
// none for a sound file.  A file that is no 32-bit ELF file of either byte
// order is one fault.
std::vector<std::string> elf_layout_faults(const std::vector<std::uint8_t> &file);

// The same for the file at path (an unreadable file is one fault).
std::vector<std::string> elf_layout_faults(const std::string &path);

}  // namespace obx_test

#endif
