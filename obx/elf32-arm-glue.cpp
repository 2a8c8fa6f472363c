// Interworking glue: the glue owner and its sections, the relocation scan
// that reserves ARM-to-Thumb and Thumb-to-ARM stubs and BX veneers, the
// ARM-to-Thumb stub writer, and the mapping symbols of the glue and the PLT.
#include "elf32-arm-link.h"
#include "elf32-arm-relocate.h"

#include "elf-attrs.h"
#include "elf32-arm-dynamic.h"
#include "elf32-arm-howto.h"
#include "elflink-slots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace obxlib {

namespace {

// Builds the small stubs that let ARM and Thumb code call each other, in steps that depend on
// their order. One object is adopted as glue owner and given glue sections; a scan of each input's
// relocations then grows a section and its matching counter in the link hash table, and defines a
// symbol at the stub's offset. With the sizes settled the sections get zeroed memory, and
// ARM-to-Thumb stubs are filled in on first use. Last, mapping symbols are emitted and the
// sections written again. Bit 0 of an ARM-to-Thumb symbol's value means its stub is still
// unwritten.
constexpr flagword glue_flags = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY | OBX_SECT_CODE |
                                OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY;

// A section named here gets memory only if obx_elf32_arm_allocate_interworking_sections also has a
// row for it in its size table.
constexpr const char *glue_sections[] = {ARM2THUMB_GLUE_SECTION_NAME, THUMB2ARM_GLUE_SECTION_NAME,
                                         VFP11_ERRATUM_VENEER_SECTION_NAME, ARM_BX_GLUE_SECTION_NAME};

constexpr std::uint32_t a2t1_ldr_insn = 0xe59fc000;
constexpr std::uint32_t a2t2_bx_r12_insn = 0xe12fff1c;
constexpr std::uint32_t a2t1v5_ldr_insn = 0xe51ff004;
constexpr std::uint32_t a2t1p_ldr_insn = 0xe59fc004;
constexpr std::uint32_t a2t2p_add_pc_insn = 0xe08cc00f;
constexpr std::uint32_t a2t3p_bx_r12_insn = 0xe12fff1c;

// "__<target>_from_arm" and the other glue names.
std::string glue_name(const char *target, const char *suffix) { return std::string("__") + target + suffix; }

elf_link_hash_entry *lookup(obx_link_info *info, const std::string &name) {
  return elf_link_hash_lookup(elf_hash_table(info), name.c_str(), FALSE, FALSE, TRUE);
}

}  // namespace

// Reserves one stub per target name: a second call finds the symbol and returns it without growing
// anything. Only space is reserved here; elf32_arm_create_thumb_stub writes the code later.
elf_link_hash_entry *record_arm_to_thumb_glue(obx_link_info *info, elf32_arm_link_hash_table *globals,
                                              elf_link_hash_entry *target) {
  asection *s = arm_glue_section(globals, ARM2THUMB_GLUE_SECTION_NAME);
  if (s == nullptr) {
    obx_assert("elf32-arm", 2742);
    return nullptr;
  }
  const std::string name = glue_name(target->root.root.string, "_from_arm");
  if (elf_link_hash_entry *h = lookup(info, name); h != nullptr)
    return h;
  // The + 1 is the "not yet written" mark, free to use because stub sizes are multiples of four.
  // With 12-byte stubs the first symbol gets value 1 and the second 13.
  elf_link_hash_entry *h =
      add_glue_symbol(info, globals, s, name, OBX_SYM_GLOBAL, globals->arm_glue_size + 1, STT_FUNC);
  if (h == nullptr)
    return nullptr;
  const obx_size_type size = arm2thumb_stub_size(info, globals);
  // Section size and counter must grow together: allocation refuses a section whose size differs
  // from its counter.
  s->size += size;
  globals->arm_glue_size += size;
  return h;
}

