// The link side of symbol versions: the caller's version nodes decide which
// symbols are exported and which node each regular definition belongs to;
// the versions the output needs from shared libraries are collected; and
// the version-definition and version-reference sections are built with
// their names as (not yet final) dynamic string indices.
#include "elflink-versions.h"

#include "elf-versions.h"
#include "elf-strtab.h"

#include <libkest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace obxlib {

namespace {

constexpr unsigned int VER_FLG_BASE = 1;
constexpr unsigned int VER_FLG_WEAK = 2;
// Byte sizes of the records as they lie in the file. They size the sections and agree with the
// literal offsets further down: a definition followed by its first name record spans 20 + 8 = 28
// bytes.
constexpr obx_size_type verdef_size = 20;
constexpr obx_size_type verdaux_size = 8;
constexpr obx_size_type verneed_size = 16;
constexpr obx_size_type vernaux_size = 16;
// All ones rather than 0 marks a node without a string, since 0 is a value that a name record can
// carry.
constexpr unsigned int no_name_indx = ~0u;

// Steps over one warning wrapper to the entry it stands for. An indirect entry comes back as it
// is, so a caller that cares has to test for it.
elf_link_hash_entry *real_entry(elf_link_hash_entry *h) {
  if (h->root.type == obx_link_hash_warning)
    return reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak;
}

// The test for an empty list also covers the nodes assign_named_version makes: they come zeroed,
// with empty lists and a null match function that must not be called.
obx_elf_version_expr *first_match(obx_elf_version_expr_head &head, obx_elf_version_tree *t, const char *name) {
  return head.list == nullptr ? nullptr : t->match(&head, nullptr, name);
}

void hide(obx_link_info *info, elf_link_hash_entry *h) {
  get_elf_backend_data(info->output_obx)->elf_backend_hide_symbol(info, h, TRUE);
}

// Whether the first node whose patterns take name takes it as a global.
bool exported_by_nodes(obx_elf_version_tree *verdefs, const char *name) {
  for (obx_elf_version_tree *t = verdefs; t != nullptr; t = t->next) {
    // Globals go first, so a name that both lists of one node take counts as exported. With V1 {
    // local: * } ahead of V2 { global: foo }, foo is refused at V1 and V2 is not asked, unlike in
    // assign_by_patterns.
    if (first_match(t->globals, t, name) != nullptr)
      return true;
    if (first_match(t->locals, t, name) != nullptr)
      return false;
  }
  // With nodes given, a name that none of them takes is not exported.
  return false;
}

}  // namespace

// ---------------------------------------------------------------- exporting

