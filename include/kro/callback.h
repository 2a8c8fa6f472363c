// The table of host services through which the simulator reaches files, the
// console and the clock, with the simulated program's own descriptor space
// (0-9, aliases, in-process pipes) and the target/host translation maps.
#ifndef KRO_CALLBACK_H
#define KRO_CALLBACK_H

#include <sys/stat.h>

#include <cstdarg>
#include <ctime>

#include "obx.h"

namespace armsim {

// One row of a translation map; a map ends with a row that its reader names.
struct CB_TARGET_DEFS_MAP {
  int host_val;
  int target_val;
};

enum CB_RC { CB_RC_OK = 0, CB_RC_ERR = 1, CB_RC_ACCESS = 2, CB_RC_NO_MEM = 3 };

constexpr int MAX_CALLBACK_FDS = 10;
constexpr int HOST_CALLBACK_MAGIC = 4705;
// The most a pipe holds before a write to it fails.
constexpr int PIPE_BUFFER_LIMIT = 5120;

struct host_callback_struct;
using host_callback = host_callback_struct;

struct host_callback_struct {
  int (*close)(host_callback *, int fd);
  int (*get_errno)(host_callback *);
  int (*isatty)(host_callback *, int fd);
  long (*lseek)(host_callback *, int fd, long offset, int whence);
  int (*open)(host_callback *, const char *name, int flags);
  int (*read)(host_callback *, int fd, char *buffer, int length);
  int (*read_stdin)(host_callback *, char *buffer, int length);
  int (*rename)(host_callback *, const char *old_name, const char *new_name);
  int (*system)(host_callback *, const char *command);
  long (*time)(host_callback *, std::time_t *destination);
  int (*unlink)(host_callback *, const char *name);
  int (*write)(host_callback *, int fd, const char *buffer, int length);
  int (*write_stdout)(host_callback *, const char *buffer, int length);
  void (*flush_stdout)(host_callback *);
  int (*write_stderr)(host_callback *, const char *buffer, int length);
  void (*flush_stderr)(host_callback *);
  int (*stat)(host_callback *, const char *name, struct ::stat *record);
  int (*fstat)(host_callback *, int fd, struct ::stat *record);
  int (*lstat)(host_callback *, const char *name, struct ::stat *record);
  int (*ftruncate)(host_callback *, int fd, long length);
  int (*truncate)(host_callback *, const char *name, long length);
  int (*pipe)(host_callback *, int *filedes);
  void (*pipe_empty)(host_callback *, int reader, int writer);
  void (*pipe_nonempty)(host_callback *, int reader, int writer);
  int (*poll_quit)(host_callback *);
  int (*shutdown)(host_callback *);
  int (*init)(host_callback *);
  void (*printf_filtered)(host_callback *, const char *format, ...)
      __attribute__((format(printf, 2, 3)));
  void (*vprintf_filtered)(host_callback *, const char *format, std::va_list)
      __attribute__((format(printf, 2, 0)));
  void (*evprintf_filtered)(host_callback *, const char *format, std::va_list)
      __attribute__((format(printf, 2, 0)));
  void (*error)(host_callback *, const char *format, ...) __attribute__((format(printf, 2, 3)));

  int last_errno; // host numbering
  int fdmap[MAX_CALLBACK_FDS];
  // -1: closed; else the next member of the alias ring.  Entry 10 is the
  // sentinel in the standard descriptors' ring.
  short fd_buddy[MAX_CALLBACK_FDS + 1];
  // 0: no pipe; > 0: a reader, the value its writer; < 0: a writer, minus its reader.
  short ispipe[MAX_CALLBACK_FDS];
  struct {
    int size; // a writer's byte count, a reader's read position
    char *buffer;
  } pipe_buffer[MAX_CALLBACK_FDS];

  const CB_TARGET_DEFS_MAP *syscall_map;
  const CB_TARGET_DEFS_MAP *errno_map;
  const CB_TARGET_DEFS_MAP *open_map;
  const CB_TARGET_DEFS_MAP *signal_map;
  const char *stat_map;
  obxlib::obx_endian target_endian;
  int target_sizeof_int;
  int magic;
};

extern host_callback default_callback;

// Translation maps of the target (whose numbering is the simulated C
// library's) against this host; each ends with its terminating row.
extern const CB_TARGET_DEFS_MAP cb_init_syscall_map[];
extern const CB_TARGET_DEFS_MAP cb_init_errno_map[];
extern const CB_TARGET_DEFS_MAP cb_init_open_map[];

int cb_target_to_host_open(host_callback *, int target_flags);
int cb_host_to_target_errno(host_callback *, int host_errno);
int cb_target_to_host_syscall(host_callback *, int target_call);
CB_RC cb_read_target_syscall_maps(host_callback *, const char *file_name);
void cb_store_target_endian(host_callback *, char *destination, int size, long value);
int cb_host_to_target_stat(host_callback *, const struct ::stat *host_record, void *target_record);
int cb_is_stdin(host_callback *, int fd);
int cb_is_stdout(host_callback *, int fd);
int cb_is_stderr(host_callback *, int fd);

void sim_cb_printf(host_callback *, const char *format, ...) __attribute__((format(printf, 2, 3)));
void sim_cb_eprintf(host_callback *, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace armsim

#endif
