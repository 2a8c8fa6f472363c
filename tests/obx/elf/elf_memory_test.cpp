// Descriptors made from the memory image of a loaded executable or shared
// library: the file's bytes come back from its loaded segments' pages; bad
// headers, alignments and failing reads are refused.
#include "obx/test_files.h"

#include <elf-obx.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

const std::string programs = std::string(ARM_PROGRAM_DIR) + "/";

// A process's memory: the file's bytes in the pages of its loaded segments
// (as llvm-readelf-19 -l lists them), at the load base; zeros past the file's
// end inside a page, and a fault anywhere else.
struct loaded_file {
  std::string bytes;
  obx_vma base = 0;
  // Addresses here are page-rounded and relative to the load base, with end exclusive; offset is
  // the file position that start maps to.
  struct page_run {
    obx_vma start, end;
    std::uint64_t offset;
  };
  std::vector<page_run> runs;
};

// The read callback has no context argument, so the image reaches it through this pointer. It must
// point at a live loaded_file before a call that reads memory.
loaded_file *memory = nullptr;
int reads = 0;

// Returns 0 or an errno value and leaves errno itself alone. Each byte is looked up separately, so
// a read may cross from one run into the next, and the buffer may be partly filled when EFAULT
// comes back.
int read_memory(obx_vma address, obx_byte *buffer, int length) {
  ++reads;
  for (int i = 0; i < length; ++i) {
    obx_vma at = address + static_cast<obx_vma>(i);
    const loaded_file::page_run *run = nullptr;
    // The search does not stop at the first match: where the page runs of two segments overlap,
    // the later header decides which file offset is read.
    for (const auto &r : memory->runs)
      if (at >= memory->base + r.start && at < memory->base + r.end)
        run = &r;
    if (run == nullptr)
      return EFAULT;
    // With base 0x40000000 and a run that starts at 0x1000 and maps offset 0, address 0x40001034
    // gives file offset 0x34.
    std::uint64_t offset = at - memory->base - run->start + run->offset;
    buffer[i] = offset < memory->bytes.size() ? static_cast<obx_byte>(memory->bytes[offset]) : 0;
  }
  return 0;
}

class MemoryImage : public ScratchDir {
protected:
  void TearDown() override {
    // The list holds images as well as originals, so a test that stops at a failed ASSERT still
    // has them closed here, before the base class tears down.
    for (obx *abx : opened)
      obx_close(abx);
    // The tests point this at a loaded_file local to their body, which is gone by now; clearing it
    // keeps a stale address from reaching the next test.
    memory = nullptr;
    ScratchDir::TearDown();
  }
  obx *open(const std::string &path) {
    obx *abx = obx_openr(path.c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    // Recognition has to come before load and elf_elfheader, which need the parsed ELF headers.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(obx_check_format(abx, obx_object));
    opened.push_back(abx);
    return abx;
  }
  // The file loaded at base through the pages of its PT_LOAD segments.
  loaded_file load(obx *abx, const std::string &path, obx_vma base) {
    loaded_file file;
    file.bytes = read_file(path);
    file.base = base;
    // The upper bound is a size in bytes, so dividing by the host structure's size gives the
    // number of headers.
    std::vector<Elf_Internal_Phdr> phdrs(static_cast<std::size_t>(obx_get_elf_phdr_upper_bound(abx)) /
                                         sizeof(Elf_Internal_Phdr));
    obx_get_elf_phdrs(abx, phdrs.data());
    // The runs come from the descriptor's headers, not from file.bytes. Bytes patched after load
    // therefore change what the code under test reads, but not which addresses answer.
    for (const Elf_Internal_Phdr &p : phdrs)
      if (p.p_type == PT_LOAD) {
        // This needs a p_align that is a power of two. For 0x1000 the mask clears the low 12 bits,
        // so p_vaddr 0x8034 starts its run at 0x8000.
        obx_vma mask = ~(obx_vma{p.p_align} - 1);
        // The end comes from p_memsz, so pages beyond the file data are readable too: 0x8034 +
        // 0x100 + 0xfff = 0x9133 rounds down to 0x9000. Rounding p_offset by the same mask keeps
        // it in step with the address, as ELF makes the two congruent modulo p_align.
        file.runs.push_back({p.p_vaddr & mask, (p.p_vaddr + p.p_memsz + p.p_align - 1) & mask, p.p_offset & mask});
      }
    return file;
  }
  // A field of the file's header or program headers in its byte order.
  void put(loaded_file &file, std::size_t offset, std::uint32_t value, int size, bool big) {
    for (int i = 0; i < size; ++i) {
      // For value 0x1234 and size 2, big-endian shifts by 8 and then 0 and stores 12 34;
      // little-endian shifts by 0 and then 8 and stores 34 12.
      int shift = 8 * (big ? size - 1 - i : i);
      file.bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> shift);
    }
  }
  std::vector<obx *> opened;
};

