// The ELF output layout: the file header, section numbering and links, the
// segment map, file offsets of sections and program headers, and the
// placement of the symbol and string tables and the section-header table.
#include "elf-layout.h"
#include "elf-strtab.h"

#include <obxlink.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace obxlib {

// Offsets and sizes are added up in 64 bits and pass through here before they are narrowed to
// 32-bit fields. 0xffffffff still fits; 0x100000000 sets the file-too-big error and returns false,
// so callers only need to pass the failure on.
bool obx_elf_file_size_fits(std::uint64_t value) {
  if (value <= 0xffffffffu)
    return true;
  obx_set_error(obx_error_file_too_big);
  return false;
}

// Returns what must be added to offset so that it equals vma modulo the page size. For vma
// 0x8049234, offset 0x1100 and page 0x1000 the difference 0x8048134 leaves 0x134, and the offset
// becomes 0x1234. An offset above vma wraps in unsigned arithmetic, which still gives the right
// remainder for a power-of-two page. A page size of 0 counts as 1 and gives no bias.
obx_vma vma_page_aligned_bias(obx_vma vma, file_ptr offset, obx_vma maxpagesize) {
  std::uint64_t page = maxpagesize == 0 ? 1 : maxpagesize;
  return static_cast<obx_vma>((std::uint64_t{vma} - static_cast<std::uint64_t>(offset)) % page);
}

// Places one section and returns the first free offset after it. With offset 0x105, alignment 16
// and size 0x20 the section goes to 0x110 and 0x130 is returned. A SHT_NOBITS section receives an
// offset too, but does not advance the position.
file_ptr _obx_elf_assign_file_position_for_section(Elf_Internal_Shdr *hdr, file_ptr offset, obx_boolean align) {
  if (align && hdr->sh_addralign > 1) {
    file_ptr a = hdr->sh_addralign;
    offset = (offset + a - 1) / a * a;
  }
  hdr->sh_offset = offset;
  if (hdr->obx_section != nullptr)
    hdr->obx_section->filepos = offset;
  if (hdr->sh_type != SHT_NOBITS)
    offset += hdr->sh_size;
  return offset;
}

// Gives file space to the relocation sections that the main layout marked with offset -1. It
// continues from next_file_pos, so it must run after _obx_elf_compute_section_file_positions has
// moved that past the section-header table and any symbol tables.
void _obx_elf_assign_file_positions_for_relocs(obx *abx) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  file_ptr offset = tdata->next_file_pos;
  for_each_section_header(abx, [&offset](unsigned int, Elf_Internal_Shdr *hdr) {
    if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_offset == -1)
      offset = _obx_elf_assign_file_position_for_section(hdr, offset, TRUE);
  });
  tdata->next_file_pos = offset;
}

namespace {

bool is_executable_or_dynamic(const obx *abx) {
  return (abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) != 0;
}

bool starts_with(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The value is meaningful once number_sections has run, which is why links between sections are
// filled in after the numbering and not during it.
unsigned int header_index(const asection *section) {
  return static_cast<unsigned int>(elf_section_data(section)->this_idx);
}

// ---------------------------------------------------------------- file header

bool prep_headers(obx *abx) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
  // A layout that failed before leaves its table; this one starts afresh.
  if (tdata->strtab_ptr != nullptr)
    _obx_elf_strtab_free(tdata->strtab_ptr);
  elf_strtab_hash *names = _obx_elf_strtab_init();
  // Stored before the null test, so that a failed allocation leaves null in the field and not the
  // table that was just freed.
  tdata->strtab_ptr = names;
  if (names == nullptr)
    return false;

  ehdr->e_ident[EI_MAG0] = ELFMAG0;
  ehdr->e_ident[EI_MAG1] = ELFMAG1;
  ehdr->e_ident[EI_MAG2] = ELFMAG2;
  ehdr->e_ident[EI_MAG3] = ELFMAG3;
  ehdr->e_ident[EI_CLASS] = bed->s->elfclass;
  ehdr->e_ident[EI_DATA] = obx_big_endian(abx) ? ELFDATA2MSB : ELFDATA2LSB;
  ehdr->e_ident[EI_VERSION] = bed->s->ev_current;
  // The dynamic flag is tested first, so a file that is both dynamic and executable becomes
  // ET_DYN.
  if ((abx->flags & OBX_FILE_DYNAMIC) != 0)
    ehdr->e_type = ET_DYN;
  else if ((abx->flags & OBX_FILE_EXECUTABLE) != 0)
    ehdr->e_type = ET_EXEC;
  else if (obx_get_format(abx) == obx_core)
    ehdr->e_type = ET_CORE;
  else
    ehdr->e_type = ET_REL;
  ehdr->e_machine = obx_get_arch(abx) == obx_arch_unknown ? EM_NONE : static_cast<std::uint16_t>(bed->elf_machine_code);
  ehdr->e_version = bed->s->ev_current;
  ehdr->e_ehsize = bed->s->sizeof_ehdr;
  ehdr->e_entry = abx->start_address;
  // These stay zero for a relocatable file. For other files
  // assign_file_positions_for_load_sections fills them in, and a zero e_phnum later means that
  // there are no program headers to complete or write.
  ehdr->e_phoff = 0;
  ehdr->e_phentsize = 0;
  ehdr->e_phnum = 0;
  ehdr->e_shentsize = bed->s->sizeof_shdr;

  // Until the end of assign_section_numbers, sh_name holds the string's index in the table and not
  // its byte offset, since offsets are not known before the table is finalized.
  auto add = [names](const char *name) {
    return static_cast<std::uint32_t>(_obx_elf_strtab_add(names, name, FALSE));
  };
  tdata->symtab_hdr.sh_name = add(".symtab");
  tdata->strtab_hdr.sh_name = add(".strtab");
  tdata->shstrtab_hdr.sh_name = add(".shstrtab");
  return tdata->symtab_hdr.sh_name != elf_strtab_failed && tdata->strtab_hdr.sh_name != elf_strtab_failed &&
         tdata->shstrtab_hdr.sh_name != elf_strtab_failed;
}

// ---------------------------------------------------------------- numbering

// Numbers run on past the reserved block 0xff00-0xffff.
struct section_numbers {
  // Index 0 belongs to the null section header, so real sections start at 1.
  unsigned int next = 1;
  unsigned int take() {
    // The jump happens when a number is taken: after 0xfeff the next section gets 0x10000. If
    // 0xfeff is the last number handed out, next stays at 0xff00, a case the computation of
    // e_shnum has to allow for.
    if (next == SHN_LORESERVE)
      next = SHN_LORESERVE + SHN_BAD_GAP;
    return next++;
  }
};

// Unlinks the section from the doubly linked list and repairs the head and tail pointers. The
// section keeps its own next and prev and is not freed.
void remove_section(obx *abx, asection *section) {
  if (section->prev != nullptr)
    section->prev->next = section->next;
  else
    abx->sections = section->next;
  if (section->next != nullptr)
    section->next->prev = section->prev;
  else
    abx->section_last = section->prev;
  --abx->section_count;
}

// Group sections are numbered first because ELF requires a group's header to come before those of
// its members. Then each other section is followed directly by its relocation sections: a group,
// .text with relocations and .data get 1, 2, 4, with 3 for the relocations of .text.
void number_sections(obx *abx, obx_link_info *info, section_numbers &numbers) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  elf_strtab_hash *names = tdata->strtab_ptr;
  if (info == nullptr || info->relocatable) {
    for (asection *s = abx->sections; s != nullptr;) {
      asection *next = s->next;
      obx_elf_section_data *d = elf_section_data(s);
      if (d->this_hdr.sh_type == SHT_GROUP) {
        // Groups that the linker made itself are taken out of the output and get neither a number
        // nor a name reference.
        if ((s->flags & OBX_SECT_LINKER_MADE) != 0) {
          remove_section(abx, s);
        } else {
          d->this_idx = static_cast<int>(numbers.take());
          _obx_elf_strtab_addref(names, d->this_hdr.sh_name);
        }
      }
      s = next;
    }
  }
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    obx_elf_section_data *d = elf_section_data(s);
    if (d->this_hdr.sh_type != SHT_GROUP) {
      d->this_idx = static_cast<int>(numbers.take());
      _obx_elf_strtab_addref(names, d->this_hdr.sh_name);
    }
    if ((s->flags & OBX_SECT_HAS_RELOCS) != 0) {
      d->rel_idx = static_cast<int>(numbers.take());
      _obx_elf_strtab_addref(names, d->rel_hdr.sh_name);
    } else {
      // An index of 0 records that there is no such relocation section; assign_section_numbers
      // tests for it before it installs the header.
      d->rel_idx = 0;
    }
    if (d->rel_hdr2 != nullptr) {
      d->rel_idx2 = static_cast<int>(numbers.take());
      _obx_elf_strtab_addref(names, d->rel_hdr2->sh_name);
    } else {
      d->rel_idx2 = 0;
    }
  }
}

