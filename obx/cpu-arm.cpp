// The ARM architecture records: name scanning, compatibility, merging two
// files' machines, the architecture note of ARM ELF files and the names of
// mapping and tagging symbols.
#include "elf-obx.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace obxlib {

namespace {

// Describes the ARM machines as a linked chain of architecture records, and reads, merges and
// rewrites the machine a file is marked with. The chain starts at obx_arm_arch and runs through
// arch_info_struct to a null link; scan matches a string against one record and compatible picks
// between two. Merging compares machine numbers, so it depends on their order. The note functions
// read a section into a heap buffer, check its layout with arm_check_note and translate between
// its string and a machine number through the architectures table.
struct processor_name {
  unsigned long mach;
  const char *name;
};

// Searched from the last row.
constexpr processor_name processors[] = {
    {obx_mach_arm_2, "arm2"},          {obx_mach_arm_2a, "arm250"},        {obx_mach_arm_2a, "arm3"},
    {obx_mach_arm_3, "arm6"},          {obx_mach_arm_3, "arm60"},          {obx_mach_arm_3, "arm600"},
    {obx_mach_arm_3, "arm610"},        {obx_mach_arm_3, "arm7"},           {obx_mach_arm_3, "arm710"},
    {obx_mach_arm_3, "arm7500"},       {obx_mach_arm_3, "arm7d"},          {obx_mach_arm_3, "arm7di"},
    {obx_mach_arm_3M, "arm7dm"},       {obx_mach_arm_3M, "arm7dmi"},       {obx_mach_arm_4T, "arm7tdmi"},
    {obx_mach_arm_4, "arm8"},          {obx_mach_arm_4, "arm810"},         {obx_mach_arm_4, "arm9"},
    {obx_mach_arm_4, "arm920"},        {obx_mach_arm_4T, "arm920t"},       {obx_mach_arm_4T, "arm9tdmi"},
    {obx_mach_arm_4, "sa1"},           {obx_mach_arm_4, "strongarm"},      {obx_mach_arm_4, "strongarm110"},
    {obx_mach_arm_4, "strongarm1100"}, {obx_mach_arm_XScale, "xscale"},    {obx_mach_arm_ep9312, "ep9312"},
    {obx_mach_arm_iWMMXt, "iwmmxt"},   {obx_mach_arm_iWMMXt2, "iwmmxt2"},
};
// A row added to or dropped from the table stops the build until this count is changed with it.
static_assert(std::size(processors) == 29);

// The strings of the architecture note, searched from the last row and
// compared case-sensitively.
constexpr processor_name architectures[] = {
    {obx_mach_arm_2, "armv2"},        {obx_mach_arm_2a, "armv2a"},    {obx_mach_arm_3, "armv3"},
    {obx_mach_arm_3M, "armv3M"},      {obx_mach_arm_4, "armv4"},      {obx_mach_arm_4T, "armv4t"},
    {obx_mach_arm_5, "armv5"},        {obx_mach_arm_5T, "armv5t"},    {obx_mach_arm_5TE, "armv5te"},
    {obx_mach_arm_XScale, "XScale"},  {obx_mach_arm_ep9312, "ep9312"}, {obx_mach_arm_iWMMXt, "iWMMXt"},
    {obx_mach_arm_iWMMXt2, "iWMMXt2"},
};
static_assert(std::size(architectures) == 13);

// Rows is deduced from the array, so the loop bound follows the table. The comparison is passed in
// because scan ignores case and the note lookup does not. The result points into the static table
// and is not to be freed.
template <int Rows>
const processor_name *find_from_last(const processor_name (&table)[Rows], const char *name,
                                     int (*compare)(const char *, const char *)) {
  for (int row = Rows - 1; row >= 0; --row)
    if (compare(name, table[row].name) == 0)
      return &table[row];
  return nullptr;
}

// A record answers to its printable name first. After that a known processor name decides alone:
// "arm7tdmi" is true for the armv4t record and false for the armv4 one, with no further test.
obx_boolean scan(const obx_arch_info *info, const char *string) {
  if (strcasecmp(string, info->printable_name) == 0)
    return TRUE;
  const processor_name *processor = find_from_last(processors, string, strcasecmp);
  if (processor != nullptr)
    return processor->mach == info->mach;
  return info->the_default && strcasecmp(string, "arm") == 0;
}

// A default record gives way to the other one, whichever side it is on; otherwise the greater
// machine number wins. An EP9312 and an XScale record get an answer here too: it is
// obx_arm_merge_machines that refuses that pair.
const obx_arch_info *compatible(const obx_arch_info *a, const obx_arch_info *b) {
  if (a->arch != b->arch)
    return nullptr;
  if (a->mach == b->mach)
    return a;
  if (a->the_default)
    return b;
  if (b->the_default)
    return a;
  return a->mach >= b->mach ? a : b;
}

// A record is the default exactly when its machine is the unknown one, so of the records built
// here only obx_arm_arch is a default.
constexpr obx_arch_info arm_record(unsigned long mach, const char *printable_name, const obx_arch_info *next) {
  return {32, 32, 8, obx_arch_arm, mach, "arm", printable_name, 4, mach == obx_mach_arm_unknown, compatible, scan,
          next};
}

// The rows hold each other's addresses, so the array must be declared before its own initialiser.
// The bound has to equal the number of rows.
extern const obx_arch_info arch_info_struct[13];

constinit const obx_arch_info arch_info_struct[] = {
    arm_record(obx_mach_arm_2, "armv2", &arch_info_struct[1]),
    arm_record(obx_mach_arm_2a, "armv2a", &arch_info_struct[2]),
    arm_record(obx_mach_arm_3, "armv3", &arch_info_struct[3]),
    arm_record(obx_mach_arm_3M, "armv3m", &arch_info_struct[4]),
    arm_record(obx_mach_arm_4, "armv4", &arch_info_struct[5]),
    arm_record(obx_mach_arm_4T, "armv4t", &arch_info_struct[6]),
    arm_record(obx_mach_arm_5, "armv5", &arch_info_struct[7]),
    arm_record(obx_mach_arm_5T, "armv5t", &arch_info_struct[8]),
    arm_record(obx_mach_arm_5TE, "armv5te", &arch_info_struct[9]),
    arm_record(obx_mach_arm_XScale, "xscale", &arch_info_struct[10]),
    arm_record(obx_mach_arm_ep9312, "ep9312", &arch_info_struct[11]),
    arm_record(obx_mach_arm_iWMMXt, "iwmmxt", &arch_info_struct[12]),
    arm_record(obx_mach_arm_iWMMXt2, "iwmmxt2", nullptr),
};

bool xscale_family(unsigned long mach) {
  return mach == obx_mach_arm_XScale || mach == obx_mach_arm_iWMMXt || mach == obx_mach_arm_iWMMXt2;
}

// The note's architecture string, NUL inside its descriptor, or null.
const char *note_string(obx *abx, const obx_byte *buffer, obx_size_type size) {
  const char *description;
  if (!arm_check_note(abx, buffer, size, NOTE_ARCH_STRING, &description))
    return nullptr;
  // arm_check_note proves that the descriptor lies inside the buffer, not that it holds a NUL.
  // Looking for one within descsz bytes keeps a later strcmp from running past the note.
  obx_vma descsz = obx_get_32(abx, buffer + 4);
  return std::memchr(description, '\0', descsz) != nullptr ? description : nullptr;
}

const char *architecture_string(unsigned long mach) {
  for (const processor_name &row : architectures)
    if (row.mach == mach)
      return row.name;
  return "unknown";
}

// A heap copy of the note section's contents, or null.
obx_byte *read_note(obx *abx, asection *section) {
  // Starts as null so that the free on the failure path is valid whether or not the call left a
  // buffer behind. On success the caller owns the buffer.
  obx_byte *buffer = nullptr;
  if (obx_malloc_and_get_section(abx, section, &buffer))
    return buffer;
  std::free(buffer);
  return nullptr;
}

}  // namespace

