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

// Goes up once for each descriptor that _obx_new_obx begins, even if a later step of its creation
// fails, so ids can have gaps.
unsigned int _obx_id_counter = 0;

namespace {

// Buckets of a new descriptor's section table.
constexpr unsigned int section_table_buckets = 251;

obx_boolean section_table_init(obx_hash_table *table, unsigned int buckets) {
  return obx_hash_table_init_n(table, obx_section_hash_newfunc, _obx_section_hash_entry_size, buckets);
}

bool read_p(const obx *abx) { return abx->direction == read_direction || abx->direction == both_direction; }

// "r+", "w+" and "a+" read and write; other "r" modes read; the rest write.
obx_direction direction_of(const char *mode) {
  // The plus is looked for only as the second character, so it must follow the letter directly, as
  // in the "r+b" that obx_fdopenr passes.
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    return both_direction;
  return mode[0] == 'r' ? read_direction : write_direction;
}

// A new descriptor whose target is chosen by name or by default; null after
// deleting it when the name names no target.
obx *new_with_target(const char *filename, const char *target) {
  obx *nbx = _obx_new_obx();
  if (nbx == nullptr)
    return nullptr;
  if (obx_find_target(target, nbx) == nullptr) {
    _obx_delete_obx(nbx);
    return nullptr;
  }
  // Only the pointer is stored. The caller's string must outlive the descriptor, since
  // mark_executable and obx_follow_zyx_debuglink still read it later.
  nbx->filename = filename;
  return nbx;
}

// Adopts an open host stream and enters it in the cache.
obx *adopt_stream(obx *nbx, std::FILE *stream) {
  nbx->iostream = stream;
  // On failure both the stream and the descriptor are gone, so the caller must touch neither and
  // just return null.
  if (!obx_cache_init(nbx)) {
    std::fclose(stream);
    nbx->iostream = nullptr;
    _obx_delete_obx(nbx);
    return nullptr;
  }
  return nbx;
}

// A closed file that was written as an executable gets the execute bits
// that the umask allows.  An in-memory descriptor has no file: a host file
// that merely shares its name is left alone.
void mark_executable(obx *abx) {
  // Needs the filename and flags, so it has to run before _obx_delete_obx, and after the stream is
  // closed.
  if (abx->direction != write_direction || (abx->flags & OBX_FILE_EXECUTABLE) == 0 ||
      (abx->flags & OBX_FILE_IN_MEMORY) != 0)
    return;
  struct stat buf;
  if (stat(abx->filename, &buf) != 0)
    return;
  // The umask can be read only by setting it, so 0 goes in and the old value goes straight back.
  mode_t mask = umask(0);
  umask(mask);
  // Mode 0644 becomes 0755 under umask 022 and 0744 under umask 077. The 0777 mask drops the
  // set-id and sticky bits.
  chmod(abx->filename, (0777 & buf.st_mode) | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask));
}

// ---------------------------------------------------------------- caller-supplied I/O

// Archive members read through their archive's state.
opncls *opncls_of(obx *abx) {
  // Climbs to the outermost archive, since a member nested in another archive has no I/O state of
  // its own.
  while (abx->my_archive != nullptr)
    abx = abx->my_archive;
  return static_cast<opncls *>(abx->iostream);
}

file_ptr opncls_bread(obx *abx, void *buffer, file_ptr count) {
  opncls *vec = opncls_of(abx);
  // The callback gets its position as an argument. The cursor in vec is shared by the archive and
  // its members, so a read through one moves it for the others, and obx_seek must come first when
  // switching between them.
  file_ptr got = vec->pread(abx, vec->stream, buffer, count, vec->where);
  if (got >= 0)
    vec->where += got;
  return got;
}

// Caller-supplied I/O has no write function; the -1 makes obx_bwrite report a system-call error.
file_ptr opncls_bwrite(obx *, const void *, file_ptr) { return -1; }

file_ptr opncls_btell(obx *abx) { return opncls_of(abx)->where; }

