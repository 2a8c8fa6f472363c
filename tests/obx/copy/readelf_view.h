// What llvm-readelf-19 shows of an ELF file, in the parts that a copy must
// keep: the file header's type, machine, flags and entry; each section by
// name with its links named; relocations; symbols; group members; program
// headers and the sections in each; section contents.  Offsets and indices
// are left out, so that a file and its copy compare equal.
#ifndef TESTS_OBX_COPY_READELF_VIEW_H
#define TESTS_OBX_COPY_READELF_VIEW_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace readelf {

// Runs llvm-readelf-19 with the arguments; answers its standard output and
// sets err to its standard error.
inline std::string run(const std::string &arguments, const std::string &scratch, std::string &err) {
  const std::string out_path = scratch + "/readelf.out", err_path = scratch + "/readelf.err";
  int status = std::system(("llvm-readelf-19 " + arguments + " > " + out_path + " 2> " + err_path).c_str());
  auto slurp = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  err = slurp(err_path);
  if (status != 0) {
    err += "(llvm-readelf-19 ended with status ";
    err += std::to_string(status);
    err += ")";
  }
  return slurp(out_path);
}

// One block of the LLVM output style: its "Key: value" fields, the lines
// that are neither, the opening line's value of a list ("Flags [ (0x6)"),
// and the blocks inside.
struct block {
  std::string name;
  std::map<std::string, std::string> fields;
  std::vector<std::string> lines;
  std::vector<block> children;

  const std::string &field(const std::string &key) const {
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  const block *child(const std::string &child_name) const {
    for (const block &b : children)
      if (b.name == child_name)
        return &b;
    return nullptr;
  }
};

inline std::string trim(const std::string &text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A value without its trailing " (n)": the string-table offset of a name, a
// section's index.
inline std::string bare(const std::string &value) {
  std::size_t open = value.rfind(" (");
  return open != std::string::npos && value.back() == ')' ? value.substr(0, open) : value;
}

inline block parse(const std::string &text) {
  block root;
  std::vector<block *> open{&root};
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    std::string line = trim(raw);
    if (line.empty())
      continue;
    block &current = *open.back();
    if (line == "}" || line == "]") {
      if (open.size() > 1)
        open.pop_back();
      continue;
    }
    std::size_t list = line.find(" [");
    if (line.size() > 2 && line.compare(line.size() - 2, 2, " {") == 0) {
      current.children.push_back({line.substr(0, line.size() - 2), {}, {}, {}});
      open.push_back(&current.children.back());
    } else if (list != std::string::npos && line.find(": ") == std::string::npos) {
      std::string key = line.substr(0, list);
      current.fields[key] = trim(line.substr(list + 2));
      current.children.push_back({key, {}, {}, {}});
      open.push_back(&current.children.back());
    } else if (std::size_t colon = line.find(": "); colon != std::string::npos && line[0] != '0') {
      current.fields[line.substr(0, colon)] = line.substr(colon + 2);
    } else {
      current.lines.push_back(line);
    }
  }
  return root;
}

struct section {
  std::string name, type, flags, address, size, link, info, alignment, entry_size;
  bool operator==(const section &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const section &s) {
  return out << s.name << " " << s.type << " flags " << s.flags << " at " << s.address << " size " << s.size
             << " link " << s.link << " info " << s.info << " align " << s.alignment << " entsize " << s.entry_size;
}

struct program_header {
  std::string type, vaddr, paddr, filesz, memsz, flags, alignment;
  std::vector<std::string> sections;
  bool operator==(const program_header &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const program_header &p) {
  out << p.type << " " << p.vaddr << " " << p.paddr << " " << p.filesz << " " << p.memsz << " " << p.flags << " "
      << p.alignment << ":";
  for (const std::string &s : p.sections)
    out << " " << s;
  return out;
}

// The parts of a file that its copy must keep (see the top of the file).
// Groups are listed by signature and kind with their members, relocation
// tables left out.
struct view {
  std::string type, machine, flags, entry;
  std::vector<section> sections;
  std::vector<std::string> section_types;  // by index, for the classification below
  std::map<std::string, std::vector<std::string>> relocations;  // by relocation section
  std::map<std::string, std::vector<std::string>> symbols;      // by table: one line each
  std::vector<std::string> groups;  // signature, kind and members other than relocation tables
  std::vector<program_header> program_headers;
  std::string warnings;  // llvm-readelf-19 -a's standard error

