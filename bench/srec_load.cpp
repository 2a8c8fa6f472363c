// S-record loading speed: writes a 4 MiB image as S-records through the
// library, then recognises the file and reads every section as the loader
// does, and prints the best wall time of several runs.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "obx.h"

namespace {

using namespace obxlib;

constexpr obx_size_type image_size = 4u << 20;

bool write_image(const char *path) {
  obx *out = obx_openw(path, "srec");
  if (out == nullptr || !obx_set_format(out, obx_object))
    return false;
  asection *s = obx_make_section_with_flags(out, ".data", 0x103);
  s->vma = s->lma = 0x10000;
  s->size = image_size;
  std::vector<obx_byte> bytes(image_size);
  for (obx_size_type i = 0; i < image_size; ++i)
    bytes[i] = static_cast<obx_byte>(i * 2654435761u >> 24);
  obx_set_start_address(out, 0x10000);
  return obx_set_section_contents(out, s, bytes.data(), 0, image_size) && obx_close(out);
}

// Milliseconds of one recognition and load; negative on failure.
double load(const char *path, obx_size_type *loaded) {
  auto start = std::chrono::steady_clock::now();
  obx *abx = obx_openr(path, nullptr);
  if (abx == nullptr || !obx_check_format(abx, obx_object))
    return -1;
  std::vector<obx_byte> buffer;
  *loaded = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    buffer.resize(s->size);
    if (!obx_get_section_contents(abx, s, buffer.data(), 0, s->size))
      return -1;
    *loaded += s->size;
  }
  obx_close(abx);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main() {
  const std::string path = "/tmp/bench_srec_load.srec";
  if (!write_image(path.c_str())) {
    std::printf("%s: cannot write the image\n", path.c_str());
    return 1;
  }
  double best = 1e30;
  obx_size_type loaded = 0;
  for (int run = 0; run < 5; ++run) {
    double ms = load(path.c_str(), &loaded);
    if (ms < 0) {
      std::printf("%s: not loaded\n", path.c_str());
      return 1;
    }
    if (ms < best)
      best = ms;
  }
  std::printf("%-40s %8u bytes %9.2f ms\n", path.c_str(), loaded, best);
  std::remove(path.c_str());
  return 0;
}
