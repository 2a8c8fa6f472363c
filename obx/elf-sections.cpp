// Sections from ELF section headers: the dispatcher that decides by type
// what each header becomes, the maker of one library section (flags, load
// address, notes), section groups, link-order links and string sections.
#include "elf-sections.h"

#include "elf-attrs.h"
#include "elf-syms.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace obxlib {

namespace {

// Deeper chains of headers that depend on each other only come from
// crafted files; refusing them keeps the host stack safe.
constexpr unsigned int MAX_DISPATCH_DEPTH = 256;

bool reserved_index(std::uint32_t index) { return elf_reserved_section_index(index); }

// The header in slot index, or null past the table.
Elf_Internal_Shdr *header_at(obx *abx, std::uint64_t index) {
  // The table test covers a descriptor whose headers have not been read. The 64-bit index lets
  // callers pass numbers from the file without narrowing them.
  if (elf_elfsections(abx) == nullptr || index >= elf_numsections(abx))
    return nullptr;
  return elf_elfsections(abx)[index];
}

// The next slot after index that stands for a file header.
unsigned int next_index(unsigned int index) { return index + 1 == SHN_LORESERVE ? SHN_HIRESERVE + 1 : index + 1; }

const char *section_name_or_empty(obx *abx, std::uint32_t offset) {
  // Serves error messages, where a missing name must still be a printable string.
  const char *name = obx_elf_string_from_elf_section(abx, elf_elfheader(abx)->e_shstrndx, offset);
  return name != nullptr ? name : "";
}

// ---------------------------------------------------------------- dispatch guard

// Headers whose dispatch is under way, innermost last.
struct dispatch_stack {
  // The array is fixed in size and has no bound test of its own: obx_section_from_shdr checks the
  // depth before it adds an entry.
  unsigned int index[MAX_DISPATCH_DEPTH];
  unsigned int depth = 0;

