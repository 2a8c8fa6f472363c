// Unix archives.  Reading: recognition, the BSD and System V symbol maps,
// the long-name table, member headers and their names, and members opened
// as descriptors of their own, kept in a cache by header offset.  Writing:
// member headers, name truncation, the long-name table, both symbol maps
// and the members' bytes.
#include "archive.h"

#include <aout/ar.h>
#include <aout/ranlib.h>
#include <hashtab.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace obxlib {

namespace {

constexpr obx_size_type header_size = sizeof(ar_hdr);

// First 16 bytes of the name fields that announce the special members.
constexpr char sysv_map_name[] = "/               ";
constexpr char sym64_map_name[] = "/SYM64/         ";
constexpr char long_names_name[] = "//              ";
constexpr char long_names_name_bsd[] = "ARFILENAMES/    ";

// The largest block asked of the arena, so that size + 1 and the rounding
// to 8 stay within 32 bits.
constexpr std::uint64_t largest_block = 0xFFFFFFF0u;

artdata *ardata(obx *abx) { return abx->tdata.aout_ar_data; }

bool name_is(const char *field, const char *name) { return std::memcmp(field, name, 16) == 0; }

file_ptr round_up_even(file_ptr position) { return position + (position & 1); }

// Reads size bytes; a short read sets code.  A failed host read answers
// -1 from the I/O layer, which keeps its own error.
bool read_exact(void *buffer, obx_size_type size, obx *abx, obx_error_type code) {
  obx_size_type got = obx_bread(buffer, size, abx);
  if (got == size)
    return true;
  if (got != static_cast<obx_size_type>(-1))
    obx_set_error(code);
  return false;
}

// A number field: one or more decimal digits followed only by blanks.
bool parse_decimal(const char *field, std::size_t width, std::uint64_t *value) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
    v = v * 10 + static_cast<unsigned>(field[i] - '0');
  if (i == 0)
    return false;
  for (; i < width; ++i)
    if (field[i] != ' ')
      return false;
  *value = v;
  return true;
}

// Bytes of the archive after its current position; all of a 64-bit offset
// when the host cannot tell the size.
ufile_ptr archive_remaining(obx *abx) {
  ufile_ptr size;
  if (abx->my_archive != nullptr && abx->arelt_data != nullptr) {
    size = abx->arelt_data->parsed_size;
  } else {
    file_ptr host_size = obx_get_size(abx);
    if (host_size <= 0)
      return UINT64_MAX;
    size = static_cast<ufile_ptr>(host_size);
  }
  return abx->where >= size ? 0 : size - abx->where;
}

// A map or long-name table fits in what remains of the archive; refused as
// its short read would be, before anything is allocated for it.
bool table_fits(obx *abx, obx_size_type size) {
  if (size <= archive_remaining(abx) && size < largest_block)
    return true;
  obx_set_error(obx_error_malformed_archive);
  return false;
}

areltdata *read_header(obx *abx) { return static_cast<areltdata *>(OBX_SEND(abx, _obx_read_ar_hdr_fn, (abx))); }

// The first 16 bytes of the next header's name, read and stepped back
// over: the count read (a short count: nothing stepped back), or -1 when
// the host read or the seek back failed.
int peek_name(obx *abx, char name[16]) {
  obx_size_type got = obx_bread(name, 16, abx);
  if (got == static_cast<obx_size_type>(-1))
    return -1;
  if (got == 16 && obx_seek(abx, -16, SEEK_CUR) != 0)
    return -1;
  return static_cast<int>(got);
}

// A name field holding "#1/" and a digit: the name's length follows, and
// the name itself opens the member's data.
bool bsd_long_name(const char *field) {
  return field[0] == '#' && field[1] == '1' && field[2] == '/' && field[3] >= '0' && field[3] <= '9';
}

// A name field that refers to the long-name table.
bool long_name_reference(obx *abx, const char *field) {
  return field[0] == '/' || (field[0] == ' ' && std::memchr(field, '/', abx->xvec->ar_max_namelen) == nullptr);
}

// Length of a name kept in the header: up to the first NUL, else the first
// "/", else the first blank, within the vector's longest name.
std::size_t plain_name_length(obx *abx, const char *field) {
  std::size_t max = abx->xvec->ar_max_namelen;
  const void *end = std::memchr(field, '\0', max);
  if (end == nullptr)
    end = std::memchr(field, '/', max);
  if (end == nullptr)
    end = std::memchr(field, ' ', max);
  return end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - field) : max;
}

// The parts of a member's name that the header tells.
struct header_name {
  const char *long_name = nullptr;  // in the long-name table
  std::uint64_t bsd_length = 0;     // bytes of a name at the start of the data
  std::size_t plain_length = 0;     // bytes of a name in the header
};

bool parse_name(obx *abx, const ar_hdr &hdr, std::uint64_t size, header_name *name) {
  const artdata *ar = ardata(abx);
  if (bsd_long_name(hdr.ar_name)) {
    if (!parse_decimal(hdr.ar_name + 3, sizeof hdr.ar_name - 3, &name->bsd_length) || name->bsd_length > size) {
      obx_set_error(obx_error_malformed_archive);
      return false;
    }
    if (name->bsd_length > archive_remaining(abx)) {
      obx_set_error(obx_error_no_more_archived_files);
      return false;
    }
  } else if (ar->extended_names != nullptr && long_name_reference(abx, hdr.ar_name)) {
    std::uint64_t index;
    if (!parse_decimal(hdr.ar_name + 1, sizeof hdr.ar_name - 1, &index) || index >= ar->extended_names_size) {
      obx_set_error(obx_error_malformed_archive);
      return false;
    }
    name->long_name = ar->extended_names + index;
  } else {
    name->plain_length = plain_name_length(abx, hdr.ar_name);
  }
  return true;
}

// ---------------------------------------------------------------- member cache

kest::hashval_t hash_file_ptr(const void *entry) {
  return static_cast<kest::hashval_t>(static_cast<const ar_cache *>(entry)->ptr);
}

int eq_file_ptr(const void *stored, const void *looked_up) {
  return static_cast<const ar_cache *>(stored)->ptr == static_cast<const ar_cache *>(looked_up)->ptr;
}

int close_cached_member(void **slot, void *) {
  obx_close(static_cast<ar_cache *>(*slot)->arobx);
  return 1;
}