// Sets sh_link of a SHF_LINK_ORDER section to the index of the output section that holds the
// section it is tied to. A missing tie is reported through the backend's handler and tolerated; a
// tie to a section that has no usable output fails the layout.
bool link_order_section(obx *abx, obx_link_info *info, asection *section) {
  obx_elf_section_data *d = elf_section_data(section);
  asection *linked = elf_linked_to_section(section);
  if (linked == nullptr) {
    get_elf_backend_data(abx)->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), abx,
                                                         section);
    return true;
  }
  // A section of this file made by its writer stands for itself.
  if (linked->owner == abx && linked->output_section == nullptr) {
    d->this_hdr.sh_link = header_index(linked);
    return true;
  }
  if (info != nullptr) {
    if (linked->output_section == nullptr || obx_is_abs_section(linked->output_section)) {
      _obx_error_handler(_("%B: sh_link of section `%A' points to discarded section `%A' of `%B'"), abx,
                         section, linked, linked->owner);
      // A discarded target can be replaced by the copy that was kept in its stead, provided that
      // copy has the same size and an output section of its own. The message above is issued in
      // either case, but only the lack of such a copy is an error.
      asection *kept = linked->kept_section;
      if (kept == nullptr || kept->size != linked->size || kept->output_section == nullptr) {
        obx_set_error(obx_error_bad_value);
        return false;
      }
      linked = kept;
    }
  } else if (linked->output_section == nullptr) {
    _obx_error_handler(_("%B: sh_link of section `%A' points to removed section `%A' of `%B'"), abx, section,
                       linked, linked->owner);
    obx_set_error(obx_error_bad_value);
    return false;
  }
  d->this_hdr.sh_link = header_index(linked->output_section);
  return true;
}

// Returns 0, the undefined section index, when no section has that name.
unsigned int index_of_named(obx *abx, const char *name) {
  asection *s = obx_get_section_by_name(abx, name);
  return s != nullptr ? header_index(s) : 0;
}

// Fills sh_link and sh_info from what the section type implies, finding partners by their
// conventional names. Where the partner does not exist the field keeps its earlier value. Headers
// of generated relocation sections are not handled here but in assign_section_numbers.
void link_by_type(obx *abx, asection *section) {
  obx_elf_section_data *d = elf_section_data(section);
  Elf_Internal_Shdr &hdr = d->this_hdr;
  switch (hdr.sh_type) {
  case SHT_REL:
  case SHT_RELA: {
    if (asection *dynsym = obx_get_section_by_name(abx, ".dynsym"))
      hdr.sh_link = header_index(dynsym);
    const char *prefix = hdr.sh_type == SHT_REL ? ".rel" : ".rela";
    // The name after the prefix is that of the section being relocated: ".rel.plt" without its
    // first four characters is ".plt", and ".rela.plt" loses five.
    if (starts_with(section->name, prefix))
      if (asection *target = obx_get_section_by_name(abx, section->name + std::strlen(prefix)))
        hdr.sh_info = header_index(target);
    break;
  }
  case SHT_STRTAB: {
    std::size_t length = std::strlen(section->name);
    // ".stabstr" without its last three characters gives ".stab", whose header is the one that
    // gets the link. The ".stab" prefix guarantees at least five characters, so subtracting 3
    // cannot go below zero.
    if (starts_with(section->name, ".stab") && std::strcmp(section->name + length - 3, "str") == 0) {
      std::string stabs(section->name, length - 3);
      if (asection *s = obx_get_section_by_name(abx, stabs.c_str())) {
        elf_section_data(s)->this_hdr.sh_link = header_index(section);
        // One entry is 4 bytes plus two address-sized words, so 4 + 2 * 32 / 8 = 12 bytes on a
        // 32-bit target. A size that is already set is left alone.
        if (elf_section_data(s)->this_hdr.sh_entsize == 0)
          elf_section_data(s)->this_hdr.sh_entsize = 4 + 2 * get_elf_backend_data(abx)->s->arch_size / 8;
      }
    }
    break;
  }
  case SHT_DYNAMIC:
  case SHT_DYNSYM:
  case SHT_ZYX_verneed:
  case SHT_ZYX_verdef:
    if (obx_get_section_by_name(abx, ".dynstr") != nullptr)
      hdr.sh_link = index_of_named(abx, ".dynstr");
    break;
  case SHT_ZYX_LIBLIST: {
    // An allocated list needs its strings in memory at run time and so uses the dynamic string
    // table; an unallocated one has a string section of its own.
    const char *name = (section->flags & OBX_SECT_ALLOCATE) != 0 ? ".dynstr" : ".zyx.libstr";
    if (obx_get_section_by_name(abx, name) != nullptr)
      hdr.sh_link = index_of_named(abx, name);
    break;
  }
  case SHT_HASH:
  case SHT_ZYX_HASH:
  case SHT_ZYX_versym:
    if (obx_get_section_by_name(abx, ".dynsym") != nullptr)
      hdr.sh_link = index_of_named(abx, ".dynsym");
    break;
  case SHT_GROUP:
    // This relies on symtab_section having been numbered before any links are filled in.
    hdr.sh_link = elf_tdata(abx)->symtab_section;
    break;
  default:
    break;
  }
}

// Numbers the sections, finalizes the section-name table, builds the array of header pointers
// indexed by section number, fills in the links, and last turns name indexes into offsets. Each
// step uses results of the one before, so the order matters.
bool assign_section_numbers(obx *abx, obx_link_info *info) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  elf_strtab_hash *names = tdata->strtab_ptr;
  // References are counted afresh: each section that receives a number takes one on its name, and
  // a section that was removed leaves its name without any from this pass.
  _obx_elf_strtab_clear_all_refs(names);

  section_numbers numbers;
  number_sections(abx, info, numbers);
  tdata->shstrtab_section = numbers.take();
  _obx_elf_strtab_addref(names, tdata->shstrtab_hdr.sh_name);
  elf_elfheader(abx)->e_shstrndx = obx_elf_file_index(tdata->shstrtab_section);
  bool has_symbols = abx->symcount != 0;
  if (has_symbols) {
    tdata->symtab_section = numbers.take();
    _obx_elf_strtab_addref(names, tdata->symtab_hdr.sh_name);
    // The limit works out as 0xfefe, and next is here the number the string table would take. From
    // 0xfeff on, an extended index table is added, because section numbers in the reserved range
    // do not fit the 16-bit section field of a symbol.
    if (numbers.next > ((SHN_LORESERVE - 2) & 0xffff)) {
      tdata->symtab_shndx_section = numbers.take();
      tdata->symtab_shndx_hdr.sh_name = static_cast<std::uint32_t>(_obx_elf_strtab_add(names, ".symtab_shndx", FALSE));
      if (tdata->symtab_shndx_hdr.sh_name == elf_strtab_failed)
        return false;
    }
    tdata->strtab_section = numbers.take();
    _obx_elf_strtab_addref(names, tdata->strtab_hdr.sh_name);
  }
  // This has to follow the last added name and the last reference, and must come before the size
  // or any offset is asked for.
  _obx_elf_strtab_finalize(names);
  tdata->shstrtab_hdr.sh_size = _obx_elf_strtab_size(names);

  unsigned int count = numbers.next;
  tdata->num_elf_sections = count;
  // With the numbers running past the reserved block, count includes the gap, which has no headers
  // in the file. Subtracting it leaves the number of headers written: 0x10005 becomes 0xff05. A
  // count of exactly 0xff00 has not crossed the gap and stays as it is.
  elf_elfheader(abx)->e_shnum = count > SHN_LORESERVE ? count - SHN_BAD_GAP : count;

  // The array is indexed by section number, gap included, and starts zeroed so that unused slots
  // can be recognized as null below.
  auto **headers = static_cast<Elf_Internal_Shdr **>(obx_zalloc2(abx, count, sizeof(Elf_Internal_Shdr *)));
  if (headers == nullptr)
    return false;
  headers[0] = static_cast<Elf_Internal_Shdr *>(obx_zalloc(abx, sizeof(Elf_Internal_Shdr)));
  if (headers[0] == nullptr)
    return false;
  tdata->elf_sect_ptr = headers;

  headers[tdata->shstrtab_section] = &tdata->shstrtab_hdr;
  if (has_symbols) {
    headers[tdata->symtab_section] = &tdata->symtab_hdr;
    if (tdata->symtab_shndx_section != 0) {
      headers[tdata->symtab_shndx_section] = &tdata->symtab_shndx_hdr;
      tdata->symtab_shndx_hdr.sh_link = tdata->symtab_section;
    }
    headers[tdata->strtab_section] = &tdata->strtab_hdr;
    tdata->symtab_hdr.sh_link = tdata->strtab_section;
  }

  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    obx_elf_section_data *d = elf_section_data(s);
    headers[d->this_idx] = &d->this_hdr;
    // The relocation header links to the symbol table and names in sh_info the section that its
    // relocations apply to. Both indexes are final by now.
    if (d->rel_idx != 0) {
      headers[d->rel_idx] = &d->rel_hdr;
      d->rel_hdr.sh_link = tdata->symtab_section;
      d->rel_hdr.sh_info = header_index(s);
    }
    if (d->rel_idx2 != 0) {
      headers[d->rel_idx2] = d->rel_hdr2;
      d->rel_hdr2->sh_link = tdata->symtab_section;
      d->rel_hdr2->sh_info = header_index(s);
    }
    if ((d->this_hdr.sh_flags & SHF_LINK_ORDER) != 0 && !link_order_section(abx, info, s))
      return false;
    link_by_type(abx, s);
  }

  // Slots in the reserved gap are pointed at the null header so that no entry of the array is
  // null. The others have their name index replaced by the byte offset in the finalized table.
  // This must happen once per header, since an offset must not be translated again.
  for (unsigned int i = 1; i < count; ++i) {
    if (headers[i] == nullptr)
      headers[i] = headers[0];
    else
      headers[i]->sh_name = static_cast<std::uint32_t>(_obx_elf_strtab_offset(names, headers[i]->sh_name));
  }
  return true;
}

