// The relocation engine: field sizes, the overflow test, the two classic
// appliers (reading or linking, and writing), the final-link routines, the
// lookups of relocation kinds and the names of the generic relocation codes.
#include "libobx.h"

#include <obxlink.h>

#include <cstdlib>
#include <cstring>

namespace obxlib {

// Size code 2 is a four-byte field and both masks cover all 32 bits. obx_default_reloc_type_lookup
// returns this entry for OBX_RELOC_CTOR.
constinit const reloc_howto_type obx_howto_32 = {
    0, 0, 2, 32, FALSE, 0, complain_overflow_dont, nullptr, "VRT32", FALSE, 0xffffffff, 0xffffffff, TRUE,
};

// neutralise puts this entry on relocations whose target was dropped. Its zero destination mask is
// what makes obx_perform_relocation and _obx_relocate_contents leave the section's bytes alone.
constinit const reloc_howto_type none_howto = {
    0, 0, 0, 0, FALSE, 0, complain_overflow_dont, nullptr, "unused", FALSE, 0, 0, FALSE,
};

namespace {

// The low n bits set, for n from 0 to 32.
constexpr obx_vma ones(unsigned n) { return n >= 32 ? ~obx_vma{0} : (obx_vma{1} << n) - 1; }
// Pins obx_vma to 32 bits as well, since ones(32) is the complement of zero in that type.
static_assert(ones(0) == 0 && ones(1) == 1 && ones(31) == 0x7fffffff && ones(32) == 0xffffffff);

// Shifting a 32-bit value by 32 or more is undefined in C++, so both helpers answer 0 for such
// counts.
constexpr obx_vma shift_right(obx_vma v, unsigned n) { return n >= 32 ? 0 : v >> n; }
constexpr obx_vma shift_left(obx_vma v, unsigned n) { return n >= 32 ? 0 : v << n; }

// Bytes of the field of a size code that the appliers read and write, 0 for
// the codes that have none here.
unsigned field_bytes(int size) {
  switch (size) {
  case 0:
    return 1;
  case 1:
  // A negative code has the width of its positive twin; the sign only tells the appliers to
  // subtract the value instead of adding it.
  case -1:
    return 2;
  case 2:
  case -2:
    return 4;
  default:
    return 0;
  }
}

// The bytes of a section that relocations may reach: its raw size when set.
std::uint64_t section_bytes(const asection *section) {
  return section->rawsize != 0 ? section->rawsize : section->size;
}

// The limit is in address units, not octets. Callers reject only addresses above it, so an address
// equal to the limit passes here and a field starting there is caught by field_outside.
obx_vma section_limit(obx *abx, const asection *section) {
  return static_cast<obx_vma>(section_bytes(section) / obx_octets_per_byte(abx));
}

// A field of bytes at offset (in octets) that does not end inside the section.
bool field_outside(const asection *section, std::uint64_t offset, unsigned bytes) {
  // The sum is 64 bits wide, so an offset near the top of the 32-bit range cannot wrap. In a
  // 16-byte section a 4-byte field at 12 fits (16 > 16 is false), while one at 13 does not.
  return offset + bytes > section_bytes(section);
}

// A section not yet given an output section counts as placed at VMA 0.
obx_vma output_vma(const asection *section) {
  return section->output_section != nullptr ? section->output_section->vma : 0;
}

// Widths other than 1 and 2 are handled as four bytes, so callers must settle on 1, 2 or 4 before
// calling this or write_field.
obx_vma read_field(obx *abx, const obx_byte *p, unsigned bytes) {
  switch (bytes) {
  case 1:
    return *p;
  case 2:
    return obx_get_16(abx, p);
  default:
    return obx_get_32(abx, p);
  }
}

void write_field(obx *abx, obx_byte *p, unsigned bytes, obx_vma x) {
  switch (bytes) {
  case 1:
    *p = static_cast<obx_byte>(x);
    break;
  case 2:
    obx_put_16(abx, x, p);
    break;
  default:
    obx_put_32(abx, x, p);
    break;
  }
}

// The field update: the addend bits of x plus value, within the destination bits.
obx_vma update(const reloc_howto_type *howto, obx_vma x, obx_vma value) {
  // With both masks 0xffff, x 0x12340010 and value 0x20, the upper half is kept and 0x10 + 0x20
  // gives 0x12340030. A carry out of the destination bits is dropped, and a zero source mask
  // ignores what the field held before.
  return (x & ~howto->dst_mask) | (((x & howto->src_mask) + value) & howto->dst_mask);
}

void apply(obx *abx, const reloc_howto_type *howto, obx_byte *p, unsigned bytes, obx_vma value) {
  write_field(abx, p, bytes, update(howto, read_field(abx, p, bytes), value));
}

// The value placed in the field: shifted right, then moved to its position.
obx_vma placed(const reloc_howto_type *howto, obx_vma value) {
  // With rightshift 2 and bitpos 5, 0x1000 becomes 0x400 and then 0x8000. Bits lost on the right
  // are not reported here.
  return shift_left(shift_right(value, howto->rightshift), howto->bitpos);
}

// The symbol's value with its section's placement and the addend (steps
// shared by both appliers); output_base is the VMA they add, or 0.
obx_vma symbol_value(const asymbol *symbol, const arelent *reloc, bool with_output_base) {
  // A symbol in a common section contributes 0 in place of its value, so only the placement and
  // the addend count.
  obx_vma value = (symbol->section->flags & OBX_SECT_COMMON) != 0 ? 0 : symbol->value;
  if (with_output_base && symbol->section->output_section != nullptr)
    value += symbol->section->output_section->vma;
  // The output offset is added even when the output VMA is left out. Sums wrap modulo 2^32, which
  // lets a negative addend work as its two's complement.
  return value + symbol->section->output_offset + reloc->addend;
}

bool coff_flavour(const obx *abx) { return abx->xvec->flavour == obx_target_coff_flavour; }

}  // namespace

// Unlike field_bytes, this knows the 8 and 16 byte codes and stops on an unknown one. Code 3 is a
// valid kind with no field, hence 0.
unsigned int obx_get_reloc_size(const reloc_howto_type *howto) {
  switch (howto->size) {
  case 0:
    return 1;
  case 1:
    return 2;
  case 2:
    return 4;
  case 3:
    return 0;
  case 4:
    return 8;
  case 8:
    return 16;
  case -1:
    return 2;
  case -2:
    return 4;
  default:
    _obx_abort("reloc", 435, "obx_get_reloc_size");
  }
}

// Tests the value alone, without any addend already in the field; _obx_relocate_contents has its
// own test for that. The value is cut to the address width and shifted right before its high bits
// are judged.
obx_reloc_status_type obx_check_overflow(complain_overflow how, unsigned int bitsize, unsigned int rightshift,
                                         unsigned int addrsize, obx_vma relocation) {
  const obx_vma fieldmask = ones(bitsize);
  // Including the field mask keeps every field bit in the test when the field is wider than an
  // address.
  const obx_vma addrmask = ones(addrsize) | fieldmask;
  const obx_vma a = shift_right(relocation & addrmask, rightshift);
  obx_vma signmask;
  switch (how) {
  case complain_overflow_dont:
    return obx_reloc_ok;
  case complain_overflow_signed:
    // The field's top bit joins the sign bits. For 16 bits the mask is 0xffff8000, so 0x7fff
    // passes, 0x8000 overflows and 0xffff8000 (-32768) passes.
    signmask = ~(fieldmask >> 1);
    break;
  case complain_overflow_bitfield:
    // A bitfield may be read as signed or unsigned, so the top field bit is free: 16 bits accept 0
    // to 0xffff and also 0xffff0000 to 0xffffffff.
    signmask = ~fieldmask;
    break;
  case complain_overflow_unsigned:
    return (a & ~fieldmask) != 0 ? obx_reloc_overflow : obx_reloc_ok;
  default:
    _obx_abort("reloc", 530, "obx_check_overflow");
  }
  const obx_vma high = a & signmask;
  // The high bits must be all clear or all set. The shift fills with zeros, so "all set" is
  // measured against the address mask shifted the same way: -4 with rightshift 2 becomes
  // 0x3fffffff, which matches.
  return high != 0 && high != (shift_right(addrmask, rightshift) & signmask) ? obx_reloc_overflow : obx_reloc_ok;
}

// A null out_obx means a final value is written into data. Otherwise the output stays relocatable:
// the entry is moved to its output position, and the data changes only for partial_inplace kinds.
obx_reloc_status_type obx_perform_relocation(obx *abx, arelent *reloc_entry, void *data, asection *input_section,
                                             obx *out_obx, char **error_message) {
  asymbol *symbol = *reloc_entry->sym_ptr_ptr;
  const reloc_howto_type *howto = reloc_entry->howto;
  // An absolute target does not move with the link, so for relocatable output only the place of
  // the entry changes. This comes before the null howto test, so such an entry passes without a
  // howto.
  if (obx_is_abs_section(symbol->section) && out_obx != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return obx_reloc_ok;
  }
  if (howto == nullptr)
    return obx_reloc_notsupported;

  obx_reloc_status_type flag = obx_reloc_ok;
  // The undefined status is only remembered: the field is still filled in below and the status is
  // returned at the end. Weak symbols resolve without complaint.
  if (obx_is_und_section(symbol->section) && (symbol->flags & OBX_SYM_WEAK) == 0 && out_obx == nullptr)
    flag = obx_reloc_undefined;

  if (howto->special_function != nullptr) {
    // A special function can do the whole job itself; obx_reloc_continue is the one answer that
    // lets the general path run.
    obx_reloc_status_type cont =
        howto->special_function(abx, reloc_entry, symbol, data, input_section, out_obx, error_message);
    if (cont != obx_reloc_continue)
      return cont;
  }

  if (reloc_entry->address > section_limit(abx, input_section))
    return obx_reloc_outofrange;
  // Widened before multiplying so that the octet offset cannot wrap.
  const std::uint64_t octets = std::uint64_t{reloc_entry->address} * obx_octets_per_byte(abx);
  const bool touches_field = (out_obx == nullptr || howto->partial_inplace) && howto->dst_mask != 0;
  const unsigned bytes = field_bytes(howto->size);
  if (touches_field && bytes != 0 && field_outside(input_section, octets, bytes))
    return obx_reloc_outofrange;

  // When the result stays in the entry of a relocatable output, the section's output VMA is left
  // out of it.
  const bool with_base = out_obx == nullptr || howto->partial_inplace;
  obx_vma relocation = symbol_value(symbol, reloc_entry, with_base);
  if (howto->pc_relative) {
    // The distance is taken from the output section start, then from the field itself when
    // pcrel_offset is set. With a target at 0x1100, a section at 0x1000 + 0x20 and address 4, this
    // gives 0xe0 and then 0xdc.
    relocation -= output_vma(input_section) + input_section->output_offset;
    if (howto->pcrel_offset)
      relocation -= reloc_entry->address;
  }

  if (out_obx != nullptr) {
    // The data position must be computed before this, because octets refers to the input section
    // while the address now refers to the output section.
    reloc_entry->address += static_cast<obx_size_type>(input_section->output_offset);
    if (!howto->partial_inplace) {
      reloc_entry->addend = relocation;
      return flag;
    }
    // For these COFF targets the addend is taken back out and cleared in the entry, so the field
    // receives only the rest of the sum. Other targets keep the full sum in the entry and also add
    // it to the field.
    if (coff_flavour(abx) && std::strcmp(abx->xvec->name, "coff-Intel-little") != 0 &&
        std::strcmp(abx->xvec->name, "coff-Intel-big") != 0) {
      relocation -= reloc_entry->addend;
      reloc_entry->addend = 0;
    } else {
      reloc_entry->addend = relocation;
    }
  } else {
    reloc_entry->addend = 0;
  }

  // An undefined symbol keeps its status, since an overflow result would hide it.
  if (howto->complain_on_overflow != complain_overflow_dont && flag == obx_reloc_ok)
    flag = obx_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              obx_arch_bits_per_address(abx), relocation);

