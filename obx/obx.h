// Public interface of the object-file library: descriptors, target vectors,
// sections, symbols, architectures, errors and the I/O entry points.
#ifndef OBX_OBX_H
#define OBX_OBX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Declared at global scope so that "struct stat" in the signatures below means the system's type.
// Without it, the first mention inside the namespace would introduce a different type,
// obxlib::stat.
struct stat;

namespace kest {
// A declaration is enough here, because obx_hash_table and obx hold nothing but pointers to it.
struct objalloc;
}

namespace obxlib {

// ---------------------------------------------------------------- basic types

using obx_vma = std::uint32_t;
using obx_signed_vma = std::int32_t;
using obx_size_type = std::uint32_t;
using file_ptr = std::int64_t;
using ufile_ptr = std::uint64_t;
using flagword = std::uint32_t;
using obx_boolean = int;
using obx_byte = std::uint8_t;
using symindex = unsigned long;

// obx_boolean is an int, so callbacks and vector slots share one plain result type. A C++ bool
// converts to 1 or 0 and therefore matches these two constants.
inline constexpr obx_boolean FALSE = 0;
inline constexpr obx_boolean TRUE = 1;

// Declared ahead because the structures refer to each other in cycles: a section points to its
// owner, and the owner points to its sections.
struct obx;
struct obx_section;
struct obx_symbol;
struct obx_target;
struct obx_arch_info;
struct obx_iovec;
using asection = obx_section;
using asymbol = obx_symbol;

// Types owned by later layers; only pointers to them cross this header.
struct obx_link_info;
struct obx_link_order;
struct obx_link_hash_table;
struct obx_window;
struct orl;
struct lineno_cache_entry;
using alent = lineno_cache_entry;
struct relent_chain;
struct elf_obj_tdata;
struct srec_data_struct;
struct tekhex_data_struct;
struct ihex_data_struct;
struct artdata;
struct areltdata;

// ---------------------------------------------------------------- enumerations

enum obx_format { obx_unknown = 0, obx_object, obx_archive, obx_core, obx_type_end };

// The values work as bits: both_direction, 3, is read_direction 1 | write_direction 2, so either
// direction can be tested with &.
enum obx_direction { no_direction = 0, read_direction = 1, write_direction = 2, both_direction = 3 };

// For OBX_ENDIAN_UNKNOWN both obx_big_endian and obx_little_endian return false, so "not big" must
// not be taken to mean "little".
enum obx_endian { OBX_ENDIAN_BIG = 0, OBX_ENDIAN_LITTLE = 1, OBX_ENDIAN_UNKNOWN = 2 };

enum obx_flavour {
  obx_target_unknown_flavour = 0,
  obx_target_aout_flavour = 1,
  obx_target_coff_flavour = 2,
  obx_target_ecoff_flavour = 3,
  obx_target_xcoff_flavour = 4,
  obx_target_elf_flavour = 5,
  obx_target_ieee_flavour = 6,
  obx_target_nlm_flavour = 7,
  obx_target_oasys_flavour = 8,
  obx_target_tekhex_flavour = 9,
  obx_target_srec_flavour = 10,
  obx_target_ihex_flavour = 11,
};

// The values are fixed and have gaps, so they can't index a dense table. 0 is the unknown
// architecture and also the "none" of obx_external_binary_architecture.
enum obx_architecture {
  obx_arch_unknown = 0,
  obx_arch_obscure = 1,
  obx_arch_m68k = 2,
  obx_arch_mips = 8,
  obx_arch_we32k = 10,
  obx_arch_rs6000 = 22,
  obx_arch_sh = 31,
  obx_arch_arm = 33,
};

// Counted up from 0 without gaps. obx_error_invalid_error_code comes last, so a new code has to go
// in before it for a range check against it to keep working.
enum obx_error_type {
  obx_error_no_error = 0,
  obx_error_system_call,
  obx_error_invalid_target,
  obx_error_wrong_format,
  obx_error_wrong_object_format,
  obx_error_invalid_operation,
  obx_error_no_memory,
  obx_error_no_symbols,
  obx_error_no_armap,
  obx_error_no_more_archived_files,
  obx_error_malformed_archive,
  obx_error_file_not_recognized,
  obx_error_file_ambiguously_recognized,
  obx_error_no_contents,
  obx_error_nonrepresentable_section,
  obx_error_no_debug_section,
  obx_error_bad_value,
  obx_error_file_truncated,
  obx_error_file_too_big,
  obx_error_on_input,
  obx_error_invalid_error_code,
};

enum obx_reloc_status_type {
  obx_reloc_ok = 0,
  obx_reloc_overflow,
  obx_reloc_outofrange,
  obx_reloc_continue,
  obx_reloc_notsupported,
  obx_reloc_other,
  obx_reloc_undefined,
  obx_reloc_dangerous,
};

// A fixed underlying type: a value outside the four kinds is an internal error, not undefined.
enum complain_overflow : int {
  complain_overflow_dont = 0,
  complain_overflow_bitfield,
  complain_overflow_signed,
  complain_overflow_unsigned,
};

// The generic relocation codes without a processor prefix: X(kind, value).
#define OBX_RELOC_GENERIC_CODES(X)                                                                          \
  X(64, 1) X(32, 2) X(26, 3) X(24, 4) X(16, 5) X(14, 6) X(8, 7) X(64_PCREL, 8) X(32_PCREL, 9)                \
  X(24_PCREL, 10) X(16_PCREL, 11) X(12_PCREL, 12) X(8_PCREL, 13) X(32_SECREL, 14) X(32_GOT_PCREL, 15)        \
  X(16_GOT_PCREL, 16) X(8_GOT_PCREL, 17) X(32_GOTOFF, 18) X(16_GOTOFF, 19) X(LO16_GOTOFF, 20)                \
  X(HI16_GOTOFF, 21) X(HI16_S_GOTOFF, 22) X(8_GOTOFF, 23) X(64_PLT_PCREL, 24) X(32_PLT_PCREL, 25)            \
  X(24_PLT_PCREL, 26) X(16_PLT_PCREL, 27) X(8_PLT_PCREL, 28) X(64_PLTOFF, 29) X(32_PLTOFF, 30)               \
  X(16_PLTOFF, 31) X(LO16_PLTOFF, 32) X(HI16_PLTOFF, 33) X(HI16_S_PLTOFF, 34) X(8_PLTOFF, 35)                \
  X(32_BASEREL, 39) X(16_BASEREL, 40) X(LO16_BASEREL, 41) X(HI16_BASEREL, 42) X(HI16_S_BASEREL, 43)         \
  X(8_BASEREL, 44) X(RVA, 45) X(8_FFnn, 46) X(32_PCREL_S2, 47) X(16_PCREL_S2, 48) X(23_PCREL_S2, 49)         \
  X(HI22, 50) X(LO10, 51) X(GPREL16, 52) X(GPREL32, 53) X(NONE, 55) X(HI16, 163) X(HI16_S, 164)              \
  X(LO16, 165) X(HI16_PCREL, 166) X(HI16_S_PCREL, 167) X(LO16_PCREL, 168) X(CTOR, 421)                       \
  X(VTABLE_INHERIT, 887) X(VTABLE_ENTRY, 888) X(RELC, 1131)

// The ARM codes, numbered in this order from 422.
#define OBX_RELOC_ARM_CODES(X)                                                                              \
  X(ARM_PCREL_BRANCH) X(ARM_PCREL_BLX) X(THUMB_PCREL_BLX) X(ARM_PCREL_CALL) X(ARM_PCREL_JUMP)                \
  X(THUMB_PCREL_BRANCH7) X(THUMB_PCREL_BRANCH9) X(THUMB_PCREL_BRANCH12) X(THUMB_PCREL_BRANCH20)             \
  X(THUMB_PCREL_BRANCH23) X(THUMB_PCREL_BRANCH25) X(ARM_OFFSET_IMM) X(ARM_THUMB_OFFSET) X(ARM_TARGET1)      \
  X(ARM_ROSEGREL32) X(ARM_SBREL32) X(ARM_TARGET2) X(ARM_PREL31) X(ARM_MOVW) X(ARM_MOVT) X(ARM_MOVW_PCREL)   \
  X(ARM_MOVT_PCREL) X(ARM_THUMB_MOVW) X(ARM_THUMB_MOVT) X(ARM_THUMB_MOVW_PCREL) X(ARM_THUMB_MOVT_PCREL)     \
  X(ARM_JUMP_SLOT) X(ARM_GLOB_DAT) X(ARM_GOT32) X(ARM_PLT32) X(ARM_RELATIVE) X(ARM_GOTOFF) X(ARM_GOTPC)     \
  X(ARM_TLS_GD32) X(ARM_TLS_LDO32) X(ARM_TLS_LDM32) X(ARM_TLS_DTPOFF32) X(ARM_TLS_DTPMOD32)                  \
  X(ARM_TLS_TPOFF32) X(ARM_TLS_IE32) X(ARM_TLS_LE32) X(ARM_ALU_PC_G0_NC) X(ARM_ALU_PC_G0)                   \
  X(ARM_ALU_PC_G1_NC) X(ARM_ALU_PC_G1) X(ARM_ALU_PC_G2) X(ARM_LDR_PC_G0) X(ARM_LDR_PC_G1) X(ARM_LDR_PC_G2)  \
  X(ARM_LDRS_PC_G0) X(ARM_LDRS_PC_G1) X(ARM_LDRS_PC_G2) X(ARM_LDC_PC_G0) X(ARM_LDC_PC_G1) X(ARM_LDC_PC_G2)  \
  X(ARM_ALU_SB_G0_NC) X(ARM_ALU_SB_G0) X(ARM_ALU_SB_G1_NC) X(ARM_ALU_SB_G1) X(ARM_ALU_SB_G2)                \
  X(ARM_LDR_SB_G0) X(ARM_LDR_SB_G1) X(ARM_LDR_SB_G2) X(ARM_LDRS_SB_G0) X(ARM_LDRS_SB_G1) X(ARM_LDRS_SB_G2)  \
  X(ARM_LDC_SB_G0) X(ARM_LDC_SB_G1) X(ARM_LDC_SB_G2) X(ARM_V4BX) X(ARM_IMMEDIATE) X(ARM_ADRL_IMMEDIATE)     \
  X(ARM_T32_IMMEDIATE) X(ARM_T32_ADD_IMM) X(ARM_T32_IMM12) X(ARM_T32_ADD_PC12) X(ARM_SHIFT_IMM) X(ARM_SMC)  \
  X(ARM_SWI) X(ARM_MULTI) X(ARM_CP_OFF_IMM) X(ARM_CP_OFF_IMM_S2) X(ARM_T32_CP_OFF_IMM)                      \
  X(ARM_T32_CP_OFF_IMM_S2) X(ARM_ADR_IMM) X(ARM_LDR_IMM) X(ARM_LITERAL) X(ARM_IN_POOL) X(ARM_OFFSET_IMM8)   \
  X(ARM_T32_OFFSET_U8) X(ARM_T32_OFFSET_IMM) X(ARM_HWLITERAL) X(ARM_THUMB_ADD) X(ARM_THUMB_IMM)             \
  X(ARM_THUMB_SHIFT)

// The library's generic relocation codes, 0 to 1202; a back end maps the
// ones it supports to its own kinds.  The other processors' codes have
// names only (obx_get_reloc_code_name).
enum obx_reloc_code_real_type : unsigned {
  // No generic code below uses 0, so a zeroed variable can't be mistaken for a real relocation.
  // The fixed unsigned type also lets a value that is not listed be passed around without
  // undefined behaviour.
  OBX_RELOC_UNINITIALIZED = 0,
// Turns each pair of the list into an enumerator with an explicit value: X(HI16, 163) becomes
// OBX_RELOC_HI16 = 163. The order of the pairs therefore has no effect on the values.
#define OBX_RELOC_GENERIC_ENUMERATOR(kind, value) OBX_RELOC_##kind = value,
  OBX_RELOC_GENERIC_CODES(OBX_RELOC_GENERIC_ENUMERATOR)
#undef OBX_RELOC_GENERIC_ENUMERATOR
  OBX_RELOC_ARM_BEFORE_FIRST = 421,
// Gives no value, so each name is one more than its predecessor, counting from
// OBX_RELOC_ARM_BEFORE_FIRST = 421. That start repeats the value of OBX_RELOC_CTOR, and the first
// ARM code is 422. Here the order of the list decides the values.
#define OBX_RELOC_ARM_ENUMERATOR(kind) OBX_RELOC_##kind,
  OBX_RELOC_ARM_CODES(OBX_RELOC_ARM_ENUMERATOR)
#undef OBX_RELOC_ARM_ENUMERATOR
  OBX_RELOC_UNUSED = 1202,
};
// Pins the start, a point in between and the end of the ARM run, 516 - 422 + 1 = 95 codes. A name
// added or removed before the end shifts the later ones and stops the build here.
static_assert(OBX_RELOC_ARM_PCREL_BRANCH == 422 && OBX_RELOC_ARM_V4BX == 491 && OBX_RELOC_ARM_THUMB_SHIFT == 516);

enum obx_print_symbol_type { obx_print_symbol_name = 0, obx_print_symbol_more, obx_print_symbol_all };

// ---------------------------------------------------------------- flags

// Descriptor flags.
inline constexpr flagword OBX_NO_FLAGS = 0x0;
inline constexpr flagword OBX_FILE_HAS_RELOCS = 0x1;
inline constexpr flagword OBX_FILE_EXECUTABLE = 0x2;
inline constexpr flagword OBX_FILE_HAS_SYMBOLS = 0x10;
// _obx_add_merge_section calls _obx_abort for a descriptor with this bit, so its callers have to
// sort out dynamic objects first.
inline constexpr flagword OBX_FILE_DYNAMIC = 0x40;
inline constexpr flagword OBX_FILE_DEMAND_PAGED = 0x100;
inline constexpr flagword OBX_FILE_TRADITIONAL_FORMAT = 0x400;
inline constexpr flagword OBX_FILE_IN_MEMORY = 0x800;
inline constexpr flagword OBX_FILE_LINKER_MADE = 0x2000;

// Section flags.
inline constexpr flagword OBX_SECT_NO_FLAGS = 0x0;
inline constexpr flagword OBX_SECT_ALLOCATE = 0x1;
inline constexpr flagword OBX_SECT_LOADABLE = 0x2;
// Keeps a section out of merging, which compares and shares the bytes as they are read from the
// file.
inline constexpr flagword OBX_SECT_HAS_RELOCS = 0x4;
inline constexpr flagword OBX_SECT_READ_ONLY = 0x8;
inline constexpr flagword OBX_SECT_CODE = 0x10;
inline constexpr flagword OBX_SECT_DATA = 0x20;
inline constexpr flagword OBX_SECT_ROM = 0x40;
inline constexpr flagword OBX_SECT_CONSTRUCTOR = 0x80;
// Merging passes over a section without this bit, since it would have no bytes to compare.
inline constexpr flagword OBX_SECT_HAS_CONTENTS = 0x100;
inline constexpr flagword OBX_SECT_NEVER_LOAD = 0x200;
inline constexpr flagword OBX_SECT_THREAD_LOCAL = 0x400;
inline constexpr flagword OBX_SECT_COMMON = 0x1000;
inline constexpr flagword OBX_SECT_DEBUGGING = 0x2000;
inline constexpr flagword OBX_SECT_IN_MEMORY = 0x4000;
// Merging passes over a section that already has this bit, and sets it together with OBX_SECT_KEEP
// on a section of which no entry was kept.
inline constexpr flagword OBX_SECT_EXCLUDE = 0x8000;
inline constexpr flagword OBX_SECT_LINK_ONCE = 0x20000;
// A two-bit field, not a flag: mask with it first, then compare with the four values below. Flags
// 0xA0000 mask to 0x80000, the SAME_SIZE choice, and the remaining 0x20000 is OBX_SECT_LINK_ONCE.
inline constexpr flagword OBX_SECT_LINK_DUPLICATES = 0xC0000;
// Zero, so it is what a section has when neither bit is set. Testing it with & alone always gives
// 0; the masked field has to be compared for equality.
inline constexpr flagword OBX_SECT_LINK_DUPLICATES_DISCARD = 0x0;
inline constexpr flagword OBX_SECT_LINK_DUPLICATES_ONE_ONLY = 0x40000;
inline constexpr flagword OBX_SECT_LINK_DUPLICATES_SAME_SIZE = 0x80000;
inline constexpr flagword OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS = 0xC0000;
inline constexpr flagword OBX_SECT_LINKER_MADE = 0x100000;
inline constexpr flagword OBX_SECT_KEEP = 0x200000;
inline constexpr flagword OBX_SECT_SMALL_DATA = 0x400000;
// _obx_add_merge_section calls _obx_abort for a section without this bit. The bit alone does not
// get a section merged: its entsize must be nonzero and fit its alignment and size.
inline constexpr flagword OBX_SECT_MERGE = 0x800000;
// Beside OBX_SECT_MERGE it selects terminated strings made of entsize-byte characters instead of
// constants of entsize bytes. Sections that differ in this bit never share a merge group.
inline constexpr flagword OBX_SECT_STRINGS = 0x1000000;
inline constexpr flagword OBX_SECT_GROUP = 0x2000000;

// What a section's sec_info holds.
inline constexpr unsigned OBX_SEC_INFO_NONE = 0;
// These values are numbers, not bits, and must fit the three-bit field sec_info_type, which holds
// 0 to 7.
inline constexpr unsigned OBX_SEC_INFO_STABS = 1;
inline constexpr unsigned OBX_SEC_INFO_MERGE = 2;
inline constexpr unsigned OBX_SEC_INFO_EH_FRAME = 3;
inline constexpr unsigned OBX_SEC_INFO_JUST_SYMS = 4;

// Symbol flags.
inline constexpr flagword OBX_SYM_NO_FLAGS = 0x0;
inline constexpr flagword OBX_SYM_LOCAL = 0x1;
inline constexpr flagword OBX_SYM_GLOBAL = 0x2;
// Symbol flags are numbered apart from section flags although both are flagwords: 0x8 is a
// debugging symbol here but a read-only section above. The compiler can't catch one used for the
// other.
inline constexpr flagword OBX_SYM_DEBUGGING = 0x8;
inline constexpr flagword OBX_SYM_FUNCTION = 0x10;
inline constexpr flagword OBX_SYM_WEAK = 0x80;
inline constexpr flagword OBX_SYM_SECTION = 0x100;
inline constexpr flagword OBX_SYM_OLD_COMMON = 0x200;
inline constexpr flagword OBX_SYM_NOT_AT_END = 0x400;
inline constexpr flagword OBX_SYM_CONSTRUCTOR = 0x800;
inline constexpr flagword OBX_SYM_WARNING = 0x1000;
inline constexpr flagword OBX_SYM_INDIRECT = 0x2000;
inline constexpr flagword OBX_SYM_FILE = 0x4000;
inline constexpr flagword OBX_SYM_DYNAMIC = 0x8000;
inline constexpr flagword OBX_SYM_OBJECT = 0x10000;
inline constexpr flagword OBX_SYM_THREAD_LOCAL = 0x40000;
inline constexpr flagword OBX_SYM_RELC = 0x80000;
inline constexpr flagword OBX_SYM_SRELC = 0x100000;

// ---------------------------------------------------------------- string hash table

struct obx_hash_entry {
  // The next entry of the same bucket. It says nothing about insertion order, which a table that
  // needs it tracks with links of its own.
  obx_hash_entry *next;
  // The key. It is not necessarily text: the merge tables store section bytes here, which can
  // contain zeros, and keep the length in their derived entry.
  const char *string;
  // The full hash, not the bucket number. Comparing it first spares a comparison of the keys when
  // two different hashes share a bucket.
  std::uint32_t hash;
};

// Needed by the function type that follows, which the table then stores as a member.
struct obx_hash_table;
using obx_hash_newfunc_type = obx_hash_entry *(*)(obx_hash_entry *, obx_hash_table *, const char *);

// A chained hash table meant to be extended. A derived entry starts with an obx_hash_entry and
// newfunc builds it, while an owner such as sec_merge_hash embeds the table and keeps its own data
// beside it.
struct obx_hash_table {
  // The bucket heads, size of them. An entry is found in table[hash % size]; with 10 buckets, hash
  // 123 belongs to bucket 3.
  obx_hash_entry **table;
  obx_hash_newfunc_type newfunc;
  kest::objalloc *memory;
  unsigned int size;
  unsigned int count;
  // The bytes of one entry structure with its derived fields. It is unrelated to the entsize of a
  // section, which the merge table keeps in a member of its own.
  unsigned int entsize;
  unsigned int frozen : 1;
};

struct strtab_hash_entry;
struct obx_strtab_hash {
  obx_hash_table table;
  obx_size_type size;
  strtab_hash_entry *first;
  strtab_hash_entry *last;
  obx_boolean xcoff;
};

// ---------------------------------------------------------------- relocations

struct reloc_howto_type;
struct arelent;
using obx_reloc_special_function = obx_reloc_status_type (*)(obx *, arelent *, asymbol *, void *, asection *,
                                                             obx *, char **);

struct reloc_howto_type {
  unsigned int type;
  unsigned int rightshift;
  int size;
  unsigned int bitsize;
  obx_boolean pc_relative;
  unsigned int bitpos;
  complain_overflow complain_on_overflow;
  obx_reloc_special_function special_function;
  const char *name;
  obx_boolean partial_inplace;
  obx_vma src_mask;
  obx_vma dst_mask;
  obx_boolean pcrel_offset;
};
using reloc_howto_struct = reloc_howto_type;

// The address, symbol reference and addend belong to this one relocation, while howto points to a
// constant description that many relocations can share and none may change.
struct arelent {
  // Points to a slot that holds the symbol pointer, not to the symbol. Storing another pointer in
  // the slot redirects every relocation that refers to it.
  asymbol **sym_ptr_ptr;
  obx_size_type address;
  // Unsigned and 32 bits wide, so a negative addend is held modulo 2^32: -4 is 0xFFFFFFFC, and
  // adding it to 0x1000 wraps to 0xFFC as intended.
  obx_vma addend;
  const reloc_howto_type *howto;
};
using reloc_cache_entry = arelent;

// ---------------------------------------------------------------- symbols

struct obx_symbol {
  obx *the_obx;
  const char *name;
  obx_vma value;
  flagword flags;
  asection *section;
  // Nothing in the symbol tells which member is live, so the code that stores udata and the code
  // that reads it have to agree.
  union {
    void *p;
    obx_vma i;
  } udata;
};

// A flat summary for display, filled through obx_get_symbol_info. Its names are plain pointers, so
// copying the structure does not copy the text or extend its life.
struct symbol_info {
  obx_vma value;
  char type;
  const char *name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char *stab_name;
};

// ---------------------------------------------------------------- sections

struct obx_section {
  const char *name;
  int id;
  int index;
  // next and prev form a doubly linked list whose ends the descriptor keeps in sections and
  // section_last. Inserting or unlinking a section has to keep both links, both ends and
  // section_count in step.
  obx_section *next;
  obx_section *prev;
  flagword flags;

