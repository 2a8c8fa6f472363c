// Exception-frame section editing and its header.  Every read from an input
// entry goes through a cursor bounded by that entry, so a damaged section
// is reported and left as it is, never read past.
#include "elf-eh-frame.h"

#include "elf-syms.h"
#include "libobx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace obxlib {

namespace {

// Shrinks .eh_frame sections at link time and builds the sorted lookup header for them. Parsing
// turns a section into a table of entries, CIEs and FDEs, all marked removed except a terminator.
// Discarding then revives the FDEs whose code is kept and the CIEs they need, shares equal CIEs
// across inputs, and assigns new offsets. Offset mapping and writing both follow those offsets,
// the writer also correcting pointers that moved or became relative. It collects one address pair
// per FDE in the link-wide header state, so the header's contents must be made after the sections
// are written.
constexpr unsigned char DW_EH_PE_absptr = 0x00;
// An encoding byte holds the value's format in its low four bits, what it is relative to in the
// 0x70 bits, and indirection in the top bit. The byte 0xff as a whole means that no value is
// present.
constexpr unsigned char DW_EH_PE_pcrel = 0x10;
constexpr unsigned char DW_EH_PE_textrel = 0x20;
constexpr unsigned char DW_EH_PE_datarel = 0x30;
constexpr unsigned char DW_EH_PE_aligned = 0x50;
constexpr unsigned char DW_EH_PE_indirect = 0x80;
constexpr unsigned char DW_EH_PE_omit = 0xff;
constexpr unsigned char DW_EH_PE_signed = 0x08;
constexpr unsigned char DW_CFA_nop = 0x00;
constexpr unsigned char DW_CFA_set_loc = 0x01;

// A CIE with more initial instructions than this gets a stored length of one more than the limit.
// That marks it as never to be merged, as its instructions cannot be compared.
constexpr unsigned int stored_instructions = sizeof(cie::initial_instructions);

// A cursor over [pos, end): each read fails once it would pass the end.
struct cursor {
  const obx_byte *pos;
  const obx_byte *end;

  // The bytes left are compared with n before the pointer moves, so a huge n cannot carry the
  // position past the end.
  bool skip(obx_size_type n) {
    if (static_cast<obx_size_type>(end - pos) < n)
      return false;
    pos += n;
    return true;
  }
  bool byte(unsigned char *out) {
    if (pos >= end)
      return false;
    *out = *pos++;
    return true;
  }
  // A LEB128 of at most 32 value bits.
  bool leb128(obx_vma *out, bool is_signed) {
    std::uint64_t value = 0;
    unsigned int shift = 0;
    unsigned char b;
    do {
      // Five bytes are read at shifts 0 to 28; a sixth would come at shift 35 and is refused.
      if (!byte(&b) || shift >= 35)
        return false;
      value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      shift += 7;
    } while ((b & 0x80) != 0);
    // Bit 0x40 of the last byte is the sign and is spread over the higher bits: the single byte
    // 0x7c becomes 124 - 128 = -4.
    if (is_signed && shift < 64 && (b & 0x40) != 0)
      value |= ~static_cast<std::uint64_t>(0) << shift;
    if (is_signed) {
      const auto v = static_cast<std::int64_t>(value);
      if (v < INT32_MIN || v > INT32_MAX)
        return false;
    } else if (value > UINT32_MAX) {
      return false;
    }
    *out = static_cast<obx_vma>(value);
    return true;
  }
  // Skips a LEB128 whatever its value (a signed operand).
  bool leb128_any() {
    unsigned char b;
    // Five bytes at most, the same limit as in leb128.
    unsigned int bytes = 0;
    do {
      if (!byte(&b) || ++bytes > 5)
        return false;
    } while ((b & 0x80) != 0);
    return true;
  }
};

}  // namespace

// Gives the byte width of an encoded pointer, or 0 for forms this code does not handle, which
// include LEB128 values and the omitted marker 0xff. The sign bit 0x08 is ignored, so 0x1b, a
// signed 4-byte pc-relative value, gives 4. Callers must treat 0 as unusable.
unsigned int get_DW_EH_PE_width(int encoding, int ptr_size) {
  if ((encoding & 0x60) == 0x60)
    return 0;
  switch (encoding & 7) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 0: return static_cast<unsigned int>(ptr_size);
    default: return 0;
  }
}

namespace {

// Signed values are sign-extended to the full address type, so that later additions and
// subtractions work on negative distances. The width must be 2, 4 or 8, as get_DW_EH_PE_width
// gives for usable encodings.
obx_vma read_value(obx *abx, const obx_byte *buf, unsigned int width, bool is_signed) {
  switch (width) {
    case 2: return is_signed ? static_cast<obx_vma>(obx_get_signed_16(abx, buf)) : obx_get_16(abx, buf);
    case 4: return is_signed ? static_cast<obx_vma>(obx_get_signed_32(abx, buf)) : obx_get_32(abx, buf);
    case 8: return static_cast<obx_vma>(obx_get_64(abx, buf));
    default: obx_assert(__FILE__, __LINE__); return 0;
  }
}

void write_value(obx *abx, obx_byte *buf, obx_vma value, unsigned int width) {
  switch (width) {
    case 2: obx_put_16(abx, value, buf); break;
    case 4: obx_put_32(abx, value, buf); break;
    case 8: obx_put_64(abx, value, buf); break;
    default: obx_assert(__FILE__, __LINE__); break;
  }
}

// Skips one call-frame instruction; false when it cannot be walked.
bool skip_cfa_op(cursor &c, unsigned int encoded_ptr_width) {
  unsigned char op;
  if (!c.byte(&op))
    return false;
  // The top two bits select three packed instructions whose first operand is in the low six bits.
  // Only the 0x80 form has a further operand, one LEB128.
  switch (op & 0xc0) {
    case 0x40:
    case 0xc0: return true;
    case 0x80: return c.leb128_any();
    default: break;
  }
  switch (op) {
    case 0x00: case 0x0a: case 0x0b: case 0x2d: return true;
    // This operand is an address in the FDE's own pointer encoding, so its width comes from the
    // caller.
    case 0x01: return c.skip(encoded_ptr_width);
    case 0x02: return c.skip(1);
    case 0x03: return c.skip(2);
    case 0x04: return c.skip(4);
    case 0x1d: return c.skip(8);
    case 0x06: case 0x07: case 0x08: case 0x0d: case 0x0e: case 0x13: case 0x2e: return c.leb128_any();
    case 0x05: case 0x09: case 0x0c: case 0x11: case 0x12: case 0x14: case 0x15: case 0x2f:
      return c.leb128_any() && c.leb128_any();
    // Expression operands carry their own length, which must fit in what is left of the entry.
    case 0x0f: {
      obx_vma length;
      return c.leb128(&length, false) && c.skip(length);
    }
    case 0x10:
    case 0x16: {
      obx_vma length;
      return c.leb128_any() && c.leb128(&length, false) && c.skip(length);
    }
    // The operands of an unknown instruction have no known length, so nothing behind it can be
    // located.
    default: return false;
  }
}

eh_frame_hdr_info *hdr_info_of(obx_link_info *info) { return &elf_hash_table(info)->eh_info; }

// Counts the letters a CIE's augmentation string gains: one for z and one for R. An FDE has no
// such string.
unsigned int extra_augmentation_string_bytes(const eh_cie_fde *ent) {
  if (!ent->cie)
    return 0;
  return (ent->add_augmentation_size ? 1u : 0u) + (ent->u.cie.add_fde_encoding ? 1u : 0u);
}

// Counts the data bytes gained. An FDE gains at most its own length byte, while a CIE may gain the
// length byte and the FDE encoding byte.
unsigned int extra_augmentation_data_bytes(const eh_cie_fde *ent) {
  unsigned int size = ent->add_augmentation_size ? 1u : 0u;
  if (ent->cie && ent->u.cie.add_fde_encoding)
    ++size;
  return size;
}

// parse_fde gives each accepted FDE a CIE, so an entry that is neither a CIE nor linked to one is
// the zero word that ends a section.
bool is_terminator(const eh_cie_fde *ent) { return !ent->cie && ent->u.fde.cie_inf == nullptr; }

unsigned int size_of_output_cie_fde(const eh_cie_fde *ent, unsigned int alignment) {
  if (ent->removed)
    return 0;
  if (is_terminator(ent))
    return 4;
  const unsigned int size = ent->size + extra_augmentation_string_bytes(ent) + extra_augmentation_data_bytes(ent);
  // Rounds up to the alignment, which must be a power of two: 0x1d bytes become 0x20 with an
  // alignment of 8. The added bytes are zeros, which read as no-operation instructions.
  return (size + alignment - 1) & ~(alignment - 1);
}

unsigned int address_size(obx *abx, asection *sec) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  return bed->elf_backend_eh_frame_address_size != nullptr ? bed->elf_backend_eh_frame_address_size(abx, sec)
                                                           : _obx_elf_eh_frame_address_size(abx, sec);
}

