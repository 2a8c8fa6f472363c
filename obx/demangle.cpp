// The library's demangling entry: the name is tidied of what the object
// format adds around a symbol before the demangler sees it.
#include <cstdlib>
#include <cstring>

#include "demangle.h"
#include "libobx.h"

namespace obxlib {

char *obx_demangle(obx *abx, const char *name, int options) {
  if (abx != nullptr && name[0] != '\0' && name[0] == abx->xvec->symbol_leading_char)
    ++name;
  // Compilers put a run of '.' and '$' before some names.
  const char *prefix = name;
  while (*name == '.' || *name == '$')
    ++name;
  std::size_t prefix_len = static_cast<std::size_t>(name - prefix);

  // A symbol version follows the first '@'.
  char *copy = nullptr;
  const char *suffix = std::strchr(name, '@');
  if (suffix != nullptr) {
    std::size_t len = static_cast<std::size_t>(suffix - name);
    copy = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(len + 1)));
    if (copy == nullptr)
      return nullptr;
    std::memcpy(copy, name, len);
    copy[len] = '\0';
    name = copy;
  }
  char *res = kest::cplus_demangle(name, options);
  std::free(copy);
  if (res == nullptr)
    return nullptr;
  if (prefix_len == 0 && suffix == nullptr)
    return res;

  std::size_t res_len = std::strlen(res);
  std::size_t suffix_len = suffix != nullptr ? std::strlen(suffix) : 0;
  auto *full = static_cast<char *>(obx_malloc(static_cast<obx_size_type>(prefix_len + res_len + suffix_len + 1)));
  if (full != nullptr) {
    std::memcpy(full, prefix, prefix_len);
    std::memcpy(full + prefix_len, res, res_len);
    if (suffix != nullptr)
      std::memcpy(full + prefix_len + res_len, suffix, suffix_len);
    full[prefix_len + res_len + suffix_len] = '\0';
  }
  std::free(res);
  return full;
}

} // namespace obxlib
