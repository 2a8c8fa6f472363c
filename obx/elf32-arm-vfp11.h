// VFP11 erratum veneers: the decoder that sorts VFP instructions into
// pipelines with their register sets, the scan of ARM code for an
// instruction whose source registers the next one or two overwrite, and the
// erratum records that pair each such instruction with its veneer.
#ifndef OBX_ELF32_ARM_VFP11_H
#define OBX_ELF32_ARM_VFP11_H

#include "elf32-arm-link.h"
#include "elf32-arm-secdata.h"

namespace obxlib {

enum obx_arm_vfp11_pipe { VFP11_FMAC = 0, VFP11_LS = 1, VFP11_DS = 2, VFP11_BAD = 3 };

enum elf32_vfp11_erratum_type {
  VFP11_ERRATUM_BRANCH_TO_ARM_VENEER = 0,
  VFP11_ERRATUM_BRANCH_TO_THUMB_VENEER = 1,
  VFP11_ERRATUM_ARM_VENEER = 2,
  VFP11_ERRATUM_THUMB_VENEER = 3
};

// A branch record sits on the section of the moved instruction, a veneer
// record on ".vfp11_veneer"; each names its partner.  vma is all ones until
// placement.
struct elf32_vfp11_erratum_list {
  elf32_vfp11_erratum_list *next;
  obx_vma vma;
  union {
    struct {
      elf32_vfp11_erratum_list *veneer;
      unsigned int vfp_insn;
    } b;
    struct {
      elf32_vfp11_erratum_list *branch;
      unsigned int id;
    } v;
  } u;
  elf32_vfp11_erratum_type type;
};

// S0 to S31 are 0 to 31, D0 to D31 are 32 to 63; a register set is a mask
// over S0 to S31, where Dn covers bits 2n and 2n + 1 and D16 up have none.
unsigned int obx_arm_vfp11_regno(unsigned int insn, bool is_double, unsigned int rx, unsigned int x);
void obx_arm_vfp11_write_mask(unsigned int *wmask, unsigned int reg);
bool obx_arm_vfp11_antidependency(unsigned int wmask, const int *regs, int numregs);
// Adds the instruction's destinations to *destmask and gives its sources
// (at most 3) in regs.
obx_arm_vfp11_pipe obx_arm_vfp11_insn_decode(unsigned int insn, unsigned int *destmask, int *regs, int *numregs);

// Called for each hazard with the offset and word of its first
// instruction; false stops the scan.
using vfp11_hazard_fn = bool (*)(void *context, obx_vma offset, unsigned int insn);

// Scans the ARM runs of a section's code: map sorted, every run ending at
// the next entry or at size, only whole words inside it read.  False when
// found stopped it.
bool obx_arm_vfp11_scan_code(const obx_byte *contents, obx_size_type size, const elf32_arm_section_map *map,
                             unsigned int mapcount, bool big_endian, obx_arm_vfp11_fix mode, vfp11_hazard_fn found,
                             void *context);

// ---------------------------------------------------------------- the link's fix

// Each veneer: the moved instruction and a branch back.
inline constexpr obx_size_type VFP11_ERRATUM_VENEER_SIZE = 8;

// Settles the fix mode from the output's architecture: none where ARMv7 and
// later need no fix, and none by default.
void obx_elf32_arm_set_vfp11_fix(obx *output, obx_link_info *info);
// Records a veneer for every hazard in the ARM code of one input, after its
// mapping-symbol maps are read; false when a section cannot be read or a
// veneer's name is taken.
obx_boolean obx_elf32_arm_vfp11_erratum_scan(obx *abx, obx_link_info *info);
// After layout: each record of the input learns its partner's address.
obx_boolean obx_elf32_arm_vfp11_fix_veneer_locations(obx *abx, obx_link_info *info);
// The section writer's VFP11 half: the branch to each veneer in the moved
// instruction's place, and each veneer's two words.
void elf32_arm_write_vfp11_records(obx *output, obx_link_info *info, asection *section, obx_byte *contents);

}  // namespace obxlib

#endif
