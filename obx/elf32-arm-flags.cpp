// ARM processor flags: choosing an ARM file's machine when it is read,
// setting, copying, merging and printing e_flags, merging the ARM build
// attributes of linked files, and the header fix-ups before writing.
#include "elf32-arm-flags.h"

#include "elf-attrs.h"
#include "elf32-arm-link.h"

#include <elf/arm.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace obxlib {

namespace {

// ARM build-attribute tags, by the ARM EABI's names.
enum arm_attribute_tag : unsigned int {
  // The numbers index the known-attribute array directly, and the merge loop walks them in
  // ascending order. A tag's rule can therefore rely on lower-numbered tags being merged already
  // and higher-numbered ones still being untouched.
  Tag_CPU_raw_name = 4,
  Tag_CPU_name = 5,
  Tag_CPU_arch = 6,
  Tag_CPU_arch_profile = 7,
  Tag_ABI_PCS_config = 13,
  Tag_ABI_PCS_R9_use = 14,
  Tag_ABI_PCS_RW_data = 15,
  Tag_ABI_PCS_RO_data = 16,
  Tag_ABI_PCS_GOT_use = 17,
  Tag_ABI_PCS_wchar_t = 18,
  Tag_ABI_FP_number_model = 23,
  Tag_ABI_align8_needed = 24,
  Tag_ABI_enum_size = 26,
  Tag_ABI_VFP_args = 28,
  Tag_ABI_WMMX_args = 29,
};

// Values of two different tags: R9_UNUSED and R9_SB belong to Tag_ABI_PCS_R9_use, RW_SB_RELATIVE
// to Tag_ABI_PCS_RW_data.
constexpr unsigned int R9_UNUSED = 3;
constexpr unsigned int RW_SB_RELATIVE = 2;
constexpr unsigned int R9_SB = 1;

// The tests run in this order because object_id can be read only from ELF private data that
// exists. The id then tells data laid out for this back end from that of other ELF targets, so
// elf_arm_tdata may be used on the file.
bool is_arm_elf(const obx *abx) {
  return obx_get_flavour(abx) == obx_target_elf_flavour && abx->tdata.any != nullptr &&
         elf_tdata(abx)->object_id == ARM_ELF_TDATA;
}

// Returns a reference into the ELF header, so assigning through it changes the e_flags that get
// written.
std::uint32_t &flags_of(obx *abx) { return elf_elfheader(abx)->e_flags; }

// The processor-specific attributes, one slot per known tag; changes through the pointer land in
// the file's own data.
obj_attribute *arm_attributes(obx *abx) { return elf_tdata(abx)->known_obj_attributes[OBJ_ATTR_PROC]; }

// Preference of Tag_ABI_PCS_GOT_use and Tag_ABI_align8_needed values 0, 1, 2:
// 1 first, then 2, then 0.
unsigned int preference_rank(unsigned int value) {
  // A lower rank wins: values 0, 1, 2 rank 3, 1, 2, so merging 0 with 2 gives 2 and merging 2 with
  // 1 gives 1. The table has three entries, so callers must rule out values above 2 first.
  static constexpr unsigned int rank[] = {3, 1, 2};
  return rank[value];
}

// The merge reaches this with neither 0 nor 3, having dealt with both before it warns, so the
// empty names do not show up in the message. Values of 4 and up are caught by the bound.
const char *enum_size_name(unsigned int value) {
  static constexpr const char *names[] = {"", "variable-size", "32-bit", ""};
  return value < 4 ? names[value] : "unknown";
}

// One known tag of an input merged into the output; false on a conflict.
bool merge_known_tag(obx *ibx, obx *outbx, unsigned int tag) {
  obj_attribute *in = arm_attributes(ibx);
  obj_attribute *out = arm_attributes(outbx);
  // A reference to the output slot: assigning to value is the merge itself, while incoming is a
  // plain copy of the input's number.
  unsigned int &value = out[tag].i;
  unsigned int incoming = in[tag].i;
  switch (tag) {
  case Tag_CPU_raw_name:
  case Tag_CPU_name:
    // The names follow the input with the higher architecture. This works because tags 4 and 5 are
    // merged before Tag_CPU_arch, tag 6, whose rule would raise the output to the same value and
    // hide the difference. An input may raise the architecture without naming a CPU, hence the
    // null test; the output then keeps its old name.
    if (in[Tag_CPU_arch].i > out[Tag_CPU_arch].i && in[tag].s != nullptr)
      out[tag].s = _obx_elf_attr_strdup(outbx, in[tag].s);
    return true;
  case Tag_CPU_arch_profile:
    // Zero means no profile was stated and agrees with anything. Other profiles are character
    // codes, which is why the message prints them with %c.
    if (incoming != 0 && value != 0 && incoming != value) {
      _obx_error_handler(_("ERROR: %B: Conflicting architecture profiles %c/%c"), ibx, static_cast<int>(incoming),
                         static_cast<int>(value));
      return false;
    }
    if (incoming != 0)
      value = incoming;
    return true;
  case Tag_ABI_PCS_config:
    // The first non-zero configuration stays; a later different one is reported but does not fail
    // the link.
    if (value == 0)
      value = incoming;
    else if (incoming != 0 && incoming != value)
      _obx_error_handler(_("Warning: %B: Conflicting platform configuration"), ibx);
    return true;
  case Tag_ABI_PCS_R9_use:
    // R9_UNUSED is compatible with every other use, and the output gives it up as soon as an input
    // states a real one. For example, output 3 with input 1 becomes 1, while output 1 with input 0
    // is an error.
    if (incoming != value && incoming != R9_UNUSED && value != R9_UNUSED) {
      _obx_error_handler(_("ERROR: %B: Conflicting use of R9"), ibx);
      return false;
    }
    if (value == R9_UNUSED)
      value = incoming;
    return true;
  case Tag_ABI_PCS_RW_data:
    // SB-relative data needs R9 as the static base. The check reads the output's R9 use, which
    // already includes this input because tag 14 is merged before tag 15. Output use 0 with
    // incoming 2 fails; use 1 or 3 passes.
    if (incoming == RW_SB_RELATIVE && out[Tag_ABI_PCS_R9_use].i != R9_SB &&
        out[Tag_ABI_PCS_R9_use].i != R9_UNUSED) {
      _obx_error_handler(_("ERROR: %B: SB relative addressing conflicts with use of R9"), ibx);
      return false;
    }
    [[fallthrough]];
  case Tag_ABI_PCS_RO_data:
    // The smaller value wins for both data tags, so merging 2 with 0 leaves 0.
    if (incoming < value)
      value = incoming;
    return true;
  case Tag_ABI_PCS_GOT_use:
  case Tag_ABI_align8_needed:
    // The range tests come first because they keep preference_rank inside its table; if either
    // value is above 2, the input's value is taken.
    if (incoming > 2 || value > 2 || preference_rank(incoming) < preference_rank(value))
      value = incoming;
    return true;
  case Tag_ABI_PCS_wchar_t:
    if (incoming != 0 && value != 0 && incoming != value) {
      _obx_error_handler(_("ERROR: %B: Conflicting definitions of wchar_t"), ibx);
      return false;
    }
    if (incoming != 0)
      value = incoming;
    return true;
  case Tag_ABI_enum_size:
    // An input with 0 states nothing about enums. An output of 0 or 3 yields to whatever the input
    // states, and an incoming 3 is accepted silently. What remains is a real mismatch, such as 1
    // against 2, which earns a warning at most and leaves the output's value alone.
    if (incoming == 0)
      return true;
    if (value == 0 || value == 3)
      value = incoming;
    else if (incoming != 3 && incoming != value && !elf_arm_tdata(outbx)->no_enum_size_warning)
      _obx_error_handler(_("warning: %B uses %s enums yet the output is to use %s enums; "
                           "use of enum values across objects may fail"),
                         ibx, enum_size_name(incoming), enum_size_name(value));
    return true;
  // The VFP argument convention was reconciled before the loop over tags; for 30 and 31 the output
  // keeps the value it has.
  case Tag_ABI_VFP_args:
  case 30:
  case 31:
    return true;
  case Tag_ABI_WMMX_args:
    if (incoming != value) {
      _obx_error_handler(_("ERROR: %B uses iWMMXt register arguments, %B does not"), ibx, outbx);
      return false;
    }
    return true;
  default:
    // Tags without a rule of their own take the maximum. Tag_CPU_arch is one of them, so
    // architectures 2 and 4 merge to 4.
    if (incoming > value)
      value = incoming;
    return true;
  }
}

// The output gains the kind of a value the input has.
void merge_attribute_type(const obj_attribute &in, obj_attribute &out) {
  // Runs after the value is merged, since it looks at the result. An output slot that already has
  // a type keeps it, and one whose merged value is still zero or null stays untyped.
  if (in.type == 0 || out.type != 0)
    return;
  switch (in.type) {
  case ATTR_TYPE_FLAG_INT_VAL:
    if (out.i != 0)
      out.type = ATTR_TYPE_FLAG_INT_VAL;
    return;
  case ATTR_TYPE_FLAG_STR_VAL:
    if (out.s != nullptr)
      out.type = ATTR_TYPE_FLAG_STR_VAL;
    return;
  default:
    // A slot typed as both integer and string, or as something else, has no rule here and stops
    // the program.
    _obx_abort("elf32-arm", 7087, "elf32_arm_merge_eabi_attributes");
  }
}

// The first attribute of a tag this back end does not know, past the
// compatibility entries, is reported once.
void warn_unknown_attribute(obx *ibx) {
  const obj_attribute_list *list = elf_tdata(ibx)->other_obj_attributes[OBJ_ATTR_PROC];
  while (list != nullptr && static_cast<unsigned int>(list->tag) == Tag_compatibility)
    list = list->next;
  for (; list != nullptr; list = list->next)
    if ((list->tag & 0x80) == 0) {
      _obx_error_handler(_("Warning: %B: Unknown EABI object attribute %d"), ibx, list->tag);
      return;
    }
}

bool elf32_arm_merge_eabi_attributes(obx *ibx, obx *outbx) {
  obj_attribute *in = arm_attributes(ibx);
  obj_attribute *out = arm_attributes(outbx);
  // Slot 0 of the output serves as the "already initialised" mark. The first input is copied whole
  // instead of merged, because merging into zeros would lose values under rules that favour the
  // smaller number.
  if (out[0].i == 0) {
    _obx_elf_copy_obj_attributes(ibx, outbx);
    out[0].i = 1;
    return true;
  }
  // This must precede the loop, which raises the output's Tag_ABI_FP_number_model to the input's.
  // Afterwards it would no longer show whether the earlier inputs used floating point. A side with
  // model 0 does not, so its argument convention cannot conflict: the output adopts the input's if
  // its own model is 0, and keeps its own if the input's is 0.
  if (in[Tag_ABI_VFP_args].i != out[Tag_ABI_VFP_args].i) {
    if (out[Tag_ABI_FP_number_model].i == 0) {
      out[Tag_ABI_VFP_args].i = in[Tag_ABI_VFP_args].i;
    } else if (in[Tag_ABI_FP_number_model].i != 0) {
      _obx_error_handler(_("ERROR: %B uses VFP register arguments, %B does not"), ibx, outbx);
      return false;
    }
  }
  // The first conflict ends the merge, leaving later tags unmerged in the output.
  for (unsigned int tag = LEAST_KNOWN_OBJ_ATTRIBUTE; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag) {
    if (!merge_known_tag(ibx, outbx, tag))
      return false;
    merge_attribute_type(in[tag], out[tag]);
  }
  _obx_elf_merge_object_attributes(ibx, outbx);
  warn_unknown_attribute(ibx);
  return true;
}

// An input that holds no code, or none besides interworking glue, cannot
// conflict in its flags.
bool empty_or_data_only(obx *ibx) {
  // A shared library is not excused by its sections; its flags are always compared.
  if ((ibx->flags & OBX_FILE_DYNAMIC) != 0)
    return false;
  for (asection *s = ibx->sections; s != nullptr; s = s->next) {
    if (std::strcmp(s->name, ".glue_7") == 0 || std::strcmp(s->name, ".glue_7t") == 0)
      continue;
    constexpr flagword code = OBX_SECT_LOADABLE | OBX_SECT_CODE | OBX_SECT_HAS_CONTENTS;
    return (s->flags & code) != code;
  }
  return true;
}

// The target is recognised by the address of its back-end data, of which there is one object.
bool is_vxworks(const obx *abx) { return get_elf_backend_data(abx) == &elf32_arm_vxworks_bed; }

// A pre-EABI bit in which two linked files may differ: the message when
// the input has it and when it lacks it, whether the difference is an
// error, and whether the bit counts for this input at all.
struct old_abi_bit {
  std::uint32_t bit;
  const char *has;
  const char *lacks;
  bool error;
  bool (*counts)(std::uint32_t in);
};

bool always(std::uint32_t) { return true; }

// Software floating point matters only where the float format can hold it.
bool soft_float_counts(std::uint32_t in) { return (in & EF_ARM_APCS_FLOAT) != 0 || (in & EF_ARM_VFP_FLOAT) == 0; }

// Each message takes the input file first and the output second. The APCS-26 bit is handled
// outside the table because its message also takes two numbers.
constexpr old_abi_bit old_abi_bits[] = {
    {EF_ARM_APCS_FLOAT, "ERROR: %B passes floats in float registers, whereas %B passes them in integer registers",
     "ERROR: %B passes floats in integer registers, whereas %B passes them in float registers", true, always},
    {EF_ARM_VFP_FLOAT, "ERROR: %B uses VFP instructions, whereas %B does not",
     "ERROR: %B uses FPA instructions, whereas %B does not", true, always},
    {EF_ARM_MAVERICK_FLOAT, "ERROR: %B uses Maverick instructions, whereas %B does not",
     "ERROR: %B does not use Maverick instructions, whereas %B does", true, always},
    {EF_ARM_SOFT_FLOAT, "ERROR: %B uses software FP, whereas %B uses hardware FP",
     "ERROR: %B uses hardware FP, whereas %B uses software FP", true, soft_float_counts},
    {EF_ARM_INTERWORK, "Warning: %B supports interworking, whereas %B does not",
     "Warning: %B does not support interworking, whereas %B does", false, always},
};

// Differences in the pre-EABI bits, each reported; false when any is an error.
bool compare_old_abi_flags(obx *ibx, obx *outbx, std::uint32_t in, std::uint32_t out) {
  // Comparison goes on after an error so that one run reports every difference between the two
  // files.
  bool compatible = true;
  if (((in ^ out) & EF_ARM_APCS_26) != 0) {
    _obx_error_handler(_("ERROR: %B is compiled for APCS-%d, whereas target %B uses APCS-%d"), ibx, outbx,
                       (in & EF_ARM_APCS_26) != 0 ? 26 : 32, (out & EF_ARM_APCS_26) != 0 ? 26 : 32);
    compatible = false;
  }
  for (const old_abi_bit &b : old_abi_bits) {
    if (((in ^ out) & b.bit) == 0 || !b.counts(in))
      continue;
    _obx_error_handler(_((in & b.bit) != 0 ? b.has : b.lacks), ibx, outbx);
    compatible = compatible && !b.error;
  }
  return compatible;
}

bool merge_flags(obx *ibx, obx *outbx) {
  std::uint32_t in = flags_of(ibx);
  std::uint32_t out = flags_of(outbx);
  // Until flags_init is set there is nothing to compare with. An input of the default machine with
  // zero flags leaves it unset, so the next input can still supply the flags.
  if (!elf_tdata(outbx)->flags_init) {
    if (obx_get_arch_info(ibx)->the_default && in == 0)
      return true;
    elf_tdata(outbx)->flags_init = TRUE;
    flags_of(outbx) = in;
    // The input's machine is adopted only while the output still has the default one of the same
    // architecture; a machine chosen earlier stays.
    if (obx_get_arch(outbx) == obx_get_arch(ibx) && obx_get_arch_info(outbx)->the_default)
      return obx_set_arch_mach(outbx, obx_get_arch(ibx), obx_get_mach(ibx)) != FALSE;
    return true;
  }
  // Comes before the shortcut for equal flags, since two files can have the same e_flags and still
  // differ in machine.
  if (!obx_arm_merge_machines(ibx, outbx))
    return false;
  if (in == out || empty_or_data_only(ibx))
    return true;
  // The EABI version is the top byte of e_flags; 0x05000000 gives 5. Versions 4 and 5 may be
  // mixed, any other pair must be equal.
  std::uint32_t vi = EF_ARM_EABI_VERSION(in) >> 24;
  std::uint32_t vo = EF_ARM_EABI_VERSION(out) >> 24;
  bool versions_agree = vi == vo || (vi == 4 && vo == 5) || (vi == 5 && vo == 4);
  if (!versions_agree) {
    _obx_error_handler(_("ERROR: Source object %B has EABI version %d, but target %B has EABI version %d"), ibx, outbx,
                       static_cast<int>(vi), static_cast<int>(vo));
    return false;
  }
  // As the versions agree, vi == 0 means both files predate the EABI. For later versions the low
  // bits are not compared, and the output keeps those it has.
  if (!is_vxworks(ibx) && !is_vxworks(outbx) && vi == 0)
    return compare_old_abi_flags(ibx, outbx, in, out);
  return true;
}

// ---------------------------------------------------------------- printing

struct flag_text {
  std::uint32_t bit;
  const char *text;
};

void print_bits(std::FILE *file, std::uint32_t flags, const flag_text *texts, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if ((flags & texts[i].bit) != 0)
      std::fputs(_(texts[i].text), file);
}

// Prints the texts of one EABI version; answers the bits it knows.
std::uint32_t print_version_flags(std::FILE *file, std::uint32_t flags) {
  auto symbol_order = [&] {
    std::fputs((flags & EF_ARM_SYMSARESORTED) != 0 ? _(" [sorted symbol table]") : _(" [unsorted symbol table]"), file);
  };
  // The version must be decided first because the low bits are reused between versions: the value
  // of EF_ARM_INTERWORK, for instance, is also that of EF_ARM_SYMSARESORTED.
  switch (EF_ARM_EABI_VERSION(flags)) {
  case EF_ARM_EABI_UNKNOWN: {
    if ((flags & EF_ARM_INTERWORK) != 0)
      std::fputs(_(" [interworking enabled]"), file);
    std::fputs((flags & EF_ARM_APCS_26) != 0 ? " [APCS-26]" : " [APCS-32]", file);
    // VFP takes precedence if both float bits are set, and FPA is assumed if neither is. Both bits
    // count as known in every case.
    if ((flags & EF_ARM_VFP_FLOAT) != 0)
      std::fputs(_(" [VFP float format]"), file);
    else if ((flags & EF_ARM_MAVERICK_FLOAT) != 0)
      std::fputs(_(" [Maverick float format]"), file);
    else
      std::fputs(_(" [FPA float format]"), file);
    static constexpr flag_text rest[] = {{EF_ARM_APCS_FLOAT, " [floats passed in float registers]"},
                                         {EF_ARM_PIC, " [position independent]"},
                                         {EF_ARM_NEW_ABI, " [new ABI]"},
                                         {EF_ARM_OLD_ABI, " [old ABI]"},
                                         {EF_ARM_SOFT_FLOAT, " [software FP]"}};
    print_bits(file, flags, rest, std::size(rest));
    return EF_ARM_INTERWORK | EF_ARM_APCS_26 | EF_ARM_APCS_FLOAT | EF_ARM_PIC | EF_ARM_NEW_ABI | EF_ARM_OLD_ABI |
           EF_ARM_SOFT_FLOAT | EF_ARM_VFP_FLOAT | EF_ARM_MAVERICK_FLOAT;
  }
  case EF_ARM_EABI_VER1:
    std::fputs(_(" [Version1 EABI]"), file);
    symbol_order();
    return EF_ARM_SYMSARESORTED;
  case EF_ARM_EABI_VER2: {
    std::fputs(_(" [Version2 EABI]"), file);
    symbol_order();
    static constexpr flag_text rest[] = {{EF_ARM_DYNSYMSUSESEGIDX, " [dynamic symbols use segment index]"},
                                         {EF_ARM_MAPSYMSFIRST, " [mapping symbols precede others]"}};
    print_bits(file, flags, rest, std::size(rest));
    return EF_ARM_SYMSARESORTED | EF_ARM_DYNSYMSUSESEGIDX | EF_ARM_MAPSYMSFIRST;
  }
  case EF_ARM_EABI_VER3:
    std::fputs(_(" [Version3 EABI]"), file);
    return 0;
  case EF_ARM_EABI_VER4:
  case EF_ARM_EABI_VER5: {
    std::fputs(EF_ARM_EABI_VERSION(flags) == EF_ARM_EABI_VER4 ? _(" [Version4 EABI]") : _(" [Version5 EABI]"), file);
    static constexpr flag_text rest[] = {{EF_ARM_BE8, " [BE8]"}, {EF_ARM_LE8, " [LE8]"}};
    print_bits(file, flags, rest, std::size(rest));
    return EF_ARM_BE8 | EF_ARM_LE8;
  }
  default:
    std::fputs(_(" <EABI version unrecognised>"), file);
    return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- reading

obx_boolean elf32_arm_object_p(obx *abx) {
  // A machine named in the ARM note section takes precedence. The Maverick flag is consulted if
  // the note gives none, and selects the ep9312.
  unsigned long machine = obx_arm_get_mach_from_notes(abx, ARM_NOTE_SECTION);
  if (machine == obx_mach_arm_unknown && (flags_of(abx) & EF_ARM_MAVERICK_FLOAT) != 0)
    machine = obx_mach_arm_ep9312;
  obx_default_set_arch_mach(abx, obx_arch_arm, machine);
  return TRUE;
}

// Tells the attribute code how a tag's value is encoded. Known tags below Tag_compatibility are
// integers except the two CPU names. Above it, parity decides: tag 64 is an integer and tag 65 a
// string. The unsigned cast sends negative tags to the parity rule too.
int elf32_arm_obj_attrs_arg_type(int signed_tag) {
  auto tag = static_cast<unsigned int>(signed_tag);
  if (tag == Tag_compatibility)
    return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
  if (tag == Tag_CPU_raw_name || tag == Tag_CPU_name)
    return ATTR_TYPE_FLAG_STR_VAL;
  if (tag < Tag_compatibility)
    return ATTR_TYPE_FLAG_INT_VAL;
  return (tag & 1) != 0 ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
}

// ---------------------------------------------------------------- flags

obx_boolean elf32_arm_set_private_flags(obx *abx, flagword flags) {
  // Flags are stored when none were set before or when they are the same. A differing request
  // leaves the header as it is and still returns TRUE.
  if (elf_tdata(abx)->flags_init && flags_of(abx) != flags) {
    if (EF_ARM_EABI_VERSION(flags) == EF_ARM_EABI_UNKNOWN) {
      if ((flags & EF_ARM_INTERWORK) != 0)
        _obx_error_handler(_("Warning: Not setting interworking flag of %B since it has already been specified as "
                             "non-interworking"),
                           abx);
      else
        _obx_error_handler(_("Warning: Clearing the interworking flag of %B due to outside request"), abx);
    }
  } else {
    flags_of(abx) = flags;
    elf_tdata(abx)->flags_init = TRUE;
  }
  return TRUE;
}

obx_boolean elf32_arm_copy_private_obx_data(obx *ibx, obx *outbx) {
  if (!is_arm_elf(ibx) || !is_arm_elf(outbx))
    return TRUE;
  std::uint32_t in = flags_of(ibx);
  std::uint32_t out = flags_of(outbx);
  // Reconciling applies when the output already has pre-EABI flags that differ; otherwise the
  // input's flags are copied unchanged.
  if (elf_tdata(outbx)->flags_init && EF_ARM_EABI_VERSION(out) == EF_ARM_EABI_UNKNOWN && in != out) {
    // The APCS variant and the float argument convention cannot be reconciled, so the copy fails
    // before anything is written to the output.
    if (((in ^ out) & (EF_ARM_APCS_26 | EF_ARM_APCS_FLOAT)) != 0)
      return FALSE;
    // Interworking and position independence hold for the result only if both sides have them, so
    // a difference clears the bit in the copy about to be stored. The warning appears only if the
    // output loses a bit it had.
    if (((in ^ out) & EF_ARM_INTERWORK) != 0) {
      if ((out & EF_ARM_INTERWORK) != 0)
        _obx_error_handler(_("Warning: Clearing the interworking flag of %B because non-interworking code in %B has "
                             "been linked with it"),
                           outbx, ibx);
      in &= ~EF_ARM_INTERWORK;
    }
    if (((in ^ out) & EF_ARM_PIC) != 0)
      in &= ~EF_ARM_PIC;
  }
  flags_of(outbx) = in;
  elf_tdata(outbx)->flags_init = TRUE;
  elf_elfheader(outbx)->e_ident[EI_OSABI] = elf_elfheader(ibx)->e_ident[EI_OSABI];
  _obx_elf_copy_obj_attributes(ibx, outbx);
  return TRUE;
}

// Files of another format are accepted without merging. Attributes are merged before flags, so a
// failure in the flags leaves the output's attributes already changed.
obx_boolean elf32_arm_merge_private_obx_data(obx *ibx, obx *outbx) {
  if (!_obx_generic_verify_endian_match(ibx, outbx))
    return FALSE;
  if (!is_arm_elf(ibx) || !is_arm_elf(outbx))
    return TRUE;
  if (!elf32_arm_merge_eabi_attributes(ibx, outbx))
    return FALSE;
  return merge_flags(ibx, outbx);
}

obx_boolean elf32_arm_print_private_obx_data(obx *abx, void *ptr) {
  // A missing file or stream is an assertion, yet the result is TRUE and nothing is printed.
  if (abx == nullptr || ptr == nullptr) {
    obx_assert("elf32-arm", 7347);
    return TRUE;
  }
  auto *file = static_cast<std::FILE *>(ptr);
  _obx_elf_print_private_obx_data(abx, ptr);
  std::uint32_t flags = flags_of(abx);
  std::fprintf(file, _("private flags = %lx:"), static_cast<unsigned long>(flags));
  std::uint32_t known = print_version_flags(file, flags);
  static constexpr flag_text always[] = {{EF_ARM_RELEXEC, " [relocatable executable]"},
                                         {EF_ARM_HASENTRY, " [has entry point]"}};
  print_bits(file, flags, always, std::size(always));
  // The mask drops the version byte, and what remains after removing the bits already explained is
  // reported. With flags 0x05000004, version 5 knows only the BE8 and LE8 bits, so the 4 is left
  // over and the notice appears.
  if ((flags & 0x00ffffffu & ~(known | EF_ARM_RELEXEC | EF_ARM_HASENTRY)) != 0)
    std::fputs(_("<Unrecognised flag bits set>"), file);
  std::fputc('\n', file);
  return TRUE;
}

void elf32_arm_post_process_headers(obx *abx, obx_link_info *info) {
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
  ehdr->e_ident[EI_ABIVERSION] = 0;
  // The ARM OS/ABI value marks pre-EABI files alone; EABI files get 0 and are identified by the
  // version in e_flags.
  ehdr->e_ident[EI_OSABI] = EF_ARM_EABI_VERSION(ehdr->e_flags) == EF_ARM_EABI_UNKNOWN ? ELFOSABI_ARM : 0;
  // BE8 is announced when the link swaps the code bytes. The table is tested for null first, since
  // headers may also be written without an ARM link table.
  if (const elf32_arm_link_hash_table *globals = elf32_arm_hash_table(info);
      globals != nullptr && globals->byteswap_code)
    ehdr->e_flags |= EF_ARM_BE8;
}

}  // namespace obxlib
