// ARM dynamic linking: counting in the relocation scan, the PLT or copy
// decision, the sizing of the linker-made sections, and the writing of PLT
// entries, GOT entries, copy relocations and the dynamic entries; and the
// PLT and dynamic-relocation forms of the word and branch kinds.
#include "elf32-arm-dynamic.h"

#include "elf-syms.h"
#include "elf-vxworks.h"
#include "elf32-arm-secdata.h"
#include "elf32-arm-symbian.h"
#include "elf32-arm-vfp11.h"
#include "elf32-arm-vxworks.h"
#include "elflink-gc.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace obxlib {

// Writes one record into slot index of a dynamic relocation section. The bound comes from the
// section's size, so sizing must have reserved the room and allocated the contents first; a null
// section, null contents or a slot past the end is reported under the caller's line and gives
// false. In the REL form the record carries no addend, so the caller has to leave that value in
// the relocated word itself.
bool elf32_arm_put_dynamic_reloc(obx *output, const elf32_arm_link_hash_table *htab, asection *s, obx_size_type index,
                                 const Elf_Internal_Rela &rel, int line) {
  const obx_size_type size = elf32_arm_reloc_size(htab);
  if (s == nullptr || s->contents == nullptr || index >= s->size / size) {
    obx_assert("elf32-arm", line);
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (htab->use_rel)
    bed->s->swap_reloc_out(output, &rel, s->contents + index * size);
  else
    bed->s->swap_reloca_out(output, &rel, s->contents + index * size);
  return true;
}

// Uses reloc_count as the next free slot and raises it only after a successful write. The count
// has to start at zero after sizing, which elf32_arm_size_dynamic_sections sees to.
bool elf32_arm_append_dynamic_reloc(obx *output, const elf32_arm_link_hash_table *htab, asection *s,
                                    const Elf_Internal_Rela &rel, int line) {
  // A null section is passed on with index 0, so that the put function reports it and nothing is
  // read through it here.
  if (!elf32_arm_put_dynamic_reloc(output, htab, s, s != nullptr ? s->reloc_count : 0, rel, line))
    return false;
  ++s->reloc_count;
  return true;
}

Elf_Internal_Rela elf32_arm_dynamic_rel(obx_vma offset, unsigned long symbol, unsigned int type, obx_vma addend) {
  Elf_Internal_Rela rel{};
  rel.r_offset = offset;
  rel.r_info = ELF32_R_INFO(symbol, type);
  rel.r_addend = static_cast<obx_signed_vma>(addend);
  return rel;
}

namespace {

using u32 = std::uint32_t;

// Marks a symbol without a PLT entry or GOT slot. Sizing stores it and the finishing and
// relocation code compare against it, so an offset must be tested before it is added to a section
// address.
constexpr obx_vma NO_OFFSET = static_cast<obx_vma>(-1);
constexpr flagword RELOC_SECTION_FLAGS =
    OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY | OBX_SECT_LINKER_MADE | OBX_SECT_READ_ONLY;
constexpr flagword GOT_RELOC_FLAGS = RELOC_SECTION_FLAGS | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
// Pins both flag words, so that a changed flag constant stops the build. They differ by 3, the
// allocate and loadable bits.
static_assert(RELOC_SECTION_FLAGS == 0x104108 && GOT_RELOC_FLAGS == 0x10410b);
constexpr char DYNAMIC_INTERPRETER[] = "/usr/lib/ld.so.1";
// The DT_FLAGS bit of an output with text relocations.
constexpr obx_vma DF_TEXTREL = 0x4;

elf32_arm_link_hash_entry *arm_entry(elf_link_hash_entry *h) { return reinterpret_cast<elf32_arm_link_hash_entry *>(h); }

// The tests run from general to special: the backend data and tdata are looked at only once the
// flavour is known to be ELF, and the object_id test is what permits elf_arm_tdata on the file
// afterwards.
bool is_arm_elf(const obx *abx) {
  return obx_get_flavour(abx) == obx_target_elf_flavour && get_elf_backend_data(abx)->elf_machine_code == EM_ARM &&
         elf_tdata(abx) != nullptr && elf_tdata(abx)->object_id == ARM_ELF_TDATA;
}

elf_link_hash_entry *follow(elf_link_hash_entry *h) {
  while (h != nullptr && (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// Such a symbol cannot be supplied by another module, so it stays zero and needs no run-time
// relocation.
bool undefined_weak_hidden(const elf_link_hash_entry *h) {
  return ELF_ST_VISIBILITY(h->other) != STV_DEFAULT && h->root.type == obx_link_hash_undefweak;
}

// The two tests differ only in the last argument. The calls form decides on PLT entries and
// PC-relative words, the references form on GOT slots, so they must not be swapped.
bool calls_local(obx_link_info *info, elf_link_hash_entry *h) { return _obx_elf_symbol_refs_local_p(h, info, TRUE); }
bool references_local(obx_link_info *info, elf_link_hash_entry *h) {
  return _obx_elf_symbol_refs_local_p(h, info, FALSE);
}

// The finishing hook will see the symbol: it is dynamic, or the link is
// shared.
bool will_call_finish(bool dynamic, bool shared, const elf_link_hash_entry *h) {
  return dynamic && (shared || (!h->forced_local && h->dynindx != -1));
}

// Relocations against the symbol are resolved at run time.
bool will_calculate_relocs(bool dynamic, bool shared, const elf_link_hash_entry *h) {
  // In a shared link a forced-local symbol passes even with dynindx -1, while in an executable it
  // fails. An executable's ordinary global passes once it has a dynamic index.
  return dynamic && (shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local);
}

// May be called repeatedly: once sgot is set it does nothing. For Symbian it succeeds without
// making a section, so sgot can still be null after a true result and users have to test for that.
bool create_got_section(obx *dynobj, obx_link_info *info) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return false;
  if (htab->sgot != nullptr || htab->symbian_p)
    return true;
  if (!_obx_elf_create_got_section(dynobj, info))
    return false;
  htab->sgot = obx_get_section_by_name(dynobj, ".got");
  htab->sgotplt = obx_get_section_by_name(dynobj, ".got.plt");
  if (htab->sgot == nullptr || htab->sgotplt == nullptr) {
    obx_assert("elf32-arm", 2326);
    return false;
  }
  htab->srelgot = obx_make_section_with_flags(dynobj, htab->use_rel ? ".rel.got" : ".rela.got", GOT_RELOC_FLAGS);
  if (htab->srelgot == nullptr)
    return false;
  // A power of 2 means 4-byte alignment, which the 32-bit fields of the records need.
  htab->srelgot->alignment_power = 2;
  return true;
}

// The dynamic relocation section of an input section, found or made in the
// dynamic object.
asection *dynamic_reloc_section(obx_link_info *info, elf32_arm_link_hash_table *htab, obx *abx, asection *sec) {
  // The first input that needs a dynamic section becomes the owner of all of them. Sections are
  // found by name, so the .data sections of several inputs share one ".rel.data" (or ".rela.data")
  // and their sizes add up there.
  elf_link_hash_table *table = elf_hash_table(info);
  if (table->dynobj == nullptr)
    table->dynobj = abx;
  const std::string name = std::string(htab->use_rel ? ".rel" : ".rela") + sec->name;
  asection *sreloc = obx_get_section_by_name(table->dynobj, name.c_str());
  if (sreloc == nullptr) {
    flagword flags = RELOC_SECTION_FLAGS;
    // Relocations for a section that is not loaded must not take up memory at run time either, so
    // the allocate and loadable bits follow the input section.
    if ((sec->flags & OBX_SECT_ALLOCATE) != 0 && !htab->symbian_p)
      flags |= OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
    // The name is copied into the dynamic object's memory because the section outlives the local
    // string.
    char *stored = static_cast<char *>(obx_alloc(table->dynobj, name.size() + 1));
    if (stored == nullptr)
      return nullptr;
    std::memcpy(stored, name.c_str(), name.size() + 1);
    sreloc = obx_make_section_with_flags(table->dynobj, stored, flags);
    if (sreloc == nullptr)
      return nullptr;
    sreloc->alignment_power = 2;
  }
  // Remembered per input section, since sizing and elf32_arm_dynamic_word reach the relocation
  // section through this field and not by name.
  elf_section_data(sec)->sreloc = sreloc;
  return sreloc;
}

// The local GOT counts of an input, followed by one kind byte per local
// symbol; made zeroed on first use.
bool local_got_arrays(obx *abx, obx_signed_vma **counts, char **kinds) {
  // sh_info is the index of the first global symbol and so the number of locals. One block holds
  // both arrays: with 10 locals and an 8-byte obx_vma it is 90 bytes, the counts in the first 80
  // and the kind bytes from 80 on. The count slots are later overwritten with GOT offsets.
  elf_obj_tdata *t = elf_tdata(abx);
  const obx_size_type n = t->symtab_hdr.sh_info;
  if (t->local_got.offsets == nullptr) {
    auto *mem = static_cast<obx_byte *>(obx_zalloc(abx, n * (sizeof(obx_vma) + 1)));
    if (mem == nullptr)
      return false;
    t->local_got.offsets = reinterpret_cast<obx_vma *>(mem);
    elf_arm_tdata(abx)->local_got_tls_type = reinterpret_cast<char *>(mem + n * sizeof(obx_vma));
  }
  *counts = reinterpret_cast<obx_signed_vma *>(t->local_got.offsets);
  *kinds = elf_arm_tdata(abx)->local_got_tls_type;
  return true;
}

unsigned char got_kind_of(unsigned int r_type) {
  switch (r_type) {
  case R_ARM_TLS_GD32:
    return GOT_TLS_GD;
  case R_ARM_TLS_IE32:
    return GOT_TLS_IE;
  default:
    return GOT_NORMAL;
  }
}

// Whether a kind of this list counts as a branch or word for the PLT and
// dynamic-relocation scan.
bool counted_word_or_branch(const elf32_arm_link_hash_table *htab, unsigned int r_type) {
  // The scan and the garbage-collection sweep both ask this, so that a kind counted up in one is
  // counted down in the other. A kind added here affects both.
  switch (r_type) {
  case R_ARM_ABS12:
    return htab->vxworks_p != 0;
  case R_ARM_PC24:
  case R_ARM_ABS32:
  case R_ARM_REL32:
  case R_ARM_THM_CALL:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
  case R_ARM_THM_JUMP24:
  case R_ARM_ABS32_NOI:
  case R_ARM_REL32_NOI:
    return true;
  default:
    // Both ends belong to the range: 42 and 51 are counted, 41 and 52 are not.
    return r_type >= 42 && r_type <= 51;
  }
}

// These kinds hold an address or distance as data. They do not set needs_plt in the scan, and
// elf32_arm_dynamic_word does not send them to a PLT entry.
bool is_word_kind(unsigned int r_type) {
  return r_type == R_ARM_ABS32 || r_type == R_ARM_REL32 || r_type == R_ARM_ABS32_NOI || r_type == R_ARM_REL32_NOI;
}

struct sizing_state {
  obx_link_info *info;
  elf32_arm_link_hash_table *htab;
  // A FALSE from the callback merely ends the traversal, so the error travels back to the sizing
  // function through this flag.
  bool failed;
};

// Sizes the sections for one symbol. It turns the use counts of the scan into PLT and GOT offsets,
// makes the export stub where one is needed, and then trims the copied relocations before adding
// them to their sections. Each byte reserved here is filled by the finishing or relocation code,
// so the conditions in both places have to stay in step.
obx_boolean allocate_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *state = static_cast<sizing_state *>(data);
  obx_link_info *info = state->info;
  elf32_arm_link_hash_table *htab = state->htab;
  // An indirect name passed its counts on to its target, which the traversal visits by itself.
  // Sizing both would reserve the room twice.
  if (h->root.type == obx_link_hash_indirect)
    return TRUE;
  if (h->root.type == obx_link_hash_warning)
    h = follow(h);
  elf32_arm_link_hash_entry *eh = arm_entry(h);
  const bool dynamic = htab->root.dynamic_sections_created != 0;
  // Gives the symbol a dynamic index if it lacks one. A forced-local symbol also yields true but
  // keeps index -1, so success does not prove that there is an index.
  auto make_dynamic = [&]() {
    if (h->dynindx == -1 && !h->forced_local && !obx_elf_link_record_dynamic_symbol(info, h)) {
      state->failed = true;
      return false;
    }
    return true;
  };

  if (dynamic && h->plt.refcount > 0) {
    if (!make_dynamic())
      return FALSE;
    // An entry is reserved only if the finishing hook will run for the symbol; otherwise the space
    // would never be filled.
    if (info->shared || will_call_finish(true, false, h)) {
      asection *s = htab->splt;
      // Taken before the size grows, because the VxWorks accounting further down still needs to
      // know whether this was the first entry.
      const bool first = s->size == 0;
      if (first)
        s->size += htab->plt_header_size;
      // With a 20-byte header and 12-byte entries, a first symbol with a Thumb stub gets offset
      // 24: header to 20, stub to 24, and the section ends at 36. A second symbol without a stub
      // then gets 36 and ends it at 48. The offset names the ARM entry, never the stub before it.
      h->plt.offset = s->size;
      if (elf32_arm_plt_has_thumb_stub(eh)) {
        h->plt.offset += 4;
        s->size += 4;
      }
      // In an executable a function defined elsewhere takes the address of its PLT entry, so that
      // pointers to it compare equal in every module. The entry is ARM code, hence a Thumb
      // function type is changed to the plain one.
      if (!info->shared && !h->def_regular) {
        h->root.u.def.section = s;
        h->root.u.def.value = h->plt.offset;
        if (h->type == STT_ARM_TFUNC)
          h->type = STT_FUNC;
      }
      s->size += htab->plt_entry_size;
      if (!htab->symbian_p) {
        // The slot is remembered because write_plt_entry works out the entry's relocation index
        // from it. Slots and ".rel.plt" records therefore have to grow together, one of each per
        // entry.
        eh->plt_got_offset = htab->sgotplt->size;
        htab->sgotplt->size += 4;
      }
      htab->srelplt->size += elf32_arm_reloc_size(htab);
      if (htab->vxworks_p && !info->shared && htab->srelplt2 != nullptr)
        // The header's record comes with the first entry, which a Thumb
        // stub may push past the header.
        htab->srelplt2->size += elf32_arm_reloc_size(htab) * (first ? 3 : 2);
    } else {
      h->plt.offset = NO_OFFSET;
      h->needs_plt = 0;
    }
  } else {
    h->plt.offset = NO_OFFSET;
    h->needs_plt = 0;
  }

  if (h->got.refcount > 0) {
    if (!make_dynamic())
      return FALSE;
    if (!htab->symbian_p) {
      asection *s = htab->sgot;
      h->got.offset = s->size;
      const unsigned char kind = eh->tls_type;
      // A GOT use was counted but no kind was recorded, so the size of the slot cannot be chosen
      // and sizing fails.
      if (kind == GOT_UNKNOWN) {
        obx_assert("elf32-arm", 8443);
        state->failed = true;
        return FALSE;
      }
      // General-dynamic access needs a pair of words, initial-exec one. A symbol used both ways
      // gets 12 bytes, the pair first and the single word at offset 8.
      if ((kind & GOT_TLS_GD) != 0)
        s->size += 8;
      if ((kind & GOT_TLS_IE) != 0)
        s->size += 4;
      if (kind == GOT_NORMAL)
        s->size += 4;
      long indx = 0;
      // A nonzero index means the loader has to look the symbol up; zero means that the link
      // already settles which definition is used.
      if (will_calculate_relocs(dynamic, info->shared, h) && (!info->shared || !references_local(info, h)))
        indx = h->dynindx;
      if (kind != GOT_NORMAL) {
        // For a symbol the loader must look up, a general-dynamic pair takes two records and an
        // added initial-exec word a third. If a shared link binds it locally, indx is 0 and the
        // pair takes just one.
        if ((info->shared || indx != 0) && !undefined_weak_hidden(h)) {
          if ((kind & GOT_TLS_IE) != 0)
            htab->srelgot->size += elf32_arm_reloc_size(htab);
          if ((kind & GOT_TLS_GD) != 0)
            htab->srelgot->size += elf32_arm_reloc_size(htab);
          if ((kind & GOT_TLS_GD) != 0 && indx != 0)
            htab->srelgot->size += elf32_arm_reloc_size(htab);
        }
      } else if (!undefined_weak_hidden(h) && (info->shared || will_call_finish(dynamic, false, h))) {
        // Room for the GLOB_DAT or RELATIVE record that elf32_arm_finish_dynamic_symbol appends
        // for an ordinary slot.
        htab->srelgot->size += elf32_arm_reloc_size(htab);
      }
    }
  } else {
    h->got.offset = NO_OFFSET;
  }

  // An exported Thumb function is entered through an ARM stub where BLX
  // may not be used; "__real_" names the function itself.
  if (!htab->use_blx && h->dynindx != -1 && h->type == STT_ARM_TFUNC && ELF_ST_VISIBILITY(h->other) == STV_DEFAULT &&
      h->def_regular && eh->export_glue == nullptr &&
      (h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak)) {
    const std::string name = std::string("__real_") + h->root.root.string;
    // The "__real_" symbol has to be made while h still points at the Thumb code, because the
    // lines below move h to the stub.
    elf_link_hash_entry *real = add_glue_symbol(info, htab, h->root.u.def.section, name, OBX_SYM_GLOBAL,
                                                h->root.u.def.value, STT_ARM_TFUNC);
    elf_link_hash_entry *stub = real != nullptr ? record_arm_to_thumb_glue(info, htab, h) : nullptr;
    if (stub == nullptr) {
      state->failed = true;
      return FALSE;
    }
    // Besides keeping the Thumb symbol for write_export_stub, a non-null value stops a second stub
    // from being made.
    eh->export_glue = real;
    h->root.u.def.section = stub->root.u.def.section;
    // The stub is ARM code, so bit 0 is cleared from its recorded value: 0x21 becomes 0x20.
    h->root.u.def.value = stub->root.u.def.value & ~obx_vma{1};
    h->type = STT_FUNC;
  }

  if (eh->relocs_copied == nullptr)
    return TRUE;
  if (info->shared || htab->root.is_relocatable_executable) {
    // If the symbol binds within the output, PC-relative distances are known at link time and need
    // no record. A record with count 5 and pc_count 2 drops to 3; one with 2 and 2 reaches zero
    // and is unlinked.
    if (calls_local(info, h)) {
      for (elf32_arm_relocs_copied **pp = &eh->relocs_copied; *pp != nullptr;) {
        elf32_arm_relocs_copied *p = *pp;
        p->count -= p->pc_count;
        p->pc_count = 0;
        if (p->count == 0)
          *pp = p->next;
        else
          pp = &p->next;
      }
    }
    if (undefined_weak_hidden(h))
      eh->relocs_copied = nullptr;
    else if (h->root.type == obx_link_hash_undefweak && !make_dynamic())
      return FALSE;
  } else {
    bool keep = false;
    if (!h->non_got_ref && ((h->def_dynamic && !h->def_regular) ||
                            (dynamic && (h->root.type == obx_link_hash_undefweak ||
                                         h->root.type == obx_link_hash_undefined)))) {
      if (!make_dynamic())
        return FALSE;
      // make_dynamic also succeeds for a forced-local symbol, so the index itself decides whether
      // the records stay.
      keep = h->dynindx != -1;
    }
    if (!keep) {
      eh->relocs_copied = nullptr;
      return TRUE;
    }
  }
  // Three uses at 8 bytes each add 24 bytes in the REL form, or 36 at 12 bytes in the RELA form.
  for (elf32_arm_relocs_copied *p = eh->relocs_copied; p != nullptr; p = p->next) {
    asection *sreloc = elf_section_data(p->section)->sreloc;
    if (sreloc != nullptr)
      sreloc->size += p->count * elf32_arm_reloc_size(htab);
  }
  return TRUE;
}

// Returning FALSE here is no error: one relocation against a read-only section settles the
// question, so the traversal stops. It has to run after allocate_dynrelocs, which drops the
// records that need no run-time work.
obx_boolean readonly_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<obx_link_info *>(data);
  if (h->root.type == obx_link_hash_warning)
    h = follow(h);
  for (elf32_arm_relocs_copied *p = arm_entry(h)->relocs_copied; p != nullptr; p = p->next) {
    // The output section's flags count, not the input's, since they decide how the memory is
    // mapped.
    const asection *s = p->section->output_section;
    if (s != nullptr && (s->flags & OBX_SECT_READ_ONLY) != 0) {
      info->flags |= DF_TEXTREL;
      return FALSE;
    }
  }
  return TRUE;
}

// Callers read output_section->flags after this test, so the null check here protects them too.
bool discarded_section(const asection *s) {
  return s->output_section == nullptr || obx_is_abs_section(s->output_section) ||
         (s->output_section->flags & OBX_SECT_EXCLUDE) != 0;
}

// The plain or VxWorks PLT entry of a symbol, its ".got.plt" slot holding
// the PLT's address and the slot's R_ARM_JUMP_SLOT.
bool write_plt_entry(obx *output, obx_link_info *info, elf32_arm_link_hash_table *htab, elf32_arm_link_hash_entry *eh) {
  elf_link_hash_entry *h = &eh->root;
  asection *splt = htab->splt;
  asection *sgotplt = htab->sgotplt;
  // The size is tested against 4 before 4 is subtracted, since the unsigned difference would wrap.
  // The first 12 bytes are the reserved words of .got.plt and never belong to a symbol.
  if (sgotplt == nullptr || sgotplt->contents == nullptr || sgotplt->size < 4 || eh->plt_got_offset < 12 ||
      eh->plt_got_offset > sgotplt->size - 4) {
    obx_assert("elf32-arm", 8988);
    return false;
  }
  const obx_vma got_slot = elf32_arm_section_address(sgotplt) + eh->plt_got_offset;
  // Undoes the layout made by sizing: slot offset 12 is record 0, 16 is record 1, 24 is record 3.
  const obx_size_type index = (eh->plt_got_offset - 12) / 4;
  const obx_vma entry = elf32_arm_section_address(splt) + h->plt.offset;
  obx_byte *at = splt->contents + h->plt.offset;
  if (htab->vxworks_p) {
    if (!elf32_arm_vxworks_write_plt_entry(output, info, htab, h, got_slot, index))
      return false;
  } else {
    // ARM code reads its PC as the address of the instruction plus 8, so the distance is measured
    // from there. A slot below the PLT wraps to a large unsigned value and is refused by the next
    // test.
    const u32 d = static_cast<u32>(got_slot - (entry + 8));
    if (d > 0x0fffffff) {
      // The three additions cannot reach the slot.
      obx_assert("elf32-arm", 9077);
      return false;
    }
    // The distance is split over the three instructions: bits 20 to 27, bits 12 to 19, and the low
    // 12 bits. For d = 0x12345 the parts are 0, 0x12 and 0x345, and 0x12000 + 0x345 gives d again.
    put_arm_insn(htab, output, 0xe28fc600 | ((d & 0x0ff00000) >> 20), at);
    put_arm_insn(htab, output, 0xe28cca00 | ((d & 0x000ff000) >> 12), at + 4);
    put_arm_insn(htab, output, 0xe5bcf000 | (d & 0xfff), at + 8);
  }
  // Until the loader binds the symbol, the slot sends the first call to the start of the PLT,
  // where the header enters the dynamic linker.
  obx_put_32(output, elf32_arm_section_address(splt), sgotplt->contents + eh->plt_got_offset);
  // The record is put at its computed index and not appended, because symbols need not be finished
  // in the order in which they were sized.
  return elf32_arm_put_dynamic_reloc(
      output, htab, htab->srelplt, index,
      elf32_arm_dynamic_rel(got_slot, static_cast<unsigned long>(h->dynindx), R_ARM_JUMP_SLOT), 8955);
}

}  // namespace

// The GOT is made before the generic sections, through the helper that also stores its section
// pointers in the hash table. All other pointers are then looked up by name, and a missing one
// fails the link here instead of at its first use.
obx_boolean elf32_arm_create_dynamic_sections(obx *dynobj, obx_link_info *info) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return _obx_elf_create_dynamic_sections(dynobj, info);
  if (!create_got_section(dynobj, info) || !_obx_elf_create_dynamic_sections(dynobj, info))
    return FALSE;
  htab->splt = obx_get_section_by_name(dynobj, ".plt");
  htab->srelplt = obx_get_section_by_name(dynobj, htab->use_rel ? ".rel.plt" : ".rela.plt");
  htab->sdynbss = obx_get_section_by_name(dynobj, ".dynbss");
  // Only executables get copy relocations, so a shared link neither looks for this section nor
  // complains that it is absent.
  if (!info->shared)
    htab->srelbss = obx_get_section_by_name(dynobj, htab->use_rel ? ".rel.bss" : ".rela.bss");
  if (htab->splt == nullptr || htab->srelplt == nullptr || htab->sdynbss == nullptr ||
      (!info->shared && htab->srelbss == nullptr)) {
    obx_assert("elf32-arm", 2389);
    return FALSE;
  }
  return !htab->vxworks_p || elf32_arm_vxworks_create_dynamic_sections(dynobj, info, htab);
}

