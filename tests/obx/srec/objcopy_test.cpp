// The S-record and raw binary formats against their oracles: what the
// library writes from an ld.lld program is what llvm-objcopy writes, srec_cmp
// finds both equal, and the library reads llvm-objcopy's and srec_cat's files
// as the images they stand for.
#include "../test_files.h"

#include "libobx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// An empty name gives the fixture directory itself, ending in a slash, which the last test uses as
// its working directory.
std::string fixture(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/srec/" + name; }
std::string program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf"; }

const char *const programs[] = {"armrt_hello_le", "armrt_hello_be", "driver_split", "srec_high"};

using image = std::map<obx_vma, obx_byte>;

// Both flags must be set, so a section that takes up memory without stored bytes is left out, as
// is one of size zero.
bool loads(const asection *s) {
  return (s->flags & (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS)) == (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) &&
         s->size != 0;
}

// Returns a descriptor the caller must close, or null once a test failure is recorded. A null
// target leaves the choice of format to the library.
obx *open_checked(const std::string &path, const char *target = nullptr) {
  obx *abx = obx_openr(path.c_str(), target);
  EXPECT_NE(abx, nullptr) << path;
  if (abx != nullptr && !obx_check_format(abx, obx_object)) {
    ADD_FAILURE() << path << ": " << obx_errmsg(obx_get_error());
    obx_close(abx);
    return nullptr;
  }
  return abx;
}

// The bytes of every loadable section at its load address.
image image_of(const std::string &path, const char *target = nullptr, obx_vma *start = nullptr) {
  image out;
  obx *abx = open_checked(path, target);
  if (abx == nullptr)
    return out;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (!loads(s))
      continue;
    std::vector<obx_byte> bytes(s->size);
    EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, s->size)) << path << " " << s->name;
    // Keying by load address drops the section boundaries, so two files compare equal when they
    // place the same bytes, however they divide them.
    for (obx_size_type i = 0; i < s->size; ++i)
      out[s->lma + i] = bytes[i];
  }
  if (start != nullptr)
    *start = obx_get_start_address(abx);
  obx_close(abx);
  return out;
}

// Copies the loadable sections of in (at their load addresses) and its
// start address to a new file of that target and name in the current
// directory.
void write_as(const std::string &in_path, const char *target, const std::string &name,
              asymbol **symbols = nullptr, unsigned int symbol_count = 0) {
  obx *in = open_checked(in_path);
  ASSERT_NE(in, nullptr);
  obx *out = obx_openw(name.c_str(), target);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(obx_set_format(out, obx_object));
  // Each output section gets its addresses and size in the first loop, and the contents follow in
  // the second, because the writer checks a block against its load address when the contents are
  // set.
  std::vector<std::pair<asection *, asection *>> copies;
  for (asection *s = in->sections; s != nullptr; s = s->next) {
    if (!loads(s))
      continue;
    asection *o = obx_make_section_with_flags(out, s->name, s->flags);
    ASSERT_NE(o, nullptr) << s->name;
    o->vma = s->vma;
    o->lma = s->lma;
    o->size = s->size;
    copies.emplace_back(s, o);
  }
  if (symbols != nullptr) {
    ASSERT_TRUE(obx_set_symtab(out, symbols, symbol_count));
  }
  for (auto [s, o] : copies) {
    std::vector<obx_byte> bytes(s->size);
    ASSERT_TRUE(obx_get_section_contents(in, s, bytes.data(), 0, s->size));
    ASSERT_TRUE(obx_set_section_contents(out, o, bytes.data(), 0, o->size)) << o->name;
  }
  // Setting the start address after the contents still works: the S-record writer picks its record
  // types at close, and this address counts in that choice.
  obx_set_start_address(out, obx_get_start_address(in));
  ASSERT_TRUE(obx_close(out));
  obx_close(in);
}

// Gives 0 when the tool succeeds. Each call overwrites srec_tool.err in the working directory, so
// a test must read it before the next run.
int run(const std::string &command) { return std::system((command + " 2>srec_tool.err").c_str()); }

class Oracle : public ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Relative output names then land in the scratch directory. They have to be relative because
    // the S0 header carries the name passed to the writer, and the fixtures are compared byte for
    // byte.
    std::filesystem::current_path(dir);
  }
};

