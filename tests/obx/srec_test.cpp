// S-records: the scan into sections, start address and symbols with its
// messages and refusals, decoding of a section's records, and the writer's
// records, types, chunks and symbol block.
#include "test_files.h"

#include "libobx.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// One record with its count and checksum worked out.
std::string rec(unsigned type, std::uint32_t address, const std::vector<unsigned> &data = {},
                const char *end = "\r\n") {
  // Address width in bytes, indexed by the record type, which must therefore be 0 to 9. Types 4
  // and 6 get no address here, so rec(6, 0, {}) gives S601FE.
  static const unsigned address_bytes[10] = {2, 2, 3, 4, 0, 2, 0, 4, 3, 2};
  std::vector<unsigned> bytes;
  // Most significant byte first. The index drops before the body runs, so a width of 2 shifts by 8
  // and then by 0, and a width of 0 adds nothing.
  for (unsigned i = address_bytes[type]; i-- > 0;)
    bytes.push_back((address >> (8 * i)) & 0xff);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The count covers address, data and checksum. It has two hex digits, so it must not pass 255,
  // which leaves an S3 record room for 4 address bytes, 250 data bytes and the checksum.
  unsigned count = static_cast<unsigned>(bytes.size()) + 1;
  unsigned sum = count;
  char text[8];
  std::snprintf(text, sizeof text, "S%u%02X", type, count);
  std::string out = text;
  for (unsigned b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    out += text;
    sum += b;
  }
  // The checksum is the ones' complement of the low byte of the sum. For rec(1, 0, counting(4))
  // the count 7 and the data 0+1+2+3 make 13, so it is 255 - 13 = F2 and the record reads
  // S107000000010203F2.
  std::snprintf(text, sizeof text, "%02X", 255 - (sum & 0xff));
  return out + text + end;
}

// Values wrap after 0xff: counting(50, 250) runs from 250 to 255 and goes on from 0.
std::vector<unsigned> counting(unsigned n, unsigned from = 0) {
  std::vector<unsigned> v;
  for (unsigned i = 0; i < n; ++i)
    v.push_back((from + i) & 0xff);
  return v;
}

std::string header() { return rec(0, 0, {'h', 'd', 'r'}); }

// Sections as "name vma size @filepos" lines, symbols as "name=value".
std::string sections_of(obx *abx) {
  std::string out;
  char line[96];
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // Everything but the file position is printed in hex, so the expected strings in the tests
    // must be hex too.
    std::snprintf(line, sizeof line, "%s %x %x @%lld flags %x\n", s->name, s->vma, s->size,
                  static_cast<long long>(s->filepos), s->flags);
    out += line;
  }
  return out;
}

std::string symbols_of(obx *abx) {
  long bound = obx_get_symtab_upper_bound(abx);
  // The bound is in bytes, hence the division to get a number of table slots.
  std::vector<asymbol *> table(static_cast<std::size_t>(bound) / sizeof(asymbol *));
  long count = obx_canonicalize_symtab(abx, table.data());
  std::string out;
  char line[96];
  for (long i = 0; i < count; ++i) {
    // A "!" marks a symbol outside the absolute section, so an expected string without one checks
    // the section as well. The last character is the class letter: "s=10A " is value 0x10 with
    // class A.
    std::snprintf(line, sizeof line, "%s=%x%s%c ", table[i]->name, table[i]->value,
                  table[i]->section == obx_abs_section ? "" : "!", obx_decode_symclass(table[i]));
    out += line;
  }
  return out;
}

class Srec : public ScratchDir {
protected:
  // Closes the descriptor a test leaves behind, including when an ASSERT returns early. A test
  // that closes abx itself and opens no other must set it to null, or it would be closed twice.
  void TearDown() override {
    if (abx != nullptr)
      obx_close(abx);
    ScratchDir::TearDown();
  }

