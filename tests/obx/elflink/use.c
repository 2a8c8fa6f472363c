/* Sums foo and bar, both left undefined for the link to resolve. */
int foo(void);
int bar(void);
int call(void) { return foo() + bar(); }
