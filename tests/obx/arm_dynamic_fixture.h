// What the ARM dynamic-link tests share: the dynamic relocations and tags
// of an output as llvm-readelf-19 prints them, words and halfwords of its
// sections, the decoding of PLT entries and call sites, the library's
// assertions as "file:line", and RELA inputs made with yaml2obj-19.
#ifndef TESTS_OBX_ARM_DYNAMIC_FIXTURE_H
#define TESTS_OBX_ARM_DYNAMIC_FIXTURE_H

#include "arm_link_fixture.h"
#include "readelf_view.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace arm_dynamic_fixture {

using namespace arm_link_fixture;
using namespace readelf_view;

using u32 = std::uint32_t;

using reloc_multiset = std::multiset<std::tuple<std::string, std::string, std::string>>;

inline reloc_multiset reloc_set(const std::vector<dyn_reloc> &relocs) {
  reloc_multiset set;
  for (const dyn_reloc &r : relocs)
    set.emplace(r.section, r.type, r.symbol);
  return set;
}

// The options of the two kinds of dynamic output: a shared library leaves
// its objects' undefined symbols to the loader.
inline void shared_options(obx_link_info *info) {
  info->shared = 1;
  info->executable = 0;
  info->emit_hash = 1;
  info->unresolved_syms_in_objects = RM_IGNORE;
}

inline void executable_options(obx_link_info *info) {
  info->shared = 0;
  info->executable = 1;
  info->emit_hash = 1;
}

// A dynamic ARM link of inputs with these output sections: dynamic sizing
// and the ARM options on, the machine set (a one-input link names none of
// its own), and a shared library or an executable entered at _start.
inline link_plan dynamic_plan(const std::string &output_target, const std::string &output_path,
                              const std::vector<std::string> &inputs, std::vector<output_section> sections,
                              bool shared) {
  link_plan p;
  p.output_target = output_target;
  p.output_path = output_path;
  p.inputs = inputs;
  p.sections = std::move(sections);
  p.dynamic = dynamic_sizing{};
  p.arm = arm_link_options{};
  p.steps.target_options = [](obx_link_info *info) {
    return obx_set_arch_mach(info->output_obx, obx_arch_arm, 0) != 0;
  };
  if (shared) {
    p.options = shared_options;
  } else {
    p.entry = "_start";
    p.options = executable_options;
  }
  return p;
}

// An ld.lld-19 shared library lib<name>.so (also its soname) of one
// llvm-mc-19 object.
inline std::string shared_library(const temp_dir &dir, const std::string &name, const std::string &source,
                                  bool big) {
  const std::string object = assemble(dir, name, source, big);
  const std::string lib = dir.path + "/lib" + name + ".so";
  command_output("ld.lld-19 -shared -soname lib" + name + ".so -o " + lib + " " + object + " 2>&1");
  return lib;
}

// A word of a section of the output, in the output's byte order.
inline u32 word_at(const linked &l, const std::string &section, obx_vma address) {
  const auto &[base, bytes] = l.sections.at(section);
  u32 v = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = static_cast<std::size_t>(address - base) + static_cast<std::size_t>(i);
    const u32 b = at < bytes.size() ? bytes[at] : 0;
    v |= b << (l.big ? 24 - 8 * i : 8 * i);
  }
  return v;
}

inline std::uint16_t half_at(const linked &l, const std::string &section, obx_vma address) {
  const auto &[base, bytes] = l.sections.at(section);
  const std::size_t at = static_cast<std::size_t>(address - base);
  if (at + 1 >= bytes.size())
    return 0;
  return static_cast<std::uint16_t>(l.big ? bytes[at] << 8 | bytes[at + 1] : bytes[at + 1] << 8 | bytes[at]);
}

// The slot a plain PLT entry at address loads: entry + 8 + its three
// immediates.
inline obx_vma plt_slot(const linked &l, obx_vma entry) {
  const u32 a = word_at(l, ".plt", entry);
  const u32 b = word_at(l, ".plt", entry + 4);
  const u32 c = word_at(l, ".plt", entry + 8);
  EXPECT_EQ(a & 0xffffff00, 0xe28fc600u);
  EXPECT_EQ(b & 0xffffff00, 0xe28cca00u);
  EXPECT_EQ(c & 0xfffff000, 0xe5bcf000u);
  return entry + 8 + ((a & 0xff) << 20) + ((b & 0xff) << 12) + (c & 0xfff);
}