  // Must follow the overflow test, which applies the right shift itself.
  relocation = placed(howto, relocation);
  obx_byte *field = static_cast<obx_byte *>(data) + octets;
  switch (howto->size) {
  case -1:
  case -2:
    // Adding the negated value subtracts it modulo 2^32: a field of 0x30 with 0x10 becomes 0x30 +
    // 0xfffffff0 = 0x20.
    relocation = 0 - relocation;
    [[fallthrough]];
  case 0:
  case 1:
  case 2:
    if (howto->dst_mask != 0)
      apply(abx, howto, field, bytes, relocation);
    return flag;
  case 3:
    return flag;
  case 4:
    _obx_abort("reloc", 830, "obx_perform_relocation");
  default:
    return obx_reloc_other;
  }
}

// The writing side: the entry survives in the output, and the data is altered only for
// partial_inplace kinds. data_start points at the octet data_start_offset of the section, not
// necessarily at its beginning.
obx_reloc_status_type obx_install_relocation(obx *abx, arelent *reloc_entry, void *data_start,
                                             obx_vma data_start_offset, asection *input_section,
                                             char **error_message) {
  asymbol *symbol = *reloc_entry->sym_ptr_ptr;
  const reloc_howto_type *howto = reloc_entry->howto;
  if (obx_is_abs_section(symbol->section)) {
    reloc_entry->address += input_section->output_offset;
    return obx_reloc_ok;
  }
  if (howto == nullptr)
    return obx_reloc_notsupported;

  obx_reloc_status_type flag = obx_reloc_ok;
  if (howto->special_function != nullptr) {
    // The pointer is moved back by data_start_offset so that the function can index it by section
    // offset, as it does when called from obx_perform_relocation. Passing abx as the output marks
    // the result as relocatable.
    obx_reloc_status_type cont =
        howto->special_function(abx, reloc_entry, symbol, static_cast<obx_byte *>(data_start) - data_start_offset,
                                input_section, abx, error_message);
    if (cont != obx_reloc_continue)
      return cont;
  }

  if (reloc_entry->address > section_limit(abx, input_section))
    return obx_reloc_outofrange;
  const std::uint64_t octets = std::uint64_t{reloc_entry->address} * obx_octets_per_byte(abx);
  // Eight-byte fields are written here, unlike in obx_perform_relocation, so the bounds test needs
  // their real width.
  const unsigned bytes = howto->size == 4 ? 8 : field_bytes(howto->size);
  if (howto->partial_inplace && howto->dst_mask != 0 && bytes != 0 && field_outside(input_section, octets, bytes))
    return obx_reloc_outofrange;

  obx_vma relocation = symbol_value(symbol, reloc_entry, howto->partial_inplace);
  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    // The field's own address is subtracted only when the result goes into the data; an addend
    // left in the entry does not include it.
    if (howto->pcrel_offset && howto->partial_inplace)
      relocation -= reloc_entry->address;
  }

  reloc_entry->address += static_cast<obx_size_type>(input_section->output_offset);
  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    return flag;
  }
  if (coff_flavour(abx) && std::strcmp(abx->xvec->name, "coff-z8k") != 0) {
    relocation -= reloc_entry->addend;
    reloc_entry->addend = 0;
  } else {
    reloc_entry->addend = relocation;
  }

  if (howto->complain_on_overflow != complain_overflow_dont)
    flag = obx_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              obx_arch_bits_per_address(abx), relocation);

  relocation = placed(howto, relocation);
  // With octets 0x108 and data_start_offset 0x100 the field is 8 bytes into the buffer.
  obx_byte *field = static_cast<obx_byte *>(data_start) + (octets - data_start_offset);
  switch (howto->size) {
  case -2:
    relocation = 0 - relocation;
    [[fallthrough]];
  case 0:
  case 1:
  case 2:
    if (howto->dst_mask != 0)
      apply(abx, howto, field, bytes, relocation);
    return flag;
  case 3:
    return flag;
  case 4:
    if (howto->dst_mask != 0) {
      const std::uint64_t x = obx_get_64(abx, field);
      // The mask is widened before it is inverted; inverting it as a 32-bit value would clear the
      // upper half of x.
      const std::uint64_t dst = howto->dst_mask;
      obx_put_64(abx, (x & ~dst) | (((x & howto->src_mask) + relocation) & dst), field);
    }
    return flag;
  default:
    return obx_reloc_other;
  }
}

