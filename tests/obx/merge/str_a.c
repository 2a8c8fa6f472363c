/* Strings of the first object of the ld.lld-19 -O2 comparison. */
const char *first_a(void) { return "foo"; }
const char *first_b(void) { return "hello"; }
