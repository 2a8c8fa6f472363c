// Intel hex: recognition and the scan that turns data records into sections
// and start records into the start address, the contents decoded on first
// request, and the writer of data, base and start records.
#include "archive.h"
#include "libobx.h"

#include <libkest.h>
#include <safe-ctype.h>

#include <cstdio>
#include <cstring>

namespace obxlib {

// One block of output bytes, kept in address order until the file is written.
struct ihex_data_list {
  // Null on the last block.
  ihex_data_list *next;
  // A copy of the caller's bytes, so the caller's buffer need not survive until the file is
  // written.
  obx_byte *data;
  // Load address of the first byte, taken from the section's lma plus the offset, not from its
  // vma.
  obx_vma where;
  obx_size_type size;
};

// The descriptor's list of output blocks. Both pointers are null while it is empty; otherwise the
// blocks run from head to tail with where never decreasing, which lets the writer go through them
// in one pass.
struct ihex_data_struct {
  ihex_data_list *head;
  ihex_data_list *tail;
};

namespace {

// A record's type, address and length fields: 8 characters after the ":".
constexpr obx_size_type header_chars = 8;
// The longest data and checksum of a record: 255 bytes and one.
constexpr obx_size_type max_body_chars = 2 * 255 + 2;
// The writer's data bytes per record.
constexpr obx_size_type chunk = 16;

// The values are the type field as it stands in a record. linear_start is also the upper limit
// that ihex_object_p accepts, so a new type above it needs that test changed too.
enum record_type : unsigned {
  data_record = 0,
  end_record = 1,
  segment_address = 2,
  segment_start = 3,
  linear_address = 4,
  linear_start = 5,
};

// Runs the hex table setup once per process. ihex_object_p calls it before anything here uses
// hex_p or hex_value.
void ihex_init() {
  static bool initialised = false;
  if (!initialised) {
    kest::hex_init();
    initialised = true;
  }
}

// Both characters must already be known to be hex digits; "3A" gives 3 << 4 | 10, which is 58.
unsigned hex2(const char *p) { return kest::hex_value(static_cast<unsigned char>(p[0])) << 4 |
                                      kest::hex_value(static_cast<unsigned char>(p[1])); }
// The high byte comes first, so "1234" gives 0x1234.
unsigned hex4(const char *p) { return hex2(p) << 8 | hex2(p + 2); }

// The record fields decoded from the 8 header characters.
struct record_header {
  unsigned length;
  // Only the low 16 bits of the target address; add_data adds the bases.
  unsigned address;
  unsigned type;
};

record_header decode_header(const char *p) { return {hex2(p), hex4(p + 2), hex2(p + 6)}; }

// One byte of input, or false at its end; a read that fails for another
// reason than the end of the file marks an error.
bool get_byte(obx *abx, char *c, bool *error) {
  if (obx_bread(c, 1, abx) == 1)
    return true;
  if (obx_get_error() != obx_error_file_truncated)
    *error = true;
  return false;
}

bool read_exactly(obx *abx, char *buffer, obx_size_type count) { return obx_bread(buffer, count, abx) == count; }

void report_unexpected(obx *abx, unsigned line, char c) {
  // Without the unsigned conversion a byte such as 0xFF could be negative and would not print as
  // three octal digits.
  const auto byte = static_cast<unsigned char>(c);
  // The longest form is a backslash, three digits and the terminator, as in \377 for byte 0xFF.
  char shown[8];
  if (kest::ISPRINT(byte))
    std::snprintf(shown, sizeof shown, "%c", byte);
  else
    std::snprintf(shown, sizeof shown, "\\%03o", byte);
  _obx_error_handler(_("%B:%d: unexpected character `%s' in Intel Hex file"), abx, static_cast<int>(line), shown);
  obx_set_error(obx_error_bad_value);
}

// Every character must be a hex digit; the first one that is not is reported.
bool all_hex(obx *abx, unsigned line, const char *p, obx_size_type count) {
  for (obx_size_type i = 0; i < count; ++i)
    if (!kest::hex_p(static_cast<unsigned char>(p[i]))) {
      report_unexpected(abx, line, p[i]);
      return false;
    }
  return true;
}

// The message must take the descriptor and then an unsigned line number. The result is always
// false, so a caller can report and fail in one return statement.
bool report_bad_value(obx *abx, const char *message, unsigned line) {
  _obx_error_handler(_(message), abx, line);
  obx_set_error(obx_error_bad_value);
  return false;
}

// The state of one scan: the bases that data addresses are relative to and
// the section that contiguous data records extend.
struct scan_state {
  obx_vma segment_base = 0;
  obx_vma extended_base = 0;
  // Null means that the next data record with any bytes opens a new section.
  asection *current = nullptr;
  unsigned line = 1;
};

bool add_data(obx *abx, scan_state &s, const record_header &h, file_ptr position) {
  obx_vma address = s.extended_base + s.segment_base + h.address;
  // A record that starts exactly where the current section ends extends it. With a section at
  // 0x100 of size 0x10, a record for 0x110 joins it, while one for 0x120 opens another section.
  if (s.current != nullptr && s.current->vma + s.current->size == address) {
    s.current->size += h.length;
    return true;
  }
  // An empty record that continues nothing must not create an empty section.
  if (h.length == 0)
    return true;
  char name[16];
  // The number is one above the current section count, so the first section of a file is .sec1.
  // Even a ten-digit number fits the buffer.
  int length = std::snprintf(name, sizeof name, ".sec%u", abx->section_count + 1);
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length) + 1));
  if (copy == nullptr)
    return false;
  std::memcpy(copy, name, static_cast<std::size_t>(length) + 1);
  asection *section =
      obx_make_section_with_flags(abx, copy, OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS);
  if (section == nullptr)
    return false;
  section->vma = section->lma = address;
  section->size = h.length;
  // This is the offset of the ":" of the section's first record; ihex_read_section starts decoding
  // there.
  section->filepos = position;
  s.current = section;
  return true;
}