// Works from a plain value and addend with no arelent, and leaves the overflow test and the write
// to _obx_relocate_contents. The address is an input section address, not an output one.
obx_reloc_status_type _obx_final_link_relocate(const reloc_howto_type *howto, obx *in_obx,
                                               asection *input_section, obx_byte *contents, obx_vma address,
                                               obx_vma value, obx_vma addend) {
  if (address > section_limit(in_obx, input_section))
    return obx_reloc_outofrange;
  const std::uint64_t octets = std::uint64_t{address} * obx_octets_per_byte(in_obx);
  // A kind with no destination bits needs no room in the section, because nothing will be read or
  // written.
  if (howto->dst_mask != 0 && field_outside(input_section, octets, obx_get_reloc_size(howto)))
    return obx_reloc_outofrange;
  obx_vma relocation = value + addend;
  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    if (howto->pcrel_offset)
      relocation -= address;
  }
  return _obx_relocate_contents(howto, in_obx, relocation, contents + octets);
}

obx_reloc_status_type _obx_relocate_contents(const reloc_howto_type *howto, obx *in_obx, obx_vma relocation,
                                             obx_byte *location) {
  // Negated before the overflow test, so the test judges the amount really added to the field.
  if (howto->size < 0)
    relocation = 0 - relocation;
  const unsigned bytes = obx_get_reloc_size(howto);
  // A kind without a field, or one of 8 or 16 bytes, stops here even if its destination mask is
  // zero, so callers must filter those out.
  if (bytes != 1 && bytes != 2 && bytes != 4)
    _obx_abort("reloc", 1415, "_obx_relocate_contents");
  // A kind that changes no bits touches no memory.
  const bool touches = howto->dst_mask != 0;
  const obx_vma x = touches ? read_field(in_obx, location, bytes) : 0;

  obx_reloc_status_type flag = obx_reloc_ok;
  if (howto->complain_on_overflow != complain_overflow_dont) {
    const obx_vma fieldmask = ones(howto->bitsize);
    obx_vma signmask = ~fieldmask;
    const obx_vma addrmask = ones(obx_arch_bits_per_address(in_obx)) | fieldmask;
    // a is the new value and b the addend already in the field, both brought to the field's scale
    // so that they can be added and compared.
    const obx_vma a = shift_right(relocation & addrmask, howto->rightshift);
    obx_vma b = shift_right(x & howto->src_mask & addrmask, howto->bitpos);
    switch (howto->complain_on_overflow) {
    case complain_overflow_signed:
      signmask = ~(fieldmask >> 1);
      [[fallthrough]];
    case complain_overflow_bitfield: {
      // First the value alone is tested, by the same rule as in obx_check_overflow.
      const obx_vma high = a & signmask;
      if (high != 0 && high != (shift_right(addrmask, howto->rightshift) & signmask))
        flag = obx_reloc_overflow;
      // The addend in the field, sign-extended through the source mask.
      const obx_vma ss = shift_right(((~howto->src_mask) >> 1) & howto->src_mask, howto->bitpos);
      // With source mask 0xffff, ss is 0x8000, so a field of 0xfffe becomes 0x7ffe and then
      // 0xfffffffe, which is -2. A full 32-bit mask gives ss 0 and needs no extension.
      b = (b ^ ss) - ss;
      const obx_vma sum = a + b;
      // Two terms of equal sign whose sum has the other sign have overflowed. In a signed 16-bit
      // field 0x7ff0 + 0x20 = 0x8010 sets bit 15 and is caught, while terms of opposite sign
      // cannot trip this.
      if ((~(a ^ b) & (a ^ sum) & signmask & addrmask) != 0)
        flag = obx_reloc_overflow;
      break;
    }
    case complain_overflow_unsigned: {
      const obx_vma sum = (a + b) & addrmask;
      // The terms are tested as well as the sum, because the sum may wrap: for 16 bits 0xffff + 1
      // shows in the sum, but 0xffffffff + 1 gives 0 and shows only in a.
      if (((a | b | sum) & signmask) != 0)
        flag = obx_reloc_overflow;
      break;
    }
    default:
      _obx_abort("reloc", 1507, "_obx_relocate_contents");
    }
  }
  // The field is written even when overflow was found; what to do about it is left to the caller.
  if (touches)
    write_field(in_obx, location, bytes, update(howto, x, placed(howto, relocation)));
  return flag;
}

