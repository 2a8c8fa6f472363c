// Symbol versions: the version records in both forms, and the reader that
// turns the version-need and version-definition sections into the lists of
// the descriptor's ELF data.  Every count and offset from the file is
// checked against the section before it drives a loop or an allocation.
#include "elf-versions.h"

#include "elf-sections.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace obxlib {

// Each field is read through the descriptor's accessors and stored on its own, so the file form
// and the in-memory form need not share a layout. Only what the file holds is filled in: owner,
// name and pointer fields such as vd_obx, vd_nodename and vd_auxptr keep their old values until
// read_definitions sets them.
void _obx_elf_swap_verdef_in(obx *abx, const Elf_External_Verdef *src, Elf_Internal_Verdef *dst) {
  dst->vd_version = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vd_version));
  dst->vd_flags = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vd_flags));
  dst->vd_ndx = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vd_ndx));
  dst->vd_cnt = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vd_cnt));
  dst->vd_hash = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vd_hash));
  dst->vd_aux = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vd_aux));
  dst->vd_next = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vd_next));
}

// Writes only the fields that exist in the file, so vd_nodename, vd_auxptr and vd_nextdef have no
// effect on the output. The caller must keep vd_aux, vd_next and vd_cnt in step with them.
void _obx_elf_swap_verdef_out(obx *abx, const Elf_Internal_Verdef *src, Elf_External_Verdef *dst) {
  obx_h_put_16(abx, src->vd_version, dst->vd_version);
  obx_h_put_16(abx, src->vd_flags, dst->vd_flags);
  obx_h_put_16(abx, src->vd_ndx, dst->vd_ndx);
  obx_h_put_16(abx, src->vd_cnt, dst->vd_cnt);
  obx_h_put_32(abx, src->vd_hash, dst->vd_hash);
  obx_h_put_32(abx, src->vd_aux, dst->vd_aux);
  obx_h_put_32(abx, src->vd_next, dst->vd_next);
}

// vda_next remains a byte distance from this entry to the next; read_definition_names follows it
// and builds the vda_nextptr links.
void _obx_elf_swap_verdaux_in(obx *abx, const Elf_External_Verdaux *src, Elf_Internal_Verdaux *dst) {
  dst->vda_name = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vda_name));
  dst->vda_next = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vda_next));
}

void _obx_elf_swap_verdaux_out(obx *abx, const Elf_Internal_Verdaux *src, Elf_External_Verdaux *dst) {
  obx_h_put_32(abx, src->vda_name, dst->vda_name);
  obx_h_put_32(abx, src->vda_next, dst->vda_next);
}

// vn_aux and vn_next are byte distances from the start of this record, which is why read_needs
// adds both to the position of the need and not to each other.
void _obx_elf_swap_verneed_in(obx *abx, const Elf_External_Verneed *src, Elf_Internal_Verneed *dst) {
  dst->vn_version = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vn_version));
  dst->vn_cnt = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vn_cnt));
  dst->vn_file = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vn_file));
  dst->vn_aux = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vn_aux));
  dst->vn_next = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vn_next));
}

void _obx_elf_swap_verneed_out(obx *abx, const Elf_Internal_Verneed *src, Elf_External_Verneed *dst) {
  obx_h_put_16(abx, src->vn_version, dst->vn_version);
  obx_h_put_16(abx, src->vn_cnt, dst->vn_cnt);
  obx_h_put_32(abx, src->vn_file, dst->vn_file);
  obx_h_put_32(abx, src->vn_aux, dst->vn_aux);
  obx_h_put_32(abx, src->vn_next, dst->vn_next);
}

void _obx_elf_swap_vernaux_in(obx *abx, const Elf_External_Vernaux *src, Elf_Internal_Vernaux *dst) {
  dst->vna_hash = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vna_hash));
  dst->vna_flags = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vna_flags));
  dst->vna_other = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vna_other));
  dst->vna_name = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vna_name));
  dst->vna_next = static_cast<std::uint32_t>(obx_h_get_32(abx, src->vna_next));
}

void _obx_elf_swap_vernaux_out(obx *abx, const Elf_Internal_Vernaux *src, Elf_External_Vernaux *dst) {
  obx_h_put_32(abx, src->vna_hash, dst->vna_hash);
  obx_h_put_16(abx, src->vna_flags, dst->vna_flags);
  obx_h_put_16(abx, src->vna_other, dst->vna_other);
  obx_h_put_32(abx, src->vna_name, dst->vna_name);
  obx_h_put_32(abx, src->vna_next, dst->vna_next);
}