void close_members(obx *abx) {
  artdata *ar = ardata(abx);
  if (ar == nullptr || ar->cache == nullptr)
    return;
  // Members that close take themselves out of a cache they still find.
  kest::htab *cache = ar->cache;
  ar->cache = nullptr;
  kest::htab_traverse_noresize(cache, close_cached_member, nullptr);
  kest::htab_delete(cache);
}

void leave_cache(obx *member) {
  obx *archive = member->my_archive;
  if (archive->format != obx_archive || ardata(archive) == nullptr || ardata(archive)->cache == nullptr)
    return;
  ar_cache key{member->arelt_data->key, nullptr};
  void **slot = kest::htab_find_slot(ardata(archive)->cache, &key, kest::NO_INSERT);
  if (slot != nullptr && static_cast<ar_cache *>(*slot)->arobx == member)
    kest::htab_clear_slot(ardata(archive)->cache, slot);
}

// ---------------------------------------------------------------- symbol maps

void set_map(obx *abx, carsym *symdefs, symindex count) {
  artdata *ar = ardata(abx);
  ar->symdefs = symdefs;
  ar->symdef_count = count;
  ar->first_file_filepos = round_up_even(obx_tell(abx));
  abx->has_armap = TRUE;
}

// A map's data, read whole after its header; null on failure.
obx_byte *read_map_data(obx *abx, obx_size_type *size) {
  areltdata *mapdata = read_header(abx);
  if (mapdata == nullptr || !table_fits(abx, mapdata->parsed_size))
    return nullptr;
  *size = mapdata->parsed_size;
  auto *raw = static_cast<obx_byte *>(obx_alloc(abx, *size));
  if (raw == nullptr || !read_exact(raw, *size, abx, obx_error_malformed_archive))
    return nullptr;
  return raw;
}