// Applies a record other than data; *ended is set by the end record.
bool apply_record(obx *abx, scan_state &s, const record_header &h, const char *body, bool *ended) {
  switch (h.type) {
  case end_record:
    // The address in the end record counts only when no earlier start record gave a nonzero one.
    if (abx->start_address == 0)
      abx->start_address = h.address;
    *ended = true;
    return true;
  case segment_address:
    if (h.length != 2)
      return report_bad_value(abx, "%B:%u: bad extended address record length in Intel Hex file", s.line);
    // A segment value counts units of 16 bytes: 0x1234 gives the base 0x12340. The linear base is
    // left alone, and add_data sums the two.
    s.segment_base = hex4(body) << 4;
    break;
  case segment_start:
    if (h.length != 4)
      return report_bad_value(abx, "%B:%u: bad extended start address length in Intel Hex file", s.line);
    // Segment and offset combine as in the base record: 0x1000 and 0x0123 add 0x10123 to the
    // address, which ihex_scan set to zero beforehand.
    abx->start_address += (hex4(body) << 4) + hex4(body + 4);
    break;
  case linear_address:
    if (h.length != 2)
      return report_bad_value(abx, "%B:%u: bad extended linear address record length in Intel Hex file",
                              s.line);
    // The value is the upper half of a 32-bit address, so 0x0800 gives the base 0x08000000.
    s.extended_base = hex4(body) << 16;
    break;
  case linear_start:
    if (h.length == 2)
      abx->start_address += hex4(body) << 16;
    else if (h.length == 4)
      abx->start_address = hex4(body) << 16 | hex4(body + 4);
    else
      return report_bad_value(abx, "%B:%u: bad extended linear start address length in Intel Hex file", s.line);
    break;
  default:
    _obx_error_handler(_("%B:%u: unrecognized ihex type %u in Intel Hex file"), abx, s.line, h.type);
    obx_set_error(obx_error_bad_value);
    return false;
  }
  // Any record handled here, except the end record, closes the current section, even if the next
  // data is contiguous. ihex_read_section relies on this, because it fails on a record other than
  // data before the section is complete.
  s.current = nullptr;
  return true;
}

// Reads one record whose ":" has just been read and applies it.
bool scan_record(obx *abx, scan_state &s, bool *ended) {
  // The ":" is already consumed, so stepping back one gives the offset of the record's start.
  file_ptr position = obx_tell(abx) - 1;
  char header[header_chars];
  if (!read_exactly(abx, header, header_chars) || !all_hex(abx, s.line, header, header_chars))
    return false;
  const record_header h = decode_header(header);
  char body[max_body_chars];
  // Two characters per data byte and two for the checksum. The length is at most 255, so this
  // never exceeds the 512 characters of body.
  const obx_size_type body_chars = 2 * h.length + 2;
  if (!read_exactly(abx, body, body_chars) || !all_hex(abx, s.line, body, body_chars))
    return false;

  // Only the low 8 bits of the sum matter, so adding the whole address and its high byte equals
  // adding its two bytes. For length 2, address 0x0100, type 0 and data 12 34 the sum is 0x149,
  // and the expected checksum is 0xB7.
  unsigned sum = h.length + h.address + (h.address >> 8) + h.type;
  for (unsigned i = 0; i < h.length; ++i)
    sum += hex2(body + 2 * i);
  const unsigned expected = -sum & 0xff;
  const unsigned found = hex2(body + 2 * h.length);
  if (expected != found) {
    _obx_error_handler(_("%B:%u: bad checksum in Intel Hex file (expected %u, found %u)"), abx, s.line, expected,
                       found);
    obx_set_error(obx_error_bad_value);
    return false;
  }
  if (h.type == data_record)
    return add_data(abx, s, h, position);
  return apply_record(abx, s, h, body, ended);
}

