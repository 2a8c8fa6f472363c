// Link-time merging of mergeable sections: fixed-size constants and
// NUL-terminated strings of 1-, 2- or 4-byte characters.  Sections that
// agree in kind, entry size, alignment and output section form a group
// whose equal entries are kept once; a string that is the tail of a longer
// one of its group is kept only inside it.  Offsets into an input section
// are translated into the surviving copy of their entry.
#include "libobx.h"

#include <obxlink.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

struct sec_merge_sec_info;

// Each entry sits on two lists: its bucket chain through root.next and the group's first-seen list
// through next. A superseded copy is therefore marked through len and alignment instead of being
// freed.
struct sec_merge_hash_entry {
  obx_hash_entry root;
  // Bytes, the terminator included; 0 marks a copy replaced by a better-aligned one.
  unsigned int len;
  // Required alignment in bytes; 0 once the entry is kept inside another.
  unsigned int alignment;
  // During merge_strings a dropped tail holds suffix; the last pass there replaces it with index,
  // the entry's offset in the merged section.
  union {
    obx_size_type index;
    sec_merge_hash_entry *suffix;
  } u;
  // The section whose copy is kept. Null means that the entry was just created, which is how
  // sec_merge_add tells a new entry from a known one.
  sec_merge_sec_info *secinfo;
  sec_merge_hash_entry *next;
};
// obx_hash_entry pointers are cast straight to sec_merge_hash_entry, so root has to stay at offset
// 0.
static_assert(offsetof(sec_merge_hash_entry, root) == 0);

struct sec_merge_hash {
  obx_hash_table table;
  // Entries on the first-seen list, replaced copies included until merge_strings recounts. That
  // function sizes its array by it.
  obx_size_type size;
  sec_merge_hash_entry *first;
  sec_merge_hash_entry *last;
  unsigned int entsize;
  bool strings;
};

// One record per input section, in one block with the section's bytes. The records of a group form
// a ring through next until merge_group cuts it into a list.
struct sec_merge_sec_info {
  sec_merge_sec_info *next;
  asection *sec;
  // The caller's slot for this record. It is set to null when the record is given up, so later
  // calls see an unmerged section.
  void **psecinfo;
  sec_merge_hash *htab;
  // The first entry laid out in this section, where writing starts. Null after merging means that
  // the section kept nothing.
  sec_merge_hash_entry *first_str;
  // The section's bytes, followed by entsize zero bytes for strings.
  obx_byte *contents;
};

// chain points at the newest record of the ring, so chain->next is the oldest and one pointer
// reaches both ends.
struct sec_merge_info {
  sec_merge_info *next;
  sec_merge_sec_info *chain;
  sec_merge_hash *htab;
};

constexpr unsigned int merge_hash_buckets = 16699;
constexpr flagword merge_kind = OBX_SECT_MERGE | OBX_SECT_STRINGS;

// Allocates the larger derived entry when none is passed in, lets the base set up its part, then
// clears the fields added here. len stays unset, because sec_merge_hash_lookup fills it in right
// after the insert.
obx_hash_entry *sec_merge_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(sec_merge_hash_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = obx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = reinterpret_cast<sec_merge_hash_entry *>(entry);
    ret->u.suffix = nullptr;
    ret->alignment = 0;
    ret->secinfo = nullptr;
    ret->next = nullptr;
  }
  return entry;
}

