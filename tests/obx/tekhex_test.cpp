// Tektronix extended hex: the reader's image, sections and symbols, the
// records it refuses, contents cut from the image, the writer's records,
// and round trips with srec_cat and with symbol S-records.
#include "copy_loadable.h"
#include "libobx.h"
#include "test_files.h"

#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// The checksum's value of a character, as the format defines it.
unsigned sum_value(char c) {
  // The values run without a gap: 0 to 9 for the digits, 10 to 35 for upper case, 36 to 39 for the
  // four signs below and 40 to 65 for lower case. Case therefore matters: 'A' counts 10 but 'a'
  // counts 40.
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z')
    return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'z')
    return static_cast<unsigned>(c - 'a' + 40);
  switch (c) {
  case '$':
    return 36;
  case '%':
    return 37;
  case '.':
    return 38;
  case '_':
    return 39;
  default:
    // Any other character adds nothing to the sum.
    return 0;
  }
}

// Keeps the low eight bits, which is also how the checksum is reduced. The buffer holds two digits
// and the terminator.
std::string hex2(unsigned v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", v & 0xff);
  return text;
}

// One record of that type and body with its length and checksum.
std::string rec(char type, const std::string &body) {
  // The length counts all characters after the '%' up to the line end: two for itself, one for the
  // type, two for the checksum, and the body. Two hex digits hold at most 255, so a body may have
  // no more than 250 characters.
  const std::string length = hex2(static_cast<unsigned>(body.size() + 5));
  // The sum covers the length, the type and the body, but neither the '%' nor the checksum's own
  // digits.
  unsigned sum = sum_value(length[0]) + sum_value(length[1]) + sum_value(type);
  for (char c : body)
    sum += sum_value(c);
  return "%" + length + type + hex2(sum) + body + "\n";
}

// Length 07, type 8, checksum 10 and the body "10", which is a one-digit value of 0. The sum is 0
// + 7 + 8 + 1 + 0 = 16, or hex 10.
const std::string termination = "%0781010\n";

std::string upper_hex_of(const std::vector<obx_byte> &bytes) {
  std::string text = hex_of(bytes);
  // The cast matters because toupper is undefined for a negative char. Upper case lets the result
  // be compared with the digits used in the records.
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A copy of what a test compares, so that a whole section list can be checked with one equality
// and printed when it differs.
struct section_view {
  std::string name;
  obx_vma vma;
  obx_size_type size;
  std::string bytes;  // upper-case hex, the first 64 bytes at most
  bool operator==(const section_view &) const = default;
};

std::ostream &operator<<(std::ostream &out, const section_view &s) {
  // std::hex stays in force on a stream, so std::dec is restored for whatever GoogleTest prints
  // next.
  return out << s.name << "@0x" << std::hex << s.vma << "+0x" << s.size << std::dec << ":" << s.bytes;
}

struct symbol_view {
  std::string name;
  std::string section;
  // Relative to the section's address, as the library holds it, and not the address found in the
  // record.
  obx_vma value;
  flagword flags;
  bool operator==(const symbol_view &) const = default;
};

std::ostream &operator<<(std::ostream &out, const symbol_view &s) {
  return out << s.name << " in " << s.section << " = 0x" << std::hex << s.value << " flags 0x" << s.flags << std::dec;
}

std::vector<obx_byte> contents(obx *abx, asection *s, obx_size_type count) {
  std::vector<obx_byte> bytes(count);
  // An expectation in a helper only records the failure, so the caller still receives the buffer,
  // with zeros where nothing was read.
  EXPECT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, count)) << s->name;
  return bytes;
}

// Reads the sections in list order, so comparing the result checks their order too. It also checks
// what the reader gives every section: a load address equal to its address, and the same three
// flags.
std::vector<section_view> sections_of(obx *abx) {
  std::vector<section_view> views;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    EXPECT_EQ(s->lma, s->vma) << s->name;
    EXPECT_EQ(s->flags, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) << s->name;
    // The cap of 64 keeps a section with a huge range from being read whole just for a comparison.
    views.push_back({s->name, s->vma, s->size, upper_hex_of(contents(abx, s, std::min<obx_size_type>(s->size, 64)))});
  }
  return views;
}

std::vector<symbol_view> symbols_of(obx *abx) {
  // The upper bound is in bytes and has room for the closing null, so dividing by the pointer size
  // gives one slot more than there are symbols. The two checks below hold the library to that.
  std::vector<asymbol *> table(static_cast<std::size_t>(obx_get_symtab_upper_bound(abx)) / sizeof(asymbol *));
  const long count = obx_canonicalize_symtab(abx, table.data());
  EXPECT_EQ(count + 1, static_cast<long>(table.size()));
  EXPECT_EQ(table[static_cast<std::size_t>(count)], nullptr);
  std::vector<symbol_view> views;
  for (long i = 0; i < count; ++i) {
    const asymbol *s = table[static_cast<std::size_t>(i)];
    EXPECT_EQ(s->the_obx, abx);
    views.push_back({s->name, s->section->name, s->value, s->flags});
  }
  return views;
}

class TekhexFile : public RecognisedFile {
protected:
  TekhexFile() : RecognisedFile("t.tek") {}
};

// ---------------------------------------------------------------- reading

