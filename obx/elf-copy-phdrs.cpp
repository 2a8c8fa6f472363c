// Program headers of a copied ELF file: kept as the input had them when
// nothing they cover changed, otherwise rebuilt from the input's segments.
// Nothing here ends the process: a segment that cannot be rebuilt fails
// the copy.
#include "elf-layout.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace obxlib {

namespace {

// Decides whether a copied ELF file can keep its input's segment layout and builds the output's
// segment map accordingly. The entry point asks must_rewrite. On false, copy_program_headers makes
// one map for each input header that is not PT_NULL. On true, a rewriter works on a private copy
// of the headers, repairs and merges them, then gathers output sections into maps and splits those
// that no longer fit. Both paths collect maps in a map_list and store it in the output only when
// complete, so a failed copy leaves no partial list behind.
const Elf_Internal_Shdr *header_of(const asection *section) { return &elf_section_data(section)->this_hdr; }

// The input's sections in a segment changed in the output, or an output
// section has no input section: the headers are rebuilt.
bool must_rewrite(obx *ibx, obx *outbx) {
  // A different target vector, or a back end that wants physical addresses zeroed, rebuilds
  // without looking at a single segment.
  if (ibx->xvec != outbx->xvec || get_elf_backend_data(ibx)->want_p_paddr_set_to_zero)
    return true;
  const Elf_Internal_Phdr *phdrs = elf_tdata(ibx)->phdr;
  unsigned int count = elf_elfheader(ibx)->e_phnum;
  // Output sections that some input section feeds. An output section outside this set was added
  // during the copy, so the input's headers cannot describe it.
  std::unordered_set<const asection *> from_input;
  for (asection *s = ibx->sections; s != nullptr; s = s->next)
    if (s->output_section != nullptr)
      from_input.insert(s->output_section);
  for (unsigned int i = 0; i < count; ++i) {
    const Elf_Internal_Phdr &segment = phdrs[i];
    if (segment.p_paddr == 0 && segment.p_memsz == 0 &&
        (segment.p_type == PT_INTERP || segment.p_type == PT_DYNAMIC))
      return true;
    for (asection *s = ibx->sections; s != nullptr; s = s->next) {
      if (!obx_elf_section_in_segment(header_of(s), &segment))
        continue;
      const asection *o = s->output_section;
      // A covered section that was dropped, moved, resized, realigned or given other flags makes
      // the old header wrong. Returning false therefore also promises that each covered section
      // has an output section, which copy_program_headers relies on.
      if (o == nullptr || s->flags != o->flags || s->lma != o->lma || s->vma != o->vma || s->size != o->size ||
          s->rawsize != o->rawsize || s->alignment_power != o->alignment_power)
        return true;
    }
  }
  for (asection *s = outbx->sections; s != nullptr; s = s->next)
    if (from_input.count(s) == 0)
      return true;
  return false;
}

bool includes_filehdr(const Elf_Internal_Ehdr *ehdr, const Elf_Internal_Phdr &segment) {
  // The segment must start at file offset 0 and reach the end of the ELF header. With an e_ehsize
  // of 64, a p_filesz of 64 is enough and 63 is not.
  return segment.p_offset == 0 && segment.p_filesz >= ehdr->e_ehsize;
}

// Only the first PT_LOAD holding the input's program headers takes them.
bool includes_phdrs(const Elf_Internal_Ehdr *ehdr, const Elf_Internal_Phdr &segment, bool &load_has_them) {
  // load_has_them is carried from segment to segment by the caller, and only a PT_LOAD sets it. A
  // PT_PHDR seen before the loads therefore does not stop the first covering load from taking the
  // table.
  if (load_has_them && segment.p_type == PT_LOAD)
    return false;
  // The sums are done in 64 bits so that large offsets cannot wrap. With e_phoff 64 and 9 headers
  // of 56 bytes the table ends at 568, and a segment from offset 0 needs a p_filesz of at least
  // 568.
  std::uint64_t table_end = std::uint64_t{ehdr->e_phoff} + std::uint64_t{ehdr->e_phnum} * ehdr->e_phentsize;
  bool covers = segment.p_offset <= ehdr->e_phoff && std::uint64_t{segment.p_offset} + segment.p_filesz >= table_end;
  if (covers && segment.p_type == PT_LOAD)
    load_has_them = true;
  return covers;
}

// A singly linked list kept in append order. The tail holds the address of the link to fill next,
// at first that of the list's own head, so a copy of a map_list would still append through the
// original. The link of an appended map is not cleared here, so it must arrive null for the list
// to end.
struct map_list {
  elf_segment_map *first = nullptr;
  elf_segment_map **tail = &first;
  void append(elf_segment_map *m) {
    *tail = m;
    tail = &m->next;
  }
};

// Makes a map with room for count sections and the input segment's type, flags and physical
// address, marking the last two as given. Callers fill in the sections and the header flags. Null
// means the allocation failed.
elf_segment_map *map_for(obx *outbx, const Elf_Internal_Phdr &segment, unsigned int count) {
  elf_segment_map *m = _obx_elf_new_segment_map(outbx, count);
  if (m == nullptr)
    return nullptr;
  m->p_type = segment.p_type;
  m->p_flags = segment.p_flags;
  m->p_flags_valid = 1;
  m->p_paddr = segment.p_paddr;
  m->p_paddr_valid = 1;
  return m;
}

bool copy_program_headers(obx *ibx, obx *outbx) {
  const Elf_Internal_Ehdr *ehdr = elf_elfheader(ibx);
  const Elf_Internal_Phdr *phdrs = elf_tdata(ibx)->phdr;
  map_list maps;
  bool load_has_phdrs = false;
  for (unsigned int i = 0; i < ehdr->e_phnum; ++i) {
    const Elf_Internal_Phdr &segment = phdrs[i];
    // Unused headers get no map, so the output may have fewer headers than the input.
    if (segment.p_type == PT_NULL)
      continue;
    std::vector<asection *> covered;
    for (asection *s = ibx->sections; s != nullptr; s = s->next)
      if (obx_elf_section_in_segment(header_of(s), &segment))
        covered.push_back(s);
    elf_segment_map *m = map_for(outbx, segment, static_cast<unsigned int>(covered.size()));
    if (m == nullptr)
      return false;
    m->p_align = segment.p_align;
    m->p_align_valid = 1;
    // The recorded size is kept for a relro segment only when its file and memory sizes agree.
    if (segment.p_type == PT_ZYX_RELRO && segment.p_filesz == segment.p_memsz) {
      m->p_size = segment.p_filesz;
      m->p_size_valid = 1;
    }
    m->includes_filehdr = includes_filehdr(ehdr, segment);
    m->includes_phdrs = includes_phdrs(ehdr, segment, load_has_phdrs);
    // With neither header in front, the gap between the segment's start and its first listed
    // section is kept. A segment at 0x1000 whose first section loads at 0x1010 gets an offset of
    // 0x10.
    if (!m->includes_filehdr && !m->includes_phdrs)
      m->p_vaddr_offset = (covered.empty() ? 0 : covered.front()->lma) - segment.p_paddr;
    // The output sections cannot be null here, because must_rewrite used the same membership test
    // and would have asked for a rebuild.
    for (std::size_t k = 0; k < covered.size(); ++k)
      m->sections[k] = covered[k]->output_section;
    maps.append(m);
  }
  elf_tdata(outbx)->segment_map = maps.first;
  return true;
}

// ---------------------------------------------------------------- rebuilding

bool ranges_overlap(std::uint64_t a, std::uint64_t a_end, std::uint64_t b, std::uint64_t b_end) {
  // The ranges are half open, so neighbours that merely touch do not overlap: 0x1000 to 0x2000 and
  // 0x2000 to 0x3000 stay apart.
  return a < b_end && b < a_end;
}

// The larger of file and memory size counts, and the sum is widened to 64 bits so that a segment
// at the top of a 32-bit address space does not wrap.
std::uint64_t segment_end(const Elf_Internal_Phdr &p, obx_vma start) {
  return std::uint64_t{start} + std::max(p.p_filesz, p.p_memsz);
}

// Two loads overlapping in both address spaces become one: the lower is
// extended over the other, which becomes PT_NULL.
void merge_overlapping_loads(std::vector<Elf_Internal_Phdr> &segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Elf_Internal_Phdr &a = segments[i];
    if (a.p_type != PT_LOAD)
      continue;
    for (std::size_t j = 0; j < segments.size(); ++j) {
      Elf_Internal_Phdr &b = segments[j];
      if (i == j || b.p_type != PT_LOAD)
        continue;
      if (!ranges_overlap(a.p_vaddr, segment_end(a, a.p_vaddr), b.p_vaddr, segment_end(b, b.p_vaddr)) ||
          !ranges_overlap(a.p_paddr, segment_end(a, a.p_paddr), b.p_paddr, segment_end(b, b.p_paddr)))
        continue;
      Elf_Internal_Phdr &low = a.p_vaddr <= b.p_vaddr ? a : b;
      Elf_Internal_Phdr &high = a.p_vaddr <= b.p_vaddr ? b : a;
      // Take a low load at address and offset 0x1000 with both sizes 0x1800, and a high one at
      // 0x2000 with p_filesz 0x500 and p_memsz 0x2000. The end is 0x4000, so the low p_memsz
      // becomes 0x3000. Its p_filesz stays 0x1800, as the high one's file bytes reach only 0x1500
      // past the low offset.
      std::uint64_t end = std::max(segment_end(low, low.p_vaddr), segment_end(high, high.p_vaddr));
      low.p_memsz = static_cast<obx_vma>(end - low.p_vaddr);
      low.p_filesz = static_cast<obx_vma>(std::max<std::uint64_t>(low.p_filesz, std::uint64_t{high.p_offset} +
                                                                                    high.p_filesz - low.p_offset));
      // An extended load may now reach a segment that was already passed, hence the new scan. It
      // ends because each merge leaves one PT_LOAD fewer, and the index set to the largest value
      // wraps to 0 on the loop's increment.
      high.p_type = PT_NULL;
      // The scan starts again from the first segment.
      i = static_cast<std::size_t>(-1);
      break;
    }
  }
}

