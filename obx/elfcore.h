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

  static bool identification_matches(const obx *abfd, const Ehdr &x_ehdr) {
    const unsigned char *ident = x_ehdr.e_ident;
    if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
        ident[EI_MAG3] != ELFMAG3 || ident[EI_CLASS] != Class::elf_class)
      return false;
    // A core's byte order is its data's.
    switch (ident[EI_DATA]) {
    case ELFDATA2LSB:
      return obx_little_endian(abfd);
    case ELFDATA2MSB:
      return obx_big_endian(abfd);
    default:
      return false;
    }
  }

  static outcome read_program_headers(obx *abfd) {
    const Elf_Internal_Ehdr &ehdr = *elf_elfheader(abfd);
    std::uint64_t bytes = std::uint64_t{ehdr.e_phnum} * sizeof(Phdr);
    // The table must lie in the file before anything is allocated for it.
    file_ptr file_size = obx_get_size(abfd);
    if (file_size > 0 && std::uint64_t{ehdr.e_phoff} + bytes > static_cast<std::uint64_t>(file_size)) {
      obx_set_error(obx_error_file_truncated);
      return outcome::failed;
    }
    auto *phdr = static_cast<Elf_Internal_Phdr *>(obx_alloc2(abfd, ehdr.e_phnum, sizeof(Elf_Internal_Phdr)));
    std::unique_ptr<obx_byte, decltype(&std::free)> raw(static_cast<obx_byte *>(obx_malloc(
                                                            static_cast<obx_size_type>(bytes) + 1)),
                                                        &std::free);
    if ((phdr == nullptr && ehdr.e_phnum != 0) || raw == nullptr)
      return outcome::failed;
    if (obx_bread(raw.get(), static_cast<obx_size_type>(bytes), abfd) != bytes)
      return outcome::failed;
    elf_tdata(abfd)->phdr = phdr;
    for (unsigned int i = 0; i < ehdr.e_phnum; ++i)
      obx_elf32_swap_phdr_in(abfd, reinterpret_cast<const Phdr *>(raw.get() + i * sizeof(Phdr)), &phdr[i]);
    return outcome::accepted;
  }

  // Everything after the descriptor's state is saved and its ELF data made.
  static outcome recognize(obx *abfd, const Ehdr &x_ehdr) {
    const elf_backend_data *ebd = get_elf_backend_data(abfd);
    Elf_Internal_Ehdr &ehdr = *elf_elfheader(abfd);
    elf_swap_ehdr_in(abfd, &x_ehdr, &ehdr);
    if (!_obx_elf_machine_accepted(ebd, ehdr.e_machine))
      return outcome::refused;
    if (ehdr.e_phoff == 0 || ehdr.e_type != ET_CORE || ehdr.e_phentsize != sizeof(Phdr) ||
        obx_seek(abfd, static_cast<file_ptr>(ehdr.e_phoff), SEEK_SET) != 0)
      return outcome::refused;
    if (outcome o = read_program_headers(abfd); o != outcome::accepted)
      return o;
    if (!obx_default_set_arch_mach(abfd, ebd->arch, 0) && ebd->elf_machine_code != 0)
      return outcome::failed;
    // Before the sections, so that note readers see the machine it sets.
    if (ebd->elf_backend_object_p != nullptr && !ebd->elf_backend_object_p(abfd))
      return outcome::refused;
    for (unsigned int i = 0; i < ehdr.e_phnum; ++i)
      if (!obx_section_from_phdr(abfd, &elf_tdata(abfd)->phdr[i], static_cast<int>(i)))
        return outcome::failed;
    obx_set_start_address(abfd, ehdr.e_entry);
    return outcome::accepted;
  }

  static const obx_target *core_file_p(obx *abfd) {
    Ehdr x_ehdr;
    if (obx_bread(&x_ehdr, sizeof x_ehdr, abfd) != sizeof x_ehdr) {
      if (obx_get_error() != obx_error_system_call)
        obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
    if (!identification_matches(abfd, x_ehdr)) {
      obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
    return _obx_elf_probe(abfd, x_ehdr, obx_elf_mkcorefile, recognize);
  }
};

}  // namespace obxlib

#endif