TEST(TekhexRecords, TheTestsRecordsCarryTheFormatsChecksum) {
  // Traced by hand: the body has 10 characters, so the length is 15, or 0F. The head adds 0 + 15 +
  // 3 = 18 and the body 2 + 38 + 43 + 1 + 2 + 1 + 0 + 2 + 2 + 0 = 91, and 109 is hex 6D. The other
  // tests build their records with rec, so a mistake in it would spoil them all.
  EXPECT_EQ(rec('3', "2.d1210220"), "%0F36D2.d1210220\n");
  EXPECT_EQ(rec('8', "10"), termination);
}

struct read_case {
  const char *what;
  std::string text;
  std::vector<section_view> sections;
  std::vector<symbol_view> symbols;
};

constexpr flagword global = OBX_SYM_GLOBAL;
constexpr flagword local = OBX_SYM_LOCAL;

TEST_F(TekhexFile, RecordsBecomeAnImageSectionsAndSymbols) {
  // Names and values start with a digit giving their length. Here 5 introduces ".text", 1 is the
  // code for a range, 3100 is the start 0x100 and 3104 the end 0x104. The end is exclusive, so the
  // section has 4 bytes.
  const std::string sec = rec('3', "5.text13100" "3104");
  // Some results need arithmetic. The wrapped range is 0 - 0xffffff00 = 0x100 in 32 bits. A length
  // digit of 0 means 16, so 0123456789ABCDEF0 is 123456789ABCDEF0, of which 9ABCDEF0 is kept. In
  // the two-chunk case the byte CC at 0x2000 replaces BB from the first record. A symbol at 0x104
  // normally becomes 4 in .text, but it stays 0x104 if the range comes later, since the section's
  // address is still 0 when the symbol is read.
  const read_case cases[] = {
      {"data before the section record that names their range", rec('6', "3100AABBCCDD") + sec + termination,
       {{".text", 0x100, 4, "AABBCCDD"}}, {}},
      {"the section record first", sec + rec('6', "3100AABBCCDD") + termination,
       {{".text", 0x100, 4, "AABBCCDD"}}, {}},
      {"a later byte wins", rec('6', "3100AABBCCDD") + rec('6', "310211") + sec,
       {{".text", 0x100, 4, "AABB11DD"}}, {}},
      {"bytes no record gave read as 0", rec('6', "3101AA") + sec, {{".text", 0x100, 4, "00AA0000"}}, {}},
      {"a range with no data at all", rec('3', "3abc1" "10" "18"), {{"abc", 0, 8, "0000000000000000"}}, {}},
      {"data in two chunks", rec('6', "41FFFAABB") + rec('6', "42000CC") + rec('3', "2.d1" "41FFF" "42001"),
       {{".d", 0x1fff, 2, "AACC"}}, {}},
      {"anything between records is skipped, checksums are not verified",
       rec('3', "2.d1" "3100" "3102") + "junk\r\n" + std::string("%0D600" "3100AABB\r\n") + "x",
       {{".d", 0x100, 2, "AABB"}}, {}},
      {"a length character that is not hex ends the file", sec + "%G0000\n" + rec('3', "2.d1" "10" "11"),
       {{".text", 0x100, 4, "00000000"}}, {}},
      {"a later range record replaces the range", sec + rec('3', "5.text1" "3200" "3202"),
       {{".text", 0x200, 2, "0000"}}, {}},
      {"an end below the start wraps: the section ends at 0xffffffff",
       rec('6', "8FFFFFFFE1234") + rec('3', "4high1" "8FFFFFF00" "10"),
       {{"high", 0xffffff00, 0x100, std::string(124, '0') + "0000"}}, {}},
      {"a value of 16 digits keeps its low 32 bits", rec('3', "2.d1" "0123456789ABCDEF0" "0123456789ABCDEF8"),
       {{".d", 0x9abcdef0u, 8, "0000000000000000"}}, {}},
      {"a name of length digit 0 has 16 characters", rec('3', "0abcdefghijklmnop1" "10" "11"),
       {{"abcdefghijklmnop", 0, 1, "00"}}, {}},
      {"symbols of each code, global to 4, local above, value minus the section's address",
       sec + rec('3', "5.text" "0" "2g0" "3100" "2" "2g2" "3101" "3" "2g3" "3102" "4" "2g4" "3103") +
           rec('3', "5.text" "6" "2l6" "3104" "7" "2l7" "3105" "8" "2l8" "3106"),
       {{".text", 0x100, 4, "00000000"}},
       {{"g0", ".text", 0, global}, {"g2", ".text", 1, global}, {"g3", ".text", 2, global},
        {"g4", ".text", 3, global}, {"l6", ".text", 4, local}, {"l7", ".text", 5, local},
        {"l8", ".text", 6, local}}},
      {"a symbol read before its section's range keeps the value it had then",
       rec('3', "5.text" "2" "4main" "3104") + sec, {{".text", 0x100, 4, "00000000"}},
       {{"main", ".text", 0x104, global}}},
      {"absolute symbols take the absolute section, making no section",
       rec('3', "5*ABS*" "2" "3abs" "41234" "6" "3loc" "15"), {},
       {{"abs", "*ABS*", 0x1234, global}, {"loc", "*ABS*", 5, local}}},
      {"the termination record and other types mean nothing", termination + rec('1', "zz") + sec,
       {{".text", 0x100, 4, "00000000"}}, {}},
      {"a file of data records only has no sections", rec('6', "3100AABB") + termination, {}, {}},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Asserted, because the checks below read the descriptor that a successful recognition leaves
    // behind.
    ASSERT_TRUE(recognise(c.text));
    EXPECT_EQ(obx_get_target(abx), &tekhex_vec);
    EXPECT_EQ(sections_of(abx), c.sections);
    EXPECT_EQ(symbols_of(abx), c.symbols);
    EXPECT_EQ(abx->symcount, c.symbols.size());
    // The flag must be absent as well as present at the right times: a file with sections but no
    // symbols may not claim to have any.
    EXPECT_EQ((abx->flags & OBX_FILE_HAS_SYMBOLS) != 0, !c.symbols.empty());
    // The start address stays 0 and the architecture unknown, since none of these records supplies
    // either.
    EXPECT_EQ(obx_get_start_address(abx), 0u);
    EXPECT_EQ(obx_get_arch(abx), obx_arch_unknown);
  }
}

