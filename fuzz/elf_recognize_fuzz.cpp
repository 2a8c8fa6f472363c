// libFuzzer target: recognition of any bytes as an object file, the
// sections made from ELF section headers, and the build attributes,
// symbols, group names and flags that a recognised ELF file carries.
#include "elf-attrs.h"
#include "elf-sections.h"
#include "elf-syms.h"
#include "elf32-arm-flags.h"

#include "fuzz_input.h"

#include <cstring>
#include <vector>

using namespace obxlib;

namespace {

void exercise_elf(obx *abx) {
  elf_obj_tdata *t = elf_tdata(abx);
  std::vector<obx_byte> attributes(obx_elf_obj_attr_size(abx));
  if (!attributes.empty())
    obx_elf_set_obj_attr_contents(abx, attributes.data(), static_cast<obx_size_type>(attributes.size()));
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    if (const char *group = elf_group_name(s))
      (void)std::strlen(group);
  std::size_t count = t->symtab_hdr.sh_size / sizeof(Elf32_External_Sym);
  for (std::size_t i = 0; i < count && i < 64; ++i) {
    Elf_Internal_Sym sym;
    Elf32_External_Sym raw;
    Elf_External_Sym_Shndx word;
    if (obx_elf_get_elf_syms(abx, &t->symtab_hdr, 1, i, &sym, &raw, &word) == nullptr)
      break;
    (void)std::strlen(obx_elf_sym_name(abx, &t->symtab_hdr, &sym, obx_section_from_elf_index(abx, sym.st_shndx)));
  }
  if (std::FILE *sink = std::fopen("/dev/null", "w")) {
    OBX_SEND(abx, _obx_print_private_obx_data, (abx, sink));
    std::fclose(sink);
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