  // The bit-fields share storage, so writing one also rewrites its neighbours in memory, and no
  // pointer to a single one can be taken.
  unsigned int user_set_vma : 1;
  unsigned int linker_mark : 1;
  unsigned int linker_has_input : 1;
  unsigned int gc_mark : 1;
  unsigned int segment_mark : 1;
  // Holds an OBX_SEC_INFO_ value and tells what sec_info points to. Check it before casting that
  // pointer.
  unsigned int sec_info_type : 3;
  unsigned int use_rela_p : 1;
  unsigned int has_tls_reloc : 1;
  unsigned int has_gp_reloc : 1;
  unsigned int need_finalize_relax : 1;
  unsigned int reloc_done : 1;

  obx_vma vma;
  obx_vma lma;
  // The current size in bytes. Once merging has run it is the size of what was kept, so it no
  // longer tells how many bytes the input section had.
  obx_size_type size;
  // _obx_add_merge_section saves the input size here. Offsets into the input of a merged section
  // are checked against this field, not against size.
  obx_size_type rawsize;
  // The distance from the start of output_section. A section's place in the output file is
  // output_section->filepos + output_offset, for example 0x400 + 0x20 = 0x420.
  obx_vma output_offset;
  obx_section *output_section;
  // An exponent, not a byte count: 3 means 8 bytes. Shifting a 32-bit 1 by 32 or more is
  // undefined, so larger values have to be ruled out before the shift, as merging does.
  unsigned int alignment_power;
  arelent *relocation;
  arelent **orelocation;
  unsigned int reloc_count;
  // 64 bits wide although sizes and addresses have 32, so adding an output_offset does not wrap at
  // 4 GiB.
  file_ptr filepos;
  file_ptr rel_filepos;
  file_ptr line_filepos;
  void *userdata;
  obx_byte *contents;
  alent *lineno;
  unsigned int lineno_count;
  // The size of one entry or, for string sections, of one character. Code that divides by it has
  // to exclude 0 first; merging leaves such sections alone.
  unsigned int entsize;
  obx_section *kept_section;
  file_ptr moving_line_filepos;
  int target_index;
  void *used_by_obx;
  relent_chain *constructor_chain;
  // The descriptor the section belongs to. The message about an offset beyond a merged section
  // takes its file name from here.
  obx *owner;
  obx_symbol *symbol;
  // Has the type that arelent::sym_ptr_ptr needs, so a relocation against the section can refer to
  // its symbol through this slot.
  obx_symbol **symbol_ptr_ptr;
  // Both map_head and map_tail have this type, and no member tells whether the link order or the
  // section pointer is live.
  union {
    obx_link_order *link_order;
    obx_section *s;
  } map_head, map_tail;
  // Untyped data that belongs to whichever pass set sec_info_type. The two have to be changed
  // together, or a later cast goes to the wrong structure.
  void *sec_info;
};

// The four sections shared by every descriptor: common, undefined, absolute, indirect.
extern asection _obx_std_section[4];
// An address constant: the shared sections are recognised by pointer, not by name. As every
// descriptor uses the same objects, a field changed for one file would show up in all of them.
inline constexpr asection *obx_com_section = &_obx_std_section[0];
inline constexpr asection *obx_und_section = &_obx_std_section[1];
inline constexpr asection *obx_abs_section = &_obx_std_section[2];
inline constexpr asection *obx_ind_section = &_obx_std_section[3];
inline bool obx_is_com_section(const asection *s) { return s == obx_com_section; }
inline bool obx_is_und_section(const asection *s) { return s == obx_und_section; }
inline bool obx_is_abs_section(const asection *s) { return s == obx_abs_section; }
inline bool obx_is_ind_section(const asection *s) { return s == obx_ind_section; }
// Relies on the four sections being neighbours in one array, so a single range test covers them. A
// shared section defined elsewhere would not be recognised.
inline bool obx_is_const_section(const asection *s) { return s >= &_obx_std_section[0] && s <= &_obx_std_section[3]; }

// ---------------------------------------------------------------- architectures

struct obx_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  // arch and mach together identify a record, and it is this pair that obx_lookup_arch takes.
  obx_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned int section_align_power;
  obx_boolean the_default;
  // A hook of the record, so an architecture can bring its own rule. obx_default_compatible has
  // this signature, as obx_default_scan has that of scan below.
  const obx_arch_info *(*compatible)(const obx_arch_info *, const obx_arch_info *);
  obx_boolean (*scan)(const obx_arch_info *, const char *);
  // The next record of the same chain. obx_archures_list holds the heads, so a full search goes
  // through that array up to its null and follows next from each head.
  const obx_arch_info *next;
};
using obx_arch_info_type = obx_arch_info;

