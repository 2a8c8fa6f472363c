// ELF final-link speed: generates 1,000 C files of 50 functions and 50
// data objects each (100,000 globals: every function calls a function and,
// through a data object, another in other files; every data object points
// at a function in another file),
// compiles them with clang-19 in three variants (ARMv5TE -marm; ARMv4T
// with every other file -mthumb, so that most calls cross states through
// glue; ARMv7 with every other file -mthumb, MOVW/MOVT and Thumb-2 code),
// links each into a static executable with the link driver and the ARM
// back end (keeping what it reads in memory, as a linker does by default)
// and with ld.lld-19 --threads=1 on the same layout, and prints
// the best time of each and their ratio.  Then the ARMv5TE files compiled
// with a section per function and datum, with an entry calling the first
// half of file 0's functions (so the second half of every file is
// unreachable), are linked with unused sections collected (gc_sections
// beside ld.lld-19 --gc-sections), both removing the same number of
// sections.  Run by hand:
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
// The functions of each index below this are reachable in the collected link.
constexpr int reached = per_file / 2;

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
  std::ofstream entry(dir + "/entry.c");
  for (int j = 0; j < reached; ++j)
    entry << "extern int " << name("f", 0, j) << "(int);\n";
  entry << "int entry(int x) {\n  int sum = 0;\n";
  for (int j = 0; j < reached; ++j)
    entry << "  sum += " << name("f", 0, j) << "(x);\n";
  entry << "  return sum;\n}\n";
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

// The sources of dir compiled into objects of into (a directory of dir):
// even-numbered files (and the entry) ARM, odd ones Thumb when half are.
bool compile(const std::string &dir, const std::string &into, const variant &v, const std::string &extra) {
  const std::string flags = std::string(" --target=arm-none-eabi -march=") + v.march +
                            " -mfloat-abi=soft -O1 -ffreestanding -fno-unwind-tables "
                            "-fno-asynchronous-unwind-tables " +
                            extra + " -c";
  const std::string here = "cd " + dir + " && mkdir -p " + into + " && cd " + into + " && ls ";
  const std::string arm = here + (v.half_thumb ? "../m*[02468].c ../entry.c" : "../*.c") +
                          " | xargs -P 4 -n 50 clang-19 -marm" + flags;
  const std::string thumb = here + "../m*[13579].c | xargs -P 4 -n 50 clang-19 -mthumb" + flags;
  return std::system(arm.c_str()) == 0 && (!v.half_thumb || std::system(thumb.c_str()) == 0);
}

std::vector<std::string> objects(const std::string &dir) {
  std::vector<std::string> list;
  for (int i = 0; i < files; ++i)
    list.push_back(dir + "/m" + std::to_string(i) + ".o");
  return list;
}

// The link of one set of objects: its directory, entry and whether it collects.
struct link_case {
  std::string dir;
  std::vector<std::string> objects;
  const char *entry;
  bool gc;
};

// The sections a collection removes, counted from its report.
std::size_t removed_count(const link_result &result) {
  std::size_t count = 0;
  for (const std::string &call : result.calls)
    count += call.rfind("error_handler Removing unused section '", 0) == 0 ? 1 : 0;
  return count;
}

double best_driver_link(const link_case &c, std::size_t *removed) {
  link_plan plan;
  plan.output_target = "elf32-littlearm";
  plan.output_path = c.dir + "/ours.elf";
  plan.inputs = c.objects;
  plan.sections = {{".text", 0x8000, {".text", ".text.*"}, {}},
                   {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
                   {".data", std::nullopt, {".data", ".data.*"}, {}},
                   {".bss", std::nullopt, {".bss", ".bss.*"}, {}}};
  plan.entry = c.entry;
  const bool gc = c.gc;
  // As a linker links by default: what the link reads of its inputs (their
  // relocations) stays in memory for the later steps, which would otherwise
  // read it again (symbol input, collection, glue scan and final link each).
  plan.options = [gc](obx_link_info *info) {
    info->gc_sections = gc ? 1 : 0;
    info->keep_memory = 1;
  };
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
  // Counted outside the timing.
  if (c.gc) {
    plan.options = [](obx_link_info *info) {
      info->gc_sections = 1;
      info->keep_memory = 1;
      info->print_gc_sections = 1;
    };
    *removed = removed_count(run_link(plan));
  }
  return best;
}

double best_lld_link(const link_case &c, const std::string &script, std::size_t *removed) {
  std::string command = "ld.lld-19 --threads=1 -T " + script + " -e " + c.entry + " -o " + c.dir + "/lld.elf";
  if (c.gc)
    command += " --gc-sections";
  for (const std::string &o : c.objects) {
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
  // Counted outside the timing; ld.lld-19 also lists the empty sections,
  // which the report leaves out.
  if (c.gc) {
    const std::string list = c.dir + "/lld.removed";
    if (std::system((command + " --print-gc-sections > " + list).c_str()) != 0)
      return -1;
    std::ifstream in(list);
    *removed = 0;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("removing unused section ", 0) == 0 && line.find(":(.text)") == std::string::npos &&
          line.find(":(.data)") == std::string::npos && line.find(":(.bss)") == std::string::npos)
        ++*removed;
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
    if (!compile(dir, "plain", v, "")) {
      std::fprintf(stderr, "compiling the generated files failed (%s)\n", v.name);
      return 1;
    }
    const link_case whole{dir + "/plain", objects(dir + "/plain"), "f0_0", false};
    std::size_t unused = 0;
    const double ours = best_driver_link(whole, &unused);
    const double lld = best_lld_link(whole, dir + "/link.ld", &unused);
    if (ours < 0 || lld < 0) {
      std::fprintf(stderr, "a link failed (%s)\n", v.name);
      return 1;
    }
    std::printf("final link of %d files, %d globals, %s: driver %.1f ms, ld.lld-19 --threads=1 %.1f ms, ratio %.2f\n",
                files, 2 * files * per_file, v.name, ours, lld, ours / lld);
  }
  const std::string dir = root + "/" + variants[0].march;
  if (!compile(dir, "sections", variants[0], "-ffunction-sections -fdata-sections")) {
    std::fprintf(stderr, "compiling the generated files failed (sections)\n");
    return 1;
  }
  std::vector<std::string> sections = objects(dir + "/sections");
  sections.insert(sections.begin(), dir + "/sections/entry.o");
  const link_case collected{dir + "/sections", sections, "entry", true};
  std::size_t ours_removed = 0;
  std::size_t lld_removed = 0;
  const double ours_gc = best_driver_link(collected, &ours_removed);
  const double lld_gc = best_lld_link(collected, dir + "/link.ld", &lld_removed);
  if (ours_gc < 0 || lld_gc < 0) {
    std::fprintf(stderr, "a collected link failed\n");
    return 1;
  }
  std::printf("collected link of %d files, %d sections, %zu removed: driver %.1f ms, ld.lld-19 --gc-sections "
              "--threads=1 %.1f ms, ratio %.2f\n",
              files, 2 * files * per_file, ours_removed, ours_gc, lld_gc, ours_gc / lld_gc);
  if (ours_removed != lld_removed) {
    std::fprintf(stderr, "the collection removed %zu sections, ld.lld-19 %zu\n", ours_removed, lld_removed);
    return 1;
  }
  return 0;
}