obx_boolean _obx_elf_export_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  h = real_entry(h);
  if (!eif->info->export_dynamic && !h->dynamic)
    return TRUE;
  // An indirect entry only forwards to another entry, which carries the definition and would get
  // the slot itself.
  if (h->root.type == obx_link_hash_indirect)
    return TRUE;
  // An entry that already has a dynamic index keeps it, and one that no ordinary input defines or
  // refers to has no reason to be exported.
  if (h->dynindx != -1 || (!h->def_regular && !h->ref_regular))
    return TRUE;
  if (eif->verdefs != nullptr && !exported_by_nodes(eif->verdefs, h->root.root.string))
    return TRUE;
  if (!obx_elf_link_record_dynamic_symbol(eif->info, h)) {
    // Returning FALSE merely stops the table walk; the flag is how the caller learns that it
    // stopped because of a failure.
    eif->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- assigning versions

namespace {

// name@VER or name@@VER: the node named VER, or for an executable a new
// one.  Answers false to stop the traversal; *done when nothing more is to
// be decided for the entry.
bool assign_named_version(elf_link_hash_entry *h, elf_assign_sym_version_info *sinfo, const char *at, bool *done) {
  obx_link_info *info = sinfo->info;
  // A single '@' makes the version a non-default one: foo@V1 gives hidden and the version V1,
  // while foo@@V1 gives not hidden and the same V1.
  const bool hidden = at[1] != '@';
  const char *version = hidden ? at + 1 : at + 2;
  *done = false;
  // An empty version, as in "foo@", names no node. The entry is finished here, before the search
  // below could report the empty name as unknown.
  if (*version == '\0') {
    if (hidden)
      h->hidden = 1;
    *done = true;
    return true;
  }
  for (obx_elf_version_tree *t = sinfo->verdefs; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, version) != 0)
      continue;
    h->verinfo.vertree = t;
    t->used = TRUE;
    // Patterns are written for bare names, so foo@V1 is matched as foo. The symbol is hidden when
    // the node lists it as local and not as global, provided it has a dynamic slot to lose and the
    // link does not export everything.
    const std::string plain(h->root.root.string, at);
    if (first_match(t->globals, t, plain.c_str()) == nullptr && first_match(t->locals, t, plain.c_str()) != nullptr &&
        h->dynindx != -1 && !info->export_dynamic)
      hide(info, h);
    if (hidden)
      h->hidden = 1;
    return true;
  }
  // A shared library must declare its versions up front, so an unknown one is an error. An
  // executable gets a node made for it below.
  if (!info->executable) {
    _obx_error_handler(_("%B: version node not found for symbol %s"), sinfo->output_obx, h->root.root.string);
    obx_set_error(obx_error_bad_value);
    sinfo->failed = TRUE;
    return false;
  }
  // No node is made for a symbol that the dynamic symbol table does not hold, so such a symbol
  // adds no version definition to the output.
  if (h->dynindx == -1) {
    *done = true;
    return true;
  }
  auto *t = static_cast<obx_elf_version_tree *>(obx_zalloc(sinfo->output_obx, sizeof(obx_elf_version_tree)));
  if (t == nullptr) {
    sinfo->failed = TRUE;
    return false;
  }
  // The name points into the entry's own string and is not copied, so the node is usable as long
  // as that string lives.
  t->name = version;
  t->name_indx = no_name_indx;
  t->used = TRUE;
  // The new number follows those in use. After V1 and V2 it is 1 + 2 = 3; after an anonymous node
  // and V1 it is 0 + 2 = 2, as the anonymous node holds 0. With an empty list the node becomes the
  // head in sinfo, not in the caller's own pointer.
  unsigned int vernum = sinfo->verdefs != nullptr && sinfo->verdefs->vernum == 0 ? 0 : 1;
  obx_elf_version_tree **tail = &sinfo->verdefs;
  for (; *tail != nullptr; tail = &(*tail)->next)
    ++vernum;
  t->vernum = vernum;
  *tail = t;
  h->verinfo.vertree = t;
  if (hidden)
    h->hidden = 1;
  return true;
}

// Walks the nodes for the first global pattern that takes the name; a
// local match is the fallback, and a local "*" keeps looking.
void assign_by_patterns(elf_link_hash_entry *h, elf_assign_sym_version_info *sinfo) {
  obx_link_info *info = sinfo->info;
  const char *name = h->root.root.string;
  obx_elf_version_tree *local_ver = nullptr;
  for (obx_elf_version_tree *t = sinfo->verdefs; t != nullptr; t = t->next) {
    if (t->globals.list != nullptr) {
      obx_elf_version_expr *matched = nullptr;
      obx_elf_version_expr *d = nullptr;
      // An expression with symver set is already served by a definition name@VER, so the search
      // goes on past it. The first without it settles the node, and its script mark later
      // satisfies _obx_elf_check_undefined_versions.
      while ((d = t->match(&t->globals, d, name)) != nullptr) {
        if (!d->symver) {
          h->verinfo.vertree = t;
          local_ver = nullptr;
          d->script = 1;
          return;
        }
        matched = d;
      }
      // The name matched nothing but expressions that a versioned definition serves, so the plain
      // symbol must not be exported beside that definition.
      if (matched != nullptr)
        hide(info, h);
    }
    if (t->locals.list != nullptr) {
      obx_elf_version_expr *d = nullptr;
      bool settled = false;
      // A local "*" is remembered but does not settle: with V1 { local: * } and V2 { global: foo
      // }, foo still ends up in V2. A more specific local pattern ends the search at its node.
      while ((d = t->match(&t->locals, d, name)) != nullptr) {
        local_ver = t;
        if (std::strcmp(d->pattern, "*") != 0) {
          settled = true;
          break;
        }
      }
      if (settled)
        break;
    }
  }
  if (local_ver != nullptr) {
    h->verinfo.vertree = local_ver;
    if (h->dynindx != -1 && !info->export_dynamic)
      hide(info, h);
  }
}

}  // namespace

