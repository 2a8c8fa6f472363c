// Duplicate-section removal of ELF links: the first copy of each link-once
// section and COMDAT group stays, later copies are discarded in favour of
// it.  A single-member group and a link-once section of the same thing are
// matched by the symbols they define, through a per-input cache of symbols
// sorted by section.
#include "coff.h"
#include "elf-sections.h"
#include "elf-syms.h"
#include "elflink.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace obxlib {

namespace {

using heap_block = std::unique_ptr<void, decltype(&std::free)>;

// One cached symbol: what the comparison needs of it, in an 8-byte slot.
struct elf_symbuf_symbol {
  std::uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
};
static_assert(sizeof(elf_symbuf_symbol) == 8);

// The cached symbols of one section index; element 0 of a cache is a
// header whose count is the number of heads after it.
struct elf_symbuf_head {
  elf_symbuf_symbol *ssym;
  obx_size_type count;
  unsigned int st_shndx;
};

// A symbol being compared: read from the file or taken from a cache.
struct elf_symbol {
  union {
    Elf_Internal_Sym *isym;
    elf_symbuf_symbol *ssym;
  } u;
  const char *name;
  unsigned char st_info;
  unsigned char st_other;
};

constexpr char linkonce_prefix[] = ".zyx.linkonce.";

int elf_sort_elf_symbol(const void *arg1, const void *arg2) {
  const Elf_Internal_Sym *s1 = *static_cast<Elf_Internal_Sym *const *>(arg1);
  const Elf_Internal_Sym *s2 = *static_cast<Elf_Internal_Sym *const *>(arg2);
  return s1->st_shndx < s2->st_shndx ? -1 : s1->st_shndx > s2->st_shndx ? 1 : 0;
}

// By name in byte order; equal names by binding and type, then visibility,
// so that the order of a set does not depend on the order of the file.
int elf_sym_name_compare(const void *arg1, const void *arg2) {
  const auto *s1 = static_cast<const elf_symbol *>(arg1);
  const auto *s2 = static_cast<const elf_symbol *>(arg2);
  if (int order = std::strcmp(s1->name, s2->name); order != 0)
    return order;
  if (s1->st_info != s2->st_info)
    return s1->st_info < s2->st_info ? -1 : 1;
  return s1->st_other < s2->st_other ? -1 : s1->st_other > s2->st_other ? 1 : 0;
}

// The cache of one input's symbols, or none when memory runs out.
elf_symbuf_head *elf_create_symbuf(obx_size_type symcount, Elf_Internal_Sym *isymbuf) {
  heap_block index_block(obx_malloc2(symcount == 0 ? 1 : symcount, sizeof(Elf_Internal_Sym *)), &std::free);
  auto **ind = static_cast<Elf_Internal_Sym **>(index_block.get());
  if (ind == nullptr)
    return nullptr;
  obx_size_type defined = 0;
  for (obx_size_type i = 0; i < symcount; ++i)
    if (isymbuf[i].st_shndx != SHN_UNDEF)
      ind[defined++] = &isymbuf[i];
  std::qsort(ind, defined, sizeof *ind, elf_sort_elf_symbol);

  obx_size_type shndx_count = 0;
  for (obx_size_type i = 0; i < defined; ++i)
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx)
      ++shndx_count;
  const obx_size_type total =
      (shndx_count + 1) * sizeof(elf_symbuf_head) + defined * sizeof(elf_symbuf_symbol);
  auto *ssymbuf = static_cast<elf_symbuf_head *>(obx_malloc(total));
  if (ssymbuf == nullptr)
    return nullptr;

  auto *ssym = reinterpret_cast<elf_symbuf_symbol *>(ssymbuf + shndx_count + 1);
  ssymbuf->ssym = nullptr;
  ssymbuf->count = shndx_count;
  ssymbuf->st_shndx = 0;
  elf_symbuf_head *ssymhead = ssymbuf;
  for (obx_size_type i = 0; i < defined; ++i, ++ssym) {
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx) {
      ++ssymhead;
      ssymhead->ssym = ssym;
      ssymhead->count = 0;
      ssymhead->st_shndx = ind[i]->st_shndx;
    }
    ssym->st_name = static_cast<std::uint32_t>(ind[i]->st_name);
    ssym->st_info = ind[i]->st_info;
    ssym->st_other = ind[i]->st_other;
    ++ssymhead->count;
  }
  if (ssymhead != ssymbuf + shndx_count ||
      reinterpret_cast<obx_byte *>(ssym) != reinterpret_cast<obx_byte *>(ssymbuf) + total)
    obx_assert("elflink", __LINE__);
  return ssymbuf;
}

