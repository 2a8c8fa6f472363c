// Intel hex: the sections, start addresses and messages of the reader, the
// contents decoded on request, the writer's records, and round trips with
// llvm-objcopy and srec_cat.
#include "libobx.h"
#include "test_files.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Diagnostics gathered by capture_handler since the last clear. Tests compare the whole text, so a
// case that expects messages has to start from an empty string.
std::string messages;

// Records every diagnostic as one line, a %B descriptor shown by the last
// part of its file name.
void capture_handler(const char *format, ...) {
  std::string text(format);
  va_list args;
  va_start(args, format);
  // Replaces each %B with a name taken from the argument list and leaves the other conversions to
  // vsnprintf, which goes on with the arguments that remain. This works for formats whose %B
  // descriptors come before their other arguments.
  for (std::size_t at = 0; (at = text.find("%B", at)) != std::string::npos;) {
    const char *name = va_arg(args, obx *)->filename;
    // Without a slash rfind answers npos, and npos + 1 is 0, so the whole name is kept.
    std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
    text.replace(at, 2, base);
    // The search goes on behind the inserted name, so its characters are not searched for another
    // %B.
    at += base.size();
  }
  char buffer[512];
  // Output beyond 511 characters is cut off.
  std::vsnprintf(buffer, sizeof buffer, text.c_str(), args);
  va_end(args);
  messages += buffer;
  messages += '\n';
}

// A section reduced to what the reader tests compare. The defaulted equality lets whole vectors be
// compared in one expectation, and the stream operator makes a mismatch readable.
struct section_view {
  std::string name;
  obx_vma vma;
  std::string bytes; // in hex
  bool operator==(const section_view &) const = default;
};

std::ostream &operator<<(std::ostream &out, const section_view &s) {
  return out << s.name << "@0x" << std::hex << s.vma << std::dec << ":" << s.bytes;
}

std::vector<obx_byte> contents(obx *abx, asection *section) {
  std::vector<obx_byte> bytes(section->size);
  EXPECT_TRUE(obx_get_section_contents(abx, section, bytes.data(), 0, section->size)) << section->name;
  return bytes;
}

// Lists the sections in descriptor order and checks on the way what holds for every section read
// from hex: equal load and virtual addresses, and exactly the three flags for loadable contents.
std::vector<section_view> sections_of(obx *abx) {
  std::vector<section_view> views;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    EXPECT_EQ(s->lma, s->vma) << s->name;
    EXPECT_EQ(s->flags, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) << s->name;
    views.push_back({s->name, s->vma, hex_of(contents(abx, s))});
  }
  return views;
}

// Every loadable byte of a descriptor by address.
std::map<std::uint64_t, obx_byte> image_of(obx *abx) {
  // Keys are 64 bits wide so that adding an index to an address near 0xffffffff cannot wrap to 0.
  // Where sections overlap, the later one in the list wins.
  std::map<std::uint64_t, obx_byte> image;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    // Both flags have to be set; a section with just one of them, such as one without contents in
    // the file, adds nothing to the image.
    if ((s->flags & (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS)) != (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS))
      continue;
    std::vector<obx_byte> bytes = contents(abx, s);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      image[std::uint64_t{s->lma} + i] = bytes[i];
  }
  return image;
}

std::string program(const std::string &name, const char *suffix) {
  return std::string(ARM_PROGRAM_DIR) + "/" + name + suffix;
}

// A file read as Intel hex by ordinary recognition.
class IhexFile : public RecognisedFile {
protected:
  // The name given here is the one that the expected messages begin with.
  IhexFile() : RecognisedFile("t.hex") {}
  void SetUp() override {
    // The base fixture is set up first; then old messages are dropped and the library's
    // diagnostics are sent to capture_handler.
    RecognisedFile::SetUp();
    messages.clear();
    obx_set_error_handler(capture_handler);
  }
};

