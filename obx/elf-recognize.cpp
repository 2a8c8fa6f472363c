// Recognition of 32-bit ELF files: the file header checks, the section-
// and program-header tables (with extended section numbering), and the
// library sections made from the headers.
#include "elf-sections.h"
#include "elf-syms.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace obxlib {

namespace {

// Recognition runs as a probe that either keeps the descriptor's new ELF state or puts the old
// state back. The entry point reads the file header, matches its identification bytes to the
// target, and passes recognize to the probe as a callback. Recognition then goes in a fixed order:
// file header, machine, section headers, program headers, sections, back-end hook. The steps share
// the ELF data of the descriptor; header 0 may still change the section count and string-table
// index there, so what depends on them comes later. Refused means another format and sets that
// error, while failed leaves the error of the call that failed.
constexpr unsigned int SHDR_SIZE = 40;
constexpr unsigned int PHDR_SIZE = 32;
// The largest count whose host array stays within 32 bits.
constexpr unsigned int MAX_SECTION_COUNT = 0x4924924;

using outcome = elf_outcome;

// Deleter for the raw table buffers: they come from obx_malloc, so a unique_ptr must release them
// with free and not with delete.
struct heap_block {
  void operator()(void *p) const { std::free(p); }
};

bool machine_matches(const elf_backend_data *bed, unsigned int machine) {
  // The main code is compared even when it is zero, so a generic back end matches machine 0. An
  // alternative code of zero means there is none and matches nothing.
  return static_cast<unsigned int>(bed->elf_machine_code) == machine ||
         (bed->elf_machine_alt1 != 0 && static_cast<unsigned int>(bed->elf_machine_alt1) == machine) ||
         (bed->elf_machine_alt2 != 0 && static_cast<unsigned int>(bed->elf_machine_alt2) == machine);
}

const elf_backend_data *backend_of(const obx_target *target) {
  // The flavour is tested before the cast because backend_data has this type only for ELF targets.
  // A null target is allowed, so callers can pass vector entries unchecked.
  if (target == nullptr || target->flavour != obx_target_elf_flavour)
    return nullptr;
  return static_cast<const elf_backend_data *>(target->backend_data);
}

// A generic vector leaves machines that a listed ELF vector claims to it.
bool machine_claimed_elsewhere(unsigned int machine) {
  for (std::size_t i = 0; i < _obx_target_vector_entries; ++i) {
    const elf_backend_data *back = backend_of(_obx_target_vector[i]);
    // Back ends with machine code 0 are passed over: they are generic themselves and claim no
    // machine.
    if (back != nullptr && back->elf_machine_code != 0 && machine_matches(back, machine))
      return true;
  }
  return false;
}

// Another listed vector of the same byte orders claims this OSABI and machine.
bool osabi_claimed_elsewhere(const obx *abx, unsigned int osabi, unsigned int machine) {
  for (std::size_t i = 0; i < _obx_target_vector_entries; ++i) {
    const obx_target *other = _obx_target_vector[i];
    const elf_backend_data *back = backend_of(other);
    // The null test on back comes first: it also covers a null entry, which the later conditions
    // would dereference.
    if (back == nullptr || other == abx->xvec || other->byteorder != abx->xvec->byteorder ||
        other->header_byteorder != abx->xvec->header_byteorder)
      continue;
    if (static_cast<unsigned int>(back->elf_osabi) == osabi && machine_matches(back, machine))
      return true;
  }
  return false;
}

bool valid_header_index(const obx *abx, std::uint32_t index) {
  // Reserved numbers up to SHN_HIOS pass although no header of their own stands behind them. Other
  // numbers are compared with the slot count, which includes the reserved gap, so index must
  // already be in the library's numbering.
  if (index >= SHN_LORESERVE && index <= SHN_HIRESERVE)
    return index <= SHN_HIOS;
  return index < elf_numsections(abx);
}

bool has_info_link(const Elf_Internal_Shdr &hdr) {
  // Relocation tables count even without the flag, since their sh_info names the section they
  // apply to.
  return (hdr.sh_flags & SHF_INFO_LINK) != 0 || hdr.sh_type == SHT_RELA || hdr.sh_type == SHT_REL;
}

// Section indices in 32-bit fields of a header, in the library's numbering.
void number_links(const obx *abx, Elf_Internal_Shdr &hdr) {
  hdr.sh_link = obx_elf_internal_index(abx, hdr.sh_link);
  // In other headers sh_info is not a section index; a symbol table keeps a symbol number there,
  // which must not be shifted.
  if (has_info_link(hdr))
    hdr.sh_info = obx_elf_internal_index(abx, hdr.sh_info);
}

bool page_congruent(const obx *abx, const Elf_Internal_Shdr &hdr) {
  // Empty, unallocated and NOBITS sections map no file bytes into memory, so their position cannot
  // prevent paging.
  if (hdr.sh_size == 0 || (hdr.sh_flags & SHF_ALLOC) == 0 || hdr.sh_type == SHT_NOBITS)
    return true;
  auto page = static_cast<std::int64_t>(get_elf_backend_data(abx)->minpagesize);
  // Address and offset must agree modulo the page size. With 0x1000 pages, address 0x8049100 at
  // offset 0x1100 differs by 0x8048000 and passes, while offset 0x1200 leaves 0xf00 and fails. The
  // signed 64-bit difference also serves addresses below the offset, and a page size of zero skips
  // the division.
  std::int64_t distance = static_cast<std::int64_t>(hdr.sh_addr) - hdr.sh_offset;
  return page == 0 || distance % page == 0;
}

bool refuse_header(const Elf_Internal_Ehdr &ehdr) {
  // A relocatable file needs a section table, and a count needs a table offset. A zero count with
  // an offset passes here, because header 0 may hold the real count.
  return ehdr.e_type == ET_CORE || (ehdr.e_shoff == 0 && ehdr.e_type == ET_REL) ||
         (ehdr.e_shentsize != SHDR_SIZE && ehdr.e_shnum != 0) || (ehdr.e_shoff == 0 && ehdr.e_shnum != 0);
}

outcome check_machine(obx *abx, const elf_backend_data *ebd, const Elf_Internal_Ehdr &ehdr) {
  if (!_obx_elf_machine_accepted(ebd, ehdr.e_machine))
    return outcome::refused;
  if (ehdr.e_type == ET_EXEC)
    abx->flags |= OBX_FILE_EXECUTABLE;
  else if (ehdr.e_type == ET_DYN)
    abx->flags |= OBX_FILE_DYNAMIC;
  // This is provisional: read_section_headers clears the flag when an allocated section is not
  // page congruent.
  if (ehdr.e_phnum != 0)
    abx->flags |= OBX_FILE_DEMAND_PAGED;
  // Only a generic back end, with machine code 0, may go on when the architecture cannot be set.
  if (!obx_default_set_arch_mach(abx, ebd->arch, 0)) {
    if (ebd->elf_machine_code != 0)
      return outcome::failed;
  } else if (ebd->elf_machine_code != 0 && ehdr.e_ident[EI_OSABI] != ebd->elf_osabi) {
    // A back end that names an OSABI takes only that one. A back end with OSABI 0 takes a foreign
    // value unless another listed vector of the same byte orders has both that OSABI and the
    // machine.
    if (ebd->elf_osabi != 0 || osabi_claimed_elsewhere(abx, ehdr.e_ident[EI_OSABI], ehdr.e_machine))
      return outcome::refused;
  }
  return outcome::accepted;
}

// Header 0, which may carry the true section count and string-table index.
outcome read_first_header(obx *abx, Elf_Internal_Shdr *first) {
  Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
  Elf32_External_Shdr x_shdr;
  auto shoff = static_cast<file_ptr>(static_cast<std::int32_t>(ehdr.e_shoff));
  if (obx_seek(abx, shoff, SEEK_SET) != 0 || obx_bread(&x_shdr, sizeof x_shdr, abx) != sizeof x_shdr)
    return outcome::failed;
  elf_swap_shdr_in(abx, &x_shdr, first);
  // A zero count in the file header means that sh_size of header 0 holds it; zero there too leaves
  // no usable table.
  if (ehdr.e_shnum == 0) {
    ehdr.e_shnum = first->sh_size;
    if (ehdr.e_shnum == 0)
      return outcome::refused;
  }
  // This must follow the count fix above, because obx_elf_internal_index decides from e_shnum
  // whether numbers are shifted. The string-table index taken from sh_link below is then in the
  // library's numbering too.
  first->sh_link = obx_elf_internal_index(abx, first->sh_link);
  if (ehdr.e_shstrndx == SHN_XINDEX)
    ehdr.e_shstrndx = first->sh_link;
  if (ehdr.e_shnum != 1) {
    if (ehdr.e_shnum > MAX_SECTION_COUNT)
      return outcome::refused;
    // The last header must lie in the file before the table is allocated.
    obx_size_type last = ehdr.e_shoff + (ehdr.e_shnum - 1) * SHDR_SIZE;
    // At most 0x4924924 headers of 40 bytes fit in 32 bits, so only adding the table offset can
    // wrap. With two or more headers, a sum not above the offset shows that it did.
    if (last <= ehdr.e_shoff)
      return outcome::refused;
    // The last seek goes back to the second header, where read_section_headers starts reading
    // without a seek of its own.
    if (obx_seek(abx, last, SEEK_SET) != 0 || obx_bread(&x_shdr, sizeof x_shdr, abx) != sizeof x_shdr ||
        obx_seek(abx, shoff + SHDR_SIZE, SEEK_SET) != 0)
      return outcome::failed;
  }
  return outcome::accepted;
}

outcome read_section_headers(obx *abx, const Elf_Internal_Shdr &first) {
  elf_obj_tdata *t = elf_tdata(abx);
  Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
  unsigned int shnum = ehdr.e_shnum;
  bool extended = shnum > SHN_LORESERVE;
  // Past SHN_LORESERVE headers, the table gets extra slots so that real sections do not take
  // reserved numbers. With 0xff01 headers there are 0x10001 slots, and slot 0x10000 stands for
  // header 0xff00.
  unsigned int slots = extended ? shnum + SHN_BAD_GAP : shnum;
  auto *headers = static_cast<Elf_Internal_Shdr *>(obx_alloc2(abx, shnum, sizeof(Elf_Internal_Shdr)));
  auto **table = static_cast<Elf_Internal_Shdr **>(obx_alloc2(abx, slots, sizeof(Elf_Internal_Shdr *)));
  if (headers == nullptr || table == nullptr)
    return outcome::failed;
  // The table and its slot count are stored before the loop over the headers, since
  // valid_header_index needs the count.
  t->elf_sect_ptr = table;
  t->num_elf_sections = slots;
  headers[0] = first;
  for (unsigned int i = 0; i < slots; ++i) {
    if (i < SHN_LORESERVE)
      table[i] = &headers[i];
    else if (i <= SHN_HIRESERVE)
      table[i] = &headers[0];
    else
      table[i] = &headers[i - SHN_BAD_GAP];
  }
  obx_size_type bytes = (shnum - 1) * SHDR_SIZE;
  std::unique_ptr<obx_byte, heap_block> raw(static_cast<obx_byte *>(obx_malloc(bytes)));
  // With header 0 alone there is nothing to read, and a null buffer for zero bytes is then no
  // failure.
  if (bytes != 0 && (raw == nullptr || obx_bread(raw.get(), bytes, abx) != bytes))
    return outcome::failed;
  for (unsigned int i = 1; i < shnum; ++i) {
    Elf_Internal_Shdr &hdr = headers[i];
    elf_swap_shdr_in(abx, reinterpret_cast<const Elf32_External_Shdr *>(raw.get() + (i - 1) * SHDR_SIZE), &hdr);
    // Links are renumbered before they are checked, as the check works on slot numbers.
    number_links(abx, hdr);
    if (!valid_header_index(abx, hdr.sh_link) || (has_info_link(hdr) && !valid_header_index(abx, hdr.sh_info)))
      return outcome::refused;
    if (!page_congruent(abx, hdr))
      abx->flags &= ~OBX_FILE_DEMAND_PAGED;
  }
  if (!valid_header_index(abx, ehdr.e_shstrndx)) {
    // A bad string-table index does not refuse the file; set to zero, it makes recognize skip the
    // making of sections.
    ehdr.e_shstrndx = 0;
    _obx_error_handler(_("warning: %s has a corrupt string table index - ignoring"), obx_get_filename(abx));
  }
  return outcome::accepted;
}

outcome read_program_headers(obx *abx) {
  elf_obj_tdata *t = elf_tdata(abx);
  const Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
  if (ehdr.e_phnum == 0)
    return outcome::accepted;
  // The array is stored in the ELF data before any section is made, because set_load_address looks
  // through it.
  t->phdr = static_cast<Elf_Internal_Phdr *>(obx_alloc2(abx, ehdr.e_phnum, sizeof(Elf_Internal_Phdr)));
  obx_size_type bytes = ehdr.e_phnum * PHDR_SIZE;
  std::unique_ptr<obx_byte, heap_block> raw(static_cast<obx_byte *>(obx_malloc(bytes)));
  if (t->phdr == nullptr || raw == nullptr || obx_seek(abx, ehdr.e_phoff, SEEK_SET) != 0 ||
      obx_bread(raw.get(), bytes, abx) != bytes)
    return outcome::failed;
  for (unsigned int i = 0; i < ehdr.e_phnum; ++i)
    obx_elf32_swap_phdr_in(abx, reinterpret_cast<const Elf32_External_Phdr *>(raw.get() + i * PHDR_SIZE),
                           &t->phdr[i]);
  return outcome::accepted;
}

outcome make_sections(obx *abx) {
  // Slot 0 is the null header. After slot SHN_LORESERVE - 1 the walk jumps to SHN_HIRESERVE + 1,
  // so header 0 is not dispatched through the reserved slots.
  for (unsigned int i = 1; i < elf_numsections(abx); i = i + 1 == SHN_LORESERVE ? SHN_HIRESERVE + 1 : i + 1)
    if (!obx_section_from_shdr(abx, i))
      return outcome::failed;
  // Link-order links and groups refer to sections that may come later in the table, so they are
  // settled once all headers are dispatched. A bad link refuses the file as a format mismatch.
  return _obx_elf_setup_sections(abx) ? outcome::accepted : outcome::refused;
}

// Relocation sections of debugging sections are debugging sections too.
void mark_debugging_relocs(obx *abx) {
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    const Elf_Internal_Shdr &hdr = elf_section_data(s)->this_hdr;
    // Tables that dispatch_relocs attached to their target are not in this list; what remains are
    // relocation tables that became sections of their own.
    if ((hdr.sh_type != SHT_REL && hdr.sh_type != SHT_RELA) || hdr.sh_info == 0)
      continue;
    asection *target = obx_section_from_elf_index(abx, hdr.sh_info);
    if (target != nullptr && (target->flags & OBX_SECT_DEBUGGING) != 0)
      s->flags |= OBX_SECT_DEBUGGING;
  }
}

