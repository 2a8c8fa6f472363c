// Sections: the four shared standard sections, creating and finding a
// descriptor's sections, and reading and writing their contents.
#include "libobx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace obxlib {

// Keeps each descriptor's sections in two structures at once: a linked list in creation order and
// a hash table keyed by name. The creating functions look the name up, fill in the zeroed section
// inside the hash entry, and pass it to obx_section_init, which numbers it, runs the target's hook
// and links it into the list. Reads and writes are checked here against the section's flags and
// size before the target's own routine gets them. The first successful write sets
// output_has_begun, and from then on creating or resizing a section is refused. New ids start at
// 16 and so never meet the ids 0 to 3 of the standard sections.
int section_id = 16;

namespace {

// The position in this array is the section's id, and _obx_std_section and its symbols use the
// same order; standard_section relies on that to turn a matching name into a section.
constexpr const char *std_section_names[4] = {"*COM*", "*UND*", "*ABS*", "*IND*"};

}  // namespace

// Declared ahead of its definition because the sections and their symbols point at each other.
extern asymbol _obx_std_section_symbol[4];

namespace {

// Each standard section is its own output section at offset 0, so code that adds output_section
// and output_offset needs no special case for it.
constexpr asection std_section(int id, flagword flags) {
  asection s{};
  s.name = std_section_names[id];
  s.id = id;
  s.flags = flags;
  s.gc_mark = 1;
  s.output_section = &_obx_std_section[id];
  s.symbol = &_obx_std_section_symbol[id];
  s.symbol_ptr_ptr = &_obx_std_section[id].symbol;
  return s;
}

constexpr asymbol std_section_symbol(int id) {
  asymbol sym{};
  sym.name = std_section_names[id];
  sym.flags = OBX_SYM_SECTION;
  sym.section = &_obx_std_section[id];
  return sym;
}

}  // namespace

// constinit makes the compiler fill both arrays, cross pointers included, so they are usable even
// from initialisers that run before main.
constinit asection _obx_std_section[4] = {std_section(0, OBX_SECT_COMMON), std_section(1, OBX_SECT_NO_FLAGS),
                                          std_section(2, OBX_SECT_NO_FLAGS), std_section(3, OBX_SECT_NO_FLAGS)};
constinit asymbol _obx_std_section_symbol[4] = {std_section_symbol(0), std_section_symbol(1), std_section_symbol(2),
                                                std_section_symbol(3)};

namespace {

// The standard section of that name, or null.
asection *standard_section(const char *name) {
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(name, std_section_names[i]) == 0)
      return &_obx_std_section[i];
  return nullptr;
}

// A created entry comes back with its section zeroed, so a null section.name tells a new entry
// from one already in use. The cast needs root to stay the first member of section_hash_entry.
section_hash_entry *section_lookup(obx *abx, const char *name, obx_boolean create) {
  return reinterpret_cast<section_hash_entry *>(obx_hash_lookup(&abx->section_htab, name, create, FALSE));
}

// Once obx_set_section_contents has written something, the set of sections and their sizes are
// frozen; callers return failure with the error set here.
bool refuse_after_output(const obx *abx) {
  if (!abx->output_has_begun)
    return false;
  obx_set_error(obx_error_invalid_operation);
  return true;
}

void section_list_append(obx *abx, asection *section) {
  section->next = nullptr;
  section->prev = abx->section_last;
  if (abx->section_last != nullptr)
    abx->section_last->next = section;
  else
    abx->sections = section;
  abx->section_last = section;
}

// Numbers a new section and appends it; null when the target's hook refuses it.
asection *obx_section_init(obx *abx, asection *section) {
  // The hook sees id, index and owner already set, but the section is not in the list yet. Both
  // counters move only after the hook agrees, so a refused section uses up no number. The id runs
  // on across all descriptors, while the index restarts at 0 in each.
  section->id = section_id;
  section->index = static_cast<int>(abx->section_count);
  section->owner = abx;
  if (!OBX_SEND(abx, _new_section_hook, (abx, section)))
    return nullptr;
  ++section_id;
  ++abx->section_count;
  section_list_append(abx, section);
  return section;
}