// The 16-bit value is kept whole, not masked with VERSYM_VERSION, so bits outside the index
// survive a read followed by a write.
void _obx_elf_swap_versym_in(obx *abx, const Elf_External_Versym *src, Elf_Internal_Versym *dst) {
  dst->vs_vers = static_cast<std::uint16_t>(obx_h_get_16(abx, src->vs_vers));
}

void _obx_elf_swap_versym_out(obx *abx, const Elf_Internal_Versym *src, Elf_External_Versym *dst) {
  obx_h_put_16(abx, src->vs_vers, dst->vs_vers);
}

namespace {

using heap_bytes = std::unique_ptr<obx_byte[], decltype(&std::free)>;

// The buffer belongs to the returned pointer and is freed on every path out of the caller, early
// failures included. Nothing stored in the descriptor may therefore point into it; names come from
// the string section instead.
heap_bytes read_section(obx *abx, const Elf_Internal_Shdr *hdr) {
  return heap_bytes(obx_elf_read_heap(abx, hdr->sh_offset, hdr->sh_size), &std::free);
}

// A record of record_size bytes may start at position when it ends within the section.
bool record_fits(std::uint64_t position, std::uint64_t record_size, const Elf_Internal_Shdr *hdr) {
  // Testing the size first keeps the subtraction from wrapping, and subtracting instead of adding
  // keeps a huge position from wrapping. With a 40-byte section and 16-byte records, positions 0
  // to 24 fit and 25 does not.
  return hdr->sh_size >= record_size && position <= hdr->sh_size - record_size;
}

// Sets the error and returns false in one step, so a failed check can be written as a single
// return.
bool bad_value() {
  obx_set_error(obx_error_bad_value);
  return false;
}

// The needs, chained in file order; the highest vna_other seen raises *highest.
bool read_needs(obx *abx, unsigned int *highest) {
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Shdr *hdr = &t->dynverref_hdr;
  constexpr std::uint64_t record = sizeof(Elf_External_Verneed);
  // Needs and their auxiliary entries are counted together against one record size below, which
  // holds only while both are equally large.
  static_assert(sizeof(Elf_External_Vernaux) == record);
  // Every need and auxiliary record takes 16 bytes of the section.
  std::uint64_t records = hdr->sh_info;
  // This runs before anything is read or allocated, so a false sh_info cannot cause a large
  // allocation. It also guarantees that the first need, at position 0, lies inside the section.
  if (records * record > hdr->sh_size)
    return bad_value();
  heap_bytes contents = read_section(abx, hdr);
  if (contents == nullptr)
    return false;
  auto *needs = static_cast<Elf_Internal_Verneed *>(obx_zalloc2(abx, hdr->sh_info, sizeof(Elf_Internal_Verneed)));
  // A null result counts as a failure only when records were asked for.
  if (needs == nullptr && hdr->sh_info != 0)
    return false;
  // The list is published before it is complete; when a later step fails,
  // _obx_elf_slurp_version_tables clears both fields again.
  t->verref = needs;
  t->cverrefs = hdr->sh_info;

  std::uint64_t position = 0;
  for (unsigned int i = 0; i < hdr->sh_info; ++i) {
    Elf_Internal_Verneed *need = &needs[i];
    // The position was checked before this point: by the size test for the first need, and at the
    // end of the previous round for the others.
    _obx_elf_swap_verneed_in(abx, reinterpret_cast<const Elf_External_Verneed *>(contents.get() + position), need);
    need->vn_obx = abx;
    need->vn_filename = obx_elf_string_from_elf_section(abx, hdr->sh_link, need->vn_file);
    if (need->vn_filename == nullptr)
      return false;
    // The running total covers all needs plus the auxiliary entries claimed so far. A 64-byte
    // section holds 4 records, so two needs with one entry each pass, while a fifth record makes
    // 80 bytes and fails before its array is allocated.
    records += need->vn_cnt;
    if (records * record > hdr->sh_size)
      return bad_value();
    if (need->vn_cnt != 0) {
      need->vn_auxptr =
          static_cast<Elf_Internal_Vernaux *>(obx_zalloc2(abx, need->vn_cnt, sizeof(Elf_Internal_Vernaux)));
      if (need->vn_auxptr == nullptr)
        return false;
    }
    // Both operands are widened to 64 bits, so the sum cannot wrap back into the section. The
    // check is made even for a need without entries.
    std::uint64_t aux_position = position + need->vn_aux;
    if (!record_fits(aux_position, record, hdr))
      return bad_value();
    for (unsigned int j = 0; j < need->vn_cnt; ++j) {
      Elf_Internal_Vernaux *aux = &need->vn_auxptr[j];
      _obx_elf_swap_vernaux_in(abx, reinterpret_cast<const Elf_External_Vernaux *>(contents.get() + aux_position),
                               aux);
      aux->vna_nodename = obx_elf_string_from_elf_section(abx, hdr->sh_link, aux->vna_name);
      if (aux->vna_nodename == nullptr)
        return false;
      // The links follow the array, not the file distances, so the list has exactly vn_cnt entries
      // whatever vna_next says.
      aux->vna_nextptr = j + 1 < need->vn_cnt ? aux + 1 : nullptr;
      aux_position += aux->vna_next;
      // Also checked after the last entry, where a distance of 0 leaves the position on a record
      // already known to fit.
      if (!record_fits(aux_position, record, hdr))
        return bad_value();
      *highest = std::max<unsigned int>(*highest, aux->vna_other);
    }
    // As with the auxiliary entries, sh_info alone ends the list; a vn_next of 0 in the middle
    // does not.
    need->vn_nextref = i + 1 < hdr->sh_info ? need + 1 : nullptr;
    position += need->vn_next;
    if (!record_fits(position, record, hdr))
      return bad_value();
  }
  return true;
}

// One definition's auxiliary entries, from aux_position on.
bool read_definition_names(obx *abx, const Elf_Internal_Shdr *hdr, const obx_byte *contents,
                           std::uint64_t aux_position, Elf_Internal_Verdef *def) {
  constexpr std::uint64_t record = sizeof(Elf_External_Verdaux);
  // Checks the first entry here, so that the loop only has to check each position it moves to.
  if (!record_fits(aux_position, record, hdr))
    return bad_value();
  for (unsigned int j = 0; j < def->vd_cnt; ++j) {
    Elf_Internal_Verdaux *aux = &def->vd_auxptr[j];
    _obx_elf_swap_verdaux_in(abx, reinterpret_cast<const Elf_External_Verdaux *>(contents + aux_position), aux);
    aux->vda_nodename = obx_elf_string_from_elf_section(abx, hdr->sh_link, aux->vda_name);
    if (aux->vda_nodename == nullptr)
      return false;
    aux->vda_nextptr = j + 1 < def->vd_cnt ? aux + 1 : nullptr;
    aux_position += aux->vda_next;
    if (!record_fits(aux_position, record, hdr))
      return bad_value();
  }
  // The first entry names the definition itself; in the ELF format the ones after it name the
  // versions it inherits from.
  if (def->vd_cnt != 0)
    def->vd_nodename = def->vd_auxptr[0].vda_nodename;
  return true;
}

// The definitions, each at the slot of its index; with default_imported
// one more index is kept free for the default definition (*highest
// becomes its index).
bool read_definitions(obx *abx, bool default_imported, unsigned int *highest) {
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Shdr *hdr = &t->dynverdef_hdr;
  constexpr std::uint64_t record = sizeof(Elf_External_Verdef);
  constexpr std::uint64_t aux_record = sizeof(Elf_External_Verdaux);
  // Starts the running total with the definitions alone; the second pass adds the auxiliary
  // entries. The product is taken in 64 bits so that a large sh_info cannot wrap it.
  std::uint64_t bytes = std::uint64_t{hdr->sh_info} * record;
  if (bytes > hdr->sh_size)
    return bad_value();
  heap_bytes contents = read_section(abx, hdr);
  if (contents == nullptr)
    return false;
  // Returns a zeroed copy filled from the file, so both passes can decode a record without
  // touching the final array. The caller must have checked the position.
  auto definition_at = [&](std::uint64_t position) {
    Elf_Internal_Verdef def{};
    _obx_elf_swap_verdef_in(abx, reinterpret_cast<const Elf_External_Verdef *>(contents.get() + position), &def);
    return def;
  };

  // The first pass only finds the highest index, because the array is sized by index and not by
  // the number of records. It also checks every position, which the second pass relies on when it
  // walks the same chain.
  unsigned int maximum = 0;
  std::uint64_t position = 0;
  for (unsigned int i = 0; i < hdr->sh_info; ++i) {
    Elf_Internal_Verdef def = definition_at(position);
    maximum = std::max<unsigned int>(maximum, def.vd_ndx & VERSYM_VERSION);
    position += def.vd_next;
    if (!record_fits(position, record, hdr))
      return bad_value();
  }
  // The new index must lie above those of the needs as well as the definitions. With needs up to 5
  // and definitions up to 3 it is 6; with needs up to 2 and definitions up to 3 it is 4. The array
  // grows to the same number, so its last slot is free.
  if (default_imported) {
    if (*highest > maximum)
      maximum = *highest = *highest + 1;
    else
      *highest = maximum = maximum + 1;
  }
  // The array comes zeroed, so an index that no record uses leaves an empty slot with vd_ndx 0.
  auto *defs = static_cast<Elf_Internal_Verdef *>(obx_zalloc2(abx, maximum, sizeof(Elf_Internal_Verdef)));
  if (defs == nullptr && maximum != 0)
    return false;
  t->verdef = defs;
  t->cverdefs = maximum;

  position = 0;
  for (unsigned int i = 0; i < hdr->sh_info; ++i) {
    Elf_Internal_Verdef read = definition_at(position);
    unsigned int index = read.vd_ndx & VERSYM_VERSION;
    // Index 0 would address the slot before the array.
    if (index == 0)
      return bad_value();
    Elf_Internal_Verdef *def = &defs[index - 1];
    *def = read;
    def->vd_obx = abx;
    // Adds this definition's entries to the total before their array is allocated, so vd_cnt is
    // bounded by the section size.
    bytes += std::uint64_t{def->vd_cnt} * aux_record;
    if (bytes > hdr->sh_size)
      return bad_value();
    if (def->vd_cnt != 0) {
      def->vd_auxptr =
          static_cast<Elf_Internal_Verdaux *>(obx_zalloc2(abx, def->vd_cnt, sizeof(Elf_Internal_Verdaux)));
      if (def->vd_auxptr == nullptr)
        return false;
    }
    if (!read_definition_names(abx, hdr, contents.get(), position + def->vd_aux, def))
      return false;
    // Links by slot and not by file order, so the chain also runs through slots that no record
    // filled.
    def->vd_nextdef = index < maximum ? def + 1 : nullptr;
    position += def->vd_next;
  }
  return true;
}

// The definition of the shared-library name, in slot index - 1.
bool add_default_definition(obx *abx, unsigned int index) {
  elf_obj_tdata *t = elf_tdata(abx);
  // A missing shared-library name fails the whole call, since the definition would have no name.
  const char *name = obx_elf_get_dt_soname(abx);
  if (name == nullptr)
    return false;
  auto *aux = static_cast<Elf_Internal_Verdaux *>(obx_zalloc(abx, sizeof(Elf_Internal_Verdaux)));
  if (aux == nullptr)
    return false;
  aux->vda_nodename = name;
  // The slot exists because the caller sized the array so that index is its last entry; for the
  // same reason vd_nextdef is null.
  Elf_Internal_Verdef *def = &t->verdef[index - 1];
  def->vd_version = VER_DEF_CURRENT;
  def->vd_flags = 0;
  def->vd_ndx = static_cast<std::uint16_t>(index);
  def->vd_cnt = 1;
  def->vd_obx = abx;
  def->vd_nodename = name;
  def->vd_nextdef = nullptr;
  def->vd_auxptr = aux;
  return true;
}

}  // namespace

obx_boolean _obx_elf_slurp_version_tables(obx *abx, obx_boolean default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(abx);
  unsigned int highest = 0;
  // The needs go first because their highest index decides where the default definition goes.
  if (t->dynverref_section != 0 && !read_needs(abx, &highest)) {
    t->verref = nullptr;
    t->cverrefs = 0;
    return FALSE;
  }
  bool ok = true;
  if (t->dynverdef_section != 0) {
    ok = read_definitions(abx, default_imported_symver, &highest);
  } else if (default_imported_symver) {
    // Without a definition section the default index is at least 3: needs up to 2 give 3, needs up
    // to 3 give 4, and needs up to 5 give 6. The slots below it stay zeroed.
    highest = highest < 3 ? 3 : highest + 1;
    t->verdef = static_cast<Elf_Internal_Verdef *>(obx_zalloc2(abx, highest, sizeof(Elf_Internal_Verdef)));
    if (t->verdef == nullptr)
      return FALSE;
    t->cverdefs = highest;
  }
  if (ok && default_imported_symver)
    ok = add_default_definition(abx, highest);
  // Only the definitions are dropped here; the needs read before them stay in the descriptor.
  if (!ok) {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return FALSE;
  }
  return TRUE;
}

}  // namespace obxlib