// One record with its checksum, ended by LF.
std::string record(unsigned type, unsigned address, const std::string &data_hex) {
  std::vector<obx_byte> data = bytes_of(data_hex);
  // The header is the data length, the low 16 bits of the address with the high byte first, and
  // the type. Higher address bits have to come from a base record.
  std::vector<obx_byte> fields = {static_cast<obx_byte>(data.size()), static_cast<obx_byte>(address >> 8),
                                  static_cast<obx_byte>(address), static_cast<obx_byte>(type)};
  fields.insert(fields.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (obx_byte b : fields)
    sum += b;
  // The checksum brings the sum of the record's bytes to 0 modulo 256. For type 2 with data 1000
  // the sum is 0x02 + 0x02 + 0x10 = 0x14, so the last byte is 0xEC.
  fields.push_back(static_cast<obx_byte>(-sum));
  std::string text = ":" + hex_of(fields);
  // Digits are put in upper case to match the writer's output, since expected files are built from
  // these records too.
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text + "\n";
}

// No data, address 0 and type 1 sum to 1, which makes the checksum FF.
const std::string end_of_file = ":00000001FF\n";

// ---------------------------------------------------------------- reading

struct read_case {
  const char *what;
  std::string text;
  std::vector<section_view> sections;
  obx_vma start;
};

// Bases of type 2 count 16 bytes and those of type 4 count 65536, and the two add up. In the
// base-record case segment 2000 gives 0x20000; linear 0003 then adds 0x30000, so offset 0 lies at
// 0x50000. Repeating the same linear base still opens a new section at 0x50001. Starts add up
// likewise: 0001:0002 is 0x12, and 0000:0010 makes it 0x22.
TEST_F(IhexFile, RecordsBecomeSectionsAndAStartAddress) {
  const read_case cases[] = {
      {"contiguous data records form one section, CR LF or LF",
       ":0400000001020304F2\r\n:02000400AABB95\r\n" + end_of_file,
       {{".sec1", 0, "01020304aabb"}},
       0},
      {"a linear base places the data",
       record(4, 0, "0800") + record(0, 0, "1234") + record(0, 2, "56") + end_of_file,
       {{".sec1", 0x08000000, "123456"}},
       0},
      {"only the end record", end_of_file, {}, 0},
      {"a gap opens the next section",
       record(0, 0, "11") + record(0, 2, "22") + end_of_file,
       {{".sec1", 0, "11"}, {".sec2", 2, "22"}},
       0},
      {"a base record ends the section even where the next data continue it",
       record(2, 0, "1000") + record(0, 0xffff, "33") + record(2, 0, "2000") + record(0, 0, "4c") +
           record(4, 0, "0003") + record(0, 0, "5d") + record(4, 0, "0003") + record(0, 1, "6e") + end_of_file,
       {{".sec1", 0x1ffff, "33"}, {".sec2", 0x20000, "4c"}, {".sec3", 0x50000, "5d"}, {".sec4", 0x50001, "6e"}},
       0},
      {"a start record ends the section",
       record(0, 0, "11") + record(5, 0, "0001") + record(0, 1, "22") + end_of_file,
       {{".sec1", 0, "11"}, {".sec2", 1, "22"}},
       0x10000},
      {"a linear and a segment base add up",
       record(4, 0, "0001") + record(2, 0, "0100") + record(0, 0x10, "55") + end_of_file,
       {{".sec1", 0x11010, "55"}},
       0},
      {"an empty data record that continues nothing changes nothing", record(0, 0x1000, "") + end_of_file, {}, 0},
      {"an empty data record inside a section keeps it open",
       record(0, 0, "11") + record(0, 1, "") + record(0, 1, "22") + end_of_file,
       {{".sec1", 0, "1122"}},
       0},
      {"the end record gives the start address", record(1, 0x1234, ""), {}, 0x1234},
      {"a segment start adds CS x 16 + IP", record(3, 0, "10002345") + end_of_file, {}, 0x12345},
      {"segment starts accumulate",
       record(3, 0, "00010002") + record(3, 0, "00000010") + end_of_file, {}, 0x22},
      {"a short linear start adds the value x 65536",
       record(5, 0, "1234") + record(5, 0, "0001") + end_of_file, {}, 0x12350000},
      {"a long linear start replaces the start",
       record(5, 0, "1234") + record(5, 0, "08000100") + end_of_file, {}, 0x08000100},
      {"the end record's address only when the start is still 0",
       record(5, 0, "00000010") + record(1, 0x1234, ""), {}, 0x10},
      {"nothing after the end record is read", end_of_file + ":garbage\n\x01", {}, 0},
      {"end of input without an end record", record(0, 0, "11"), {{".sec1", 0, "11"}}, 0},
      {"lower-case digits", ":0100000011ee\n" + end_of_file, {{".sec1", 0, "11"}}, 0},
      {"a record of 255 bytes",
       record(0, 0, std::string(510, 'a')) + end_of_file,
       {{".sec1", 0, std::string(510, 'a')}},
       0},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(recognise(c.text)) << messages;
    EXPECT_EQ(obx_get_target(abx), &ihex_vec);
    EXPECT_EQ(sections_of(abx), c.sections);
    EXPECT_EQ(obx_get_start_address(abx), c.start);
    EXPECT_EQ(obx_get_arch(abx), obx_arch_unknown);
    EXPECT_EQ(obx_get_mach(abx), 0u);
    // The format carries no symbols, so both the space needed and the number delivered are 0.
    EXPECT_EQ(OBX_SEND(abx, _obx_get_symtab_upper_bound, (abx)), 0);
    asymbol *symbols[1] = {};
    EXPECT_EQ(OBX_SEND(abx, _obx_canonicalize_symtab, (abx, symbols)), 0);
    // A file that is accepted must not cause any diagnostic.
    EXPECT_EQ(messages, "");
  }
}

// A damaged text with the error code and the exact diagnostics it must cause. The messages are
// empty for truncated input, which is reported through the error code alone.
struct refusal_case {
  const char *what;
  std::string text;
  obx_error_type error;
  std::string messages;
};

TEST_F(IhexFile, DamagedFilesAreRefusedWithTheirLineAndReason) {
  const refusal_case cases[] = {
      {"a stray character between records", record(0, 0, "11") + "\n x", obx_error_bad_value,
       "t.hex:3: unexpected character ` ' in Intel Hex file\n"},
      {"a control character shown in octal", record(0, 0, "11") + "\x01", obx_error_bad_value,
       "t.hex:2: unexpected character `\\001' in Intel Hex file\n"},
      {"a non-hex header character", record(0, 0, "11") + ":0100g00011EE\n", obx_error_bad_value,
       "t.hex:2: unexpected character `g' in Intel Hex file\n"},
      {"a non-hex data character", ":02000000112Z00\n", obx_error_bad_value,
       "t.hex:1: unexpected character `Z' in Intel Hex file\n"},
      {"a bad checksum", record(0, 0, "11") + ":0100010022DB\n", obx_error_bad_value,
       "t.hex:2: bad checksum in Intel Hex file (expected 220, found 219)\n"},
      {"a segment base of the wrong length", record(2, 0, "100000"), obx_error_bad_value,
       "t.hex:1: bad extended address record length in Intel Hex file\n"},
      {"a segment start of the wrong length", record(3, 0, "1000"), obx_error_bad_value,
       "t.hex:1: bad extended start address length in Intel Hex file\n"},
      {"a linear base of the wrong length", record(4, 0, "08"), obx_error_bad_value,
       "t.hex:1: bad extended linear address record length in Intel Hex file\n"},
      {"a linear start of the wrong length", record(5, 0, "080000"), obx_error_bad_value,
       "t.hex:1: bad extended linear start address length in Intel Hex file\n"},
      {"an unknown type after the first record", record(0, 0, "11") + record(6, 0, ""), obx_error_bad_value,
       "t.hex:2: unrecognized ihex type 6 in Intel Hex file\n"},
      {"a header cut short", record(0, 0, "11") + ":0100", obx_error_file_truncated, ""},
      {"a record cut short", ":04000000010203", obx_error_file_truncated, ""},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The text is compared whole, so what an earlier case reported must go first.
    messages.clear();
    EXPECT_FALSE(recognise(c.text));
    EXPECT_EQ(obx_get_error(), c.error);
    EXPECT_EQ(messages, c.messages);
    // Sections made from good records before the damage must be gone again, and no format may be
    // left set.
    EXPECT_EQ(obx_get_format(abx), obx_unknown);
    EXPECT_EQ(obx_count_sections(abx), 0u);
  }
}

TEST_F(IhexFile, TextThatDoesNotStartLikeARecordIsNotIntelHex) {
  // A first record that does not look right means another format, not a damaged file, so the
  // refusal is silent. Type 6 has a valid checksum here and is turned down for its type alone;
  // after a good first record the same type is reported as a bad value.
  const std::string cases[] = {"", ":0000", "x0000000000", ":00000006FA\n", ":0000g001FF\n", " :00000001FF\n"};
  for (const std::string &text : cases) {
    SCOPED_TRACE(text);
    messages.clear();
    EXPECT_FALSE(recognise(text));
    // The S-record check, listed before this one, ends the search on an
    // empty file with the short read's error.
    EXPECT_EQ(obx_get_error(), text.empty() ? obx_error_file_truncated : obx_error_file_not_recognized);
    EXPECT_EQ(messages, "");
  }
}

TEST_F(IhexFile, ContentsReadInPiecesMatchTheWhole) {
  // The values are multiples of 7 modulo 256, which do not repeat within 40 bytes, so a piece read
  // from the wrong offset cannot match by chance.
  std::string data;
  for (int i = 0; i < 40; ++i)
    data += hex_of({static_cast<obx_byte>(i * 7)});
  // Records of 16, 16 and 8 bytes make up one section, and the blank line between the first two
  // must not disturb the decoding.
  ASSERT_TRUE(recognise(record(0, 0x100, data.substr(0, 32)) + "\r\n" + record(0, 0x110, data.substr(32, 32)) +
                        record(0, 0x120, data.substr(64)) + end_of_file));
  asection *s = abx->sections;
  ASSERT_EQ(s->size, 40u);
  const std::vector<obx_byte> whole = bytes_of(data);
  // The offsets lie at and beside the record borders: 15 is the last byte of the first record, 16
  // the first of the second, 31 its last, and 39 the last byte of the section.
  for (obx_size_type offset : {0u, 1u, 15u, 16u, 31u, 39u}) {
    std::vector<obx_byte> piece(40 - offset);
    ASSERT_TRUE(obx_get_section_contents(abx, s, piece.data(), offset, 40 - offset));
    EXPECT_EQ(piece, std::vector<obx_byte>(whole.begin() + offset, whole.end())) << offset;
  }
}

// ---------------------------------------------------------------- review findings

TEST_F(IhexFile, ARefusedFileLeavesTheDescriptorAsItWas) {
  // Two good records come first, so a section already exists when the third fails. Its bytes sum
  // to 0x36, which calls for 202, but CC is 204.
  path = write_file("t.hex", record(0, 0, "11") + record(0, 1, "22") + ":0100020033CC\n");
  abx = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  // The section, start address, symbol count and private data are set beforehand so that the
  // failed check has something to restore.
  asection *kept = obx_make_section_with_flags(abx, "kept", OBX_SECT_ALLOCATE);
  ASSERT_NE(kept, nullptr);
  obx_set_start_address(abx, 0x1234);
  abx->symcount = 3;
  void *tdata = abx->tdata.any;

  EXPECT_FALSE(obx_check_format(abx, obx_object));
  EXPECT_EQ(messages, "t.hex:3: bad checksum in Intel Hex file (expected 202, found 204)\n");
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  // Head, tail, count and lookup by name are checked separately, because undoing a section has to
  // put each of them back.
  EXPECT_EQ(abx->sections, kept);
  EXPECT_EQ(abx->section_last, kept);
  EXPECT_EQ(obx_count_sections(abx), 1u);
  EXPECT_EQ(obx_get_section_by_name(abx, ".sec1"), nullptr);
  EXPECT_EQ(obx_get_section_by_name(abx, "kept"), kept);
  EXPECT_EQ(obx_get_start_address(abx), 0x1234u);
  EXPECT_EQ(abx->symcount, 3u);
  EXPECT_EQ(abx->tdata.any, tdata);
}

TEST_F(IhexFile, ContentsNeverPassTheSectionWhenTheFileChangedSinceTheScan) {
  const std::string original = record(0, 0, "1122") + record(0, 2, "33") + end_of_file;
  // The scan fixes the section's size at 3; the contents are decoded from the file later, when
  // they are asked for.
  ASSERT_TRUE(recognise(original));
  asection *s = abx->sections;
  ASSERT_EQ(s->size, 3u);
  // Closes the cached stream so that the next read opens the path again and sees the rewritten
  // file.
  obx_cache_close(abx);

  // The second record now holds more than remains of the section.
  write_file("t.hex", record(0, 0, "aabb") + record(0, 2, "ccddeeff0099") + end_of_file);
  std::vector<obx_byte> bytes(3);
  // The first record fills 2 of the 3 bytes and the second brings 6 where 1 is left, so the read
  // must fail before it writes past the buffer.
  EXPECT_FALSE(obx_get_section_contents(abx, s, bytes.data(), 0, 3));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_EQ(messages, "t.hex: bad section length in ihex_read_section\n");

  // The file ends before the section is full.
  messages.clear();
  obx_cache_close(abx);
  write_file("t.hex", record(0, 0, "1122"));
  EXPECT_FALSE(obx_get_section_contents(abx, s, bytes.data(), 0, 3));
  EXPECT_EQ(messages, "t.hex: bad section length in ihex_read_section\n");

  // A base record inside the section.
  messages.clear();
  obx_cache_close(abx);
  write_file("t.hex", record(0, 0, "1122") + record(4, 0, "0000") + end_of_file);
  // The scan ends a section at a base record, so one in the middle of a section cannot occur in an
  // unchanged file; this explains the different message.
  EXPECT_FALSE(obx_get_section_contents(abx, s, bytes.data(), 0, 3));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_EQ(messages, "t.hex: internal error in ihex_read_section\n");

  // No partial block was kept: the restored file reads whole.
  messages.clear();
  obx_cache_close(abx);
  write_file("t.hex", original);
  ASSERT_TRUE(obx_get_section_contents(abx, s, bytes.data(), 0, 3));
  EXPECT_EQ(hex_of(bytes), "112233");
  EXPECT_EQ(messages, "");
  // Once complete the block serves later requests without the file.
  obx_cache_close(abx);
  write_file("t.hex", "");
  std::vector<obx_byte> again(2);
  // The file is empty by now, so bytes 1 and 2 can come only from the block decoded by the read
  // before.
  ASSERT_TRUE(obx_get_section_contents(abx, s, again.data(), 1, 2));
  EXPECT_EQ(hex_of(again), "2233");
}

// ---------------------------------------------------------------- writing

struct block {
  obx_vma lma;
  std::string bytes; // in hex
  flagword flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
};

class IhexWriter : public IhexFile {
protected:
  // Writes one section per block and answers the file's text.
  std::string write(const std::vector<block> &blocks, obx_vma start) {
    std::string out = dir + "/out.hex";
    obx *w = obx_openw(out.c_str(), "ihex");
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(obx_set_format(w, obx_object));
    // Every section exists before the first contents are set.
    std::vector<asection *> sections;
    for (const block &b : blocks) {
      // The name is allocated from the descriptor, so it lives as long as the section that uses
      // it.
      auto *name = static_cast<char *>(obx_alloc(w, 16));
      std::snprintf(name, 16, "s%zu", sections.size());
      asection *s = obx_make_section_with_flags(w, name, b.flags);
      EXPECT_NE(s, nullptr);
      EXPECT_TRUE(obx_set_section_size(w, s, static_cast<obx_size_type>(b.bytes.size() / 2)));
      // The virtual address is deliberately different from the load address, so a writer that used
      // the wrong one would produce other records.
      s->vma = 0x5555;
      s->lma = b.lma;
      sections.push_back(s);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      std::vector<obx_byte> bytes = bytes_of(blocks[i].bytes);
      EXPECT_TRUE(obx_set_section_contents(w, sections[i], bytes.data(), 0, static_cast<obx_size_type>(bytes.size())));
    }
    obx_set_start_address(w, start);
    // The text is read back after the close, once the output is complete.
    EXPECT_TRUE(obx_close(w));
    return read_file(out);
  }
};

struct write_case {
  const char *what;
  std::vector<block> blocks;
  obx_vma start;
  std::string text;
};

// The writer ends its lines with CR LF, while record() and end_of_file end theirs with LF; this
// converts an expected text.
std::string crlf(const std::string &lines) {
  std::string text;
  for (char c : lines)
    text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// A segment base reaches addresses below 1 MiB and a linear base those above. Twenty bytes at
// 0xfff8 are cut after 8, and the other 12 follow base 1000 at offset 0. Since the reader adds
// both bases, a switch from one kind to the other first writes a zero base of the old kind. A
// start address of 0x12345 becomes 1000:2345, and a start of 0 gets no record.
TEST_F(IhexWriter, BlocksBecomeRecordsOfSixteenBytesWithBaseAndStartRecords) {
  const std::string twenty = "000102030405060708090a0b0c0d0e0f10111213";
  const write_case cases[] = {
      {"nothing but the end record", {}, 0, end_of_file},
      {"records of at most 16 bytes", {{0x100, twenty}}, 0,
       record(0, 0x100, twenty.substr(0, 32)) + record(0, 0x110, twenty.substr(32)) + end_of_file},
      {"a block crossing 64 KiB is cut there and gets a segment base", {{0xfff8, twenty}}, 0,
       record(0, 0xfff8, twenty.substr(0, 16)) + ":020000021000EC\n" + record(0, 0, twenty.substr(16)) +
           end_of_file},
      {"data at 0x12345678 get a linear base", {{0x12345678, "aa"}}, 0,
       ":020000041234B4\n" + record(0, 0x5678, "aa") + end_of_file},
      {"a linear base after a segment base clears the segment first", {{0x10000, "aa"}, {0x100000, "bb"}}, 0,
       record(2, 0, "1000") + record(0, 0, "aa") + record(2, 0, "0000") + record(4, 0, "0010") +
           record(0, 0, "bb") + end_of_file},
      {"a start at or above 1 MiB is a linear start", {}, 0x12345678, record(5, 0, "12345678") + end_of_file},
      {"a start below 1 MiB is a segment start", {}, 0x00012345, record(3, 0, "10002345") + end_of_file},
      {"blocks are written in address order, a later one first among equals",
       {{0x20, "22"}, {0x10, "11"}, {0x30, "33"}, {0x10, "44"}},
       0,
       record(0, 0x10, "44") + record(0, 0x10, "11") + record(0, 0x20, "22") + record(0, 0x30, "33") +
           end_of_file},
      {"sections that are not loaded are left out",
       {{0x10, "11", OBX_SECT_ALLOCATE | OBX_SECT_HAS_CONTENTS}, {0x20, "22"}}, 0,
       record(0, 0x20, "22") + end_of_file},
      {"a block ending at 0xffffffff", {{0xfffffff0, twenty.substr(0, 32)}}, 0,
       record(4, 0, "ffff") + record(0, 0xfff0, twenty.substr(0, 32)) + end_of_file},
      {"an overlapping block below the current base gets its own base",
       {{0x1fff8, twenty}, {0x1fffc, "aabb"}}, 0,
       record(2, 0, "1000") + record(0, 0xfff8, twenty.substr(0, 16)) + record(2, 0, "2000") +
           record(0, 0, twenty.substr(16)) + record(2, 0, "1000") + record(0, 0xfffc, "aabb") + end_of_file},
      {"an overlapping block below 1 MiB after a linear base clears it",
       {{0xffff8, twenty}, {0xffffc, "aabb"}}, 0,
       record(2, 0, "f000") + record(0, 0xfff8, twenty.substr(0, 16)) + record(2, 0, "0000") +
           record(4, 0, "0010") + record(0, 0, twenty.substr(16)) + record(4, 0, "0000") + record(2, 0, "f000") +
           record(0, 0xfffc, "aabb") + end_of_file},
  };
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write(c.blocks, c.start), crlf(c.text));
  }
}

