// Reading, writing, seeking and status of a descriptor: host files through
// the cache, growable memory buffers, caller-supplied I/O, archive members.
#include "libobx.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace obxlib {

namespace {

// This flag decides what iostream holds: an obx_in_memory when it is set, a stream or I/O state
// otherwise. Test it before calling memory_of.
bool in_memory(const obx *abx) { return (abx->flags & OBX_FILE_IN_MEMORY) != 0; }

obx_in_memory *memory_of(const obx *abx) { return static_cast<obx_in_memory *>(abx->iostream); }

// Rounds up to a multiple of 128: 1 and 128 give 128, 129 gives 256, and 0 stays 0.
std::uint64_t capacity_for(std::uint64_t size) { return (size + 127) & ~std::uint64_t{127}; }

// Grows an in-memory buffer to new_size bytes; the bytes between the old and
// the new end read as zeros.  On failure the buffer is gone and size is 0.
bool grow_memory(obx_in_memory *bim, std::uint64_t new_size) {
  // This refusal comes before the buffer is touched, so here the old contents and size stay.
  if (new_size > 0xFFFFFFFFu) {
    obx_set_error(obx_error_file_too_big);
    return false;
  }
  // The heap is asked only when the size enters a new 128-byte block: 100 to 120 stays within 128,
  // while 120 to 130 moves to 256.
  if (capacity_for(new_size) > capacity_for(bim->size)) {
    auto *grown = static_cast<obx_byte *>(obx_realloc_or_free(bim->buffer, static_cast<obx_size_type>(capacity_for(new_size))));
    bim->buffer = grown;
    if (grown == nullptr) {
      bim->size = 0;
      return false;
    }
  }
  // Neither a reallocated tail nor the slack of the old block is zeroed by the heap, so the gap is
  // cleared here.
  std::memset(bim->buffer + bim->size, 0, static_cast<std::size_t>(new_size - bim->size));
  bim->size = static_cast<obx_size_type>(new_size);
  return true;
}

// What remains of an archive member from the current position, or the whole
// request for a descriptor that is not a member.
obx_size_type member_limit(const obx *abx, obx_size_type size, bool *limited) {
  *limited = false;
  if (abx->my_archive == nullptr || abx->arelt_data == nullptr)
    return size;
  ufile_ptr member = abx->arelt_data->parsed_size;
  // A position at or past the member's end leaves 0; a plain subtraction would wrap. With a
  // 100-byte member at position 90, a request for 20 becomes 10 and sets limited.
  ufile_ptr remaining = abx->where >= member ? 0 : member - abx->where;
  if (size > remaining) {
    *limited = true;
    return static_cast<obx_size_type>(remaining);
  }
  return size;
}

obx_size_type memory_read(obx *abx, void *buffer, obx_size_type size) {
  obx_in_memory *bim = memory_of(abx);
  obx_size_type get = size;
  // A short read still copies what is there: 5 bytes asked at position 8 of a 10-byte buffer give
  // 2, with the truncated error set and the position at 10.
  if (abx->where + size > bim->size) {
    get = abx->where >= bim->size ? 0 : static_cast<obx_size_type>(bim->size - abx->where);
    obx_set_error(obx_error_file_truncated);
  }
  if (get != 0)
    std::memcpy(buffer, bim->buffer + abx->where, get);
  abx->where += get;
  return get;
}

obx_size_type memory_write(obx *abx, const void *buffer, obx_size_type size) {
  obx_in_memory *bim = memory_of(abx);
  // Only a write that passes the end grows the buffer. If growth fails, the position stays and the
  // 0 returned makes obx_bwrite report the failure.
  if (abx->where + size > bim->size && !grow_memory(bim, abx->where + size))
    return 0;
  // An empty buffer may be a null pointer, which memcpy must not be given even for zero bytes.
  if (size != 0)
    std::memcpy(bim->buffer + abx->where, buffer, size);
  abx->where += size;
  return size;
}

int memory_seek(obx *abx, file_ptr position, int whence) {
  obx_in_memory *bim = memory_of(abx);
  // Unsigned addition handles backward steps: 10 and -4 give 6. A step to before the start wraps
  // to a huge target and falls into the past-the-end case below.
  ufile_ptr target = whence == SEEK_CUR ? abx->where + static_cast<ufile_ptr>(position) : static_cast<ufile_ptr>(position);
  if (target > bim->size) {
    // A descriptor open for writing is extended with zeros up to the target. One that only reads
    // is left at the end of its data and gets an error.
    if (abx->direction == write_direction || abx->direction == both_direction) {
      if (!grow_memory(bim, target))
        return -1;
    } else {
      abx->where = bim->size;
      obx_set_error(obx_error_file_truncated);
      return -1;
    }
  }
  abx->where = target;
  return 0;
}

}  // namespace