  // Recognises text written to a file; stderr holds the library's messages.
  bool recognise(const std::string &text, const char *target = nullptr) {
    // Replaces path and abx without closing the previous descriptor, so a caller that recognises a
    // second text has to close the first one before.
    path = write_file("in.srec", text);
    abx = obx_openr(path.c_str(), target);
    testing::internal::CaptureStderr();
    bool ok = obx_check_format(abx, obx_object) != 0;
    err = testing::internal::GetCapturedStderr();
    return ok;
  }

  // Reads the whole section and reports through members: read_ok tells whether the read succeeded
  // and err holds what the library printed. Each call replaces both, so check them before the next
  // one.
  std::string contents(asection *s) {
    std::string bytes(s->size, '\0');
    testing::internal::CaptureStderr();
    read_ok = obx_get_section_contents(abx, s, bytes.data(), 0, s->size) != 0;
    err = testing::internal::GetCapturedStderr();
    return bytes;
  }

  // The library's message for a damaged line, down to the empty line that ends it.
  std::string message(int line, const std::string &text) {
    return "OBX: " + path + ":" + std::to_string(line) + ": " + text + " in S-record file\n\n";
  }

  obx *abx = nullptr;
  std::string path;
  std::string err;
  bool read_ok = false;
};

// ---------------------------------------------------------------- the scan

struct scan_case {
  // The sections and symbols strings use the layout of sections_of and symbols_of. An empty
  // symbols string also means the file flag for symbols must be off.
  const char *what;
  std::string text;
  std::string sections;
  obx_vma start;
  std::string symbols;
};

TEST_F(Srec, TheScanMakesSectionsStartAndSymbols) {
  const std::string h = header();
  // Record lengths serve as file offsets, since a section's filepos is where its first record
  // begins. The header is 18 characters and d0 is 20, so a second section after both starts at 38.
  const std::size_t hl = h.size();
  const std::string d0 = rec(1, 0, counting(4));
  const std::size_t dl = d0.size();
  // A data record extends the current section when its address follows on and no S0, S5, $ line or
  // symbol line came between; S4, S6 and unknown types do not break the run. Addresses wrap at 32
  // bits: 4 bytes at 0xfffffffe end at 2, so a record at 2 joins and the size becomes 6.
  const scan_case cases[] = {
      {"contiguous records join; nothing after S9 is read", h + d0 + rec(1, 4, counting(4)) + rec(9, 0) + "junk\x01",
       ".sec1 0 8 @" + std::to_string(hl) + " flags 103\n", 0, ""},
      {"a gap starts the next section", h + d0 + rec(1, 8, counting(2)),
       ".sec1 0 4 @" + std::to_string(hl) + " flags 103\n.sec2 8 2 @" + std::to_string(hl + dl) + " flags 103\n", 0,
       ""},
      {"S0 between", d0 + h + rec(1, 4, counting(4)), ".sec1 0 4 @0 flags 103\n.sec2 4 4 @" +
                                                          std::to_string(dl + hl) + " flags 103\n", 0, ""},
      {"S5 between", d0 + rec(5, 1) + rec(1, 4, counting(4)),
       ".sec1 0 4 @0 flags 103\n.sec2 4 4 @" + std::to_string(dl + rec(5, 1).size()) + " flags 103\n", 0, ""},
      {"a $ line between", d0 + "$$ note\r\n" + rec(1, 4, counting(4)),
       ".sec1 0 4 @0 flags 103\n.sec2 4 4 @" + std::to_string(dl + 9) + " flags 103\n", 0, ""},
      {"a symbol line between", d0 + "  s $10\r\n" + rec(1, 4, counting(4)),
       ".sec1 0 4 @0 flags 103\n.sec2 4 4 @" + std::to_string(dl + 9) + " flags 103\n", 0, "s=10A "},
      {"S4, S6 and unknown types are skipped", d0 + rec(4, 0, {1, 2}) + "S6030000FC\r\nSA0100\r\n" +
                                                   rec(1, 4, counting(4)),
       ".sec1 0 8 @0 flags 103\n", 0, ""},
      {"S1, S2 and S3 join", rec(1, 0xfffe, counting(2)) + rec(2, 0x10000, counting(2)) + rec(3, 0x10002, counting(2)),
       ".sec1 fffe 6 @0 flags 103\n", 0, ""},
      {"data passing 0xffffffff wraps to 0", rec(3, 0xfffffffe, counting(4)) + rec(3, 2, counting(2)),
       ".sec1 fffffffe 6 @0 flags 103\n", 0, ""},
      {"LF-only and CR-only line ends", rec(1, 0, counting(2), "\n") + rec(1, 2, counting(2), "\r") + rec(8, 0x123456),
       ".sec1 0 4 @0 flags 103\n", 0x123456, ""},
      {"S7 start", d0 + rec(7, 0x89abcdef), ".sec1 0 4 @0 flags 103\n", 0x89abcdef, ""},
      {"a data record without data bytes", rec(1, 0x20), ".sec1 20 0 @0 flags 103\n", 0, ""},
      {"no start record: start 0", d0, ".sec1 0 4 @0 flags 103\n", 0, ""},
  };
  for (const scan_case &c : cases) {
    ASSERT_TRUE(recognise(c.text)) << c.what << ": " << err;
    // Even the case with a symbol line is plain srec, because the file begins with a record and
    // not with $$.
    EXPECT_EQ(obx_get_target(abx)->name, std::string("srec")) << c.what;
    EXPECT_EQ(sections_of(abx), c.sections) << c.what;
    EXPECT_EQ(obx_get_start_address(abx), c.start) << c.what;
    EXPECT_EQ(symbols_of(abx), c.symbols) << c.what;
    EXPECT_EQ((obx_get_file_flags(abx) & OBX_FILE_HAS_SYMBOLS) != 0, !c.symbols.empty()) << c.what;
    EXPECT_EQ(err, "") << c.what;
    obx_close(abx);
    // Stops TearDown from closing the same descriptor again if a later case fails early.
    abx = nullptr;
  }
}