// Seventeen bytes from 0xfffffff0 would put the last one at 0x100000000, beyond 32 bits. Sixteen
// bytes from offset 1 reach the same address and are refused too, while sixteen from offset 0 end
// exactly at 0xffffffff.
TEST_F(IhexWriter, ABlockPastTheTopOfTheAddressSpaceIsRefused) {
  std::string out = dir + "/out.hex";
  obx *w = obx_openw(out.c_str(), "ihex");
  ASSERT_TRUE(obx_set_format(w, obx_object));
  asection *s = obx_make_section_with_flags(w, "s", OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  ASSERT_TRUE(obx_set_section_size(w, s, 17));
  s->lma = 0xfffffff0;
  const obx_byte bytes[17] = {};
  EXPECT_FALSE(obx_set_section_contents(w, s, bytes, 0, 17));
  EXPECT_EQ(obx_get_error(), obx_error_bad_value);
  EXPECT_FALSE(obx_set_section_contents(w, s, bytes, 1, 16));
  EXPECT_TRUE(obx_set_section_contents(w, s, bytes, 0, 16));
  EXPECT_TRUE(obx_close(w));
  // The refused calls must leave no trace: the file holds just the 16 bytes that were accepted.
  EXPECT_EQ(read_file(out), crlf(record(4, 0, "ffff") + record(0, 0xfff0, std::string(32, '0')) + end_of_file));
}

// ---------------------------------------------------------------- with llvm-objcopy and srec_cat

int run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Compares the library with other tools on prebuilt programs. The convert method produces hex
// through the library, and expect_same_image reads a hex file and an ELF file and compares their
// bytes by address and their start addresses.
class IhexOracle : public IhexWriter {
protected:
  // Writes the loadable sections of an ELF file at their load addresses,
  // and its entry, as Intel hex; answers the file's path.
  std::string convert(const std::string &elf) {
    obx *in = obx_openr(elf.c_str(), nullptr);
    EXPECT_TRUE(in != nullptr && obx_check_format(in, obx_object)) << elf;
    std::string out = dir + "/lib.hex";
    obx *w = obx_openw(out.c_str(), "ihex");
    EXPECT_TRUE(obx_set_format(w, obx_object));
    // Pairs each input section with its output section, so that every output section can be
    // created before the first contents are set.
    std::vector<std::pair<asection *, asection *>> copies;
    for (asection *s = in->sections; s != nullptr; s = s->next) {
      // Takes the sections image_of would count, less the empty ones, which have no bytes to
      // write.
      if ((s->flags & (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS)) != (OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS) ||
          s->size == 0)
        continue;
      asection *o = obx_make_section_with_flags(w, s->name, s->flags);
      EXPECT_NE(o, nullptr) << s->name;
      obx_set_section_size(w, o, s->size);
      o->vma = s->vma;
      o->lma = s->lma;
      copies.emplace_back(s, o);
    }
    for (auto [s, o] : copies) {
      std::vector<obx_byte> bytes = contents(in, s);
      EXPECT_TRUE(obx_set_section_contents(w, o, bytes.data(), 0, s->size));
    }
    obx_set_start_address(w, obx_get_start_address(in));
    EXPECT_TRUE(obx_close(w));
    // The input is closed after the output, whose sections were created with names belonging to
    // the input.
    obx_close(in);
    return out;
  }

  void expect_same_image(const std::string &hex, const std::string &elf) {
    ASSERT_TRUE(open_path(hex)) << hex << messages;
    EXPECT_EQ(obx_get_target(abx), &ihex_vec);
    obx *in = obx_openr(elf.c_str(), nullptr);
    ASSERT_TRUE(in != nullptr && obx_check_format(in, obx_object));
    EXPECT_EQ(image_of(abx), image_of(in));
    EXPECT_EQ(obx_get_start_address(abx), obx_get_start_address(in));
    obx_close(in);
    obx_close(abx);
    // The descriptor is closed here, so the fixture must not keep a pointer to it.
    abx = nullptr;
  }
};

// Each name stands for a prebuilt program with an .elf, a .hex and a .bin file in the program
// directory.
const char *const oracle_programs[] = {"ihex_low", "ihex_high", "ihex_top"};

TEST_F(IhexOracle, TheWriterWritesWhatLlvmObjcopyWrites) {
  for (const char *name : oracle_programs) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(program(name, ".hex"));
    // An empty reference would leave nothing to compare with, so the test stops here.
    ASSERT_NE(expected, "");
    // The texts must agree byte for byte, including how the data are split into records.
    EXPECT_EQ(read_file(convert(program(name, ".elf"))), expected);
  }
}