  bool holds(unsigned int shindex) const {
    for (unsigned int i = 0; i < depth; ++i)
      if (index[i] == shindex)
        return true;
    return false;
  }
};

// There is one stack for the whole program and it holds only slot numbers, so dispatching must
// stay on one thread at a time.
dispatch_stack dispatching;

// Keeps a header on the stack for as long as its dispatch runs and takes it off on every return
// path. Copying is ruled out because a second destructor would remove an entry that belongs to an
// outer dispatch.
struct dispatch_scope {
  explicit dispatch_scope(unsigned int shindex) { dispatching.index[dispatching.depth++] = shindex; }
  ~dispatch_scope() { --dispatching.depth; }
  dispatch_scope(const dispatch_scope &) = delete;
  dispatch_scope &operator=(const dispatch_scope &) = delete;
};

// ---------------------------------------------------------------- flags

bool is_debugging_name(const char *name) {
  static constexpr const char *prefixes[] = {".debug", ".zyx.linkonce.wi.", ".line", ".stab"};
  if (name[0] != '.')
    return false;
  // A prefix is enough, so .debug_info matches .debug. The second character is compared first to
  // skip most string comparisons.
  for (const char *prefix : prefixes)
    if (prefix[1] == name[1] && std::strncmp(name + 1, prefix + 1, std::strlen(prefix + 1)) == 0)
      return true;
  return false;
}

bool is_valid_group_header(const Elf_Internal_Shdr *hdr) {
  // Eight bytes are the flag word and at least one member; each word is 4 bytes, so other sizes
  // cannot be split into entries.
  return hdr->sh_type == SHT_GROUP && hdr->sh_size >= 8 && hdr->sh_entsize == 4 && hdr->sh_size % 4 == 0;
}

// ---------------------------------------------------------------- groups

Elf_Internal_Group *group_slots(const Elf_Internal_Shdr *group) {
  // This view is valid only after read_group_members has run: slot 0 then holds the flags and each
  // later slot a pointer to a member's header.
  return reinterpret_cast<Elf_Internal_Group *>(group->contents);
}

// The count comes from the size in the file, at 4 bytes a word, and not from the larger held
// slots. A 12-byte group has 3 slots: the flags and two members.
obx_size_type group_slot_count(const Elf_Internal_Shdr *group) { return group->sh_size / 4; }

// The signature of a group: the name of symbol sh_info of the symbol table
// that sh_link names.
const char *group_signature(obx *abx, const Elf_Internal_Shdr *group) {
  const Elf_Internal_Shdr *linked = header_at(abx, group->sh_link);
  // The symbol table is dispatched before it is used. That can replace its slot with a held copy,
  // which is why the header is looked up again below.
  if (linked == nullptr || linked->sh_type != SHT_SYMTAB || !obx_section_from_shdr(abx, group->sh_link))
    return nullptr;
  Elf_Internal_Shdr *symtab = header_at(abx, group->sh_link);
  Elf_Internal_Sym isym;
  unsigned char esym[sizeof(Elf32_External_Sym)];
  Elf_External_Sym_Shndx eshndx;
  // Only the one symbol is read, into buffers on the stack, so the whole symbol table need not be
  // loaded for a name.
  if (obx_elf_get_elf_syms(abx, symtab, 1, group->sh_info, &isym, esym, &eshndx) == nullptr)
    return nullptr;
  return obx_elf_sym_name(abx, symtab, &isym, nullptr);
}

// Where a header stands in the groups of a file: which group (its place in
// group_sect_ptr) and which member slot.  Built once when the groups are
// read, so that finding a member's group does not walk every group.
struct group_membership {
  unsigned int group;
  unsigned int slot;
};

struct group_index {
  // The ELF data the index was built for; group_index_for compares it to notice a change of
  // descriptor.
  const elf_obj_tdata *owner = nullptr;
  // memberships of header i are entries[first[i]] .. entries[first[i + 1]).
  std::vector<unsigned int> first;
  // Memberships sorted by header; those of one header are in group order, so the first one belongs
  // to its first group.
  std::vector<group_membership> entries;
  // Per group: the member slot and section of its lowest member that already
  // stands in a list of group sections.
  std::vector<unsigned int> anchor_slot;
  std::vector<asection *> anchor;
};

// One index is kept for the program, for the descriptor used last; work on another descriptor
// replaces it.
group_index groups_seen;

unsigned int header_index(obx *abx, const Elf_Internal_Shdr *hdr) {
  // Member slots point into the header array or at held copies; both are
  // found through the pointer table.
  unsigned int count = elf_numsections(abx);
  Elf_Internal_Shdr **table = elf_elfsections(abx);
  const Elf_Internal_Shdr *array = table[0];
  // A pointer into the header array gives its number by subtraction. Beyond SHN_LORESERVE the gap
  // is added, but only where the slot count shows that the table has one.
  if (hdr >= array && hdr < array + elf_elfheader(abx)->e_shnum) {
    auto k = static_cast<unsigned int>(hdr - array);
    unsigned int slot = k >= SHN_LORESERVE && count > elf_elfheader(abx)->e_shnum ? k + SHN_BAD_GAP : k;
    // The slot may meanwhile point to a held copy, so the guess counts only if the table agrees.
    if (slot < count && table[slot] == hdr)
      return slot;
  }
  // Held copies lie outside the array and need a walk through the table. A header found nowhere
  // gives 0.
  for (unsigned int i = 1; i < count; i = next_index(i))
    if (table[i] == hdr)
      return i;
  return 0;
}

void build_group_index(obx *abx) {
  elf_obj_tdata *t = elf_tdata(abx);
  group_index &gi = groups_seen;
  unsigned int count = elf_numsections(abx);
  auto groups = static_cast<unsigned int>(t->num_group);
  gi.owner = t;
  // One entry more than there are headers, so that first[i + 1] exists for the last header as
  // well.
  gi.first.assign(count + 1, 0);
  // The largest value stands for no anchor yet, so any real slot is lower.
  gi.anchor_slot.assign(groups, ~0u);
  gi.anchor.assign(groups, nullptr);
  for (unsigned int g = 0; g < groups; ++g) {
    const Elf_Internal_Shdr *group = t->group_sect_ptr[g];
    // Counts are stored one place up, so that the running sums below turn them into start
    // positions. Two memberships of header 3 and one of header 5 give first[3] = 0, first[4] = 2,
    // first[5] = 2 and first[6] = 3: header 3 has entries 0 and 1, header 5 has entry 2.
    for (obx_size_type s = 1; s < group_slot_count(group); ++s)
      ++gi.first[header_index(abx, group_slots(group)[s].shdr) + 1];
  }
  for (unsigned int i = 0; i < count; ++i)
    gi.first[i + 1] += gi.first[i];
  gi.entries.assign(gi.first[count], group_membership{});
  // Holds the next free entry of each header while the second pass places the memberships; first
  // itself must stay unchanged.
  std::vector<unsigned int> fill(gi.first.begin(), gi.first.end() - 1);
  for (unsigned int g = 0; g < groups; ++g) {
    const Elf_Internal_Shdr *group = t->group_sect_ptr[g];
    for (obx_size_type s = 1; s < group_slot_count(group); ++s) {
      const Elf_Internal_Shdr *member = group_slots(group)[s].shdr;
      gi.entries[fill[header_index(abx, member)]++] = group_membership{g, s};
      // When the index is made again for a file read earlier, members
      // already in a list anchor their group.
      asection *made = member->obx_section;
      if (gi.anchor[g] == nullptr && made != nullptr && elf_next_in_group(made) != nullptr) {
        gi.anchor[g] = made;
        gi.anchor_slot[g] = s;
      }
    }
  }
}

group_index &group_index_for(obx *abx) {
  // The index is made again when it belongs to other ELF data or has a different number of groups.
  // Callers must have a positive num_group, since -1 would be taken as a huge count.
  if (groups_seen.owner != elf_tdata(abx) || groups_seen.anchor.size() != static_cast<std::size_t>(elf_tdata(abx)->num_group))
    build_group_index(abx);
  return groups_seen;
}

// Reads the members of one group into its held contents; the file words are
// converted from the last to the first so that each pointer-sized slot only
// overwrites words already converted.
bool read_group_members(obx *abx, Elf_Internal_Shdr *group) {
  obx_size_type slots = group_slot_count(group);
  // The range is checked before memory is requested for a size that only the file vouches for.
  if (!obx_elf_range_in_file(abx, group->sh_offset, group->sh_size))
    return false;
  // One zero slot more: a header also named as a string table then still
  // ends in a NUL.
  auto *contents = static_cast<Elf_Internal_Group *>(obx_zalloc2(abx, slots + 1, sizeof(Elf_Internal_Group)));
  if (contents == nullptr) {
    _obx_error_handler(_("%B: Corrupt size field in group section header: 0x%lx"), abx,
                       static_cast<unsigned long>(group->sh_size));
    obx_set_error(obx_error_bad_value);
    return false;
  }
  group->contents = reinterpret_cast<unsigned char *>(contents);
  auto *words = reinterpret_cast<obx_byte *>(contents);
  if (!obx_elf_read_at(abx, group->sh_offset, group->sh_size, words))
    return false;
  for (obx_size_type s = slots; s-- > 0;) {
    // The word is copied out before its slot is cleared. With 8-byte slots, clearing slot 0
    // overwrites words 0 and 1.
    std::uint32_t word = obx_h_get_32(abx, words + 4 * s);
    contents[s] = Elf_Internal_Group{};
    if (s == 0) {
      contents[0].flags = word;
      // The group's section may have been made before the groups were read and then still lacks
      // these flags; dispatch_group sets them in the opposite order of events.
      if (group->obx_section != nullptr && (word & GRP_COMDAT) != 0)
        group->obx_section->flags |= OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD;
      continue;
    }
    std::uint32_t member = obx_elf_internal_index(abx, word);
    if (member >= elf_numsections(abx)) {
      _obx_error_handler(_("%B: invalid SHT_GROUP entry"), abx);
      // A bad member becomes header 0, so that code walking the slots can follow each pointer
      // without a null test.
      member = 0;
    }
    contents[s].shdr = elf_elfsections(abx)[member];
  }
  return true;
}

// First call for a descriptor: count and read its valid group headers.
bool read_groups(obx *abx) {
  elf_obj_tdata *t = elf_tdata(abx);
  unsigned int count = elf_numsections(abx);
  unsigned int groups = 0;
  for (unsigned int i = 0; i < count; ++i)
    groups += is_valid_group_header(elf_elfsections(abx)[i]);
  if (groups == 0) {
    // num_group has three states: 0 is not looked at yet, -1 is looked at without finding a group,
    // and a positive value is the number of groups. The -1 saves the search for later sections.
    t->num_group = -1;
    return true;
  }
  t->num_group = static_cast<int>(groups);
  t->group_sect_ptr = static_cast<Elf_Internal_Shdr **>(obx_zalloc2(abx, groups, sizeof(Elf_Internal_Shdr *)));
  if (t->group_sect_ptr == nullptr)
    return false;
  unsigned int g = 0;
  for (unsigned int i = 0; i < count; ++i) {
    Elf_Internal_Shdr *hdr = elf_elfsections(abx)[i];
    if (!is_valid_group_header(hdr))
      continue;
    // The header is stored before its members are read; both passes use the same validity test, so
    // the array has exactly the room it needs.
    t->group_sect_ptr[g++] = hdr;
    if (!read_group_members(abx, hdr)) {
      // Not read: a later attempt starts again rather than trust them.
      t->num_group = 0;
      return false;
    }
  }
  build_group_index(abx);
  return true;
}

// Puts a new member section into the list of its first group.
bool setup_group(obx *abx, Elf_Internal_Shdr *hdr, asection *newsect, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  // The groups are read when the first member section needs them, not ahead of dispatch.
  if (t->num_group == 0 && !read_groups(abx))
    return false;
  if (t->num_group > 0 && shindex < elf_numsections(abx)) {
    group_index &gi = group_index_for(abx);
    const group_membership *first = nullptr;
    for (unsigned int e = gi.first[shindex]; e < gi.first[shindex + 1]; ++e) {
      const group_membership &m = gi.entries[e];
      // A membership counts only while the group's slot points to this very header and not to
      // another copy of it.
      if (group_slots(t->group_sect_ptr[m.group])[m.slot].shdr != hdr)
        continue;
      if (first == nullptr)
        first = &m;
    }
    if (first != nullptr) {
      Elf_Internal_Shdr *group = t->group_sect_ptr[first->group];
      asection *anchor = gi.anchor[first->group];
      // Members form a ring. The new section goes in right after the anchor and shares its name:
      // with A alone pointing to itself, adding B gives A to B and B to A.
      if (anchor != nullptr) {
        elf_group_name(newsect) = elf_group_name(anchor);
        elf_next_in_group(newsect) = elf_next_in_group(anchor);
        elf_next_in_group(anchor) = newsect;
      } else {
        // The first member looks up the signature, which may dispatch the symbol table; without a
        // signature the section cannot be made.
        const char *signature = group_signature(abx, group);
        if (signature == nullptr)
          return false;
        elf_group_name(newsect) = signature;
        elf_next_in_group(newsect) = newsect;
      }
      // The group section points into the ring, at the member that joined last.
      if (group->obx_section != nullptr)
        elf_next_in_group(group->obx_section) = newsect;
      // The new section becomes the anchor of each group in which it has the lowest slot so far,
      // including groups whose ring it did not join.
      for (unsigned int e = gi.first[shindex]; e < gi.first[shindex + 1]; ++e) {
        const group_membership &m = gi.entries[e];
        if (group_slots(t->group_sect_ptr[m.group])[m.slot].shdr == hdr && m.slot < gi.anchor_slot[m.group]) {
          gi.anchor_slot[m.group] = m.slot;
          gi.anchor[m.group] = newsect;
        }
      }
    }
  }
  // A section marked as a member that no group lists is reported, but it is still made.
  if (elf_group_name(newsect) == nullptr)
    _obx_error_handler(_("%B: no group info for section %A"), abx, newsect);
  return true;
}

// ---------------------------------------------------------------- making a section

flagword flags_from_header(const Elf_Internal_Shdr *hdr, const char *name) {
  // For example, an allocated writable PROGBITS section has contents and becomes allocated,
  // loadable data. With NOBITS it is only allocated: it has no contents, is not loadable, and so
  // does not count as data either.
  flagword flags = OBX_SECT_NO_FLAGS;
  if (hdr->sh_type != SHT_NOBITS)
    flags |= OBX_SECT_HAS_CONTENTS;
  if (hdr->sh_type == SHT_GROUP)
    flags |= OBX_SECT_GROUP | OBX_SECT_EXCLUDE;
  if ((hdr->sh_flags & SHF_ALLOC) != 0) {
    flags |= OBX_SECT_ALLOCATE;
    if (hdr->sh_type != SHT_NOBITS)
      flags |= OBX_SECT_LOADABLE;
  }
  if ((hdr->sh_flags & SHF_WRITE) == 0)
    flags |= OBX_SECT_READ_ONLY;
  if ((hdr->sh_flags & SHF_EXECINSTR) != 0)
    flags |= OBX_SECT_CODE;
  else if ((flags & OBX_SECT_LOADABLE) != 0)
    flags |= OBX_SECT_DATA;
  if ((hdr->sh_flags & SHF_MERGE) != 0) {
    flags |= OBX_SECT_MERGE;
    if ((hdr->sh_flags & SHF_STRINGS) != 0)
      flags |= OBX_SECT_STRINGS;
  }
  if ((hdr->sh_flags & SHF_TLS) != 0)
    flags |= OBX_SECT_THREAD_LOCAL;
  // The name makes debugging data only of sections that take no memory at run time; an allocated
  // .line section stays ordinary.
  if ((flags & OBX_SECT_ALLOCATE) == 0 && is_debugging_name(name))
    flags |= OBX_SECT_DEBUGGING;
  return flags;
}

bool read_notes(obx *abx, const Elf_Internal_Shdr *hdr) {
  if (hdr->sh_size == 0)
    return true;
  if (!obx_elf_range_in_file(abx, hdr->sh_offset, hdr->sh_size))
    return false;
  auto *buffer = static_cast<char *>(obx_malloc(hdr->sh_size));
  if (buffer == nullptr)
    return false;
  // The buffer lasts only for this call; elf_parse_notes copies a build ID out of it before it is
  // freed.
  bool ok = obx_elf_read_at(abx, hdr->sh_offset, hdr->sh_size, buffer) &&
            elf_parse_notes(abx, buffer, hdr->sh_size, hdr->sh_offset);
  std::free(buffer);
  return ok;
}

// The load address from the first PT_LOAD segment that holds the section.
void set_load_address(obx *abx, const Elf_Internal_Shdr *hdr, asection *newsect) {
  const Elf_Internal_Phdr *phdr = elf_tdata(abx)->phdr;
  unsigned int count = phdr != nullptr ? elf_elfheader(abx)->e_phnum : 0;
  // When every p_paddr is zero the segments carry no load addresses, and the section keeps the lma
  // equal to its vma that it was made with.
  bool any_paddr = false;
  for (unsigned int i = 0; i < count && !any_paddr; ++i)
    any_paddr = phdr[i].p_paddr != 0;
  if (!any_paddr)
    return;
  bool loadable = (newsect->flags & OBX_SECT_LOADABLE) != 0;
  auto offset = static_cast<obx_vma>(hdr->sh_offset);
  // The ends are computed in 64 bits, so a section near the top of the address range does not wrap
  // and seem to fit.
  std::uint64_t end = std::uint64_t{offset} + hdr->sh_size;
  for (unsigned int i = 0; i < count; ++i) {
    const Elf_Internal_Phdr &p = phdr[i];
    // Matching goes by file offset. A loadable section must lie within the bytes the segment has
    // in the file; others need only fit its size in memory.
    if (p.p_type != PT_LOAD || offset < p.p_offset || end > std::uint64_t{p.p_offset} + p.p_memsz ||
        (loadable && end > std::uint64_t{p.p_offset} + p.p_filesz))
      continue;
    // Loadable sections are placed by file offset: offset 0x1100 in a segment with p_offset 0x1000
    // and p_paddr 0x100000 gives 0x100100. Others have no bytes in the file, so their place
    // follows from the address.
    newsect->lma = loadable ? p.p_paddr + offset - p.p_offset : p.p_paddr + hdr->sh_addr - p.p_vaddr;
    // Only a segment that also holds the section's addresses ends the search. One that matched by
    // offset alone leaves a provisional lma, which a later segment may replace.
    if (hdr->sh_addr >= p.p_vaddr &&
        std::uint64_t{hdr->sh_addr} + hdr->sh_size <= std::uint64_t{p.p_vaddr} + p.p_memsz)
      break;
  }
}

// ---------------------------------------------------------------- dispatch rows

bool dispatch_dynamic(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  if (!_obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex)))
    return false;
  const Elf_Internal_Shdr *linked = header_at(abx, hdr->sh_link);
  if (linked == nullptr)
    return false;
  // The link should name the dynamic strings. If it names some other type of section, the link of
  // the dynamic symbol table is used instead, where one is found.
  if (linked->sh_type == SHT_STRTAB)
    return true;
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Shdr *dynsym = t->dynsymtab_section != 0 ? header_at(abx, t->dynsymtab_section) : nullptr;
  for (unsigned int i = 1; dynsym == nullptr && i < elf_numsections(abx); i = next_index(i))
    if (elf_elfsections(abx)[i]->sh_type == SHT_DYNSYM)
      dynsym = elf_elfsections(abx)[i];
  if (dynsym != nullptr)
    hdr->sh_link = dynsym->sh_link;
  return true;
}

