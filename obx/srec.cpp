// Motorola S-records, plain and preceded by a symbol block: recognising and
// scanning a file into sections and absolute symbols, decoding a section's
// records on its first contents request, and writing the sections sorted by
// address, the start address and the symbols.
#include "archive.h"
#include "libobx.h"

#include <libkest.h>
#include <safe-ctype.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace obxlib {

// Turns S-record text into sections and symbols and back again. Recognition checks the first bytes
// and then scans the whole file once, verifying checksums and noting only where each run of
// contiguous data records begins; the bytes are decoded later, on the first contents request, and
// kept with the section. Scan and decoder must agree on which records end a section, or the
// decoded length will not match. For output, blocks are copied into a list sorted by address while
// the record type grows to fit the highest address. The records are written only when the whole
// object is, because that type has to be settled first.
unsigned int Chunk = 16;
// When set, data goes out in S3 records with four address bytes, however low the addresses are.
obx_boolean S3Forced = FALSE;

// One block waiting to be written.
struct srec_data_list_struct {
  srec_data_list_struct *next;
  obx_byte *data;
  obx_vma where;
  obx_size_type size;
};

// One symbol read from a symbol line.
struct srec_symbol {
  srec_symbol *next;
  const char *name;
  obx_vma val;
};

// The per-descriptor state: head, tail and type serve writing, while symbols and symtail collect
// what the scan finds. csymbols stays null until the symbols are first asked for.
struct srec_data_struct {
  srec_data_list_struct *head;
  srec_data_list_struct *tail;
  unsigned int type;
  srec_symbol *symbols;
  srec_symbol *symtail;
  asymbol *csymbols;
};

namespace {

// ---------------------------------------------------------------- records

// Longest record body: 255 count bytes as two characters each.
constexpr std::size_t max_body = 2 * 255;

// Address bytes of each record type; 0 for the types that carry none.
constexpr unsigned address_bytes(unsigned type) {
  switch (type) {
  case 0:
  case 1:
  case 9:
    return 2;
  case 2:
  case 8:
    return 3;
  case 3:
  case 7:
    return 4;
  default:
    return 0;
  }
}

// The byte of two characters, through the hex table without a check: a
// damaged character shows in the checksum comparison.
unsigned hex_byte(const char *p) {
  return kest::hex_value(static_cast<unsigned char>(p[0])) * 16 + kest::hex_value(static_cast<unsigned char>(p[1]));
}

// The cast keeps characters of 0x80 and above from turning negative where char is signed.
bool hex_digit(char c) { return kest::ISXDIGIT(static_cast<unsigned char>(c)); }

// The big-endian address at the start of a record body, each byte added to sum.
obx_vma read_address(const char *body, unsigned bytes, unsigned &sum) {
  obx_vma address = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    unsigned byte = hex_byte(body + 2 * i);
    // The sum is kept here so that scan_record need not pass over the address again;
    // decode_section ignores it, the scan having checked the record already.
    address = (address << 8) + byte;
    sum += byte;
  }
  return address;
}

// The stored byte is the ones' complement of the low byte of the sum over count, address and data.
// For S9030000FC the sum is 3, and 255 - 3 is 0xFC.
bool checksum_matches(const char *at, unsigned sum) { return hex_byte(at) == 255 - (sum & 0xff); }

// The hex table must be filled before hex_byte or hex_digit run. Both ways into a descriptor,
// srec_mkobject and probe, call this, and the flag makes repeated calls cheap.
void srec_init() {
  static bool inited = false;
  if (!inited) {
    inited = true;
    kest::hex_init();
  }
}

// Reads a descriptor's bytes in order through a block of its own, so that a
// scan of many megabytes costs one library read per block.  The end of the
// file shows as obx_error_file_truncated; a failed read is marked.
class byte_reader {
public:
  // The start only labels positions. The reader never seeks, so the caller must first seek to the
  // same offset and leave the descriptor's position alone while reading.
  byte_reader(obx *abx, file_ptr start) : abx_(abx), base_(start), buffer_(new char[block]) {}

