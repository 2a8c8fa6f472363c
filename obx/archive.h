// Reading Unix archives: the format data of an archive descriptor, its
// member cache, and the archive operations that target vectors install.
#ifndef OBX_ARCHIVE_H
#define OBX_ARCHIVE_H

#include "libobx.h"

#include <cstddef>

namespace kest {
struct htab;
}

namespace obxlib {

// The format data of an archive descriptor (zeroed on its arena).  Offsets
// are relative to the archive's own data, which for an archive held in
// another archive starts at its origin.
struct artdata {
  file_ptr first_file_filepos;  // header of the first ordinary member
  kest::htab *cache;            // open members by header offset; heap, made on first use
  obx *archive_head;            // members of an archive being written
  carsym *symdefs;
  symindex symdef_count;
  char *extended_names;         // the long-name table, NUL-terminated names
  obx_size_type extended_names_size;
  long armap_timestamp;
  file_ptr armap_datepos;
  void *tdata;                  // back-end data
};

// One symbol-map entry while an archive is written.
struct orl {
  char *name;  // copied to the archive's arena
  union {
    obx *aobx;  // the member that defines the symbol
  } u;
  unsigned int namidx;  // offset of the name in the map's string table
};

// An entry of the member cache (on the archive's arena).
struct ar_cache {
  file_ptr ptr;
  obx *arobx;
};

const obx_target *obx_generic_archive_p(obx *abx);
obx_boolean _obx_generic_mkarchive(obx *abx);
obx_boolean obx_slurp_armap(obx *abx);
obx_boolean obx_slurp_bsd_armap_f2(obx *abx);
obx_boolean _obx_slurp_extended_name_table(obx *abx);
void *_obx_generic_read_ar_hdr(obx *abx);
void *_obx_generic_read_ar_hdr_mag(obx *abx, const char *mag);
obx *_obx_get_elt_at_filepos(obx *archive, file_ptr filepos);
obx *_obx_generic_get_elt_at_index(obx *abx, symindex index);
obx *obx_generic_openr_next_archived_file(obx *archive, obx *last_file);
obx *_obx_create_empty_archive_element_shell(obx *archive);
obx *_obx_look_for_obx_in_cache(obx *archive, file_ptr filepos);
obx_boolean _obx_add_obx_to_archive_cache(obx *archive, file_ptr filepos, obx *member);
int obx_generic_stat_arch_elt(obx *abx, struct stat *buf);

// Writing.
obx_boolean obx_set_archive_head(obx *output, obx *new_head);
obx_boolean _obx_write_archive_contents(obx *arch);
obx_boolean _obx_compute_and_write_armap(obx *arch, unsigned int elength);
obx_boolean coff_write_armap(obx *arch, unsigned int elength, orl *map, unsigned int orl_count, int stridx);
obx_boolean bsd_write_armap(obx *arch, unsigned int elength, orl *map, unsigned int orl_count, int stridx);
obx_boolean _obx_archive_bsd_update_armap_timestamp(obx *arch);
obx_boolean _obx_construct_extended_name_table(obx *abx, obx_boolean trailing_slash, char **tabloc,
                                               obx_size_type *tablen);
obx_boolean _obx_archive_coff_construct_extended_name_table(obx *abx, char **tabloc, obx_size_type *tablen,
                                                            const char **name);
obx_boolean _obx_archive_bsd_construct_extended_name_table(obx *abx, char **tabloc, obx_size_type *tablen,
                                                           const char **name);
void obx_bsd_truncate_arname(obx *abx, const char *pathname, char *arhdr);
void obx_zyx_truncate_arname(obx *abx, const char *pathname, char *arhdr);
void obx_dont_truncate_arname(obx *abx, const char *pathname, char *arhdr);
areltdata *obx_ar_hdr_from_filesystem(obx *abx, const char *filename, obx *member);
char *obx_special_undocumented_glue(obx *abx, const char *filename);
void _obx_ar_spacepad(char *p, std::size_t n, const char *fmt, long val);

// Run when a descriptor is closed: an archive closes the members still in
// its cache and frees the cache; a member leaves its archive's cache.
void _obx_archive_close_and_cleanup(obx *abx);

// The slots of a vector whose files may be members of an archive but which
// reads no archive itself: setting the archive format, and member status.
constexpr void obx_target_archive_member(obx_target &t) {
  t._obx_set_format[obx_archive] = _obx_generic_mkarchive;
  t._obx_stat_arch_elt = obx_generic_stat_arch_elt;
  t._obx_write_contents[obx_archive] = _obx_write_archive_contents;
}

// The reading slots of a vector whose archives are Unix archives.
constexpr void obx_target_archive_reading(obx_target &t) {
  t._obx_check_format[obx_archive] = obx_generic_archive_p;
  t._obx_set_format[obx_archive] = _obx_generic_mkarchive;
  t._obx_slurp_armap = obx_slurp_armap;
  t._obx_slurp_extended_name_table = _obx_slurp_extended_name_table;
  t._obx_read_ar_hdr_fn = _obx_generic_read_ar_hdr;
  t.openr_next_archived_file = obx_generic_openr_next_archived_file;
  t._obx_get_elt_at_index = _obx_generic_get_elt_at_index;
  t._obx_stat_arch_elt = obx_generic_stat_arch_elt;
  t._obx_update_armap_timestamp = obx_true;
}

// The writing slots of a vector that writes System V archives: the map
// with big-endian numbers, a "//" long-name table, names ended by "/".
constexpr void obx_target_archive_writing(obx_target &t) {
  t._obx_write_contents[obx_archive] = _obx_write_archive_contents;
  t._obx_construct_extended_name_table = _obx_archive_coff_construct_extended_name_table;
  t._obx_truncate_arname = obx_dont_truncate_arname;
  t.write_armap = coff_write_armap;
}

}  // namespace obxlib

#endif
