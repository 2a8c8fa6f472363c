// The default host-callback table: the simulated program's descriptors 0-9
// over host descriptors, alias rings, in-process pipes, console streams and
// the printers every simulator notice goes through.
#include "callback.h"
#include "libkest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace armsim {
namespace {

// An extra slot one past the program's descriptors, used as a ring member. fd_buddy links
// descriptors that share a host descriptor into a circle, and a descriptor alone in its ring
// points at itself. The sentinel sits in the ring of 0, 1 and 2, so that ring can never shrink to
// one program descriptor and its host descriptors are not closed.
constexpr int SENTINEL = MAX_CALLBACK_FDS;

// Standard output is one host stream shared by the console slots and the
// printers, so their output keeps its order; anything for standard error or
// a wait for standard input first lets pending output show.
void flush_pending_stdout() { std::fflush(stdout); }

// A negative buddy marks a closed slot. The range test comes first so that a wild number from the
// simulated program does not index the table.
bool fd_open(const host_callback *cb, int fd) {
  return fd >= 0 && fd < MAX_CALLBACK_FDS && cb->fd_buddy[fd] >= 0;
}

// Answers false and records the table's own EINVAL for a descriptor that is
// out of range or closed.
bool check_fd(host_callback *cb, int fd) {
  if (fd_open(cb, fd))
    return true;
  cb->last_errno = EINVAL;
  return false;
}

// The host call is passed as the argument and so has finished before errno is read. The value is
// stored on success too, which means last_errno tells something only after a failing result.
template <typename Result> Result record_errno(host_callback *cb, Result result) {
  cb->last_errno = errno;
  return result;
}

// The buffer belongs to the writer's slot. Resetting pointer and size together lets a later write
// start afresh through xrealloc.
void free_pipe_buffer(host_callback *cb, int writer) {
  std::free(cb->pipe_buffer[writer].buffer);
  cb->pipe_buffer[writer].buffer = nullptr;
  cb->pipe_buffer[writer].size = 0;
}

// An end whose partner has closed points at itself.
bool pipe_partner_gone(const host_callback *cb, int fd) {
  int partner = cb->ispipe[fd] > 0 ? cb->ispipe[fd] : -cb->ispipe[fd];
  return partner == fd;
}

// Unread bytes die with either end; the surviving end is left pointing at
// itself, which later reads (end of file) and writes (broken pipe) see.
int close_pipe_end(host_callback *cb, int fd) {
  int old = cb->ispipe[fd];
  int reader = old > 0 ? fd : -old;
  int writer = old > 0 ? old : fd;
  // Both are equal when the partner closed earlier. The buffer was released then, so there is
  // nothing left to empty.
  if (reader != writer) {
    if (cb->pipe_buffer[writer].size > 0)
      cb->pipe_empty(cb, reader, writer);
    free_pipe_buffer(cb, writer); // also the block an empty write made
    // The reader's size field is its read position. It must go back to 0 because, once the writer
    // is gone, read_pipe looks at the reader's own slot as the source and takes a size of 0 as end
    // of file.
    cb->pipe_buffer[reader].size = 0;
  }
  int other = old > 0 ? old : -old;
  cb->pipe_buffer[fd].size = 0;
  cb->ispipe[fd] = 0;
  // Negating the old value keeps the survivor's direction. Closing reader 3 of the pair 3 and 4
  // has old = 4 and sets ispipe[4] = -4, still a writer. Closing writer 4 has old = -3 and sets
  // ispipe[3] = 3, still a reader.
  if (other != fd && fd_open(cb, other))
    cb->ispipe[other] = static_cast<short>(-old);
  return 0;
}

int os_close(host_callback *cb, int fd) {
  if (!check_fd(cb, fd))
    return -1;
  // Walks the ring to the member that points at fd, so that fd can be unlinked. If the walk ends
  // on fd itself, this was the last alias, and just then is the pipe or the host descriptor
  // closed.
  int prev = fd;
  while (cb->fd_buddy[prev] != fd)
    prev = cb->fd_buddy[prev];
  int result = 0;
  if (prev != fd)
    cb->fd_buddy[prev] = cb->fd_buddy[fd];
  else if (cb->ispipe[fd] != 0)
    result = close_pipe_end(cb, fd);
  else
    result = record_errno(cb, ::close(cb->fdmap[fd]));
  cb->fd_buddy[fd] = -1;
  return result;
}

int os_get_errno(host_callback *cb) { return cb_host_to_target_errno(cb, cb->last_errno); }

int os_isatty(host_callback *cb, int fd) {
  if (!check_fd(cb, fd))
    return -1;
  return record_errno(cb, ::isatty(cb->fdmap[fd]));
}

// Unlike record_errno users, this leaves last_errno unchanged on success.
long os_lseek(host_callback *cb, int fd, long offset, int whence) {
  if (!check_fd(cb, fd))
    return -1;
  off_t result = ::lseek(cb->fdmap[fd], static_cast<off_t>(offset), whence);
  if (result < 0)
    cb->last_errno = errno;
  return static_cast<long>(result);
}

int os_open(host_callback *cb, const char *name, int flags) {
  // Picks the lowest free descriptor, as POSIX open does, and does so before opening the host
  // file, so a full table leaves no host descriptor behind.
  int fd = 0;
  while (fd < MAX_CALLBACK_FDS && cb->fd_buddy[fd] >= 0)
    ++fd;
  if (fd == MAX_CALLBACK_FDS) {
    cb->last_errno = EMFILE;
    return -1;
  }
  // The mode 0644 matters when the flags create the file, and the host's umask still applies to
  // it.
  int host = ::open(name, cb_target_to_host_open(cb, flags), 0644);
  if (host < 0) {
    cb->last_errno = errno;
    return host;
  }
  cb->fdmap[fd] = host;
  // Pointing at itself makes the new descriptor a ring of one, which is the form os_close expects.
  cb->fd_buddy[fd] = static_cast<short>(fd);
  return fd;
}

int read_pipe(host_callback *cb, int reader, char *buffer, int length) {
  int writer = cb->ispipe[reader];
  auto &source = cb->pipe_buffer[writer];
  // A reference to the reader's size field, used as the count of bytes already consumed from the
  // writer's buffer.
  int &position = cb->pipe_buffer[reader].size;
  // Nothing buffered answers 0 at once instead of blocking, whether the writer is still open or
  // gone.
  if (source.size == 0)
    return 0;
  // With 10 bytes buffered, a read of 4 moves the position to 4, and a following read of 100 is
  // cut to the remaining 6.
  int count = length < source.size - position ? length : source.size - position;
  std::memcpy(buffer, source.buffer + position, static_cast<std::size_t>(count));
  position += count;
  // Once drained, the buffer is freed and the position reset before the pipe_empty hook runs, so
  // the hook sees a consistent empty pipe.
  if (position == source.size) {
    free_pipe_buffer(cb, writer);
    position = 0;
    cb->pipe_empty(cb, reader, writer);
  }
  return count;
}

int os_read(host_callback *cb, int fd, char *buffer, int length) {
  if (!check_fd(cb, fd))
    return -1;
  if (cb->ispipe[fd] > 0)
    return read_pipe(cb, fd, buffer, length);
  // A negative entry is a writing end, which cannot be read. Pipe ends are sorted out before the
  // host read because they have no host descriptor.
  if (cb->ispipe[fd] < 0) {
    cb->last_errno = EBADF;
    return -1;
  }
  if (cb->fdmap[fd] == 0)
    flush_pending_stdout();
  return record_errno(
      cb, static_cast<int>(::read(cb->fdmap[fd], buffer, static_cast<std::size_t>(length))));
}

int os_read_stdin(host_callback *cb, char *buffer, int length) {
  flush_pending_stdout();
  return record_errno(cb, static_cast<int>(::read(0, buffer, static_cast<std::size_t>(length))));
}

int os_rename(host_callback *cb, const char *old_name, const char *new_name) {
  return record_errno(cb, std::rename(old_name, new_name));
}

int os_system(host_callback *cb, const char *command) {
  return record_errno(cb, std::system(command));
}

long os_time(host_callback *cb, std::time_t *destination) {
  return record_errno(cb, static_cast<long>(std::time(destination)));
}

int os_unlink(host_callback *cb, const char *name) { return record_errno(cb, ::unlink(name)); }

int write_pipe(host_callback *cb, int writer, const char *buffer, int length) {
  // The reader has been closed, so the bytes could not be delivered.
  if (pipe_partner_gone(cb, writer)) {
    cb->last_errno = EPIPE;
    return -1;
  }
  auto &sink = cb->pipe_buffer[writer];
  // Subtracting on the right avoids overflow in size + length. A write that does not fit is
  // refused whole and leaves the buffer as it was.
  if (length > PIPE_BUFFER_LIMIT - sink.size) {
    cb->last_errno = EFBIG;
    return -1;
  }
  sink.buffer = static_cast<char *>(
      kest::xrealloc(sink.buffer, static_cast<std::size_t>(sink.size + length)));
  std::memcpy(sink.buffer + sink.size, buffer, static_cast<std::size_t>(length));
  sink.size += length;
  // Called after the bytes and the new size are in place, so a hook may read from the pipe
  // straight away. The writer's entry is the negated reader, hence the minus sign.
  cb->pipe_nonempty(cb, -cb->ispipe[writer], writer);
  return length;
}

int os_write(host_callback *cb, int fd, const char *buffer, int length) {
  if (!check_fd(cb, fd))
    return -1;
  if (cb->ispipe[fd] < 0)
    return write_pipe(cb, fd, buffer, length);
  if (cb->ispipe[fd] > 0) {
    cb->last_errno = EBADF;
    return -1;
  }
  int result;
  // Decided by the mapped host descriptor, so aliases of standard output and error take the same
  // path. Going through the table lets a replaced write_stdout or write_stderr receive the output,
  // and the stdio stream keeps it in order with the printers.
  if (cb->fdmap[fd] == 1)
    result = cb->write_stdout(cb, buffer, length);
  else if (cb->fdmap[fd] == 2)
    result = cb->write_stderr(cb, buffer, length);
  else
    result = static_cast<int>(::write(cb->fdmap[fd], buffer, static_cast<std::size_t>(length)));
  return record_errno(cb, result);
}

// fwrite may return fewer bytes than asked for on an error, and that count is passed on.
int os_write_stdout(host_callback *, const char *buffer, int length) {
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(length), stdout));
}