// ---------------------------------------------------------------- segment map

bool is_loadable_note(const asection *s) {
  return (s->flags & OBX_SECT_LOADABLE) != 0 && starts_with(s->name, ".note");
}

// An exact multiple stays where it is: with a page of 0x1000, 0x1234 becomes 0x2000 and 0x2000
// remains 0x2000.
std::uint64_t page_round_up(std::uint64_t value, std::uint64_t page) { return (value + page - 1) / page * page; }

// Load address, virtual address, loadable before not, size, output index.
bool section_order_less(const asection *a, const asection *b) {
  if (a->lma != b->lma)
    return a->lma < b->lma;
  if (a->vma != b->vma)
    return a->vma < b->vma;
  auto loads = [](const asection *s) { return (s->flags & (OBX_SECT_LOADABLE | OBX_SECT_THREAD_LOCAL)) != 0; };
  bool la = loads(a);
  bool lb = loads(b);
  // At equal addresses, sections with file contents go ahead of zero-filled ones, since a segment
  // keeps its file data in front and its zero-filled memory at the end.
  if (la != lb)
    return la;
  if (!la)
    return header_index(a) < header_index(b);
  auto size = [](const asection *s) { return (s->flags & OBX_SECT_ALLOCATE) != 0 ? s->size : 0; };
  // The smaller section goes first so that an empty one comes before a full one at the same
  // address. The other way round, it would appear to lie before the end of its predecessor.
  if (size(a) != size(b))
    return size(a) < size(b);
  return header_index(a) < header_index(b);
}

void sort_sections(asection **sections, unsigned int count) {
  // The sort is stable, so sections that compare equal in everything, index included, keep the
  // order they were given in.
  std::stable_sort(sections, sections + count, section_order_less);
}

// Loadable .note sections that follow each other, each 4-aligned, as one run.
unsigned int note_run_length(const asection *s, bool check_addresses) {
  // The result is at least 1, for the section itself. The caller must already know that s is a
  // loadable note, as only its alignment is tested here.
  unsigned int count = 1;
  if (s->alignment_power != 2)
    return count;
  for (const asection *at = s; at->next != nullptr; at = at->next) {
    const asection *n = at->next;
    if (n->alignment_power != 2 || !is_loadable_note(n))
      break;
    // The next note must begin exactly where this one ends, rounded up to 4: a note at 0x1000 of
    // size 0x1d ends at 0x101d, so its follower has to be at 0x1020. Padding beyond that would
    // break up the sequence of note records.
    if (check_addresses && ((std::uint64_t{at->vma} + at->size + 3) & ~std::uint64_t{3}) != n->vma)
      break;
    ++count;
  }
  return count;
}

// A null section makes a map with no sections, used for segments whose extent is worked out later
// or that have none. A failed allocation returns null, which the append step in build_segment_map
// turns into a failure.
elf_segment_map *single_section_map(obx *abx, std::uint32_t type, asection *section) {
  elf_segment_map *m = _obx_elf_new_segment_map(abx, section != nullptr ? 1 : 0);
  if (m != nullptr) {
    m->p_type = type;
    if (section != nullptr)
      m->sections[0] = section;
  }
  return m;
}

bool new_segment_needed(obx *abx, const asection *last, obx_vma last_size, const asection *s, bool writable,
                        std::uint64_t page) {
  // A program header has one virtual and one physical start address, so the distance between the
  // two must be the same for all its sections.
  if (last->lma - last->vma != s->lma - s->vma)
    return true;
  // A whole page or more left unused between the sections calls for a new segment. If the last one
  // ends at 0x1234, a section at 0x1f00 rounds up to the same 0x2000 and may stay, while one at
  // 0x3010 rounds up to 0x4000 and may not.
  if (page_round_up(std::uint64_t{last->lma} + last_size, page) < page_round_up(s->lma, page))
    return true;
  // Contents after zero-filled memory would force that memory to take up file space, so a new
  // segment is started.
  if ((last->flags & (OBX_SECT_LOADABLE | OBX_SECT_THREAD_LOCAL)) == 0 &&
      (s->flags & (OBX_SECT_LOADABLE | OBX_SECT_THREAD_LOCAL)) != 0)
    return true;
  if ((abx->flags & OBX_FILE_DEMAND_PAGED) == 0)
    return false;
  // The first writable section after read-only ones starts a new segment unless it shares a page
  // with the last byte before it. If that byte is at 0x1fff, a section at 0x2000 splits off; if it
  // is at 0x1f7f, a section at 0x1f80 does not, as a page can have only one protection.
  return !writable && (s->flags & OBX_SECT_READ_ONLY) == 0 &&
         (std::uint64_t{last->lma} + last_size - 1) / page != s->lma / page;
}

// Thread-local zero-filled data counts as empty: it occupies room in each thread's block, not in
// the load segment, and the section after it may have the same address.
obx_vma effective_size(const asection *s) {
  return (s->flags & (OBX_SECT_THREAD_LOCAL | OBX_SECT_LOADABLE)) != OBX_SECT_THREAD_LOCAL ? s->size : 0;
}

