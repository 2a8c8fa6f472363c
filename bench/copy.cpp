// ELF writing speed: writes an object of 65,000 sections from scratch (a
// word, a global symbol and a relocation each) and copies llvm-mc-19's
// object of that shape with the test-support copy routine, printing the best
// wall time of several runs, the copy's beside llvm-objcopy-19's of the
// same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy.h"
#include "obx.h"

namespace {

using namespace obxlib;

using clock_type = std::chrono::steady_clock;

constexpr unsigned section_count = 65000;

double since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Writes the object from scratch: section .d<i> holds a word that relocates
// (32 bits, absolute) against the global symbol s<i> at its start.
bool write_from_scratch(const std::string &path) {
  obx *out = obx_openw(path.c_str(), "elf32-littlearm");
  if (out == nullptr || !obx_set_format(out, obx_object) || !obx_set_arch_mach(out, obx_arch_arm, 0)) {
    if (out != nullptr)
      obx_close_all_done(out);
    return false;
  }
  const reloc_howto_type *howto = obx_reloc_type_lookup(out, OBX_RELOC_32);
  // The names, 12 bytes each: ".d<i>" of section i, then "s<i>" of its symbol.
  constexpr std::size_t name_size = 12;
  std::vector<char> names(2 * name_size * section_count);
  std::vector<asection *> sections(section_count);
  std::vector<asymbol *> symbols(section_count + 1);
  std::vector<arelent> relocations(section_count);
  std::vector<arelent *> relocation_pointers(section_count);
  constexpr flagword flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_DATA |
                             OBX_SECT_HAS_RELOCS;
  bool ok = howto != nullptr;
  for (unsigned i = 0; ok && i < section_count; ++i) {
    char *section_name = &names[2 * name_size * i], *symbol_name = section_name + name_size;
    std::snprintf(section_name, name_size, ".d%u", i);
    std::snprintf(symbol_name, name_size, "s%u", i);
    asection *s = obx_make_section_with_flags(out, section_name, flags);
    asymbol *symbol = obx_make_empty_symbol(out);
    ok = s != nullptr && symbol != nullptr && obx_set_section_size(out, s, 4);
    if (!ok)
      break;
    s->alignment_power = 2;
    symbol->name = symbol_name;
    symbol->flags = OBX_SYM_GLOBAL;
    symbol->section = s;
    symbol->value = 0;
    sections[i] = s;
    symbols[i] = symbol;
    relocations[i] = arelent{&symbols[i], 0, 0, howto};
    relocation_pointers[i] = &relocations[i];
    obx_set_reloc(out, s, &relocation_pointers[i], 1);
  }
  ok = ok && obx_set_symtab(out, symbols.data(), section_count);
  static const obx_byte word[4] = {};
  for (unsigned i = 0; ok && i < section_count; ++i)
    ok = obx_set_section_contents(out, sections[i], word, 0, sizeof word);
  if (!ok) {
    obx_close_all_done(out);
    return false;
  }
  return obx_close(out);
}

// Best time in milliseconds of the step over several runs; negative when
// it fails.
template <typename Step>
double best_of(int runs, Step step) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    clock_type::time_point start = clock_type::now();
    if (!step())
      return -1;
    best = std::min(best, since(start));
  }
  return best;
}

}  // namespace

int main() {
  const std::string object = std::string(ARM_PROGRAM_DIR) + "/bench_sections.o";
  const std::string scratch = "/tmp/bench_copy_scratch.o";
  const std::string copied = "/tmp/bench_copy_copied.o";
  int status = 0;

  double written = best_of(3, [&] { return write_from_scratch(scratch); });
  if (written < 0) {
    std::printf("%u sections: not written (%s)\n", section_count, obx_errmsg(obx_get_error()));
    status = 1;
  } else {
    std::printf("%-50s %9.2f ms\n", "write 65,000 sections from scratch", written);
  }

  double copy = best_of(3, [&] { return obx_test::copy_file(object, copied); });
  double objcopy = best_of(3, [&] { return std::system(("llvm-objcopy-19 " + object + " " + copied).c_str()) == 0; });
  if (copy < 0) {
    std::printf("%s: not copied (%s)\n", object.c_str(), obx_errmsg(obx_get_error()));
    status = 1;
  } else {
    std::printf("%-50s %9.2f ms   llvm-objcopy-19 %9.2f ms\n", ("copy " + object).c_str(), copy, objcopy);
  }
  std::remove(scratch.c_str());
  std::remove(copied.c_str());
  return status;
}
