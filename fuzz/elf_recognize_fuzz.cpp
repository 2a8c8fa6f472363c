// libFuzzer target: recognition of any bytes as an object file, the
// sections made from ELF section headers, and the build attributes,
// symbols, group names and flags that a recognised ELF file carries.
#include "elf-attrs.h"
#include "elf-sections.h"
#include "elf-syms.h"
#include "elf32-arm-flags.h"
#include "fuzz_input.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace obxlib;

using namespace fuzz_input;

namespace {

void exercise_elf(obx *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  std::vector<obx_byte> attributes(obx_elf_obj_attr_size(abfd));
  if (!attributes.empty())
    obx_elf_set_obj_attr_contents(abfd, attributes.data(), static_cast<obx_size_type>(attributes.size()));
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (const char *group = elf_group_name(s))
      (void)std::strlen(group);
  std::size_t count = t->symtab_hdr.sh_size / sizeof(Elf32_External_Sym);
  for (std::size_t i = 0; i < count && i < 64; ++i) {
    Elf_Internal_Sym sym;
    Elf32_External_Sym raw;
    Elf_External_Sym_Shndx word;
    if (obx_elf_get_elf_syms(abfd, &t->symtab_hdr, 1, i, &sym, &raw, &word) == nullptr)
      break;
    (void)std::strlen(obx_elf_sym_name(abfd, &t->symtab_hdr, &sym, obx_section_from_elf_index(abfd, sym.st_shndx)));
  }
  if (std::FILE *sink = std::fopen("/dev/null", "w")) {
    OBX_SEND(abfd, _obx_print_private_obx_data, (abfd, sink));
    std::fclose(sink);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  input in{data, size};
  obx *abfd = open_fuzz_input(&in, nullptr);
  if (abfd == nullptr)
    return 0;
  if (obx_check_format(abfd, obx_object) && obx_get_flavour(abfd) == obx_target_elf_flavour)
    exercise_elf(abfd);
  obx_close(abfd);
  return 0;
}