// Records a header in one of the held copies; the slot points to the copy.
Elf_Internal_Shdr *hold(obx *abx, unsigned int shindex, Elf_Internal_Shdr *copy, const Elf_Internal_Shdr *hdr) {
  *copy = *hdr;
  // From here on header_at returns the copy, while pointers taken earlier still refer to the old
  // header. Callers must go on with the copy or look the slot up again.
  elf_elfsections(abx)[shindex] = copy;
  return copy;
}

// Records a symbol table of the descriptor (one of each kind: a second one
// is reported and replaces the first); false for a wrong entry size.
bool record_symbol_table(obx *abx, Elf_Internal_Shdr *hdr, unsigned int shindex, unsigned int *index,
                         Elf_Internal_Shdr *copy, int assertion_line) {
  // Symbols are read with a fixed entry size, so a table of any other size is refused before
  // anything is recorded.
  if (hdr->sh_entsize != get_elf_backend_data(abx)->s->sizeof_sym)
    return false;
  if (*index != 0)
    obx_assert("elf", assertion_line);
  *index = shindex;
  hold(abx, shindex, copy, hdr);
  abx->flags |= OBX_FILE_HAS_SYMBOLS;
  return true;
}

bool is_extended_index_table_of(const Elf_Internal_Shdr *hdr, unsigned int symtab) {
  return hdr->sh_type == SHT_SYMTAB_SHNDX && hdr->sh_link == symtab;
}