void _obx_clear_contents(const reloc_howto_type *howto, obx *in_obx, obx_byte *location) {
  const unsigned bytes = obx_get_reloc_size(howto);
  if (bytes != 1 && bytes != 2 && bytes != 4)
    _obx_abort("reloc", 1560, "_obx_clear_contents");
  // Only the destination bits are cleared, so opcode bits sharing the field survive: 0x12345678
  // with mask 0xffff becomes 0x12340000.
  write_field(in_obx, location, bytes, read_field(in_obx, location, bytes) & ~howto->dst_mask);
}

// ---------------------------------------------------------------- lookups

const reloc_howto_type *obx_reloc_type_lookup(obx *abx, obx_reloc_code_real_type code) {
  return OBX_SEND(abx, reloc_type_lookup, (abx, code));
}

const reloc_howto_type *obx_reloc_name_lookup(obx *abx, const char *name) {
  return OBX_SEND(abx, reloc_name_lookup, (abx, name));
}

// Only the constructor code has a generic answer, chosen by address width. For other codes the
// result is null after an assertion report, so callers must test it.
const reloc_howto_type *obx_default_reloc_type_lookup(obx *abx, obx_reloc_code_real_type code) {
  if (code == OBX_RELOC_CTOR) {
    switch (obx_arch_bits_per_address(abx)) {
    case 32:
      return &obx_howto_32;
    case 64:
      obx_assert("reloc", 5030);
      return &obx_howto_32;
    default:
      break;
    }
  }
  obx_assert("reloc", 5036);
  return nullptr;
}