TEST_F(IhexOracle, TheReaderReadsLlvmObjcopyFilesAsTheProgramsImage) {
  for (const char *name : oracle_programs) {
    SCOPED_TRACE(name);
    expect_same_image(program(name, ".hex"), program(name, ".elf"));
  }
}

TEST_F(IhexOracle, LlvmObjcopyReadsTheWritersFilesAsTheProgramsImage) {
  for (const char *name : oracle_programs) {
    SCOPED_TRACE(name);
    const std::string back = dir + "/back.elf";
    // The inner convert call writes lib.hex before the command runs; the next check reads that
    // same file again.
    ASSERT_EQ(run("llvm-objcopy-19 -I ihex -O elf32-littlearm " + convert(program(name, ".elf")) + " " + back), 0);
    expect_same_image(dir + "/lib.hex", back);
    obx *in = obx_openr(back.c_str(), nullptr);
    ASSERT_TRUE(in != nullptr && obx_check_format(in, obx_object));
    obx *original = obx_openr(program(name, ".elf").c_str(), nullptr);
    ASSERT_TRUE(original != nullptr && obx_check_format(original, obx_object));
    // The check above ties the hex file to the converted ELF file; this one ties that ELF file to
    // the original program, closing the circle.
    EXPECT_EQ(image_of(in), image_of(original));
    EXPECT_EQ(obx_get_start_address(in), obx_get_start_address(original));
    obx_close(original);
    obx_close(in);
  }
}