extern const obx_arch_info obx_default_arch_struct;
// Every architecture chain, null-terminated.
extern const obx_arch_info *const obx_archures_list[];

// ---------------------------------------------------------------- target vectors

// The 65 operations of a target vector, in slot order: X(name, result, parameters).
#define OBX_TARGET_OPERATIONS(X)                                                                           \
  X(_close_and_cleanup, obx_boolean, (obx *))                                                              \
  X(_obx_free_cached_info, obx_boolean, (obx *))                                                           \
  X(_new_section_hook, obx_boolean, (obx *, asection *))                                                   \
  X(_obx_get_section_contents, obx_boolean, (obx *, asection *, void *, file_ptr, obx_size_type))          \
  X(_obx_get_section_contents_in_window, obx_boolean,                                                      \
    (obx *, asection *, obx_window *, file_ptr, obx_size_type))                                            \
  X(_obx_copy_private_obx_data, obx_boolean, (obx *, obx *))                                               \
  X(_obx_merge_private_obx_data, obx_boolean, (obx *, obx *))                                              \
  X(_obx_init_private_section_data, obx_boolean, (obx *, asection *, obx *, asection *, obx_link_info *))  \
  X(_obx_copy_private_section_data, obx_boolean, (obx *, asection *, obx *, asection *))                   \
  X(_obx_copy_private_symbol_data, obx_boolean, (obx *, asymbol *, obx *, asymbol *))                      \
  X(_obx_copy_private_header_data, obx_boolean, (obx *, obx *))                                            \
  X(_obx_set_private_flags, obx_boolean, (obx *, flagword))                                                \
  X(_obx_print_private_obx_data, obx_boolean, (obx *, void *))                                             \
  X(_core_file_failing_command, char *, (obx *))                                                           \
  X(_core_file_failing_signal, int, (obx *))                                                               \
  X(_core_file_matches_executable_p, obx_boolean, (obx *, obx *))                                          \
  X(_obx_slurp_armap, obx_boolean, (obx *))                                                                \
  X(_obx_slurp_extended_name_table, obx_boolean, (obx *))                                                  \
  X(_obx_construct_extended_name_table, obx_boolean, (obx *, char **, obx_size_type *, const char **))     \
  X(_obx_truncate_arname, void, (obx *, const char *, char *))                                             \
  X(write_armap, obx_boolean, (obx *, unsigned int, orl *, unsigned int, int))                             \
  X(_obx_read_ar_hdr_fn, void *, (obx *))                                                                  \
  X(openr_next_archived_file, obx *, (obx *, obx *))                                                       \
  X(_obx_get_elt_at_index, obx *, (obx *, symindex))                                                       \
  X(_obx_stat_arch_elt, int, (obx *, struct stat *))                                                       \
  X(_obx_update_armap_timestamp, obx_boolean, (obx *))                                                     \
  X(_obx_get_symtab_upper_bound, long, (obx *))                                                            \
  X(_obx_canonicalize_symtab, long, (obx *, asymbol **))                                                   \
  X(_obx_make_empty_symbol, asymbol *, (obx *))                                                            \
  X(_obx_print_symbol, void, (obx *, void *, asymbol *, obx_print_symbol_type))                            \
  X(_obx_get_symbol_info, void, (obx *, asymbol *, symbol_info *))                                         \
  X(_obx_is_local_label_name, obx_boolean, (obx *, const char *))                                          \
  X(_obx_is_target_special_symbol, obx_boolean, (obx *, asymbol *))                                        \
  X(_get_lineno, alent *, (obx *, asymbol *))                                                              \
  X(_obx_find_nearest_line, obx_boolean,                                                                   \
    (obx *, asection *, asymbol **, obx_vma, const char **, const char **, unsigned int *))                \
  X(_obx_find_line, obx_boolean, (obx *, asymbol **, asymbol *, const char **, unsigned int *))           \
  X(_obx_find_inliner_info, obx_boolean, (obx *, const char **, const char **, unsigned int *))            \
  X(_obx_make_debug_symbol, asymbol *, (obx *, void *, unsigned long))                                     \
  X(_read_minisymbols, long, (obx *, obx_boolean, void **, unsigned int *))                                \
  X(_minisymbol_to_symbol, asymbol *, (obx *, obx_boolean, const void *, asymbol *))                       \
  X(_get_reloc_upper_bound, long, (obx *, asection *))                                                     \
  X(_obx_canonicalize_reloc, long, (obx *, asection *, arelent **, asymbol **))                            \
  X(reloc_type_lookup, const reloc_howto_type *, (obx *, obx_reloc_code_real_type))                        \
  X(reloc_name_lookup, const reloc_howto_type *, (obx *, const char *))                                    \
  X(_obx_set_arch_mach, obx_boolean, (obx *, obx_architecture, unsigned long))                             \
  X(_obx_set_section_contents, obx_boolean, (obx *, asection *, const void *, file_ptr, obx_size_type))    \
  X(_obx_sizeof_headers, int, (obx *, obx_link_info *))                                                    \
  X(_obx_get_relocated_section_contents, obx_byte *,                                                       \
    (obx *, obx_link_info *, obx_link_order *, obx_byte *, obx_boolean, asymbol **))                       \
  X(_obx_relax_section, obx_boolean, (obx *, asection *, obx_link_info *, obx_boolean *))                  \
  X(_obx_link_hash_table_create, obx_link_hash_table *, (obx *))                                           \
  X(_obx_link_hash_table_free, void, (obx_link_hash_table *))                                              \
  X(_obx_link_add_symbols, obx_boolean, (obx *, obx_link_info *))                                          \
  X(_obx_link_just_syms, void, (asection *, obx_link_info *))                                              \
  X(_obx_final_link, obx_boolean, (obx *, obx_link_info *))                                                \
  X(_obx_link_split_section, obx_boolean, (obx *, asection *))                                             \
  X(_obx_gc_sections, obx_boolean, (obx *, obx_link_info *))                                               \
  X(_obx_merge_sections, obx_boolean, (obx *, obx_link_info *))                                            \
  X(_obx_is_group_section, obx_boolean, (obx *, const asection *))                                         \
  X(_obx_discard_group, obx_boolean, (obx *, asection *))                                                  \
  X(_section_already_linked, void, (obx *, asection *, obx_link_info *))                                   \
  X(_obx_get_dynamic_symtab_upper_bound, long, (obx *))                                                    \
  X(_obx_canonicalize_dynamic_symtab, long, (obx *, asymbol **))                                           \
  X(_obx_get_synthetic_symtab, long, (obx *, long, asymbol **, long, asymbol **, asymbol **))             \
  X(_obx_get_dynamic_reloc_upper_bound, long, (obx *))                                                     \
  X(_obx_canonicalize_dynamic_reloc, long, (obx *, arelent **, asymbol **))

