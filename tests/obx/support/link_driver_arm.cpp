// The link driver's ARM steps: the ARM options after the table is made,
// the first ordinary input as glue owner, and before placement the mapping
// symbols, the VFP11 scan and the relocation scan of every ARM input and
// the glue's contents; after placement the VFP11 veneers' addresses.
#include "link_driver.h"

#include "elf32-arm-link.h"
#include "elf32-arm-secdata.h"
#include "elf32-arm-vfp11.h"

namespace linkdriver {

namespace {

bool is_arm_input(const obx *input) {
  return obx_get_flavour(input) == obx_target_elf_flavour && get_elf_backend_data(input)->elf_machine_code == EM_ARM;
}

}  // namespace

bool arm_set_options(obx *output, obx_link_info *info, const link_plan &plan) {
  if (elf32_arm_hash_table(info) == nullptr || !plan.arm)
    return true;
  const arm_link_options &o = *plan.arm;
  obx_elf32_arm_set_target_relocs(output, info, o.target1_is_rel, o.target2.c_str(), o.fix_v4bx, o.use_blx,
                                  static_cast<obx_arm_vfp11_fix>(o.vfp11_fix), o.no_enum_size_warning, o.pic_veneer);
  if (o.be8)
    obx_elf32_arm_set_byteswap_code(info, 1);
  return true;
}

bool arm_make_glue_owner(obx_link_info *info) {
  if (elf32_arm_hash_table(info) == nullptr)
    return true;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    if ((input->flags & OBX_FILE_DYNAMIC) == 0 && is_arm_input(input))
      return obx_elf32_arm_get_obx_for_interworking(input, info) && obx_elf32_arm_add_glue_sections_to_obx(input, info);
  return true;
}

bool arm_prepare_sizing(obx_link_info *info) {
  if (elf32_arm_hash_table(info) != nullptr)
    obx_elf32_arm_set_vfp11_fix(info->output_obx, info);
  return true;
}

bool arm_size_glue(obx_link_info *info, bool dynamic_sized) {
  if (elf32_arm_hash_table(info) == nullptr)
    return true;
  // Where the dynamic sizing met a dynamic object, the back end's sizing
  // hook has run the scans.
  if (dynamic_sized && elf_hash_table(info)->dynobj != nullptr)
    return obx_elf32_arm_allocate_interworking_sections(info);
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
    if (!is_arm_input(input))
      continue;
    obx_elf32_arm_init_maps(input);
    if (!obx_elf32_arm_vfp11_erratum_scan(input, info) || !obx_elf32_arm_process_before_allocation(input, info))
      return false;
  }
  return obx_elf32_arm_allocate_interworking_sections(info);
}

bool arm_place_veneers(obx_link_info *info) {
  if (elf32_arm_hash_table(info) == nullptr)
    return true;
  for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
    if (is_arm_input(input) && !obx_elf32_arm_vfp11_fix_veneer_locations(input, info))
      return false;
  return true;
}

const std::vector<std::string> &arm_glue_patterns() {
  static const std::vector<std::string> patterns = {ARM2THUMB_GLUE_SECTION_NAME, THUMB2ARM_GLUE_SECTION_NAME,
                                                    VFP11_ERRATUM_VENEER_SECTION_NAME, ARM_BX_GLUE_SECTION_NAME};
  return patterns;
}

}  // namespace linkdriver