sec_merge_hash *sec_merge_init(unsigned int entsize, bool strings) {
  auto *table = static_cast<sec_merge_hash *>(obx_malloc(sizeof(sec_merge_hash)));
  if (table == nullptr)
    return nullptr;
  if (!obx_hash_table_init_n(&table->table, sec_merge_hash_newfunc, sizeof(sec_merge_hash_entry),
                             merge_hash_buckets)) {
    std::free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->entsize = entsize;
  table->strings = strings;
  return table;
}

// Sums wrap modulo 2^32. From hash 0 the byte 1 gives 1 + 131072 = 131073, then 131073 ^ 32768 =
// 163841.
void mix(std::uint32_t &hash, std::uint32_t c) {
  hash += c + (c << 17);
  hash ^= hash >> 2;
}

// A wide character ends a string only when all its bytes are zero; the two bytes 41 00 do not.
bool all_zero(const obx_byte *p, unsigned int n) {
  return std::all_of(p, p + n, [](obx_byte b) { return b == 0; });
}

// The hash and byte length of the entry at bytes.  A string ends at its
// first all-zero character, which the section's zero tail guarantees.
std::uint32_t entry_hash(const sec_merge_hash *table, const obx_byte *bytes, unsigned int *length) {
  std::uint32_t hash = 0;
  unsigned int entsize = table->entsize;
  if (!table->strings) {
    for (unsigned int i = 0; i < entsize; ++i)
      mix(hash, bytes[i]);
    *length = entsize;
    return hash;
  }
  // Counts the characters before the terminator. "ab" in 2-byte characters gives 2 and a length of
  // (2 + 1) * 2 = 6 bytes.
  std::uint32_t chars = 0;
  for (const obx_byte *p = bytes; !all_zero(p, entsize); p += entsize, ++chars)
    for (unsigned int i = 0; i < entsize; ++i)
      mix(hash, p[i]);
  mix(hash, chars);
  *length = (chars + 1) * entsize;
  return hash;
}

// The entry equal to bytes.  With create, a match of lower alignment than
// asked for is marked replaced and a new copy is made.
sec_merge_hash_entry *sec_merge_hash_lookup(sec_merge_hash *table, const obx_byte *bytes, unsigned int alignment,
                                            bool create) {
  unsigned int len;
  std::uint32_t hash = entry_hash(table, bytes, &len);
  // The bucket is walked here because obx_hash_lookup takes a key without a length. Constants and
  // wide characters may contain zero bytes, so equality needs len and memcmp.
  for (obx_hash_entry *h = table->table.table[hash % table->table.size]; h != nullptr; h = h->next) {
    auto *e = reinterpret_cast<sec_merge_hash_entry *>(h);
    if (h->hash != hash || e->len != len || std::memcmp(h->string, bytes, len) != 0)
      continue;
    // Offset translation passes create as false and accepts whatever alignment the kept copy has.
    if (e->alignment >= alignment || !create)
      return e;
    // The old copy stays in its bucket and on the list, but with len 0 it can't match again. A
    // string seen first with alignment 1 and then with 4 gets a second entry with alignment 4.
    e->len = 0;
    e->alignment = 0;
    break;
  }
  if (!create)
    return nullptr;
  auto *e = reinterpret_cast<sec_merge_hash_entry *>(
      obx_hash_insert(&table->table, reinterpret_cast<const char *>(bytes), hash));
  if (e == nullptr)
    return nullptr;
  e->len = len;
  e->alignment = alignment;
  return e;
}

// Finds or creates the entry; a new one gets secinfo as its owner and goes to the end of the
// first-seen list. Null means that no entry could be created.
sec_merge_hash_entry *sec_merge_add(sec_merge_hash *table, const obx_byte *bytes, unsigned int alignment,
                                    sec_merge_sec_info *secinfo) {
  sec_merge_hash_entry *e = sec_merge_hash_lookup(table, bytes, alignment, true);
  if (e == nullptr || e->secinfo != nullptr)
    return e;
  e->secinfo = secinfo;
  ++table->size;
  if (table->first == nullptr)
    table->first = e;
  else
    table->last->next = e;
  table->last = e;
  return e;
}

// Whether a section of this entry size and alignment can be merged.
bool mergeable_layout(const asection *sec) {
  // Computed in 64 bits; a power of 32 or more gives 0 and is refused below.
  std::uint64_t align = sec->alignment_power < 32 ? std::uint64_t{1} << sec->alignment_power : 0;
  std::uint64_t entsize = sec->entsize;
  bool power_of_two = (entsize & (entsize - 1)) == 0;
  if (align == 0)
    return false;
  // Entries smaller than the section's alignment are taken only as strings with a power-of-two
  // character size. 1-byte characters in a 4-aligned section pass, 4-byte constants in an
  // 8-aligned one do not.
  if (entsize < align && (!power_of_two || (sec->flags & OBX_SECT_STRINGS) == 0))
    return false;
  // Larger entries must be a multiple of the alignment so that packed neighbours stay aligned: 12
  // passes with alignment 4 but not with 8.
  if (entsize > align && entsize % align != 0)
    return false;
  // A last constant or string cut short would be read past the copy.
  return sec->size % entsize == 0;
}

bool same_group(const asection *a, const asection *b) {
  return (a->flags & merge_kind) == (b->flags & merge_kind) && a->entsize == b->entsize &&
         a->alignment_power == b->alignment_power && a->output_section == b->output_section;
}

// Adds every entry of one section to its group's table.
bool record_section(sec_merge_sec_info *secinfo) {
  sec_merge_hash *table = secinfo->htab;
  const asection *sec = secinfo->sec;
  unsigned int entsize = table->entsize;
  const obx_byte *contents = secinfo->contents;
  const obx_byte *end = contents + sec->size;
  if (!table->strings) {
    // Alignment 1 is enough here: mergeable_layout made entsize a multiple of the section's
    // alignment, so back-to-back constants are aligned anyway.
    for (const obx_byte *p = contents; p < end; p += entsize)
      if (sec_merge_add(table, p, 1, secinfo) == nullptr)
        return false;
    return true;
  }
  std::uint32_t mask = (std::uint32_t{1} << sec->alignment_power) - 1;
  bool nul_added = false;
  for (const obx_byte *p = contents; p < end;) {
    std::uint32_t offset = static_cast<std::uint32_t>(p - contents);
    // The lowest set bit of the offset is the alignment the string had. In an 8-aligned section
    // offset 12 gives 4, offset 16 gives 16 and is cut to 8, and offset 0 gives 0 and also becomes
    // 8.
    std::uint32_t alignment = offset & (0u - offset);
    if (alignment == 0 || alignment > mask)
      alignment = mask + 1;
    sec_merge_hash_entry *e = sec_merge_add(table, p, alignment, secinfo);
    if (e == nullptr)
      return false;
    p += e->len;
    // Zero characters after the terminator are padding. The first one at an aligned offset is
    // entered as an empty string, once per section; the others are skipped and resolved in
    // _obx_merged_section_offset.
    for (; p < end && all_zero(p, entsize); p += entsize)
      if (!nul_added && (static_cast<std::uint32_t>(p - contents) & mask) == 0) {
        nul_added = true;
        if (sec_merge_add(table, p, mask + 1, secinfo) == nullptr)
          return false;
      }
  }
  return true;
}

// Fixed-size entries in first-seen order, each section's from offset 0.
void merge_sizes(sec_merge_hash *table) {
  sec_merge_sec_info *secinfo = nullptr;
  obx_size_type size = 0;
  for (sec_merge_hash_entry *e = table->first; e != nullptr; e = e->next) {
    // Sections were recorded one after another, so the entries of a section are adjacent and a
    // change of owner closes the previous section's size.
    if (e->secinfo != secinfo) {
      if (secinfo != nullptr)
        secinfo->sec->size = size;
      secinfo = e->secinfo;
      size = 0;
    }
    if (e->alignment == 0)
      continue;
    if (secinfo->first_str == nullptr)
      secinfo->first_str = e;
    size = (size + e->alignment - 1) & ~(e->alignment - 1);
    e->u.index = size;
    size += e->len;
  }
  if (secinfo != nullptr)
    secinfo->sec->size = size;
}

// Characters compared from the last one backwards, the shorter first.
int strrevcmp(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  // Both pointers start one past the last compared byte; merge_strings has taken the terminator
  // off len by then.
  const auto *s = reinterpret_cast<const obx_byte *>(a->root.string) + a->len;
  const auto *t = reinterpret_cast<const obx_byte *>(b->root.string) + b->len;
  for (unsigned int n = std::min(a->len, b->len); n != 0; --n) {
    --s;
    --t;
    if (*s != *t)
      return static_cast<int>(*s) - static_cast<int>(*t);
  }
  return a->len < b->len ? -1 : a->len > b->len ? 1 : 0;
}

// As strrevcmp, after the part of the length below the shared alignment.
int strrevcmp_align(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  // A tail fits only if the lengths differ by a multiple of the alignment, so equal remainders are
  // sorted together. With alignment 4, lengths 7 and 3 share remainder 3, while 6 has 2.
  unsigned int below = a->alignment - 1;
  int tail = static_cast<int>(a->len & below) - static_cast<int>(b->len & below);
  return tail != 0 ? tail : strrevcmp(a, b);
}

bool is_proper_tail(const sec_merge_hash_entry *whole, const sec_merge_hash_entry *part) {
  return part->len < whole->len &&
         std::memcmp(whole->root.string + (whole->len - part->len), part->root.string, part->len) == 0;
}

// Keeps each string once, tails inside the strings they end, and lays the
// kept ones out section by section.
bool merge_strings(sec_merge_hash *table) {
  unsigned int entsize = table->entsize;
  auto **kept = static_cast<sec_merge_hash_entry **>(obx_malloc2(table->size, sizeof(sec_merge_hash_entry *)));
  if (kept == nullptr)
    return false;
  obx_size_type count = 0;
  for (sec_merge_hash_entry *e = table->first; e != nullptr; e = e->next)
    if (e->alignment != 0) {
      // Shortened for the sort; the loop after it adds the terminator back.
      e->len -= entsize;
      kept[count++] = e;
    }
  bool one_alignment = std::all_of(kept, kept + count,
                                   [&](const sec_merge_hash_entry *e) { return e->alignment == kept[0]->alignment; });
  // Sorting by remainder needs one common alignment. At or below entsize it would add nothing,
  // since the lengths already differ by multiples of entsize.
  auto compare = count != 0 && one_alignment && kept[0]->alignment > entsize ? strrevcmp_align : strrevcmp;
  std::sort(kept, kept + count,
            [&](const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) { return compare(a, b) < 0; });

  sec_merge_hash_entry *last = nullptr;
  // Going backwards meets a longer string before its tails. Of "r", "bar" and "foobar", the last
  // is kept and the other two become its tails.
  for (obx_size_type i = count; i-- != 0;) {
    sec_merge_hash_entry *e = kept[i];
    e->len += entsize;
    // The tail must start at a multiple of its alignment inside a string aligned at least as well.
    // Lengths 8 and 4 at alignment 4 pass; 7 and 4 at alignment 2 do not.
    if (last != nullptr && last->alignment >= e->alignment && (last->len - e->len) % e->alignment == 0 &&
        is_proper_tail(last, e)) {
      // last is a kept entry, so suffix reaches one in a single step.
      e->u.suffix = last;
      e->alignment = 0;
    } else {
      last = e;
    }
  }
  std::free(kept);

  obx_size_type size = 0;
  sec_merge_sec_info *secinfo = table->first->secinfo;
  for (sec_merge_hash_entry *e = table->first; e != nullptr; e = e->next) {
    if (e->secinfo != secinfo) {
      secinfo->sec->size = size;
      secinfo = e->secinfo;
    }
    if (e->alignment == 0)
      continue;
    if (secinfo->first_str == nullptr) {
      secinfo->first_str = e;
      size = 0;
    }
    // Rounds up to the entry's alignment: size 5 with alignment 4 becomes (5 + 3) & ~3 = 8.
    size = (size + e->alignment - 1) & ~(e->alignment - 1);
    e->u.index = size;
    size += e->len;
  }
  // The final section's size is rounded up to its alignment, 13 to 16 for alignment 4; the writer
  // fills the gap with zeros.
  obx_size_type align = obx_size_type{1} << secinfo->sec->alignment_power;
  secinfo->sec->size = (size + align - 1) & ~(align - 1);

  table->size = 0;
  // Runs after the layout because a tail's index is derived from that of its whole. Entries not
  // kept are unlinked, since the writer puts out every listed entry of a section.
  for (sec_merge_hash_entry **link = &table->first; *link != nullptr;) {
    sec_merge_hash_entry *e = *link;
    if (e->alignment != 0) {
      ++table->size;
      table->last = e;
      link = &e->next;
      continue;
    }
    *link = e->next;
    // A replaced copy has len 0 and is just unlinked. A tail gets its place inside the whole: with
    // "foobar" at index 16, "bar" lands at 16 + (7 - 4) = 19.
    if (e->len != 0) {
      const sec_merge_hash_entry *whole = e->u.suffix;
      e->secinfo = whole->secinfo;
      e->alignment = whole->alignment;
      e->u.index = whole->u.index + (whole->len - e->len);
    }
  }
  return true;
}

// Makes the group's sections look unmerged: offsets then pass through unchanged and
// _obx_write_merged_section returns FALSE.
void drop_records(sec_merge_info *group) {
  for (sec_merge_sec_info *s = group->chain; s != nullptr; s = s->next)
    *s->psecinfo = nullptr;
}

// Records the entries of one group, lays them out, then flags the sections that kept nothing. A
// failed allocation gives up merging for the group; both failure exits come before any section
// size has changed.
void merge_group(obx *abx, sec_merge_info *group, void (*remove_hook)(obx *, asection *)) {
  // The ring, whose head is the newest section, becomes a list from the oldest.
  sec_merge_sec_info *first = group->chain->next;
  group->chain->next = nullptr;
  group->chain = first;
  for (sec_merge_sec_info **link = &group->chain; *link != nullptr;) {
    sec_merge_sec_info *secinfo = *link;
    // A section can be excluded after it was added. It is unlinked before recording, so its
    // entries can't become the kept copies.
    if ((secinfo->sec->flags & OBX_SECT_EXCLUDE) != 0) {
      *link = secinfo->next;
      *secinfo->psecinfo = nullptr;
      if (remove_hook != nullptr)
        remove_hook(abx, secinfo->sec);
      continue;
    }
    if (!record_section(secinfo)) {
      drop_records(group);
      return;
    }
    link = &secinfo->next;
  }
  if (group->htab->first == nullptr)
    return;
  for (sec_merge_sec_info *s = group->chain; s != nullptr; s = s->next)
    s->first_str = nullptr;
  if (!group->htab->strings)
    merge_sizes(group->htab);
  else if (!merge_strings(group->htab)) {
    drop_records(group);
    return;
  }
  for (sec_merge_sec_info *s = group->chain; s != nullptr; s = s->next)
    if (s->first_str == nullptr)
      s->sec->flags |= OBX_SECT_EXCLUDE | OBX_SECT_KEEP;
}

// Writes count zero bytes from a small block.
bool write_zeros(obx *abx, obx_size_type count) {
  static constexpr obx_byte zeros[256] = {};
  while (count != 0) {
    // A count of 600 goes out as 256, 256 and 88.
    obx_size_type piece = std::min<obx_size_type>(count, sizeof zeros);
    if (obx_bwrite(zeros, piece, abx) != piece)
      return false;
    count -= piece;
  }
  return true;
}

}  // namespace