TEST_F(Srec, SymbolLinesGiveGlobalAbsoluteSymbols) {
  // Covers the forms a symbol line may take: several pairs on one line, a value with or without $,
  // tabs as separators and a blank before the line end. Values are hex either way, so "a 10" gives
  // 0x10.
  const std::string text = "$$ prog\r\n  main $1F4\r\n  a 10 b 20\n \tx\t$ffffffff \r\n$$ \r\n" + header() +
                           rec(1, 0x100, counting(2)) + rec(9, 0x100);
  ASSERT_TRUE(recognise(text)) << err;
  EXPECT_EQ(obx_get_target(abx)->name, std::string("symbolsrec"));
  EXPECT_EQ(symbols_of(abx), "main=1f4A a=10A b=20A x=ffffffffA ");
  ASSERT_NE(abx->sections, nullptr);
  EXPECT_EQ(abx->sections->vma, 0x100u);
  EXPECT_NE(obx_get_file_flags(abx) & OBX_FILE_HAS_SYMBOLS, 0u);
}

TEST_F(Srec, SymbolsPrintByNameOrWithValueFlagsAndSection) {
  ASSERT_TRUE(recognise("$$ p\r\n  main $10\r\n$$ \r\n" + rec(9, 0))) << err;
  asymbol *table[2];
  ASSERT_EQ(obx_canonicalize_symtab(abx, table), 1);
  auto printed = [&](obx_print_symbol_type how) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&text, &size);
    obx_print_symbol(abx, f, table[0], how);
    // The stream must be closed before text and size are read, as open_memstream brings them up to
    // date on a flush or close. The buffer then belongs to the caller, hence the free.
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
  };
  EXPECT_EQ(printed(obx_print_symbol_name), "main");
  EXPECT_EQ(printed(obx_print_symbol_all), "00000010 g       *ABS* main");
  symbol_info info{};
  obx_get_symbol_info(abx, table[0], &info);
  EXPECT_EQ(info.type, 'A');
  EXPECT_EQ(info.value, 0x10u);
}

struct refusal_case {
  const char *what;
  std::string text;
  int line; // 0: no message
  const char *message;
  obx_error_type error;
};