void clean_up(obx *ibx, std::vector<Elf_Internal_Phdr> &segments) {
  for (Elf_Internal_Phdr &p : segments) {
    // Relro segments are not carried into a rebuilt layout: as PT_NULL they are passed over by
    // run.
    if (p.p_type == PT_ZYX_RELRO) {
      p.p_type = PT_NULL;
    } else if (p.p_type == PT_INTERP && p.p_vaddr == 0 && p.p_paddr == 0 && p.p_memsz == 0) {
      for (asection *s = ibx->sections; s != nullptr; s = s->next) {
        const Elf_Internal_Shdr *hdr = header_of(s);
        if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0 && hdr->sh_type != SHT_NOBITS && hdr->sh_offset >= p.p_offset &&
            static_cast<std::uint64_t>(hdr->sh_offset) + s->size <= std::uint64_t{p.p_offset} + p.p_filesz) {
          p.p_vaddr = p.p_paddr = s->vma;
          break;
        }
      }
    }
  }
  merge_overlapping_loads(segments);
}

// The input section belongs to the rebuilt segment.
bool in_input_segment(const asection *s, const Elf_Internal_Phdr &segment) {
  const Elf_Internal_Shdr *hdr = header_of(s);
  bool tls = (s->flags & OBX_SECT_THREAD_LOCAL) != 0;
  // A PT_PHDR segment takes no sections. Thread-local sections go only into PT_TLS and PT_LOAD,
  // and PT_TLS takes nothing else.
  if (segment.p_type == PT_PHDR || (tls && segment.p_type != PT_TLS && segment.p_type != PT_LOAD) ||
      (!tls && segment.p_type == PT_TLS))
    return false;
  // Thread-local zero-fill data takes up address space only in PT_TLS. Elsewhere it counts as
  // empty, so one of 0x40 bytes placed exactly at the end of a load still belongs to that load.
  std::uint64_t size = tls && hdr->sh_type == SHT_NOBITS && segment.p_type != PT_TLS ? 0 : s->size;
  if ((s->flags & OBX_SECT_ALLOCATE) != 0) {
    if (s->vma < segment.p_vaddr || std::uint64_t{s->vma} + size > std::uint64_t{segment.p_vaddr} + segment.p_memsz)
      return false;
    // An empty or thread-local section may share the start address of the dynamic segment without
    // being part of it, so only the one named .dynamic is accepted there.
    if (segment.p_type == PT_DYNAMIC && (size == 0 || tls) && s->vma == segment.p_vaddr &&
        std::strcmp(s->name, ".dynamic") != 0)
      return false;
    return true;
  }
  // A section that is not allocated has no useful address, so notes are matched by their file
  // range instead.
  return segment.p_type == PT_NOTE && hdr->sh_type == SHT_NOTE && hdr->sh_offset >= segment.p_offset &&
         static_cast<std::uint64_t>(hdr->sh_offset) + size <= std::uint64_t{segment.p_offset} + segment.p_filesz;
}