// ---------------------------------------------------------------- parsing

// One section's parse: the cookie's relocations checked against the bytes
// each step reads.
struct frame_parser {
  obx *abx;
  obx_link_info *info;
  asection *sec;
  elf_reloc_cookie *cookie;
  const obx_byte *contents;
  unsigned int ptr_size;
  unsigned int rel_step;

  obx_vma offset_of(const obx_byte *p) const { return static_cast<obx_vma>(p - contents); }
  bool reloc_before(const obx_byte *p) const {
    return cookie->rel < cookie->relend && cookie->rel->r_offset < offset_of(p);
  }
  void skip_relocs(const obx_byte *p) {
    // One external relocation may stand for several internal ones, so the step is the back end's
    // count and not always 1.
    while (cookie->rel < cookie->relend && cookie->rel->r_offset < offset_of(p))
      cookie->rel += rel_step;
  }
  bool reloc_at(const obx_byte *p) const {
    return cookie->rel < cookie->relend && cookie->rel->r_offset == offset_of(p);
  }
  // An index is kept instead of a pointer, so that discarding can set the cookie back to this
  // place later.
  unsigned int rel_index() const {
    return cookie->rels == nullptr ? 0 : static_cast<unsigned int>(cookie->rel - cookie->rels);
  }

  bool parse_cie(eh_cie_fde *ent, cie *rec, cursor &c);
  bool parse_fde(eh_cie_fde *ent, eh_cie_fde *entries, unsigned int done, cursor &c, obx_vma id,
                 asection **code_section);
  bool walk_instructions(eh_cie_fde *ent, cie *rec, cursor c, const obx_byte *entry_start);
};

// Reads one CIE field by field into its record, stopping at anything it cannot account for. It
// also decides whether pointers can be turned pc-relative on output. On success the cursor stands
// at the initial instructions, which walk_instructions goes through next.
bool frame_parser::parse_cie(eh_cie_fde *ent, cie *rec, cursor &c) {
  ent->cie = 1;
  rec->length = ent->size - 4;
  rec->cie_inf = ent;
  rec->output_sec = sec->output_section;
  if (!c.byte(&rec->version) || (rec->version != 1 && rec->version != 3))
    return false;
  const obx_byte *aug = c.pos;
  const void *nul = std::memchr(aug, 0, static_cast<std::size_t>(c.end - aug));
  if (nul == nullptr)
    return false;
  const std::size_t aug_length = static_cast<std::size_t>(static_cast<const obx_byte *>(nul) - aug);
  // The record keeps the string in a fixed array, terminator included.
  if (aug_length >= sizeof rec->augmentation)
    return false;
  std::memcpy(rec->augmentation, aug, aug_length + 1);
  c.pos += aug_length + 1;
  if (reloc_before(c.pos))
    return false;
  const bool eh = std::strcmp(rec->augmentation, "eh") == 0;
  if (eh) {
    // The old "eh" form has one pointer-sized word after the string. Relocations on it are passed
    // over, not treated as an error.
    if (!c.skip(ptr_size))
      return false;
    skip_relocs(c.pos);
  }
  if (!c.leb128(&rec->code_align, false))
    return false;
  obx_vma data_align;
  if (!c.leb128(&data_align, true))
    return false;
  rec->data_align = static_cast<obx_signed_vma>(data_align);
  // Version 1 stores the return address column as a single byte, version 3 as a LEB128.
  if (rec->version == 1) {
    unsigned char column;
    if (!c.byte(&column))
      return false;
    rec->ra_column = column;
  } else if (!c.leb128(&rec->ra_column, false)) {
    return false;
  }
  if (reloc_before(c.pos))
    return false;
  rec->lsda_encoding = rec->per_encoding = rec->fde_encoding = DW_EH_PE_omit;
  // The augmentation data length is later patched as one byte; a longer
  // one, or one that would grow past a byte, keeps its pointers as they are.
  bool one_byte_length = true;
  bool room_to_grow = true;
  if (!eh && rec->augmentation[0] == 'z') {
    const obx_byte *length_start = c.pos;
    obx_vma length;
    if (!c.leb128(&length, false))
      return false;
    rec->augmentation_size = static_cast<unsigned int>(length);
    one_byte_length = c.pos - length_start == 1;
    // The new length must still fit one LEB128 byte after growing: a length of 0x7d leaves room,
    // 0x7e does not.
    room_to_grow = one_byte_length && length + 2 <= 0x7f;
    if (reloc_before(c.pos))
      return false;
  }
  // The letters say which data follow and in what order, so each must be understood to find the
  // next. A leading z has been dealt with above, and "eh" has no letters to read.
  for (const char *letter = eh ? "" : rec->augmentation + (rec->augmentation[0] == 'z'); *letter; ++letter) {
    switch (*letter) {
      case 'L':
        if (!c.byte(&rec->lsda_encoding) || reloc_before(c.pos) ||
            get_DW_EH_PE_width(rec->lsda_encoding, static_cast<int>(ptr_size)) == 0)
          return false;
        break;
      case 'R':
        if (!c.byte(&rec->fde_encoding) || reloc_before(c.pos) ||
            get_DW_EH_PE_width(rec->fde_encoding, static_cast<int>(ptr_size)) == 0)
          return false;
        break;
      case 'S': break;
      case 'P': {
        if (!c.byte(&rec->per_encoding))
          return false;
        const unsigned int width = get_DW_EH_PE_width(rec->per_encoding, static_cast<int>(ptr_size));
        if (width == 0)
          return false;
        // An aligned pointer is preceded by padding up to a multiple of its width, measured from
        // the section's start. At offset 0x13 with width 8, five bytes are skipped to reach 0x18.
        if ((rec->per_encoding & 0x70) == DW_EH_PE_aligned) {
          const obx_vma here = offset_of(c.pos);
          if (!c.skip(((here + width - 1) & ~static_cast<obx_vma>(width - 1)) - here))
            return false;
        }
        // The personality routine is identified by its relocation, so there must be one exactly at
        // this pointer.
        if (reloc_before(c.pos) || !reloc_at(c.pos))
          return false;
        rec->personality.reloc_index = rel_index();
        while (reloc_at(c.pos))
          cookie->rel += rel_step;
        if (!c.skip(width))
          return false;
        break;
      }
      default: return false;
    }
  }
  // Only an empty string or one starting with z can take the extra letters.
  const bool convertible = one_byte_length && (rec->augmentation[0] == '\0' || rec->augmentation[0] == 'z');
  const elf_backend_data *bed = get_elf_backend_data(abx);
  if (info->shared && convertible && bed->elf_backend_can_make_relative_eh_frame != nullptr &&
      bed->elf_backend_can_make_relative_eh_frame(abx, info, sec)) {
    // An explicit absolute FDE encoding can be changed in place, with no growth. Without one, an R
    // letter and its byte are inserted, plus z and its length if the string was empty. An aligned
    // personality pointer rules this out, as moving it would change its padding.
    if (rec->fde_encoding != DW_EH_PE_omit && (rec->fde_encoding & 0x70) == DW_EH_PE_absptr)
      ent->make_relative = 1;
    else if (rec->fde_encoding == DW_EH_PE_omit && (rec->per_encoding & 0x70) != DW_EH_PE_aligned &&
             room_to_grow) {
      if (rec->augmentation[0] == '\0')
        ent->add_augmentation_size = 1;
      ent->u.cie.add_fde_encoding = 1;
      ent->make_relative = 1;
    }
  }
  if (info->shared && (rec->lsda_encoding & 0x70) == DW_EH_PE_absptr && rec->lsda_encoding != DW_EH_PE_omit &&
      bed->elf_backend_can_make_lsda_relative_eh_frame != nullptr &&
      bed->elf_backend_can_make_lsda_relative_eh_frame(abx, info, sec))
    rec->can_make_lsda_relative = 1;
  // No R letter means absolute pointers. This comes after the tests above, which need to tell an
  // absent encoding from an explicit absolute one.
  if (rec->fde_encoding == DW_EH_PE_omit)
    rec->fde_encoding = DW_EH_PE_absptr;
  const obx_size_type insns = static_cast<obx_size_type>(c.end - c.pos);
  if (insns <= stored_instructions) {
    rec->initial_insn_length = static_cast<unsigned char>(insns);
    std::memcpy(rec->initial_instructions, c.pos, insns);
  } else {
    rec->initial_insn_length = stored_instructions + 1;
  }
  if (reloc_before(c.end))
    return false;
  // A pc-relative personality pointer has to be corrected on output whenever the CIE moves, even
  // if nothing else about it changes.
  ent->u.cie.per_encoding_relative = (rec->per_encoding & 0x70) == DW_EH_PE_pcrel;
  ent->fde_encoding = rec->fde_encoding;
  ent->lsda_encoding = rec->lsda_encoding;
  return true;
}