bool ihex_scan(obx *abx) {
  if (obx_seek(abx, 0, SEEK_SET) != 0)
    return false;
  // Start records may add to this value and the end record tests it for zero, so each scan has to
  // begin from zero.
  abx->start_address = 0;
  scan_state s;
  bool error = false;
  char c;
  while (get_byte(abx, &c, &error)) {
    if (c == '\r')
      continue;
    if (c == '\n') {
      ++s.line;
      continue;
    }
    if (c != ':') {
      report_unexpected(abx, s.line, c);
      return false;
    }
    bool ended = false;
    if (!scan_record(abx, s, &ended))
      return false;
    // Whatever follows the end record is not looked at. A file that stops without one is accepted
    // as well, provided the last read did not fail.
    if (ended)
      return true;
  }
  return !error;
}

// Serves both the probe and the setting of the format for output, so the block list exists before
// ihex_set_section_contents or the writer uses it.
obx_boolean ihex_mkobject(obx *abx) {
  auto *tdata = static_cast<ihex_data_struct *>(obx_alloc(abx, sizeof(ihex_data_struct)));
  if (tdata == nullptr)
    return FALSE;
  tdata->head = tdata->tail = nullptr;
  abx->tdata.ihex_data = tdata;
  return TRUE;
}

const obx_target *ihex_object_p(obx *abx) {
  ihex_init();
  if (obx_seek(abx, 0, SEEK_SET) != 0)
    return nullptr;
  char first[1 + header_chars];
  // Input shorter than one record header is simply not this format; other read errors are passed
  // on unchanged so that the caller sees the real failure.
  if (!read_exactly(abx, first, sizeof first)) {
    if (obx_get_error() == obx_error_file_truncated)
      obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  if (first[0] != ':') {
    obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  for (obx_size_type i = 1; i < sizeof first; ++i)
    if (!kest::hex_p(static_cast<unsigned char>(first[i]))) {
      obx_set_error(obx_error_wrong_format);
      return nullptr;
    }
  // The type field is the last two of the nine characters. These cheap tests come before the full
  // scan, whose complaints are printed and set a bad-value error instead of a wrong-format one.
  if (hex2(first + 7) > linear_start) {
    obx_set_error(obx_error_wrong_format);
    return nullptr;
  }
  return _obx_probe_preserving(abx, ihex_mkobject, ihex_scan);
}

// ---------------------------------------------------------------- contents

bool bad_section_length(obx *abx) {
  _obx_error_handler(_("%B: bad section length in ihex_read_section"), abx);
  obx_set_error(obx_error_bad_value);
  return false;
}

// Decodes the section's data records into block, which has room for exactly
// the section's size.
bool ihex_read_section(obx *abx, asection *section, obx_byte *block) {
  if (obx_seek(abx, section->filepos, SEEK_SET) != 0)
    return false;
  obx_size_type stored = 0;
  bool error = false;
  char c;
  while (get_byte(abx, &c, &error)) {
    if (c == '\r' || c == '\n')
      continue;
    if (c != ':')
      obx_assert("ihex", 752);
    char header[header_chars];
    if (!read_exactly(abx, header, header_chars))
      return false;
    const record_header h = decode_header(header);
    if (h.type != data_record) {
      _obx_error_handler(_("%B: internal error in ihex_read_section"), abx);
      obx_set_error(obx_error_bad_value);
      return false;
    }
    // The file may have changed since the scan: nothing is stored past the section.
    if (h.length > section->size - stored)
      return bad_section_length(abx);
    char body[max_body_chars];
    if (!read_exactly(abx, body, 2 * h.length))
      return false;
    for (unsigned i = 0; i < h.length; ++i)
      block[stored++] = static_cast<obx_byte>(hex2(body + 2 * i));
    // Returning here leaves the last checksum unread, which is harmless since each call seeks
    // first.
    if (stored == section->size)
      return true;
    // Steps over the checksum so that the next byte is a line end or the next ":". Its value is
    // not compared here; the scan does that.
    if (!read_exactly(abx, body, 2))
      return false;
  }
  if (error)
    return false;
  return bad_section_length(abx);
}

obx_boolean ihex_get_section_contents(obx *abx, asection *section, void *buffer, file_ptr offset,
                                      obx_size_type count) {
  // used_by_obx caches the whole decoded section. It is set only after a complete decode, so after
  // a failure it stays null and the next request tries again.
  auto *block = static_cast<obx_byte *>(section->used_by_obx);
  if (block == nullptr) {
    block = static_cast<obx_byte *>(obx_alloc(abx, section->size));
    if (block == nullptr)
      return FALSE;
    if (!ihex_read_section(abx, section, block)) {
      obx_release(abx, block);
      return FALSE;
    }
    section->used_by_obx = block;
  }
  // The copy relies on offset and count staying within the section's size.
  std::memcpy(buffer, block + offset, count);
  return TRUE;
}

// ---------------------------------------------------------------- writing

obx_boolean ihex_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                      obx_size_type count) {
  // Sections that are not both allocated and loadable have no place in the output, so their
  // contents are dropped and success is returned. Ruling out a zero count here also keeps count -
  // 1 below from wrapping.
  if (count == 0 || (section->flags & (OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE)) !=
                        (OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE))
    return TRUE;
  // A block reaching past the top of the address space has no record address.
  const std::uint64_t where = std::uint64_t{section->lma} + static_cast<ufile_ptr>(offset);
  if (where + count - 1 > 0xFFFFFFFFu) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  auto *entry = static_cast<ihex_data_list *>(obx_alloc(abx, sizeof(ihex_data_list)));
  auto *copy = static_cast<obx_byte *>(obx_alloc(abx, count));
  if (entry == nullptr || copy == nullptr)
    return FALSE;
  std::memcpy(copy, data, count);
  entry->data = copy;
  entry->where = static_cast<obx_vma>(where);
  entry->size = count;

  ihex_data_struct *tdata = abx->tdata.ihex_data;
  // Blocks that arrive in address order are appended without walking the list.
  if (tdata->tail == nullptr || entry->where >= tdata->tail->where) {
    entry->next = nullptr;
    if (tdata->tail != nullptr)
      tdata->tail->next = entry;
    else
      tdata->head = entry;
    tdata->tail = entry;
    return TRUE;
  }
  // The tail's address is above the new one here, so the walk stops before running off the list,
  // and the tail remains the last block.
  ihex_data_list **link = &tdata->head;
  while ((*link)->where < entry->where)
    link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  return TRUE;
}

// Formats a whole record, line end included, and writes it in one call. count must not exceed 255,
// since it has to fit one byte and the buffer; data may be null when count is zero.
bool ihex_write_record(obx *abx, obx_size_type count, unsigned address, unsigned type, const obx_byte *data) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // The ":", two length, four address, two type and two checksum digits and the line end make 13
  // characters; the rest is data.
  char record[13 + 2 * 255];
  char *p = record;
  auto put_hex = [&p](unsigned byte) {
    *p++ = digits[(byte >> 4) & 0xf];
    *p++ = digits[byte & 0xf];
  };
  *p++ = ':';
  put_hex(count);
  put_hex(address >> 8);
  put_hex(address);
  put_hex(type);
  unsigned sum = count + address + (address >> 8) + type;
  for (obx_size_type i = 0; i < count; ++i) {
    put_hex(data[i]);
    sum += data[i];
  }
  // The checksum brings the byte sum to zero modulo 256. An end record sums to 1, so it closes
  // with FF.
  put_hex(-sum & 0xff);
  *p++ = '\r';
  *p++ = '\n';
  const auto length = static_cast<obx_size_type>(p - record);
  return obx_bwrite(record, length, abx) == length;
}