// Each operation contributes +1, so the sum 0 +1 +1 ... is counted from the very list that
// declares the slots.
#define OBX_TARGET_COUNT_ONE(name, result, params) +1
inline constexpr int obx_target_operation_count = 0 OBX_TARGET_OPERATIONS(OBX_TARGET_COUNT_ONE);
#undef OBX_TARGET_COUNT_ONE
// Stops the build when an operation is added or lost. Target vectors that list their functions by
// position would otherwise have later functions in the wrong slots.
static_assert(obx_target_operation_count == 65, "a target vector has 65 operations");

using obx_get64_fn = std::uint64_t (*)(const void *);
using obx_get_signed64_fn = std::int64_t (*)(const void *);
using obx_put64_fn = void (*)(std::uint64_t, void *);
using obx_get_fn = obx_vma (*)(const void *);
using obx_get_signed_fn = obx_signed_vma (*)(const void *);
using obx_put_fn = void (*)(obx_vma, void *);

// The data and functions that describe one file format. Descriptors reach it through a pointer to
// const and may share it, so state that belongs to one file goes into obx instead.
struct obx_target {
  const char *name;
  obx_flavour flavour;
  // The order of section data; header_byteorder is that of the file's own structures. The two are
  // separate fields and may differ, so code has to ask for the one that fits what it reads.
  obx_endian byteorder;
  obx_endian header_byteorder;
  flagword object_flags;
  flagword section_flags;
  char symbol_leading_char;
  char ar_pad_char;
  unsigned short ar_max_namelen;