// Builds the default map in the order in which the program headers will appear. PT_PHDR and
// PT_INTERP are put first because ELF wants them ahead of the loadable segments. The list is
// stored in the file's data only at the end, so a failure leaves segment_map unset.
bool build_segment_map(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  std::vector<asection *> sections;
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    if ((s->flags & OBX_SECT_ALLOCATE) != 0)
      sections.push_back(s);
  sort_sections(sections.data(), static_cast<unsigned int>(sections.size()));
  auto count = static_cast<unsigned int>(sections.size());

  elf_segment_map *first = nullptr;
  elf_segment_map **tail = &first;
  // Accepting null here lets each caller create a map and test for failure in one step.
  auto append = [&tail](elf_segment_map *m) {
    if (m == nullptr)
      return false;
    *tail = m;
    tail = &m->next;
    return true;
  };

  asection *interp = obx_get_section_by_name(abx, ".interp");
  if (interp != nullptr && (interp->flags & OBX_SECT_LOADABLE) != 0) {
    elf_segment_map *phdr = single_section_map(abx, PT_PHDR, nullptr);
    if (!append(phdr))
      return false;
    phdr->p_flags = PF_R | PF_X;
    phdr->p_flags_valid = 1;
    phdr->includes_phdrs = 1;
    if (!append(single_section_map(abx, PT_INTERP, interp)))
      return false;
  }

  std::uint64_t page = bed->maxpagesize == 0 ? 1 : bed->maxpagesize;
  bool phdr_in_segment = true;
  if (count > 0) {
    obx_size_type phdr_size = tdata->program_header_size;
    if (phdr_size == static_cast<obx_size_type>(-1))
      phdr_size = get_program_header_size(abx, info);
    // The headers can join the first segment only if there is room below the first section in its
    // page. With a page of 0x1000 and a table of 0x100 bytes, a section at 0x8048154 leaves 0x154
    // bytes and passes; one at 0x8048080 leaves 0x80 and fails.
    if ((abx->flags & OBX_FILE_DEMAND_PAGED) == 0 || sections[0]->lma < phdr_size ||
        sections[0]->lma % page < phdr_size % page)
      phdr_in_segment = false;
  }

  asection *last = nullptr;
  obx_vma last_size = 0;
  unsigned int run_start = 0;
  bool writable = false;
  for (unsigned int i = 0; i < count; ++i) {
    asection *s = sections[i];
    bool new_segment = last != nullptr && new_segment_needed(abx, last, last_size, s, writable, page);
    // The callback has the last word on each boundary between two sections, and receives the
    // decision made so far as its final argument.
    if (last != nullptr && info != nullptr && info->callbacks != nullptr &&
        info->callbacks->override_segment_assignment != nullptr)
      new_segment = info->callbacks->override_segment_assignment(info, abx, s, last, new_segment);
    if (new_segment) {
      if (!append(make_mapping(abx, sections.data(), run_start, i, phdr_in_segment)))
        return false;
      writable = false;
      run_start = i;
      // Only the segment that begins with the first section can hold the headers.
      phdr_in_segment = false;
    }
    if ((s->flags & OBX_SECT_READ_ONLY) == 0)
      writable = true;
    last = s;
    last_size = effective_size(s);
  }
  if (last != nullptr && !append(make_mapping(abx, sections.data(), run_start, count, phdr_in_segment)))
    return false;

  asection *dynamic = obx_get_section_by_name(abx, ".dynamic");
  if (dynamic != nullptr && (dynamic->flags & OBX_SECT_LOADABLE) != 0 &&
      !append(_obx_elf_make_dynamic_segment(abx, dynamic)))
    return false;

  asection *first_tls = nullptr;
  unsigned int tls_count = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (is_loadable_note(s)) {
      unsigned int run = note_run_length(s, true);
      elf_segment_map *m = _obx_elf_new_segment_map(abx, run);
      if (!append(m))
        return false;
      m->p_type = PT_NOTE;
      // The outer s moves along with the run and ends on its last note, so that the surrounding
      // loop goes on behind the run and does not make a second segment from its members.
      for (unsigned int k = 0; k < run; ++k) {
        m->sections[k] = s;
        if (k + 1 < run)
          s = s->next;
      }
    }
    if ((s->flags & OBX_SECT_THREAD_LOCAL) != 0) {
      if (tls_count == 0)
        first_tls = s;
      ++tls_count;
    }
  }
  if (tls_count > 0) {
    elf_segment_map *m = _obx_elf_new_segment_map(abx, tls_count);
    if (!append(m))
      return false;
    m->p_type = PT_TLS;
    m->p_flags = PF_R;
    m->p_flags_valid = 1;
    // Takes tls_count neighbours from the section list beginning with the first thread-local one,
    // so the thread-local sections have to be adjacent in that list.
    for (unsigned int k = 0; k < tls_count && first_tls != nullptr; ++k, first_tls = first_tls->next)
      m->sections[k] = first_tls;
  }

  asection *eh_frame_hdr = tdata->eh_frame_hdr;
  if (eh_frame_hdr != nullptr && eh_frame_hdr->output_section != nullptr &&
      (eh_frame_hdr->output_section->flags & OBX_SECT_LOADABLE) != 0 &&
      !append(single_section_map(abx, PT_ZYX_EH_FRAME, eh_frame_hdr->output_section)))
    return false;

  if (tdata->stack_flags != 0) {
    elf_segment_map *m = single_section_map(abx, PT_ZYX_STACK, nullptr);
    if (!append(m))
      return false;
    m->p_flags = tdata->stack_flags;
    m->p_flags_valid = 1;
  }

  if (info != nullptr && info->relro) {
    bool covered = false;
    for (elf_segment_map *m = first; m != nullptr && !covered; m = m->next) {
      if (m->p_type != PT_LOAD || m->count == 0)
        continue;
      const asection *end_section = m->sections[m->count - 1];
      std::uint64_t start = m->sections[0]->vma;
      std::uint64_t end = std::uint64_t{end_section->vma} + end_section->size;
      // The segment is made only if a single PT_LOAD spans the region from relro_start to
      // relro_end. It has no sections of its own; complete_relro_of_link computes its extent once
      // the load segments are placed.
      covered = start <= info->relro_start && info->relro_start <= end && end >= info->relro_end;
    }
    if (covered) {
      elf_segment_map *m = single_section_map(abx, PT_ZYX_RELRO, nullptr);
      if (!append(m))
        return false;
      m->p_flags = PF_R;
      m->p_flags_valid = 1;
    }
  }
  tdata->segment_map = first;
  return true;
}

bool elf_modify_segment_map(obx *abx, obx_link_info *info, bool remove_empty_load) {
  // Drops excluded sections from every segment, and unallocated ones from PT_LOAD. Each section
  // array is compacted in place, which works because kept never runs ahead of i. The backend's
  // hook then sees the cleaned map and decides the result.
  elf_segment_map **link = &elf_tdata(abx)->segment_map;
  while (*link != nullptr) {
    elf_segment_map *m = *link;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m->count; ++i) {
      flagword flags = m->sections[i]->flags;
      if ((flags & OBX_SECT_EXCLUDE) == 0 && ((flags & OBX_SECT_ALLOCATE) != 0 || m->p_type != PT_LOAD))
        m->sections[kept++] = m->sections[i];
    }
    m->count = kept;
    // A load segment that has become empty is unlinked only when the caller asks for it, which it
    // does for a map built here and not for one supplied from elsewhere.
    if (remove_empty_load && m->p_type == PT_LOAD && m->count == 0)
      *link = m->next;
    else
      link = &m->next;
  }
  const elf_backend_data *bed = get_elf_backend_data(abx);
  return bed->elf_backend_modify_segment_map == nullptr || bed->elf_backend_modify_segment_map(abx, info);
}

unsigned int map_count(const obx *abx) {
  unsigned int count = 0;
  for (const elf_segment_map *m = elf_tdata(abx)->segment_map; m != nullptr; m = m->next)
    ++count;
  return count;
}

// ---------------------------------------------------------------- loadable sections

void print_segment_map(const elf_segment_map *m) {
  const char *name = _obx_elf_segment_type_name(m->p_type);
  // A type without a name is shown by its distance from the start of its reserved range, so
  // PT_LOPROC + 1 prints as "LOPROC+0000001:".
  if (name != nullptr)
    std::fprintf(stderr, "%s:", name);
  else if (m->p_type >= PT_LOPROC && m->p_type <= PT_HIPROC)
    std::fprintf(stderr, "LOPROC+%7.7x:", static_cast<unsigned int>(m->p_type - PT_LOPROC));
  else if (m->p_type >= PT_LOOS && m->p_type <= PT_HIOS)
    std::fprintf(stderr, "LOOS+%7.7x:", static_cast<unsigned int>(m->p_type - PT_LOOS));
  else
    std::fprintf(stderr, "%8.8x:", static_cast<unsigned int>(m->p_type));
  for (unsigned int i = 0; i < m->count; ++i)
    std::fprintf(stderr, " %s", m->sections[i]->name);
  std::fputc('\n', stderr);
}

// A program header while its extents grow: 64 bits, so that nothing wraps
// before it is checked against the 32-bit fields.
struct wide_extent {
  std::uint64_t offset = 0;
  std::uint64_t filesz = 0;
  std::uint64_t memsz = 0;
};

