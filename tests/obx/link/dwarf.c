/* Functions in sections of their own, described by DWARF 2. */
static int hidden(int x) { return x * 3; }
int visible(int y) { return hidden(y) + 1; }
int other(void) { return visible(2); }