struct srec_case {
  const char *name;
  obx_vma base;
};

TEST_F(IhexOracle, SrecCatReadsTheWritersFilesAsTheSameBytesAndStart) {
  for (const char *name : oracle_programs) {
    SCOPED_TRACE(name);
    const std::string hex = convert(program(name, ".elf"));
    // An exit status of 0 means that srec_cmp found both files equal, however their records are
    // divided.
    EXPECT_EQ(run("srec_cmp " + hex + " -intel " + program(name, ".hex") + " -intel"), 0);
  }
  // A segment start with a non-zero CS, which llvm-objcopy does not take.
  write({{0x1fff8, "000102030405060708090a0b0c0d0e0f1011"}}, 0x12345);
  // The first byte is a NUL, so the length 18 has to be given. The bytes are those written to
  // out.hex just above.
  const std::string bin = write_file("b.bin", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
                                                          "\x0d\x0e\x0f\x10\x11",
                                                          18));
  auto srec_cat_with_start = [&](const char *start) {
    const std::string made = dir + "/srec.hex";
    EXPECT_EQ(run("srec_cat " + bin + " -binary -offset 0x1fff8 -execution-start-address=" + start + " -o " + made +
                  " -intel"),
              0);
    return made;
  };
  EXPECT_EQ(run("srec_cmp " + dir + "/out.hex -intel " + srec_cat_with_start("0x12345") + " -intel"), 0);
  // The counterpart differs in the start address alone, which proves that srec_cmp compares it and
  // that the match above says something about it.
  EXPECT_NE(run("srec_cmp " + dir + "/out.hex -intel " + srec_cat_with_start("0x12346") + " -intel"), 0);
}