int opncls_bseek(obx *abx, file_ptr offset, int whence) {
  opncls *vec = opncls_of(abx);
  switch (whence) {
  case SEEK_SET:
    // The new position is not compared with any size, so one past the end shows up only when the
    // next pread finds no bytes.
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
obx_boolean opncls_bclose(obx *abx) {
  if (abx->my_archive != nullptr)
    return TRUE;
  opncls *vec = opncls_of(abx);
  obx_boolean result = TRUE;
  // The state pointer is null if the stream was already closed here, because iostream is cleared
  // below.
  if (vec != nullptr && vec->close != nullptr)
    result = vec->close(abx, vec->stream);
  // The opncls block lies in the descriptor's arena, so it is only detached here and goes when
  // that arena is freed.
  abx->iostream = nullptr;
  return result;
}

int opncls_bflush(obx *) { return 0; }

int opncls_bstat(obx *abx, struct stat *record) {
  // Without a stat function the call succeeds with a size of 0, which obx_range_within_file takes
  // as unknown.
  std::memset(record, 0, sizeof *record);
  opncls *vec = opncls_of(abx);
  return vec->stat != nullptr ? vec->stat(abx, vec->stream, record) : 0;
}

}  // namespace

// The functions are matched to the fields of obx_iovec by position, so both must keep the same
// order.
const obx_iovec opncls_iovec = {opncls_bread, opncls_bwrite, opncls_btell, opncls_bseek,
                                opncls_bclose, opncls_bflush, opncls_bstat};

// ---------------------------------------------------------------- creation

obx *_obx_new_obx() {
  // Zeroed memory gives each field not set below its starting state of 0 or null, such as where,
  // iostream, iovec and my_archive.
  auto *nbx = static_cast<obx *>(obx_zmalloc(sizeof(obx)));
  if (nbx == nullptr)
    return nullptr;
  nbx->id = _obx_id_counter++;
  nbx->memory = kest::objalloc_create();
  if (nbx->memory == nullptr) {
    obx_set_error(obx_error_no_memory);
    std::free(nbx);
    return nullptr;
  }
  nbx->arch_info = &obx_default_arch_struct;
  // From here on a failure has to undo the arena as well as the descriptor, in the reverse order
  // of their creation.
  if (!section_table_init(&nbx->section_htab, section_table_buckets)) {
    kest::objalloc_free(nbx->memory);
    std::free(nbx);
    return nullptr;
  }
  nbx->format = obx_unknown;
  nbx->direction = no_direction;
  nbx->flags = OBX_NO_FLAGS;
  return nbx;
}

// Makes a member that borrows its archive's target and I/O functions. Its iostream stays null and
// its origin 0: opncls_of finds the stream through my_archive, and the caller has to fill in the
// origin. Being read_direction, it is not written out by obx_close.
obx *_obx_new_obx_contained_in(obx *archive) {
  obx *nbx = _obx_new_obx();
  if (nbx == nullptr)
    return nullptr;
  nbx->xvec = archive->xvec;
  nbx->iovec = archive->iovec;
  nbx->my_archive = archive;
  nbx->direction = read_direction;
  nbx->target_defaulted = archive->target_defaulted;
  return nbx;
}

obx *obx_fopen(const char *filename, const char *target, const char *mode, int fd) {
  obx *nbx = new_with_target(filename, target);
  if (nbx == nullptr)
    return nullptr;
  // An fd of -1 means open by name. Otherwise the stream takes the fd over, and closing the stream
  // closes it; if fdopen itself fails, the fd remains the caller's.
  std::FILE *stream = fd != -1 ? fdopen(fd, mode) : real_fopen(filename, mode);
  if (stream == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbx);
    return nullptr;
  }
  nbx->direction = direction_of(mode);
  if (adopt_stream(nbx, stream) == nullptr)
    return nullptr;
  nbx->opened_once = TRUE;
  // Set only for a file opened by name, since a caller's fd cannot be got back from the filename
  // once it is closed.
  nbx->cacheable = fd == -1;
  return nbx;
}

obx *obx_openr(const char *filename, const char *target) { return obx_fopen(filename, target, "rb", -1); }

obx *obx_fdopenr(const char *filename, const char *target, int fd) {
  // fdopen needs a mode that agrees with the access the fd already has, so the fd is asked first.
  // An invalid fd fails here, before a descriptor is made.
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
  obx *nbx = new_with_target(filename, target);
  if (nbx == nullptr)
    return nullptr;
  nbx->direction = read_direction;
  nbx->iostream = stream;
  if (!obx_cache_init(nbx)) {
    // Unlike adopt_stream, this leaves the stream open when the cache refuses it: the caller
    // supplied it and still owns it.
    nbx->iostream = nullptr;
    _obx_delete_obx(nbx);
    return nullptr;
  }
  return nbx;
}