  // The next byte, or -1 at the end of input.
  int get() {
    if (at_ == end_ && !refill())
      return -1;
    // The cast to unsigned char keeps a 0xFF byte distinct from the -1 that marks the end.
    return static_cast<unsigned char>(buffer_[at_++]);
  }

  // Up to count bytes into out; answers how many there were.
  std::size_t read(char *out, std::size_t count) {
    std::size_t got = 0;
    // A request may span several blocks; fewer than count bytes come back only when the input ends
    // or a read fails.
    while (got < count) {
      if (at_ == end_ && !refill())
        break;
      std::size_t n = std::min(count - got, end_ - at_);
      std::memcpy(out + got, buffer_.get() + at_, n);
      at_ += n;
      got += n;
    }
    return got;
  }

  // File position of the next byte.
  file_ptr position() const { return base_ + static_cast<file_ptr>(at_); }
  bool failed() const { return failed_; }

private:
  static constexpr std::size_t block = 16384;

  bool refill() {
    // The end is remembered, so asking again after it neither reads nor sets the error anew.
    if (ended_)
      return false;
    // Must come before end_ is reset, as it adds the length of the block just used up. After a
    // first full block, base_ is 16384 and at_ is 0, so position() runs on without a jump.
    base_ += static_cast<file_ptr>(end_);
    at_ = end_ = 0;
    obx_size_type got = obx_bread(buffer_.get(), block, abx_);
    if (got == static_cast<obx_size_type>(-1)) {
      // Both flags are set: ended_ stops further reads, while failed_ lets callers tell an input
      // error from the ordinary end of the file.
      failed_ = ended_ = true;
      return false;
    }
    if (got == 0) {
      ended_ = true;
      obx_set_error(obx_error_file_truncated);
      return false;
    }
    end_ = got;
    return true;
  }

  obx *abx_;
  file_ptr base_;
  std::unique_ptr<char[]> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// ---------------------------------------------------------------- scanning

void unexpected_character(obx *abx, unsigned line, int c) {
  // The longest text is a backslash and three octal digits, such as \007 for a bell character,
  // which fits with its closing null.
  char text[8];
  if (kest::ISPRINT(static_cast<unsigned char>(c)))
    std::snprintf(text, sizeof text, "%c", c);
  else
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(c) & 0xff);
  (*_obx_error_handler)(_("%B:%d: Unexpected character `%s' in S-record file\n"), abx, line, text);
  obx_set_error(obx_error_bad_value);
}

// Also reports a record whose count is too small to hold its address and checksum.
void bad_checksum(obx *abx, unsigned line) {
  (*_obx_error_handler)(_("%B:%d: Bad checksum in S-record file\n"), abx, line);
  obx_set_error(obx_error_bad_value);
}

char *arena_copy(obx *abx, const char *text, std::size_t length) {
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length + 1)));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

bool add_symbol(obx *abx, const std::string &name, obx_vma value) {
  auto *symbol = static_cast<srec_symbol *>(obx_alloc(abx, sizeof(srec_symbol)));
  if (symbol == nullptr)
    return false;
  // Both allocations come before any linking, so a failure leaves the list and symcount as they
  // were.
  symbol->name = arena_copy(abx, name.data(), name.size());
  if (symbol->name == nullptr)
    return false;
  symbol->val = value;
  symbol->next = nullptr;
  srec_data_struct *tdata = abx->tdata.srec_data;
  if (tdata->symtail == nullptr)
    tdata->symbols = symbol;
  else
    tdata->symtail->next = symbol;
  // Appending at the tail keeps the symbols in file order, the order srec_canonicalize_symtab
  // hands them out in.
  tdata->symtail = symbol;
  ++abx->symcount;
  return true;
}