// Called when ind turns out to be another name for dir; everything the ARM code counted on ind
// moves to dir, so that no use is lost or sized twice.
void elf32_arm_copy_indirect_symbol(obx_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  elf32_arm_link_hash_entry *edir = arm_entry(dir);
  elf32_arm_link_hash_entry *eind = arm_entry(ind);
  if (elf32_arm_hash_table(info) != nullptr && eind->relocs_copied != nullptr) {
    if (edir->relocs_copied != nullptr) {
      // Counts for a section the direct entry has join its record.
      elf32_arm_relocs_copied **pp = &eind->relocs_copied;
      // Merges by section: ind with A:2 and B:1 and dir with A:3 give dir's record A:5, and A
      // leaves ind's list. At the end pp is the tail link of that list, so dir's records are
      // hooked on behind B and dir takes over the whole chain.
      while (*pp != nullptr) {
        elf32_arm_relocs_copied *p = *pp;
        elf32_arm_relocs_copied *q = edir->relocs_copied;
        while (q != nullptr && q->section != p->section)
          q = q->next;
        if (q != nullptr) {
          q->pc_count += p->pc_count;
          q->count += p->count;
          *pp = p->next;
        } else {
          pp = &p->next;
        }
      }
      *pp = edir->relocs_copied;
    }
    edir->relocs_copied = eind->relocs_copied;
    eind->relocs_copied = nullptr;
  }
  // The Thumb counts and the GOT kind move only if ind really became indirect, as the hook may
  // also be called for entries that stay separate.
  if (elf32_arm_hash_table(info) != nullptr && ind->root.type == obx_link_hash_indirect) {
    edir->plt_thumb_refcount += eind->plt_thumb_refcount;
    eind->plt_thumb_refcount = 0;
    edir->plt_maybe_thumb_refcount += eind->plt_maybe_thumb_refcount;
    eind->plt_maybe_thumb_refcount = 0;
    // If dir has GOT uses of its own, its recorded kind stands. The test reads dir's count before
    // the generic copy at the end of the function has run.
    if (dir->got.refcount <= 0) {
      edir->tls_type = eind->tls_type;
      eind->tls_type = GOT_UNKNOWN;
    }
  }
  _obx_elf_link_hash_copy_indirect(info, dir, ind);
}