bool section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *p, const wide_extent &w) {
  // Outside PT_TLS, zero-filled thread-local data counts as size 0, since its nominal range may
  // overlap the sections that follow it. Zero-filled sections are not tested against the file
  // range, nor unallocated ones against the memory range.
  bool tbss = (hdr->sh_flags & SHF_TLS) != 0 && hdr->sh_type == SHT_NOBITS && p->p_type != PT_TLS;
  std::uint64_t size = tbss ? 0 : hdr->sh_size;
  bool in_file = hdr->sh_type == SHT_NOBITS ||
                 (static_cast<std::uint64_t>(hdr->sh_offset) >= w.offset &&
                  static_cast<std::uint64_t>(hdr->sh_offset) + size <= w.offset + w.filesz);
  bool in_memory = (hdr->sh_flags & SHF_ALLOC) == 0 ||
                   (hdr->sh_addr >= p->p_vaddr && std::uint64_t{hdr->sh_addr} + size <= std::uint64_t{p->p_vaddr} + w.memsz);
  return in_file && in_memory;
}

}  // namespace

bool obx_elf_section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *segment) {
  wide_extent w{segment->p_offset, segment->p_filesz, segment->p_memsz};
  return section_in_segment(hdr, segment, w);
}

namespace {

// State handed from one segment to the next. The offset is the next free file position and begins
// behind the file header and the whole program-header table; maps is the number of entries in that
// table.
struct load_layout {
  obx *abx;
  const elf_backend_data *bed;
  bool core;
  unsigned int maps;
  std::uint64_t page;
  std::uint64_t offset;
};

// Alignment of a PT_LOAD with sections, and whether it takes file space.
std::uint64_t load_alignment(const load_layout &l, const elf_segment_map *m, const Elf_Internal_Phdr *p) {
  if (m->p_align_valid)
    return p->p_align == 0 ? 1 : p->p_align;
  unsigned int power = 0;
  for (unsigned int i = 0; i < m->count; ++i)
    power = std::max(power, m->sections[i]->alignment_power);
  // The shift is capped at 2^31 for an alignment power of 32 or more. Sections with powers 2 and 5
  // ask for 32 bytes, and the page size then wins if it is larger.
  std::uint64_t align = power < 32 ? std::uint64_t{1} << power : std::uint64_t{1} << 31;
  return std::max(align, l.page);
}

bool without_contents(const elf_segment_map *m) {
  for (unsigned int i = 0; i < m->count; ++i) {
    if (elf_section_type(m->sections[i]) != SHT_NOBITS)
      return false;
    // Zero-filled thread-local data does not settle the question, since sections with contents may
    // follow it. An ordinary zero-filled section does: by the sort order, contents are not
    // expected behind it.
    if ((elf_section_flags(m->sections[i]) & SHF_TLS) == 0)
      return true;
  }
  return true;
}

// Extends the segment downwards over the headers. On entry l.offset is the file position of the
// first section, so the address that matches the start of the file lies that far below the
// section's address.
bool place_headers(load_layout &l, const elf_segment_map *m, Elf_Internal_Phdr *p, wide_extent &w) {
  std::uint64_t ehdr_size = l.bed->s->sizeof_ehdr;
  if (m->includes_filehdr) {
    if (!m->p_flags_valid)
      p->p_flags |= PF_R;
    w.filesz = w.memsz = ehdr_size;
    if (m->count > 0) {
      // The subtraction below would wrap if the first section's address were smaller than its file
      // offset, so this is refused as too little room for the headers.
      if (p->p_vaddr < l.offset) {
        _obx_error_handler(_("%B: Not enough room for program headers, try linking with -N"), l.abx);
        obx_set_error(obx_error_bad_value);
        return false;
      }
      // With the first section at 0x8048154 and file offset 0x154 the segment starts at 0x8048000,
      // which corresponds to offset 0.
      p->p_vaddr -= static_cast<obx_vma>(l.offset);
      if (!m->p_paddr_valid)
        p->p_paddr -= static_cast<obx_vma>(l.offset);
    }
  }
  if (m->includes_phdrs) {
    if (!m->p_flags_valid)
      p->p_flags |= PF_R;
    if (!m->includes_filehdr) {
      // Without the file header the segment starts at the table itself. With a file header of 0x34
      // bytes, the section at 0x8048154 and offset 0x154 is moved down by 0x120, to 0x8048034.
      w.offset = ehdr_size;
      if (m->count > 0) {
        p->p_vaddr -= static_cast<obx_vma>(l.offset - ehdr_size);
        if (!m->p_paddr_valid)
          p->p_paddr -= static_cast<obx_vma>(l.offset - ehdr_size);
      }
    }
    std::uint64_t table = std::uint64_t{l.maps} * l.bed->s->sizeof_phdr;
    w.filesz += table;
    w.memsz += table;
  }
  return true;
}

// Walks the sections in address order, giving them file offsets and growing the extents in w.
// Offsets are handed out for PT_LOAD and for the notes of a core file; other segments overlap
// sections that a load segment places, and get their offset and file size in
// complete_other_program_headers.
void place_segment_sections(load_layout &l, const elf_segment_map *m, Elf_Internal_Phdr *p, wide_extent &w) {
  bool paged = (l.abx->flags & OBX_FILE_DEMAND_PAGED) != 0;
  for (unsigned int i = 0; i < m->count; ++i) {
    asection *sec = m->sections[i];
    Elf_Internal_Shdr *hdr = &elf_section_data(sec)->this_hdr;
    bool nobits = hdr->sh_type == SHT_NOBITS;
    bool alloc = (hdr->sh_flags & SHF_ALLOC) != 0;
    bool tls = (hdr->sh_flags & SHF_TLS) != 0;
    if ((p->p_type == PT_LOAD || p->p_type == PT_TLS) && (!nobits || (alloc && (!tls || p->p_type == PT_TLS)))) {
      // The gap is the distance from the end of what is placed so far to the section's load
      // address: with a start of 0x8048000, 0x180 bytes placed and a section at 0x8048190 it is
      // 0x10. It grows the memory size, and the file size too unless the section is zero-filled.
      std::int64_t gap = static_cast<std::int64_t>(sec->lma) - static_cast<std::int64_t>(p->p_paddr + w.memsz);
      if (gap < 0) {
        _obx_error_handler(_("%B: section %A lma 0x%lx overlaps previous sections"), l.abx, sec,
                           static_cast<unsigned long>(sec->lma));
        // An overlap is reported but does not stop the layout here. The section is put directly
        // after the previous one, and lay_out_segment checks afterwards whether it still lies
        // inside the segment.
        gap = 0;
      }
      w.memsz += static_cast<std::uint64_t>(gap);
      if (!nobits) {
        l.offset += static_cast<std::uint64_t>(gap);
        w.filesz += static_cast<std::uint64_t>(gap);
      }
    }
    // In a core file the first section stands for the entire note segment. It takes file space but
    // no memory, and any further sections are emptied of size, position and flags.
    if (p->p_type == PT_NOTE && l.core) {
      if (i == 0) {
        hdr->sh_offset = sec->filepos = static_cast<file_ptr>(l.offset);
        l.offset += sec->size;
        w.filesz = sec->size;
        w.memsz = 0;
        p->p_align = 1;
      } else {
        sec->filepos = 0;
        sec->size = 0;
        sec->flags = 0;
        continue;
      }
    } else {
      if (p->p_type == PT_LOAD) {
        hdr->sh_offset = sec->filepos = static_cast<file_ptr>(l.offset);
        if (!nobits)
          l.offset += sec->size;
      }
      if (!nobits) {
        w.filesz += sec->size;
        if (alloc)
          w.memsz += sec->size;
      } else if (alloc && (!tls || p->p_type == PT_TLS)) {
        w.memsz += sec->size;
      }
      std::uint32_t align = sec->alignment_power < 32 ? std::uint32_t{1} << sec->alignment_power : 0;
      // The alignment of a paged load segment is the page size and is not raised here, and one
      // that was given explicitly is kept. In other segments it grows to that of the strictest
      // section.
      if (align > p->p_align && !m->p_align_valid && (p->p_type != PT_LOAD || !paged))
        p->p_align = align;
    }
    // Permissions are the union of what the sections need, unless the map fixed them beforehand.
    if (!m->p_flags_valid) {
      p->p_flags |= PF_R;
      if ((hdr->sh_flags & SHF_EXECINSTR) != 0)
        p->p_flags |= PF_X;
      if ((hdr->sh_flags & SHF_WRITE) != 0)
        p->p_flags |= PF_W;
    }
  }
}

// Lays out one segment: start address and alignment, then headers, then sections, with the extents
// checked and narrowed at the end. It moves l.offset forward, so segments must be handled in map
// order.
bool lay_out_segment(load_layout &l, elf_segment_map *m, Elf_Internal_Phdr *p, unsigned int number) {
  obx *abx = l.abx;
  bool paged = (abx->flags & OBX_FILE_DEMAND_PAGED) != 0;
  // The start addresses are taken from the first section, so the sort has to come before them.
  // Notes of a core file keep their order because their first section carries the contents of the
  // whole segment.
  if (m->count > 1 && !(l.core && m->p_type == PT_NOTE))
    sort_sections(m->sections, m->count);

  p->p_type = m->p_type;
  p->p_flags = m->p_flags;
  p->p_vaddr = m->count == 0 ? 0 : m->sections[0]->vma - m->p_vaddr_offset;
  if (m->p_paddr_valid)
    p->p_paddr = m->p_paddr;
  else
    p->p_paddr = m->count == 0 ? 0 : m->sections[0]->lma - m->p_vaddr_offset;

  if (p->p_type == PT_LOAD && paged) {
    // A copied alignment of 0 means none: the layout counts it as 1.
    if (m->p_align_valid)
      l.page = m->p_align == 0 ? 1 : m->p_align;
    p->p_align = m->p_align_valid ? m->p_align : static_cast<obx_vma>(l.page);
  } else if (m->p_align_valid) {
    p->p_align = m->p_align;
  } else {
    p->p_align = m->count == 0 ? std::uint32_t{1} << l.bed->s->log_file_align : 0;
  }

  bool no_contents = false;
  std::uint64_t off_adjust = 0;
  if (p->p_type == PT_LOAD && m->count > 0) {
    std::uint64_t align = load_alignment(l, m, p);
    // This has to precede without_contents and the placing of sections, as both read the header
    // type to decide whether a section takes up file space.
    for (unsigned int i = 0; i < m->count; ++i)
      if ((m->sections[i]->flags & (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS)) == 0)
        elf_section_data(m->sections[i])->this_hdr.sh_type = SHT_NOBITS;
    no_contents = without_contents(m);
    // File offset and address must agree modulo the alignment for the segment to be mapped page by
    // page. For address 0x804a010, offset 0x1230 and page 0x1000 the adjustment is 0xde0, which
    // moves the offset to 0x2010.
    off_adjust = (std::uint64_t{m->sections[0]->vma} - l.offset) % align;
    l.offset += off_adjust;
    // For a segment without file contents the adjustment is remembered and taken back after the
    // sections are placed, so that it wastes no file space. Setting it to zero makes it permanent
    // for the others.
    if (!no_contents)
      off_adjust = 0;
  } else if (p->p_type == PT_DYNAMIC && m->count > 1 && std::strcmp(m->sections[0]->name, ".dynamic") != 0) {
    _obx_error_handler(_("%B: The first section in the PT_DYNAMIC segment is not the .dynamic section"), abx);
    obx_set_error(obx_error_bad_value);
    return false;
  } else if (p->p_type == PT_NOTE) {
    for (unsigned int i = 0; i < m->count; ++i)
      elf_section_data(m->sections[i])->this_hdr.sh_type = SHT_NOTE;
  }

  wide_extent w;
  if (!place_headers(l, m, p, w))
    return false;
  if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && l.core)) {
    if (!m->includes_filehdr && !m->includes_phdrs) {
      w.offset = l.offset;
    } else {
      // The space between the headers and the first section belongs to the segment. A 0x34-byte
      // file header and five 0x20-byte entries end at 0xd4, so a section at 0x154 adds 0x80.
      // Without file contents only the memory size grows.
      std::uint64_t gap = l.offset - (w.offset + w.filesz);
      if (!no_contents)
        w.filesz += gap;
      w.memsz += gap;
    }
  }
  place_segment_sections(l, m, p, w);
  l.offset -= off_adjust;

  if (p->p_type == PT_LOAD && !l.core) {
    for (unsigned int i = 0; i < m->count; ++i) {
      const Elf_Internal_Shdr *hdr = &elf_section_data(m->sections[i])->this_hdr;
      // An empty section may lie anywhere, but one with a size must fall within the final extents.
      // This also catches a section that was moved after an overlap.
      if (hdr->sh_size != 0 && !section_in_segment(hdr, p, w)) {
        _obx_error_handler(_("%B: section `%A' can't be allocated in segment %d"), abx, m->sections[i], number);
        print_segment_map(m);
        obx_set_error(obx_error_bad_value);
        return false;
      }
    }
  }
  // The extents are narrowed only after this test, since a value cut to 32 bits would look valid
  // and describe the wrong part of the file.
  if (!obx_elf_file_size_fits(w.offset) || !obx_elf_file_size_fits(w.filesz) || !obx_elf_file_size_fits(w.memsz) ||
      !obx_elf_file_size_fits(l.offset))
    return false;
  p->p_offset = static_cast<obx_vma>(w.offset);
  p->p_filesz = static_cast<obx_vma>(w.filesz);
  p->p_memsz = static_cast<obx_vma>(w.memsz);
  return true;
}

