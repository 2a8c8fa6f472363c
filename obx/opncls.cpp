// Descriptors: creating them (host files, adopted streams, caller-supplied
// I/O, files to write, empty ones, archive members), their arena, closing,
// the save and restore around a format probe, and small accessors.
#include "archive.h"
#include "elf-obx.h"

#include <libkest.h>
#include <objalloc.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace obxlib {

unsigned int _obx_id_counter = 0;

namespace {

// Buckets of a new descriptor's section table.
constexpr unsigned int section_table_buckets = 251;

obx_boolean section_table_init(obx_hash_table *table, unsigned int buckets) {
  return obx_hash_table_init_n(table, obx_section_hash_newfunc, _obx_section_hash_entry_size, buckets);
}

bool read_p(const obx *abfd) { return abfd->direction == read_direction || abfd->direction == both_direction; }

// "r+", "w+" and "a+" read and write; other "r" modes read; the rest write.
obx_direction direction_of(const char *mode) {
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    return both_direction;
  return mode[0] == 'r' ? read_direction : write_direction;
}

// A new descriptor whose target is chosen by name or by default; null after
// deleting it when the name names no target.
obx *new_with_target(const char *filename, const char *target) {
  obx *nbfd = _obx_new_obx();
  if (nbfd == nullptr)
    return nullptr;
  if (obx_find_target(target, nbfd) == nullptr) {
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  nbfd->filename = filename;
  return nbfd;
}

// Adopts an open host stream and enters it in the cache.
obx *adopt_stream(obx *nbfd, std::FILE *stream) {
  nbfd->iostream = stream;
  if (!obx_cache_init(nbfd)) {
    std::fclose(stream);
    nbfd->iostream = nullptr;
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  return nbfd;
}

// A closed file that was written as an executable gets the execute bits
// that the umask allows.  An in-memory descriptor has no file: a host file
// that merely shares its name is left alone.
void mark_executable(obx *abfd) {
  if (abfd->direction != write_direction || (abfd->flags & OBX_FILE_EXECUTABLE) == 0 ||
      (abfd->flags & OBX_FILE_IN_MEMORY) != 0)
    return;
  struct stat buf;
  if (stat(abfd->filename, &buf) != 0)
    return;
  mode_t mask = umask(0);
  umask(mask);
  chmod(abfd->filename, (0777 & buf.st_mode) | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask));
}

// ---------------------------------------------------------------- caller-supplied I/O

// Archive members read through their archive's state.
opncls *opncls_of(obx *abfd) {
  while (abfd->my_archive != nullptr)
    abfd = abfd->my_archive;
  return static_cast<opncls *>(abfd->iostream);
}

file_ptr opncls_bread(obx *abfd, void *buffer, file_ptr count) {
  opncls *vec = opncls_of(abfd);
  file_ptr got = vec->pread(abfd, vec->stream, buffer, count, vec->where);
  if (got >= 0)
    vec->where += got;
  return got;
}

file_ptr opncls_bwrite(obx *, const void *, file_ptr) { return -1; }

file_ptr opncls_btell(obx *abfd) { return opncls_of(abfd)->where; }

int opncls_bseek(obx *abfd, file_ptr offset, int whence) {
  opncls *vec = opncls_of(abfd);
  switch (whence) {
  case SEEK_SET:
    vec->where = offset;
    return 0;
  case SEEK_CUR:
    vec->where += offset;
    return 0;
  default:
    return -1;
  }
}

// Without a close function there is nothing that can fail.  A member
// leaves the stream to its archive.
obx_boolean opncls_bclose(obx *abfd) {
  if (abfd->my_archive != nullptr)
    return TRUE;
  opncls *vec = opncls_of(abfd);
  obx_boolean result = TRUE;
  if (vec != nullptr && vec->close != nullptr)
    result = vec->close(abfd, vec->stream);
  abfd->iostream = nullptr;
  return result;
}

int opncls_bflush(obx *) { return 0; }

int opncls_bstat(obx *abfd, struct stat *record) {
  std::memset(record, 0, sizeof *record);
  opncls *vec = opncls_of(abfd);
  return vec->stat != nullptr ? vec->stat(abfd, vec->stream, record) : 0;
}

}  // namespace

const obx_iovec opncls_iovec = {opncls_bread, opncls_bwrite, opncls_btell, opncls_bseek,
                                opncls_bclose, opncls_bflush, opncls_bstat};

// ---------------------------------------------------------------- creation

obx *_obx_new_obx() {
  auto *nbfd = static_cast<obx *>(obx_zmalloc(sizeof(obx)));
  if (nbfd == nullptr)
    return nullptr;
  nbfd->id = _obx_id_counter++;
  nbfd->memory = kest::objalloc_create();
  if (nbfd->memory == nullptr) {
    obx_set_error(obx_error_no_memory);
    std::free(nbfd);
    return nullptr;
  }
  nbfd->arch_info = &obx_default_arch_struct;
  if (!section_table_init(&nbfd->section_htab, section_table_buckets)) {
    kest::objalloc_free(nbfd->memory);
    std::free(nbfd);
    return nullptr;
  }
  nbfd->format = obx_unknown;
  nbfd->direction = no_direction;
  nbfd->flags = OBX_NO_FLAGS;
  return nbfd;
}

obx *_obx_new_obx_contained_in(obx *archive) {
  obx *nbfd = _obx_new_obx();
  if (nbfd == nullptr)
    return nullptr;
  nbfd->xvec = archive->xvec;
  nbfd->iovec = archive->iovec;
  nbfd->my_archive = archive;
  nbfd->direction = read_direction;
  nbfd->target_defaulted = archive->target_defaulted;
  return nbfd;
}

obx *obx_fopen(const char *filename, const char *target, const char *mode, int fd) {
  obx *nbfd = new_with_target(filename, target);
  if (nbfd == nullptr)
    return nullptr;
  std::FILE *stream = fd != -1 ? fdopen(fd, mode) : real_fopen(filename, mode);
  if (stream == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  nbfd->direction = direction_of(mode);
  if (adopt_stream(nbfd, stream) == nullptr)
    return nullptr;
  nbfd->opened_once = TRUE;
  nbfd->cacheable = fd == -1;
  return nbfd;
}

obx *obx_openr(const char *filename, const char *target) { return obx_fopen(filename, target, "rb", -1); }

obx *obx_fdopenr(const char *filename, const char *target, int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags == -1) {
    obx_set_error(obx_error_system_call);
    return nullptr;
  }
  const char *mode;
  switch (flags & O_ACCMODE) {
  case O_RDONLY:
    mode = "rb";
    break;
  case O_WRONLY:
  case O_RDWR:
    mode = "r+b";
    break;
  default:
    _obx_abort("opncls", 322, "obx_fdopenr");
  }
  return obx_fopen(filename, target, mode, fd);
}

obx *obx_openstreamr(const char *filename, const char *target, void *stream) {
  obx *nbfd = new_with_target(filename, target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->direction = read_direction;
  nbfd->iostream = stream;
  if (!obx_cache_init(nbfd)) {
    nbfd->iostream = nullptr;
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  return nbfd;
}

obx *obx_openr_iovec(const char *filename, const char *target, obx_iovec_open_fn open, void *open_closure,
                     obx_iovec_pread_fn pread, obx_iovec_close_fn close, obx_iovec_stat_fn stat) {
  obx *nbfd = new_with_target(filename, target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->direction = read_direction;
  void *stream = open(nbfd, open_closure);
  if (stream == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  auto *vec = static_cast<opncls *>(obx_zalloc(nbfd, sizeof(opncls)));
  if (vec == nullptr) {
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  vec->stream = stream;
  vec->pread = pread;
  vec->close = close;
  vec->stat = stat;
  nbfd->iovec = &opncls_iovec;
  nbfd->iostream = vec;
  return nbfd;
}

obx *obx_openw(const char *filename, const char *target) {
  obx *nbfd = new_with_target(filename, target);
  if (nbfd == nullptr)
    return nullptr;
  nbfd->direction = write_direction;
  if (obx_open_file(nbfd) == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbfd);
    return nullptr;
  }
  return nbfd;
}

obx *obx_create(const char *filename, obx *templ) {
  obx *nbfd = _obx_new_obx();
  if (nbfd == nullptr)
    return nullptr;
  nbfd->filename = filename;
  if (templ != nullptr) {
    nbfd->xvec = templ->xvec;
  } else if (obx_find_target(nullptr, nbfd) == nullptr) {
    _obx_delete_obx(nbfd);
    obx_set_error(obx_error_invalid_target);
    return nullptr;
  }
  nbfd->direction = no_direction;
  obx_set_format(nbfd, obx_object);
  return nbfd;
}

obx_boolean obx_make_writable(obx *abfd) {
  if (abfd->direction != no_direction) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // On the heap, not the arena: freeing a member's cached information
  // (as writing an archive map does) must leave its bytes readable.
  auto *bim = static_cast<obx_in_memory *>(obx_malloc(sizeof(obx_in_memory)));
  if (bim == nullptr)
    return FALSE;
  *bim = obx_in_memory{0, nullptr};
  abfd->iostream = bim;
  abfd->flags |= OBX_FILE_IN_MEMORY;
  abfd->direction = write_direction;
  abfd->where = 0;
  return TRUE;
}

obx_boolean obx_make_readable(obx *abfd) {
  if (abfd->direction != write_direction || (abfd->flags & OBX_FILE_IN_MEMORY) == 0) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  if (!OBX_SEND_FMT(abfd, _obx_write_contents, (abfd)))
    return FALSE;
  if (!OBX_SEND(abfd, _close_and_cleanup, (abfd)))
    return FALSE;

  abfd->arch_info = &obx_default_arch_struct;
  abfd->where = 0;
  abfd->format = obx_unknown;
  abfd->my_archive = nullptr;
  abfd->origin = 0;
  abfd->opened_once = FALSE;
  abfd->output_has_begun = FALSE;
  abfd->section_count = 0;
  abfd->usrdata = nullptr;
  abfd->cacheable = FALSE;
  abfd->flags = OBX_FILE_IN_MEMORY;
  abfd->mtime_set = FALSE;
  abfd->target_defaulted = TRUE;
  abfd->direction = read_direction;
  abfd->sections = nullptr;
  abfd->symcount = 0;
  abfd->outsymbols = nullptr;
  abfd->tdata.any = nullptr;
  obx_section_list_clear(abfd);
  obx_check_format(abfd, obx_object);
  return TRUE;
}

// ---------------------------------------------------------------- closing

void _obx_delete_obx(obx *abfd) {
  if ((abfd->flags & OBX_FILE_IN_MEMORY) != 0 && abfd->iostream != nullptr) {
    std::free(static_cast<obx_in_memory *>(abfd->iostream)->buffer);
    std::free(abfd->iostream);
  }
  if (abfd->memory != nullptr) {
    obx_hash_table_free(&abfd->section_htab);
    kest::objalloc_free(abfd->memory);
  }
  std::free(abfd);
}

obx_boolean _obx_free_cached_info(obx *abfd) {
  if (abfd->memory != nullptr) {
    obx_hash_table_free(&abfd->section_htab);
    kest::objalloc_free(abfd->memory);
  }
  abfd->sections = nullptr;
  abfd->section_last = nullptr;
  abfd->outsymbols = nullptr;
  abfd->tdata.any = nullptr;
  abfd->usrdata = nullptr;
  abfd->memory = nullptr;
  return TRUE;
}

obx_boolean obx_close(obx *abfd) {
  if (abfd->direction == write_direction || abfd->direction == both_direction) {
    if (!OBX_SEND_FMT(abfd, _obx_write_contents, (abfd)))
      return FALSE;
  }
  _obx_archive_close_and_cleanup(abfd);
  if (!OBX_SEND(abfd, _close_and_cleanup, (abfd)))
    return FALSE;
  obx_boolean ok = TRUE;
  if ((abfd->flags & OBX_FILE_IN_MEMORY) == 0 && abfd->iovec != nullptr)
    ok = abfd->iovec->bclose(abfd);
  if (ok)
    mark_executable(abfd);
  _obx_delete_obx(abfd);
  return ok;
}

obx_boolean obx_close_all_done(obx *abfd) {
  _obx_archive_close_and_cleanup(abfd);
  obx_boolean ok = obx_cache_close(abfd);
  if (ok)
    mark_executable(abfd);
  _obx_delete_obx(abfd);
  return ok;
}

// ---------------------------------------------------------------- arena

void *obx_alloc(obx *abfd, obx_size_type size) {
  // Rounding up to 8 must not wrap the 32-bit size.
  void *block = size <= 0xFFFFFFF8u ? kest::objalloc_alloc(abfd->memory, size) : nullptr;
  if (block == nullptr)
    obx_set_error(obx_error_no_memory);
  return block;
}

void *obx_zalloc(obx *abfd, obx_size_type size) {
  void *block = obx_alloc(abfd, size);
  if (block != nullptr)
    std::memset(block, 0, size);
  return block;
}

void *obx_alloc2(obx *abfd, obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_alloc(abfd, total) : nullptr;
}

void *obx_zalloc2(obx *abfd, obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_zalloc(abfd, total) : nullptr;
}

void obx_release(obx *abfd, void *block) { kest::objalloc_free_block(abfd->memory, block); }

// ---------------------------------------------------------------- probes

obx_boolean obx_preserve_save(obx *abfd, obx_preserve *preserve) {
  preserve->tdata = abfd->tdata.any;
  preserve->arch_info = abfd->arch_info;
  preserve->flags = abfd->flags;
  preserve->sections = abfd->sections;
  preserve->section_last = abfd->section_last;
  preserve->section_count = abfd->section_count;
  preserve->section_htab = abfd->section_htab;
  preserve->marker = nullptr;
  if (!obx_hash_table_init(&abfd->section_htab, obx_section_hash_newfunc, _obx_section_hash_entry_size)) {
    // The descriptor keeps its own table, untouched by the failed attempt.
    abfd->section_htab = preserve->section_htab;
    return FALSE;
  }
  abfd->tdata.any = nullptr;
  abfd->arch_info = &obx_default_arch_struct;
  abfd->flags &= OBX_FILE_IN_MEMORY;
  abfd->sections = nullptr;
  abfd->section_last = nullptr;
  abfd->section_count = 0;
  return TRUE;
}

void obx_preserve_restore(obx *abfd, obx_preserve *preserve) {
  obx_hash_table_free(&abfd->section_htab);
  abfd->tdata.any = preserve->tdata;
  abfd->arch_info = preserve->arch_info;
  abfd->flags = preserve->flags;
  abfd->section_htab = preserve->section_htab;
  abfd->sections = preserve->sections;
  abfd->section_last = preserve->section_last;
  abfd->section_count = preserve->section_count;
  if (preserve->marker != nullptr) {
    obx_release(abfd, preserve->marker);
    preserve->marker = nullptr;
  }
}

void obx_preserve_finish(obx *, obx_preserve *preserve) { obx_hash_table_free(&preserve->section_htab); }

const obx_target *_obx_probe_preserving(obx *abfd, obx_boolean (*mkobject)(obx *), bool (*scan)(obx *)) {
  const obx_vma old_start = abfd->start_address;
  const unsigned int old_symcount = abfd->symcount;
  obx_preserve preserve;
  if (!obx_preserve_save(abfd, &preserve))
    return nullptr;
  if (mkobject(abfd)) {
    preserve.marker = abfd->tdata.any;
    if (scan(abfd)) {
      obx_preserve_finish(abfd, &preserve);
      return abfd->xvec;
    }
  }
  obx_preserve_restore(abfd, &preserve);
  abfd->start_address = old_start;
  abfd->symcount = old_symcount;
  return nullptr;
}

// ---------------------------------------------------------------- accessors

obx_boolean obx_set_start_address(obx *abfd, obx_vma address) {
  abfd->start_address = address;
  return TRUE;
}

obx_boolean obx_set_file_flags(obx *abfd, flagword flags) {
  if (abfd->format != obx_object) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  if (read_p(abfd)) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  abfd->flags = flags;
  if ((flags & abfd->xvec->object_flags) != flags) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  return TRUE;
}

namespace {

bool is_elf(const obx *abfd) { return obx_get_flavour(abfd) == obx_target_elf_flavour; }

// The format data holding the small-data size and gp value.
elf_obj_tdata *elf_object_data(const obx *abfd) {
  return abfd->format == obx_object && is_elf(abfd) ? elf_tdata(abfd) : nullptr;
}

}  // namespace

int obx_get_arch_size(obx *abfd) {
  return is_elf(abfd) ? get_elf_backend_data(abfd)->s->arch_size : -1;
}

int obx_get_sign_extend_vma(obx *abfd) {
  if (is_elf(abfd))
    return get_elf_backend_data(abfd)->sign_extend_vma;
  static constexpr const char *sign_extending[] = {
      "coff-go32", "pe-i386", "pei-i386", "pe-x86-64", "pei-x86-64", "pe-arm-wince-little", "pei-arm-wince-little",
  };
  for (const char *name : sign_extending)
    if (std::strcmp(abfd->xvec->name, name) == 0)
      return 1;
  obx_set_error(obx_error_wrong_format);
  return -1;
}

unsigned int obx_get_gp_size(obx *abfd) {
  elf_obj_tdata *tdata = elf_object_data(abfd);
  return tdata != nullptr ? tdata->gp_size : 0;
}

void obx_set_gp_size(obx *abfd, unsigned int size) {
  if (elf_obj_tdata *tdata = elf_object_data(abfd))
    tdata->gp_size = size;
}

obx_vma _obx_get_gp_value(obx *abfd) {
  elf_obj_tdata *tdata = elf_object_data(abfd);
  return tdata != nullptr ? tdata->gp : 0;
}

void _obx_set_gp_value(obx *abfd, obx_vma value) {
  if (abfd == nullptr)
    _obx_abort("obx", 1028, "_obx_set_gp_value");
  if (elf_obj_tdata *tdata = elf_object_data(abfd))
    tdata->gp = value;
}

obx_vma obx_scan_vma(const char *text, const char **end, int base) {
  char *stop = nullptr;
  obx_vma value = static_cast<obx_vma>(std::strtoul(text, &stop, base));
  if (end != nullptr)
    *end = stop;
  return value;
}

void obx_sprintf_vma(obx *, char *buffer, obx_vma value) {
  std::sprintf(buffer, "%08lx", static_cast<unsigned long>(value));
}

void obx_fprintf_vma(obx *, void *stream, obx_vma value) {
  std::fprintf(static_cast<std::FILE *>(stream), "%08lx", static_cast<unsigned long>(value));
}

obx_boolean obx_alt_mach_code(obx *abfd, int alternative) {
  if (!is_elf(abfd) || elf_tdata(abfd) == nullptr)
    return FALSE;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  int code;
  switch (alternative) {
  case 0: code = bed->elf_machine_code; break;
  case 1: code = bed->elf_machine_alt1; break;
  case 2: code = bed->elf_machine_alt2; break;
  default: return FALSE;
  }
  if (code == 0)
    return FALSE;
  elf_elfheader(abfd)->e_machine = static_cast<std::uint16_t>(code);
  return TRUE;
}

obx_boolean obx_record_phdr(obx *abfd, unsigned long type, obx_boolean flags_valid, flagword flags,
                            obx_boolean at_valid, obx_vma at, obx_boolean includes_filehdr,
                            obx_boolean includes_phdrs, unsigned int count, asection **sections) {
  if (!is_elf(abfd))
    return TRUE;
  // Without its format data a descriptor has no list to take the request.
  if (elf_tdata(abfd) == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  elf_segment_map *m = _obx_elf_new_segment_map(abfd, count);
  if (m == nullptr)
    return FALSE;
  m->p_type = static_cast<std::uint32_t>(type);
  m->p_flags = flags;
  m->p_paddr = at;
  m->p_flags_valid = flags_valid ? 1 : 0;
  m->p_paddr_valid = at_valid ? 1 : 0;
  m->includes_filehdr = includes_filehdr ? 1 : 0;
  m->includes_phdrs = includes_phdrs ? 1 : 0;
  if (count != 0)
    std::memcpy(m->sections, sections, count * sizeof(asection *));
  elf_segment_map **tail = &elf_tdata(abfd)->segment_map;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = m;
  return TRUE;
}

obx_byte *obx_get_relocated_section_contents(obx *abfd, obx_link_info *info, obx_link_order *link_order,
                                             obx_byte *data, obx_boolean relocatable, asymbol **symbols) {
  return OBX_SEND(abfd, _obx_get_relocated_section_contents, (abfd, info, link_order, data, relocatable, symbols));
}

namespace {

const elf_backend_data *emulation_backend(const char *name, int line, const char *function) {
  const obx_target *target = obx_find_target(name, nullptr);
  if (target == nullptr || target->flavour != obx_target_elf_flavour)
    _obx_abort("obx", line, function);
  return static_cast<const elf_backend_data *>(target->backend_data);
}

// The named target and every ELF target of its alternative chain.
void set_emulation_page_size(const char *name, bool maximum, obx_vma size) {
  const obx_target *start = obx_find_target(name, nullptr);
  for (const obx_target *t = start; t != nullptr;) {
    if (t->flavour == obx_target_elf_flavour) {
      const auto *bed = static_cast<const elf_backend_data *>(t->backend_data);
      (maximum ? bed->maxpagesize : bed->commonpagesize) = size;
    }
    t = t->alternative_target;
    if (t == start)
      break;
  }
}

}  // namespace

obx_vma obx_emul_get_maxpagesize(const char *name) {
  return emulation_backend(name, 1632, "obx_emul_get_maxpagesize")->maxpagesize;
}

obx_vma obx_emul_get_commonpagesize(const char *name) {
  return emulation_backend(name, 1704, "obx_emul_get_commonpagesize")->commonpagesize;
}

void obx_emul_set_maxpagesize(const char *name, obx_vma size) {
  set_emulation_page_size(name, true, size);
}

void obx_emul_set_commonpagesize(const char *name, obx_vma size) {
  set_emulation_page_size(name, false, size);
}

// ---------------------------------------------------------------- separate debugging files

namespace {

constexpr const char debuglink_section_name[] = ".zyx_debuglink";

// The CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320), one entry per byte value.
constexpr auto crc32_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The CRC-32 of an open file's whole contents, read in 8 KiB chunks.
std::uint32_t file_crc32(std::FILE *file) {
  static unsigned char buffer[8 * 1024];
  std::uint32_t crc = 0;
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) != 0)
    crc = static_cast<std::uint32_t>(obx_calc_zyx_debuglink_crc32(crc, buffer, count));
  return crc;
}

// Only a regular file is a candidate: a directory, device or pipe named by
// the link section must not be read for ever or block the lookup, so the
// file is opened without waiting and checked before it is read.
std::FILE *open_regular_file(const char *name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st;
  std::FILE *file = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    file = fdopen(fd, "rb");
  if (file == nullptr)
    close(fd);
  return file;
}

// A heap string of the parts joined; null when the heap is exhausted.
char *concat_path(std::initializer_list<const char *> parts) {
  std::size_t length = 1;
  for (const char *p : parts)
    length += std::strlen(p);
  auto *path = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length)));
  if (path == nullptr)
    return nullptr;
  path[0] = '\0';
  for (const char *p : parts)
    std::strcat(path, p);
  return path;
}

// The size of the link section for a base name: the name, at least one NUL
// up to a multiple of 4, and the CRC.
obx_size_type debuglink_size(const char *base) {
  return static_cast<obx_size_type>((std::strlen(base) & ~std::size_t{3}) + 8);
}

}  // namespace

unsigned long obx_calc_zyx_debuglink_crc32(unsigned long crc, const unsigned char *buffer, std::size_t length) {
  std::uint32_t value = ~static_cast<std::uint32_t>(crc);
  for (std::size_t i = 0; i < length; ++i)
    value = crc32_table[(value ^ buffer[i]) & 0xFF] ^ (value >> 8);
  return ~value;
}

obx_boolean separate_debug_file_exists(const char *name, unsigned long crc) {
  if (name == nullptr) {
    obx_assert("opncls", 1181);
    return FALSE;
  }
  std::FILE *file = open_regular_file(name);
  if (file == nullptr)
    return FALSE;
  std::uint32_t file_crc = file_crc32(file);
  std::fclose(file);
  return file_crc == static_cast<std::uint32_t>(crc);
}

namespace {

// The name and CRC of a descriptor's link section; false (with the error
// code set for a malformed section) when it has none or it does not read.
bool read_debuglink(obx *abfd, char **name, unsigned long *crc) {
  asection *section = obx_get_section_by_name(abfd, debuglink_section_name);
  if (section == nullptr)
    return false;
  obx_byte *contents = nullptr;
  if (!obx_malloc_and_get_section(abfd, section, &contents)) {
    std::free(contents);
    return false;
  }
  obx_size_type size = section->rawsize != 0 ? section->rawsize : section->size;
  // The name must end inside the section and the CRC after it must fit.
  const void *nul = contents != nullptr ? std::memchr(contents, '\0', size) : nullptr;
  std::size_t name_length = nul != nullptr ? static_cast<std::size_t>(static_cast<const obx_byte *>(nul) - contents) : 0;
  std::size_t crc_offset = (name_length + 4) & ~std::size_t{3};
  if (nul == nullptr || name_length == 0 || crc_offset + 4 > size) {
    obx_set_error(nul != nullptr && name_length == 0 ? obx_error_no_debug_section : obx_error_bad_value);
    std::free(contents);
    return false;
  }
  *crc = obx_get_32(abfd, contents + crc_offset);
  *name = reinterpret_cast<char *>(contents);
  return true;
}

}  // namespace

char *obx_follow_zyx_debuglink(obx *abfd, const char *dir) {
  if (abfd == nullptr) {
    obx_assert("opncls", 1222);
    return nullptr;
  }
  if (dir == nullptr)
    dir = ".";
  if (abfd->filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  char *base = nullptr;
  unsigned long crc = 0;
  if (!read_debuglink(abfd, &base, &crc))
    return nullptr;

  // The file's own directory, up to and including its last separator.
  std::size_t dir_length = 0;
  for (std::size_t i = 0; abfd->filename[i] != '\0'; ++i)
    if (abfd->filename[i] == '/' || abfd->filename[i] == '\\')
      dir_length = i + 1;
  char *file_dir = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(dir_length + 1)));
  if (file_dir == nullptr) {
    std::free(base);
    return nullptr;
  }
  std::memcpy(file_dir, abfd->filename, dir_length);
  file_dir[dir_length] = '\0';