TEST_F(Srec, DamagedFilesAreRefusedWithTheirLineAndLeaveTheDescriptorAsItWas) {
  const std::string h = header();
  const refusal_case cases[] = {
      {"bad data checksum", h + "S1050000010200\r\n", 2, "Bad checksum", obx_error_bad_value},
      {"bad start checksum", h + rec(1, 0, counting(2)) + "\r\nS9030000FF\r\n", 4, "Bad checksum",
       obx_error_bad_value},
      {"a damaged digit shows in the checksum", h + "S1050000G1F9\r\n", 2, "Bad checksum", obx_error_bad_value},
      {"data count below address and checksum", h + "S1020000FD\r\n", 2, "Bad checksum", obx_error_bad_value},
      {"start count below address and checksum", h + "S8030000FC\r\n", 2, "Bad checksum", obx_error_bad_value},
      {"zero count", h + "S300\r\n", 2, "Bad checksum", obx_error_bad_value},
      {"unexpected printable character", h + "x\r\n", 2, "Unexpected character `x'", obx_error_bad_value},
      {"unexpected control character", h + "\x01", 2, "Unexpected character `\\001'", obx_error_bad_value},
      {"unexpected high character", h + "\n\xe9", 3, "Unexpected character `\\351'", obx_error_bad_value},
      {"count that is not hex", h + "S1G5000001F9\r\n", 2, "Unexpected character `G'", obx_error_bad_value},
      {"second count character not hex", h + "S10Z\r\n", 2, "Unexpected character `Z'", obx_error_bad_value},
      {"symbol line ending in another character", h + "  main $1F4x\r\n", 2, "Unexpected character `x'",
       obx_error_bad_value},
      {"truncated record head", h + "S1", 0, "", obx_error_file_truncated},
      {"short record body", h + "S1050000", 0, "", obx_error_file_truncated},
      {"a symbol line cut short", h + "  main $1F4", 0, "", obx_error_file_truncated},
      {"a $ line without its end", h + "$$ no end", 0, "", obx_error_file_truncated},
  };
  for (const refusal_case &c : cases) {
    path = write_file("in.srec", c.text);
    abx = obx_openr(path.c_str(), nullptr);
    // A value no case contains, planted before the check to show that a refused file gives back
    // the earlier start address.
    abx->start_address = 0x1234;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(obx_check_format(abx, obx_object)) << c.what;
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(obx_get_error(), c.error) << c.what;
    EXPECT_EQ(err, c.line == 0 ? "" : message(c.line, c.message)) << c.what;
    EXPECT_EQ(abx->format, obx_unknown) << c.what;
    EXPECT_EQ(abx->sections, nullptr) << c.what;
    EXPECT_EQ(abx->section_count, 0u) << c.what;
    // Looked up by name as well as through the list, because a good data record ahead of the
    // damage may already have made .sec1 by the time the scan fails.
    EXPECT_EQ(obx_get_section_by_name(abx, ".sec1"), nullptr) << c.what;
    EXPECT_EQ(abx->tdata.any, nullptr) << c.what;
    EXPECT_EQ(abx->symcount, 0u) << c.what;
    EXPECT_EQ(abx->start_address, 0x1234u) << c.what;
    EXPECT_EQ(abx->flags, 0u) << c.what;
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_F(Srec, OnlyFilesThatBeginLikeRecordsAreOffered) {
  // Here the bad count digit is in the first record, so the file is not taken for S-records at all
  // and nothing is printed. The same damage after a valid header is reported as an unexpected
  // character.
  EXPECT_FALSE(recognise("S1Z30000\r\n"));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
  EXPECT_EQ(err, "");
  obx_close(abx);
  // A single $ is not enough; a symbol file begins with $$.
  EXPECT_FALSE(recognise("$ x\r\n"));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
}

// ---------------------------------------------------------------- contents

TEST_F(Srec, ContentsDecodeTheSectionsRecordsOnce) {
  // The S6 record does not split the run: 16 bytes at 0x100 are followed by 3 at 0x110, giving one
  // section of 19 bytes. The byte at 0x200 makes a second section.
  const std::string text = header() + rec(1, 0x100, counting(16)) + rec(6, 0, {}) + rec(1, 0x110, counting(3, 16)) +
                           rec(1, 0x200, {0xaa}) + rec(9, 0x100);
  ASSERT_TRUE(recognise(text)) << err;
  asection *first = abx->sections;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->size, 19u);
  std::string expected;
  for (unsigned v : counting(19))
    expected += static_cast<char>(v);
  EXPECT_EQ(contents(first), expected);
  EXPECT_TRUE(read_ok);
  // Set by a successful read; the next test checks that a failed one leaves it null.
  EXPECT_NE(first->used_by_obx, nullptr);

  char piece[3] = {};
  // Offset 16 with 3 bytes ends exactly at the size of 19 and is allowed. Offset 17 would end at
  // 20 and is refused.
  EXPECT_TRUE(obx_get_section_contents(abx, first, piece, 16, 3));
  EXPECT_EQ(std::string(piece, 3), expected.substr(16));
  EXPECT_FALSE(obx_get_section_contents(abx, first, piece, 17, 3));
  EXPECT_EQ(contents(first->next), "\xaa");
}

TEST_F(Srec, ContentsThatNoLongerMatchTheScanFailWithoutPassingTheSection) {
  // The expected notices include the number printed after "srec:", so these strings have to follow
  // any change in what the library prints there.
  const std::string v = "OBX: OBX (OBX Object Tools) 1.0 assertion fail srec:";
  struct change_case {
    const char *what;
    std::string now;
    std::string notices;
  };
  const std::string first = rec(1, 0, counting(4));
  // The scan saw 8 bytes in two records. Each replacement keeps the first record and then fails to
  // supply the other 4 bytes at address 4, so the read comes up short and has to fail.
  const change_case cases[] = {
      {"a record moved away", first + rec(1, 8, counting(4)), v + "720\n"},
      {"a start record where data stood", first + rec(9, 0) + rec(1, 4, counting(4)), v + "720\n"},
      {"a line that is not a record", first + "x" + rec(1, 4, counting(3)), v + "661\n" + v + "720\n"},
      {"a count that is not hex", first + "S1ZZ" + rec(1, 4, counting(3)), v + "672\n" + v + "720\n"},
      {"a data count too small", first + "S1020000FD\r\n", v + "720\n"},
      {"the file cut short", first, v + "720\n"},
  };
  for (const change_case &c : cases) {
    ASSERT_TRUE(recognise(first + rec(1, 4, counting(4)) + "\r\n\r\n\r\n\r\n"));
    asection *s = abx->sections;
    write_file("in.srec", c.now);
    // Dropping the cached file handle after the rewrite makes the next read open the file again
    // and meet the new text.
    obx_cache_close(abx);
    std::string bytes = contents(s);
    EXPECT_FALSE(read_ok) << c.what;
    EXPECT_EQ(obx_get_error(), obx_error_bad_value) << c.what;
    EXPECT_EQ(err, c.notices) << c.what;
    EXPECT_EQ(s->used_by_obx, nullptr) << c.what;
    obx_close(abx);
    abx = nullptr;
  }
}

TEST_F(Srec, LongerRecordsThanTheScanSawStopAtTheSectionsSize) {
  ASSERT_TRUE(recognise(rec(1, 0, counting(4)) + rec(1, 4, counting(2), "\r\n\r\n\r\n\r\n\r\n\r\n")));
  asection *s = abx->sections;
  // The second record now holds 8 bytes where the scan saw 2. The section stays at 6 bytes, so
  // decoding takes 4 from the first record and 2 from the second, and the caller's buffer is not
  // overrun.
  write_file("in.srec", rec(1, 0, counting(4)) + rec(1, 4, counting(8, 4)));
  obx_cache_close(abx);
  // The length is given explicitly because the expected bytes begin with a zero, which would
  // otherwise end the string.
  EXPECT_EQ(contents(s), std::string("\0\1\2\3\4\5", 6));
  EXPECT_TRUE(read_ok);
}

// ---------------------------------------------------------------- writing

class SrecWriter : public ScratchDir {
protected:
  // Keeps the full path, which read_file needs afterwards and s0 needs for the expected header.
  // The caller closes the descriptor, and the output is complete after that.
  obx *open(const std::string &name, const char *target = "srec") {
    path = dir + "/" + name;
    obx *out = obx_openw(path.c_str(), target);
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(obx_set_format(out, obx_object));
    return out;
  }
  asection *add(obx *out, const char *name, obx_vma lma, const std::vector<unsigned> &bytes,
                flagword flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) {
    asection *s = obx_make_section_with_flags(out, name, flags);
    s->vma = s->lma = lma;
    // The size must be in place before fill, which passes s->size as the number of bytes to write.
    s->size = static_cast<obx_size_type>(bytes.size());
    return s;
  }
  bool fill(obx *out, asection *s, const std::vector<unsigned> &bytes) {
    std::string data;
    for (unsigned b : bytes)
      data += static_cast<char>(b);
    return obx_set_section_contents(out, s, data.data(), 0, s->size) != 0;
  }
  // The expected header: address 0 and the first 40 bytes of the path, directory included. The
  // cast to unsigned char keeps bytes above 0x7f from turning into large values.
  std::string s0() {
    std::vector<unsigned> name;
    for (std::size_t i = 0; i < path.size() && i < 40; ++i)
      name.push_back(static_cast<unsigned char>(path[i]));
    return rec(0, 0, name);
  }
  std::string path;
};

TEST_F(SrecWriter, BlocksAreWrittenInAddressOrderInChunks) {
  obx *out = open("out.srec");
  // The higher block is filled first and must still come out second. With the usual chunk of 16,
  // its 20 bytes split into 16 at 0x2000 and 4 at 0x2010, the latter starting with 0x40 + 16 =
  // 0x50. Section c is not loadable: setting its contents succeeds, yet no record appears.
  const auto high = counting(20, 0x40);
  const auto low = counting(3, 0x80);
  asection *a = add(out, "a", 0x2000, high);
  asection *b = add(out, "b", 0x1000, low);
  asection *c = add(out, "c", 0x3000, {1}, OBX_SECT_ALLOCATE | OBX_SECT_HAS_CONTENTS);
  ASSERT_TRUE(fill(out, a, high));
  ASSERT_TRUE(fill(out, b, low));
  ASSERT_TRUE(fill(out, c, {1}));
  obx_set_start_address(out, 0x2000);
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), s0() + rec(1, 0x1000, low) + rec(1, 0x2000, counting(16, 0x40)) +
                                 rec(1, 0x2010, counting(4, 0x50)) + rec(9, 0x2000));
}