namespace {

// Reserves a Thumb-to-ARM stub and gives it two symbols: the entry, with bit 0 set in its value,
// and the ARM half four bytes in. For a stub at offset 0 the values are 1 and 4.
void record_thumb_to_arm_glue(obx_link_info *info, elf32_arm_link_hash_table *globals,
                              elf_link_hash_entry *target) {
  asection *s = arm_glue_section(globals, THUMB2ARM_GLUE_SECTION_NAME);
  if (s == nullptr) {
    obx_assert("elf32-arm", 2800);
    return;
  }
  const std::string name = glue_name(target->root.root.string, "_from_thumb");
  if (lookup(info, name) != nullptr)
    return;
  if (add_glue_symbol(info, globals, s, name, OBX_SYM_GLOBAL, globals->thumb_glue_size + 1, STT_ARM_TFUNC) ==
      nullptr)
    return;
  // The ARM half of the stub carries its own name.
  add_glue_symbol(info, globals, s, glue_name(target->root.root.string, "_change_to_arm"), OBX_SYM_LOCAL,
                  globals->thumb_glue_size + 4, STT_FUNC);
  s->size += THUMB2ARM_GLUE_SIZE;
  globals->thumb_glue_size += THUMB2ARM_GLUE_SIZE;
}

// Reserves at most one veneer per register, however many BX instructions use it. The table entry
// holds the veneer's offset combined with the allocated flag, so even the veneer at offset 0 can
// be told from an empty entry.
void record_arm_bx_glue(obx_link_info *info, elf32_arm_link_hash_table *globals, unsigned int reg) {
  if (reg >= ARM_BX_VENEER_REGISTERS || (globals->bx_glue_offset[reg] & ARM_BX_VENEER_ALLOCATED) != 0)
    return;
  asection *s = arm_glue_section(globals, ARM_BX_GLUE_SECTION_NAME);
  if (s == nullptr) {
    obx_assert("elf32-arm", 2900);
    return;
  }
  const std::string name = "__bx_r" + std::to_string(reg);
  if (lookup(info, name) != nullptr)
    obx_assert("elf32-arm", 2913);
  else
    add_glue_symbol(info, globals, s, name, OBX_SYM_LOCAL, globals->bx_glue_size, STT_FUNC);
  globals->bx_glue_offset[reg] = static_cast<std::uint32_t>(globals->bx_glue_size) | ARM_BX_VENEER_ALLOCATED;
  s->size += ARM_BX_VENEER_SIZE;
  globals->bx_glue_size += ARM_BX_VENEER_SIZE;
}

// A symbol reached through a PLT entry needs no glue.
bool reached_through_plt(const elf32_arm_link_hash_table *globals, const elf_link_hash_entry *h) {
  // An offset of all ones means the symbol was given no PLT entry.
  return globals->splt != nullptr && h->plt.offset != static_cast<obx_vma>(-1);
}

// Decides whether one relocation needs glue and reserves it. The index, type and offset checks
// come first because the code below reads the section contents and the symbol table through them.
void scan_reloc(obx_link_info *info, elf32_arm_link_hash_table *globals, obx *abx, asection *sec,
                const obx_byte *contents, const Elf_Internal_Rela &rel) {
  const unsigned int r_type = ELF32_R_TYPE(rel.r_info);
  const unsigned long r_index = ELF32_R_SYM(rel.r_info);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abx)->symtab_hdr;
  // A zero entry size yields a count of zero, which avoids the division and makes the index check
  // below reject every relocation.
  const obx_size_type symcount = symtab_hdr->sh_entsize == 0 ? 0 : symtab_hdr->sh_size / symtab_hdr->sh_entsize;
  // Crafted records are passed over: the relocation code reports them.
  if (r_index >= symcount)
    return;
  const reloc_howto_type *howto = elf32_arm_howto_from_type(r_type);
  if (howto == nullptr || howto->name == nullptr)
    return;
  const obx_size_type field = arm_reloc_field_size(howto);
  // A nonzero rawsize takes precedence over size as the limit on what may be read.
  const obx_size_type limit = sec->rawsize != 0 ? sec->rawsize : sec->size;
  // Written as a subtraction so that a huge offset cannot wrap round. With a limit of 16 and a
  // 4-byte field, offset 12 passes and offset 14 fails, since 4 > 2.
  if (rel.r_offset > limit || field > limit - rel.r_offset)
    return;
  // Handled before the symbol lookup, because the register comes from the instruction itself and
  // no global symbol is involved.
  if (r_type == R_ARM_V4BX) {
    // The low four bits give the register number; 15, the program counter, gets no veneer.
    const unsigned int reg = static_cast<unsigned int>(obx_get_32(abx, contents + rel.r_offset)) & 0xf;
    if (reg != 15)
      record_arm_bx_glue(info, globals, reg);
    return;
  }
  // Symbols below sh_info are local and get no glue here. Globals are indexed from it: with
  // sh_info 10, symbol 12 is sym_hashes[2].
  if (r_index < symtab_hdr->sh_info || elf_tdata(abx)->sym_hashes == nullptr)
    return;
  elf_link_hash_entry *h = elf_tdata(abx)->sym_hashes[r_index - symtab_hdr->sh_info];
  if (h == nullptr)
    return;
  // Type and PLT offset must be read from the real symbol at the end of the chain, not from an
  // alias or warning entry.
  while (h->root.type == obx_link_hash_indirect || h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (reached_through_plt(globals, h))
    return;
  switch (r_type) {
  case R_ARM_PC24:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
    // With BLX available an R_ARM_CALL can switch state by itself and needs no stub. The other
    // three kinds still do, as they may stand for branches that cannot become BLX.
    if (h->type == STT_ARM_TFUNC && !(r_type == R_ARM_CALL && globals->use_blx))
      record_arm_to_thumb_glue(info, globals, h);
    break;
  case R_ARM_THM_CALL:
  case R_ARM_THM_JUMP24:
    // The mirror case: a Thumb call can become BLX, but a Thumb jump cannot. An undefined weak
    // target gets no stub.
    if (h->type != STT_ARM_TFUNC && h->root.type != obx_link_hash_undefweak &&
        !(r_type == R_ARM_THM_CALL && globals->use_blx))
      record_thumb_to_arm_glue(info, globals, h);
    break;
  default:
    break;
  }
}

// Filters relocations before the costlier checks in scan_reloc. A kind added to the switch there
// must be added here too, or it never arrives. BX relocations count only when fix_v4bx is 2.
bool needs_scan(unsigned int r_type, const elf32_arm_link_hash_table *globals) {
  switch (r_type) {
  case R_ARM_PC24:
  case R_ARM_PLT32:
  case R_ARM_CALL:
  case R_ARM_JUMP24:
  case R_ARM_THM_CALL:
  case R_ARM_THM_JUMP24:
    return true;
  case R_ARM_V4BX:
    return globals->fix_v4bx == 2;
  default:
    return false;
  }
}

// Scans one section's relocations, loading its contents only when a BX relocation has to be
// inspected. Returns false when the relocations or those contents cannot be read.
bool scan_section(obx_link_info *info, elf32_arm_link_hash_table *globals, obx *abx, asection *sec) {
  Elf_Internal_Rela *relocs = _obx_elf_link_read_relocs(abx, sec, nullptr, nullptr, FALSE);
  if (relocs == nullptr)
    return false;
  const obx_size_type count = sec->reloc_count;
  bool want_contents = false;
  for (obx_size_type i = 0; i < count; ++i)
    want_contents = want_contents || ELF32_R_TYPE(relocs[i].r_info) == R_ARM_V4BX;
  obx_byte *contents = elf_section_data(sec)->this_hdr.contents;
  obx_byte *owned = nullptr;
  bool ok = true;
  // Contents already held by the section are used as they are. Otherwise they are loaded into
  // owned, and a failure clears ok so that the loop is skipped while the cleanup below still runs.
  if (want_contents && globals->fix_v4bx == 2 && contents == nullptr) {
    if ((sec->flags & OBX_SECT_HAS_CONTENTS) == 0 || !_obx_section_contents_within_file(abx, sec) ||
        !obx_malloc_and_get_section(abx, sec, &owned))
      ok = false;
    contents = owned;
  }
  for (obx_size_type i = 0; ok && i < count; ++i)
    if (needs_scan(ELF32_R_TYPE(relocs[i].r_info), globals) &&
        (contents != nullptr || ELF32_R_TYPE(relocs[i].r_info) != R_ARM_V4BX))
      scan_reloc(info, globals, abx, sec, contents, relocs[i]);
  // Only the buffer loaded here is released; owned stays null when the section's own contents were
  // used.
  std::free(owned);
  // The relocation array may be the one cached in the section data, which must outlive this call.
  if (relocs != elf_section_data(sec)->relocs)
    std::free(relocs);
  return ok;
}

}  // namespace