bool frame_parser::parse_fde(eh_cie_fde *ent, eh_cie_fde *entries, unsigned int done, cursor &c, obx_vma id,
                             asection **code_section) {
  // The id field holds the distance from itself back to the CIE. For an FDE at 0x18 with id 0x1c,
  // the CIE is at 0x18 + 4 - 0x1c = 0.
  const obx_vma cie_offset = static_cast<obx_vma>(ent->offset) + 4 - id;
  eh_cie_fde *cie_ent = nullptr;
  // A distance reaching before the section's start finds nothing. Only entries already parsed are
  // searched, so a CIE has to come before its FDEs.
  if (id <= static_cast<obx_vma>(ent->offset) + 4) {
    for (unsigned int i = 0; i < done; ++i)
      if (entries[i].cie && entries[i].offset == cie_offset)
        cie_ent = &entries[i];
  }
  if (cie_ent == nullptr)
    return false;
  const cie *rec = cie_ent->u.cie.u.full_cie;
  ent->u.fde.cie_inf = cie_ent;
  ent->make_relative = cie_ent->make_relative;
  ent->add_augmentation_size = cie_ent->add_augmentation_size;
  ent->fde_encoding = rec->fde_encoding;
  ent->lsda_encoding = rec->lsda_encoding;
  // The start address must carry a relocation, as it is what ties the FDE to a code section. That
  // section has to belong to the same input file.
  if (!reloc_at(c.pos))
    return false;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_gc_mark_hook_fn hook = bed->gc_mark_hook != nullptr ? bed->gc_mark_hook : _obx_elf_gc_mark_hook;
  asection *rsec = _obx_elf_gc_mark_rsec(info, sec, hook, cookie);
  if (rsec == nullptr || rsec->owner != abx)
    return false;
  *code_section = rsec;
  const unsigned int width = get_DW_EH_PE_width(rec->fde_encoding, static_cast<int>(ptr_size));
  // The start address and the length of the code range have the same width.
  if (width == 0 || !c.skip(2 * width))
    return false;
  const obx_byte *location = c.pos - 2 * width;
  obx_vma aug_length = 0;
  const bool z = rec->augmentation[0] == 'z';
  if (z && !c.leb128(&aug_length, false))
    return false;
  if (rec->lsda_encoding != DW_EH_PE_omit) {
    // The LSDA pointer is edited in place on output, so it must lie inside
    // the entry at an offset its one-byte field holds.  Augmentation data
    // too short for it means this FDE has none: assemblers share one CIE
    // between functions with and without one.
    const unsigned int lsda_width = get_DW_EH_PE_width(rec->lsda_encoding, static_cast<int>(ptr_size));
    if (z && aug_length < lsda_width) {
      ent->lsda_encoding = DW_EH_PE_omit;
    } else {
      if (static_cast<obx_size_type>(c.end - c.pos) < lsda_width || c.pos - location > 0xff)
        return false;
      skip_relocs(c.pos);
      // The shared CIE is switched to relative LSDA pointers only once one of its FDEs really has
      // a relocation there.
      if (rec->can_make_lsda_relative && reloc_at(c.pos))
        cie_ent->u.cie.make_lsda_relative = 1;
      ent->lsda_offset = static_cast<unsigned char>(c.pos - location);
      // Without z there is no length for the augmentation data, so the rest of the entry is taken
      // as such and no instructions are walked.
      if (!z)
        aug_length = static_cast<obx_vma>(c.end - c.pos);
    }
  }
  if (!c.skip(aug_length))
    return false;
  return true;
}

// Checks that each instruction can be walked, trims trailing no-operations and notes where
// location operands lie. The cursor is a copy, so the caller's stays in place. For a CIE, rec is
// its record; for an FDE it is null.
bool frame_parser::walk_instructions(eh_cie_fde *ent, cie *rec, cursor c, const obx_byte *entry_start) {
  const unsigned int width = get_DW_EH_PE_width(ent->fde_encoding, static_cast<int>(ptr_size));
  const obx_byte *last_non_nop = c.pos;
  std::vector<unsigned int> set_locs;
  while (c.pos < c.end) {
    const unsigned char op = *c.pos;
    if (op == DW_CFA_set_loc) {
      if (ent->cie)
        return false;
      // The offset is counted from byte 8 of the entry, behind the length and id words, as the
      // writer and the offset mapping expect.
      set_locs.push_back(static_cast<unsigned int>(c.pos + 1 - (entry_start + 8)));
    }
    if (!skip_cfa_op(c, width))
      return false;
    if (op != DW_CFA_nop)
      last_non_nop = c.pos;
  }
  const auto padding = static_cast<unsigned int>(c.end - last_non_nop);
  // The trimmed size is what gets copied; size_of_output_cie_fde adds back only what alignment
  // needs. A CIE's record shrinks by the same amount, so CIEs that differ merely in padding can
  // compare equal.
  ent->size -= padding;
  if (rec != nullptr) {
    rec->length -= padding;
    if (rec->initial_insn_length <= stored_instructions)
      rec->initial_insn_length = static_cast<unsigned char>(rec->initial_insn_length - padding);
  }
  // The list is needed only when the operands must change on output. Its first element is the
  // count and the offsets follow.
  if (!set_locs.empty() && ((ent->fde_encoding & 0x70) == DW_EH_PE_pcrel || ent->make_relative)) {
    ent->set_loc = static_cast<unsigned int *>(obx_alloc(abx, (set_locs.size() + 1) * sizeof(unsigned int)));
    if (ent->set_loc == nullptr)
      return false;
    ent->set_loc[0] = static_cast<unsigned int>(set_locs.size());
    std::copy(set_locs.begin(), set_locs.end(), ent->set_loc + 1);
  }
  return true;
}

