// VFP11 erratum detection: decoding VFP instructions into the pipeline they
// use and the registers they read and write, and the scan of ARM code for a
// multiply-accumulate or divide-class instruction whose sources are
// overwritten within the hazard window.
#include "elf32-arm-vfp11.h"

#include "elf-attrs.h"
#include "libobx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace obxlib {

// Finds VFP11 hazards in ARM code and reroutes the first instruction of each through a veneer. The
// decoder reduces a word to a pipeline, a mask of written registers and a list of source
// registers, and the scanner compares these across a short window. For the link, each hazard
// becomes two records that point at each other, one on the code section and one on the veneer
// section. The fix mode must be settled before scanning, the addresses are filled in after layout,
// and the words are patched last. Register numbers are 0 to 31 for singles and 32 up for doubles.
unsigned int obx_arm_vfp11_regno(unsigned int insn, bool is_double, unsigned int rx, unsigned int x) {
  if (is_double)
    return (((insn >> rx) & 0xf) | (((insn >> x) & 1) << 4)) + 32;
  return (((insn >> rx) & 0xf) << 1) | ((insn >> x) & 1);
}

// A load multiple names registers far past D31: those, like D16 to D31,
// have no bit.
void obx_arm_vfp11_write_mask(unsigned int *wmask, unsigned int reg) {
  // One mask bit stands for one single register, and a double takes the two bits of the singles it
  // overlaps. D1 is number 33, giving 3 << 2, the bits of S2 and S3.
  if (reg < 32)
    *wmask |= 1u << reg;
  else if (reg < 48)
    *wmask |= 3u << ((reg - 32) * 2);
}

// Sources are expanded to the same bits as writes, so overlaps between sizes are caught: a write
// to S3 (bit 3) hits a source of D1 (bits 2 and 3). With no sources the answer is false.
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
  // The coprocessor number in bits 8 to 11 selects the precision. It also changes how the extra
  // register bit is used: field 5 with extra bit 1 is S11 as a single (5 * 2 + 1), but D21 as a
  // double (5 + 16), numbered 53.
  const bool is_double = (insn & 0xf00) == 0xb00;
  return {is_double, obx_arm_vfp11_regno(insn, is_double, 12, 22), obx_arm_vfp11_regno(insn, is_double, 16, 7),
          obx_arm_vfp11_regno(insn, is_double, 0, 5)};
}

