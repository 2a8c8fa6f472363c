// Translation between the simulated program's numbering (its C library's
// errno values and open flags) and this host's.  Rows pair the host's
// symbolic value with the target's number, so they translate by meaning.
#include "callback.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

namespace armsim {

const CB_TARGET_DEFS_MAP cb_init_syscall_map[] = {
    {0, -1},
};

// Host error numbers the target knows, first row winning where the host
// gives two names one value; ends with host value 0.
const CB_TARGET_DEFS_MAP cb_init_errno_map[] = {
    {EPERM, 1}, {ENOENT, 2}, {ESRCH, 3}, {EINTR, 4}, {EIO, 5}, {ENXIO, 6}, {E2BIG, 7}, {ENOEXEC, 8},
    {EBADF, 9}, {ECHILD, 10}, {EAGAIN, 11}, {ENOMEM, 12}, {EACCES, 13}, {EFAULT, 14}, {ENOTBLK, 15},
    {EBUSY, 16}, {EEXIST, 17}, {EXDEV, 18}, {ENODEV, 19}, {ENOTDIR, 20}, {EISDIR, 21}, {EINVAL, 22},
    {ENFILE, 23}, {EMFILE, 24}, {ENOTTY, 25}, {ETXTBSY, 26}, {EFBIG, 27}, {ENOSPC, 28},
    {ESPIPE, 29}, {EROFS, 30}, {EMLINK, 31}, {EPIPE, 32}, {EDOM, 33}, {ERANGE, 34}, {ENOMSG, 35},
    {EIDRM, 36}, {ECHRNG, 37}, {EL2NSYNC, 38}, {EL3HLT, 39}, {EL3RST, 40}, {ELNRNG, 41},
    {EUNATCH, 42}, {ENOCSI, 43}, {EL2HLT, 44}, {EDEADLK, 45}, {ENOLCK, 46}, {EBADE, 50},
    {EBADR, 51}, {EXFULL, 52}, {ENOANO, 53}, {EBADRQC, 54}, {EBADSLT, 55}, {EBFONT, 57},
    {ENOSTR, 60}, {ENODATA, 61}, {ETIME, 62}, {ENOSR, 63}, {ENONET, 64}, {ENOPKG, 65},
    {EREMOTE, 66}, {ENOLINK, 67}, {EADV, 68}, {ESRMNT, 69}, {ECOMM, 70}, {EPROTO, 71},
    {EMULTIHOP, 74}, {EDOTDOT, 76}, {EBADMSG, 77}, {ENOTUNIQ, 80}, {EBADFD, 81}, {EREMCHG, 82},
    {ELIBACC, 83}, {ELIBBAD, 84}, {ELIBSCN, 85}, {ELIBMAX, 86}, {ELIBEXEC, 87}, {ENOSYS, 88},
    {ENOTEMPTY, 90}, {ENAMETOOLONG, 91}, {ELOOP, 92}, {EOPNOTSUPP, 95}, {EPFNOSUPPORT, 96},
    {ECONNRESET, 104}, {ENOBUFS, 105}, {EAFNOSUPPORT, 106}, {EPROTOTYPE, 107}, {ENOTSOCK, 108},
    {ENOPROTOOPT, 109}, {ESHUTDOWN, 110}, {ECONNREFUSED, 111}, {EADDRINUSE, 112},
    {ECONNABORTED, 113}, {ENETUNREACH, 114}, {ENETDOWN, 115}, {ETIMEDOUT, 116}, {EHOSTDOWN, 117},
    {EHOSTUNREACH, 118}, {EINPROGRESS, 119}, {EALREADY, 120}, {EDESTADDRREQ, 121}, {EMSGSIZE, 122},
    {EPROTONOSUPPORT, 123}, {ESOCKTNOSUPPORT, 124}, {EADDRNOTAVAIL, 125}, {ENETRESET, 126},
    {EISCONN, 127}, {ENOTCONN, 128}, {ETOOMANYREFS, 129}, {EUSERS, 131}, {EDQUOT, 132},
    {ESTALE, 133}, {ENOMEDIUM, 135}, {EILSEQ, 138}, {EOVERFLOW, 139}, {ECANCELED, 140},
    {ENOTRECOVERABLE, 141}, {EOWNERDEAD, 142}, {ESTRPIPE, 143},
    {0, 0},
};

// Ends with host value -1.  The target's binary-mode flag 0x10000 has no row:
// this host has no such mode (the bit means something else here).
const CB_TARGET_DEFS_MAP cb_init_open_map[] = {
    {O_ACCMODE, 0x3},   {O_APPEND, 0x8},      {O_CREAT, 0x200}, {O_EXCL, 0x800},
    {O_NOCTTY, 0x8000}, {O_NONBLOCK, 0x4000}, {O_RDONLY, 0x0},  {O_RDWR, 0x2},
    {O_SYNC, 0x2000},   {O_TRUNC, 0x400},     {O_WRONLY, 0x1},  {-1, -1},
};

int cb_target_to_host_open(host_callback *cb, int target_flags) {
  int host = 0;
  for (const CB_TARGET_DEFS_MAP *m = cb->open_map; m->host_val != -1; ++m) {
    bool access_mode = m->target_val >= 0 && m->target_val <= 2;
    if (access_mode ? (target_flags & 3) == m->target_val
                    : (target_flags & m->target_val) == m->target_val)
      host |= m->host_val;
  }
  return host;
}

int cb_host_to_target_errno(host_callback *cb, int host_errno) {
  for (const CB_TARGET_DEFS_MAP *m = cb->errno_map; m->host_val != 0; ++m)
    if (m->host_val == host_errno)
      return m->target_val;
  return 0;
}

int cb_target_to_host_syscall(host_callback *cb, int target_call) {
  for (const CB_TARGET_DEFS_MAP *m = cb->syscall_map; m->target_val != -1; ++m)
    if (m->target_val == target_call)
      return m->host_val;
  return -1;
}

// Reading target maps from a file is not offered: the file is only checked.
CB_RC cb_read_target_syscall_maps(host_callback *, const char *file_name) {
  std::FILE *f = std::fopen(file_name, "r");
  if (!f)
    return CB_RC_ACCESS;
  std::fclose(f);
  return CB_RC_NO_MEM;
}

} // namespace armsim