asection *arm_glue_section(const elf32_arm_link_hash_table *globals, const char *name) {
  return globals->obx_of_glue_owner != nullptr ? obx_get_section_by_name(globals->obx_of_glue_owner, name)
                                               : nullptr;
}

// Picks the stub form: 16 bytes when the code must be position independent, 8 when BLX is
// available, otherwise 12. Reserving, writing and mapping all call this, so its inputs must not
// change in between, or offsets would no longer fall on stub boundaries.
obx_size_type arm2thumb_stub_size(const obx_link_info *info, const elf32_arm_link_hash_table *globals) {
  if (info->shared || globals->root.is_relocatable_executable || globals->pic_veneer)
    return 16;
  return globals->use_blx ? 8 : 12;
}

// Formats twice, first to measure and then to fill. The returned pointer is good only until the
// next call, which reuses the same string.
const char *arm_glue_message(const char *format, const char *stub, const char *name) {
  // The text outlives the callback that prints it.
  static std::string message;
  const int length = std::snprintf(nullptr, 0, format, stub, name);
  message.assign(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(message.data(), message.size() + 1, format, stub, name);
  return message.c_str();
}

// Instructions are stored little-endian when the output is little-endian or byteswap_code is set,
// even in a big-endian image. Data words in the stubs do not go through here and follow the
// output's own byte order.
void put_arm_insn(const elf32_arm_link_hash_table *htab, obx *output, std::uint32_t insn, obx_byte *at) {
  if (!obx_big_endian(output) || htab->byteswap_code)
    obx_putl32(insn, at);
  else
    obx_putb32(insn, at);
}

// Stores one 16-bit unit, so only the low half of insn matters.
void put_thumb_insn(const elf32_arm_link_hash_table *htab, obx *output, std::uint32_t insn, obx_byte *at) {
  if (!obx_big_endian(output) || htab->byteswap_code)
    obx_putl16(insn, at);
  else
    obx_putb16(insn, at);
}

// Defines a symbol in a glue section of the owner, then sets its type and hides it, so that the
// stub stays internal to the link. Returns null if the symbol could not be added.
elf_link_hash_entry *add_glue_symbol(obx_link_info *info, elf32_arm_link_hash_table *globals, asection *s,
                                     const std::string &name, flagword flags, obx_vma value, unsigned char type) {
  obx_link_hash_entry *bh = nullptr;
  if (!_obx_generic_link_add_one_symbol(info, globals->obx_of_glue_owner, name.c_str(), flags, s, value, nullptr,
                                        TRUE, FALSE, &bh) ||
      bh == nullptr)
    return nullptr;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->type = type;
  h->def_regular = 1;
  elf_hide_symbol(info, get_elf_backend_data(globals->obx_of_glue_owner), h, TRUE);
  return h;
}

// Turns use_blx on for an architecture attribute of 3 or more and never turns it off, so a value
// set elsewhere survives.
void check_use_blx(elf32_arm_link_hash_table *globals) {
  if (obx_elf_get_obj_attr_int(globals->obfd, OBJ_ATTR_PROC, ARM_TAG_CPU_ARCH) > 2)
    globals->use_blx = 1;
}

// The first object offered becomes the glue owner; later calls leave that choice alone. A dynamic
// object is reported, since it contributes no sections to the output.
obx_boolean obx_elf32_arm_get_obx_for_interworking(obx *abx, obx_link_info *info) {
  if (info->relocatable)
    return TRUE;
  if ((abx->flags & OBX_FILE_DYNAMIC) != 0)
    obx_assert("elf32-arm", 3193);
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr) {
    obx_assert("elf32-arm", 3197);
    return TRUE;
  }
  if (globals->obx_of_glue_owner == nullptr)
    globals->obx_of_glue_owner = abx;
  return TRUE;
}

