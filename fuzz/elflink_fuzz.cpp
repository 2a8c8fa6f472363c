// libFuzzer target: the input, recognised as an archive, an object or a
// shared library of either ARM byte order, added after a fixed clang-19
// object of that order to a fresh executable link and a fresh
// shared-library link through the ARM vector's own symbol input (a shared
// library comes as needed into the second); an object's sections, and those
// of a second copy of it, first go through the vector's duplicate-section
// rule; then every section of the input has its relocations read.  Then the
// input and the fixed object are linked whole into an executable in memory
// through the link driver and the ARM back end, in each byte order (with
// the VFP11 fix in scalar and in vector mode), and once more with unused
// sections collected from every global definition, frames and stabs of
// removed code then discarded; the VFP11 scan also reads the input as ARM
// code.  Failures answer false; nothing may crash or read out of bounds.
#include "elf32-arm-vfp11.h"
#include "elflink.h"
#include "fuzz_input.h"
#include "link_driver.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace obxlib;

namespace {

void ignore_einfo(const char *, ...) {}

bool count_hazard(void *, obx_vma, unsigned int) { return true; }

void run_duplicate_rule(obx *abx, obx_link_info *info) {
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    OBX_SEND(abx, _section_already_linked, (abx, s, info));
}

// The symbol caches duplicate matching leaves, freed as the final link does.
void free_symbol_cache(obx *abx) {
  if (abx != nullptr && abx->format == obx_object && abx->xvec->flavour == obx_target_elf_flavour) {
    std::free(elf_tdata(abx)->symbuf);
    elf_tdata(abx)->symbuf = nullptr;
  }
}

void link_once(fuzz::input &in, const char *target, bool shared) {
  obx *output = obx_openw("/dev/null", target);
  if (output == nullptr || !obx_set_format(output, obx_object))
    return;
  const bool big = std::strcmp(target, "elf32-bigarm") == 0;
  obx *fixed = obx_openr(big ? ELFLINK_FUZZ_FIXED_DIR "/be/main.o" : ELFLINK_FUZZ_FIXED_DIR "/le/main.o", target);
  obx *input = fuzz::open_bytes(in, target);
  obx *twin = fuzz::open_bytes(in, target);
  obx_link_info info{};
  info.output_obx = output;
  info.shared = shared;
  info.executable = !shared;
  info.emit_hash = 1;
  static constexpr obx_link_callbacks callbacks = [] {
    obx_link_callbacks c{};
    c.add_archive_element = [](obx_link_info *, obx *, const char *) -> obx_boolean { return TRUE; };
    c.multiple_definition = [](obx_link_info *, const char *, obx *, asection *, obx_vma, obx *, asection *,
                               obx_vma) -> obx_boolean { return TRUE; };
    c.multiple_common = [](obx_link_info *, const char *, obx *, obx_link_hash_type, obx_vma, obx *,
                           obx_link_hash_type, obx_vma) -> obx_boolean { return TRUE; };
    c.warning = [](obx_link_info *, const char *, const char *, obx *, asection *, obx_vma) -> obx_boolean {
      return TRUE;
    };
    c.notice = [](obx_link_info *, const char *, obx *, asection *, obx_vma) -> obx_boolean { return TRUE; };
    c.einfo = ignore_einfo;
    return c;
  }();
  info.callbacks = &callbacks;
  info.hash = obx_link_hash_table_create(output);
  const bool table = obx_section_already_linked_table_init();
  if (table && info.hash != nullptr && fixed != nullptr && obx_check_format(fixed, obx_object) &&
      obx_link_add_symbols(fixed, &info) && input != nullptr && twin != nullptr) {
    const bool archive = obx_check_format(input, obx_archive);
    if (archive || obx_check_format(input, obx_object)) {
      if (shared && !archive)
        obx_elf_set_dyn_lib_class(input, DYN_AS_NEEDED);
      if (!archive && obx_check_format(twin, obx_object)) {
        run_duplicate_rule(input, &info);
        run_duplicate_rule(twin, &info);
      }
      (void)obx_link_add_symbols(input, &info);
      if (!archive && input->xvec->flavour == obx_target_elf_flavour)
        for (asection *s = input->sections; s != nullptr; s = s->next)
          std::free(_obx_elf_link_read_relocs(input, s, nullptr, nullptr, FALSE));
    }
  }
  if (info.hash != nullptr)
    _obx_generic_link_hash_table_free(info.hash);
  if (table)
    obx_section_already_linked_table_free();
  free_symbol_cache(input);
  free_symbol_cache(twin);
  if (twin != nullptr)
    obx_close(twin);
  if (input != nullptr)
    obx_close(input);
  if (fixed != nullptr)
    obx_close(fixed);
  obx_close_all_done(output);
}

// Every global definition of the table, as roots of a collection.
struct definition_roots {
  std::vector<obx_sym_chain> chain;
};

obx_boolean add_root(elf_link_hash_entry *h, void *data) {
  if (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak)
    static_cast<definition_roots *>(data)->chain.push_back({nullptr, h->root.root.string});
  return TRUE;
}

// The whole link, from symbol input to the written sections; with gc the
// unused sections are collected first, from "main", every other global
// definition and the kept sections.
void final_link_once(const std::uint8_t *data, std::size_t size, bool big, bool gc, obx_arm_vfp11_fix vfp11) {
  fuzz::input in{data, size};
  const char *target = big ? "elf32-bigarm" : "elf32-littlearm";
  linkdriver::link_plan plan;
  definition_roots roots;
  if (gc) {
    plan.options = [](obx_link_info *info) {
      info->gc_sections = 1;
      info->eh_frame_hdr = 1;
    };
    plan.steps.inputs_added = [&roots](obx_link_info *info) {
      if (!is_elf_hash_table(info->hash))
        return true;
      elf_link_hash_traverse(elf_hash_table(info), add_root, &roots);
      for (std::size_t i = 1; i < roots.chain.size(); ++i)
        roots.chain[i - 1].next = &roots.chain[i];
      info->gc_sym_list = roots.chain.empty() ? nullptr : &roots.chain.front();
      return true;
    };
    plan.dynamic = linkdriver::dynamic_sizing{};
  }
  linkdriver::arm_link_options arm;
  arm.vfp11_fix = vfp11;
  plan.arm = arm;
  plan.output_target = target;
  plan.inputs = {std::string(ELFLINK_FUZZ_FIXED_DIR) + (big ? "/be/main.o" : "/le/main.o"), "fuzz"};
  plan.steps.open_input = [&in, target](const std::string &path) -> obx * {
    return path == "fuzz" ? fuzz::open_bytes(in, target) : obx_openr(path.c_str(), target);
  };
  plan.sections = {{".text", 0x8000, {".text*"}, {}},
                   {".data", std::nullopt, {".rodata*", ".data*"}, {}},
                   {".bss", std::nullopt, {".bss*", "COMMON"}, {}},
                   {".ARM.exidx", std::nullopt, {".ARM.exidx*"}, {}},
                   {".eh_frame", std::nullopt, {".eh_frame"}, {}},
                   {".eh_frame_hdr", std::nullopt, {".eh_frame_hdr"}, {}},
                   {".stab", std::nullopt, {".stab"}, {}},
                   {".stabstr", std::nullopt, {".stabstr"}, {}},
                   {".ARM.attributes", std::nullopt, {".ARM.attributes"}, {}}};
  plan.entry = "main";
  plan.steps.placed = [](obx *output, obx_link_info *) { return fuzz::small_image(output); };
  (void)linkdriver::run_link(plan);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"})
    for (bool shared : {false, true}) {
      fuzz::input in{data, size};
      link_once(in, target, shared);
    }
  final_link_once(data, size, false, false, OBX_ARM_VFP11_FIX_SCALAR);
  final_link_once(data, size, true, false, OBX_ARM_VFP11_FIX_VECTOR);
  final_link_once(data, size, false, true, OBX_ARM_VFP11_FIX_DEFAULT);
  // The input as one ARM run, its words in each byte order and mode.
  const elf32_arm_section_map run[] = {{0, 'a'}};
  for (bool big : {false, true})
    obx_arm_vfp11_scan_code(data, static_cast<obx_size_type>(size), run, 1, big,
                            big ? OBX_ARM_VFP11_FIX_VECTOR : OBX_ARM_VFP11_FIX_SCALAR, count_hazard, nullptr);
  return 0;
}
