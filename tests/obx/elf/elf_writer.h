// Writing ELF files from scratch in tests: a descriptor with helpers for
// its sections, symbols and relocations, the commands the oracles run in,
// and a fixture over both byte orders with llvm-readelf-19's listing.
#ifndef TESTS_OBX_ELF_ELF_WRITER_H
#define TESTS_OBX_ELF_ELF_WRITER_H

#include "../test_files.h"
#include "elf-obx.h"
#include "listing.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace elf_writing {

using namespace obxlib;

// A descriptor being written, with helpers for its sections, symbols and
// relocations.  Contents are kept until they are set.
struct writer {
  // Non-null from construction until finish() closes it; finish() nulls it so the destructor does
  // not close it a second time.
  obx *abx = nullptr;
  // Kept in the order symbol() was called. finish() adds the terminating null and passes this
  // vector's storage to the symbol table, so nothing may be added after that.
  std::vector<asymbol *> symbols;
  // One buffer per section() call. Sections refer to theirs by number, not by pointer, because
  // push_back may move the vector's elements.
  std::vector<std::vector<obx_byte>> buffers;

  writer(const std::string &path, const char *target, flagword file_flags = 0) {
    abx = obx_openw(path.c_str(), target);
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    EXPECT_TRUE(obx_set_arch_mach(abx, obx_arch_arm, 0));
    if (file_flags != 0) {
      EXPECT_TRUE(obx_set_file_flags(abx, file_flags));
    }
  }

  // Contents are given as 32-bit words, so the size is always a multiple of 4: three words make 12
  // bytes. Power is the exponent of the alignment, and the default 2 means 4 bytes.
  asection *section(const char *name, flagword flags, const std::vector<std::uint32_t> &words, obx_vma vma = 0,
                    unsigned int power = 2) {
    asection *s = obx_make_section_with_flags(abx, name, flags);
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(obx_set_section_size(abx, s, static_cast<obx_size_type>(words.size() * 4)));
    s->vma = s->lma = vma;
    s->alignment_power = power;
    std::vector<obx_byte> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
      obx_put_32(abx, words[i], bytes.data() + 4 * i);
    buffers.push_back(bytes);
    // The number is the buffer's index plus one: the first section gets 1 for buffers[0], which
    // leaves 0 to mean that a section has no buffer here.
    s->userdata = reinterpret_cast<void *>(buffers.size());
    return s;
  }

  asymbol *symbol(const char *name, asection *s, obx_vma value, flagword flags) {
    asymbol *sym = obx_make_empty_symbol(abx);
    // Only the pointer is stored, so the name must outlive finish(); string literals do.
    sym->name = name;
    sym->section = s;
    sym->value = value;
    sym->flags = flags;
    symbols.push_back(sym);
    return sym;
  }

  // Each list element is (offset in the section, (symbol, relocation code)). The array and its
  // records are allocated through the descriptor, and nothing here frees them one by one.
  void relocate(asection *s, std::vector<std::pair<obx_size_type, std::pair<asymbol *, obx_reloc_code_real_type>>> list) {
    auto **relocs = static_cast<arelent **>(obx_alloc(abx, static_cast<obx_size_type>(list.size() * sizeof(arelent *))));
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Zeroed memory, so the fields not assigned below stay zero.
      auto *r = static_cast<arelent *>(obx_zalloc(abx, sizeof(arelent)));
      r->address = list[i].first;
      // Each relocation gets its own cell for the symbol pointer. Pointing into symbols would not
      // do, since that vector's storage can move when another symbol is added.
      auto **slot = static_cast<asymbol **>(obx_alloc(abx, sizeof(asymbol *)));
      *slot = list[i].second.first;
      r->sym_ptr_ptr = slot;
      r->howto = obx_reloc_type_lookup(abx, list[i].second.second);
      // An unsupported code fails the test here, but the record is still stored and the loop goes
      // on.
      EXPECT_NE(r->howto, nullptr);
      relocs[i] = r;
    }
    s->flags |= OBX_SECT_HAS_RELOCS;
    obx_set_reloc(abx, s, relocs, static_cast<unsigned int>(list.size()));
  }

  // Symbols, then every section's contents; answers whether all of it and
  // the close succeeded.
  bool finish() {
    // The terminator is not counted: two symbols give a size of 3 and a count of 2. With no
    // symbols the size is 1 and the table is not set at all. A failure returns with the descriptor
    // still open, for the destructor to close.
    symbols.push_back(nullptr);
    if (symbols.size() > 1 && !obx_set_symtab(abx, symbols.data(), static_cast<unsigned int>(symbols.size() - 1)))
      return false;
    bool ok = true;
    // The walk covers every section of the descriptor, not just those made by section(), and stops
    // at the first failed write.
    for (asection *s = abx->sections; s != nullptr && ok; s = s->next) {
      auto n = reinterpret_cast<std::size_t>(s->userdata);
      if ((s->flags & OBX_SECT_HAS_CONTENTS) == 0 || s->size == 0)
        continue;
      // Number 1 means buffers[0]. A section made elsewhere has number 0 and is written from its
      // own contents, if it has them.
      if (n != 0)
        ok = obx_set_section_contents(abx, s, buffers[n - 1].data(), 0, s->size);
      else if (s->contents != nullptr)
        ok = obx_set_section_contents(abx, s, s->contents, 0, s->size);
    }
    // Closed even when a write failed, so that the result covers both and no open descriptor is
    // left behind.
    bool closed = obx_close(abx);
    abx = nullptr;
    return ok && closed;
  }
  ~writer() {
    // Reached with an open descriptor when a test never called finish() or finish() gave up on the
    // symbols.
    if (abx != nullptr)
      obx_close(abx);
  }
};

