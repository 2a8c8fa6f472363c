// libFuzzer target: the symbols, dynamic symbols, version tables and
// relocations of any bytes recognised as an ELF file, each section's
// relocations applied through the engine to a copy of its contents.
#include "elf-obx.h"
#include "elf-versions.h"

#include "fuzz_input.h"

#include <vector>

using namespace obxlib;

namespace {

// Reads the symbols, version tables and relocations of an ELF input and applies the section
// relocations to scratch copies. Control starts at the fuzzer entry, which goes on to exercise_elf
// only once the bytes are recognised as an ELF object. Both symbol tables are read first, because
// the relocation readers are handed them, and the vectors stay alive until exercise_elf returns.
// Dynamic relocations are read but not applied.
std::vector<asymbol *> read_symbols(obx *abx, bool dynamic) {
  long bound = dynamic ? obx_get_dynamic_symtab_upper_bound(abx) : obx_get_symtab_upper_bound(abx);
  // A bound of zero or an error still yields one null entry, so callers can pass data() on as an
  // empty null-terminated table.
  if (bound <= 0)
    return {nullptr};
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *));
  long count = dynamic ? obx_canonicalize_dynamic_symtab(abx, table.data()) : obx_canonicalize_symtab(abx, table.data());
  if (count < 0)
    return {nullptr};
  // Keeps one entry past the symbols for the terminator: a count of 3 leaves 4 entries.
  table.resize(static_cast<std::size_t>(count) + 1);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    (void)std::strlen(table[i]->name);
  return table;
}

// Every relocation applied to a copy of the section's bytes (1 MiB at most).
void apply(obx *abx, asection *section, arelent **relocs, long count) {
  std::vector<obx_byte> contents(std::min<obx_size_type>(section->size, 1u << 20));
  if (!contents.empty() &&
      !obx_get_section_contents(abx, section, contents.data(), 0, static_cast<obx_size_type>(contents.size())))
    return;
  for (long i = 0; i < count; ++i) {
    arelent *rel = relocs[i];
    // For a section over 1 MiB the copy is shorter than the section, so the address is checked
    // against the copy.
    if (rel->howto == nullptr || rel->address >= contents.size())
      continue;
    char *message = nullptr;
    // The result is ignored, so one failed relocation does not stop the rest.
    obx_perform_relocation(abx, rel, contents.data(), section, nullptr, &message);
  }
}

void exercise_elf(obx *abx) {
  std::vector<asymbol *> syms = read_symbols(abx, false);
  std::vector<asymbol *> dynsyms = read_symbols(abx, true);
  _obx_elf_slurp_version_tables(abx, FALSE);
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    long bound = obx_get_reloc_upper_bound(abx, s);
    if (bound <= 0)
      continue;
    std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
    long count = obx_canonicalize_reloc(abx, s, relocs.data(), syms.data());
    if (count > 0)
      apply(abx, s, relocs.data(), count);
  }
  long bound = obx_get_dynamic_reloc_upper_bound(abx);
  if (bound > 0) {
    std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *));
    obx_canonicalize_dynamic_reloc(abx, relocs.data(), dynsyms.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  obx *abx = fuzz::open_bytes(in, nullptr);
  if (abx == nullptr)
    return 0;
  if (obx_check_format(abx, obx_object) && obx_get_flavour(abx) == obx_target_elf_flavour)
    exercise_elf(abx);
  obx_close(abx);
  return 0;
}
