// The loader over descriptors whose sections a test lays out by hand: what
// reaches the writer, in which order and at which address, the verbose
// report, and every failure message.
#include <gtest/gtest.h>

#include "libobx.h"
#include "sim-load.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace armsim;
using namespace obxlib;

namespace {

// One call of the writer. The bytes are copied out of the loader's buffer, so the record stays
// valid after the call returns.
struct write_call {
  SIM_ADDR address;
  std::vector<unsigned char> bytes;
};

// The writer and the output hooks are free functions that get no pointer to the fixture, so what
// they record lives here. SetUp empties all three before each test.
std::vector<write_call> writes;
std::string printed;
std::string eprinted;

// Answers the full size, which tells the loader that the whole piece was written.
int record_write(SIM_DESC, SIM_ADDR address, const unsigned char *buffer, int size) {
  writes.push_back({address, std::vector<unsigned char>(buffer, buffer + size)});
  return size;
}

// Adds to the end, so a message printed in several calls comes out as one string. One call
// contributes at most 511 characters; longer text is cut by vsnprintf.
void append(std::string &to, const char *format, std::va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  to += text;
}

// The 2 marks the format parameter, and the 0 says that the arguments arrive as a va_list, so the
// compiler checks the format string alone.
__attribute__((format(printf, 2, 0))) void capture_out(host_callback *, const char *format, std::va_list args) {
  append(printed, format, args);
}
__attribute__((format(printf, 2, 0))) void capture_err(host_callback *, const char *format, std::va_list args) {
  append(eprinted, format, args);
}

// Starts from default_callback so that the remaining members stay usable, and replaces just the
// two print hooks.
host_callback capturing_callback() {
  host_callback cb = default_callback;
  cb.vprintf_filtered = capture_out;
  cb.evprintf_filtered = capture_err;
  return cb;
}

struct section_layout {
  const char *name;
  flagword flags;
  obx_vma vma;
  obx_vma lma;
  obx_size_type size;
  file_ptr filepos;
};

// The flags that make a section count for loading. The tests leave some of them out to get
// sections that must be skipped, such as .bss with OBX_SECT_ALLOCATE alone.
constexpr flagword loaded = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;

// A format with the library's generic operations only, so the sections a
// test lays out are read straight from the file.
constexpr obx_target plain_format() {
  obx_target t = obx_target_defaults();
  t.name = "plain";
  return t;
}
// Descriptors keep a pointer to this object, so it has static storage and outlives them.
constinit const obx_target plain_vec = plain_format();

// A program file whose byte i is i * 7 + 1 (mod 256), so each offset shows
// where a byte came from.
class Loader : public testing::Test {
protected:
  void SetUp() override {
    writes.clear();
    printed.clear();
    eprinted.clear();
    // The process number keeps test processes that run at the same time from overwriting each
    // other's file.
    path_ = std::string(TEST_BINARY_DIR) + "/sim_load_" + std::to_string(::getpid()) + ".img";
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Offset 0x10 gives 16 * 7 + 1 = 113. As 7 is odd, 256 neighbouring offsets all have different
  // bytes; after that the pattern repeats.
  static unsigned char file_byte(std::size_t i) { return static_cast<unsigned char>(i * 7 + 1); }

  void write_file(std::size_t size) {
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    // A failed assertion leaves this helper but not the test that called it, so tests check the
    // descriptor they get from open_laid_out as well.
    ASSERT_NE(f, nullptr);
    for (std::size_t i = 0; i < size; ++i)
      std::fputc(file_byte(i), f);
    std::fclose(f);
  }

  // The file opened and marked as an object whose sections are the layout's.
  obx *open_laid_out(std::size_t file_size, const std::vector<section_layout> &layout) {
    write_file(file_size);
    obx *abx = obx_openr(path_.c_str(), nullptr);
    if (abx == nullptr)
      return nullptr;
    // Target and format are set by hand, because the pattern file has no header that recognition
    // could find. The start address is one the verbose report can be checked against.
    abx->xvec = &plain_vec;
    abx->format = obx_object;
    abx->start_address = 0x8004;
    // Sections are created in the order of the layout, which is the order in which the tests
    // expect the writes.
    for (const section_layout &l : layout) {
      asection *s = obx_make_section_anyway_with_flags(abx, l.name, l.flags);
      s->vma = l.vma;
      s->lma = l.lma;
      s->size = l.size;
      s->filepos = l.filepos;
    }
    return abx;
  }

  // With a descriptor, success returns that same descriptor and failure returns null; either way
  // the test still owns it and must close it. With null, the loader opens path_ itself.
  obx *load(obx *prog_obx, int verbose_p = 0, int lma_p = 0) {
    return sim_load_file(1, "run", &callback_, path_.c_str(), prog_obx, verbose_p, lma_p, record_write);
  }

  std::vector<unsigned char> file_bytes(std::size_t from, std::size_t count) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = from; i < from + count; ++i)
      bytes.push_back(file_byte(i));
    return bytes;
  }

