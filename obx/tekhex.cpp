// Tektronix extended hex: recognition and the pass that gathers data records
// into a sparse image of 8 KiB chunks and symbol records into section ranges
// and symbols, section contents cut from that image by address, and the
// writer of the image's 32-byte blocks, the section ranges and the symbols.
#include "archive.h"
#include "libobx.h"

#include <libkest.h>
#include <safe-ctype.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace obxlib {

namespace {
constexpr obx_size_type chunk_size = 8192;
}  // namespace

// One chunk of the image: its bytes and, per byte, whether it holds data.
struct data_struct {
  obx_byte chunk_data[chunk_size];
  obx_byte chunk_init[chunk_size];
  obx_vma vma;
  data_struct *next;
};

struct tekhex_symbol_struct {
  asymbol symbol;
  tekhex_symbol_struct *prev;
};
using tekhex_symbol_type = tekhex_symbol_struct;

struct tekhex_data_struct {
  tekhex_symbol_type *symbols;  // newest first
  data_struct *data;            // newest first
  data_struct *recent;          // the chunk found last, tried first
};

namespace {

// ---------------------------------------------------------------- records

// Characters of a record after the "%" that precede the body: length, type
// and checksum.
constexpr obx_size_type head_chars = 5;
// The longest body the reader takes.
constexpr obx_size_type max_body = 254;
// The writer's data bytes per record.
constexpr obx_vma block_size = 32;

// The checksum's value of each character.
constexpr std::array<unsigned char, 256> make_sum_block() {
  std::array<unsigned char, 256> table{};
  for (int c = '0'; c <= '9'; ++c)
    table[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = static_cast<unsigned char>(c - 'A' + 10);
  table['$'] = 36;
  table['%'] = 37;
  table['.'] = 38;
  table['_'] = 39;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = static_cast<unsigned char>(c - 'a' + 40);
  return table;
}

constexpr std::array<unsigned char, 256> sum_block = make_sum_block();

void tekhex_init() {
  static bool initialised = false;
  if (!initialised) {
    kest::hex_init();
    initialised = true;
  }
}

bool is_hex(char c) { return kest::hex_p(static_cast<unsigned char>(c)); }
unsigned hex_of(char c) { return kest::hex_value(static_cast<unsigned char>(c)); }

tekhex_data_struct *tdata_of(obx *abx) { return abx->tdata.tekhex_data; }

// ---------------------------------------------------------------- the image

// The chunk holding address, made (zeroed, at the head of the list) when
// create is set; null when it does not exist or cannot be made.
data_struct *find_chunk(obx *abx, obx_vma address, bool create) {
  tekhex_data_struct *tdata = tdata_of(abx);
  const obx_vma base = address & ~(chunk_size - 1);
  if (tdata->recent != nullptr && tdata->recent->vma == base)
    return tdata->recent;
  data_struct *d = tdata->data;
  while (d != nullptr && d->vma != base)
    d = d->next;
  if (d == nullptr && create) {
    d = static_cast<data_struct *>(obx_zalloc(abx, sizeof(data_struct)));
    if (d == nullptr)
      return nullptr;
    d->vma = base;
    d->next = tdata->data;
    tdata->data = d;
  }
  if (d != nullptr)
    tdata->recent = d;
  return d;
}

// Applies fn(chunk, offset in chunk, offset in the range, span) to each
// piece of the count bytes from address that lies in one chunk; addresses
// wrap at the top of the 32-bit space.
template <typename Fn>
bool for_each_piece(obx_vma address, obx_size_type count, Fn fn) {
  for (obx_size_type done = 0; done < count;) {
    const obx_vma at = address + done;
    const obx_size_type within = at & (chunk_size - 1);
    const obx_size_type span = std::min<obx_size_type>(chunk_size - within, count - done);
    if (!fn(at, within, done, span))
      return false;
    done += span;
  }
  return true;
}

// ---------------------------------------------------------------- reading

// A cursor over one record body; every read stays inside it.
struct body_cursor {
  const char *p;
  const char *end;

  bool empty() const { return p == end; }

  // A length digit: 0 stands for 16.
  bool length(unsigned *n) {
    if (empty() || !is_hex(*p))
      return false;
    *n = hex_of(*p++);
    if (*n == 0)
      *n = 16;
    return true;
  }

  // A length digit and that many hex digits; the low 32 bits remain.
  bool value(obx_vma *v) {
    unsigned n;
    if (!length(&n) || static_cast<std::size_t>(end - p) < n)
      return false;
    obx_vma result = 0;
    for (unsigned i = 0; i < n; ++i, ++p) {
      if (!is_hex(*p))
        return false;
      result = result << 4 | hex_of(*p);
    }
    *v = result;
    return true;
  }

  // A length digit and that many characters, taken as they are.
  bool name(const char **text, unsigned *n) {
    if (!length(n) || static_cast<std::size_t>(end - p) < *n)
      return false;
    *text = p;
    p += *n;
    return true;
  }
};

char *arena_string(obx *abx, const char *text, std::size_t length) {
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length + 1)));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

