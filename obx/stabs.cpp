// Line lookup from stabs: the stab and string sections are read (and the
// stab words relocated) once, an index of files and functions sorted by
// address is built, and each query bisects it and walks the entries of one
// function, with the last line found cached.  No entry or string is read
// outside its section: an entry whose string does not lie inside the
// string section is passed over.
#include "aout/stab_zyx.h"
#include "libobx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

// One address range of the index, running from val up to the val of the next element.
// function_name is null for a source file that had no function entry. str is the string base of
// the unit the entry belongs to; a query starts in the middle of the section and could not work it
// out.
struct indexentry {
  obx_vma val;
  const obx_byte *stab;
  const obx_byte *str;
  const char *directory_name;
  const char *file_name;
  char *function_name;
};

}  // namespace

struct stab_find_info {
  asection *stabsec;
  asection *strsec;
  obx_byte *stabs;
  obx_byte *strs;
  obx_size_type stabsize;
  obx_size_type strsize;
  indexentry *indextable;
  int indextablesize;
  // The cached fields are set together whenever a line is accepted. cached_stab is that line entry
  // itself, so a resumed walk reads its number again.
  indexentry *cached_indexentry;
  obx_vma cached_offset;
  const obx_byte *cached_stab;
  const char *cached_file_name;
  char *filename;
};

namespace {

// The entries of the stab section, one unit's strings at a time.
struct stab_walk {
  obx *abx;
  const stab_find_info *info;
  const obx_byte *str_base;
  obx_vma unit_offset = 0;

  unsigned type(const obx_byte *stab) const { return stab[TYPEOFF]; }
  obx_vma strx(const obx_byte *stab) const { return obx_get_32(abx, stab + STRDXOFF); }
  obx_vma value(const obx_byte *stab) const { return obx_get_32(abx, stab + VALOFF); }
  unsigned desc(const obx_byte *stab) const { return obx_get_16(abx, stab + DESCOFF); }