// Sections that already exist are skipped, so a repeated call for the same object is harmless.
obx_boolean obx_elf32_arm_add_glue_sections_to_obx(obx *abx, obx_link_info *info) {
  if (info->relocatable)
    return TRUE;
  for (const char *name : glue_sections) {
    if (obx_get_section_by_name(abx, name) != nullptr)
      continue;
    asection *s = obx_make_section_with_flags(abx, name, glue_flags);
    if (s == nullptr)
      return FALSE;
    // A power of two: the stubs are aligned to 4 bytes.
    s->alignment_power = 2;
    // No input relocation refers to these sections by name, so section collection would otherwise
    // be free to drop them.
    s->flags |= OBX_SECT_KEEP;
  }
  return TRUE;
}

// Runs for each input, after the owner is chosen and before glue memory is allocated, since the
// sizes it accumulates decide how much is needed.
obx_boolean obx_elf32_arm_process_before_allocation(obx *abx, obx_link_info *info) {
  if (info->relocatable)
    return TRUE;
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr) {
    obx_assert("elf32-arm", 2860);
    return TRUE;
  }
  // Must come before the scan: use_blx decides both which calls need a stub and how large an
  // ARM-to-Thumb stub is.
  check_use_blx(globals);
  if (globals->byteswap_code && !obx_big_endian(abx)) {
    _obx_error_handler(_("%B: BE8 images only valid in big-endian mode."), abx);
    return FALSE;
  }
  if (globals->obx_of_glue_owner == nullptr)
    return TRUE;
  for (asection *sec = abx->sections; sec != nullptr; sec = sec->next) {
    if ((sec->flags & OBX_SECT_HAS_RELOCS) == 0 || sec->reloc_count == 0 || (sec->flags & OBX_SECT_EXCLUDE) != 0)
      continue;
    if (!scan_section(info, globals, abx, sec))
      return FALSE;
  }
  return TRUE;
}

