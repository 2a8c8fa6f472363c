// ELF copies made by the test-support copy routine against llvm-readelf-19's
// view of their inputs: clang-19 objects (groups, Thumb code, commons),
// ld.lld-19 executables keeping their relocations and a shared library with
// symbol versions, in both byte orders, the generic vectors' files and
// llvm-mc-19's object of 130,005 section headers.  Every copy passes the
// layout check; ld.lld-19 links copied objects, and copied programs run as
// the originals do.
#include "../test_files.h"

#include "copy.h"
#include "elf_layout_check.h"
#include "readelf_view.h"
#include "sim/common/driver/run_process.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace obxlib;
using obx_test::copy_file;
using obx_test::copy_options;
using obx_test::elf_layout_faults;

namespace {

std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/copy/" + name; }

// The tables the writer builds anew, whose sizes and order may differ.
bool rebuilt_table(const readelf::section &s) {
  static const std::set<std::string> names{".symtab", ".strtab", ".shstrtab", ".symtab_shndx"};
  return names.count(s.name) != 0;
}

// Whether the writer derives a section's sh_link: from its linked-to section
// (SHF_LINK_ORDER) or by its type.  Other links are not kept.
bool derived_link(const readelf::section &s) {
  static const std::set<std::string> types{"SHT_REL",         "SHT_RELA",       "SHT_DYNAMIC",
                                           "SHT_DYNSYM",      "SHT_GNU_verneed", "SHT_GNU_verdef",
                                           "SHT_HASH",        "SHT_GNU_HASH",   "SHT_GNU_versym"};
  constexpr unsigned long link_order = 0x80;
  return types.count(s.type) != 0 || (std::strtoul(s.flags.c_str() + 1, nullptr, 16) & link_order) != 0;
}

// The sections a copy must keep as they are, sorted; a relocation table's
// flags are its writer's own (SHF_INFO_LINK, the group mark), and groups are
// compared through their members.  Of the input (expected), the links that
// the writer does not derive are left out.
std::vector<readelf::section> kept_sections(const readelf::view &v, bool expected) {
  std::vector<readelf::section> kept;
  for (const readelf::section &s : v.sections) {
    if (s.type == "SHT_NULL" || s.type == "SHT_GROUP" || rebuilt_table(s))
      continue;
    readelf::section row = s;
    if (v.relocation_table(s))
      row.flags.clear();
    if (expected && !derived_link(s))
      row.link.clear();
    // The writer gives a 32-bit hash table of the newer kind 4-byte entries.
    if (expected && s.type == "SHT_GNU_HASH")
      row.entry_size = "4";
    kept.push_back(row);
  }
  // Sorted through an index, which moves each row once.
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return kept[a].name < kept[b].name || (kept[a].name == kept[b].name && kept[a].address < kept[b].address);
  });
  std::vector<readelf::section> result;
  result.reserve(kept.size());
  for (std::size_t i : order)
    result.push_back(std::move(kept[i]));
  return result;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The names of the sections whose bytes a copy keeps; of a file with very
// many, the first and last hundred.
std::vector<std::string> contents_names(const readelf::view &v) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (const readelf::section &s : v.sections)
    ++seen[s.name];
  for (const readelf::section &s : v.sections)
    if (s.type != "SHT_NULL" && s.type != "SHT_GROUP" && !rebuilt_table(s) && s.type != "SHT_NOBITS" &&
        s.size != "0" && !v.relocation_table(s) && seen[s.name] == 1)
      names.push_back(s.name);
  if (names.size() > 200)
    names.erase(names.begin() + 100, names.end() - 100);
  return names;
}

// The simulator's run of a program: its status and what it printed.
std::string run_program(const std::string &path) {
  run_outcome r = run_driver(run_request({path}));
  std::string text = "status ";
  text += std::to_string(r.status);
  return text + ": " + r.out + r.err;
}

class ElfCopy : public ScratchDir {
protected:
  // Copies the fixture into the scratch directory; answers the copy's path.
  std::string copy(const std::string &name, const copy_options &options = {}) {
    std::string out = dir + "/";
    out += std::to_string(serial++);
    out += ".copy";
    EXPECT_TRUE(copy_file(fixture(name), out, options)) << name << ": " << obx_errmsg(obx_get_error());
    EXPECT_EQ(elf_layout_faults(out), std::vector<std::string>{}) << name;
    return out;
  }

