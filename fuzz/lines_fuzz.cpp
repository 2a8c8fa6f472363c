// libFuzzer target over the line readers: any bytes recognised as an ELF
// file are asked the nearest line at addresses of every code section (DWARF
// 1, DWARF 2 and stabs through the vector's slot, with the file's own
// symbols, against which an object's debugging sections are relocated), the
// inliner chain after each answer, and the declaration line of a function
// and a variable.
#include "elf-obx.h"

#include "fuzz_input.h"

#include <cstring>
#include <vector>

using namespace obxlib;

namespace {

constexpr obx_vma max_queries = 96;

void ask_section(obx *abx, asection *section, asymbol **symbols) {
  // The queries are counted apart from the offset: in a section reaching
  // the top of the address space the offset wraps round to the start.
  obx_vma step = section->size / max_queries + 2;
  obx_vma offset = 0;
  for (obx_vma query = 0; query < max_queries && offset < section->size + 4; ++query, offset += step) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    if (!OBX_SEND(abx, _obx_find_nearest_line, (abx, section, symbols, offset, &file, &function, &line)))
      continue;
    for (const char *text : {file, function})
      if (text != nullptr)
        (void)std::strlen(text);
    for (int depth = 0; depth < 64 && OBX_SEND(abx, _obx_find_inliner_info, (abx, &file, &function, &line));
         ++depth)
      for (const char *text : {file, function})
        if (text != nullptr)
          (void)std::strlen(text);
  }
}

void ask_declarations(obx *abx, asection *code) {
  asection *data = obx_get_section_by_name(abx, ".data");
  asymbol symbols[] = {
      {abx, "main", 0, OBX_SYM_FUNCTION | OBX_SYM_GLOBAL, code, {nullptr}},
      {abx, "counter", 0, OBX_SYM_LOCAL, data != nullptr ? data : code, {nullptr}},
  };
  for (asymbol &symbol : symbols) {
    const char *file = nullptr;
    unsigned line = 0;
    if (OBX_SEND(abx, _obx_find_line, (abx, nullptr, &symbol, &file, &line)) && file != nullptr)
      (void)std::strlen(file);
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
  if (obx_check_format(abx, obx_object) && obx_get_flavour(abx) == obx_target_elf_flavour) {
    std::vector<asymbol *> symbols;
    long bound = obx_get_symtab_upper_bound(abx);
    if (bound > 0) {
      symbols.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
      if (obx_canonicalize_symtab(abx, symbols.data()) < 0)
        symbols.clear();
    }
    asection *first_code = nullptr;
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      if ((s->flags & OBX_SECT_CODE) != 0) {
        ask_section(abx, s, symbols.empty() ? nullptr : symbols.data());
        if (first_code == nullptr)
          first_code = s;
      }
    if (first_code != nullptr)
      ask_declarations(abx, first_code);
  }
  obx_close(abx);
  return 0;
}