bool dispatch_symtab(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  // Several headers lead to the symbol table, so a repeated dispatch must change nothing.
  if (t->symtab_section == shindex)
    return true;
  if (!record_symbol_table(abx, hdr, shindex, &t->symtab_section, &t->symtab_hdr, 1584))
    return false;
  // The table normally becomes no section; only an allocated one in a shared object does, as it
  // then takes memory at run time.
  if ((t->symtab_hdr.sh_flags & SHF_ALLOC) != 0 && (abx->flags & OBX_FILE_DYNAMIC) != 0 &&
      !_obx_elf_make_section_from_shdr(abx, &t->symtab_hdr, name, static_cast<int>(shindex)))
    return false;
  // Nothing is left to find if the extended-index table already recorded belongs to this symbol
  // table.
  const Elf_Internal_Shdr *shndx = t->symtab_shndx_section != 0 ? header_at(abx, t->symtab_shndx_section) : nullptr;
  if (shndx != nullptr && shndx->sh_link == shindex)
    return true;
  // Its extended-index table: the headers after it first, then those before.
  unsigned int count = elf_numsections(abx);
  for (unsigned int i = next_index(shindex); i < count; i = next_index(i))
    if (is_extended_index_table_of(elf_elfsections(abx)[i], shindex))
      return obx_section_from_shdr(abx, i);
  for (unsigned int i = 1; i < shindex; i = next_index(i))
    if (is_extended_index_table_of(elf_elfsections(abx)[i], shindex))
      return obx_section_from_shdr(abx, i);
  return true;
}

bool dispatch_dynsym(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  if (t->dynsymtab_section == shindex)
    return true;
  // Unlike the ordinary symbol table, this one becomes a section too. It is made from the held
  // copy, so the copy is what gets the section pointer.
  return record_symbol_table(abx, hdr, shindex, &t->dynsymtab_section, &t->dynsymtab_hdr, 1636) &&
         _obx_elf_make_section_from_shdr(abx, &t->dynsymtab_hdr, name, static_cast<int>(shindex));
}

bool dispatch_symtab_shndx(obx *abx, Elf_Internal_Shdr *hdr, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  if (t->symtab_shndx_section == shindex)
    return true;
  if (t->symtab_shndx_section != 0)
    obx_assert("elf", 1650);
  // The table is only held for the symbol reader; no section is made from it.
  t->symtab_shndx_section = shindex;
  hold(abx, shindex, &t->symtab_shndx_hdr, hdr);
  return true;
}

bool links_to(obx *abx, unsigned int table, unsigned int shindex) {
  // An index of zero means the table is not recorded yet and must not be taken for a link to slot
  // 0.
  const Elf_Internal_Shdr *hdr = table != 0 ? header_at(abx, table) : nullptr;
  return hdr != nullptr && hdr->sh_link == shindex;
}