  // Accessors for section data, called through obx_get_32 and its siblings. Nothing ties them to
  // byteorder, so a vector has to set both to agree.
  obx_get64_fn obx_getx64;
  obx_get_signed64_fn obx_getx_signed_64;
  obx_put64_fn obx_putx64;
  obx_get_fn obx_getx32;
  obx_get_signed_fn obx_getx_signed_32;
  obx_put_fn obx_putx32;
  obx_get_fn obx_getx16;
  obx_get_signed_fn obx_getx_signed_16;
  obx_put_fn obx_putx16;

  // The same nine accessors for the file's own structures. The types match those above, so a
  // vector that swaps the two sets still compiles.
  obx_get64_fn obx_h_getx64;
  obx_get_signed64_fn obx_h_getx_signed_64;
  obx_put64_fn obx_h_putx64;
  obx_get_fn obx_h_getx32;
  obx_get_signed_fn obx_h_getx_signed_32;
  obx_put_fn obx_h_putx32;
  obx_get_fn obx_h_getx16;
  obx_get_signed_fn obx_h_getx_signed_16;
  obx_put_fn obx_h_putx16;

  // Indexed by obx_format, hence four entries: unknown, object, archive and core. A check returns
  // a target pointer, not a boolean, so it can answer with a vector other than the one it was
  // called through.
  const obx_target *(*_obx_check_format[obx_type_end])(obx *);
  obx_boolean (*_obx_set_format[obx_type_end])(obx *);
  obx_boolean (*_obx_write_contents[obx_type_end])(obx *);

// Makes each operation a function pointer member, such as obx_boolean (*_close_and_cleanup)(obx
// *). Slots follow the order of the list, so moving an operation there changes the layout of every
// vector.
#define OBX_TARGET_SLOT(name, result, params) result(*name) params;
  OBX_TARGET_OPERATIONS(OBX_TARGET_SLOT)
#undef OBX_TARGET_SLOT

  const obx_target *alternative_target;
  // The format's own data; an ELF back end changes its page sizes through it.
  void *backend_data;
};
using obx_target_type = obx_target;

// Dispatch through the descriptor's target vector: OBX_SEND(abx, _close_and_cleanup, (abx)).
#define OBX_SEND(descriptor, slot, args) ((*(descriptor)->xvec->slot) args)
// Like OBX_SEND, but picks the array element for the descriptor's current format. The descriptor
// argument is expanded twice, so it must have no side effects.
#define OBX_SEND_FMT(descriptor, slot, args) ((*(descriptor)->xvec->slot[(descriptor)->format]) args)

// ---------------------------------------------------------------- descriptor

struct obx {
  unsigned int id;
  const char *filename;
  // The vector that OBX_SEND goes through. The inline wrappers below use it without a null check,
  // so it has to be set before they are called.
  const obx_target *xvec;
  void *iostream;
  const obx_iovec *iovec;
  obx_boolean cacheable;
  obx_boolean target_defaulted;
  obx *lru_prev;
  obx *lru_next;
  ufile_ptr where;
  obx_boolean opened_once;
  obx_boolean mtime_set;
  long mtime;
  // Size of a host file opened for reading, as last seen while it stayed
  // open: range checks that it covers need no further stat.  0: not known.
  ufile_ptr known_size;
  int ifd;
  // Selects the array element in OBX_SEND_FMT, so it must stay below obx_type_end.
  obx_format format;
  obx_direction direction;
  flagword flags;
  ufile_ptr origin;
  obx_boolean output_has_begun;
  // Embedded by value, which is why obx_hash_table has to be defined before this structure and not
  // just declared.
  obx_hash_table section_htab;
  // The head of the section list, continued through obx_section::next.
  asection *sections;
  asection *section_last;
  unsigned int section_count;
  obx_vma start_address;
  unsigned int symcount;
  asymbol **outsymbols;
  unsigned int dynsymcount;
  const obx_arch_info *arch_info;
  obx_boolean no_export;
  areltdata *arelt_data;
  // Not null for a member of an archive; obx_is_archive_member tests nothing else.
  obx *my_archive;
  obx *archive_next;
  obx *archive_head;
  obx_boolean has_armap;
  obx *link_next;
  int archive_pass;
  // The format's private data. Which member is live depends on the format and the vector, not on
  // anything stored in the union. any gives the untyped view, the type in which obx_preserve keeps
  // it.
  union {
    void *any;
    elf_obj_tdata *elf_obj_data;
    srec_data_struct *srec_data;
    tekhex_data_struct *tekhex_data;
    ihex_data_struct *ihex_data;
    artdata *aout_ar_data;
  } tdata;
  void *usrdata;
  kest::objalloc *memory;
};

// State saved around a format probe.
struct obx_preserve {
  void *marker;
  // From here on the fields repeat those of obx that are set aside while a format is tried. If a
  // probe comes to change another descriptor field, that field needs a counterpart here.
  void *tdata;
  flagword flags;
  const obx_arch_info *arch_info;
  asection *sections;
  asection *section_last;
  unsigned int section_count;
  // A structure held by value. Plain assignment copies its pointer to the buckets, not the
  // buckets, so two copies must not both be released.
  obx_hash_table section_htab;
};