// ---------------------------------------------------------------- code names

namespace {

constexpr unsigned code_count = OBX_RELOC_UNUSED + 1;
// Room for the longest name and its terminator. A longer one would write outside its row, which
// constant evaluation rejects, so the build fails.
constexpr unsigned name_room = 40;

// The other processors' codes, family by family; they take the free values
// in order and are named after their family and their place in it, or after
// their operation.
struct code_family {
  const char *prefix;
  unsigned count;
  // Null means the names are numbered from 1; otherwise the array must hold at least count
  // entries.
  const char *const *kinds = nullptr;
};

constexpr const char *bfin_operations[] = {
    "PUSH", "CONST", "ADD", "SUB",  "MULT", "DIV", "MOD", "LSHIFT", "RSHIFT", "AND",
    "OR",   "XOR",   "LAND", "LOR", "LEN",  "NEG", "COMP", "PAGE",  "HWPAGE", "ADDR",
};

// Order and counts fix which code gets which name: adding an entry or changing a count shifts the
// names of all later families. The counts together must fill the free codes exactly, or the table
// does not compile.
constexpr code_family other_families[] = {
    {"OBX_RELOC_68K_", 3},       {"OBX_RELOC_I960_", 1},     {"OBX_RELOC_SPARC_", 65},   {"OBX_RELOC_SPU_", 14},
    {"OBX_RELOC_ALPHA_", 25},    {"OBX_RELOC_MIPS_", 38},    {"OBX_RELOC_MIPS16_", 5},   {"OBX_RELOC_FRV_", 39},
    {"OBX_RELOC_MN10300_", 12},  {"OBX_RELOC_386_", 23},     {"OBX_RELOC_X86_64_", 26},  {"OBX_RELOC_NS32K_", 12},
    {"OBX_RELOC_PDP11_", 2},     {"OBX_RELOC_PJ_", 6},       {"OBX_RELOC_PPC_", 58},     {"OBX_RELOC_PPC64_", 35},
    {"OBX_RELOC_I370_", 1},      {"OBX_RELOC_SH_", 90},      {"OBX_RELOC_ARC_", 2},      {"OBX_RELOC_BFIN_", 27},
    {"OBX_ARELOC_BFIN_", 20, bfin_operations},  {"OBX_RELOC_D10V_", 4},     {"OBX_RELOC_D30V_", 11},    {"OBX_RELOC_DLX_", 3},
    {"OBX_RELOC_M32C_", 4},      {"OBX_RELOC_M32R_", 25},    {"OBX_RELOC_V850_", 20},    {"OBX_RELOC_TIC30_", 1},
    {"OBX_RELOC_TIC54X_", 5},    {"OBX_RELOC_FR30_", 8},     {"OBX_RELOC_MCORE_", 6},    {"OBX_RELOC_MEP_", 20},
    {"OBX_RELOC_MMIX_", 24},     {"OBX_RELOC_AVR_", 23},     {"OBX_RELOC_390_", 50},     {"OBX_RELOC_SCORE_", 9},
    {"OBX_RELOC_SCORE16_", 2},   {"OBX_RELOC_IP2K_", 12},    {"OBX_RELOC_VPE4KMATH_", 2}, {"OBX_RELOC_IA64_", 79},
    {"OBX_RELOC_M68HC11_", 8},   {"OBX_RELOC_M68HC12_", 1},  {"OBX_RELOC_16C_", 40},     {"OBX_RELOC_CR16_", 30},
    {"OBX_RELOC_CRX_", 20},      {"OBX_RELOC_CRIS_", 21},    {"OBX_RELOC_860_", 32},     {"OBX_RELOC_OPENRISC_", 2},
    {"OBX_RELOC_H8_", 5},        {"OBX_RELOC_XSTORMY16_", 4}, {"OBX_RELOC_XC16X_", 4},   {"OBX_RELOC_VAX_", 3},
    {"OBX_RELOC_MT_", 6},        {"OBX_RELOC_MSP430_", 7},   {"OBX_RELOC_IQ2000_", 3},   {"OBX_RELOC_XTENSA_", 43},
    {"OBX_RELOC_Z80_", 1},       {"OBX_RELOC_Z8K_", 3},
};

struct code_names {
  char text[code_count][name_room];
};

constexpr void put_name(char *out, const char *prefix, const char *kind = "", unsigned number = 0) {
  unsigned at = 0;
  for (const char *p = prefix; *p != '\0'; ++p)
    out[at++] = *p;
  for (const char *p = kind; *p != '\0'; ++p)
    out[at++] = *p;
  // Zero means no number. Digits come out lowest first and are then copied back in reverse, so 38
  // is stored as 8, 3 and written as "38"; the buffer holds at most four.
  if (number != 0) {
    char digits[4] = {};
    unsigned n = 0;
    for (unsigned v = number; v != 0; v /= 10)
      digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0)
      out[at++] = digits[--n];
  }
  out[at] = '\0';
}

