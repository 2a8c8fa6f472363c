// Line-lookup speed: maps every instruction address of a generated
// 3000-function -O2 -gdwarf-2 program to function, file and line (with the
// inlined frames) through the library, and the same addresses through one
// llvm-addr2line-19 -f -i run, and prints both wall times.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "obx.h"

namespace {

using namespace obxlib;

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string path = std::string(ARM_PROGRAM_DIR) + "/bench_lines.elf";
  obx *abx = obx_openr(path.c_str(), nullptr);
  if (abx == nullptr || !obx_check_format(abx, obx_object)) {
    std::printf("%s: not recognised\n", path.c_str());
    return 1;
  }
  asection *text = obx_get_section_by_name(abx, ".text");
  if (text == nullptr)
    return 1;
  const std::string addresses = "/tmp/bench_lines_addresses.txt";
  std::FILE *list = std::fopen(addresses.c_str(), "w");
  if (list == nullptr)
    return 1;
  unsigned found = 0;
  unsigned frames = 0;
  auto start = std::chrono::steady_clock::now();
  // Steps 4 bytes at a time. Offsets here are relative to the section, while the list written for
  // the tool adds the section's vma: with a vma of 0x8000, offset 8 is listed as 0x8008.
  for (obx_vma offset = 0; offset < text->size; offset += 4) {
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    if (OBX_SEND(abx, _obx_find_nearest_line, (abx, text, nullptr, offset, &file, &function, &line)))
      ++found;
    // The same three variables are passed again until the answer is false; only the number of true
    // answers is kept.
    while (OBX_SEND(abx, _obx_find_inliner_info, (abx, &file, &function, &line)))
      ++frames;
  }
  // Taken before the list is written, so that the file output counts towards neither time.
  double library_ms = elapsed_ms(start);
  for (obx_vma offset = 0; offset < text->size; offset += 4)
    std::fprintf(list, "0x%x\n", static_cast<unsigned>(text->vma + offset));
  // Closing flushes the buffered addresses; the tool could otherwise read a short list.
  std::fclose(list);
  std::string command = "llvm-addr2line-19 -f -i -e " + path + " < " + addresses + " > /dev/null";
  start = std::chrono::steady_clock::now();
  // This time also covers the shell, process start and the tool's own opening of the program,
  // whereas the library's clock started after the file was opened and recognised.
  int status = std::system(command.c_str());
  double tool_ms = elapsed_ms(start);
  std::remove(addresses.c_str());
  std::printf("%u addresses, %u found, %u inlined frames\n", static_cast<unsigned>(text->size / 4), found, frames);
  std::printf("library          %9.2f ms\n", library_ms);
  std::printf("llvm-addr2line-19 %9.2f ms%s\n", tool_ms, status == 0 ? "" : " (failed)");
  obx_close(abx);
  return 0;
}