// Reads a section and files it under its group, made on demand. An ineligible section returns TRUE
// with *psecinfo untouched; a failure returns FALSE with *psecinfo null. All calls must precede
// _obx_merge_sections, which cuts the ring extended here.
obx_boolean _obx_add_merge_section(obx *abx, void **psinfo, asection *sec, void **psecinfo) {
  if ((abx->flags & OBX_FILE_DYNAMIC) != 0 || (sec->flags & OBX_SECT_MERGE) == 0)
    _obx_abort("merge", 337, "_obx_add_merge_section");
  // A section without contents in the file has nothing to share.
  if (sec->size == 0 || (sec->flags & (OBX_SECT_EXCLUDE | OBX_SECT_HAS_RELOCS)) != 0 ||
      (sec->flags & OBX_SECT_HAS_CONTENTS) == 0 || sec->entsize == 0 || !mergeable_layout(sec))
    return TRUE;

  auto **groups = reinterpret_cast<sec_merge_info **>(psinfo);
  sec_merge_info *group = *groups;
  for (; group != nullptr; group = group->next)
    if (group->chain != nullptr && same_group(group->chain->sec, sec))
      break;

  std::uint64_t tail = (sec->flags & OBX_SECT_STRINGS) != 0 ? sec->entsize : 0;
  // Summed in 64 bits so that a size close to 2^32 can't wrap into a small allocation.
  std::uint64_t bytes = sizeof(sec_merge_sec_info) + std::uint64_t{sec->size} + tail;
  sec_merge_sec_info *secinfo = nullptr;
  // size is later replaced by the merged size; rawsize keeps the input size for checking offsets.
  sec->rawsize = sec->size;
  if (bytes <= UINT32_MAX && _obx_section_contents_within_file(abx, sec))
    secinfo = static_cast<sec_merge_sec_info *>(obx_alloc(abx, static_cast<obx_size_type>(bytes)));
  if (secinfo == nullptr) {
    if (bytes > UINT32_MAX)
      obx_set_error(obx_error_no_memory);
    *psecinfo = nullptr;
    return FALSE;
  }
  secinfo->contents = reinterpret_cast<obx_byte *>(secinfo + 1);
  std::memset(secinfo->contents + sec->size, 0, static_cast<std::size_t>(tail));
  // The contents are read before the record joins a group, so that a failed
  // read leaves no record of unread bytes behind.
  if (!obx_get_section_contents(abx, sec, secinfo->contents, 0, sec->size)) {
    *psecinfo = nullptr;
    return FALSE;
  }

  if (group == nullptr) {
    group = static_cast<sec_merge_info *>(obx_malloc(sizeof(sec_merge_info)));
    sec_merge_hash *htab = group != nullptr ? sec_merge_init(sec->entsize, (sec->flags & OBX_SECT_STRINGS) != 0)
                                            : nullptr;
    if (htab == nullptr) {
      std::free(group);
      *psecinfo = nullptr;
      return FALSE;
    }
    group->next = *groups;
    group->chain = nullptr;
    group->htab = htab;
    *groups = group;
  }

  secinfo->sec = sec;
  secinfo->psecinfo = psecinfo;
  secinfo->htab = group->htab;
  secinfo->first_str = nullptr;
  if (group->chain == nullptr) {
    secinfo->next = secinfo;
  } else {
    // The new record takes over the link to the oldest. Adding A, B and C leaves chain at C, with
    // C -> A -> B -> C.
    secinfo->next = group->chain->next;
    group->chain->next = secinfo;
  }
  group->chain = secinfo;
  *psecinfo = secinfo;
  return TRUE;
}