constexpr flagword code_flags =
    OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_CODE | OBX_SECT_READ_ONLY;
constexpr flagword data_flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS | OBX_SECT_DATA;

// Runs a command; answers its exit status, its standard error in *errors.
inline int run(const std::string &command, std::string *errors = nullptr, const std::string &error_file = "") {
  std::string redirected = command;
  // A caller that asks for errors must also name error_file, because the shell needs a target for
  // the redirection.
  if (errors != nullptr)
    redirected += " 2> " + error_file;
  int status = std::system(redirected.c_str());
  if (errors != nullptr) {
    std::ifstream in(error_file);
    *errors = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A command that did not exit normally gives -1, which no real exit status, 0 to 255, can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The formats of the messages reported while a test runs.
inline std::vector<std::string> &reported() {
  // The handler gets no context argument, so the list has to be reachable globally; a static in an
  // inline function is one object for the whole program.
  static std::vector<std::string> formats;
  return formats;
}
// The arguments are dropped, so tests look for the format with its % directives unexpanded.
inline void record_format(const char *format, ...) { reported().emplace_back(format); }

class ElfWriting : public ScratchDir, public testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Cleared before the handler goes in, so a test sees none of the messages of the one before
    // it.
    reported().clear();
    previous_handler = obx_set_error_handler(record_format);
  }
  void TearDown() override {
    // The handler is process-wide, so it must be put back for tests outside this fixture.
    obx_set_error_handler(previous_handler);
    ScratchDir::TearDown();
  }
  bool was_reported(const std::string &format) const {
    return std::find(reported().begin(), reported().end(), format) != reported().end();
  }
  obx_error_handler_type previous_handler = nullptr;

  bool big() const { return GetParam(); }
  const char *target() const { return big() ? "elf32-bigarm" : "elf32-littlearm"; }
  const char *emulation() const { return big() ? "armelfb" : "armelf"; }

  // llvm-readelf-19's listing of a file, which must come without a warning.
  readelf_listing listing(const std::string &path) {
    std::string errors;
    // The listing and the error text go next to the file, as path.txt and path.err. Errors are
    // checked separately because a warning need not change the exit status.
    EXPECT_EQ(run("llvm-readelf-19 -W -h -l -S -s -r -d " + path + " > " + path + ".txt", &errors, path + ".err"), 0);
    EXPECT_EQ(errors, "") << path;
    return readelf_listing::read(path + ".txt");
  }
  // The result points into l, so l must outlive it. The first of several sections with the same
  // name is returned.
  static const readelf_listing::section_row *find(const readelf_listing &l, const std::string &name) {
    for (const auto &row : l.sections)
      if (row.name == name)
        return &row;
    return nullptr;
  }
  // The listing keeps the null section as row 0, so the position equals the section header index
  // and can be compared with lk or ndx. A missing name gives the largest size_t.
  static std::size_t index_of(const readelf_listing &l, const std::string &name) {
    for (std::size_t i = 0; i < l.sections.size(); ++i)
      if (l.sections[i].name == name)
        return i;
    return ~std::size_t{0};
  }
};

}  // namespace elf_writing

#endif