struct parse_counts {
  unsigned int entries = 0;
  unsigned int cies = 0;
};

// The first walk: length fields only.
bool count_entries(obx *abx, const obx_byte *contents, obx_size_type size, parse_counts *counts) {
  obx_size_type at = 0;
  while (at < size) {
    if (size - at < 4)
      return false;
    const obx_vma length = obx_get_32(abx, contents + at);
    ++counts->entries;
    if (length == 0)
      return true;
    // The length 0xffffffff announces the 64-bit form, which is refused. Other entries need room
    // for an id word and must end inside the section.
    if (length == 0xffffffff || size - at - 4 < 4 || length > size - at - 4)
      return false;
    // An id of 0 marks a CIE. The counts size the two tables, and the second walk must arrive at
    // the same numbers.
    if (obx_get_32(abx, contents + at + 4) == 0)
      ++counts->cies;
    at += 4 + length;
  }
  return true;
}

}  // namespace

void _obx_elf_begin_eh_frame_parsing(obx_link_info *info) {
  // A relocatable link keeps its CIEs separate.
  hdr_info_of(info)->merge_cies = !info->relocatable;
}

void _obx_elf_end_eh_frame_parsing(obx_link_info *info) { hdr_info_of(info)->parsed_eh_frames = TRUE; }

void _obx_elf_parse_eh_frame(obx *abx, obx_link_info *info, asection *sec, elf_reloc_cookie *cookie) {
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  // Collection parses before the layout, when no output section is chosen.
  if (hdr_info->parsed_eh_frames || sec->size == 0 || sec->sec_info_type != OBX_SEC_INFO_NONE ||
      (sec->output_section != nullptr && obx_is_abs_section(sec->output_section)))
    return;
  obx_byte *contents = nullptr;
  eh_cie_fde *entries = nullptr;
  cie *cies = nullptr;
  parse_counts counts;
  unsigned int parsed = 0;
  unsigned int cie_count = 0;
  std::vector<std::pair<eh_cie_fde *, asection *>> fde_sections;
  bool ok = obx_malloc_and_get_section(abx, sec, &contents);
  // A section that opens with a zero word and has no relocations gets no entry table, so it is
  // written unchanged.
  if (ok && sec->size >= 4 && obx_get_32(abx, contents) == 0 && sec->reloc_count == 0) {
    std::free(contents);
    return;
  }
  frame_parser parser{abx, info, sec, cookie, contents, address_size(abx, sec),
                      get_elf_backend_data(abx)->s->int_rels_per_ext_rel};
  ok = ok && parser.ptr_size != 0 && count_entries(abx, contents, sec->size, &counts) && counts.entries != 0;
  if (ok) {
    // The tables live with the input, which outlasts every use of them.
    entries = static_cast<eh_cie_fde *>(obx_zalloc2(abx, counts.entries, sizeof(eh_cie_fde)));
    cies = counts.cies == 0 ? nullptr : static_cast<cie *>(obx_zalloc2(abx, counts.cies, sizeof(cie)));
    ok = entries != nullptr && (counts.cies == 0 || cies != nullptr);
  }
  obx_size_type at = 0;
  while (ok && at < sec->size) {
    eh_cie_fde *ent = &entries[parsed];
    const obx_vma length = obx_get_32(abx, contents + at);
    ent->offset = static_cast<unsigned int>(at);
    ent->size = static_cast<unsigned int>(length + 4);
    // For an FDE this is the relocation of its start address; parse_fde fails if the next one lies
    // elsewhere.
    ent->reloc_index = parser.rel_index();
    if (length == 0) {
      // The terminator: the section's last word, no relocation before its end.
      ok = at + 4 == sec->size && !parser.reloc_before(contents + sec->size);
      ++parsed;
      break;
    }
    if (length < 4 || parsed >= counts.entries) {
      ok = false;
      break;
    }
    const obx_byte *start = contents + at;
    // Reading starts behind the length and id words and stops where the entry's own length says,
    // so one entry cannot run into the next.
    cursor c{start + 8, start + 4 + length};
    const obx_vma id = obx_get_32(abx, start + 4);
    cie *rec = nullptr;
    if (id == 0) {
      if (cie_count >= counts.cies) {
        ok = false;
        break;
      }
      rec = &cies[cie_count++];
      // The record stays with the entry for its FDEs; merging uses it later.
      ok = parser.parse_cie(ent, rec, c);
      ent->u.cie.u.full_cie = rec;
    } else {
      asection *code_section = nullptr;
      ok = parser.parse_fde(ent, entries, parsed, c, id, &code_section);
      if (ok) {
        fde_sections.emplace_back(ent, code_section);
        parser.skip_relocs(c.end);
      }
    }
    ok = ok && parser.walk_instructions(ent, rec, c, start);
    if (!ok)
      break;
    // Entries begin as removed and must be claimed: FDEs by the discard step, CIEs by an FDE that
    // is kept.
    ent->removed = 1;
    ++parsed;
    at += 4 + length;
  }
  if (ok && (parsed != counts.entries || cie_count != counts.cies)) {
    obx_assert(__FILE__, __LINE__);
    ok = false;
  }
  std::free(contents);
  if (!ok) {
    // Without a section record the bytes go out unedited, and the lookup table is given up for the
    // whole link, since it would miss these FDEs.
    info->callbacks->einfo("%P: error in %B(%A); no .eh_frame_hdr table will be created.\n", abx, sec);
    hdr_info->table = FALSE;
    return;
  }
  // FDEs reach their code sections only once the whole section has parsed.
  for (auto &[ent, code_section] : fde_sections) {
    obx_elf_section_data *data = elf_section_data(code_section);
    ent->u.fde.next_for_section = static_cast<eh_cie_fde *>(data->fde_list);
    data->fde_list = ent;
  }
  auto *sec_info = static_cast<eh_frame_sec_info *>(obx_zalloc(abx, sizeof(eh_frame_sec_info)));
  if (sec_info == nullptr) {
    info->callbacks->einfo("%P: error in %B(%A); no .eh_frame_hdr table will be created.\n", abx, sec);
    hdr_info->table = FALSE;
    for (auto &[ent, code_section] : fde_sections)
      elf_section_data(code_section)->fde_list = ent->u.fde.next_for_section;
    return;
  }
  sec_info->count = counts.entries;
  sec_info->entry = entries;
  sec_info->cies = cies;
  elf_section_data(sec)->sec_info = sec_info;
  // This type is what the discard, mapping and write steps look at, so it is set only when the
  // record is in place.
  sec->sec_info_type = OBX_SEC_INFO_EH_FRAME;
}

// ---------------------------------------------------------------- discarding and merging