obx_size_type obx_bread(void *buffer, obx_size_type size, obx *abx) {
  bool limited;
  // The request is cut to the member first, so that a read cannot run on into the next member of
  // the archive.
  size = member_limit(abx, size, &limited);
  obx_size_type got;
  if (in_memory(abx)) {
    got = memory_read(abx, buffer, size);
  } else if (abx->iovec == nullptr || size == 0) {
    got = 0;
  } else {
    file_ptr n = abx->iovec->bread(abx, buffer, size);
    // A failed read leaves the position as it was and returns all ones, so callers must tell that
    // value from a short count.
    if (n == -1)
      return static_cast<obx_size_type>(-1);
    got = static_cast<obx_size_type>(n);
    abx->where += got;
  }
  // The bytes that were available are still returned; this code tells the caller why there are
  // fewer than it asked for.
  if (limited)
    obx_set_error(obx_error_file_truncated);
  return got;
}

obx_size_type obx_bwrite(const void *buffer, obx_size_type size, obx *abx) {
  obx_size_type put;
  if (in_memory(abx)) {
    put = memory_write(abx, buffer, size);
  } else if (abx->iovec == nullptr) {
    put = 0;
  } else {
    file_ptr n = abx->iovec->bwrite(abx, buffer, size);
    put = static_cast<obx_size_type>(n);
    if (n > 0)
      abx->where += static_cast<ufile_ptr>(n);
  }
  // Short and failed writes end alike, as a system-call error with ENOSPC, replacing any code
  // grow_memory has set. A write of 0 bytes without an iovec counts as complete.
  if (put != size) {
    errno = ENOSPC;
    obx_set_error(obx_error_system_call);
  }
  return put;
}

file_ptr obx_tell(obx *abx) {
  if (in_memory(abx))
    return static_cast<file_ptr>(abx->where);
  file_ptr position = 0;
  if (abx->iovec != nullptr) {
    position = abx->iovec->btell(abx);
    // The stream counts from the start of the archive file, while where counts from the member's
    // origin.
    if (abx->my_archive != nullptr)
      position -= static_cast<file_ptr>(abx->origin);
  }
  // Brings where back in line with the stream, which obx_seek relies on after a failed seek.
  abx->where = static_cast<ufile_ptr>(position);
  return position;
}

int obx_seek(obx *abx, file_ptr position, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR)
    obx_assert("obxio", 272);
  if (whence == SEEK_CUR && position == 0)
    return 0;
  if (in_memory(abx))
    return memory_seek(abx, position, whence);

  // Being there already saves a call. Archives and members are left out because they share one
  // stream, which another member may have moved without changing this where.
  if (whence == SEEK_SET && static_cast<ufile_ptr>(position) == abx->where && abx->format != obx_archive &&
      abx->my_archive == nullptr)
    return 0;
  file_ptr file_position = position;
  // With origin 100, position 20 seeks to 120 in the file while where becomes 20. A relative step
  // needs no shift.
  if (whence == SEEK_SET && abx->my_archive != nullptr)
    file_position += static_cast<file_ptr>(abx->origin);
  int result = abx->iovec != nullptr ? abx->iovec->bseek(abx, file_position, whence) : -1;
  if (result != 0) {
    // obx_tell may change errno, so the seek's own value is kept for the test and handed back to
    // the caller.
    int hold = errno;
    obx_tell(abx);
    if (hold == EINVAL) {
      obx_set_error(obx_error_file_truncated);
    } else {
      obx_set_error(obx_error_system_call);
      errno = hold;
    }
    return result;
  }
  if (whence == SEEK_SET)
    abx->where = static_cast<ufile_ptr>(position);
  else
    abx->where += static_cast<ufile_ptr>(position);
  return 0;
}