bool bad_record() {
  obx_set_error(obx_error_wrong_format);
  return false;
}

bool read_data_record(obx *abx, body_cursor &body) {
  obx_vma address;
  if (!body.value(&address))
    return bad_record();
  // A body that ends inside a hex pair is damaged.
  if ((body.end - body.p) % 2 != 0)
    return bad_record();
  for (; !body.empty(); body.p += 2, ++address) {
    data_struct *d = find_chunk(abx, address, true);
    if (d == nullptr)
      return false;
    const obx_size_type at = address & (chunk_size - 1);
    d->chunk_data[at] = static_cast<obx_byte>(hex_of(body.p[0]) << 4 | hex_of(body.p[1]));
    d->chunk_init[at] = 1;
  }
  return true;
}

// The standard section of that name ("*ABS*" and the like), or null.
asection *standard_section_named(const char *name) {
  for (asection &s : _obx_std_section)
    if (std::strcmp(s.name, name) == 0)
      return &s;
  return nullptr;
}

// The section a symbol record names: an existing one, a standard one, or a
// new one.
asection *section_named(obx *abx, const char *name, unsigned length) {
  char key[17];
  std::memcpy(key, name, length);
  key[length] = '\0';
  if (asection *s = obx_get_section_by_name(abx, key))
    return s;
  if (asection *s = standard_section_named(key))
    return s;
  char *copy = arena_string(abx, name, length);
  return copy != nullptr ? obx_make_section(abx, copy) : nullptr;
}

bool add_symbol(obx *abx, asection *section, char code, body_cursor &body) {
  const char *name;
  unsigned length;
  obx_vma address;
  if (!body.name(&name, &length) || !body.value(&address))
    return bad_record();
  auto *symbol = static_cast<tekhex_symbol_type *>(obx_zalloc(abx, sizeof(tekhex_symbol_type)));
  if (symbol == nullptr)
    return false;
  symbol->symbol.the_obx = abx;
  symbol->symbol.name = arena_string(abx, name, length);
  if (symbol->symbol.name == nullptr)
    return false;
  symbol->symbol.section = section;
  symbol->symbol.flags = code <= '4' ? OBX_SYM_GLOBAL : OBX_SYM_LOCAL;
  symbol->symbol.value = address - section->vma;
  tekhex_data_struct *tdata = tdata_of(abx);
  symbol->prev = tdata->symbols;
  tdata->symbols = symbol;
  ++abx->symcount;
  abx->flags |= OBX_FILE_HAS_SYMBOLS;
  return true;
}

bool read_symbol_record(obx *abx, body_cursor &body) {
  const char *name;
  unsigned length;
  if (!body.name(&name, &length))
    return bad_record();
  asection *section = section_named(abx, name, length);
  if (section == nullptr)
    return false;
  while (!body.empty()) {
    const char item = *body.p++;
    switch (item) {
    case '1': {
      obx_vma start, end;
      // A standard section has no range of its own.
      if (obx_is_const_section(section) || !body.value(&start) || !body.value(&end))
        return bad_record();
      section->vma = section->lma = start;
      section->size = end - start;
      section->flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
      break;
    }
    case '0':
    case '2':
    case '3':
    case '4':
    case '6':
    case '7':
    case '8':
      if (!add_symbol(abx, section, item, body))
        return false;
      break;
    default:
      return bad_record();
    }
  }
  return true;
}