TEST_F(MemoryImage, LoadedFilesComeBackWhole) {
  struct row {
    std::string file;
    obx_vma base;
  };
  // The executables sit at their linked addresses, base 0; the shared libraries are moved, so a
  // base left out of an address calculation shows up as a failed read.
  for (const row &r : {row{"elf_fixture_le.elf", 0}, row{"elf_fixture_be.elf", 0},
                       row{"elf_fixture_le.versioned.so", 0x40000000}, row{"elf_fixture_be.uses.so", 0x7f000000}}) {
    SCOPED_TRACE(r.file);
    obx *original = open(programs + r.file);
    loaded_file file = load(original, programs + r.file, r.base);
    memory = &file;
    // Starts at a value that no row uses as its base, so the check below proves that the call
    // stored a result, also for base 0.
    obx_vma loadbase = 1;
    obx *image = obx_elf_obx_from_remote_memory(original, r.base, &loadbase, read_memory);
    ASSERT_NE(image, nullptr);
    opened.push_back(image);
    EXPECT_EQ(loadbase, r.base);
    EXPECT_STREQ(image->filename, "<in-memory>");
    EXPECT_EQ(image->xvec, original->xvec);
    EXPECT_TRUE(image->mtime_set);
    // The cast of iostream below holds only for an in-memory descriptor, so this must stop the
    // test on failure.
    ASSERT_TRUE(image->flags & OBX_FILE_IN_MEMORY);
    const auto *bim = static_cast<const obx_in_memory *>(image->iostream);
    ASSERT_EQ(bim->size, file.bytes.size());
    EXPECT_EQ(std::memcmp(bim->buffer, file.bytes.data(), bim->size), 0);
    ASSERT_TRUE(obx_check_format(image, obx_object));
    EXPECT_EQ(obx_count_sections(image), obx_count_sections(original));
    asection *text = obx_get_section_by_name(image, ".text");
    ASSERT_NE(text, nullptr);
    // Section addresses stay as linked; the load base is not added to them.
    EXPECT_EQ(text->vma, obx_get_section_by_name(original, ".text")->vma);
  }
}

// Alignments of 0 and 1 mean none: the image ends with the last segment's
// file data, which does not reach the section headers, so the header no
// longer names them.  Every page copy stays inside the image, also when an
// earlier segment runs past it.
TEST_F(MemoryImage, UnalignedSegmentsGiveATrimmedImage) {
  for (const char *order : {"le", "be"}) {
    SCOPED_TRACE(order);
    bool big = std::string(order) == "be";
    std::string path = programs + "elf_fixture_" + order + ".elf";
    obx *original = open(path);
    std::vector<Elf_Internal_Phdr> phdrs(static_cast<std::size_t>(obx_get_elf_phdr_upper_bound(original)) /
                                         sizeof(Elf_Internal_Phdr));
    obx_get_elf_phdrs(original, phdrs.data());
    const std::size_t phoff = elf_elfheader(original)->e_phoff;
    // Last in table order; its file data decides where the trimmed image ends.
    std::size_t last = 0;
    for (std::size_t i = 0; i < phdrs.size(); ++i)
      if (phdrs[i].p_type == PT_LOAD)
        last = i;

    struct row {
      const char *what;
      std::uint32_t align;
      std::uint32_t last_offset, last_filesz;  // 0, 0: as linked
    };
    for (const row &r : {row{"alignment 0", 0, 0, 0}, row{"alignment 1", 1, 0, 0},
                         row{"last segment short", 1, 0x40, 0x20}}) {
      SCOPED_TRACE(r.what);
      loaded_file file = load(original, path, 0);
      // An ELF32 program header takes 32 bytes and has p_align at offset 28.
      for (std::size_t i = 0; i < phdrs.size(); ++i)
        if (phdrs[i].p_type == PT_LOAD)
          put(file, phoff + 32 * i + 28, r.align, 4, big);
      if (r.last_filesz != 0) {
        // These are p_offset (4), p_vaddr (8) and p_filesz (16). Offset and address get the same
        // value, so with base 0 the segment's bytes are still found in the mapped pages.
        put(file, phoff + 32 * last + 4, r.last_offset, 4, big);
        put(file, phoff + 32 * last + 8, r.last_offset, 4, big);
        put(file, phoff + 32 * last + 16, r.last_filesz, 4, big);
      }
      memory = &file;
      obx *image = obx_elf_obx_from_remote_memory(original, 0, nullptr, read_memory);
      ASSERT_NE(image, nullptr);
      opened.push_back(image);
      // For the short segment this is 0x40 + 0x20 = 0x60 bytes, which still covers the 52-byte ELF
      // header whose fields are cleared below.
      std::uint64_t size = r.last_filesz != 0 ? r.last_offset + r.last_filesz
                                              : std::uint64_t{phdrs[last].p_offset} + phdrs[last].p_filesz;
      const auto *bim = static_cast<const obx_in_memory *>(image->iostream);
      ASSERT_EQ(bim->size, size);
      std::string expected = file.bytes.substr(0, size);
      // The fields are e_shoff (4 bytes at 32), e_shnum (2 at 48) and e_shstrndx (2 at 50). Zero
      // reads the same in both byte orders, so put is not needed.
      for (std::size_t field : {32u, 48u, 50u})
        std::memset(&expected[field], 0, field == 32 ? 4 : 2);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(bim->buffer), bim->size), expected);
      // The short image no longer holds all the program headers.
      if (r.last_filesz != 0)
        continue;
      ASSERT_TRUE(obx_check_format(image, obx_object));
      EXPECT_EQ(obx_count_sections(image), 0);
      EXPECT_EQ(obx_get_elf_phdr_upper_bound(image), obx_get_elf_phdr_upper_bound(original));
    }
  }
}

