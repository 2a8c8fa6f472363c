// Reading Unix archives: the format data of an archive descriptor, its
// member cache, and the archive operations that target vectors install.
#ifndef OBX_ARCHIVE_H
#define OBX_ARCHIVE_H

#include "libobx.h"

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

// An entry of the member cache (on the archive's arena).
struct ar_cache {
  file_ptr ptr;
  obx *arobx;
};

const obx_target *obx_generic_archive_p(obx *abfd);
obx_boolean _obx_generic_mkarchive(obx *abfd);
obx_boolean obx_slurp_armap(obx *abfd);
obx_boolean obx_slurp_bsd_armap_f2(obx *abfd);
obx_boolean _obx_slurp_extended_name_table(obx *abfd);
void *_obx_generic_read_ar_hdr(obx *abfd);
void *_obx_generic_read_ar_hdr_mag(obx *abfd, const char *mag);
obx *_obx_get_elt_at_filepos(obx *archive, file_ptr filepos);
obx *_obx_generic_get_elt_at_index(obx *abfd, symindex index);
obx *obx_generic_openr_next_archived_file(obx *archive, obx *last_file);
obx *_obx_create_empty_archive_element_shell(obx *archive);
obx *_obx_look_for_obx_in_cache(obx *archive, file_ptr filepos);
obx_boolean _obx_add_obx_to_archive_cache(obx *archive, file_ptr filepos, obx *member);
int obx_generic_stat_arch_elt(obx *abfd, struct stat *buf);

// Run when a descriptor is closed: an archive closes the members still in
// its cache and frees the cache; a member leaves its archive's cache.
void _obx_archive_close_and_cleanup(obx *abfd);

// The slots of a vector whose files may be members of an archive but which
// reads no archive itself: setting the archive format, and member status.
constexpr void obx_target_archive_member(obx_target &t) {
  t._obx_set_format[obx_archive] = _obx_generic_mkarchive;
  t._obx_stat_arch_elt = obx_generic_stat_arch_elt;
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

}  // namespace obxlib

#endif
