// The DWARF 1 reader: compilation units recognised while ".debug" is walked,
// a unit's line table (".line") and function list built the first time an
// address falls inside it.  Every read stops at the end of its section.
#include "dwarf1.h"

#include "elf-obx.h"
#include "elf/dwarf.h"
#include "libobx.h"

#include <algorithm>
#include <cstring>

namespace obxlib {

// Answers address-to-line queries from DWARF 1 data, parsing no more of ".debug" than a query
// needs. The state hangs on the descriptor as a dwarf1_debug: parsed units form a list, and
// currentDie marks where the walk resumes. A query first tries the units already known, then
// parses on until a unit holds the address; that unit then builds its line table and function list
// and keeps them. Names point into the loaded section, and what is built here is allocated on the
// descriptor, so nothing is freed one by one.
struct dwarf1_func {
  dwarf1_func *prev;
  const char *name;
  obx_vma low_pc;
  obx_vma high_pc;
};

// One row of a line table; it covers the addresses from its own up to that of the next row.
struct linenumber {
  obx_vma addr;
  unsigned long linenumber;
};

struct dwarf1_unit {
  dwarf1_unit *prev;
  const char *name;
  obx_vma low_pc;
  obx_vma high_pc;
  int has_stmt_list;
  obx_vma stmt_list_offset;
  // Null when the unit has no children, in which case no function list is built.
  const obx_byte *first_child;
  unsigned long line_count;
  linenumber *linenumber_table;
  dwarf1_func *func_list;
};

struct dwarf1_debug {
  obx *aobx;
  asymbol **syms;
  dwarf1_unit *lastUnit;
  obx_byte *debug_section;
  obx_byte *debug_section_end;
  obx_byte *line_section;
  obx_byte *line_section_end;
  // The next DIE to look at. The units before it are already in the lastUnit list.
  const obx_byte *currentDie;
};

namespace {

struct die_info {
  std::uint32_t length;
  std::uint32_t sibling;
  obx_vma low_pc;
  obx_vma high_pc;
  std::uint32_t stmt_list_offset;
  const char *name;
  int has_stmt_list;
  unsigned short tag;
};

bool fits(const obx_byte *p, const obx_byte *end, std::size_t count) {
  return p <= end && static_cast<std::size_t>(end - p) >= count;
}

// Reads the DIE at die; false when it cannot be read inside the section.
bool parse_die(obx *abx, die_info *info, const obx_byte *die, const obx_byte *end) {
  *info = die_info{};
  if (!fits(die, end, 4))
    return false;
  info->length = obx_get_32(abx, die);
  // The length counts its own four bytes. Zero is refused because a walk that adds it would stay
  // on the same DIE.
  if (info->length == 0 || info->length > static_cast<std::size_t>(end - die))
    return false;
  const obx_byte *die_end = die + info->length;
  // Five bytes or fewer cannot hold the length and a two-byte tag, so such a DIE is padding: the
  // caller steps over it by its length.
  if (info->length <= 5) {
    info->tag = TAG_padding;
    return true;
  }
  const obx_byte *p = die + 4;
  info->tag = static_cast<unsigned short>(obx_get_16(abx, p));
  p += 2;
  while (p < die_end) {
    if (!fits(p, die_end, 2))
      return false;
    unsigned attr = obx_get_16(abx, p);
    p += 2;
    std::size_t skip = 0;
    // The form is derived from the attribute code itself; no separate form is stored. Four-byte
    // values are read here, while other fixed sizes and blocks set skip and are stepped over
    // together below.
    switch (dwarf1_form_of(attr)) {
    case FORM_ADDR:
    case FORM_REF:
    case FORM_DATA4: {
      if (!fits(p, die_end, 4))
        return false;
      std::uint32_t value = obx_get_32(abx, p);
      p += 4;
      if (attr == AT_low_pc)
        info->low_pc = value;
      else if (attr == AT_high_pc)
        info->high_pc = value;
      else if (attr == AT_sibling)
        info->sibling = value;
      else if (attr == AT_stmt_list) {
        info->stmt_list_offset = value;
        info->has_stmt_list = 1;
      }
      break;
    }
    case FORM_DATA2:
      skip = 2;
      break;
    case FORM_DATA8:
      skip = 8;
      break;
    case FORM_BLOCK2:
      if (!fits(p, die_end, 2))
        return false;
      // A block's length does not count its own length field: a length of 10 means 12 bytes to
      // skip.
      skip = 2 + obx_get_16(abx, p);
      break;
    case FORM_BLOCK4:
      if (!fits(p, die_end, 4))
        return false;
      skip = 4 + std::size_t{obx_get_32(abx, p)};
      break;
    case FORM_STRING: {
      // The search stops at the end of the DIE, so an unterminated string fails the DIE. The name
      // is kept in place, not copied.
      const void *nul = std::memchr(p, 0, static_cast<std::size_t>(die_end - p));
      if (nul == nullptr)
        return false;
      if (attr == AT_name)
        info->name = reinterpret_cast<const char *>(p);
      p = static_cast<const obx_byte *>(nul) + 1;
      break;
    }
    default:
      break;
    }
    if (skip != 0) {
      if (!fits(p, die_end, skip))
        return false;
      p += skip;
    }
  }
  return true;
}

// The DIE's sibling, or NULL when it has none or the sibling does not lie
// after the DIE's start (so that a walk always moves forward).
const obx_byte *sibling_of(const dwarf1_debug *stash, const die_info &info, const obx_byte *die) {
  if (info.sibling == 0)
    return nullptr;
  // An offset past the section becomes its end, which finishes the caller's walk.
  if (info.sibling > static_cast<std::size_t>(stash->debug_section_end - stash->debug_section))
    return stash->debug_section_end;
  const obx_byte *sibling = stash->debug_section + info.sibling;
  return sibling > die ? sibling : nullptr;
}

bool load_section(dwarf1_debug *stash, const char *name, obx_byte **start, obx_byte **end) {
  asection *s = obx_get_section_by_name(stash->aobx, name);
  if (s == nullptr)
    return false;
  obx_size_type size = readable_size(s);
  if (!_obx_section_holds_file_contents(stash->aobx, s))
    return false;
  // An empty section still gets one byte, because a null start is what marks a section as not
  // loaded. The outputs are set on success only.
  auto *buffer = static_cast<obx_byte *>(obx_alloc(stash->aobx, size != 0 ? size : 1));
  if (buffer == nullptr || (size != 0 && _obx_debug_section_contents(stash->aobx, s, stash->syms, buffer) == nullptr))
    return false;
  *start = buffer;
  *end = buffer + size;
  return true;
}

// Builds the unit's line table; false when ".line" cannot be read.
bool build_line_table(dwarf1_debug *stash, dwarf1_unit *unit) {
  if (stash->line_section == nullptr &&
      !load_section(stash, ".line", &stash->line_section, &stash->line_section_end))
    return false;
  std::size_t size = static_cast<std::size_t>(stash->line_section_end - stash->line_section);
  // An offset outside the section, or a header that is cut short, is no failure: the unit has no
  // lines but can still give a function name.
  if (unit->stmt_list_offset >= size)
    return true;
  const obx_byte *p = stash->line_section + unit->stmt_list_offset;
  std::size_t left = size - unit->stmt_list_offset;
  if (left < 8)
    return true;
  std::uint32_t length = obx_get_32(stash->aobx, p);
  obx_vma base = obx_get_32(stash->aobx, p + 4);
  if (length < 8)
    return true;
  std::size_t entries = (std::min<std::size_t>(length, left) - 8) / 10;
  // The length counts the 8-byte header and is cut to what the section holds: length 48 with 100
  // bytes left gives (48 - 8) / 10 = 4 entries. At least one element is allocated, so a table
  // without entries is not null and is not built again.
  unit->linenumber_table = static_cast<linenumber *>(obx_alloc2(stash->aobx, static_cast<obx_size_type>(entries ? entries : 1),
                                                                 sizeof(linenumber)));
  if (unit->linenumber_table == nullptr)
    return false;
  p += 8;
  for (std::size_t i = 0; i < entries; ++i, p += 10) {
    unit->linenumber_table[i].linenumber = obx_get_32(stash->aobx, p);
    // An entry holds the line in bytes 0 to 3 and the address, relative to base, in bytes 6 to 9;
    // bytes 4 and 5 are not used.
    unit->linenumber_table[i].addr = base + obx_get_32(stash->aobx, p + 6);
  }
  unit->line_count = entries;
  return true;
}

bool is_function_tag(unsigned tag) {
  return tag == TAG_global_subroutine || tag == TAG_subroutine || tag == TAG_inlined_subroutine ||
         tag == TAG_entry_point;
}

// Follows sibling links from the first child, so functions nested inside other DIEs are not
// listed. Entries go in at the front, which means a search meets the last one in the section
// first.
bool build_function_list(dwarf1_debug *stash, dwarf1_unit *unit) {
  const obx_byte *die = unit->first_child;
  while (die != nullptr && die < stash->debug_section_end) {
    die_info info;
    if (!parse_die(stash->aobx, &info, die, stash->debug_section_end))
      return false;
    if (is_function_tag(info.tag)) {
      auto *func = static_cast<dwarf1_func *>(obx_zalloc(stash->aobx, sizeof(dwarf1_func)));
      if (func == nullptr)
        return false;
      func->name = info.name;
      func->low_pc = info.low_pc;
      func->high_pc = info.high_pc;
      func->prev = unit->func_list;
      unit->func_list = func;
    }
    die = sibling_of(stash, info, die);
  }
  return true;
}

bool dwarf1_unit_find_nearest_line(dwarf1_debug *stash, dwarf1_unit *unit, obx_vma addr, const char **filename,
                                   const char **functionname, unsigned int *line) {
  if (!(unit->low_pc <= addr && addr < unit->high_pc) || !unit->has_stmt_list)
    return false;
  if (unit->linenumber_table == nullptr && !build_line_table(stash, unit))
    return false;
  if (unit->func_list == nullptr && unit->first_child != nullptr && !build_function_list(stash, unit))
    return false;
  bool found = false;
  // Written as i + 1 < line_count so that a count of zero does not wrap. The last row has no
  // successor and serves only as the end of the row before it.
  for (unsigned long i = 0; i + 1 < unit->line_count; ++i)
    if (unit->linenumber_table[i].addr <= addr && addr < unit->linenumber_table[i + 1].addr) {
      *filename = unit->name;
      *line = static_cast<unsigned int>(unit->linenumber_table[i].linenumber);
      found = true;
      break;
    }
  // Runs even when no row matched: a line or a function alone makes the query succeed.
  for (const dwarf1_func *f = unit->func_list; f != nullptr; f = f->prev)
    if (f->low_pc <= addr && addr < f->high_pc) {
      *functionname = f->name;
      found = true;
      break;
    }
  return found;
}

dwarf1_unit *make_unit(dwarf1_debug *stash, const die_info &info, const obx_byte *die) {
  auto *unit = static_cast<dwarf1_unit *>(obx_zalloc(stash->aobx, sizeof(dwarf1_unit)));
  if (unit == nullptr)
    return nullptr;
  unit->name = info.name;
  unit->low_pc = info.low_pc;
  unit->high_pc = info.high_pc;
  unit->has_stmt_list = info.has_stmt_list;
  unit->stmt_list_offset = info.stmt_list_offset;
  const obx_byte *child = die + info.length;
  const obx_byte *sibling = sibling_of(stash, info, die);
  // Children follow the DIE directly. A sibling at that same place means there are none, and
  // without a sibling the unit is treated as childless.
  if (sibling != nullptr && child < stash->debug_section_end && child != sibling)
    unit->first_child = child;
  unit->prev = stash->lastUnit;
  stash->lastUnit = unit;
  return unit;
}

}  // namespace

obx_boolean _obx_dwarf1_find_nearest_line(obx *abx, asection *section, asymbol **symbols, obx_vma offset,
                                          const char **filename, const char **functionname, unsigned int *line) {
  dwarf1_debug *stash = elf_tdata(abx)->dwarf1_find_line_info;
  *filename = nullptr;
  *functionname = nullptr;
  *line = 0;
  obx_vma addr = offset + section->vma;
  if (stash == nullptr) {
    stash = static_cast<dwarf1_debug *>(obx_zalloc(abx, sizeof(dwarf1_debug)));
    if (stash == nullptr)
      return FALSE;
    elf_tdata(abx)->dwarf1_find_line_info = stash;
    stash->aobx = abx;
    stash->syms = symbols;
    // The stash is stored before loading, so after a failure it stays with a null debug_section
    // and later queries give up at once.
    if (!load_section(stash, ".debug", &stash->debug_section, &stash->debug_section_end)) {
      stash->debug_section = nullptr;
      return FALSE;
    }
    stash->currentDie = stash->debug_section;
  }
  if (stash->debug_section == nullptr)
    return FALSE;
  // The first known unit that holds the address gives the final answer, even when that answer is a
  // failure.
  for (dwarf1_unit *unit = stash->lastUnit; unit != nullptr; unit = unit->prev)
    if (unit->low_pc <= addr && addr < unit->high_pc)
      return dwarf1_unit_find_nearest_line(stash, unit, addr, filename, functionname, line);
  while (stash->currentDie < stash->debug_section_end) {
    die_info info;
    const obx_byte *die = stash->currentDie;
    if (!parse_die(abx, &info, die, stash->debug_section_end))
      return FALSE;
    const obx_byte *sibling = sibling_of(stash, info, die);
    // Moving on first keeps a unit that answers from being recognised twice.
    stash->currentDie = sibling != nullptr ? sibling : die + info.length;
    if (info.tag == TAG_compile_unit) {
      dwarf1_unit *unit = make_unit(stash, info, die);
      if (unit == nullptr)
        return FALSE;
      if (unit->low_pc <= addr && addr < unit->high_pc)
        return dwarf1_unit_find_nearest_line(stash, unit, addr, filename, functionname, line);
    }
  }
  return FALSE;
}

}  // namespace obxlib