// The rest of a line of symbol definitions after its leading blank: name,
// optional "$" and hex value, repeated while blanks separate them.
bool scan_symbol_line(obx *abx, byte_reader &in, unsigned &line) {
  for (;;) {
    int c;
    do
      c = in.get();
    while (c == ' ' || c == '\t');
    if (c < 0)
      return false;
    if (c == '\n') {
      ++line;
      return true;
    }
    // Only the carriage return is consumed; the line feed after it goes back to srec_scan, which
    // counts the line there.
    if (c == '\r')
      return true;

    // The line "foo $1A2B bar $10" gives foo the value 0x1A2B and bar the value 0x10. A name with
    // nothing after it on its line is entered with the value 0.
    std::string name(1, static_cast<char>(c));
    while ((c = in.get()) >= 0 && !kest::ISSPACE(static_cast<unsigned char>(c)))
      name += static_cast<char>(c);
    while (c == ' ' || c == '\t')
      c = in.get();
    if (c == '$')
      c = in.get();
    obx_vma value = 0;
    for (; c >= 0 && hex_digit(static_cast<char>(c)); c = in.get())
      value = value * 16 + kest::hex_value(static_cast<unsigned char>(c));
    // Input that stops before the line is finished fails the scan, and the symbol being read is
    // not entered.
    if (c < 0)
      return false;
    if (!add_symbol(abx, name, value))
      return false;

    if (c == ' ' || c == '\t')
      continue;
    if (c == '\n') {
      ++line;
      return true;
    }
    if (c == '\r')
      return true;
    unexpected_character(abx, line, c);
    return false;
  }
}

// A "$" line is skipped to its end.
bool skip_line(byte_reader &in, unsigned &line) {
  for (int c; (c = in.get()) >= 0;)
    if (c == '\n') {
      ++line;
      return true;
    }
  return false;
}

// The value start means a valid termination record was read, and srec_scan stops there without
// looking at what follows.
enum class record_result { more, start, failed };

// Type, count and body of a record whose "S" has been read; the count
// characters are checked, the body is not.
struct record {
  // Kept as the character from the file, not as a number; callers subtract '0' after they have
  // matched it.
  char type;
  unsigned count;
  char body[max_body];
};

enum class read_result { ok, short_read, bad_count };

read_result read_record(byte_reader &in, record &r, int *bad) {
  char head[3];
  // Type and count are three characters. In "S113..." the type is '1' and the count is 0x13, so 38
  // more characters are read. Two hex digits cannot exceed 255, so body always has room.
  if (in.read(head, 3) != 3)
    return read_result::short_read;
  for (int i = 1; i < 3; ++i)
    if (!hex_digit(head[i])) {
      *bad = static_cast<unsigned char>(head[i]);
      return read_result::bad_count;
    }
  r.type = head[0];
  r.count = hex_byte(head + 1);
  if (in.read(r.body, 2 * r.count) != 2 * r.count)
    return read_result::short_read;
  return read_result::ok;
}