// Called for each entry of the table walk. FALSE stops the walk, and sinfo->failed then tells the
// caller of the error. New nodes may be linked into sinfo->verdefs on the way, so later entries
// find them.
obx_boolean _obx_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data) {
  auto *sinfo = static_cast<elf_assign_sym_version_info *>(data);
  h = real_entry(h);
  elf_info_failed eif{FALSE, sinfo->info, sinfo->verdefs};
  if (!_obx_elf_fix_symbol_flags(h, &eif)) {
    if (eif.failed)
      sinfo->failed = TRUE;
    return FALSE;
  }
  // The nodes describe what this output defines; symbols from shared libraries get their versions
  // through _obx_elf_link_find_version_dependencies instead.
  if (!h->def_regular)
    return TRUE;
  const char *at = std::strchr(h->root.root.string, '@');
  if (at != nullptr && h->verinfo.vertree == nullptr) {
    bool done = false;
    if (!assign_named_version(h, sinfo, at, &done))
      return FALSE;
    if (done)
      return TRUE;
  }
  if (h->verinfo.vertree == nullptr && sinfo->verdefs != nullptr)
    assign_by_patterns(h, sinfo);
  return TRUE;
}

// ---------------------------------------------------------------- global patterns with definitions

void _obx_elf_mark_defined_versions(obx_link_info *info, obx_elf_version_tree *verdefs) {
  // The symver marks set here steer assign_by_patterns and satisfy
  // _obx_elf_check_undefined_versions, so this has to run before both.
  elf_link_hash_table *htab = elf_hash_table(info);
  for (obx_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (obx_elf_version_expr *d = t->globals.list; d != nullptr; d = d->next) {
      if (d->symver || d->symbol == nullptr)
        continue;
      std::string name = std::string(d->symbol) + "@" + t->name;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name.c_str(), FALSE, FALSE, FALSE);
      // For foo in node V1, foo@V1 is tried first and then foo@@V1. The lookups create nothing, so
      // asking leaves no stray entries in the table.
      if (h == nullptr || !is_defined(h)) {
        name = std::string(d->symbol) + "@@" + t->name;
        h = elf_link_hash_lookup(htab, name.c_str(), FALSE, FALSE, FALSE);
      }
      if (h != nullptr && is_defined(h) && !h->def_dynamic)
        d->symver = 1;
    }
}

