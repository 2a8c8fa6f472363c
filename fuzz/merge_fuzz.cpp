// libFuzzer target: any bytes as an ELF object of either ARM vector, whose
// mergeable and stabs sections go through the link-time editors as a link
// would take them: registered, merged, stabs of some functions discarded,
// the offset of every symbol and relocation translated, and everything
// written into an in-memory raw binary output.
#include "aout/stab_zyx.h"
#include "fuzz_input.h"

#include <obxlink.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace obxlib;

namespace {

// Takes one ELF object through section merging and stabs editing and writes the result to a raw
// binary output, once for each ARM byte order that accepts the bytes. A link_run carries the state
// between the steps, and their order matters: registration fills the records, translation queries
// them, layout places the edited sizes, and writing uses the offsets that layout assigned. A
// section's sec_info_type selects the editor that its record is passed to.
constexpr flagword loaded = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_HAS_CONTENTS;
// Limits the byte bound of symbol and relocation tables alike to 16 MiB; a table with a larger
// bound is not read.
constexpr obx_size_type symbol_table_limit = 1u << 24;

// Accepts ".stab" and names such as ".stab.1", but not ".stabstr", whose next character is 's'.
// The character at index 6 is read only after a '.' at index 5, so the test stays inside the
// terminated name.
bool is_stab_section(const asection *s) {
  if ((s->flags & OBX_SECT_MERGE) != 0 || std::strncmp(s->name, ".stab", 5) != 0)
    return false;
  return s->name[5] == '\0' || (s->name[5] == '.' && std::isdigit(static_cast<unsigned char>(s->name[6])));
}

// Every other function's stabs are taken as discarded.
obx_boolean every_other(obx_vma offset, void *) { return (offset / STABSIZE) % 2 == 1; }

// One object's pass through the editors. The input descriptor is borrowed and closed by the
// caller, while run creates and closes the output. An instance serves for one run only, since the
// editors' state is freed at the end and not reset.
struct link_run {
  explicit link_run(obx *input) : abx(input) {}

  obx *abx;
  obx *out = nullptr;
  asection *merged = nullptr;
  asection *stab = nullptr;
  asection *stabstr = nullptr;
  void *groups = nullptr;
  stab_info sinfo{};
  std::vector<asection *> sections;
  // Parallel to sections: records[i] belongs to sections[i], and null means that no editor took
  // that section.
  std::vector<void *> records;
  std::vector<asymbol *> symbols;

  // Also gives null for a section outside the input's own list, as a symbol's section may be.
  void *record_of(const asection *s) {
    for (std::size_t i = 0; i < sections.size(); ++i)
      if (sections[i] == s)
        return records[i];
    return nullptr;
  }

  void translate(asection *s, obx_vma offset) {
    void *record = record_of(s);
    if (record == nullptr)
      return;
    if (s->sec_info_type == OBX_SEC_INFO_MERGE) {
      // The call takes the section pointer by address, so it gets a local copy.
      asection *where = s;
      (void)_obx_merged_section_offset(out, &where, record, offset);
    } else {
      (void)_obx_stab_section_offset(s, record, offset);
    }
  }

  void read_symbols() {
    long bound = obx_get_symtab_upper_bound(abx);
    if (bound <= 0 || bound > long{symbol_table_limit})
      return;
    symbols.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long count = obx_canonicalize_symtab(abx, symbols.data());
    // A failed read counts as no symbols. The list is then just the terminator, whereas an
    // unusable bound leaves it wholly empty.
    symbols.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    symbols.push_back(nullptr);
  }

  void translate_symbols_and_relocations() {
    for (asymbol *sym : symbols)
      if (sym != nullptr && sym->section != nullptr)
        translate(sym->section, sym->value);
    if (symbols.empty())
      return;
    for (asection *s = abx->sections; s != nullptr; s = s->next) {
      long bound = obx_get_reloc_upper_bound(abx, s);
      if (bound <= 0 || bound > long{symbol_table_limit})
        continue;
      std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
      long count = obx_canonicalize_reloc(abx, s, relocs.data(), symbols.data());
      for (long i = 0; i < count; ++i) {
        // Two offsets matter for each relocation: the place it patches in this section, and its
        // target. The addend is part of the target, so a symbol at 4 with addend 6 asks for offset
        // 10.
        translate(s, relocs[i]->address);
        const asymbol *sym = *relocs[i]->sym_ptr_ptr;
        if (sym != nullptr && sym->section != nullptr)
          translate(sym->section, sym->value + relocs[i]->addend);
      }
    }
  }

  void register_sections() {
    asection *strings = obx_get_section_by_name(abx, ".stabstr");
    std::vector<asection *> inputs;
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      inputs.push_back(s);
    sections = inputs;
    records.assign(inputs.size(), nullptr);
    // Carried from one stabs section to the next, so it must be set up outside the loop.
    obx_size_type running = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      asection *s = inputs[i];
      if ((s->flags & OBX_SECT_MERGE) != 0) {
        s->output_section = merged;
        // Success alone is not enough: a section without a record stays unmarked and is later
        // passed over.
        if (_obx_add_merge_section(abx, &groups, s, &records[i]) && records[i] != nullptr)
          s->sec_info_type = OBX_SEC_INFO_MERGE;
      } else if (strings != nullptr && is_stab_section(s)) {
        s->output_section = stab;
        strings->output_section = stabstr;
        if (_obx_link_section_stabs(abx, &sinfo, s, strings, &records[i], &running) && records[i] != nullptr)
          s->sec_info_type = OBX_SEC_INFO_STABS;
      }
    }
    obx_link_info info{};
    info.output_obx = out;
    (void)_obx_merge_sections(abx, &info, groups, [](obx *, asection *s) { s->sec_info_type = OBX_SEC_INFO_NONE; });
    // Offsets in the first STABSIZE bytes are kept, those in the next discarded, and so on. This
    // comes before translation, so the queries meet sections that already have stabs removed.
    for (std::size_t i = 0; i < sections.size(); ++i)
      if (sections[i]->sec_info_type == OBX_SEC_INFO_STABS)
        (void)_obx_discard_section_stabs(abx, sections[i], records[i], every_other, nullptr);
  }