obx *obx_openr_iovec(const char *filename, const char *target, obx_iovec_open_fn open, void *open_closure,
                     obx_iovec_pread_fn pread, obx_iovec_close_fn close, obx_iovec_stat_fn stat) {
  obx *nbx = new_with_target(filename, target);
  if (nbx == nullptr)
    return nullptr;
  nbx->direction = read_direction;
  // The open callback already sees a descriptor with its filename, target and direction, but
  // without I/O functions, so it cannot read through the descriptor yet.
  void *stream = open(nbx, open_closure);
  if (stream == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbx);
    return nullptr;
  }
  // Zeroed arena memory starts the read cursor at 0 and lets the state live as long as the
  // descriptor's arena.
  auto *vec = static_cast<opncls *>(obx_zalloc(nbx, sizeof(opncls)));
  if (vec == nullptr) {
    _obx_delete_obx(nbx);
    return nullptr;
  }
  vec->stream = stream;
  vec->pread = pread;
  vec->close = close;
  vec->stat = stat;
  nbx->iovec = &opncls_iovec;
  nbx->iostream = vec;
  return nbx;
}

obx *obx_openw(const char *filename, const char *target) {
  obx *nbx = new_with_target(filename, target);
  if (nbx == nullptr)
    return nullptr;
  nbx->direction = write_direction;
  if (obx_open_file(nbx) == nullptr) {
    obx_set_error(obx_error_system_call);
    _obx_delete_obx(nbx);
    return nullptr;
  }
  return nbx;
}

// Creates an object with no stream and no direction. For one kept in memory, obx_make_writable
// comes next, then the contents, then obx_make_readable to read the result back.
obx *obx_create(const char *filename, obx *templ) {
  obx *nbx = _obx_new_obx();
  if (nbx == nullptr)
    return nullptr;
  nbx->filename = filename;
  if (templ != nullptr) {
    nbx->xvec = templ->xvec;
  } else if (obx_find_target(nullptr, nbx) == nullptr) {
    _obx_delete_obx(nbx);
    // Set after the lookup and the deletion, so this is the code the caller sees.
    obx_set_error(obx_error_invalid_target);
    return nullptr;
  }
  nbx->direction = no_direction;
  obx_set_format(nbx, obx_object);
  return nbx;
}

obx_boolean obx_make_writable(obx *abx) {
  // Only a descriptor that has no direction yet, such as one from obx_create, may become a memory
  // buffer; otherwise iostream could already hold a stream that would be lost.
  if (abx->direction != no_direction) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // On the heap, not the arena: freeing a member's cached information
  // (as writing an archive map does) must leave its bytes readable.
  auto *bim = static_cast<obx_in_memory *>(obx_malloc(sizeof(obx_in_memory)));
  if (bim == nullptr)
    return FALSE;
  *bim = obx_in_memory{0, nullptr};
  // The pointer and the flag have to change together, because the flag tells in_memory and
  // _obx_delete_obx how to treat iostream. The buffer itself is null until the first write grows
  // it.
  abx->iostream = bim;
  abx->flags |= OBX_FILE_IN_MEMORY;
  abx->direction = write_direction;
  abx->where = 0;
  return TRUE;
}

obx_boolean obx_make_readable(obx *abx) {
  // Works only after obx_make_writable, since both the direction and the memory flag are required.
  if (abx->direction != write_direction || (abx->flags & OBX_FILE_IN_MEMORY) == 0) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // The contents must reach the buffer while the format's data and sections still exist; the
  // cleanup and the reset below discard them.
  if (!OBX_SEND_FMT(abx, _obx_write_contents, (abx)))
    return FALSE;
  if (!OBX_SEND(abx, _close_and_cleanup, (abx)))
    return FALSE;

  // From here the descriptor is put back to a newly opened state, while iostream keeps the buffer
  // just written, so reading starts at its first byte.
  abx->arch_info = &obx_default_arch_struct;
  abx->where = 0;
  abx->format = obx_unknown;
  abx->my_archive = nullptr;
  abx->origin = 0;
  abx->opened_once = FALSE;
  abx->output_has_begun = FALSE;
  abx->section_count = 0;
  abx->usrdata = nullptr;
  abx->cacheable = FALSE;
  // A plain assignment, so flags of the written object are dropped and only the one describing
  // iostream is kept.
  abx->flags = OBX_FILE_IN_MEMORY;
  abx->mtime_set = FALSE;
  abx->target_defaulted = TRUE;
  abx->direction = read_direction;
  abx->sections = nullptr;
  abx->symcount = 0;
  abx->outsymbols = nullptr;
  abx->tdata.any = nullptr;
  obx_section_list_clear(abx);
  // The answer is not passed on: TRUE from this function says that the bytes were written and the
  // state reset, not that the format was recognised.
  obx_check_format(abx, obx_object);
  return TRUE;
}

// ---------------------------------------------------------------- closing