// Gives each nonempty glue section zeroed memory of its final size. Nothing may be reserved
// afterwards, because the buffers do not grow.
obx_boolean obx_elf32_arm_allocate_interworking_sections(obx_link_info *info) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  if (globals == nullptr || globals->obx_of_glue_owner == nullptr)
    return TRUE;
  const struct {
    const char *name;
    obx_size_type size;
    int line;
  } sizes[] = {{ARM2THUMB_GLUE_SECTION_NAME, globals->arm_glue_size, 2659},
               {THUMB2ARM_GLUE_SECTION_NAME, globals->thumb_glue_size, 2674},
               {VFP11_ERRATUM_VENEER_SECTION_NAME, globals->vfp11_erratum_glue_size, 2690},
               {ARM_BX_GLUE_SECTION_NAME, globals->bx_glue_size, 2705}};
  for (const auto &glue : sizes) {
    if (glue.size == 0)
      continue;
    asection *s = arm_glue_section(globals, glue.name);
    // On a mismatch the section is left without contents, which elf32_arm_create_thumb_stub checks
    // for before writing.
    if (s == nullptr || s->size != glue.size) {
      obx_assert("elf32-arm", glue.line);
      continue;
    }
    auto *contents = static_cast<obx_byte *>(obx_zalloc(globals->obx_of_glue_owner, glue.size));
    if (contents == nullptr)
      return FALSE;
    s->contents = contents;
  }
  return TRUE;
}

