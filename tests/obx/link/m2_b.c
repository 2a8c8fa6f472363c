/* A clang-19 member in the chain: needs the archive's first member. */
extern int third(void);
int second(void) { return third() + 1; }