struct refusal_case {
  const char *what;
  std::string text;
  obx_error_type error;
};

TEST_F(TekhexFile, MalformedRecordsRefuseTheFile) {
  // A valid section record placed ahead of many of the bad ones, so that the reader has already
  // made a section when it refuses and the count of 0 below shows that it was taken back.
  const std::string good = rec('3', "2.d1" "10" "12");
  // Two errors are told apart. A record that is complete but wrong inside is not recognised, while
  // a file that ends inside a record is truncated. For example, %1E promises 30 characters, of
  // which 25 are body, but only the four of "0100" follow the head. In "9.te" the name claims 9
  // characters where 3 remain.
  const refusal_case cases[] = {
      {"a length below 5", good + "%046000\n", obx_error_file_not_recognized},
      {"a data address that is not hex", good + rec('6', "31G0AA"), obx_error_file_not_recognized},
      {"a data address longer than the body", good + rec('6', "8100"), obx_error_file_not_recognized},
      {"a data record ending inside a hex pair", good + rec('6', "3100AAB"), obx_error_file_not_recognized},
      {"a section name longer than the body", rec('3', "9.te"), obx_error_file_not_recognized},
      {"a section name without a length digit", rec('3', "G.text"), obx_error_file_not_recognized},
      {"a range value that is not hex", rec('3', "2.d1" "3G00" "3100"), obx_error_file_not_recognized},
      {"a range without its end", rec('3', "2.d1" "3100"), obx_error_file_not_recognized},
      {"a range end longer than the body", rec('3', "2.d1" "10" "5FF"), obx_error_file_not_recognized},
      {"a symbol name longer than the body", rec('3', "2.d2" "9main"), obx_error_file_not_recognized},
      {"a symbol without its value", rec('3', "2.d2" "4main"), obx_error_file_not_recognized},
      {"a symbol value that is not hex", rec('3', "2.d2" "4main" "2x1"), obx_error_file_not_recognized},
      {"the symbol code 5", rec('3', "2.d5" "4main" "11"), obx_error_file_not_recognized},
      {"an item that is no code", rec('3', "2.dX"), obx_error_file_not_recognized},
      {"a range for the absolute section", rec('3', "5*ABS*1" "10" "11"), obx_error_file_not_recognized},
      {"a range for the undefined section", rec('3', "5*UND*1" "10" "11"), obx_error_file_not_recognized},
      {"a body cut short", good + "%1E6000100", obx_error_file_truncated},
      {"a head cut short", good + "%0E", obx_error_file_truncated},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(recognise(c.text));
    EXPECT_EQ(obx_get_error(), c.error);
    // After a refusal the format must be unset again, with no sections or symbols left from the
    // records that were read before the bad one.
    EXPECT_EQ(obx_get_format(abx), obx_unknown);
    EXPECT_EQ(obx_count_sections(abx), 0u);
    EXPECT_EQ(abx->symcount, 0u);
  }
}

