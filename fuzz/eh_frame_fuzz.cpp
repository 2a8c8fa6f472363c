// libFuzzer target: what ELF recognition accepts as an ARM object of either
// byte order, its symbols added to an ELF link table through the test-only
// link driver, then every ".eh_frame" parsed, its FDEs discarded by a fixed
// rule (every other one by offset), every offset mapped, the section
// written edited and the header made.  Shared outputs are left out: symbol
// input makes a dynamic string table for them that the table's teardown
// does not free yet.
#include "fuzz_input.h"
#include "link_driver.h"

#include "elf-eh-frame.h"

#include <algorithm>
#include <cstdlib>

using namespace obxlib;
using namespace linkdriver;

namespace {

obx_boolean every_other(obx_vma offset, void *) { return (offset / 8) % 2 == 1; }

template <typename Step> void each_frame(obx_link_info *info, Step &&step) {
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    for (asection *sec = input->sections; sec != nullptr; sec = sec->next)
      if (std::strcmp(sec->name, ".eh_frame") == 0) {
        elf_reloc_cookie cookie{};
        if (!init_reloc_cookie_for_section(&cookie, info, sec))
          continue;
        step(input, sec, &cookie);
        fini_reloc_cookie_for_section(&cookie, sec);
      }
}

bool size_frames(obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return true;
  asection *header = obx_make_section_anyway_with_flags(info->output_obx, ".eh_frame_hdr",
                                                        OBX_SECT_ALLOCATE | OBX_SECT_HAS_CONTENTS);
  if (header == nullptr)
    return false;
  header->output_section = header;
  header->vma = 0x20000;
  elf_hash_table(info)->eh_info.hdr_sec = header;
  _obx_elf_maybe_strip_eh_frame_hdr(info);
  _obx_elf_begin_eh_frame_parsing(info);
  each_frame(info, [&](obx *input, asection *sec, elf_reloc_cookie *cookie) {
    _obx_elf_parse_eh_frame(input, info, sec, cookie);
  });
  _obx_elf_end_eh_frame_parsing(info);
  each_frame(info, [&](obx *input, asection *sec, elf_reloc_cookie *cookie) {
    _obx_elf_discard_section_eh_frame(input, info, sec, every_other, cookie);
  });
  _obx_elf_discard_section_eh_frame_hdr(info->output_obx, info);
  return true;
}

bool write_frames(obx *output, obx_link_info *info) {
  if (!is_elf_hash_table(info->hash))
    return false;
  each_frame(info, [&](obx *input, asection *sec, elf_reloc_cookie *) {
    // Only a parsed section's size is that of contents read from the input.
    // Any other keeps the size its header claims, up to 4 GiB, and its
    // mapping is the identity: a few offsets try it.
    const obx_size_type raw = sec->rawsize != 0 ? sec->rawsize : sec->size;
    const obx_size_type span = sec->sec_info_type == OBX_SEC_INFO_EH_FRAME ? raw : std::min<obx_size_type>(raw, 16);
    for (obx_vma offset = 0; offset < span + 8; offset += 4)
      (void)_obx_elf_eh_frame_section_offset(output, info, sec, offset);
    obx_byte *contents = nullptr;
    if (sec->sec_info_type != OBX_SEC_INFO_EH_FRAME || !obx_malloc_and_get_section(input, sec, &contents) ||
        contents == nullptr) {
      std::free(contents);
      return;
    }
    std::free(_obx_elf_edit_eh_frame_contents(output, info, sec, contents));
    std::free(contents);
  });
  eh_frame_hdr_info &eh = elf_hash_table(info)->eh_info;
  if (eh.hdr_sec != nullptr && obx_get_section_by_name(output, ".eh_frame") != nullptr)
    std::free(_obx_elf_eh_frame_hdr_contents(output, info));
  std::free(eh.array);
  eh.array = nullptr;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
    fuzz::input in{data, size};
    link_plan plan;
    plan.output_target = target;
    plan.inputs = {"fuzz"};
    plan.sections = {{".text", 0x8000, {".text", ".text.*"}, {}},
                     {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                     {".eh_frame", 0x10000, {".eh_frame"}, {}}};
    plan.options = [](obx_link_info *info) { info->eh_frame_hdr = 1; };
    plan.steps.open_input = [&](const std::string &) { return fuzz::open_bytes(in, target); };
    plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
    plan.steps.sizing = size_frames;
    plan.steps.placed = write_frames;
    (void)run_link(plan);
  }
  return 0;
}