// Everything after the descriptor's state is saved and its ELF data made.
outcome recognize(obx *abx, const Elf32_External_Ehdr &x_ehdr) {
  const elf_backend_data *ebd = get_elf_backend_data(abx);
  Elf_Internal_Ehdr &ehdr = *elf_elfheader(abx);
  elf_swap_ehdr_in(abx, &x_ehdr, &ehdr);
  if (refuse_header(ehdr))
    return outcome::refused;
  if (outcome machine = check_machine(abx, ebd, ehdr); machine != outcome::accepted)
    return machine;
  if (ehdr.e_shoff != 0) {
    Elf_Internal_Shdr first;
    if (outcome o = read_first_header(abx, &first); o != outcome::accepted)
      return o;
    if (outcome o = read_section_headers(abx, first); o != outcome::accepted)
      return o;
  } else if (ehdr.e_shnum == 0 && ehdr.e_shstrndx != 0) {
    // Without a section table, a string-table index would refer to nothing.
    return outcome::refused;
  }
  // Program headers come before the sections, whose load addresses are worked out from the
  // segments.
  if (outcome o = read_program_headers(abx); o != outcome::accepted)
    return o;
  if (ehdr.e_shstrndx != 0 && ehdr.e_shoff != 0)
    if (outcome o = make_sections(abx); o != outcome::accepted)
      return o;
  // The back end's hook runs after the sections exist and can still refuse the file.
  if (ebd->elf_backend_object_p != nullptr && !ebd->elf_backend_object_p(abx))
    return outcome::refused;
  obx_set_start_address(abx, ehdr.e_entry);
  mark_debugging_relocs(abx);
  return outcome::accepted;
}