// The head of one section index in a cache, or none.
const elf_symbuf_head *find_symbuf_head(const elf_symbuf_head *ssymbuf, unsigned int shndx) {
  obx_size_type lo = 0;
  obx_size_type hi = ssymbuf->count;
  const elf_symbuf_head *heads = ssymbuf + 1;
  while (lo < hi) {
    obx_size_type mid = lo + (hi - lo) / 2;
    if (shndx < heads[mid].st_shndx)
      hi = mid;
    else if (shndx > heads[mid].st_shndx)
      lo = mid + 1;
    else
      return &heads[mid];
  }
  return nullptr;
}

// What one owner of a compared section offers: its symbols, read here or
// cached on the descriptor.
struct symbol_source {
  obx *owner;
  unsigned int shndx;
  Elf_Internal_Shdr *hdr;
  obx_size_type symcount;
  Elf_Internal_Sym *isymbuf = nullptr;
  elf_symbuf_head *ssymbuf = nullptr;
};

// Reads the owner's whole symbol table unless a cache stands for it, and
// caches it when asked to; false when the symbols cannot be read.
bool load_symbols(symbol_source &s, bool make_cache, heap_block &read) {
  s.ssymbuf = static_cast<elf_symbuf_head *>(elf_tdata(s.owner)->symbuf);
  if (s.ssymbuf != nullptr)
    return true;
  s.isymbuf = obx_elf_get_elf_syms(s.owner, s.hdr, s.symcount, 0, nullptr, nullptr, nullptr);
  if (s.isymbuf == nullptr)
    return false;
  read.reset(s.isymbuf);
  if (make_cache) {
    s.ssymbuf = elf_create_symbuf(s.symcount, s.isymbuf);
    elf_tdata(s.owner)->symbuf = s.ssymbuf;
  }
  return true;
}

// The comparison records of one section's symbols from its owner's cache.
elf_symbol *cached_symbols(const symbol_source &s, const elf_symbuf_head *head) {
  auto *symtable = static_cast<elf_symbol *>(obx_malloc2(head->count, sizeof(elf_symbol)));
  if (symtable == nullptr)
    return nullptr;
  for (obx_size_type i = 0; i < head->count; ++i) {
    elf_symbuf_symbol *ssym = head->ssym + i;
    symtable[i].u.ssym = ssym;
    symtable[i].name = obx_elf_string_from_elf_section(s.owner, s.hdr->sh_link, ssym->st_name);
    symtable[i].st_info = ssym->st_info;
    symtable[i].st_other = ssym->st_other;
  }
  return symtable;
}

// The comparison records of one section's symbols read from its owner.
elf_symbol *read_symbols(const symbol_source &s, obx_size_type count) {
  auto *symtable = static_cast<elf_symbol *>(obx_malloc2(count, sizeof(elf_symbol)));
  if (symtable == nullptr)
    return nullptr;
  obx_size_type n = 0;
  for (obx_size_type i = 0; i < s.symcount; ++i) {
    Elf_Internal_Sym *isym = s.isymbuf + i;
    if (isym->st_shndx != s.shndx)
      continue;
    symtable[n].u.isym = isym;
    symtable[n].name = obx_elf_string_from_elf_section(s.owner, s.hdr->sh_link, isym->st_name);
    symtable[n].st_info = isym->st_info;
    symtable[n].st_other = isym->st_other;
    ++n;
  }
  return symtable;
}

obx_size_type count_in_section(const symbol_source &s) {
  obx_size_type count = 0;
  for (obx_size_type i = 0; i < s.symcount; ++i)
    count += s.isymbuf[i].st_shndx == s.shndx;
  return count;
}

// Whether two sorted arrays of count symbols are the same set.  A name that
// cannot be read matches nothing.
bool same_symbols(elf_symbol *symtable1, elf_symbol *symtable2, obx_size_type count) {
  for (obx_size_type i = 0; i < count; ++i)
    if (symtable1[i].name == nullptr || symtable2[i].name == nullptr)
      return false;
  std::qsort(symtable1, count, sizeof(elf_symbol), elf_sym_name_compare);
  std::qsort(symtable2, count, sizeof(elf_symbol), elf_sym_name_compare);
  for (obx_size_type i = 0; i < count; ++i)
    if (symtable1[i].st_info != symtable2[i].st_info || symtable1[i].st_other != symtable2[i].st_other ||
        std::strcmp(symtable1[i].name, symtable2[i].name) != 0)
      return false;
  return true;
}

bool is_elf_object(const obx *abx) {
  return abx != nullptr && abx->xvec->flavour == obx_target_elf_flavour && abx->format == obx_object;
}

// A section stays out of the link in favour of kept.
void discard(asection *section, asection *kept) {
  section->output_section = obx_abs_section;
  section->kept_section = kept;
}