  // Everything llvm-readelf-19 shows of the copy that a copy must keep.
  void expect_kept(const std::string &name, const std::string &out, bool generic = false) {
    SCOPED_TRACE(name);
    readelf::view in = readelf::view_of(fixture(name), dir), copied = readelf::view_of(out, dir);
    ASSERT_EQ(in.warnings, "");
    EXPECT_EQ(copied.warnings, "");
    EXPECT_EQ(copied.type, in.type);
    EXPECT_EQ(copied.machine, generic ? "EM_NONE (0x0)" : in.machine);
    EXPECT_EQ(copied.flags, in.flags);
    EXPECT_EQ(copied.entry, in.entry);
    EXPECT_EQ(kept_sections(copied, false), kept_sections(in, true));
    EXPECT_EQ(copied.relocations, in.relocations);
    EXPECT_EQ(sorted(copied.groups), sorted(in.groups));
    expect_symbols_kept(in, copied);
    expect_program_headers_kept(in, copied);
    std::string in_err, out_err;
    const std::vector<std::string> names = contents_names(in);
    EXPECT_EQ(readelf::contents_of(out, names, dir, out_err), readelf::contents_of(fixture(name), names, dir, in_err));
    EXPECT_EQ(out_err, "");
    EXPECT_EQ(in_err, "");
  }

  // Every symbol is kept; the writer may add section symbols.
  static void expect_symbols_kept(const readelf::view &in, readelf::view &copied) {
    for (const auto &[table, lines] : in.symbols) {
      std::vector<std::string> in_plain, in_sections, out_plain, out_sections;
      auto split = [](const std::vector<std::string> &from, std::vector<std::string> &plain,
                       std::vector<std::string> &sections) {
        for (const std::string &line : from)
          (line.find(" Section (0x3) ") != std::string::npos ? sections : plain).push_back(line);
        std::sort(plain.begin(), plain.end());
        std::sort(sections.begin(), sections.end());
      };
      split(lines, in_plain, in_sections);
      split(copied.symbols[table], out_plain, out_sections);
      EXPECT_EQ(out_plain, in_plain) << table;
      EXPECT_TRUE(std::includes(out_sections.begin(), out_sections.end(), in_sections.begin(), in_sections.end()))
          << table;
    }
  }

  // The program headers are kept, apart from where they stand in the file; a
  // read-only-after-relocation segment whose file and memory sizes differ
  // gives no size to copy and may become PT_NULL.
  static void expect_program_headers_kept(const readelf::view &in, const readelf::view &copied) {
    ASSERT_EQ(copied.program_headers.size(), in.program_headers.size());
    for (std::size_t i = 0; i < in.program_headers.size(); ++i) {
      const readelf::program_header &p = in.program_headers[i], &q = copied.program_headers[i];
      if (p.type == "PT_GNU_RELRO (0x6474E552)" && p.filesz != p.memsz && q.type == "PT_NULL (0x0)")
        continue;
      EXPECT_EQ(q, p) << "program header " << i;
    }
  }

  void expect_linked_copies_run(const std::string &order, const std::set<std::string> &copied);

  int serial = 0;
};

const char *const orders[] = {"le", "be"};

TEST_F(ElfCopy, ObjectsKeepSectionsRelocationsAndSymbols) {
  for (const char *order : orders)
    for (const char *object : {"main.o", "thumb.o"}) {
      const std::string name = std::string(order) + "/" + object;
      expect_kept(name, copy(name));
    }
}

TEST_F(ElfCopy, ObjectsKeepTheirGroups) {
  for (const char *order : orders)
    for (const char *object : {"comdat.o", "groups.o"}) {
      const std::string name = std::string(order) + "/" + object;
      expect_kept(name, copy(name));
    }
}

TEST_F(ElfCopy, ExecutablesAndASharedLibraryKeepTheirProgramHeaders) {
  for (const char *order : orders)
    for (const char *file : {"prog.elf", "libcopy.so"}) {
      const std::string name = std::string(order) + "/" + file;
      expect_kept(name, copy(name));
    }
}

TEST_F(ElfCopy, GenericFilesCopyWithoutAMachine) {
  for (const char *name : {"i686.o", "i686.elf", "powerpc.o", "powerpc.elf"})
    expect_kept(name, copy(name), true);
}