TEST_F(MemoryImage, BadHeadersAndFailedReadsAreRefused) {
  std::string path = programs + "elf_fixture_le.elf";
  obx *original = open(path);
  // Memory holds the little-endian file, so this big-endian template must be turned down although
  // both files are valid.
  obx *big_template = open(programs + "elf_fixture_be.elf");
  const std::size_t phoff = elf_elfheader(original)->e_phoff;
  struct row {
    const char *what;
    std::size_t offset;  // of the patched field; npos: none
    std::uint32_t value;
    int size;
    obx *templ;
    obx_vma header;
    obx_error_type error;
  };
  // Offsets 1, 4 and 6 lie in e_ident; 28 is e_phoff, 42 e_phentsize and 44 e_phnum. Each row
  // spoils one thing: for example, 0x3000 has two bits set, and 40 differs from the 32 bytes of an
  // ELF32 program header.
  const row rows[] = {
      {"magic", 1, 'e', 1, original, 0, obx_error_wrong_format},
      {"version", 6, 2, 1, original, 0, obx_error_wrong_format},
      {"class", 4, 2, 1, original, 0, obx_error_wrong_format},
      {"byte order of the template", std::string::npos, 0, 0, big_template, 0, obx_error_wrong_format},
      {"program header size", 42, 40, 2, original, 0, obx_error_wrong_format},
      {"no program headers", 44, 0, 2, original, 0, obx_error_wrong_format},
      {"no loaded segment", phoff + 32 * 1, PT_NOTE, 4, original, 0, obx_error_wrong_format},
      {"alignment not a power of two", phoff + 32 * 1 + 28, 0x3000, 4, original, 0, obx_error_wrong_format},
      {"header outside memory", std::string::npos, 0, 0, original, 0x20000000, obx_error_system_call},
      {"program headers outside memory", 28, 0x100000, 4, original, 0, obx_error_system_call},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh copy for each row keeps one row's patch out of the next.
    loaded_file file = load(original, path, 0);
    if (r.offset != std::string::npos)
      put(file, r.offset, r.value, r.size, false);
    // The row itself patches a single header; every header must lose PT_LOAD for this case to
    // arise.
    if (std::string(r.what) == "no loaded segment")
      for (std::size_t i = 0; i < elf_elfheader(original)->e_phnum; ++i)
        put(file, phoff + 32 * i, PT_NOTE, 4, false);
    memory = &file;
    // Both error stores are cleared so that the values checked below come from this call and not
    // from an earlier row.
    errno = 0;
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(obx_elf_obx_from_remote_memory(r.templ, r.header, nullptr, read_memory), nullptr);
    EXPECT_EQ(obx_get_error(), r.error);
    // read_memory returns EFAULT without setting errno, so the call under test has to have stored
    // it there.
    if (r.error == obx_error_system_call) {
      EXPECT_EQ(errno, EFAULT);
    }
  }
}

// An image too short for the header it begins with is refused.
TEST_F(MemoryImage, AnImageShorterThanItsHeaderIsRefused) {
  std::string path = programs + "elf_fixture_le.elf";
  obx *original = open(path);
  loaded_file file = load(original, path, 0);
  const std::size_t phoff = elf_elfheader(original)->e_phoff;
  // With alignment 1, offset 0 and file size 0x10 in every header, whichever segment is last, the
  // image ends at 16 bytes, short of the 52 that an ELF32 header takes.
  for (std::size_t i = 0; i < elf_elfheader(original)->e_phnum; ++i) {
    put(file, phoff + 32 * i + 28, 1, 4, false);
    put(file, phoff + 32 * i + 4, 0, 4, false);
    put(file, phoff + 32 * i + 16, 0x10, 4, false);
  }
  memory = &file;
  EXPECT_EQ(obx_elf_obx_from_remote_memory(original, 0, nullptr, read_memory), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

}  // namespace