TEST_F(TekhexFile, TextThatDoesNotStartLikeARecordIsNotTektronixHex) {
  // The start of the file is judged more strictly than the rest. A bad length digit or stray text
  // here refuses the file, whereas later on the first merely ends the reading and the second is
  // skipped.
  for (const std::string text : {"%0G6", "x%0E6", " %0781010\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(recognise(text));
    EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  }
}

TEST_F(TekhexFile, SymbolPrintingNamesShowsNothingOrTheWholeLine) {
  // The section starts at 0x100 and the symbol's record says 0x104, so the symbol is held as 4.
  // Printing and the symbol information both have to add the section's address again.
  ASSERT_TRUE(recognise(rec('3', "5.text13100" "3200" "2" "4main" "3104")));
  // One slot for the symbol and one for the closing null.
  asymbol *table[2];
  ASSERT_EQ(obx_canonicalize_symtab(abx, table), 1);
  const std::string out = dir + "/print.txt";
  std::FILE *file = std::fopen(out.c_str(), "w");
  obx_print_symbol(abx, file, table[0], obx_print_symbol_name);
  // The bars separate the three calls, so that the middle one, which prints nothing, shows up as
  // two bars side by side.
  std::fputs("|", file);
  obx_print_symbol(abx, file, table[0], obx_print_symbol_more);
  std::fputs("|", file);
  obx_print_symbol(abx, file, table[0], obx_print_symbol_all);
  // Closing flushes the text, which has to happen before the file is read back.
  std::fclose(file);
  EXPECT_EQ(read_file(out), "main||00000104 g       .text main");
  symbol_info info{};
  obx_get_symbol_info(abx, table[0], &info);
  EXPECT_EQ(info.type, 'T');
  EXPECT_EQ(info.value, 0x104u);
}

// ---------------------------------------------------------------- review findings

TEST_F(TekhexFile, ARefusedFileLeavesTheDescriptorAsItWas) {
  // The data, the section .d and the symbol main are all valid, and only the last record, with the
  // symbol code 5, is refused. By then the reader has had every chance to change the descriptor.
  path = write_file("t.tek", rec('6', "3100AA") + rec('3', "2.d1" "3100" "3101" "2" "4main" "3100") +
                                 rec('3', "2.d5"));
  abx = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  // The section, the start address and the symbol count are set before the format check, so that
  // the test can tell restored state from merely emptied state.
  asection *kept = obx_make_section_with_flags(abx, "kept", OBX_SECT_ALLOCATE);
  ASSERT_NE(kept, nullptr);
  obx_set_start_address(abx, 0x1234);
  abx->symcount = 3;
  // Kept to check that the descriptor points at the same private data after the refusal, not at
  // anything the reader allocated.
  void *tdata = abx->tdata.any;

  EXPECT_FALSE(obx_check_format(abx, obx_object));
  EXPECT_EQ(abx->sections, kept);
  // The tail matters as much as the head: if it still pointed at the removed .d, the next section
  // made would be linked behind the wrong one.
  EXPECT_EQ(abx->section_last, kept);
  EXPECT_EQ(obx_count_sections(abx), 1u);
  EXPECT_EQ(obx_get_section_by_name(abx, ".d"), nullptr);
  EXPECT_EQ(obx_get_start_address(abx), 0x1234u);
  EXPECT_EQ(abx->symcount, 3u);
  EXPECT_EQ((abx->flags & OBX_FILE_HAS_SYMBOLS), 0u);
  EXPECT_EQ(abx->tdata.any, tdata);
}

TEST_F(TekhexFile, ContentsAtAnOffsetAreTheImageBytesThere) {
  // 20000 bytes over three chunks, each byte its address's low bits.
  std::string text;
  std::vector<obx_byte> image(20000);
  for (obx_vma at = 0; at < image.size(); at += 32) {
    std::string data;
    for (obx_vma i = at; i < at + 32 && i < image.size(); ++i) {
      // i * 7 alone repeats every 256 bytes. Adding i >> 8 makes equal offsets in different chunks
      // differ, for instance by 32 at a distance of 8192, so bytes taken from the wrong chunk are
      // noticed.
      image[i] = static_cast<obx_byte>(i * 7 + (i >> 8));
      data += hex2(image[i]);
    }
    char address[16];
    std::snprintf(address, sizeof address, "%X", 0x1000 + at);
    // The address is preceded by its own digit count. All addresses here lie between 0x1000 and
    // 0x5E00, so the prefix is 4 each time.
    text += rec('6', std::to_string(std::strlen(address)) + address + data);
  }
  // 0x5E20 - 0x1000 is 0x4E20, which is 20000.
  ASSERT_TRUE(recognise(text + rec('3', "2.d1" "41000" "45E20")));
  asection *s = abx->sections;
  ASSERT_EQ(s->size, 20000u);
  for (obx_size_type offset : {0u, 1u, 8191u, 8192u, 12345u, 19999u}) {
    // Up to 9000 bytes are asked for, more than one chunk holds, so the early offsets need data
    // from several chunks in one call. Near the end the count shrinks to what is left: 7655 at
    // offset 12345 and 1 at 19999.
    const obx_size_type count = std::min<obx_size_type>(9000, 20000 - offset);
    std::vector<obx_byte> piece(count);
    ASSERT_TRUE(obx_get_section_contents(abx, s, piece.data(), offset, count));
    EXPECT_EQ(piece, std::vector<obx_byte>(image.begin() + offset, image.begin() + offset + count)) << offset;
  }
}

TEST_F(TekhexFile, ASmallFileMayDescribeALargeSectionWithoutTheLibraryGrowing) {
  // 128 MiB of range in a file of a few dozen bytes, read in 64 KiB pieces.
  ASSERT_TRUE(recognise(rec('6', "6FFFFFEAABB") + rec('3', "3big1" "10" "78000000")));
  asection *s = abx->sections;
  ASSERT_EQ(s->size, 0x8000000u);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  std::vector<obx_byte> piece(0x10000);
  bool ok = true;
  const std::vector<obx_byte> zeros(0x10000);
  // Stops at the first failed read, so one fault is not reported for each of the 2048 pieces.
  for (obx_size_type at = 0; ok && at < s->size; at += 0x10000) {
    ok = obx_get_section_contents(abx, s, piece.data(), at, 0x10000);
    // The piece at 0xFF0000 ends at 0xFFFFFF, so the two data bytes are its last two. The byte
    // before them is checked to be 0.
    if (at == 0xFF0000)
      EXPECT_EQ(upper_hex_of({piece[0xfffd], piece[0xfffe], piece[0xffff]}), "00AABB");
    else
      EXPECT_EQ(piece, zeros) << at;
  }
  EXPECT_TRUE(ok);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // On Linux ru_maxrss is the peak resident size in KiB. The limit of 64 MiB is half the section's
  // size, so a reader that held the whole range in memory would exceed it.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
}

// ---------------------------------------------------------------- writing

struct out_section {
  const char *name;
  obx_vma vma;
  // Two digits for each byte; write derives the section's size from this string. When it is empty
  // the section has size 0 and still gets its range record.
  std::string bytes;  // hex
  flagword flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
};

struct out_symbol {
  const char *name;
  int section;  // index into the sections, or -1 for none, -2 absolute, -3 undefined, -4 common, -5 indirect
  obx_vma value;
  flagword flags;
};

// Builds a file through the library's writing calls, so that a test can give sections and symbols
// as plain tables and compare the text that comes out.
class TekhexWriter : public TekhexFile {
protected:
  // Writes the sections, then the symbols; answers whether closing
  // succeeded.
  bool write(const std::vector<out_section> &sections, const std::vector<out_symbol> &symbols) {
    out = dir + "/out.tek";
    obx *w = obx_openw(out.c_str(), "tekhex");
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(obx_set_format(w, obx_object));
    std::vector<asection *> made;
    for (const out_section &s : sections) {
      asection *o = obx_make_section_with_flags(w, s.name, s.flags);
      EXPECT_NE(o, nullptr);
      // Sizes and addresses of all sections are settled in this loop, before the next one hands
      // over any contents.
      EXPECT_TRUE(obx_set_section_size(w, o, static_cast<obx_size_type>(s.bytes.size() / 2)));
      o->vma = s.vma;
      // Deliberately unlike the address, so that a record written from the load address would not
      // match the expected text.
      o->lma = 0x5555;
      made.push_back(o);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
      std::vector<obx_byte> bytes = bytes_of(sections[i].bytes);
      // A section without bytes gets no contents call, since there is nothing to pass.
      if (!bytes.empty()) {
        EXPECT_TRUE(obx_set_section_contents(w, made[i], bytes.data(), 0, static_cast<obx_size_type>(bytes.size())));
      }
    }
    // Taken from the descriptor's own allocator, with one slot more for the closing null. The
    // table must outlive this setup, because the symbols are not written until the descriptor is
    // closed.
    auto **table = static_cast<asymbol **>(obx_alloc(w, static_cast<obx_size_type>((symbols.size() + 1) * sizeof(asymbol *))));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      asymbol *s = obx_make_empty_symbol(w);
      s->name = symbols[i].name;
      s->value = symbols[i].value;
      s->flags = symbols[i].flags;
      const int at = symbols[i].section;
      asection *const standard[] = {nullptr, obx_abs_section, obx_und_section, obx_com_section, obx_ind_section};
      // Negative numbers pick from the table above by -at - 1: -1 gives entry 0, the null section,
      // and -3 gives entry 2, the undefined one.
      s->section = at >= 0 ? made[static_cast<std::size_t>(at)] : standard[-at - 1];
      table[i] = s;
    }
    table[symbols.size()] = nullptr;
    // The count leaves out the closing null.
    EXPECT_TRUE(obx_set_symtab(w, table, static_cast<unsigned>(symbols.size())));
    if (obx_close(w))
      return true;
    // The error is saved before the clean-up call, which might change it. A failed obx_close
    // leaves the descriptor open, so obx_close_all_done has to release it.
    close_error = obx_get_error();
    obx_close_all_done(w);
    return false;
  }

  std::string out;
  // Set only when closing fails; after a successful write it keeps its earlier value.
  obx_error_type close_error = obx_error_no_error;
};