namespace {

// The personality is hashed as raw bytes, so resolve_personality must have cleared and filled it
// first. The instruction length must not exceed the stored array, which find_merged_cie makes sure
// of.
kest::hashval_t cie_hash_value(const cie *c) {
  kest::hashval_t h = 0;
  h = kest::iterative_hash(&c->length, sizeof c->length, h);
  h = kest::iterative_hash(&c->version, sizeof c->version, h);
  h = kest::iterative_hash(c->augmentation, std::strlen(c->augmentation) + 1, h);
  h = kest::iterative_hash(&c->code_align, sizeof c->code_align, h);
  h = kest::iterative_hash(&c->data_align, sizeof c->data_align, h);
  h = kest::iterative_hash(&c->ra_column, sizeof c->ra_column, h);
  h = kest::iterative_hash(&c->augmentation_size, sizeof c->augmentation_size, h);
  h = kest::iterative_hash(&c->personality, sizeof c->personality, h);
  h = kest::iterative_hash(&c->output_sec, sizeof c->output_sec, h);
  h = kest::iterative_hash(&c->per_encoding, sizeof c->per_encoding, h);
  h = kest::iterative_hash(&c->lsda_encoding, sizeof c->lsda_encoding, h);
  h = kest::iterative_hash(&c->fde_encoding, sizeof c->fde_encoding, h);
  h = kest::iterative_hash(&c->initial_insn_length, sizeof c->initial_insn_length, h);
  h = kest::iterative_hash(c->initial_instructions, c->initial_insn_length, h);
  return h;
}

kest::hashval_t cie_hash(const void *e) { return static_cast<const cie *>(e)->hash; }

// Compares what was hashed and also whether the personality is local, since a number and a symbol
// pointer share the same bytes. CIEs of the "eh" form never match, because their extra word is not
// in the record.
int cie_eq(const void *e1, const void *e2) {
  const auto *a = static_cast<const cie *>(e1);
  const auto *b = static_cast<const cie *>(e2);
  return a->hash == b->hash && a->length == b->length && a->version == b->version &&
         a->local_personality == b->local_personality && std::strcmp(a->augmentation, b->augmentation) == 0 &&
         std::strcmp(a->augmentation, "eh") != 0 && a->code_align == b->code_align &&
         a->data_align == b->data_align && a->ra_column == b->ra_column &&
         a->augmentation_size == b->augmentation_size &&
         std::memcmp(&a->personality, &b->personality, sizeof a->personality) == 0 &&
         a->output_sec == b->output_sec && a->per_encoding == b->per_encoding &&
         a->lsda_encoding == b->lsda_encoding && a->fde_encoding == b->fde_encoding &&
         a->initial_insn_length == b->initial_insn_length &&
         std::memcmp(a->initial_instructions, b->initial_instructions, a->initial_insn_length) == 0;
}

// Fills the personality for merging; false when it cannot be named.
bool resolve_personality(cie *c, elf_reloc_cookie *cookie) {
  const Elf_Internal_Rela *rel = cookie->rels + c->personality.reloc_index;
  const obx_size_type r_symndx = rel->r_info >> cookie->r_sym_shift;
  // The relocation index shares storage with the resolved value, so it is read first. Clearing the
  // whole field makes the byte-wise hash and comparison well defined.
  std::memset(&c->personality, 0, sizeof c->personality);
  if (r_symndx < cookie->locsymcount && cookie->locsyms != nullptr &&
      ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) == STB_LOCAL) {
    const Elf_Internal_Sym *sym = &cookie->locsyms[r_symndx];
    asection *sym_sec = obx_section_from_elf_index(cookie->aobx, sym->st_shndx);
    if (sym_sec == nullptr)
      return false;
    // When the symbol's section was dropped in favour of another copy, the kept copy gives the
    // address.
    if (sym_sec->kept_section != nullptr)
      sym_sec = sym_sec->kept_section;
    if (sym_sec->output_section == nullptr)
      return false;
    c->local_personality = 1;
    // The final address stands for a local symbol, so CIEs from different files that reach the
    // same routine can be shared.
    c->personality.val = sym->st_value + sym_sec->output_offset + sym_sec->output_section->vma;
    return true;
  }
  if (cookie->sym_hashes == nullptr || r_symndx < cookie->extsymoff)
    return false;
  const obx_size_type entry = get_elf_backend_data(cookie->aobx)->s->sizeof_sym;
  // Keeps the symbol index within the symbol table before it is used on the hash array.
  if (entry == 0 || r_symndx >= elf_tdata(cookie->aobx)->symtab_hdr.sh_size / entry)
    return false;
  elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
  // Indirect and warning entries are followed to the real symbol, so that aliases compare equal by
  // pointer.
  while (h != nullptr && (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h == nullptr)
    return false;
  c->personality.h = h;
  return true;
}

// Returns the CIE that a kept FDE should use. The first call for a CIE either keeps it or replaces
// it with an equal one kept earlier; later calls repeat that answer. When merging is impossible,
// for lack of memory too, the CIE is simply kept.
eh_cie_fde *find_merged_cie(asection *sec, eh_frame_hdr_info *hdr_info,
                            elf_reloc_cookie *cookie, eh_cie_fde *cie_inf) {
  if (!cie_inf->removed)
    return cie_inf;
  if (cie_inf->u.cie.merged)
    return cie_inf->u.cie.u.merged_with;
  // The record pointer must be taken first, because storing the section below overwrites it in the
  // same union. The writer needs that section to work out CIE pointers.
  cie *c = cie_inf->u.cie.u.full_cie;
  cie_inf->removed = 0;
  cie_inf->u.cie.u.sec = sec;
  if (!hdr_info->merge_cies || c == nullptr || c->initial_insn_length > stored_instructions)
    return cie_inf;
  if (c->per_encoding != DW_EH_PE_omit && !resolve_personality(c, cookie))
    return cie_inf;
  c->output_sec = sec->output_section;
  c->hash = cie_hash_value(c);
  if (hdr_info->cies == nullptr) {
    hdr_info->cies = kest::htab_try_create(1, cie_hash, cie_eq, std::free);
    if (hdr_info->cies == nullptr)
      return cie_inf;
  }
  void **slot = kest::htab_find_slot_with_hash(hdr_info->cies, c, c->hash, kest::INSERT);
  if (slot == nullptr)
    return cie_inf;
  if (*slot == nullptr) {
    // The table owns a copy of the record, released with free when the table is deleted. The
    // copy's cie_inf still leads to the kept entry.
    auto *copy = static_cast<cie *>(std::malloc(sizeof(cie)));
    if (copy == nullptr)
      return cie_inf;
    *copy = *c;
    *slot = copy;
    return cie_inf;
  }
  eh_cie_fde *found = static_cast<cie *>(*slot)->cie_inf;
  cie_inf->removed = 1;
  cie_inf->u.cie.merged = 1;
  cie_inf->u.cie.u.merged_with = found;
  // FDEs from either CIE may need relative LSDA pointers, so the kept CIE takes over the request.
  found->u.cie.make_lsda_relative |= cie_inf->u.cie.make_lsda_relative;
  return found;
}

}  // namespace

