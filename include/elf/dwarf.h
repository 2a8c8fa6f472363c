// DWARF version 1 numbers read by the line-lookup reader: the tags and
// attributes it looks at, and the forms held in an attribute's low 4 bits.
#ifndef ELF_DWARF_H
#define ELF_DWARF_H

namespace obxlib {

enum dwarf1_tag : unsigned {
  TAG_padding = 0x0000,
  TAG_entry_point = 0x0003,
  TAG_global_subroutine = 0x0006,
  TAG_compile_unit = 0x0011,
  TAG_subroutine = 0x0014,
  TAG_inlined_subroutine = 0x001d,
};

enum dwarf1_attribute : unsigned {
  AT_sibling = 0x0012,
  AT_name = 0x0038,
  AT_stmt_list = 0x0106,
  AT_low_pc = 0x0111,
  AT_high_pc = 0x0121,
};

enum dwarf1_form : unsigned {
  FORM_ADDR = 1,
  FORM_REF = 2,
  FORM_BLOCK2 = 3,
  FORM_BLOCK4 = 4,
  FORM_DATA2 = 5,
  FORM_DATA4 = 6,
  FORM_DATA8 = 7,
  FORM_STRING = 8,
};

inline constexpr unsigned dwarf1_form_of(unsigned attribute) { return attribute & 0xf; }

}  // namespace obxlib

#endif