struct write_case {
  const char *what;
  std::vector<out_section> sections;
  std::vector<out_symbol> symbols;
  // The complete file, compared character by character. The order is part of it: data records
  // first, then one range record for each section, then the symbols and last the termination
  // record.
  std::string text;
};

TEST_F(TekhexWriter, TheImageSectionsAndSymbolsBecomeRecords) {
  // 32 bytes, the amount one data record holds. Records cover whole blocks at multiples of 32, so
  // bytes outside a section are filled with 0. That is why 36 bytes at 0x20 give a second record
  // with 4 bytes and 28 zeros, and why .a at 0 and .c at 0x10 share one record.
  const std::string block = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  const std::string zeros(64, '0');
  // The symbol code joins class and scope: 2 for absolute, 3 for text and 4 for data, bss and
  // other defined classes, with 4 added for a local symbol. So T becomes 3, t becomes 7 and a
  // local absolute symbol 6. A weak defined symbol counts as global. Values carry the section's
  // address: 4 in .text at 0x100 is written 3104. A section that ends at the top of the address
  // space wraps, 0xffffffe0 + 0x20 giving 0, written "10".
  const write_case cases[] = {
      {"nothing but the termination record", {}, {}, termination},
      {"values of 1, 2 and 8 digits and 0",
       {{"a", 0x5, ""}, {"b", 0x10, ""}, {"c", 0x12345678, ""}, {"d", 0, ""}}, {},
       rec('3', "1a1" "15" "15") + rec('3', "1b1" "210" "210") + rec('3', "1c1" "812345678" "812345678") +
           rec('3', "1d1" "10" "10") + termination},
      {"an all-zero block is left out, a block with one non-zero byte is written whole",
       {{".d", 0x1000, zeros + std::string(62, '0') + "55"}}, {},
       rec('6', "41020" + zeros.substr(0, 62) + "55") + rec('3', "2.d1" "41000" "41040") + termination},
      {"a section's blocks are written from its address, a block at a time",
       {{".d", 0x20, block + block.substr(0, 8)}}, {},
       rec('6', "220" + block) + rec('6', "240" + block.substr(0, 8) + std::string(56, '0')) +
           rec('3', "2.d1" "220" "244") + termination},
      {"chunks are written newest first: the later section's first",
       {{".a", 0, "11"}, {".b", 0x4000, "22"}, {".c", 0x10, "33"}}, {},
       rec('6', "44000" "22" + std::string(62, '0')) + rec('6', "10" "11" + std::string(30, '0') + "33" +
                                                                 std::string(30, '0')) +
           rec('3', "2.a1" "10" "11") + rec('3', "2.b1" "44000" "44001") + rec('3', "2.c1" "210" "211") +
           termination},
      {"a name of 20 characters keeps its first 16", {{"abcdefghijklmnopqrst", 0x10, ""}}, {},
       rec('3', "0abcdefghijklmnop1" "210" "210") + termination},
      {"a section ending at 0xffffffff is written with end 0", {{"top", 0xffffffe0, block}}, {},
       rec('6', "8FFFFFFE0" + block) + rec('3', "3top1" "8FFFFFFE0" "10") + termination},
      {"symbols: codes from the class letters, values with the section's address",
       {{".text", 0x100, ""}, {".data", 0x200, ""}, {".bss", 0x300, ""}},
       {{"T", 0, 4, OBX_SYM_GLOBAL}, {"t", 0, 8, OBX_SYM_LOCAL}, {"D", 1, 1, OBX_SYM_GLOBAL},
        {"d", 1, 2, OBX_SYM_LOCAL}, {"B", 2, 3, OBX_SYM_GLOBAL}, {"b", 2, 4, OBX_SYM_LOCAL},
        {"A", -2, 0x1234, OBX_SYM_GLOBAL}, {"a", -2, 5, OBX_SYM_LOCAL}},
       rec('3', "5.text1" "3100" "3100") + rec('3', "5.data1" "3200" "3200") + rec('3', "4.bss1" "3300" "3300") +
           rec('3', "5.text3" "1T" "3104") + rec('3', "5.text7" "1t" "3108") +
           rec('3', "5.data4" "1D" "3201") + rec('3', "5.data8" "1d" "3202") + rec('3', "4.bss4" "1B" "3303") +
           rec('3', "4.bss8" "1b" "3304") + rec('3', "5*ABS*2" "1A" "41234") + rec('3', "5*ABS*6" "1a" "15") +
           termination},
      {"other defined classes keep their scope; nameless symbols are written \"$\"",
       {{".rodata", 0x100, ""}},
       {{"R", 0, 1, OBX_SYM_GLOBAL}, {"r", 0, 2, OBX_SYM_LOCAL}, {"W", 0, 3, OBX_SYM_WEAK},
        {"", 0, 4, OBX_SYM_GLOBAL}},
       rec('3', "7.rodata1" "3100" "3100") + rec('3', "7.rodata4" "1R" "3101") + rec('3', "7.rodata8" "1r" "3102") +
           rec('3', "7.rodata4" "1W" "3103") + rec('3', "7.rodata4" "1$" "3104") + termination},
      {"symbols without a class, an address or a section are left out",
       {{".text", 0x100, ""}, {"other", 0x200, ""}},
       {{"nothing", 0, 1, 0}, {"unclassed", 1, 1, OBX_SYM_GLOBAL}, {"weak_undefined", -3, 0, OBX_SYM_WEAK}, {"indirect", -5, 0, OBX_SYM_GLOBAL},
        {"sectionless", -1, 9, OBX_SYM_GLOBAL}, {"kept", 0, 1, OBX_SYM_GLOBAL}},
       rec('3', "5.text1" "3100" "3100") + rec('3', "5other1" "3200" "3200") + rec('3', "5.text3" "4kept" "3101") +
           termination},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Symbols that are left out do not make the write fail; closing succeeds in all these cases.
    EXPECT_TRUE(write(c.sections, c.symbols));
    EXPECT_EQ(read_file(out), c.text);
  }
}