// Walks the relocations of one input section and counts what they will need; offsets are given out
// later, in sizing. The sweep hook below undoes these counts for a dropped section, so a change to
// one usually needs its counterpart in the other.
obx_boolean elf32_arm_check_relocs(obx *abx, obx_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return TRUE;
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return TRUE;
  if (!is_arm_elf(abx)) {
    obx_assert("elf32-arm", 7670);
    return TRUE;
  }
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Shdr &symtab_hdr = t->symtab_hdr;
  // A zero entry size gives no symbols instead of a division by zero, and the index test in the
  // loop then rejects each relocation.
  const obx_size_type nsyms = symtab_hdr.sh_entsize != 0 ? symtab_hdr.sh_size / symtab_hdr.sh_entsize : 0;
  elf_link_hash_table *table = elf_hash_table(info);
  if (table->is_relocatable_executable && !table->dynamic_sections_created &&
      !_obx_elf_link_create_dynamic_sections(abx, info))
    return FALSE;
  sym_sec_cache cache{};
  cache.aobx = nullptr;
  // No symbol has the index ~0, so the empty cache cannot produce a false hit.
  for (unsigned long &i : cache.indx)
    i = ~0ul;
  asection *sreloc = nullptr;
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; ++rel) {
    const unsigned long r_symndx = ELF32_R_SYM(rel->r_info);
    const unsigned int r_type = arm_real_reloc_type(htab, ELF32_R_TYPE(rel->r_info));
    if (r_symndx >= nsyms) {
      _obx_error_handler(_("%B: bad symbol index: %d"), abx, static_cast<int>(r_symndx));
      return FALSE;
    }
    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= symtab_hdr.sh_info) {
      if (t->sym_hashes == nullptr)
        return FALSE;
      // sym_hashes starts at the first global symbol: with sh_info 10, symbol 13 is entry 3.
      // Indirect and warning entries are followed, so the counts land on the real one.
      h = follow(t->sym_hashes[r_symndx - symtab_hdr.sh_info]);
    }
    // For a local symbol both h and eh are null; the code below must test h before it touches eh.
    elf32_arm_link_hash_entry *eh = arm_entry(h);
    switch (r_type) {
    case R_ARM_GOT_BREL:
    case R_ARM_GOT_PREL:
    case R_ARM_TLS_GD32:
    case R_ARM_TLS_IE32: {
      const unsigned char kind = got_kind_of(r_type);
      unsigned char *old = nullptr;
      if (h != nullptr) {
        ++h->got.refcount;
        old = &eh->tls_type;
      } else {
        // The local counts have one slot per symbol of the local part; a
        // local symbol the file put among the globals has none.
        if (r_symndx >= symtab_hdr.sh_info) {
          _obx_error_handler(_("%B: bad symbol index: %d"), abx, static_cast<int>(r_symndx));
          return FALSE;
        }
        obx_signed_vma *counts = nullptr;
        char *kinds = nullptr;
        if (!local_got_arrays(abx, &counts, &kinds))
          return FALSE;
        ++counts[r_symndx];
        old = reinterpret_cast<unsigned char *>(&kinds[r_symndx]);
      }
      // Two TLS kinds are joined, so general-dynamic and initial-exec uses leave both bits set and
      // sizing makes room for both. If either side is an ordinary use, the new kind replaces the
      // old.
      const bool old_tls = (*old & (GOT_TLS_GD | GOT_TLS_IE)) != 0;
      *old = old_tls && kind != GOT_NORMAL ? static_cast<unsigned char>(*old | kind) : kind;
      [[fallthrough]];
    }
    case R_ARM_TLS_LDM32:
      // The test is needed because the other GOT kinds fall through to here. All local-dynamic
      // uses share one count, as a single GOT pair serves the whole output.
      if (r_type == R_ARM_TLS_LDM32)
        ++htab->tls_ldm_got.refcount;
      [[fallthrough]];
    case R_ARM_GOTOFF32:
    case R_ARM_BASE_PREL:
      // Reached also by kinds that take no slot but measure from the GOT, which therefore has to
      // exist even if no entry is ever added.
      if (htab->sgot == nullptr) {
        if (table->dynobj == nullptr)
          table->dynobj = abx;
        if (!create_got_section(table->dynobj, info))
          return FALSE;
      }
      break;
    case R_ARM_ZYX_VTINHERIT:
      if (!obx_elf_gc_record_vtinherit(abx, sec, h, rel->r_offset))
        return FALSE;
      break;
    case R_ARM_ZYX_VTENTRY:
      // Only a global symbol names a virtual table entry.
      if (h == nullptr) {
        obx_assert("elf32-arm", 7980);
        break;
      }
      if (!obx_elf_gc_record_vtentry(abx, sec, h, static_cast<obx_vma>(rel->r_addend)))
        return FALSE;
      break;
    default: {
      if (!counted_word_or_branch(htab, r_type))
        break;
      if (h != nullptr) {
        // Tells elf32_arm_adjust_dynamic_symbol that an executable refers to the symbol directly,
        // so a variable in a shared library may need a copy in the executable.
        if (!info->shared)
          h->non_got_ref = 1;
        if (!is_word_kind(r_type) && r_type != R_ARM_ABS12)
          h->needs_plt = 1;
        // Words are counted as well as branches, because an executable that takes the address of a
        // library function may use its PLT entry. If the symbol proves to be data,
        // elf32_arm_adjust_dynamic_symbol drops the PLT again.
        h->plt.refcount += 1;
        if (r_type == R_ARM_THM_CALL)
          eh->plt_thumb_refcount += 1;
        else if (r_type == R_ARM_THM_JUMP24 || r_type == R_ARM_THM_JUMP19)
          eh->plt_maybe_thumb_refcount += 1;
      }
      const bool absolute = r_type == R_ARM_ABS32 || r_type == R_ARM_ABS32_NOI;
      if (!(info->shared || table->is_relocatable_executable) || (sec->flags & OBX_SECT_ALLOCATE) == 0)
        break;
      // An absolute word depends on the load address and is recorded for any symbol. Other kinds
      // matter only for a global that does not go through the PLT and could be bound to another
      // definition.
      if (!(absolute || (h != nullptr && !h->needs_plt && (!info->symbolic || !h->def_regular))))
        break;
      if (sreloc == nullptr) {
        sreloc = dynamic_reloc_section(info, htab, abx, sec);
        if (sreloc == nullptr)
          return FALSE;
      }
      elf32_arm_relocs_copied **head = nullptr;
      if (h != nullptr) {
        head = &eh->relocs_copied;
      } else {
        // For a local symbol the record hangs on the section that defines it, while its section
        // field names the one that holds the relocation. When the defining section is swept, its
        // whole list goes with it.
        asection *s = obx_section_from_r_symndx(abx, &cache, sec, r_symndx);
        if (s == nullptr)
          return FALSE;
        head = reinterpret_cast<elf32_arm_relocs_copied **>(&elf_section_data(s)->local_dynrel);
      }
      elf32_arm_relocs_copied *p = *head;
      // Looking at the head is enough: a section's relocations are scanned in one run, so a record
      // made for it earlier in this run is still first.
      if (p == nullptr || p->section != sec) {
        p = static_cast<elf32_arm_relocs_copied *>(obx_alloc(table->dynobj, sizeof *p));
        if (p == nullptr)
          return FALSE;
        p->next = *head;
        p->section = sec;
        p->count = 0;
        p->pc_count = 0;
        *head = p;
      }
      // pc_count is the part of count that is PC-relative and never exceeds it; sizing relies on
      // this when it subtracts one from the other.
      if (r_type == R_ARM_REL32 || r_type == R_ARM_REL32_NOI)
        p->pc_count += 1;
      p->count += 1;
      break;
    }
    }
  }
  return TRUE;
}

