// Locale-independent character classes, case maps and hexadecimal digit
// values.  Every table is indexed by an unsigned byte and built at compile
// time; bytes 0x80-0xFF belong to no class.
#pragma once

#include <array>
#include <cstdint>

namespace kest {

// The twelve base classes take one bit each, so a table entry can hold several at once and a
// single mask test can ask for a mixture of them. A new class needs a bit of its own that still
// fits 16 bits.
inline constexpr std::uint16_t _sch_isblank = 0x0001;
inline constexpr std::uint16_t _sch_iscntrl = 0x0002;
inline constexpr std::uint16_t _sch_isdigit = 0x0004;
inline constexpr std::uint16_t _sch_islower = 0x0008;
inline constexpr std::uint16_t _sch_isprint = 0x0010;
inline constexpr std::uint16_t _sch_ispunct = 0x0020;
inline constexpr std::uint16_t _sch_isspace = 0x0040;
inline constexpr std::uint16_t _sch_isupper = 0x0080;
inline constexpr std::uint16_t _sch_isxdigit = 0x0100;
inline constexpr std::uint16_t _sch_isidst = 0x0200;
// Line feed and carriage return carry this bit. The one after it marks NUL, tab, vertical tab,
// form feed and space.
inline constexpr std::uint16_t _sch_isvsp = 0x0400;
inline constexpr std::uint16_t _sch_isnvsp = 0x0800;

// The masks from here on join base bits. Since sch_test accepts a single common bit, each means
// "one of these classes", not all of them together.
inline constexpr std::uint16_t _sch_isalpha = _sch_isupper | _sch_islower;
inline constexpr std::uint16_t _sch_isalnum = _sch_isalpha | _sch_isdigit;
inline constexpr std::uint16_t _sch_isidnum = _sch_isidst | _sch_isdigit;
inline constexpr std::uint16_t _sch_isgraph = _sch_isalnum | _sch_ispunct;
inline constexpr std::uint16_t _sch_iscppsp = _sch_isvsp | _sch_isnvsp;
inline constexpr std::uint16_t _sch_isbasic = _sch_isprint | _sch_iscppsp;

namespace detail {

// The range tests rely on ASCII, where the letters of each case are contiguous. 'b' gets 0x0010 +
// 0x0200 + 0x0008 + 0x0100 = 0x0318, while 'g', past the hexadecimal letters, gets 0x0218.
constexpr std::uint16_t ascii_class(unsigned c) {
  constexpr std::uint16_t letter = _sch_isprint | _sch_isidst;
  if (c >= 'a' && c <= 'z')
    return letter | _sch_islower | (c <= 'f' ? _sch_isxdigit : 0);
  if (c >= 'A' && c <= 'Z')
    return letter | _sch_isupper | (c <= 'F' ? _sch_isxdigit : 0);
  if (c >= '0' && c <= '9')
    return _sch_isdigit | _sch_isprint | _sch_isxdigit;
  // These characters must be picked out before the ranges below, which would leave a tab with only
  // _sch_iscntrl and turn the space and '_' into plain punctuation.
  switch (c) {
  // NUL counts as non-vertical space but lacks _sch_isspace, so a loop that skips ISSPACE
  // characters stops at the end of a string.
  case '\0': return _sch_iscntrl | _sch_isnvsp;
  case '\t': return _sch_isblank | _sch_iscntrl | _sch_isspace | _sch_isnvsp;
  case '\n':
  case '\r': return _sch_iscntrl | _sch_isspace | _sch_isvsp;
  case '\v':
  case '\f': return _sch_iscntrl | _sch_isspace | _sch_isnvsp;
  case ' ': return _sch_isblank | _sch_isprint | _sch_isspace | _sch_isnvsp;
  case '_': return _sch_isprint | _sch_ispunct | _sch_isidst;
  default: break;
  }
  if (c < 0x20 || c == 0x7F)
    return _sch_iscntrl;
  if (c < 0x7F)
    return _sch_isprint | _sch_ispunct;
  return 0;
}

// Calls f once for each byte value, so f must be usable in a constant expression. The empty braces
// initialise the array, which constant evaluation needs before C++20.
template <typename T, typename F> constexpr std::array<T, 256> byte_table(F f) {
  std::array<T, 256> table{};
  for (unsigned c = 0; c < 256; c++)
    table[c] = f(c);
  return table;
}

} // namespace detail

inline constexpr std::array<std::uint16_t, 256> _sch_istable =
    detail::byte_table<std::uint16_t>(detail::ascii_class);

inline constexpr std::array<unsigned char, 256> _sch_toupper =
    detail::byte_table<unsigned char>([](unsigned c) {
      // 'q' is 0x71, so it becomes 0x71 - 0x61 + 0x41 = 0x51, 'Q'. Bytes outside a to z map to
      // themselves.
      return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });

inline constexpr std::array<unsigned char, 256> _sch_tolower =
    detail::byte_table<unsigned char>([](unsigned c) {
      return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });

// 99 marks a byte that is no hexadecimal digit.
inline constexpr std::array<unsigned char, 256> _hex_value =
    detail::byte_table<unsigned char>([](unsigned c) -> unsigned char {
      if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
      // Both letter cases give the same value: 'c' and 'C' are 2 + 10 = 12.
      if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
      return 99;
    });

// Has to stay equal to the 99 stored in the table, or hex_p would take other bytes for digits.
inline constexpr unsigned _hex_bad = 99;

// Classification and mapping of one character; a plain char is taken as the
// unsigned byte it holds.
constexpr bool sch_test(unsigned char c, std::uint16_t bits) {
  // An unsigned char cannot exceed 255, so the index needs no bounds check.
  return (_sch_istable[c] & bits) != 0;
}
constexpr bool ISALPHA(unsigned char c) { return sch_test(c, _sch_isalpha); }
constexpr bool ISALNUM(unsigned char c) { return sch_test(c, _sch_isalnum); }
constexpr bool ISBLANK(unsigned char c) { return sch_test(c, _sch_isblank); }
constexpr bool ISCNTRL(unsigned char c) { return sch_test(c, _sch_iscntrl); }
constexpr bool ISDIGIT(unsigned char c) { return sch_test(c, _sch_isdigit); }
constexpr bool ISGRAPH(unsigned char c) { return sch_test(c, _sch_isgraph); }
constexpr bool ISIDNUM(unsigned char c) { return sch_test(c, _sch_isidnum); }
constexpr bool ISIDST(unsigned char c) { return sch_test(c, _sch_isidst); }
constexpr bool ISLOWER(unsigned char c) { return sch_test(c, _sch_islower); }
constexpr bool ISPRINT(unsigned char c) { return sch_test(c, _sch_isprint); }
constexpr bool ISPUNCT(unsigned char c) { return sch_test(c, _sch_ispunct); }
constexpr bool ISSPACE(unsigned char c) { return sch_test(c, _sch_isspace); }
constexpr bool ISUPPER(unsigned char c) { return sch_test(c, _sch_isupper); }
constexpr bool ISXDIGIT(unsigned char c) { return sch_test(c, _sch_isxdigit); }
constexpr bool IS_VSPACE(unsigned char c) { return sch_test(c, _sch_isvsp); }
constexpr bool IS_NVSPACE(unsigned char c) { return sch_test(c, _sch_isnvsp); }
constexpr char TOUPPER(unsigned char c) { return static_cast<char>(_sch_toupper[c]); }
constexpr char TOLOWER(unsigned char c) { return static_cast<char>(_sch_tolower[c]); }

constexpr bool hex_p(unsigned char c) { return _hex_value[c] != _hex_bad; }
// Gives 99 for a byte that is no digit, so ask hex_p first.
constexpr unsigned hex_value(unsigned char c) { return _hex_value[c]; }

} // namespace kest