void _obx_delete_obx(obx *abx) {
  // A host stream is not closed here, so callers close it first. Only the memory buffer and its
  // header, both on the heap, belong to this function.
  if ((abx->flags & OBX_FILE_IN_MEMORY) != 0 && abx->iostream != nullptr) {
    std::free(static_cast<obx_in_memory *>(abx->iostream)->buffer);
    std::free(abx->iostream);
  }
  // Null after _obx_free_cached_info, which has already freed the table and arena; the test keeps
  // them from being freed twice.
  if (abx->memory != nullptr) {
    obx_hash_table_free(&abx->section_htab);
    kest::objalloc_free(abx->memory);
  }
  std::free(abx);
}

obx_boolean _obx_free_cached_info(obx *abx) {
  if (abx->memory != nullptr) {
    obx_hash_table_free(&abx->section_htab);
    kest::objalloc_free(abx->memory);
  }
  abx->sections = nullptr;
  abx->section_last = nullptr;
  abx->outsymbols = nullptr;
  abx->tdata.any = nullptr;
  abx->usrdata = nullptr;
  // Marks the arena as gone for _obx_delete_obx. Nothing may be allocated for this descriptor
  // afterwards, as obx_alloc passes this pointer on untested.
  abx->memory = nullptr;
  return TRUE;
}

obx_boolean obx_close(obx *abx) {
  // Writing comes first because it needs the sections and format data that the two cleanups
  // release. If the write or the format cleanup fails, FALSE is returned with the descriptor still
  // allocated; a failed stream close still deletes it.
  if (abx->direction == write_direction || abx->direction == both_direction) {
    if (!OBX_SEND_FMT(abx, _obx_write_contents, (abx)))
      return FALSE;
  }
  _obx_archive_close_and_cleanup(abx);
  if (!OBX_SEND(abx, _close_and_cleanup, (abx)))
    return FALSE;
  obx_boolean ok = TRUE;
  // A memory buffer has no stream to close; _obx_delete_obx frees it.
  if ((abx->flags & OBX_FILE_IN_MEMORY) == 0 && abx->iovec != nullptr)
    ok = abx->iovec->bclose(abx);
  // The stream is closed by now, so buffered data has been written before the mode changes. A file
  // whose close failed gets no execute bits.
  if (ok)
    mark_executable(abx);
  _obx_delete_obx(abx);
  return ok;
}

// Closes without sending _obx_write_contents or the format's cleanup, so the caller must have
// completed the output already. The descriptor is freed whether or not the stream closes well.
obx_boolean obx_close_all_done(obx *abx) {
  _obx_archive_close_and_cleanup(abx);
  obx_boolean ok = obx_cache_close(abx);
  if (ok)
    mark_executable(abx);
  _obx_delete_obx(abx);
  return ok;
}

// ---------------------------------------------------------------- arena

void *obx_alloc(obx *abx, obx_size_type size) {
  // Rounding up to 8 must not wrap the 32-bit size.
  void *block = size <= 0xFFFFFFF8u ? kest::objalloc_alloc(abx->memory, size) : nullptr;
  // A size refused before the arena was asked also ends here, so both causes give the same error.
  if (block == nullptr)
    obx_set_error(obx_error_no_memory);
  return block;
}

void *obx_zalloc(obx *abx, obx_size_type size) {
  void *block = obx_alloc(abx, size);
  if (block != nullptr)
    std::memset(block, 0, size);
  return block;
}

void *obx_alloc2(obx *abx, obx_size_type count, obx_size_type size) {
  obx_size_type total;
  // A product that does not fit gives null rather than a short block: 0x20000000 entries of 8
  // bytes would wrap to 0 in 32 bits.
  return _obx_checked_product(count, size, &total) ? obx_alloc(abx, total) : nullptr;
}

void *obx_zalloc2(obx *abx, obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_zalloc(abx, total) : nullptr;
}

// The arena works like a stack: freeing a block also frees everything allocated after it. Pass
// only a block whose later neighbours are no longer needed.
void obx_release(obx *abx, void *block) { kest::objalloc_free_block(abx->memory, block); }

// ---------------------------------------------------------------- probes