// State shared by the rebuild of one file. The set in_load remembers output sections already
// placed in a PT_LOAD, so that no two loads claim the same one. The page size is a divisor in
// split and must not be 0; the caller passes 1 when the back end gives none.
struct rewriter {
  obx *ibx;
  obx *outbx;
  map_list maps;
  std::unordered_set<const asection *> in_load;
  std::uint64_t page;

  // Fills maps of the segment's type from the sections in load-address
  // order; a section that does not follow the previous one closely starts
  // a further map at its own address.
  bool split(const Elf_Internal_Phdr &segment, elf_segment_map *m, std::vector<asection *> sections,
             obx_vma headers) {
    // Each pass takes at least the first section, so the loop ends. The leftovers keep their
    // load-address order for the next pass.
    while (!sections.empty()) {
      std::vector<asection *> rest;
      std::vector<asection *> taken;
      for (asection *o : sections) {
        if (taken.empty()) {
          // The map's address must already account for its headers. rebuild and the end of this
          // loop both set p_paddr that way, and a mismatch fails the copy.
          if (o->lma != m->p_paddr + headers) {
            obx_set_error(obx_error_bad_value);
            return false;
          }
          taken.push_back(o);
          continue;
        }
        const asection *prev = taken.back();
        std::uint64_t prev_end = std::uint64_t{prev->lma} + prev->size;
        auto round = [this](std::uint64_t v) { return (v + page - 1) / page * page; };
        // With 0x1000 pages and a previous end of 0x2100, both round up to 0x3000 for a section at
        // 0x2f00, which stays. One at 0x3010 rounds to 0x4000 and starts another map, as does one
        // that begins before the previous end.
        if (o->lma < prev_end || round(o->lma) > round(prev_end))
          rest.push_back(o);
        else
          taken.push_back(o);
      }
      elf_segment_map *filled = _obx_elf_new_segment_map(outbx, static_cast<unsigned int>(taken.size()));
      if (filled == nullptr)
        return false;
      *filled = *m;
      // The struct assignment copied the link, count and array pointer of a map made for no
      // sections. They are set again to match the array that sits directly behind the new map.
      filled->next = nullptr;
      filled->count = static_cast<unsigned int>(taken.size());
      filled->sections = reinterpret_cast<asection **>(filled + 1);
      std::copy(taken.begin(), taken.end(), filled->sections);
      maps.append(filled);
      sections = rest;
      if (!sections.empty()) {
        m = map_for(outbx, segment, 0);
        if (m == nullptr)
          return false;
        m->p_paddr = sections.front()->lma;
        // The file's headers sit in front of the first map only, so later maps start right at
        // their first section.
        headers = 0;
      }
    }
    return true;
  }