// Keeps the FDEs whose code survives together with their CIEs, then lays the kept entries out
// anew. It answers true when the section's size differs from the input's.
obx_boolean _obx_elf_discard_section_eh_frame(obx *abx, obx_link_info *info, asection *sec,
                                              elf_reloc_symbol_deleted_fn reloc_symbol_deleted_p,
                                              elf_reloc_cookie *cookie) {
  if (sec->sec_info_type != OBX_SEC_INFO_EH_FRAME)
    return FALSE;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  bool reported = false;
  for (unsigned int i = 0; i < sec_info->count; ++i) {
    eh_cie_fde *ent = &sec_info->entry[i];
    // FDEs revived by an earlier call are passed over, so they are not counted twice.
    if (ent->cie || is_terminator(ent) || !ent->removed)
      continue;
    // The deletion test works from the cookie, which is therefore set to this FDE's own
    // start-address relocation.
    cookie->rel = cookie->rels + static_cast<obx_size_type>(ent->reloc_index);
    if (cookie->rels == nullptr || cookie->rel >= cookie->relend ||
        cookie->rel->r_offset != static_cast<obx_vma>(ent->offset) + 8) {
      obx_assert(__FILE__, __LINE__);
      continue;
    }
    if (reloc_symbol_deleted_p(ent->offset + 8, cookie))
      continue;
    const unsigned char enc = ent->fde_encoding;
    // The header's table needs plain addresses known at link time. Text-relative or indirect
    // pointers do not give them, nor do pointers in a shared object that stay absolute or aligned.
    const bool header_cannot_hold = (enc & 0x70) == DW_EH_PE_textrel || (enc & DW_EH_PE_indirect) != 0;
    const bool keeps_relocations = info->shared && (((enc & 0x70) == DW_EH_PE_absptr && !ent->make_relative) ||
                                                    (enc & 0x70) == DW_EH_PE_aligned);
    if ((header_cannot_hold || keeps_relocations) && !reported) {
      info->callbacks->einfo("%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n", abx,
                             sec);
      reported = true;
    }
    if (header_cannot_hold || keeps_relocations)
      hdr_info->table = FALSE;
    ent->removed = 0;
    // This count later sizes the header's table, which is written only if the writer records
    // exactly as many FDEs.
    ++hdr_info->fde_count;
    ent->u.fde.cie_inf = find_merged_cie(sec, hdr_info, cookie, ent->u.fde.cie_inf);
  }
  // CIEs no kept FDE reached let go of their parse records.
  for (unsigned int i = 0; i < sec_info->count; ++i) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->cie && ent->removed && !ent->u.cie.merged)
      ent->u.cie.u.full_cie = nullptr;
  }
  sec_info->cies = nullptr;
  const unsigned int ptr_size = address_size(abx, sec);
  unsigned int offset = 0;
  for (unsigned int i = 0; i < sec_info->count; ++i) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed) {
      ent->new_offset = offset;
      offset += size_of_output_cie_fde(ent, ptr_size);
    }
  }
  // The input size is saved the first time only, so a repeated call does not replace it with an
  // already reduced one. Offset mapping depends on it.
  if (sec->rawsize == 0)
    sec->rawsize = sec->size;
  sec->size = offset;
  return offset != sec->rawsize;
}

// ---------------------------------------------------------------- offset mapping

obx_vma _obx_elf_eh_frame_section_offset(obx *, obx_link_info *, asection *sec, obx_vma offset) {
  if (sec->sec_info_type != OBX_SEC_INFO_EH_FRAME)
    return offset;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
  // Offsets at or behind the input's end keep their distance from the new end.
  if (offset >= sec->rawsize)
    return offset - sec->rawsize + sec->size;
  unsigned int lo = 0;
  unsigned int hi = sec_info->count;
  eh_cie_fde *ent = nullptr;
  // A binary search, which works because entries were recorded in increasing offset order.
  while (lo < hi) {
    const unsigned int mid = (lo + hi) / 2;
    eh_cie_fde *e = &sec_info->entry[mid];
    if (offset < e->offset)
      hi = mid;
    else if (offset >= static_cast<obx_vma>(e->offset) + e->size)
      lo = mid + 1;
    else {
      ent = e;
      break;
    }
  }
  if (ent == nullptr) {
    // Past an entry's shrunk end (its padding) or before the first.
    obx_assert(__FILE__, __LINE__);
    return static_cast<obx_vma>(-1);
  }
  if (ent->removed)
    return static_cast<obx_vma>(-1);
  const obx_vma relative = offset - ent->offset;
  if (!ent->cie && !is_terminator(ent)) {
    if (ent->make_relative && relative == 8)
      return static_cast<obx_vma>(-2);
    if (ent->u.fde.cie_inf->u.cie.make_lsda_relative && ent->lsda_encoding != DW_EH_PE_omit &&
        relative == 8u + ent->lsda_offset)
      return static_cast<obx_vma>(-2);
    if (ent->set_loc != nullptr && ent->make_relative)
      for (unsigned int i = 1; i <= ent->set_loc[0]; ++i)
        if (relative == 8u + ent->set_loc[i])
          return static_cast<obx_vma>(-2);
  }
  // The added augmentation bytes push later fields back. For a CIE moved to 0x10 that gains an R
  // letter and its byte, relative offset 0x12 maps to 0x10 + 0x12 + 2 = 0x24.
  return relative + ent->new_offset + extra_augmentation_string_bytes(ent) + extra_augmentation_data_bytes(ent);
}

// ---------------------------------------------------------------- writing

namespace {

// The edits of one CIE: new letters and data, relative pointers.
void edit_cie(obx *abx, eh_cie_fde *ent, unsigned int ptr_size, obx_byte *start, obx_byte *out, obx_byte *end) {
  // The bits record work still to be done: 1 for the FDE encoding, 2 for the LSDA encoding, 4 for
  // the personality value. Each is cleared when handled.
  unsigned int action = (ent->make_relative ? 1u : 0u) | (ent->u.cie.make_lsda_relative ? 2u : 0u) |
                        (ent->u.cie.per_encoding_relative ? 4u : 0u);
  const unsigned int extra_string = extra_augmentation_string_bytes(ent);
  const unsigned int extra_data = extra_augmentation_data_bytes(ent);
  // The string starts behind the 4-byte length, the 4-byte id and the version byte.
  obx_byte *buf = start + 9;
  auto *aug = reinterpret_cast<char *>(buf);
  buf += std::strlen(aug) + 1;
  cursor c{buf, end};
  // Passes the code alignment, the data alignment and the return address column to reach the
  // augmentation data.
  c.leb128_any();
  c.leb128_any();
  if (start[8] == 1)
    c.skip(1);
  else
    c.leb128_any();
  buf = const_cast<obx_byte *>(c.pos);
  if (*aug == 'z') {
    *buf++ += static_cast<obx_byte>(extra_data);
    ++aug;
  }
  // The data at the back move first; moving the string part first would overwrite them. An empty
  // string that gains both letters ends up as zR, with length 1 and the pc-relative encoding byte
  // as its data.
  std::memmove(buf + extra_string + extra_data, buf, static_cast<std::size_t>(end - buf));
  std::memmove(aug + extra_string, aug, static_cast<std::size_t>(reinterpret_cast<char *>(buf) - aug));
  buf += extra_string;
  if (ent->add_augmentation_size) {
    *aug++ = 'z';
    *buf++ = static_cast<obx_byte>(extra_data - 1);
  }
  if (ent->u.cie.add_fde_encoding) {
    *aug++ = 'R';
    *buf++ = DW_EH_PE_pcrel;
    // The inserted R already says pc-relative, so there is no old encoding left to change.
    action &= ~1u;
  }
  while (action != 0 && *aug != '\0') {
    switch (*aug++) {
      case 'L':
        if ((action & 2) != 0) {
          *buf |= DW_EH_PE_pcrel;
          action &= ~2u;
        }
        ++buf;
        break;
      case 'P': {
        const unsigned char per_encoding = *buf++;
        const unsigned int width = get_DW_EH_PE_width(per_encoding, static_cast<int>(ptr_size));
        if ((per_encoding & 0x70) == DW_EH_PE_aligned) {
          const auto at = static_cast<obx_vma>(buf - out);
          buf = out + ((at + width - 1) & ~static_cast<obx_vma>(width - 1));
        }
        if ((action & 4) != 0) {
          obx_vma value = read_value(abx, buf, width, (per_encoding & DW_EH_PE_signed) != 0);
          // The value must make up for the pointer's own movement. A CIE going from 0x40 to 0x20
          // with two bytes inserted moves the field down by 0x1e, so 0x1e is added.
          value += static_cast<obx_vma>(ent->offset) - ent->new_offset - extra_string - extra_data;
          write_value(abx, buf, value, width);
          action &= ~4u;
        }
        buf += width;
        break;
      }
      case 'R':
        if ((action & 1) != 0) {
          *buf |= DW_EH_PE_pcrel;
          action &= ~1u;
        }
        ++buf;
        break;
      case 'S': break;
      default: obx_assert(__FILE__, __LINE__); return;
    }
  }
  if (action != 0)
    obx_assert(__FILE__, __LINE__);
}

}  // namespace