// The target of an ARM BL/BLX at address.
inline obx_vma arm_call_target(const linked &l, obx_vma address) {
  const u32 w = word_at(l, ".text", address);
  const std::int32_t offset = static_cast<std::int32_t>((w & 0xffffff) << 8) >> 6;
  const obx_vma h = (w & 0xfe000000) == 0xfa000000 && (w & 0x1000000) != 0 ? 2 : 0;
  return address + 8 + static_cast<obx_vma>(static_cast<std::int64_t>(offset)) + h;
}

// The target of a Thumb BL/BLX pair at address (BLX: word aligned).
inline obx_vma thumb_call_target(const linked &l, obx_vma address) {
  const u32 upper = half_at(l, ".text", address);
  const u32 lower = half_at(l, ".text", address + 2);
  const u32 s = (upper >> 10) & 1;
  const u32 j1 = (lower >> 13) & 1;
  const u32 j2 = (lower >> 11) & 1;
  const u32 imm = s << 24 | (!(j1 ^ s) ? 1u << 23 : 0) | (!(j2 ^ s) ? 1u << 22 : 0) | (upper & 0x3ff) << 12 |
                  (lower & 0x7ff) << 1;
  const std::int32_t offset = static_cast<std::int32_t>(imm << 7) >> 7;
  obx_vma target = address + 4 + static_cast<obx_vma>(static_cast<std::int64_t>(offset));
  if ((lower & 0x1000) == 0)
    target &= ~obx_vma{3};
  return target;
}

inline std::map<obx_vma, std::string> slots_by_symbol(const std::vector<dyn_reloc> &relocs) {
  std::map<obx_vma, std::string> slots;
  for (const dyn_reloc &r : relocs)
    if (r.type == "R_ARM_JUMP_SLOT")
      slots[r.offset] = r.symbol;
  return slots;
}

inline std::map<std::string, obx_vma> dynamic_tags(const std::string &path) {
  std::istringstream lines(command_output("llvm-readelf-19 -d " + path));
  std::map<std::string, obx_vma> tags;
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('(');
    const auto close = line.find(')');
    if (open == std::string::npos || close == std::string::npos || line.find_first_not_of(' ') != line.find("0x"))
      continue;
    std::istringstream rest(line.substr(close + 1));
    std::string value;
    rest >> value;
    const std::string tag = line.substr(open + 1, close - open - 1);
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])))
      tags[tag] = 0;
    else
      tags[tag] = static_cast<obx_vma>(std::stoull(value, nullptr, value.rfind("0x", 0) == 0 ? 16 : 10));
  }
  return tags;
}


// The mapping symbols among an output's locals in [from, to).
inline std::set<std::pair<std::string, obx_vma>> mapping_symbols(const linked &l, obx_vma from, obx_vma to) {
  std::set<std::pair<std::string, obx_vma>> maps;
  for (const auto &[name, value] : l.locals)
    if (value >= from && value < to && name.size() == 2 && name[0] == '$')
      maps.insert({name, value});
  return maps;
}

// The library's messages as their formats, and its assertions as
// "file:line".
inline std::vector<std::string> *reported = nullptr;
inline void record_report(const char *format, ...) {
  if (reported == nullptr)
    return;
  if (std::strstr(format, "assertion fail") == nullptr) {
    reported->push_back(format);
    return;
  }
  va_list ap;
  va_start(ap, format);
  va_arg(ap, const char *);
  const char *file = va_arg(ap, const char *);
  const int line = va_arg(ap, int);
  va_end(ap);
  reported->push_back(std::string(file) + ":" + std::to_string(line));
}