  // A unit header moves the string base past the previous unit's strings.
  void enter_unit(const obx_byte *stab) {
    // A header gives the size of its own unit's strings, so the size is applied only when the next
    // header comes. With sizes 100 and 40 the base is 0 in the first unit, 100 in the second and
    // 140 in the third. A size that would pass the section's end leaves the base where it was.
    std::size_t left = static_cast<std::size_t>(info->strs + info->strsize - str_base);
    if (left >= unit_offset)
      str_base += unit_offset;
    unit_offset = value(stab);
  }
  // The entry's string in its unit, or NULL when it does not lie, with its
  // NUL, inside the string section.
  char *string(const obx_byte *stab, const obx_byte *base) const {
    std::size_t start = static_cast<std::size_t>(base - info->strs) + strx(stab);
    // This test must come before the memchr, whose length would otherwise wrap round.
    if (start >= info->strsize)
      return nullptr;
    if (std::memchr(info->strs + start, 0, info->strsize - start) == nullptr)
      return nullptr;
    return reinterpret_cast<char *>(info->strs + start);
  }
  char *string(const obx_byte *stab) const { return string(stab, str_base); }
};

bool is_line_type(unsigned type) { return type == N_SLINE || type == N_DSLINE || type == N_BSLINE; }

// Rounds down to whole entries, so a partial entry at the end is never visited.
const obx_byte *stabs_end(const stab_find_info *info) {
  return info->stabs + (info->stabsize / STABSIZE) * STABSIZE;
}

bool read_whole_section(obx *abx, asection *s, obx_byte **contents, obx_size_type *size) {
  *size = readable_size(s);
  if (!_obx_section_holds_file_contents(abx, s))
    return false;
  *contents = static_cast<obx_byte *>(obx_alloc(abx, *size != 0 ? *size : 1));
  // An empty section still gets one byte, so a null pointer means a failed allocation; there is
  // then nothing to read.
  return *contents != nullptr && (*size == 0 || obx_get_section_contents(abx, s, *contents, 0, *size));
}

// Accepts only a plain absolute 32-bit word, with no shift and the full mask, because
// relocate_stabs stores the whole word back.
bool acceptable_howto(const reloc_howto_type *h) {
  return h->rightshift == 0 && h->size == 2 && h->bitsize == 32 && !h->pc_relative && h->bitpos == 0 &&
         h->dst_mask == 0xffffffffu;
}

// Applies the stab section's relocations; every one is checked before any
// word is written.
bool relocate_stabs(obx *abx, stab_find_info *info, asymbol **symbols) {
  if ((info->stabsec->flags & OBX_SECT_HAS_RELOCS) == 0 || info->stabsec->reloc_count == 0)
    return true;
  long bound = obx_get_reloc_upper_bound(abx, info->stabsec);
  if (bound < 0)
    return false;
  auto **relocs = static_cast<arelent **>(obx_malloc(static_cast<obx_size_type>(bound)));
  if (relocs == nullptr && bound != 0)
    return false;
  long count = obx_canonicalize_reloc(abx, info->stabsec, relocs, symbols);
  bool ok = count >= 0;
  for (long i = 0; ok && i < count; ++i) {
    const arelent *r = relocs[i];
    // A howto with a zero dst_mask changes nothing, so it is accepted here and skipped in the
    // second loop.
    if (r->howto == nullptr || (r->howto->dst_mask != 0 && !acceptable_howto(r->howto))) {
      _obx_error_handler(_("Unsupported .stab relocation"));
      obx_set_error(obx_error_invalid_operation);
      ok = false;
    } else if (r->howto->dst_mask != 0 && (info->stabsize < 4 || r->address > info->stabsize - 4)) {
      // The stabsize < 4 test keeps stabsize - 4 from wrapping. In a section of 24 bytes the last
      // address allowed is 20.
      obx_set_error(obx_error_bad_value);
      ok = false;
    }
  }
  for (long i = 0; ok && i < count; ++i) {
    const arelent *r = relocs[i];
    if (r->howto->dst_mask == 0)
      continue;
    const asymbol *sym = *r->sym_ptr_ptr;
    obx_byte *word = info->stabs + r->address;
    // The addend is the sum of the part kept in the word, selected by src_mask, and the one in the
    // relocation.
    obx_vma value = (obx_get_32(abx, word) & r->howto->src_mask) + sym->value + sym->section->vma + r->addend;
    abx->xvec->obx_putx32(value, word);
  }
  std::free(relocs);
  return ok;
}

// The number of index elements the entries need, the end marker not counted.
int count_index(obx *abx, const stab_find_info *info) {
  stab_walk walk{abx, info, info->strs};
  // Starts as true so that the first N_SO does not count a file before it.
  bool function_seen = true;
  int count = 0;
  const obx_byte *end = stabs_end(info);
  for (const obx_byte *stab = info->stabs; stab < end; stab += STABSIZE) {
    unsigned type = walk.type(stab);
    if (type == N_UNDF) {
      walk.enter_unit(stab);
      continue;
    }
    if (type != N_SO && type != N_FUN)
      continue;
    if (walk.string(stab) == nullptr)
      continue;
    if (type == N_SO) {
      // An N_SO with string offset 0 ends a unit and needs no element of its own.
      if (walk.strx(stab) == 0)
        continue;
      // The previous file had no function, so build_index gives it one element for the file as a
      // whole.
      if (!function_seen)
        ++count;
      function_seen = false;
      // Two N_SO entries in a row are the directory and the file name of one unit, and count once.
      if (stab + STABSIZE < end && walk.type(stab + STABSIZE) == N_SO)
        stab += STABSIZE;
    } else {
      function_seen = true;
      // Functions with an empty name are counted too, although build_index adds none for them; the
      // count may be larger than the final size.
      ++count;
    }
  }
  if (!function_seen)
    ++count;
  return count;
}

struct index_builder {
  indexentry *table;
  int reserved;
  int size = 0;

