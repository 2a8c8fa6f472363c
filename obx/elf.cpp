// The generic ELF layer: symbol hashes, the per-descriptor and per-section
// ELF data, the default types and flags of sections by name, and the
// sections of program headers with the pseudo sections of core notes.
#include "elf-sections.h"

#include "dwarf1.h"
#include "dwarf2.h"
#include "elf-attrs.h"
#include "elf-strtab.h"
#include "elf-versions.h"

#include <obxlink.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

namespace obxlib {

// ---------------------------------------------------------------- hashes

unsigned long obx_elf_hash(const char *name) {
  // The hash is kept in 32 bits, so a host with a 64-bit unsigned long gives the same value as one
  // with 32. Each byte is added after a shift of four: "ab" goes 0x61, then 0x610 + 0x62 = 0x672.
  // The empty name hashes to 0.
  std::uint32_t h = 0;
  // Bytes are taken as unsigned, since a char above 0x7f would otherwise be added as a negative
  // number on hosts where char is signed.
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
    h = (h << 4) + *p;
    // Once the top four bits fill, they are folded back into bits 4 to 7 and cleared. That keeps h
    // below 2^28, so the next shift by four pushes no set bit out.
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

// Starts from 5381 and takes h * 33 + byte, wrapping modulo 2^32: "" gives 5381 and "a" gives 5381
// * 33 + 97 = 177670. As in obx_elf_hash, the bytes are unsigned and the state is 32 bits wide
// whatever the host's long is.
unsigned long obx_elf_zyx_hash(const char *name) {
  std::uint32_t h = 5381;
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
    h = h * 33 + *p;
  return h;
}

// ---------------------------------------------------------------- private data

// A record smaller than the generic one is reported, and still made large
// enough for every generic field.
obx_boolean obx_elf_allocate_object(obx *abx, std::size_t object_size, elf_object_id object_id) {
  if (object_size < sizeof(elf_obj_tdata))
    obx_assert("elf", 236);
  // A back end passes the size of its own larger record, which has to begin with the generic
  // fields because the pointer is stored as an elf_obj_tdata.
  std::size_t size = std::max(object_size, sizeof(elf_obj_tdata));
  auto *tdata = static_cast<elf_obj_tdata *>(obx_zalloc(abx, static_cast<obx_size_type>(size)));
  if (tdata == nullptr)
    return FALSE;
  // Stored after the allocation has succeeded, so a failure leaves the descriptor's old pointer in
  // place.
  abx->tdata.elf_obj_data = tdata;
  tdata->object_id = object_id;
  // All bits set rather than 0, because 0 is a size that a file without program headers can really
  // have.
  tdata->program_header_size = static_cast<obx_size_type>(-1);
  return TRUE;
}

obx_boolean obx_elf_make_generic_object(obx *abx) {
  return obx_elf_allocate_object(abx, sizeof(elf_obj_tdata), GENERIC_ELF_TDATA);
}

// Core files use the same record as objects, which is why the note readers below can store the
// process id, signal and command through elf_tdata.
obx_boolean obx_elf_mkcorefile(obx *abx) { return obx_elf_make_generic_object(abx); }

// Sections made for output take their default type and flags from their
// name; sections read from a file take their header's later.
obx_boolean _obx_elf_new_section_hook(obx *abx, asection *section) {
  // A record already hung on the section is kept, so a caller may attach a larger one first. It
  // has to work with elf_section_data, which is applied to it below.
  if (section->used_by_obx == nullptr) {
    void *data = obx_zalloc(abx, sizeof(obx_elf_section_data));
    if (data == nullptr)
      return FALSE;
    section->used_by_obx = data;
  }
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // Must be set before get_sec_type_attr is called: _obx_elf_get_sec_type_attr reads use_rela_p to
  // decide whether a name may match the ".rel" row.
  section->use_rela_p = bed->default_use_rela_p;
  if ((section->flags == OBX_SECT_NO_FLAGS && abx->direction != read_direction) ||
      (section->flags & OBX_SECT_LINKER_MADE) != 0) {
    // A null answer means that the name has no default, and the header's type and flags stay as
    // they are.
    const obx_elf_special_section *entry = bed->get_sec_type_attr(abx, section);
    if (entry != nullptr) {
      elf_section_data(section)->this_hdr.sh_type = entry->type;
      elf_section_data(section)->this_hdr.sh_flags = entry->attr;
    }
  }
  return _obx_generic_new_section_hook(abx, section);
}

// Tests for the ELF data first, because a section that has not been through the new-section hook
// may have none to read a group name from.
const char *_obx_elf_group_name(const asection *section) {
  return section->used_by_obx != nullptr ? elf_group_name(section) : nullptr;
}

// ---------------------------------------------------------------- special sections

namespace {

// Shorthand for the flags of writable data (WA) and of code (AX) in the rows below.
constexpr obx_vma WA = SHF_WRITE | SHF_ALLOC;
constexpr obx_vma AX = SHF_ALLOC | SHF_EXECINSTR;

// A row holds the prefix, its length, a suffix rule, the default type and the default flags; a
// null prefix ends the table. The rule 0 wants the exact name, -2 also lets a "." follow, and -1
// lets anything follow. A positive rule is the length of an ending that is stored right after the
// prefix. So ".bss" and ".bss.x" match here, but ".bssx" does not.
constexpr obx_elf_special_section special_sections_b[] = {
    {".bss", 4, -2, SHT_NOBITS, WA},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_c[] = {
    {".comment", 8, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

// ".data1" fails the ".data" row, since "1" is not a ".", and goes on to its own row. ".debug"
// wants the exact name, so a debug section without a row, such as ".debug_str", gets no default
// from this table.
constexpr obx_elf_special_section special_sections_d[] = {
    {".data", 5, -2, SHT_PROGBITS, WA},
    {".data1", 6, 0, SHT_PROGBITS, WA},
    {".debug", 6, 0, SHT_PROGBITS, 0},
    {".debug_line", 11, 0, SHT_PROGBITS, 0},
    {".debug_info", 11, 0, SHT_PROGBITS, 0},
    {".debug_abbrev", 13, 0, SHT_PROGBITS, 0},
    {".debug_aranges", 14, 0, SHT_PROGBITS, 0},
    {".dynamic", 8, 0, SHT_DYNAMIC, SHF_ALLOC},
    {".dynstr", 7, 0, SHT_STRTAB, SHF_ALLOC},
    {".dynsym", 7, 0, SHT_DYNSYM, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

// Both rows want the exact name, so ".fini" does not take ".fini_array" although it comes first.
constexpr obx_elf_special_section special_sections_f[] = {
    {".fini", 5, 0, SHT_PROGBITS, AX},
    {".fini_array", 11, 0, SHT_FINI_ARRAY, WA},
    {nullptr, 0, 0, 0, 0},
};

// Serves names that begin with ".g" and, through the letter change in _obx_elf_get_sec_type_attr,
// those that begin with ".z". The ".got" row is exact, so ".got.plt" finds no default here.
constexpr obx_elf_special_section special_sections_g[] = {
    {".zyx.linkonce.b", 15, -2, SHT_NOBITS, WA},
    {".got", 4, 0, SHT_PROGBITS, WA},
    {".zyx.version", 12, 0, SHT_ZYX_versym, 0},
    {".zyx.version_d", 14, 0, SHT_ZYX_verdef, 0},
    {".zyx.version_r", 14, 0, SHT_ZYX_verneed, 0},
    {".zyx.liblist", 12, 0, SHT_ZYX_LIBLIST, SHF_ALLOC},
    {".zyx.conflict", 13, 0, SHT_RELA, SHF_ALLOC},
    {".zyx.hash", 9, 0, SHT_ZYX_HASH, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_h[] = {
    {".hash", 5, 0, SHT_HASH, SHF_ALLOC},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_i[] = {
    {".init", 5, 0, SHT_PROGBITS, AX},
    {".init_array", 11, 0, SHT_INIT_ARRAY, WA},
    {".interp", 7, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_l[] = {
    {".line", 5, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

// The order matters: ".note" accepts anything after it, so placed first it would take
// ".note.ZYX-stack" and give it the type SHT_NOTE.
constexpr obx_elf_special_section special_sections_n[] = {
    {".note.ZYX-stack", 15, 0, SHT_PROGBITS, 0},
    {".note", 5, -1, SHT_NOTE, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_p[] = {
    {".preinit_array", 14, 0, SHT_PREINIT_ARRAY, WA},
    {".plt", 4, 0, SHT_PROGBITS, AX},
    {nullptr, 0, 0, 0, 0},
};

// ".rela" has to stand before ".rel". With use_rela_p clear, the ".rel" row accepts any following
// character, so it would claim ".rela.text" and type it SHT_REL.
constexpr obx_elf_special_section special_sections_r[] = {
    {".rodata", 7, -2, SHT_PROGBITS, SHF_ALLOC},
    {".rodata1", 8, 0, SHT_PROGBITS, SHF_ALLOC},
    {".rela", 5, -1, SHT_RELA, 0},
    {".rel", 4, -1, SHT_REL, 0},
    {nullptr, 0, 0, 0, 0},
};

// The ".stabstr" row is split into a prefix of 5 (".stab") and an ending of 3 ("str"). It matches
// ".stabstr" and also ".stab.indexstr", while plain ".stab" is too short for both parts.
constexpr obx_elf_special_section special_sections_s[] = {
    {".shstrtab", 9, 0, SHT_STRTAB, 0},
    {".strtab", 7, 0, SHT_STRTAB, 0},
    {".symtab", 7, 0, SHT_SYMTAB, 0},
    {".stabstr", 5, 3, SHT_STRTAB, 0},
    {nullptr, 0, 0, 0, 0},
};

// Thread-local data follows the same split as ordinary data: ".tbss" takes no file space, ".tdata"
// does, and both add SHF_TLS.
constexpr obx_elf_special_section special_sections_t[] = {
    {".text", 5, -2, SHT_PROGBITS, AX},
    {".tbss", 5, -2, SHT_NOBITS, WA | SHF_TLS},
    {".tdata", 6, -2, SHT_PROGBITS, WA | SHF_TLS},
    {nullptr, 0, 0, 0, 0},
};

// The shared tables by the second character of a name, 'b' to 't'.
constexpr const obx_elf_special_section *special_sections[] = {
    special_sections_b, special_sections_c, special_sections_d, nullptr, special_sections_f, special_sections_g,
    special_sections_h, special_sections_i, nullptr, nullptr, special_sections_l, nullptr, special_sections_n,
    nullptr, special_sections_p, nullptr, special_sections_r, special_sections_s, special_sections_t,
};
// The lookup indexes by letter - 'b', so a dropped entry would shift all later tables. The 19
// entries run from 'b' at 0 to 't' at 18, with nullptr holding the place of a letter that has no
// table.
static_assert(std::size(special_sections) == 't' - 'b' + 1);

// What may follow a row's prefix in a name.  A RELA section's name matches
// the ".rel" row only when a "." follows the prefix.
bool rest_matches(const char *name, std::size_t length, const obx_elf_special_section &row, unsigned int rela) {
  // The caller has already matched the prefix, so the name is at least this long and
  // name[prefix_length] is at worst its closing NUL.
  auto prefix_length = static_cast<std::size_t>(row.prefix_length);
  // For a positive rule the name must be long enough to hold prefix and ending without overlap;
  // what stands between the two is free.
  if (row.suffix_length > 0) {
    auto suffix_length = static_cast<std::size_t>(row.suffix_length);
    return length >= prefix_length + suffix_length &&
           std::memcmp(name + length - suffix_length, row.prefix + prefix_length, suffix_length) == 0;
  }
  // From here the rule is 0, -1 or -2. An exact name satisfies all three, so it is settled first.
  char next = name[prefix_length];
  if (next == '\0')
    return true;
  if (row.suffix_length == 0)
    return false;
  if (next == '.')
    return true;
  // What is left is a character other than "." after the prefix, which rule -1 alone allows. For a
  // RELA section it is refused on the SHT_REL row, so such a section is not typed as REL because
  // its name merely starts with ".rel".
  return row.suffix_length == -1 && !(rela != 0 && row.type == SHT_REL);
}

}  // namespace

const obx_elf_special_section *_obx_elf_get_special_section(const char *name,
                                                            const obx_elf_special_section *table,
                                                            unsigned int rela) {
  std::size_t length = std::strlen(name);
  // The first row that matches wins, so where two rows could take the same name the more specific
  // one has to stand earlier in its table.
  for (const obx_elf_special_section *row = table; row->prefix != nullptr; ++row) {
    auto prefix_length = static_cast<std::size_t>(row->prefix_length);
    // The length is tested before the comparison, which keeps memcmp inside a name shorter than
    // the prefix.
    if (length < prefix_length || std::memcmp(name, row->prefix, prefix_length) != 0)
      continue;
    if (rest_matches(name, length, *row, rela))
      return row;
  }
  return nullptr;
}

// Finds the default type and flags for a section's name. The back end's own table is asked first,
// so its rows override the shared ones, and a name it does not know falls through to the table
// chosen by the second character. Null means no default.
const obx_elf_special_section *_obx_elf_get_sec_type_attr(obx *abx, asection *section) {
  const char *name = section->name;
  if (name == nullptr)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  if (bed->special_sections != nullptr) {
    const obx_elf_special_section *row = _obx_elf_get_special_section(name, bed->special_sections, section->use_rela_p);
    if (row != nullptr)
      return row;
  }
  // The shared tables hold dotted names, so any other name is done here. For the name "." the next
  // character is the NUL, which the range test below turns away.
  if (name[0] != '.')
    return nullptr;
  // The rows of the ".zyx" sections stand in the 'g' table; without this
  // they could never match.
  char letter = name[1] == 'z' ? 'g' : name[1];
  // The bounds keep the index within special_sections: ".text" uses entry 18, while ".xdata" is
  // refused because 'x' lies past 't'.
  if (letter < 'b' || letter > 't')
    return nullptr;
  const obx_elf_special_section *table = special_sections[letter - 'b'];
  // A letter inside the range may still have no table: ".eh_frame" reaches the nullptr kept for
  // 'e' and gets no default.
  return table != nullptr ? _obx_elf_get_special_section(name, table, section->use_rela_p) : nullptr;
}

// Handles the simple case of relocatable output, where out_obx is set and the symbol is not a
// section symbol. The entry then moves with its section: address 0x10 in a section placed at
// output offset 0x200 becomes 0x210, and the contents stay untouched. An in-place relocation with
// a non-zero addend is not simple, so it gets obx_reloc_continue, which leaves the work to the
// caller, as do the remaining cases.
obx_reloc_status_type obx_elf_generic_reloc(obx *, arelent *reloc_entry, asymbol *symbol, void *,
                                            asection *input_section, obx *out_obx, char **) {
  if (out_obx != nullptr && (symbol->flags & OBX_SYM_SECTION) == 0 &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return obx_reloc_ok;
  }
  return obx_reloc_continue;
}

// Reports success without looking at its arguments: these relocations change neither the section's
// contents nor their own entry.
obx_reloc_status_type _obx_elf_rel_vtable_reloc_fn(obx *, arelent *, asymbol *, void *, asection *, obx *, char **) {
  return obx_reloc_ok;
}

// ---------------------------------------------------------------- core files

namespace {

// The thread id of the last QNX status note, which the register notes
// after it use; shared by every descriptor, as those notes are ordered.
long qnx_thread_id = 1;

// Rounds down to a power of two: 0x1000 and 0x1800 both give 12. The values 0 and 1 both give 0,
// so an alignment of 0 is treated as no alignment.
unsigned int floor_log2(obx_vma value) {
  unsigned int power = 0;
  while (value > 1) {
    value >>= 1;
    ++power;
  }
  return power;
}

// Copies a name into the descriptor's memory. The callers format names in stack buffers, and a
// section's name has to outlive those.
char *arena_name(obx *abx, const char *name) {
  std::size_t length = std::strlen(name) + 1;
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length)));
  if (copy != nullptr)
    std::memcpy(copy, name, length);
  return copy;
}

// The process and thread ids as one number: pid + (lwpid << 16).
long core_thread_key(obx *abx) {
  const elf_obj_tdata *t = elf_tdata(abx);
  // The sum is done unsigned, where the shift cannot overflow a signed int, and then narrowed to
  // 32 bits. Process 100 with thread 2 gives 100 + 131072 = 131172; with thread 0 the key is the
  // process id alone.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t->core_pid) +
                                   (static_cast<std::uint32_t>(t->core_lwpid) << 16));
}

// A section of the note's descriptor, or a part of it.
asection *note_section(obx *abx, const char *name, obx_size_type size, file_ptr filepos, unsigned int power) {
  char *copy = arena_name(abx, name);
  if (copy == nullptr)
    return nullptr;
  // The "anyway" call is used because a core file may bring the same name more than once, and each
  // note still needs a section.
  asection *sect = obx_make_section_anyway_with_flags(abx, copy, OBX_SECT_HAS_CONTENTS);
  if (sect == nullptr)
    return nullptr;
  // Only the place in the file is recorded. The note's bytes are not copied, so the section stays
  // valid after read_segment_notes frees its buffer.
  sect->size = size;
  sect->filepos = filepos;
  sect->alignment_power = power;
  return sect;
}

// A per-thread section "base/number", and the plain-name copy when wanted.
bool thread_section(obx *abx, const char *base, long number, obx_size_type size, file_ptr filepos,
                    bool plain_copy) {
  char name[100];
  std::snprintf(name, sizeof name, "%s/%ld", base, number);
  // The power 2 aligns the section to 4 bytes. The plain copy made next takes size, position and
  // alignment from this section, so it has to exist first.
  asection *sect = note_section(abx, name, size, filepos, 2);
  return sect != nullptr && (!plain_copy || elfcore_maybe_make_sect(abx, base, sect));
}

bool make_note_pseudosection(obx *abx, const char *name, const Elf_Internal_Note *note) {
  return _obx_elfcore_make_pseudosection(abx, name, note->descsz, note->descpos);
}

// The owner name begins with prefix, within the note's own name bytes.
bool owner_is(const Elf_Internal_Note *note, const char *prefix) {
  // The prefix is compared without its NUL, so "QNX" accepts any longer owner name that starts
  // with it. The length test comes first because the note's name need not be as long as the
  // prefix.
  std::size_t length = std::strlen(prefix);
  return note->namesz >= length && std::memcmp(note->namedata, prefix, length) == 0;
}

// The owner name is exactly name (its NUL included in namesz).
bool owner_equals(const Elf_Internal_Note *note, const char *name) {
  // Counting the NUL makes "LINUX" demand a namesz of exactly 6, so neither a longer owner name
  // nor one stored without its NUL matches.
  std::size_t length = std::strlen(name) + 1;
  return note->namesz == length && std::memcmp(note->namedata, name, length) == 0;
}

// Reads a word in the core file's byte order. There is no bounds check here: the caller must
// already know that descsz covers at + 4 bytes.
std::uint32_t desc_word(obx *abx, const Elf_Internal_Note *note, std::size_t at) {
  return static_cast<std::uint32_t>(obx_get_32(abx, note->descdata + at));
}

bool grok_netbsd_note(obx *abx, const Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(abx);
  // "NetBSD-CORE@<lwpid>": the thread id, read within the name's bytes.
  const char *at = static_cast<const char *>(std::memchr(note->namedata, '@', note->namesz));
  if (at != nullptr) {
    long lwp = 0;
    const char *end = note->namedata + note->namesz;
    for (const char *p = at + 1; p < end && *p >= '0' && *p <= '9'; ++p)
      lwp = (lwp * 10 + (*p - '0')) & 0x7fffffff;
    // Set before any section is made below, since the section's number comes from core_thread_key.
    // For "NetBSD-CORE@3" and process 100, a register note becomes ".reg/196708", which is 100 + 3
    // * 65536.
    t->core_lwpid = static_cast<int>(lwp);
  }
  if (note->type == 1) {
    // 0x9b is 0x7c + 31, the end of the command field, which is the last one read here.
    if (note->descsz < 0x9b)
      return true;  // too short for its fields: passed over
    t->core_signal = static_cast<int>(desc_word(abx, note, 0x08));
    t->core_pid = static_cast<int>(desc_word(abx, note, 0x50));
    // The field may fill all 31 bytes without a NUL, so the bounded copy is used and adds its own.
    t->core_command = _obx_elfcore_strndup(abx, note->descdata + 0x7c, 31);
    return t->core_command != nullptr && make_note_pseudosection(abx, ".note.netbsdcore.procinfo", note);
  }
  // No architecture of this library keeps its registers in types 32 and 34.
  if (note->type == 33)
    return make_note_pseudosection(abx, ".reg", note);
  if (note->type == 35)
    return make_note_pseudosection(abx, ".reg2", note);
  // Unknown types count as success. A false answer would fail the reading of the whole note
  // segment, not just of this note.
  return true;
}

bool grok_qnx_note(obx *abx, const Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(abx);
  // The notes of one thread come as a group: type 8 gives the thread id, and types 9 and 10 after
  // it carry no id of their own.
  switch (note->type) {
  case 7:
    return make_note_pseudosection(abx, ".qnx_core_info", note);
  case 8: {
    // The last field read is the 2-byte signal at offset 14, so 16 bytes are enough for all of
    // them.
    if (note->descsz < 16)
      return true;  // too short for its fields: passed over
    t->core_pid = static_cast<int>(desc_word(abx, note, 0));
    // Kept beyond this call, because the register notes of types 9 and 10 take their section
    // number from it.
    qnx_thread_id = static_cast<std::int32_t>(desc_word(abx, note, 4));
    // A non-zero signal marks the thread that received it, and that thread becomes the one the
    // core file is about. A zero signal leaves an earlier thread's choice alone.
    if (obx_get_16(abx, note->descdata + 14) != 0) {
      t->core_signal = static_cast<int>(obx_get_16(abx, note->descdata + 14));
      t->core_lwpid = static_cast<int>(qnx_thread_id);
    }
    // Bit 0x80 of the word at offset 8 selects the thread too, even when it carries no signal.
    if ((desc_word(abx, note, 8) & 0x80) != 0)
      t->core_lwpid = static_cast<int>(qnx_thread_id);
    char name[100];
    std::snprintf(name, sizeof name, ".qnx_core_status/%ld", qnx_thread_id);
    asection *sect = note_section(abx, name, note->descsz, static_cast<file_ptr>(note->descpos), 2);
    // The plain ".qnx_core_status" is made from the first status note; later ones find it present
    // and add just their numbered section.
    return sect != nullptr && elfcore_maybe_make_sect(abx, ".qnx_core_status", sect);
  }
  case 9:
  case 10:
    // The plain ".reg" or ".reg2" is made just for the selected thread, so a debugger that opens
    // the plain name sees that thread's registers. This relies on the status note having been read
    // before.
    return thread_section(abx, note->type == 9 ? ".reg" : ".reg2", qnx_thread_id, note->descsz,
                          static_cast<file_ptr>(note->descpos), qnx_thread_id == t->core_lwpid);
  default:
    return true;
  }
}

// The section takes the note's whole name, its last byte made a NUL.
bool grok_spu_note(obx *abx, const Elf_Internal_Note *note) {
  // The dispatcher has matched "SPU/", so namesz is at least 4 and the index namesz - 1 below is
  // in range.
  auto *name = static_cast<char *>(obx_alloc(abx, note->namesz));
  if (name == nullptr)
    return false;
  std::memcpy(name, note->namedata, note->namesz);
  name[note->namesz - 1] = '\0';
  asection *sect = obx_make_section_anyway_with_flags(abx, name, OBX_SECT_HAS_CONTENTS);
  if (sect == nullptr)
    return false;
  sect->size = note->descsz;
  sect->filepos = static_cast<file_ptr>(note->descpos);
  // The power 1 means an alignment of 2 bytes, unlike the 4 bytes of the other note sections.
  sect->alignment_power = 1;
  return true;
}

// The Windows process status: its kind at 0, then per kind its fields.
bool grok_win32_note(obx *abx, const Elf_Internal_Note *note) {
  // The caller has checked for 728 bytes, so all the fixed offsets below lie inside the
  // descriptor.
  elf_obj_tdata *t = elf_tdata(abx);
  switch (desc_word(abx, note, 0)) {
  case 1:
    t->core_pid = static_cast<int>(desc_word(abx, note, 8));
    t->core_signal = static_cast<int>(desc_word(abx, note, 12));
    return true;
  case 2: {
    std::uint32_t tid = desc_word(abx, note, 8);
    // The 716 bytes of thread registers follow a 12-byte head, and 12 + 716 is the 728 that
    // grok_generic_note asks for. The section therefore starts 12 bytes into the descriptor.
    return thread_section(abx, ".reg", static_cast<long>(tid), 716, static_cast<file_ptr>(note->descpos + 12),
                          tid != 0);
  }
  case 3: {
    char name[100];
    // The number is the word at offset 4 in at least eight hex digits: 0x400000 gives
    // ".module/00400000". The section itself covers the whole descriptor.
    std::snprintf(name, sizeof name, ".module/%08lx", static_cast<unsigned long>(desc_word(abx, note, 4)));
    return note_section(abx, name, note->descsz, static_cast<file_ptr>(note->descpos), 2) != nullptr;
  }
  default:
    return true;
  }
}

// Takes the notes whose owner has no reader of its own and goes by type. A type that is not
// listed, or one with the wrong owner, is passed over with success so that the rest of the segment
// is still read.
bool grok_generic_note(obx *abx, Elf_Internal_Note *note) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  switch (note->type) {
  case 1:
    // The layout of the process status depends on the machine, so the back end reads it. Its
    // answer is dropped: a note it cannot use does not fail the core file.
    if (bed->elf_backend_grok_prstatus != nullptr)
      bed->elf_backend_grok_prstatus(abx, note);
    return true;
  case 2:
    return make_note_pseudosection(abx, ".reg2", note);
  case 3:
  case 13:
    if (bed->elf_backend_grok_psinfo != nullptr)
      bed->elf_backend_grok_psinfo(abx, note);
    return true;
  case 6: {
    // The vector belongs to the process and not to a thread, so the section has the plain name and
    // no numbered twin.
    asection *sect = obx_make_section_with_flags(abx, ".auxv", OBX_SECT_HAS_CONTENTS);
    if (sect == nullptr)
      return false;
    sect->size = note->descsz;
    sect->filepos = static_cast<file_ptr>(note->descpos);
    sect->alignment_power = 2;
    return true;
  }
  case 18:
    // The type number alone does not settle the format, so the owner is checked as well. The size
    // test covers the largest kind, which lets grok_win32_note read without checks of its own.
    if (note->descsz < 728 || !owner_is(note, "win32"))
      return true;
    return grok_win32_note(abx, note);
  case NT_PPC_VMX:
    // The type counts only under the exact owner "LINUX", the name that elfcore_write_ppc_vmx
    // writes. Under another owner the note is skipped and still counts as success.
    return !owner_equals(note, "LINUX") || make_note_pseudosection(abx, ".reg-ppc-vmx", note);
  case NT_PRXFPREG:
    return !owner_equals(note, "LINUX") || make_note_pseudosection(abx, ".reg-xfp", note);
  default:
    return true;
  }
}

bool read_segment_notes(obx *abx, const Elf_Internal_Phdr *hdr) {
  // The segment must lie in the file before anything is allocated for it.
  file_ptr file_size = obx_get_size(abx);
  // The sum is taken in 64 bits so that a large offset plus size cannot wrap and seem to fit. A
  // file size of 0 or less tells nothing, and the test is then left out.
  if (file_size > 0 && std::uint64_t{hdr->p_offset} + hdr->p_filesz > static_cast<std::uint64_t>(file_size)) {
    obx_set_error(obx_error_file_truncated);
    return false;
  }
  if (obx_seek(abx, static_cast<file_ptr>(hdr->p_offset), SEEK_SET) != 0)
    return false;
  // The buffer lives just for this call. What the note readers keep is copied into the
  // descriptor's memory or recorded as a file position.
  auto *buffer = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(hdr->p_filesz)));
  if (buffer == nullptr)
    return false;
  // A short read counts as failure, and the notes are then not parsed. The segment's file offset
  // goes along so that a note's descriptor can be given its position in the file.
  bool ok = obx_bread(buffer, static_cast<obx_size_type>(hdr->p_filesz), abx) == hdr->p_filesz &&
            elf_parse_notes(abx, buffer, static_cast<std::size_t>(hdr->p_filesz),
                            static_cast<file_ptr>(hdr->p_offset));
  std::free(buffer);
  return ok;
}

}  // namespace

// Sends a note to the reader for its owner. The test is by prefix, because some owners put more
// after it, such as a thread id or a path; everything else goes to the reader that works by type.
// False stands for a real failure, such as no memory, and not for an unknown note.
obx_boolean elfcore_grok_core_note(obx *abx, Elf_Internal_Note *note) {
  if (owner_is(note, "NetBSD-CORE"))
    return grok_netbsd_note(abx, note);
  if (owner_is(note, "QNX"))
    return grok_qnx_note(abx, note);
  if (owner_is(note, "SPU/"))
    return grok_spu_note(abx, note);
  return grok_generic_note(abx, note);
}

// Copies a fixed-size text field that may lack a NUL. The copy lives in the descriptor's memory
// and always ends in one: a full 31-byte field takes 32 bytes, and a field holding "ls" and a NUL
// takes 3.
char *_obx_elfcore_strndup(obx *abx, const char *start, std::size_t max) {
  const void *end = std::memchr(start, '\0', max);
  std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - start) : max;
  auto *dups = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length + 1)));
  if (dups == nullptr)
    return nullptr;
  std::memcpy(dups, start, length);
  dups[length] = '\0';
  return dups;
}

// Makes the plain-name twin of a numbered section. If the name exists already it is left alone and
// that counts as success, so the first thread to ask for it keeps it. The twin points at the same
// bytes of the file, with no contents copied.
obx_boolean elfcore_maybe_make_sect(obx *abx, const char *name, asection *sect) {
  if (obx_get_section_by_name(abx, name) != nullptr)
    return TRUE;
  asection *sect2 = obx_make_section_with_flags(abx, name, sect->flags);
  if (sect2 == nullptr)
    return FALSE;
  sect2->size = sect->size;
  sect2->filepos = sect->filepos;
  sect2->alignment_power = sect->alignment_power;
  return TRUE;
}

// Makes two sections over the same bytes: the name with the process and thread key, and the plain
// name if it is still free. The ids must therefore be stored in the descriptor before this is
// called.
obx_boolean _obx_elfcore_make_pseudosection(obx *abx, const char *name, obx_size_type size, file_ptr filepos) {
  return thread_section(abx, name, core_thread_key(abx), size, filepos, true);
}

// Appends one note to a malloc'ed buffer and returns the buffer, which may have moved; the caller
// must use the returned pointer from then on. On failure the answer is null, *bufsiz is unchanged
// and the old buffer still belongs to the caller. buf may be null when *bufsiz is 0.
char *elfcore_write_note(obx *abx, char *buf, std::size_t *bufsiz, const char *name, int type, const void *input,
                         std::size_t size) {
  // The name counts with its NUL, and a null name counts as 0 bytes and writes none.
  const std::size_t namesz = name != nullptr ? std::strlen(name) + 1 : 0;
  const std::size_t name_room = (namesz + 3) & ~std::size_t{3};
  // The header's size words are 32 bits wide, and the buffer's new size
  // must not wrap: such a note cannot be written.
  if (namesz > 0xffffffffu || size > 0xffffffffu - 3 || name_room > SIZE_MAX - 12 ||
      ((size + 3) & ~std::size_t{3}) > SIZE_MAX - 12 - name_room) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  const std::size_t data_room = (size + 3) & ~std::size_t{3};
  // The note is a 12-byte header, then the name and the data, each padded to 4 bytes. "CORE" with
  // 10 bytes of data needs 12 + 8 + 12 = 32.
  const std::size_t length = 12 + name_room + data_room;
  if (*bufsiz > SIZE_MAX - length) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  // The result goes to a new variable because a failed realloc leaves buf allocated, and the
  // caller still has to be able to free it.
  auto *grown = static_cast<char *>(std::realloc(buf, *bufsiz + length));
  if (grown == nullptr) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  auto *dest = reinterpret_cast<std::uint8_t *>(grown + *bufsiz);
  // The header records the sizes without padding, 5 and 10 in the example above; a reader rounds
  // them up itself to find the next part.
  obx_h_put_32(abx, namesz, dest);
  obx_h_put_32(abx, size, dest + 4);
  obx_h_put_32(abx, static_cast<std::uint32_t>(type), dest + 8);
  dest += 12;
  // Clears the whole area before the copies, so the padding bytes are zero and not leftovers of
  // the heap.
  std::memset(dest, 0, name_room + data_room);
  if (namesz != 0)
    std::memcpy(dest, name, namesz);
  if (size != 0)
    std::memcpy(dest + name_room, input, size);
  *bufsiz += length;
  return grown;
}

// Written under type 2, the type that grok_generic_note turns back into ".reg2" when the core file
// is read.
char *elfcore_write_prfpreg(obx *abx, char *buf, std::size_t *bufsiz, const void *fpregs, std::size_t size) {
  return elfcore_write_note(abx, buf, bufsiz, "CORE", NT_FPREGSET, fpregs, size);
}

// The owner has to be "LINUX" here, since the reader accepts this type under that exact name and
// passes it over otherwise.
char *elfcore_write_prxfpreg(obx *abx, char *buf, std::size_t *bufsiz, const void *xfpregs, std::size_t size) {
  return elfcore_write_note(abx, buf, bufsiz, "LINUX", NT_PRXFPREG, xfpregs, size);
}

char *elfcore_write_ppc_vmx(obx *abx, char *buf, std::size_t *bufsiz, const void *vmx, std::size_t size) {
  return elfcore_write_note(abx, buf, bufsiz, "LINUX", NT_PPC_VMX, vmx, size);
}

obx_boolean _obx_elf_make_section_from_phdr(obx *abx, Elf_Internal_Phdr *hdr, int index, const char *type_name) {
  // A segment with file bytes and more memory than that is split in two. With index 2, filesz
  // 0x300 and memsz 0x500, "load2a" holds 0x300 bytes and "load2b" the other 0x200. When one part
  // is empty, the other is named "load2" without a letter, and a segment with both sizes 0 makes
  // no section and succeeds.
  bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;
  bool load = hdr->p_type == PT_LOAD;
  char name[64];
  if (hdr->p_filesz > 0) {
    std::snprintf(name, sizeof name, "%s%d%s", type_name, index, split ? "a" : "");
    char *copy = arena_name(abx, name);
    asection *sect = copy != nullptr ? obx_make_section(abx, copy) : nullptr;
    if (sect == nullptr)
      return FALSE;
    sect->vma = hdr->p_vaddr;
    sect->lma = hdr->p_paddr;
    sect->size = hdr->p_filesz;
    sect->filepos = static_cast<file_ptr>(hdr->p_offset);
    sect->flags |= OBX_SECT_HAS_CONTENTS;
    // The section stores a power, not a byte count, so a p_align of 0x1000 becomes 12.
    sect->alignment_power = floor_log2(hdr->p_align);
    // Only a PT_LOAD segment takes up memory in the running program. The other types give sections
    // that can be read but are not allocated.
    if (load) {
      sect->flags |= OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
      if ((hdr->p_flags & PF_X) != 0)
        sect->flags |= OBX_SECT_CODE;
    }
    if ((hdr->p_flags & PF_W) == 0)
      sect->flags |= OBX_SECT_READ_ONLY;
  }
  // This part has memory but no file bytes, so it gets neither OBX_SECT_HAS_CONTENTS nor, below,
  // OBX_SECT_LOADABLE.
  if (hdr->p_memsz > hdr->p_filesz) {
    std::snprintf(name, sizeof name, "%s%d%s", type_name, index, split ? "b" : "");
    char *copy = arena_name(abx, name);
    asection *sect = copy != nullptr ? obx_make_section(abx, copy) : nullptr;
    if (sect == nullptr)
      return FALSE;
    // Both addresses skip the part that came from the file, so the two sections meet without a
    // gap.
    sect->vma = hdr->p_vaddr + hdr->p_filesz;
    sect->lma = hdr->p_paddr + hdr->p_filesz;
    sect->size = hdr->p_memsz - hdr->p_filesz;
    sect->filepos = static_cast<file_ptr>(hdr->p_offset) + hdr->p_filesz;
    // Takes the lowest set bit of the address, the largest alignment it really has: 0x1300 gives
    // 0x100, so power 8. The segment's own alignment would claim too much for a start in its
    // middle. It is used when it is the smaller one, or when the address is 0 and has no set bit.
    obx_vma align = sect->vma & (~sect->vma + 1);
    if (align == 0 || align > hdr->p_align)
      align = hdr->p_align;
    sect->alignment_power = floor_log2(align);
    if (load) {
      sect->flags |= OBX_SECT_ALLOCATE;
      if ((hdr->p_flags & PF_X) != 0)
        sect->flags |= OBX_SECT_CODE;
      // The part of the segment that was never dumped.
      if (abx->format == obx_core)
        sect->size = 0;
    }
    if ((hdr->p_flags & PF_W) == 0)
      sect->flags |= OBX_SECT_READ_ONLY;
  }
  return TRUE;
}

obx_boolean obx_section_from_phdr(obx *abx, Elf_Internal_Phdr *hdr, int index) {
  // The name passed on becomes the stem of the section's name: a PT_LOAD header at index 0 gives
  // "load0", or "load0a" and "load0b".
  const char *type_name = nullptr;
  switch (hdr->p_type) {
  case PT_NULL: type_name = "null"; break;
  case PT_LOAD: type_name = "load"; break;
  case PT_DYNAMIC: type_name = "dynamic"; break;
  case PT_INTERP: type_name = "interp"; break;
  case PT_SHLIB: type_name = "shlib"; break;
  case PT_PHDR: type_name = "phdr"; break;
  case PT_ZYX_EH_FRAME: type_name = "eh_frame_hdr"; break;
  case PT_ZYX_STACK: type_name = "stack"; break;
  case PT_ZYX_RELRO: type_name = "relro"; break;
  case PT_NOTE:
    // The segment gets its own section before its notes are read, so "note" sections come ahead of
    // the pseudo sections made from the notes inside.
    if (!_obx_elf_make_section_from_phdr(abx, hdr, index, "note"))
      return FALSE;
    // An empty note segment is fine and is not read at all; otherwise a failure in its notes fails
    // the header.
    return hdr->p_filesz == 0 || read_segment_notes(abx, hdr);
  default:
    // Types not named above belong to the processor or the system, and the back end decides what
    // becomes of them. "proc" is the stem it is offered.
    return get_elf_backend_data(abx)->elf_backend_section_from_phdr(abx, hdr, index, "proc");
  }
  return _obx_elf_make_section_from_phdr(abx, hdr, index, type_name);
}

// The command and the signal below come from the core file's notes, so the note segments must have
// been read before these are asked.
char *obx_elf32_core_file_failing_command(obx *abx) { return elf_tdata(abx)->core_command; }

int obx_elf32_core_file_failing_signal(obx *abx) { return elf_tdata(abx)->core_signal; }

obx_boolean obx_elf32_core_file_matches_executable_p(obx *core_obx, obx *exec_obx) {
  // The two files must have the same target. A core file of another one cannot come from this
  // program, whatever its name says.
  if (core_obx->xvec != exec_obx->xvec) {
    obx_set_error(obx_error_system_call);
    return FALSE;
  }
  const char *program = elf_tdata(core_obx)->core_program;
  // A core file that records no program name cannot contradict the choice, so any executable of
  // the right target is accepted.
  if (program == nullptr)
    return TRUE;
  const char *name = exec_obx->filename != nullptr ? exec_obx->filename : "";
  // The recorded name is compared with the last part of the path alone: a core of "ls" matches
  // "/bin/ls", while "/bin/lsx" does not match.
  const char *slash = std::strrchr(name, '/');
  return std::strcmp(program, slash != nullptr ? slash + 1 : name) == 0;
}

// ---------------------------------------------------------------- line lookup and closing

namespace {

// The function around an address from the symbol table: the last function
// or untyped symbol of the section at or below it, named with the file symbol
// before it when that file symbol can be its own.
bool elf_find_function(obx *, asection *section, asymbol **symbols, obx_vma offset, const char **filename,
                       const char **functionname) {
  // Tells whether a file symbol has been met after some other symbol. Until then there is just one
  // leading group of file symbols, and the last of them can stand for every symbol that follows.
  enum { nothing_seen, symbol_seen, file_after_symbol_seen } state = nothing_seen;
  const asymbol *file = nullptr;
  const asymbol *func = nullptr;
  const char *func_file = nullptr;
  obx_vma low_func = 0;
  for (asymbol **p = symbols; p != nullptr && *p != nullptr; ++p) {
    const asymbol *q = *p;
    // The cast below reads ELF fields behind the generic symbol, which exist only when its owner
    // is an ELF descriptor.
    if (q->the_obx == nullptr || obx_get_flavour(q->the_obx) != obx_target_elf_flavour)
      continue;
    unsigned type = ELF_ST_TYPE(reinterpret_cast<const elf_symbol_type *>(q)->internal_elf_sym.st_info);
    if (type == STT_FILE) {
      file = q;
      if (state == symbol_seen)
        state = file_after_symbol_seen;
      continue;
    }
    // The best candidate has the highest value not above the offset. With symbols at 0x10, 0x40
    // and 0x80, offset 0x50 picks 0x40. Of two at the same value the later wins, because the test
    // against low_func allows equality.
    if ((type == STT_NOTYPE || type == STT_FUNC) && q->section == section && q->value >= low_func &&
        q->value <= offset) {
      func = q;
      low_func = q->value;
      // Local symbols stand behind the file symbol they belong to, so they take the last one seen.
      // Globals come after all locals, where the last file symbol is merely the last of several.
      // In the order a.c, f, b.c, g, main, the global main gets no file name, while the local g
      // gets b.c.
      func_file = file != nullptr && ((q->flags & OBX_SYM_LOCAL) != 0 || state != file_after_symbol_seen)
                      ? file->name
                      : nullptr;
    }
    if (state == nothing_seen)
      state = symbol_seen;
  }
  // No candidate leaves the caller's results untouched. A function found without a file of its own
  // sets *filename to null.
  if (func == nullptr)
    return false;
  if (filename != nullptr)
    *filename = func_file;
  *functionname = func->name;
  return true;
}

}  // namespace

// DWARF 1 is asked first, then DWARF 2, then stabs; the symbols name the
// function a reader left unnamed.
obx_boolean _obx_elf_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                       const char **filename, const char **functionname, unsigned int *line) {
  // The first reader that succeeds settles the line, and the later ones are not asked.
  if (_obx_dwarf1_find_nearest_line(abx, section, symbols, offset, filename, functionname, line) ||
      _obx_dwarf2_find_nearest_line(abx, section, symbols, offset, filename, functionname, line, 0,
                                    &elf_tdata(abx)->dwarf2_find_line_info)) {
    // The symbols fill just the gaps: a file name the reader has found is protected by passing a
    // null pointer in its place.
    if (*functionname == nullptr)
      elf_find_function(abx, section, symbols, offset, *filename != nullptr ? nullptr : filename, functionname);
    return TRUE;
  }
  obx_boolean found = FALSE;
  // A false return here is a failure of the reader itself; that stabs have nothing to say is
  // reported through found.
  if (!_obx_stab_section_find_nearest_line(abx, symbols, section, offset, &found, filename, functionname, line,
                                           &elf_tdata(abx)->find_line_info))
    return FALSE;
  // A stabs answer with neither a function nor a line is of no use, so the search goes on to the
  // symbols.
  if (found && (*functionname != nullptr || *line != 0))
    return TRUE;
  if (symbols == nullptr)
    return FALSE;
  // The symbol table names a function and perhaps a file but knows no lines, so on success the
  // line is set to 0 to say so.
  if (!elf_find_function(abx, section, symbols, offset, filename, functionname))
    return FALSE;
  *line = 0;
  return TRUE;
}

obx_boolean _obx_elf_find_line(obx *abx, asymbol **symbols, asymbol *symbol, const char **filename,
                               unsigned int *line) {
  // Uses the same dwarf2_find_line_info slot as the nearest-line lookup, so what has been parsed
  // for one is at hand for the other.
  return _obx_dwarf2_find_line(abx, symbols, symbol, filename, line, 0, &elf_tdata(abx)->dwarf2_find_line_info);
}

obx_boolean _obx_elf_find_inliner_info(obx *abx, const char **filename, const char **functionname,
                                       unsigned int *line) {
  return _obx_dwarf2_find_inliner_info(abx, filename, functionname, line, &elf_tdata(abx)->dwarf2_find_line_info);
}

// .L and .. begin assembler-local names, as does _.L_.
obx_boolean _obx_elf_is_local_label_name(obx *, const char *name) {
  // The tests go from left to right and stop at the first mismatch, so a name shorter than the
  // pattern is not read past its NUL. ".L12" and "..x" match, and ".text" does not.
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.'))
    return TRUE;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

alent *_obx_elf_get_lineno(obx *, asymbol *) { _obx_abort("elf", 6982, "_obx_elf_get_lineno"); }

obx_boolean _obx_elf_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine) {
  obx_architecture own = get_elf_backend_data(abx)->arch;
  // A back end for one architecture refuses any other. If either side is unknown there is nothing
  // to contradict, and the generic setter decides.
  if (arch != own && arch != obx_arch_unknown && own != obx_arch_unknown)
    return FALSE;
  return obx_default_set_arch_mach(abx, arch, machine);
}

// No back end here names the PLT entry of a relocation, so no PLT symbols
// are made.
long _obx_elf_get_synthetic_symtab(obx *, long, asymbol **, long, asymbol **, asymbol **result) {
  *result = nullptr;
  return 0;
}

// Gives the byte size of the buffer that obx_get_elf_phdrs fills, so a caller asks here first. -1
// is the error answer for a file that is not ELF, and 0 means no program headers.
long obx_get_elf_phdr_upper_bound(obx *abx) {
  if (obx_get_flavour(abx) != obx_target_elf_flavour) {
    obx_set_error(obx_error_wrong_format);
    return -1;
  }
  return static_cast<long>(elf_elfheader(abx)->e_phnum * sizeof(Elf_Internal_Phdr));
}

// Copies the headers in their internal form and returns how many there are. The buffer must have
// the size given by obx_get_elf_phdr_upper_bound, as its length is not passed and cannot be
// checked.
int obx_get_elf_phdrs(obx *abx, void *phdrs) {
  if (obx_get_flavour(abx) != obx_target_elf_flavour) {
    obx_set_error(obx_error_wrong_format);
    return -1;
  }
  unsigned count = elf_elfheader(abx)->e_phnum;
  if (count != 0 && elf_tdata(abx)->phdr != nullptr)
    std::memcpy(phdrs, elf_tdata(abx)->phdr, count * sizeof(Elf_Internal_Phdr));
  return static_cast<int>(count);
}

obx_boolean _obx_elf_close_and_cleanup(obx *abx) {
  const obx_format format = obx_get_format(abx);
  // A written core file has a section-name table of its own layout too.
  if ((format == obx_object || format == obx_core) && elf_tdata(abx) != nullptr &&
      elf_tdata(abx)->strtab_ptr != nullptr) {
    // The pointer is cleared after the free, so a second call finds nothing to release.
    _obx_elf_strtab_free(elf_tdata(abx)->strtab_ptr);
    elf_tdata(abx)->strtab_ptr = nullptr;
  }
  // The debug readers keep their state for objects, so it is released for that format alone. This
  // needs the ELF data, which holds the pointer to the stabs state.
  if (format == obx_object && elf_tdata(abx) != nullptr) {
    _obx_dwarf2_cleanup_debug_info(abx);
    _obx_stab_cleanup(elf_tdata(abx)->find_line_info);
  }
  return TRUE;
}

// ---------------------------------------------------------------- copying private data

namespace {

// The copy routines below return TRUE when this is false: with a non-ELF file on either side there
// is no private data to carry over, and that is no error.
bool both_elf(const obx *ibx, const obx *outbx) {
  return obx_get_flavour(ibx) == obx_target_elf_flavour && obx_get_flavour(outbx) == obx_target_elf_flavour;
}

}  // namespace

obx_boolean _obx_elf_copy_private_obx_data(obx *ibx, obx *outbx) {
  if (!both_elf(ibx, outbx))
    return TRUE;
  std::uint32_t in = elf_elfheader(ibx)->e_flags;
  // Flags that were set before and differ are reported, but the copy still goes on and the input's
  // flags win.
  if (elf_tdata(outbx)->flags_init && elf_elfheader(outbx)->e_flags != in)
    obx_assert("elf", 1098);
  elf_gp(outbx) = elf_gp(ibx);
  elf_elfheader(outbx)->e_flags = in;
  elf_tdata(outbx)->flags_init = TRUE;
  _obx_elf_copy_obj_attributes(ibx, outbx);
  return TRUE;
}

obx_boolean _obx_elf_init_private_section_data(obx *ibx, asection *isec, obx *outbx, asection *osec,
                                               obx_link_info *info) {
  if (!both_elf(ibx, outbx))
    return TRUE;
  Elf_Internal_Shdr &in = elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr &out = elf_section_data(osec)->this_hdr;
  // The input's type is taken when the output has none yet and its flags are unset or the same as
  // the input's. A section whose flags were changed on purpose may need another type, so it is
  // left open.
  if (out.sh_type == SHT_NULL && (osec->flags == isec->flags || osec->flags == 0))
    out.sh_type = in.sh_type;
  // Only the bits reserved for the system and the processor are handed on, because the generic
  // section flags have no place for them. The |= keeps what the output has already.
  out.sh_flags |= in.sh_flags & (SHF_MASKOS | SHF_MASKPROC);
  // A group the linker made for itself is not the input's to hand on.
  if (info == nullptr || info->relocatable) {
    // A null info means a plain copy and is treated like a relocatable link. In a final link the
    // group membership is not passed on.
    asection *group = elf_sec_group(isec);
    if ((group == nullptr || (group->flags & OBX_SECT_LINKER_MADE) == 0) && (in.sh_flags & SHF_GROUP) != 0) {
      out.sh_flags |= SHF_GROUP;
      // These links still lead to input sections. They are carried over as they are and are not
      // translated to output sections here.
      elf_next_in_group(osec) = elf_next_in_group(isec);
      elf_group_name(osec) = elf_group_name(isec);
    }
    // The group section itself carries no SHF_GROUP; its member list (the
    // writer numbers the members through their output sections) and the
    // symbol naming it are what the output's group needs.
    if ((isec->flags & OBX_SECT_GROUP) != 0 && (isec->flags & OBX_SECT_LINKER_MADE) == 0) {
      elf_next_in_group(osec) = elf_next_in_group(isec);
      elf_group_id(osec) = elf_group_id(isec);
    }
  }
  if ((in.sh_flags & SHF_LINK_ORDER) != 0) {
    // The flag says that this section's order follows another one, so the flag and the section it
    // refers to are copied together.
    out.sh_flags |= SHF_LINK_ORDER;
    elf_linked_to_section(osec) = elf_linked_to_section(isec);
  }
  osec->use_rela_p = isec->use_rela_p;
  return TRUE;
}

obx_boolean _obx_elf_copy_private_section_data(obx *ibx, asection *isec, obx *outbx, asection *osec) {
  if (!both_elf(ibx, outbx))
    return TRUE;
  Elf_Internal_Shdr &in = elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr &out = elf_section_data(osec)->this_hdr;
  out.sh_entsize = in.sh_entsize;
  // For these types sh_info holds a count or an index that describes the contents. Since the
  // contents are copied, the value is copied with them; for other types it is left alone.
  if (in.sh_type == SHT_SYMTAB || in.sh_type == SHT_DYNSYM || in.sh_type == SHT_ZYX_verneed ||
      in.sh_type == SHT_ZYX_verdef)
    out.sh_info = in.sh_info;
  // The null link info selects the plain-copy behaviour there, so groups are kept.
  return _obx_elf_init_private_section_data(ibx, isec, outbx, osec, nullptr);
}

obx_boolean _obx_elf_copy_private_symbol_data(obx *ibx, asymbol *isymarg, obx *outbx, asymbol *osymarg) {
  if (!both_elf(ibx, outbx))
    return TRUE;
  // The owners are checked as well as the two files, because a symbol may belong to another
  // descriptor. The casts below need both owners to be ELF and to have their data.
  obx *iowner = isymarg->the_obx;
  obx *oowner = osymarg->the_obx;
  if (iowner == nullptr || oowner == nullptr || obx_get_flavour(iowner) != obx_target_elf_flavour ||
      obx_get_flavour(oowner) != obx_target_elf_flavour || elf_tdata(iowner) == nullptr ||
      elf_tdata(oowner) == nullptr)
    return TRUE;
  auto *isym = reinterpret_cast<elf_symbol_type *>(isymarg);
  auto *osym = reinterpret_cast<elf_symbol_type *>(osymarg);
  unsigned int shndx = isym->internal_elf_sym.st_shndx;
  // What matters here is an absolute symbol whose raw index still names a section, such as one of
  // the file's own tables, which have no section of their own in the library. Undefined symbols
  // and those in ordinary sections need no such help.
  if (shndx == SHN_UNDEF || !obx_is_abs_section(isymarg->section))
    return TRUE;
  // A table is known by its recorded index (set when writing) or by the held
  // header its slot points to (reading records no index for the two string
  // tables).
  elf_obj_tdata *tdata = elf_tdata(ibx);
  // Reserved index values lie beyond the section count, so the bound also keeps them from being
  // used as a subscript.
  const Elf_Internal_Shdr *slot = shndx < elf_numsections(ibx) ? elf_elfsections(ibx)[shndx] : nullptr;
  const struct {
    unsigned int index;
    const Elf_Internal_Shdr *held;
    unsigned int placeholder;
  } tables[] = {
      {tdata->symtab_section, &tdata->symtab_hdr, SHN_COPY_SYMTAB},
      {tdata->dynsymtab_section, &tdata->dynsymtab_hdr, SHN_COPY_DYNSYM},
      {tdata->strtab_section, &tdata->strtab_hdr, SHN_COPY_STRTAB},
      {tdata->shstrtab_section, &tdata->shstrtab_hdr, SHN_COPY_SHSTRTAB},
      {tdata->symtab_shndx_section, &tdata->symtab_shndx_hdr, SHN_COPY_SYMTAB_SHNDX},
  };
  for (const auto &table : tables)
    if (shndx == table.index || (slot != nullptr && slot == table.held)) {
      // The table will have another index in the output, so the input's number is replaced by a
      // placeholder that names the table. An index of 0 for a table the file lacks cannot match,
      // since SHN_UNDEF has returned above. If no table matches, the index is copied unchanged.
      shndx = table.placeholder;
      break;
    }
  osym->internal_elf_sym.st_shndx = shndx;
  return TRUE;
}

// ---------------------------------------------------------------- printing

namespace {

// Ties a dynamic tag to its printed name. string tells that the entry's value is an offset into
// the linked string table and should be printed as text, not as a number.
struct dynamic_tag_name {
  std::uint32_t tag;
  const char *name;
  bool string;
};

// Searched from end to end, so the order is for the reader alone. A tag without a row, such as 31,
// is printed as hex: "0x1f".
constexpr dynamic_tag_name dynamic_tag_names[] = {
    {1, "NEEDED", true},
    {2, "PLTRELSZ", false},
    {3, "PLTGOT", false},
    {4, "HASH", false},
    {5, "STRTAB", false},
    {6, "SYMTAB", false},
    {7, "RELA", false},
    {8, "RELASZ", false},
    {9, "RELAENT", false},
    {10, "STRSZ", false},
    {11, "SYMENT", false},
    {12, "INIT", false},
    {13, "FINI", false},
    {14, "SONAME", true},
    {15, "RPATH", true},
    {16, "SYMBOLIC", false},
    {17, "REL", false},
    {18, "RELSZ", false},
    {19, "RELENT", false},
    {20, "PLTREL", false},
    {21, "DEBUG", false},
    {22, "TEXTREL", false},
    {23, "JMPREL", false},
    {24, "BIND_NOW", false},
    {25, "INIT_ARRAY", false},
    {26, "FINI_ARRAY", false},
    {27, "INIT_ARRAYSZ", false},
    {28, "FINI_ARRAYSZ", false},
    {29, "RUNPATH", true},
    {30, "FLAGS", false},
    {32, "PREINIT_ARRAY", false},
    {33, "PREINIT_ARRAYSZ", false},
    {0x6ffffdf8, "CHECKSUM", false},
    {0x6ffffdf9, "PLTPADSZ", false},
    {0x6ffffdfa, "MOVEENT", false},
    {0x6ffffdfb, "MOVESZ", false},
    {0x6ffffdfc, "FEATURE", false},
    {0x6ffffdfd, "POSFLAG_1", false},
    {0x6ffffdfe, "SYMINSZ", false},
    {0x6ffffdff, "SYMINENT", false},
    {0x6ffffef5, "ZYX_HASH", false},
    {0x6ffffefa, "CONFIG", true},
    {0x6ffffefb, "DEPAUDIT", true},
    {0x6ffffefc, "AUDIT", true},
    {0x6ffffefd, "PLTPAD", false},
    {0x6ffffefe, "MOVETAB", false},
    {0x6ffffeff, "SYMINFO", false},
    {0x6ffffff0, "VERSYM", false},
    {0x6ffffff9, "RELACOUNT", false},
    {0x6ffffffa, "RELCOUNT", false},
    {0x6ffffffb, "FLAGS_1", false},
    {0x6ffffffc, "VERDEF", false},
    {0x6ffffffd, "VERDEFNUM", false},
    {0x6ffffffe, "VERNEED", false},
    {0x6fffffff, "VERNEEDNUM", false},
    {0x7ffffffd, "AUXILIARY", true},
    {0x7ffffffe, "USED", false},
    {0x7fffffff, "FILTER", true},
};

}  // namespace

// Gives null for an unknown type, which the caller has to handle; print_program_headers then
// prints the number in hex.
const char *_obx_elf_segment_type_name(std::uint32_t type) {
  switch (type) {
  case PT_NULL:
    return "NULL";
  case PT_LOAD:
    return "LOAD";
  case PT_DYNAMIC:
    return "DYNAMIC";
  case PT_INTERP:
    return "INTERP";
  case PT_NOTE:
    return "NOTE";
  case PT_SHLIB:
    return "SHLIB";
  case PT_PHDR:
    return "PHDR";
  case PT_TLS:
    return "TLS";
  case PT_ZYX_EH_FRAME:
    return "EH_FRAME";
  case PT_ZYX_STACK:
    return "STACK";
  case PT_ZYX_RELRO:
    return "RELRO";
  default:
    return nullptr;
  }
}

namespace {

// A symbol's version name: "" for a definition without a name (an empty
// slot, or one without auxiliary entries), as for the local index.
const char *version_name(const elf_obj_tdata *tdata, unsigned int index) {
  // Indices 0 and 1 are reserved and belong to no entry that could name them, so they are answered
  // before any table is looked at.
  if (index == 0)
    return "";
  if (index == 1)
    return "Base";
  // Definitions are stored by index, so index 3 is at verdef[2]. A higher index can come only from
  // a needed version, and that is searched for by its vna_other number.
  if (index <= tdata->cverdefs) {
    const char *name = tdata->verdef[index - 1].vd_nodename;
    return name != nullptr ? name : "";
  }
  for (unsigned int i = 0; i < tdata->cverrefs && tdata->verref != nullptr; ++i)
    for (const Elf_Internal_Vernaux *aux = tdata->verref[i].vn_auxptr; aux != nullptr; aux = aux->vna_nextptr)
      if (aux->vna_other == index)
        return aux->vna_nodename != nullptr ? aux->vna_nodename : "";
  return "";
}

void print_program_headers(obx *abx, std::FILE *file) {
  const Elf_Internal_Phdr *phdr = elf_tdata(abx)->phdr;
  unsigned int count = elf_elfheader(abx)->e_phnum;
  // A file without program headers prints nothing, not even the heading.
  if (phdr == nullptr || count == 0)
    return;
  std::fputs(_("\nProgram Header:\n"), file);
  for (unsigned int i = 0; i < count; ++i, ++phdr) {
    // Room for "0x", 16 hex digits and the NUL, which makes 19, so the number fits even where long
    // has 64 bits.
    char unnamed[20];
    const char *name = _obx_elf_segment_type_name(phdr->p_type);
    if (name == nullptr) {
      std::snprintf(unnamed, sizeof unnamed, "0x%lx", static_cast<unsigned long>(phdr->p_type));
      name = unnamed;
    }
    std::fprintf(file, "%8s off    0x", name);
    obx_fprintf_vma(abx, file, phdr->p_offset);
    std::fputs(" vaddr 0x", file);
    obx_fprintf_vma(abx, file, phdr->p_vaddr);
    std::fputs(" paddr 0x", file);
    obx_fprintf_vma(abx, file, phdr->p_paddr);
    // The power is rounded down, so an alignment of 0 or 1 prints as 2**0 and 0x1000 as 2**12.
    std::fprintf(file, " align 2**%u\n", floor_log2(phdr->p_align));
    std::fputs("         filesz 0x", file);
    obx_fprintf_vma(abx, file, phdr->p_filesz);
    std::fputs(" memsz 0x", file);
    obx_fprintf_vma(abx, file, phdr->p_memsz);
    std::fprintf(file, " flags %c%c%c", (phdr->p_flags & PF_R) != 0 ? 'r' : '-', (phdr->p_flags & PF_W) != 0 ? 'w' : '-',
                 (phdr->p_flags & PF_X) != 0 ? 'x' : '-');
    // Flag bits other than read, write and execute have no letter, so they follow as one hex
    // number and are not lost.
    if ((phdr->p_flags & ~static_cast<std::uint32_t>(PF_R | PF_W | PF_X)) != 0)
      std::fprintf(file, " %lx", static_cast<unsigned long>(phdr->p_flags & ~static_cast<std::uint32_t>(PF_R | PF_W | PF_X)));
    std::fputc('\n', file);
  }
}

// The entries up to the first of tag 0; false when the contents, the string
// table or a string cannot be read.
bool print_dynamic_section(obx *abx, std::FILE *file) {
  asection *dynamic = obx_get_section_by_name(abx, ".dynamic");
  // A file without a dynamic section is not an error, so the version tables are still printed
  // after it.
  if (dynamic == nullptr)
    return true;
  std::fputs(_("\nDynamic Section:\n"), file);
  obx_byte *raw = nullptr;
  bool read = obx_malloc_and_get_section(abx, dynamic, &raw);
  // Takes the buffer over before the result is looked at, so it is freed on every way out,
  // including that of a failed read.
  std::unique_ptr<obx_byte, decltype(&std::free)> contents(raw, &std::free);
  if (!read)
    return false;
  // sh_link names the section that holds the strings. Index 0, an index past the table and an
  // empty slot all mean that no string could be looked up.
  unsigned int link = elf_section_data(dynamic)->this_hdr.sh_link;
  if (link == 0 || link >= elf_numsections(abx) || elf_elfsections(abx)[link] == nullptr)
    return false;
  const elf_size_info *sizes = get_elf_backend_data(abx)->s;
  const std::size_t entry = sizes->sizeof_dyn;
  const std::uint64_t size = raw != nullptr ? readable_size(dynamic) : 0;
  // The test wants a whole entry within the readable size, so a partial one at the end is ignored.
  for (std::uint64_t at = 0; at + entry <= size; at += entry) {
    Elf_Internal_Dyn dyn;
    sizes->swap_dyn_in(abx, raw + at, &dyn);
    if (dyn.d_tag == 0)
      break;
    const dynamic_tag_name *known = nullptr;
    for (const dynamic_tag_name &row : dynamic_tag_names)
      if (static_cast<std::uint64_t>(dyn.d_tag) == row.tag)
        known = &row;
    // Holds "0x" and up to 16 digits. It is declared outside the if because name may point to it
    // until the line is printed.
    char unnamed[24];
    const char *name = known != nullptr ? known->name : nullptr;
    if (name == nullptr) {
      std::snprintf(unnamed, sizeof unnamed, "0x%lx", static_cast<unsigned long>(dyn.d_tag));
      name = unnamed;
    }
    std::fprintf(file, "  %-11s ", name);
    if (known != nullptr && known->string) {
      // The value is an offset into the section at index link. A bad offset ends the printing with
      // a failure, after the entries before it have been written.
      const char *string = obx_elf_string_from_elf_section(abx, link, static_cast<unsigned int>(dyn.d_un.d_val));
      if (string == nullptr)
        return false;
      std::fputs(string, file);
    } else {
      std::fprintf(file, "0x%lx", static_cast<unsigned long>(dyn.d_un.d_val));
    }
    std::fputc('\n', file);
  }
  return true;
}

bool print_versions(obx *abx, std::FILE *file) {
  elf_obj_tdata *t = elf_tdata(abx);
  // The tables are read on first use: a recorded section whose table pointer is still null
  // triggers the read, and later calls find both in place.
  if (((t->dynverdef_section != 0 && t->verdef == nullptr) || (t->dynverref_section != 0 && t->verref == nullptr)) &&
      !_obx_elf_slurp_version_tables(abx, FALSE))
    return false;
  // A name that could not be resolved is shown as "<corrupt>", because passing null for %s is
  // undefined.
  auto named = [](const char *name) { return name != nullptr ? name : "<corrupt>"; };
  if (t->dynverdef_section != 0 && t->verdef != nullptr) {
    std::fputs(_("\nVersion definitions:\n"), file);
    // The definitions stand at the slots of their indices; a slot no
    // definition names stays empty.
    for (unsigned int i = 0; i < t->cverdefs; ++i) {
      const Elf_Internal_Verdef *def = &t->verdef[i];
      if (def->vd_ndx == 0)
        continue;
      std::fprintf(file, "%d 0x%2.2x 0x%8.8lx %s\n", def->vd_ndx, def->vd_flags,
                   static_cast<unsigned long>(def->vd_hash), named(def->vd_nodename));
      // The first auxiliary entry carries the definition's own name, which has been printed above.
      // The entries after it name its parents, so the extra line appears only if there is a second
      // one.
      if (def->vd_auxptr != nullptr && def->vd_auxptr->vda_nextptr != nullptr) {
        std::fputc('\t', file);
        for (const Elf_Internal_Verdaux *aux = def->vd_auxptr->vda_nextptr; aux != nullptr; aux = aux->vda_nextptr)
          std::fprintf(file, "%s ", named(aux->vda_nodename));
        std::fputc('\n', file);
      }
    }
  }
  if (t->dynverref_section != 0 && t->verref != nullptr) {
    std::fputs(_("\nVersion References:\n"), file);
    // The needs are an array of cverrefs records (none when the section's
    // count is 0, though the array pointer is set).
    for (unsigned int i = 0; i < t->cverrefs; ++i) {
      const Elf_Internal_Verneed *need = &t->verref[i];
      std::fprintf(file, _("  required from %s:\n"), named(need->vn_filename));
      for (const Elf_Internal_Vernaux *aux = need->vn_auxptr; aux != nullptr; aux = aux->vna_nextptr)
        std::fprintf(file, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(aux->vna_hash), aux->vna_flags,
                     aux->vna_other, named(aux->vna_nodename));
    }
  }
  return true;
}

}  // namespace

// Prints a symbol in one of three forms: the bare name, a short form with value and flags, or the
// full line of a symbol listing. The full form goes on after the switch.
void obx_elf_print_symbol(obx *abx, void *stream, asymbol *symbol, obx_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(stream);
  switch (how) {
  case obx_print_symbol_name:
    std::fputs(symbol->name, file);
    return;
  case obx_print_symbol_more:
    std::fputs("elf ", file);
    obx_fprintf_vma(abx, file, symbol->value);
    std::fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
    return;
  case obx_print_symbol_all:
    break;
  }
  const char *section_name = symbol->section != nullptr ? symbol->section->name : "(*none*)";
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // A back end may print the leading columns itself and return the name to show. Null means that
  // it did not, and the generic value and flags are printed here instead.
  const char *name = bed->elf_backend_print_symbol_all != nullptr ? bed->elf_backend_print_symbol_all(abx, stream, symbol)
                                                                  : nullptr;
  if (name == nullptr) {
    name = symbol->name;
    obx_print_symbol_vandf(abx, file, symbol);
  }
  std::fprintf(file, " %s\t", section_name);
  const auto *elf_symbol = reinterpret_cast<const elf_symbol_type *>(symbol);
  const Elf_Internal_Sym &isym = elf_symbol->internal_elf_sym;
  // A common symbol's value is its alignment.
  obx_fprintf_vma(abx, file, obx_is_com_section(symbol->section) ? isym.st_value : isym.st_size);
  const elf_obj_tdata *tdata = elf_tdata(abx);
  // A version index has a meaning only with the symbol versions and at least one of the two tables
  // that name them.
  if (tdata->dynversym_section != 0 && (tdata->dynverdef_section != 0 || tdata->dynverref_section != 0)) {
    const char *version = version_name(tdata, elf_symbol->version & VERSYM_VERSION);
    // A hidden version stands in parentheses. Both forms take 13 columns for a name of up to 10
    // characters, so the next column stays aligned: 2 + 11 here, and 3 + length + (10 - length)
    // below.
    if ((elf_symbol->version & VERSYM_HIDDEN) == 0) {
      std::fprintf(file, "  %-11s", version);
    } else {
      std::fprintf(file, " (%s)", version);
      for (int pad = 10 - static_cast<int>(std::strlen(version)); pad > 0; --pad)
        std::fputc(' ', file);
    }
  }
  // The whole byte is compared, so a visibility combined with other bits falls to the default and
  // prints as hex, with nothing hidden from the reader.
  switch (isym.st_other) {
  case 0:
    break;
  case STV_INTERNAL:
    std::fputs(" .internal", file);
    break;
  case STV_HIDDEN:
    std::fputs(" .hidden", file);
    break;
  case STV_PROTECTED:
    std::fputs(" .protected", file);
    break;
  default:
    std::fprintf(file, " 0x%02x", static_cast<unsigned int>(isym.st_other));
    break;
  }
  std::fprintf(file, " %s", name);
}

obx_boolean _obx_elf_print_private_obx_data(obx *abx, void *stream) {
  auto *file = static_cast<std::FILE *>(stream);
  print_program_headers(abx, file);
  // The version tables are printed only if the dynamic section could be; a failure there ends the
  // output and is returned.
  return print_dynamic_section(abx, file) && print_versions(abx, file);
}

// ---------------------------------------------------------------- memory images

namespace {

// A read of the caller's memory; a non-zero answer is a host error number.
bool read_remote(elf_read_memory_fn read_memory, obx_vma address, obx_byte *buffer, std::uint64_t length) {
  // The callback takes its length as an int, so a long read is cut into pieces of 2^30 bytes,
  // which an int can hold. A read of 3 GiB takes three calls, and a length of 0 takes none.
  constexpr std::uint64_t chunk = 1u << 30;
  while (length != 0) {
    std::uint64_t part = std::min(length, chunk);
    int error = read_memory(address, buffer, static_cast<int>(part));
    if (error != 0) {
      // The library's error says "system call", so the number is put in errno, where the text for
      // such an error is looked up.
      errno = error;
      obx_set_error(obx_error_system_call);
      return false;
    }
    address += part;
    buffer += part;
    length -= part;
  }
  return true;
}

// A segment's alignment as a mask of the bits kept when rounding down: 0
// and 1 mean none; false when it is not a power of two.
bool alignment_mask(std::uint64_t align, std::uint64_t *mask) {
  if (align <= 1) {
    *mask = ~std::uint64_t{0};
    return true;
  }
  // A power of two has a single set bit, so align & (align - 1) is 0: 0x1000 passes and 0x1800
  // fails. The mask for 0x1000 clears the low 12 bits.
  if ((align & (align - 1)) != 0)
    return false;
  *mask = ~(align - 1);
  return true;
}

// ~mask is the alignment less one: with 0x1000, 0x1234 becomes 0x2000 and 0x2000 stays. A mask of
// all ones leaves any value as it is.
std::uint64_t round_up(std::uint64_t value, std::uint64_t mask) { return (value + ~mask) & mask; }

obx *refuse_image() {
  obx_set_error(obx_error_wrong_format);
  return nullptr;
}

}  // namespace

// Rebuilds an ELF file from a program's memory as an in-memory descriptor. It reads the ELF header
// and the program headers, walks the PT_LOAD segments once to find the image's size and load base,
// and walks them again to read their bytes. templ supplies the target and the byte order. Null is
// returned on failure, and *loadbasep is written on success alone.
obx *_obx_elf32_obx_from_remote_memory(obx *templ, obx_vma ehdr_vma, obx_vma *loadbasep,
                                       elf_read_memory_fn read_memory) {
  Elf32_External_Ehdr x_ehdr;
  if (!read_remote(read_memory, ehdr_vma, reinterpret_cast<obx_byte *>(&x_ehdr), sizeof x_ehdr))
    return nullptr;
  const std::uint8_t *ident = x_ehdr.e_ident;
  // The identification is single bytes, so it can be tested before the header is swapped. Class
  // and byte order have to be right first, or the swap would yield nonsense.
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG0 + 1] != ELFMAG1 || ident[EI_MAG0 + 2] != ELFMAG2 ||
      ident[EI_MAG0 + 3] != ELFMAG3 || ident[EI_VERSION] != EV_CURRENT || ident[EI_CLASS] != ELFCLASS32)
    return refuse_image();
  bool big = obx_header_big_endian(templ);
  if (!((ident[EI_DATA] == ELFDATA2LSB && !big) || (ident[EI_DATA] == ELFDATA2MSB && big)))
    return refuse_image();
  Elf_Internal_Ehdr i_ehdr;
  elf_swap_ehdr_in(templ, &x_ehdr, &i_ehdr);
  // The headers are read as an array of Elf32_External_Phdr, which works only if the file's
  // entries have just that size.
  if (i_ehdr.e_phentsize != sizeof(Elf32_External_Phdr) || i_ehdr.e_phnum == 0)
    return refuse_image();

  const unsigned int count = i_ehdr.e_phnum;
  // One block holds both forms of the headers: count external ones first, then count internal
  // ones. A single owner frees both on every return.
  std::unique_ptr<obx_byte, decltype(&std::free)> block(
      static_cast<obx_byte *>(obx_malloc2(count, sizeof(Elf32_External_Phdr) + sizeof(Elf_Internal_Phdr))), &std::free);
  if (block == nullptr)
    return nullptr;
  auto *x_phdrs = reinterpret_cast<Elf32_External_Phdr *>(block.get());
  auto *i_phdrs = reinterpret_cast<Elf_Internal_Phdr *>(block.get() + count * sizeof(Elf32_External_Phdr));
  // Takes the program headers to lie in memory at the same distance from the ELF header as in the
  // file.
  if (!read_remote(read_memory, ehdr_vma + i_ehdr.e_phoff, block.get(), count * sizeof(Elf32_External_Phdr)))
    return nullptr;

  // Sizes and addresses are summed in 64 bits, so that no segment wraps
  // to a small one.
  std::uint64_t contents_size = 0;
  // The fallback if no segment covers the start of the file: the header's own address is then
  // reported as the base.
  obx_vma loadbase = ehdr_vma;
  bool loadbase_set = false;
  const Elf_Internal_Phdr *last = nullptr;
  for (unsigned int i = 0; i < count; ++i) {
    Elf_Internal_Phdr &phdr = i_phdrs[i];
    obx_elf32_swap_phdr_in(templ, &x_phdrs[i], &phdr);
    if (phdr.p_type != PT_LOAD)
      continue;
    std::uint64_t mask = ~std::uint64_t{0};
    if (!alignment_mask(phdr.p_align, &mask))
      return refuse_image();
    // Memory is mapped in whole aligned units, so bytes past the segment's file data can be read
    // up to the next boundary. Offset 0x1000 with 0x234 bytes and alignment 0x1000 reaches 0x2000.
    std::uint64_t end = round_up(std::uint64_t{phdr.p_offset} + phdr.p_filesz, mask);
    contents_size = std::max(contents_size, end);
    // The first segment whose offset rounds down to 0 holds the ELF header, so its address ties
    // link-time addresses to memory. A header found at 0x40000000 with p_vaddr 0 gives the base
    // 0x40000000; found at its linked address, it gives 0.
    if (!loadbase_set && (phdr.p_offset & mask) == 0) {
      loadbase = ehdr_vma - (phdr.p_vaddr & mask);
      loadbase_set = true;
    }
    last = &phdr;
  }
  // Without a loadable segment there is nothing to read and no end to measure.
  if (last == nullptr)
    return refuse_image();

  // The image keeps the section headers when the rounded segments reach
  // their end; otherwise it ends with the last segment's file data.
  std::uint64_t shdr_end = i_ehdr.e_shoff + std::uint64_t{i_ehdr.e_shnum} * i_ehdr.e_shentsize;
  if (contents_size >= shdr_end)
    contents_size = shdr_end;
  else
    contents_size = std::uint64_t{last->p_offset} + last->p_filesz;
  // The header is written at the image's start.
  if (contents_size < sizeof x_ehdr)
    return refuse_image();
  // Leaves room for the rounding by 127 in the next step, and also makes the cast of the size to
  // obx_size_type exact.
  if (contents_size > ~obx_size_type{0} - 127) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  // An in-memory descriptor's buffer holds its size rounded up to 128.
  auto *contents = static_cast<obx_byte *>(obx_zmalloc((contents_size + 127) & ~std::uint64_t{127}));
  if (contents == nullptr)
    return nullptr;
  // Owns the buffer until the descriptor takes it, so a failed read below frees it.
  std::unique_ptr<obx_byte, decltype(&std::free)> image(contents, &std::free);

  for (unsigned int i = 0; i < count; ++i) {
    const Elf_Internal_Phdr &phdr = i_phdrs[i];
    if (phdr.p_type != PT_LOAD)
      continue;
    // Every alignment passed the first walk.
    std::uint64_t mask = ~std::uint64_t{0};
    alignment_mask(phdr.p_align, &mask);
    // The read begins at the rounded-down offset, and the address is rounded with the same mask,
    // so file bytes and memory bytes stay in step.
    std::uint64_t start = phdr.p_offset & mask;
    // The end is cut to the image's size, which may be less than the rounded segment. A segment
    // that starts past that size is skipped by the test below.
    std::uint64_t end = std::min(round_up(std::uint64_t{phdr.p_offset} + phdr.p_filesz, mask), contents_size);
    if (start < end && !read_remote(read_memory, (loadbase + phdr.p_vaddr) & mask, contents + start, end - start))
      return nullptr;
  }

  if (contents_size < shdr_end) {
    // The image stops before the section headers, so the header must not point to them: offset,
    // count and string-table index become 0. This is done on the raw copy, where zero bytes need
    // no swapping.
    std::memset(x_ehdr.e_shoff, 0, sizeof x_ehdr.e_shoff);
    std::memset(x_ehdr.e_shnum, 0, sizeof x_ehdr.e_shnum);
    std::memset(x_ehdr.e_shstrndx, 0, sizeof x_ehdr.e_shstrndx);
  }
  // Written after the segments, as their bytes include the original header and would undo the
  // changes above.
  std::memcpy(contents, &x_ehdr, sizeof x_ehdr);

  auto *bim = static_cast<obx_in_memory *>(obx_malloc(sizeof(obx_in_memory)));
  if (bim == nullptr)
    return nullptr;
  obx *nbx = _obx_new_obx();
  if (nbx == nullptr) {
    // bim is not yet tied to a descriptor, so it is freed by hand; the image is freed by its
    // owner.
    std::free(bim);
    return nullptr;
  }
  bim->size = static_cast<obx_size_type>(contents_size);
  // Nothing below can fail, so the buffer passes from the local owner to the descriptor here.
  bim->buffer = image.release();
  nbx->filename = "<in-memory>";
  nbx->xvec = templ->xvec;
  nbx->iostream = bim;
  nbx->flags = OBX_FILE_IN_MEMORY;
  nbx->direction = read_direction;
  // There is no file to ask for a time, so the moment of reading is used and marked as set.
  nbx->mtime = static_cast<long>(std::time(nullptr));
  nbx->mtime_set = TRUE;
  if (loadbasep != nullptr)
    *loadbasep = loadbase;
  return nbx;
}

obx *obx_elf_obx_from_remote_memory(obx *templ, obx_vma ehdr_vma, obx_vma *loadbasep,
                                    elf_read_memory_fn read_memory) {
  // The template's back end picks the reader, since the layout of the headers depends on its ELF
  // class.
  return get_elf_backend_data(templ)->elf_backend_obx_from_remote_memory(templ, ehdr_vma, loadbasep, read_memory);
}

}  // namespace obxlib