TEST_F(TekhexWriter, CommonAndUndefinedSymbolsFailTheWriteAfterWhatCameBefore) {
  // The undefined and the common section. A weak undefined symbol, by contrast, is silently left
  // out, as the cases above show.
  for (int section : {-3, -4}) {
    SCOPED_TRACE(section);
    // The bad symbol stands between two good ones, so the file shows where the writing stopped:
    // "kept" is there, while "never" and the termination record are not.
    EXPECT_FALSE(write({{".data", 0x10, "11"}}, {{"kept", 0, 0, OBX_SYM_GLOBAL}, {"x", section, 0, OBX_SYM_GLOBAL},
                                                 {"never", 0, 1, OBX_SYM_GLOBAL}}));
    EXPECT_EQ(close_error, obx_error_wrong_format);
    // The section starts at 0x10 but its block starts at 0, so the record has 16 zero bytes, then
    // 11, then 15 more zeros.
    EXPECT_EQ(read_file(out), rec('6', "10" + std::string(32, '0') + "11" + std::string(30, '0')) +
                                  rec('3', "5.data1" "210" "211") + rec('3', "5.data4" "4kept" "210"));
  }
}

TEST_F(TekhexWriter, ContentsSetInPiecesLandAtTheirOffsets) {
  out = dir + "/out.tek";
  obx *w = obx_openw(out.c_str(), "tekhex");
  ASSERT_TRUE(obx_set_format(w, obx_object));
  asection *s = obx_make_section_with_flags(w, ".d", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  ASSERT_TRUE(obx_set_section_size(w, s, 0x3000));
  // Neither on a block boundary nor within one chunk: the section runs from 0x1ff0 to 0x4ff0 and
  // crosses both 0x2000 and 0x4000.
  s->vma = 0x1ff0;
  const std::vector<obx_byte> image = [] {
    std::vector<obx_byte> bytes(0x3000);
    // Gives values from 1 to 251 and never 0, so no block is left out as empty. The period of 251
    // does not line up with blocks, chunks or pieces, so misplaced bytes are noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<obx_byte>(i % 251 + 1);
    return bytes;
  }();
  // 0x3000 bytes in steps of 0x700 make six full pieces and a last one of 0x600, which is why the
  // count is limited.
  for (obx_size_type at = 0; at < image.size(); at += 0x700) {
    const obx_size_type count = std::min<obx_size_type>(0x700, static_cast<obx_size_type>(image.size()) - at);
    ASSERT_TRUE(obx_set_section_contents(w, s, image.data() + at, at, count));
  }
  // The data reaches the file only on closing, so this has to come before the file is opened for
  // reading.
  ASSERT_TRUE(obx_close(w));
  ASSERT_TRUE(open_path(out));
  ASSERT_NE(abx->sections, nullptr);
  EXPECT_EQ(abx->sections->vma, 0x1ff0u);
  EXPECT_EQ(contents(abx, abx->sections, 0x3000), image);
}

TEST_F(TekhexWriter, AFailedWriteKeepsTheDescriptor) {
  // On Linux, writing to /dev/full fails as if the disk had no space left, although opening it
  // succeeds.
  obx *w = obx_openw("/dev/full", "tekhex");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(obx_set_format(w, obx_object));
  asection *s = obx_make_section_with_flags(w, ".d", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  ASSERT_TRUE(obx_set_section_size(w, s, 0x10000));
  // Non-zero bytes, because blocks of zeros would be left out and there would be little to write.
  const std::vector<obx_byte> bytes(0x10000, 0x5a);
  // Setting the contents still succeeds, as it only fills the image in memory; the failure appears
  // in obx_close.
  ASSERT_TRUE(obx_set_section_contents(w, s, bytes.data(), 0, 0x10000));
  EXPECT_FALSE(obx_close(w));
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  // Finding the section again shows that the failed close did not tear the descriptor down. The
  // caller still owns it and must release it, as the next line does.
  EXPECT_EQ(obx_get_section_by_name(w, ".d"), s);
  obx_close_all_done(w);
}

TEST_F(TekhexWriter, AbsoluteSymbolsAndATopSectionReadBackAsWritten) {
  // 64 digits, or 32 bytes of AA, which exactly fill the range from 0xffffffe0 to the end of the
  // address space.
  const std::string block(64, 'A');
  // The local symbol at offset 0x1f is written as 0xffffffff, the last address there is, and has
  // to come back as 0x1f once the section's address is subtracted.
  ASSERT_TRUE(
      write({{".text", 0xffffffe0, block}}, {{"abs", -2, 0x1234, OBX_SYM_GLOBAL}, {"end", 0, 0x1f, OBX_SYM_LOCAL}}));
  ASSERT_TRUE(open_path(out));
  EXPECT_EQ(sections_of(abx), (std::vector<section_view>{{".text", 0xffffffe0, 32, block}}));
  EXPECT_EQ(symbols_of(abx),
            (std::vector<symbol_view>{{"abs", "*ABS*", 0x1234, global}, {"end", ".text", 0x1f, local}}));
  // Reading the absolute symbol must not add a section named *ABS* to the file's own list.
  EXPECT_EQ(obx_count_sections(abx), 1u);
}

// ---------------------------------------------------------------- with srec_cat and S-records

int run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name; }

TEST_F(TekhexWriter, SrecCatReadsTheWritersDataRecordsAsTheImage) {
  const std::string tek = dir + "/prog.tek";
  ASSERT_TRUE(copy_loadable(program("formats_probe_zero.elf"), tek, "tekhex"));
  // srec_cat takes no symbol records.
  std::string data;
  const std::string text = read_file(tek);
  // Takes one line at a time, newline included, and moves on to the character after it.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    // The type stands after the '%' and the two length digits, at offset 3. Type 3 covers both
    // ranges and symbols.
    if (text[at + 3] != '3')
      data += text.substr(at, end - at);
    at = end;
  }
  // Makes sure that the filter kept the termination record and kept it last.
  ASSERT_EQ(data.substr(data.size() - termination.size()), termination);
  const std::string bin = dir + "/back.bin";
  ASSERT_EQ(run("srec_cat " + write_file("data.tek", data) + " -Tektronix_Extended -o " + bin + " -binary"), 0);
  // The image in whole blocks; blocks of zeros at its end are not written.
  std::string image = read_file(program("formats/probe_zero.bin"));
  ASSERT_FALSE(image.empty());
  // Rounds the size up to whole blocks, as the writer does; an image of 70 bytes would become 96.
  image.resize((image.size() + 31) / 32 * 32, '\0');
  // Looks at the last 32 bytes only and drops them when no other character than 0 is found. The
  // size is a multiple of 32 by now, so the subtraction cannot go below 0. Empty blocks further
  // inside stay, since they must come back as zeros.
  while (!image.empty() && image.find_first_not_of('\0', image.size() - 32) == std::string::npos)
    image.resize(image.size() - 32);
  EXPECT_EQ(read_file(bin), image);
}