// offset and count lie within limit, also when added.
bool range_within(file_ptr offset, obx_size_type count, obx_size_type limit) {
  // The sign is tested before the cast, which would turn a negative offset into a huge one. With
  // limit 16, offset 8 and count 8 pass, count 9 fails, and offset 16 with count 0 still passes.
  return offset >= 0 && static_cast<ufile_ptr>(offset) <= limit && count <= limit &&
         static_cast<ufile_ptr>(offset) + count <= limit;
}

}  // namespace

// A nonzero rawsize takes precedence for reading, while writing is bounded by size alone. With
// rawsize 0x20 and size 0x10, reads may reach 0x20 but writes stop at 0x10.
obx_size_type readable_size(const asection *section) {
  return section->rawsize != 0 ? section->rawsize : section->size;
}

// A section read from the file must lie inside it; a size the file cannot
// hold never reaches an allocation or a read.
bool _obx_section_contents_within_file(obx *abx, const asection *section) {
  // Tektronix sections are cut from the image the scan gathered, not read
  // from a range of the file: a small file may describe a large section.
  if (abx->xvec->flavour == obx_target_tekhex_flavour)
    return true;
  // Only contents that have to come from the file are measured against it; sections without
  // contents, held in memory or marked as constructors pass.
  if ((section->flags & (OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY | OBX_SECT_CONSTRUCTOR)) !=
      OBX_SECT_HAS_CONTENTS)
    return true;
  if (obx_range_within_file(abx, section->filepos, readable_size(section)))
    return true;
  obx_set_error(obx_error_file_truncated);
  return false;
}

// Differs from the check above for a section without contents: the answer is false, and no error
// is set.
bool _obx_section_holds_file_contents(obx *abx, const asection *section) {
  return (section->flags & OBX_SECT_HAS_CONTENTS) != 0 && _obx_section_contents_within_file(abx, section);
}

// A caller with a larger entry type may pass its own storage; null asks for a plain section entry.
// The section is cleared after the base initialiser because the creating functions test for a null
// name.
obx_hash_entry *obx_section_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr)
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(section_hash_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = obx_hash_newfunc(entry, table, name);
  if (entry != nullptr)
    std::memset(&reinterpret_cast<section_hash_entry *>(entry)->section, 0, sizeof(asection));
  return entry;
}

obx_boolean _obx_generic_new_section_hook(obx *abx, asection *section) {
  asymbol *symbol = OBX_SEND(abx, _obx_make_empty_symbol, (abx));
  section->symbol = symbol;
  if (symbol == nullptr)
    return FALSE;
  symbol->name = section->name;
  symbol->value = 0;
  symbol->flags = OBX_SYM_SECTION;
  symbol->section = section;
  // Points at the section's own field, so a later change of section->symbol is seen through
  // symbol_ptr_ptr as well.
  section->symbol_ptr_ptr = &section->symbol;
  return TRUE;
}

// ---------------------------------------------------------------- creation

asection *obx_make_section_old_way(obx *abx, const char *name) {
  if (refuse_after_output(abx))
    return nullptr;
  if (asection *standard = standard_section(name)) {
    // The hook gives a standard section this format's data and symbol.
    if (!OBX_SEND(abx, _new_section_hook, (abx, standard)))
      return nullptr;
    return standard;
  }
  section_hash_entry *sh = section_lookup(abx, name, TRUE);
  if (sh == nullptr)
    return nullptr;
  if (sh->section.name != nullptr)
    return &sh->section;
  // The pointer itself is kept, so the caller's string must live as long as the section.
  sh->section.name = name;
  return obx_section_init(abx, &sh->section);
}

asection *obx_make_section_anyway_with_flags(obx *abx, const char *name, flagword flags) {
  if (refuse_after_output(abx))
    return nullptr;
  section_hash_entry *sh = section_lookup(abx, name, TRUE);
  if (sh == nullptr)
    return nullptr;
  asection *section = &sh->section;
  if (section->name != nullptr) {
    // A second section of this name: its entry follows the first one, so
    // lookups keep finding the older section.
    auto *added = reinterpret_cast<section_hash_entry *>(
        obx_section_hash_newfunc(nullptr, &abx->section_htab, name));
    if (added == nullptr)
      return nullptr;
    // Copying root hands over the hash, the string and the rest of the chain. With A1 followed by
    // A2, adding A3 gives A1, A3, A2. Entries of one name stay adjacent, which
    // obx_get_section_by_name_if needs, as it stops at the first entry that differs.
    added->root = sh->root;
    sh->root.next = &added->root;
    section = &added->section;
  }
  // Set before obx_section_init so that the target's hook can already see the flags.
  section->flags = flags;
  section->name = name;
  return obx_section_init(abx, section);
}

