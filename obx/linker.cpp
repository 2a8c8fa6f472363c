// The link symbol table and the generic linker's symbol input: lookups with
// wrapping, the undefined list, link orders, the table of link actions that
// merges one symbol, whole descriptors' symbol lists and the archive scan.
#include "archive.h"
#include "elf-obx.h"
#include "genlink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace obxlib {

// ---------------------------------------------------------------- the link hash table

obx_hash_entry *_obx_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  // A constructor of a larger entry type allocates its own storage and passes it in; null asks for
  // a plain link entry. Allocating here, before the base constructor runs, ensures there is room
  // for the link fields.
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(obx_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = obx_hash_newfunc(entry, table, name);
  if (entry != nullptr) {
    auto *h = reinterpret_cast<obx_link_hash_entry *>(entry);
    h->type = obx_link_hash_new;
    // Clearing the union also clears undef.next. A null there, on an entry that is not the tail,
    // is how is_referenced recognises a symbol nobody has referred to yet.
    std::memset(&h->u, 0, sizeof h->u);
  }
  return entry;
}

obx_boolean _obx_link_hash_table_init(obx_link_hash_table *table, obx *,
                                      obx_hash_entry *(*newfunc)(obx_hash_entry *, obx_hash_table *,
                                                                 const char *),
                                      unsigned int entsize) {
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  // The generic type makes _obx_generic_link_hash_table_free skip the ELF release step.
  table->type = obx_link_generic_hash_table;
  return obx_hash_table_init(&table->table, newfunc, entsize);
}

namespace {

bool stands_for_another(const obx_link_hash_entry *h) {
  return h->type == obx_link_hash_indirect || h->type == obx_link_hash_warning;
}

obx_link_hash_entry *as_link_entry(obx_hash_entry *entry) { return reinterpret_cast<obx_link_hash_entry *>(entry); }

}  // namespace

obx_link_hash_entry *obx_link_hash_lookup(obx_link_hash_table *table, const char *name, obx_boolean create,
                                          obx_boolean copy, obx_boolean follow) {
  obx_link_hash_entry *h = as_link_entry(obx_hash_lookup(&table->table, name, create, copy));
  // Following ends at the first entry that is neither an alias nor a warning. The walk relies on
  // there being no rings, which is why make_indirect refuses an alias that would close one.
  if (follow)
    while (h != nullptr && stands_for_another(h))
      h = h->u.i.link;
  return h;
}

// With foo in the wrap table, a lookup of foo yields __wrap_foo and a lookup of __real_foo yields
// foo; other names go through unchanged. Merging uses this for undefined symbols and alias
// targets, while definitions are looked up under their own names, so a definition of foo stays
// reachable as __real_foo.
obx_link_hash_entry *obx_wrapped_link_hash_lookup(obx *abx, obx_link_info *info, const char *name,
                                                  obx_boolean create, obx_boolean copy, obx_boolean follow) {
  if (info->wrap_hash == nullptr)
    return obx_link_hash_lookup(info->hash, name, create, copy, follow);

  static constexpr char wrap[] = "__wrap_";
  static constexpr char real[] = "__real_";
  const char *bare = name;
  char prefix = '\0';
  // An empty name has no prefix character to step over.
  if (*bare != '\0' && (*bare == abx->xvec->symbol_leading_char || *bare == info->wrap_char))
    prefix = *bare++;

  const char *middle = nullptr;
  const char *rest = nullptr;
  if (obx_hash_lookup(info->wrap_hash, bare, FALSE, FALSE) != nullptr) {
    middle = wrap;
    rest = bare;
  } else if (std::strncmp(bare, real, sizeof real - 1) == 0 &&
             obx_hash_lookup(info->wrap_hash, bare + sizeof real - 1, FALSE, FALSE) != nullptr) {
    middle = "";
    rest = bare + sizeof real - 1;
  } else {
    return obx_link_hash_lookup(info->hash, name, create, copy, follow);
  }

  // The two extra bytes are for the prefix character and the terminator. For _foo with leading
  // character '_', the parts are 7 and 3 characters, so 12 bytes hold ___wrap_foo and its
  // terminator. The print below starts after the prefix and so gets one byte less.
  std::size_t length = std::strlen(middle) + std::strlen(rest) + 2;
  auto *built = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length)));
  if (built == nullptr)
    return nullptr;
  char *p = built;
  if (prefix != '\0')
    *p++ = prefix;
  std::snprintf(p, length - 1, "%s%s", middle, rest);
  // The name must be copied whatever the caller asked for, because the buffer is freed right after
  // the lookup.
  obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, built, create, TRUE, follow);
  std::free(built);
  return h;
}

namespace {

struct traverse_closure {
  obx_boolean (*function)(obx_link_hash_entry *, void *);
  void *data;
};

obx_boolean traverse_one(obx_hash_entry *entry, void *closure) {
  auto *c = static_cast<traverse_closure *>(closure);
  return c->function(as_link_entry(entry), c->data);
}

}  // namespace

void obx_link_hash_traverse(obx_link_hash_table *table, obx_boolean (*function)(obx_link_hash_entry *, void *),
                            void *data) {
  // Carries the typed callback and its data through the hash table's untyped visitor; traverse_one
  // unpacks them again.
  traverse_closure closure = {function, data};
  obx_hash_traverse(&table->table, traverse_one, &closure);
}

