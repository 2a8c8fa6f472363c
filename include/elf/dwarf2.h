// DWARF version 2 numbers read by the line-lookup reader: the tags,
// attributes and forms it looks at, the line-program opcodes and the one
// location operation it understands.
#ifndef ELF_DWARF2_H
#define ELF_DWARF2_H

namespace obxlib {

enum dwarf_tag : unsigned {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
};

enum dwarf_attribute : unsigned {
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  // Refers to the entry that holds the shared attributes, such as the name, of an inlined or
  // out-of-line instance.
  DW_AT_abstract_origin = 0x31,
  DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b,
  DW_AT_external = 0x3f,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_MIPS_linkage_name = 0x2007,
};

enum dwarf_form : unsigned {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  // An offset into the separate .debug_str section, unlike DW_FORM_string, whose text stands in
  // place.
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  // The actual form comes first in the data as a LEB128 number, so it must be read before the
  // value.
  DW_FORM_indirect = 0x16,
};

enum dwarf_line_number_ops : unsigned {
  // A zero byte introduces a length and then one of the DW_LNE codes below.
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  // Its operand is a plain 16-bit number, not LEB128, and isn't scaled by the minimum instruction
  // length.
  DW_LNS_fixed_advance_pc = 9,
};

enum dwarf_line_number_x_ops : unsigned {
  // Ends a run of addresses, after which the line state starts afresh.
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
};

inline constexpr unsigned DW_OP_addr = 0x03;

}  // namespace obxlib

#endif