int obx_flush(obx *abx) {
  if (in_memory(abx) || abx->iovec == nullptr)
    return 0;
  return abx->iovec->bflush(abx);
}

int obx_stat(obx *abx, struct stat *record) {
  // A memory buffer has no host file to describe, so the call ends the program; callers that may
  // hold one use obx_get_size.
  if (in_memory(abx))
    _obx_abort("obxio", 248, "obx_stat");
  if (abx->iovec == nullptr) {
    obx_set_error(obx_error_system_call);
    return -1;
  }
  int result = abx->iovec->bstat(abx, record);
  if (result < 0)
    obx_set_error(obx_error_system_call);
  return result;
}

long obx_get_mtime(obx *abx) {
  if (abx->mtime_set)
    return abx->mtime;
  struct stat buf;
  if (abx->iovec == nullptr || abx->iovec->bstat(abx, &buf) != 0)
    return 0;
  // mtime_set is left alone, so a later call asks the file again unless that flag has been set
  // elsewhere. A failed stat gives 0.
  abx->mtime = buf.st_mtime;
  return abx->mtime;
}

file_ptr obx_get_size(obx *abx) {
  if (in_memory(abx))
    return memory_of(abx)->size;
  struct stat buf;
  if (abx->iovec == nullptr || abx->iovec->bstat(abx, &buf) != 0)
    return 0;
  return buf.st_size;
}

namespace {

// Only a host file opened for reading keeps a remembered size, forgotten
// when the cache closes it: nothing this process does can shrink it, so a
// range inside the size seen is inside the file now.  A range beyond it is
// checked against a fresh stat, since the file may have grown.
bool size_may_be_remembered(const obx *abx) {
  return !in_memory(abx) && abx->iovec == &cache_iovec && abx->my_archive == nullptr &&
         (abx->direction == no_direction || abx->direction == read_direction);
}

bool range_within(std::uint64_t limit, file_ptr offset, std::uint64_t size) {
  // Subtracting from the limit avoids the wrap that offset + size could have. With limit 100,
  // offset 90 takes size 10 but not 11, and offset 100 takes only size 0.
  return offset >= 0 && static_cast<std::uint64_t>(offset) <= limit && size <= limit - static_cast<std::uint64_t>(offset);
}

}  // namespace

bool obx_range_within_file(obx *abx, file_ptr offset, std::uint64_t size) {
  bool remembered = size_may_be_remembered(abx);
  // A known_size of 0 means that nothing is remembered yet.
  if (remembered && abx->known_size != 0 && range_within(abx->known_size, offset, size))
    return true;
  file_ptr file_size = obx_get_size(abx);
  std::uint64_t limit = file_size > 0 ? static_cast<std::uint64_t>(file_size) : 0;
  abx->known_size = remembered ? limit : 0;
  // A limit of 0 also stands for a size that could not be learnt, so then the range passes and the
  // read itself has to show whether the bytes exist.
  return limit == 0 || range_within(limit, offset, size);
}

file_ptr real_ftell(std::FILE *file) { return ftello(file); }

int real_fseek(std::FILE *file, file_ptr offset, int whence) { return fseeko(file, offset, whence); }

std::FILE *real_fopen(const char *filename, const char *mode) { return std::fopen(filename, mode); }

}  // namespace obxlib
