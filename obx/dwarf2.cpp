// The DWARF 2 reader behind line lookup: units, abbreviations, attribute
// values, range lists, line programs and the function and variable entries
// of a unit, decoded lazily and cached in the stash; and the three queries
// (nearest line, find line, inliner chain) over them.
//
// Every read goes through a cursor bounded by the end of its data: a read
// that would pass the end marks the cursor overrun and reads nothing, and
// the caller treats the data as damaged.
#include "dwarf2.h"

#include "elf-obx.h"
#include "elf/dwarf2.h"
#include "libobx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace obxlib {

namespace {

// Finds source positions for addresses and symbols in DWARF 2 data, and steps through inlined
// calls. find_line places the sections of relocatable objects, gathers the debugging information
// once, asks the units already parsed and then parses more until one answers. A unit decodes its
// line program first and its functions and variables second, on the first query that needs them.
// The state lives in a dwarf2_debug behind the caller's pointer; small records sit on a
// descriptor's arena, while section buffers and growing arrays are on the heap until
// _obx_dwarf2_cleanup_stash.
constexpr unsigned ABBREV_HASH_SIZE = 121;
// An array grows by its chunk whenever its count is a multiple of the chunk, so no capacity is
// stored. Elements must be added one at a time for this to hold.
constexpr unsigned ATTR_ALLOC_CHUNK = 4;
constexpr unsigned FILE_ALLOC_CHUNK = 5;
constexpr unsigned DIR_ALLOC_CHUNK = 5;
// Bounds the recursion through specifications, so that an entry which refers back to itself ends
// in a null name.
constexpr int MAX_SPECIFICATION_DEPTH = 16;
constexpr const char *DEBUGDIR = "/usr/local/arm-linux-vistel/lib/debug";

}  // namespace

// A half-open range, low included and high excluded. The first one is embedded in its unit or
// function, and a high of zero there means that no range has been added yet.
struct arange {
  arange *next;
  obx_vma low;
  obx_vma high;
};

struct attr_abbrev {
  unsigned int name;
  unsigned int form;
};

// One abbreviation, chained in its hash bucket. The record is on the arena but attrs is on the
// heap, which is why free_abbrevs releases that array alone.
struct abbrev_info {
  unsigned int number;
  unsigned int tag;
  int has_children;
  unsigned int num_attrs;
  attr_abbrev *attrs;
  abbrev_info *next;
};

struct dwarf_block {
  unsigned int size;
  // Points into the section buffer, so it is valid as long as that buffer is.
  const obx_byte *data;
};

// The form tells which member of u is valid; callers test it with is_string_form or is_block_form
// before using str or blk.
struct attribute {
  unsigned int name;
  unsigned int form;
  union {
    const char *str;
    dwarf_block *blk;
    std::uint64_t val;
    std::int64_t sval;
  } u;
};

struct fileinfo {
  const char *name;
  unsigned int dir;
  unsigned int time;
  unsigned int size;
};

// A row of the line table. prev_line leads to the next lower row, so the list runs from the
// highest address down.
struct line_info {
  line_info *prev_line;
  obx_vma address;
  char *filename;
  unsigned int line;
  unsigned int column;
  // Marks the row that closes a sequence: its address is the end of the code before it, not the
  // start of a new line.
  int end_sequence;
};

struct line_info_table {
  obx *aobx;
  unsigned int num_files;
  unsigned int num_dirs;
  const char *comp_dir;
  // Heap arrays released by free_line_arrays. The names inside them point into the line section's
  // buffer.
  const char **dirs;
  fileinfo *files;
  line_info *last_line;
  // The row below which the last out-of-order row was inserted, tried first for the next one. It
  // is set whenever last_line is.
  line_info *lcl_head;
};

struct funcinfo {
  funcinfo *prev_func;
  // For an inlined function, the nearest function around it; null for others. caller_file and
  // caller_line give the place of the call.
  funcinfo *caller_func;
  char *caller_file;
  unsigned int caller_line;
  char *file;
  unsigned int line;
  int tag;
  const char *name;
  ::obxlib::arange arange;
  // Null until a query by symbol matches this entry; from then on it answers only for symbols of
  // that section. The same holds for varinfo.
  asection *sec;
};

struct varinfo {
  varinfo *prev_var;
  char *file;
  unsigned int line;
  int tag;
  const char *name;
  obx_vma addr;
  asection *sec;
  // Starts as 1 and is cleared by an external flag or a fixed address. Entries that keep it are
  // left out of symbol queries.
  unsigned int stack : 1;
};

struct comp_unit {
  comp_unit *next_unit;
  comp_unit *prev_unit;
  obx *aobx;
  ::obxlib::arange arange;
  const char *name;
  const char *comp_dir;
  abbrev_info **abbrevs;
  // Once set it stays set: the unit holds no address and is not decoded again.
  int error;
  int stmtlist;
  obx_vma line_offset;
  // The start of the unit's length field, the point from which references between its entries are
  // counted.
  const obx_byte *info_ptr_unit;
  const obx_byte *first_child_die_ptr;
  const obx_byte *end_ptr;
  line_info_table *line_table;
  funcinfo *function_table;
  varinfo *variable_table;
  dwarf2_debug *stash;
  unsigned char addr_size;
  unsigned char offset_size;
  // The unit's low_pc, added to the pairs of its range lists until a list selects another base.
  obx_vma base_address;
  // Set once the unit's names are in the hash tables; its entry lists must not grow afterwards.
  int cached;
  // The nearest-line index, built on the unit's first nearest-line query:
  // the rows in ascending order and every function range sorted by start.
  const line_info **rows;
  unsigned int row_count;
  struct function_range *ranges;
  unsigned int range_count;
  int indexed;
};

// One range of a function entry; seq is its place in the order the entries
// and their ranges are searched, which settles ties.
struct function_range {
  obx_vma low;
  obx_vma high;
  obx_vma max_high;  // the highest end of this and every earlier range
  unsigned int seq;
  funcinfo *func;
};

// A section of a relocatable object that was given a made-up address, kept so that later queries
// use the same one.
struct loadable_section {
  asection *section;
  obx_vma adj_vma;
};

struct info_list_node {
  info_list_node *next;
  void *info;
};

// root must stay the first member, because the hash table hands out obx_hash_entry pointers that
// are cast to this type.
struct info_hash_entry {
  obx_hash_entry root;
  info_list_node *head;
};

struct info_hash_table {
  obx_hash_table base;
};

struct dwarf2_debug {
  // Units are linked in at the front, so this is the newest and last_comp_unit the oldest;
  // next_unit leads to older units and prev_unit to newer ones.
  comp_unit *all_comp_units;
  comp_unit *last_comp_unit;
  // Where the next unit starts. It stays null when gathering failed, which makes later queries
  // fail without another attempt.
  const obx_byte *info_ptr;
  const obx_byte *info_ptr_end;
  ::obxlib::obx *obx;
  asection *sec;
  const obx_byte *sec_info_ptr;
  asymbol **syms;
  obx_byte *dwarf_abbrev_buffer;
  obx_size_type dwarf_abbrev_size;
  obx_byte *dwarf_line_buffer;
  obx_size_type dwarf_line_size;
  // On the arena, unlike the abbreviation, line and range buffers, so cleanup does not free it.
  obx_byte *dwarf_str_buffer;
  obx_size_type dwarf_str_size;
  obx_byte *dwarf_ranges_buffer;
  obx_size_type dwarf_ranges_size;
  funcinfo *inliner_chain;
  unsigned int loadable_section_count;
  loadable_section *loadable_sections;
  unsigned int info_hash_count;
  info_hash_table *funcinfo_hash_table;
  info_hash_table *varinfo_hash_table;
  // The newest unit whose names are in the hash tables; those linked after it still have to be
  // entered.
  comp_unit *hash_units_head;
  // 0 while the tables have not been built, 1 when they are in use, 2 after a failure, when
  // queries go back to walking the units.
  int info_hash_status;
  // The separate debugging file this reader opened, closed with the stash.
  ::obxlib::obx *debug_file;
  char *debug_file_name;
};

// A debugging section's contents, relocated when the descriptor is a
// relocatable object, after checking that it has contents inside the file.
obx_byte *_obx_debug_section_contents(obx *abx, asection *s, asymbol **symbols, obx_byte *buffer) {
  if (!_obx_section_holds_file_contents(abx, s))
    return nullptr;
  return obx_simple_get_relocated_section_contents(abx, s, buffer, symbols);
}

namespace {

// ---------------------------------------------------------------- bounded reading

struct cursor {
  obx *abx;
  const obx_byte *p;
  const obx_byte *end;
  bool overrun;

  // After one failed request the cursor is pinned to its end and further reads give 0 or null, so
  // a caller may read several fields in a row and test overrun once. With 3 bytes left, need(4)
  // fails and those 3 bytes are given up too.
  bool need(std::size_t count) {
    if (overrun || static_cast<std::size_t>(end - p) < count) {
      overrun = true;
      p = end;
      return false;
    }
    return true;
  }
  bool at_end() const { return p >= end; }
};

cursor make_cursor(obx *abx, const obx_byte *start, const obx_byte *end) { return cursor{abx, start, end, false}; }

unsigned read_1_byte(cursor &c) {
  if (!c.need(1))
    return 0;
  return *c.p++;
}

unsigned read_2_bytes(cursor &c) {
  if (!c.need(2))
    return 0;
  unsigned value = obx_get_16(c.abx, c.p);
  c.p += 2;
  return value;
}

std::uint32_t read_4_bytes(cursor &c) {
  if (!c.need(4))
    return 0;
  std::uint32_t value = obx_get_32(c.abx, c.p);
  c.p += 4;
  return value;
}

std::uint64_t read_8_bytes(cursor &c) {
  if (!c.need(8))
    return 0;
  std::uint64_t value = obx_get_64(c.abx, c.p);
  c.p += 8;
  return value;
}

std::uint64_t read_offset(cursor &c, unsigned offset_size) {
  return offset_size == 8 ? read_8_bytes(c) : read_4_bytes(c);
}

// Seven bits are taken from each byte, lowest first: 0x96 0x01 gives 0x16 + (1 << 7) = 150. Bits
// past the 64th are dropped, but their bytes are still consumed so that the cursor ends up after
// the number.
std::uint64_t read_unsigned_leb128(cursor &c) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  for (;;) {
    if (!c.need(1))
      return result;
    unsigned byte = *c.p++;
    if (shift < 64)
      result |= std::uint64_t{byte & 0x7fu} << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      return result;
  }
}

std::int64_t read_signed_leb128(cursor &c) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  unsigned byte = 0;
  for (;;) {
    if (!c.need(1))
      return static_cast<std::int64_t>(result);
    byte = *c.p++;
    if (shift < 64)
      result |= std::uint64_t{byte & 0x7fu} << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  // Copies the sign bit of the last byte upwards: the single byte 0x7e gives 126 with shift 7, and
  // setting the bits from 7 up makes it -2. At 64 or more there is nothing left to fill, and the
  // shift itself would be undefined.
  if (shift < 64 && (byte & 0x40) != 0)
    result |= ~std::uint64_t{0} << shift;
  return static_cast<std::int64_t>(result);
}