void obx_link_add_undef(obx_link_hash_table *table, obx_link_hash_entry *entry) {
  // A set next field means the entry is already listed, or carries the self link of
  // mark_referenced. Appending it then would corrupt the list.
  if (entry->u.undef.next != nullptr)
    obx_assert("linker", 584);
  if (table->undefs_tail != nullptr)
    table->undefs_tail->u.undef.next = entry;
  if (table->undefs == nullptr)
    table->undefs = entry;
  // The tail's own next stays null, so code asking whether an entry is listed has to compare it
  // with undefs_tail as well.
  table->undefs_tail = entry;
}

// Unlinks entries whose type has gone back to new or become weak undefined, neither of which
// belongs on the list. Entries of other types stay, even defined ones; the archive scan drops
// those as it meets them.
void obx_link_repair_undef_list(obx_link_hash_table *table) {
  obx_link_hash_entry *previous = nullptr;
  obx_link_hash_entry **link = &table->undefs;
  while (obx_link_hash_entry *h = *link) {
    if (h->type != obx_link_hash_new && h->type != obx_link_hash_undefweak) {
      previous = h;
      link = &h->u.undef.next;
      continue;
    }
    *link = h->u.undef.next;
    // Clearing the link lets obx_link_add_undef take the entry again later.
    h->u.undef.next = nullptr;
    if (h == table->undefs_tail) {
      // The entry before the removed tail becomes the tail: dropping B from A, B leaves A. If
      // nothing was kept, previous is null and so is the tail, matching the empty head.
      table->undefs_tail = previous;
      break;
    }
  }
}

obx_hash_entry *_obx_generic_link_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(generic_link_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  // The storage is already allocated at the generic size, so the link constructor just fills in
  // its part before the two generic fields are set.
  entry = _obx_link_hash_newfunc(entry, table, name);
  if (entry != nullptr) {
    auto *g = reinterpret_cast<generic_link_hash_entry *>(entry);
    g->written = FALSE;
    g->sym = nullptr;
  }
  return entry;
}