bool first_phase(obx *abx, char type, const char *body, obx_size_type length) {
  body_cursor cursor{body, body + length};
  switch (type) {
  case '6':
    return read_data_record(abx, cursor);
  case '3':
    return read_symbol_record(abx, cursor);
  default:
    return true;
  }
}

bool read_exactly(obx *abx, char *buffer, obx_size_type count) { return obx_bread(buffer, count, abx) == count; }

// Reads every record of the file; checksums are not verified.
bool pass_over(obx *abx) {
  if (obx_seek(abx, 0, SEEK_SET) != 0)
    return false;
  for (;;) {
    char c;
    do {
      if (obx_bread(&c, 1, abx) != 1)
        return true;
    } while (c != '%');
    char head[head_chars];
    if (!read_exactly(abx, head, head_chars))
      return false;
    if (!is_hex(head[0]) || !is_hex(head[1]))
      return true;
    const int body_length = static_cast<int>(hex_of(head[0]) << 4 | hex_of(head[1])) - static_cast<int>(head_chars);
    if (body_length < 0 || body_length > static_cast<int>(max_body))
      return bad_record();
    char body[max_body + 1];
    if (!read_exactly(abx, body, static_cast<obx_size_type>(body_length)))
      return false;
    body[body_length] = '\0';
    if (!first_phase(abx, head[2], body, static_cast<obx_size_type>(body_length)))
      return false;
  }
}

obx_boolean tekhex_mkobject(obx *abx) {
  auto *tdata = static_cast<tekhex_data_struct *>(obx_zalloc(abx, sizeof(tekhex_data_struct)));
  if (tdata == nullptr)
    return FALSE;
  abx->tdata.tekhex_data = tdata;
  return TRUE;
}

const obx_target *tekhex_object_p(obx *abx) {
  tekhex_init();
  char head[4];
  if (obx_seek(abx, 0, SEEK_SET) != 0 || !read_exactly(abx, head, sizeof head))
    return nullptr;
  if (head[0] != '%' || !is_hex(head[1]) || !is_hex(head[2]) || !is_hex(head[3]))
    return nullptr;
  return _obx_probe_preserving(abx, tekhex_mkobject, pass_over);
}

// ---------------------------------------------------------------- contents

bool holds_image(const asection *section) {
  return (section->flags & (OBX_SECT_LOADABLE | OBX_SECT_ALLOCATE)) != 0;
}

// Byte i of the range is the image byte at VMA + offset + i; bytes no data
// record gave, in chunks or not, read as 0.  Nothing is made on the way.
obx_boolean tekhex_get_section_contents(obx *abx, asection *section, void *location, file_ptr offset,
                                        obx_size_type count) {
  if (!holds_image(section))
    return FALSE;
  auto *out = static_cast<obx_byte *>(location);
  const obx_vma address = section->vma + static_cast<obx_vma>(offset);
  return for_each_piece(address, count, [&](obx_vma at, obx_size_type within, obx_size_type done,
                                            obx_size_type span) {
    const data_struct *d = find_chunk(abx, at, false);
    if (d == nullptr)
      std::memset(out + done, 0, span);
    else
      for (obx_size_type i = 0; i < span; ++i)
        out[done + i] = d->chunk_init[within + i] ? d->chunk_data[within + i] : 0;
    return true;
  });
}

// Before the first contents are set, a chunk is made for every block of
// every loaded section, so that the writer's chunk order follows the
// sections'.
bool make_section_chunks(obx *abx) {
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if ((s->flags & OBX_SECT_LOADABLE) == 0)
      continue;
    const obx_vma first = s->vma & ~(chunk_size - 1);
    const std::uint64_t end = std::uint64_t{s->vma} + s->size;
    for (std::uint64_t at = first; at < end; at += chunk_size)
      if (find_chunk(abx, static_cast<obx_vma>(at), true) == nullptr)
        return false;
  }
  return true;
}