TEST_F(SrecWriter, ALastByteAbove0xffffSwitchesTheWholeFileToS2) {
  obx *out = open("out.srec");
  // The last byte lies at 0xfff0 + 17 - 1 = 0x10000, one past what a 2-byte address can hold. With
  // 16 bytes it would be 0xffff and S1 would do. Block b needs no more than S1 itself but follows
  // the file's type, as does the closing S8.
  asection *a = add(out, "a", 0xfff0, counting(17));
  asection *b = add(out, "b", 0x100, {7});
  ASSERT_TRUE(fill(out, a, counting(17)));
  ASSERT_TRUE(fill(out, b, {7}));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path),
            s0() + rec(2, 0x100, {7}) + rec(2, 0xfff0, counting(16)) + rec(2, 0x10000, {16}) + rec(8, 0));
}

TEST_F(SrecWriter, TheStartAddressCountsLikeALastByte) {
  struct start_case {
    obx_vma start;
    unsigned data_type;
  };
  // The data ends at 0x11, so the start address alone decides the type. The cases sit on either
  // side of the 2-byte and 3-byte limits. Data type n pairs with end record 10 - n: S1 with S9, S2
  // with S8, S3 with S7.
  for (const start_case &c : {start_case{0xffff, 1}, start_case{0x10000, 2}, start_case{0xffffff, 2},
                              start_case{0x1000000, 3}}) {
    obx *out = open("out.srec");
    asection *a = add(out, "a", 0x10, {1, 2});
    ASSERT_TRUE(fill(out, a, {1, 2}));
    obx_set_start_address(out, c.start);
    ASSERT_TRUE(obx_close(out));
    EXPECT_EQ(read_file(path), s0() + rec(c.data_type, 0x10, {1, 2}) + rec(10 - c.data_type, c.start)) << c.start;
  }
}

