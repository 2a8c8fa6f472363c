// libFuzzer target: the symbols, dynamic symbols, version tables and
// relocations of any bytes recognised as an ELF file, each section's
// relocations applied through the engine to a copy of its contents.
#include "elf-obx.h"
#include "elf-versions.h"

#include "fuzz_input.h"

#include <vector>

using namespace obxlib;

namespace {

std::vector<asymbol *> read_symbols(obx *abfd, bool dynamic) {
  long bound = dynamic ? obx_get_dynamic_symtab_upper_bound(abfd) : obx_get_symtab_upper_bound(abfd);
  if (bound <= 0)
    return {nullptr};
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *));
  long count = dynamic ? obx_canonicalize_dynamic_symtab(abfd, table.data()) : obx_canonicalize_symtab(abfd, table.data());
  if (count < 0)
    return {nullptr};
  table.resize(static_cast<std::size_t>(count) + 1);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    (void)std::strlen(table[i]->name);
  return table;
}

// Every relocation applied to a copy of the section's bytes (1 MiB at most).
void apply(obx *abfd, asection *section, arelent **relocs, long count) {
  std::vector<obx_byte> contents(std::min<obx_size_type>(section->size, 1u << 20));
  if (!contents.empty() &&
      !obx_get_section_contents(abfd, section, contents.data(), 0, static_cast<obx_size_type>(contents.size())))
    return;
  for (long i = 0; i < count; ++i) {
    arelent *rel = relocs[i];
    if (rel->howto == nullptr || rel->address >= contents.size())
      continue;
    char *message = nullptr;
    obx_perform_relocation(abfd, rel, contents.data(), section, nullptr, &message);
  }
}

void exercise_elf(obx *abfd) {
  std::vector<asymbol *> syms = read_symbols(abfd, false);
  std::vector<asymbol *> dynsyms = read_symbols(abfd, true);
  _obx_elf_slurp_version_tables(abfd, FALSE);
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    long bound = obx_get_reloc_upper_bound(abfd, s);
    if (bound <= 0)
      continue;
    std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
    long count = obx_canonicalize_reloc(abfd, s, relocs.data(), syms.data());
    if (count > 0)
      apply(abfd, s, relocs.data(), count);
  }
  long bound = obx_get_dynamic_reloc_upper_bound(abfd);
  if (bound > 0) {
    std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
    obx_canonicalize_dynamic_reloc(abfd, relocs.data(), dynsyms.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  obx *abfd = fuzz::open_bytes(in, nullptr);
  if (abfd == nullptr)
    return 0;
  if (obx_check_format(abfd, obx_object) && obx_get_flavour(abfd) == obx_target_elf_flavour)
    exercise_elf(abfd);
  obx_close(abfd);
  return 0;
}