// Byte i goes to the image at VMA + offset + i; it counts as data exactly
// when it is not 0.
obx_boolean tekhex_set_section_contents(obx *abx, asection *section, const void *location, file_ptr offset,
                                        obx_size_type count) {
  if (!abx->output_has_begun && !make_section_chunks(abx))
    return FALSE;
  if (!holds_image(section))
    return FALSE;
  const auto *in = static_cast<const obx_byte *>(location);
  const obx_vma address = section->vma + static_cast<obx_vma>(offset);
  return for_each_piece(address, count, [&](obx_vma at, obx_size_type within, obx_size_type done,
                                            obx_size_type span) {
    data_struct *d = find_chunk(abx, at, true);
    if (d == nullptr)
      return false;
    for (obx_size_type i = 0; i < span; ++i) {
      d->chunk_data[within + i] = in[done + i];
      d->chunk_init[within + i] = in[done + i] != 0;
    }
    return true;
  });
}

// ---------------------------------------------------------------- writing

constexpr char upper_digits[] = "0123456789ABCDEF";

// A record body under construction; the longest one the writer makes is a
// data record of 9 + 64 characters.
struct body_text {
  char text[96];
  std::size_t length = 0;

  void put(char c) { text[length++] = c; }

  // The count of significant digits, then the digits; 0 is "10".
  void value(obx_vma v) {
    unsigned digits = 1;
    while (digits < 8 && (v >> (4 * digits)) != 0)
      ++digits;
    put(upper_digits[digits]);
    for (unsigned i = digits; i-- > 0;)
      put(upper_digits[(v >> (4 * i)) & 0xf]);
  }

  // Up to 16 characters after their count (0 for 16); no name is "1$".
  void name(const char *s) {
    const std::size_t n = s == nullptr ? 0 : std::strlen(s);
    if (n == 0) {
      put('1');
      put('$');
      return;
    }
    const std::size_t kept = n < 16 ? n : 16;
    put(upper_digits[kept & 0xf]);
    for (std::size_t i = 0; i < kept; ++i)
      put(s[i]);
  }

  void byte(obx_byte b) {
    put(upper_digits[b >> 4]);
    put(upper_digits[b & 0xf]);
  }
};

bool write_text(obx *abx, const char *text, std::size_t length) {
  return obx_bwrite(text, static_cast<obx_size_type>(length), abx) == length;
}

// "%", the length, the type, the checksum, the body and LF.
bool out(obx *abx, char type, const body_text &body) {
  char record[8 + sizeof body.text];
  const std::size_t length = body.length + head_chars;
  record[0] = '%';
  record[1] = upper_digits[(length >> 4) & 0xf];
  record[2] = upper_digits[length & 0xf];
  record[3] = type;
  unsigned sum = sum_block[static_cast<unsigned char>(record[1])] + sum_block[static_cast<unsigned char>(record[2])] +
                 sum_block[static_cast<unsigned char>(type)];
  for (std::size_t i = 0; i < body.length; ++i)
    sum += sum_block[static_cast<unsigned char>(body.text[i])];
  record[4] = upper_digits[(sum >> 4) & 0xf];
  record[5] = upper_digits[sum & 0xf];
  std::memcpy(record + 6, body.text, body.length);
  record[6 + body.length] = '\n';
  return write_text(abx, record, 7 + body.length);
}

bool write_data(obx *abx) {
  for (const data_struct *d = tdata_of(abx)->data; d != nullptr; d = d->next)
    for (obx_vma at = 0; at < chunk_size; at += block_size) {
      const obx_byte *flags = d->chunk_init + at;
      if (std::memchr(flags, 1, block_size) == nullptr)
        continue;
      body_text body;
      body.value(d->vma + at);
      for (obx_vma i = 0; i < block_size; ++i)
        body.byte(d->chunk_data[at + i]);
      if (!out(abx, '6', body))
        return false;
    }
  return true;
}

bool write_sections(obx *abx) {
  for (const asection *s = abx->sections; s != nullptr; s = s->next) {
    body_text body;
    body.name(s->name);
    body.put('1');
    body.value(s->vma);
    body.value(s->vma + s->size);
    if (!out(abx, '3', body))
      return false;
  }
  return true;
}