  // A relocation table: SHT_REL or SHT_RELA linked to the symbol table.
  bool relocation_table(const section &s) const {
    return (s.type == "SHT_REL" || s.type == "SHT_RELA") && s.link == ".symtab";
  }
  const section *find(const std::string &name) const {
    for (const section &s : sections)
      if (s.name == name)
        return &s;
    return nullptr;
  }
};

// The section-to-segment lines of the GNU output style, one per program
// header.
inline std::vector<std::vector<std::string>> segment_sections(const std::string &text) {
  std::vector<std::vector<std::string>> result;
  std::istringstream in(text);
  bool in_map = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Segment Sections...") != std::string::npos) {
      in_map = true;
      continue;
    }
    if (!in_map)
      continue;
    std::istringstream words(line);
    std::string number;
    if (!(words >> number) || number == "None")
      break;
    std::vector<std::string> names;
    for (std::string name; words >> name;)
      names.push_back(name);
    result.push_back(names);
  }
  return result;
}

inline view view_of(const std::string &path, const std::string &scratch) {
  view v;
  std::string err;
  const std::string gnu = run("-a -W " + path, scratch, v.warnings);
  block root = parse(run("--elf-output-style=LLVM -h -S -r -s --dyn-syms -g -l " + path, scratch, err));
  v.warnings += err;
  if (const block *header = root.child("ElfHeader")) {
    v.type = header->field("Type");
    v.machine = header->field("Machine");
    v.flags = header->field("Flags");
    v.entry = header->field("Entry");
  }
  std::vector<std::string> names;
  if (const block *list = root.child("Sections"))
    for (const block &s : list->children)
      names.push_back(bare(s.field("Name")));
  auto name_at = [&](const std::string &index) {
    std::size_t i = std::strtoul(index.c_str(), nullptr, 10);
    return i == 0 ? std::string() : i < names.size() ? names[i] : "#" + index;
  };
  if (const block *list = root.child("Sections"))
    for (const block &s : list->children) {
      section row{bare(s.field("Name")), bare(s.field("Type")), s.field("Flags"),  s.field("Address"),
                  s.field("Size"),       name_at(s.field("Link")), s.field("Info"), s.field("AddressAlignment"),
                  s.field("EntrySize")};
      // sh_info names a section in a relocation table and with SHF_INFO_LINK;
      // the first global of a symbol table and a group's symbol are checked
      // through the symbols and groups.
      if (row.type == "SHT_REL" || row.type == "SHT_RELA")
        row.info = name_at(row.info);
      else if (row.type == "SHT_SYMTAB" || row.type == "SHT_GROUP")
        row.info.clear();
      v.section_types.push_back(row.type);
      v.sections.push_back(row);
    }
  if (const block *list = root.child("Relocations"))
    for (const block &table : list->children)
      v.relocations[table.name.substr(table.name.find(") ") + 2)] = table.lines;
  for (const char *table : {"Symbols", "DynamicSymbols"})
    if (const block *list = root.child(table))
      for (const block &s : list->children)
        v.symbols[table].push_back(bare(s.field("Name")) + " value " + s.field("Value") + " size " +
                                   s.field("Size") + " " + s.field("Binding") + " " + s.field("Type") + " other " +
                                   s.field("Other") + " in " + bare(s.field("Section")));
  if (const block *list = root.child("Groups"))
    for (const block &g : list->children) {
      // Members in name order: the writer stores them in its own order.
      std::vector<std::string> members;
      if (const block *list = g.child("Section(s) in group"))
        for (const std::string &member : list->lines) {
          const std::string name = bare(member);
          const section *s = v.find(name);
          if (s == nullptr || !v.relocation_table(*s))
            members.push_back(name);
        }
      std::sort(members.begin(), members.end());
      std::string row = g.field("Signature") + " " + g.field("Type") + ":";
      for (const std::string &name : members)
        row += " " + name;
      v.groups.push_back(row);
    }
  std::vector<std::vector<std::string>> mapping = segment_sections(gnu);
  if (const block *list = root.child("ProgramHeaders"))
    for (std::size_t i = 0; i < list->children.size(); ++i) {
      const block &p = list->children[i];
      v.program_headers.push_back({p.field("Type"), p.field("VirtualAddress"), p.field("PhysicalAddress"),
                                   p.field("FileSize"), p.field("MemSize"), p.field("Flags"),
                                   p.field("Alignment"), i < mapping.size() ? mapping[i] : std::vector<std::string>{}});
    }
  return v;
}

// The hex digits of each named section's contents (llvm-readelf-19 -x).
inline std::map<std::string, std::string> contents_of(const std::string &path, const std::vector<std::string> &names,
                                                      const std::string &scratch, std::string &err) {
  std::map<std::string, std::string> result;
  if (names.empty())
    return result;
  std::string arguments;
  for (const std::string &name : names)
    arguments += " -x '" + name + "'";
  std::istringstream in(run(arguments + " " + path, scratch, err));
  std::string *current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Hex dump of section '", 0) == 0) {
      current = &result[line.substr(21, line.rfind('\'') - 21)];
      continue;
    }
    // "0x00000000 704c2de9 10b08de2 08d04de2 68009fe5 pL-.......M.h..."
    if (current != nullptr && line.rfind("0x", 0) == 0 && line.size() > 11)
      for (char c : line.substr(11, 35))
        if (c != ' ')
          *current += c;
  }
  return result;
}

}  // namespace readelf

#endif