bool assign_file_positions_for_load_sections(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  // Without link information the map was supplied from elsewhere and is filtered here. Empty load
  // segments are kept in it.
  if (info == nullptr && !elf_modify_segment_map(abx, info, false))
    return false;
  unsigned int maps = map_count(abx);
  // e_phnum would wrap or read as the extended-count escape.
  if (maps >= 0xffff) {
    obx_set_error(obx_error_file_too_big);
    return false;
  }
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
  ehdr->e_phoff = bed->s->sizeof_ehdr;
  ehdr->e_phentsize = bed->s->sizeof_phdr;
  ehdr->e_phnum = maps;
  obx_size_type needed = maps * obx_size_type{bed->s->sizeof_phdr};
  // A size of -1 means that no room has been reserved yet. An earlier reservation may be larger
  // than needed, but a smaller one contradicts the space that was already promised and trips the
  // assertion.
  if (tdata->program_header_size == static_cast<obx_size_type>(-1))
    tdata->program_header_size = needed;
  else if (tdata->program_header_size < needed)
    obx_assert("elf", 4128);
  // With no segments, the sections simply follow the file header.
  if (maps == 0) {
    tdata->next_file_pos = bed->s->sizeof_ehdr;
    return true;
  }
  auto *phdrs = static_cast<Elf_Internal_Phdr *>(obx_zalloc2(abx, maps, sizeof(Elf_Internal_Phdr)));
  if (phdrs == nullptr)
    return false;
  tdata->phdr = phdrs;

  // The page is 1 when the file is not demand-paged, so that load segments are then aligned by
  // their sections alone.
  load_layout l{abx, bed, obx_get_format(abx) == obx_core, maps,
                (abx->flags & OBX_FILE_DEMAND_PAGED) != 0 && bed->maxpagesize != 0 ? bed->maxpagesize : 1,
                std::uint64_t{bed->s->sizeof_ehdr} + needed};
  unsigned int number = 0;
  for (elf_segment_map *m = tdata->segment_map; m != nullptr; m = m->next, ++number)
    if (!lay_out_segment(l, m, &phdrs[number], number))
      return false;
  tdata->next_file_pos = static_cast<file_ptr>(l.offset);
  return true;
}

// ---------------------------------------------------------------- other sections

bool placed_later(const elf_obj_tdata *tdata, const Elf_Internal_Shdr *hdr, unsigned int index) {
  // True for generated relocation sections, which have no section behind their header, and for the
  // symbol and string tables. Callers mark these with offset -1 and they are placed once their
  // turn comes.
  if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->obx_section == nullptr)
    return true;
  // The three table numbers are 0 when the tables do not exist, so without this test the null
  // header would be taken for one of them.
  if (index == 0)
    return false;
  return index == tdata->symtab_section || index == tdata->symtab_shndx_section || index == tdata->strtab_section;
}