// The symbol code of a class letter; 0 for a symbol that is left out, -1
// for a class the format cannot hold.
int symbol_code(asymbol *symbol) {
  const asection *section = symbol->section;
  if (section == nullptr)
    return 0;
  const char letter = obx_decode_symclass(symbol);
  switch (letter) {
  case '?':
    return 0;
  case 'C':
  case 'U':
    return -1;
  case 'A':
    return '2';
  case 'T':
    return '3';
  case 'B':
  case 'D':
  case 'O':
    return '4';
  case 'a':
    return '6';
  case 't':
    return '7';
  case 'b':
  case 'd':
  case 'o':
    return '8';
  default:
    break;
  }
  // Weak undefined and indirect symbols have no address to give.
  if (obx_is_und_section(section) || obx_is_ind_section(section))
    return 0;
  // Other defined classes (read-only data, weak definitions and the like)
  // keep their scope, which is all the reader takes back.
  return (symbol->flags & OBX_SYM_LOCAL) != 0 ? '8' : '4';
}

bool write_symbols(obx *abx) {
  for (unsigned int i = 0; abx->outsymbols != nullptr && i < abx->symcount; ++i) {
    asymbol *symbol = abx->outsymbols[i];
    const int code = symbol_code(symbol);
    if (code == 0)
      continue;
    if (code < 0) {
      obx_set_error(obx_error_wrong_format);
      return false;
    }
    body_text body;
    body.name(symbol->section->name);
    body.put(static_cast<char>(code));
    body.name(symbol->name);
    body.value(symbol->value + symbol->section->vma);
    if (!out(abx, '3', body))
      return false;
  }
  return true;
}

obx_boolean tekhex_write_object_contents(obx *abx) {
  tekhex_init();
  static constexpr char termination[] = "%0781010\n";
  return write_data(abx) && write_sections(abx) && write_symbols(abx) &&
         write_text(abx, termination, sizeof termination - 1);
}

// ---------------------------------------------------------------- symbols

long tekhex_get_symtab_upper_bound(obx *abx) {
  return static_cast<long>((std::uint64_t{abx->symcount} + 1) * sizeof(asymbol *));
}

// The symbols in file order: the list holds them newest first.
long tekhex_canonicalize_symtab(obx *abx, asymbol **table) {
  unsigned int count = 0;
  for (const tekhex_symbol_type *s = tdata_of(abx)->symbols; s != nullptr && count < abx->symcount; s = s->prev)
    ++count;
  unsigned int at = count;
  for (tekhex_symbol_type *s = tdata_of(abx)->symbols; at > 0; s = s->prev)
    table[--at] = &s->symbol;
  table[count] = nullptr;
  return count;
}

asymbol *tekhex_make_empty_symbol(obx *abx) {
  auto *symbol = static_cast<tekhex_symbol_type *>(obx_zalloc(abx, sizeof(tekhex_symbol_type)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.the_obx = abx;
  return &symbol->symbol;
}

void tekhex_print_symbol(obx *abx, void *stream, asymbol *symbol, obx_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(stream);
  switch (how) {
  case obx_print_symbol_name:
    std::fprintf(file, "%s", symbol->name);
    break;
  case obx_print_symbol_more:
    break;
  case obx_print_symbol_all:
    obx_print_symbol_vandf(abx, file, symbol);
    std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
    break;
  }
}

// ---------------------------------------------------------------- vector

constexpr obx_target tekhex_vector() {
  obx_target t = obx_target_defaults();
  t.name = "tekhex";
  t.flavour = obx_target_tekhex_flavour;
  t.object_flags = 0x1bf;
  t.section_flags = 0x177;
  t._obx_check_format[obx_object] = tekhex_object_p;
  t._obx_set_format[obx_object] = tekhex_mkobject;
  t._obx_write_contents[obx_object] = tekhex_write_object_contents;
  t._obx_get_section_contents = tekhex_get_section_contents;
  t._obx_set_section_contents = tekhex_set_section_contents;
  t._obx_get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t._obx_canonicalize_symtab = tekhex_canonicalize_symtab;
  t._obx_make_empty_symbol = tekhex_make_empty_symbol;
  t._obx_print_symbol = tekhex_print_symbol;
  t._obx_get_symbol_info = _obx_generic_get_symbol_info;
  t._read_minisymbols = _obx_generic_read_minisymbols;
  t._minisymbol_to_symbol = _obx_generic_minisymbol_to_symbol;
  obx_target_archive_member(t);
  obx_target_generic_linker(t);
  return t;
}

}  // namespace

constinit const obx_target tekhex_vec = tekhex_vector();

}  // namespace obxlib
