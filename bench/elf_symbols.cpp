// ELF symbol reading speed: reads the symbols of a 100,000-symbol object
// and the symbols and dynamic symbols of a shared library linked from it,
// and prints the best wall time of several runs beside llvm-nm-19's (-D
// for the dynamic symbols) on the same files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "obx.h"

namespace {

using namespace obxlib;

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Best time in milliseconds of opening the file and reading its (dynamic)
// symbols; negative when that fails.
double best_read(const std::string &path, bool dynamic, int runs, long *count) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    clock_type::time_point start = clock_type::now();
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx == nullptr || !obx_check_format(abx, obx_object)) {
      if (abx != nullptr)
        obx_close(abx);
      return -1;
    }
    long bound = dynamic ? obx_get_dynamic_symtab_upper_bound(abx) : obx_get_symtab_upper_bound(abx);
    std::vector<asymbol *> table(bound > 0 ? static_cast<std::size_t>(bound) / sizeof(asymbol *) : 0);
    *count = bound > 0 ? (dynamic ? obx_canonicalize_dynamic_symtab(abx, table.data())
                                  : obx_canonicalize_symtab(abx, table.data()))
                       : -1;
    obx_close(abx);
    if (*count < 0)
      return -1;
    best = std::min(best, since(start));
  }
  return best;
}

// Best time of the command with its output discarded; negative when it fails.
double best_command(const std::string &command, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    clock_type::time_point start = clock_type::now();
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
      return -1;
    best = std::min(best, since(start));
  }
  return best;
}

}  // namespace

int main() {
  const std::string object = std::string(ARM_PROGRAM_DIR) + "/bench_symbols.o";
  const std::string library = std::string(ARM_PROGRAM_DIR) + "/bench_symbols.so";
  struct row {
    const std::string &path;
    bool dynamic;
    const char *nm_option;
  };
  int status = 0;
  for (const row &r : {row{object, false, ""}, row{library, false, ""}, row{library, true, " -D"}}) {
    long count = 0;
    double ms = best_read(r.path, r.dynamic, 5, &count);
    double nm = best_command("llvm-nm-19" + std::string(r.nm_option) + " " + r.path, 5);
    if (ms < 0) {
      std::printf("%s: symbols not read\n", r.path.c_str());
      status = 1;
      continue;
    }
    std::printf("%-50s %-8s %7ld symbols %9.2f ms   llvm-nm-19%s %9.2f ms\n", r.path.c_str(),
                r.dynamic ? "dynamic" : "static", count, ms, r.nm_option, nm);
  }
  return status;
}