  // Adds an element while more than the end marker's slot is left.
  void add(const indexentry &e) {
    if (size < reserved - 1)
      table[size++] = e;
  }
};

void build_index(obx *abx, stab_find_info *info, index_builder &index) {
  stab_walk walk{abx, info, info->strs};
  const char *file_name = nullptr;
  const char *directory_name = nullptr;
  const obx_byte *last_so = nullptr;
  const obx_byte *last_so_str = nullptr;
  bool function_seen = true;
  const obx_byte *end = stabs_end(info);
  for (const obx_byte *stab = info->stabs; stab < end && index.size < index.reserved - 1; stab += STABSIZE) {
    unsigned type = walk.type(stab);
    if (type == N_UNDF) {
      walk.enter_unit(stab);
      continue;
    }
    // N_SOL adds no element, but it changes the file name that later functions take, so it is
    // handled here and not in count_index.
    if (type != N_SO && type != N_SOL && type != N_FUN)
      continue;
    char *name = walk.string(stab);
    if (name == nullptr)
      continue;
    if (type == N_SO) {
      // Uses the saved last_so and last_so_str, because a unit header may have moved the base
      // since that entry.
      if (!function_seen && last_so != nullptr)
        index.add({walk.value(last_so), last_so, last_so_str, directory_name, file_name, nullptr});
      function_seen = false;
      if (*name == '\0') {
        file_name = directory_name = nullptr;
        // Marks the ended unit as settled, so that neither the next N_SO nor the end of the walk
        // adds it a second time.
        function_seen = true;
        continue;
      }
      last_so = stab;
      last_so_str = walk.str_base;
      const char *next = stab + STABSIZE < end && walk.type(stab + STABSIZE) == N_SO ? walk.string(stab + STABSIZE)
                                                                                     : nullptr;
      if (next != nullptr) {
        directory_name = name;
        file_name = next;
        stab += STABSIZE;
      } else {
        directory_name = nullptr;
        file_name = name;
      }
    } else if (type == N_SOL) {
      file_name = name;
    } else {
      function_seen = true;
      // An N_FUN without a name only marks the end of a function.
      if (*name != '\0')
        index.add({walk.value(stab), stab, walk.str_base, directory_name, file_name, name});
    }
  }
  if (!function_seen && last_so != nullptr)
    index.add({walk.value(last_so), last_so, last_so_str, directory_name, file_name, nullptr});
  // The end marker carries the highest 32-bit address and the end of the entries. Thanks to it,
  // entry + 1 gives every real element an upper address and a place to stop.
  index.table[index.size++] = {0xffffffffu, end, nullptr, nullptr, nullptr, nullptr};
}

// Reads the sections and builds the index on the first call; false on a
// failure to read, allocate or relocate.
bool prepare(obx *abx, asymbol **symbols, void **pinfo, stab_find_info **out) {
  auto *info = static_cast<stab_find_info *>(obx_zalloc(abx, sizeof(stab_find_info)));
  if (info == nullptr)
    return false;
  info->stabsec = obx_get_section_by_name(abx, ".stab");
  info->strsec = obx_get_section_by_name(abx, ".stabstr");
  if (info->stabsec == nullptr || info->strsec == nullptr) {
    info->stabsec = obx_get_section_by_name(abx, "$KRO_SYMBOLS$");
    info->strsec = obx_get_section_by_name(abx, "$KRO_STRINGS$");
  }
  if (info->stabsec == nullptr || info->strsec == nullptr) {
    // The empty state is stored in *pinfo all the same, so later queries return at once without
    // looking for the sections again.
    info->stabsec = info->strsec = nullptr;
    *pinfo = info;
    *out = info;
    return true;
  }
  if (!read_whole_section(abx, info->stabsec, &info->stabs, &info->stabsize) ||
      !read_whole_section(abx, info->strsec, &info->strs, &info->strsize) || !relocate_stabs(abx, info, symbols))
    return false;
  int count = count_index(abx, info);
  // A null state with a true result tells the caller that there is nothing to find, which is not a
  // failure.
  if (count == 0) {
    *out = nullptr;
    return true;
  }
  index_builder index{static_cast<indexentry *>(obx_alloc2(abx, static_cast<obx_size_type>(count + 1),
                                                           sizeof(indexentry))),
                      count + 1};
  if (index.table == nullptr)
    return false;
  build_index(abx, info, index);
  // Entries come in section order, while bisect needs them in order of address.
  std::sort(index.table, index.table + index.size,
            [](const indexentry &a, const indexentry &b) { return a.val < b.val; });
  info->indextable = index.table;
  info->indextablesize = index.size;
  *pinfo = info;
  *out = info;
  return true;
}

// Returns the element whose range holds addr, or null when addr lies below the first. With values
// 0x10, 0x40, 0x80 and the marker, 0x50 gives mid = 1 at once, as 0x40 <= 0x50 < 0x80. Among equal
// values the last is found. Since mid stays below high, mid + 1 is always inside the table.
indexentry *bisect(stab_find_info *info, obx_vma addr) {
  int low = 0;
  int high = info->indextablesize - 1;
  while (low < high) {
    int mid = (low + high) / 2;
    if (info->indextable[mid].val <= addr && info->indextable[mid + 1].val > addr)
      return &info->indextable[mid];
    if (info->indextable[mid].val > addr)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

// Covers a leading slash or backslash and a drive letter as in "C:".
bool is_absolute(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// directory + file in the state's buffer, reused when it already holds it.
const char *join_directory(stab_find_info *info, const char *directory, const char *file) {
  // No separator is put between the parts, so the directory must bring its own: "/src/" and "a.c"
  // give "/src/a.c". A different result frees the old buffer, which ends the life of a name
  // returned by an earlier query.
  std::size_t dlen = std::strlen(directory);
  std::size_t flen = std::strlen(file);
  if (info->filename != nullptr && std::strlen(info->filename) == dlen + flen &&
      std::strncmp(info->filename, directory, dlen) == 0 && std::strcmp(info->filename + dlen, file) == 0)
    return info->filename;
  std::free(info->filename);
  info->filename = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(dlen + flen + 1)));
  if (info->filename == nullptr)
    return nullptr;
  std::memcpy(info->filename, directory, dlen);
  std::memcpy(info->filename + dlen, file, flen + 1);
  return info->filename;
}

}  // namespace

obx_boolean _obx_stab_section_find_nearest_line(obx *abx, asymbol **symbols, asection *section, obx_vma offset,
                                                obx_boolean *found, const char **filename,
                                                const char **functionname, unsigned int *line, void **pinfo) {
  *found = FALSE;
  *filename = abx->filename;
  *functionname = nullptr;
  *line = 0;
  auto *info = static_cast<stab_find_info *>(*pinfo);
  if (info == nullptr && !prepare(abx, symbols, pinfo, &info))
    return FALSE;
  if (info == nullptr || info->stabsec == nullptr || info->indextable == nullptr)
    return TRUE;
  obx_vma addr = offset + section->vma;
  stab_walk walk{abx, info, info->strs};
  indexentry *entry = nullptr;
  const obx_byte *start = nullptr;
  const char *file_name = nullptr;
  // The cached line can serve addresses from its own up to the start of the next element. An
  // address before it needs the whole function walked again.
  if (info->cached_indexentry != nullptr && addr >= info->cached_offset &&
      addr < (info->cached_indexentry + 1)->val) {
    entry = info->cached_indexentry;
    start = info->cached_stab;
    file_name = info->cached_file_name;
  } else {
    entry = bisect(info, addr);
    if (entry == nullptr)
      return TRUE;
    // Skips the N_FUN or N_SO entry that the element was made from.
    start = entry->stab + STABSIZE;
    file_name = entry->file_name;
  }
  const obx_byte *stop = (entry + 1)->stab;
  bool saw_line = false;
  bool saw_function = false;
  for (const obx_byte *stab = start; stab < stop; stab += STABSIZE) {
    unsigned type = walk.type(stab);
    if (type == N_SOL && walk.value(stab) <= addr) {
      // The walk passes no unit headers, so the string base is taken from the element and not from
      // walk.
      if (const char *name = walk.string(stab, entry->str); name != nullptr) {
        file_name = name;
        *line = 0;
      }
    } else if (is_line_type(type)) {
      // Inside a function, line entries hold offsets from its start: 0x14 in a function at 0x8000
      // means 0x8014. Without a function they hold full addresses.
      obx_vma val = walk.value(stab) + (entry->function_name != nullptr ? entry->val : 0);
      // The first line is taken even when it lies above addr, so an address ahead of it still gets
      // a number. After that the last line not above addr wins: with lines at 0x8000, 0x8008 and
      // 0x8010, address 0x800c gets the second, and the third ends the walk.
      if (!saw_line || val <= addr) {
        *line = walk.desc(stab);
        info->cached_stab = stab;
        info->cached_offset = val;
        info->cached_file_name = file_name;
        info->cached_indexentry = entry;
      }
      saw_line = true;
      if (val > addr)
        break;
    } else if (type == N_FUN || type == N_SO) {
      // One such entry is let through before any line, since a file element made from two N_SO
      // entries meets the second one here. The next one belongs to other code.
      if (saw_function || saw_line)
        break;
      saw_function = true;
    }
  }
  *found = TRUE;
  if (file_name == nullptr || is_absolute(file_name) || entry->directory_name == nullptr) {
    *filename = file_name;
  } else {
    *filename = join_directory(info, entry->directory_name, file_name);
    if (*filename == nullptr)
      return FALSE;
  }
  if (entry->function_name != nullptr) {
    // A stab string has the form "main:F1". The colon is overwritten in the section copy itself,
    // so later queries find the name already cut.
    if (char *colon = std::strchr(entry->function_name, ':'); colon != nullptr)
      *colon = '\0';
    *functionname = entry->function_name;
  }
  return TRUE;
}

void _obx_stab_cleanup(void *info) {
  // Only the joined name comes from obx_malloc and is freed here; the state, sections and index
  // were allocated on the obx. Clearing the pointer makes a second call harmless.
  if (info != nullptr) {
    auto *state = static_cast<stab_find_info *>(info);
    std::free(state->filename);
    state->filename = nullptr;
  }
}

}  // namespace obxlib