// Finds the stub reserved for name and writes its code on the first request; later requests just
// return the symbol. On failure it returns null and sets error_message.
elf_link_hash_entry *elf32_arm_create_thumb_stub(obx_link_info *info, const char *name, obx *input, obx *output,
                                                 asection *sym_sec, obx_vma val, asection *s,
                                                 const char **error_message) {
  elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
  const std::string stub_name = glue_name(name, "_from_arm");
  elf_link_hash_entry *myh = lookup(info, stub_name);
  // The defined check must precede the section test, as u.def is meaningful only for a defined
  // symbol.
  if (myh == nullptr || myh->root.type != obx_link_hash_defined || myh->root.u.def.section != s) {
    *error_message = arm_glue_message("unable to find ARM glue '%s' for '%s'", stub_name.c_str(), name);
    return nullptr;
  }
  const obx_vma my_offset = myh->root.u.def.value;
  const obx_size_type size = arm2thumb_stub_size(info, globals);
  // A glue name an input defines itself may point anywhere in the section.
  if (s->contents == nullptr || (my_offset & ~obx_vma{1}) > s->size || size > s->size - (my_offset & ~obx_vma{1}) ||
      (my_offset & ~obx_vma{1}) + size > globals->arm_glue_size) {
    obx_assert("elf32-arm", 4352);
    *error_message = arm_glue_message("unable to find ARM glue '%s' for '%s'", stub_name.c_str(), name);
    return nullptr;
  }
  // A clear bit 0 means an earlier call has already written this stub.
  if ((my_offset & 1) == 0)
    return myh;
  // Only a warning, and the stub is still written. It is reached once per stub because later calls
  // return above.
  if (sym_sec != nullptr && sym_sec->owner != nullptr &&
      obx_get_flavour(sym_sec->owner) == obx_target_elf_flavour &&
      (elf_elfheader(sym_sec->owner)->e_flags & EF_ARM_EABIMASK) < EF_ARM_EABI_VER4 &&
      (elf_elfheader(sym_sec->owner)->e_flags & EF_ARM_INTERWORK) == 0)
    _obx_error_handler(_("%B(%s): warning: interworking not enabled.\n  first occurrence: %B: arm call to thumb"),
                       sym_sec->owner, input, name);
  const obx_vma offset = my_offset & ~obx_vma{1};
  // Clearing the mark leaves the symbol at the stub's true start: a value of 13 becomes 12.
  myh->root.u.def.value = offset;
  obx_byte *at = s->contents + offset;
  // Bit 0 of a branch address selects Thumb state.
  const obx_vma target = val | 1;
  if (size == 16) {
    put_arm_insn(globals, output, a2t1p_ldr_insn, at);
    put_arm_insn(globals, output, a2t2p_add_pc_insn, at + 4);
    put_arm_insn(globals, output, a2t3p_bx_r12_insn, at + 8);
    // The add at offset + 4 reads the program counter as 8 bytes further on, at offset + 12, so
    // the word is the distance from there. For a stub at 0x8000 and a target of 0x9000 it is
    // 0xff5, and 0x800c + 0xff5 gives 0x9001.
    obx_put_32(output, (val - s->output_section->vma - s->output_offset - offset - 12) | 1, at + 12);
  } else if (size == 8) {
    put_arm_insn(globals, output, a2t1v5_ldr_insn, at);
    obx_put_32(output, target, at + 4);
  } else {
    put_arm_insn(globals, output, a2t1_ldr_insn, at);
    put_arm_insn(globals, output, a2t2_bx_r12_insn, at + 4);
    obx_put_32(output, target, at + 8);
  }
  return myh;
}

// ---------------------------------------------------------------- mapping symbols and glue writing

namespace {

// State passed through the PLT traversal and the symbol writer. begin_glue_section must set sec
// and sec_shndx before any symbol is emitted.
struct output_arch_syminfo {
  void *finfo;
  obx_link_info *info;
  asection *sec;
  int sec_shndx;
  elf_output_symbol_fn func;
};

// Indexed by map_symbol_type, so both must keep the same order.
constexpr const char *map_names[] = {"$a", "$t", "$d"};
enum map_symbol_type { ARM_MAP_ARM, ARM_MAP_THUMB, ARM_MAP_DATA };

// Emits a local, untyped, zero-size symbol at the final address of offset within the current
// section. True only if the callback returns 1.
bool output_map_sym(output_arch_syminfo *osi, map_symbol_type type, obx_vma offset) {
  Elf_Internal_Sym sym{};
  sym.st_value = osi->sec->output_section->vma + osi->sec->output_offset + offset;
  sym.st_size = 0;
  sym.st_other = 0;
  sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_NOTYPE);
  sym.st_shndx = static_cast<std::uint16_t>(osi->sec_shndx);
  return osi->func(osi->finfo, map_names[type], &sym, osi->sec, nullptr) == 1;
}