// A data record joins the current section when it continues it, else opens
// the next ".secN".
bool add_data(obx *abx, asection *&section, obx_vma address, obx_size_type bytes, file_ptr position) {
  // With a section at 0x1000 holding 16 bytes so far, a record for 0x1010 extends it, while one
  // for 0x1020, or one going back to 0x1000, opens a new section.
  if (section != nullptr && section->vma + section->size == address) {
    section->size += bytes;
    return true;
  }
  char name[24];
  int length = std::snprintf(name, sizeof name, ".sec%u", abx->section_count + 1);
  // The section keeps the pointer it is given, so the name has to move from the stack to memory
  // that lives with the descriptor.
  char *copy = arena_copy(abx, name, static_cast<std::size_t>(length));
  if (copy == nullptr)
    return false;
  section = obx_make_section_with_flags(abx, copy, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  if (section == nullptr)
    return false;
  section->vma = section->lma = address;
  section->size = bytes;
  // Points at the "S" of the section's first record, where decode_section starts reading, and not
  // at raw data bytes.
  section->filepos = position;
  return true;
}

record_result scan_record(obx *abx, byte_reader &in, unsigned line, asection *&section) {
  // The "S" has been consumed already, so the record starts one byte back.
  const file_ptr position = in.position() - 1;
  record r;
  int bad = 0;
  switch (read_record(in, r, &bad)) {
  case read_result::short_read:
    return record_result::failed;
  case read_result::bad_count:
    unexpected_character(abx, line, bad);
    return record_result::failed;
  case read_result::ok:
    break;
  }
  unsigned sum = r.count;
  switch (r.type) {
  case '0':
  case '5':
    // Header and count records end the current section. decode_section stops at the same types, so
    // data after one has to open a section of its own.
    section = nullptr;
    return record_result::more;
  case '1':
  case '2':
  case '3': {
    const unsigned bytes = address_bytes(static_cast<unsigned>(r.type - '0'));
    // The count covers address, data and checksum, so an S1 record needs at least 3. The test also
    // keeps the subtraction below from wrapping: a count of 19 leaves 19 - 1 - 2 = 16 data bytes.
    if (r.count < bytes + 1) {
      bad_checksum(abx, line);
      return record_result::failed;
    }
    obx_vma address = read_address(r.body, bytes, sum);
    const unsigned data = r.count - 1 - bytes;
    // The section grows before the checksum is known; a mismatch then fails the whole scan, not
    // just this record.
    if (!add_data(abx, section, address, data, position))
      return record_result::failed;
    for (unsigned i = 0; i < data; ++i)
      sum += hex_byte(r.body + 2 * (bytes + i));
    if (!checksum_matches(r.body + 2 * (bytes + data), sum)) {
      bad_checksum(abx, line);
      return record_result::failed;
    }
    return record_result::more;
  }
  case '7':
  case '8':
  case '9': {
    const unsigned bytes = address_bytes(static_cast<unsigned>(r.type - '0'));
    if (r.count < bytes + 1) {
      bad_checksum(abx, line);
      return record_result::failed;
    }
    abx->start_address = read_address(r.body, bytes, sum);
    if (!checksum_matches(r.body + 2 * bytes, sum)) {
      bad_checksum(abx, line);
      return record_result::failed;
    }
    return record_result::start;
  }
  default:
    // Other types are passed over without a checksum test and leave the current section open;
    // decode_section skips them in the same way.
    return record_result::more;
  }
}

// Reads the whole file into sections and symbols; stops at a valid start record.
bool srec_scan(obx *abx) {
  if (obx_seek(abx, 0, SEEK_SET) != 0)
    return false;
  byte_reader in(abx, 0);
  unsigned line = 1;
  asection *section = nullptr;
  for (;;) {
    const int c = in.get();
    // The file may end between records, and a termination record is not required; only a failed
    // read refuses it here.
    if (c < 0)
      return !in.failed();
    // Line ends may stand between the records of one section. Anything else closes it, because
    // decode_section can cross only records and line ends on its way through the section.
    if (c != 'S' && c != '\r' && c != '\n')
      section = nullptr;
    switch (c) {
    case '\n':
      ++line;
      break;
    case '\r':
      break;
    case '$':
      if (!skip_line(in, line))
        return false;
      break;
    case ' ':
      if (!scan_symbol_line(abx, in, line))
        return false;
      break;
    case 'S':
      // The section is passed by reference, so the one opened by this record is still current when
      // the next one is read.
      switch (scan_record(abx, in, line, section)) {
      case record_result::more:
        break;
      case record_result::start:
        return true;
      case record_result::failed:
        return false;
      }
      break;
    default:
      unexpected_character(abx, line, c);
      return false;
    }
  }
}

// ---------------------------------------------------------------- recognition

obx_boolean srec_mkobject(obx *abx) {
  srec_init();
  auto *tdata = static_cast<srec_data_struct *>(obx_zalloc(abx, sizeof(srec_data_struct)));
  if (tdata == nullptr)
    return FALSE;
  // Starts with the narrowest data records, S1 with two address bytes; fit_type widens them as
  // addresses demand.
  tdata->type = 1;
  abx->tdata.srec_data = tdata;
  return TRUE;
}

// Scans a file whose first bytes passed the check; a refusal leaves the
// descriptor as it was, the arena back where it stood.
const obx_target *scan_or_restore(obx *abx) {
  const unsigned int symcount = abx->symcount;
  const obx_target *accepted = _obx_probe_preserving(abx, srec_mkobject, srec_scan);
  // The count grows only when add_symbol ran during the scan, so the flag says that this file
  // really supplied symbols.
  if (accepted != nullptr && abx->symcount > symcount)
    abx->flags |= OBX_FILE_HAS_SYMBOLS;
  return accepted;
}

// The first length bytes must be read in full and pass the check.
const obx_target *probe(obx *abx, obx_size_type length, bool (*check)(const char *)) {
  srec_init();
  char head[4];
  // The length must not exceed the 4 bytes of head. The read moves the file position, which is why
  // srec_scan seeks back to the start.
  if (obx_seek(abx, 0, SEEK_SET) != 0 || obx_bread(head, length, abx) != length)
    return nullptr;
  if (!check(head)) {
    obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  return scan_or_restore(abx);
}

// Demands the "S", a type digit and both count digits, so ordinary text that merely begins with an
// S is turned away before a full scan.
bool srec_head(const char *b) { return b[0] == 'S' && hex_digit(b[1]) && hex_digit(b[2]) && hex_digit(b[3]); }

// Both formats share one scanner; only these opening characters decide which target accepts a
// file.
bool symbolsrec_head(const char *b) { return b[0] == '$' && b[1] == '$'; }

const obx_target *srec_object_p(obx *abx) { return probe(abx, 4, srec_head); }

const obx_target *symbolsrec_object_p(obx *abx) { return probe(abx, 2, symbolsrec_head); }

// ---------------------------------------------------------------- section contents

// Decodes the section's records into block; the decoding ends at the first
// record that does not continue the section and never passes its size.
bool decode_section(obx *abx, asection *section, obx_byte *block) {
  if (obx_seek(abx, section->filepos, SEEK_SET) != 0)
    return false;
  byte_reader in(abx, section->filepos);
  obx_size_type done = 0;
  record r;
  // The section's vma and size must still be those the scan set: the size ends the loop, and each
  // record's address is compared with vma + done.
  while (done < section->size) {
    const int c = in.get();
    if (c < 0) {
      if (in.failed())
        return false;
      break;
    }
    // Line ends between records are skipped, matching the scan, which lets them pass without
    // closing the section.
    if (c == '\r' || c == '\n')
      continue;
    if (c != 'S') {
      obx_assert("srec", 661);
      break;
    }
    int bad = 0;
    const read_result got = read_record(in, r, &bad);
    if (got == read_result::bad_count)
      obx_assert("srec", 672);
    if (got != read_result::ok) {
      if (in.failed())
        return false;
      break;
    }
    // These are the types at which the scan closed the section or stopped, so no data of this
    // section can follow.
    if (r.type == '0' || r.type == '5' || r.type == '7' || r.type == '8' || r.type == '9')
      break;
    if (r.type != '1' && r.type != '2' && r.type != '3')
      continue;
    const unsigned bytes = address_bytes(static_cast<unsigned>(r.type - '0'));
    unsigned sum = 0;
    // The record must carry on exactly where the last one ended. With vma 0x1000 and 32 bytes
    // done, only address 0x1020 is accepted.
    if (r.count < bytes + 1 || read_address(r.body, bytes, sum) != section->vma + done)
      break;
    // Clipped to what is left of the section, so block, which is section->size bytes long, is
    // never overrun.
    const obx_size_type data = std::min<obx_size_type>(r.count - 1 - bytes, section->size - done);
    for (obx_size_type i = 0; i < data; ++i)
      block[done + i] = static_cast<obx_byte>(hex_byte(r.body + 2 * (bytes + i)));
    done += data;
  }
  // Every early exit from the loop ends up here, so a partly filled block is reported as an error
  // and never kept.
  if (done != section->size) {
    obx_assert("srec", 720);
    obx_set_error(obx_error_bad_value);
    return false;
  }
  return true;
}

obx_boolean srec_get_section_contents(obx *abx, asection *section, void *location, file_ptr offset,
                                      obx_size_type count) {
  if (count == 0)
    return TRUE;
  if (offset < 0 || static_cast<ufile_ptr>(offset) + count > section->size) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // The whole section is decoded on the first request, whatever part was asked for, and later
  // requests copy from that block. used_by_obx is set only after a complete decode, so a failed
  // one is tried afresh next time.
  if (section->used_by_obx == nullptr) {
    auto *block = static_cast<obx_byte *>(obx_zalloc(abx, section->size));
    if (block == nullptr)
      return FALSE;
    if (!decode_section(abx, section, block)) {
      obx_release(abx, block);
      return FALSE;
    }
    section->used_by_obx = block;
  }
  std::memcpy(location, static_cast<obx_byte *>(section->used_by_obx) + offset, count);
  return TRUE;
}

// ---------------------------------------------------------------- writing

// The data type grows to fit an address; it never goes back.
void fit_type(srec_data_struct *tdata, std::uint64_t top) {
  if (S3Forced)
    tdata->type = 3;
  else if (top <= 0xffff)
    return;
  else if (top <= 0xffffff && tdata->type <= 2)
    tdata->type = 2;
  else
    tdata->type = 3;
}

obx_boolean srec_set_section_contents(obx *abx, asection *section, const void *location, file_ptr offset,
                                      obx_size_type count) {
  srec_data_struct *tdata = abx->tdata.srec_data;
  auto *entry = static_cast<srec_data_list_struct *>(obx_alloc(abx, sizeof(srec_data_list_struct)));
  if (entry == nullptr)
    return FALSE;
  // Sections that are not both allocated and loadable have no place in the output; their contents
  // are accepted and dropped, so the caller sees success.
  if (count == 0 || (section->flags & (OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE)) !=
                        (OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE))
    return TRUE;
  // The block's last byte must have an address.
  const std::uint64_t top = std::uint64_t{section->lma} + static_cast<std::uint64_t>(offset) + count - 1;
  if (top > 0xFFFFFFFFu) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  auto *data = static_cast<obx_byte *>(obx_alloc(abx, count));
  if (data == nullptr)
    return FALSE;
  // The caller may reuse its buffer after this call, while the records are written only at the
  // end, so the bytes are copied.
  std::memcpy(data, location, count);
  fit_type(tdata, top);
  entry->data = data;
  entry->where = section->lma + static_cast<obx_vma>(offset);
  entry->size = count;
  entry->next = nullptr;

  // Blocks mostly arrive in rising order, and this appends them without walking the list.
  if (tdata->tail != nullptr && entry->where >= tdata->tail->where) {
    tdata->tail->next = entry;
    tdata->tail = entry;
    return TRUE;
  }
  // Walking by the address of the link lets a block go in front of the head without a special
  // case.
  srec_data_list_struct **link = &tdata->head;
  while (*link != nullptr && (*link)->where < entry->where)
    link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  // Only the first block of an empty list has no successor here, since a block at or above the
  // tail's address was appended earlier.
  if (entry->next == nullptr)
    tdata->tail = entry;
  return TRUE;
}

bool srec_write_record(obx *abx, unsigned type, obx_vma address, const obx_byte *data, const obx_byte *end) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // The count byte limits a record to 255 bytes after it. That makes 510 characters, plus 4 in
  // front and 2 for the line end, 516 in all. Callers must keep address, data and checksum within
  // 255 bytes.
  char buffer[2 * 260 + 8];
  char *p = buffer;
  unsigned sum = 0;
  auto put_byte = [&p, &sum](unsigned byte) {
    byte &= 0xff;
    *p++ = digits[byte >> 4];
    *p++ = digits[byte & 0xf];
    sum += byte;
  };
  *p++ = 'S';
  *p++ = static_cast<char>('0' + type);
  char *const length = p;
  // The two count characters are left open until the data has been laid down and its length is
  // known.
  p += 2;
  const unsigned bytes = address_bytes(type);
  // Sends the address high byte first; put_byte masks off everything above the byte wanted.
  for (unsigned i = bytes; i-- > 0;)
    put_byte(address >> (8 * i));
  for (const obx_byte *d = data; d < end; ++d)
    put_byte(*d);
  // The added 1 is the checksum byte, which the count includes. An S1 record with 16 data bytes
  // has 2 + 16 + 1 = 19, written as 13 in hex. The count is summed separately because it does not
  // go through put_byte.
  const unsigned count = static_cast<unsigned>(p - length - 2) / 2 + 1;
  sum += count;
  length[0] = digits[(count >> 4) & 0xf];
  length[1] = digits[count & 0xf];
  const unsigned check = 255 - (sum & 0xff);
  *p++ = digits[check >> 4];
  *p++ = digits[check & 0xf];
  *p++ = '\r';
  *p++ = '\n';
  const auto size = static_cast<obx_size_type>(p - buffer);
  return obx_bwrite(buffer, size, abx) == size;
}

bool write_text(obx *abx, const char *text) {
  const auto size = static_cast<obx_size_type>(std::strlen(text));
  return obx_bwrite(text, size, abx) == size;
}

// Where a symbol lands in the output; a section that is not placed in an
// output section stands for itself, a symbol without one is absolute.
obx_vma output_value(const asymbol *symbol) {
  const asection *section = symbol->section;
  if (section == nullptr)
    return symbol->value;
  if (section->output_section == nullptr)
    return symbol->value + section->lma;
  return symbol->value + section->output_offset + section->output_section->lma;
}

// Writes what scan_symbol_line reads back: lines starting with "$$" around one line per symbol,
// such as "  main $1000". The leading blanks mark a line as symbols for the scan.
bool write_symbol_block(obx *abx) {
  if (!write_text(abx, "$$ ") || !write_text(abx, abx->filename) || !write_text(abx, "\r\n"))
    return false;
  for (unsigned int i = 0; i < abx->symcount; ++i) {
    asymbol *symbol = abx->outsymbols[i];
    // Unnamed symbols, local labels and debugging symbols are left out.
    if (symbol->name == nullptr || obx_is_local_label(abx, symbol) || (symbol->flags & OBX_SYM_DEBUGGING) != 0)
      continue;
    char value[16];
    std::snprintf(value, sizeof value, "%lx", static_cast<unsigned long>(output_value(symbol)));
    if (!write_text(abx, "  ") || !write_text(abx, symbol->name) || !write_text(abx, " $") ||
        !write_text(abx, value) || !write_text(abx, "\r\n"))
      return false;
  }
  return write_text(abx, "$$ \r\n");
}

bool write_data(obx *abx, srec_data_struct *tdata) {
  const unsigned octets = obx_octets_per_byte(abx);
  for (const srec_data_list_struct *list = tdata->head; list != nullptr; list = list->next) {
    // The count byte holds at most 255, less the checksum and the address, which takes type + 1
    // bytes. That leaves 253 - type for data: 252 for S1 and 250 for S3. A Chunk of 0 would never
    // finish the loop below, so it becomes 1. The adjusted value stays in the global for later
    // writes.
    if (Chunk == 0)
      Chunk = 1;
    else if (Chunk > 253 - tdata->type)
      Chunk = 253 - tdata->type;
    for (obx_size_type written = 0; written < list->size;) {
      const obx_size_type n = std::min<obx_size_type>(Chunk, list->size - written);
      // Addresses count target bytes, not octets. With 2 octets to a byte and 16 data octets per
      // record, the second record's address is 8 higher.
      const obx_vma address = list->where + written / octets;
      if (!srec_write_record(abx, tdata->type, address, list->data + written, list->data + written + n))
        return false;
      written += n;
    }
  }
  return true;
}

obx_boolean internal_srec_write_object_contents(obx *abx, bool with_symbols) {
  srec_data_struct *tdata = abx->tdata.srec_data;
  // The termination record carries the start address at the width of the data type, so the type
  // must fit it before any data is written. A start address of 0x12345 turns even low data into S2
  // records, closed by an S8.
  fit_type(tdata, abx->start_address);
  if (with_symbols && abx->outsymbols != nullptr && abx->symcount > 0 && !write_symbol_block(abx))
    return FALSE;
  const char *name = abx->filename != nullptr ? abx->filename : "";
  const auto *header = reinterpret_cast<const obx_byte *>(name);
  // The S0 header carries the file name, cut to 40 characters, at address 0.
  if (!srec_write_record(abx, 0, 0, header, header + std::min<std::size_t>(std::strlen(name), 40)))
    return FALSE;
  if (!write_data(abx, tdata))
    return FALSE;
  // Null for both ends means no data, so the record consists of just the start address and its
  // checksum.
  return srec_write_record(abx, 10 - tdata->type, abx->start_address, nullptr, nullptr);
}

obx_boolean srec_write_object_contents(obx *abx) { return internal_srec_write_object_contents(abx, false); }

obx_boolean symbolsrec_write_object_contents(obx *abx) { return internal_srec_write_object_contents(abx, true); }

// ---------------------------------------------------------------- symbols

long srec_get_symtab_upper_bound(obx *abx) {
  // One slot more than there are symbols, for the null that closes the table.
  return static_cast<long>((std::uint64_t{abx->symcount} + 1) * sizeof(asymbol *));
}

long srec_canonicalize_symtab(obx *abx, asymbol **alocation) {
  srec_data_struct *tdata = abx->tdata.srec_data;
  unsigned int count = 0;
  // The list read from the file and symcount are both limits: a descriptor whose symbols were set
  // for output has an empty list here and yields none.
  for (const srec_symbol *s = tdata->symbols; s != nullptr && count < abx->symcount; s = s->next)
    ++count;
  // The symbols are built once and kept, so repeated calls hand out the same pointers, and changes
  // a caller makes to a symbol are still there the next time.
  if (count != 0 && tdata->csymbols == nullptr) {
    auto *csymbols = static_cast<asymbol *>(obx_alloc2(abx, count, sizeof(asymbol)));
    if (csymbols == nullptr)
      return -1;
    const srec_symbol *s = tdata->symbols;
    for (unsigned int i = 0; i < count; ++i, s = s->next) {
      csymbols[i] = asymbol{};
      csymbols[i].the_obx = abx;
      csymbols[i].name = s->name;
      csymbols[i].value = s->val;
      csymbols[i].flags = OBX_SYM_GLOBAL;
      // The file gives plain addresses tied to no section, so every symbol is placed in the
      // absolute section and its value stands by itself.
      csymbols[i].section = obx_abs_section;
    }
    tdata->csymbols = csymbols;
  }
  for (unsigned int i = 0; i < count; ++i)
    alocation[i] = &tdata->csymbols[i];
  alocation[count] = nullptr;
  return count;
}

void srec_print_symbol(obx *abx, void *stream, asymbol *symbol, obx_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(stream);
  if (how == obx_print_symbol_name) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  obx_print_symbol_vandf(abx, file, symbol);
  std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
}

obx_boolean srec_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine) {
  // S-records do not name a processor, so an unknown architecture is accepted and gets the default
  // description; others go through the usual lookup.
  if (arch == obx_arch_unknown) {
    abx->arch_info = &obx_default_arch_struct;
    return TRUE;
  }
  return obx_default_set_arch_mach(abx, arch, machine);
}