// Reverses the counts of elf32_arm_check_relocs for a section that garbage collection removes. It
// has to run before sizing, which replaces the counts with offsets.
obx_boolean elf32_arm_gc_sweep_hook(obx *abx, obx_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return TRUE;
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr || !is_arm_elf(abx))
    return TRUE;
  // Drops the records for relocations against local symbols defined in this section, since the
  // target is going away.
  elf_section_data(sec)->local_dynrel = nullptr;
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Shdr &symtab_hdr = t->symtab_hdr;
  const obx_size_type nsyms = symtab_hdr.sh_entsize != 0 ? symtab_hdr.sh_size / symtab_hdr.sh_entsize : 0;
  auto *local_counts = reinterpret_cast<obx_signed_vma *>(t->local_got.offsets);
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; ++rel) {
    const unsigned long r_symndx = ELF32_R_SYM(rel->r_info);
    const unsigned int r_type = arm_real_reloc_type(htab, ELF32_R_TYPE(rel->r_info));
    if (r_symndx >= nsyms)
      continue;
    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= symtab_hdr.sh_info && t->sym_hashes != nullptr)
      h = follow(t->sym_hashes[r_symndx - symtab_hdr.sh_info]);
    elf32_arm_link_hash_entry *eh = arm_entry(h);
    switch (r_type) {
    case R_ARM_GOT_BREL:
    case R_ARM_GOT_PREL:
    case R_ARM_TLS_GD32:
    case R_ARM_TLS_IE32:
      if (h != nullptr) {
        // Counts stop at zero here and below, so a surplus decrement cannot turn one negative.
        if (h->got.refcount > 0)
          h->got.refcount -= 1;
      } else if (local_counts != nullptr && r_symndx < symtab_hdr.sh_info && local_counts[r_symndx] > 0) {
        local_counts[r_symndx] -= 1;
      }
      break;
    case R_ARM_TLS_LDM32:
      if (htab->tls_ldm_got.refcount > 0)
        htab->tls_ldm_got.refcount -= 1;
      break;
    default:
      if (h == nullptr || !counted_word_or_branch(htab, r_type))
        break;
      if (h->plt.refcount > 0) {
        h->plt.refcount -= 1;
        if (r_type == R_ARM_THM_CALL && eh->plt_thumb_refcount > 0)
          eh->plt_thumb_refcount -= 1;
        if ((r_type == R_ARM_THM_JUMP24 || r_type == R_ARM_THM_JUMP19) && eh->plt_maybe_thumb_refcount > 0)
          eh->plt_maybe_thumb_refcount -= 1;
      }
      if (is_word_kind(r_type)) {
        for (elf32_arm_relocs_copied **pp = &eh->relocs_copied; *pp != nullptr; pp = &(*pp)->next) {
          elf32_arm_relocs_copied *p = *pp;
          if (p->section != sec)
            continue;
          if (p->count > 0)
            p->count -= 1;
          if ((r_type == R_ARM_REL32 || r_type == R_ARM_REL32_NOI) && p->pc_count > 0)
            p->pc_count -= 1;
          // The record is unlinked once its last use is gone. A section has one record in the
          // list, so the search ends at the first match.
          if (p->count == 0)
            *pp = p->next;
          break;
        }
      }
      break;
    }
  }
  return TRUE;
}

