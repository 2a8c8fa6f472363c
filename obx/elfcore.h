// Recognition of ELF core files for one ELF class: the file header, the
// program-header table, and the sections and note pseudo sections made
// from each program header.  Instantiated once per class (elf32.cpp).
#ifndef OBX_ELFCORE_H
#define OBX_ELFCORE_H

#include "elf-obx.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace obxlib {

template <class Class>
struct elfcore {
  using Ehdr = typename Class::Ehdr;
  using Phdr = typename Class::Phdr;

  using outcome = elf_outcome;

  static bool identification_matches(const obx *abx, const Ehdr &x_ehdr) {
    const unsigned char *ident = x_ehdr.e_ident;
    if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
        ident[EI_MAG3] != ELFMAG3 || ident[EI_CLASS] != Class::elf_class)
      return false;
    // A core's byte order is its data's.
    switch (ident[EI_DATA]) {
    case ELFDATA2LSB:
      return obx_little_endian(abx);
    case ELFDATA2MSB:
      return obx_big_endian(abx);
    default:
      return false;
    }
  }

  static outcome read_program_headers(obx *abx) {
    const Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
    std::uint64_t bytes = std::uint64_t{ehdr.e_phnum} * sizeof(Phdr);
    // The table must lie in the file before anything is allocated for it.
    file_ptr file_size = obx_get_size(abx);
    if (file_size > 0 && std::uint64_t{ehdr.e_phoff} + bytes > static_cast<std::uint64_t>(file_size)) {
      obx_set_error(obx_error_file_truncated);
      return outcome::failed;
    }
    auto *phdr = static_cast<Elf_Internal_Phdr *>(obx_alloc2(abx, ehdr.e_phnum, sizeof(Elf_Internal_Phdr)));
    std::unique_ptr<obx_byte, decltype(&std::free)> raw(static_cast<obx_byte *>(obx_malloc(
                                                            static_cast<obx_size_type>(bytes) + 1)),
                                                        &std::free);
    if ((phdr == nullptr && ehdr.e_phnum != 0) || raw == nullptr)
      return outcome::failed;
    if (obx_bread(raw.get(), static_cast<obx_size_type>(bytes), abx) != bytes)
      return outcome::failed;
    elf_tdata(abx)->phdr = phdr;
    for (unsigned int i = 0; i < ehdr.e_phnum; ++i)
      obx_elf32_swap_phdr_in(abx, reinterpret_cast<const Phdr *>(raw.get() + i * sizeof(Phdr)), &phdr[i]);
    return outcome::accepted;
  }

  // Everything after the descriptor's state is saved and its ELF data made.
  static outcome recognize(obx *abx, const Ehdr &x_ehdr) {
    const elf_backend_data *ebd = get_elf_backend_data(abx);
    Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
    elf_swap_ehdr_in(abx, &x_ehdr, &ehdr);
    if (!_obx_elf_machine_accepted(ebd, ehdr.e_machine))
      return outcome::refused;
    if (ehdr.e_phoff == 0 || ehdr.e_type != ET_CORE || ehdr.e_phentsize != sizeof(Phdr) ||
        obx_seek(abx, static_cast<file_ptr>(ehdr.e_phoff), SEEK_SET) != 0)
      return outcome::refused;
    if (outcome o = read_program_headers(abx); o != outcome::accepted)
      return o;
    if (!obx_default_set_arch_mach(abx, ebd->arch, 0) && ebd->elf_machine_code != 0)
      return outcome::failed;
    // Before the sections, so that note readers see the machine it sets.
    if (ebd->elf_backend_object_p != nullptr && !ebd->elf_backend_object_p(abx))
      return outcome::refused;
    for (unsigned int i = 0; i < ehdr.e_phnum; ++i)
      if (!obx_section_from_phdr(abx, &elf_tdata(abx)->phdr[i], static_cast<int>(i)))
        return outcome::failed;
    obx_set_start_address(abx, ehdr.e_entry);
    return outcome::accepted;
  }

  static const obx_target *core_file_p(obx *abx) {
    Ehdr x_ehdr;
    if (obx_bread(&x_ehdr, sizeof x_ehdr, abx) != sizeof x_ehdr) {
      if (obx_get_error() != obx_error_system_call)
        obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
    if (!identification_matches(abx, x_ehdr)) {
      obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
    return _obx_elf_probe(abx, x_ehdr, obx_elf_mkcorefile, recognize);
  }
};

}  // namespace obxlib

#endif
