// VFP11 erratum detection: decoding VFP instructions into the pipeline they
// use and the registers they read and write, and the scan of ARM code for a
// multiply-accumulate or divide-class instruction whose sources are
// overwritten within the hazard window.
#include "elf32-arm-vfp11.h"

#include <algorithm>

namespace obxlib {

unsigned int obx_arm_vfp11_regno(unsigned int insn, bool is_double, unsigned int rx, unsigned int x) {
  if (is_double)
    return (((insn >> rx) & 0xf) | (((insn >> x) & 1) << 4)) + 32;
  return (((insn >> rx) & 0xf) << 1) | ((insn >> x) & 1);
}

// A load multiple names registers far past D31: those, like D16 to D31,
// have no bit.
void obx_arm_vfp11_write_mask(unsigned int *wmask, unsigned int reg) {
  if (reg < 32)
    *wmask |= 1u << reg;
  else if (reg < 48)
    *wmask |= 3u << ((reg - 32) * 2);
}

bool obx_arm_vfp11_antidependency(unsigned int wmask, const int *regs, int numregs) {
  for (int i = 0; i < numregs; ++i) {
    unsigned int bits = 0;
    obx_arm_vfp11_write_mask(&bits, static_cast<unsigned int>(regs[i]));
    if ((wmask & bits) != 0)
      return true;
  }
  return false;
}

namespace {

unsigned int bit(unsigned int insn, unsigned int n) { return (insn >> n) & 1; }

struct vfp_fields {
  bool is_double;
  unsigned int fd, fn, fm;
};

vfp_fields fields_of(unsigned int insn) {
  const bool is_double = (insn & 0xf00) == 0xb00;
  return {is_double, obx_arm_vfp11_regno(insn, is_double, 12, 22), obx_arm_vfp11_regno(insn, is_double, 16, 7),
          obx_arm_vfp11_regno(insn, is_double, 0, 5)};
}

obx_arm_vfp11_pipe decode_extension(unsigned int insn, const vfp_fields &f, unsigned int *destmask, int *regs,
                                    int *numregs) {
  const unsigned int extension = (((insn >> 16) & 0xf) << 1) | bit(insn, 7);
  switch (extension) {
  case 0: case 1: case 2:
  case 8: case 9: case 10: case 11:
  case 16: case 17:
  case 24: case 25: case 26: case 27:
    return VFP11_FMAC;
  case 3:  // square root
    obx_arm_vfp11_write_mask(destmask, f.fd);
    return VFP11_DS;
  case 15:  // conversion between precisions
    obx_arm_vfp11_write_mask(destmask, f.fd);
    if (bit(insn, 8) != 0) {
      regs[0] = static_cast<int>(f.fm);
      *numregs = 1;
    }
    return VFP11_FMAC;
  default:
    return VFP11_BAD;
  }
}

obx_arm_vfp11_pipe decode_data_processing(unsigned int insn, const vfp_fields &f, unsigned int *destmask,
                                          int *regs, int *numregs) {
  const unsigned int pqrs = (bit(insn, 23) << 3) | (bit(insn, 21) << 2) | (bit(insn, 20) << 1) | bit(insn, 6);
  switch (pqrs) {
  case 0: case 1: case 2: case 3:  // the multiply-accumulate forms read Fd too
    obx_arm_vfp11_write_mask(destmask, f.fd);
    regs[0] = static_cast<int>(f.fd);
    regs[1] = static_cast<int>(f.fn);
    regs[2] = static_cast<int>(f.fm);
    *numregs = 3;
    return VFP11_FMAC;
  case 4: case 5: case 6: case 7: case 8:
    obx_arm_vfp11_write_mask(destmask, f.fd);
    regs[0] = static_cast<int>(f.fn);
    regs[1] = static_cast<int>(f.fm);
    *numregs = 2;
    return pqrs == 8 ? VFP11_DS : VFP11_FMAC;
  case 15:
    return decode_extension(insn, f, destmask, regs, numregs);
  default:
    return VFP11_BAD;
  }
}

// Loads with P, U and W all clear are not VFP loads; data words in an ARM
// run can look like one.
obx_arm_vfp11_pipe decode_load(unsigned int insn, const vfp_fields &f, unsigned int *destmask) {
  const unsigned int puw = (bit(insn, 24) << 2) | (bit(insn, 23) << 1) | bit(insn, 21);
  switch (puw) {
  case 2: case 3: case 5: {
    const unsigned int count = f.is_double ? (insn >> 1) & 0x7f : insn & 0xff;
    for (unsigned int i = 0; i < count; ++i)
      obx_arm_vfp11_write_mask(destmask, f.fd + i);
    return VFP11_LS;
  }
  case 4: case 6:
    obx_arm_vfp11_write_mask(destmask, f.fd);
    return VFP11_LS;
  default:
    return VFP11_BAD;
  }
}

}  // namespace

obx_arm_vfp11_pipe obx_arm_vfp11_insn_decode(unsigned int insn, unsigned int *destmask, int *regs, int *numregs) {
  *numregs = 0;
  const vfp_fields f = fields_of(insn);
  if ((insn & 0x0f000e10) == 0x0e000a00)
    return decode_data_processing(insn, f, destmask, regs, numregs);
  if ((insn & 0x0fe00ed0) == 0x0c400a10) {
    // Two core registers to VFP registers; nothing written the other way.
    if (bit(insn, 20) == 0) {
      obx_arm_vfp11_write_mask(destmask, f.fm);
      if (!f.is_double)
        obx_arm_vfp11_write_mask(destmask, f.fm + 1);
    }
    return VFP11_LS;
  }
  if ((insn & 0x0e100e00) == 0x0c100a00)
    return decode_load(insn, f, destmask);
  if ((insn & 0x0f100e10) == 0x0e000a10) {
    if (((insn >> 21) & 7) <= 1)
      obx_arm_vfp11_write_mask(destmask, f.fn);
    return VFP11_LS;
  }
  return VFP11_BAD;
}

void elf32_arm_sort_section_map(elf32_arm_section_map *map, unsigned int mapcount) {
  if (map == nullptr)
    return;
  std::sort(map, map + mapcount, [](const elf32_arm_section_map &a, const elf32_arm_section_map &b) {
    return a.vma != b.vma ? a.vma < b.vma : a.type < b.type;
  });
}

namespace {

unsigned int word_at(const obx_byte *p, bool big_endian) {
  if (big_endian)
    return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | p[3];
  return (unsigned{p[3]} << 24) | (unsigned{p[2]} << 16) | (unsigned{p[1]} << 8) | p[0];
}

// The first instruction of a possible hazard, waiting for one (scalar) or
// two (vector) more words.
struct scan_state {
  int state = 0;
  obx_vma first = 0;
  unsigned int first_insn = 0;
  int regs[3] = {};
  int numregs = 0;
};

}  // namespace

bool obx_arm_vfp11_scan_code(const obx_byte *contents, obx_size_type size, const elf32_arm_section_map *map,
                             unsigned int mapcount, bool big_endian, obx_arm_vfp11_fix mode, vfp11_hazard_fn found,
                             void *context) {
  if (map == nullptr)
    return true;
  scan_state s;
  for (unsigned int span = 0; span < mapcount; ++span) {
    if (map[span].type != 'a')
      continue;
    const obx_vma start = map[span].vma;
    obx_vma end = span + 1 < mapcount ? map[span + 1].vma : size;
    end = std::min<obx_vma>(end, size);
    obx_vma i = start;
    while (i < end && end - i >= 4) {
      const unsigned int insn = word_at(contents + i, big_endian);
      unsigned int writemask = 0;
      int regs[3];
      int numregs = 0;
      const obx_arm_vfp11_pipe pipe = obx_arm_vfp11_insn_decode(insn, &writemask, regs, &numregs);
      obx_vma next = i + 4;
      bool hazard = false;
      switch (s.state) {
      case 0:
        if (pipe == VFP11_FMAC || pipe == VFP11_DS) {
          s.first = i;
          s.first_insn = insn;
          std::copy(regs, regs + numregs, s.regs);
          s.numregs = numregs;
          s.state = mode == OBX_ARM_VFP11_FIX_VECTOR ? 1 : 2;
        }
        break;
      case 1:
        hazard = pipe != VFP11_BAD && obx_arm_vfp11_antidependency(writemask, s.regs, s.numregs);
        s.state = 2;
        break;
      default:
        hazard = pipe != VFP11_BAD && obx_arm_vfp11_antidependency(writemask, s.regs, s.numregs);
        // Rescan from the word after the first instruction, within this run.
        if (!hazard)
          next = std::max(s.first + 4, start);
        s.state = 0;
        break;
      }
      if (hazard) {
        s.state = 0;
        if (!found(context, s.first, s.first_insn))
          return false;
      }
      i = next;
    }
  }
  return true;
}

}  // namespace obxlib
