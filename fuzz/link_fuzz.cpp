// libFuzzer target: any bytes as an ELF object of each listed ELF vector;
// every section read relocated outside a link, then the object's symbols
// entered into a fresh generic link table with callbacks that accept all.
#include "fuzz_input.h"
#include "genlink.h"

#include <cstdlib>

using namespace obxlib;

namespace {

// Sections larger than this are not read; the work of one input stays small.
constexpr obx_size_type section_limit = 1u << 20;

obx_boolean accept_member(obx_link_info *, obx *, const char *) { return TRUE; }
obx_boolean accept_definition(obx_link_info *, const char *, obx *, asection *, obx_vma, obx *, asection *,
                              obx_vma) {
  return TRUE;
}
obx_boolean accept_common(obx_link_info *, const char *, obx *, obx_link_hash_type, obx_vma, obx *,
                          obx_link_hash_type, obx_vma) {
  return TRUE;
}
obx_boolean accept_set(obx_link_info *, obx_link_hash_entry *, obx_reloc_code_real_type, obx *, asection *,
                       obx_vma) {
  return TRUE;
}
obx_boolean accept_constructor(obx_link_info *, obx_boolean, const char *, obx *, asection *, obx_vma) {
  return TRUE;
}
obx_boolean accept_warning(obx_link_info *, const char *, const char *, obx *, asection *, obx_vma) { return TRUE; }

constexpr obx_link_callbacks accepting = [] {
  obx_link_callbacks c{};
  c.add_archive_element = accept_member;
  c.multiple_definition = accept_definition;
  c.multiple_common = accept_common;
  c.add_to_set = accept_set;
  c.constructor = accept_constructor;
  c.warning = accept_warning;
  return c;
}();

void read_relocated(obx *abx) {
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (s->size > section_limit || s->rawsize > section_limit)
      continue;
    obx_byte *data = obx_simple_get_relocated_section_contents(abx, s, nullptr, nullptr);
    std::free(data);
  }
}

void add_symbols(obx *abx, obx_boolean collect) {
  obx_link_info info{};
  info.callbacks = &accepting;
  info.output_obx = abx;
  info.hash = _obx_generic_link_hash_table_create(abx);
  if (info.hash == nullptr)
    return;
  (void)(collect ? _obx_generic_link_add_symbols_collect(abx, &info) : _obx_generic_link_add_symbols(abx, &info));
  obx_link_repair_undef_list(info.hash);
  _obx_generic_link_hash_table_free(info.hash);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  // Both modes of symbol input, each over both byte orders.
  const struct {
    const char *target;
    obx_boolean collect;
  } vectors[] = {{"elf32-littlearm", FALSE}, {"elf32-bigarm", TRUE}, {"elf32-little", TRUE}, {"elf32-big", FALSE}};
  for (const auto &[target, collect] : vectors) {
    obx *abx = fuzz::open_bytes(in, target);
    if (abx == nullptr)
      return 0;
    if (obx_check_format(abx, obx_object) && obx_get_target(abx) == obx_find_target(target, nullptr)) {
      read_relocated(abx);
      add_symbols(abx, collect);
    }
    obx_close(abx);
  }
  return 0;
}
