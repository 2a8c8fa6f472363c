// What the ARM link tests share: a scratch directory, the library's
// messages as their formats, llvm-mc-19 objects made from text, and a link
// through the driver with .text at 0x8000 and .data (then the read-only
// data) at 0x9000 read back.
#ifndef TESTS_OBX_ARM_LINK_FIXTURE_H
#define TESTS_OBX_ARM_LINK_FIXTURE_H

#include "command_output.h"
#include "elf32-arm-link.h"
#include "link_driver.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace arm_link_fixture {

using namespace obxlib;
using namespace linkdriver;
using obx_test::command_output;

struct temp_dir {
  temp_dir() {
    char name[] = "/tmp/elf32-arm-link-XXXXXX";
    path = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~temp_dir() { std::filesystem::remove_all(path); }
  std::string path;
};

// The library's own messages (warnings and errors) as their formats.
inline std::vector<std::string> *library_messages = nullptr;
inline void record_message(const char *format, ...) {
  if (library_messages != nullptr)
    library_messages->push_back(format);
}

struct message_capture {
  message_capture() : previous(obx_set_error_handler(record_message)) { library_messages = &messages; }
  ~message_capture() {
    obx_set_error_handler(previous);
    library_messages = nullptr;
  }
  std::vector<std::string> messages;
  obx_error_handler_type previous;
};

struct linked {
  link_result result;
  std::vector<obx_byte> text;
  std::map<std::string, obx_vma> symbols;
  // Local symbols in file order, mapping symbols among them.
  std::vector<std::pair<std::string, obx_vma>> locals;
  // Every section: address and contents.
  std::map<std::string, std::pair<obx_vma, std::vector<obx_byte>>> sections;
  std::uint32_t flags = 0;
  bool big = false;
};

// Assembled for the architecture suffix of the triple ("v5te", "v7").
inline std::string assemble(const temp_dir &dir, const std::string &name, const std::string &source, bool big,
                            const std::string &arch = "v5te") {
  const std::string s = dir.path + "/" + name + ".s";
  const std::string o = dir.path + "/" + name + ".o";
  std::ofstream(s) << source;
  const std::string triple = std::string(big ? "armeb" : "arm") + arch + "-none-eabi";
  command_output("llvm-mc-19 -triple=" + triple + " -filetype=obj " + s + " -o " + o + " 2>&1");
  return o;
}

inline linked read_output(const std::string &path, link_result result) {
  linked l;
  l.result = std::move(result);
  obx *abx = obx_openr(path.c_str(), nullptr);
  if (abx == nullptr || !obx_check_format(abx, obx_object)) {
    if (abx != nullptr)
      obx_close(abx);
    return l;
  }
  l.big = obx_big_endian(abx);
  l.flags = elf_elfheader(abx)->e_flags;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    std::vector<obx_byte> bytes(s->size);
    if ((s->flags & OBX_SECT_HAS_CONTENTS) != 0 && s->size != 0)
      obx_get_section_contents(abx, s, bytes.data(), 0, s->size);
    l.sections[s->name] = {s->vma, bytes};
  }
  if (auto text = l.sections.find(".text"); text != l.sections.end())
    l.text = text->second.second;
  const long bound = obx_get_symtab_upper_bound(abx);
  std::vector<asymbol *> symbols(bound > 0 ? static_cast<std::size_t>(bound) / sizeof(asymbol *) : 0);
  const long count = bound > 0 ? obx_canonicalize_symtab(abx, symbols.data()) : 0;
  for (long i = 0; i < count; ++i) {
    const asymbol *s = symbols[static_cast<std::size_t>(i)];
    l.symbols[s->name] = s->value + s->section->vma;
    if ((s->flags & OBX_SYM_LOCAL) != 0)
      l.locals.emplace_back(s->name, s->value + s->section->vma);
  }
  obx_close(abx);
  return l;
}

inline std::uint32_t read_field(const linked &l, std::size_t at, int width) {
  std::uint32_t v = 0;
  auto byte = [&](std::size_t i) -> std::uint32_t { return at + i < l.text.size() ? l.text[at + i] : 0; };
  switch (width) {
  case 1:
    return byte(0);
  case 2:
    return l.big ? byte(0) << 8 | byte(1) : byte(1) << 8 | byte(0);
  case 4:
    for (int i = 0; i < 4; ++i)
      v |= byte(static_cast<std::size_t>(i)) << (l.big ? 24 - 8 * i : 8 * i);
    return v;
  default:
    // A Thumb pair: upper halfword, then lower.
    return (l.big ? byte(0) << 8 | byte(1) : byte(1) << 8 | byte(0)) << 16 |
           (l.big ? byte(2) << 8 | byte(3) : byte(3) << 8 | byte(2));
  }
}

inline linked link_object(const temp_dir &dir, const std::vector<std::string> &objects, bool big,
                   const std::function<void(link_plan &)> &adjust) {
  link_plan plan;
  plan.output_target = big ? "elf32-bigarm" : "elf32-littlearm";
  plan.output_path = dir.path + "/out.elf";
  plan.inputs = objects;
  plan.sections = {{".text", 0x8000, {".text"}, {}}, {".data", 0x9000, {".data", ".rodata*"}, {}}};
  plan.entry = "_start";
  plan.arm = arm_link_options{};
  if (adjust)
    adjust(plan);
  link_result result = run_link(plan);
  return read_output(plan.output_path, std::move(result));
}

// Rewrites the REL record (offset, info) of an object file into
// (new_offset, new_info): what no assembler makes.  Answers whether the
// record was found.
inline bool patch_rel(const std::string &path, std::uint32_t offset, std::uint32_t info, std::uint32_t new_offset,
                      std::uint32_t new_info, bool big) {
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto put = [big](std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
      b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
    return b;
  };
  const std::size_t at = file.find(put(offset) + put(info));
  if (at == std::string::npos || at % 4 != 0)
    return false;
  file.replace(at, 8, put(new_offset) + put(new_info));
  std::ofstream(path, std::ios::binary) << file;
  return true;
}

}  // namespace arm_link_fixture

#endif
