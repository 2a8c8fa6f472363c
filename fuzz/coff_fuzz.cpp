// libFuzzer target over the generic COFF routines through the test i386
// back end: any bytes it recognises have their symbols read and printed in
// every form, each symbol's aux entries copied out, every section's
// relocations read, and the nearest line asked at a few offsets.
#include "coff_test_vector.h"

#include "fuzz_input.h"

#include <cstring>

using namespace obxlib;

namespace {

void print_symbols(obx *abfd, std::FILE *sink) {
  long bound = obx_get_symtab_upper_bound(abfd);
  if (bound <= 0)
    return;
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *));
  long count = obx_canonicalize_symtab(abfd, table.data());
  for (long i = 0; i < count; ++i) {
    asymbol *symbol = table[static_cast<std::size_t>(i)];
    for (obx_print_symbol_type how : {obx_print_symbol_name, obx_print_symbol_more, obx_print_symbol_all})
      obx_print_symbol(abfd, sink, symbol, how);
    symbol_info info;
    obx_get_symbol_info(abfd, symbol, &info);
    internal_syment syment;
    if (obx_coff_get_syment(abfd, symbol, &syment))
      for (int aux = 0; aux <= syment.n_numaux; ++aux) {
        internal_auxent auxent;
        obx_coff_get_auxent(abfd, symbol, aux, &auxent);
      }
  }
}

void ask_lines(obx *abfd, asection *section) {
  for (obx_vma offset : {obx_vma{0}, obx_vma{1}, section->size / 2, section->size}) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    if (!OBX_SEND(abfd, _obx_find_nearest_line, (abfd, section, nullptr, offset, &file, &function, &line)))
      continue;
    for (const char *text : {file, function})
      if (text != nullptr)
        (void)std::strlen(text);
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
  if (coff_test::recognise(abfd)) {
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
      print_symbols(abfd, sink);
      std::fclose(sink);
    }
    for (asection *s = abfd->sections; s != nullptr; s = s->next) {
      internal_reloc *relocs = _obx_coff_read_internal_relocs(abfd, s, TRUE, nullptr, FALSE, nullptr);
      (void)relocs;
      if ((s->flags & OBX_SECT_CODE) != 0)
        ask_lines(abfd, s);
    }
  }
  obx_close(abfd);
  return 0;
}