constinit const obx_arch_info obx_arm_arch = arm_record(obx_mach_arm_unknown, "arm", &arch_info_struct[0]);

obx_boolean obx_arm_merge_machines(obx *input, obx *output) {
  unsigned long in = obx_get_mach(input);
  unsigned long out = obx_get_mach(output);
  // The input's machine is stored in both cases: an unknown output takes it over, and an unknown
  // input turns the output back to unknown.
  if (out == obx_mach_arm_unknown || in == obx_mach_arm_unknown) {
    obx_set_arch_mach(output, obx_arch_arm, in);
    return TRUE;
  }
  if (in == out)
    return TRUE;
  if ((in == obx_mach_arm_ep9312 && xscale_family(out)) || (out == obx_mach_arm_ep9312 && xscale_family(in))) {
    // Sorts out which file is which, because the message names the EP9312 file first whatever the
    // direction of the merge.
    obx *ep9312 = in == obx_mach_arm_ep9312 ? input : output;
    obx *xscale = ep9312 == input ? output : input;
    _obx_error_handler(_("ERROR: %B is compiled for the EP9312, whereas %B is compiled for XScale"), ep9312, xscale);
    obx_set_error(obx_error_wrong_format);
    return FALSE;
  }
  // The output only moves up to a greater machine number; a smaller input leaves it as it is.
  if (in > out)
    obx_set_arch_mach(output, obx_arch_arm, in);
  return TRUE;
}