  host_callback callback_ = capturing_callback();
  std::string path_;
};

TEST_F(Loader, WritesLoadableNonEmptySectionsAtTheirVirtualAddressesInOrder) {
  // Three sections must be skipped, each for its own reason: .comment is not allocated, .empty has
  // size 0 and .bss has no contents. The load addresses differ from the virtual ones, so using the
  // wrong one would show in the recorded writes.
  obx *abx = open_laid_out(0x100, {
                                       {".text", loaded | OBX_SECT_CODE, 0x8000, 0x100000, 0x20, 0x10},
                                       {".comment", OBX_SECT_HAS_CONTENTS, 0x0, 0x0, 0x10, 0x40},
                                       {".empty", loaded, 0x9000, 0x9000, 0, 0x50},
                                       {".bss", OBX_SECT_ALLOCATE, 0xa000, 0xa000, 0x40, 0},
                                       {".data", loaded | OBX_SECT_DATA, 0x8010, 0x100020, 0x8, 0x80},
                                   });
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(load(abx), abx);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x8000u);
  EXPECT_EQ(writes[0].bytes, file_bytes(0x10, 0x20));
  // Overlapping the end of .text: written later, so it wins.
  EXPECT_EQ(writes[1].address, 0x8010u);
  EXPECT_EQ(writes[1].bytes, file_bytes(0x80, 0x8));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(eprinted, "");
  // The host file is closed, and the descriptor reopens it when read again.
  EXPECT_EQ(abx->iostream, nullptr);
  unsigned char again[4];
  // The first section is .text, whose contents start at file offset 0x10. Reading it after the
  // load shows that the closed file can still be used through the descriptor.
  EXPECT_TRUE(obx_get_section_contents(abx, abx->sections, again, 0, 4));
  EXPECT_EQ(std::vector<unsigned char>(again, again + 4), file_bytes(0x10, 4));
  obx_close(abx);
}

TEST_F(Loader, ByLoadAddressWhenAsked) {
  obx *abx = open_laid_out(0x40, {{".text", loaded, 0x8000, 0x100000, 0x10, 0}});
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(load(abx, 0, 1), abx);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x100000u);
  obx_close(abx);
}

TEST_F(Loader, ALargeSectionMovesInBoundedPiecesAndArrivesWhole) {
  // With pieces of at most 0x10000 bytes this takes at least three writes, and the odd size leaves
  // a last piece that isn't full: 0x28003 is 2 * 0x10000 + 0x8003. The file ends exactly where the
  // section does.
  const obx_size_type size = 0x28003;
  obx *abx = open_laid_out(size + 4, {{".text", loaded, 0x20000, 0x20000, size, 4}});
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(load(abx), abx);
  ASSERT_GT(writes.size(), 1u);
  std::vector<unsigned char> joined;
  for (const write_call &w : writes) {
    EXPECT_LE(w.bytes.size(), 0x10000u);
    // The bytes joined so far give the next expected address, so a gap, an overlap or a piece out
    // of order fails here.
    EXPECT_EQ(w.address, 0x20000u + joined.size());
    joined.insert(joined.end(), w.bytes.begin(), w.bytes.end());
  }
  EXPECT_EQ(joined, file_bytes(4, size));
  obx_close(abx);
}

TEST_F(Loader, VerboseReportsEachSectionTheStartAndTheRate) {
  obx *abx = open_laid_out(0x200, {
                                       {".text", loaded, 0x8000, 0x8000, 0x100, 0},
                                       {".data", loaded, 0x9000, 0x100000, 0x20, 0x100},
                                   });
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(load(abx, 1, 0), abx);
  const std::string head = "Loading section .text, size 0x100 vma 0x8000\n"
                           "Loading section .data, size 0x20 vma 0x9000\n"
                           "Start address 0x8004\n"
                           "Transfer rate: ";
  // 0x120 bytes are 2304 bits; a load that crosses a second boundary reports a rate.
  EXPECT_TRUE(printed == head + "2304 bits in <1 sec.\n" || printed == head + "2304 bits/sec.\n") << printed;
  obx_close(abx);

  printed.clear();
  abx = open_laid_out(0x200, {{".data", loaded, 0x9000, 0x100000, 0x20, 0x100}});
  EXPECT_EQ(load(abx, 1, 1), abx);
  const std::string by_lma = "Loading section .data, size 0x20 lma 0x100000\nStart address ";
  // Compares just the beginning, since the start address and the rate that follow are covered by
  // the first half of the test.
  EXPECT_EQ(printed.substr(0, by_lma.size()), by_lma);
  obx_close(abx);
}

