// What the fuzz targets share: a descriptor over the fuzzer's bytes through
// caller-supplied I/O, and a diagnostic handler that formats every message
// without printing it.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include "libobx.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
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

// Reads every section of a recognised descriptor in pieces of at most 4 KiB,
// up to 1 MiB a section.
inline void read_sections(obx *abx) {
  static obx_byte piece[4096];
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    obx_size_type limit = std::min<obx_size_type>(s->size, 1u << 20);
    for (obx_size_type at = 0; at < limit; at += sizeof piece)
      if (!obx_get_section_contents(abx, s, piece, at, std::min<obx_size_type>(limit - at, sizeof piece)))
        break;
  }
}

// Canonicalises the symbol table and prints every symbol in each form.
inline void print_symbols(obx *abx) {
  long bound = obx_get_symtab_upper_bound(abx);
  if (bound <= 0 || bound > long{1} << 24)
    return;
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long count = obx_canonicalize_symtab(abx, table.data());
  std::FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr)
    return;
  for (long i = 0; i < count; ++i) {
    symbol_info info{};
    obx_get_symbol_info(abx, table[i], &info);
    obx_print_symbol(abx, sink, table[i], obx_print_symbol_name);
    obx_print_symbol(abx, sink, table[i], obx_print_symbol_all);
    obx_print_symbol_vandf(abx, sink, table[i]);
    std::fprintf(sink, "%c %s\n", info.type, info.name);
  }
  std::fclose(sink);
}

// Offers the bytes to a reader, its target named so that it is tried
// first; when a vector that taken(descriptor) claims accepts them, every
// section is read and the symbols printed.
template <typename Taken>
void read_accepted(const std::uint8_t *data, std::size_t size, const char *target, Taken taken) {
  input in{data, size};
  obx *abx = open_bytes(in, target);
  if (abx == nullptr)
    return;
  if (obx_check_format(abx, obx_object) && taken(abx)) {
    read_sections(abx);
    print_symbols(abx);
  }
  obx_close(abx);
}

// Whether a placed link output is small enough to write into memory: an
// image of gigabytes is real work, not a fault, and so are sections aligned
// so far apart that the file between them would be as large.
inline bool small_image(const obx *output) {
  std::uint64_t image = 0;
  for (const asection *s = output->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0)
      image += s->size;
    if (s->alignment_power > 20)
      return false;
  }
  return image <= 16u << 20;
}

}  // namespace fuzz

#endif