asection *obx_make_section_anyway(obx *abx, const char *name) {
  return obx_make_section_anyway_with_flags(abx, name, OBX_SECT_NO_FLAGS);
}

asection *obx_make_section_with_flags(obx *abx, const char *name, flagword flags) {
  if (refuse_after_output(abx))
    return nullptr;
  // Standard names and names in use both give null, and neither case sets an error here.
  if (standard_section(name) != nullptr)
    return nullptr;
  section_hash_entry *sh = section_lookup(abx, name, TRUE);
  if (sh == nullptr || sh->section.name != nullptr)
    return nullptr;
  sh->section.name = name;
  sh->section.flags = flags;
  return obx_section_init(abx, &sh->section);
}

asection *obx_make_section(obx *abx, const char *name) {
  return obx_make_section_with_flags(abx, name, OBX_SECT_NO_FLAGS);
}

// ---------------------------------------------------------------- lookup

asection *obx_get_section_by_name(obx *abx, const char *name) {
  section_hash_entry *sh = section_lookup(abx, name, FALSE);
  return sh != nullptr ? &sh->section : nullptr;
}

asection *obx_get_section_by_name_if(obx *abx, const char *name,
                                     obx_boolean (*function)(obx *, asection *, void *), void *data) {
  section_hash_entry *sh = section_lookup(abx, name, FALSE);
  if (sh == nullptr)
    return nullptr;
  // Walks the neighbours with the same hash and name, and returns the first section the callback
  // accepts. The hash is compared first, which spares most string comparisons.
  std::uint32_t hash = sh->root.hash;
  for (; sh != nullptr && sh->root.hash == hash && std::strcmp(sh->root.string, name) == 0;
       sh = reinterpret_cast<section_hash_entry *>(sh->root.next))
    if (function(abx, &sh->section, data))
      return &sh->section;
  return nullptr;
}

char *obx_get_unique_section_name(obx *abx, const char *templ, int *count) {
  // On return *count holds the next number to try. If *count is 1 and ".text.1" is taken, the
  // result is ".text.2" and *count becomes 3. The caller frees the returned name.
  int number = count != nullptr ? *count : 1;
  std::size_t length = std::strlen(templ);
  // Room for "." and any int.
  constexpr std::size_t suffix = 13;
  auto *name = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length + suffix)));
  if (name == nullptr)
    return nullptr;
  std::memcpy(name, templ, length);
  do {
    if (number > 999999)
      _obx_abort("section", 927, "obx_get_unique_section_name");
    std::snprintf(name + length, suffix, ".%d", number++);
  } while (section_lookup(abx, name, FALSE) != nullptr);
  if (count != nullptr)
    *count = number;
  return name;
}

void obx_map_over_sections(obx *abx, void (*function)(obx *, asection *, void *), void *data) {
  unsigned int visited = 0;
  // The next pointer is read after the callback returns, so sections the callback appends are
  // visited too. The final comparison catches a list and a count that have drifted apart.
  for (asection *section = abx->sections; section != nullptr; section = section->next, ++visited)
    function(abx, section, data);
  if (visited != abx->section_count)
    _obx_abort("section", 1228, "obx_map_over_sections");
}

asection *obx_sections_find_if(obx *abx, obx_boolean (*function)(obx *, asection *, void *), void *data) {
  for (asection *section = abx->sections; section != nullptr; section = section->next)
    if (function(abx, section, data))
      return section;
  return nullptr;
}

void obx_section_list_clear(obx *abx) {
  abx->sections = nullptr;
  abx->section_last = nullptr;
  abx->section_count = 0;
  // The buckets must be emptied along with the list, or lookups would still find the dropped
  // sections. The entries are not freed here, and section_id is not wound back.
  std::memset(abx->section_htab.table, 0, abx->section_htab.size * sizeof(obx_hash_entry *));
}

// ---------------------------------------------------------------- attributes and contents

obx_boolean obx_set_section_flags(obx *, asection *section, flagword flags) {
  section->flags = flags;
  return TRUE;
}