TEST_F(ElfCopy, AnObjectOfMoreSectionsThanTheFileHeaderCountsCopies) {
  const std::string out = copy("many.o");
  expect_kept("many.o", out);
  // The library reads the copy back with the same sections and each symbol
  // in the section of the same name.
  auto layout = [](const std::string &path) {
    std::vector<std::string> rows;
    obx *abx = obx_openr(path.c_str(), nullptr);
    if (abx == nullptr || !obx_check_format(abx, obx_object)) {
      ADD_FAILURE() << path << " not recognised";
      if (abx != nullptr)
        obx_close(abx);
      return rows;
    }
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      rows.push_back(std::string("section ") + s->name);
    std::vector<asymbol *> symbols(static_cast<std::size_t>(std::max(0L, obx_get_symtab_upper_bound(abx))) /
                                       sizeof(asymbol *) + 1);
    long count = obx_canonicalize_symtab(abx, symbols.data());
    EXPECT_GE(count, 65000) << path;
    for (long i = 0; i < count; ++i)
      if ((symbols[i]->flags & OBX_SYM_SECTION) == 0)
        rows.push_back(std::string(symbols[i]->name) + " in " + symbols[i]->section->name);
    obx_close(abx);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(layout(out), layout(fixture("many.o")));
}

TEST_F(ElfCopy, CopiedExecutablesRunAsTheOriginals) {
  for (const char *order : orders) {
    const std::string name = std::string(order) + "/prog.elf";
    const std::string original = run_program(fixture(name));
    EXPECT_EQ(original, "status 119: copy 119 20 afkpuzejotydinsxchmr 54\n") << name;
    EXPECT_EQ(run_program(copy(name)), original) << name;
  }
}

// Links the program of the copy fixtures with ld.lld-19 from the runtime and
// the objects, those named copied as copies; expects a clean link and the
// original program's run.
void ElfCopy::expect_linked_copies_run(const std::string &order, const std::set<std::string> &copied) {
  SCOPED_TRACE(order);
  std::string objects;
  std::istringstream runtime(read_file(fixture(order + "/runtime.txt")));
  for (std::string path; std::getline(runtime, path);)
    if (!path.empty())
      objects += " " + path;
  for (const char *object : {"main.o", "thumb.o", "groups.o"}) {
    const std::string name = order + "/" + object;
    objects += " " + (copied.count(object) != 0 ? copy(name) : fixture(name));
  }
  const std::string program = dir + "/linked_" + order + ".elf", err = dir + "/ld.err";
  ASSERT_EQ(std::system(("ld.lld-19 -T " + std::string(TEST_SOURCE_DIR) + "/armrt/link.ld --no-dynamic-linker -o " +
                         program + objects + " 2> " + err)
                            .c_str()),
            0)
      << read_file(err);
  EXPECT_EQ(read_file(err), "");
  EXPECT_EQ(run_program(program), run_program(fixture(order + "/prog.elf")));
}

TEST_F(ElfCopy, ProgramsLinkedFromCopiedObjectsRunAsTheOriginals) {
  for (const char *order : orders)
    expect_linked_copies_run(order, {"main.o", "thumb.o"});
}

TEST_F(ElfCopy, ProgramsLinkedFromCopiedGroupsRunAsTheOriginals) {
  for (const char *order : orders)
    expect_linked_copies_run(order, {"main.o", "thumb.o", "groups.o"});
}

TEST_F(ElfCopy, ACopyToAFullDeviceFailsWithTheSystemCallError) {
  for (const char *name : {"le/main.o", "be/prog.elf", "le/libcopy.so"}) {
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(copy_file(fixture(name), "/dev/full")) << name;
    EXPECT_EQ(obx_get_error(), obx_error_system_call) << name;
  }
}

// A relocation whose kind the reader did not know (a null kind) fails the
// copy instead of ending the process.
TEST_F(ElfCopy, ARelocationOfAnUnknownKindFailsTheCopy) {
  // le/main.o with the type of its first relocation set to 200, which ARM
  // does not assign.
  std::string bytes = read_file(fixture("le/main.o"));
  auto u32 = [&](std::size_t at) { return obx_getl32(bytes.data() + at); };
  const std::size_t shoff = u32(32), count = obx_getl16(bytes.data() + 48);
  for (std::size_t i = 1; i < count; ++i)
    if (u32(shoff + i * 40 + 4) == 9) {  // SHT_REL
      bytes[u32(shoff + i * 40 + 16) + 4] = static_cast<char>(200);
      break;
    }
  const std::string in = write_file("unknown.o", bytes);
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(copy_file(in, dir + "/unknown.copy"));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
}

TEST_F(ElfCopy, ADroppedSectionIsGoneAndTheRestKept) {
  for (const char *order : orders) {
    const std::string name = std::string(order) + "/main.o";
    readelf::view in = readelf::view_of(fixture(name), dir);
    readelf::view out = readelf::view_of(copy(name, copy_options{.drop = {".comment"}}), dir);
    EXPECT_EQ(out.warnings, "");
    EXPECT_EQ(out.find(".comment"), nullptr);
    std::vector<readelf::section> expected = kept_sections(in, true);
    std::erase_if(expected, [](const readelf::section &s) { return s.name == ".comment"; });
    EXPECT_EQ(kept_sections(out, false), expected);
    EXPECT_EQ(out.relocations, in.relocations);
  }
}

TEST_F(ElfCopy, ARelocationAgainstADroppedSectionFailsTheCopy) {
  // main.o's .text refers to its strings through their section's symbol.
  for (const char *order : orders) {
    obx_set_error(obx_error_no_error);
    EXPECT_FALSE(copy_file(fixture(std::string(order) + "/main.o"), dir + "/dropped.o",
                           copy_options{.drop = {".rodata.str1.1"}}))
        << order;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value) << order;
  }
}