obx_arm_vfp11_pipe decode_extension(unsigned int insn, const vfp_fields &f, unsigned int *destmask, int *regs,
                                    int *numregs) {
  // The Fn field is not a register here; together with bit 7 it selects the operation.
  const unsigned int extension = (((insn >> 16) & 0xf) << 1) | bit(insn, 7);
  switch (extension) {
  case 0: case 1: case 2:
  case 8: case 9: case 10: case 11:
  case 16: case 17:
  case 24: case 25: case 26: case 27:
    // These report neither sources nor a written register, so they can open a window in the scan
    // but never produce a hazard from it.
    return VFP11_FMAC;
  case 3:  // square root
    obx_arm_vfp11_write_mask(destmask, f.fd);
    return VFP11_DS;
  case 15:  // conversion between precisions
    obx_arm_vfp11_write_mask(destmask, f.fd);
    // The form with bit 8 set reads a double, and it alone records its source as one to watch.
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
  // Gathers four scattered opcode bits into one number. Bit 23 set with 21, 20 and 6 clear gives
  // 8, the divide.
  const unsigned int pqrs = (bit(insn, 23) << 3) | (bit(insn, 21) << 2) | (bit(insn, 20) << 1) | bit(insn, 6);
  switch (pqrs) {
  case 0: case 1: case 2: case 3:  // the multiply-accumulate forms read Fd too
    obx_arm_vfp11_write_mask(destmask, f.fd);
    // Fd is a source as well as the result because the product is accumulated into it, so a later
    // write to it counts as a hazard.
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
  // The addressing bits tell load multiple (2, 3, 5) from the load of one register at a negative
  // or positive offset (4, 6).
  const unsigned int puw = (bit(insn, 24) << 2) | (bit(insn, 23) << 1) | bit(insn, 21);
  switch (puw) {
  case 2: case 3: case 5: {
    // The low byte counts words. A double takes two, so the halved count drops the lowest bit: a
    // field of 6 is three doubles or six singles.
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

// Resets numregs but only ever adds bits to destmask, so the caller must clear the mask before
// each call. The regs entries are meaningful only up to numregs.
obx_arm_vfp11_pipe obx_arm_vfp11_insn_decode(unsigned int insn, unsigned int *destmask, int *regs, int *numregs) {
  *numregs = 0;
  const vfp_fields f = fields_of(insn);
  if ((insn & 0x0f000e10) == 0x0e000a00)
    return decode_data_processing(insn, f, destmask, regs, numregs);
  // Must come before the load test: with bit 20 set this form also matches that pattern, and
  // decode_load would return VFP11_BAD for it, as P, U and W are clear.
  if ((insn & 0x0fe00ed0) == 0x0c400a10) {
    // Two core registers to VFP registers; nothing written the other way.
    if (bit(insn, 20) == 0) {
      // The double form fills one register from both core registers; the single form fills two
      // consecutive ones, Fm and the next.
      obx_arm_vfp11_write_mask(destmask, f.fm);
      if (!f.is_double)
        obx_arm_vfp11_write_mask(destmask, f.fm + 1);
    }
    return VFP11_LS;
  }
  if ((insn & 0x0e100e00) == 0x0c100a00)
    return decode_load(insn, f, destmask);
  if ((insn & 0x0f100e10) == 0x0e000a10) {
    // Opcodes 0 and 1 write a VFP data register. A move into half of a double marks the whole
    // double as written. The other opcodes leave the mask alone.
    if (((insn >> 21) & 7) <= 1)
      obx_arm_vfp11_write_mask(destmask, f.fn);
    return VFP11_LS;
  }
  // Stores and moves of one VFP register to a core register end here too, along with words that
  // are not VFP at all. The scan tests none of them for a hazard, yet each uses up a place in its
  // window.
  return VFP11_BAD;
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
  // 0 looks for a first instruction, 1 is the earlier of two words to check in vector mode, and 2
  // is the last word to check in either mode.
  int state = 0;
  obx_vma first = 0;
  unsigned int first_insn = 0;
  int regs[3] = {};
  int numregs = 0;
};

}  // namespace

// The map must be sorted by address, since a span ends where the next entry starts. The result is
// false only when the callback asks to stop; a missing map counts as success.
bool obx_arm_vfp11_scan_code(const obx_byte *contents, obx_size_type size, const elf32_arm_section_map *map,
                             unsigned int mapcount, bool big_endian, obx_arm_vfp11_fix mode, vfp11_hazard_fn found,
                             void *context) {
  if (map == nullptr)
    return true;
  // Declared outside the span loop so that a window opened at the end of one ARM span carries on
  // into the next.
  scan_state s;
  for (unsigned int span = 0; span < mapcount; ++span) {
    if (map[span].type != 'a')
      continue;
    const obx_vma start = map[span].vma;
    obx_vma end = span + 1 < mapcount ? map[span + 1].vma : size;
    // A map entry may lie beyond the bytes at hand, so the span is cut to the buffer.
    end = std::min<obx_vma>(end, size);
    obx_vma i = start;
    // The first test keeps the unsigned subtraction from wrapping; the second leaves out a tail
    // shorter than one word.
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
        // Going back matters because the words just checked may themselves start a hazard. In
        // vector mode, a candidate at 0x10 with clean words at 0x14 and 0x18 restarts the search
        // at 0x14. When the candidate was in an earlier span, the restart is at this span's start.
        s.state = 0;
        break;
      }
      // The callback gets the first instruction, the one to be moved, not the one that overwrites
      // its source. Scanning resumes after the overwriting word, so that word is not tried as a
      // first instruction.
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

// ---------------------------------------------------------------- the link's fix

namespace {

// Marks a record whose address is not known yet; the writer leaves out a pair when either half
// still has it.
constexpr obx_vma unplaced = ~obx_vma{0};

// Both the scan and the location pass build names from the record's id here, so their formats must
// stay identical. The longest name, with eight hex digits and the _r suffix, needs 26 bytes.
std::string veneer_name(const char *format, unsigned int id) {
  char text[40];
  std::snprintf(text, sizeof text, format, id);
  return text;
}

// Creates nothing: an unknown name gives null, which the callers rely on to detect clashes and
// absent veneers.
elf_link_hash_entry *lookup(obx_link_info *info, const std::string &name) {
  return elf_link_hash_lookup(elf_hash_table(info), name.c_str(), FALSE, FALSE, TRUE);
}

// The flavour is tested first because the ELF data may be read only for an ELF descriptor.
bool is_arm_elf(const obx *abx) {
  return obx_get_flavour(abx) == obx_target_elf_flavour && elf_tdata(abx) != nullptr &&
         elf_tdata(abx)->object_id == ARM_ELF_TDATA;
}

// Records live as long as the link's table: both partners of a pair are
// read when either section is written.
elf32_vfp11_erratum_list *new_record(elf32_arm_link_hash_table *globals, elf32_vfp11_erratum_type type) {
  void *block = obx_hash_allocate(&globals->root.root.table, sizeof(elf32_vfp11_erratum_list));
  if (block == nullptr)
    return nullptr;
  auto *record = static_cast<elf32_vfp11_erratum_list *>(std::memset(block, 0, sizeof(elf32_vfp11_erratum_list)));
  record->type = type;
  record->vma = unplaced;
  return record;
}

// The section must already carry ARM section data. The count has to rise with the list, since the
// writer skips a section whose count is 0.
void push(asection *section, elf32_vfp11_erratum_list *record) {
  _arm_elf_section_data *data = elf32_arm_section_data(section);
  record->next = data->erratumlist;
  data->erratumlist = record;
  ++data->erratumcount;
}

// State passed through the scanner's untyped context. The failed flag lets scanning go on past a
// name clash and still turns the final result into a failure.
struct scan_context {
  obx_link_info *info;
  elf32_arm_link_hash_table *globals;
  asection *section;
  bool failed;
};

// Both names are looked up before anything is recorded: when an input
// already defines either, the hazard stays unfixed and the scan says so.
bool record_vfp11_erratum_veneer(void *context, obx_vma offset, unsigned int insn) {
  auto *c = static_cast<scan_context *>(context);
  elf32_arm_link_hash_table *globals = c->globals;
  asection *s = arm_glue_section(globals, VFP11_ERRATUM_VENEER_SECTION_NAME);
  if (globals->obx_of_glue_owner == nullptr || s == nullptr) {
    obx_assert("elf32-arm", 2998);
    return true;
  }
  const std::string name = veneer_name("__vfp11_veneer_%x", globals->num_vfp11_fixes);
  const std::string return_name = veneer_name("__vfp11_veneer_%x_r", globals->num_vfp11_fixes);
  if (lookup(c->info, name) != nullptr || lookup(c->info, return_name) != nullptr) {
    obx_assert("elf32-arm", 3006);
    c->failed = true;
    return true;
  }
  elf32_vfp11_erratum_list *branch = new_record(globals, VFP11_ERRATUM_BRANCH_TO_ARM_VENEER);
  elf32_vfp11_erratum_list *veneer = new_record(globals, VFP11_ERRATUM_ARM_VENEER);
  if (branch == nullptr || veneer == nullptr) {
    c->failed = true;
    return false;
  }
  // The original word is kept because the writer replaces it in the code, copies it into the
  // veneer and takes the branch condition from it.
  branch->u.b.vfp_insn = insn;
  branch->u.b.veneer = veneer;
  veneer->u.v.branch = branch;
  veneer->u.v.id = globals->num_vfp11_fixes;
  push(c->section, branch);
  push(s, veneer);
  // The veneer starts at the current end of the glue, so this must run before the sizes grow
  // below.
  add_glue_symbol(c->info, globals, s, name, OBX_SYM_LOCAL, globals->vfp11_erratum_glue_size, STT_FUNC);
  // Marks where the veneer returns to: for an instruction at offset 0x20, the word at 0x24.
  add_glue_symbol(c->info, globals, c->section, return_name, OBX_SYM_LOCAL, offset + 4, STT_FUNC);
  // One ARM mapping symbol at offset 0 serves the whole section, so only the first veneer adds it.
  if (globals->num_vfp11_fixes == 0) {
    add_glue_symbol(c->info, globals, s, "$a", OBX_SYM_LOCAL, 0, STT_NOTYPE);
    elf32_arm_section_map_add(s, 'a', 0);
  }
  ++globals->num_vfp11_fixes;
  s->size += VFP11_ERRATUM_VENEER_SIZE;
  globals->vfp11_erratum_glue_size += VFP11_ERRATUM_VENEER_SIZE;
  return true;
}

// The veneer section is left out because it holds the moved instructions themselves.
bool scanned_section(const asection *sec) {
  return elf_section_type(sec) == SHT_PROGBITS && (elf_section_flags(sec) & SHF_EXECINSTR) != 0 &&
         (sec->flags & OBX_SECT_EXCLUDE) == 0 && std::strcmp(sec->name, VFP11_ERRATUM_VENEER_SECTION_NAME) != 0;
}

obx_vma output_address(const asection *section, obx_vma value) {
  return value + section->output_offset + (section->output_section != nullptr ? section->output_section->vma : 0);
}

// The address of a veneer symbol, or unplaced with the message.
obx_vma symbol_address(obx *abx, obx_link_info *info, const std::string &name) {
  const elf_link_hash_entry *h = lookup(info, name);
  if (h == nullptr ||
      (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak)) {
    _obx_error_handler(_("%B: unable to find VFP11 veneer `%s'"), abx, name.c_str());
    return unplaced;
  }
  return output_address(h->root.u.def.section, h->root.u.def.value);
}

// Words land in the output's byte order; nothing is stored outside the
// buffer.
void store_word(obx_byte *contents, obx_size_type size, obx_vma index, std::uint32_t word, unsigned int flip) {
  // Callers get the index by subtraction, which can wrap to a huge value. Testing it against size
  // first keeps size - index from wrapping as well.
  if (index > size || size - index < 4)
    return;
  // A flip of 3 mirrors bytes within a word: at index 8 the low byte goes to 11 and the high byte
  // to 8. Every target is checked before the first store, so a word is never half written.
  for (unsigned int k = 0; k < 4; ++k)
    if (((index + k) ^ flip) >= size)
      return;
  for (unsigned int k = 0; k < 4; ++k)
    contents[(index + k) ^ flip] = static_cast<obx_byte>(word >> (8 * k));
}

// An ARM branch holds a signed 24-bit count of words, so 0x1fffffc still fits and 0x2000000 does
// not. Narrowing to 32 bits turns a wrapped unsigned difference into a negative distance.
bool out_of_range(obx_vma displacement) {
  const std::int64_t d = static_cast<std::int32_t>(displacement);
  return d < -0x2000000 || d >= 0x2000000;
}

}  // namespace

// Must run before the scan, which asserts if the mode is still the default. The default becomes
// none on either path; an explicit choice is kept, with a warning when the architecture does not
// need it.
void obx_elf32_arm_set_vfp11_fix(obx *output, obx_link_info *info) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr)
    return;
  if (obx_elf_get_obj_attr_int(output, OBJ_ATTR_PROC, ARM_TAG_CPU_ARCH) >= 10) {
    if (globals->vfp11_fix == OBX_ARM_VFP11_FIX_DEFAULT || globals->vfp11_fix == OBX_ARM_VFP11_FIX_NONE)
      globals->vfp11_fix = OBX_ARM_VFP11_FIX_NONE;
    else
      _obx_error_handler(_("%B: warning: selected VFP11 erratum workaround is not necessary for target "
                           "architecture"),
                         output);
  } else if (globals->vfp11_fix == OBX_ARM_VFP11_FIX_DEFAULT) {
    globals->vfp11_fix = OBX_ARM_VFP11_FIX_NONE;
  }
}

obx_boolean obx_elf32_arm_vfp11_erratum_scan(obx *abx, obx_link_info *info) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (info->relocatable || globals == nullptr || !is_arm_elf(abx))
    return TRUE;
  if (globals->vfp11_fix == OBX_ARM_VFP11_FIX_DEFAULT)
    obx_assert("elf32-arm", 3789);
  if (globals->vfp11_fix == OBX_ARM_VFP11_FIX_NONE || globals->vfp11_fix == OBX_ARM_VFP11_FIX_DEFAULT)
    return TRUE;
  scan_context context{info, globals, nullptr, false};
  for (asection *sec = abx->sections; sec != nullptr; sec = sec->next) {
    _arm_elf_section_data *data = elf32_arm_section_data(sec);
    if (data == nullptr || data->mapcount == 0 || data->map == nullptr || !scanned_section(sec))
      continue;
    obx_byte *contents = sec->contents;
    bool owned = false;
    if (contents == nullptr) {
      // Contents not already in memory are read for this scan and released afterwards; cached
      // contents stay with the section.
      if (!obx_malloc_and_get_section(abx, sec, &contents)) {
        std::free(contents);
        return FALSE;
      }
      owned = true;
    }
    // The scanner takes the end of a span from the next entry, so an unsorted map would give wrong
    // ranges.
    elf32_arm_sort_section_map(data->map, data->mapcount);
    context.section = sec;
    const obx_size_type size = sec->rawsize != 0 ? sec->rawsize : sec->size;
    const bool done = contents == nullptr ||
                      obx_arm_vfp11_scan_code(contents, size, data->map, data->mapcount, obx_big_endian(abx),
                                              globals->vfp11_fix, record_vfp11_erratum_veneer, &context);
    if (owned)
      std::free(contents);
    if (!done)
      return FALSE;
  }
  // A name clash is reported here, after the remaining sections have been scanned.
  return context.failed ? FALSE : TRUE;
}

// Needs final output addresses, so it runs after layout. Each record fills in its partner's
// address, not its own, and the partners hang on different sections, so the descriptors owning the
// code and the glue must both be passed through here.
obx_boolean obx_elf32_arm_vfp11_fix_veneer_locations(obx *abx, obx_link_info *info) {
  if (info->relocatable || elf32_arm_hash_table(info) == nullptr || !is_arm_elf(abx))
    return TRUE;
  for (asection *sec = abx->sections; sec != nullptr; sec = sec->next) {
    _arm_elf_section_data *data = elf32_arm_section_data(sec);
    if (data == nullptr)
      continue;
    for (elf32_vfp11_erratum_list *e = data->erratumlist; e != nullptr; e = e->next) {
      switch (e->type) {
      case VFP11_ERRATUM_BRANCH_TO_ARM_VENEER:
        e->u.b.veneer->vma = symbol_address(abx, info, veneer_name("__vfp11_veneer_%x", e->u.b.veneer->u.v.id));
        break;
      case VFP11_ERRATUM_ARM_VENEER:
        e->u.v.branch->vma = symbol_address(abx, info, veneer_name("__vfp11_veneer_%x_r", e->u.v.id));
        break;
      case VFP11_ERRATUM_BRANCH_TO_THUMB_VENEER:
      case VFP11_ERRATUM_THUMB_VENEER:
        break;
      default:
        _obx_abort("elf32-arm", 4027, "obx_elf32_arm_vfp11_fix_veneer_locations");
      }
    }
  }
  return TRUE;
}

void elf32_arm_write_vfp11_records(obx *output, obx_link_info *, asection *section, obx_byte *contents) {
  _arm_elf_section_data *data = elf32_arm_section_data(section);
  if (data == nullptr || contents == nullptr || data->erratumcount == 0)
    return;
  const unsigned int flip = obx_big_endian(output) ? 3 : 0;
  const obx_vma base = output_address(section, 0);
  const obx_size_type size = section->rawsize != 0 ? section->rawsize : section->size;
  for (const elf32_vfp11_erratum_list *e = data->erratumlist; e != nullptr; e = e->next) {
    switch (e->type) {
    case VFP11_ERRATUM_BRANCH_TO_ARM_VENEER: {
      // e->vma is the return point, just after the moved instruction.
      const elf32_vfp11_erratum_list *veneer = e->u.b.veneer;
      if (e->vma == unplaced || veneer->vma == unplaced)
        break;
      // The branch replaces the word at e->vma - 4 and pc reads 8 ahead of it, hence d - 4. With a
      // return point of 0x8004 and a veneer at 0x9000, d - 4 is 0xff8, and 0x8000 + 8 + 0xff8 is
      // 0x9000.
      const obx_vma d = veneer->vma - e->vma;
      if (out_of_range(d - 4))
        _obx_error_handler(_("%B: error: VFP11 veneer out of range"), output);
      // Keeps the moved instruction's condition: when it fails, the branch is not taken and
      // execution falls through to the return point, as if the instruction had been skipped.
      const std::uint32_t branch =
          (e->u.b.vfp_insn & 0xf0000000) | 0x0a000000 | (static_cast<std::uint32_t>((d - 4) >> 2) & 0xffffff);
      store_word(contents, size, e->vma - 4 - base, branch, flip);
      break;
    }
    case VFP11_ERRATUM_ARM_VENEER: {
      const elf32_vfp11_erratum_list *branch = e->u.v.branch;
      if (e->vma == unplaced || branch->vma == unplaced)
        break;
      // The return branch is the veneer's second word, so its pc is e->vma + 12. For the same
      // addresses this is 0x8004 - 0x9000 - 12, or -0x1008.
      const obx_vma back = branch->vma - e->vma - 12;
      if (out_of_range(back))
        _obx_error_handler(_("%B: error: VFP11 veneer out of range"), output);
      store_word(contents, size, e->vma - base, branch->u.b.vfp_insn, flip);
      // This branch is unconditional, since the veneer must return whatever the moved instruction
      // did.
      store_word(contents, size, e->vma + 4 - base,
                 0xea000000 | (static_cast<std::uint32_t>(back >> 2) & 0xffffff), flip);
      break;
    }
    // The Thumb record types, which the location pass steps over, abort here.
    default:
      _obx_abort("elf32-arm", 10101, "elf32_arm_write_section");
    }
  }
}

}  // namespace obxlib
