/* Wide strings: 2- and 4-byte characters, a tail and a repeat of each. */
typedef unsigned short char16;
typedef unsigned int char32;
const char16 *w16_a(void) { return u"foo"; }
const char16 *w16_b(void) { return u"barfoo"; }
const char16 *w16_c(void) { return u"barfoo"; }
const char32 *w32_a(void) { return U"oo"; }
const char32 *w32_b(void) { return U"zoo"; }
const char32 *w32_c(void) { return U"zoo"; }