TEST_F(IhexOracle, TheReaderReadsSrecCatFilesAsTheSameBytesAndStart) {
  // The base serves both as the load offset and as the start address given to srec_cat.
  const srec_case cases[] = {{"ihex_low", 0x8000}, {"ihex_high", 0x08000000}, {"ihex_top", 0xfffffff0}};
  for (const srec_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hex = dir + "/srec.hex";
    // Sixteen characters are enough: 0xfffffff0 takes ten and the closing NUL one.
    char base[16];
    std::snprintf(base, sizeof base, "0x%x", c.base);
    ASSERT_EQ(run("srec_cat " + program(c.name, ".bin") + " -binary -offset " + base +
                  " -execution-start-address=" + base + " -o " + hex + " -intel"),
              0);
    ASSERT_TRUE(open_path(hex)) << messages;
    const std::string bin = read_file(program(c.name, ".bin"));
    // The expected image is built from the raw binary, without the library's ELF reader, so both
    // sides do not depend on the same code.
    std::map<std::uint64_t, obx_byte> expected;
    for (std::size_t i = 0; i < bin.size(); ++i)
      expected[std::uint64_t{c.base} + i] = static_cast<obx_byte>(bin[i]);
    EXPECT_EQ(image_of(abx), expected);
    EXPECT_EQ(obx_get_start_address(abx), c.base);
    obx_close(abx);
    abx = nullptr;
  }
}

}  // namespace