void os_flush_stdout(host_callback *) { std::fflush(stdout); }

int os_write_stderr(host_callback *, const char *buffer, int length) {
  flush_pending_stdout();
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(length), stderr));
}

void os_flush_stderr(host_callback *) { std::fflush(stderr); }

int os_stat(host_callback *cb, const char *name, struct ::stat *record) {
  return record_errno(cb, ::stat(name, record));
}

// A pipe end has no host file to ask, so a record is made up: zeros apart from the FIFO type and
// the three times, which come from the table's own clock entry.
int os_fstat(host_callback *cb, int fd, struct ::stat *record) {
  if (!check_fd(cb, fd))
    return -1;
  if (cb->ispipe[fd] == 0)
    return record_errno(cb, ::fstat(cb->fdmap[fd], record));
  std::memset(record, 0, sizeof *record);
  record->st_mode = S_IFIFO;
  std::time_t now = static_cast<std::time_t>(cb->time(cb, nullptr));
  record->st_atime = now;
  record->st_mtime = now;
  record->st_ctime = now;
  return 0;
}

int os_lstat(host_callback *cb, const char *name, struct ::stat *record) {
  return record_errno(cb, ::lstat(name, record));
}

int os_ftruncate(host_callback *cb, int fd, long length) {
  if (!check_fd(cb, fd))
    return -1;
  if (cb->ispipe[fd] != 0) {
    cb->last_errno = EINVAL;
    return -1;
  }
  return record_errno(cb, ::ftruncate(cb->fdmap[fd], static_cast<off_t>(length)));
}