// A NUL-terminated string in place; NULL for an empty one.  A string whose
// NUL lies past the end overruns.
const char *read_string(cursor &c) {
  // Null stands both for an empty string and for an overrun, so a caller that must tell them apart
  // looks at the cursor.
  if (c.overrun)
    return nullptr;
  const void *nul = std::memchr(c.p, 0, static_cast<std::size_t>(c.end - c.p));
  if (nul == nullptr) {
    c.overrun = true;
    c.p = c.end;
    return nullptr;
  }
  const char *text = reinterpret_cast<const char *>(c.p);
  c.p = static_cast<const obx_byte *>(nul) + 1;
  return *text == '\0' ? nullptr : text;
}

std::uint64_t read_address_sized(cursor &c, unsigned size) {
  // Some ELF targets treat addresses as signed: there the two bytes of 0xfffe become
  // 0xfffffffffffffffe, elsewhere they stay 0xfffe.
  bool sign = obx_get_flavour(c.abx) == obx_target_elf_flavour && get_elf_backend_data(c.abx)->sign_extend_vma;
  switch (size) {
  case 8:
    return read_8_bytes(c);
  case 4: {
    std::uint32_t v = read_4_bytes(c);
    return sign ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))) : v;
  }
  case 2: {
    unsigned v = read_2_bytes(c);
    return sign ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v))) : v;
  }
  // Other sizes abort, so a unit's address size has to be checked before its first address is
  // read; parse_comp_unit does that.
  default:
    _obx_abort("dwarf2", __LINE__, "read_address");
  }
}

std::uint64_t read_address(const comp_unit *unit, cursor &c) { return read_address_sized(c, unit->addr_size); }

void dwarf_error(const char *message) {
  _obx_error_handler(_(message));
  obx_set_error(obx_error_bad_value);
}

// ---------------------------------------------------------------- section contents

bool is_debug_info_name(const char *name) {
  // 17 is the length of the prefix, so whatever follows it in the section's name is ignored.
  return std::strcmp(name, ".debug_info") == 0 || std::strncmp(name, ".zyx.linkonce.wi.", 17) == 0;
}

asection *find_debug_info(obx *abx, asection *after) {
  for (asection *s = after != nullptr ? after->next : abx->sections; s != nullptr; s = s->next)
    if (is_debug_info_name(s->name))
      return s;
  return nullptr;
}

// Loads a named section relocated into a heap buffer once; a missing section
// reports message.
bool load_section(dwarf2_debug *stash, const char *name, const char *message, obx_byte **buffer,
                  obx_size_type *size) {
  // A buffer that is already set is the mark of a loaded section, and buffer and size are stored
  // together only after success. A failed load is therefore tried again by the next caller.
  if (*buffer != nullptr)
    return true;
  asection *s = obx_get_section_by_name(stash->obx, name);
  if (s == nullptr) {
    dwarf_error(message);
    return false;
  }
  obx_byte *contents = _obx_debug_section_contents(stash->obx, s, stash->syms, nullptr);
  if (contents == nullptr)
    return false;
  *buffer = contents;
  *size = s->size;
  return true;
}

bool load_str_section(dwarf2_debug *stash) {
  if (stash->dwarf_str_buffer != nullptr)
    return true;
  asection *s = obx_get_section_by_name(stash->obx, ".debug_str");
  if (s == nullptr) {
    dwarf_error("Dwarf Error: Can't find .debug_str section.");
    return false;
  }
  // The strings are read as they stand, without relocation. An empty section fails here without a
  // message.
  obx_size_type size = readable_size(s);
  if (size == 0 || !_obx_section_holds_file_contents(stash->obx, s))
    return false;
  auto *buffer = static_cast<obx_byte *>(obx_alloc(stash->obx, size));
  if (buffer == nullptr || !obx_get_section_contents(stash->obx, s, buffer, 0, size))
    return false;
  stash->dwarf_str_buffer = buffer;
  stash->dwarf_str_size = size;
  return true;
}

// ---------------------------------------------------------------- attributes

const char *read_indirect_string(comp_unit *unit, cursor &c) {
  std::uint64_t offset = read_offset(c, unit->offset_size);
  if (c.overrun)
    return nullptr;
  dwarf2_debug *stash = unit->stash;
  if (!load_str_section(stash))
    return nullptr;
  if (offset >= stash->dwarf_str_size) {
    _obx_error_handler(_("Dwarf Error: DW_FORM_strp offset (%lu) greater than or equal to .debug_str size (%lu)."),
                       static_cast<unsigned long>(offset), static_cast<unsigned long>(stash->dwarf_str_size));
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  const obx_byte *start = stash->dwarf_str_buffer + offset;
  std::size_t left = stash->dwarf_str_size - static_cast<std::size_t>(offset);
  // The string must end inside the section. A bad offset or a missing NUL yields a null string but
  // leaves the cursor valid, so the rest of the entry can still be read.
  if (std::memchr(start, 0, left) == nullptr)
    return nullptr;
  const char *text = reinterpret_cast<const char *>(start);
  return *text == '\0' ? nullptr : text;
}

bool read_block(comp_unit *unit, cursor &c, std::uint64_t size, attribute *attr) {
  // The length may have 64 bits, so it is capped before the conversion to size_t, which could
  // otherwise cut it down to a small number that passes. A length over 32 bits is refused in any
  // case, because blk->size could not hold it.
  if (c.overrun || !c.need(static_cast<std::size_t>(size > 0xffffffffu ? 0xffffffffu : size)) || size > 0xffffffffu) {
    c.overrun = true;
    c.p = c.end;
    return false;
  }
  auto *blk = static_cast<dwarf_block *>(obx_alloc(unit->aobx, sizeof(dwarf_block)));
  if (blk == nullptr)
    return false;
  blk->size = static_cast<unsigned int>(size);
  blk->data = c.p;
  c.p += size;
  attr->u.blk = blk;
  return true;
}

// Fills attr's value from the form at the cursor.  A chain of indirect forms
// is followed in a loop, never by recursion.
void read_attribute_value(attribute *attr, unsigned form, comp_unit *unit, cursor &c) {
  // Each round consumes at least one byte or overruns, so the loop ends.
  while (form == DW_FORM_indirect && !c.overrun)
    form = static_cast<unsigned>(read_unsigned_leb128(c));
  attr->form = form;
  // Clears the whole union, so that a read which fails part-way leaves a null pointer or zero and
  // not leftover bytes.
  attr->u.val = 0;
  switch (form) {
  case DW_FORM_addr:
  case DW_FORM_ref_addr:
    attr->u.val = read_address(unit, c);
    break;
  case DW_FORM_block2:
    // The cursor is passed by reference, so by the time read_block runs, reading the length has
    // already moved it to the first byte of the block.
    read_block(unit, c, read_2_bytes(c), attr);
    break;
  case DW_FORM_block4:
    read_block(unit, c, read_4_bytes(c), attr);
    break;
  case DW_FORM_block:
    read_block(unit, c, read_unsigned_leb128(c), attr);
    break;
  case DW_FORM_block1:
    read_block(unit, c, read_1_byte(c), attr);
    break;
  case DW_FORM_data2:
  case DW_FORM_ref2:
    attr->u.val = read_2_bytes(c);
    break;
  case DW_FORM_data4:
  case DW_FORM_ref4:
    attr->u.val = read_4_bytes(c);
    break;
  case DW_FORM_data8:
  case DW_FORM_ref8:
    attr->u.val = read_8_bytes(c);
    break;
  case DW_FORM_string:
    attr->u.str = read_string(c);
    break;
  case DW_FORM_strp:
    attr->u.str = read_indirect_string(unit, c);
    break;
  case DW_FORM_data1:
  case DW_FORM_ref1:
  case DW_FORM_flag:
    attr->u.val = read_1_byte(c);
    break;
  case DW_FORM_sdata:
    attr->u.sval = read_signed_leb128(c);
    break;
  case DW_FORM_udata:
  case DW_FORM_ref_udata:
    attr->u.val = read_unsigned_leb128(c);
    break;
  default:
    // After an overrun the form itself may be invented, so no message is given; the caller sees
    // the cursor's state.
    if (c.overrun)
      break;
    _obx_error_handler(_("Dwarf Error: Invalid or unhandled FORM value: %u."), form);
    obx_set_error(obx_error_bad_value);
    break;
  }
}

void read_attribute(attribute *attr, const attr_abbrev *abbrev, comp_unit *unit, cursor &c) {
  attr->name = abbrev->name;
  read_attribute_value(attr, abbrev->form, unit, c);
}

bool is_block_form(unsigned form) {
  return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
}

bool is_string_form(unsigned form) { return form == DW_FORM_string || form == DW_FORM_strp; }

// ---------------------------------------------------------------- abbreviations

abbrev_info *lookup_abbrev(unsigned number, abbrev_info **abbrevs) {
  for (abbrev_info *a = abbrevs[number % ABBREV_HASH_SIZE]; a != nullptr; a = a->next)
    if (a->number == number)
      return a;
  return nullptr;
}

// The bucket array and the records belong to the arena and stay. Clearing attrs makes a second
// call on the same table harmless.
void free_abbrevs(abbrev_info **abbrevs) {
  if (abbrevs == nullptr)
    return;
  for (unsigned i = 0; i < ABBREV_HASH_SIZE; ++i)
    for (abbrev_info *a = abbrevs[i]; a != nullptr; a = a->next) {
      std::free(a->attrs);
      a->attrs = nullptr;
    }
}

bool add_abbrev_attr(abbrev_info *abbrev, unsigned name, unsigned form) {
  // True at counts 0, 4, 8 and so on: the fifth attribute finds the count at 4 and enlarges the
  // array to 8. On failure the old array stays with the abbreviation for the caller to free.
  if (abbrev->num_attrs % ATTR_ALLOC_CHUNK == 0) {
    void *grown = obx_realloc2(abbrev->attrs, abbrev->num_attrs + ATTR_ALLOC_CHUNK, sizeof(attr_abbrev));
    if (grown == nullptr)
      return false;
    abbrev->attrs = static_cast<attr_abbrev *>(grown);
  }
  abbrev->attrs[abbrev->num_attrs++] = attr_abbrev{name, form};
  return true;
}

// The abbreviation table at offset, or NULL (a message for a missing section
// or a bad offset; data running past the section fails with bad value).
abbrev_info **read_abbrevs(std::uint64_t offset, dwarf2_debug *stash) {
  if (!load_section(stash, ".debug_abbrev", "Dwarf Error: Can't find .debug_abbrev section.",
                    &stash->dwarf_abbrev_buffer, &stash->dwarf_abbrev_size))
    return nullptr;
  if (offset >= stash->dwarf_abbrev_size) {
    _obx_error_handler(_("Dwarf Error: Abbrev offset (%lu) greater than or equal to .debug_abbrev size (%lu)."),
                       static_cast<unsigned long>(offset), static_cast<unsigned long>(stash->dwarf_abbrev_size));
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  auto **abbrevs = static_cast<abbrev_info **>(obx_zalloc2(stash->obx, ABBREV_HASH_SIZE, sizeof(abbrev_info *)));
  if (abbrevs == nullptr)
    return nullptr;
  cursor c = make_cursor(stash->obx, stash->dwarf_abbrev_buffer + offset,
                         stash->dwarf_abbrev_buffer + stash->dwarf_abbrev_size);
  unsigned number = static_cast<unsigned>(read_unsigned_leb128(c));
  while (number != 0 && !c.overrun) {
    auto *abbrev = static_cast<abbrev_info *>(obx_zalloc(stash->obx, sizeof(abbrev_info)));
    if (abbrev == nullptr) {
      free_abbrevs(abbrevs);
      return nullptr;
    }
    abbrev->number = number;
    abbrev->tag = static_cast<unsigned>(read_unsigned_leb128(c));
    abbrev->has_children = static_cast<int>(read_1_byte(c));
    for (;;) {
      unsigned name = static_cast<unsigned>(read_unsigned_leb128(c));
      unsigned form = static_cast<unsigned>(read_unsigned_leb128(c));
      // The list ends with a pair whose name is zero; its form has been read by then, so the
      // cursor stands at the next abbreviation.
      if (name == 0 || c.overrun)
        break;
      if (!add_abbrev_attr(abbrev, name, form)) {
        // This abbreviation is not in a bucket yet, so free_abbrevs would miss its attributes.
        std::free(abbrev->attrs);
        free_abbrevs(abbrevs);
        return nullptr;
      }
    }
    // Linked in before the overrun test, so that the failure path below also frees the attributes
    // of an abbreviation that was cut short.
    abbrev->next = abbrevs[number % ABBREV_HASH_SIZE];
    abbrevs[number % ABBREV_HASH_SIZE] = abbrev;
    // A table that reaches the end of the section without a closing zero is accepted.
    if (c.overrun || c.at_end())
      break;
    number = static_cast<unsigned>(read_unsigned_leb128(c));
    // A number that is already present ends the table, so a number has one entry in it.
    if (lookup_abbrev(number, abbrevs) != nullptr)
      break;
  }
  if (c.overrun) {
    free_abbrevs(abbrevs);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  return abbrevs;
}

// ---------------------------------------------------------------- ranges

bool arange_add(obx *abx, arange *first, obx_vma low, obx_vma high) {
  // A zero high marks the embedded first range as unused. Later ranges are joined when they touch:
  // [0x100, 0x120) and then [0x120, 0x140) become [0x100, 0x140). Others are put in right after
  // the first, so the list is not sorted.
  if (first->high == 0) {
    first->low = low;
    first->high = high;
    return true;
  }
  for (arange *r = first; r != nullptr; r = r->next) {
    if (r->high == low) {
      r->high = high;
      return true;
    }
    if (r->low == high) {
      r->low = low;
      return true;
    }
  }
  auto *range = static_cast<arange *>(obx_zalloc(abx, sizeof(arange)));
  if (range == nullptr)
    return false;
  range->low = low;
  range->high = high;
  range->next = first->next;
  first->next = range;
  return true;
}

bool comp_unit_contains_address(const comp_unit *unit, obx_vma addr) {
  if (unit->error)
    return false;
  for (const arange *r = &unit->arange; r != nullptr; r = r->next)
    if (r->low <= addr && addr < r->high)
      return true;
  return false;
}

// Adds the range list at offset; false when the list runs past its section.
bool read_rangelist(comp_unit *unit, arange *first, std::uint64_t offset) {
  dwarf2_debug *stash = unit->stash;
  // A missing section is reported but does not fail the unit, which goes on without these ranges.
  // An offset outside the section, or a list that is cut short, does fail.
  if (!load_section(stash, ".debug_ranges", "Dwarf Error: Can't find .debug_ranges section.",
                    &stash->dwarf_ranges_buffer, &stash->dwarf_ranges_size))
    return true;
  if (offset >= stash->dwarf_ranges_size) {
    obx_set_error(obx_error_bad_value);
    return false;
  }
  cursor c = make_cursor(unit->aobx, stash->dwarf_ranges_buffer + offset,
                         stash->dwarf_ranges_buffer + stash->dwarf_ranges_size);
  // The largest address of the unit's size: 0xffff for 2 bytes, 0xffffffff for 4. The comparison
  // below masks with it because read_address may have sign-extended the value.
  std::uint64_t all_ones = unit->addr_size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * unit->addr_size)) - 1;
  obx_vma base = unit->base_address;
  for (;;) {
    std::uint64_t low = read_address(unit, c);
    std::uint64_t high = read_address(unit, c);
    if (c.overrun) {
      obx_set_error(obx_error_bad_value);
      return false;
    }
    if (low == 0 && high == 0)
      return true;
    // A low of all ones is not a range but selects a new base for the pairs after it. With base
    // 0x8000 the pair 0x10, 0x20 adds [0x8010, 0x8020).
    if ((low & all_ones) == all_ones && (high & all_ones) != all_ones)
      base = static_cast<obx_vma>(high);
    else if (!arange_add(unit->aobx, first, static_cast<obx_vma>(base + low), static_cast<obx_vma>(base + high)))
      return false;
  }
}

// ---------------------------------------------------------------- line programs

bool is_absolute_name(const char *name) {
  // Names in DOS style count too: a leading backslash or a second character ':' makes a name
  // absolute, whatever system this runs on.
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

char *heap_copy(const char *text) {
  std::size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length)));
  if (copy != nullptr)
    std::memcpy(copy, text, length);
  return copy;
}

