// The generic ELF layer: symbol hashes, the per-descriptor and per-section
// ELF data, the default types and flags of sections by name, and the
// sections of program headers with the pseudo sections of core notes.
#include "elf-sections.h"

#include "dwarf1.h"
#include "dwarf2.h"
#include "elf-attrs.h"
#include "elf-strtab.h"

#include <obxlink.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace obxlib {

// ---------------------------------------------------------------- hashes

unsigned long obx_elf_hash(const char *name) {
  std::uint32_t h = 0;
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
    h = (h << 4) + *p;
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

unsigned long obx_elf_zyx_hash(const char *name) {
  std::uint32_t h = 5381;
  for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
    h = h * 33 + *p;
  return h;
}

// ---------------------------------------------------------------- private data

// A record smaller than the generic one is reported, and still made large
// enough for every generic field.
obx_boolean obx_elf_allocate_object(obx *abfd, std::size_t object_size, elf_object_id object_id) {
  if (object_size < sizeof(elf_obj_tdata))
    obx_assert("elf", 236);
  std::size_t size = std::max(object_size, sizeof(elf_obj_tdata));
  auto *tdata = static_cast<elf_obj_tdata *>(obx_zalloc(abfd, static_cast<obx_size_type>(size)));
  if (tdata == nullptr)
    return FALSE;
  abfd->tdata.elf_obj_data = tdata;
  tdata->object_id = object_id;
  tdata->program_header_size = static_cast<obx_size_type>(-1);
  return TRUE;
}

obx_boolean obx_elf_make_generic_object(obx *abfd) {
  return obx_elf_allocate_object(abfd, sizeof(elf_obj_tdata), GENERIC_ELF_TDATA);
}

obx_boolean obx_elf_mkcorefile(obx *abfd) { return obx_elf_make_generic_object(abfd); }

// Sections made for output take their default type and flags from their
// name; sections read from a file take their header's later.
obx_boolean _obx_elf_new_section_hook(obx *abfd, asection *section) {
  if (section->used_by_obx == nullptr) {
    void *data = obx_zalloc(abfd, sizeof(obx_elf_section_data));
    if (data == nullptr)
      return FALSE;
    section->used_by_obx = data;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  section->use_rela_p = bed->default_use_rela_p;
  if ((section->flags == OBX_SECT_NO_FLAGS && abfd->direction != read_direction) ||
      (section->flags & OBX_SECT_LINKER_MADE) != 0) {
    const obx_elf_special_section *entry = bed->get_sec_type_attr(abfd, section);
    if (entry != nullptr) {
      elf_section_data(section)->this_hdr.sh_type = entry->type;
      elf_section_data(section)->this_hdr.sh_flags = entry->attr;
    }
  }
  return _obx_generic_new_section_hook(abfd, section);
}

const char *_obx_elf_group_name(const asection *section) {
  return section->used_by_obx != nullptr ? elf_group_name(section) : nullptr;
}

// ---------------------------------------------------------------- special sections

namespace {

constexpr obx_vma WA = SHF_WRITE | SHF_ALLOC;
constexpr obx_vma AX = SHF_ALLOC | SHF_EXECINSTR;

constexpr obx_elf_special_section special_sections_b[] = {
    {".bss", 4, -2, SHT_NOBITS, WA},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_c[] = {
    {".comment", 8, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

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

constexpr obx_elf_special_section special_sections_f[] = {
    {".fini", 5, 0, SHT_PROGBITS, AX},
    {".fini_array", 11, 0, SHT_FINI_ARRAY, WA},
    {nullptr, 0, 0, 0, 0},
};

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

constexpr obx_elf_special_section special_sections_r[] = {
    {".rodata", 7, -2, SHT_PROGBITS, SHF_ALLOC},
    {".rodata1", 8, 0, SHT_PROGBITS, SHF_ALLOC},
    {".rela", 5, -1, SHT_RELA, 0},
    {".rel", 4, -1, SHT_REL, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr obx_elf_special_section special_sections_s[] = {
    {".shstrtab", 9, 0, SHT_STRTAB, 0},
    {".strtab", 7, 0, SHT_STRTAB, 0},
    {".symtab", 7, 0, SHT_SYMTAB, 0},
    {".stabstr", 5, 3, SHT_STRTAB, 0},
    {nullptr, 0, 0, 0, 0},
};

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
static_assert(std::size(special_sections) == 't' - 'b' + 1);

// What may follow a row's prefix in a name.  A RELA section's name matches
// the ".rel" row only when a "." follows the prefix.
bool rest_matches(const char *name, std::size_t length, const obx_elf_special_section &row, unsigned int rela) {
  auto prefix_length = static_cast<std::size_t>(row.prefix_length);
  if (row.suffix_length > 0) {
    auto suffix_length = static_cast<std::size_t>(row.suffix_length);
    return length >= prefix_length + suffix_length &&
           std::memcmp(name + length - suffix_length, row.prefix + prefix_length, suffix_length) == 0;
  }
  char next = name[prefix_length];
  if (next == '\0')
    return true;
  if (row.suffix_length == 0)
    return false;
  if (next == '.')
    return true;
  return row.suffix_length == -1 && !(rela != 0 && row.type == SHT_REL);
}

}  // namespace

const obx_elf_special_section *_obx_elf_get_special_section(const char *name,
                                                            const obx_elf_special_section *table,
                                                            unsigned int rela) {
  std::size_t length = std::strlen(name);
  for (const obx_elf_special_section *row = table; row->prefix != nullptr; ++row) {
    auto prefix_length = static_cast<std::size_t>(row->prefix_length);
    if (length < prefix_length || std::memcmp(name, row->prefix, prefix_length) != 0)
      continue;
    if (rest_matches(name, length, *row, rela))
      return row;
  }
  return nullptr;
}

const obx_elf_special_section *_obx_elf_get_sec_type_attr(obx *abfd, asection *section) {
  const char *name = section->name;
  if (name == nullptr)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->special_sections != nullptr) {
    const obx_elf_special_section *row = _obx_elf_get_special_section(name, bed->special_sections, section->use_rela_p);
    if (row != nullptr)
      return row;
  }
  if (name[0] != '.')
    return nullptr;
  // The rows of the ".zyx" sections stand in the 'g' table; without this
  // they could never match.
  char letter = name[1] == 'z' ? 'g' : name[1];
  if (letter < 'b' || letter > 't')
    return nullptr;
  const obx_elf_special_section *table = special_sections[letter - 'b'];
  return table != nullptr ? _obx_elf_get_special_section(name, table, section->use_rela_p) : nullptr;
}

obx_reloc_status_type obx_elf_generic_reloc(obx *, arelent *reloc_entry, asymbol *symbol, void *,
                                            asection *input_section, obx *output_bfd, char **) {
  if (output_bfd != nullptr && (symbol->flags & OBX_SYM_SECTION) == 0 &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return obx_reloc_ok;
  }
  return obx_reloc_continue;
}

obx_reloc_status_type _obx_elf_rel_vtable_reloc_fn(obx *, arelent *, asymbol *, void *, asection *, obx *, char **) {
  return obx_reloc_ok;
}

// ---------------------------------------------------------------- core files

namespace {

// The thread id of the last QNX status note, which the register notes
// after it use; shared by every descriptor, as those notes are ordered.
long qnx_thread_id = 1;

unsigned int floor_log2(obx_vma value) {
  unsigned int power = 0;
  while (value > 1) {
    value >>= 1;
    ++power;
  }
  return power;
}

char *arena_name(obx *abfd, const char *name) {
  std::size_t length = std::strlen(name) + 1;
  auto *copy = static_cast<char *>(obx_alloc(abfd, static_cast<obx_size_type>(length)));
  if (copy != nullptr)
    std::memcpy(copy, name, length);
  return copy;
}

// The process and thread ids as one number: pid + (lwpid << 16).
long core_thread_key(obx *abfd) {
  const elf_obj_tdata *t = elf_tdata(abfd);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t->core_pid) +
                                   (static_cast<std::uint32_t>(t->core_lwpid) << 16));
}

// A section of the note's descriptor, or a part of it.
asection *note_section(obx *abfd, const char *name, obx_size_type size, file_ptr filepos, unsigned int power) {
  char *copy = arena_name(abfd, name);
  if (copy == nullptr)
    return nullptr;
  asection *sect = obx_make_section_anyway_with_flags(abfd, copy, OBX_SECT_HAS_CONTENTS);
  if (sect == nullptr)
    return nullptr;
  sect->size = size;
  sect->filepos = filepos;
  sect->alignment_power = power;
  return sect;
}

// A per-thread section "base/number", and the plain-name copy when wanted.
bool thread_section(obx *abfd, const char *base, long number, obx_size_type size, file_ptr filepos,
                    bool plain_copy) {
  char name[100];
  std::snprintf(name, sizeof name, "%s/%ld", base, number);
  asection *sect = note_section(abfd, name, size, filepos, 2);
  return sect != nullptr && (!plain_copy || elfcore_maybe_make_sect(abfd, base, sect));
}

bool make_note_pseudosection(obx *abfd, const char *name, const Elf_Internal_Note *note) {
  return _obx_elfcore_make_pseudosection(abfd, name, note->descsz, note->descpos);
}

// The owner name begins with prefix, within the note's own name bytes.
bool owner_is(const Elf_Internal_Note *note, const char *prefix) {
  std::size_t length = std::strlen(prefix);
  return note->namesz >= length && std::memcmp(note->namedata, prefix, length) == 0;
}

// The owner name is exactly name (its NUL included in namesz).
bool owner_equals(const Elf_Internal_Note *note, const char *name) {
  std::size_t length = std::strlen(name) + 1;
  return note->namesz == length && std::memcmp(note->namedata, name, length) == 0;
}

std::uint32_t desc_word(obx *abfd, const Elf_Internal_Note *note, std::size_t at) {
  return static_cast<std::uint32_t>(obx_get_32(abfd, note->descdata + at));
}

bool grok_netbsd_note(obx *abfd, const Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // "NetBSD-CORE@<lwpid>": the thread id, read within the name's bytes.
  const char *at = static_cast<const char *>(std::memchr(note->namedata, '@', note->namesz));
  if (at != nullptr) {
    long lwp = 0;
    const char *end = note->namedata + note->namesz;
    for (const char *p = at + 1; p < end && *p >= '0' && *p <= '9'; ++p)
      lwp = (lwp * 10 + (*p - '0')) & 0x7fffffff;
    t->core_lwpid = static_cast<int>(lwp);
  }
  if (note->type == 1) {
    if (note->descsz < 0x9b)
      return true;  // too short for its fields: passed over
    t->core_signal = static_cast<int>(desc_word(abfd, note, 0x08));
    t->core_pid = static_cast<int>(desc_word(abfd, note, 0x50));
    t->core_command = _obx_elfcore_strndup(abfd, note->descdata + 0x7c, 31);
    return t->core_command != nullptr && make_note_pseudosection(abfd, ".note.netbsdcore.procinfo", note);
  }
  // No architecture of this library keeps its registers in types 32 and 34.
  if (note->type == 33)
    return make_note_pseudosection(abfd, ".reg", note);
  if (note->type == 35)
    return make_note_pseudosection(abfd, ".reg2", note);
  return true;
}

bool grok_qnx_note(obx *abfd, const Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(abfd);
  switch (note->type) {
  case 7:
    return make_note_pseudosection(abfd, ".qnx_core_info", note);
  case 8: {
    if (note->descsz < 16)
      return true;  // too short for its fields: passed over
    t->core_pid = static_cast<int>(desc_word(abfd, note, 0));
    qnx_thread_id = static_cast<std::int32_t>(desc_word(abfd, note, 4));
    if (obx_get_16(abfd, note->descdata + 14) != 0) {
      t->core_signal = static_cast<int>(obx_get_16(abfd, note->descdata + 14));
      t->core_lwpid = static_cast<int>(qnx_thread_id);
    }
    if ((desc_word(abfd, note, 8) & 0x80) != 0)
      t->core_lwpid = static_cast<int>(qnx_thread_id);
    char name[100];
    std::snprintf(name, sizeof name, ".qnx_core_status/%ld", qnx_thread_id);
    asection *sect = note_section(abfd, name, note->descsz, static_cast<file_ptr>(note->descpos), 2);
    return sect != nullptr && elfcore_maybe_make_sect(abfd, ".qnx_core_status", sect);
  }
  case 9:
  case 10:
    return thread_section(abfd, note->type == 9 ? ".reg" : ".reg2", qnx_thread_id, note->descsz,
                          static_cast<file_ptr>(note->descpos), qnx_thread_id == t->core_lwpid);
  default:
    return true;
  }
}

// The section takes the note's whole name, its last byte made a NUL.
bool grok_spu_note(obx *abfd, const Elf_Internal_Note *note) {
  auto *name = static_cast<char *>(obx_alloc(abfd, note->namesz));
  if (name == nullptr)
    return false;
  std::memcpy(name, note->namedata, note->namesz);
  name[note->namesz - 1] = '\0';
  asection *sect = obx_make_section_anyway_with_flags(abfd, name, OBX_SECT_HAS_CONTENTS);
  if (sect == nullptr)
    return false;
  sect->size = note->descsz;
  sect->filepos = static_cast<file_ptr>(note->descpos);
  sect->alignment_power = 1;
  return true;
}

// The Windows process status: its kind at 0, then per kind its fields.
bool grok_win32_note(obx *abfd, const Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(abfd);
  switch (desc_word(abfd, note, 0)) {
  case 1:
    t->core_pid = static_cast<int>(desc_word(abfd, note, 8));
    t->core_signal = static_cast<int>(desc_word(abfd, note, 12));
    return true;
  case 2: {
    std::uint32_t tid = desc_word(abfd, note, 8);
    return thread_section(abfd, ".reg", static_cast<long>(tid), 716, static_cast<file_ptr>(note->descpos + 12),
                          tid != 0);
  }
  case 3: {
    char name[100];
    std::snprintf(name, sizeof name, ".module/%08lx", static_cast<unsigned long>(desc_word(abfd, note, 4)));
    return note_section(abfd, name, note->descsz, static_cast<file_ptr>(note->descpos), 2) != nullptr;
  }
  default:
    return true;
  }
}

bool grok_generic_note(obx *abfd, Elf_Internal_Note *note) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  switch (note->type) {
  case 1:
    if (bed->elf_backend_grok_prstatus != nullptr)
      bed->elf_backend_grok_prstatus(abfd, note);
    return true;
  case 2:
    return make_note_pseudosection(abfd, ".reg2", note);
  case 3:
  case 13:
    if (bed->elf_backend_grok_psinfo != nullptr)
      bed->elf_backend_grok_psinfo(abfd, note);
    return true;
  case 6: {
    asection *sect = obx_make_section_with_flags(abfd, ".auxv", OBX_SECT_HAS_CONTENTS);
    if (sect == nullptr)
      return false;
    sect->size = note->descsz;
    sect->filepos = static_cast<file_ptr>(note->descpos);
    sect->alignment_power = 2;
    return true;
  }
  case 18:
    if (note->descsz < 728 || !owner_is(note, "win32"))
      return true;
    return grok_win32_note(abfd, note);
  case NT_PPC_VMX:
    return !owner_equals(note, "LINUX") || make_note_pseudosection(abfd, ".reg-ppc-vmx", note);
  case NT_PRXFPREG:
    return !owner_equals(note, "LINUX") || make_note_pseudosection(abfd, ".reg-xfp", note);
  default:
    return true;
  }
}

bool read_segment_notes(obx *abfd, const Elf_Internal_Phdr *hdr) {
  // The segment must lie in the file before anything is allocated for it.
  file_ptr file_size = obx_get_size(abfd);
  if (file_size > 0 && std::uint64_t{hdr->p_offset} + hdr->p_filesz > static_cast<std::uint64_t>(file_size)) {
    obx_set_error(obx_error_file_truncated);
    return false;
  }
  if (obx_seek(abfd, static_cast<file_ptr>(hdr->p_offset), SEEK_SET) != 0)
    return false;
  auto *buffer = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(hdr->p_filesz)));
  if (buffer == nullptr)
    return false;
  bool ok = obx_bread(buffer, static_cast<obx_size_type>(hdr->p_filesz), abfd) == hdr->p_filesz &&
            elf_parse_notes(abfd, buffer, static_cast<std::size_t>(hdr->p_filesz),
                            static_cast<file_ptr>(hdr->p_offset));
  std::free(buffer);
  return ok;
}

}  // namespace

obx_boolean elfcore_grok_core_note(obx *abfd, Elf_Internal_Note *note) {
  if (owner_is(note, "NetBSD-CORE"))
    return grok_netbsd_note(abfd, note);
  if (owner_is(note, "QNX"))
    return grok_qnx_note(abfd, note);
  if (owner_is(note, "SPU/"))
    return grok_spu_note(abfd, note);
  return grok_generic_note(abfd, note);
}

char *_obx_elfcore_strndup(obx *abfd, const char *start, std::size_t max) {
  const void *end = std::memchr(start, '\0', max);
  std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - start) : max;
  auto *dups = static_cast<char *>(obx_alloc(abfd, static_cast<obx_size_type>(length + 1)));
  if (dups == nullptr)
    return nullptr;
  std::memcpy(dups, start, length);
  dups[length] = '\0';
  return dups;
}

