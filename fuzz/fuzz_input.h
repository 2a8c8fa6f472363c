// A fuzzer's input bytes as a descriptor's caller-supplied I/O.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include "obx.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fuzzing {

struct input {
  const std::uint8_t *data;
  std::size_t size;
};

inline void *open_input(obxlib::obx *, void *closure) { return closure; }

inline obxlib::file_ptr read_input(obxlib::obx *, void *stream, void *buffer, obxlib::file_ptr count,
                                   obxlib::file_ptr offset) {
  const auto *in = static_cast<const input *>(stream);
  if (offset < 0 || static_cast<std::size_t>(offset) >= in->size)
    return 0;
  std::size_t n = std::min(static_cast<std::size_t>(count), in->size - static_cast<std::size_t>(offset));
  std::memcpy(buffer, in->data + offset, n);
  return static_cast<obxlib::file_ptr>(n);
}

inline int close_input(obxlib::obx *, void *) { return 0; }

inline int stat_input(obxlib::obx *, void *stream, struct stat *record) {
  std::memset(record, 0, sizeof *record);
  record->st_size = static_cast<off_t>(static_cast<const input *>(stream)->size);
  return 0;
}

// A descriptor reading in, with target named (or null for the default).
inline obxlib::obx *open_fuzz_input(input *in, const char *name, const char *target) {
  return obxlib::obx_openr_iovec(name, target, open_input, in, read_input, close_input, stat_input);
}

}  // namespace fuzzing

#endif
