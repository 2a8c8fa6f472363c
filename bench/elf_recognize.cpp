// ELF recognition speed: opens and recognises an object of 65,405 sections
// (32,700 COMDAT groups of one function each, symbol table past index
// 0xff00) and a small executable, and prints the best wall time of several
// runs for each.
#include <chrono>
#include <cstdio>
#include <string>

#include "obx.h"

namespace {

using namespace obxlib;

// Best time in milliseconds of runs recognitions; negative when the file is refused.
double best_recognition(const std::string &path, int runs, unsigned *sections) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx == nullptr || !obx_check_format(abx, obx_object)) {
      if (abx != nullptr)
        obx_close(abx);
      return -1;
    }
    *sections = obx_count_sections(abx);
    obx_close(abx);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best)
      best = took.count();
  }
  return best;
}

}  // namespace

int main() {
  const std::string files[] = {std::string(ARM_PROGRAM_DIR) + "/elfrec/many_sections.o",
                               std::string(ARM_PROGRAM_DIR) + "/elfrec_exec_le.elf"};
  int status = 0;
  for (const std::string &path : files) {
    unsigned sections = 0;
    double ms = best_recognition(path, 5, &sections);
    if (ms < 0) {
      std::printf("%s: not recognised\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%-60s %6u sections %9.2f ms\n", path.c_str(), sections, ms);
  }
  return status;
}