obx_link_hash_table *_obx_generic_link_hash_table_create(obx *abx) {
  auto *table = static_cast<generic_link_hash_table *>(obx_malloc(sizeof(generic_link_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!_obx_link_hash_table_init(&table->root, abx, _obx_generic_link_hash_newfunc,
                                 sizeof(generic_link_hash_entry))) {
    std::free(table);
    return nullptr;
  }
  // Callers hold the address of the root, and the free function later releases that same address,
  // so the root must stay at the start of the structure.
  return &table->root;
}

void _obx_generic_link_hash_table_free(obx_link_hash_table *table) {
  // The ARM vectors free their ELF tables here too: what such a table holds
  // beside its entries goes first.
  if (table->type == obx_link_elf_hash_table)
    _obx_elf_link_hash_table_release(table);
  // The entries live in the hash table's own memory and go with it, so no entry pointer may be
  // used after this.
  obx_hash_table_free(&table->table);
  std::free(table);
}

obx_link_order *obx_new_link_order(obx *abx, asection *section) {
  auto *order = static_cast<obx_link_order *>(obx_zalloc(abx, sizeof(obx_link_order)));
  if (order == nullptr)
    return nullptr;
  order->type = obx_undefined_link_order;
  // Orders are appended, so the chain from map_head keeps creation order. The zeroed allocation
  // gives the new order a null next.
  if (section->map_tail.link_order != nullptr)
    section->map_tail.link_order->next = order;
  else
    section->map_head.link_order = order;
  section->map_tail.link_order = order;
  return order;
}

unsigned int _obx_count_link_order_relocs(obx_link_order *link_order) {
  unsigned int count = 0;
  for (obx_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == obx_section_reloc_link_order || l->type == obx_symbol_reloc_link_order)
      ++count;
  return count;
}

obx_boolean _obx_generic_link_split_section(obx *, asection *) { return FALSE; }

void _obx_generic_link_just_syms(asection *section, obx_link_info *) {
  // The section's contents are not placed in an output section; its symbols keep their addresses.
  // With a vma of 0x1000, a symbol at value 0x10 still comes to 0x1010 in the absolute section.
  section->output_section = obx_abs_section;
  section->output_offset = section->vma;
}

// ---------------------------------------------------------------- merging one symbol

namespace {

enum link_row { UNDEF_ROW, UNDEFW_ROW, DEF_ROW, DEFW_ROW, COMMON_ROW, INDR_ROW, WARN_ROW, SET_ROW };

// REFC passes a reference through an alias, WARNC gives a stored warning and moves on, and CYCLE
// just moves on to the entry behind. CREF, CDEF and CIND report a meeting with a common symbol or
// a definition, and the last two then carry on as DEF and IND. MDEF and MIND handle clashing
// definitions. MWARN puts a warning entry in place, WARN warns at once, and CWARN chooses between
// them by whether the symbol was referenced.
enum link_action {
  FAIL, UND, WEAK, DEF, DEFW, COM, REF, CREF, CDEF, NOACT, BIG, MDEF, MIND, IND, CIND, SET, MWARN, WARN, CWARN,
  CYCLE, REFC, WARNC,
};

// What a symbol of a row does to an entry of a type.
constexpr link_action link_action_table[8][8] = {
    // new    undef  undefw def    defw   common indr   warn
    {UND, NOACT, UND, REF, REF, NOACT, REFC, WARNC},      // UNDEF_ROW
    {WEAK, NOACT, NOACT, REF, REF, NOACT, REFC, WARNC},   // UNDEFW_ROW
    {DEF, DEF, DEF, MDEF, DEF, CDEF, MDEF, CYCLE},        // DEF_ROW
    {DEFW, DEFW, DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},  // DEFW_ROW
    {COM, COM, COM, CREF, COM, BIG, REFC, WARNC},         // COMMON_ROW
    {IND, IND, IND, MDEF, IND, CIND, MIND, CYCLE},        // INDR_ROW
    {MWARN, WARN, WARN, CWARN, CWARN, WARN, CWARN, NOACT},  // WARN_ROW
    {SET, SET, SET, SET, SET, SET, CYCLE, CYCLE},         // SET_ROW
};

// The order of the tests decides symbols that fit several rows. Indirect, warning and constructor
// symbols are recognised before their section counts, undefined comes before weak so that a weak
// reference is not taken for a weak definition, and a weak symbol in a common section counts as a
// weak definition.
link_row row_of(flagword flags, const asection *section) {
  if (obx_is_ind_section(section) || (flags & OBX_SYM_INDIRECT) != 0)
    return INDR_ROW;
  if ((flags & OBX_SYM_WARNING) != 0)
    return WARN_ROW;
  if ((flags & OBX_SYM_CONSTRUCTOR) != 0)
    return SET_ROW;
  if (obx_is_und_section(section))
    return (flags & OBX_SYM_WEAK) != 0 ? UNDEFW_ROW : UNDEF_ROW;
  if ((flags & OBX_SYM_WEAK) != 0)
    return DEFW_ROW;
  if ((section->flags & OBX_SECT_COMMON) != 0)
    return COMMON_ROW;
  return DEF_ROW;
}

unsigned int common_alignment_power(obx_vma size) {
  unsigned int power = obx_log2(size);
  // Alignment is capped at 16 bytes: a common symbol of 1024 bytes has logarithm 10 but gets power
  // 4.
  return power > 4 ? 4 : power;
}

// The section a common symbol is allocated in if it stays common: for the
// library's common section, "COMMON" of the symbol's descriptor; for a
// section of another descriptor, the same name in the symbol's descriptor.
asection *common_allocation_section(obx *abx, asection *section) {
  if (!obx_is_com_section(section) && section->owner == abx)
    return section;
  asection *s = obx_make_section_old_way(abx, obx_is_com_section(section) ? "COMMON" : section->name);
  if (s != nullptr)
    s->flags = OBX_SECT_ALLOCATE;
  return s;
}

// The next field is consulted whatever the entry's type, so it has to survive a change of type.
// The tail needs its own test because its next is null.
bool is_referenced(const obx_link_info *info, const obx_link_hash_entry *h) {
  return h->u.undef.next != nullptr || info->hash->undefs_tail == h;
}

void mark_referenced(obx_link_info *info, obx_link_hash_entry *h) {
  // An entry that is not on the undefined list is marked by pointing it at itself. List walks do
  // not reach it, so the self link is not followed.
  if (!is_referenced(info, h))
    h->u.undef.next = h;
}

obx *common_owner(const obx_link_hash_entry *h) {
  if (h->type != obx_link_hash_common) {
    obx_assert("linker", 1817);
    return nullptr;
  }
  return h->u.c.p->section->owner;
}

// Whether making h an alias of target closes a ring: following target
// through indirect and warning entries reaches h, or a ring among them.
bool indirect_loop(const obx_link_hash_entry *h, const obx_link_hash_entry *target) {
  // The mark jumps forward after 1, 2, 4 and more steps, so a ring that does not contain h is
  // found without storing visited entries. For A, B, C and back to A, starting at A, the mark
  // moves to B after one step and to A after two more; three further steps return to it.
  const obx_link_hash_entry *mark = target;
  unsigned long steps = 0;
  unsigned long limit = 1;
  for (const obx_link_hash_entry *p = target;;) {
    if (p == h)
      return true;
    if (!stands_for_another(p))
      return false;
    p = p->u.i.link;
    if (p == mark)
      return true;
    if (++steps == limit) {
      mark = p;
      steps = 0;
      limit *= 2;
    }
  }
}

// A constructor ('I') or destructor ('D') name of the collecting mode:
// underscores, then "GLOBAL_", a separator, the letter and the same separator.
int constructor_kind(const char *name) {
  if (name[0] != '_')
    return 0;
  const char *s = name + 1;
  while (*s == '_')
    ++s;
  // After the leading underscores, _GLOBAL_$I$x leaves GLOBAL_$I$x, with '$' at 7 and 9 and 'I' at
  // 8. The length test keeps those three reads inside the string.
  if (std::strncmp(s, "GLOBAL_", 7) != 0 || strnlen(s, 10) < 10)
    return 0;
  if ((s[8] != 'I' && s[8] != 'D') || s[7] != s[9])
    return 0;
  return s[8];
}

// The arguments of one merge, fixed while the row and entry may change. string is the target's
// name for an alias and the message for a warning. hashp may be null; otherwise it is where the
// caller receives the entry.
struct symbol_merge {
  obx_link_info *info;
  obx *abx;
  const char *name;
  asection *section;
  obx_vma value;
  const char *string;
  obx_boolean copy;
  obx_boolean collect;
  obx_link_hash_entry **hashp;
};

bool define(const symbol_merge &m, obx_link_hash_entry *h, obx_link_hash_type type) {
  // The old type must be read before it is overwritten. A strong definition replacing a weak one
  // does not report a constructor here, since the weak definition went through this same function.
  obx_link_hash_type old = h->type;
  h->type = type;
  h->u.def.section = m.section;
  h->u.def.value = m.value;
  if (!m.collect || old == obx_link_hash_defweak)
    return true;
  int kind = constructor_kind(m.name);
  return kind == 0 ||
         m.info->callbacks->constructor(m.info, kind == 'I', h->root.string, m.abx, m.section, m.value);
}

bool make_common(const symbol_merge &m, obx_link_hash_entry *h) {
  // A new common symbol joins the undefined list because the archive scan still treats it as
  // needed: a member may supply a real definition. Entries of other types are not added here.
  if (h->type == obx_link_hash_new)
    obx_link_add_undef(m.info->hash, h);
  h->type = obx_link_hash_common;
  auto *c = static_cast<obx_link_hash_common_entry *>(
      obx_hash_allocate(&m.info->hash->table, sizeof(obx_link_hash_common_entry)));
  h->u.c.p = c;
  if (c == nullptr)
    return false;
  h->u.c.size = m.value;
  c->alignment_power = common_alignment_power(m.value);
  c->section = common_allocation_section(m.abx, m.section);
  return c->section != nullptr;
}

bool grow_common(const symbol_merge &m, obx_link_hash_entry *h) {
  obx *owner = common_owner(h);
  if (!m.info->callbacks->multiple_common(m.info, h->root.string, owner, obx_link_hash_common,
                                          h->type == obx_link_hash_common ? h->u.c.size : 0, m.abx,
                                          obx_link_hash_common, m.value))
    return false;
  // The larger size wins and brings its alignment and section along; an equal size keeps the
  // earlier ones. Growing from 8 to 32 bytes raises the power to the cap of 4.
  if (h->type != obx_link_hash_common || m.value <= h->u.c.size)
    return true;
  h->u.c.size = m.value;
  h->u.c.p->alignment_power = common_alignment_power(m.value);
  h->u.c.p->section = common_allocation_section(m.abx, m.section);
  return h->u.c.p->section != nullptr;
}

bool multiple_definition(const symbol_merge &m, obx_link_hash_entry *h) {
  if (m.info->allow_multiple_definition)
    return true;
  asection *old_section;
  obx_vma old_value;
  if (h->type == obx_link_hash_defined) {
    old_section = h->u.def.section;
    old_value = h->u.def.value;
  } else if (h->type == obx_link_hash_indirect) {
    old_section = obx_ind_section;
    old_value = 0;
  } else {
    // The action table sends just defined and indirect entries here, so another type means the
    // table and this function no longer agree.
    _obx_abort("linker", 1912, "_obx_generic_link_add_one_symbol");
  }
  // Two absolute symbols with one value, say 0x100 in both objects, mean the same thing and are no
  // clash.
  if (obx_is_abs_section(m.section) && obx_is_abs_section(old_section) && m.value == old_value)
    return true;
  return m.info->callbacks->multiple_definition(m.info, h->root.string, old_section->owner, old_section, old_value,
                                                m.abx, m.section, m.value);
}

// Makes h an alias of the entry named by the symbol's string.  Answers
// whether the references to h must now pass to that entry.
bool make_indirect(const symbol_merge &m, obx_link_hash_entry *h, bool *pass_references) {
  if (m.string == nullptr) {
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  // The target is looked up as a reference, so wrapping applies. It is not followed, because the
  // loop test has to see each step of the chain.
  obx_link_hash_entry *target = obx_wrapped_link_hash_lookup(m.abx, m.info, m.string, TRUE, m.copy, FALSE);
  if (target == nullptr)
    return false;
  if (indirect_loop(h, target)) {
    _obx_error_handler(_("%B: indirect symbol `%s' to `%s' is a loop"), m.abx, m.name, m.string);
    obx_set_error(obx_error_invalid_operation);
    return false;
  }
  // An alias counts as a reference to its target. Listing a target not seen before lets the
  // archive scan look for a member that defines it.
  if (target->type == obx_link_hash_new) {
    target->type = obx_link_hash_undefined;
    target->u.undef.aobx = m.abx;
    obx_link_add_undef(m.info->hash, target);
  }
  *pass_references = h->type != obx_link_hash_new;
  h->type = obx_link_hash_indirect;
  h->u.i.link = target;
  return true;
}

// A warning entry in h's place that stands in front of it.
bool make_warning(const symbol_merge &m, obx_link_hash_entry *h) {
  obx_hash_table *table = &m.info->hash->table;
  // The table's own constructor is used so that the new entry has the size of the table's entry
  // type. The copy below covers the link part alone, leaving any derived fields as the constructor
  // set them.
  auto *sub = as_link_entry(table->newfunc(nullptr, table, h->root.string));
  if (sub == nullptr)
    return false;
  std::memcpy(sub, h, sizeof *sub);
  sub->type = obx_link_hash_warning;
  // h stays intact behind the warning, so symbols merged later can still reach and define it.
  sub->u.i.link = h;
  const char *text = m.string;
  if (m.copy && text != nullptr) {
    std::size_t length = std::strlen(text) + 1;
    auto *w = static_cast<char *>(obx_hash_allocate(table, static_cast<unsigned int>(length)));
    if (w == nullptr)
      return false;
    std::memcpy(w, text, length);
    // Without the copy flag the entry keeps the caller's pointer, and the text must then outlive
    // the table.
    text = w;
  }
  sub->u.i.warning = text;
  // Lookups by this name now find the warning entry first. Pointers to h taken earlier still reach
  // the real symbol, and a caller that passed hashp is given the new entry.
  obx_hash_replace(table, &h->root, &sub->root);
  if (m.hashp != nullptr)
    *m.hashp = sub;
  return true;
}

bool give_warning(const symbol_merge &m, obx_link_hash_entry *h) {
  return m.info->callbacks->warning(m.info, m.string, h->root.string, hash_entry_obx(h), nullptr, 0);
}

}  // namespace

obx *hash_entry_obx(obx_link_hash_entry *h) {
  // A warning entry has no owner of its own, so the symbol behind it answers. Aliases are not
  // followed and give null, as do new entries.
  while (h->type == obx_link_hash_warning)
    h = h->u.i.link;
  switch (h->type) {
    case obx_link_hash_undefined:
    case obx_link_hash_undefweak:
      return h->u.undef.aobx;
    case obx_link_hash_defined:
    case obx_link_hash_defweak:
      return h->u.def.section->owner;
    case obx_link_hash_common:
      return h->u.c.p->section->owner;
    default:
      return nullptr;
  }
}

// Picks the row from the symbol and the column from the entry's type, then performs the action the
// table names. FALSE means a failed allocation, a refused alias or a callback that asked to stop;
// the entry may already have been changed by then.
obx_boolean _obx_generic_link_add_one_symbol(obx_link_info *info, obx *abx, const char *name, flagword flags,
                                             asection *section, obx_vma value, const char *string,
                                             obx_boolean copy, obx_boolean collect,
                                             obx_link_hash_entry **hashp) {
  link_row row = row_of(flags, section);
  obx_link_hash_entry *h;
  // A caller that already knows the entry passes it in and saves the lookup. That also skips
  // wrapping.
  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else if (row == UNDEF_ROW || row == UNDEFW_ROW)
    h = obx_wrapped_link_hash_lookup(abx, info, name, TRUE, copy, FALSE);
  else
    h = obx_link_hash_lookup(info->hash, name, TRUE, copy, FALSE);
  if (h == nullptr) {
    if (hashp != nullptr)
      *hashp = nullptr;
    return FALSE;
  }

  // The callback runs before merging, so it sees the entry as it was before this symbol.
  if (info->notice_all || (info->notice_hash != nullptr && obx_hash_lookup(info->notice_hash, name, FALSE, FALSE))) {
    if (!info->callbacks->notice(info, h->root.string, abx, section, value))
      return FALSE;
  }
  // Stored before the loop because make_warning may replace it. When a cycle moves on to an entry
  // behind, the caller still keeps the one that bears the name.
  if (hashp != nullptr)
    *hashp = h;

  const symbol_merge m = {info, abx, name, section, value, string, copy, collect, hashp};
  // Each further turn applies the row to the entry behind. An undefined reference to a warning
  // entry in front of an alias takes WARNC, then REFC, then the action for the alias's target,
  // which is NOACT if that is already undefined.
  for (bool cycle = true; cycle;) {
    cycle = false;
    switch (link_action_table[row][h->type]) {
      case FAIL:
        _obx_abort("linker", 1667, "_obx_generic_link_add_one_symbol");
      case NOACT:
        break;
      case UND:
        h->type = obx_link_hash_undefined;
        h->u.undef.aobx = abx;
        obx_link_add_undef(info->hash, h);
        break;
      case WEAK:
        // A weak reference is not put on the undefined list, so it does not make the archive scan
        // pull in a member. A later strong reference turns it into UND and lists it.
        h->type = obx_link_hash_undefweak;
        h->u.undef.aobx = abx;
        h->u.undef.weak = abx;
        break;
      case CDEF:
        // The definition replaces the common symbol, but the callback first sees the old size
        // while it is still in the entry.
        if (!info->callbacks->multiple_common(info, h->root.string, common_owner(h), obx_link_hash_common,
                                              h->type == obx_link_hash_common ? h->u.c.size : 0, abx,
                                              obx_link_hash_defined, 0))
          return FALSE;
        [[fallthrough]];
      case DEF:
        if (!define(m, h, obx_link_hash_defined))
          return FALSE;
        break;
      case DEFW:
        if (!define(m, h, obx_link_hash_defweak))
          return FALSE;
        break;
      case COM:
        if (!make_common(m, h))
          return FALSE;
        break;
      case REF:
        mark_referenced(info, h);
        break;
      case CREF: {
        obx *owner = h->type == obx_link_hash_defined || h->type == obx_link_hash_defweak
                         ? h->u.def.section->owner
                         : nullptr;
        if (!info->callbacks->multiple_common(info, h->root.string, owner, h->type, 0, abx, obx_link_hash_common,
                                              value))
          return FALSE;
        break;
      }
      case BIG:
        if (!grow_common(m, h))
          return FALSE;
        break;
      case MIND:
        // Repeating an alias with the same target is harmless; a different target is a multiple
        // definition.
        if (string != nullptr && std::strcmp(h->u.i.link->root.string, string) == 0)
          break;
        [[fallthrough]];
      case MDEF:
        if (!multiple_definition(m, h))
          return FALSE;
        break;
      case CIND:
        if (!info->callbacks->multiple_common(info, h->root.string, common_owner(h), obx_link_hash_common,
                                              h->type == obx_link_hash_common ? h->u.c.size : 0, abx,
                                              obx_link_hash_indirect, 0))
          return FALSE;
        [[fallthrough]];
      case IND: {
        bool pass_references = false;
        if (!make_indirect(m, h, &pass_references))
          return FALSE;
        // References made to h before it became an alias belong to the target. Going round again
        // as an undefined symbol finds h indirect, takes REFC and so reaches the target.
        if (pass_references) {
          row = UNDEF_ROW;
          cycle = true;
        }
        break;
      }
      case SET:
        if (!info->callbacks->add_to_set(info, h, OBX_RELOC_CTOR, abx, section, value))
          return FALSE;
        break;
      case CWARN:
        // If nothing has referred to the symbol yet, the warning is stored to wait for the first
        // reference. Otherwise that reference has already passed, and the warning is given now.
        if (!is_referenced(info, h)) {
          if (!make_warning(m, h))
            return FALSE;
          break;
        }
        [[fallthrough]];
      case WARN:
        if (!give_warning(m, h))
          return FALSE;
        break;
      case MWARN:
        if (!make_warning(m, h))
          return FALSE;
        break;
      case REFC:
        // The alias is marked as well as its target, so a warning symbol that comes later for the
        // alias knows it was used.
        mark_referenced(info, h);
        h = h->u.i.link;
        cycle = true;
        break;
      case WARNC:
        // Clearing the text after the callback limits the warning to the first reference. Later
        // ones go straight on to the symbol behind.
        if (h->u.i.warning != nullptr) {
          if (!info->callbacks->warning(info, h->u.i.warning, h->root.string, abx, nullptr, 0))
            return FALSE;
          h->u.i.warning = nullptr;
        }
        [[fallthrough]];
      case CYCLE:
        h = h->u.i.link;
        cycle = true;
        break;
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- whole descriptors

obx_boolean generic_link_read_symbols(obx *abx) {
  // An archive member is read once when it is checked and again when its symbols are added; the
  // second call reuses the first result.
  if (abx->outsymbols != nullptr)
    return TRUE;
  long size = obx_get_symtab_upper_bound(abx);
  if (size < 0)
    return FALSE;
  // The allocator takes a narrower size type, so a bound beyond 32 bits is refused rather than cut
  // short by the cast.
  if (static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
    obx_set_error(obx_error_no_memory);
    return FALSE;
  }
  auto *symbols = static_cast<asymbol **>(obx_alloc(abx, static_cast<obx_size_type>(size)));
  if (symbols == nullptr && size != 0)
    return FALSE;
  // A bound of zero means no symbols, so nothing is read and a null buffer is acceptable.
  long count = size == 0 ? 0 : obx_canonicalize_symtab(abx, symbols);
  if (count < 0)
    return FALSE;
  abx->outsymbols = symbols;
  abx->symcount = static_cast<unsigned int>(count);
  return TRUE;
}

namespace {

}  // namespace

// Picks the symbols that matter beyond their own object. Undefined and common ones are recognised
// by section, so they count even when no global flag is set; ordinary local symbols are left out.
bool generic_link_symbol_takes_part(const asymbol *p) {
  constexpr flagword global_like =
      OBX_SYM_INDIRECT | OBX_SYM_WARNING | OBX_SYM_GLOBAL | OBX_SYM_CONSTRUCTOR | OBX_SYM_WEAK;
  return (p->flags & global_like) != 0 || obx_is_und_section(p->section) ||
         (p->section->flags & OBX_SECT_COMMON) != 0 || obx_is_ind_section(p->section);
}

namespace {

bool is_common(const asection *section) { return (section->flags & OBX_SECT_COMMON) != 0; }

// Keeps the input symbol that the output symbol table is to carry for h.
void save_symbol(generic_link_hash_entry *h, asymbol *p) {
  // The first symbol is taken whatever it is. After that a definition replaces what is there, a
  // common symbol replaces an undefined one, and an undefined symbol replaces nothing.
  if (h->sym == nullptr ||
      (!obx_is_und_section(p->section) && (!is_common(p->section) || obx_is_und_section(h->sym->section)))) {
    h->sym = p;
    if (is_common(p->section))
      p->flags |= OBX_SYM_OLD_COMMON;
  }
}

obx_boolean generic_link_add_symbol_list(obx *abx, obx_link_info *info, unsigned int count, asymbol **symbols,
                                         obx_boolean collect) {
  asymbol **end = symbols + count;
  for (asymbol **pp = symbols; pp < end; ++pp) {
    asymbol *p = *pp;
    if (!generic_link_symbol_takes_part(p))
      continue;
    const char *name = p->name;
    const char *string = nullptr;
    bool indirect = (p->flags & OBX_SYM_INDIRECT) != 0 || obx_is_ind_section(p->section);
    if (indirect || (p->flags & OBX_SYM_WARNING) != 0) {
      // The alias's target or the warned-about symbol is the next symbol;
      // without one there is nothing to merge.
      if (pp + 1 >= end)
        continue;
      // Moving the loop's own pointer uses up the partner symbol, so it is not merged a second
      // time in its own right.
      ++pp;
      if (indirect) {
        string = (*pp)->name;
      } else {
        // A warning symbol's name is the message, and the next symbol names what is warned about,
        // so the two change places. An alias keeps its own name and takes its target from the next
        // symbol.
        string = name;
        name = (*pp)->name;
      }
    }

    obx_link_hash_entry *entry = nullptr;
    if (!_obx_generic_link_add_one_symbol(info, abx, name, p->flags, p->section, p->value, string, FALSE, collect,
                                          &entry))
      return FALSE;
    auto *h = reinterpret_cast<generic_link_hash_entry *>(entry);
    // The set callback may leave the entry new. Such a symbol has no entry worth recording, so its
    // back pointer is null.
    if ((p->flags & OBX_SYM_CONSTRUCTOR) != 0 && (h == nullptr || h->root.type == obx_link_hash_new)) {
      p->udata.p = nullptr;
      continue;
    }
    // Symbols are saved when input and output use the same vector. Otherwise this call leaves sym
    // as it was, null if nothing was saved before.
    if (info->output_obx != nullptr && info->output_obx->xvec == abx->xvec)
      save_symbol(h, p);
    p->udata.p = h;
  }
  return TRUE;
}

obx_boolean generic_link_add_object_symbols(obx *abx, obx_link_info *info, obx_boolean collect) {
  if (!generic_link_read_symbols(abx))
    return FALSE;
  return generic_link_add_symbol_list(abx, info, abx->symcount, abx->outsymbols, collect);
}

// Whether the member defines a symbol the link still needs; a needed member
// has its symbols added.
obx_boolean generic_link_check_archive_element(obx *abx, obx_link_info *info, obx_boolean *pneeded,
                                               obx_boolean collect) {
  *pneeded = FALSE;
  // Every member that is checked has its symbols read, even one that turns out not to be needed.
  if (!generic_link_read_symbols(abx))
    return FALSE;
  asymbol **end = abx->outsymbols + abx->symcount;
  for (asymbol **pp = abx->outsymbols; pp < end; ++pp) {
    asymbol *p = *pp;
    if ((p->flags & (OBX_SYM_GLOBAL | OBX_SYM_INDIRECT | OBX_SYM_WEAK)) == 0 && !is_common(p->section))
      continue;
    // Nothing is created for names the link has not heard of, and aliases are followed to the
    // symbol that decides. A weak undefined entry fails the test below, so it does not draw in the
    // member.
    obx_link_hash_entry *h = obx_link_hash_lookup(info->hash, p->name, FALSE, FALSE, TRUE);
    if (h == nullptr || (h->type != obx_link_hash_undefined && h->type != obx_link_hash_common))
      continue;

    if (!is_common(p->section)) {
      if (!info->callbacks->add_archive_element(info, abx, p->name))
        return FALSE;
      *pneeded = TRUE;
      return generic_link_add_object_symbols(abx, info, collect);
    }

    obx_vma size = p->value + p->section->vma;
    // Two common symbols do not need the member: the entry grows to the larger size and the scan
    // goes on. Sizes 16 and then 40 give 40, and the existing section and alignment stay.
    if (h->type == obx_link_hash_common) {
      if (size > h->u.c.size)
        h->u.c.size = size;
      continue;
    }
    obx *referrer = h->u.undef.aobx;
    if (referrer == nullptr) {
      // A symbol the caller made itself: the member provides it.
      if (!info->callbacks->add_archive_element(info, abx, p->name))
        return FALSE;
      *pneeded = TRUE;
      return TRUE;
    }
    // A common symbol in a member satisfies an undefined one without pulling the member in. The
    // entry simply becomes common, and as it was undefined it needs no second place on the
    // undefined list.
    h->type = obx_link_hash_common;
    auto *c = static_cast<obx_link_hash_common_entry *>(
        obx_hash_allocate(&info->hash->table, sizeof(obx_link_hash_common_entry)));
    h->u.c.p = c;
    if (c == nullptr)
      return FALSE;
    h->u.c.size = size;
    c->alignment_power = common_alignment_power(size);
    // The section is made in the descriptor that referred to the symbol, since this member may
    // stay out of the link.
    c->section = obx_make_section_old_way(referrer, obx_is_com_section(p->section) ? "COMMON" : p->section->name);
    if (c->section == nullptr)
      return FALSE;
    c->section->flags = OBX_SECT_ALLOCATE;
  }
  return TRUE;
}

// The archive scan's callback has no collect argument, so the choice is carried by which of these
// two functions is passed.
obx_boolean check_archive_element_nocollect(obx *abx, obx_link_info *info, obx_boolean *pneeded) {
  return generic_link_check_archive_element(abx, info, pneeded, FALSE);
}

obx_boolean check_archive_element_collect(obx *abx, obx_link_info *info, obx_boolean *pneeded) {
  return generic_link_check_archive_element(abx, info, pneeded, TRUE);
}

obx_boolean generic_link_add_symbols(obx *abx, obx_link_info *info, obx_boolean collect) {
  switch (abx->format) {
    case obx_object:
      return generic_link_add_object_symbols(abx, info, collect);
    case obx_archive:
      return _obx_generic_link_add_archive_symbols(
          abx, info, collect ? check_archive_element_collect : check_archive_element_nocollect);
    default:
      obx_set_error(obx_error_wrong_format);
      return FALSE;
  }
}

}  // namespace

obx_boolean _obx_generic_link_add_symbols(obx *abx, obx_link_info *info) {
  return generic_link_add_symbols(abx, info, FALSE);
}

obx_boolean _obx_generic_link_add_symbols_collect(obx *abx, obx_link_info *info) {
  return generic_link_add_symbols(abx, info, TRUE);
}

// ---------------------------------------------------------------- the archive scan

namespace {

struct archive_list {
  archive_list *next;
  symindex indx;
};

// The symbol map's indices of one name, in map order.
struct archive_hash_entry {
  obx_hash_entry root;
  archive_list *defs;
  archive_list *defs_tail;
};

obx_hash_entry *archive_hash_newfunc(obx_hash_entry *entry, obx_hash_table *table, const char *name) {
  if (entry == nullptr) {
    entry = static_cast<obx_hash_entry *>(obx_hash_allocate(table, sizeof(archive_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = obx_hash_newfunc(entry, table, name);
  if (entry != nullptr) {
    auto *a = reinterpret_cast<archive_hash_entry *>(entry);
    a->defs = nullptr;
    a->defs_tail = nullptr;
  }
  return entry;
}

bool build_scan_table(obx *abx, obx_hash_table *table) {
  const artdata *ar = abx->tdata.aout_ar_data;
  for (symindex i = 0; i < ar->symdef_count; ++i) {
    // The names are not copied; they belong to the archive's map, which outlives this table.
    auto *entry = reinterpret_cast<archive_hash_entry *>(obx_hash_lookup(table, ar->symdefs[i].name, TRUE, FALSE));
    if (entry == nullptr)
      return false;
    auto *l = static_cast<archive_list *>(obx_hash_allocate(table, sizeof(archive_list)));
    if (l == nullptr)
      return false;
    l->next = nullptr;
    l->indx = i;
    // Appending keeps map order, so among several members with one name the scan tries the first
    // listed first.
    if (entry->defs_tail != nullptr)
      entry->defs_tail->next = l;
    else
      entry->defs = l;
    entry->defs_tail = l;
  }
  return true;
}

// The map's entry for an undefined name; with automatic imports also its
// "__imp_" form.  Fails only when the heap is exhausted.
bool find_map_entry(obx_link_info *info, obx_hash_table *table, const char *name, archive_hash_entry **found) {
  *found = reinterpret_cast<archive_hash_entry *>(obx_hash_lookup(table, name, FALSE, FALSE));
  if (*found != nullptr || info->pei386_auto_import == 0)
    return true;
  // Room for the six characters of __imp_ and the terminator, with some to spare. The lookup does
  // not create an entry, so the buffer can be freed at once.
  std::size_t length = std::strlen(name) + 10;
  auto *imp = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(length)));
  if (imp == nullptr)
    return false;
  std::snprintf(imp, length, "__imp_%s", name);
  *found = reinterpret_cast<archive_hash_entry *>(obx_hash_lookup(table, imp, FALSE, FALSE));
  std::free(imp);
  return true;
}

bool still_needed(const obx_link_hash_entry *h) {
  return h->type == obx_link_hash_undefined || h->type == obx_link_hash_common;
}

}  // namespace

// Goes through the undefined list once and loads the members that satisfy it. Loading a member
// appends its own undefined symbols at the tail, so the same walk reaches them, and no second
// round over the list is needed.
obx_boolean _obx_generic_link_add_archive_symbols(obx *abx, obx_link_info *info,
                                                  obx_boolean (*checkfn)(obx *, obx_link_info *, obx_boolean *)) {
  if (!abx->has_armap) {
    // An archive without a map is accepted when it has no first member, as there is nothing to
    // search.
    if (obx_openr_next_archived_file(abx, nullptr) == nullptr)
      return TRUE;
    obx_set_error(obx_error_no_armap);
    return FALSE;
  }

  obx_hash_table table;
  if (!obx_hash_table_init(&table, archive_hash_newfunc, sizeof(archive_hash_entry)))
    return FALSE;
  bool ok = build_scan_table(abx, &table);
  // Continuing from the archive's last pass number keeps marks left on members by an earlier scan
  // from looking current.
  int pass = abx->archive_pass + 1;

  obx_link_hash_entry **pundef = &info->hash->undefs;
  while (ok && *pundef != nullptr) {
    obx_link_hash_entry *h = *pundef;
    // Entries defined since they were listed leave the list, except the
    // tail, which later additions hang from.
    if (!still_needed(h)) {
      if (h != info->hash->undefs_tail)
        *pundef = h->u.undef.next;
      else
        pundef = &h->u.undef.next;
      continue;
    }
    archive_hash_entry *arh = nullptr;
    if (!find_map_entry(info, &table, h->root.string, &arh)) {
      ok = false;
      break;
    }
    // Stops as soon as a loaded member defines the symbol. Should a member leave it common or
    // undefined, the next one with that name is tried.
    for (archive_list *l = arh != nullptr ? arh->defs : nullptr; l != nullptr && still_needed(h); l = l->next) {
      obx *element = OBX_SEND(abx, _obx_get_elt_at_index, (abx, l->indx));
      if (element == nullptr) {
        ok = false;
        break;
      }
      // Minus one marks a member that is loaded or unusable, for good. The current pass number
      // marks one already checked since the last member was loaded, which would give the same
      // answer.
      if (element->archive_pass == -1 || element->archive_pass == pass)
        continue;
      if (!obx_check_format(element, obx_object)) {
        // A member that is not an object file is passed over without failing the link.
        element->archive_pass = -1;
        continue;
      }
      obx_boolean needed = FALSE;
      if (!checkfn(element, info, &needed)) {
        ok = false;
        break;
      }
      if (needed) {
        // Earlier members may define what this one references.
        element->archive_pass = -1;
        // Raising the pass makes the marks on rejected members stale. A member refused in pass 3
        // is checked again in pass 4 if a newly listed symbol leads to it.
        ++pass;
      } else {
        element->archive_pass = pass;
      }
    }
    if (ok)
      pundef = &(*pundef)->u.undef.next;
  }

  obx_hash_table_free(&table);
  // The pass is saved for the next scan of this archive, and a failed scan leaves the old value.
  if (ok)
    abx->archive_pass = pass;
  return ok;
}

}  // namespace obxlib