TEST_F(Oracle, TheWriterWritesWhatLlvmObjcopyWrites) {
  for (const std::string name : programs) {
    write_as(program(name), "srec", name + ".srec");
    write_as(program(name), "binary", name + ".bin");
    EXPECT_EQ(read_file(name + ".srec"), read_file(fixture(name + ".srec"))) << name;
    EXPECT_EQ(read_file(name + ".bin"), read_file(fixture(name + ".bin"))) << name;
    // srec_cmp compares the data the two files describe, a second judgement that does not rest on
    // their text being identical.
    EXPECT_EQ(run("srec_cmp " + name + ".srec -Motorola " + fixture(name + ".srec") + " -Motorola"), 0) << name;
    EXPECT_EQ(run("srec_cmp " + name + ".bin -Binary " + fixture(name + ".bin") + " -Binary"), 0) << name;
  }
}

TEST_F(Oracle, ObjcopyAndSrecCatFilesReadAsTheirImages) {
  for (const std::string name : programs) {
    obx_vma entry = 0;
    // Preset to differ from entry, so a read that fails and leaves both untouched cannot pass the
    // comparison of start addresses.
    obx_vma start = 1;
    const image elf = image_of(program(name), nullptr, &entry);
    // Without this check, two failed reads would compare equal as empty images.
    ASSERT_FALSE(elf.empty()) << name;
    EXPECT_EQ(image_of(fixture(name + ".srec"), nullptr, &start), elf) << name;
    EXPECT_EQ(start, entry) << name;
  }
  obx_vma start = 0;
  image at_zero = image_of(fixture("armrt_hello_le.bin"), "binary", &start);
  EXPECT_EQ(start, 0u);
  image placed;
  // A raw file holds no addresses and reads from 0, so its bytes are moved to where cat.srec puts
  // them: the byte at 0x10 goes to 0x8010.
  for (auto [address, byte] : at_zero)
    placed[address + 0x8000] = byte;
  EXPECT_EQ(image_of(fixture("cat.srec"), nullptr, &start), placed);
  EXPECT_EQ(start, 0x8000u);
}

TEST_F(Oracle, FilesRoundTripThroughSrecCat) {
  write_as(program("driver_split"), "srec", "ours.srec");
  ASSERT_EQ(run("srec_cat ours.srec -Motorola -o theirs.srec -Motorola"), 0);
  obx_vma start = 0;
  EXPECT_EQ(image_of("theirs.srec", nullptr, &start), image_of(program("driver_split")));
  EXPECT_EQ(start, 0x8000u);

  write_as(fixture("cat.srec"), "srec", "again.srec");
  EXPECT_EQ(run("srec_cmp again.srec -Motorola " + fixture("cat.srec") + " -Motorola"), 0);
}

TEST_F(Oracle, SrecCatSkipsTheSymbolBlock) {
  asymbol main_symbol{nullptr, "main", 0x8010, OBX_SYM_GLOBAL, obx_abs_section, {}};
  asymbol *table[] = {&main_symbol, nullptr};
  write_as(program("armrt_hello_le"), "symbolsrec", "armrt_hello_le.srec", table, 1);
  const std::string text = read_file("armrt_hello_le.srec");
  const std::string block = "$$ armrt_hello_le.srec\r\n  main $8010\r\n$$ \r\n";
  EXPECT_EQ(text.substr(0, block.size()), block);
  // Past the symbol block the text must equal the plain fixture, header included, which is why the
  // output file has the fixture's name.
  EXPECT_EQ(text.substr(block.size()), read_file(fixture("armrt_hello_le.srec")));
  EXPECT_EQ(run("srec_cmp armrt_hello_le.srec -Motorola " + fixture("armrt_hello_le.srec") + " -Motorola"), 0);
  EXPECT_NE(read_file("srec_tool.err").find("ignoring garbage lines"), std::string::npos) << read_file("srec_tool.err");
}

TEST_F(Oracle, RawImageSymbolsMatchWhatLlvmObjcopyGivesTheImage) {
  // llvm-objcopy builds these symbol names from the input path as given, so the file is opened by
  // a short relative path from the fixture directory.
  std::filesystem::current_path(fixture(""));
  const std::string name = "blob/my-prog.bin"; // the descriptor keeps this string
  obx *abx = open_checked(name, "binary");
  ASSERT_NE(abx, nullptr);
  // Three symbols and the null that ends the table.
  asymbol *table[4];
  ASSERT_EQ(obx_canonicalize_symtab(abx, table), 3);
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    symbol_info info{};
    obx_get_symbol_info(abx, table[i], &info);
    char line[128];
    std::snprintf(line, sizeof line, "%08x %c %s\n", info.value, info.type, info.name);
    lines.push_back(line);
  }
  // Orders the lines by name: 8 value digits, a space, the type letter and another space make 11
  // characters before it.
  std::sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
    return a.substr(11) < b.substr(11);
  });
  std::string listed;
  for (const std::string &l : lines)
    listed += l;
  EXPECT_EQ(listed, read_file(fixture("blob.nm")));
  obx_close(abx);
}

}  // namespace