// Continues behind the load segments with the sections that they did not cover. Sections that
// already have a file position are only checked for agreement between header and section.
void place_unloaded_sections(obx *abx) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  file_ptr offset = tdata->next_file_pos;
  for_each_section_header(abx, [&](unsigned int i, Elf_Internal_Shdr *hdr) {
    if (hdr->obx_section != nullptr &&
        (hdr->obx_section->filepos != 0 || (hdr->sh_type == SHT_NOBITS && hdr->contents == nullptr))) {
      if (hdr->sh_offset != hdr->obx_section->filepos)
        obx_assert("elf", 4528);
    } else if ((hdr->sh_flags & SHF_ALLOC) != 0) {
      if (hdr->sh_size != 0)
        _obx_error_handler(_("%B: warning: allocated section `%s' not in segment"), abx,
                           hdr->obx_section == nullptr ? "*unknown*" : hdr->obx_section->name);
      // An allocated section outside every segment still gets an offset that matches its address
      // modulo the page. An empty one needs no page of its own and uses just its own alignment.
      obx_vma page = (abx->flags & OBX_FILE_DEMAND_PAGED) != 0 && hdr->sh_size != 0 ? bed->maxpagesize
                                                                                      : hdr->sh_addralign;
      offset += vma_page_aligned_bias(hdr->sh_addr, offset, page);
      // No further alignment is asked for, because rounding up could undo the match with the
      // address made on the line before.
      offset = _obx_elf_assign_file_position_for_section(hdr, offset, FALSE);
    } else if (placed_later(tdata, hdr, i)) {
      hdr->sh_offset = -1;
    } else {
      offset = _obx_elf_assign_file_position_for_section(hdr, offset, TRUE);
    }
  });
  tdata->next_file_pos = offset;
}

void zero_program_header(Elf_Internal_Phdr *p) { *p = Elf_Internal_Phdr{}; }

// Completes a relro header whose map lists sections. The load segment with the same physical
// address supplies the start, and the size comes from the map.
void complete_relro_of_copy(const elf_segment_map *m, Elf_Internal_Phdr *p, const Elf_Internal_Phdr *phdrs,
                            unsigned int maps) {
  const Elf_Internal_Phdr *load = nullptr;
  for (unsigned int k = 0; k < maps && load == nullptr; ++k)
    if (phdrs[k].p_type == PT_LOAD && phdrs[k].p_paddr == p->p_paddr)
      load = &phdrs[k];
  // No matching load or no size: the segment cannot be rebuilt.
  if (load == nullptr || !m->p_size_valid) {
    // A zeroed entry has type PT_NULL, which loaders ignore. Removing it instead would shift later
    // entries and change a count that is already fixed.
    zero_program_header(p);
    return;
  }
  p->p_vaddr = load->p_vaddr;
  p->p_offset = load->p_offset;
  p->p_filesz = m->p_size;
  p->p_memsz = m->p_size;
  p->p_align = 1;
}

// Completes a relro header from the region the link recorded. It needs a load segment that starts
// inside that region and whose file contents reach its end; the header then runs from the start of
// that segment to relro_end.
void complete_relro_of_link(const obx_link_info *info, Elf_Internal_Phdr *p, const Elf_Internal_Phdr *phdrs,
                            unsigned int maps) {
  const Elf_Internal_Phdr *load = nullptr;
  for (unsigned int k = 0; k < maps && load == nullptr && info != nullptr; ++k) {
    const Elf_Internal_Phdr &lp = phdrs[k];
    if (lp.p_type == PT_LOAD && lp.p_vaddr >= info->relro_start && lp.p_vaddr <= info->relro_end &&
        std::uint64_t{lp.p_vaddr} + lp.p_filesz >= info->relro_end)
      load = &lp;
  }
  // When the segment starts exactly at relro_end nothing would be protected, so the entry is
  // cleared as if no segment had matched.
  if (load == nullptr || info->relro_end <= load->p_vaddr) {
    zero_program_header(p);
    return;
  }
  p->p_vaddr = load->p_vaddr;
  p->p_paddr = load->p_paddr;
  p->p_offset = load->p_offset;
  // A segment at 0x804af00 with relro_end at 0x804b000 gives a size of 0x100.
  p->p_filesz = info->relro_end - load->p_vaddr;
  p->p_memsz = p->p_filesz;
  p->p_align = 1;
  p->p_flags = load->p_flags & ~std::uint32_t{PF_W};
}

// Fills in the headers that lay_out_segment could not finish. The first pass finds where the load
// segments put the file header and the program-header table; the second uses those addresses and
// the file positions of the sections.
void complete_other_program_headers(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  Elf_Internal_Phdr *phdrs = tdata->phdr;
  bool core = obx_get_format(abx) == obx_core;
  unsigned int maps = map_count(abx);

  obx_vma filehdr_vaddr = 0;
  obx_vma filehdr_paddr = 0;
  // This address is used for the table when no load segment contains it.
  obx_vma phdrs_vaddr = bed->maxpagesize + bed->s->sizeof_ehdr;
  obx_vma phdrs_paddr = 0;
  unsigned int k = 0;
  for (const elf_segment_map *m = tdata->segment_map; m != nullptr; m = m->next, ++k) {
    const Elf_Internal_Phdr &p = phdrs[k];
    if (p.p_type != PT_LOAD)
      continue;
    if (m->includes_filehdr) {
      filehdr_vaddr = p.p_vaddr;
      filehdr_paddr = p.p_paddr;
    }
    if (m->includes_phdrs) {
      phdrs_vaddr = p.p_vaddr;
      phdrs_paddr = p.p_paddr;
      // When both are in the segment the table begins directly after the file header, not at the
      // segment's start.
      if (m->includes_filehdr) {
        phdrs_vaddr += bed->s->sizeof_ehdr;
        phdrs_paddr += bed->s->sizeof_ehdr;
      }
    }
  }

  k = 0;
  for (const elf_segment_map *m = tdata->segment_map; m != nullptr; m = m->next, ++k) {
    Elf_Internal_Phdr *p = &phdrs[k];
    if (m->count != 0) {
      if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && core))
        continue;
      if (p->p_type == PT_ZYX_RELRO) {
        complete_relro_of_copy(m, p, phdrs, maps);
        continue;
      }
      const asection *first = m->sections[0];
      const asection *last = m->sections[m->count - 1];
      const Elf_Internal_Shdr *hdr = &elf_section_data(last)->this_hdr;
      // The file size runs from the first section's position to the end of the last one's
      // contents: positions 0x1f00 and 0x1f40 with a last size of 0x20 give 0x60. The sections
      // must therefore be sorted and already have their positions.
      p->p_filesz = static_cast<obx_vma>(last->filepos - first->filepos);
      if (hdr->sh_type != SHT_NOBITS)
        p->p_filesz += hdr->sh_size;
      p->p_offset = static_cast<obx_vma>(first->filepos);
    } else if (m->includes_filehdr) {
      p->p_vaddr = filehdr_vaddr;
      if (!m->p_paddr_valid)
        p->p_paddr = filehdr_paddr;
    } else if (m->includes_phdrs) {
      p->p_vaddr = phdrs_vaddr;
      if (!m->p_paddr_valid)
        p->p_paddr = phdrs_paddr;
    } else if (p->p_type == PT_ZYX_RELRO) {
      complete_relro_of_link(info, p, phdrs, maps);
    }
  }
}

