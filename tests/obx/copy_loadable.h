// Writes the loadable sections of a program file (at their addresses) and
// its start address into a new file of a named target, through the
// library's own writer.
#ifndef TESTS_OBX_COPY_LOADABLE_H
#define TESTS_OBX_COPY_LOADABLE_H

#include "libobx.h"

#include <string>
#include <utility>
#include <vector>

inline bool copy_loadable(const std::string &from, const std::string &to, const char *target) {
  using namespace obxlib;
  obx *in = obx_openr(from.c_str(), nullptr);
  if (in == nullptr || !obx_check_format(in, obx_object))
    return false;
  obx *out = obx_openw(to.c_str(), target);
  bool ok = out != nullptr && obx_set_format(out, obx_object);
  std::vector<std::pair<asection *, asection *>> copies;
  constexpr flagword loaded = OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
  for (asection *s = in->sections; ok && s != nullptr; s = s->next) {
    if ((s->flags & loaded) != loaded || s->size == 0)
      continue;
    asection *o = obx_make_section_with_flags(out, s->name, s->flags);
    ok = o != nullptr && obx_set_section_size(out, o, s->size);
    if (ok) {
      o->vma = s->vma;
      o->lma = s->lma;
      copies.emplace_back(s, o);
    }
  }
  for (auto [s, o] : copies) {
    std::vector<obx_byte> bytes(s->size);
    ok = ok && obx_get_section_contents(in, s, bytes.data(), 0, s->size) &&
         obx_set_section_contents(out, o, bytes.data(), 0, s->size);
  }
  if (out != nullptr) {
    obx_set_start_address(out, obx_get_start_address(in));
    ok = obx_close(out) && ok;
  }
  obx_close(in);
  return ok;
}

#endif