// Map entries of a name offset into strings and a member-header offset, in
// the header byte order.  Every name must start and end (NUL) inside
// strings; otherwise the map is refused with obx_error_wrong_format.
carsym *read_map_entries(obx *abx, const obx_byte *entries, symindex count, const char *strings,
                         obx_size_type strings_size) {
  auto *set = static_cast<carsym *>(obx_alloc2(abx, static_cast<obx_size_type>(count), sizeof(carsym)));
  if (set == nullptr)
    return nullptr;
  for (symindex i = 0; i < count; ++i, entries += BSD_SYMDEF_SIZE) {
    obx_vma name = obx_h_get_32(abx, entries);
    if (name >= strings_size || std::memchr(strings + name, '\0', strings_size - name) == nullptr) {
      obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
    set[i].name = strings + name;
    set[i].file_offset = obx_h_get_32(abx, entries + BSD_SYMDEF_OFFSET_SIZE);
  }
  return set;
}

obx_boolean slurp_bsd_armap(obx *abx) {
  obx_size_type size;
  obx_byte *raw = read_map_data(abx, &size);
  if (raw == nullptr)
    return FALSE;
  // The byte count of the entries, the entries and the string-table size.
  symindex count = size < BSD_SYMDEF_COUNT_SIZE ? 0 : obx_h_get_32(abx, raw) / BSD_SYMDEF_SIZE;
  std::uint64_t fixed = std::uint64_t{count} * BSD_SYMDEF_SIZE + BSD_SYMDEF_COUNT_SIZE + BSD_STRING_COUNT_SIZE;
  if (fixed > size) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  const char *strings = reinterpret_cast<const char *>(raw) + fixed;
  carsym *set = read_map_entries(abx, raw + BSD_SYMDEF_COUNT_SIZE, count, strings,
                                 static_cast<obx_size_type>(size - fixed));
  if (set == nullptr)
    return FALSE;
  set_map(abx, set, count);
  return TRUE;
}

// A second System V map straight after the first is stepped over.
void skip_second_map(obx *abx) {
  if (obx_seek(abx, ardata(abx)->first_file_filepos, SEEK_SET) != 0)
    return;
  areltdata *next = read_header(abx);
  if (next == nullptr)
    return;
  if (next->arch_header[0] == '/' && next->arch_header[1] == ' ')
    ardata(abx)->first_file_filepos += (next->parsed_size + header_size + 1) & ~file_ptr{1};
  obx_release(abx, next);
}

// A count, that many big-endian member-header offsets, then that many
// NUL-terminated names.
obx_boolean slurp_sysv_armap(obx *abx) {
  areltdata *mapdata = read_header(abx);
  if (mapdata == nullptr || !table_fits(abx, mapdata->parsed_size))
    return FALSE;
  obx_size_type size = mapdata->parsed_size;
  obx_byte word[4];
  if (size < sizeof word) {
    obx_set_error(obx_error_malformed_archive);
    return FALSE;
  }
  if (!read_exact(word, sizeof word, abx, obx_error_malformed_archive))
    return FALSE;
  obx_size_type count = obx_getb32(word);
  if (count > (size - sizeof word) / 4) {
    obx_set_error(obx_error_malformed_archive);
    return FALSE;
  }
  obx_size_type strings_size = size - 4 * count - 4;
  std::uint64_t total = std::uint64_t{count} * sizeof(carsym) + strings_size + 1;
  if (total > largest_block) {
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  auto *set = static_cast<carsym *>(obx_alloc(abx, static_cast<obx_size_type>(total)));
  auto *offsets = static_cast<obx_byte *>(obx_malloc(4 * count + 1));
  bool ok = set != nullptr && offsets != nullptr;
  char *strings = ok ? reinterpret_cast<char *>(set + count) : nullptr;
  ok = ok && read_exact(offsets, 4 * count, abx, obx_error_malformed_archive) &&
       read_exact(strings, strings_size, abx, obx_error_malformed_archive);
  if (ok) {
    strings[strings_size] = '\0';
    obx_size_type at = 0;
    for (obx_size_type i = 0; i < count; ++i) {
      if (at >= strings_size) {
        obx_set_error(obx_error_malformed_archive);
        ok = false;
        break;
      }
      set[i].name = strings + at;
      set[i].file_offset = obx_getb32(offsets + 4 * i);
      at += static_cast<obx_size_type>(std::strlen(strings + at)) + 1;
    }
  }
  std::free(offsets);
  if (!ok)
    return FALSE;
  set_map(abx, set, count);
  skip_second_map(abx);
  return TRUE;
}

// The 16-bit count, the string-table size, the strings, then the entries.
obx_boolean slurp_f2_armap(obx *abx) {
  obx_size_type size;
  obx_byte *raw = read_map_data(abx, &size);
  if (raw == nullptr)
    return FALSE;
  constexpr obx_size_type fixed = F2_SYMDEF_COUNT_SIZE + BSD_STRING_COUNT_SIZE;
  if (size < fixed) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  symindex count = obx_h_get_16(abx, raw);
  obx_size_type strings_size = obx_h_get_32(abx, raw + F2_SYMDEF_COUNT_SIZE);
  if (std::uint64_t{fixed} + strings_size + std::uint64_t{count} * BSD_SYMDEF_SIZE > size) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  const char *strings = reinterpret_cast<const char *>(raw) + fixed;
  carsym *set = read_map_entries(abx, raw + fixed + strings_size, count, strings, strings_size);
  if (set == nullptr)
    return FALSE;
  set_map(abx, set, count);
  return TRUE;
}

// The common start of the map readers: the next header's name, or none
// when nothing follows the magic (no map), or a short or failed read.
enum class map_start { none, failed, named };

map_start start_map(obx *abx, char name[16]) {
  int got = peek_name(abx, name);
  if (got == 0) {
    abx->has_armap = FALSE;
    return map_start::none;
  }
  return got == 16 ? map_start::named : map_start::failed;
}

bool bsd_map_name(const char *name) { return name_is(name, RANLIBMAG) || name_is(name, RANLIBMAG_SYSV); }

// Puts the archive back as it was before a refused probe: its members
// closed, its new format data released, no symbol map read.
void restore_archive(obx *abx, artdata *probe, void *old, obx_boolean old_has_armap) {
  close_members(abx);
  obx_release(abx, probe);
  abx->tdata.any = old;
  abx->has_armap = old_has_armap;
}

}  // namespace

// ---------------------------------------------------------------- recognition

const obx_target *obx_generic_archive_p(obx *abx) {
  char magic[SARMAG];
  obx_size_type got = obx_bread(magic, SARMAG, abx);
  if (got != SARMAG) {
    if (got != static_cast<obx_size_type>(-1) || obx_get_error() != obx_error_system_call)
      obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  if (std::memcmp(magic, ARMAG, SARMAG) != 0 && std::memcmp(magic, ARMAGB, SARMAG) != 0)
    return nullptr;

  void *old = abx->tdata.any;
  const obx_boolean old_has_armap = abx->has_armap;
  if (!_obx_generic_mkarchive(abx)) {
    abx->tdata.any = old;
    return nullptr;
  }
  artdata *probe = ardata(abx);
  probe->first_file_filepos = SARMAG;

  if (!OBX_SEND(abx, _obx_slurp_armap, (abx)) || !OBX_SEND(abx, _obx_slurp_extended_name_table, (abx))) {
    if (obx_get_error() != obx_error_system_call)
      obx_set_error(obx_error_wrong_format);
    restore_archive(abx, probe, old, old_has_armap);
    return nullptr;
  }

  // With a map, the first member tells the archive's byte order and machine.
  if (abx->has_armap) {
    obx *first = obx_openr_next_archived_file(abx, nullptr);
    if (first != nullptr) {
      first->target_defaulted = FALSE;
      if (obx_check_format(first, obx_object) && first->xvec != abx->xvec) {
        obx_set_error(obx_error_wrong_object_format);
        restore_archive(abx, probe, old, old_has_armap);
        return nullptr;
      }
    }
    // Recognition may still drop this probe's data for another vector's
    // (several vectors accepting make the file ambiguous): nothing it
    // opened may outlive that.
    close_members(abx);
  }
  return abx->xvec;
}

obx_boolean _obx_generic_mkarchive(obx *abx) {
  void *ar = obx_zalloc(abx, sizeof(artdata));
  if (ar == nullptr)
    return FALSE;
  abx->tdata.aout_ar_data = static_cast<artdata *>(ar);
  return TRUE;
}

obx_boolean obx_slurp_armap(obx *abx) {
  char name[16];
  map_start start = start_map(abx, name);
  if (start != map_start::named)
    return start == map_start::none;
  if (bsd_map_name(name))
    return slurp_bsd_armap(abx);
  if (name_is(name, sysv_map_name))
    return slurp_sysv_armap(abx);
  if (name_is(name, sym64_map_name)) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  abx->has_armap = FALSE;
  return TRUE;
}

obx_boolean obx_slurp_bsd_armap_f2(obx *abx) {
  char name[16];
  map_start start = start_map(abx, name);
  if (start != map_start::named)
    return start == map_start::none;
  if (bsd_map_name(name))
    return slurp_bsd_armap(abx);
  if (!name_is(name, sysv_map_name)) {
    abx->has_armap = FALSE;
    return TRUE;
  }
  return slurp_f2_armap(abx);
}

obx_boolean _obx_slurp_extended_name_table(obx *abx) {
  artdata *ar = ardata(abx);
  if (obx_seek(abx, ar->first_file_filepos, SEEK_SET) != 0)
    return FALSE;
  char name[16];
  int got = peek_name(abx, name);
  if (got < 0)
    return FALSE;
  if (got != 16 || (!name_is(name, long_names_name) && !name_is(name, long_names_name_bsd))) {
    ar->extended_names = nullptr;
    ar->extended_names_size = 0;
    return TRUE;
  }

  areltdata *namedata = read_header(abx);
  if (namedata == nullptr || !table_fits(abx, namedata->parsed_size))
    return FALSE;
  obx_size_type size = namedata->parsed_size;
  auto *names = static_cast<char *>(obx_alloc(abx, size + 1));
  if (names == nullptr || !read_exact(names, size, abx, obx_error_malformed_archive))
    return FALSE;

  // Each LF ends a name: a "/" before it is the name's end, else the LF
  // itself; backslashes stand for "/".
  for (char *at = names; at < names + size; ++at) {
    if (*at == '\n')
      at[at > names && at[-1] == '/' ? -1 : 0] = '\0';
    if (*at == '\\')
      *at = '/';
  }
  names[size] = '\0';
  ar->extended_names = names;
  ar->extended_names_size = size;
  ar->first_file_filepos = round_up_even(obx_tell(abx));
  return TRUE;
}

// ---------------------------------------------------------------- member headers

void *_obx_generic_read_ar_hdr(obx *abx) { return _obx_generic_read_ar_hdr_mag(abx, nullptr); }

void *_obx_generic_read_ar_hdr_mag(obx *abx, const char *mag) {
  ar_hdr hdr;
  if (!read_exact(&hdr, header_size, abx, obx_error_no_more_archived_files))
    return nullptr;
  if (std::memcmp(hdr.ar_fmag, ARFMAG, 2) != 0 && (mag == nullptr || std::memcmp(hdr.ar_fmag, mag, 2) != 0)) {
    obx_set_error(obx_error_malformed_archive);
    return nullptr;
  }
  std::uint64_t size;
  if (!parse_decimal(hdr.ar_size, sizeof hdr.ar_size, &size) || size > 0xFFFFFFFFu) {
    obx_set_error(obx_error_malformed_archive);
    return nullptr;
  }
  header_name name;
  if (!parse_name(abx, hdr, size, &name))
    return nullptr;

  // The record, a copy of the header and the name's bytes in one block.
  std::uint64_t name_bytes = name.long_name != nullptr ? 0 : name.plain_length + name.bsd_length + 1;
  std::uint64_t block = sizeof(areltdata) + header_size + 1 + name_bytes;
  if (block > largest_block) {
    obx_set_error(obx_error_no_memory);
    return nullptr;
  }
  auto *ared = static_cast<areltdata *>(obx_zalloc(abx, static_cast<obx_size_type>(block)));
  if (ared == nullptr)
    return nullptr;
  ared->arch_header = reinterpret_cast<char *>(ared + 1);
  std::memcpy(ared->arch_header, &hdr, header_size);
  ared->parsed_size = static_cast<obx_size_type>(size - name.bsd_length);
  if (name.long_name != nullptr) {
    ared->filename = name.long_name;
    return ared;
  }
  char *filename = ared->arch_header + header_size + 1;
  if (name.bsd_length != 0) {
    if (!read_exact(filename, static_cast<obx_size_type>(name.bsd_length), abx,
                    obx_error_no_more_archived_files)) {
      obx_release(abx, ared);
      return nullptr;
    }
  } else {
    std::memcpy(filename, hdr.ar_name, name.plain_length);
  }
  ared->filename = filename;
  return ared;
}

// ---------------------------------------------------------------- members

obx *_obx_create_empty_archive_element_shell(obx *archive) { return _obx_new_obx_contained_in(archive); }

obx *_obx_look_for_obx_in_cache(obx *archive, file_ptr filepos) {
  artdata *ar = ardata(archive);
  if (ar == nullptr || ar->cache == nullptr)
    return nullptr;
  ar_cache key{filepos, nullptr};
  auto *entry = static_cast<ar_cache *>(kest::htab_find(ar->cache, &key));
  return entry != nullptr ? entry->arobx : nullptr;
}

obx_boolean _obx_add_obx_to_archive_cache(obx *archive, file_ptr filepos, obx *member) {
  artdata *ar = ardata(archive);
  if (ar->cache == nullptr) {
    ar->cache = kest::htab_try_create(16, hash_file_ptr, eq_file_ptr, nullptr);
    if (ar->cache == nullptr) {
      obx_set_error(obx_error_no_memory);
      return FALSE;
    }
  }
  auto *entry = static_cast<ar_cache *>(obx_alloc(archive, sizeof(ar_cache)));
  if (entry == nullptr)
    return FALSE;
  entry->ptr = filepos;
  entry->arobx = member;
  void **slot = kest::htab_find_slot(ar->cache, entry, kest::INSERT);
  if (slot == nullptr) {
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  *slot = entry;
  return TRUE;
}

// A member of an archive held in another archive belongs to the inner
// archive: its header and name are read through the inner archive's data
// and long-name table, and its origin is its place in the host file.
obx *_obx_get_elt_at_filepos(obx *archive, file_ptr filepos) {
  if (obx *cached = _obx_look_for_obx_in_cache(archive, filepos))
    return cached;
  if (obx_seek(archive, filepos, SEEK_SET) != 0)
    return nullptr;
  areltdata *ared = read_header(archive);
  if (ared == nullptr)
    return nullptr;
  ared->key = filepos;
  obx *member = _obx_create_empty_archive_element_shell(archive);
  if (member == nullptr) {
    obx_release(archive, ared);
    return nullptr;
  }
  member->origin = archive->origin + archive->where;
  member->arelt_data = ared;
  member->filename = ared->filename;
  if (!_obx_add_obx_to_archive_cache(archive, filepos, member)) {
    _obx_delete_obx(member);
    obx_release(archive, ared);
    return nullptr;
  }
  return member;
}

obx *_obx_generic_get_elt_at_index(obx *abx, symindex index) {
  artdata *ar = abx->format == obx_archive ? ardata(abx) : nullptr;
  if (ar == nullptr || index >= ar->symdef_count) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  return _obx_get_elt_at_filepos(abx, ar->symdefs[index].file_offset);
}

obx *obx_openr_next_archived_file(obx *archive, obx *previous) {
  if (archive->format != obx_archive || archive->direction == write_direction) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  return OBX_SEND(archive, openr_next_archived_file, (archive, previous));
}

obx *obx_generic_openr_next_archived_file(obx *archive, obx *last_file) {
  artdata *ar = ardata(archive);
  if (ar == nullptr || (last_file != nullptr && last_file->arelt_data == nullptr)) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  if (last_file == nullptr)
    return _obx_get_elt_at_filepos(archive, ar->first_file_filepos);
  file_ptr filestart = static_cast<file_ptr>(last_file->origin + last_file->arelt_data->parsed_size);
  if (archive->my_archive != nullptr)
    filestart -= static_cast<file_ptr>(archive->origin);
  return _obx_get_elt_at_filepos(archive, round_up_even(filestart));
}

symindex obx_get_next_mapent(obx *abx, symindex previous, carsym **entry) {
  if (abx->format != obx_archive || !abx->has_armap || ardata(abx) == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return OBX_NO_MORE_SYMBOLS;
  }
  symindex next = previous == OBX_NO_MORE_SYMBOLS ? 0 : previous + 1;
  if (next >= ardata(abx)->symdef_count)
    return OBX_NO_MORE_SYMBOLS;
  *entry = ardata(abx)->symdefs + next;
  return next;
}

// ---------------------------------------------------------------- member status

namespace {

// A header field read as a number in base: leading blanks, then digits up
// to the first other character; false without a digit.
bool parse_field(const char *field, std::size_t width, int base, long *value) {
  std::size_t i = 0;
  while (i < width && field[i] == ' ')
    ++i;
  long v = 0;
  std::size_t first = i;
  for (; i < width && field[i] >= '0' && field[i] < '0' + base; ++i)
    v = v * base + (field[i] - '0');
  if (i == first)
    return false;
  *value = v;
  return true;
}

}  // namespace

int obx_generic_stat_arch_elt(obx *abx, struct stat *buf) {
  if (abx->arelt_data == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  ar_hdr hdr;
  std::memcpy(&hdr, abx->arelt_data->arch_header, header_size);
  long date, uid, gid, mode;
  if (!parse_field(hdr.ar_date, sizeof hdr.ar_date, 10, &date) ||
      !parse_field(hdr.ar_uid, sizeof hdr.ar_uid, 10, &uid) || !parse_field(hdr.ar_gid, sizeof hdr.ar_gid, 10, &gid) ||
      !parse_field(hdr.ar_mode, sizeof hdr.ar_mode, 8, &mode))
    return -1;
  std::memset(buf, 0, sizeof *buf);
  buf->st_mtime = date;
  buf->st_uid = static_cast<uid_t>(uid);
  buf->st_gid = static_cast<gid_t>(gid);
  buf->st_mode = static_cast<mode_t>(mode);
  buf->st_size = abx->arelt_data->parsed_size;
  return 0;
}

// ---------------------------------------------------------------- closing

void _obx_archive_close_and_cleanup(obx *abx) {
  if (abx->format == obx_archive)
    close_members(abx);
  if (abx->my_archive != nullptr && abx->arelt_data != nullptr)
    leave_cache(abx);
}

// ---------------------------------------------------------------- writing

namespace {

constexpr obx_size_type copy_block = 8192;
constexpr obx_size_type first_map_capacity = 1024;
constexpr int timestamp_tries = 5;
// The largest offset or size a 32-bit map entry or size field holds.
constexpr std::uint64_t largest_offset = 0xFFFFFFFFu;

// The vector's longest name kept in a header, within the name field.
std::size_t max_namelen(const obx *abx) { return std::min<std::size_t>(abx->xvec->ar_max_namelen, 16); }

ar_hdr *arch_hdr(obx *member) { return reinterpret_cast<ar_hdr *>(member->arelt_data->arch_header); }

// The part of a path after its last "/" or "\\", else after a drive
// prefix ("c:"), else the whole path.
const char *normalize(const char *path) {
  if (path == nullptr)
    return "";
  const char *slash = std::strrchr(path, '/');
  const char *backslash = std::strrchr(path, '\\');
  if (backslash != nullptr && (slash == nullptr || backslash > slash))
    slash = backslash;
  if (slash != nullptr)
    return slash + 1;
  if (path[0] != '\0' && path[1] == ':')
    return path + 2;
  return path;
}

bool write_exact(const void *buffer, obx_size_type size, obx *abx) { return obx_bwrite(buffer, size, abx) == size; }

// The 60-byte header of a special member: blanks, its name, the size and
// the end mark; the caller fills the other fields.
void special_header(ar_hdr *hdr, const char *name, long size) {
  std::memset(hdr, ' ', header_size);
  std::memcpy(hdr->ar_name, name, std::strlen(name));
  _obx_ar_spacepad(hdr->ar_size, sizeof hdr->ar_size, "%-10ld", size);
  std::memcpy(hdr->ar_fmag, ARFMAG, 2);
}

// Reports a member's failure as the archive's on-input error.
obx_boolean input_failure(obx *member) {
  obx_set_error(obx_error_on_input, member, obx_get_error());
  return FALSE;
}

// Gives every member a header, and tells whether one of them is an object
// (only asked when a map is wanted).  Fails on a member opened for writing
// or one whose header cannot be made.
obx_boolean prepare_members(obx *arch, bool *has_objects) {
  *has_objects = false;
  for (obx *current = arch->archive_head; current != nullptr; current = current->archive_next) {
    if (current->direction == write_direction) {
      obx_set_error(obx_error_invalid_operation);
      return input_failure(current);
    }
    if (current->arelt_data == nullptr) {
      current->arelt_data = obx_ar_hdr_from_filesystem(arch, current->filename, current);
      if (current->arelt_data == nullptr)
        return input_failure(current);
      OBX_SEND(arch, _obx_truncate_arname, (arch, current->filename, current->arelt_data->arch_header));
    }
    if (arch->has_armap && !*has_objects && obx_check_format(current, obx_object))
      *has_objects = true;
  }
  return TRUE;
}

obx_boolean write_long_names(obx *arch, const char *table, obx_size_type length, const char *name) {
  ar_hdr hdr;
  special_header(&hdr, name, static_cast<long>(length + (length & 1)));
  if (!write_exact(&hdr, header_size, arch) || !write_exact(table, length, arch))
    return FALSE;
  return (length & 1) == 0 || write_exact("\n", 1, arch);
}

// The member's header and its bytes, in blocks, with a LF after an odd size.
obx_boolean write_member(obx *arch, obx *member, obx_byte *buffer) {
  if (!write_exact(member->arelt_data->arch_header, header_size, arch))
    return FALSE;
  if (obx_seek(member, 0, SEEK_SET) != 0)
    return input_failure(member);
  obx_size_type remaining = member->arelt_data->parsed_size;
  while (remaining != 0) {
    obx_size_type amount = remaining < copy_block ? remaining : copy_block;
    if (obx_bread(buffer, amount, member) != amount) {
      if (obx_get_error() != obx_error_system_call)
        obx_set_error(obx_error_file_truncated);
      return input_failure(member);
    }
    if (!write_exact(buffer, amount, arch))
      return FALSE;
    remaining -= amount;
  }
  return (member->arelt_data->parsed_size & 1) == 0 || write_exact("\n", 1, arch);
}

// Calls visit(entry, offset) for every map entry in member order with the
// offset of its member's header, the first member's header being at first.
// An offset past 32 bits fails with obx_error_file_too_big before visit
// sees it.
template <typename Visit>
bool walk_map_offsets(obx *arch, const orl *map, unsigned int count, std::uint64_t first, Visit visit) {
  std::uint64_t offset = first;
  unsigned int entry = 0;
  for (obx *current = arch->archive_head; current != nullptr && entry < count; current = current->archive_next) {
    for (; entry < count && map[entry].u.aobx == current; ++entry) {
      if (offset > largest_offset) {
        obx_set_error(obx_error_file_too_big);
        return false;
      }
      if (!visit(entry, static_cast<std::uint32_t>(offset)))
        return false;
    }
    offset += std::uint64_t{header_size} + current->arelt_data->parsed_size;
    offset += offset & 1;
  }
  return true;
}

// A symbol that a map lists: global, weak, indirect or common, and defined.
bool map_symbol(const asymbol *sym) {
  bool visible = (sym->flags & (OBX_SYM_GLOBAL | OBX_SYM_WEAK | OBX_SYM_INDIRECT)) != 0 ||
                 obx_is_com_section(sym->section);
  return visible && !obx_is_und_section(sym->section);
}

// The map entries being collected: heap arrays grown by doubling.
struct map_collection {
  orl *map = nullptr;
  unsigned int count = 0;
  unsigned int capacity = 0;
  asymbol **syms = nullptr;
  long syms_capacity = 0;
  unsigned int stridx = 0;

  ~map_collection() {
    std::free(map);
    std::free(syms);
  }

  bool add(obx *arch, obx *member, const char *name) {
    if (count == capacity) {
      unsigned int wanted = capacity == 0 ? first_map_capacity : capacity * 2;
      auto *grown = static_cast<orl *>(obx_realloc2(map, wanted, sizeof(orl)));
      if (grown == nullptr)
        return false;
      map = grown;
      capacity = wanted;
    }
    std::size_t length = std::strlen(name);
    if (length >= largest_offset - stridx) {
      obx_set_error(obx_error_file_too_big);
      return false;
    }
    auto *copy = static_cast<char *>(obx_alloc(arch, static_cast<obx_size_type>(length + 1)));
    if (copy == nullptr)
      return false;
    std::memcpy(copy, name, length + 1);
    map[count].name = copy;
    map[count].u.aobx = member;
    map[count].namidx = stridx;
    stridx += static_cast<unsigned int>(length) + 1;
    ++count;
    return true;
  }

  // The member's map symbols; its cached information is freed afterwards.
  bool add_member(obx *arch, obx *member) {
    long storage = obx_get_symtab_upper_bound(member);
    if (storage < 0)
      return false;
    if (storage != 0) {
      if (storage > syms_capacity) {
        auto *grown = static_cast<asymbol **>(obx_realloc(syms, static_cast<obx_size_type>(storage)));
        if (grown == nullptr)
          return false;
        syms = grown;
        syms_capacity = storage;
      }
      long symcount = obx_canonicalize_symtab(member, syms);
      if (symcount < 0)
        return false;
      for (long i = 0; i < symcount; ++i)
        if (map_symbol(syms[i]) && !add(arch, member, syms[i]->name))
          return false;
    }
    return OBX_SEND(member, _obx_free_cached_info, (member));
  }
};

}  // namespace

void _obx_ar_spacepad(char *p, std::size_t n, const char *fmt, long val) {
  char buf[20];
  int written = std::snprintf(buf, sizeof buf, fmt, val);
  std::size_t length = written < 0 ? 0 : static_cast<std::size_t>(written);
  if (length > sizeof buf - 1)
    length = sizeof buf - 1;
  if (length < n) {
    std::memcpy(p, buf, length);
    std::memset(p + length, ' ', n - length);
  } else {
    std::memcpy(p, buf, n);
  }
}

obx_boolean obx_set_archive_head(obx *output, obx *new_head) {
  output->archive_head = new_head;
  return TRUE;
}

areltdata *obx_ar_hdr_from_filesystem(obx *abx, const char *filename, obx *member) {
  long date, uid, gid;
  unsigned long mode;
  std::uint64_t size;
  if (member != nullptr && (member->flags & OBX_FILE_IN_MEMORY) != 0) {
    date = static_cast<long>(std::time(nullptr));
    uid = static_cast<long>(getuid());
    gid = static_cast<long>(getgid());
    mode = 0644;
    size = static_cast<obx_in_memory *>(member->iostream)->size;
  } else {
    struct stat status;
    if (stat(filename, &status) != 0) {
      obx_set_error(obx_error_system_call);
      return nullptr;
    }
    date = static_cast<long>(status.st_mtime);
    uid = static_cast<long>(status.st_uid);
    gid = static_cast<long>(status.st_gid);
    mode = status.st_mode;
    size = static_cast<std::uint64_t>(status.st_size);
  }
  // A size the member's record cannot hold is refused, never cut.
  if (size > largest_offset) {
    obx_set_error(obx_error_file_too_big);
    return nullptr;
  }
  auto *ared = static_cast<areltdata *>(obx_zalloc(abx, sizeof(areltdata) + header_size));
  if (ared == nullptr)
    return nullptr;
  auto *hdr = reinterpret_cast<ar_hdr *>(ared + 1);
  ared->arch_header = reinterpret_cast<char *>(hdr);
  std::memset(hdr, ' ', header_size);
  _obx_ar_spacepad(hdr->ar_date, sizeof hdr->ar_date, "%-12ld", date);
  _obx_ar_spacepad(hdr->ar_uid, sizeof hdr->ar_uid, "%ld", uid);
  _obx_ar_spacepad(hdr->ar_gid, sizeof hdr->ar_gid, "%ld", gid);
  // The format reads an unsigned long; the mode is passed as one.
  char mode_text[20];
  std::snprintf(mode_text, sizeof mode_text, "%-8lo", mode);
  std::memcpy(hdr->ar_mode, mode_text, std::min(std::strlen(mode_text), sizeof hdr->ar_mode));
  _obx_ar_spacepad(hdr->ar_size, sizeof hdr->ar_size, "%-10ld", static_cast<long>(size));
  std::memcpy(hdr->ar_fmag, ARFMAG, 2);
  ared->parsed_size = static_cast<obx_size_type>(size);
  return ared;
}

char *obx_special_undocumented_glue(obx *abx, const char *filename) {
  areltdata *ar_elt = obx_ar_hdr_from_filesystem(abx, filename, nullptr);
  return ar_elt != nullptr ? ar_elt->arch_header : nullptr;
}

// ---------------------------------------------------------------- member names

void obx_bsd_truncate_arname(obx *abx, const char *pathname, char *arhdr) {
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = normalize(pathname);
  std::size_t maxlen = max_namelen(abx);
  std::size_t length = std::strlen(filename);
  std::memcpy(hdr->ar_name, filename, std::min(length, maxlen));
  if (length < maxlen)
    hdr->ar_name[length] = abx->xvec->ar_pad_char;
}

void obx_zyx_truncate_arname(obx *abx, const char *pathname, char *arhdr) {
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = normalize(pathname);
  std::size_t maxlen = max_namelen(abx);
  std::size_t length = std::strlen(filename);
  if (length <= maxlen) {
    std::memcpy(hdr->ar_name, filename, length);
  } else {
    std::memcpy(hdr->ar_name, filename, maxlen);
    if (filename[length - 2] == '.' && filename[length - 1] == 'o' && maxlen >= 2) {
      hdr->ar_name[maxlen - 2] = '.';
      hdr->ar_name[maxlen - 1] = 'o';
    }
    length = maxlen;
  }
  if (length < sizeof hdr->ar_name)
    hdr->ar_name[length] = abx->xvec->ar_pad_char;
}

void obx_dont_truncate_arname(obx *abx, const char *pathname, char *arhdr) {
  if ((abx->flags & OBX_FILE_TRADITIONAL_FORMAT) != 0) {
    obx_bsd_truncate_arname(abx, pathname, arhdr);
    return;
  }
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = normalize(pathname);
  std::size_t maxlen = max_namelen(abx);
  std::size_t length = std::strlen(filename);
  if (length > maxlen)
    return;  // left for the long-name table
  std::memcpy(hdr->ar_name, filename, length);
  if (length < sizeof hdr->ar_name)
    hdr->ar_name[length] = abx->xvec->ar_pad_char;
}

// ---------------------------------------------------------------- long-name table

obx_boolean _obx_construct_extended_name_table(obx *abx, obx_boolean trailing_slash, char **tabloc,
                                               obx_size_type *tablen) {
  std::size_t maxname = max_namelen(abx);
  bool traditional = (abx->flags & OBX_FILE_TRADITIONAL_FORMAT) != 0;
  std::size_t slash = trailing_slash ? 1 : 0;
  auto name_length = [&](const char *normal) {
    std::size_t length = std::strlen(normal);
    return traditional && length > maxname ? maxname : length;
  };

  std::uint64_t total = 0;
  for (obx *current = abx->archive_head; current != nullptr; current = current->archive_next) {
    const char *normal = normalize(current->filename);
    std::size_t thislen = name_length(normal);
    if (thislen > maxname) {
      total += thislen + 1 + slash;
      continue;
    }
    ar_hdr *hdr = arch_hdr(current);
    char pad = current->xvec->ar_pad_char;
    if (std::strncmp(normal, hdr->ar_name, thislen) != 0 ||
        (thislen < sizeof hdr->ar_name && hdr->ar_name[thislen] != pad)) {
      std::memcpy(hdr->ar_name, normal, thislen);
      if (thislen < maxname || (thislen == maxname && thislen < sizeof hdr->ar_name))
        hdr->ar_name[thislen] = pad;
    }
  }

  *tablen = 0;
  *tabloc = nullptr;
  if (total == 0)
    return TRUE;
  if (total > largest_offset) {
    obx_set_error(obx_error_file_too_big);
    return FALSE;
  }
  *tabloc = static_cast<char *>(obx_zalloc(abx, static_cast<obx_size_type>(total)));
  if (*tabloc == nullptr)
    return FALSE;
  *tablen = static_cast<obx_size_type>(total);

  char *strptr = *tabloc;
  for (obx *current = abx->archive_head; current != nullptr; current = current->archive_next) {
    const char *normal = normalize(current->filename);
    std::size_t thislen = name_length(normal);
    if (thislen <= maxname)
      continue;
    std::memcpy(strptr, normal, thislen);
    if (trailing_slash)
      strptr[thislen] = '/';
    strptr[thislen + slash] = '\n';
    ar_hdr *hdr = arch_hdr(current);
    hdr->ar_name[0] = current->xvec->ar_pad_char;
    _obx_ar_spacepad(hdr->ar_name + 1, maxname - 1, "%-ld", static_cast<long>(strptr - *tabloc));
    strptr += thislen + 1 + slash;
  }
  return TRUE;
}

obx_boolean _obx_archive_coff_construct_extended_name_table(obx *abx, char **tabloc, obx_size_type *tablen,
                                                            const char **name) {
  *name = "//";
  return _obx_construct_extended_name_table(abx, TRUE, tabloc, tablen);
}

obx_boolean _obx_archive_bsd_construct_extended_name_table(obx *abx, char **tabloc, obx_size_type *tablen,
                                                           const char **name) {
  *name = "ARFILENAMES/";
  return _obx_construct_extended_name_table(abx, FALSE, tabloc, tablen);
}

// ---------------------------------------------------------------- archive contents

obx_boolean _obx_write_archive_contents(obx *arch) {
  bool has_objects;
  if (!prepare_members(arch, &has_objects))
    return FALSE;
  bool makemap = arch->has_armap && has_objects;

  char *etable = nullptr;
  obx_size_type elength = 0;
  const char *ename = nullptr;
  if (!OBX_SEND(arch, _obx_construct_extended_name_table, (arch, &etable, &elength, &ename)))
    return FALSE;

  if (obx_seek(arch, 0, SEEK_SET) != 0 || !write_exact(ARMAG, SARMAG, arch))
    return FALSE;
  if (makemap && !_obx_compute_and_write_armap(arch, elength))
    return FALSE;
  if (elength != 0 && !write_long_names(arch, etable, elength, ename))
    return FALSE;

  auto *buffer = static_cast<obx_byte *>(obx_malloc(copy_block));
  if (buffer == nullptr)
    return FALSE;
  bool ok = true;
  for (obx *current = arch->archive_head; ok && current != nullptr; current = current->archive_next)
    ok = write_member(arch, current, buffer);
  std::free(buffer);
  if (!ok)
    return FALSE;

  if (makemap) {
    for (int tries = 0; tries < timestamp_tries; ++tries) {
      if (OBX_SEND(arch, _obx_update_armap_timestamp, (arch)))
        break;
      (*_obx_error_handler)(_("Warning: writing archive was slow: rewriting timestamp\n"));
    }
  }
  return TRUE;
}

obx_boolean _obx_compute_and_write_armap(obx *arch, unsigned int elength) {
  if (elength != 0)
    elength += header_size;
  elength += elength % 2;

  // Every name copy lies after this mark and is released with it.
  void *mark = obx_alloc(arch, 1);
  if (mark == nullptr)
    return FALSE;

  // A map member of an input archive is never copied as a member.
  while (arch->archive_head != nullptr && arch->archive_head->filename != nullptr &&
         std::strcmp(arch->archive_head->filename, "__.SYMDEF") == 0)
    arch->archive_head = arch->archive_head->archive_next;

  obx_boolean ok = TRUE;
  {
    map_collection collected;
    for (obx *current = arch->archive_head; ok && current != nullptr; current = current->archive_next)
      if (obx_check_format(current, obx_object) && (current->flags & OBX_FILE_HAS_SYMBOLS) != 0)
        ok = collected.add_member(arch, current);
    if (ok)
      ok = OBX_SEND(arch, write_armap,
                    (arch, elength, collected.map, collected.count, static_cast<int>(collected.stridx)));
  }
  obx_release(arch, mark);
  return ok;
}

obx_boolean coff_write_armap(obx *arch, unsigned int elength, orl *map, unsigned int symbol_count, int stridx) {
  std::uint64_t mapsize = 4 + std::uint64_t{4} * symbol_count + static_cast<std::uint64_t>(stridx);
  bool padit = (mapsize & 1) != 0;
  mapsize += padit ? 1 : 0;
  std::uint64_t first = mapsize + elength + header_size + SARMAG;

  // Every offset is checked before anything of the map is written.
  auto fits = [](unsigned int, std::uint32_t) { return true; };
  if (mapsize > largest_offset || !walk_map_offsets(arch, map, symbol_count, first, fits))
    return FALSE;

  ar_hdr hdr;
  special_header(&hdr, "/", static_cast<long>(mapsize));
  _obx_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", static_cast<long>(std::time(nullptr)));
  _obx_ar_spacepad(hdr.ar_uid, sizeof hdr.ar_uid, "%ld", 0);
  _obx_ar_spacepad(hdr.ar_gid, sizeof hdr.ar_gid, "%ld", 0);
  _obx_ar_spacepad(hdr.ar_mode, sizeof hdr.ar_mode, "%-7lo", 0);
  if (!write_exact(&hdr, header_size, arch))
    return FALSE;

  obx_byte word[4];
  obx_putb32(symbol_count, word);
  if (!write_exact(word, 4, arch))
    return FALSE;
  auto put_offset = [&](unsigned int, std::uint32_t offset) {
    obx_putb32(offset, word);
    return write_exact(word, 4, arch);
  };
  if (!walk_map_offsets(arch, map, symbol_count, first, put_offset))
    return FALSE;
  for (unsigned int i = 0; i < symbol_count; ++i)
    if (!write_exact(map[i].name, static_cast<obx_size_type>(std::strlen(map[i].name) + 1), arch))
      return FALSE;
  return !padit || write_exact("", 1, arch);
}

obx_boolean bsd_write_armap(obx *arch, unsigned int elength, orl *map, unsigned int orl_count, int stridx) {
  std::uint64_t padit = static_cast<std::uint64_t>(stridx) & 1;
  std::uint64_t stringsize = static_cast<std::uint64_t>(stridx) + padit;
  std::uint64_t ranlibsize = std::uint64_t{orl_count} * BSD_SYMDEF_SIZE;
  std::uint64_t mapsize = ranlibsize + stringsize + 8;
  std::uint64_t first = mapsize + elength + header_size + SARMAG;

  auto fits = [](unsigned int, std::uint32_t) { return true; };
  if (mapsize > largest_offset || !walk_map_offsets(arch, map, orl_count, first, fits))
    return FALSE;

  // The map must look newer than the archive's own modification time.
  artdata *ar = ardata(arch);
  struct stat status;
  bool examined = (arch->flags & OBX_FILE_IN_MEMORY) == 0 && obx_stat(arch, &status) == 0;
  long now = examined ? static_cast<long>(status.st_mtime) : static_cast<long>(std::time(nullptr));
  ar->armap_timestamp = now + (examined ? 60 : 0);
  ar->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);

  ar_hdr hdr;
  special_header(&hdr, RANLIBMAG, static_cast<long>(mapsize));
  _obx_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", ar->armap_timestamp);
  _obx_ar_spacepad(hdr.ar_uid, sizeof hdr.ar_uid, "%ld", static_cast<long>(getuid()));
  _obx_ar_spacepad(hdr.ar_gid, sizeof hdr.ar_gid, "%ld", static_cast<long>(getgid()));
  if (!write_exact(&hdr, header_size, arch))
    return FALSE;

  obx_byte word[4];
  auto put = [&](std::uint64_t value) {
    obx_h_put_32(arch, static_cast<obx_vma>(value), word);
    return write_exact(word, 4, arch);
  };
  if (!put(ranlibsize))
    return FALSE;
  auto put_entry = [&](unsigned int entry, std::uint32_t offset) { return put(map[entry].namidx) && put(offset); };
  if (!walk_map_offsets(arch, map, orl_count, first, put_entry))
    return FALSE;
  if (!put(stringsize))
    return FALSE;
  for (unsigned int i = 0; i < orl_count; ++i)
    if (!write_exact(map[i].name, static_cast<obx_size_type>(std::strlen(map[i].name) + 1), arch))
      return FALSE;
  return padit == 0 || write_exact("", 1, arch);
}

obx_boolean _obx_archive_bsd_update_armap_timestamp(obx *arch) {
  // An archive in memory has no file time to stay ahead of.
  if ((arch->flags & OBX_FILE_IN_MEMORY) != 0)
    return TRUE;
  obx_flush(arch);
  struct stat archstat;
  if (obx_stat(arch, &archstat) == -1) {
    obx_perror(_("Reading archive file mod timestamp"));
    return TRUE;
  }
  artdata *ar = ardata(arch);
  if (static_cast<long>(archstat.st_mtime) <= ar->armap_timestamp)
    return TRUE;
  ar->armap_timestamp = static_cast<long>(archstat.st_mtime) + 60;
  ar_hdr hdr;
  _obx_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", ar->armap_timestamp);
  if (obx_seek(arch, ar->armap_datepos, SEEK_SET) != 0 || !write_exact(hdr.ar_date, sizeof hdr.ar_date, arch)) {
    obx_perror(_("Writing updated armap timestamp"));
    return TRUE;
  }
  return FALSE;
}

}  // namespace obxlib