int os_truncate(host_callback *cb, const char *name, long length) {
  return record_errno(cb, ::truncate(name, static_cast<off_t>(length)));
}

int lowest_closed_fd(const host_callback *cb, int from) {
  for (int fd = from; fd < MAX_CALLBACK_FDS; ++fd)
    if (cb->fd_buddy[fd] < 0)
      return fd;
  return -1;
}

int os_pipe(host_callback *cb, int *filedes) {
  // The search starts at 1 because the writer stores the reader's number negated, and -0 could not
  // be told from "not a pipe".
  int reader = lowest_closed_fd(cb, 1);
  // Without the test, a failed first search would give -1 + 1 = 0 and could hand out descriptor 0
  // as a writer with no reader.
  int writer = reader < 0 ? -1 : lowest_closed_fd(cb, reader + 1);
  if (writer < 0) {
    cb->last_errno = EMFILE;
    return -1;
  }
  cb->ispipe[reader] = static_cast<short>(writer);
  cb->ispipe[writer] = static_cast<short>(-reader);
  for (int fd : {reader, writer}) {
    cb->fd_buddy[fd] = static_cast<short>(fd);
    // No host descriptor stands behind a pipe end. A host call that still gets this value, such as
    // lseek, fails with EBADF.
    cb->fdmap[fd] = -1;
    cb->pipe_buffer[fd] = {0, nullptr};
  }
  filedes[0] = reader;
  filedes[1] = writer;
  return 0;
}

// Default hooks that do nothing. The pipe code calls them through the table, so a simulator can
// put its own there, for instance to wake a waiting reader or writer.
void os_pipe_empty(host_callback *, int, int) {}
void os_pipe_nonempty(host_callback *, int, int) {}