bool dispatch_strtab(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  if (hdr->obx_section != nullptr)
    return true;
  // Section names take precedence: if the same table also serves the symbols, it is held as the
  // name table and no section is made.
  if (elf_elfheader(abx)->e_shstrndx == shindex) {
    hold(abx, shindex, &t->shstrtab_hdr, hdr);
    return true;
  }
  auto symtab_strings = [&] {
    // A repeated dispatch finds the slot pointing at this copy already, and copying it onto itself
    // changes nothing.
    hold(abx, shindex, &t->strtab_hdr, hdr);
    return true;
  };
  auto dynsym_strings = [&] {
    Elf_Internal_Shdr *copy = hold(abx, shindex, &t->dynstrtab_hdr, hdr);
    return _obx_elf_make_section_from_shdr(abx, copy, name, static_cast<int>(shindex)) != FALSE;
  };
  if (links_to(abx, t->symtab_section, shindex))
    return symtab_strings();
  if (links_to(abx, t->dynsymtab_section, shindex))
    return dynsym_strings();
  // The string table may come before the symbol table that uses it. Headers linking to it are
  // therefore dispatched until one turns out to be a recorded symbol table, which decides how the
  // strings are kept.
  if (t->symtab_section == 0 || t->dynsymtab_section == 0) {
    for (unsigned int i = 1; i < elf_numsections(abx); i = next_index(i)) {
      if (elf_elfsections(abx)[i]->sh_link != shindex)
        continue;
      // A table that links to itself is refused, and so is one whose user cannot be dispatched.
      if (i == shindex || !obx_section_from_shdr(abx, i))
        return false;
      if (t->symtab_section == i)
        return symtab_strings();
      if (t->dynsymtab_section == i)
        return dynsym_strings();
    }
  }
  return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
}

bool is_symbol_table(const Elf_Internal_Shdr *hdr) { return hdr->sh_type == SHT_SYMTAB || hdr->sh_type == SHT_DYNSYM; }

// A relocation table for another section is attached to it, not made a section.
bool dispatch_relocs(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  elf_obj_tdata *t = elf_tdata(abx);
  unsigned int count = elf_numsections(abx);
  // The size must be that of the type, which also ensures that the divisions by sh_entsize below
  // are not by zero.
  if (hdr->sh_entsize != (hdr->sh_type == SHT_REL ? bed->s->sizeof_rel : bed->s->sizeof_rela))
    return false;
  if (reserved_index(hdr->sh_link) || hdr->sh_link >= count) {
    // A table with an unusable link is still kept, as a plain section with its raw contents.
    _obx_error_handler(_("%B: invalid link %lu for reloc section %s (index %u)"), abx,
                       static_cast<unsigned long>(hdr->sh_link), name, shindex);
    return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
  }
  if (!is_symbol_table(elf_elfsections(abx)[hdr->sh_link])) {
    unsigned int found = 0;
    unsigned int tables = 0;
    for (unsigned int i = 1; i < count; i = next_index(i))
      if (is_symbol_table(elf_elfsections(abx)[i])) {
        ++tables;
        found = i;
      }
    // A link to something else is corrected only if the file has exactly one symbol table; with
    // none or several there is no clear choice.
    if (tables == 1)
      hdr->sh_link = found;
  }
  // Dispatching the symbol table first fills in t->symtab_section, on which the next test depends.
  if (is_symbol_table(elf_elfsections(abx)[hdr->sh_link]) && !obx_section_from_shdr(abx, hdr->sh_link))
    return false;
  // Only a table that uses the ordinary symbols and applies to one real section is attached.
  // Tables of dynamic symbols, tables without a target and tables aimed at other relocation tables
  // become sections.
  if (hdr->sh_link != t->symtab_section || hdr->sh_info == 0 || reserved_index(hdr->sh_info) ||
      hdr->sh_info >= count || elf_elfsections(abx)[hdr->sh_info]->sh_type == SHT_REL ||
      elf_elfsections(abx)[hdr->sh_info]->sh_type == SHT_RELA)
    return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
  // The target's section must exist before a table can be attached to it. Types that make no
  // section leave target null, and the file is not accepted.
  if (!obx_section_from_shdr(abx, hdr->sh_info))
    return false;
  asection *target = obx_section_from_elf_index(abx, hdr->sh_info);
  if (target == nullptr)
    return false;
  obx_elf_section_data *esdt = elf_section_data(target);
  Elf_Internal_Shdr *held;
  // The first table goes into the section data itself and a second one into separate memory. A
  // first table without entries does not keep its place and is overwritten.
  if ((target->flags & OBX_SECT_HAS_RELOCS) == 0 || target->reloc_count == 0) {
    held = &esdt->rel_hdr;
  } else {
    if (esdt->rel_hdr2 != nullptr) {
      obx_assert("elf", 1799);
      // The replaced table's entries are no longer held.
      target->reloc_count -= esdt->rel_hdr2->sh_size / esdt->rel_hdr2->sh_entsize;
    }
    held = static_cast<Elf_Internal_Shdr *>(obx_zalloc(abx, sizeof(Elf_Internal_Shdr)));
    if (held == nullptr)
      return false;
    esdt->rel_hdr2 = held;
  }
  hold(abx, shindex, held, hdr);
  // The count covers both tables: 24 bytes of 8-byte entries add 3. The relocation reader compares
  // its own entry counts with this sum.
  target->reloc_count += held->sh_size / held->sh_entsize;
  target->flags |= OBX_SECT_HAS_RELOCS;
  // Cached relocations would now be incomplete; null makes the next request read both tables.
  target->relocation = nullptr;
  target->rel_filepos = held->sh_offset;
  // An empty table says nothing about the format the section uses, so it must not override the
  // other one.
  if (held->sh_size != 0)
    target->use_rela_p = held->sh_type == SHT_RELA;
  abx->flags |= OBX_FILE_HAS_RELOCS;
  return true;
}

bool dispatch_group(obx *abx, Elf_Internal_Shdr *hdr, unsigned int shindex) {
  if (!is_valid_group_header(hdr))
    return false;
  const char *signature = group_signature(abx, hdr);
  // The section is named after the signature symbol and not after the header's own name.
  if (signature == nullptr || !_obx_elf_make_section_from_shdr(abx, hdr, signature, static_cast<int>(shindex)))
    return false;
  // Group contents are held once the groups are read; before that any
  // contents are those of the header read as a string table.
  if (elf_tdata(abx)->num_group <= 0 || hdr->contents == nullptr)
    return true;
  Elf_Internal_Group *slots = group_slots(hdr);
  if ((slots[0].flags & GRP_COMDAT) != 0)
    hdr->obx_section->flags |= OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD;
  // The decrement is in the condition, so 3 slots are visited as 2 and 1, and the flag word in
  // slot 0 is left out. The first member found in a ring becomes the group's way into it; members
  // made later are linked by setup_group.
  for (obx_size_type s = group_slot_count(hdr); --s > 0;) {
    asection *member = slots[s].shdr->obx_section;
    if (member != nullptr && elf_next_in_group(member) != nullptr) {
      elf_next_in_group(hdr->obx_section) = member;
      break;
    }
  }
  return true;
}

