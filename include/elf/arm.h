// ARM-specific ELF numbers: processor flags, section, segment and symbol
// types.
#ifndef ELF_ARM_H
#define ELF_ARM_H

#include <cstdint>

namespace obxlib {

// Processor flags (e_flags).
inline constexpr std::uint32_t EF_ARM_RELEXEC = 0x01;
inline constexpr std::uint32_t EF_ARM_HASENTRY = 0x02;
inline constexpr std::uint32_t EF_ARM_INTERWORK = 0x04;
inline constexpr std::uint32_t EF_ARM_APCS_26 = 0x08;
inline constexpr std::uint32_t EF_ARM_APCS_FLOAT = 0x10;
inline constexpr std::uint32_t EF_ARM_PIC = 0x20;
inline constexpr std::uint32_t EF_ARM_NEW_ABI = 0x80;
inline constexpr std::uint32_t EF_ARM_OLD_ABI = 0x100;
inline constexpr std::uint32_t EF_ARM_SOFT_FLOAT = 0x200;
inline constexpr std::uint32_t EF_ARM_VFP_FLOAT = 0x400;
inline constexpr std::uint32_t EF_ARM_MAVERICK_FLOAT = 0x800;
inline constexpr std::uint32_t EF_ARM_LE8 = 0x00400000;
// Marks a big-endian image whose data is big-endian while its instructions are stored
// little-endian.
inline constexpr std::uint32_t EF_ARM_BE8 = 0x00800000;
// Meanings the low bits take in EABI version 1 and 2 files.
inline constexpr std::uint32_t EF_ARM_SYMSARESORTED = 0x04;
// The same bit as EF_ARM_APCS_26, as 0x04 and 0x10 are also shared, so the EABI version must be
// known before the low bits are read.
inline constexpr std::uint32_t EF_ARM_DYNSYMSUSESEGIDX = 0x08;
inline constexpr std::uint32_t EF_ARM_MAPSYMSFIRST = 0x10;

// The version is the top byte alone; zero there means that no EABI version is recorded.
inline constexpr std::uint32_t EF_ARM_EABIMASK = 0xff000000;
inline constexpr std::uint32_t EF_ARM_EABI_UNKNOWN = 0x00000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER1 = 0x01000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER2 = 0x02000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER3 = 0x03000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER4 = 0x04000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER5 = 0x05000000;

// The version stays in its place and is not shifted down: flags 0x05000002 give 0x05000000, which
// equals EF_ARM_EABI_VER5 and not 5.
constexpr std::uint32_t EF_ARM_EABI_VERSION(std::uint32_t flags) { return flags & EF_ARM_EABIMASK; }

// Section types.
inline constexpr unsigned SHT_ARM_EXIDX = 0x70000001;
inline constexpr unsigned SHT_ARM_PREEMPTMAP = 0x70000002;
inline constexpr unsigned SHT_ARM_ATTRIBUTES = 0x70000003;

// Segment types.
inline constexpr unsigned PT_ARM_EXIDX = 0x70000001;

// Symbol types: a Thumb function, and Thumb data.
inline constexpr unsigned STT_ARM_TFUNC = 13;
// Both types fit the four bits that ELF_ST_TYPE keeps, where 15 is the largest value.
inline constexpr unsigned STT_ARM_16BIT = 15;

// The section that records a file's architecture, and its note's name.
inline constexpr const char ARM_NOTE_SECTION[] = ".note.zyx.arm.ident";
// The trailing blank is part of the text, so the string has six characters and its array seven
// with the NUL.
inline constexpr const char NOTE_ARCH_STRING[] = "arch: ";

// ARM ELF relocation types.
enum elf_arm_reloc_type : unsigned {
  // These numbers are stored in the low byte of a relocation's info word, so none may exceed 255.
  // They are fixed by the file format and can't be renumbered.
  R_ARM_NONE = 0,
  R_ARM_PC24 = 1,
  R_ARM_ABS32 = 2,
  R_ARM_REL32 = 3,
  R_ARM_LDR_PC_G0 = 4,
  R_ARM_ABS16 = 5,
  R_ARM_ABS12 = 6,
  R_ARM_THM_ABS5 = 7,
  R_ARM_ABS8 = 8,
  R_ARM_SBREL32 = 9,
  R_ARM_THM_CALL = 10,
  R_ARM_THM_PC8 = 11,
  R_ARM_BREL_ADJ = 12,
  R_ARM_SWI24 = 13,
  R_ARM_THM_SWI8 = 14,
  R_ARM_XPC25 = 15,
  R_ARM_THM_XPC22 = 16,
  R_ARM_TLS_DTPMOD32 = 17,
  R_ARM_TLS_DTPOFF32 = 18,
  R_ARM_TLS_TPOFF32 = 19,
  // This and the next three are resolved by the dynamic linker when a program is loaded.
  R_ARM_COPY = 20,
  R_ARM_GLOB_DAT = 21,
  R_ARM_JUMP_SLOT = 22,
  R_ARM_RELATIVE = 23,
  R_ARM_GOTOFF32 = 24,
  R_ARM_BASE_PREL = 25,
  R_ARM_GOT_BREL = 26,
  R_ARM_PLT32 = 27,
  R_ARM_CALL = 28,
  R_ARM_JUMP24 = 29,
  R_ARM_THM_JUMP24 = 30,
  R_ARM_BASE_ABS = 31,
  R_ARM_ALU_PCREL7_0 = 32,
  R_ARM_ALU_PCREL15_8 = 33,
  R_ARM_ALU_PCREL23_15 = 34,
  R_ARM_LDR_SBREL_11_0 = 35,
  R_ARM_ALU_SBREL_19_12 = 36,
  R_ARM_ALU_SBREL_27_20 = 37,
  // The platform decides whether this is treated as R_ARM_ABS32 or R_ARM_REL32.
  R_ARM_TARGET1 = 38,
  R_ARM_SBREL31 = 39,
  R_ARM_V4BX = 40,
  R_ARM_TARGET2 = 41,
  R_ARM_PREL31 = 42,
  // MOVW takes the low 16 bits of a value and MOVT the high 16, so 0x12345678 is split into 0x5678
  // and 0x1234. NC means that overflow is not checked, since the low half alone may well lose
  // bits.
  R_ARM_MOVW_ABS_NC = 43,
  R_ARM_MOVT_ABS = 44,
  R_ARM_MOVW_PREL_NC = 45,
  R_ARM_MOVT_PREL = 46,
  R_ARM_THM_MOVW_ABS_NC = 47,
  R_ARM_THM_MOVT_ABS = 48,
  R_ARM_THM_MOVW_PREL_NC = 49,
  R_ARM_THM_MOVT_PREL = 50,
  R_ARM_THM_JUMP19 = 51,
  R_ARM_THM_JUMP6 = 52,
  R_ARM_THM_ALU_PREL_11_0 = 53,
  R_ARM_THM_PC12 = 54,
  R_ARM_ABS32_NOI = 55,
  R_ARM_REL32_NOI = 56,
  // The group forms split one offset over several instructions, each taking eight bits from an
  // even position, highest first: 0x12345 becomes 0x12000 for G0, 0x344 for G1 and 0x1 for G2. An
  // NC form leaves a remainder for the next instruction and so doesn't check for one.
  R_ARM_ALU_PC_G0_NC = 57,
  R_ARM_ALU_PC_G0 = 58,
  R_ARM_ALU_PC_G1_NC = 59,
  R_ARM_ALU_PC_G1 = 60,
  R_ARM_ALU_PC_G2 = 61,
  R_ARM_LDR_PC_G1 = 62,
  R_ARM_LDR_PC_G2 = 63,
  R_ARM_LDRS_PC_G0 = 64,
  R_ARM_LDRS_PC_G1 = 65,
  R_ARM_LDRS_PC_G2 = 66,
  R_ARM_LDC_PC_G0 = 67,
  R_ARM_LDC_PC_G1 = 68,
  R_ARM_LDC_PC_G2 = 69,
  R_ARM_ALU_SB_G0_NC = 70,
  R_ARM_ALU_SB_G0 = 71,
  R_ARM_ALU_SB_G1_NC = 72,
  R_ARM_ALU_SB_G1 = 73,
  R_ARM_ALU_SB_G2 = 74,
  R_ARM_LDR_SB_G0 = 75,
  R_ARM_LDR_SB_G1 = 76,
  R_ARM_LDR_SB_G2 = 77,
  R_ARM_LDRS_SB_G0 = 78,
  R_ARM_LDRS_SB_G1 = 79,
  R_ARM_LDRS_SB_G2 = 80,
  R_ARM_LDC_SB_G0 = 81,
  R_ARM_LDC_SB_G1 = 82,
  R_ARM_LDC_SB_G2 = 83,
  R_ARM_MOVW_BREL_NC = 84,
  R_ARM_MOVT_BREL = 85,
  R_ARM_MOVW_BREL = 86,
  R_ARM_THM_MOVW_BREL_NC = 87,
  R_ARM_THM_MOVT_BREL = 88,
  R_ARM_THM_MOVW_BREL = 89,
  // The numbering jumps from 89 to 94 here, and again after 98, 111 and 128, so the enumerators
  // can't index a dense table directly.
  R_ARM_PLT32_ABS = 94,
  R_ARM_GOT_ABS = 95,
  R_ARM_GOT_PREL = 96,
  R_ARM_GOT_BREL12 = 97,
  R_ARM_GOTOFF12 = 98,
  R_ARM_ZYX_VTENTRY = 100,
  R_ARM_ZYX_VTINHERIT = 101,
  R_ARM_THM_JUMP11 = 102,
  R_ARM_THM_JUMP8 = 103,
  R_ARM_TLS_GD32 = 104,
  R_ARM_TLS_LDM32 = 105,
  R_ARM_TLS_LDO32 = 106,
  R_ARM_TLS_IE32 = 107,
  R_ARM_TLS_LE32 = 108,
  R_ARM_TLS_LDO12 = 109,
  R_ARM_TLS_LE12 = 110,
  R_ARM_TLS_IE12GP = 111,
  R_ARM_ME_TOO = 128,
  R_ARM_RXPC25 = 249,
  R_ARM_RSBREL32 = 250,
  R_ARM_THM_RPC22 = 251,
  R_ARM_RREL32 = 252,
  R_ARM_RABS32 = 253,
  R_ARM_RPC24 = 254,
  // The largest type an 8-bit field can hold.
  R_ARM_RBASE = 255,
};

}  // namespace obxlib

#endif
