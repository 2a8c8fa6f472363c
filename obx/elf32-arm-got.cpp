// The ARM relocation kinds that go through the global offset table: GOT
// offsets and bases, GOT entries of symbols and local symbols (filled by
// the link or left to a dynamic relocation), and the thread-local entries:
// general dynamic, initial exec and the one local-dynamic module entry.
#include "elf32-arm-got.h"

#include "elf32-arm-dynamic.h"
#include "elf32-arm-imm.h"

#include <cstdint>

namespace obxlib {

namespace {

using u32 = std::uint32_t;

// Resolves relocations that reach data through the global offset table. A dispatcher checks that
// the table has a place in the output, then either computes a base-relative value directly or goes
// through an entry. An entry is filled on first use, and bit 0 of its saved offset records that,
// so the bit must be masked off before the offset is used. Failed table writes set the caller's
// failed flag but still return obx_reloc_ok, as the error has already been reported.
constexpr obx_vma NO_OFFSET = static_cast<obx_vma>(-1);

bool undefined_weak_hidden(const elf_link_hash_entry *h) {
  return ELF_ST_VISIBILITY(h->other) != STV_DEFAULT && h->root.type == obx_link_hash_undefweak;
}

// The relocation is left to the dynamic loader: the symbol is dynamic and,
// in a shared link, does not bind locally.
bool resolved_at_run_time(const elf32_arm_reloc_input &r) {
  // In an executable link with dynamic sections, a symbol with dynindx 5 is left to the loader,
  // but not if it is forced local.
  const elf_link_hash_entry *h = r.h;
  const bool dynamic = elf_hash_table(r.info)->dynamic_sections_created != 0;
  const bool calculated =
      dynamic && (r.info->shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local);
  return calculated &&
         !(r.info->shared && _obx_elf_symbol_refs_local_p(const_cast<elf_link_hash_entry *>(h), r.info, FALSE));
}

// The addend: the whole 32-bit field with REL, r_addend with RELA.
u32 addend_of(const elf32_arm_reloc_input &r) {
  // With REL the addend lives in the field being relocated, so it must be read before put_word
  // overwrites it.
  return r.use_rel ? static_cast<u32>(obx_get_32(r.input, r.contents + r.offset))
                   : static_cast<u32>(r.rel->r_addend);
}

obx_reloc_status_type put_word(const elf32_arm_reloc_input &r, u32 value) {
  obx_put_32(r.input, value, r.contents + r.offset);
  return obx_reloc_ok;
}

// A GOT word: written only inside the GOT.
bool put_got(const elf32_arm_reloc_input &r, obx_vma offset, u32 value) {
  asection *sgot = r.globals->sgot;
  // The size < 4 test must come first, or size - 4 would wrap and let any offset through.
  if (sgot->contents == nullptr || sgot->size < 4 || offset > sgot->size - 4) {
    obx_assert("elf32-arm", 5617);
    *r.failed = true;
    return false;
  }
  obx_put_32(r.output, value, sgot->contents + offset);
  return true;
}

// Appends a dynamic relocation for a GOT word; no section or no room left
// fails the section.
bool add_got_reloc(const elf32_arm_reloc_input &r, obx_vma offset, unsigned long symbol, unsigned int type,
                   u32 addend, int line) {
  // With REL the addend is passed as 0, so a caller that needs one must store it in the GOT word
  // itself.
  elf32_arm_link_hash_table *htab = r.globals;
  const Elf_Internal_Rela rel =
      elf32_arm_dynamic_rel(elf32_arm_section_address(htab->sgot) + offset, symbol, type, htab->use_rel ? 0 : addend);
  if (!elf32_arm_append_dynamic_reloc(r.output, htab, htab->srelgot, rel, line)) {
    *r.failed = true;
    return false;
  }
  return true;
}

// Null when the input has no local offset table or the symbol index is not that of a local.
obx_vma *local_offsets(const elf32_arm_reloc_input &r) {
  elf_obj_tdata *t = elf_tdata(r.input);
  if (t->local_got.offsets == nullptr || r.r_symndx >= t->symtab_hdr.sh_info)
    return nullptr;
  return &t->local_got.offsets[r.r_symndx];
}

obx_reloc_status_type got_entry(const elf32_arm_reloc_input &r) {
  elf32_arm_link_hash_table *htab = r.globals;
  // Bit 0 is set for a Thumb function so that a branch through the entry lands in Thumb state.
  const u32 value = static_cast<u32>(r.value) | (r.thumb_function ? 1 : 0);
  obx_vma off = 0;
  if (r.h != nullptr) {
    off = r.h->got.offset;
    if (off == NO_OFFSET) {
      obx_assert("elf32-arm", 5545);
      return obx_reloc_notsupported;
    }
    // The loader will supply this entry's value, so no word is written here and the symbol no
    // longer counts as unresolved.
    if (resolved_at_run_time(r) && !undefined_weak_hidden(r.h)) {
      *r.unresolved = false;
    } else if ((off & 1) == 0) {
      if (!put_got(r, off, value))
        return obx_reloc_ok;
      r.h->got.offset |= 1;
    }
  } else {
    obx_vma *local = local_offsets(r);
    if (local == nullptr || *local == NO_OFFSET) {
      obx_assert("elf32-arm", 5588);
      return obx_reloc_notsupported;
    }
    off = *local;
    if ((off & 1) == 0) {
      // The value goes into the entry whenever no RELA relocation will:
      // with REL, and in any link that is not shared.
      if ((htab->use_rel || !r.info->shared) && !put_got(r, off, value))
        return obx_reloc_ok;
      if (r.info->shared && !add_got_reloc(r, off, 0, R_ARM_RELATIVE, addend_of(r) + value, 5617))
        return obx_reloc_ok;
      *local |= 1;
    }
  }
  // Offset of the entry from the start of the GOT's output section. A saved offset of 0x11 gives
  // 0x10 once the mark is removed, with zero output offset and addend.
  u32 result = static_cast<u32>(htab->sgot->output_offset + (off & ~obx_vma{1})) + addend_of(r);
  // Adds the table's address and subtracts the place: 0x10 with a GOT at 0x20000 and a place of
  // 0x8000 gives 0x18010.
  if (r.r_type == R_ARM_GOT_PREL)
    result += static_cast<u32>(htab->sgot->output_section->vma) - static_cast<u32>(r.place);
  return put_word(r, result);
}

obx_reloc_status_type tls_entry(const elf32_arm_reloc_input &r) {
  elf32_arm_link_hash_table *htab = r.globals;
  const u32 value = static_cast<u32>(r.value);
  // Zero means the symbol is settled within this module, so relocations carry no symbol.
  unsigned long indx = 0;
  obx_vma *offset = nullptr;
  unsigned char kind = GOT_UNKNOWN;
  if (r.h != nullptr) {
    if (resolved_at_run_time(r)) {
      *r.unresolved = false;
      indx = static_cast<unsigned long>(r.h->dynindx);
    }
    offset = &r.h->got.offset;
    kind = reinterpret_cast<const elf32_arm_link_hash_entry *>(r.h)->tls_type;
  } else {
    offset = local_offsets(r);
    if (offset == nullptr || elf_arm_tdata(r.input)->local_got_tls_type == nullptr) {
      obx_assert("elf32-arm", 5726);
      return obx_reloc_notsupported;
    }
    kind = static_cast<unsigned char>(elf_arm_tdata(r.input)->local_got_tls_type[r.r_symndx]);
  }
  if (kind == GOT_UNKNOWN || *offset == NO_OFFSET) {
    obx_assert("elf32-arm", 5732);
    return obx_reloc_notsupported;
  }
  obx_vma off = *offset & ~obx_vma{1};
  if ((*offset & 1) == 0) {
    // Entries need the loader when the symbol is dynamic or the output is shared; a hidden
    // undefined weak symbol is excluded.
    const bool relocs = (indx != 0 || r.info->shared) && (r.h == nullptr || !undefined_weak_hidden(r.h));
    const u32 dtpoff = value - static_cast<u32>(dtpoff_base(r.info));
    obx_vma at = off;
    // A general-dynamic entry is a pair, the module number and then the offset within that
    // module's block.
    if ((kind & GOT_TLS_GD) != 0) {
      if (relocs) {
        if (!put_got(r, at, 0) || !add_got_reloc(r, at, indx, R_ARM_TLS_DTPMOD32, 0, 5754))
          return obx_reloc_ok;
        // The offset is already known for a local symbol, so only the module number is left to the
        // loader.
        if (indx == 0) {
          if (!put_got(r, at + 4, dtpoff))
            return obx_reloc_ok;
        } else if (!put_got(r, at + 4, 0) || !add_got_reloc(r, at + 4, indx, R_ARM_TLS_DTPOFF32, 0, 5754)) {
          return obx_reloc_ok;
        }
      } else if (!put_got(r, at, 1) || !put_got(r, at + 4, dtpoff)) {
        return obx_reloc_ok;
      }
      // When both kinds are present the initial-exec word follows the pair.
      at += 8;
    }
    if ((kind & GOT_TLS_IE) != 0) {
      if (relocs) {
        const u32 addend = indx == 0 ? dtpoff : 0;
        // REL keeps the addend in the word; RELA leaves the word zero and carries it in the
        // relocation.
        if (!put_got(r, at, htab->use_rel ? addend : 0) ||
            !add_got_reloc(r, at, indx, R_ARM_TLS_TPOFF32, addend, 5754))
          return obx_reloc_ok;
      } else if (!put_got(r, at, static_cast<u32>(tpoff(r.info, r.value)))) {
        return obx_reloc_ok;
      }
    }
    *offset |= 1;
  }
  // Must match the layout above: an entry at 0x20 with both kinds has its pair at 0x20 and 0x24
  // and its initial-exec word at 0x28.
  if (r.r_type == R_ARM_TLS_IE32 && (kind & GOT_TLS_GD) != 0)
    off += 8;
  const u32 entry = static_cast<u32>(elf32_arm_section_address(htab->sgot) + off);
  return put_word(r, entry - static_cast<u32>(r.place) + addend_of(r));
}

// All local-dynamic references share one entry, whose module word is filled by the first. In a
// shared link the loader supplies the number; otherwise it is 1.
obx_reloc_status_type module_entry(const elf32_arm_reloc_input &r) {
  elf32_arm_link_hash_table *htab = r.globals;
  if (htab->tls_ldm_got.offset == NO_OFFSET) {
    obx_assert("elf32-arm", 5653);
    return obx_reloc_notsupported;
  }
  const obx_vma off = htab->tls_ldm_got.offset & ~obx_vma{1};
  if ((htab->tls_ldm_got.offset & 1) == 0) {
    if (r.info->shared) {
      if (!put_got(r, off, 0) || !add_got_reloc(r, off, 0, R_ARM_TLS_DTPMOD32, 0, 5669))
        return obx_reloc_ok;
    } else if (!put_got(r, off, 1)) {
      return obx_reloc_ok;
    }
    htab->tls_ldm_got.offset |= 1;
  }
  const u32 entry = static_cast<u32>(elf32_arm_section_address(htab->sgot) + off);
  return put_word(r, entry - static_cast<u32>(r.place) + addend_of(r));
}

}  // namespace

// Must list the same kinds as the switch in elf32_arm_got_relocate, which answers
// obx_reloc_notsupported for others.
bool elf32_arm_got_kind(unsigned int r_type) {
  switch (r_type) {
  case R_ARM_GOTOFF32:
  case R_ARM_BASE_PREL:
  case R_ARM_GOT_BREL:
  case R_ARM_GOT_PREL:
  case R_ARM_TLS_GD32:
  case R_ARM_TLS_LDM32:
  case R_ARM_TLS_IE32:
    return true;
  default:
    return false;
  }
}

obx_reloc_status_type elf32_arm_got_relocate(const elf32_arm_reloc_input &r) {
  const asection *sgot = r.globals->sgot;
  // The helpers below use the GOT and its output section without checking them again.
  if (sgot == nullptr || sgot->output_section == nullptr) {
    obx_assert("elf32-arm", r.r_type == R_ARM_GOTOFF32 ? 5499 : r.r_type == R_ARM_BASE_PREL ? 5521 : 5706);
    return obx_reloc_notsupported;
  }
  const u32 got = static_cast<u32>(sgot->output_section->vma);
  const u32 place = static_cast<u32>(r.place);
  switch (r.r_type) {
  case R_ARM_GOTOFF32:
    // Unsigned arithmetic wraps, so a symbol below the table works: 0x1f000 against a GOT at
    // 0x20000 gives 0xfffff000, which is -0x1000.
    return put_word(r, (static_cast<u32>(r.value) | (r.thumb_function ? 1 : 0)) - got + addend_of(r));
  case R_ARM_BASE_PREL:
    return put_word(r, got + addend_of(r) - place);
  case R_ARM_GOT_BREL:
  case R_ARM_GOT_PREL:
    return got_entry(r);
  case R_ARM_TLS_LDM32:
    return module_entry(r);
  case R_ARM_TLS_GD32:
  case R_ARM_TLS_IE32:
    return tls_entry(r);
  default:
    return obx_reloc_notsupported;
  }
}

}  // namespace obxlib
