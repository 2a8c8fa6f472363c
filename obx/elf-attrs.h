// Build attributes of ELF files: the store kept in a descriptor's ELF data,
// reading an attributes section, sizing and writing one, and merging the
// compatibility tag that every vendor shares.
#ifndef OBX_ELF_ATTRS_H
#define OBX_ELF_ATTRS_H

#include "elf-obx.h"

namespace obxlib {

// Sub-subsection tags and the first tag that is ever written.
inline constexpr unsigned int Tag_File = 1;
inline constexpr unsigned int Tag_Section = 2;
inline constexpr unsigned int Tag_Symbol = 3;
inline constexpr unsigned int Tag_compatibility = 32;
inline constexpr unsigned int LEAST_KNOWN_OBJ_ATTRIBUTE = 4;

// Attribute type bits and argument types.
inline constexpr int ATTR_TYPE_FLAG_INT_VAL = 1;
inline constexpr int ATTR_TYPE_FLAG_STR_VAL = 2;

unsigned int uleb128_size(unsigned int value);
obx_byte *write_uleb128(obx_byte *buffer, unsigned int value);
bool is_default_attr(const obj_attribute *attr);
obx_size_type obj_attr_size(unsigned int tag, const obj_attribute *attr);
obx_byte *write_obj_attribute(obx_byte *buffer, unsigned int tag, const obj_attribute *attr);

const char *vendor_obj_attr_name(obx *abx, int vendor);
obx_size_type vendor_obj_attr_size(obx *abx, int vendor);
obx_size_type obx_elf_obj_attr_size(obx *abx);
void obx_elf_set_obj_attr_contents(obx *abx, obx_byte *contents, obx_size_type size);

// Each answers the stored attribute, or null when an allocation failed.
obj_attribute *elf_new_obj_attr(obx *abx, int vendor, unsigned int tag);
obj_attribute *obx_elf_add_obj_attr_int(obx *abx, int vendor, unsigned int tag, unsigned int value);
obj_attribute *obx_elf_add_obj_attr_string(obx *abx, int vendor, unsigned int tag, const char *string);
obj_attribute *obx_elf_add_obj_attr_compat(obx *abx, int vendor, unsigned int value, const char *string);
char *_obx_elf_attr_strdup(obx *abx, const char *string);

unsigned int obx_elf_get_obj_attr_int(obx *abx, int vendor, unsigned int tag);
void _obx_elf_copy_obj_attributes(obx *ibx, obx *outbx);
int _obx_elf_obj_attrs_arg_type(obx *abx, int vendor, unsigned int tag);
void _obx_elf_parse_attributes(obx *abx, Elf_Internal_Shdr *hdr);
obx_boolean _obx_elf_merge_object_attributes(obx *ibx, obx *outbx);

}  // namespace obxlib

#endif