  // Each kept input placed after the previous one in its output section.
  void lay_out() {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      asection *s = sections[i];
      // Excluded merge sections take no space, and write skips them as well.
      if (records[i] == nullptr || ((s->flags & OBX_SECT_EXCLUDE) != 0 && s->sec_info_type == OBX_SEC_INFO_MERGE))
        continue;
      asection *o = s->output_section;
      obx_size_type align = obx_size_type{1} << std::min(s->alignment_power, 4u);
      // Rounds up to the alignment, which is capped at 16 bytes. With 21 bytes already placed and
      // an alignment of 4, the section starts at 24; if it is 10 bytes long, the output grows to
      // 34.
      s->output_offset = (o->size + align - 1) & ~(align - 1);
      o->size = s->output_offset + s->size;
    }
    if (sinfo.stabstr != nullptr) {
      sinfo.stabstr->output_section = stabstr;
      sinfo.stabstr->output_offset = 0;
      stabstr->size = sinfo.stabstr->size;
    }
    // Puts the three outputs end to end, because a raw binary places contents by address and they
    // would otherwise overlap. With 0x40 merged bytes and 0x18 of stabs, the strings start at
    // 0x58.
    stab->vma = stab->lma = merged->size;
    stabstr->vma = stabstr->lma = merged->size + stab->size;
  }

  // An alignment from the file may round a merged section up to 2 GiB; the
  // output such a layout describes is not written.  The inputs count on
  // their own too: the 32-bit layout above may wrap.
  void write(std::size_t input_size) {
    std::uint64_t total = std::uint64_t{merged->size} + stab->size + stabstr->size;
    for (const asection *s : sections)
      total += s->size;
    // An input of 1000 bytes may describe up to 64000 + 1048576 = 1112576 bytes.
    if (total > 64 * std::uint64_t{input_size} + (1u << 20))
      return;
    // Zeros cover each output in full before the edited pieces go in, so alignment gaps have
    // defined contents. The minimum of one byte keeps the buffer from being empty when all three
    // sizes are zero.
    std::vector<obx_byte> zeros(std::max({merged->size, stab->size, stabstr->size, 1u}));
    for (asection *o : {merged, stab, stabstr})
      if (!obx_set_section_contents(out, o, zeros.data(), 0, o->size))
        return;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      asection *s = sections[i];
      if (records[i] == nullptr)
        continue;
      if (s->sec_info_type == OBX_SEC_INFO_MERGE) {
        if ((s->flags & OBX_SECT_EXCLUDE) == 0)
          (void)_obx_write_merged_section(out, s, records[i]);
        continue;
      }
      std::vector<obx_byte> contents(readable_size(s));
      // A failed read skips this section alone; the others and the string table are still written.
      if (obx_get_section_contents(abx, s, contents.data(), 0, readable_size(s)))
        (void)_obx_write_section_stabs(out, &sinfo, s, &records[i], contents.data());
    }
    (void)_obx_write_stab_strings(out, &sinfo);
  }

  void run(obx *templ, std::size_t input_size) {
    out = obx_create("merged", templ);
    if (out == nullptr)
      return;
    if (obx_make_writable(out)) {
      merged = obx_make_section_with_flags(out, ".merged", loaded);
      stab = obx_make_section_with_flags(out, ".stab", loaded);
      stabstr = obx_make_section_with_flags(out, ".stabstr", loaded);
    }
    // Still null when the output could not be made writable, in which case only the cleanup below
    // runs.
    if (stabstr != nullptr) {
      register_sections();
      read_symbols();
      translate_symbols_and_relocations();
      lay_out();
      write(input_size);
    }
    _obx_merge_sections_free(groups);
    _obx_stab_info_free(&sinfo);
    obx_close(out);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  obx_set_error_handler(fuzz::quiet_handler);
  return 0;
}

// The descriptors read through a pointer to the local input, so each must be closed before this
// function returns. The binary descriptor serves as template for both byte orders and is closed
// last.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::input in{data, size};
  // The output's vector: raw binary, which takes any bytes.
  obx *templ = fuzz::open_bytes(in, "binary");
  if (templ == nullptr)
    return 0;
  if (obx_check_format(templ, obx_object)) {
    for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
      obx *abx = fuzz::open_bytes(in, target);
      // Leaves the loop without returning, so that the template is still closed.
      if (abx == nullptr)
        break;
      // As the linker does, a dynamic object's sections are not merged.
      if (obx_check_format(abx, obx_object) && obx_get_target(abx) == obx_find_target(target, nullptr) &&
          (abx->flags & OBX_FILE_DYNAMIC) == 0)
        link_run(abx).run(templ, size);
      obx_close(abx);
    }
  }
  obx_close(templ);
  return 0;
}