// Decides how a symbol shared with a dynamic object is reached. Functions keep their PLT entry or
// lose it; data gets no PLT entry and, in an executable that refers to it directly, a copy in
// .dynbss.
obx_boolean elf32_arm_adjust_dynamic_symbol(obx_link_info *info, elf_link_hash_entry *h) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return TRUE;
  elf32_arm_link_hash_entry *eh = arm_entry(h);
  if (elf_hash_table(info)->dynobj == nullptr ||
      !(h->needs_plt || h->u.weakdef != nullptr || (h->def_dynamic && h->ref_regular && !h->def_regular)))
    obx_assert("elf32-arm", 8194);
  if (h->type == STT_FUNC || h->type == STT_ARM_TFUNC || h->needs_plt) {
    // Without remaining uses, or if the call binds inside the output, the branch can go straight
    // to its target. The Thumb counts are cleared too, so that no stub is reserved.
    if (h->plt.refcount <= 0 || calls_local(info, h) || undefined_weak_hidden(h)) {
      h->plt.offset = NO_OFFSET;
      eh->plt_thumb_refcount = 0;
      eh->plt_maybe_thumb_refcount = 0;
      h->needs_plt = 0;
    }
    return TRUE;
  }
  h->plt.offset = NO_OFFSET;
  eh->plt_thumb_refcount = 0;
  eh->plt_maybe_thumb_refcount = 0;
  // A weak alias takes over the place of its real definition, so both names keep referring to the
  // same storage.
  if (h->u.weakdef != nullptr) {
    elf_link_hash_entry *def = h->u.weakdef;
    if (def->root.type != obx_link_hash_defined && def->root.type != obx_link_hash_defweak) {
      obx_assert("elf32-arm", 8240);
      return TRUE;
    }
    h->root.u.def.section = def->root.u.def.section;
    h->root.u.def.value = def->root.u.def.value;
    return TRUE;
  }
  // If the uses go through the GOT, no copy is needed; shared and relocatable outputs use dynamic
  // relocations in place of a copy.
  if (!h->non_got_ref || info->shared || elf_hash_table(info)->is_relocatable_executable)
    return TRUE;
  if (h->size == 0) {
    _obx_error_handler(_("dynamic variable `%s' is zero size"), h->root.root.string);
    return TRUE;
  }
  asection *s = htab->sdynbss;
  if (s == nullptr) {
    obx_assert("elf32-arm", 8280);
    return TRUE;
  }
  // Only an allocated section has an initial value for the loader to copy. needs_copy later makes
  // elf32_arm_finish_dynamic_symbol write the record whose room is reserved here.
  if ((h->root.u.def.section->flags & OBX_SECT_ALLOCATE) != 0) {
    if (htab->srelbss == nullptr) {
      obx_assert("elf32-arm", 8291);
      return TRUE;
    }
    htab->srelbss->size += elf32_arm_reloc_size(htab);
    h->needs_copy = 1;
  }
  return _obx_elf_adjust_dynamic_copy(h, s);
}

