// ARM relocation kinds: the two tables of descriptions, the map from the
// library's generic codes to ARM types, and the lookups by type, code and name.
#include "elf32-arm-howto.h"

#include <safe-ctype.h>

#include <iterator>

namespace obxlib {

namespace {

// Fills a table slot whose type number has no description. Every field is zero or null, and the
// null name is what lets elf32_arm_reloc_name_lookup step over the slot. The slots have to stay,
// because elf32_arm_howto_from_type uses the type as an index: without the one at 99, type 100
// would return the R_ARM_ZYX_VTINHERIT row.
constexpr reloc_howto_type empty_row() { return reloc_howto_type{}; }

// Describes a type by number and name only. Shift, size, width and both masks are zero and the
// overflow check is complain_overflow_dont, so the row gives a caller nothing to extract or patch,
// yet it can still be found by type and by name. The name pointer must stay valid as long as the
// table does, which holds for the string literals passed below.
constexpr reloc_howto_type old_row(unsigned type, const char *name) {
  return {type, 0, 0, 0, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, name, FALSE, 0, 0, FALSE};
}

// Pairs one generic code with the ELF type number that elf32_arm_reloc_type_lookup hands on to
// elf32_arm_howto_from_type.
struct elf32_arm_reloc_map_row {
  obx_reloc_code_real_type code;
  // One byte is enough, as ELF32 keeps the type in the low 8 bits of r_info. The values used below
  // run from 0 to 108 and none falls on an empty slot, so a lookup by code that succeeds ends in a
  // filled row of the first howto table.
  unsigned char elf_reloc_val;
};

// The search runs from the top, so the first row with a code decides. OBX_RELOC_ARM_PLT32 is
// listed twice with the same type, 27, and the second row changes nothing. Branch codes and branch
// types carry different numbers, since the code counts the bits of the byte offset and the type
// leaves out the lowest bit, which is not stored: OBX_RELOC_THUMB_PCREL_BRANCH12 maps to 102,
// R_ARM_THM_JUMP11, and OBX_RELOC_THUMB_PCREL_BRANCH7 to 52, R_ARM_THM_JUMP6. A new pair needs a
// type that has a filled row in a howto table.
constexpr elf32_arm_reloc_map_row elf32_arm_reloc_map[] = {
    {OBX_RELOC_NONE, 0}, {OBX_RELOC_ARM_PCREL_BRANCH, 1}, {OBX_RELOC_ARM_PCREL_CALL, 28},
    {OBX_RELOC_ARM_PCREL_JUMP, 29}, {OBX_RELOC_ARM_PCREL_BLX, 15}, {OBX_RELOC_THUMB_PCREL_BLX, 16}, {OBX_RELOC_32, 2},
    {OBX_RELOC_32_PCREL, 3}, {OBX_RELOC_8, 8}, {OBX_RELOC_16, 5}, {OBX_RELOC_ARM_OFFSET_IMM, 6},
    {OBX_RELOC_ARM_THUMB_OFFSET, 7}, {OBX_RELOC_THUMB_PCREL_BRANCH25, 30}, {OBX_RELOC_THUMB_PCREL_BRANCH23, 10},
    {OBX_RELOC_THUMB_PCREL_BRANCH12, 102}, {OBX_RELOC_THUMB_PCREL_BRANCH20, 51}, {OBX_RELOC_THUMB_PCREL_BRANCH9, 103},
    {OBX_RELOC_THUMB_PCREL_BRANCH7, 52}, {OBX_RELOC_ARM_GLOB_DAT, 21}, {OBX_RELOC_ARM_JUMP_SLOT, 22},
    {OBX_RELOC_ARM_RELATIVE, 23}, {OBX_RELOC_ARM_GOTOFF, 24}, {OBX_RELOC_ARM_GOTPC, 25}, {OBX_RELOC_ARM_GOT32, 26},
    {OBX_RELOC_ARM_PLT32, 27}, {OBX_RELOC_ARM_TARGET1, 38}, {OBX_RELOC_ARM_ROSEGREL32, 39},
    {OBX_RELOC_ARM_SBREL32, 9}, {OBX_RELOC_ARM_PREL31, 42}, {OBX_RELOC_ARM_TARGET2, 41}, {OBX_RELOC_ARM_PLT32, 27},
    {OBX_RELOC_ARM_TLS_GD32, 104}, {OBX_RELOC_ARM_TLS_LDO32, 106}, {OBX_RELOC_ARM_TLS_LDM32, 105},
    {OBX_RELOC_ARM_TLS_DTPMOD32, 17}, {OBX_RELOC_ARM_TLS_DTPOFF32, 18}, {OBX_RELOC_ARM_TLS_TPOFF32, 19},
    {OBX_RELOC_ARM_TLS_IE32, 107}, {OBX_RELOC_ARM_TLS_LE32, 108}, {OBX_RELOC_VTABLE_INHERIT, 101},
    {OBX_RELOC_VTABLE_ENTRY, 100}, {OBX_RELOC_ARM_MOVW, 43}, {OBX_RELOC_ARM_MOVT, 44}, {OBX_RELOC_ARM_MOVW_PCREL, 45},
    {OBX_RELOC_ARM_MOVT_PCREL, 46}, {OBX_RELOC_ARM_THUMB_MOVW, 47}, {OBX_RELOC_ARM_THUMB_MOVT, 48},
    {OBX_RELOC_ARM_THUMB_MOVW_PCREL, 49}, {OBX_RELOC_ARM_THUMB_MOVT_PCREL, 50}, {OBX_RELOC_ARM_ALU_PC_G0_NC, 57},
    {OBX_RELOC_ARM_ALU_PC_G0, 58}, {OBX_RELOC_ARM_ALU_PC_G1_NC, 59}, {OBX_RELOC_ARM_ALU_PC_G1, 60},
    {OBX_RELOC_ARM_ALU_PC_G2, 61}, {OBX_RELOC_ARM_LDR_PC_G0, 4}, {OBX_RELOC_ARM_LDR_PC_G1, 62},
    {OBX_RELOC_ARM_LDR_PC_G2, 63}, {OBX_RELOC_ARM_LDRS_PC_G0, 64}, {OBX_RELOC_ARM_LDRS_PC_G1, 65},
    {OBX_RELOC_ARM_LDRS_PC_G2, 66}, {OBX_RELOC_ARM_LDC_PC_G0, 67}, {OBX_RELOC_ARM_LDC_PC_G1, 68},
    {OBX_RELOC_ARM_LDC_PC_G2, 69}, {OBX_RELOC_ARM_ALU_SB_G0_NC, 70}, {OBX_RELOC_ARM_ALU_SB_G0, 71},
    {OBX_RELOC_ARM_ALU_SB_G1_NC, 72}, {OBX_RELOC_ARM_ALU_SB_G1, 73}, {OBX_RELOC_ARM_ALU_SB_G2, 74},
    {OBX_RELOC_ARM_LDR_SB_G0, 75}, {OBX_RELOC_ARM_LDR_SB_G1, 76}, {OBX_RELOC_ARM_LDR_SB_G2, 77},
    {OBX_RELOC_ARM_LDRS_SB_G0, 78}, {OBX_RELOC_ARM_LDRS_SB_G1, 79}, {OBX_RELOC_ARM_LDRS_SB_G2, 80},
    {OBX_RELOC_ARM_LDC_SB_G0, 81}, {OBX_RELOC_ARM_LDC_SB_G1, 82}, {OBX_RELOC_ARM_LDC_SB_G2, 83},
    {OBX_RELOC_ARM_V4BX, 40},
};
// Stops the build when a row is added or lost without this count being changed too. It counts rows
// and not distinct codes, so both PLT32 rows are among the 78, and it says nothing about whether
// the type numbers are right.
static_assert(std::size(elf32_arm_reloc_map) == 78);

// Walks both names together until one ends or a character differs. Both pointers must be non-null,
// because their first characters are read before anything else is tested.
bool same_name_ignoring_case(const char *a, const char *b) {
  // The casts keep a byte of 0x80 or more from reaching TOLOWER as a negative number where plain
  // char is signed.
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (kest::TOLOWER(static_cast<unsigned char>(*a)) != kest::TOLOWER(static_cast<unsigned char>(*b)))
      return false;
  // At least one string is used up here, so the two characters are equal only when both have
  // ended. This rejects a mere prefix, and the table holds such pairs: R_ARM_ALU_PC_G0_NC at 57
  // comes before R_ARM_ALU_PC_G0 at 58, so without this test a search for the shorter name would
  // stop at 57. With it, the underscore is compared with the terminator and the row is passed
  // over.
  return *a == *b;
}

}  // namespace

// The row at index n describes type n, so a row may be filled in but not moved, removed or
// inserted. The columns are type, right shift, size code (0 byte, 1 halfword, 2 word), width in
// bits, pc-relative flag, bit position, overflow check, handler, name, in-place flag, source mask,
// destination mask and pc-relative offset flag. Type 102, for example, has shift 1, width 11 and
// mask 0x7ff: the byte offset is halved and kept in the low 11 bits. constinit demands a constant
// initializer, so the table is ready before any dynamic initialization runs.
constinit const reloc_howto_type elf32_arm_howto_table_1[112] = {
    {0, 0, 0, 0, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_NONE", FALSE, 0x0, 0x0, FALSE},
    {1, 2, 2, 24, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_PC24", FALSE, 0xffffff, 0xffffff, TRUE},
    {2, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_ABS32", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {3, 0, 2, 32, TRUE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_REL32", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {4, 0, 0, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_PC_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {5, 0, 1, 16, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_ABS16", FALSE, 0xffff, 0xffff, FALSE},
    {6, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_ABS12", FALSE, 0xfff, 0xfff, FALSE},
    {7, 6, 1, 5, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_THM_ABS5", FALSE, 0x7e0, 0x7e0, FALSE},
    {8, 0, 0, 8, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_ABS8", FALSE, 0xff, 0xff, FALSE},
    {9, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_SBREL32", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {10, 1, 2, 25, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_CALL", FALSE, 0x7ff07ff, 0x7ff07ff, TRUE},
    {11, 1, 1, 8, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_PC8", FALSE, 0xff, 0xff, TRUE},
    {12, 1, 1, 32, FALSE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_BREL_ADJ", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {13, 0, 0, 0, FALSE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_SWI24", FALSE, 0x0, 0x0, FALSE},
    {14, 0, 0, 0, FALSE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_SWI8", FALSE, 0x0, 0x0, FALSE},
    {15, 2, 2, 25, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_XPC25", FALSE, 0xffffff, 0xffffff, TRUE},
    {16, 2, 2, 22, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_XPC22", FALSE, 0x7ff07ff, 0x7ff07ff, TRUE},
    {17, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_DTPMOD32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {18, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_DTPOFF32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {19, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_TPOFF32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {20, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_COPY", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {21, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GLOB_DAT", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {22, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_JUMP_SLOT", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {23, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_RELATIVE", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {24, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GOTOFF32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {25, 0, 2, 32, TRUE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GOTPC", TRUE, 0xffffffff, 0xffffffff, TRUE},
    {26, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GOT32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {27, 2, 2, 24, TRUE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_PLT32", FALSE, 0xffffff, 0xffffff, TRUE},
    {28, 2, 2, 24, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_CALL", FALSE, 0xffffff, 0xffffff, TRUE},
    {29, 2, 2, 24, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_JUMP24", FALSE, 0xffffff, 0xffffff, TRUE},
    {30, 1, 2, 24, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_JUMP24", FALSE, 0x7ff2fff, 0x7ff2fff, TRUE},
    {31, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_BASE_ABS", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {32, 0, 2, 12, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PCREL_7_0", FALSE, 0xfff, 0xfff, TRUE},
    {33, 0, 2, 12, TRUE, 8, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PCREL_15_8", FALSE, 0xfff, 0xfff, TRUE},
    {34, 0, 2, 12, TRUE, 16, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PCREL_23_15", FALSE, 0xfff, 0xfff, TRUE},
    {35, 0, 2, 12, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_SBREL_11_0", FALSE, 0xfff, 0xfff, FALSE},
    {36, 0, 2, 8, FALSE, 12, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SBREL_19_12", FALSE, 0xff000, 0xff000, FALSE},
    {37, 0, 2, 8, FALSE, 20, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SBREL_27_20", FALSE, 0xff00000, 0xff00000, FALSE},
    {38, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_TARGET1", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {39, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ROSEGREL32", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {40, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_V4BX", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {41, 0, 2, 32, FALSE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_TARGET2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {42, 0, 2, 31, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_PREL31", FALSE, 0x7fffffff, 0x7fffffff, TRUE},
    {43, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_MOVW_ABS_NC", FALSE, 0xffff, 0xffff, FALSE},
    {44, 0, 2, 16, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_MOVT_ABS", FALSE, 0xffff, 0xffff, FALSE},
    {45, 0, 2, 16, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_MOVW_PREL_NC", FALSE, 0xffff, 0xffff, TRUE},
    {46, 0, 2, 16, TRUE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_MOVT_PREL", FALSE, 0xffff, 0xffff, TRUE},
    {47, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_MOVW_ABS_NC", FALSE, 0x40f70ff, 0x40f70ff, FALSE},
    {48, 0, 2, 16, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_THM_MOVT_ABS", FALSE, 0x40f70ff, 0x40f70ff, FALSE},
    {49, 0, 2, 16, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_MOVW_PREL_NC", FALSE, 0x40f70ff, 0x40f70ff, TRUE},
    {50, 0, 2, 16, TRUE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_THM_MOVT_PREL", FALSE, 0x40f70ff, 0x40f70ff, TRUE},
    {51, 1, 2, 19, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_JUMP19", FALSE, 0x43f2fff, 0x43f2fff, TRUE},
    {52, 1, 1, 6, TRUE, 0, complain_overflow_unsigned, obx_elf_generic_reloc, "R_ARM_THM_JUMP6", FALSE, 0x2f8, 0x2f8, TRUE},
    {53, 0, 2, 13, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_ALU_PREL_11_0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {54, 0, 2, 13, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_PC12", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {55, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ABS32_NOI", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {56, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_REL32_NOI", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {57, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PC_G0_NC", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {58, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PC_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {59, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PC_G1_NC", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {60, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PC_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {61, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_PC_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {62, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_PC_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {63, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_PC_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {64, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_PC_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {65, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_PC_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {66, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_PC_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {67, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_PC_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {68, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_PC_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {69, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_PC_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {70, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SB_G0_NC", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {71, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SB_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {72, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SB_G1_NC", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {73, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SB_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {74, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_ALU_SB_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {75, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_SB_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {76, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_SB_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {77, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDR_SB_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {78, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_SB_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {79, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_SB_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {80, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDRS_SB_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {81, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_SB_G0", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {82, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_SB_G1", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {83, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_LDC_SB_G2", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {84, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_MOVW_BREL_NC", FALSE, 0xffff, 0xffff, FALSE},
    {85, 0, 2, 16, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_MOVT_BREL", FALSE, 0xffff, 0xffff, FALSE},
    {86, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_MOVW_BREL", FALSE, 0xffff, 0xffff, FALSE},
    {87, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_MOVW_BREL_NC", FALSE, 0x40f70ff, 0x40f70ff, FALSE},
    {88, 0, 2, 16, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_THM_MOVT_BREL", FALSE, 0x40f70ff, 0x40f70ff, FALSE},
    {89, 0, 2, 16, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_THM_MOVW_BREL", FALSE, 0x40f70ff, 0x40f70ff, FALSE},
    empty_row(),
    empty_row(),
    empty_row(),
    empty_row(),
    {94, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_PLT32_ABS", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {95, 0, 2, 32, FALSE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_GOT_ABS", FALSE, 0xffffffff, 0xffffffff, FALSE},
    {96, 0, 2, 32, TRUE, 0, complain_overflow_dont, obx_elf_generic_reloc, "R_ARM_GOT_PREL", FALSE, 0xffffffff, 0xffffffff, TRUE},
    {97, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GOT_BREL12", FALSE, 0xfff, 0xfff, FALSE},
    {98, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_GOTOFF12", FALSE, 0xfff, 0xfff, FALSE},
    empty_row(),
    {100, 0, 2, 0, FALSE, 0, complain_overflow_dont, _obx_elf_rel_vtable_reloc_fn, "R_ARM_ZYX_VTENTRY", FALSE, 0x0, 0x0, FALSE},
    {101, 0, 2, 0, FALSE, 0, complain_overflow_dont, nullptr, "R_ARM_ZYX_VTINHERIT", FALSE, 0x0, 0x0, FALSE},
    {102, 1, 1, 11, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_JUMP11", FALSE, 0x7ff, 0x7ff, TRUE},
    {103, 1, 1, 8, TRUE, 0, complain_overflow_signed, obx_elf_generic_reloc, "R_ARM_THM_JUMP8", FALSE, 0xff, 0xff, TRUE},
    {104, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, nullptr, "R_ARM_TLS_GD32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {105, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_LDM32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {106, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_LDO32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {107, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, nullptr, "R_ARM_TLS_IE32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {108, 0, 2, 32, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_LE32", TRUE, 0xffffffff, 0xffffffff, FALSE},
    {109, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_LDO12", FALSE, 0xfff, 0xfff, FALSE},
    {110, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_LE12", FALSE, 0xfff, 0xfff, FALSE},
    {111, 0, 2, 12, FALSE, 0, complain_overflow_bitfield, obx_elf_generic_reloc, "R_ARM_TLS_IE12GP", FALSE, 0xfff, 0xfff, FALSE},
};

// Holds the types at the top of the 8-bit range, kept apart so that the first table need not carry
// 140 empty slots for 112 to 251. The rows must follow the numeric order of their constants, since
// the index is the distance from R_ARM_RREL32: type 254 gives index 2, the R_ARM_RPC24 row.
constinit const reloc_howto_type elf32_arm_howto_table_2[4] = {
    old_row(R_ARM_RREL32, "R_ARM_RREL32"),
    old_row(R_ARM_RABS32, "R_ARM_RABS32"),
    old_row(R_ARM_RPC24, "R_ARM_RPC24"),
    old_row(R_ARM_RBASE, "R_ARM_RBASE"),
};

// Finds the row by direct indexing, without a search; elf32_arm_info_to_howto and
// elf32_arm_reloc_type_lookup both end here. The result points into a constant static table, so it
// stays valid for the whole run and is not the caller's to free. The handler in a row can be null,
// as it is for 101, 104 and 107, so code that calls through it has to test it first.
const reloc_howto_type *elf32_arm_howto_from_type(unsigned int r_type) {
  // Slots 90 to 93 and 99 lie inside this range, so those types give a pointer to an empty row and
  // not null. The name tells the two apart: 28 gives the row named R_ARM_CALL, while 90 gives a
  // row whose name is null.
  if (r_type < std::size(elf32_arm_howto_table_1))
    return &elf32_arm_howto_table_1[r_type];
  // The lower bound is needed because the subtraction is unsigned and would wrap to a huge index
  // for a smaller type. The upper bound is needed because r_type is a full unsigned int: 256 would
  // give index 4, one past the last row.
  if (r_type >= R_ARM_RREL32 && r_type <= R_ARM_RBASE)
    return &elf32_arm_howto_table_2[r_type - R_ARM_RREL32];
  // Reached for types 112 to 251 and for anything above 255.
  return nullptr;
}

// Sets only out_reloc->howto and leaves the other fields of out_reloc as they were. Nothing is
// returned or reported, so a type outside both tables shows only as a null howto, which has to be
// checked before it is used.
void elf32_arm_info_to_howto(obx *, arelent *out_reloc, Elf_Internal_Rela *elf_reloc) {
  // ELF32 packs the symbol index into the bits above the type, so these have to be masked off
  // before the table is indexed: r_info 0x51c is symbol 5 with type 0x1c, which is 28, R_ARM_CALL.
  // The mask also caps the type at 255, so a null howto set here can only come from types 112 to
  // 251.
  out_reloc->howto = elf32_arm_howto_from_type(static_cast<unsigned>(elf_reloc->r_info & 0xff));
}

// Goes from the generic code to the ELF type through elf32_arm_reloc_map and from there to the
// row. The pointer is the same one a lookup by type returns, so results can be compared by
// address: OBX_RELOC_32 leads to type 2 and so to the R_ARM_ABS32 row.
const reloc_howto_type *elf32_arm_reloc_type_lookup(obx *, obx_reloc_code_real_type code) {
  for (const elf32_arm_reloc_map_row &row : elf32_arm_reloc_map)
    if (row.code == code)
      return elf32_arm_howto_from_type(row.elf_reloc_val);
  // The map has no row for this code. OBX_RELOC_NONE does not end here, as it has a row of its own
  // and gives R_ARM_NONE, so null means an unknown code and not a relocation that does nothing.
  return nullptr;
}

// Compares r_name with the ELF name in each row, so r_arm_abs32 finds type 2, while the name of a
// generic code finds nothing. r_name must not be null, since the comparison reads it at once. An
// empty string matches no row, because no name in the tables is empty.
const reloc_howto_type *elf32_arm_reloc_name_lookup(obx *, const char *r_name) {
  // The null test has to come first, as the five empty slots have no name and
  // same_name_ignoring_case would read through the null pointer.
  for (const reloc_howto_type &howto : elf32_arm_howto_table_1)
    if (howto.name != nullptr && same_name_ignoring_case(howto.name, r_name))
      return &howto;
  // Reached only when the first table has no match. No name is in both tables, so the order of the
  // two searches does not affect the result.
  for (const reloc_howto_type &howto : elf32_arm_howto_table_2)
    if (howto.name != nullptr && same_name_ignoring_case(howto.name, r_name))
      return &howto;
  // A shortened name such as R_ARM_ABS ends here too, since only whole names match.
  return nullptr;
}

}  // namespace obxlib