obx_boolean obx_preserve_save(obx *abx, obx_preserve *preserve) {
  preserve->tdata = abx->tdata.any;
  preserve->arch_info = abx->arch_info;
  preserve->flags = abx->flags;
  preserve->sections = abx->sections;
  preserve->section_last = abx->section_last;
  preserve->section_count = abx->section_count;
  // The struct copy shares its storage with the live table, so that one must be initialised afresh
  // and not freed. After a successful save, exactly one of obx_preserve_restore and
  // obx_preserve_finish has to follow.
  preserve->section_htab = abx->section_htab;
  // Stays null until the probe has made its format data, so an early restore releases nothing from
  // the arena.
  preserve->marker = nullptr;
  if (!obx_hash_table_init(&abx->section_htab, obx_section_hash_newfunc, _obx_section_hash_entry_size)) {
    // The descriptor keeps its own table, untouched by the failed attempt.
    abx->section_htab = preserve->section_htab;
    return FALSE;
  }
  abx->tdata.any = nullptr;
  abx->arch_info = &obx_default_arch_struct;
  // The memory flag has to survive because iostream is unchanged; without it the probe's reads
  // would take the buffer for a host stream.
  abx->flags &= OBX_FILE_IN_MEMORY;
  abx->sections = nullptr;
  abx->section_last = nullptr;
  abx->section_count = 0;
  return TRUE;
}

void obx_preserve_restore(obx *abx, obx_preserve *preserve) {
  // The probe's own table goes first, since the saved one is about to overwrite the only reference
  // to it.
  obx_hash_table_free(&abx->section_htab);
  abx->tdata.any = preserve->tdata;
  abx->arch_info = preserve->arch_info;
  abx->flags = preserve->flags;
  abx->section_htab = preserve->section_htab;
  abx->sections = preserve->sections;
  abx->section_last = preserve->section_last;
  abx->section_count = preserve->section_count;
  // Releasing the marker also takes back what the probe allocated after it, so a failed probe does
  // not leave those blocks in the arena.
  if (preserve->marker != nullptr) {
    obx_release(abx, preserve->marker);
    preserve->marker = nullptr;
  }
}

// The probe succeeded and its state stays in the descriptor, so only the old section table is left
// to free.
void obx_preserve_finish(obx *, obx_preserve *preserve) { obx_hash_table_free(&preserve->section_htab); }

const obx_target *_obx_probe_preserving(obx *abx, obx_boolean (*mkobject)(obx *), bool (*scan)(obx *)) {
  // These two fields are not part of obx_preserve, so they are kept here and put back by hand
  // after a failed probe.
  const obx_vma old_start = abx->start_address;
  const unsigned int old_symcount = abx->symcount;
  obx_preserve preserve;
  if (!obx_preserve_save(abx, &preserve))
    return nullptr;
  if (mkobject(abx)) {
    // Taken before the scan, because the scan's allocations follow this block and have to go with
    // it if the file does not match.
    preserve.marker = abx->tdata.any;
    if (scan(abx)) {
      obx_preserve_finish(abx, &preserve);
      return abx->xvec;
    }
  }
  // Reached when either mkobject or scan fails; in the first case the marker is still null. The
  // caller gets null and can try another target.
  obx_preserve_restore(abx, &preserve);
  abx->start_address = old_start;
  abx->symcount = old_symcount;
  return nullptr;
}

// ---------------------------------------------------------------- accessors

obx_boolean obx_set_start_address(obx *abx, obx_vma address) {
  abx->start_address = address;
  return TRUE;
}