// The segment and extended bases that the writer's record addresses are
// relative to.
struct write_bases {
  obx_vma segment = 0;
  obx_vma extended = 0;
};

// Writes the base records that make where reachable by a 16-bit record
// address.  An address below the current base (blocks that overlap) also
// needs new ones, and one below 1 MiB after a linear base first clears it.
bool write_bases_for(obx *abx, write_bases &b, obx_vma where) {
  const obx_vma base = b.extended + b.segment;
  if (where >= base && where - base <= 0xffff)
    return true;
  if (where <= 0xfffff) {
    if (b.extended != 0) {
      obx_assert("ihex", 854);
      static constexpr obx_byte zero[2] = {0, 0};
      if (!ihex_write_record(abx, 2, 0, linear_address, zero))
        return false;
      b.extended = 0;
    }
    // For 0x12345 the segment base is 0x10000, stored as the bytes 10 00; the scan shifts 0x1000
    // left by 4 to get it back.
    b.segment = where & 0xf0000;
    const obx_byte segment[2] = {static_cast<obx_byte>(b.segment >> 12), 0};
    return ihex_write_record(abx, 2, 0, segment_address, segment);
  }
  // A segment base left in force would be added to the new linear base, so it is cleared first.
  if (b.segment != 0) {
    static constexpr obx_byte zero[2] = {0, 0};
    if (!ihex_write_record(abx, 2, 0, segment_address, zero))
      return false;
    b.segment = 0;
  }
  // For 0x12345678 the base is 0x12340000 and the record holds 12 34.
  b.extended = where & 0xffff0000;
  const obx_byte linear[2] = {static_cast<obx_byte>(where >> 24), static_cast<obx_byte>(where >> 16)};
  return ihex_write_record(abx, 2, 0, linear_address, linear);
}