  std::size_t global_length = std::strlen(dir);
  bool separator = !(global_length <= 1 || dir[global_length - 1] == '/' || file_dir[0] == '/');
  char *candidates[] = {
      concat_path({file_dir, base}),
      concat_path({file_dir, ".debug/", base}),
      concat_path({dir, separator ? "/" : "", file_dir, base}),
  };
  char *found = nullptr;
  for (char *&candidate : candidates) {
    if (found == nullptr && candidate != nullptr && separate_debug_file_exists(candidate, crc)) {
      found = candidate;
      candidate = nullptr;
    }
    std::free(candidate);
  }
  std::free(file_dir);
  std::free(base);
  return found;
}

asection *obx_create_zyx_debuglink_section(obx *abfd, const char *filename) {
  if (abfd == nullptr || filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  if (obx_get_section_by_name(abfd, debuglink_section_name) != nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  constexpr flagword flags = OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY | OBX_SECT_DEBUGGING;
  asection *section = obx_make_section_with_flags(abfd, debuglink_section_name, flags);
  if (section == nullptr)
    return nullptr;
  if (!obx_set_section_size(abfd, section, debuglink_size(kest::lbasename(filename))))
    return nullptr;
  return section;
}

obx_boolean obx_fill_in_zyx_debuglink_section(obx *abfd, asection *section, const char *filename) {
  if (abfd == nullptr || section == nullptr || filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  std::FILE *file = real_fopen(filename, "rb");
  if (file == nullptr) {
    obx_set_error(obx_error_system_call);
    return FALSE;
  }
  std::uint32_t crc = file_crc32(file);
  std::fclose(file);

  const char *base = kest::lbasename(filename);
  obx_size_type size = debuglink_size(base);
  auto *contents = static_cast<obx_byte *>(obx_zmalloc(size));
  if (contents == nullptr)
    return FALSE;
  std::memcpy(contents, base, std::strlen(base));
  obx_put_32(abfd, crc, contents + size - 4);
  obx_boolean ok = obx_set_section_contents(abfd, section, contents, 0, size);
  std::free(contents);
  return ok;
}

}  // namespace obxlib
