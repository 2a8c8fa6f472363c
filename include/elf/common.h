// Numbers shared by every ELF file whatever its class or processor:
// identification bytes, file, section, segment, symbol, dynamic and note
// constants.
#ifndef ELF_COMMON_H
#define ELF_COMMON_H

#include <cstdint>

namespace obxlib {

// ---------------------------------------------------------------- identification

inline constexpr int EI_MAG0 = 0;
inline constexpr int EI_MAG1 = 1;
inline constexpr int EI_MAG2 = 2;
inline constexpr int EI_MAG3 = 3;
// The class and data bytes must be read before the rest of the header, because they settle the
// width and byte order of the fields that follow.
inline constexpr int EI_CLASS = 4;
inline constexpr int EI_DATA = 5;
inline constexpr int EI_VERSION = 6;
inline constexpr int EI_OSABI = 7;
inline constexpr int EI_ABIVERSION = 8;
inline constexpr int EI_PAD = 9;
// The size of the whole identification array, not an index into it; the bytes from EI_PAD up to
// here are padding.
inline constexpr int EI_NIDENT = 16;

inline constexpr std::uint8_t ELFMAG0 = 0x7f;
inline constexpr std::uint8_t ELFMAG1 = 'E';
inline constexpr std::uint8_t ELFMAG2 = 'L';
inline constexpr std::uint8_t ELFMAG3 = 'F';

inline constexpr std::uint8_t ELFCLASSNONE = 0;
inline constexpr std::uint8_t ELFCLASS32 = 1;
inline constexpr std::uint8_t ELFCLASS64 = 2;

inline constexpr std::uint8_t ELFDATANONE = 0;
inline constexpr std::uint8_t ELFDATA2LSB = 1;
inline constexpr std::uint8_t ELFDATA2MSB = 2;

inline constexpr std::uint8_t EV_NONE = 0;
inline constexpr std::uint8_t EV_CURRENT = 1;

inline constexpr std::uint8_t ELFOSABI_NONE = 0;
inline constexpr std::uint8_t ELFOSABI_ARM = 97;
inline constexpr std::uint8_t ELFOSABI_STANDALONE = 255;

// ---------------------------------------------------------------- file header

inline constexpr unsigned ET_NONE = 0;
inline constexpr unsigned ET_REL = 1;
inline constexpr unsigned ET_EXEC = 2;
inline constexpr unsigned ET_DYN = 3;
inline constexpr unsigned ET_CORE = 4;

inline constexpr unsigned EM_NONE = 0;
inline constexpr unsigned EM_386 = 3;
inline constexpr unsigned EM_ARM = 40;

// ---------------------------------------------------------------- section indices

inline constexpr unsigned SHN_UNDEF = 0;
inline constexpr unsigned SHN_LORESERVE = 0xff00;
// The processor range starts at the same value as the reserved block, so the two names can't be
// told apart in a switch.
inline constexpr unsigned SHN_LOPROC = 0xff00;
inline constexpr unsigned SHN_HIPROC = 0xff1f;
inline constexpr unsigned SHN_LOOS = 0xff20;
inline constexpr unsigned SHN_HIOS = 0xff3f;
// A symbol with this index has an absolute value that relocation doesn't change.
inline constexpr unsigned SHN_ABS = 0xfff1;
// For a common symbol in a relocatable file, the symbol's value holds its alignment, as no address
// is allotted yet.
inline constexpr unsigned SHN_COMMON = 0xfff2;
// An escape: the true index didn't fit in 16 bits and is kept elsewhere, for a symbol in the
// SHT_SYMTAB_SHNDX section. It equals SHN_HIRESERVE.
inline constexpr unsigned SHN_XINDEX = 0xffff;
inline constexpr unsigned SHN_HIRESERVE = 0xffff;
// Past the reserved block a host index is the file index plus this.
inline constexpr unsigned SHN_BAD_GAP = SHN_HIRESERVE + 1 - SHN_LORESERVE;

// A file index from 0xff00 to 0xffff names no section-header slot.
constexpr bool elf_reserved_section_index(unsigned index) {
  // Both ends are included: 0xfeff is an ordinary index, 0xff00 and 0xffff are reserved, and
  // 0x10000 is ordinary again. The block holds 0x100 values, which is what SHN_BAD_GAP comes to.
  return index >= SHN_LORESERVE && index <= SHN_HIRESERVE;
}

// ---------------------------------------------------------------- section types and flags

inline constexpr unsigned SHT_NULL = 0;
inline constexpr unsigned SHT_PROGBITS = 1;
inline constexpr unsigned SHT_SYMTAB = 2;
inline constexpr unsigned SHT_STRTAB = 3;
// RELA entries carry an explicit addend, while SHT_REL entries leave it in the bytes being
// relocated.
inline constexpr unsigned SHT_RELA = 4;
inline constexpr unsigned SHT_HASH = 5;
inline constexpr unsigned SHT_DYNAMIC = 6;
inline constexpr unsigned SHT_NOTE = 7;
// Takes up memory but no file space, so its size must not be used to read bytes from the file.
inline constexpr unsigned SHT_NOBITS = 8;
inline constexpr unsigned SHT_REL = 9;
inline constexpr unsigned SHT_SHLIB = 10;
inline constexpr unsigned SHT_DYNSYM = 11;
inline constexpr unsigned SHT_INIT_ARRAY = 14;
inline constexpr unsigned SHT_FINI_ARRAY = 15;
inline constexpr unsigned SHT_PREINIT_ARRAY = 16;
inline constexpr unsigned SHT_GROUP = 17;
// Runs parallel to a symbol table, one 32-bit index for each symbol, for those marked SHN_XINDEX.
inline constexpr unsigned SHT_SYMTAB_SHNDX = 18;
inline constexpr unsigned SHT_LOOS = 0x60000000;
inline constexpr unsigned SHT_ZYX_ATTRIBUTES = 0x6ffffff5;
inline constexpr unsigned SHT_ZYX_HASH = 0x6ffffff6;
inline constexpr unsigned SHT_ZYX_LIBLIST = 0x6ffffff7;
inline constexpr unsigned SHT_ZYX_verdef = 0x6ffffffd;
inline constexpr unsigned SHT_ZYX_verneed = 0x6ffffffe;
inline constexpr unsigned SHT_ZYX_versym = 0x6fffffff;
// Shares its value with SHT_ZYX_versym, the last type of the operating system's range.
inline constexpr unsigned SHT_HIOS = 0x6fffffff;
inline constexpr unsigned SHT_LOPROC = 0x70000000;
inline constexpr unsigned SHT_HIPROC = 0x7fffffff;
inline constexpr unsigned SHT_LOUSER = 0x80000000;
inline constexpr unsigned SHT_HIUSER = 0xffffffff;

inline constexpr unsigned SHF_WRITE = 0x1;
inline constexpr unsigned SHF_ALLOC = 0x2;
inline constexpr unsigned SHF_EXECINSTR = 0x4;
inline constexpr unsigned SHF_MERGE = 0x10;
inline constexpr unsigned SHF_STRINGS = 0x20;
// Says that the header's info field holds a section index, which must be remapped if sections are
// renumbered.
inline constexpr unsigned SHF_INFO_LINK = 0x40;
inline constexpr unsigned SHF_LINK_ORDER = 0x80;
inline constexpr unsigned SHF_OS_NONCONFORMING = 0x100;
inline constexpr unsigned SHF_GROUP = 0x200;
inline constexpr unsigned SHF_TLS = 0x400;
// This and the next are masks over ranges of bits, not single flags to test or set.
inline constexpr unsigned SHF_MASKOS = 0x0ff00000;
inline constexpr unsigned SHF_MASKPROC = 0xf0000000;

// Flag word of a section group.
inline constexpr unsigned GRP_COMDAT = 0x1;

// ---------------------------------------------------------------- segments

inline constexpr unsigned PT_NULL = 0;
inline constexpr unsigned PT_LOAD = 1;
inline constexpr unsigned PT_DYNAMIC = 2;
inline constexpr unsigned PT_INTERP = 3;
inline constexpr unsigned PT_NOTE = 4;
inline constexpr unsigned PT_SHLIB = 5;
inline constexpr unsigned PT_PHDR = 6;
inline constexpr unsigned PT_TLS = 7;
inline constexpr unsigned PT_LOOS = 0x60000000;
inline constexpr unsigned PT_HIOS = 0x6fffffff;
inline constexpr unsigned PT_LOPROC = 0x70000000;
inline constexpr unsigned PT_HIPROC = 0x7fffffff;
// This and the next two lie between PT_LOOS and PT_HIOS.
inline constexpr unsigned PT_ZYX_EH_FRAME = 0x6474e550;
inline constexpr unsigned PT_ZYX_STACK = 0x6474e551;
inline constexpr unsigned PT_ZYX_RELRO = 0x6474e552;

// Segment permissions are single bits that combine: readable code is PF_R + PF_X, or 5.
inline constexpr unsigned PF_X = 0x1;
inline constexpr unsigned PF_W = 0x2;
inline constexpr unsigned PF_R = 0x4;

// ---------------------------------------------------------------- symbols

inline constexpr unsigned STB_LOCAL = 0;
inline constexpr unsigned STB_GLOBAL = 1;
inline constexpr unsigned STB_WEAK = 2;

inline constexpr unsigned STT_NOTYPE = 0;
inline constexpr unsigned STT_OBJECT = 1;
inline constexpr unsigned STT_FUNC = 2;
inline constexpr unsigned STT_SECTION = 3;
inline constexpr unsigned STT_FILE = 4;
inline constexpr unsigned STT_COMMON = 5;
inline constexpr unsigned STT_TLS = 6;
inline constexpr unsigned STT_RELC = 8;
inline constexpr unsigned STT_SRELC = 9;

inline constexpr unsigned STV_DEFAULT = 0;
inline constexpr unsigned STV_INTERNAL = 1;
inline constexpr unsigned STV_HIDDEN = 2;
inline constexpr unsigned STV_PROTECTED = 3;

// Info packs the binding above a 4-bit type: 0x12 is binding 1, STB_GLOBAL, with type 2, STT_FUNC.
constexpr unsigned ELF_ST_BIND(unsigned info) { return info >> 4; }
constexpr unsigned ELF_ST_TYPE(unsigned info) { return info & 0xf; }
// Only the type is masked. A binding above 15 would spill past the byte that a symbol has for this
// value.
constexpr unsigned ELF_ST_INFO(unsigned bind, unsigned type) { return (bind << 4) + (type & 0xf); }
// The upper bits of the byte are dropped, so a caller that rewrites the visibility must preserve
// them itself.
constexpr unsigned ELF_ST_VISIBILITY(unsigned other) { return other & 0x3; }

// ---------------------------------------------------------------- relocations (32-bit class)

constexpr std::uint32_t ELF32_R_SYM(std::uint32_t info) { return info >> 8; }
constexpr std::uint32_t ELF32_R_TYPE(std::uint32_t info) { return info & 0xff; }
// Symbol 5 with type 2 packs to 0x502, and the two functions above take it apart again. The symbol
// index must stay below 0x1000000, since the shift discards its top eight bits without notice.
constexpr std::uint32_t ELF32_R_INFO(std::uint32_t sym, std::uint32_t type) { return (sym << 8) + (type & 0xff); }

// ---------------------------------------------------------------- dynamic entries

inline constexpr unsigned DT_NULL = 0;
// The value is an offset into the dynamic string table, and the tag may occur once for each
// library needed.
inline constexpr unsigned DT_NEEDED = 1;
inline constexpr unsigned DT_PLTRELSZ = 2;
inline constexpr unsigned DT_PLTGOT = 3;
inline constexpr unsigned DT_HASH = 4;
inline constexpr unsigned DT_STRTAB = 5;
inline constexpr unsigned DT_SYMTAB = 6;
inline constexpr unsigned DT_RELA = 7;
inline constexpr unsigned DT_RELASZ = 8;
inline constexpr unsigned DT_RELAENT = 9;
inline constexpr unsigned DT_STRSZ = 10;
inline constexpr unsigned DT_SYMENT = 11;
inline constexpr unsigned DT_INIT = 12;
inline constexpr unsigned DT_FINI = 13;
inline constexpr unsigned DT_SONAME = 14;
inline constexpr unsigned DT_RPATH = 15;
inline constexpr unsigned DT_SYMBOLIC = 16;
inline constexpr unsigned DT_REL = 17;
inline constexpr unsigned DT_RELSZ = 18;
inline constexpr unsigned DT_RELENT = 19;
// Its value is itself a tag, DT_REL or DT_RELA, and tells which layout the entries at DT_JMPREL
// have.
inline constexpr unsigned DT_PLTREL = 20;
inline constexpr unsigned DT_DEBUG = 21;
inline constexpr unsigned DT_TEXTREL = 22;
inline constexpr unsigned DT_JMPREL = 23;
inline constexpr unsigned DT_BIND_NOW = 24;
inline constexpr unsigned DT_INIT_ARRAY = 25;
inline constexpr unsigned DT_FINI_ARRAY = 26;
inline constexpr unsigned DT_INIT_ARRAYSZ = 27;
inline constexpr unsigned DT_FINI_ARRAYSZ = 28;
inline constexpr unsigned DT_RUNPATH = 29;
inline constexpr unsigned DT_FLAGS = 30;
inline constexpr unsigned DT_PREINIT_ARRAY = 32;
inline constexpr unsigned DT_PREINIT_ARRAYSZ = 33;
inline constexpr unsigned DT_ZYX_HASH = 0x6ffffef5;
inline constexpr unsigned DT_VERSYM = 0x6ffffff0;
inline constexpr unsigned DT_RELACOUNT = 0x6ffffff9;
// Counts the relative relocations, which are placed together at the front of the table.
inline constexpr unsigned DT_RELCOUNT = 0x6ffffffa;
inline constexpr unsigned DT_FLAGS_1 = 0x6ffffffb;
inline constexpr unsigned DT_VERDEF = 0x6ffffffc;
inline constexpr unsigned DT_VERDEFNUM = 0x6ffffffd;
inline constexpr unsigned DT_VERNEED = 0x6ffffffe;
inline constexpr unsigned DT_VERNEEDNUM = 0x6fffffff;
inline constexpr unsigned DT_AUXILIARY = 0x7ffffffd;
inline constexpr unsigned DT_FILTER = 0x7fffffff;

// ---------------------------------------------------------------- notes

inline constexpr unsigned NT_PRSTATUS = 1;
inline constexpr unsigned NT_FPREGSET = 2;
inline constexpr unsigned NT_PRPSINFO = 3;
// The same number as NT_PRPSINFO: a note's type means something only together with its owner name,
// so the name must be compared as well.
inline constexpr unsigned NT_ZYX_BUILD_ID = 3;
inline constexpr unsigned NT_AUXV = 6;
inline constexpr unsigned NT_PPC_VMX = 0x100;       // owner "LINUX"
inline constexpr unsigned NT_PRXFPREG = 0x46e62b7f;  // owner "LINUX"

// ---------------------------------------------------------------- versions

inline constexpr unsigned VER_NDX_LOCAL = 0;
inline constexpr unsigned VER_NDX_GLOBAL = 1;
// The top bit of a version entry is a flag and the other 15 are the index: 0x8002 is index 2,
// hidden. Mask with VERSYM_VERSION before comparing with VER_NDX_GLOBAL.
inline constexpr unsigned VERSYM_HIDDEN = 0x8000;
inline constexpr unsigned VERSYM_VERSION = 0x7fff;
inline constexpr unsigned VER_DEF_CURRENT = 1;

}  // namespace obxlib

#endif
