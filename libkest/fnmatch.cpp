// Shell wildcard matching of a string against a pattern.
#include "libkest.h"
#include "safe-ctype.h"

#include <cstring>

namespace kest {

namespace {

// Holds what stays fixed while the pattern and string cursors move, so the matching functions pass
// only the two cursors.
struct matcher {
  const char *string; // start of the string, for leading periods
  int flags;

  bool has(int flag) const { return (flags & flag) != 0; }
  // The unsigned cast keeps the table index from going negative for bytes above 127, and makes
  // bracket ranges compare as unsigned values.
  unsigned char fold(char c) const {
    auto u = static_cast<unsigned char>(c);
    return has(FNM_CASEFOLD) ? _sch_tolower[u] : u;
  }
  bool escapes(char c) const { return c == '\\' && !has(FNM_NOESCAPE); }
  bool leading_period(const char *n) const {
    return has(FNM_PERIOD) && *n == '.' &&
           (n == string || (has(FNM_PATHNAME) && n[-1] == '/'));
  }
  bool stops_wildcard(char c) const { return c == '\0' || (c == '/' && has(FNM_PATHNAME)); }
};

enum class set_result { member, not_member, malformed };

// One character of a bracket expression, escaped unless FNM_NOESCAPE;
// null when the pattern ends first.
const char *set_char(const matcher &m, const char *p, unsigned char &out) {
  if (m.escapes(*p))
    p++;
  if (*p == '\0')
    return nullptr;
  out = m.fold(*p);
  return p + 1;
}

// Reads the set after "[" (and any "!" or "^") up to its "]", advancing p
// past it, and tells whether c belongs to it.
set_result match_set(const matcher &m, const char *&p, unsigned char c) {
  bool member = false;
  // The body runs before the first test for "]", so a "]" in first place is an ordinary member:
  // "[]a]" accepts "]" or "a".
  do {
    if (m.has(FNM_PATHNAME) && *p == '/')
      return set_result::malformed;
    unsigned char low;
    unsigned char high;
    p = set_char(m, p, low);
    if (p == nullptr)
      return set_result::malformed;
    high = low;
    // A "-" just before the closing "]" is no range, so "[a-]" accepts "a" or "-".
    if (*p == '-' && p[1] != ']') {
      if (m.has(FNM_PATHNAME) && p[1] == '/')
        return set_result::malformed;
      p = set_char(m, p + 1, high);
      if (p == nullptr)
        return set_result::malformed;
    }
    // Scanning goes on after a hit, because p must end up past the "]" and a later malformed part
    // still rejects the set.
    member = member || (c >= low && c <= high);
  } while (*p != ']');
  p++;
  return member ? set_result::member : set_result::not_member;
}

int match(const matcher &m, const char *p, const char *n);

// A "*" (p just after it) with the run of "*" and "?" that follows.
int match_star(const matcher &m, const char *p, const char *n) {
  if (m.leading_period(n))
    return FNM_NOMATCH;
  for (; *p == '*' || *p == '?'; p++) {
    if (*p == '?') {
      if (m.stops_wildcard(*n))
        return FNM_NOMATCH;
      n++;
    }
  }
  // A trailing "*" takes the whole rest of the string, unless a "/" in it must be matched
  // explicitly.
  if (*p == '\0') {
    bool crosses_dir = m.has(FNM_PATHNAME) && !m.has(FNM_LEADING_DIR) &&
                       std::strchr(n, '/') != nullptr;
    return crosses_dir ? FNM_NOMATCH : 0;
  }
  // Comparing the next literal first avoids a recursive match at positions that cannot succeed;
  // "[" has no single literal, so it is always tried.
  unsigned char next = m.fold(m.escapes(*p) ? p[1] : *p);
  const matcher rest{n, m.flags & ~FNM_PERIOD};
  for (; *n != '\0'; n++) {
    if ((*p == '[' || m.fold(*n) == next) && match(rest, p, n) == 0)
      return 0;
    if (m.has(FNM_PATHNAME) && *n == '/')
      break;
  }
  return FNM_NOMATCH;
}

int match(const matcher &m, const char *p, const char *n) {
  // Each case rejects the terminator before n advances, so n never passes the end of the string.
  for (; *p != '\0'; n++) {
    char c = *p++;
    switch (c) {
    case '?':
      if (m.stops_wildcard(*n) || m.leading_period(n))
        return FNM_NOMATCH;
      break;
    case '*':
      return match_star(m, p, n);
    case '[': {
      if (*n == '\0' || m.leading_period(n))
        return FNM_NOMATCH;
      bool negate = *p == '!' || *p == '^';
      if (negate)
        p++;
      set_result r = match_set(m, p, m.fold(*n));
      // A malformed set fails even when negated.
      if (r == set_result::malformed || (r == set_result::member) == negate)
        return FNM_NOMATCH;
      break;
    }
    default:
      if (m.escapes(c)) {
        c = *p;
        if (c == '\0')
          return FNM_NOMATCH;
        p++;
      }
      if (m.fold(c) != m.fold(*n))
        return FNM_NOMATCH;
      break;
    }
  }
  // With FNM_LEADING_DIR, "usr" matches "usr/lib".
  if (*n == '\0' || (m.has(FNM_LEADING_DIR) && *n == '/'))
    return 0;
  return FNM_NOMATCH;
}

} // namespace

int fnmatch(const char *pattern, const char *string, int flags) {
  return match(matcher{string, flags}, pattern, string);
}

} // namespace kest