  bool rebuild(const Elf_Internal_Phdr &segment, bool &load_has_phdrs, elf_segment_map *&phdr_map) {
    const Elf_Internal_Ehdr *ehdr = elf_elfheader(ibx);
    std::vector<asection *> sections;
    std::unordered_set<const asection *> taken;
    for (asection *s = ibx->sections; s != nullptr; s = s->next) {
      asection *o = s->output_section;
      if (o == nullptr || !in_input_segment(s, segment) || (segment.p_type == PT_LOAD && in_load.count(o) != 0))
        continue;
      // Several input sections may feed one output section, which is listed once.
      if (taken.insert(o).second)
        sections.push_back(o);
    }
    elf_segment_map *m = map_for(outbx, segment, 0);
    if (m == nullptr)
      return false;
    m->includes_filehdr = includes_filehdr(ehdr, segment);
    m->includes_phdrs = includes_phdrs(ehdr, segment, load_has_phdrs);
    // A segment without sections still gets its map. PT_PHDR always comes this way.
    if (sections.empty()) {
      if (segment.p_type == PT_LOAD)
        _obx_error_handler(_("%B: warning: Empty loadable segment detected, is this intentional ?\n"), ibx);
      maps.append(m);
      return true;
    }
    if (segment.p_type == PT_LOAD)
      in_load.insert(sections.begin(), sections.end());
    // The split and the test of the first address need load-address order. A stable sort keeps
    // input order among sections at equal addresses, such as empty ones.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const asection *a, const asection *b) { return a->lma < b->lma; });
    // The room the headers take before the first section: 64 + 9 * 56 = 568, or 0x238, for a
    // 64-byte file header and nine 56-byte program headers.
    obx_vma headers = (m->includes_filehdr ? ehdr->e_ehsize : 0) +
                      (m->includes_phdrs ? obx_vma{ehdr->e_phnum} * ehdr->e_phentsize : 0);
    if (m->includes_phdrs)
      phdr_map = m;
    // Sections that all still load inside the segment keep its address.
    auto contained = [&segment](const asection *o) {
      return o->lma >= segment.p_paddr && std::uint64_t{o->lma} + o->size <= segment_end(segment, segment.p_paddr);
    };
    // One map is enough when the first section still sits right behind the headers, for instance
    // at 0x400238 in a segment at 0x400000, or when the sections all lie inside the old range.
    if (sections.front()->lma == segment.p_paddr + headers || std::all_of(sections.begin(), sections.end(), contained)) {
      elf_segment_map *whole = map_for(outbx, segment, static_cast<unsigned int>(sections.size()));
      if (whole == nullptr)
        return false;
      whole->includes_filehdr = m->includes_filehdr;
      whole->includes_phdrs = m->includes_phdrs;
      std::copy(sections.begin(), sections.end(), whole->sections);
      if (whole->includes_phdrs)
        phdr_map = whole;
      maps.append(whole);
      return true;
    }
    // The sections moved, so the segment starts just far enough below the first one to leave room
    // for its headers.
    m->p_paddr = sections.front()->lma - headers;
    return split(segment, m, sections, headers);
  }