char *join_path(const char *dir, const char *subdir, const char *name) {
  // The 2 covers one slash and the NUL; a subdirectory adds its own slash. For "/src", "lib" and
  // "a.c" that is 4 + 3 + 2 + 3 + 1 = 13 bytes, and "/src/lib/a.c" has 12 characters.
  std::size_t length = std::strlen(dir) + std::strlen(name) + 2 + (subdir != nullptr ? std::strlen(subdir) + 1 : 0);
  auto *path = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length)));
  if (path == nullptr)
    return nullptr;
  char *out = path;
  for (const char *part : {dir, subdir, name}) {
    if (part == nullptr)
      continue;
    if (out != path)
      *out++ = '/';
    std::size_t n = std::strlen(part);
    std::memcpy(out, part, n);
    out += n;
  }
  *out = '\0';
  return path;
}

// The file name of file number n on the heap; "<unknown>" for a number
// outside the table.
char *concat_filename(const line_info_table *table, std::uint64_t n) {
  // File numbers start at 1. Zero gives the placeholder without a message, since it stands for no
  // file, while a number past the table is reported as damage.
  if (n == 0 || n > table->num_files) {
    if (n != 0)
      _obx_error_handler(_("Dwarf Error: mangled line number section (bad file number)."));
    return heap_copy("<unknown>");
  }
  const fileinfo &file = table->files[n - 1];
  const char *name = file.name != nullptr ? file.name : "";
  if (is_absolute_name(name))
    return heap_copy(name);
  const char *subdir = nullptr;
  // Directory numbers start at 1 as well; zero, or a number outside the table, leaves the file
  // relative to the compilation directory.
  if (file.dir != 0 && file.dir <= table->num_dirs)
    subdir = table->dirs[file.dir - 1];
  const char *dir = nullptr;
  if (subdir == nullptr || !is_absolute_name(subdir))
    dir = table->comp_dir;
  // Without a compilation directory, or with an absolute subdirectory, the subdirectory takes the
  // leading place. If that is missing as well, the bare name is returned.
  if (dir == nullptr) {
    dir = subdir;
    subdir = nullptr;
  }
  if (dir == nullptr)
    return heap_copy(name);
  return join_path(dir, subdir, name);
}

char *arena_copy(obx *abx, const char *text) {
  std::size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length)));
  if (copy != nullptr)
    std::memcpy(copy, text, length);
  return copy;
}

// concat_filename's answer copied onto the arena.
char *arena_filename(comp_unit *unit, const line_info_table *table, std::uint64_t n) {
  // The table has to be decoded before a unit's entries are scanned, or their file numbers could
  // not be turned into names.
  if (table == nullptr)
    return nullptr;
  char *heap = concat_filename(table, n);
  if (heap == nullptr)
    return nullptr;
  char *copy = arena_copy(unit->aobx, heap);
  std::free(heap);
  return copy;
}

bool new_line_sorts_after(const line_info *a, const line_info *b) {
  // At one address the row that ends a sequence sorts below an ordinary row. When one sequence
  // ends at 0x20 and another starts there, a lookup of 0x20 thus lands on the starting row.
  return a->address > b->address || (a->address == b->address && a->end_sequence < b->end_sequence);
}

bool add_line_info(line_info_table *table, obx_vma address, const char *filename, unsigned line, unsigned column,
                   int end_sequence) {
  auto *info = static_cast<line_info *>(obx_zalloc(table->aobx, sizeof(line_info)));
  if (info == nullptr)
    return false;
  info->address = address;
  info->line = line;
  info->column = column;
  info->end_sequence = end_sequence;
  if (filename != nullptr && filename[0] != '\0') {
    // The row gets its own copy, because run_sequence frees its current name when the file
    // changes.
    info->filename = arena_copy(table->aobx, filename);
    if (info->filename == nullptr)
      return false;
  }
  line_info *head = table->last_line;
  // A row with the same address and the same end mark replaces the newest one, so the later of the
  // two is kept. lcl_head must follow, or it would point to a row that is no longer in the list.
  if (head != nullptr && head->address == address && head->end_sequence == end_sequence) {
    info->prev_line = head->prev_line;
    table->last_line = info;
    if (table->lcl_head == head)
      table->lcl_head = info;
  } else if (head == nullptr || new_line_sorts_after(info, head)) {
    // The usual case: rows arrive in ascending order and become the new head at once.
    info->prev_line = head;
    table->last_line = info;
    if (table->lcl_head == nullptr)
      table->lcl_head = info;
  } else if (!new_line_sorts_after(info, table->lcl_head) &&
             (table->lcl_head->prev_line == nullptr || new_line_sorts_after(info, table->lcl_head->prev_line))) {
    // A row from a sequence placed lower in memory often belongs just below the previous one,
    // which saves walking the list.
    info->prev_line = table->lcl_head->prev_line;
    table->lcl_head->prev_line = info;
  } else {
    line_info *upper = head;
    line_info *lower = head->prev_line;
    // Walks down until the row fits between upper and lower; with no lower row left it becomes the
    // lowest. The place is then remembered in lcl_head for the rows that follow.
    while (lower != nullptr && !(new_line_sorts_after(info, lower) && !new_line_sorts_after(info, upper))) {
      upper = lower;
      lower = lower->prev_line;
    }
    table->lcl_head = upper;
    info->prev_line = upper->prev_line;
    upper->prev_line = info;
  }
  return true;
}

// Frees the arrays only: the table and its rows are on the arena. The pointers are cleared, so
// calling it again does no harm.
void free_line_arrays(line_info_table *table) {
  std::free(table->dirs);
  std::free(table->files);
  table->dirs = nullptr;
  table->files = nullptr;
}