// ---------------------------------------------------------------- vectors

constexpr obx_target srec_target(const char *name, const obx_target *(*check)(obx *),
                                 obx_boolean (*write)(obx *)) {
  // Starts from the shared defaults and replaces only what S-records do their own way; the two
  // targets differ just in name, recognition and writing.
  obx_target t = obx_target_defaults();
  t.name = name;
  t.flavour = obx_target_srec_flavour;
  t.object_flags = 0x1bf;
  t.section_flags = 0x177;
  t._obx_check_format[obx_object] = check;
  // Opening for output uses the same setup as recognition, so the srec_data that the writing
  // routines rely on is in place for both.
  t._obx_set_format[obx_object] = srec_mkobject;
  t._obx_write_contents[obx_object] = write;
  t._obx_get_section_contents = srec_get_section_contents;
  t._obx_get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t._obx_canonicalize_symtab = srec_canonicalize_symtab;
  t._obx_print_symbol = srec_print_symbol;
  t._obx_get_symbol_info = _obx_generic_get_symbol_info;
  t._read_minisymbols = _obx_generic_read_minisymbols;
  t._minisymbol_to_symbol = _obx_generic_minisymbol_to_symbol;
  t._obx_set_arch_mach = srec_set_arch_mach;
  t._obx_set_section_contents = srec_set_section_contents;
  obx_target_archive_member(t);
  obx_target_generic_linker(t);
  return t;
}

}  // namespace

constinit const obx_target srec_vec = srec_target("srec", srec_object_p, srec_write_object_contents);
constinit const obx_target symbolsrec_vec =
    srec_target("symbolsrec", symbolsrec_object_p, symbolsrec_write_object_contents);

}  // namespace obxlib
