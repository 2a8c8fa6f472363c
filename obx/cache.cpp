// The open-file cache: at most ten host files stay open; the least recently
// used one that may be reopened by name is closed to make room, and reopened
// at its saved position when it is needed again.
#include "libobx.h"

#include <libkest.h>

#include <sys/stat.h>

#include <cstdio>

namespace obxlib {

namespace {

// The most recently used descriptor, head of the ring through lru_prev/lru_next.
obx *obx_last_cache = nullptr;
int open_files = 0;

std::FILE *stream_of(const obx *abx) { return static_cast<std::FILE *>(abx->iostream); }

// Links abx in just before the head and makes it the head.
void insert(obx *abx) {
  if (obx_last_cache == nullptr) {
    abx->lru_next = abx;
    abx->lru_prev = abx;
  } else {
    abx->lru_next = obx_last_cache;
    abx->lru_prev = obx_last_cache->lru_prev;
    abx->lru_prev->lru_next = abx;
    abx->lru_next->lru_prev = abx;
  }
  obx_last_cache = abx;
}

void snip(obx *abx) {
  abx->lru_prev->lru_next = abx->lru_next;
  abx->lru_next->lru_prev = abx->lru_prev;
  if (abx == obx_last_cache) {
    obx_last_cache = abx->lru_prev;
    if (obx_last_cache == abx)
      obx_last_cache = nullptr;
  }
}

// Remembers where the host stream stands, so that a reopen continues there
// (an archive's stream is also moved by its members' reads and seeks).
void keep_position(obx *abx) {
  file_ptr position = real_ftell(stream_of(abx));
  if (position >= 0)
    abx->where = static_cast<ufile_ptr>(position);
}

// Closes the least recently used cacheable file; TRUE without closing
// anything when no open file may be closed.
obx_boolean close_one() {
  if (obx_last_cache == nullptr)
    return TRUE;
  obx *kill = obx_last_cache->lru_prev;
  while (!kill->cacheable) {
    if (kill == obx_last_cache)
      return TRUE;
    kill = kill->lru_prev;
  }
  keep_position(kill);
  if (kill->direction == no_direction || kill->direction == read_direction) {
    struct stat buf;
    kill->mtime = fstat(fileno(stream_of(kill)), &buf) == 0 ? buf.st_mtime : 0;
    kill->mtime_set = TRUE;
  }
  return obx_cache_delete(kill);
}

// The host stream of abx: the head's directly, others through the lookup.
std::FILE *cache_stream(obx *abx, int flags) {
  if (abx == obx_last_cache)
    return stream_of(abx);
  return obx_cache_lookup_worker(abx, flags);
}

file_ptr cache_bread(obx *abx, void *buffer, file_ptr count) {
  if (count == 0)
    return 0;
  std::FILE *f = cache_stream(abx, 0);
  if (f == nullptr)
    return 0;
  std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), f);
  if (static_cast<file_ptr>(got) < count) {
    if (std::ferror(f)) {
      obx_set_error(obx_error_system_call);
      return -1;
    }
    obx_set_error(obx_error_file_truncated);
  }
  return static_cast<file_ptr>(got);
}

file_ptr cache_bwrite(obx *abx, const void *buffer, file_ptr count) {
  std::FILE *f = cache_stream(abx, 0);
  if (f == nullptr)
    return 0;
  std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), f);
  if (static_cast<file_ptr>(put) < count && std::ferror(f)) {
    obx_set_error(obx_error_system_call);
    return -1;
  }
  return static_cast<file_ptr>(put);
}

file_ptr cache_btell(obx *abx) {
  std::FILE *f = cache_stream(abx, CACHE_NO_OPEN);
  // With the file closed the kept position answers, in host-file terms like
  // the stream's own (a member's is relative to its origin).
  if (f == nullptr)
    return static_cast<file_ptr>(abx->origin + abx->where);
  return real_ftell(f);
}

int cache_bseek(obx *abx, file_ptr offset, int whence) {
  std::FILE *f = cache_stream(abx, whence == SEEK_CUR ? 0 : CACHE_NO_SEEK);
  if (f == nullptr)
    return -1;
  return real_fseek(f, offset, whence);
}