obx_boolean _obx_elf_check_undefined_versions(obx_link_info *info, obx_elf_version_tree *verdefs) {
  if (info->allow_undefined_version)
    return TRUE;
  // The loop carries on after a miss, so one run reports all undefined versions. It relies on the
  // script marks and thus belongs after the versions are assigned.
  bool reported = false;
  for (obx_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (obx_elf_version_expr *d = t->globals.list; d != nullptr; d = d->next)
      if (!d->symver && !d->script) {
        _obx_error_handler(_("%s: undefined version: %s"), d->pattern, t->name);
        reported = true;
      }
  if (reported)
    obx_set_error(obx_error_bad_value);
  return !reported;
}

// ---------------------------------------------------------------- needed versions

obx_boolean _obx_elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data) {
  auto *rinfo = static_cast<elf_find_verdep_info *>(data);
  h = real_entry(h);
  // A version is needed just for a symbol that a shared library defines, no ordinary input
  // overrides, and the dynamic symbol table holds.
  if (!h->def_dynamic || h->def_regular || h->dynindx == -1 || h->verinfo.verdef == nullptr)
    return TRUE;
  Elf_Internal_Verdef *verdef = h->verinfo.verdef;
  elf_obj_tdata *tdata = elf_tdata(rinfo->output_obx);
  Elf_Internal_Verneed *t = tdata->verref;
  for (; t != nullptr; t = t->vn_nextref) {
    if (t->vn_obx != verdef->vd_obx)
      continue;
    // Names are compared by address. That works because vna_nodename was taken from vd_nodename,
    // so a second symbol of the same definition brings the same pointer.
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      if (a->vna_nodename == verdef->vd_nodename)
        return TRUE;
    // The library is known but this version is new: t stays on its record, and the version is
    // added there instead of to a second record.
    break;
  }
  if (t == nullptr) {
    t = static_cast<Elf_Internal_Verneed *>(obx_zalloc(rinfo->output_obx, sizeof(Elf_Internal_Verneed)));
    if (t == nullptr) {
      rinfo->failed = TRUE;
      return FALSE;
    }
    t->vn_obx = verdef->vd_obx;
    t->vn_nextref = tdata->verref;
    tdata->verref = t;
  }
  auto *a = static_cast<Elf_Internal_Vernaux *>(obx_zalloc(rinfo->output_obx, sizeof(Elf_Internal_Vernaux)));
  if (a == nullptr) {
    rinfo->failed = TRUE;
    return FALSE;
  }
  a->vna_nodename = verdef->vd_nodename;
  a->vna_flags = verdef->vd_flags;
  a->vna_nextptr = t->vn_auxptr;
  // Numbers continue after the output's own definitions. With three definitions vers starts at 3
  // and the first needed version gets 4; with none it starts at 1 and the first gets 2, as 0 and 1
  // are reserved in ELF.
  verdef->vd_exp_refno = rinfo->vers;
  a->vna_other = static_cast<std::uint16_t>(rinfo->vers + 1);
  ++rinfo->vers;
  t->vn_auxptr = a;
  return TRUE;
}

// ---------------------------------------------------------------- the version sections

namespace {

// Defines name in the absolute section at 0 for the dynamic object, with
// node as its version, and makes it dynamic.
elf_link_hash_entry *define_version_symbol(obx_link_info *info, const char *name, obx_elf_version_tree *node) {
  obx *dynobj = elf_hash_table(info)->dynobj;
  obx_link_hash_entry *bh = nullptr;
  if (!_obx_generic_link_add_one_symbol(info, dynobj, name, OBX_SYM_GLOBAL, obx_abs_section, 0, nullptr, FALSE,
                                        get_elf_backend_data(dynobj)->collect, &bh))
    return nullptr;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  // A new entry counts as seen in a non-ELF input until this is cleared, and no symbol reader will
  // do that for a symbol made here.
  h->non_elf = 0;
  h->def_regular = 1;
  h->type = STT_OBJECT;
  h->verinfo.vertree = node;
  return obx_elf_link_record_dynamic_symbol(info, h) ? h : nullptr;
}

// Writes one definition record. The hash is taken from name, while aux and next are byte distances
// from the start of this record; a next of 0 ends the chain.
void put_verdef(obx *output, obx_byte *at, unsigned int flags, unsigned int ndx, unsigned int cnt, const char *name,
                std::uint32_t aux, std::uint32_t next) {
  Elf_Internal_Verdef def{};
  def.vd_version = VER_DEF_CURRENT;
  def.vd_flags = static_cast<std::uint16_t>(flags);
  def.vd_ndx = static_cast<std::uint16_t>(ndx);
  def.vd_cnt = static_cast<std::uint16_t>(cnt);
  def.vd_hash = static_cast<std::uint32_t>(obx_elf_hash(name));
  def.vd_aux = aux;
  def.vd_next = next;
  _obx_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(at));
}

void put_verdaux(obx *output, obx_byte *at, std::uint32_t name, std::uint32_t next) {
  Elf_Internal_Verdaux aux{};
  aux.vda_name = name;
  aux.vda_next = next;
  _obx_elf_swap_verdaux_out(output, &aux, reinterpret_cast<Elf_External_Verdaux *>(at));
}

unsigned int count_deps(const obx_elf_version_tree *t) {
  unsigned int n = 0;
  for (const obx_elf_version_deps *d = t->deps; d != nullptr; d = d->next)
    ++n;
  return n;
}

}  // namespace