TEST_F(Loader, NothingToLoadFails) {
  // No sections at all, sections that don't qualify, and a qualifying section of size 0 must all
  // end in the same message.
  const std::vector<std::vector<section_layout>> layouts = {
      {},
      {{".comment", OBX_SECT_HAS_CONTENTS, 0, 0, 0x10, 0}, {".bss", OBX_SECT_ALLOCATE, 0x9000, 0x9000, 0x10, 0}},
      {{".text", loaded, 0x8000, 0x8000, 0, 0}},
  };
  for (const auto &layout : layouts) {
    // SetUp runs once for the whole test, so the text from the previous layout has to be dropped
    // here.
    eprinted.clear();
    obx *abx = open_laid_out(0x40, layout);
    ASSERT_NE(abx, nullptr);
    EXPECT_EQ(load(abx), nullptr);
    EXPECT_EQ(eprinted, "run: no loadable sections \"" + path_ + "\"\n") << layout.size();
    EXPECT_TRUE(writes.empty());
    obx_close(abx);
  }
}

TEST_F(Loader, ASectionBeyondTheEndOfTheFileIsReportedAndNothingIsLoadedFromIt) {
  // .data would end at 0xf0 + 0x40 = 0x130, past the file's 0x100 bytes. By then .text has been
  // written, and that write stays on record although the load as a whole returns null.
  obx *abx = open_laid_out(0x100, {
                                       {".text", loaded, 0x8000, 0x8000, 0x10, 0},
                                       {".data", loaded, 0x9000, 0x9000, 0x40, 0xf0},
                                   });
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(load(abx), nullptr);
  EXPECT_EQ(eprinted, "run: can't read section .data of \"" + path_ + "\": File truncated\n");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x8000u);
  obx_close(abx);
}

TEST_F(Loader, OpeningAndRecognitionFailuresAreReported) {
  const std::string missing = path_ + ".missing";
  EXPECT_EQ(sim_load_file(1, "run", &callback_, missing.c_str(), nullptr, 0, 0, record_write), nullptr);
  EXPECT_EQ(eprinted, "run: can't open \"" + missing + "\": No such file or directory\n");

  eprinted.clear();
  // The file exists now but holds just the byte pattern, so opening succeeds and recognition
  // fails.
  write_file(0x40);
  EXPECT_EQ(load(nullptr), nullptr);
  EXPECT_EQ(eprinted, "run: \"" + path_ + "\" is not an object file: File format not recognized\n");
  EXPECT_TRUE(writes.empty());
  // The descriptor the loader opened is closed again.
  EXPECT_EQ(obx_cache_open_files(), 0);
}

TEST_F(Loader, OpensAProgramItselfAndClosesItOnlyWhenAReadFails) {
  const std::string program = std::string(ARM_PROGRAM_DIR) + "/driver_probe_le.elf";
  obx *abx = sim_load_file(1, "run", &callback_, program.c_str(), nullptr, 0, 0, record_write);
  ASSERT_NE(abx, nullptr);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].address, 0x8000u);
  EXPECT_EQ(eprinted, "");
  // The returned descriptor is still alive here, but its host file is already closed. The caller
  // owns the descriptor and closes it.
  EXPECT_EQ(obx_cache_open_files(), 0);
  obx_close(abx);

  writes.clear();
  const std::string damaged = std::string(ARM_PROGRAM_DIR) + "/driver_damaged.elf";
  EXPECT_EQ(sim_load_file(1, "run", &callback_, damaged.c_str(), nullptr, 0, 0, record_write), nullptr);
  EXPECT_EQ(eprinted, "run: can't read section .text of \"" + damaged + "\": File truncated\n");
  EXPECT_TRUE(writes.empty());
  // A null result leaves the caller nothing to close, so the loader must have released the file it
  // opened.
  EXPECT_EQ(obx_cache_open_files(), 0);
}

}  // namespace
