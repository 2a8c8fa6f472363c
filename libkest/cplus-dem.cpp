// The demangler's front: the table of styles and the current one, the
// style-choosing cplus_demangle, and the decoding of Ada-style names.
#include "demangle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkest.h"
#include "safe-ctype.h"

namespace kest {

const demangler_engine libkest_demanglers[] = {
    {"none", no_demangling, "Demangling disabled"},
    {"auto", auto_demangling, "Automatic selection based on executable"},
    {"zyx", zyx_demangling, "ZYX (z++) style demangling"},
    {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
    {"arm", arm_demangling, "ARM style demangling"},
    {"hp", hp_demangling, "HP (aCC) style demangling"},
    {"edg", edg_demangling, "EDG style demangling"},
    {"zyx-v3", zyx_v3_demangling, "ZYX (z++) V3 ABI-style demangling"},
    {"java", java_demangling, "Java style demangling"},
    {"pelka", pelka_demangling, "PELKA style demangling"},
    {nullptr, unknown_demangling, nullptr},
};

demangling_styles current_demangling_style = auto_demangling;

char cplus_markers[] = {'$', '.', '$', '\0'};

namespace {

// The older style's work record.
struct work_stuff {
  int options;
};

// The older style is not there yet: no name is of that style.
char *internal_cplus_demangle(work_stuff *, const char *) { return nullptr; }

void squangle_mop_up(work_stuff *) {}

// "<" M ">", or M itself when it already begins with '<'.
char *ada_suppressed(const char *mangled) {
  std::size_t len = std::strlen(mangled);
  auto *block = static_cast<char *>(xmalloc(len + 3));
  if (mangled[0] == '<')
    std::memcpy(block, mangled, len + 1);
  else
    std::snprintf(block, len + 3, "<%s>", mangled);
  return block;
}

// The length of the name without a "__" or '$' and trailing digits.
std::size_t ada_drop_suffix_number(const char *name, std::size_t len, bool *changed) {
  if (len == 0 || !ISDIGIT(static_cast<unsigned char>(name[len - 1])))
    return len;
  std::size_t run = len - 1;
  while (run > 0 && ISDIGIT(static_cast<unsigned char>(name[run - 1])))
    --run;
  if (run == 0)
    return len;
  if (run >= 3 && name[run - 1] == '_' && name[run - 2] == '_') {
    *changed = true;
    return run - 2;
  }
  if (name[run - 1] == '$') {
    *changed = true;
    return run - 1;
  }
  return len;
}

char *ada_demangle(const char *mangled, int) {
  bool changed = false;
  if (std::strncmp(mangled, "_ada_", 5) == 0) {
    mangled += 5;
    changed = true;
  }
  if (mangled[0] == '_' || mangled[0] == '<')
    return ada_suppressed(mangled);
  std::size_t len0;
  if (const char *p = std::strstr(mangled, "___")) {
    if (p[3] != 'X')
      return ada_suppressed(mangled);
    len0 = static_cast<std::size_t>(p - mangled);
    changed = true;
  } else {
    len0 = std::strlen(mangled);
  }
  char *demangled = nullptr;
  std::size_t size = 0;
  grow_vect(&demangled, &size, 2 * len0 + 1, 1);
  len0 = ada_drop_suffix_number(mangled, len0, &changed);
  std::size_t i = 0;
  std::size_t j = 0;
  for (; i < len0 && !ISALPHA(static_cast<unsigned char>(mangled[i])); ++i, ++j)
    demangled[j] = mangled[i];
  while (i < len0) {
    if (i + 2 < len0 && mangled[i] == '_' && mangled[i + 1] == '_') {
      demangled[j++] = '.';
      changed = true;
      i += 2;
    } else {
      demangled[j++] = mangled[i++];
    }
  }
  demangled[j] = '\0';
  for (i = 0; demangled[i] != '\0'; ++i) {
    if (ISUPPER(static_cast<unsigned char>(demangled[i])) || demangled[i] == ' ') {
      std::free(demangled);
      return ada_suppressed(mangled);
    }
  }
  if (!changed) {
    std::free(demangled);
    return nullptr;
  }
  return demangled;
}

} // namespace

void grow_vect(char **buffer, std::size_t *size, std::size_t minimum, int element_size) {
  if (*size >= minimum)
    return;
  *size *= 2;
  if (*size < minimum)
    *size = minimum;
  *buffer = static_cast<char *>(xrealloc(*buffer, *size * static_cast<std::size_t>(element_size)));
}

demangling_styles cplus_demangle_set_style(demangling_styles style) {
  for (const demangler_engine *p = libkest_demanglers; p->demangling_style_name != nullptr; ++p) {
    if (p->demangling_style == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return unknown_demangling;
}

demangling_styles cplus_demangle_name_to_style(const char *name) {
  for (const demangler_engine *p = libkest_demanglers; p->demangling_style_name != nullptr; ++p)
    if (std::strcmp(name, p->demangling_style_name) == 0)
      return p->demangling_style;
  return unknown_demangling;
}

void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = static_cast<char>(ch); }

char *cplus_demangle(const char *mangled, int options) {
  if (current_demangling_style == no_demangling)
    return xstrdup(mangled);
  if ((options & DEMANGLE_STYLE_MASK) == 0)
    options |= static_cast<int>(current_demangling_style) & DEMANGLE_STYLE_MASK;
  if ((options & (zyx_v3_demangling | auto_demangling)) != 0) {
    if (char *ret = cplus_demangle_v3(mangled, options))
      return ret;
    if ((options & zyx_v3_demangling) != 0)
      return nullptr;
  }
  if ((options & DEMANGLE_JAVA) != 0) {
    if (char *ret = java_demangle_v3(mangled))
      return ret;
  }
  if ((options & pelka_demangling) != 0)
    return ada_demangle(mangled, options);
  work_stuff work{};
  work.options = options;
  char *ret = internal_cplus_demangle(&work, mangled);
  squangle_mop_up(&work);
  return ret;
}

} // namespace kest
