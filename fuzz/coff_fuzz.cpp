// libFuzzer target over the generic COFF routines through the test i386
// back end: any bytes it recognises have their symbols read and printed in
// every form, each symbol's aux entries copied out, every section's
// relocations read, and the nearest line asked at a few offsets.
#include "coff_test_vector.h"

#include "fuzz_input.h"

#include <cstring>

using namespace obxlib;

namespace {

void print_symbols(obx *abx, std::FILE *sink) {
  long bound = obx_get_symtab_upper_bound(abx);
  if (bound <= 0)
    return;
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *));
  long count = obx_canonicalize_symtab(abx, table.data());
  for (long i = 0; i < count; ++i) {
    asymbol *symbol = table[static_cast<std::size_t>(i)];
    for (obx_print_symbol_type how : {obx_print_symbol_name, obx_print_symbol_more, obx_print_symbol_all})
      obx_print_symbol(abx, sink, symbol, how);
    symbol_info info;
    obx_get_symbol_info(abx, symbol, &info);
    internal_syment syment;
    if (obx_coff_get_syment(abx, symbol, &syment))
      for (int aux = 0; aux <= syment.n_numaux; ++aux) {
        internal_auxent auxent;
        obx_coff_get_auxent(abx, symbol, aux, &auxent);
      }
  }
}

void ask_lines(obx *abx, asection *section) {
  for (obx_vma offset : {obx_vma{0}, obx_vma{1}, section->size / 2, section->size}) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    if (!OBX_SEND(abx, _obx_find_nearest_line, (abx, section, nullptr, offset, &file, &function, &line)))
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
  obx *abx = fuzz::open_bytes(in, nullptr);
  if (abx == nullptr)
    return 0;
  if (coff_test::recognise(abx)) {
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
      print_symbols(abx, sink);
      std::fclose(sink);
    }
    for (asection *s = abx->sections; s != nullptr; s = s->next) {
      internal_reloc *relocs = _obx_coff_read_internal_relocs(abx, s, TRUE, nullptr, FALSE, nullptr);
      (void)relocs;
      if ((s->flags & OBX_SECT_CODE) != 0)
        ask_lines(abx, s);
    }
  }
  obx_close(abx);
  return 0;
}