// ---------------------------------------------------------------- errors and diagnostics

using obx_error_handler_type = void (*)(const char *, ...);

obx_error_type obx_get_error();
void obx_set_error(obx_error_type code);
void obx_set_error(obx_error_type code, obx *input, obx_error_type inner);
const char *obx_errmsg(obx_error_type code);
void obx_perror(const char *text);
// A handler receives a printf-style format and its arguments, so the types have to match the
// format. _obx_merged_section_offset casts its 32-bit offset to long for this reason, to go with
// %ld.
obx_error_handler_type obx_set_error_handler(obx_error_handler_type handler);
obx_error_handler_type obx_get_error_handler();
void obx_set_error_program_name(const char *name);
const char *obx_format_string(obx_format format);

// ---------------------------------------------------------------- descriptors

obx *obx_fopen(const char *filename, const char *target, const char *mode, int fd);
obx *obx_openr(const char *filename, const char *target);
obx *obx_fdopenr(const char *filename, const char *target, int fd);
obx *obx_openstreamr(const char *filename, const char *target, void *stream);
using obx_iovec_open_fn = void *(*)(obx *, void *);
using obx_iovec_pread_fn = file_ptr (*)(obx *, void *, void *, file_ptr, file_ptr);
using obx_iovec_close_fn = int (*)(obx *, void *);
using obx_iovec_stat_fn = int (*)(obx *, void *, struct stat *);
obx *obx_openr_iovec(const char *filename, const char *target, obx_iovec_open_fn open, void *open_closure,
                     obx_iovec_pread_fn pread, obx_iovec_close_fn close, obx_iovec_stat_fn stat);
obx *obx_openw(const char *filename, const char *target);
obx *obx_create(const char *filename, obx *templ);
obx_boolean obx_make_writable(obx *abx);
obx_boolean obx_make_readable(obx *abx);
obx_boolean obx_close(obx *abx);
obx_boolean obx_close_all_done(obx *abx);

// The size has 32 bits, and a wider value is narrowed silently at the call. Callers that add up
// sizes work in 64 bits and compare with UINT32_MAX first, as _obx_add_merge_section does.
void *obx_alloc(obx *abx, obx_size_type size);
void *obx_zalloc(obx *abx, obx_size_type size);
// Takes count and size apart, so the caller forms no 32-bit product of its own: 0x10000 * 0x10000
// would already have wrapped to 0 before the call.
void *obx_alloc2(obx *abx, obx_size_type count, obx_size_type size);
void *obx_zalloc2(obx *abx, obx_size_type count, obx_size_type size);
void obx_release(obx *abx, void *block);

obx_boolean obx_preserve_save(obx *abx, obx_preserve *preserve);
void obx_preserve_restore(obx *abx, obx_preserve *preserve);
void obx_preserve_finish(obx *abx, obx_preserve *preserve);

obx_boolean obx_set_start_address(obx *abx, obx_vma address);
obx_boolean obx_set_file_flags(obx *abx, flagword flags);
int obx_get_arch_size(obx *abx);
int obx_get_sign_extend_vma(obx *abx);
unsigned int obx_get_gp_size(obx *abx);
void obx_set_gp_size(obx *abx, unsigned int size);
obx_vma obx_scan_vma(const char *text, const char **end, int base);
void obx_sprintf_vma(obx *abx, char *buffer, obx_vma value);
void obx_fprintf_vma(obx *abx, void *stream, obx_vma value);
obx_boolean obx_alt_mach_code(obx *abx, int alternative);
obx_boolean obx_record_phdr(obx *abx, unsigned long type, obx_boolean flags_valid, flagword flags,
                            obx_boolean at_valid, obx_vma at, obx_boolean includes_filehdr,
                            obx_boolean includes_phdrs, unsigned int count, asection **sections);
obx_byte *obx_get_relocated_section_contents(obx *abx, obx_link_info *info, obx_link_order *link_order,
                                             obx_byte *data, obx_boolean relocatable, asymbol **symbols);
// A section's contents with its relocations applied as if it were linked
// alone, every section at its own place; other files' sections read plainly.
// Without a buffer the answer is a heap block the caller frees.
obx_byte *obx_simple_get_relocated_section_contents(obx *abx, asection *section, obx_byte *outbuf,
                                                    asymbol **symbol_table);
obx_vma obx_emul_get_maxpagesize(const char *name);
void obx_emul_set_maxpagesize(const char *name, obx_vma size);
obx_vma obx_emul_get_commonpagesize(const char *name);
void obx_emul_set_commonpagesize(const char *name, obx_vma size);

inline const char *obx_get_filename(const obx *abx) { return abx->filename; }
inline obx_format obx_get_format(const obx *abx) { return abx->format; }
inline const obx_target *obx_get_target(const obx *abx) { return abx->xvec; }
inline flagword obx_get_file_flags(const obx *abx) { return abx->flags; }
inline obx_vma obx_get_start_address(const obx *abx) { return abx->start_address; }
inline unsigned int obx_count_sections(const obx *abx) { return abx->section_count; }
inline obx_flavour obx_get_flavour(const obx *abx) { return abx->xvec->flavour; }
inline bool obx_big_endian(const obx *abx) { return abx->xvec->byteorder == OBX_ENDIAN_BIG; }
inline bool obx_little_endian(const obx *abx) { return abx->xvec->byteorder == OBX_ENDIAN_LITTLE; }
// Asks about the file's own structures, not the section data, which obx_big_endian covers.
inline bool obx_header_big_endian(const obx *abx) { return abx->xvec->header_byteorder == OBX_ENDIAN_BIG; }
inline bool obx_header_little_endian(const obx *abx) {
  return abx->xvec->header_byteorder == OBX_ENDIAN_LITTLE;
}
inline bool obx_is_archive_member(const obx *abx) { return abx->my_archive != nullptr; }

// ---------------------------------------------------------------- separate debugging files

// The CRC-32 continued over the bytes (start with 0).
unsigned long obx_calc_zyx_debuglink_crc32(unsigned long crc, const unsigned char *buffer, std::size_t length);
obx_boolean separate_debug_file_exists(const char *name, unsigned long crc);
// The heap path of the file that a descriptor's ".zyx_debuglink" names, or null.
char *obx_follow_zyx_debuglink(obx *abx, const char *dir);
asection *obx_create_zyx_debuglink_section(obx *abx, const char *filename);
obx_boolean obx_fill_in_zyx_debuglink_section(obx *abx, asection *section, const char *filename);

// ---------------------------------------------------------------- target vectors and recognition

extern const obx_target *const _obx_target_vector[];
extern const std::size_t _obx_target_vector_entries;
// The pointers in this array can be replaced at run time, unlike those of the two neighbouring
// vectors, whose elements are const.
extern const obx_target *obx_default_vector[];
extern const obx_target *const obx_associated_vector[];

const obx_target *obx_find_target(const char *name, obx *abx);
obx_boolean obx_set_default_target(const char *name);
const char **obx_target_list();
const obx_target *obx_search_for_target(int (*function)(const obx_target *, void *), void *data);
obx_boolean obx_check_format(obx *abx, obx_format format);
obx_boolean obx_check_format_matches(obx *abx, obx_format format, const char ***matching);
obx_boolean obx_set_format(obx *abx, obx_format format);

// ---------------------------------------------------------------- archives

// One entry of an archive's symbol map: a symbol and the offset of the
// header of the member that defines it.
struct carsym {
  const char *name;
  file_ptr file_offset;
};

// The end of a walk over the symbol map.
inline constexpr symindex OBX_NO_MORE_SYMBOLS = ~symindex{0};

obx *obx_openr_next_archived_file(obx *archive, obx *previous);
// OBX_NO_MORE_SYMBOLS is the largest symindex. The type is unsigned, so the end has to be tested
// by equality; a test for a value below zero would never be true.
symindex obx_get_next_mapent(obx *abx, symindex previous, carsym **entry);

// ---------------------------------------------------------------- file I/O