bool dispatch_version(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(abx);
  switch (hdr->sh_type) {
  case SHT_ZYX_verdef:
    t->dynverdef_section = shindex;
    // These headers are copied before the section is made, and unlike held ones the slot keeps
    // pointing to the original.
    t->dynverdef_hdr = *hdr;
    break;
  case SHT_ZYX_verneed:
    t->dynverref_section = shindex;
    t->dynverref_hdr = *hdr;
    break;
  default:
    // A symbol version table has one 16-bit number per symbol, hence the entry size of 2.
    if (hdr->sh_entsize != 2)
      return false;
    t->dynversym_section = shindex;
    t->dynversym_hdr = *hdr;
    break;
  }
  return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
}

// Types neither the ELF layer nor the back end knows.
bool dispatch_other(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  // The back end is asked first. The hook is called without a null test, so each back end must
  // provide one.
  if (get_elf_backend_data(abx)->elf_backend_section_from_shdr(abx, hdr, name, static_cast<int>(shindex)))
    return true;
  const char *message;
  // The type ranges lie one above the other, so they are tested from the top: a processor type is
  // also above SHT_LOOS and would be misread in the opposite order.
  if (hdr->sh_type >= SHT_LOUSER) {
    if ((hdr->sh_flags & SHF_ALLOC) == 0)
      return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
    message = "%B: don't know how to handle allocated, application specific section `%s' [0x%8x]";
  } else if (hdr->sh_type >= SHT_LOPROC) {
    message = "%B: don't know how to handle processor specific section `%s' [0x%8x]";
  } else if (hdr->sh_type >= SHT_LOOS) {
    // OS-specific types become plain sections unless the flag says that they need special
    // handling.
    if ((hdr->sh_flags & SHF_OS_NONCONFORMING) == 0)
      return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex));
    message = "%B: don't know how to handle OS specific section `%s' [0x%8x]";
  } else {
    message = "%B: don't know how to handle section `%s' [0x%8x]";
  }
  _obx_error_handler(_(message), abx, name, hdr->sh_type);
  return false;
}

bool dispatch(obx *abx, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  auto make = [&] { return _obx_elf_make_section_from_shdr(abx, hdr, name, static_cast<int>(shindex)) != FALSE; };
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // The back end's attribute type is known only at run time and cannot be a case label, so it is
  // compared before the switch.
  if (hdr->sh_type == SHT_ZYX_ATTRIBUTES || hdr->sh_type == static_cast<std::uint32_t>(bed->obj_attrs_section_type)) {
    if (!make())
      return false;
    _obx_elf_parse_attributes(abx, hdr);
    return true;
  }
  switch (hdr->sh_type) {
  case SHT_NULL:
  // These types need no section, and passing over them counts as success.
  case SHT_SHLIB:
    return true;
  case SHT_PROGBITS:
  case SHT_NOBITS:
  case SHT_HASH:
  case SHT_NOTE:
  case SHT_INIT_ARRAY:
  case SHT_FINI_ARRAY:
  case SHT_PREINIT_ARRAY:
  case SHT_ZYX_HASH:
  case SHT_ZYX_LIBLIST:
    return make();
  case SHT_DYNAMIC:
    return dispatch_dynamic(abx, hdr, name, shindex);
  case SHT_SYMTAB:
    return dispatch_symtab(abx, hdr, name, shindex);
  case SHT_DYNSYM:
    return dispatch_dynsym(abx, hdr, name, shindex);
  case SHT_SYMTAB_SHNDX:
    return dispatch_symtab_shndx(abx, hdr, shindex);
  case SHT_STRTAB:
    return dispatch_strtab(abx, hdr, name, shindex);
  case SHT_REL:
  case SHT_RELA:
    return dispatch_relocs(abx, hdr, name, shindex);
  case SHT_GROUP:
    return dispatch_group(abx, hdr, shindex);
  case SHT_ZYX_verdef:
  case SHT_ZYX_verneed:
  case SHT_ZYX_versym:
    return dispatch_version(abx, hdr, name, shindex);
  default:
    return dispatch_other(abx, hdr, name, shindex);
  }
}

}  // namespace

// ---------------------------------------------------------------- checked reads

std::uint32_t obx_elf_internal_index(const obx *abx, std::uint32_t file_index) {
  // Numbers stay as they are in files small enough to have no gap, so reserved values keep their
  // meaning there. e_shnum must already be the final count.
  if (file_index < SHN_LORESERVE || elf_elfheader(abx)->e_shnum <= SHN_LORESERVE)
    return file_index;
  // The shift skips the reserved range: 0xff05 becomes 0x10005. A sum beyond 32 bits is held at
  // the largest value, where bound checks reject it; wrapped, it could look like a small valid
  // index.
  std::uint64_t index = std::uint64_t{file_index} + SHN_BAD_GAP;
  return index > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(index);
}

bool obx_elf_range_in_file(obx *abx, file_ptr offset, std::uint64_t size) {
  bool inside;
  if (abx->my_archive != nullptr && abx->arelt_data != nullptr) {
    // In an archive the limit is the size of the member and not of the whole archive; a recorded
    // size of zero sets no limit.
    std::uint64_t limit = abx->arelt_data->parsed_size;
    // The offset is tested first, so the subtraction cannot wrap, and no sum is formed that could
    // overflow. With a limit of 100 and offset 90, 20 bytes fail because only 10 remain.
    inside = limit == 0 || (offset >= 0 && static_cast<std::uint64_t>(offset) <= limit &&
                            size <= limit - static_cast<std::uint64_t>(offset));
  } else {
    inside = obx_range_within_file(abx, offset, size);
  }
  if (inside)
    return true;
  obx_set_error(obx_error_file_truncated);
  return false;
}

bool obx_elf_read_at(obx *abx, file_ptr offset, obx_size_type size, void *buffer) {
  if (obx_seek(abx, offset, SEEK_SET) != 0)
    return false;
  if (obx_bread(buffer, size, abx) == size)
    return true;
  // A short read is reported as a truncated file, but a system error is kept because it tells the
  // real cause.
  if (obx_get_error() != obx_error_system_call)
    obx_set_error(obx_error_file_truncated);
  return false;
}