TEST_F(SrecWriter, ABlockPassingTheTopOfTheAddressSpaceIsRefused) {
  obx *out = open("out.srec");
  // The last byte would be 0xfffffff0 + 0x11 - 1, one past 0xffffffff, and the refusal comes when
  // the contents are set, not at close.
  asection *a = add(out, "a", 0xfffffff0, counting(0x11));
  EXPECT_FALSE(fill(out, a, counting(0x11)));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  // This block would end exactly at 0xffffffff but is never filled. Neither section leaves a
  // record or raises the type, so the file closes with S9.
  asection *b = add(out, "b", 0xfffffff0, counting(0x10));
  obx_set_section_flags(out, b, b->flags);
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), s0() + rec(9, 0));
}

TEST_F(SrecWriter, AChunkTooLargeForTheRecordIsClampedAndStoredBack) {
  // Chunk belongs to the library and not to one descriptor, and the writer puts the value it
  // really used back into it. An S3 record holds at most 255 - 4 - 1 = 250 data bytes, so 300
  // bytes become 250 and then 50 at 0x1000000 + 250 = 0x10000fa.
  Chunk = 300;
  obx *out = open("out.srec");
  asection *a = add(out, "a", 0x1000000, counting(300));
  ASSERT_TRUE(fill(out, a, counting(300)));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(Chunk, 250u);
  EXPECT_EQ(read_file(path), s0() + rec(3, 0x1000000, counting(250)) + rec(3, 0x10000fa, counting(50, 250)) +
                                 rec(7, 0));
  // A chunk of zero could not advance through the data, so it is raised to 1 and each byte gets
  // its own record.
  Chunk = 0;
  out = open("one.srec");
  a = add(out, "a", 0, {5, 6});
  ASSERT_TRUE(fill(out, a, {5, 6}));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(Chunk, 1u);
  EXPECT_EQ(read_file(path), s0() + rec(1, 0, {5}) + rec(1, 1, {6}) + rec(9, 0));
}