// The mapping symbols of one PLT entry: a Thumb stub ahead of it and its
// ARM code; an entry without a stub needs one only when it follows the
// header's data word.
obx_boolean output_plt_map(elf_link_hash_entry *h, void *data) {
  auto *osi = static_cast<output_arch_syminfo *>(data);
  if (h->root.type == obx_link_hash_indirect)
    return TRUE;
  while (h->root.type == obx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (h->plt.offset == static_cast<obx_vma>(-1))
    return TRUE;
  const elf32_arm_link_hash_table *htab = elf32_arm_hash_table(osi->info);
  const obx_vma p = h->plt.offset;
  const bool stub = elf32_arm_plt_has_thumb_stub(reinterpret_cast<const elf32_arm_link_hash_entry *>(h));
  if (htab->symbian_p) {
    if (stub)
      output_map_sym(osi, ARM_MAP_THUMB, p - 4);
    output_map_sym(osi, ARM_MAP_ARM, p);
    output_map_sym(osi, ARM_MAP_DATA, p + 4);
  } else if (htab->vxworks_p) {
    // Two loads, each followed by its data word; and the Thumb stub.
    if (stub)
      output_map_sym(osi, ARM_MAP_THUMB, p - 4);
    output_map_sym(osi, ARM_MAP_ARM, p);
    output_map_sym(osi, ARM_MAP_DATA, p + 8);
    output_map_sym(osi, ARM_MAP_ARM, p + 12);
    output_map_sym(osi, ARM_MAP_DATA, p + 20);
  } else if (stub) {
    output_map_sym(osi, ARM_MAP_THUMB, p - 4);
    output_map_sym(osi, ARM_MAP_ARM, p);
  } else if (p == 20) {
    output_map_sym(osi, ARM_MAP_ARM, p);
  }
  return TRUE;
}

// Starts the symbols of one glue section; false when it has none to give.
bool begin_glue_section(output_arch_syminfo *osi, obx *output, asection *s) {
  if (s == nullptr || s->size == 0 || s->output_section == nullptr || obx_is_abs_section(s->output_section))
    return false;
  osi->sec = s;
  osi->sec_shndx = _obx_elf_section_from_obx_section(output, s->output_section);
  return true;
}

// The stubs of inputs relocated after the glue owner were written into the
// glue sections after those went out: the sections go out again, whole.
bool write_glue_section(obx *output, asection *s) {
  // A section with nothing to write counts as success.
  if (s == nullptr || s->size == 0 || s->contents == nullptr || s->output_section == nullptr ||
      obx_is_abs_section(s->output_section))
    return true;
  return obx_set_section_contents(output, s->output_section, s->contents, static_cast<file_ptr>(s->output_offset),
                                  s->size) != FALSE;
}

}  // namespace

// Emits mapping symbols for the glue and the PLT, then writes the finished glue sections.
obx_boolean elf32_arm_output_arch_local_syms(obx *output, obx_link_info *info, void *finfo,
                                             elf_output_symbol_fn func) {
  elf32_arm_link_hash_table *htab = elf32_arm_hash_table(info);
  if (htab == nullptr || htab->obx_of_glue_owner == nullptr)
    return TRUE;
  check_use_blx(htab);
  output_arch_syminfo osi{finfo, info, nullptr, 0, func};

  asection *arm_glue = arm_glue_section(htab, ARM2THUMB_GLUE_SECTION_NAME);
  if (begin_glue_section(&osi, output, arm_glue)) {
    const obx_size_type size = arm2thumb_stub_size(info, htab);
    // Stepping by the stub size visits each stub: with 12 bytes, code is marked at 0 and 12, and
    // the literal words at 8 and 20.
    for (obx_vma offset = 0; offset + size <= htab->arm_glue_size; offset += size) {
      output_map_sym(&osi, ARM_MAP_ARM, offset);
      output_map_sym(&osi, ARM_MAP_DATA, offset + size - 4);
    }
  }
  asection *thumb_glue = arm_glue_section(htab, THUMB2ARM_GLUE_SECTION_NAME);
  if (begin_glue_section(&osi, output, thumb_glue))
    for (obx_vma offset = 0; offset + THUMB2ARM_GLUE_SIZE <= htab->thumb_glue_size; offset += THUMB2ARM_GLUE_SIZE) {
      output_map_sym(&osi, ARM_MAP_THUMB, offset);
      output_map_sym(&osi, ARM_MAP_ARM, offset + 4);
    }
  asection *bx_glue = arm_glue_section(htab, ARM_BX_GLUE_SECTION_NAME);
  // BX veneers are ARM code throughout, so a single symbol covers the section.
  if (begin_glue_section(&osi, output, bx_glue))
    output_map_sym(&osi, ARM_MAP_ARM, 0);
  if (begin_glue_section(&osi, output, htab->splt)) {
    // The PLT header's code and its GOT word, then each entry's code.
    if (htab->vxworks_p) {
      if (!info->shared && (!output_map_sym(&osi, ARM_MAP_ARM, 0) || !output_map_sym(&osi, ARM_MAP_DATA, 12)))
        return FALSE;
    } else if (!htab->symbian_p && (!output_map_sym(&osi, ARM_MAP_ARM, 0) || !output_map_sym(&osi, ARM_MAP_DATA, 16))) {
      return FALSE;
    }
    elf_link_hash_traverse(&htab->root, output_plt_map, &osi);
  }

  return write_glue_section(output, arm_glue) && write_glue_section(output, thumb_glue) &&
         write_glue_section(output, bx_glue);
}

}  // namespace obxlib