obx_boolean elfcore_maybe_make_sect(obx *abfd, const char *name, asection *sect) {
  if (obx_get_section_by_name(abfd, name) != nullptr)
    return TRUE;
  asection *sect2 = obx_make_section_with_flags(abfd, name, sect->flags);
  if (sect2 == nullptr)
    return FALSE;
  sect2->size = sect->size;
  sect2->filepos = sect->filepos;
  sect2->alignment_power = sect->alignment_power;
  return TRUE;
}

obx_boolean _obx_elfcore_make_pseudosection(obx *abfd, const char *name, obx_size_type size, file_ptr filepos) {
  return thread_section(abfd, name, core_thread_key(abfd), size, filepos, true);
}

char *elfcore_write_note(obx *abfd, char *buf, std::size_t *bufsiz, const char *name, int type, const void *input,
                         std::size_t size) {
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
  const std::size_t length = 12 + name_room + data_room;
  if (*bufsiz > SIZE_MAX - length) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  auto *grown = static_cast<char *>(std::realloc(buf, *bufsiz + length));
  if (grown == nullptr) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  auto *dest = reinterpret_cast<std::uint8_t *>(grown + *bufsiz);
  obx_h_put_32(abfd, namesz, dest);
  obx_h_put_32(abfd, size, dest + 4);
  obx_h_put_32(abfd, static_cast<std::uint32_t>(type), dest + 8);
  dest += 12;
  std::memset(dest, 0, name_room + data_room);
  if (namesz != 0)
    std::memcpy(dest, name, namesz);
  if (size != 0)
    std::memcpy(dest + name_room, input, size);
  *bufsiz += length;
  return grown;
}