obx_boolean obx_set_file_flags(obx *abx, flagword flags) {
  if (abx->format != obx_object) {
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  // A descriptor that is being read takes its flags from the file, so setting them is allowed only
  // for output or before a direction is chosen.
  if (read_p(abx)) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  abx->flags = flags;
  // True when a requested bit is one the target lacks: with 0x12 asked and 0x02 supported, the
  // masked value 0x02 differs from 0x12.
  if ((flags & abx->xvec->object_flags) != flags) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  return TRUE;
}

namespace {

bool is_elf(const obx *abx) { return obx_get_flavour(abx) == obx_target_elf_flavour; }

// The format data holding the small-data size and gp value.
elf_obj_tdata *elf_object_data(const obx *abx) {
  // Null for anything but an ELF object, which makes the getters below return 0 and the setters do
  // nothing.
  return abx->format == obx_object && is_elf(abx) ? elf_tdata(abx) : nullptr;
}

}  // namespace

int obx_get_arch_size(obx *abx) {
  // The -1 for a target other than ELF comes without an error code being set.
  return is_elf(abx) ? get_elf_backend_data(abx)->s->arch_size : -1;
}

int obx_get_sign_extend_vma(obx *abx) {
  if (is_elf(abx))
    return get_elf_backend_data(abx)->sign_extend_vma;
  // Targets other than ELF have no backend field to ask, so they are recognised by exact name. A
  // name outside this list gives -1 and an error, which callers must not take for true.
  static constexpr const char *sign_extending[] = {
      "coff-go32", "pe-i386", "pei-i386", "pe-x86-64", "pei-x86-64", "pe-arm-wince-little", "pei-arm-wince-little",
  };
  for (const char *name : sign_extending)
    if (std::strcmp(abx->xvec->name, name) == 0)
      return 1;
  obx_set_error(obx_error_wrong_format);
  return -1;
}

unsigned int obx_get_gp_size(obx *abx) {
  elf_obj_tdata *tdata = elf_object_data(abx);
  return tdata != nullptr ? tdata->gp_size : 0;
}

void obx_set_gp_size(obx *abx, unsigned int size) {
  if (elf_obj_tdata *tdata = elf_object_data(abx))
    tdata->gp_size = size;
}

obx_vma _obx_get_gp_value(obx *abx) {
  elf_obj_tdata *tdata = elf_object_data(abx);
  return tdata != nullptr ? tdata->gp : 0;
}

void _obx_set_gp_value(obx *abx, obx_vma value) {
  if (abx == nullptr)
    _obx_abort("obx", 1028, "_obx_set_gp_value");
  if (elf_obj_tdata *tdata = elf_object_data(abx))
    tdata->gp = value;
}

obx_vma obx_scan_vma(const char *text, const char **end, int base) {
  char *stop = nullptr;
  // Text without digits gives 0 with end at the start of the text, so comparing the two tells it
  // from a real zero. A number beyond unsigned long comes back from strtoul as the largest value,
  // before the cast.
  obx_vma value = static_cast<obx_vma>(std::strtoul(text, &stop, base));
  if (end != nullptr)
    *end = stop;
  return value;
}

void obx_sprintf_vma(obx *, char *buffer, obx_vma value) {
  // Eight is the least number of digits, not the most: 0x1234 prints as 00001234, but a 64-bit
  // value may take 16, so the buffer needs room for 17 characters.
  std::sprintf(buffer, "%08lx", static_cast<unsigned long>(value));
}

void obx_fprintf_vma(obx *, void *stream, obx_vma value) {
  std::fprintf(static_cast<std::FILE *>(stream), "%08lx", static_cast<unsigned long>(value));
}

obx_boolean obx_alt_mach_code(obx *abx, int alternative) {
  if (!is_elf(abx) || elf_tdata(abx) == nullptr)
    return FALSE;
  const elf_backend_data *bed = get_elf_backend_data(abx);
  int code;
  switch (alternative) {
  case 0: code = bed->elf_machine_code; break;
  case 1: code = bed->elf_machine_alt1; break;
  case 2: code = bed->elf_machine_alt2; break;
  default: return FALSE;
  }
  // A code of 0 means that the backend has no such alternative, and the header is left as it was.
  if (code == 0)
    return FALSE;
  elf_elfheader(abx)->e_machine = static_cast<std::uint16_t>(code);
  return TRUE;
}

obx_boolean obx_record_phdr(obx *abx, unsigned long type, obx_boolean flags_valid, flagword flags,
                            obx_boolean at_valid, obx_vma at, obx_boolean includes_filehdr,
                            obx_boolean includes_phdrs, unsigned int count, asection **sections) {
  // Program headers exist only in ELF, so for other targets the request is ignored and counts as
  // done.
  if (!is_elf(abx))
    return TRUE;
  // Without its format data a descriptor has no list to take the request.
  if (elf_tdata(abx) == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  elf_segment_map *m = _obx_elf_new_segment_map(abx, count);
  if (m == nullptr)
    return FALSE;
  m->p_type = static_cast<std::uint32_t>(type);
  m->p_flags = flags;
  m->p_paddr = at;
  // The flags and address are stored in any case; these bits tell later users whether the caller
  // really chose them.
  m->p_flags_valid = flags_valid ? 1 : 0;
  m->p_paddr_valid = at_valid ? 1 : 0;
  m->includes_filehdr = includes_filehdr ? 1 : 0;
  m->includes_phdrs = includes_phdrs ? 1 : 0;
  // With no sections the array pointer may be null, so memcpy is skipped.
  if (count != 0)
    std::memcpy(m->sections, sections, count * sizeof(asection *));
  // Pointing at the link rather than at the entry lets an empty list and a filled one be handled
  // alike. Appending keeps the segments in the order they were recorded.
  elf_segment_map **tail = &elf_tdata(abx)->segment_map;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = m;
  return TRUE;
}

obx_byte *obx_get_relocated_section_contents(obx *abx, obx_link_info *info, obx_link_order *link_order,
                                             obx_byte *data, obx_boolean relocatable, asymbol **symbols) {
  return OBX_SEND(abx, _obx_get_relocated_section_contents, (abx, info, link_order, data, relocatable, symbols));
}

namespace {

const elf_backend_data *emulation_backend(const char *name, int line, const char *function) {
  const obx_target *target = obx_find_target(name, nullptr);
  // Asking for the page size of an unknown or non-ELF name ends the program, reported with the
  // line and function passed in. The setters below just ignore such a name.
  if (target == nullptr || target->flavour != obx_target_elf_flavour)
    _obx_abort("obx", line, function);
  return static_cast<const elf_backend_data *>(target->backend_data);
}

// The named target and every ELF target of its alternative chain.
void set_emulation_page_size(const char *name, bool maximum, obx_vma size) {
  const obx_target *start = obx_find_target(name, nullptr);
  for (const obx_target *t = start; t != nullptr;) {
    if (t->flavour == obx_target_elf_flavour) {
      // The backend record belongs to the target and not to one descriptor, so the new size holds
      // for everything in the process that uses this target.
      const auto *bed = static_cast<const elf_backend_data *>(t->backend_data);
      (maximum ? bed->maxpagesize : bed->commonpagesize) = size;
    }
    t = t->alternative_target;
    // The chain may end in null or lead back to its start. With A and B naming each other, both
    // are set once and the walk stops on returning to A.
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
    // Eight steps push one byte through the polynomial. For 128, seven shifts leave 1 and the last
    // step gives 0xEDB88320; for 0 the entry stays 0.
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The CRC-32 of an open file's whole contents, read in 8 KiB chunks.
std::uint32_t file_crc32(std::FILE *file) {
  // One buffer shared by all calls, so two checksums must not run at the same time.
  static unsigned char buffer[8 * 1024];
  std::uint32_t crc = 0;
  std::size_t count;
  // Each chunk's result is the starting value for the next, which gives the same CRC as one pass
  // over the whole file. An empty file gives 0.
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
  // Once fdopen succeeds the stream owns the fd and fclose will close it. With no stream, the fd
  // still has to be closed here.
  if (file == nullptr)
    close(fd);
  return file;
}

// A heap string of the parts joined; null when the heap is exhausted.
char *concat_path(std::initializer_list<const char *> parts) {
  // Starts at 1 to leave room for the closing NUL.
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
  // A 5-letter name gives 4 + 8 = 12: the name, three NULs and the CRC at offset 8. A 4-letter
  // name also takes 12, with four NULs, and a 3-letter one takes 8.
  return static_cast<obx_size_type>((std::strlen(base) & ~std::size_t{3}) + 8);
}

}  // namespace

unsigned long obx_calc_zyx_debuglink_crc32(unsigned long crc, const unsigned char *buffer, std::size_t length) {
  // The inversion here undoes the one at the end of the previous call, which is what lets chunks
  // be chained. Begin with 0; an empty buffer returns the value it was given.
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
  // The name alone is not enough: the file must be regular, and its contents must have the CRC
  // stored in the link section.
  std::FILE *file = open_regular_file(name);
  if (file == nullptr)
    return FALSE;
  std::uint32_t file_crc = file_crc32(file);
  std::fclose(file);
  // Cut to 32 bits because unsigned long may be wider than the checksum.
  return file_crc == static_cast<std::uint32_t>(crc);
}

namespace {

// The name and CRC of a descriptor's link section; false (with the error
// code set for a malformed section) when it has none or it does not read.
bool read_debuglink(obx *abx, char **name, unsigned long *crc) {
  asection *section = obx_get_section_by_name(abx, debuglink_section_name);
  if (section == nullptr)
    return false;
  obx_byte *contents = nullptr;
  if (!obx_malloc_and_get_section(abx, section, &contents)) {
    std::free(contents);
    return false;
  }
  obx_size_type size = section->rawsize != 0 ? section->rawsize : section->size;
  // The name must end inside the section and the CRC after it must fit.
  const void *nul = contents != nullptr ? std::memchr(contents, '\0', size) : nullptr;
  std::size_t name_length = nul != nullptr ? static_cast<std::size_t>(static_cast<const obx_byte *>(nul) - contents) : 0;
  // Rounds up past the name and its NUL to a multiple of 4, matching debuglink_size: a name of 5
  // gives offset 8, and one of 3 gives 4.
  std::size_t crc_offset = (name_length + 4) & ~std::size_t{3};
  // In a 12-byte section a 5-letter name fits exactly, as 8 + 4 is 12, while an 8-letter one would
  // need 16 and is refused. An empty name is reported as no debug section, other failures as a bad
  // value.
  if (nul == nullptr || name_length == 0 || crc_offset + 4 > size) {
    obx_set_error(nul != nullptr && name_length == 0 ? obx_error_no_debug_section : obx_error_bad_value);
    std::free(contents);
    return false;
  }
  *crc = obx_get_32(abx, contents + crc_offset);
  *name = reinterpret_cast<char *>(contents);
  // The name is the start of the section copy itself, so the caller frees the whole copy by
  // freeing the name.
  return true;
}

}  // namespace

// Looks beside the file, then in .debug/ below its directory, then under dir, and returns the
// first path whose contents match the stored CRC. The result is a heap string that the caller
// frees; null means that nothing matched or a step failed.
char *obx_follow_zyx_debuglink(obx *abx, const char *dir) {
  if (abx == nullptr) {
    obx_assert("opncls", 1222);
    return nullptr;
  }
  if (dir == nullptr)
    dir = ".";
  if (abx->filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  char *base = nullptr;
  unsigned long crc = 0;
  if (!read_debuglink(abx, &base, &crc))
    return nullptr;

  // The file's own directory, up to and including its last separator.
  std::size_t dir_length = 0;
  // For /usr/bin/ls this ends at 9, giving /usr/bin/. A bare name leaves 0 and an empty directory,
  // so the first two candidates are relative to the current one.
  for (std::size_t i = 0; abx->filename[i] != '\0'; ++i)
    if (abx->filename[i] == '/' || abx->filename[i] == '\\')
      dir_length = i + 1;
  char *file_dir = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(dir_length + 1)));
  if (file_dir == nullptr) {
    std::free(base);
    return nullptr;
  }
  std::memcpy(file_dir, abx->filename, dir_length);
  file_dir[dir_length] = '\0';

  std::size_t global_length = std::strlen(dir);
  // A slash is added only where neither side brings one: /dbg and bin/ need it, while /dbg and
  // /usr/bin/ do not.
  bool separator = !(global_length <= 1 || dir[global_length - 1] == '/' || file_dir[0] == '/');
  char *candidates[] = {
      concat_path({file_dir, base}),
      concat_path({file_dir, ".debug/", base}),
      concat_path({dir, separator ? "/" : "", file_dir, base}),
  };
  char *found = nullptr;
  for (char *&candidate : candidates) {
    // A path that could not be built for lack of memory is null and is passed over, so the others
    // still get their chance.
    if (found == nullptr && candidate != nullptr && separate_debug_file_exists(candidate, crc)) {
      found = candidate;
      // Clearing the entry keeps the free below from releasing the path that is returned; the
      // losing paths are freed as the loop goes on.
      candidate = nullptr;
    }
    std::free(candidate);
  }
  std::free(file_dir);
  std::free(base);
  return found;
}

asection *obx_create_zyx_debuglink_section(obx *abx, const char *filename) {
  if (abx == nullptr || filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  // A descriptor holds one link section at most, and a second request is refused rather than given
  // the existing one.
  if (obx_get_section_by_name(abx, debuglink_section_name) != nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return nullptr;
  }
  constexpr flagword flags = OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY | OBX_SECT_DEBUGGING;
  asection *section = obx_make_section_with_flags(abx, debuglink_section_name, flags);
  if (section == nullptr)
    return nullptr;
  // Only the last part of the path is stored. The section gets its size here and its bytes from
  // obx_fill_in_zyx_debuglink_section, which must be given a file with a base name of the same
  // length class for the sizes to agree.
  if (!obx_set_section_size(abx, section, debuglink_size(kest::lbasename(filename))))
    return nullptr;
  return section;
}

obx_boolean obx_fill_in_zyx_debuglink_section(obx *abx, asection *section, const char *filename) {
  if (abx == nullptr || section == nullptr || filename == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  std::FILE *file = real_fopen(filename, "rb");
  if (file == nullptr) {
    obx_set_error(obx_error_system_call);
    return FALSE;
  }
  // The checksum covers the debug file as it is now, so the file must be finished first; a later
  // change to it would make the lookup reject it.
  std::uint32_t crc = file_crc32(file);
  std::fclose(file);

  const char *base = kest::lbasename(filename);
  obx_size_type size = debuglink_size(base);
  // Zeroed memory supplies the NUL after the name and the padding, so only the name and the CRC
  // are copied in.
  auto *contents = static_cast<obx_byte *>(obx_zmalloc(size));
  if (contents == nullptr)
    return FALSE;
  std::memcpy(contents, base, std::strlen(base));
  // The last four bytes are the offset that read_debuglink works out from the name: 8 for a
  // 5-letter name in 12 bytes. Both sides go through the descriptor's 32-bit access functions, so
  // the byte order agrees.
  obx_put_32(abx, crc, contents + size - 4);
  obx_boolean ok = obx_set_section_contents(abx, section, contents, 0, size);
  std::free(contents);
  return ok;
}

}  // namespace obxlib