bool add_file(line_info_table *table, cursor &c) {
  const char *name = read_string(c);
  unsigned dir = static_cast<unsigned>(read_unsigned_leb128(c));
  unsigned time = static_cast<unsigned>(read_unsigned_leb128(c));
  unsigned size = static_cast<unsigned>(read_unsigned_leb128(c));
  // One test covers the four reads above, and it comes before the table is touched, so a damaged
  // entry is not added.
  if (c.overrun)
    return false;
  if (table->num_files % FILE_ALLOC_CHUNK == 0) {
    void *grown = obx_realloc2(table->files, table->num_files + FILE_ALLOC_CHUNK, sizeof(fileinfo));
    if (grown == nullptr)
      return false;
    table->files = static_cast<fileinfo *>(grown);
  }
  table->files[table->num_files++] = fileinfo{name, dir, time, size};
  return true;
}

struct line_head {
  unsigned minimum_instruction_length;
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  obx_byte *standard_opcode_lengths;
};

// Reads the header after the version field up to the file table.
bool read_line_head(comp_unit *unit, line_info_table *table, cursor &c, unsigned offset_size, line_head *lh) {
  // The header's length is read only to get past it; the end of the header is found by reading its
  // lists.
  read_offset(c, offset_size);
  lh->minimum_instruction_length = read_1_byte(c);
  read_1_byte(c);
  // The byte is signed: 0xfb means that special opcodes start at five lines backwards.
  lh->line_base = static_cast<std::int8_t>(read_1_byte(c));
  lh->line_range = read_1_byte(c);
  lh->opcode_base = read_1_byte(c);
  if (c.overrun)
    return false;
  // line_range is a divisor in run_sequence, so zero must be refused here.
  if (lh->line_range == 0) {
    dwarf_error("Dwarf Error: mangled line number section.");
    return false;
  }
  // At least one element, because entry 0 is written even when opcode_base is zero.
  unsigned entries = lh->opcode_base > 0 ? lh->opcode_base : 1;
  lh->standard_opcode_lengths = static_cast<obx_byte *>(obx_alloc(unit->aobx, entries));
  if (lh->standard_opcode_lengths == nullptr)
    return false;
  lh->standard_opcode_lengths[0] = 1;
  for (unsigned i = 1; i < lh->opcode_base; ++i)
    lh->standard_opcode_lengths[i] = static_cast<obx_byte>(read_1_byte(c));
  for (;;) {
    const char *dir = read_string(c);
    // The empty string that closes the directory list comes back as null; an overrun ends the loop
    // as well and is picked up after the file table.
    if (dir == nullptr || c.overrun)
      break;
    if (table->num_dirs % DIR_ALLOC_CHUNK == 0) {
      void *grown = obx_realloc2(table->dirs, table->num_dirs + DIR_ALLOC_CHUNK, sizeof(const char *));
      if (grown == nullptr)
        return false;
      table->dirs = static_cast<const char **>(grown);
    }
    table->dirs[table->num_dirs++] = dir;
  }
  // Peeks at the first byte, since an empty name closes the file list. The test for the end has to
  // come before the byte is read.
  while (!c.overrun && !c.at_end() && *c.p != 0)
    if (!add_file(table, c))
      return false;
  // Consumes that closing byte; if the data ended without one, this read overruns and the header
  // fails.
  read_1_byte(c);
  return !c.overrun;
}

// The registers of the line program at the start of a sequence. low starts at the highest 32-bit
// address and high at zero, so the first row sets both.
struct line_state {
  obx_vma address = 0;
  char *filename = nullptr;
  unsigned line = 1;
  unsigned column = 0;
  obx_vma low = 0xffffffffu;
  obx_vma high = 0;
};

bool append_row(line_info_table *table, line_state &s, int end_sequence) {
  if (!add_line_info(table, s.address, s.filename, s.line, s.column, end_sequence))
    return false;
  if (s.address < s.low)
    s.low = s.address;
  if (s.address > s.high)
    s.high = s.address;
  return true;
}

// Runs one sequence; false on damaged data or a failed allocation.
bool run_sequence(comp_unit *unit, line_info_table *table, cursor &c, const line_head &lh) {
  line_state s;
  // A sequence starts in file 1. The name is on the heap, owned by this function and freed at its
  // end or when the file changes.
  if (table->num_files != 0)
    s.filename = concat_filename(table, 1);
  bool ok = true;
  bool ended = false;
  while (ok && !ended && !c.at_end()) {
    unsigned op = read_1_byte(c);
    // Tested before the switch, so a header with a small opcode_base turns opcodes that are
    // otherwise standard into special ones.
    if (op >= lh.opcode_base) {
      unsigned adj = (op - lh.opcode_base) & 0xffu;
      // One special opcode moves address and line and adds a row. With opcode_base 13, line_base
      // -5, line_range 14 and instruction length 4, opcode 75 gives adj 62: 62 / 14 = 4 moves the
      // address by 16, and the remainder 6 moves the line by -5 + 6 = 1.
      s.address += (adj / lh.line_range) * lh.minimum_instruction_length;
      s.line += static_cast<unsigned>(lh.line_base + static_cast<int>(adj % lh.line_range));
      ok = append_row(table, s, 0);
      continue;
    }
    switch (op) {
    case DW_LNS_extended_op: {
      // The length of the extended opcode is dropped; the operations handled here read their own
      // operands.
      read_unsigned_leb128(c);
      unsigned ext = read_1_byte(c);
      if (c.overrun)
        break;
      if (ext == DW_LNE_end_sequence) {
        // The closing row is added first, because append_row is what raises high to the end
        // address. The span of the sequence then becomes part of the unit's ranges.
        ok = append_row(table, s, 1) && arange_add(unit->aobx, &unit->arange, s.low, s.high);
        ended = true;
      } else if (ext == DW_LNE_set_address) {
        s.address = static_cast<obx_vma>(read_address(unit, c));
      } else if (ext == DW_LNE_define_file) {
        ok = add_file(table, c);
      } else {
        dwarf_error("Dwarf Error: mangled line number section.");
        ok = false;
      }
      break;
    }
    case DW_LNS_copy:
      ok = append_row(table, s, 0);
      break;
    case DW_LNS_advance_pc:
      s.address += lh.minimum_instruction_length * static_cast<obx_vma>(read_unsigned_leb128(c));
      break;
    case DW_LNS_advance_line:
      s.line += static_cast<unsigned>(read_signed_leb128(c));
      break;
    case DW_LNS_set_file:
      // The rows hold copies, so the old name can go before the next one is made.
      std::free(s.filename);
      s.filename = concat_filename(table, read_unsigned_leb128(c));
      break;
    case DW_LNS_set_column:
      s.column = static_cast<unsigned>(read_unsigned_leb128(c));
      break;
    case DW_LNS_negate_stmt:
    case DW_LNS_set_basic_block:
      break;
    case DW_LNS_const_add_pc:
      // Advances as far as special opcode 255 would, but leaves the line alone and adds no row:
      // with the numbers above, (255 - 13) / 14 = 17 instructions, or 68 bytes.
      s.address += lh.minimum_instruction_length * ((255 - lh.opcode_base) / lh.line_range);
      break;
    case DW_LNS_fixed_advance_pc:
      // This operand is in bytes and is not multiplied by the instruction length.
      s.address += read_2_bytes(c);
      break;
    default:
      // An opcode unknown here is skipped by the operand count from the header. op is below
      // opcode_base at this point, so the index lies inside the array.
      for (unsigned i = 0; i < lh.standard_opcode_lengths[op]; ++i)
        read_unsigned_leb128(c);
      break;
    }
    if (c.overrun)
      ok = false;
  }
  std::free(s.filename);
  if (c.overrun)
    obx_set_error(obx_error_bad_value);
  return ok;
}