// Closes every descriptor; a ring closes its host descriptor once, and the
// ring of the standard descriptors (which holds the sentinel) never does.
int os_shutdown(host_callback *cb) {
  for (int fd = 0; fd < MAX_CALLBACK_FDS; ++fd) {
    // Writer slots hold the allocated buffers. A reader's slot has just a position, so clearing it
    // is enough.
    if (cb->ispipe[fd] < 0)
      free_pipe_buffer(cb, fd);
    cb->pipe_buffer[fd] = {0, nullptr};
    bool was_pipe = cb->ispipe[fd] != 0;
    cb->ispipe[fd] = 0;
    if (cb->fd_buddy[fd] < 0)
      continue;
    bool holds_sentinel = false;
    int member = fd;
    // Marks the whole ring closed as it goes round, so that later passes of the outer loop skip
    // the other aliases and the host descriptor is closed once.
    do {
      holds_sentinel |= member == SENTINEL;
      int next = cb->fd_buddy[member];
      cb->fd_buddy[member] = -1;
      member = next;
    } while (member >= 0 && member != fd);
    // The walk can also end at a slot already marked -1. That happens on the first init, where
    // zero-filled slots lead to slot 0, which is closed, and so no host descriptor is closed.
    if (member == fd && !holds_sentinel && !was_pipe)
      ::close(cb->fdmap[fd]);
  }
  return 1;
}

int os_init(host_callback *cb) {
  // Releases what an earlier use left open, so init may be called again on the same table.
  os_shutdown(cb);
  for (int fd = 0; fd < 3; ++fd)
    cb->fdmap[fd] = fd;
  // Forms the ring 0, SENTINEL, 2, 1 and back to 0. The members share a ring but keep different
  // host descriptors in fdmap, which works because the sentinel stops that ring from closing any
  // of them.
  cb->fd_buddy[0] = SENTINEL;
  cb->fd_buddy[1] = 0;
  cb->fd_buddy[2] = 1;
  cb->fd_buddy[SENTINEL] = 2;
  cb->syscall_map = cb_init_syscall_map;
  cb->errno_map = cb_init_errno_map;
  cb->open_map = cb_init_open_map;
  return 1;
}

__attribute__((format(printf, 2, 0))) void os_vprintf_filtered(host_callback *, const char *format,
                                                               std::va_list args) {
  std::vprintf(format, args);
}

__attribute__((format(printf, 2, 3))) void os_printf_filtered(host_callback *cb, const char *format,
                                                              ...) {
  std::va_list args;
  va_start(args, format);
  os_vprintf_filtered(cb, format, args);
  va_end(args);
}

__attribute__((format(printf, 2, 0))) void os_evprintf_filtered(host_callback *, const char *format,
                                                                std::va_list args) {
  flush_pending_stdout();
  std::vfprintf(stderr, format, args);
}

[[noreturn]] __attribute__((format(printf, 2, 3))) void os_error(host_callback *cb,
                                                                 const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  os_evprintf_filtered(cb, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  // The message goes to standard error with a newline added, and the process ends with status 1,
  // so callers must not expect control back.
  std::exit(1);
}

} // namespace

// Values are matched to members by position, so their order must follow the struct. Slots after
// the first in fd_buddy start as 0, which counts as open, so init has to run before descriptors
// are used. With stat_map null, cb_host_to_target_stat answers 0 until a simulator supplies a
// layout.
host_callback default_callback = {
    os_close,
    os_get_errno,
    os_isatty,
    os_lseek,
    os_open,
    os_read,
    os_read_stdin,
    os_rename,
    os_system,
    os_time,
    os_unlink,
    os_write,
    os_write_stdout,
    os_flush_stdout,
    os_write_stderr,
    os_flush_stderr,
    os_stat,
    os_fstat,
    os_lstat,
    os_ftruncate,
    os_truncate,
    os_pipe,
    os_pipe_empty,
    os_pipe_nonempty,
    nullptr,
    os_shutdown,
    os_init,
    os_printf_filtered,
    os_vprintf_filtered,
    os_evprintf_filtered,
    os_error,
    0,    // last_errno
    {},   // fdmap
    {-1}, // fd_buddy: only 0 closed until init
    {},   // ispipe
    {},   // pipe_buffer
    nullptr,
    nullptr,
    nullptr,
    nullptr, // maps
    nullptr, // stat_map
    obxlib::OBX_ENDIAN_UNKNOWN,
    4,
    HOST_CALLBACK_MAGIC,
};