// The only member of a group section, or none when it has more or none.
asection *single_member(asection *group) {
  asection *first = elf_next_in_group(group);
  return first != nullptr && elf_next_in_group(first) == first ? first : nullptr;
}

// The text a section is filed under: the thing a link-once section is
// for, else the whole name (a group section's name is its group's).
const char *already_linked_key(const char *name) {
  if (std::strncmp(name, linkonce_prefix, sizeof linkonce_prefix - 1) == 0)
    if (const char *dot = std::strchr(name + sizeof linkonce_prefix - 1, '.'); dot != nullptr)
      return dot + 1;
  return name;
}

// Reports a duplicate by the section's policy; with the same-contents
// policy both copies' contents are read and compared.
void report_duplicate(obx *abx, asection *sec, asection *kept) {
  switch (sec->flags & OBX_SECT_LINK_DUPLICATES) {
    case OBX_SECT_LINK_DUPLICATES_ONE_ONLY:
      _obx_error_handler(_("%B: ignoring duplicate section `%A'"), abx, sec);
      break;
    case OBX_SECT_LINK_DUPLICATES_SAME_SIZE:
      if (sec->size != kept->size)
        _obx_error_handler(_("%B: duplicate section `%A' has different size"), abx, sec);
      break;
    case OBX_SECT_LINK_DUPLICATES_SAME_CONTENTS: {
      if (sec->size != kept->size) {
        _obx_error_handler(_("%B: duplicate section `%A' has different size"), abx, sec);
        break;
      }
      if (sec->size == 0)
        break;
      obx_byte *contents = nullptr;
      obx_byte *kept_contents = nullptr;
      if (!obx_malloc_and_get_section(abx, sec, &contents))
        _obx_error_handler(_("%B: warning: could not read contents of section `%A'"), abx, sec);
      else if (!obx_malloc_and_get_section(kept->owner, kept, &kept_contents))
        _obx_error_handler(_("%B: warning: could not read contents of section `%A'"), kept->owner, kept);
      else if (std::memcmp(contents, kept_contents, sec->size) != 0)
        _obx_error_handler(_("%B: warning: duplicate section `%A' has different contents"), abx, sec);
      std::free(contents);
      std::free(kept_contents);
      break;
    }
    default:
      break;
  }
}

}  // namespace

obx_boolean obx_elf_match_symbols_in_sections(asection *sec1, asection *sec2, obx_link_info *info) {
  symbol_source s1{sec1->owner, 0, nullptr, 0};
  symbol_source s2{sec2->owner, 0, nullptr, 0};
  if (!is_elf_object(s1.owner) || !is_elf_object(s2.owner) || elf_section_type(sec1) != elf_section_type(sec2))
    return FALSE;
  const int shndx1 = _obx_elf_section_from_obx_section(s1.owner, sec1);
  const int shndx2 = _obx_elf_section_from_obx_section(s2.owner, sec2);
  if (shndx1 == -1 || shndx2 == -1)
    return FALSE;
  s1.shndx = static_cast<unsigned int>(shndx1);
  s2.shndx = static_cast<unsigned int>(shndx2);
  s1.hdr = &elf_tdata(s1.owner)->symtab_hdr;
  s2.hdr = &elf_tdata(s2.owner)->symtab_hdr;
  s1.symcount = s1.hdr->sh_size / get_elf_backend_data(s1.owner)->s->sizeof_sym;
  s2.symcount = s2.hdr->sh_size / get_elf_backend_data(s2.owner)->s->sizeof_sym;
  if (s1.symcount == 0 || s2.symcount == 0)
    return FALSE;

  heap_block read1(nullptr, &std::free);
  heap_block read2(nullptr, &std::free);
  if (!load_symbols(s1, !info->reduce_memory_overheads, read1))
    return FALSE;
  if (!load_symbols(s2, s1.ssymbuf != nullptr && !info->reduce_memory_overheads, read2))
    return FALSE;

  heap_block table1(nullptr, &std::free);
  heap_block table2(nullptr, &std::free);
  obx_size_type count;
  if (s1.ssymbuf != nullptr && s2.ssymbuf != nullptr) {
    const elf_symbuf_head *head1 = find_symbuf_head(s1.ssymbuf, s1.shndx);
    const elf_symbuf_head *head2 = find_symbuf_head(s2.ssymbuf, s2.shndx);
    if (head1 == nullptr || head2 == nullptr || head1->count == 0 || head1->count != head2->count)
      return FALSE;
    count = head1->count;
    table1.reset(cached_symbols(s1, head1));
    table2.reset(cached_symbols(s2, head2));
  } else {
    // A cache made above stands beside the symbols just read; read symbols
    // are walked whenever both caches are not there.
    if (s1.isymbuf == nullptr || s2.isymbuf == nullptr) {
      symbol_source &cached = s1.isymbuf == nullptr ? s1 : s2;
      heap_block &block = s1.isymbuf == nullptr ? read1 : read2;
      cached.isymbuf = obx_elf_get_elf_syms(cached.owner, cached.hdr, cached.symcount, 0, nullptr, nullptr, nullptr);
      if (cached.isymbuf == nullptr)
        return FALSE;
      block.reset(cached.isymbuf);
    }
    count = count_in_section(s1);
    if (count == 0 || count != count_in_section(s2))
      return FALSE;
    table1.reset(read_symbols(s1, count));
    table2.reset(read_symbols(s2, count));
  }
  if (table1 == nullptr || table2 == nullptr)
    return FALSE;
  return same_symbols(static_cast<elf_symbol *>(table1.get()), static_cast<elf_symbol *>(table2.get()), count);
}