obx_size_type obx_bread(void *buffer, obx_size_type size, obx *abx);
obx_size_type obx_bwrite(const void *buffer, obx_size_type size, obx *abx);
file_ptr obx_tell(obx *abx);
// Returns 0 on success, the opposite of the obx_boolean functions around it, so the result must
// not be tested like theirs.
int obx_seek(obx *abx, file_ptr position, int whence);
int obx_flush(obx *abx);
int obx_stat(obx *abx, struct stat *record);
long obx_get_mtime(obx *abx);
file_ptr obx_get_size(obx *abx);
obx_boolean obx_cache_close(obx *abx);
obx_boolean obx_cache_close_all();

// ---------------------------------------------------------------- sections

asection *obx_make_section_old_way(obx *abx, const char *name);
asection *obx_make_section_anyway_with_flags(obx *abx, const char *name, flagword flags);
asection *obx_make_section_anyway(obx *abx, const char *name);
asection *obx_make_section_with_flags(obx *abx, const char *name, flagword flags);
asection *obx_make_section(obx *abx, const char *name);
asection *obx_get_section_by_name(obx *abx, const char *name);
asection *obx_get_section_by_name_if(obx *abx, const char *name,
                                     obx_boolean (*function)(obx *, asection *, void *), void *data);
char *obx_get_unique_section_name(obx *abx, const char *templ, int *count);
void obx_map_over_sections(obx *abx, void (*function)(obx *, asection *, void *), void *data);
asection *obx_sections_find_if(obx *abx, obx_boolean (*function)(obx *, asection *, void *), void *data);
void obx_section_list_clear(obx *abx);
obx_boolean obx_set_section_flags(obx *abx, asection *section, flagword flags);
obx_boolean obx_set_section_size(obx *abx, asection *section, obx_size_type size);
// The buffer must have room for count bytes. The merge code reads a whole section with offset 0
// and count equal to size, and takes a zero result as failure.
obx_boolean obx_get_section_contents(obx *abx, asection *section, void *buffer, file_ptr offset,
                                     obx_size_type count);
obx_boolean obx_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                     obx_size_type count);
obx_boolean obx_malloc_and_get_section(obx *abx, asection *section, obx_byte **buffer);
long obx_get_reloc_upper_bound(obx *abx, asection *section);
long obx_canonicalize_reloc(obx *abx, asection *section, arelent **relocations, asymbol **symbols);
void obx_set_reloc(obx *abx, asection *section, arelent **relocations, unsigned int count);
obx_boolean obx_generic_is_group_section(obx *abx, const asection *section);
obx_boolean obx_generic_discard_group(obx *abx, asection *section);

// Gives the current size, which after merging is the merged size. Use rawsize for the extent of
// the input.
inline obx_size_type obx_get_section_size(const asection *s) { return s->size; }
// The descriptor is not used here or in the next two functions; the answer comes from the section
// alone.
inline flagword obx_get_section_flags(const obx *, const asection *s) { return s->flags; }
inline obx_vma obx_get_section_vma(const obx *, const asection *s) { return s->vma; }
inline const char *obx_get_section_name(const obx *, const asection *s) { return s->name; }

// ---------------------------------------------------------------- relocations

unsigned int obx_get_reloc_size(const reloc_howto_type *howto);
obx_reloc_status_type obx_check_overflow(complain_overflow how, unsigned int bitsize, unsigned int rightshift,
                                         unsigned int addrsize, obx_vma relocation);
obx_reloc_status_type obx_perform_relocation(obx *abx, arelent *reloc_entry, void *data, asection *input_section,
                                             obx *out_obx, char **error_message);
obx_reloc_status_type obx_install_relocation(obx *abx, arelent *reloc_entry, void *data_start,
                                             obx_vma data_start_offset, asection *input_section,
                                             char **error_message);
const reloc_howto_type *obx_reloc_type_lookup(obx *abx, obx_reloc_code_real_type code);
const reloc_howto_type *obx_reloc_name_lookup(obx *abx, const char *name);
const reloc_howto_type *obx_default_reloc_type_lookup(obx *abx, obx_reloc_code_real_type code);
// The code's name; null above the last code.
const char *obx_get_reloc_code_name(obx_reloc_code_real_type code);
obx_boolean obx_generic_relax_section(obx *abx, asection *section, obx_link_info *info, obx_boolean *again);
obx_boolean obx_generic_gc_sections(obx *abx, obx_link_info *info);
obx_boolean obx_generic_merge_sections(obx *abx, obx_link_info *info);

// ---------------------------------------------------------------- symbols

// The one-letter class of a symbol ("T" global code, "U" undefined, ...).
char obx_decode_symclass(asymbol *symbol);
obx_boolean obx_is_undefined_symclass(int letter);
void obx_symbol_info(asymbol *symbol, symbol_info *ret);
void obx_print_symbol_vandf(obx *abx, void *stream, asymbol *symbol);
obx_boolean obx_is_local_label(obx *abx, asymbol *symbol);
obx_boolean obx_set_symtab(obx *abx, asymbol **location, unsigned int count);

// The wrappers from here to obx_canonicalize_dynamic_reloc add nothing to the target's operation:
// no format check, no null check, and the result is returned as the slot gives it.
inline long obx_get_symtab_upper_bound(obx *abx) { return OBX_SEND(abx, _obx_get_symtab_upper_bound, (abx)); }
inline long obx_canonicalize_symtab(obx *abx, asymbol **location) {
  return OBX_SEND(abx, _obx_canonicalize_symtab, (abx, location));
}
inline asymbol *obx_make_empty_symbol(obx *abx) { return OBX_SEND(abx, _obx_make_empty_symbol, (abx)); }
inline void obx_print_symbol(obx *abx, void *stream, asymbol *symbol, obx_print_symbol_type how) {
  OBX_SEND(abx, _obx_print_symbol, (abx, stream, symbol, how));
}
inline void obx_get_symbol_info(obx *abx, asymbol *symbol, symbol_info *ret) {
  OBX_SEND(abx, _obx_get_symbol_info, (abx, symbol, ret));
}
// minisyms and size are passed by address for the back end to fill. The symbols come back untyped,
// and obx_minisymbol_to_symbol turns one of them into an asymbol.
inline long obx_read_minisymbols(obx *abx, obx_boolean dynamic, void **minisyms, unsigned int *size) {
  return OBX_SEND(abx, _read_minisymbols, (abx, dynamic, minisyms, size));
}
inline asymbol *obx_minisymbol_to_symbol(obx *abx, obx_boolean dynamic, const void *minisym, asymbol *sym) {
  return OBX_SEND(abx, _minisymbol_to_symbol, (abx, dynamic, minisym, sym));
}
// The dynamic table has slots of its own, so its bound has to come from this call and not from
// obx_get_symtab_upper_bound.
inline long obx_get_dynamic_symtab_upper_bound(obx *abx) {
  return OBX_SEND(abx, _obx_get_dynamic_symtab_upper_bound, (abx));
}
inline long obx_canonicalize_dynamic_symtab(obx *abx, asymbol **location) {
  return OBX_SEND(abx, _obx_canonicalize_dynamic_symtab, (abx, location));
}
inline long obx_get_dynamic_reloc_upper_bound(obx *abx) {
  return OBX_SEND(abx, _obx_get_dynamic_reloc_upper_bound, (abx));
}
inline long obx_canonicalize_dynamic_reloc(obx *abx, arelent **relocations, asymbol **symbols) {
  return OBX_SEND(abx, _obx_canonicalize_dynamic_reloc, (abx, relocations, symbols));
}

// ---------------------------------------------------------------- text and raw formats

// Data bytes per S-record written (clamped to what a record holds when
// writing begins) and whether every data record is written as S3.
extern unsigned int Chunk;
// Like Chunk, one setting for the whole process and not a property of a descriptor, so it applies
// to S-record files in general.
extern obx_boolean S3Forced;
// The architecture and machine a raw binary descriptor receives (0: none).
extern obx_architecture obx_external_binary_architecture;
// Goes with the architecture above. A machine number means something only within its architecture,
// so the two have to be set together.
extern unsigned long obx_external_machine;

// ---------------------------------------------------------------- architectures