TEST_F(TekhexFile, TheReaderReadsSrecCatsDataRecordsWithASectionRecordAdded) {
  const std::string bin = program("formats/probe_zero.bin");
  const std::string made = dir + "/cat.tek";
  ASSERT_EQ(run("srec_cat " + bin + " -binary -offset 0x8000 -o " + made + " -Tektronix_Extended"), 0);
  const std::string image = read_file(bin);
  char end[16];
  // The range's end is the load offset plus the image size; 100 bytes, for example, would give
  // 8064.
  std::snprintf(end, sizeof end, "%X", 0x8000 + static_cast<unsigned>(image.size()));
  // Data records alone make no section, so a range record is appended to give the reader something
  // to hold them. It may follow a termination record, which does not stop the reader.
  ASSERT_TRUE(recognise(read_file(made) + rec('3', "5.text1" "48000" + std::to_string(std::strlen(end)) + end)));
  asection *s = abx->sections;
  ASSERT_NE(s, nullptr);
  // Asserted before the contents are read and compared, since they are fetched by the section's
  // own size.
  ASSERT_EQ(s->size, image.size());
  const std::vector<obx_byte> bytes = contents(abx, s, s->size);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), image);
}

TEST_F(TekhexFile, SymbolSRecordsWrittenAsTektronixHexReadBack) {
  // The block between the "$$" lines carries the symbols. The S1 record's count of 07 covers two
  // address bytes, four data bytes and the checksum, which is the complement of 07 + 01 + 02 + 03
  // + 04 = 11, so EE.
  const std::string srec = write_file("t.srec", "$$ t.srec\r\n  main $1f4\r\n  _start $8000\r\n$$ \r\n"
                                                "S107000001020304EE\r\nS9030000FC\r\n");
  const std::string tek = dir + "/t.tek";
  obx *in = obx_openr(srec.c_str(), nullptr);
  ASSERT_TRUE(in != nullptr && obx_check_format(in, obx_object));
  ASSERT_EQ(obx_get_target(in), &symbolsrec_vec);
  std::vector<asymbol *> symbols(static_cast<std::size_t>(obx_get_symtab_upper_bound(in)) / sizeof(asymbol *));
  ASSERT_EQ(obx_canonicalize_symtab(in, symbols.data()), 2);
  obx *w = obx_openw(tek.c_str(), "tekhex");
  ASSERT_TRUE(obx_set_format(w, obx_object));
  asection *s = obx_make_section_with_flags(w, ".sec1", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  ASSERT_TRUE(obx_set_section_size(w, s, 4));
  const obx_byte bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(obx_set_section_contents(w, s, bytes, 0, 4));
  // The table's symbols still belong to the input descriptor, so the writer borrows them. That is
  // why the input is closed only after the output.
  ASSERT_TRUE(obx_set_symtab(w, symbols.data(), 2));
  ASSERT_TRUE(obx_close(w));
  obx_close(in);

  // The 4 data bytes are filled up to a block of 32 with 56 zero digits. The symbols have no
  // section of their own in the S-record file, so they are written as absolute with code 2, and
  // 0x1f4 takes three digits: 31F4.
  EXPECT_EQ(read_file(tek), rec('6', "10" "01020304" + std::string(56, '0')) + rec('3', "5.sec11" "10" "14") +
                                rec('3', "5*ABS*2" "4main" "31F4") + rec('3', "5*ABS*2" "6_start" "48000") +
                                termination);
  ASSERT_TRUE(open_path(tek));
  EXPECT_EQ(sections_of(abx), (std::vector<section_view>{{".sec1", 0, 4, "01020304"}}));
  // Absolute symbols come back with their full values, as there is no section address to subtract.
  EXPECT_EQ(symbols_of(abx),
            (std::vector<symbol_view>{{"main", "*ABS*", 0x1f4, global}, {"_start", "*ABS*", 0x8000, global}}));
}

}  // namespace