// Both sizes are checked on their own and in 64 bits, so that no size in the
// note can wrap past the buffer.
obx_boolean arm_check_note(obx *abx, const obx_byte *buffer, obx_size_type buffer_size, const char *expected_name,
                           const char **description_return) {
  if (buffer_size < 12)
    return FALSE;
  std::uint64_t namesz = obx_get_32(abx, buffer);
  std::uint64_t descsz = obx_get_32(abx, buffer + 4);
  // The name is padded to a multiple of 4: a namesz of 6 takes (6 + 3) & ~3 = 8 bytes, so with a
  // descsz of 8 the note needs 12 + 8 + 8 = 28 bytes.
  std::uint64_t name_room = (namesz + 3) & ~std::uint64_t{3};
  if (namesz > buffer_size || descsz > buffer_size || 12 + name_room + descsz > buffer_size)
    return FALSE;
  if (expected_name == nullptr) {
    if (namesz != 0)
      return FALSE;
  } else {
    std::size_t length = std::strlen(expected_name);
    // The stored size must be the name with its NUL, rounded up to 4: a length of 6 gives 8, a
    // length of 8 gives 12. It is therefore at least length + 1, which keeps the memcmp inside the
    // buffer.
    if (namesz != ((length + 4) & ~std::size_t{3}) || std::memcmp(buffer + 12, expected_name, length + 1) != 0)
      return FALSE;
  }
  if (description_return != nullptr)
    *description_return = reinterpret_cast<const char *>(buffer + 12 + name_room);
  return TRUE;
}

unsigned int obx_arm_get_mach_from_notes(obx *abx, const char *note_section) {
  asection *section = obx_get_section_by_name(abx, note_section);
  if (section == nullptr || section->size == 0)
    return obx_mach_arm_unknown;
  obx_byte *buffer = read_note(abx, section);
  if (buffer == nullptr)
    return obx_mach_arm_unknown;
  unsigned int mach = obx_mach_arm_unknown;
  const char *string = note_string(abx, buffer, section->size);
  if (string != nullptr) {
    const processor_name *row = find_from_last(architectures, string, std::strcmp);
    if (row != nullptr)
      mach = static_cast<unsigned int>(row->mach);
  }
  std::free(buffer);
  return mach;
}

// The new string goes where the old one stood and must fit, with its NUL,
// in the note's descriptor.
obx_boolean obx_arm_update_notes(obx *abx, const char *note_section) {
  asection *section = obx_get_section_by_name(abx, note_section);
  // A file without the section has nothing to update and counts as success, while an empty section
  // is a failure.
  if (section == nullptr)
    return TRUE;
  if (section->size == 0)
    return FALSE;
  obx_byte *buffer = read_note(abx, section);
  if (buffer == nullptr)
    return FALSE;
  const char *description;
  obx_boolean result = FALSE;
  if (arm_check_note(abx, buffer, section->size, NOTE_ARCH_STRING, &description)) {
    const char *wanted = architecture_string(obx_get_mach(abx));
    std::size_t room = obx_get_32(abx, buffer + 4);
    std::size_t length = std::strlen(wanted) + 1;
    // An equal string is left alone and the section is not written. The length test comes first
    // because it bounds both the comparison and the copy.
    if (length <= room && std::memcmp(description, wanted, length) == 0) {
      result = TRUE;
    } else if (length <= room) {
      std::memcpy(const_cast<char *>(description), wanted, length);
      result = obx_set_section_contents(abx, section, buffer, 0, section->size);
    }
    if (!result)
      _obx_error_handler(_("warning: unable to update contents of %s section in %s"), note_section,
                         obx_get_filename(abx));
  }
  std::free(buffer);
  return result;
}

// The result is dropped, so a note that cannot be updated does not stop the writing of the file.
void elf32_arm_final_write_processing(obx *abx, obx_boolean) { obx_arm_update_notes(abx, ARM_NOTE_SECTION); }

obx_boolean obx_is_arm_special_symbol_name(const char *name, int kinds) {
  if (name == nullptr || name[0] != '$')
    return FALSE;
  int kind;
  switch (name[1]) {
  case 'a':
  case 't':
  case 'd':
    kind = OBX_ARM_SPECIAL_SYM_TYPE_MAP;
    break;
  case 'm':
  case 'f':
  case 'p':
    kind = OBX_ARM_SPECIAL_SYM_TYPE_TAG;
    break;
  default:
    // This also turns away a lone "$", whose second character is the NUL, before name[2] is read.
    if (name[1] < 'a' || name[1] > 'z')
      return FALSE;
    kind = OBX_ARM_SPECIAL_SYM_TYPE_OTHER;
  }
  // The letter must stand alone or be followed by a dot: "$a" and "$a.12" pass as mapping symbols,
  // "$data" does not.
  return (kinds & kind) != 0 && (name[2] == '\0' || name[2] == '.');
}

}  // namespace obxlib