void cb_store_target_endian(host_callback *cb, char *destination, int size, long value) {
  // Any other setting, including the unknown one in the default table, stores little-endian.
  bool big = cb->target_endian == obxlib::OBX_ENDIAN_BIG;
  for (int i = 0; i < size; ++i) {
    // Value 0x1234 in 4 bytes becomes 34 12 00 00, or 00 00 12 34 for a big-endian target. From
    // the ninth byte on, shifting by 63 leaves 0 or -1, so wide fields are sign-extended. This
    // relies on a 64-bit long.
    int shift = i < 8 ? 8 * i : 63; // past the value: its sign
    auto byte = static_cast<char>(static_cast<unsigned long>(value >> shift) & 0xFF);
    destination[big ? size - 1 - i : i] = byte;
  }
}

namespace {

struct stat_field {
  const char *name;
  long (*get)(const struct ::stat &);
};

constexpr stat_field stat_fields[] = {
    {"st_dev", [](const struct ::stat &s) { return static_cast<long>(s.st_dev); }},
    {"st_ino", [](const struct ::stat &s) { return static_cast<long>(s.st_ino); }},
    {"st_mode", [](const struct ::stat &s) { return static_cast<long>(s.st_mode); }},
    {"st_nlink", [](const struct ::stat &s) { return static_cast<long>(s.st_nlink); }},
    {"st_uid", [](const struct ::stat &s) { return static_cast<long>(s.st_uid); }},
    {"st_gid", [](const struct ::stat &s) { return static_cast<long>(s.st_gid); }},
    {"st_rdev", [](const struct ::stat &s) { return static_cast<long>(s.st_rdev); }},
    {"st_size", [](const struct ::stat &s) { return static_cast<long>(s.st_size); }},
    {"st_blksize", [](const struct ::stat &s) { return static_cast<long>(s.st_blksize); }},
    {"st_blocks", [](const struct ::stat &s) { return static_cast<long>(s.st_blocks); }},
    {"st_atime", [](const struct ::stat &s) { return static_cast<long>(s.st_atime); }},
    {"st_mtime", [](const struct ::stat &s) { return static_cast<long>(s.st_mtime); }},
    {"st_ctime", [](const struct ::stat &s) { return static_cast<long>(s.st_ctime); }},
};

// The name runs up to a comma, not to a null, so the length limits the comparison. A name that is
// not in the table yields 0, and the field still takes up its place in the record.
long stat_field_value(const struct ::stat &record, const char *name, std::size_t length) {
  for (const stat_field &field : stat_fields)
    if (std::strncmp(name, field.name, length) == 0)
      return field.get(record);
  return 0;
}

} // namespace

// The layout is "name,size:name,size:..."; each named host field is stored in
// the target's byte order at the next position.
int cb_host_to_target_stat(host_callback *cb, const struct ::stat *host_record,
                           void *target_record) {
  const char *entry = cb->stat_map;
  if (!entry)
    return 0;
  char *out = static_cast<char *>(target_record);
  int total = 0;
  while (*entry) {
    const char *comma = std::strchr(entry, ',');
    const char *end = std::strchr(entry, ':');
    if (!end)
      end = entry + std::strlen(entry);
    // strchr searches the whole remaining text, so a comma beyond this entry's end belongs to a
    // later entry and means this one has no size.
    if (!comma || comma > end)
      return 0;
    // atoi stops at the colon or the end of the text. A size of 0 rejects the layout, though
    // fields stored before it stay written.
    int size = std::atoi(comma + 1);
    if (size == 0)
      return 0;
    if (host_record)
      cb_store_target_endian(
          cb, out + total, size,
          stat_field_value(*host_record, entry, static_cast<std::size_t>(comma - entry)));
    total += size;
    entry = *end ? end + 1 : end;
  }
  return total;
}

namespace {
bool fd_maps_to(const host_callback *cb, int fd, int host) {
  // The open test is needed because os_close leaves the old host number in fdmap. Aliases of a
  // standard stream answer true as well.
  return fd_open(cb, fd) && cb->fdmap[fd] == host;
}
} // namespace

int cb_is_stdin(host_callback *cb, int fd) { return fd_maps_to(cb, fd, 0); }
int cb_is_stdout(host_callback *cb, int fd) { return fd_maps_to(cb, fd, 1); }
int cb_is_stderr(host_callback *cb, int fd) { return fd_maps_to(cb, fd, 2); }

void sim_cb_printf(host_callback *cb, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  cb->vprintf_filtered(cb, format, args);
  va_end(args);
}

void sim_cb_eprintf(host_callback *cb, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  cb->evprintf_filtered(cb, format, args);
  va_end(args);
}

} // namespace armsim