char *elfcore_write_prfpreg(obx *abfd, char *buf, std::size_t *bufsiz, const void *fpregs, std::size_t size) {
  return elfcore_write_note(abfd, buf, bufsiz, "CORE", NT_FPREGSET, fpregs, size);
}

char *elfcore_write_prxfpreg(obx *abfd, char *buf, std::size_t *bufsiz, const void *xfpregs, std::size_t size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_PRXFPREG, xfpregs, size);
}

char *elfcore_write_ppc_vmx(obx *abfd, char *buf, std::size_t *bufsiz, const void *vmx, std::size_t size) {
  return elfcore_write_note(abfd, buf, bufsiz, "LINUX", NT_PPC_VMX, vmx, size);
}

obx_boolean _obx_elf_make_section_from_phdr(obx *abfd, Elf_Internal_Phdr *hdr, int index, const char *type_name) {
  bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;
  bool load = hdr->p_type == PT_LOAD;
  char name[64];
  if (hdr->p_filesz > 0) {
    std::snprintf(name, sizeof name, "%s%d%s", type_name, index, split ? "a" : "");
    char *copy = arena_name(abfd, name);
    asection *sect = copy != nullptr ? obx_make_section(abfd, copy) : nullptr;
    if (sect == nullptr)
      return FALSE;
    sect->vma = hdr->p_vaddr;
    sect->lma = hdr->p_paddr;
    sect->size = hdr->p_filesz;
    sect->filepos = static_cast<file_ptr>(hdr->p_offset);
    sect->flags |= OBX_SECT_HAS_CONTENTS;
    sect->alignment_power = floor_log2(hdr->p_align);
    if (load) {
      sect->flags |= OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE;
      if ((hdr->p_flags & PF_X) != 0)
        sect->flags |= OBX_SECT_CODE;
    }
    if ((hdr->p_flags & PF_W) == 0)
      sect->flags |= OBX_SECT_READ_ONLY;
  }
  if (hdr->p_memsz > hdr->p_filesz) {
    std::snprintf(name, sizeof name, "%s%d%s", type_name, index, split ? "b" : "");
    char *copy = arena_name(abfd, name);
    asection *sect = copy != nullptr ? obx_make_section(abfd, copy) : nullptr;
    if (sect == nullptr)
      return FALSE;
    sect->vma = hdr->p_vaddr + hdr->p_filesz;
    sect->lma = hdr->p_paddr + hdr->p_filesz;
    sect->size = hdr->p_memsz - hdr->p_filesz;
    sect->filepos = static_cast<file_ptr>(hdr->p_offset) + hdr->p_filesz;
    obx_vma align = sect->vma & (~sect->vma + 1);
    if (align == 0 || align > hdr->p_align)
      align = hdr->p_align;
    sect->alignment_power = floor_log2(align);
    if (load) {
      sect->flags |= OBX_SECT_ALLOCATE;
      if ((hdr->p_flags & PF_X) != 0)
        sect->flags |= OBX_SECT_CODE;
      // The part of the segment that was never dumped.
      if (abfd->format == obx_core)
        sect->size = 0;
    }
    if ((hdr->p_flags & PF_W) == 0)
      sect->flags |= OBX_SECT_READ_ONLY;
  }
  return TRUE;
}