// The order matters: local uses and then global symbols fix the section sizes, contents are
// allocated from the final sizes, and the dynamic entries depend on which sections proved
// non-empty.
obx_boolean elf32_arm_size_dynamic_sections(obx *output, obx_link_info *info) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return TRUE;
  obx *dynobj = elf_hash_table(info)->dynobj;
  if (dynobj == nullptr) {
    obx_assert("elf32-arm", 8679);
    return TRUE;
  }
  const bool dynamic = elf_hash_table(info)->dynamic_sections_created != 0;
  // Has to come before the symbol traversal, where use_blx decides whether exported Thumb
  // functions get ARM stubs.
  check_use_blx(htab);
  if (dynamic && info->executable) {
    asection *s = obx_get_section_by_name(dynobj, ".interp");
    if (s == nullptr) {
      obx_assert("elf32-arm", 8688);
    } else {
      s->contents = static_cast<obx_byte *>(obx_alloc(dynobj, sizeof DYNAMIC_INTERPRETER));
      if (s->contents == nullptr)
        return FALSE;
      std::memcpy(s->contents, DYNAMIC_INTERPRETER, sizeof DYNAMIC_INTERPRETER);
      s->size = sizeof DYNAMIC_INTERPRETER;
    }
  }
  for (obx *ibx = info->input_obxs; ibx != nullptr; ibx = ibx->link_next) {
    if (!is_arm_elf(ibx))
      continue;
    for (asection *s = ibx->sections; s != nullptr; s = s->next) {
      if (elf_section_data(s) == nullptr)
        continue;
      for (auto *p = static_cast<elf32_arm_relocs_copied *>(elf_section_data(s)->local_dynrel); p != nullptr;
           p = p->next) {
        // This test also guarantees a non-null output section for the flags test below.
        if (discarded_section(p->section) || p->count == 0)
          continue;
        asection *srel = elf_section_data(p->section)->sreloc;
        if (srel != nullptr)
          srel->size += p->count * elf32_arm_reloc_size(htab);
        if ((p->section->output_section->flags & OBX_SECT_READ_ONLY) != 0)
          info->flags |= DF_TEXTREL;
      }
    }
    elf_obj_tdata *t = elf_tdata(ibx);
    if (t->local_got.offsets == nullptr || htab->sgot == nullptr)
      continue;
    auto *counts = reinterpret_cast<obx_signed_vma *>(t->local_got.offsets);
    const char *kinds = elf_arm_tdata(ibx)->local_got_tls_type;
    for (obx_size_type i = 0; i < t->symtab_hdr.sh_info; ++i) {
      if (counts[i] <= 0) {
        t->local_got.offsets[i] = NO_OFFSET;
        continue;
      }
      const auto kind = static_cast<unsigned char>(kinds[i]);
      // The slot that held the use count now holds the offset. With .got at 8 bytes and ordinary
      // counts 2, 0 and 1, the three locals get 8, NO_OFFSET and 12, and .got ends at 16.
      t->local_got.offsets[i] = htab->sgot->size;
      if ((kind & GOT_TLS_GD) != 0)
        htab->sgot->size += 8;
      if ((kind & GOT_TLS_IE) != 0)
        htab->sgot->size += 4;
      if (kind == GOT_NORMAL)
        htab->sgot->size += 4;
      if (info->shared || kind == GOT_TLS_GD)
        htab->srelgot->size += elf32_arm_reloc_size(htab);
    }
  }
  if (htab->tls_ldm_got.refcount > 0 && htab->sgot != nullptr) {
    // All local-dynamic accesses share this pair of words. A shared object needs a record for it,
    // since its module number is known only at run time.
    htab->tls_ldm_got.offset = htab->sgot->size;
    htab->sgot->size += 8;
    if (info->shared)
      htab->srelgot->size += elf32_arm_reloc_size(htab);
  } else {
    htab->tls_ldm_got.offset = NO_OFFSET;
  }
  sizing_state state{info, htab, false};
  elf_link_hash_traverse(&htab->root, allocate_dynrelocs, &state);
  // Tested before any contents are allocated, because a traversal that stopped early leaves the
  // sizes incomplete.
  if (state.failed)
    return FALSE;
  for (obx *ibx = info->input_obxs; ibx != nullptr; ibx = ibx->link_next) {
    if (!is_arm_elf(ibx))
      continue;
    obx_elf32_arm_init_maps(ibx);
    // A failure here is reported for the file, but sizing goes on with the next input.
    if (!obx_elf32_arm_process_before_allocation(ibx, info) || !obx_elf32_arm_vfp11_erratum_scan(ibx, info))
      _obx_error_handler(_("Errors encountered processing file %s"), ibx->filename);
  }
  bool plt = false;
  bool relocs = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_LINKER_MADE) == 0)
      continue;
    const char *name = s->name;
    if (std::strcmp(name, ".plt") == 0) {
      plt = s->size != 0;
    } else if (std::strncmp(name, ".rel", 4) == 0) {
      if (s->size != 0) {
        // The PLT's own records are described by DT_JMPREL, so on their own they do not call for
        // the DT_REL or DT_RELA group.
        if (s != htab->srelplt && s != htab->srelplt2)
          relocs = true;
        // The count becomes the write position for elf32_arm_append_dynamic_reloc, which fills the
        // section from slot 0.
        s->reloc_count = 0;
      }
    } else if (std::strncmp(name, ".got", 4) != 0 && std::strcmp(name, ".dynbss") != 0) {
      continue;
    }
    if (s->size == 0) {
      // An empty section is left out of the output. Later code must therefore cope with its
      // contents being null.
      s->flags |= OBX_SECT_EXCLUDE;
      continue;
    }
    if ((s->flags & OBX_SECT_HAS_CONTENTS) == 0)
      continue;
    // Zeroed memory matters: a reserved record that is never written then reads as R_ARM_NONE,
    // which the loader ignores.
    s->contents = static_cast<obx_byte *>(obx_zalloc(dynobj, s->size));
    if (s->contents == nullptr)
      return FALSE;
  }
  if (!dynamic)
    return TRUE;
  // Most values are placeholders that elf32_arm_finish_dynamic_sections fills in once addresses
  // are known. The entries must be added now, as each one makes .dynamic larger.
  auto add = [info](obx_vma tag, obx_vma value) { return _obx_elf_add_dynamic_entry(info, tag, value) != FALSE; };
  if (info->executable && !add(DT_DEBUG, 0))
    return FALSE;
  if (plt && (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, htab->use_rel ? DT_REL : DT_RELA) ||
              !add(DT_JMPREL, 0)))
    return FALSE;
  if (relocs) {
    if (htab->use_rel ? !add(DT_REL, 0) || !add(DT_RELSZ, 0) || !add(DT_RELENT, 8)
                      : !add(DT_RELA, 0) || !add(DT_RELASZ, 0) || !add(DT_RELAENT, 12))
      return FALSE;
  }
  // Skipped if a local symbol's relocation has already set the flag, since one case is enough.
  if ((info->flags & DF_TEXTREL) == 0)
    elf_link_hash_traverse(&htab->root, readonly_dynrelocs, info);
  if ((info->flags & DF_TEXTREL) != 0 && !add(DT_TEXTREL, 0))
    return FALSE;
  return !htab->vxworks_p || elf_vxworks_add_dynamic_entries(output, info);
}