// Places everything but the sections marked for later, followed by the section-header table.
// Executable, dynamic and core files are laid out by segments, and their program headers are
// written to the file here as well.
bool assign_file_positions_except_relocs(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
  file_ptr offset;
  if (!is_executable_or_dynamic(abx) && obx_get_format(abx) != obx_core) {
    offset = ehdr->e_ehsize;
    for_each_section_header(abx, [&](unsigned int i, Elf_Internal_Shdr *hdr) {
      if (placed_later(tdata, hdr, i))
        hdr->sh_offset = -1;
      else
        offset = _obx_elf_assign_file_position_for_section(hdr, offset, TRUE);
    });
  } else {
    if (!assign_file_positions_for_load_sections(abx, info))
      return false;
    // These steps depend on each other: the remaining headers need final section positions, the
    // backend's hook needs complete headers, and its changes must be made before the table is
    // written.
    place_unloaded_sections(abx);
    if (ehdr->e_phnum != 0)
      complete_other_program_headers(abx, info);
    if (bed->elf_backend_modify_program_headers != nullptr && !bed->elf_backend_modify_program_headers(abx, info))
      return false;
    if (!obx_elf_file_size_fits(static_cast<std::uint64_t>(tdata->next_file_pos)))
      return false;
    // Exactly the headers the map made, whatever room an estimate left.
    if (ehdr->e_phnum != 0 && (obx_seek(abx, bed->s->sizeof_ehdr, SEEK_SET) != 0 ||
                               bed->s->write_out_phdrs(abx, tdata->phdr, ehdr->e_phnum) != 0))
      return false;
    offset = tdata->next_file_pos;
  }
  std::uint64_t align = std::uint64_t{1} << bed->s->log_file_align;
  // The table's start is rounded up to the file alignment: with a log_file_align of 2, offset
  // 0x1235 becomes 0x1238.
  auto table_at = (static_cast<std::uint64_t>(offset) + align - 1) / align * align;
  std::uint64_t end = table_at + std::uint64_t{ehdr->e_shnum} * ehdr->e_shentsize;
  if (!obx_elf_file_size_fits(end))
    return false;
  ehdr->e_shoff = static_cast<obx_vma>(table_at);
  tdata->next_file_pos = static_cast<file_ptr>(end);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- interfaces

elf_segment_map *_obx_elf_new_segment_map(obx *abx, unsigned int count) {
  // The map and its section array share one allocation, with the array directly behind the
  // structure. The size is formed in 64 bits so that a huge count is refused and does not wrap to
  // a small block.
  std::uint64_t size = sizeof(elf_segment_map) + std::uint64_t{count} * sizeof(asection *);
  if (size > 0xffffffffu) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  auto *m = static_cast<elf_segment_map *>(obx_zalloc(abx, static_cast<obx_size_type>(size)));
  if (m == nullptr)
    return nullptr;
  m->count = count;
  m->sections = reinterpret_cast<asection **>(m + 1);
  return m;
}

// Makes a load segment of the sections from "from" up to, but not including, "to". A request for
// the headers is honoured only when the range starts at the first section.
elf_segment_map *make_mapping(obx *abx, asection **sections, unsigned int from, unsigned int to,
                              obx_boolean phdr) {
  elf_segment_map *m = _obx_elf_new_segment_map(abx, to - from);
  if (m == nullptr)
    return nullptr;
  m->p_type = PT_LOAD;
  std::copy(sections + from, sections + to, m->sections);
  if (from == 0 && phdr) {
    m->includes_filehdr = 1;
    m->includes_phdrs = 1;
  }
  return m;
}

elf_segment_map *_obx_elf_make_dynamic_segment(obx *abx, asection *dynsec) {
  return single_section_map(abx, PT_DYNAMIC, dynsec);
}

// Estimates the size of the table before a map exists. It starts with two load segments and adds
// those build_segment_map would make for the features present, so a new kind of segment there
// needs to be counted here too.
obx_size_type get_program_header_size(obx *abx, obx_link_info *info) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  unsigned int segments = 2;
  asection *interp = obx_get_section_by_name(abx, ".interp");
  if (interp != nullptr && (interp->flags & OBX_SECT_LOADABLE) != 0)
    segments += 2;
  if (obx_get_section_by_name(abx, ".dynamic") != nullptr)
    ++segments;
  if (info != nullptr && info->relro)
    ++segments;
  if (tdata->eh_frame_hdr != nullptr)
    ++segments;
  if (tdata->stack_flags != 0)
    ++segments;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (!is_loadable_note(s))
      continue;
    ++segments;
    // Moves s to the last note of the run, so that the run is counted once: a run of 3 advances
    // twice.
    for (unsigned int run = note_run_length(s, false); run > 1; --run)
      s = s->next;
  }
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_THREAD_LOCAL) != 0) {
      ++segments;
      break;
    }
  }
  const elf_backend_data *bed = get_elf_backend_data(abx);
  if (bed->elf_backend_additional_program_headers != nullptr) {
    int extra = bed->elf_backend_additional_program_headers(abx, info);
    if (extra == -1)
      _obx_abort("elf", 3437, "get_program_header_size");
    segments += static_cast<unsigned int>(extra);
  }
  return segments * obx_size_type{bed->s->sizeof_phdr};
}

// Builds a map unless one exists already, then filters it. The estimate of the table size is
// replaced by the exact size for the final map.
obx_boolean _obx_elf_map_sections_to_segments(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  bool built = false;
  if (tdata->segment_map == nullptr && abx->sections != nullptr) {
    if (!build_segment_map(abx, info))
      return FALSE;
    built = true;
  }
  if (!elf_modify_segment_map(abx, info, built))
    return FALSE;
  tdata->program_header_size = map_count(abx) * obx_size_type{bed->s->sizeof_phdr};
  return TRUE;
}

int _obx_elf_sizeof_headers(obx *abx, obx_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  int size = bed->s->sizeof_ehdr;
  if (info != nullptr && info->relocatable)
    return size;
  elf_obj_tdata *tdata = elf_tdata(abx);
  obx_size_type phdr_size = tdata->program_header_size;
  // The first answer is stored and repeated by later calls, so that addresses worked out from it
  // stay valid. An existing map gives the exact number of entries; without one the estimate is
  // used.
  if (phdr_size == static_cast<obx_size_type>(-1)) {
    unsigned int maps = map_count(abx);
    phdr_size = maps != 0 ? maps * obx_size_type{bed->s->sizeof_phdr} : get_program_header_size(abx, info);
  }
  tdata->program_header_size = phdr_size;
  return size + static_cast<int>(phdr_size);
}

// Relies on the program headers being in the same order as the map, so that entry k describes map
// k. A section that is in several segments yields the first of them, and null is returned before
// the headers exist.
Elf_Internal_Phdr *_obx_elf_find_segment_containing_section(obx *abx, asection *section) {
  elf_obj_tdata *tdata = elf_tdata(abx);
  if (tdata->phdr == nullptr)
    return nullptr;
  unsigned int k = 0;
  for (const elf_segment_map *m = tdata->segment_map; m != nullptr; m = m->next, ++k)
    for (unsigned int i = 0; i < m->count; ++i)
      if (m->sections[i] == section)
        return &tdata->phdr[k];
  return nullptr;
}

// Runs the whole layout once per output file. The position where relocation sections may follow is
// left in next_file_pos.
obx_boolean _obx_elf_compute_section_file_positions(obx *abx, obx_link_info *info) {
  if (abx->output_has_begun)
    return TRUE;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *tdata = elf_tdata(abx);
  if (bed->elf_backend_begin_write_processing != nullptr)
    bed->elf_backend_begin_write_processing(abx, info);
  if (!prep_headers(abx))
    return FALSE;
  if (bed->elf_backend_post_process_headers != nullptr)
    bed->elf_backend_post_process_headers(abx, info);

  obx_boolean failed = FALSE;
  // The section headers must be filled in before the numbering, which reads their types and name
  // indexes.
  obx_map_over_sections(abx, elf_fake_sections, &failed);
  if (failed || !assign_section_numbers(abx, info))
    return FALSE;

  // Without link information the symbols are converted here. This comes after the numbering
  // because symbols refer to sections by number, and before the tables are placed because it
  // settles their sizes.
  bool need_symtab = info == nullptr && abx->symcount != 0;
  stringtab_owner names;
  if (need_symtab && !_obx_elf_swap_out_syms(abx, &names.table, !is_executable_or_dynamic(abx)))
    return FALSE;
  if (info == nullptr) {
    // Group contents are lists of section numbers, so they too have to wait for the numbering.
    obx_map_over_sections(abx, obx_elf_set_group_contents, &failed);
    if (failed)
      return FALSE;
  }

  Elf_Internal_Shdr *shstrtab_hdr = &tdata->shstrtab_hdr;
  shstrtab_hdr->sh_type = SHT_STRTAB;
  shstrtab_hdr->sh_flags = 0;
  shstrtab_hdr->sh_addr = 0;
  shstrtab_hdr->sh_entsize = 0;
  shstrtab_hdr->sh_link = 0;
  shstrtab_hdr->sh_info = 0;
  shstrtab_hdr->sh_addralign = 1;
  if (!assign_file_positions_except_relocs(abx, info))
    return FALSE;

  // The symbol tables go behind the section-header table. The extended index table is placed only
  // if it has a size, and the string table is written out at once.
  if (need_symtab) {
    file_ptr offset = tdata->next_file_pos;
    offset = _obx_elf_assign_file_position_for_section(&tdata->symtab_hdr, offset, TRUE);
    if (tdata->symtab_shndx_hdr.sh_size != 0)
      offset = _obx_elf_assign_file_position_for_section(&tdata->symtab_shndx_hdr, offset, TRUE);
    offset = _obx_elf_assign_file_position_for_section(&tdata->strtab_hdr, offset, TRUE);
    if (!obx_elf_file_size_fits(static_cast<std::uint64_t>(offset)))
      return FALSE;
    tdata->next_file_pos = offset;
    if (obx_seek(abx, tdata->strtab_hdr.sh_offset, SEEK_SET) != 0 || !_obx_stringtab_emit(abx, names.table))
      return FALSE;
  }
  // Set only after everything has succeeded, so a layout that failed can be attempted again.
  abx->output_has_begun = TRUE;
  return TRUE;
}

}  // namespace obxlib