obx_boolean _obx_elf_match_sections_by_type(obx *abx1, const asection *sec1, obx *abx2, const asection *sec2) {
  if (sec1 == nullptr || sec2 == nullptr || abx1->xvec->flavour != obx_target_elf_flavour ||
      abx2->xvec->flavour != obx_target_elf_flavour)
    return TRUE;
  return elf_section_type(sec1) == elf_section_type(sec2);
}

void _obx_elf_section_already_linked(obx *abx, asection *sec, obx_link_info *info) {
  const flagword flags = sec->flags;
  if (sec->output_section == obx_abs_section || (flags & OBX_SECT_LINK_ONCE) == 0 ||
      ((flags & OBX_SECT_GROUP) == 0 && elf_sec_group(sec) != nullptr))
    return;
  const char *name = sec->name;
  obx_section_already_linked_hash_entry *already_linked_list =
      obx_section_already_linked_table_lookup(already_linked_key(name));
  if (already_linked_list == nullptr) {
    info->callbacks->einfo(_("%F%P: already_linked_table: %E"));
    return;
  }

  for (obx_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next) {
    asection *kept = l->sec;
    if (((flags ^ kept->flags) & OBX_SECT_GROUP) != 0 || std::strcmp(name, kept->name) != 0 ||
        obx_coff_get_comdat_section(kept->owner, kept) != nullptr)
      continue;
    report_duplicate(abx, sec, kept);
    discard(sec, kept);
    if ((flags & OBX_SECT_GROUP) != 0) {
      asection *first = elf_next_in_group(sec);
      for (asection *member = first; member != nullptr;) {
        discard(member, kept);
        member = elf_next_in_group(member);
        if (member == first)
          break;
      }
    }
    return;
  }

  // Group members and link-once sections of the same thing meet only as
  // single-member groups, recognised by the symbols they define.
  if ((flags & OBX_SECT_GROUP) != 0) {
    if (asection *first = single_member(sec); first != nullptr)
      for (obx_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next)
        if ((l->sec->flags & OBX_SECT_GROUP) == 0 && obx_coff_get_comdat_section(l->sec->owner, l->sec) == nullptr &&
            obx_elf_match_symbols_in_sections(l->sec, first, info)) {
          discard(first, l->sec);
          discard(sec, l->sec);
          break;
        }
  } else {
    for (obx_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next)
      if ((l->sec->flags & OBX_SECT_GROUP) != 0)
        if (asection *first = single_member(l->sec);
            first != nullptr && obx_elf_match_symbols_in_sections(first, sec, info)) {
          discard(sec, first);
          break;
        }
  }

  if (!obx_section_already_linked_table_insert(already_linked_list, sec))
    info->callbacks->einfo(_("%F%P: already_linked_table: %E"));
}

asection *_obx_elf_check_kept_section(asection *sec, obx_link_info *info) {
  asection *kept = sec->kept_section;
  if (kept == nullptr)
    return nullptr;
  if ((kept->flags & OBX_SECT_GROUP) != 0) {
    asection *first = elf_next_in_group(kept);
    kept = nullptr;
    for (asection *member = first; member != nullptr;) {
      if (obx_elf_match_symbols_in_sections(member, sec, info)) {
        kept = member;
        break;
      }
      member = elf_next_in_group(member);
      if (member == first)
        break;
    }
  }
  if (kept != nullptr) {
    const obx_size_type size = sec->rawsize != 0 ? sec->rawsize : sec->size;
    const obx_size_type kept_size = kept->rawsize != 0 ? kept->rawsize : kept->size;
    if (size != kept_size)
      kept = nullptr;
  }
  sec->kept_section = kept;
  return kept;
}

}  // namespace obxlib