TEST_F(SrecWriter, S3ForcedWritesEveryDataRecordAsS3) {
  // Address 0x10 would fit an S1 record; forcing S3 also changes the end record to S7.
  S3Forced = TRUE;
  obx *out = open("out.srec");
  asection *a = add(out, "a", 0x10, {1});
  ASSERT_TRUE(fill(out, a, {1}));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), s0() + rec(3, 0x10, {1}) + rec(7, 0));
}

TEST_F(SrecWriter, TheHeaderCarriesAtMostFortyBytesOfTheName) {
  obx *out = open("a-file-name-that-is-longer-than-forty-characters.srec");
  ASSERT_GT(path.size(), 40u);
  ASSERT_TRUE(obx_close(out));
  const std::string text = read_file(path);
  EXPECT_EQ(text, s0() + rec(9, 0));
  // Characters 2 and 3 are the record's count: 2 address bytes, 40 name bytes and the checksum
  // make 43, or 2B.
  EXPECT_EQ(text.substr(2, 2), "2B");
}

TEST_F(SrecWriter, TheSymbolBlockListsSymbolsThatAreNotLocalLabels) {
  obx *out = open("out.srec", "symbolsrec");
  asection *text = add(out, ".text", 0x8000, {1, 2, 3, 4});
  asection *placed = add(out, ".data", 0x9000, {9});
  asection *home = add(out, ".home", 0x100, {8});
  // With an output section set, a symbol's printed value is its own value plus output_offset plus
  // the output section's address: "moved" gives 0x2 + 0x20 + 0x8000 = 0x8022, and .data's own
  // 0x9000 plays no part.
  placed->output_section = text;
  placed->output_offset = 0x20;
  // Without an output section the section's own address is used, so "own" gives 0x100 + 0x3 =
  // 0x103.
  home->output_section = nullptr;
  asymbol symbols[7] = {};
  auto make = [&](int i, const char *name, obx_vma value, flagword flags, asection *s) {
    symbols[i].the_obx = out;
    symbols[i].name = name;
    symbols[i].value = value;
    symbols[i].flags = flags;
    symbols[i].section = s;
  };
  // Three of the seven are left out: the local label .L1, the debugging symbol and the one without
  // a name. "moved" is local too but not a local label, so it is listed, and "bare", having no
  // section, keeps its plain value.
  make(0, "main", 0x10, OBX_SYM_GLOBAL, text);
  make(1, ".L1", 0x4, OBX_SYM_LOCAL, text);
  make(2, "debug", 0x4, OBX_SYM_DEBUGGING | OBX_SYM_LOCAL, text);
  make(3, nullptr, 0x4, OBX_SYM_GLOBAL, text);
  make(4, "moved", 0x2, OBX_SYM_LOCAL, placed);
  make(5, "own", 0x3, OBX_SYM_GLOBAL, home);
  make(6, "bare", 0x0, OBX_SYM_GLOBAL, nullptr);
  asymbol *table[8] = {&symbols[0], &symbols[1], &symbols[2], &symbols[3],
                       &symbols[4], &symbols[5], &symbols[6], nullptr};
  ASSERT_TRUE(obx_set_symtab(out, table, 7));
  // The other two sections are not filled, so they affect symbol values but add no data records.
  ASSERT_TRUE(fill(out, text, {1, 2, 3, 4}));
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), "$$ " + path + "\r\n  main $8010\r\n  moved $8022\r\n  own $103\r\n  bare $0\r\n$$ \r\n" +
                                 s0() + rec(1, 0x8000, {1, 2, 3, 4}) + rec(9, 0));
}