bool identification_matches(const obx *abx, const Elf32_External_Ehdr &x_ehdr) {
  const unsigned char *ident = x_ehdr.e_ident;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3 || ident[EI_VERSION] != EV_CURRENT ||
      ident[EI_CLASS] != ELFCLASS32)
    return false;
  // The byte order of the file must be that of the target's headers, so a file of the other order
  // is left to another vector.
  switch (ident[EI_DATA]) {
  case ELFDATA2LSB:
    return obx_header_little_endian(abx);
  case ELFDATA2MSB:
    return obx_header_big_endian(abx);
  default:
    return false;
  }
}

const obx_target *wrong() {
  obx_set_error(obx_error_wrong_format);
  return nullptr;
}

}  // namespace

bool _obx_elf_machine_accepted(const elf_backend_data *ebd, unsigned int machine) {
  // A generic back end takes a machine outside its own codes only when no ELF vector with a
  // machine code of its own lists it.
  return machine_matches(ebd, machine) || (ebd->elf_machine_code == 0 && !machine_claimed_elsewhere(machine));
}

const obx_target *obx_elf32_object_p(obx *abx) {
  Elf32_External_Ehdr x_ehdr;
  // A file too short for the header is simply another format, but a system error during the read
  // is passed on unchanged.
  if (obx_bread(&x_ehdr, sizeof x_ehdr, abx) != sizeof x_ehdr)
    return obx_get_error() == obx_error_system_call ? nullptr : wrong();
  if (!identification_matches(abx, x_ehdr))
    return wrong();
  // The set-format entry for the descriptor's current format is the function that will make its
  // ELF data.
  return _obx_elf_probe(abx, x_ehdr, abx->xvec->_obx_set_format[abx->format], recognize);
}

const obx_target *_obx_elf_probe(obx *abx, const Elf32_External_Ehdr &x_ehdr, obx_boolean (*make_data)(obx *),
                                 elf_outcome (*recognize)(obx *, const Elf32_External_Ehdr &)) {
  obx_preserve preserve;
  if (!obx_preserve_save(abx, &preserve))
    return nullptr;
  // The result starts as failed, so that a make_data that fails keeps its own error and still
  // leads to the restore below.
  outcome result = outcome::failed;
  if (make_data(abx)) {
    // The marker is taken between make_data and recognize, when tdata already points to the new
    // data.
    preserve.marker = abx->tdata.any;
    result = recognize(abx, x_ehdr);
  }
  switch (result) {
  case outcome::accepted:
    obx_preserve_finish(abx, &preserve);
    return abx->xvec;
  case outcome::refused:
    obx_set_error(obx_error_wrong_format);
    break;
  case outcome::failed:
    break;
  }
  obx_preserve_restore(abx, &preserve);
  return nullptr;
}

}  // namespace obxlib
