// The 32-bit ELF class: its record conversions and headers writers, and the
// generic ELF32 record-size table.
#include "elfcode.h"
#include "elfcore.h"

namespace obxlib {

namespace {

// The parameter given to the elfcode and elfcore templates. The record types fix the size and
// layout of everything read or written, and the two strings are used only in elfcode's
// internal-error notice.
struct elf32_class {
  using Ehdr = Elf32_External_Ehdr;
  using Shdr = Elf32_External_Shdr;
  using Phdr = Elf32_External_Phdr;
  using Sym = Elf32_External_Sym;
  using Rel = Elf32_External_Rel;
  using Rela = Elf32_External_Rela;
  using Dyn = Elf32_External_Dyn;
  static constexpr unsigned char elf_class = ELFCLASS32;
  static constexpr const char *file_name = "elfcode.h";
  static constexpr const char *swap_symbol_out_name = "obx_elf32_swap_symbol_out";
};

using code = elfcode<elf32_class>;
using core = elfcore<elf32_class>;

}  // namespace

// This and the functions after it give the template's members ordinary names and signatures, so
// that callers and the size table can use them without instantiating the template.
void elf_swap_ehdr_in(obx *abx, const Elf32_External_Ehdr *src, Elf_Internal_Ehdr *dst) {
  code::swap_ehdr_in(abx, src, dst);
}
void elf_swap_ehdr_out(obx *abx, const Elf_Internal_Ehdr *src, Elf32_External_Ehdr *dst) {
  code::swap_ehdr_out(abx, src, dst);
}
void elf_swap_shdr_in(obx *abx, const Elf32_External_Shdr *src, Elf_Internal_Shdr *dst) {
  code::swap_shdr_in(abx, src, dst);
}
void elf_swap_shdr_out(obx *abx, const Elf_Internal_Shdr *src, Elf32_External_Shdr *dst) {
  code::swap_shdr_out(abx, src, dst);
}
void obx_elf32_swap_phdr_in(obx *abx, const Elf32_External_Phdr *src, Elf_Internal_Phdr *dst) {
  code::swap_phdr_in(abx, src, dst);
}
void obx_elf32_swap_phdr_out(obx *abx, const Elf_Internal_Phdr *src, Elf32_External_Phdr *dst) {
  code::swap_phdr_out(abx, src, dst);
}
// Returns FALSE when the symbol's section index is escaped and external_shndx is null.
obx_boolean obx_elf32_swap_symbol_in(obx *abx, const void *external, const void *external_shndx,
                                     Elf_Internal_Sym *sym) {
  return code::swap_symbol_in(abx, external, external_shndx, sym);
}
void obx_elf32_swap_symbol_out(obx *abx, const Elf_Internal_Sym *sym, void *external, void *external_shndx) {
  // The last argument is the line number reported if an extended index has nowhere to go.
  code::swap_symbol_out(abx, sym, external, external_shndx, 221);
}
// A REL record has no addend field, so the host form gets 0; the RELA version below reads one.
void obx_elf32_swap_reloc_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *rel) {
  code::swap_reloc_in(abx, external, rel);
}
void obx_elf32_swap_reloc_out(obx *abx, const Elf_Internal_Rela *rel, obx_byte *external) {
  code::swap_reloc_out(abx, rel, external);
}
void obx_elf32_swap_reloca_in(obx *abx, const obx_byte *external, Elf_Internal_Rela *rela) {
  code::swap_reloca_in(abx, external, rela);
}
void obx_elf32_swap_reloca_out(obx *abx, const Elf_Internal_Rela *rela, obx_byte *external) {
  code::swap_reloca_out(abx, rela, external);
}
void obx_elf32_swap_dyn_in(obx *abx, const void *external, Elf_Internal_Dyn *dyn) {
  code::swap_dyn_in(abx, external, dyn);
}
void obx_elf32_swap_dyn_out(obx *abx, const Elf_Internal_Dyn *dyn, void *external) {
  code::swap_dyn_out(abx, dyn, external);
}
// Returns 0 on success and -1 on failure, the opposite sense of the obx_boolean functions around
// it.
int obx_elf32_write_out_phdrs(obx *abx, const Elf_Internal_Phdr *phdrs, unsigned int count) {
  return code::write_out_phdrs(abx, phdrs, count);
}
// Call it after the relocations are converted, because obx_elf32_write_relocs sets the sh_size
// that goes out in each relocation header.
obx_boolean obx_elf32_write_shdrs_and_ehdr(obx *abx) { return code::write_shdrs_and_ehdr(abx); }
// The signature suits a walk over sections. failed must point to an obx_boolean, not a bool, and
// be FALSE at the start.
void obx_elf32_write_relocs(obx *abx, asection *section, void *failed) { code::write_relocs(abx, section, failed); }
obx_boolean obx_elf32_checksum_contents(obx *abx, elf_checksum_process process, void *argument) {
  return code::checksum_contents(abx, process, argument);
}

// Used by the generic back end. ARM builds its own table, with other symbol conversions.
constinit const elf_size_info _obx_elf32_size_info =
    elf32_size_table(obx_elf32_swap_symbol_in, obx_elf32_swap_symbol_out);

// Hands the work to the elfcore template with the same ELF32 types.
const obx_target *obx_elf32_core_file_p(obx *abx) { return core::core_file_p(abx); }

}  // namespace obxlib