TEST_F(SrecWriter, WithoutSymbolsThereIsNoSymbolBlock) {
  obx *out = open("out.srec", "symbolsrec");
  ASSERT_TRUE(obx_close(out));
  EXPECT_EQ(read_file(path), s0() + rec(9, 0));
}

TEST_F(SrecWriter, WhatIsWrittenReadsBack) {
  obx *out = open("out.srec", "symbolsrec");
  const auto bytes = counting(40);
  // The last byte is at 0x12367, so this round trip uses 3-byte addresses.
  asection *a = add(out, ".text", 0x12340, bytes);
  asymbol main_symbol{out, "main", 0x8, OBX_SYM_GLOBAL, a, {}};
  asymbol *table[] = {&main_symbol, nullptr};
  ASSERT_TRUE(obx_set_symtab(out, table, 1));
  ASSERT_TRUE(fill(out, a, bytes));
  obx_set_start_address(out, 0x12348);
  ASSERT_TRUE(obx_close(out));

  obx *in = obx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(obx_check_format(in, obx_object));
  EXPECT_EQ(obx_get_target(in)->name, std::string("symbolsrec"));
  EXPECT_EQ(obx_get_start_address(in), 0x12348u);
  // The writer splits the 40 bytes into several records, and the reader must join them into one
  // section again.
  ASSERT_EQ(obx_count_sections(in), 1u);
  std::string got(40, '\0');
  ASSERT_TRUE(obx_get_section_contents(in, in->sections, got.data(), 0, 40));
  for (unsigned i = 0; i < 40; ++i)
    EXPECT_EQ(static_cast<unsigned char>(got[i]), bytes[i]);
  asymbol *syms[2];
  ASSERT_EQ(obx_canonicalize_symtab(in, syms), 1);
  EXPECT_STREQ(syms[0]->name, "main");
  // Written relative to its section, the symbol comes back as an absolute value: 0x12340 + 0x8.
  EXPECT_EQ(syms[0]->value, 0x12348u);
  obx_close(in);
}

}  // namespace
