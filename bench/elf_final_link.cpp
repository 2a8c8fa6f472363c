// ELF final-link speed: generates 1,000 C files of 50 functions and 50
// data objects each (100,000 globals: every function calls a function and,
// through a data object, another in other files; every data object points
// at a function in another file),
// compiles them with clang-19 in three variants (ARMv5TE -marm; ARMv4T
// with every other file -mthumb, so that most calls cross states through
// glue; ARMv7 with every other file -mthumb, MOVW/MOVT and Thumb-2 code),
// links each into a static executable with the link driver and the ARM
// back end and with ld.lld-19 --threads=1 on the same layout, and prints
// the best time of each and their ratio.  Run by hand:
// bench_elf_final_link [work directory].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link_driver.h"

namespace {

using namespace obxlib;
using namespace linkdriver;

using clock_type = std::chrono::steady_clock;

constexpr int files = 1000;
constexpr int per_file = 50;
constexpr int runs = 3;

double since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

std::string name(const char *kind, int file, int index) {
  // Appended piece by piece: g++ 12 at -O3 warns (a false -Wrestrict) about
  // a C string prepended to a temporary.
  std::string text(kind);
  text += std::to_string(file);
  text += '_';
  text += std::to_string(index);
  return text;
}

void write_sources(const std::string &dir) {
  for (int i = 0; i < files; ++i) {
    std::ofstream out(dir + "/m" + std::to_string(i) + ".c");
    const int callee = (i + 1) % files;
    const int read = (i + 7) % files;
    const int pointed = (i + 13) % files;
    for (int j = 0; j < per_file; ++j)
      out << "extern int " << name("f", callee, j) << "(int);\nextern int (*" << name("d", read, j)
          << ")(int);\nextern int " << name("f", pointed, j) << "(int);\n";
    for (int j = 0; j < per_file; ++j) {
      out << "int (*" << name("d", i, j) << ")(int) = " << name("f", pointed, j) << ";\n";
      out << "int " << name("f", i, j) << "(int x) { return x > 0 ? " << name("f", callee, j) << "(x - 1) + "
          << name("d", read, j) << "(x - 2) : 0; }\n";
    }
  }
  std::ofstream(dir + "/link.ld") << "SECTIONS\n{\n  . = 0x8000;\n  .text : { *(.text) *(.text.*) }\n"
                                     "  .rodata : { *(.rodata) *(.rodata.*) }\n"
                                     "  .data : { *(.data) *(.data.*) }\n  .bss : { *(.bss) *(.bss.*) }\n}\n";
}

// One way of compiling the generated files.
struct variant {
  const char *name;
  const char *march;
  bool half_thumb;
};

constexpr variant variants[] = {
    {"ARMv5TE ARM", "armv5te", false},
    {"ARMv4T half Thumb", "armv4t", true},
    {"ARMv7 half Thumb-2", "armv7-a", true},
};

bool compile(const std::string &dir, const variant &v) {
  const std::string flags = std::string(" --target=arm-none-eabi -march=") + v.march +
                            " -mfloat-abi=soft -O1 -ffreestanding -fno-unwind-tables "
                            "-fno-asynchronous-unwind-tables -c";
  // Even-numbered files ARM, odd ones Thumb when half are Thumb.
  const std::string arm = "cd " + dir + " && ls m*" + (v.half_thumb ? "[02468]" : "") +
                          ".c | xargs -P 4 -n 50 clang-19 -marm" + flags;
  const std::string thumb = "cd " + dir + " && ls m*[13579].c | xargs -P 4 -n 50 clang-19 -mthumb" + flags;
  return std::system(arm.c_str()) == 0 && (!v.half_thumb || std::system(thumb.c_str()) == 0);
}

std::vector<std::string> objects(const std::string &dir) {
  std::vector<std::string> list;
  for (int i = 0; i < files; ++i)
    list.push_back(dir + "/m" + std::to_string(i) + ".o");
  return list;
}

double best_driver_link(const std::string &dir) {
  link_plan plan;
  plan.output_target = "elf32-littlearm";
  plan.output_path = dir + "/ours.elf";
  plan.inputs = objects(dir);
  plan.sections = {{".text", 0x8000, {".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}}};
  plan.entry = "f0_0";
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    clock_type::time_point start = clock_type::now();
    link_result result = run_link(plan);
    const double elapsed = since(start);
    if (!result.ok) {
      for (const std::string &e : result.errors)
        std::fprintf(stderr, "%s\n", e.c_str());
      return -1;
    }
    best = std::min(best, elapsed);
  }
  return best;
}

double best_lld_link(const std::string &dir) {
  std::string command = "ld.lld-19 --threads=1 -T " + dir + "/link.ld -e f0_0 -o " + dir + "/lld.elf";
  for (const std::string &o : objects(dir)) {
    command += ' ';
    command += o;
  }
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    clock_type::time_point start = clock_type::now();
    if (std::system(command.c_str()) != 0)
      return -1;
    best = std::min(best, since(start));
  }
  return best;
}

}  // namespace

void quiet(const char *, ...) {}

int main(int argc, char **argv) {
  obx_set_error_handler(quiet);
  const std::string root = argc > 1 ? argv[1] : "/tmp/bench_elf_final_link";
  for (const variant &v : variants) {
    const std::string dir = root + "/" + v.march;
    std::filesystem::create_directories(dir);
    write_sources(dir);
    if (!compile(dir, v)) {
      std::fprintf(stderr, "compiling the generated files failed (%s)\n", v.name);
      return 1;
    }
    const double ours = best_driver_link(dir);
    const double lld = best_lld_link(dir);
    if (ours < 0 || lld < 0) {
      std::fprintf(stderr, "a link failed (%s)\n", v.name);
      return 1;
    }
    std::printf("final link of %d files, %d globals, %s: driver %.1f ms, ld.lld-19 --threads=1 %.1f ms, ratio %.2f\n",
                files, 2 * files * per_file, v.name, ours, lld, ours / lld);
  }
  return 0;
}