obx_boolean _obx_elf_size_version_definitions(obx *output, obx_link_info *info, obx_elf_version_tree *verdefs,
                                              const char *soname, obx_size_type soname_indx) {
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *s = obx_get_section_by_name(htab->dynobj, ".zyx.version_d");
  if (s == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  // The anonymous node has no name to define, so it gets no record. It can only be the head, hence
  // the single test.
  if (verdefs != nullptr && verdefs->vernum == 0)
    verdefs = verdefs->next;
  const bool default_symver = info->create_default_symver;
  if (verdefs == nullptr && !default_symver) {
    s->flags |= OBX_SECT_EXCLUDE;
    return TRUE;
  }
  // The base definition and its name, plus a second definition that shares this name when default
  // versions are wanted. One node with one dependency then adds 20 + 2 * 8 = 36 bytes, making 28 +
  // 36 = 64 without default versions.
  obx_size_type size = verdef_size + verdaux_size + (default_symver ? verdef_size : 0);
  unsigned int cdefs = default_symver ? 2 : 1;
  for (const obx_elf_version_tree *t = verdefs; t != nullptr; t = t->next) {
    size += verdef_size + verdaux_size * (1 + count_deps(t));
    ++cdefs;
  }
  s->size = size;
  s->contents = static_cast<obx_byte *>(obx_zalloc(output, size));
  if (s->contents == nullptr)
    return FALSE;
  obx_byte *p = s->contents;

  // The base version: the shared-library name, else the output's file name.
  const char *name;
  obx_size_type indx;
  if (soname != nullptr) {
    name = soname;
    indx = soname_indx;
    // The string is already in the table under soname_indx; the name record is one more user of
    // it.
    _obx_elf_strtab_addref(htab->dynstr, indx);
  } else {
    name = kest::lbasename(output->filename);
    indx = _obx_elf_strtab_add(htab->dynstr, name, FALSE);
    if (indx == elf_strtab_failed)
      return FALSE;
  }
  const bool nodes = verdefs != nullptr;
  if (default_symver) {
    if (define_version_symbol(info, name, nullptr) == nullptr)
      return FALSE;
    // Two definitions in a row share the one name record after them: the first reaches it over 40
    // bytes, the second over 20. The second links on over 28 bytes, itself and the name, when
    // nodes follow.
    put_verdef(output, p, VER_FLG_BASE, 1, 1, name, 40, 20);
    put_verdef(output, p + verdef_size, 0, 2, 1, name, 20, nodes ? 28 : 0);
    p += 2 * verdef_size;
  } else {
    // The fixed link of 28 is right here because without default versions the early return has
    // already ruled out an empty node list.
    put_verdef(output, p, VER_FLG_BASE, 1, 1, name, 20, 28);
    p += verdef_size;
  }
  put_verdaux(output, p, static_cast<std::uint32_t>(indx), 0);
  p += verdaux_size;

  for (obx_elf_version_tree *t = verdefs; t != nullptr; t = t->next) {
    elf_link_hash_entry *h = define_version_symbol(info, t->name, t);
    if (h == nullptr)
      return FALSE;
    const unsigned int deps = count_deps(t);
    // A node without patterns that no symbol used is marked weak.
    const bool weak = t->globals.list == nullptr && t->locals.list == nullptr && !t->used;
    // With two dependencies the next node lies 28 + 8 * 2 = 44 bytes on.
    const std::uint32_t next = t->next != nullptr ? 28 + 8 * deps : 0;
    // Index 1 belongs to the base, so node 1 becomes 2, or 3 when default versions have taken 2 as
    // well. The count is the node's own name plus its dependencies.
    put_verdef(output, p, weak ? VER_FLG_WEAK : 0, t->vernum + (default_symver ? 2 : 1), deps + 1, t->name, 20,
               next);
    p += verdef_size;
    // The symbol just defined holds one reference to this string and the name record takes
    // another, so hiding the symbol later would not drop the name.
    _obx_elf_strtab_addref(htab->dynstr, h->dynstr_index);
    t->name_indx = h->dynstr_index;
    put_verdaux(output, p, h->dynstr_index, deps != 0 ? 8 : 0);
    p += verdaux_size;
    for (const obx_elf_version_deps *d = t->deps; d != nullptr; d = d->next) {
      // A node not yet given its string (one defined later) names nothing.
      std::uint32_t dep_name = 0;
      if (d->version_needed != nullptr && d->version_needed->name_indx != no_name_indx) {
        dep_name = d->version_needed->name_indx;
        _obx_elf_strtab_addref(htab->dynstr, dep_name);
      }
      put_verdaux(output, p, dep_name, d->next != nullptr ? 8 : 0);
      p += verdaux_size;
    }
  }
  if (!_obx_elf_add_dynamic_entry(info, DT_VERDEF, 0) || !_obx_elf_add_dynamic_entry(info, DT_VERDEFNUM, cdefs))
    return FALSE;
  // _obx_elf_size_version_references starts its numbering from this count, so the definitions must
  // be sized first.
  elf_tdata(output)->cverdefs = cdefs;
  return TRUE;
}

obx_boolean _obx_elf_size_version_references(obx *output, obx_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_find_verdep_info rinfo{output, info, elf_tdata(output)->cverdefs != 0 ? elf_tdata(output)->cverdefs : 1,
                             FALSE};
  elf_link_hash_traverse(htab, _obx_elf_link_find_version_dependencies, &rinfo);
  if (rinfo.failed)
    return FALSE;
  asection *s = obx_get_section_by_name(htab->dynobj, ".zyx.version_r");
  if (s == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  Elf_Internal_Verneed *verref = elf_tdata(output)->verref;
  if (verref == nullptr) {
    s->flags |= OBX_SECT_EXCLUDE;
    return TRUE;
  }
  unsigned int crefs = 0;
  obx_size_type size = 0;
  // Counts the versions of each library first, since both the section size and the links between
  // library records depend on it. A library with two versions takes 16 + 2 * 16 = 48 bytes.
  for (Elf_Internal_Verneed *t = verref; t != nullptr; t = t->vn_nextref) {
    t->vn_cnt = 0;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      ++t->vn_cnt;
    size += verneed_size + vernaux_size * t->vn_cnt;
    ++crefs;
  }
  s->size = size;
  s->contents = static_cast<obx_byte *>(obx_zalloc(output, size));
  if (s->contents == nullptr)
    return FALSE;
  obx_byte *p = s->contents;
  for (Elf_Internal_Verneed *t = verref; t != nullptr; t = t->vn_nextref) {
    t->vn_version = VER_DEF_CURRENT;
    const char *dt_name = elf_tdata(t->vn_obx)->dt_name;
    // The name the library was recorded under in the link, or its file name without directories
    // when there is none.
    const char *file = dt_name != nullptr ? dt_name : kest::lbasename(t->vn_obx->filename);
    const obx_size_type file_indx = _obx_elf_strtab_add(htab->dynstr, file, FALSE);
    if (file_indx == elf_strtab_failed)
      return FALSE;
    t->vn_file = static_cast<std::uint32_t>(file_indx);
    t->vn_aux = verneed_size;
    // Steps over this record and its versions to the next library; 0 marks the last one.
    t->vn_next = t->vn_nextref != nullptr ? static_cast<std::uint32_t>(verneed_size + vernaux_size * t->vn_cnt) : 0;
    _obx_elf_swap_verneed_out(output, t, reinterpret_cast<Elf_External_Verneed *>(p));
    p += verneed_size;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) {
      a->vna_hash = static_cast<std::uint32_t>(obx_elf_hash(a->vna_nodename));
      const obx_size_type indx = _obx_elf_strtab_add(htab->dynstr, a->vna_nodename, FALSE);
      if (indx == elf_strtab_failed)
        return FALSE;
      a->vna_name = static_cast<std::uint32_t>(indx);
      a->vna_next = a->vna_nextptr != nullptr ? vernaux_size : 0;
      _obx_elf_swap_vernaux_out(output, a, reinterpret_cast<Elf_External_Vernaux *>(p));
      p += vernaux_size;
    }
  }
  if (!_obx_elf_add_dynamic_entry(info, DT_VERNEED, 0) || !_obx_elf_add_dynamic_entry(info, DT_VERNEEDNUM, crefs))
    return FALSE;
  elf_tdata(output)->cverrefs = crefs;
  return TRUE;
}

}  // namespace obxlib