obx_byte *obx_elf_read_heap(obx *abx, file_ptr offset, std::uint64_t size, std::size_t zero_tail) {
  // The sum is taken in 64 bits and must fit the 32-bit sizes used below; zero_tail counts towards
  // it.
  if (size + zero_tail > 0xffffffffu) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  if (!obx_elf_range_in_file(abx, offset, size))
    return nullptr;
  std::uint64_t total = size + zero_tail;
  // At least one byte is requested, so that null means only failure. The caller owns the result
  // and must release it with std::free.
  auto *bytes = static_cast<obx_byte *>(obx_malloc(total == 0 ? 1 : static_cast<obx_size_type>(total)));
  if (bytes == nullptr)
    return nullptr;
  if (!obx_elf_read_at(abx, offset, static_cast<obx_size_type>(size), bytes)) {
    std::free(bytes);
    return nullptr;
  }
  // The zeros let a reader run past the data by up to zero_tail bytes, for a closing NUL or a last
  // partial entry.
  std::memset(bytes + size, 0, zero_tail);
  return bytes;
}

// ---------------------------------------------------------------- dispatch

obx_boolean obx_section_from_shdr(obx *abx, unsigned int shindex) {
  Elf_Internal_Shdr *hdr = header_at(abx, shindex);
  if (hdr == nullptr)
    return FALSE;
  // A header waiting on one that depends on it back: nothing more to do.
  if (dispatching.holds(shindex))
    return TRUE;
  // This test must come before the scope is made, which adds its entry without a check.
  if (dispatching.depth == MAX_DISPATCH_DEPTH) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  dispatch_scope scope(shindex);
  // The name is read straight from the string table's header, so the string table need not have
  // been dispatched first.
  const char *name = obx_elf_string_from_elf_section(abx, elf_elfheader(abx)->e_shstrndx, hdr->sh_name);
  if (name == nullptr)
    return FALSE;
  return dispatch(abx, hdr, name, shindex);
}

obx_boolean _obx_elf_make_section_from_shdr(obx *abx, Elf_Internal_Shdr *hdr, const char *name, int shindex) {
  // Making a section twice is harmless: the one that exists is kept, and only a differing name is
  // asserted.
  if (hdr->obx_section != nullptr) {
    if (std::strcmp(hdr->obx_section->name, name) != 0)
      obx_assert("elf", 807);
    return TRUE;
  }
  asection *newsect = obx_make_section_anyway(abx, name);
  if (newsect == nullptr)
    return FALSE;
  // Set before the header is copied, so that the copy in the section data carries the pointer as
  // well.
  hdr->obx_section = newsect;
  elf_section_data(newsect)->this_hdr = *hdr;
  elf_section_data(newsect)->this_idx = shindex;
  newsect->filepos = hdr->sh_offset;
  // Both addresses start equal; set_load_address may change the lma at the end.
  newsect->vma = newsect->lma = hdr->sh_addr;
  newsect->user_set_vma = 1;
  if (!obx_set_section_size(abx, newsect, hdr->sh_size))
    return FALSE;
  // The alignment is kept as a power of two: 16 becomes 4.
  newsect->alignment_power = obx_log2(hdr->sh_addralign);
  flagword flags = flags_from_header(hdr, name);
  if ((hdr->sh_flags & SHF_MERGE) != 0)
    newsect->entsize = hdr->sh_entsize;
  // Group membership must be settled before the link-once test below, which looks at the ring.
  if ((hdr->sh_flags & SHF_GROUP) != 0 && !setup_group(abx, hdr, newsect, static_cast<unsigned int>(shindex)))
    return FALSE;
  // A link-once section that is in a group gets no flags of its own, since the group decides about
  // duplicates.
  if (std::strncmp(name, ".zyx.linkonce", sizeof ".zyx.linkonce" - 1) == 0 && elf_next_in_group(newsect) == nullptr)
    flags |= OBX_SECT_LINK_ONCE | OBX_SECT_LINK_DUPLICATES_DISCARD;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  // The back end may change the flags and therefore sees them before they are stored on the
  // section.
  if (bed->elf_backend_section_flags != nullptr && !bed->elf_backend_section_flags(&flags, hdr))
    return FALSE;
  if (!obx_set_section_flags(abx, newsect, flags))
    return FALSE;
  if (hdr->sh_type == SHT_NOTE && !read_notes(abx, hdr))
    return FALSE;
  // This comes after the flags are stored, because set_load_address reads OBX_SECT_LOADABLE from
  // the section.
  if ((hdr->sh_flags & SHF_ALLOC) != 0)
    set_load_address(abx, hdr, newsect);
  return TRUE;
}

// ---------------------------------------------------------------- after dispatch