// Returns TRUE even when a group gave up merging. It has to run before writing and offset
// translation, which need the final indexes.
obx_boolean _obx_merge_sections(obx *abx, obx_link_info *, void *xsinfo, void (*remove_hook)(obx *, asection *)) {
  for (auto *group = static_cast<sec_merge_info *>(xsinfo); group != nullptr; group = group->next)
    if (group->chain != nullptr)
      merge_group(abx, group, remove_hook);
  return TRUE;
}

// Releases the groups and their tables but not the section records, which came from obx_alloc.
// Writing and translation must be finished by then, as both use the entries.
void _obx_merge_sections_free(void *xsinfo) {
  for (auto *group = static_cast<sec_merge_info *>(xsinfo); group != nullptr;) {
    sec_merge_info *next = group->next;
    obx_hash_table_free(&group->htab->table);
    std::free(group->htab);
    std::free(group);
    group = next;
  }
}

obx_boolean _obx_write_merged_section(obx *output, asection *sec, void *psecinfo) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr)
    return FALSE;
  if (secinfo->first_str == nullptr)
    return TRUE;
  if (obx_seek(output, sec->output_section->filepos + sec->output_offset, SEEK_SET) != 0)
    return FALSE;
  // Only inside the section: alignments from the file (up to 2^31) can
  // wrap the 32-bit sizing, which would leave entries that reach past it.
  std::uint64_t offset = 0;
  // Repeats the rounding of the layout, so each entry lands at its u.index. The first entry with
  // another owner ends the section.
  for (const sec_merge_hash_entry *e = secinfo->first_str; e != nullptr && e->secinfo == secinfo; e = e->next) {
    const std::uint64_t aligned = (offset + e->alignment - 1) & ~(std::uint64_t{e->alignment} - 1);
    if (aligned + e->len > sec->size)
      return FALSE;
    if (!write_zeros(output, static_cast<obx_size_type>(aligned - offset)) ||
        obx_bwrite(e->root.string, e->len, output) != e->len)
      return FALSE;
    offset = aligned + e->len;
  }
  return offset >= sec->size || write_zeros(output, static_cast<obx_size_type>(sec->size - offset));
}