TEST_F(ElfCopy, ResizingASectionOutsideTheSegmentsKeepsTheProgramHeaders) {
  for (const char *order : orders) {
    const std::string name = std::string(order) + "/prog.elf";
    readelf::view in = readelf::view_of(fixture(name), dir);
    const std::string out = copy(name, copy_options{.resize = {{".comment", 0x80}}});
    readelf::view copied = readelf::view_of(out, dir);
    EXPECT_EQ(copied.warnings, "");
    ASSERT_NE(copied.find(".comment"), nullptr);
    EXPECT_EQ(copied.find(".comment")->size, "128");
    expect_program_headers_kept(in, copied);
    EXPECT_EQ(run_program(out), run_program(fixture(name)));
  }
}

TEST_F(ElfCopy, MovingALoadedSectionRebuildsTheProgramHeadersAroundIt) {
  for (const char *order : orders) {
    SCOPED_TRACE(order);
    const std::string name = std::string(order) + "/prog.elf";
    readelf::view in = readelf::view_of(fixture(name), dir);
    readelf::view out = readelf::view_of(copy(name, copy_options{.move = {{".rodata", 0x10000}}}), dir);
    EXPECT_EQ(out.warnings, "");
    const readelf::section *moved = out.find(".rodata");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::strtoul(moved->address.c_str(), nullptr, 16),
              std::strtoul(in.find(".rodata")->address.c_str(), nullptr, 16) + 0x10000);
    // Each loaded section stays in a segment of the type it was in, and the
    // moved one lies inside the one that holds it.
    auto segments_of = [](const readelf::view &v) {
      std::map<std::string, std::set<std::string>> types;
      for (const readelf::program_header &p : v.program_headers)
        for (const std::string &s : p.sections)
          types[s].insert(p.type);
      return types;
    };
    EXPECT_EQ(segments_of(out), segments_of(in));
    bool inside = false;
    for (const readelf::program_header &p : out.program_headers)
      if (std::find(p.sections.begin(), p.sections.end(), ".rodata") != p.sections.end() &&
          p.type == "PT_LOAD (0x1)") {
        unsigned long start = std::strtoul(p.vaddr.c_str(), nullptr, 16), end = start + std::stoul(p.memsz);
        unsigned long at = std::strtoul(moved->address.c_str(), nullptr, 16);
        inside = start <= at && at < end;
      }
    EXPECT_TRUE(inside);
  }
}

TEST_F(ElfCopy, ACopyInMemoryIsRecognisedWithTheSameSectionsAndSymbols) {
  for (const char *order : orders) {
    const std::string name = fixture(std::string(order) + "/thumb.o");
    obx *in = obx_openr(name.c_str(), nullptr);
    ASSERT_TRUE(in != nullptr && obx_check_format(in, obx_object));
    auto names = [](obx *abx) {
      std::vector<std::string> rows;
      for (asection *s = abx->sections; s != nullptr; s = s->next)
        rows.push_back(s->name);
      std::vector<asymbol *> symbols(static_cast<std::size_t>(std::max(0L, obx_get_symtab_upper_bound(abx))) /
                                         sizeof(asymbol *) + 1);
      long count = obx_canonicalize_symtab(abx, symbols.data());
      for (long i = 0; i < count; ++i)
        if ((symbols[i]->flags & OBX_SYM_SECTION) == 0)
          rows.push_back(std::string(symbols[i]->name) + " in " + symbols[i]->section->name);
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    const std::vector<std::string> expected = names(in);
    obx *copied = obx_test::copy_to_memory(in);
    ASSERT_NE(copied, nullptr) << obx_errmsg(obx_get_error());
    EXPECT_EQ(copied->xvec, in->xvec);
    EXPECT_EQ(names(copied), expected);
    obx_close(copied);
    obx_close(in);
  }
}

}  // namespace