line_info_table *decode_line_info(comp_unit *unit, dwarf2_debug *stash) {
  if (!load_section(stash, ".debug_line", "Dwarf Error: Can't find .debug_line section.", &stash->dwarf_line_buffer,
                    &stash->dwarf_line_size))
    return nullptr;
  if (unit->line_offset >= stash->dwarf_line_size) {
    _obx_error_handler(_("Dwarf Error: Line offset (%lu) greater than or equal to .debug_line size (%lu)."),
                       static_cast<unsigned long>(unit->line_offset),
                       static_cast<unsigned long>(stash->dwarf_line_size));
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  auto *table = static_cast<line_info_table *>(obx_zalloc(unit->aobx, sizeof(line_info_table)));
  // The table is on the arena, so the failure paths below have just its two heap arrays to
  // release.
  if (table == nullptr)
    return nullptr;
  table->aobx = unit->aobx;
  table->comp_dir = unit->comp_dir;
  const obx_byte *buffer_end = stash->dwarf_line_buffer + stash->dwarf_line_size;
  cursor c = make_cursor(unit->aobx, stash->dwarf_line_buffer + unit->line_offset, buffer_end);
  std::uint64_t length = read_4_bytes(c);
  unsigned offset_size = 4;
  // Four bytes of all ones announce that the real length follows in 8 bytes and that offsets are 8
  // bytes wide too.
  if (length == 0xffffffffu) {
    length = read_8_bytes(c);
    offset_size = 8;
  } else if (length == 0 && unit->addr_size == 8) {
    length = read_4_bytes(c);
    offset_size = 8;
  }
  if (c.overrun || length > static_cast<std::uint64_t>(buffer_end - c.p)) {
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  // The cursor now ends with this unit's program, so a damaged program cannot run on into the next
  // one.
  c.end = c.p + length;
  read_2_bytes(c);
  line_head lh{};
  bool ok = read_line_head(unit, table, c, offset_size, &lh);
  if (!ok && c.overrun)
    obx_set_error(obx_error_bad_value);
  // The program is a series of sequences, each starting from fresh registers. One that fails
  // discards the whole table, which in turn marks the unit as bad.
  while (ok && !c.at_end())
    ok = run_sequence(unit, table, c, lh);
  if (!ok) {
    free_line_arrays(table);
    return nullptr;
  }
  return table;
}

// ---------------------------------------------------------------- function and variable entries

// The name of the DIE at ref (an offset from the start of the unit),
// following specifications to a bounded depth.
const char *find_abstract_instance_name(comp_unit *unit, std::uint64_t ref, int depth) {
  std::uint32_t offset = static_cast<std::uint32_t>(ref);
  // The target must lie inside this unit; the offset is counted from its length field, not from
  // its first entry.
  if (depth > MAX_SPECIFICATION_DEPTH || offset >= static_cast<std::size_t>(unit->end_ptr - unit->info_ptr_unit))
    return nullptr;
  cursor c = make_cursor(unit->aobx, unit->info_ptr_unit + offset, unit->end_ptr);
  unsigned number = static_cast<unsigned>(read_unsigned_leb128(c));
  if (number == 0 || c.overrun)
    return nullptr;
  abbrev_info *abbrev = lookup_abbrev(number, unit->abbrevs);
  if (abbrev == nullptr) {
    _obx_error_handler(_("Dwarf Error: Could not find abbrev number %u."), number);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  const char *name = nullptr;
  for (unsigned i = 0; i < abbrev->num_attrs && !c.overrun; ++i) {
    attribute attr;
    read_attribute(&attr, &abbrev->attrs[i], unit, c);
    if (c.overrun)
      break;
    // A linkage name replaces whatever was found before it, while a plain name is taken only when
    // there is none yet. A specification is looked up one level deeper.
    if (attr.name == DW_AT_specification)
      name = find_abstract_instance_name(unit, attr.u.val, depth + 1);
    else if (attr.name == DW_AT_name && is_string_form(attr.form) && name == nullptr)
      name = attr.u.str;
    else if (attr.name == DW_AT_MIPS_linkage_name && is_string_form(attr.form))
      name = attr.u.str;
  }
  return name;
}

// The low and high addresses of one entry, collected until its attributes have been read, because
// the two arrive separately. A high of zero means that none was given.
struct die_ranges {
  obx_vma low = 0;
  obx_vma high = 0;
};

// False comes only from a range list that cannot be read. File numbers are turned into names at
// once, with the line table decoded before.
bool read_function_attribute(comp_unit *unit, funcinfo *func, const attribute &attr, die_ranges &pc) {
  const line_info_table *table = unit->line_table;
  switch (attr.name) {
  case DW_AT_call_file:
    func->caller_file = arena_filename(unit, table, attr.u.val);
    break;
  case DW_AT_call_line:
    func->caller_line = static_cast<unsigned>(attr.u.val);
    break;
  case DW_AT_abstract_origin:
    func->name = find_abstract_instance_name(unit, attr.u.val, 0);
    break;
  case DW_AT_name:
    // Does not replace a name that came from the abstract origin or the linkage name.
    if (func->name == nullptr && is_string_form(attr.form))
      func->name = attr.u.str;
    break;
  case DW_AT_MIPS_linkage_name:
    if (is_string_form(attr.form))
      func->name = attr.u.str;
    break;
  case DW_AT_low_pc:
    pc.low = static_cast<obx_vma>(attr.u.val);
    break;
  case DW_AT_high_pc:
    pc.high = static_cast<obx_vma>(attr.u.val);
    break;
  case DW_AT_ranges:
    return read_rangelist(unit, &func->arange, attr.u.val);
  case DW_AT_decl_file:
    func->file = arena_filename(unit, table, attr.u.val);
    break;
  case DW_AT_decl_line:
    func->line = static_cast<unsigned>(attr.u.val);
    break;
  default:
    break;
  }
  return true;
}

void read_variable_attribute(comp_unit *unit, varinfo *var, const attribute &attr) {
  switch (attr.name) {
  case DW_AT_name:
    if (is_string_form(attr.form))
      var->name = attr.u.str;
    break;
  case DW_AT_decl_file:
    var->file = arena_filename(unit, unit->line_table, attr.u.val);
    break;
  case DW_AT_decl_line:
    var->line = static_cast<unsigned>(attr.u.val);
    break;
  case DW_AT_external:
    if (attr.u.val != 0)
      var->stack = 0;
    break;
  case DW_AT_location:
    // A location that starts with a plain address means fixed storage. The form is tested first
    // because blk is valid for block forms only.
    if (is_block_form(attr.form) && attr.u.blk != nullptr && attr.u.blk->size != 0 &&
        attr.u.blk->data[0] == DW_OP_addr) {
      var->stack = 0;
      // The address is taken only when it is the entire expression: with 4-byte addresses the
      // block must have 1 + 4 = 5 bytes. Otherwise addr stays zero.
      if (attr.u.blk->size == unsigned{unit->addr_size} + 1) {
        cursor c = make_cursor(unit->aobx, attr.u.blk->data + 1, attr.u.blk->data + attr.u.blk->size);
        var->addr = static_cast<obx_vma>(read_address(unit, c));
      }
    }
    break;
  default:
    break;
  }
}

bool scan_unit_for_symbols(comp_unit *unit) {
  unsigned size = 32;
  auto **nested = static_cast<funcinfo **>(obx_malloc2(size, sizeof(funcinfo *)));
  if (nested == nullptr)
    return false;
  // Levels count from 1, and nested[level] is the function last seen at that level, or null for
  // other kinds of entry. Slot 0 is not used.
  unsigned level = 1;
  nested[1] = nullptr;
  cursor c = make_cursor(unit->aobx, unit->first_child_die_ptr, unit->end_ptr);
  bool ok = true;
  while (ok && level > 0 && !c.at_end()) {
    unsigned number = static_cast<unsigned>(read_unsigned_leb128(c));
    if (c.overrun) {
      ok = false;
      break;
    }
    // A zero number closes the current list of children. Closing level 1 ends the walk.
    if (number == 0) {
      --level;
      continue;
    }
    abbrev_info *abbrev = lookup_abbrev(number, unit->abbrevs);
    if (abbrev == nullptr) {
      _obx_error_handler(_("Dwarf Error: Could not find abbrev number %u."), number);
      obx_set_error(obx_error_bad_value);
      ok = false;
      break;
    }
    funcinfo *func = nullptr;
    varinfo *var = nullptr;
    if (abbrev->tag == DW_TAG_subprogram || abbrev->tag == DW_TAG_entry_point ||
        abbrev->tag == DW_TAG_inlined_subroutine) {
      func = static_cast<funcinfo *>(obx_zalloc(unit->aobx, sizeof(funcinfo)));
      if (func == nullptr) {
        ok = false;
        break;
      }
      func->tag = static_cast<int>(abbrev->tag);
      // Entries are put in at the front, so the unit's lists run from the last DIE to the first.
      func->prev_func = unit->function_table;
      unit->function_table = func;
      // Looks outwards for the nearest function. For a function at level 1, a block at 2 and an
      // inlined call at 3, slot 2 is null and slot 1 gives the caller.
      if (abbrev->tag == DW_TAG_inlined_subroutine)
        for (unsigned i = level - 1; i >= 1 && func->caller_func == nullptr; --i)
          func->caller_func = nested[i];
      nested[level] = func;
    } else {
      if (abbrev->tag == DW_TAG_variable) {
        var = static_cast<varinfo *>(obx_zalloc(unit->aobx, sizeof(varinfo)));
        if (var == nullptr) {
          ok = false;
          break;
        }
        var->tag = static_cast<int>(abbrev->tag);
        // Taken to be on the stack until an attribute shows otherwise.
        var->stack = 1;
        var->prev_var = unit->variable_table;
        unit->variable_table = var;
      }
      // Clears what an earlier sibling left here, so that the children of this entry are not
      // credited to the wrong function.
      nested[level] = nullptr;
    }
    if (unit->cached)
      obx_assert("dwarf2", __LINE__);
    die_ranges pc;
    for (unsigned i = 0; i < abbrev->num_attrs && ok; ++i) {
      attribute attr;
      read_attribute(&attr, &abbrev->attrs[i], unit, c);
      if (c.overrun)
        ok = false;
      else if (func != nullptr)
        ok = read_function_attribute(unit, func, attr, pc);
      else if (var != nullptr)
        read_variable_attribute(unit, var, attr);
    }
    if (!ok)
      break;
    // Done after the attribute loop, when both ends are known. Ranges from a range list have been
    // added by then, and this one joins them.
    if (func != nullptr && pc.high != 0 && !arange_add(unit->aobx, &func->arange, pc.low, pc.high)) {
      ok = false;
      break;
    }
    if (abbrev->has_children) {
      ++level;
      // Levels 1 to 31 fit the first allocation; reaching 32 doubles it before the slot is
      // written.
      if (level >= size) {
        void *grown = obx_realloc2(nested, size * 2, sizeof(funcinfo *));
        if (grown == nullptr) {
          ok = false;
          break;
        }
        nested = static_cast<funcinfo **>(grown);
        size *= 2;
      }
      nested[level] = nullptr;
    }
  }
  if (c.overrun)
    obx_set_error(obx_error_bad_value);
  std::free(nested);
  return ok;
}

bool comp_unit_maybe_decode_line_info(comp_unit *unit, dwarf2_debug *stash) {
  if (unit->error)
    return false;
  if (unit->line_table != nullptr)
    return true;
  // A unit without a line program cannot answer queries, so it is marked bad and not examined
  // again.
  if (!unit->stmtlist) {
    unit->error = 1;
    return false;
  }
  unit->line_table = decode_line_info(unit, stash);
  if (unit->line_table == nullptr) {
    unit->error = 1;
    return false;
  }
  // Runs after line_table is set, since the scan needs it for file names. A failure marks the unit
  // bad although the table stays in place for cleanup to free.
  if (unit->first_child_die_ptr < unit->end_ptr && !scan_unit_for_symbols(unit)) {
    unit->error = 1;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- unit headers

// A machine-name prefix ending in ".:" before a '/' is dropped.
const char *strip_machine_prefix(const char *dir) {
  if (dir == nullptr)
    return nullptr;
  const char *colon = std::strchr(dir, ':');
  // "box.:/src" becomes "/src". The test that the colon is not the first character must come
  // before colon[-1] is read.
  if (colon != nullptr && colon != dir && colon[-1] == '.' && colon[1] == '/')
    return colon + 1;
  return dir;
}

// Reads the unit DIE's attributes into the new unit; false when they run
// past the unit.
bool read_unit_die(comp_unit *unit, abbrev_info *abbrev, cursor &c) {
  die_ranges pc;
  for (unsigned i = 0; i < abbrev->num_attrs; ++i) {
    attribute attr;
    read_attribute(&attr, &abbrev->attrs[i], unit, c);
    // The caller frees the abbreviations on failure; the unit has not been linked into the stash
    // by then.
    if (c.overrun)
      return false;
    switch (attr.name) {
    case DW_AT_name:
      if (is_string_form(attr.form))
        unit->name = attr.u.str;
      break;
    case DW_AT_stmt_list:
      unit->stmtlist = 1;
      unit->line_offset = static_cast<obx_vma>(attr.u.val);
      break;
    case DW_AT_low_pc:
      pc.low = static_cast<obx_vma>(attr.u.val);
      unit->base_address = pc.low;
      break;
    case DW_AT_high_pc:
      pc.high = static_cast<obx_vma>(attr.u.val);
      break;
    case DW_AT_comp_dir:
      if (is_string_form(attr.form))
        unit->comp_dir = strip_machine_prefix(attr.u.str);
      break;
    case DW_AT_ranges:
      // An unreadable range list marks the unit bad but lets parsing go on, so the units after it
      // can still be reached.
      if (!read_rangelist(unit, &unit->arange, attr.u.val))
        unit->error = 1;
      break;
    default:
      break;
    }
  }
  if (pc.high != 0)
    arange_add(unit->aobx, &unit->arange, pc.low, pc.high);
  // The children follow the unit's own attributes directly, so the cursor's position after the
  // loop is where the scan starts.
  unit->first_child_die_ptr = c.p;
  return true;
}

// Parses the header and unit DIE of the unit whose length field starts at
// unit_start and whose header starts at header; NULL on failure.
comp_unit *parse_comp_unit(dwarf2_debug *stash, const obx_byte *unit_start, const obx_byte *header,
                           const obx_byte *end, unsigned offset_size) {
  obx *abx = stash->obx;
  cursor c = make_cursor(abx, header, end);
  unsigned version = read_2_bytes(c);
  if (offset_size != 4 && offset_size != 8)
    obx_assert("dwarf2", __LINE__);
  std::uint64_t abbrev_offset = read_offset(c, offset_size);
  unsigned addr_size = read_1_byte(c);
  // One test for the three fields above; nothing read so far has been acted on except as a number.
  if (c.overrun) {
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  if (version != 2) {
    _obx_error_handler(_("Dwarf Error: found dwarf version '%u', this reader only handles version 2 information."),
                       version);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  if (addr_size > 4) {
    _obx_error_handler(
        _("Dwarf Error: found address size '%u', this reader can not handle sizes greater than '%u'."), addr_size,
        4u);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  // Together with the test before it this lets just 2 and 4 pass, which keeps read_address_sized
  // away from its abort.
  if (addr_size != 2 && addr_size != 4 && addr_size != 8) {
    _obx_error_handler("Dwarf Error: found address size '%u', this reader can only handle address sizes '2', '4' "
                       "and '8'.",
                       addr_size);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  abbrev_info **abbrevs = read_abbrevs(abbrev_offset, stash);
  if (abbrevs == nullptr)
    return nullptr;
  unsigned number = static_cast<unsigned>(read_unsigned_leb128(c));
  abbrev_info *abbrev = nullptr;
  if (c.overrun) {
    obx_set_error(obx_error_bad_value);
  } else if (number == 0) {
    _obx_error_handler(_("Dwarf Error: Bad abbrev number: %u."), number);
    obx_set_error(obx_error_bad_value);
  } else if ((abbrev = lookup_abbrev(number, abbrevs)) == nullptr) {
    _obx_error_handler(_("Dwarf Error: Could not find abbrev number %u."), number);
    obx_set_error(obx_error_bad_value);
  }
  // Allocated only when the abbreviation was found, so the null test below covers a bad number and
  // a failed allocation alike.
  auto *unit = abbrev != nullptr ? static_cast<comp_unit *>(obx_zalloc(abx, sizeof(comp_unit))) : nullptr;
  if (unit == nullptr) {
    // Cleanup visits linked units only, so a table whose unit is given up must be freed here.
    free_abbrevs(abbrevs);
    return nullptr;
  }
  unit->aobx = abx;
  unit->addr_size = static_cast<unsigned char>(addr_size);
  unit->offset_size = static_cast<unsigned char>(offset_size);
  unit->abbrevs = abbrevs;
  unit->end_ptr = end;
  unit->stash = stash;
  unit->info_ptr_unit = unit_start;
  if (!read_unit_die(unit, abbrev, c)) {
    free_abbrevs(abbrevs);
    obx_set_error(obx_error_bad_value);
    return nullptr;
  }
  return unit;
}

// ---------------------------------------------------------------- queries in one unit

obx_vma range_size(const arange &r) { return r.high - r.low; }

// Builds the unit's nearest-line index on the arena; false when allocation
// fails.
bool build_nearest_index(comp_unit *unit) {
  unsigned rows = 0;
  for (const line_info *l = unit->line_table->last_line; l != nullptr; l = l->prev_line)
    ++rows;
  unsigned ranges = 0;
  for (funcinfo *f = unit->function_table; f != nullptr; f = f->prev_func)
    for (const arange *r = &f->arange; r != nullptr; r = r->next)
      ++ranges;
  // One element more than needed, so that a unit without rows or functions does not ask for zero
  // elements; a null result then means failure.
  unit->rows = static_cast<const line_info **>(obx_alloc2(unit->aobx, rows + 1, sizeof(line_info *)));
  unit->ranges = static_cast<function_range *>(obx_alloc2(unit->aobx, ranges + 1, sizeof(function_range)));
  if (unit->rows == nullptr || unit->ranges == nullptr)
    return false;
  // The list runs from the highest row down, so filling from the back gives ascending order
  // without sorting.
  unsigned i = rows;
  for (const line_info *l = unit->line_table->last_line; l != nullptr; l = l->prev_line)
    unit->rows[--i] = l;
  unsigned n = 0;
  // n is recorded as seq before the sort, which keeps the order of the function list for settling
  // ties.
  for (funcinfo *f = unit->function_table; f != nullptr; f = f->prev_func)
    for (const arange *r = &f->arange; r != nullptr; r = r->next, ++n)
      unit->ranges[n] = function_range{r->low, r->high, 0, n, f};
  std::stable_sort(unit->ranges, unit->ranges + n,
                   [](const function_range &a, const function_range &b) { return a.low < b.low; });
  // A running maximum in sorted order. It lets innermost_function stop as soon as no earlier range
  // can reach the address.
  obx_vma max_high = 0;
  for (unsigned k = 0; k < n; ++k) {
    if (unit->ranges[k].high > max_high)
      max_high = unit->ranges[k].high;
    unit->ranges[k].max_high = max_high;
  }
  unit->row_count = rows;
  unit->range_count = n;
  unit->indexed = 1;
  return true;
}

// The innermost function holding addr: the smallest range holding it, the
// first one searched on a tie.
funcinfo *innermost_function(const comp_unit *unit, obx_vma addr) {
  // Ranges that start above addr are cut off by the binary search and the rest is walked
  // backwards. With [0x100, 0x200) and [0x120, 0x130) and addr 0x180, the second does not hold it,
  // but its max_high of 0x200 keeps the walk going to the first.
  const function_range *begin = unit->ranges;
  const function_range *end = begin + unit->range_count;
  const function_range *after = std::upper_bound(
      begin, end, addr, [](obx_vma a, const function_range &r) { return a < r.low; });
  const function_range *best = nullptr;
  for (const function_range *r = after; r != begin;) {
    --r;
    if (r->max_high <= addr)
      break;
    if (addr < r->high) {
      obx_vma size = r->high - r->low;
      obx_vma best_size = best != nullptr ? best->high - best->low : 0;
      if (best == nullptr || size < best_size || (size == best_size && r->seq < best->seq))
        best = r;
    }
  }
  return best != nullptr ? best->func : nullptr;
}

// The rows are searched from the highest down in pairs (lower, upper); with
// the rows sorted, the only pair that can hold addr is the one whose lower
// row is the last row at or below addr.
bool comp_unit_find_nearest_line(comp_unit *unit, obx_vma addr, const char **filename, const char **functionname,
                                 unsigned int *line, dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash))
    return false;
  // Built after decoding, when the rows and functions of the unit are complete.
  if (!unit->indexed && !build_nearest_index(unit))
    return false;
  funcinfo *function = innermost_function(unit, addr);
  if (function != nullptr) {
    *functionname = function->name;
    // Remembers the inlined function, so that _obx_dwarf2_find_inliner_info can step out from it
    // after this query.
    if (function->tag == DW_TAG_inlined_subroutine)
      stash->inliner_chain = function;
  }
  *filename = nullptr;
  unsigned n = unit->row_count;
  // Without rows a function name alone still counts as an answer.
  if (n == 0)
    return function != nullptr;
  const line_info *fallback = unit->rows[0];
  bool found_line = false;
  if (addr > unit->rows[n - 1]->address) {
    fallback = unit->rows[n - 1];
  } else {
    const line_info **after = std::upper_bound(
        unit->rows, unit->rows + n, addr, [](obx_vma a, const line_info *row) { return a < row->address; });
    std::size_t lower_index = static_cast<std::size_t>(after - unit->rows);
    // An index of 0 means addr lies below the first row, and n that it equals the highest address;
    // neither has a pair of rows around it.
    if (lower_index > 0 && lower_index < n) {
      const line_info *lower = unit->rows[lower_index - 1];
      const line_info *upper = unit->rows[lower_index];
      obx_vma function_start = 0;
      if (function != nullptr) {
        function_start = function->arange.low;
        for (const arange *r = function->arange.next; r != nullptr; r = r->next)
          if (r->low < function_start)
            function_start = r->low;
      }
      const line_info *candidate = lower;
      // When the function starts between the two rows, the lower row belongs to code before it.
      // With rows at 0x100 and 0x110, a function from 0x108 and addr 0x10a, the upper row is
      // reported.
      if (function != nullptr && function_start <= addr && function_start > lower->address &&
          function_start < upper->address)
        candidate = upper;
      *filename = candidate->filename;
      *line = candidate->line;
      found_line = true;
      // A lower row that does not end a sequence settles the query. After one that does, the
      // fallback below steps in if the file name is still null and a function was found.
      if (!lower->end_sequence)
        return true;
    }
  }
  if (*filename == nullptr && function != nullptr) {
    *filename = fallback->filename;
    *line = fallback->line;
    return true;
  }
  return found_line || function != nullptr;
}

// An entry not yet tied to a section matches all of them.
bool same_section(const asection *entry_sec, const asection *sec) { return entry_sec == nullptr || entry_sec == sec; }

bool name_matches(const char *a, const char *b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// The smallest function of that name whose range holds addr, or NULL.
funcinfo *better_function(funcinfo *best, funcinfo *candidate, const asymbol *sym, obx_vma addr) {
  if (!same_section(candidate->sec, sym->section) || !name_matches(candidate->name, sym->name))
    return best;
  // Strictly smaller, so on a tie the candidate met first is kept.
  for (const arange *r = &candidate->arange; r != nullptr; r = r->next)
    if (r->low <= addr && addr < r->high && (best == nullptr || range_size(*r) < range_size(best->arange)))
      best = candidate;
  return best;
}

bool variable_matches(const varinfo *v, const asymbol *sym, obx_vma addr) {
  // Address equality is required here; a variable has no range that could hold an address inside
  // it.
  return !v->stack && v->file != nullptr && name_matches(v->name, sym->name) && v->addr == addr &&
         same_section(v->sec, sym->section);
}

bool comp_unit_find_line(comp_unit *unit, asymbol *sym, obx_vma addr, const char **filename, unsigned int *line,
                         dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash))
    return false;
  if ((sym->flags & OBX_SYM_FUNCTION) != 0) {
    funcinfo *best = nullptr;
    for (funcinfo *f = unit->function_table; f != nullptr; f = f->prev_func)
      best = better_function(best, f, sym, addr);
    if (best == nullptr)
      return false;
    // Ties the function to the symbol's section. In objects whose sections share addresses this
    // keeps it from answering for another section later.
    best->sec = sym->section;
    *filename = best->file;
    *line = best->line;
    return true;
  }
  for (varinfo *v = unit->variable_table; v != nullptr; v = v->prev_var)
    if (variable_matches(v, sym, addr)) {
      v->sec = sym->section;
      *filename = v->file;
      *line = v->line;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- name tables

obx_hash_entry *info_hash_table_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *string) {
  // Called with null to make an entry of this table's own, larger size; the base function then
  // fills the part it knows, and head is set last.
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(info_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = obx_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    reinterpret_cast<info_hash_entry *>(entry)->head = nullptr;
  return entry;
}

info_hash_table *create_info_hash_table(obx *abx) {
  auto *table = static_cast<info_hash_table *>(obx_alloc(abx, sizeof(info_hash_table)));
  if (table == nullptr)
    return nullptr;
  // The record is on the arena but the table keeps storage of its own, so cleanup has to call
  // obx_hash_table_free on it.
  if (!obx_hash_table_init(&table->base, info_hash_table_newfunc, sizeof(info_hash_entry))) {
    obx_release(abx, table);
    return nullptr;
  }
  return table;
}

bool insert_info_hash_table(info_hash_table *table, const char *key, void *info) {
  auto *entry = reinterpret_cast<info_hash_entry *>(obx_hash_lookup(&table->base, key, TRUE, FALSE));
  if (entry == nullptr)
    return false;
  auto *node = static_cast<info_list_node *>(obx_hash_allocate(&table->base, sizeof(info_list_node)));
  if (node == nullptr)
    return false;
  node->info = info;
  // Entries of the same name go in at the front, so a lookup sees the one entered last first.
  node->next = entry->head;
  entry->head = node;
  return true;
}

info_list_node *lookup_info_hash_table(info_hash_table *table, const char *key) {
  auto *entry = reinterpret_cast<info_hash_entry *>(obx_hash_lookup(&table->base, key, FALSE, FALSE));
  return entry != nullptr ? entry->head : nullptr;
}

// Reverses a unit's entry list in place, so that entries go into the name
// tables in DIE order.
template <typename Info, Info *Info::*Link>
Info *reverse_list(Info *head) {
  Info *reversed = nullptr;
  while (head != nullptr) {
    Info *next = head->*Link;
    head->*Link = reversed;
    reversed = head;
    head = next;
  }
  return reversed;
}

funcinfo *reverse_funcinfo_list(funcinfo *head) { return reverse_list<funcinfo, &funcinfo::prev_func>(head); }
varinfo *reverse_varinfo_list(varinfo *head) { return reverse_list<varinfo, &varinfo::prev_var>(head); }

// The lists are turned to DIE order, entered and turned back. As the name lists grow at the front,
// a lookup then meets entries in the same order as a walk of the unit's own list, and ties are
// settled alike.
bool enter_unit_names(dwarf2_debug *stash, comp_unit *unit) {
  bool ok = true;
  unit->function_table = reverse_funcinfo_list(unit->function_table);
  for (funcinfo *f = unit->function_table; f != nullptr && ok; f = f->prev_func)
    if (f->name != nullptr)
      ok = insert_info_hash_table(stash->funcinfo_hash_table, f->name, f);
  // Reached after a failed insertion too, because ok only ends the loop; the list must regain its
  // order either way.
  unit->function_table = reverse_funcinfo_list(unit->function_table);
  unit->variable_table = reverse_varinfo_list(unit->variable_table);
  // The same conditions as in variable_matches, so the lookup in the table has only address and
  // section left to compare.
  for (varinfo *v = unit->variable_table; v != nullptr && ok; v = v->prev_var)
    if (!v->stack && v->file != nullptr && v->name != nullptr)
      ok = insert_info_hash_table(stash->varinfo_hash_table, v->name, v);
  unit->variable_table = reverse_varinfo_list(unit->variable_table);
  unit->cached = 1;
  return ok;
}

bool stash_maybe_update_info_hash_tables(dwarf2_debug *stash) {
  if (stash->hash_units_head == stash->all_comp_units)
    return true;
  // Continues with the unit linked after the last one entered, or with the oldest when none has
  // been. Going from old to new keeps the newest unit's names in front, as in all_comp_units.
  comp_unit *unit = stash->hash_units_head != nullptr ? stash->hash_units_head->prev_unit : stash->last_comp_unit;
  for (; unit != nullptr; unit = unit->prev_unit) {
    if (stash->info_hash_status == 2)
      obx_assert("dwarf2", __LINE__);
    if (!comp_unit_maybe_decode_line_info(unit, stash)) {
      // A single unit that cannot be decoded gives up the tables for good; queries then walk the
      // units, which passes over bad ones.
      stash->info_hash_status = 2;
      return false;
    }
    if (unit->cached)
      obx_assert("dwarf2", __LINE__);
    if (!enter_unit_names(stash, unit)) {
      stash->info_hash_status = 2;
      return false;
    }
  }
  stash->hash_units_head = stash->all_comp_units;
  return true;
}

bool info_hash_lookup_funcinfo(info_hash_table *table, asymbol *sym, obx_vma addr, const char **filename,
                               unsigned int *line) {
  funcinfo *best = nullptr;
  for (info_list_node *node = lookup_info_hash_table(table, sym->name); node != nullptr; node = node->next)
    best = better_function(best, static_cast<funcinfo *>(node->info), sym, addr);
  if (best == nullptr)
    return false;
  best->sec = sym->section;
  *filename = best->file;
  *line = best->line;
  return true;
}

bool info_hash_lookup_varinfo(info_hash_table *table, asymbol *sym, obx_vma addr, const char **filename,
                              unsigned int *line) {
  for (info_list_node *node = lookup_info_hash_table(table, sym->name); node != nullptr; node = node->next) {
    auto *v = static_cast<varinfo *>(node->info);
    if (v->addr == addr && same_section(v->sec, sym->section)) {
      v->sec = sym->section;
      *filename = v->file;
      *line = v->line;
      return true;
    }
  }
  return false;
}

bool stash_find_line_fast(dwarf2_debug *stash, asymbol *sym, obx_vma addr, const char **filename,
                          unsigned int *line) {
  // Functions and variables have separate tables, so a function and a variable of the same name
  // are not confused.
  if ((sym->flags & OBX_SYM_FUNCTION) != 0)
    return info_hash_lookup_funcinfo(stash->funcinfo_hash_table, sym, addr, filename, line);
  return info_hash_lookup_varinfo(stash->varinfo_hash_table, sym, addr, filename, line);
}

// ---------------------------------------------------------------- placing sections of objects

bool place_sections(obx *abx, dwarf2_debug *stash) {
  if (stash->loadable_section_count != 0) {
    // Later queries put back the addresses chosen the first time. The gathered data was relocated
    // against them, so new ones would not match.
    for (unsigned i = 0; i < stash->loadable_section_count; ++i)
      stash->loadable_sections[i].section->vma = stash->loadable_sections[i].adj_vma;
    return true;
  }
  auto placeable = [](const asection *s) {
    // Sections of an object file usually all start at address 0, which would make an address
    // ambiguous. Those that are loaded and hold bytes are laid out one after another; a section
    // with an address keeps it.
    return s->vma == 0 && (s->flags & OBX_SECT_LOADABLE) != 0 && readable_size(s) != 0;
  };
  unsigned count = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next)
    if (placeable(s))
      ++count;
  if (count == 0)
    return true;
  auto *placed = static_cast<loadable_section *>(obx_zalloc2(abx, count, sizeof(loadable_section)));
  if (placed == nullptr)
    return false;
  obx_vma last_vma = 0;
  unsigned i = 0;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    if (!placeable(s))
      continue;
    if (last_vma != 0) {
      // Rounds up to the section's alignment: last_vma 0x105 with power 2 gives (0x105 + 3) & ~3 =
      // 0x108. A power of 32 or more counts as no alignment, since the shift could exceed the
      // type.
      obx_vma align = s->alignment_power < 32 ? obx_vma{1} << s->alignment_power : 0;
      if (align > 1)
        s->vma = (last_vma + align - 1) & ~(align - 1);
      else
        s->vma = last_vma;
    }
    placed[i].section = s;
    placed[i].adj_vma = s->vma;
    ++i;
    last_vma = s->vma + s->size;
  }
  stash->loadable_sections = placed;
  stash->loadable_section_count = count;
  return true;
}

// Zero is the right value to restore, because only sections that had address 0 were recorded.
void unplace_sections(dwarf2_debug *stash) {
  for (unsigned i = 0; i < stash->loadable_section_count; ++i)
    stash->loadable_sections[i].section->vma = 0;
}

// ---------------------------------------------------------------- gathering

// Opens the separate debugging file, or NULL when there is none to use.
obx *open_debug_file(obx *abx, dwarf2_debug *stash) {
  char *name = obx_follow_zyx_debuglink(abx, DEBUGDIR);
  if (name == nullptr)
    return nullptr;
  obx *debug = obx_openr(name, nullptr);
  if (debug == nullptr) {
    std::free(name);
    return nullptr;
  }
  // A file without debugging information is of no use and is closed at once. The name is freed on
  // each failure path; on success both it and the file belong to the stash.
  if (!obx_check_format(debug, obx_object) || find_debug_info(debug, nullptr) == nullptr) {
    obx_close(debug);
    std::free(name);
    return nullptr;
  }
  stash->debug_file = debug;
  stash->debug_file_name = name;
  return debug;
}

// The next debugging-information section after `after` (the first when NULL)
// that holds bytes in the file.  One without contents would only read as
// zeros, which hold no unit, while its size, taken from the file, may be
// anything: gathering it would allocate and walk that many bytes for nothing.
asection *next_info_with_contents(obx *abx, asection *after) {
  asection *s = find_debug_info(abx, after);
  while (s != nullptr && (s->flags & OBX_SECT_HAS_CONTENTS) == 0)
    s = find_debug_info(abx, s);
  return s;
}

// Gathers every debugging-information section into one buffer; false (and
// info_ptr left NULL) when there is nothing usable.
bool gather_debug_info(obx *abx, dwarf2_debug *stash, asymbol **symbols) {
  obx *debug = abx;
  if (find_debug_info(abx, nullptr) == nullptr) {
    debug = open_debug_file(abx, stash);
    if (debug == nullptr)
      return false;
  }
  asection *first = next_info_with_contents(debug, nullptr);
  std::uint64_t total = 0;
  for (asection *s = first; s != nullptr; s = next_info_with_contents(debug, s)) {
    // Each size is checked against the file before it is added, so the total is not built from an
    // invented size.
    if (!_obx_section_contents_within_file(debug, s))
      return false;
    total += s->size;
  }
  // The sum is kept in 64 bits and refused beyond 32, before it is narrowed for the allocation.
  if (total == 0 || total > 0xffffffffu)
    return false;
  auto *buffer = static_cast<obx_byte *>(obx_alloc(debug, static_cast<obx_size_type>(total)));
  if (buffer == nullptr)
    return false;
  const obx_byte *end = buffer;
  for (asection *s = first; s != nullptr; s = next_info_with_contents(debug, s)) {
    if (s->size == 0)
      continue;
    // The expression is a writable pointer to the place where end stands. end moves only after a
    // successful read, so sections are packed without gaps.
    if (_obx_debug_section_contents(debug, s, symbols, buffer + (end - buffer)) != nullptr)
      end += s->size;
  }
  if (end != buffer + total)
    obx_assert("dwarf2", __LINE__);
  // Set only now that everything has succeeded; a null info_ptr is what tells find_line that there
  // is nothing to search.
  stash->info_ptr = buffer;
  stash->info_ptr_end = end;
  stash->sec = first;
  stash->sec_info_ptr = buffer;
  stash->syms = symbols;
  // From here on sections are looked up in the file that supplied the units, which may be the
  // separate one.
  stash->obx = debug;
  return true;
}

// Moves past the unit just parsed, stepping into the next section when the
// current one is used up.
void advance_info_ptr(dwarf2_debug *stash, const obx_byte *next) {
  stash->info_ptr = next;
  // The sections lie back to back in one buffer, so the current one is used up when exactly its
  // size has been consumed.
  if (stash->sec != nullptr && static_cast<std::size_t>(stash->info_ptr - stash->sec_info_ptr) == stash->sec->size) {
    stash->sec = next_info_with_contents(stash->obx, stash->sec);
    stash->sec_info_ptr = stash->info_ptr;
  }
}

void link_unit(dwarf2_debug *stash, comp_unit *unit) {
  if (stash->all_comp_units != nullptr)
    stash->all_comp_units->prev_unit = unit;
  else
    stash->last_comp_unit = unit;
  unit->next_unit = stash->all_comp_units;
  stash->all_comp_units = unit;
}

// One question passed through the search. A null functionname marks a query by symbol, otherwise
// it is a query by address.
struct line_query {
  asection *section;
  asymbol *symbol;
  obx_vma addr;
  const char **filename;
  const char **functionname;
  unsigned int *line;
};

bool ask_unit(dwarf2_debug *stash, comp_unit *unit, const line_query &q, bool new_unit) {
  if (q.functionname != nullptr) {
    // A new unit may have no range of its own and get its ranges only when its line program is
    // run, so one with a high of zero is asked as well.
    bool look = new_unit ? (unit->arange.high == 0 || comp_unit_contains_address(unit, q.addr))
                         : comp_unit_contains_address(unit, q.addr);
    return look && comp_unit_find_nearest_line(unit, q.addr, q.filename, q.functionname, q.line, stash);
  }
  // Ranges describe code, so they rule a unit out for function symbols only; a variable may be in
  // any unit.
  bool look = (q.symbol->flags & OBX_SYM_FUNCTION) == 0 || (new_unit && unit->arange.high == 0) ||
              comp_unit_contains_address(unit, q.addr);
  return look && comp_unit_find_line(unit, q.symbol, q.addr, q.filename, q.line, stash);
}

bool search_parsed_units(dwarf2_debug *stash, const line_query &q) {
  if (q.functionname == nullptr) {
    // The first 100 queries by symbol walk the units; the next finds the counter at 100 and builds
    // the tables. A few queries thus do not pay for decoding all the parsed units.
    if (stash->info_hash_status == 0 && stash->info_hash_count++ >= 100) {
      stash->funcinfo_hash_table = create_info_hash_table(stash->obx);
      stash->varinfo_hash_table = create_info_hash_table(stash->obx);
      if (stash->funcinfo_hash_table == nullptr || stash->varinfo_hash_table == nullptr)
        stash->info_hash_status = 2;
      else if (stash_maybe_update_info_hash_tables(stash))
        stash->info_hash_status = 1;
    }
    // Units parsed since the last query are entered first. A miss here is not final, since
    // find_line goes on to parse new units.
    if (stash->info_hash_status == 1)
      return stash_maybe_update_info_hash_tables(stash) &&
             stash_find_line_fast(stash, q.symbol, q.addr, q.filename, q.line);
  }
  for (comp_unit *unit = stash->all_comp_units; unit != nullptr; unit = unit->next_unit)
    if (ask_unit(stash, unit, q, false))
      return true;
  return false;
}

// Parses further units until one answers.  A unit whose header fails ends
// this query; later ones resume after it when its length lies inside the
// buffer, so each refused unit is reported once.
bool search_new_units(dwarf2_debug *stash, const line_query &q) {
  while (stash->info_ptr < stash->info_ptr_end) {
    const obx_byte *unit_start = stash->info_ptr;
    cursor c = make_cursor(stash->obx, unit_start, stash->info_ptr_end);
    std::uint64_t length = read_4_bytes(c);
    unsigned offset_size = 4;
    if (length == 0xffffffffu) {
      length = read_8_bytes(c);
      offset_size = 8;
    } else if (length == 0) {
      length = read_4_bytes(c);
      offset_size = 8;
    }
    if (c.overrun || length > static_cast<std::uint64_t>(stash->info_ptr_end - c.p)) {
      // A length that cannot be trusted leaves no way to find the next unit, so the rest of the
      // buffer is given up for later queries too.
      obx_set_error(obx_error_bad_value);
      stash->info_ptr = stash->info_ptr_end;
      return false;
    }
    const obx_byte *header = c.p;
    const obx_byte *unit_end = header + length;
    // An empty unit is stepped over. This still makes progress, as the length field itself has
    // been consumed.
    if (length == 0) {
      advance_info_ptr(stash, unit_end);
      continue;
    }
    comp_unit *unit = parse_comp_unit(stash, unit_start, header, unit_end, offset_size);
    // Comes before the null test so that a unit which failed is not parsed again by the next
    // query.
    advance_info_ptr(stash, unit_end);
    if (unit == nullptr)
      return false;
    // Linked before it is asked, so it is kept for later queries and for cleanup whatever the
    // answer is.
    link_unit(stash, unit);
    if (ask_unit(stash, unit, q, true))
      return true;
  }
  return false;
}

obx_boolean find_line(obx *abx, asection *section, obx_vma offset, asymbol *symbol, asymbol **symbols,
                      const char **filename, const char **functionname, unsigned int *line, unsigned int addr_size,
                      dwarf2_debug **pinfo) {
  // The two ways of asking are told apart by which arguments are null, and another mix is an error
  // in the calling code.
  bool nearest = section != nullptr && symbol == nullptr && functionname != nullptr;
  bool by_symbol = section == nullptr && offset == 0 && symbol != nullptr && functionname == nullptr;
  if (!nearest && !by_symbol)
    _obx_abort("dwarf2", __LINE__, "find_line");
  if (addr_size == 0)
    addr_size = 4;
  if (addr_size != 4 && addr_size != 8)
    obx_assert("dwarf2", __LINE__);
  dwarf2_debug *stash = *pinfo;
  bool first_query = stash == nullptr;
  if (first_query) {
    stash = static_cast<dwarf2_debug *>(obx_zalloc(abx, sizeof(dwarf2_debug)));
    if (stash == nullptr)
      return FALSE;
    *pinfo = stash;
  }
  bool relocatable = (abx->flags & (OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) == 0;
  // Must come before the address is computed and the data gathered, since both use the section
  // addresses set here.
  if (relocatable && !place_sections(abx, stash))
    return FALSE;
  line_query q{section, symbol, offset, filename, functionname, line};
  if (by_symbol) {
    q.addr = symbol->value;
    q.section = symbol->section;
  }
  // With an output section the address is the final one: offset 0x10, output section at 0x8000 and
  // output offset 0x200 give 0x8210. Otherwise the section's own address is added.
  if (q.section != nullptr) {
    if (q.section->output_section != nullptr)
      q.addr += q.section->output_section->vma + q.section->output_offset;
    else
      q.addr += q.section->vma;
  }
  *filename = nullptr;
  if (functionname != nullptr)
    *functionname = nullptr;
  *line = 0;
  bool found = false;
  // Gathering is tried on the first query only. If it failed, info_ptr is null and later queries
  // fail straight away.
  if (!first_query || gather_debug_info(abx, stash, symbols)) {
    if (stash->info_ptr != nullptr) {
      // Forgets the chain of the previous query, so that inliner information belongs to the latest
      // one.
      stash->inliner_chain = nullptr;
      found = search_parsed_units(stash, q) || search_new_units(stash, q);
    }
  }
  // The made-up addresses last for the duration of the query; other code must see the sections at
  // 0 again.
  if (relocatable)
    unplace_sections(stash);
  return found ? TRUE : FALSE;
}

}  // namespace

obx_boolean _obx_dwarf2_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                          const char **filename, const char **functionname, unsigned int *line,
                                          unsigned int addr_size, dwarf2_debug **pinfo) {
  return find_line(abx, section, offset, nullptr, symbols, filename, functionname, line, addr_size, pinfo);
}

obx_boolean _obx_dwarf2_find_line(obx *abx, asymbol **symbols, asymbol *symbol, const char **filename,
                                  unsigned int *line, unsigned int addr_size, dwarf2_debug **pinfo) {
  return find_line(abx, nullptr, 0, symbol, symbols, filename, nullptr, line, addr_size, pinfo);
}

// Each call moves one step outwards: it reports the place of the call and the name of the function
// around it, then makes that function the current one. It returns FALSE once the current function
// has no caller, and a new query starts the chain afresh.
obx_boolean _obx_dwarf2_find_inliner_info(obx *, const char **filename, const char **functionname,
                                          unsigned int *line, dwarf2_debug **pinfo) {
  dwarf2_debug *stash = *pinfo;
  if (stash == nullptr || stash->inliner_chain == nullptr || stash->inliner_chain->caller_func == nullptr)
    return FALSE;
  funcinfo *func = stash->inliner_chain;
  *filename = func->caller_file;
  *functionname = func->caller_func->name;
  *line = func->caller_line;
  stash->inliner_chain = func->caller_func;
  return TRUE;
}

void _obx_dwarf2_cleanup_debug_info(obx *abx) {
  // The flavour is tested first, because the ELF data may be looked at only for an ELF descriptor.
  if (obx_get_flavour(abx) != obx_target_elf_flavour || elf_tdata(abx) == nullptr)
    return;
  _obx_dwarf2_cleanup_stash(&elf_tdata(abx)->dwarf2_find_line_info);
}

void _obx_dwarf2_cleanup_stash(dwarf2_debug **pinfo) {
  dwarf2_debug *stash = *pinfo;
  if (stash == nullptr)
    return;
  // The units and the hash table records lie on the arena of stash->obx, which may be the separate
  // debugging file. Walking them must therefore be finished before that file is closed below.
  for (comp_unit *unit = stash->all_comp_units; unit != nullptr; unit = unit->next_unit) {
    free_abbrevs(unit->abbrevs);
    if (unit->line_table != nullptr)
      free_line_arrays(unit->line_table);
  }
  std::free(stash->dwarf_abbrev_buffer);
  std::free(stash->dwarf_line_buffer);
  std::free(stash->dwarf_ranges_buffer);
  stash->dwarf_abbrev_buffer = stash->dwarf_line_buffer = stash->dwarf_ranges_buffer = nullptr;
  // Either table may be missing, when it was not needed or could not be created.
  for (info_hash_table *table : {stash->funcinfo_hash_table, stash->varinfo_hash_table})
    if (table != nullptr)
      obx_hash_table_free(&table->base);
  stash->funcinfo_hash_table = stash->varinfo_hash_table = nullptr;
  if (stash->debug_file != nullptr) {
    obx_close(stash->debug_file);
    std::free(stash->debug_file_name);
    stash->debug_file = nullptr;
    stash->debug_file_name = nullptr;
  }
  *pinfo = nullptr;
}

}  // namespace obxlib