// Runs entirely in the compiler. The rows start empty, and an empty first character marks a free
// code, so the fixed names must all be placed before the families fill the gaps.
consteval code_names make_code_names() {
  code_names names{};
  put_name(names.text[0], "@@uninitialized@@");
  put_name(names.text[OBX_RELOC_UNUSED], "@@overflow: OBX_RELOC_UNUSED@@");
#define OBX_RELOC_GENERIC_NAME(kind, value) put_name(names.text[value], "OBX_RELOC_", #kind);
  OBX_RELOC_GENERIC_CODES(OBX_RELOC_GENERIC_NAME)
#undef OBX_RELOC_GENERIC_NAME
#define OBX_RELOC_ARM_NAME(kind) put_name(names.text[OBX_RELOC_##kind], "OBX_RELOC_", #kind);
  OBX_RELOC_ARM_CODES(OBX_RELOC_ARM_NAME)
#undef OBX_RELOC_ARM_NAME
  unsigned code = 1;
  for (const code_family &family : other_families)
    for (unsigned k = 1; k <= family.count; ++k) {
      // The code is not advanced after naming it; the next turn finds the row taken and steps past
      // it.
      while (names.text[code][0] != '\0')
        ++code;
      if (family.kinds != nullptr)
        put_name(names.text[code], family.prefix, family.kinds[k - 1]);
      else
        put_name(names.text[code], family.prefix, "", k);
    }
  // Reaching the throw during constant evaluation is a compile error, so a gap in the table cannot
  // get into a build.
  for (const auto &name : names.text)
    if (name[0] == '\0')
      throw "every code has a name";
  return names;
}

