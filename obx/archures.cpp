// Architecture descriptors: the "unknown" record, lookup by number and by
// name over the chains of the architecture list, and compatibility.
#include "libobx.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace obxlib {

// Finds architecture records by number or by name and answers questions from them. Both kinds of
// lookup go through find_record, which follows the null-terminated list and then each chain's next
// links, so list order decides which of several matching records wins. A descriptor only points at
// a record through arch_info, and the accessors follow that pointer without a null test. For that
// reason obx_default_set_arch_mach falls back to this "unknown" record when a lookup fails.
const obx_arch_info obx_default_arch_struct = {
    32, 32, 8, obx_arch_unknown, 0, "unknown", "unknown", 2, TRUE, obx_default_compatible, obx_default_scan, nullptr,
};

// The ARM chain, the only one.
extern const obx_arch_info obx_arm_arch;
// The closing null is what stops find_record; a new chain head goes before it.
const obx_arch_info *const obx_archures_list[] = {&obx_arm_arch, nullptr};

namespace {

// Walks every record of every chain in list order until visit answers true.
template <typename Visit>
const obx_arch_info *find_record(const obx_arch_info *const *list, Visit visit) {
  for (; *list != nullptr; ++list)
    for (const obx_arch_info *ap = *list; ap != nullptr; ap = ap->next)
      if (visit(ap))
        return ap;
  return nullptr;
}

// Processor numbers of other families that a name may carry after its
// architecture name.
struct processor_number {
  unsigned long number;
  obx_architecture arch;
  unsigned long mach;
};

// Several numbers may share one machine: 68020 and 4 both give m68k machine 4. Each number appears
// once, because obx_default_scan decides on the first row that matches.
constexpr processor_number processor_numbers[] = {
    {1, obx_arch_m68k, 1},      {3, obx_arch_m68k, 3},      {4, obx_arch_m68k, 4},
    {5, obx_arch_m68k, 5},      {6, obx_arch_m68k, 6},      {7, obx_arch_m68k, 7},
    {8, obx_arch_m68k, 8},      {5200, obx_arch_m68k, 9},   {5206, obx_arch_m68k, 10},
    {5282, obx_arch_m68k, 11},  {5307, obx_arch_m68k, 12},  {5407, obx_arch_m68k, 13},
    {68000, obx_arch_m68k, 1},  {68010, obx_arch_m68k, 3},  {68020, obx_arch_m68k, 4},
    {68030, obx_arch_m68k, 5},  {68040, obx_arch_m68k, 6},  {68060, obx_arch_m68k, 7},
    {68332, obx_arch_m68k, 2},  {3000, obx_arch_mips, 3000}, {4000, obx_arch_mips, 4000},
    {6000, obx_arch_rs6000, 6000}, {7410, obx_arch_sh, 0x2a}, {7708, obx_arch_sh, 0x30},
    {7729, obx_arch_sh, 0x30},  {7750, obx_arch_sh, 0x40},  {32000, obx_arch_we32k, 32000},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The printable name with its ':' removed equals string (case-insensitive).
bool equals_without_colon(const char *printable, const char *colon, const char *string) {
  std::size_t before = static_cast<std::size_t>(colon - printable);
  // A string shorter than the part before the colon already differs at its terminator, so string +
  // before is formed only when that many characters exist. With "m68k:68020" as the printable
  // name, "m68k68020" matches.
  return strncasecmp(string, printable, before) == 0 && strcasecmp(string + before, colon + 1) == 0;
}

// string is arch_name, an optional ':', then printable_name (case-insensitive).
bool equals_arch_then_printable(const obx_arch_info *info, const char *string) {
  std::size_t length = std::strlen(info->arch_name);
  if (strncasecmp(string, info->arch_name, length) != 0)
    return false;
  // Reached only after the whole architecture name matched, so the step cannot pass the end of
  // string.
  string += length;
  if (*string == ':')
    ++string;
  return strcasecmp(string, info->printable_name) == 0;
}

}  // namespace

// Machine 0 asks for the default: it matches a record flagged the_default as well as one whose
// mach is 0, whichever comes first. Null means that no record fits.
const obx_arch_info *_obx_lookup_arch_in(const obx_arch_info *const *list, obx_architecture arch,
                                         unsigned long machine) {
  return find_record(list, [&](const obx_arch_info *ap) {
    return ap->arch == arch && (ap->mach == machine || (machine == 0 && ap->the_default));
  });
}

// Each record judges the string with its own scan function, so a family may accept spellings that
// obx_default_scan does not.
const obx_arch_info *_obx_scan_arch_in(const obx_arch_info *const *list, const char *string) {
  return find_record(list, [&](const obx_arch_info *ap) { return ap->scan(ap, string) != 0; });
}

const char **_obx_arch_list_in(const obx_arch_info *const *list) {
  obx_size_type count = 0;
  // The comma expression makes the visitor answer false every time, which keeps the walk going to
  // the last record. The filling pass below relies on the same trick and must visit the same
  // records as this count.
  find_record(list, [&](const obx_arch_info *) { return ++count, false; });
  // One extra slot holds the closing null. Only the array is allocated; the strings still belong
  // to the records.
  auto *names = static_cast<const char **>(obx_malloc2(count + 1, sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  const char **out = names;
  find_record(list, [&](const obx_arch_info *ap) { return *out++ = ap->printable_name, false; });
  *out = nullptr;
  return names;
}

const obx_arch_info *obx_lookup_arch(obx_architecture arch, unsigned long machine) {
  return _obx_lookup_arch_in(obx_archures_list, arch, machine);
}

const obx_arch_info *obx_scan_arch(const char *string) { return _obx_scan_arch_in(obx_archures_list, string); }

const char **obx_arch_list() { return _obx_arch_list_in(obx_archures_list); }

// On failure the descriptor still ends up with a usable record, but any architecture it had before
// is replaced.
obx_boolean obx_default_set_arch_mach(obx *abx, obx_architecture arch, unsigned long machine) {
  abx->arch_info = obx_lookup_arch(arch, machine);
  if (abx->arch_info != nullptr)
    return TRUE;
  abx->arch_info = &obx_default_arch_struct;
  obx_set_error(obx_error_bad_value);
  return FALSE;
}

// When a side is unknown, success returns the unknown side's record, not the known one. If both
// are unknown, only a is examined, so the "binary" exception then depends on a's target. Otherwise
// a's own compatible function decides.
const obx_arch_info *obx_arch_get_compatible(const obx *a, const obx *b, obx_boolean accept_unknowns) {
  const obx *unknown = nullptr;
  if (a->arch_info->arch == obx_arch_unknown)
    unknown = a;
  else if (b->arch_info->arch == obx_arch_unknown)
    unknown = b;
  if (unknown != nullptr) {
    if (accept_unknowns || std::strcmp(unknown->xvec->name, "binary") == 0)
      return unknown->arch_info;
    return nullptr;
  }
  return a->arch_info->compatible(a->arch_info, b->arch_info);
}

const obx_arch_info *obx_default_compatible(const obx_arch_info *a, const obx_arch_info *b) {
  if (a->arch != b->arch || a->bits_per_word != b->bits_per_word)
    return nullptr;
  // The higher machine number wins and a tie returns a: machines 5 and 7 give the record for 7.
  return b->mach > a->mach ? b : a;
}

// Tries whole-name spellings first, ignoring case, and only then reads the string as an optional
// architecture prefix followed by a processor number.
obx_boolean obx_default_scan(const obx_arch_info *info, const char *string) {
  if ((strcasecmp(string, info->arch_name) == 0 && info->the_default) ||
      strcasecmp(string, info->printable_name) == 0)
    return TRUE;
  const char *colon = std::strchr(info->printable_name, ':');
  if (colon != nullptr ? equals_without_colon(info->printable_name, colon, string)
                       : equals_arch_then_printable(info, string))
    return TRUE;

  const char *arch_name = info->arch_name;
  // This prefix match is case-sensitive and may consume nothing, so a bare "68020" goes on to the
  // number lookup whole. It cannot run past either terminator.
  while (*string != '\0' && *string == *arch_name) {
    ++string;
    ++arch_name;
  }
  if (*string == ':')
    ++string;
  // With no number left, as in "m68k:", only the default machine of the family accepts.
  if (*string == '\0')
    return info->the_default;
  // strtoul would also take leading blanks or a sign; requiring a digit first rules those out.
  if (!is_digit(*string))
    return FALSE;
  unsigned long number = std::strtoul(string, nullptr, 10);
  // The row must agree with this record in both family and machine: 68030 is accepted only by the
  // m68k record with machine 5.
  for (const processor_number &row : processor_numbers)
    if (row.number == number)
      return row.arch == info->arch && row.mach == info->mach;
  return FALSE;
}

const char *obx_printable_name(obx *abx) { return abx->arch_info->printable_name; }
obx_architecture obx_get_arch(const obx *abx) { return abx->arch_info->arch; }
unsigned long obx_get_mach(const obx *abx) { return abx->arch_info->mach; }
unsigned int obx_arch_bits_per_byte(const obx *abx) { return abx->arch_info->bits_per_byte; }
unsigned int obx_arch_bits_per_address(const obx *abx) { return abx->arch_info->bits_per_address; }
const obx_arch_info *obx_get_arch_info(const obx *abx) { return abx->arch_info; }
// The record is stored as given and not copied, so it must be non-null and outlive its use by the
// descriptor.
void obx_set_arch_info(obx *abx, const obx_arch_info *record) { abx->arch_info = record; }

const char *obx_printable_arch_mach(obx_architecture arch, unsigned long machine) {
  const obx_arch_info *ap = obx_lookup_arch(arch, machine);
  return ap != nullptr ? ap->printable_name : "UNKNOWN!";
}

// An 8-bit byte gives 1 and a 16-bit byte gives 2; a pair with no record counts as 1.
unsigned int obx_arch_mach_octets_per_byte(obx_architecture arch, unsigned long machine) {
  const obx_arch_info *ap = obx_lookup_arch(arch, machine);
  return ap != nullptr ? static_cast<unsigned int>(ap->bits_per_byte / 8) : 1;
}

// Looks the pair up again instead of reading the descriptor's own record, so a pair absent from
// the list yields 1 whatever that record says.
unsigned int obx_octets_per_byte(const obx *abx) {
  return obx_arch_mach_octets_per_byte(obx_get_arch(abx), obx_get_mach(abx));
}

}  // namespace obxlib
