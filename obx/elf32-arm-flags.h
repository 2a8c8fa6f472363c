// ARM processor flags, machine selection and the ARM build-attribute merge.
#ifndef OBX_ELF32_ARM_FLAGS_H
#define OBX_ELF32_ARM_FLAGS_H

#include "elf-obx.h"

namespace obxlib {

obx_boolean elf32_arm_object_p(obx *abx);
int elf32_arm_obj_attrs_arg_type(int tag);
obx_boolean elf32_arm_set_private_flags(obx *abx, flagword flags);
obx_boolean elf32_arm_copy_private_obx_data(obx *ibx, obx *outbx);
obx_boolean elf32_arm_merge_private_obx_data(obx *ibx, obx *outbx);
obx_boolean elf32_arm_print_private_obx_data(obx *abx, void *ptr);
void elf32_arm_post_process_headers(obx *abx, obx_link_info *info);

// Section hooks of the ARM back end.
obx_boolean elf32_arm_section_flags(flagword *flags, const Elf_Internal_Shdr *hdr);
obx_boolean elf32_arm_new_section_hook(obx *abx, asection *section);

}  // namespace obxlib

#endif