// Writes what sizing reserved for one symbol: its PLT entry with the stub, its ordinary GOT slot
// and its copy relocation, and then adjusts the symbol as it will appear in the output.
obx_boolean elf32_arm_finish_dynamic_symbol(obx *output, obx_link_info *info, elf_link_hash_entry *h,
                                            Elf_Internal_Sym *sym) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr)
    return TRUE;
  elf32_arm_link_hash_entry *eh = arm_entry(h);
  if (h->plt.offset != NO_OFFSET) {
    if (h->dynindx == -1) {
      obx_assert("elf32-arm", 8951);
      return FALSE;
    }
    asection *splt = htab->splt;
    // The size is compared with one entry before the subtraction, so a section that is too small
    // cannot wrap the limit.
    if (splt == nullptr || htab->srelplt == nullptr || splt->contents == nullptr ||
        splt->size < htab->plt_entry_size || h->plt.offset > splt->size - htab->plt_entry_size) {
      obx_assert("elf32-arm", 8955);
      return FALSE;
    }
    const bool written = htab->symbian_p ? elf32_arm_symbian_write_plt_entry(output, htab, h)
                                         : write_plt_entry(output, info, htab, eh);
    if (!written)
      return FALSE;
    // Sizing reserved the stub's 4 bytes ahead of the entry whatever the
    // form, and Thumb calls without BLX and Thumb jumps are aimed at them.
    if (elf32_arm_plt_has_thumb_stub(eh) && h->plt.offset >= 4) {
      // The two halfwords fill the 4 bytes just before the entry: an entry at 24 has them at 20
      // and 22.
      put_thumb_insn(htab, output, 0x4778, splt->contents + h->plt.offset - 4);
      put_thumb_insn(htab, output, 0x46c0, splt->contents + h->plt.offset - 2);
    }
    // The symbol is marked undefined so that the loader does not take the PLT entry for its
    // definition. A value left nonzero still gives the loader the entry as the function's common
    // address; with weak references alone it is zeroed, so that a null test on the function can
    // work.
    if (!h->def_regular) {
      sym->st_shndx = SHN_UNDEF;
      if (!h->ref_regular_nonweak)
        sym->st_value = 0;
    }
  }
  if (h->got.offset != NO_OFFSET && (eh->tls_type & (GOT_TLS_GD | GOT_TLS_IE)) == 0) {
    asection *sgot = htab->sgot;
    asection *srelgot = htab->srelgot;
    // Bit 0 of the offset is a mark that the slot's value has already been written; slots are
    // word-aligned, which leaves the bit free. An offset of 0x15 means slot 0x14, already filled.
    const obx_vma offset = h->got.offset & ~obx_vma{1};
    if (sgot == nullptr || srelgot == nullptr || sgot->contents == nullptr || sgot->size < 4 ||
        offset > sgot->size - 4) {
      obx_assert("elf32-arm", 9151);
      return FALSE;
    }
    Elf_Internal_Rela rel = elf32_arm_dynamic_rel(elf32_arm_section_address(sgot) + offset, 0, R_ARM_RELATIVE);
    // A symbol bound inside a shared output needs just the load address added. The REL form leaves
    // the value in the slot; the RELA form moves it to the addend and clears the slot.
    if (info->shared && references_local(info, h)) {
      if ((h->got.offset & 1) == 0)
        obx_assert("elf32-arm", 9167);
      if (!htab->use_rel) {
        rel.r_addend = static_cast<obx_signed_vma>(obx_get_32(output, sgot->contents + offset));
        obx_put_32(output, 0, sgot->contents + offset);
      }
    } else {
      if ((h->got.offset & 1) != 0)
        obx_assert("elf32-arm", 9177);
      // The loader stores the symbol's address here through GLOB_DAT, so the slot starts at zero
      // and adds nothing to it.
      obx_put_32(output, 0, sgot->contents + offset);
      rel.r_info = ELF32_R_INFO(static_cast<unsigned long>(h->dynindx), R_ARM_GLOB_DAT);
    }
    if (!elf32_arm_append_dynamic_reloc(output, htab, srelgot, rel, 9151))
      return FALSE;
  }
  if (h->needs_copy) {
    if (h->dynindx == -1 ||
        (h->root.type != obx_link_hash_defined && h->root.type != obx_link_hash_defweak)) {
      obx_assert("elf32-arm", 9195);
      return FALSE;
    }
    const asection *def = h->root.u.def.section;
    // By now the symbol's definition is its place in .dynbss, so this address is where the loader
    // copies the initial value to.
    const Elf_Internal_Rela rel = elf32_arm_dynamic_rel(h->root.u.def.value + elf32_arm_section_address(def),
                                           static_cast<unsigned long>(h->dynindx), R_ARM_COPY);
    if (!elf32_arm_append_dynamic_reloc(output, htab, htab->srelbss, rel, 9199))
      return FALSE;
  }
  if (std::strcmp(h->root.root.string, "_DYNAMIC") == 0 || (!htab->vxworks_p && h == htab->root.hgot))
    sym->st_shndx = SHN_ABS;
  return TRUE;
}

// Runs once addresses are final. It fills in the dynamic entries that sizing left open, then the
// PLT header and the reserved words at the start of .got.plt.
obx_boolean elf32_arm_finish_dynamic_sections(obx *output, obx_link_info *info) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  obx *dynobj = elf_hash_table(info)->dynobj;
  if (htab == nullptr || dynobj == nullptr)
    return TRUE;
  asection *sgotplt = htab->sgotplt;
  if (sgotplt == nullptr && !htab->symbian_p) {
    obx_assert("elf32-arm", 9232);
    return FALSE;
  }
  asection *sdyn = obx_get_section_by_name(dynobj, ".dynamic");
  if (elf_hash_table(info)->dynamic_sections_created) {
    asection *splt = htab->splt;
    if (splt == nullptr || sdyn == nullptr || sdyn->contents == nullptr) {
      obx_assert("elf32-arm", 9243);
      return FALSE;
    }
    const elf_backend_data *bed = get_elf_backend_data(output);
    const obx_size_type step = bed->s->sizeof_dyn;
    // An entry is read, changed and written back in place. A continue inside the loop leaves its
    // bytes as they were, and a partial entry at the end is not touched.
    for (obx_size_type at = 0; step != 0 && at + step <= sdyn->size; at += step) {
      Elf_Internal_Dyn dyn;
      bed->s->swap_dyn_in(dynobj, sdyn->contents + at, &dyn);
      if (htab->symbian_p && elf32_arm_symbian_finish_dynamic_entry(output, htab, &dyn)) {
        bed->s->swap_dyn_out(output, &dyn, sdyn->contents + at);
        continue;
      }
      switch (dyn.d_tag) {
      case DT_PLTGOT: {
        const asection *got = obx_get_section_by_name(output, ".got");
        if (got == nullptr)
          continue;
        dyn.d_un.d_ptr = got->vma;
        break;
      }
      case DT_JMPREL:
        if (htab->srelplt == nullptr || htab->srelplt->output_section == nullptr) {
          obx_assert("elf32-arm", 9292);
          continue;
        }
        dyn.d_un.d_ptr = elf32_arm_section_address(htab->srelplt);
        break;
      case DT_PLTRELSZ:
        if (htab->srelplt == nullptr) {
          obx_assert("elf32-arm", 9311);
          continue;
        }
        dyn.d_un.d_val = htab->srelplt->size;
        break;
      case DT_RELSZ:
      case DT_RELASZ:
        // The size covers the PLT's records too, which DT_PLTRELSZ already reports. With 0x60
        // bytes in all and 0x20 for the PLT, 0x40 remain.
        if (htab->srelplt != nullptr)
          dyn.d_un.d_val -= htab->srelplt->size;
        break;
      case DT_INIT:
      case DT_FINI: {
        const char *name = dyn.d_tag == DT_INIT ? info->init_function : info->fini_function;
        if (dyn.d_un.d_val == 0 || name == nullptr)
          continue;
        elf_link_hash_entry *h = elf_link_hash_lookup(&htab->root, name, FALSE, FALSE, TRUE);
        if (h == nullptr || h->type != STT_ARM_TFUNC)
          continue;
        // Bit 0 makes the loader enter the function in Thumb state: 0x8100 becomes 0x8101.
        dyn.d_un.d_val |= 1;
        break;
      }
      default:
        if (!htab->vxworks_p || !elf_vxworks_finish_dynamic_entry(output, &dyn))
          continue;
        break;
      }
      bed->s->swap_dyn_out(output, &dyn, sdyn->contents + at);
    }
    if (htab->vxworks_p) {
      if (!elf32_arm_vxworks_finish_plt(output, info, htab))
        return FALSE;
    } else if (splt->size > 0 && htab->plt_header_size != 0 && splt->contents != nullptr && sgotplt != nullptr &&
               splt->size >= htab->plt_header_size) {
      const obx_vma got = elf32_arm_section_address(sgotplt);
      const obx_vma header = elf32_arm_section_address(splt);
      obx_byte *at = splt->contents;
      put_arm_insn(htab, output, 0xe52de004, at);
      put_arm_insn(htab, output, 0xe59fe004, at + 4);
      put_arm_insn(htab, output, 0xe08fe00e, at + 8);
      put_arm_insn(htab, output, 0xe5bef008, at + 12);
      // The code adds this word to a PC that reads as header + 16. With the header at 0x8000 and
      // .got.plt at 0x10000 the word is 0x7ff0, and 0x8010 + 0x7ff0 gives 0x10000.
      obx_put_32(output, got - header - 16, at + 16);
    }
    if (splt->output_section != nullptr)
      elf_section_data(splt->output_section)->this_hdr.sh_entsize = 4;
  }
  if (sgotplt != nullptr && sgotplt->size >= 12 && sgotplt->contents != nullptr) {
    // The first word lets the loader find .dynamic, or is zero if there is none; the next two are
    // left for the loader to fill. These 12 bytes are why symbol slots start at offset 12.
    obx_put_32(output, sdyn != nullptr ? elf32_arm_section_address(sdyn) : 0, sgotplt->contents);
    obx_put_32(output, 0, sgotplt->contents + 4);
    obx_put_32(output, 0, sgotplt->contents + 8);
    elf_section_data(sgotplt->output_section)->this_hdr.sh_entsize = 4;
  }
  return TRUE;
}