constexpr code_names obx_reloc_code_real_names = make_code_names();

}  // namespace

const char *obx_get_reloc_code_name(obx_reloc_code_real_type code) {
  // The text belongs to a constant table and must not be freed; a code past the end gives null.
  return code < code_count ? obx_reloc_code_real_names.text[code] : nullptr;
}

// ---------------------------------------------------------------- generic link steps

obx_boolean obx_generic_relax_section(obx *, asection *, obx_link_info *, obx_boolean *again) {
  *again = FALSE;
  // A cleared flag tells the caller that no further relaxing pass is needed.
  return TRUE;
}

// Nothing is collected or merged by the generic steps; they just report success so that the link
// goes on.
obx_boolean obx_generic_gc_sections(obx *, obx_link_info *) { return TRUE; }

obx_boolean obx_generic_merge_sections(obx *, obx_link_info *) { return TRUE; }

// ---------------------------------------------------------------- relocated contents

namespace {

// A section that a link dropped: it goes to the absolute section and holds
// neither merged entries nor symbols only.
bool discarded_section(const asection *section) {
  return !obx_is_abs_section(section) && section->output_section == obx_abs_section &&
         section->sec_info_type != OBX_SEC_INFO_MERGE && section->sec_info_type != OBX_SEC_INFO_JUST_SYMS;
}

// A relocation against a dropped section: its field is cleared when it has
// one inside the section, and it becomes harmless.
void neutralise(obx *in_obx, asection *input_section, arelent *reloc, obx_byte *data) {
  const reloc_howto_type *howto = reloc->howto;
  if (howto != nullptr) {
    const unsigned bytes = obx_get_reloc_size(howto);
    const std::uint64_t octets = std::uint64_t{reloc->address} * obx_octets_per_byte(in_obx);
    // _obx_clear_contents aborts on other widths, so they are skipped here.
    if ((bytes == 1 || bytes == 2 || bytes == 4) && !field_outside(input_section, octets, bytes))
      _obx_clear_contents(howto, in_obx, data + octets);
  }
  // The entry stays valid for relocatable output: it now refers to the absolute section's symbol
  // with no addend and a howto that changes nothing.
  reloc->sym_ptr_ptr = obx_abs_section->symbol_ptr_ptr;
  reloc->addend = 0;
  reloc->howto = &none_howto;
}

// Reports a relocation problem to the link's callbacks; answers whether the
// link goes on.  A field that could not be relocated stays as it was.
bool report(obx_link_info *info, obx_reloc_status_type status, arelent *reloc, const char *error_message,
            obx *in_obx, asection *input_section) {
  const asymbol *symbol = *reloc->sym_ptr_ptr;
  switch (status) {
  case obx_reloc_undefined:
    return info->callbacks->undefined_symbol(info, symbol->name, in_obx, input_section, reloc->address, TRUE);
  case obx_reloc_dangerous:
    // The callback is given an empty string instead of null when the special function left no
    // message.
    if (error_message == nullptr) {
      obx_assert("reloc", 4899);
      error_message = "";
    }
    return info->callbacks->reloc_dangerous(info, error_message, in_obx, input_section, reloc->address);
  case obx_reloc_overflow:
    return info->callbacks->reloc_overflow(info, nullptr, symbol->name,
                                           reloc->howto != nullptr ? reloc->howto->name : "", reloc->addend,
                                           in_obx, input_section, reloc->address);
  default:
    return true;
  }
}

}  // namespace