obx_boolean obx_section_from_phdr(obx *abfd, Elf_Internal_Phdr *hdr, int index) {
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
    if (!_obx_elf_make_section_from_phdr(abfd, hdr, index, "note"))
      return FALSE;
    return hdr->p_filesz == 0 || read_segment_notes(abfd, hdr);
  default:
    return get_elf_backend_data(abfd)->elf_backend_section_from_phdr(abfd, hdr, index, "proc");
  }
  return _obx_elf_make_section_from_phdr(abfd, hdr, index, type_name);
}

char *obx_elf32_core_file_failing_command(obx *abfd) { return elf_tdata(abfd)->core_command; }

int obx_elf32_core_file_failing_signal(obx *abfd) { return elf_tdata(abfd)->core_signal; }

obx_boolean obx_elf32_core_file_matches_executable_p(obx *core_obx, obx *exec_obx) {
  if (core_obx->xvec != exec_obx->xvec) {
    obx_set_error(obx_error_system_call);
    return FALSE;
  }
  const char *program = elf_tdata(core_obx)->core_program;
  if (program == nullptr)
    return TRUE;
  const char *name = exec_obx->filename != nullptr ? exec_obx->filename : "";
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
  enum { nothing_seen, symbol_seen, file_after_symbol_seen } state = nothing_seen;
  const asymbol *file = nullptr;
  const asymbol *func = nullptr;
  const char *func_file = nullptr;
  obx_vma low_func = 0;
  for (asymbol **p = symbols; p != nullptr && *p != nullptr; ++p) {
    const asymbol *q = *p;
    if (q->the_obx == nullptr || obx_get_flavour(q->the_obx) != obx_target_elf_flavour)
      continue;
    unsigned type = ELF_ST_TYPE(reinterpret_cast<const elf_symbol_type *>(q)->internal_elf_sym.st_info);
    if (type == STT_FILE) {
      file = q;
      if (state == symbol_seen)
        state = file_after_symbol_seen;
      continue;
    }
    if ((type == STT_NOTYPE || type == STT_FUNC) && q->section == section && q->value >= low_func &&
        q->value <= offset) {
      func = q;
      low_func = q->value;
      func_file = file != nullptr && ((q->flags & OBX_SYM_LOCAL) != 0 || state != file_after_symbol_seen)
                      ? file->name
                      : nullptr;
    }
    if (state == nothing_seen)
      state = symbol_seen;
  }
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
obx_boolean _obx_elf_find_nearest_line(obx *abfd, asection *section, asymbol **symbols, obx_vma offset,
                                       const char **filename, const char **functionname, unsigned int *line) {
  if (_obx_dwarf1_find_nearest_line(abfd, section, symbols, offset, filename, functionname, line) ||
      _obx_dwarf2_find_nearest_line(abfd, section, symbols, offset, filename, functionname, line, 0,
                                    &elf_tdata(abfd)->dwarf2_find_line_info)) {
    if (*functionname == nullptr)
      elf_find_function(abfd, section, symbols, offset, *filename != nullptr ? nullptr : filename, functionname);
    return TRUE;
  }
  obx_boolean found = FALSE;
  if (!_obx_stab_section_find_nearest_line(abfd, symbols, section, offset, &found, filename, functionname, line,
                                           &elf_tdata(abfd)->find_line_info))
    return FALSE;
  if (found && (*functionname != nullptr || *line != 0))
    return TRUE;
  if (symbols == nullptr)
    return FALSE;
  if (!elf_find_function(abfd, section, symbols, offset, filename, functionname))
    return FALSE;
  *line = 0;
  return TRUE;
}

obx_boolean _obx_elf_find_line(obx *abfd, asymbol **symbols, asymbol *symbol, const char **filename,
                               unsigned int *line) {
  return _obx_dwarf2_find_line(abfd, symbols, symbol, filename, line, 0, &elf_tdata(abfd)->dwarf2_find_line_info);
}

obx_boolean _obx_elf_find_inliner_info(obx *abfd, const char **filename, const char **functionname,
                                       unsigned int *line) {
  return _obx_dwarf2_find_inliner_info(abfd, filename, functionname, line, &elf_tdata(abfd)->dwarf2_find_line_info);
}

// .L and .. begin assembler-local names, as does _.L_.
obx_boolean _obx_elf_is_local_label_name(obx *, const char *name) {
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.'))
    return TRUE;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

alent *_obx_elf_get_lineno(obx *, asymbol *) { _obx_abort("elf", 6982, "_obx_elf_get_lineno"); }

obx_boolean _obx_elf_set_arch_mach(obx *abfd, obx_architecture arch, unsigned long machine) {
  obx_architecture own = get_elf_backend_data(abfd)->arch;
  if (arch != own && arch != obx_arch_unknown && own != obx_arch_unknown)
    return FALSE;
  return obx_default_set_arch_mach(abfd, arch, machine);
}

// No back end here names the PLT entry of a relocation, so no PLT symbols
// are made.
long _obx_elf_get_synthetic_symtab(obx *, long, asymbol **, long, asymbol **, asymbol **result) {
  *result = nullptr;
  return 0;
}

long obx_get_elf_phdr_upper_bound(obx *abfd) {
  if (obx_get_flavour(abfd) != obx_target_elf_flavour) {
    obx_set_error(obx_error_wrong_format);
    return -1;
  }
  return static_cast<long>(elf_elfheader(abfd)->e_phnum * sizeof(Elf_Internal_Phdr));
}

int obx_get_elf_phdrs(obx *abfd, void *phdrs) {
  if (obx_get_flavour(abfd) != obx_target_elf_flavour) {
    obx_set_error(obx_error_wrong_format);
    return -1;
  }
  unsigned count = elf_elfheader(abfd)->e_phnum;
  if (count != 0 && elf_tdata(abfd)->phdr != nullptr)
    std::memcpy(phdrs, elf_tdata(abfd)->phdr, count * sizeof(Elf_Internal_Phdr));
  return static_cast<int>(count);
}

obx_boolean _obx_elf_close_and_cleanup(obx *abfd) {
  if (obx_get_format(abfd) == obx_object && elf_tdata(abfd) != nullptr) {
    if (elf_tdata(abfd)->strtab_ptr != nullptr) {
      _obx_elf_strtab_free(elf_tdata(abfd)->strtab_ptr);
      elf_tdata(abfd)->strtab_ptr = nullptr;
    }
    _obx_dwarf2_cleanup_debug_info(abfd);
    _obx_stab_cleanup(elf_tdata(abfd)->find_line_info);
  }
  return TRUE;
}

// ---------------------------------------------------------------- copying private data

namespace {

bool both_elf(const obx *ibfd, const obx *obfd) {
  return obx_get_flavour(ibfd) == obx_target_elf_flavour && obx_get_flavour(obfd) == obx_target_elf_flavour;
}

}  // namespace

obx_boolean _obx_elf_copy_private_obx_data(obx *ibfd, obx *obfd) {
  if (!both_elf(ibfd, obfd))
    return TRUE;
  std::uint32_t in = elf_elfheader(ibfd)->e_flags;
  if (elf_tdata(obfd)->flags_init && elf_elfheader(obfd)->e_flags != in)
    obx_assert("elf", 1098);
  elf_gp(obfd) = elf_gp(ibfd);
  elf_elfheader(obfd)->e_flags = in;
  elf_tdata(obfd)->flags_init = TRUE;
  _obx_elf_copy_obj_attributes(ibfd, obfd);
  return TRUE;
}

obx_boolean _obx_elf_init_private_section_data(obx *ibfd, asection *isec, obx *obfd, asection *osec,
                                               obx_link_info *info) {
  if (!both_elf(ibfd, obfd))
    return TRUE;
  Elf_Internal_Shdr &in = elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr &out = elf_section_data(osec)->this_hdr;
  if (out.sh_type == SHT_NULL && (osec->flags == isec->flags || osec->flags == 0))
    out.sh_type = in.sh_type;
  out.sh_flags |= in.sh_flags & (SHF_MASKOS | SHF_MASKPROC);
  // A group the linker made for itself is not the input's to hand on.
  if (info == nullptr || info->relocatable) {
    asection *group = elf_sec_group(isec);
    if ((group == nullptr || (group->flags & OBX_SECT_LINKER_MADE) == 0) && (in.sh_flags & SHF_GROUP) != 0) {
      out.sh_flags |= SHF_GROUP;
      elf_next_in_group(osec) = elf_next_in_group(isec);
      elf_group_name(osec) = elf_group_name(isec);
    }
  }
  if ((in.sh_flags & SHF_LINK_ORDER) != 0) {
    out.sh_flags |= SHF_LINK_ORDER;
    elf_linked_to_section(osec) = elf_linked_to_section(isec);
  }
  osec->use_rela_p = isec->use_rela_p;
  return TRUE;
}

obx_boolean _obx_elf_copy_private_section_data(obx *ibfd, asection *isec, obx *obfd, asection *osec) {
  if (!both_elf(ibfd, obfd))
    return TRUE;
  Elf_Internal_Shdr &in = elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr &out = elf_section_data(osec)->this_hdr;
  out.sh_entsize = in.sh_entsize;
  if (in.sh_type == SHT_SYMTAB || in.sh_type == SHT_DYNSYM || in.sh_type == SHT_ZYX_verneed ||
      in.sh_type == SHT_ZYX_verdef)
    out.sh_info = in.sh_info;
  return _obx_elf_init_private_section_data(ibfd, isec, obfd, osec, nullptr);
}

obx_boolean _obx_elf_copy_private_symbol_data(obx *ibfd, asymbol *isymarg, obx *obfd, asymbol *osymarg) {
  if (!both_elf(ibfd, obfd))
    return TRUE;
  obx *iowner = isymarg->the_obx;
  obx *oowner = osymarg->the_obx;
  if (iowner == nullptr || oowner == nullptr || obx_get_flavour(iowner) != obx_target_elf_flavour ||
      obx_get_flavour(oowner) != obx_target_elf_flavour || elf_tdata(iowner) == nullptr ||
      elf_tdata(oowner) == nullptr)
    return TRUE;
  auto *isym = reinterpret_cast<elf_symbol_type *>(isymarg);
  auto *osym = reinterpret_cast<elf_symbol_type *>(osymarg);
  unsigned int shndx = isym->internal_elf_sym.st_shndx;
  if (shndx == SHN_UNDEF || !obx_is_abs_section(isymarg->section))
    return TRUE;
  // A table is known by its recorded index (set when writing) or by the held
  // header its slot points to (reading records no index for the two string
  // tables).
  elf_obj_tdata *tdata = elf_tdata(ibfd);
  const Elf_Internal_Shdr *slot = shndx < elf_numsections(ibfd) ? elf_elfsections(ibfd)[shndx] : nullptr;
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
      shndx = table.placeholder;
      break;
    }
  osym->internal_elf_sym.st_shndx = shndx;
  return TRUE;
}

}  // namespace obxlib