// The addend a REL record of an llvm-mc-19 object holds in its field, for
// the kinds these tests use (branches keep theirs shifted in the
// instruction, words the whole field); the field is cleared, as a RELA
// object leaves it.
inline long long take_rel_addend(const std::string &type, std::vector<obx_byte> &content, obx_vma offset, bool big) {
  const auto at = static_cast<std::size_t>(offset);
  if (at + 4 > content.size())
    return 0;
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i)
    word |= std::uint32_t{content[at + i]} << (big ? 24 - 8 * i : 8 * i);
  long long addend = 0;
  std::uint32_t cleared = word;
  if (type == "R_ARM_CALL" || type == "R_ARM_JUMP24" || type == "R_ARM_PC24" || type == "R_ARM_PLT32") {
    addend = static_cast<std::int32_t>(word << 8) >> 6;
    cleared = word & 0xff000000;
  } else if (type == "R_ARM_THM_CALL" || type == "R_ARM_THM_JUMP24") {
    // llvm-mc-19 writes -4 (the Thumb pc offset) into every Thumb call.
    addend = -4;
  } else if (type == "R_ARM_ABS12") {
    addend = word & 0xfff;
    cleared = word & ~std::uint32_t{0xfff};
  } else if (type == "R_ARM_ABS32" || type == "R_ARM_REL32" || type == "R_ARM_GOT_BREL" ||
             type == "R_ARM_GOT_PREL" || type == "R_ARM_TARGET1" || type == "R_ARM_TARGET2") {
    addend = static_cast<std::int32_t>(word);
    cleared = 0;
  }
  for (std::size_t i = 0; i < 4; ++i)
    content[at + i] = static_cast<obx_byte>(cleared >> (big ? 24 - 8 * i : 8 * i));
  return addend;
}

// The RELA twin of an llvm-mc-19 object (which writes REL for ARM), made
// with yaml2obj-19: each ".rel" section becomes ".rela", each record takes
// the addend its field held.
inline std::string assemble_rela(const temp_dir &dir, const std::string &name, const std::string &source, bool big,
                                 const std::string &arch = "v5te") {
  const std::string rel = assemble(dir, name + "-rel", source, big, arch);
  std::istringstream lines(command_output("obj2yaml-19 " + rel));
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);)
    text.push_back(line);
  // Each section's contents, and the line that holds them.
  std::map<std::string, std::vector<obx_byte>> contents;
  std::map<std::string, std::size_t> content_line;
  std::string section;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::istringstream words(text[i]);
    std::string key, value;
    words >> key >> value;
    if (key == "-" && value == "Name:") {
      words >> section;
    } else if (key == "Content:") {
      if (value.size() > 1 && value[0] == '\'')
        value = value.substr(1, value.size() - 2);
      std::vector<obx_byte> bytes;
      for (std::size_t j = 0; j + 1 < value.size(); j += 2)
        bytes.push_back(static_cast<obx_byte>(std::stoul(value.substr(j, 2), nullptr, 16)));
      contents[section] = bytes;
      content_line[section] = i;
    }
  }
  // Each record's addend follows its type.
  std::map<std::size_t, std::string> after;
  std::string target;
  obx_vma offset = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string &line = text[i];
    std::istringstream words(line);
    std::string key, value, type;
    words >> key >> value;
    if (key == "-" && value == "Name:" && line.find(".rel.") != std::string::npos) {
      line.replace(line.find(".rel."), 5, ".rela.");
    } else if (key == "Type:" && value == "SHT_REL") {
      line += "A";
    } else if (key == "Info:") {
      target = value;
    } else if (key == "-") {
      offset = 0;
      if (value == "Offset:" && words >> type)
        offset = static_cast<obx_vma>(std::stoull(type, nullptr, 16));
      else if (value == "Type:")
        words >> type;
      key = value;
      value = type;
    }
    if (key == "Type:" && value.rfind("R_ARM_", 0) == 0)
      after[i] = std::string(line.find("Type:"), ' ') + "Addend: " +
                 std::to_string(take_rel_addend(value, contents[target], offset, big));
  }
  for (const auto &[name, at] : content_line) {
    std::ostringstream hex;
    for (const obx_byte b : contents[name])
      hex << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    text[at] = text[at].substr(0, text[at].find("Content:")) + "Content: '" + hex.str() + "'";
  }
  std::ostringstream yaml;
  for (std::size_t i = 0; i < text.size(); ++i) {
    yaml << text[i] << "\n";
    if (const auto extra = after.find(i); extra != after.end())
      yaml << extra->second << "\n";
  }
  const std::string y = dir.path + "/" + name + ".yaml";
  const std::string o = dir.path + "/" + name + ".o";
  std::ofstream(y) << yaml.str();
  command_output("yaml2obj-19 " + y + " -o " + o + " 2>&1");
  return o;
}

}  // namespace arm_dynamic_fixture

#endif