// Builds the section's new contents in a fresh buffer that the caller must free, leaving the input
// bytes untouched. The input must already be relocated, as the pointers read here are taken as
// final values at their old positions.
obx_byte *_obx_elf_edit_eh_frame_contents(obx *output, obx_link_info *info, asection *sec, obx_byte *contents) {
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  const unsigned int ptr_size = address_size(sec->owner, sec);
  if (sec->size % ptr_size != 0) {
    _obx_error_handler("%B: %A: exception-frame section size is not a multiple of %u", sec->owner, sec, ptr_size);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  // The array is shared by the sections of the link and made when the first one is written. If the
  // allocation fails the sections are still written, and the header goes out without its table.
  if (hdr_info->table && hdr_info->array == nullptr && hdr_info->fde_count != 0) {
    hdr_info->array =
        static_cast<eh_frame_array_ent *>(obx_zmalloc2(hdr_info->fde_count, sizeof(eh_frame_array_ent)));
    hdr_info->array_count = 0;
  }
  // The buffer must start zeroed: the terminator is never written explicitly, and padding behind
  // entries relies on it too.
  const obx_size_type room = std::max<obx_size_type>(sec->size, sec->rawsize);
  auto *out = static_cast<obx_byte *>(obx_zmalloc(room == 0 ? 1 : room));
  if (out == nullptr)
    return nullptr;
  const obx_vma section_address = sec->output_section->vma + sec->output_offset;
  asection *got = obx_get_section_by_name(output, ".got");
  for (unsigned int i = 0; i < sec_info->count; ++i) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->removed)
      continue;
    obx_byte *start = out + ent->new_offset;
    const unsigned int out_size = size_of_output_cie_fde(ent, ptr_size);
    if (is_terminator(ent)) {
      if (i + 1 != sec_info->count)
        obx_assert(__FILE__, __LINE__);
      continue;
    }
    std::memcpy(start, contents + ent->offset, ent->size);
    obx_put_32(output, out_size - 4, start);
    // The end of the copied bytes, not of the output entry. The insertions below move data into
    // the room behind it.
    obx_byte *end = start + ent->size;
    if (ent->cie) {
      if (ent->make_relative || ent->u.cie.make_lsda_relative || ent->u.cie.per_encoding_relative)
        edit_cie(output, ent, ptr_size, start, out, end);
      continue;
    }
    eh_cie_fde *cie_ent = ent->u.fde.cie_inf;
    // The CIE may lie in another input section after merging, so both positions are taken within
    // the output section. An FDE at 0x20 in a section placed at 0x100, with its CIE at 0 in one
    // placed at 0x40, gets 0x124 - 0x40 = 0xe4.
    const obx_vma cie_pointer = (ent->new_offset + sec->output_offset + 4) -
                                (cie_ent->new_offset + cie_ent->u.cie.u.sec->output_offset);
    obx_put_32(output, cie_pointer, start + 4);
    const unsigned int width = get_DW_EH_PE_width(ent->fde_encoding, static_cast<int>(ptr_size));
    obx_byte *buf = start + 8;
    obx_vma value = read_value(output, buf, width, (ent->fde_encoding & DW_EH_PE_signed) != 0);
    obx_vma address = value;
    // A zero start address is left as it is, without any correction.
    if (value != 0) {
      switch (ent->fde_encoding & 0x70) {
        case DW_EH_PE_pcrel:
          // Two results are kept apart: value is what the moved field must hold, while address is
          // the absolute start for the header table, worked out from the old position.
          value += static_cast<obx_vma>(ent->offset) - ent->new_offset;
          address += section_address + ent->offset + 8;
          break;
        case DW_EH_PE_datarel:
          if (got != nullptr)
            address += got->vma;
          break;
        case DW_EH_PE_textrel:
          if (hdr_info->array != nullptr)
            obx_assert(__FILE__, __LINE__);
          break;
        default: break;
      }
      if ((ent->fde_encoding & DW_EH_PE_indirect) != 0 && hdr_info->array != nullptr)
        obx_assert(__FILE__, __LINE__);
      // An absolute address becomes a distance from the field's new place, 8 bytes into the entry.
      if (ent->make_relative)
        value -= section_address + ent->new_offset + 8;
      write_value(output, buf, value, width);
    }
    if (hdr_info->array != nullptr && hdr_info->array_count < hdr_info->fde_count) {
      hdr_info->array[hdr_info->array_count].initial_loc = address;
      hdr_info->array[hdr_info->array_count].fde = section_address + ent->new_offset;
      ++hdr_info->array_count;
    }
    if (ent->lsda_encoding != DW_EH_PE_omit &&
        ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel || cie_ent->u.cie.make_lsda_relative)) {
      // The stored offset counts from byte 8 of the entry, where the start address lies.
      obx_byte *lsda = start + 8 + ent->lsda_offset;
      const unsigned int lsda_width = get_DW_EH_PE_width(ent->lsda_encoding, static_cast<int>(ptr_size));
      obx_vma lsda_value = read_value(output, lsda, lsda_width, (ent->lsda_encoding & DW_EH_PE_signed) != 0);
      if (lsda_value != 0) {
        if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel)
          lsda_value += static_cast<obx_vma>(ent->offset) - ent->new_offset;
        else
          lsda_value -= section_address + ent->new_offset + 8 + ent->lsda_offset;
        write_value(output, lsda, lsda_value, lsda_width);
      }
    } else if (ent->add_augmentation_size) {
      // Here the CIE gained z, so the FDE needs a length byte of its own behind the two address
      // fields. The rest moves back by one and the new length is 0.
      obx_byte *after = start + 8 + 2 * width;
      std::memmove(after + 1, after, static_cast<std::size_t>(end - after));
      *after = 0;
    }
    if (ent->set_loc != nullptr) {
      const obx_vma base = ent->new_offset + 8 + extra_augmentation_string_bytes(ent) +
                           extra_augmentation_data_bytes(ent);
      for (unsigned int n = 1; n <= ent->set_loc[0]; ++n) {
        // The operand sits later by the inserted length byte, if there is one. Its value is then
        // corrected like the start address, for a moved field or for the change from absolute to
        // relative.
        obx_byte *operand = start + 8 + extra_augmentation_data_bytes(ent) + ent->set_loc[n];
        obx_vma loc = read_value(output, operand, width, (ent->fde_encoding & DW_EH_PE_signed) != 0);
        if (loc == 0)
          continue;
        if ((ent->fde_encoding & 0x70) == DW_EH_PE_pcrel)
          loc += static_cast<obx_vma>(ent->offset) + 8 - base;
        if (ent->make_relative)
          loc -= section_address + base + ent->set_loc[n];
        write_value(output, operand, loc, width);
      }
    }
  }
  return out;
}

