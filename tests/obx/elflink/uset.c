/* Reads t through a plain extern, so the access is compiled as not thread-local. */
extern int t;
int get_t(void) { return t; }
