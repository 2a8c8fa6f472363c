// Immediate-field, group and local thread-local relocation kinds of ARM
// links: each reads its in-place addend from its own instruction fields,
// computes S + A (- P) and writes the fields back, keeping the other bits.
#include "elf32-arm-imm.h"

#include "elflink.h"
#include "libobx.h"

#include <elf/arm.h>

#include <cstdint>
#include <optional>

namespace obxlib {

namespace {

using sword = std::int32_t;

// What a kind is made of: its instruction family, whether P is subtracted,
// and for the group kinds the group and whether a residual is an overflow.
enum class family : std::uint8_t {
  none,
  arm_movw,
  thumb_movw,
  jump19,
  thumb_jump,
  alu_prel_11_0,
  pc12,
  alu_group,
  ldr_group,
  ldrs_group,
  ldc_group,
  tls_ldo32,
  tls_le32
};

// One row steers all the work on a kind: fam picks the function in elf32_arm_imm_relocate and the
// rest guides its arithmetic. A family ignores what does not concern it; load_group, for one,
// never reads checked and tests its field in every case.
struct kind_row {
  family fam;
  // Read by base_value. This flag counts here and not the one in the howto row: the SB group kinds
  // have it false although their howto rows are marked pc-relative.
  bool pc_relative;
  bool movt;     // move-wide: the upper half of the value
  bool checked;  // move-wide BREL: above 0xffff; group: a residual
  int group;
};

// A type missing here gets family::none, so elf32_arm_imm_kind and elf32_arm_imm_relocate turn it
// down alike. A new family also needs a case in the dispatch switch, and one in field_bytes unless
// its field is 4 bytes.
constexpr kind_row kind_of(unsigned r_type) {
  switch (r_type) {
  case R_ARM_MOVW_ABS_NC: return {family::arm_movw, false, false, false, 0};
  case R_ARM_MOVT_ABS: return {family::arm_movw, false, true, false, 0};
  case R_ARM_MOVW_PREL_NC: return {family::arm_movw, true, false, false, 0};
  case R_ARM_MOVT_PREL: return {family::arm_movw, true, true, false, 0};
  case R_ARM_MOVW_BREL_NC: return {family::arm_movw, false, false, false, 0};
  case R_ARM_MOVT_BREL: return {family::arm_movw, false, true, false, 0};
  case R_ARM_MOVW_BREL: return {family::arm_movw, false, false, true, 0};
  case R_ARM_THM_MOVW_ABS_NC: return {family::thumb_movw, false, false, false, 0};
  case R_ARM_THM_MOVT_ABS: return {family::thumb_movw, false, true, false, 0};
  case R_ARM_THM_MOVW_PREL_NC: return {family::thumb_movw, true, false, false, 0};
  case R_ARM_THM_MOVT_PREL: return {family::thumb_movw, true, true, false, 0};
  case R_ARM_THM_MOVW_BREL_NC: return {family::thumb_movw, false, false, false, 0};
  case R_ARM_THM_MOVT_BREL: return {family::thumb_movw, false, true, false, 0};
  case R_ARM_THM_MOVW_BREL: return {family::thumb_movw, false, false, true, 0};
  case R_ARM_THM_JUMP19: return {family::jump19, true, false, false, 0};
  case R_ARM_THM_JUMP6:
  case R_ARM_THM_JUMP11:
  case R_ARM_THM_JUMP8: return {family::thumb_jump, true, false, false, 0};
  case R_ARM_THM_ALU_PREL_11_0: return {family::alu_prel_11_0, true, false, false, 0};
  case R_ARM_THM_PC12: return {family::pc12, true, false, false, 0};
  case R_ARM_ALU_PC_G0_NC: return {family::alu_group, true, false, false, 0};
  case R_ARM_ALU_PC_G0: return {family::alu_group, true, false, true, 0};
  case R_ARM_ALU_PC_G1_NC: return {family::alu_group, true, false, false, 1};
  case R_ARM_ALU_PC_G1: return {family::alu_group, true, false, true, 1};
  case R_ARM_ALU_PC_G2: return {family::alu_group, true, false, true, 2};
  case R_ARM_ALU_SB_G0_NC: return {family::alu_group, false, false, false, 0};
  case R_ARM_ALU_SB_G0: return {family::alu_group, false, false, true, 0};
  case R_ARM_ALU_SB_G1_NC: return {family::alu_group, false, false, false, 1};
  case R_ARM_ALU_SB_G1: return {family::alu_group, false, false, true, 1};
  case R_ARM_ALU_SB_G2: return {family::alu_group, false, false, true, 2};
  case R_ARM_LDR_PC_G0: return {family::ldr_group, true, false, true, 0};
  case R_ARM_LDR_PC_G1: return {family::ldr_group, true, false, true, 1};
  case R_ARM_LDR_PC_G2: return {family::ldr_group, true, false, true, 2};
  case R_ARM_LDR_SB_G0: return {family::ldr_group, false, false, true, 0};
  case R_ARM_LDR_SB_G1: return {family::ldr_group, false, false, true, 1};
  case R_ARM_LDR_SB_G2: return {family::ldr_group, false, false, true, 2};
  case R_ARM_LDRS_PC_G0: return {family::ldrs_group, true, false, true, 0};
  case R_ARM_LDRS_PC_G1: return {family::ldrs_group, true, false, true, 1};
  case R_ARM_LDRS_PC_G2: return {family::ldrs_group, true, false, true, 2};
  case R_ARM_LDRS_SB_G0: return {family::ldrs_group, false, false, true, 0};
  case R_ARM_LDRS_SB_G1: return {family::ldrs_group, false, false, true, 1};
  case R_ARM_LDRS_SB_G2: return {family::ldrs_group, false, false, true, 2};
  case R_ARM_LDC_PC_G0: return {family::ldc_group, true, false, true, 0};
  case R_ARM_LDC_PC_G1: return {family::ldc_group, true, false, true, 1};
  case R_ARM_LDC_PC_G2: return {family::ldc_group, true, false, true, 2};
  case R_ARM_LDC_SB_G0: return {family::ldc_group, false, false, true, 0};
  case R_ARM_LDC_SB_G1: return {family::ldc_group, false, false, true, 1};
  case R_ARM_LDC_SB_G2: return {family::ldc_group, false, false, true, 2};
  case R_ARM_TLS_LDO32: return {family::tls_ldo32, false, false, false, 0};
  case R_ARM_TLS_LE32: return {family::tls_le32, false, false, false, 0};
  default: return {family::none, false, false, false, 0};
  }
}

constexpr obx_reloc_status_type ok = obx_reloc_ok;
constexpr obx_reloc_status_type overflow = obx_reloc_overflow;

sword as_signed(obx_vma v) { return static_cast<sword>(v); }
// Negating the unsigned value wraps, so 0x80000000 stays 0x80000000, where negating a signed int
// would be undefined.
obx_vma magnitude(obx_vma v) { return as_signed(v) < 0 ? 0 - v : v; }

// Flipping the sign bit and then subtracting it spreads it upward without a branch: with 16 bits,
// 0xfffc becomes 0x7ffc, and less 0x8000 that is -4. bits must be at least 1.
obx_vma sign_extend(obx_vma v, unsigned bits) {
  const obx_vma sign = obx_vma{1} << (bits - 1);
  return ((v & ((sign << 1) - 1)) ^ sign) - sign;
}

// The field under mask, sign-extended from the mask's top bit.
obx_vma masked_signed(obx_vma field, obx_vma mask) {
  // The search stops at bit 0, so an empty mask gives 0. For mask 0x7ff top is 10, and field 0x7fe
  // gives 0x3fe - 0x400, which is -2.
  unsigned top = 31;
  while (top > 0 && (mask & (obx_vma{1} << top)) == 0)
    --top;
  const obx_vma sign = obx_vma{1} << top;
  return ((field & mask) ^ sign) - sign;
}

// ARM rotated immediate: imm8 rotated right by twice bits 8 to 11.
obx_vma rotated_immediate(obx_vma insn) {
  const obx_vma imm8 = insn & 0xff;
  const unsigned rotation = ((insn >> 8) & 0xf) * 2;
  // Rotation 0 is handled apart because the left shift would otherwise be by 32. Field 0xb48 means
  // 0x48 rotated right by 22, which is 0x12000.
  return rotation == 0 ? imm8 : ((imm8 >> rotation) | (imm8 << (32 - rotation)));
}

// The instruction at the site: a word, a halfword, or a Thumb-2 pair as
// upper << 16 | lower.
struct site_io {
  // Held by reference, so the input must outlive this object.
  const elf32_arm_reloc_input &s;
  obx_byte *at() const { return s.contents + s.offset; }
  // The accessors below check no bounds, so this must pass before they are used. Subtracting the
  // offset once it is known not to exceed the size avoids a wrap in offset + bytes: with size 10
  // and offset 8, a 4-byte field is refused because 2 bytes remain.
  bool fits(obx_size_type bytes) const {
    const obx_size_type size = s.section->rawsize != 0 ? s.section->rawsize : s.section->size;
    return s.contents != nullptr && s.offset <= size && size - s.offset >= bytes;
  }
  obx_vma word() const { return obx_get_32(s.input, at()); }
  void put_word(obx_vma v) const { obx_put_32(s.input, v, at()); }
  obx_vma half() const { return obx_get_16(s.input, at()); }
  void put_half(obx_vma v) const { obx_put_16(s.input, v & 0xffff, at()); }
  // Thumb-2 stores the upper halfword first in either byte order, so a single 32-bit read would
  // swap the halves on a little-endian target.
  obx_vma pair() const { return obx_get_16(s.input, at()) << 16 | obx_get_16(s.input, at() + 2); }
  void put_pair(obx_vma v) const {
    obx_put_16(s.input, v >> 16, at());
    obx_put_16(s.input, v & 0xffff, at() + 2);
  }
};

obx_vma field_bytes(family fam) {
  switch (fam) {
  case family::thumb_jump: return 2;
  case family::tls_ldo32:
  case family::tls_le32: return 0;  // the final-link relocation checks its own field
  default: return 4;
  }
}

// The PLT entry of a global target that has one.
std::optional<obx_vma> plt_entry(const elf32_arm_reloc_input &r) {
  const asection *plt = r.globals != nullptr ? r.globals->splt : nullptr;
  // An offset of -1 marks a symbol without a PLT entry and must not be added to the section
  // address.
  if (r.h == nullptr || plt == nullptr || r.h->plt.offset == static_cast<obx_vma>(-1))
    return std::nullopt;
  return plt->output_section->vma + plt->output_offset + r.h->plt.offset;
}

// The sum wraps as unsigned, so a negative result looks like a huge value until it goes through
// as_signed.
obx_vma base_value(const elf32_arm_reloc_input &s, const kind_row &k, obx_vma addend) {
  obx_vma v = s.value + addend;
  return k.pc_relative ? v - s.place : v;
}

void report_splitting_overflow(const elf32_arm_reloc_input &s, obx_vma v) {
  _obx_error_handler(_("%B(%A+0x%lx): Overflow whilst splitting 0x%lx for group relocation %s"), s.input, s.section,
                     static_cast<unsigned long>(s.offset), static_cast<unsigned long>(v), s.howto->name);
}

// The 16 bits a move-wide instruction takes from S + A (- P), or none when
// a checked kind overflows.
std::optional<obx_vma> move_wide_value(const elf32_arm_reloc_input &s, const kind_row &k, obx_vma addend) {
  obx_vma v = base_value(s, k, addend);
  // The comparison is unsigned, so a negative result is refused too.
  if (k.checked && v > 0xffff)
    return std::nullopt;
  // Bit 0 of an address selects Thumb state in an interworking branch. For a movt kind the shift
  // below drops it again.
  if (s.thumb_function)
    v |= 1;
  return k.movt ? v >> 16 : v;
}

obx_reloc_status_type arm_movw(const site_io &io, const kind_row &k) {
  const obx_vma insn = io.word();
  // The immediate is split into bits 16 to 19 and bits 0 to 11. For 0x12345678, a movw 0xe3000000
  // becomes 0xe3050678 and a movt 0xe3400000 becomes 0xe3410234.
  const obx_vma addend = io.s.use_rel ? sign_extend(((insn >> 4) & 0xf000) | (insn & 0xfff), 16) : io.s.addend;
  const std::optional<obx_vma> v = move_wide_value(io.s, k, addend);
  if (!v)
    return overflow;
  io.put_word((insn & 0xfff0f000) | (*v & 0xfff) | ((*v & 0xf000) << 4));
  return ok;
}

obx_reloc_status_type thumb_movw(const site_io &io, const kind_row &k) {
  const obx_vma insn = io.pair();
  // The 16 bits lie in four pieces: bits 16 to 19, bit 26, bits 12 to 14 and bits 0 to 7, from
  // high to low. Writing 0x5678 into 0xf2400000 gives 0xf2456078. The mask used for writing back
  // clears just these bits.
  const obx_vma imm16 =
      ((insn >> 4) & 0xf000) | ((insn >> 15) & 0x800) | ((insn >> 4) & 0x700) | (insn & 0xff);
  const std::optional<obx_vma> v = move_wide_value(io.s, k, io.s.use_rel ? sign_extend(imm16, 16) : io.s.addend);
  if (!v)
    return overflow;
  io.put_pair((insn & 0xfbf08f00) | ((*v & 0xf000) << 4) | ((*v & 0x800) << 15) | ((*v & 0x700) << 4) |
              (*v & 0xff));
  return ok;
}

obx_reloc_status_type jump19(const site_io &io) {
  const obx_vma insn = io.pair();
  obx_vma upper = insn >> 16;
  obx_vma lower = insn & 0xffff;
  obx_vma addend = io.s.addend;
  if (io.s.use_rel) {
    // Offset bits 18 and 19 come from bits 13 and 11 of the lower halfword, and the sign, bit 20,
    // from bit 10 of the upper one. Bit 0 is not stored, hence the shift of the low 11 bits.
    const obx_vma imm = ((upper & 0x3f) << 12) | (((lower >> 13) & 1) << 18) | (((lower >> 11) & 1) << 19) |
                        (((upper >> 10) & 1) << 20) | ((lower & 0x7ff) << 1);
    addend = sign_extend(imm, 21);
  }
  const std::optional<obx_vma> plt = plt_entry(io.s);
  // This branch cannot change the instruction set, so the four bytes before the PLT entry must
  // hold Thumb code.
  const obx_vma value = plt ? *plt - 4 : io.s.value;
  const obx_vma r = value + addend - io.s.place;
  upper = (upper & 0xfbc0) | ((r >> 10) & 0x400) | ((r & 0x3f000) >> 12);
  lower = (lower & 0xd000) | ((r >> 5) & 0x2000) | ((r >> 8) & 0x800) | ((r & 0xffe) >> 1);
  io.put_pair(upper << 16 | lower);
  // The limits are those of an even 21-bit signed offset. The test follows the write, so on
  // overflow the site already holds a truncated branch.
  return as_signed(r) < -0x100000 || as_signed(r) > 0xffffe ? overflow : ok;
}

// JUMP6 (CBZ, CBNZ) cannot go backward.
obx_reloc_status_type thumb_jump(const site_io &io) {
  const reloc_howto_type *howto = io.s.howto;
  const obx_vma half = io.half();
  // The stored field counts halfwords, and the shift turns it back into bytes before the address
  // is formed: for R_ARM_THM_JUMP11, 0x7fe is -2 halfwords, or -4 bytes.
  const obx_vma addend =
      io.s.use_rel ? masked_signed(half, howto->src_mask) << howto->rightshift : io.s.addend;
  // The shift is done on the signed value so that a backward distance stays negative.
  const sword r = as_signed(io.s.value + addend - io.s.place) >> 1;
  const obx_vma ur = static_cast<obx_vma>(r);
  const obx_vma field =
      howto->type == R_ARM_THM_JUMP6 ? ((ur & 0x20) << 4) | ((ur & 0x1f) << 3) : ur & howto->dst_mask;
  io.put_half((half & ~howto->dst_mask) | field);
  const sword max = (sword{1} << (howto->bitsize - 1)) - 1;
  // For the other two kinds the range is the full signed one: width 11 allows -1024 to 1023
  // halfwords.
  const sword min = howto->type == R_ARM_THM_JUMP6 ? 0 : -max - 1;
  return r > max || r < min ? overflow : ok;
}

obx_reloc_status_type alu_prel_11_0(const site_io &io, const kind_row &k) {
  obx_vma insn = io.pair();
  obx_vma addend = io.s.addend;
  if (io.s.use_rel) {
    addend = (insn & 0xff) | ((insn & 0x7000) >> 4) | ((insn & 0x4000000) >> 15);
    // These bits are clear in the ADD form and set to 0xa in the SUB form, so the sign of the
    // addend lies in the opcode and not in the immediate.
    if ((insn & 0xf00000) != 0)
      addend = 0 - addend;
  }
  const obx_vma r = base_value(io.s, k, addend);
  const obx_vma m = magnitude(r);
  // The field holds 12 bits of magnitude. Returning here leaves the instruction as it was.
  if (m > 4095)
    return overflow;
  insn = (insn & 0xfb0f8f00) | (m & 0xff) | ((m & 0x700) << 4) | ((m & 0x800) << 15);
  // The mask above has cleared the opcode bits, which means ADD, so only a negative distance needs
  // them set to SUB.
  if (as_signed(r) < 0)
    insn |= 0xa00000;
  io.put_pair(insn);
  return ok;
}

obx_reloc_status_type pc12(const site_io &io, const kind_row &k) {
  obx_vma insn = io.pair();
  obx_vma addend = io.s.addend;
  if (io.s.use_rel) {
    addend = insn & 0xfff;
    // Bit 23 set means add, so a clear bit makes the stored offset negative.
    if ((insn & 0x800000) == 0)
      addend = 0 - addend;
  }
  const obx_vma r = base_value(io.s, k, addend);
  const obx_vma m = magnitude(r);
  if (m > 4095)
    return overflow;
  insn = (insn & 0xff7ff000) | m | (as_signed(r) >= 0 ? 0x800000 : 0);
  io.put_pair(insn);
  return ok;
}

constexpr obx_vma arm_add = 0x800000;
constexpr obx_vma arm_sub = 0x400000;
// The data-processing opcode in bits 21 to 24, where ADD is 4 and SUB is 2.
constexpr obx_vma arm_opcode = 0x1e00000;
// The same bit as arm_add but in loads and stores, where it selects adding the offset and a clear
// bit subtracting it.
constexpr obx_vma arm_up = 0x800000;

obx_reloc_status_type alu_group(const site_io &io, const kind_row &k) {
  const elf32_arm_reloc_input &s = io.s;
  obx_vma insn = io.word();
  obx_vma addend = s.addend;
  if (s.use_rel) {
    addend = rotated_immediate(insn);
    // The immediate has no sign, so the opcode supplies it. An opcode other than ADD or SUB is
    // turned down only when the addend is read in place.
    if ((insn & arm_opcode) == arm_sub)
      addend = 0 - addend;
    else if ((insn & arm_opcode) != arm_add) {
      _obx_error_handler(_("%B(%A+0x%lx): Only ADD or SUB instructions are allowed for ALU group relocations"),
                         s.input, s.section, static_cast<unsigned long>(s.offset));
      return overflow;
    }
  }
  obx_vma v = base_value(s, k, addend);
  if (s.thumb_function)
    v |= 1;
  obx_vma residual = 0;
  const obx_vma encoding = calculate_group_reloc_mask(magnitude(v), k.group, &residual);
  // The opcode is rewritten along with the immediate, so an ADD turns into a SUB when the value is
  // negative.
  insn = (insn & 0xff1ff000) | encoding | (as_signed(v) < 0 ? arm_sub : arm_add);
  io.put_word(insn);
  // The instruction is already written when the leftover is reported. The NC kinds skip this test,
  // since later instructions of the sequence are expected to add the rest.
  if (k.checked && residual != 0) {
    report_splitting_overflow(s, magnitude(v));
    return overflow;
  }
  return ok;
}

// The load and store groups: what groups 0 to n - 1 leave of |v|, checked
// against the instruction's offset field before anything is written.
struct load_split {
  obx_vma v;
  obx_vma residual;
};

load_split split_for_load(const elf32_arm_reloc_input &s, const kind_row &k, obx_vma addend) {
  const obx_vma v = base_value(s, k, addend);
  obx_vma residual = magnitude(v);
  // Only the leftover is wanted, so the returned encoding is dropped. For group 1 and 0x12345,
  // group 0 takes 0x12000 and 0x345 is left for the load.
  if (k.group > 0)
    calculate_group_reloc_mask(magnitude(v), k.group - 1, &residual);
  return {v, residual};
}

obx_vma up_bit(obx_vma v) { return as_signed(v) >= 0 ? arm_up : 0; }

obx_vma signed_by_up(obx_vma insn, obx_vma offset) { return (insn & arm_up) != 0 ? offset : 0 - offset; }

obx_reloc_status_type load_group(const site_io &io, const kind_row &k) {
  obx_vma insn = io.word();
  obx_vma addend = io.s.addend;
  if (io.s.use_rel) {
    switch (k.fam) {
    case family::ldr_group: addend = signed_by_up(insn, insn & 0xfff); break;
    case family::ldrs_group: addend = signed_by_up(insn, ((insn >> 4) & 0xf0) | (insn & 0xf)); break;
    default: addend = signed_by_up(insn, (insn & 0xff) * 4); break;
    }
  }
  const load_split split = split_for_load(io.s, k, addend);
  const obx_vma r = split.residual;
  bool fits = false;
  switch (k.fam) {
  case family::ldr_group: fits = r <= 4095; break;
  case family::ldrs_group: fits = r <= 255; break;
  // The offset is stored in words, so it must be a multiple of 4. The leftover 0x345 would fit an
  // ldr_group field but fails here, and it is too large for ldrs_group.
  default: fits = r % 4 == 0 && r <= 1023; break;
  }
  if (!fits) {
    report_splitting_overflow(io.s, magnitude(split.v));
    return overflow;
  }
  switch (k.fam) {
  case family::ldr_group: insn = (insn & 0xff7ff000) | up_bit(split.v) | r; break;
  case family::ldrs_group: insn = (insn & 0xff7ff0f0) | up_bit(split.v) | ((r & 0xf0) << 4) | (r & 0xf); break;
  default: insn = (insn & 0xff7fff00) | up_bit(split.v) | (r >> 2); break;
  }
  io.put_word(insn);
  return ok;
}

// Computes only the value; adding s.addend and writing the field are left to
// _obx_final_link_relocate. LDO32 is measured from the start of the TLS section, LE32 from the
// thread pointer.
obx_reloc_status_type tls_offset(const elf32_arm_reloc_input &s, family fam) {
  const obx_vma value = fam == family::tls_ldo32 ? s.value - dtpoff_base(s.info) : tpoff(s.info, s.value);
  return _obx_final_link_relocate(s.howto, s.input, s.section, s.contents, s.offset, value, s.addend);
}

}  // namespace

bool elf32_arm_imm_kind(unsigned int r_type) { return kind_of(r_type).fam != family::none; }

// Peels n + 1 pieces of up to 8 bits off value, highest first, and returns the last as a rotated
// immediate. For 0x12345, group 0 is 0x12000, encoded 0xb48, leaving 0x345; group 1 is 0x344,
// encoded 0xfd1, leaving 1; group 2 is 1 and leaves 0. A negative n takes nothing, and residual
// must not be null.
obx_vma calculate_group_reloc_mask(obx_vma value, int n, obx_vma *residual) {
  obx_vma encoded = 0;
  for (int k = 0; k <= n; ++k) {
    unsigned shift = 0;
    for (int p = 30; p >= 0; p -= 2)
      if ((value & (obx_vma{3} << p)) != 0) {
        // p is the highest bit pair in use, and the 8-bit window ends with it. Steps of two keep
        // the shift even, as the rotation field requires.
        shift = p >= 6 ? static_cast<unsigned>(p - 6) : 0;
        break;
      }
    const obx_vma group = value & (obx_vma{0xff} << shift);
    // A zero shift is kept apart because its rotation would come out as 16, which does not fit in
    // 4 bits.
    encoded = (group >> shift) | (shift != 0 ? ((32 - shift) / 2) << 8 : 0);
    value &= ~group;
  }
  *residual = value;
  return encoded;
}

obx_vma dtpoff_base(obx_link_info *info) {
  const asection *tls = elf_hash_table(info)->tls_sec;
  return tls != nullptr ? tls->vma : 0;
}

// The static thread pointer offset: the thread's block follows an 8-byte control block, padded to
// the alignment of the TLS section. With the section at 0x11000 and 16-byte alignment, address
// 0x11010 gives 0x20; with 4-byte alignment it gives 0x18.
obx_vma tpoff(obx_link_info *info, obx_vma address) {
  const asection *tls = elf_hash_table(info)->tls_sec;
  if (tls == nullptr)
    return 0;
  // An alignment power of 32 or more would make the shift too wide, so it counts as 0 and the base
  // falls back to 8.
  const obx_vma alignment = tls->alignment_power < 32 ? obx_vma{1} << tls->alignment_power : 0;
  const obx_vma base = alignment > 8 ? alignment : 8;
  return address - tls->vma + base;
}

// A local-exec offset is fixed at link time, while a shared object cannot know where its TLS block
// will lie. elf32_arm_imm_relocate does not make this test, so the caller has to ask first.
bool elf32_arm_imm_refuses_section(const elf32_arm_reloc_input &r) {
  if (r.r_type != R_ARM_TLS_LE32 || !r.info->shared)
    return false;
  _obx_error_handler(_("%B(%A+0x%lx): R_ARM_TLS_LE32 relocation not permitted in shared object"), r.input,
                     r.section, static_cast<unsigned long>(r.offset));
  return true;
}

obx_reloc_status_type elf32_arm_imm_relocate(const elf32_arm_reloc_input &site) {
  const kind_row k = kind_of(site.r_type);
  const site_io io{site};
  if (k.fam == family::none)
    return obx_reloc_notsupported;
  // This has to come before the dispatch, since the functions below read the site without checking
  // it.
  if (!io.fits(field_bytes(k.fam)))
    return obx_reloc_outofrange;
  switch (k.fam) {
  case family::arm_movw: return arm_movw(io, k);
  case family::thumb_movw: return thumb_movw(io, k);
  case family::jump19: return jump19(io);
  case family::thumb_jump: return thumb_jump(io);
  case family::alu_prel_11_0: return alu_prel_11_0(io, k);
  case family::pc12: return pc12(io, k);
  case family::alu_group: return alu_group(io, k);
  case family::ldr_group:
  case family::ldrs_group:
  case family::ldc_group: return load_group(io, k);
  case family::tls_ldo32:
  case family::tls_le32: return tls_offset(site, k.fam);
  case family::none: break;
  }
  return obx_reloc_notsupported;
}

}  // namespace obxlib