obx_boolean _obx_elf_setup_sections(obx *abx) {
  const elf_backend_data *bed = get_elf_backend_data(abx);
  obx_boolean result = TRUE;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    const Elf_Internal_Shdr &hdr = elf_section_data(s)->this_hdr;
    if ((hdr.sh_flags & SHF_LINK_ORDER) == 0)
      continue;
    // A missing link is worth at most a warning, while a link to something that is no section
    // fails the file below.
    if (hdr.sh_link == 0) {
      if (bed->link_order_error_handler != nullptr)
        bed->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), abx, s);
      continue;
    }
    asection *linked = obx_section_from_elf_index(abx, hdr.sh_link);
    if (linked == nullptr) {
      _obx_error_handler(_("%B: sh_link [%d] in section `%A' is incorrect"), s->owner, s,
                         static_cast<int>(hdr.sh_link));
      // The walk goes on after a bad link, so that each one is reported before the result is
      // returned.
      result = FALSE;
    } else {
      elf_linked_to_section(s) = linked;
    }
  }
  elf_obj_tdata *t = elf_tdata(abx);
  // A num_group of -1 or 0 skips the loop, so files without groups need no test.
  for (int g = 0; g < t->num_group; ++g) {
    Elf_Internal_Shdr *group = t->group_sect_ptr[g];
    asection *group_section = group->obx_section;
    if (group_section == nullptr)
      continue;
    for (obx_size_type slot = 1; slot < group_slot_count(group); ++slot) {
      const Elf_Internal_Shdr *member = group_slots(group)[slot].shdr;
      if (member->obx_section != nullptr) {
        elf_sec_group(member->obx_section) = group_section;
      } else if (member->sh_type == SHT_REL || member->sh_type == SHT_RELA) {
        // Relocation tables were attached to their sections and leave the group.
        group_section->size -= 4;
      } else {
        _obx_error_handler(_("%B: unknown [%d] section `%s' in group [%s]"), abx, static_cast<int>(member->sh_type),
                           section_name_or_empty(abx, member->sh_name), group_section->name);
        // A member that made no section and is no relocation table would be lost from the group,
        // so the file is not accepted.
        result = FALSE;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- string sections

char *obx_elf_get_str_section(obx *abx, unsigned int shindex) {
  Elf_Internal_Shdr *hdr = header_at(abx, shindex);
  if (hdr == nullptr)
    return nullptr;
  // The table is read once, and later calls return the held bytes.
  if (hdr->contents != nullptr)
    return reinterpret_cast<char *>(hdr->contents);
  obx_size_type size = hdr->sh_size;
  // The largest size is refused because adding the closing NUL would wrap it to zero.
  if (size == 0xffffffffu || !obx_elf_range_in_file(abx, hdr->sh_offset, size))
    return nullptr;
  auto *contents = static_cast<obx_byte *>(obx_alloc(abx, size + 1));
  if (contents == nullptr || !obx_elf_read_at(abx, hdr->sh_offset, size, contents))
    return nullptr;
  // The added NUL ends the last string even when the table in the file does not.
  contents[size] = '\0';
  // Stored only after a complete read, so a failed attempt is not mistaken for held strings.
  hdr->contents = contents;
  return reinterpret_cast<char *>(contents);
}

char *obx_elf_string_from_elf_section(obx *abx, unsigned int shindex, unsigned int strindex) {
  static char empty[] = "";
  // Offset 0 is the empty string by definition and needs no table, so an unnamed header works
  // without one. The shared buffer must not be written to.
  if (strindex == 0)
    return empty;
  Elf_Internal_Shdr *hdr = header_at(abx, shindex);
  if (hdr == nullptr || obx_elf_get_str_section(abx, shindex) == nullptr)
    return nullptr;
  // A bad offset gives an empty name and a message; null is kept for a string table that cannot be
  // read.
  if (strindex >= hdr->sh_size) {
    unsigned int shstrndx = elf_elfheader(abx)->e_shstrndx;
    // If the bad offset is the name of the name table itself, looking it up would lead back here
    // without end, so a fixed name is printed.
    const char *table = shindex == shstrndx && strindex == hdr->sh_name ? ".shstrtab"
                                                                         : section_name_or_empty(abx, hdr->sh_name);
    _obx_error_handler(_("%B: invalid string offset %u >= %lu for section `%s'"), abx, strindex,
                       static_cast<unsigned long>(hdr->sh_size), table);
    return empty;
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

Elf_Internal_Shdr *obx_elf_find_section(obx *abx, const char *name) {
  Elf_Internal_Shdr *names = header_at(abx, elf_elfheader(abx)->e_shstrndx);
  if (names == nullptr || obx_elf_get_str_section(abx, elf_elfheader(abx)->e_shstrndx) == nullptr)
    return nullptr;
  const char *strings = reinterpret_cast<const char *>(names->contents);
  for (unsigned int i = 1; i < elf_numsections(abx); i = next_index(i)) {
    Elf_Internal_Shdr *hdr = elf_elfsections(abx)[i];
    // The offset is checked quietly, so a header with a bad name is just no match. Among equal
    // names the lowest slot wins.
    if (hdr->sh_name < names->sh_size && std::strcmp(strings + hdr->sh_name, name) == 0)
      return hdr;
  }
  return nullptr;
}

obx_boolean obx_elf_is_group_section(obx *, const asection *section) {
  // True for members and, once a member has joined, for the group section too, since both then
  // point into the ring.
  return elf_next_in_group(section) != nullptr;
}

// ---------------------------------------------------------------- notes

// The file offset places the descriptors of core-file notes; an object
// file's notes need only the buffer.
obx_boolean elf_parse_notes(obx *abx, char *buffer, std::size_t size, file_ptr offset) {
  // For other formats there is nothing to parse, and that counts as success.
  if (abx->format != obx_object && abx->format != obx_core)
    return TRUE;
  std::size_t position = 0;
  while (position < size) {
    // A note whose header, name or descriptor runs past the buffer ends the walk.
    if (size - position < 12)
      return TRUE;
    const char *note = buffer + position;
    std::uint64_t namesz = obx_h_get_32(abx, note);
    std::uint64_t descsz = obx_h_get_32(abx, note + 4);
    std::uint32_t type = obx_h_get_32(abx, note + 8);
    // The name is padded to 4 bytes after the 12-byte note header: a name of 4 puts the descriptor
    // at 16, a name of 5 at 20. The sums are in 64 bits because both sizes come from the file and
    // may be close to 2^32.
    std::uint64_t descstart = 12 + ((namesz + 3) & ~std::uint64_t{3});
    std::uint64_t descend = descstart + descsz;
    if (12 + namesz > size - position || descend > size - position)
      return TRUE;
    if (abx->format == obx_core) {
      // The name and descriptor pointers lead into the caller's buffer; the descriptor's place in
      // the file is the offset of the notes plus its place in them.
      Elf_Internal_Note in{static_cast<std::uint32_t>(namesz), static_cast<std::uint32_t>(descsz), type,
                           const_cast<char *>(note + 12), const_cast<char *>(note + descstart),
                           static_cast<obx_vma>(static_cast<std::uint64_t>(offset) + position + descstart)};
      if (!elfcore_grok_core_note(abx, &in))
        return FALSE;
    } else if (namesz == 4 && std::memcmp(note + 12, "ZYX", 4) == 0 && type == NT_ZYX_BUILD_ID) {
      elf_obj_tdata *t = elf_tdata(abx);
      // The ID is copied because read_notes frees the buffer after this call. If there are several
      // such notes, the last one stays.
      auto *id = static_cast<obx_byte *>(obx_alloc(abx, static_cast<obx_size_type>(descsz)));
      if (id == nullptr && descsz != 0)
        return FALSE;
      if (descsz != 0)
        std::memcpy(id, note + descstart, descsz);
      t->build_id_size = static_cast<obx_size_type>(descsz);
      t->build_id = id;
    }
    // The next note starts at a multiple of 4 from this one: a descriptor ending at 21 moves it to
    // 24. Missing padding after the last note can take the position past size, which simply ends
    // the loop.
    position += static_cast<std::size_t>((descend + 3) & ~std::uint64_t{3});
  }
  return TRUE;
}

}  // namespace obxlib
