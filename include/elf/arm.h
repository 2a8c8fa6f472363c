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
inline constexpr std::uint32_t EF_ARM_BE8 = 0x00800000;
// Meanings the low bits take in EABI version 1 and 2 files.
inline constexpr std::uint32_t EF_ARM_SYMSARESORTED = 0x04;
inline constexpr std::uint32_t EF_ARM_DYNSYMSUSESEGIDX = 0x08;
inline constexpr std::uint32_t EF_ARM_MAPSYMSFIRST = 0x10;

inline constexpr std::uint32_t EF_ARM_EABIMASK = 0xff000000;
inline constexpr std::uint32_t EF_ARM_EABI_UNKNOWN = 0x00000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER1 = 0x01000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER2 = 0x02000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER3 = 0x03000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER4 = 0x04000000;
inline constexpr std::uint32_t EF_ARM_EABI_VER5 = 0x05000000;

constexpr std::uint32_t EF_ARM_EABI_VERSION(std::uint32_t flags) { return flags & EF_ARM_EABIMASK; }

// Section types.
inline constexpr unsigned SHT_ARM_EXIDX = 0x70000001;
inline constexpr unsigned SHT_ARM_PREEMPTMAP = 0x70000002;
inline constexpr unsigned SHT_ARM_ATTRIBUTES = 0x70000003;

// Segment types.
inline constexpr unsigned PT_ARM_EXIDX = 0x70000001;

// Symbol types: a Thumb function, and Thumb data.
inline constexpr unsigned STT_ARM_TFUNC = 13;
inline constexpr unsigned STT_ARM_16BIT = 15;

// The section that records a file's architecture, and its note's name.
inline constexpr const char ARM_NOTE_SECTION[] = ".note.zyx.arm.ident";
inline constexpr const char NOTE_ARCH_STRING[] = "arch: ";

}  // namespace obxlib

#endif