namespace {

// Writes the export stub of one symbol that has one.
obx_boolean write_export_stub(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<obx_link_info *>(data);
  if (h->root.type == obx_link_hash_warning)
    h = follow(h);
  const elf_link_hash_entry *real = arm_entry(h)->export_glue;
  if (real == nullptr)
    return TRUE;
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  asection *glue = arm_glue_section(htab, ARM2THUMB_GLUE_SECTION_NAME);
  asection *sec = real->root.u.def.section;
  if (glue == nullptr || glue->contents == nullptr || sec == nullptr || sec->output_section == nullptr) {
    obx_assert("elf32-arm", 4436);
    return TRUE;
  }
  const char *message = nullptr;
  // The stub carries the exported name but jumps to the "__real_" symbol, because h itself was
  // moved to the stub during sizing. Targeting h would make the stub jump to itself.
  if (elf32_arm_create_thumb_stub(info, h->root.root.string, htab->obx_of_glue_owner, htab->obfd, sec,
                                  real->root.u.def.value + elf32_arm_section_address(sec), glue, &message) == nullptr)
    obx_assert("elf32-arm", 4455);
  return TRUE;
}

}  // namespace

void elf32_arm_begin_write_processing([[maybe_unused]] obx *abx, obx_link_info *info) {
  if (info == nullptr)
    return;
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  // With BLX available no export stubs were made, so there is nothing to write.
  if (htab == nullptr || htab->use_blx)
    return;
  elf_link_hash_traverse(&htab->root, write_export_stub, info);
}

// A Thumb call may become a BLX to the entry, but a Thumb jump (B.W,
// B<c>.W) cannot: it always goes through the stub, BLX or not.
bool elf32_arm_plt_has_thumb_stub(const elf32_arm_link_hash_entry *eh) {
  // Sizing and finishing both ask this, and the answers must agree: the 4 bytes are reserved in
  // one and written in the other. The counts must therefore not change in between.
  return eh->plt_thumb_refcount + eh->plt_maybe_thumb_refcount > 0;
}

obx_vma elf32_arm_plt_entry_address(const elf32_arm_reloc_input &r) {
  if (r.h == nullptr || r.h->plt.offset == NO_OFFSET || r.globals->splt == nullptr ||
      r.globals->splt->output_section == nullptr)
    return NO_OFFSET;
  return elf32_arm_section_address(r.globals->splt) + r.h->plt.offset;
}

// Handles a relocation that goes to a PLT entry or needs a run-time record. True means that it is
// dealt with and status is set; false hands it back to the caller to resolve in the ordinary way.
bool elf32_arm_dynamic_word(const elf32_arm_reloc_input &r, obx_reloc_status_type *status) {
  obx_link_info *info = r.info;
  elf32_arm_link_hash_table *htab = r.globals;
  const unsigned int t = r.r_type;
  const bool pc_word = t == R_ARM_REL32 || t == R_ARM_REL32_NOI;
  const obx_vma plt = elf32_arm_plt_entry_address(r);
  if (!is_word_kind(t) && plt != NO_OFFSET) {
    if (calls_local(info, r.h))
      obx_assert("elf32-arm", 4774);
    *r.unresolved = false;
    *status = _obx_final_link_relocate(r.howto, r.input, r.section, r.contents, r.offset, plt,
                                       static_cast<obx_vma>(r.rel->r_addend));
    return true;
  }
  if (!(info->shared || elf_hash_table(info)->is_relocatable_executable) ||
      (r.section->flags & OBX_SECT_ALLOCATE) == 0)
    return false;
  // The distance between two places in the same output does not change with the load address, and
  // sizing dropped the room for such records too.
  if (pc_word && calls_local(info, r.h))
    return false;
  if (r.h != nullptr && !(ELF_ST_VISIBILITY(r.h->other) == STV_DEFAULT ||
                          r.h->root.type != obx_link_hash_undefweak))
    return false;
  if (t == R_ARM_PC24 || t == R_ARM_PLT32 || t == R_ARM_CALL || t == R_ARM_JUMP24 || t == R_ARM_PREL31)
    return false;
  // The scan made this section if it counted the relocation. Without it there is no room for a
  // record, so the failure is flagged, while true still tells the caller that the relocation was
  // handled.
  asection *sreloc = elf_section_data(r.section)->sreloc;
  if (sreloc == nullptr) {
    obx_assert("elf32-arm", 4818);
    *r.failed = true;
    *status = obx_reloc_ok;
    return true;
  }
  Elf_Internal_Rela rel{};
  // Two results are special: -1 means that the place no longer exists in the output, and -2 that
  // it needs no run-time record but the word must still be relocated.
  const obx_vma where = _obx_elf_section_offset(r.output, info, r.section, r.offset);
  bool skip = false;
  bool relocate = false;
  if (where == static_cast<obx_vma>(-1))
    skip = true;
  else if (where == static_cast<obx_vma>(-2))
    skip = relocate = true;
  rel.r_offset = where + elf32_arm_section_address(r.section);
  u32 value = static_cast<u32>(r.value) | (r.thumb_function ? 1 : 0);
  if (skip) {
    // The zeroed record is appended all the same, so that it takes up the room that was counted
    // for it.
    rel = Elf_Internal_Rela{};
  } else if (r.h != nullptr && r.h->dynindx != -1 && !(info->shared && info->symbolic && r.h->def_regular)) {
    // The loader looks the symbol up and adds its address, so the word is not relocated here and
    // the static value is not used.
    rel.r_info = ELF32_R_INFO(static_cast<unsigned long>(r.h->dynindx), t);
    rel.r_addend = static_cast<obx_signed_vma>(r.addend);
    *r.unresolved = false;
  } else {
    // The symbol is settled and only the load address is missing. The REL form has no addend
    // field, so the value must be written into the word itself; the RELA form carries it in the
    // record.
    rel.r_info = ELF32_R_INFO(htab->symbian_p ? elf32_arm_symbian_relative_symbol(info, r.section) : 0, R_ARM_RELATIVE);
    if (htab->use_rel)
      relocate = true;
    else
      rel.r_addend = static_cast<obx_signed_vma>(value + static_cast<u32>(r.addend));
  }
  if (!elf32_arm_append_dynamic_reloc(r.output, htab, sreloc, rel, 4821)) {
    *r.failed = true;
    *status = obx_reloc_ok;
    return true;
  }
  if (!relocate) {
    *status = obx_reloc_ok;
    return true;
  }
  *status = _obx_final_link_relocate(r.howto, r.input, r.section, r.contents, r.offset, value, 0);
  return true;
}

}  // namespace obxlib
