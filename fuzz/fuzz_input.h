// What the fuzz targets share: a descriptor over the fuzzer's bytes through
// caller-supplied I/O, and a diagnostic handler that formats every message
// without printing it.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include "libobx.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

using namespace obxlib;

struct input {
  const std::uint8_t *data;
  std::size_t size;
};

inline void *open_input(obx *, void *closure) { return closure; }

inline file_ptr read_input(obx *, void *stream, void *buffer, file_ptr count, file_ptr offset) {
  const auto *in = static_cast<const input *>(stream);
  if (offset < 0 || static_cast<std::size_t>(offset) >= in->size)
    return 0;
  std::size_t n = std::min(static_cast<std::size_t>(count), in->size - static_cast<std::size_t>(offset));
  std::memcpy(buffer, in->data + offset, n);
  return static_cast<file_ptr>(n);
}

inline int close_input(obx *, void *) { return 0; }

inline int stat_input(obx *, void *stream, struct stat *record) {
  std::memset(record, 0, sizeof *record);
  record->st_size = static_cast<off_t>(static_cast<const input *>(stream)->size);
  return 0;
}

// A descriptor reading the bytes of in, with target as its named target
// (null for the default).
inline obx *open_bytes(input &in, const char *target) {
  return obx_openr_iovec("fuzz", target, open_input, &in, read_input, close_input, stat_input);
}

// Formats every diagnostic without printing it, taking the arguments as the
// library's handler does: those of %A and %B first, in their order, then
// those of the other directives.  The two directives become plain text.
inline void quiet_handler(const char *format, ...) {
  std::string text(format);
  va_list args;
  va_start(args, format);
  for (std::size_t at = 0; (at = text.find('%', at)) != std::string::npos; at += 2)
    if (at + 1 < text.size() && (text[at + 1] == 'A' || text[at + 1] == 'B')) {
      (void)va_arg(args, void *);
      text[at] = '@';
    }
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, text.c_str(), args);
  va_end(args);
}

// Reads every section in pieces of at most 4 KiB, up to 1 MiB in all, then
// canonicalises the symbols and prints each.
inline void read_sections_and_symbols(obx *abfd) {
  constexpr obx_size_type piece = 4096;
  constexpr std::size_t total_limit = 1u << 20;
  std::vector<obx_byte> buffer(piece);
  std::size_t total = 0;
  for (asection *s = abfd->sections; s != nullptr && total < total_limit; s = s->next)
    for (obx_size_type offset = 0; offset < s->size && total < total_limit;) {
      obx_size_type count = std::min(piece, s->size - offset);
      if (!obx_get_section_contents(abfd, s, buffer.data(), offset, count))
        break;
      offset += count;
      total += count;
    }
  long bound = OBX_SEND(abfd, _obx_get_symtab_upper_bound, (abfd));
  if (bound <= 0 || bound > long{1} << 24)
    return;
  std::vector<asymbol *> symbols(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long count = OBX_SEND(abfd, _obx_canonicalize_symtab, (abfd, symbols.data()));
  std::FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr)
    return;
  for (long i = 0; i < count; ++i)
    OBX_SEND(abfd, _obx_print_symbol, (abfd, sink, symbols[static_cast<std::size_t>(i)], obx_print_symbol_all));
  std::fclose(sink);
}

}  // namespace fuzz

#endif