obx_boolean cache_bclose(obx *abx) { return obx_cache_close(abx); }

int cache_bflush(obx *abx) {
  std::FILE *f = cache_stream(abx, CACHE_NO_OPEN);
  if (f == nullptr)
    return 0;
  int result = std::fflush(f);
  if (result < 0)
    obx_set_error(obx_error_system_call);
  return result;
}

int cache_bstat(obx *abx, struct stat *record) {
  std::FILE *f = cache_stream(abx, CACHE_NO_SEEK_ERROR);
  if (f == nullptr)
    return -1;
  int result = fstat(fileno(f), record);
  if (result < 0)
    obx_set_error(obx_error_system_call);
  return result;
}

}  // namespace

const obx_iovec cache_iovec = {cache_bread, cache_bwrite, cache_btell, cache_bseek,
                               cache_bclose, cache_bflush, cache_bstat};

int obx_cache_open_files() { return open_files; }

obx_boolean obx_cache_init(obx *abx) {
  if (abx->iostream == nullptr)
    obx_assert("cache", 386);
  if (open_files >= OBX_CACHE_MAX_OPEN && !close_one())
    return FALSE;
  abx->iovec = &cache_iovec;
  insert(abx);
  ++open_files;
  return TRUE;
}

obx_boolean obx_cache_delete(obx *abx) {
  obx_boolean ok = std::fclose(stream_of(abx)) == 0;
  if (!ok)
    obx_set_error(obx_error_system_call);
  snip(abx);
  abx->iostream = nullptr;
  abx->known_size = 0;
  --open_files;
  return ok;
}

obx_boolean obx_cache_close(obx *abx) {
  if (abx->iovec != &cache_iovec || abx->iostream == nullptr)
    return TRUE;
  keep_position(abx);
  return obx_cache_delete(abx);
}

obx_boolean obx_cache_close_all() {
  obx_boolean ok = TRUE;
  while (obx_last_cache != nullptr)
    ok &= obx_cache_delete(obx_last_cache);
  return ok;
}

std::FILE *obx_open_file(obx *abx) {
  abx->cacheable = TRUE;
  if (open_files >= OBX_CACHE_MAX_OPEN && !close_one())
    return nullptr;
  std::FILE *f = nullptr;
  if (abx->direction == no_direction || abx->direction == read_direction) {
    f = real_fopen(abx->filename, "rb");
  } else if (abx->opened_once) {
    f = real_fopen(abx->filename, "r+b");
    if (f == nullptr)
      f = real_fopen(abx->filename, "w+b");
  } else {
    // A new output replaces an existing file rather than writing through links to it.
    struct stat s;
    if (stat(abx->filename, &s) == 0 && s.st_size != 0)
      kest::unlink_if_ordinary(abx->filename);
    f = real_fopen(abx->filename, "w+b");
    abx->opened_once = TRUE;
  }
  abx->iostream = f;
  if (f == nullptr) {
    obx_set_error(obx_error_system_call);
    return nullptr;
  }
  if (!obx_cache_init(abx)) {
    std::fclose(f);
    abx->iostream = nullptr;
    return nullptr;
  }
  return f;
}

std::FILE *obx_cache_lookup_worker(obx *abx, int flags) {
  if ((abx->flags & OBX_FILE_IN_MEMORY) != 0)
    _obx_abort("cache", 210, "obx_cache_lookup_worker");
  while (abx->my_archive != nullptr)
    abx = abx->my_archive;
  if (abx->iostream != nullptr) {
    if (abx != obx_last_cache) {
      snip(abx);
      insert(abx);
    }
    return stream_of(abx);
  }
  if ((flags & CACHE_NO_OPEN) != 0)
    return nullptr;
  std::FILE *f = obx_open_file(abx);
  if (f != nullptr) {
    if ((flags & CACHE_NO_SEEK) != 0 || real_fseek(f, static_cast<file_ptr>(abx->where), SEEK_SET) == 0 ||
        (flags & CACHE_NO_SEEK_ERROR) != 0)
      return f;
    obx_set_error(obx_error_system_call);
  }
  (*_obx_error_handler)(_("reopening %B: %s\n"), abx, obx_errmsg(obx_get_error()));
  return nullptr;
}

}  // namespace obxlib
