// ARM relocation application: the relocate-section hook of the ARM
// records, the computation of each kind into ARM, Thumb and data fields,
// branches aimed at interworking glue, BX rewriting and the moving of
// in-place addends in relocatable links.
#include "elf32-arm-relocate.h"

#include "elf-attrs.h"
#include "elf-syms.h"
#include "elf32-arm-dynamic.h"
#include "elf32-arm-got.h"
#include "elf32-arm-howto.h"
#include "elf32-arm-imm.h"

#include <cstdint>
#include <string>

namespace obxlib {

namespace {

using u32 = std::uint32_t;
using s32 = std::int32_t;

// Two's-complement reinterpretations without undefined behaviour.
constexpr s32 as_signed(u32 v) { return static_cast<s32>(v); }
constexpr u32 as_unsigned(s32 v) { return static_cast<u32>(v); }
// Shifts in copies of the sign bit, so a negative distance stays negative: 0xfffffff8 shifted by 2
// gives -2.
constexpr s32 shift_right_signed(u32 v, unsigned int n) { return as_signed(v) >> n; }

// value & mask, sign-extended from the mask's top bit.
u32 sign_extend_field(u32 value, u32 mask) {
  // A zero mask has no top bit, and the search below would never end.
  if (mask == 0)
    return 0;
  u32 top = u32{1} << 31;
  // Finds the highest mask bit, which serves as the sign. With mask 0xffffff that is 0x800000, so
  // a field of 0xfffffe becomes 0xfffffffe, or -2.
  while ((mask & top) == 0)
    top >>= 1;
  u32 field = value & mask;
  if ((field & top) != 0)
    field |= ~(top | (top - 1));
  return field;
}

// Reads the field in the input's byte order. Size code 0 is a byte, 1 a halfword and any other a
// word; arm_reloc_field_size must agree, since the bounds check in relocate_one relies on it.
u32 get_field(const elf32_arm_reloc_input &r) {
  const obx_byte *at = r.contents + r.offset;
  switch (r.howto->size) {
  case 0:
    return obx_get_8(r.input, at);
  case 1:
    return static_cast<u32>(obx_get_16(r.input, at));
  default:
    return static_cast<u32>(obx_get_32(r.input, at));
  }
}

// Overwrites the whole field, so a caller that changes part of an instruction must merge in the
// bits it wants to keep.
void put_field(const elf32_arm_reloc_input &r, u32 value) {
  obx_byte *at = r.contents + r.offset;
  switch (r.howto->size) {
  case 0:
    obx_put_8(r.input, value & 0xff, at);
    break;
  case 1:
    obx_put_16(r.input, value & 0xffff, at);
    break;
  default:
    obx_put_32(r.input, value, at);
    break;
  }
}

// The addend: in the field (REL), else the record's.
u32 field_addend(const elf32_arm_reloc_input &r, u32 field) {
  return r.use_rel ? sign_extend_field(field, static_cast<u32>(r.howto->src_mask)) : static_cast<u32>(r.addend);
}

bool undefined_weak(const elf32_arm_reloc_input &r) {
  return r.h != nullptr && r.h->root.type == obx_link_hash_undefweak;
}

const char *target_name(const elf32_arm_reloc_input &r) { return r.h != nullptr ? r.sym_name : "(local)"; }

u32 thumb_bit(const elf32_arm_reloc_input &r) { return r.thumb_function ? 1 : 0; }

// Final address of a byte in a glue section. The section must already have an output section,
// which the callers check first.
u32 glue_address(const asection *s, obx_vma offset) {
  return static_cast<u32>(s->output_section->vma + s->output_offset + offset);
}

// The comparison is unsigned, so a negative sum such as 0xfffffffc is also an overflow and the
// instruction stays unwritten.
obx_reloc_status_type abs12(u32 word, u32 value, const elf32_arm_reloc_input &r) {
  if (value > 0xfff)
    return obx_reloc_overflow;
  put_field(r, (word & ~u32{0xfff}) | value);
  return obx_reloc_ok;
}

// ARM branches (PC24, PLT32, CALL, JUMP24, XPC25).
obx_reloc_status_type arm_branch(const elf32_arm_reloc_input &r, u32 word, u32 addend, const char **error_message) {
  elf32_arm_link_hash_table *globals = r.globals;
  const u32 place = static_cast<u32>(r.place);
  if (r.r_type == R_ARM_XPC25 && !r.thumb_function)
    _obx_error_handler(_("%B: Warning: Arm BLX instruction targets Arm function '%s'."), r.input, target_name(r));
  // A Thumb target needs a stub unless the instruction can switch state itself, which holds for
  // XPC25 and for CALL when BLX may be used. Past this block, a Thumb target therefore means one
  // of those two.
  if (r.r_type != R_ARM_XPC25 && r.thumb_function && !(r.r_type == R_ARM_CALL && globals->use_blx)) {
    asection *s = arm_glue_section(globals, ARM2THUMB_GLUE_SECTION_NAME);
    if (s == nullptr || s->output_section == nullptr) {
      obx_assert("elf32-arm", 4381);
      *error_message = arm_glue_message("unable to find ARM glue '%s' for '%s'", "", r.sym_name);
      return obx_reloc_dangerous;
    }
    elf_link_hash_entry *stub = elf32_arm_create_thumb_stub(r.info, r.sym_name, r.input, r.output, r.sym_sec,
                                                            r.value, s, error_message);
    if (stub == nullptr)
      return obx_reloc_dangerous;
    const u32 g = glue_address(s, stub->root.u.def.value);
    // The 8 is the distance by which the ARM pc runs ahead. With REL the addend is still in words
    // here: a field of -2 adds 2, which the shift drops. For a stub 0x100 bytes ahead, 0x100 + 2 -
    // 8 is 0xfa, giving 0x3e.
    put_field(r, (word & 0xff000000) | (((g - place - addend - 8) >> 2) & 0xffffff));
    return obx_reloc_ok;
  }
  if (undefined_weak(r)) {
    // A branch to the next instruction, under the same condition.
    put_field(r, (word & 0xf0000000) | 0x0affffff);
    return obx_reloc_ok;
  }
  // A REL field counts words, so it is scaled by the size code, which is 2 for a 32-bit field: -2
  // becomes -8 bytes. A RELA addend is in bytes already.
  const u32 shifted = r.use_rel ? addend << r.howto->size : addend;
  // For example S = 0x9000, P = 0x8000 and an addend of -8 bytes give 0xff8, which is stored as
  // 0x3fe words.
  const u32 v = static_cast<u32>(r.value) - place + shifted;
  const s32 offset = shift_right_signed(v, 2);
  // The field holds a signed 24-bit word count, so the reach is 32 MB either way. Nothing has been
  // written when this fails.
  if (offset > 0x7fffff || offset < -0x800000)
    return obx_reloc_overflow;
  word = (word & ~u32{0xffffff}) | (as_unsigned(offset) & 0xffffff);
  // Thumb code may start at a halfword, so BLX carries bit 1 of the distance in bit 24, the bit
  // that means link in BL.
  if (r.thumb_function)
    word = (v & 2) != 0 ? word | 0x1000000 : word & ~u32{0x1000000};
  // Switches between the two call forms to suit the target: an unconditional BL, 0xeb, becomes
  // 0xfa or 0xfb for Thumb, and a BLX becomes 0xeb for ARM code.
  if (r.r_type == R_ARM_CALL)
    word = r.thumb_function ? word | 0x10000000 : (word & ~u32{0x10000000}) | 0x1000000;
  put_field(r, word);
  return obx_reloc_ok;
}

// Handles the kinds that elf32_arm_dynamic_word left to be computed here. The Thumb bit is or-ed
// into S + A before P is subtracted, so that it marks the target and not the distance.
obx_reloc_status_type word_or_branch(const elf32_arm_reloc_input &r, const char **error_message) {
  const u32 word = get_field(r);
  const u32 addend = field_addend(r, word);
  const u32 s = static_cast<u32>(r.value);
  const u32 place = static_cast<u32>(r.place);
  switch (r.r_type) {
  case R_ARM_PC24:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
  case R_ARM_XPC25:
    return arm_branch(r, word, addend, error_message);
  case R_ARM_ABS32:
    put_field(r, (s + addend) | thumb_bit(r));
    return obx_reloc_ok;
  case R_ARM_REL32:
    put_field(r, ((s + addend) | thumb_bit(r)) - place);
    return obx_reloc_ok;
  // This kind and REL32_NOI are the sums above without the Thumb bit.
  case R_ARM_ABS32_NOI:
    put_field(r, s + addend);
    return obx_reloc_ok;
  case R_ARM_REL32_NOI:
    put_field(r, s + addend - place);
    return obx_reloc_ok;
  case R_ARM_PREL31: {
    const u32 v = s + addend - place;
    // A signed 31-bit value has equal bits 30 and 31: 0x3fffffff and 0xc0000000 fit, 0x40000000
    // does not. An undefined weak symbol has no target to be within reach of and is exempt.
    if (!undefined_weak(r) && ((v >> 30) & 1) != ((v >> 31) & 1))
      return obx_reloc_overflow;
    // Bit 31 does not belong to the offset and is kept from the section contents.
    put_field(r, (word & 0x80000000) | ((v | thumb_bit(r)) & 0x7fffffff));
    return obx_reloc_ok;
  }
  case R_ARM_ABS12:
    return abs12(word, (s + addend) | thumb_bit(r), r);
  default:
    return obx_reloc_notsupported;
  }
}

// ABS16 and ABS8: the bitfield check of their own descriptions.
obx_reloc_status_type small_absolute(const elf32_arm_reloc_input &r) {
  const u32 field = get_field(r);
  const u32 v = static_cast<u32>(r.value) + field_addend(r, field);
  // The check treats addresses as 32 bits wide and applies no right shift. The field is the entire
  // byte or halfword, so there are no neighbouring bits to preserve.
  if (obx_check_overflow(r.howto->complain_on_overflow, r.howto->bitsize, 0, 32, v) != obx_reloc_ok)
    return obx_reloc_overflow;
  put_field(r, v);
  return obx_reloc_ok;
}

obx_reloc_status_type thumb_abs5(const elf32_arm_reloc_input &r) {
  const u32 half = get_field(r);
  // The in-place addend is bits 6 to 10. The mask also covers bit 5, which the shift discards.
  const u32 addend = r.use_rel ? (half & 0x7e0) >> 6 : static_cast<u32>(r.addend);
  const s32 v = as_signed(static_cast<u32>(r.value) + addend);
  // Accepts what fits five bits under either a signed or an unsigned reading. A value of 5 is
  // stored as 0x140, next to the opcode and register bits kept by 0xf83f.
  if (v < -16 || v > 31)
    return obx_reloc_overflow;
  put_field(r, (half & 0xf83f) | ((as_unsigned(v) << 6) & 0x7c0));
  return obx_reloc_ok;
}

// The old ALU pc-relative kinds: one 8-bit slice of S + A - P with the
// rotation that puts it back at its bit position.
obx_reloc_status_type alu_pcrel(const elf32_arm_reloc_input &r) {
  const u32 word = get_field(r);
  const u32 v = static_cast<u32>(r.value) + field_addend(r, word) - static_cast<u32>(r.place);
  // An ARM immediate is rotated right by twice its rotation field. For a slice at bit 8 the field
  // is (32 - 8) / 2 = 12, a right rotation by 24, which puts the byte back at bit 8. Bits outside
  // the slice are dropped without an overflow check.
  const unsigned int b = r.howto->bitpos;
  const u32 rotation = b == 0 ? 0 : (32 - b) / 2;
  put_field(r, (word & ~u32{0xfff}) | (rotation << 8) | ((v >> b) & 0xff));
  return obx_reloc_ok;
}

obx_reloc_status_type v4bx(const elf32_arm_reloc_input &r) {
  elf32_arm_link_hash_table *globals = r.globals;
  u32 word = get_field(r);
  if ((word & 0x0ffffff0) != 0x012fff10) {
    // Only a BX can be rewritten; anything else stays as it is.
    obx_assert("elf32-arm", 5878);
    return obx_reloc_ok;
  }
  const u32 reg = word & 0xf;
  asection *s = arm_glue_section(globals, ARM_BX_GLUE_SECTION_NAME);
  // Mode 2 goes through a veneer, other nonzero modes use the plain move below. Register 15 has no
  // veneer, and testing for it also keeps the index inside the 15-entry array.
  if (globals->fix_v4bx == 2 && reg != 15) {
    const u32 slot = globals->bx_glue_offset[reg];
    // The two low bits of a slot are flags and the rest is a word-aligned offset: 0x1a means
    // offset 0x18 with the allocated bit set.
    const obx_vma offset = slot & ~u32{3};
    if (s != nullptr && s->contents != nullptr && s->output_section != nullptr &&
        (slot & ARM_BX_VENEER_ALLOCATED) != 0 && offset <= s->size && ARM_BX_VENEER_SIZE <= s->size - offset) {
      // Each register's veneer is written on first use and then shared; the written flag keeps
      // later relocations from emitting it again.
      if ((slot & ARM_BX_VENEER_WRITTEN) == 0) {
        obx_byte *at = s->contents + offset;
        // The veneer is TST reg, #1, then MOVEQ pc, reg, then BX reg. A target with bit 0 clear
        // leaves through the move, so BX is executed just for Thumb targets.
        put_arm_insn(globals, r.output, 0xe3100001 | (reg << 16), at);
        put_arm_insn(globals, r.output, 0x01a0f000 | reg, at + 4);
        put_arm_insn(globals, r.output, 0xe12fff10 | reg, at + 8);
        globals->bx_glue_offset[reg] |= ARM_BX_VENEER_WRITTEN;
      }
      const u32 veneer = glue_address(s, offset);
      // Replaces the BX by a branch to the veneer under the same condition, with the distance
      // taken from the ARM pc 8 bytes ahead.
      put_field(r, (word & 0xf0000000) | 0x0a000000 |
                       (((veneer - static_cast<u32>(r.place) - 8) >> 2) & 0xffffff));
      return obx_reloc_ok;
    }
    // A missing or unfit veneer is reported, and the instruction then falls back to the plain
    // move.
    obx_assert("elf32-arm", 4471);
  }
  // Becomes MOV pc, reg with the condition and register of the BX retained.
  put_field(r, (word & 0xf000000f) | 0x01a0f000);
  return obx_reloc_ok;
}

// ---------------------------------------------------------------- Thumb branches

struct thumb_pair {
  // The halves are in memory order: upper is the halfword at the lower address.
  u32 upper;
  u32 lower;
};

thumb_pair get_pair(const elf32_arm_reloc_input &r) {
  const obx_byte *at = r.contents + r.offset;
  return {static_cast<u32>(obx_get_16(r.input, at)), static_cast<u32>(obx_get_16(r.input, at + 2))};
}

void put_pair(const elf32_arm_reloc_input &r, thumb_pair p) {
  obx_byte *at = r.contents + r.offset;
  obx_put_16(r.input, p.upper & 0xffff, at);
  obx_put_16(r.input, p.lower & 0xffff, at + 2);
}

// Decodes the byte offset of a Thumb branch pair. Bits 23 and 22 are stored inverted against the
// sign, which lets older BL pairs, where both stored bits are 1, decode correctly. The pair 0xf7ff
// 0xfffe gives 0xfffffc, and subtracting 0x1000000 leaves -4.
u32 thumb_pair_addend(thumb_pair p) {
  const u32 sign = (p.upper >> 10) & 1;
  const u32 j1 = (p.lower >> 13) & 1;
  const u32 j2 = (p.lower >> 11) & 1;
  u32 addend = ((j1 ^ sign) == 0 ? u32{1} << 23 : 0) | ((j2 ^ sign) == 0 ? u32{1} << 22 : 0) |
               ((p.upper & 0x3ff) << 12) | ((p.lower & 0x7ff) << 1);
  if (sign != 0)
    addend -= 0x1000000;
  return addend;
}

bool bl_prefix(u32 half) { return (half & 0xf000) == 0xf000; }
bool bl_suffix(u32 half) { return (half & 0xf800) == 0xf800; }

// Aims a BL pair, in either order of its halves, at a glue stub; false for
// any other pair.
bool insert_thumb_branch(thumb_pair *p, s32 offset) {
  // The offset counts halfwords and is split into two 11-bit parts, the high part going to the
  // prefix half and the low part to the suffix half.
  const u32 high = (as_unsigned(offset) >> 11) & 0x7ff;
  const u32 low = as_unsigned(offset) & 0x7ff;
  if (bl_prefix(p->upper) && bl_suffix(p->lower)) {
    *p = {0xf000 | high, 0xf800 | low};
    return true;
  }
  if (bl_suffix(p->upper) && bl_prefix(p->lower)) {
    *p = {0xf800 | low, 0xf000 | high};
    return true;
  }
  return false;
}

// Bit 14 of the lower half separates the wide branch from BL, which has it set.
bool is_thumb2_bw(thumb_pair p) { return (p.upper & 0xf800) == 0xf000 && (p.lower & 0xd000) == 0x9000; }

// Tells thumb_branch whether the output may use the full width of the pair's offset or has to keep
// to one two bits narrower.
bool output_has_thumb2(const elf32_arm_reloc_input &r) {
  const unsigned int arch = obx_elf_get_obj_attr_int(r.output, OBJ_ATTR_PROC, ARM_TAG_CPU_ARCH);
  return arch == 8 || arch > 9;
}

// The Thumb-to-ARM stub of the target, written when not yet written;
// answers its address, or a status other than ok.
obx_reloc_status_type thumb_to_arm_stub(const elf32_arm_reloc_input &r, u32 *stub_address,
                                        const char **error_message) {
  elf32_arm_link_hash_table *globals = r.globals;
  const std::string stub_name = std::string("__") + r.sym_name + "_from_thumb";
  elf_link_hash_entry *myh =
      elf_link_hash_lookup(elf_hash_table(r.info), stub_name.c_str(), FALSE, FALSE, TRUE);
  asection *s = arm_glue_section(globals, THUMB2ARM_GLUE_SECTION_NAME);
  // Bit 0 of the stub symbol's value is a mark meaning not yet written, so it is masked off to get
  // the offset.
  const obx_vma offset = myh != nullptr ? myh->root.u.def.value & ~obx_vma{1} : 0;
  // The stub must have been reserved before relocation began. This confirms that the symbol is
  // defined in the glue section and that its 8 bytes lie within both the section and the reserved
  // glue size, before anything is written there.
  if (myh == nullptr || myh->root.type != obx_link_hash_defined || myh->root.u.def.section != s || s == nullptr ||
      s->contents == nullptr || s->output_section == nullptr || offset > s->size ||
      THUMB2ARM_GLUE_SIZE > s->size - offset || offset + THUMB2ARM_GLUE_SIZE > globals->thumb_glue_size) {
    if (myh != nullptr)
      obx_assert("elf32-arm", 4240);
    *error_message = arm_glue_message("unable to find THUMB glue '%s' for '%s'", stub_name.c_str(), r.sym_name);
    return obx_reloc_dangerous;
  }
  const u32 address = glue_address(s, offset);
  if ((myh->root.u.def.value & 1) != 0) {
    obx *target_file = r.sym_sec != nullptr ? r.sym_sec->owner : nullptr;
    // Code for an EABI before version 4 must declare interworking in its header flags. The test
    // comes before the mark is cleared, so a refused stub stays unwritten and later calls to it
    // are refused too.
    if (target_file != nullptr && obx_get_flavour(target_file) == obx_target_elf_flavour &&
        (elf_elfheader(target_file)->e_flags & EF_ARM_EABIMASK) < EF_ARM_EABI_VER4 &&
        (elf_elfheader(target_file)->e_flags & EF_ARM_INTERWORK) == 0) {
      _obx_error_handler(
          _("%B(%s): warning: interworking not enabled.\n  first occurrence: %B: thumb call to arm"),
          target_file, r.input, r.sym_name);
      *error_message = "interworking not enabled";
      return obx_reloc_dangerous;
    }
    // Clearing the mark makes later branches reuse the stub without writing it again.
    myh->root.u.def.value = offset;
    obx_byte *at = s->contents + offset;
    // The stub is BX pc, a no-op, then an ARM branch. The Thumb pc reads 4 bytes ahead, so BX
    // lands on the ARM instruction at offset 4. For a stub at 0x8000 and a target at 0x9000 the
    // branch holds (0x9000 - 0x8004 - 8) >> 2 = 0x3fd.
    put_thumb_insn(globals, r.output, 0x4778, at);
    put_thumb_insn(globals, r.output, 0x46c0, at + 2);
    put_arm_insn(globals, r.output,
                 0xea000000 | (((static_cast<u32>(r.value) - (address + 4) - 8) >> 2) & 0xffffff), at + 4);
  }
  *stub_address = address;
  return obx_reloc_ok;
}

obx_reloc_status_type thumb_branch(const elf32_arm_reloc_input &r, const char **error_message) {
  elf32_arm_link_hash_table *globals = r.globals;
  thumb_pair p = get_pair(r);
  const u32 addend = r.use_rel ? thumb_pair_addend(p) : static_cast<u32>(r.addend);
  const u32 place = static_cast<u32>(r.place);
  if (undefined_weak(r)) {
    // A short branch to place + 4 followed by a no-op, so execution continues after the pair and
    // no call is made.
    put_pair(r, {0xe000, 0xbf00});
    return obx_reloc_ok;
  }
  if (r.r_type == R_ARM_THM_XPC22 && r.thumb_function)
    _obx_error_handler(_("%B: Warning: Thumb BLX instruction targets thumb function '%s'."), r.input,
                       target_name(r));
  u32 value = static_cast<u32>(r.value);
  const obx_vma plt = elf32_arm_plt_entry_address(r);
  const bool has_plt = plt != ~obx_vma{0};
  // A section symbol does not tell which state its code is in, so it gets no state change. A
  // symbol with a PLT entry is redirected further down instead.
  const bool to_arm = (r.r_type == R_ARM_THM_CALL || r.r_type == R_ARM_THM_JUMP24) && !r.thumb_function &&
                      r.sym_type != STT_SECTION && !has_plt;
  if (to_arm) {
    if (globals->use_blx && r.r_type == R_ARM_THM_CALL) {
      // Clearing bit 12 and setting bit 11 turns the BL suffix into the BLX one, for example
      // 0xf800 into 0xe800.
      p.lower = (p.lower & ~u32{0x1000}) | 0x0800;
    } else {
      u32 stub = 0;
      const obx_reloc_status_type status = thumb_to_arm_stub(r, &stub, error_message);
      if (status != obx_reloc_ok)
        return status;
      // A wide branch does not have the BL pair shape that insert_thumb_branch accepts, so the
      // stub simply replaces S and the common encoding below does the rest.
      if (is_thumb2_bw(p) && r.r_type == R_ARM_THM_JUMP24) {
        value = stub;
      } else {
        // With the customary addend of -4 this is stub - place - 4, the distance from the Thumb
        // pc.
        const u32 offset = stub - place - addend - 8;
        if ((offset & 1) != 0)
          obx_assert("elf32-arm", 4110);
        if (!insert_thumb_branch(&p, shift_right_signed(offset, 1)))
          return obx_reloc_notsupported;
        put_pair(r, p);
        return obx_reloc_ok;
      }
    }
  } else if (r.r_type == R_ARM_THM_CALL && r.thumb_function && globals->use_blx) {
    // Sets the BL form, so that a BLX already in the section does not switch state on its way to
    // Thumb code.
    p.lower |= 0x1800;
  }
  if (has_plt) {
    // The PLT entry is ARM code: BLX reaches it, anything else goes
    // through the Thumb stub just ahead of it.
    *r.unresolved = false;
    value = static_cast<u32>(plt);
    if (globals->use_blx && r.r_type == R_ARM_THM_CALL)
      p.lower = (p.lower & ~u32{0x1000}) | 0x0800;
    else
      value -= 4;
  }
  u32 rel = value + addend - place;
  // This pattern is the BLX form, whose base is the pc rounded down to a word, so the distance
  // must be a multiple of 4. With S = 0x9000, P = 0x8002 and addend -4, rel is 0xffa and rounds to
  // 0xffc; the base 0x8004 plus 0xffc is 0x9000.
  if ((p.lower & 0x5000) == 0x4000)
    rel = (rel + 2) & ~u32{3};
  // The width counts a signed byte distance while reach counts halfwords, hence the limit of 2 to
  // the power bits - 2. A width of 23 allows 0x200000 halfwords, or 4 MB, each way.
  const unsigned int bits = output_has_thumb2(r) ? r.howto->bitsize : r.howto->bitsize - 2;
  const s32 reach = shift_right_signed(rel, 1);
  const s32 limit = s32{1} << (bits - 2);
  const bool overflow = reach > limit - 1 || reach < -limit;
  const u32 sign = rel >> 31;
  // The inverse of thumb_pair_addend: bits 23 and 22 are stored as 1 when they equal the sign. A
  // rel of 0xffc in a BL gives 0xf000 0xfffe.
  p.upper = (p.upper & ~u32{0x7ff}) | ((rel >> 12) & 0x3ff) | (sign << 10);
  p.lower = (p.lower & 0xd000) | ((sign ^ ((rel >> 23) & 1)) == 0 ? u32{1} << 13 : 0) |
            ((sign ^ ((rel >> 22) & 1)) == 0 ? u32{1} << 11 : 0) | ((rel >> 1) & 0x7ff);
  // The pair is written even when the distance overflows; the status tells the caller that the
  // stored offset is truncated.
  put_pair(r, p);
  return overflow ? obx_reloc_overflow : obx_reloc_ok;
}

}  // namespace

// Bytes that must lie inside the section for a size code, matching the accesses made by get_field
// and put_field.
obx_size_type arm_reloc_field_size(const reloc_howto_type *howto) {
  switch (howto->size) {
  case 0:
    return 1;
  case 1:
    return 2;
  default:
    return 4;
  }
}

// Sends each kind to the routine that computes it. The caller must have resolved the symbol and
// checked that the field fits, since most routines read the field at once.
obx_reloc_status_type elf32_arm_final_link_relocate(const elf32_arm_reloc_input &r, const char **error_message) {
  switch (r.r_type) {
  case R_ARM_NONE:
  case R_ARM_ZYX_VTENTRY:
  case R_ARM_ZYX_VTINHERIT:
    return obx_reloc_ok;
  case R_ARM_V4BX:
    return r.globals->fix_v4bx == 0 ? obx_reloc_ok : v4bx(r);
  case R_ARM_ABS12: {
    obx_reloc_status_type status = obx_reloc_ok;
    // Outside VxWorks this kind skips the dynamic handling and is stored without the Thumb bit.
    if (!r.globals->vxworks_p) {
      const u32 word = get_field(r);
      return abs12(word, static_cast<u32>(r.value) + field_addend(r, word), r);
    }
    return elf32_arm_dynamic_word(r, &status) ? status : word_or_branch(r, error_message);
  }
  case R_ARM_PC24:
  case R_ARM_ABS32:
  case R_ARM_REL32:
  case R_ARM_XPC25:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
  case R_ARM_PREL31:
  case R_ARM_ABS32_NOI:
  case R_ARM_REL32_NOI: {
    obx_reloc_status_type status = obx_reloc_ok;
    // True means the relocation is settled there and status holds the outcome; otherwise the word
    // is computed as in a static link.
    if (elf32_arm_dynamic_word(r, &status))
      return status;
    return word_or_branch(r, error_message);
  }
  case R_ARM_ABS16:
  case R_ARM_ABS8:
    return small_absolute(r);
  case R_ARM_THM_ABS5:
    return thumb_abs5(r);
  case R_ARM_THM_CALL:
  case R_ARM_THM_XPC22:
  case R_ARM_THM_JUMP24:
    return thumb_branch(r, error_message);
  case R_ARM_ALU_PCREL7_0:
  case R_ARM_ALU_PCREL15_8:
  case R_ARM_ALU_PCREL23_15:
    return alu_pcrel(r);
  default:
    // The GOT kinds are tried first, then the immediate kinds; what neither claims is unsupported.
    if (elf32_arm_got_kind(r.r_type))
      return elf32_arm_got_relocate(r);
    return elf32_arm_imm_kind(r.r_type) ? elf32_arm_imm_relocate(r) : obx_reloc_notsupported;
  }
}

// Adds increment bytes to an addend stored in the section contents, for relocatable links where
// the record itself has no addend. The result is cut to the field without an overflow check.
void arm_add_to_rel(obx *abx, obx_byte *address, const reloc_howto_type *howto, obx_signed_vma increment) {
  const u32 inc = static_cast<u32>(increment);
  if (howto->type == R_ARM_THM_CALL || howto->type == R_ARM_THM_JUMP24) {
    u32 upper = static_cast<u32>(obx_get_16(abx, address));
    u32 lower = static_cast<u32>(obx_get_16(abx, address + 2));
    // The pair's addend is a halfword count split into two 11-bit parts, so the byte increment is
    // halved. Adding 0x100 to 0xf7ff 0xfffe, which is -4 bytes, gives 0xf000 0xf87e, or 0xfc
    // bytes.
    u32 addend = ((upper & 0x7ff) << 11) | (lower & 0x7ff);
    addend += as_unsigned(as_signed(inc) / 2);
    upper = (upper & 0xf800) | ((addend >> 11) & 0x7ff);
    lower = (lower & 0xf800) | (addend & 0x7ff);
    obx_put_16(abx, upper, address);
    obx_put_16(abx, lower, address + 2);
    return;
  }
  // get_field and put_field use just these three members and the offset, which stays 0 because
  // address already points at the field.
  elf32_arm_reloc_input field{};
  field.howto = howto;
  field.input = abx;
  field.contents = address;
  const u32 contents = get_field(field);
  const u32 src_mask = static_cast<u32>(howto->src_mask);
  const u32 dst_mask = static_cast<u32>(howto->dst_mask);
  u32 addend;
  switch (howto->type) {
  case R_ARM_PC24:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
    // Scales the word count to bytes before adding and back afterwards. A field of 0xfffffe is -8
    // bytes; adding 0x100 gives 0xf8, stored as 0x3e with a right shift of 2.
    addend = sign_extend_field(contents, src_mask) << howto->size;
    addend = as_unsigned(shift_right_signed(addend + inc, howto->rightshift));
    break;
  default:
    addend = (contents & src_mask) + inc;
    break;
  }
  put_field(field, (contents & ~dst_mask) | (addend & dst_mask));
}

// ---------------------------------------------------------------- the relocate-section hook

namespace {

// A section dropped from the link is mapped to the absolute output section. Merged and
// just-symbols sections are excluded, because for them that mapping does not mean they were
// dropped.
bool discarded(const asection *sec) {
  return sec != nullptr && sec->output_section != nullptr && obx_is_abs_section(sec->output_section) &&
         !obx_is_abs_section(sec) && sec->sec_info_type != OBX_SEC_INFO_MERGE &&
         sec->sec_info_type != OBX_SEC_INFO_JUST_SYMS;
}

bool is_tls_type(unsigned int r_type) {
  switch (r_type) {
  case R_ARM_TLS_GD32:
  case R_ARM_TLS_LDO32:
  case R_ARM_TLS_LDM32:
  case R_ARM_TLS_DTPOFF32:
  case R_ARM_TLS_DTPMOD32:
  case R_ARM_TLS_TPOFF32:
  case R_ARM_TLS_IE32:
  case R_ARM_TLS_LE32:
    return true;
  default:
    return false;
  }
}

// What stays the same for all relocations of one section. The hook builds it once and the helpers
// read it.
struct section_state {
  obx *output;
  obx_link_info *info;
  obx *input;
  asection *section;
  obx_byte *contents;
  Elf_Internal_Sym *local_syms;
  asection **local_sections;
  Elf_Internal_Shdr *symtab_hdr;
  elf32_arm_link_hash_table *globals;
  // Upper bound for symbol indices; relocate_one checks against it before any symbol is looked up.
  obx_size_type symcount;
};

// A relocation's symbol as the computation needs it.
struct resolved_target {
  elf32_arm_reloc_input r{};
  Elf_Internal_Sym *sym = nullptr;
  // The input structure points at this flag and the next, so the computation can change them. The
  // object must therefore stay in place, uncopied, while r is in use.
  bool unresolved = false;
  bool failed = false;
};

bool dangerous(const section_state &st, const char *text, obx_vma offset) {
  return st.info->callbacks->reloc_dangerous(st.info, text, st.input, st.section, offset) != FALSE;
}

// Finds S for a local symbol; false fails the section.
bool resolve_local(const section_state &st, Elf_Internal_Rela *rel, resolved_target *t) {
  elf32_arm_reloc_input &r = t->r;
  // The index needs no check here: relocate_one has confirmed that it is below the local symbol
  // count and that the table exists.
  Elf_Internal_Sym *sym = &st.local_syms[r.r_symndx];
  asection *sec = st.local_sections != nullptr ? st.local_sections[r.r_symndx] : nullptr;
  t->sym = sym;
  r.sym_sec = sec;
  r.sym_type = ELF_ST_TYPE(sym->st_info);
  r.thumb_function = r.sym_type == STT_ARM_TFUNC;
  r.sym_name = obx_elf_sym_name(st.input, st.symtab_hdr, sym, sec);
  // Without an output section there is no address to add: an absolute symbol keeps its own value
  // and others count as 0.
  if (sec == nullptr || sec->output_section == nullptr) {
    r.value = sec != nullptr && obx_is_abs_section(sec) ? sym->st_value : 0;
    return true;
  }
  if (!r.use_rel) {
    asection *msec = sec;
    // The library call receives the record as well as the symbol, so the addend is read from the
    // record after it.
    r.value = _obx_elf_rela_local_sym(st.output, sym, &msec, rel);
    r.addend = static_cast<obx_vma>(rel->r_addend);
    return true;
  }
  r.value = sec->output_section->vma + sec->output_offset + sym->st_value;
  // R_ARM_NONE has no field to rewrite (and none was checked to fit).
  if (st.info->relocatable || r.sym_type != STT_SECTION || (sec->flags & OBX_SECT_MERGE) == 0 ||
      r.r_type == R_ARM_NONE)
    return true;
  // A shifted field cannot hold an arbitrary byte offset into merged data, so such a kind fails
  // the section.
  if (r.howto->rightshift != 0) {
    _obx_error_handler(_("%B(%A+0x%lx): %s relocation against SEC_MERGE section"), st.input, st.section,
                       static_cast<unsigned long>(rel->r_offset), r.howto->name);
    return false;
  }
  // Merging moves data, so a section symbol plus offset must be mapped to where that piece ended
  // up, possibly in another section. The field is rewritten so that r.value plus the new addend
  // equals the piece's final address, and the later computation can add S as usual.
  const u32 field = get_field(r);
  asection *msec = sec;
  u32 addend = sign_extend_field(field, static_cast<u32>(r.howto->src_mask));
  addend = static_cast<u32>(_obx_elf_rel_local_sym(st.output, sym, &msec, addend) - r.value);
  addend += static_cast<u32>(msec->output_section->vma + msec->output_offset);
  const u32 dst_mask = static_cast<u32>(r.howto->dst_mask);
  put_field(r, (field & ~dst_mask) | (addend & dst_mask));
  return true;
}

// Finds S for a global symbol; false fails the section.
bool resolve_global(const section_state &st, Elf_Internal_Rela *rel, resolved_target *t) {
  elf32_arm_reloc_input &r = t->r;
  // The hash array starts at the first global symbol, so the number of locals is subtracted from
  // the index.
  elf_link_hash_entry *h = elf_tdata(st.input)->sym_hashes[r.r_symndx - st.symtab_hdr->sh_info];
  if (h == nullptr)
    return dangerous(st, _("unsupported relocation"), rel->r_offset);
  // Follows aliases and warning wrappers to the entry that holds the real definition.
  while (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  r.h = h;
  r.sym_type = h->type;
  r.thumb_function = h->type == STT_ARM_TFUNC;
  r.sym_name = h->root.root.string;
  if (!r.use_rel)
    r.addend = static_cast<obx_vma>(rel->r_addend);
  switch (h->root.type) {
  case obx_link_hash_defined:
  case obx_link_hash_defweak: {
    asection *sec = h->root.u.def.section;
    r.sym_sec = sec;
    // There is no address yet, but this is not a failure at once: the computation may clear the
    // flag, as thumb_branch does when it uses a PLT entry. relocate_one judges what remains.
    if (sec->output_section == nullptr)
      t->unresolved = true;
    else
      r.value = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
    return true;
  }
  case obx_link_hash_undefweak:
    return true;
  default:
    break;
  }
  const bool ignored =
      st.info->unresolved_syms_in_objects == RM_IGNORE && ELF_ST_VISIBILITY(h->other) == STV_DEFAULT;
  if (ignored || st.info->relocatable)
    return true;
  // A symbol with non-default visibility cannot be supplied by another module, so leaving it
  // undefined is an error whatever the option says.
  const bool fatal =
      st.info->unresolved_syms_in_objects == RM_GENERATE_ERROR || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT;
  return st.info->callbacks->undefined_symbol(st.info, r.sym_name, st.input, st.section, rel->r_offset,
                                              fatal ? TRUE : FALSE) != FALSE;
}

void warn_tls_mismatch(const section_state &st, const Elf_Internal_Rela *rel, const resolved_target &t) {
  if (t.r.r_symndx == 0 || t.r.r_type == R_ARM_NONE)
    return;
  // Local symbols count as defined. For an undefined symbol the type is no reliable ground for a
  // warning.
  const bool defined = t.r.h == nullptr || t.r.h->root.type == obx_link_hash_defined ||
                       t.r.h->root.type == obx_link_hash_defweak;
  if (!defined)
    return;
  const bool tls_symbol = t.r.sym_type == STT_TLS;
  if (is_tls_type(t.r.r_type) && !tls_symbol)
    _obx_error_handler(_("%B(%A+0x%lx): %s used with non-TLS symbol %s"), st.input, st.section,
                       static_cast<unsigned long>(rel->r_offset), t.r.howto->name, t.r.sym_name);
  else if (!is_tls_type(t.r.r_type) && tls_symbol)
    _obx_error_handler(_("%B(%A+0x%lx): %s used with TLS symbol %s"), st.input, st.section,
                       static_cast<unsigned long>(rel->r_offset), t.r.howto->name, t.r.sym_name);
}

// Hands a computation's problem to the caller's callbacks; false fails the
// section.
bool report(const section_state &st, const Elf_Internal_Rela *rel, const resolved_target &t,
            obx_reloc_status_type status, const char *error_message) {
  obx_link_info *info = st.info;
  const elf32_arm_reloc_input &r = t.r;
  switch (status) {
  case obx_reloc_ok:
    return true;
  case obx_reloc_overflow:
    // An undefined symbol was already dealt with in resolve_global, and an overflow caused by its
    // missing address would just add noise.
    if (r.h != nullptr && r.h->root.type == obx_link_hash_undefined)
      return true;
    return info->callbacks->reloc_overflow(info, r.h != nullptr ? &r.h->root : nullptr, r.sym_name, r.howto->name,
                                           0, st.input, st.section, rel->r_offset) != FALSE;
  case obx_reloc_undefined:
    return info->callbacks->undefined_symbol(info, r.sym_name, st.input, st.section, rel->r_offset, TRUE) !=
           FALSE;
  case obx_reloc_outofrange:
    return dangerous(st, _("out of range"), rel->r_offset);
  case obx_reloc_notsupported:
    return dangerous(st, _("unsupported relocation"), rel->r_offset);
  case obx_reloc_dangerous:
    return dangerous(st, error_message, rel->r_offset);
  default:
    return dangerous(st, _("unknown error"), rel->r_offset);
  }
}

// One relocation; false fails the section.
bool relocate_one(const section_state &st, Elf_Internal_Rela *rel) {
  const unsigned int raw_type = ELF32_R_TYPE(rel->r_info);
  const reloc_howto_type *raw_howto = elf32_arm_howto_from_type(raw_type);
  // Types without a description, or with an empty row, are refused before
  // anything reads what a description would say.
  if (raw_howto == nullptr || raw_howto->name == nullptr)
    return dangerous(st, _("unsupported relocation"), rel->r_offset);
  // From here on the substituted type counts. The raw type was checked first so that an
  // undescribed number is refused before the mapping.
  const unsigned int r_type = arm_real_reloc_type(st.globals, raw_type);
  if (r_type == R_ARM_ZYX_VTENTRY || r_type == R_ARM_ZYX_VTINHERIT)
    return true;
  resolved_target t;
  elf32_arm_reloc_input &r = t.r;
  r.howto = elf32_arm_howto_from_type(r_type);
  r.r_type = r_type;
  r.input = st.input;
  r.output = st.output;
  r.section = st.section;
  r.contents = st.contents;
  r.offset = rel->r_offset;
  r.use_rel = st.globals->use_rel != 0;
  r.info = st.info;
  r.globals = st.globals;
  r.r_symndx = ELF32_R_SYM(rel->r_info);
  r.rel = rel;
  r.unresolved = &t.unresolved;
  r.failed = &t.failed;
  r.place = st.section->output_section->vma + st.section->output_offset + rel->r_offset;
  // Guards the lookups in both the local symbols and the hash array.
  if (r.r_symndx >= st.symcount)
    return dangerous(st, _("unsupported relocation"), rel->r_offset);
  // The field must lie inside the section before anything reads it.
  if (r_type != R_ARM_NONE) {
    // A nonzero rawsize takes precedence over size as the extent of the contents.
    const obx_size_type limit = st.section->rawsize != 0 ? st.section->rawsize : st.section->size;
    const obx_size_type field = arm_reloc_field_size(r.howto);
    // Comparing the offset first keeps the subtraction from wrapping. With a limit of 0x10, a word
    // at 0xe is refused because 4 exceeds the 2 bytes left.
    if (st.contents == nullptr || rel->r_offset > limit || field > limit - rel->r_offset)
      return dangerous(st, _("out of range"), rel->r_offset);
  }
  // ELF places local symbols first, and sh_info is the index of the first global.
  const bool local = r.r_symndx < st.symtab_hdr->sh_info;
  if (local && st.local_syms == nullptr) {
    // No symbol table: only index 0, the null symbol, gets here.
    r.sym_name = "";
  } else if (!local && elf_tdata(st.input)->sym_hashes == nullptr) {
    return dangerous(st, _("unsupported relocation"), rel->r_offset);
  } else if (local ? !resolve_local(st, rel, &t) : !resolve_global(st, rel, &t)) {
    return false;
  }
  // A reference into a dropped section has no target, so the field is cleared and the record
  // becomes type 0 against symbol 0, which later passes ignore.
  if (discarded(r.sym_sec)) {
    if (r_type != R_ARM_NONE)
      _obx_clear_contents(r.howto, st.input, st.contents + rel->r_offset);
    rel->r_info = 0;
    rel->r_addend = 0;
    return true;
  }
  if (st.info->relocatable) {
    // R_ARM_NONE has no field to move (and none was checked to fit).
    if (local && r.sym_type == STT_SECTION && r.sym_sec != nullptr && r_type != R_ARM_NONE) {
      // The section symbol will stand for the output section, so the input section's position
      // within it moves into the addend: in the field for REL, in the record for RELA. Other
      // symbols keep their addends, and no final value is computed.
      if (r.use_rel)
        arm_add_to_rel(st.input, st.contents + rel->r_offset, r.howto,
                       static_cast<obx_signed_vma>(r.sym_sec->output_offset));
      else
        rel->r_addend += static_cast<obx_signed_vma>(r.sym_sec->output_offset);
    }
    return true;
  }
  warn_tls_mismatch(st, rel, t);
  // Has to come before the computation, so that a refused relocation leaves the contents
  // unwritten.
  if (elf32_arm_imm_refuses_section(r))
    return false;
  const char *error_message = nullptr;
  const obx_reloc_status_type status = elf32_arm_final_link_relocate(r, &error_message);
  // The computation can set this flag through r.failed, and it overrides whatever status was
  // returned.
  if (t.failed)
    return false;
  if (obx_get_start_address(st.output) != 0)
    elf_elfheader(st.output)->e_flags |= EF_ARM_HASENTRY;
  // An unresolved target is tolerated in a debugging section when a shared library defines the
  // symbol, as debug data is not needed to run the program.
  if (t.unresolved && !((st.section->flags & OBX_SECT_DEBUGGING) != 0 && r.h != nullptr && r.h->def_dynamic)) {
    _obx_error_handler(_("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'"), st.input, st.section,
                       static_cast<unsigned long>(rel->r_offset), r.howto->name, r.sym_name);
    return false;
  }
  return report(st, rel, t, status, error_message);
}

}  // namespace

obx_boolean elf32_arm_relocate_section(obx *output, obx_link_info *info, obx *input, asection *section,
                                       obx_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // No relocations is success, not an error.
  if (relocs == nullptr)
    return TRUE;
  if (obx_get_flavour(input) != obx_target_elf_flavour || elf_tdata(input)->object_id != ARM_ELF_TDATA)
    obx_assert("elf32-arm", 4692);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  // An entry size of 0 yields a count of 0 instead of a division by zero, and relocate_one then
  // refuses every index.
  const obx_size_type symcount = symtab_hdr->sh_entsize == 0 ? 0 : symtab_hdr->sh_size / symtab_hdr->sh_entsize;
  const section_state st{output,      info,       input,   section,  contents, local_syms, local_sections,
                         symtab_hdr, globals, symcount};
  // One external record may expand to several internal ones, and the array holds the internal
  // form.
  const obx_size_type count =
      static_cast<obx_size_type>(section->reloc_count) * get_elf_backend_data(input)->s->int_rels_per_ext_rel;
  // Stops at the first failure; fields relocated before it stay modified in contents.
  for (Elf_Internal_Rela *rel = relocs; rel < relocs + count; ++rel)
    if (!relocate_one(st, rel))
      return FALSE;
  return TRUE;
}

}  // namespace obxlib