bool write_block(obx *abx, write_bases &b, const ihex_data_list &block) {
  obx_vma where = block.where;
  const obx_byte *p = block.data;
  obx_size_type remaining = block.size;
  while (remaining > 0) {
    obx_size_type now = remaining < chunk ? remaining : chunk;
    if (!write_bases_for(abx, b, where))
      return false;
    const obx_vma address = where - (b.extended + b.segment);
    // A record must not run past the 64 KiB that its base covers. 16 bytes at 0x1FFF8 have record
    // address 0xFFF8, so 8 are written, and the other 8 follow after a new base of 0x20000. The
    // address is at most 0xFFFF, so each round writes at least one byte.
    if (address + now > 0x10000)
      now = 0x10000 - address;
    if (!ihex_write_record(abx, now, address, data_record, p))
      return false;
    where += now;
    p += now;
    remaining -= now;
  }
  return true;
}

bool write_start(obx *abx) {
  const obx_vma start = abx->start_address;
  // Zero stands for no start address, and no record is written for it.
  if (start == 0)
    return true;
  if (start <= 0xfffff) {
    // 0x12345 is written as segment 0x1000 and offset 0x2345, which the scan joins to the same
    // address.
    const obx_byte segment[4] = {static_cast<obx_byte>((start & 0xf0000) >> 12), 0,
                                 static_cast<obx_byte>(start >> 8), static_cast<obx_byte>(start)};
    return ihex_write_record(abx, 4, 0, segment_start, segment);
  }
  const obx_byte linear[4] = {static_cast<obx_byte>(start >> 24), static_cast<obx_byte>(start >> 16),
                              static_cast<obx_byte>(start >> 8), static_cast<obx_byte>(start)};
  return ihex_write_record(abx, 4, 0, linear_start, linear);
}

// The end record has to come last, since the scan stops there; the start record therefore goes
// between it and the data.
obx_boolean ihex_write_object_contents(obx *abx) {
  write_bases b;
  for (const ihex_data_list *block = abx->tdata.ihex_data->head; block != nullptr; block = block->next)
    if (!write_block(abx, b, *block))
      return FALSE;
  if (!write_start(abx))
    return FALSE;
  return ihex_write_record(abx, 0, 0, end_record, nullptr);
}

// An unknown architecture is accepted even if the default routine refuses it, because the records
// have no field for one.
obx_boolean ihex_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine) {
  return obx_default_set_arch_mach(abx, arch, machine) || arch == obx_arch_unknown;
}

// Starts from the defaults and replaces only what this format does itself. It is constexpr so that
// ihex_vec can be built at compile time.
constexpr obx_target ihex_vector() {
  obx_target t = obx_target_defaults();
  t.name = "ihex";
  t.flavour = obx_target_ihex_flavour;
  t.object_flags = 0;
  t.section_flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
  t._obx_check_format[obx_object] = ihex_object_p;
  t._obx_set_format[obx_object] = ihex_mkobject;
  t._obx_write_contents[obx_object] = ihex_write_object_contents;
  t._obx_get_section_contents = ihex_get_section_contents;
  t._obx_set_section_contents = ihex_set_section_contents;
  t._obx_set_arch_mach = ihex_set_arch_mach;
  t._obx_is_local_label_name = obx_false;
  obx_target_archive_member(t);
  obx_target_generic_linker(t);
  return t;
}

}  // namespace

// Constant initialisation makes the vector usable from other static initialisers, whatever order
// they run in.
constinit const obx_target ihex_vec = ihex_vector();

}  // namespace obxlib