const obx_arch_info *obx_lookup_arch(obx_architecture arch, unsigned long machine);
// Has the signature of the _obx_set_arch_mach slot, so a vector can use it as that operation.
obx_boolean obx_default_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine);
const obx_arch_info *obx_scan_arch(const char *string);
const char **obx_arch_list();
const obx_arch_info *obx_arch_get_compatible(const obx *a, const obx *b, obx_boolean accept_unknowns);
const obx_arch_info *obx_default_compatible(const obx_arch_info *a, const obx_arch_info *b);
obx_boolean obx_default_scan(const obx_arch_info *record, const char *string);
const char *obx_printable_name(obx *abx);
obx_architecture obx_get_arch(const obx *abx);
unsigned long obx_get_mach(const obx *abx);
unsigned int obx_arch_bits_per_byte(const obx *abx);
unsigned int obx_arch_bits_per_address(const obx *abx);
const obx_arch_info *obx_get_arch_info(const obx *abx);
void obx_set_arch_info(obx *abx, const obx_arch_info *record);
const char *obx_printable_arch_mach(obx_architecture arch, unsigned long machine);
unsigned int obx_arch_mach_octets_per_byte(obx_architecture arch, unsigned long machine);
unsigned int obx_octets_per_byte(const obx *abx);
// Goes through the vector, so a format can apply rules of its own. Calling
// obx_default_set_arch_mach directly bypasses them.
inline obx_boolean obx_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine) {
  return OBX_SEND(abx, _obx_set_arch_mach, (abx, arch, machine));
}

// ---------------------------------------------------------------- heap and byte order

void *obx_malloc(obx_size_type size);
// The heap counterpart of obx_alloc2, with count and size kept apart. merge_strings allocates its
// sorting array this way, treats null as failure and releases the block with std::free.
void *obx_malloc2(obx_size_type count, obx_size_type size);
void *obx_zmalloc(obx_size_type size);
void *obx_zmalloc2(obx_size_type count, obx_size_type size);
void *obx_realloc(void *block, obx_size_type size);
void *obx_realloc2(void *block, obx_size_type count, obx_size_type size);
void *obx_realloc_or_free(void *block, obx_size_type size);

// This function and those after it match obx_get_fn, obx_get_signed_fn and their 64-bit
// counterparts, so they can go straight into the accessor slots of a target vector.
obx_vma obx_getb16(const void *p);
obx_vma obx_getl16(const void *p);
// The signed forms extend the sign to the result's width: the bytes FF FE, most significant first,
// are 65534 unsigned and -2 signed.
obx_signed_vma obx_getb_signed_16(const void *p);
obx_signed_vma obx_getl_signed_16(const void *p);
obx_vma obx_getb32(const void *p);
obx_vma obx_getl32(const void *p);
obx_signed_vma obx_getb_signed_32(const void *p);
obx_signed_vma obx_getl_signed_32(const void *p);
std::uint64_t obx_getb64(const void *p);
std::uint64_t obx_getl64(const void *p);
std::int64_t obx_getb_signed_64(const void *p);
std::int64_t obx_getl_signed_64(const void *p);
// The value comes first and the address second, as in obx_put_fn. With 16 bits to store, the upper
// half of the 32-bit value has no place in the result.
void obx_putb16(obx_vma value, void *p);
void obx_putl16(obx_vma value, void *p);
void obx_putb32(obx_vma value, void *p);
void obx_putl32(obx_vma value, void *p);
void obx_putb64(std::uint64_t value, void *p);
void obx_putl64(std::uint64_t value, void *p);
obx_boolean obx_write_bigendian_4byte_int(obx *abx, unsigned int value);
void obx_put_bits(std::uint64_t value, void *address, int bits, obx_boolean big_p);
std::uint64_t obx_get_bits(const void *address, int bits, obx_boolean big_p);

// Target-order access through a descriptor's vector.
inline obx_vma obx_get_16(const obx *abx, const void *p) { return abx->xvec->obx_getx16(p); }
// Reads in the order of section data. A field of the file's own headers needs obx_h_get_32, which
// can give a different value when the two orders differ.
inline obx_vma obx_get_32(const obx *abx, const void *p) { return abx->xvec->obx_getx32(p); }
inline std::uint64_t obx_get_64(const obx *abx, const void *p) { return abx->xvec->obx_getx64(p); }
inline obx_signed_vma obx_get_signed_16(const obx *abx, const void *p) { return abx->xvec->obx_getx_signed_16(p); }
inline obx_signed_vma obx_get_signed_32(const obx *abx, const void *p) { return abx->xvec->obx_getx_signed_32(p); }
inline std::int64_t obx_get_signed_64(const obx *abx, const void *p) { return abx->xvec->obx_getx_signed_64(p); }
inline void obx_put_16(const obx *abx, obx_vma v, void *p) { abx->xvec->obx_putx16(v, p); }
inline void obx_put_32(const obx *abx, obx_vma v, void *p) { abx->xvec->obx_putx32(v, p); }
inline void obx_put_64(const obx *abx, std::uint64_t v, void *p) { abx->xvec->obx_putx64(v, p); }
inline obx_vma obx_h_get_16(const obx *abx, const void *p) { return abx->xvec->obx_h_getx16(p); }
// Reads in the header order, whatever order the section data has.
inline obx_vma obx_h_get_32(const obx *abx, const void *p) { return abx->xvec->obx_h_getx32(p); }
inline std::uint64_t obx_h_get_64(const obx *abx, const void *p) { return abx->xvec->obx_h_getx64(p); }
inline void obx_h_put_16(const obx *abx, obx_vma v, void *p) { abx->xvec->obx_h_putx16(v, p); }
inline void obx_h_put_32(const obx *abx, obx_vma v, void *p) { abx->xvec->obx_h_putx32(v, p); }
inline void obx_h_put_64(const obx *abx, std::uint64_t v, void *p) { abx->xvec->obx_h_putx64(v, p); }
// One byte has no order, so the descriptor is unused. The value is cut to its low 8 bits: 0x1FF is
// stored as 0xFF.
inline void obx_put_8(const obx *, unsigned v, void *p) { *static_cast<obx_byte *>(p) = static_cast<obx_byte>(v); }
// The byte is widened without a sign, so the result lies between 0 and 255.
inline unsigned obx_get_8(const obx *, const void *p) { return *static_cast<const obx_byte *>(p); }

unsigned int obx_log2(obx_vma x);

// A symbol name demangled (the target's leading character dropped, a leading
// run of '.' and '$' and the text from the first '@' kept around it), as a
// heap string; null when it is not a mangled name.
char *obx_demangle(obx *abx, const char *name, int options);

// ---------------------------------------------------------------- string hash tables

obx_boolean obx_hash_table_init_n(obx_hash_table *table, obx_hash_newfunc_type newfunc, unsigned int entsize,
                                  unsigned int size);
// Leaves the bucket count to the library. obx_hash_table_init_n takes it from the caller, as the
// merge tables do.
obx_boolean obx_hash_table_init(obx_hash_table *table, obx_hash_newfunc_type newfunc, unsigned int entsize);
// Takes the table's contents, not the structure around it. _obx_merge_sections_free calls this
// first and then frees the sec_merge_hash that embeds the table; the other order would use freed
// memory.
void obx_hash_table_free(obx_hash_table *table);
// The key comes without a length, so this suits terminated text. Keys that may contain zero bytes
// need a search of their own, like the one in sec_merge_hash_lookup.
obx_hash_entry *obx_hash_lookup(obx_hash_table *table, const char *key, obx_boolean create, obx_boolean copy);
// Takes a hash that the caller has computed and leaves the search for an equal key to the caller.
// Merging depends on this when it adds a better-aligned copy beside the one it has just marked as
// replaced.
obx_hash_entry *obx_hash_insert(obx_hash_table *table, const char *key, std::uint32_t hash);
void obx_hash_replace(obx_hash_table *table, obx_hash_entry *old, obx_hash_entry *nw);
// A newfunc passes the size of its derived entry here. The interface has no call that frees a
// single entry, so an unwanted one has to be marked or unlinked.
void *obx_hash_allocate(obx_hash_table *table, unsigned int size);
// The base step of a newfunc. The derived function passes in the memory it has allocated and must
// check the result for null before it sets its own fields, as sec_merge_hash_newfunc does.
obx_hash_entry *obx_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *key);
void obx_hash_traverse(obx_hash_table *table, obx_boolean (*function)(obx_hash_entry *, void *), void *info);
unsigned int obx_hash_set_default_size(unsigned int n);
std::uint32_t obx_hash_string(const char *key, std::size_t *length);

}  // namespace obxlib

#endif