obx_boolean _obx_elf_write_section_eh_frame(obx *output, obx_link_info *info, asection *sec, obx_byte *contents) {
  // Sections without an entry table go out exactly as given.
  if (sec->sec_info_type != OBX_SEC_INFO_EH_FRAME)
    return obx_set_section_contents(output, sec->output_section, contents,
                                    static_cast<file_ptr>(sec->output_offset), sec->size);
  obx_byte *edited = _obx_elf_edit_eh_frame_contents(output, info, sec, contents);
  if (edited == nullptr)
    return FALSE;
  const obx_boolean ok = obx_set_section_contents(output, sec->output_section, edited,
                                                  static_cast<file_ptr>(sec->output_offset), sec->size);
  std::free(edited);
  return ok;
}

// ---------------------------------------------------------------- back-end defaults

unsigned int _obx_elf_eh_frame_address_size(obx *abx, asection *) {
  // Addresses take 8 bytes in the 64-bit class and 4 otherwise.
  return elf_elfheader(abx)->e_ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
}

obx_boolean _obx_elf_can_make_relative(obx *, obx_link_info *, asection *) { return TRUE; }

obx_byte _obx_elf_encode_eh_address(obx *, obx_link_info *, asection *osec, obx_vma offset, asection *loc_sec,
                                    obx_vma loc_offset, obx_vma *encoded) {
  *encoded = osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  // A signed 4-byte distance from the field itself, byte 0x1b, which does not depend on where the
  // output is loaded.
  return DW_EH_PE_pcrel | DW_EH_PE_signed | 0x03;
}

// ---------------------------------------------------------------- the header

obx_boolean _obx_elf_maybe_strip_eh_frame_hdr(obx_link_info *info) {
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  if (hdr_info->hdr_sec == nullptr)
    return TRUE;
  if (hdr_info->hdr_sec->output_section == nullptr || obx_is_abs_section(hdr_info->hdr_sec->output_section)) {
    hdr_info->hdr_sec = nullptr;
    return TRUE;
  }
  if (info->eh_frame_hdr) {
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
      asection *sec = obx_get_section_by_name(input, ".eh_frame");
      // The header is worth keeping if at least one input contributes more than 8 bytes of frame
      // data to the output.
      if (sec != nullptr && sec->size > 8 && sec->output_section != nullptr &&
          !obx_is_abs_section(sec->output_section)) {
        // The table is turned on here, and parsing and discarding only ever turn it off, so this
        // has to come before them.
        hdr_info->table = TRUE;
        return TRUE;
      }
    }
  }
  hdr_info->hdr_sec->flags |= OBX_SECT_EXCLUDE;
  hdr_info->hdr_sec = nullptr;
  return TRUE;
}

obx_boolean _obx_elf_discard_section_eh_frame_hdr(obx *output, obx_link_info *info) {
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  // Merging is over once the header is sized. Deleting the table frees its copied records.
  if (hdr_info->cies != nullptr) {
    kest::htab_delete(hdr_info->cies);
    hdr_info->cies = nullptr;
  }
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr)
    return FALSE;
  // The fixed part is a version byte, three encoding bytes and the 4-byte frame pointer. A table
  // adds a 4-byte count and 8 bytes per FDE, so three FDEs give 8 + 4 + 24 = 36.
  sec->size = 8;
  if (hdr_info->table)
    sec->size += 4 + static_cast<obx_size_type>(hdr_info->fde_count) * 8;
  elf_tdata(output)->eh_frame_hdr = sec;
  return TRUE;
}

namespace {

int vma_compare(const void *a, const void *b) {
  const auto *p = static_cast<const eh_frame_array_ent *>(a);
  const auto *q = static_cast<const eh_frame_array_ent *>(b);
  // The addresses are compared instead of subtracted, since their difference may not fit in an
  // int.
  if (p->initial_loc != q->initial_loc)
    return p->initial_loc > q->initial_loc ? 1 : -1;
  return 0;
}

}  // namespace

obx_byte *_obx_elf_eh_frame_hdr_contents(obx *output, obx_link_info *info) {
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  asection *sec = hdr_info->hdr_sec;
  asection *eh_frame = obx_get_section_by_name(output, ".eh_frame");
  if (eh_frame == nullptr)
    return nullptr;
  const obx_size_type table_size = 12 + static_cast<obx_size_type>(hdr_info->fde_count) * 8;
  // The table is written only when it is complete and the section was sized for it. A partial one
  // would make lookups miss code, so the encodings then say omitted.
  const bool with_table =
      hdr_info->array != nullptr && hdr_info->array_count == hdr_info->fde_count && sec->size >= table_size;
  auto *contents = static_cast<obx_byte *>(obx_zmalloc(sec->size < 8 ? 8 : sec->size));
  if (contents == nullptr)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(output);
  obx_vma encoded = 0;
  contents[0] = 1;
  // The frame pointer is encoded relative to its own field at offset 4 of this section.
  contents[1] = bed->elf_backend_encode_eh_address != nullptr
                    ? bed->elf_backend_encode_eh_address(output, info, eh_frame, 0, sec, 4, &encoded)
                    : _obx_elf_encode_eh_address(output, info, eh_frame, 0, sec, 4, &encoded);
  contents[2] = with_table ? 0x03 : DW_EH_PE_omit;
  // The entries are signed 4-byte values relative to the header, and the count is an unsigned
  // 4-byte number.
  contents[3] = with_table ? 0x3b : DW_EH_PE_omit;
  obx_put_32(output, encoded, contents + 4);
  if (with_table) {
    obx_put_32(output, hdr_info->fde_count, contents + 8);
    // Readers search the table by halving, which needs ascending start addresses.
    std::qsort(hdr_info->array, hdr_info->fde_count, sizeof(eh_frame_array_ent), vma_compare);
    const obx_vma base = sec->output_section->vma;
    for (unsigned int i = 0; i < hdr_info->fde_count; ++i) {
      // With a base of 0x2000, a function at 0x1000 is stored as 0xfffff000, which reads back as
      // -0x1000.
      obx_put_32(output, hdr_info->array[i].initial_loc - base, contents + 12 + i * 8);
      obx_put_32(output, hdr_info->array[i].fde - base, contents + 16 + i * 8);
    }
  }
  return contents;
}

obx_boolean _obx_elf_write_section_eh_frame_hdr(obx *output, obx_link_info *info) {
  asection *sec = hdr_info_of(info)->hdr_sec;
  if (sec == nullptr)
    return TRUE;
  obx_byte *contents = _obx_elf_eh_frame_hdr_contents(output, info);
  if (contents == nullptr)
    return FALSE;
  const obx_boolean ok = obx_set_section_contents(output, sec->output_section, contents,
                                                  static_cast<file_ptr>(sec->output_offset), sec->size);
  std::free(contents);
  eh_frame_hdr_info *hdr_info = hdr_info_of(info);
  // The array has served its purpose once the header is made, and clearing the pointer keeps it
  // from being used again.
  std::free(hdr_info->array);
  hdr_info->array = nullptr;
  return ok;
}

}  // namespace obxlib