obx_vma _obx_merged_section_offset(obx *, asection **psec, void *psecinfo, obx_vma offset) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr)
    return offset;
  asection *sec = *psec;
  // An offset equal to the input size is legal and maps to the merged end. With 40 input bytes, 40
  // passes silently and 41 is reported, then treated the same way.
  if (offset >= sec->rawsize) {
    if (offset > sec->rawsize)
      (*_obx_error_handler)(_("%s: access beyond end of merged section (%ld)"), sec->owner->filename,
                            static_cast<long>(offset));
    return secinfo->first_str != nullptr ? sec->size : 0;
  }

  sec_merge_hash *table = secinfo->htab;
  unsigned int entsize = table->entsize;
  const obx_byte *contents = secinfo->contents;
  const obx_byte *p;
  if (!table->strings) {
    // Rounds down to the start of the constant: offset 19 with entsize 8 gives 16.
    p = contents + (offset - offset % entsize);
  } else if (entsize == 1) {
    p = contents + offset;
    // Backs up to just after the previous terminator, so an offset inside a string finds the
    // string's start.
    while (p > contents && p[-1] != 0)
      --p;
  } else {
    p = contents + (offset / entsize) * entsize;
    while (p > contents && !all_zero(p - entsize, entsize))
      p -= entsize;
  }
  sec_merge_hash_entry *entry = sec_merge_hash_lookup(table, p, 0, false);
  if (entry == nullptr) {
    // String padding maps to the end of the group's first string.
    if (!table->strings || !all_zero(p, entsize) || table->first == nullptr)
      _obx_abort("merge", 798, "_obx_merged_section_offset");
    entry = table->first;
    // Places p so that the sum below reaches the terminator: with 1-byte characters, offset 9 and
    // a first string of length 4, p is at 6 and the result is index + 3.
    p = contents + (offset / entsize + 1) * entsize - entry->len;
  }
  *psec = entry->secinfo->sec;
  // Keeps the distance into the entry: for a string at input offset 20 with index 100, offset 22
  // becomes 102.
  return entry->u.index + (offset - static_cast<obx_vma>(p - contents));
}

}  // namespace obxlib
