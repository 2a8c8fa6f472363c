// Loading speed of a text format: writes a 4 MiB image through the library's
// writer for a target, then recognises the file and reads every section in
// 64 KiB pieces as the program loader does, and prints the best wall time of
// several runs.
#ifndef BENCH_IMAGE_LOAD_H
#define BENCH_IMAGE_LOAD_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "obx.h"

namespace bench {

using namespace obxlib;

constexpr obx_size_type image_size = 4u << 20;

inline bool write_image(const std::string &path, const char *target, obx_vma address) {
  obx *abx = obx_openw(path.c_str(), target);
  if (abx == nullptr || !obx_set_format(abx, obx_object))
    return false;
  asection *s =
      obx_make_section_with_flags(abx, ".data", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  if (s == nullptr || !obx_set_section_size(abx, s, image_size))
    return false;
  s->vma = s->lma = address;
  std::vector<obx_byte> bytes(image_size);
  for (obx_size_type i = 0; i < image_size; ++i)
    bytes[i] = static_cast<obx_byte>(i * 2654435761u >> 24);
  obx_set_start_address(abx, address);
  return obx_set_section_contents(abx, s, bytes.data(), 0, image_size) && obx_close(abx);
}

// Milliseconds to recognise and read the file; negative when it fails.
inline double load(const std::string &path, obx_size_type *loaded) {
  auto start = std::chrono::steady_clock::now();
  obx *abx = obx_openr(path.c_str(), nullptr);
  if (abx == nullptr || !obx_check_format(abx, obx_object))
    return -1;
  std::vector<obx_byte> piece(0x10000);
  *loaded = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    for (obx_size_type done = 0; done < s->size;) {
      obx_size_type count = s->size - done < piece.size() ? s->size - done : static_cast<obx_size_type>(piece.size());
      if (!obx_get_section_contents(abx, s, piece.data(), done, count))
        return -1;
      done += count;
      *loaded += count;
    }
  obx_close(abx);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Writes, loads and reports an image at address in the target's format
// (named as label in the report); answers the exit status.
inline int time_image(const char *label, const char *target, obx_vma address) {
  char pattern[] = "/tmp/bench-image-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0)
    return 1;
  close(fd);
  const std::string path = pattern;
  int status = 0;
  if (!write_image(path, target, address)) {
    std::printf("%s: not written\n", path.c_str());
    status = 1;
  } else {
    double best = 1e30;
    obx_size_type loaded = 0;
    for (int run = 0; run < 5 && status == 0; ++run) {
      double ms = load(path, &loaded);
      if (ms < 0)
        status = 1;
      else if (ms < best)
        best = ms;
    }
    if (status != 0 || loaded != image_size)
      std::printf("%s image: not loaded whole\n", label);
    else
      std::printf("%s image of %u bytes: recognised and loaded in %9.2f ms\n", label, loaded, best);
  }
  std::remove(path.c_str());
  return status;
}

}  // namespace bench

#endif
