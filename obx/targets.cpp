// The target lists, choosing a target by name (also through "ZYXTARGET" and
// the configuration-name patterns), and the default target.
#include "elf-obx.h"
#include "libobx.h"

#include <libkest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace obxlib {

// Searches run through this list in order up to the null. The first entry is also the fallback of
// default_target.
const obx_target *const _obx_target_vector[] = {
    &obx_elf32_littlearm_vec,
    &obx_elf32_bigarm_vec,
    &obx_elf32_little_generic_vec,
    &obx_elf32_big_generic_vec,
    &srec_vec,
    &symbolsrec_vec,
    &tekhex_vec,
    &binary_vec,
    &ihex_vec,
    nullptr,
};
// Counts the closing null as well, which gives obx_target_list room for its own terminator.
const std::size_t _obx_target_vector_entries = sizeof _obx_target_vector / sizeof _obx_target_vector[0];

// Not const, because obx_set_default_target replaces the first slot for all later lookups.
const obx_target *obx_default_vector[] = {&obx_elf32_littlearm_vec, nullptr};

const obx_target *const obx_associated_vector[] = {nullptr};

namespace {

// Configuration names to targets; a row without a target takes the next
// row's.
struct target_match {
  const char *triplet;
  const obx_target *vector;
};

// The first matching row wins, so "arm*b-*-linux-*" has to stand before "arm*-*-linux-*", which
// also fits big-endian names. The last row needs a target, since find_target steps over null ones
// without checking for the end.
const target_match obx_target_match[] = {
    {"armeb-*-netbsdelf*", &obx_elf32_bigarm_vec},
    {"arm-*-netbsdelf*", &obx_elf32_littlearm_vec},
    {"arm-*-nto*", nullptr},
    {"nto*arm*", &obx_elf32_littlearm_vec},
    {"arm-*-rtems*", &obx_elf32_littlearm_vec},
    {"armeb-*-elf", nullptr},
    {"arm*b-*-linux-*", &obx_elf32_bigarm_vec},
    {"arm-*-kaos*", nullptr},
    {"strongarm-*-kaos*", &obx_elf32_littlearm_vec},
    {"arm-*-elf", nullptr},
    {"arm-*-freebsd*", nullptr},
    {"arm*-*-linux-*", nullptr},
    {"arm*-*-conix*", nullptr},
    {"arm*-*-uclinux*", nullptr},
    {"arm-*-kfreebsd*-zyx", nullptr},
    {"arm*-*-eabi*", &obx_elf32_littlearm_vec},
    {"arm9e-*-elf", &obx_elf32_littlearm_vec},
    {"thumb-*-elf", &obx_elf32_littlearm_vec},
    {"strongarm-*-elf", &obx_elf32_littlearm_vec},
    {"xscale-*-elf", &obx_elf32_littlearm_vec},
};
static_assert(std::size(obx_target_match) == 20);

// Vectors that recognition never tries (their files look like plain ARM
// ones): only their exact names select them.
const obx_target *const named_only_vectors[] = {
    &obx_elf32_littlearm_vxworks_vec,
    &obx_elf32_bigarm_vxworks_vec,
    &obx_elf32_littlearm_symbian_vec,
    &obx_elf32_bigarm_symbian_vec,
};

const obx_target *default_target() {
  return obx_default_vector[0] != nullptr ? obx_default_vector[0] : _obx_target_vector[0];
}

}  // namespace

// Exact names are tried before patterns, and the error is set only when both fail. For example,
// "arm-none-eabi" is no vector's name here, but it fits "arm*-*-eabi*". The name must not be null.
const obx_target *find_target(const char *name) {
  for (const obx_target *const *target = _obx_target_vector; *target != nullptr; ++target)
    if (std::strcmp(name, (*target)->name) == 0)
      return *target;
  for (const obx_target *target : named_only_vectors)
    if (std::strcmp(name, target->name) == 0)
      return target;
  for (std::size_t row = 0; row < std::size(obx_target_match); ++row) {
    if (kest::fnmatch(obx_target_match[row].triplet, name, 0) != 0)
      continue;
    // Moves down to the row that holds the target of this group: "arm-*-nto*" takes the one of
    // "nto*arm*".
    while (obx_target_match[row].vector == nullptr)
      ++row;
    return obx_target_match[row].vector;
  }
  obx_set_error(obx_error_invalid_target);
  return nullptr;
}

const obx_target *obx_find_target(const char *name, obx *abx) {
  // The environment is read only when the caller gives no name. An unset variable and the word
  // "default" both lead to the default target.
  if (name == nullptr)
    name = std::getenv("ZYXTARGET");
  if (name == nullptr || std::strcmp(name, "default") == 0) {
    const obx_target *target = default_target();
    if (abx != nullptr) {
      abx->xvec = target;
      abx->target_defaulted = TRUE;
    }
    return target;
  }
  // Cleared before the lookup, so it stays FALSE even when the name is unknown; xvec then keeps
  // its old value.
  if (abx != nullptr)
    abx->target_defaulted = FALSE;
  const obx_target *target = find_target(name);
  if (target != nullptr && abx != nullptr)
    abx->xvec = target;
  return target;
}

// Takes patterns as well as exact names, through find_target. An unknown name leaves the present
// default in place.
obx_boolean obx_set_default_target(const char *name) {
  if (obx_default_vector[0] != nullptr && std::strcmp(name, obx_default_vector[0]->name) == 0)
    return TRUE;
  const obx_target *target = find_target(name);
  if (target == nullptr)
    return FALSE;
  obx_default_vector[0] = target;
  return TRUE;
}

// The caller owns the returned array and has to free it, but the names in it belong to the
// vectors.
const char **obx_target_list() {
  auto *names = static_cast<const char **>(
      obx_malloc2(static_cast<obx_size_type>(_obx_target_vector_entries), sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  const char **out = names;
  // The first target is listed once, even if the list were to hold it again further down.
  for (const obx_target *const *target = _obx_target_vector; *target != nullptr; ++target)
    if (target == _obx_target_vector || *target != _obx_target_vector[0])
      *out++ = (*target)->name;
  *out = nullptr;
  return names;
}

// Stops at the first target for which the function returns nonzero. Null means that none was
// accepted, and no error is set here.
const obx_target *obx_search_for_target(int (*function)(const obx_target *, void *), void *data) {
  for (const obx_target *const *target = _obx_target_vector; *target != nullptr; ++target)
    if (function(*target, data))
      return *target;
  return nullptr;
}

}  // namespace obxlib