obx_boolean obx_set_section_size(obx *abx, asection *section, obx_size_type size) {
  if (refuse_after_output(abx))
    return FALSE;
  section->size = size;
  return TRUE;
}

obx_boolean obx_get_section_contents(obx *abx, asection *section, void *buffer, file_ptr offset,
                                     obx_size_type count) {
  // Constructor sections read as zeros without their size being consulted.
  if ((section->flags & OBX_SECT_CONSTRUCTOR) != 0) {
    std::memset(buffer, 0, count);
    return TRUE;
  }
  if (!range_within(offset, count, readable_size(section))) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  if (count == 0)
    return TRUE;
  // A section without contents still has a size, and a read inside it yields zeros.
  if ((section->flags & OBX_SECT_HAS_CONTENTS) == 0) {
    std::memset(buffer, 0, count);
    return TRUE;
  }
  if ((section->flags & OBX_SECT_IN_MEMORY) != 0) {
    std::memcpy(buffer, section->contents + offset, count);
    return TRUE;
  }
  if (!_obx_section_contents_within_file(abx, section))
    return FALSE;
  return OBX_SEND(abx, _obx_get_section_contents, (abx, section, buffer, offset, count));
}

obx_boolean obx_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                     obx_size_type count) {
  if ((section->flags & OBX_SECT_HAS_CONTENTS) == 0) {
    obx_set_error(obx_error_no_contents);
    return FALSE;
  }
  // The bound is size, not readable_size: rawsize plays no part in output.
  if (!range_within(offset, count, section->size)) {
    obx_set_error(obx_error_bad_value);
    return FALSE;
  }
  if (abx->direction != write_direction && abx->direction != both_direction) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  // Keeps a copy held in memory in step with what is written. When data already is that copy, the
  // memcpy is skipped, since its source and destination may not overlap.
  if (section->contents != nullptr && data != section->contents + offset)
    std::memcpy(section->contents + offset, data, count);
  if (!OBX_SEND(abx, _obx_set_section_contents, (abx, section, data, offset, count)))
    return FALSE;
  // Set only after the target has accepted the data, so a failed write does not freeze the
  // sections.
  abx->output_has_begun = TRUE;
  return TRUE;
}

obx_boolean obx_malloc_and_get_section(obx *abx, asection *section, obx_byte **buffer) {
  obx_size_type size = readable_size(section);
  if (size == 0) {
    *buffer = nullptr;
    return TRUE;
  }
  if (!_obx_section_contents_within_file(abx, section))
    return FALSE;
  // Room for the larger of the two sizes, though only the readable one is filled: rawsize 0x10 and
  // size 0x20 allocate 0x20 bytes and read 0x10.
  auto *block = static_cast<obx_byte *>(obx_malloc(section->rawsize > section->size ? section->rawsize : section->size));
  if (block == nullptr)
    return FALSE;
  *buffer = block;
  // The block is handed over before the read, so after a failed read it is still the caller's to
  // free.
  return obx_get_section_contents(abx, section, block, 0, size);
}

// ---------------------------------------------------------------- relocations

long obx_get_reloc_upper_bound(obx *abx, asection *section) {
  // Relocations exist only for a descriptor recognised as an object; -1 is the failure value, as 0
  // is a valid answer.
  if (abx->format != obx_object) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  return OBX_SEND(abx, _get_reloc_upper_bound, (abx, section));
}

long obx_canonicalize_reloc(obx *abx, asection *section, arelent **relocations, asymbol **symbols) {
  if (abx->format != obx_object) {
    obx_set_error(obx_error_invalid_operation);
    return -1;
  }
  return OBX_SEND(abx, _obx_canonicalize_reloc, (abx, section, relocations, symbols));
}

// Stores the caller's array without copying it, so it must stay alive until the relocations have
// been written.
void obx_set_reloc(obx *, asection *section, arelent **relocations, unsigned int count) {
  section->orelocation = relocations;
  section->reloc_count = count;
}

// Default answers for targets without section groups: no section is a group, and discarding one
// succeeds with nothing done.
obx_boolean obx_generic_is_group_section(obx *, const asection *) { return FALSE; }

obx_boolean obx_generic_discard_group(obx *, asection *) { return TRUE; }

}  // namespace obxlib
