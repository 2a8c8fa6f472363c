// libFuzzer target: reading any bytes as an archive.  Recognition by each
// listed ELF vector, every member opened, checked as an object and
// stat'ed, every map entry opened, one level of archive held in an archive,
// and the 16-bit-count map reader called by itself.
#include "archive.h"
#include "fuzz_input.h"

#include <aout/ar.h>

#include <sys/stat.h>

#include <cstring>

using namespace obxlib;

namespace {

// Bounds that keep one input's work small; the iteration itself must end
// without them.
constexpr int member_limit = 64;
constexpr symindex map_limit = 256;

void exercise_member(obx *member) {
  struct stat st;
  (void)obx_generic_stat_arch_elt(member, &st);
  char buffer[256];
  if (obx_seek(member, 0, SEEK_SET) == 0)
    (void)obx_bread(buffer, sizeof buffer, member);
  if (obx_check_format(member, obx_object))
    for (asection *s = member->sections; s != nullptr; s = s->next)
      (void)std::strlen(s->name);
}

void exercise_archive(obx *archive, bool nested) {
  int count = 0;
  for (obx *m = obx_openr_next_archived_file(archive, nullptr); m != nullptr && count < member_limit;
       m = obx_openr_next_archived_file(archive, m), ++count) {
    (void)std::strlen(m->filename);
    if (!nested && obx_check_format(m, obx_archive))
      exercise_archive(m, true);
    else
      exercise_member(m);
  }
  carsym *entry = nullptr;
  for (symindex i = obx_get_next_mapent(archive, OBX_NO_MORE_SYMBOLS, &entry); i != OBX_NO_MORE_SYMBOLS && i < map_limit;
       i = obx_get_next_mapent(archive, i, &entry)) {
    (void)std::strlen(entry->name);
    if (obx *m = _obx_generic_get_elt_at_index(archive, i))
      (void)std::strlen(m->filename);
  }
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  for (const char *target : {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big"}) {
    obx *abx = fuzz::open_bytes(in, target);
    if (abx == nullptr)
      return 0;
    if (obx_check_format(abx, obx_archive))
      exercise_archive(abx, false);
    obx_close(abx);
  }

  obx *bare = fuzz::open_bytes(in, "elf32-littlearm");
  if (bare == nullptr)
    return 0;
  bare->format = obx_archive;
  if (_obx_generic_mkarchive(bare) && obx_seek(bare, SARMAG, SEEK_SET) == 0) {
    bare->tdata.aout_ar_data->first_file_filepos = SARMAG;
    if (obx_slurp_bsd_armap_f2(bare))
      exercise_archive(bare, true);
  }
  obx_close(bare);
  return 0;
}