  bool run() {
    std::vector<Elf_Internal_Phdr> segments(elf_tdata(ibx)->phdr,
                                            elf_tdata(ibx)->phdr + elf_elfheader(ibx)->e_phnum);
    clean_up(ibx, segments);
    bool load_has_phdrs = false;
    elf_segment_map *phdr_map = nullptr;
    for (const Elf_Internal_Phdr &segment : segments)
      if (segment.p_type != PT_NULL && !rebuild(segment, load_has_phdrs, phdr_map))
        return false;
    // More headers than the input had move the first section further in.
    unsigned int count = 0;
    for (elf_segment_map *m = maps.first; m != nullptr; m = m->next)
      ++count;
    const Elf_Internal_Ehdr *ehdr = elf_elfheader(ibx);
    // Splitting can yield more maps than the input had headers, and the table grows with them. Two
    // more headers of 56 bytes lower the segment's start by 112, so the first section keeps its
    // address.
    if (phdr_map != nullptr && count > ehdr->e_phnum) {
      // The map is found by type and address, not by pointer, because split lists copies of the
      // map that phdr_map points at.
      for (elf_segment_map *m = maps.first; m != nullptr; m = m->next)
        if (m->includes_phdrs && m->p_type == phdr_map->p_type && m->p_paddr == phdr_map->p_paddr)
          m->p_paddr -= (count - ehdr->e_phnum) * ehdr->e_phentsize;
    }
    elf_tdata(outbx)->segment_map = maps.first;
    return true;
  }
};

// A member of a group the copy left out is no longer in a group.
void ungroup_members_of_dropped_groups(obx *ibx) {
  for (asection *group = ibx->sections; group != nullptr; group = group->next) {
    if (elf_section_type(group) != SHT_GROUP || group->output_section != nullptr)
      continue;
    asection *first = elf_next_in_group(group);
    // The members form a ring, so the walk ends on returning to the first; a null link ends it as
    // well.
    for (asection *s = first; s != nullptr;) {
      if (s->output_section != nullptr && s->output_section->used_by_obx != nullptr) {
        // The section flag and the group name are cleared together, so the output section no
        // longer claims a group that is not written.
        elf_section_data(s->output_section)->this_hdr.sh_flags &= ~obx_vma{SHF_GROUP};
        elf_group_name(s->output_section) = nullptr;
      }
      s = elf_next_in_group(s);
      if (s == first)
        break;
    }
  }
}

}  // namespace

// Files that are not ELF on both sides have nothing to copy and count as success.
obx_boolean _obx_elf_copy_private_header_data(obx *ibx, obx *outbx) {
  if (obx_get_flavour(ibx) != obx_target_elf_flavour || obx_get_flavour(outbx) != obx_target_elf_flavour ||
      elf_tdata(ibx) == nullptr || elf_tdata(outbx) == nullptr)
    return TRUE;
  // A segment map already present on the output is kept as it is.
  if (elf_tdata(outbx)->segment_map == nullptr && elf_tdata(ibx)->phdr != nullptr &&
      elf_elfheader(ibx)->e_phnum != 0) {
    bool copied;
    if (must_rewrite(ibx, outbx)) {
      const elf_backend_data *bed = get_elf_backend_data(outbx);
      rewriter r{ibx, outbx, {}, {}, bed->maxpagesize == 0 ? 1 : bed->maxpagesize};
      copied = r.run();
    } else {
      copied = copy_program_headers(ibx, outbx);
    }
    if (!copied)
      return FALSE;
  }
  ungroup_members_of_dropped_groups(ibx);
  return TRUE;
}

}  // namespace obxlib
