// Byte patches of 32-bit ELF files (either byte order) for tests: what no
// LLVM tool makes, such as complex-relocation symbol types, or a section
// header describing more than the file holds.
#ifndef TESTS_OBX_SUPPORT_ELF_PATCH_H
#define TESTS_OBX_SUPPORT_ELF_PATCH_H

#include <cstdint>
#include <string>

namespace elfpatch {

// Sets the type (low four bits of st_info) of every symbol of that name;
// answers how many were changed.
int set_symbol_type(std::string &file, const std::string &name, unsigned type);

// Sets the binding (high four bits of st_info) of every symbol of that name;
// answers how many were changed.
int set_symbol_binding(std::string &file, const std::string &name, unsigned binding);

// Sets the size of the section of that name; answers whether it was found.
bool set_section_size(std::string &file, const std::string &name, std::uint32_t size);

}  // namespace elfpatch

#endif