// The caller owns data, which needs room for section_bytes of the input section. The result is
// data itself, or null on failure, when the buffer may be partly relocated.
obx_byte *obx_generic_get_relocated_section_contents(obx *abx, obx_link_info *info, obx_link_order *link_order,
                                                     obx_byte *data, obx_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  obx *in_obx = input_section->owner;
  // An upper bound in bytes for the pointer array: negative is an error, and zero means the raw
  // contents are already the answer.
  long reloc_size = obx_get_reloc_upper_bound(in_obx, input_section);
  if (reloc_size < 0)
    return nullptr;
  if (!obx_get_section_contents(in_obx, input_section, data, 0,
                                static_cast<obx_size_type>(section_bytes(input_section))))
    return nullptr;
  if (reloc_size == 0)
    return data;
  // Where long is 64 bits wide, this keeps the cast to obx_size_type below from cutting the size.
  if (static_cast<unsigned long>(reloc_size) > 0xFFFFFFFFul) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  auto *relocs = static_cast<arelent **>(obx_malloc(static_cast<obx_size_type>(reloc_size)));
  if (relocs == nullptr)
    return nullptr;
  long count = obx_canonicalize_reloc(in_obx, input_section, relocs, symbols);
  // A failed read is not returned at once, so that the pointer array is still freed. A null result
  // also stops the loop.
  obx_byte *result = count < 0 ? nullptr : data;
  for (long i = 0; i < count && result != nullptr; ++i) {
    arelent *reloc = relocs[i];
    if (reloc == nullptr)
      break;
    char *error_message = nullptr;
    obx_reloc_status_type status = obx_reloc_ok;
    const asymbol *symbol = *reloc->sym_ptr_ptr;
    if (symbol->section != nullptr && discarded_section(symbol->section))
      neutralise(in_obx, input_section, reloc, data);
    else if (reloc->howto == nullptr)
      status = obx_reloc_notsupported;
    else
      status = obx_perform_relocation(in_obx, reloc, data, input_section, relocatable ? abx : nullptr,
                                      &error_message);
    if (relocatable) {
      asection *os = input_section->output_section;
      // The output section's array must already have room for these entries, as nothing here
      // allocates or checks it.
      os->orelocation[os->reloc_count++] = reloc;
    }
    if (status != obx_reloc_ok && !report(info, status, reloc, error_message, in_obx, input_section))
      result = nullptr;
  }
  // Only the array of pointers is released; the entries live on, since the output section may now
  // refer to them.
  std::free(relocs);
  return result;
}

}  // namespace obxlib
