/* Strings of the second object: barfoo ends with foo, hello with lo. */
const char *second_a(void) { return "barfoo"; }
const char *second_b(void) { return "hello"; }
const char *second_c(void) { return "lo"; }
